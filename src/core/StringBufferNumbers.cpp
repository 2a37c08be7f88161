// StringBuffer numbers and letter case: decimal formatting and parsing,
// hexadecimal dumps and decoding, and the byte-wise case mappings (ASCII
// below 0x80, Latin-1 above).
#include "core/StringBuffer.h"

#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/vnHelpers.h"

namespace {

const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
const char kHexUpper[] = "0123456789ABCDEF";

// Latin-1 lowering adds 0x20 to 0xC0-0xDF; raising subtracts it from
// 0xE0-0xFF. Below 0x80 only ASCII letters change (the C locale).
struct CaseTables {
    unsigned char lower[256];
    unsigned char upper[256];
    CaseTables()
    {
        for (int i = 0; i < 256; ++i) {
            unsigned char c = (unsigned char)i;
            lower[i] = c;
            upper[i] = c;
            if (c >= 'A' && c <= 'Z')
                lower[i] = (unsigned char)(c + 0x20);
            else if (c >= 'a' && c <= 'z')
                upper[i] = (unsigned char)(c - 0x20);
            else if (c >= 0xC0 && c <= 0xDF)
                lower[i] = (unsigned char)(c + 0x20);
            else if (c >= 0xE0)
                upper[i] = (unsigned char)(c - 0x20);
        }
    }
};

const CaseTables& caseTables()
{
    static const CaseTables t;
    return t;
}

inline bool isHexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Value of one hex character with no rejection: below ':' it is c - '0',
// otherwise (a-f first raised) c - 0x37, both modulo 256.
inline unsigned char hexNibble(unsigned char c)
{
    if (c < 0x3A)
        return (unsigned char)(c - 0x30);
    if (c >= 'a' && c <= 'f')
        c = (unsigned char)(c - 0x20);
    return (unsigned char)(c - 0x37);
}

// Writes the decimal digits of v in reverse order; returns their count.
inline unsigned digitsReversed(unsigned long long v, char* buf)
{
    unsigned n = 0;
    do {
        buf[n++] = kDigits[v % 10];
        v /= 10;
    } while (v);
    return n;
}

}  // namespace

void reverse_string(char* s, int n)
{
    if (!s || n < 2)
        return;
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        char t = s[i];
        s[i] = s[j];
        s[j] = t;
    }
}

// ---- numbers to text ----

// mag's digits behind a '-' when negative, NUL-terminated; returns the
// length.
static unsigned writeDecimal(unsigned long long mag, bool negative, char* buf)
{
    unsigned n = digitsReversed(mag, buf);
    if (negative)
        buf[n++] = '-';
    buf[n] = 0;
    reverse_string(buf, (int)n);
    return n;
}

unsigned StringBuffer::int_to_str(int v, char* buf)
{
    if (!buf)
        return 0;
    // The magnitude in unsigned arithmetic so INT_MIN keeps all its digits.
    return writeDecimal(v < 0 ? 0u - (unsigned)v : (unsigned)v, v < 0, buf);
}

unsigned StringBuffer::uint32_to_str(unsigned v, char* buf)
{
    if (!buf)
        return 0;
    return writeDecimal(v, false, buf);
}

void StringBuffer::int64_to_str(long long v, char* buf)
{
    if (!buf)
        return;
    writeDecimal(v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v, v < 0, buf);
}

bool StringBuffer::append(int v)
{
    checkValidity();
    char buf[16];
    unsigned n = int_to_str(v, buf);
    return appendBytesRaw(buf, n);
}

bool StringBuffer::append(unsigned v)
{
    checkValidity();
    char buf[16];
    unsigned n = uint32_to_str(v, buf);
    return appendBytesRaw(buf, n);
}

bool StringBuffer::appendInt64(long long v)
{
    checkValidity();
    char buf[32];
    int64_to_str(v, buf);
    return appendBytesRaw(buf, (unsigned)std::strlen(buf));
}

bool StringBuffer::append_s(const char* format, const char* s)
{
    checkValidity();
    if (!format || !*format)
        return true;
    StringBuffer tmp;
    if (!tmp.append(format))
        return false;
    tmp.replaceFirstOccurance("%s", s);
    return appendBytesRaw(tmp.m_data, tmp.m_length);
}

bool StringBuffer::append_d(const char* format, int v)
{
    checkValidity();
    if (!format || !*format)
        return true;
    char num[16];
    int_to_str(v, num);
    StringBuffer tmp;
    if (!tmp.append(format))
        return false;
    tmp.replaceFirstOccurance("%d", num);
    return appendBytesRaw(tmp.m_data, tmp.m_length);
}

// ---- text to numbers ----

int StringBuffer::intValue() const
{
    checkValidity();
    return m_length ? vnIntValue(m_data) : 0;
}

unsigned StringBuffer::uintValue() const
{
    checkValidity();
    return m_length ? vnUIntValue(m_data) : 0;
}

long long StringBuffer::toInt64() const
{
    checkValidity();
    if (!m_length)
        return 0;
    long long v = 0;
    if (!vnParseDecimalInt64(m_data, m_data + m_length - 1, v))
        return 0;
    return v;
}

double StringBuffer::doubleValue() const
{
    checkValidity();
    if (!m_length)
        return 0.0;
    double d = 0.0;
    if (std::sscanf(m_data, "%lf", &d) != 1)
        return 0.0;
    return d;
}

unsigned StringBuffer::hexValueUint32(const char* p)
{
    if (!p)
        return 0;
    unsigned v = 0;
    for (; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c >= '0' && c <= '9')
            v = (v << 4) + (c - '0');
        else if (c >= 'A' && c <= 'F')
            v = (v << 4) + (c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            v = (v << 4) + (c - 'a' + 10);
        else
            break;
    }
    return v;
}

// ---- bytes to hexadecimal text ----

// The hex appenders' frame: room for outLen characters (per byte at most),
// then put(w, i, byte) writes byte i and advances w.
template <class Put>
bool StringBuffer::appendHexWith(const unsigned char* p, unsigned n, unsigned long long outLen, Put put)
{
    checkValidity();
    if (!p || !n)
        return true;
    if (outLen > 0xFFFFFFF0ull)
        return false;
    if (!ensureRoom((unsigned)outLen))
        return false;
    char* w = m_data + m_length;
    for (unsigned i = 0; i < n; ++i)
        put(w, i, p[i]);
    m_length = (unsigned)(w - m_data);
    *w = 0;
    return true;
}

bool StringBuffer::appendHexData(const unsigned char* p, unsigned n)
{
    // Per byte: two digits, plus a separator after every second byte of a
    // 16-byte line (LF after the 16th, a space otherwise).
    return appendHexWith(p, n, 2ull * n + n / 2, [](char*& w, unsigned i, unsigned char b) {
        *w++ = kHexUpper[b >> 4];
        *w++ = kHexUpper[b & 0x0F];
        unsigned col = i & 15;
        if (col & 1)
            *w++ = col == 15 ? '\n' : ' ';
    });
}

bool StringBuffer::appendHexDataNoWS(const unsigned char* p, unsigned n, bool spaced)
{
    return appendHexWith(p, n, (spaced ? 3ull : 2ull) * n, [spaced](char*& w, unsigned, unsigned char b) {
        if (spaced)
            *w++ = ' ';
        *w++ = kHexUpper[b >> 4];
        *w++ = kHexUpper[b & 0x0F];
    });
}

bool StringBuffer::appendSmallDataAsSpacedHexString(const unsigned char* p, unsigned n)
{
    return appendHexWith(p, n, 3ull * n, [](char*& w, unsigned, unsigned char b) {
        *w++ = kHexUpper[b >> 4];
        *w++ = kHexUpper[b & 0x0F];
        *w++ = ' ';
    });
}

// ---- hexadecimal text to bytes ----

bool StringBuffer::hexStringToBinary(DataBuffer& out) const
{
    checkValidity();
    return hexStringToBinary2(m_data, m_length, out);
}

bool StringBuffer::hexStringToBinary2(const char* hex, unsigned n, DataBuffer& out)
{
    if (!hex || !n)
        return true;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(hex);
    unsigned char chunk[500];
    unsigned used = 0;
    unsigned i = 0;
    if (n & 1) {
        // An odd count: the first character alone is the low half of a byte.
        chunk[used++] = hexNibble(p[0]);
        i = 1;
    }
    for (; i + 1 < n; i += 2) {
        chunk[used++] = (unsigned char)(hexNibble(p[i]) * 16 + hexNibble(p[i + 1]));
        if (used == sizeof(chunk)) {
            if (!out.append(chunk, used))
                return false;
            used = 0;
        }
    }
    if (used && !out.append(chunk, used))
        return false;
    return true;
}

void StringBuffer::canonicalizeHexString()
{
    if (m_length & 1)
        prepend("0");
}

bool StringBuffer::isHexidecimal() const
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_data);
    for (unsigned i = 0; i < m_length; ++i) {
        if (!isHexDigit(p[i]))
            return false;
    }
    return true;
}

// ---- letter case ----

void StringBuffer::toLowerCase()
{
    checkValidity();
    const unsigned char* t = caseTables().lower;
    for (unsigned char* p = reinterpret_cast<unsigned char*>(m_data); *p; ++p)
        *p = t[*p];
}

void StringBuffer::toUpperCase()
{
    checkValidity();
    const unsigned char* t = caseTables().upper;
    for (unsigned char* p = reinterpret_cast<unsigned char*>(m_data); *p; ++p)
        *p = t[*p];
}

void StringBuffer::toLowerFirstChar()
{
    checkValidity();
    if (m_length)
        m_data[0] = (char)caseTables().lower[(unsigned char)m_data[0]];
}

void StringBuffer::toProperCase()
{
    const unsigned char* up = caseTables().upper;
    bool wordStart = true;
    bool pending = false;
    for (unsigned char* p = reinterpret_cast<unsigned char*>(m_data); *p; ++p) {
        unsigned char c = *p;
        if (c == ' ' || c == '\t' || c == '\n' || c == '-') {
            pending = true;
        } else if (pending) {
            wordStart = true;
            pending = false;
        }
        if (wordStart) {
            *p = up[c];
            wordStart = false;
        }
    }
}

bool StringBuffer::isAllCaps() const
{
    for (unsigned i = 0; i < m_length; ++i) {
        if (m_data[i] >= 'a' && m_data[i] <= 'z')
            return false;
    }
    return true;
}
