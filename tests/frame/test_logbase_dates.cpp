// The log helpers that write dates: each one RFC 822 name/value pair, and
// the caller's value is never converted.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frame/LogBase.h"
#include "io/DateParser.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "RecordingLog.h"
#include "TzScope.h"

namespace {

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

// The text has the mask's shape: '9' a digit, 'A' a letter, anything else
// itself.
bool shapeMatches(const std::string& s, const std::string& mask)
{
    if (s.size() != mask.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char m = mask[i];
        char c = s[i];
        if (m == '9' ? !(c >= '0' && c <= '9')
                     : m == 'A' ? !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) : c != m)
            return false;
    }
    return true;
}

TEST(LogBaseDates, SystemTimes)
{
    TzScope tz("CET-1");
    VornSysTime gmt;
    setFields(gmt, 2024, 1, 15, 12, 45, 0, false);
    VornSysTime local;
    setFields(local, 2024, 1, 15, 13, 45, 0, true);

    RecordingLog log;
    EXPECT_TRUE(log.LogSystemTime("asIs", gmt));
    EXPECT_TRUE(log.LogSystemTime("asIsLocal", local));
    EXPECT_TRUE(log.LogSystemTimeAsLocal("gmtAsLocal", gmt));
    EXPECT_TRUE(log.LogSystemTimeAsGmt("localAsGmt", local));
    EXPECT_TRUE(log.LogSystemTimeAsLocal("localAsLocal", local));
    EXPECT_TRUE(log.LogSystemTimeAsGmt("gmtAsGmt", gmt));
    VornFileTime ft;
    ft.m_seconds = 1705322700;  // 2024-01-15 12:45:00 UTC
    EXPECT_TRUE(log.LogFileTime("fileTime", ft));

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"asIs", "Mon, 15 Jan 2024 12:45:00 GMT"},
        {"asIsLocal", "Mon, 15 Jan 2024 13:45:00 +0100"},
        {"gmtAsLocal", "Mon, 15 Jan 2024 13:45:00 +0100"},
        {"localAsGmt", "Mon, 15 Jan 2024 12:45:00 GMT"},
        {"localAsLocal", "Mon, 15 Jan 2024 13:45:00 +0100"},
        {"gmtAsGmt", "Mon, 15 Jan 2024 12:45:00 GMT"},
        {"fileTime", "Mon, 15 Jan 2024 12:45:00 GMT"},
    };
    EXPECT_EQ(log.data, expected);

    // The converting forms work on a copy.
    EXPECT_FALSE(gmt.m_isLocal);
    EXPECT_EQ(gmt.m_hour, 12);
    EXPECT_TRUE(local.m_isLocal);
    EXPECT_EQ(local.m_hour, 13);
    EXPECT_EQ(ft.m_seconds, 1705322700);
}

TEST(LogBaseDates, CurrentDateTime)
{
    TzScope tz("XXX-5:30");
    RecordingLog log;
    long long before = static_cast<long long>(time(nullptr));
    EXPECT_TRUE(log.LogDateTime("nowGmt", true));
    EXPECT_TRUE(log.LogDateTime("nowLocal", false));
    long long after = static_cast<long long>(time(nullptr));
    ASSERT_EQ(log.data.size(), 2u);
    EXPECT_EQ(log.data[0].first, "nowGmt");
    EXPECT_EQ(log.data[1].first, "nowLocal");
    EXPECT_TRUE(shapeMatches(log.data[0].second, "AAA, 99 AAA 9999 99:99:99 +0000")) << log.data[0].second;
    EXPECT_TRUE(shapeMatches(log.data[1].second, "AAA, 99 AAA 9999 99:99:99 +0530")) << log.data[1].second;

    DateParser dp;
    for (const auto& d : log.data) {
        VornSysTime t;
        LogNull quiet;
        ASSERT_TRUE(dp.parseRFC822Date(d.second.c_str(), t, quiet)) << d.second;
        EXPECT_GE(t.toUnixTime_gmt64(), before) << d.first;
        EXPECT_LE(t.toUnixTime_gmt64(), after) << d.first;
    }
}

TEST(LogBaseDates, NullLogAcceptsEverything)
{
    LogNull log;
    VornSysTime t;
    VornFileTime ft;
    EXPECT_TRUE(log.LogDateTime("a", true));
    EXPECT_TRUE(log.LogSystemTime("b", t));
    EXPECT_TRUE(log.LogSystemTimeAsLocal("c", t));
    EXPECT_TRUE(log.LogSystemTimeAsGmt("d", t));
    EXPECT_TRUE(log.LogFileTime("e", ft));
}

}  // namespace
