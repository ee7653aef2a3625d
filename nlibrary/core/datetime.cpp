/*
 * Converts dates and times between fields, text and counts of days, seconds or microseconds. The
 * counts pass through one day number: a date becomes the first day of its year plus its day within
 * the year, and FromDayNumber undoes this by finding the year, then the month. Shifts by seconds
 * or by time zone bias turn the value into a count, add, and turn it back, so carries over
 * midnight, month and year need no code of their own. Text is read by cutting the input along a
 * fixed format and storing the pieces in order.
 */
#include "nlibrary/core/datetime.h"

#include "nlibrary/core/exception.h"
#include "nlibrary/platform/wait.h"

#include <cstdio>
#include <vector>

namespace {

// Days before each month, row 0 for common years and row 1 for leap years.
const int32_t kCumulativeDays[2][12] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// 1900 is a common year and 2000 a leap year.
bool IsLeap(int32_t year) {
    if (year < 1)
        return false;
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The full years before this one times 365, plus their leap days: for 1970, 365 * 1969 + 492 - 19
// + 4 = 719162.
int64_t FirstDayOfYear(int64_t year) {
    const int64_t y = year - 1;
    return 365 * y + y / 4 - y / 100 + y / 400;
}

bool IsWhite(char16_t c) {
    return c <= 32;
}

// A leading "-" and decimal digits; *used receives the characters read
// (0 when there is no digit).
int64_t ToInt(const NString& text, int32_t* used) {
    int32_t i = 0;
    const bool negative = text[0] == u'-';
    if (negative)
        i = 1;
    // Unsigned, because overflow then wraps by definition, where a signed value would make it
    // undefined.
    uint64_t value = 0;
    const int32_t firstDigit = i;
    while (i < text.Length() && text[i] >= u'0' && text[i] <= u'9')
        value = value * 10 + static_cast<uint64_t>(text[i++] - u'0');
    *used = i == firstDigit ? 0 : i;
    // Too many digits wrap, as the low bits are all the fields keep.
    return static_cast<int64_t>(negative ? 0 - value : value);
}

// Cuts the input into fields at the literal text of one of the fixed formats,
// as the library's scanner does; a placeholder followed directly by another
// takes as many characters as its width. A mismatch ends the cutting.
std::vector<NString> CutFields(const char* format, const NString& input) {
    std::vector<NString> fields;
    const NString f = NString::Literal(format);
    int32_t i = 0, j = 0;
    while (i < f.Length() && j < input.Length()) {
        char16_t c = f[i++];
        if (c == u'{') {
            // The argument number is skipped: fields are stored in the order of the placeholders,
            // and the formats number them upwards from 0.
            while (i < f.Length() && f[i] >= u'0' && f[i] <= u'9')
                ++i;
            // In "{0:04}" the 0 after the colon is the fill and 4 the width; "{3}" leaves the
            // width at 0.
            int32_t width = 0;
            if (f[i] == u':')
                ++i;
            if (f[i] == u'0' || f[i] == u' ')
                ++i;
            while (f[i] >= u'0' && f[i] <= u'9')
                width = width * 10 + (f[i++] - u'0');
            ++i; // the closing brace
            // After the last placeholder this reads index Length(), which the string must allow. A
            // terminating zero there counts as white, so the last field runs to the next blank or
            // the end.
            const char16_t next = f[i];
            int32_t end = j;
            // The width counts only between adjacent placeholders: "20190314" is cut into "2019"
            // and "03", then the rest, "14". Before a literal the field runs up to that character,
            // so "8:5:3" is cut as well as "08:05:03".
            if (next == u'{' && width > 0) {
                end = j + width < input.Length() ? j + width : input.Length();
            } else if (IsWhite(next)) {
                while (end < input.Length() && !IsWhite(input[end]))
                    ++end;
            } else {
                while (end < input.Length() && input[end] != next)
                    ++end;
            }
            fields.push_back(input.Mid(j, end - j));
            j = end;
        } else if (IsWhite(c)) {
            if (!IsWhite(input[j]))
                break;
            while (i < f.Length() && IsWhite(f[i]))
                ++i;
            while (j < input.Length() && IsWhite(input[j]))
                ++j;
        } else {
            if (input[j] != c)
                break;
            ++j;
        }
    }
    return fields;
}

// Reads the fields in order into the targets with the scanner's strict
// integer rule: a field without a digit stores 0 and ends the reading.
template <typename... Targets>
void ReadFields(const char* format, const NString& input, Targets&... targets) {
    const std::vector<NString> fields = CutFields(format, input);
    size_t next = 0;
    bool stopped = false;
    auto read = [&](auto& target) {
        if (stopped || next >= fields.size())
            return;
        int32_t used = 0;
        const int64_t value = ToInt(fields[next], &used);
        // Stored before the digit test, so a field without digits leaves 0 and not the default.
        // The cast keeps the low bits: 300 read into an eight-bit hour becomes 44.
        target = static_cast<std::remove_reference_t<decltype(target)>>(value);
        if (used == 0) {
            stopped = true;
            return;
        }
        ++next;
    };
    (read(targets), ...);
}

// The text forms. The writers build exactly what these formats give with
// their fields as arguments; the readers cut texts at them.
const char kTimeMicroFormat[] = "{0:02}:{1:02}:{2:02}.{3}";
const char kCompactTimeFormat[] = "{0:02}{1:02}{2:02}";
const char kDateFormat[] = "{0:04}-{1:02}-{2:02}";
const char kCompactDateFormat[] = "{0:04}{1:02}{2:02}";

// A decimal integer with at least width digits, zero-filled; "-" in front of
// the fill, as the formatter's "{n:0w}" placeholders write it.
NString Padded(int64_t value, int32_t width) {
    return NString::FromInt(value, 10, static_cast<int8_t>(width), u'0');
}

} // namespace

NString NTime::ToText(bool withMicroseconds) const {
    NString text = Padded(hour, 2);
    text.Append(":");
    text.Append(Padded(minute, 2));
    text.Append(":");
    text.Append(Padded(second, 2));
    if (withMicroseconds) {
        text.Append(".");
        text.Append(Padded(microseconds, 0));
    }
    return text;
}

NTime NTime::Parse(const NString& text) {
    NTime t;
    // For "08:05:03" the third field finds no point and runs to the end, so no fourth is cut and
    // the microseconds stay 0.
    ReadFields(kTimeMicroFormat, text, t.hour, t.minute, t.second, t.microseconds);
    return t;
}

NString NTime::ToCompactText() const {
    NString text = Padded(hour, 2);
    text.Append(Padded(minute, 2));
    text.Append(Padded(second, 2));
    return text;
}

NTime NTime::ParseCompact(const NString& text) {
    NTime t;
    ReadFields(kCompactTimeFormat, text, t.hour, t.minute, t.second);
    return t;
}

NString NDate::ToText() const {
    NString text = Padded(year, 4);
    text.Append("-");
    text.Append(Padded(month, 2));
    text.Append("-");
    text.Append(Padded(day, 2));
    return text;
}

NDate NDate::Parse(const NString& text) {
    NDate d;
    ReadFields(kDateFormat, text, d.year, d.month, d.day);
    return d;
}

NString NDate::ToCompactText() const {
    NString text = Padded(year, 4);
    text.Append(Padded(month, 2));
    text.Append(Padded(day, 2));
    return text;
}

NDate NDate::ParseCompact(const NString& text) {
    NDate d;
    ReadFields(kCompactDateFormat, text, d.year, d.month, d.day);
    return d;
}

bool NDate::IsLeapYear() const {
    return IsLeap(year);
}

// 1 March is day 59 in 2019 and day 60 in 2020. Clamping the month keeps the table index within 0
// to 11; the day is taken as it stands.
int32_t NDate::DayOfYear() const {
    int32_t m = month;
    if (m < 1)
        m = 1;
    if (m > 12)
        m = 12;
    return kCumulativeDays[IsLeap(year) ? 1 : 0][m - 1] + day - 1;
}

void NDate::SetDayOfYear(int32_t dayOfYear) {
    const int32_t* cumulative = kCumulativeDays[IsLeap(year) ? 1 : 0];
    // No month is longer than 31 days, so this guess is never too late and stepping forward is
    // enough. Day 59 of 2019 gives month 2, then 59 >= 59 moves on to month 3, day 1.
    int32_t m = dayOfYear / 31 + 1;
    if (m < 1)
        m = 1;
    if (m > 12)
        m = 12;
    // Testing m first keeps the index below 12. December takes what lies past the end of the year:
    // day 365 of 2019 gives month 12, day 32.
    while (m < 12 && dayOfYear >= cumulative[m])
        ++m;
    month = static_cast<uint8_t>(m);
    day = static_cast<uint8_t>(dayOfYear - cumulative[m - 1] + 1);
}

int32_t NDate::ToDayNumber() const {
    return static_cast<int32_t>(FirstDayOfYear(year) + DayOfYear());
}

void NDate::FromDayNumber(int32_t dayNumber) {
    // The estimate can be a year off either way; step to the year whose
    // 1 January is the last one at or before the day.
    const int64_t n = dayNumber;
    const int64_t e = n / 365 - 1;
    // For day 719162, e is 1969; taking off the leap days 492 - 19 + 4 leaves 718685, and 718685 /
    // 365 + 1 is 1970, so neither loop steps.
    int64_t y = (n - e / 4 + e / 100 - e / 400) / 365 + 1;
    while (y > -32768 && FirstDayOfYear(y) > n)
        --y;
    while (y < 32767 && FirstDayOfYear(y + 1) <= n)
        ++y;
    // The year must be stored first, because SetDayOfYear picks its table row from it.
    year = static_cast<int16_t>(y);
    SetDayOfYear(static_cast<int32_t>(n - FirstDayOfYear(y)));
}

int32_t NDate::DaysBetween(int32_t fromYear) const {
    return static_cast<int32_t>(ToDayNumber() - FirstDayOfYear(fromYear));
}

// Days beyond the year carry over: 365 days from 2019 is 1 January 2020.
void NDate::SetYearAndDay(int32_t days, int32_t fromYear) {
    FromDayNumber(static_cast<int32_t>(FirstDayOfYear(fromYear) + days));
}

int32_t NDate::Weekday() const {
    // The remainder takes the sign of the day number, so days before 0001-01-01 need 7 added.
    // 1970-01-01 is day 719162, which leaves 3, a Thursday.
    const int32_t w = ToDayNumber() % 7;
    return w < 0 ? w + 7 : w;
}

NString NDateTime::ToText() const {
    NString text = date.ToText();
    text.Append(" ");
    text.Append(time.ToText(false));
    return text;
}

NString NDateTime::ToFileNameText(bool separated) const {
    const char* separator = separated ? "_" : "";
    NString text = date.ToCompactText();
    if (separated) {
        text = Padded(date.year, 4);
        text.Append(separator);
        text.Append(Padded(date.month, 2));
        text.Append(separator);
        text.Append(Padded(date.day, 2));
    }
    text.Append(" ");
    text.Append(Padded(time.hour, 2));
    text.Append(separator);
    text.Append(Padded(time.minute, 2));
    text.Append(separator);
    text.Append(Padded(time.second, 2));
    return text;
}

NDateTime NDateTime::Parse(const NString& text) {
    int32_t begin = 0, end = text.Length();
    while (begin < end && text[begin] <= 32)
        ++begin;
    while (end > begin && text[end - 1] <= 32)
        --end;
    const NString trimmed = text.Mid(begin, end - begin);
    // The trimming leaves no blank at the front, so the date part is not empty. Only code 32
    // splits: a tab between date and time is not found and leads to the throw.
    const int32_t blank = trimmed.Find(u' ');
    if (trimmed.IsEmpty() || blank < 0)
        throw NException(NString(), "Invalid datetime format."_ns, 0);
    NDateTime result;
    result.date = NDate::Parse(trimmed.Mid(0, blank));
    result.time = NTime::Parse(trimmed.Mid(blank + 1, trimmed.Length() - blank - 1));
    return result;
}

// The day number is widened before the multiplication, since 719162 * 86400 is 62135596800, past
// 32 bits. Days before 0001-01-01 wrap to huge unsigned values, so FromSeconds gives back dates
// from year 1 on.
uint64_t NDateTime::ToSeconds() const {
    return static_cast<uint64_t>(static_cast<int64_t>(date.ToDayNumber()) * 86400 +
                                 time.hour * 3600 + time.minute * 60 + time.second);
}

namespace {

// Expects fewer than 86400 seconds, which keeps the hour at most 23. 29103 is 485 minutes and 3
// seconds, giving 08:05:03.
void SetTimeOfDay(NTime& t, uint64_t secondsOfDay, uint32_t microseconds) {
    const uint64_t minutes = secondsOfDay / 60;
    t.second = static_cast<uint8_t>(secondsOfDay % 60);
    t.hour = static_cast<uint8_t>(minutes / 60);
    t.minute = static_cast<uint8_t>(minutes % 60);
    t.microseconds = microseconds;
}

constexpr uint64_t kMicrosecondsPerDay = 86400000000ull;

} // namespace

void NDateTime::FromSeconds(uint64_t seconds) {
    SetTimeOfDay(time, seconds % 86400, 0);
    date.FromDayNumber(static_cast<int32_t>(seconds / 86400));
}

uint64_t NDateTime::SecondsSinceYear(int32_t year) const {
    return static_cast<uint64_t>(static_cast<int64_t>(date.DaysBetween(year)) * 86400 +
                                 time.hour * 3600 + time.minute * 60 + time.second);
}

// Undoes SecondsSinceYear only when it is given the same year.
void NDateTime::FromSecondsSinceYear(uint64_t seconds, int32_t year) {
    SetTimeOfDay(time, seconds % 86400, 0);
    date.SetYearAndDay(static_cast<int32_t>(seconds / 86400), year);
}

uint64_t NDateTime::ToMicroseconds() const {
    return ToSeconds() * 1000000u + time.microseconds;
}

void NDateTime::FromMicroseconds(uint64_t microseconds) {
    // 86401500000 microseconds leave a rest of 1500000, so the result is day 1, one second and
    // 500000 microseconds.
    const uint64_t rest = microseconds % kMicrosecondsPerDay;
    const uint64_t seconds = rest / 1000000u;
    SetTimeOfDay(time, seconds, static_cast<uint32_t>(rest - seconds * 1000000u));
    date.FromDayNumber(static_cast<int32_t>(microseconds / kMicrosecondsPerDay));
}

uint64_t NDateTime::MicrosecondsSinceYear(int32_t year) const {
    return SecondsSinceYear(year) * 1000000u + time.microseconds;
}

void NDateTime::FromMicrosecondsSinceYear(uint64_t microseconds, int32_t year) {
    const uint64_t rest = microseconds % kMicrosecondsPerDay;
    const uint64_t seconds = rest / 1000000u;
    SetTimeOfDay(time, seconds, static_cast<uint32_t>(rest - seconds * 1000000u));
    date.SetYearAndDay(static_cast<int32_t>(microseconds / kMicrosecondsPerDay), year);
}

void NDateTime::AddSeconds(int32_t seconds) {
    // A negative shift becomes a huge unsigned number, and the wrapping addition then subtracts:
    // -1 ends one second earlier. The sum must not fall below 0, the start of day 0.
    FromSeconds(ToSeconds() + static_cast<uint64_t>(static_cast<int64_t>(seconds)));
}

NDateTime NDateTime::PlusSeconds(int32_t seconds) const {
    NDateTime result(*this);
    result.AddSeconds(seconds);
    return result;
}

NDateTime NDateTime::UtcNow() {
    return FromSystemTime(NPlatformGetSystemTime(false));
}

NDateTime NDateTime::LocalNow() {
    return FromSystemTime(NPlatformGetSystemTime(true));
}

NDateTime NDateTime::FromSystemTime(const NSystemTime& st) {
    NDateTime result;
    result.time.hour = static_cast<uint8_t>(st.hour);
    result.time.minute = static_cast<uint8_t>(st.minute);
    result.time.second = static_cast<uint8_t>(st.second);
    // The source counts milliseconds, so the last three digits of the microseconds are 0.
    result.time.microseconds = static_cast<uint32_t>(st.milliseconds) * 1000u;
    result.date.year = static_cast<int16_t>(st.year);
    result.date.month = static_cast<uint8_t>(st.month);
    result.date.day = static_cast<uint8_t>(st.day);
    return result;
}

NSystemTime NDateTime::ToSystemTime() const {
    NSystemTime st;
    st.year = static_cast<uint16_t>(date.year);
    st.month = date.month;
    st.day = date.day;
    st.hour = time.hour;
    st.minute = time.minute;
    st.second = time.second;
    // Rounds down: 1999 microseconds become 1 millisecond.
    st.milliseconds = static_cast<uint16_t>(time.microseconds / 1000);
    return st;
}

void NDateTime::SetSystemClock() const {
    // The flag chooses between UTC and local time, as in UtcNow and LocalNow.
    NPlatformSetSystemTime(ToSystemTime(), false);
}

void NDateTime::SetLocalClock() const {
    NPlatformSetSystemTime(ToSystemTime(), true);
}

namespace {
constexpr int64_t kMicrosecondsPerMinute = 60000000;
}

void NDateTime::UtcToLocal() {
    // The bias is the minutes to add to local time to reach UTC, hence the minus: a bias of -60
    // moves the value one hour forward. Going through microseconds keeps the fraction, which
    // AddSeconds would drop.
    const int64_t shift = -static_cast<int64_t>(NPlatformGetTimeZoneBias().bias);
    FromMicroseconds(ToMicroseconds() + static_cast<uint64_t>(shift * kMicrosecondsPerMinute));
}

void NDateTime::LocalToUtc() {
    const int64_t shift = NPlatformGetTimeZoneBias().bias;
    FromMicroseconds(ToMicroseconds() + static_cast<uint64_t>(shift * kMicrosecondsPerMinute));
}

void NDateTime::AdjustDaylight(int32_t factor) {
    // A daylight bias of -60 with factor 1 adds an hour; factor -1 takes it off again and 0
    // changes nothing.
    const int64_t shift = -static_cast<int64_t>(NPlatformGetTimeZoneBias().daylightBias) * factor;
    FromMicroseconds(ToMicroseconds() + static_cast<uint64_t>(shift * kMicrosecondsPerMinute));
}

void NFileTimeToDate(const NFileTime& fileTime, NDateTime& date) {
    date = NDateTime::FromSystemTime(NPlatformFileTimeToSystemTime(fileTime));
    // FromSystemTime has filled in the milliseconds; clearing them keeps both file time
    // conversions at whole seconds.
    date.time.microseconds = 0;
}

void NFileTimeFromDate(const NDateTime& date, NFileTime& fileTime) {
    NSystemTime st = date.ToSystemTime();
    st.milliseconds = 0;
    fileTime = NPlatformSystemTimeToFileTime(st);
}

NStopwatch::NStopwatch(const NString& name, uint32_t* elapsed, void* user)
    : m_name(name), m_start(NPlatformTickCount()), m_elapsed(elapsed), m_user(user) {}

NStopwatch::~NStopwatch() {
    // Unsigned subtraction stays right when the tick counter wraps once: from 0xFFFFFFF0 to 0x10
    // gives 32 milliseconds.
    const uint32_t elapsed = NPlatformTickCount() - m_start;
    // The target must outlive the stopwatch, as it is written here and not before.
    if (m_elapsed)
        *m_elapsed = elapsed;
}
