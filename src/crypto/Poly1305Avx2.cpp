// Poly1305 four blocks at a time on AVX2, in 26-bit limbs (vpmuludq takes
// 32 bits of each 64-bit lane; Poly1305Vec26Body.h).
#include "crypto/CpuFeatures.h"
#include "crypto/Poly1305Kernel.h"

#if defined(__x86_64__)
#include <immintrin.h>

// AVX2 is enabled function by function, so the rest of the program can target a plainer CPU.
#define P26_TARGET __attribute__((target("avx2")))
#define P26_V P26_TARGET static inline __attribute__((always_inline))

namespace {

// The vector operations that the shared Poly26 template is built on.
struct V256 {
    using T = __m256i;
    static constexpr int L = 4;
    // The lanes hold blocks 0, 2, 1, 3 (the unpack of two loads).
    static constexpr int kOrder[4] = {0, 2, 1, 3};
    // Multiplies the low 32 bits of each lane, so limbs must stay below 2^32 when they get here.
    P26_V T mul(T a, T b) { return _mm256_mul_epu32(a, b); }
    P26_V T add(T a, T b) { return _mm256_add_epi64(a, b); }
    P26_V T and_(T a, T b) { return _mm256_and_si256(a, b); }
    P26_V T or_(T a, T b) { return _mm256_or_si256(a, b); }
    template <int N>
    P26_V T srli(T a)
    {
        return _mm256_srli_epi64(a, N);
    }
    template <int N>
    P26_V T slli(T a)
    {
        return _mm256_slli_epi64(a, N);
    }
    P26_V T set1(uint64_t v) { return _mm256_set1_epi64x((long long)v); }
    P26_V T lanes(const uint64_t* v)
    {
        // The intrinsic takes its highest lane first, so the reversed arguments put v[0] in lane
        // 0.
        return _mm256_set_epi64x((long long)v[3], (long long)v[2], (long long)v[1], (long long)v[0]);
    }
    P26_V T lane0(uint64_t v) { return _mm256_set_epi64x(0, 0, 0, (long long)v); }
    P26_V void loadBlocks(const unsigned char* p, T& lo, T& hi)
    {
        const T a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const T b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        // Unpacking works within 128-bit halves: lo gets the low words of blocks 0, 2, 1, 3 and hi
        // their high words.
        lo = _mm256_unpacklo_epi64(a, b);
        hi = _mm256_unpackhi_epi64(a, b);
    }
    P26_V uint64_t sum(T v)
    {
        const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        return (uint64_t)_mm_cvtsi128_si64(s) + (uint64_t)_mm_extract_epi64(s, 1);
    }
};

}  // namespace

#include "crypto/Poly1305Vec26Body.h"

const Poly1305Kernel* poly1305KernelAvx2()
{
    // Four blocks per group, and runs under 16 blocks (256 bytes) stay with the scalar code.
    static const Poly1305Kernel k = {"avx2", 4, 16, Poly26<V256>::blocks};
    return cpuHas(CPU_AVX2) ? &k : nullptr;
}

#else

// Null makes init() settle for the scalar code.
const Poly1305Kernel* poly1305KernelAvx2() { return nullptr; }

#endif
