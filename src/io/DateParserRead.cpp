// The one date reader: RFC 5322 dates with the obsolete syntax of its
// section 4.3 (comments and folding wherever white space may stand, two- and
// three-digit years, the obsolete zone names, white space around the time's
// colons), RFC 9110's three HTTP-date forms (IMF-fixdate, RFC 850, asctime),
// ISO 8601 text, and the tolerances real mailers and servers need (full
// day and month names, a second month list, am/pm, "+05:30", "GMT+0100",
// dashed dates). A text that names no date is not one: the reader says so
// and leaves the value alone.
#include "io/DateParser.h"

#include <time.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "io/CivilDate.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"

namespace {

// A Date field is one header line, folded perhaps; a text this long is no
// date and is not read further.
const size_t kMaxDateText = 2048;

const char* const kDayNames[7] = {"sunday", "monday", "tuesday", "wednesday",
                                  "thursday", "friday", "saturday"};
const char* const kMonthNames[12] = {"january", "february", "march",     "april",
                                     "may",     "june",     "july",      "august",
                                     "september", "october", "november", "december"};
// Month abbreviations seen from Romance- and German-language mailers.
const char* const kMonthNames2[12] = {"ian", "fev", "mar", "apr", "mai", "jun",
                                      "jul", "aug", "set", "okt", "nov", "dez"};

struct Zone {
    const char* name;
    int minutes;  // east of UTC
};

// RFC 5322 4.3 obs-zone names (and "utc"). The military letters other than
// "z" are not listed: their meaning was published with the wrong sign, so
// they are read as -0000 like every unknown zone name.
const Zone kZones[] = {
    {"ut", 0},         {"utc", 0},        {"gmt", 0},        {"z", 0},
    {"est", -5 * 60},  {"edt", -4 * 60},  {"cst", -6 * 60},  {"cdt", -5 * 60},
    {"mst", -7 * 60},  {"mdt", -6 * 60},  {"pst", -8 * 60},  {"pdt", -7 * 60},
};

// "Eastern Standard Time" and its kin, spelt out by some mailers.
const Zone kRegions[] = {
    {"eastern", -5 * 60}, {"central", -6 * 60}, {"mountain", -7 * 60}, {"pacific", -8 * 60}};

enum TokKind { kNum, kWord, kPunct };

struct Tok {
    TokKind kind;
    std::string text;     // lower-case word, the digits, or the character
    long long value;      // a number's value (saturated)
    size_t pos;           // offset in the cleaned text
    bool spaceBefore;
};

struct Reading {
    std::string clean;  // comments and line breaks as blanks, lower case
    std::vector<Tok> toks;
    size_t i = 0;

    const Tok* peek(size_t k = 0) const { return i + k < toks.size() ? &toks[i + k] : nullptr; }
    bool atPunct(char c, size_t k = 0) const
    {
        const Tok* t = peek(k);
        return t && t->kind == kPunct && t->text[0] == c;
    }
    bool skipPunct(char c)
    {
        if (!atPunct(c))
            return false;
        ++i;
        return true;
    }
};

bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigitC(unsigned char c) { return c >= '0' && c <= '9'; }

// Comments (nested, with quoted pairs) and CR, LF and tab become blanks;
// a text that begins with a double quote loses its double quotes, as
// cookie and feed writers quote dates. False, with why, for an unclosed
// comment.
bool cleanText(const char* text, std::string& out, const char*& why)
{
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    bool dropQuotes = *p == '"';
    int depth = 0;
    for (; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (depth > 0) {
            if (c == '\\' && p[1]) {
                ++p;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')') {
                if (--depth == 0)
                    out.push_back(' ');
            }
            continue;
        }
        if (c == '(') {
            depth = 1;
            out.push_back(' ');
        } else if (c == '"' && dropQuotes) {
            continue;
        } else if (c == '\r' || c == '\n' || c == '\t') {
            out.push_back(' ');
        } else {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
        }
    }
    if (depth > 0) {
        why = "unclosed comment";
        return false;
    }
    return true;
}

void tokenize(Reading& r)
{
    const std::string& s = r.clean;
    size_t n = s.size();
    size_t k = 0;
    bool space = true;
    while (k < n) {
        unsigned char c = static_cast<unsigned char>(s[k]);
        if (c == ' ') {
            space = true;
            ++k;
            continue;
        }
        Tok t;
        t.pos = k;
        t.spaceBefore = space;
        t.value = 0;
        if (isDigitC(c)) {
            t.kind = kNum;
            while (k < n && isDigitC(static_cast<unsigned char>(s[k]))) {
                if (t.value < 100000000000LL)
                    t.value = t.value * 10 + (s[k] - '0');
                t.text.push_back(s[k++]);
            }
        } else if (isAlpha(c)) {
            t.kind = kWord;
            while (k < n && isAlpha(static_cast<unsigned char>(s[k])))
                t.text.push_back(s[k++]);
        } else {
            t.kind = kPunct;
            t.text.push_back(static_cast<char>(c));
            ++k;
        }
        space = false;
        r.toks.push_back(t);
    }
}

// A word that is the name, its first three letters, or a longer start of
// the name ("tues", "sept").
bool namesWord(const std::string& w, const char* name)
{
    size_t n = std::strlen(name);
    return w.size() >= 3 && w.size() <= n && std::strncmp(w.c_str(), name, w.size()) == 0;
}

int dayNameIndex(const std::string& w)
{
    for (int d = 0; d < 7; ++d)
        if (namesWord(w, kDayNames[d]))
            return d;
    return -1;
}

int monthIndex(const std::string& w)
{
    for (int m = 0; m < 12; ++m)
        if (namesWord(w, kMonthNames[m]))
            return m + 1;
    for (int m = 0; m < 12; ++m)
        if (w == kMonthNames2[m])
            return m + 1;
    return 0;
}

bool readMonth(Reading& r, int& month)
{
    const Tok* t = r.peek();
    if (!t || t->kind != kWord || !(month = monthIndex(t->text)))
        return false;
    ++r.i;
    r.skipPunct('.');
    return true;
}

struct Fields {
    long long year = 0;
    int yearDigits = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int zoneMinutes = 0;  // east of UTC
    std::string zoneText;
};

bool readYear(Reading& r, Fields& f, const char*& why)
{
    const Tok* t = r.peek();
    if (!t || t->kind != kNum) {
        why = "no year";
        return false;
    }
    f.year = t->value;
    f.yearDigits = static_cast<int>(t->text.size());
    ++r.i;
    return true;
}

// hour ":" minute [":" second [fraction]], white space allowed around the
// colons (obs-time); "." separates the fields for a few mailers. An "am" or
// "pm" may follow.
bool readTime(Reading& r, Fields& f, const char*& why)
{
    const Tok* h = r.peek();
    if (!h || h->kind != kNum || h->text.size() > 2 || !(r.atPunct(':', 1) || r.atPunct('.', 1))) {
        why = "no time of day (hh:mm)";
        return false;
    }
    char sep = r.peek(1)->text[0];
    const Tok* m = r.peek(2);
    if (!m || m->kind != kNum || m->text.size() > 2) {
        why = "no minutes in the time of day";
        return false;
    }
    f.hour = static_cast<int>(h->value);
    f.minute = static_cast<int>(m->value);
    f.second = 0;
    r.i += 3;
    if (r.atPunct(sep)) {
        const Tok* s = r.peek(1);
        if (!s || s->kind != kNum || s->text.size() > 2) {
            why = "no seconds after the second separator";
            return false;
        }
        f.second = static_cast<int>(s->value);
        r.i += 2;
        // A fraction of the second, which no field of the value keeps.
        if (sep == ':' && (r.atPunct('.') || r.atPunct(',')) && r.peek(1) &&
            r.peek(1)->kind == kNum && !r.peek(1)->spaceBefore)
            r.i += 2;
    }
    const Tok* ap = r.peek();
    if (ap && ap->kind == kWord && (ap->text == "am" || ap->text == "pm")) {
        // "12:30 am" keeps its hour, as the mailers that write it mean.
        if (ap->text == "pm" && f.hour < 12)
            f.hour += 12;
        ++r.i;
    }
    if (f.hour > 23 || f.minute > 59 || f.second > 60) {
        why = "time of day out of range";
        return false;
    }
    return true;
}

// "+hhmm", "-hhmm", "+hh:mm", "+hh", or the same digits unsigned (east).
bool readYearAndTime(Reading& r, Fields& f, const char*& why)
{
    if (!readYear(r, f, why))
        return false;
    r.skipPunct(',');
    return readTime(r, f, why);
}

bool readNumericZone(Reading& r, Fields& f, const char*& why)
{
    int sign = 1;
    size_t start = r.i;
    if (r.atPunct('+') || r.atPunct('-')) {
        sign = r.peek()->text[0] == '-' ? -1 : 1;
        ++r.i;
    }
    const Tok* n = r.peek();
    if (!n || n->kind != kNum) {
        why = "invalid time zone";
        return false;
    }
    long long hh, mm = 0;
    if (n->text.size() == 4) {
        hh = n->value / 100;
        mm = n->value % 100;
        ++r.i;
    } else if (n->text.size() <= 2) {
        hh = n->value;
        ++r.i;
        if (r.atPunct(':') && r.peek(1) && r.peek(1)->kind == kNum && r.peek(1)->text.size() == 2) {
            mm = r.peek(1)->value;
            r.i += 2;
        }
    } else {
        why = "invalid time zone";
        return false;
    }
    if (mm > 59) {
        why = "time zone minutes out of range";
        return false;
    }
    f.zoneMinutes = static_cast<int>(sign * (hh * 60 + mm));
    for (size_t k = start; k < r.i; ++k)
        f.zoneText += r.toks[k].text;
    return true;
}

bool readZone(Reading& r, Fields& f, const char*& why)
{
    const Tok* t = r.peek();
    if (!t) {
        // No zone: HTTP's asctime form names UTC, and so do the old tolerant
        // writers that leave it out.
        f.zoneText = "GMT";
        return true;
    }
    if (t->kind != kWord)
        return readNumericZone(r, f, why);
    f.zoneText = t->text;
    ++r.i;
    for (const Zone& z : kZones) {
        if (t->text == z.name) {
            f.zoneMinutes = z.minutes;
            // "GMT+0100", as scripts write it: the offset that follows.
            if (z.minutes == 0 && t->text != "z" && (r.atPunct('+') || r.atPunct('-')) &&
                !r.peek()->spaceBefore) {
                Fields g;
                if (!readNumericZone(r, g, why))
                    return false;
                f.zoneMinutes = g.zoneMinutes;
                f.zoneText += g.zoneText;
            }
            return true;
        }
    }
    for (const Zone& z : kRegions) {
        const Tok* a = r.peek();
        const Tok* b = r.peek(1);
        if (t->text == z.name && a && b && a->kind == kWord && b->kind == kWord && b->text == "time" &&
            (a->text == "standard" || a->text == "daylight")) {
            f.zoneMinutes = z.minutes + (a->text == "daylight" ? 60 : 0);
            f.zoneText += " " + a->text + " time";
            r.i += 2;
            return true;
        }
    }
    // RFC 5322 4.3: a zone name whose meaning is not known (the military
    // letters among them) counts as -0000, the time being UTC.
    f.zoneMinutes = 0;
    return true;
}

// The year of a two-digit HTTP date: the latest year with those digits no
// more than 50 years after now (RFC 9110 5.6.7).
long long httpCentury(const Fields& f, int64_t nowUnix)
{
    int64_t days = civil::floorDiv(nowUnix, 86400);
    int64_t nowYear;
    int nm, nd;
    civil::civilFromDays(days, nowYear, nm, nd);
    long long y = nowYear + 50 - ((nowYear + 50 - f.year) % 100 + 100) % 100;
    if (y == nowYear + 50) {
        // The same year 50 ahead: later in the year than now is too far.
        int ld = nd > civil::daysInMonth(y, nm) ? civil::daysInMonth(y, nm) : nd;
        int64_t limit = civil::secondsFromCivil(y, nm, ld, 0, 0, 0) + (nowUnix - days * 86400);
        int64_t t = civil::secondsFromCivil(y, f.month, f.day, f.hour, f.minute, f.second);
        if (t > limit)
            y -= 100;
    }
    return y;
}

bool readFields(Reading& r, Fields& f, const char*& why)
{
    const Tok* t = r.peek();
    if (!t) {
        why = "no date in the text";
        return false;
    }
    // Optional day name, its period and comma; it does not decide the date.
    if (t->kind == kWord && dayNameIndex(t->text) >= 0) {
        ++r.i;
        r.skipPunct('.');
        r.skipPunct(',');
        t = r.peek();
        if (!t) {
            why = "nothing after the day name";
            return false;
        }
    }
    if (t->kind == kNum) {
        // day month year time zone, with "-" between the date's parts in
        // RFC 850 and dashed dates.
        if (t->text.size() > 2) {
            why = "day of month has more than two digits";
            return false;
        }
        f.day = static_cast<int>(t->value);
        ++r.i;
        r.skipPunct('-');
        if (!readMonth(r, f.month)) {
            why = "unknown month name";
            return false;
        }
        r.skipPunct('-');
        if (!readYearAndTime(r, f, why))
            return false;
    } else if (t->kind == kWord && monthIndex(t->text)) {
        // asctime ("Nov  6 08:49:37 1994") and the script form
        // ("Jan 15 2024 13:45:00"): the month first.
        readMonth(r, f.month);
        const Tok* d = r.peek();
        if (!d || d->kind != kNum || d->text.size() > 2) {
            why = "no day of month after the month name";
            return false;
        }
        f.day = static_cast<int>(d->value);
        ++r.i;
        r.skipPunct(',');
        const Tok* n = r.peek();
        bool timeFirst = n && n->kind == kNum && (r.atPunct(':', 1) || r.atPunct('.', 1));
        if (timeFirst ? !readTime(r, f, why) || !readYear(r, f, why) : !readYearAndTime(r, f, why))
            return false;
    } else {
        why = t->kind == kWord ? "unknown month name" : "no date in the text";
        return false;
    }
    return readZone(r, f, why);
}

// ISO 8601 / RFC 3339: "2024-01-15T13:45:00Z", a blank for the T, the basic
// forms "20240115T134500Z", a fraction of the second (not kept), an offset
// "+01:00", "+0100" or "+01"; no offset is UTC.
bool looksIso(const std::string& s)
{
    size_t k = s.find_first_not_of(' ');
    if (k == std::string::npos)
        return false;
    const char* p = s.c_str() + k;
    auto digitsAt = [p](int from, int n) {
        for (int j = from; j < from + n; ++j)
            if (!isDigitC(static_cast<unsigned char>(p[j])))
                return false;
        return true;
    };
    if (digitsAt(0, 4) && p[4] == '-' && digitsAt(5, 2) && p[7] == '-' && digitsAt(8, 2))
        return true;
    return digitsAt(0, 8) && p[8] == 't';
}

bool readIso(const std::string& s, Fields& f, const char*& why)
{
    const char* p = s.c_str() + s.find_first_not_of(' ');
    auto num = [&p](int n, int& v) {
        v = 0;
        for (int j = 0; j < n; ++j) {
            if (!isDigitC(static_cast<unsigned char>(p[j])))
                return false;
            v = v * 10 + (p[j] - '0');
        }
        p += n;
        return true;
    };
    int y = 0;
    bool basic = p[4] != '-';
    num(4, y);
    if (!basic)
        ++p;
    num(2, f.month);
    if (!basic)
        ++p;
    num(2, f.day);
    f.year = y;
    f.yearDigits = 4;
    if (*p != 't' && *p != ' ') {
        why = "ISO 8601 date without a time of day";
        return false;
    }
    ++p;
    bool basicTime = isDigitC(static_cast<unsigned char>(p[0])) && isDigitC(static_cast<unsigned char>(p[1])) &&
                     isDigitC(static_cast<unsigned char>(p[2]));
    if (!num(2, f.hour) || (!basicTime && *p++ != ':') || !num(2, f.minute)) {
        why = "ISO 8601 time of day not hh:mm";
        return false;
    }
    f.second = 0;
    if (basicTime ? isDigitC(static_cast<unsigned char>(*p)) : *p == ':') {
        if (!basicTime)
            ++p;
        if (!num(2, f.second)) {
            why = "ISO 8601 seconds not two digits";
            return false;
        }
        if (*p == '.' || *p == ',') {
            ++p;
            if (!isDigitC(static_cast<unsigned char>(*p))) {
                why = "ISO 8601 fraction without digits";
                return false;
            }
            while (isDigitC(static_cast<unsigned char>(*p)))
                ++p;
        }
    }
    if (f.hour > 23 || f.minute > 59 || f.second > 60) {
        why = "time of day out of range";
        return false;
    }
    if (f.month < 1 || f.month > 12) {
        why = "month out of range";
        return false;
    }
    f.zoneMinutes = 0;
    f.zoneText = "Z";
    if (*p == 'z') {
        ++p;
    } else if (*p == '+' || *p == '-') {
        int sign = *p == '-' ? -1 : 1;
        const char* z = p++;
        int hh = 0, mm = 0;
        if (!num(2, hh)) {
            why = "invalid time zone";
            return false;
        }
        if (*p == ':')
            ++p;
        if (isDigitC(static_cast<unsigned char>(*p)) && !num(2, mm)) {
            why = "invalid time zone";
            return false;
        }
        if (mm > 59) {
            why = "time zone minutes out of range";
            return false;
        }
        f.zoneMinutes = sign * (hh * 60 + mm);
        f.zoneText.assign(z, static_cast<size_t>(p - z));
    }
    while (*p == ' ')
        ++p;
    if (*p) {
        why = "text after the ISO 8601 date";
        return false;
    }
    return true;
}

bool fullYear(Fields& f, bool http, int64_t nowUnix, const char*& why)
{
    switch (f.yearDigits) {
    case 2:
        // RFC 5322 4.3: 00-49 are 20xx, 50-99 19xx.
        f.year = http ? httpCentury(f, nowUnix) : f.year + (f.year < 50 ? 2000 : 1900);
        return true;
    case 3:
        f.year += 1900;
        return true;
    case 4:
        return true;
    default:
        why = "year must have two to four digits";
        return false;
    }
}

void logText(LogBase& log, const char* text)
{
    StringBuffer shown;
    size_t n = std::strlen(text);
    if (n > 200)
        n = 200;
    Utf::appendUtf8Replacing(reinterpret_cast<const unsigned char*>(text), static_cast<unsigned>(n),
                             shown);
    log.LogDataSb("dateText", shown);
}

bool refuse(LogBase& log, const char* text, const char* why)
{
    StringBuffer m;
    m.append2("Not a date: ", why);
    log.LogError(m.getString());
    logText(log, text ? text : "");
    return false;
}

}  // namespace

bool DateParser::readDate(const char* text, bool http, int64_t nowUnix, VornSysTime& out, int* zoneMinutes,
                          LogBase& log)
{
    if (!text)
        return refuse(log, "", "no date text");
    if (log.m_verboseMime)
        logText(log, text);
    if (std::strlen(text) > kMaxDateText)
        return refuse(log, text, "date text too long");
    try {
        Reading r;
        const char* why = nullptr;
        if (!cleanText(text, r.clean, why))
            return refuse(log, text, why);

        Fields f;
        if (looksIso(r.clean)) {
            if (!readIso(r.clean, f, why))
                return refuse(log, text, why);
        } else {
            tokenize(r);
            if (!readFields(r, f, why) || !fullYear(f, http, nowUnix, why))
                return refuse(log, text, why);
        }
        if (log.m_verboseMime)
            log.LogData("zoneStr", f.zoneText.c_str());
        if (f.year < 1 || f.year > 9999)
            return refuse(log, text, "year out of range");
        if (f.day < 1 || f.day > civil::daysInMonth(f.year, f.month))
            return refuse(log, text, "day out of range for the month");
        // A leap second (:60) is the first second of the next minute.
        int64_t secs = civil::secondsFromCivil(f.year, f.month, f.day, f.hour, f.minute, f.second) -
                       static_cast<int64_t>(f.zoneMinutes) * 60;
        if (secs < civil::kFirstSecond || secs > civil::kLastSecond)
            return refuse(log, text, "date out of range");
        VornFileTime ft;
        ft.m_seconds = secs;
        ft.toSystemTime_gmt(out);
        if (zoneMinutes)
            *zoneMinutes = f.zoneMinutes;
        return true;
    } catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
        return false;
    }
}

bool DateParser::parseRFC822Date(const char* text, VornSysTime& out, LogBase& log)
{
    return readDate(text, false, 0, out, nullptr, log);
}

bool DateParser::parseRFC822Date(const char* text, VornSysTime& out, int& zoneMinutes, LogBase& log)
{
    return readDate(text, false, 0, out, &zoneMinutes, log);
}

bool DateParser::parseHttpDate(const char* text, VornSysTime& out, LogBase& log)
{
    return readDate(text, true, static_cast<int64_t>(time(nullptr)), out, nullptr, log);
}

bool DateParser::parseHttpDate(const char* text, int64_t nowUnix, VornSysTime& out, LogBase& log)
{
    return readDate(text, true, nowUnix, out, nullptr, log);
}

bool DateParser::parseHttpDateUnix(const char* text, int64_t& unixOut, LogBase& log)
{
    VornSysTime t;
    if (!parseHttpDate(text, t, log))
        return false;
    unixOut = civil::secondsFromCivil(t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second);
    return true;
}
