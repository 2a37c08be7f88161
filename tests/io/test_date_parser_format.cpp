// Writing dates: RFC 822 text against python's email.utils, zone texts in
// fixed time zones, the strftime-style formatter against the C library's
// strftime, and the renderings of the current time.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/DateParser.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "TzScope.h"

namespace {

// Values are cast to uint16_t with no range check, so a test can plant a month of 0 or 13 on
// purpose. The day of week is not set here; a test that depends on it sets m_dayOfWeek after this
// call.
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

// Takes the value by non-const reference because generateDateRFC822 may repair fields in it, and
// callers look at the repaired fields afterwards. The returned std::string is built from the
// buffer's text before the local buffer is destroyed.
std::string rfc822(VornSysTime& t)
{
    StringBuffer sb;
    DateParser dp;
    dp.generateDateRFC822(t, sb);
    return sb.getString();
}

// Uses EXPECT rather than ASSERT because a fatal gtest assertion needs a function returning void.
// After a failed parse the caller therefore still gets a number, and the failure is already
// recorded with its text.
long long parseBack(const std::string& text)
{
    VornSysTime t;
    LogNull log;
    DateParser dp;
    EXPECT_TRUE(dp.parseRFC822Date(text.c_str(), t, log)) << text;
    return t.toUnixTime_gmt64();
}

// The text has the mask's shape: '9' a digit, 'A' a letter, anything else
// itself.
bool shapeMatches(const std::string& s, const std::string& mask)
{
    // Equal lengths make mask[i] valid in the loop, and also make leftover text before or after
    // the date fail the match.
    if (s.size() != mask.size())
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char m = mask[i];
        char c = s[i];
        // The condition is true on a mismatch. Letters other than 'A' in a mask stand for
        // themselves, such as the 'T' between the date and the time.
        if (m == '9' ? !(c >= '0' && c <= '9')
                     : m == 'A' ? !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) : c != m)
            return false;
    }
    return true;
}

// The answer is the shell's exit status, passed back through ok; the output is thrown away.
// Starting from false means a tool counts as present only if the run reports success.
bool haveTool(const char* cmd)
{
    bool ok = false;
    vorntest::runCommand(std::string("command -v ") + cmd + " >/dev/null 2>&1", &ok);
    return ok;
}

// ---- RFC 822 writing ----

TEST(Rfc822Write, GmtMatchesPythonFormatDatetime)
{
    if (!haveTool("python3"))
        GTEST_SKIP() << "python3 not available";
    // Unix times spread over 1970-2037 plus calendar corners.
    std::vector<long long> stamps = {0,          951782400,  951868799, 1709164800, 1704067199,
                                     2147483647, 1705326300, 68256000,  946684800,  4102444800};
    // The step is 397 days plus 1 h 1 min 11 s, so weekday, date and time of day all shift from
    // one stamp to the next. It adds 63 stamps before the bound is reached.
    for (long long s = 12345; s < 2147483647LL; s += 86400LL * 397 + 3671)
        stamps.push_back(s);
    std::string input;
    for (long long s : stamps)
        input += std::to_string(s) + "\n";
    bool ok = false;
    // The stamps go in through a here-document and come back one line per stamp in the same order,
    // which lets the loop below pair them by position. usegmt=True makes python end the text with
    // "GMT" instead of "+0000".
    std::string out = vorntest::runCommand(
        "python3 -c 'import sys\nfrom datetime import datetime, timezone\n"
        "from email.utils import format_datetime\n"
        "for l in sys.stdin.read().split():\n"
        "    print(format_datetime(datetime.fromtimestamp(int(l), timezone.utc), usegmt=True))' "
        "<<'EOF'\n" +
            input + "EOF\n",
        &ok);
    ASSERT_TRUE(ok) << out;
    std::istringstream lines(out);
    for (long long s : stamps) {
        std::string expected;
        ASSERT_TRUE(std::getline(lines, expected));
        VornFileTime ft;
        ft.m_seconds = s;
        VornSysTime t;
        ft.toSystemTime_gmt(t);
        std::string got = rfc822(t);
        EXPECT_EQ(got, expected) << s;
        // Reading the text back must give the exact second, so this checks the parser against the
        // writer as well.
        EXPECT_EQ(parseBack(got), s) << got;
    }
}

// POSIX TZ strings count offsets west of Greenwich as positive, so "XXX-5:30" is +0530 and "XXX5"
// is -0500. In the case with seconds, 13:45:00 at 5:30:10 east is 08:14:50 GMT.
TEST(Rfc822Write, LocalZoneTexts)
{
    struct Case {
        const char* name;
        const char* tz;
        int month;
        const char* expected;
    };
    const Case cases[] = {
        {"east_half_hour", "XXX-5:30", 1, "Mon, 15 Jan 2024 13:45:00 +0530"},
        {"west", "XXX5", 1, "Mon, 15 Jan 2024 13:45:00 -0500"},
        {"west_half_hour", "XXX3:30", 1, "Mon, 15 Jan 2024 13:45:00 -0330"},
        {"east_one", "CET-1", 1, "Mon, 15 Jan 2024 13:45:00 +0100"},
        {"utc_is_gmt", "UTC0", 1, "Mon, 15 Jan 2024 13:45:00 GMT"},
        // An offset with seconds has no +hhmm form: the instant in GMT.
        {"offset_with_seconds_is_gmt", "XXX-0:00:30", 1, "Mon, 15 Jan 2024 13:44:30 GMT"},
        {"offset_with_minutes_and_seconds", "XXX-5:30:10", 1, "Mon, 15 Jan 2024 08:14:50 GMT"},
        // Less than an hour west keeps its sign.
        {"west_under_an_hour", "XXX0:30", 1, "Mon, 15 Jan 2024 13:45:00 -0030"},
        {"dst_winter", "EST5EDT,M3.2.0,M11.1.0", 1, "Mon, 15 Jan 2024 13:45:00 -0500"},
        {"dst_summer", "EST5EDT,M3.2.0,M11.1.0", 7, "Mon, 15 Jul 2024 13:45:00 -0400"},
    };
    for (const Case& c : cases) {
        // The zone has to stay in force for the whole pass, since both the writing and the later
        // toUnixTime_gmt64 on a local value depend on it.
        TzScope tz(c.tz);
        VornSysTime t;
        setFields(t, 2024, c.month, 15, 13, 45, 0, true);
        // 15 January and 15 July 2024 are both Mondays, so one value fits both months used in the
        // table.
        t.m_dayOfWeek = 1;
        std::string got = rfc822(t);
        EXPECT_EQ(got, c.expected) << c.name;
        // Cases that fall back to GMT must convert a copy: if the caller's value were switched to
        // GMT, the comparison below would no longer start from the local fields.
        EXPECT_TRUE(t.m_isLocal) << c.name;
        // The text names the instant of the local fields.
        EXPECT_EQ(parseBack(got), t.toUnixTime_gmt64()) << c.name;
    }
}

TEST(Rfc822Write, RepairsAndReplacesContent)
{
    DateParser dp;
    VornSysTime t;
    // Month 13 is expected to become January of the same year, not to carry over into 2025.
    setFields(t, 2024, 13, 15, 12, 45, 0, false);
    StringBuffer sb;
    sb.append("previous content");
    dp.generateDateRFC822(t, sb);
    EXPECT_STREQ(sb.getString(), "Mon, 15 Jan 2024 12:45:00 GMT");
    EXPECT_EQ(t.m_month, 1);

    setFields(t, 2024, 0, 15, 12, 45, 0, false);
    EXPECT_EQ(rfc822(t), "Mon, 15 Jan 2024 12:45:00 GMT");
    EXPECT_EQ(t.m_month, 1);

    setFields(t, 2024, 1, 15, 12, 45, 0, false);
    t.m_dayOfWeek = 9;
    EXPECT_EQ(rfc822(t), "Mon, 15 Jan 2024 12:45:00 GMT");
    // The out-of-range field is reset to 0 while the text still says Mon, so the field and the
    // printed name can disagree after the call.
    EXPECT_EQ(t.m_dayOfWeek, 0);

    // Values from MS-DOS words carry no day of week; the name follows the date.
    setFields(t, 2024, 1, 16, 1, 2, 3, false);
    t.m_dayOfWeek = 0;
    EXPECT_EQ(rfc822(t), "Tue, 16 Jan 2024 01:02:03 GMT");

    VornSysTime x;
    XString xs;
    xs.appendUtf8("Date: ");
    setFields(x, 2024, 1, 15, 12, 45, 0, false);
    // The XString variant appends after "Date: ", whereas the StringBuffer variant below replaces
    // what the buffer held.
    x.getRfc822StringX(xs);
    EXPECT_STREQ(xs.getUtf8(), "Date: Mon, 15 Jan 2024 12:45:00 GMT");
    StringBuffer viaValue;
    viaValue.append("x");
    x.getRfc822String(viaValue);
    EXPECT_STREQ(viaValue.getString(), "Mon, 15 Jan 2024 12:45:00 GMT");
}

// ---- the formatter ----

TEST(Formatter, MatchesCStrftime)
{
    // Conversions whose POSIX-locale output the C library shares.
    const char* formats[] = {"%a %A %b %h %B", "%c", "%C %y %Y", "%d %e %j", "%D %x %F",
                             "%H %I %k %l %M %S %m", "%n%t", "%R %T %X", "%u %w %U %W",
                             "%G %g %V", "%%", "plain text"};
    std::vector<long long> stamps = {0, 1705326300, 951782400, 946684799, 1609459199};
    // ISO week corners: 28 Dec to 4 Jan of many years.
    for (int y = 1971; y < 2037; ++y) {
        struct tm t = {};
        t.tm_year = y - 1900;
        t.tm_mon = 11;
        t.tm_mday = 28;
        long long base = static_cast<long long>(timegm(&t));
        for (int d = 0; d < 8; ++d)
            stamps.push_back(base + d * 86400LL + 3600LL * ((d * 5) % 24));
    }
    DateParser dp;
    for (long long s : stamps) {
        time_t tt = static_cast<time_t>(s);
        struct tm t;
        gmtime_r(&tt, &t);
        for (const char* f : formats) {
            char ref[256];
            size_t n = strftime(ref, sizeof(ref), f, &t);
            // When strftime returns 0 the array contents are unspecified; the terminator turns
            // that case into an empty string.
            ref[n] = 0;
            char got[256];
            // A return of 0 means the text did not fit, so each format in the list has to produce
            // at least one character.
            ASSERT_GT(dp.strFtime(got, sizeof(got), f, &t), 0u) << f;
            EXPECT_STREQ(got, ref) << f << " at " << s;
        }
    }
}

// These results differ from the C library or depend on the zone. Hour 0 prints as 12 am, an
// unknown conversion leaves its letter, and a lone percent at the end is kept. For %s, 00:07:09 on
// 5 January at +0530 is 18:37:09 UTC on 4 January, which is 1704393429.
TEST(Formatter, OwnConversions)
{
    struct tm t = {};
    t.tm_year = 124;
    t.tm_mon = 0;
    t.tm_mday = 5;
    t.tm_hour = 0;
    t.tm_min = 7;
    t.tm_sec = 9;
    t.tm_wday = 5;
    t.tm_yday = 4;
    TzScope tz("XXX-5:30");
    struct Case {
        const char* format;
        const char* expected;
    };
    const Case cases[] = {
        {"%p", "am"},
        {"%r", "12:07:09 am"},
        {"%v", " 5-Jan-2024"},
        {"%Z", "?"},
        {"%z", "+0530"},
        {"%+", "Fri, 05 Jan 2024 00:07:09 +0530"},
        {"%q%E", "qE"},
        {"%s", "1704393429"},  // the record read as local time
        {"100%", "100%"},
    };
    DateParser dp;
    for (const Case& c : cases) {
        char buf[128];
        dp.strFtime(buf, sizeof(buf), c.format, &t);
        EXPECT_STREQ(buf, c.expected) << c.format;
    }
    t.tm_hour = 12;
    char buf[64];
    dp.strFtime(buf, sizeof(buf), "%p %I %l", &t);
    EXPECT_STREQ(buf, "pm 12 12");

    // Weekday 7 and month 12 are the first values past the name tables, and must give "?" instead
    // of an index beyond the end.
    t.tm_wday = 7;
    t.tm_mon = 12;
    dp.strFtime(buf, sizeof(buf), "%a %A %b %B", &t);
    EXPECT_STREQ(buf, "? ? ? ?");
}

TEST(Formatter, RoomRunsOut)
{
    struct tm t = {};
    t.tm_year = 124;
    t.tm_mday = 15;
    t.tm_wday = 1;
    DateParser dp;
    char buf[16];
    std::memset(buf, 'x', sizeof(buf));
    // "Jan 15" needs 7 bytes with its terminator.
    EXPECT_EQ(dp.strFtime(buf, 7, "%b %d", &t), 6u);
    EXPECT_STREQ(buf, "Jan 15");
    std::memset(buf, 'x', sizeof(buf));
    // Six bytes hold the text but not its terminator, which counts as failure and returns 0, not a
    // shortened length.
    EXPECT_EQ(dp.strFtime(buf, 6, "%b %d", &t), 0u);
    EXPECT_EQ(buf[6], 'x');  // nothing written past the given size
    EXPECT_EQ(dp.strFtime(buf, 0, "%b", &t), 0u);

    // _fmt stops exactly at end and says so.
    char* end = buf + 4;
    // A result equal to end is the sign of running out of room. The output is not terminated here,
    // so the next check passes an explicit length of 4.
    EXPECT_EQ(dp._fmt("%A", &t, buf, end), end);
    EXPECT_EQ(std::string(buf, 4), "Mond");

    // No format means %c.
    char c[64];
    ASSERT_GT(dp.strFtime(c, sizeof(c), nullptr, &t), 0u);
    EXPECT_STREQ(c, "Mon Jan 15 00:00:00 2024");
}

// ---- renderings of the current time ----

TEST(CurrentDate, RenderingsInAFixedZone)
{
    TzScope tz("XXX-5:30");
    DateParser dp;
    // The clock is read before and after the calls because a second may tick over in between. Both
    // bounds are inclusive, as the texts carry whole seconds.
    long long before = static_cast<long long>(time(nullptr));
    StringBuffer rfc, gmt, atom, js;
    rfc.append("old");
    dp.generateCurrentDateRFC822(rfc);
    // The current-time GMT text ends in "+0000", unlike generateDateRFC822, which writes "GMT" for
    // a GMT value.
    dp.generateCurrentGmtDateRFC822(gmt);
    dp.generateCurrentDateAtom(true, atom);
    dp.generateCurrentDateJscript(js);
    long long after = static_cast<long long>(time(nullptr));

    EXPECT_TRUE(shapeMatches(rfc.getString(), "AAA, 99 AAA 9999 99:99:99 +0530")) << rfc.getString();
    EXPECT_TRUE(shapeMatches(gmt.getString(), "AAA, 99 AAA 9999 99:99:99 +0000")) << gmt.getString();
    EXPECT_TRUE(shapeMatches(atom.getString(), "9999-99-99T99:99:99+0530")) << atom.getString();
    EXPECT_TRUE(shapeMatches(js.getString(), "AAA AAA 99 9999 99:99:99 +0530")) << js.getString();
    // Names are checked by reading the texts back below.

    for (const StringBuffer* sb : {&rfc, &gmt}) {
        long long t = parseBack(sb->getString());
        EXPECT_GE(t, before) << sb->getString();
        EXPECT_LE(t, after) << sb->getString();
    }
    VornSysTime a;
    // The atom text has its own parser, and its +0530 must be applied for the instant to fall
    // between the two clock readings.
    ASSERT_TRUE(dp.AtomDateToSysTime(atom, a));
    EXPECT_GE(a.toUnixTime_gmt64(), before);
    EXPECT_LE(a.toUnixTime_gmt64(), after);
}

TEST(CurrentDate, WestZoneSign)
{
    TzScope tz("XXX3:30");
    DateParser dp;
    StringBuffer rfc;
    dp.generateCurrentDateRFC822(rfc);
    std::string s = rfc.getString();
    ASSERT_GE(s.size(), 5u);
    // One sign covers both hours and minutes: 3 h 30 min west must read -0330, with no second
    // minus from the minutes.
    EXPECT_EQ(s.substr(s.size() - 6), " -0330");
}

TEST(CurrentDate, FileTimeBytes)
{
    DateParser dp;
    DataBuffer db;
    // Sixteen bytes of earlier content show that the call replaces the buffer despite its name:
    // exactly 8 bytes remain.
    db.append("0123456789abcdef", 16);
    long long before = static_cast<long long>(time(nullptr));
    dp.AppendCurrentUtcFileTime(db);
    long long after = static_cast<long long>(time(nullptr));
    ASSERT_EQ(db.getSize(), 8u);
    unsigned long long v = 0;
    // Starting at the highest index rebuilds a little-endian value whatever the byte order of the
    // host.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | db.getData2()[i];
    // The value counts 100-nanosecond ticks, so a remainder of 0 means it was made from whole
    // seconds.
    EXPECT_EQ(v % 10000000ULL, 0u);
    // The subtraction moves the start from 1601 to 1970, and the division turns ticks into seconds
    // comparable with time().
    long long secs = static_cast<long long>((v - 116444736000000000ULL) / 10000000ULL);
    EXPECT_GE(secs, before);
    EXPECT_LE(secs, after);
}

TEST(CurrentDate, FileTimeAsText)
{
    DateParser dp;
    VornFileTime ft;
    ft.m_seconds = 1705326300;  // 2024-01-15 13:45:00 UTC
    StringBuffer sb;
    sb.append("t=");
    dp.FileTimeToStringGmt(ft, sb);
    EXPECT_STREQ(sb.getString(), "t=01/15/2024 13:45:00");
    ft.m_seconds = 0;
    // FileTimeToStringGmt appends, as the "t=" prefix shows, so the buffer must be emptied before
    // the second value.
    sb.clear();
    dp.FileTimeToStringGmt(ft, sb);
    EXPECT_STREQ(sb.getString(), "01/01/1970 00:00:00");
}

}  // namespace
