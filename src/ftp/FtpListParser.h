// Parsers of the four common FTP listing forms: the Unix long listing and
// the MS-DOS style of LIST, the machine-readable MLSD (RFC 3659) and the
// bare names of NLST; and the pieces every dialect parser shares (the
// entry time, field splitting, the month names).
//
// The input is the listing text split at LF (a CR may end a line). Each
// accepted line becomes one vnFileInfo appended to the FtpDirEntries and
// indexed there; a line that does not fit is passed over. Parsing never
// fails as a whole: when a record cannot be allocated it stops, and the
// entries made so far stay.
//
// Times: LIST lines are read as local time of this machine, MLSD times as
// UTC. The markers of the stored time say how much the line gave: every
// LIST time carries the unknown-zone marker; hh:mm without seconds clears
// the seconds marker, a date without a time clears both.
#pragma once

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"

class FtpDirEntries;
class LogBase;
class VornSysTime;
class vnFileInfo;

// Month number 1 to 12 of a lower-cased month name, decided by its first
// three bytes (English names; anything unknown is 1).
int monthStrToNum(StringBuffer& month);

// The fields of one listing line split at every single space (two spaces
// in a row give an empty field). A field past the end reads as empty.
class FtpLineFields {
public:
    FtpLineFields();
    ~FtpLineFields();

    FtpLineFields(const FtpLineFields&) = delete;
    FtpLineFields& operator=(const FtpLineFields&) = delete;

    // Replaces the fields with those of line; keepQuoted keeps a
    // double-quoted run in one field. False when memory runs out.
    bool split(const StringBuffer& line, bool keepQuoted);
    int count() const { return m_fields.getSize(); }
    StringBuffer& at(int i);

private:
    ExtPtrArraySb m_fields;
    StringBuffer m_none;
};

class FtpListParser {
public:
    // Unix long listing. A listPattern other than "", "*" and "*.*" drops
    // "." and ".."; with systIsBsd44 (the server was asked for the whole
    // directory) names not matching it are dropped too.
    static void populateFromUnix(FtpDirEntries& dir, ExtPtrArraySb& lines, const StringBuffer& listPattern,
                                 bool systIsBsd44, LogBase& log, bool trace);
    // MS-DOS style: mm-dd-yy[yy] hh:mm[AM|PM] <DIR>|size name. Lines of 12
    // bytes or more arrive trimmed by the Unix detector.
    static void populateFromType1(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);
    static void parseMlsdEntries(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log);
    // Fills kind, permissions, owner, group, size and times from the facts
    // of one MLSD line; false (logged, except for an unknown type) when the
    // line is to be dropped.
    static bool parseMlsFacts(StringBuffer& facts, vnFileInfo& entry, LogBase& log);
    // Every line but the last piece (what follows the final LF).
    static void parseNlstEntries(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log);

    // ---- shared by the dialect parsers ----

    // The base of every LIST entry time: the current local time, no
    // milliseconds, the unknown-zone marker set.
    static void startLocalTime(VornSysTime& t);
    // The line gave a date without a time of day.
    static void clearTimeOfDay(VornSysTime& t);
    // The line gave hours and minutes only.
    static void setHourMinute(VornSysTime& t, int hour, int minute);
    // Writes t into all three times of the entry.
    static void storeTimes(VornSysTime& t, vnFileInfo& entry);
    // Day, month name and the Unix "time or year" column: a time means the
    // most recent such date not in the future, read as %d:%d; otherwise the
    // column is the year and the time of day is unknown. Seconds are never
    // given.
    static void setDateTimeOrYear(VornSysTime& t, const VornSysTime& now, StringBuffer& monthName,
                                  const StringBuffer& day, const StringBuffer& timeOrYear);
    // Trims the line and collapses every run of white space to one space.
    static void collapse(StringBuffer& line);
    // A size column as a signed 64-bit decimal (leading digits, 0 when
    // none); a negative value, which no listing means, is 0.
    static long long sizeValue(const StringBuffer& column);
};
