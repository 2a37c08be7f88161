#include "sftp/ScpFileInfo.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/ExtPtrArraySb.h"
#include "frame/LogBase.h"
#include "io/RemoteName.h"

ScpFileInfo::ScpFileInfo()
    : m_isDirectory(false), m_isEndOfDir(false), m_mode(0644), m_hasTimes(false), m_size(0)
{
}

ScpFileInfo::~ScpFileInfo() {}

void ScpFileInfo::resetScpFi()
{
    m_isDirectory = false;
    m_isEndOfDir = false;
    m_mode = 0644;
    m_hasTimes = false;
    m_lastMod.clear();
    m_lastAccess.clear();
    m_size = 0;
}

ScpFileInfo* ScpFileInfo::cloneScpFi() const
{
    ScpFileInfo* c = new (std::nothrow) ScpFileInfo();
    if (!c)
        return nullptr;
    c->m_isDirectory = m_isDirectory;
    c->m_isEndOfDir = m_isEndOfDir;
    c->m_mode = m_mode;
    c->m_lastMod = m_lastMod;
    c->m_lastAccess = m_lastAccess;
    c->m_hasTimes = m_hasTimes;
    c->m_name.setString(m_name);
    c->m_size = m_size;
    c->m_relativePath.setString(m_relativePath);
    return c;
}

bool ScpFileInfo::contructRPath(ExtPtrArraySb& dirStack, LogBase& log)
{
    LogContextExitor ctx(log, "constructRPath");
    m_relativePath.clear();
    int n = dirStack.getSize();
    if (n <= 1) {
        if (!m_isDirectory)
            m_relativePath.setString(m_name);
        return true;
    }
    for (int i = 1; i < n; ++i) {
        m_relativePath.append(dirStack.strAt(i));
        m_relativePath.append("/");
    }
    if (m_isDirectory)
        m_relativePath.shorten(1);
    else
        m_relativePath.append(m_name);
    return true;
}

namespace {

// Decimal digits at p into v (at most max); false for none, for a value
// above max, or for anything but digits before the stop byte.
bool readDecimal(const char*& p, unsigned long long max, unsigned long long& v)
{
    v = 0;
    const char* start = p;
    while (*p >= '0' && *p <= '9') {
        unsigned d = (unsigned)(*p - '0');
        if (v > (max - d) / 10)
            return false;
        v = v * 10 + d;
        ++p;
    }
    return p != start;
}

}  // namespace

bool ScpFileInfo::parseItemLine(const StringBuffer& lineIn, bool nameIsPath, LogBase& log)
{
    StringBuffer line(lineIn);
    if (line.lastChar() == '\n')
        line.shorten(1);
    const char* s = line.getString();
    auto bad = [&]() {
        log.LogError("Failed to parse C/D response line");
        log.LogDataSb("responseLine", line);
        return false;
    };
    if (line.getSize() == 0 || (s[0] != 'C' && s[0] != 'D'))
        return bad();
    m_isDirectory = s[0] == 'D';
    m_isEndOfDir = false;
    // The mode: at most four octal digits, so never above 07777.
    const char* p = s + 1;
    unsigned mode = 0;
    int digits = 0;
    while (digits < 4 && *p >= '0' && *p <= '7') {
        mode = (mode << 3) | (unsigned)(*p - '0');
        ++p;
        ++digits;
    }
    if (digits == 0 || *p != ' ')
        return bad();
    ++p;
    // The size: checked before anything is made for it.
    unsigned long long size = 0;
    if (!readDecimal(p, 0x7FFFFFFFFFFFFFFFULL, size) || *p != ' ') {
        log.LogError("Invalid size in the C/D line.");
        return bad();
    }
    ++p;
    // The name is everything after the second blank and must be one path
    // component by the rule of every road: a server never chooses where
    // outside the target a file or directory lands, on this system or one
    // where "\\" separates.
    const char* name = p;
    size_t nameLen = line.getSize() - (size_t)(name - s);
    if (const char* rule = RemoteName::brokenRule(name, nameLen, nameIsPath)) {
        RemoteName::logLeftOut(log, name, nameLen, rule);
        return bad();
    }
    m_mode = mode;
    m_size = m_isDirectory ? 0 : (long long)size;
    m_name.setString(name);
    return true;
}

bool ScpFileInfo::parseTimesLine(const StringBuffer& lineIn)
{
    m_hasTimes = false;
    const char* p = lineIn.getString();
    if (*p++ != 'T')
        return false;
    unsigned long long v[4];
    for (int i = 0; i < 4; ++i) {
        if (i && *p++ != ' ')
            return false;
        // Seconds are 32-bit Unix times, microseconds below a million.
        if (!readDecimal(p, i % 2 ? 999999ULL : 0xFFFFFFFFULL, v[i]))
            return false;
    }
    if (*p == '\n')
        ++p;
    if (*p)
        return false;
    m_lastMod.fromUnixTime32((unsigned)v[0], 0);
    m_lastAccess.fromUnixTime32((unsigned)v[2], 0);
    m_hasTimes = true;
    return true;
}

void ScpFileInfo::timesLine(StringBuffer& out) const
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "T%u 0 %u 0\n", m_lastMod.toUnixTime32(), m_lastAccess.toUnixTime32());
    out.setString(buf);
}

void ScpFileInfo::fileLine(StringBuffer& out)
{
    m_mode &= 0777;
    char buf[64];
    std::snprintf(buf, sizeof buf, "C%04o %lld ", m_mode, m_size);
    out.setString(buf);
    out.append(m_name);
    out.append("\n");
}

void ScpFileInfo::dirLine(StringBuffer& out)
{
    m_mode &= 0777;
    char buf[32];
    std::snprintf(buf, sizeof buf, "D%04o 0 ", m_mode);
    out.setString(buf);
    out.append(m_name);
    out.append("\n");
}

bool ScpFileInfo::nameHasLineBreak(const char* name)
{
    return name && std::strchr(name, '\n');
}
