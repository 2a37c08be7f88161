// The one date reader: RFC 5322 dates with the obsolete syntax, RFC 9110's
// three HTTP-date forms and ISO 8601 text, checked against python's
// email.utils and datetime (run by the test) and GNU date; texts that name
// no date; the HTTP two-digit year rule at fixed "now" instants; and the
// mail and HTTP writers against python's email.utils.format_datetime in
// ten zones.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "PythonScript.h"
#include "RecordingLog.h"
#include "TzScope.h"
#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "io/DateParser.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"

namespace {

// Dates are compared as instants: a parsed value becomes Unix seconds and is held against what
// Python or GNU date computes for the same text. One table of readable texts feeds both
// comparisons, and a second lists refused texts with the expected reason. The HTTP year tests pass
// in the current instant, and the writer test renders set instants in ten zones and reads them
// back. Python runs once per table, so its answers are matched to the inputs by position. The
// helper here prints a value with its weekday and local flag, so one string comparison covers them
// too.
std::string fields(const VornSysTime& t)
{
    // A usual result such as "2024-01-15 12:45:00 w1 gmt" has 26 characters. Wild field values
    // could need more room, and snprintf would then cut the text instead of overrunning the
    // buffer.
    char buf[64];
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d w%d %s", t.m_year, t.m_month, t.m_day,
                  t.m_hour, t.m_minute, t.m_second, t.m_dayOfWeek, t.m_isLocal ? "local" : "gmt");
    return buf;
}

// Seconds since 1970 of a GMT value, by python's own calendar below.
long long unixOf(VornSysTime& t)
{
    // Takes the fields as GMT, so it suits values from the reader, which delivers GMT; a local
    // value would give a shifted number.
    return t.toUnixTime_gmt64();
}

// How a row's meaning is known: "py" is python's parsedate_tz of ref (the
// text itself when ref is empty); "iso" is python's datetime.fromisoformat
// of ref, for the forms email.utils reads otherwise than RFC 5322 4.3 (its
// two-digit years pivot at 69, three-digit years stay as written) or not
// at all (comments, folding, the tolerant extras).
struct Row {
    // Not just a label: InstantsMatchPython leaves rows whose name begins with "year_", and the
    // row "rfc850", out of its HTTP comparison, so renaming a row can change what is checked.
    const char* name;
    // Handed unchanged to both reader entries and, for rows marked gnu, to the date command.
    const char* text;
    // The Python script tests for "py" alone; whatever else stands here is read as ISO.
    const char* kind;
    // Must carry an offset when the kind is "iso", as Python would take a time without one to be
    // in the machine's own zone.
    const char* ref;
    bool gnu;  // GNU date reads the text with the same meaning
};

// The order matters only in that Python's answers come back by index. To check a row by hand,
// apply the offset: half_hour_west, 23:32:54 -0330 on 13 February 1969, is 03:02:54 GMT on the
// 14th. leap_second has the value 60 in its seconds, which Python counts on into the next minute,
// so the reader must give 2017-01-01 00:00:00 GMT, or 1483228800. Fractions are dropped, not
// rounded: 10:30:05.999 stays at second 5.
const Row kRows[] = {
    // RFC 5322 section 3.3 and the zones of 4.3
    {"rfc5322_a1", "Fri, 21 Nov 1997 09:55:06 -0600", "py", "", true},
    {"single_digit_day", "Tue, 1 Jul 2003 10:52:37 +0200", "py", "", true},
    {"half_hour_west", "Thu, 13 Feb 1969 23:32:54 -0330", "py", "", true},
    {"numeric_east", "Mon, 15 Jan 2024 13:45:00 +0100", "py", "", true},
    {"plus_fourteen", "Mon, 15 Jan 2024 01:30:00 +1400", "py", "", true},
    {"minus_twelve", "Mon, 15 Jan 2024 23:30:00 -1200", "py", "", true},
    {"minus_zero", "Mon, 15 Jan 2024 13:45:00 -0000", "py", "", true},
    {"ut", "Mon, 15 Jan 2024 13:45:00 UT", "py", "", true},
    {"gmt", "Mon, 15 Jan 2024 13:45:00 GMT", "py", "", true},
    {"zulu", "Mon, 15 Jan 2024 13:45:00 Z", "py", "", true},
    {"est", "Mon, 15 Jan 2024 13:45:00 EST", "py", "", true},
    {"edt", "Mon, 15 Jul 2024 13:45:00 EDT", "py", "", true},
    {"cst", "Mon, 15 Jan 2024 13:45:00 CST", "py", "", true},
    {"cdt", "1 Mar 2000 00:00 CDT", "py", "", true},
    {"mst", "Mon, 15 Jan 2024 13:45:00 MST", "py", "", true},
    {"mdt", "Mon, 15 Jan 2024 13:45:00 MDT", "py", "", true},
    {"pst", "Mon, 15 Jan 2024 13:45:00 PST", "py", "", true},
    {"pdt_year_end", "Sat, 31 Dec 1999 23:59:59 PDT", "py", "", true},
    {"leap_day_west", "Thu, 29 Feb 2024 23:59:59 -0800", "py", "", true},
    {"upper_case", "MON, 15 JAN 2024 13:45:00 EST", "py", "", false},
    {"full_day_name", "Monday, 15 Jan 2024 13:45:00 +0100", "py", "", true},
    {"no_space_after_comma", "Mon,15 Jan 2024 13:45:00 +0100", "py", "", false},
    {"tabs", "Mon,\t15\tJan\t2024\t13:45:00\t+0100", "py", "", false},
    {"no_zone_is_utc", "15 Jan 2024 13:45:00", "py", "", false},
    {"unknown_zone_is_minus_zero", "15 Jan 2024 13:45:00 XYZ", "py", "", false},
    {"military_a_is_minus_zero", "15 Jan 2024 13:45:00 A", "py", "", false},
    {"military_m_is_minus_zero", "15 Jan 2024 13:45:00 M", "py", "", false},
    {"military_n_is_minus_zero", "15 Jan 2024 13:45:00 N", "py", "", false},
    {"military_y_is_minus_zero", "15 Jan 2024 13:45:00 Y", "py", "", false},
    {"leap_second", "Sat, 31 Dec 2016 23:59:60 +0000", "py", "", false},
    {"dotted_time", "15 Jan 2024 13.45.00 +0100", "py", "", false},
    {"offset_without_space", "Fri, 05 Jul 2024 14:58:26+0800", "py", "", false},
    // The obsolete syntax: comments and folding wherever white space may be
    {"comment_after_zone", "Mon, 15 Jan 2024 13:45:00 +0100 (CET)", "py", "", true},
    {"comment_in_front", "(sent) Mon, 15 Jan 2024 13:45:00 +0100", "py", "Mon, 15 Jan 2024 13:45:00 +0100", false},
    {"comment_after_day_name", "Mon (Monday), 15 Jan 2024 13:45:00 +0100", "py",
     "Mon, 15 Jan 2024 13:45:00 +0100", false},
    {"comment_before_zone", "Mon, 15 Jan 2024 13:45:00 (CET) +0100", "py", "Mon, 15 Jan 2024 13:45:00 +0100",
     false},
    {"nested_comment_quoted_pair", "Mon, 15 Jan 2024 13:45:00 +0100 (a (b \\) c) d)", "py",
     "Mon, 15 Jan 2024 13:45:00 +0100", false},
    {"comments_everywhere", "Mon,(a)15(b)Jan(c)2024(d)13:45:00(e)+0100(f)", "py",
     "Mon, 15 Jan 2024 13:45:00 +0100", false},
    {"rfc5322_a63_folded", "Thu,\r\n      13\r\n        Feb\r\n          1969\r\n      23:32\r\n"
                           "               -0330 (Newfoundland Time)",
     "py", "Thu, 13 Feb 1969 23:32 -0330", false},
    {"white_space_around_colons", "Thu, 13 Feb 1969 23 : 32 : 54 -0330", "py", "Thu, 13 Feb 1969 23:32:54 -0330",
     false},
    // Years by RFC 5322 4.3: 00-49 are 20xx, 50-99 19xx, three digits + 1900
    {"year_00", "1 Jan 00 00:00:00 +0000", "iso", "2000-01-01T00:00:00+00:00", false},
    {"year_49", "31 Dec 49 23:59:59 +0000", "iso", "2049-12-31T23:59:59+00:00", false},
    {"year_50", "1 Jan 50 00:00:00 +0000", "iso", "1950-01-01T00:00:00+00:00", false},
    {"year_69", "15 Jan 69 10:00:00 +0000", "iso", "1969-01-15T10:00:00+00:00", false},
    {"year_97", "21 Nov 97 09:55:06 GMT", "py", "", true},
    {"year_150", "1 Jan 150 00:00:00 GMT", "iso", "2050-01-01T00:00:00+00:00", false},
    {"year_124", "15 Jan 124 10:00:00 GMT", "iso", "2024-01-15T10:00:00+00:00", false},
    {"year_1899", "Sun, 31 Dec 1899 23:59:59 +0000", "py", "", true},
    {"year_1_as_written", "Mon, 1 Jan 0001 00:00:00 +0000", "iso", "0001-01-01T00:00:00+00:00", false},
    {"year_9999", "Fri, 31 Dec 9999 23:59:59 +0000", "py", "", true},
    {"year_9999_west", "Fri, 31 Dec 9999 12:00:00 -1100", "py", "", false},
    {"before_1970", "Wed, 31 Dec 1969 23:59:59 +0000", "py", "", true},
    {"epoch", "Thu, 01 Jan 1970 00:00:00 +0000", "py", "", true},
    {"past_2038", "Tue, 19 Jan 2038 03:14:08 +0000", "py", "", true},
    {"past_2106", "Sun, 07 Feb 2106 06:28:16 +0000", "py", "", true},
    // RFC 9110's three HTTP-date forms
    {"imf_fixdate", "Sun, 06 Nov 1994 08:49:37 GMT", "py", "", true},
    {"rfc850", "Sunday, 06-Nov-94 08:49:37 GMT", "py", "", true},
    {"asctime", "Sun Nov  6 08:49:37 1994", "py", "", true},
    {"asctime_two_digit_day", "Thu Nov 28 00:00:00 2024", "py", "", true},
    // Tolerances of real mailers, servers and scripts
    {"script_form", "Mon Jan 15 2024 13:45:00 GMT+0100 (CET)", "iso", "2024-01-15T13:45:00+01:00", false},
    {"dashed_date", "15-Jan-2024 13:45:00", "iso", "2024-01-15T13:45:00+00:00", false},
    {"colon_offset", "Mon, 15 Jan 2024 13:45:00 +05:30", "iso", "2024-01-15T13:45:00+05:30", false},
    {"hours_only_offset", "15 Jan 2024 13:45:00 +5", "iso", "2024-01-15T13:45:00+05:00", false},
    {"unsigned_offset_is_east", "15 Jan 2024 13:45:00 0100", "iso", "2024-01-15T13:45:00+01:00", false},
    {"pm_adds_twelve", "Tue, 16 Jan 2024 01:30:00 pm EST", "iso", "2024-01-16T13:30:00-05:00", false},
    {"am_keeps_twelve", "Tue, 16 Jan 2024 12:30:00 am EST", "iso", "2024-01-16T12:30:00-05:00", false},
    {"pm_keeps_twelve", "Tue, 16 Jan 2024 12:30:00 pm EST", "iso", "2024-01-16T12:30:00-05:00", false},
    {"long_zone_name", "16 Jan 2024 01:30:00 PM Pacific Standard Time", "iso", "2024-01-16T13:30:00-08:00",
     false},
    {"long_daylight_zone", "16 Jan 2024 01:30:00 am eastern daylight time", "iso",
     "2024-01-16T01:30:00-04:00", false},
    {"month_prefix", "Mon, 15 Janu 2024 10:00:00 GMT", "iso", "2024-01-15T10:00:00+00:00", false},
    {"full_month_name", "15 January 2024 10:00:00 GMT", "py", "", true},
    {"second_list_dez", "15 Dez 2024 10:00:00 GMT", "iso", "2024-12-15T10:00:00+00:00", false},
    {"second_list_okt", "3 Okt 2023 10:00:00 GMT", "iso", "2023-10-03T10:00:00+00:00", false},
    {"second_list_mai", "1 Mai 2023 10:00:00 GMT", "iso", "2023-05-01T10:00:00+00:00", false},
    {"quoted", "\"Mon, 15 Jan 2024 13:45:00 +0100\"", "iso", "2024-01-15T13:45:00+01:00", false},
    {"fraction_of_second", "Sun, 06 Nov 1994 08:49:37.25 GMT", "iso", "1994-11-06T08:49:37+00:00", false},
    // ISO 8601 / RFC 3339
    {"iso_z", "2024-01-15T13:45:00Z", "iso", "2024-01-15T13:45:00+00:00", true},
    {"iso_west_crosses_midnight", "2024-01-15T23:30:00-05:00", "iso", "2024-01-15T23:30:00-05:00", true},
    {"iso_blank_for_t", "2024-01-15 13:45:00+01:00", "iso", "2024-01-15T13:45:00+01:00", true},
    {"iso_basic", "20240115T103000Z", "iso", "2024-01-15T10:30:00+00:00", false},
    {"iso_fraction", "2024-01-15T10:30:05.999Z", "iso", "2024-01-15T10:30:05+00:00", false},
    {"iso_east_crosses_back", "2024-03-01T00:30:00+01:00", "iso", "2024-03-01T00:30:00+01:00", true},
    {"iso_quoted", "\"2024-01-15T13:45:00+01:00\"", "iso", "2024-01-15T13:45:00+01:00", false},
    {"iso_no_offset_is_utc", "2024-01-15T10:30:00", "iso", "2024-01-15T10:30:00+00:00", false},
};

// Python's instant (Unix seconds) for each row, "none" where it reads none.
std::vector<std::string> pythonInstants()
{
    std::vector<std::string> inputs;
    // One input per row, in table order: the kind, the byte 0x1f and the reference, or the row's
    // own text when the reference is empty. That byte occurs in no row, and the script splits at
    // the first one only.
    for (const Row& r : kRows)
        inputs.push_back(std::string(r.kind) + "\x1f" + (*r.ref ? r.ref : r.text));
    // The codec in front supplies read_table and write_table. An unreadable "py" text gives the
    // word none for its row, while a malformed ISO reference raises an exception and ends the
    // whole run.
    const std::string code = std::string(pyscript::tableCodec()) +
                             "import sys\n"
                             "from datetime import datetime\n"
                             "from email.utils import parsedate_tz, mktime_tz\n"
                             "out = []\n"
                             "for row in read_table(sys.argv[1]):\n"
                             "    kind, text = row[0].split('\\x1f', 1)\n"
                             "    if kind == 'py':\n"
                             "        t = parsedate_tz(text)\n"
                             "        out.append([str(mktime_tz(t)) if t else 'none'])\n"
                             "    else:\n"
                             "        out.append([str(int(datetime.fromisoformat(text).timestamp()))])\n"
                             "write_table(out)\n";
    bool ok = false;
    std::vector<std::string> out = pyscript::mapBytes("dates-read", code, {}, inputs, &ok);
    // EXPECT is used because ASSERT cannot return from a function with a result. The caller's size
    // check is what stops the test after a failed run.
    EXPECT_TRUE(ok) << "python3 failed";
    return out;
}

TEST(DateReader, InstantsMatchPython)
{
    std::vector<std::string> expected = pythonInstants();
    // Keeps expected[i] within bounds if Python gave fewer answers, and makes sure that each
    // answer belongs to its row.
    ASSERT_EQ(expected.size(), sizeof(kRows) / sizeof(kRows[0]));
    DateParser dp;
    for (size_t i = 0; i < expected.size(); ++i) {
        const Row& r = kRows[i];
        // Catches a mistake in the table itself before the reader is blamed for it.
        ASSERT_NE(expected[i], "none") << r.name << ": python reads no date in its reference";
        VornSysTime t;
        RecordingLog log;
        ASSERT_TRUE(dp.parseRFC822Date(r.text, t, log)) << r.name << ": " << log.text;
        // Tolerated forms count as plain successes: reading them must not leave an error in the
        // log.
        EXPECT_TRUE(log.errors.empty()) << r.name;
        EXPECT_EQ(std::to_string(unixOf(t)), expected[i]) << r.name << ": " << r.text;
        // The HTTP entry reads every four-digit form the same way.
        VornSysTime h;
        // The given instant is 15 January 2027, 08:00 GMT, so the result does not hang on the day
        // the test runs. The entry must accept all rows, including those whose value is not
        // compared next.
        ASSERT_TRUE(dp.parseHttpDate(r.text, 1800000000LL, h, log)) << r.name;
        // rfind with position 0 is a prefix test. Short years may differ between the two entries:
        // year_50 is 1950 for mail, but 2050 lies within fifty years of the given instant, so HTTP
        // reads it as 2050.
        if (std::string(r.name).rfind("year_", 0) != 0 && std::string(r.name) != "rfc850") {
            EXPECT_EQ(std::to_string(unixOf(h)), expected[i]) << r.name << " (HTTP)";
        }
    }
}

TEST(DateReader, InstantsMatchGnuDate)
{
    DateParser dp;
    for (const Row& r : kRows) {
        if (!r.gnu)
            continue;
        bool ok = false;
        // Placed between single quotes in the command below, so a row marked gnu must not contain
        // a single quote.
        std::string shell = r.text;
        // TZ=UTC makes date read texts without a zone, such as the asctime form, as UTC. The error
        // stream is joined to the output so that a refusal shows its reason in the failure
        // message.
        std::string out = vorntest::runCommand("TZ=UTC date -u -d '" + shell + "' +%s 2>&1", &ok);
        ASSERT_TRUE(ok) << r.name << ": GNU date refused it: " << out;
        VornSysTime t;
        LogNull log;
        ASSERT_TRUE(dp.parseRFC822Date(r.text, t, log)) << r.name;
        // The output ends in a newline, which is cut off before the numbers are compared as text.
        EXPECT_EQ(std::to_string(unixOf(t)), out.substr(0, out.find('\n'))) << r.name << ": " << r.text;
    }
}

TEST(DateReader, ResultIsGmtWithTrueDayOfWeekInEveryZone)
{
    DateParser dp;
    // The process zone changes with each round while the expected values stay the same, so a
    // reader that let local time into its arithmetic would fail in some of the zones.
    for (const char* zone : TzScope::kWorldZones) {
        TzScope tz(zone);
        // The first text names the wrong day on purpose: 15 January 2024 was a Monday. The weekday
        // must come from the date and not from the text.
        for (const char* text : {"Sun, 15 Jan 2024 13:45:00 +0100", "Sun Nov  6 08:49:37 1994",
                                 "2024-03-01T00:30:00+01:00", "Sun, 31 Dec 1899 23:59:59 -0100"}) {
            VornSysTime t;
            // Milliseconds, the DST mark and the local flag get stale values first, so the checks
            // below see whether the reader overwrites them.
            t.m_milliseconds = 77;
            t.m_isDst = 1;
            t.m_isLocal = true;
            LogNull log;
            ASSERT_TRUE(dp.parseRFC822Date(text, t, log)) << zone << ": " << text;
            EXPECT_FALSE(t.m_isLocal) << zone;
            EXPECT_EQ(t.m_milliseconds, 0) << zone;
            // As in the C library's struct tm, -1 says that it is not known whether summer time
            // applies.
            EXPECT_EQ(t.m_isDst, -1) << zone;
            // Computed from the fields after the shift to GMT, so a date moved over midnight must
            // have its weekday moved as well.
            EXPECT_EQ(t.m_dayOfWeek, dp.DayOfWeek(t.m_year, t.m_month, t.m_day)) << zone << ": " << text;
        }
        VornSysTime t;
        LogNull log;
        ASSERT_TRUE(dp.parseRFC822Date("Sun, 15 Jan 2024 13:45:00 +0100", t, log));
        // 13:45 at +0100 is 12:45 GMT, and w1 is Monday although the text says Sunday.
        EXPECT_EQ(fields(t), "2024-01-15 12:45:00 w1 gmt") << zone;
        ASSERT_TRUE(dp.parseRFC822Date("Sun, 31 Dec 1899 23:59:59 -0100", t, log));
        // One hour added to 23:59:59 carries through day, month and year, from 31 December 1899 to
        // 1 January 1900.
        EXPECT_EQ(fields(t), "1900-01-01 00:59:59 w1 gmt") << zone;
    }
}

// A text that names no date: false, the value as it was, the reason and the
// text in the log; never the current time.
TEST(DateReader, TextsThatNameNoDate)
{
    struct Case {
        const char* name;
        // A std::string, not a pointer, because the too_long text is put together at run time.
        std::string text;
        // Compared in full behind "Not a date: ", so rewording a reason in the reader needs the
        // same change here.
        const char* why;
    };
    // Several rows sit one step past a limit: second 61 is refused where 60 is read. Two have good
    // fields as written and fail only once the offset is applied: 00:30 at +0100 on 1 January of
    // year 1 falls into year 0, and 23:30 at -0100 on 31 December 9999 falls into year 10000. The
    // range must therefore be checked again after the shift.
    const Case cases[] = {
        {"empty", "", "no date in the text"},
        {"blank", "  \t \r\n ", "no date in the text"},
        {"day_name_only", "Mon, ", "nothing after the day name"},
        {"garbage", "yesterday at noon", "unknown month name"},
        {"punctuation", "--:--", "no date in the text"},
        {"day_32", "Mon, 32 Jan 2024 10:00:00 +0000", "day out of range for the month"},
        {"february_30", "30 Feb 2024 10:00:00 +0000", "day out of range for the month"},
        {"february_29_not_leap", "29 Feb 2023 10:00:00 +0000", "day out of range for the month"},
        {"day_zero", "0 Jan 2024 10:00:00 +0000", "day out of range for the month"},
        {"day_three_digits", "015 Jan 2024 10:00:00", "day of month has more than two digits"},
        {"unknown_month", "15 Foo 2024 10:00:00 +0000", "unknown month name"},
        {"short_month", "15 Ja 2024 10:00:00", "unknown month name"},
        {"no_time", "15 Jan 2024", "no time of day (hh:mm)"},
        {"hour_only", "15 Jan 2024 10 GMT", "no time of day (hh:mm)"},
        {"hour_25", "31 Dec 2023 25:00:00 GMT", "time of day out of range"},
        {"minute_60", "31 Dec 2023 10:60:00 GMT", "time of day out of range"},
        {"second_61", "31 Dec 2023 10:00:61 GMT", "time of day out of range"},
        {"one_digit_year", "1 Jan 5 10:00:00 GMT", "year must have two to four digits"},
        {"five_digit_year", "1 Jan 20245 10:00:00 GMT", "year must have two to four digits"},
        {"year_zero", "1 Jan 0000 10:00:00 GMT", "year out of range"},
        {"before_year_1", "Mon, 1 Jan 0001 00:30:00 +0100", "date out of range"},
        {"after_year_9999", "Fri, 31 Dec 9999 23:30:00 -0100", "date out of range"},
        {"zone_minutes_60", "15 Jan 2024 10:00:00 +0160", "time zone minutes out of range"},
        {"zone_not_numeric", "15 Jan 2024 10:00:00 -xx", "invalid time zone"},
        {"zone_three_digits", "15 Jan 2024 10:00:00 +530", "invalid time zone"},
        {"unclosed_comment", "Mon, 15 Jan 2024 (sent 13:45:00 +0100", "unclosed comment"},
        {"iso_date_only", "2024-01-15", "ISO 8601 date without a time of day"},
        {"iso_month_13", "2024-13-15T10:00:00Z", "month out of range"},
        {"iso_hour_24", "2024-01-15T24:00:00Z", "time of day out of range"},
        {"iso_bad_offset", "2024-01-15T10:30:00+xx", "invalid time zone"},
        {"iso_trailing_text", "2024-01-15T10:30:00Zjunk", "text after the ISO 8601 date"},
        {"too_long", "Mon, 15 Jan 2024 13:45:00 +0100 (" + std::string(3000, 'x') + ")", "date text too long"},
    };
    DateParser dp;
    for (const Case& c : cases) {
        VornSysTime t;
        // A recognisable date to start from. If the reader stored fields before it had accepted
        // the whole text, the comparison after the call would show it.
        t.m_year = 1999;
        t.m_month = 7;
        t.m_day = 4;
        t.m_isLocal = true;
        RecordingLog log;
        EXPECT_FALSE(dp.parseRFC822Date(c.text.c_str(), t, log)) << c.name;
        // The time and weekday were not set above, so the zeros expected here are the defaults of
        // a new VornSysTime.
        EXPECT_EQ(fields(t), "1999-07-04 00:00:00 w0 local") << c.name;
        // A refusal logs exactly one error, so the first reason found must end the reading.
        ASSERT_EQ(log.errors.size(), 1u) << c.name << ": " << log.text;
        EXPECT_EQ(log.errors[0], std::string("Not a date: ") + c.why) << c.name;
        std::string shown = log.value("dateText");
        // The logged text is capped at 200 bytes, which matters for the row of more than 3000;
        // substr returns shorter texts whole.
        EXPECT_EQ(shown, c.text.substr(0, 200)) << c.name;
        // The HTTP entry refuses the same texts.
        RecordingLog hlog;
        // t is passed on from the refused mail reading and still holds the starting date, so the
        // same comparison serves again.
        EXPECT_FALSE(dp.parseHttpDate(c.text.c_str(), 1800000000LL, t, hlog)) << c.name;
        EXPECT_EQ(fields(t), "1999-07-04 00:00:00 w0 local") << c.name;
    }
    RecordingLog log;
    VornSysTime t;
    // A null pointer has a reason of its own, "no date text", while an empty string gives "no date
    // in the text".
    EXPECT_FALSE(dp.parseRFC822Date(nullptr, t, log));
    // at(0) throws if nothing was logged, which fails the test instead of reading past the end of
    // an empty vector.
    EXPECT_EQ(log.errors.at(0), "Not a date: no date text");
}

TEST(DateReader, LoggedTextShowsBytesThatAreNoTextAsReplacementCharacter)
{
    DateParser dp;
    VornSysTime t;
    RecordingLog log;
    // The bytes FF and FE cannot occur in UTF-8. Each becomes one replacement character, EF BF BD,
    // while the text around them is kept.
    EXPECT_FALSE(dp.parseRFC822Date("15 \xff\xfe 2024 10:00:00", t, log));
    EXPECT_EQ(log.value("dateText"), "15 \xEF\xBF\xBD\xEF\xBF\xBD 2024 10:00:00");
}

TEST(DateReader, MimeDetailLogsTextAndZone)
{
    DateParser dp;
    VornSysTime t;
    RecordingLog log;
    // This switch adds the text and the zone to the log of a successful reading. The second log
    // leaves it at its default and must stay empty.
    log.m_verboseMime = 1;
    ASSERT_TRUE(dp.parseRFC822Date("15 Jan 2024 13:45:00 +0100", t, log));
    EXPECT_EQ(log.value("dateText"), "15 Jan 2024 13:45:00 +0100");
    EXPECT_EQ(log.value("zoneStr"), "+0100");
    RecordingLog quiet;
    ASSERT_TRUE(dp.parseRFC822Date("15 Jan 2024 13:45:00", t, quiet));
    EXPECT_TRUE(quiet.data.empty());
}

TEST(DateReader, HostileInputStaysBounded)
{
    // A comment nested a thousand levels deep, followed by a good date. A reader that called
    // itself for each level would use stack in proportion to the input.
    std::string nested(1000, '(');
    nested += std::string(1000, ')') + " 15 Jan 2024 10:00:00";
    // Very long digit runs, a negative hour at the edge of 32 bits, and comments that never close.
    // The length 24 given for one string covers 21 characters of date and blank plus three raw
    // bytes.
    const std::string texts[] = {
        "15 Jan 2024 " + std::string(500, '9') + ":99999999999:9 +99999999",
        "15 Jan 2024 10:00:00 " + std::string(1000, 'x'),
        std::string("15 Jan 2024 10:00:00 \x01\xff\x80", 24),
        "15 Jan 2024 -2147483648:0:0",
        nested,
        std::string(2048, '('),
        "1 Jan 999999 10:00:00 GMT",
    };
    DateParser dp;
    for (const std::string& s : texts) {
        VornSysTime t;
        LogNull log;
        // Reading and refusing are both accepted. What is required is that the call returns and
        // that a date it accepts has a year from 1 to 9999.
        if (dp.parseRFC822Date(s.c_str(), t, log)) {
            EXPECT_GE(t.m_year, 1);
            EXPECT_LE(t.m_year, 9999);
        }
    }
}

// RFC 9110 5.6.7: a two-digit year more than 50 years ahead of now is the
// latest past year with those digits. "now" is given, so no result depends
// on today's date.
TEST(HttpDate, TwoDigitYearsByTheFiftyYearRule)
{
    struct Case {
        const char* name;
        // Has no offset, so the script has to mark it as UTC before turning it into seconds.
        const char* now;  // ISO, UTC
        const char* text;
        // Written in the same form as now, so that one conversion serves both columns.
        const char* expected;
    };
    // The limit is exact to the second. With now at 2027-06-01 00:00:00, year 77 at that same time
    // of 1 June is just fifty years ahead and stays 2077; one second later it becomes 1977. From
    // 29 February 2024, 1 March 2074 already counts as more than fifty years ahead, although 2074
    // has no 29 February, so the result is 1974.
    const Case cases[] = {
        {"76_in_2027_is_2076", "2027-03-01T00:00:00", "Sunday, 06-Nov-76 08:49:37 GMT", "2076-11-06T08:49:37"},
        {"94_in_2027_is_1994", "2027-03-01T00:00:00", "Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37"},
        {"94_in_1995_is_1994", "1995-03-01T00:00:00", "Sunday, 06-Nov-94 08:49:37 GMT", "1994-11-06T08:49:37"},
        {"30_in_1995_is_2030", "1995-03-01T00:00:00", "Tue, 01-Jan-30 00:00:00 GMT", "2030-01-01T00:00:00"},
        {"46_in_1995_is_1946", "1995-03-01T00:00:00", "Tue, 01-Jan-46 00:00:00 GMT", "1946-01-01T00:00:00"},
        {"10_in_2090_is_2110", "2090-03-01T00:00:00", "Fri, 01-Jan-10 00:00:00 GMT", "2110-01-01T00:00:00"},
        {"exactly_fifty_years_ahead", "2027-06-01T00:00:00", "01-Jun-77 00:00:00 GMT", "2077-06-01T00:00:00"},
        {"a_second_more_than_fifty", "2027-06-01T00:00:00", "01-Jun-77 00:00:01 GMT", "1977-06-01T00:00:01"},
        {"feb_29_now", "2024-02-29T12:00:00", "01-Mar-74 00:00:00 GMT", "1974-03-01T00:00:00"},
        {"four_digits_as_written", "2027-03-01T00:00:00", "Sun, 06 Nov 2094 08:49:37 GMT", "2094-11-06T08:49:37"},
        {"three_digits_plus_1900", "2027-03-01T00:00:00", "Sun, 06 Nov 194 08:49:37 GMT", "2094-11-06T08:49:37"},
    };
    // Two inputs per case: the seconds of now come back at index 2 * i and the expected ones at 2
    // * i + 1.
    std::vector<std::string> inputs;
    for (const Case& c : cases) {
        inputs.push_back(c.now);
        inputs.push_back(c.expected);
    }
    // replace(tzinfo=...) labels the time as UTC without moving it. Without the label, timestamp()
    // would use the zone of the machine.
    const std::string code = std::string(pyscript::tableCodec()) +
                             "import sys\n"
                             "from datetime import datetime, timezone\n"
                             "write_table([[str(int(datetime.fromisoformat(r[0]).replace(tzinfo=timezone.utc)"
                             ".timestamp()))] for r in read_table(sys.argv[1])])\n";
    bool ok = false;
    std::vector<std::string> secs = pyscript::mapBytes("dates-http-years", code, {}, inputs, &ok);
    // Must stop the test here, since the loop below indexes secs without a check of its own.
    ASSERT_TRUE(ok);
    DateParser dp;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        long long now = std::atoll(secs[2 * i].c_str());
        VornSysTime t;
        RecordingLog log;
        ASSERT_TRUE(dp.parseHttpDate(c.text, now, t, log)) << c.name << ": " << log.text;
        EXPECT_EQ(std::to_string(unixOf(t)), secs[2 * i + 1]) << c.name;
    }
    // The mail reader keeps RFC 5322's rule for the same text.
    VornSysTime t;
    LogNull log;
    // The same digits give 2076 over HTTP with now in 2027, as in the first case above, but 1976
    // here, because the mail rule places 50 to 99 in the 1900s whatever the current date is.
    ASSERT_TRUE(dp.parseRFC822Date("Sunday, 06-Nov-76 08:49:37 GMT", t, log));
    EXPECT_EQ(t.m_year, 1976);
}

TEST(HttpDate, UnixEntryPoint)
{
    DateParser dp;
    LogNull log;
    int64_t secs = 0;
    // This entry takes no current instant. The years are written with four digits, so the clock
    // cannot influence the expected numbers.
    ASSERT_TRUE(dp.parseHttpDateUnix("Sun Nov  6 08:49:37 1994", secs, log));
    EXPECT_EQ(secs, 784111777LL);
    ASSERT_TRUE(dp.parseHttpDateUnix("Fri, 31 Dec 9999 23:59:59 GMT", secs, log));
    EXPECT_EQ(secs, 253402300799LL);
    ASSERT_TRUE(dp.parseHttpDateUnix("Sun, 31 Dec 1899 23:59:59 GMT", secs, log));
    // An instant before 1970 is a negative count, so a negative result must not be taken for a
    // failure; the return value alone tells.
    EXPECT_EQ(secs, -2208988801LL);
    // A value no reading here would give, to show that a refusal leaves the output alone. The text
    // "0", which servers do send as an expiry date, must not be read as the instant 0.
    secs = 42;
    RecordingLog rec;
    EXPECT_FALSE(dp.parseHttpDateUnix("0", secs, rec));
    EXPECT_EQ(secs, 42);
    EXPECT_EQ(rec.value("dateText"), "0");
}

// ---- writing ----

// Instants at the edges the issue names, each written in ten zones.
const long long kInstants[] = {
    -2208988801LL,  // 1899-12-31 23:59:59
    -1LL,           // 1969-12-31 23:59:59
    0LL,            // 1970-01-01
    1720189106LL,   // 2024-07-05 14:18:26 (summer time in the north)
    2147483648LL,   // 2038-01-19 03:14:08
    4294967296LL,   // 2106-02-07 06:28:16
    253402214400LL  // 9999-12-31 00:00:00
};

// What python's email.utils.format_datetime writes for each instant in each
// zone, rows of (zone, mail form, HTTP form). An offset with seconds (the
// local mean time of 1899) has no RFC 5322 form: the instant is then written
// in UTC, "+0000".
std::vector<std::vector<std::string>> pythonRenderings()
{
    std::vector<std::string> inputs;
    // Zone outside, instant inside: the writer test walks its loops in the same order and takes
    // the rows one after another.
    for (const char* zone : TzScope::kWorldZones)
        for (long long t : kInstants)
            inputs.push_back(std::string(zone) + " " + std::to_string(t));
    // An offset that is not a whole number of minutes leaves a remainder when divided by 60, and
    // the mail form then falls back to UTC. usegmt=True accepts only a UTC datetime, so the HTTP
    // form is made from u and not from d. The bar between the two forms occurs in neither of them.
    const std::string code = std::string(pyscript::tableCodec()) +
                             "import sys\n"
                             "from datetime import datetime, timezone\n"
                             "from zoneinfo import ZoneInfo\n"
                             "from email.utils import format_datetime\n"
                             "out = []\n"
                             "for row in read_table(sys.argv[1]):\n"
                             "    zone, t = row[0].split(' ')\n"
                             "    u = datetime.fromtimestamp(int(t), timezone.utc)\n"
                             "    d = u.astimezone(ZoneInfo(zone))\n"
                             "    if d.utcoffset().total_seconds() % 60:\n"
                             "        d = u\n"
                             "    out.append([format_datetime(d) + '|' + format_datetime(u, usegmt=True)])\n"
                             "write_table(out)\n";
    bool ok = false;
    std::vector<std::string> lines = pyscript::mapBytes("dates-write", code, {}, inputs, &ok);
    // A failed run is only noted here; the caller's check on the number of rows ends the test.
    EXPECT_TRUE(ok);
    std::vector<std::vector<std::string>> rows;
    for (const std::string& l : lines)
        rows.push_back({l.substr(0, l.find('|')), l.substr(l.find('|') + 1)});
    return rows;
}

TEST(DateWriter, MailAndHttpFormsMatchPythonInTenZones)
{
    std::vector<std::vector<std::string>> expected = pythonRenderings();
    const size_t n = sizeof(kInstants) / sizeof(kInstants[0]);
    // The literal 10 is the number of zones in kWorldZones, so a change to that list needs a
    // change here.
    ASSERT_EQ(expected.size(), 10 * n);
    DateParser dp;
    // Runs on through both loops and is not reset per zone, since the expected rows form one flat
    // list.
    size_t k = 0;
    for (const char* zone : TzScope::kWorldZones) {
        // Must be in place before toLocalSysTime below, which takes the local offset from the
        // process zone, and it lasts for all instants of the round.
        TzScope tz(zone);
        for (long long secs : kInstants) {
            const std::vector<std::string>& want = expected[k++];
            VornFileTime ft;
            ft.m_seconds = secs;
            VornSysTime gmt;
            ft.toSystemTime_gmt(gmt);
            VornSysTime local;
            // Copied first because toLocalSysTime converts the object in place and the GMT value
            // is still needed.
            local.copyFrom(gmt);
            local.toLocalSysTime();
            StringBuffer mail, mailGmt, http, httpLocal, httpSecs;
            dp.generateMailDate(local, mail);
            dp.generateMailDate(gmt, mailGmt);
            dp.generateHttpDate(gmt, http);
            // The HTTP form is GMT by definition, so a local value has to be converted back before
            // writing and must give the same text as the GMT one.
            dp.generateHttpDate(local, httpLocal);
            // long long and int64_t can be different types of the same size, so the cast names the
            // overload for Unix seconds outright.
            dp.generateHttpDate(static_cast<int64_t>(secs), httpSecs);
            std::string at = std::string(zone) + " @" + std::to_string(secs);
            // python writes -0000 for no offset only when the zone is unknown.
            EXPECT_EQ(mail.getString(), want[0]) << at;
            EXPECT_EQ(http.getString(), want[1]) << at;
            EXPECT_EQ(httpLocal.getString(), want[1]) << at;
            EXPECT_EQ(httpSecs.getString(), want[1]) << at;
            std::string g = mailGmt.getString();
            // The last six characters are the blank and the offset. A GMT value must be written
            // with +0000 whatever the process zone is.
            EXPECT_EQ(g.substr(g.size() - 6), " +0000") << at;
            // What is written reads back to the same instant.
            for (StringBuffer* sb : {&mail, &mailGmt, &http}) {
                VornSysTime back;
                LogNull log;
                ASSERT_TRUE(dp.parseRFC822Date(sb->getString(), back, log)) << at << ": " << sb->getString();
                // Holds for the fallback rows too: the text then shows UTC instead of local time,
                // but still names the same second.
                EXPECT_EQ(back.toUnixTime_gmt64(), secs) << at << ": " << sb->getString();
            }
        }
    }
}

}  // namespace
