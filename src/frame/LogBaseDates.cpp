// LogBase helpers that log dates, each as one RFC 822 name/value pair.
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "io/DateParser.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"

bool LogBase::LogDateTime(const char* name, bool gmt)
{
    StringBuffer sb;
    DateParser dp;
    if (gmt)
        dp.generateCurrentGmtDateRFC822(sb);
    else
        dp.generateCurrentDateRFC822(sb);
    return LogData(name, sb.getString());
}

// Converts nothing itself: the local, GMT and file time variants convert first and then come here,
// so they share one format.
bool LogBase::LogSystemTime(const char* name, VornSysTime& t)
{
    StringBuffer sb;
    DateParser dp;
    dp.generateDateRFC822(t, sb);
    return LogData(name, sb.getString());
}

bool LogBase::LogSystemTimeAsLocal(const char* name, VornSysTime& t)
{
    // A copy, so logging never converts the caller's value.
    VornSysTime local;
    local.copyFrom(t);
    local.toLocalSysTime();
    return LogSystemTime(name, local);
}

bool LogBase::LogSystemTimeAsGmt(const char* name, VornSysTime& t)
{
    // Converted in a copy for the same reason as in the local variant: t is a non-const reference
    // and the caller's value must stay as it was.
    VornSysTime gmt;
    gmt.copyFrom(t);
    gmt.toGmtSysTime();
    return LogSystemTime(name, gmt);
}

bool LogBase::LogFileTime(const char* name, VornFileTime& t)
{
    // The file time is turned into GMT fields, so the entry shows GMT and not the local time.
    VornSysTime st;
    t.toSystemTime_gmt(st);
    return LogSystemTime(name, st);
}
