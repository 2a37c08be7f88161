// Punycode (RFC 3492): the bootstring parameters of section 5 and the
// encoder and decoder of sections 6.2 and 6.3, on code points, with the
// overflow checks of section 6.4.
#include "encoding/vnPunyCode.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/EncodingUtf8.h"
#include "frame/LogBase.h"

namespace {

constexpr uint32_t kBase = 36;
constexpr uint32_t kTMin = 1;
constexpr uint32_t kTMax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 128;
constexpr uint32_t kMaxInt = 0xFFFFFFFFu;
// Both directions are quadratic in the label length; a DNS label holds 63
// bytes, and far longer input is refused rather than left to run for hours.
constexpr unsigned kMaxLabel = 16384;

uint32_t adapt(uint32_t delta, uint32_t numPoints, bool firstTime)
{
    delta = firstTime ? delta / kDamp : delta / 2;
    delta += delta / numPoints;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

inline uint32_t threshold(uint32_t k, uint32_t bias)
{
    if (k <= bias)
        return kTMin;
    if (k >= bias + kTMax)
        return kTMax;
    return k - bias;
}

inline char encodeDigit(uint32_t d)
{
    return d < 26 ? (char)('a' + d) : (char)('0' + (d - 26));
}

inline int decodeDigit(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0' + 26;
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a';
    return -1;
}

// Code points of UTF-8 text: malformed bytes (encoded surrogates among
// them) are dropped.
bool toCodePoints(const char* s, unsigned n, std::vector<uint32_t>& out)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    unsigned i = 0;
    while (i < n) {
        unsigned cp = 0;
        int used = EncodingUtf8::utf8_to_codepoint(p + i, (int)(n - i), cp);
        if (used <= 0) {
            ++i;
            continue;
        }
        out.push_back(cp);
        i += (unsigned)used;
    }
    return true;
}

void appendUtf8(uint32_t cp, StringBuffer& out)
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

bool encodeLabel(const std::vector<uint32_t>& input, StringBuffer& out)
{
    const uint32_t len = (uint32_t)input.size();
    uint32_t b = 0;
    for (uint32_t c : input) {
        if (c < 0x80) {
            out.appendChar((char)c);
            ++b;
        }
    }
    if (b > 0)
        out.appendChar('-');

    uint32_t n = kInitialN;
    uint32_t delta = 0;
    uint32_t bias = kInitialBias;
    uint32_t h = b;
    while (h < len) {
        uint32_t m = kMaxInt;
        for (uint32_t c : input)
            if (c >= n && c < m)
                m = c;
        if ((uint64_t)delta + (uint64_t)(m - n) * (h + 1) > kMaxInt)
            return false;
        delta += (m - n) * (h + 1);
        n = m;
        for (uint32_t c : input) {
            if (c < n) {
                if (delta == kMaxInt)
                    return false;
                ++delta;
            }
            if (c == n) {
                uint32_t q = delta;
                for (uint32_t k = kBase;; k += kBase) {
                    uint32_t t = threshold(k, bias);
                    if (q < t)
                        break;
                    out.appendChar(encodeDigit(t + (q - t) % (kBase - t)));
                    q = (q - t) / (kBase - t);
                }
                out.appendChar(encodeDigit(q));
                bias = adapt(delta, h + 1, h == b);
                delta = 0;
                ++h;
            }
        }
        if (delta == kMaxInt || n == kMaxInt)
            return false;
        ++delta;
        ++n;
    }
    return true;
}

bool decodeLabel(const char* s, unsigned len, std::vector<uint32_t>& output)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    // The last '-' after the first position separates the basic code points.
    unsigned basic = 0;
    for (unsigned j = len; j-- > 1;) {
        if (p[j] == '-') {
            basic = j;
            break;
        }
    }
    for (unsigned j = 0; j < basic; ++j) {
        if (p[j] >= 0x80)
            return false;
        output.push_back(p[j]);
    }

    uint32_t n = kInitialN;
    uint32_t i = 0;
    uint32_t bias = kInitialBias;
    for (unsigned in = basic > 0 ? basic + 1 : 0; in < len;) {
        uint32_t oldi = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (in >= len)
                return false;
            int digit = decodeDigit(p[in++]);
            if (digit < 0)
                return false;
            if ((uint64_t)digit * w > kMaxInt - i)
                return false;
            i += (uint32_t)digit * w;
            uint32_t t = threshold(k, bias);
            if ((uint32_t)digit < t)
                break;
            if ((uint64_t)w * (kBase - t) > kMaxInt)
                return false;
            w *= kBase - t;
        }
        uint32_t count = (uint32_t)output.size() + 1;
        bias = adapt(i - oldi, count, oldi == 0);
        if (i / count > kMaxInt - n)
            return false;
        n += i / count;
        i %= count;
        // Only scalar values can be written out as UTF-8.
        if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF))
            return false;
        output.insert(output.begin() + i, n);
        ++i;
    }
    return true;
}

}  // namespace

bool _vnPunyCode::punyEncode(XString& in, XString& out, LogBase&)
{
    out.clear();
    try {
        std::vector<uint32_t> cps;
        toCodePoints(in.getUtf8(), in.getSizeUtf8(), cps);
        if (cps.empty())
            return true;
        if (cps.size() > kMaxLabel)
            return false;
        StringBuffer text;
        if (!encodeLabel(cps, text))
            return false;
        return out.appendSbUtf8(text);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}

bool _vnPunyCode::punyDecode(XString& in, XString& out, LogBase&)
{
    out.clear();
    try {
        const char* s = in.getUtf8();
        unsigned len = in.getSizeUtf8();
        if (len == 0)
            return true;
        if (len > kMaxLabel)
            return false;
        std::vector<uint32_t> cps;
        if (!decodeLabel(s, len, cps))
            return false;
        StringBuffer text;
        for (uint32_t cp : cps)
            appendUtf8(cp, text);
        return out.appendSbUtf8(text);
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
}
