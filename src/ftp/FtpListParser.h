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
#include "io/VornSysTime.h"

class FtpDirEntries;
class LogBase;
class vnFileInfo;

// Month number 1 to 12 of a month column: an English name or its
// abbreviation in any case ("jan", "June", "SEPT", "Oct."), the German
// Mai, Okt and Dez, or "N月" and "N월" as Chinese, Japanese and Korean
// listings write the month; 0 for anything else.
int monthStrToNum(StringBuffer& month);

// The fields of one listing line split at every single space, or another
// delimiter (two in a row give an empty field). A field past the end reads
// as empty.
class FtpLineFields {
public:
    FtpLineFields();
    ~FtpLineFields();

    FtpLineFields(const FtpLineFields&) = delete;
    FtpLineFields& operator=(const FtpLineFields&) = delete;

    // Replaces the fields with those of line; keepQuoted keeps a
    // double-quoted run in one field. False when memory runs out.
    bool split(const StringBuffer& line, bool keepQuoted, char delim = ' ');
    int count() const { return m_fields.getSize(); }
    StringBuffer& at(int i);
    // The bytes of line from field i to its end, for fields split at
    // single spaces (keepQuoted off) from that line: a last column that
    // holds blanks of its own.
    void restFrom(const StringBuffer& line, int i, StringBuffer& out);

private:
    ExtPtrArraySb m_fields;
    StringBuffer m_none;
};

// Left-to-right reader of the columns of one line. A column ends at the
// next blank, or with anySep at the next blank, tab or NUL; reaching the
// end of the line while a column or the gap after it is still expected
// fails, so a line that stops short is passed over.
class FtpColumnReader {
public:
    FtpColumnReader(const StringBuffer& line, unsigned start);

    bool column(StringBuffer& out, bool anySep);
    // Skips blanks (and tabs); false when nothing follows them.
    bool skip(bool tabsToo);
    // What is left, trimmed.
    void rest(StringBuffer& out);

private:
    const char* m_p;
    const char* m_end;
};

class FtpListParser {
public:
    // Unix long listing. The columns are anchored on the size and the
    // date (month, day, time or year) wherever they first stand after the
    // mode, so an owner or group holding blanks shifts nothing; the name is
    // every byte after the blank that ends the date, to the line end. A
    // listPattern other than "", "*" and "*.*" drops "." and ".."; with
    // systIsBsd44 (the server was asked for the whole directory) names not
    // matching it are dropped too.
    static void populateFromUnix(FtpDirEntries& dir, ExtPtrArraySb& lines, const StringBuffer& listPattern,
                                 bool systIsBsd44, LogBase& log, bool trace);
    // MS-DOS style: mm-dd-yy[yy] hh:mm[AM|PM] <DIR>|size name. Lines of 12
    // bytes or more arrive trimmed by the Unix detector.
    static void populateFromType1(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool trace);
    static void parseMlsdEntries(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log);
    // Fills kind, permissions, owner, group, size and times from the facts
    // of one MLSD line; false (logged, except for an unknown type) when the
    // line is to be dropped. Without a size fact the size is 0, without a
    // modify fact the times are unknown (0).
    static bool parseMlsFacts(StringBuffer& facts, vnFileInfo& entry, LogBase& log);
    // Every line, the last one also when no line end follows it.
    static void parseNlstEntries(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log);

    // ---- shared by the dialect parsers ----

    // A record for the caller to fill and hand to FtpDirEntries::addEntry;
    // null (logged) when memory is short, which ends the parse.
    static vnFileInfo* newEntry(LogBase& log);

    // The base of every LIST entry time: the current local time, no
    // milliseconds, the unknown-zone marker set.
    static void startLocalTime(VornSysTime& t);
    // Fields of the time as a line gives them; markers unchanged. A date
    // out of range (a month of 0 included) makes the date unknown.
    static void setDate(VornSysTime& t, int year, int month, int day);
    // The line gives no date the reader can tell: storeTimes then writes
    // unknown times (0, as NLST entries have them). Marked by a year of 0.
    static void markDateUnknown(VornSysTime& t);
    // monthStrToNum, logging a month it does not know with "month".
    static int monthNumber(StringBuffer& token, LogBase& log);
    static void setClock(VornSysTime& t, int hour, int minute, int second);
    // The line gave a date without a time of day.
    static void clearTimeOfDay(VornSysTime& t);
    // The line gave hours and minutes only.
    static void setHourMinute(VornSysTime& t, int hour, int minute);
    // Hour, minute and second read by a three-number format; when it does
    // not give all three, the time of day is unknown.
    static void readClock(VornSysTime& t, const StringBuffer& field, const char* format);
    // Writes t into all three times of the entry, or unknown times when
    // its date is marked unknown.
    static void storeTimes(VornSysTime& t, vnFileInfo& entry);
    static void storeUnknownTimes(vnFileInfo& entry);
    // With trace set, logs the entry's name and size.
    static void traceEntry(LogBase& log, bool trace, const vnFileInfo& entry);
    // Day, month name and the Unix "time or year" column: a time means the
    // most recent such date not in the future, read as %d:%d; otherwise the
    // column is the year and the time of day is unknown. Seconds are never
    // given. A month name monthNumber does not know makes the date unknown.
    static void setDateTimeOrYear(VornSysTime& t, const VornSysTime& now, StringBuffer& monthName,
                                  const StringBuffer& day, const StringBuffer& timeOrYear, LogBase& log);
    // Index of the first line (among the first max) that is a header by
    // isHeader, or -1.
    static int findLine(ExtPtrArraySb& lines, bool (*isHeader)(const StringBuffer&), int max = 0x7fffffff);
    // Trims the line and collapses every run of white space to one space.
    static void collapse(StringBuffer& line);
    // A size column as a signed 64-bit decimal (leading digits, 0 when
    // none); a negative value, which no listing means, is 0.
    static long long sizeValue(const StringBuffer& column);
};

// What a dialect makes of one line in an FtpRowLoop.
enum class FtpRow { kSkip, kTake, kStop };

// The loop of the dialects that read a line field by field. Each line from
// `first` on is trimmed and collapsed in place and split at its blanks;
// the reader fills a new entry and its time (the current local time until
// the line says otherwise) and answers whether the entry is kept, the line
// passed over, or the listing ends here. A kept entry receives the time in
// all three times and is added. Running out of memory ends the loop.
class FtpRowLoop {
public:
    FtpRowLoop(FtpDirEntries& dir, ExtPtrArraySb& lines, int first, bool keepQuoted, LogBase& log);
    ~FtpRowLoop();

    FtpRowLoop(const FtpRowLoop&) = delete;
    FtpRowLoop& operator=(const FtpRowLoop&) = delete;

    // read(StringBuffer& line, FtpLineFields& fields, VornSysTime& t,
    //      vnFileInfo& entry) -> FtpRow
    template <class Read>
    static void run(FtpDirEntries& dir, ExtPtrArraySb& lines, int first, bool keepQuoted, LogBase& log, Read read)
    {
        FtpRowLoop loop(dir, lines, first, keepQuoted, log);
        while (loop.next()) {
            if (!loop.finish(read(*loop.m_line, loop.m_fields, loop.m_time, *loop.m_entry)))
                return;
        }
    }

private:
    bool next();
    bool finish(FtpRow row);

    FtpDirEntries& m_dir;
    ExtPtrArraySb& m_lines;
    int m_next;
    bool m_keepQuoted;
    LogBase& m_log;
    VornSysTime m_now;
    VornSysTime m_time;
    FtpLineFields m_fields;
    StringBuffer* m_line;
    vnFileInfo* m_entry;
};
