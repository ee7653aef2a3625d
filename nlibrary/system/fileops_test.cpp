/*
 * Runs the NFile operations on real files in a temporary folder and checks what is then on disk. A
 * test builds its input with the standard library and WriteFile, turns the paths into NString with
 * N, calls NFile, and looks at the outcome through std::filesystem, ReadFile or a short Python
 * script, so that the library is not judged by its own reading. Failure cases compare the message
 * and code of the NException and then check that the old files are still there. Tests that depend
 * on symbolic links, case-sensitive names, system error texts or the Python reference begin with
 * NLIB_LINUX_ONLY.
 */
#include "nlibrary/system/file.h"

#include "test_support.h"
#include "tree_reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

NString N(const std::string& utf8) {
    return NString::FromUtf8(utf8);
}

// The seed fixes the whole sequence, so a size and seed give the same bytes on every run and a
// failure can be repeated. A size of 0 gives an empty string.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(random());
    return s;
}

// Every entry below a folder, relative, as os.walk sees it (links not followed).
std::string PythonTree(const std::string& root) {
    // A real folder is marked by a trailing "/", while a link to a folder gets none, so a link
    // that was turned into a folder shows up in the text. Sorting makes the result independent of
    // the listing order, and print adds the "\n" that the expected texts end with.
    return RunPython(R"(
import os, sys
root = sys.argv[1]
out = []
for folder, dirs, files in os.walk(root):
    for n in dirs + files:
        p = os.path.join(folder, n)
        out.append(os.path.relpath(p, root) + ('/' if os.path.isdir(p) and not os.path.islink(p) else ''))
print(' '.join(sorted(out)))
)",
                     {root});
}

// GoogleTest builds a new fixture object for each test, so m_dir is not shared between tests and
// fixed names such as "/a" cannot collide.
class FileOps : public ::testing::Test {
protected:
    std::string Tmp() const { return m_dir.path(); }
    // A small tree: files of 0, 4096 and 4097 bytes, nested folders.
    void MakeTree(const std::string& root) {
        // This also creates the root itself. With it the tree has four folders and four files, the
        // 8 entries that the walk test counts.
        fs::create_directories(root + "/sub/inner");
        fs::create_directories(root + "/empty");
        WriteFile(root + "/zero", "");
        WriteFile(root + "/page", RandomBytes(4096, 1));
        WriteFile(root + "/sub/page1", RandomBytes(4097, 2));
        // The name holds an accented letter as two UTF-8 bytes, so the tree tests also cover the
        // conversion of names between UTF-8 and NString.
        WriteFile(root + "/sub/inner/caf\xC3\xA9.txt", "accent");
    }
    TempDir m_dir;
};

TEST_F(FileOps, CopyFileGivesIdenticalCopies) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    for (size_t size : {size_t(0), size_t(4096), size_t(4097), size_t(100000)}) {
        const std::string source = Tmp() + "/src" + std::to_string(size);
        const std::string target = Tmp() + "/dst" + std::to_string(size);
        WriteFile(source, RandomBytes(size, static_cast<unsigned>(size)));
        // The old target has 34 bytes. For size 0 the copy must leave an empty file, so old bytes
        // that survived would make the comparison fail.
        WriteFile(target, "an old target, longer than nothing");
        NFile::CopyFile(N(source), N(target));
        // With shallow=False Python compares the contents; otherwise files with equal type, size
        // and modification time would count as the same.
        EXPECT_EQ(RunPython("import filecmp,sys; print(filecmp.cmp(sys.argv[1], sys.argv[2], "
                            "shallow=False))",
                            {source, target}),
                  "True\n")
            << size;
    }
    // The file already lies in this folder, so the target is the source itself and CopyOneFile
    // returns before it creates or writes anything.
    NFile::CopyFileToFolder(N(Tmp() + "/src4097"), N(Tmp() + "/"));
    fs::create_directory(Tmp() + "/into");
    NFile::CopyFileToFolder(N(Tmp() + "/src4097"), N(Tmp() + "/into"));
    EXPECT_EQ(ReadFile(Tmp() + "/into/src4097"), ReadFile(Tmp() + "/src4097"));
    // A target whose name leaves no room for a temporary name beside it is
    // written directly.
    const std::string longName = Tmp() + "/" + std::string(254, 'n');
    // The name has 254 characters and the suffix ".~0" would make it 257, over the usual limit of
    // 255 bytes. Creating the temporary file fails, the loop in CopyOneFile ends at once and the
    // direct write is used.
    WriteFile(longName, "old");
    NFile::CopyFile(N(Tmp() + "/src4096"), N(longName));
    EXPECT_EQ(ReadFile(longName), ReadFile(Tmp() + "/src4096"));
    // No temporary file is left beside the targets.
    for (const auto& e : fs::directory_iterator(Tmp()))
        EXPECT_EQ(e.path().string().find(".~"), std::string::npos) << e.path();
}

TEST_F(FileOps, CopyFileOntoItselfChangesNothing) {
    const std::string file = Tmp() + "/self";
    WriteFile(file, "keep me");
    // A hard link is a second name for the same file. Comparing path texts would not reveal that,
    // so this case and "/./self" below depend on NPlatformSameFile.
    fs::create_hard_link(file, Tmp() + "/hard");
    NFile::CopyFile(N(file), N(file));
    NFile::CopyFile(N(file), N(Tmp() + "/hard"));
    NFile::CopyFile(N(file), N(Tmp() + "/./self"));
    EXPECT_EQ(ReadFile(file), "keep me");
}

TEST_F(FileOps, FailedCopyLeavesTheOldTarget) {
    NLIB_LINUX_ONLY("states the C library's error texts");
    const std::string target = Tmp() + "/target";
    WriteFile(target, "old");
    // CopyOneFile opens the source before it creates or opens anything at the target, so a missing
    // source leaves the old target untouched.
    EXPECT_NEXCEPTION(NFile::CopyFile(N(Tmp() + "/missing"), N(target)),
                      "File \"" + Tmp() +
                          "/missing\" could not be opened. Make sure that it exists.\nError: \"No "
                          "such file or directory\".",
                      257);
    EXPECT_EQ(ReadFile(target), "old");
    // A folder cannot be replaced by the copy: the folder and its contents stay.
    fs::create_directory(Tmp() + "/folder");
    WriteFile(Tmp() + "/folder/inside", "x");
    WriteFile(Tmp() + "/source", "new");
    // The copy is first written whole to a temporary file beside the folder, and only the final
    // replacement fails. The handler then deletes that file and throws again, which is why the
    // listing below shows no extra entry.
    EXPECT_THROW(NFile::CopyFile(N(Tmp() + "/source"), N(Tmp() + "/folder")), NException);
    EXPECT_EQ(ReadFile(Tmp() + "/folder/inside"), "x");
    EXPECT_EQ(PythonTree(Tmp()), "folder/ folder/inside source target\n");
}

TEST_F(FileOps, RenameComparesExactUnits) {
    NLIB_LINUX_ONLY("needs a file system that tells case apart");
    const std::string cafe = Tmp() + "/caf\xC3\xA9";
    WriteFile(cafe, "1");
    // Rename returns on equal texts before it reaches the platform call. The next two renames
    // differ in an accent and in case alone, so they must really be carried out.
    NFile::Rename(N(cafe), N(cafe)); // identical: nothing happens
    NFile::Rename(N(cafe), N(Tmp() + "/cafe"));
    EXPECT_TRUE(fs::exists(Tmp() + "/cafe"));
    NFile::Rename(N(Tmp() + "/cafe"), N(Tmp() + "/CAFE")); // case alone
    EXPECT_EQ(PythonTree(Tmp()), "CAFE\n");

    WriteFile(Tmp() + "/other", "2");
    // Rename does not replace an existing file. Move relies on this failure to switch to copying
    // and deleting.
    EXPECT_NEXCEPTION(
        NFile::Rename(N(Tmp() + "/other"), N(Tmp() + "/CAFE")),
        "Could not rename file \"" + Tmp() + "/other\" to \"" + Tmp() + "/CAFE\". File exists", 0);
    EXPECT_EQ(ReadFile(Tmp() + "/CAFE"), "1");
    EXPECT_NEXCEPTION(NFile::Rename(N(Tmp() + "/missing"), N(Tmp() + "/x")),
                      "Could not rename file \"" + Tmp() + "/missing\" to \"" + Tmp() +
                          "/x\". No such file or directory",
                      0);
}

TEST_F(FileOps, MoveCarriesFilesAndTrees) {
    NLIB_LINUX_ONLY("makes symbolic links");
    MakeTree(Tmp() + "/a");
    fs::create_directory(Tmp() + "/outside");
    WriteFile(Tmp() + "/outside/keep", "k");
    fs::create_directory_symlink(Tmp() + "/outside", Tmp() + "/a/sub/outlink");
    const std::string before = PythonTree(Tmp() + "/a");
    fs::create_directory(Tmp() + "/b");
    NFile::MoveToFolder(N(Tmp() + "/a/zero"), N(Tmp() + "/b"));
    EXPECT_TRUE(fs::exists(Tmp() + "/b/zero"));
    EXPECT_FALSE(fs::exists(Tmp() + "/a/zero"));
    // Moving the file back restores the tree recorded in "before", which the comparison after the
    // folder move needs.
    NFile::Move(N(Tmp() + "/b/zero"), N(Tmp() + "/a/zero"));

    // A folder moves entry by entry into a new path; the emptied source goes.
    NFile::Move(N(Tmp() + "/a"), N(Tmp() + "/b/c/moved"));
    EXPECT_FALSE(fs::exists(Tmp() + "/a"));
    EXPECT_EQ(PythonTree(Tmp() + "/b/c/moved"), before);
    // The link went as a link; what it points to stayed where it was.
    EXPECT_TRUE(fs::is_symlink(Tmp() + "/b/c/moved/sub/outlink"));
    EXPECT_EQ(PythonTree(Tmp() + "/outside"), "keep\n");

    // Onto an existing file: renaming fails, so the file is copied over it.
    WriteFile(Tmp() + "/b/new", "new");
    WriteFile(Tmp() + "/b/old", "old");
    NFile::Move(N(Tmp() + "/b/new"), N(Tmp() + "/b/old"));
    EXPECT_EQ(ReadFile(Tmp() + "/b/old"), "new");
    EXPECT_FALSE(fs::exists(Tmp() + "/b/new"));
}

TEST_F(FileOps, MoveAcrossFileSystemsCopiesAndDeletes) {
    // Different device numbers show that the two folders are on different file systems. Without
    // that a plain rename would succeed and the copying branch would not be tested.
    struct stat a, b;
    if (stat("/dev/shm", &b) != 0 || stat(Tmp().c_str(), &a) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at hand";
    // The process id keeps test runs at the same time from using the same file.
    const std::string far = "/dev/shm/nlibrary-move-test-" + std::to_string(getpid());
    WriteFile(Tmp() + "/file", RandomBytes(5000, 3));
    const std::string content = ReadFile(Tmp() + "/file");
    NFile::Move(N(Tmp() + "/file"), N(far));
    EXPECT_FALSE(fs::exists(Tmp() + "/file"));
    EXPECT_EQ(ReadFile(far), content);
    // This file lies outside m_dir, so the test has to remove it itself.
    fs::remove(far);
}

TEST_F(FileOps, TreeOperationsRefuseTheWholeSystem) {
    NLIB_LINUX_ONLY("states the Linux root");
    MakeTree(Tmp() + "/a");
    const std::string inside = Tmp() + "/a/sub/again";
    // The empty path is refused by its own check, the other three because NPlatformSameFile finds
    // them to be the root. The message quotes the path as it was given.
    for (const char* path : {"", "/", "//", "/."}) {
        const std::string message =
            "The path \"" + std::string(path) + "\" cannot be used for a folder operation.";
        EXPECT_NEXCEPTION(NFile::DeleteTree(N(path), true), message, 2);
        EXPECT_NEXCEPTION(NFile::WalkTree(
                              N(path), [](const NString&, void*, bool) {}, nullptr, true),
                          message, 2);
        EXPECT_NEXCEPTION(NFile::Move(N(path), N(Tmp() + "/x")), message, 2);
        EXPECT_NEXCEPTION(NFile::CopyFolder(N(path), N(Tmp() + "/x")), message, 2);
        EXPECT_NEXCEPTION(NFile::CopyFolderExcept(N(path), N(Tmp() + "/x"), {}), message, 2);
    }
    // The common start of the messages; each case adds its target and the closing quote, bracket
    // and full stop.
    const std::string into = "Folder \"" + Tmp() + "/a\" cannot be copied or moved into itself (\"";
    // The target does not exist yet, but one of the folders above it is the source. In the next
    // case the whole target path is the source itself.
    EXPECT_NEXCEPTION(NFile::CopyFolder(N(Tmp() + "/a"), N(inside)), into + inside + "\").", 2);
    EXPECT_NEXCEPTION(NFile::Move(N(Tmp() + "/a"), N(Tmp() + "/a")), into + Tmp() + "/a\").", 2);
    // The prefixes are taken from the normalised target, while the message shows the target as the
    // caller wrote it.
    EXPECT_NEXCEPTION(NFile::CopyFolder(N(Tmp() + "/a"), N(Tmp() + "/a/../a/x")),
                      into + Tmp() + "/a/../a/x\").", 2);
    // The arguments are checked before CreatePath runs, so a refused call leaves no new folder
    // behind.
    EXPECT_FALSE(fs::exists(inside));
    EXPECT_FALSE(fs::exists(Tmp() + "/x"));
}

TEST_F(FileOps, WalkReportsEachFolderAfterItsContents) {
    MakeTree(Tmp() + "/a");
    std::vector<std::pair<std::string, bool>> seen;
    NFile::WalkTree(
        N(Tmp() + "/a"),
        [](const NString& path, void* context, bool isFolder) {
            // The lambda captures nothing, so the list reaches it through the context pointer.
            static_cast<std::vector<std::pair<std::string, bool>>*>(context)->emplace_back(
                path.ToUtf8(), isFolder);
        },
        &seen, false);
    // Four files and four folders, the root included because keepRoot is false. The assertion
    // stops the test here on a wrong count, since back() on an empty list would be undefined.
    ASSERT_EQ(seen.size(), 8u);
    EXPECT_EQ(seen.back(), std::make_pair(Tmp() + "/a", true));
    for (size_t i = 0; i < seen.size(); ++i) {
        const std::string& path = seen[i].first;
        EXPECT_EQ(seen[i].second, fs::is_directory(path)) << path;
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // that the later path begins with this one. The added "/" keeps a name such as "sub2" from
        // counting as inside "sub".
        for (size_t j = i + 1; j < seen.size(); ++j) // nothing after it lies inside it
            EXPECT_NE(seen[j].first.rfind(path + "/", 0), 0u) << path;
    }
}

TEST_F(FileOps, DeleteTreeRemovesLinksNotWhatTheyPointTo) {
    NLIB_LINUX_ONLY("makes symbolic links");
    const std::string outside = Tmp() + "/outside";
    fs::create_directory(outside);
    WriteFile(outside + "/keep", "k");
    const std::string root = Tmp() + "/tree";
    MakeTree(root);
    WriteFile(root + "/sub/readonly", "r");
    // On Linux, deleting a file needs write permission on its folder, not on the file, so this one
    // must go too.
    fs::permissions(root + "/sub/readonly", fs::perms::owner_read);
    fs::create_directory_symlink(outside, root + "/sub/outlink");
    // The two links point at each other and cannot be resolved. They can be deleted only as links,
    // without following them.
    fs::create_symlink(root + "/loopB", root + "/loopA");
    fs::create_symlink(root + "/loopA", root + "/loopB");

    NFile::DeleteTree(N(root), true);
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_TRUE(fs::is_empty(root));
    EXPECT_EQ(ReadFile(outside + "/keep"), "k");

    // A link given as the tree itself is removed as a file.
    fs::create_directory_symlink(outside, Tmp() + "/toplink");
    NFile::DeleteTree(N(Tmp() + "/toplink"), false);
    // symlink_status looks at the link itself. A plain exists would follow it and also report
    // false for a link left behind with its target gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Tmp() + "/toplink")));
    EXPECT_EQ(ReadFile(outside + "/keep"), "k");

    NFile::DeleteTree(N(root), false);
    EXPECT_FALSE(fs::exists(root));
    WriteFile(Tmp() + "/single", "");
    NFile::DeleteTree(N(Tmp() + "/single"), true); // a file is deleted, keepRoot or not
    EXPECT_FALSE(fs::exists(Tmp() + "/single"));
    // The folder still holds "keep", and RemoveFolder removes only an empty folder; DeleteTree
    // gets round this by reporting the contents first.
    EXPECT_NEXCEPTION(NFile::RemoveFolder(N(outside)),
                      "Could not remove directory \"" + outside + "\". Directory not empty", 0);
}

TEST_F(FileOps, CopyFolderCopiesTheTree) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    MakeTree(Tmp() + "/a");
    NFile::CopyFolder(N(Tmp() + "/a"), N(Tmp() + "/new/copy"));
    EXPECT_EQ(PythonCompareTrees(Tmp() + "/a", Tmp() + "/new/copy"), "same\n");
    NFile::CopyFolder(N(Tmp() + "/a/page"), N(Tmp() + "/page-copy")); // a file
    EXPECT_EQ(ReadFile(Tmp() + "/page-copy"), ReadFile(Tmp() + "/a/page"));

    // A link to a file outside the tree is copied as the file it names.
    WriteFile(Tmp() + "/outside.txt", "outside");
    fs::create_symlink(Tmp() + "/outside.txt", Tmp() + "/a/link");
    NFile::CopyFolder(N(Tmp() + "/a"), N(Tmp() + "/second"));
    EXPECT_FALSE(fs::is_symlink(Tmp() + "/second/link"));
    EXPECT_EQ(ReadFile(Tmp() + "/second/link"), "outside");

    // A link loop is a file that cannot be opened: the copy stops, no hang.
    fs::create_symlink(Tmp() + "/a/loopB", Tmp() + "/a/loopA");
    fs::create_symlink(Tmp() + "/a/loopA", Tmp() + "/a/loopB");
    // Entries are copied in sorted order, so "empty" and "link" are already in "third" when
    // "loopA" fails. The copy is not undone, and "page", "sub" and "zero" are not reached.
    EXPECT_THROW(NFile::CopyFolder(N(Tmp() + "/a"), N(Tmp() + "/third")), NException);
}

TEST_F(FileOps, CopyFolderExceptLeavesOutFoldersWithTheirContents) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    MakeTree(Tmp() + "/a");
    NArray<NString> excluded;
    // Case is ignored, so "SUB" takes out "sub". It also takes out "sub/page1", because the first
    // three characters match and the next one is "/".
    excluded.Append("SUB"_ns);
    excluded.Append("zero"_ns);
    NFile::CopyFolderExcept(N(Tmp() + "/a"), N(Tmp() + "/b"), excluded);
    EXPECT_EQ(PythonTree(Tmp() + "/b"), "empty/ page\n");

    NArray<NString> names;
    // CopyFolderEntries does not descend by itself: "sub" creates only the folder, and "sub/inner"
    // stays out because it is not listed. A folder must come before its files, or their target
    // folder would not exist yet.
    names.Append("sub"_ns);
    names.Append("sub/page1"_ns);
    NFile::CopyFolderEntries(N(Tmp() + "/a"), N(Tmp() + "/c"), names);
    EXPECT_EQ(PythonTree(Tmp() + "/c"), "sub/ sub/page1\n");
    EXPECT_EQ(ReadFile(Tmp() + "/c/sub/page1"), ReadFile(Tmp() + "/a/sub/page1"));
}

TEST_F(FileOps, FileTimes) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    const std::string file = Tmp() + "/timed";
    WriteFile(file, "t");
    NDateTime modified, accessed, created;
    modified.date.year = 2019;
    modified.date.month = 3;
    modified.date.day = 14;
    modified.time.hour = 8;
    modified.time.minute = 5;
    modified.time.second = 3;
    // One day and seven seconds later, 2019-03-15 08:05:10, so mixing up the two times would
    // change both date and seconds.
    accessed = modified.PlusSeconds(86400 + 7);
    created.date.year = 2001; // accepted and ignored
    NFile::SetFileTimes(N(file), &created, &modified, &accessed);
    // Python formats the times in UTC, so the result does not depend on the machine's time zone
    // and shows that SetFileTimes takes its values as UTC.
    EXPECT_EQ(
        RunPython("import os,sys,datetime as d\n"
                  "s = os.stat(sys.argv[1])\n"
                  "f = lambda t: d.datetime.fromtimestamp(t, d.timezone.utc).strftime('%Y-%m-%d "
                  "%H:%M:%S')\n"
                  "print(f(s.st_mtime), f(s.st_atime), sep='|')",
                  {file}),
        "2019-03-14 08:05:03|2019-03-15 08:05:10\n");

    NDateTime readModified, untouched;
    // The year 1999 serves as a marker. The creation time cannot be predicted, so the test checks
    // only that GetFileTimes has overwritten the marker.
    untouched.date.year = 1999;
    NFile::GetFileTimes(N(file), nullptr, &readModified, nullptr);
    EXPECT_EQ(readModified.ToText().ToUtf8(), "2019-03-14 08:05:03");
    NDateTime readCreated = untouched, readAccessed = untouched;
    NFile::GetFileTimes(N(file), &readCreated, nullptr, &readAccessed);
    EXPECT_EQ(readAccessed.ToText().ToUtf8(), "2019-03-15 08:05:10");
    EXPECT_NE(readCreated.ToText().ToUtf8(), untouched.ToText().ToUtf8());

    // Only the given time changes.
    NDateTime later = modified.PlusSeconds(60);
    // A null pointer means that this time is left alone: the modification time moves on by 60
    // seconds and the access time must stay as set before.
    NFile::SetFileTimes(N(file), nullptr, &later, nullptr);
    NFile::GetFileTimes(N(file), nullptr, &readModified, &readAccessed);
    EXPECT_EQ(readModified.ToText().ToUtf8(), "2019-03-14 08:06:03");
    EXPECT_EQ(readAccessed.ToText().ToUtf8(), "2019-03-15 08:05:10");

    const std::string missing = Tmp() + "/missing";
    // The two spaces after "of" belong to the message that GetFileTimes builds, and the comparison
    // needs them.
    EXPECT_NEXCEPTION(
        NFile::GetFileTimes(N(missing), nullptr, &readModified, nullptr),
        "Cannot retrieve file time of  \"" + missing + "\". No such file or directory", 0);
    EXPECT_NEXCEPTION(NFile::SetFileTimes(N(missing), nullptr, &later, nullptr),
                      "Cannot change file time for \"" + missing + "\". No such file or directory",
                      0);
}

} // namespace
