// XString comparisons and searches. Case-insensitive work on Unicode text
// goes through the case mapping a whole character (code point) at a time,
// so characters above U+FFFF are told apart; the ANSI forms fold ASCII
// letters only, like all 8-bit text of the library.
#include "core/XString.h"

#include <cctype>
#include <cstring>
#include <strings.h>

#include "core/vnHelpers.h"
#include "encoding/CaseMapping.h"
#include "encoding/EncodingUtf8.h"

namespace {

inline bool isHigh(unsigned short u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLow(unsigned short u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Lower case of a non-ASCII code point, unless it maps into ASCII (the
// Kelvin sign, dotted capital I): an ASCII letter matches ASCII only.
inline unsigned lowerCp(unsigned cp)
{
    unsigned l = CaseMapping::upperToLowerCp(cp);
    return l < 0x80 ? cp : l;
}

// One character of text for case-blind comparison. Bytes of an invalid
// sequence stand for themselves, kept apart from decoded characters.
struct FoldedChar {
    unsigned value;
    unsigned len;
    bool raw;

    bool operator==(const FoldedChar& o) const { return value == o.value && raw == o.raw; }
};

FoldedChar foldUtf8At(const unsigned char* p)
{
    if (*p < 0x80)
        return {(unsigned)std::tolower(*p), 1, false};
    unsigned cp = 0;
    int n = EncodingUtf8::utf8_to_codepoint(p, -1, cp);
    if (n <= 0)
        return {*p, 1, true};
    return {lowerCp(cp), (unsigned)n, false};
}

FoldedChar foldUtf16At(const unsigned short* p)
{
    unsigned short u = p[0];
    if (u < 0x80)
        return {(unsigned)std::tolower(u), 1, false};
    if (isHigh(u) && isLow(p[1]))
        return {lowerCp(0x10000u + ((unsigned)(u - 0xD800) << 10) + (p[1] - 0xDC00u)), 2, false};
    if (isHigh(u) || isLow(u))
        return {u, 1, true};
    return {lowerCp(u), 1, false};
}

// Equal ignoring case (prefix: a begins with b).
bool utf8NoCase(const char* as, const char* bs, bool prefix)
{
    const unsigned char* a = reinterpret_cast<const unsigned char*>(as);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bs);
    while (*b) {
        if (!*a)
            return false;
        FoldedChar x = foldUtf8At(a);
        FoldedChar y = foldUtf8At(b);
        if (!(x == y))
            return false;
        a += x.len;
        b += y.len;
    }
    return prefix || *a == 0;
}

bool utf16NoCase(const unsigned short* a, const unsigned short* b)
{
    while (*b) {
        if (!*a)
            return false;
        FoldedChar x = foldUtf16At(a);
        FoldedChar y = foldUtf16At(b);
        if (!(x == y))
            return false;
        a += x.len;
        b += y.len;
    }
    return *a == 0;
}

void appendUtf8Cp(StringBuffer& out, unsigned cp)
{
    char b[4];
    unsigned n;
    if (cp < 0x80) {
        b[0] = (char)cp;
        n = 1;
    } else if (cp < 0x800) {
        b[0] = (char)(0xC0 | (cp >> 6));
        b[1] = (char)(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = (char)(0xE0 | (cp >> 12));
        b[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        b[2] = (char)(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        b[0] = (char)(0xF0 | (cp >> 18));
        b[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
        b[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
        b[3] = (char)(0x80 | (cp & 0x3F));
        n = 4;
    }
    out.appendN(b, n);
}

// The text with every character case-folded, for searches and wildcard
// matches; invalid bytes are copied as they are.
bool foldUtf8(const char* text, StringBuffer& out)
{
    out.weakClear();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        FoldedChar c = foldUtf8At(p);
        if (c.raw) {
            if (!out.appendChar((char)c.value))
                return false;
        } else {
            unsigned before = out.getSize();
            appendUtf8Cp(out, c.value);
            if (out.getSize() == before)
                return false;
        }
        p += c.len;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// equality

bool XString::equalsUtf8(const char* text)
{
    if (!text || !*text)
        return isEmpty();
    makeUtf8Current();
    return std::strcmp(m_utf8.getString(), text) == 0;
}

bool XString::equalsAnsi(const char* text)
{
    if (!validAnsi())
        return false;
    return std::strcmp(m_ansi.getString(), text ? text : "") == 0;
}

bool XString::equalsX(XString& other)
{
    if (&other == this)
        return true;
    if (other.m_utf8Valid) {
        makeUtf8Current();
        return m_utf8.getSize() == other.m_utf8.getSize() &&
               std::memcmp(m_utf8.getString(), other.m_utf8.getString(), m_utf8.getSize()) == 0;
    }
    if (other.m_wideValid) {
        makeWideCurrent(other.m_wideIsUtf16);
        return m_wide.equals(other.m_wide);
    }
    makeAnsiCurrent();
    return m_ansi.getSize() == other.m_ansi.getSize() &&
           std::memcmp(m_ansi.getString(), other.m_ansi.getString(), m_ansi.getSize()) == 0;
}

bool XString::equalsIgnoreCaseUtf8(const char* text)
{
    if (!text)
        text = "";
    makeUtf8Current();
    if (text == m_utf8.getString())
        return true;
    return utf8NoCase(m_utf8.getString(), text, false);
}

bool XString::equalsIgnoreCaseAnsi(const char* text)
{
    if (!validAnsi())
        return false;
    return m_ansi.equalsIgnoreCase(text ? text : "");
}

bool XString::equalsIgnoreCaseUtf16_xe(const unsigned short* units)
{
    if (!units)
        return isEmpty();
    if (units[0] == 0)
        return isEmpty();
    const unsigned short* mine = getUtf16_xe();
    if (units == mine)
        return true;
    return utf16NoCase(mine, units);
}

bool XString::equalsIgnoreCaseUsAscii(const char* text)
{
    makeUtf8Current();
    const unsigned char* a = reinterpret_cast<const unsigned char*>(m_utf8.getString());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(text ? text : "");
    if (a == b)
        return true;
    for (;; ++a, ++b) {
        if (*a >= 0x80)
            return false;
        if (std::tolower(*a) != std::tolower(*b))
            return false;
        if (*a == 0)
            return true;
    }
}

bool XString::equalsIgnoreCaseX(XString& other)
{
    if (&other == this)
        return true;
    if (other.m_utf8Valid)
        return equalsIgnoreCaseUtf8(other.m_utf8.getString());
    if (!m_utf8Valid) {
        // Two ANSI texts compare by their bytes only while both are ASCII;
        // anything else needs the Unicode case mapping.
        if (m_ansiValid && other.m_ansiValid && m_ansi.is7bit(0) && other.m_ansi.is7bit(0))
            return m_ansi.equalsIgnoreCase(other.m_ansi);
        if ((m_wideValid && m_wideIsUtf16) || (other.m_wideValid && other.m_wideIsUtf16)) {
            const unsigned short* a = getUtf16_xe();
            const unsigned short* b = other.getUtf16_xe();
            return utf16NoCase(a, b);
        }
    }
    other.makeUtf8Current();
    return equalsIgnoreCaseUtf8(other.m_utf8.getString());
}

int XString::compareX(XString& other)
{
    if (&other == this)
        return 0;
    const unsigned int* a = getUtf32_xe();
    const unsigned int* b = other.getUtf32_xe();
    if (!a || !b)
        return 0;
    for (;; ++a, ++b) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (*a == 0)
            return 0;
    }
}

// ---------------------------------------------------------------------------
// prefixes, suffixes and patterns

bool XString::beginsWithUtf8(const char* prefix, bool ignoreCase)
{
    if (!prefix)
        return false;
    makeUtf8Current();
    if (ignoreCase)
        return utf8NoCase(m_utf8.getString(), prefix, true);
    return std::strncmp(m_utf8.getString(), prefix, std::strlen(prefix)) == 0;
}

bool XString::beginsWithAnsi(const char* prefix, bool ignoreCase)
{
    if (!prefix)
        return false;
    makeAnsiCurrent();
    size_t n = std::strlen(prefix);
    if (ignoreCase)
        return strncasecmp(m_ansi.getString(), prefix, n) == 0;
    return std::strncmp(m_ansi.getString(), prefix, n) == 0;
}

bool XString::endsWithUtf8(const char* suffix)
{
    if (!suffix)
        return false;
    makeUtf8Current();
    return m_utf8.endsWith(suffix);
}

bool XString::tailEqualsUtf8(const char* suffix)
{
    if (!suffix)
        return true;
    makeUtf8Current();
    return m_utf8.endsWith(suffix);
}

bool XString::matchesUtf8(const char* pattern, bool caseSensitive)
{
    if (!pattern)
        return false;
    makeUtf8Current();
    if (caseSensitive)
        return wildcardMatch(m_utf8.getString(), pattern, true);
    StringBuffer text, pat;
    if (!foldUtf8(m_utf8.getString(), text) || !foldUtf8(pattern, pat))
        return false;
    return wildcardMatch(text.getString(), pat.getString(), true);
}

bool XString::matchesAnsi(const char* pattern, bool caseSensitive)
{
    if (!pattern)
        return false;
    makeAnsiCurrent();
    return wildcardMatch(m_ansi.getString(), pattern, caseSensitive);
}

// ---------------------------------------------------------------------------
// substrings

bool XString::containsSubstringUtf8(const char* substring)
{
    if (!substring)
        return false;
    makeUtf8Current();
    return std::strstr(m_utf8.getString(), substring) != nullptr;
}

bool XString::containsSubstringNoCaseAnsi(const char* substring)
{
    if (!substring || !*substring)
        return false;
    makeAnsiCurrent();
    return stristr(m_ansi.getString(), substring) != nullptr;
}

bool XString::containsSubstringNoCaseUtf8(const char* substring)
{
    if (!substring)
        return false;
    if (!*substring)
        return false;
    makeUtf8Current();
    StringBuffer text, sub;
    if (!foldUtf8(m_utf8.getString(), text) || !foldUtf8(substring, sub))
        return false;
    return std::strstr(text.getString(), sub.getString()) != nullptr;
}

int XString::indexOfUtf8(const char* substring)
{
    if (!substring)
        return -1;
    XString sub;
    sub.appendUtf8(substring);
    if (sub.isEmpty())
        return 0;
    const unsigned int* needle = sub.getUtf32_xe();
    const unsigned int* hay = getUtf32_xe();
    if (!needle || !hay)
        return -1;
    if (!needle[0])
        return 0;
    for (const unsigned int* h = hay; *h; ++h) {
        unsigned i = 0;
        while (needle[i] && h[i] == needle[i])
            ++i;
        if (!needle[i])
            return (int)(h - hay);
    }
    return -1;
}

bool XString::is7bit()
{
    if (m_ansiValid)
        return m_ansi.is7bit(0);
    makeUtf8Current();
    return m_utf8.is7bit(0);
}

bool XString::isHexidecimal()
{
    if (m_ansiValid)
        return m_ansi.isHexidecimal();
    makeUtf8Current();
    return m_utf8.isHexidecimal();
}

bool XString::getDelimited(const char* after, const char* begin, const char* end, XString& out)
{
    if (&out == this) {
        XString tmp;
        tmp.secure = secure;
        bool found = getDelimited(after, begin, end, tmp);
        copyFromX(tmp);
        return found;
    }
    out.weakClear();
    makeUtf8Current();
    const char* p = m_utf8.getString();
    const char* marks[2] = {after, begin};
    for (const char* m : marks) {
        if (!m || !*m)
            continue;
        const char* f = std::strstr(p, m);
        if (!f)
            return false;
        p = f + std::strlen(m);
    }
    if (end && *end) {
        const char* e = std::strstr(p, end);
        if (!e)
            return false;
        if (e > p)
            out.setFromUtf8N(p, (unsigned)(e - p));
        return true;
    }
    out.setFromUtf8(p);
    return true;
}
