// Well-formed UTF-8 in the strict sense (no surrogates, no overlong forms,
// nothing above U+10FFFF), read independently of the library, for the fuzz
// targets that check what the library reads or writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace strictutf8 {

// The length of the sequence lead byte c starts (0: none), the range of its
// second byte and the lead's bits of the code point.
inline size_t lead(uint8_t c, uint8_t& lo, uint8_t& hi, uint32_t& cp)
{
    lo = 0x80, hi = 0xBF;
    if (c < 0x80) return cp = c, 1;
    if (c >= 0xC2 && c <= 0xDF) return cp = c & 0x1F, 2;
    if (c >= 0xE0 && c <= 0xEF) {
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
        return cp = c & 0x0F, 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
        return cp = c & 0x07, 4;
    }
    return 0;
}

// The code points of p, appended to out when it is not null; false at the
// first malformed sequence.
inline bool decode(const void* text, size_t n, std::vector<uint32_t>* out = nullptr)
{
    const uint8_t* p = static_cast<const uint8_t*>(text);
    size_t i = 0;
    while (i < n) {
        uint8_t lo, hi;
        uint32_t cp;
        size_t len = lead(p[i], lo, hi, cp);
        if (len == 0 || i + len > n) return false;
        if (len > 1 && (p[i + 1] < lo || p[i + 1] > hi)) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (out) out->push_back(cp);
        i += len;
    }
    return true;
}

inline bool valid(const void* text, size_t n)
{
    return decode(text, n);
}

// The code points of p with every maximal subpart of an ill-formed sequence
// (the longest start of some well-formed sequence, at least one byte) read
// as U+FFFD, as Unicode and the WHATWG decoder count them.
inline std::vector<uint32_t> decodeReplacing(const void* text, size_t n)
{
    const uint8_t* p = static_cast<const uint8_t*>(text);
    std::vector<uint32_t> out;
    size_t i = 0;
    while (i < n) {
        uint8_t lo, hi;
        uint32_t cp;
        size_t len = lead(p[i], lo, hi, cp);
        size_t k = 1;
        for (; len && k < len && i + k < n; ++k) {
            uint8_t b = p[i + k];
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
            cp = (cp << 6) | (b & 0x3F);
        }
        out.push_back(len && k == len ? cp : 0xFFFD);
        i += k;
    }
    return out;
}

}  // namespace strictutf8
