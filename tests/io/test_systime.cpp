// The broken-down date and time value: UTC and local conversions in fixed
// and daylight-saving zones (checked against the C library), MS-DOS words,
// ASN.1 UTCTime, OLE-date arithmetic and the daylight-saving cache.
#include <gtest/gtest.h>

#include <time.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/LogBase.h"
#include "io/DateParser.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "RecordingLog.h"
#include "TzScope.h"

namespace {

// US Eastern rules written out, so no zone database is needed.
const char* const kEastern = "EST5EDT,M3.2.0,M11.1.0";

void setFields(VornSysTime& t, int y, int mo, int d, int h, int mi, int s, bool local)
{
    t.clear();
    t.m_year = static_cast<uint16_t>(y);
    t.m_month = static_cast<uint16_t>(mo);
    t.m_day = static_cast<uint16_t>(d);
    t.m_hour = static_cast<uint16_t>(h);
    t.m_minute = static_cast<uint16_t>(mi);
    t.m_second = static_cast<uint16_t>(s);
    t.m_isLocal = local;
}

std::string fields(const VornSysTime& t)
{
    char buf[80];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d w%d %s", t.m_year, t.m_month,
                  t.m_day, t.m_hour, t.m_minute, t.m_second, t.m_dayOfWeek,
                  t.m_isLocal ? "local" : "gmt");
    return buf;
}

TEST(SysTime, NewClearedAndCopied)
{
    VornSysTime t;
    EXPECT_EQ(fields(t), "0000-00-00 00:00:00 w0 gmt");
    EXPECT_EQ(t.m_milliseconds, 0);
    EXPECT_FALSE(t.m_fromUnknownTimezone);
    EXPECT_EQ(t.m_isDst, -1);

    setFields(t, 2024, 1, 15, 1, 2, 3, true);
    t.m_milliseconds = 456;
    t.m_fromUnknownTimezone = true;
    t.m_isDst = 1;
    VornSysTime c;
    c.copyFrom(t);
    EXPECT_EQ(fields(c), fields(t));
    EXPECT_EQ(c.m_milliseconds, 456);
    EXPECT_TRUE(c.m_fromUnknownTimezone);
    EXPECT_EQ(c.m_isDst, 1);

    t.clear();
    EXPECT_EQ(fields(t), "0000-00-00 00:00:00 w0 gmt");
    EXPECT_FALSE(t.m_fromUnknownTimezone);
    EXPECT_EQ(t.m_isDst, -1);
}

TEST(SysTime, SystemTimeRecordLayoutAndCopy)
{
    // Applications hand these records over as raw memory.
    EXPECT_EQ(offsetof(_SYSTEMTIME, wYear), 0u);
    EXPECT_EQ(offsetof(_SYSTEMTIME, wMonth), 2u);
    EXPECT_EQ(offsetof(_SYSTEMTIME, wDayOfWeek), 4u);
    EXPECT_EQ(offsetof(_SYSTEMTIME, wDay), 6u);
    EXPECT_EQ(offsetof(_SYSTEMTIME, wMilliseconds), 14u);
    EXPECT_EQ(offsetof(_SYSTEMTIME, isDst), 16u);

    _SYSTEMTIME st = {2024, 1, 1, 15, 13, 45, 30, 999, 0};
    VornSysTime t;
    t.m_fromUnknownTimezone = true;
    t.fromSYSTEMTIME(st, true);
    EXPECT_EQ(fields(t), "2024-01-15 13:45:30 w1 local");
    EXPECT_EQ(t.m_milliseconds, 999);
    EXPECT_EQ(t.m_isDst, 0);                // the record's own indicator
    EXPECT_TRUE(t.m_fromUnknownTimezone);  // left as it was

    _SYSTEMTIME back = {};
    t.m_isDst = 1;
    t.toSYSTEMTIME(back);
    EXPECT_EQ(back.wYear, 2024);
    EXPECT_EQ(back.wDayOfWeek, 1);
    EXPECT_EQ(back.wSecond, 30);
    EXPECT_EQ(back.wMilliseconds, 999);
    EXPECT_EQ(back.isDst, 1);
}

TEST(SysTime, InstantOfTheFields)
{
    TzScope tz(kEastern);
    struct Case {
        const char* name;
        int y, mo, d, h, mi, s;
        bool local;
        long long expected;
    };
    const Case cases[] = {
        {"gmt", 2024, 1, 15, 13, 45, 0, false, 1705326300},
        {"local_winter", 2024, 1, 15, 8, 45, 0, true, 1705326300},
        {"local_summer", 2024, 7, 15, 9, 45, 0, true, 1721051100},
        {"gmt_epoch", 1970, 1, 1, 0, 0, 0, false, 0},
        {"gmt_past_2038", 2200, 1, 1, 0, 0, 0, false, 7258118400LL},
        {"gmt_before_1970", 1969, 12, 31, 23, 59, 59, false, -1},
        {"gmt_hour_overflow", 2024, 1, 14, 37, 45, 0, false, 1705326300},
    };
    for (const Case& c : cases) {
        VornSysTime t;
        setFields(t, c.y, c.mo, c.d, c.h, c.mi, c.s, c.local);
        t.m_milliseconds = 999;  // dropped
        t.m_fromUnknownTimezone = true;
        VornFileTime ft;
        t.toFileTime_gmt(ft);
        EXPECT_EQ(ft.m_seconds, c.expected) << c.name;
        EXPECT_TRUE(ft.m_fromUnknownTimezone) << c.name;
        EXPECT_EQ(t.toUnixTime_gmt64(), c.expected) << c.name;
        EXPECT_EQ(t.toUnixTime_gmt(), static_cast<uint32_t>(c.expected)) << c.name;
    }
}

TEST(SysTime, LocalAndGmtAgreeWithTheCLibrary)
{
    // Fixed, half-hour and daylight-saving zones, over instants that include
    // both transitions of 2024 in the Eastern zone.
    const char* zones[] = {"UTC0", "XXX-5:30", "XXX3:30", kEastern, "XXX-14"};
    std::vector<long long> stamps = {1710053999, 1710054000, 1730613599, 1730613600, 0, 951782400};
    for (long long s = 86400; s < 4102444800LL; s += 86400LL * 113 + 3593)
        stamps.push_back(s);
    for (const char* zone : zones) {
        TzScope tz(zone);
        for (long long s : stamps) {
            time_t tt = static_cast<time_t>(s);
            struct tm ref;
            localtime_r(&tt, &ref);
            VornFileTime ft;
            ft.m_seconds = s;
            VornSysTime t;
            ft.toSystemTime_gmt(t);
            t.m_milliseconds = 500;
            t.toLocalSysTime();
            ASSERT_TRUE(t.m_isLocal);
            EXPECT_EQ(t.m_milliseconds, 500);  // the same instant, to the millisecond
            t.m_milliseconds = 0;
            EXPECT_EQ(t.m_year, ref.tm_year + 1900) << zone << " " << s;
            EXPECT_EQ(t.m_month, ref.tm_mon + 1) << zone << " " << s;
            EXPECT_EQ(t.m_day, ref.tm_mday) << zone << " " << s;
            EXPECT_EQ(t.m_hour, ref.tm_hour) << zone << " " << s;
            EXPECT_EQ(t.m_minute, ref.tm_min) << zone << " " << s;
            EXPECT_EQ(t.m_dayOfWeek, ref.tm_wday) << zone << " " << s;
            EXPECT_EQ(t.m_milliseconds, 0);
            EXPECT_EQ(t.m_isDst, -1);

            // Offset and the way back to GMT, unless the local time is the
            // repeated hour (which names two instants).
            time_t a = tt - 3600, b = tt + 3600;
            struct tm ra, rb;
            localtime_r(&a, &ra);
            localtime_r(&b, &rb);
            if (ra.tm_gmtoff != rb.tm_gmtoff)
                continue;
            EXPECT_EQ(t.getGmtOffsetInSeconds(), ref.tm_gmtoff) << zone << " " << s;
            t.toGmtSysTime();
            EXPECT_FALSE(t.m_isLocal);
            EXPECT_EQ(t.toUnixTime_gmt64(), s) << zone << " " << s;
        }
    }
}

TEST(SysTime, ConversionsLeaveTheOtherKindAlone)
{
    TzScope tz("XXX-2");
    VornSysTime t;
    setFields(t, 2024, 1, 15, 12, 0, 0, true);
    t.m_milliseconds = 5;
    t.toLocalSysTime();
    EXPECT_EQ(fields(t), "2024-01-15 12:00:00 w0 local");
    EXPECT_EQ(t.m_milliseconds, 5);

    setFields(t, 2024, 1, 15, 12, 0, 0, false);
    t.toGmtSysTime();
    EXPECT_EQ(fields(t), "2024-01-15 12:00:00 w0 gmt");

    t.m_fromUnknownTimezone = true;
    t.toLocalSysTime();
    EXPECT_EQ(fields(t), "2024-01-15 14:00:00 w1 local");
    EXPECT_TRUE(t.m_fromUnknownTimezone);
    t.toGmtSysTime();
    EXPECT_EQ(fields(t), "2024-01-15 12:00:00 w1 gmt");
    EXPECT_TRUE(t.m_fromUnknownTimezone);
}

TEST(SysTime, OffsetsAndDaylightSaving)
{
    {
        TzScope tz("XXX-2");
        VornSysTime t;
        setFields(t, 2024, 1, 15, 12, 0, 0, true);
        EXPECT_EQ(t.getGmtOffsetInSeconds(), 7200);
        EXPECT_TRUE(t.m_isLocal);
        setFields(t, 2024, 1, 15, 12, 0, 0, false);
        EXPECT_EQ(t.getGmtOffsetInSeconds(), 7200);
        EXPECT_FALSE(t.m_isLocal);
        EXPECT_EQ(t.getDstDiff(), 0);
    }
    TzScope tz(kEastern);
    VornSysTime summer, winter;
    setFields(summer, 2024, 7, 1, 12, 0, 0, true);
    setFields(winter, 2024, 1, 1, 12, 0, 0, true);
    EXPECT_EQ(summer.getGmtOffsetInSeconds(), -4 * 3600);
    EXPECT_EQ(winter.getGmtOffsetInSeconds(), -5 * 3600);
    // Whatever the date today, summer is one hour further from "now" than winter.
    EXPECT_EQ(summer.getDstDiff() - winter.getDstDiff(), -3600);
    EXPECT_EQ(summer.getIsDst(), 1);
    EXPECT_EQ(winter.getIsDst(), 0);
}

TEST(SysTime, DaylightSavingCache)
{
    VornSysTime t;
    {
        TzScope tz(kEastern);
        setFields(t, 2024, 7, 1, 12, 0, 0, true);
        EXPECT_EQ(t.getIsDst(), 1);
        EXPECT_EQ(t.m_isDst, 1);
    }
    TzScope utc("UTC0");
    EXPECT_EQ(t.getIsDst(), 1);  // cached, mktime not asked again

    // Every way of setting the value anew forgets the cache.
    LogNull log;
    struct tm tmv = {};
    tmv.tm_year = 124;
    tmv.tm_mday = 1;
    tmv.tm_isdst = 1;
    t.m_isDst = 1;
    t.fromTmStruct(true, tmv);
    EXPECT_EQ(t.m_isDst, -1) << "fromTmStruct";
    t.m_isDst = 1;
    t.fromOleDate(true, 45306.5);
    EXPECT_EQ(t.m_isDst, -1) << "fromOleDate";
    t.m_isDst = 1;
    t.getCurrentGmt();
    EXPECT_EQ(t.m_isDst, -1) << "getCurrentGmt";
    t.m_isDst = 1;
    t.getCurrentLocal();
    EXPECT_EQ(t.m_isDst, -1) << "getCurrentLocal";
    t.m_isDst = 1;
    t.fromAsnUtcDateTime("240115134500Z", log);
    EXPECT_EQ(t.m_isDst, -1) << "fromAsnUtcDateTime";
    t.m_isDst = 1;
    t.setFromRfc822String("15 Jan 2024 13:45:00 GMT", log);
    EXPECT_EQ(t.m_isDst, -1) << "setFromRfc822String";
    t.m_isDst = 1;
    VornFileTime ft;
    ft.toSystemTime_gmt(t);
    EXPECT_EQ(t.m_isDst, -1) << "toSystemTime_gmt";
    EXPECT_EQ(t.getIsDst(), 0);
}

TEST(SysTime, TmRecords)
{
    TzScope tz("XXX-2");
    VornSysTime t;
    setFields(t, 2024, 1, 32, 12, 0, 0, false);  // day 32 normalises into February
    struct tm out;
    std::memset(&out, 0x55, sizeof(out));
    long long secs = t.toTmStruct(out);
    EXPECT_EQ(secs, 1706788800 - 7200);  // the fields taken as local time
    EXPECT_EQ(out.tm_mon, 1);
    EXPECT_EQ(out.tm_mday, 1);
    EXPECT_EQ(out.tm_wday, 4);

    VornSysTime f;
    f.m_milliseconds = 9;
    f.fromTmStruct(false, out);
    EXPECT_EQ(fields(f), "2024-02-01 12:00:00 w4 gmt");
    EXPECT_EQ(f.m_milliseconds, 0);
}

// ---- MS-DOS date and time words ----

unsigned short dosDate(int y, int m, int d) { return static_cast<unsigned short>(((y - 1980) << 9) | (m << 5) | d); }
unsigned short dosTime(int h, int mi, int half) { return static_cast<unsigned short>((h << 11) | (mi << 5) | half); }

TEST(DosDateTime, Encoding)
{
    struct Case {
        const char* name;
        int y, mo, d, h, mi, s;
        unsigned short date, time;
        int valueYear;  // the value's year afterwards: never changed
    };
    const Case cases[] = {
        {"plain", 2024, 1, 15, 12, 34, 56, dosDate(2024, 1, 15), dosTime(12, 34, 28), 2024},
        {"year_end_rolls_over", 2023, 12, 31, 23, 59, 59, dosDate(2024, 1, 1), dosTime(0, 0, 0), 2023},
        {"leap_day_rolls_over", 2024, 2, 29, 23, 59, 59, dosDate(2024, 3, 1), dosTime(0, 0, 0), 2024},
        {"even_58", 2024, 1, 15, 12, 0, 58, dosDate(2024, 1, 15), dosTime(12, 0, 29), 2024},
        {"odd_57_rounds_up", 2024, 1, 15, 12, 0, 57, dosDate(2024, 1, 15), dosTime(12, 0, 29), 2024},
        {"odd_1_rounds_up", 2024, 1, 15, 12, 0, 1, dosDate(2024, 1, 15), dosTime(12, 0, 1), 2024},
        // The words hold 1980-01-01 to 2107-12-31 23:59:58: a time outside
        // is the nearest end, in the words only.
        {"before_1980_clamped", 1975, 6, 1, 8, 0, 0, dosDate(1980, 1, 1), dosTime(0, 0, 0), 1975},
        {"2050_as_it_is", 2050, 6, 1, 8, 0, 0, dosDate(2050, 6, 1), dosTime(8, 0, 0), 2050},
        {"last_second_of_2037_rolls_over", 2037, 12, 31, 23, 59, 59, dosDate(2038, 1, 1), dosTime(0, 0, 0), 2037},
        {"last_second_of_2107_stays", 2107, 12, 31, 23, 59, 59, dosDate(2107, 12, 31), dosTime(23, 59, 29), 2107},
        {"after_2107_clamped", 2200, 6, 1, 8, 0, 0, dosDate(2107, 12, 31), dosTime(23, 59, 29), 2200},
    };
    for (const Case& c : cases) {
        VornSysTime t;
        setFields(t, c.y, c.mo, c.d, c.h, c.mi, c.s, true);
        unsigned short date = 0, time = 0;
        t.toDosDateTime(false, date, time, nullptr);
        EXPECT_EQ(date, c.date) << c.name;
        EXPECT_EQ(time, c.time) << c.name;
        EXPECT_EQ(t.m_year, c.valueYear) << c.name;
        EXPECT_EQ(t.m_second, c.s) << c.name;  // only a copy is rounded
    }

    TzScope tz("XXX-2");
    VornSysTime g;
    setFields(g, 2024, 1, 15, 23, 0, 0, false);
    unsigned short date = 0, time = 0;
    g.toDosDateTime(true, date, time, nullptr);
    EXPECT_EQ(date, dosDate(2024, 1, 16));
    EXPECT_EQ(time, dosTime(1, 0, 0));
    EXPECT_FALSE(g.m_isLocal);  // converted for the words only
}

TEST(DosDateTime, Decoding)
{
    VornSysTime t;
    LogNull log;
    t.fromDosDateTime(dosDate(2024, 1, 15), dosTime(12, 34, 28), &log);
    EXPECT_EQ(fields(t), "2024-01-15 12:34:56 w1 local");  // a Monday
    EXPECT_TRUE(t.m_fromUnknownTimezone);
    EXPECT_EQ(t.m_milliseconds, 0);

    // Bits for hour 25, minute 61 and 2 x 31 seconds repair to midnight.
    t.fromDosDateTime(dosDate(2024, 1, 15), dosTime(25, 61, 31), nullptr);
    EXPECT_EQ(fields(t), "2024-01-15 00:00:00 w1 local");

    // Round trip for every even second of a day.
    for (int s = 0; s < 86400; s += 2) {
        VornSysTime a;
        setFields(a, 2001, 9, 9, s / 3600, (s / 60) % 60, s % 60, true);
        unsigned short d = 0, tm = 0;
        a.toDosDateTime(false, d, tm, nullptr);
        VornSysTime b;
        b.fromDosDateTime(d, tm, nullptr);
        ASSERT_EQ(fields(b), fields(a)) << s;
    }

    // No day, or no month: the current GMT time.
    const unsigned short bad[] = {0, dosDate(2024, 0, 15), dosDate(2024, 13, 15), dosDate(2024, 1, 0)};
    for (unsigned short w : bad) {
        long long before = static_cast<long long>(::time(nullptr));
        t.fromDosDateTime(w, dosTime(1, 2, 3), nullptr);
        EXPECT_FALSE(t.m_isLocal) << w;
        EXPECT_FALSE(t.m_fromUnknownTimezone) << w;
        EXPECT_GE(t.toUnixTime_gmt64(), before) << w;
        EXPECT_LE(t.toUnixTime_gmt64(), before + 5) << w;
    }
}

// ---- ASN.1 UTCTime ----

TEST(AsnUtcTime, Reading)
{
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        const char* expected;
    };
    const Case cases[] = {
        {"rfc5280_last_1900s_rule", "491231235959Z", true, "2049-12-31 23:59:59 w3 gmt"},
        {"fifty_is_1950", "500101000000Z", true, "1950-01-01 00:00:00 w3 gmt"},
        {"no_trailing_z", "240115134500", true, "2024-01-15 13:45:00 w3 gmt"},
        {"offset_ignored", "240115134500+0100", true, "2024-01-15 13:45:00 w3 gmt"},
        {"too_short", "5001", false, "1999-01-01 00:00:00 w3 gmt"},
        {"letters", "2401151345ZZ", false, "1999-01-01 00:00:00 w3 gmt"},
        {"empty", "", false, "1999-01-01 00:00:00 w3 gmt"},
        {"null", nullptr, false, "1999-01-01 00:00:00 w3 gmt"},
    };
    for (const Case& c : cases) {
        VornSysTime t;
        setFields(t, 1999, 1, 1, 0, 0, 0, true);
        t.m_dayOfWeek = 3;  // left as it was
        t.m_isDst = 1;
        RecordingLog log;
        EXPECT_EQ(t.fromAsnUtcDateTime(c.text, log), c.ok) << c.name;
        EXPECT_EQ(fields(t), c.expected) << c.name;
        EXPECT_EQ(t.m_isDst, -1) << c.name;
        if (c.ok) {
            EXPECT_TRUE(log.lines.empty()) << c.name;
        } else {
            ASSERT_EQ(log.lines.size(), 2u) << c.name;
            EXPECT_EQ(log.lines[0], "E:Invalid UTC date/time") << c.name;
            EXPECT_EQ(log.lines[1], std::string("D:utctime=") + (c.text ? c.text : "")) << c.name;
        }
    }
}

// ---- OLE-date arithmetic ----

TEST(SysTime, OleDateForms)
{
    TzScope tz("XXX-2");
    VornSysTime t;
    setFields(t, 2024, 1, 15, 10, 0, 0, false);
    EXPECT_DOUBLE_EQ(t.toOleDate(true), 45306.5);
    EXPECT_TRUE(t.m_isLocal);
    EXPECT_DOUBLE_EQ(t.toOleDate(false), 45306.0 + 10.0 / 24);
    EXPECT_FALSE(t.m_isLocal);

    setFields(t, 2023, 2, 29, 0, 0, 0, false);
    EXPECT_DOUBLE_EQ(t.toOleDate(false), 2.0);

    VornSysTime o;
    setFields(o, 1999, 9, 9, 9, 9, 9, true);
    o.m_milliseconds = 9;
    EXPECT_FALSE(o.fromOleDate(false, 3e6));
    EXPECT_EQ(fields(o), "1999-09-09 09:09:09 w0 local");
    EXPECT_TRUE(o.fromOleDate(false, 45306.75));
    EXPECT_EQ(fields(o), "2024-01-15 18:00:00 w1 gmt");
    EXPECT_EQ(o.m_milliseconds, 0);
    EXPECT_TRUE(o.fromOleDate(true, 0.0));
    EXPECT_EQ(fields(o), "1899-12-30 00:00:00 w6 local");
}

TEST(SysTime, AddDays)
{
    {
        TzScope tz("XXX-2");
        VornSysTime t;
        setFields(t, 2024, 1, 15, 23, 30, 0, false);  // 01:30 on the 16th, local
        t.m_milliseconds = 250;
        EXPECT_TRUE(t.addDays(30));
        EXPECT_EQ(fields(t), "2024-02-15 01:30:00 w4 local");
        EXPECT_EQ(t.m_milliseconds, 0);
        EXPECT_TRUE(t.addDays(-366));
        EXPECT_EQ(fields(t), "2023-02-14 01:30:00 w2 local");
    }
    // Calendar days: the clock time survives a daylight-saving change.
    TzScope tz(kEastern);
    VornSysTime t;
    setFields(t, 2024, 3, 9, 12, 0, 0, true);
    t.addDays(1);
    EXPECT_EQ(fields(t), "2024-03-10 12:00:00 w0 local");
}

TEST(SysTime, AddOneSecond)
{
    struct Case {
        const char* name;
        int y, mo, d, h, mi, s;
        const char* expected;
    };
    const Case cases[] = {
        {"plain", 2024, 1, 15, 12, 0, 0, "2024-01-15 12:00:01"},
        {"minute", 2024, 1, 15, 12, 0, 59, "2024-01-15 12:01:00"},
        {"hour", 2024, 1, 15, 12, 59, 59, "2024-01-15 13:00:00"},
        {"day", 2024, 1, 15, 23, 59, 59, "2024-01-16 00:00:00"},
        {"into_leap_day", 2024, 2, 28, 23, 59, 59, "2024-02-29 00:00:00"},
        {"out_of_leap_day", 2024, 2, 29, 23, 59, 59, "2024-03-01 00:00:00"},
        {"feb_28_common_year", 2023, 2, 28, 23, 59, 59, "2023-03-01 00:00:00"},
        {"century_not_leap", 1900, 2, 28, 23, 59, 59, "1900-03-01 00:00:00"},
        {"april_30", 2024, 4, 30, 23, 59, 59, "2024-05-01 00:00:00"},
        {"year", 2023, 12, 31, 23, 59, 59, "2024-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        VornSysTime t;
        setFields(t, c.y, c.mo, c.d, c.h, c.mi, c.s, false);
        t.addOneSecond();
        EXPECT_EQ(fields(t).substr(0, 19), c.expected) << c.name;
    }
}

TEST(SysTime, DaysThisMonth)
{
    struct Case {
        int y, mo, expected, monthAfter;
    };
    const Case cases[] = {{2000, 2, 29, 2}, {2024, 2, 29, 2}, {1900, 2, 28, 2}, {2023, 2, 28, 2},
                          {2023, 4, 30, 4}, {2023, 1, 31, 1}, {2023, 0, 31, 1}, {2023, 13, 31, 12},
                          {2023, 99, 31, 12}};
    for (const Case& c : cases) {
        VornSysTime t;
        t.m_year = static_cast<uint16_t>(c.y);
        t.m_month = static_cast<uint16_t>(c.mo);
        EXPECT_EQ(t.numDaysThisMonth(), c.expected) << c.y << "-" << c.mo;
        EXPECT_EQ(t.m_month, c.monthAfter) << c.y << "-" << c.mo;
    }
}

TEST(SysTime, DaysOldAndOrder)
{
    TzScope tz("XXX-2");
    VornSysTime now;
    now.getCurrentLocal();
    VornSysTime past;
    past.copyFrom(now);
    past.addDays(-10);
    EXPECT_EQ(past.getNumDaysOld(), 10);
    VornSysTime future;
    future.copyFrom(now);
    future.addDays(3);
    EXPECT_EQ(future.getNumDaysOld(), -3);
    DateParser dp;
    EXPECT_EQ(dp.getNumDaysOld(past), 10);

    VornSysTime ancient;
    setFields(ancient, 50, 6, 1, 0, 0, 0, true);
    EXPECT_EQ(ancient.getNumDaysOld(), -9999);

    EXPECT_TRUE(now.isAfter(past));
    EXPECT_FALSE(past.isAfter(now));
    EXPECT_FALSE(now.isAfter(now));
    EXPECT_FALSE(now.m_isLocal);  // both compared as GMT, in place
    EXPECT_FALSE(past.m_isLocal);

    // A GMT and a local value naming the same instant are not ordered.
    VornSysTime g, l;
    setFields(g, 2024, 1, 15, 10, 0, 0, false);
    setFields(l, 2024, 1, 15, 12, 0, 0, true);
    EXPECT_FALSE(g.isAfter(l));
    EXPECT_FALSE(l.isAfter(g));
}

TEST(SysTime, LogsItsFields)
{
    VornSysTime t;
    setFields(t, 2024, 1, 5, 9, 5, 7, true);
    RecordingLog log;
    t.logSysTime("lastModified", log);
    const std::vector<std::string> expected = {"C:lastModified", "D:localDateTime=1/5/2024 9:05:07",
                                               "L"};
    EXPECT_EQ(log.lines, expected);

    t.m_isLocal = false;
    t.m_fromUnknownTimezone = true;
    RecordingLog log2;
    t.logSysTime("zipTime", log2);
    const std::vector<std::string> expected2 = {"C:zipTime", "D:gmtDateTime=1/5/2024 9:05:07",
                                                "D:fromUnknownTimezone=1", "L"};
    EXPECT_EQ(log2.lines, expected2);
}

TEST(SysTime, CurrentTime)
{
    TzScope tz("XXX-5:30");
    long long before = static_cast<long long>(time(nullptr));
    VornSysTime g, l;
    g.m_fromUnknownTimezone = true;
    g.getCurrentGmt();
    l.getCurrentLocal();
    long long after = static_cast<long long>(time(nullptr));
    EXPECT_FALSE(g.m_isLocal);
    EXPECT_TRUE(l.m_isLocal);
    EXPECT_FALSE(g.m_fromUnknownTimezone);
    for (VornSysTime* t : {&g, &l}) {
        EXPECT_GE(t->toUnixTime_gmt64(), before);
        EXPECT_LE(t->toUnixTime_gmt64(), after);
        EXPECT_EQ(t->m_milliseconds, 0);
    }
}

// ---- free helpers ----

TEST(TimeHelpers, PosixFormulaMatchesTimegm)
{
    for (long long s = 0; s < 13569465600LL; s += 86400LL * 37 + 4001) {  // to 2400
        time_t tt = static_cast<time_t>(s);
        struct tm t;
        gmtime_r(&tt, &t);
        t.tm_mon = 7;  // ignored: the formula reads tm_yday
        t.tm_mday = 3;
        ASSERT_EQ(tm_to_unixTime64(&t), s) << s;
    }
    struct tm old = {};
    old.tm_year = 69;
    EXPECT_EQ(tm_to_unixTime64(&old), -1);
    EXPECT_EQ(tm_to_unixTime64(nullptr), -1);
}

TEST(TimeHelpers, LocalShifts)
{
    TzScope tz("XXX-5:30");
    EXPECT_EQ(gmtUnixToLocalUnix(1705326300), 1705326300LL + 19800);
    long t = 0;
    struct tm out;
    ASSERT_NE(vn_localtime_r(&t, &out), nullptr);
    EXPECT_EQ(out.tm_hour, 5);
    EXPECT_EQ(out.tm_min, 30);

    struct tm in = {};
    in.tm_year = 124;
    in.tm_mon = 0;
    in.tm_mday = 32;
    in.tm_hour = 5;
    in.tm_min = 30;
    in.tm_isdst = -1;
    EXPECT_EQ(vn_mktime(&in), 1706745600L);  // 2024-02-01 00:00 UTC
    EXPECT_EQ(in.tm_mon, 1);
    EXPECT_EQ(in.tm_mday, 1);
    in.tm_mday = 2;
    EXPECT_EQ(vn_mktime64(&in), 1706745600LL + 86400);
}

}  // namespace
