// Value texts: the short texts a user interface shows for dates, times,
// durations, byte sizes, gains, frequencies, panning positions and phases,
// each with its number of decimals chosen by the value's magnitude, and the
// readers of dates and times.
//
// Every function returns a new text and never fails, except ParseDate. The
// unit texts are fixed; only durations and the date error are translated.
// Functions that take a pointer to a double read it and nothing else; a null
// pointer throws "No value to format." (code 2).
//
//   FormatByteSize(3145728);        // "3 MB"
//   double gain = 0.5;
//   FormatDecibels(&gain);          // "-6.02 dB"
#pragma once

#include "nlibrary/core/datetime.h"
#include "nlibrary/core/string.h"

#include <cstdint>

// "9.7.2016": day, month and year without zero fill.
NString FormatDate(const NDate& date);
// Reads "day.month.year" with digits in every field; the year keeps its low
// 16 bits, month and day their low 8 bits, unchecked. Any other text throws
// "Not a valid date string." (code 0).
NDate ParseDate(const NString& text);
// "9:05:07": the hour unpadded, minute and second with two digits.
NString FormatTime(int32_t hour, int32_t minute, int32_t second);
NString FormatTime(const NTime& time);
// The same for a count of seconds; the hour may pass 24.
NString FormatTime(uint64_t seconds);
// Reads "h:mm:ss"; missing or unreadable fields from the first bad one on
// are 0, so a text that is no time gives 00:00:00. Never fails.
NTime ParseTime(const NString& text);
// FormatDate, one blank, FormatTime.
NString FormatDateTime(const NDateTime& value);
// The largest unit that is not 0 and the next: "1 days, 1 hours", "5 hours,
// 3 min", "0 min, 59 sec".
NString FormatDuration(uint64_t seconds);
// A whole number and " B" below 2048, else kB, MB or GB (each step / 1024).
NString FormatByteSize(int64_t bytes);
// Milliseconds and " ms", with more decimals for smaller values.
NString FormatMilliseconds(double seconds);
// " ms" below one second, " s" from one second on.
NString FormatSeconds(double seconds);
// The fraction x 100 and "%", one decimal, two below 1%.
NString FormatPercent(double fraction);
// 20 log10 of the linear gain and " dB" (two decimals below 10 dB in
// magnitude, else one); gains below 1e-10 give "silence". Without the unit the
// same number alone, or "-inf".
NString FormatDecibels(const double* gain, bool withUnit = true);

// How the value given to FormatFrequency is to be read.
enum class NFrequencyScale {
    kHertz,
    kLog10, // base-10 logarithm of the frequency
    kLog2,  // base-2 logarithm of the frequency
};
// "Hz" with four to no decimals by magnitude, "kHz" with one from 10 kHz.
NString FormatFrequency(const double* value, NFrequencyScale scale = NFrequencyScale::kHertz);
// The same with the separator between the number and the unit.
NString FormatFrequency(const double* value, const NString& separator,
                        NFrequencyScale scale = NFrequencyScale::kHertz);
// "center", "25% left", "40% right" for -1 (left) to 1 (right).
NString FormatPanning(const double* position);
// A fraction of a full turn as degrees and percent: "90° (25.0%)".
NString FormatValueWithPercent(const double* fraction);
