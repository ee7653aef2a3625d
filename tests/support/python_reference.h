// Runs a short Python program as the independent reference of a test.
#pragma once

#include "test_support.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

inline bool HavePython() {
    return access("/usr/bin/python3", X_OK) == 0;
}

// The program's standard output; the test fails when Python does not exit with 0.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args = {}) {
    std::vector<std::string> all{"-c", script};
    all.insert(all.end(), args.begin(), args.end());
    NProcessResult r = RunProgram("/usr/bin/python3", all);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// The same, cut into lines.
inline std::vector<std::string> RunPythonLines(const std::string& script) {
    std::vector<std::string> lines;
    std::istringstream in(RunPython(script));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A double as Python source that reads back the very same value.
inline std::string PythonFloat(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "float.fromhex('%a')", value);
    return buffer;
}
