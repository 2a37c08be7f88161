// UTF-8 checks and the UTF-8 / UTF-32 routines of Utf.
#include "encoding/Utf.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

// Number of bytes that follow a given lead byte. Continuation bytes 0x80-0xBF also read 0, so a 0
// does not prove ASCII. The 4 and 5 entries belong to the old five- and six-byte forms, which
// isLegalUtf8 refuses.
const unsigned char Utf::trailingBytesForUTF8[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Indexed by the trailing byte count: the sum of the marker bits left in when whole bytes are
// shifted together. For C3 A9, (0xC3 << 6) + 0xA9 = 0x3169, less 0x3080 is U+00E9.
const unsigned int Utf::offsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                              0x03C82080u, 0xFA082080u, 0x82082080u};

// Marker bits of the lead byte, indexed by the total sequence length: 0xE0 at index 3.
const unsigned char Utf::firstByteMark[7] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

// Checks one complete sequence of exactly length bytes, from the last byte back to the lead. The
// caller must make sure that many bytes are readable.
bool Utf::isLegalUtf8(const unsigned char* p, int length)
{
    if (!p || length < 1 || length > 4) return false;
    // The lead byte fixes the length: a lone lead byte is no sequence.
    if ((p[0] < 0x80 ? 1 : (int)trailingBytesForUTF8[p[0]] + 1) != length) return false;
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
        // Some leads narrow the second byte. E0 and F0 need a higher minimum, or the character
        // would fit a shorter form; ED stops at 0x9F to exclude surrogates; F4 stops at 0x8F to
        // stay within U+10FFFF.
        switch (p[0]) {
        case 0xE0: if (a < 0xA0) return false; break;
        case 0xED: if (a < 0x80 || a > 0x9F) return false; break;
        case 0xF0: if (a < 0x90) return false; break;
        case 0xF4: if (a < 0x80 || a > 0x8F) return false; break;
        default: if (a < 0x80) return false; break;
        }
        // fall through
    default:
        break;
    }
    // A stray continuation byte passes the length test as a one-byte sequence and is refused here.
    // C0 and C1 could only encode ASCII in two bytes.
    if (p[0] >= 0x80 && p[0] < 0xC2) return false;
    if (p[0] > 0xF4) return false;
    return true;
}

int Utf::wellFormedUtf8Length(const unsigned char* p, unsigned n)
{
    if (!p || n == 0) return 0;
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    unsigned t = trailingBytesForUTF8[c];
    // Refuses stray continuation bytes, five- and six-byte leads, and a sequence cut off by the
    // end, before isLegalUtf8 reads its bytes.
    if (t < 1 || t > 3 || t + 1 > n) return 0;
    return isLegalUtf8(p, (int)t + 1) ? (int)t + 1 : 0;
}

// Tells how many bytes to step over, not whether they are valid: the result is at least 1 for
// non-empty input, so a scanning loop always advances.
int Utf::NumUtf8Bytes(const unsigned char* p, int n)
{
    if (!p || n < 1) return 0;
    unsigned c = p[0];
    int need;
    unsigned lo = 0x80, hi = 0xBF;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 3;
        if (c == 0xE0) lo = 0xA0;
        else if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 4;
        if (c == 0xF0) lo = 0x90;
        else if (c == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    // The longest prefix that some well-formed sequence starts with (the
    // whole sequence when it is well formed): a bad sequence never takes a
    // byte that could begin the next character.
    int i = 1;
    // E2 82 41 gives 2 and leaves the 0x41. ED A0 80 gives 1, because A0 is above the 0x9F limit
    // for ED.
    while (i < need && i < n && p[i] >= lo && p[i] <= hi) {
        // Only the second byte has a narrowed range; later ones take the full 0x80-0xBF.
        lo = 0x80;
        hi = 0xBF;
        ++i;
    }
    return i;
}

namespace {

unsigned wellFormedAt(const unsigned char* p, unsigned left)
{
    return (unsigned)Utf::wellFormedUtf8Length(p, left);
}

// Writes up to 4 bytes, so out needs that much room. Surrogates and values above U+10FFFF are not
// checked here; utf32ToUtf8 filters them first. U+20AC gives E2 82 AC.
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

const unsigned char kReplacementUtf8[3] = {0xEF, 0xBF, 0xBD};

// Appends the n bytes with each maximal subpart of an ill-formed sequence
// replaced by U+FFFD; counts the replacements.
template <class Append>
bool appendReplacing(const unsigned char* p, unsigned n, Append&& append, unsigned* numReplaced)
{
    // Bytes from runStart to i are valid but not yet appended, so a long valid stretch costs one
    // append.
    unsigned count = 0, runStart = 0, i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        unsigned len = wellFormedAt(p + i, n - i);
        if (len) {
            i += len;
            continue;
        }
        if (i > runStart && !append(p + runStart, i - runStart)) return false;
        if (!append(kReplacementUtf8, 3)) return false;
        ++count;
        // One mark replaces the whole subpart: 41 E2 82 42 becomes 41 EF BF BD 42, with a count of
        // 1.
        i += (unsigned)Utf::NumUtf8Bytes(p + i, (int)(n - i));
        runStart = i;
    }
    if (i > runStart && !append(p + runStart, i - runStart)) return false;
    // Reached only on success; after a failed append the count stays at the 0 the callers set.
    if (numReplaced) *numReplaced = count;
    return true;
}

}  // namespace

// Copies the well-formed sequences and adds a terminating zero, so dst needs n + 1 bytes. With n 0
// nothing is written, not even the terminator. Zero bytes in src are copied as ordinary
// characters.
void Utf::toObjcSafeUtf8(const char* src, unsigned int n, char* dst)
{
    if (!src || !dst || n == 0) return;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
    unsigned char* w = reinterpret_cast<unsigned char*>(dst);
    unsigned i = 0;
    while (i < n) {
        unsigned len = wellFormedAt(p + i, n - i);
        if (len == 0) {
            // Not a well-formed sequence: drop this byte and resynchronise.
            ++i;
            continue;
        }
        memcpy(w, p + i, len);
        w += len;
        i += len;
    }
    *w = 0;
}

// Returns n when all of the text is well formed, otherwise the offset of the first bad sequence. A
// character cut off at the end counts as bad, so 41 E2 82 gives 1.
unsigned Utf::wellFormedUtf8Prefix(const unsigned char* p, unsigned int n)
{
    if (!p) return 0;
    unsigned i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        unsigned len = wellFormedAt(p + i, n - i);
        if (len == 0) break;
        i += len;
    }
    return i;
}

// False means either that bytes were dropped, with all the rest appended, or that an append failed
// and the output stops there.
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
        unsigned len = wellFormedAt(p + i, n - i);
        if (len != 0) {
            i += len;
            continue;
        }
        if (i > runStart && !out.append(p + runStart, i - runStart)) return false;
        // Dropped, as the UTF-8 reader drops it on the way to any other charset.
        clean = false;
        // Advances one byte, not a whole subpart: in E2 82 41 the E2 goes, then the 82 is found
        // stray and goes too, and 41 is kept.
        ++i;
        runStart = i;
    }
    if (i > runStart && !out.append(p + runStart, i - runStart)) return false;
    return clean;
}

bool Utf::appendUtf8Replacing(const unsigned char* p, unsigned int n, DataBuffer& out, unsigned* numReplaced)
{
    // Set before any return, so empty input reports 0 as well.
    if (numReplaced) *numReplaced = 0;
    if (!p || n == 0) return true;
    return appendReplacing(p, n, [&](const unsigned char* b, unsigned k) { return out.append(b, k); }, numReplaced);
}

bool Utf::appendUtf8Replacing(const unsigned char* p, unsigned int n, StringBuffer& out, unsigned* numReplaced)
{
    if (numReplaced) *numReplaced = 0;
    if (!p || n == 0) return true;
    return appendReplacing(
        p, n, [&](const unsigned char* b, unsigned k) { return out.appendN(reinterpret_cast<const char*>(b), k); },
        numReplaced);
}

// Stops at the first bad sequence and returns false, but the characters before it are still
// appended. No byte order mark is written.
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
        // The length test comes first, so isLegalUtf8 never reads past the end of the input.
        if (t + 1 > n - i || !isLegalUtf8(p + i, (int)t + 1)) {
            ok = false;
            break;
        }
        unsigned cp = 0;
        // Adds whole bytes, marker bits included, shifting by 6 between them; the subtraction
        // below removes the markers in one step.
        for (unsigned k = 0; k <= t; ++k) {
            cp += p[i + k];
            if (k < t) cp <<= 6;
        }
        cp -= offsetsFromUTF8[t];
        unsigned used = t + 1;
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
        // Each character adds 4 bytes and the block size is a multiple of 4, so the equality is
        // always hit exactly.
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
    // One to three bytes after the last whole unit are ignored: 10 bytes convert as 2 units.
    return utf32ToUtf8(in.getData2(), n / 4, out);
}

bool Utf::utf32ToUtf8(const unsigned char* p, unsigned int count, DataBuffer& out)
{
    if (!p || count == 0) return true;
    unsigned char block[512];
    unsigned nb = 0;
    for (unsigned i = 0; i < count; ++i) {
        uint32_t v;
        // Copied because p need not be aligned for a 32-bit read. The units are taken in the byte
        // order of the machine.
        memcpy(&v, p + 4 * i, 4);
        // Clearing the low 11 bits leaves 0xD800 for exactly the values D800-DFFF.
        if ((v & 0xFFFFF800u) == 0xD800) {
            // A high/low pair of surrogate values is one character; a lone
            // surrogate has no UTF-8 form and is dropped.
            uint32_t lo = 0;
            // lo stays 0 when no unit follows, so a high surrogate at the end fails the pair test.
            if (v < 0xDC00 && i + 1 < count) memcpy(&lo, p + 4 * (i + 1), 4);
            if (v < 0xDC00 && lo >= 0xDC00 && lo <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. The extra ++i skips
                // the low half.
                v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
            } else {
                continue;
            }
        } else if (v > 0x10FFFF) {
            v = 0xFFFD;
        }
        nb += encodeUtf8(v, block + nb);
        // Flushing above 508 leaves the 4 bytes that encodeUtf8 may write next.
        if (nb > sizeof(block) - 4) {
            if (!out.append(block, nb)) return false;
            nb = 0;
        }
    }
    if (nb && !out.append(block, nb)) return false;
    return true;
}
