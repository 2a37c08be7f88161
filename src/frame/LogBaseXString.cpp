// LogBase helpers that take the multi-form string.
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"

bool LogBase::LogDataX(const char* name, XString& s)
{
    if (!s.isValidObject())
        return false;
    return LogData(name, s.getUtf8());
}

bool LogBase::LogStringMax(const char* name, XString& s, int max)
{
    if (!s.isValidObject())
        return false;
    const char* u = s.getUtf8();
    unsigned n = s.getSizeUtf8();
    unsigned limit = max > 0 ? static_cast<unsigned>(max) : 0;
    if (n <= limit)
        return LogData(name, u);
    // Cut on a character boundary so the log never holds a broken sequence.
    while (limit > 0 && (static_cast<unsigned char>(u[limit]) & 0xC0) == 0x80)
        --limit;
    StringBuffer t;
    t.appendN(u, limit);
    t.append("...");
    return LogData(name, t.getString());
}
