// UTF-8 checks and the UTF-8 / UTF-32 routines of Utf.
#include "encoding/Utf.h"

#include <cstring>

#include "core/DataBuffer.h"

const unsigned char Utf::trailingBytesForUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

const unsigned int Utf::offsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                              0x03C82080u, 0xFA082080u, 0x82082080u};

const unsigned char Utf::firstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

bool Utf::isLegalUtf8(const unsigned char* p, int length)
{
    if (!p || length < 1 || length > 4) return false;
    unsigned char a;
    switch (length) {
    case 4:
        if (p[3] < 0x80 || p[3] > 0xBF) return false;
        // fall through
    case 3:
        if (p[2] < 0x80 || p[2] > 0xBF) return false;
        // fall through
    case 2:
        a = p[1];
        if (a > 0xBF) return false;
        switch (p[0]) {
        case 0xE0: if (a < 0xA0) return false; break;
        case 0xF0: if (a < 0x90) return false; break;
        case 0xF4: if (a < 0x80 || a > 0x8F) return false; break;
        default: if (a < 0x80) return false; break;
        }
        // fall through
    default:
        break;
    }
    if (p[0] >= 0x80 && p[0] < 0xC2) return false;
    if (p[0] > 0xF4) return false;
    return true;
}

int Utf::NumUtf8Bytes(const unsigned char* p, int n)
{
    if (!p || n < 1) return 0;
    int t = trailingBytesForUTF8[p[0]];
    if (t + 1 > n) return n;
    return isLegalUtf8(p, t + 1) ? t + 1 : 1;
}

namespace {

inline bool isCont(unsigned char b) { return (b & 0xC0) == 0x80; }

// Length of the well-formed, non-surrogate sequence at p (0 when there is
// none); cesuPair is set for a CESU-8 surrogate pair (6 bytes).
unsigned wellFormedAt(const unsigned char* p, unsigned left, bool& cesuPair)
{
    cesuPair = false;
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    unsigned t = Utf::trailingBytesForUTF8[c];
    if (t < 1 || t > 3 || t + 1 > left) return 0;
    if (!Utf::isLegalUtf8(p, (int)t + 1)) return 0;
    if (c == 0xED && p[1] >= 0xA0) {
        // Encoded surrogate: only a high one followed by a low one is kept.
        if (p[1] <= 0xAF && left >= 6 && p[3] == 0xED && p[4] >= 0xB0 && p[4] <= 0xBF && isCont(p[5])) {
            cesuPair = true;
            return 6;
        }
        return 0;
    }
    return t + 1;
}

unsigned cesuToCodePoint(const unsigned char* p)
{
    unsigned hi = 0xD000 | ((unsigned)(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    unsigned lo = 0xD000 | ((unsigned)(p[4] & 0x3F) << 6) | (p[5] & 0x3F);
    return 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
}

unsigned encodeUtf8(unsigned cp, unsigned char* out)
{
    if (cp < 0x80) {
        out[0] = (unsigned char)cp;
        return 1;
    }
    if (cp < 0x800) {
        out[0] = (unsigned char)(0xC0 | (cp >> 6));
        out[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = (unsigned char)(0xE0 | (cp >> 12));
        out[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        out[2] = (unsigned char)(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = (unsigned char)(0xF0 | (cp >> 18));
    out[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    out[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    out[3] = (unsigned char)(0x80 | (cp & 0x3F));
    return 4;
}

}  // namespace

void Utf::toObjcSafeUtf8(const char* src, unsigned int n, char* dst)
{
    if (!src || !dst || n == 0) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
    unsigned char* w = reinterpret_cast<unsigned char*>(dst);
    unsigned i = 0;
    while (i < n) {
        bool cesu;
        unsigned len = wellFormedAt(p + i, n - i, cesu);
        if (len == 0) {
            // Not a well-formed sequence: drop this byte and resynchronise.
            ++i;
            continue;
        }
        if (cesu) {
            // A CESU-8 pair becomes the four-byte form, which is shorter.
            w += encodeUtf8(cesuToCodePoint(p + i), w);
        } else {
            memcpy(w, p + i, len);
            w += len;
        }
        i += len;
    }
    *w = 0;
}

bool Utf::appendWellFormedUtf8(const unsigned char* p, unsigned int n, DataBuffer& out)
{
    if (!p || n == 0) return true;
    bool clean = true;
    unsigned runStart = 0, i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        bool cesu;
        unsigned len = wellFormedAt(p + i, n - i, cesu);
        if (len != 0 && !cesu) {
            i += len;
            continue;
        }
        if (i > runStart && !out.append(p + runStart, i - runStart)) return false;
        if (len == 0) {
            // Dropped, as the UTF-8 reader drops it on the way to any other charset.
            clean = false;
            ++i;
        } else {
            unsigned char four[4];
            if (!out.append(four, encodeUtf8(cesuToCodePoint(p + i), four))) return false;
            i += len;
        }
        runStart = i;
    }
    if (i > runStart && !out.append(p + runStart, i - runStart)) return false;
    return clean;
}

bool Utf::Utf8toUtf32(bool bigEndian, const DataBuffer& in, DataBuffer& out)
{
    const unsigned char* p = in.getData2();
    unsigned n = in.getSize();
    if (!p || n == 0) return true;

    unsigned char block[512];
    unsigned nb = 0;
    bool ok = true;
    unsigned i = 0;
    while (i < n) {
        unsigned t = trailingBytesForUTF8[p[i]];
        if (t + 1 > n - i || !isLegalUtf8(p + i, (int)t + 1)) {
            ok = false;
            break;
        }
        unsigned cp = 0;
        for (unsigned k = 0; k <= t; ++k) {
            cp += p[i + k];
            if (k < t) cp <<= 6;
        }
        cp -= offsetsFromUTF8[t];
        unsigned used = t + 1;
        if ((cp & 0xFFFFF800u) == 0xD800) {
            // Encoded surrogate: a CESU-8 pair is one character, a lone one
            // is dropped.
            bool cesu;
            if (cp < 0xDC00 && wellFormedAt(p + i, n - i, cesu) == 6 && cesu) {
                cp = cesuToCodePoint(p + i);
                used = 6;
            } else {
                ok = false;
                i += used;
                continue;
            }
        }
        i += used;
        unsigned char* w = block + nb;
        if (bigEndian) {
            w[0] = (unsigned char)(cp >> 24); w[1] = (unsigned char)(cp >> 16);
            w[2] = (unsigned char)(cp >> 8);  w[3] = (unsigned char)cp;
        } else {
            w[0] = (unsigned char)cp;         w[1] = (unsigned char)(cp >> 8);
            w[2] = (unsigned char)(cp >> 16); w[3] = (unsigned char)(cp >> 24);
        }
        nb += 4;
        if (nb == sizeof(block)) {
            if (!out.append(block, nb)) return false;
            nb = 0;
        }
    }
    if (nb && !out.append(block, nb)) return false;
    return ok;
}

bool Utf::Utf32ToUtf8(const DataBuffer& in, DataBuffer& out)
{
    unsigned n = in.getSize();
    if (n == 0 || !in.getData2()) return true;
    if (n < 4) return false;
    return utf32ToUtf8(in.getData2(), n / 4, out);
}

bool Utf::utf32ToUtf8(const unsigned char* p, unsigned int count, DataBuffer& out)
{
    if (!p || count == 0) return true;
    unsigned char block[512];
    unsigned nb = 0;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t v;
        memcpy(&v, p + 4 * i, 4);
        if ((v & 0xFFFFF800u) == 0xD800) {
            // A high/low pair of surrogate values is one character; a lone
            // surrogate has no UTF-8 form and is dropped.
            uint32_t lo = 0;
            if (v < 0xDC00 && i + 1 < count) memcpy(&lo, p + 4 * (i + 1), 4);
            if (v < 0xDC00 && lo >= 0xDC00 && lo <= 0xDFFF) {
                v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            } else {
                continue;
            }
        } else if (v > 0x10FFFF) {
            v = 0xFFFD;
        }
        nb += encodeUtf8(v, block + nb);
        if (nb > sizeof(block) - 4) {
            if (!out.append(block, nb)) return false;
            nb = 0;
        }
    }
    if (nb && !out.append(block, nb)) return false;
    return true;
}
