// Dates of the proleptic Gregorian calendar as day counts from 1970-01-01,
// in 64 bits and without the C library, so that every year from 1 to 9999
// converts the same way on every platform and in every zone.
#pragma once

#include <cstdint>

namespace civil {

inline bool isLeapYear(int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// 0 for a month outside 1 to 12.
inline int daysInMonth(int64_t y, int m)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12)
        return 0;
    return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Rounds toward minus infinity, for counts before 1970.
inline int64_t floorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

inline int64_t daysFromCivil(int64_t y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const int64_t era = floorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

inline void civilFromDays(int64_t z, int64_t& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

// 0 = Sunday; 1970-01-01 was a Thursday.
inline int dayOfWeek(int64_t days)
{
    int64_t r = (days + 4) % 7;
    return static_cast<int>(r < 0 ? r + 7 : r);
}

// Seconds since 1970-01-01 00:00:00 UTC of a calendar time taken as UTC.
inline int64_t secondsFromCivil(int64_t y, int m, int d, int64_t hour, int64_t minute, int64_t second)
{
    return daysFromCivil(y, m, d) * 86400 + hour * 3600 + minute * 60 + second;
}

// 0001-01-01 00:00:00 and 9999-12-31 23:59:59 UTC: the years a four-digit
// date holds.
constexpr int64_t kFirstSecond = -62135596800LL;
constexpr int64_t kLastSecond = 253402300799LL;

}  // namespace civil
