// AES-GCM on AES-NI and PCLMULQDQ over 128-bit registers: eight blocks a
// group (AesGcmKernelBody.h).
#include "crypto/AesGcmKernel.h"
#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define GCM_TARGET __attribute__((target("aes,pclmul,sse4.1,ssse3")))

namespace {

struct V128 {
    using T = __m128i;
    static constexpr int L = 1;
    GCM_TARGET static inline __attribute__((always_inline)) T load(const void* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    GCM_TARGET static inline __attribute__((always_inline)) void store(void* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    GCM_TARGET static inline __attribute__((always_inline)) T xor_(T a, T b) { return _mm_xor_si128(a, b); }
    GCM_TARGET static inline __attribute__((always_inline)) T aesenc(T a, T k) { return _mm_aesenc_si128(a, k); }
    GCM_TARGET static inline __attribute__((always_inline)) T aesenclast(T a, T k) { return _mm_aesenclast_si128(a, k); }
    template <int Imm>
    GCM_TARGET static inline __attribute__((always_inline)) T clmul(T a, T b)
    {
        return _mm_clmulepi64_si128(a, b, Imm);
    }
    GCM_TARGET static inline __attribute__((always_inline)) T bswap(T v)
    {
        return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    }
    GCM_TARGET static inline __attribute__((always_inline)) T bslli8(T v) { return _mm_slli_si128(v, 8); }
    GCM_TARGET static inline __attribute__((always_inline)) T bsrli8(T v) { return _mm_srli_si128(v, 8); }
    GCM_TARGET static inline __attribute__((always_inline)) T broadcast(__m128i x) { return x; }
    GCM_TARGET static inline __attribute__((always_inline)) T zero() { return _mm_setzero_si128(); }
    GCM_TARGET static inline __attribute__((always_inline)) T add32(T a, T b) { return _mm_add_epi32(a, b); }
    GCM_TARGET static inline __attribute__((always_inline)) T laneIndex() { return _mm_setzero_si128(); }
    GCM_TARGET static inline __attribute__((always_inline)) __m128i fold(T v) { return v; }
    GCM_TARGET static inline __attribute__((always_inline)) T lane0(__m128i x) { return x; }
};

}  // namespace

#include "crypto/AesGcmKernelBody.h"

namespace {
using Entry = GcmEntry<V128, 8>;
}

const GcmKernel* gcmKernelAesni()
{
    static const GcmKernel k = {"aesni", 8, Entry::encryptBlock, Entry::ghash, Entry::seal, Entry::open};
    return cpuHas(CPU_AESNI | CPU_PCLMUL | CPU_SSSE3 | CPU_SSE41) ? &k : nullptr;
}

#else

const GcmKernel* gcmKernelAesni() { return nullptr; }

#endif
