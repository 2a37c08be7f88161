#include "io/ClsDtObj.h"

#include <cstdio>
#include <new>

#include "core/XString.h"
#include "io/CivilDate.h"

ClsDtObj::ClsDtObj()
    : m_month(1), m_day(1), m_year(1900), m_hour(0), m_minute(0), m_second(0), m_utc(false)
{
    m_classCode = kClsCodeDtObj;
}

ClsDtObj::~ClsDtObj() {}

ClsDtObj* ClsDtObj::createNewCls()
{
    return new (std::nothrow) ClsDtObj();
}

static void clampField(int& v, int lo, int hi)
{
    if (v > hi)
        v = hi;
    else if (v < lo)
        v = lo;
}

bool ClsDtObj::Serialize(XString& out)
{
    // Into a real date: the day within its month's length (29 February only
    // in leap years).
    clampField(m_year, 1, 9999);
    clampField(m_month, 1, 12);
    clampField(m_day, 1, civil::daysInMonth(m_year, m_month));
    clampField(m_hour, 0, 23);
    clampField(m_minute, 0, 59);
    clampField(m_second, 0, 59);
    char buf[96];
    snprintf(buf, sizeof(buf), "%d %d %d %d %d %d %d", m_year, m_month, m_day, m_hour, m_minute,
             m_second, m_utc ? 1 : 0);
    out.clear();
    out.appendUtf8(buf);
    return true;
}

bool ClsDtObj::DeSerialize(XString& text)
{
    int utc = 0;
    const char* s = text.getUtf8();
    if (!s)
        s = "";
    int n = sscanf(s, "%d %d %d %d %d %d %d", &m_year, &m_month, &m_day, &m_hour, &m_minute,
                   &m_second, &utc);
    m_utc = (n == 7 && utc != 0);
    return n == 7;
}
