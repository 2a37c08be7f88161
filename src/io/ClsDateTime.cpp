#include "io/ClsDateTime.h"

#include <time.h>

#include <cmath>
#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "io/CivilDate.h"
#include "io/ClsDtObj.h"
#include "io/DateParser.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"

ClsDateTime::ClsDateTime()
{
    m_classCode = kClsCodeDateTime;
    m_time.getCurrentGmt();
}

ClsDateTime::~ClsDateTime() {}

ClsDateTime* ClsDateTime::createNewCls()
{
    return new (std::nothrow) ClsDateTime();
}

void ClsDateTime::inForm(bool local, VornSysTime& out)
{
    out.copyFrom(m_time);
    if (local)
        out.toLocalSysTime();
    else
        out.toGmtSysTime();
}

int64_t ClsDateTime::instantSeconds(bool local, int& ms)
{
    VornSysTime t;
    t.copyFrom(m_time);
    int64_t secs = t.toUnixTime_gmt64();
    ms = t.m_milliseconds % 1000;
    return local ? gmtUnixToLocalUnix(static_cast<long>(secs)) : secs;
}

void ClsDateTime::setFromSeconds(bool local, int64_t secs, int ms)
{
    VornFileTime ft;
    ft.m_seconds = secs;
    ft.toSystemTime_gmt(m_time);
    m_time.m_milliseconds = static_cast<uint16_t>(ms);
    // Only relabel: the fields were computed as GMT.
    m_time.m_isLocal = local;
}

namespace {

// 100-nanosecond counts (ticks, FILETIME) from an epoch `offset` before
// 1970, in unsigned arithmetic so that any count wraps instead of
// overflowing; the milliseconds are kept, the rest of the fraction dropped.
uint64_t intervalsOf(int64_t secs, int ms, int64_t offset)
{
    return static_cast<uint64_t>(secs) * static_cast<uint64_t>(VornFileTime::kIntervalsPerSecond) +
           static_cast<uint64_t>(ms) * 10000u + static_cast<uint64_t>(offset);
}

void secondsOfIntervals(uint64_t v, int64_t offset, int64_t& secs, int& ms)
{
    int64_t since = static_cast<int64_t>(v - static_cast<uint64_t>(offset));
    secs = civil::floorDiv(since, VornFileTime::kIntervalsPerSecond);
    ms = static_cast<int>((since - secs * VornFileTime::kIntervalsPerSecond) / 10000);
}

}  // namespace

void ClsDateTime::SetFromCurrentSystemTime()
{
    CritSecExitor lock(this);
    m_time.getCurrentGmt();
}

long ClsDateTime::GetAsUnixTime(bool local)
{
    CritSecExitor lock(this);
    // The documented 32-bit form: the low 32 bits of the count, unsigned.
    VornSysTime t;
    t.copyFrom(m_time);
    uint32_t u = t.toUnixTime_gmt();
    if (local)
        return static_cast<long>(gmtUnixToLocalUnix(static_cast<long>(u)));
    return static_cast<long>(u);
}

long long ClsDateTime::GetAsUnixTime64(bool local)
{
    CritSecExitor lock(this);
    int ms;
    return static_cast<long long>(instantSeconds(local, ms));
}

double ClsDateTime::GetAsUnixTimeDbl(bool local)
{
    CritSecExitor lock(this);
    int ms;
    int64_t secs = instantSeconds(local, ms);
    return static_cast<double>(secs) + ms / 1000.0;
}

void ClsDateTime::SetFromUnixTime(bool local, long t)
{
    CritSecExitor lock(this);
    // The documented 32-bit form: the low 32 bits, unsigned.
    setFromSeconds(local, static_cast<int64_t>(static_cast<uint32_t>(t)), 0);
}

void ClsDateTime::SetFromUnixTime64(bool local, long long t)
{
    CritSecExitor lock(this);
    setFromSeconds(local, static_cast<int64_t>(t), 0);
}

void ClsDateTime::SetFromUnixTimeDbl(bool local, double t)
{
    CritSecExitor lock(this);
    // Out-of-range doubles would make the conversion undefined.
    if (!(t == t))
        t = 0;
    else if (t >= 9.2e18)
        t = 9.2e18;
    else if (t <= -9.2e18)
        t = -9.2e18;
    double whole = std::floor(t);
    int64_t secs = static_cast<int64_t>(whole);
    int ms = static_cast<int>(std::llround((t - whole) * 1000.0));
    if (ms >= 1000) {
        ++secs;
        ms -= 1000;
    }
    setFromSeconds(local, secs, ms);
}

void ClsDateTime::SetFromNtpTime(int ntp)
{
    // NTP era 0 counts unsigned seconds from 1900-01-01 (to 2036), 2208988800
    // before 1970.
    int64_t secs = static_cast<int64_t>(static_cast<uint32_t>(ntp)) - 2208988800LL;
    CritSecExitor lock(this);
    setFromSeconds(false, secs, 0);
}

long long ClsDateTime::GetAsDateTimeTicks(bool local)
{
    CritSecExitor lock(this);
    int ms;
    int64_t secs = instantSeconds(local, ms);
    return static_cast<long long>(intervalsOf(secs, ms, VornFileTime::kTicksEpochOffset));
}

void ClsDateTime::SetFromDateTimeTicks(bool local, long long ticks)
{
    CritSecExitor lock(this);
    int64_t secs;
    int ms;
    secondsOfIntervals(static_cast<uint64_t>(ticks), VornFileTime::kTicksEpochOffset, secs, ms);
    setFromSeconds(local, secs, ms);
}

void ClsDateTime::GetAsFileTime(bool local, _FILETIME& out)
{
    CritSecExitor lock(this);
    int ms;
    int64_t secs = instantSeconds(local, ms);
    uint64_t v = intervalsOf(secs, ms, VornFileTime::kFileTimeEpochOffset);
    out.dwLowDateTime = static_cast<unsigned long>(v & 0xFFFFFFFFULL);
    out.dwHighDateTime = static_cast<unsigned long>(v >> 32);
}

void ClsDateTime::SetFromFileTime(bool local, _FILETIME& in)
{
    CritSecExitor lock(this);
    uint64_t v = (static_cast<uint64_t>(in.dwHighDateTime & 0xFFFFFFFFUL) << 32) | (in.dwLowDateTime & 0xFFFFFFFFUL);
    int64_t secs;
    int ms;
    secondsOfIntervals(v, VornFileTime::kFileTimeEpochOffset, secs, ms);
    setFromSeconds(local, secs, ms);
}

void ClsDateTime::GetAsSystemTime(bool local, _SYSTEMTIME& out)
{
    CritSecExitor lock(this);
    VornSysTime t;
    inForm(local, t);
    t.toSYSTEMTIME(out);
}

void ClsDateTime::SetFromSystemTime(bool local, _SYSTEMTIME& in)
{
    CritSecExitor lock(this);
    m_time.fromSYSTEMTIME(in, local);
}

void ClsDateTime::GetAsTmStruct(bool local, struct tm& out)
{
    CritSecExitor lock(this);
    // The breakdown of the instant itself, with the zone's DST flag and
    // offset for local time.
    int ms;
    long secs = static_cast<long>(instantSeconds(false, ms));
    std::memset(&out, 0, sizeof(out));
    if (local) {
        vn_localtime_r(&secs, &out);
    } else {
        time_t tt = static_cast<time_t>(secs);
        gmtime_r(&tt, &out);
    }
}

void ClsDateTime::SetFromTmStruct(bool local, struct tm& in)
{
    CritSecExitor lock(this);
    m_time.fromTmStruct(local, in);
}

double ClsDateTime::GetAsOleDate(bool local)
{
    CritSecExitor lock(this);
    VornSysTime t;
    inForm(local, t);
    double d = DateParser::kOleInvalid;
    if (!DateParser().TmToVariant(t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second, d))
        return DateParser::kOleInvalid;
    return d;
}

void ClsDateTime::SetFromOleDate(bool local, double d)
{
    CritSecExitor lock(this);
    m_time.fromOleDate(local, d);
}

void ClsDateTime::dosWords(bool local, unsigned short& dosDate, unsigned short& dosTime)
{
    VornSysTime t;
    inForm(local, t);
    dosDate = 0;
    dosTime = 0;
    t.toDosDateTime(false, dosDate, dosTime, nullptr);
}

unsigned long ClsDateTime::GetAsDosDate(bool local)
{
    CritSecExitor lock(this);
    unsigned short d, t;
    dosWords(local, d, t);
    return (static_cast<unsigned long>(d) << 16) | t;
}

unsigned short ClsDateTime::GetDosDateHigh(bool local)
{
    CritSecExitor lock(this);
    unsigned short d, t;
    dosWords(local, d, t);
    return d;
}

unsigned short ClsDateTime::GetDosDateLow(bool local)
{
    CritSecExitor lock(this);
    unsigned short d, t;
    dosWords(local, d, t);
    return t;
}

void ClsDateTime::SetFromDosDate(bool local, unsigned long dosDateTime)
{
    SetFromDosDate2(local, static_cast<unsigned short>((dosDateTime >> 16) & 0xFFFF),
                    static_cast<unsigned short>(dosDateTime & 0xFFFF));
}

void ClsDateTime::SetFromDosDate2(bool local, unsigned short dosDate, unsigned short dosTime)
{
    CritSecExitor lock(this);
    m_time.fromDosDateTime(dosDate, dosTime, nullptr);
    m_time.m_isLocal = local;
}

bool ClsDateTime::GetAsRfc822(bool local, XString& out)
{
    CritSecExitor lock(this);
    VornSysTime t;
    inForm(local, t);
    StringBuffer sb;
    DateParser dp;
    dp.generateDateRFC822(t, sb);
    out.clear();
    out.appendSbUtf8(sb);
    return true;
}

bool ClsDateTime::SetFromRfc822(XString& text)
{
    CritSecExitor lock(this);
    enterContextBase("SetFromRfc822");
    // A text that names no date leaves the held value as it was.
    DateParser dp;
    const char* s = text.getUtf8();
    bool ok = dp.parseRFC822Date(s ? s : "", m_time, m_log);
    m_log.LeaveContext();
    return ok;
}

void ClsDateTime::GetAsDtObj(bool local, ClsDtObj& dt)
{
    CritSecExitor lock(this);
    VornSysTime t;
    inForm(local, t);
    dt.m_year = t.m_year;
    dt.m_month = t.m_month;
    dt.m_day = t.m_day;
    dt.m_hour = t.m_hour;
    dt.m_minute = t.m_minute;
    dt.m_second = t.m_second;
    dt.m_utc = !local;
}

ClsDtObj* ClsDateTime::GetDtObj(bool local)
{
    ClsDtObj* dt = ClsDtObj::createNewCls();
    if (dt)
        GetAsDtObj(local, *dt);
    return dt;
}

// Date objects store any value; the held value is kept within the ranges
// the RFC 822 and day-of-week code index their tables by.
static int clampInt(int v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

bool ClsDateTime::SetFromDtObj(ClsDtObj& dt)
{
    CritSecExitor lock(this);
    DateParser dp;
    int year = clampInt(dt.m_year, 1, 9999);
    int month = clampInt(dt.m_month, 1, 12);
    int day = clampInt(dt.m_day, 1, civil::daysInMonth(year, month));
    m_time.m_year = static_cast<uint16_t>(year);
    m_time.m_month = static_cast<uint16_t>(month);
    m_time.m_day = static_cast<uint16_t>(day);
    m_time.m_hour = static_cast<uint16_t>(clampInt(dt.m_hour, 0, 23));
    m_time.m_minute = static_cast<uint16_t>(clampInt(dt.m_minute, 0, 59));
    m_time.m_second = static_cast<uint16_t>(clampInt(dt.m_second, 0, 59));
    m_time.m_milliseconds = 0;
    m_time.m_dayOfWeek = static_cast<uint16_t>(dp.DayOfWeek(year, month, day));
    m_time.m_isDst = -1;
    m_time.m_isLocal = !dt.m_utc;
    m_time.m_fromUnknownTimezone = false;
    return true;
}

bool ClsDateTime::Serialize(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    ClsDtObj* dt = ClsDtObj::createNewCls();
    if (!dt)
        return true;
    GetAsDtObj(false, *dt);
    XString text;
    dt->Serialize(text);
    out.appendUtf8(text.getUtf8());
    dt->deleteSelf();
    return true;
}

bool ClsDateTime::DeSerialize(XString& text)
{
    CritSecExitor lock(this);
    ClsDtObj* dt = ClsDtObj::createNewCls();
    if (!dt)
        return false;
    bool ok = dt->DeSerialize(text);
    if (ok)
        SetFromDtObj(*dt);
    dt->deleteSelf();
    return ok;
}

bool ClsDateTime::AddDays(int n)
{
    CritSecExitor lock(this);
    m_time.addDays(n);
    return true;
}

int ClsDateTime::get_UtcOffset()
{
    CritSecExitor lock(this);
    return m_time.getGmtOffsetInSeconds();
}

int ClsDateTime::get_IsDst()
{
    CritSecExitor lock(this);
    return m_time.getIsDst();
}

void ClsDateTime::setFromVornSysTime(VornSysTime& t)
{
    CritSecExitor lock(this);
    m_time.copyFrom(t);
}

void ClsDateTime::toVornFileTimeUtc(VornFileTime& out)
{
    m_time.toFileTime_gmt(out);
}
