/*
 * Converts a calendar value, held as separate fields plus a local-or-GMT flag, to and from Unix
 * seconds, struct tm, _SYSTEMTIME, MS-DOS words, OLE dates and date text. Changes of zone and Unix
 * counts pass through toFileTime_gmt, which uses mktime or plain calendar arithmetic depending on
 * m_isLocal, so that flag must match the fields before a conversion. Some methods that read like
 * queries, among them toOleDate, isAfter and getNumDaysOld, turn the value itself into its local
 * or GMT form. m_isDst caches the daylight-saving answer for local fields, with -1 for not yet
 * known.
 */
#include "io/VornSysTime.h"

#include <time.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/CivilDate.h"
#include "io/DateParser.h"
#include "io/VornFileTime.h"

// ---- free helpers ----

void vn_tzset()
{
    static std::once_flag once;
    // POSIX does not oblige localtime_r to read the zone setting as localtime does, so this has to
    // run first. call_once makes threads that arrive together wait until the zone is loaded.
    std::call_once(once, [] { tzset(); });
}

struct tm* vn_localtime_r(const long* t, struct tm* out)
{
    vn_tzset();
    time_t tt = static_cast<time_t>(*t);
    return localtime_r(&tt, out);
}

long vn_mktime(struct tm* t)
{
    vn_tzset();
    return static_cast<long>(mktime(t));
}

int64_t vn_mktime64(struct tm* t)
{
    // mktime also normalises t in place and fills in tm_wday, tm_yday and tm_isdst. Its failure
    // value -1 is also the valid time one second before the Epoch.
    vn_tzset();
    return static_cast<int64_t>(mktime(t));
}

namespace {

// tm_gmtoff of the local breakdown of t; 0 when t cannot be broken down.
long localOffsetAt(int64_t t)
{
    long lt = static_cast<long>(t);
    struct tm tmv;
    std::memset(&tmv, 0, sizeof(tmv));
    if (!vn_localtime_r(&lt, &tmv))
        return 0;
    // Seconds east of UTC with summer time included, so 3600 for a zone one hour ahead.
    return tmv.tm_gmtoff;
}

}  // namespace

int64_t gmtUnixToLocalUnix(long t)
{
    return static_cast<int64_t>(t) + localOffsetAt(t);
}

int64_t tm_to_unixTime64(const struct tm* t)
{
    if (!t || t->tm_year < 70)
        return -1;
    // Leap days are counted for completed years, since tm_yday already covers the current one. For
    // 2001, y is 101: (101-69)/4 gives 8 leap days from 1972 to 2000, the century term takes 1
    // away for 2000 and the 400-year term gives it back.
    int64_t y = t->tm_year;
    return static_cast<int64_t>(t->tm_sec) + static_cast<int64_t>(t->tm_min) * 60 +
           static_cast<int64_t>(t->tm_hour) * 3600 + static_cast<int64_t>(t->tm_yday) * 86400 +
           (y - 70) * 31536000 + ((y - 69) / 4) * 86400 - ((y - 1) / 100) * 86400 +
           ((y + 299) / 400) * 86400;
}

// ---- VornSysTime ----

VornSysTime::VornSysTime()
{
    clear();
}

VornSysTime::~VornSysTime() {}

void VornSysTime::clear()
{
    // A cleared value has month 0 and day 0, which is no real date; it has to be filled before it
    // is converted.
    m_year = m_month = m_dayOfWeek = m_day = 0;
    m_hour = m_minute = m_second = m_milliseconds = 0;
    m_isLocal = false;
    m_timeOfDayKnown = true;
    m_secondsKnown = true;
    m_fromUnknownTimezone = false;
    m_isDst = -1;
}

void VornSysTime::copyFrom(const VornSysTime& other)
{
    m_year = other.m_year;
    m_month = other.m_month;
    m_dayOfWeek = other.m_dayOfWeek;
    m_day = other.m_day;
    m_hour = other.m_hour;
    m_minute = other.m_minute;
    m_second = other.m_second;
    m_milliseconds = other.m_milliseconds;
    m_isLocal = other.m_isLocal;
    m_timeOfDayKnown = other.m_timeOfDayKnown;
    m_secondsKnown = other.m_secondsKnown;
    m_fromUnknownTimezone = other.m_fromUnknownTimezone;
    m_isDst = other.m_isDst;
}

void VornSysTime::getCurrentGmt()
{
    VornFileTime ft;
    ft.getCurrentGmt();
    ft.toSystemTime_gmt(*this);
}

void VornSysTime::getCurrentLocal()
{
    time_t now = time(nullptr);
    long lnow = static_cast<long>(now);
    struct tm tmv;
    std::memset(&tmv, 0, sizeof(tmv));
    // If the breakdown fails the value stays cleared, though still marked local.
    clear();
    if (vn_localtime_r(&lnow, &tmv))
        fromTmStruct(true, tmv);
    m_isLocal = true;
}

// The same instant in the other form: milliseconds stay, the cached DST
// flag is recomputed when asked.
void VornSysTime::toLocalSysTime()
{
    if (m_isLocal)
        return;
    // The trip goes through a count of whole seconds, so the milliseconds are set aside and put
    // back afterwards.
    uint16_t ms = m_milliseconds;
    VornFileTime ft;
    toFileTime_gmt(ft);
    int64_t secs = ft.m_seconds;
    // Adding the offset first makes a GMT breakdown yield local fields: 12:00 GMT at offset 7200
    // comes out as 14:00.
    ft.m_seconds = secs + localOffsetAt(secs);
    // The breakdown of the shifted count carries the flag back from ft.
    ft.toSystemTime_gmt(*this);
    m_milliseconds = ms;
    m_isLocal = true;
}

void VornSysTime::toGmtSysTime()
{
    if (!m_isLocal)
        return;
    uint16_t ms = m_milliseconds;
    VornFileTime ft;
    // m_isLocal is still true here, so this goes through mktime and gives the true UTC instant,
    // which is then broken down as GMT.
    toFileTime_gmt(ft);
    ft.toSystemTime_gmt(*this);
    m_milliseconds = ms;
}

void VornSysTime::fillTm(struct tm& t) const
{
    std::memset(&t, 0, sizeof(t));
    t.tm_year = static_cast<int>(m_year) - 1900;
    t.tm_mon = static_cast<int>(m_month) - 1;
    t.tm_mday = m_day;
    t.tm_hour = m_hour;
    t.tm_min = m_minute;
    t.tm_sec = m_second;
    t.tm_wday = m_dayOfWeek;
}

void VornSysTime::toFileTime_gmt(VornFileTime& out)
{
    struct tm t;
    fillTm(t);
    int64_t secs;
    if (m_isLocal) {
        // -1 lets the C library decide whether summer time applies to these fields; the 0 left by
        // fillTm would claim standard time.
        t.tm_isdst = -1;
        secs = vn_mktime64(&t);
    } else {
        // Calendar arithmetic of our own, as timegm would carry: the month
        // first, then days, hours, minutes and seconds linearly.
        int64_t months = static_cast<int64_t>(m_month) - 1;
        // floorDiv rounds down, so months outside 1 to 12 carry into the year both ways: month 13
        // of 2023 is January 2024, and month 0 of 2024 gives -1, hence December 2023.
        int64_t year = static_cast<int64_t>(m_year) + civil::floorDiv(months, 12);
        int month = static_cast<int>(months - civil::floorDiv(months, 12) * 12) + 1;
        secs = civil::daysFromCivil(year, month, 1) * 86400 + (static_cast<int64_t>(m_day) - 1) * 86400 +
               static_cast<int64_t>(m_hour) * 3600 + static_cast<int64_t>(m_minute) * 60 + m_second;
    }
    out.m_seconds = secs;
    out.m_timeOfDayKnown = m_timeOfDayKnown;
    out.m_secondsKnown = m_secondsKnown;
    out.m_fromUnknownTimezone = m_fromUnknownTimezone;
}

uint32_t VornSysTime::toUnixTime_gmt()
{
    // Keeps the low 32 bits, so times before 1970 appear as large numbers and times from
    // 2106-02-07 06:28:16 on wrap to 0.
    return static_cast<uint32_t>(static_cast<uint64_t>(toUnixTime_gmt64()));
}

int64_t VornSysTime::toUnixTime_gmt64()
{
    VornFileTime ft;
    toFileTime_gmt(ft);
    return ft.m_seconds;
}

int64_t VornSysTime::toTmStruct(struct tm& out)
{
    // m_isLocal is not consulted: the fields are taken as local time even when the value is GMT.
    fillTm(out);
    out.tm_isdst = -1;
    return vn_mktime64(&out);
}

void VornSysTime::fromTmStruct(bool isLocal, struct tm& in)
{
    m_year = static_cast<uint16_t>(in.tm_year + 1900);
    m_month = static_cast<uint16_t>(in.tm_mon + 1);
    m_dayOfWeek = static_cast<uint16_t>(in.tm_wday);
    m_day = static_cast<uint16_t>(in.tm_mday);
    m_hour = static_cast<uint16_t>(in.tm_hour);
    m_minute = static_cast<uint16_t>(in.tm_min);
    m_second = static_cast<uint16_t>(in.tm_sec);
    m_milliseconds = 0;
    // The tm_isdst of the record is not taken over; getIsDst works it out when asked.
    m_isDst = -1;
    m_isLocal = isLocal;
}

// The result has no place for m_isLocal, so a caller that wants to restore the value must keep the
// flag and hand it to fromSYSTEMTIME.
void VornSysTime::toSYSTEMTIME(_SYSTEMTIME& out) const
{
    out.wYear = m_year;
    out.wMonth = m_month;
    out.wDayOfWeek = m_dayOfWeek;
    out.wDay = m_day;
    out.wHour = m_hour;
    out.wMinute = m_minute;
    out.wSecond = m_second;
    out.wMilliseconds = m_milliseconds;
    out.isDst = m_isDst;
}

void VornSysTime::fromSYSTEMTIME(const _SYSTEMTIME& in, bool isLocal)
{
    m_year = in.wYear;
    m_month = in.wMonth;
    m_dayOfWeek = in.wDayOfWeek;
    m_day = in.wDay;
    m_hour = in.wHour;
    m_minute = in.wMinute;
    m_second = in.wSecond;
    m_milliseconds = in.wMilliseconds;
    m_isDst = in.isDst;
    m_isLocal = isLocal;
}

// ---- MS-DOS date and time words ----

void VornSysTime::toDosDateTime(bool toLocal, unsigned short& dosDate, unsigned short& dosTime,
                                LogBase*) const
{
    // Works on a copy: the words' range and two-second steps are the
    // result's alone, never the value's.
    VornSysTime v;
    v.copyFrom(*this);
    // Without toLocal the fields are used as they stand, whichever form they are in.
    if (toLocal)
        v.toLocalSysTime();
    // The fields as if UTC, so the clamp and the rounding count plain
    // calendar seconds whatever the zone.
    v.m_isLocal = false;
    int64_t secs = v.toUnixTime_gmt64();
    // Seconds are stored halved: an odd second rounds up to the next even
    // one, carrying through the date (23:59:59 on 31 December is 00:00:00 on
    // 1 January).
    if (secs % 2 != 0)
        ++secs;
    // The date field holds 1980 to 2107: a time outside is the nearest end.
    const int64_t first = civil::secondsFromCivil(1980, 1, 1, 0, 0, 0);
    const int64_t last = civil::secondsFromCivil(2107, 12, 31, 23, 59, 58);
    if (secs < first)
        secs = first;
    else if (secs > last)
        secs = last;
    VornFileTime ft;
    ft.m_seconds = secs;
    VornSysTime r;
    ft.toSystemTime_gmt(r);
    unsigned yearBits = static_cast<unsigned>(r.m_year - 1980) & 0x7F;
    // Day in bits 0 to 4, month in 5 to 8, years since 1980 in 9 to 15. 2024-03-15 14:30:07 rounds
    // to 14:30:08 and gives date 0x586F (15, 3, 44) and time 0x73C4 (4, 30, 14).
    dosDate = static_cast<unsigned short>((r.m_day & 0x1F) | ((r.m_month & 0x0F) << 5) | (yearBits << 9));
    dosTime = static_cast<unsigned short>(((r.m_second / 2) & 0x1F) | ((r.m_minute & 0x3F) << 5) |
                                          ((r.m_hour & 0x1F) << 11));
}

void VornSysTime::fromDosDateTime(unsigned short dosDate, unsigned short dosTime, LogBase*)
{
    clear();
    unsigned day = dosDate & 0x1F;
    unsigned month = (dosDate >> 5) & 0x0F;
    // A date word without a usable day or month, such as 0, yields the current GMT time instead,
    // and the time word is ignored.
    if (day == 0 || month == 0 || month > 12) {
        getCurrentGmt();
        return;
    }
    unsigned hour = (dosTime >> 11) & 0x1F;
    unsigned minute = (dosTime >> 5) & 0x3F;
    unsigned second = (dosTime & 0x1F) * 2;
    // The five-bit field can hold 30 and 31, which double to 60 and 62. Each out-of-range time
    // field falls back to 0 by itself and leaves the others alone.
    if (second >= 60)
        second = 0;
    if (minute > 59)
        minute = 0;
    if (hour >= 24)
        hour = 0;
    m_year = static_cast<uint16_t>(((dosDate >> 9) & 0x7F) + 1980);
    m_month = static_cast<uint16_t>(month);
    m_day = static_cast<uint16_t>(day);
    m_hour = static_cast<uint16_t>(hour);
    m_minute = static_cast<uint16_t>(minute);
    m_second = static_cast<uint16_t>(second);
    m_dayOfWeek = static_cast<uint16_t>(civil::dayOfWeek(civil::daysFromCivil(m_year, m_month, m_day)));
    m_isLocal = true;
    m_fromUnknownTimezone = true;
}

// ---- ASN.1 UTCTime ----

namespace {

// Reads up to two characters as a scanf "%02d" would: optional sign, at least
// one digit, the width counting the sign.
bool scan2(const char*& p, int& v)
{
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    // A sign uses up one of the two places, so "+12" reads as 1 and leaves "2" for the next call.
    int width = 2;
    bool neg = false;
    const char* q = p;
    if (*q == '+' || *q == '-') {
        neg = *q == '-';
        ++q;
        --width;
    }
    int n = 0;
    int digits = 0;
    while (width > 0 && *q >= '0' && *q <= '9') {
        n = n * 10 + (*q - '0');
        ++q;
        --width;
        ++digits;
    }
    if (digits == 0)
        return false;
    v = neg ? -n : n;
    p = q;
    return true;
}

}  // namespace

bool VornSysTime::fromAsnUtcDateTime(const char* text, LogBase& log)
{
    int f[6] = {0, 0, 0, 0, 0, 0};
    int got = 0;
    if (text) {
        const char* p = text;
        // All six pairs are required: "2403151430Z" stops at the Z with five read and is refused.
        // Text after the sixth pair is not looked at.
        while (got < 6 && scan2(p, f[got]))
            ++got;
    }
    m_isLocal = false;
    m_isDst = -1;
    if (got < 6) {
        log.LogError("Invalid UTC date/time");
        log.LogData("utctime", text ? text : "");
        return false;
    }
    // The two-digit year turns at 50: 49 is 2049 and 50 is 1950.
    int year = f[0] < 50 ? 2000 + f[0] : 1900 + f[0];
    m_year = static_cast<uint16_t>(year);
    m_month = static_cast<uint16_t>(f[1]);
    m_day = static_cast<uint16_t>(f[2]);
    m_hour = static_cast<uint16_t>(f[3]);
    m_minute = static_cast<uint16_t>(f[4]);
    m_second = static_cast<uint16_t>(f[5]);
    return true;
}

// ---- OLE dates and RFC 822 text (the date parser does the work) ----

double VornSysTime::toOleDate(bool local)
{
    // Converts this object, not a copy, so the caller's value stays in the requested form
    // afterwards.
    if (local)
        toLocalSysTime();
    else
        toGmtSysTime();
    double d = DateParser::kOleInvalid;
    DateParser dp;
    if (!dp.TmToVariant(m_year, m_month, m_day, m_hour, m_minute, m_second, d))
        return DateParser::kOleInvalid;
    return d;
}

bool VornSysTime::fromOleDate(bool isLocal, double oleDate)
{
    DateParser dp;
    struct tm t;
    if (!dp.VariantToTm(oleDate, t))
        return false;
    // isLocal labels the fields without shifting them. A date that cannot be converted has already
    // returned, leaving the value as it was.
    fromTmStruct(isLocal, t);
    return true;
}

void VornSysTime::getRfc822String(StringBuffer& out)
{
    DateParser dp;
    dp.generateDateRFC822(*this, out);
}

void VornSysTime::getRfc822StringX(XString& out)
{
    StringBuffer sb;
    DateParser dp;
    dp.generateDateRFC822(*this, sb);
    out.appendUtf8(sb.getString());
}

bool VornSysTime::setFromRfc822String(const char* text, LogBase& log)
{
    DateParser dp;
    return dp.parseRFC822Date(text, *this, log);
}

// ---- arithmetic ----

bool VornSysTime::addDays(int n)
{
    // Days are added to the local form, so the clock time stays the same across a summer-time
    // change, where adding 86400 seconds would move it by an hour.
    double d = toOleDate(true) + static_cast<double>(n);
    DateParser dp;
    dp.VariantToSystemTime(d, *this);
    return true;
}

void VornSysTime::addOneSecond()
{
    // The carry may cross a summer-time change, so the cached flag is dropped.
    m_isDst = -1;
    if (++m_second < 60)
        return;
    m_second = 0;
    if (++m_minute < 60)
        return;
    m_minute = 0;
    if (++m_hour < 24)
        return;
    m_hour = 0;
    // The month length depends on the year: 23:59:59 on 28 February becomes 1 March in 2023 but 29
    // February in 2024.
    if (++m_day <= numDaysThisMonth())
        return;
    m_day = 1;
    if (++m_month <= 12)
        return;
    m_month = 1;
    ++m_year;
}

int VornSysTime::numDaysThisMonth()
{
    // The clamp is written back to the value, so asking for the length can change an invalid
    // month.
    if (m_month == 0)
        m_month = 1;
    else if (m_month > 12)
        m_month = 12;
    return civil::daysInMonth(m_year, m_month);
}

int VornSysTime::getNumDaysOld()
{
    VornSysTime now;
    now.getCurrentGmt();
    double dNow = now.toOleDate(true);
    double dThis = toOleDate(true);
    // Written as a negated range test so that a NaN also ends here.
    if (!(dNow >= DateParser::kOleMin && dNow <= DateParser::kOleMax) ||
        !(dThis >= DateParser::kOleMin && dThis <= DateParser::kOleMax))
        return -9999;
    // The whole part of an OLE date is its day. Half a second away from zero keeps a midnight
    // stored as slightly less than a whole number from truncating to the wrong day, yet is too
    // little to push 23:59:59 over. The result counts local midnights, not 24-hour spans: 23:59
    // seen two minutes later is one day old.
    const double halfSec = 0.5 / 86400.0;
    long long nNow = static_cast<long long>(dNow > 0 ? dNow + halfSec : dNow - halfSec);
    long long nThis = static_cast<long long>(dThis > 0 ? dThis + halfSec : dThis - halfSec);
    return static_cast<int>(nNow - nThis);
}

bool VornSysTime::isAfter(VornSysTime& other)
{
    // Both objects are left in GMT form. Milliseconds do not enter the OLE date, so two times
    // within the same second are not after one another.
    double a = toOleDate(false);
    double b = other.toOleDate(false);
    return a > b;
}

int VornSysTime::getGmtOffsetInSeconds()
{
    // Works on a copy to keep this value GMT; the copy is local by then, so the call goes only one
    // level deep.
    if (!m_isLocal) {
        VornSysTime local;
        local.copyFrom(*this);
        local.toLocalSysTime();
        return local.getGmtOffsetInSeconds();
    }
    // The same fields read once as UTC and once as local time differ by the
    // offset in force at them.
    m_isLocal = false;
    int64_t asUtc = toUnixTime_gmt64();
    m_isLocal = true;
    int64_t asLocal = toUnixTime_gmt64();
    return static_cast<int>(asUtc - asLocal);
}

int VornSysTime::getDstDiff()
{
    // Today's offset less the one at this value: with 7200 now in summer and 3600 for a winter
    // date, the result is 3600.
    long now = static_cast<long>(time(nullptr));
    int offsetNow = static_cast<int>(localOffsetAt(now));
    return offsetNow - getGmtOffsetInSeconds();
}

int VornSysTime::getIsDst()
{
    if (!m_isLocal) {
        // Summer time at the instant, not at the same fields read locally.
        struct tm t;
        std::memset(&t, 0, sizeof(t));
        long secs = static_cast<long>(toUnixTime_gmt64());
        if (!vn_localtime_r(&secs, &t))
            return -1;
        return t.tm_isdst > 0 ? 1 : t.tm_isdst;
    }
    // The cache is trusted as it stands, so code that writes the public fields directly must also
    // set m_isDst to -1.
    if (m_isDst != -1)
        return m_isDst;
    struct tm t;
    fillTm(t);
    t.tm_isdst = -1;
    vn_mktime(&t);
    m_isDst = t.tm_isdst;
    return m_isDst;
}

void VornSysTime::logSysTime(const char* name, LogBase& log)
{
    LogContextExitor ctx(log, name);
    char buf[80];
    std::snprintf(buf, sizeof(buf), "%d/%d/%d %d:%02d:%02d", m_month, m_day, m_year, m_hour,
                  m_minute, m_second);
    log.LogData(m_isLocal ? "localDateTime" : "gmtDateTime", buf);
    if (m_fromUnknownTimezone)
        log.LogDataLong("fromUnknownTimezone", 1);
}
