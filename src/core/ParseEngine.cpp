#include "core/ParseEngine.h"

#include <climits>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/vnHelpers.h"

namespace {

inline bool inSet(char ch, const char* set, unsigned setLen)
{
    return ch != 0 && std::memchr(set, ch, setLen) != nullptr;
}

// Length of set, capped at max; a set is never read past its NUL.
inline unsigned setLength(const char* set, unsigned max)
{
    unsigned n = 0;
    while (n < max && set[n])
        ++n;
    return n;
}

} // namespace

ParseEngine::ParseEngine() : m_data(nullptr), m_cursor(0) { refresh(); }

ParseEngine::ParseEngine(const char* text) : m_data(nullptr), m_cursor(0)
{
    m_text.append(text);
    refresh();
}

ParseEngine::ParseEngine(const DataBuffer& bytes) : m_data(nullptr), m_cursor(0)
{
    m_text.appendN(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
    refresh();
}

ParseEngine::ParseEngine(const char* path, bool& ok, LogBase* log) : m_data(nullptr), m_cursor(0)
{
    XString xp;
    xp.setFromUtf8(path);
    ok = path != nullptr && m_text.loadFromFile(xp, log);
    refresh();
}

ParseEngine::~ParseEngine() {}

bool ParseEngine::setString(const char* text)
{
    StringBuffer copy;
    if (!copy.append(text))
        return false;
    m_text.takeSb(copy);
    m_cursor = 0;
    refresh();
    return true;
}

bool ParseEngine::setStringSb(StringBuffer& sb)
{
    if (&sb != &m_text) {
        StringBuffer copy;
        if (!copy.append(sb))
            return false;
        m_text.takeSb(copy);
    }
    m_cursor = 0;
    refresh();
    return true;
}

bool ParseEngine::peAppend(const char* text)
{
    if (!text)
        return false;
    bool ok = m_text.append(text);
    refresh();
    return ok;
}

bool ParseEngine::appendN(const char* bytes, unsigned n)
{
    if (!bytes || n == 0)
        return false;
    bool ok = m_text.appendN(bytes, n);
    refresh();
    return ok;
}

void ParseEngine::eliminateChar(char c)
{
    m_text.eliminateChar(c, (unsigned)m_cursor);
    refresh();
}

char ParseEngine::consumeOneChar()
{
    char ch = base()[m_cursor];
    if (ch)
        ++m_cursor;
    return ch;
}

// ---- skips ----

void ParseEngine::skipChars(const char* set)
{
    if (!set || !*set)
        return;
    unsigned n = (unsigned)std::strlen(set);
    while (inSet(base()[m_cursor], set, n))
        ++m_cursor;
}

void ParseEngine::skipUntil(const char* set)
{
    if (!set || !*set)
        return;
    unsigned n = (unsigned)std::strlen(set);
    while (base()[m_cursor] && !inSet(base()[m_cursor], set, n))
        ++m_cursor;
}

void ParseEngine::skipUntilNotChar(char c)
{
    while (c && base()[m_cursor] == c)
        ++m_cursor;
}

void ParseEngine::skipUntilNotChar4(char a, char b, char c, char d)
{
    for (char ch = base()[m_cursor]; ch && (ch == a || ch == b || ch == c || ch == d);
         ch = base()[m_cursor])
        ++m_cursor;
}

void ParseEngine::skipUntilChar(char c)
{
    while (base()[m_cursor] && base()[m_cursor] != c)
        ++m_cursor;
}

bool ParseEngine::skipUntilChar2(char first, char second)
{
    for (char ch = base()[m_cursor]; ch; ch = base()[++m_cursor]) {
        if (ch == first)
            return true;
        if (ch == second)
            return false;
    }
    return true;
}

char ParseEngine::skipUntilCloseParen()
{
    int depth = 1;
    for (char ch = base()[m_cursor]; ch; ch = base()[++m_cursor]) {
        if (ch == '(') {
            ++depth;
        } else if (ch == ')') {
            if (--depth == 0)
                return ch;
        }
    }
    return 0;
}

bool ParseEngine::lookaheadForChar(char c, const char* stopSet) const
{
    unsigned n = stopSet ? (unsigned)std::strlen(stopSet) : 0;
    for (const char* p = cur(); *p; ++p) {
        if (n && inSet(*p, stopSet, n))
            return false;
        if (*p == c)
            return true;
    }
    return false;
}

// ---- captures ----

void ParseEngine::captureChar(StringBuffer& out)
{
    char ch = base()[m_cursor];
    if (ch && out.appendChar(ch))
        ++m_cursor;
}

bool ParseEngine::captureInteger(int& value)
{
    value = 0;
    const char* p = cur();
    if (*p < '0' || *p > '9')
        return false;
    long long v = 0;
    bool overflow = false;
    int n = 0;
    for (; p[n] >= '0' && p[n] <= '9'; ++n) {
        if (!overflow) {
            v = v * 10 + (p[n] - '0');
            if (v > INT_MAX)
                overflow = true;
        }
    }
    m_cursor += n;
    if (overflow)
        return false;
    value = (int)v;
    return true;
}

unsigned ParseEngine::captureToSetN(const char* set, unsigned setLen, StringBuffer& out, bool& ok)
{
    ok = false;
    if (!set || setLen == 0)
        return 0;
    const char* start = cur();
    const char* p = start;
    while (*p && !inSet(*p, set, setLen))
        ++p;
    unsigned n = (unsigned)(p - start);
    ok = out.appendN(start, n);
    if (!ok)
        return 0;
    m_cursor += (int)n;
    return n;
}

unsigned ParseEngine::captureToNext(const char* set, StringBuffer& out)
{
    bool ok;
    return captureToSetN(set, set ? (unsigned)std::strlen(set) : 0, out, ok);
}

unsigned ParseEngine::captureToNextSkipBackslash(const char* set, StringBuffer& out)
{
    if (!set || !*set)
        return 0;
    unsigned setLen = (unsigned)std::strlen(set);
    const char* start = cur();
    const char* p = start;
    while (*p) {
        if (inSet(*p, set, setLen) && (p == start || p[-1] != '\\'))
            break;
        ++p;
    }
    unsigned n = (unsigned)(p - start);
    if (!out.appendN(start, n))
        return 0;
    m_cursor += (int)n;
    return n;
}

bool ParseEngine::captureToNext2(const char* set, StringBuffer& out)
{
    bool ok;
    captureToSetN(set, set ? setLength(set, 2) : 0, out, ok);
    return ok;
}

bool ParseEngine::captureToNext4(const char* set, StringBuffer& out)
{
    bool ok;
    captureToSetN(set, set ? setLength(set, 4) : 0, out, ok);
    return ok;
}

bool ParseEngine::captureToNext5(const char* set, StringBuffer& out)
{
    bool ok;
    captureToSetN(set, set ? setLength(set, 5) : 0, out, ok);
    return ok;
}

bool ParseEngine::captureToNext7(const char* set, StringBuffer& out)
{
    bool ok;
    captureToSetN(set, set ? setLength(set, 7) : 0, out, ok);
    return ok;
}

bool ParseEngine::captureToNextChar(char c, StringBuffer& out)
{
    const char* start = cur();
    const char* p = start;
    while (*p && *p != c)
        ++p;
    unsigned n = (unsigned)(p - start);
    if (!out.appendN(start, n))
        return false;
    m_cursor += (int)n;
    return true;
}

bool ParseEngine::captureToNextUnescapedChar(char c, StringBuffer& out)
{
    const char* start = cur();
    const char* p = start;
    while (*p && *p != c) {
        // A backslash escapes the next byte, but never the terminating NUL.
        if (*p == '\\' && p[1])
            p += 2;
        else
            ++p;
    }
    unsigned n = (unsigned)(p - start);
    if (!out.appendN(start, n))
        return false;
    m_cursor += (int)n;
    return true;
}

bool ParseEngine::captureToNextUnquotedChar(char c, StringBuffer& out)
{
    const char* start = cur();
    const char* p = start;
    char quote = 0;
    for (; *p; ++p) {
        if (quote) {
            if (*p == quote)
                quote = 0;
        } else if (*p == c) {
            break;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        }
    }
    if (!*p)
        return captureToNextChar(c, out);
    unsigned n = (unsigned)(p - start);
    if (!out.appendN(start, n))
        return false;
    m_cursor += (int)n;
    return true;
}

bool ParseEngine::captureToEndOfHtmlTag(char c, StringBuffer& out)
{
    const char* start = cur();
    const char* p = start;
    char quote = 0;
    bool doubleByte = false;
    // Position just after the quote that closed the last value: a quote
    // there does not open a new one (a="x""y").
    const char* afterClose = nullptr;
    for (; *p; ++p) {
        char ch = *p;
        if (ch == 0x1B) {
            // ESC $ B enters JIS X 0208, ESC ( B returns to ASCII. p[1] is
            // checked before p[2] so the NUL is never passed.
            if (p[1] == '$' && p[2] == 'B')
                doubleByte = true;
            else if (p[1] == '(' && p[2] == 'B')
                doubleByte = false;
            continue;
        }
        bool isQuote = (ch == '"' || ch == '\'') && !doubleByte;
        if (quote) {
            if (isQuote && ch == quote) {
                quote = 0;
                afterClose = p + 1;
            }
            continue;
        }
        if (ch == c)
            break;
        if (isQuote && p != afterClose)
            quote = ch;
    }
    if (!*p)
        return captureToNextChar(c, out);
    unsigned n = (unsigned)(p - start);
    if (!out.appendN(start, n))
        return false;
    m_cursor += (int)n;
    return true;
}

// ---- seeks ----

bool ParseEngine::seek(const char* s)
{
    if (!s || !*s)
        return false;
    const char* m = stristr(cur(), s);
    if (!m)
        return false;
    m_cursor = (int)(m - base());
    return true;
}

bool ParseEngine::seekAndSkip(const char* s)
{
    if (!s || !*s)
        return false;
    const char* m = stristr(cur(), s);
    if (!m)
        return false;
    m_cursor = (int)(m - base() + std::strlen(s));
    return true;
}

bool ParseEngine::seekAndSkipExact(const char* s)
{
    if (!s || !*s)
        return false;
    const char* m = std::strstr(cur(), s);
    if (!m)
        return false;
    m_cursor = (int)(m - base() + std::strlen(s));
    return true;
}

bool ParseEngine::seekAndCopy(const char* s, StringBuffer& out)
{
    if (!s || !*s)
        return false;
    const char* start = cur();
    const char* m = stristr(start, s);
    if (!m)
        return false;
    unsigned n = (unsigned)(m - start + std::strlen(s));
    if (!out.appendN(start, n))
        return false;
    m_cursor += (int)n;
    return true;
}

bool ParseEngine::seekAndCopyToClosing(char open, char close, int depth, StringBuffer& out)
{
    if (depth == 0)
        return true;
    char stage[128];
    unsigned staged = 0;
    bool closed = false;
    for (char ch = base()[m_cursor]; ch; ch = base()[m_cursor]) {
        if (ch == close)
            --depth;
        else if (ch == open)
            ++depth;
        stage[staged++] = ch;
        ++m_cursor;
        if (staged == sizeof(stage)) {
            out.appendN(stage, staged);
            staged = 0;
        }
        if (depth == 0) {
            closed = true;
            break;
        }
    }
    if (staged)
        out.appendN(stage, staged);
    return closed;
}
