// Broken-down calendar time as exchanged with applications: eight 16-bit
// fields in the classic system-time order, then a daylight-saving indicator.
#pragma once

struct _SYSTEMTIME {
    unsigned short wYear;
    unsigned short wMonth;
    unsigned short wDayOfWeek;  // 0 = Sunday
    unsigned short wDay;
    unsigned short wHour;
    unsigned short wMinute;
    unsigned short wSecond;
    unsigned short wMilliseconds;
    int isDst;  // -1 unknown, else the tm_isdst of the fields
};
