/*
 * Runs the extractor on small sources and definitions in temporary directories and compares the
 * items, known texts and log with exact expectations. Scan does the shared set-up, from writing
 * the files to scanning the source, and Items flattens the resulting document into strings that
 * compare as a vector. ExpectChar and ReadStringLiteral are also called directly on memory
 * streams.
 */
#include "nlibrary/app/translationextractor.h"

#include "nlibrary/streams/memorystream.h"
#include "test_support.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every item as "original|info|source|languages", "-" for a missing attribute.
std::vector<std::string> Items(NXmlItem& document, const std::vector<std::string>& codes = {}) {
    std::vector<std::string> out;
    NXmlItem* items = document.GetRequiredSubItem("items"_ns);
    for (int32_t i = 0; i < items->GetSubItemCount(); ++i) {
        NXmlItem* item = items->GetSubItem(i);
        std::string line;
        for (const char* name : {"original", "info", "source"}) {
            // HasAttribute has to run first: GetCachedAttribute takes no name and depends on the
            // lookup just made.
            NXmlItem& it = *item;
            line += it.HasAttribute(NString(name)) ? it.GetCachedAttribute().ToUtf8() : "-";
            line += "|";
        }
        // With the codes de and fr, "=Schliessen=" means that de has a text and fr is present but
        // empty.
        for (const std::string& code : codes)
            line += item->HasAttribute(NString::FromUtf8(code))
                        ? "=" + item->GetCachedAttribute().ToUtf8()
                        : "-";
        out.push_back(line);
    }
    return out;
}

// With an empty definition no definition file is written, so the extractor starts a new document.
// The scan is finished when the constructor returns.
struct Scan {
    explicit Scan(const std::string& source, const std::string& definition = "") {
        definitionPath = dir.path() + "/app.xml";
        sourcePath = dir.path() + "/main.cpp";
        if (!definition.empty())
            WriteFile(definitionPath, definition);
        WriteFile(sourcePath, source);
        extractor = std::make_unique<NTranslationExtractor>(NString::FromUtf8(definitionPath));
        extractor->ScanSourceFile(NString::FromUtf8(sourcePath));
    }
    // Declared first and so destroyed last: the extractor's log is open inside this directory.
    TempDir dir;
    std::string definitionPath, sourcePath;
    std::unique_ptr<NTranslationExtractor> extractor;
};

// "Close" comes without a fr attribute and gains an empty one on loading; the new item starts with
// both languages empty.
TEST(TranslationExtractor, AddsNewTextsWithTheirSourceAndLanguages) {
    Scan scan("x = tr(\"Open\");\n",
              R"(<translation><languages><language code="de"/><language code="fr"/></languages>
                 <items><item original="Close" de="Schliessen"/></items></translation>)");
    std::string src = scan.sourcePath;
    EXPECT_EQ(Items(scan.extractor->Document(), {"de", "fr"}),
              (std::vector<std::string>{"Close|-|-|=Schliessen=", "Open|-|" + src + "|=="}));
    // The log is still open after a scan, so it is closed before its content is compared.
    scan.extractor->Log().Close();
    EXPECT_EQ(ReadFile(scan.definitionPath + ".log"),
              "\n" + std::string(51, '-') + "\n" + src + "\n\nOpen\n");
}

TEST(TranslationExtractor, RecognisesMarkersAndTheirArguments) {
    struct Case {
        const char* source;
        std::vector<std::string> items; // original|info
    };
    // The row with six words covers the word rules: tR matches in any case after its lower-case t,
    // and my_tr matches behind the underscore, while Tr, mytr, str and trx do not. Of "one", "ONE"
    // and "one" the first spelling stays as the single item. An escape such as \t vanishes, which
    // turns "a\tb" into "ab".
    const Case cases[] = {
        {"tr_(\"Open\", \"menu\")", {"Open|menu"}},
        {"tr(\"Open\", \"menu\")", {"Open|-"}},
        {"trmark(\"A\")", {"A|"}},
        {"trinternal_ (\"B\" , \"ctx\")", {"B|ctx"}},
        {"Tr(\"x\") tR(\"y\") my_tr(\"z\") mytr(\"q\") str(\"w\") trx(\"v\")", {"y|-", "z|-"}},
        {"tr(name) tr \\\n ( \r\n \"kept\")", {"kept|-"}},
        {"tr(\"Line one\\n\"\n  \"line two\") tr(\"say \\\"hi\\\"\") tr(\"a\\tb\")",
         {"Line one\nline two|-", "say \"hi\"|-", "ab|-"}},
        {"// tr(\"in a comment\")\n/* tr(\"in a block\") */", {"in a comment|-", "in a block|-"}},
        {"tr(\"one\") tr(\"ONE\") tr(\"one\")", {"one|-"}},
        {"tr(\"cut", {}},
        {"tr(\"at the end\"", {}},
        {"tr", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        // Each case gets its own extractor, so texts known from one case cannot hide those of the
        // next.
        Scan scan(c.source);
        std::vector<std::string> got;
        for (const std::string& line : Items(scan.extractor->Document())) {
            // Finds the second bar and cuts there, so "Open|menu|path|" becomes "Open|menu"; the
            // path changes with the temporary directory.
            size_t second = line.find('|', line.find('|') + 1);
            got.push_back(line.substr(0, second));
        }
        EXPECT_EQ(got, c.items);
    }
}

TEST(TranslationExtractor, KnownTextsAreMarkedInAnyCase) {
    Scan scan("tr(\"OPEN\") tr_(\"Open\", \"menu\") tr(\"New\")",
              R"(<translation><languages/><items><item original="open"/></items></translation>)");
    EXPECT_EQ(Items(scan.extractor->Document()),
              (std::vector<std::string>{"open|-|-|", "Open|menu|" + scan.sourcePath + "|",
                                        "New|-|" + scan.sourcePath + "|"}));
    // Unlike the document, which keeps the order of addition, this list is sorted: "New" before
    // "open", and of the two equal texts the one with the empty info before "menu".
    const auto& known = scan.extractor->KnownTexts();
    ASSERT_EQ(known.Count(), 3);
    EXPECT_EQ(known[0]->m_text.ToUtf8(), "New");
    EXPECT_EQ(known[1]->m_text.ToUtf8(), "open");
    EXPECT_EQ(known[1]->m_found, 1);
    EXPECT_EQ(known[2]->m_info.ToUtf8(), "menu");
}

// The two UTF-8 bytes of one letter stay two characters, and byte C3 becomes FFC3 by sign
// extension. An NString made from the same narrow literal widens alike, so the two compare equal.
TEST(TranslationExtractor, HighBytesWidenAsTheProgramsLiteralsDo) {
    Scan scan("tr(\"\xC3\xA9\")");
    NString text = scan.extractor->KnownTexts()[0]->m_text;
    ASSERT_EQ(text.Length(), 2);
    EXPECT_EQ(text[0], u'\xFFC3');
    EXPECT_EQ(text, NString("\xC3\xA9"));
}

TEST(TranslationExtractor, LiteralReading) {
    struct Case {
        const char* input;
        const char* text;
        char16_t result;
    };
    // A result of 0 does not mean an empty text: "a" followed by the end of the stream returns 0
    // and still leaves "a". In the last case the backslash and line feed after the closing quote
    // are skipped before the comma is returned.
    const Case cases[] = {
        {" \"a\" \"b\" )", "ab", u')'},    {"x\"a\"", "", 0}, {"\"a\"", "a", 0}, {"\"ab", "ab", 0},
        {"\"a\\\"b\"\\\n,", "a\"b", u','},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        NMemoryStream in;
        in.Attach(c.input, static_cast<int32_t>(std::strlen(c.input)));
        NString text;
        EXPECT_EQ(NTranslationExtractor::ReadStringLiteral(in, text), c.result);
        EXPECT_EQ(text.ToUtf8(), c.text);
    }
    NMemoryStream in;
    in.Attach(" \\\n\t(x", 6);
    // The first call skips the blank, backslash, line feed and tab and consumes the bracket. The
    // second consumes the x and fails on it, and the third fails at the end of the data.
    EXPECT_TRUE(NTranslationExtractor::ExpectChar(in, u'('));
    EXPECT_FALSE(NTranslationExtractor::ExpectChar(in, u'('));
    EXPECT_FALSE(NTranslationExtractor::ExpectChar(in, u'('));
}

// A file whose data ends before the size it had at opening (one shrunk by an
// editor saving in place; a system file that reports a page as its size):
// scanning ends with the data.
TEST(TranslationExtractor, ScanningEndsWithTheData) {
    const char* kShortFile = "/sys/devices/system/cpu/online";
    std::ifstream probe(kShortFile);
    if (!probe)
        GTEST_SKIP() << "no " << kShortFile;
    TempDir dir;
    NTranslationExtractor extractor(NString::FromUtf8(dir.path() + "/app.xml"));
    // When the reported size exceeds the data, the position never reaches it, and only the zero
    // character read at the end stops the loop.
    extractor.ScanSourceFile(NString::FromUtf8(kShortFile));
    EXPECT_EQ(extractor.Document().GetRequiredSubItem("items"_ns)->GetSubItemCount(), 0);
}

TEST(TranslationExtractor, Failures) {
    TempDir dir;
    std::string definition = dir.path() + "/app.xml";
    WriteFile(definition, R"(<translation><languages><language/></languages></translation>)");
    EXPECT_NEXCEPTION(NTranslationExtractor(NString::FromUtf8(definition)),
                      "Could not find required attribute (code).", 0u);
    WriteFile(definition, R"(<translation><items><item info="x"/></items></translation>)");
    EXPECT_NEXCEPTION(NTranslationExtractor(NString::FromUtf8(definition)),
                      "Could not find required attribute (original).", 0u);
    // Without the file the constructor no longer loads anything and starts an empty document
    // instead of throwing.
    std::remove(definition.c_str());
    NTranslationExtractor extractor(NString::FromUtf8(definition));
    EXPECT_EQ(extractor.Document().GetName().ToUtf8(), "translation");
    try {
        extractor.ScanSourceFile(NString::FromUtf8(dir.path() + "/missing.cpp"));
        ADD_FAILURE() << "no exception";
    } catch (const NException& e) {
        EXPECT_EQ(e.code, 257u);
    }
}

} // namespace
