#include "encoding/EncodingUtf8.h"

namespace {

inline bool isCont(unsigned char b) { return (b & 0xC0) == 0x80; }

int availableBytes(const unsigned char* p, int len)
{
    if (len >= 0) return len;
    // NUL-terminated: a sequence is never longer than 6 bytes (a CESU-8 pair).
    int n = 0;
    while (n < 6 && p[n] != 0) ++n;
    return n;
}

// Decodes one sequence into a code point, or a lone surrogate value when
// the three-byte form of a surrogate is met. Returns bytes used, -1 or -2.
int decodeOne(const unsigned char* p, int avail, unsigned int& cp)
{
    cp = 0;
    unsigned char c = p[0];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    if (c < 0xC2) return -1;
    if (c < 0xE0) {
        if (avail < 2) return -2;
        if (!isCont(p[1])) return -1;
        cp = ((unsigned)(c & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (c < 0xF0) {
        if (avail < 3) return -2;
        if (!isCont(p[1]) || !isCont(p[2])) return -1;
        if (c == 0xE0 && p[1] < 0xA0) return -1;
        cp = ((unsigned)(c & 0x0F) << 12) | ((unsigned)(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (c > 0xF4) return -1;
    if (avail < 4) return -2;
    if (!isCont(p[1]) || !isCont(p[2]) || !isCont(p[3])) return -1;
    if (c == 0xF0 && p[1] < 0x90) return -1;
    if (c == 0xF4 && p[1] > 0x8F) return -1;
    cp = ((unsigned)(c & 0x07) << 18) | ((unsigned)(p[1] & 0x3F) << 12) | ((unsigned)(p[2] & 0x3F) << 6) |
         (p[3] & 0x3F);
    return 4;
}

// Like decodeOne, but joins a CESU-8 pair and refuses a lone surrogate.
int decodeChar(const unsigned char* p, int avail, unsigned int& cp)
{
    int n = decodeOne(p, avail, cp);
    if (n != 3 || (cp & 0xF800) != 0xD800) return n;
    if (cp >= 0xDC00) {
        cp = 0;
        return -1;
    }
    // High surrogate: the low one must follow as ED B0..BF xx.
    unsigned int hi = cp;
    cp = 0;
    int rest = avail - 3;
    const unsigned char* q = p + 3;
    if (rest >= 1 && q[0] != 0xED) return -1;
    if (rest >= 2 && (q[1] < 0xB0 || q[1] > 0xBF)) return -1;
    if (rest >= 3 && !isCont(q[2])) return -1;
    if (rest < 3) return -2;
    unsigned int lo = 0xDC00 | ((unsigned)(q[1] & 0x0F) << 6) | (q[2] & 0x3F);
    cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
    return 6;
}

}  // namespace

int EncodingUtf8::utf8_to_utf16(const unsigned char* p, int len, unsigned short& unit)
{
    unit = 0;
    if (!p) return -1;
    int avail = availableBytes(p, len);
    if (avail == 0 && len >= 0) return -2;
    unsigned int cp;
    int n = decodeOne(p, avail == 0 ? 1 : avail, cp);
    if (n < 0) return n;
    unit = (unsigned short)(cp >= 0x10000 ? 0xD800 + ((cp - 0x10000) >> 10) : cp);
    return n;
}

int EncodingUtf8::utf8_to_utf16(const unsigned char* p, int len, unsigned short& unit, unsigned short& low)
{
    unit = 0;
    low = 0;
    unsigned int cp;
    int n = utf8_to_codepoint(p, len, cp);
    if (n < 0) return n;
    if (cp >= 0x10000) {
        unit = (unsigned short)(0xD800 + ((cp - 0x10000) >> 10));
        low = (unsigned short)(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
        unit = (unsigned short)cp;
    }
    return n;
}

int EncodingUtf8::utf8_to_codepoint(const unsigned char* p, int len, unsigned int& cp)
{
    cp = 0;
    if (!p) return -1;
    int avail = availableBytes(p, len);
    if (avail == 0 && len >= 0) return -2;
    return decodeChar(p, avail == 0 ? 1 : avail, cp);
}
