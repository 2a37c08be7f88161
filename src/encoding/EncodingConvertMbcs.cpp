#include "encoding/EncodingConvertMbcs.h"

#include "encoding/EncodingConvertTables.h"

bool mbcsIsLead(int codePage, unsigned b)
{
    switch (codePage) {
    case 932:
    case 10001:
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 51932:
        return b == 0x8E || b == 0x8F || (b >= 0xA1 && b <= 0xFE);
    case 1361:
        return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    case 936:
    case 949:
    case 950:
    case 51936:
    case 51949:
    case 52936:
    case 54936:
        return b >= 0x81 && b <= 0xFE;
    default:
        return false;
    }
}

// ---- GB18030 four-byte codes ----

namespace {

// Pointers 39420 to 188999 and above 1237575 have no character.
const unsigned kGbBmpPointerEnd = 39420;
const unsigned kGbSupplementaryPointer = 189000;
const unsigned kGbLastPointer = 1237575;
// The one four-byte code that reads as a character the ranges place elsewhere.
const unsigned kGbE7C7Pointer = 7457;

}  // namespace

bool gb18030PointerToCodePoint(unsigned pointer, unsigned& cp)
{
    if ((pointer >= kGbBmpPointerEnd && pointer < kGbSupplementaryPointer) || pointer > kGbLastPointer) return false;
    if (pointer == kGbE7C7Pointer) {
        cp = 0xE7C7;
        return true;
    }
    // The last range whose pointer is at most this one.
    unsigned lo = 0, hi = kGb18030RangeCount;
    while (hi - lo > 1) {
        unsigned mid = (lo + hi) / 2;
        if (kGb18030Ranges[mid][0] <= pointer) lo = mid;
        else hi = mid;
    }
    cp = kGb18030Ranges[lo][1] + pointer - kGb18030Ranges[lo][0];
    return true;
}

bool gb18030CodePointToPointer(unsigned cp, unsigned& pointer)
{
    if (cp < 0x80 || cp == 0xE5E5 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp == 0xE7C7) {
        pointer = kGbE7C7Pointer;
        return true;
    }
    // The last range whose code point is at most this one.
    unsigned lo = 0, hi = kGb18030RangeCount;
    while (hi - lo > 1) {
        unsigned mid = (lo + hi) / 2;
        if (kGb18030Ranges[mid][1] <= cp) lo = mid;
        else hi = mid;
    }
    pointer = kGb18030Ranges[lo][0] + cp - kGb18030Ranges[lo][1];
    return true;
}

void gb18030PointerBytes(unsigned pointer, unsigned char out[4])
{
    out[0] = (unsigned char)(pointer / 12600 + 0x81);
    pointer %= 12600;
    out[1] = (unsigned char)(pointer / 1260 + 0x30);
    pointer %= 1260;
    out[2] = (unsigned char)(pointer / 10 + 0x81);
    out[3] = (unsigned char)(pointer % 10 + 0x30);
}

// ---- the reader ----

bool MbcsReader::init(int codePage, const HashConvert* t, const HashConvert* t0212)
{
    page = codePage;
    table = t;
    jis0212 = t0212;
    if (!t || (codePage == 51932 && !t0212)) return false;
    lower = t->get_IsLowerAscii();
    direct = t->hasDirectIndex();
    asciiDirect = lower && direct && !t->directHasLowLeads();
    return true;
}

unsigned MbcsReader::hashNext(const unsigned char* p, unsigned left, unsigned& cp) const
{
    unsigned char v[255];
    int vl = 0;
    for (unsigned k = 2; k <= 4 && k <= left; ++k) {
        if (table->HashLookup(p, (int)k, v, vl) && vl == 2) {
            cp = v[0] | ((unsigned)v[1] << 8);
            return k;
        }
    }
    if (p[0] == 0 || (p[0] < 0x80 && lower)) {
        cp = p[0];
        return 1;
    }
    if (table->HashLookup(p, 1, v, vl) && vl == 2) {
        cp = v[0] | ((unsigned)v[1] << 8);
        return 1;
    }
    return 0;
}

namespace {

inline bool inRange(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// An error at a lead byte: the byte after it goes with it unless it is
// ASCII, which is read again.
inline unsigned pairError(unsigned left, const unsigned char* p)
{
    return (left >= 2 && p[1] >= 0x80) ? 2u : 1u;
}

}  // namespace

MbcsReader::Step MbcsReader::special(const unsigned char* p, unsigned left) const
{
    unsigned cp = 0, bad = 0;
    unsigned used = specialForm(p, left, cp, bad);
    return Step{used, cp, bad};
}

unsigned MbcsReader::specialForm(const unsigned char* p, unsigned left, unsigned& cp, unsigned& bad) const
{
    unsigned b = p[0];
    if (page == 54936) {
        if (b == 0x80) {
            cp = 0x20AC;
            return 1;
        }
        if (left >= 2 && inRange(b, 0x81, 0xFE) && inRange(p[1], 0x30, 0x39)) {
            // A four-byte code. The input ending inside it makes one error of
            // what is left; a third or fourth byte out of its range makes the
            // first byte alone the error, the rest is read again.
            if (left < 3 || (inRange(p[2], 0x81, 0xFE) && left < 4)) {
                bad = left < 4 ? left : 3;
                return 0;
            }
            if (!inRange(p[2], 0x81, 0xFE) || !inRange(p[3], 0x30, 0x39)) {
                bad = 1;
                return 0;
            }
            unsigned pointer = (((b - 0x81) * 10 + (p[1] - 0x30)) * 126 + (p[2] - 0x81)) * 10 + (p[3] - 0x30);
            if (gb18030PointerToCodePoint(pointer, cp)) return 4;
            bad = 4;
            return 0;
        }
    } else if (page == 51932 && b == 0x8F && left >= 2 && inRange(p[1], 0xA1, 0xFE)) {
        // JIS X 0212 behind 0x8F; an ASCII third byte is read again.
        if (left < 3) {
            bad = 2;
            return 0;
        }
        if (inRange(p[2], 0xA1, 0xFE)) {
            unsigned u = 0;
            if (jis0212->hasDirectIndex()) {
                u = jis0212->direct2((unsigned)p[1] << 8 | p[2]);
            } else {
                unsigned char v[255];
                int vl = 0;
                if (jis0212->HashLookup(p + 1, 2, v, vl) && vl == 2) u = v[0] | ((unsigned)v[1] << 8);
            }
            if (u) {
                cp = u;
                return 3;
            }
        }
        bad = p[2] < 0x80 ? 2 : 3;
        return 0;
    }
    bad = mbcsIsLead(page, b) ? pairError(left, p) : 1;
    return 0;
}
