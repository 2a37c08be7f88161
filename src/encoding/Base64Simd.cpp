#include "encoding/Base64Simd.h"

#include <cstdint>

#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>

// GCC 12's AVX-512 headers start their masked forms from an "undefined"
// register, which -Wmaybe-uninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

int base64SimdLevel()
{
    if (cpuHas(CPU_AVX512 | CPU_AVX512VBMI | CPU_AVX512VBMI2))
        return 2;
    return cpuHas(CPU_AVX2) ? 1 : 0;
}

#define VORN_B64_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

// Each 32-bit lane gets the bytes of one group as b1 b0 b2 b1, so that
// vpmultishiftqb can cut the four 6-bit values out of each lane (bit
// offsets 10, 4, 22, 16 of the lane); vpermb then looks them up in the
// alphabet, which fills one register.
VORN_B64_TARGET size_t base64EncodeSimd(const unsigned char* in, size_t n, const char* alphabet, char* out)
{
    const __m512i spread = _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10,
                                             0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122,
                                             0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
    const __m512i shifts = _mm512_set1_epi64(0x3036242a1016040aLL);
    const __m512i lookup = _mm512_loadu_si512((const void*)alphabet);
    size_t i = 0;
    for (; n - i >= 64; i += 48, out += 64) {
        const __m512i v = _mm512_permutexvar_epi8(spread, _mm512_loadu_si512((const void*)(in + i)));
        const __m512i idx = _mm512_multishift_epi64_epi8(shifts, v);
        _mm512_storeu_si512((void*)out, _mm512_permutexvar_epi8(idx, lookup));
    }
    return i;
}

// The classes of bytes 0-127 fill two registers (vpermi2b); bytes from 128
// are always passed over. The passed-over bytes are squeezed out
// (vpcompressb), the digits joined in pairs (vpmaddubsw) and pairs of pairs
// (vpmaddwd) into 24-bit lanes, and vpermb puts each lane's three bytes in
// order.
VORN_B64_TARGET size_t base64DecodeSimd(const unsigned char* s, size_t len, const unsigned char* cls,
                                        unsigned char* out, size_t* written, unsigned* acc, unsigned* nvals)
{
    const __m512i lo = _mm512_loadu_si512((const void*)cls), hi = _mm512_loadu_si512((const void*)(cls + 64));
    const __m512i pairs = _mm512_set1_epi32(0x01400140), quads = _mm512_set1_epi32(0x00011000);
    const __m512i order = _mm512_setr_epi32(0x06000102, 0x090a0405, 0x0c0d0e08, 0x16101112, 0x191a1415, 0x1c1d1e18,
                                            0x26202122, 0x292a2425, 0x2c2d2e28, 0x36303132, 0x393a3435, 0x3c3d3e38,
                                            0, 0, 0, 0);
    size_t i = 0;
    unsigned char* o = out;
    *nvals = 0;
    *acc = 0;
    while (len - i >= 64) {
        const __m512i v = _mm512_loadu_si512((const void*)(s + i));
        const uint64_t high = _mm512_movepi8_mask(v);
        const __m512i c = _mm512_permutex2var_epi8(lo, v, hi);
        const uint64_t end = _mm512_test_epi8_mask(c, _mm512_set1_epi8((char)0x80)) & ~high;
        if (end)
            break;
        const uint64_t digit = ~_mm512_test_epi8_mask(c, _mm512_set1_epi8(0x40)) & ~high;
        __m512i d = c;
        unsigned count = 64;
        if (digit != ~0ull) {
            d = _mm512_maskz_compress_epi8(digit, c);
            count = (unsigned)__builtin_popcountll(digit);
        }
        const unsigned groups = count / 4;
        const __m512i joined = _mm512_madd_epi16(_mm512_maddubs_epi16(d, pairs), quads);
        const __m512i bytes = _mm512_permutexvar_epi8(order, joined);
        _mm512_mask_storeu_epi8((void*)o, groups == 16 ? 0xFFFFFFFFFFFFull : (1ull << (3 * groups)) - 1, bytes);
        o += 3 * groups;
        i += 64;
        if (count % 4) {
            alignas(64) unsigned char left[64];
            _mm512_store_si512((void*)left, d);
            unsigned a = 0;
            for (unsigned k = 4 * groups; k < count; ++k)
                a = (a << 6) | left[k];
            *acc = a;
            *nvals = count % 4;
            break;
        }
    }
    *written = (size_t)(o - out);
    return i;
}

// Each 32-bit lane gets b1 b0 b2 b1 (vpshufb on two 12-byte halves); the
// four 6-bit values are moved into bytes by masking and 16-bit multiplies;
// the character is the value plus an offset that depends on its range
// (A-Z, a-z, 0-9, 62, 63), which vpshufb looks up from a range number.
__attribute__((target("avx2"))) size_t base64EncodeAvx2(const unsigned char* in, size_t n, char c62, char c63,
                                                        char* out)
{
    const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1, 4, 3, 5, 4,
                                            7, 6, 8, 7, 10, 9, 11, 10);
    const __m256i offsets = _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, (char)(c62 - 62), (char)(c63 - 63),
                                             'A', 0, 0, 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                             '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, (char)(c62 - 62),
                                             (char)(c63 - 63), 'A', 0, 0);
    size_t i = 0;
    for (; n - i >= 32; i += 24, out += 32) {
        __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)(in + i))),
                                            _mm_loadu_si128((const __m128i*)(in + i + 12)), 1);
        v = _mm256_shuffle_epi8(v, spread);
        // Lane bits (b0 b1 b2 = aaaaaabb bbbbcccc ccdddddd): a and c go to
        // the low six bits of bytes 0 and 2 by mulhi, b and d to bytes 1 and 3
        // by mullo.
        const __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)),
                                              _mm256_set1_epi32(0x04000040));
        const __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)),
                                              _mm256_set1_epi32(0x01000010));
        const __m256i idx = _mm256_or_si256(ac, bd);
        // Range number: 0 for 26-51, 1-10 for 52-61, 11 and 12 for 62 and 63,
        // 13 for 0-25.
        __m256i range = _mm256_subs_epu8(idx, _mm256_set1_epi8(51));
        range = _mm256_or_si256(range, _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(26), idx),
                                                        _mm256_set1_epi8(13)));
        _mm256_storeu_si256((__m256i*)out, _mm256_add_epi8(idx, _mm256_shuffle_epi8(offsets, range)));
    }
    return i;
}

namespace {

// Bytes of v within [lo, hi] (all below 0x80; bytes from 0x80 compare as
// negative and are in no range).
__attribute__((target("avx2"))) inline __m256i inRange(__m256i v, char lo, char hi)
{
    return _mm256_andnot_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(lo), v),
                               _mm256_cmpgt_epi8(_mm256_set1_epi8((char)(hi + 1)), v));
}

}  // namespace

// Each character's range gives its value (A-Z, a-z, 0-9 and the two last
// characters); a block with any other byte is left. The values are joined
// as in the AVX-512 decoder, and vpshufb puts each 128-bit lane's 12 bytes
// in order.
__attribute__((target("avx2"))) size_t base64DecodeAvx2(const unsigned char* s, size_t len, bool url,
                                                        unsigned char* out)
{
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2, 1, 0, 6, 5, 4,
                                           10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const char c62 = url ? '-' : '+', c63 = url ? '_' : '/';
    size_t i = 0;
    for (; len - i >= 64; i += 32, out += 24) {
        const __m256i v = _mm256_loadu_si256((const __m256i*)(s + i));
        const __m256i upper = inRange(v, 'A', 'Z'), lower = inRange(v, 'a', 'z'), digit = inRange(v, '0', '9');
        const __m256i is62 = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c62));
        const __m256i is63 = _mm256_cmpeq_epi8(v, _mm256_set1_epi8(c63));
        const __m256i any = _mm256_or_si256(_mm256_or_si256(upper, lower), _mm256_or_si256(digit, _mm256_or_si256(is62, is63)));
        if (_mm256_movemask_epi8(any) != -1)
            break;
        __m256i off = _mm256_and_si256(upper, _mm256_set1_epi8(-65));
        off = _mm256_or_si256(off, _mm256_and_si256(lower, _mm256_set1_epi8(-71)));
        off = _mm256_or_si256(off, _mm256_and_si256(digit, _mm256_set1_epi8(4)));
        off = _mm256_or_si256(off, _mm256_and_si256(is62, _mm256_set1_epi8((char)(62 - c62))));
        off = _mm256_or_si256(off, _mm256_and_si256(is63, _mm256_set1_epi8((char)(63 - c63))));
        const __m256i vals = _mm256_add_epi8(v, off);
        const __m256i joined = _mm256_madd_epi16(_mm256_maddubs_epi16(vals, _mm256_set1_epi32(0x01400140)),
                                                 _mm256_set1_epi32(0x00011000));
        const __m256i bytes = _mm256_shuffle_epi8(joined, order);
        // 16-byte stores, 12 bytes used: the 64 characters left leave room.
        _mm_storeu_si128((__m128i*)out, _mm256_castsi256_si128(bytes));
        _mm_storeu_si128((__m128i*)(out + 12), _mm256_extracti128_si256(bytes, 1));
    }
    return i;
}

#undef VORN_B64_TARGET

#else

int base64SimdLevel() { return 0; }
size_t base64EncodeAvx2(const unsigned char*, size_t, char, char, char*) { return 0; }
size_t base64DecodeAvx2(const unsigned char*, size_t, bool, unsigned char*) { return 0; }
size_t base64EncodeSimd(const unsigned char*, size_t, const char*, char*) { return 0; }
size_t base64DecodeSimd(const unsigned char*, size_t, const unsigned char*, unsigned char*, size_t* written,
                        unsigned* acc, unsigned* nvals)
{
    *written = 0;
    *acc = 0;
    *nvals = 0;
    return 0;
}

#endif
