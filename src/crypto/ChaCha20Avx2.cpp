// ChaCha20 eight blocks at a time on 256-bit registers (AVX2).
#include "crypto/ChaCha20Kernel.h"
#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Applied function by function, so the rest of the file needs no AVX2 to run, chachaKernelAvx2's
// CPU check included. It must be defined before ChaCha20KernelBody.h, whose functions carry it
// too: an always_inline function cannot be inlined into a caller that lacks its target.
#define CHACHA_TARGET __attribute__((target("avx2")))

namespace {

struct V256 {
    using T = __m256i;
    // The sixteen state words alone would fill the sixteen registers, leaving none for
    // temporaries.
    static constexpr bool kPairs = true;
    static constexpr int L = 8;
    CHACHA_TARGET static inline __attribute__((always_inline)) T add(T a, T b) { return _mm256_add_epi32(a, b); }
    CHACHA_TARGET static inline __attribute__((always_inline)) T xor_(T a, T b) { return _mm256_xor_si256(a, b); }
    template <int N>
    CHACHA_TARGET static inline __attribute__((always_inline)) T rotl(T a)
    {
        // A rotation by whole bytes is one shuffle instead of two shifts and an OR. The shuffle
        // works within each 128-bit half, so the indexes appear twice; 0x11223344 becomes
        // 0x33441122.
        if (N == 16)
            return _mm256_shuffle_epi8(a, _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13,
                                                          12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2));
        // Result byte 0 takes source byte 3: 0x11223344 becomes 0x22334411.
        if (N == 8)
            return _mm256_shuffle_epi8(a, _mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3, 14,
                                                          13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3));
        // Rotations by 12 and 7 cross byte boundaries, so no byte shuffle can do them.
        return _mm256_or_si256(_mm256_slli_epi32(a, N), _mm256_srli_epi32(a, 32 - N));
    }
    CHACHA_TARGET static inline __attribute__((always_inline)) T set1(uint32_t w)
    {
        return _mm256_set1_epi32((int)w);
    }
    CHACHA_TARGET static inline __attribute__((always_inline)) T laneIndex()
    {
        return _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    }
    // A 4x4 transpose in each 128-bit half gives 16 bytes of block i (low
    // half) and of block i + 4 (high half); the halves are then paired.
    CHACHA_TARGET static inline __attribute__((always_inline)) void xorStore(const T* x, const unsigned char* in,
                                                                            unsigned char* out)
    {
        T y[4][4];
        _Pragma("GCC unroll 4")
        for (int g = 0; g < 4; ++g) {
            // Lane n of a to d holds words 4g to 4g + 3 of block n. The unpacks collect them by
            // block: for g = 1, y[1][2] holds words 4 to 7 of block 2 and of block 6.
            const T a = x[4 * g], b = x[4 * g + 1], c = x[4 * g + 2], d = x[4 * g + 3];
            const T t0 = _mm256_unpacklo_epi32(a, b), t1 = _mm256_unpacklo_epi32(c, d);
            const T t2 = _mm256_unpackhi_epi32(a, b), t3 = _mm256_unpackhi_epi32(c, d);
            y[g][0] = _mm256_unpacklo_epi64(t0, t1);
            y[g][1] = _mm256_unpackhi_epi64(t0, t1);
            y[g][2] = _mm256_unpacklo_epi64(t2, t3);
            y[g][3] = _mm256_unpackhi_epi64(t2, t3);
        }
        _Pragma("GCC unroll 4")
        for (int i = 0; i < 4; ++i) {
            // 0x20 joins the low halves (block i), 0x31 the high halves (block i + 4); each part
            // is 32 consecutive bytes of one block. For i = 1 they go to offsets 64, 96, 320 and
            // 352.
            const T parts[4] = {_mm256_permute2x128_si256(y[0][i], y[1][i], 0x20),
                                _mm256_permute2x128_si256(y[2][i], y[3][i], 0x20),
                                _mm256_permute2x128_si256(y[0][i], y[1][i], 0x31),
                                _mm256_permute2x128_si256(y[2][i], y[3][i], 0x31)};
            const size_t offs[4] = {64 * (size_t)i, 64 * (size_t)i + 32, 64 * (size_t)(i + 4),
                                    64 * (size_t)(i + 4) + 32};
            _Pragma("GCC unroll 4")
            for (int p = 0; p < 4; ++p) {
                // Each 32 bytes are loaded before the same offset is stored, so out may be in.
                const T m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + offs[p]));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + offs[p]), _mm256_xor_si256(m, parts[p]));
            }
        }
    }
};

}  // namespace

#include "crypto/ChaCha20KernelBody.h"

const ChaChaKernel* chachaKernelAvx2()
{
    // The width must equal V256::L, since callers count data in groups of that many blocks.
    // ScalarMac hashes 32 Poly1305 blocks a group, three or four after each double round.
    static const ChaChaKernel k = {"avx2", 8, ChaChaRun<V256>::blocks, ChaChaRun<V256>::blocksSeal<ScalarMac>,
                                   ChaChaRun<V256>::blocksOpen<ScalarMac>};
    return cpuHas(CPU_AVX2) ? &k : nullptr;
}

#else

const ChaChaKernel* chachaKernelAvx2() { return nullptr; }

#endif
