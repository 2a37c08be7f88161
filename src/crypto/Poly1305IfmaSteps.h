// Poly1305 eight blocks at a time on AVX-512 IFMA, in 44-bit limbs
// (vpmadd52luq/vpmadd52huq give the low and high 52 bits of each
// product): lane j accumulates every eighth block, multiplied by r^8 per
// step, and the last step multiplies each lane by the power of r its place
// needs before the lanes are summed. Included by Poly1305Ifma.cpp and by
// the AVX-512 ChaCha20 kernel (which hashes between its rounds) after each
// defines P44_TARGET.
#pragma once

#include <immintrin.h>

#include "crypto/Poly1305Kernel.h"

#define P44_INLINE P44_TARGET inline __attribute__((always_inline))

namespace {

struct Key44 {
    __m512i r0, r1, r2, s1, s2;  // s = 20 r: 2^132 is 20 modulo p
};

P44_INLINE Key44 key44(__m512i r0, __m512i r1, __m512i r2)
{
    return {r0, r1, r2, _mm512_add_epi64(_mm512_slli_epi64(r1, 4), _mm512_slli_epi64(r1, 2)),
            _mm512_add_epi64(_mm512_slli_epi64(r2, 4), _mm512_slli_epi64(r2, 2))};
}

// One limb of a product, three multiply-adds into one register: the low
// or the high 52 bits of h0 * a + h1 * b + h2 * c.
P44_INLINE __m512i sumLo(__m512i z, __m512i h0, __m512i h1, __m512i h2, __m512i a, __m512i b, __m512i c)
{
    return _mm512_madd52lo_epu64(_mm512_madd52lo_epu64(_mm512_madd52lo_epu64(z, h0, a), h1, b), h2, c);
}

P44_INLINE __m512i sumHi(__m512i z, __m512i h0, __m512i h1, __m512i h2, __m512i a, __m512i b, __m512i c)
{
    return _mm512_madd52hi_epu64(_mm512_madd52hi_epu64(_mm512_madd52hi_epu64(z, h0, a), h1, b), h2, c);
}

// h = h * r, the carries taken in one step side by side: limbs 0 and 1
// below 2^44 and limb 2 below 2^42, plus a few bits each, which leaves them
// below 2^52 for the next product once a block is added.
P44_INLINE void mulReduce(__m512i& h0, __m512i& h1, __m512i& h2, const Key44& k)
{
    const __m512i z = _mm512_setzero_si512();
    const __m512i lo0 = sumLo(z, h0, h1, h2, k.r0, k.s2, k.s1), hi0 = sumHi(z, h0, h1, h2, k.r0, k.s2, k.s1);
    const __m512i lo1 = sumLo(z, h0, h1, h2, k.r1, k.r0, k.s2), hi1 = sumHi(z, h0, h1, h2, k.r1, k.r0, k.s2);
    const __m512i lo2 = sumLo(z, h0, h1, h2, k.r2, k.r1, k.r0), hi2 = sumHi(z, h0, h1, h2, k.r2, k.r1, k.r0);
    // The high halves weigh 2^52 = 2^44 * 2^8 more than their low halves;
    // hi2 lands on 2^140, which is 5 * 2^10 modulo p.
    const __m512i m44 = _mm512_set1_epi64(0xfffffffffffll);
    const __m512i m42 = _mm512_set1_epi64(0x3ffffffffffll);
    const __m512i t0 = _mm512_add_epi64(lo0, _mm512_add_epi64(_mm512_slli_epi64(hi2, 12), _mm512_slli_epi64(hi2, 10)));
    const __m512i t1 = _mm512_add_epi64(lo1, _mm512_slli_epi64(hi0, 8));
    const __m512i t2 = _mm512_add_epi64(lo2, _mm512_slli_epi64(hi1, 8));
    const __m512i c2 = _mm512_srli_epi64(t2, 42);
    h0 = _mm512_add_epi64(_mm512_and_si512(t0, m44), _mm512_add_epi64(c2, _mm512_slli_epi64(c2, 2)));
    h1 = _mm512_add_epi64(_mm512_and_si512(t1, m44), _mm512_srli_epi64(t0, 44));
    h2 = _mm512_add_epi64(_mm512_and_si512(t2, m42), _mm512_srli_epi64(t1, 44));
}

// Eight blocks, lanes in the order 0, 4, 1, 5, 2, 6, 3, 7, added to h
// with 2^128 each.
P44_INLINE void addBlocks(__m512i& h0, __m512i& h1, __m512i& h2, const unsigned char* p)
{
    const __m512i a = _mm512_loadu_si512(p);
    const __m512i b = _mm512_loadu_si512(p + 64);
    const __m512i lo = _mm512_unpacklo_epi64(a, b);
    const __m512i hi = _mm512_unpackhi_epi64(a, b);
    const __m512i m44 = _mm512_set1_epi64(0xfffffffffffll);
    h0 = _mm512_add_epi64(h0, _mm512_and_si512(lo, m44));
    h1 = _mm512_add_epi64(h1, _mm512_and_si512(_mm512_or_si512(_mm512_srli_epi64(lo, 44), _mm512_slli_epi64(hi, 20)),
                                               m44));
    h2 = _mm512_add_epi64(h2, _mm512_or_si512(_mm512_srli_epi64(hi, 24), _mm512_set1_epi64(1ll << 40)));
}

// The accumulator of one run over the state: begin, steps of eight blocks
// (the very last one marked), end.
struct Ifma44 {
    __m512i h0, h1, h2;
    Key44 step, last;

    P44_INLINE void begin(const Poly1305State& st)
    {
        step = key44(_mm512_set1_epi64((long long)st.r44[7][0]), _mm512_set1_epi64((long long)st.r44[7][1]),
                     _mm512_set1_epi64((long long)st.r44[7][2]));
        // Lane j holds block order[j] of each group: its last step takes
        // r^(8 - order[j]).
        static const int order[8] = {0, 4, 1, 5, 2, 6, 3, 7};
        long long f[3][8];
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 3; ++i)
                f[i][j] = (long long)st.r44[7 - order[j]][i];
        last = key44(_mm512_loadu_si512(f[0]), _mm512_loadu_si512(f[1]), _mm512_loadu_si512(f[2]));
        uint64_t h44[3];
        poly1305To44(st.h, h44);
        h0 = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, (long long)h44[0]);
        h1 = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, (long long)h44[1]);
        h2 = _mm512_set_epi64(0, 0, 0, 0, 0, 0, 0, (long long)h44[2]);
    }
    P44_INLINE void blocks8(const unsigned char* p, bool final)
    {
        addBlocks(h0, h1, h2, p);
        mulReduce(h0, h1, h2, final ? last : step);
    }
    P44_INLINE void end(Poly1305State& st) const
    {
        uint64_t l[3] = {(uint64_t)_mm512_reduce_add_epi64(h0), (uint64_t)_mm512_reduce_add_epi64(h1),
                         (uint64_t)_mm512_reduce_add_epi64(h2)};
        l[1] += l[0] >> 44;
        l[0] &= 0xfffffffffffull;
        l[2] += l[1] >> 44;
        l[1] &= 0xfffffffffffull;
        const uint64_t c = l[2] >> 42;
        l[2] &= 0x3ffffffffffull;
        l[0] += c * 5;
        poly1305From44(l, st.h);
    }
};

}  // namespace
