/*
 * Checks the number conversions of NString and the hex digit value of NChar, by fixed examples and
 * against Python. The Python tests build a program text from their cases, run it once and compare
 * its output line by line with the library's results; they are skipped where python3 is missing.
 * The locale test changes the process locale and the environment, and puts both back before it
 * asserts or skips. Tables of cases cover the readers, including where they stop and how they
 * treat overflow.
 */
#include "nlibrary/core/numbers.h"

#include "nlibrary/core/format.h"

#include "nlibrary/core/string.h"
#include "python_reference.h"
#include "test_support.h"

#include <cfloat>
#include <climits>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// UTF-8 in a std::string lets the checks compare with plain literals and print readable failures.
std::string Text(const NString& s) {
    return s.ToUtf8();
}

TEST(Numbers, FromIntExamples) {
    EXPECT_EQ(Text(NString::FromInt(int64_t{255}, 16, 4, u'0')), "00FF");
    // The pad stands between the sign and the digit, because the width counts digits only.
    EXPECT_EQ(Text(NString::FromInt(int64_t{-5}, 10, 3, u' ')), "-  5");
    EXPECT_EQ(Text(NString::FromInt(int64_t{0}, 10, 0, u' ')), "0");
    // The smallest value has no positive counterpart in int64_t, so this fails if the conversion
    // negates the signed value.
    EXPECT_EQ(Text(NString::FromInt(INT64_MIN, 10, 0, u' ')), "-9223372036854775808");
    EXPECT_EQ(Text(NString::FromInt(int32_t{-1}, 16)), "-1");
    EXPECT_EQ(Text(NString::FromInt(UINT64_MAX, 16)), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(Text(NString::FromInt(int64_t{7}, 10, -3, u'0')),
              "7"); // a negative width pads nothing
}

TEST(Numbers, FromIntRejectsRadixOutside2To16) {
    // The values sit just outside both ends of the range, with 127 as the largest that the int8_t
    // parameter holds.
    for (int radix : {-1, 0, 1, 17, 127})
        EXPECT_NEXCEPTION(NString::FromInt(int64_t{10}, static_cast<int8_t>(radix)),
                          "Invalid radix " + std::to_string(radix) + ".", 2);
    // The unsigned overload must apply the same radix check.
    EXPECT_NEXCEPTION(NString::FromInt(uint64_t{10}, 0), "Invalid radix 0.", 2);
}

// Digits and padding against Python's format(); radixes without a format code
// are checked by reading the text back with int(text, radix).
TEST(Numbers, FromIntMatchesPython) {
    if (!HavePython())
        GTEST_SKIP() << "python3 missing";
    // The values take in both ends of the range and the places where the number of digits changes,
    // such as 9 and 10 or 255 and 65535.
    const int64_t values[] = {INT64_MIN, INT64_MIN + 1, -4096, -255,          -1,       0, 1, 9,
                              10,        255,           65535, 1234567890123, INT64_MAX};
    struct Form {
        int radix;
        int width;
        char pad;
    };
    // In radix 2, widths 70 and 99 exceed the 64 digits a value can have, so padding is exercised
    // beyond the longest number. Radixes 3, 7 and 13 have no format code in Python and take the
    // read-back path.
    const Form forms[] = {{10, 0, ' '}, {16, 0, ' '},  {2, 0, ' '},  {8, 0, ' '},  {10, 6, '0'},
                          {16, 8, '0'}, {10, 25, ' '}, {2, 70, '0'}, {2, 99, ' '}, {16, 99, '0'},
                          {3, 0, ' '},  {7, 12, '0'},  {13, 0, ' '}};
    // f builds the expected text, padding the digits before it adds the sign as IntText does, and
    // returns an empty text for other radixes. g drops the pad spaces, which would otherwise stand
    // between sign and digits, and reads the text back as a number.
    std::string program = "def f(n, r, w, p):\n"
                          "    if r in (2, 8, 10, 16):\n"
                          "        d = format(abs(n), {2: 'b', 8: 'o', 10: 'd', 16: 'X'}[r])\n"
                          "        return ('-' if n < 0 else '') + d.rjust(w, p)\n"
                          "    return ''\n"
                          "def g(t, r):\n"
                          "    return str(int(t.replace(' ', ''), r))\n"
                          "cases = [\n";
    std::vector<std::string> ours;
    for (int64_t v : values)
        for (const Form& form : forms) {
            std::string text = Text(NString::FromInt(v, static_cast<int8_t>(form.radix),
                                                     static_cast<int8_t>(form.width),
                                                     static_cast<char16_t>(form.pad)));
            ours.push_back(text);
            // Our own text goes into the program as well, because the read-back check needs it.
            program += "  (" + std::to_string(v) + ", " + std::to_string(form.radix) + ", " +
                       std::to_string(form.width) + ", '" + form.pad + "', '" + text + "'),\n";
        }
    // Where f has no answer, the program prints our text back if it reads as n and is wide enough,
    // and 'bad' otherwise. Both kinds of case can then be compared in the same way below.
    program += "]\n"
               "for n, r, w, p, t in cases:\n"
               "    e = f(n, r, w, p)\n"
               "    print(e if e else (t if g(t, r) == str(n) and len(t.lstrip('-')) >= w else "
               "'bad'))\n";
    std::vector<std::string> expected = RunPythonLines(program);
    // A fatal check, since the loop indexes both lists and a failed Python run could leave
    // expected shorter.
    ASSERT_EQ(expected.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], expected[i]) << "case " << i;
}

TEST(Numbers, FromIntUnsignedTakesNoSign) {
    // With the top bit set this would be negative as int64_t; the unsigned overload must print it
    // without a sign.
    EXPECT_EQ(Text(NString::FromInt(uint64_t{1} << 63, 10)), "9223372036854775808");
    EXPECT_EQ(Text(NString::FromInt(UINT64_MAX, 2)), std::string(64, '1'));
}

TEST(Numbers, FromDoubleExamples) {
    EXPECT_EQ(Text(NString::FromDouble(0.5, 4)), "0.5000");
    EXPECT_EQ(Text(NString::FromDouble(3.14159, 2)), "3.14");
    // From 10 on n means significant digits, and the trailing zeros are dropped; as decimals it
    // would print twelve places.
    EXPECT_EQ(Text(NString::FromDouble(1234.5, 12)), "1234.5");
    // The result also shows the rounding of an exact tie: 2.5 goes to the even neighbour 2, not to
    // 3.
    EXPECT_EQ(Text(NString::FromDouble(2.5, -3)), "2");   // clamped to 0 decimals
    EXPECT_EQ(Text(NString::FromDouble(0.1, 200)).size(), // clamped to 99 significant digits
              Text(NString::FromDouble(0.1, 99)).size());
}

// "%.nf" and "%.ng" against Python's own printf forms, exact ties included.
TEST(Numbers, FromDoubleMatchesPython) {
    if (!HavePython())
        GTEST_SKIP() << "python3 missing";
    // 0.5, 2.5, 0.125 and 0.375 are exact in binary and so are true ties at some precision, while
    // 2.675 and 1.005 are stored slightly below their decimal text and round down at two decimals.
    // DBL_MAX gives the longest texts, with 309 digits before the point.
    const double values[] = {0.0,
                             -0.0,
                             0.5,
                             1.5,
                             2.5,
                             0.125,
                             0.375,
                             2.675,
                             1.005,
                             3.14159,
                             -3.14159,
                             1234.5,
                             1e-7,
                             1e-300,
                             5e-324,
                             1e15,
                             1e16,
                             1e22,
                             123456789.987654321,
                             -0.0005,
                             0.0005,
                             DBL_MAX,
                             -DBL_MAX,
                             INFINITY,
                             -INFINITY,
                             99.995,
                             9.5,
                             1.0 / 3.0};
    // 9 and 10 lie on the two sides of the switch from decimals to significant digits.
    const int precisions[] = {0, 1, 2, 3, 4, 6, 9, 10, 11, 12, 15, 17, 20, 40, 99};
    std::string program = "import math\ncases = [\n";
    std::vector<std::string> ours;
    for (double v : values)
        for (int n : precisions) {
            ours.push_back(Text(NString::FromDouble(v, n)));
            program += "  (" + PythonFloat(v) + ", " + std::to_string(n) + "),\n";
        }
    // The program repeats FromDouble's rule, fixed decimals below 10 and significant digits from
    // there on, so the two must change together.
    program += "]\n"
               "for v, n in cases:\n"
               "    print(('%.*f' % (n, v)) if n < 10 else ('%.*g' % (n, v)))\n";
    std::vector<std::string> expected = RunPythonLines(program);
    ASSERT_EQ(expected.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], expected[i]) << "case " << i;
}

// Under a locale whose decimal point is ",", doubles still use ".". The
// locale is compiled into a temporary folder when the machine has none.
TEST(Numbers, DoublesIgnoreTheProcessLocale) {
    // The name is copied because a later setlocale call may overwrite the text it points to.
    std::string saved = setlocale(LC_NUMERIC, nullptr);
    TempDir dir;
    const char* oldPath = getenv("LOCPATH");
    // The value is copied before setenv can invalidate it. The old pointer is afterwards only
    // tested for null, so that a variable that was not set is removed again and not left empty.
    std::string savedPath = oldPath ? oldPath : "";
    bool switched = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // A locale is built only when both the tool and the German source definition are there;
    // otherwise the test ends up skipped.
    if (!switched && access("/usr/bin/localedef", X_OK) == 0 &&
        access("/usr/share/i18n/locales/de_DE", R_OK) == 0) {
        RunProgram("/usr/bin/localedef",
                   {"-i", "de_DE", "-f", "UTF-8", dir.path() + "/de_DE.UTF-8"});
        // LOCPATH makes the C library look for locales in the temporary folder, so the second
        // setlocale can find the one just built.
        setenv("LOCPATH", dir.path().c_str(), 1);
        switched = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    if (!switched) {
        // The environment is restored first, because GTEST_SKIP leaves the test at once.
        oldPath ? setenv("LOCPATH", savedPath.c_str(), 1) : unsetenv("LOCPATH");
        GTEST_SKIP() << "no locale with a decimal comma (install the package locales)";
    }
    // All results are collected while the locale is in force and checked after it is restored, so
    // a failing check cannot leave the comma locale to later tests.
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.2f", 1.25);
    std::string fromDouble = Text(NString::FromDouble(1.25, 2));
    std::string significant = Text(NString::FromDouble(1.25, 12));
    double read = NString::ToDouble("1.25"_ns);
    double readComma = NString::ToDouble("1,25"_ns);
    NString formatted = NFormat("{0.3}"_ns).Arg(0.5).GetText();
    setlocale(LC_NUMERIC, saved.c_str());
    oldPath ? setenv("LOCPATH", savedPath.c_str(), 1) : unsetenv("LOCPATH");
    EXPECT_STREQ(probe, "1,25"); // the locale is really in force
    EXPECT_EQ(fromDouble, "1.25");
    EXPECT_EQ(significant, "1.25");
    EXPECT_EQ(read, 1.25);
    EXPECT_EQ(readComma, 1.25);
    EXPECT_EQ(formatted.ToUtf8(), "0.500");
}

TEST(Numbers, ToIntReadsSignAndDigits) {
    // The field used is the number of characters consumed, a leading '-' included: "-12ab" uses 3.
    // In radix 2, "1021" stops at the 2 after "10", which gives value 2 with 2 characters used.
    struct Case {
        const char* text;
        int radix;
        int64_t value;
        int32_t used;
    } cases[] = {
        {"-12ab", 10, -12, 3},
        {"ff", 16, 255, 2},
        {"FG", 16, 15, 1},
        {"+5", 10, 0, 0},
        {" 5", 10, 0, 0},
        {"-", 10, 0, 1},
        {"", 10, 0, 0},
        {"12a", 10, 12, 2},
        {"777", 8, 511, 3},
        {"1021", 2, 2, 2},
        {"zz", 16, 0, 0},
        {"9223372036854775807", 10, INT64_MAX, 19},
        {"-9223372036854775808", 10, INT64_MIN, 20},
        {"18446744073709551617", 10, 1, 20}, // wraps
        {"12", 1, 0, 0},                     // no digit is below radix 1
    };
    for (const Case& c : cases) {
        // The start value is one that ToInt cannot report, so a count that was never written shows
        // up.
        int32_t used = -7;
        EXPECT_EQ(NString::ToInt(NString::Literal(c.text), c.radix, &used), c.value) << c.text;
        EXPECT_EQ(used, c.used) << c.text;
    }
    // The count and the radix may be left out; the radix is then 10.
    EXPECT_EQ(NString::ToInt("42x"_ns), 42);
    EXPECT_EQ(NString::ToInt(U("\xd9\xa3")), 0); // an Arabic-Indic digit is not a digit
}

// The largest 64-bit value has 20 digits and must be read in full before the 'z' ends it. Unlike
// in ToInt, a '-' is not consumed, so "-1" gives 0 with nothing used.
TEST(Numbers, ToUnsignedReadsDigitsOnly) {
    int32_t used = -1;
    EXPECT_EQ(NString::ToUnsigned("18446744073709551615z"_ns, &used), UINT64_MAX);
    EXPECT_EQ(used, 20);
    EXPECT_EQ(NString::ToUnsigned("-1"_ns, &used), 0u);
    EXPECT_EQ(used, 0);
}

// The accepted grammar: [white space] [+|-] digits [(.|,) digits] [(e|E) [+|-] digits].
TEST(Numbers, ToDoubleGrammar) {
    // Several rows show a valid prefix being kept: "1e" and "1e+" read as 1 because no digit
    // follows the exponent mark, "1.2.3" stops at the second point and "0x10" at the x. "0e999"
    // must stay 0 despite its large exponent, because it has no non-zero digit. The last row is
    // the smallest positive double.
    struct Case {
        const char* text;
        double value;
    } cases[] = {
        {"3,25", 3.25},
        {"1.5", 1.5},
        {"abc", 0.0},
        {"", 0.0},
        {"  \t\n-2.5x", -2.5},
        {"+7", 7.0},
        {".5", 0.5},
        {"5.", 5.0},
        {",5", 0.5},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"1e", 1.0},
        {"1e+", 1.0},
        {"2.5e+2x", 250.0},
        {"0x10", 0.0},
        {"inf", 0.0},
        {"nan", 0.0},
        {"-", 0.0},
        {".", 0.0},
        {"1.2.3", 1.2},
        {"1,5,3", 1.5},
        {"--1", 0.0},
        {"1e999", INFINITY},
        {"-1e999", -INFINITY},
        {"1e-999", 0.0},
        {"0e999", 0.0},
        {"0.1", 0.1},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"4.9406564584124654e-324", 5e-324},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NString::ToDouble(NString::Literal(c.text)), c.value) << c.text;
    // Characters outside ASCII end the number, whatever their low byte.
    EXPECT_EQ(NString::ToDouble(U("\u0131")), 0.0);   // low byte '1'
    EXPECT_EQ(NString::ToDouble(U("2\u012e5")), 2.0); // low byte '.'
    EXPECT_EQ(NString::ToDouble(U("\u00a05")), 0.0);  // no-break space is not white space
    // The same rule holds for a Latin-1 character after a digit: it ends the number and the 7
    // before it stands.
    EXPECT_EQ(NString::ToDouble(NString::Literal("7\xb5")), 7.0);
    // Negative zero compares equal to 0.0, so the table cannot show a lost sign; signbit can.
    EXPECT_TRUE(std::signbit(NString::ToDouble("-0"_ns)));
    EXPECT_TRUE(std::signbit(NString::ToDouble("-1e-999"_ns)));
}

// Every text FromDouble writes reads back to the value Python reads from it.
TEST(Numbers, ToDoubleMatchesPythonFloat) {
    if (!HavePython())
        GTEST_SKIP() << "python3 missing";
    // 9007199254740993 is 2^53 + 1, halfway between two doubles, and tests rounding to even. The
    // two texts with exponents of 308 and -308 are the largest finite and the smallest normal
    // double.
    const char* texts[] = {"0.1",
                           "2.675",
                           "1e22",
                           "1.7976931348623157e308",
                           "2.2250738585072014e-308",
                           "123456.789e-3",
                           "-0.000001",
                           "9007199254740993",
                           "3.14159265358979323846"};
    std::string program = "for t in [";
    for (const char* t : texts)
        program += std::string("'") + t + "',";
    // Python's hex form carries the exact bits of the double, so nothing is lost on the way back
    // through text.
    program += "]: print(float(t).hex())\n";
    std::vector<std::string> expected = RunPythonLines(program);
    ASSERT_EQ(expected.size(), std::size(texts));
    for (size_t i = 0; i < std::size(texts); ++i) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%a", NString::ToDouble(NString::Literal(texts[i])));
        // C and Python may write the same double as different hex texts, for example with or
        // without trailing zeros, so both are read back and compared as values.
        EXPECT_EQ(std::strtod(buffer, nullptr), std::strtod(expected[i].c_str(), nullptr))
            << texts[i];
    }
}

TEST(Numbers, GetHexValue) {
    EXPECT_EQ(NChar::GetHexValue(u'0'), 0);
    EXPECT_EQ(NChar::GetHexValue(u'9'), 9);
    EXPECT_EQ(NChar::GetHexValue(u'a'), 10);
    EXPECT_EQ(NChar::GetHexValue(u'F'), 15);
    // '/' and ':' are the neighbours of '0' and '9', 'g' and 'G' follow the last hex letters, and
    // 0xFF10 is the full-width zero, a digit in Unicode but not accepted here.
    for (char16_t bad : {u'g', u'G', u' ', u'\0', u'/', u':', char16_t(0xFF10)})
        EXPECT_NEXCEPTION(NChar::GetHexValue(bad), "Invalid character to be converted to a number.",
                          0);
}

} // namespace
