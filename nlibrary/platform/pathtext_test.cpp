/*
 * Checks the path conversion in both directions. Decoding is compared with Python's own
 * surrogateescape decoder on fixed and random byte strings, and each result is encoded again and
 * must give the starting bytes; without Python that whole test is skipped, round trip included.
 * The other two tests need no Python: one compares valid text with its known UTF-8 bytes, the
 * other checks the code and the exact message for paths that must be refused.
 */
#include "nlibrary/platform/pathtext.h"

#include "test_support.h"
#include "tree_reference.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The 16-bit units of a text, as hexadecimal words joined by blanks.
std::string Units(const NString& text) {
    // Hexadecimal keeps lone surrogates comparable and readable in failure output. A word needs at
    // most six chars: the blank, four digits and the NUL.
    std::string out;
    char word[8];
    for (int32_t i = 0; i < text.Length(); ++i) {
        std::snprintf(word, sizeof word, "%s%04x", i ? " " : "", static_cast<unsigned>(text[i]));
        out += word;
    }
    return out;
}

// Byte strings of the kinds names have: ASCII, valid sequences of every
// length, and the invalid ones (stray continuation bytes, cut sequences,
// overlong forms, encoded surrogates, values past U+10FFFF, 0xFE and 0xFF).
std::vector<std::string> NameBytes() {
    // No piece holds a zero byte, because a name with one would decode but be refused on the way
    // back. Joined pieces can also form new sequences: "\xc3" followed by "\x80" becomes the valid
    // U+00C0.
    const std::vector<std::string> pieces = {"a",
                                             "-",
                                             " ",
                                             "\n",
                                             "'",
                                             "\xc3\xa9",
                                             "\xef\xbb\xbf",
                                             "\xe2\x82\xac",
                                             "\xf0\x9f\x98\x80",
                                             "\xf4\x8f\xbf\xbf",
                                             "\x80",
                                             "\xbf",
                                             "\xc3",
                                             "\xe2\x82",
                                             "\xf0\x9f\x98",
                                             "\xc0\xaf",
                                             "\xe0\x80\xaf",
                                             "\xed\xa0\x80",
                                             "\xed\xb2\x80",
                                             "\xf4\x90\x80\x80",
                                             "\xf8\x88\x80\x80\x80",
                                             "\xfe",
                                             "\xff",
                                             "\xc2\x80"};
    // The fixed seed gives the same names on every run, so a failure can be repeated. Taking the
    // remainder instead of using a standard distribution keeps them the same across libraries too.
    std::mt19937 random(12);
    std::vector<std::string> names;
    for (const std::string& p : pieces)
        names.push_back(p);
    for (int i = 0; i < 300; ++i) {
        std::string name;
        const int n = 1 + static_cast<int>(random() % 8);
        for (int j = 0; j < n; ++j)
            name += pieces[random() % pieces.size()];
        names.push_back(name);
    }
    return names;
}

TEST(PathText, DecodesAsPythonsSurrogateEscapeAndEncodesBack) {
    if (!HavePython())
        GTEST_SKIP() << "no python3";
    const std::vector<std::string> names = NameBytes();
    // The names travel as hexadecimal because they hold line feeds and bytes that are not valid
    // text.
    std::vector<std::string> args;
    for (const std::string& name : names)
        args.push_back(HexBytes(name));
    const std::string reference = RunPython(R"(
import sys
for h in sys.argv[1:]:
    text = bytes.fromhex(h).decode('utf-8', 'surrogateescape')
    units = []
    for c in text:
        o = ord(c)
        if o > 0xFFFF:
            o -= 0x10000
            units += [0xD800 + (o >> 10), 0xDC00 + (o & 0x3FF)]
        else:
            units.append(o)
    print(' '.join('%04x' % u for u in units))
)",
                                            args);
    std::istringstream lines(reference);
    for (const std::string& name : names) {
        std::string expected;
        // Python prints one line per argument in order, so the lines pair up with the names. If
        // its output ends early, expected stays empty and the comparison fails, since no name is
        // empty.
        std::getline(lines, expected);
        const NString text = NPlatformPathFromSystem(name);
        EXPECT_EQ(Units(text), expected) << HexBytes(name);
        EXPECT_EQ(HexBytes(NPlatformPathToSystem(text)), HexBytes(name));
    }
}

TEST(PathText, ValidTextEncodesAsStandardUtf8) {
    // U+FEFF stays, and a pair gives its four bytes.
    const NString text = NString(u"x\uFEFF\u00e9\U0001F600");
    EXPECT_EQ(NPlatformPathToSystem(text), "x\xef\xbb\xbf\xc3\xa9\xf0\x9f\x98\x80");
    // An empty path is not refused; it encodes to no bytes.
    EXPECT_EQ(NPlatformPathToSystem(NString()), "");
}

TEST(PathText, RefusesWhatNoNameCanHold) {
    // The message shows the path, U+0000 written as "\0".
    struct Case {
        // The first case passes its length, 11 units before the U+0000, the U+0000 itself and 4
        // after it, because a constructor taking only the literal would stop at the U+0000 and the
        // case would test a valid path.
        std::u16string text;
        std::u16string shown;
    } cases[] = {
        {std::u16string(u"/tmp/victim\0.txt", 16), u"/tmp/victim\\0.txt"},
        {u"a\xD800", u"a\xD800"},                       // a high surrogate at the end
        {u"a\xD800z", u"a\xD800z"},                     // one without its low half
        {u"\xDC41", u"\xDC41"},                         // an escape of an ASCII byte, never made
        {u"\xDBFF\xDBFF\xDC00", u"\xDBFF\xDBFF\xDC00"}, // the first high surrogate is alone
    };
    for (const Case& c : cases) {
        NString text, expected;
        text.AppendChars(c.text.data(), static_cast<int32_t>(c.text.size()));
        // Only U+0000 is rewritten in the message; the surrogates must appear in it unchanged, so
        // shown equals text in the other cases.
        const std::u16string message =
            u"The path \"" + c.shown + u"\" holds a character that no file name can hold.";
        expected.AppendChars(message.data(), static_cast<int32_t>(message.size()));
        try {
            NPlatformPathToSystem(text);
            // Reached only when nothing was thrown. The failure is recorded without leaving the
            // loop, so the remaining cases still run.
            ADD_FAILURE() << "no exception for " << Units(text);
        } catch (const NException& e) {
            EXPECT_EQ(e.code, 2u) << Units(text);
            EXPECT_EQ(Units(e.message), Units(expected));
        }
    }
}

} // namespace
