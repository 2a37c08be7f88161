#include "xml/XmlChars.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "encoding/Utf.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xmlchars {

// 1: white space, 2: name byte (see XmlChars.h), one row per 16 bytes.
const unsigned char kClass[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 0,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0,
    0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 2,
    0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0, 0, 0,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
};

namespace {

// What a byte needs where it is written (one bit per place), whether XML
// has it at all, and whether it belongs to a multi-byte sequence.
enum : unsigned char { kEscText = 1, kEscAttr = 2, kEscCdata = 4, kNotXml = 8, kHigh = 16 };

struct EscapeTable {
    unsigned char v[256];
};

constexpr EscapeTable makeEscapeTable()
{
    EscapeTable t{};
    for (int b = 0; b < 256; ++b) {
        unsigned char f = 0;
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r')
            f |= kNotXml;
        if (b >= 0x80)
            f |= kHigh;
        switch (b) {
        case '&':
        case '<':
        case '>': f |= kEscText | kEscAttr; break;
        case '"':
        case '\'':
        case '\t':
        case '\n': f |= kEscAttr; break;
        case '\r': f |= kEscText | kEscAttr | kEscCdata; break;
        case ']': f |= kEscCdata; break;
        default: break;
        }
        t.v[b] = f;
    }
    return t;
}

constexpr EscapeTable kEscape = makeEscapeTable();

const char kReplacement[] = "\xEF\xBF\xBD";

// The reference for byte b at a place (null: none needed there).
const char* referenceFor(unsigned char b, Place where)
{
    switch (b) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    case '\t': return "&#x9;";
    case '\n': return "&#xA;";
    case '\r':
        // No reference inside a CDATA section: the CR goes between two.
        return where == Place::Cdata ? "]]>&#xD;<![CDATA[" : "&#xD;";
    default: return nullptr;
    }
}

constexpr unsigned char maskFor(Place where)
{
    return where == Place::Text    ? kEscText | kNotXml | kHigh
           : where == Place::Attr  ? kEscAttr | kNotXml | kHigh
           : where == Place::Cdata ? kEscCdata | kNotXml | kHigh
                                   : kNotXml | kHigh;
}

// The first byte from q on that needs a look at that place, or end.
template <Place W>
inline const unsigned char* nextSpecial(const unsigned char* q, const unsigned char* end)
{
#if defined(__SSE2__)
    // 16 at a time: a control or a byte from 0x80 up (both below 0x20 as
    // signed bytes), or one of the place's characters.
    const __m128i space = _mm_set1_epi8(0x20);
    while (end - q >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        __m128i hit = _mm_cmplt_epi8(v, space);
        if (W == Place::Text || W == Place::Attr) {
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('&')));
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('<')));
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('>')));
        }
        if (W == Place::Attr) {
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('"')));
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\'')));
        }
        if (W == Place::Cdata)
            hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(']')));
        unsigned m = (unsigned)_mm_movemask_epi8(hit);
        if (m)
            return q + __builtin_ctz(m);
        q += 16;
    }
#endif
    while (q < end && !(kEscape.v[*q] & maskFor(W)))
        ++q;
    return q;
}

template <Place W>
unsigned appendFor(StringBuffer& out, const char* text, unsigned n)
{
    const unsigned char* const p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* const end = p + n;
    const unsigned char* run = p;
    const unsigned char* q = p;
    unsigned replaced = 0;
    for (;;) {
        q = nextSpecial<W>(q, end);
        if (q == end)
            break;
        const unsigned char b = *q;
        const unsigned char f = kEscape.v[b] & maskFor(W);
        if (!f) {
            // TAB or LF where they need nothing (the vector test stops at both).
            ++q;
            continue;
        }
        const char* put;
        unsigned skip = 1;
        if (f & kHigh) {
            unsigned left = (unsigned)(end - q);
            unsigned len = Utf::trailingBytesForUTF8[b] + 1u;
            bool wellFormed = len <= left && Utf::isLegalUtf8(q, (int)len);
            // U+FFFE and U+FFFF are well-formed UTF-8 but no XML character.
            if (wellFormed && !(len == 3 && b == 0xEF && q[1] == 0xBF && q[2] >= 0xBE)) {
                q += len;
                continue;
            }
            put = kReplacement;
            skip = wellFormed ? len : (unsigned)Utf::NumUtf8Bytes(q, (int)left);
            ++replaced;
        } else if (f & kNotXml) {
            put = kReplacement;
            ++replaced;
        } else if (W == Place::Cdata && b == ']') {
            // "]]>" is split across two sections: the first ends with "]]".
            if (end - q < 3 || q[1] != ']' || q[2] != '>') {
                ++q;
                continue;
            }
            put = "]]]]><![CDATA[";
            skip = 2;
        } else {
            put = referenceFor(b, W);
        }
        if (q > run)
            out.appendN(reinterpret_cast<const char*>(run), (unsigned)(q - run));
        out.append(put);
        q += skip;
        run = q;
    }
    if (end > run)
        out.appendN(reinterpret_cast<const char*>(run), (unsigned)(end - run));
    return replaced;
}

} // namespace

unsigned appendForXml(StringBuffer& out, const char* text, unsigned n, Place where)
{
    if (!text || !n)
        return 0;
    switch (where) {
    case Place::Text: return appendFor<Place::Text>(out, text, n);
    case Place::Attr: return appendFor<Place::Attr>(out, text, n);
    case Place::Cdata: return appendFor<Place::Cdata>(out, text, n);
    default: return appendFor<Place::Markup>(out, text, n);
    }
}

unsigned whitespaceRef(const char* p, const char* end, char& c)
{
    if (end - p < 4 || p[0] != '&' || p[1] != '#')
        return 0;
    const char* q = p + 2;
    const bool hex = *q == 'x';
    if (hex)
        ++q;
    const char* digits = q;
    unsigned value = 0;
    // Leading zeros are allowed, up to twelve digits in all.
    while (q < end && q - digits < 12) {
        char d = *q;
        unsigned v;
        if (d >= '0' && d <= '9')
            v = (unsigned)(d - '0');
        else if (hex && d >= 'a' && d <= 'f')
            v = (unsigned)(d - 'a' + 10);
        else if (hex && d >= 'A' && d <= 'F')
            v = (unsigned)(d - 'A' + 10);
        else
            break;
        value = value * (hex ? 16u : 10u) + v;
        if (value > 13)
            return 0;
        ++q;
    }
    if (q == digits || q >= end || *q != ';')
        return 0;
    if (value != 9 && value != 10 && value != 13)
        return 0;
    c = (char)value;
    return (unsigned)(q + 1 - p);
}

void decodeReferences(StringBuffer& sb, unsigned from, Place where)
{
    const unsigned n = sb.getSize();
    if (from >= n)
        return;
    static const struct {
        const char* ref;
        unsigned len;
        char c;
    } kPredefined[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};
    char* d = sb.pCharAt(0);
    const char* end = d + n;
    unsigned w = from;
    unsigned r = from;
    while (r < n) {
        if (d[r] == '&') {
            unsigned used = 0;
            char c = 0;
            for (const auto& e : kPredefined) {
                if (n - r >= e.len && std::memcmp(d + r, e.ref, e.len) == 0) {
                    used = e.len;
                    c = e.c;
                    break;
                }
            }
            if (!used) {
                used = whitespaceRef(d + r, end, c);
                if (where != Place::Attr && c != '\r')
                    used = 0;
            }
            if (used) {
                d[w++] = c;
                r += used;
                continue;
            }
        }
        d[w++] = d[r++];
    }
    sb.shorten(n - w);
}

} // namespace xmlchars
