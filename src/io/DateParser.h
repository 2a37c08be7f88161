// Dates into text and back: the one reader of RFC 5322, HTTP and ISO 8601
// dates, RFC 5322, HTTP and ISO 8601 writing, OLE automation dates, and a
// strftime-style formatter.
#pragma once

#include <time.h>

#include <cstdint>

class DataBuffer;
class LogBase;
class StringBuffer;
class VornFileTime;
class VornSysTime;

class DateParser {
public:
    // Valid OLE dates: 0100-01-01 to 9999-12-31.
    static constexpr double kOleMin = -657434.0;
    static constexpr double kOleMax = 2958465.0;
    // Result of a failed conversion to an OLE date.
    static constexpr double kOleInvalid = 2.0;

    DateParser() {}
    virtual ~DateParser() {}

    // Reads an RFC 5322 date (with the obsolete syntax of its section 4.3:
    // comments and folding, two-digit years 00-49 as 20xx and 50-99 as
    // 19xx, three-digit years plus 1900, the obsolete zone names, unknown
    // zone names and military letters as -0000), any of RFC 9110's three
    // HTTP-date forms, or ISO 8601 text, into out as GMT. A text that names
    // no date (empty, a day 32, an unknown month, an unclosed comment)
    // leaves out as it was, logs why and the text ("dateText"), and gives
    // false. Years 1 to 9999.
    bool parseRFC822Date(const char* text, VornSysTime& out, LogBase& log);
    // The same, also giving the zone the text named, in minutes east of UTC
    // (0 for UTC, -0000 and unknown zones).
    bool parseRFC822Date(const char* text, VornSysTime& out, int& zoneMinutes, LogBase& log);
    // The same reader for HTTP fields (Date, Expires, Last-Modified,
    // If-Modified-Since...): a two-digit year is the latest year with those
    // digits no more than 50 years after now (RFC 9110 5.6.7), now given as
    // Unix seconds or taken from the clock.
    bool parseHttpDate(const char* text, VornSysTime& out, LogBase& log);
    bool parseHttpDate(const char* text, int64_t nowUnix, VornSysTime& out, LogBase& log);
    // parseHttpDate's instant as seconds since 1970-01-01 00:00:00 UTC.
    bool parseHttpDateUnix(const char* text, int64_t& unixOut, LogBase& log);

    // Replaces out with t as "Wdy, DD Mon YYYY hh:mm:ss " and a zone: a local
    // value's numeric offset, "GMT" for a GMT one. Repairs the day of week
    // and month fields of t in place.
    void generateDateRFC822(VornSysTime& t, StringBuffer& out);
    // The RFC 5322 form for mail: always a numeric zone, "+0000" for a GMT
    // value, never the obsolete "GMT".
    void generateMailDate(const VornSysTime& t, StringBuffer& out);
    // RFC 9110's IMF-fixdate of the instant ("Sun, 06 Nov 1994 08:49:37
    // GMT"), whatever form t is kept in.
    void generateHttpDate(const VornSysTime& t, StringBuffer& out);
    void generateHttpDate(int64_t unixTime, StringBuffer& out);
    bool AtomDateToSysTime(const StringBuffer& text, VornSysTime& out);
    void SysTimeToAtomDate(VornSysTime& t, StringBuffer& out);

    void generateCurrentDateRFC822(StringBuffer& out);
    void generateCurrentGmtDateRFC822(StringBuffer& out);
    void generateCurrentDateAtom(bool unused, StringBuffer& out);
    void generateCurrentDateJscript(StringBuffer& out);
    void FileTimeToStringGmt(VornFileTime& t, StringBuffer& out);
    void AppendCurrentUtcFileTime(DataBuffer& out);

    bool TmToVariant(unsigned short year, unsigned short month, unsigned short day,
                     unsigned short hour, unsigned short minute, unsigned short second,
                     double& oleDate);
    bool VariantToTm(double oleDate, struct tm& out);
    double SystemTimeToVariant(VornSysTime& t);
    void VariantToSystemTime(double& oleDate, VornSysTime& out);
    void VariantToDosDateTime(double& oleDate, unsigned short& dosDate, unsigned short& dosTime);

    int getNumDaysOld(VornSysTime& t);
    void checkFixSystemTime(VornSysTime& t);
    int DayOfWeek(int year, int month, int day);
    bool IsLeapYear(int year);
    int CountOfFeb29(int year);

    unsigned strFtime(char* buf, unsigned long size, const char* format, const struct tm* t);
    char* _fmt(const char* format, const struct tm* t, char* out, char* end);

private:
    bool readDate(const char* text, bool http, int64_t nowUnix, VornSysTime& out, int* zoneMinutes,
                  LogBase& log);
};
