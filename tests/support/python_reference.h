// Runs a short Python program as the independent reference of a test.
#pragma once

#include "test_support.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

// Python runs beside the Linux build only: a Windows program under Wine
// cannot start it. The Linux run keeps every answer in a file named by a hash
// of the program and its arguments (NLIB_PYTHON_ANSWERS), and the Windows run
// reads the answers from there.
inline std::string PythonAnswerPath(const std::string& script,
                                    const std::vector<std::string>& args) {
    uint64_t hash = 1469598103934665603u; // FNV-1a, each text ended by 0xFF
    auto mix = [&](const std::string& text) {
        for (unsigned char c : text + '\xFF') {
            hash ^= c;
            hash *= 1099511628211u;
        }
    };
    mix(script);
    for (const std::string& a : args)
        mix(a);
    char name[40];
    std::snprintf(name, sizeof name, "/%016llx.out", static_cast<unsigned long long>(hash));
    return NLIB_PYTHON_ANSWERS + std::string(name);
}

inline bool HavePython() {
#ifdef _WIN32
    return access(NLIB_PYTHON_ANSWERS, 0) == 0;
#else
    return access("/usr/bin/python3", X_OK) == 0;
#endif
}

// The program's standard output; the test fails when Python does not exit with 0.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args = {}) {
    const std::string answer = PythonAnswerPath(script, args);
#ifdef _WIN32
    std::FILE* in = std::fopen(answer.c_str(), "rb");
    EXPECT_NE(in, nullptr) << "no answer of the Linux run for this Python program";
    std::string out;
    if (in) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            out.append(buffer, n);
        std::fclose(in);
    }
    return out;
#else
    std::vector<std::string> all{"-c", script};
    all.insert(all.end(), args.begin(), args.end());
    NProcessResult r = RunProgram("/usr/bin/python3", all);
    EXPECT_EQ(r.status, 0) << r.err;
    if (r.status == 0 && (mkdir(NLIB_PYTHON_ANSWERS, 0777) == 0 || errno == EEXIST)) {
        // Written whole under a name of its own, then renamed: tests run in parallel.
        const std::string part = answer + "." + std::to_string(getpid());
        if (std::FILE* out = std::fopen(part.c_str(), "wb")) {
            const bool written = std::fwrite(r.out.data(), 1, r.out.size(), out) == r.out.size();
            if (std::fclose(out) == 0 && written)
                std::rename(part.c_str(), answer.c_str());
            else
                std::remove(part.c_str());
        }
    }
    return r.out;
#endif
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
