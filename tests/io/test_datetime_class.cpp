/*
 * Drives the narrow date-time class, and at the end its wide-character twin, by loading an instant
 * in one form and reading it back in another. Each test first fixes the time zone with a TzScope,
 * because the local forms depend on it. The bool passed to most setters and getters chooses local
 * time (true) or GMT (false), and it must match on both sides of a round trip. Most tests share
 * one instant, 1705322700, which is 2024-01-15 12:45:00 GMT and 13:45 in the central European
 * zone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "VnDateTime.h"
#include "VnDateTimeW.h"
#include "VnDtObj.h"
#include "VnString.h"
#include "TzScope.h"

namespace {

// Turns a null result into an empty string, since building a std::string from null is undefined.
// The text is copied, so it no longer depends on the object's own buffer.
std::string rfc(VnDateTime& dt, bool local)
{
    const char* s = dt.getAsRfc822(local);
    return s ? s : "";
}

TEST(DateTimeClass, NewObjectHoldsNow)
{
    // One hour east of GMT, and two from the last Sunday of March to the last Sunday of October.
    // The test runs at whatever date it is, so both 3600 and 7200 are accepted below.
    TzScope tz("CET-1CEST,M3.5.0,M10.5.0/3");
    VnDateTime dt;
    long now = static_cast<long>(time(nullptr));
    long gmt = dt.GetAsUnixTime(false);
    EXPECT_LE(std::labs(gmt - now), 2);
    long local = dt.GetAsUnixTime(true);
    long diff = local - gmt;
    EXPECT_TRUE(diff == 3600 || diff == 7200) << diff;
    EXPECT_EQ(dt.get_UtcOffset(), diff);
}

// The same moment in forms that count from different starts: ticks of 100 ns from year 1, OLE days
// from 1899-12-30 (25569 of them), and FILETIME units of 100 ns from 1601, split into two 32-bit
// halves.
TEST(DateTimeClass, UnixEpoch)
{
    TzScope tz("UTC0");
    VnDateTime dt;
    dt.SetFromUnixTime(false, 0);
    EXPECT_EQ(rfc(dt, false), "Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(dt.GetAsDateTimeTicks(false), 621355968000000000LL);
    EXPECT_EQ(dt.GetAsOleDate(false), 25569.0);
    _FILETIME ft{};
    dt.GetAsFileTime(false, ft);
    unsigned long long v = (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    EXPECT_EQ(v, 116444736000000000ULL);
}

TEST(DateTimeClass, Unix64AndUnsigned32)
{
    TzScope tz("UTC0");
    VnDateTime dt;
    dt.SetFromUnixTime64(false, -86400);
    EXPECT_EQ(dt.GetAsUnixTime64(false), -86400);
    // The 32-bit form gives the low 32 bits as an unsigned number, so a time before 1970 wraps:
    // 4294967296 - 86400 = 4294880896.
    EXPECT_EQ(dt.GetAsUnixTime(false), 4294880896L);
    // The fraction is kept to the millisecond.
    dt.SetFromUnixTimeDbl(false, 1705322700.9);
    EXPECT_EQ(dt.GetAsUnixTime64(false), 1705322700);
    EXPECT_EQ(dt.GetAsUnixTimeDbl(false), 1705322700.9);
}

// A local Unix time is the GMT count plus the zone's offset, so 13:45 local is stored as 12:45 GMT
// and reads back 3600 higher when asked for as local.
TEST(DateTimeClass, LocalUnixTimeReadsBack)
{
    TzScope tz("CET-1CEST,M3.5.0,M10.5.0/3");
    VnDateTime dt;
    // 2024-01-15 12:45:00 UTC is 13:45 in the zone.
    dt.SetFromUnixTime(true, 1705322700 + 3600);
    EXPECT_EQ(dt.GetAsUnixTime(false), 1705322700);
    EXPECT_EQ(dt.GetAsUnixTime(true), 1705322700 + 3600);
    EXPECT_EQ(rfc(dt, true), "Mon, 15 Jan 2024 13:45:00 +0100");
}

TEST(DateTimeClass, NtpNegativeIntPattern)
{
    TzScope tz("UTC0");
    VnDateTime dt;
    // NTP counts seconds from 1900, 2208988800 before the Unix epoch: 3913056000 - 2208988800 =
    // 1704067200. The number doesn't fit a signed int, so its bits are copied and the setter
    // receives -381911296, which it must read as unsigned.
    unsigned int ntp = 3913056000u;
    int asInt;
    std::memcpy(&asInt, &ntp, sizeof asInt);
    dt.SetFromNtpTime(asInt);
    EXPECT_EQ(rfc(dt, false), "Mon, 01 Jan 2024 00:00:00 GMT");
}

TEST(DateTimeClass, Rfc822)
{
    TzScope tz("CET-1CEST,M3.5.0,M10.5.0/3");
    VnDateTime dt;
    EXPECT_TRUE(dt.SetFromRfc822("Mon, 15 Jan 2024 13:45:00 +0100"));
    EXPECT_EQ(rfc(dt, false), "Mon, 15 Jan 2024 12:45:00 GMT");
    EXPECT_EQ(rfc(dt, true), "Mon, 15 Jan 2024 13:45:00 +0100");

    // A text that names no date leaves the value as it was and the log
    // names the text.
    EXPECT_FALSE(dt.SetFromRfc822("not a date"));
    std::string log = dt.lastErrorText();
    EXPECT_NE(log.find("SetFromRfc822"), std::string::npos);
    EXPECT_NE(log.find("not a date"), std::string::npos);
    EXPECT_EQ(rfc(dt, false), "Mon, 15 Jan 2024 12:45:00 GMT");
}

// DOS times hold seconds in steps of two, and an odd second is rounded up with carry: 12:45:59
// becomes 12:46:00. The date word is the high half of the packed value and the time word the low
// half.
TEST(DateTimeClass, DosWordsRoundToEvenSeconds)
{
    TzScope tz("UTC0");
    VnDateTime dt;
    dt.SetFromUnixTime(false, 1705322759);  // 2024-01-15 12:45:59
    unsigned short date = ((2024 - 1980) << 9) | (1 << 5) | 15;
    unsigned short time46 = (12 << 11) | (46 << 5) | 0;
    EXPECT_EQ(dt.GetAsDosDate(false), (static_cast<unsigned long>(date) << 16) | time46);
    EXPECT_EQ(dt.GetDosDateHigh(false), date);
    EXPECT_EQ(dt.GetDosDateLow(false), time46);

    // The seconds field holds 5, which stands for 10 seconds.
    dt.SetFromDosDate2(false, date, static_cast<unsigned short>((8 << 11) | (30 << 5) | 5));
    EXPECT_EQ(rfc(dt, false), "Mon, 15 Jan 2024 08:30:10 GMT");
    dt.SetFromDosDate(false, (static_cast<unsigned long>(date) << 16) | time46);
    EXPECT_EQ(rfc(dt, false), "Mon, 15 Jan 2024 12:46:00 GMT");
}

TEST(DateTimeClass, OleDates)
{
    TzScope tz("UTC0");
    VnDateTime dt;
    dt.SetFromUnixTime64(false, -2209161600LL);  // 1899-12-30 00:00:00
    EXPECT_EQ(dt.GetAsOleDate(false), 0.0);
    dt.SetFromOleDate(false, 45306.5);
    EXPECT_EQ(rfc(dt, false), "Mon, 15 Jan 2024 12:00:00 GMT");
    dt.SetFromOleDate(false, 1e9);  // out of range: unchanged
    EXPECT_EQ(rfc(dt, false), "Mon, 15 Jan 2024 12:00:00 GMT");
}

// Local ticks run ahead of GMT ticks by the offset in 100 ns units, here one winter hour.
TEST(DateTimeClass, TicksAndFileTimeRoundTrip)
{
    TzScope tz("CET-1CEST,M3.5.0,M10.5.0/3");
    VnDateTime dt;
    const long long ticks = 621355968000000000LL + 1705322700LL * 10000000LL;
    dt.SetFromDateTimeTicks(false, ticks);
    EXPECT_EQ(dt.GetAsUnixTime(false), 1705322700);
    EXPECT_EQ(dt.GetAsDateTimeTicks(false), ticks);
    EXPECT_EQ(dt.GetAsDateTimeTicks(true), ticks + 3600LL * 10000000LL);

    _FILETIME ft{};
    dt.GetAsFileTime(false, ft);
    // A fresh object holding the current time, so the expected instant can only come from the
    // FILETIME.
    VnDateTime other;
    other.SetFromFileTime(false, ft);
    EXPECT_EQ(other.GetAsUnixTime64(false), 1705322700);
}

TEST(DateTimeClass, SystemTimeAndTm)
{
    TzScope tz("CET-1CEST,M3.5.0,M10.5.0/3");
    VnDateTime dt;
    dt.SetFromUnixTime(false, 1705322700);
    _SYSTEMTIME st{};
    dt.GetAsSystemTime(true, st);
    EXPECT_EQ(st.wYear, 2024);
    EXPECT_EQ(st.wHour, 13);
    EXPECT_EQ(st.wDayOfWeek, 1);
    VnDateTime other;
    // st holds 13:45 local time, so it has to go back in with true; read as GMT it would name an
    // instant one hour later.
    other.SetFromSystemTime(true, st);
    EXPECT_EQ(other.GetAsUnixTime(false), 1705322700);

    struct tm t {};
    dt.GetAsTmStruct(false, t);
    EXPECT_EQ(t.tm_year, 124);
    EXPECT_EQ(t.tm_mon, 0);
    EXPECT_EQ(t.tm_mday, 15);
    EXPECT_EQ(t.tm_hour, 12);
    other.SetFromTmStruct(false, t);
    EXPECT_EQ(other.GetAsUnixTime(false), 1705322700);
}

// The text is year, month, day, hour, minute, second and a flag, 1 for GMT and 0 for local.
// Writing gives GMT, while reading accepts both, so 13:45 with flag 0 comes out as 12:45 GMT.
TEST(DateTimeClass, SerializeAndDeSerialize)
{
    TzScope tz("CET-1CEST,M3.5.0,M10.5.0/3");
    VnDateTime dt;
    dt.SetFromUnixTime(false, 1705322700);
    const char* s = dt.serialize();
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, "2024 1 15 12 45 0 1");

    VnDateTime back;
    back.DeSerialize("2024 1 15 13 45 0 0");
    EXPECT_EQ(rfc(back, true), "Mon, 15 Jan 2024 13:45:00 +0100");
    EXPECT_EQ(back.GetAsUnixTime(false), 1705322700);
}

// Feeds fields beyond both ends of their ranges, too high through the text form and too low
// through the date object. The checks ask that a text comes out, not which date it names.
TEST(DateTimeClass, OutOfRangeDtObjFieldsStaySafe)
{
    TzScope tz("UTC0");
    VnDateTime dt;
    dt.DeSerialize("2024 13 40 25 0 0 1");
    // Month and day are kept in range so the text form never indexes past
    // its month and day names.
    EXPECT_EQ(rfc(dt, false).substr(0, 5).size(), 5u);
    VnDtObj obj;
    obj.put_Month(0);
    obj.put_Day(-5);
    obj.put_Utc(true);
    EXPECT_TRUE(dt.SetFromDtObj(obj));
    EXPECT_FALSE(rfc(dt, false).empty());
}

// The object returned by GetDtObj belongs to the caller and is deleted below. It carries its own
// local-or-GMT flag, so SetFromDtObj needs no bool; moving its hour from 13 to 14 shifts the
// instant by 3600 s.
TEST(DateTimeClass, DtObjBothWays)
{
    TzScope tz("CET-1CEST,M3.5.0,M10.5.0/3");
    VnDateTime dt;
    dt.SetFromUnixTime(false, 1705322700);
    VnDtObj* obj = dt.GetDtObj(true);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->get_Hour(), 13);
    EXPECT_FALSE(obj->get_Utc());
    obj->put_Hour(14);
    VnDateTime other;
    EXPECT_TRUE(other.SetFromDtObj(*obj));
    EXPECT_EQ(other.GetAsUnixTime(false), 1705322700 + 3600);
    delete obj;
}

// 15 January plus 180 days is 13 July 2024, so the flag and the offset must follow the date held
// by the object and not the day of the run.
TEST(DateTimeClass, AddDaysAndDst)
{
    TzScope tz("CET-1CEST,M3.5.0,M10.5.0/3");
    VnDateTime dt;
    dt.SetFromUnixTime(false, 1705322700);
    EXPECT_EQ(dt.get_IsDst(), 0);
    EXPECT_TRUE(dt.AddDays(180));  // into July
    EXPECT_EQ(dt.get_IsDst(), 1);
    EXPECT_EQ(dt.get_UtcOffset(), 7200);
}

// Clears the flag and then makes a call that succeeds: the flag stays false, so the outcome of a
// call has to be read from its return value.
TEST(DateTimeClass, FacesLeaveLastMethodSuccessAlone)
{
    TzScope tz("UTC0");
    VnDateTime dt;
    dt.put_LastMethodSuccess(false);
    EXPECT_TRUE(dt.SetFromRfc822("Mon, 15 Jan 2024 13:45:00 +0100"));
    EXPECT_FALSE(dt.get_LastMethodSuccess());
}

TEST(DateTimeClassWide, RingKeepsTenResults)
{
    TzScope tz("UTC0");
    VnDateTimeW dt;
    dt.SetFromUnixTime(false, 0);
    // The ten texts are identical, so comparing text alone would not reveal a shared buffer; the
    // pairwise pointer comparison does.
    std::vector<const wchar_t*> ptrs;
    for (int i = 0; i < 10; i++)
        ptrs.push_back(dt.getAsRfc822(false));
    // Ten results stay readable at once; the eleventh call reuses the first
    // slot (its storage may move, so only the text is compared).
    for (int i = 0; i < 10; i++)
        for (int j = i + 1; j < 10; j++)
            EXPECT_NE(ptrs[i], ptrs[j]);
    for (const wchar_t* p : ptrs)
        EXPECT_EQ(std::wstring(p), L"Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(std::wstring(dt.getAsRfc822(false)), L"Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_EQ(std::wstring(dt.asRfc822(false)), L"Thu, 01 Jan 1970 00:00:00 GMT");
    EXPECT_TRUE(dt.SetFromRfc822(L"Mon, 15 Jan 2024 13:45:00 +0100"));
    EXPECT_EQ(std::wstring(dt.serialize()), L"2024 1 15 12 45 0 1");
}

}  // namespace
