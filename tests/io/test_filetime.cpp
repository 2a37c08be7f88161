// Seconds since 1970 and their system-time, .NET-tick and broken-down
// forms; the breakdown is checked against python's datetime.
#include <gtest/gtest.h>

#include <time.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "frame/LogBase.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "RecordingLog.h"
#include "TzScope.h"

namespace {

TEST(FileTime, SystemTimeWords)
{
    struct Case {
        const char* name;
        long long seconds;
        unsigned long long filetime;
    };
    const Case cases[] = {
        {"unix_epoch", 0, 116444736000000000ULL},
        {"windows_epoch", -11644473600LL, 0},
        {"y2038", 2147483648LL, 116444736000000000ULL + 2147483648ULL * 10000000ULL},
        {"before_1970", -1, 116444736000000000ULL - 10000000ULL},
        {"recent", 1705326300, 133497999000000000ULL},
    };
    for (const Case& c : cases) {
        VornFileTime ft;
        ft.m_seconds = c.seconds;
        _FILETIME w = {0xDEADBEEF, 0xDEADBEEF};
        ft.toFILETIME(w);
        EXPECT_EQ(w.dwLowDateTime, c.filetime & 0xFFFFFFFFULL) << c.name;
        EXPECT_EQ(w.dwHighDateTime, c.filetime >> 32) << c.name;
        EXPECT_EQ(ft.getLowDateTime(), c.filetime & 0xFFFFFFFFULL) << c.name;
        EXPECT_EQ(ft.getHighDateTime(), c.filetime >> 32) << c.name;

        VornFileTime back;
        back.m_seconds = 12345;
        back.fromFILETIME(w);
        EXPECT_EQ(back.m_seconds, c.seconds) << c.name;
        back.m_seconds = 12345;
        back.setFileTime(static_cast<unsigned>(c.filetime >> 32),
                         static_cast<unsigned>(c.filetime & 0xFFFFFFFFULL));
        EXPECT_EQ(back.m_seconds, c.seconds) << c.name;
    }

    // Sub-second intervals truncate toward zero on both sides of 1970.
    VornFileTime ft;
    ft.setFileTime(0, 0);
    EXPECT_EQ(ft.m_seconds, -11644473600LL);
    unsigned long long halfBefore = 116444736000000000ULL - 5000000ULL;
    ft.setFileTime(static_cast<unsigned>(halfBefore >> 32), static_cast<unsigned>(halfBefore));
    EXPECT_EQ(ft.m_seconds, 0);
    unsigned long long oneAndHalfBefore = 116444736000000000ULL - 15000000ULL;
    ft.setFileTime(static_cast<unsigned>(oneAndHalfBefore >> 32), static_cast<unsigned>(oneAndHalfBefore));
    EXPECT_EQ(ft.m_seconds, -1);

    // Only the low 32 bits of each unsigned long are words.
    _FILETIME wide = {0x100000000UL | 0x12345678UL, 0x300000000UL | 0x01D9UL};
    VornFileTime a, b;
    a.fromFILETIME(wide);
    b.setFileTime(0x01D9, 0x12345678);
    EXPECT_EQ(a.m_seconds, b.m_seconds);

    // Absurd counts wrap rather than overflow.
    VornFileTime huge;
    huge.m_seconds = LLONG_MAX;
    _FILETIME w;
    huge.toFILETIME(w);
    huge.getDateTimeTicks();
    huge.fromDateTimeTicks(LLONG_MIN);
}

TEST(FileTime, DotNetTicks)
{
    VornFileTime ft;
    EXPECT_EQ(ft.getDateTimeTicks(), 621355968000000000LL);
    ft.m_seconds = 1705326300;
    EXPECT_EQ(ft.getDateTimeTicks(), 638409231000000000LL);

    ft.fromDateTimeTicks(621355968000000000LL - 5000000);  // half a second before 1970
    EXPECT_EQ(ft.m_seconds, 0);
    ft.fromDateTimeTicks(621355968000000000LL - 15000000);
    EXPECT_EQ(ft.m_seconds, -1);
    ft.fromDateTimeTicks(638409231009999999LL);
    EXPECT_EQ(ft.m_seconds, 1705326300);
    ft.fromDateTimeTicks(0);  // 0001-01-01
    EXPECT_EQ(ft.m_seconds, -62135596800LL);
}

TEST(FileTime, UnixTimeAndComparisons)
{
    VornFileTime a, b;
    a.fromUnixTime32(4294967295u, 77);
    EXPECT_EQ(a.m_seconds, 4294967295LL);  // zero-extended
    EXPECT_EQ(a.toUnixTime32(), 4294967295u);
    b.m_seconds = 0;
    EXPECT_EQ(VornFileTime::compareFileTimeNearestSec(a, b), 1);
    EXPECT_EQ(VornFileTime::compareFileTimeNearestSec(b, a), -1);
    EXPECT_EQ(VornFileTime::compareFileTimeExact(a, b), 1);

    // Exact compares all 64 bits with sign; nearest-second only the low 32.
    a.m_seconds = -1;
    b.m_seconds = 0;
    EXPECT_EQ(VornFileTime::compareFileTimeExact(a, b), -1);
    EXPECT_EQ(VornFileTime::compareFileTimeNearestSec(a, b), 1);
    a.m_seconds = 0x100000005LL;
    b.m_seconds = 5;
    EXPECT_EQ(VornFileTime::compareFileTimeExact(a, b), 1);
    EXPECT_EQ(VornFileTime::compareFileTimeNearestSec(a, b), 0);
    b.copyFrom(a);
    EXPECT_EQ(VornFileTime::compareFileTimeExact(a, b), 0);

    VornFileTime c;
    c.m_seconds = 9;
    c.m_fromUnknownTimezone = true;
    VornFileTime d;
    d.copyFrom(c);
    EXPECT_TRUE(d.m_fromUnknownTimezone);
    d.clear();
    EXPECT_EQ(d.m_seconds, 0);
    EXPECT_FALSE(d.m_fromUnknownTimezone);
}

TEST(FileTime, BreakdownMatchesPython)
{
    if (!vorntest::runCommand("command -v python3").size())
        GTEST_SKIP() << "python3 not available";
    std::vector<long long> stamps = {0, -1, -11644473600LL, 951782400, 253402300799LL, -62135596800LL};
    for (long long s = -11644473600LL; s < 253402300799LL; s += 86400LL * 3331 + 7919)
        stamps.push_back(s);
    std::string input;
    for (long long s : stamps)
        input += std::to_string(s) + "\n";
    bool ok = false;
    std::string out = vorntest::runCommand(
        "python3 -c 'import sys\nfrom datetime import datetime, timedelta\n"
        "for l in sys.stdin.read().split():\n"
        "    t = datetime(1970, 1, 1) + timedelta(seconds=int(l))\n"
        "    print(\"%04d-%02d-%02d %02d:%02d:%02d w%d\" % (t.year, t.month, t.day, t.hour, t.minute,"
        " t.second, t.isoweekday() % 7))' <<'EOF'\n" +
            input + "EOF\n",
        &ok);
    ASSERT_TRUE(ok) << out;
    std::istringstream lines(out);
    for (long long s : stamps) {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected));
        VornFileTime ft;
        ft.m_seconds = s;
        ft.m_fromUnknownTimezone = true;
        VornSysTime t;
        t.m_milliseconds = 5;
        t.m_isLocal = true;
        ft.toSystemTime_gmt(t);
        char got[64];
        std::snprintf(got, sizeof(got), "%04d-%02d-%02d %02d:%02d:%02d w%d", t.m_year, t.m_month, t.m_day,
                      t.m_hour, t.m_minute, t.m_second, t.m_dayOfWeek);
        EXPECT_EQ(got, expected) << s;
        EXPECT_FALSE(t.m_isLocal);
        EXPECT_EQ(t.m_milliseconds, 0);
        EXPECT_TRUE(t.m_fromUnknownTimezone);
        EXPECT_EQ(t.toUnixTime_gmt64(), s);
    }
}

TEST(FileTime, LocalShifts)
{
    TzScope tz("EST5EDT,M3.2.0,M11.1.0");
    VornFileTime ft;
    ft.m_seconds = 1705326300;  // January: EST
    ft.toLocalFileTime_careful();
    EXPECT_EQ(ft.m_seconds, 1705326300 - 5 * 3600);
    ft.m_seconds = 1721051100;  // July: EDT
    ft.toLocalFileTime_careful();
    EXPECT_EQ(ft.m_seconds, 1721051100 - 4 * 3600);

    VornSysTime local;
    ft.toSystemTime_local(local);
    EXPECT_TRUE(local.m_isLocal);
    EXPECT_EQ(local.m_hour, 9);
    EXPECT_EQ(local.m_minute, 45);

    long long before = static_cast<long long>(time(nullptr));
    VornFileTime now, nowLocal;
    now.getCurrentGmt();
    nowLocal.getCurrentLocal();
    EXPECT_GE(now.m_seconds, before);
    EXPECT_LE(now.m_seconds, before + 5);
    long long shift = nowLocal.m_seconds - now.m_seconds;
    EXPECT_TRUE(shift == -5 * 3600 || shift == -4 * 3600) << shift;
}

TEST(FileTime, LogsAsGmt)
{
    VornFileTime ft;
    ft.m_seconds = 1705326300;
    RecordingLog log;
    ft.logFileTimeAsGmt("mtime", log);
    const std::vector<std::string> expected = {"C:mtime", "D:gmtDateTime=1/15/2024 13:45:00", "L"};
    EXPECT_EQ(log.lines, expected);
}

}  // namespace
