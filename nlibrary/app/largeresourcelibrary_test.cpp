/*
 * Builds resource libraries from small source folders, then reads, rewrites, damages and extracts
 * them, checking bytes and exact error messages. In the layout used here the resource data comes
 * first, then an XML index, then a 28-byte trailer with the MD5 of the uncompressed index, the
 * stored index length and the flags. Sources::Build turns a definition into such bytes, MemoryOf
 * or WriteFile makes them readable, and a resource index or OpenResourceStream leads from an
 * element to its data. Python scripts write and decode the same layout independently, so that an
 * error shared by the library's writer and reader still shows.
 */
#include "nlibrary/app/largeresourcelibrary.h"

#include "nlibrary/core/path.h"
#include "nlibrary/streams/memorystream.h"
#include "python_reference.h"
#include "test_support.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/stat.h>

namespace {

// The stream is a temporary that closes at the end of the statement, so the bytes are flushed
// before a later call opens the same path.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads on from the stream's current position, which lets a test consume a few bytes first and
// collect the rest here. The piece is smaller than the larger resource, so 9000 bytes need several
// reads and a resource must survive being read in parts.
std::string ReadStream(NStream& stream) {
    std::string bytes;
    char piece[1000];
    int32_t n;
    while ((n = stream.Read(piece, sizeof piece)) > 0)
        bytes.append(piece, static_cast<size_t>(n));
    return bytes;
}

// Gives text that depends on both position and seed, so swapped, shifted or truncated resources
// compare unequal. With size 10 and seed 0 the steps of 7 modulo 26 give "ahovcjqxel"; seed 3
// starts with "dkr".
std::string Pattern(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
    return s;
}

// Opens the "path" of any element but a "dir", so that resource elements can
// carry their own source.
class PathOpener : public NResourceSourceOpener {
public:
    NStream* OpenSource(const NString& base, NXmlItem& element) override {
        if (element.GetName() == U("dir") || !element.HasAttribute(U("path")))
            return nullptr;
        // GetCachedAttribute takes no name: it relies on the HasAttribute call for "path" just
        // above, so no other attribute look-up may come between the two.
        return new NFileStream(CombinePath(base, element.GetCachedAttribute()), NFileStream::kRead);
    }
};

// A folder with two source files and a definition naming them.
struct Sources {
    // The folder is declared first, so it exists before the constructor body writes into it and
    // goes only after the strings.
    TempDir dir;
    std::string a = Pattern(10, 0);
    std::string b = Pattern(9000, 3);
    Sources() {
        WriteFile(dir.path() + "/a.bin", a);
        std::filesystem::create_directory(dir.path() + "/sub");
        WriteFile(dir.path() + "/sub/b.bin", b);
    }
    NString Base() const { return NString::FromUtf8(dir.path()); }
    // Runs a definition through the library writer and returns the finished file as a string. The
    // bits of flags are 1 for compressed resources, 2 for a compressed index and 4 for bz2 in
    // place of zlib; bit 4 alone compresses nothing.
    std::string Build(const char* definition, uint32_t flags) {
        NXmlItem root;
        NMemoryStream text;
        text.Write(definition, static_cast<int32_t>(strlen(definition)));
        // Writing leaves the position at the end, so the text has to be rewound before it is
        // parsed, and the output likewise before it is read back.
        text.Seek(0, 0);
        root.LoadFromStream(text);
        NMemoryStream out;
        PathOpener opener;
        NLargeResourceLibrary::Build(Base(), root, out, opener, flags);
        out.Seek(0, 0);
        return ReadStream(out);
    }
};

// Uncompressed, this gives 9010 bytes of data: A takes 0 to 9 and B takes 10 to 9009. The two
// element names differ on purpose, since an index made by Build takes "resourceFile" and passes
// over "file", while the "dir" element has no data at all.
const char* kDefinition = "<library><resources>"
                          "<resourceFile id=\"A\" path=\"a.bin\"/>"
                          "<file id=\"B\" path=\"sub/b.bin\"/>"
                          "</resources><dir path=\"sub\"/></library>";

// The caller owns the returned stream. The tests declare it before the library that reads from it,
// so that it is destroyed after that library.
NMemoryStream* MemoryOf(const std::string& bytes) {
    NMemoryStream* stream = new NMemoryStream;
    stream->Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream->Seek(0, 0);
    return stream;
}

TEST(LargeResourceLibrary, PlainLayoutMatchesPython) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    Sources s;
    std::string built = s.Build("<library><file path=\"a.bin\"/></library>", 0);
    std::string path = s.dir.path() + "/lib.bin";
    WriteFile(path, built);
    if (!HavePython())
        GTEST_SKIP();
    // The trailer is read from the end of the file: '<16sQI' is 16 + 8 + 4 = 28 bytes,
    // little-endian and without padding. The length check allows no gap between the 10 data bytes,
    // the index and the trailer.
    std::string report = RunPython(R"(
import hashlib, struct, sys, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
digest, size, flags = struct.unpack('<16sQI', data[-28:])
index = data[-28 - size:-28]
assert flags == 0 and len(data) == 10 + size + 28
assert hashlib.md5(index).digest() == digest
assert index.startswith(b'<?xml version="1.0" encoding="utf-8"?>')
f = ET.fromstring(index).find('file')
assert f.get('filestart') == '0' and f.get('filesize') == '10'
print(data[:10].decode())
)",
                                   {path});
    EXPECT_EQ(report, s.a + "\n");
}

// A library written by Python from the layout alone opens and reads, for
// each combination of compression flags.
TEST(LargeResourceLibrary, ReadsLibrariesWrittenByPython) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    if (!HavePython())
        GTEST_SKIP();
    TempDir dir;
    for (int flags : {0, 1, 3, 5, 7}) {
        std::string path = dir.path() + "/py.bin";
        // The digest covers the XML before compression, while the length in the trailer is that of
        // the index as stored. Likewise filestart counts stored bytes and filesize counts unpacked
        // ones: without compression r1 starts at 11, after "hello world", and with it at the
        // packed length of r0.
        RunPython(R"(
import bz2, hashlib, struct, sys, zlib
flags = int(sys.argv[2])
pack = bz2.compress if flags & 4 else zlib.compress
data = b''
parts = []
for i, r in enumerate([b'hello world', bytes(range(256)) * 20]):
    parts.append('<res id="r%d" filestart="%d" filesize="%d"/>' % (i, len(data), len(r)))
    data += pack(r) if flags & 1 else r
xml = ('<?xml version="1.0" encoding="utf-8"?><library><x>' + ''.join(parts) + '</x></library>').encode()
index = pack(xml) if flags & 2 else xml
open(sys.argv[1], 'wb').write(data + index + hashlib.md5(xml).digest() + struct.pack('<QI', len(index), flags))
)",
                  {path, std::to_string(flags)});
        NLargeResourceLibrary library;
        library.OpenFile(NString::FromUtf8(path));
        NResourceIndex index;
        index.BuildAll(library);
        // The id was written as "r0", so finding "R0" shows that look-up ignores case. The
        // elements also lie one level down, under "x", which BuildAll has to descend into.
        EXPECT_EQ(ReadStream(*index.Open(U("R0"))), "hello world") << flags;
        std::string expected;
        for (int i = 0; i < 20; ++i)
            for (int b = 0; b < 256; ++b)
                expected += static_cast<char>(b);
        // These 5120 bytes hold each byte value 20 times, zero included, so a reader that treats
        // resources as text would fail here.
        EXPECT_EQ(ReadStream(*index.Open(U("r1"))), expected) << flags;
    }
}

class LargeResourceFlags : public ::testing::TestWithParam<uint32_t> {};

// Python decodes each resource and the index on its own; our reader gives the
// same bytes, and SaveAs with other flags keeps index structure and bytes.
TEST_P(LargeResourceFlags, RoundTripsAndMatchesPython) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    uint32_t flags = GetParam();
    Sources s;
    std::string built = s.Build(kDefinition, flags);
    if (HavePython()) {
        std::string path = s.dir.path() + "/lib.bin";
        WriteFile(path, built);
        // The index does not give the stored length of a resource, so the script takes it from the
        // next resource's start, with the end of the data as the last bound. This works because
        // resources are stored in document order without gaps.
        std::string report = RunPython(R"(
import bz2, hashlib, struct, sys, zlib, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
digest, size, flags = struct.unpack('<16sQI', data[-28:])
unpack = bz2.decompress if flags & 4 else zlib.decompress
index = data[-28 - size:-28]
if flags & 2:
    index = unpack(index)
assert hashlib.md5(index).digest() == digest
starts = []
for e in ET.fromstring(index).iter():
    if 'filestart' in e.attrib:
        starts.append(int(e.get('filestart')))
starts.append(len(data) - 28 - size)
for e in ET.fromstring(index).iter():
    if 'filestart' in e.attrib:
        i = starts.index(int(e.get('filestart')))
        stored = data[starts[i]:starts[i + 1]]
        body = unpack(stored) if flags & 1 else stored
        assert len(body) == int(e.get('filesize'))
        print(e.get('path'), hashlib.md5(body).hexdigest())
)",
                                       {path});
        std::string expected =
            "a.bin " + RunPython("import hashlib; print(hashlib.md5(b'" + s.a + "').hexdigest())");
        // Only the front of the report is compared: A comes first in the definition, so its line
        // must open the output. The bytes of B are compared further down through the library's own
        // reader.
        EXPECT_EQ(report.substr(0, expected.size()), expected);
        EXPECT_NE(report.find("sub/b.bin "), std::string::npos);
    }

    std::unique_ptr<NMemoryStream> source(MemoryOf(built));
    NLargeResourceLibrary library;
    library.Open(*source);
    NResourceIndex index;
    index.BuildAll(library);
    EXPECT_EQ(ReadStream(*index.Open(U("a"))), s.a);
    NResourceStream* b = index.Open(U("B"));
    // The size is that of the unpacked resource, so it is 9000 for the compressed flags too. The
    // pointer belongs to the index and is good only until its next Open, so b is read before
    // anything else is opened.
    EXPECT_EQ(b->GetSize(), 9000);
    EXPECT_EQ(ReadStream(*b), s.b);

    NMemoryStream again;
    // The exclusive or flips all three bits, so each save changes the storage of both resources
    // and index: 0 becomes 7, 3 becomes 4 and 5 becomes 2. SaveAs therefore has to unpack and
    // repack, and cannot just copy stored bytes.
    library.SaveAs(again, flags ^ 7);
    again.Seek(0, 0);
    NLargeResourceLibrary copy;
    copy.Open(again);
    NResourceIndex copyIndex;
    copyIndex.BuildAll(copy);
    EXPECT_EQ(ReadStream(*copyIndex.Open(U("B"))), s.b);
    EXPECT_EQ(ReadStream(*copyIndex.Open(U("A"))), s.a);
    EXPECT_EQ(copy.GetRequiredSubItem(U("resources"))->GetSubItemCount(), 2);
    // The library's own index is unchanged by SaveAs.
    NResourceIndex check;
    check.BuildAll(library);
    EXPECT_EQ(ReadStream(*check.Open(U("B"))), s.b);
}

// The values 4 and 6 are not built directly, but they are still covered as the targets of SaveAs,
// from 3 and 1.
INSTANTIATE_TEST_SUITE_P(Flags, LargeResourceFlags, ::testing::Values(0u, 1u, 2u, 3u, 5u, 7u));

// Overwrites the index length in the trailer, low byte first. The field starts 12 bytes before the
// end, because its 8 bytes are followed by the 4 bytes of flags.
std::string WithIndexSize(std::string bytes, uint64_t size) {
    for (int i = 0; i < 8; ++i)
        bytes[bytes.size() - 12 + i] = static_cast<char>(size >> (8 * i));
    return bytes;
}

TEST(LargeResourceLibrary, DamagedFilesThrow) {
    Sources s;
    std::string good = s.Build(kDefinition, 0);
    std::string altered = good;
    // Forty bytes from the end is 12 bytes before the trailer, so the changed bit lies in the
    // index and its digest no longer matches.
    altered[good.size() - 40] ^= 1;
    struct Case {
        std::string bytes;
        const char* message;
        int32_t code;
    } cases[] = {
        {altered, "Resource library file is corrupt.", 0},
        {WithIndexSize(good, 2097153), "Invalid large resource library format.", 0},
        {WithIndexSize(good, 2097152), "Could not read the required data from stream.", 256},
        {WithIndexSize(good, ~0ull), "Invalid large resource library format.", 0},
        {good.substr(good.size() - 27), "Could not read the required data from stream.", 256},
        {std::string(), "Could not read the required data from stream.", 256},
    };
    for (const Case& c : cases) {
        std::unique_ptr<NMemoryStream> source(MemoryOf(c.bytes));
        NLargeResourceLibrary library;
        EXPECT_NEXCEPTION(library.Open(*source), c.message, c.code);
    }
}

TEST(LargeResourceLibrary, IndexThatExpandsBeyondAnyRealOneThrows) {
    if (!HavePython())
        GTEST_SKIP();
    // Under 2 MiB of compressed zeros that expand to 128 MiB and one byte.
    std::string bomb = RunPython(R"(
import hashlib, struct, sys, zlib
z = zlib.compressobj(9)
index = b''.join(z.compress(bytes(1 << 20)) for _ in range(128)) + z.compress(b' ') + z.flush()
sys.stdout.buffer.write(index + bytes(16) + struct.pack('<QI', len(index), 2))
)");
    std::unique_ptr<NMemoryStream> source(MemoryOf(bomb));
    NLargeResourceLibrary library;
    EXPECT_NEXCEPTION(library.Open(*source), "Invalid large resource library format.", 0);
}

TEST(LargeResourceLibrary, ResourceOutsideTheDataThrows) {
    Sources s;
    std::unique_ptr<NMemoryStream> source(MemoryOf(s.Build(kDefinition, 0)));
    NLargeResourceLibrary library;
    library.Open(*source);
    NXmlItem* file = library.GetRequiredSubItem(U("resources"))->GetRequiredSubItem(U("file"));
    // The data is 9010 bytes long. Both 9000 + 11 and 10 + 9001 end at 9011, one byte too far; the
    // others have a negative start, a negative size, and a start beyond the data that is refused
    // even for an empty resource.
    struct Case {
        int64_t start, size;
    } cases[] = {{9000, 11}, {-1, 1}, {0, -1}, {1 << 30, 0}, {10, 9001}};
    for (const Case& c : cases) {
        file->SetAttributeInt64(U("filestart"), c.start);
        file->SetAttributeInt64(U("filesize"), c.size);
        EXPECT_NEXCEPTION(library.OpenResourceStream(*file, false),
                          "Invalid large resource library format.", 0);
    }
    // A missing size is an error of its own, with the attribute named, and is not taken as zero.
    file->RemoveAttribute(U("filesize"));
    EXPECT_NEXCEPTION(library.OpenResourceStream(*file, false),
                      "Could not find required attribute (filesize).", 0);
}

TEST(LargeResourceLibrary, DuplicateNeedsAFileAndReadsSideBySide) {
    Sources s;
    std::string path = s.dir.path() + "/lib.bin";
    WriteFile(path, s.Build(kDefinition, 1));
    std::unique_ptr<NMemoryStream> source(MemoryOf(ReadFile(path)));
    NLargeResourceLibrary memory;
    memory.Open(*source);
    // Duplicating gives a resource a file stream of its own, which a library opened from memory
    // cannot provide, so the request throws and does not fall back to the shared stream.
    EXPECT_NEXCEPTION(
        memory.OpenResourceStream(
            *memory.GetRequiredSubItem(U("resources"))->GetRequiredSubItem(U("file")), true),
        "Cannot duplicate nonfile stream.", 0);

    NLargeResourceLibrary library;
    library.OpenFile(NString::FromUtf8(path));
    NXmlItem* resources = library.GetRequiredSubItem(U("resources"));
    std::unique_ptr<NResourceStream> a(library.OpenResourceStream(*resources->GetSubItem(0), true));
    std::unique_ptr<NResourceStream> b(
        library.OpenResourceStream(*resources->GetRequiredSubItem(U("file")), true));
    // Five bytes of b are read, then all of a, then the rest of b. If the two streams shared a
    // position in the file, reading a would move it and the tail of b would come out wrong.
    char first[5];
    ASSERT_EQ(b->Read(first, 5), 5);
    EXPECT_EQ(ReadStream(*a), s.a);
    EXPECT_EQ(std::string(first, 5) + ReadStream(*b), s.b);
}

TEST(LargeResourceLibrary, OpenSourceFileFollowsTheFileRule) {
    Sources s;
    NXmlItem root(U("file"));
    root.SetAttribute(U("path"), U("a.bin"));
    NXmlItem* dir = root.AddSubItem(U("dir"));
    dir->SetAttribute(U("path"), U("sub"));
    NXmlItem* file = root.AddSubItem(U("FILE"));
    file->SetAttribute(U("path"), U("a.bin"));
    // The root gives no stream although it is named "file" and has a valid path, and a "dir" gives
    // none either. The child named "FILE" does, so the element name is compared without case.
    EXPECT_EQ(NLargeResourceLibrary::OpenSourceFile(s.Base(), root), nullptr);
    EXPECT_EQ(NLargeResourceLibrary::OpenSourceFile(s.Base(), *dir), nullptr);
    std::unique_ptr<NStream> stream(NLargeResourceLibrary::OpenSourceFile(s.Base(), *file));
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(ReadStream(*stream), s.a);
}

TEST(ResourceIndex, BuildIndexesOnlyResourcesAndOpenKeepsTheLastStream) {
    Sources s;
    std::unique_ptr<NMemoryStream> source(MemoryOf(s.Build(kDefinition, 0)));
    NLargeResourceLibrary library;
    library.Open(*source);
    NResourceIndex index;
    index.Build(library);
    EXPECT_TRUE(index.Contains(U("a")));
    EXPECT_FALSE(index.Contains(U("B"))); // a "file" element, not "resource..."
    EXPECT_NEXCEPTION(index.Open(U("B")), "Resource \"B\" does not exist.", 0);
    index.BuildAll(library);
    EXPECT_TRUE(index.Contains(U("b")));
    // BuildAll runs on an index that already holds A from Build, so a count of 2 shows that A is
    // not entered twice.
    EXPECT_EQ(index.GetCount(), 2);
    // A's stream is deleted by the second Open; AddressSanitizer sees a leak
    // or a double delete otherwise.
    index.Open(U("A"));
    EXPECT_EQ(ReadStream(*index.Open(U("B"))), s.b);
    index.Clear();
    EXPECT_FALSE(index.Contains(U("A")));
    EXPECT_NEXCEPTION(index.Open(U("A")), "Resource \"A\" does not exist.", 0);
}

TEST(LargeResourceLibrary, ExtractAllWritesFilesAndStaysInTheFolder) {
    Sources s;
    std::string built = s.Build("<library><dir path=\"sub\"/><dir path=\"x/y\"/>"
                                "<file path=\"sub/b.bin\"/><file path=\"a.bin\"/></library>",
                                1);
    std::unique_ptr<NMemoryStream> source(MemoryOf(built));
    NLargeResourceLibrary library;
    library.Open(*source);
    TempDir out;
    library.ExtractAll(NString::FromUtf8(out.path()));
    EXPECT_EQ(ReadFile(out.path() + "/sub/b.bin"), s.b);
    EXPECT_EQ(ReadFile(out.path() + "/a.bin"), s.a);
    EXPECT_TRUE(std::filesystem::is_directory(out.path() + "/x/y"));

    // Item 3 is the last "file" element. Its path goes down into "sub" and up twice, which ends in
    // the parent of the target folder, so a check that only looks at the start of the path would
    // miss it.
    library.GetSubItem(3)->SetAttribute(U("path"), U("sub/../../evil.bin"));
    EXPECT_NEXCEPTION(library.ExtractAll(NString::FromUtf8(out.path())),
                      "Extracted file \"sub/../../evil.bin\" lies outside the target folder.", 256);
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(out.path()).parent_path() / "evil.bin"));
}

// A link to a folder outside, left in the target (by an earlier extraction
// or another program), is never followed, neither for a file nor for a dir.
TEST(LargeResourceLibrary, ExtractAllNeverFollowsALinkInTheTarget) {
    NLIB_LINUX_ONLY("makes POSIX links");
    Sources s;
    TempDir out, outside;
    std::filesystem::create_directory_symlink(outside.path(), out.path() + "/link");
    const struct {
        int element; // 0 the file, 1 the dir
        // The "./" form shows that the path is resolved before it is judged. The last case names
        // the link itself: it leads to an existing folder, yet it does not count as the folder to
        // be made.
        const char* path;
    } cases[] = {{0, "link/pwn"}, {0, "./link/pwn"}, {1, "link/made"}, {1, "link"}};
    std::string built = s.Build("<library><file path=\"a.bin\"/><dir path=\"sub\"/></library>", 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The library is opened anew for each case, because the case changes a path in its index.
        std::unique_ptr<NMemoryStream> source(MemoryOf(built));
        NLargeResourceLibrary library;
        library.Open(*source);
        library.GetSubItem(c.element)->SetAttribute(U("path"), U(c.path));
        EXPECT_NEXCEPTION(
            library.ExtractAll(NString::FromUtf8(out.path())),
            "Extracted file \"" + std::string(c.path) + "\" lies outside the target folder.", 256);
        EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
    }
    // A link where a file is to be written is replaced by the file, not written through.
    std::filesystem::create_symlink(outside.path() + "/victim", out.path() + "/a.bin");
    std::unique_ptr<NMemoryStream> source(MemoryOf(built));
    NLargeResourceLibrary library;
    library.Open(*source);
    library.ExtractAll(NString::FromUtf8(out.path()));
    EXPECT_EQ(ReadFile(out.path() + "/a.bin"), s.a);
    EXPECT_FALSE(std::filesystem::is_symlink(out.path() + "/a.bin"));
    EXPECT_TRUE(std::filesystem::is_empty(outside.path()));
}

TEST(LargeResourceLibrary, OpenFileRefusesASpecialFile) {
    NLIB_LINUX_ONLY("makes a FIFO");
    TempDir dir;
    const std::string fifo = dir.path() + "/lib.nrl";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so a
    // library that did not refuse them early would hang this test and not fail it.
    for (const std::string& path : {fifo, std::string("/dev/zero")}) {
        NLargeResourceLibrary library;
        try {
            library.OpenFile(NString::FromUtf8(path));
            ADD_FAILURE() << "no exception for " << path;
        } catch (const NException& e) {
            EXPECT_EQ(e.code, 257u);
        }
    }
}

TEST(LargeResourceLibrary, AddFileListNamesFoldersDir) {
    Sources s;
    NArray<NString> paths;
    paths.Append(NString::FromUtf8(s.dir.path() + "/sub"));
    paths.Append(NString::FromUtf8(s.dir.path() + "/a.bin"));
    NXmlItem parent(U("library"));
    NLargeResourceLibrary::AddFileList(paths, parent);
    // The names follow what is on disk, not the spelling of the path. The order of the list is
    // kept, and the path is stored as it was given, still absolute.
    ASSERT_EQ(parent.GetSubItemCount(), 2);
    EXPECT_EQ(parent.GetSubItem(0)->GetName(), U("dir"));
    EXPECT_EQ(parent.GetSubItem(1)->GetName(), U("file"));
    EXPECT_EQ(parent.GetSubItem(1)->GetRequiredAttribute(U("path")), paths[1]);
}

} // namespace
