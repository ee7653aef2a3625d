// Runs a Python program as the independent reference of a test and returns
// its output lines. Skips the test when Python is missing.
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

inline std::vector<std::string> RunPython(const std::string& program) {
    NProcessResult result = RunProgram("/usr/bin/python3", {"-c", program});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<std::string> lines;
    std::istringstream in(result.out);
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
