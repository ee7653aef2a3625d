// The tool end to end: disable-gpu runs as a separate process with its data
// folders pointed at a temporary tree (on Windows: the system's own data
// folders, whose Norvantic folders are put aside for the test and restored).
#include "python_reference.h"
#include "test_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

const char kTitle[] = "Disable GPU acceleration\n\nDone.\n";
const char kFresh[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<GPU Enable=\"0\"/>\n";

// The saved file as Python's ElementTree reads it: the root's name, then its
// attributes in name order, one a line.
std::string Parsed(const fs::path& file) {
    return RunPython("import sys, xml.etree.ElementTree as ET\n"
                     "root = ET.parse(sys.argv[1]).getroot()\n"
                     "print(root.tag)\n"
                     "for k in sorted(root.attrib): print(k + '=' + root.attrib[k])\n",
                     {file.string()});
}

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
    // The tool under a time limit: a run that hangs is killed (status 137).
    NProcessResult Run() {
        return RunProgram("/usr/bin/timeout", {"-s", "KILL", "60", NLIB_TOOL_PATH},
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

TEST_F(Tool, ADoubledEnableLeavesExactlyOneEnableOff) {
    // Software that reads the first of two Enable attributes would still see "1".
    WriteFile(user() / "GPU.xml", "<GPU Enable=\"1\" Enable=\"2\" Other=\"x\"/>");
    NProcessResult r = Run();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(user() / "GPU.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                            "<GPU Enable=\"0\" Other=\"x\"/>\n");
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

// Anything at the path of GPU.xml that is not a regular file cannot be read:
// it is never opened for reading (a FIFO would wait for a writer for ever, a
// device would give data without end) and the file is written anew.
TEST_F(Tool, ASpecialFileAsGPUxmlIsReplacedWithoutWaiting) {
    NLIB_LINUX_ONLY("makes FIFOs and links to /dev/zero");
    enum Where { kFifoPerUser, kFifoAllUsers, kLinkToDevZero, kLinkToDevZeroAllUsers };
    for (Where where : {kFifoPerUser, kFifoAllUsers, kLinkToDevZero, kLinkToDevZeroAllUsers}) {
        SCOPED_TRACE(where);
        fs::remove_all(user());
        fs::remove_all(global());
        fs::create_directories(user());
        fs::create_directories(global());
        switch (where) {
        case kFifoPerUser:
            ASSERT_EQ(mkfifo((user() / "GPU.xml").string().c_str(), 0644), 0);
            break;
        case kFifoAllUsers:
            ASSERT_EQ(mkfifo((global() / "GPU.xml").string().c_str(), 0644), 0);
            break;
        case kLinkToDevZero:
            fs::create_symlink("/dev/zero", user() / "GPU.xml");
            break;
        case kLinkToDevZeroAllUsers:
            fs::create_symlink("/dev/zero", global() / "GPU.xml");
            break;
        }
        NProcessResult r = Run();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kTitle);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(user() / "GPU.xml")));
        EXPECT_EQ(Parsed(user() / "GPU.xml"), "GPU\nEnable=0\n");
        // The all-users entry is left as it was, and /dev/zero is still a device.
        if (where == kFifoAllUsers) {
            EXPECT_TRUE(fs::is_fifo(global() / "GPU.xml"));
        }
        EXPECT_TRUE(fs::is_character_file("/dev/zero"));
    }
}

TEST_F(Tool, APrivateFileStaysPrivate) {
    NLIB_LINUX_ONLY("states POSIX file modes");
    WriteFile(user() / "GPU.xml", "<GPU Enable=\"1\" Key=\"secret\"/>");
    fs::permissions(user() / "GPU.xml", fs::perms(0600));
    EXPECT_EQ(Run().status, 0);
    struct stat info;
    ASSERT_EQ(stat((user() / "GPU.xml").string().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(Parsed(user() / "GPU.xml"), "GPU\nEnable=0\nKey=secret\n");
}

TEST_F(Tool, ALinkedSettingsFileIsChangedWhereItIsKept) {
    NLIB_LINUX_ONLY("makes POSIX links");
    const fs::path kept = fs::path(m_dir.path()) / "elsewhere" / "settings.xml";
    WriteFile(kept, "<GPU Enable=\"1\" Vendor=\"x\"/>");
    fs::permissions(kept, fs::perms(0640));
    fs::create_directories(user());
    // A relative link, through a second link.
    fs::create_symlink("../../elsewhere/settings.xml", user() / "real.xml");
    fs::create_symlink("real.xml", user() / "GPU.xml");
    EXPECT_EQ(Run().status, 0);
    EXPECT_TRUE(fs::is_symlink(user() / "GPU.xml"));
    EXPECT_TRUE(fs::is_symlink(user() / "real.xml"));
    EXPECT_EQ(Parsed(kept), "GPU\nEnable=0\nVendor=x\n");
    struct stat info;
    ASSERT_EQ(stat(kept.string().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // Nothing was left beside the link or the file.
    EXPECT_EQ(std::distance(fs::directory_iterator(kept.parent_path()), {}), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(user()), {}), 2);
}

} // namespace
