// Poly1305 four blocks at a time on AVX2, in 26-bit limbs (vpmuludq takes
// 32 bits of each 64-bit lane): lane j accumulates every fourth block,
// multiplied by r^4 per step, and the last step multiplies each lane by the
// power of r its place needs before the lanes are summed.
#include "crypto/CpuFeatures.h"
#include "crypto/Poly1305Kernel.h"

#if defined(__x86_64__)
#include <immintrin.h>

#define P26_TARGET __attribute__((target("avx2")))
#define P26_INLINE P26_TARGET inline __attribute__((always_inline))

namespace {

struct Limbs {
    __m256i v[5];
};

// h * r (r's limbs r, their fives s) with a partial carry: every limb
// below 2^27 after it.
P26_INLINE void mulReduce(Limbs& h, const __m256i* r, const __m256i* s)
{
    const __m256i* x = h.v;
    __m256i d0 = _mm256_mul_epu32(x[0], r[0]);
    __m256i d1 = _mm256_mul_epu32(x[0], r[1]);
    __m256i d2 = _mm256_mul_epu32(x[0], r[2]);
    __m256i d3 = _mm256_mul_epu32(x[0], r[3]);
    __m256i d4 = _mm256_mul_epu32(x[0], r[4]);
    d0 = _mm256_add_epi64(d0, _mm256_mul_epu32(x[1], s[4]));
    d1 = _mm256_add_epi64(d1, _mm256_mul_epu32(x[1], r[0]));
    d2 = _mm256_add_epi64(d2, _mm256_mul_epu32(x[1], r[1]));
    d3 = _mm256_add_epi64(d3, _mm256_mul_epu32(x[1], r[2]));
    d4 = _mm256_add_epi64(d4, _mm256_mul_epu32(x[1], r[3]));
    d0 = _mm256_add_epi64(d0, _mm256_mul_epu32(x[2], s[3]));
    d1 = _mm256_add_epi64(d1, _mm256_mul_epu32(x[2], s[4]));
    d2 = _mm256_add_epi64(d2, _mm256_mul_epu32(x[2], r[0]));
    d3 = _mm256_add_epi64(d3, _mm256_mul_epu32(x[2], r[1]));
    d4 = _mm256_add_epi64(d4, _mm256_mul_epu32(x[2], r[2]));
    d0 = _mm256_add_epi64(d0, _mm256_mul_epu32(x[3], s[2]));
    d1 = _mm256_add_epi64(d1, _mm256_mul_epu32(x[3], s[3]));
    d2 = _mm256_add_epi64(d2, _mm256_mul_epu32(x[3], s[4]));
    d3 = _mm256_add_epi64(d3, _mm256_mul_epu32(x[3], r[0]));
    d4 = _mm256_add_epi64(d4, _mm256_mul_epu32(x[3], r[1]));
    d0 = _mm256_add_epi64(d0, _mm256_mul_epu32(x[4], s[1]));
    d1 = _mm256_add_epi64(d1, _mm256_mul_epu32(x[4], s[2]));
    d2 = _mm256_add_epi64(d2, _mm256_mul_epu32(x[4], s[3]));
    d3 = _mm256_add_epi64(d3, _mm256_mul_epu32(x[4], s[4]));
    d4 = _mm256_add_epi64(d4, _mm256_mul_epu32(x[4], r[0]));

    const __m256i m = _mm256_set1_epi64x(0x3ffffff);
    // Two carry chains side by side: 0 -> 1 and 3 -> 4, then 1 -> 2 and
    // 4 -> 0 (times 5), then 2 -> 3 and 0 -> 1.
    __m256i c = _mm256_srli_epi64(d0, 26);
    __m256i e = _mm256_srli_epi64(d3, 26);
    d0 = _mm256_and_si256(d0, m);
    d3 = _mm256_and_si256(d3, m);
    d1 = _mm256_add_epi64(d1, c);
    d4 = _mm256_add_epi64(d4, e);
    c = _mm256_srli_epi64(d1, 26);
    e = _mm256_srli_epi64(d4, 26);
    d1 = _mm256_and_si256(d1, m);
    d4 = _mm256_and_si256(d4, m);
    d2 = _mm256_add_epi64(d2, c);
    d0 = _mm256_add_epi64(d0, _mm256_add_epi64(e, _mm256_slli_epi64(e, 2)));
    c = _mm256_srli_epi64(d2, 26);
    e = _mm256_srli_epi64(d0, 26);
    d2 = _mm256_and_si256(d2, m);
    d0 = _mm256_and_si256(d0, m);
    d3 = _mm256_add_epi64(d3, c);
    d1 = _mm256_add_epi64(d1, e);
    c = _mm256_srli_epi64(d3, 26);
    d3 = _mm256_and_si256(d3, m);
    d4 = _mm256_add_epi64(d4, c);
    h.v[0] = d0;
    h.v[1] = d1;
    h.v[2] = d2;
    h.v[3] = d3;
    h.v[4] = d4;
}

// Four blocks, lanes in the order 0, 2, 1, 3, added to h with 2^128 each.
P26_INLINE void addBlocks(Limbs& h, const unsigned char* p)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i lo = _mm256_unpacklo_epi64(a, b);
    const __m256i hi = _mm256_unpackhi_epi64(a, b);
    const __m256i m = _mm256_set1_epi64x(0x3ffffff);
    h.v[0] = _mm256_add_epi64(h.v[0], _mm256_and_si256(lo, m));
    h.v[1] = _mm256_add_epi64(h.v[1], _mm256_and_si256(_mm256_srli_epi64(lo, 26), m));
    h.v[2] = _mm256_add_epi64(
        h.v[2], _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)), m));
    h.v[3] = _mm256_add_epi64(h.v[3], _mm256_and_si256(_mm256_srli_epi64(hi, 14), m));
    h.v[4] = _mm256_add_epi64(h.v[4], _mm256_or_si256(_mm256_srli_epi64(hi, 40), _mm256_set1_epi64x(1 << 24)));
}

P26_INLINE uint64_t laneSum(__m256i v)
{
    const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    return (uint64_t)_mm_cvtsi128_si64(s) + (uint64_t)_mm_extract_epi64(s, 1);
}

P26_TARGET void blocks(Poly1305State& st, const unsigned char* p, size_t groups)
{
    __m256i r[5], s[5], rf[5], sf[5];
    // r^4 in every lane for the steps, and r^4, r^2, r^3, r for the lanes'
    // last step.
    for (int i = 0; i < 5; ++i) {
        r[i] = _mm256_set1_epi64x((long long)st.r26[3][i]);
        rf[i] = _mm256_set_epi64x((long long)st.r26[0][i], (long long)st.r26[2][i], (long long)st.r26[1][i],
                                  (long long)st.r26[3][i]);
        s[i] = _mm256_add_epi64(r[i], _mm256_slli_epi64(r[i], 2));
        sf[i] = _mm256_add_epi64(rf[i], _mm256_slli_epi64(rf[i], 2));
    }
    uint64_t h26[5];
    poly1305To26(st.h, h26);
    Limbs h;
    for (int i = 0; i < 5; ++i)
        h.v[i] = _mm256_set_epi64x(0, 0, 0, (long long)h26[i]);
    for (; groups > 1; --groups, p += 64) {
        addBlocks(h, p);
        mulReduce(h, r, s);
    }
    addBlocks(h, p);
    mulReduce(h, rf, sf);
    uint64_t l[5];
    for (int i = 0; i < 5; ++i)
        l[i] = laneSum(h.v[i]);
    uint64_t c = 0;
    for (int i = 0; i < 5; ++i) {
        l[i] += c;
        c = l[i] >> 26;
        l[i] &= 0x3ffffff;
    }
    l[0] += c * 5;
    poly1305From26(l, st.h);
}

}  // namespace

const Poly1305Kernel* poly1305KernelAvx2()
{
    static const Poly1305Kernel k = {"avx2", 4, 16, blocks};
    return cpuHas(CPU_AVX2) ? &k : nullptr;
}

#else

const Poly1305Kernel* poly1305KernelAvx2() { return nullptr; }

#endif
