// The portable kernel: five 51-bit limbs, products in unsigned __int128.
// Every operation is a fixed sequence of multiplications, additions and
// shifts; cswap and cmov use masks.
#include "pubkey/Curve25519Curve.h"

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

const u64 kMask51 = (1ull << 51) - 1;


struct Fe51 {
    struct E {
        u64 v[5];
    };

    static void zero(E& r)
    {
#pragma GCC unroll 8
        for (int i = 0; i < 5; ++i)
            r.v[i] = 0;
    }

    static void one(E& r)
    {
        zero(r);
        r.v[0] = 1;
    }

    static void fromBytes(E& r, const uint8_t s[32]) { curve25519::limbs51(r.v, s); }

    static void carry(E& r)
    {
        u64 c;
        c = r.v[0] >> 51; r.v[0] &= kMask51; r.v[1] += c;
        c = r.v[1] >> 51; r.v[1] &= kMask51; r.v[2] += c;
        c = r.v[2] >> 51; r.v[2] &= kMask51; r.v[3] += c;
        c = r.v[3] >> 51; r.v[3] &= kMask51; r.v[4] += c;
        c = r.v[4] >> 51; r.v[4] &= kMask51; r.v[0] += c * 19;
    }

    static void toBytes(uint8_t out[32], const E& a)
    {
        E t = a;
        carry(t);
        carry(t);
        // t < 2^255 + 2^13: q = 1 exactly when t >= p.
        u64 q = (t.v[0] + 19) >> 51;
        q = (t.v[1] + q) >> 51;
        q = (t.v[2] + q) >> 51;
        q = (t.v[3] + q) >> 51;
        q = (t.v[4] + q) >> 51;
        t.v[0] += 19 * q;
        u64 c;
        c = t.v[0] >> 51; t.v[0] &= kMask51; t.v[1] += c;
        c = t.v[1] >> 51; t.v[1] &= kMask51; t.v[2] += c;
        c = t.v[2] >> 51; t.v[2] &= kMask51; t.v[3] += c;
        c = t.v[3] >> 51; t.v[3] &= kMask51; t.v[4] += c;
        t.v[4] &= kMask51;
        const u64 w[4] = {t.v[0] | (t.v[1] << 51), (t.v[1] >> 13) | (t.v[2] << 38), (t.v[2] >> 26) | (t.v[3] << 25),
                          (t.v[3] >> 39) | (t.v[4] << 12)};
#pragma GCC unroll 8
        for (int i = 0; i < 4; ++i)
            storeLe64(out + 8 * i, w[i]);
    }

    static void add(E& r, const E& a, const E& b)
    {
#pragma GCC unroll 8
        for (int i = 0; i < 5; ++i)
            r.v[i] = a.v[i] + b.v[i];
    }

    // a + 2p - b for a reduced b (limbs below 2^51 + 2^25): not carried,
    // so the result is one add away from reduced.
    static void sub(E& r, const E& a, const E& b)
    {
        r.v[0] = a.v[0] + 0xFFFFFFFFFFFDAull - b.v[0];
#pragma GCC unroll 8
        for (int i = 1; i < 5; ++i)
            r.v[i] = a.v[i] + 0xFFFFFFFFFFFFEull - b.v[i];
    }

    // a + 4p - b, carried: b may be one add away from reduced.
    static void subWide(E& r, const E& a, const E& b)
    {
        r.v[0] = a.v[0] + 0x1FFFFFFFFFFFB4ull - b.v[0];
#pragma GCC unroll 8
        for (int i = 1; i < 5; ++i)
            r.v[i] = a.v[i] + 0x1FFFFFFFFFFFFCull - b.v[i];
        carry(r);
    }

    static void neg(E& r, const E& a)
    {
        E z;
        zero(z);
        subWide(r, z, a);
    }

    // Carries five column sums (each below 2^115: limbs below 2^54) into
    // limbs, as two interleaved chains, 2 -> 3 -> 4 -> 19 0 -> 1 beside
    // 0 -> 1 -> 2 -> 3, so that neither waits on the other: a serial chain
    // through all five would be the longest path of every product. Limbs
    // end below 2^51, limbs 1 and 3 below 2^51 + 2^13.
    static void reduceWide(E& r, u128 t0, u128 t1, u128 t2, u128 t3, u128 t4)
    {
        t3 += (u64)(t2 >> 51);
        u64 g2 = (u64)t2 & kMask51;
        t1 += (u64)(t0 >> 51);
        u64 g0 = (u64)t0 & kMask51;
        t4 += (u64)(t3 >> 51);
        u64 g3 = (u64)t3 & kMask51;
        g2 += (u64)(t1 >> 51);
        u64 g1 = (u64)t1 & kMask51;
        g0 += (u64)(t4 >> 51) * 19;
        const u64 g4 = (u64)t4 & kMask51;
        g3 += g2 >> 51;
        g2 &= kMask51;
        g1 += g0 >> 51;
        g0 &= kMask51;
        r.v[0] = g0;
        r.v[1] = g1;
        r.v[2] = g2;
        r.v[3] = g3;
        r.v[4] = g4;
    }

    static void mul(E& r, const E& a, const E& b)
    {
        const u64 a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
        const u64 b0 = b.v[0], b1 = b.v[1], b2 = b.v[2], b3 = b.v[3], b4 = b.v[4];
        const u64 b1_19 = b1 * 19, b2_19 = b2 * 19, b3_19 = b3 * 19, b4_19 = b4 * 19;
        u128 t0 = (u128)a0 * b0 + (u128)a1 * b4_19 + (u128)a2 * b3_19 + (u128)a3 * b2_19 + (u128)a4 * b1_19;
        u128 t1 = (u128)a0 * b1 + (u128)a1 * b0 + (u128)a2 * b4_19 + (u128)a3 * b3_19 + (u128)a4 * b2_19;
        u128 t2 = (u128)a0 * b2 + (u128)a1 * b1 + (u128)a2 * b0 + (u128)a3 * b4_19 + (u128)a4 * b3_19;
        u128 t3 = (u128)a0 * b3 + (u128)a1 * b2 + (u128)a2 * b1 + (u128)a3 * b0 + (u128)a4 * b4_19;
        u128 t4 = (u128)a0 * b4 + (u128)a1 * b3 + (u128)a2 * b2 + (u128)a3 * b1 + (u128)a4 * b0;
        reduceWide(r, t0, t1, t2, t3, t4);
    }

    static void sqr(E& r, const E& a)
    {
        const u64 a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3], a4 = a.v[4];
        const u64 d0 = a0 * 2, d1 = a1 * 2, d2 = a2 * 2, d3 = a3 * 2;
        const u64 a3_19 = a3 * 19, a4_19 = a4 * 19;
        u128 t0 = (u128)a0 * a0 + (u128)d1 * a4_19 + (u128)d2 * a3_19;
        u128 t1 = (u128)d0 * a1 + (u128)d2 * a4_19 + (u128)a3 * a3_19;
        u128 t2 = (u128)d0 * a2 + (u128)a1 * a1 + (u128)d3 * a4_19;
        u128 t3 = (u128)d0 * a3 + (u128)d1 * a2 + (u128)a4 * a4_19;
        u128 t4 = (u128)d0 * a4 + (u128)d1 * a3 + (u128)a2 * a2;
        reduceWide(r, t0, t1, t2, t3, t4);
    }

    // Each product is below 2^71 (limbs below 2^54), its carry below 2^20:
    // one parallel carry step leaves limbs below 2^51 + 2^25.
    static void mul121666(E& r, const E& a)
    {
        u64 lo[5], c[5];
#pragma GCC unroll 8
        for (int i = 0; i < 5; ++i) {
            const u128 t = (u128)a.v[i] * 121666;
            lo[i] = (u64)t & kMask51;
            c[i] = (u64)(t >> 51);
        }
        r.v[0] = lo[0] + c[4] * 19;
#pragma GCC unroll 8
        for (int i = 1; i < 5; ++i)
            r.v[i] = lo[i] + c[i - 1];
    }

    static void cswap(E& a, E& b, u64 mask) { curve25519::wordsCswap(a.v, b.v, 5, mask); }
    static void cmov(E& r, const E& a, u64 mask) { curve25519::wordsCmov(r.v, a.v, 5, mask); }
};

const Curve25519Kernel g_fe51 = curve25519::Curve<Fe51>::kernel("portable");

}  // namespace

const Curve25519Kernel& curve25519PortableKernel() { return g_fe51; }
