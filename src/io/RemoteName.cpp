#include "io/RemoteName.h"

#include <cstdio>
#include <cstring>

#include "core/StringBuffer.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"

namespace {

void logEntry(LogBase& log, bool error, const char* message, const char* bytes, size_t n, const char* reason)
{
    StringBuffer shown;
    RemoteName::showSafely(bytes, n, shown);
    if (error)
        log.LogError(message);
    else
        log.LogInfo(message);
    log.LogDataSb("remoteName", shown);
    log.LogData("reason", reason);
}

}  // namespace

const char* RemoteName::brokenRule(const char* bytes, size_t n, bool backslashSeparates)
{
    if (!bytes || n == 0)
        return "is empty";
    if (std::memchr(bytes, '\0', n))
        return "holds a NUL byte";
    if ((n == 1 && bytes[0] == '.') || (n == 2 && bytes[0] == '.' && bytes[1] == '.'))
        return n == 1 ? "is . (the directory itself)" : "is .. (the parent directory)";
    if (std::memchr(bytes, '/', n))
        return "holds /";
    if (backslashSeparates && std::memchr(bytes, '\\', n))
        return "holds \\";
    return nullptr;
}

const char* RemoteName::brokenRule(const StringBuffer& name)
{
    return brokenRule(name.getString(), name.getSize());
}

void RemoteName::showSafely(const char* bytes, size_t n, StringBuffer& out)
{
    out.clear();
    out.appendChar('"');
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes ? bytes : "");
    size_t shown = n < kMaxShown ? n : kMaxShown;
    size_t i = 0;
    while (i < shown) {
        unsigned char c = p[i];
        if (c == '"' || c == '\\') {
            out.appendChar('\\');
            out.appendChar((char)c);
            ++i;
        }
        else if (c == '\n') {
            out.append("\\n");
            ++i;
        }
        else if (c == '\r') {
            out.append("\\r");
            ++i;
        }
        else if (c == '\t') {
            out.append("\\t");
            ++i;
        }
        else if (c < 0x20 || c == 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out.append(hex);
            ++i;
        }
        else if (c < 0x80) {
            out.appendChar((char)c);
            ++i;
        }
        else if (size_t len = (size_t)Utf::wellFormedUtf8Length(p + i, (unsigned)(n - i))) {
            out.appendN(reinterpret_cast<const char*>(p + i), (unsigned)len);
            i += len;
        }
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out.append(hex);
            ++i;
        }
    }
    out.appendChar('"');
    if (shown < n)
        out.append("...");
}

void RemoteName::logLeftOut(LogBase& log, const char* bytes, size_t n, const char* rule)
{
    logEntry(log, true, "Left out a remote entry whose name is not one plain name.", bytes, n, rule);
}

void RemoteName::logLeftOut(LogBase& log, const StringBuffer& name, const char* rule)
{
    logLeftOut(log, name.getString(), name.getSize(), rule);
}

void RemoteName::logPassedOver(LogBase& log, const StringBuffer& name, const char* why)
{
    logEntry(log, false, "Passed over a remote entry.", name.getString(), name.getSize(), why);
}
