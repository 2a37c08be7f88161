#include "frame/Logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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

Logger::Logger()
    : m_depth(0),
      m_debugLogFilePath(nullptr),
      m_rootName("VornLog"),
      m_bareTree(true),
      m_deferred(kNoFrame),
      m_deferredOutcome(kNoOutcome),
      m_deferredNumPairs(0),
      m_deferredPairs(nullptr)
{
    m_deferredName[0] = 0;
}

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
    buildDeferred();
    out.clear();
    m_errLog.GetXml(out);
    out.toLF();
}

void Logger::getHtml(StringBuffer& out)
{
    CritSecExitor lock(this);
    buildDeferred();
    out.clear();
    m_errLog.GetHtml(out);
    out.toLF();
}

void Logger::getText(StringBuffer& out)
{
    CritSecExitor lock(this);
    buildDeferred();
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
    editTree();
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
    editTree();
    m_errLog.addEntry(LogEntry2::kXml, nullptr, xml);
    return true;
}

bool Logger::ClearLog()
{
    CritSecExitor lock(this);
    m_deferred = kNoFrame;
    m_bareTree = m_errLog.ClearLog(m_rootName.getUtf8());
    m_depth = 0;
    return true;
}

bool Logger::beginMethod(const char* name, const LogPair* pairs, unsigned numPairs)
{
    if (!name)
        name = "";
    size_t len = strnlen(name, kMaxDeferredName + 1);
    if (len > kMaxDeferredName)
        return false;
    CritSecExitor lock(this);
    if (m_verbose || m_debugLogFilePath)
        return false;
    // The tree of an earlier call is released now, as a clear would; the
    // bare root a clear leaves is kept until the frame is built.
    if (!m_bareTree)
        m_bareTree = m_errLog.ClearLog(m_rootName.getUtf8());
    std::memcpy(m_deferredName, name, len);
    m_deferredName[len] = 0;
    m_deferredPairs = pairs;
    m_deferredNumPairs = numPairs;
    m_deferredOutcome = kNoOutcome;
    m_deferred = kFrameOpen;
    m_depth = 1;
    return true;
}

bool Logger::methodOutcome(bool ok)
{
    CritSecExitor lock(this);
    if (m_deferred != kFrameOpen || m_deferredOutcome != kNoOutcome || m_debugLogFilePath)
        return false;
    m_deferredOutcome = ok ? kSucceeded : kFailed;
    return true;
}

void Logger::buildDeferredFrame()
{
    // Straight into the tree: these entries were made before any debug file
    // was set, so they have no lines there.
    bool closed = m_deferred == kFrameClosed;
    m_deferred = kNoFrame;
    m_bareTree = false;
    m_errLog.ClearLog(m_rootName.getUtf8());
    m_errLog.OpenContext(m_deferredName, false);
    for (unsigned i = 0; i < m_deferredNumPairs; ++i)
        m_errLog.addEntry(LogEntry2::kData, m_deferredPairs[i].name, m_deferredPairs[i].value);
    if (m_deferredOutcome == kSucceeded)
        m_errLog.addEntry(LogEntry2::kInfo, nullptr, "Success.");
    else if (m_deferredOutcome == kFailed)
        m_errLog.addEntry(LogEntry2::kError, nullptr, "Failed.");
    if (closed)
        m_errLog.CloseContext(true);
    m_depth = closed ? 0 : 1;
}

ErrorLog& Logger::tree()
{
    CritSecExitor lock(this);
    editTree();
    return m_errLog;
}

bool Logger::EnterContext(const char* name, bool)
{
    CritSecExitor lock(this);
    editTree();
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
    if (m_deferred == kFrameOpen && !m_debugLogFilePath) {
        // Closing the method's context directly under the root removes
        // nothing and, untimed, measures nothing.
        m_deferred = kFrameClosed;
        m_depth = 0;
        return true;
    }
    editTree();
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
    editTree();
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
