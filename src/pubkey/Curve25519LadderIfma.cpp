// RFC 7748's ladder on AVX-512 IFMA: the four field elements of a step
// (x2, z2, x3, z3) ride the four 64-bit lanes of YMM registers, one
// register per 51-bit limb, so the step's multiplications run four at a
// time on vpmadd52luq/vpmadd52huq: (A A, B B, D A, C B), then
// (AA BB, (DA + CB)^2, (DA - CB)^2, E (BB + 121666 E)), then the one by x1.
// The swap is a masked blend of the lanes; nothing branches or indexes
// memory by the scalar. The projective result goes back to the caller for
// its inversion (Curve25519Fe64Adx.cpp).
#include "pubkey/Curve25519LadderIfma.h"

#include "pubkey/Curve25519Curve.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

namespace {

#define VN_IFMA_FN __attribute__((target("avx2,avx512f,avx512vl,avx512ifma")))
#define VN_IFMA_INLINE __attribute__((target("avx2,avx512f,avx512vl,avx512ifma"), always_inline)) inline

// Four field elements: limb i of lane k is bits 51 i.. of element k.
struct V {
    __m256i l[5];
};

VN_IFMA_INLINE __m256i mask51() { return _mm256_set1_epi64x((1ll << 51) - 1); }

// Limbs below 2^51 + 2^9 again, for inputs below 2^60: every limb's carry
// moves up at once, the top one back as 19.
VN_IFMA_INLINE void weak(V& a)
{
    const __m256i m = mask51();
    __m256i c[5];
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) {
        c[i] = _mm256_srli_epi64(a.l[i], 51);
        a.l[i] = _mm256_and_si256(a.l[i], m);
    }
    const __m256i c19 = _mm256_add_epi64(_mm256_add_epi64(_mm256_slli_epi64(c[4], 4), _mm256_slli_epi64(c[4], 1)), c[4]);
    a.l[0] = _mm256_add_epi64(a.l[0], c19);
#pragma GCC unroll 5
    for (int i = 1; i < 5; ++i)
        a.l[i] = _mm256_add_epi64(a.l[i], c[i - 1]);
}

// Column sums below 2^61 carried into limbs in one parallel step: each
// column's carry (below 2^10) moves up, the top one back as 19, so every
// limb ends below 2^51 + 2^15.
VN_IFMA_INLINE __m256i times19(__m256i x);
VN_IFMA_INLINE void carryColumns(V& r, __m256i c[5])
{
    const __m256i m = mask51();
    __m256i t[5];
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i)
        t[i] = _mm256_srli_epi64(c[i], 51);
    r.l[0] = _mm256_add_epi64(_mm256_and_si256(c[0], m), times19(t[4]));
#pragma GCC unroll 5
    for (int i = 1; i < 5; ++i)
        r.l[i] = _mm256_add_epi64(_mm256_and_si256(c[i], m), t[i - 1]);
}

VN_IFMA_INLINE __m256i times19(__m256i x)
{
    return _mm256_add_epi64(_mm256_add_epi64(_mm256_slli_epi64(x, 4), _mm256_slli_epi64(x, 1)), x);
}

// r = a b lane by lane, limbs of a and b below 2^52. A product a_i b_j is
// lo + hi 2^52: lo goes to column i + j, 2 hi to column i + j + 1 (limbs are
// 2^51 apart); columns 5..9 come back times 19.
VN_IFMA_INLINE void mul(V& r, const V& a, const V& b)
{
    // Two accumulators a column (even and odd i), so no chain of
    // dependent multiply-adds is longer than three.
    const __m256i z = _mm256_setzero_si256();
    __m256i lo[2][9], hi[2][9];
#pragma GCC unroll 9
    for (int k = 0; k < 9; ++k)
        lo[0][k] = lo[1][k] = hi[0][k] = hi[1][k] = z;
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) {
#pragma GCC unroll 5
        for (int j = 0; j < 5; ++j) {
            lo[i & 1][i + j] = _mm256_madd52lo_epu64(lo[i & 1][i + j], a.l[i], b.l[j]);
            hi[i & 1][i + j] = _mm256_madd52hi_epu64(hi[i & 1][i + j], a.l[i], b.l[j]);
        }
    }
    __m256i l[9], h[9];
#pragma GCC unroll 9
    for (int k = 0; k < 9; ++k) {
        l[k] = _mm256_add_epi64(lo[0][k], lo[1][k]);
        h[k] = _mm256_add_epi64(hi[0][k], hi[1][k]);
    }
    __m256i c[10];
    c[0] = l[0];
#pragma GCC unroll 9
    for (int k = 1; k < 9; ++k)
        c[k] = _mm256_add_epi64(l[k], _mm256_add_epi64(h[k - 1], h[k - 1]));
    c[9] = _mm256_add_epi64(h[8], h[8]);
#pragma GCC unroll 5
    for (int k = 0; k < 5; ++k)
        c[k] = _mm256_add_epi64(c[k], times19(c[k + 5]));
    carryColumns(r, c);
}

// r = a 121666, lane by lane.
VN_IFMA_INLINE void mul121666(V& r, const V& a)
{
    const __m256i k = _mm256_set1_epi64x(121666);
    const __m256i z = _mm256_setzero_si256();
    __m256i c[5];
    __m256i hi[5];
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) {
        c[i] = _mm256_madd52lo_epu64(z, a.l[i], k);
        hi[i] = _mm256_madd52hi_epu64(z, a.l[i], k);
    }
#pragma GCC unroll 5
    for (int i = 1; i < 5; ++i)
        c[i] = _mm256_add_epi64(c[i], _mm256_add_epi64(hi[i - 1], hi[i - 1]));
    c[0] = _mm256_add_epi64(c[0], times19(_mm256_add_epi64(hi[4], hi[4])));
    carryColumns(r, c);
}

template <int Imm>
VN_IFMA_INLINE V perm(const V& a)
{
    V r;
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i)
        r.l[i] = _mm256_permute4x64_epi64(a.l[i], Imm);
    return r;
}

// Lanes of b where the 4-bit mask has a 1, else a.
template <int Lanes>
VN_IFMA_INLINE V blend(const V& a, const V& b)
{
    constexpr int m = ((Lanes & 1) ? 0x03 : 0) | ((Lanes & 2) ? 0x0c : 0) | ((Lanes & 4) ? 0x30 : 0) |
                      ((Lanes & 8) ? 0xc0 : 0);
    V r;
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i)
        r.l[i] = _mm256_blend_epi32(a.l[i], b.l[i], m);
    return r;
}

VN_IFMA_INLINE V add(const V& a, const V& b)
{
    V r;
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i)
        r.l[i] = _mm256_add_epi64(a.l[i], b.l[i]);
    return r;
}

// a + 4p - b: b below 2^52 in every limb.
VN_IFMA_INLINE V sub(const V& a, const V& b)
{
    const __m256i p0 = _mm256_set1_epi64x(0xFFFFFFFFFFFDAll), pi = _mm256_set1_epi64x(0xFFFFFFFFFFFFEll);
    V r;
    r.l[0] = _mm256_sub_epi64(_mm256_add_epi64(a.l[0], _mm256_add_epi64(p0, p0)), b.l[0]);
#pragma GCC unroll 5
    for (int i = 1; i < 5; ++i)
        r.l[i] = _mm256_sub_epi64(_mm256_add_epi64(a.l[i], _mm256_add_epi64(pi, pi)), b.l[i]);
    return r;
}

}  // namespace

VN_IFMA_FN void curve25519LadderIfma(uint64_t x2[5], uint64_t z2[5], const uint8_t k[32], const uint8_t u[32])
{
    uint64_t x1[5];
    curve25519::limbs51(x1, u);
    // Q = (x2, z2, x3, z3) = (1, 0, u, 1); W = (1, 1, x1, 1) for round 3.
    V q, w;
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) {
        const long long one = i == 0 ? 1 : 0;
        q.l[i] = _mm256_set_epi64x(one, (long long)x1[i], 0, one);
        w.l[i] = _mm256_set_epi64x(one, (long long)x1[i], one, one);
    }
    uint64_t swap = 0;
    for (int t = 254; t >= 0; --t) {
        const uint64_t bit = (uint64_t)((k[t >> 3] >> (t & 7)) & 1);
        swap ^= bit;
        // (x2, z2) <-> (x3, z3) when swap is 1: lanes 0, 1 with 2, 3.
        const __m256i m = _mm256_set1_epi64x((long long)(0 - swap));
        const V o = perm<0x4e>(q);
#pragma GCC unroll 5
        for (int i = 0; i < 5; ++i)
            q.l[i] = _mm256_xor_si256(q.l[i], _mm256_and_si256(m, _mm256_xor_si256(q.l[i], o.l[i])));
        swap = bit;

        // T = (x2 + z2, x2 - z2, x3 + z3, x3 - z3) = (A, B, C, D).
        const V s1 = perm<0xa0>(q), s2 = perm<0xf5>(q);
        V tv = blend<0xa>(add(s1, s2), sub(s1, s2));
        weak(tv);
        // (A, B, D, C) (A, B, A, B) = (AA, BB, DA, CB).
        V m1;
        mul(m1, perm<0xb4>(tv), perm<0x44>(tv));
        // Y = (AA, DA + CB, DA - CB, AA - BB = E), P2 = (BB, CB, CB, BB).
        const V p1 = perm<0x28>(m1), p2 = perm<0x7d>(m1);
        V y = blend<0xc>(add(p1, p2), sub(p1, p2));
        y = blend<0x1>(y, p1);
        weak(y);
        // R2 = (BB, DA + CB, DA - CB, BB + 121666 E).
        V g;
        mul121666(g, y);
        V r2 = blend<0x8>(blend<0x1>(y, p2), add(g, p2));
        weak(r2);
        V m2;
        mul(m2, y, r2);  // (x2', x3', (DA - CB)^2, z2')
        V m3;
        mul(m3, m2, w);  // lane 2 times x1: z3'
        q = perm<0x9c>(m3);  // (x2', z2', x3', z3')
    }
    const __m256i m = _mm256_set1_epi64x((long long)(0 - swap));
    const V o = perm<0x4e>(q);
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i)
        q.l[i] = _mm256_xor_si256(q.l[i], _mm256_and_si256(m, _mm256_xor_si256(q.l[i], o.l[i])));
    alignas(32) uint64_t lanes[4];
#pragma GCC unroll 5
    for (int i = 0; i < 5; ++i) {
        _mm256_store_si256((__m256i*)lanes, q.l[i]);
        x2[i] = lanes[0];
        z2[i] = lanes[1];
    }
}

#endif
