// One point in time, converted between Unix time, NTP time, .NET ticks,
// FILETIME and SYSTEMTIME records, struct tm, MS-DOS words, OLE dates,
// RFC 822 text and date objects. Each getter and setter takes local (true)
// or GMT (false). Members return the implementation's result as it is and
// leave LastMethodSuccess alone.
#pragma once

#include <time.h>

#include "FILETIME.h"
#include "SYSTEMTIME.h"
#include "VnMultiByteBase.h"

class ClsDateTime;
class VnDtObj;
class VnString;
class VnTask;

class VORN_EXPORT VnDateTime : public VnMultiByteBase {
public:
    VnDateTime();
    ~VnDateTime() override;

    // Null when memory is exhausted.
    static VnDateTime* createNew();
    // Adopts impl and the reference that comes with it.
    void inject(ClsDateTime* impl);

    // 1 when daylight-saving time is in force at the value, 0 when not, -1
    // when the platform cannot tell.
    int get_IsDst();
    // Seconds east of UTC in force at the value.
    int get_UtcOffset();

    // The result is local time.
    bool AddDays(int numDays);
    void DeSerialize(const char* serializedDateTime);
    long long GetAsDateTimeTicks(bool local);
    // Date word in the high 16 bits, time word in the low 16.
    unsigned long GetAsDosDate(bool local);
    unsigned short GetDosDateHigh(bool local);
    unsigned short GetDosDateLow(bool local);
    void GetAsFileTime(bool local, _FILETIME& out);
    // 2.0 when the value is no valid date.
    double GetAsOleDate(bool local);
    bool GetAsRfc822(bool local, VnString& out);
    const char* getAsRfc822(bool local);
    void GetAsSystemTime(bool local, _SYSTEMTIME& out);
    void GetAsTmStruct(bool local, struct tm& out);
    // Unsigned 32 bits, so valid from 1970 to 2106.
    long GetAsUnixTime(bool local);
    long long GetAsUnixTime64(bool local);
    double GetAsUnixTimeDbl(bool local);
    // Owned by the caller; null when memory is exhausted.
    VnDtObj* GetDtObj(bool local);
    // False, nothing changed, when the task holds no date-time result.
    bool LoadTaskResult(VnTask& task);
    // Seven numbers, the value as GMT: "2024 1 15 12 45 0 1".
    bool Serialize(VnString& out);
    const char* serialize();
    void SetFromCurrentSystemTime();
    void SetFromDateTimeTicks(bool local, long long ticks);
    void SetFromDosDate(bool local, unsigned long dosDateTime);
    void SetFromDosDate2(bool local, unsigned short dosDate, unsigned short dosTime);
    bool SetFromDtObj(VnDtObj& dtObj);
    void SetFromFileTime(bool local, _FILETIME& ft);
    void SetFromNtpTime(int ntpTime);
    // Out-of-range dates leave the value unchanged.
    void SetFromOleDate(bool local, double oleDate);
    // Malformed text leaves the current local time; LastErrorText says why.
    bool SetFromRfc822(const char* rfc822Str);
    void SetFromSystemTime(bool local, _SYSTEMTIME& sysTime);
    void SetFromTmStruct(bool local, struct tm& tmbuf);
    // t is read as GMT seconds; local marks the fields local, so a local
    // Unix time (UTC plus offset) reads back as itself.
    void SetFromUnixTime(bool local, long t);
    void SetFromUnixTime64(bool local, long long t);
    void SetFromUnixTimeDbl(bool local, double t);

    VnDateTime(const VnDateTime&) = delete;
    VnDateTime& operator=(const VnDateTime&) = delete;

private:
    ClsDateTime* dt() const;
};
