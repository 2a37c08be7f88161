// OLE automation dates, the calendar helpers and field repair, checked
// against python's datetime over the whole convertible range.
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"
#include "TzScope.h"

namespace {

// Puts the compared fields of a tm on one line, so a single string comparison covers them. tm_year
// and tm_mon are shifted to calendar numbers, while the weekday (0 is Sunday) and the day of the
// year (0 is 1 January) stay as stored: 2024-01-15 ends in "w1 y14".
std::string tmText(const struct tm& t)
{
    char buf[80];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d w%d y%d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday);
    return buf;
}

// Judges by the exit status that runCommand reports through ok, since the output is thrown away.
// cmd goes into the shell line unquoted, so pass a plain program name.
bool haveTool(const char* cmd)
{
    bool ok = false;
    vorntest::runCommand(std::string("command -v ") + cmd + " >/dev/null 2>&1", &ok);
    return ok;
}

// An OLE date is a day count from 1899-12-30 with the time of day as a fraction. The table pins
// two kinds of bad input: a date that doesn't exist fails and yields 2.0 (1900-01-01), while an
// hour, minute or second past its range counts as zero and the call still succeeds.
TEST(OleDate, FromFields)
{
    struct Case {
        const char* name;
        int y, mo, d, h, mi, s;
        bool ok;
        double expected;
    };
    // Before the epoch the fraction keeps its forward meaning but takes the sign of the day:
    // 1899-12-29 is day -1, and 06:00 adds 0.25 in magnitude, giving -1.25 and not -0.75. In
    // minute_and_second_60 the hour survives on its own, 6/24 = 0.25.
    const Case cases[] = {
        {"epoch", 1899, 12, 30, 0, 0, 0, true, 0.0},
        {"noon_1900", 1900, 1, 1, 12, 0, 0, true, 2.5},
        {"before_epoch_counts_forward", 1899, 12, 29, 6, 0, 0, true, -1.25},
        {"unix_epoch", 1970, 1, 1, 0, 0, 0, true, 25569.0},
        {"leap_day", 2024, 2, 29, 0, 0, 0, true, 45351.0},
        {"modern_noon", 2024, 1, 15, 12, 0, 0, true, 45306.5},
        {"last_day", 9999, 12, 31, 0, 0, 0, true, 2958465.0},
        {"first_day", 100, 1, 1, 0, 0, 0, true, -657434.0},
        {"hour_25_counts_as_zero", 2024, 1, 15, 25, 0, 0, true, 45306.0},
        {"minute_and_second_60", 2024, 1, 15, 6, 60, 60, true, 45306.25},
        {"not_a_leap_year", 2023, 2, 29, 0, 0, 0, false, 2.0},
        {"century_not_leap", 1900, 2, 29, 0, 0, 0, false, 2.0},
        {"year_10000", 10000, 1, 1, 0, 0, 0, false, 2.0},
        {"month_0", 2024, 0, 1, 0, 0, 0, false, 2.0},
        {"month_13", 2024, 13, 1, 0, 0, 0, false, 2.0},
        {"day_0", 2024, 1, 0, 0, 0, 0, false, 2.0},
        {"day_31_in_april", 2024, 4, 31, 0, 0, 0, false, 2.0},
    };
    DateParser dp;
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a failing call must be seen to write 2.0 itself.
        double d = -99.0;
        EXPECT_EQ(dp.TmToVariant(static_cast<unsigned short>(c.y), static_cast<unsigned short>(c.mo),
                                 static_cast<unsigned short>(c.d), static_cast<unsigned short>(c.h),
                                 static_cast<unsigned short>(c.mi), static_cast<unsigned short>(c.s), d),
                  c.ok)
            << c.name;
        EXPECT_DOUBLE_EQ(d, c.expected) << c.name;
    }
}

// The reverse direction, with the limits of the range and the rounding to whole seconds. A refused
// value must return false and leave the caller's tm alone.
TEST(OleDate, ToFields)
{
    struct Case {
        const char* name;
        double ole;
        const char* expected;  // empty: conversion fails
    };
    // Seconds are rounded, not cut: 0.999999 of a day is 86399.91 s, which becomes 86400 and
    // carries into 1899-12-31, while 0.99999 is 86399.14 s and stays at 23:59:59. At the low end
    // -657434.5 is still noon of the first day, because the fraction counts forward; the next
    // whole day down, -657435, is refused.
    const Case cases[] = {
        {"modern_noon", 45306.5, "2024-01-15 12:00:00 w1 y14"},
        {"last_day", 2958465.0, "9999-12-31 00:00:00 w5 y364"},
        {"last_day_noon", 2958465.5, "9999-12-31 12:00:00 w5 y364"},
        {"last_second", 2958465.99999, "9999-12-31 23:59:59 w5 y364"},
        {"beyond_last_day", 2958466.0, ""},
        {"rounds_half_second", 0.999999, "1899-12-31 00:00:00 w0 y364"},
        {"before_epoch", -1.25, "1899-12-29 06:00:00 w5 y362"},
        {"first_day", -657434.0, "0100-01-01 00:00:00 w5 y0"},
        {"first_day_noon", -657434.5, "0100-01-01 12:00:00 w5 y0"},
        {"before_first_day", -657435.0, ""},
        {"leap_day", 45351.75, "2024-02-29 18:00:00 w4 y59"},
        {"day_after_leap_day", 45352.0, "2024-03-01 00:00:00 w5 y60"},
        {"year_2000_end", 36891.0, "2000-12-31 00:00:00 w0 y365"},
        {"nan", std::nan(""), ""},
        {"infinity", HUGE_VAL, ""},
    };
    DateParser dp;
    for (const Case& c : cases) {
        struct tm t = {};
        // A marker year that must still be there after a refused conversion.
        t.tm_year = 77;
        bool ok = dp.VariantToTm(c.ole, t);
        EXPECT_EQ(ok, c.expected[0] != 0) << c.name;
        if (ok)
            EXPECT_EQ(tmText(t), c.expected) << c.name;
        else
            EXPECT_EQ(t.tm_year, 77) << c.name;  // untouched
    }
}

// Sends a few hundred dates through python in one process, then compares field by field in the
// same order and converts each result back.
TEST(OleDate, WholeRangeMatchesPython)
{
    if (!haveTool("python3"))
        GTEST_SKIP() << "python3 not available";
    // Quarter days keep clear of the half-second rounding.
    std::vector<double> dates;
    // The step of 9973 leaves remainder 1 by 4 and 5 by 7, so the samples run through the four
    // quarters and the seven weekdays. The unsigned cast keeps the remainder from going negative
    // for days before the epoch: -657434 gives 2, so the sample is -657433.5, which reads as noon
    // of day -657433.
    for (long d = -657434; d <= 2958465; d += 9973)
        dates.push_back(d + 0.25 * (static_cast<unsigned long>(d) % 4));
    // The stepping ends at 2952792, so the last convertible day is added by hand.
    dates.push_back(2958465.0);
    std::string input;
    for (double d : dates) {
        char buf[40];
        // Two decimals hold a quarter day exactly, so python reads the same number that the parser
        // gets.
        std::snprintf(buf, sizeof(buf), "%.2f\n", d);
        input += buf;
    }
    bool ok = false;
    // int() cuts toward zero and abs() takes the fraction's size, which is how OLE dates before
    // the epoch are read. isoweekday() % 7 turns Sunday from 7 into 0, and tm_yday loses 1, to
    // match struct tm. The script stands in single quotes for the shell, so it must not contain
    // one; the dates follow as a here-document on stdin.
    std::string out = vorntest::runCommand(
        "python3 -c 'import sys\nfrom datetime import datetime, timedelta\n"
        "for l in sys.stdin.read().split():\n"
        "    v = float(l)\n"
        "    whole = int(v)\n"
        "    frac = abs(v - whole)\n"
        "    t = datetime(1899, 12, 30) + timedelta(days=whole, seconds=round(frac * 86400))\n"
        "    print(t.strftime(\"%Y-%m-%d %H:%M:%S\"), t.isoweekday() % 7, t.timetuple().tm_yday - 1)' "
        "<<'EOF'\n" +
            input + "EOF\n",
        &ok);
    ASSERT_TRUE(ok) << out;
    std::istringstream lines(out);
    DateParser dp;
    for (double d : dates) {
        std::string date, time;
        int wday, yday;
        ASSERT_TRUE(lines >> date >> time >> wday >> yday);
        // python pads years below 1000 to four digits only on some builds.
        while (date.size() < 10)
            date = "0" + date;
        char expected[80];
        std::snprintf(expected, sizeof(expected), "%s %s w%d y%d", date.c_str(), time.c_str(), wday, yday);
        struct tm t;
        ASSERT_TRUE(dp.VariantToTm(d, t)) << d;
        EXPECT_EQ(tmText(t), expected) << d;

        // And back: the fields give the same OLE date.
        double back = 0;
        ASSERT_TRUE(dp.TmToVariant(static_cast<unsigned short>(t.tm_year + 1900),
                                   static_cast<unsigned short>(t.tm_mon + 1),
                                   static_cast<unsigned short>(t.tm_mday),
                                   static_cast<unsigned short>(t.tm_hour),
                                   static_cast<unsigned short>(t.tm_min),
                                   static_cast<unsigned short>(t.tm_sec), back));
        EXPECT_NEAR(back, d, 1e-9) << d;

        // DayOfWeek takes the calendar year and a month from 1, unlike the tm fields, hence the
        // shifts.
        EXPECT_EQ(dp.DayOfWeek(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), wday) << expected;
    }
}

TEST(OleDate, SystemTimeConversions)
{
    // In POSIX zone strings the sign is reversed: "XXX-2" lies two hours east, so local time is
    // GMT plus 2.
    TzScope tz("XXX-2");
    DateParser dp;
    VornSysTime t;
    t.m_year = 2024;
    t.m_month = 1;
    t.m_day = 15;
    t.m_hour = 10;  // GMT; 12:00 local
    // The conversion works on its argument in place: t comes back as local time with its flag set,
    // and the OLE date is that of the local fields, 12:00 and so .5.
    EXPECT_DOUBLE_EQ(dp.SystemTimeToVariant(t), 45306.5);
    EXPECT_TRUE(t.m_isLocal);
    EXPECT_EQ(t.m_hour, 12);

    double d = 45306.75;
    VornSysTime out;
    // Stale values that the conversion has to overwrite: the flag must be cleared and the
    // milliseconds set to zero.
    out.m_fromUnknownTimezone = true;
    out.m_milliseconds = 7;
    dp.VariantToSystemTime(d, out);
    EXPECT_EQ(out.m_year, 2024);
    EXPECT_EQ(out.m_hour, 18);
    EXPECT_EQ(out.m_dayOfWeek, 1);
    EXPECT_EQ(out.m_milliseconds, 0);
    EXPECT_TRUE(out.m_isLocal);
    EXPECT_FALSE(out.m_fromUnknownTimezone);

    // Out of range: the current GMT time.
    double bad = 1e9;
    // Taken before the call, so the fallback time can't be earlier; the five seconds above it
    // allow for a slow run.
    long long before = static_cast<long long>(time(nullptr));
    dp.VariantToSystemTime(bad, out);
    EXPECT_FALSE(out.m_isLocal);
    EXPECT_GE(out.toUnixTime_gmt64(), before);
    EXPECT_LE(out.toUnixTime_gmt64(), before + 5);

    // Invalid fields give 2.0.
    VornSysTime invalid;
    invalid.m_isLocal = true;
    invalid.m_year = 2023;
    invalid.m_month = 2;
    invalid.m_day = 29;
    EXPECT_DOUBLE_EQ(dp.SystemTimeToVariant(invalid), 2.0);

    unsigned short dosDate = 0, dosTime = 0;
    double ole = 45306.5;  // 2024-01-15 12:00:00, taken as local
    dp.VariantToDosDateTime(ole, dosDate, dosTime);
    // The DOS date packs the years since 1980 from bit 9, the month from bit 5 and the day below:
    // 22528 + 32 + 15 = 22575. The hour sits from bit 11 of the time word and stays 12, so the
    // zone's two hours are not applied.
    EXPECT_EQ(dosDate, (44 << 9) | (1 << 5) | 15);
    EXPECT_EQ(dosTime, 12 << 11);
}

// Weekdays run from 0 for Sunday. The cases sit around 29 February in 2000, which has that day,
// and 1900, which doesn't.
TEST(Calendar, DayOfWeekLeapYearsAndFeb29Counts)
{
    DateParser dp;
    EXPECT_EQ(dp.DayOfWeek(2024, 1, 15), 1);
    EXPECT_EQ(dp.DayOfWeek(1970, 1, 1), 4);
    EXPECT_EQ(dp.DayOfWeek(2000, 2, 29), 2);
    EXPECT_EQ(dp.DayOfWeek(2000, 3, 1), 3);
    EXPECT_EQ(dp.DayOfWeek(1900, 3, 1), 4);
    EXPECT_EQ(dp.DayOfWeek(1, 1, 1), 1);  // proleptic Gregorian Monday
    // A month outside 1 to 12 gives 0, the same value as Sunday, so a caller can't tell the two
    // apart by the result.
    for (int m : {0, 13, -1, 1000})
        EXPECT_EQ(dp.DayOfWeek(2024, m, 1), 0) << m;  // no table overrun

    const std::pair<int, bool> leaps[] = {{2000, true}, {2024, true}, {1900, false}, {2023, false},
                                          {2100, false}, {2400, true}, {0, true}, {4, true}};
    for (const auto& l : leaps)
        EXPECT_EQ(dp.IsLeapYear(l.first), l.second) << l.first;

    // CountOfFeb29(y) covers the leap years before y and not y itself, which is why count grows
    // after the comparison: year 4 still gives 1 (year 0), and year 5 gives 2.
    int count = 0;
    for (int y = 1; y <= 2500; ++y) {
        EXPECT_EQ(dp.CountOfFeb29(y), count + 1) << y;  // the +1 is year 0
        if (dp.IsLeapYear(y))
            ++count;
    }
}

// Fields are repaired one by one. A bad day becomes 1, milliseconds above 9999 become 0, and the
// other bad fields are taken from the current GMT time.
TEST(Calendar, CheckFixSystemTime)
{
    DateParser dp;
    VornSysTime now;
    now.getCurrentGmt();

    struct Case {
        const char* name;
        int y, mo, dow, d, h, mi, s, ms;
        // Expected; -1 means "the current GMT field".
        int ey, emo, edow, ed, eh, emi, es, ems;
    };
    // A day past the end of its month goes to 1 and is not pulled back to the last day: 30
    // February 2023 becomes 1 February. The weekday is checked for range but not worked out again:
    // day_0 keeps 0, though 1 April 2024 is a Monday.
    const Case cases[] = {
        {"valid_untouched", 2024, 1, 1, 15, 12, 30, 45, 999, 2024, 1, 1, 15, 12, 30, 45, 999},
        {"feb_30", 2023, 2, 3, 30, 0, 0, 0, 0, 2023, 2, 3, 1, 0, 0, 0, 0},
        {"feb_29_leap_kept", 2024, 2, 4, 29, 0, 0, 0, 0, 2024, 2, 4, 29, 0, 0, 0, 0},
        {"day_0", 2024, 4, 0, 0, 0, 0, 0, 0, 2024, 4, 0, 1, 0, 0, 0, 0},
        {"year_1950", 1950, 6, 0, 10, 1, 2, 3, 4, -1, 6, 0, 10, 1, 2, 3, 4},
        {"year_5001", 5001, 6, 0, 10, 1, 2, 3, 4, -1, 6, 0, 10, 1, 2, 3, 4},
        {"everything_wrong", 0, 13, 7, 0, 24, 60, 60, 10000, -1, -1, -1, 1, -1, -1, -1, 0},
        {"ms_9999_kept", 2024, 6, 0, 10, 1, 2, 3, 9999, 2024, 6, 0, 10, 1, 2, 3, 9999},
    };
    for (const Case& c : cases) {
        VornSysTime t;
        t.m_year = static_cast<uint16_t>(c.y);
        t.m_month = static_cast<uint16_t>(c.mo);
        t.m_dayOfWeek = static_cast<uint16_t>(c.dow);
        t.m_day = static_cast<uint16_t>(c.d);
        t.m_hour = static_cast<uint16_t>(c.h);
        t.m_minute = static_cast<uint16_t>(c.mi);
        t.m_second = static_cast<uint16_t>(c.s);
        t.m_milliseconds = static_cast<uint16_t>(c.ms);
        dp.checkFixSystemTime(t);
        // Swaps the table's -1 for the matching field of now, which was read once before the loop.
        auto pick = [](int e, int cur) { return e == -1 ? cur : e; };
        EXPECT_EQ(t.m_year, pick(c.ey, now.m_year)) << c.name;
        EXPECT_EQ(t.m_month, pick(c.emo, now.m_month)) << c.name;
        EXPECT_EQ(t.m_dayOfWeek, pick(c.edow, now.m_dayOfWeek)) << c.name;
        EXPECT_EQ(t.m_day, pick(c.ed, now.m_day)) << c.name;
        // Time-of-day fields of "now" may tick over; allow a minute's slack.
        if (c.eh == -1) {
            EXPECT_LE(t.m_hour, 23) << c.name;
            EXPECT_LE(t.m_minute, 59) << c.name;
            EXPECT_LE(t.m_second, 59) << c.name;
        } else {
            EXPECT_EQ(t.m_hour, c.eh) << c.name;
            EXPECT_EQ(t.m_minute, c.emi) << c.name;
            EXPECT_EQ(t.m_second, c.es) << c.name;
        }
        EXPECT_EQ(t.m_milliseconds, c.ems) << c.name;
    }
}

}  // namespace
