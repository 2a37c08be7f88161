#include "encoding/EncodingUtf8.h"

namespace {

int availableBytes(const unsigned char* p, int len)
{
    if (len >= 0) return len;
    // NUL-terminated: a sequence is never longer than 4 bytes.
    int n = 0;
    while (n < 4 && p[n] != 0) ++n;
    return n;
}

// Decodes one RFC 3629 sequence into a code point. Returns the bytes used,
// -1 when the bytes there are not the start of a character (the bad part
// ends before avail) or -2 when the input ends inside a sequence that was
// well formed so far.
int decodeOne(const unsigned char* p, int avail, unsigned int& cp)
{
    cp = 0;
    unsigned char c = p[0];
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    int need;
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0) lo = 0xA0;        // overlong
        else if (c == 0xED) hi = 0x9F;   // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) lo = 0x90;        // overlong
        else if (c == 0xF4) hi = 0x8F;   // above U+10FFFF
    } else {
        return -1;
    }
    unsigned v = c & (0x7F >> need);
    for (int i = 1; i < need; ++i) {
        if (i >= avail) return -2;
        unsigned b = p[i];
        if (b < lo || b > hi) return -1;
        lo = 0x80;
        hi = 0xBF;
        v = (v << 6) | (b & 0x3F);
    }
    cp = v;
    return need;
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
    return decodeOne(p, avail == 0 ? 1 : avail, cp);
}
