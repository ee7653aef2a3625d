/*
 * Checks both forms of the translations against each other and against bytes put together by hand.
 * ParseXml and Compile lead from XML text to the compiled bytes, and Load takes such bytes into a
 * table for one language. U32 and Str build expected or deliberately damaged files without using
 * the code under test. Most tests share kDefinition, whose items and languages cover the special
 * cases.
 */
#include "nlibrary/app/translationfile.h"

#include "nlibrary/core/languages.h"
#include "nlibrary/streams/memorystream.h"
#include "test_support.h"

#include <memory>
#include <string>

namespace {

std::unique_ptr<NXmlItem> ParseXml(const std::string& text) {
    auto root = std::make_unique<NXmlItem>();
    NMemoryStream stream;
    stream.Attach(text.data(), static_cast<int32_t>(text.size()));
    root->LoadFromStream(stream);
    return root;
}

std::string Compile(std::initializer_list<NXmlItem*> roots) {
    NArray<NXmlItem*, NKeep> list;
    for (NXmlItem* root : roots)
        list.Append(root);
    NMemoryStream out;
    NTranslationTable::CompileBinary(list, out);
    std::string bytes(static_cast<size_t>(out.GetSize()), '\0');
    // The compiler leaves the stream at its end, so it is rewound before the bytes are copied out.
    out.Seek(0, 0);
    out.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
    return bytes;
}

// Little-endian pieces of an expected file.
std::string U32(uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
}
// The length counts bytes, not letters: "Öffnen" has six letters but is written with the length 7.
std::string Str(const std::string& utf8) {
    return std::string{static_cast<char>(utf8.size()), static_cast<char>(utf8.size() >> 8)} + utf8;
}

// Keeps its own copy of the bytes, because the stream is attached to that memory and the argument
// is often a temporary.
struct Reader {
    explicit Reader(const std::string& bytes) : data(bytes) {
        stream.Attach(data.data(), static_cast<int32_t>(data.size()));
    }
    std::string data;
    NMemoryStream stream;
};

std::unique_ptr<NTranslationTable> Load(const std::string& bytes, const char* code) {
    auto table = std::make_unique<NTranslationTable>();
    // The language has to be chosen before loading, as LoadBinary looks for its code in the
    // directory.
    table->Reset(NLanguageTable::FindLanguageByCode(NString(code)));
    Reader reader(bytes);
    table->LoadBinary(reader.stream);
    return table;
}

// Holds an unknown language code (xq), an empty translation (Open in fr) and an item without any
// language attribute (Orphan).
const char* kDefinition = R"(<translation>
  <languages><language code="de"/><language code="fr"/><language code="xq"/></languages>
  <items>
    <item original="Open" de="Öffnen" fr=""/>
    <item original="Close" info="menu" de="Schließen" fr="Fermer"/>
    <item original="Orphan"/>
  </items>
</translation>)";

TEST(TranslationFile, CompilesTheExactLayout) {
    auto root = ParseXml(kDefinition);
    // The de block has 21 bytes, 2 + 7 for "Öffnen" and 2 + 10 for "Schließen"; the fr block has
    // 10, an empty string of 2 and "Fermer" with 8. The item count is 2, since "Orphan" is
    // dropped.
    std::string expected = U32(0) + U32(2) + "de" + U32(2 + 7 + 2 + 10) + "fr" + U32(2 + 8) +
                           U32(2) + U32(2 + 4 + 2 + 2 + 5 + 2 + 4) + Str("Open") + Str("") +
                           Str("Close") + Str("menu") + Str("Öffnen") + Str("Schließen") + Str("") +
                           Str("Fermer");
    EXPECT_EQ(Compile({root.get()}), expected);
}

// As fr has no text anywhere, it is missing from the directory. That also removes item B, whose
// only language attribute is fr, so the item count is 1.
TEST(TranslationFile, LeavesOutLanguagesThatNoItemTranslates) {
    auto root = ParseXml(R"(<t><languages><language code="de"/><language code="fr"/></languages>
        <items><item original="A" de="Ä" fr=""/><item original="B" fr=""/></items></t>)");
    std::string expected = U32(0) + U32(1) + "de" + U32(2 + 2) + U32(1) + U32(2 + 1 + 2) +
                           Str("A") + Str("") + Str("Ä");
    EXPECT_EQ(Compile({root.get()}), expected);
}

// Item B exists in the second definition alone, and its de text is compiled because the first
// definition lists de.
TEST(TranslationFile, JoinsTheItemsOfSeveralDefinitions) {
    auto first = ParseXml(R"(<t><languages><language code="de"/></languages>
        <items><item original="A" de="1"/></items></t>)");
    auto second = ParseXml(R"(<t><languages><language code="fr"/></languages>
        <items><item original="B" de="2" fr="x"/></items></t>)");
    auto table = Load(Compile({first.get(), second.get()}), "de");
    EXPECT_EQ(table->EntryCount(), 2);
    EXPECT_EQ(table->Translate("B"_ns, NString()).ToUtf8(), "2");
}

TEST(TranslationFile, CompileNeedsADefinition) {
    NArray<NXmlItem*, NKeep> none;
    NMemoryStream out;
    EXPECT_NEXCEPTION(NTranslationTable::CompileBinary(none, out),
                      "No translation definition to compile.", 2u);
}

TEST(TranslationFile, LoadsOneLanguageFromTheBinaryFile) {
    auto root = ParseXml(kDefinition);
    std::string bytes = Compile({root.get()});
    auto fr = Load(bytes, "fr");
    EXPECT_EQ(fr->EntryCount(), 1); // "Open" has no French text
    EXPECT_EQ(fr->Translate("Close"_ns, "menu"_ns).ToUtf8(), "Fermer");
    // A text without an entry comes back as the original.
    EXPECT_EQ(fr->Translate("Open"_ns, NString()).ToUtf8(), "Open");
    auto de = Load(bytes, "de");
    EXPECT_EQ(de->EntryCount(), 2);
    EXPECT_EQ(de->Translate("Open"_ns, NString()).ToUtf8(), "Öffnen");
    // The file has no Italian block, which gives an empty table and no error.
    EXPECT_EQ(Load(bytes, "it")->EntryCount(), 0);
}

TEST(TranslationFile, ListsLanguages) {
    auto root = ParseXml(kDefinition);
    NArray<int32_t> fromXml;
    NTranslationTable::ReadLanguagesXml(*root, fromXml);
    ASSERT_EQ(fromXml.Count(), 2); // "xq" is no known code
    EXPECT_EQ(fromXml[0], NLanguageTable::FindLanguageByCode("de"_ns));
    EXPECT_EQ(fromXml[1], NLanguageTable::FindLanguageByCode("fr"_ns));

    // The unknown code keeps its place as 0 here, while the list from the XML leaves it out.
    Reader reader(U32(0) + U32(2) + "xq" + U32(0) + "de" + U32(0));
    NArray<int32_t> fromBinary;
    NTranslationTable::ReadLanguagesBinary(reader.stream, fromBinary);
    ASSERT_EQ(fromBinary.Count(), 2);
    EXPECT_EQ(fromBinary[0], 0);
    EXPECT_EQ(fromBinary[1], NLanguageTable::FindLanguageByCode("de"_ns));
    // 8 bytes of header and two records of 6: nothing after the directory is touched.
    EXPECT_EQ(reader.stream.GetPosition(), 20);
}

TEST(TranslationFile, LoadsFromTheDefinition) {
    auto root = ParseXml(kDefinition);
    NTranslationTable table;
    table.Reset(NLanguageTable::FindLanguageByCode("fr"_ns));
    // "Orphan" has no "fr" attribute: the definition is refused, the compiled file is not.
    EXPECT_NEXCEPTION(table.LoadXml(*root), "Could not find required attribute (fr).", 0u);
    // An empty attribute is enough for the loader; the item is then skipped instead of refused.
    root->GetRequiredSubItem("items"_ns)->GetSubItem(2)->SetAttribute("fr"_ns, NString());
    // The failed load had already added "Close". Resetting to the same language drops it, or the
    // count below would be 2.
    table.Reset(table.LanguageIndex());
    table.LoadXml(*root);
    EXPECT_EQ(table.EntryCount(), 1);
    EXPECT_EQ(table.Translate("Close"_ns, "menu"_ns).ToUtf8(), "Fermer");
    // The definition does not list Italian, so loading stops before it asks the items for an "it"
    // attribute.
    table.Reset(NLanguageTable::FindLanguageByCode("it"_ns));
    table.LoadXml(*root);
    EXPECT_EQ(table.EntryCount(), 0);
}

// The language is listed as "DE" and the attribute is written "De", yet both loaders must find the
// text under "de".
TEST(TranslationFile, CodesCompareIgnoringCaseOnBothPaths) {
    auto root = ParseXml(R"(<t><languages><language code="DE"/></languages>
        <items><item original="Open" De="Öffnen"/></items></t>)");
    NArray<int32_t> listed;
    NTranslationTable::ReadLanguagesXml(*root, listed);
    ASSERT_EQ(listed.Count(), 1);
    EXPECT_EQ(listed[0], NLanguageTable::FindLanguageByCode("de"_ns));
    NTranslationTable fromXml;
    fromXml.Reset(listed[0]);
    fromXml.LoadXml(*root);
    EXPECT_EQ(fromXml.Translate("Open"_ns, NString()).ToUtf8(), "Öffnen");
    // The compiled file holds the language under the table's own code.
    std::string bytes = Compile({root.get()});
    // The first 14 bytes are the two header numbers and one record; the block size 9 is 2 for the
    // length and 7 for "Öffnen".
    EXPECT_EQ(bytes.substr(0, 14), U32(0) + U32(1) + "de" + U32(9));
    EXPECT_EQ(Load(bytes, "de")->Translate("Open"_ns, NString()).ToUtf8(), "Öffnen");
}

TEST(TranslationFile, ALanguageIndexOutsideTheTableLoadsNothing) {
    auto root = ParseXml(kDefinition);
    const std::string bytes = Compile({root.get()});
    // Reset accepts each of these values; the error comes from the loaders, before they add an
    // entry.
    for (int32_t index : {142, -1, 100000, INT32_MIN}) {
        SCOPED_TRACE(index);
        const std::string message = "Invalid language index " + std::to_string(index) + ".";
        NTranslationTable table;
        table.Reset(index);
        EXPECT_NEXCEPTION(table.LoadXml(*root), message, 2u);
        Reader reader(bytes);
        EXPECT_NEXCEPTION(table.LoadBinary(reader.stream), message, 2u);
        EXPECT_EQ(table.EntryCount(), 0);
    }
}

// Neither entry replaces the other, so the count is 2, and a lookup finds the one added last.
TEST(TranslationFile, EqualKeysBothLoadTheLaterFirst) {
    auto root = ParseXml(R"(<t><languages><language code="de"/></languages>
        <items><item original="A" de="1"/><item original="A" de="2"/></items></t>)");
    auto table = Load(Compile({root.get()}), "de");
    EXPECT_EQ(table->EntryCount(), 2);
    EXPECT_EQ(table->Translate("A"_ns, NString()).ToUtf8(), "2");
}

TEST(TranslationFile, MissingElementsThrow) {
    auto noItems = ParseXml(R"(<t><languages><language code="de"/></languages></t>)");
    auto noLanguages = ParseXml(R"(<t><items/></t>)");
    auto noCode = ParseXml(R"(<t><languages><language/></languages><items/></t>)");
    NArray<int32_t> list;
    EXPECT_NEXCEPTION(NTranslationTable::ReadLanguagesXml(*noLanguages, list),
                      "Could not find required subitem (languages).", 0u);
    EXPECT_NEXCEPTION(NTranslationTable::ReadLanguagesXml(*noCode, list),
                      "Could not find required attribute (code).", 0u);
    // Compiling collects the items of every definition before it looks at languages, so the
    // missing "items" element is what it reports.
    EXPECT_NEXCEPTION(Compile({noItems.get()}), "Could not find required subitem (items).", 0u);
    NTranslationTable table;
    table.Reset(NLanguageTable::FindLanguageByCode("de"_ns));
    // The language is found in the list first; only then does the loader ask for the items.
    EXPECT_NEXCEPTION(table.LoadXml(*noItems), "Could not find required subitem (items).", 0u);
}

TEST(TranslationFile, DamagedBinaryFilesThrowTheReadError) {
    auto root = ParseXml(kDefinition);
    std::string good = Compile({root.get()});
    // The start of a file with one language, de, whose block has 4 bytes. The cases that use it
    // append the item count, the pool size and the data.
    std::string head = U32(0) + U32(1) + "de" + U32(4);
    struct Case {
        const char* what;
        std::string bytes;
    };
    // "Too many items" claims 1000 in a pool of 4 bytes, which has room for one at two bytes per
    // count, so it fails before any string is read. In "string beyond pool" the 4 pool bytes hold
    // a length of 4 but only two letters. "Huge directory" has a single record behind its count
    // and fails at the second.
    const Case cases[] = {
        {"cut directory", good.substr(0, 12)},
        {"cut pool", good.substr(0, good.size() - 30)},
        {"cut block", good.substr(0, good.size() - 12)},
        {"huge directory", U32(0) + U32(0xFFFFFFFFu) + "de" + U32(1)},
        {"huge pool", head + U32(1) + U32(0xFFFFFFF0u) + Str("A") + Str("") + Str("1")},
        {"too many items", head + U32(1000) + U32(4) + Str("A") + Str("") + Str("1")},
        {"string beyond pool", head + U32(1) + U32(4) + Str("AAAA") + Str("1")},
        // Blocks before "de" that add up to 2^32 bytes: a wrapped skip lands on "de".
        {"skip beyond the data", U32(0) + U32(3) + "fr" + U32(0x80000000u) + "it" +
                                     U32(0x80000000u) + "de" + U32(3) + U32(1) + U32(5) + Str("A") +
                                     Str("") + Str("1")},
        {"string beyond block", head + U32(1) + U32(4) + Str("") + Str("") + "\x09\x00xx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NTranslationTable table;
        table.Reset(NLanguageTable::FindLanguageByCode("de"_ns));
        Reader reader(c.bytes);
        EXPECT_NEXCEPTION(table.LoadBinary(reader.stream),
                          "Could not read the required data from stream.", 256u);
    }
    // Ten bytes are the header and only two of the six bytes of the first record.
    Reader cut(good.substr(0, 10));
    NArray<int32_t> list;
    EXPECT_NEXCEPTION(NTranslationTable::ReadLanguagesBinary(cut.stream, list),
                      "Could not read the required data from stream.", 256u);
}

} // namespace
