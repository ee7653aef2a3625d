/*
 * Feeds small documents to the XML loader and its tokenizer and compares what comes out with
 * expected text, error messages or other readers. In most loader tests bytes go into a memory
 * stream, are loaded into an item, and the tree is flattened by a dump whose layout a Python
 * script reproduces, so one string comparison covers names, attributes, values and nesting. The
 * tokenizer tests read the same bytes in two ways and require equal results at each step. The
 * reference tests work both ways: documents saved here are read by outside parsers, and documents
 * written by ElementTree are loaded here. Tests share helpers but no state, so they can run in any
 * order.
 */
#include "nlibrary/xml/xmlparser.h"

#include "nlibrary/core/codec.h"
#include "nlibrary/streams/compressedstream.h"
#include "nlibrary/streams/memorystream.h"
#include "nlibrary/streams/textstream.h"
#include "nlibrary/xml/xmlitem.h"
#include "python_reference.h"
#include "test_support.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// The rewind matters because loading starts at the stream's position; without it a load would
// begin behind the last byte written and find nothing.
void SetBytes(NMemoryStream& stream, const std::string& bytes) {
    stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.Seek(0, 0);
}

// Returns the whole buffer whatever the stream's position is, so callers can use it straight after
// a save without seeking back.
std::string Content(const NMemoryStream& stream) {
    NSharedBuffer b = stream.TakeBuffer();
    return std::string(reinterpret_cast<const char*>(b.GetData()),
                       static_cast<size_t>(b.GetSize()));
}

// Loads the bytes into an item named "start"; the result of the load in *result.
std::unique_ptr<NXmlItem> ParseXml(const std::string& bytes, bool* result = nullptr) {
    // A name no test document uses for its root: if "start" is still there after a load, no
    // element was read.
    auto item = std::make_unique<NXmlItem>("start"_ns);
    NMemoryStream stream;
    SetBytes(stream, bytes);
    // If the load throws, *result keeps its former value and the unique_ptr frees the half-filled
    // item while the exception passes on to the test.
    bool r = item->LoadFromStream(stream);
    if (result)
        *result = r;
    return item;
}

// Keeps a dumped attribute on one line. The backslash is doubled too, so a real line feed (\n) and
// the two characters backslash and n (\\n) stay different in the dump. The esc function of the
// Python script has to do the same.
std::string Escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

// One line per item in document order: indentation by depth, the name, the
// attributes sorted by name, "|" and the value with its white space collapsed.
std::string Dump(const NXmlItem& root) {
    std::string out;
    struct Frame {
        const NXmlItem* item;
        int depth;
    };
    // A stack of its own instead of recursion, so the depth of a tree is limited by the heap and
    // not by the call stack. An item is written when it is popped, before its sub-items, which
    // gives document order.
    std::vector<Frame> stack{{&root, 0}};
    while (!stack.empty()) {
        Frame f = stack.back();
        stack.pop_back();
        out += std::string(static_cast<size_t>(f.depth) * 2, ' ') + f.item->GetName().ToUtf8();
        // Nothing is sorted here: the order is the one in which the item holds its attributes.
        // Python sorts by the lower-case name, so comparing the dumps also checks the order kept
        // by the item.
        for (int32_t i = 0; i < f.item->GetAttributeCount(); ++i) {
            const NStringPair& p = f.item->GetAttributeAt(i);
            out += " " + p.name.ToUtf8() + "=" + Escaped(p.value.ToUtf8());
        }
        std::string value, v = f.item->GetValue().ToUtf8();
        // A blank is only remembered here and written when another character follows, so none is
        // left at the end, and none is noted while the value is still empty. "  x \n  y  " thus
        // gives "x y".
        bool blank = false;
        // Read as unsigned char, since the bytes of a multi-byte UTF-8 sequence are negative where
        // char is signed and would then pass for white space in the test below.
        for (unsigned char c : v) {
            if (c <= 32) {
                blank = !value.empty();
                continue;
            }
            if (blank)
                value += ' ';
            blank = false;
            value += static_cast<char>(c);
        }
        out += " |" + value + "\n";
        // Pushed from last to first, so that the first sub-item is on top of the stack and is
        // written next.
        for (int32_t i = f.item->GetSubItemCount() - 1; i >= 0; --i)
            stack.push_back({f.item->GetSubItem(i), f.depth + 1});
    }
    return out;
}

// The same dump made by Python's ElementTree from a file.
const char* kPythonDump = R"(
import re, sys, xml.etree.ElementTree as ET
def norm(t):
    return ' '.join(p for p in re.split(r'[\x00-\x20]+', t or '') if p)
def esc(t):
    return t.replace('\\', '\\\\').replace('\n', '\\n')
def dump(e, d, out):
    pieces = [norm(e.text)] + [norm(c.tail) for c in e]
    attrs = ''.join(' %s=%s' % (k, esc(v)) for k, v in sorted(e.attrib.items(), key=lambda kv: kv[0].lower()))
    out.append('  ' * d + e.tag + attrs + ' |' + ' '.join(p for p in pieces if p))
    for c in e:
        dump(c, d + 1, out)
for path in sys.argv[1:]:
    out = []
    dump(ET.parse(path).getroot(), 0, out)
    sys.stdout.buffer.write(('\n'.join(out) + '\n').encode('utf-8'))
    sys.stdout.buffer.write(b'\x00')
)";

// The script ends each document's dump with a zero byte, which cannot occur in XML text, so dumps
// of many lines can be cut apart. One run of Python serves all paths, and the dumps come back in
// the order of the paths. Output after the last zero byte is dropped, so callers check the number
// of dumps before they index them.
std::vector<std::string> PythonDumps(const std::vector<std::string>& paths) {
    std::string all = RunPython(kPythonDump, paths);
    std::vector<std::string> dumps;
    size_t at = 0;
    for (size_t end; (end = all.find('\0', at)) != std::string::npos; at = end + 1)
        dumps.push_back(all.substr(at, end - at));
    return dumps;
}

// Binary mode keeps "\r\n" and non-ASCII bytes as given on every platform. The temporary stream is
// closed at the end of the statement, so the file is complete when a reader opens it next.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(XmlParser, SettingsFileTakesTheElementsName) {
    auto item = ParseXml("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<GPU Enable=\"0\"/>\n");
    EXPECT_EQ(Dump(*item), "GPU Enable=0 |\n");
}

TEST(XmlParser, TextPiecesAndValues) {
    // Several results are particular to this loader. A raw line break inside a quoted value is
    // dropped ("one\ntwo" gives "onetwo"), a value may stand without quotes, and the text after
    // the root's end is not read at all, so "junk <b>" raises no error. Pieces of text parted by
    // markup are joined with a blank, and CDATA is not unescaped: 1, "&amp;" and 2 give "1 &amp;
    // 2". The reference &#10; becomes a line feed, which the dump then shows as a blank, while
    // &#13; stays as it is written.
    struct Case {
        const char* xml;
        const char* dump;
    } cases[] = {
        {"<a>  x \n  y  </a>", "a |x y\n"},
        {"<a>x<b/>y</a>", "a |x y\n  b |\n"},
        {"<a v=\"one\ntwo\"/>", "a v=onetwo |\n"},
        {"<a v=b w = \"c\"/>", "a v=b w=c |\n"},
        {"<a v='x' w='say \"hi\"'/>", "a v=x w=say \"hi\" |\n"},
        {"<!-- note --><a/>", "a |\n"},
        {"<a><!-- a\n -- comment -->x</a>", "a |x\n"},
        {"<a><![CDATA[ x < y ]]></a>", "a |x < y\n"},
        {"<a>1<![CDATA[&amp;]]>2</a>", "a |1 &amp; 2\n"},
        {"<a/>junk <b>", "a |\n"},
        {"<a>&lt;&amp;&#10;&#13;</a>", "a |<& &#13;\n"},
        {"<a v=\"&quot;&#10;\"/>", "a v=\"\\n |\n"},
        {"<!DOCTYPE a><a/>", "a |\n"},
        {"<?pi a=\"1\"?><a/>", "a |\n"},
        {"<a>\n\n\n<b/>\n\n</a>", "a |\n  b |\n"}, // blank lines are not the end
        {"<a\n\nv\n\n=\n\n\"1\"\n\n/>", "a v=1 |\n"},
        // A repeated name is held once: the first spelling, the last value.
        {"<a b=\"2\" B=\"1\"/>", "a b=1 |\n"},
        {"<a z=\"1\" b=\"2\" Z=\"3\" a=\"4\" B=\"5\"/>", "a a=4 b=5 z=3 |\n"},
        {"<A><b></B></a>", "A |\n  b |\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Dump(*ParseXml(c.xml)), c.dump) << c.xml;
}

// Names and texts that are all ASCII are kept one byte a character, others
// in 16 bits; a value joined from pieces is made exact once its element ends.
// Either way they read, compare and save as they were read.
TEST(XmlParser, AsciiTextsAreKeptInEightBits) {
    // The value arrives in three pieces around two sub-items, the last of them only white space.
    // That one must leave no blank behind "last".
    const std::string xml = "<root k=\"plain\" \xC3\xA9t\xC3\xA9=\"caf\xC3\xA9\">\n"
                            "  first piece\n  <sub/>\n  second &amp; last\n"
                            "  <w\xC3\xA9>d\xC3\xA9j\xC3\xA0</w\xC3\xA9>\n</root>";
    std::unique_ptr<NXmlItem> root = ParseXml(xml);
    EXPECT_TRUE(root->GetName().IsLiteral());
    EXPECT_TRUE(root->GetValue().IsLiteral());
    EXPECT_EQ(root->GetValue(), "first piece second & last");
    // Index 1 is "k" although it comes first in the markup. Attributes are held in order of name,
    // and "\xC3\xA9t\xC3\xA9" sorts before "k", so the order is not that of the code points.
    EXPECT_TRUE(root->GetAttributeAt(1).value.IsLiteral());
    ASSERT_EQ(root->GetAttributeCount(), 2);
    EXPECT_FALSE(root->GetAttributeAt(0).name.IsLiteral());
    EXPECT_EQ(root->GetRequiredAttribute(NString::FromUtf8("\xC3\xA9t\xC3\xA9")),
              NString::FromUtf8("caf\xC3\xA9"));
    NXmlItem* w = root->GetSubItem(1);
    EXPECT_FALSE(w->GetName().IsLiteral());
    EXPECT_EQ(w->GetValue(), NString::FromUtf8("d\xC3\xA9j\xC3\xA0"));
    // Asked for with a capital W while the document has a small one: lookup ignores case for names
    // kept in 16 bits as well.
    EXPECT_TRUE(root->HasSubItem(NString::FromUtf8("W\xC3\xA9")));
    NMemoryStream out;
    root->SaveToStream(out, true, "utf-8"_ns);
    // Saving and loading again must give the same tree, which shows that neither way of keeping
    // the text is lost or mangled on output.
    std::unique_ptr<NXmlItem> again = ParseXml(Content(out));
    EXPECT_EQ(Dump(*again), Dump(*root));
}

// A reference and the closing quote at every place of texts around the widths
// that the searches take at once.
TEST(XmlParser, ReferencesAndQuotesAtEveryPlace) {
    // Lengths 0 to 39 with each split give 820 documents. For length 3 and place 1 the attribute
    // is "x&amp;yy" and the text "yy&lt;x", which must read as "x&yy" and "yy<x". The text has the
    // two parts swapped, so the reference sits at a different distance from the start there.
    for (int length = 0; length < 40; ++length) {
        for (int at = 0; at <= length; ++at) {
            const std::string before(static_cast<size_t>(at), 'x');
            const std::string after(static_cast<size_t>(length - at), 'y');
            std::unique_ptr<NXmlItem> item = ParseXml("<a v=\"" + before + "&amp;" + after + "\">" +
                                                      after + "&lt;" + before + "</a>");
            ASSERT_EQ(item->GetRequiredAttribute("v"_ns).ToUtf8(), before + "&" + after);
            ASSERT_EQ(item->GetValue().ToUtf8(), after + "<" + before);
        }
    }
    // Each default reference as usually spelt, in other cases and cut short.
    const struct {
        const char* text;
        const char* value;
    } references[] = {{"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
                      {"&LT;&Gt;&AMP;&Quot;&APOS;", "<>&\"'"},
                      {"&lt&gt;", "&lt>"},
                      {"&am;&amp", "&am;&amp"},
                      {"&quo;&apo;&quote;", "&quo;&apo;&quote;"},
                      {"x&gt", "x&gt"},
                      {"a&#10;&#x3C;", "a\n<"}};
    for (const auto& r : references)
        EXPECT_EQ(ParseXml(std::string("<a>") + r.text + "</a>")->GetValue().ToUtf8(), r.value)
            << r.text;
}

TEST(XmlParser, NumericCharacterReferences) {
    // &#x1D11E; lies above U+FFFF, so it takes two 16-bit units in memory and must come back as
    // one four-byte UTF-8 sequence. The last case shows that text is decoded once: "&amp;#233;"
    // becomes "&#233;", and that result is not searched for references again.
    struct Case {
        const char* xml;
        const char* dump;
    } cases[] = {
        {"<a v=\"&#233;&#x20AC;&#x20ac;&#x1D11E;\">&#233; &#x20AC;</a>",
         "a v=\xc3\xa9\xe2\x82\xac\xe2\x82\xac\xf0\x9d\x84\x9e |\xc3\xa9 \xe2\x82\xac\n"},
        // A tab stays in an attribute value; element text reads white space
        // as one blank, so there references to it stay as text.
        {"<a v=\"1&#9;2\">x&#9;y&#32;z</a>", "a v=1\t2 |x&#9;y&#32;z\n"},
        {"<a v=\"&#10;&#xA;&#13;\"/>", "a v=\\n\\n&#13; |\n"},
        // Nothing a save could not carry back, and nothing that is no reference.
        {"<a v=\"&#0;&#xFEFF;&#xD800;&#x110000;&#99999999999;&#;&#x;&#X41;&#65\"/>",
         "a v=&#0;&#xFEFF;&#xD800;&#x110000;&#99999999999;&#;&#x;&#X41;&#65 |\n"},
        // The library's own files escape every "&".
        {"<a v=\"&amp;#233;\">&amp;#x41;</a>", "a v=&#233; |&#x41;\n"},
    };
    // The document is printed with a failure, since the dump alone does not tell which row it
    // belongs to.
    for (const Case& c : cases)
        EXPECT_EQ(Dump(*ParseXml(c.xml)), c.dump) << c.xml;
}

TEST(XmlParser, ARepeatedAttributeIsSavedOnce) {
    auto item = ParseXml("<GPU Enable=\"1\" Enable=\"2\"/>");
    // The second value has replaced the first, and the lookup finds it under a name in other case.
    EXPECT_EQ(item->GetAttributeOr("enable"_ns, ""_ns), "2");
    // Must overwrite the one attribute held. If both had been kept, the saved element would carry
    // Enable twice, which is not well-formed XML.
    item->SetAttribute("Enable"_ns, "0"_ns);
    NMemoryStream saved;
    item->SaveToStream(saved, false, "utf-8"_ns);
    EXPECT_EQ(Content(saved), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<GPU Enable=\"0\"/>\n");
}

TEST(XmlParser, ProcessingInstructionsAreNoElements) {
    // An instruction may end in "/>" as well as in "?>". Inside an element it adds no sub-item,
    // and its attributes do not reach the element around it.
    EXPECT_EQ(Dump(*ParseXml("<?x/><a><?y a=\"1\"/><b/></a>")), "a |\n  b |\n");
    // An instruction alone counts as something read, so the load reports true although it has no
    // element to give and the item keeps its name.
    bool result = true;
    auto item = ParseXml("<?x/>", &result);
    EXPECT_TRUE(result);
    EXPECT_EQ(Dump(*item), "start |\n");
}

TEST(XmlParser, CompressedExpansionIsBounded) {
    // 65 MiB of blank lines inside an element: nothing of it is kept, so
    // only the bound stops the load.
    NMemoryStream packed;
    {
        NZlibStream zip(&packed, true, 100);
        std::string head = "<a>";
        zip.Write(head.data(), static_cast<int32_t>(head.size()));
        std::string lines(1 << 20, '\n');
        // 65 times 1048576 is 68157440 bytes, one block more than the bound of 67108864 (64 times
        // 1048576). The element is left open, but the size has to be reported before the end of
        // the input could be.
        for (int i = 0; i < 65; ++i)
            zip.Write(lines.data(), static_cast<int32_t>(lines.size()));
        // The compressed data must be finished and the stream closed before packed is rewound and
        // read, hence the inner block.
        zip.Finish();
        zip.Close();
    }
    packed.Seek(0, 0);
    NXmlItem item;
    EXPECT_NEXCEPTION(
        item.LoadCompressed(packed),
        "Invalid file contents. The compressed XML expands to more than 67108864 bytes.", 256);
}

TEST(XmlParser, BadMarkupThrows) {
    const char* prefix = "Invalid file contents. ";
    // The code is checked with the message. Broken markup gives 256 and the prefix, while text
    // before the root and an unknown encoding give 0 and a message without it. "</a>" with nothing
    // open is reported like a wrong name, and input that ends inside a tag, as in "<a", must throw
    // and not be taken as complete.
    struct Case {
        const char* xml;
        std::string message;
        int code;
    } cases[] = {
        {"<a b></a>", std::string(prefix) + "Invalid character found where attribute was expected.",
         256},
        {"<a b=>x</a>",
         std::string(prefix) + "Invalid character found where attribute was expected.", 256},
        {"<a b=/>", std::string(prefix) + "Invalid character found where attribute was expected.",
         256},
        {"<a></b>", std::string(prefix) + "Invalid closing element name.", 256},
        {"</a>", std::string(prefix) + "Invalid closing element name.", 256},
        {"<a></a x>", std::string(prefix) + "Invalid closing element syntax.", 256},
        {"<", std::string(prefix) + "No element name found.", 256},
        {"<a/x>", std::string(prefix) + "Invalid element finishing sequence.", 256},
        {"<a =\"1\">",
         std::string(prefix) + "Special character found where attribute was expected.", 256},
        {"<?xml ? x?>", std::string(prefix) + "Invalid special element sequence.", 256},
        {"<a v=\"open", std::string(prefix) + "No ending delimiter found.", 256},
        {"<a><!-- never closed", std::string(prefix) + "No ending delimiter found.", 256},
        {"<a><![CDATA[ never", std::string(prefix) + "No ending delimiter found.", 256},
        {"<a><!DOCTYPE", std::string(prefix) + "No ending delimiter found.", 256},
        {"<a", std::string(prefix) + "Invalid character found where attribute was expected.", 256},
        {"hello<a/>", "Text outside of any element.", 0},
        {"<?xml version=\"1.0\" encoding=\"klingon\"?><a/>", "No codec found for encoding klingon.",
         0},
    };
    for (const Case& c : cases) {
        // The check is one macro for all rows, so the trace is what names the failing document.
        SCOPED_TRACE(c.xml);
        EXPECT_NEXCEPTION(ParseXml(c.xml), c.message, c.code);
    }
}

// End tags are matched against the open element where they are read: the
// same folding as every name comparison, and a name cut by a line end or the
// end of the input.
TEST(XmlParser, EndTagNames) {
    const std::string longName(40, 'n');
    // Folding goes beyond case: "</CAFE>" closes an element whose name ends in an accented letter.
    // Blanks and line ends may stand before and after the name, and "<b/>" must already be closed
    // when "</a>" is matched.
    const char* matches[] = {
        "<Item></iTEM>",    "<caf\xc3\xa9></CAFE>", "<a></a\n>",
        "<a></\n  a  \n >", "<a><b/></a>",          "<a><b></B\r\n></a>",
    };
    for (const char* xml : matches) {
        SCOPED_TRACE(Escaped(xml));
        bool result = false;
        auto item = ParseXml(xml, &result);
        EXPECT_TRUE(result);
    }
    {
        // A long name with a line end right behind it, and an open element whose sub-item has come
        // and gone in between.
        auto item = ParseXml("<" + longName + "><x/></" + longName + "\n>");
        EXPECT_EQ(Dump(*item), longName + " |\n  x |\n");
    }
    const std::string name = "Invalid file contents. Invalid closing element name.";
    const std::string syntax = "Invalid file contents. Invalid closing element syntax.";
    // Two messages are told apart. A name that differs, or is missing as in "</>", is a name
    // error. The right name followed by anything but blanks and ">", or cut off by the end of the
    // input, is a syntax error, and so is "</=>". The long names are one character too long and
    // one too short, so comparing only the common part would not be enough.
    const std::pair<std::string, std::string> fails[] = {
        {"<ab></a>", name},
        {"<a></ab>", name},
        {"<a></a b>", syntax},
        {"<a></>", name},
        {"<a></=>", syntax},
        {"<a></a", syntax},
        {"<a></", syntax},
        {"<" + longName + "></" + longName + "m>", name},
        {"<" + longName + "></" + longName.substr(1) + ">", name},
    };
    for (const auto& [xml, message] : fails) {
        SCOPED_TRACE(Escaped(xml));
        EXPECT_NEXCEPTION(ParseXml(xml), message, 256);
    }
}

TEST(XmlParser, ItemsReadBeforeAFailureStay) {
    NXmlItem item("x"_ns);
    NMemoryStream stream;
    // "</d>" fails while "c" is still open. By then the item has its new name and both sub-items,
    // so a caller that catches the exception holds a partly loaded tree and not the former
    // content.
    SetBytes(stream, "<a><b/><c></d></a>");
    EXPECT_NEXCEPTION(item.LoadFromStream(stream),
                      "Invalid file contents. Invalid closing element name.", 256);
    EXPECT_EQ(Dump(item), "a |\n  b |\n  c |\n");
}

TEST(XmlParser, InputWithoutElements) {
    // Starts as true, so that the false expected below can only come from the load.
    bool result = true;
    auto empty = ParseXml("", &result);
    EXPECT_FALSE(result);
    EXPECT_EQ(empty->GetName(), "start");
    auto text = ParseXml("   \n\n  ", &result);
    EXPECT_FALSE(result);

    // A declaration holds no element either, yet it makes the load return true, unlike input that
    // is empty or blank.
    auto declaration = ParseXml("<?xml version=\"1.0\"?>", &result);
    EXPECT_TRUE(result);
    EXPECT_EQ(Dump(*declaration), "start |\n");

    // Neither the item nor the input supplies a name here, and the load throws instead of
    // returning false.
    NXmlItem unnamed;
    NMemoryStream stream;
    SetBytes(stream, "<!-- only a comment -->");
    EXPECT_NEXCEPTION(unnamed.LoadFromStream(stream), "The XML does not contain any elements.", 0);
}

TEST(XmlParser, LoadingReplacesTheContent) {
    NXmlItem item("x"_ns);
    // An attribute, a value and a sub-item are set first, because a load that merged instead of
    // replacing would show one of them in the dump.
    item.SetAttribute("old"_ns, "1"_ns);
    item.SetValue("old"_ns);
    item.AddSubItem("old"_ns);
    NMemoryStream stream;
    SetBytes(stream, "<new k=\"v\"><s/></new>");
    EXPECT_TRUE(item.LoadFromStream(stream));
    EXPECT_EQ(Dump(item), "new k=v |\n  s |\n");
    // Depth counts from the loaded item as 0, so a direct sub-item has 1.
    EXPECT_EQ(item.GetSubItem(0)->GetDepth(), 1);
}

TEST(XmlParser, LoadingIntoASubItemStopsAtItsEnd) {
    NXmlItem outer("outer"_ns);
    NXmlItem* inner = outer.AddSubItem("inner"_ns);
    NMemoryStream stream;
    // "inner" itself turns into "x". Its element ends at "</x>" and the load stops there; reading
    // on would have to put "z" somewhere in the tree, and the dump shows it nowhere.
    SetBytes(stream, "<x><y/></x><z/>");
    inner->LoadFromStream(stream);
    EXPECT_EQ(Dump(outer), "outer |\n  x |\n    y |\n");
}

TEST(XmlParser, DeclarationSwitchesTheEncoding) {
    // Latin-1 bytes after the declaration; the line of the declaration itself
    // is read as UTF-8.
    auto item = ParseXml("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<a v=\"\xE9\">\xFC</a>");
    EXPECT_EQ(Dump(*item), "a v=\xC3\xA9 |\xC3\xBC\n");
    // ElementTree's apostrophes, with and without the "?" attached.
    for (const char* declaration : {"<?xml version='1.0' encoding='ISO-8859-1'?>",
                                    "<?xml version='1.0' encoding='ISO-8859-1' ?>",
                                    "<?xml encoding='ISO-8859-1' version='1.0'?>"}) {
        // The line feed again puts the Latin-1 byte on a line of its own, behind the switch. The
        // order of the two attributes in the declaration must not matter.
        auto latin = ParseXml(std::string(declaration) + "\n<a>\xE9</a>");
        EXPECT_EQ(Dump(*latin), "a |\xC3\xA9\n") << declaration;
    }
}

TEST(XmlParser, DeepNestingNeedsNoStack) {
    // A million levels would overflow the call stack if loading, counting, saving or freeing
    // recursed once a level. The item is freed when the test ends, so its destruction is covered
    // too.
    const int depth = 1000000;
    std::string xml;
    // Each level takes 7 bytes, 3 for "<n>" and 4 for "</n>", so 8 a level leaves room for the "x"
    // as well.
    xml.reserve(depth * 8);
    for (int i = 0; i < depth; ++i)
        xml += "<n>";
    xml += "x";
    for (int i = 0; i < depth; ++i)
        xml += "</n>";
    auto item = ParseXml(xml);
    // The root is an "n" too but is not counted, hence one less than the depth.
    EXPECT_EQ(item->CountSubItemsRecursive("n"_ns), depth - 1);
    NMemoryStream out;
    item->SaveToStream(out, true, "utf-8"_ns);
    // A line feed follows the end of the root's one sub-item and of the root.
    std::string expected =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n" + xml.substr(0, xml.size() - 4) + "\n</n>\n";
    EXPECT_TRUE(Content(out) == expected); // too long to print
    NMemoryStream indented;
    item->SaveToStream(indented, false, "utf-8"_ns);
    // Only a lower bound: with indentation a level must take more than 32 bytes on average,
    // against 7 in the compact form.
    EXPECT_GT(indented.GetSize(), 32 * depth);
}

TEST(XmlParser, CompressedAndPlainBothLoad) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<doc a=\"1\"><s>text</s></doc>\n";
    NMemoryStream packed;
    {
        NZlibStream zip(&packed, true, 100);
        zip.Write(xml.data(), static_cast<int32_t>(xml.size()));
        zip.Finish();
        zip.Close();
    }
    NMemoryStream plain;
    // A few bytes before the document: loading starts at the stream's position.
    SetBytes(plain, "xyz" + xml);
    plain.Seek(3, 0);
    packed.Seek(0, 0);
    // The same call takes both forms, so a caller need not know whether its stream is compressed.
    for (NMemoryStream* stream : {&packed, &plain}) {
        NXmlItem item;
        item.LoadCompressed(*stream);
        EXPECT_EQ(Dump(item), "doc a=1 |\n  s |text\n");
    }
    NMemoryStream nothing;
    NXmlItem item("keep"_ns);
    item.LoadCompressed(nothing); // neither form holds markup: nothing to load
    EXPECT_EQ(item.GetName(), "keep");
}

TEST(XmlTokenizer, Operations) {
    NMemoryStream stream;
    // Each call below goes on where the one before stopped, so the order of the checks is part of
    // the test and a wrong step shows in all that follow.
    SetBytes(stream, "  word<x>\n\n  tail \"q\"\nend-->rest");
    NTextReader reader(&stream, "utf-8"_ns, 4); // small buffer: lines cross refills
    NXmlTokenizer t(&reader);
    // The second list names characters that are tokens by themselves. That is why "word" ends at
    // "<" although no blank stands between them.
    t.SetClasses("", "<>\"");
    EXPECT_EQ(t.NextToken(), "word");
    EXPECT_EQ(t.NextToken(), "<"); // left in place
    EXPECT_EQ(t.SkipToSingle(), u'<');
    // Returns 0 and consumes nothing when the next character is not one of the singles; the "x" is
    // still there for ReadChar.
    EXPECT_EQ(t.SkipToSingle(), 0); // a word follows
    EXPECT_EQ(t.ReadChar(), u'x');
    EXPECT_EQ(t.PeekChar(), u'>');
    EXPECT_EQ(t.ReadChar(), u'>');
    // The two line feeds and two blanks before "tail" shrink to one blank. The quotation mark is
    // consumed but not returned, which is why the next read starts at "q".
    EXPECT_EQ(t.ReadWordsUntil(u'"'), " tail ");
    EXPECT_EQ(t.ReadUntilDelimiter(u'"', false), "q");
    // The line feed before "end" comes out as a blank, and "-->" is consumed, leaving "rest".
    EXPECT_EQ(t.ReadUntilText("-->"_ns), " end");
    EXPECT_EQ(t.ReadNonBlank(), u'r');
    EXPECT_FALSE(t.IsEnd());
    EXPECT_EQ(t.NextToken(), "est");
    EXPECT_EQ(t.NextToken(), "");
    EXPECT_TRUE(t.IsEnd());
    // Without a reader the tokenizer acts like one at the end of its input: reading gives 0 and
    // does not fail.
    NXmlTokenizer none(nullptr);
    EXPECT_EQ(none.ReadChar(), 0);
    EXPECT_TRUE(none.IsEnd());
}

// --- Against Python's parsers --------------------------------------------------------------

// Words collected with their blanks collapsed, in runs of every length
// around the widths the reader takes at once, with blanks, line ends and
// characters from U+8000 up at every place: the same as the character by
// character collapse of ReadUntilDelimiter.
TEST(XmlTokenizer, CollectedWordsMatchTheCollapsedText) {
    const std::string pieces[] = {"a",
                                  "bc",
                                  "defghij",
                                  "klmnopqr",
                                  " ",
                                  "\t",
                                  "\n",
                                  "\r\n",
                                  "<",
                                  "\xc3\xa9",
                                  "\x01",
                                  "\xe8\x80\x80",
                                  "\xef\xbf\xbf",
                                  std::string(17, 'z')};
    // A fixed seed makes each run build the same inputs, so a failing round can be repeated. The
    // unsigned product may wrap, which is well defined.
    uint32_t seed = 99;
    for (int round = 0; round < 400; ++round) {
        std::string bytes;
        for (int i = 0; i < 1 + round % 60; ++i) {
            seed = seed * 1103515245u + 12345u;
            // The upper bits are used because the low bits of such a generator repeat after short
            // cycles.
            bytes += pieces[(seed >> 16) % std::size(pieces)];
        }
        // Gives the last run a delimiter to end at, whatever pieces were drawn.
        bytes += "<";
        NMemoryStream a, b;
        SetBytes(a, bytes);
        SetBytes(b, bytes);
        NXmlTokenizer words(a), collapsed(b);
        // One read for each "<" in the input, the added one included, so both tokenizers pass over
        // the whole input and neither reads beyond its last delimiter.
        for (size_t i = 0, n = std::count(bytes.begin(), bytes.end(), '<'); i < n; ++i)
            ASSERT_EQ(words.ReadWordsUntil(u'<'), collapsed.ReadUntilDelimiter(u'<', true))
                << round << " " << i;
    }
}

TEST(XmlTokenizer, ReadingTheStreamItselfMatchesTheTextReader) {
    // Bytes of every kind (ASCII, sequences whole and broken, CR, LF, 0,
    // U+FEFF, stray continuation bytes), read whole and after a switch to
    // another codec, come out as a UTF-8 text reader gives them.
    const std::string pieces[] = {"ab",
                                  " ",
                                  "\t",
                                  "\r",
                                  "\n",
                                  "\r\n",
                                  std::string(1, '\0'),
                                  "\xc3\xa9",
                                  "\xe2\x82\xac",
                                  "\xf0\x9d\x84\x9e",
                                  "\xef\xbb\xbf",
                                  "\xc3",
                                  "\x80",
                                  "\xff",
                                  "\xe2\x82",
                                  "\xc0\x8d",
                                  "<x a=\"1\"/>"};
    uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
        std::string bytes;
        int n = 1 + round % 40;
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            size_t k = (seed >> 16) % (sizeof pieces / sizeof pieces[0]);
            bytes += pieces[k];
        }
        if (round % 7 == 0)
            bytes += std::string(1500, 'z') + "\xc3\xa9"; // across the 1024-byte buffer
        // Each input is read four times: by character and by words, with and without a change of
        // codec. New streams and tokenizers are made each time, since a read uses them up.
        for (bool switching : {false, true}) {
            for (bool collapse : {false, true}) {
                NMemoryStream a, b;
                SetBytes(a, bytes);
                SetBytes(b, bytes);
                NTextReader reader(&a, "utf-8"_ns, 1024);
                NXmlTokenizer viaReader(&reader);
                NXmlTokenizer direct(b);
                std::u16string x, y;
                // The inputs stay below 2000 bytes, so this limit is far out of reach for a reader
                // that works; it only keeps one that does not reach its end from hanging the test.
                for (int step = 0; step < 100000; ++step) {
                    // The switch comes after three reads, usually in the middle of a line. Both
                    // readers must agree on which bytes the old codec had already taken and which
                    // the new one decodes.
                    if (switching && step == 3) {
                        viaReader.SetCodec(FindCodec("ISO-8859-1"_ns));
                        direct.SetCodec(FindCodec("ISO-8859-1"_ns));
                    }
                    if (collapse) {
                        NString p = viaReader.ReadWordsUntil(u'<');
                        NString q = direct.ReadWordsUntil(u'<');
                        // The separator makes the limits between reads count: "ab" then "c" would
                        // otherwise compare equal to "a" then "bc".
                        x += p.ToU16String() + u'|';
                        y += q.ToU16String() + u'|';
                    } else {
                        x += viaReader.ReadChar();
                        y += direct.ReadChar();
                    }
                    // Compared at each step so that both sides make the same number of reads. The
                    // end cannot be told from a returned 0, because zero bytes also occur in the
                    // input.
                    ASSERT_EQ(viaReader.IsEnd(), direct.IsEnd());
                    if (direct.IsEnd())
                        break;
                }
                ASSERT_EQ(x, y) << round;
            }
        }
    }
}

TEST(XmlReference, WrittenDocumentsParseTheSameInPythonAndXmllint) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    if (!HavePython())
        GTEST_SKIP();
    TempDir dir;
    NXmlItem doc("doc"_ns);
    doc.SetAttribute("q"_ns, U("\"quoted\" & <tagged> 'apos' é € 𝄞"));
    doc.SetAttribute("empty"_ns, ""_ns);
    // Line breaks added by the writer change the white space of the text, but the dumps collapse
    // it on both sides, so only a lost or split word would show.
    doc.SetValue(U("A long text value that is much longer than sixty characters, with <markup> & "
                   "entities, so that the writer breaks it into lines."));
    NXmlItem* list = doc.AddSubItem("list"_ns);
    for (int i = 0; i < 5; ++i) {
        NXmlItem* entry = list->AddSubItem("entry"_ns);
        entry->SetAttributeInt("n"_ns, i);
        entry->SetAttributeDouble("d"_ns, i / 3.0);
        entry->SetValue(U("line one\nline two"));
    }
    NXmlItem* deep = doc.AddSubItem("deep"_ns);
    for (int i = 0; i < 40; ++i)
        deep = deep->AddSubItem("d"_ns);
    deep->SetValue("bottom"_ns);

    std::vector<std::string> paths, expected;
    for (bool compact : {false, true})
        for (const char* codec : {"utf-8", "utf-16", "ISO-8859-1"}) {
            bool latin = std::string(codec) == "ISO-8859-1";
            // ISO-8859-1 has no euro sign and no musical clef, so that file gets a shorter value.
            // The attribute is set anew for each file, because the same document is saved six
            // times.
            doc.SetAttribute("q"_ns, latin ? U("\"quoted\" & <tagged> 'apos' é")
                                           : U("\"quoted\" & <tagged> 'apos' é € 𝄞"));
            std::string path = dir.path() + "/" + (compact ? "c-" : "i-") + codec + ".xml";
            doc.SaveToFile(NString::FromUtf8(path), compact, NString(codec));
            paths.push_back(path);
            // Taken now and not after the loop, since the next round may change the attribute.
            expected.push_back(Dump(doc));
            if (std::string(codec) == "utf-16")
                continue; // loading reads UTF-8 up to the declaration
            NXmlItem back;
            back.LoadFromFile(NString::FromUtf8(path));
            EXPECT_EQ(Dump(back), expected.back()) << path;
        }
    // Makes xmllint only parse the files without printing them, so a status of 0 means that all
    // are well-formed. The UTF-16 files are checked by it and by Python alone.
    std::vector<std::string> args{"--noout"};
    args.insert(args.end(), paths.begin(), paths.end());
    NProcessResult lint = RunProgram("/usr/bin/xmllint", args);
    EXPECT_EQ(lint.status, 0) << lint.err;
    std::vector<std::string> dumps = PythonDumps(paths);
    // Stops the test if a dump is missing, because the loop below indexes both lists with the same
    // number.
    ASSERT_EQ(dumps.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(dumps[i], expected[i]) << paths[i];
}

TEST(XmlReference, DocumentsWrittenByElementTreeLoad) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    if (!HavePython())
        GTEST_SKIP();
    TempDir dir;
    // ElementTree writes the declaration in apostrophes, attributes in
    // quotation marks and empty elements as "<x />".
    RunPython(R"(
import sys, xml.etree.ElementTree as ET
root = ET.Element('settings', {'b': '2', 'A': 'x & "y" <z>', 'line': 'one\ntwo'})
root.text = 'head text '
for i in range(3):
    e = ET.SubElement(root, 'item', {'n': str(i)})
    e.text = 'value %d with  spaces' % i
    e.tail = ' tail %d ' % i
ET.SubElement(root, 'empty')
ET.SubElement(ET.SubElement(root, 'outer'), 'inner', {'k': 'caf\u00e9'}).text = '\u00fc'
d = sys.argv[1]
open(d + '/decl.xml', 'wb').write(ET.tostring(root, encoding='utf-8', xml_declaration=True))
open(d + '/nodecl.xml', 'wb').write(ET.tostring(root, encoding='utf-8'))
ET.ElementTree(root).write(d + '/latin.xml', encoding='ISO-8859-1', xml_declaration=True)
ET.indent(root)
ET.ElementTree(root).write(d + '/indented.xml', encoding='utf-8', xml_declaration=True)
)",
              {dir.path()});
    // Hand-written ones with comments, CDATA sections and a quoted declaration.
    WriteFile(dir.path() + "/comments.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- before -->\n<r a=\"1\">\n"
              "  <!-- inside\n     over lines -->\n  text <![CDATA[ <raw> & stuff ]]> more\n"
              "  <c><![CDATA[x]]></c>\n  <c2 v=\"&lt;&#10;&gt;\"/>\n</r>\n<!-- after -->\n");
    // Line ends of CR LF, a blank line inside the root and a declaration in apostrophes, combined
    // in one file.
    WriteFile(dir.path() + "/single.xml",
              "<?xml version='1.0' encoding='utf-8'?>\r\n<r>\r\n\r\n  <s t=\"x\"/>\r\n</r>\r\n");
    std::vector<std::string> paths;
    for (const char* name :
         {"decl.xml", "nodecl.xml", "latin.xml", "indented.xml", "comments.xml", "single.xml"})
        paths.push_back(dir.path() + "/" + name);
    // Python's reading of the files is the expected result, so no tree is written out by hand
    // here.
    std::vector<std::string> dumps = PythonDumps(paths);
    ASSERT_EQ(dumps.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        NXmlItem item;
        item.LoadFromFile(NString::FromUtf8(paths[i]));
        EXPECT_EQ(Dump(item), dumps[i]) << paths[i];
    }
}

// A loaded tree's items and texts live in slabs: every way of removing or
// changing them works as for items made one by one, and the tree may be taken
// apart on another thread (ThreadSanitizer and AddressSanitizer watch it).
TEST(XmlParser, LoadedTreesEditedAndFreedOnAnotherThread) {
    // Every "e" has its text in two pieces around "<s/>", so its value reads "value 7 more" for id
    // 7.
    std::string xml = "<r>";
    for (int i = 0; i < 2000; ++i)
        xml += "<e id=\"" + std::to_string(i) + "\" k=\"v\">value " + std::to_string(i) +
               "<s/>more</e>";
    xml += "</r>";
    auto root = ParseXml(xml);
    ASSERT_EQ(root->GetSubItemCount(), 2000);
    // This string, like kept below, is taken from the tree and read after the tree is gone, so it
    // must not depend on the tree's memory.
    NString value = root->GetSubItem(7)->GetValue();
    // All later indexes move down by one: index 1 is now the element with id 2, and index 4 the
    // one with id 5, which is why kept is expected to be "5".
    root->GetSubItem(0)->Delete();
    root->GetSubItem(1)->DeleteSubItems();
    root->GetSubItem(2)->AddSubItem("new"_ns)->SetValue("added"_ns);
    NXmlItem* grown = root->GetSubItem(3);
    grown->SetValue(grown->GetValue() + " and still more"_ns);
    NXmlItem copy;
    // Copied after the edits and read after the original is deleted, so the copy has to own
    // everything it shows.
    copy = *root;
    NString kept = root->GetSubItem(4)->GetAttributeOr("id"_ns, NString());
    // Ownership leaves the unique_ptr and passes to the thread, which deletes the tree. Joining at
    // once makes sure that the deletion is finished before the checks begin.
    std::thread([tree = root.release()] { delete tree; }).join();
    EXPECT_EQ(value, "value 7 more");
    EXPECT_EQ(kept, "5");
    ASSERT_EQ(copy.GetSubItemCount(), 1999);
    EXPECT_EQ(copy.GetSubItem(0)->GetSubItemCount(), 1);
    EXPECT_EQ(copy.GetSubItem(1)->GetSubItemCount(), 0);
    // Sub-item 0 is the "s" from the document; the added one follows it at index 1.
    EXPECT_EQ(copy.GetSubItem(2)->GetSubItem(1)->GetValue(), "added");
    EXPECT_EQ(copy.GetSubItem(3)->GetValue(), "value 4 more and still more");
}

} // namespace
