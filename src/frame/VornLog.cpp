#include "frame/VornLog.h"

#include "frame/LogBase.h"
#include "frame/Logger.h"
#include "io/DateParser.h"

namespace {

// Local time in ISO 8601 form with the zone offset, e.g.
// 2024-01-15T13:45:00+0100.
void currentDateAtom(StringBuffer& out)
{
    DateParser dp;
    dp.generateCurrentDateAtom(false, out);
}

}  // namespace

VornLog::VornLog() : m_keepInMemory(false) {}

VornLog::~VornLog() {}

void VornLog::setLogFilePath(const char* path)
{
    CritSecExitor lock(this);
    m_logFilePath.setString(path ? path : "");
}

void VornLog::getLogFilePath(StringBuffer& out)
{
    CritSecExitor lock(this);
    out.setString(m_logFilePath);
}

bool VornLog::appendLine(const StringBuffer& body)
{
    StringBuffer line;
    currentDateAtom(line);
    bool ok = line.appendChar(' ') && line.append(body) && line.appendChar('\n');
    if (!ok)
        return false;
    if (m_keepInMemory)
        ok = m_text.append(line);
    if (m_logFilePath.getSize() > 0)
        Logger::appendToFile(m_logFilePath.getString(), line.getString(), line.getSize());
    return ok;
}

bool VornLog::appendMessage(const char* message)
{
    CritSecExitor lock(this);
    StringBuffer body(message ? message : "");
    return appendLine(body);
}

bool VornLog::appendNameVal(const char* name, const char* value)
{
    CritSecExitor lock(this);
    StringBuffer body(name ? name : "");
    bool ok = body.append(": ") && body.append(value ? value : "");
    return ok && appendLine(body);
}

bool VornLog::appendNameValInt(const char* name, int value)
{
    CritSecExitor lock(this);
    StringBuffer body(name ? name : "");
    bool ok = body.append(": ") && body.append(value);
    return ok && appendLine(body);
}

bool VornLog::appendLastErr(LogBase& log)
{
    CritSecExitor lock(this);
    StringBuffer text;
    log.getText(text);
    text.trim2();
    return appendLine(text);
}

bool VornLog::clearLog(const char* text)
{
    CritSecExitor lock(this);
    m_text.clear();
    if (text) {
        StringBuffer body(text);
        body.trim2();
        if (body.getSize() > 0)
            appendLine(StringBuffer(text));
    }
    return true;
}

void VornLog::copyLog(StringBuffer& out)
{
    CritSecExitor lock(this);
    out.append(m_text);
}

void VornLog::appendTimestamp(StringBuffer& out)
{
    StringBuffer stamp;
    currentDateAtom(stamp);
    out.append(stamp);
    out.appendChar(' ');
}
