#pragma once

/// Broken-down calendar time as exchanged with applications: eight 16-bit
/// fields in the classic system-time order, then a daylight-saving indicator.
struct _SYSTEMTIME {
    unsigned short wYear;         ///< The year, e.g. 2024.
    unsigned short wMonth;        ///< 1 (January) to 12.
    unsigned short wDayOfWeek;    ///< 0 (Sunday) to 6.
    unsigned short wDay;          ///< 1 to 31.
    unsigned short wHour;         ///< 0 to 23.
    unsigned short wMinute;       ///< 0 to 59.
    unsigned short wSecond;       ///< 0 to 59.
    unsigned short wMilliseconds; ///< 0 to 999.
    int isDst;                    ///< -1 unknown, else the tm_isdst of the fields.
};
