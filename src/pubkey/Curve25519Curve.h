// The curve code over one field kernel F (Curve25519Field.h): RFC 7748's
// Montgomery ladder, the Edwards point formulas (extended coordinates,
// a = -1), fixed-base multiplication from tables read whole, and the
// variable-time double multiplication of verification. Included by each
// kernel's file, which instantiates it for its own F.
//
// F provides a field element type E and: zero, one, fromBytes (255 bits, not
// necessarily reduced), toBytes (canonical), add, sub, subWide, neg, mul,
// sqr, mul121666, cswap and cmov (mask all ones or all zeros). The outputs of
// add and sub may be one add away from reduced ("loose"): they feed mul,
// sqr, toBytes, the first operand of sub or subWide, or one add whose sum
// feeds only mul or sqr. sub's second operand must be reduced (an output of
// mul, sqr, mul121666, subWide, neg or fromBytes); subWide takes a loose one.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/LittleEndian.h"
#include "pubkey/Curve25519Field.h"

namespace curve25519 {

// The low 255 bits of a little-endian string as five 51-bit limbs.
inline void limbs51(uint64_t v[5], const uint8_t s[32])
{
    const uint64_t m = (1ull << 51) - 1;
    const uint64_t w0 = loadLe64(s), w1 = loadLe64(s + 8), w2 = loadLe64(s + 16), w3 = loadLe64(s + 24);
    v[0] = w0 & m;
    v[1] = ((w0 >> 51) | (w1 << 13)) & m;
    v[2] = ((w1 >> 38) | (w2 << 26)) & m;
    v[3] = ((w2 >> 25) | (w3 << 39)) & m;
    v[4] = (w3 >> 12) & m;
}

// Masked swap and move of limb arrays, for the kernels' cswap and cmov.
inline void wordsCswap(uint64_t* a, uint64_t* b, int n, uint64_t mask)
{
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        const uint64_t x = mask & (a[i] ^ b[i]);
        a[i] ^= x;
        b[i] ^= x;
    }
}

inline void wordsCmov(uint64_t* r, const uint64_t* a, int n, uint64_t mask)
{
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i)
        r[i] ^= mask & (r[i] ^ a[i]);
}

template <class F>
struct Curve {
    using E = typename F::E;

    // Extended coordinates: x = X/Z, y = Y/Z, x y = T/Z.
    struct P3 {
        E X, Y, Z, T;
    };
    // Projective, without T: what a doubling needs.
    struct P2 {
        E X, Y, Z;
    };
    // A sum or doubling before its last multiplications: x = X/Z, y = Y/T.
    struct P1P1 {
        E X, Y, Z, T;
    };
    // A point prepared for addition: Y + X, Y - X, Z, 2 d T.
    struct Cached {
        E YpX, YmX, Z, T2d;
    };
    // An affine point prepared for addition: y + x, y - x, 2 d x y.
    struct Niels {
        E ypx, ymx, xy2d;
    };

    // 32 tables of (j + 1) 256^i B for j < 8: fixed-base multiplication.
    static const int kBaseRows = 32;
    // Odd multiples B, 3B, ..., 127B: verification's sliding window on s.
    static const int kOddB = 64;

    struct Consts {
        E d, d2, sqrtm1;
        P3 B;
        Niels base[kBaseRows][8];
        Niels oddB[kOddB];
    };

    static void fromSmall(E& r, uint32_t v)
    {
        uint8_t b[32] = {0};
        b[0] = (uint8_t)v;
        b[1] = (uint8_t)(v >> 8);
        b[2] = (uint8_t)(v >> 16);
        b[3] = (uint8_t)(v >> 24);
        F::fromBytes(r, b);
    }

    static void sqrn(E& r, const E& a, int n)
    {
        F::sqr(r, a);
        for (int i = 1; i < n; ++i)
            F::sqr(r, r);
    }

    // z^(2^250 - 1), and z^11 in z11: the common head of both chains.
    static void pow2250(E& r, E& z11, const E& z)
    {
        E t0, t1, t2;
        F::sqr(t0, z);          // 2
        sqrn(t1, t0, 2);        // 8
        F::mul(t1, z, t1);      // 9
        F::mul(z11, t0, t1);    // 11
        F::sqr(t0, z11);        // 22
        F::mul(t0, t1, t0);     // 2^5 - 1
        sqrn(t1, t0, 5);
        F::mul(t0, t1, t0);     // 2^10 - 1
        sqrn(t1, t0, 10);
        F::mul(t1, t1, t0);     // 2^20 - 1
        sqrn(t2, t1, 20);
        F::mul(t1, t2, t1);     // 2^40 - 1
        sqrn(t1, t1, 10);
        F::mul(t0, t1, t0);     // 2^50 - 1
        sqrn(t1, t0, 50);
        F::mul(t1, t1, t0);     // 2^100 - 1
        sqrn(t2, t1, 100);
        F::mul(t1, t2, t1);     // 2^200 - 1
        sqrn(t1, t1, 50);
        F::mul(r, t1, t0);      // 2^250 - 1
    }

    // z^(p - 2) = 1/z (0 for 0).
    static void invert(E& r, const E& z)
    {
        E t, z11;
        pow2250(t, z11, z);
        sqrn(t, t, 5);          // 2^255 - 32
        F::mul(r, t, z11);      // 2^255 - 21
    }

    // z^((p - 5) / 8) = z^(2^252 - 3).
    static void pow22523(E& r, const E& z)
    {
        E t, z11;
        pow2250(t, z11, z);
        sqrn(t, t, 2);          // 2^252 - 4
        F::mul(r, t, z);
    }

    static bool equal(const E& a, const E& b)
    {
        uint8_t x[32], y[32];
        F::toBytes(x, a);
        F::toBytes(y, b);
        return std::memcmp(x, y, 32) == 0;
    }

    static bool isZero(const E& a)
    {
        uint8_t x[32];
        F::toBytes(x, a);
        uint8_t acc = 0;
        for (int i = 0; i < 32; ++i)
            acc |= x[i];
        return acc == 0;
    }

    static int isNegative(const E& a)
    {
        uint8_t x[32];
        F::toBytes(x, a);
        return x[0] & 1;
    }

    // ---- Montgomery ladder (RFC 7748 section 5) ----

    static void ladder(uint8_t out[32], const uint8_t k[32], const uint8_t u[32])
    {
        E x1, x2, z2, x3, z3, a, aa, b, bb, e, c, d, da, cb;
        F::fromBytes(x1, u);
        F::one(x2);
        F::zero(z2);
        x3 = x1;
        F::one(z3);
        uint64_t swap = 0;
        for (int t = 254; t >= 0; --t) {
            const uint64_t bit = (uint64_t)((k[t >> 3] >> (t & 7)) & 1);
            swap ^= bit;
            F::cswap(x2, x3, 0 - swap);
            F::cswap(z2, z3, 0 - swap);
            swap = bit;
            F::add(a, x2, z2);
            F::sub(b, x2, z2);
            F::add(c, x3, z3);
            F::sub(d, x3, z3);
            F::sqr(aa, a);
            F::sqr(bb, b);
            F::mul(da, d, a);
            F::mul(cb, c, b);
            F::sub(e, aa, bb);
            F::add(x3, da, cb);
            F::sub(z3, da, cb);
            F::sqr(x3, x3);
            F::sqr(z3, z3);
            F::mul(z3, z3, x1);
            F::mul(x2, aa, bb);
            F::mul121666(a, e);  // AA + 121665 E = BB + 121666 E
            F::add(a, a, bb);
            F::mul(z2, e, a);
        }
        F::cswap(x2, x3, 0 - swap);
        F::cswap(z2, z3, 0 - swap);
        invert(z2, z2);
        F::mul(x2, x2, z2);
        F::toBytes(out, x2);
    }

    // ---- Edwards points ----

    static void p1p1ToP2(P2& r, const P1P1& p)
    {
        F::mul(r.X, p.X, p.T);
        F::mul(r.Y, p.Y, p.Z);
        F::mul(r.Z, p.Z, p.T);
    }

    static void p1p1ToP3(P3& r, const P1P1& p)
    {
        F::mul(r.X, p.X, p.T);
        F::mul(r.Y, p.Y, p.Z);
        F::mul(r.Z, p.Z, p.T);
        F::mul(r.T, p.X, p.Y);
    }

    static void p3ToP2(P2& r, const P3& p)
    {
        r.X = p.X;
        r.Y = p.Y;
        r.Z = p.Z;
    }

    static void identity(P3& r)
    {
        F::zero(r.X);
        F::one(r.Y);
        F::one(r.Z);
        F::zero(r.T);
    }

    static void toCached(Cached& r, const P3& p, const Consts& k)
    {
        F::add(r.YpX, p.Y, p.X);
        F::sub(r.YmX, p.Y, p.X);
        r.Z = p.Z;
        F::mul(r.T2d, p.T, k.d2);
    }

    static void dbl(P1P1& r, const P2& p)
    {
        E t0;
        F::sqr(r.X, p.X);
        F::sqr(r.Z, p.Y);
        F::sqr(r.T, p.Z);
        F::add(r.T, r.T, r.T);
        F::add(r.Y, p.X, p.Y);
        F::sqr(t0, r.Y);
        F::add(r.Y, r.Z, r.X);
        F::sub(r.Z, r.Z, r.X);
        F::subWide(r.X, t0, r.Y);
        F::subWide(r.T, r.T, r.Z);
    }

    static void dblP3(P3& r, const P3& p)
    {
        P2 q;
        P1P1 t;
        p3ToP2(q, p);
        dbl(t, q);
        p1p1ToP3(r, t);
    }

    // p + q or p - q for q given as y + x, y - x and 2 d x y (each over
    // q's Z), with zz2 = 2 Z Z' ready.
    static void addCore(P1P1& r, const P3& p, const E& qpx, const E& qmx, const E& qt, const E& zz2, bool neg)
    {
        F::add(r.X, p.Y, p.X);
        F::sub(r.Y, p.Y, p.X);
        F::mul(r.Z, r.X, neg ? qmx : qpx);
        F::mul(r.Y, r.Y, neg ? qpx : qmx);
        F::mul(r.T, qt, p.T);
        F::sub(r.X, r.Z, r.Y);
        F::add(r.Y, r.Z, r.Y);
        if (neg) {
            F::sub(r.Z, zz2, r.T);
            F::add(r.T, zz2, r.T);
        } else {
            F::add(r.Z, zz2, r.T);
            F::sub(r.T, zz2, r.T);
        }
    }

    static void add(P1P1& r, const P3& p, const Cached& q, bool neg)
    {
        E zz;
        F::mul(zz, p.Z, q.Z);
        F::add(zz, zz, zz);
        addCore(r, p, q.YpX, q.YmX, q.T2d, zz, neg);
    }

    // p + q for an affine q; the caller negates q itself where a secret
    // chooses the sign (select), so only verification passes neg = true.
    static void madd(P1P1& r, const P3& p, const Niels& q, bool neg)
    {
        E zz;
        F::add(zz, p.Z, p.Z);
        addCore(r, p, q.ypx, q.ymx, q.xy2d, zz, neg);
    }

    static void addP3(P3& r, const P3& p, const P3& q, const Consts& k)
    {
        Cached c;
        P1P1 t;
        toCached(c, q, k);
        add(t, p, c, false);
        p1p1ToP3(r, t);
    }

    static void encode(uint8_t out[32], const P2& p)
    {
        E zi, x, y;
        invert(zi, p.Z);
        F::mul(x, p.X, zi);
        F::mul(y, p.Y, zi);
        F::toBytes(out, y);
        out[31] ^= (uint8_t)(isNegative(x) << 7);
    }

    // RFC 8032 section 5.1.3; false unless s is the canonical encoding of
    // a point. Variable time (public input).
    static bool decode(P3& r, const uint8_t s[32], const Consts& k)
    {
        // y < p: the 255 bits are not in [p, 2^255).
        bool big = (s[31] & 0x7f) == 0x7f && s[0] >= 0xed;
        for (int i = 1; big && i < 31; ++i)
            big = s[i] == 0xff;
        if (big)
            return false;
        const int sign = s[31] >> 7;
        E u, v, v3, vxx, check;
        F::fromBytes(r.Y, s);
        F::one(r.Z);
        F::sqr(u, r.Y);
        F::mul(v, u, k.d);
        F::sub(u, u, r.Z);      // y^2 - 1
        F::add(v, v, r.Z);      // d y^2 + 1
        F::sqr(v3, v);
        F::mul(v3, v3, v);      // v^3
        F::sqr(r.X, v3);
        F::mul(r.X, r.X, v);
        F::mul(r.X, r.X, u);    // u v^7
        pow22523(r.X, r.X);
        F::mul(r.X, r.X, v3);
        F::mul(r.X, r.X, u);    // u v^3 (u v^7)^((p-5)/8)
        F::sqr(vxx, r.X);
        F::mul(vxx, vxx, v);
        F::subWide(check, vxx, u);
        if (!isZero(check)) {
            F::add(check, vxx, u);
            if (!isZero(check))
                return false;
            F::mul(r.X, r.X, k.sqrtm1);
        }
        if (isZero(r.X) && sign)
            return false;
        if (isNegative(r.X) != sign)
            F::neg(r.X, r.X);
        F::mul(r.T, r.X, r.Y);
        return true;
    }

    // 8 p is the identity: X of 8 p is 0 (8 p lies in the prime-order
    // group, where only the identity has x = 0).
    static bool smallOrder(const P2& p)
    {
        P2 q = p;
        P1P1 t;
        for (int i = 0; i < 3; ++i) {
            dbl(t, q);
            p1p1ToP2(q, t);
        }
        return isZero(q.X);
    }

    // ---- tables, made once from B (y = 4/5, x even) ----

    // Affine niels forms of n <= kBaseRows * 8 points, with one inversion
    // for all.
    static void toNiels(Niels* out, const P3* pts, int n, const Consts& k)
    {
        static E acc[kBaseRows * 8];
        E inv, t, zi, x, y;
        acc[0] = pts[0].Z;
        for (int i = 1; i < n; ++i)
            F::mul(acc[i], acc[i - 1], pts[i].Z);
        invert(inv, acc[n - 1]);
        for (int i = n - 1; i >= 0; --i) {
            if (i > 0) {
                F::mul(zi, inv, acc[i - 1]);
                F::mul(inv, inv, pts[i].Z);
            } else {
                zi = inv;
            }
            F::mul(x, pts[i].X, zi);
            F::mul(y, pts[i].Y, zi);
            F::add(out[i].ypx, y, x);
            F::sub(out[i].ymx, y, x);
            F::mul(t, x, y);
            F::mul(out[i].xy2d, t, k.d2);
        }
    }

    static bool makeConsts(Consts& k)
    {
        E a, b;
        fromSmall(a, 121665);
        fromSmall(b, 121666);
        invert(b, b);
        F::mul(k.d, a, b);
        F::neg(k.d, k.d);
        F::add(k.d2, k.d, k.d);
        // sqrt(-1) = 2^((p - 1) / 4) = (2^((p - 5) / 8))^2 2
        fromSmall(a, 2);
        pow22523(b, a);
        F::sqr(b, b);
        F::mul(k.sqrtm1, b, a);
        fromSmall(a, 4);
        fromSmall(b, 5);
        invert(b, b);
        F::mul(a, a, b);
        uint8_t enc[32];
        F::toBytes(enc, a);
        if (!decode(k.B, enc, k))
            return false;

        static P3 pts[kBaseRows * 8];
        P3 row = k.B;
        for (int i = 0; i < kBaseRows; ++i) {
            P3 q = row;
            for (int j = 0; j < 8; ++j) {
                pts[i * 8 + j] = q;
                addP3(q, q, row, k);
            }
            for (int j = 0; j < 8; ++j)
                dblP3(row, row);
        }
        toNiels(&k.base[0][0], pts, kBaseRows * 8, k);
        P3 b2;
        dblP3(b2, k.B);
        pts[0] = k.B;
        for (int i = 1; i < kOddB; ++i)
            addP3(pts[i], pts[i - 1], b2, k);
        toNiels(k.oddB, pts, kOddB, k);
        return true;
    }

    static const Consts& consts()
    {
        static Consts k;
        static const bool made = makeConsts(k);
        (void)made;
        return k;
    }

    // ---- fixed-base multiplication (constant time) ----

    static void cmovNiels(Niels& t, const Niels& u, uint64_t mask)
    {
        F::cmov(t.ypx, u.ypx, mask);
        F::cmov(t.ymx, u.ymx, mask);
        F::cmov(t.xy2d, u.xy2d, mask);
    }

    // t = b 256^pos B for a digit b in [-8, 8], reading all eight entries.
    static void select(Niels& t, const Niels row[8], int8_t b)
    {
        const int bi = b;
        const uint64_t neg = (uint64_t)((unsigned)bi >> 31);
        const uint64_t babs = (uint64_t)(unsigned)(bi - 2 * (-(int)neg & bi));
        F::one(t.ypx);
        F::one(t.ymx);
        F::zero(t.xy2d);
        for (uint64_t j = 0; j < 8; ++j) {
            const uint64_t eq = ((babs ^ (j + 1)) - 1) >> 63;  // 1 when equal
            cmovNiels(t, row[j], 0 - eq);
        }
        Niels m;
        m.ypx = t.ymx;
        m.ymx = t.ypx;
        F::neg(m.xy2d, t.xy2d);
        cmovNiels(t, m, 0 - neg);
    }

    static void baseMulP3(P3& h, const uint8_t a[32])
    {
        const Consts& k = consts();
        int8_t e[64];
        for (int i = 0; i < 32; ++i) {
            e[2 * i] = (int8_t)(a[i] & 15);
            e[2 * i + 1] = (int8_t)(a[i] >> 4);
        }
        // Signed digits in [-8, 8).
        int8_t carry = 0;
        for (int i = 0; i < 63; ++i) {
            e[i] = (int8_t)(e[i] + carry);
            carry = (int8_t)((e[i] + 8) >> 4);
            e[i] = (int8_t)(e[i] - (carry << 4));
        }
        e[63] = (int8_t)(e[63] + carry);

        P1P1 r;
        P2 s;
        Niels t;
        identity(h);
        for (int i = 1; i < 64; i += 2) {
            select(t, k.base[i / 2], e[i]);
            madd(r, h, t, false);
            p1p1ToP3(h, r);
        }
        p3ToP2(s, h);
        for (int i = 0; i < 3; ++i) {
            dbl(r, s);
            p1p1ToP2(s, r);
        }
        dbl(r, s);
        p1p1ToP3(h, r);
        for (int i = 0; i < 64; i += 2) {
            select(t, k.base[i / 2], e[i]);
            madd(r, h, t, false);
            p1p1ToP3(h, r);
        }
    }

    static void baseMul(uint8_t ed[32], uint8_t* mont, const uint8_t a[32])
    {
        P3 h;
        baseMulP3(h, a);
        E zi, x, y;
        if (mont) {
            // u = (1 + y) / (1 - y) = (Z + Y) / (Z - Y): one inversion of
            // Z (Z - Y) gives both 1/Z and 1/(Z - Y).
            E n, dd, prod;
            F::add(n, h.Z, h.Y);
            F::sub(dd, h.Z, h.Y);
            F::mul(prod, h.Z, dd);
            invert(prod, prod);
            F::mul(zi, prod, dd);       // 1/Z
            F::mul(dd, prod, h.Z);      // 1/(Z - Y)
            F::mul(n, n, dd);
            F::toBytes(mont, n);
        } else {
            invert(zi, h.Z);
        }
        F::mul(x, h.X, zi);
        F::mul(y, h.Y, zi);
        F::toBytes(ed, y);
        ed[31] ^= (uint8_t)(isNegative(x) << 7);
    }

    // ---- verification (variable time, public inputs) ----

    // Sliding-window digits of a scalar below 2^255: r[i] odd and at most
    // max in size, or 0.
    static void slide(int8_t r[256], const uint8_t a[32], int max)
    {
        int v[256];
        for (int i = 0; i < 256; ++i)
            v[i] = (a[i >> 3] >> (i & 7)) & 1;
        for (int i = 0; i < 256; ++i) {
            if (!v[i])
                continue;
            for (int b = 1; i + b < 256 && (1 << b) <= 2 * max; ++b) {
                if (!v[i + b])
                    continue;
                if (v[i] + (v[i + b] << b) <= max) {
                    v[i] += v[i + b] << b;
                    v[i + b] = 0;
                } else if (v[i] - (v[i + b] << b) >= -max) {
                    v[i] -= v[i + b] << b;
                    for (int j = i + b; j < 256; ++j) {
                        if (!v[j]) {
                            v[j] = 1;
                            break;
                        }
                        v[j] = 0;
                    }
                } else {
                    break;
                }
            }
        }
        for (int i = 0; i < 256; ++i)
            r[i] = (int8_t)v[i];
    }

    static bool verifyCombine(uint8_t out[32], const uint8_t s[32], const uint8_t h[32], const uint8_t aEnc[32])
    {
        const Consts& k = consts();
        P3 A;
        if ((s[31] | h[31]) & 0x80)
            return false;
        if (!decode(A, aEnc, k))
            return false;
        P2 r;
        p3ToP2(r, A);
        if (smallOrder(r))
            return false;
        // -A, so that the sum is s B + h (-A).
        F::neg(A.X, A.X);
        F::neg(A.T, A.T);
        Cached ai[8];
        P3 a2, t3;
        P1P1 t;
        toCached(ai[0], A, k);
        dblP3(a2, A);
        t3 = A;
        for (int i = 1; i < 8; ++i) {
            addP3(t3, t3, a2, k);
            toCached(ai[i], t3, k);
        }
        int8_t nh[256], ns[256];
        slide(nh, h, 15);
        slide(ns, s, 2 * kOddB - 1);
        int i = 255;
        while (i >= 0 && nh[i] == 0 && ns[i] == 0)
            --i;
        P3 u;
        identity(u);
        p3ToP2(r, u);
        for (; i >= 0; --i) {
            dbl(t, r);
            if (nh[i] != 0) {
                p1p1ToP3(u, t);
                add(t, u, ai[(nh[i] > 0 ? nh[i] : -nh[i]) / 2], nh[i] < 0);
            }
            if (ns[i] != 0) {
                p1p1ToP3(u, t);
                madd(t, u, k.oddB[(ns[i] > 0 ? ns[i] : -ns[i]) / 2], ns[i] < 0);
            }
            p1p1ToP2(r, t);
        }
        if (smallOrder(r))
            return false;
        encode(out, r);
        return true;
    }

    static Curve25519Kernel kernel(const char* name)
    {
        Curve25519Kernel kr;
        kr.name = name;
        kr.ladder = &ladder;
        kr.baseMul = &baseMul;
        kr.verifyCombine = &verifyCombine;
        return kr;
    }
};

}  // namespace curve25519
