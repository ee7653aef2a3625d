/*
 * Pins down the path functions with tables of inputs and exact results, then tries the deletion on
 * real files in a temporary folder. The tables go through plain UTF-8 literals, turned into
 * NString by U and back by Str, so a failed check prints readable text. Each table mixes ordinary
 * paths with the edges where the separator rules or the ".." handling change the result. The two
 * deletion tests run on Linux only, because they rely on its open modes and error texts.
 */
#include "nlibrary/core/path.h"

#include "test_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

// The fields a and b are the two arguments in call order, so for GetRelativePath a is the path and
// b the base folder.
struct PairCase {
    const char* a;
    const char* b;
    const char* expected;
};

std::string Str(const NString& s) {
    return s.ToUtf8();
}

// Climbing past the top differs by folder: "C:/a" is used up entirely and "../../x" leaves "x",
// while "/usr/lib" stops at "/" and the third "../" of its path stays in the result.
TEST(Path, CombinePath) {
    const PairCase cases[] = {
        {"C:/a/b", "../c", "C:/a/c"},
        {"C:/a/b", "../../c", "C:/c"},
        {"C:/a", "../../x", "x"},
        {"", "x/y", "x/y"},
        {"a/b", "", "a/b"},
        {"a", "/b", "a/b"},
        {"a/", "b", "a/b"},
        {"a", "..", ""},
        {"..", "..", "../.."},
        {"../..", "x", "../../x"},
        {"../..", "../x", "../../../x"},
        {"/", "../x", "/../x"},
        {"C:\\dir", "x", "C:\\dir/x"},
        {"C:\\dir\\", "x", "C:\\dir\\/x"},
        {"a/b", "./c/../d", "a/b/./c/../d"},
        {"a/b", "..x", "a/b/..x"},
        {"/usr/lib", "../../../x", "/../x"},
    };
    for (const PairCase& c : cases)
        EXPECT_EQ(Str(CombinePath(U(c.a), U(c.b))), c.expected) << c.a << " + " << c.b;
}

// Only a ":" in second place makes a path stand alone; a leading "/" is still joined to the base,
// and a leading "\" is kept as part of the name.
TEST(Path, ResolvePath) {
    const PairCase cases[] = {
        {"C:/base", "D:/x", "D:/x"},
        {"C:/base", "x/y", "C:/base/x/y"},
        {"C:/base", "", ""},
        {"C:/base", "/x", "C:/base/x"},
        {"C:/base", "\\x", "C:/base/\\x"},
        {"/base", "x", "/base/x"},
    };
    for (const PairCase& c : cases)
        EXPECT_EQ(Str(ResolvePath(U(c.a), U(c.b))), c.expected) << c.a << " + " << c.b;
}

// In the first row the single "\" outranks both later slashes, so the file name is
// "dir/sub/file.txt" and the folder "C:". In "/.profile" the only dot comes first, which makes the
// whole rest the extension and leaves an empty name.
TEST(Path, PiecesOfAPath) {
    struct Case {
        const char* path;
        const char* fileName;
        const char* folder;
        const char* extension;
        const char* withoutExtension;
    };
    const Case cases[] = {
        {"C:\\dir/sub/file.txt", "dir/sub/file.txt", "C:", "txt", "dir/sub/file"},
        {"dir/file.txt", "file.txt", "dir", "txt", "file"},
        {"file.txt", "file.txt", "", "txt", "file"},
        {"C:/a/b.txt", "b.txt", "C:/a", "txt", "b"},
        {"C:\\a\\", "", "C:\\a", "", ""},
        {"dir.d/file", "file", "dir.d", "", "file"},
        {"a/b.tar.gz", "b.tar.gz", "a", "gz", "b.tar"},
        {"/.profile", ".profile", "", "profile", ""},
        {"/", "", "", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const NString path = U(c.path);
        EXPECT_EQ(Str(GetFileName(path)), c.fileName) << c.path;
        EXPECT_EQ(Str(GetFolderPath(path)), c.folder) << c.path;
        EXPECT_EQ(Str(GetExtension(path)), c.extension) << c.path;
        EXPECT_EQ(Str(GetFileNameWithoutExtension(path)), c.withoutExtension) << c.path;
    }
}

// The row "C:\x.y/file" follows from the same "\" rule: the dot lies after the last "\", so
// everything behind it, "/file" included, is replaced.
TEST(Path, ChangeExtension) {
    const PairCase cases[] = {
        {"a/b.txt", "xml", "a/b.xml"},    {"dir.d/file", "xml", "dir.d/file.xml"},
        {"C:\\x.y/file", "z", "C:\\x.z"}, {"file", "", "file."},
        {"file.txt", "", "file."},        {".bashrc", "bak", ".bak"},
        {"a/.bashrc", "bak", "a/.bak"},   {"", "x", ".x"},
        {"a.b.c", "d", "a.b.d"},
    };
    for (const PairCase& c : cases)
        EXPECT_EQ(Str(ChangeExtension(U(c.a), U(c.b))), c.expected) << c.a << " -> " << c.b;
}

TEST(Path, ReplaceFileName) {
    const PairCase cases[] = {
        {"C:/a/b.txt", "c.txt", "C:/a/c.txt"},
        {"C:/a/b.txt", "../c.txt", "C:/c.txt"},
        {"b.txt", "c.txt", "c.txt"},
        {"/x/y.xml", "inc/z.xml", "/x/inc/z.xml"},
    };
    for (const PairCase& c : cases)
        EXPECT_EQ(Str(ReplaceFileName(U(c.a), U(c.b))), c.expected) << c.a << " / " << c.b;
}

// The row with \xC3\xA9, the UTF-8 bytes of an accented e, checks that components match with
// accents as well as case ignored.
TEST(Path, GetRelativePath) {
    const PairCase cases[] = {
        {"C:/a/b/c.txt", "C:/a", "b/c.txt"},
        {"C:/a", "C:/a/b/c", "../.."},
        {"D:/x", "C:/a", "D:/x"},
        {"C:/A/b", "c:/a", "b"},
        {"C:/a", "c:/A", ""},
        {"C:/a/x/y", "C:/a/b/c", "../../x/y"},
        {"/home/u//docs/", "/home/u", "docs"},
        {"/h/\xC3\xA9t\xC3\xA9/f", "/h/ETE", "f"},
        {"rel/x", "other", "rel/x"},
    };
    for (const PairCase& c : cases)
        EXPECT_EQ(Str(GetRelativePath(U(c.a), U(c.b))), c.expected) << c.a << " from " << c.b;
}

TEST(Path, DeleteFileRemovesReadOnlyFile) {
    NLIB_LINUX_ONLY("makes the file read-only through open's mode");
    TempDir dir;
    const std::string file = dir.path() + "/read only \xC3\xA9.txt";
    // The mode 0444 applies to the file being created, not to this descriptor, so O_WRONLY still
    // succeeds and a read-only file is left behind.
    const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY, 0444);
    ASSERT_GE(fd, 0);
    ::close(fd);
    NDeleteFile(U(file.c_str()));
    struct stat st;
    // A stat that fails shows that the file is gone.
    EXPECT_NE(::stat(file.c_str(), &st), 0);
}

// Compares the complete message, so the quoted path, the order of the two sentences and the code 0
// are all fixed by it.
TEST(Path, DeleteFileFailures) {
    NLIB_LINUX_ONLY("states the C library's error texts");
    TempDir dir;
    const std::string missing = dir.path() + "/missing.txt";
    EXPECT_NEXCEPTION(NDeleteFile(U(missing.c_str())),
                      "Could not delete file \"" + missing + "\". No such file or directory", 0);
    // A folder is not a file: it stays.
    EXPECT_NEXCEPTION(NDeleteFile(U(dir.path().c_str())),
                      "Could not delete file \"" + dir.path() + "\". Is a directory", 0);
    struct stat st;
    EXPECT_EQ(::stat(dir.path().c_str(), &st), 0);
}

} // namespace
