#include "nlibrary/core/format.h"

#include "python_reference.h"
#include "test_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Text(const NFormat& f) {
    return f.GetText().ToUtf8();
}

TEST(Format, IntegerPlaceholders) {
    struct Case {
        const char* format;
        int64_t value;
        const char* expected;
    } cases[] = {
        {"Value: {0}", 42, "Value: 42"},
        {"{0:04}", -42, "-0042"},
        {"{0;x}", 255, "FF"},
        {"{0+}", 5, "+5"},
        {"{0+}", 0, "0"},
        {"{0+}", -5, "-5"},
        {"{0;x}", -255, "-FF"},
        {"{0x08}", -255, "-000000FF"},
        {"{1;02}", 7, ""}, // index 1: argument 0 has no placeholder
        {"{0 3}", 7, "  7"},
        {"{0;2}", 7, "7"},  // ';' and '2' are skipped
        {"{0:10}", 7, "7"}, // '1' skipped, then "0" reads a width from "}"
        {"{0+x:04}", 255, "+00FF"},
        {"[{0 5}]", -12, "[-   12]"},
        {"{0:x}", INT64_MIN, "-8000000000000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(NFormat(NString::Literal(c.format)).Arg(c.value)), c.expected) << c.format;
    EXPECT_EQ(Text(NFormat("{0:099}"_ns).Arg(7)), std::string(98, '0') + "7");
}

TEST(Format, UnsignedAndRadixArguments) {
    EXPECT_EQ(Text(NFormat("{0+}"_ns).Arg(uint64_t{3})), "+3");
    EXPECT_EQ(Text(NFormat("{0+}"_ns).Arg(uint64_t{0})), "0");
    EXPECT_EQ(Text(NFormat("{0}"_ns).Arg(UINT64_MAX)), "18446744073709551615");
    EXPECT_EQ(Text(NFormat("{0:08}"_ns).Arg(int64_t{5}, 2)), "00000101");
    EXPECT_EQ(Text(NFormat("{0}"_ns).Arg(UINT64_MAX, 2)), std::string(64, '1'));
    EXPECT_EQ(Text(NFormat("{0:099}"_ns).Arg(INT64_MIN, 2)),
              "-" + std::string(35, '0') + "1" + std::string(63, '0'));
    EXPECT_NEXCEPTION(NFormat("{0}"_ns).Arg(int64_t{5}, 1), "Invalid radix 1.", 2);
    EXPECT_NEXCEPTION(NFormat("{0}"_ns).Arg(uint64_t{5}, 258), "Invalid radix 0.", 2);
    EXPECT_EQ(Text(NFormat("{0}"_ns).Arg(-3)), "-3"); // int widens with its sign
    EXPECT_EQ(Text(NFormat("{0}"_ns).Arg(4000000000u)), "4000000000");
}

TEST(Format, DoublePlaceholders) {
    struct Case {
        const char* format;
        double value;
        const char* expected;
    } cases[] = {
        {"{0}", 3.14159, "3.1416"},   {"{0.2}", 3.14159, "3.14"}, {"{0;.2}", 3.14159, "3.14"},
        {"{0+.2}", 2.0, "+2.00"},     {"{0+}", 1e-21, "0.0000"},  {"{0+.0}", -1.5, "-2"},
        {"{0.12}", 1234.5, "1234.5"}, {"{0.-5}", 2.5, "2"},       {"{0:04}", 1.5, "1.5000"},
        {"{0.99}", 0.5, "0.5"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(NFormat(NString::Literal(c.format)).Arg(c.value)), c.expected) << c.format;
    EXPECT_EQ(Text(NFormat("{0.2}"_ns).Arg(3.14159, 3)), "3.142");
    EXPECT_EQ(Text(NFormat("{0}"_ns).Arg(3.14159, 500)),
              "3.14158999999999988261834005243144929409027099609375");
}

// Widths, signs and precisions through placeholders against Python's printf.
TEST(Format, NumbersMatchPython) {
    if (!HavePython())
        GTEST_SKIP() << "python3 missing";
    struct Case {
        const char* format;
        int64_t value;
        const char* python; // the same text in Python, with n the value
    } ints[] = {
        {"{0:06}", -1234, "'-' + format(-n, '06d')"},
        {"{0:06}", 1234, "format(n, '06d')"},
        {"{0 6}", 99, "format(n, '6d')"},
        {"{0+:05}", 42, "'+' + format(n, '05d')"},
        {"{0x}", -48879, "format(n, 'X')"},
        {"{0x:012}", 48879, "format(n, '012X')"},
        {"{0+x}", 3054, "'+' + format(n, 'X')"},
        {"{0 40}", 1, "format(n, '40d')"},
    };
    struct DoubleCase {
        const char* format;
        double value;
        const char* python;
    } doubles[] = {
        {"{0}", 2.675, "'%.4f' % n"},      {"{0.2}", 0.125, "'%.2f' % n"},
        {"{0.0}", 0.5, "'%.0f' % n"},      {"{0.0}", 1.5, "'%.0f' % n"},
        {"{0+.3}", 1.0005, "'%+.3f' % n"}, {"{0.15}", 0.1, "'%.15g' % n"},
        {"{0.10}", 1e-5, "'%.10g' % n"},   {"{0.12}", 1e300, "'%.12g' % n"},
        {"{0.9}", -1e-9, "'%.9f' % n"},    {"{0.17}", 1.0 / 3.0, "'%.17g' % n"},
    };
    std::string program = "for n, e in [\n";
    std::vector<std::string> ours;
    for (const Case& c : ints) {
        ours.push_back(Text(NFormat(NString::Literal(c.format)).Arg(c.value)));
        program += "  (" + std::to_string(c.value) + ", lambda n: " + c.python + "),\n";
    }
    for (const DoubleCase& c : doubles) {
        ours.push_back(Text(NFormat(NString::Literal(c.format)).Arg(c.value)));
        program += "  (" + PythonFloat(c.value) + ", lambda n: " + c.python + "),\n";
    }
    program += "]: print(e(n))\n";
    std::vector<std::string> expected = RunPythonLines(program);
    ASSERT_EQ(expected.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], expected[i]) << "case " << i;
}

TEST(Format, ArgumentOrderAndPositions) {
    EXPECT_EQ(Text(NFormat("{1} and {0}"_ns).Arg("a").Arg("b")), "b and a");
    EXPECT_EQ(Text(NFormat("{0}{1}"_ns).Arg("a").Arg("b")), "ab");
    EXPECT_EQ(Text(NFormat("{1}{0}"_ns).Arg("a").Arg("b")), "ba");
    EXPECT_EQ(Text(NFormat("{2}{0}{1}"_ns).Arg("a").Arg("b").Arg("c")), "cab");
    EXPECT_EQ(Text(NFormat("<{0}|{1}|{2}>"_ns).Arg("xx").Arg("").Arg("zzz")), "<xx||zzz>");
    // A repeated index keeps only the position of its last occurrence.
    EXPECT_EQ(Text(NFormat("{0}-{0}"_ns).Arg("a")), "-a");
    // Unfilled placeholders vanish; GetText can be read at any time.
    NFormat partial("{0}, {1}!"_ns);
    partial.Arg("Hello");
    EXPECT_EQ(Text(partial), "Hello, !");
    partial.Arg(U("wörld"));
    EXPECT_EQ(Text(partial), "Hello, wörld!");
}

// The rank rule for an index that repeats: its rank keeps growing from the
// occurrence before, as the parse computes it.
TEST(Format, RankOfARepeatedIndex) {
    // {1} at 0 (rank 0); {0} at 0 (rank 1); {1} again at 0 (rank 0 + 1 = 1).
    // Argument 0 goes in at 0; slot 1 has the same position and rank 1 > 1 is
    // false, so it stays and argument 1 goes in front.
    EXPECT_EQ(Text(NFormat("{1}{0}{1}"_ns).Arg("a").Arg("b")), "ba");
    // {0} at 0 rank 0; {1} at 0 rank 1; {0} again at 0 rank 0 + 1 = 1. Argument
    // 0 at 0; slot 1 (rank 1, not greater) stays at 0: "ba".
    EXPECT_EQ(Text(NFormat("{0}{1}{0}"_ns).Arg("a").Arg("b")), "ba");
}

TEST(Format, TextArguments) {
    EXPECT_EQ(Text(NFormat("{0:05}"_ns).Arg("ab")), "ab");
    EXPECT_EQ(Text(NFormat("{0}"_ns).Arg(static_cast<const char*>(nullptr))), "");
    EXPECT_EQ(Text(NFormat("{0}"_ns).Arg(static_cast<const char16_t*>(nullptr))), "");
    EXPECT_EQ(Text(NFormat("[{0}]"_ns).Arg(u"\u00e9t\u00e9")), "[été]");
    EXPECT_EQ(Text(NFormat("[{0}]"_ns).Arg(u'x')), "[x]");
    EXPECT_EQ(Text(NFormat("[{0}{1}]"_ns).Arg(u'\0').Arg(u'y')), "[y]");
    EXPECT_EQ(NFormat("{0}"_ns).Arg("\xe9").GetText().CharAt(0),
              char16_t(0xFFE9)); // widened signed
}

TEST(Format, BraceEscapes) {
    struct Case {
        const char* format;
        const char* expected;
    } cases[] = {
        {"{{0}}", "{0}"}, {"a}}b", "a}b"}, {"a}xb", "axb"}, {"abc}", "abc"},
        {"}", ""},        {"{{", "{"},     {"{{{0}", "{A"}, {"x{0}}}", "xA}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(NFormat(NString::Literal(c.format)).Arg("A")), c.expected) << c.format;
}

TEST(Format, UnfinishedPlaceholderThrows) {
    for (const char* format : {"abc{0", "{", "{0:0", "{0.", "x{12+"})
        EXPECT_NEXCEPTION(NFormat(NString::Literal(format)),
                          "Formatting string ends in an argument specification.", 0);
}

// Formats come from translation files: none of these may touch memory outside
// the 32 argument slots.
TEST(Format, BadFormatsStayInsideTheSlots) {
    EXPECT_EQ(Text(NFormat("a{-1}b"_ns).Arg("X")), "ab");
    EXPECT_EQ(Text(NFormat("a{99}b{0}"_ns).Arg("X")), "abX");
    EXPECT_EQ(Text(NFormat("a{32}b"_ns).Arg("X")), "ab");
    EXPECT_EQ(Text(NFormat("{31}"_ns).Arg(0).Arg(1).Arg(2).Arg(3).Arg(4).Arg(5).Arg(6).Arg(7)), "");
    EXPECT_EQ(Text(NFormat("{999}{0}"_ns).Arg("X")), "X");
    EXPECT_EQ(Text(NFormat("{-}"_ns).Arg("X")), "X"); // "-" without digits reads index 0
    // More arguments than placeholders, and a 33rd argument, insert nothing.
    NFormat many("{0}"_ns);
    for (int i = 0; i < 40; ++i)
        many.Arg(i);
    EXPECT_EQ(Text(many), "0");
    NString all;
    for (int i = 0; i < 32; ++i)
        all += NString::Printf("{%d}", i);
    NFormat full(all);
    for (int i = 0; i < 34; ++i)
        full.Arg(i % 10);
    EXPECT_EQ(Text(full), "01234567890123456789012345678901");
    // Widths and precisions out of range are clamped to 0-99.
    EXPECT_EQ(Text(NFormat("{0:0-5}"_ns).Arg(7)), "7");
    EXPECT_EQ(Text(NFormat("{0.-1}"_ns).Arg(0.5)), "0");
    EXPECT_EQ(Text(NFormat("{0.9}"_ns).Arg(-1e300)).size(), 1u + 301u + 1u + 9u);
    EXPECT_EQ(Text(NFormat("{0.99}"_ns).Arg(0.1)).size(), 57u); // every digit of the exact value
}

TEST(Format, CopiesShareTheResult) {
    NFormat a("{0}-{1}"_ns);
    NFormat b(a);
    a.Arg("x");
    b.Arg("y");
    EXPECT_EQ(Text(a), "x-y");
    NFormat c("z"_ns);
    c = a;
    EXPECT_EQ(Text(c), "x-y");
}

// Doubles are written without the runtime's printf; over random values and every
// precision they must give the bytes of NString::FromDouble, which uses it.
TEST(Format, DoublesMatchTheRuntimeConversion) {
    std::mt19937_64 random(23);
    std::vector<double> values = {0.0625,
                                  0.125,
                                  2.5,
                                  -0.0,
                                  0.0,
                                  1e300,
                                  -1e-300,
                                  5e-324,
                                  1.7976931348623157e308,
                                  1e22,
                                  1e23,
                                  std::numeric_limits<double>::infinity(),
                                  -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN()};
    for (int i = 0; i < 3000; ++i) {
        uint64_t bits = random();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(i % 2 ? v : static_cast<double>(random() % 2000000) / 1024.0 - 900.0);
    }
    for (double v : values) {
        const int precision = static_cast<int>(random() % 104) - 2; // -2..101, clamped
        const NString ours = NFormat("{0}"_ns).Arg(v, precision).GetText();
        ASSERT_EQ(ours.ToUtf8(), NString::FromDouble(v, precision).ToUtf8())
            << v << " " << precision;
        const NString plus = NFormat("{0+}"_ns).Arg(v, precision).GetText();
        ASSERT_EQ(plus.ToUtf8(), (v > 1e-20 ? "+" : "") + ours.ToUtf8()) << v;
    }
}

// Decimals (precisions 0-9) against the C library's "%.nf": exact ties, their
// neighbours, every magnitude and the largest values that the short path takes.
TEST(Format, DecimalsMatchPrintf) {
    std::mt19937_64 random(7);
    std::vector<double> values = {0.5,
                                  1.5,
                                  2.5,
                                  0.125,
                                  0.0625,
                                  1e-10,
                                  -1e-10,
                                  0.0,
                                  -0.0,
                                  1e15,
                                  5e-324,
                                  9007199254740991.0,
                                  4503599627370497.0};
    for (int e = 50; e <= 66; ++e)
        values.push_back(std::ldexp(1.0, e) - std::ldexp(1.0, e - 53));
    for (int i = 0; i < 2000; ++i) {
        // k / 2^j: every one is exact, and those ending in 5 at a precision are ties
        const double tie =
            std::ldexp(static_cast<double>(random() % (uint64_t{1} << (random() % 54))),
                       -static_cast<int>(random() % 64));
        values.push_back(tie);
        values.push_back(std::nextafter(tie, 1e300));
        values.push_back(-std::nextafter(tie, -1e300));
        values.push_back(std::pow(10.0, static_cast<double>(random() % 3600) / 100.0 - 18.0));
    }
    for (int n = 0; n <= 9; ++n) {
        const double limit = std::ldexp(1.0, 62) / std::pow(10.0, n);
        for (double v : {limit, std::nextafter(limit, 0.0), std::nextafter(limit, 1e300)})
            values.push_back(v);
    }
    char expected[512];
    for (int n = 0; n <= 9; ++n) {
        for (double v : values) {
            std::snprintf(expected, sizeof expected, "%.*f", n, v);
            ASSERT_EQ(Text(NFormat("{0}"_ns).Arg(v, n)), expected) << v << " " << n;
        }
    }
}

// A format is parsed again when its characters differ, even at the same address,
// and its text is the same in either storage and after another format.
TEST(Format, RepeatedFormatsGiveTheirOwnTexts) {
    static char buffer[16];
    std::strcpy(buffer, "a{0}b{1;03}");
    EXPECT_EQ(Text(NFormat(NString::Literal(buffer)).Arg("X").Arg(7)), "aXb007");
    EXPECT_EQ(Text(NFormat(NString::Literal(buffer)).Arg("Y").Arg(8)), "aYb008");
    std::strcpy(buffer, "{1}-{0}c{1}"); // the same length at the same address
    EXPECT_EQ(Text(NFormat(NString::Literal(buffer)).Arg("X").Arg(7)), "-Xc7");
    EXPECT_EQ(Text(NFormat(U("{1}-{0}c{1}")).Arg("X").Arg(7)), "-Xc7");
    EXPECT_EQ(Text(NFormat(U("{1}-{0}c{1}")).Arg("Z")), "-Zc");
    for (int k = 0; k < 2; ++k)
        EXPECT_NEXCEPTION(NFormat("{1}-{0}c{1;"_ns),
                          "Formatting string ends in an argument specification.", 0);
    EXPECT_EQ(Text(NFormat(NString::Literal(buffer)).Arg("W").Arg(1)), "-Wc1");
}

// Formats in both storages and longer than any buffer give the same text.
TEST(Format, WideAndLongFormats) {
    const std::string tail(1000, 'x');
    const std::string format8 = "<{1}" + tail + "{0}>";
    const NString wide = U(("é{1}" + tail + "{0}>").c_str());
    EXPECT_EQ(Text(NFormat(NString(format8.c_str())).Arg("a").Arg("b")), "<b" + tail + "a>");
    EXPECT_EQ(Text(NFormat(wide).Arg("a").Arg("b")), "éb" + tail + "a>");
    // Literal bytes from 0x80 on widen as signed values wherever they stand.
    std::string high;
    for (int i = 0; i < 40; ++i)
        high += static_cast<char>(0x80 + 3 * i);
    const std::string highText = high + "{0}" + high;
    const NString highFormat = NString::Literal(highText.c_str());
    EXPECT_TRUE(NFormat(highFormat).Arg("A").GetText() == NString((high + "A" + high).c_str()));
    // A formatter's text outlives the next formatters on the same thread.
    NString first = NFormat("{0}-{1}"_ns).Arg(1).Arg(2).GetText();
    NString second = NFormat("[{0}]"_ns).Arg(first).GetText();
    EXPECT_EQ(first, "1-2");
    EXPECT_EQ(second, "[1-2]");
}

} // namespace
