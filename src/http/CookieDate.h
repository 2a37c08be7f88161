// The dates a cookie carries: the Expires attribute of a Set-Cookie field
// and the "expire" attribute of a stored cookie are both read by the RFC
// 6265 5.1.1 cookie-date algorithm here, and written in the one form it
// writes ("Sun, 06 Nov 1994 08:49:37 GMT"). Times are seconds since the
// Unix epoch, UTC.
#pragma once

#include <cstdint>

class StringBuffer;
class VornSysTime;

class CookieDate {
public:
    // 9999-12-31 23:59:59 UTC, the latest time a four-digit year writes: a
    // later expiry (a huge Max-Age) is kept as this one.
    static constexpr int64_t kLatest = 253402300799LL;
    // 1601-01-01 00:00:00 UTC, the earliest year the algorithm accepts; a
    // Max-Age of zero or less expires a cookie at this time.
    static constexpr int64_t kEarliest = -11644473600LL;

    // RFC 6265 5.1.1: the date-tokens of text give a time, day of month,
    // month and year (two-digit years 70-99 are 19xx, 0-69 are 20xx); false
    // when one is missing, out of range (hour 24, second 60, day 32, year
    // before 1601) or the day does not exist in that month (Feb 30).
    static bool parse(const char* text, int64_t& out);
    static bool parse(const char* text, unsigned len, int64_t& out);
    // "Wdy, DD Mon YYYY HH:MM:SS GMT"; a time outside the years 1601-9999
    // is written as the nearest end of that range.
    static void format(int64_t t, StringBuffer& out);
    static void toSysTime(int64_t t, VornSysTime& out);
    // The current time.
    static int64_t now();
    // Seconds since the epoch of a date in the proleptic Gregorian calendar.
    static int64_t fromCivil(int year, int month, int day, int hour, int minute, int second);
};
