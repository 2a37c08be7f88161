// The body of the 26-bit-limb Poly1305 kernel, included by
// Poly1305Avx2.cpp after it defines P26_TARGET and its vector type V of L
// 64-bit lanes (four):
//   T; L; mul(a, b) (the products of the low 32 bits of each lane); add;
//   and_; srli<n>; slli<n>; set1(u64); loadBlocks(p, lo, hi) (the L blocks
//   at p, the low and high halves of block order[j] in lane j);
//   kOrder[L]; lanes(values) (a vector of per-lane values); lane0(u64);
//   sum(v) (the lanes added).
//
// Lane j accumulates every L-th block, multiplied by r^L per step; the
// last step multiplies each lane by the power of r its place needs before
// the lanes are summed.
#pragma once

#include "crypto/Poly1305Kernel.h"

#define P26_INLINE P26_TARGET inline __attribute__((always_inline))

namespace {

template <class V>
struct Poly26 {
    using T = typename V::T;

    // h * r (r's limbs, s their fives) with a partial carry: every limb
    // below 2^27 after it.
    P26_INLINE static void mulReduce(T* h, const T* r, const T* s)
    {
        T d0 = V::mul(h[0], r[0]);
        T d1 = V::mul(h[0], r[1]);
        T d2 = V::mul(h[0], r[2]);
        T d3 = V::mul(h[0], r[3]);
        T d4 = V::mul(h[0], r[4]);
        d0 = V::add(d0, V::mul(h[1], s[4]));
        d1 = V::add(d1, V::mul(h[1], r[0]));
        d2 = V::add(d2, V::mul(h[1], r[1]));
        d3 = V::add(d3, V::mul(h[1], r[2]));
        d4 = V::add(d4, V::mul(h[1], r[3]));
        d0 = V::add(d0, V::mul(h[2], s[3]));
        d1 = V::add(d1, V::mul(h[2], s[4]));
        d2 = V::add(d2, V::mul(h[2], r[0]));
        d3 = V::add(d3, V::mul(h[2], r[1]));
        d4 = V::add(d4, V::mul(h[2], r[2]));
        d0 = V::add(d0, V::mul(h[3], s[2]));
        d1 = V::add(d1, V::mul(h[3], s[3]));
        d2 = V::add(d2, V::mul(h[3], s[4]));
        d3 = V::add(d3, V::mul(h[3], r[0]));
        d4 = V::add(d4, V::mul(h[3], r[1]));
        d0 = V::add(d0, V::mul(h[4], s[1]));
        d1 = V::add(d1, V::mul(h[4], s[2]));
        d2 = V::add(d2, V::mul(h[4], s[3]));
        d3 = V::add(d3, V::mul(h[4], s[4]));
        d4 = V::add(d4, V::mul(h[4], r[0]));

        const T m = V::set1(0x3ffffff);
        // Two carry chains side by side: 0 -> 1 and 3 -> 4, then 1 -> 2
        // and 4 -> 0 (times 5), then 2 -> 3 and 0 -> 1, then 3 -> 4.
        T c = V::template srli<26>(d0);
        T e = V::template srli<26>(d3);
        d0 = V::and_(d0, m);
        d3 = V::and_(d3, m);
        d1 = V::add(d1, c);
        d4 = V::add(d4, e);
        c = V::template srli<26>(d1);
        e = V::template srli<26>(d4);
        d1 = V::and_(d1, m);
        d4 = V::and_(d4, m);
        d2 = V::add(d2, c);
        d0 = V::add(d0, V::add(e, V::template slli<2>(e)));
        c = V::template srli<26>(d2);
        e = V::template srli<26>(d0);
        d2 = V::and_(d2, m);
        d0 = V::and_(d0, m);
        d3 = V::add(d3, c);
        d1 = V::add(d1, e);
        c = V::template srli<26>(d3);
        d3 = V::and_(d3, m);
        d4 = V::add(d4, c);
        h[0] = d0;
        h[1] = d1;
        h[2] = d2;
        h[3] = d3;
        h[4] = d4;
    }

    // L blocks added to h, with 2^128 each.
    P26_INLINE static void addBlocks(T* h, const unsigned char* p)
    {
        T lo, hi;
        V::loadBlocks(p, lo, hi);
        const T m = V::set1(0x3ffffff);
        h[0] = V::add(h[0], V::and_(lo, m));
        h[1] = V::add(h[1], V::and_(V::template srli<26>(lo), m));
        h[2] = V::add(h[2], V::and_(V::or_(V::template srli<52>(lo), V::template slli<12>(hi)), m));
        h[3] = V::add(h[3], V::and_(V::template srli<14>(hi), m));
        h[4] = V::add(h[4], V::or_(V::template srli<40>(hi), V::set1(1ull << 24)));
    }

    P26_TARGET static void blocks(Poly1305State& st, const unsigned char* p, size_t groups)
    {
        constexpr int L = V::L;
        T r[5], s[5], rf[5], sf[5];
        // r^L in every lane for the steps; for the last step lane j takes
        // r^(L - order[j]).
        for (int i = 0; i < 5; ++i) {
            uint64_t last[L];
            for (int j = 0; j < L; ++j)
                last[j] = st.r26[L - 1 - V::kOrder[j]][i];
            r[i] = V::set1(st.r26[L - 1][i]);
            rf[i] = V::lanes(last);
            s[i] = V::add(r[i], V::template slli<2>(r[i]));
            sf[i] = V::add(rf[i], V::template slli<2>(rf[i]));
        }
        uint64_t h26[5];
        poly1305To26(st.h, h26);
        T h[5];
        for (int i = 0; i < 5; ++i)
            h[i] = V::lane0(h26[i]);
        for (; groups > 1; --groups, p += 16 * L) {
            addBlocks(h, p);
            mulReduce(h, r, s);
        }
        addBlocks(h, p);
        mulReduce(h, rf, sf);
        uint64_t l[5];
        for (int i = 0; i < 5; ++i)
            l[i] = V::sum(h[i]);
        uint64_t c = 0;
        for (int i = 0; i < 5; ++i) {
            l[i] += c;
            c = l[i] >> 26;
            l[i] &= 0x3ffffff;
        }
        l[0] += c * 5;
        poly1305From26(l, st.h);
    }
};

}  // namespace
