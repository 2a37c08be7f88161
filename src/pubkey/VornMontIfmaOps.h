// The lane operations the IFMA rows of VornMont are written in: eight
// 64-bit lanes per vector, 8-bit lane masks. HwOps is AVX-512 IFMA itself
// (each member one intrinsic, inlined into the rows' target code);
// ModelOps is a scalar model of the same instructions on plain words, so
// that the rows run, and are tested, on CPUs without IFMA. The model is
// for tests only: the library never chooses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VN_MONT_IFMA 1
#include <immintrin.h>
#endif

#define VN_LANE_INLINE inline __attribute__((always_inline))

namespace vornmont {
namespace ifma {

using u64 = uint64_t;

const u64 kMask52 = ((u64)1 << 52) - 1;

struct ModelOps {
    struct Vec {
        u64 l[8];
    };
    typedef uint8_t Mask;

    static VN_LANE_INLINE Vec load(const u64* p)
    {
        Vec v;
        std::memcpy(v.l, p, sizeof v.l);
        return v;
    }
    static VN_LANE_INLINE void store(u64* p, const Vec& v) { std::memcpy(p, v.l, sizeof v.l); }
    static VN_LANE_INLINE Vec set1(u64 x)
    {
        Vec v;
        for (size_t i = 0; i < 8; ++i)
            v.l[i] = x;
        return v;
    }
    static VN_LANE_INLINE Vec zero() { return set1(0); }
    static VN_LANE_INLINE Vec add(Vec a, const Vec& b)
    {
        for (size_t i = 0; i < 8; ++i)
            a.l[i] += b.l[i];
        return a;
    }
    static VN_LANE_INLINE Vec andv(Vec a, const Vec& b)
    {
        for (size_t i = 0; i < 8; ++i)
            a.l[i] &= b.l[i];
        return a;
    }
    template <unsigned S>
    static VN_LANE_INLINE Vec srli(Vec a)
    {
        for (size_t i = 0; i < 8; ++i)
            a.l[i] >>= S;
        return a;
    }
    // vpmadd52luq: each lane plus the low 52 bits of the 104-bit product of
    // the low 52 bits of a's and b's lanes (their high 12 bits ignored).
    static VN_LANE_INLINE Vec madd52lo(Vec acc, const Vec& a, const Vec& b)
    {
        for (size_t i = 0; i < 8; ++i)
            acc.l[i] += (u64)((unsigned __int128)(a.l[i] & kMask52) * (b.l[i] & kMask52)) & kMask52;
        return acc;
    }
    // vpmadd52huq: the same product's bits 52 to 103.
    static VN_LANE_INLINE Vec madd52hi(Vec acc, const Vec& a, const Vec& b)
    {
        for (size_t i = 0; i < 8; ++i)
            acc.l[i] += (u64)(((unsigned __int128)(a.l[i] & kMask52) * (b.l[i] & kMask52)) >> 52);
        return acc;
    }
    // valignq: lanes I to I + 7 of the sixteen lanes hi:lo (lo the lower eight).
    template <unsigned I>
    static VN_LANE_INLINE Vec alignr(const Vec& hi, const Vec& lo)
    {
        static_assert(I < 8, "valignq's count is taken mod 8");
        Vec r;
        for (size_t i = 0; i < 8; ++i)
            r.l[i] = i + I < 8 ? lo.l[i + I] : hi.l[i + I - 8];
        return r;
    }
    // vpcmpuq: bit i set where lane i compares true (unsigned).
    static VN_LANE_INLINE Mask cmpgt(const Vec& a, const Vec& b)
    {
        unsigned m = 0;
        for (size_t i = 0; i < 8; ++i)
            m |= (unsigned)(a.l[i] > b.l[i]) << i;
        return (Mask)m;
    }
    static VN_LANE_INLINE Mask cmpeq(const Vec& a, const Vec& b)
    {
        unsigned m = 0;
        for (size_t i = 0; i < 8; ++i)
            m |= (unsigned)(a.l[i] == b.l[i]) << i;
        return (Mask)m;
    }
    // Masked forms, chosen per lane by a mask of all ones or zeros rather
    // than a branch, as the instructions do: lanes whose bit is clear keep src.
    static VN_LANE_INLINE Vec maskAdd(Vec src, Mask k, const Vec& a, const Vec& b)
    {
        for (size_t i = 0; i < 8; ++i) {
            const u64 m = 0 - (u64)((k >> i) & 1);
            src.l[i] = ((a.l[i] + b.l[i]) & m) | (src.l[i] & ~m);
        }
        return src;
    }
    // vpblendmq: b's lanes where the bit is set, a's elsewhere.
    static VN_LANE_INLINE Vec maskBlend(Mask k, Vec a, const Vec& b)
    {
        for (size_t i = 0; i < 8; ++i) {
            const u64 m = 0 - (u64)((k >> i) & 1);
            a.l[i] = (b.l[i] & m) | (a.l[i] & ~m);
        }
        return a;
    }
    static VN_LANE_INLINE Vec maskSet1(Vec src, Mask k, u64 x)
    {
        for (size_t i = 0; i < 8; ++i) {
            const u64 m = 0 - (u64)((k >> i) & 1);
            src.l[i] = (x & m) | (src.l[i] & ~m);
        }
        return src;
    }
    static VN_LANE_INLINE u64 lane0(const Vec& v) { return v.l[0]; }
    static VN_LANE_INLINE u64 lane1(const Vec& v) { return v.l[1]; }
};

#ifdef VN_MONT_IFMA
#define VN_IFMA_TARGET __attribute__((target("avx2,avx512f,avx512ifma")))

// GCC 12 warns about the undefined vector its own intrinsic headers start from.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

struct HwOps {
    typedef __m512i Vec;
    typedef __mmask8 Mask;

    static VN_IFMA_TARGET VN_LANE_INLINE Vec load(const u64* p) { return _mm512_loadu_si512((const void*)p); }
    static VN_IFMA_TARGET VN_LANE_INLINE void store(u64* p, Vec v) { _mm512_storeu_si512((void*)p, v); }
    static VN_IFMA_TARGET VN_LANE_INLINE Vec set1(u64 x) { return _mm512_set1_epi64((long long)x); }
    static VN_IFMA_TARGET VN_LANE_INLINE Vec zero() { return _mm512_setzero_si512(); }
    static VN_IFMA_TARGET VN_LANE_INLINE Vec add(Vec a, Vec b) { return _mm512_add_epi64(a, b); }
    static VN_IFMA_TARGET VN_LANE_INLINE Vec andv(Vec a, Vec b) { return _mm512_and_si512(a, b); }
    template <unsigned S>
    static VN_IFMA_TARGET VN_LANE_INLINE Vec srli(Vec a)
    {
        return _mm512_srli_epi64(a, S);
    }
    static VN_IFMA_TARGET VN_LANE_INLINE Vec madd52lo(Vec acc, Vec a, Vec b) { return _mm512_madd52lo_epu64(acc, a, b); }
    static VN_IFMA_TARGET VN_LANE_INLINE Vec madd52hi(Vec acc, Vec a, Vec b) { return _mm512_madd52hi_epu64(acc, a, b); }
    template <unsigned I>
    static VN_IFMA_TARGET VN_LANE_INLINE Vec alignr(Vec hi, Vec lo)
    {
        return _mm512_alignr_epi64(hi, lo, I);
    }
    static VN_IFMA_TARGET VN_LANE_INLINE Mask cmpgt(Vec a, Vec b) { return _mm512_cmpgt_epu64_mask(a, b); }
    static VN_IFMA_TARGET VN_LANE_INLINE Mask cmpeq(Vec a, Vec b) { return _mm512_cmpeq_epu64_mask(a, b); }
    static VN_IFMA_TARGET VN_LANE_INLINE Vec maskAdd(Vec src, Mask k, Vec a, Vec b)
    {
        return _mm512_mask_add_epi64(src, k, a, b);
    }
    static VN_IFMA_TARGET VN_LANE_INLINE Vec maskBlend(Mask k, Vec a, Vec b) { return _mm512_mask_blend_epi64(k, a, b); }
    static VN_IFMA_TARGET VN_LANE_INLINE Vec maskSet1(Vec src, Mask k, u64 x)
    {
        return _mm512_mask_set1_epi64(src, k, (long long)x);
    }
    static VN_IFMA_TARGET VN_LANE_INLINE u64 lane0(Vec v) { return (u64)_mm_cvtsi128_si64(_mm512_castsi512_si128(v)); }
    static VN_IFMA_TARGET VN_LANE_INLINE u64 lane1(Vec v)
    {
        return (u64)_mm_extract_epi64(_mm512_castsi512_si128(v), 1);
    }
};

#pragma GCC diagnostic pop
#endif

}  // namespace ifma
}  // namespace vornmont
