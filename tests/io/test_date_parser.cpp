// Reading RFC 822 and ISO 8601 dates: real-world texts checked against
// python's email.utils and GNU date, the tolerant extras (am/pm, long and
// military zone names, second month list), and the fallback on bad input.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"
#include "RecordingLog.h"
#include "TzScope.h"

namespace {

std::string fields(const VornSysTime& t)
{
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d w%d %s", t.m_year, t.m_month,
                  t.m_day, t.m_hour, t.m_minute, t.m_second, t.m_dayOfWeek,
                  t.m_isLocal ? "local" : "gmt");
    return buf;
}

long long parseToUnix(const char* text, bool* ok = nullptr)
{
    VornSysTime t;
    LogNull log;
    DateParser dp;
    bool r = dp.parseRFC822Date(text, t, log);
    if (ok)
        *ok = r;
    return t.toUnixTime_gmt64();
}

bool haveTool(const char* cmd)
{
    bool ok = false;
    vorntest::runCommand(std::string("command -v ") + cmd + " >/dev/null 2>&1", &ok);
    return ok;
}

// ---- real-world texts against reference parsers ----

struct RefCase {
    const char* name;
    const char* text;
    bool python;  // python's parsedate_tz reads it with the same meaning
};

const RefCase kRefCases[] = {
    {"numeric_east", "Mon, 15 Jan 2024 13:45:00 +0100", true},
    {"numeric_west", "Mon, 15 Jan 2024 13:45:00 -0500", true},
    {"est", "Mon, 15 Jan 2024 13:45:00 EST", true},
    {"edt", "Mon, 15 Jan 2024 13:45:00 EDT", true},
    {"cst", "Mon, 15 Jan 2024 13:45:00 CST", true},
    {"mst", "Mon, 15 Jan 2024 13:45:00 MST", true},
    {"mdt", "Mon, 15 Jan 2024 13:45:00 MDT", true},
    {"pst", "Mon, 15 Jan 2024 13:45:00 PST", true},
    {"zulu", "Mon, 15 Jan 2024 13:45:00 Z", true},
    {"ut", "Mon, 15 Jan 2024 13:45:00 UT", true},
    {"two_digit_year_no_seconds", "15 Jan 24 13:45 GMT", true},
    {"two_digit_year_97", "21 Nov 97 09:55:06 GMT", true},
    {"two_digit_year_00", "1 Jan 00 00:00:00 +0000", true},
    {"two_digit_year_49", "31 Dec 49 12:00:00 +0000", true},
    {"rfc5322_example", "Fri, 21 Nov 1997 09:55:06 -0600", true},
    {"rfc5322_half_hour", "Thu, 13 Feb 1969 23:32:54 -0330", true},
    {"rfc7231_http_date", "Sun, 06 Nov 1994 08:49:37 GMT", true},
    {"single_digit_day", "Tue, 1 Jul 2003 10:52:37 +0200", true},
    {"leap_day_west", "Thu, 29 Feb 2024 23:59:59 -0800", true},
    {"year_end_pdt", "Sat, 31 Dec 1999 23:59:59 PDT", true},
    {"no_day_name_cdt", "1 Mar 2000 00:00 CDT", true},
    {"plus_fourteen", "Mon, 15 Jan 2024 01:30:00 +1400", true},
    {"minus_twelve", "Mon, 15 Jan 2024 23:30:00 -1200", true},
    {"comment_after_zone", "Mon, 15 Jan 2024 13:45:00 +0100 (CET)", true},
    {"full_day_name", "Monday, 15 Jan 2024 13:45:00 +0100", true},
    {"no_space_after_comma", "Mon,15 Jan 2024 13:45:00 +0100", true},
    {"colon_offset", "Mon, 15 Jan 2024 13:45:00 +05:30", false},
    {"compact_half_hour", "Mon, 15 Jan 2024 13:45:00 +0530", true},
    {"dashed_date", "15-Jan-2024 13:45:00", false},
    {"tabs", "Mon,\t15\tJan\t2024\t13:45:00\t+0100", true},
};

TEST(Rfc822Parse, MatchesPythonEmailUtils)
{
    if (!haveTool("python3"))
        GTEST_SKIP() << "python3 not available";
    std::string input;
    for (const RefCase& c : kRefCases)
        if (c.python)
            input += std::string(c.text) + "\n";
    bool ok = false;
    std::string outText = vorntest::runCommand(
        "python3 -c 'import sys\nfrom email.utils import parsedate_tz, mktime_tz\n"
        "for l in sys.stdin.read().splitlines():\n    print(mktime_tz(parsedate_tz(l)))' <<'EOF'\n" +
            input + "EOF\n",
        &ok);
    ASSERT_TRUE(ok) << outText;
    std::istringstream lines(outText);
    for (const RefCase& c : kRefCases) {
        if (!c.python)
            continue;
        long long expected = 0;
        ASSERT_TRUE(lines >> expected) << c.name;
        bool parsed = false;
        EXPECT_EQ(parseToUnix(c.text, &parsed), expected) << c.name << ": " << c.text;
        EXPECT_TRUE(parsed) << c.name;
    }
}

TEST(Rfc822Parse, MatchesGnuDate)
{
    if (!haveTool("date"))
        GTEST_SKIP() << "date not available";
    for (const RefCase& c : kRefCases) {
        bool ok = false;
        std::string r = vorntest::runCommand(std::string("date -u -d '") + c.text + "' +%s", &ok);
        if (!ok)
            continue;  // GNU date rejects a few mail-only forms
        long long expected = std::atoll(r.c_str());
        EXPECT_EQ(parseToUnix(c.text), expected) << c.name << ": " << c.text;
    }
}

// ---- the parser's own tolerances, with the expected UTC fields ----

struct FieldCase {
    const char* name;
    const char* text;
    const char* expected;  // fields() of the result
};

TEST(Rfc822Parse, TolerantForms)
{
    const FieldCase cases[] = {
        {"true_day_of_week_set", "Sun, 15 Jan 2024 13:45:00 +0100", "2024-01-15 12:45:00 w1 gmt"},
        {"pm_adds_twelve", "Tue, 16 Jan 2024 01:30:00 pm EST", "2024-01-16 18:30:00 w2 gmt"},
        {"am_keeps_twelve", "Tue, 16 Jan 2024 12:30:00 am EST", "2024-01-16 17:30:00 w2 gmt"},
        {"pm_keeps_twelve", "Tue, 16 Jan 2024 12:30:00 pm EST", "2024-01-16 17:30:00 w2 gmt"},
        {"am_without_zone_is_gmt", "16 Jan 2024 09:00:00 AM", "2024-01-16 09:00:00 w2 gmt"},
        {"long_zone_after_pm", "16 Jan 2024 01:30:00 PM Pacific Standard Time",
         "2024-01-16 21:30:00 w2 gmt"},
        {"long_daylight_zone", "16 Jan 2024 01:30:00 am eastern daylight time",
         "2024-01-16 05:30:00 w2 gmt"},
        {"long_zone_with_more_text", "16 Jan 2024 01:30:00 am eastern standard time x",
         "2024-01-16 01:30:00 w2 gmt"},
        {"long_zone_only_after_am_pm", "16 Jan 2024 01:30:00 eastern standard time",
         "2024-01-16 01:30:00 w2 gmt"},
        {"month_prefix_accepted", "Mon, 15 Janu 2024 10:00:00 GMT", "2024-01-15 10:00:00 w1 gmt"},
        {"second_list_dez", "15 Dez 2024 10:00:00 GMT", "2024-12-15 10:00:00 w0 gmt"},
        {"second_list_okt", "3 Okt 2023 10:00:00 GMT", "2023-10-03 10:00:00 w2 gmt"},
        {"second_list_mai", "1 Mai 2023 10:00:00 GMT", "2023-05-01 10:00:00 w1 gmt"},
        {"missing_zone_is_gmt", "15 Jan 2024 13:45:00", "2024-01-15 13:45:00 w1 gmt"},
        {"unknown_zone_is_utc", "15 Jan 2024 13:45:00 XYZ", "2024-01-15 13:45:00 w1 gmt"},
        {"plus_colon_offset", "15 Jan 2024 13:45:00 +05:30", "2024-01-15 08:15:00 w1 gmt"},
        {"hours_only_offset", "15 Jan 2024 13:45:00 +5", "2024-01-15 08:45:00 w1 gmt"},
        // RFC 822 section 5.1 letters: A is -1, M -12, N +1, Y +12.
        {"military_a", "15 Jan 2024 13:45:00 A", "2024-01-15 14:45:00 w1 gmt"},
        {"military_m", "15 Jan 2024 13:45:00 M", "2024-01-16 01:45:00 w2 gmt"},
        {"military_n", "15 Jan 2024 13:45:00 N", "2024-01-15 12:45:00 w1 gmt"},
        {"military_y", "15 Jan 2024 13:45:00 Y", "2024-01-15 01:45:00 w1 gmt"},
        {"quoted", "\"Mon, 15 Jan 2024 13:45:00 +0100\"", "2024-01-15 12:45:00 w1 gmt"},
        {"iso_through_rfc822", "2024-01-15T13:45:00Z", "2024-01-15 13:45:00 w1 gmt"},
        {"quoted_iso", "\"2024-01-15T13:45:00+01:00\"", "2024-01-15 12:45:00 w1 gmt"},
        {"year_50_is_1950", "1 Jan 50 00:00:00 GMT", "1950-01-01 00:00:00 w0 gmt"},
        {"year_99_is_1999", "31 Dec 99 23:59:59 GMT", "1999-12-31 23:59:59 w5 gmt"},
        {"year_150_is_2050", "1 Jan 150 00:00:00 GMT", "2050-01-01 00:00:00 w6 gmt"},
        {"leading_blanks", "  \t Mon, 15 Jan 2024 13:45:00 GMT", "2024-01-15 13:45:00 w1 gmt"},
        {"hour_overflow_carries", "31 Dec 2023 25:00:00 GMT", "2024-01-01 01:00:00 w1 gmt"},
        {"upper_case", "MON, 15 JAN 2024 13:45:00 EST", "2024-01-15 18:45:00 w1 gmt"},
        {"crossing_year_west", "31 Dec 2023 22:00:00 -0300", "2024-01-01 01:00:00 w1 gmt"},
    };
    DateParser dp;
    for (const FieldCase& c : cases) {
        VornSysTime t;
        RecordingLog log;
        EXPECT_TRUE(dp.parseRFC822Date(c.text, t, log)) << c.name;
        EXPECT_EQ(fields(t), c.expected) << c.name << ": " << c.text;
        EXPECT_EQ(t.m_milliseconds, 0) << c.name;
        EXPECT_EQ(t.m_isDst, -1) << c.name;
        EXPECT_TRUE(log.errors.empty()) << c.name;
    }
}

TEST(Rfc822Parse, MalformedFallsBackToCurrentLocalTime)
{
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"null", nullptr, "parseRfc822Date: empty string"},
        {"month_too_long", "15 January 2024 10:00:00 GMT", "parseRfc822Date: month string is too long"},
        {"day_out_of_range", "32 Jan 2024 10:00:00", "parseRfc822Date: day out of range (1-31)"},
        {"day_zero", "Mon, Jan 2024 10:00:00", "parseRfc822Date: day out of range (1-31)"},
        {"day_four_digits", "1234 Jan 2024", "parseRfc822Date: day part contains non-numeric chars"},
        {"year_seven_digits", "1 Jan 1234567 10:00", "parseRfc822Date: year string is too long"},
        {"bad_month", "15 Foo 2024 10:00:00", "parseRfc822Date: invalid month abbreviation"},
        {"short_month", "15 Ja 2024 10:00:00", "parseRfc822Date: invalid month abbreviation"},
        {"no_time", "15 Jan 2024", "parseRfc822Date: HH:MM:SS not found"},
        {"hour_only", "15 Jan 2024 10 GMT", "parseRfc822Date: HH:MM:SS not found"},
        {"bad_numeric_zone", "15 Jan 2024 10:00:00 -xx", "parseRfc822Date: invalid timezone"},
        // Years the value cannot hold would be cut to another date.
        {"year_beyond_value", "5 Dec 202233 23:59", "parseRfc822Date: date out of range"},
        {"hours_carry_beyond_value", "1 Jan 2024 2147483647:00", "parseRfc822Date: date out of range"},
        {"hours_carry_before_year_0", "1 Jan 2024 -2147483647:00", "parseRfc822Date: date out of range"},
    };
    TzScope tz("EST5");
    DateParser dp;
    for (const Case& c : cases) {
        VornSysTime t;
        t.m_year = 1999;
        RecordingLog log;
        long long before = static_cast<long long>(time(nullptr));
        EXPECT_FALSE(dp.parseRFC822Date(c.text, t, log)) << c.name;
        long long after = static_cast<long long>(time(nullptr));
        ASSERT_GE(log.errors.size(), 2u) << c.name;
        EXPECT_EQ(log.errors.front(), c.error) << c.name;
        EXPECT_EQ(log.errors.back(), "Returning current date/time") << c.name;
        EXPECT_TRUE(t.m_isLocal) << c.name;
        long long got = t.toUnixTime_gmt64();
        EXPECT_GE(got, before) << c.name;
        EXPECT_LE(got, after) << c.name;
    }
}

TEST(Rfc822Parse, BadMonthLogsTheWord)
{
    VornSysTime t;
    RecordingLog log;
    DateParser dp;
    EXPECT_FALSE(dp.parseRFC822Date("15 Foo 2024 10:00:00", t, log));
    EXPECT_EQ(log.value("monthAbbrev"), "foo");
}

TEST(Rfc822Parse, BlankTextLeavesValueUntouched)
{
    const char* texts[] = {"", "   \t ", "Mon", "Mon,  ", "Tuesday ,"};
    DateParser dp;
    for (const char* text : texts) {
        VornSysTime t;
        t.m_year = 1999;
        t.m_isLocal = true;
        RecordingLog log;
        EXPECT_FALSE(dp.parseRFC822Date(text, t, log)) << "'" << text << "'";
        EXPECT_EQ(t.m_year, 1999) << "'" << text << "'";
        EXPECT_TRUE(t.m_isLocal);
        EXPECT_TRUE(log.errors.empty()) << "'" << text << "'";
    }
}

TEST(Rfc822Parse, MimeDetailLogsTextAndZone)
{
    RecordingLog log;
    log.m_verboseMime = 1;
    VornSysTime t;
    DateParser dp;
    ASSERT_TRUE(dp.parseRFC822Date("15 Jan 2024 13:45:00 +0100", t, log));
    EXPECT_EQ(log.value("parseRfc822Date"), "15 Jan 2024 13:45:00 +0100");
    EXPECT_EQ(log.value("zoneStr"), "0100");

    RecordingLog quiet;
    ASSERT_TRUE(dp.parseRFC822Date("15 Jan 2024 13:45:00", t, quiet));
    EXPECT_TRUE(quiet.data.empty());

    RecordingLog noZone;
    noZone.m_verboseMime = 1;
    ASSERT_TRUE(dp.parseRFC822Date("15 Jan 2024 13:45:00", t, noZone));
    EXPECT_EQ(noZone.value("zoneStr"), "GMT");
}

TEST(Rfc822Parse, HostileInputStaysBounded)
{
    // Long runs, huge numbers and binary bytes must neither crash nor hang.
    std::string longDigits = "15 Jan 2024 " + std::string(500, '9') + ":99999999999:9 +99999999";
    std::string longZone = "15 Jan 2024 10:00:00 " + std::string(1000, 'x');
    std::string binary = std::string("15 Jan 2024 10:00:00 \x01\xff\x80", 24);
    const std::string texts[] = {longDigits, longZone, binary, "15 Jan 2024 -2147483648:0:0",
                                 "31 Feb 2024 10:00:00", "1 Jan 999999 10:00:00 GMT"};
    DateParser dp;
    for (const std::string& s : texts) {
        VornSysTime t;
        LogNull log;
        dp.parseRFC822Date(s.c_str(), t, log);
        StringBuffer sb;
        dp.generateDateRFC822(t, sb);
        EXPECT_GT(sb.getSize(), 0u);
    }
}

// ---- ISO 8601 ----

TEST(AtomDate, MatchesPythonFromIsoFormat)
{
    if (!haveTool("python3"))
        GTEST_SKIP() << "python3 not available";
    const char* texts[] = {
        "2024-01-15T23:30:00-05:00", "2024-01-15T10:30:00Z",      "2024-01-15T00:15:00+05:30",
        "2024-02-29T23:59:59-00:01", "2023-12-31T23:00:00-02:00", "2024-03-01T00:30:00+01:00",
        "2000-02-29T12:00:00+14:00", "2024-01-15T10:30:00",       "1970-01-01T00:00:00+00:00",
        "2038-01-19T03:14:08Z",      "2100-02-28T23:30:00-01:00",
    };
    std::string input;
    for (const char* s : texts)
        input += std::string(s) + "\n";
    bool ok = false;
    std::string outText = vorntest::runCommand(
        "python3 -c 'import sys\nfrom datetime import datetime, timezone\n"
        "for l in sys.stdin.read().splitlines():\n"
        "    d = datetime.fromisoformat(l.replace(\"Z\", \"+00:00\"))\n"
        "    d = d if d.tzinfo else d.replace(tzinfo=timezone.utc)\n"
        "    print(int(d.timestamp()), d.astimezone(timezone.utc).isoweekday() % 7)' <<'EOF'\n" +
            input + "EOF\n",
        &ok);
    ASSERT_TRUE(ok) << outText;
    std::istringstream lines(outText);
    DateParser dp;
    for (const char* s : texts) {
        long long expected = 0;
        int wday = -1;
        ASSERT_TRUE(lines >> expected >> wday) << s;
        StringBuffer sb;
        sb.append(s);
        VornSysTime t;
        EXPECT_TRUE(dp.AtomDateToSysTime(sb, t)) << s;
        EXPECT_FALSE(t.m_isLocal) << s;
        EXPECT_EQ(t.toUnixTime_gmt64(), expected) << s;
        EXPECT_EQ(t.m_dayOfWeek, wday) << s;
    }
}

TEST(AtomDate, FormsAndFailures)
{
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        const char* expected;
    };
    const Case cases[] = {
        {"west_crosses_midnight", "2024-01-15T23:30:00-05:00", true, "2024-01-16 04:30:00 w2 gmt"},
        {"compact_date", "20240115T10:30:00Z", true, "2024-01-15 10:30:00 w1 gmt"},
        {"fraction_ignored", "2024-01-15T10:30:05.999Z", true, "2024-01-15 10:30:05 w1 gmt"},
        {"hours_only_offset", "2024-01-15T10:30:00+02", true, "2024-01-15 08:30:00 w1 gmt"},
        {"east_crosses_back", "2024-03-01T00:30:00+01:00", true, "2024-02-29 23:30:00 w4 gmt"},
        {"east_crosses_year", "2024-01-01T00:30:00+01:00", true, "2023-12-31 23:30:00 w0 gmt"},
        {"compact_time_fails", "20240115T103000Z", false, "2024-01-15 00:00:00 w1 gmt"},
        {"date_only_fails", "2024-01-15", false, "2024-01-15 00:00:00 w1 gmt"},
        {"two_numbers_fail", "2024-01T10:00:00Z", false, "0000-00-00 00:00:00 w0 gmt"},
        {"bad_offset_fails", "2024-01-15T10:30:00+xx", false, "2024-01-15 00:00:00 w1 gmt"},
        {"empty_fails", "", false, "0000-00-00 00:00:00 w0 gmt"},
        // Numbers the value cannot hold would be cut to another date.
        {"year_beyond_value_fails", "202233-01-01T00:00:00Z", false, "0000-00-00 00:00:00 w0 gmt"},
        {"seconds_beyond_value_fail", "2024-01-15T10:00:70000Z", false, "2024-01-15 00:00:00 w1 gmt"},
        {"hours_carry_beyond_value_fail", "2024-01-15T2147483647:00:00Z", false, "2024-01-15 00:00:00 w1 gmt"},
        {"hours_carry_far", "2024-01-15T1000000:00:00Z", true, "2138-02-12 16:00:00 w3 gmt"},
    };
    DateParser dp;
    for (const Case& c : cases) {
        StringBuffer sb;
        sb.append(c.text);
        VornSysTime t;
        t.m_dayOfWeek = 5;
        t.m_milliseconds = 123;
        EXPECT_EQ(dp.AtomDateToSysTime(sb, t), c.ok) << c.name;
        EXPECT_EQ(fields(t), c.expected) << c.name;
        EXPECT_EQ(t.m_milliseconds, 0) << c.name;
    }
}

TEST(AtomDate, WritingConvertsToGmt)
{
    TzScope tz("XXX-5:30");
    DateParser dp;
    VornSysTime t;
    t.m_year = 2024;
    t.m_month = 1;
    t.m_day = 15;
    t.m_hour = 3;
    t.m_minute = 4;
    t.m_second = 5;
    StringBuffer out;
    out.append("junk");
    dp.SysTimeToAtomDate(t, out);
    EXPECT_STREQ(out.getString(), "2024-01-15T03:04:05Z");

    t.m_isLocal = true;
    dp.SysTimeToAtomDate(t, out);
    EXPECT_STREQ(out.getString(), "2024-01-14T21:34:05Z");
    EXPECT_FALSE(t.m_isLocal);  // converted in place

    // What is written reads back to the same instant.
    VornSysTime back;
    ASSERT_TRUE(dp.AtomDateToSysTime(out, back));
    EXPECT_EQ(back.toUnixTime_gmt64(), t.toUnixTime_gmt64());
}

}  // namespace
