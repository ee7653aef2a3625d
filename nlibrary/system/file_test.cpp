/*
 * Runs NFile's path, size, folder and temporary-name functions against the real file system and
 * compares the results with exact texts and flags. The shared fixture redirects the environment
 * variables to a fresh temporary folder before a test and restores them, with the current folder,
 * afterwards. A test then builds files, links and variables below that folder, calls NFile and
 * checks both the answer and what is on disk. Variables and the current folder belong to the whole
 * process, so the tests rely on that restore and cannot share one process in parallel.
 */
#include "nlibrary/system/file.h"

#include "nlibrary/core/path.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

NString N(const std::string& utf8) {
    return NString::FromUtf8(utf8);
}

void WriteFile(const std::string& path, const std::string& content) {
    // Binary mode keeps the bytes as given, so size checks hold. An existing file is truncated,
    // and the stream's destructor flushes and closes it before the caller looks at it.
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Points HOME, the XDG variables and TMPDIR at a temporary folder and puts
// them and the current folder back afterwards.
class FileEnvironment : public ::testing::Test {
protected:
    // Saves first and changes second: the old values and the old current folder must be recorded
    // before the variables are overwritten. GoogleTest builds a new fixture object for each test,
    // so m_saved starts empty here.
    void SetUp() override {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The text is copied because the pointer from getenv may go stale once setenv runs.
            // nullopt keeps "not set" apart from "set to an empty text", which TearDown restores
            // differently.
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        m_cwd = fs::current_path().string();
        m_home = m_dir.path() + "/home";
        fs::create_directories(m_home);
        setenv("HOME", m_home.c_str(), 1);
        // With these three unset, a test starts from the built-in defaults whatever the
        // developer's own session has set.
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CONFIG_DIRS");
        unsetenv("TMPDIR");
    }
    void TearDown() override {
        // m_saved holds one entry for each name in the order of kNames, so the same index pairs a
        // variable with its old value.
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (m_saved[i])
                setenv(kNames[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(kNames[i]);
        }
        // Leaves the temporary folder, which a test may have made current, while m_dir still
        // exists; the members are destroyed only after TearDown.
        fs::current_path(m_cwd);
    }
    std::string Tmp() const { return m_dir.path(); }

    // A test that changes another variable must add it here, or its value leaks into the tests
    // that follow.
    static constexpr const char* kNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
                                             "TMPDIR"};
    TempDir m_dir;
    std::string m_home;
    std::string m_cwd;
    std::vector<std::optional<std::string>> m_saved;
};

using NormalizePathTest = FileEnvironment;

// A backslash becomes "/", one trailing separator goes, and a relative path gets the current
// folder in front. Drive and "//server" forms count as absolute, even "c:x". Inner "//", "." and
// ".." stay as they are: "./a/../b/" only gains the prefix and loses its last "/".
TEST_F(NormalizePathTest, FollowsTheNormalForm) {
    NLIB_LINUX_ONLY("states Linux paths");
    fs::current_path(Tmp());
    // Read back instead of using Tmp(), because the system reports the current folder with
    // symbolic links resolved and the two texts may differ.
    const std::string cwd = fs::current_path().string();
    struct Case {
        const char* input;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"C:\\Data\\", "C:/Data"},
        {"C:\\", "C:"},
        {"\\\\server\\share\\dir\\", "//server/share/dir"},
        {"//server/share/dir", "//server/share/dir"},
        {"C:/Data", "C:/Data"},
        {"c:x", "c:x"},
        {"/", "/"},
        {"/usr/lib/", "/usr/lib"},
        {"/a//b", "/a//b"},
        {"\\x", "/x"},
        {"x\\y", cwd + "/x/y"},
        {"./a/../b/", cwd + "/./a/../b"},
        {"dir//", cwd + "/dir/"},
    };
    for (const Case& c : cases) {
        const NString once = NFile::NormalizePath(U(c.input));
        EXPECT_EQ(once.ToUtf8(), c.expected) << c.input;
        // The second call checks that a normal path stays unchanged. For "dir//" the first call
        // leaves a path ending in "dir/", and a second would shorten it to "dir", so that case is
        // left out.
        if (std::string(c.input) != "dir//") { // only one trailing "/" goes per call
            EXPECT_EQ(NFile::NormalizePath(once).ToUtf8(), c.expected) << c.input;
        }
    }
}

// Joining the current folder "/" and "x" with another "/" would give "//x", which has the form of
// a network path. The expected "/x" guards that special case.
TEST_F(NormalizePathTest, RelativePathUnderTheRootIsNotANetworkPath) {
    NLIB_LINUX_ONLY("states Linux paths");
    fs::current_path("/");
    EXPECT_EQ(NFile::NormalizePath("x"_ns).ToUtf8(), "/x");
    EXPECT_EQ(NFile::GetCurrentFolder().ToUtf8(), "/");
    NFile::SetCurrentFolder(N(Tmp()));
    EXPECT_EQ(NFile::GetCurrentFolder().ToUtf8(), fs::current_path().string());
    NFile::SetCurrentFolder(N(Tmp() + "/missing")); // refused, nothing changes
    EXPECT_EQ(NFile::GetCurrentFolder().ToUtf8(), fs::current_path().string());
}

using FileTests = FileEnvironment;

TEST_F(FileTests, ExistenceAndFolderTests) {
    NLIB_LINUX_ONLY("makes symbolic links");
    const std::string file = Tmp() + "/file.txt";
    const std::string folder = Tmp() + "/folder";
    WriteFile(file, "x");
    fs::create_directory(folder);
    fs::create_directory_symlink(folder, Tmp() + "/folderlink");
    fs::create_symlink(Tmp() + "/nowhere", Tmp() + "/dangling");
    WriteFile(Tmp() + "/.hidden", "");
    // Exists counts a link itself, so a dangling one exists; the two folder tests look at its
    // target, so "folderlink" is a folder and "dangling" is not. "C:" separates the folder tests:
    // IsFolder accepts it although nothing is there, while IsDriveFolder does not.
    struct Case {
        std::string path;
        bool exists, isFolder, isDriveFolder;
    } cases[] = {
        {"", true, true, true},
        {"C:", false, true, false},
        {file, true, false, false},
        {folder, true, true, true},
        {Tmp() + "/folderlink", true, true, true},
        {Tmp() + "/dangling", true, false, false},
        {Tmp() + "/missing", false, false, false},
        {file + "/below", false, false, false},
        {"//server/share", false, false, false},
        {"/", true, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NFile::Exists(N(c.path)), c.exists) << c.path;
        EXPECT_EQ(NFile::IsFolder(N(c.path)), c.isFolder) << c.path;
        EXPECT_EQ(NFile::IsDriveFolder(N(c.path)), c.isDriveFolder) << c.path;
    }
    // Nothing is ever marked system here; what cannot be read counts as both.
    EXPECT_FALSE(NFile::IsHiddenSystem(N(Tmp()), ".hidden"_ns));
    EXPECT_FALSE(NFile::IsHiddenSystem(N(Tmp()), "file.txt"_ns));
    EXPECT_TRUE(NFile::IsHiddenSystem(N(Tmp()), "missing"_ns));
    EXPECT_FALSE(NFile::IsHiddenSystem("/"_ns, "missing"_ns)); // a folder text under 2 characters
}

TEST_F(FileTests, FileSizes) {
    const std::string empty = Tmp() + "/empty", small = Tmp() + "/small", big = Tmp() + "/big";
    WriteFile(empty, "");
    WriteFile(small, "hello");
    WriteFile(big, "");
    // The size is 5368709123 bytes, beyond 32 bits. Cut to 32 bits it would read 1073741827, so
    // the check below catches a narrowing anywhere on the way.
    fs::resize_file(big, (5ull << 30) + 3); // sparse: takes no room
    EXPECT_EQ(NFile::GetFileSize(N(empty)), 0);
    EXPECT_EQ(NFile::GetFileSize(N(small)), 5);
    EXPECT_EQ(NFile::GetFileSize(N(big)), static_cast<int64_t>((5ull << 30) + 3));
    // -1 marks a size that cannot be given, which keeps a missing file apart from an empty one,
    // whose size is 0.
    EXPECT_EQ(NFile::GetFileSize(N(Tmp() + "/missing")), -1);
    EXPECT_EQ(NFile::GetFileSize(N(Tmp())), -1); // a folder
}

TEST_F(FileTests, DataFoldersFollowTheXdgVariables) {
    NLIB_LINUX_ONLY("states the XDG data folders");
    // Defaults: $HOME/.config and /etc/xdg.
    EXPECT_EQ(NFile::GetFolder(1).ToUtf8(), m_home + "/.config/Norvantic");
    EXPECT_EQ(NFile::GetFolder(0).ToUtf8(), "/etc/xdg/Norvantic");
    setenv("XDG_CONFIG_HOME", (Tmp() + "/config/").c_str(), 1);
    // Of the list's three entries the relative one is skipped and the first absolute one wins, so
    // "/second" is not reached.
    setenv("XDG_CONFIG_DIRS", ("relative:" + Tmp() + "/all:/second").c_str(), 1);
    EXPECT_EQ(NFile::GetFolder(1).ToUtf8(), Tmp() + "/config/Norvantic");
    EXPECT_EQ(NFile::GetFolder(0).ToUtf8(), Tmp() + "/all/Norvantic");
    // A relative XDG_CONFIG_HOME is not used; neither folder is created here.
    setenv("XDG_CONFIG_HOME", "config", 1);
    EXPECT_EQ(NFile::GetFolder(1).ToUtf8(), m_home + "/.config/Norvantic");
    // Must stay ahead of the kind 20 call, which creates this very folder as the parent of
    // "!temp".
    EXPECT_FALSE(fs::exists(m_home + "/.config/Norvantic"));
    // Kind 20 is created below kind 1.
    EXPECT_EQ(NFile::GetFolder(20).ToUtf8(), m_home + "/.config/Norvantic/!temp");
    EXPECT_TRUE(fs::is_directory(m_home + "/.config/Norvantic/!temp"));
}

TEST_F(FileTests, Kind20ThrowsWhenItCannotBeCreated) {
    NLIB_LINUX_ONLY("states the XDG data folders");
    // A plain file named ".config" stops folder creation at the first missing level. The message
    // therefore names that level and not the full path down to "!temp".
    WriteFile(m_home + "/.config", "a file where the folder belongs");
    EXPECT_NEXCEPTION(NFile::GetFolder(20),
                      "Could not create path \"" + m_home + "/.config\". File exists", 0);
}

// Without HOME the answer is an empty text and not an exception, even for kind 20, which otherwise
// throws when its folder cannot be made. SetUp has already unset XDG_CONFIG_HOME, so kind 1 has no
// other source.
TEST_F(FileTests, WithoutAHomeThereAreNoUserFolders) {
    NLIB_LINUX_ONLY("states the XDG data folders");
    unsetenv("HOME");
    EXPECT_EQ(NFile::GetFolder(1).ToUtf8(), "");
    EXPECT_EQ(NFile::GetFolder(20).ToUtf8(), "");
    EXPECT_EQ(NFile::GetFolder(4).ToUtf8(), "");
}

TEST_F(FileTests, UserFoldersComeFromUserDirs) {
    NLIB_LINUX_ONLY("states the XDG data folders");
    // Without the file: the XDG defaults under $HOME.
    const struct {
        int32_t kind;
        const char* name;
    } defaults[] = {{2, ""},           {3, "/Documents"},  {4, "/Documents"},
                    {12, "/Desktop"},  {15, "/Downloads"}, {16, "/Music"},
                    {17, "/Pictures"}, {18, "/Videos"}};
    for (const auto& d : defaults)
        EXPECT_EQ(NFile::GetFolder(d.kind).ToUtf8(), m_home + d.name) << d.kind;

    // SetUp creates only the home folder itself, so the file's parent has to be made first.
    fs::create_directories(m_home + "/.config");
    // The good entries cover $HOME, an absolute path with a trailing "/" and escaped quotes. The
    // bad ones each break one rule: a commented line, a relative path, a longer variable name that
    // merely starts with $HOME, and a missing closing quote.
    WriteFile(m_home + "/.config/user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                                  "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                                                  "XDG_DOCUMENTS_DIR=\"/srv/docs/\"\n"
                                                  "#XDG_MUSIC_DIR=\"$HOME/commented\"\n"
                                                  "XDG_PICTURES_DIR=\"relative/pictures\"\n"
                                                  "XDG_VIDEOS_DIR=\"$HOMEWARD/x\"\n"
                                                  "XDG_DOWNLOAD_DIR=\"$HOME/with \\\"quote\\\"\"\n"
                                                  "XDG_MUSIC_DIR=\"$HOME/Mu\n");
    // The defaults were asked for earlier in this same process, so this passes only if GetFolder
    // does not hold on to its first answer.
    EXPECT_EQ(NFile::GetFolder(12).ToUtf8(), m_home + "/Schreibtisch");
    EXPECT_EQ(NFile::GetFolder(4).ToUtf8(), "/srv/docs");
    EXPECT_EQ(NFile::GetFolder(3).ToUtf8(), "/srv/docs"); // no common documents: kind 4
    EXPECT_EQ(NFile::GetFolder(15).ToUtf8(), m_home + "/with \"quote\"");
    // Bad entries are passed over: the defaults stand.
    EXPECT_EQ(NFile::GetFolder(16).ToUtf8(), m_home + "/Music");
    EXPECT_EQ(NFile::GetFolder(17).ToUtf8(), m_home + "/Pictures");
    EXPECT_EQ(NFile::GetFolder(18).ToUtf8(), m_home + "/Videos");
}

TEST_F(FileTests, KindsWithoutAFolderHereAreEmpty) {
    NLIB_LINUX_ONLY("states the folders Linux lacks");
    // -1 and 21 lie just outside the kinds 0 to 20 used in these tests; they too give an empty
    // text, not an error.
    for (int32_t kind : {5, 6, 7, 8, 9, 10, 11, 13, -1, 21})
        EXPECT_EQ(NFile::GetFolder(kind).ToUtf8(), "") << kind;
    EXPECT_EQ(NFile::GetFolder(14).ToUtf8(), "/usr/share/fonts");
}

TEST_F(FileTests, TemporaryFolderIsTmpdirWhenItIsAnAbsoluteFolder) {
    NLIB_LINUX_ONLY("states TMPDIR");
    // SetUp unset TMPDIR, so this is the plain fallback. The missing folder and the relative path
    // below must lead back to it.
    EXPECT_EQ(NFile::GetFolder(19).ToUtf8(), "/tmp");
    setenv("TMPDIR", (Tmp() + "/").c_str(), 1);
    EXPECT_EQ(NFile::GetFolder(19).ToUtf8(), Tmp());
    setenv("TMPDIR", (Tmp() + "/missing").c_str(), 1);
    EXPECT_EQ(NFile::GetFolder(19).ToUtf8(), "/tmp");
    setenv("TMPDIR", "relative", 1);
    EXPECT_EQ(NFile::GetFolder(19).ToUtf8(), "/tmp");
}

TEST_F(FileTests, TemporaryNamesAreCreatedExclusively) {
    NLIB_LINUX_ONLY("states TMPDIR");
    setenv("TMPDIR", Tmp().c_str(), 1);
    // Replacing: the bare suffix first, then numbered ones past what cannot go.
    const NString first = NFile::GetTemporaryFileName(true, ".tmp"_ns);
    EXPECT_EQ(first.ToUtf8(), Tmp() + "/.tmp");
    EXPECT_TRUE(fs::is_regular_file(first.ToUtf8()));
    // The leading "/" of the suffix does not double the separator. The call also creates the file,
    // which the next line then fills with "old".
    EXPECT_EQ(NFile::GetTemporaryFileName(true, "/x.tmp"_ns).ToUtf8(), Tmp() + "/x.tmp");
    WriteFile(Tmp() + "/x.tmp", "old");
    EXPECT_EQ(NFile::GetTemporaryFileName(true, "x.tmp"_ns).ToUtf8(), Tmp() + "/x.tmp");
    EXPECT_EQ(fs::file_size(Tmp() + "/x.tmp"), 0u); // the old file was deleted
    // Two folders block the first two candidates: "y.tmp" and "1y.tmp" cannot be replaced, so the
    // number goes up to 2 and the result is "2y.tmp".
    fs::create_directory(Tmp() + "/y.tmp");         // cannot be deleted as a file
    fs::create_directory(Tmp() + "/1y.tmp");
    EXPECT_EQ(NFile::GetTemporaryFileName(true, "y.tmp"_ns).ToUtf8(), Tmp() + "/2y.tmp");

    // Random names: each one new, made by us, for our eyes only.
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        const std::string name = NFile::GetTemporaryFileName(false, ".dat"_ns).ToUtf8();
        // insert reports false for a name already in the set, so a repeat within the 20 rounds
        // fails here.
        EXPECT_TRUE(names.insert(name).second) << name;
        struct stat st;
        // lstat does not follow a link, so the type check sees the entry itself. It is an ASSERT
        // because st holds nothing usable after a failure.
        ASSERT_EQ(lstat(name.c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_size, 0);
    }
}

TEST_F(FileTests, TemporaryNameNeverFollowsAPlantedLink) {
    NLIB_LINUX_ONLY("makes symbolic links");
    setenv("TMPDIR", Tmp().c_str(), 1);
    // The target does not exist, so creating a file through the link would make "victim" appear;
    // the last check looks for exactly that.
    fs::create_symlink(Tmp() + "/victim", Tmp() + "/z.tmp");
    const NString name = NFile::GetTemporaryFileName(true, "z.tmp"_ns);
    // The link is deleted and the name made afresh; the link's target never appears.
    EXPECT_EQ(name.ToUtf8(), Tmp() + "/z.tmp");
    EXPECT_FALSE(fs::is_symlink(name.ToUtf8()));
    EXPECT_FALSE(fs::exists(Tmp() + "/victim"));
}

TEST_F(FileTests, CreatePathCreatesEachMissingFolder) {
    NLIB_LINUX_ONLY("states the C library's error texts");
    const std::string base = Tmp() + "/a";
    fs::create_directory(base);
    // Two levels, "b" and "c", are missing here. The repeat below finds both in place and must
    // pass without an exception.
    NFile::CreatePath(N(base + "/b/c"));
    EXPECT_TRUE(fs::is_directory(base + "/b/c"));
    NFile::CreatePath(N(base + "/b/c")); // already there
    NFile::CreatePath(N(base));
    NFile::CreateFolder(N(base + "/d"));
    EXPECT_TRUE(fs::is_directory(base + "/d"));
    NFile::CreateFolder(""_ns); // the empty path is a folder

    WriteFile(base + "/file", "");
    // CreatePath works from the top down and reports the level that failed: "file" is in the way,
    // so "x" and "y" are not named.
    EXPECT_NEXCEPTION(NFile::CreatePath(N(base + "/file/x/y")),
                      "Could not create path \"" + base + "/file\". File exists", 0);
    // CreateFolder makes a single level only, so a missing parent is an error that names the whole
    // path.
    EXPECT_NEXCEPTION(NFile::CreateFolder(N(base + "/missing/x")),
                      "Could not create path \"" + base + "/missing/x\". No such file or directory",
                      0);
    // A network share cannot be created.
    EXPECT_NEXCEPTION(NFile::CreatePath("//server/share"_ns),
                      "Could not create path \"//server\". No such file or directory", 0);
    // Linux reads "//server" as "/server", so this makes sure that no folder was created in the
    // root.
    EXPECT_FALSE(fs::exists("/server"));
}

} // namespace
