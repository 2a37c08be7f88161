#include "io/ClsDateTime.h"

#include <new>

#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "io/ClsDtObj.h"
#include "io/DateParser.h"
#include "io/VornFileTime.h"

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

void ClsDateTime::toForm(bool local)
{
    if (local)
        m_time.toLocalSysTime();
    else
        m_time.toGmtSysTime();
}

void ClsDateTime::setFromFileTimeSeconds(bool local, VornFileTime& ft)
{
    ft.toSystemTime_gmt(m_time);
    // Only relabel: the fields were computed as GMT.
    m_time.m_isLocal = local;
}

void ClsDateTime::SetFromCurrentSystemTime()
{
    CritSecExitor lock(this);
    m_time.getCurrentGmt();
}

long ClsDateTime::GetAsUnixTime(bool local)
{
    CritSecExitor lock(this);
    uint32_t t = m_time.toUnixTime_gmt();
    if (local)
        return static_cast<long>(gmtUnixToLocalUnix(static_cast<long>(t)));
    return static_cast<long>(t);
}

long long ClsDateTime::GetAsUnixTime64(bool local)
{
    CritSecExitor lock(this);
    int64_t t = m_time.toUnixTime_gmt64();
    if (local)
        return static_cast<long long>(gmtUnixToLocalUnix(static_cast<long>(t)));
    return static_cast<long long>(t);
}

double ClsDateTime::GetAsUnixTimeDbl(bool local)
{
    return static_cast<double>(GetAsUnixTime(local));
}

void ClsDateTime::SetFromUnixTime(bool local, long t)
{
    CritSecExitor lock(this);
    VornFileTime ft;
    ft.fromUnixTime32(static_cast<unsigned int>(t), 0);
    setFromFileTimeSeconds(local, ft);
}

void ClsDateTime::SetFromUnixTime64(bool local, long long t)
{
    CritSecExitor lock(this);
    VornFileTime ft;
    ft.m_seconds = static_cast<int64_t>(t);
    setFromFileTimeSeconds(local, ft);
}

void ClsDateTime::SetFromUnixTimeDbl(bool local, double t)
{
    // Out-of-range doubles would make the conversion undefined.
    long long v;
    if (!(t == t))
        v = 0;
    else if (t >= 9.2e18)
        v = 9200000000000000000LL;
    else if (t <= -9.2e18)
        v = -9200000000000000000LL;
    else
        v = static_cast<long long>(t);
    SetFromUnixTime64(local, v);
}

void ClsDateTime::SetFromNtpTime(int ntp)
{
    // NTP counts from 1900: adding 2085978496 mod 2^32 subtracts 2208988800.
    uint32_t unixTime = static_cast<uint32_t>(ntp) + 2085978496u;
    SetFromUnixTime(false, static_cast<long>(unixTime));
}

long long ClsDateTime::GetAsDateTimeTicks(bool local)
{
    CritSecExitor lock(this);
    VornFileTime ft;
    m_time.toFileTime_gmt(ft);
    if (local)
        ft.toLocalFileTime_careful();
    return static_cast<long long>(ft.getDateTimeTicks());
}

void ClsDateTime::SetFromDateTimeTicks(bool local, long long ticks)
{
    CritSecExitor lock(this);
    VornFileTime ft;
    ft.fromDateTimeTicks(ticks);
    setFromFileTimeSeconds(local, ft);
}

void ClsDateTime::GetAsFileTime(bool local, _FILETIME& out)
{
    CritSecExitor lock(this);
    VornFileTime ft;
    m_time.toFileTime_gmt(ft);
    if (local)
        ft.toLocalFileTime_careful();
    ft.toFILETIME(out);
}

void ClsDateTime::SetFromFileTime(bool local, _FILETIME& in)
{
    CritSecExitor lock(this);
    VornFileTime ft;
    ft.fromFILETIME(in);
    setFromFileTimeSeconds(local, ft);
}

void ClsDateTime::GetAsSystemTime(bool local, _SYSTEMTIME& out)
{
    CritSecExitor lock(this);
    toForm(local);
    m_time.toSYSTEMTIME(out);
}

void ClsDateTime::SetFromSystemTime(bool local, _SYSTEMTIME& in)
{
    CritSecExitor lock(this);
    m_time.fromSYSTEMTIME(in, local);
}

void ClsDateTime::GetAsTmStruct(bool local, struct tm& out)
{
    CritSecExitor lock(this);
    toForm(local);
    m_time.toTmStruct(out);
}

void ClsDateTime::SetFromTmStruct(bool local, struct tm& in)
{
    CritSecExitor lock(this);
    m_time.fromTmStruct(local, in);
}

double ClsDateTime::GetAsOleDate(bool local)
{
    CritSecExitor lock(this);
    toForm(local);
    return m_time.toOleDate(local);
}

void ClsDateTime::SetFromOleDate(bool local, double d)
{
    CritSecExitor lock(this);
    m_time.fromOleDate(local, d);
}

void ClsDateTime::dosWords(bool local, unsigned short& dosDate, unsigned short& dosTime)
{
    toForm(local);
    dosDate = 0;
    dosTime = 0;
    m_time.toDosDateTime(false, dosDate, dosTime, nullptr);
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
    toForm(local);
    StringBuffer sb;
    DateParser dp;
    dp.generateDateRFC822(m_time, sb);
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
    toForm(local);
    dt.m_year = m_time.m_year;
    dt.m_month = m_time.m_month;
    dt.m_day = m_time.m_day;
    dt.m_hour = m_time.m_hour;
    dt.m_minute = m_time.m_minute;
    dt.m_second = m_time.m_second;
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
    int day = clampInt(dt.m_day, 1, 31);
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
