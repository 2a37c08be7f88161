// StringBuffer: trimming, cutting, byte removal and replacement, line endings
// and name cleaning. Everything works on bytes over the full length (embedded
// NULs included); removals compact in place and keep the heap block.
#include "core/StringBuffer.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/vnHelpers.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

inline bool isBlank(unsigned char c) { return c == ' ' || c == '\t'; }
inline bool isWhite(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isAsciiLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

inline bool isTrim3Byte(unsigned char c)
{
    return c == '"' || c == '\'' || c == '*' || c == '-' || c == '/' || c == '@';
}

// Writes the bytes for which keep() holds to the front; returns their count.
template <class Keep>
unsigned compactBytes(char* d, unsigned n, Keep keep)
{
    unsigned w = 0;
    for (unsigned r = 0; r < n; ++r) {
        if (keep((unsigned char)d[r]))
            d[w++] = d[r];
    }
    return w;
}

inline const char* findByte(const char* d, unsigned n, char c)
{
    return n ? static_cast<const char*>(std::memchr(d, c, n)) : nullptr;
}

inline const char* findLastByte(const char* d, unsigned n, char c)
{
    for (unsigned i = n; i > 0; --i) {
        if (d[i - 1] == c)
            return d + i - 1;
    }
    return nullptr;
}

} // namespace

// ---- trimming ----

namespace {

// Shared body of the two-ended trims: the kept range is moved to the front.
template <class Drop>
int trimEnds(char* d, unsigned& len, Drop drop, bool front)
{
    unsigned n = len;
    unsigned e = n;
    while (e > 0 && drop((unsigned char)d[e - 1]))
        --e;
    unsigned b = 0;
    if (front) {
        while (b < e && drop((unsigned char)d[b]))
            ++b;
    }
    if (b > 0)
        std::memmove(d, d + b, e - b);
    len = e - b;
    d[len] = 0;
    return (int)(n - len);
}

} // namespace

int StringBuffer::trim()
{
    checkValidity();
    if (m_length == 0)
        return 0;
    return trimEnds(m_data, m_length, isBlank, true);
}

int StringBuffer::trim2()
{
    checkValidity();
    if (m_length == 0)
        return 0;
    return trimEnds(m_data, m_length, isWhite, true);
}

int StringBuffer::trim3()
{
    checkValidity();
    if (m_length == 0)
        return 0;
    return trimEnds(m_data, m_length, isTrim3Byte, true);
}

int StringBuffer::trimRight2()
{
    checkValidity();
    if (m_length == 0)
        return 0;
    return trimEnds(m_data, m_length, isWhite, false);
}

int StringBuffer::trimTrailingCRLFs()
{
    checkValidity();
    if (m_length == 0)
        return 0;
    return trimEnds(m_data, m_length, [](unsigned char c) { return c == '\r' || c == '\n'; }, false);
}

int StringBuffer::trimInsideSpaces()
{
    checkValidity();
    if (m_length == 0)
        return 0;
    unsigned old = m_length;
    unsigned w = 0;
    bool prevSpace = false;
    for (unsigned r = 0; r < old; ++r) {
        char c = m_data[r];
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
        if (c == ' ') {
            if (prevSpace)
                continue;
            prevSpace = true;
        } else {
            prevSpace = false;
        }
        m_data[w++] = c;
    }
    m_length = w;
    m_data[w] = 0;
    return (int)(old - w);
}

void StringBuffer::trimBefore(char c, bool inclusive)
{
    checkValidity();
    const char* p = findByte(m_data, m_length, c);
    if (!p)
        return;
    removeChunk(0, (unsigned)(p - m_data) + (inclusive ? 1 : 0));
}

void StringBuffer::trimAfter(char c, bool inclusive)
{
    checkValidity();
    const char* p = findLastByte(m_data, m_length, c);
    if (!p)
        return;
    unsigned pos = (unsigned)(p - m_data);
    chopAt(inclusive ? pos : pos + 1);
}

// ---- cutting ----

void StringBuffer::chopAt(unsigned i)
{
    checkValidity();
    if (i >= m_length)
        return;
    m_length = i;
    m_data[i] = 0;
}

bool StringBuffer::chopAtFirstChar(char c)
{
    checkValidity();
    const char* p = findByte(m_data, m_length, c);
    if (!p)
        return false;
    chopAt((unsigned)(p - m_data));
    return true;
}

bool StringBuffer::chopAtLastChar(char c)
{
    checkValidity();
    const char* p = findLastByte(m_data, m_length, c);
    if (!p)
        return false;
    chopAt((unsigned)(p - m_data));
    return true;
}

bool StringBuffer::chopAtSubstr(const char* s, bool keep)
{
    checkValidity();
    if (!s || !*s || m_length == 0)
        return false;
    const char* p = vn_binstrstr(m_data, m_length, s);
    if (!p)
        return false;
    unsigned pos = (unsigned)(p - m_data);
    if (keep)
        pos += (unsigned)std::strlen(s);
    chopAt(pos);
    return true;
}

void StringBuffer::shorten(unsigned n)
{
    checkValidity();
    if (n == 0 || m_length == 0)
        return;
    m_length = n >= m_length ? 0 : m_length - n;
    m_data[m_length] = 0;
}

unsigned StringBuffer::removeChunk(unsigned start, unsigned count)
{
    checkValidity();
    if (start >= m_length || (unsigned long long)start + count > m_length || count == 0)
        return m_length;
    // Every byte after the chunk moves, embedded NULs included, so nothing
    // past the chunk is lost.
    std::memmove(m_data + start, m_data + start + count, m_length - start - count);
    m_length -= count;
    m_data[m_length] = 0;
    return m_length;
}

// ---- removing and replacing bytes ----

int StringBuffer::removeCharOccurances(char c)
{
    checkValidity();
    if (m_length == 0)
        return 0;
    unsigned old = m_length;
    m_length = compactBytes(m_data, m_length, [c](unsigned char b) { return b != (unsigned char)c; });
    m_data[m_length] = 0;
    return (int)(old - m_length);
}

unsigned StringBuffer::eliminateChar(char c, unsigned start)
{
    checkValidity();
    if (start >= m_length)
        return m_length;
    unsigned kept = compactBytes(m_data + start, m_length - start,
                                 [c](unsigned char b) { return b != (unsigned char)c; });
    m_length = start + kept;
    m_data[m_length] = 0;
    return m_length;
}

unsigned StringBuffer::removeFws()
{
    checkValidity();
    m_length = compactBytes(m_data, m_length, [](unsigned char b) { return !isWhite(b); });
    m_data[m_length] = 0;
    return m_length;
}

unsigned StringBuffer::drop8bitChars()
{
    checkValidity();
    m_length = compactBytes(m_data, m_length, [](unsigned char b) { return b < 0x80; });
    m_data[m_length] = 0;
    return m_length;
}

unsigned StringBuffer::dropNonNumeric()
{
    checkValidity();
    m_length = compactBytes(m_data, m_length, [](unsigned char b) { return isDigit(b) || b == ' '; });
    m_data[m_length] = 0;
    return m_length;
}

void StringBuffer::replaceNullsWithSpaces()
{
    checkValidity();
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_data[i] == 0)
            m_data[i] = ' ';
    }
}

int StringBuffer::replaceCharAnsi(char a, char b)
{
    checkValidity();
    int n = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_data[i] == a) {
            m_data[i] = b;
            ++n;
        }
    }
    return n;
}

void StringBuffer::replaceCharUtf8(char a, char b)
{
    checkValidity();
    if (!findByte(m_data, m_length, a))
        return;
    // An ASCII byte never occurs inside a multi-byte UTF-8 sequence, so for
    // ASCII arguments the byte edit is the character edit. A non-ASCII b is
    // written in its UTF-8 form even into all-ASCII text.
    bool asciiArgs = (unsigned char)a < 0x80 && (unsigned char)b < 0x80;
    if (asciiArgs) {
        replaceCharAnsi(a, b);
        return;
    }
    if (a == 0 || b == 0)
        return;

    // Non-ASCII arguments are characters of the ANSI code page: replace the
    // UTF-8 form of one by that of the other. A complete UTF-8 sequence can
    // only match at a character boundary.
    EncodingConvert conv;
    LogNull log;
    DataBuffer ua;
    DataBuffer ub;
    if (!conv.AnsiToMultiByte(65001, &a, 1, ua, log) || !conv.AnsiToMultiByte(65001, &b, 1, ub, log))
        return;
    if (ua.getSize() == 0 || ub.getSize() == 0)
        return;
    StringBuffer from;
    StringBuffer to;
    if (!from.appendN((const char*)ua.getData2(), ua.getSize()) ||
        !to.appendN((const char*)ub.getData2(), ub.getSize()))
        return;
    replaceAllOccurances(from.getString(), to.getString());
}

namespace {

// Replaces bytes found among the first max bytes of set; a NUL ends a
// shorter set so that no byte past it is read.
void replaceFromSet(char* d, unsigned n, const char* set, unsigned max, char c)
{
    if (!set)
        return;
    unsigned setLen = 0;
    while (setLen < max && set[setLen] != 0)
        ++setLen;
    if (setLen == 0)
        return;
    for (unsigned i = 0; i < n; ++i) {
        if (std::memchr(set, d[i], setLen))
            d[i] = c;
    }
}

} // namespace

void StringBuffer::replaceChar5(const char* set, char c)
{
    checkValidity();
    replaceFromSet(m_data, m_length, set, 5, c);
}

void StringBuffer::replaceChar10(const char* set, char c)
{
    checkValidity();
    replaceFromSet(m_data, m_length, set, 10, c);
}

void StringBuffer::replaceChar20(const char* set, char c)
{
    checkValidity();
    replaceFromSet(m_data, m_length, set, 20, c);
}

int StringBuffer::replaceCharInOccurances(const char* s, char a, char b)
{
    checkValidity();
    if (!s || !*s || m_length == 0)
        return 0;
    unsigned sLen = (unsigned)std::strlen(s);
    int count = 0;
    unsigned pos = 0;
    while (pos < m_length) {
        const char* p = vn_binstrstr(m_data + pos, m_length - pos, s);
        if (!p)
            break;
        char* q = m_data + (p - m_data);
        for (unsigned i = 0; i < sLen; ++i) {
            if (q[i] == a)
                q[i] = b;
        }
        ++count;
        pos = (unsigned)(q - m_data) + sLen;
    }
    return count;
}

void StringBuffer::unescape()
{
    checkValidity();
    unsigned w = 0;
    for (unsigned r = 0; r < m_length; ++r) {
        if (m_data[r] == '\\') {
            ++r;
            if (r >= m_length)
                break;
        }
        m_data[w++] = m_data[r];
    }
    m_length = w;
    m_data[w] = 0;
}

void StringBuffer::toAlphaNumUsAscii()
{
    checkValidity();
    for (unsigned i = 0; i < m_length; ++i) {
        unsigned char c = (unsigned char)m_data[i];
        if (isAsciiLetter(c) || isDigit(c))
            continue;
        // Latin-1 superscript-like digits and accented letters fold to their
        // ASCII counterpart by dropping the top bit.
        if ((c >= 0xB0 && c <= 0xB9) || (c >= 0xC1 && c <= 0xDA) || (c >= 0xE1 && c <= 0xFA))
            m_data[i] = (char)(c & 0x7F);
        else
            m_data[i] = '0';
    }
}

// ---- cleaning for names ----

unsigned StringBuffer::removeInvalidXmlTagChars()
{
    checkValidity();
    m_length = compactBytes(m_data, m_length, [](unsigned char b) {
        return isAsciiLetter(b) || isDigit(b) || b >= 0x80 || b == '!' || b == '-' || b == '.' || b == ':' ||
               b == '_';
    });
    m_data[m_length] = 0;
    return m_length;
}

unsigned StringBuffer::removeInvalidFilenameChars()
{
    checkValidity();
    unsigned w = 0;
    for (unsigned r = 0; r < m_length; ++r) {
        char c = m_data[r];
        if (c == '*' || c == '<' || c == '>' || c == '?' || c == '|')
            continue;
        m_data[w++] = c == '\\' ? '/' : c;
    }
    m_length = w;
    m_data[w] = 0;
    return m_length;
}

void StringBuffer::stripDirectory()
{
    checkValidity();
    for (unsigned i = m_length; i > 0; --i) {
        char c = m_data[i - 1];
        if (c == '/' || c == '\\') {
            removeChunk(0, i);
            return;
        }
    }
}

// ---- line endings and layout ----

int StringBuffer::toCRLF()
{
    checkValidity();
    if (m_length == 0)
        return 0;
    unsigned crs = 0;
    unsigned lfs = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_data[i] == '\r')
            ++crs;
        else if (m_data[i] == '\n')
            ++lfs;
    }
    if (lfs == 0) {
        removeCharOccurances('\r');
        return (int)crs;
    }

    unsigned long long newLen = (unsigned long long)m_length - crs + lfs;
    if (newLen >= 0xFFFFFFFFull)
        return 0;
    StringBuffer tmp;
    if (!tmp.expectNumBytes((unsigned)newLen))
        return 0;
    char* w = tmp.m_data;
    for (unsigned i = 0; i < m_length; ++i) {
        char c = m_data[i];
        if (c == '\r')
            continue;
        if (c == '\n')
            *w++ = '\r';
        *w++ = c;
    }
    tmp.m_length = (unsigned)newLen;
    tmp.m_data[tmp.m_length] = 0;
    takeSb(tmp);
    return (int)(crs + lfs);
}

int StringBuffer::toLF()
{
    checkValidity();
    if (m_length < 2)
        return 0;
    int n = 0;
    unsigned w = 0;
    for (unsigned r = 0; r < m_length; ++r) {
        if (m_data[r] == '\r' && r + 1 < m_length && m_data[r + 1] == '\n') {
            ++n;
            continue;
        }
        m_data[w++] = m_data[r];
    }
    m_length = w;
    m_data[w] = 0;
    return n;
}

bool StringBuffer::appendLineEnding()
{
    return appendChar('\n');
}

void StringBuffer::indent(char c, unsigned n)
{
    checkValidity();
    // Same ceiling as appendCharN: a larger prefix is not built.
    if (m_length == 0 || n == 0 || n > 0xC00000)
        return;
    unsigned lfs = 0;
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_data[i] == '\n')
            ++lfs;
    }
    unsigned long long newLen = (unsigned long long)m_length + (unsigned long long)n * (lfs + 1ull);
    if (newLen >= 0xFFFFFFFFull)
        return;
    StringBuffer tmp;
    if (!tmp.expectNumBytes((unsigned)newLen))
        return;
    // One pass over the original, so a prefix byte that is itself a LF is
    // never indented again.
    char* w = tmp.m_data;
    std::memset(w, c, n);
    w += n;
    for (unsigned i = 0; i < m_length; ++i) {
        *w++ = m_data[i];
        if (m_data[i] == '\n') {
            std::memset(w, c, n);
            w += n;
        }
    }
    tmp.m_length = (unsigned)newLen;
    tmp.m_data[tmp.m_length] = 0;
    takeSb(tmp);
}
