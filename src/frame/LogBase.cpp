/*
 * Formats values as text and passes them to the virtual LogData or LogError, whose base versions
 * drop them and report success, so a derived log gets the helpers by overriding just those sinks.
 * Many helpers build the text in a local buffer, so an override that keeps it must copy it. The
 * saved verbose flags form a small stack used by push and pop. LogContextExitor ties EnterContext
 * to LeaveContext through its constructor and destructor.
 */
#include "frame/LogBase.h"

#include <sys/time.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "VnSettings.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"

namespace {

bool isWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void checkSb(const StringBuffer& sb)
{
    if (!sb.isValidObject())
        Psdk::corruptObjectFound(nullptr);
}

// Upper-case hex, two digits per byte, no separators.
bool appendHex(StringBuffer& out, const unsigned char* p, unsigned n)
{
    static const char kDigits[] = "0123456789ABCDEF";
    // Digits are gathered here so that out grows in blocks, not per byte. The size must stay even,
    // because k rises by two and is compared only after a full pair. With 300 bytes there are 600
    // digits: two blocks of 256, then a tail of 88.
    char chunk[256];
    unsigned k = 0;
    for (unsigned i = 0; i < n; ++i) {
        chunk[k++] = kDigits[p[i] >> 4];
        chunk[k++] = kDigits[p[i] & 0x0F];
        if (k == sizeof(chunk)) {
            if (!out.appendN(chunk, k))
                return false;
            k = 0;
        }
    }
    // k is 0 when n is 0 or a multiple of 128, and then there is no tail to add.
    return k == 0 || out.appendN(chunk, k);
}

// The C library's message for an error number, whichever strerror_r the
// platform provides.
inline const char* errText(int r, const char* buf) { return r == 0 ? buf : "Unknown error"; }
// The POSIX strerror_r returns an int and the GNU one a char pointer, so overload resolution picks
// the right reading at compile time. The GNU form may return a static string and leave buf
// untouched, which is why its pointer is used.
inline const char* errText(const char* p, const char*) { return p ? p : "Unknown error"; }

}  // namespace

// The global settings are read once, here; changing them later does not alter a log that already
// exists.
LogBase::LogBase()
    : m_verboseDepth(0),
      m_verbose(false),
      m_verboseTls(VnSettings::m_verboseSsl ? 1 : 0),
      m_verboseSftpSwap(0),
      m_verboseMime(VnSettings::m_verboseMime ? 1 : 0),
      m_verboseProgress(0),
      m_verboseAsn(0),
      m_verboseCharset(0)
{
    std::memset(m_verboseStack, 0, sizeof(m_verboseStack));
}

LogBase::~LogBase() {}

void LogBase::getXml(StringBuffer&) {}
void LogBase::getHtml(StringBuffer&) {}
void LogBase::getText(StringBuffer&) {}
bool LogBase::SaveXML(bool, const char*) { return true; }
bool LogBase::LogError(const char*) { return true; }
bool LogBase::LogInfo(const char*) { return true; }
bool LogBase::LogXml(const char*) { return true; }
bool LogBase::ClearLog() { return true; }
bool LogBase::EnterContext(const char*, bool) { return true; }
bool LogBase::LeaveContext() { return true; }
bool LogBase::LogData(const char*, const char*) { return true; }

bool LogBase::LogDataSb(const char* name, const StringBuffer& sb)
{
    checkSb(sb);
    return LogData(name, sb.getString());
}

bool LogBase::LogDataSbN(const char* name, const StringBuffer& sb, unsigned n)
{
    checkSb(sb);
    if (sb.getSize() < n)
        return LogData(name, sb.getString());
    StringBuffer s;
    s.appendN(sb.getString(), n);
    s.append("...");
    return LogData(name, s.getString());
}

bool LogBase::LogDataSb_copyTrim(const char* name, const StringBuffer& sb)
{
    checkSb(sb);
    const char* p = sb.getString();
    // The text kept is the half-open range b to e. For " ab\n" the size is 4, b stops at 1 and e
    // at 3, so two characters are copied. Testing e > b first ends the second loop on all-blank
    // text before it could read in front of the buffer.
    unsigned b = 0, e = sb.getSize();
    while (b < e && isWs(p[b]))
        ++b;
    while (e > b && isWs(p[e - 1]))
        --e;
    StringBuffer s;
    s.appendN(p + b, e - b);
    return LogData(name, s.getString());
}

bool LogBase::LogDataTrimmed(const char* name, const StringBuffer& sb)
{
    if (!name)
        return false;
    checkSb(sb);
    unsigned n = sb.getSize();
    // Testing n first keeps an empty string from being read at index n - 1, which would wrap
    // around.
    if (n && isWs(sb.getString()[n - 1]))
        return LogDataSb_copyTrim(name, sb);
    return LogData(name, sb.getString());
}

bool LogBase::LogBracketed(const char* name, const char* text)
{
    StringBuffer s;
    s.appendChar('[');
    s.append(text);
    s.appendChar(']');
    return LogData(name, s.getString());
}

bool LogBase::LogDataLong(const char* name, long value)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%d", static_cast<int>(value));
    return LogData(name, buf);
}

bool LogBase::LogDataUint32(const char* name, uint32_t value)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%u", static_cast<unsigned>(value));
    return LogData(name, buf);
}

bool LogBase::LogDataInt64(const char* name, int64_t value)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%lld", static_cast<long long>(value));
    return LogData(name, buf);
}

bool LogBase::LogHex(const char* name, uint32_t value)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "0x%x", static_cast<unsigned>(value));
    return LogData(name, buf);
}

bool LogBase::LogDataHex(const char* name, const unsigned char* data, unsigned len)
{
    if (len == 0 || !data)
        return LogData(name, "(empty)");
    StringBuffer s;
    appendHex(s, data, len);
    return LogData(name, s.getString());
}

bool LogBase::LogBinary(const char* name, const unsigned char* data, int len)
{
    // Missing or empty data becomes an error line without the name, whereas LogDataHex logs
    // "(empty)" under it.
    if (!data || len <= 0)
        return LogError("No binary data to log");
    StringBuffer s;
    appendHex(s, data, static_cast<unsigned>(len));
    return LogData(name, s.getString());
}

bool LogBase::LogTimestamp(int n)
{
    char name[32];
    std::snprintf(name, sizeof(name), "Timestamp-%d", n);
    return LogTimestamp2(name);
}

bool LogBase::LogTimestamp2(const char* name)
{
    struct timeval tv;
    // If the precise clock fails, whole seconds are used and the milliseconds show as 000.
    if (gettimeofday(&tv, nullptr) != 0) {
        tv.tv_sec = time(nullptr);
        tv.tv_usec = 0;
    }
    time_t secs = tv.tv_sec;
    struct tm tm;
    std::memset(&tm, 0, sizeof(tm));
    gmtime_r(&secs, &tm);
    char buf[48];
    // The time is UTC and the hour is not padded: five minutes and seven seconds past nine with
    // 42500 microseconds gives "9:05:07.042".
    std::snprintf(buf, sizeof(buf), "%d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    return LogData(name, buf);
}

bool LogBase::LogElapsedMs(const char* name, uint32_t startTick)
{
    // A start of 1000 and a current tick of 3500 log 2500 millisec. The upper limit, a little over
    // ten days, also keeps the difference within the range of int for the cast below. A false
    // return means that nothing was logged.
    uint32_t now = Psdk::getTickCount();
    // A wrapped counter or an implausible span says nothing useful.
    if (now < startTick || now - startTick >= 900000000u)
        return false;
    char buf[64];
    std::snprintf(buf, sizeof(buf), "Elapsed time: %d millisec", static_cast<int>(now - startTick));
    return LogData(name, buf);
}

bool LogBase::LogTickCount(const char* name)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%x", static_cast<unsigned>(Psdk::getTickCount()));
    return LogData(name, buf);
}

bool LogBase::LogLastErrorOS()
{
    // Saved before anything else runs, since the calls below may themselves change errno.
    int e = errno;
    char num[16];
    std::snprintf(num, sizeof(num), "%d", e);
    LogData("errno", num);
    char buf[256];
    // Leaves a valid empty string in case strerror_r writes nothing.
    buf[0] = '\0';
    const char* msg = errText(strerror_r(e, buf, sizeof(buf)), buf);
    return LogData("osErrorMessage", msg);
}

bool LogBase::MemoryAllocFailed(int failurePoint, unsigned numBytes)
{
    LogError("Memory allocation failed.");
    // The numbers are formatted on the stack, so this function asks for no heap memory itself just
    // after an allocation has failed.
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%d", failurePoint);
    LogData("failurePoint", buf);
    std::snprintf(buf, sizeof(buf), "%u", numBytes);
    return LogData("numBytes", buf);
}

void LogBase::pushVerboseLogging(bool verbose)
{
    if (m_verboseDepth >= kVerboseStackSize)
        return;
    // The depth counts the filled slots. The first push writes slot 0 and leaves a depth of 1; pop
    // lowers the depth first and so reads slot 0 back.
    m_verboseStack[m_verboseDepth++] = m_verbose ? 1 : 0;
    m_verbose = verbose;
}

void LogBase::popVerboseLogging()
{
    // A pop with nothing saved leaves the flag alone, and a depth above the array size is never
    // used as an index.
    if (m_verboseDepth < 1 || m_verboseDepth > kVerboseStackSize)
        return;
    m_verbose = m_verboseStack[--m_verboseDepth] != 0;
}

// ---- LogContextExitor ----

LogContextExitor::LogContextExitor() : m_log(nullptr), m_magic(kMagic) {}

LogContextExitor::LogContextExitor(ClsBase* obj, const char* methodName) : m_log(nullptr), m_magic(kMagic)
{
    // Without an object m_log stays null, which tells the destructor that there is no context to
    // leave.
    if (!obj)
        return;
    m_log = &obj->mlog();
    obj->enterContextBase(methodName);
}

LogContextExitor::LogContextExitor(LogBase& log, const char* name) : m_log(&log), m_magic(kMagic)
{
    log.EnterContext(name, true);
}

// m_log is set under the same condition as the EnterContext call, so a disabled guard neither
// opens nor closes anything.
LogContextExitor::LogContextExitor(LogBase& log, const char* name, bool enabled)
    : m_log(enabled ? &log : nullptr), m_magic(kMagic)
{
    if (enabled)
        log.EnterContext(name, true);
}

LogContextExitor::~LogContextExitor()
{
    // A corrupt tag is reported, but the context is still left so the log's
    // nesting stays balanced.
    if (m_magic != kMagic)
        Psdk::corruptObjectFound(nullptr);
    // The guard keeps a plain pointer, so the log must outlive it.
    if (m_log)
        m_log->LeaveContext();
    m_log = nullptr;
    m_magic = 0;
}
