#include "ftp/FtpListParser.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/XString.h"
#include "core/vn64.h"
#include "core/vnHelpers.h"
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

namespace {

// "N月" (Chinese, Japanese) and "N월" (Korean), N from 1 to 12.
int cjkMonth(const char* p, unsigned n)
{
    static const char* const kMarks[] = {"\xE6\x9C\x88", "\xEC\x9B\x94"};
    unsigned digits = 0;
    int value = 0;
    while (digits < n && digits < 2 && isDigit(p[digits]))
        value = value * 10 + (p[digits++] - '0');
    if (digits == 0 || n != digits + 3)
        return 0;
    for (const char* mark : kMarks) {
        if (std::memcmp(p + digits, mark, 3) == 0)
            return value >= 1 && value <= 12 ? value : 0;
    }
    return 0;
}

}  // namespace

int monthStrToNum(StringBuffer& month)
{
    // English names and their abbreviations; the German forms that differ
    // from them (Mai, Okt, Dez) as well.
    static const char* const kNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                         "jul", "aug", "sep", "oct", "nov", "dec"};
    static const struct {
        const char* name;
        int month;
    } kOther[] = {{"mai", 5}, {"okt", 10}, {"dez", 12}};
    const char* p = month.getString();
    unsigned n = month.getSize();
    if (int m = cjkMonth(p, n))
        return m;
    if (n < 3)
        return 0;
    // A name is its three letters, or more ASCII letters after them
    // ("June", "Sept"), with an optional closing period.
    unsigned end = p[n - 1] == '.' ? n - 1 : n;
    for (unsigned i = 0; i < end; ++i) {
        if (!isAsciiLetter(p[i]))
            return 0;
    }
    for (int i = 0; i < 12; ++i) {
        if (vnStrEqualsIgnoreCaseN(p, kNames[i], 3))
            return i + 1;
    }
    for (const auto& o : kOther) {
        if (end == 3 && vnStrEqualsIgnoreCaseN(p, o.name, 3))
            return o.month;
    }
    return 0;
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

void FtpLineFields::restFrom(const StringBuffer& line, int i, StringBuffer& out)
{
    out.clear();
    if (i < 0 || i >= count())
        return;
    unsigned offset = 0;
    for (int k = 0; k < i; ++k)
        offset += at(k).getSize() + 1;
    if (offset < line.getSize())
        out.appendN(line.getString() + offset, line.getSize() - offset);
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
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) {
        markDateUnknown(t);
        return;
    }
    t.m_year = (uint16_t)year;
    t.m_month = (uint16_t)month;
    t.m_day = (uint16_t)day;
}

void FtpListParser::markDateUnknown(VornSysTime& t)
{
    t.m_year = 0;
}

int FtpListParser::monthNumber(StringBuffer& token, LogBase& log)
{
    int m = monthStrToNum(token);
    if (m == 0) {
        log.LogInfo("A listing line names a month this reader does not know; the entry's date is unknown.");
        log.LogDataSb("month", token);
    }
    return m;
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
    if (t.m_year == 0) {
        storeUnknownTimes(entry);
        return;
    }
    t.toFileTime_gmt(entry.lastModified);
    entry.created.copyFrom(entry.lastModified);
    entry.lastAccessed.copyFrom(entry.lastModified);
}

void FtpListParser::storeUnknownTimes(vnFileInfo& entry)
{
    entry.lastModified.clear();
    entry.created.clear();
    entry.lastAccessed.clear();
}

void FtpListParser::traceEntry(LogBase& log, bool trace, const vnFileInfo& entry)
{
    if (!trace)
        return;
    log.LogDataSb("filename", entry.filename);
    log.LogDataInt64("fileSize", entry.size);
}

void FtpListParser::setDateTimeOrYear(VornSysTime& t, const VornSysTime& now, StringBuffer& monthName,
                                      const StringBuffer& day, const StringBuffer& timeOrYear, LogBase& log)
{
    int month = monthNumber(monthName, log);
    int mday = day.intValue();
    if (timeOrYear.containsChar(':')) {
        // ls shows hh:mm for the last six months: the date is the latest
        // one not after today.
        int year = now.m_year;
        if (month > now.m_month || (month == now.m_month && mday > now.m_day))
            --year;
        setDate(t, year, month, mday);
        int h = 0, m = 0;
        if (std::sscanf(timeOrYear.getString(), "%d:%d", &h, &m) == 2 && h >= 0 && h < 24 && m >= 0 && m < 60) {
            setHourMinute(t, h, m);
        } else {
            clearTimeOfDay(t);
        }
    } else {
        setDate(t, timeOrYear.intValue(), month, mday);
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

namespace {

inline bool isBlankOrTab(char c)
{
    return c == ' ' || c == '\t';
}

// One column of a line: the bytes between runs of blanks and tabs.
struct Column {
    const char* b;
    const char* e;
    unsigned size() const { return (unsigned)(e - b); }
};

void splitColumns(const char* p, const char* end, std::vector<Column>& out)
{
    out.clear();
    while (p < end) {
        while (p < end && isBlankOrTab(*p))
            ++p;
        if (p == end)
            return;
        const char* s = p;
        while (p < end && !isBlankOrTab(*p))
            ++p;
        out.push_back({s, p});
    }
}

bool allDigits(const char* p, const char* e)
{
    if (p == e)
        return false;
    for (; p < e; ++p) {
        if (!isDigit(*p))
            return false;
    }
    return true;
}

bool allDigits(const Column& c)
{
    return allDigits(c.b, c.e);
}

// How many columns the size takes at k: 1 for a number (a negative one,
// which no listing means, reads as 0); for a block or character device,
// whose "major, minor" stands in place of a size, 1 ("8,0") or 2 ("8,"
// "0"); 0 when the column at k is no size.
int sizeColumns(const std::vector<Column>& cols, size_t k, bool deviceType, bool& device)
{
    device = false;
    const Column& c = cols[k];
    if (allDigits(c) || (c.size() > 1 && *c.b == '-' && allDigits(c.b + 1, c.e)))
        return 1;
    if (!deviceType)
        return 0;
    const char* comma = static_cast<const char*>(std::memchr(c.b, ',', c.size()));
    if (!comma || !allDigits(c.b, comma))
        return 0;
    device = true;
    if (comma + 1 < c.e)
        return allDigits(comma + 1, c.e) ? 1 : 0;
    return k + 1 < cols.size() && allDigits(cols[k + 1]) ? 2 : 0;
}

// Digits followed by one of the 3-byte marks: the CJK day ("3日", "17일")
// and year ("2003年", "2003년") forms, as ls writes dates in those locales
// beside the month's "6月" and "8월". The end of the digits in digitsEnd.
bool digitsAndMark(const Column& c, const char* const* marks, size_t numMarks, const char*& digitsEnd)
{
    const char* q = c.b;
    while (q < c.e && isDigit(*q))
        ++q;
    digitsEnd = q;
    if (q == c.b || c.e - q != 3)
        return false;
    for (size_t i = 0; i < numMarks; ++i)
        if (std::memcmp(q, marks[i], 3) == 0)
            return true;
    return false;
}

const char* const kDayMarks[] = {"\xE6\x97\xA5", "\xEC\x9D\xBC"};
const char* const kYearMarks[] = {"\xE5\xB9\xB4", "\xEB\x85\x84"};

// The day of a date: digits, or digits with a CJK day mark.
bool isDay(const Column& c)
{
    const char* end = nullptr;
    return allDigits(c) || digitsAndMark(c, kDayMarks, 2, end);
}

// hh:mm (also hh:mm:ss) or a year: digit runs joined by at most two ':'; a
// year may carry a CJK year mark.
bool isTimeOrYear(const Column& c)
{
    const char* end = nullptr;
    if (digitsAndMark(c, kYearMarks, 2, end))
        return true;
    const char* p = c.b;
    int runs = 0;
    for (;;) {
        const char* q = p;
        while (q < c.e && isDigit(*q))
            ++q;
        if (q == p)
            return false;
        ++runs;
        if (q == c.e)
            return true;
        if (*q != ':' || runs == 3)
            return false;
        p = q + 1;
    }
}

int monthOfColumn(const Column& c)
{
    StringBuffer m;
    m.appendN(c.b, c.size());
    return monthStrToNum(m);
}

// The columns the rest of a line is read from: the size, then the month,
// day and time-or-year, anchored where they first occur after the mode, so
// that an owner or a group holding blanks ("Domain Users") takes the
// columns between the link count and the size, whatever their number.
struct UnixAnchor {
    size_t size;     // first column of the size
    bool device;
    size_t month;    // the day and the time-or-year follow
};

// With knownMonth the month must be one monthStrToNum reads; otherwise any
// word stands for a month the reader does not know. deviceType: the line
// is of a block or character device.
bool findAnchor(const std::vector<Column>& cols, bool knownMonth, bool deviceType, UnixAnchor& a)
{
    for (size_t k = 1; k + 3 < cols.size(); ++k) {
        bool device = false;
        int used = sizeColumns(cols, k, deviceType, device);
        if (!used)
            continue;
        size_t m = k + (size_t)used;
        if (m + 2 >= cols.size())
            continue;
        const Column& month = cols[m];
        if (!isDay(cols[m + 1]) || !isTimeOrYear(cols[m + 2]))
            continue;
        bool known = monthOfColumn(month) != 0;
        if (knownMonth ? !known : (allDigits(month) || month.size() > 16))
            continue;
        a.size = k;
        a.device = device;
        a.month = m;
        return true;
    }
    return false;
}

void setFrom(StringBuffer& out, const char* b, const char* e)
{
    out.clear();
    out.appendN(b, (unsigned)(e - b));
}

}  // namespace

void FtpListParser::populateFromUnix(FtpDirEntries& dir, ExtPtrArraySb& lines, const StringBuffer& listPattern,
                                     bool systIsBsd44, LogBase& log, bool trace)
{
    VornSysTime now;
    startLocalTime(now);
    bool selectsAll = patternSelectsAll(listPattern);
    std::vector<Column> cols;
    StringBuffer shown, linkCount, owner, group, size, month, day, timeOrYear, name;

    int n = lines.getSize();
    for (int i = 0; i < n; ++i) {
        StringBuffer* sb = lines.sbAt(i);
        if (!sb)
            continue;
        StringBuffer& line = *sb;
        // Only the line end goes: blanks at the end belong to the name.
        line.trimTrailingCRLFs();
        const char* begin = line.getString();
        const char* end = begin + line.getSize();
        while (begin < end && isBlankOrTab(*begin))
            ++begin;
        if (trace) {
            setFrom(shown, begin, end);
            log.LogDataSb("dirLine", shown);
        }
        if (end - begin < 12)
            continue;
        splitColumns(begin, end, cols);
        if (trace)
            log.LogDataLong("fieldCount", (long)cols.size());
        char type = *begin;
        bool deviceType = type == 'b' || type == 'c';
        UnixAnchor at;
        if (!findAnchor(cols, true, deviceType, at) && !findAnchor(cols, false, deviceType, at))
            continue;

        linkCount.clear();
        if (at.size >= 2)
            setFrom(linkCount, cols[1].b, cols[1].e);
        if (trace)
            log.LogDataSb("refcount", linkCount);
        // The owner is one column; the group what stands between it and the
        // size, blanks and all.
        owner.clear();
        group.clear();
        if (at.size >= 3) {
            setFrom(owner, cols[2].b, cols[2].e);
            if (at.size >= 4)
                setFrom(group, cols[3].b, cols[at.size - 1].e);
        }
        if (trace) {
            log.LogDataSb("user", owner);
            log.LogDataSb("group", group);
        }
        if (at.device)
            size.clear();
        else
            setFrom(size, cols[at.size].b, cols[at.size].e);
        if (trace)
            log.LogDataSb("size", size);
        setFrom(month, cols[at.month].b, cols[at.month].e);
        setFrom(day, cols[at.month + 1].b, cols[at.month + 1].e);
        const Column& toy = cols[at.month + 2];
        setFrom(timeOrYear, toy.b, toy.e);

        // The name is every byte after the one blank that ends the
        // time-or-year column, as ls writes it: blanks at either end, "->"
        // and anything else are the name's own.
        if (toy.e >= end)
            continue;
        setFrom(name, toy.e + 1, end);
        if (type == 'l') {
            // The link's own name, without " -> target".
            const char* arrow = name.findSubstr(" -> ");
            if (!arrow)
                arrow = name.findSubstr("->");
            if (arrow)
                name.chopAt((unsigned)(arrow - name.getString()));
        }
        else if (name.getSize() == 0) {
            continue;
        }

        bool dotName = name.equals(".") || name.equals("..");
        if (!selectsAll) {
            if (dotName)
                continue;
            if (systIsBsd44) {
                // A link by its own name, not its target's.
                XString x;
                x.setFromSbUtf8(name);
                if (!x.matchesUtf8(listPattern.getString(), true))
                    continue;
            }
        }

        VornSysTime t;
        t.copyFrom(now);
        setDateTimeOrYear(t, now, month, day, timeOrYear, log);

        vnFileInfo* fi = newEntry(log);
        if (!fi)
            return;
        fi->permType.setString("unix");
        if ((type == '-' || type == 'd') && cols[0].size() >= 10)
            fi->permissions.appendN(begin, 10);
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

    // Size and modify are optional facts (RFC 3659 7.5): without them the
    // size is 0 and the times are unknown, as an NLST entry's are.
    if (!entry.isDirectory) {
        r = mlsFact(facts, "size", true, value);
        if (r == kFactUnterminated)
            return mlsdReject("Failed to parse size in MLSD line", facts, log);
        entry.size = r == kFactFound ? FtpListParser::sizeValue(value) : 0;
    }

    r = mlsFact(facts, "modify", true, value);
    if (r == kFactUnterminated)
        return mlsdReject("Failed to parse modify date in MLSD line.", facts, log);
    if (r == kFactFound) {
        if (!mlsdTime(value, entry.lastModified))
            return mlsdReject("Failed to parse modify date in MLSD line", facts, log);
    }
    else {
        entry.lastModified.clear();
    }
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
    for (int i = 0; i < n; ++i) {
        StringBuffer* sb = lines.sbAt(i);
        if (!sb)
            continue;
        sb->trimTrailingCRLFs();
        // The piece after the final LF is empty for a listing that ends
        // with its line end, and the last name for one that does not.
        if (i + 1 == n && sb->getSize() == 0)
            break;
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
