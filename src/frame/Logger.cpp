#include "frame/Logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/StringBuffer.h"
#include "frame/LogEntry2.h"
#include "io/FileSys.h"

namespace {

// Every debug-file append of the process goes through this lock, so a line
// is never split by another object's line to the same file.
std::mutex& fileAppendLock()
{
    static std::mutex m;
    return m;
}

}  // namespace

Logger::Logger() : m_depth(0), m_debugLogFilePath(nullptr), m_rootName("VornLog") {}

Logger::~Logger()
{
    CritSecExitor lock(this);
    delete m_debugLogFilePath;
    m_debugLogFilePath = nullptr;
}

bool Logger::appendToFile(const char* path, const char* data, unsigned n)
{
    if (!path || !*path)
        return false;
    std::lock_guard<std::mutex> guard(fileAppendLock());
    // The log may hold details of the caller's work: readable by its owner only.
    int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        data += w;
        n -= static_cast<unsigned>(w);
    }
    if (::close(fd) != 0)
        ok = false;
    return ok;
}

void Logger::debugLine(int depth, const char* text, const char* sep, const char* tail)
{
    if (!m_debugLogFilePath)
        return;
    StringBuffer line;
    if (depth > 0)
        line.appendCharN(' ', static_cast<unsigned>(depth) * 4);
    line.append(text);
    line.append(sep);
    line.append(tail);
    line.appendChar('\n');
    // Paths are UTF-8 throughout the library.
    appendToFile(m_debugLogFilePath->getUtf8(), line.getString(), line.getSize());
}

void Logger::getXml(StringBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    m_errLog.GetXml(out);
    out.toLF();
}

void Logger::getHtml(StringBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    m_errLog.GetHtml(out);
    out.toLF();
}

void Logger::getText(StringBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    m_errLog.GetText(out);
    out.toLF();
}

bool Logger::SaveXML(bool, const char* path)
{
    CritSecExitor lock(this);
    if (!path || !*path)
        return false;
    StringBuffer xml;
    getXml(xml);
    return FileSys::writeFileUtf8(path, xml.getString(), xml.getSize(), nullptr);
}

// An error or info line: to the debug file and into the tree.
bool Logger::logMessage(unsigned char kind, const char* message)
{
    if (!message)
        return true;
    CritSecExitor lock(this);
    debugLine(m_depth, message, nullptr, nullptr);
    m_errLog.addEntry(kind, nullptr, message);
    return true;
}

bool Logger::LogError(const char* message) { return logMessage(LogEntry2::kError, message); }

bool Logger::LogInfo(const char* message) { return logMessage(LogEntry2::kInfo, message); }

bool Logger::LogXml(const char* xml)
{
    if (!xml)
        return true;
    CritSecExitor lock(this);
    m_errLog.addEntry(LogEntry2::kXml, nullptr, xml);
    return true;
}

bool Logger::ClearLog()
{
    CritSecExitor lock(this);
    m_errLog.ClearLog(m_rootName.getUtf8());
    m_depth = 0;
    return true;
}

bool Logger::EnterContext(const char* name, bool)
{
    CritSecExitor lock(this);
    if (!name)
        name = "";
    debugLine(m_depth, name, ":", nullptr);
    m_errLog.OpenContext(name, m_verbose);
    ++m_depth;
    return true;
}

bool Logger::LeaveContext()
{
    CritSecExitor lock(this);
    // The clock of a context opened while verbose is always stopped, so no
    // start tick is ever left in place of a duration.
    uint32_t elapsed = m_errLog.CloseContext(true);
    if (m_debugLogFilePath) {
        if (m_verbose && elapsed > 0) {
            StringBuffer leave("(leaveContext ");
            leave.append(static_cast<int>(elapsed));
            leave.append("ms)");
            debugLine(m_depth, leave.getString(), nullptr, nullptr);
        }
        else {
            debugLine(m_depth, "(leaveContext)", nullptr, nullptr);
        }
    }
    if (m_depth > 0)
        --m_depth;
    return true;
}

bool Logger::LogData(const char* name, const char* value)
{
    StringBuffer clean(name ? name : "");
    clean.trim2();
    if (clean.getSize() == 0)
        return false;
    // Value names carry no spaces.
    char* p = clean.pCharAt(0);
    for (unsigned i = 0; i < clean.getSize(); ++i) {
        if (p[i] == ' ')
            p[i] = '_';
    }
    if (!value)
        value = "(NULL)";
    CritSecExitor lock(this);
    debugLine(m_depth, clean.getString(), ": ", value);
    m_errLog.addEntry(LogEntry2::kData, clean.getString(), value);
    return true;
}

void Logger::put_DebugLogFilePath(XString& path)
{
    CritSecExitor lock(this);
    delete m_debugLogFilePath;
    m_debugLogFilePath = nullptr;
    if (path.isEmpty())
        return;
    m_debugLogFilePath = path.cloneX();
}

void Logger::get_DebugLogFilePath(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (m_debugLogFilePath)
        out.copyFromX(*m_debugLogFilePath);
}
