#include "io/VornFileTime.h"

#include <time.h>

#include "frame/LogBase.h"
#include "io/CivilDate.h"
#include "io/VornSysTime.h"

VornFileTime::VornFileTime()
    : m_seconds(0), m_timeOfDayKnown(true), m_secondsKnown(true), m_fromUnknownTimezone(false)
{
}

void VornFileTime::clear()
{
    m_seconds = 0;
    m_timeOfDayKnown = true;
    m_secondsKnown = true;
    m_fromUnknownTimezone = false;
}

void VornFileTime::copyFrom(VornFileTime& other)
{
    m_seconds = other.m_seconds;
    m_timeOfDayKnown = other.m_timeOfDayKnown;
    m_secondsKnown = other.m_secondsKnown;
    m_fromUnknownTimezone = other.m_fromUnknownTimezone;
}

void VornFileTime::getCurrentGmt()
{
    m_seconds = static_cast<int64_t>(time(nullptr));
}

void VornFileTime::getCurrentLocal()
{
    m_seconds = gmtUnixToLocalUnix(static_cast<long>(time(nullptr)));
}

void VornFileTime::toLocalFileTime_careful()
{
    m_seconds = gmtUnixToLocalUnix(static_cast<long>(m_seconds));
}

uint32_t VornFileTime::toUnixTime32() const
{
    return static_cast<uint32_t>(static_cast<uint64_t>(m_seconds));
}

void VornFileTime::fromUnixTime32(unsigned int t, unsigned int)
{
    m_seconds = static_cast<int64_t>(t);
}

// The FILETIME arithmetic runs in unsigned 64 bits so that absurd inputs wrap
// instead of overflowing a signed value.
uint64_t VornFileTime::fileTimeValue() const
{
    return static_cast<uint64_t>(m_seconds) * static_cast<uint64_t>(kIntervalsPerSecond) +
           static_cast<uint64_t>(kFileTimeEpochOffset);
}

void VornFileTime::fromFileTimeValue(uint64_t v)
{
    int64_t since1970 = static_cast<int64_t>(v - static_cast<uint64_t>(kFileTimeEpochOffset));
    m_seconds = since1970 / kIntervalsPerSecond;
}

void VornFileTime::setFileTime(unsigned int high, unsigned int low)
{
    fromFileTimeValue((static_cast<uint64_t>(high) << 32) | low);
}

void VornFileTime::fromFILETIME(_FILETIME& in)
{
    uint64_t low = in.dwLowDateTime & 0xFFFFFFFFUL;
    uint64_t high = in.dwHighDateTime & 0xFFFFFFFFUL;
    fromFileTimeValue((high << 32) | low);
}

void VornFileTime::toFILETIME(_FILETIME& out) const
{
    uint64_t v = fileTimeValue();
    out.dwLowDateTime = static_cast<unsigned long>(v & 0xFFFFFFFFULL);
    out.dwHighDateTime = static_cast<unsigned long>(v >> 32);
}

uint32_t VornFileTime::getLowDateTime() const
{
    return static_cast<uint32_t>(fileTimeValue() & 0xFFFFFFFFULL);
}

uint32_t VornFileTime::getHighDateTime() const
{
    return static_cast<uint32_t>(fileTimeValue() >> 32);
}

int64_t VornFileTime::getDateTimeTicks() const
{
    uint64_t v = static_cast<uint64_t>(m_seconds) * static_cast<uint64_t>(kIntervalsPerSecond) +
                 static_cast<uint64_t>(kTicksEpochOffset);
    return static_cast<int64_t>(v);
}

void VornFileTime::fromDateTimeTicks(long long ticks)
{
    int64_t since1970 = static_cast<int64_t>(static_cast<uint64_t>(ticks) -
                                             static_cast<uint64_t>(kTicksEpochOffset));
    m_seconds = since1970 / kIntervalsPerSecond;
}

void VornFileTime::toSystemTime_gmt(VornSysTime& out) const
{
    out.clear();
    // Calendar arithmetic of our own: the same fields for every count on
    // every platform. A count whose year the fields cannot hold leaves the
    // cleared value rather than another date.
    int64_t days = civil::floorDiv(m_seconds, 86400);
    int64_t rest = m_seconds - days * 86400;
    int64_t y;
    int m, d;
    civil::civilFromDays(days, y, m, d);
    if (y >= 0 && y <= 65535) {
        out.m_year = static_cast<uint16_t>(y);
        out.m_month = static_cast<uint16_t>(m);
        out.m_day = static_cast<uint16_t>(d);
        out.m_dayOfWeek = static_cast<uint16_t>(civil::dayOfWeek(days));
        out.m_hour = static_cast<uint16_t>(rest / 3600);
        out.m_minute = static_cast<uint16_t>((rest / 60) % 60);
        out.m_second = static_cast<uint16_t>(rest % 60);
    }
    out.m_timeOfDayKnown = m_timeOfDayKnown;
    out.m_secondsKnown = m_secondsKnown;
    out.m_fromUnknownTimezone = m_fromUnknownTimezone;
}

void VornFileTime::toSystemTime_local(VornSysTime& out) const
{
    toSystemTime_gmt(out);
    out.m_isLocal = true;
}

void VornFileTime::logFileTimeAsGmt(const char* name, LogBase& log) const
{
    VornSysTime st;
    toSystemTime_gmt(st);
    st.logSysTime(name, log);
}

int VornFileTime::compareFileTimeExact(VornFileTime& a, VornFileTime& b)
{
    if (a.m_seconds < b.m_seconds)
        return -1;
    return a.m_seconds > b.m_seconds ? 1 : 0;
}

int VornFileTime::compareFileTimeNearestSec(VornFileTime& a, VornFileTime& b)
{
    uint32_t x = a.toUnixTime32();
    uint32_t y = b.toUnixTime32();
    if (x < y)
        return -1;
    return x > y ? 1 : 0;
}
