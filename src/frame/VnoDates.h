// The calendar arithmetic behind the Objective-C faces' NSDate values. It
// stays in libvorn beside the rest of the date code: libvorn-objc is built
// over libvorn's exported symbols alone.
#pragma once

#include <cstdint>

#include "SYSTEMTIME.h"
#include "VnExport.h"

class VORN_EXPORT VnoDates {
public:
    /// Seconds since 1970 (GMT) as local calendar fields.
    static void localFromUnix(int64_t secondsGmt, _SYSTEMTIME& out);
    /// Local calendar fields as seconds since 1970 (GMT).
    static int64_t unixFromLocal(const _SYSTEMTIME& st);
};
