/*
 * Checks the value texts against literal strings, mostly in tables of cases that a loop runs
 * through, and checks the date and time readers field by field. Many of the cases sit on either
 * side of a limit where the unit or the number of decimals changes, so moving such a limit in the
 * formatters means changing these tables too. One test takes its expected texts from a Python
 * script that repeats the rules for decibels and frequencies. The tests share no state.
 */
#include "nlibrary/core/valuetext.h"

#include "python_reference.h"
#include "test_support.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

NDate Date(int16_t year, uint8_t month, uint8_t day) {
    NDate d;
    d.year = year;
    d.month = month;
    d.day = day;
    return d;
}

} // namespace

TEST(ValueText, DatesAndTimes) {
    EXPECT_EQ(FormatDate(Date(2016, 7, 9)), "9.7.2016"_ns);
    NDate d = ParseDate("9.7.2016"_ns);
    EXPECT_EQ(d.year, 2016);
    EXPECT_EQ(d.month, 7);
    EXPECT_EQ(d.day, 9);
    // Too few fields, no text at all, and a letter in each of the three places in turn.
    for (const char* bad : {"9.7", "", "9.x.2016", "x.7.2016", "9.7.x", "2016"})
        EXPECT_NEXCEPTION(ParseDate(NString(bad)), "Not a valid date string.", 0);

    EXPECT_EQ(FormatTime(9, 5, 7), "9:05:07"_ns);
    // The uint64_t argument selects the overload for a count of seconds; its hours run past a day
    // and do not wrap to 3.
    EXPECT_EQ(FormatTime(uint64_t{100000}), "27:46:40"_ns);
    NTime t;
    t.hour = 23;
    t.minute = 0;
    t.second = 59;
    EXPECT_EQ(FormatTime(t), "23:00:59"_ns);
    NDateTime dt;
    dt.date = Date(1999, 12, 31);
    dt.time = t;
    EXPECT_EQ(FormatDateTime(dt), "31.12.1999 23:00:59"_ns);

    // "7:xx:30" is the case that shows a readable field being dropped when it follows a bad one.
    struct Case {
        const char* text;
        int hour, minute, second;
    } cases[] = {
        {"9:05", 9, 5, 0}, {"9:05:07", 9, 5, 7}, {"12", 12, 0, 0},         {"noon", 0, 0, 0},
        {"", 0, 0, 0},     {"7:xx:30", 7, 0, 0}, {"23:59:59", 23, 59, 59},
    };
    for (const Case& c : cases) {
        NTime p = ParseTime(NString(c.text));
        EXPECT_EQ(p.hour, c.hour) << c.text;
        EXPECT_EQ(p.minute, c.minute) << c.text;
        EXPECT_EQ(p.second, c.second) << c.text;
        EXPECT_EQ(p.microseconds, 0u);
    }
}

TEST(ValueText, DurationsAndByteSizes) {
    // 90061 is one day, one hour, one minute and one second, so it shows that the smaller units
    // are left out; 86399 is the last second before days appear.
    struct Duration {
        uint64_t seconds;
        const char* text;
    } durations[] = {
        {90061, "1 days, 1 hours"}, {59, "0 min, 59 sec"}, {3600, "1 hours, 0 min"},
        {3661, "1 hours, 1 min"},   {0, "0 min, 0 sec"},   {86399, "23 hours, 59 min"},
    };
    for (const Duration& c : durations)
        EXPECT_EQ(FormatDuration(c.seconds), NString(c.text)) << c.seconds;

    // 2047 and 2048 lie on either side of the step to kB; 2147483647 and 2147483648 do the same
    // for the step from MB to GB.
    struct Size {
        int64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "0 B"},           {2047, "2047 B"},     {2048, "2 kB"},
        {1048576, "1024 kB"}, {3145728, "3 MB"},    {int64_t{5} << 40, "5120 GB"},
        {-5, "-5 B"},         {2147483648, "2 GB"}, {2147483647, "2047 MB"},
    };
    for (const Size& c : sizes)
        EXPECT_EQ(FormatByteSize(c.bytes), NString(c.text)) << c.bytes;
}

TEST(ValueText, SecondsAndPercent) {
    // The function pointer lets three formatters with the same signature share one table.
    struct Case {
        NString (*format)(double);
        double value;
        const char* text;
    } cases[] = {
        {FormatMilliseconds, 0.00005, "0.050 ms"},
        {FormatMilliseconds, 0.5, "500 ms"},
        {FormatMilliseconds, 0.0005, "0.50 ms"},
        {FormatMilliseconds, 0.005, "5.0 ms"},
        {FormatMilliseconds, 0, "0 ms"},
        {FormatMilliseconds, -0.0125, "-13 ms"},
        {FormatSeconds, 2.5, "2.5 s"},
        {FormatSeconds, 3.0, "3 s"},
        {FormatSeconds, 0.25, "250 ms"},
        {FormatSeconds, 12.5, "13 s"},
        {FormatSeconds, 0, "0 ms"},
        {FormatSeconds, -2.5, "-2.5 s"},
        {FormatPercent, 0.5, "50.0%"},
        {FormatPercent, 0.005, "0.50%"},
        {FormatPercent, -0.25, "-25.0%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.format(c.value), NString(c.text)) << c.value << " " << c.text;
    // Values beyond every integer neither crash nor wrap.
    double huge = 1e300, nan = std::numeric_limits<double>::quiet_NaN();
    // Round saturates 1e300 at the largest 64-bit integer.
    EXPECT_EQ(FormatSeconds(huge), "9223372036854775807 s"_ns);
    // Not-a-number fails every comparison, so the text comes from the last line of FormatSeconds,
    // where Round gives 0.
    EXPECT_EQ(FormatSeconds(nan), "0 s"_ns);
    EXPECT_EQ(FormatPanning(&nan), "0% left"_ns);
}

TEST(ValueText, DecibelsAndFrequencies) {
    // Each gain is formatted with and without the unit. The gain -1 falls under the same lower
    // limit as 0.
    struct Decibel {
        double gain;
        const char* unit;
        const char* bare;
    } decibels[] = {
        {1.0, "0.00 dB", "0.00"}, {0.5, "-6.02 dB", "-6.02"}, {0.001, "-60.0 dB", "-60.0"},
        {0, "silence", "-inf"},   {-1, "silence", "-inf"},    {10, "20.0 dB", "20.0"},
    };
    for (const Decibel& c : decibels) {
        EXPECT_EQ(FormatDecibels(&c.gain), NString(c.unit)) << c.gain;
        EXPECT_EQ(FormatDecibels(&c.gain, false), NString(c.bare)) << c.gain;
    }
    // One frequency for each of the seven ranges, so both overloads, which hold their patterns
    // separately, run through all their branches; -440 shows that the range depends on the
    // magnitude. The separator passed below is a blank, hence the equal columns.
    struct Frequency {
        double hertz;
        const char* text;
        const char* separated;
    } frequencies[] = {
        {440, "440.0 Hz", "440.0 Hz"},
        {4400, "4400 Hz", "4400 Hz"},
        {44100, "44.1 kHz", "44.1 kHz"},
        {0.5, "0.5000 Hz", "0.5000 Hz"},
        {0, "0 Hz", "0 Hz"},
        {5, "5.000 Hz", "5.000 Hz"},
        {50, "50.00 Hz", "50.00 Hz"},
        {-440, "-440.0 Hz", "-440.0 Hz"},
    };
    for (const Frequency& c : frequencies) {
        EXPECT_EQ(FormatFrequency(&c.hertz), NString(c.text)) << c.hertz;
        EXPECT_EQ(FormatFrequency(&c.hertz, " "_ns), NString(c.separated)) << c.hertz;
    }
    double three = 3, ten = 10;
    // 10 to the power 3 is 1000, the start of the range without decimals.
    EXPECT_EQ(FormatFrequency(&three, NFrequencyScale::kLog10), "1000 Hz"_ns);
    // An empty separator joins number and unit; 2 to the power 10 is 1024.
    EXPECT_EQ(FormatFrequency(&ten, ""_ns, NFrequencyScale::kLog2), "1024Hz"_ns);
    EXPECT_EQ(FormatFrequency(&three, "-"_ns, NFrequencyScale::kLog10), "1000-Hz"_ns);
    EXPECT_NEXCEPTION(FormatFrequency(nullptr), "No value to format.", 2);
}

TEST(ValueText, DecibelsAndFrequenciesAgreeWithPrintf) {
    NLIB_LINUX_ONLY("its Python reference reads what this run writes at its own paths");
    // Python's "%.nf" rounds as the C runtime does; the thresholds are the Part's.
    std::vector<double> values;
    // Ten values per decade from about 1.2e-6 to 1.2e6, which touches every frequency range. The
    // factor keeps them off the exact powers of ten where the ranges change.
    for (int i = -60; i <= 60; ++i)
        values.push_back(std::pow(10.0, i / 10.0) * 1.2345);
    // The script has its own copy of the limits, decimals and decibel factor, so a change to those
    // in the formatters must be made here as well. Its floor(v + 0.5) agrees with Round because
    // the values are all positive.
    std::string script = "import math\n"
                         "for v in [" +
                         [&] {
                             // std::to_string writes six decimals, so the smallest value reaches
                             // Python as 0.000001. Python accepts the comma after the last
                             // element.
                             std::string list;
                             for (double v : values)
                                 list += std::to_string(v) + ",";
                             return list;
                         }() +
                         "]:\n"
                         "    d = math.log(v) * 8.685889638065037\n"
                         "    db = '%.2f dB' % d if abs(d) < 10 else '%.1f dB' % d\n"
                         "    a = abs(v)\n"
                         "    if a < 1e-5: f = '0 Hz'\n"
                         "    elif a < 1: f = '%.4f Hz' % v\n"
                         "    elif a < 10: f = '%.3f Hz' % v\n"
                         "    elif a < 100: f = '%.2f Hz' % v\n"
                         "    elif a < 1000: f = '%.1f Hz' % v\n"
                         "    elif a < 10000: f = '%d Hz' % math.floor(v + 0.5)\n"
                         "    else: f = '%.1f kHz' % (v * 0.001)\n"
                         "    print(db + '|' + f)\n";
    std::vector<std::string> lines = RunPythonLines(script);
    // Stops the test here if the script printed too few lines, since the loop indexes lines by the
    // position in values.
    ASSERT_EQ(lines.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // Repeats the trip through six decimals, so that both sides format the same number; the
        // unshortened value could give other digits.
        double v = std::stod(std::to_string(values[i]));
        std::string ours = FormatDecibels(&v).ToUtf8() + "|" + FormatFrequency(&v).ToUtf8();
        EXPECT_EQ(ours, lines[i]) << v;
    }
}

TEST(ValueText, PanningAndPhase) {
    // 0.999 must give 99, as panning cuts the fraction off instead of rounding. The degree sign is
    // written as its two UTF-8 bytes, and the blank after it ends the hex escape.
    struct Case {
        NString (*format)(const double*);
        double value;
        const char* text;
    } cases[] = {
        {FormatPanning, -0.25, "25% left"},
        {FormatPanning, 0, "center"},
        {FormatPanning, 0.999, "99% right"},
        {FormatPanning, -1, "100% left"},
        {FormatValueWithPercent, 0.25, "90\xC2\xB0 (25.0%)"},
        {FormatValueWithPercent, 0, "0\xC2\xB0 (0%)"},
        {FormatValueWithPercent, -0.5, "-180\xC2\xB0 (-50.0%)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.format(&c.value), U(c.text)) << c.value;
}
