/*
 * Checks NString's operations against results worked out in other ways. The first test runs a
 * Python script, reads one tab-separated record a line and repeats the named operation on the
 * decoded arguments. Another compares the one-pass replacements with plain stepwise forms on
 * random texts. The others hold literal inputs with expected outputs, and the last one covers
 * NStringBuilder, which appends to a target string in chunks. Helpers at the top convert lists and
 * hexadecimal fields, so that lists compare as UTF-8 texts.
 */
#include "nlibrary/core/array.h"
#include "nlibrary/core/charfilter.h"
#include "nlibrary/core/string.h"
#include "nlibrary/core/stringbuilder.h"

#include "python_reference.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Texts(const NStringArray& list) {
    std::vector<std::string> out;
    for (const NString& s : list)
        out.push_back(s.ToUtf8());
    return out;
}

NStringArray List(std::initializer_list<const char*> texts) {
    NStringArray list;
    for (const char* t : texts)
        list.Append(U(t));
    return list;
}

using Strings = std::vector<std::string>;

// --- Differential tests against Python's str ------------------------------------------------

// Generates random texts over a small alphabet and prints, one case a line, the
// operation, its UTF-8 arguments in hexadecimal and what Python's str gives.
// Lists are hexadecimal items joined by ":"; white space is codes 0-32 and case
// mapping touches A-Z only.
const char* kReferenceScript = R"PY(
import random, re
random.seed(4)
alphabet = "aAbBcC  ,,\t\n\r\x01.-xX\u00e9\u00c9\u3031"
ws = "".join(chr(i) for i in range(33))
up = str.maketrans("abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ")
low = str.maketrans("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz")
def h(s): return s.encode("utf-8").hex()
def hl(l): return ":".join(h(x) for x in l)
def text(n): return "".join(random.choice(alphabet) for _ in range(random.randint(0, n)))
def out(*fields): print("\t".join(str(f) for f in fields))
for _ in range(300):
    s = text(24)
    sep = random.choice(", \naX")
    out("split", h(s), h(sep), hl([p for p in s.split(sep) if p]))
    out("splitws", h(s), hl([p for p in re.split("[\x00-\x20]+", s) if p]))
    out("trim", h(s), h(s.strip(ws)), h(s.lstrip(ws)), h(s.rstrip(ws)))
    out("case", h(s), h(s.translate(up)), h(s.translate(low)))
    items = [text(4) or "q" for _ in range(random.randint(0, 4))]
    out("join", hl(items) if items else "-", h(sep + " "), h((sep + " ").join(items)))
    pat = text(3) or "a"
    rep = text(3)
    res, n = re.subn(re.escape(pat), lambda m: rep, s, flags=re.I | re.A)
    out("replacenocase", h(s), h(pat), h(rep), h(res), n)
    ch = random.choice("a ,\n\u00e9")
    out("replacechar", h(s), h(ch), h(rep), h(s.replace(ch, rep)), s.count(ch))
    start = random.randint(0, len(s) + 1)
    out("find", h(s), h(pat), start, s.find(pat, start) if start <= len(s) else -1,
        s.translate(low).find(pat.translate(low), start) if start <= len(s) else -1)
)PY";

std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}
NString H(const std::string& hex) {
    return NString::FromUtf8(FromHex(hex));
}
// The script puts no empty item into a list, so an empty field means an empty list and not one
// empty item; a join writes "-" for it. Example: "61:6263" gives "a" and "bc".
Strings HL(const std::string& field) {
    Strings out;
    if (field.empty() || field == "-")
        return out;
    std::stringstream in(field);
    std::string item;
    while (std::getline(in, item, ':'))
        out.push_back(FromHex(item));
    return out;
}

// Python counts code points and NString UTF-16 units, but the script's alphabet has no character
// above U+FFFF, so start positions and found positions mean the same on both sides.
TEST(StringOps, AgreeWithPython) {
    std::stringstream lines(RunPython(kReferenceScript));
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        std::string field;
        while (std::getline(fields, field, '\t'))
            f.push_back(field);
        // std::getline gives no last field when the line ends in its delimiter, so an empty last
        // field, such as a split without pieces, is put back here.
        if (line.back() == '\t')
            f.push_back("");
        SCOPED_TRACE(line);
        ASSERT_GE(f.size(), 3u);
        const std::string& op = f[0];
        NString s = op == "join" ? NString() : H(f[1]); // a join's input is a list
        if (op == "split") {
            NStringArray list;
            s.Split(H(f[2]).CharAt(0), list);
            EXPECT_EQ(Texts(list), HL(f[3]));
        } else if (op == "splitws") {
            NStringArray list;
            s.SplitWhiteSpace(list);
            EXPECT_EQ(Texts(list), HL(f[2]));
        } else if (op == "trim") {
            NString a = s, b = s, c = s;
            a.Trim();
            b.TrimLeft();
            c.TrimRight();
            EXPECT_EQ(a.ToUtf8(), FromHex(f[2]));
            EXPECT_EQ(b.ToUtf8(), FromHex(f[3]));
            EXPECT_EQ(c.ToUtf8(), FromHex(f[4]));
        } else if (op == "case") {
            EXPECT_EQ(NString::ToUpper(s).ToUtf8(), FromHex(f[2]));
            EXPECT_EQ(NString::ToLower(s).ToUtf8(), FromHex(f[3]));
        } else if (op == "join") {
            NStringArray list;
            for (const std::string& item : HL(f[1]))
                list.Append(NString::FromUtf8(item));
            EXPECT_EQ(NString::Join(list, H(f[2])).ToUtf8(), FromHex(f[3]));
        } else if (op == "replacenocase") {
            // The count is compared too, since a replacement equal to the pattern leaves the text
            // as it was. The script folds ASCII letters only, so é must not match É.
            int32_t n = s.ReplaceAllNoCase(H(f[2]), H(f[3]));
            EXPECT_EQ(s.ToUtf8(), FromHex(f[4]));
            EXPECT_EQ(n, std::stoi(f[5]));
        } else if (op == "replacechar") {
            int32_t n = s.ReplaceAll(H(f[2]).CharAt(0), H(f[3]));
            EXPECT_EQ(s.ToUtf8(), FromHex(f[4]));
            EXPECT_EQ(n, std::stoi(f[5]));
        } else if (op == "find") {
            // The start can lie one past the end of the text; both searches must then give -1.
            int32_t start = std::stoi(f[3]);
            EXPECT_EQ(s.Find(H(f[2]), start), std::stoi(f[4]));
            EXPECT_EQ(s.FindNoCase(H(f[2]), start), std::stoi(f[5]));
        } else {
            ADD_FAILURE() << "unknown case " << op;
        }
        ++checked;
    }
    // 300 rounds of eight records give 2400. Without this check, a script that printed nothing
    // would pass.
    EXPECT_EQ(checked, 2400);
}

// --- Replacing ----------------------------------------------------------------------------------

TEST(StringOps, ReplaceAllNoCaseDoesNotSearchReplacements) {
    // Each a becomes aa: b-aa-n-aa-n-aa. A search that went on inside the inserted text would find
    // a new a each time and never end.
    NString s = "banana"_ns;
    EXPECT_EQ(s.ReplaceAllNoCase("a"_ns, "aa"_ns), 3);
    EXPECT_EQ(s, "baanaanaa");

    NString t = "xAbyab"_ns;
    EXPECT_EQ(t.ReplaceFirstNoCase("AB"_ns, "-"_ns), 1);
    EXPECT_EQ(t, "x-yab");
    EXPECT_EQ(t.ReplaceFirstNoCase("zz"_ns, "-"_ns), 0);
    EXPECT_EQ(t.ReplaceAllNoCase(""_ns, "-"_ns), 0); // an empty pattern replaces nothing
    EXPECT_EQ(t, "x-yab");
}

// Blanks on both sides go with the character, and a line break is itself a blank, so a run counts
// once. In "a\n \t\n b\nc" the first five blanks fold into one space and the break before c into
// another: the count is 2.
TEST(StringOps, ReplaceCharAndBlanksFoldsRuns) {
    struct Case {
        const char* text;
        const char* expected;
        int32_t count;
    } cases[] = {
        {"a \n b", "a b", 1}, {"a\n\nb", "a b", 1}, {"a\n \t\n b\nc", "a b c", 2},
        {"\n", " ", 1},       {" \n x", " x", 1},   {"none", "none", 0},
        {"a\n", "a ", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NString s = U(c.text);
        EXPECT_EQ(s.ReplaceLineBreaks(" "_ns), c.count);
        EXPECT_EQ(s.ToUtf8(), c.expected);
    }
    NString s = "a , b,c"_ns;
    EXPECT_EQ(s.ReplaceCharAndBlanks(u',', ";"_ns), 2);
    EXPECT_EQ(s, "a;b;c");
}

TEST(StringOps, ReplaceListRepeatsPassesButEnds) {
    // Taken in list order, the first pass gives abd and then acd; a second pass turns the new c
    // into d, the third replacement.
    NString s = "abc"_ns;
    // b -> c, then c -> d: later passes see what earlier pairs produced.
    EXPECT_EQ(s.ReplaceAllNoCase(List({"c", "b"}), List({"d", "c"})), 3);
    EXPECT_EQ(s, "add");

    // A replacement that re-creates its pattern stops after a bounded number of passes.
    NString grow = "x"_ns;
    // Each replacement keeps the x and adds one y, so 64 of them give 1 + 64 = 65 characters.
    EXPECT_EQ(grow.ReplaceAllNoCase(List({"x"}), List({"xy"})), 64);
    EXPECT_EQ(grow.Length(), 65);
}

// Reference forms that replace step by step (delete, insert, search on after
// the insertion): the one-pass replacements must give the same texts.
int32_t StepwiseReplaceCharAndBlanks(std::u16string& s, char16_t ch, const std::u16string& rep) {
    int32_t count = 0;
    // Stands just after the last insertion. The search and the widening to the left stop here, so
    // blanks from a replacement are not eaten.
    size_t start = 0;
    while (start <= s.size()) {
        size_t p = s.find(ch, start);
        if (p == std::u16string::npos)
            break;
        // Widens the match over codes up to 32. In "a \n b", with ch the line break and rep one
        // space, p is 2, l becomes 1 and r becomes 3; three characters go and the text becomes "a
        // b".
        size_t l = p, r = p;
        while (l > start && s[l - 1] <= 32)
            --l;
        while (r + 1 < s.size() && s[r + 1] <= 32)
            ++r;
        s.erase(l, r - l + 1);
        s.insert(l, rep);
        // Going on after the insertion also lets the loop end when rep contains ch itself.
        start = l + rep.size();
        ++count;
    }
    return count;
}

// Removes from a < to the next >, whatever stands between, so "<a<b>c>" keeps "c>". A < without a
// later > ends the loop and stays.
void StepwiseStripTags(std::u16string& s) {
    size_t i = 0;
    for (;;) {
        size_t p = s.find(u'<', i);
        if (p == std::u16string::npos)
            break;
        size_t q = s.find(u'>', p);
        if (q == std::u16string::npos)
            break;
        s.erase(p, q - p + 1);
        i = p;
    }
}

TEST(StringOps, OnePassFormsMatchTheStepwiseAlgorithms) {
    std::mt19937 random(5);
    // The index is a remainder of 8, so the literal's closing zero is never picked and the texts
    // can be passed as zero-terminated strings.
    const char16_t alphabet[] = u"a \n\t<>x\r";
    // Blanks and the searched line break inside a replacement would expose a one-pass form that
    // treats inserted text as input.
    const std::u16string replacements[] = {u"", u" ", u"\n", u"<a>", u"\n \n"};
    for (int round = 0; round < 2000; ++round) {
        std::u16string text(random() % 20, u' ');
        for (auto& ch : text)
            ch = alphabet[random() % 8];
        const std::u16string& rep = replacements[random() % 5];
        // Odd rounds search for a character that is itself a blank, even rounds for one that is
        // not, as neighbouring matches fold differently.
        char16_t ch = round % 2 ? u'\n' : u'x';
        std::u16string expected = text;
        int32_t count = StepwiseReplaceCharAndBlanks(expected, ch, rep);
        NString s(text.c_str());
        ASSERT_EQ(s.ReplaceCharAndBlanks(ch, NString(rep.c_str())), count);
        ASSERT_EQ(s.ToU16String(), expected);

        expected = text;
        StepwiseStripTags(expected);
        NString t(text.c_str());
        t.StripTags();
        ASSERT_EQ(t.ToU16String(), expected);
    }
}

// --- Markup -------------------------------------------------------------------------------------

TEST(StringOps, StripTagsAndHtmlToText) {
    // HtmlToText turns br tags into line breaks, in either case and with or without a slash. Tags
    // must go before entities are decoded, or the <x> made from &lt;x&gt; would vanish. The last
    // two rows fix the decoding order: the & that comes from &amp; still forms &nbsp; but no
    // longer &lt;. An entity without its semicolon stays as it is.
    struct Case {
        const char* input;
        const char* stripped;
        const char* text;
    } cases[] = {
        {"a<b>c<d", "ac<d", "ac<d"},
        {"<a<b>c>", "c>", "c>"},
        {"x<BR>y&nbsp;z", "xy&nbsp;z", "x\ny z"},
        {"1<br/>2<Br />3", "123", "1\n2\n3"},
        {"&AMP;&lt;x&gt;&amp", "&AMP;&lt;x&gt;&amp", "&<x>&amp"},
        {"&quot;&apos;&#10;&#13;&foo;", "&quot;&apos;&#10;&#13;&foo;", "\"'\n&#13;&foo;"},
        {"&amp;nbsp;", "&amp;nbsp;", " "},
        {"&amp;lt;", "&amp;lt;", "&lt;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        NString s = U(c.input);
        s.StripTags();
        EXPECT_EQ(s.ToUtf8(), c.stripped);
        NString t = U(c.input);
        t.HtmlToText();
        EXPECT_EQ(t.ToUtf8(), c.text);
    }
}

// --- Trimming, removing and tests -------------------------------------------------------------

TEST(StringOps, TrimmingByClass) {
    NString s = " ab12cd "_ns;
    s.TrimLetters();
    EXPECT_EQ(s, "12");
    s = "12ab34"_ns;
    s.TrimDigits();
    EXPECT_EQ(s, "ab");
    s = "a1b2"_ns;
    s.TrimLettersLeft();
    EXPECT_EQ(s, "1b2");
    s.TrimDigitsRight();
    EXPECT_EQ(s, "1b");
    // A filter names what may stay: trimming takes off rejected characters up to the first
    // accepted one. Both signs stay, since characters are judged singly and not as a number.
    s = "--12.5x"_ns;
    s.TrimLeft(NIntegerCharFilter::Instance()); // nothing rejected at the left
    s.TrimRight(NNumberCharFilter::Instance());
    EXPECT_EQ(s, "--12.5");
    s = " \t "_ns;
    s.Trim();
    EXPECT_EQ(s, "");
}

TEST(StringOps, RemovingAndFiltering) {
    // The space after \x01 ends the escape; without it the e would be read as another hexadecimal
    // digit.
    NString s = U("a\tb\nc\rd\x01 e");
    s.RemoveControlChars();
    EXPECT_EQ(s.ToUtf8(), "a\tb\ncd e");
    s = U("a\tb\nc\rd\x01 e");
    // Tab and line feed, which RemoveControlChars keeps, become spaces here too; code 1 and the
    // space after it leave two before e.
    s.BlankControlChars();
    EXPECT_EQ(s.ToUtf8(), "a b c d  e");
    s = U("a\tb\nc\rd\x01 e");
    s.RemoveWhiteSpace();
    EXPECT_EQ(s.ToUtf8(), "abcde");
    s = U("a\n\nb\n");
    s.RemoveLineFeeds();
    EXPECT_EQ(s.ToUtf8(), "ab");
    s = U("Zé-9_x");
    s.KeepAlphanumeric();
    EXPECT_EQ(s.ToUtf8(), "Z9x");
    s = U("1,5 kg-x");
    s.FilterChars(NTextCharFilter::Instance());
    EXPECT_EQ(s.ToUtf8(), "1,5 kg-x");
    s.FilterChars(NNumberCharFilter::Instance());
    EXPECT_EQ(s.ToUtf8(), "1,5-");
}

TEST(StringOps, ClassTests) {
    // An empty text passes each test, as it holds no character that fails. Letters are ASCII only,
    // so é fails.
    struct Case {
        const char* text;
        bool letters, digits, alphanumeric, hex;
    } cases[] = {
        {"", true, true, true, true},        {"abcXYZ", true, false, true, false},
        {"0123", false, true, true, true},   {"a1", false, false, true, true},
        {"a b", false, false, false, false}, {"é", false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NString s = U(c.text);
        EXPECT_EQ(s.IsLetters(), c.letters);
        EXPECT_EQ(s.IsDigits(), c.digits);
        EXPECT_EQ(s.IsAlphanumeric(), c.alphanumeric);
        EXPECT_EQ(s.AllAccepted(NHexCharFilter::Instance()), c.hex);
    }
}

// --- Splitting and joining ---------------------------------------------------------------------

TEST(StringOps, SplittingAppendsWithoutEmptyPieces) {
    NStringArray list = List({"kept"});
    ",a,,b,"_ns.Split(u',', list);
    EXPECT_EQ(Texts(list), (Strings{"kept", "a", "b"}));
    NStringArray none;
    "   "_ns.SplitWhiteSpace(none);
    EXPECT_TRUE(none.IsEmpty());

    // A capital opens a new piece only after a blank: "ABC" stays whole, "A B" is split, and the
    // small p keeps "Low pass" together.
    struct Case {
        const char* text;
        Strings pieces;
    } cases[] = {
        {"Hello World", {"Hello", "World"}},
        {"A B", {"A", "B"}},
        {"  Low pass Filter ", {"Low pass", "Filter"}},
        {"ABC", {"ABC"}},
        {"x  Y", {"x", "Y"}},
        {"   ", {}},
    };
    for (const Case& c : cases) {
        NStringArray pieces;
        U(c.text).SplitAtCapitals(pieces);
        EXPECT_EQ(Texts(pieces), c.pieces) << c.text;
    }
}

TEST(StringOps, JoinAndConcat) {
    EXPECT_EQ(NString::Join(NStringArray(), ", "_ns), "");
    EXPECT_TRUE(NString::Join(NStringArray(), ", "_ns).IsLiteral());
    EXPECT_EQ(NString::Join(List({"a", "b"}), ", "_ns), "a, b");
    EXPECT_EQ(NString::Concat(List({"a", "", "bc"})), "abc");
    EXPECT_EQ(NString::Concat(NStringArray()), "");
}

// --- Words and similarity ----------------------------------------------------------------------

TEST(StringOps, CapitalizeAndAbbreviate) {
    // A text without small letters is lowered after its first character, as in 1ABC; one that has
    // a small letter keeps its other capitals, as in "Hello World". Outer blanks are trimmed.
    struct Case {
        const char* text;
        const char* expected;
    } capitalize[] = {
        {"HELLO WORLD", "Hello world"},
        {"hello World", "Hello World"},
        {"1ABC", "1abc"},
        {"  x  ", "X"},
        {"", ""},
        {"É-A", "É-a"},
        {"a-b", "A-b"},
    };
    for (const Case& c : capitalize)
        EXPECT_EQ(U(c.text).Capitalize().ToUtf8(), c.expected) << c.text;

    // The words share one length limit, the largest whose total fits. For 8, two letters a word
    // give 6 while three would give 9. For 12, a limit of five gives 3 + 4 + 5. For 2, even one
    // letter a word is too long, so the result is cut to LP.
    struct Abbreviation {
        const char* text;
        int32_t maximum;
        const char* expected;
    } abbreviate[] = {
        {"low pass filter", 8, "LoPaFi"},
        {"0123456789", 20, "0123456789"},
        {"low pass filter", 13, "LowPassFilter"},
        {"low pass filter", 12, "LowPassFilte"},
        {"low pass filter", 2, "LP"},
        {"a b c d", 3, "ABC"},
    };
    for (const Abbreviation& c : abbreviate)
        EXPECT_EQ(U(c.text).Abbreviate(c.maximum).ToUtf8(), c.expected) << c.text;
}

TEST(StringOps, CleanWordsJoinsNumbersToTheirWord) {
    // Punctuation goes, a word with nothing left disappears, and numbers join the word before
    // them. The leading 12 has no such word and stands alone.
    NStringArray words = List({"12", "Mix-er", "2", "--", "Out", "3", "4", "a.b"});
    NString::CleanWords(words);
    EXPECT_EQ(Texts(words), (Strings{"12", "Mixer 2", "Out 3 4", "ab"}));
}

TEST(StringOps, SimilarityIsTheEditDistanceFromTheTop) {
    // The result is the largest int32_t minus the insertions, deletions and substitutions needed.
    // From flaw to lawn there are two: drop the f, add an n.
    struct Case {
        const char* a;
        const char* b;
        int32_t distance;
    } cases[] = {
        {"flaw", "lawn", 2},      {"", "", 0},         {"abc", "", 3}, {"", "xy", 2},
        {"kitten", "sitting", 3}, {"Case", "case", 1}, {"é", "e", 1},  {"same", "same", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(U(c.a).Similarity(U(c.b)), 2147483647 - c.distance) << c.a << " " << c.b;
        EXPECT_EQ(U(c.b).Similarity(U(c.a)), 2147483647 - c.distance) << c.b << " " << c.a;
    }
}

TEST(StringOps, WordMatchScoreCountsRuns) {
    // A partial match adds up the squares of the run lengths. By that sum "red car" in "a red car"
    // would give 4 + 1 = 5; the top score puts complete matches above partial ones.
    struct Case {
        const char* a;
        const char* b;
        int32_t score;
    } cases[] = {
        // Every word of a found, or a without words: the top score.
        {"red car", "a red car", 2147483647},
        {"", "anything", 2147483647},
        // One word of two found: one run of one.
        {"red bike", "a red car", 1},
        // Two of three found: the run from "red" (2 x 2) and the run from "car" (1).
        {"big red car", "the red car here", 5},
        // As many found as b has words.
        {"x red", "red", 2147483647},
        {"none here", "other words", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U(c.a).WordMatchScore(U(c.b)), c.score) << c.a << " / " << c.b;
}

TEST(StringOps, LongestMatchNoCase) {
    // The piece starts at the given index of the first text, may occur anywhere in the second, and
    // is capped by the last argument: Hello gives 5, or 3 under a cap of 3.
    EXPECT_EQ(NString::LongestMatchNoCase("xxHello"_ns, 2, "say hELLo there"_ns, 100), 5);
    EXPECT_EQ(NString::LongestMatchNoCase("xxHello"_ns, 2, "say hELLo there"_ns, 3), 3);
    EXPECT_EQ(NString::LongestMatchNoCase("abc"_ns, 1, "zzbz"_ns, 10), 1);
    EXPECT_EQ(NString::LongestMatchNoCase("abc"_ns, 3, "abc"_ns, 10), 0);
    // Adding a length to this index would overflow; like the other indexes outside the text it
    // must give 0.
    EXPECT_EQ(NString::LongestMatchNoCase("abc"_ns, 2147483647, "abc"_ns, 10), 0);
    EXPECT_EQ(NString::LongestMatchNoCase("abc"_ns, -1, "abc"_ns, 10), 0);
}

// --- NStringBuilder -----------------------------------------------------------------------------

TEST(StringBuilder, AppendsInChunksAndKeepsNul) {
    // The character already there shifts the lengths: 1 + 255 = 256 after the first chunk, 1 + 510
    // = 511 after the second.
    NString target = "<"_ns;
    {
        // The block ends the builder's life before the last checks, since its destructor writes
        // the 90 pending characters: 511 + 90 = 601.
        NStringBuilder builder(&target);
        for (int i = 0; i < 600; ++i) {
            builder.Add(static_cast<char16_t>(u'a' + i % 26));
            if (i == 254) {
                EXPECT_EQ(target.Length(), 256); // first chunk of 255
            }
            if (i == 509) {
                EXPECT_EQ(target.Length(), 511);
            }
        }
        EXPECT_EQ(target.Length(), 511); // 90 pending
    }
    EXPECT_EQ(target.Length(), 601);
    EXPECT_EQ(target.CharAt(600), u'a' + 599 % 26);

    NString withNul;
    {
        NStringBuilder builder(&withNul);
        // Code 0 counts as an ordinary character: 2 + 1 + 2 = 5 units.
        builder.AddString("ab"_ns);
        builder.Add(0);
        builder.AddString(U("cé"));
    }
    EXPECT_EQ(withNul.Length(), 5);
    EXPECT_EQ(withNul.CharAt(2), 0);
    EXPECT_EQ(withNul.CharAt(4), u'é');
}

} // namespace
