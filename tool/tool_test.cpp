// The tool end to end: disable-gpu runs as a separate process with its data
// folders pointed at a temporary tree (on Windows: the system's own data
// folders, whose Norvantic folders are put aside for the test and restored).
#include "test_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const char kTitle[] = "Disable GPU acceleration\n\nDone.\n";
const char kFresh[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<GPU Enable=\"0\"/>\n";

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

#ifdef _WIN32
class Tool : public testing::Test {
protected:
    NProcessResult Run() { return RunProgram(NLIB_TOOL_PATH, {}); }
    std::string home() const { return m_dir.path() + "/home"; }
    fs::path user() const { return m_folders.user(); }
    fs::path global() const { return m_folders.all(); }

    TempDir m_dir;
    SystemDataFolders m_folders;
};
#else
class Tool : public testing::Test {
protected:
    NProcessResult Run() {
        return RunProgram(NLIB_TOOL_PATH, {},
                          {"HOME=" + home(), "XDG_CONFIG_HOME=" + user().parent_path().string(),
                           "XDG_CONFIG_DIRS=" + global().parent_path().string() + ":/etc/xdg"});
    }
    std::string home() const { return m_dir.path() + "/home"; }
    fs::path user() const { return fs::path(m_dir.path()) / "config" / "Norvantic"; }
    fs::path global() const { return fs::path(m_dir.path()) / "xdg" / "Norvantic"; }

    TempDir m_dir;
};
#endif

TEST_F(Tool, FreshRunCreatesTheFolderAndTheFile) {
    NProcessResult r = Run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTitle);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(user() / "GPU.xml"), kFresh);
    // A second run leaves the file byte for byte as it was.
    EXPECT_EQ(Run().status, 0);
    EXPECT_EQ(ReadFile(user() / "GPU.xml"), kFresh);
    EXPECT_FALSE(fs::exists(fs::path(home())));
}

TEST_F(Tool, FileOnlyInTheAllUsersFolderIsCopiedThenChanged) {
    const std::string shared = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                               "<GPU Enable=\"1\" Vendor=\"x\"/>\n";
    WriteFile(global() / "GPU.xml", shared);
    NProcessResult r = Run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTitle);
    EXPECT_EQ(ReadFile(user() / "GPU.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                            "<GPU Enable=\"0\" Vendor=\"x\"/>\n");
    EXPECT_EQ(ReadFile(global() / "GPU.xml"), shared);
}

TEST_F(Tool, OtherRootAttributesAndSubItemsAreKept) {
    WriteFile(user() / "GPU.xml", "<Settings Zeta=\"1\" alpha=\"2\"><Card Name=\"A\"><Mode/></Card>"
                                  "<Card Name=\"B\"/></Settings>");
    NProcessResult r = Run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(user() / "GPU.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                            "<Settings alpha=\"2\" Enable=\"0\" Zeta=\"1\">\n"
                                            "\t<Card Name=\"A\">\n"
                                            "\t\t<Mode/>\n"
                                            "\t</Card>\n"
                                            "\t<Card Name=\"B\"/>\n"
                                            "</Settings>\n");
}

TEST_F(Tool, AFileThatIsNotXmlIsReplaced) {
    WriteFile(user() / "GPU.xml", "this is not XML at all");
    NProcessResult r = Run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kTitle);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(user() / "GPU.xml"), kFresh);
}

TEST_F(Tool, AFailedSaveEndsWithMinusOneAndNoDone) {
    // A file where the data folder must be: the folder cannot be made, the save fails.
    WriteFile(user(), "in the way");
    NProcessResult r = Run();
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, "Disable GPU acceleration\n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(ReadFile(user()), "in the way");
}

TEST_F(Tool, AClosedStandardOutputDoesNotStopTheSave) {
    NLIB_LINUX_ONLY("the closed pipe is made by bash");
    std::string command = std::string("XDG_CONFIG_HOME='") + user().parent_path().string() +
                          "' XDG_CONFIG_DIRS='" + global().parent_path().string() + "' HOME='" +
                          home() + "' '" + NLIB_TOOL_PATH + "' | true; echo ${PIPESTATUS[0]}";
    NProcessResult r = RunProgram("/bin/bash", {"-c", command});
    EXPECT_EQ(r.out, "0\n");
    EXPECT_EQ(ReadFile(user() / "GPU.xml"), kFresh);
}

} // namespace
