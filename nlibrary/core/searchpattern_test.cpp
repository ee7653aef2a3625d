/*
 * Checks text search, queries of alternatives and list filters with fixed examples and with a
 * simple model. The fixed searches mostly go through FindIn, which prepares a new pattern for a
 * single search, so no state passes between those expectations. The random test prepares text and
 * pattern itself, searches them with std::u16string::find and expects the same index from the
 * pattern. The expression test reuses one object, where a new Set replaces the previous query. The
 * filter test works on lists from Fruits and compares them as UTF-8 strings through Texts.
 */
#include "nlibrary/core/searchpattern.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

int32_t FindIn(const NString& text, const char* pattern, bool caseSensitive, int32_t start = 0) {
    NSearchPattern p;
    p.Set(U(pattern), caseSensitive);
    return p.Find(text, start);
}

TEST(SearchPattern, IgnoresAccentsAndOptionallyCase) {
    EXPECT_EQ(FindIn(U("CAFÉ"), "Cafe", false), 0);
    EXPECT_EQ(FindIn(U("CAFÉ"), "Cafe", true), -1);
    EXPECT_EQ(FindIn(U("un Café"), "Cafe", true), 3);
    EXPECT_EQ(FindIn(U("un cafe"), "CAFÉ", false), 3); // the pattern is folded too
    // The match at 2 lies before start 3, where just "b" is left.
    EXPECT_EQ(FindIn(U("xxab"), "ab", false, 3), -1);
    EXPECT_EQ(FindIn(U("xxab"), "ab", false, 0), 2);
    EXPECT_EQ(FindIn(U("xxab"), "ab", false, -5), 2);
    // The character after the window is prepared as the pattern was before it picks a skip.
    EXPECT_EQ(FindIn(U("xAB"), "ab", false), 1);
    // Removing the accent keeps the case: the capital becomes "A", which differs from "a" here but
    // matches "Ab" in the next check.
    EXPECT_EQ(FindIn(U("xxÁb"), "ab", true), -1);
    EXPECT_EQ(FindIn(U("xxÁb"), "Ab", true), 2);
}

TEST(SearchPattern, SearchesLiteralTexts) {
    EXPECT_EQ(FindIn("HELLO there"_ns, "ell", false), 1);
    EXPECT_EQ(FindIn("HELLO there"_ns, "ell", true), -1);
    EXPECT_EQ(FindIn("HELLO there"_ns, "There", false), 6);
    // The literal is split because a hex escape takes every hex digit that follows, so the "b"
    // would otherwise join \xC1.
    EXPECT_EQ(FindIn("x\xC1"
                     "b"_ns,
                     "Ab", false),
              -1); // a byte above 0x7F widens to U+FFC1 and matches nothing
}

TEST(SearchPattern, NonAsciiPatternsMatchNothing) {
    // U+3031 shares its low byte with "1"; U+4E2D is no letter of any text here.
    for (const char* pattern : {"\xE3\x80\xB1", "x\xE3\x80\xB1", "\xE4\xB8\xAD"}) {
        SCOPED_TRACE(pattern);
        // The text contains each of these patterns literally, and still the result is -1, because
        // the prepared pattern keeps a character beyond ASCII.
        EXPECT_EQ(FindIn(U("x1 \xE3\x80\xB1 x\xE3\x80\xB1 \xE4\xB8\xAD 1"), pattern, false), -1);
        EXPECT_EQ(FindIn(U("x1 \xE3\x80\xB1 x\xE3\x80\xB1 \xE4\xB8\xAD 1"), pattern, true), -1);
    }
    // Text characters beyond ASCII never match an ASCII byte through their low byte.
    EXPECT_EQ(FindIn(U("\xE3\x80\xB1"), "1", true), -1);
}

TEST(SearchPattern, EmptyAndClearedPatterns) {
    NSearchPattern p;
    // A pattern that was never set is empty. It is found at any start up to the length 3, the end
    // of the text included, and 4 is past it.
    EXPECT_EQ(p.Find("abc"_ns, 0), 0);
    EXPECT_EQ(p.Find("abc"_ns, 3), 3);
    EXPECT_EQ(p.Find("abc"_ns, 4), -1);
    p.Set("b"_ns, false);
    EXPECT_EQ(p.Find("abc"_ns, 0), 1);
    EXPECT_EQ(p.GetPattern().GetSize(), 1);
    p.Clear();
    EXPECT_EQ(p.GetPattern().GetSize(), 0);
    EXPECT_EQ(p.Find("abc"_ns, 2), 2);
    EXPECT_EQ(FindIn("abc"_ns, "abcd", false), -1);
    EXPECT_EQ(FindIn(""_ns, "a", false), -1);
}

// Random texts over a small alphabet against a plain search of the prepared texts.
TEST(SearchPattern, AgreesWithPlainSearch) {
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(3);
    // Nine characters and a terminator, which the index modulo 9 below leaves out. The literal is
    // split so that "1" does not become part of the escape before it.
    const char16_t alphabet[] = u"abAB\x00E1\x00C1 \x3031"
                                "1";
    // The length runs from 0 to max inclusive, so empty texts and empty patterns occur too.
    auto text = [&](int max) {
        std::u16string s(random() % (max + 1), u' ');
        for (auto& ch : s)
            ch = alphabet[random() % 9];
        return s;
    };
    // The accent goes before the case is folded, so U+00C1 becomes "A" and then "a" when case is
    // ignored.
    auto prepare = [](std::u16string s, bool caseSensitive) {
        for (auto& ch : s) {
            if (ch == 0xE1)
                ch = u'a';
            if (ch == 0xC1)
                ch = u'A';
            if (!caseSensitive && ch >= u'A' && ch <= u'Z')
                ch = static_cast<char16_t>(ch + 32);
        }
        return s;
    };
    for (int round = 0; round < 3000; ++round) {
        std::u16string haystack = text(40), needle = text(4);
        bool caseSensitive = round % 2 == 0;
        // Starts run from 0 to the length plus 1, which covers both the end of the text and one
        // position beyond it.
        int32_t start = static_cast<int32_t>(random() % (haystack.size() + 2));
        std::u16string h = prepare(haystack, caseSensitive), n = prepare(needle, caseSensitive);
        int32_t expected = -1;
        // The model gives -1 for a needle that holds U+3031 and for a start past the end, even
        // with an empty needle. Otherwise find decides, and it returns start for an empty needle.
        if (n.find(u'\x3031') == std::u16string::npos && start <= static_cast<int32_t>(h.size())) {
            size_t at = h.find(n, static_cast<size_t>(start));
            expected = at == std::u16string::npos ? -1 : static_cast<int32_t>(at);
        }
        NSearchPattern p;
        p.Set(NString(needle.c_str()), caseSensitive);
        ASSERT_EQ(p.Find(NString(haystack.c_str()), start), expected)
            << NString(haystack.c_str()).ToUtf8() << " / " << NString(needle.c_str()).ToUtf8();
    }
}

TEST(SearchExpression, AlternativesOfTerms) {
    NSearchExpression e;
    EXPECT_TRUE(e.Matches("anything"_ns));
    // "&" binds tighter than "|": the text needs both "red" and "car", or else "blue". So "red
    // sky" fails, lacking "car" and "blue".
    e.Set("red&car|blue"_ns);
    EXPECT_EQ(e.Count(), 2);
    EXPECT_TRUE(e.Matches("a red car"_ns));
    EXPECT_TRUE(e.Matches(U("a RÉD CAR")));
    EXPECT_TRUE(e.Matches("blue sky"_ns));
    EXPECT_FALSE(e.Matches("red sky"_ns));
    // Blanks belong to the terms.
    e.Set("red | blue"_ns);
    EXPECT_FALSE(e.Matches("red"_ns));
    EXPECT_TRUE(e.Matches("a red car"_ns));
    EXPECT_TRUE(e.Matches("a blue"_ns));
    // Empty pieces give no alternatives or terms.
    e.Set("||&&|"_ns);
    EXPECT_EQ(e.Count(), 0);
    EXPECT_TRUE(e.Matches("x"_ns));
    // The empty piece between the two "&" is dropped and so is the one after "|", leaving one
    // alternative with "a" and "b". Their order in the text does not matter.
    e.Set("a&&b|"_ns);
    EXPECT_EQ(e.Count(), 1);
    EXPECT_TRUE(e.Matches("b a"_ns));
    EXPECT_FALSE(e.Matches("a"_ns));
}

std::vector<std::string> Texts(const NStringArray& list) {
    std::vector<std::string> out;
    for (const NString& s : list)
        out.push_back(s.ToUtf8());
    return out;
}

NStringArray Fruits() {
    NStringArray list;
    for (const char* t : {"Apple", "banana", "Cherry", "grApé"})
        list.Append(U(t));
    return list;
}

TEST(SearchPattern, ListFilters) {
    using Strings = std::vector<std::string>;
    NStringArray list = Fruits();
    NKeepMatching(list, "x"_ns, false);
    EXPECT_EQ(Texts(list), (Strings{"Apple", "banana", "Cherry", "grApé"}));
    NKeepMatching(list, "x"_ns, true);
    EXPECT_TRUE(list.IsEmpty());

    list = Fruits();
    // Folded, "grApé" contains "ape", but "Apple" has "app" and no "ape".
    NKeepMatching(list, "APE"_ns, false);
    EXPECT_EQ(Texts(list), (Strings{"grApé"}));

    list = Fruits();
    NRemoveMatching(list, ""_ns, false); // every text has "": nothing would remain
    EXPECT_EQ(list.Count(), 4);
    NRemoveMatching(list, "an"_ns, false);
    EXPECT_EQ(Texts(list), (Strings{"Apple", "Cherry", "grApé"}));
    // "Cherry" and "grApé" contain "r" and go. "Apple" then falls to the "p" filter, where always
    // lets the list become empty.
    NRemoveMatching(list, "r"_ns, true);
    EXPECT_EQ(Texts(list), (Strings{"Apple"}));
    NRemoveMatching(list, "p"_ns, true);
    EXPECT_TRUE(list.IsEmpty());

    list = Fruits();
    NStringArray found;
    found.Append("kept"_ns);
    // "banana" is the one fruit without an "e". Matches are added after the entry already in
    // found, and the source list keeps its four texts.
    NCollectMatching(list, "E"_ns, found);
    EXPECT_EQ(Texts(found), (Strings{"kept", "Apple", "Cherry", "grApé"}));
    EXPECT_EQ(list.Count(), 4);
}

} // namespace
