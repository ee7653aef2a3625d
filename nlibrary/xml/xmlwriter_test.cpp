/*
 * Checks by exact bytes what the XML writer produces: trees built in memory are saved to a memory
 * stream and compared with golden files, with strings spelled out in the test, or with a reference
 * written piece by piece through a text writer. The entity codec is tested on its own in both
 * directions. The file tests work in a temporary folder and look at the target's contents and at
 * the folder's entries, after failed saves as well as good ones. One sample tree serves the
 * golden, block and compression tests, so a change to it has to be matched in indented.xml and
 * compact.xml.
 */
#include "nlibrary/streams/filestream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/streams/textstream.h"
#include "nlibrary/xml/xmlentity.h"
#include "nlibrary/xml/xmlitem.h"
#include "python_reference.h"
#include "test_support.h"

#include <dirent.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

std::string Content(const NMemoryStream& stream) {
    NSharedBuffer b = stream.TakeBuffer();
    // The size is passed explicitly because the bytes may contain zeros, as UTF-16 output does; a
    // C string would end at the first one.
    return std::string(reinterpret_cast<const char*>(b.GetData()),
                       static_cast<size_t>(b.GetSize()));
}

std::string Saved(const NXmlItem& item, bool compact, const NString& codec = "utf-8"_ns) {
    NMemoryStream out;
    item.SaveToStream(out, compact, codec);
    return Content(out);
}

std::string ReadFile(const std::string& path) {
    // Binary mode keeps line ends as they are on disk. A file that cannot be opened yields an
    // empty string, so a missing golden file shows up as a failed comparison and not as an error
    // here.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Golden(const char* name) {
    return ReadFile(std::string(NLIB_SOURCE_DIR) + "/testdata/xml/" + name);
}

// The document of the golden files indented.xml and compact.xml.
void BuildDocument(NXmlItem& doc) {
    // The value holds five of the six characters the codec escapes; the sixth, the newline, comes
    // in the value of "inner" below.
    doc.SetAttribute("quote"_ns, "say \"hi\" & <go> 'now'"_ns);
    doc.SetAttribute("b"_ns, "2"_ns);
    doc.SetAttribute("A"_ns, "1"_ns);
    doc.AddSubItem("empty"_ns)->SetAttribute("x"_ns, "1"_ns);
    doc.AddSubItem("text"_ns)->SetValue("Hello & goodbye"_ns);
    // Indented, this value takes three lines. The first blank at or after position 60 is at 64,
    // behind "running"; counted from there, with the & already five characters long, the next is
    // at 62, behind "until"; the remaining 21 characters are too short to be searched.
    doc.AddSubItem("long"_ns)->SetValue(
        "The quick brown fox jumps over the lazy dog and keeps on running far away into the "
        "night, past the river & the hills, until <morning> comes"_ns);
    NXmlItem* nested = doc.AddSubItem("nested"_ns);
    // The newline leaves as a character reference, so it does not start a new line in the output.
    // In the compact form these two items are at level 2 and get no line end after their tags,
    // unlike the items directly below the root.
    nested->AddSubItem("inner"_ns)->SetValue("a\nb"_ns);
    nested->AddSubItem("leaf"_ns);
}

TEST(XmlWriter, GoldenDocuments) {
    NXmlItem gpu("GPU"_ns);
    gpu.SetAttribute("Enable"_ns, "0"_ns);
    EXPECT_EQ(Saved(gpu, false), Golden("gpu.xml"));

    NXmlItem doc("doc"_ns);
    BuildDocument(doc);
    EXPECT_EQ(Saved(doc, false), Golden("indented.xml"));
    EXPECT_EQ(Saved(doc, true), Golden("compact.xml"));
}

TEST(XmlWriter, DeclarationNamesTheCodecAsPassed) {
    NXmlItem item("a"_ns);
    item.SetValue(U("é"));
    // The declaration repeats the caller's spelling, here without the hyphen, while the bytes
    // follow the codec: é is C3 A9 in UTF-8 and the single byte E9 in ISO-8859-1.
    EXPECT_EQ(Saved(item, true, "UTF8"_ns),
              "<?xml version=\"1.0\" encoding=\"UTF8\"?>\n<a>\xC3\xA9</a>\n");
    EXPECT_EQ(Saved(item, true, "ISO-8859-1"_ns),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a>\xE9</a>\n");
    std::string utf16 = Saved(item, true, "utf-16"_ns);
    // The little-endian byte order mark comes first, then the opening bracket as two bytes. The
    // length 4 is needed because the literal contains a zero byte.
    EXPECT_EQ(utf16.substr(0, 4), std::string("\xFF\xFE<\0", 4));
}

TEST(XmlWriter, ValueLinesBreakAtTheFirstBlankSixtyCharactersOn) {
    // Each case lists the lines expected for a value. With 60 x's the blank at position 60 ends
    // the line and is dropped; with 59 it stands too early and no later one follows, so the line
    // stays whole. A blank at the very end leaves no empty line behind, and of two blanks the
    // second is kept at the start of the next line.
    struct Case {
        std::string value;
        std::vector<std::string> lines;
    } cases[] = {
        {std::string(60, 'x') + " y", {std::string(60, 'x'), "y"}},
        {std::string(59, 'x') + " yy", {std::string(59, 'x') + " yy"}},
        {std::string(200, 'x'), {std::string(200, 'x')}},
        {std::string(60, 'x') + " ", {std::string(60, 'x')}},
        {std::string(60, 'x') + "  y", {std::string(60, 'x'), " y"}},
        {std::string(30, 'a') + " " + std::string(30, 'b') + " " + std::string(70, 'c') + " d",
         {std::string(30, 'a') + " " + std::string(30, 'b'), std::string(70, 'c'), "d"}},
        // The rule counts escaped characters: 20 "&" are 100 characters.
        {std::string(20, '&') + " z",
         {[] {
              // Escaped, the blank stands at position 100 and breaks the line. Unescaped, the
              // value would have 22 characters and stay on one line.
              std::string s;
              for (int i = 0; i < 20; ++i)
                  s += "&amp;";
              return s;
          }(),
          "z"}},
    };
    for (const Case& c : cases) {
        NXmlItem item("v"_ns);
        item.SetValue(NString::FromUtf8(c.value));
        // The root is at level 0, so its value lines carry one tab.
        std::string expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<v>\n";
        for (const std::string& line : c.lines)
            expected += "\t" + line + "\n";
        expected += "</v>\n";
        EXPECT_EQ(Saved(item, false), expected) << c.value;
    }
}

TEST(XmlWriter, IndentationStopsAtThirtyTwoTabs) {
    NXmlItem root("l0"_ns);
    NXmlItem* item = &root;
    // Builds a single chain, l0 to l40, each item the sole child of the one before, so the level
    // of an item equals its number.
    for (int i = 1; i <= 40; ++i)
        item = item->AddSubItem(NString::FromInt(i).ToUtf8().insert(0, "l").c_str());
    item->SetValue("deep"_ns);
    std::string expected = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    // WriteTree holds the level at 32, so the tags of l33 to l40 are indented like those of l32.
    auto tabs = [](int n) { return std::string(static_cast<size_t>(n > 32 ? 32 : n), '\t'); };
    for (int i = 0; i <= 40; ++i)
        expected += tabs(i) + "<l" + std::to_string(i) + ">\n";
    // A value is written one level below its item: 32 + 1 = 33 tabs, the most PutTabs gives.
    expected += std::string(33, '\t') + "deep\n";
    for (int i = 40; i >= 0; --i)
        expected += tabs(i) + "</l" + std::to_string(i) + ">\n";
    EXPECT_EQ(Saved(root, false), expected);
}

TEST(XmlWriter, CompactRootWithTwoEmptySubItems) {
    NXmlItem root("root"_ns);
    root.AddSubItem("a"_ns);
    root.AddSubItem("b"_ns);
    // In compact form a line ends after an end tag or an empty item at level 0 or 1, never after a
    // start tag. So the first child follows the root's start tag directly, and the root's end tag
    // begins a line.
    EXPECT_EQ(Saved(root, true),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root><a/>\n<b/>\n</root>\n");
}

TEST(XmlWriter, EmptyNameThrowsAfterWhatWasWritten) {
    NXmlItem root("root"_ns);
    root.AddSubItem("first"_ns);
    root.AddSubItem(""_ns);
    NMemoryStream out;
    // The name is checked before the item's indentation is written, and WriteTree sends out what
    // was gathered before it lets the exception pass. The output therefore stops cleanly behind
    // the first child, with no stray tab and no end tag for the root.
    EXPECT_NEXCEPTION(root.SaveToStream(out, false, "utf-8"_ns),
                      "XML entity cannot have empty name.", 0);
    EXPECT_EQ(Content(out), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<root>\n\t<first/>\n");
}

TEST(XmlWriter, TextsUtf8CannotCarryComeOutAsWrittenPieceByPiece) {
    // Lone surrogates: the UTF-8 codec drops one without its partner, and
    // the character after it within the same piece of text written. The
    // reference writes the document's pieces one by one through a text writer.
    const char16_t high = 0xD800, low = 0xDC00;
    // The lone halves are placed where the character after them matters: behind the name comes the
    // blank before the attribute, behind the attribute's value its closing quote, and inside the
    // text a blank.
    NString name = "a"_ns, value = "x"_ns, text = "v w"_ns, tail = "b"_ns;
    name.AppendChars(&high, 1);
    value.AppendChars(&high, 1);
    text.AppendChars(&high, 1);
    text.Append(" y"_ns);
    tail.AppendChars(&low, 1);
    NXmlItem item(name);
    item.SetAttribute("k"_ns, value);
    item.SetValue(text);
    item.AddSubItem(tail)->SetValue(text);
    for (bool compact : {false, true}) {
        NMemoryStream expected;
        {
            // The expected bytes depend on how the text is cut into writes, because a half left at
            // the end of one write must not affect the next. Each Write or WriteLine here has to
            // end where the item writer calls Break or ends a line; joining or splitting them can
            // change the reference.
            NTextWriter w(&expected, "utf-8"_ns);
            w.WriteLine("<?xml version=\"1.0\" encoding=\"utf-8\"?>"_ns);
            NString start = "<"_ns + name + " k=\""_ns + value + "\""_ns;
            if (compact) {
                // In compact form the first Break after the declaration comes behind the value, so
                // start tag and value form one piece.
                w.Write(start + ">"_ns + text);
                w.Write("<"_ns + tail + ">"_ns + text);
                w.WriteLine("</"_ns + tail + ">"_ns);
                w.WriteLine("</"_ns + name + ">"_ns);
            } else {
                // In indented form there is also a Break before the bracket that closes a start
                // tag, so that bracket belongs to a new piece.
                w.Write(start);
                w.WriteLine(">"_ns);
                w.WriteLine("\t"_ns + text);
                w.Write("\t<"_ns + tail);
                w.WriteLine(">"_ns);
                w.WriteLine("\t\t"_ns + text);
                w.WriteLine("\t</"_ns + tail + ">"_ns);
                w.WriteLine("</"_ns + name + ">"_ns);
            }
            w.Flush();
        }
        EXPECT_EQ(Saved(item, compact), Content(expected)) << compact;
        // The same through a text writer that the caller holds.
        NMemoryStream held;
        {
            // Here NXmlOutput gathers 16-bit characters and hands them to the writer, instead of
            // encoding into byte blocks itself as for a UTF-8 save. Both ways must give the same
            // bytes. The declaration is written by hand because WriteCompact and WriteIndented
            // write items only.
            NTextWriter w(&held, "utf-8"_ns);
            w.WriteLine("<?xml version=\"1.0\" encoding=\"utf-8\"?>"_ns);
            NXmlEntityCodec codec;
            codec.Build();
            if (compact)
                item.WriteCompact(w, codec, 0);
            else
                item.WriteIndented(w, codec, 0);
            w.Flush();
        }
        EXPECT_EQ(Content(held), Content(expected)) << compact;
    }
}

TEST(XmlWriter, StreamSeesTheTextWritersBlocks) {
    // Writes of 1024 bytes and the rest at the end, as the text writer makes them.
    struct Recorder : NStream {
        std::vector<int32_t> writes;
        std::string bytes;
        void Write(const void* data, int32_t count) override {
            writes.push_back(count);
            bytes.append(static_cast<const char*>(data), static_cast<size_t>(count));
        }
    } recorder;
    NXmlItem doc("doc"_ns);
    BuildDocument(doc);
    for (int i = 0; i < 40; ++i)
        doc.AddSubItem("item"_ns)->SetAttributeInt("n"_ns, i);
    doc.SaveToStream(recorder, false, "utf-8"_ns);
    // A total of 2500 bytes, for example, gives writes of 1024, 1024 and 452: 2500 / 1024 + 1 = 3.
    // The formula needs a remainder: exactly 2048 bytes would make two writes, since a full block
    // is held until the next byte or Finish. Keep this in mind when changing the document's
    // length.
    ASSERT_EQ(recorder.writes.size(), recorder.bytes.size() / 1024 + 1);
    for (size_t i = 0; i + 1 < recorder.writes.size(); ++i)
        EXPECT_EQ(recorder.writes[i], 1024);
    EXPECT_EQ(recorder.bytes, Saved(doc, false));
}

TEST(XmlEntityCodec, EscapeBothWays) {
    // One codec has had Build called and the other has not; both, and the static EscapeDefault,
    // must escape alike.
    NXmlEntityCodec built;
    built.Build();
    NXmlEntityCodec plain;
    struct Case {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"a<b&\"c\"", "a&lt;b&amp;&quot;c&quot;"},
        {"x\ny", "x&#10;y"},
        {"'>", "&apos;&gt;"},
        {"\xC3\xA9\xE2\x82\xAC\r\t", "\xC3\xA9\xE2\x82\xAC\r\t"}, // only the six
        {"&amp;", "&amp;amp;"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(built.Escape(U(c.text)).ToUtf8(), c.escaped) << c.text;
        EXPECT_EQ(plain.Escape(U(c.text)).ToUtf8(), c.escaped) << c.text;
        EXPECT_EQ(NXmlEntityCodec::EscapeDefault(U(c.text)).ToUtf8(), c.escaped) << c.text;
        // The same pairs are read backwards, so an ampersand that was escaped once must lose
        // exactly one layer.
        EXPECT_EQ(plain.Unescape(U(c.escaped)).ToUtf8(), c.text) << c.escaped;
    }
    // A long text escapes in more than one staging buffer.
    std::string many(5000, '<');
    // Each character becomes a four-character entity: 5000 * 4 = 20000.
    EXPECT_EQ(built.Escape(U(many.c_str())).Length(), 20000);
    // 8-bit texts: bytes 128-255 widen to U+FF80-U+FFFF and are never escaped.
    EXPECT_EQ(built.Escape(NString::Literal("\xE9<")).CharAt(0), 0xFFE9);
}

TEST(XmlEntityCodec, UnescapeKnowsOnlyItsOwnNames) {
    NXmlEntityCodec codec;
    // Names match in any letter case but need their semicolon. Of the numeric references tried,
    // just the one for the newline is decoded; the others stay as text. An ampersand that starts
    // no known entity is kept, and the scan still finds the entity right behind it.
    struct Case {
        const char* text;
        const char* plain;
    } cases[] = {
        {"&AMP;&lt;x&gt;", "&<x>"},
        {"&amp", "&amp"},
        {"&foo;", "&foo;"},
        {"&#13;&#x41;", "&#13;&#x41;"},
        {"&#10;", "\n"},
        {"&&amp;;", "&&;"},
        {"&amp;lt;", "&lt;"}, // the scan goes on after the inserted character
        {"a&", "a&"},
        {"&Quot;&APOS;", "\"'"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(codec.Unescape(U(c.text)).ToUtf8(), c.plain) << c.text;
}

// --- Saving to files -----------------------------------------------------------------------

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        // Entries whose names begin with a dot are skipped, "." and ".." among them. The order is
        // whatever readdir gives; the callers expect a single entry, so nothing is sorted.
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

TEST(XmlSave, ReplacesAnExistingFile) {
    NLIB_LINUX_ONLY("states the C library's error texts");
    TempDir dir;
    std::string path = dir.path() + "/GPU.xml";
    // The old file is much longer than the new document, so any remainder of it would show in the
    // comparison.
    WriteFile(path, std::string(10000, 'x'));
    NXmlItem gpu("GPU"_ns);
    gpu.SetAttribute("Enable"_ns, "0"_ns);
    gpu.SaveToFile(NString::FromUtf8(path), false, "utf-8"_ns);
    EXPECT_EQ(ReadFile(path), Golden("gpu.xml"));
    // The temporary file was renamed onto the target, so one entry is left.
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"GPU.xml"});

    NXmlItem loaded("GPU"_ns);
    loaded.LoadFromFile(NString::FromUtf8(path));
    EXPECT_EQ(loaded.GetName(), "GPU");
    // The attribute was stored as "Enable"; the lookup ignores case.
    EXPECT_EQ(loaded.GetRequiredAttribute("enable"_ns), "0");
    EXPECT_EQ(loaded.GetSubItemCount(), 0);
    EXPECT_NEXCEPTION(loaded.LoadFromFile(NString::FromUtf8(dir.path() + "/none.xml")),
                      "File \"" + dir.path() +
                          "/none.xml\" could not be opened. Make sure that it exists.\nError: "
                          "\"No such file or directory\".",
                      257);
}

TEST(XmlSave, FailedSaveKeepsTheOldFile) {
    TempDir dir;
    std::string path = dir.path() + "/keep.xml";
    WriteFile(path, "old contents");
    NXmlItem bad("root"_ns);
    for (int i = 0; i < 2000; ++i) // more than the writer's buffer before the failure
        bad.AddSubItem("item"_ns)->SetValue("some text"_ns);
    // The nameless item comes last, so some 58000 bytes (2000 items of 29) are produced before the
    // exception. They went to the temporary file, which NWriteFileReplacing deletes before passing
    // the exception on unchanged.
    bad.AddSubItem(""_ns);
    EXPECT_NEXCEPTION(bad.SaveToFile(NString::FromUtf8(path), false, "utf-8"_ns),
                      "XML entity cannot have empty name.", 0);
    // The compressed save goes through the same replacement, so the old file must survive here
    // too.
    EXPECT_NEXCEPTION(bad.SaveCompressedToFile(NString::FromUtf8(path), "utf-8"_ns),
                      "XML entity cannot have empty name.", 0);
    EXPECT_EQ(ReadFile(path), "old contents");
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"keep.xml"});
}

TEST(XmlSave, UncreatableFileThrowsTheCreateFailure) {
    NLIB_LINUX_ONLY("states the C library's error texts");
    TempDir dir;
    NXmlItem gpu("GPU"_ns);
    NString path = NString::FromUtf8(dir.path() + "/missing/GPU.xml");
    // With the parent folder missing, no temporary file can be created, so the save fails before
    // any XML is written. The message names the path the caller gave.
    EXPECT_NEXCEPTION(gpu.SaveToFile(path, false, "utf-8"_ns),
                      "File \"" + dir.path() +
                          "/missing/GPU.xml\" could not be created. Make sure there is no "
                          "write-protected file already existing.\nError: \"No such file or "
                          "directory\".",
                      257);
    // A folder where the file should be: the rename fails, nothing is left behind.
    mkdir((dir.path() + "/folder.xml").c_str(), 0700);
    // This time the document is written in full and the failure comes from the final replacement,
    // which reports the same kind of error.
    EXPECT_NEXCEPTION(
        gpu.SaveToFile(NString::FromUtf8(dir.path() + "/folder.xml"), false, "utf-8"_ns),
        "File \"" + dir.path() +
            "/folder.xml\" could not be created. Make sure there is no "
            "write-protected file already existing.\nError: \"Is a directory\".",
        257);
    EXPECT_EQ(FolderEntries(dir.path()), std::vector<std::string>{"folder.xml"});
}

TEST(XmlSave, CompressedIsZlibOfTheCompactDocument) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    if (!HavePython())
        GTEST_SKIP();
    TempDir dir;
    std::string path = dir.path() + "/doc.xmz";
    NXmlItem doc("doc"_ns);
    BuildDocument(doc);
    doc.SaveCompressedToFile(NString::FromUtf8(path), "utf-8"_ns);
    NXmlItem back;
    back.LoadCompressedFromFile(NString::FromUtf8(path));
    // Loading and saving again must give the compact golden file, so names, values and attribute
    // order survive the round trip.
    EXPECT_EQ(Saved(back, true), Golden("compact.xml"));
    // Python's zlib unpacks the file independently of the library's own reader, which could
    // otherwise share a mistake with the writer.
    std::string inflated =
        RunPython("import sys, zlib\n"
                  "sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1], 'rb').read()))",
                  {path});
    EXPECT_EQ(inflated, Golden("compact.xml"));
    // Quality 100 is zlib's best level: the header's level bits say so.
    std::string bytes = ReadFile(path);
    // Stops the test before the two header bytes are indexed in a shorter file.
    ASSERT_GE(bytes.size(), 2u);
    // 0x78 means deflate with a 32 KB window. The top two bits of 0xDA are 11, the highest of the
    // four level marks.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x78);
    EXPECT_EQ(static_cast<unsigned char>(bytes[1]), 0xDA);
}

} // namespace
