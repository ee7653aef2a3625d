// Helpers shared by the tests.
#pragma once

#include "nlibrary/core/exception.h"

#include <gtest/gtest.h>

#include <string>

// Checks that the statement throws NException with exactly this message and code.
#define EXPECT_NEXCEPTION(statement, expectedMessage, expectedCode)                                \
    do {                                                                                           \
        bool thrown_ = false;                                                                      \
        try {                                                                                      \
            statement;                                                                             \
        } catch (const NException& e_) {                                                           \
            thrown_ = true;                                                                        \
            EXPECT_EQ(e_.message.ToUtf8(), std::string(expectedMessage));                          \
            EXPECT_EQ(e_.code, static_cast<uint32_t>(expectedCode));                               \
        }                                                                                          \
        EXPECT_TRUE(thrown_) << "expected NException from " #statement;                            \
    } while (0)

// Skips a test that needs Linux (its tools, its file kinds, its forms), saying why.
#ifdef _WIN32
#define NLIB_LINUX_ONLY(why) GTEST_SKIP() << "Linux only: " << (why)
#else
#define NLIB_LINUX_ONLY(why) static_cast<void>(0)
#endif

// A 16-bit NString from UTF-8 source text.
inline NString U(const char* utf8) {
    return NString::FromUtf8(utf8);
}

// Runs a program with arguments and environment additions; captures its output.
struct NProcessResult {
    int status = -1; // exit status, or 128 + signal
    std::string out;
    std::string err;
};
NProcessResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& environment = {});

#ifdef _WIN32
// The system's data folders (APPDATA and ALLUSERSPROFILE, each with
// "Norvantic"), which the library uses on Windows: while the object lives,
// this test alone (in whichever process) uses them, and what they held is
// put aside and comes back when it goes.
class SystemDataFolders {
public:
    SystemDataFolders();
    ~SystemDataFolders();
    SystemDataFolders(const SystemDataFolders&) = delete;
    SystemDataFolders& operator=(const SystemDataFolders&) = delete;
    std::string user() const { return m_user; }
    std::string all() const { return m_all; }

private:
    void* m_lock;
    std::string m_user;
    std::string m_all;
};
#endif

// A fresh temporary folder, removed with its contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};
