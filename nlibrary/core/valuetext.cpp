/*
 * Turns numbers, dates and times into short display texts and reads dates and times back. Many of
 * the formatters pick their number of decimals or their unit from the size of the value, then pass
 * the number to NFormat or WithUnit. Those given a pointer fetch the number through Value first,
 * so a null pointer throws before any arithmetic. Conversions from double to a whole number go
 * through Round, directly or by Truncate. No state is kept between calls.
 */
#include "nlibrary/core/valuetext.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/core/format.h"
#include "nlibrary/core/scan.h"
#include "nlibrary/core/translation.h"

#include <cmath>

namespace {

// Compared with the absolute value, so a tiny negative number also shows as plain zero, without a
// sign.
constexpr double kZero = 1e-20;
constexpr char16_t kDegreeSign = u'\u00B0';

// Half away from zero, saturated to 64 bits; not-a-number gives 0, so that
// no value makes the conversion undefined.
int64_t Round(double value) {
    // Must come before the limits: not-a-number fails both comparisons and would reach the cast.
    if (std::isnan(value))
        return 0;
    double r = std::round(value);
    // Slightly below 2^63 (about 9.223e18), so whatever passes both limits fits the cast.
    if (r >= 9.2e18)
        return INT64_MAX;
    if (r <= -9.2e18)
        return INT64_MIN;
    return static_cast<int64_t>(r);
}

int64_t Truncate(double value) {
    // The fraction is already gone when Round runs, which adds only its handling of huge values
    // and not-a-number: 99.9 gives 99.
    return Round(std::trunc(value));
}

double Value(const double* value) {
    if (!value)
        throw NException(tr("No value to format."_ns), 2);
    return *value;
}

double Hertz(double value, NFrequencyScale scale) {
    switch (scale) {
    case NFrequencyScale::kLog10:
        return std::pow(10.0, value);
    case NFrequencyScale::kLog2:
        return std::pow(2.0, value);
    default:
        return value;
    }
}

NString WithUnit(const NString& number, const char* unit) {
    NString text = number;
    text.Append(unit);
    return text;
}

} // namespace

NString FormatDate(const NDate& date) {
    // The placeholders number the arguments, not their places: the year is argument 0 but is
    // printed last.
    return NFormat("{2}.{1}.{0}"_ns).Arg(date.year).Arg(date.month).Arg(date.day).GetText();
}

NDate ParseDate(const NString& text) {
    int32_t year = 0, month = 0, day = 0;
    // The same pattern as in FormatDate, so the year is fetched first although the text begins
    // with the day.
    NScan scan("{2}.{1}.{0}"_ns, text);
    scan.Get(year).Get(month).Get(day);
    if (scan.GetCount() != 3)
        throw NException(tr("Not a valid date string."_ns), 0);
    // Reached only with all three fields read. The casts keep the low bits, so a month of 257 is
    // stored as 1.
    NDate date;
    date.year = static_cast<int16_t>(year);
    date.month = static_cast<uint8_t>(month);
    date.day = static_cast<uint8_t>(day);
    return date;
}

NString FormatTime(int32_t hour, int32_t minute, int32_t second) {
    return NFormat("{0}:{1;02}:{2;02}"_ns).Arg(hour).Arg(minute).Arg(second).GetText();
}

NString FormatTime(const NTime& time) {
    return FormatTime(time.hour, time.minute, time.second);
}

NString FormatTime(uint64_t seconds) {
    // 100000 seconds: 27 hours leave 2800 seconds, which are 46 minutes and 40 seconds.
    return NFormat("{0}:{1;02}:{2;02}"_ns)
        .Arg(seconds / 3600)
        .Arg((seconds % 3600) / 60)
        .Arg(seconds % 60)
        .GetText();
}

NTime ParseTime(const NString& text) {
    int32_t hour = 0, minute = 0, second = 0;
    NScan scan("{0}:{1;02}:{2;02}"_ns, text);
    scan.Get(hour).Get(minute).Get(second);
    // Fields count only up to the first bad one: "7:xx:30" keeps the hour 7, and the second
    // becomes 0 although 30 can be read.
    int32_t cut = scan.GetCount();
    NTime time;
    time.hour = static_cast<uint8_t>(cut < 1 ? 0 : hour);
    time.minute = static_cast<uint8_t>(cut < 2 ? 0 : minute);
    time.second = static_cast<uint8_t>(cut < 3 ? 0 : second);
    time.microseconds = 0;
    return time;
}

NString FormatDateTime(const NDateTime& value) {
    NString text = FormatDate(value.date);
    text.Append(" ");
    text.Append(FormatTime(value.time));
    return text;
}

NString FormatDuration(uint64_t seconds) {
    uint64_t days = seconds / 86400;
    uint64_t hours = (seconds % 86400) / 3600;
    uint64_t minutes = (seconds % 3600) / 60;
    if (days > 0)
        return NFormat(tr("{0} days, {1} hours"_ns)).Arg(days).Arg(hours).GetText();
    if (hours > 0)
        return NFormat(tr("{0} hours, {1} min"_ns)).Arg(hours).Arg(minutes).GetText();
    return NFormat(tr("{0} min, {1} sec"_ns)).Arg(minutes).Arg(seconds % 60).GetText();
}

NString FormatByteSize(int64_t bytes) {
    const char* const units[] = {" B", " kB", " MB"};
    for (const char* unit : units) {
        // A unit is kept up to 2047, so 1048576 bytes show as "1024 kB", not "1 MB". A negative
        // count passes the first test and is shown in bytes.
        if (bytes < 2048)
            return WithUnit(NString::FromInt(bytes), unit);
        // Whole-number division drops the rest: 2147483647 bytes become 2097151 kB, then 2047 MB.
        bytes /= 1024;
    }
    return WithUnit(NString::FromInt(bytes), " GB");
}

NString FormatMilliseconds(double seconds) {
    double a = std::fabs(seconds);
    double ms = seconds * 1000;
    if (a < kZero)
        return "0 ms"_ns;
    if (a < 0.0001)
        return WithUnit(NString::FromDouble(ms, 3), " ms");
    if (a < 0.001)
        return WithUnit(NString::FromDouble(ms, 2), " ms");
    if (a < 0.01)
        return WithUnit(NString::FromDouble(ms, 1), " ms");
    // Halves go away from zero: -0.0125 s is -12.5 ms and shows as "-13 ms". Not-a-number fails
    // the tests above and ends here as 0.
    return WithUnit(NString::FromInt(Round(ms)), " ms");
}

NString FormatSeconds(double seconds) {
    double a = std::fabs(seconds);
    if (a < kZero)
        return "0 ms"_ns;
    if (a < 1)
        return WithUnit(NString::FromInt(Round(seconds * 1000)), " ms");
    // The decimal appears only if it would not be 0. For 2.5 the test compares 25 with 30 and
    // prints "2.5 s"; for 3.04 both sides are 30 and it prints "3 s".
    if (a < 10 && Round(seconds * 10) != 10 * Round(seconds))
        return WithUnit(NString::FromDouble(seconds, 1), " s");
    return WithUnit(NString::FromInt(Round(seconds)), " s");
}

NString FormatPercent(double fraction) {
    NString format = std::fabs(fraction) >= 0.01 ? "{0.1}%"_ns : "{0.2}%"_ns;
    return NFormat(format).Arg(fraction * 100).GetText();
}

NString FormatDecibels(const double* gain, bool withUnit) {
    double g = Value(gain);
    // Also catches zero and negative gains, which have no usable logarithm.
    if (g < 1e-10)
        return withUnit ? "silence"_ns : "-inf"_ns;
    // The factor is 20 / ln 10, which turns the natural logarithm into 20 log10: a gain of 0.5
    // gives -0.693 x 8.686 = -6.02.
    double d = std::log(g) * 8.685889638065037;
    NString format;
    if (std::fabs(d) < 10)
        format = withUnit ? "{0;.2} dB"_ns : "{0;.2}"_ns;
    else
        format = withUnit ? "{0;.1} dB"_ns : "{0;.1}"_ns;
    return NFormat(format).Arg(d).GetText();
}

NString FormatFrequency(const double* value, NFrequencyScale scale) {
    // The logarithm is undone before the range is chosen, so the limits below are in hertz for
    // every scale.
    double f = Hertz(Value(value), scale);
    double a = std::fabs(f);
    if (a < 1e-5)
        return "0 Hz"_ns;
    if (a < 1)
        return NFormat("{0;.4} Hz"_ns).Arg(f).GetText();
    if (a < 10)
        return NFormat("{0;.3} Hz"_ns).Arg(f).GetText();
    if (a < 100)
        return NFormat("{0;.2} Hz"_ns).Arg(f).GetText();
    if (a < 1000)
        return NFormat("{0;.1} Hz"_ns).Arg(f).GetText();
    if (a < 10000)
        return NFormat("{0} Hz"_ns).Arg(Round(f)).GetText();
    return NFormat("{0;.1} kHz"_ns).Arg(f * 0.001).GetText();
}

NString FormatFrequency(const double* value, const NString& separator, NFrequencyScale scale) {
    double f = Hertz(Value(value), scale);
    double a = std::fabs(f);
    if (a < 1e-5)
        return NFormat("0{0}Hz"_ns).Arg(separator).GetText();
    if (a < 1)
        return NFormat("{0.4}{1}Hz"_ns).Arg(f).Arg(separator).GetText();
    if (a < 10)
        return NFormat("{0.3}{1}Hz"_ns).Arg(f).Arg(separator).GetText();
    if (a < 100)
        return NFormat("{0.2}{1}Hz"_ns).Arg(f).Arg(separator).GetText();
    if (a < 1000)
        return NFormat("{0.1}{1}Hz"_ns).Arg(f).Arg(separator).GetText();
    if (a < 10000)
        return NFormat("{0}{1}Hz"_ns).Arg(Round(f)).Arg(separator).GetText();
    return NFormat("{0;.1}{1}kHz"_ns).Arg(f * 0.001).Arg(separator).GetText();
}

NString FormatPanning(const double* position) {
    double p = Value(position);
    if (std::fabs(p) < kZero)
        return "center"_ns;
    if (p > 0)
        return NFormat("{0}% right"_ns).Arg(Truncate(p * 100)).GetText();
    // The word carries the side, so the sign is removed first. Not-a-number also lands here, since
    // it is not above 0.
    return NFormat("{0}% left"_ns).Arg(Truncate(-p * 100)).GetText();
}

NString FormatValueWithPercent(const double* fraction) {
    double x = Value(fraction);
    if (std::fabs(x) < kZero)
        return NFormat("0{0} (0%)"_ns).Arg(kDegreeSign).GetText();
    // Turns are not wrapped: 0.25 gives 90 degrees, 1.5 gives 540.
    return NFormat("{0}{1} ({2.1}%)"_ns)
        .Arg(Round(x * 360))
        .Arg(kDegreeSign)
        .Arg(x * 100)
        .GetText();
}
