// Dates and times: NTime (a time of day to the microsecond), NDate (a
// proleptic Gregorian date) and NDateTime (both), plain values.
//
// No operation validates the fields: values out of range go into the
// arithmetic as they are (only the day-of-year computation clamps the month).
// Day numbers count days from 0001-01-01 (day 0, a Monday). The text readers
// never fail: fields that a text does not reach keep their defaults, and a
// field without a digit is read as 0 and ends the reading. Only
// NDateTime::Parse throws, for a text without a blank.
#pragma once

#include "nlibrary/core/string.h"
#include "nlibrary/platform/clock.h"

#include <cstdint>

class NTime {
public:
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;
    uint32_t microseconds = 0;

    // "08:05:03", or with microseconds "08:05:03.5" (the count without leading zeros).
    NString ToText(bool withMicroseconds = false) const;
    // Reads "hh:mm:ss" or "hh:mm:ss.u" (u the microsecond count).
    static NTime Parse(const NString& text);
    // "080503".
    NString ToCompactText() const;
    // Reads two digits each for hour, minute and second.
    static NTime ParseCompact(const NString& text);
};

class NDate {
public:
    int16_t year = 1980;
    uint8_t month = 1;
    uint8_t day = 1;

    // "2019-03-14".
    NString ToText() const;
    static NDate Parse(const NString& text);
    // "20190314".
    NString ToCompactText() const;
    // Reads four digits for the year, two each for month and day.
    static NDate ParseCompact(const NString& text);

    // Years below 1 are never leap years.
    bool IsLeapYear() const;
    // 0-based day within the year.
    int32_t DayOfYear() const;
    // Sets month and day from a 0-based day within the date's year.
    void SetDayOfYear(int32_t dayOfYear);
    int32_t ToDayNumber() const;
    // The exact inverse of ToDayNumber.
    void FromDayNumber(int32_t dayNumber);
    // Days from 1 January of the year to the date; negative before it.
    int32_t DaysBetween(int32_t year) const;
    // The date that lies days after 1 January of the year (may run past its end).
    void SetYearAndDay(int32_t days, int32_t year);
    // 0 Monday to 6 Sunday.
    int32_t Weekday() const;
};

class NDateTime {
public:
    NTime time;
    NDate date;

    // Date text, one blank, time text without microseconds.
    NString ToText() const;
    // "2019_03_14 08_05_03" when separated, else "20190314 080503".
    NString ToFileNameText(bool separated) const;
    // Trims codes up to 32 at both ends, then reads the date before the first
    // blank and the time after it; throws "Invalid datetime format." (code 0)
    // for an empty text or one without a blank.
    static NDateTime Parse(const NString& text);

    // Seconds since 0001-01-01 00:00:00.
    uint64_t ToSeconds() const;
    void FromSeconds(uint64_t seconds);
    uint64_t SecondsSinceYear(int32_t year) const;
    void FromSecondsSinceYear(uint64_t seconds, int32_t year);
    uint64_t ToMicroseconds() const;
    void FromMicroseconds(uint64_t microseconds);
    uint64_t MicrosecondsSinceYear(int32_t year) const;
    void FromMicrosecondsSinceYear(uint64_t microseconds, int32_t year);
    // Shifts by whole seconds; the microseconds become 0.
    void AddSeconds(int32_t seconds);
    NDateTime PlusSeconds(int32_t seconds) const;

    static NDateTime UtcNow();
    static NDateTime LocalNow();
    static NDateTime FromSystemTime(const NSystemTime& time);
    // The weekday is not set.
    NSystemTime ToSystemTime() const;
    // Set the system clock from the value; a refusal is not reported.
    void SetSystemClock() const;
    void SetLocalClock() const;
    // Shift by the standard-time bias of the time zone.
    void UtcToLocal();
    void LocalToUtc();
    // Shift by the daylight bias times the factor (the caller decides whether
    // daylight time applies).
    void AdjustDaylight(int32_t factor);
};

// The platform's file time (UTC) as a value, microseconds 0.
void NFileTimeToDate(const NFileTime& fileTime, NDateTime& date);
// A value as the platform's file time, milliseconds dropped.
void NFileTimeFromDate(const NDateTime& date, NFileTime& fileTime);

// Times a span from its construction to its destruction on the multimedia
// timer; at the end the elapsed milliseconds go to *elapsed when it is given.
// The user pointer is kept and not used.
class NStopwatch {
public:
    NStopwatch(const NString& name, uint32_t* elapsed = nullptr, void* user = nullptr);
    ~NStopwatch();
    NStopwatch(const NStopwatch&) = delete;
    NStopwatch& operator=(const NStopwatch&) = delete;

private:
    [[maybe_unused]] NString m_name;
    uint32_t m_start;
    [[maybe_unused]] uint32_t m_word = 0;
    uint32_t* m_elapsed;
    [[maybe_unused]] void* m_user;
};
