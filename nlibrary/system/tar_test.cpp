/*
 * Archives small folder trees in a temporary directory and has GNU tar, GNU gzip and Python read
 * the results back, so the writer is judged by independent readers and not by its own idea of the
 * format. Trees go through Archive, which opens, fills and closes an archive, while the tests for
 * refusals, changing files and header bytes call NTarWriter directly. The fixture builds one fixed
 * tree, and the exact file sizes expected later are counted in 512-byte blocks from it, so a file
 * added to the tree changes those numbers. Tests that need Python skip themselves, or just their
 * Python part, when it is absent.
 */
#include "nlibrary/system/tar.h"

#include "nlibrary/core/datetime.h"
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/memorystream.h"
#include "test_support.h"
#include "tree_reference.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Replaces a file that exists and needs its parent folder to be there already. Binary mode keeps
// the bytes as given on systems that translate line ends. Failures are not reported here.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A file that cannot be opened reads as an empty string, with no error of its own.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bytes of every value, so that a shifted or truncated copy shows.
std::string Pattern(size_t size, int seed) {
    // The factor 7 is odd, so a byte value returns only after 256 steps. With seed 3 the bytes run
    // 3, 10, 17 and so on, and different seeds give files that can be told apart.
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return s;
}

// A second call with the same archive path continues the archive, because OpenForAppend creates
// the file only when nothing exists there. The caller owns the stream, so it is closed here,
// before a test measures or reads the file.
void Archive(const std::string& folder, const std::string& archive, bool includeName) {
    NFileStream stream;
    NTarWriter::OpenForAppend(U(archive.c_str()), stream);
    NTarWriter::AddFolder(U(folder.c_str()), stream, includeName);
    stream.Close();
}

// Python's tarfile checks every header's checksum; one line per entry.
std::vector<std::string> ListWithPython(const std::string& archive) {
    // The path is pasted into the Python source between single quotes, so it must not contain a
    // quote or a backslash.
    return RunPythonLines("import tarfile\n"
                          "with tarfile.open('" +
                          archive +
                          "', format=tarfile.GNU_FORMAT) as t:\n"
                          "    for m in t.getmembers():\n"
                          "        print(m.name, m.type.decode(), m.size, oct(m.mode), m.uid, "
                          "m.gid, m.mtime)\n");
}

// A tree of a folder Tools with an empty file, a one-byte file, a file of
// several blocks, an empty folder and a non-ASCII name.
class TarTree : public ::testing::Test {
protected:
    void SetUp() override {
        m_tools = m_dir.path() + "/src/Tools";
        fs::create_directories(m_tools + "/sub/empty");
        WriteBytes(m_tools + "/a.txt", "");
        WriteBytes(m_tools + "/b.bin", "x");
        // 1500 bytes take three blocks and need 36 zero bytes of padding (3 * 512 = 1536).
        WriteBytes(m_tools + "/sub/c.dat", Pattern(1500, 3));
        // Exactly one block, the case in which no padding may follow the data: an extra zero block
        // here would be taken for the end of the archive.
        WriteBytes(m_tools + "/sub/\xc3\xa9t\xc3\xa9.txt", Pattern(512, 9));
        // Beside src and not below it, so the archive is no part of the tree that is being
        // archived.
        m_archive = m_dir.path() + "/out.tar";
    }

    TempDir m_dir;
    std::string m_tools;
    std::string m_archive;
};

TEST_F(TarTree, GnuTarExtractsTheSameTree) {
    NLIB_LINUX_ONLY("compares with GNU tar");
    Archive(m_tools, m_archive, true);
    const std::string target = m_dir.path() + "/x";
    // tar changes into the target folder and does not create it.
    fs::create_directory(target);
    NProcessResult r = RunProgram("/usr/bin/tar", {"-xf", m_archive, "-C", target});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* file : {"a.txt", "b.bin", "sub/c.dat", "sub/\xc3\xa9t\xc3\xa9.txt"})
        EXPECT_EQ(ReadBytes(target + "/Tools/" + file), ReadBytes(m_tools + "/" + file)) << file;
    EXPECT_TRUE(fs::is_directory(target + "/Tools/sub/empty"));
    // Tools itself is no entry: 6 headers, 0 + 1 + 3 + 1 data blocks, 2 end blocks.
    EXPECT_EQ(fs::file_size(m_archive), (6 + 5 + 2) * 512u);
}

TEST_F(TarTree, HeadersCarryTheFixedFields) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    // Headers carry the time at which they are built, not the files' own times, so the two clock
    // readings around the call bracket each entry's mtime. Both are whole seconds, hence the
    // comparisons that allow equality.
    const uint64_t before = NDateTime::UtcNow().SecondsSinceYear(1970);
    Archive(m_tools, m_archive, true);
    const uint64_t after = NDateTime::UtcNow().SecondsSinceYear(1970);
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    std::vector<std::string> lines = ListWithPython(m_archive);
    ASSERT_EQ(lines.size(), 6u);
    std::vector<std::string> rest;
    for (const std::string& line : lines) {
        // "name type size mode uid gid mtime"; the time is checked apart.
        const size_t cut = line.rfind(' ');
        const uint64_t mtime = std::stoull(line.substr(cut + 1));
        EXPECT_GE(mtime, before);
        EXPECT_LE(mtime, after);
        rest.push_back(line.substr(0, cut));
    }
    // Each folder comes before its contents; the mode is 0100774 everywhere.
    auto at = [&](const std::string& entry) {
        // Finds the position of an entry whose whole line matches, so a lookup checks type, size,
        // mode and owner as well as the name. ADD_FAILURE is used because gtest's ASSERT macros
        // cannot leave a function that returns a value. The -1 for a missing entry could satisfy a
        // "less than" check, but the failure is recorded by then.
        for (size_t i = 0; i < rest.size(); ++i)
            if (rest[i] == entry)
                return static_cast<int>(i);
        ADD_FAILURE() << "missing " << entry;
        return -1;
    };
    at("Tools/a.txt 0 0 0o100774 0 0");
    at("Tools/b.bin 0 1 0o100774 0 0");
    EXPECT_LT(at("Tools/sub 5 0 0o100774 0 0"), at("Tools/sub/c.dat 0 1500 0o100774 0 0"));
    EXPECT_LT(at("Tools/sub 5 0 0o100774 0 0"), at("Tools/sub/empty 5 0 0o100774 0 0"));
    at("Tools/sub/\xc3\xa9t\xc3\xa9.txt 0 512 0o100774 0 0");
}

TEST_F(TarTree, WithoutTheFolderNameEntriesStartBelowIt) {
    NLIB_LINUX_ONLY("compares with GNU tar");
    Archive(m_tools, m_archive, false);
    NProcessResult r = RunProgram("/usr/bin/tar", {"-tf", m_archive});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("a.txt\n"), std::string::npos);
    EXPECT_NE(r.out.find("sub/c.dat\n"), std::string::npos);
    // The listing holds entry names alone, so the folder's name must not turn up anywhere in it.
    EXPECT_EQ(r.out.find("Tools"), std::string::npos);
}

TEST_F(TarTree, AppendingContinuesOverTheEndBlocks) {
    NLIB_LINUX_ONLY("compares with GNU tar");
    Archive(m_tools + "/sub", m_archive, true);
    // Three headers and four data blocks plus the two end blocks make 9 blocks, 4608 bytes. The
    // second call must bring that to 11 blocks, 5632 bytes.
    const uintmax_t first = fs::file_size(m_archive);
    const std::string other = m_dir.path() + "/src/Other";
    fs::create_directory(other);
    WriteBytes(other + "/d.txt", "ddd");
    Archive(other, m_archive, true);

    // The first end blocks were overwritten: 2 blocks more (header and data).
    EXPECT_EQ(fs::file_size(m_archive), first + 2 * 512);
    const std::string bytes = ReadBytes(m_archive);
    EXPECT_EQ(bytes.substr(bytes.size() - 1024), std::string(1024, '\0'));
    // The block just before the end blocks must be the data of d.txt, "ddd" and its padding. A
    // zero block here would mean that old end blocks were left in the archive.
    EXPECT_NE(bytes.substr(bytes.size() - 1536, 512), std::string(512, '\0'));
    NProcessResult r = RunProgram("/usr/bin/tar", {"-tf", m_archive});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("sub/c.dat\n"), std::string::npos);
    EXPECT_NE(r.out.find("Other/d.txt\n"), std::string::npos);
}

TEST_F(TarTree, AppendingToAGnuTarArchiveFollowsItsLastEntry) {
    NLIB_LINUX_ONLY("compares with GNU tar");
    // GNU tar pads its archives with zero blocks to 10240 bytes.
    const NProcessResult made =
        RunProgram("/usr/bin/tar", {"-cf", m_archive, "-C", m_tools, "b.bin", "sub"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_EQ(fs::file_size(m_archive), 10240u);
    const std::string other = m_dir.path() + "/src/Other";
    fs::create_directory(other);
    WriteBytes(other + "/d.txt", Pattern(700, 4));
    // The entries of the GNU archive fill 10 blocks, so its end lies at 5120 and 10 zero blocks
    // follow. The new entry has to start there: placed 1024 bytes before the end of the file, at
    // 9216, it would sit behind zero blocks, where tar stops reading. Its header, two data blocks
    // and end blocks reach 7680, still within the old padding.
    Archive(other, m_archive, true);

    const NProcessResult listed = RunProgram("/usr/bin/tar", {"-tf", m_archive});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("b.bin\n"), std::string::npos);
    EXPECT_NE(listed.out.find("sub/c.dat\n"), std::string::npos);
    EXPECT_NE(listed.out.find("Other/d.txt\n"), std::string::npos);
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    // The contents are compared as hex because the pattern's bytes are not valid text and could
    // not pass through Python's text output.
    EXPECT_EQ(RunPython("import sys, tarfile\n"
                        "t = tarfile.open(sys.argv[1])\n"
                        "print(sorted(t.getnames()))\n"
                        "sys.stdout.write(t.extractfile('Other/d.txt').read().hex())\n",
                        {m_archive}),
              "['Other/d.txt', 'b.bin', 'sub', 'sub/c.dat', 'sub/empty', "
              "'sub/\xc3\xa9t\xc3\xa9.txt']\n" +
                  RunPython("import sys; sys.stdout.write(open(sys.argv[1], 'rb').read().hex())",
                            {other + "/d.txt"}));

    // Something other than zeros after the end (a second archive, say) is
    // not overwritten.
    std::string bytes = ReadBytes(m_archive);
    // The added 1536 bytes keep the size a multiple of 512, so the refusal must come from the
    // nonzero bytes after the end and not from the size check.
    bytes += std::string(512, 'x') + std::string(1024, '\0');
    WriteBytes(m_archive, bytes);
    NFileStream stream;
    EXPECT_NEXCEPTION(NTarWriter::OpenForAppend(U(m_archive.c_str()), stream),
                      "Invalid TAR archive to append.", 0);
    stream.Close();
    EXPECT_EQ(ReadBytes(m_archive), bytes);
}

TEST_F(TarTree, ArchiveInsideTheTreeLeavesItselfOut) {
    NLIB_LINUX_ONLY("compares with GNU tar");
    const std::string inside = m_tools + "/sub/self.tar";
    // OpenForAppend creates self.tar before the tree is listed, so the walk does meet it. The size
    // expected below is that of the same tree without it.
    Archive(m_tools, inside, true);
    const NProcessResult r = RunProgram("/usr/bin/tar", {"-tf", inside});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("self.tar"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Tools/sub/c.dat\n"), std::string::npos);
    EXPECT_EQ(fs::file_size(inside), (6 + 5 + 2) * 512u);
}

// An archive in memory that changes a file on disk the moment its header has
// been written, before its data is read.
class ChangingFilesStream : public NMemoryStream {
public:
    explicit ChangingFilesStream(std::string folder) : m_folder(std::move(folder)) {}
    // Recognises a header by its length alone, so this relies on the writer passing the 257 header
    // bytes in a single call. The base class stores the bytes first, which leaves the archive
    // itself unaffected by the change on disk.
    void Write(const void* data, int32_t count) override {
        NMemoryStream::Write(data, count);
        if (count != NTarWriter::kHeaderBytes)
            return;
        // The name field starts at byte 0 and ends with a zero byte for names under 100 bytes, so
        // the header can be read as a C string.
        const std::string name(static_cast<const char*>(data));
        if (name == "grow.bin")
            std::ofstream(m_folder + "/grow.bin", std::ios::app) << std::string(3000, 'G');
        else if (name == "shrink.bin")
            fs::resize_file(m_folder + "/shrink.bin", 10);
    }

private:
    std::string m_folder;
};

TEST(TarWriter, FileThatChangesWhileArchivedKeepsItsHeaderSize) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    TempDir dir;
    const std::string folder = dir.path() + "/f";
    fs::create_directory(folder);
    // The last three bytes of this pattern are f0 f7 fe. Had any of the appended G bytes been
    // taken into the entry's end, the hex would show 47 instead.
    WriteBytes(folder + "/grow.bin", Pattern(1500, 1));
    // Unchanged, this file would end in cd d4 db, so the three zeros expected below can only be
    // padding.
    WriteBytes(folder + "/shrink.bin", Pattern(20000, 2));
    WriteBytes(folder + "/z.txt", "last");
    ChangingFilesStream archive(folder);
    // Without the folder name the headers hold plain "grow.bin" and "shrink.bin", the names the
    // stream compares with. With it they would begin with "f/" and no file would change.
    NTarWriter::AddFolder(U(folder.c_str()), archive, false);
    const std::string path = dir.path() + "/a.tar";
    WriteBytes(path, std::string(reinterpret_cast<const char*>(archive.GetBuffer().GetData()),
                                 static_cast<size_t>(archive.GetSize())));
    // Each entry holds as many bytes as its header says: the grown file is
    // cut, the shrunk one (of which a first buffer was read before it shrank)
    // padded with zeros, and the entries after them stand.
    EXPECT_EQ(RunPython("import sys, tarfile\n"
                        "t = tarfile.open(sys.argv[1])\n"
                        "for m in sorted(t.getmembers(), key=lambda m: m.name):\n"
                        "    d = t.extractfile(m).read()\n"
                        "    print(m.name, m.size, d[-3:].hex())\n",
                        {path}),
              "grow.bin 1500 " + HexBytes(Pattern(1500, 1).substr(1497)) +
                  "\nshrink.bin 20000 000000\nz.txt 4 617374\n");
}

TEST(TarWriter, AppendRefusesFilesThatAreNoArchive) {
    TempDir dir;
    // 1000 bytes are no multiple of 512; 1024 bytes are, but the pattern is no valid header; 1537
    // bytes start like an empty archive but have one byte too many.
    struct Case {
        std::string bytes;
    } cases[] = {{Pattern(1000, 1)}, {Pattern(1024, 1)}, {std::string(1536, '\0') + "x"}};
    for (const Case& c : cases) {
        const std::string path = dir.path() + "/not.tar";
        WriteBytes(path, c.bytes);
        NFileStream stream;
        EXPECT_NEXCEPTION(NTarWriter::OpenForAppend(U(path.c_str()), stream),
                          "Invalid TAR archive to append.", 0);
        stream.Close();
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
    // Shorter than its end blocks: the seek before them fails.
    const std::string shortPath = dir.path() + "/short.tar";
    // 512 is a multiple of 512 and so passes the size check, unlike the 1000 bytes above, which
    // are also under 1024 but get the other message. A position 1024 bytes before the end would
    // then be -512.
    WriteBytes(shortPath, std::string(512, '\0'));
    NFileStream stream;
    EXPECT_NEXCEPTION(NTarWriter::OpenForAppend(U(shortPath.c_str()), stream),
                      "Could not perform file seek.", 256);
}

TEST(TarWriter, HeaderLayoutAndChecksum) {
    uint8_t header[NTarWriter::kHeaderBytes];
    NTarWriter::MakeHeader(header, "dir/file"_ns, 0, false, "0100774");
    NTarWriter::SetChecksum(header);
    const std::string h(reinterpret_cast<const char*>(header), sizeof header);
    // The explicit length makes the terminating zero part of the comparison; a plain literal would
    // stop before it. The same holds for the fields below.
    EXPECT_EQ(h.substr(0, 9), std::string("dir/file\0", 9));
    EXPECT_EQ(h.substr(100, 8), std::string("0100774\0", 8));
    EXPECT_EQ(h.substr(108, 16), std::string("0000000\0"
                                             "0000000\0",
                                             16));
    // The next field, bytes 136 to 147, holds the current time and is not compared, since it
    // differs from run to run.
    EXPECT_EQ(h.substr(124, 12), std::string("00000000000\0", 12));
    // The type at 156 and the byte after it both hold the character 0; the remaining 99 bytes, 158
    // to 256, are zero.
    EXPECT_EQ(h.substr(156, 2), "00");
    EXPECT_EQ(h.substr(158), std::string(99, '\0'));
    unsigned sum = 0;
    for (int i = 0; i < NTarWriter::kHeaderBytes; ++i)
        sum += (i >= 148 && i < 156) ? ' ' : header[i];
    char expected[8];
    // Six octal digits are enough: 257 bytes of 255 add up to 65535, which is 177777 in octal. A
    // zero byte and a blank complete the eight bytes of the field.
    std::snprintf(expected, sizeof expected, "%06o", sum);
    EXPECT_EQ(h.substr(148, 8), std::string(expected) + std::string("\0 ", 2));

    // A folder has no data, so the size of 77 passed here must be ignored and the field must read
    // zero. The header still holds the previous entry, which also shows that its type is replaced.
    NTarWriter::MakeHeader(header, "d"_ns, 77, true, "0100774");
    EXPECT_EQ(header[156], '5');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header) + 124, 11), "00000000000");
}

TEST(TarWriter, RefusesNamesAndSizesThatDoNotFit) {
    // 51 two-byte characters: 102 bytes in the header.
    std::string wide;
    for (int i = 0; i < 51; ++i)
        wide += "\xc3\xa9";
    // A ".." component is refused wherever it stands, even in "a/..", which would not leave the
    // base. The length limit counts bytes and not characters: 51 characters are refused because
    // they take 102 bytes.
    struct Case {
        std::string name;
        std::string message;
    } cases[] = {
        {"", "The name \"\" cannot be stored in a TAR archive."},
        {"/etc/passwd", "The name \"/etc/passwd\" cannot be stored in a TAR archive."},
        {"..", "The name \"..\" cannot be stored in a TAR archive."},
        {"a/../../b", "The name \"a/../../b\" cannot be stored in a TAR archive."},
        {"a/..", "The name \"a/..\" cannot be stored in a TAR archive."},
        {std::string(101, 'n'),
         "The name \"" + std::string(101, 'n') + "\" is too long for a TAR archive."},
        {wide, "The name \"" + wide + "\" is too long for a TAR archive."},
    };
    uint8_t header[NTarWriter::kHeaderBytes] = {};
    for (const Case& c : cases)
        EXPECT_NEXCEPTION(NTarWriter::MakeHeader(header, U(c.name.c_str()), 1, false, "0100774"),
                          c.message, 2);
    // The limit is 2^33, which equals 8^11 and so is the first size that needs a twelfth octal
    // digit. One byte less is eleven sevens, as checked below.
    EXPECT_NEXCEPTION(
        NTarWriter::MakeHeader(header, "big"_ns, NTarWriter::kSizeLimit, false, "0100774"),
        "The entry \"big\" is too large for a TAR archive.", 2);
    // Names that only look alike are fine, and 100 bytes fill the field.
    NTarWriter::MakeHeader(header, "a..b/..c/d.."_ns, NTarWriter::kSizeLimit - 1, false, "0100774");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header) + 124, 11), "77777777777");
    const std::string longest(100, 'n');
    NTarWriter::MakeHeader(header, U(longest.c_str()), 0, false, "0100774");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header), 100), longest);
    // A name of 100 bytes leaves no room for a terminating zero, so the first digit of the mode
    // follows it directly.
    EXPECT_EQ(header[100], '0');
}

TEST(TarWriter, NameOfOneHundredBytesReadsBack) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    TempDir dir;
    const std::string name(100, 'q');
    const std::string folder = dir.path() + "/f";
    fs::create_directory(folder);
    WriteBytes(folder + "/" + name, "data");
    // With the folder's name in front, the entry name would be 102 bytes long and be refused.
    Archive(folder, dir.path() + "/a.tar", false);
    // 104 characters are the name's 100 plus " 0 4", the type and the size.
    EXPECT_EQ(ListWithPython(dir.path() + "/a.tar")[0].substr(0, 104), name + " 0 4");
}

TEST(TarWriter, LongNameInTheTreeWritesNothing) {
    TempDir dir;
    const std::string folder = dir.path() + "/f";
    // Each part is 60 bytes and fits alone, but the joined name has 121. The outer folder's own
    // entry is valid and would come first, so an archive that stays empty shows that all names are
    // checked before anything is written.
    fs::create_directories(folder + "/" + std::string(60, 'a'));
    WriteBytes(folder + "/" + std::string(60, 'a') + "/" + std::string(60, 'b'), "x");
    const std::string archive = dir.path() + "/a.tar";
    NFileStream stream;
    NTarWriter::OpenForAppend(U(archive.c_str()), stream);
    const std::string tooLong = std::string(60, 'a') + "/" + std::string(60, 'b');
    EXPECT_NEXCEPTION(NTarWriter::AddFolder(U(folder.c_str()), stream, false),
                      "The name \"" + tooLong + "\" is too long for a TAR archive.", 2);
    stream.Close();
    // The file itself exists, because OpenForAppend has already created it; it just has no bytes.
    EXPECT_EQ(fs::file_size(archive), 0u);
}

TEST(GzipFile, GzipReadsBackTheBytes) {
    NLIB_LINUX_ONLY("compares with GNU gzip");
    TempDir dir;
    for (size_t size : {size_t(0), size_t(1), size_t(100000)}) {
        NMemoryStream memory;
        const std::string data = Pattern(size, 5);
        memory.Write(data.data(), static_cast<int32_t>(data.size()));
        // The same path serves all three sizes, so later rounds also check that an existing file
        // is replaced and not continued. Its name is not ASCII, which tests how the path is passed
        // on.
        const std::string path = dir.path() + "/d\xc3\xa9.gz";
        EXPECT_EQ(WriteGzipFile(memory, U(path.c_str())), 0);
        NProcessResult r = RunProgram("/usr/bin/gzip", {"-dc", path});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, data) << size;
    }
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    NMemoryStream memory;
    memory.Write("hello gzip", 10);
    memory.Seek(0, 2); // the position does not matter: writing starts at the first byte
    const std::string path = dir.path() + "/p.gz";
    ASSERT_EQ(WriteGzipFile(memory, U(path.c_str())), 0);
    EXPECT_EQ(RunPython("import gzip,sys\nsys.stdout.write(gzip.open(sys.argv[1]).read().decode())",
                        {path}),
              "hello gzip");
}

TEST(GzipFile, UncreatableFileGivesZlibError) {
    TempDir dir;
    NMemoryStream memory;
    memory.Write("abc", 3);
    // The parent folder does not exist. The call must report this through its result, and the
    // check below makes sure that it did not create the folder instead.
    EXPECT_NE(WriteGzipFile(memory, U((dir.path() + "/missing/x.gz").c_str())), 0);
    EXPECT_FALSE(fs::exists(dir.path() + "/missing"));
}

} // namespace
