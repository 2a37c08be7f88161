// One point in time, converted between Unix, NTP, .NET tick, FILETIME,
// SYSTEMTIME, struct tm, MS-DOS, OLE, RFC 822 and date-object forms. Each
// getter and setter takes local (true) or GMT (false). Many getters convert
// the held value in place to the requested form; the instant is unchanged.
#pragma once

#include <time.h>

#include "frame/ClsBase.h"
#include "io/VornSysTime.h"
#include "io/api/FILETIME.h"
#include "io/api/SYSTEMTIME.h"

class XString;
class ClsDtObj;
class VornFileTime;

class ClsDateTime : public ClsBase {
public:
    ClsDateTime();
    ~ClsDateTime() override;

    // A new object holding the current time as GMT; null when memory is
    // exhausted.
    static ClsDateTime* createNewCls();
    static ClsDateTime* createNewObject() { return createNewCls(); }

    void SetFromCurrentSystemTime();

    // Unsigned 32 bits (1970 to 2106); local adds the offset in force then.
    long GetAsUnixTime(bool local);
    long long GetAsUnixTime64(bool local);
    double GetAsUnixTimeDbl(bool local);
    // t is read as GMT seconds; local then marks the fields local, so a
    // local Unix time (UTC plus offset) reads back as itself.
    void SetFromUnixTime(bool local, long t);
    void SetFromUnixTime64(bool local, long long t);
    void SetFromUnixTimeDbl(bool local, double t);
    void SetFromNtpTime(int ntp);

    long long GetAsDateTimeTicks(bool local);
    void SetFromDateTimeTicks(bool local, long long ticks);
    void GetAsFileTime(bool local, _FILETIME& out);
    void SetFromFileTime(bool local, _FILETIME& in);
    void GetAsSystemTime(bool local, _SYSTEMTIME& out);
    void SetFromSystemTime(bool local, _SYSTEMTIME& in);
    void GetAsTmStruct(bool local, struct tm& out);
    void SetFromTmStruct(bool local, struct tm& in);
    // 2.0 when the fields are no valid date.
    double GetAsOleDate(bool local);
    // An OLE date out of range leaves the value unchanged.
    void SetFromOleDate(bool local, double d);

    // Date word in the high 16 bits, time word in the low 16.
    unsigned long GetAsDosDate(bool local);
    unsigned short GetDosDateHigh(bool local);
    unsigned short GetDosDateLow(bool local);
    void SetFromDosDate(bool local, unsigned long dosDateTime);
    void SetFromDosDate2(bool local, unsigned short dosDate, unsigned short dosTime);

    bool GetAsRfc822(bool local, XString& out);
    // A text that names no date leaves the value as it was; the log says
    // why and names the text.
    bool SetFromRfc822(XString& text);

    // dt is not locked.
    void GetAsDtObj(bool local, ClsDtObj& dt);
    // Owned by the caller; null when memory is exhausted.
    ClsDtObj* GetDtObj(bool local);
    bool SetFromDtObj(ClsDtObj& dt);

    // The value as GMT in the date object's seven-number text.
    bool Serialize(XString& out);
    bool DeSerialize(XString& text);

    // The result is local time.
    bool AddDays(int n);
    // Seconds east of UTC in force at the held value.
    int get_UtcOffset();
    // 1, 0, or -1 when the platform cannot tell.
    int get_IsDst();

    // For other implementation classes; no lock.
    VornSysTime& getVornSysTime() { return m_time; }
    void setFromVornSysTime(VornSysTime& t);
    void toVornFileTimeUtc(VornFileTime& out);

    void dotNetDispose() override {}

private:
    // A copy of the held value in the asked form: no getter changes the
    // value it reads.
    void inForm(bool local, VornSysTime& out);
    // The instant: whole seconds since 1970 UTC and the milliseconds after
    // them; with local, the seconds are shifted by the UTC offset in force.
    int64_t instantSeconds(bool local, int& ms);
    // Seconds (and milliseconds) broken down as GMT, then marked local or
    // GMT: a local count (UTC plus offset) reads back as itself.
    void setFromSeconds(bool local, int64_t secs, int ms);
    void dosWords(bool local, unsigned short& dosDate, unsigned short& dosTime);

    VornSysTime m_time;
};
