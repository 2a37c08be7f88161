// Dates into text and back: tolerant RFC 822 parsing, RFC 822 and ISO 8601
// writing, OLE automation dates, and a strftime-style formatter.
#pragma once

#include <time.h>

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

    // On malformed text logs why and sets out to the current local time.
    bool parseRFC822Date(const char* text, VornSysTime& out, LogBase& log);
    void generateDateRFC822(VornSysTime& t, StringBuffer& out);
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
};
