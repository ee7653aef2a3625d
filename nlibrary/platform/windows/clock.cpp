/*
 * Reads and sets the system clock, reads the time zone and converts between calendar and file
 * times, translating between the library's structures and the system's at the border. Setting the
 * clock goes through a replaceable function pointer, so a caller can put its own function in place
 * of the real change.
 */
#include "nlibrary/platform/clock.h"

#include "nlibrary/platform/windows/filetime.h"
#include "nlibrary/platform/windows/wide.h"

#include <atomic>

namespace {

NSystemTime FromSystem(const SYSTEMTIME& t) {
    NSystemTime result;
    result.year = t.wYear;
    result.month = t.wMonth;
    result.dayOfWeek = t.wDayOfWeek;
    result.day = t.wDay;
    result.hour = t.wHour;
    result.minute = t.wMinute;
    result.second = t.wSecond;
    result.milliseconds = t.wMilliseconds;
    return result;
}

SYSTEMTIME ToSystem(const NSystemTime& time) {
    SYSTEMTIME t{};
    t.wYear = time.year;
    t.wMonth = time.month;
    t.wDayOfWeek = time.dayOfWeek;
    t.wDay = time.day;
    t.wHour = time.hour;
    t.wMinute = time.minute;
    t.wSecond = time.second;
    t.wMilliseconds = time.milliseconds;
    return t;
}

bool SetClock(const NSystemTime& time, bool local) {
    // The system ignores the day of the week when it sets a clock.
    const SYSTEMTIME t = ToSystem(time);
    return (local ? SetLocalTime(&t) : SetSystemTime(&t)) != 0;
}

// Atomic, so one thread may replace the function while another calls it.
std::atomic<NSetSystemTimeFunction> g_setSystemTime{&SetClock};

} // namespace

NSystemTime NPlatformGetSystemTime(bool local) {
    SYSTEMTIME t{};
    if (local)
        GetLocalTime(&t);
    else
        GetSystemTime(&t);
    return FromSystem(t);
}

bool NPlatformSetSystemTime(const NSystemTime& time, bool local) {
    return g_setSystemTime.load()(time, local);
}

NSetSystemTimeFunction NPlatformReplaceSetSystemTime(NSetSystemTimeFunction function) {
    // Null puts the real setter back; the previous function is returned so that the caller can
    // restore it.
    return g_setSystemTime.exchange(function ? function : &SetClock);
}

NTimeZoneBias NPlatformGetTimeZoneBias() {
    TIME_ZONE_INFORMATION zone{};
    NTimeZoneBias result;
    if (GetTimeZoneInformation(&zone) == TIME_ZONE_ID_INVALID)
        return result;
    // Both parts are minutes with UTC = local time + bias. With Bias -60, StandardBias 0 and
    // DaylightBias -60 the results are -60 and -60, together -120 in summer.
    result.bias = zone.Bias + zone.StandardBias;
    // A zone without daylight time has no daylight date.
    result.daylightBias = zone.DaylightDate.wMonth != 0 ? zone.DaylightBias - zone.StandardBias : 0;
    return result;
}

NSystemTime NPlatformFileTimeToSystemTime(const NFileTime& time) {
    const FILETIME file = NToSystemFileTime(time);
    SYSTEMTIME t{};
    FileTimeToSystemTime(&file, &t);
    return FromSystem(t);
}

NFileTime NPlatformSystemTimeToFileTime(const NSystemTime& time) {
    const SYSTEMTIME t = ToSystem(time);
    FILETIME file{};
    // A date that does not exist, such as month 13, gives a default NFileTime.
    if (!SystemTimeToFileTime(&t, &file))
        return NFileTime();
    return NFromSystemFileTime(file);
}
