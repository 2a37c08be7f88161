// One point in time as signed seconds since 1970-01-01 00:00:00 UTC, with the
// conversions to system-time words, .NET ticks and broken-down time.
#pragma once

#include <cstdint>

#include "io/api/FILETIME.h"

class LogBase;
class VornSysTime;

class VornFileTime {
public:
    // 100-ns intervals from 1601-01-01 and .NET ticks from 0001-01-01, each up
    // to 1970-01-01.
    static constexpr int64_t kFileTimeEpochOffset = 116444736000000000LL;
    static constexpr int64_t kTicksEpochOffset = 621355968000000000LL;
    static constexpr int64_t kIntervalsPerSecond = 10000000LL;

    VornFileTime();

    void clear();
    void copyFrom(VornFileTime& other);

    void getCurrentGmt();
    void getCurrentLocal();
    void toLocalFileTime_careful();

    uint32_t toUnixTime32() const;
    void fromUnixTime32(unsigned int t, unsigned int unused);

    void setFileTime(unsigned int high, unsigned int low);
    void fromFILETIME(_FILETIME& in);
    void toFILETIME(_FILETIME& out) const;
    uint32_t getLowDateTime() const;
    uint32_t getHighDateTime() const;

    int64_t getDateTimeTicks() const;
    void fromDateTimeTicks(long long ticks);

    void toSystemTime_gmt(VornSysTime& out) const;
    // For seconds already shifted to local time.
    void toSystemTime_local(VornSysTime& out) const;

    void logFileTimeAsGmt(const char* name, LogBase& log) const;

    static int compareFileTimeExact(VornFileTime& a, VornFileTime& b);
    static int compareFileTimeNearestSec(VornFileTime& a, VornFileTime& b);

    int64_t m_seconds;
    // The markers of VornSysTime, carried unchanged both ways.
    bool m_timeOfDayKnown;
    bool m_secondsKnown;
    bool m_fromUnknownTimezone;

private:
    uint64_t fileTimeValue() const;
    void fromFileTimeValue(uint64_t v);
};
