// A broken-down calendar date and time that knows whether it is local time or
// GMT, plus the free helpers around the C library's time functions.
#pragma once

#include <time.h>

#include <cstdint>

#include "core/VornObject.h"
#include "io/api/SYSTEMTIME.h"

class LogBase;
class StringBuffer;
class XString;
class VornFileTime;

// Calls tzset once per process, before the first local-time computation.
void vn_tzset();
struct tm* vn_localtime_r(const long* t, struct tm* out);
long vn_mktime(struct tm* t);
int64_t vn_mktime64(struct tm* t);
// t plus the local UTC offset in force at t.
int64_t gmtUnixToLocalUnix(long t);
// POSIX seconds-since-the-Epoch of the record taken as UTC (uses tm_yday, not
// month and day); -1 for years before 1970.
int64_t tm_to_unixTime64(const struct tm* t);

class VornSysTime : public VornObject {
public:
    VornSysTime();
    ~VornSysTime() override;

    void clear();
    void copyFrom(const VornSysTime& other);

    void getCurrentGmt();
    void getCurrentLocal();
    void toLocalSysTime();
    void toGmtSysTime();

    void toFileTime_gmt(VornFileTime& out);
    uint32_t toUnixTime_gmt();
    int64_t toUnixTime_gmt64();
    // Normalises out with the fields taken as local time; returns its Unix time.
    int64_t toTmStruct(struct tm& out);
    void fromTmStruct(bool isLocal, struct tm& in);

    void toSYSTEMTIME(_SYSTEMTIME& out) const;
    void fromSYSTEMTIME(const _SYSTEMTIME& in, bool isLocal);

    // MS-DOS date and time words of the value (as local time when toLocal):
    // seconds rounded up to even ones, a time outside 1980-01-01 00:00:00 to
    // 2107-12-31 23:59:58 given as the nearest end. The value is unchanged.
    void toDosDateTime(bool toLocal, unsigned short& dosDate, unsigned short& dosTime, LogBase* log) const;
    void fromDosDateTime(unsigned short dosDate, unsigned short dosTime, LogBase* log);
    bool fromAsnUtcDateTime(const char* text, LogBase& log);

    double toOleDate(bool local);
    bool fromOleDate(bool isLocal, double oleDate);

    void getRfc822String(StringBuffer& out);
    void getRfc822StringX(XString& out);
    bool setFromRfc822String(const char* text, LogBase& log);

    bool addDays(int n);
    void addOneSecond();
    int numDaysThisMonth();
    int getNumDaysOld();
    bool isAfter(VornSysTime& other);
    int getGmtOffsetInSeconds();
    int getDstDiff();
    int getIsDst();

    void logSysTime(const char* name, LogBase& log);

    // Field order and widths are those of _SYSTEMTIME.
    uint16_t m_year;
    uint16_t m_month;
    uint16_t m_dayOfWeek;  // 0 = Sunday, as tm_wday
    uint16_t m_day;
    uint16_t m_hour;
    uint16_t m_minute;
    uint16_t m_second;
    uint16_t m_milliseconds;
    bool m_isLocal;
    // How much of the value a source gave; both set by default. A listing
    // line with a date and hh:mm clears the seconds, one with a date only
    // clears both. They travel unchanged through VornFileTime.
    bool m_timeOfDayKnown;
    bool m_secondsKnown;
    // MS-DOS times and FTP listing times carry no zone.
    bool m_fromUnknownTimezone;
    int32_t m_isDst;             // -1 until mktime has been asked

private:
    void fillTm(struct tm& t) const;
};
