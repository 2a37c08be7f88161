// Every form of the date-time class against python's datetime and zoneinfo
// (run by the test), in ten zones set by TZ, at instants from year 1 to
// 9999 with their milliseconds: each setter gives the instant, each getter
// gives python's fields, ticks, OLE date and text, and no getter changes
// the value it reads. Then the edges of the 32-bit, DOS, NTP and OLE forms
// and the date object's clamp into a real date.
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "PythonScript.h"
#include "TzScope.h"
#include "core/XString.h"
#include "io/ClsDateTime.h"
#include "io/ClsDtObj.h"
#include "io/VornSysTime.h"

namespace {

// ms counts forward from secs even before 1970, so {-1, 750} is a quarter of a second before the
// epoch and not 1.75 s before it.
struct Instant {
    const char* name;
    long long secs;  // since 1970 UTC
    int ms;
};

// Chosen away from summer-time switches, so that local fields name one
// instant, and within years 1 to 9999 in every zone (+14 to -11).
const Instant kInstants[] = {
    {"year_1", -62135467200LL, 500},        // 0001-01-02 12:00:00.500
    {"year_1899", -2208988801LL, 250},      // 1899-12-31 23:59:59.250
    {"before_1970", -1LL, 750},             // 1969-12-31 23:59:59.750
    {"epoch", 0LL, 0},                      // 1970-01-01 00:00:00
    {"summer_2024", 1720189106LL, 125},     // 2024-07-05 14:18:26.125
    {"after_2038", 2147483648LL, 0},        // 2038-01-19 03:14:08
    {"after_2106", 4294967296LL, 500},      // 2106-02-07 06:28:16.500
    {"year_9999", 253402171200LL, 999},     // 9999-12-30 12:00:00.999
};

// What python says of one instant in one zone.
struct Facts {
    // Eight numbers, with the weekday from 0 for Sunday and the day of the year from 0, as struct
    // tm has them. The local list adds the summer-time flag as index 8.
    std::vector<long long> utc;    // y m d H M S wday yday
    std::vector<long long> local;  // y m d H M S wday yday isdst
    long long offset;              // seconds east
    long long ticks;               // .NET ticks of the UTC instant
    // Taken from the whole second, without the milliseconds.
    double oleUtc, oleLocal;       // 0 when the year is before 100
    std::string rfcGmt, rfcLocal;
};

// Reads numbers until the first thing that isn't one, so an empty cell gives an empty list.
std::vector<long long> numbers(const std::string& s)
{
    std::vector<long long> v;
    std::istringstream in(s);
    long long x;
    while (in >> x)
        v.push_back(x);
    return v;
}

// Asks python once for the whole table, zone by zone and instant by instant within each zone. The
// answers come back by position alone, so the main test must walk the same two loops in the same
// order.
std::vector<Facts> pythonFacts()
{
    std::vector<std::string> inputs;
    for (const char* zone : TzScope::kWorldZones)
        for (const Instant& i : kInstants)
            inputs.push_back(std::string(zone) + " " + std::to_string(i.secs) + " " + std::to_string(i.ms));
    // ole() splits by floor division and then gives the fraction the sign of the day: 1899-12-29
    // 06:00 is -64800 s, day -1 and 0.25, written -1.25. The ticks add the 62135596800 s from year
    // 1 to 1970. The local RFC 822 text falls back to the GMT form when the offset is zero or not
    // a whole number of minutes, as old local mean times are, because "+hhmm" can't express odd
    // seconds.
    const std::string code = std::string(pyscript::tableCodec()) +
                             "import sys\n"
                             "from datetime import datetime, timedelta, timezone\n"
                             "from zoneinfo import ZoneInfo\n"
                             "from email.utils import format_datetime\n"
                             "EPOCH = datetime(1970, 1, 1, tzinfo=timezone.utc)\n"
                             "OLE0 = datetime(1899, 12, 30)\n"
                             "def fields(d):\n"
                             "    return [d.year, d.month, d.day, d.hour, d.minute, d.second,\n"
                             "            d.isoweekday() % 7, d.timetuple().tm_yday - 1]\n"
                             "def ole(d):\n"
                             "    if d.year < 100: return 0.0\n"
                             "    s = (d.replace(tzinfo=None, microsecond=0) - OLE0)\n"
                             "    secs = s.days * 86400 + s.seconds\n"
                             "    day = secs // 86400\n"
                             "    frac = (secs - day * 86400) / 86400\n"
                             "    return day + frac if day >= 0 else day - frac\n"
                             "out = []\n"
                             "for row in read_table(sys.argv[1]):\n"
                             "    zone, secs, ms = row[0].split(' ')\n"
                             "    u = EPOCH + timedelta(seconds=int(secs), milliseconds=int(ms))\n"
                             "    d = u.astimezone(ZoneInfo(zone))\n"
                             "    off = int(d.utcoffset().total_seconds())\n"
                             "    isdst = 1 if d.dst() else 0\n"
                             "    ticks = (int(secs) + 62135596800) * 10000000 + int(ms) * 10000\n"
                             "    us = u.replace(microsecond=0)\n"
                             "    ds = d.replace(microsecond=0)\n"
                             "    local = format_datetime(us, usegmt=True) if off % 60 or off == 0 else format_datetime(ds)\n"
                             "    cells = [' '.join(map(str, fields(u))), ' '.join(map(str, fields(d) + [isdst])),\n"
                             "             str(off), str(ticks), repr(ole(u)), repr(ole(d)),\n"
                             "             format_datetime(us, usegmt=True), local]\n"
                             "    out.append(['|'.join(cells)])\n"
                             "write_table(out)\n";
    bool ok = false;
    std::vector<std::string> lines = pyscript::mapBytes("datetime-facts", code, {}, inputs, &ok);
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns one. If python fails, the main test stops at its count of the rows or
    // of the fields.
    EXPECT_TRUE(ok) << (lines.empty() ? "" : lines[0]);
    std::vector<Facts> facts;
    for (const std::string& l : lines) {
        std::vector<std::string> c;
        size_t p = 0;
        // Cuts the line at each bar, keeping empty cells so that the positions stay fixed; the
        // last cell runs to the end of the line.
        while (true) {
            size_t q = l.find('|', p);
            c.push_back(l.substr(p, q == std::string::npos ? std::string::npos : q - p));
            if (q == std::string::npos)
                break;
            p = q + 1;
        }
        Facts f;
        // A line without exactly eight cells leaves utc empty, and the main test stops on that
        // size before it reads the other facts.
        if (c.size() == 8) {
            f.utc = numbers(c[0]);
            f.local = numbers(c[1]);
            f.offset = std::atoll(c[2].c_str());
            f.ticks = std::atoll(c[3].c_str());
            // python's repr writes enough digits to give the same double back.
            f.oleUtc = std::atof(c[4].c_str());
            f.oleLocal = std::atof(c[5].c_str());
            f.rfcGmt = c[6];
            f.rfcLocal = c[7];
        }
        facts.push_back(f);
    }
    return facts;
}

// Puts the weekday last, as the python lists have it, and leaves out the milliseconds, which are
// checked on their own.
std::vector<long long> sysFields(const _SYSTEMTIME& s)
{
    return {s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond, s.wDayOfWeek};
}

// Drops the day of the year, which a SYSTEMTIME doesn't hold, and the summer-time flag if there is
// one. The list must have at least seven numbers.
std::vector<long long> first7(const std::vector<long long>& v)
{
    return std::vector<long long>(v.begin(), v.begin() + 7);
}

// Undoes the offsets of struct tm: the year counts from 1900 and the month from 0.
std::vector<long long> tmFields(const struct tm& t)
{
    return {t.tm_year + 1900LL, t.tm_mon + 1LL, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday};
}

std::string text(XString& x)
{
    return x.getUtf8();
}

// The held value as one comparable line: every field, both flags, the
// milliseconds.
std::string snapshot(ClsDateTime& dt)
{
    // Looks at the stored fields without going through a getter, so a getter that turned the value
    // from GMT to local in place, or dropped its milliseconds, would show as a changed line.
    VornSysTime& t = dt.getVornSysTime();
    char buf[96];
    std::snprintf(buf, sizeof(buf), "%d-%d-%d %d:%d:%d.%d w%d %s", t.m_year, t.m_month, t.m_day, t.m_hour,
                  t.m_minute, t.m_second, t.m_milliseconds, t.m_dayOfWeek, t.m_isLocal ? "local" : "gmt");
    return buf;
}

// Every getter in both forms, the value checked unchanged after each.
void everyGetterAgainst(ClsDateTime& dt, const Instant& in, const Facts& f, const std::string& at)
{
    // Taken once and compared after the getters below, so if one of them changes the value the
    // later checks fail too; the first message names the culprit.
    const std::string before = snapshot(dt);
    // Compared for exact equality below, so it is built the same way as the number the main test
    // passes to the setter.
    const double dbl = static_cast<double>(in.secs) + in.ms / 1000.0;
    auto same = [&](const char* getter) { EXPECT_EQ(snapshot(dt), before) << at << ": " << getter << " changed the value"; };

    EXPECT_EQ(dt.GetAsUnixTime64(false), in.secs) << at;
    same("GetAsUnixTime64");
    EXPECT_EQ(dt.GetAsUnixTime64(true), in.secs + f.offset) << at;
    same("GetAsUnixTime64(local)");
    EXPECT_EQ(dt.GetAsUnixTimeDbl(false), dbl) << at;
    same("GetAsUnixTimeDbl");
    // The offset is added as an integer before the step to double, so the milliseconds are the
    // only part that brings rounding.
    EXPECT_EQ(dt.GetAsUnixTimeDbl(true), static_cast<double>(in.secs + f.offset) + in.ms / 1000.0) << at;
    same("GetAsUnixTimeDbl(local)");
    EXPECT_EQ(dt.GetAsDateTimeTicks(false), f.ticks) << at;
    same("GetAsDateTimeTicks");
    EXPECT_EQ(dt.GetAsDateTimeTicks(true), f.ticks + f.offset * 10000000LL) << at;
    same("GetAsDateTimeTicks(local)");
    // FILETIME starts in 1601, and the constant is the number of ticks from year 1 to that year,
    // so earlier instants have no unsigned value to compare.
    if (f.utc[0] >= 1601) {
        _FILETIME ft;
        dt.GetAsFileTime(false, ft);
        unsigned long long v = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        EXPECT_EQ(static_cast<long long>(v), f.ticks - 504911232000000000LL) << at;
        same("GetAsFileTime");
    }
    _SYSTEMTIME st;
    dt.GetAsSystemTime(false, st);
    EXPECT_EQ(sysFields(st), first7(f.utc)) << at;
    EXPECT_EQ(st.wMilliseconds, in.ms) << at;
    same("GetAsSystemTime");
    dt.GetAsSystemTime(true, st);
    EXPECT_EQ(sysFields(st), first7(f.local)) << at;
    EXPECT_EQ(st.wMilliseconds, in.ms) << at;
    same("GetAsSystemTime(local)");
    struct tm tmv;
    dt.GetAsTmStruct(false, tmv);
    EXPECT_EQ(tmFields(tmv), f.utc) << at;
    same("GetAsTmStruct");
    dt.GetAsTmStruct(true, tmv);
    EXPECT_EQ(tmFields(tmv), std::vector<long long>(f.local.begin(), f.local.begin() + 8)) << at;
    EXPECT_EQ(tmv.tm_isdst, f.local[8]) << at;
    // tm_gmtoff is an extension of the C library beyond the standard fields, in seconds east of
    // GMT.
    EXPECT_EQ(tmv.tm_gmtoff, f.offset) << at;
    same("GetAsTmStruct(local)");
    // The OLE range starts at year 100, and python gives 0 below it. The local form has its own
    // test on the local year.
    if (f.utc[0] >= 100) {
        EXPECT_NEAR(dt.GetAsOleDate(false), f.oleUtc, 1e-9) << at;
        same("GetAsOleDate");
    }
    if (f.local[0] >= 100) {
        EXPECT_NEAR(dt.GetAsOleDate(true), f.oleLocal, 1e-9) << at;
        same("GetAsOleDate(local)");
    }
    XString rfc;
    dt.GetAsRfc822(false, rfc);
    EXPECT_EQ(text(rfc), f.rfcGmt) << at;
    same("GetAsRfc822");
    dt.GetAsRfc822(true, rfc);
    EXPECT_EQ(text(rfc), f.rfcLocal) << at;
    same("GetAsRfc822(local)");
    for (bool local : {false, true}) {
        ClsDtObj* o = dt.GetDtObj(local);
        // A failing ASSERT leaves this helper only; the calling test goes on with its next step.
        ASSERT_NE(o, nullptr);
        const std::vector<long long>& want = local ? f.local : f.utc;
        EXPECT_EQ((std::vector<long long>{o->get_Year(), o->get_Month(), o->get_Day(), o->get_Hour(), o->get_Minute(),
                                          o->get_Second()}),
                  std::vector<long long>(want.begin(), want.begin() + 6))
            << at;
        // The object's flag means GMT, so it is the opposite of the local argument.
        EXPECT_EQ(o->get_Utc(), !local) << at;
        // The object returned by GetDtObj is the caller's to release, once per round of the loop.
        o->deleteSelf();
        same("GetDtObj");
    }
    XString ser;
    dt.Serialize(ser);
    char want[80];
    // The text is in GMT with the flag 1 even when the value was set from local fields, as the
    // local ticks and local SYSTEMTIME rounds show.
    std::snprintf(want, sizeof(want), "%lld %lld %lld %lld %lld %lld 1", f.utc[0], f.utc[1], f.utc[2], f.utc[3],
                  f.utc[4], f.utc[5]);
    EXPECT_EQ(text(ser), want) << at;
    same("Serialize");
    // The offset in force at the held instant, so in a zone with summer time a July value and a
    // January one differ.
    EXPECT_EQ(dt.get_UtcOffset(), f.offset) << at;
    same("UtcOffset");
    EXPECT_EQ(dt.get_IsDst(), f.local[8]) << at;
    // The results are not looked at, since these narrow forms clamp or wrap for many of the
    // instants; what counts is that the stored value doesn't move.
    dt.GetAsDosDate(true);
    dt.GetDosDateHigh(false);
    dt.GetDosDateLow(true);
    dt.GetAsUnixTime(true);
    EXPECT_EQ(snapshot(dt), before) << at << ": the DOS or 32-bit getters changed the value";
}

// For each zone and instant the object is loaded through one setter after another and read back
// after each, so a setter must also replace whatever the one before it left behind.
TEST(DateTimeInstants, EverySetterAndGetterInTenZones)
{
    std::vector<Facts> facts = pythonFacts();
    const size_t n = sizeof(kInstants) / sizeof(kInstants[0]);
    // Ten zones by eight instants make 80 rows. The count has to be right before facts is indexed
    // by the running k below.
    ASSERT_EQ(facts.size(), 10 * n);
    size_t k = 0;
    for (const char* zone : TzScope::kWorldZones) {
        // Set anew for each zone before a date object is made, and held until the zone's instants
        // are done.
        TzScope tz(zone);
        for (const Instant& in : kInstants) {
            const Facts& f = facts[k++];
            ASSERT_EQ(f.utc.size(), 8u) << zone << " " << in.name;
            const std::string at = std::string(zone) + " " + in.name;
            const double dbl = static_cast<double>(in.secs) + in.ms / 1000.0;
            ClsDateTime* dt = ClsDateTime::createNewCls();
            ASSERT_NE(dt, nullptr);

            // Each setter that carries milliseconds gives the whole instant,
            // and every getter then reads it.
            dt->SetFromUnixTimeDbl(false, dbl);
            everyGetterAgainst(*dt, in, f, at + " via UnixTimeDbl");
            // The local number is the GMT one moved by the offset, so reading it back as GMT must
            // give the unshifted value.
            dt->SetFromUnixTimeDbl(true, static_cast<double>(in.secs + f.offset) + in.ms / 1000.0);
            EXPECT_EQ(dt->GetAsUnixTimeDbl(false), dbl) << at << " local UnixTimeDbl";
            dt->SetFromDateTimeTicks(false, f.ticks);
            everyGetterAgainst(*dt, in, f, at + " via ticks");
            dt->SetFromDateTimeTicks(true, f.ticks + f.offset * 10000000LL);
            everyGetterAgainst(*dt, in, f, at + " via local ticks");
            if (f.utc[0] >= 1601) {
                // Moves the start from year 1 to 1601, then splits the 64-bit number into the two
                // halves of a FILETIME.
                unsigned long long v = static_cast<unsigned long long>(f.ticks - 504911232000000000LL);
                _FILETIME ft;
                ft.dwLowDateTime = static_cast<unsigned long>(v & 0xFFFFFFFFULL);
                ft.dwHighDateTime = static_cast<unsigned long>(v >> 32);
                dt->SetFromFileTime(false, ft);
                everyGetterAgainst(*dt, in, f, at + " via FILETIME");
            }
            // Filled from python's local fields and not by the matching getter, so a mistake
            // shared by getter and setter can't cancel out.
            _SYSTEMTIME st = {};
            st.wYear = static_cast<unsigned short>(f.local[0]);
            st.wMonth = static_cast<unsigned short>(f.local[1]);
            st.wDay = static_cast<unsigned short>(f.local[2]);
            st.wHour = static_cast<unsigned short>(f.local[3]);
            st.wMinute = static_cast<unsigned short>(f.local[4]);
            st.wSecond = static_cast<unsigned short>(f.local[5]);
            st.wDayOfWeek = static_cast<unsigned short>(f.local[6]);
            st.wMilliseconds = static_cast<unsigned short>(in.ms);
            st.isDst = -1;
            dt->SetFromSystemTime(true, st);
            everyGetterAgainst(*dt, in, f, at + " via local SYSTEMTIME");

            // The forms without milliseconds give the instant to the second.
            const long long whole = in.secs;
            dt->SetFromUnixTime64(false, whole);
            // The value before this call usually had milliseconds, so an exact whole number here
            // also shows that the setter cleared them.
            EXPECT_EQ(dt->GetAsUnixTimeDbl(false), static_cast<double>(whole)) << at;
            struct tm tmv = {};
            tmv.tm_year = static_cast<int>(f.utc[0] - 1900);
            tmv.tm_mon = static_cast<int>(f.utc[1] - 1);
            tmv.tm_mday = static_cast<int>(f.utc[2]);
            tmv.tm_hour = static_cast<int>(f.utc[3]);
            tmv.tm_min = static_cast<int>(f.utc[4]);
            tmv.tm_sec = static_cast<int>(f.utc[5]);
            dt->SetFromTmStruct(false, tmv);
            EXPECT_EQ(dt->GetAsUnixTime64(false), whole) << at << " via tm";
            XString rfc;
            // The local text carries its own offset or "GMT", so the instant must come back
            // without any local flag.
            rfc.appendUtf8(f.rfcLocal.c_str());
            ASSERT_TRUE(dt->SetFromRfc822(rfc)) << at << ": " << f.rfcLocal;
            EXPECT_EQ(dt->GetAsUnixTime64(false), whole) << at << " via RFC 822";
            if (f.local[0] >= 100) {
                dt->SetFromOleDate(true, f.oleLocal);
                EXPECT_EQ(dt->GetAsUnixTime64(false), whole) << at << " via local OLE";
            }
            // Holds whole seconds, and put_Utc(false) marks the fields as local, so SetFromDtObj
            // has to apply the zone itself.
            ClsDtObj* o = ClsDtObj::createNewCls();
            o->put_Year(static_cast<int>(f.local[0]));
            o->put_Month(static_cast<int>(f.local[1]));
            o->put_Day(static_cast<int>(f.local[2]));
            o->put_Hour(static_cast<int>(f.local[3]));
            o->put_Minute(static_cast<int>(f.local[4]));
            o->put_Second(static_cast<int>(f.local[5]));
            o->put_Utc(false);
            ASSERT_TRUE(dt->SetFromDtObj(*o));
            EXPECT_EQ(dt->GetAsUnixTime64(false), whole) << at << " via DtObj";
            o->deleteSelf();
            XString ser;
            dt->Serialize(ser);
            // Moves the object to 1970 so that DeSerialize has to bring the instant back from the
            // text; for the epoch case the two are the same.
            dt->SetFromUnixTime64(false, 0);
            ASSERT_TRUE(dt->DeSerialize(ser));
            EXPECT_EQ(dt->GetAsUnixTime64(false), whole) << at << " via DeSerialize";
            dt->deleteSelf();
        }
    }
}

// The latest second of year 9999 and the earliest of year 1, in the forms
// that hold them.
TEST(DateTimeInstants, FirstAndLastSecondOfTheYears)
{
    TzScope tz("UTC");
    ClsDateTime* dt = ClsDateTime::createNewCls();
    ASSERT_NE(dt, nullptr);
    dt->SetFromUnixTimeDbl(false, 253402300799.999);
    EXPECT_EQ(dt->GetAsUnixTime64(false), 253402300799LL);
    // 315537897599 whole seconds since year 1 times 10000000, plus 999 ms times 10000.
    EXPECT_EQ(dt->GetAsDateTimeTicks(false), 3155378975999990000LL);
    // The OLE form drops the .999 s: that is about 1.2e-5 of a day, far above the tolerance, so
    // keeping it would fail here.
    EXPECT_NEAR(dt->GetAsOleDate(false), 2958465 + 86399 / 86400.0, 1e-9);
    XString rfc;
    dt->GetAsRfc822(false, rfc);
    EXPECT_STREQ(rfc.getUtf8(), "Fri, 31 Dec 9999 23:59:59 GMT");
    // Tick 0 is midnight at the start of year 1, which in Unix time is -62135596800.
    dt->SetFromDateTimeTicks(false, 0);
    EXPECT_EQ(dt->GetAsUnixTime64(false), -62135596800LL);
    dt->GetAsRfc822(false, rfc);
    EXPECT_STREQ(rfc.getUtf8(), "Mon, 01 Jan 0001 00:00:00 GMT");
    dt->deleteSelf();
}

TEST(DateTimeInstants, UnixTimeDblIsSixtyFourBitsWithTheFraction)
{
    TzScope tz("UTC");
    ClsDateTime* dt = ClsDateTime::createNewCls();
    // Negative fractions, numbers past the signed and unsigned 32-bit limits, and the last second
    // of 9999. The fractions are quarters and halves, which a double and whole milliseconds both
    // hold exactly, so equality can be strict. -0.75 is second -1 plus 250 ms.
    const double cases[] = {-1.0, -0.75, 0.25, 2147483648.5, 4294967296.0, 4294967295.25, 253402300799.0};
    for (double d : cases) {
        dt->SetFromUnixTimeDbl(false, d);
        EXPECT_EQ(dt->GetAsUnixTimeDbl(false), d) << d;
    }
    // The 32-bit form is documented as the low 32 bits, unsigned.
    dt->SetFromUnixTime64(false, -1);
    EXPECT_EQ(dt->GetAsUnixTime(false), 4294967295L);
    EXPECT_EQ(dt->GetAsUnixTimeDbl(false), -1.0);
    dt->deleteSelf();
}

// The 32 bits are read as unsigned seconds from 1900, so the Unix time is the number less
// 2208988800, and a smaller number gives a time before 1970: 1591142400 - 2208988800 = -617846400.
TEST(DateTimeInstants, NtpEraZeroIncludesTheYearsBefore1970)
{
    struct Case {
        const char* name;
        unsigned ntp;
        long long unix;
    };
    const Case cases[] = {
        {"era_start_1900", 0u, -2208988800LL},
        {"year_1950", 1591142400u, -617846400LL},
        {"day_before_1970", 2208902400u, -86400LL},
        {"epoch", 2208988800u, 0LL},
        {"year_2024_negative_int", 3913056000u, 1704067200LL},
        {"era_end_2036", 4294967295u, 2085978495LL},
    };
    ClsDateTime* dt = ClsDateTime::createNewCls();
    for (const Case& c : cases) {
        // The setter takes an int, so numbers of 2147483648 and above arrive negative and must be
        // read back as unsigned.
        dt->SetFromNtpTime(static_cast<int>(c.ntp));
        EXPECT_EQ(dt->GetAsUnixTime64(false), c.unix) << c.name;
        EXPECT_FALSE(dt->getVornSysTime().m_isLocal) << c.name;
    }
    dt->deleteSelf();
}

TEST(DateTimeInstants, OleDateRangeEnds)
{
    TzScope tz("UTC");
    ClsDateTime* dt = ClsDateTime::createNewCls();
    auto rfcOf = [&]() {
        XString x;
        dt->GetAsRfc822(false, x);
        return std::string(x.getUtf8());
    };
    dt->SetFromOleDate(false, 2958465 + 86399 / 86400.0);
    EXPECT_EQ(rfcOf(), "Fri, 31 Dec 9999 23:59:59 GMT");
    // 0.9999999 of a day rounds to 86400 s, which would carry into year 10000; on the last day the
    // result is held at 23:59:59. The same fraction on an ordinary day carries, as the end of this
    // test shows.
    dt->SetFromOleDate(false, 2958465.9999999);
    EXPECT_EQ(rfcOf(), "Fri, 31 Dec 9999 23:59:59 GMT");
    dt->SetFromOleDate(false, 2958466.0);  // 10000-01-01: refused, unchanged
    EXPECT_EQ(rfcOf(), "Fri, 31 Dec 9999 23:59:59 GMT");
    dt->SetFromOleDate(false, -657434.0);
    EXPECT_EQ(rfcOf(), "Fri, 01 Jan 0100 00:00:00 GMT");
    // The fraction counts forward within the first day, so this number, though below -657434, is
    // still 1 January 100 and is accepted.
    dt->SetFromOleDate(false, -657434 - 86399 / 86400.0);
    EXPECT_EQ(rfcOf(), "Fri, 01 Jan 0100 23:59:59 GMT");
    // One whole day too early, so the call is refused and the text is still that of the previous
    // value.
    dt->SetFromOleDate(false, -657435.0);
    EXPECT_EQ(rfcOf(), "Fri, 01 Jan 0100 23:59:59 GMT");
    // A fraction that rounds up to midnight moves to the next day, on both
    // sides of 1899-12-30.
    dt->SetFromOleDate(false, -1.9999999);
    EXPECT_EQ(rfcOf(), "Sat, 30 Dec 1899 00:00:00 GMT");
    dt->SetFromOleDate(false, 0.9999999);
    EXPECT_EQ(rfcOf(), "Sun, 31 Dec 1899 00:00:00 GMT");
    dt->deleteSelf();
}

// DOS words hold 1980-01-01 to 2107-12-31 in two-second steps: the getter
// clamps and rounds in its result only.
TEST(DateTimeInstants, DosWordsClampOnlyTheirResult)
{
    TzScope tz("UTC");
    struct Case {
        const char* name;
        long long secs;
        const char* words;  // y-m-d h:m:s the words name
    };
    // Rounding up an odd second may cross into the next day, month and year, as at the end of
    // 2023. At the end of 2107 there is no later word to round to, so 23:59:59 gives 23:59:58.
    // Times outside the range give its nearest end.
    const Case cases[] = {
        {"1975_is_first", 173059200LL, "1980-1-1 0:0:0"},                // 1975-06-26
        {"1970_is_first", 0LL, "1980-1-1 0:0:0"},
        {"2040_as_it_is", 2208988800LL, "2040-1-1 0:0:0"},
        {"2106_as_it_is", 4294967296LL, "2106-2-7 6:28:16"},
        {"odd_second_rounds_up_over_the_year", 1704067199LL, "2024-1-1 0:0:0"},  // 2023-12-31 23:59:59
        {"last_even_second", 4354819198LL, "2107-12-31 23:59:58"},
        {"last_odd_second_stays_in_2107", 4354819199LL, "2107-12-31 23:59:58"},
        {"2108_is_last", 4354819200LL, "2107-12-31 23:59:58"},
        {"9999_is_last", 253402300799LL, "2107-12-31 23:59:58"},
    };
    ClsDateTime* dt = ClsDateTime::createNewCls();
    for (const Case& c : cases) {
        dt->SetFromUnixTime64(false, c.secs);
        const std::string before = snapshot(*dt);
        unsigned long w = dt->GetAsDosDate(false);
        // The date is the high 16 bits and the time the low 16; the two single-word getters must
        // agree with these halves.
        unsigned d = w >> 16, t = w & 0xFFFF;
        EXPECT_EQ(dt->GetDosDateHigh(false), d) << c.name;
        EXPECT_EQ(dt->GetDosDateLow(false), t) << c.name;
        char got[64];
        // The year sits from bit 9, the month in four bits, the day in five, and the seconds are
        // halved. For 2106-02-07 06:28:16 the date word is 64512 + 64 + 7 = 64583 and the time
        // word 12288 + 896 + 8 = 13192.
        std::snprintf(got, sizeof(got), "%u-%u-%u %u:%u:%u", (d >> 9) + 1980, (d >> 5) & 15, d & 31, t >> 11,
                      (t >> 5) & 63, (t & 31) * 2);
        EXPECT_STREQ(got, c.words) << c.name;
        EXPECT_EQ(snapshot(*dt), before) << c.name;
        // Reads the full time again after the getters have clamped and rounded, so the limits of
        // the DOS form must not reach the stored value.
        EXPECT_EQ(dt->GetAsUnixTime64(false), c.secs) << c.name;
    }
    dt->deleteSelf();
}

// Year and month are brought into range and the day is then limited by that month's length:
// 2024-13-40 becomes December and then day 31. Leap years decide the end of February, so 29 stays
// in 2000 and becomes 28 in 1900 and 2023.
TEST(DtObjInstants, SerializeBringsTheDayIntoItsMonth)
{
    struct Case {
        int y, m, d;
        const char* text;
    };
    const Case cases[] = {
        {2023, 2, 29, "2023 2 28 0 0 0 0"}, {2024, 2, 30, "2024 2 29 0 0 0 0"}, {1900, 2, 29, "1900 2 28 0 0 0 0"},
        {2000, 2, 29, "2000 2 29 0 0 0 0"}, {2024, 4, 31, "2024 4 30 0 0 0 0"}, {2024, 13, 40, "2024 12 31 0 0 0 0"},
        {0, 0, 0, "1 1 1 0 0 0 0"},         {10000, 1, 1, "9999 1 1 0 0 0 0"},
    };
    for (const Case& c : cases) {
        ClsDtObj* o = ClsDtObj::createNewCls();
        o->put_Year(c.y);
        o->put_Month(c.m);
        o->put_Day(c.d);
        XString out;
        o->Serialize(out);
        EXPECT_STREQ(out.getUtf8(), c.text) << c.y << "-" << c.m << "-" << c.d;
        // And the date-time class takes the same real date from it.
        ClsDateTime* dt = ClsDateTime::createNewCls();
        // Puts the raw day in again, so SetFromDtObj meets the out-of-range day whether or not
        // Serialize stored its corrected one in the object.
        o->put_Day(c.d);
        o->put_Utc(true);
        dt->SetFromDtObj(*o);
        XString ser;
        dt->Serialize(ser);
        std::string want = std::string(c.text);
        // The last character is the GMT flag. It was 0 in the object's own text and is 1 here,
        // since the fields were handed over as GMT.
        want.back() = '1';
        EXPECT_EQ(std::string(ser.getUtf8()), want) << c.y << "-" << c.m << "-" << c.d;
        dt->deleteSelf();
        o->deleteSelf();
    }
}

}  // namespace
