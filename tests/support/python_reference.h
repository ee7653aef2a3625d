// Runs a short Python script as an independent reference for a test.
#pragma once

#include "test_support.h"

#include <string>
#include <vector>

// The script's standard output; the test fails when Python does not exit with 0.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args = {}) {
    std::vector<std::string> all{"python3", "-c", script};
    all.insert(all.end(), args.begin(), args.end());
    NProcessResult r = RunProgram("/usr/bin/env", all);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}
