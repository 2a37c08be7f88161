// ChaCha20 sixteen blocks at a time on 512-bit registers (AVX-512: the
// rotations are one instruction).
#include "crypto/ChaCha20Kernel.h"
#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>

// GCC 12's AVX-512 headers start their masked forms from an "undefined"
// register, which -Wmaybe-uninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define CHACHA_TARGET __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx2")))

namespace {

struct V512 {
    using T = __m512i;
    static constexpr bool kPairs = false;
    static constexpr int L = 16;
    CHACHA_TARGET static inline __attribute__((always_inline)) T add(T a, T b) { return _mm512_add_epi32(a, b); }
    CHACHA_TARGET static inline __attribute__((always_inline)) T xor_(T a, T b) { return _mm512_xor_si512(a, b); }
    template <int N>
    CHACHA_TARGET static inline __attribute__((always_inline)) T rotl(T a)
    {
        return _mm512_rol_epi32(a, N);
    }
    CHACHA_TARGET static inline __attribute__((always_inline)) T set1(uint32_t w)
    {
        return _mm512_set1_epi32((int)w);
    }
    CHACHA_TARGET static inline __attribute__((always_inline)) T laneIndex()
    {
        return _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    }
    // A 4x4 transpose in each 128-bit lane gives 16 bytes of blocks i,
    // i + 4, i + 8 and i + 12 in its four lanes; a 4x4 transpose of the
    // lanes of four such registers then gives whole blocks.
    CHACHA_TARGET static inline __attribute__((always_inline)) void xorStore(const T* x, const unsigned char* in,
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

#include "crypto/ChaCha20KernelBody.h"

const ChaChaKernel* chachaKernelAvx512()
{
    static const ChaChaKernel k = {"avx512", 16, ChaChaRun<V512>::blocks, nullptr, nullptr};
    return cpuHas(CPU_AVX512) ? &k : nullptr;
}

#else

const ChaChaKernel* chachaKernelAvx512() { return nullptr; }

#endif
