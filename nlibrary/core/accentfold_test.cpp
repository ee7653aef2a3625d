/*
 * Checks the folding table and the text functions built on it, first with chosen texts and table
 * rows, then over the whole 16-bit range. The wide test has Python compute the expected base of
 * each character and holds the single-character fold and both comparisons to that answer.
 */
#include "nlibrary/core/accentfold.h"
#include "nlibrary/core/string.h"

#include "test_support.h"

#include <sstream>

namespace {

TEST(AccentFold, SpecifiedComparisons) {
    struct Case {
        const char* a;
        const char* b;
        // Results are checked as exact differences, not just signs: 'E' - 'e' is -32, and "abc"
        // against "ab" gives 'c' minus the terminating zero, 99.
        int folded;
        int noCase;
    } cases[] = {
        {"Émile", "emile", 'E' - 'e', 0},
        {"é", "e", 0, 0},
        {"æ", "a", 0xE6 - 0x61, 0xE6 - 0x61},
        {"abc", "ab", 'c', 'c'},
        {"ß", "ss", 0xDF - 's', 0xDF - 's'},
        {"", "", 0, 0},
        {"ab", "abc", -'c', -'c'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(NString::Compare(U(c.a), U(c.b)), c.folded);
        EXPECT_EQ(NString::CompareNoCase(U(c.a), U(c.b)), c.noCase);
    }
    // With a length of 2 the comparison stops before 'c' meets 'd'.
    EXPECT_EQ(NString::Compare("abc"_ns, 0, "abd"_ns, 0, 2), 0);
    EXPECT_EQ(NString::Compare("abc"_ns, 0, "abd"_ns, 0, 0), 0);
    EXPECT_EQ(NString::Compare("xabc"_ns, 1, U("abc"), 0), 0); // offsets on either side
    EXPECT_EQ(NString::CompareNoCase("ABC"_ns, U("abc")), 0);  // 8-bit against 16-bit
}

TEST(AccentFold, RemoveAccents) {
    EXPECT_EQ(NString::RemoveAccents(U("Crème Brûlée")), U("Creme Brulee"));
    // 'Ł' has no row and stays, while 'ó' and 'ź' lose their accents.
    EXPECT_EQ(NString::RemoveAccents(U("Łódź")), U("Łodz"));
}

TEST(AccentFold, TableEnds) {
    EXPECT_EQ(NAccentFoldTable[0].character, 0x00C0);
    EXPECT_EQ(NAccentFoldTable[987].character, 0xFB4E);
    EXPECT_EQ(NAccentFoldTable[987].base, 0x05E4);
    // U+1E08 carries two marks; its row leads straight to 'C', because a fold is one lookup and is
    // not repeated.
    EXPECT_EQ(NFoldAccent(0x1E08), u'C');
    // The base is the long s, U+017F, and not 's': compatibility mappings are not followed.
    EXPECT_EQ(NFoldAccent(0x1E9B), 0x017F);
    // This is the value an 8-bit 0xE9 widens to.
    EXPECT_EQ(NFoldAccent(0xFFE9), 0xFFE9);
}

// Every BMP character folds as Python's unicodedata says it should.
TEST(AccentFold, AgreesWithUnicodedataOnTheWholePlane) {
    NLIB_LINUX_ONLY("runs Python directly");
    // A base is expected only where the decomposition is canonical and has exactly two parts;
    // single-character mappings, tagged ones and the excluded code points must fold to themselves.
    // Surrogates are taken as having no decomposition.
    const char* script = R"PY(
import unicodedata
excluded = {0x344, 0x1B06, 0x1B08, 0x1B0A, 0x1B0C, 0x1B0E, 0x1B12, 0x1B3B, 0x1B3D, 0x1B40, 0x1B41, 0x1B43}
out = []
for cp in range(0x10000):
    base = cp
    d = unicodedata.decomposition(chr(cp)) if not 0xD800 <= cp <= 0xDFFF else ''
    if cp >= 0xC0 and cp not in excluded and d and not d.startswith('<') and len(d.split()) == 2:
        base = ord(unicodedata.normalize('NFD', chr(cp))[0])
    out.append('%x' % base)
print(' '.join(out))
)PY";
    NProcessResult r = RunProgram("/usr/bin/env", {"python3", "-c", script});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    for (unsigned cp = 0; cp < 0x10000; ++cp) {
        // If the output runs short this stays 0, which no later character folds to, so the
        // assertion fails.
        unsigned expected = 0;
        in >> std::hex >> expected;
        ASSERT_EQ(NFoldAccent(static_cast<char16_t>(cp)), expected) << std::hex << cp;
        // The comparison folds the same way, and the no-case form lowers after folding.
        NString a = NString::FromChar(static_cast<char16_t>(cp));
        NString b = NString::FromChar(static_cast<char16_t>(expected));
        if (cp != 0) {
            ASSERT_EQ(NString::Compare(a, b), 0) << std::hex << cp;
            // Derived from the folded base, not from cp: U+00C9 gives 0x45, then 0x65.
            unsigned lowered = expected >= 'A' && expected <= 'Z' ? expected + 32 : expected;
            ASSERT_EQ(NString::CompareNoCase(a, NString::FromChar(static_cast<char16_t>(lowered))),
                      0)
                << std::hex << cp;
        }
    }
}

} // namespace
