/*
 * Checks both halves of the scanner: how a format cuts the input, and how the getters hand the
 * fields out. Targets mostly start with a marker such as -1 or "unset", so a getter that left its
 * target alone can be told from one that stored 0 or an empty text. Most scans are temporaries
 * whose getters are chained, which fixes the order in which the fields are taken.
 */
#include "nlibrary/core/scan.h"

#include "test_support.h"

#include <string>

namespace {

// The format cuts index 2 first, yet the getters start at index 0, so the year comes out first.
TEST(Scan, FieldsInIndexOrder) {
    int64_t a = -1, b = -1, c = -1;
    NScan("{2}.{1}.{0}"_ns, "9.7.2016"_ns).Get(a).Get(b).Get(c);
    EXPECT_EQ(a, 2016);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(c, 9);
}

// Getters hand out fields 0, 1, 2 ... up to the number of fields cut, even
// when the cut fields are not the lowest indices.
TEST(Scan, OutOfOrderFormatStoppedEarly) {
    NString first = "unset"_ns, second = "unset"_ns;
    NScan("{1}:{0}"_ns, "a"_ns).Get(first).Get(second);
    EXPECT_EQ(first.ToUtf8(), ""); // one field was cut (index 1), so getter 0 yields field 0
    EXPECT_EQ(second.ToUtf8(), "unset");

    NString x, y, z = "unset"_ns;
    NScan("{1}-{0}"_ns, "left-right"_ns).Get(x).Get(y).Get(z);
    EXPECT_EQ(x.ToUtf8(), "right");
    EXPECT_EQ(y.ToUtf8(), "left");
    EXPECT_EQ(z.ToUtf8(), "unset");
}

TEST(Scan, MismatchEndsQuietly) {
    NString first, second = "unset"_ns;
    NScan("{0}:{1}"_ns, "12"_ns).Get(first).Get(second);
    EXPECT_EQ(first.ToUtf8(), "12");
    EXPECT_EQ(second.ToUtf8(), "unset");

    // The first field looks for "h", finds none and takes all of "12x30"; the conversion stops at
    // the "x" and gives 12.
    int64_t h = -1, m = -1;
    NScan("{0}h{1}"_ns, "12x30"_ns).Get(h).Get(m);
    EXPECT_EQ(h, 12); // the field ran to the end: no "h" in the input
    EXPECT_EQ(m, -1);
}

TEST(Scan, WhiteSpace) {
    NString word;
    NScan("{0}"_ns, "ab cd"_ns).Get(word);
    EXPECT_EQ(word.ToUtf8(), "ab");
    NString a, b;
    // One blank in the format matches the whole run of four in the input.
    NScan("{0} {1}"_ns, "a    b"_ns).Get(a).Get(b);
    EXPECT_EQ(a.ToUtf8(), "a");
    EXPECT_EQ(b.ToUtf8(), "b");
    NString c = "unset"_ns;
    NScan("{0} {1}"_ns, "a"_ns).Get(a).Get(c);
    EXPECT_EQ(c.ToUtf8(), "unset");
    NString tab;
    NScan("x {0}"_ns, "x\t\tv w"_ns).Get(tab);
    EXPECT_EQ(tab.ToUtf8(), "v");
}

TEST(Scan, StrictIntegersEndTheScan) {
    int32_t a = -1, b = -1;
    NScan("{0},{1}"_ns, "x1,5"_ns).Get(a).Get(b);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, -1);
    // The plain 64-bit getter stores 0 for "x1" and goes on, so the next one still reads 5.
    int64_t plain = -1, after = -1;
    NScan("{0},{1}"_ns, "x1,5"_ns).Get(plain).Get(after);
    EXPECT_EQ(plain, 0);
    EXPECT_EQ(after, 5);
    int64_t strict = -1;
    NScan("{0},{1}"_ns, "x1,5"_ns).Get(strict, true).Get(after);
    EXPECT_EQ(strict, 0);
    EXPECT_EQ(after, 5); // the scan had ended
}

TEST(Scan, TypedGetters) {
    uint8_t u8 = 0;
    int8_t i8 = 0;
    uint16_t u16 = 0;
    int16_t i16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    // Each value lies just outside its target or is negative, to show that the low bits are kept:
    // 257 is 256 + 1 and gives 1, and -129 is -256 + 127 and gives 127.
    NScan("{0} {1} {2} {3} {4} {5}"_ns, "257 -129 65537 -2 4294967297 -1"_ns)
        .Get(u8)
        .Get(i8)
        .Get(u16)
        .Get(i16)
        .Get(u32)
        .Get(u64);
    EXPECT_EQ(u8, 1);
    EXPECT_EQ(i8, 127);
    EXPECT_EQ(u16, 1);
    EXPECT_EQ(i16, -2);
    EXPECT_EQ(u32, 1u);
    EXPECT_EQ(u64, UINT64_MAX);

    int64_t hex = 0;
    double d = 0;
    char16_t ch = u'?', empty = u'?';
    // The closing "/" in the input matters: with the text used up after "q/", field 3 would not be
    // cut and its target would stay "?".
    NScan("{0x}/{1}/{2}/{3}/"_ns, "ff/2,5/q//"_ns).Get(hex).Get(d).Get(ch).Get(empty);
    EXPECT_EQ(hex, 255);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(ch, u'q');
    EXPECT_EQ(empty, u'\0');
}

TEST(Scan, BracesAndEscapes) {
    NString v;
    NScan("{{{0}}}"_ns, "{v}"_ns).Get(v);
    EXPECT_EQ(v.ToUtf8(), "v");
    NString w = "unset"_ns;
    // The doubled brace demands a "{" in the input, so the scan stops at "v" before any field is
    // cut.
    NScan("{{{0}"_ns, "v"_ns).Get(w);
    EXPECT_EQ(w.ToUtf8(), "unset");
    EXPECT_NEXCEPTION(NScan("{0"_ns, "abc"_ns),
                      "Formatting string ends in an argument specification.", 0);
}

// Adjacent placeholders are split by their widths.
TEST(Scan, AdjacentPlaceholdersUseWidths) {
    int32_t h = 0, m = 0, s = 0;
    NScan("{0:02}{1:02}{2:02}"_ns, "123456"_ns).Get(h).Get(m).Get(s);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(m, 34);
    EXPECT_EQ(s, 56);
    NString a, b;
    NScan("{0}{1}"_ns, "abc"_ns).Get(a).Get(b); // no width: the first takes everything
    EXPECT_EQ(a.ToUtf8(), "abc");
    EXPECT_EQ(b.ToUtf8(), "");
}

TEST(Scan, IndicesOutsideTheFieldsKeepNothing) {
    NString a = "unset"_ns, b = "unset"_ns;
    // Indices 99 and -1 use up "x" and "y" without counting, which leaves one field for the
    // getters.
    NScan("{99}-{-1}-{0}"_ns, "x-y-z"_ns).Get(a).Get(b);
    EXPECT_EQ(a.ToUtf8(), "z");
    EXPECT_EQ(b.ToUtf8(), "unset");
    // The indices run 0 to 31 and then 0 to 7 again, giving 40 cuts for 32 fields. The count must
    // stop at 32, so the last eight getters leave the "v" in place.
    NString many;
    for (int i = 0; i < 40; ++i)
        many += NString::Printf("{%d},", i % 32);
    NString input;
    for (int i = 0; i < 40; ++i)
        input += "v,"_ns;
    NScan scan(many, input);
    NString field;
    for (int i = 0; i < 40; ++i)
        scan.Get(field);
    EXPECT_EQ(field.ToUtf8(), "v");
}

TEST(Scan, CountsTheFieldsCut) {
    // The input ends before the ":", so the second placeholder is not reached.
    EXPECT_EQ(NScan("{0}:{1}"_ns, "12"_ns).GetCount(), 1);
    EXPECT_EQ(NScan("{2}.{1}.{0}"_ns, "9.7.2016"_ns).GetCount(), 3);
    int32_t a = 0, b = 0;
    NScan scan("{0}:{1}:{2}"_ns, "1:x:3"_ns);
    scan.Get(a).Get(b); // the refused field ends the scan
    EXPECT_EQ(scan.GetCount(), 1);
}

} // namespace
