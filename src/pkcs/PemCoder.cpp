/*
 * Cuts PEM text into one block at a time by scanning for the boundary lines, and decodes nothing
 * until getPemBody is called. nextBlock refills the four members on each call and moves pos only
 * when it succeeds, so a caller can loop over one text until it returns false. loadPemSb is the
 * same search from position 0, and getHeader reads the header lines that search stored.
 */
#include "pkcs/PemCoder.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "frame/LogBase.h"

PemCoder::PemCoder() {}

PemCoder::~PemCoder()
{
    m_body.secureClear();
    m_preamble.secureClear();
}

bool PemCoder::loadPemSb(const StringBuffer& text, LogBase& log)
{
    unsigned pos = 0;
    return nextBlock(text.getString(), pos, log);
}

namespace {

const char* findNoCase(const char* hay, const char* needle)
{
    size_t n = std::strlen(needle);
    for (const char* p = hay; *p; ++p) {
        size_t i = 0;
        // Setting bit 0x20 folds the case of ASCII letters: 'B' (0x42) and 'b' (0x62) both become
        // 0x62. The p[i] test keeps the comparison from running past the end of the text.
        while (i < n && p[i] && ((p[i] | 0x20) == (needle[i] | 0x20) || p[i] == needle[i]))
            ++i;
        if (i == n)
            return p;
    }
    return nullptr;
}

}  // namespace

bool PemCoder::nextBlock(const char* text, unsigned& pos, LogBase& log)
{
    m_label.clear();
    m_headers.clear();
    m_body.secureClear();
    m_preamble.secureClear();
    if (!text) {
        log.LogError("Invalid encapsulation boundary (1)");
        return false;
    }
    size_t len = std::strlen(text);
    if (pos >= len) {
        log.LogError("Invalid encapsulation boundary (1)");
        return false;
    }
    const char* start = text + pos;
    const char* begin = findNoCase(start, "-----BEGIN ");
    const char* dashes = "-----";
    const char* alt = findNoCase(start, "---- BEGIN ");
    // When both forms occur, the one that comes first in the text wins.
    if (!begin || (alt && alt < begin)) {
        begin = alt;
        dashes = "----";
    }
    if (!begin) {
        log.LogError("Invalid encapsulation boundary (1)");
        return false;
    }
    m_preamble.appendN(start, (unsigned)(begin - start));
    // The 6 covers "BEGIN " after the dashes. With five dashes the label starts at offset 11; with
    // four, offset 10 is the space after BEGIN, which trim2 removes.
    const char* labelStart = begin + std::strlen(dashes) + 6;
    const char* labelEnd = std::strstr(labelStart, dashes);
    const char* eol = std::strpbrk(labelStart, "\r\n");
    // The closing dashes must stand on the BEGIN line itself; a line break before them makes the
    // boundary invalid.
    if (!labelEnd || (eol && eol < labelEnd)) {
        log.LogError("Invalid encapsulation boundary (2)");
        return false;
    }
    m_label.appendN(labelStart, (unsigned)(labelEnd - labelStart));
    m_label.trim2();
    const char* p = labelEnd + std::strlen(dashes);
    while (*p == '-' || *p == ' ')
        ++p;
    // The END line: the same dashes, "END", any label.
    StringBuffer endMark(dashes);
    endMark.append("END");
    const char* end = findNoCase(p, endMark.getString());
    if (!end) {
        log.LogError("Invalid encapsulation boundary (3)");
        return false;
    }
    const char* endLineEnd = std::strpbrk(end, "\r\n");
    if (!endLineEnd)
        endLineEnd = text + len;
    StringBuffer inner;
    inner.appendN(p, (unsigned)(end - p));
    // Header lines (with ':') come first, up to an empty line or the first
    // line without ':'. RFC 4716 headers may continue after a backslash.
    ExtPtrArraySb lines;
    lines.m_ownsObjects = true;
    inner.splitByLineEndings(lines, false, false);
    bool inHeaders = true;
    bool continued = false;
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer* line = lines.sbAt(i);
        if (!line)
            continue;
        StringBuffer t(line->getString());
        t.trim2();
        if (inHeaders) {
            // The rest of the BEGIN line, and blank lines before any header.
            if (t.getSize() == 0 && m_headers.getSize() == 0 && !continued)
                continue;
            // Base64 has no colon, so the first body line ends the headers. A line ending in a
            // backslash is stored without a newline, so the next one joins it and getHeader sees a
            // single line.
            if (continued || t.containsChar(':')) {
                m_headers.append(t);
                continued = t.endsWith("\\");
                if (!continued)
                    m_headers.append("\n");
                continue;
            }
            inHeaders = false;
            if (t.getSize() == 0)
                continue;
        }
        m_body.append(t);
        t.secureClear();
    }
    inner.secureClear();
    if (m_label.getSize() == 0) {
        log.LogError("Invalid encapsulation boundary (4)");
        return false;
    }
    // pos lands on the line break after the END line, or on the end of the text, and the next
    // preamble starts there.
    pos = (unsigned)(endLineEnd - text);
    return true;
}

bool PemCoder::getPemBody(DataBuffer& out) const
{
    return out.appendEncoded(m_body.getString(), "base64");
}

bool PemCoder::getHeader(const char* name, StringBuffer& value) const
{
    value.clear();
    ExtPtrArraySb lines;
    lines.m_ownsObjects = true;
    m_headers.split(lines, '\n', false, false);
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer* line = lines.sbAt(i);
        StringBuffer n, v;
        if (!line || !line->separate(':', n, v))
            continue;
        n.trim2();
        // The first header of that name wins, in any letter case.
        if (n.equalsIgnoreCase(name)) {
            v.trim2();
            value.setString(v);
            return true;
        }
    }
    return false;
}
