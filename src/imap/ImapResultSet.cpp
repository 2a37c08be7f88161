#include "imap/ImapResultSet.h"

#include <cstdlib>
#include <cstring>

#include "core/ExtIntArray.h"
#include "frame/LogBase.h"
#include "imap/ImapFlags.h"

ImapResultSet::ImapResultSet()
{
    m_lines.m_ownsObjects = true;
}

ImapResultSet::~ImapResultSet() {}

void ImapResultSet::toStringBuffer(StringBuffer& out) const
{
    for (int i = 0; i < m_lines.getSize(); ++i)
        if (const StringBuffer* sb = m_lines.sbAt(i))
            out.append(*sb);
}

StringBuffer* ImapResultSet::getStatusLine(int& index, LogBase&)
{
    if (index < 0)
        return nullptr;
    unsigned tagLen = m_tag.getSize();
    int n = m_lines.getSize();
    for (int i = index; i < n; ++i) {
        StringBuffer* sb = m_lines.sbAt(i);
        if (sb && tagLen && sb->getSize() >= tagLen && std::memcmp(sb->getString(), m_tag.getString(), tagLen) == 0) {
            index = (i + 1 < n) ? i + 1 : -1;
            return sb;
        }
    }
    index = -1;
    return nullptr;
}

bool ImapResultSet::isOK(bool logLine, LogBase& log)
{
    if (m_tag.getSize() == 0) {
        log.LogError("Internal Error: tag not set for IMAP result set.");
        return false;
    }
    int index = 0;
    unsigned tagLen = m_tag.getSize();
    bool first = true;
    while (true) {
        StringBuffer* line = getStatusLine(index, log);
        if (!line) {
            if (first)
                log.LogDataLong("NoLineAtIndex", index);
            return false;
        }
        first = false;
        if (logLine)
            log.LogDataTrimmed("serverResponse", *line);
        if (line->getSize() >= tagLen + 3) {
            const char* p = line->getString() + tagLen;
            while (*p == ' ')
                ++p;
            if (p[0] == 'O' && p[1] == 'K')
                return true;
        }
        if (index < 0)
            return false;
    }
}

bool ImapResultSet::hasUntaggedNO() const
{
    for (int i = 0; i < m_lines.getSize(); ++i) {
        const StringBuffer* sb = m_lines.sbAt(i);
        if (sb && sb->beginsWith("* NO "))
            return true;
    }
    return false;
}

void ImapResultSet::parseInts(const char* text, ExtIntArray& out)
{
    if (!text)
        return;
    const char* p = text;
    while (*p) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        const char* q = p;
        while (*q == '\t' || *q == '\r' || *q == '\n' || *q == '\v' || *q == '\f')
            ++q;
        const char* digits = q;
        if (*digits == '-' || *digits == '+')
            ++digits;
        if (*digits < '0' || *digits > '9')
            return;
        char* end = nullptr;
        long long v = std::strtoll(q, &end, 10);
        if (v > 0 && v <= 0x7fffffffLL)
            out.append((int)v);
        p = end;
        while (*p && *p != ' ')
            ++p;
    }
}

void ImapResultSet::getSearchMessageSet(ExtIntArray& ids) const
{
    if (!m_command.equals("SEARCH"))
        return;
    for (int i = 0; i < m_lines.getSize(); ++i) {
        const StringBuffer* sb = m_lines.sbAt(i);
        if (!sb || !sb->beginsWith("*"))
            continue;
        const char* p = sb->getString() + 1;
        while (*p == ' ')
            ++p;
        if (std::strncmp(p, "SEARCH", 6) != 0)
            continue;
        if (p[6] == 0)
            continue;
        parseInts(p + 7, ids);
    }
}

bool ImapResultSet::getFlagsStrFromRaw(const StringBuffer& raw, StringBuffer& out)
{
    out.clear();
    const char* p = raw.findSubstr("FLAGS (");
    if (!p)
        return false;
    p += 7;
    const char* e = std::strchr(p, ')');
    if (!e)
        return false;
    out.appendN(p, (unsigned)(e - p));
    return true;
}

bool ImapResultSet::getFlagsStr(StringBuffer& out) const
{
    out.clear();
    if (!m_command.equals("FETCH"))
        return false;
    StringBuffer all;
    toStringBuffer(all);
    return getFlagsStrFromRaw(all, out);
}

bool ImapResultSet::getFlags(ImapFlags& flags) const
{
    flags.clearImapFlags();
    StringBuffer text;
    getFlagsStr(text);
    flags.setFlags(text);
    return true;
}
