/*
 * Checks the order and the failure paths of the installation search with real folders in a
 * temporary directory and a registry store emptied before and after each test. A test creates
 * marked folders and uninstall entries, runs the search and compares the path or the exception
 * with the candidate that should win. Tests that change the current folder or an environment
 * variable put it back themselves, since the fixture restores only the registry store.
 */
#include "nlibrary/system/installations.h"

#include "nlibrary/system/file.h"
#include "nlibrary/system/registry.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

const char* const kNotFound =
    "Software installation has not been found. Please use the newest installer.";

class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override { NPlatformRegistryClearStore(); }
    void TearDown() override { NPlatformRegistryClearStore(); }

    // A folder under the temporary folder holding the marker file.
    std::string Installed(const std::string& relative) {
        const std::string folder = m_dir.path() + "/" + relative;
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/setup.state") << "installed";
        return folder;
    }
    static void Uninstall(const char* product, const std::string& text) {
        const NString value = NString::FromUtf8(text);
        // The size passed below is in bytes, two for each UTF-16 unit. The key path is spelt in
        // mixed case while the search uses lower case, so these tests also depend on key names
        // matching without regard to case.
        NPlatformRegistrySetValue(NPlatformRegistryLocalMachine,
                                  U("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") +
                                      U(product),
                                  U("UninstallString"), NPlatformRegistryText, value.WideData(),
                                  static_cast<uint32_t>(value.Length() * 2));
    }
    // Only names the folder. It exists once a test installs something under "pf", so a test that
    // does not do so searches a missing folder.
    NString ProgramFiles() const { return NString::FromUtf8(m_dir.path() + "/pf"); }

    TempDir m_dir;
};

TEST_F(InstallationTest, UninstallerFolderComesFirst) {
    const std::string prod = Installed("tools/Prod");
    // A second valid installation, so that the result shows which candidate is tried first and not
    // merely which one exists.
    Installed("pf/Norvantic/Prod");
    Uninstall("Prod", prod + "/uninstall.exe");
    EXPECT_EQ(NFindSoftwareInstallation(U("Prod"), ProgramFiles()).ToUtf8(), prod);
    // Backslashes of a Windows-style string are normalised.
    Uninstall("Prod", prod + "\\uninstall.exe");
    EXPECT_EQ(NFindSoftwareInstallation(U("Prod"), ProgramFiles()).ToUtf8(), prod);
}

TEST_F(InstallationTest, UnusableUninstallEntriesFallBackToProgramFiles) {
    NLIB_LINUX_ONLY("fills the registry stand-in of Linux");
    const std::string prod = Installed("tools/Prod");
    const std::string fallback = Installed("pf/Norvantic/Prod");
    // Each entry leads to a folder without the marker. The quoted one keeps its opening quote in
    // the folder name, the one with an argument is cut at the slash of "/quiet" and so names a
    // folder "uninstall.exe ", and the last points to a folder that was never made.
    const std::string entries[] = {"\"" + prod + "/uninstall.exe\"", prod + "/uninstall.exe /quiet",
                                   m_dir.path() + "/x/y.exe"};
    for (const std::string& entry : entries) {
        Uninstall("Prod", entry);
        EXPECT_EQ(NFindSoftwareInstallation(U("Prod"), ProgramFiles()).ToUtf8(), fallback) << entry;
    }
    // No subkey at all, and a key that refuses full access.
    NPlatformRegistryClearStore();
    EXPECT_EQ(NFindSoftwareInstallation(U("Prod"), ProgramFiles()).ToUtf8(), fallback);
    Uninstall("Prod", prod + "/uninstall.exe");
    // The entry itself is usable here. The refusal comes from opening the parent key, and the
    // search must treat it like a missing entry and go on to the program-files folder.
    NPlatformRegistrySetReadOnly(NPlatformRegistryLocalMachine,
                                 U("software\\microsoft\\windows\\currentversion\\uninstall"),
                                 true);
    EXPECT_EQ(NFindSoftwareInstallation(U("Prod"), ProgramFiles()).ToUtf8(), fallback);
}

TEST_F(InstallationTest, EmptyUninstallStringMeansTheCurrentFolder) {
    Uninstall("Prod", "");
    const NString previous = NFile::GetCurrentFolder();
    // The current folder belongs to the whole process, so it is switched just for the search and
    // put back before the result is checked.
    NFile::SetCurrentFolder(NString::FromUtf8(Installed("cwd")));
    const NString found = NFindSoftwareInstallation(U("Prod"), ProgramFiles());
    NFile::SetCurrentFolder(previous);
    EXPECT_EQ(found.ToUtf8(), "");
}

TEST_F(InstallationTest, MakerPrefixIsDroppedForTheLastCandidate) {
    const std::string tool = Installed("pf/Norvantic/Tool");
    // No folder carries the full product name yet, so the second program-files candidate, without
    // the prefix, is the one found. The next call shows that the prefix is matched in either case.
    EXPECT_EQ(NFindSoftwareInstallation(U("Norvantic Tool"), ProgramFiles()).ToUtf8(), tool);
    EXPECT_EQ(NFindSoftwareInstallation(U("NORVANTIC Tool"), ProgramFiles()).ToUtf8(), tool);
    // With both folders marked, the full name wins because it is tested before the shortened one.
    const std::string whole = Installed("pf/Norvantic/Norvantic Tool");
    EXPECT_EQ(NFindSoftwareInstallation(U("Norvantic Tool"), ProgramFiles()).ToUtf8(), whole);
}

TEST_F(InstallationTest, NothingFoundThrows) {
    NLIB_LINUX_ONLY("fills the registry stand-in of Linux");
    std::filesystem::create_directories(m_dir.path() + "/pf/Norvantic/Prod"); // no marker
    EXPECT_NEXCEPTION(NFindSoftwareInstallation(U("Prod"), ProgramFiles()), kNotFound, 0u);
    // Without a program-files folder the current folder is never searched.
    const NString previous = NFile::GetCurrentFolder();
    NFile::SetCurrentFolder(NString::FromUtf8(Installed("cwd")));
    // This is the folder a relative search for "Norvantic/Prod" would hit from "cwd". The
    // exceptions below therefore prove that the program-files candidates were skipped, not just
    // that nothing was there.
    Installed("cwd/Norvantic/Prod");
    EXPECT_NEXCEPTION(NFindSoftwareInstallation(U("Prod"), NString()), kNotFound, 0u);
    EXPECT_NEXCEPTION(NFile::GetSoftwareInstallationPath(U("Prod")), kNotFound, 0u);
    NFile::SetCurrentFolder(previous);
}

TEST_F(InstallationTest, PublicLookupUsesTheRegistry) {
    const std::string prod = Installed("tools/Prod");
    Uninstall("Prod", prod + "/uninstall.exe");
    EXPECT_EQ(NFile::GetSoftwareInstallationPath(U("Prod")).ToUtf8(), prod);
    EXPECT_TRUE(NFile::HasSetupState(NString::FromUtf8(prod)));
    // The marker lies two levels down, in "tools/Prod". HasSetupState looks directly in the given
    // folder and not in its subfolders.
    EXPECT_FALSE(NFile::HasSetupState(NString::FromUtf8(m_dir.path())));
}

TEST_F(InstallationTest, InstallationsFileLiesInTheAllUsersFolder) {
    NLIB_LINUX_ONLY("states the XDG data folders");
    const char* old = std::getenv("XDG_CONFIG_DIRS");
    // Copied because the setenv call below may invalidate the pointer that getenv returned.
    const std::string saved = old != nullptr ? old : "";
    setenv("XDG_CONFIG_DIRS", m_dir.path().c_str(), 1);
    const NString file = NFile::GetInstallationsFile();
    // A variable that was not set before must be removed again, as an empty value is not the same
    // as none.
    if (old != nullptr)
        setenv("XDG_CONFIG_DIRS", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_DIRS");
    EXPECT_EQ(file.ToUtf8(), m_dir.path() + "/Norvantic/NInstallations.dat");
    // Asking for the path must not create the file.
    EXPECT_FALSE(std::filesystem::exists(file.ToUtf8()));
}

} // namespace
