// Well-formed UTF-8 in the strict sense (no surrogates, no overlong forms,
// nothing above U+10FFFF), read independently of the library, for the fuzz
// targets that check what the library reads or writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace strictutf8 {

// The code points of p, appended to out when it is not null; false at the
// first malformed sequence.
inline bool decode(const void* text, size_t n, std::vector<uint32_t>* out = nullptr)
{
    const uint8_t* p = static_cast<const uint8_t*>(text);
    size_t i = 0;
    while (i < n) {
        uint8_t c = p[i];
        size_t len;
        uint8_t lo = 0x80, hi = 0xBF;
        uint32_t cp;
        if (c < 0x80) len = 1, cp = c;
        else if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else return false;
        if (i + len > n) return false;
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
        uint8_t c = p[i];
        size_t len = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        uint32_t cp = 0;
        if (c < 0x80) len = 1, cp = c;
        else if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        }
        size_t k = 1;
        for (; len && k < len && i + k < n; ++k) {
            uint8_t b = p[i + k];
            if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) break;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (len && k == len) {
            out.push_back(cp);
        } else {
            out.push_back(0xFFFD);
        }
        i += k;
    }
    return out;
}

}  // namespace strictutf8
