#include "ftp/FtpListParser.h"

#include <cstdio>

#include "core/XString.h"
#include "core/vn64.h"
#include "frame/LogBase.h"
#include "ftp/FtpDirEntries.h"
#include "io/VornSysTime.h"
#include "io/vnFileInfo.h"

namespace {

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool patternSelectsAll(const StringBuffer& pattern)
{
    return pattern.getSize() == 0 || pattern.equals("*") || pattern.equals("*.*");
}

// ---- MLSD facts ----

enum FactResult { kFactMissing, kFactUnterminated, kFactFound };

// The value of the fact whose ";name=" occurs anywhere (or, with atStart,
// whose "name=" begins the facts), found ignoring ASCII case, up to the
// next ';'.
FactResult mlsFact(const StringBuffer& facts, const char* name, bool atStart, StringBuffer& value)
{
    value.clear();
    StringBuffer key(";");
    key.append(name);
    key.appendChar('=');
    const char* begin = nullptr;
    int at = facts.indexOfNoCase(key.getString());
    if (at >= 0)
        begin = facts.getString() + at + key.getSize();
    else if (atStart && facts.beginsWithIgnoreCase(key.getString() + 1))
        begin = facts.getString() + key.getSize() - 1;
    if (!begin)
        return kFactMissing;
    const char* end = begin;
    while (*end && *end != ';')
        ++end;
    if (*end != ';')
        return kFactUnterminated;
    value.appendN(begin, (unsigned)(end - begin));
    return kFactFound;
}

bool mlsdReject(const char* error, const StringBuffer& facts, LogBase& log)
{
    log.LogError(error);
    log.LogDataSb("mlsd_line", facts);
    return false;
}

// YYYYMMDDHHMMSS[.sss] as UTC.
bool mlsdTime(const StringBuffer& value, VornFileTime& out)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(value.getString(), "%04d%02d%02d%02d%02d%02d", &y, &mo, &d, &h, &mi, &s) < 6)
        return false;
    VornSysTime t;
    t.m_year = (uint16_t)y;
    t.m_month = (uint16_t)mo;
    t.m_day = (uint16_t)d;
    t.m_hour = (uint16_t)h;
    t.m_minute = (uint16_t)mi;
    t.m_second = (uint16_t)s;
    t.toFileTime_gmt(out);
    return true;
}

}  // namespace

int monthStrToNum(StringBuffer& month)
{
    char a = month.charAt(0);
    char b = month.charAt(1);
    char c = month.charAt(2);
    switch (a) {
    case 'a':
        return b == 'u' ? 8 : 4;
    case 'd':
        return 12;
    case 'f':
        return 2;
    case 'j':
        if (b == 'a')
            return 1;
        if (b == 'u')
            return c == 'n' ? 6 : 7;
        return 1;
    case 'm':
        if (b == 'a')
            return (c == 'y' || c == 'i') ? 5 : 3;
        return 1;
    case 'n':
        return 11;
    case 'o':
        return 10;
    case 's':
        return 9;
    default:
        return 1;
    }
}

// ---- FtpLineFields ----

FtpLineFields::FtpLineFields()
{
    m_fields.m_ownsObjects = true;
}

FtpLineFields::~FtpLineFields()
{
    m_fields.removeAllSbs();
}

bool FtpLineFields::split(const StringBuffer& line, bool keepQuoted, char delim)
{
    m_fields.removeAllSbs();
    return line.split(m_fields, delim, keepQuoted, false);
}

StringBuffer& FtpLineFields::at(int i)
{
    StringBuffer* sb = m_fields.sbAt(i);
    if (sb)
        return *sb;
    m_none.clear();
    return m_none;
}

// ---- FtpColumnReader ----

FtpColumnReader::FtpColumnReader(const StringBuffer& line, unsigned start)
    : m_p(line.getString() + (start < line.getSize() ? start : line.getSize())),
      m_end(line.getString() + line.getSize())
{
}

bool FtpColumnReader::column(StringBuffer& out, bool anySep)
{
    out.clear();
    const char* s = m_p;
    while (m_p < m_end && !(*m_p == ' ' || (anySep && (*m_p == '\t' || *m_p == '\0'))))
        ++m_p;
    if (m_p >= m_end)
        return false;
    return out.appendN(s, (unsigned)(m_p - s));
}

bool FtpColumnReader::skip(bool tabsToo)
{
    while (m_p < m_end && (*m_p == ' ' || (tabsToo && *m_p == '\t')))
        ++m_p;
    return m_p < m_end;
}

void FtpColumnReader::rest(StringBuffer& out)
{
    out.clear();
    out.appendN(m_p, (unsigned)(m_end - m_p));
    out.trim2();
}

// ---- FtpRowLoop ----

FtpRowLoop::FtpRowLoop(FtpDirEntries& dir, ExtPtrArraySb& lines, int first, bool keepQuoted, LogBase& log)
    : m_dir(dir), m_lines(lines), m_next(first < 0 ? 0 : first), m_keepQuoted(keepQuoted), m_log(log),
      m_line(nullptr), m_entry(nullptr)
{
    FtpListParser::startLocalTime(m_now);
}

FtpRowLoop::~FtpRowLoop()
{
    VornObject::deleteObject(m_entry);
}

bool FtpRowLoop::next()
{
    int n = m_lines.getSize();
    while (m_next < n) {
        m_line = m_lines.sbAt(m_next++);
        if (!m_line)
            continue;
        FtpListParser::collapse(*m_line);
        if (!m_fields.split(*m_line, m_keepQuoted))
            return false;
        m_time.copyFrom(m_now);
        if (!m_entry)
            m_entry = FtpListParser::newEntry(m_log);
        return m_entry != nullptr;
    }
    return false;
}

bool FtpRowLoop::finish(FtpRow row)
{
    if (row != FtpRow::kTake) {
        // A line passed over may have written into the entry.
        VornObject::deleteObject(m_entry);
        m_entry = nullptr;
        return row == FtpRow::kSkip;
    }
    vnFileInfo* fi = m_entry;
    m_entry = nullptr;
    FtpListParser::storeTimes(m_time, *fi);
    return m_dir.addEntry(fi);
}

// ---- shared pieces ----

vnFileInfo* FtpListParser::newEntry(LogBase& log)
{
    vnFileInfo* fi = vnFileInfo::createNewObject();
    if (!fi)
        log.MemoryAllocFailed(1, (unsigned)sizeof(vnFileInfo));
    return fi;
}

void FtpListParser::startLocalTime(VornSysTime& t)
{
    t.getCurrentLocal();
    t.m_milliseconds = 0;
    t.m_fromUnknownTimezone = true;
}

void FtpListParser::setDate(VornSysTime& t, int year, int month, int day)
{
    t.m_year = (uint16_t)year;
    t.m_month = (uint16_t)month;
    t.m_day = (uint16_t)day;
}

void FtpListParser::setClock(VornSysTime& t, int hour, int minute, int second)
{
    t.m_hour = (uint16_t)hour;
    t.m_minute = (uint16_t)minute;
    t.m_second = (uint16_t)second;
}

void FtpListParser::clearTimeOfDay(VornSysTime& t)
{
    t.m_hour = t.m_minute = t.m_second = 0;
    t.m_timeOfDayKnown = false;
    t.m_secondsKnown = false;
}

void FtpListParser::setHourMinute(VornSysTime& t, int hour, int minute)
{
    t.m_hour = (uint16_t)hour;
    t.m_minute = (uint16_t)minute;
    t.m_second = 0;
    t.m_secondsKnown = false;
}

void FtpListParser::readClock(VornSysTime& t, const StringBuffer& field, const char* format)
{
    int h = 0, m = 0, s = 0;
    if (std::sscanf(field.getString(), format, &h, &m, &s) == 3)
        setClock(t, h, m, s);
    else
        clearTimeOfDay(t);
}

void FtpListParser::storeTimes(VornSysTime& t, vnFileInfo& entry)
{
    t.toFileTime_gmt(entry.lastModified);
    entry.created.copyFrom(entry.lastModified);
    entry.lastAccessed.copyFrom(entry.lastModified);
}

void FtpListParser::traceEntry(LogBase& log, bool trace, const vnFileInfo& entry)
{
    if (!trace)
        return;
    log.LogDataSb("filename", entry.filename);
    log.LogDataInt64("fileSize", entry.size);
}

void FtpListParser::setDateTimeOrYear(VornSysTime& t, const VornSysTime& now, StringBuffer& monthName,
                                      const StringBuffer& day, const StringBuffer& timeOrYear)
{
    monthName.toLowerCase();
    int month = monthStrToNum(monthName);
    int mday = day.intValue();
    t.m_day = (uint16_t)mday;
    t.m_month = (uint16_t)month;
    if (timeOrYear.containsChar(':')) {
        // ls shows hh:mm for the last six months: the date is the latest
        // one not after today.
        int year = now.m_year;
        if (month > now.m_month || (month == now.m_month && mday > now.m_day))
            --year;
        t.m_year = (uint16_t)year;
        int h = 0, m = 0;
        if (std::sscanf(timeOrYear.getString(), "%d:%d", &h, &m) == 2) {
            setHourMinute(t, h, m);
        } else {
            clearTimeOfDay(t);
        }
    } else {
        t.m_year = (uint16_t)timeOrYear.intValue();
        clearTimeOfDay(t);
    }
    t.m_secondsKnown = false;
}

int FtpListParser::findLine(ExtPtrArraySb& lines, bool (*isHeader)(const StringBuffer&), int max)
{
    int n = lines.getSize() < max ? lines.getSize() : max;
    for (int i = 0; i < n; ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (line && isHeader(*line))
            return i;
    }
    return -1;
}

void FtpListParser::collapse(StringBuffer& line)
{
    line.trim2();
    line.trimInsideSpaces();
}

long long FtpListParser::sizeValue(const StringBuffer& column)
{
    long long v = vn64::StringToInt64(column.getString());
    return v < 0 ? 0 : v;
}

// ---- Unix ----

void FtpListParser::populateFromUnix(FtpDirEntries& dir, ExtPtrArraySb& lines, const StringBuffer& listPattern,
                                     bool systIsBsd44, LogBase& log, bool trace)
{
    VornSysTime now;
    startLocalTime(now);
    bool selectsAll = patternSelectsAll(listPattern);
    bool noOwner = false;
    StringBuffer linkCount, owner, group, size, month, day, timeOrYear, name, scratch;

    int n = lines.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* sb = lines.sbAt(i);
        if (!sb)
            continue;
        StringBuffer& line = *sb;
        line.trim2();
        if (trace)
            log.LogDataSb("dirLine", line);
        if (line.getSize() < 12)
            continue;
        int fieldCount = line.tokenCount(nullptr);
        if (trace)
            log.LogDataLong("fieldCount", fieldCount);

        char type = line.charAt(0);
        FtpColumnReader r(line, 0);
        if (!r.column(scratch, false) || !r.skip(false))
            continue;
        if (!r.column(linkCount, false) || !r.skip(true))
            continue;
        if (trace)
            log.LogDataSb("refcount", linkCount);
        bool folder = linkCount.equals("folder");

        owner.clear();
        group.clear();
        if (!noOwner && fieldCount >= 8 && !folder) {
            if (!r.column(owner, true) || !r.skip(true))
                continue;
            if (trace)
                log.LogDataSb("user", owner);
            if (!r.column(group, true) || !r.skip(true))
                continue;
            if (trace)
                log.LogDataSb("group", group);
        }

        if (!r.column(size, false) || !r.skip(false))
            continue;
        if (trace)
            log.LogDataSb("size", size);
        // A device shows "major, minor" where a file shows its size; the
        // minor number is one column more, and a device has no size.
        bool device = (type == 'b' || type == 'c') && size.lastChar() == ',';
        if (device) {
            if (!r.column(scratch, false) || !r.skip(false))
                continue;
            size.clear();
        }
        bool shifted = false;
        for (unsigned k = 0; k < size.getSize(); ++k) {
            if (isAsciiLetter(size.charAt(k))) {
                shifted = true;
                break;
            }
        }
        if (shifted) {
            // No group column: what was read as the group is the size, and
            // the size column holds the month.
            month.setString(size);
            size.setString(group);
            group.clear();
        } else if (!r.column(month, false) || !r.skip(false)) {
            continue;
        }
        if (!r.column(day, false) || !r.skip(false))
            continue;
        if (!r.column(timeOrYear, true) || !r.skip(true))
            continue;
        r.rest(name);

        bool dotName = name.equals(".") || name.equals("..");
        if (dotName && fieldCount == 7)
            noOwner = true;
        if (type == 'l') {
            // The link's own name, without " -> target".
            const char* arrow = name.findSubstr("->");
            if (arrow) {
                name.chopAt((unsigned)(arrow - name.getString()));
                name.trim2();
            }
        }
        if (!selectsAll) {
            if (dotName)
                continue;
            if (systIsBsd44) {
                XString x;
                x.setFromSbUtf8(name);
                if (!x.matchesUtf8(listPattern.getString(), true))
                    continue;
            }
        }

        VornSysTime t;
        t.copyFrom(now);
        setDateTimeOrYear(t, now, month, day, timeOrYear);

        vnFileInfo* fi = newEntry(log);
        if (!fi)
            return;
        fi->permType.setString("unix");
        if (type == '-' || type == 'd')
            fi->permissions.appendN(line.getString(), 10);
        fi->owner.setString(owner);
        fi->group.setString(group);
        storeTimes(t, *fi);
        fi->size = sizeValue(size);
        fi->isSymlink = (type == 'l');
        fi->isDirectory = (type == 'd');
        fi->knownNotDir = (type != 'd');
        fi->filename.setString(name);
        traceEntry(log, trace, *fi);
        if (!dir.addEntry(fi))
            return;
    }
}

// ---- MS-DOS style ----

void FtpListParser::populateFromType1(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log, bool)
{
    VornSysTime now;
    startLocalTime(now);
    StringBuffer digits, timeTok, size, name;

    int n = lines.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* sb = lines.sbAt(i);
        if (!sb)
            continue;
        const StringBuffer& line = *sb;
        if (line.getSize() < 12)
            continue;

        char two[3] = {line.charAt(0), line.charAt(1), 0};
        int month = 0;
        if (std::sscanf(two, "%02d", &month) != 1 || month < 1 || month > 12)
            continue;
        unsigned p = 3;
        while (isDigit(line.charAt(p)))
            ++p;
        digits.clear();
        digits.appendN(line.getString() + 3, p - 3);
        int day = digits.intValue();

        int year = 0;
        unsigned pos;
        if (isDigit(line.charAt(p + 1)) && isDigit(line.charAt(p + 2)) && isDigit(line.charAt(p + 3)) &&
            isDigit(line.charAt(p + 4))) {
            // A four-digit year, 1999 as well as 2024.
            digits.clear();
            digits.appendN(line.getString() + p + 1, 4);
            year = digits.intValue();
            pos = p + 6;
        } else {
            char yy[3] = {line.charAt(p + 1), line.charAt(p + 2), 0};
            if (std::sscanf(yy, "%02d", &year) != 1)
                continue;
            year += year < 75 ? 2000 : 1900;
            pos = p + 4;
        }

        FtpColumnReader r(line, pos);
        if (!r.skip(true) || !r.column(timeTok, true))
            continue;
        bool morning = false, afternoon = false;
        if (timeTok.endsWith("AM") || timeTok.endsWith("am")) {
            timeTok.shorten(2);
            morning = true;
        } else if (timeTok.endsWith("PM") || timeTok.endsWith("pm")) {
            timeTok.shorten(2);
            afternoon = true;
        }
        if (!r.skip(true) || !r.column(size, true) || !r.skip(true))
            continue;
        r.rest(name);

        VornSysTime t;
        t.copyFrom(now);
        t.m_day = (uint16_t)day;
        t.m_month = (uint16_t)month;
        t.m_year = (uint16_t)year;
        int h = 0, m = 0;
        if (std::sscanf(timeTok.getString(), "%d:%d", &h, &m) == 2) {
            if (afternoon && h < 12)
                h += 12;
            if (morning && h == 12)
                h = 0;
            setHourMinute(t, h, m);
        } else {
            clearTimeOfDay(t);
        }
        t.m_secondsKnown = false;

        vnFileInfo* fi = newEntry(log);
        if (!fi)
            return;
        storeTimes(t, *fi);
        if (size.containsChar('<')) {
            fi->isDirectory = true;
        } else {
            fi->size = sizeValue(size);
            fi->knownNotDir = true;
        }
        fi->filename.setString(name);
        if (!dir.addEntry(fi))
            return;
    }
}

// ---- MLSD ----

bool FtpListParser::parseMlsFacts(StringBuffer& facts, vnFileInfo& entry, LogBase& log)
{
    if (facts.containsSubstringNoCase("type=dir;")) {
        entry.isDirectory = true;
        entry.knownNotDir = false;
    } else if (facts.containsSubstringNoCase("type=file;")) {
        entry.knownNotDir = true;
    } else if (facts.containsSubstringNoCase("type=OS.unix=slink:")) {
        // With or without the target after the colon.
        entry.isSymlink = true;
        entry.isDirectory = false;
        entry.knownNotDir = true;
    } else {
        return false;
    }

    StringBuffer value;
    FactResult r = mlsFact(facts, "Perm", false, value);
    if (r == kFactUnterminated)
        return mlsdReject("Failed to parse permissions in MLSD line", facts, log);
    if (r == kFactFound) {
        entry.permType.setString("mlsd");
        entry.permissions.setString(value);
    }
    if (mlsFact(facts, "UNIX.group", false, entry.group) == kFactUnterminated)
        return mlsdReject("Failed to parse UNIX.group in MLSD line", facts, log);
    if (mlsFact(facts, "UNIX.owner", false, entry.owner) == kFactUnterminated)
        return mlsdReject("Failed to parse UNIX.owner in MLSD line", facts, log);

    if (!entry.isDirectory) {
        r = mlsFact(facts, "size", true, value);
        if (r == kFactMissing)
            return mlsdReject("Failed to find size in MLSD line", facts, log);
        if (r == kFactUnterminated)
            return mlsdReject("Failed to parse size in MLSD line", facts, log);
        entry.size = FtpListParser::sizeValue(value);
    }

    r = mlsFact(facts, "modify", true, value);
    if (r == kFactMissing)
        return mlsdReject("Failed to find modify date in MLSD line", facts, log);
    if (r == kFactUnterminated)
        return mlsdReject("Failed to parse modify date in MLSD line.", facts, log);
    if (!mlsdTime(value, entry.lastModified))
        return mlsdReject("Failed to parse modify date in MLSD line", facts, log);
    entry.created.copyFrom(entry.lastModified);
    entry.lastAccessed.copyFrom(entry.lastModified);

    if (mlsFact(facts, "create", true, value) == kFactFound) {
        VornFileTime created;
        if (mlsdTime(value, created))
            entry.created.copyFrom(created);
    }
    return true;
}

void FtpListParser::parseMlsdEntries(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log)
{
    LogContextExitor ctx(log, "parseMlsdEntries");
    StringBuffer facts;
    int n = lines.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* sb = lines.sbAt(i);
        if (!sb)
            continue;
        StringBuffer& line = *sb;
        line.trimTrailingCRLFs();
        if (log.m_verbose)
            log.LogDataSb("Mlsd_line", line);
        const char* blank = line.findSubstr(" ");
        if (!blank)
            continue;
        unsigned cut = (unsigned)(blank - line.getString());
        facts.clear();
        facts.appendN(line.getString(), cut);
        if (facts.containsSubstringNoCase("type=cdir;") || facts.containsSubstringNoCase("type=pdir;"))
            continue;

        vnFileInfo* fi = newEntry(log);
        if (!fi)
            return;
        if (!parseMlsFacts(facts, *fi, log)) {
            VornObject::deleteObject(fi);
            continue;
        }
        // RFC 3659: exactly one blank before the name, which may hold
        // blanks of its own.
        fi->filename.appendN(blank + 1, line.getSize() - cut - 1);
        if (!dir.addEntry(fi))
            return;
    }
}

// ---- NLST ----

void FtpListParser::parseNlstEntries(FtpDirEntries& dir, ExtPtrArraySb& lines, LogBase& log)
{
    int n = lines.getSize();
    // The last piece follows the final LF: empty for a complete listing,
    // and a name cut off by the end of the data otherwise.
    for (int i = 0; i + 1 < n; ++i) {
        StringBuffer* sb = lines.sbAt(i);
        if (!sb)
            continue;
        sb->trimTrailingCRLFs();
        if (log.m_verbose)
            log.LogDataSb("Nlst_line", *sb);
        vnFileInfo* fi = newEntry(log);
        if (!fi)
            return;
        fi->filename.setString(*sb);
        if (!dir.addEntry(fi))
            return;
    }
}
