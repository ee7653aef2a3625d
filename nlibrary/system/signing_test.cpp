#include "nlibrary/core/exception.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/system/signing.h"
#include "tests/support/python_reference.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Text(NMemoryStream& stream) {
    const NSharedBuffer buffer = stream.GetBuffer();
    return std::string(reinterpret_cast<const char*>(buffer.GetData()),
                       static_cast<size_t>(stream.GetSize()));
}

// A fake wraptool along the search path: it records its arguments one a line
// and, when told to, writes the signed copy named after "--out".
class SigningTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        m_bin = m_dir.path() + "/bin";
        ::mkdir(m_bin.c_str(), 0755);
        ::mkdir((m_dir.path() + "/my tools").c_str(), 0755);
        m_file = m_dir.path() + "/my program.exe";
        std::ofstream(m_file) << "unsigned";
        ::setenv("PATH", (m_bin + ":/usr/bin:/bin").c_str(), 1);
        NSetSigningToolFolder(U((m_dir.path() + "/my tools").c_str()));
        NSetSigningKeyPassword(U("se cret'$"));
    }
    void TearDown() override { ::setenv("PATH", m_oldPath.c_str(), 1); }
    // The tool records its arguments, writes the signed copy when told to and
    // exits with the status given.
    void InstallTool(bool writesOutput, int status = 0) {
        const std::string path = m_bin + "/wraptool";
        std::ofstream script(path);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << m_dir.path()
               << "/args\"\n";
        if (writesOutput)
            script << "while [ \"$1\" != --out ]; do shift; done\nprintf signed > \"$2\"\n";
        script << "exit " << status << "\n";
        script.close();
        ::chmod(path.c_str(), 0755);
    }
    std::string ExpectedArguments() const {
        const std::string tools = m_dir.path() + "/my tools/";
        return "sign\n--verbose\n--localonly\n--installedbinaries\n--wcfile\n" + tools +
               "NorvanticSoftwareWrapConfig.wfc\n--experience\n" + tools +
               "NorvanticSoftwareExperienceResources.zip\n--keyfile\n" + tools +
               "NorvanticSoftware.p12\n--keypassword\nse cret'$\n--in\n" + m_file + "\n--out\n" +
               m_file + "OUT\n";
    }

    TempDir m_dir;
    std::string m_bin;
    std::string m_file;
    std::string m_oldPath;
};

} // namespace

TEST_F(SigningTest, ReplacesFileWithSignedCopy) {
    NLIB_LINUX_ONLY("stands a shell script in for the signing tool");
    InstallTool(true);
    NMemoryStream log;
    SignBinary(U(m_file.c_str()), &log, nullptr);
    EXPECT_EQ(ReadAll(m_dir.path() + "/args"), ExpectedArguments());
    EXPECT_EQ(ReadAll(m_file), "signed");
    EXPECT_NE(::access((m_file + "OUT").c_str(), F_OK), 0);
    EXPECT_EQ(Text(log), "Signing " + m_file + "\nSUCCESS\n");
}

TEST_F(SigningTest, NoSignedCopyLeavesFileAndThrows) {
    NLIB_LINUX_ONLY("states the C library's error texts");
    InstallTool(false);
    NMemoryStream log;
    EXPECT_NEXCEPTION(SignBinary(U(m_file.c_str()), &log, nullptr),
                      "WRAPTOOL ERROR " + m_file + " -> RETRYING", 0);
    EXPECT_EQ(ReadAll(m_file), "unsigned");
    EXPECT_EQ(Text(log), "Signing " + m_file + "\n");
}

TEST_F(SigningTest, FailedToolOrStaleOutputIsAFailure) {
    NLIB_LINUX_ONLY("stands a shell script in for the signing tool");
    const std::string output = m_file + "OUT";
    const std::string failed = "WRAPTOOL ERROR " + m_file + " -> RETRYING";
    // The tool wrote a copy but reported failure: no signed copy replaces the file.
    InstallTool(true, 2);
    NMemoryStream log;
    EXPECT_NEXCEPTION(SignBinary(U(m_file.c_str()), &log, nullptr), failed, 0);
    EXPECT_EQ(ReadAll(m_file), "unsigned");
    EXPECT_EQ(Text(log), "Signing " + m_file + "\n");
    EXPECT_NE(::access(output.c_str(), F_OK), 0);

    // An output from an earlier run is removed before the tool runs.
    InstallTool(false);
    std::ofstream(output) << "stale";
    EXPECT_NEXCEPTION(SignBinary(U(m_file.c_str()), nullptr, nullptr), failed, 0);
    EXPECT_EQ(ReadAll(m_file), "unsigned");
    EXPECT_NE(::access(output.c_str(), F_OK), 0);

    // So is an empty folder of that name; one that holds something stops the
    // signing before the tool runs.
    ::mkdir(output.c_str(), 0755);
    EXPECT_NEXCEPTION(SignBinary(U(m_file.c_str()), nullptr, nullptr), failed, 0);
    EXPECT_NE(::access(output.c_str(), F_OK), 0);
    ::mkdir(output.c_str(), 0755);
    std::ofstream(output + "/inside") << "x";
    ::unlink((m_dir.path() + "/args").c_str());
    EXPECT_THROW(SignBinary(U(m_file.c_str()), nullptr, nullptr), NException);
    EXPECT_NE(::access((m_dir.path() + "/args").c_str(), F_OK), 0);
    EXPECT_EQ(ReadAll(m_file), "unsigned");
    EXPECT_EQ(ReadAll(output + "/inside"), "x");
}

TEST_F(SigningTest, ScriptGetsCommandWithoutThePassword) {
    NLIB_LINUX_ONLY("stands a shell script in for the signing tool");
    InstallTool(true);
    NMemoryStream script;
    SignBinary(U(m_file.c_str()), nullptr, &script);
    EXPECT_NE(::access((m_dir.path() + "/args").c_str(), F_OK), 0);
    EXPECT_EQ(ReadAll(m_file), "unsigned");
    const std::string text = Text(script);
    EXPECT_EQ(text.find("cret"), std::string::npos);
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

    // Run by the shell with the password in its environment, the script
    // hands the tool exactly the arguments of a direct run.
    const std::string path = m_dir.path() + "/sign.sh";
    std::ofstream(path) << text;
    const NProcessResult r = RunProgram(
        "/bin/sh", {path}, {"PATH=" + m_bin + ":/usr/bin:/bin", "WRAPTOOL_KEYPASSWORD=se cret'$"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadAll(m_dir.path() + "/args"), ExpectedArguments());
}
