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
      m_state(kBare),
      m_hasDebugFile(false)
{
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
    takeTree(false);
    out.clear();
    m_errLog.GetXml(out);
    out.toLF();
}

void Logger::getHtml(StringBuffer& out)
{
    CritSecExitor lock(this);
    takeTree(false);
    out.clear();
    m_errLog.GetHtml(out);
    out.toLF();
}

void Logger::getText(StringBuffer& out)
{
    CritSecExitor lock(this);
    takeTree(false);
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
    takeTree(true);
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
    takeTree(true);
    m_errLog.addEntry(LogEntry2::kXml, nullptr, xml);
    return true;
}

bool Logger::ClearLog()
{
    CritSecExitor lock(this);
    // kDirty while the tree is replaced: no frame step can swap meanwhile.
    m_state.exchange(kDirty, std::memory_order_acq_rel);
    bool ok = m_errLog.ClearLog(m_rootName.getUtf8());
    m_depth = 0;
    if (ok)
        m_state.store(kBare, std::memory_order_release);
    return true;
}

bool Logger::copyName(char* dst, const char* name)
{
    size_t n = strnlen(name, kMaxDeferredName + 1);
    if (n > kMaxDeferredName)
        return false;
    std::memcpy(dst, name, n + 1);
    return true;
}

bool Logger::beginMethod(const char* name, const LogPair* pairs, unsigned numPairs)
{
    if (!name)
        name = "";
    if (m_verbose || m_hasDebugFile.load())
        return false;
    unsigned char s = m_state.load(std::memory_order_acquire);
    unsigned char kind = s & kKindMask;
    if (kind == kBare || kind == kClosed) {
        // The earlier call's frame (or the bare root) is simply replaced, as
        // a clear would replace it.
        unsigned char slot = (s & kSlotBit) ^ kSlotBit;
        FrameSlot& f = m_slots[slot ? 1 : 0];
        if (!copyName(f.name, name))
            return false;
        f.pairs = pairs;
        f.numPairs = numPairs;
        if (m_state.compare_exchange_strong(s, static_cast<unsigned char>(kOpen | slot),
                                            std::memory_order_acq_rel)) {
            if (m_hasDebugFile.load()) {
                // A file set meanwhile by another thread gets the lines
                // from here on.
                CritSecExitor lock(this);
                takeTree(true);
            }
            return true;
        }
    }
    CritSecExitor lock(this);
    return beginMethodLocked(name, pairs, numPairs);
}

bool Logger::beginMethodLocked(const char* name, const LogPair* pairs, unsigned numPairs)
{
    if (m_verbose || m_debugLogFilePath)
        return false;
    unsigned char s = m_state.exchange(kDirty, std::memory_order_acq_rel);
    unsigned char slot = (s & kSlotBit) ^ kSlotBit;
    FrameSlot& f = m_slots[slot ? 1 : 0];
    if (!copyName(f.name, name)) {
        m_state.store(s, std::memory_order_release);
        return false;
    }
    f.pairs = pairs;
    f.numPairs = numPairs;
    // The tree of an earlier call is released now, as a clear would; the
    // bare root a clear leaves is kept until the frame is built.
    if ((s & kKindMask) == kDirty)
        m_errLog.ClearLog(m_rootName.getUtf8());
    m_state.store(static_cast<unsigned char>(kOpen | slot), std::memory_order_release);
    return true;
}

bool Logger::methodOutcome(bool ok)
{
    if (m_hasDebugFile.load())
        return false;
    unsigned char s = m_state.load(std::memory_order_acquire);
    if ((s & kKindMask) != kOpen || (s & kOutcomeMask))
        return false;
    return m_state.compare_exchange_strong(s, static_cast<unsigned char>(s | (ok ? kSucceeded : kFailed)),
                                           std::memory_order_acq_rel);
}

void Logger::takeTree(bool edit)
{
    unsigned char s = m_state.load(std::memory_order_acquire);
    // kDirty changes only under the lock, which this thread holds.
    if ((s & kKindMask) == kDirty || (!edit && !isDeferred(s)))
        return;
    s = m_state.exchange(kDirty, std::memory_order_acq_rel);
    if (isDeferred(s))
        buildFrame(s);
    else if (!edit && (s & kKindMask) == kBare)
        m_state.store(kBare, std::memory_order_release);
}

void Logger::buildFrame(unsigned char state)
{
    // Straight into the tree: these entries were made before any debug file
    // was set, so they have no lines there.
    const FrameSlot& f = m_slots[(state & kSlotBit) ? 1 : 0];
    bool closed = (state & kKindMask) == kClosed;
    m_errLog.ClearLog(m_rootName.getUtf8());
    m_errLog.OpenContext(f.name, false);
    for (unsigned i = 0; i < f.numPairs; ++i)
        m_errLog.addEntry(LogEntry2::kData, f.pairs[i].name, f.pairs[i].value);
    if (state & kSucceeded)
        m_errLog.addEntry(LogEntry2::kInfo, nullptr, "Success.");
    else if (state & kFailed)
        m_errLog.addEntry(LogEntry2::kError, nullptr, "Failed.");
    if (closed)
        m_errLog.CloseContext(true);
    m_depth = closed ? 0 : 1;
}

ErrorLog& Logger::tree()
{
    CritSecExitor lock(this);
    takeTree(true);
    return m_errLog;
}

bool Logger::EnterContext(const char* name, bool)
{
    CritSecExitor lock(this);
    takeTree(true);
    if (!name)
        name = "";
    debugLine(m_depth, name, ":", nullptr);
    m_errLog.OpenContext(name, m_verbose);
    ++m_depth;
    return true;
}

bool Logger::LeaveContext()
{
    if (!m_hasDebugFile.load()) {
        // Closing the method's context directly under the root removes
        // nothing and, untimed, measures nothing.
        unsigned char s = m_state.load(std::memory_order_acquire);
        if ((s & kKindMask) == kOpen &&
            m_state.compare_exchange_strong(s, static_cast<unsigned char>((s & ~kKindMask) | kClosed),
                                            std::memory_order_acq_rel))
            return true;
    }
    CritSecExitor lock(this);
    takeTree(true);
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
    takeTree(true);
    debugLine(m_depth, clean.getString(), ": ", value);
    m_errLog.addEntry(LogEntry2::kData, clean.getString(), value);
    return true;
}

void Logger::put_DebugLogFilePath(XString& path)
{
    CritSecExitor lock(this);
    delete m_debugLogFilePath;
    m_debugLogFilePath = path.isEmpty() ? nullptr : path.cloneX();
    m_hasDebugFile.store(m_debugLogFilePath != nullptr);
    // A deferred frame is built now, so the file gets the lines of what
    // follows, in its context.
    if (m_debugLogFilePath)
        takeTree(false);
}

void Logger::get_DebugLogFilePath(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (m_debugLogFilePath)
        out.copyFromX(*m_debugLogFilePath);
}
