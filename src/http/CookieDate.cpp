#include "http/CookieDate.h"

#include <cstring>
#include <ctime>

#include "core/StringBuffer.h"
#include "io/CivilDate.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"

namespace {

const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};

// delimiter = %x09 / %x20-2F / %x3B-40 / %x5B-60 / %x7B-7E
bool isDelimiter(unsigned char c)
{
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// 1*max DIGIT at t[i]: the number, i moved past it; -1 without a digit.
int digits(const unsigned char* t, unsigned n, unsigned& i, unsigned min, unsigned max)
{
    unsigned start = i;
    int v = 0;
    while (i < n && i - start < max && isDigit(t[i]))
        v = v * 10 + (t[i++] - '0');
    return i - start >= min ? v : -1;
}

// The token ends here, or goes on with a non-digit and anything.
bool endsOrNonDigit(const unsigned char* t, unsigned n, unsigned i)
{
    return i == n || !isDigit(t[i]);
}

// time = hms-time [ non-digit *OCTET ]; hms-time = 1*2DIGIT ":" 1*2DIGIT ":" 1*2DIGIT
bool readTime(const unsigned char* t, unsigned n, int& h, int& m, int& s)
{
    unsigned i = 0;
    h = digits(t, n, i, 1, 2);
    if (h < 0 || i >= n || t[i++] != ':')
        return false;
    m = digits(t, n, i, 1, 2);
    if (m < 0 || i >= n || t[i++] != ':')
        return false;
    s = digits(t, n, i, 1, 2);
    return s >= 0 && endsOrNonDigit(t, n, i);
}

// day-of-month = 1*2DIGIT [ non-digit *OCTET ]; year = 2*4DIGIT [ non-digit *OCTET ]
bool readNumber(const unsigned char* t, unsigned n, unsigned min, unsigned max, int& v)
{
    unsigned i = 0;
    v = digits(t, n, i, min, max);
    return v >= 0 && endsOrNonDigit(t, n, i);
}

// month = ( "jan" / ... / "dec" ) *OCTET, any case
bool readMonth(const unsigned char* t, unsigned n, int& month)
{
    if (n < 3)
        return false;
    char p[4] = {0};
    for (int k = 0; k < 3; ++k) {
        unsigned char c = t[k];
        p[k] = (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    for (int k = 0; k < 12; ++k) {
        if (std::memcmp(p, kMonths[k], 3) == 0) {
            month = k + 1;
            return true;
        }
    }
    return false;
}

}  // namespace

int64_t CookieDate::fromCivil(int year, int month, int day, int hour, int minute, int second)
{
    return civil::secondsFromCivil(year, month, day, hour, minute, second);
}

bool CookieDate::parse(const char* text, int64_t& out)
{
    return parse(text, text ? (unsigned)std::strlen(text) : 0, out);
}

bool CookieDate::parse(const char* text, unsigned len, int64_t& out)
{
    out = 0;
    if (!text)
        return false;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    bool foundTime = false, foundDay = false, foundMonth = false, foundYear = false;
    int hour = 0, minute = 0, second = 0, day = 0, month = 0, year = 0;
    unsigned i = 0;
    while (i < len) {
        while (i < len && isDelimiter(s[i]))
            ++i;
        unsigned start = i;
        while (i < len && !isDelimiter(s[i]))
            ++i;
        if (i == start)
            break;
        const unsigned char* tok = s + start;
        unsigned n = i - start;
        int h, m, sec, v;
        if (!foundTime && readTime(tok, n, h, m, sec)) {
            foundTime = true;
            hour = h;
            minute = m;
            second = sec;
        } else if (!foundDay && readNumber(tok, n, 1, 2, v)) {
            foundDay = true;
            day = v;
        } else if (!foundMonth && readMonth(tok, n, v)) {
            foundMonth = true;
            month = v;
        } else if (!foundYear && readNumber(tok, n, 2, 4, v)) {
            foundYear = true;
            year = v;
        }
    }
    if (year >= 70 && year <= 99)
        year += 1900;
    else if (year >= 0 && year <= 69)
        year += 2000;
    if (!foundTime || !foundDay || !foundMonth || !foundYear)
        return false;
    if (day < 1 || day > 31 || year < 1601 || hour > 23 || minute > 59 || second > 59)
        return false;
    if (day > civil::daysInMonth(year, month))
        return false;
    out = fromCivil(year, month, day, hour, minute, second);
    return true;
}

namespace {

// The fields of a time within the years 1601-9999 (a time outside is the
// nearest end); dayOfWeek 0 is Sunday.
struct Fields {
    int year, month, day, dayOfWeek, hour, minute, second;
};

Fields fieldsOf(int64_t t)
{
    if (t > CookieDate::kLatest)
        t = CookieDate::kLatest;
    if (t < CookieDate::kEarliest)
        t = CookieDate::kEarliest;
    int64_t days = civil::floorDiv(t, 86400);
    int64_t secs = t - days * 86400;
    Fields f;
    int64_t year;
    civil::civilFromDays(days, year, f.month, f.day);
    f.year = (int)year;
    f.dayOfWeek = civil::dayOfWeek(days);
    f.hour = (int)(secs / 3600);
    f.minute = (int)(secs / 60 % 60);
    f.second = (int)(secs % 60);
    return f;
}

}  // namespace

void CookieDate::format(int64_t t, StringBuffer& out)
{
    DateParser().generateHttpDate(t < kEarliest ? kEarliest : t > kLatest ? kLatest : t, out);
}

void CookieDate::toSysTime(int64_t t, VornSysTime& out)
{
    Fields f = fieldsOf(t);
    out.clear();
    out.m_year = (uint16_t)f.year;
    out.m_month = (uint16_t)f.month;
    out.m_day = (uint16_t)f.day;
    out.m_dayOfWeek = (uint16_t)f.dayOfWeek;
    out.m_hour = (uint16_t)f.hour;
    out.m_minute = (uint16_t)f.minute;
    out.m_second = (uint16_t)f.second;
}

int64_t CookieDate::now()
{
    return (int64_t)std::time(nullptr);
}
