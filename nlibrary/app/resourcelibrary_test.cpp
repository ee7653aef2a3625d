/*
 * Checks how library files are built and read back, using real files in temporary folders. A
 * definition in XML names source files; the builder turns it into a 12-byte header, an index and
 * one data block, which the tests examine through Python or load again through the library class.
 * Hand-made files with wrong sizes, offsets or XML cover the error paths. The last test starts a
 * separate program to see which resources it picks up from the library file beside it.
 */
#include "nlibrary/app/resourcelibrary.h"

#include "nlibrary/streams/filestream.h"
#include "python_reference.h"
#include "test_support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string Content(const NMemoryStream& stream) {
    NSharedBuffer b = stream.TakeBuffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()),
                       static_cast<size_t>(b.GetSize()));
}

// Rewinds first, so the stream's position on entry does not matter. The count returned by Read is
// not looked at: after a short read the rest of the string stays NUL and the caller's comparison
// fails.
std::string ReadAll(NMemoryStream& stream) {
    std::string bytes(static_cast<size_t>(stream.GetSize()), '\0');
    stream.Seek(0, 0);
    stream.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file, so the bytes are on disk when the next call reads them. An existing file is truncated.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Yields lower-case letters only, beginning "ahovc" (0, 7, 14, 21, 28 % 26 = 2) and repeating
// after 26. Printable text matters because the Python report prints the first five bytes and the
// test reads them back as one whitespace-delimited word.
std::string Pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>('a' + i * 7 % 26);
    return s;
}

// Python's reading of a library file named by the first argument: its header
// words checked against its size, then x and d (index and data sizes).
const std::string kReadLayout = R"(
import struct, sys, zlib, xml.etree.ElementTree as ET
data = open(sys.argv[1], 'rb').read()
zero, x, d = struct.unpack('<III', data[:12])
assert zero == 0 and 12 + x + d == len(data)
)";

// A folder with three source files and a definition naming them.
struct Sources {
    // Declared first, so it exists before the constructor body writes into it and is destroyed
    // after the strings.
    TempDir dir;
    std::string page = Pattern(4096);
    std::string text = "plain text";
    std::string packed = Pattern(10000);
    // The definition mixes the cases the tests need: an explicit id, two resources without one, a
    // file in a subfolder, a compressed entry, an element named "res" that must not be taken as a
    // resource, and a sibling of the resource list that must survive.
    Sources() {
        std::filesystem::create_directory(dir.path() + "/sub");
        WriteFile(dir.path() + "/page.bin", page);
        WriteFile(dir.path() + "/sub/text.txt", text);
        WriteFile(dir.path() + "/packed.bin", packed);
        WriteFile(dir.path() + "/def.xml",
                  "<library version=\"2\"><resources>"
                  "<resource id=\"Logo\" filename=\"page.bin\" kind=\"picture\"/>"
                  "<resourceText filename=\"sub/text.txt\"/>"
                  "<res filename=\"missing\"/>"
                  "<Resource filename=\"packed.bin\" compressed=\"1\"/>"
                  "</resources><other/></library>");
    }
    NString Definition() const { return NString::FromUtf8(dir.path() + "/def.xml"); }
};

TEST(ResourceLibrary, BuildWritesTheLayout) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    Sources s;
    NMemoryStream built;
    NResourceLibrary::BuildToStream(s.Definition(), built);
    std::string path = s.dir.path() + "/out.nrf";
    // Goes through a file because the Python script takes a path as its argument.
    WriteFile(path, Content(built));
    if (!HavePython())
        GTEST_SKIP();
    // Python reads the file as the layout says and checks every resource's bytes.
    std::string report = RunPython(kReadLayout + R"(
index = zlib.decompress(data[12:12 + x])
assert index.startswith(b'<?xml version="1.0" encoding="utf-8"?>\n')
root = ET.fromstring(index)
block = data[12 + x:]
for e in root.find('resources'):
    assert 'filename' not in e.attrib or e.tag == 'res'
    if e.tag == 'res':
        continue
    o, n = int(e.get('offset')), int(e.get('size'))
    part = block[o:o + n]
    if e.get('compressed') == '1':
        part = zlib.decompress(part)
    print(e.tag, e.get('id'), o, len(part), part[:5].decode())
print(root.get('version'), root.find('other') is not None)
)",
                                   {path});
    // Each resource line holds tag, id, offset, unpacked length and first bytes, separated by
    // blanks, so plain extraction splits it. The order is that of the definition.
    std::istringstream lines(report);
    std::string tag, id, text;
    int offset = 0, size = 0;
    lines >> tag >> id >> offset >> size >> text;
    EXPECT_EQ(tag + id, "resourceLogo");
    EXPECT_EQ(offset, 0);
    EXPECT_EQ(size, 4096); // a second read of 0 bytes ends the copy
    EXPECT_EQ(text, s.page.substr(0, 5));
    // Read as a number because this resource had no id in the definition and the build gave it
    // one. Its value depends on what was built earlier in the process, so only its relation to the
    // next id is checked.
    int textId = 0;
    lines >> tag >> textId >> offset >> size >> text;
    EXPECT_EQ(offset, 4096);
    EXPECT_EQ(size, 10);
    EXPECT_EQ(text, "plain");
    int packedId = 0;
    lines >> tag >> packedId >> offset >> size >> text;
    EXPECT_EQ(packedId, textId + 1); // ids from one counter
    // Data lies back to back in definition order: 4096 bytes of page plus 10 of text put the third
    // resource at 4106.
    EXPECT_EQ(offset, 4106);
    EXPECT_EQ(size, 10000);
    lines >> tag >> text;
    // The last line is "2 True": the root's version attribute and the element beside the resource
    // list both came through the build.
    EXPECT_EQ(tag + text, "2True");
}

TEST(ResourceLibrary, BuildToFileReplacesTheLibraryOnlyWhenComplete) {
    Sources s;
    std::string out = s.dir.path() + "/out.nrf";
    WriteFile(out, "old library");
    // Counts names that begin with "out.nrf", so a leftover whose name extends the target's is
    // counted too. A result of 1 means the library alone is there.
    auto entries = [&] {
        size_t n = 0;
        for (const auto& e : std::filesystem::directory_iterator(s.dir.path()))
            n += e.path().filename().string().rfind("out.nrf", 0) == 0;
        return n;
    };
    // A source that is missing, and a definition that is: the old file stays,
    // and nothing is left beside it.
    WriteFile(s.dir.path() + "/bad.xml",
              "<l><resources><resource filename=\"page.bin\"/><resource filename=\"gone\"/>"
              "</resources></l>");
    for (const char* definition : {"/bad.xml", "/missing.xml"}) {
        EXPECT_THROW(NResourceLibrary::BuildToFile(NString::FromUtf8(s.dir.path() + definition),
                                                   NString::FromUtf8(out)),
                     NException);
        EXPECT_EQ(ReadFile(out), "old library");
        EXPECT_EQ(entries(), 1u);
    }
    NResourceLibrary::BuildToFile(s.Definition(), NString::FromUtf8(out));
    EXPECT_EQ(entries(), 1u);
    // Stands after the file checks, which need no Python and so come first.
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    if (!HavePython())
        GTEST_SKIP();
    std::string report = RunPython(kReadLayout + R"(
ends = [int(e.get('offset')) + int(e.get('size'))
        for e in ET.fromstring(zlib.decompress(data[12:12 + x])).find('resources')
        if e.get('offset')]
print(len(ends), max(ends) == d)
)",
                                   {out});
    // Three elements carry an offset, the "res" element none. The furthest end of a resource
    // equals the data size in the header, so the block has no bytes behind its last resource.
    EXPECT_EQ(report, "3 True\n");
}

// Build changes the tree it is given, so the ids can be read from the items afterwards. Elements 1
// and 3 have no id of their own; if the first build gives them 7 and 8, the second gives 9 and 10.
// The explicit id at 0 and the "res" element at 2 use up no number.
TEST(ResourceLibrary, IdsComeFromOneProcessWideCounter) {
    Sources s;
    NMemoryStream first, second;
    NXmlItem a, b;
    a.LoadFromFile(s.Definition());
    b.LoadFromFile(s.Definition());
    // The first argument is the folder against which the relative file names are resolved.
    NResourceLibrary::Build(NString::FromUtf8(s.dir.path()), a, first);
    NResourceLibrary::Build(NString::FromUtf8(s.dir.path()), b, second);
    NXmlItem* ra = a.GetRequiredSubItem("resources"_ns);
    NXmlItem* rb = b.GetRequiredSubItem("resources"_ns);
    int64_t text = NString::ToInt(ra->GetSubItem(1)->GetRequiredAttribute("id"_ns));
    EXPECT_EQ(NString::ToInt(ra->GetSubItem(3)->GetRequiredAttribute("id"_ns)), text + 1);
    EXPECT_EQ(NString::ToInt(rb->GetSubItem(1)->GetRequiredAttribute("id"_ns)), text + 2);
    EXPECT_EQ(NString::ToInt(rb->GetSubItem(3)->GetRequiredAttribute("id"_ns)), text + 3);
    EXPECT_FALSE(ra->GetSubItem(0)->HasAttribute("filename"_ns));
    EXPECT_EQ(ra->GetSubItem(0)->GetAttributeOr("kind"_ns, ""_ns), "picture"); // passes through
}

TEST(ResourceLibrary, LoadsFromStreamsFilesAndInPlace) {
    Sources s;
    std::string path = s.dir.path() + "/lib.nrf";
    NResourceLibrary::BuildToFile(s.Definition(), NString::FromUtf8(path));
    // Kept as a string as well, because the in-place check below takes the index length from
    // header bytes 4 and 5. Two bytes are enough while the stored index is shorter than 65536
    // bytes.
    std::string bytes = ReadFile(path);

    NResourceLibrary fromFile, fromStream, inPlace;
    fromFile.LoadFile(NString::FromUtf8(path));
    NMemoryStream stream;
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    // Writing left the position at the end, and loading reads from the current position. The same
    // holds after the first load, hence the second rewind.
    stream.Seek(0, 0);
    fromStream.Load(stream);
    stream.Seek(0, 0);
    inPlace.LoadInPlace(stream);

    for (NResourceLibrary* library : {&fromFile, &fromStream, &inPlace}) {
        // Four elements stand in the definition, but "res" is not an entry, so the packed resource
        // has index 2 here and not 3.
        ASSERT_EQ(library->GetEntryCount(), 3);
        EXPECT_EQ(library->GetName(), "library");
        // The id was written as "Logo"; finding it as "LOGO" and "logo" shows that lookup ignores
        // case.
        EXPECT_TRUE(library->Contains("LOGO"_ns));
        EXPECT_FALSE(library->Contains("res"_ns));
        EXPECT_EQ(ReadAll(*library->Find("logo"_ns)->GetMemoryStream()), s.page);
        // Fetched by index, since its generated id is not known in advance.
        EXPECT_EQ(ReadAll(*library->GetEntry(1)->GetMemoryStream()), s.text);
        EXPECT_EQ(library->GetEntry(1)->element->GetName(), "resourceText");
        EXPECT_NEXCEPTION(library->GetEntry(2)->GetMemoryStream(),
                          "Attempt to attach compressed resource using memory-stream.", 0);
        EXPECT_NEXCEPTION(library->Find("nothing"_ns), "Cannot find requested resource (nothing).",
                          0);
    }
    // In place means over the stream's own bytes.
    EXPECT_EQ(inPlace.Find("logo"_ns)->GetMemoryStream()->GetDataAtPosition(),
              stream.GetBuffer().GetData() + 12 + static_cast<uint8_t>(bytes[4]) +
                  (static_cast<uint8_t>(bytes[5]) << 8));

    // Saved and loaded again: the same ids, sizes and bytes.
    NMemoryStream saved;
    fromStream.Save(saved);
    saved.Seek(0, 0);
    NResourceLibrary again;
    again.Load(saved);
    ASSERT_EQ(again.GetEntryCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(again.GetEntry(i)->id, fromStream.GetEntry(i)->id);
        // Compares stored sizes through the entry's own stream, which also covers the compressed
        // entry that GetMemoryStream refuses.
        EXPECT_EQ(again.GetEntry(i)->stream.GetSize(), fromStream.GetEntry(i)->stream.GetSize());
    }
    EXPECT_EQ(ReadAll(*again.Find("logo"_ns)->GetMemoryStream()), s.page);

    again.Clear();
    EXPECT_TRUE(again.IsEmpty());
    EXPECT_EQ(again.GetEntryCount(), 0);
    // Clear drops the entries but the name stays readable.
    EXPECT_EQ(again.GetName(), "library");
}

// A library file from an index text (stored plain) and data bytes.
std::string LibraryFile(const std::string& index, const std::string& data, int64_t indexSize = -1,
                        int64_t dataSize = -1) {
    // Low byte first: 100000 is 0x186A0 and becomes A0 86 01 00. The braces build the string from
    // four characters, so zero bytes are kept.
    auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    // A negative size argument means the true length; another value puts a false one in the header
    // while the bytes stay as they are. The parameters are 64-bit so that 0xFFFFFFFF arrives as a
    // positive number and is not mistaken for the default.
    return u32(0) + u32(static_cast<uint32_t>(indexSize < 0 ? index.size() : indexSize)) +
           u32(static_cast<uint32_t>(dataSize < 0 ? data.size() : dataSize)) + index + data;
}

TEST(ResourceLibrary, PlainIndexAndEmptyResources) {
    NMemoryStream stream;
    std::string file = LibraryFile("<lib><resources/></lib>", "");
    stream.Write(file.data(), static_cast<int32_t>(file.size()));
    stream.Seek(0, 0);
    NResourceLibrary library;
    library.Load(stream);
    EXPECT_EQ(library.GetEntryCount(), 0);
    EXPECT_FALSE(library.Contains("x"_ns));
    // Having no entries is not the same as being empty: a loaded index without resources still
    // counts as loaded.
    EXPECT_FALSE(library.IsEmpty());
}

TEST(ResourceLibrary, DamagedFilesNeverReadOutsideTheirData) {
    // Offset 2 plus size 3 ends exactly at the 5 data bytes used below, the largest range that
    // still fits.
    const std::string index = "<lib><resources><resource id=\"a\" offset=\"2\" size=\"3\"/>"
                              "</resources></lib>";
    // Makes the ranges that miss the 5 data bytes: 3 + 3 ends one byte past them, -1 begins before
    // them, a size of -1 is negative, and twice 2147483647 overflows a 32-bit sum.
    auto withResource = [](const char* offset, const char* size) {
        return std::string("<lib><resources><resource id=\"a\" offset=\"") + offset + "\" size=\"" +
               size + "\"/></resources></lib>";
    };
    const std::string readError = "Could not read the required data from stream.";
    // The first six rows break the header: no bytes, 10 of its 12 bytes, or an index or data size
    // beyond what follows, up to values that are negative when read as signed 32-bit numbers. Then
    // come ranges outside the data, missing attributes and an index cut off inside a tag.
    struct Case {
        std::string file;
        std::string message;
        int code;
    } cases[] = {
        {"", readError, 256},
        {LibraryFile(index, "12345").substr(0, 10), readError, 256},
        {LibraryFile(index, "12345", 100000), readError, 256},
        {LibraryFile(index, "12345", -1, 6), readError, 256},
        {LibraryFile(index, "12345", 0xFFFFFFFF), readError, 256},
        {LibraryFile(index, "12345", -1, 0xFFFFFFF0), readError, 256},
        {LibraryFile(withResource("3", "3"), "12345"), readError, 256},
        {LibraryFile(withResource("-1", "2"), "12345"), readError, 256},
        {LibraryFile(withResource("0", "-1"), "12345"), readError, 256},
        {LibraryFile(withResource("2147483647", "2147483647"), "12345"), readError, 256},
        {LibraryFile("<lib><resources><resource offset=\"0\" size=\"1\"/></resources></lib>", "1"),
         "Could not find required attribute (id).", 0},
        {LibraryFile("<lib><resources><resource id=\"a\" size=\"1\"/></resources></lib>", "1"),
         "Could not find required attribute (offset).", 0},
        {LibraryFile("<lib><resources><resource", "1"),
         "Invalid file contents. Invalid character found where attribute was expected.", 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        NMemoryStream stream;
        stream.Write(c.file.data(), static_cast<int32_t>(c.file.size()));
        stream.Seek(0, 0);
        // One library object takes both loads, so a failed Load must leave it in a state from
        // which LoadInPlace reports the same error.
        NResourceLibrary library;
        EXPECT_NEXCEPTION(library.Load(stream), c.message, c.code);
        stream.Seek(0, 0);
        EXPECT_NEXCEPTION(library.LoadInPlace(stream), c.message, c.code);
    }
    // The sound one of them loads.
    NMemoryStream stream;
    std::string good = LibraryFile(index, "12345");
    stream.Write(good.data(), static_cast<int32_t>(good.size()));
    stream.Seek(0, 0);
    NResourceLibrary library;
    library.LoadInPlace(stream);
    EXPECT_EQ(ReadAll(*library.Find("A"_ns)->GetMemoryStream()), "345");
}

// --- The module loads the file beside its executable ---------------------------------------

TEST(ModuleResources, LoadedFromBesideTheExecutable) {
    NLIB_LINUX_ONLY("copies the Linux probe program");
    TempDir dir;
    std::string program = dir.path() + "/probe";
    // A copy in a temporary folder lets the test decide what lies beside the executable; the
    // library must bear the program's name with the extension "nrf".
    std::filesystem::copy_file(std::string(NLIB_TEST_PROGRAM_DIR) + "/resource_probe", program);
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);

    NProcessResult none = RunProgram(program, {});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "entries=0\n");

    WriteFile(dir.path() + "/hello.txt", "hello");
    WriteFile(
        dir.path() + "/def.xml",
        "<lib><resources><resource id=\"greeting\" filename=\"hello.txt\"/></resources></lib>");
    NResourceLibrary::BuildToFile(NString::FromUtf8(dir.path() + "/def.xml"),
                                  NString::FromUtf8(dir.path() + "/probe.nrf"));
    NProcessResult loaded = RunProgram(program, {});
    EXPECT_EQ(loaded.status, 0);
    EXPECT_EQ(loaded.out, "entries=1\ngreeting=hello\n");

    // A damaged file is ignored: the program runs with no resources.
    std::string bytes = ReadFile(dir.path() + "/probe.nrf");
    // Two bytes short, the header still promises 5 data bytes for "hello" while 3 remain, so
    // loading fails.
    WriteFile(dir.path() + "/probe.nrf", bytes.substr(0, bytes.size() - 2));
    NProcessResult damaged = RunProgram(program, {});
    EXPECT_EQ(damaged.status, 0);
    EXPECT_EQ(damaged.out, "entries=0\n");
}

} // namespace
