// Names that are not plain text, special files, and every spelling of a move
// or copy onto itself, in temporary trees, compared with Python's view.
#include "nlibrary/app/module.h"
#include "nlibrary/core/path.h"
#include "nlibrary/platform/pathtext.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/system/file.h"
#include "nlibrary/system/tar.h"
#include "test_support.h"
#include "tree_reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#endif

namespace {

namespace fs = std::filesystem;

// A path of system bytes as the library's text.
NString P(const std::string& bytes) {
    return NPlatformPathFromSystem(bytes);
}

// The reverse of P. The tests rely on a name coming back byte for byte after passing through both,
// even when it is not valid UTF-8.
std::string Bytes(const NString& path) {
    return NPlatformPathToSystem(path);
}

// Names users have: bytes that are not UTF-8, a byte order mark, blanks,
// quotes, a line feed, a leading "-", a backslash, an encoded surrogate, and
// two names that the old decoding made equal ("a\xffb" and "ab").
const char* const kOddNames[] = {"\xff",
                                 "a\xff"
                                 "b",
                                 "ab",
                                 "\xef\xbb\xbf"
                                 "bom",
                                 "with space",
                                 "quote'\"",
                                 "line\nfeed",
                                 "-leading",
                                 "back\\slash",
                                 "\xed\xa0\x80",
                                 "caf\xc3\xa9",
                                 "cut\xe2\x82"};

// Builds a source tree in which each odd name occurs twice, once at the top and once two folders
// down. Tests derive their expectations from that tree through Python, so a name altered on the
// way through the library shows up as a difference.
class OddNames : public ::testing::Test {
protected:
    void SetUp() override {
        NLIB_LINUX_ONLY("names are bytes that need not be UTF-8");
        if (!HavePython())
            GTEST_SKIP() << "no python3";
        m_src = Tmp() + "/src";
        // Both folders on the way down have names that are not UTF-8, so whole paths are tested
        // and not just last parts. The literal is split because "e" would otherwise be read as
        // part of the hex escape.
        fs::create_directories(m_src + "/fold\xfe"
                                       "er/\xff");
        for (const char* name : kOddNames) {
            // The content depends on both the name and the level, so two files swapped or merged
            // by a faulty name conversion differ in content too.
            WriteFile(m_src + "/" + name, std::string("content of ") + name);
            WriteFile(m_src +
                          "/fold\xfe"
                          "er/\xff/" +
                          name,
                      name);
        }
    }
    std::string Tmp() const { return m_dir.path(); }
    TempDir m_dir;
    std::string m_src;
};

TEST_F(OddNames, ListingGivesTheSameBytes) {
    NArray<NString> names;
    NFile::GetFileList(true, true, P(m_src), P(m_src), true, names);
    std::set<std::string> ours;
    // Names are compared as hex, since a line feed or a stray byte inside a name would break
    // output that is read line by line.
    for (const NString& name : names)
        ours.insert(HexBytes(Bytes(name)) +
                    (fs::is_directory(m_src + "/" + Bytes(name)) ? "|d" : "|f"));
    EXPECT_EQ(ours, PythonTreeEntries(m_src));
    // Twelve names at two levels plus two folders make 26. The count catches a duplicate that the
    // set would swallow.
    EXPECT_EQ(names.Count(), static_cast<int32_t>(2 * std::size(kOddNames) + 2));

    // The records carry what os.lstat says of each name.
    NArray<NFileInfo> records;
    NFile::GetFileList(true, true, P(m_src), P(m_src), true, records);
    std::set<std::string> sizes;
    for (const NFileInfo& record : records)
        sizes.insert(HexBytes(Bytes(record.name)) + "|" + std::to_string(record.size));
    // Python is given the root as bytes, so os.walk returns bytes and hex() shows exactly what is
    // on disk. Folders are printed with size 0 to agree with the library's records.
    EXPECT_EQ(sizes, LineSet(RunPython(R"(
import os, stat, sys
root = os.fsencode(sys.argv[1])
for folder, dirs, files in os.walk(root):
    for n in dirs + files:
        p = os.path.join(folder, n)
        st = os.lstat(p)
        size = 0 if stat.S_ISDIR(st.st_mode) else st.st_size
        print('%s|%d' % (os.path.relpath(p, root).hex(), size))
)",
                                       {m_src})));
}

TEST_F(OddNames, FolderTreeHoldsEveryName) {
    // The backslash has to stay inside one node's name; treated as a separator, it would give an
    // extra level that Python does not see.
    fs::create_directories(m_src + "/back\\slash folder/inner");
    WriteFile(m_src + "/back\\slash folder/inner/leaf", "");
    NFileTreeNode root;
    NFile::GetFolderTree(true, P(m_src), &root);
    std::set<std::string> ours;
    // Walks the nodes with a stack of its own. Each item carries the path from the root, and the
    // root's path is empty so that its name stays out of the entries.
    std::vector<std::pair<const NFileTreeNode*, std::string>> open{{&root, ""}};
    while (!open.empty()) {
        // This copies the pair, so node and path remain valid after pop_back and while
        // emplace_back grows the vector.
        const auto [node, path] = open.back();
        open.pop_back();
        for (const NFileTreeNode* child : node->children) {
            const std::string name = path + (path.empty() ? "" : "/") + Bytes(child->name);
            ours.insert(HexBytes(name) + (child->isFile ? "|f" : "|d"));
            open.emplace_back(child, name);
        }
    }
    EXPECT_EQ(ours, PythonTreeEntries(m_src));
}

TEST_F(OddNames, CopyMoveAndDeleteKeepEveryName) {
    // Taken before anything is copied, and used again at the end, when the source folder has been
    // renamed.
    const std::set<std::string> before = PythonTreeEntries(m_src);
    NFile::CopyFolder(P(m_src), P(Tmp() + "/copy\xff"));
    EXPECT_EQ(PythonCompareTrees(m_src, Tmp() + "/copy\xff"), "same\n");
    EXPECT_EQ(PythonTreeEntries(Tmp() + "/copy\xff"), before);

    NFile::Move(P(Tmp() + "/copy\xff"), P(Tmp() + "/moved\xef\xbb\xbf"));
    EXPECT_FALSE(fs::exists(Tmp() + "/copy\xff"));
    EXPECT_EQ(PythonCompareTrees(m_src, Tmp() + "/moved\xef\xbb\xbf"), "same\n");

    // With false the top folder goes as well as its contents.
    NFile::DeleteTree(P(Tmp() + "/moved\xef\xbb\xbf"), false);
    EXPECT_FALSE(fs::exists(Tmp() + "/moved\xef\xbb\xbf"));
    EXPECT_EQ(PythonTreeEntries(m_src), before);

    // Copying all but some names, from a folder whose own name holds a "\\".
    const std::string source = Tmp() + "/back\\src";
    // From here on m_src names nothing, so the rest of the test uses source.
    fs::rename(m_src, source);
    NArray<NString> excluded;
    // Excluding "ab" must not also drop "a\xffb", which would happen if the byte that is not UTF-8
    // were lost in the comparison.
    excluded.Append("ab"_ns);
    excluded.Append(P("fold\xfe"
                      "er"));
    NFile::CopyFolderExcept(P(source), P(Tmp() + "/except"), excluded);
    std::set<std::string> expected;
    const std::string folder = HexBytes("fold\xfe"
                                        "er");
    // The plain file is matched as a whole entry, "6162|f", while the folder is matched as a
    // prefix because its contents start with the same hex digits.
    for (const std::string& entry : before)
        if (entry != HexBytes("ab") + "|f" && entry.rfind(folder, 0) != 0)
            expected.insert(entry);
    EXPECT_EQ(PythonTreeEntries(Tmp() + "/except"), expected);
}

TEST_F(OddNames, ArchiveExtractsToTheSameBytes) {
    const std::string archive = Tmp() + "/odd.tar";
    {
        NFileStream stream;
        NTarWriter::OpenForAppend(P(archive), stream);
        NTarWriter::AddFolder(P(m_src), stream, true);
        // Closed before Python and tar open the archive, so that both read the finished file.
        stream.Close();
    }
    // Python's tarfile sees the names' bytes...
    const std::string listed = RunPython(R"(
import sys, tarfile
with tarfile.open(sys.argv[1], encoding='utf-8', errors='surrogateescape') as t:
    for m in t.getmembers():
        print(m.name.encode('utf-8', 'surrogateescape')[4:].hex() + '|' + ('d' if m.isdir() else 'f'))
)",
                                         {archive});
    // The script cuts four characters, "src/", off each member's name, so "src/ab" is listed as
    // "6162|f". The surrogateescape handler carries undecodable bytes through Python's text and
    // back unchanged.
    std::set<std::string> entries = LineSet(listed);
    entries.erase("|d"); // "src" itself would be the empty name; it is no entry
    EXPECT_EQ(entries, PythonTreeEntries(m_src));
    // ... and GNU tar extracts them.
    fs::create_directory(Tmp() + "/x");
    const NProcessResult r = RunProgram("/usr/bin/tar", {"-xf", archive, "-C", Tmp() + "/x"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(PythonCompareTrees(m_src, Tmp() + "/x/src"), "same\n");
}

TEST_F(OddNames, ConfigurationFolderKeepsItsBytes) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the pointer that getenv returned. The pointer
    // itself is afterwards only tested for null, to tell an unset variable from an empty one.
    const std::string saved = old ? old : "";
    setenv("XDG_CONFIG_HOME", (Tmp() + "/cfg\xff").c_str(), 1);
    // The variable has to hold the test's value during this call, and it is put back before the
    // checks.
    const NString folder = NFile::GetFolder(1);
    if (old)
        setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Bytes(folder), Tmp() + "/cfg\xff/Norvantic");
    NFile::CreatePath(folder);
    EXPECT_TRUE(fs::is_directory(Tmp() + "/cfg\xff/Norvantic"));
    // This is the folder that would appear if the byte \xff were dropped from the name.
    EXPECT_FALSE(fs::exists(Tmp() + "/cfg"));
}

TEST(PathWithNul, IsRefusedBeforeAnythingHappens) {
    TempDir dir;
    const std::string victim = dir.path() + "/victim";
    WriteFile(victim, "keep");
    NString path = P(victim);
    // The length is passed because the text starts with a NUL. The five characters are the NUL and
    // ".txt"; counted up to the terminator, the text would be empty.
    path.AppendChars(u"\0.txt", 5);
    const std::string message =
        "The path \"" + victim + "\\0.txt\" holds a character that no file name can hold.";
    // A system call reads a path only up to the NUL, so without the check this call would delete
    // "victim" itself.
    EXPECT_NEXCEPTION(NDeleteFile(path), message, 2);
    // Even a plain question throws, because an answer would be about "victim" and not about the
    // path given.
    EXPECT_NEXCEPTION(NFile::Exists(path), message, 2);
    EXPECT_NEXCEPTION(NFile::Move(P(victim), path), message, 2);
    EXPECT_NEXCEPTION(NFile::CopyFile(P(victim), path), message, 2);
    EXPECT_NEXCEPTION(NFile::CreatePath(path), message, 2);
    EXPECT_NEXCEPTION(NFileStream(path, NFileStream::kWrite | NFileStream::kCreate), message, 2);
    EXPECT_NEXCEPTION(NFile::Execute(path, nullptr, NString(), true), message, 2);
    // The file is unchanged and still the only entry in its folder, so none of the refused calls
    // removed, wrote or created anything.
    EXPECT_EQ(ReadFile(victim), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Every spelling of the same file as the target of a move or a copy.
TEST(SameFile, MoveOrCopyOntoItselfLosesNothing) {
    NLIB_LINUX_ONLY("spells the file through POSIX links");
    TempDir dir;
    const std::string x = dir.path() + "/x";
    WriteFile(x, "precious");
    fs::create_directory(dir.path() + "/sub");
    fs::create_symlink(x, dir.path() + "/link");
    fs::create_hard_link(x, dir.path() + "/hard");
    // Comparing path texts would not be enough: "sub/../x" needs resolving, the symbolic link
    // needs following, and the hard link is a separate path to the same file.
    const std::string spellings[] = {dir.path() + "/link", dir.path() + "/sub/../x",
                                     dir.path() + "/./x", dir.path() + "/hard", x};
    for (const std::string& target : spellings) {
        // A move that cleared its target first, or a copy that emptied it on opening, would
        // destroy the only content, since the target is the source.
        NFile::Move(P(x), P(target));
        EXPECT_EQ(ReadFile(x), "precious") << target;
        NFile::CopyFile(P(x), P(target));
        NFile::CopyFolder(P(x), P(target));
        EXPECT_EQ(ReadFile(x), "precious") << target;
        // The other direction, where the source is the alias and the target the plain name.
        NFile::Move(P(target), P(x));
        EXPECT_EQ(ReadFile(x), "precious") << target;
    }
    // The moves must not have replaced the link with a file, nor renamed it over "x".
    EXPECT_TRUE(fs::is_symlink(dir.path() + "/link"));

    // A relative source and the absolute folder that holds it.
    const fs::path cwd = fs::current_path();
    // The working folder belongs to the whole process, so it is restored before the next check.
    fs::current_path(dir.path());
    NFile::MoveToFolder("x"_ns, P(dir.path()));
    NFile::MoveToFolder("x"_ns, P(dir.path() + "/sub/.."));
    fs::current_path(cwd);
    EXPECT_EQ(ReadFile(x), "precious");
    // The four are "x", "sub", "link" and "hard"; a leftover temporary file would raise the count.
    EXPECT_EQ(PythonTreeEntries(dir.path()).size(), 4u);
}

TEST(SpecialFiles, AreRefusedPromptly) {
    NLIB_LINUX_ONLY("makes FIFOs and Unix-domain sockets");
    TempDir dir;
    const std::string tree = dir.path() + "/tree";
    fs::create_directories(tree + "/sub");
    WriteFile(tree + "/a", "a");
    const std::string fifo = tree + "/sub/fifo";
    // Opening a FIFO for reading waits until a writer appears. None ever does here, so code that
    // opened it before checking its type would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(NFile::GetFileSize(P(fifo)), -1);
    const std::string refused = "\"" + fifo + "\" is a device, a FIFO or a socket and cannot be ";
    EXPECT_NEXCEPTION(NFile::CopyFile(P(fifo), P(dir.path() + "/copy")), refused + "copied.", 2);
    // The FIFO lies one folder down, and the message still names its full path and not the tree
    // that was to be copied.
    EXPECT_NEXCEPTION(NFile::CopyFolder(P(tree), P(dir.path() + "/copy")), refused + "copied.", 2);
    {
        NFileStream archive;
        NTarWriter::OpenForAppend(P(dir.path() + "/t.tar"), archive);
        EXPECT_NEXCEPTION(NTarWriter::AddFolder(P(tree), archive, false), refused + "archived.", 2);
        archive.Close();
        // The tree also holds the plain file "a", so an empty archive shows that the whole tree is
        // checked before the first byte is written.
        EXPECT_EQ(fs::file_size(dir.path() + "/t.tar"), 0u); // nothing was written
    }
    // A socket and a device are refused the same way.
    const std::string socketPath = dir.path() + "/socket";
#ifndef _WIN32
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    // bind creates the socket's file, which stays in the folder after the descriptor is closed, so
    // the calls below find it.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(s);
#endif
    EXPECT_EQ(NFile::GetFileSize(P(socketPath)), -1);
    // "/dev/zero" never reaches an end, so a copy that began reading it would not finish.
    for (const std::string& special : {socketPath, std::string("/dev/zero")})
        EXPECT_NEXCEPTION(
            NFile::CopyFile(P(special), P(dir.path() + "/copy")),
            "\"" + special + "\" is a device, a FIFO or a socket and cannot be copied.", 2);
    EXPECT_FALSE(fs::exists(dir.path() + "/copy-special"));

    // Moving renames it: it is never opened.
    NFile::Move(P(tree), P(dir.path() + "/moved"));
    EXPECT_EQ(fs::status(dir.path() + "/moved/sub/fifo").type(), fs::file_type::fifo);

    // A link to a device is refused by what it points to.
    fs::create_symlink("/dev/zero", dir.path() + "/moved/zero");
    // The size is asked of what the link points to, which makes the answer the same as for the
    // device.
    EXPECT_EQ(NFile::GetFileSize(P(dir.path() + "/moved/zero")), -1);
    // Removed so that the link to the device is the only entry left to refuse. The message names
    // the link and not "/dev/zero".
    fs::remove(dir.path() + "/moved/sub/fifo");
    EXPECT_NEXCEPTION(NFile::CopyFolder(P(dir.path() + "/moved"), P(dir.path() + "/copy2")),
                      "\"" + dir.path() +
                          "/moved/zero\" is a device, a FIFO or a socket and cannot be copied.",
                      2);
}

// The program copies a missing per-user GPU.xml from the all-users folder:
// a FIFO there is refused at once, and the per-user file stays missing.
TEST(SpecialFiles, AllUsersFifoIsNotCopiedForTheUser) {
    NLIB_LINUX_ONLY("makes a FIFO in the XDG data folders");
    TempDir dir;
    // An optional keeps an unset variable apart from one set to an empty string, so both can be
    // put back as they were.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
        const char* value = std::getenv(name);
        saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // All three variables are redirected, so the lookup stays inside the temporary folder and does
    // not touch the real user's settings.
    setenv("HOME", dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.path() + "/user").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (dir.path() + "/all").c_str(), 1);
    fs::create_directories(dir.path() + "/all/Norvantic");
    ASSERT_EQ(mkfifo((dir.path() + "/all/Norvantic/GPU.xml").c_str(), 0600), 0);
    // The refused copy does not surface as an exception: the caller still gets the per-user path,
    // although no file is there.
    const NString path = NModule::GetDataPath_File_User("GPU.xml"_ns);
    for (const auto& [name, value] : saved) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    EXPECT_EQ(Bytes(path), dir.path() + "/user/Norvantic/GPU.xml");
    EXPECT_FALSE(fs::exists(dir.path() + "/user/Norvantic/GPU.xml"));
}

// Random small trees (odd names, nested folders, links to files inside and
// outside the tree) go through CopyFolder, Move and DeleteTree, each checked
// against Python's view. Links to folders and dangling links are left out:
// a copy follows a link, and those name no file to copy.
TEST(RandomTrees, CopyMoveAndDeleteLeaveExactlyTheExpectedFiles) {
    NLIB_LINUX_ONLY("makes POSIX links and names that need not be UTF-8");
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    const std::vector<std::string> pieces = {
        "a",  "B", "\xff", "\xef\xbb\xbf", " ",        "'",   "\"",
        "\n", "-", "\\",   "\xc3\xa9",     "\xe2\x82", "x.y", "~"};
    // The standard fixes the numbers that mt19937 gives for a seed, and the code takes remainders
    // of them directly, so the seed printed with a failure is enough to repeat the same draws.
    for (unsigned seed = 1; seed <= 12; ++seed) {
        std::mt19937 random(seed);
        TempDir dir;
        const std::string src = dir.path() + "/src", outside = dir.path() + "/outside";
        fs::create_directories(outside);
        // Links pick their target from files, which starts with the three outside files and so is
        // never empty, even if the first entry drawn is a link.
        std::vector<std::string> files, folders{src};
        for (int i = 0; i < 3; ++i) {
            const std::string file = outside + "/o" + std::to_string(i);
            WriteFile(file, std::string(random() % 3000, static_cast<char>('a' + i)));
            files.push_back(file);
        }
        std::set<std::string> used;
        // Joins one to three pieces and tries again until the path is new; otherwise a later file
        // could overwrite an earlier one. No piece holds a slash or consists of a dot alone, so a
        // name always stays in its folder.
        auto fresh = [&](const std::string& folder) {
            for (;;) {
                std::string name;
                for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n)
                    name += pieces[random() % pieces.size()];
                if (used.insert(folder + "/" + name).second)
                    return folder + "/" + name;
            }
        };
        fs::create_directory(src);
        for (int i = 0, count = 4 + static_cast<int>(random() % 10); i < count; ++i) {
            // This refers into folders, and push_back below may move the elements, so it is not
            // used again after the call of fresh.
            const std::string& parent = folders[random() % folders.size()];
            const std::string path = fresh(parent);
            // Four equally likely draws: one makes a folder, one a link, and the remaining two a
            // file. Links are not added to files, so no link points to another link.
            switch (random() % 4) {
            case 0:
                fs::create_directory(path);
                folders.push_back(path);
                break;
            case 1: {
                // Links into the tree are relative, so that they still name
                // their file once the tree has moved.
                const fs::path target = files[random() % files.size()];
                // A link at "src/d/l" to "src/f" gets the text "../f". The outside folder stays
                // where it is, so links to it can be absolute.
                if (target.string().rfind(src + "/", 0) == 0)
                    fs::create_symlink(target.lexically_relative(fs::path(path).parent_path()),
                                       path);
                else
                    fs::create_symlink(target, path);
                break;
            }
            default: {
                // Up to 4999 bytes of any value, NUL included, so content handled as text would be
                // cut short or changed.
                std::string content(random() % 5000, '\0');
                for (char& c : content)
                    c = static_cast<char>(random());
                WriteFile(path, content);
                files.push_back(path);
            }
            }
        }
        const std::set<std::string> original = PythonTreeEntries(src);
        const std::set<std::string> outsideBefore = PythonTreeEntries(outside);
        // A copy holds each link as the file it names.
        std::set<std::string> copied;
        for (std::string entry : original) {
            // The last character of an entry is its kind. The loop variable is a copy, so original
            // keeps its links for the check after the move.
            if (entry.back() == 'l')
                entry.back() = 'f';
            copied.insert(entry);
        }

        // The copy's own name ends in a byte that is not UTF-8, so the target path is tested along
        // with the names inside it.
        const std::string copy = dir.path() + "/copy\xff";
        NFile::CopyFolder(P(src), P(copy));
        EXPECT_EQ(PythonTreeEntries(copy), copied) << seed;
        EXPECT_EQ(PythonCompareTrees(src, copy), "same\n") << seed;

        // Moving carries files and links as they are.
        NFile::Move(P(copy), P(dir.path() + "/moved/copy"));
        // "moved" did not exist before these two moves, so Move also has to create the missing
        // parent of its target.
        NFile::Move(P(src), P(dir.path() + "/moved/src"));
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_FALSE(fs::exists(src));
        EXPECT_EQ(PythonTreeEntries(dir.path() + "/moved/copy"), copied) << seed;
        EXPECT_EQ(PythonTreeEntries(dir.path() + "/moved/src"), original) << seed;
        // The moved links must still lead to their files: the moved source is compared with the
        // copy, which holds the contents as plain files.
        EXPECT_EQ(PythonCompareTrees(dir.path() + "/moved/copy", dir.path() + "/moved/src"),
                  "same\n")
            << seed;

        // Deleting removes the links, never what they name.
        NFile::DeleteTree(P(dir.path() + "/moved"), true);
        // With true the top folder itself stays, emptied.
        EXPECT_TRUE(fs::is_empty(dir.path() + "/moved")) << seed;
        // A deletion that followed links would have removed files here, so the outside folder is
        // compared with its state before the copy.
        EXPECT_EQ(PythonTreeEntries(outside), outsideBefore) << seed;
    }
}

} // namespace
