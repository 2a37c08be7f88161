#include "encoding/UtfSimd.h"

#include <cstdint>

#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>

// GCC 12's AVX-512 headers start their masked forms from an "undefined"
// register, which -Wmaybe-uninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

bool utfSimdAvailable() { return cpuHas(CPU_AVX512 | CPU_AVX512VBMI2); }

#define VORN_UTF_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi2,bmi,bmi2,popcnt")))

// 64 bytes at a time. The checks are bit masks over the block, one bit a
// byte: a byte is a continuation exactly when the lead one, two or three
// bytes before asks for that many (the masks of leads from C0, E0 and F0,
// shifted by 1, 2 and 3, must equal the mask of 10xxxxxx bytes), and the
// bytes that may never appear (C0, C1, F5-FF) and the lead/second-byte pairs
// that spell overlongs, surrogates or values past U+10FFFF (E0 80-9F,
// ED A0-BF, F0 80-8F, F4 90-BF) are ruled out. Only the characters that start
// before the first character start k at byte 60 or later are converted, and
// none of them may reach byte k, so each block ends on a character edge. Every byte position then computes the unit
// its character would give if it started there (one, two, three bytes, or
// the high surrogate of four) and the position after a four-byte lead the
// low surrogate; the positions that start characters, and those low
// surrogates, are compressed together (vpcompressw).
VORN_UTF_TARGET size_t utf8ToUtf16Simd(const unsigned char* in, size_t len, unsigned char* out, size_t* written)
{
    const unsigned char* p = in;
    const unsigned char* const end = in + len;
    unsigned char* w = out;
    const __m512i m3f = _mm512_set1_epi16(0x3F);
    while (end - p >= 68) {
        const __m512i v = _mm512_loadu_si512((const void*)p);
        const uint64_t high = _mm512_movepi8_mask(v);
        if (!high) {
            _mm512_storeu_si512((void*)w, _mm512_cvtepu8_epi16(_mm512_castsi512_si256(v)));
            _mm512_storeu_si512((void*)(w + 64), _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(v, 1)));
            p += 64;
            w += 128;
            continue;
        }
        const __m512i v1 = _mm512_loadu_si512((const void*)(p + 1));
        const uint64_t cont = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, _mm512_set1_epi8((char)0xC0)),
                                                     _mm512_set1_epi8((char)0x80));
        const uint64_t n1 = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8((char)0xC0));
        const uint64_t n2 = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8((char)0xE0));
        const uint64_t n3 = _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8((char)0xF0));
        const uint64_t bad =
            (n1 & _mm512_cmplt_epu8_mask(v, _mm512_set1_epi8((char)0xC2))) |
            _mm512_cmpge_epu8_mask(v, _mm512_set1_epi8((char)0xF5)) |
            (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)0xE0)) &
             _mm512_cmplt_epu8_mask(v1, _mm512_set1_epi8((char)0xA0))) |
            (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)0xED)) &
             _mm512_cmpge_epu8_mask(v1, _mm512_set1_epi8((char)0xA0))) |
            (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)0xF0)) &
             _mm512_cmplt_epu8_mask(v1, _mm512_set1_epi8((char)0x90))) |
            (_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8((char)0xF4)) &
             _mm512_cmpge_epu8_mask(v1, _mm512_set1_epi8((char)0x90)));
        const uint64_t starts = ~cont;
        // Four continuation bytes in a row cannot be well formed.
        if (!(starts >> 60))
            break;
        const unsigned k = 60 + (unsigned)__builtin_ctzll(starts >> 60);
        const uint64_t keep = (1ull << k) - 1;
        const uint64_t expect = (n1 << 1) | (n2 << 2) | (n3 << 3);
        if (((expect ^ cont) | bad) & keep)
            break;
        // Nor may a character before byte k run into it (a cut sequence).
        if ((((n1 & keep) >> (k - 1)) | ((n2 & keep) >> (k - 2)) | ((n3 & keep) >> (k - 3))) != 0)
            break;
        const uint64_t four = n3 & keep;
        const uint64_t take = (starts & keep) | (four << 1);
        for (int half = 0; half < 2; ++half) {
            const unsigned char* q = p + 32 * half;
            const __m512i b0 = _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i*)q));
            const __m512i b1 = _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i*)(q + 1)));
            const __m512i b2 = _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i*)(q + 2)));
            const __m512i c1 = _mm512_and_si512(b1, m3f), c2 = _mm512_and_si512(b2, m3f);
            const __m512i two =
                _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(b0, 6), _mm512_set1_epi16(0x7C0)), c1);
            const __m512i three = _mm512_or_si512(_mm512_slli_epi16(b0, 12),
                                                  _mm512_or_si512(_mm512_slli_epi16(c1, 6), c2));
            // High surrogate: 0xD800 + (cp >> 10) - 0x40, cp >> 10 being the
            // lead's 3 bits, the second byte's 6 and the third's top 2.
            const __m512i hi = _mm512_add_epi16(
                _mm512_set1_epi16((short)0xD7C0),
                _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b0, _mm512_set1_epi16(7)), 8),
                                                _mm512_slli_epi16(c1, 2)),
                                _mm512_and_si512(_mm512_srli_epi16(b2, 4), _mm512_set1_epi16(3))));
            // Low surrogate, one byte on: the third byte's low 4 bits and the fourth's 6.
            const __m512i lo = _mm512_or_si512(
                _mm512_set1_epi16((short)0xDC00),
                _mm512_or_si512(_mm512_slli_epi16(_mm512_and_si512(b1, _mm512_set1_epi16(0xF)), 6), c2));
            const __mmask32 m1 = (__mmask32)(n1 >> (32 * half)), m2 = (__mmask32)(n2 >> (32 * half)),
                            m3 = (__mmask32)(n3 >> (32 * half)), f = (__mmask32)((four << 1) >> (32 * half));
            __m512i r = _mm512_mask_mov_epi16(b0, m1 & ~m2, two);
            r = _mm512_mask_mov_epi16(r, m2 & ~m3, three);
            r = _mm512_mask_mov_epi16(r, m3, hi);
            r = _mm512_mask_mov_epi16(r, f, lo);
            const __mmask32 keepUnits = (__mmask32)(take >> (32 * half));
            _mm512_storeu_si512((void*)w, _mm512_maskz_compress_epi16(keepUnits, r));
            w += 2 * (unsigned)__builtin_popcount(keepUnits);
        }
        p += k;
    }
    *written = (size_t)(w - out);
    return (size_t)(p - in);
}

// 16 units at a time, each widened to 32 bits, where its one to three
// UTF-8 bytes are built; a surrogate pair gives two bytes at each unit (the
// low one takes two bits of the pair's value from the high one before it).
// Each unit keeps its byte count of bytes (U+0000 none) and vpcompressb packs
// them. A block holding a high surrogate without a low one after it, or a low
// one without a high one before, is left to the scalar code; a high
// surrogate in the last unit waits for the next block.
VORN_UTF_TARGET size_t utf16ToUtf8Simd(const unsigned char* in, size_t units, unsigned char* out, size_t* written)
{
    size_t i = 0;
    unsigned char* w = out;
    const __m512i m3f = _mm512_set1_epi32(0x3F), x80 = _mm512_set1_epi32(0x80);
    while (units - i >= 32) {
        const __m512i u = _mm512_cvtepu16_epi32(_mm256_loadu_si256((const __m256i*)(in + 2 * i)));
        const __mmask16 zero = _mm512_cmpeq_epi32_mask(u, _mm512_setzero_si512());
        const __mmask16 ascii = _mm512_cmplt_epu32_mask(u, x80);
        if (ascii == 0xFFFF && !zero) {
            _mm_storeu_si128((__m128i*)w, _mm512_cvtepi32_epi8(u));
            w += 16;
            i += 16;
            continue;
        }
        const __m512i top6 = _mm512_and_si512(u, _mm512_set1_epi32(0xFC00));
        const __mmask16 hiS = _mm512_cmpeq_epi32_mask(top6, _mm512_set1_epi32(0xD800));
        const __mmask16 loS = _mm512_cmpeq_epi32_mask(top6, _mm512_set1_epi32(0xDC00));
        const unsigned take = (hiS & 0x8000) ? 15 : 16;
        const __mmask16 keep = (__mmask16)((1u << take) - 1);
        // Over all 16 units: a high one at 14 needs a low one at 15.
        if ((((unsigned)hiS << 1) ^ loS) & 0xFFFF)
            break;
        const __mmask16 two = _mm512_cmplt_epu32_mask(u, _mm512_set1_epi32(0x800)) & ~ascii;
        const __mmask16 sur = hiS | loS;
        const __m512i low6 = _mm512_or_si512(_mm512_and_si512(u, m3f), x80);
        const __m512i mid6 = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(u, 6), m3f), x80);
        const __m512i b2 = _mm512_or_si512(_mm512_or_si512(_mm512_srli_epi32(u, 6), _mm512_set1_epi32(0xC0)),
                                           _mm512_slli_epi32(low6, 8));
        const __m512i b3 = _mm512_or_si512(
            _mm512_or_si512(_mm512_srli_epi32(u, 12), _mm512_set1_epi32(0xE0)),
            _mm512_or_si512(_mm512_slli_epi32(mid6, 8), _mm512_slli_epi32(low6, 16)));
        // High surrogate: the pair's value >> 10 is (u & 0x3FF) + 0x40.
        const __m512i vh = _mm512_add_epi32(_mm512_and_si512(u, _mm512_set1_epi32(0x3FF)), _mm512_set1_epi32(0x40));
        const __m512i bh = _mm512_or_si512(
            _mm512_or_si512(_mm512_srli_epi32(vh, 8), _mm512_set1_epi32(0xF0)),
            _mm512_slli_epi32(_mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(vh, 2), m3f), x80), 8));
        // Low surrogate: the unit before holds bits 10 and 11 of the value.
        const __m512i prev = _mm512_alignr_epi32(u, _mm512_setzero_si512(), 15);
        const __m512i bl = _mm512_or_si512(
            _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(prev, _mm512_set1_epi32(3)), 4),
                            _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(u, 6), _mm512_set1_epi32(0xF)), x80)),
            _mm512_slli_epi32(low6, 8));
        __m512i r = _mm512_mask_mov_epi32(b3, two, b2);
        r = _mm512_mask_mov_epi32(r, ascii, u);
        r = _mm512_mask_mov_epi32(r, hiS, bh);
        r = _mm512_mask_mov_epi32(r, loS, bl);
        __m512i n = _mm512_set1_epi32(3);
        n = _mm512_mask_mov_epi32(n, two | sur, _mm512_set1_epi32(2));
        n = _mm512_mask_mov_epi32(n, ascii, _mm512_set1_epi32(1));
        n = _mm512_mask_mov_epi32(n, zero | (__mmask16)~keep, _mm512_setzero_si512());
        // A shift of 32 or more gives 0: no bytes for a count of 0.
        const __m512i bytes = _mm512_srlv_epi32(_mm512_set1_epi32(-1),
                                                _mm512_sub_epi32(_mm512_set1_epi32(32), _mm512_slli_epi32(n, 3)));
        const uint64_t m = _mm512_movepi8_mask(bytes);
        _mm512_storeu_si512((void*)w, _mm512_maskz_compress_epi8(m, r));
        w += __builtin_popcountll(m);
        i += take;
    }
    *written = (size_t)(w - out);
    return i;
}

#undef VORN_UTF_TARGET

#else

bool utfSimdAvailable() { return false; }
size_t utf8ToUtf16Simd(const unsigned char*, size_t, unsigned char*, size_t* written)
{
    *written = 0;
    return 0;
}
size_t utf16ToUtf8Simd(const unsigned char*, size_t, unsigned char*, size_t* written)
{
    *written = 0;
    return 0;
}

#endif
