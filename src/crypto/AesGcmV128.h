// The 128-bit register type of the AES-NI kernels of AES-GCM, one block a
// register (AesGcmKernelBody.h names the members). Included by
// AesGcmAesni.cpp and AesGcmAesniAvx.cpp after each defines GCM_TARGET:
// the same code in legacy SSE and in AVX encodings.
#pragma once

#include <immintrin.h>

// The members are inlined into the kernel body, with its target.
#define GCM_V GCM_TARGET static inline __attribute__((always_inline))

namespace {

struct V128 {
    using T = __m128i;
    static constexpr int L = 1;
    GCM_V T load(const void* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    GCM_V void store(void* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    GCM_V T xor_(T a, T b) { return _mm_xor_si128(a, b); }
    GCM_V T aesenc(T a, T k) { return _mm_aesenc_si128(a, k); }
    GCM_V T aesenclast(T a, T k) { return _mm_aesenclast_si128(a, k); }
    template <int Imm>
    GCM_V T clmul(T a, T b)
    {
        return _mm_clmulepi64_si128(a, b, Imm);
    }
    GCM_V T bswap(T v)
    {
        return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    }
    GCM_V T swapHalves(T v) { return _mm_shuffle_epi32(v, 0x4E); }
    GCM_V T bslli8(T v) { return _mm_slli_si128(v, 8); }
    GCM_V T bsrli8(T v) { return _mm_srli_si128(v, 8); }
    GCM_V T broadcast(__m128i x) { return x; }
    GCM_V T zero() { return _mm_setzero_si128(); }
    GCM_V T add32(T a, T b) { return _mm_add_epi32(a, b); }
    GCM_V T laneIndex() { return _mm_setzero_si128(); }
    GCM_V __m128i fold(T v) { return v; }
    GCM_V T lane0(__m128i x) { return x; }
};

}  // namespace
