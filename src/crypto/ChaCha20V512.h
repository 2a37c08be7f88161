// The 512-bit register type of the sixteen-block ChaCha20 kernels (the
// members ChaCha20KernelBody.h names). Included by ChaCha20Avx512.cpp and
// ChaCha20Avx512Ifma.cpp after each defines CHACHA_TARGET.
#pragma once

#include <immintrin.h>

#define CHACHA_V CHACHA_TARGET static inline __attribute__((always_inline))

namespace {

struct V512 {
    using T = __m512i;
    static constexpr bool kPairs = false;
    static constexpr int L = 16;
    CHACHA_V T add(T a, T b) { return _mm512_add_epi32(a, b); }
    CHACHA_V T xor_(T a, T b) { return _mm512_xor_si512(a, b); }
    template <int N>
    CHACHA_V T rotl(T a)
    {
        return _mm512_rol_epi32(a, N);
    }
    CHACHA_V T set1(uint32_t w)
    {
        return _mm512_set1_epi32((int)w);
    }
    CHACHA_V T laneIndex()
    {
        return _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    }
    // A 4x4 transpose in each 128-bit lane gives 16 bytes of blocks i,
    // i + 4, i + 8 and i + 12 in its four lanes; a 4x4 transpose of the
    // lanes of four such registers then gives whole blocks.
    CHACHA_V void xorStore(const T* x, const unsigned char* in,
                                                                            unsigned char* out)
    {
        T z[4][4];
        _Pragma("GCC unroll 4")
        for (int g = 0; g < 4; ++g) {
            const T a = x[4 * g], b = x[4 * g + 1], c = x[4 * g + 2], d = x[4 * g + 3];
            const T t0 = _mm512_unpacklo_epi32(a, b), t1 = _mm512_unpacklo_epi32(c, d);
            const T t2 = _mm512_unpackhi_epi32(a, b), t3 = _mm512_unpackhi_epi32(c, d);
            z[g][0] = _mm512_unpacklo_epi64(t0, t1);
            z[g][1] = _mm512_unpackhi_epi64(t0, t1);
            z[g][2] = _mm512_unpacklo_epi64(t2, t3);
            z[g][3] = _mm512_unpackhi_epi64(t2, t3);
        }
        _Pragma("GCC unroll 4")
        for (int i = 0; i < 4; ++i) {
            const T a = _mm512_shuffle_i32x4(z[0][i], z[1][i], 0x44);
            const T b = _mm512_shuffle_i32x4(z[2][i], z[3][i], 0x44);
            const T c = _mm512_shuffle_i32x4(z[0][i], z[1][i], 0xEE);
            const T d = _mm512_shuffle_i32x4(z[2][i], z[3][i], 0xEE);
            const T blk[4] = {_mm512_shuffle_i32x4(a, b, 0x88), _mm512_shuffle_i32x4(a, b, 0xDD),
                              _mm512_shuffle_i32x4(c, d, 0x88), _mm512_shuffle_i32x4(c, d, 0xDD)};
            _Pragma("GCC unroll 4")
            for (int q = 0; q < 4; ++q) {
                const size_t off = 64 * (size_t)(i + 4 * q);
                _mm512_storeu_si512(out + off, _mm512_xor_si512(_mm512_loadu_si512(in + off), blk[q]));
            }
        }
    }
};

}  // namespace
