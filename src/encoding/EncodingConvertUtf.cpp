// The converter's own UTF-8, UTF-16 and UTF-32 readers and writers. Every
// form keeps characters above U+FFFF whole: four-byte UTF-8 and one UTF-32
// unit become a surrogate pair and back. UTF-8 is read as RFC 3629 defines
// it; what is ill-formed goes to the error action one maximal subpart at a
// time, and a lone surrogate goes to it as one unit.
#include "encoding/EncodingConvert.h"

#include <cstring>
#include <functional>

#include "encoding/EncodingConvertSink.h"
#include "core/vnHelpers.h"
#include "encoding/Utf.h"
#include "encoding/UtfSimd.h"
#include "frame/LogBase.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Output forms, passed as template arguments so that each instantiation keeps a single branch of
// emitCp. kFormU16 means little-endian UTF-16 on any host, because its units go through store16le.
enum { kFormU16 = 0, kFormU32LE = 1, kFormU32BE = 2, kFormU8 = 3 };

// Input handled per reservation, so that the output reserved ahead stays
// proportional to a chunk rather than to the whole input.
const unsigned kChunk = 1u << 16;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
const bool kHostLE = true;
#else
// A compiler that does not define __BYTE_ORDER__ lands here as well. The stores below then write
// byte by byte, which gives the same output on either kind of host.
const bool kHostLE = false;
#endif

// Writes the low 16 bits of v in little-endian order. w need not be aligned: memcpy and the
// single-byte stores both work at any address.
inline void store16le(unsigned char* w, unsigned v)
{
    if (kHostLE) {
        uint16_t x = (uint16_t)v;
        memcpy(w, &x, 2);
    } else {
        w[0] = (unsigned char)v;
        w[1] = (unsigned char)(v >> 8);
    }
}

inline void store32(unsigned char* w, unsigned v, bool bigEndian)
{
    // The direct copy fits only when host and output are both little-endian; the two other
    // branches use shifts and do not depend on the host's byte order.
    if (kHostLE && !bigEndian) {
        memcpy(w, &v, 4);
    } else if (bigEndian) {
        w[0] = (unsigned char)(v >> 24); w[1] = (unsigned char)(v >> 16);
        w[2] = (unsigned char)(v >> 8);  w[3] = (unsigned char)v;
    } else {
        w[0] = (unsigned char)v;         w[1] = (unsigned char)(v >> 8);
        w[2] = (unsigned char)(v >> 16); w[3] = (unsigned char)(v >> 24);
    }
}

// Writes one code point at w in the output form and returns the position
// after it. The caller keeps w in a local so that the stores (through a
// byte pointer) do not force the sink's fields to be reloaded.
template <int Form>
inline unsigned char* emitCp(unsigned char* w, unsigned cp)
{
    // cp is not checked here. Callers must have sorted out surrogates and values above 0x10FFFF,
    // and must have reserved up to 4 bytes at w.
    if (Form == kFormU16) {
        if (cp < 0x10000) {
            store16le(w, cp);
            return w + 2;
        }
        // A supplementary character becomes a surrogate pair carrying 10 bits in each half.
        // U+1F600 gives v = 0xF600, so the units are 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
        // 0xDE00.
        unsigned v = cp - 0x10000;
        store16le(w, 0xD800 + (v >> 10));
        store16le(w + 2, 0xDC00 + (v & 0x3FF));
        return w + 4;
    }
    if (Form == kFormU32LE || Form == kFormU32BE) {
        store32(w, cp, Form == kFormU32BE);
        return w + 4;
    }
    if (cp < 0x80) {
        w[0] = (unsigned char)cp;
        return w + 1;
    }
    if (cp < 0x800) {
        w[0] = (unsigned char)(0xC0 | (cp >> 6));
        w[1] = (unsigned char)(0x80 | (cp & 0x3F));
        return w + 2;
    }
    // The shortest form is always chosen, since the smaller ranges have returned already. U+20AC
    // gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, which is E2 82 AC.
    if (cp < 0x10000) {
        w[0] = (unsigned char)(0xE0 | (cp >> 12));
        w[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
        w[2] = (unsigned char)(0x80 | (cp & 0x3F));
        return w + 3;
    }
    w[0] = (unsigned char)(0xF0 | (cp >> 18));
    w[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
    w[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
    w[3] = (unsigned char)(0x80 | (cp & 0x3F));
    return w + 4;
}

// Output bytes per input byte (UTF-8 reader) at most.
template <int Form>
constexpr unsigned utf8Expansion() { return Form == kFormU16 ? 2 : 4; }

}  // namespace

// Reads the sequences that begin in [start, limit) and reports in next where the following one
// begins, so that a caller can go through the input in pieces. The result is false only when
// output space cannot be reserved, and next is not set then. Ill-formed input does not make it
// false; it shows in the counters and in what the error action writes.
template <int Form>
bool EncodingConvert::decodeUtf8(const unsigned char* p, unsigned int len, DataBuffer& out, LogBase& log,
                                 unsigned start, unsigned limit, unsigned* next)
{
    OutSink s(out);
    const unsigned char* const end = p + len;
    // stop bounds where a sequence may begin, end bounds what may be read. A character that
    // straddles limit is therefore read whole, and next can lie beyond limit.
    const unsigned char* const stop = p + (limit < len ? limit : len);
    const unsigned char* in = p + (start < len ? start : len);
    // Where the vector converter may try again after it stopped at a block
    // it would not take: the scalar code first gets past that block.
    const bool simd = Form == kFormU16 && utfSimdAvailable();
    // Starting at in lets the vector converter have the first try on the input.
    const unsigned char* simdFrom = in;
    while (in < stop) {
        const unsigned char* chunkEnd = ((unsigned)(stop - in) > kChunk) ? in + kChunk : stop;
        // A sequence may run up to 5 bytes past the chunk; the slack covers it.
        if (!s.reserve((uint64_t)(chunkEnd - in) * utf8Expansion<Form>() + 32)) {
            // What was decoded before the failed reservation is still committed to out.
            s.commit();
            return false;
        }
        unsigned char* w = s.ptr();
        while (in < chunkEnd) {
            if (simd && in >= simdFrom && chunkEnd - in >= 128) {
                // The reservation covers 2 bytes an input byte and 32 more,
                // past which the converter's 64-byte stores do not reach.
                size_t wrote = 0;
                in += utf8ToUtf16Simd(in, (size_t)(chunkEnd - in), w, &wrote);
                w += wrote;
                simdFrom = in + 64;
                if (in >= chunkEnd) break;
            }
            unsigned c = *in;
            if (c < 0x80) {
#if defined(__SSE2__)
                if ((Form == kFormU16 || Form == kFormU32LE) && in + 16 <= chunkEnd) {
                    // ASCII run, 16 bytes at a time.
                    const __m128i zero = _mm_setzero_si128();
                    // The whole block is widened; only its ASCII prefix is
                    // kept (the reserved slack covers the rest).
                    const unsigned outUnit = (Form == kFormU16) ? 2 : 4;
                    // Bit k of the mask is set when byte k is not ASCII, so the count of trailing
                    // zeros is the length of the ASCII prefix. For "abc" followed by 0xC3 the
                    // lowest set bit is 3: in moves by 3 and w by 6 bytes in UTF-16 or 12 in
                    // UTF-32.
                    unsigned mask;
                    do {
                        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
                        mask = (unsigned)_mm_movemask_epi8(v);
                        __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
                        if (Form == kFormU16) {
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), lo);
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 16), hi);
                        } else {
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi16(lo, zero));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 16), _mm_unpackhi_epi16(lo, zero));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 32), _mm_unpacklo_epi16(hi, zero));
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 48), _mm_unpackhi_epi16(hi, zero));
                        }
                        unsigned k = mask ? (unsigned)__builtin_ctz(mask) : 16;
                        w += k * outUnit;
                        in += k;
                    } while (!mask && in + 16 <= chunkEnd);
                    // The run may have used up the chunk, and *in must not be read then. Otherwise
                    // a non-ASCII byte goes back to the top of the loop, while an ASCII byte in a
                    // tail of under 16 bytes is written by the scalar line below.
                    if (in >= chunkEnd) break;
                    c = *in;
                    if (c >= 0x80) continue;
                }
#endif
                w = emitCp<Form>(w, c);
                ++in;
                continue;
            }
            // Counted to end and not to chunkEnd, so that a sequence crossing a chunk border is
            // not taken for a cut one.
            unsigned left = (unsigned)(end - in);
            // The two common forms first: two-byte and (non-surrogate) three-byte.
            if (c >= 0xC2 && c <= 0xDF) {
                if (left >= 2 && isUtf8Cont(in[1])) {
                    // Five bits come from the lead byte and six from the next: C3 A9 gives (3 <<
                    // 6) | 0x29 = 0xE9. Leads C0 and C1 are kept out of this branch because they
                    // could only spell overlong forms.
                    w = emitCp<Form>(w, ((c & 0x1F) << 6) | (in[1] & 0x3F));
                    in += 2;
                    continue;
                }
            } else if (c >= 0xE1 && c <= 0xEF && c != 0xED) {
                // E0 and ED do not come here, since their second byte has a narrower range
                // (overlong forms after E0, surrogates after ED). utf8DecodeSeq below judges
                // those.
                if (left >= 3 && isUtf8Cont(in[1]) && isUtf8Cont(in[2])) {
                    w = emitCp<Form>(w, ((c & 0x0F) << 12) | ((unsigned)(in[1] & 0x3F) << 6) | (in[2] & 0x3F));
                    in += 3;
                    continue;
                }
            }
            unsigned cp = 0;
            // Reached by four-byte sequences, by E0 and ED, and by whatever failed the quick tests
            // above. A result of 0 means that no well-formed sequence starts here; otherwise n is
            // its length.
            unsigned n = utf8DecodeSeq(in, left, cp);
            if (n) {
                w = emitCp<Form>(w, cp);
                in += n;
                continue;
            }
            // Not well formed (also an encoded surrogate): its maximal subpart
            // is one error.
            if (m_replaceInvalid) {
                // One U+FFFD stands for the whole subpart. In E2 82 41 the first two bytes are a
                // single error, and 41 is then read as the letter A.
                w = emitCp<Form>(w, 0xFFFD);
                in += (unsigned)Utf::NumUtf8Bytes(in, (int)left);
                ++m_numReplaced;
                ++m_numInvalid;
                continue;
            }
            // Action 0 drops the subpart: nothing is written, and it counts as invalid but not as
            // replaced.
            if (m_errorAction == 0) {
                in += (unsigned)Utf::NumUtf8Bytes(in, (int)left);
                ++m_numInvalid;
                continue;
            }
            // The handler gets out itself, so the bytes written through w must be committed first,
            // or its output would not follow them in order. Afterwards w is stale: the sink is
            // resynchronized, space is reserved again and w is fetched anew.
            s.advance((unsigned)(w - s.ptr()));
            s.commit();
            // k is the number of input bytes to skip. A result below 1 still moves on by one byte,
            // so the loop cannot stall.
            int k = handleErrorFromUtf8(in, (int)left, out, log);
            in += (k < 1) ? 1 : (unsigned)k;
            s.resync();
            // The skip may have carried in past chunkEnd, where the difference would be negative
            // and turn into a huge unsigned size. No room is needed in that case, because the
            // inner loop ends.
            if (in < chunkEnd && !s.reserve((uint64_t)(chunkEnd - in) * utf8Expansion<Form>() + 32)) {
                s.commit();
                return false;
            }
            w = s.ptr();
        }
        s.advance((unsigned)(w - s.ptr()));
    }
    s.commit();
    if (next) *next = (unsigned)(in - p);
    return true;
}

// The piecewise two-stage converter reads UTF-8 pieces into UTF-16.
template bool EncodingConvert::decodeUtf8<kFormU16>(const unsigned char*, unsigned int, DataBuffer&, LogBase&,
                                                    unsigned, unsigned, unsigned*);

// Passes UTF-8 through the decoder and writes it as UTF-8 again. Well-formed sequences come out
// byte for byte the same; the rest gets the error action.
bool EncodingConvert::decodeUtf8Into8(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log,
                                      unsigned start)
{
    return decodeUtf8<kFormU8>(data, len, out, log, start);
}

// Unlike decodeUtf8, the result also tells whether the input was valid: a bad unit or a cut tail
// makes it false unless invalid input is being replaced. Conversion still runs to the end of the
// input.
template <int Form>
bool EncodingConvert::decodeUtf32(bool bigEndian, const unsigned char* p, unsigned int len, DataBuffer& out,
                                  LogBase& log)
{
    unsigned n = len / 4;
    bool ok = true;
    OutSink s(out);
    unsigned i = 0;
    while (i < n) {
        unsigned chunkEnd = (n - i > kChunk) ? i + kChunk : n;
        // Four bytes per unit are enough for each form: the longest UTF-8 sequence, a UTF-16
        // surrogate pair and a UTF-32 unit all take 4.
        if (!s.reserve((uint64_t)(chunkEnd - i) * 4 + 8)) {
            s.commit();
            return false;
        }
        unsigned char* w = s.ptr();
        while (i < chunkEnd) {
            const unsigned char* q = p + 4 * i;
            // Assembled from single bytes, so neither the alignment of p nor the host's byte order
            // matters.
            unsigned v = bigEndian ? ((unsigned)q[0] << 24 | (unsigned)q[1] << 16 | (unsigned)q[2] << 8 | q[3])
                                   : ((unsigned)q[3] << 24 | (unsigned)q[2] << 16 | (unsigned)q[1] << 8 | q[0]);
            bool bad = v > 0x10FFFF;
            if ((v & 0xFFFFF800u) == 0xD800) {
                // Surrogate values: a high one followed by a low one is read as
                // the pair it spells; anything else is no character.
                unsigned lo = 0;
                // The look ahead is bounded by n and not by chunkEnd, so a pair split between two
                // chunks is still joined. Without a next unit lo stays 0 and fails the range test
                // below.
                if (v < 0xDC00 && i + 1 < n) {
                    const unsigned char* r = q + 4;
                    lo = bigEndian ? ((unsigned)r[0] << 24 | (unsigned)r[1] << 16 | (unsigned)r[2] << 8 | r[3])
                                   : ((unsigned)r[3] << 24 | (unsigned)r[2] << 16 | (unsigned)r[1] << 8 | r[0]);
                }
                if (v < 0xDC00 && lo >= 0xDC00 && lo <= 0xDFFF) {
                    // The units D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                    w = emitCp<Form>(w, 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00));
                    i += 2;
                    continue;
                }
                bad = true;
            }
            if (bad) {
                // Only the bad unit is consumed. The unit after a lone high surrogate is judged by
                // itself in the next round.
                ++i;
                ok = m_replaceInvalid && ok;
                if (m_replaceInvalid) {
                    w = emitCp<Form>(w, 0xFFFD);
                    ++m_numReplaced;
                    ++m_numInvalid;
                } else if (m_errorAction == 0) {
                    ++m_numInvalid;
                } else {
                    // Same order as in decodeUtf8: commit before the handler writes to out, then
                    // resynchronize and fetch w again. Here i has advanced by exactly one and
                    // cannot exceed chunkEnd, so the size below needs no guard.
                    s.advance((unsigned)(w - s.ptr()));
                    s.commit();
                    handleInvalidUnit(v, out, log);
                    s.resync();
                    if (!s.reserve((uint64_t)(chunkEnd - i) * 4 + 8)) {
                        s.commit();
                        return false;
                    }
                    w = s.ptr();
                }
                continue;
            }
            w = emitCp<Form>(w, v);
            ++i;
        }
        s.advance((unsigned)(w - s.ptr()));
    }
    s.commit();
    // With len = 10, n is 2 and the two bytes at offset 8 are left over; they are reported
    // together as one error.
    if (len & 3) {
        // A cut last unit.
        ok = m_replaceInvalid && ok;
        handleInvalidBytes(p + 4 * n, len & 3, false, out, log);
    }
    return ok;
}

// Reads little-endian UTF-16 on any host. U+0000 is dropped when writing UTF-8 but kept in UTF-32.
// The result is false when a lone surrogate or a cut tail was met without replacement, or when
// space could not be reserved.
template <int Form>
bool EncodingConvert::encodeFromUtf16(const unsigned char* p, unsigned int len, DataBuffer& out, LogBase& log)
{
    bool ok = true;
    const unsigned n = utf16WholeUnits(p, len, false);
    OutSink s(out);
    // At most 3 bytes per unit in UTF-8 (a pair: 4 bytes for 2 units), 4 in UTF-32.
    const unsigned perUnit = (Form == kFormU8) ? 3 : 4;
    unsigned i = 0;
    const bool simd = Form == kFormU8 && kHostLE && utfSimdAvailable();
    unsigned simdFrom = 0;
    while (i < n) {
        unsigned chunkEnd = (n - i > kChunk) ? i + kChunk : n;
        // The 8 spare bytes matter for UTF-8: a pair that starts on the last unit of a chunk
        // writes 4 bytes where only 3 were counted.
        if (!s.reserve((uint64_t)(chunkEnd - i) * perUnit + 8)) {
            s.commit();
            return false;
        }
        unsigned char* w = s.ptr();
        while (i < chunkEnd) {
            if (simd && i >= simdFrom && chunkEnd - i >= 64) {
                // 3 bytes a unit and 8 are reserved; 64 units ahead cover the
                // converter's 64-byte stores.
                size_t wrote = 0;
                i += (unsigned)utf16ToUtf8Simd(p + 2 * i, chunkEnd - i, w, &wrote);
                w += wrote;
                simdFrom = i + 16;
                if (i >= chunkEnd) break;
            }
            unsigned u = p[2 * i] | ((unsigned)p[2 * i + 1] << 8);
            if (u < 0x80) {
#if defined(__SSE2__)
                if (Form == kFormU8 && i + 8 <= chunkEnd) {
                    // Eight ASCII units at a time (U+0000 excluded: it is dropped).
                    const __m128i high = _mm_set1_epi16((short)0xFF80);
                    const __m128i zero = _mm_setzero_si128();
                    // Each 16-bit lane yields two mask bits, hence the division by 2 below. For
                    // "ab" followed by U+00E9, lane 2 sets bits 4 and 5, so the count is 4 and k
                    // is 2.
                    unsigned stop;
                    do {
                        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
                        // Lanes that end the run: non-ASCII or U+0000.
                        stop = ~(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) |
                               (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero));
                        // The complement also set the upper 16 bits, which belong to no lane; left
                        // in, they would keep the loop from seeing a block that is all ASCII.
                        stop &= 0xFFFF;
                        // Eight bytes are stored whatever k turns out to be. Those beyond k are
                        // overwritten by what follows and lie within the space reserved for these
                        // eight units.
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(v, v));
                        unsigned k = stop ? (unsigned)__builtin_ctz(stop) / 2 : 8;
                        w += k;
                        i += k;
                    } while (!stop && i + 8 <= chunkEnd);
                    if (i >= chunkEnd) break;
                    u = p[2 * i] | ((unsigned)p[2 * i + 1] << 8);
                    // A unit below 0x80 goes on to the scalar lines: it is either the U+0000 that
                    // ended the run or part of a tail of fewer than eight units.
                    if (u >= 0x80) continue;
                }
#endif
                // U+0000 has no place in UTF-8 text here (C-string consumers).
                if (u == 0 && Form == kFormU8) {
                    ++i;
                    continue;
                }
                w = emitCp<Form>(w, u);
                ++i;
                continue;
            }
            if ((u & 0xF800) != 0xD800) {
                w = emitCp<Form>(w, u);
                ++i;
                continue;
            }
            // As in decodeUtf32, the partner is looked for up to n, so a pair may straddle two
            // chunks.
            if (u < 0xDC00 && i + 1 < n) {
                unsigned lo = p[2 * i + 2] | ((unsigned)p[2 * i + 3] << 8);
                if ((lo & 0xFC00) == 0xDC00) {
                    w = emitCp<Form>(w, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            // A lone surrogate is no text: the error action decides.
            ++i;
            if (m_replaceInvalid) {
                w = emitCp<Form>(w, 0xFFFD);
                ++m_numReplaced;
                ++m_numInvalid;
                continue;
            }
            // There is no separate path for action 0 here as there is in the other two readers:
            // handleInvalidUnit is called for it too, and the result becomes false.
            ok = false;
            s.advance((unsigned)(w - s.ptr()));
            s.commit();
            handleInvalidUnit(u, out, log);
            s.resync();
            if (!s.reserve((uint64_t)(chunkEnd - i) * perUnit + 8)) {
                s.commit();
                return false;
            }
            w = s.ptr();
        }
        s.advance((unsigned)(w - s.ptr()));
    }
    s.commit();
    // The tail is handled first and ok tested second; the other way round, an earlier error would
    // keep the cut bytes from being reported.
    return readCutUtf16(p + 2 * n, len - 2 * n, out, log) && ok;
}

bool EncodingConvert::convertToUnicode(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log)
{
    return decodeUtf8<kFormU16>(data, len, out, log);
}

bool EncodingConvert::convertFromUnicode(const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log)
{
    return encodeFromUtf16<kFormU8>(data, len, out, log);
}

bool EncodingConvert::convertUtf32ToUtf8(bool bigEndian, const unsigned char* data, unsigned int len,
                                         DataBuffer& out, LogBase& log)
{
    return decodeUtf32<kFormU8>(bigEndian, data, len, out, log);
}

// First half of a conversion: reads code page src and appends UTF-16 to out. Code pages without a
// case of their own go to convertToUnicodeHC.
bool EncodingConvert::readSource(int src, const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log)
{
    switch (src) {
    case 65001: return convertToUnicode(data, len, out, log);
    case 65005: return decodeUtf32<kFormU16>(false, data, len, out, log);
    case 65006: return decodeUtf32<kFormU16>(true, data, len, out, log);
    case 1200: return readUtf16(false, data, len, out, log);
    case 1201: return readUtf16(true, data, len, out, log);
    case 65000: return readUtf7(data, len, out, log);
    case 50220:
    case 50221:
    case 50222: return decodeIso2022Jp(data, len, out, log);
    case 50000: return decodeUserDefined(data, len, out, log);
    default: return convertToUnicodeHC(src, data, len, out, log);
    }
}

namespace {

inline unsigned unit16(const unsigned char* p, bool bigEndian)
{
    return bigEndian ? ((unsigned)p[0] << 8 | p[1]) : (p[0] | (unsigned)p[1] << 8);
}

// Appends units [from, to) of UTF-16 input, byte-swapped when swap is set.
bool appendUnits(const unsigned char* p, unsigned from, unsigned to, bool swap, DataBuffer& out)
{
    // The run is empty when two bad units are adjacent or when the text begins or ends with one.
    if (to <= from) return true;
    if (!swap) return out.append(p + 2 * from, 2 * (to - from));
    OutSink s(out);
    if (!s.reserve((uint64_t)(to - from) * 2)) return false;
    unsigned char* w = s.ptr();
    for (unsigned i = from; i < to; ++i) {
        *w++ = p[2 * i + 1];
        *w++ = p[2 * i];
    }
    s.advance(2 * (to - from));
    s.commit();
    return true;
}

}  // namespace

// Reports the n bytes left after the last whole unit as one error. True means that nothing was
// left over or that invalid input is being replaced.
bool EncodingConvert::readCutUtf16(const unsigned char* tail, unsigned n, DataBuffer& out, LogBase& log)
{
    if (n == 0) return true;
    handleInvalidBytes(tail, n, false, out, log);
    return m_replaceInvalid;
}

// Only surrogates need a closer look, so valid text is not copied unit by unit: [runStart, i) is
// the stretch already checked but not yet appended, and it is flushed at an error and at the end.
bool EncodingConvert::readUtf16(bool bigEndian, const unsigned char* p, unsigned int len, DataBuffer& out,
                                LogBase& log, bool outBigEndian)
{
    bool ok = true;
    // Bytes are swapped only when the two orders differ; big-endian input with big-endian output
    // is copied as it is.
    const bool swap = bigEndian != outBigEndian;
    const unsigned n = utf16WholeUnits(p, len, bigEndian);
    unsigned i = 0, runStart = 0;
    while (i < n) {
        unsigned u = unit16(p + 2 * i, bigEndian);
        if ((u & 0xF800) != 0xD800) {
            ++i;
            continue;
        }
        if (u < 0xDC00 && i + 1 < n && (unit16(p + 2 * i + 2, bigEndian) & 0xFC00) == 0xDC00) {
            i += 2;
            continue;
        }
        // The pending run must reach out before the handler writes there, or the text would come
        // out in the wrong order.
        if (!appendUnits(p, runStart, i, swap, out)) return false;
        if (!m_replaceInvalid) ok = false;
        handleInvalidUnit(u, out, log);
        // The next run starts behind the bad unit, which leaves that unit itself out of the copied
        // text.
        runStart = ++i;
    }
    if (!appendUnits(p, runStart, n, swap, out)) return false;
    return readCutUtf16(p + 2 * n, len - 2 * n, out, log) && ok;
}

namespace {

// UTF-7 units checked as UTF-16 as they arrive: a surrogate waits for its
// partner; a lone one and a byte that cannot be UTF-7 go to the converter's
// error handling through the callbacks.
class Utf7Units : public Utf::Utf7Sink {
public:
    // Both callbacks must be set before the first unit arrives, since calling an empty
    // std::function throws. finish() has to follow the last unit.
    Utf7Units(DataBuffer& out) : m_out(out) {}
    std::function<void(unsigned)> onBadUnit;
    std::function<void(unsigned char)> onBadByte;
    // The high surrogate waiting for its partner. 0 can mean none because it is not a surrogate
    // value.
    unsigned pendingHigh = 0;
    bool clean = true;

    void putUnit(uint16_t u) override
    {
        if (pendingHigh) {
            unsigned hi = pendingHigh;
            pendingHigh = 0;
            if ((u & 0xFC00) == 0xDC00) {
                put(hi);
                put(u);
                return;
            }
            // After the waiting surrogate is reported, u is still judged by itself. In D83D D83D
            // DE00 the first unit is bad, the second waits in its place and forms a pair with the
            // third.
            bad(hi);
        }
        if ((u & 0xFC00) == 0xD800) {
            pendingHigh = u;
            return;
        }
        if ((u & 0xFC00) == 0xDC00) {
            bad(u);
            return;
        }
        put(u);
    }
    void badByte(unsigned char b) override
    {
        // A surrogate still waiting came before this byte, so it is reported first to keep errors
        // and output in input order.
        finish();
        onBadByte(b);
    }
    void finish()
    {
        if (pendingHigh) {
            unsigned hi = pendingHigh;
            pendingHigh = 0;
            bad(hi);
        }
    }

private:
    void put(unsigned u)
    {
        // Built byte by byte, so the output is little-endian on any host.
        unsigned char b[2] = {(unsigned char)u, (unsigned char)(u >> 8)};
        m_out.append(b, 2);
    }
    void bad(unsigned u)
    {
        clean = false;
        onBadUnit(u);
    }
    DataBuffer& m_out;
};

}  // namespace

bool EncodingConvert::readUtf7(const unsigned char* p, unsigned int len, DataBuffer& out, LogBase& log)
{
    Utf7Units units(out);
    bool badBytes = false;
    units.onBadUnit = [&](unsigned u) { handleInvalidUnit(u, out, log); };
    units.onBadByte = [&](unsigned char b) {
        badBytes = true;
        handleInvalidBytes(&b, 1, false, out, log);
    };
    Utf::readUtf7(p, len, units);
    // A high surrogate at the very end has no later unit to expose it; without this call it would
    // vanish unreported.
    units.finish();
    // Padding and empty runs read as nothing; only what is not text counts.
    return m_replaceInvalid || (units.clean && !badBytes);
}

// Input and output share one byte order, yet this is no plain copy: units are checked, and two
// units that spell a surrogate pair are merged into one, which can make the output shorter.
bool EncodingConvert::copyUtf32(bool bigEndian, const unsigned char* p, unsigned int len, DataBuffer& out,
                                LogBase& log)
{
    return bigEndian ? decodeUtf32<kFormU32BE>(true, p, len, out, log)
                     : decodeUtf32<kFormU32LE>(false, p, len, out, log);
}

// Second half of a conversion: data is the little-endian UTF-16 that readSource produces, and to
// selects the writer. Code pages without a case go to convertFromUnicodeHC.
bool EncodingConvert::writeTarget(int to, const unsigned char* data, unsigned int len, DataBuffer& out, LogBase& log)
{
    switch (to) {
    case 1200:
        return out.append(data, len);
    case 1201: {
        // Rounded down to whole units, so that data[i + 1] stays within the input.
        unsigned n = len & ~1u;
        if (n == 0) return true;
        OutSink s(out);
        if (!s.reserve(n)) return false;
        unsigned char* w = s.ptr();
        for (unsigned i = 0; i < n; i += 2) {
            w[i] = data[i + 1];
            w[i + 1] = data[i];
        }
        s.advance(n);
        s.commit();
        return true;
    }
    case 65001: return encodeFromUtf16<kFormU8>(data, len, out, log);
    case 65005: return encodeFromUtf16<kFormU32LE>(data, len, out, log);
    case 65006: return encodeFromUtf16<kFormU32BE>(data, len, out, log);
    case 65000: {
        DataBuffer in;
        if (!in.append(data, len & ~1u)) return false;
        // The bytes are little-endian, so a big-endian host swaps them into its own order before
        // the call. This happens in a copy and leaves data unchanged.
        if (!vnIsLittleEndian()) in.byteSwap21();
        return Utf::Utf16XEToUtf7(in, out);
    }
    case 50220:
    case 50221:
    case 50222: return encodeIso2022Jp(data, len, out, log);
    case 50000: return encodeUserDefined(data, len, out, log);
    default: return convertFromUnicodeHC(to, data, len, out, log);
    }
}

// Converts by way of UTF-16: convertCore fills pivot and escapes, and writeSegments turns both
// into the target. UTF-8 to UTF-32 is the one combination that skips the pivot.
bool EncodingConvert::convertViaPivot(int from, int to, const unsigned char* data, unsigned int len,
                                      DataBuffer& out, LogBase& log)
{
    if (from == 65001 && (to == 65005 || to == 65006)) {
        // Straight from UTF-8, without a UTF-16 step.
        if (len >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
            data += 3;
            len -= 3;
        }
        m_inFirstHalf = m_inSecondHalf = false;
        return to == 65005 ? decodeUtf8<kFormU32LE>(data, len, out, log)
                           : decodeUtf8<kFormU32BE>(data, len, out, log);
    }
    DataBuffer pivot, escapes;
    bool ok = convertCore(from, 1200, data, len, pivot, log, true, &escapes);
    bool fromUtf16 = (from == 1200 || from == 1201 || from == 65000);
    // Set only around writeSegments, and not when the source is itself UTF-16 or UTF-7. It must be
    // cleared afterwards, or it would carry over into the next conversion on this object.
    m_inSecondHalf = !fromUtf16;
    // Runs even when the first half returned false, so the text that could be read still reaches
    // out; the final result needs both halves to succeed.
    bool ok2 = writeSegments(to, pivot.getData2(), pivot.getSize(), &escapes, out, log);
    m_inSecondHalf = false;
    return ok && ok2;
}
