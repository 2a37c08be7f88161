#include "core/vn64.h"

#include <cstdlib>
#include <cstring>

#include "core/StringBuffer.h"

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads up to n hex digits, stopping at the first non-hex byte.
uint32_t hexValue(const char* p, size_t n)
{
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        int d = hexDigit(p[i]);
        if (d < 0)
            break;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    return v;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

} // namespace

long long vn64::StringToInt64(const char* text)
{
    if (!text)
        return 0;
    return std::strtoll(text, nullptr, 10);
}

long long vn64::StringToDwords(const char* text, unsigned& lo, unsigned& hi)
{
    long long v = StringToInt64(text);
    Int64ToDwords(v, lo, hi);
    return v;
}

void vn64::Int64ToDwords(long long v, unsigned& lo, unsigned& hi)
{
    lo = LowWord(v);
    hi = HighWord(v);
}

long long vn64::DwordsToInt64(unsigned lo, unsigned hi)
{
    return static_cast<long long>((static_cast<unsigned long long>(hi) << 32) | lo);
}

unsigned vn64::LowWord(long long v)
{
    return static_cast<unsigned>(static_cast<unsigned long long>(v) & 0xFFFFFFFFu);
}

unsigned vn64::HighWord(long long v)
{
    return static_cast<unsigned>(static_cast<unsigned long long>(v) >> 32);
}

bool vn64::TooBigForUnsigned32(long long v)
{
    return static_cast<unsigned long long>(v) > 0xFFFFFFFFull;
}

bool vn64::TooBigForSigned32(long long v)
{
    return v < 0 || v > 0x7FFFFFFFll;
}

unsigned vn64::toUnsignedLong(long long v)
{
    return TooBigForUnsigned32(v) ? 0xFFFFFFFFu : static_cast<unsigned>(v);
}

bool vn64::Int64ToString(long long v, StringBuffer& sb)
{
    char buf[72];
    itoa(v, buf, 10);
    return sb.append(buf);
}

char* vn64::xtoa(unsigned long long v, char* buf, unsigned radix, bool negative)
{
    if (!buf)
        return nullptr;
    char* p = buf;
    if (radix < 2 || radix > 36) {
        *p = '\0';
        return buf;
    }
    if (negative) {
        *p++ = '-';
        v = 0 - v;
    }
    char* first = p;
    do {
        unsigned d = static_cast<unsigned>(v % radix);
        v /= radix;
        *p++ = static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10));
    } while (v);
    *p-- = '\0';
    // Digits came out least significant first.
    while (first < p) {
        char t = *first;
        *first++ = *p;
        *p-- = t;
    }
    return buf;
}

char* vn64::itoa(long long v, char* buf, int radix)
{
    return xtoa(static_cast<unsigned long long>(v), buf, static_cast<unsigned>(radix),
                radix == 10 && v < 0);
}

long long vn64::fromOctalString(const char* text)
{
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    // TAR header fields: the digits are not validated, as the writer trusts
    // its own fields; unsigned arithmetic keeps a garbage field harmless.
    unsigned long long v = 0;
    for (; *text && *text != ' ' && *text != '\t'; ++text)
        v = v * 8u + static_cast<unsigned long long>(static_cast<long long>(*text - '0'));
    return static_cast<long long>(v);
}

long long vn64::HexStrToInt64(const char* text)
{
    if (!text)
        return 0;
    while (isBlank(*text))
        ++text;
    size_t n = std::strlen(text);
    while (n > 0 && isBlank(text[n - 1]))
        --n;
    if (n <= 8)
        return static_cast<long long>(hexValue(text, n));
    uint32_t lo = hexValue(text + n - 8, 8);
    uint32_t hi = hexValue(text, n - 8);
    return DwordsToInt64(lo, hi);
}
