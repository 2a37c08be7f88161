// AES-GCM on VAES and VPCLMULQDQ over 256-bit registers of two blocks:
// sixteen blocks a group (AesGcmKernelBody.h).
#include "crypto/AesGcmKernel.h"
#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>

// Wraps 256-bit intrinsics in V256, instantiates the shared kernel body with it, and hands out the
// resulting function table only if the CPU check passes. The instruction sets are enabled per
// function, so the rest of the program needs no special build flags.
#define GCM_TARGET __attribute__((target("vaes,vpclmulqdq,avx2,aes,pclmul,sse4.1,ssse3")))

// The members are inlined into the kernel body, with its target.
#define GCM_V GCM_TARGET static inline __attribute__((always_inline))

namespace {

struct V256 {
    using T = __m256i;
    static constexpr int L = 2;
    GCM_V T load(const void* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    GCM_V void store(void* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    GCM_V T xor_(T a, T b) { return _mm256_xor_si256(a, b); }
    GCM_V T aesenc(T a, T k) { return _mm256_aesenc_epi128(a, k); }
    GCM_V T aesenclast(T a, T k) { return _mm256_aesenclast_epi128(a, k); }
    // The instruction takes its selector as an immediate, hence a template parameter. Bit 0 picks
    // the half of a and bit 4 the half of b, alike in both lanes: 0x10 multiplies a's low half by
    // b's high half.
    template <int Imm>
    GCM_V T clmul(T a, T b)
    {
        return _mm256_clmulepi64_epi128(a, b, Imm);
    }
    GCM_V T bswap(T v)
    {
        return _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(_mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
                                                                               12, 13, 14, 15)));
    }
    GCM_V T swapHalves(T v) { return _mm256_shuffle_epi32(v, 0x4E); }
    GCM_V T bslli8(T v) { return _mm256_bslli_epi128(v, 8); }
    GCM_V T bsrli8(T v) { return _mm256_bsrli_epi128(v, 8); }
    GCM_V T broadcast(__m128i x) { return _mm256_broadcastsi128_si256(x); }
    GCM_V T zero() { return _mm256_setzero_si256(); }
    GCM_V T add32(T a, T b) { return _mm256_add_epi32(a, b); }
    // Arguments run from the highest element down, so the 1 lands in the upper lane's lowest 32
    // bits: added to a broadcast counter of 7 it gives 7 and 8.
    GCM_V T laneIndex() { return _mm256_set_epi32(0, 0, 0, 1, 0, 0, 0, 0); }
    GCM_V __m128i fold(T v)
    {
        return _mm_xor_si128(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    }
    GCM_V T lane0(__m128i x) { return _mm256_inserti128_si256(_mm256_setzero_si256(), x, 0); }
};

}  // namespace

#include "crypto/AesGcmKernelBody.h"

namespace {
using Entry = GcmEntry<V256, 8>;
}

const GcmKernel* gcmKernelVaesAvx2()
{
    static const GcmKernel k = {"vaes-avx2", 16, Entry::encryptBlock, Entry::ghash, Entry::seal, Entry::open};
    // These flags match the GCM_TARGET list one for one; a set enabled there but not tested here
    // could fault as an illegal instruction.
    return cpuHas(CPU_VAES | CPU_VPCLMUL | CPU_AVX2 | CPU_AESNI | CPU_PCLMUL | CPU_SSSE3 | CPU_SSE41) ? &k : nullptr;
}

#else

const GcmKernel* gcmKernelVaesAvx2() { return nullptr; }

#endif
