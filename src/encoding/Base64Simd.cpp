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

bool base64SimdAvailable() { return cpuHas(CPU_AVX512 | CPU_AVX512VBMI | CPU_AVX512VBMI2); }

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

#undef VORN_B64_TARGET

#else

bool base64SimdAvailable() { return false; }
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
