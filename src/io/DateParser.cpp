/*
 * Converts dates between calendar fields and their text and numeric forms: RFC 822, mail and HTTP
 * headers, ISO 8601, OLE automation dates, DOS words and strftime patterns. Text is read with
 * small scanf-like helpers that never overflow, and a parsed zone offset is folded in so that the
 * result is UTC. The header writers share one path, in which writeZoned picks the zone text or a
 * conversion to GMT and writeDate does the printing. The renderings of the current time go through
 * _fmt instead, which writes no terminator, so its callers keep a byte for it. Several methods
 * normalise or convert the caller's value in place, so a value passed in may come back changed.
 */
#include "io/DateParser.h"

#include <time.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "io/CivilDate.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"

namespace {

const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDayNamesFull[7] = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                      "Thursday", "Friday", "Saturday"};
const char* const kMonthNamesFull[12] = {"January", "February", "March", "April",
                                         "May", "June", "July", "August",
                                         "September", "October", "November", "December"};
// Days before each month of a common year, indexed by month - 1. Leap years are not in the table:
// TmToVariant and DayOfWeek each correct for them.
const int kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// 1899-12-30 counted in days from 0000-01-01.
const long kOleEpochDay = 693959;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isScanWs(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One scanf integer conversion ("%d" with width 0, "%02d" with width 2...):
// leading white space, an optional sign counted in the width, then digits.
// Saturates instead of overflowing.
bool scanInt(const char*& p, int width, int& v)
{
    // Works on a copy of p, so that a failed conversion leaves both p and v as they were.
    const char* q = p;
    while (isScanWs(*q))
        ++q;
    int left = width > 0 ? width : INT_MAX;
    bool neg = false;
    if (*q == '+' || *q == '-') {
        neg = *q == '-';
        ++q;
        --left;
    }
    long long n = 0;
    int digits = 0;
    while (left > 0 && isDigit(*q)) {
        // Once n has reached ten digits' worth it stops growing, but the remaining digits are
        // still consumed, so p ends after the whole number and the clamp below gives INT_MAX or
        // INT_MIN.
        if (n < 10000000000LL)
            n = n * 10 + (*q - '0');
        ++q;
        --left;
        ++digits;
    }
    if (digits == 0)
        return false;
    if (neg)
        n = -n;
    if (n > INT_MAX)
        n = INT_MAX;
    else if (n < INT_MIN)
        n = INT_MIN;
    v = static_cast<int>(n);
    p = q;
    return true;
}

// Conversions separated by an optional literal character (0 for none); the
// number of values read, as sscanf counts them.
int scanInts(const char* p, int count, int width, char sep, int* out)
{
    int got = 0;
    while (got < count) {
        if (got > 0 && sep) {
            if (*p != sep)
                break;
            ++p;
        }
        if (!scanInt(p, width, out[got]))
            break;
        ++got;
    }
    return got;
}

// Offset text "+hhmm" / "-hhmm" of seconds east of UTC; the sign comes from
// the offset itself so that zones less than an hour west keep their minus.
void zoneText(long offset, char* buf, size_t n)
{
    char sign = offset < 0 ? '-' : '+';
    // Real offsets stay within a day; the clamp keeps the text short.
    long a = offset < 0 ? -(offset < -86400 ? -86400 : offset) : (offset > 86400 ? 86400 : offset);
    // Whole minutes only: 19800 gives "+0530" and -1800 gives "-0030". Leftover seconds are
    // dropped, which is why writeZoned sends such offsets to writeGmt.
    std::snprintf(buf, n, "%c%02d%02d", sign, static_cast<int>(a / 3600),
                  static_cast<int>((a / 60) % 60));
}

// Seconds east of UTC in force at the moment of the call, or 0 when the conversion to local time
// fails.
long currentLocalOffset()
{
    long now = static_cast<long>(time(nullptr));
    struct tm t;
    std::memset(&t, 0, sizeof(t));
    if (!vn_localtime_r(&now, &t))
        return 0;
    return t.tm_gmtoff;
}

// A value of a VornSysTime field: a wider number would be cut to another
// date.
bool fitsField(long long v)
{
    return v >= 0 && v <= 65535;
}

// Moves a calendar date by whole days (timegm does the carrying); false when
// the year it reaches does not fit the value.
bool shiftDate(VornSysTime& v, long long days)
{
    // More days than 65536 years hold cannot land on a year that fits.
    if (days > 24000000 || days < -24000000)
        return false;
    struct tm t;
    std::memset(&t, 0, sizeof(t));
    t.tm_year = static_cast<int>(v.m_year) - 1900;
    t.tm_mon = static_cast<int>(v.m_month) - 1;
    // The day may leave its month here: 2024-03-01 moved by -1 becomes day 0 of March, which
    // timegm turns into February 29. The limit on days above keeps the sum within an int.
    t.tm_mday = static_cast<int>(v.m_day + days);
    t.tm_hour = 12;
    time_t secs = timegm(&t);
    struct tm r;
    // The year is tested before the narrowing casts, so v is changed only when the whole new date
    // fits.
    if (!gmtime_r(&secs, &r) || !fitsField(r.tm_year + 1900LL))
        return false;
    v.m_year = static_cast<uint16_t>(r.tm_year + 1900);
    v.m_month = static_cast<uint16_t>(r.tm_mon + 1);
    v.m_day = static_cast<uint16_t>(r.tm_mday);
    return true;
}

// Appends as much of s as fits; out reaches end when it did not all fit.
char* put(const char* s, char* out, char* end)
{
    while (*s && out < end)
        *out++ = *s++;
    // No terminator is written. A text that fits exactly also returns end, so callers treat end as
    // "full", not only as "cut".
    return *s ? end : out;
}

char* putNum(const char* format, long long n, char* out, char* end)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), format, n);
    return put(buf, out, end);
}

// Remainder in 0..6 for negative numbers too, where % alone keeps the sign: -1 gives 6. Results
// are used as weekday numbers and array indexes.
int mod7(long long x)
{
    long long r = x % 7;
    return static_cast<int>(r < 0 ? r + 7 : r);
}

// ISO 8601 week-based year and week of the record.
void isoWeek(const struct tm* t, long long& isoYear, int& week)
{
    long long year = static_cast<long long>(t->tm_year) + 1900;
    int yday = t->tm_yday;
    int wdayMon = mod7(static_cast<long long>(t->tm_wday) + 6);  // Monday = 0
    // Jan 1 weekday with Monday = 0, and whether a year has 53 weeks.
    auto weeksIn = [](long long y, int jan1Mon) {
        // A year has 53 ISO weeks when it starts on a Thursday, or on a Wednesday in a leap year.
        return (jan1Mon == 3 || (jan1Mon == 2 && civil::isLeapYear(y))) ? 53 : 52;
    };
    int jan1 = mod7(static_cast<long long>(wdayMon) - yday);
    // Week number before the year's edges are considered. 2021-01-01 is a Friday: (0 - 4 + 10) / 7
    // is 0, so it belongs to the last week of 2020.
    int w = (yday - wdayMon + 10) / 7;
    if (yday - wdayMon + 10 < 0)
        w = 0;
    if (w < 1) {
        int prevLen = civil::isLeapYear(year - 1) ? 366 : 365;
        // Steps January 1 back by the length of the previous year. For 2021 that is mod7(4 - 366)
        // = 2, a Wednesday; as 2020 is a leap year, the week is 53.
        int prevJan1 = mod7(static_cast<long long>(jan1) - prevLen);
        isoYear = year - 1;
        week = weeksIn(year - 1, prevJan1);
    } else if (w > weeksIn(year, jan1)) {
        isoYear = year + 1;
        week = 1;
    } else {
        isoYear = year;
        week = w;
    }
}

}  // namespace

// ---- RFC 822 ----

namespace {

// "Wdy, DD Mon YYYY hh:mm:ss " and the zone. The day name comes from the
// date: values from MS-DOS words, UTCTime text or application records often
// carry no day of week. The year has four digits, as a reader takes a
// shorter one for a two- or three-digit year.
void writeDate(const VornSysTime& t, const char* zone, StringBuffer& out)
{
    // A month outside 1..12 prints as January, which keeps the index into kMonthNames valid.
    int month = t.m_month >= 1 && t.m_month <= 12 ? t.m_month : 1;
    int dow = DateParser().DayOfWeek(t.m_year, month, t.m_day);
    char buf[128];
    std::snprintf(buf, sizeof(buf), "%s, %02d %s %04d %02d:%02d:%02d %s", kDayNames[dow], t.m_day,
                  kMonthNames[month - 1], t.m_year, t.m_hour, t.m_minute, t.m_second, zone);
    out.clear();
    out.append(buf);
}

// An offset with seconds (local mean time before the zones) has no
// "+hhmm" form: such a value is written as its instant in UTC.
void writeGmt(const VornSysTime& t, const char* zone, StringBuffer& out)
{
    // The conversion runs on a copy because toGmtSysTime changes the object it is called on and t
    // belongs to the caller.
    VornSysTime gmt;
    gmt.copyFrom(t);
    gmt.toGmtSysTime();
    writeDate(gmt, zone, out);
}

// A local value with its numeric offset; a GMT one, or one whose offset
// has seconds, as GMT named utcName.
void writeZoned(const VornSysTime& t, const char* utcName, StringBuffer& out)
{
    VornSysTime copy;
    copy.copyFrom(t);
    int offset = t.m_isLocal ? copy.getGmtOffsetInSeconds() : 0;
    // An offset of -17762 seconds (-4:56:02) leaves a remainder of -2 and goes out as GMT.
    if (offset % 60 != 0) {
        writeGmt(t, utcName, out);
        return;
    }
    // With no offset the local and UTC fields are the same, so they are printed without a
    // conversion.
    if (offset == 0) {
        writeDate(t, utcName, out);
        return;
    }
    char zone[32];
    zoneText(offset, zone, sizeof(zone));
    writeDate(t, zone, out);
}

}  // namespace

// Unlike the mail and HTTP forms this repairs the caller's value: a day of week above 6 becomes 0
// and a month outside 1..12 becomes 1, and both stay that way after the call.
void DateParser::generateDateRFC822(VornSysTime& t, StringBuffer& out)
{
    if (t.m_dayOfWeek > 6)
        t.m_dayOfWeek = 0;
    if (t.m_month < 1 || t.m_month > 12)
        t.m_month = 1;
    writeZoned(t, "GMT", out);
}

// Same path as the RFC 822 form, but UTC is written as the numeric "+0000" and t is left alone.
void DateParser::generateMailDate(const VornSysTime& t, StringBuffer& out)
{
    writeZoned(t, "+0000", out);
}

// HTTP dates are in GMT whatever the zone of the value, so this skips the offset choice of
// writeZoned.
void DateParser::generateHttpDate(const VornSysTime& t, StringBuffer& out)
{
    writeGmt(t, "GMT", out);
}

void DateParser::generateHttpDate(int64_t unixTime, StringBuffer& out)
{
    // The fields come out of toSystemTime_gmt in GMT already, so writeDate can label them
    // directly.
    VornFileTime ft;
    ft.m_seconds = unixTime;
    VornSysTime gmt;
    ft.toSystemTime_gmt(gmt);
    writeDate(gmt, "GMT", out);
}

// ---- ISO 8601 ----

bool DateParser::AtomDateToSysTime(const StringBuffer& text, VornSysTime& out)
{
    // These fields are set before any parsing, so they change even when the text turns out to be
    // bad.
    out.m_dayOfWeek = 0;
    out.m_milliseconds = 0;
    out.m_isDst = -1;
    try {
        std::string s(text.getString());
        size_t tpos = s.find('T');
        std::string datePart = s.substr(0, tpos);
        // Dashes become blanks so that scanInt skips them as white space; left in place, "-03"
        // would be read as the number -3.
        for (char& c : datePart)
            if (c == '-')
                c = ' ';
        int ymd[3] = {0, 0, 0};
        int got = scanInts(datePart.c_str(), 3, 0, 0, ymd);
        // A compact date such as "20240305" was read as one number. It is scanned again with
        // widths 4, 2 and 2, giving 2024, 3 and 5.
        if (got == 1) {
            const char* q = datePart.c_str();
            got = 0;
            const int widths[3] = {4, 2, 2};
            while (got < 3 && scanInt(q, widths[got], ymd[got]))
                ++got;
        }
        if (got != 3 || !fitsField(ymd[0]) || !fitsField(ymd[1]) || !fitsField(ymd[2]))
            return false;
        out.m_year = static_cast<uint16_t>(ymd[0]);
        out.m_month = static_cast<uint16_t>(ymd[1]);
        out.m_day = static_cast<uint16_t>(ymd[2]);
        out.m_dayOfWeek = static_cast<uint16_t>(DayOfWeek(out.m_year, out.m_month, out.m_day));
        // A date without a time part is reported as a failure, but out already holds its year,
        // month, day and day of week.
        if (tpos == std::string::npos)
            return false;

        std::string after = s.substr(tpos + 1);
        // The time ends at the first '-' or '+', where the zone starts. A fraction of a second is
        // not carried over: scanInt stops at the point and the milliseconds stay 0.
        std::string timePart = after.substr(0, after.find('-'));
        timePart = timePart.substr(0, timePart.find('+'));
        if (!timePart.empty() && timePart.back() == 'Z')
            timePart.pop_back();
        for (char& c : timePart)
            if (c == ':')
                c = ' ';
        int hms[3] = {0, 0, 0};
        // Hour, minute and second are all required. Only the seconds need a range test here, since
        // hours and minutes are folded into a count of minutes that is split up again below.
        if (scanInts(timePart.c_str(), 3, 0, 0, hms) != 3 || !fitsField(hms[2]))
            return false;

        // Without a sign, as in a text ending in 'Z', the offset stays 0.
        size_t zpos = after.find('+');
        if (zpos == std::string::npos)
            zpos = after.find('-');
        long long offsetMin = 0;
        if (zpos != std::string::npos) {
            std::string z;
            // Reduces "+05:30" to "0530" and "-08:00" to "-0800". The minus is kept only to tell
            // west from east and is skipped before scanning.
            for (char c : after.substr(zpos))
                if (c != ':' && c != '+')
                    z.push_back(c);
            bool west = !z.empty() && z[0] == '-';
            const char* q = z.c_str() + (west ? 1 : 0);
            int hm[2] = {0, 0};
            // Two-digit fields make "0530" into 5 and 30. When there are no minutes, as in "+05",
            // the second scan takes the hours alone.
            if (scanInts(q, 2, 2, 0, hm) != 2) {
                hm[1] = 0;
                if (scanInts(q, 1, 0, 0, hm) != 1)
                    return false;
            }
            offsetMin = static_cast<long long>(hm[0]) * 60 + hm[1];
            if (west)
                offsetMin = -offsetMin;
        }

        // UTC is the local time minus the offset. 2024-03-01T01:30:00+05:30 gives 90 - 330 = -240
        // minutes.
        long long minutes = static_cast<long long>(hms[0]) * 60 + hms[1] - offsetMin;
        // Division rounding down, so that the minutes left over are 0..1439: -240 gives day -1 and
        // 1200 minutes, which is 20:00 on February 29.
        long long days = minutes >= 0 ? minutes / 1440 : -((-minutes + 1439) / 1440);
        minutes -= days * 1440;
        if (days != 0) {
            if (!shiftDate(out, days))
                return false;
            // The day of week set earlier was that of the local date, so it is worked out again
            // after a shift.
            out.m_dayOfWeek =
                static_cast<uint16_t>(DayOfWeek(out.m_year, out.m_month, out.m_day));
        }
        out.m_hour = static_cast<uint16_t>(minutes / 60);
        out.m_minute = static_cast<uint16_t>(minutes % 60);
        out.m_second = static_cast<uint16_t>(hms[2]);
        out.m_isLocal = false;
        return true;
    } catch (const std::bad_alloc&) {
        // The std::string work can run out of memory; that is reported like any other failure to
        // parse.
        return false;
    }
}

void DateParser::SysTimeToAtomDate(VornSysTime& t, StringBuffer& out)
{
    out.clear();
    // Converts the caller's own value to GMT, which is what makes the literal 'Z' in the format
    // true.
    t.toGmtSysTime();
    char buf[80];
    std::snprintf(buf, sizeof(buf), "%d-%02d-%02dT%02d:%02d:%02dZ", t.m_year, t.m_month, t.m_day,
                  t.m_hour, t.m_minute, t.m_second);
    out.append(buf);
}

// ---- renderings of the current time ----

void DateParser::generateCurrentDateRFC822(StringBuffer& out)
{
    long now = static_cast<long>(time(nullptr));
    struct tm t;
    std::memset(&t, 0, sizeof(t));
    vn_localtime_r(&now, &t);
    char buf[200];
    // The end passed is one byte short of the buffer because _fmt does not terminate its text; the
    // next line does.
    char* e = _fmt("%a, %d %b %Y %H:%M:%S ", &t, buf, buf + sizeof(buf) - 1);
    *e = 0;
    char zone[32];
    // The offset comes from the same struct as the clock fields, so the two agree even around a
    // daylight saving change.
    zoneText(t.tm_gmtoff, zone, sizeof(zone));
    out.clear();
    out.append2(buf, zone);
}

void DateParser::generateCurrentGmtDateRFC822(StringBuffer& out)
{
    time_t now = time(nullptr);
    struct tm t;
    std::memset(&t, 0, sizeof(t));
    gmtime_r(&now, &t);
    char buf[200];
    char* e = _fmt("%a, %d %b %Y %H:%M:%S +0000", &t, buf, buf + sizeof(buf) - 1);
    *e = 0;
    out.clear();
    out.append(buf);
}

// The flag is ignored. The zone is appended without a colon, as in "2024-03-05T12:30:45+0100".
void DateParser::generateCurrentDateAtom(bool, StringBuffer& out)
{
    long now = static_cast<long>(time(nullptr));
    struct tm t;
    std::memset(&t, 0, sizeof(t));
    vn_localtime_r(&now, &t);
    char buf[200];
    char* e = _fmt("%Y-%m-%dT%H:%M:%S", &t, buf, buf + sizeof(buf) - 1);
    *e = 0;
    char zone[32];
    zoneText(t.tm_gmtoff, zone, sizeof(zone));
    out.clear();
    out.append2(buf, zone);
}

void DateParser::generateCurrentDateJscript(StringBuffer& out)
{
    long now = static_cast<long>(time(nullptr));
    struct tm t;
    std::memset(&t, 0, sizeof(t));
    vn_localtime_r(&now, &t);
    char buf[200];
    char* e = _fmt("%a %b %d %Y %H:%M:%S ", &t, buf, buf + sizeof(buf) - 1);
    *e = 0;
    char zone[32];
    zoneText(t.tm_gmtoff, zone, sizeof(zone));
    out.clear();
    out.append2(buf, zone);
}

void DateParser::FileTimeToStringGmt(VornFileTime& t, StringBuffer& out)
{
    VornSysTime st;
    t.toSystemTime_gmt(st);
    char buf[80];
    std::snprintf(buf, sizeof(buf), "%02d/%02d/%04d %02d:%02d:%02d", st.m_month, st.m_day,
                  st.m_year, st.m_hour, st.m_minute, st.m_second);
    // Appends to what out already holds; the date writers above clear it first.
    out.append(buf);
}

void DateParser::AppendCurrentUtcFileTime(DataBuffer& out)
{
    VornFileTime ft;
    ft.getCurrentGmt();
    uint32_t low = ft.getLowDateTime();
    uint32_t high = ft.getHighDateTime();
    unsigned char b[8];
    // Low half first, each half from its lowest byte, so the eight bytes form one little-endian
    // 64-bit value whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) {
        b[i] = static_cast<unsigned char>(low >> (8 * i));
        b[4 + i] = static_cast<unsigned char>(high >> (8 * i));
    }
    // Earlier content is dropped, so out ends up with exactly these 8 bytes.
    out.clear();
    out.append(b, 8);
}

// ---- OLE automation dates ----

bool DateParser::TmToVariant(unsigned short year, unsigned short month, unsigned short day,
                             unsigned short hour, unsigned short minute, unsigned short second,
                             double& oleDate)
{
    // A bad date fails and sets oleDate to kOleInvalid, while a bad hour, minute or second is only
    // replaced by 0.
    if (year > 9999 || month < 1 || month > 12 || day == 0 || day > civil::daysInMonth(year, month)) {
        oleDate = kOleInvalid;
        return false;
    }
    if (hour > 23)
        hour = 0;
    if (minute > 59)
        minute = 0;
    if (second > 59)
        second = 0;
    long y = year;
    // The leap day terms include the year's own February 29, so January and February of a leap
    // year take one day off again. 2000-01-01 gives 730486 - 1 - 693959 = 36526.
    long dayNum = day + y * 365 + y / 4 - y / 100 + y / 400 + kDaysBefore[month - 1];
    if (month <= 2 && civil::isLeapYear(y))
        dayNum -= 1;
    dayNum -= kOleEpochDay;
    double frac = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
    // Before the epoch the fraction is subtracted, as the time of day is stored as a magnitude:
    // 06:00 on day -1 is -1.25, not -0.75.
    oleDate = dayNum < 0 ? static_cast<double>(dayNum) - frac : static_cast<double>(dayNum) + frac;
    return true;
}

// The range test is written as a negation so that NaN, for which comparisons are false, is refused
// too. A refused value leaves out untouched.
bool DateParser::VariantToTm(double oleDate, struct tm& out)
{
    // 0100-01-01 00:00:00 to 9999-12-31 23:59:59: the whole days of the
    // range and the fraction of its last day.
    if (!(oleDate > kOleMin - 1.0 && oleDate < kOleMax + 1.0))
        return false;
    // The fraction counts forward from the day's start with the sign of the
    // whole number (-1.25 is 1899-12-29 06:00): as a plain count of seconds
    // from 1899-12-30, rounded to the nearest second.
    double whole = static_cast<double>(static_cast<long long>(oleDate));
    double frac = oleDate < 0 ? whole - oleDate : oleDate - whole;
    long long secs = static_cast<long long>(whole) * 86400 + static_cast<long long>(frac * 86400.0 + 0.5);
    // Rounding up in the last half second of 9999-12-31 would reach the year 10000, so the count
    // stops at 23:59:59.
    const long long last = static_cast<long long>(kOleMax) * 86400 + 86399;
    if (secs > last)
        secs = last;
    // Rounding down matters before the epoch: -1.25 is -64800 seconds, which is day -1 with 21600
    // seconds left, 06:00.
    int64_t days = civil::floorDiv(secs, 86400) + civil::daysFromCivil(1899, 12, 30);
    long long rest = secs - civil::floorDiv(secs, 86400) * 86400;
    int64_t year;
    int month, mday;
    civil::civilFromDays(days, year, month, mday);

    std::memset(&out, 0, sizeof(out));
    out.tm_year = static_cast<int>(year - 1900);
    out.tm_mon = month - 1;
    out.tm_mday = mday;
    out.tm_hour = static_cast<int>(rest / 3600);
    out.tm_min = static_cast<int>((rest / 60) % 60);
    out.tm_sec = static_cast<int>(rest % 60);
    out.tm_wday = civil::dayOfWeek(days);
    out.tm_yday = static_cast<int>(days - civil::daysFromCivil(year, 1, 1));
    return true;
}

// OLE dates carry no zone; this one holds local time, and t itself is converted to local time on
// the way.
double DateParser::SystemTimeToVariant(VornSysTime& t)
{
    t.toLocalSysTime();
    double d = kOleInvalid;
    if (!TmToVariant(t.m_year, t.m_month, t.m_day, t.m_hour, t.m_minute, t.m_second, d))
        return kOleInvalid;
    return d;
}

void DateParser::VariantToSystemTime(double& oleDate, VornSysTime& out)
{
    struct tm t;
    // A date outside the range yields the current GMT time instead of an error, and
    // VariantToDosDateTime inherits that.
    if (!VariantToTm(oleDate, t)) {
        out.getCurrentGmt();
        return;
    }
    out.clear();
    out.fromTmStruct(true, t);
}

void DateParser::VariantToDosDateTime(double& oleDate, unsigned short& dosDate,
                                      unsigned short& dosTime)
{
    VornSysTime t;
    VariantToSystemTime(oleDate, t);
    t.toDosDateTime(true, dosDate, dosTime, nullptr);
}

// ---- calendar helpers ----

int DateParser::getNumDaysOld(VornSysTime& t)
{
    return t.getNumDaysOld();
}

// Replaces fields that are out of range with those of the current GMT time and keeps the others.
void DateParser::checkFixSystemTime(VornSysTime& t)
{
    VornSysTime now;
    now.getCurrentGmt();
    if (t.m_year < 1960 || t.m_year > 5000)
        t.m_year = now.m_year;
    if (t.m_month < 1 || t.m_month > 12)
        t.m_month = now.m_month;
    if (t.m_dayOfWeek > 6)
        t.m_dayOfWeek = now.m_dayOfWeek;
    if (t.m_hour > 23)
        t.m_hour = now.m_hour;
    if (t.m_minute > 59)
        t.m_minute = now.m_minute;
    if (t.m_second > 59)
        t.m_second = now.m_second;
    if (t.m_milliseconds >= 10000)
        t.m_milliseconds = 0;
    // Comes after the year and month are settled, because the length of the month depends on both:
    // February 29 of 2023 becomes February 1.
    if (t.m_day == 0 || t.m_day > civil::daysInMonth(t.m_year, t.m_month))
        t.m_day = 1;
}

// Returns 0 for Sunday to 6 for Saturday; a month outside 1..12 also gives 0.
int DateParser::DayOfWeek(int year, int month, int day)
{
    if (month < 1 || month > 12)
        return 0;
    long long y = year > 0 ? static_cast<long long>(year) - 1 : year;
    // Each year moves the weekday by one and each earlier leap day by one more. For 2024-03-01
    // this is 1 + 1 + 59 + 20 = 81, the leap year makes it 82, and mod7(82) = 5, a Friday.
    long long s = mod7(y / 4 + (year > 0 ? 1 : 0) - y / 100 + y / 400) + mod7(year) +
                  kDaysBefore[month - 1] + 20;
    if (month > 2 && civil::isLeapYear(year))
        s += 1;
    return mod7(static_cast<long long>(day) - 1 + s);
}

bool DateParser::IsLeapYear(int year)
{
    return civil::isLeapYear(year);
}

int DateParser::CountOfFeb29(int year)
{
    // Counts the leap days before January 1 of the year, with year 0 as a leap year: 2001 gives
    // 500 - 20 + 5 + 1 = 486.
    long long y = year > 0 ? static_cast<long long>(year) - 1 : year;
    return static_cast<int>(y / 4 - y / 100 + y / 400 + (year > 0 ? 1 : 0));
}

// ---- strftime-style formatting ----

unsigned DateParser::strFtime(char* buf, unsigned long size, const char* format, const struct tm* t)
{
    if (!buf || size == 0)
        return 0;
    char* end = buf + size;
    char* p = _fmt(format ? format : "%c", t, buf, end);
    // A full buffer has no room for the terminator and counts as failure: "%Y" for 2024 needs a
    // size of 5, not 4. The buffer is then left unterminated.
    if (p == end)
        return 0;
    *p = 0;
    return static_cast<unsigned>(p - buf);
}

// Returns the position after the last character written, or end when space ran out. Composite
// conversions call it again with a shorter pattern and the same end, so the limit holds at each
// depth.
char* DateParser::_fmt(const char* format, const struct tm* t, char* out, char* end)
{
    if (!format || !t || !out)
        return out;
    for (; *format; ++format) {
        if (out >= end)
            return end;
        if (*format != '%') {
            *out++ = *format;
            continue;
        }
        ++format;
        long long year = static_cast<long long>(t->tm_year) + 1900;
        // Hours 0 and 12 both show as 12, and 13 as 1.
        int hour12 = t->tm_hour % 12 == 0 ? 12 : t->tm_hour % 12;
        switch (*format) {
        case '\0':
            // A lone '%' at the end stands for itself.
            *out++ = '%';
            // Must return rather than break, as the loop's ++format would step past the end of the
            // pattern.
            return out;
        case 'a':
            // An index outside the table prints "?" instead of reading past the array; the month
            // names do the same.
            out = put(t->tm_wday >= 0 && t->tm_wday <= 6 ? kDayNames[t->tm_wday] : "?", out, end);
            break;
        case 'A':
            out = put(t->tm_wday >= 0 && t->tm_wday <= 6 ? kDayNamesFull[t->tm_wday] : "?", out,
                      end);
            break;
        case 'b':
        case 'h':
            out = put(t->tm_mon >= 0 && t->tm_mon <= 11 ? kMonthNames[t->tm_mon] : "?", out, end);
            break;
        case 'B':
            out = put(t->tm_mon >= 0 && t->tm_mon <= 11 ? kMonthNamesFull[t->tm_mon] : "?", out,
                      end);
            break;
        case 'c':
            out = _fmt("%a %b %e %H:%M:%S %Y", t, out, end);
            break;
        case 'C':
            out = putNum("%02lld", year / 100, out, end);
            break;
        case 'y':
            // The extra 100 keeps the two digits positive for years below 0.
            out = putNum("%02lld", ((year % 100) + 100) % 100, out, end);
            break;
        case 'Y':
            out = putNum("%04lld", year, out, end);
            break;
        case 'd':
            out = putNum("%02lld", t->tm_mday, out, end);
            break;
        case 'e':
            out = putNum("%2lld", t->tm_mday, out, end);
            break;
        case 'j':
            out = putNum("%03lld", static_cast<long long>(t->tm_yday) + 1, out, end);
            break;
        case 'D':
        case 'x':
            out = _fmt("%m/%d/%y", t, out, end);
            break;
        case 'F':
            out = _fmt("%Y-%m-%d", t, out, end);
            break;
        case 'H':
            out = putNum("%02lld", t->tm_hour, out, end);
            break;
        case 'I':
            out = putNum("%02lld", hour12, out, end);
            break;
        case 'k':
            out = putNum("%2lld", t->tm_hour, out, end);
            break;
        case 'l':
            out = putNum("%2lld", hour12, out, end);
            break;
        case 'M':
            out = putNum("%02lld", t->tm_min, out, end);
            break;
        case 'S':
            out = putNum("%02lld", t->tm_sec, out, end);
            break;
        case 'm':
            out = putNum("%02lld", static_cast<long long>(t->tm_mon) + 1, out, end);
            break;
        case 'n':
            out = put("\n", out, end);
            break;
        case 't':
            out = put("\t", out, end);
            break;
        case 'p':
            out = put(t->tm_hour < 12 ? "am" : "pm", out, end);
            break;
        case 'R':
            out = _fmt("%H:%M", t, out, end);
            break;
        case 'r':
            out = _fmt("%I:%M:%S %p", t, out, end);
            break;
        case 'T':
        case 'X':
            out = _fmt("%H:%M:%S", t, out, end);
            break;
        case 's': {
            // vn_mktime takes a pointer it may write through, and t is const.
            struct tm copy = *t;
            char buf[32];
            std::snprintf(buf, sizeof(buf), "%lu", static_cast<unsigned long>(vn_mktime(&copy)));
            out = put(buf, out, end);
            break;
        }
        case 'u':
            out = putNum("%lld", t->tm_wday == 0 ? 7 : t->tm_wday, out, end);
            break;
        case 'w':
            out = putNum("%lld", t->tm_wday, out, end);
            break;
        case 'U':
            // Weeks start on Sunday and days before the first one are week 0: Monday 2024-01-01
            // gives 6 / 7 = 0, Sunday January 7 gives 13 / 7 = 1.
            out = putNum("%02lld", (static_cast<long long>(t->tm_yday) + 7 - t->tm_wday) / 7, out,
                         end);
            break;
        case 'W':
            // The same count with weeks starting on Monday, so 2024-01-01 is already in week 1.
            out = putNum("%02lld",
                         (static_cast<long long>(t->tm_yday) + 7 - mod7(t->tm_wday + 6LL)) / 7,
                         out, end);
            break;
        case 'G':
        case 'g':
        case 'V': {
            long long isoYear;
            int week;
            isoWeek(t, isoYear, week);
            if (*format == 'G')
                out = putNum("%04lld", isoYear, out, end);
            else if (*format == 'g')
                out = putNum("%02lld", ((isoYear % 100) + 100) % 100, out, end);
            else
                out = putNum("%02lld", week, out, end);
            break;
        }
        case 'v':
            out = _fmt("%e-%b-%Y", t, out, end);
            break;
        case 'z': {
            char zone[32];
            zoneText(currentLocalOffset(), zone, sizeof(zone));
            out = put(zone, out, end);
            break;
        }
        case 'Z':
            out = put("?", out, end);
            break;
        case '+':
            out = _fmt("%a, %d %b %Y %H:%M:%S %z", t, out, end);
            break;
        // An unknown letter is written without its '%', which is also how "%%" yields a single
        // '%'.
        default:
            *out++ = *format;
            break;
        }
    }
    return out;
}
