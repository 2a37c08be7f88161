// The 128-bit register type of the four-block ChaCha20 kernels (the
// members ChaCha20KernelBody.h names). Included by ChaCha20Ssse3.cpp and
// ChaCha20Avx.cpp after each defines CHACHA_TARGET: the same code in SSE
// and in AVX encodings.
#pragma once

#include <immintrin.h>

#define CHACHA_V CHACHA_TARGET static inline __attribute__((always_inline))

namespace {

struct V128 {
    using T = __m128i;
    static constexpr bool kPairs = true;
    static constexpr int L = 4;
    CHACHA_V T add(T a, T b) { return _mm_add_epi32(a, b); }
    CHACHA_V T xor_(T a, T b) { return _mm_xor_si128(a, b); }
    template <int N>
    CHACHA_V T rotl(T a)
    {
        if (N == 16)
            return _mm_shuffle_epi8(a, _mm_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
        if (N == 8)
            return _mm_shuffle_epi8(a, _mm_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3));
        return _mm_or_si128(_mm_slli_epi32(a, N), _mm_srli_epi32(a, 32 - N));
    }
    CHACHA_V T set1(uint32_t w) { return _mm_set1_epi32((int)w); }
    CHACHA_V T laneIndex() { return _mm_set_epi32(3, 2, 1, 0); }
    // Words 4g..4g+3 of the four blocks: a 4x4 transpose per group.
    CHACHA_V void xorStore(const T* x, const unsigned char* in,
                                                                            unsigned char* out)
    {
        _Pragma("GCC unroll 4")
        for (int g = 0; g < 4; ++g) {
            const T a = x[4 * g], b = x[4 * g + 1], c = x[4 * g + 2], d = x[4 * g + 3];
            const T t0 = _mm_unpacklo_epi32(a, b), t1 = _mm_unpacklo_epi32(c, d);
            const T t2 = _mm_unpackhi_epi32(a, b), t3 = _mm_unpackhi_epi32(c, d);
            const T blk[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1), _mm_unpacklo_epi64(t2, t3),
                              _mm_unpackhi_epi64(t2, t3)};
            _Pragma("GCC unroll 4")
        for (int i = 0; i < 4; ++i) {
                const size_t off = 64 * i + 16 * g;
                const T m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + off));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(out + off), _mm_xor_si128(m, blk[i]));
            }
        }
    }
};

}  // namespace
