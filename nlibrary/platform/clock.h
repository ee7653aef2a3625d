// The platform layer for the calendar clock: the system time in UTC or local
// time, setting it, the time-zone biases and the file time of the platform.
//
// Setting the clock goes through a replaceable function, so that tests can
// observe what would be set without touching the machine's clock.
#pragma once

#include <cstdint>

// The system's broken-down time record.
struct NSystemTime {
    uint16_t year = 0;
    uint16_t month = 0;     // 1-12
    uint16_t dayOfWeek = 0; // 0 Sunday
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t milliseconds = 0;
};

// The platform's file time: seconds and nanoseconds since 1970-01-01 00:00:00 UTC.
struct NFileTime {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

// The current time in UTC or in local time (by the TZ rules).
NSystemTime NPlatformGetSystemTime(bool local);

// Sets the system clock from a UTC or a local time; false when the system refuses.
bool NPlatformSetSystemTime(const NSystemTime& time, bool local);
using NSetSystemTimeFunction = bool (*)(const NSystemTime& time, bool local);
// Replaces the function behind NPlatformSetSystemTime (null restores the
// system's); returns the one it replaces.
NSetSystemTimeFunction NPlatformReplaceSetSystemTime(NSetSystemTimeFunction function);

// The time-zone biases in minutes: UTC = local + bias in standard time;
// daylight time adds daylightBias (usually -60, 0 where there is none).
struct NTimeZoneBias {
    int32_t bias = 0;
    int32_t daylightBias = 0;
};
NTimeZoneBias NPlatformGetTimeZoneBias();

// A file time as a UTC record, and back; milliseconds from the nanoseconds.
NSystemTime NPlatformFileTimeToSystemTime(const NFileTime& time);
NFileTime NPlatformSystemTimeToFileTime(const NSystemTime& time);
