/*
 * Checks the listing side of NFile (flat and recursive lists, masks, folder filters, searches,
 * folder trees, the iterator and the drives) against real files on disk. Tests built on ListTree
 * start from a freshly made tree in a temporary folder, call the library with a base folder and a
 * start folder, and turn the results into standard strings. Expected values are written out by
 * hand or asked of Python and the system's mount table. Results are compared as vectors where the
 * order matters and as sets where a recursive walk follows the system's order.
 */
#include "nlibrary/system/file.h"

#include "python_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <mntent.h>
#endif

namespace {

namespace fs = std::filesystem;

NString N(const std::string& utf8) {
    return NString::FromUtf8(utf8);
}

// The stream closes when the function returns, so the full size is on disk before a test lists the
// file.
void WriteFile(const std::string& path, size_t size) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'x');
}

// Keeps the order of the list, so comparing the result with a vector checks the sorting as well as
// the names.
std::vector<std::string> Strings(const NArray<NString>& list) {
    std::vector<std::string> out;
    for (const NString& s : list)
        out.push_back(s.ToUtf8());
    return out;
}

// A tree with nested folders, names that sort differently with and without
// folding, names beginning with ".", and links: one to a folder outside the
// tree, a loop of two, and one that points nowhere.
class ListTree : public ::testing::Test {
protected:
    void SetUp() override {
        NLIB_LINUX_ONLY("makes symbolic links");
        root = m_dir.path() + "/tree";
        outside = m_dir.path() + "/outside";
        fs::create_directories(root + "/Zeta/deep/deeper");
        fs::create_directories(root + "/alpha");
        // The literal is split because a hex escape takes in all hex digits that follow: "\x89c"
        // would be read as one escape.
        fs::create_directories(root + "/\xC3\x89"
                                      "clair"); // "Éclair"
        fs::create_directories(outside);
        WriteFile(outside + "/secret.txt", 3);
        WriteFile(root + "/b.txt", 10);
        WriteFile(root + "/Sound.WAV", 4096);
        WriteFile(root + "/noext", 1);
        // This name and the next start like the "." and ".." entries that a folder holds, so a
        // listing that skipped names by their first character or by their length would lose them.
        WriteFile(root + "/.x", 2);
        WriteFile(root + "/..a", 2);
        WriteFile(root + "/alpha/one.aif", 7);
        WriteFile(root + "/Zeta/deep/deeper/Target.Dat", 4097);
        WriteFile(root + "/Zeta/deep/mid.txt", 5);
        fs::create_directory_symlink(outside, root + "/alpha/outlink");
        // A symbolic link may name a target that does not exist yet, which is what lets the first
        // half of the loop be made before the second.
        fs::create_symlink(root + "/loopB", root + "/loopA");
        fs::create_symlink(root + "/loopA", root + "/loopB");
        fs::create_symlink(root + "/nothing", root + "/dangling");
    }
    TempDir m_dir;
    std::string root;
    std::string outside;
};

// What Python sees below the tree (links not followed): "relative|d" or
// "relative|f|size|mtime" for every entry. Access times are left out: reading a
// link may move its access time between the two listings.
std::set<std::string> PythonEntries(const std::string& root, bool withInfo) {
    // os.walk puts a link to a folder among the dirs, but lstat describes the link itself. So
    // "alpha/outlink" is printed as "|f" with the link's own size and time, and the library has to
    // report it the same way.
    const std::string script = R"(
import os, stat, sys
root, info = sys.argv[1], sys.argv[2] == '1'
for folder, dirs, files in os.walk(root, followlinks=False):
    for name in dirs + files:
        path = os.path.join(folder, name)
        st = os.lstat(path)
        rel = os.path.relpath(path, root)
        if stat.S_ISDIR(st.st_mode):
            print(rel + '|d')
        elif info:
            print('%s|f|%d|%d' % (rel, st.st_size, int(st.st_mtime)))
        else:
            print(rel + '|f')
)";
    std::set<std::string> out;
    // One line of output is one entry, which works because no name in this tree holds a line feed.
    std::istringstream in(RunPython(script, {root, withInfo ? "1" : "0"}));
    for (std::string line; std::getline(in, line);)
        out.insert(line);
    return out;
}

// Only the year is set, so the result is Unix time as long as a default NDateTime otherwise stands
// at midnight on 1 January. Both values are made signed before the subtraction, so a time before
// 1970 comes out negative.
int64_t EpochSeconds(const NDateTime& t) {
    NDateTime epoch;
    epoch.date.year = 1970;
    return static_cast<int64_t>(t.ToSeconds()) - static_cast<int64_t>(epoch.ToSeconds());
}

TEST_F(ListTree, RecursiveListMatchesPythonAndPutsFoldersFirst) {
    NArray<NString> names;
    NFile::GetFileList(true, true, N(root), N(root), true, names);
    NArray<NFileInfo> records;
    NFile::GetFileList(true, true, N(root), N(root), true, records);
    // The loop below reads names[i] for each index of records, so unequal counts have to end the
    // test here.
    ASSERT_EQ(names.Count(), records.Count());

    std::set<std::string> ours, oursWithInfo;
    std::vector<std::string> order;
    for (int32_t i = 0; i < records.Count(); ++i) {
        const NFileInfo& r = records[i];
        const std::string name = r.name.ToUtf8();
        order.push_back(name);
        // The name comes from one list and the folder flag from the other. If the two overloads
        // walked in different orders, flags would land on the wrong names and the set would differ
        // from Python's.
        ours.insert(names[i].ToUtf8() + (records[i].isFolder ? "|d" : "|f"));
        if (r.isFolder) {
            // Python prints no size for folders, so the zero is checked here and left out of the
            // compared text.
            EXPECT_EQ(r.size, 0u) << name;
            oursWithInfo.insert(name + "|d");
        } else {
            oursWithInfo.insert(name + "|f|" + std::to_string(r.size) + "|" +
                                std::to_string(EpochSeconds(r.modified)));
        }
    }
    EXPECT_EQ(ours, PythonEntries(root, false));
    EXPECT_EQ(oursWithInfo, PythonEntries(root, true));
    // Every entry comes after the folder that holds it; links were not entered.
    for (size_t i = 0; i < order.size(); ++i) {
        const size_t slash = order[i].rfind('/');
        if (slash == std::string::npos)
            continue;
        // For "Zeta/deep/mid.txt" the parent sought is "Zeta/deep". A parent that is not listed
        // gives end(), whose index is order.size(), and so fails the comparison as well.
        const auto parent = std::find(order.begin(), order.end(), order[i].substr(0, slash));
        EXPECT_LT(parent - order.begin(), static_cast<ptrdiff_t>(i)) << order[i];
        // The slash matters: "alpha/outlink" is a proper entry, while "alpha/outlink/secret.txt"
        // would mean that the walk went through the link.
        EXPECT_EQ(order[i].find("outlink/"), std::string::npos);
    }
}

TEST_F(ListTree, FlatListIsSortedIgnoringCaseAndAccents) {
    NArray<NString> names;
    NFile::GetFileList(true, true, N(root), N(root), false, names);
    // Folders and files are mixed in one order here. Plain byte order would put "Sound.WAV" and
    // "Zeta" before "alpha" and the accented name last; folding sorts that name as an "e", between
    // "dangling" and "loopA".
    EXPECT_EQ(Strings(names),
              (std::vector<std::string>{"..a", ".x", "alpha", "b.txt", "dangling",
                                        "\xC3\x89"
                                        "clair",
                                        "loopA", "loopB", "noext", "Sound.WAV", "Zeta"}));
    NArray<NString> folders;
    // With files switched off the links vanish too, including "loopA" and "dangling", because a
    // link counts as a file.
    NFile::GetFileList(true, false, N(root), N(root), false, folders);
    EXPECT_EQ(Strings(folders), (std::vector<std::string>{"alpha",
                                                          "\xC3\x89"
                                                          "clair",
                                                          "Zeta"}));
}

TEST_F(ListTree, BaseFolderDecidesTheNames) {
    const std::string deep = root + "/Zeta/deep";
    NArray<NString> full, bare, relative;
    // An empty base gives full paths, and the slash at the end of the start folder must not be
    // doubled in them. A base equal to the start folder gives bare names, and a base one level up
    // leaves "deep/" in front.
    NFile::GetFileList(false, true, ""_ns, N(deep + "/"), false, full);
    NFile::GetFileList(false, true, N(deep), N(deep), false, bare);
    NFile::GetFileList(false, true, N(root + "/Zeta"), N(deep), true, relative);
    EXPECT_EQ(Strings(full), std::vector<std::string>{deep + "/mid.txt"});
    EXPECT_EQ(Strings(bare), std::vector<std::string>{"mid.txt"});
    const std::vector<std::string> walked = Strings(relative); // in the system's order
    EXPECT_EQ(std::set<std::string>(walked.begin(), walked.end()),
              (std::set<std::string>{"deep/deeper/Target.Dat", "deep/mid.txt"}));
    // The set above would hide an entry listed twice; the count does not.
    EXPECT_EQ(walked.size(), 2u);

    // Lists are appended to.
    NFile::GetFileList(false, true, N(deep), N(deep), false, bare);
    EXPECT_EQ(bare.Count(), 2);
}

TEST_F(ListTree, PathThatIsAFileAddsItself) {
    const std::string file = root + "/Zeta/deep/mid.txt";
    NArray<NString> names;
    NFile::GetFileList(true, true, N(root), N(file), true, names);
    NFile::GetFileList(true, true, ""_ns, N(file), false, names);
    // Neither this call nor the next, whose path does not exist, adds an entry or throws, so four
    // calls leave two names.
    NFile::GetFileList(true, false, ""_ns, N(file), false, names); // files not wanted
    NFile::GetFileList(true, true, ""_ns, N(root + "/missing"), false, names);
    EXPECT_EQ(Strings(names), (std::vector<std::string>{"Zeta/deep/mid.txt", file}));

    NArray<NFileInfo> records;
    NFile::GetFileList(false, true, ""_ns, N(file), false, records);
    ASSERT_EQ(records.Count(), 1);
    EXPECT_EQ(records[0].size, 5u);
    EXPECT_FALSE(records[0].isFolder);
    // Python cuts the fraction off the time, and stoll stops at the line feed that print adds.
    EXPECT_EQ(
        EpochSeconds(records[0].modified),
        std::stoll(RunPython("import os,sys; print(int(os.stat(sys.argv[1]).st_mtime))", {file})));
}

TEST_F(ListTree, MasksChooseFilesByExtension) {
    NFileMask sounds;
    // The two extensions differ in case from the files they must match: "wav" has to find
    // "Sound.WAV" and "AIF" has to find "one.aif".
    sounds.AddExtension("wav"_ns);
    sounds.AddExtension("AIF"_ns);
    NFileMaskArray masks;
    // The array holds masks by pointer, so it is given a heap copy and not the address of the
    // local.
    masks.Append(new NFileMask(sounds));
    NArray<NString> names;
    NFile::GetFileList(true, true, N(root), N(root), true, names, &masks);
    const std::vector<std::string> listed = Strings(names);
    const std::set<std::string> got(listed.begin(), listed.end());
    // Folders pass whatever the masks say; files need a listed extension.
    EXPECT_EQ(got, (std::set<std::string>{"alpha", "alpha/one.aif", "Sound.WAV", "Zeta",
                                          "Zeta/deep", "Zeta/deep/deeper",
                                          "\xC3\x89"
                                          "clair"}));
    // A group without extensions accepts every file, "noext" among them.
    masks.Append(new NFileMask);
    names.Clear();
    NFile::GetFileList(false, true, N(root), N(root), false, names, &masks);
    // The eight are "b.txt", "Sound.WAV", "noext", ".x", "..a", "loopA", "loopB" and "dangling".
    // One group that accepts a file is enough, even though the first group still refuses most of
    // these.
    EXPECT_EQ(names.Count(), 8);
    // The single-file branch applies the masks too.
    NFileMaskArray onlyDat;
    onlyDat.Append(new NFileMask);
    onlyDat[0]->AddExtension("dat"_ns);
    names.Clear();
    NFile::GetFileList(false, true, ""_ns, N(root + "/b.txt"), false, names, &onlyDat);
    NFile::GetFileList(false, true, ""_ns, N(root + "/noext"), false, names, &onlyDat);
    EXPECT_EQ(names.Count(), 0);
    // The result is a full path, unlike the relative names in the lists above.
    EXPECT_EQ(NFile::FindFirstMatchingFile(N(root), &onlyDat).ToUtf8(),
              root + "/Zeta/deep/deeper/Target.Dat");
    // These masks now accept any file, so which one comes first depends on the walk. Only the
    // start of the path is checked: rfind with position 0 tests for a prefix.
    EXPECT_EQ(NFile::FindFirstMatchingFile(N(root), &masks).ToUtf8().rfind(root + "/", 0), 0u);
}

TEST_F(ListTree, FolderFilterLeavesOutWholeFolders) {
    struct NoZeta : NFolderFilter {
        // Looks for the text anywhere in the argument, so it works for a full path as well as for
        // a bare name.
        bool Accept(const NString& folder) override { return folder.Find("Zeta"_ns) < 0; }
    } filter;
    NArray<NString> names;
    NFile::GetFileList(true, true, N(root), N(root), true, names, nullptr, &filter);
    const std::vector<std::string> listed = Strings(names);
    for (const std::string& name : listed)
        EXPECT_EQ(name.find("Zeta/"), std::string::npos) << name;
    // The entry itself is listed, its contents are not.
    EXPECT_NE(std::find(listed.begin(), listed.end(), "Zeta"), listed.end());
}

TEST(FileList, FilterByExtensions) {
    NArray<NString> list;
    for (const char* name : {"a.WAV", "b.txt", "c.aif", "d", "e.wav.gz", "f."})
        list.Append(N(name));
    // Copied before the first call, because FilterByExtensions changes the list it is given.
    NArray<NString> kept(list);
    // The empty parts in "wav;;aif;" must not count as an empty extension, or "d" and "f." would
    // be kept. The last argument cuts the extension off the names that stay.
    NFile::FilterByExtensions(list, "wav;;aif;"_ns, true);
    EXPECT_EQ(Strings(list), (std::vector<std::string>{"a", "c"}));
    // Only the last extension counts: "e.wav.gz" matches "gz" here and was dropped by "wav" above.
    NFile::FilterByExtensions(kept, "gz"_ns, false);
    EXPECT_EQ(Strings(kept), std::vector<std::string>{"e.wav.gz"});
    // An empty filter leaves the list as it is, so the extension stays on although the last
    // argument asks for its removal.
    NFile::FilterByExtensions(kept, ""_ns, true); // nothing to filter by
    EXPECT_EQ(Strings(kept), std::vector<std::string>{"e.wav.gz"});
}

TEST_F(ListTree, SearchFindsDeepFilesIgnoringCase) {
    EXPECT_EQ(NFile::SearchForFile(N(root), "target.dat"_ns).ToUtf8(),
              root + "/Zeta/deep/deeper/Target.Dat");
    EXPECT_EQ(NFile::SearchForFile(N(root), "secret.txt"_ns).ToUtf8(), ""); // behind a link
    // A start folder that does not exist gives an empty result, not an exception.
    EXPECT_EQ(NFile::SearchForFile(N(root + "/missing"), "b.txt"_ns).ToUtf8(), "");
}

TEST_F(ListTree, FolderTreeLinksNodes) {
    NFileTreeNode top;
    NFile::GetFolderTree(true, N(root + "/Zeta"), &top);
    ASSERT_EQ(top.children.Count(), 1);
    NFileTreeNode* deep = top.children[0];
    EXPECT_EQ(deep->name.ToUtf8(), "deep");
    EXPECT_FALSE(deep->isFile);
    // Depth counts down from the node passed in: "deep" is 1, and "Target.Dat", two levels
    // further, is 3.
    EXPECT_EQ(deep->depth, 1);
    // The children point back at the caller's own node, so that node has to outlive any use of
    // them.
    EXPECT_EQ(deep->parent, &top);
    ASSERT_EQ(deep->children.Count(), 2);
    NFileTreeNode* deeper = deep->children[0];
    NFileTreeNode* mid = deep->children[1];
    EXPECT_EQ(deeper->name.ToUtf8(), "deeper");
    EXPECT_EQ(mid->name.ToUtf8(), "mid.txt");
    EXPECT_TRUE(mid->isFile);
    EXPECT_EQ(deeper->next, mid);
    EXPECT_EQ(mid->previous, deeper);
    EXPECT_EQ(mid->next, nullptr);
    ASSERT_EQ(deeper->children.Count(), 1);
    EXPECT_EQ(deeper->children[0]->depth, 3);

    // Without files, and the link to a folder is a leaf that is left out.
    NFileTreeNode folders;
    NFile::GetFolderTree(false, N(root + "/alpha"), &folders);
    EXPECT_EQ(folders.children.Count(), 0);
    NFileTreeNode withFiles;
    NFile::GetFolderTree(true, N(root + "/alpha"), &withFiles);
    // "one.aif" and "outlink"; the link has no node of its own for "secret.txt", being marked as a
    // file.
    ASSERT_EQ(withFiles.children.Count(), 2);
    EXPECT_TRUE(withFiles.children[1]->isFile);
    EXPECT_EQ(withFiles.children[1]->name.ToUtf8(), "outlink");
}

TEST_F(ListTree, IteratorRefusesWhatIsNoFolder) {
    NFileIterator iterator;
    // Open itself throws, before any call of Next. The end of each message is the system's wording
    // for the error, which tells a plain file from a missing path.
    EXPECT_NEXCEPTION(
        iterator.Open(N(root + "/b.txt"), true, true),
        "Could not access path \"" + root + "/b.txt\" to get file list. Not a directory", 0);
    EXPECT_NEXCEPTION(iterator.Open(N(root + "/missing"), true, true),
                      "Could not access path \"" + root +
                          "/missing\" to get file list. No such file or directory",
                      0);
    // Names of two characters that begin with "." are files like any other.
    iterator.Open(N(root), false, true);
    std::set<std::string> files;
    NFileInfo entry;
    // The iterator is used again after two failed calls of Open, so a failure must leave it fit to
    // be opened anew.
    while (iterator.Next(entry))
        files.insert(entry.name.ToUtf8());
    EXPECT_EQ(files.count(".x"), 1u);
    EXPECT_EQ(files.count("..a"), 1u);
    EXPECT_EQ(files.count("loopA"), 1u);
}

// The mount points that the system's mount table holds (Linux's alone).
std::set<std::string> MountPoints() {
    std::set<std::string> points;
#ifndef _WIN32
    FILE* table = setmntent("/proc/self/mounts", "r");
    // Without a table the set is empty, and a drive that the library still lists then fails the
    // caller's check.
    if (!table)
        return points;
    // getmntent returns a buffer that its next call overwrites, so the text is copied into the set
    // at once. The set also merges file systems mounted over one another at the same point.
    while (struct mntent* entry = getmntent(table))
        points.insert(entry->mnt_dir);
    endmntent(table);
#endif
    return points;
}

TEST(FileList, EmptyPathListsTheDrives) {
    NLIB_LINUX_ONLY("states the Linux mount points");
    NFileIterator iterator;
    iterator.Open(""_ns, true, true);
    std::vector<std::string> drives;
    NFileInfo entry;
    while (iterator.Next(entry)) {
        EXPECT_TRUE(entry.isFolder);
        drives.push_back(entry.name.ToUtf8());
    }
    // Each drive is a mount point of the table, once, none of the kernel's
    // own trees; "/" is one of them whenever the table holds it (a fresh
    // minimal machine may mount no file system there).
    const std::set<std::string> mounts = MountPoints();
    for (const std::string& d : drives) {
        EXPECT_EQ(mounts.count(d), 1u) << d;
        EXPECT_TRUE(d.rfind("/proc", 0) != 0 && d.rfind("/sys", 0) != 0) << d;
        // The table may name a mount point more than once, while the drive list must not.
        EXPECT_EQ(std::count(drives.begin(), drives.end(), d), 1) << d;
    }
    EXPECT_EQ(std::count(drives.begin(), drives.end(), "/"), static_cast<long>(mounts.count("/")));
    // Drives count as folders, so asking for files alone gives nothing.
    iterator.Open(""_ns, false, true);
    EXPECT_FALSE(iterator.Next(entry));

    NArray<NString> listed;
    NFile::GetDrives(listed);
    EXPECT_EQ(Strings(listed), drives);
}

TEST(FileList, DriveInfo) {
    const NDriveInfo none = NFile::GetDriveInfo(""_ns);
    // A path that names no drive gets type 5 and zero sizes instead of an exception; a real drive,
    // further down, must stay at 4 or below.
    EXPECT_EQ(none.type, 5);
    EXPECT_EQ(none.totalBytes, 0u);
    const NDriveInfo missing = NFile::GetDriveInfo("/no/such/drive"_ns);
    EXPECT_EQ(missing.drive.ToUtf8(), "/no/such/drive/");
    EXPECT_EQ(missing.type, 5);
    EXPECT_EQ(missing.fileSystem.ToUtf8(), "");
    EXPECT_EQ(missing.totalBytes, 0u);

    // Any drive the mount table gives will do.
    NArray<NString> drives;
    NFile::GetDrives(drives);
    if (drives.IsEmpty())
        GTEST_SKIP() << "the mount table holds no drive";
    const std::string point = drives[0].ToUtf8();
    const NDriveInfo info = NFile::GetDriveInfo(drives[0]);
    // The drive's name ends in exactly one slash: "/boot" becomes "/boot/", while "/" stays as it
    // is.
    EXPECT_EQ(info.drive.ToUtf8(), point == "/" ? "/" : point + "/");
    EXPECT_FALSE(info.fileSystem.IsEmpty());
    EXPECT_LE(info.type, 4);
#ifndef _WIN32 // Python's statvfs answers for Linux's mount points
    const std::string total = RunPython(
        "import os, sys; s = os.statvfs(sys.argv[1]); print(s.f_blocks * s.f_frsize)", {point});
    // The last character of Python's output is the line feed from print, so it is cut off before
    // the comparison.
    EXPECT_EQ(std::to_string(info.totalBytes), total.substr(0, total.size() - 1));
#endif
    EXPECT_LE(info.freeBytes, info.totalBytes);
    NFile::SetVolumeLabel(drives[0], "label"_ns); // not examined; changes nothing
}

} // namespace
