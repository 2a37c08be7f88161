// AES-GCM on VAES and VPCLMULQDQ over 512-bit registers of four blocks:
// thirty-two blocks a group (AesGcmKernelBody.h).
#include "crypto/AesGcmKernel.h"
#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>

// GCC 12's AVX-512 headers start their masked forms from an "undefined"
// register, which -Wmaybe-uninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// Builds the shared kernel body over 512-bit registers by way of V512, then publishes its entry
// points through one getter that returns null when the CPU check fails. GCM_TARGET has to precede
// the body's include, since the always-inline members can only be inlined into functions with a
// compatible target.
#define GCM_TARGET \
    __attribute__((target("vaes,vpclmulqdq,avx512f,avx512bw,avx512vl,avx512dq,avx2,aes,pclmul,sse4.1,ssse3")))

// The members are inlined into the kernel body, with its target.
#define GCM_V GCM_TARGET static inline __attribute__((always_inline))

namespace {

struct V512 {
    using T = __m512i;
    static constexpr int L = 4;
    GCM_V T load(const void* p) { return _mm512_loadu_si512(p); }
    GCM_V void store(void* p, T v) { _mm512_storeu_si512(p, v); }
    GCM_V T xor_(T a, T b) { return _mm512_xor_si512(a, b); }
    GCM_V T aesenc(T a, T k) { return _mm512_aesenc_epi128(a, k); }
    GCM_V T aesenclast(T a, T k) { return _mm512_aesenclast_epi128(a, k); }
    template <int Imm>
    GCM_V T clmul(T a, T b)
    {
        return _mm512_clmulepi64_epi128(a, b, Imm);
    }
    GCM_V T bswap(T v)
    {
        return _mm512_shuffle_epi8(v, _mm512_broadcast_i32x4(_mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                                                          13, 14, 15)));
    }
    // 0x4E picks 32-bit elements 2, 3, 0, 1 in each lane, exchanging its 64-bit halves. The cast
    // is needed because this intrinsic takes an enum, to which C++ does not convert an int.
    GCM_V T swapHalves(T v) { return _mm512_shuffle_epi32(v, (_MM_PERM_ENUM)0x4E); }
    // Shifts within each 128-bit lane, so no bytes cross from one block to the next.
    GCM_V T bslli8(T v) { return _mm512_bslli_epi128(v, 8); }
    GCM_V T bsrli8(T v) { return _mm512_bsrli_epi128(v, 8); }
    GCM_V T broadcast(__m128i x) { return _mm512_broadcast_i32x4(x); }
    GCM_V T zero() { return _mm512_setzero_si512(); }
    GCM_V T add32(T a, T b) { return _mm512_add_epi32(a, b); }
    GCM_V T laneIndex()
    {
        // Lanes 0 to 3 get 0 to 3 in their lowest 32 bits. With add32, a counter of 0xFFFFFFFE
        // yields 0xFFFFFFFE, 0xFFFFFFFF, 0, 1, with no carry into the neighbouring element.
        return _mm512_set_epi32(0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0);
    }
    GCM_V __m128i fold(T v)
    {
        // Lanes a, b, c, d first become a^c and b^d, then the XOR of all four.
        const __m256i h = _mm256_xor_si256(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
        return _mm_xor_si128(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
    }
    // The other three lanes are zeroed, so XORing the result into a register changes its first
    // block alone.
    GCM_V T lane0(__m128i x) { return _mm512_inserti32x4(_mm512_setzero_si512(), x, 0); }
};

}  // namespace

#include "crypto/AesGcmKernelBody.h"

namespace {
using Entry = GcmEntry<V512, 8>;
}

const GcmKernel* gcmKernelVaesAvx512()
{
    static const GcmKernel k = {"vaes-avx512", 32, Entry::encryptBlock, Entry::ghash, Entry::seal, Entry::open};
    return cpuHas(CPU_AVX512 | CPU_VAES | CPU_VPCLMUL | CPU_AVX2 | CPU_AESNI | CPU_PCLMUL | CPU_SSSE3 | CPU_SSE41)
               ? &k
               : nullptr;
}

#else

const GcmKernel* gcmKernelVaesAvx512() { return nullptr; }

#endif
