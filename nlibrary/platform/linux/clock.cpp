/*
 * Reads and sets the system clock, works out the time zone's offsets, and converts between
 * calendar times and file times. Conversions pass through the C library's tm, with fractions of a
 * second carried separately because tm has no field for them. Setting the clock goes through an
 * atomic function pointer, so the real setter can be swapped for another one.
 */
#include "nlibrary/platform/clock.h"

#include <atomic>
#include <ctime>

namespace {

// tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2. Nanoseconds are
// cut, not rounded, so 1999999 becomes 1 millisecond.
NSystemTime FromTm(const tm& t, long nanoseconds) {
    NSystemTime result;
    result.year = static_cast<uint16_t>(t.tm_year + 1900);
    result.month = static_cast<uint16_t>(t.tm_mon + 1);
    result.dayOfWeek = static_cast<uint16_t>(t.tm_wday);
    result.day = static_cast<uint16_t>(t.tm_mday);
    result.hour = static_cast<uint16_t>(t.tm_hour);
    result.minute = static_cast<uint16_t>(t.tm_min);
    result.second = static_cast<uint16_t>(t.tm_sec);
    result.milliseconds = static_cast<uint16_t>(nanoseconds / 1000000);
    return result;
}

tm ToTm(const NSystemTime& time) {
    tm t{};
    t.tm_year = time.year - 1900;
    t.tm_mon = time.month - 1;
    t.tm_mday = time.day;
    t.tm_hour = time.hour;
    t.tm_min = time.minute;
    t.tm_sec = time.second;
    // Lets mktime decide from the zone's rules whether daylight time applies; 0 would declare the
    // time to be standard time.
    t.tm_isdst = -1;
    return t;
}

bool SetClock(const NSystemTime& time, bool local) {
    tm t = ToTm(time);
    const time_t seconds = local ? mktime(&t) : timegm(&t);
    if (seconds == static_cast<time_t>(-1))
        return false;
    timespec value{seconds, static_cast<long>(time.milliseconds) * 1000000L};
    // The system refuses this without the privilege to set the clock, and the result is then
    // false.
    return clock_settime(CLOCK_REALTIME, &value) == 0;
}

std::atomic<NSetSystemTimeFunction> g_setSystemTime{&SetClock};

} // namespace

NSystemTime NPlatformGetSystemTime(bool local) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm t{};
    if (local)
        localtime_r(&now.tv_sec, &t);
    else
        gmtime_r(&now.tv_sec, &t);
    return FromTm(t, now.tv_nsec);
}

bool NPlatformSetSystemTime(const NSystemTime& time, bool local) {
    return g_setSystemTime.load()(time, local);
}

NSetSystemTimeFunction NPlatformReplaceSetSystemTime(NSetSystemTimeFunction function) {
    // Null puts the real setter back. The previous function is returned so that the caller can
    // restore it later.
    return g_setSystemTime.exchange(function ? function : &SetClock);
}

NTimeZoneBias NPlatformGetTimeZoneBias() {
    // Standard time is the smaller of the offsets of mid-January and mid-July
    // of this year (the zone's rules may have changed since earlier years).
    const time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    long offsets[2];
    for (int i = 0; i < 2; ++i) {
        tm probe{};
        probe.tm_year = t.tm_year;
        probe.tm_mon = i == 0 ? 0 : 6;
        probe.tm_mday = 15;
        probe.tm_hour = 12;
        probe.tm_isdst = -1;
        const time_t when = mktime(&probe);
        tm local{};
        localtime_r(&when, &local);
        offsets[i] = local.tm_gmtoff;
    }
    // Taking the smaller offset also works in the southern hemisphere, where January has the
    // daylight time.
    const long standard = offsets[0] < offsets[1] ? offsets[0] : offsets[1];
    const long daylight = offsets[0] < offsets[1] ? offsets[1] : offsets[0];
    NTimeZoneBias result;
    // tm_gmtoff is in seconds east of UTC, while a bias is minutes to add to local time to reach
    // UTC, hence the sign change. With offsets 3600 and 7200, bias and daylightBias are both -60;
    // with -18000 and -14400 they are 300 and -60. Without daylight time the second is 0.
    result.bias = static_cast<int32_t>(-standard / 60);
    result.daylightBias = static_cast<int32_t>(-(daylight - standard) / 60);
    return result;
}

NSystemTime NPlatformFileTimeToSystemTime(const NFileTime& time) {
    const time_t seconds = static_cast<time_t>(time.seconds);
    tm t{};
    gmtime_r(&seconds, &t);
    return FromTm(t, static_cast<long>(time.nanoseconds));
}

NFileTime NPlatformSystemTimeToFileTime(const NSystemTime& time) {
    tm t = ToTm(time);
    NFileTime result;
    result.seconds = static_cast<int64_t>(timegm(&t));
    // Only whole milliseconds survive a round trip: 1234567 ns becomes 1 ms and returns as 1000000
    // ns.
    result.nanoseconds = static_cast<uint32_t>(time.milliseconds) * 1000000u;
    return result;
}
