// The two-stage conversion run piece by piece, and one-pass paths for the
// pairs most text takes (a single-byte or double-byte charset to UTF-8,
// UTF-8 to a table charset). Every path gives exactly the bytes and the
// result of the whole-input two-stage conversion: readers look ahead to the
// end of the input, pieces end on character boundaries, and whatever needs
// the error action goes through the two-stage code.
#include <cstring>

#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "encoding/EncodingConvertMbcs.h"
#include "encoding/EncodingConvertSink.h"
#include "encoding/EncodingConvertTables.h"
#include "encoding/HashConvert.h"
#include "encoding/UnicodeLookup.h"
#include "frame/LogBase.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Source bytes per piece: the intermediate (at most twice that) stays in
// the second-level cache between the two halves.
const unsigned kPiece = 1u << 15;
// Input handled per output reservation in the one-pass loops.
const unsigned kFastChunk = 1u << 16;

inline bool isUtf32Page(int cp) { return cp == 65005 || cp == 65006; }
inline bool writesArabicDigits(int cp) { return cp == 28596 || cp == 1256; }
inline bool isArabicDigit(unsigned u) { return (u >= 0x660 && u <= 0x669) || (u >= 0x6F0 && u <= 0x6F9); }

// Writes a BMP unit as UTF-8; returns the position after it.
inline unsigned char* putUtf8(unsigned char* w, unsigned u)
{
    if (u < 0x80) {
        w[0] = (unsigned char)u;
        return w + 1;
    }
    if (u < 0x800) {
        w[0] = (unsigned char)(0xC0 | (u >> 6));
        w[1] = (unsigned char)(0x80 | (u & 0x3F));
        return w + 2;
    }
    w[0] = (unsigned char)(0xE0 | (u >> 12));
    w[1] = (unsigned char)(0x80 | ((u >> 6) & 0x3F));
    w[2] = (unsigned char)(0x80 | (u & 0x3F));
    return w + 3;
}

inline void cutBack(DataBuffer& out, unsigned outStart)
{
    if (out.getSize() > outStart) out.setDataSize_CAUTION(outStart);
}

}  // namespace

bool EncodingConvert::convertTwoStageFast(int src, int to, const unsigned char* data, unsigned int len,
                                          DataBuffer& out, LogBase& log)
{
    CodePageTableKind srcKind = codePageTableKind(src);
    if (to == 65001 && srcKind != kCpNoTables) {
        if (srcKind == kCpSingleByte) {
            const UnicodeLookup* t = prepareSbcs(src, log);
            if (!t) return false;
            return fastSingleByteToUtf8(src, *t, data, len, out, log);
        } else {
            MbcsReader reader;
            if (!prepareMbcs(src, reader, log)) return false;
            if (reader.direct) return fastMultiByteToUtf8(reader, data, len, out, log);
        }
    } else if (src == 65001 && to != 65001 && codePageTableKind(to) != kCpNoTables) {
        if (!ensureHashFromUnicode(to, log)) {
            log.LogError("Memory allocation failed.");
            return false;
        }
        const HashConvert* t = publishedHashFromUnicode(to);
        if (t && t->hasDirectIndex()) return fastUtf8ToTable(to, *t, data, len, out, log);
    }
    return convertTwoStage(src, to, data, len, 0, true, out.getSize(), out, log);
}

bool EncodingConvert::convertTwoStage(int src, int to, const unsigned char* data, unsigned int len, unsigned start,
                                      bool okSoFar, unsigned outStart, DataBuffer& out, LogBase& log)
{
    auto fail = [&]() {
        cutBack(out, outStart);
        m_inFirstHalf = m_inSecondHalf = false;
        return false;
    };

    // The reader, resolved once for all pieces. The pages without tables
    // (UTF-32, UTF-7, ISO-2022-JP, x-user-defined) are read in one piece.
    const UnicodeLookup* sbcs = nullptr;
    MbcsReader mbcsReader;
    const MbcsReader* mbcs = nullptr;
    CodePageTableKind kind = codePageTableKind(src);
    if (kind != kCpNoTables) {
        LogContextExitor ctx(log, "convertToUnicodeHC", log.m_verbose);
        if (log.m_verbose) {
            log.LogDataLong("fromCodePage", src);
            log.LogDataLong("inDataLen", (long)len);
        }
        if (kind == kCpSingleByte) {
            if (!(sbcs = prepareSbcs(src, log))) return fail();
        } else {
            if (!prepareMbcs(src, mbcsReader, log)) return fail();
            mbcs = &mbcsReader;
        }
    }
    // The writer: a table target is checked (and logged) once.
    const HashConvert* table = nullptr;
    const bool arabic = writesArabicDigits(to);
    if (to != 65001 && codePageTableKind(to) != kCpNoTables) {
        LogContextExitor ctx(log, "convertFromUnicodeHC", log.m_verbose);
        if (log.m_verbose) log.LogDataLong("toCodePage", to);
        if (!(table = prepareFromUnicode(to, log))) return fail();
    }

    DataBuffer mid, esc;
    if (!mid.ensureBuffer(2 * kPiece + 64)) return fail();
    DataBuffer* prevEsc = m_escapes;
    bool ok = okSoFar;
    unsigned pos = start;
    while (pos < len) {
        // Cuts fall at fixed multiples of the piece size, wherever the
        // one-pass code handed over.
        unsigned limit = (pos / kPiece + 1) * kPiece;
        if (limit > len || limit < pos) limit = len;
        unsigned next = len;
        m_inFirstHalf = true;
        m_inSecondHalf = false;
        m_escapes = &esc;
        bool read;
        if (src == 65001) read = decodeUtf8<0>(data, len, mid, log, pos, limit, &next);
        else if (sbcs) read = convertToUnicodeByLookup(*sbcs, data, len, mid, log, pos, limit, &next);
        else if (mbcs) read = convertToUnicodeHCVar(*mbcs, data, len, mid, log, pos, limit, &next);
        else read = readSource(src, data + pos, len - pos, mid, log);  // one piece
        m_inFirstHalf = false;
        m_escapes = prevEsc;
        // Input that is not text stands replaced in the intermediate; the
        // rest of the text is written all the same.
        if (!read) ok = false;
        pos = (next > pos) ? next : len;

        unsigned n = mid.getSize();
        const unsigned char* u = mid.getData2();
        // A piece never ends between the two units of a pair; should a
        // table ever give a lone high surrogate, the next piece joins in.
        if (pos < len && n >= 2 && isHighSurrogate(u[n - 2] | ((unsigned)u[n - 1] << 8))) continue;

        if (arabic && n) {
            // Arabic-Indic digits are written as ASCII digits in these charsets.
            unsigned char* q = mid.getData2();
            for (unsigned i = 0; i + 1 < n; i += 2) {
                unsigned v = q[i] | ((unsigned)q[i + 1] << 8);
                if (isArabicDigit(v)) {
                    q[i] = (unsigned char)('0' + (v & 0x0F));
                    q[i + 1] = 0;
                }
            }
        }
        m_inSecondHalf = true;
        if (!writeSegments(to, mid.getData2(), n, &esc, out, log, table)) ok = false;
        m_inSecondHalf = false;
        mid.setDataSize_CAUTION(0);
        esc.setDataSize_CAUTION(0);
    }
    m_inFirstHalf = m_inSecondHalf = false;
    return ok;
}

bool EncodingConvert::fastSingleByteToUtf8(int src, const UnicodeLookup& t, const unsigned char* p,
                                           unsigned int len, DataBuffer& out, LogBase& log)
{
    // Every byte's UTF-8 form, made from the direct table. kHandOff marks a
    // byte for the two-stage code: unmapped (the error action's), or a
    // surrogate unit. Byte 0 writes nothing (U+0000 is dropped in UTF-8).
    const unsigned char kHandOff = 8;
    unsigned char seq[256][4];
    unsigned char seqLen[256];
    for (unsigned b = 0; b < 256; ++b) {
        unsigned u = b ? t.m_units[b] : 0;
        memset(seq[b], 0, 4);
        if (b == 0) seqLen[b] = 0;
        else if (u == 0) seqLen[b] = kHandOff;
        else if ((u & 0xF800) == 0xD800) seqLen[b] = kHandOff;
        else seqLen[b] = (unsigned char)(putUtf8(seq[b], u) - seq[b]);
    }
    const bool identity = t.m_asciiIdentity;
    const unsigned outStart = out.getSize();
    OutSink s(out);
    unsigned i = 0;
    while (i < len) {
        unsigned chunkEnd = (len - i > kFastChunk) ? i + kFastChunk : len;
        if (!s.reserve((uint64_t)(chunkEnd - i) * 3 + 32)) {
            s.commit();
            cutBack(out, outStart);
            return false;
        }
        unsigned char* w = s.ptr();
        while (i < chunkEnd) {
#if defined(__SSE2__)
            if (identity && i + 16 <= chunkEnd) {
                // Copy the block, keep its prefix up to the first byte that
                // is not ASCII or is 0.
                const __m128i zero = _mm_setzero_si128();
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
                unsigned m = (unsigned)_mm_movemask_epi8(v) | (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
                unsigned k = (unsigned)__builtin_ctz(m | 0x10000u);
                w += k;
                i += k;
                if (i >= chunkEnd) break;
            }
#endif
            unsigned b = p[i];
            unsigned n = seqLen[b];
            if (n == kHandOff) {
                s.advance((unsigned)(w - s.ptr()));
                s.commit();
                return convertTwoStage(src, 65001, p, len, i, true, outStart, out, log);
            }
            memcpy(w, seq[b], 4);
            w += n;
            ++i;
        }
        s.advance((unsigned)(w - s.ptr()));
    }
    s.commit();
    return true;
}

bool EncodingConvert::fastUtf8ToTable(int to, const HashConvert& t, const unsigned char* p, unsigned int len,
                                      DataBuffer& out, LogBase& log)
{
    const bool lower = t.get_IsLowerAscii();
    const bool arabic = writesArabicDigits(to);
    const unsigned outStart = out.getSize();
    OutSink s(out);
    unsigned i = 0;
    while (i < len) {
        unsigned chunkEnd = (len - i > kFastChunk) ? i + kFastChunk : len;
        // At most one byte out per byte in, and two for a character that
        // runs past the chunk.
        if (!s.reserve((uint64_t)(chunkEnd - i) + 32)) {
            s.commit();
            cutBack(out, outStart);
            return false;
        }
        unsigned char* w = s.ptr();
        while (i < chunkEnd) {
            unsigned c = p[i];
            unsigned cp, n;
            if (c < 0x80) {
                if (lower) {
#if defined(__SSE2__)
                    if (i + 16 <= chunkEnd) {
                        // ASCII (U+0000 included) is its own byte here.
                        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
                        unsigned k = (unsigned)__builtin_ctz((unsigned)_mm_movemask_epi8(v) | 0x10000u);
                        w += k;
                        i += k;
                        continue;
                    }
#endif
                    *w++ = (unsigned char)c;
                    ++i;
                    continue;
                }
                cp = c;
                n = 1;
            } else if (c >= 0xC2 && c <= 0xDF && i + 1 < len && isUtf8Cont(p[i + 1])) {
                cp = ((c & 0x1F) << 6) | (p[i + 1] & 0x3F);
                n = 2;
            } else if (c >= 0xE1 && c <= 0xEF && c != 0xED && i + 2 < len && isUtf8Cont(p[i + 1]) &&
                       isUtf8Cont(p[i + 2])) {
                cp = ((c & 0x0F) << 12) | ((unsigned)(p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
                n = 3;
            } else {
                cp = 0;
                n = utf8DecodeSeq(p + i, len - i, cp);
                // Not well formed, or a character above U+FFFF (a surrogate
                // pair in UTF-16, which only GB18030 writes): the two-stage
                // code's.
                if (n == 0 || cp >= 0x10000) break;
            }
            if (arabic && isArabicDigit(cp)) cp = '0' + (cp & 0x0F);
            if (cp < 0x80 && lower) {
                *w++ = (unsigned char)cp;
                i += n;
                continue;
            }
            unsigned v = t.direct2(cp);
            if (v) {
                w = putTableCode(w, v);
                i += n;
                continue;
            }
            if (cp == 0) {
                *w++ = 0;
                i += n;
                continue;
            }
            // A character the table lacks (GB18030 writes it as a four-byte
            // code, other targets give it to the error action): the two-stage
            // code's, which counts it.
            break;
        }
        s.advance((unsigned)(w - s.ptr()));
        if (i < chunkEnd) {
            s.commit();
            return convertTwoStage(65001, to, p, len, i, true, outStart, out, log);
        }
    }
    s.commit();
    return true;
}

bool EncodingConvert::fastMultiByteToUtf8(const MbcsReader& rd, const unsigned char* p, unsigned int len,
                                          DataBuffer& out, LogBase& log)
{
    // The table and its flags in locals: the stores through w may alias
    // anything, and would make the reader's fields be read again each time.
    const HashConvert& t = *rd.table;
    const bool lower = rd.lower, asciiDirect = rd.asciiDirect;
    const unsigned outStart = out.getSize();
    OutSink s(out);
    unsigned i = 0;
    while (i < len) {
        unsigned chunkEnd = (len - i > kFastChunk) ? i + kFastChunk : len;
        // A one-byte code may become three bytes of UTF-8, a four-byte one four.
        if (!s.reserve((uint64_t)(chunkEnd - i) * 3 + 32)) {
            s.commit();
            cutBack(out, outStart);
            return false;
        }
        unsigned char* w = s.ptr();
        bool handOff = false;
        while (i < chunkEnd) {
            unsigned b = p[i];
            if (b < 0x80 && asciiDirect) {
                if (b == 0) {
                    // U+0000 is dropped in UTF-8.
                    ++i;
                    continue;
                }
#if defined(__SSE2__)
                if (i + 16 <= chunkEnd) {
                    const __m128i zero = _mm_setzero_si128();
                    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
                    unsigned m =
                        (unsigned)_mm_movemask_epi8(v) | (unsigned)_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
                    unsigned k = (unsigned)__builtin_ctz(m | 0x10000u);
                    w += k;
                    i += k;
                    continue;
                }
#endif
                *w++ = (unsigned char)b;
                ++i;
                continue;
            }
            // The table first (MbcsReader::lookupDirect, written out here so
            // that the loop keeps its values in registers), then the reader.
            unsigned cp = 0, used = 0;
            if (i + 1 < len) {
                cp = t.direct2((b << 8) | p[i + 1]);
                if (cp) used = 2;
            }
            if (!used) {
                if (b == 0 || (b < 0x80 && lower)) {
                    cp = b;
                    used = 1;
                } else if ((cp = t.direct1(b)) != 0) {
                    used = 1;
                } else {
                    MbcsReader::Step st = rd.special(p + i, len - i);
                    used = st.used;
                    cp = st.cp;
                }
            }
            // Input that is not text, and the odd table entry that is a
            // surrogate, are the two-stage code's.
            if (!used || (cp & 0xFFFFF800u) == 0xD800) {
                handOff = true;
                break;
            }
            if (cp >= 0x10000) {
                w[0] = (unsigned char)(0xF0 | (cp >> 18));
                w[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
                w[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
                w[3] = (unsigned char)(0x80 | (cp & 0x3F));
                w += 4;
            } else if (cp) {
                w = putUtf8(w, cp);
            }
            i += used;
        }
        s.advance((unsigned)(w - s.ptr()));
        if (handOff) {
            s.commit();
            return convertTwoStage(rd.page, 65001, p, len, i, true, outStart, out, log);
        }
    }
    s.commit();
    return true;
}
