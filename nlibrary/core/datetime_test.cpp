/*
 * Checks calendar arithmetic, text forms, file times, clock setting, zone shifts and the stopwatch
 * against fixed values and against Python run as a child process. Date and DateTime build inputs
 * by plain field assignment, and the Text overloads print the fields without the formatting code
 * under test, so a fault there cannot hide itself. RunPython returns whatever the child printed,
 * and the tests parse that as a blank-separated table, then count its rows or assert on its fields
 * so that empty output fails. Tests that touch process-wide state, the TZ variable and the
 * clock-setting function, put the old value back before they end.
 */
#include "nlibrary/core/datetime.h"

#include "test_support.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Fields are assigned without a range check, so tests can build dates that do not exist, such as
// month 14 or 32 January. The casts keep years within 16 bits and months and days within 0 to 255.
NDate Date(int year, int month, int day) {
    NDate d;
    d.year = static_cast<int16_t>(year);
    d.month = static_cast<uint8_t>(month);
    d.day = static_cast<uint8_t>(day);
    return d;
}

NDateTime DateTime(int year, int month, int day, int hour, int minute, int second,
                   uint32_t microseconds = 0) {
    NDateTime v;
    v.date = Date(year, month, day);
    v.time.hour = static_cast<uint8_t>(hour);
    v.time.minute = static_cast<uint8_t>(minute);
    v.time.second = static_cast<uint8_t>(second);
    v.time.microseconds = microseconds;
    return v;
}

// Prints without padding, so expected strings read 2016-2-29 and not 2016-02-29.
std::string Text(const NDate& d) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d-%d-%d", d.year, d.month, d.day);
    return buffer;
}

std::string Text(const NDateTime& v) {
    char buffer[64];
    // The microseconds are printed as a plain count, not as a decimal fraction: 5 microseconds
    // give ".5" and half a second gives ".500000".
    std::snprintf(buffer, sizeof buffer, "%d-%d-%d %d:%d:%d.%u", v.date.year, v.date.month,
                  v.date.day, v.time.hour, v.time.minute, v.time.second, v.time.microseconds);
    return buffer;
}

// The script is placed between single quotes for the shell, so it must not contain one itself; the
// scripts here use double quotes. The child's exit status is dropped, and a pipe that cannot be
// opened gives an empty string, so callers must check that they got the rows they expect.
std::string RunPython(const std::string& script) {
    const std::string command = "python3 -c '" + script + "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    std::string out;
    char buffer[65536];
    size_t n;
    // A pipe hands over its data in pieces, and the table of 9999 years is larger than the buffer,
    // so reading goes on until fread returns 0.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

TEST(DateTime, DayNumbersAgainstPython) {
    NLIB_LINUX_ONLY("runs Python directly");
    // For every year: the weekday of 1 January and the day number of the
    // first day of each month, from Python's proleptic Gregorian ordinals.
    const std::string table =
        RunPython("import datetime\n"
                  "for y in range(1, 10000):\n"
                  "  print(y, datetime.date(y,1,1).weekday(), "
                  "*[datetime.date(y,m,1).toordinal()-1 for m in range(1,13)])\n");
    std::istringstream in(table);
    int years = 0, year, weekday;
    while (in >> year >> weekday) {
        ++years;
        for (int month = 1; month <= 12; ++month) {
            int32_t first;
            ASSERT_TRUE(in >> first);
            const NDate d = Date(year, month, 1);
            // ASSERT rather than EXPECT ends the test at the first mismatch, which avoids
            // thousands of follow-on messages.
            ASSERT_EQ(d.ToDayNumber(), first) << Text(d);
            NDate back;
            back.FromDayNumber(first);
            ASSERT_EQ(Text(back), Text(d));
            if (month == 1) {
                // Weekday must count as Python does, from Monday as 0.
                ASSERT_EQ(d.Weekday(), weekday) << year;
            }
            if (first > 0) { // the day before is the last day of the month before
                back.FromDayNumber(first - 1);
                // The day after a month's last day, written without carrying into the next month,
                // for example 32 January. Its day number must differ from that of the real last
                // day, which shows that ToDayNumber does not clamp the day to the month's length.
                const NDate next = Date(back.year, back.month, back.day + 1);
                ASSERT_NE(next.ToDayNumber(), first - 1);
                ASSERT_EQ(back.ToDayNumber(), first - 1);
            }
        }
    }
    // Without this count an empty or broken-off table would pass, since the loop would just end
    // early.
    EXPECT_EQ(years, 9999);
    // Every day number of years 1-9999 round trips and walks the calendar day by day.
    NDate previous;
    previous.FromDayNumber(0);
    EXPECT_EQ(Text(previous), "1-1-1");
    const int32_t last = Date(9999, 12, 31).ToDayNumber();
    // Starts at 1 because day 0 was read into previous above and has no day before it.
    for (int32_t n = 1; n <= last; ++n) {
        NDate d;
        d.FromDayNumber(n);
        ASSERT_EQ(d.ToDayNumber(), n);
        // Two steps are allowed: the next day of the same month, or day 1 of the following month,
        // with December leading into January of the next year. Month lengths are not judged here,
        // as the table above already fixes where each month starts.
        const bool nextDay =
            d.year == previous.year && d.month == previous.month && d.day == previous.day + 1;
        const bool nextMonth =
            d.day == 1 && ((d.year == previous.year && d.month == previous.month + 1) ||
                           (d.year == previous.year + 1 && d.month == 1 && previous.month == 12));
        ASSERT_TRUE(nextDay || nextMonth) << n << ": " << Text(previous) << " then " << Text(d);
        previous = d;
    }
    EXPECT_EQ(Text(previous), "9999-12-31");
}

TEST(DateTime, CalendarArithmetic) {
    EXPECT_EQ(Date(1, 1, 1).ToDayNumber(), 0);
    EXPECT_EQ(Date(1, 1, 1).Weekday(), 0);
    // 1969 full years give 1969 * 365 = 718685 days, plus 492 - 19 + 4 = 477 leap days, which
    // makes 719162.
    EXPECT_EQ(Date(1970, 1, 1).ToDayNumber(), 719162);
    // 1999 full years give 730119 days; January and the 29 days of February 2000 add 60.
    EXPECT_EQ(Date(2000, 3, 1).ToDayNumber(), 730179);
    NDate d;
    // The last day of a leap year is its 366th, where a conversion that reckons in 365-day years
    // would slip into the next year. 3016 repeats the check in a later 400-year cycle.
    d.FromDayNumber(Date(2016, 12, 31).ToDayNumber());
    EXPECT_EQ(Text(d), "2016-12-31");
    d.FromDayNumber(Date(2016, 12, 31).ToDayNumber() + 1);
    EXPECT_EQ(Text(d), "2017-1-1");
    d.FromDayNumber(Date(3016, 12, 31).ToDayNumber());
    EXPECT_EQ(Text(d), "3016-12-31");

    const struct {
        int year;
        bool leap;
    } leaps[] = {{2000, true}, {1900, false}, {2016, true}, {0, false}, {-4, false}, {2100, false}};
    // 1900 and 2100 divide by 100 but not by 400, so they are common years. Years 0 and -4 divide
    // by 4 and are still expected to be common: the leap rule holds for positive years.
    for (const auto& c : leaps)
        EXPECT_EQ(Date(c.year, 3, 1).IsLeapYear(), c.leap) << c.year;

    // Counts days from 1 January of the given year, so dates before it come out negative.
    EXPECT_EQ(Date(1970, 1, 2).DaysBetween(1970), 1);
    EXPECT_EQ(Date(1969, 12, 31).DaysBetween(1970), -1);
    EXPECT_EQ(Date(2016, 12, 31).DayOfYear(), 365);
    // Days of the year count from 0. Month 14 is taken as December, and 1 December of a leap year
    // is 366 - 31 = 335.
    EXPECT_EQ(Date(2016, 14, 1).DayOfYear(), 335); // the month is clamped
    d = Date(2016, 1, 1);
    // Keeps the year already in d: January and 28 days of February cover 0 to 58, so 59 is 29
    // February.
    d.SetDayOfYear(59);
    EXPECT_EQ(Text(d), "2016-2-29");
    // 2016 has days 0 to 365, so 366 runs over into 1 January 2017.
    d.SetYearAndDay(366, 2016);
    EXPECT_EQ(Text(d), "2017-1-1");

    EXPECT_EQ(DateTime(1970, 1, 1, 0, 1, 40).SecondsSinceYear(1970), 100u);
    NDateTime v;
    // One day in microseconds, counted from the start of year 1, so the result is 2 January of
    // that year.
    v.FromMicroseconds(86400000000ull);
    EXPECT_EQ(Text(v), "1-1-2 0:0:0.0");
    v.FromMicroseconds(DateTime(2019, 3, 14, 8, 5, 3, 123456).ToMicroseconds());
    EXPECT_EQ(Text(v), "2019-3-14 8:5:3.123456");
    // 1970 has 365 days, so the first term reaches 1 January 1971, and 3661 seconds are one hour,
    // one minute and one second.
    v.FromSecondsSinceYear(86400 * 365 + 3661, 1970);
    EXPECT_EQ(Text(v), "1971-1-1 1:1:1.0");
    v.FromMicrosecondsSinceYear(1500000, 2000);
    EXPECT_EQ(Text(v), "2000-1-1 0:0:1.500000");
    EXPECT_EQ(DateTime(2000, 1, 1, 0, 0, 1, 500000).MicrosecondsSinceYear(2000), 1500000u);

    v = DateTime(2017, 1, 1, 0, 0, 0, 777);
    // Going back over midnight on New Year's Day borrows through every field. The 777 microseconds
    // are dropped, not carried, and AddSeconds below drops them too.
    const NDateTime earlier = v.PlusSeconds(-1);
    EXPECT_EQ(Text(v), "2017-1-1 0:0:0.777"); // PlusSeconds leaves the value alone
    EXPECT_EQ(Text(earlier), "2016-12-31 23:59:59.0");
    v.AddSeconds(86400);
    EXPECT_EQ(Text(v), "2017-1-2 0:0:0.0");
}

TEST(DateTime, TextForms) {
    const NDateTime v = DateTime(2019, 3, 14, 8, 5, 3, 123);
    EXPECT_EQ(v.ToText().ToUtf8(), "2019-03-14 08:05:03");
    EXPECT_EQ(v.time.ToText(false).ToUtf8(), "08:05:03");
    // The microseconds follow the point as an unpadded number, so ".123" means 123 microseconds,
    // not 123 milliseconds.
    EXPECT_EQ(v.time.ToText(true).ToUtf8(), "08:05:03.123");
    EXPECT_EQ(v.time.ToCompactText().ToUtf8(), "080503");
    EXPECT_EQ(v.date.ToText().ToUtf8(), "2019-03-14");
    EXPECT_EQ(v.date.ToCompactText().ToUtf8(), "20190314");
    // True selects the underscored form and false the compact one.
    EXPECT_EQ(v.ToFileNameText(true).ToUtf8(), "2019_03_14 08_05_03");
    EXPECT_EQ(v.ToFileNameText(false).ToUtf8(), "20190314 080503");
    EXPECT_EQ(DateTime(1, 1, 1, 0, 0, 0, 5).time.ToText(true).ToUtf8(), "00:00:00.5");
    EXPECT_EQ(DateTime(1, 1, 1, 0, 0, 0).date.ToText().ToUtf8(), "0001-01-01");
    EXPECT_EQ(Date(-44, 3, 15).ToText().ToUtf8(), "-0044-03-15");
    EXPECT_EQ(Date(9999, 12, 31).ToCompactText().ToUtf8(), "99991231");
}

TEST(DateTime, TextFormsAgainstPython) {
    NLIB_LINUX_ONLY("runs Python directly");
    // Python writes the seven forms for a table of values; ours must match,
    // and each reader must give back the fields its form holds.
    const std::string table = RunPython(
        "import datetime\n"
        "for v in [(1,1,1,0,0,0,0), (9,8,7,6,5,4,3), (999,12,31,23,59,59,999999),\n"
        "          (1970,1,1,0,0,0,1), (2016,2,29,12,30,45,500000), (9999,12,31,1,2,3,40)]:\n"
        "  d = datetime.datetime(*v)\n"
        "  print(*v, d.strftime(\"%H:%M:%S\"), d.strftime(\"%H:%M:%S.\") + str(d.microsecond),\n"
        "        d.strftime(\"%H%M%S\"), d.strftime(\"%Y-%m-%d\").zfill(10),\n"
        "        d.strftime(\"%Y%m%d\").zfill(8), d.strftime(\"%Y_%m_%d/%H_%M_%S\").zfill(19),\n"
        "        d.strftime(\"%Y%m%d/%H%M%S\").zfill(15))\n");
    std::istringstream in(table);
    int count = 0;
    int y, mo, d, h, mi, s;
    uint32_t us;
    std::string time, timeMicro, compactTime, date, compactDate, fileName, compactDateTime;
    while (in >> y >> mo >> d >> h >> mi >> s >> us >> time >> timeMicro >> compactTime >> date >>
           compactDate >> fileName >> compactDateTime) {
        ++count;
        for (std::string* text : {&fileName, &compactDateTime})
            (*text)[text->find('/')] = ' '; // Python's output is split at blanks
        const NDateTime v = DateTime(y, mo, d, h, mi, s, us);
        SCOPED_TRACE(Text(v));
        EXPECT_EQ(v.time.ToText(false).ToUtf8(), time);
        EXPECT_EQ(v.time.ToText(true).ToUtf8(), timeMicro);
        EXPECT_EQ(v.time.ToCompactText().ToUtf8(), compactTime);
        EXPECT_EQ(v.date.ToText().ToUtf8(), date);
        EXPECT_EQ(v.date.ToCompactText().ToUtf8(), compactDate);
        EXPECT_EQ(v.ToFileNameText(true).ToUtf8(), fileName);
        EXPECT_EQ(v.ToFileNameText(false).ToUtf8(), compactDateTime);
        EXPECT_EQ(v.ToText().ToUtf8(), date + " " + time);

        // What a reader must give back from a form that does not hold the microseconds.
        const NDateTime noMicro = DateTime(y, mo, d, h, mi, s);
        NDateTime read;
        read.time = NTime::Parse(U(timeMicro.c_str()));
        read.date = NDate::Parse(U(date.c_str()));
        EXPECT_EQ(Text(read), Text(v));
        // The date stays from the read before, so this checks the time reader alone.
        read.time = NTime::Parse(U(time.c_str()));
        EXPECT_EQ(Text(read), Text(noMicro));
        read.time = NTime::ParseCompact(U(compactTime.c_str()));
        read.date = NDate::ParseCompact(U(compactDate.c_str()));
        EXPECT_EQ(Text(read), Text(noMicro));
        EXPECT_EQ(Text(NDateTime::Parse(v.ToText())), Text(noMicro));
    }
    // Matches the six values in the script; fewer means that Python failed or that a row did not
    // parse.
    EXPECT_EQ(count, 6);
}

TEST(DateTime, TextReaders) {
    struct Case {
        const char* text;
        // A field missing from the text reads as 0. The first field without digits ends the
        // reading, so in "07:x5:09" the seconds stay 0 although they are readable.
        const char* time; // hour:minute:second.microseconds read by NTime::Parse
    } times[] = {
        {"12:34:56", "12:34:56.0"},
        {"12:34:56.5", "12:34:56.5"},
        {"23:59:59.999999", "23:59:59.999999"},
        {"12:34", "12:34:0.0"},
        {"12", "12:0:0.0"},
        {"ab:12:00", "0:0:0.0"}, // no digit: 0, and the reading ends
        {"07:x5:09", "7:0:0.0"},
        {"07-05-09", "7:0:0.0"},
        {"", "0:0:0.0"},
        {"1:2:3", "1:2:3.0"},
    };
    for (const Case& c : times) {
        const NTime t = NTime::Parse(U(c.text));
        char got[48];
        std::snprintf(got, sizeof got, "%d:%d:%d.%u", t.hour, t.minute, t.second, t.microseconds);
        EXPECT_EQ(std::string(got), c.time) << c.text;
    }
    // Missing months and days become 1 and an unreadable year becomes 0. The compact reader gives
    // up to four digits to the year, so "19" is the year 19.
    struct DateCase {
        const char* text;
        bool compact;
        const char* date;
    } dates[] = {
        {"2019-03-14", false, "2019-3-14"},
        {"2019-03", false, "2019-3-1"},
        {"-44-03-15", false, "0-1-1"}, // the "-" ends the empty year field   {"x-03-15", false,
                                       // "0-1-1"},
        {"20190314", true, "2019-3-14"},
        {"201903", true, "2019-3-1"},
        {"2019031", true, "2019-3-1"},
        {"19", true, "19-1-1"},
    };
    for (const DateCase& c : dates) {
        const NDate d = c.compact ? NDate::ParseCompact(U(c.text)) : NDate::Parse(U(c.text));
        EXPECT_EQ(Text(d), c.date) << c.text;
    }
    const NTime compact = NTime::ParseCompact(U("080503"));
    // Joins the three fields into one number: 8 * 10000 + 5 * 100 + 3 = 80503.
    EXPECT_EQ(compact.hour * 10000 + compact.minute * 100 + compact.second, 80503);

    // Blanks, tabs and line ends around the text are ignored.
    EXPECT_EQ(Text(NDateTime::Parse(U(" \t2019-03-14 08:05:03 \n"))), "2019-3-14 8:5:3.0");
    // As in the written form, ".25" is 25 microseconds.
    EXPECT_EQ(Text(NDateTime::Parse(U("2019-03-14 08:05:03.25"))), "2019-3-14 8:5:3.25");
    // Unlike the separate date and time readers, which fill in what is missing, the combined
    // reader throws when there is no time part.
    EXPECT_NEXCEPTION(NDateTime::Parse(U("2019-03-14")), "Invalid datetime format.", 0);
    EXPECT_NEXCEPTION(NDateTime::Parse(U("  \t ")), "Invalid datetime format.", 0);
    EXPECT_NEXCEPTION(NDateTime::Parse(U("")), "Invalid datetime format.", 0);
}

TEST(DateTime, FileTimes) {
    NDateTime v;
    NFileTimeToDate(NFileTime{0, 0}, v);
    EXPECT_EQ(Text(v), "1970-1-1 0:0:0.0");
    // The nanoseconds are dropped, not rounded, or 999999999 would have moved the time on to
    // second 31.
    NFileTimeToDate(NFileTime{1234567890, 999999999}, v);
    EXPECT_EQ(Text(v), "2009-2-13 23:31:30.0");
    NFileTime back;
    // The way back drops the fraction as well, so a file time made from a date holds whole
    // seconds.
    NFileTimeFromDate(DateTime(2009, 2, 13, 23, 31, 30, 999999), back);
    EXPECT_EQ(back.seconds, 1234567890);
    EXPECT_EQ(back.nanoseconds, 0u);
    // The seconds since 1970 agree with the day numbers.
    EXPECT_EQ(DateTime(2009, 2, 13, 23, 31, 30).SecondsSinceYear(1970), 1234567890u);
}

NSystemTime g_setTime;
bool g_setLocal = false;
int g_setCalls = 0;
// Stands in for the function that sets the clock and records its last arguments. The call count is
// not reset, so the test expects running totals, 1 and then 2.
bool RecordSetTime(const NSystemTime& time, bool local) {
    g_setTime = time;
    g_setLocal = local;
    ++g_setCalls;
    return false;
}

TEST(DateTime, SettingTheClockGoesThroughTheReplaceableFunction) {
    // Must come before the first clock call, so that the calls below reach the recorder instead of
    // the function installed before.
    NSetSystemTimeFunction previous = NPlatformReplaceSetSystemTime(&RecordSetTime);
    const NDateTime v = DateTime(2021, 7, 4, 13, 14, 15, 678901);
    v.SetSystemClock();
    EXPECT_EQ(g_setCalls, 1);
    EXPECT_FALSE(g_setLocal);
    EXPECT_EQ(g_setTime.year, 2021);
    EXPECT_EQ(g_setTime.month, 7);
    EXPECT_EQ(g_setTime.day, 4);
    EXPECT_EQ(g_setTime.hour, 13);
    EXPECT_EQ(g_setTime.minute, 14);
    EXPECT_EQ(g_setTime.second, 15);
    // 678901 microseconds are cut to whole milliseconds.
    EXPECT_EQ(g_setTime.milliseconds, 678);
    v.SetLocalClock();
    EXPECT_EQ(g_setCalls, 2);
    EXPECT_TRUE(g_setLocal);
    // Puts the earlier function back, and the returned pointer shows that the recorder was
    // installed until now.
    EXPECT_EQ(NPlatformReplaceSetSystemTime(previous), &RecordSetTime);
}

// Sets TZ for the test's process and restores it afterwards.
class ZoneScope {
public:
    // The old value is copied into a string before setenv, which may invalidate the pointer that
    // getenv returned. tzset makes the C library read the new zone.
    explicit ZoneScope(const char* zone) {
        const char* old = std::getenv("TZ");
        m_had = old != nullptr;
        if (old)
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Tells an unset TZ from an empty one, since the two must be restored differently.
    bool m_had = false;
    std::string m_old;
};

TEST(DateTime, LocalTimeAgainstZoneinfo) {
    NLIB_LINUX_ONLY("compares with the TZ database through Python");
    const char* zones[] = {"UTC", "Europe/Berlin", "America/New_York", "Asia/Kolkata",
                           "Australia/Sydney"};
    for (const char* zone : zones) {
        SCOPED_TRACE(zone);
        // Python's offsets now and of the standard and daylight times of this year.
        const std::string reference = RunPython(
            std::string("import datetime, zoneinfo\n"
                        "z = zoneinfo.ZoneInfo(\"") +
            zone +
            "\")\n"
            "now = datetime.datetime.now(z)\n"
            "o = [datetime.datetime(now.year, m, 15, 12, tzinfo=z).utcoffset() for m in (1, 7)]\n"
            "m = lambda d: int(d.total_seconds() // 60)\n"
            "print(m(now.utcoffset()), m(min(o)), m(max(o)))\n");
        std::istringstream in(reference);
        int nowOffset, standard, daylight;
        ASSERT_TRUE(in >> nowOffset >> standard >> daylight);

        ZoneScope scope(zone);
        const NTimeZoneBias bias = NPlatformGetTimeZoneBias();
        // The bias has the opposite sign of the offset, being what is added to local time to get
        // UTC: -60 for Berlin, 300 for New York.
        EXPECT_EQ(bias.bias, -standard);
        EXPECT_EQ(bias.daylightBias, -(daylight - standard));

        const NDateTime utc = NDateTime::UtcNow();
        const NDateTime local = NDateTime::LocalNow();
        // The casts to signed come before the subtraction so that zones west of UTC give a
        // negative difference.
        const int64_t difference =
            static_cast<int64_t>(local.ToSeconds()) - static_cast<int64_t>(utc.ToSeconds());
        // Rounded to minutes: the two readings are a moment apart.
        EXPECT_EQ((difference + (difference < 0 ? -30 : 30)) / 60, nowOffset);

        NDateTime shifted = DateTime(2020, 1, 1, 0, 0, 0, 42);
        shifted.UtcToLocal();
        // The shift uses the standard offset whatever the date, so Sydney moves by 600 minutes
        // although January is in its daylight time.
        EXPECT_EQ(static_cast<int64_t>(shifted.ToMicroseconds()) -
                      static_cast<int64_t>(DateTime(2020, 1, 1, 0, 0, 0, 42).ToMicroseconds()),
                  int64_t(standard) * 60000000);
        shifted.LocalToUtc();
        EXPECT_EQ(Text(shifted), "2020-1-1 0:0:0.42");
        // Adds just the daylight part, which is 0 in zones without one.
        shifted.AdjustDaylight(1);
        EXPECT_EQ(static_cast<int64_t>(shifted.ToSeconds()) -
                      static_cast<int64_t>(DateTime(2020, 1, 1, 0, 0, 0).ToSeconds()),
                  int64_t(daylight - standard) * 60);
    }
}

TEST(DateTime, StopwatchReportsElapsedTime) {
    // A start value that the stopwatch must overwrite: the upper bound below fails if nothing was
    // written when it was destroyed.
    uint32_t elapsed = 12345;
    {
        NStopwatch watch(U("span"), &elapsed);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(elapsed, 5u);
    EXPECT_LT(elapsed, 12345u);
}

} // namespace
