#include "nlibrary/core/string.h"

#include "nlibrary/core/accentfold.h"
#include "nlibrary/core/slab.h"

#include "test_support.h"

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace {

TEST(String, LiteralsWidenAsSignedBytes) {
    NString literal = NString::Literal("\xE9");
    EXPECT_TRUE(literal.IsLiteral());
    EXPECT_EQ(literal.CharAt(0), 0xFFE9);
    NString copy("\xE9"); // the copying form widens the same way
    EXPECT_FALSE(copy.IsLiteral());
    EXPECT_EQ(copy.CharAt(0), 0xFFE9);
    EXPECT_EQ(literal.Hash(), copy.Hash());
    EXPECT_EQ(NString::Compare(literal, copy), 0);
    EXPECT_NE(NString::Compare(literal, U("é")), 0);
}

TEST(String, DefaultAndNullAreTheEmptyLiteral) {
    EXPECT_TRUE(NString().IsLiteral());
    EXPECT_EQ(NString(static_cast<const char*>(nullptr)).Length(), 0);
    EXPECT_EQ(NString(static_cast<const char16_t*>(nullptr)).Length(), 0);
    EXPECT_TRUE(NString::FromChar(0).IsEmpty());
    NString s("abc");
    s.Clear();
    EXPECT_TRUE(s.IsLiteral());
}

TEST(String, MidKeepsLiteralsAndClampsRanges) {
    NString abc = "abcdef"_ns;
    EXPECT_TRUE(abc.Mid(0, 6).IsLiteral());
    EXPECT_EQ(abc.Mid(2, 100), "cdef");
    EXPECT_TRUE(abc.Mid(-1, 3).IsLiteral());
    EXPECT_TRUE(abc.Mid(-1, 3).IsEmpty());
    EXPECT_TRUE(abc.Mid(6, 1).IsEmpty());
    EXPECT_TRUE(abc.Mid(2, -1).IsEmpty());
}

TEST(String, FindEdges) {
    EXPECT_EQ("abcde"_ns.Find(u'x', 10), -1);
    EXPECT_EQ("abcde"_ns.Find(u'a', -4), 0); // negative starts are clamped
    EXPECT_EQ("banana"_ns.FindReverse(u'a', 99), 5);
    EXPECT_EQ("banana"_ns.FindReverse(u'a', -1), -1);
    EXPECT_EQ("banana"_ns.Find(NString()), -1);
    EXPECT_EQ("banana"_ns.FindNoCase(NString()), -1);
    EXPECT_EQ("banana"_ns.FindNoCase("NA"_ns, 0), 2);
    EXPECT_EQ("banana"_ns.Find("na"_ns, 3), 4);
    EXPECT_EQ("banana"_ns.Find("nab"_ns), -1);
    EXPECT_EQ("ab"_ns.Find("abc"_ns), -1);
}

TEST(String, EditingEdges) {
    NString s("ab");
    s.Insert(99, "x"_ns);
    EXPECT_EQ(s, "abx");
    s.Insert(-3, "y"_ns);
    EXPECT_EQ(s, "yabx");
    NString t("abc");
    t.Delete(1, 99);
    EXPECT_EQ(t, "a");
    NString u("abc");
    u.Delete(-1, 2);
    EXPECT_EQ(u, "abc");
    u.Delete(1, 0);
    EXPECT_EQ(u, "abc");
    u.Replace(1, 1, "XYZ"_ns);
    EXPECT_EQ(u, "aXYZc");
    EXPECT_EQ(u.InsertChar(0, u'<'), 6);
    u.Truncate(99);
    EXPECT_EQ(u, "<aXYZc");
    u.Truncate(-2);
    EXPECT_EQ(u, "");
}

TEST(String, AppendToItselfDoubles) {
    NString s("ab");
    s.Append(s);
    EXPECT_EQ(s, "abab");
    EXPECT_EQ(s.WideData()[4], 0);
    NString lit = "xy"_ns;
    lit.Append(lit);
    EXPECT_EQ(lit, "xyxy");
    NString embedded;
    const char16_t chars[] = {u'a', 0, u'b'};
    embedded.AppendChars(chars, 3);
    EXPECT_EQ(embedded.Length(), 3);
    embedded.AppendChars("\0c", 2);
    EXPECT_EQ(embedded.Length(), 5);
    embedded.AppendRepeated(u'z', -1);
    EXPECT_EQ(embedded.Length(), 5);
}

// Appends of every length up to past the inline copies, onto a block with room
// and onto one that must grow, against std::u16string; the text itself too.
TEST(String, AppendsOfEveryShortLength) {
    std::u16string source;
    for (int i = 0; i < 40; ++i)
        source.push_back(static_cast<char16_t>(u'A' + i));
    for (int32_t n = 1; n <= 40; ++n) {
        const NString piece(source.substr(0, static_cast<size_t>(n)).c_str());
        NString roomy("ab");
        roomy.Reserve(100);
        NString tight("ab");
        std::u16string expected = u"ab";
        for (int k = 0; k < 3; ++k) {
            roomy.Append(piece);
            tight.Append(piece);
            expected += source.substr(0, static_cast<size_t>(n));
        }
        EXPECT_EQ(roomy.ToU16String(), expected) << n;
        EXPECT_EQ(tight.ToU16String(), expected) << n;
        EXPECT_EQ(roomy.WideData()[roomy.Length()], 0) << n;
        NString self(piece);
        self.Reserve(2 * n + 1);
        self.Append(self);
        EXPECT_EQ(self.ToU16String(), source.substr(0, static_cast<size_t>(n)) +
                                          source.substr(0, static_cast<size_t>(n)))
            << n;
    }
}

// Lowers the block limit for one test and puts it back.
class BlockLimit {
public:
    explicit BlockLimit(int32_t bytes) : m_previous(NString::SetBlockLimit(bytes)) {}
    ~BlockLimit() { NString::SetBlockLimit(m_previous); }

private:
    int32_t m_previous;
};

TEST(String, SizeLimitsThrowOutOfMemoryAndKeepTheText) {
    // Counts near 2^31 at the real limit: refused before anything is allocated or read.
    const char16_t wide[] = u"cd";
    const struct {
        const char* name;
        void (*grow)(NString&, const char16_t*);
    } counts[] = {
        {"AppendRepeated", [](NString& s, const char16_t*) { s.AppendRepeated(u'x', 2147483647); }},
        {"AppendChars 8", [](NString& s, const char16_t*) { s.AppendChars("cd", 2147483646); }},
        {"AppendChars 16", [](NString& s, const char16_t* w) { s.AppendChars(w, 2147483645); }},
        {"Reserve", [](NString& s, const char16_t*) { s.Reserve(2147483647); }},
        {"Reserve 2^29", [](NString& s, const char16_t*) { s.Reserve(1 << 29); }},
    };
    for (const auto& c : counts) {
        NString s("ab");
        EXPECT_NEXCEPTION(c.grow(s, wide), "Out of memory.", 0);
        EXPECT_EQ(s, "ab") << c.name;
    }

    // A text that grows past the block limit, scaled down from 2^29 - 100 characters
    // plus 97 at the real limit of 2^30 bytes to a limit of 4096 bytes.
    BlockLimit limit(4096);
    const int32_t start = 2048 - 100;
    const struct {
        const char* name;
        void (*grow)(NString&);
    } growths[] = {
        {"AppendRepeated", [](NString& s) { s.AppendRepeated(u'x', 97); }},
        {"Append", [](NString& s) { s.Append(NString(std::u16string(97, u'y').c_str())); }},
        {"Append literal", [](NString& s) { s.Append(std::string(97, 'y').c_str()); }},
        {"Append itself", [](NString& s) { s.Append(s); }},
        {"Insert", [](NString& s) { s.Insert(5, NString(std::string(97, 'y').c_str())); }},
        {"Replace", [](NString& s) { s.Replace(0, 1, NString(std::string(98, 'y').c_str())); }},
    };
    for (const auto& g : growths) {
        NString s;
        s.AppendRepeated(u'a', start);
        NString shared = s;
        EXPECT_NEXCEPTION(g.grow(s), "Out of memory.", 0);
        EXPECT_EQ(s.Length(), start) << g.name;
        EXPECT_TRUE(s == shared) << g.name;
    }
    // Up to the limit itself everything fits: 4096 bytes hold 2043 characters and the NUL.
    NString full;
    full.AppendRepeated(u'a', 2043);
    EXPECT_NEXCEPTION(full.InsertChar(0, u'b'), "Out of memory.", 0);
    EXPECT_NEXCEPTION(NString(std::string(2044, 'c').c_str()), "Out of memory.", 0);
    EXPECT_NEXCEPTION(NString::FromUtf8(std::string(2044, 'c')), "Out of memory.", 0);
}

TEST(String, ExactBlocksGrowAndShareAsAnyOther) {
    // ASCII is kept one byte each, anything else 16 bits each; both behave alike.
    for (const std::u16string text : {u"value and more", u"valüe and more"}) {
        NString s = NString::FromCharsExact(text.data(), 5);
        const bool ascii = text[3] == u'u';
        EXPECT_EQ(s.IsLiteral(), ascii);
        EXPECT_EQ(s, NString(text.substr(0, 5).c_str()));
        EXPECT_EQ(ascii ? s.LiteralData()[5] : s.WideData()[5], 0);
        NString copy = s;
        s.AppendChars(text.data() + 5, 9);
        s.AppendRepeated(u'!', 40);
        EXPECT_FALSE(s.IsLiteral());
        EXPECT_EQ(copy, NString(text.substr(0, 5).c_str()));
        EXPECT_EQ(s, NString((text + std::u16string(40, u'!')).c_str()));
    }
    EXPECT_TRUE(NString::FromCharsExact(u"x", 0).IsLiteral());
    // U+0000 and U+0080 take the 16-bit form.
    EXPECT_FALSE(NString::FromCharsExact(u"a\0b", 3).IsLiteral());
    EXPECT_EQ(NString::FromCharsExact(u"a\0b", 3).CharAt(2), u'b');
    EXPECT_FALSE(NString::FromCharsExact(u"a\u0080", 2).IsLiteral());
    // 64 bytes hold the header, 27 characters and the NUL, as for any block;
    // in one byte each, 55 characters and the 0 byte.
    BlockLimit limit(64);
    const std::u16string wide(28, u'\u0416');
    EXPECT_EQ(NString::FromCharsExact(wide.data(), 27).Length(), 27);
    EXPECT_NEXCEPTION(NString::FromCharsExact(wide.data(), 28), "Out of memory.", 0);
    const std::u16string ascii(56, u'w');
    EXPECT_EQ(NString::FromCharsExact(ascii.data(), 55).Length(), 55);
    EXPECT_NEXCEPTION(NString::FromCharsExact(ascii.data(), 56), "Out of memory.", 0);
}

// An 8-bit text reads as its characters everywhere, and every change makes it
// 16-bit first without touching its copies; its own bytes may be appended to it.
TEST(String, ByteBlocksReadAndChangeAsAnyText) {
    const std::u16string chars = u"Mixed Case text";
    const NString wide = NString::FromCharsExact(u"Mixed Case text\u0416", 15 + 1).Mid(0, 15);
    NString s = NString::FromCharsExact(chars.data(), 15);
    ASSERT_TRUE(s.IsLiteral());
    ASSERT_FALSE(wide.IsLiteral());
    EXPECT_EQ(s, wide);
    EXPECT_EQ(NString::Compare(s, wide), 0);
    EXPECT_EQ(NString::CompareNoCase(s, "MIXED CASE TEXT"_ns), 0);
    EXPECT_EQ(s.ToUtf8(), "Mixed Case text");
    EXPECT_EQ(s.Find(u'C'), 6);
    EXPECT_EQ(s.Mid(6, 4), "Case");
    NString copy = s;
    s.AppendChars(s.LiteralData() + 6, 4); // from its own block, which goes
    EXPECT_EQ(s, "Mixed Case textCase");
    EXPECT_EQ(copy, "Mixed Case text");
    NString self = copy;
    self.Append(self);
    EXPECT_EQ(self, "Mixed Case textMixed Case text");
    for (auto change : std::initializer_list<void (*)(NString&)>{
             [](NString& t) { t.Insert(0, "<"_ns); }, [](NString& t) { t.Delete(0, 6); },
             [](NString& t) { t.Truncate(5); }, [](NString& t) { t.Reverse(); },
             [](NString& t) { t.GetBuffer()[0] = u'm'; }}) {
        NString t = copy;
        change(t);
        EXPECT_FALSE(t.IsLiteral());
        EXPECT_EQ(copy, "Mixed Case text");
    }
    // A text that grew is made exact again, in 8 bits where it can be.
    NString grown = self;
    grown.AppendChars(u"!", 1);
    NString other = grown;
    grown.Compact();
    EXPECT_TRUE(grown.IsLiteral());
    EXPECT_EQ(grown, other);
    other.AppendChars(u"\u0416", 1);
    const NString before = other;
    other.Compact();
    EXPECT_FALSE(other.IsLiteral());
    EXPECT_EQ(other, before);
}

// Copies dropped on several threads at once free their block exactly once
// (ASan and TSan watch the frees).
TEST(String, CopiesReleasedOnOtherThreads) {
    for (int round = 0; round < 100; ++round) {
        NString text = NString::FromCharsExact(u"shared across threads", 21);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([copy = text]() mutable {
                NString mine = copy;
                copy.Clear();
                EXPECT_EQ(mine, "shared across threads");
            });
        text.Clear();
        for (std::thread& thread : threads)
            thread.join();
    }
}

// References taken in a batch: copies made from them and those given back
// leave the block freed exactly once, whoever lets go last (ASan and TSan
// watch the frees), in either form and for a literal.
TEST(String, TakenReferencesReleasedOnAnyThread) {
    for (const char16_t* chars : {u"taken text", u"t\u00e4ken text"}) {
        for (int order = 0; order < 3; ++order) {
            auto table = std::make_unique<NString>(NString::FromCharsExact(chars, 10));
            table->TakeReferences(4);
            std::vector<NString> copies = {table->CopyTaken(), table->CopyTaken(),
                                           table->CopyTaken()};
            const NString expected(chars);
            if (order == 0) {
                table->ReturnReferences(1);
                table.reset();
            }
            std::thread other([mine = std::move(copies), expected] {
                for (const NString& copy : mine)
                    EXPECT_EQ(copy, expected);
            });
            other.join();
            if (order == 1) {
                table->ReturnReferences(1);
                table.reset();
            }
            if (table) {
                EXPECT_EQ(*table, expected);
                table->ReturnReferences(1);
            }
        }
    }
    const NString literal = "plain"_ns;
    literal.TakeReferences(2);
    EXPECT_EQ(literal.CopyTaken(), "plain");
    literal.ReturnReferences(2);
}

// Texts let go in a batch: more distinct blocks than it holds at once, many
// copies of each in any order, and copies kept elsewhere and dropped on
// another thread; each block is freed exactly once (ASan and TSan watch).
TEST(String, ReleaseBatchesLetGoOnAnyThread) {
    std::vector<NString> originals;
    for (int i = 0; i < 40; ++i)
        originals.push_back(NString::FromCharsExact(
            NString::Printf(i % 2 ? "text %d" : "t\xe4xt %d", i).WideData(), 6 + (i >= 10)));
    std::vector<NString> copies, kept;
    std::mt19937 random(3);
    for (int i = 0; i < 4000; ++i)
        copies.push_back(originals[random() % originals.size()]);
    for (int i = 0; i < 40; i += 3)
        kept.push_back(originals[static_cast<size_t>(i)]);
    copies.push_back(NString::FromCharsExact(u"alone", 5)); // its only reference
    copies.push_back("literal"_ns);
    std::thread other([mine = std::move(kept), expected = originals]() mutable {
        for (size_t i = 0; i < mine.size(); ++i)
            EXPECT_EQ(mine[i], expected[i * 3]);
    });
    {
        NString::ReleaseBatch batch;
        for (NString& text : originals)
            batch.Add(text);
        for (NString& copy : copies) {
            batch.Add(copy);
            EXPECT_TRUE(copy.IsEmpty());
        }
    }
    other.join();
}

// Texts whose blocks live in an arena's slab: every change that needs room
// moves the text to a block of its own, leaving copies and neighbours intact;
// the texts outlive the arena.
TEST(String, SlabTextsBehaveAsAnyOther) {
    // In one byte a character (ASCII) and in two.
    for (const std::u16string text : {u"slab text and more", u"slab t\u00e9xt and more"}) {
        const char16_t* chars = text.data();
        auto first = [&](int32_t n) { return NString(text.substr(0, n).c_str()); };
        std::vector<NString> kept;
        NString grown, written, reserved, copy;
        {
            NSlabArena arena;
            for (int i = 0; i < 3000; ++i) // more than one slab
                kept.push_back(NString::FromCharsExact(chars, 1 + i % 18, &arena));
            grown = NString::FromCharsExact(chars, 9, &arena);
            NString neighbour = NString::FromCharsExact(chars + 10, 3, &arena);
            copy = grown;
            grown.AppendChars(chars + 9, 9);
            grown.AppendRepeated(u'!', 100);
            EXPECT_EQ(neighbour, "and");
            EXPECT_EQ(copy, first(9));
            written = NString::FromCharsExact(chars, 4, &arena);
            written.GetBuffer()[0] = u'S';
            reserved = NString::FromCharsExact(chars, 4, &arena);
            reserved.Reserve(200);
            reserved.Append(neighbour);
            // Too large for a slab in either form: an ordinary block.
            const std::u16string big(5000, u'b');
            EXPECT_EQ(NString::FromCharsExact(big.data(), 5000, &arena), NString(big.c_str()));
        }
        EXPECT_EQ(grown, NString((text + std::u16string(100, u'!')).c_str()));
        EXPECT_EQ(copy, first(9));
        EXPECT_EQ(written, "Slab");
        EXPECT_EQ(reserved, "slaband");
        for (size_t i = 0; i < kept.size(); ++i)
            ASSERT_EQ(kept[i], NString::FromCharsExact(chars, 1 + static_cast<int32_t>(i) % 18))
                << i;
        copy.Append(copy);
        EXPECT_EQ(copy, first(9) + first(9));
    }
}

// Slab texts copied to and released on other threads, some while the arena
// still hands out pieces of their slab.
TEST(String, SlabTextsReleasedOnOtherThreads) {
    NSlabArena arena;
    for (int round = 0; round < 50; ++round) {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            std::vector<NString> texts;
            for (int i = 0; i < 40; ++i)
                texts.push_back(NString::FromCharsExact(u"shared across threads", 21, &arena));
            threads.emplace_back([texts]() mutable {
                for (NString& text : texts) {
                    NString mine = text;
                    text.Clear();
                    EXPECT_EQ(mine, "shared across threads");
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    }
}

TEST(String, CopiesShareUntilOneChanges) {
    NString a("shared text");
    NString b = a;
    EXPECT_EQ(a.WideData(), b.WideData());
    b.Append("!"_ns);
    EXPECT_NE(a.WideData(), b.WideData());
    EXPECT_EQ(a, "shared text");
    EXPECT_EQ(b, "shared text!");
    // A private block with room keeps its block.
    NString c("x");
    c.Reserve(20);
    const char16_t* before = c.WideData();
    c.Reserve(10);
    EXPECT_EQ(c.WideData(), before);
}

TEST(String, HashIsTheSpecifiedXorOfCharacterTimesPosition) {
    EXPECT_EQ("ab"_ns.Hash(), 165u);
    EXPECT_EQ(NString().Hash(), 0u);
    EXPECT_EQ(NString("ab").Hash(), "ab"_ns.Hash());
}

TEST(String, PrintfCutsAt8191Bytes) {
    std::string big(10000, 'q');
    NString s = NString::Printf("%s", big.c_str());
    EXPECT_EQ(s.Length(), 8191);
}

TEST(String, CaseChangeTouchesOnlyAscii) {
    EXPECT_EQ(NString::ToUpper(U("abcé-z")), U("ABCé-Z"));
    EXPECT_EQ(NString::ToLower(U("ABCÉ-Z")), U("abcÉ-z"));
    EXPECT_FALSE(NString::ToUpper("abc"_ns).IsLiteral());
}

TEST(String, Utf8RoundTripsEveryScalarValue) {
    struct Case {
        const char* utf8;
        std::u16string units;
    } cases[] = {
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9D\x84\x9E", u"\U0001D11E"},
        {"\xF4\x8F\xB9\x81", u"\U0010FE41"}, // written as UTF-8, never as the byte 0x41
        {"\xEF\xBB\xBF"
         "A",
         u"A"}, // a byte-order mark is dropped
        {"\xC3"
         "AB",
         u"\uFFFDAB"}, // a broken sequence becomes U+FFFD; the byte after it stays
        {"\x80"
         "A",
         u"A"},          // a stray continuation byte is skipped
        {"A\xC3", u"A"}, // an incomplete sequence at the end vanishes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        NString s = NString::FromUtf8(c.utf8);
        EXPECT_EQ(s.ToU16String(), c.units);
    }
    EXPECT_EQ(NString(u"\U0010FE41").ToUtf8(), "\xF4\x8F\xB9\x81");
    EXPECT_EQ(NString(u"A\xD800"
                      u"B")
                  .ToUtf8(),
              "AB"); // a lone high surrogate is dropped, not what follows it
    EXPECT_EQ(NString(u"\xDC00").ToUtf8(), "");
}

TEST(String, EightBitFormFoldsAccentsAndKeepsTheLowByte) {
    char out[8];
    EXPECT_EQ(U("éŁ").CopyTo(out, true), 3);
    EXPECT_EQ(out[0], 'e');
    EXPECT_EQ(static_cast<unsigned char>(out[1]), 0x41);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(NString("\xE9").CopyTo(out, false), 1);
    EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xE9);
}

// Random operations checked against Python's str.
TEST(String, AgreesWithPythonOnRandomOperations) {
    NLIB_LINUX_ONLY("runs Python directly");
    std::mt19937 random(12345);
    const char16_t alphabet[] = u"abcAB\u00e9\u00c9 \u20ac\u0100z";
    auto randomText = [&](int maxLength) {
        std::u16string s;
        int n = static_cast<int>(random() % (maxLength + 1));
        for (int i = 0; i < n; ++i)
            s.push_back(alphabet[random() % (sizeof alphabet / 2 - 1)]);
        return s;
    };
    auto hex = [](const std::u16string& s) {
        std::string out;
        char buffer[8];
        for (char16_t c : s) {
            std::snprintf(buffer, sizeof buffer, "%04x", static_cast<unsigned>(c));
            out += buffer;
        }
        return out.empty() ? std::string("-") : out;
    };
    TempDir dir;
    std::string casesPath = dir.path() + "/cases.txt";
    std::ofstream cases(casesPath);
    std::vector<std::string> ours;
    for (int i = 0; i < 400; ++i) {
        std::u16string a = randomText(12), b = randomText(3);
        int start = static_cast<int>(random() % 16) - 2;
        int count = static_cast<int>(random() % 16) - 2;
        NString sa(a.c_str()), sb(b.c_str());
        cases << hex(a) << ' ' << hex(b) << ' ' << start << ' ' << count << '\n';
        NString inserted(sa);
        inserted.Insert(start, sb);
        NString deleted(sa);
        deleted.Delete(start, count);
        NString reversed(sa);
        reversed.Reverse();
        std::ostringstream line;
        line << sa.Find(sb, start) << ' ' << sa.FindNoCase(sb, start) << ' '
             << hex(sa.Mid(start, count).ToU16String()) << ' ' << hex(inserted.ToU16String()) << ' '
             << hex(deleted.ToU16String()) << ' ' << hex(NString::ToUpper(sa).ToU16String()) << ' '
             << hex(reversed.ToU16String()) << ' ' << sa.Hash();
        ours.push_back(line.str());
    }
    cases.close();
    const char* script = R"PY(
import sys
def unhex(h): return '' if h == '-' else ''.join(chr(int(h[i:i+4], 16)) for i in range(0, len(h), 4))
def hexs(s): return ''.join('%04x' % ord(c) for c in s) or '-'
def ascii_lower(s): return ''.join(c.lower() if 'A' <= c <= 'Z' else c for c in s)
def ascii_upper(s): return ''.join(c.upper() if 'a' <= c <= 'z' else c for c in s)
def find(a, b, start):
    if not b: return -1
    return a.find(b, max(start, 0))
for line in open(sys.argv[1]):
    ha, hb, start, count = line.split()
    a, b, start, count = unhex(ha), unhex(hb), int(start), int(count)
    mid = a[start:start + count] if 0 <= start < len(a) and count > 0 else ''
    pos = min(max(start, 0), len(a))
    inserted = a[:pos] + b + a[pos:]
    deleted = a[:start] + a[start + count:] if 0 <= start < len(a) and count > 0 else a
    h = 0
    for i, c in enumerate(a, 1): h ^= (ord(c) * i) & 0xffffffff
    print(find(a, b, start), find(ascii_lower(a), ascii_lower(b), start), hexs(mid), hexs(inserted),
          hexs(deleted), hexs(ascii_upper(a)), hexs(a[::-1]), h)
)PY";
    std::string scriptPath = dir.path() + "/reference.py";
    std::ofstream(scriptPath) << script;
    NProcessResult r = RunProgram("/usr/bin/env", {"python3", scriptPath, casesPath});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream expected(r.out);
    std::string line;
    for (size_t i = 0; i < ours.size(); ++i) {
        ASSERT_TRUE(std::getline(expected, line));
        EXPECT_EQ(ours[i], line) << "case " << i;
    }
}

// Compare and CompareNoCase skip the characters both texts share before they fold;
// over random texts with embedded U+0000, offsets and limits they must answer as
// the comparison primitives do character by character.
TEST(String, ComparisonsAnswerAsThePrimitives) {
    std::mt19937 random(17);
    const char16_t wideAlphabet[] = {u'a', u'A', u'b', 0, 0xE9, u'e', 0xFFE9};
    const char narrowAlphabet[] = {'a', 'A', 'b', '\0', '\xE9', 'e'};
    // Literals need text of static lifetime: a pool that outlives the loop.
    std::vector<std::string> pool;
    pool.reserve(4000);
    for (int round = 0; round < 2000; ++round) {
        NString texts[2];
        std::u16string chars[2];
        const bool literal = round % 3 == 0;
        for (int k = 0; k < 2; ++k) {
            const int length = static_cast<int>(random() % 40);
            if (literal) {
                std::string bytes;
                for (int i = 0; i < length; ++i)
                    bytes += round % 2 ? 'a' : narrowAlphabet[random() % 6];
                pool.push_back(bytes);
                // The literal ends at its first 0 byte, as Literal measures it.
                texts[k] = NString::Literal(pool.back().c_str());
            } else {
                for (int i = 0; i < length; ++i)
                    chars[k] += round % 2 ? u'a' : wideAlphabet[random() % 7];
                texts[k].AppendChars(chars[k].data(), static_cast<int32_t>(chars[k].size()));
                texts[k].Reserve(1); // 16-bit even when empty
            }
        }
        const NString& a = texts[0];
        const NString& b = texts[1];
        const int32_t offsetA = static_cast<int32_t>(random() % (a.Length() + 1));
        const int32_t offsetB = static_cast<int32_t>(random() % (b.Length() + 1));
        const int32_t limits[] = {2147483647, static_cast<int32_t>(random() % 45), 0, -1};
        for (int32_t maxLength : limits) {
            int32_t folded, noCase;
            if (literal) {
                folded =
                    NCompareFolded(a.LiteralData() + offsetA, b.LiteralData() + offsetB, maxLength);
                noCase =
                    NCompareNoCase(a.LiteralData() + offsetA, b.LiteralData() + offsetB, maxLength);
            } else {
                folded = NCompareFolded(a.WideData() + offsetA, b.WideData() + offsetB, maxLength);
                noCase = NCompareNoCase(a.WideData() + offsetA, b.WideData() + offsetB, maxLength);
            }
            ASSERT_EQ(NString::Compare(a, offsetA, b, offsetB, maxLength), folded)
                << round << " " << maxLength;
            ASSERT_EQ(NString::CompareNoCase(a, offsetA, b, offsetB, maxLength), noCase)
                << round << " " << maxLength;
        }
    }
}

} // namespace
