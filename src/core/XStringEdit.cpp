// XString in-place edits: the 8-bit store edits, case changes, character
// edits, edits by UTF-16 position and character access.
#include "core/XString.h"

#include <cstring>

#include "core/Psdk.h"
#include "core/vnHelpers.h"

namespace {

inline bool isHigh(unsigned short u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool isLow(unsigned short u) { return u >= 0xDC00 && u <= 0xDFFF; }

inline bool within(const char* p, const StringBuffer& sb)
{
    const char* b = sb.getString();
    return p && b && p >= b && p <= b + sb.getSize();
}

// An argument that points into the store being edited is copied first: the
// edit may move or overwrite the bytes it reads.
class SafeArg {
public:
    SafeArg(const char* p, const StringBuffer& store) : m_p(p)
    {
        if (within(p, store)) {
            m_copy.append(p);
            m_p = m_copy.getString();
        }
    }
    const char* get() const { return m_p; }

private:
    const char* m_p;
    StringBuffer m_copy;
};

// Moves the ends of [s, e) outward so that neither falls between the two
// halves of a surrogate pair.
void widenToCharacters(const unsigned short* u, unsigned n, unsigned& s, unsigned& e)
{
    if (s > 0 && s < n && isLow(u[s]) && isHigh(u[s - 1]))
        --s;
    if (e > 0 && e < n && isLow(u[e]) && isHigh(u[e - 1]))
        ++e;
}

// The UTF-16 units of one character held in a temporary string: 1 unit, a
// pair, or 0 when the character did not convert.
unsigned charUnits(XString& tmp, unsigned short out[2])
{
    const unsigned short* u = tmp.getUtf16_xe();
    out[0] = u[0];
    out[1] = 0;
    if (u[0] == 0)
        return 0;
    if (isHigh(u[0]) && isLow(u[1])) {
        out[1] = u[1];
        return 2;
    }
    return 1;
}

unsigned ansiCharUnits(char c, unsigned short out[2])
{
    out[0] = out[1] = 0;
    if (c == 0)
        return 0;
    char text[2] = {c, 0};
    XString tmp;
    tmp.appendAnsi(text);
    return charUnits(tmp, out);
}

unsigned wideCharUnits(wchar_t c, unsigned short out[2])
{
    out[0] = out[1] = 0;
    if (c == 0)
        return 0;
    XString tmp;
    tmp.appendWideStrN(&c, 1);
    return charUnits(tmp, out);
}

enum { kOpRemove = 0, kOpReplace = 1, kOpChop = 2 };

}  // namespace

// ---------------------------------------------------------------------------
// the 8-bit store edits

StringBuffer& XString::editStoreA(bool& isUtf8)
{
    if (m_utf8Valid) {
        isUtf8 = true;
        return m_utf8;
    }
    if (m_ansiValid) {
        isUtf8 = false;
        return m_ansi;
    }
    makeUtf8Current();
    isUtf8 = true;
    return m_utf8;
}

StringBuffer& XString::editStoreB(bool& isUtf8)
{
    if (m_ansiValid) {
        isUtf8 = false;
        return m_ansi;
    }
    makeUtf8Current();
    isUtf8 = true;
    return m_utf8;
}

void XString::editedStore(bool isUtf8, bool changed)
{
    if (!changed)
        return;
    m_wideValid = false;
    if (isUtf8) {
        m_utf8Valid = true;
        m_ansiValid = false;
    } else {
        m_ansiValid = true;
        m_utf8Valid = false;
    }
}

int XString::trim()
{
    bool u;
    int r = editStoreA(u).trim();
    editedStore(u, r != 0);
    return r;
}

int XString::trim2()
{
    bool u;
    int r = editStoreA(u).trim2();
    editedStore(u, r != 0);
    return r;
}

int XString::trimInsideSpaces()
{
    bool u;
    int r = editStoreA(u).trimInsideSpaces();
    editedStore(u, r != 0);
    return r;
}

int XString::toCRLF()
{
    bool u;
    int r = editStoreA(u).toCRLF();
    editedStore(u, r != 0);
    return r;
}

int XString::toLF()
{
    bool u;
    int r = editStoreA(u).toLF();
    editedStore(u, r != 0);
    return r;
}

int XString::encodeXMLSpecial()
{
    bool u;
    int r = editStoreB(u).encodeXMLSpecial();
    editedStore(u, r != 0);
    return r;
}

int XString::decodeXMLSpecial()
{
    bool u;
    int r = editStoreB(u).decodeXMLSpecial();
    editedStore(u, r != 0);
    return r;
}

int XString::replaceAllOccurancesUtf8(const char* find, const char* replacement)
{
    makeUtf8Current();
    SafeArg f(find, m_utf8), r(replacement, m_utf8);
    int n = m_utf8.replaceAllOccurances(f.get(), r.get());
    editedStore(true, n != 0);
    return n;
}

int XString::replaceAllWordOccurancesUtf8(const char* find, const char* replacement)
{
    makeUtf8Current();
    SafeArg f(find, m_utf8), r(replacement, m_utf8);
    int n = m_utf8.replaceAllWordOccurances(f.get(), r.get(), false);
    editedStore(true, n != 0);
    return n;
}

int XString::replaceAllOccurancesBetweenUtf8(const char* beginMark, const char* endMark, const char* find,
                                             const char* replacement)
{
    makeUtf8Current();
    SafeArg b(beginMark, m_utf8), e(endMark, m_utf8), f(find, m_utf8), r(replacement, m_utf8);
    int n = m_utf8.replaceAllOccurancesBetween(b.get(), e.get(), f.get(), r.get());
    editedStore(true, n != 0);
    return n;
}

bool XString::replaceFirstOccuranceUtf8(const char* find, const char* replacement)
{
    makeUtf8Current();
    SafeArg f(find, m_utf8), r(replacement, m_utf8);
    bool done = m_utf8.replaceFirstOccurance(f.get(), r.get());
    editedStore(true, done);
    return done;
}

bool XString::replaceLastOccuranceUtf8(const char* find, const char* replacement)
{
    makeUtf8Current();
    SafeArg f(find, m_utf8), r(replacement, m_utf8);
    bool done = m_utf8.replaceLastOccurance(f.get(), r.get());
    editedStore(true, done);
    return done;
}

bool XString::chopAtSubstrUtf8(const char* substring, bool keepSubstring)
{
    makeUtf8Current();
    SafeArg s(substring, m_utf8);
    bool done = m_utf8.chopAtSubstr(s.get(), keepSubstring);
    editedStore(true, done);
    return done;
}

void XString::shortenNumUtf8Bytes(unsigned n)
{
    makeUtf8Current();
    unsigned len = m_utf8.getSize();
    m_utf8.shorten(n);
    if (n && n < len) {
        // A cut inside a multi-byte sequence would leave a broken character:
        // drop the lead bytes of the one that lost its tail.
        const unsigned char* p = reinterpret_cast<const unsigned char*>(m_utf8.getString());
        unsigned end = m_utf8.getSize();
        unsigned i = end;
        unsigned cont = 0;
        while (i > 0 && cont < 4 && (p[i - 1] & 0xC0) == 0x80) {
            --i;
            ++cont;
        }
        if (i > 0 && p[i - 1] >= 0xC0) {
            unsigned char lead = p[i - 1];
            unsigned need = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
            if (cont < need)
                m_utf8.shorten(cont + 1);
        }
    }
    m_wideValid = false;
    m_ansiValid = false;
}

// ---------------------------------------------------------------------------
// case changes

void XString::caseChange(bool lower)
{
    if (m_ansiValid) {
        unsigned cp = Psdk::getAnsiCodePage();
        if (cp == 1250 || cp == 1252 || cp == 28591 || cp == 28592) {
            if (lower)
                m_ansi.toLowerCase();
            else
                m_ansi.toUpperCase();
            m_utf8Valid = false;
            m_wideValid = false;
            return;
        }
    }
    makeWideCurrent(true);
    if (!m_wideValid)
        return;
    // Surrogate units have no case mapping, so pairs pass through whole.
    if (lower)
        m_wide.toLowercaseW();
    else
        m_wide.toUppercaseW();
    m_ansiValid = false;
    m_utf8Valid = false;
}

void XString::toLowerCase() { caseChange(true); }

void XString::toUpperCase() { caseChange(false); }

// ---------------------------------------------------------------------------
// character edits

unsigned XString::utf16Units()
{
    makeWideCurrent(true);
    if (!m_wideValid)
        return 0;
    unsigned size = m_wide.getSize();
    return size >= 2 ? (size - 2) / 2 : 0;
}

const unsigned short* XString::wideUnits() const
{
    return reinterpret_cast<const unsigned short*>(m_wide.getData2());
}

bool XString::replaceUtf16Text(const unsigned short* units, unsigned n)
{
    static const unsigned char zeros[2] = {0, 0};
    DataBuffer out;
    if (secure)
        out.setSecure(true);
    if (!out.append(units, n * 2) || !out.append(zeros, 2))
        return false;
    dropWide();
    m_wide.takeData(out);
    if (secure)
        m_wide.setSecure(true);
    m_wideValid = true;
    m_wideIsUtf16 = true;
    m_ansiValid = false;
    m_utf8Valid = false;
    return true;
}

void XString::editUtf16Char(int op, const unsigned short* from, unsigned nFrom, const unsigned short* to,
                            unsigned nTo, bool* cut)
{
    if (cut)
        *cut = false;
    if (nFrom == 0 || (op == kOpReplace && nTo == 0))
        return;
    unsigned n = utf16Units();
    if (!m_wideValid)
        return;

    if (nFrom == 1 && (op != kOpReplace || nTo == 1)) {
        // Single units that are not surrogates cannot touch a pair.
        if (op == kOpRemove) {
            m_wide.removeCharOccurancesW(from[0]);
        } else if (op == kOpReplace) {
            m_wide.replaceCharW(from[0], to[0]);
        } else {
            bool c = m_wide.chopAtFirstCharW(from[0]);
            if (cut)
                *cut = c;
        }
        m_ansiValid = false;
        m_utf8Valid = false;
        return;
    }

    // A character above U+FFFF, or a replacement of a different length:
    // walk the text a whole character at a time.
    const unsigned short* u = wideUnits();
    DataBuffer out;
    if (secure)
        out.setSecure(true);
    bool changed = false;
    unsigned i = 0;
    while (i < n) {
        unsigned len = (isHigh(u[i]) && i + 1 < n && isLow(u[i + 1])) ? 2 : 1;
        bool match = len == nFrom && u[i] == from[0] && (len == 1 || u[i + 1] == from[1]);
        if (match) {
            changed = true;
            if (op == kOpChop)
                break;
            if (op == kOpReplace && !out.append(to, nTo * 2))
                return;
        } else if (!out.append(u + i, len * 2)) {
            return;
        }
        i += len;
    }
    if (!changed)
        return;
    if (cut)
        *cut = true;
    replaceUtf16Text(reinterpret_cast<const unsigned short*>(out.getData2()), out.getSize() / 2);
}

void XString::removeCharOccurances(char c)
{
    if (c == 0)
        return;
    if (m_ansiValid) {
        m_ansi.removeCharOccurances(c);
        m_utf8.weakClear();
        dropWide();
        m_utf8Valid = false;
        m_wideValid = false;
        return;
    }
    unsigned short u[2];
    unsigned n = ansiCharUnits(c, u);
    editUtf16Char(kOpRemove, u, n, nullptr, 0, nullptr);
}

void XString::replaceChar(char from, char to)
{
    if (from == 0 || to == 0)
        return;
    if (m_ansiValid) {
        m_ansi.replaceCharAnsi(from, to);
        m_utf8.weakClear();
        dropWide();
        m_utf8Valid = false;
        m_wideValid = false;
        return;
    }
    unsigned short a[2], b[2];
    unsigned na = ansiCharUnits(from, a);
    unsigned nb = ansiCharUnits(to, b);
    editUtf16Char(kOpReplace, a, na, b, nb, nullptr);
}

bool XString::chopAtFirstChar(char c)
{
    if (c == 0)
        return false;
    if (m_ansiValid) {
        if (!m_ansi.chopAtFirstChar(c))
            return false;
        m_utf8.weakClear();
        dropWide();
        m_utf8Valid = false;
        m_wideValid = false;
        return true;
    }
    unsigned short u[2];
    unsigned n = ansiCharUnits(c, u);
    bool cut = false;
    editUtf16Char(kOpChop, u, n, nullptr, 0, &cut);
    return cut;
}

void XString::removeWideCharOccurances(wchar_t c)
{
    unsigned short u[2];
    unsigned n = wideCharUnits(c, u);
    editUtf16Char(kOpRemove, u, n, nullptr, 0, nullptr);
}

void XString::replaceWideChar(wchar_t from, wchar_t to)
{
    unsigned short a[2], b[2];
    unsigned na = wideCharUnits(from, a);
    unsigned nb = wideCharUnits(to, b);
    editUtf16Char(kOpReplace, a, na, b, nb, nullptr);
}

bool XString::chopAtFirstWideChar(wchar_t c)
{
    unsigned short u[2];
    unsigned n = wideCharUnits(c, u);
    bool cut = false;
    editUtf16Char(kOpChop, u, n, nullptr, 0, &cut);
    return cut;
}

// ---------------------------------------------------------------------------
// edits by UTF-16 position

bool XString::removeChunk(int start, int count)
{
    if (start < 0 || count < 1)
        return false;
    unsigned n = utf16Units();
    if (!m_wideValid || (unsigned)start >= n)
        return false;
    unsigned s = (unsigned)start;
    unsigned long long e64 = (unsigned long long)s + (unsigned)count;
    unsigned e = e64 > n ? n : (unsigned)e64;
    widenToCharacters(wideUnits(), n, s, e);
    // The terminator after unit n stays where it is.
    if (!m_wide.removeChunk((int)(s * 2), (int)((e - s) * 2)))
        return false;
    m_ansiValid = false;
    m_utf8Valid = false;
    return true;
}

bool XString::delSubstring(int start, int count)
{
    if (start < 0 || count < 1)
        return false;
    unsigned n = utf16Units();
    if (!m_wideValid || (unsigned)start >= n)
        return false;
    unsigned s = (unsigned)start;
    unsigned long long e64 = (unsigned long long)s + (unsigned)count;
    unsigned e = e64 > n ? n : (unsigned)e64;
    widenToCharacters(wideUnits(), n, s, e);
    DataBuffer copy;
    if (secure)
        copy.setSecure(true);
    const unsigned short* u = wideUnits();
    if (!copy.append(u, s * 2) || !copy.append(u + e, (n - e) * 2))
        return false;
    return setFromUtf16N_xe(reinterpret_cast<const unsigned short*>(copy.getData2()), copy.getSize() / 2);
}

bool XString::shortenNumChars(int n)
{
    if (n <= 0)
        return true;
    unsigned count = utf16Units();
    if (!m_wideValid)
        return true;
    if ((unsigned)n >= count) {
        weakClear();
        return true;
    }
    unsigned end = count - (unsigned)n;
    const unsigned short* u = wideUnits();
    if (isLow(u[end]) && isHigh(u[end - 1]))
        --end;
    if (end == 0) {
        weakClear();
        return true;
    }
    static const unsigned char zeros[2] = {0, 0};
    m_wide.shorten((count - end) * 2 + 2);
    bool ok = m_wide.append(zeros, 2);
    m_ansiValid = false;
    m_utf8Valid = false;
    return ok;
}

bool XString::getSubstring(int start, int count, XString& out)
{
    if (&out == this) {
        XString tmp;
        tmp.secure = secure;
        if (!getSubstring(start, count, tmp))
            return false;
        return copyFromX(tmp);
    }
    unsigned n = utf16Units();
    unsigned s = start < 0 ? 0 : (unsigned)start;
    if (n == 0 || s >= n) {
        out.weakClear();
        return true;
    }
    unsigned c;
    if (count < 0 || (unsigned long long)s + (unsigned)count > n)
        c = n - s;
    else
        c = (unsigned)count;
    if (c == 0) {
        out.weakClear();
        return true;
    }
    unsigned e = s + c;
    widenToCharacters(wideUnits(), n, s, e);
    return out.setFromUtf16N_xe(wideUnits() + s, e - s);
}

// ---------------------------------------------------------------------------
// character access

char XString::ansiCharAt(int i)
{
    if (i < 0)
        return 0;
    makeAnsiCurrent();
    return m_ansi.charAt((unsigned)i);
}

unsigned int XString::utf32CharAt(int i)
{
    if (i < 0)
        return 0;
    const unsigned int* p = getUtf32_xe();
    if (!p)
        return 0;
    unsigned n = (m_wide.getSize() - 4) / 4;
    return (unsigned)i < n ? p[i] : 0;
}

wchar_t XString::wideCharAt(int i)
{
    return (wchar_t)utf32CharAt(i);
}

unsigned short XString::utf16CharAt(int i)
{
    if (i < 0)
        return 0;
    unsigned n = utf16Units();
    if ((unsigned)i >= n)
        return 0;
    return wideUnits()[i];
}

wchar_t XString::lastWideChar()
{
    const unsigned int* p = getUtf32_xe();
    if (!p)
        return 0;
    unsigned n = (m_wide.getSize() - 4) / 4;
    return n ? (wchar_t)p[n - 1] : 0;
}

const char* XString::findLastCharUtf8(char c)
{
    if (c == 0)
        return nullptr;
    makeUtf8Current();
    return m_utf8.findLastChar(c);
}
