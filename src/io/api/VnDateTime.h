#pragma once

#include <time.h>

#include "FILETIME.h"
#include "SYSTEMTIME.h"
#include "VnMultiByteBase.h"

class ClsDateTime;
class VnDtObj;
class VnString;
class VnTask;

/// One point in time, converted between Unix time, NTP time, .NET ticks,
/// FILETIME and SYSTEMTIME records, struct tm, MS-DOS words, OLE dates,
/// RFC 822 text and date objects. Each getter and setter takes local (true)
/// or GMT (false); no getter changes the value, every instant from year 1 to
/// 9999 survives each 64-bit form. Members return the implementation's result
/// as it is and leave LastMethodSuccess alone.
class VORN_EXPORT VnDateTime : public VnMultiByteBase {
public:
    /// A date-time set to no particular instant; set it with one of the SetFrom members.
    VnDateTime();
    ~VnDateTime() override;

    /// Null when memory is exhausted.
    static VnDateTime* createNew();
    /// Adopts impl and the reference that comes with it.
    void inject(ClsDateTime* impl);

    /// 1 when daylight-saving time is in force at the value, 0 when not, -1
    /// when the platform cannot tell.
    int get_IsDst();
    /// Seconds east of UTC in force at the value.
    int get_UtcOffset();

    /// The result is local time.
    bool AddDays(int numDays);
    /// Sets the value from the text of Serialize.
    void DeSerialize(const char* serializedDateTime);
    /// The value in 100-nanosecond ticks since 0001-01-01, in local time or UTC, with
    /// its milliseconds.
    long long GetAsDateTimeTicks(bool local);
    /// Date word in the high 16 bits, time word in the low 16. The words hold
    /// 1980-01-01 to 2107-12-31 in two-second steps: an odd second rounds up, a
    /// time outside gives the nearest end, in this result only.
    unsigned long GetAsDosDate(bool local);
    /// The DOS date word of GetAsDosDate.
    unsigned short GetDosDateHigh(bool local);
    /// The DOS time word of GetAsDosDate.
    unsigned short GetDosDateLow(bool local);
    /// The value as a FILETIME (UTC ticks since 1601, or local time when local),
    /// with its milliseconds; 1601 is the earliest year it holds.
    void GetAsFileTime(bool local, _FILETIME& out);
    /// Days since 1899-12-30 with the time of day as fraction, to the second, for
    /// 0100-01-01 to 9999-12-31; 2.0 when the value is no valid date.
    double GetAsOleDate(bool local);
    ///@{
    /// The value as an RFC 822 date, in local time with its offset or as GMT; false on
    /// failure. getAsRfc822 returns the text from the result ring, null on failure.
    bool GetAsRfc822(bool local, VnString& out);
    const char* getAsRfc822(bool local);
    ///@}
    /// The value's calendar fields, in local time or UTC.
    void GetAsSystemTime(bool local, _SYSTEMTIME& out);
    /// The value's calendar fields as a struct tm, in local time or UTC.
    void GetAsTmStruct(bool local, struct tm& out);
    /// Unsigned 32 bits, so valid from 1970 to 2106.
    long GetAsUnixTime(bool local);
    /// Seconds since 1970 as a 64-bit value.
    long long GetAsUnixTime64(bool local);
    /// Seconds since 1970 in 64 bits, with the milliseconds as fraction.
    double GetAsUnixTimeDbl(bool local);
    /// Owned by the caller; null when memory is exhausted.
    VnDtObj* GetDtObj(bool local);
    /// False, nothing changed, when the task holds no date-time result.
    bool LoadTaskResult(VnTask& task);
    ///@{
    /// Seven numbers, the value as GMT: "2024 1 15 12 45 0 1".
    bool Serialize(VnString& out);
    const char* serialize();
    ///@}
    /// Sets the value to now.
    void SetFromCurrentSystemTime();
    /// Sets the value from 100-nanosecond ticks since 0001-01-01.
    void SetFromDateTimeTicks(bool local, long long ticks);
    /// Sets the value from a DOS date (high 16 bits) and time (low 16 bits).
    void SetFromDosDate(bool local, unsigned long dosDateTime);
    /// Sets the value from a DOS date word and time word.
    void SetFromDosDate2(bool local, unsigned short dosDate, unsigned short dosTime);
    /// Sets the value from dtObj's fields; false when dtObj has no implementation.
    bool SetFromDtObj(VnDtObj& dtObj);
    /// Sets the value from a FILETIME.
    void SetFromFileTime(bool local, _FILETIME& ft);
    /// Sets the value from NTP seconds: the 32 bits unsigned, counted from
    /// 1900-01-01 (era 0, to 2036-02-07).
    void SetFromNtpTime(int ntpTime);
    /// 0100-01-01 00:00:00 to 9999-12-31 23:59:59, rounded to the second; a date
    /// outside leaves the value unchanged.
    void SetFromOleDate(bool local, double oleDate);
    /// Reads RFC 5322, HTTP and ISO 8601 dates; a text that names no date gives
    /// false, leaves the value as it was, and LastErrorText names the text.
    bool SetFromRfc822(const char* rfc822Str);
    /// Sets the value from calendar fields, taken as local time or UTC.
    void SetFromSystemTime(bool local, _SYSTEMTIME& sysTime);
    /// Sets the value from a struct tm, taken as local time or UTC.
    void SetFromTmStruct(bool local, struct tm& tmbuf);
    /// t is read as GMT seconds; local marks the fields local, so a local
    /// Unix time (UTC plus offset) reads back as itself.
    void SetFromUnixTime(bool local, long t);
    /// SetFromUnixTime for 64-bit seconds.
    void SetFromUnixTime64(bool local, long long t);
    /// SetFromUnixTime for seconds with their fraction, kept to the millisecond.
    void SetFromUnixTimeDbl(bool local, double t);

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnDateTime(const VnDateTime&) = delete;
    VnDateTime& operator=(const VnDateTime&) = delete;
    ///@}

private:
    ClsDateTime* dt() const;
};
