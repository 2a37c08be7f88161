#include "pubkey/vnEccInverse4.h"

#include <cstring>

namespace {

using u64 = uint64_t;
using i64 = int64_t;
using i128 = __int128;

constexpr u64 kM62 = ~(u64)0 >> 2;

// Keeps the compiler from turning a mask back into a branch.
inline u64 opaque(u64 x)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(x));
#endif
    return x;
}

struct Trans {
    i64 u, v, q, r;
};

// 59 division steps on the low words of f (odd) and g, with zeta = -(delta
// + 1/2): while zeta < 0 and g is odd, (f, g) becomes (g, (g - f) / 2) and
// zeta -zeta - 2; otherwise g becomes (g + f) / 2 for an odd g, g / 2 for
// an even one, and zeta zeta - 1. t gets the matrix, scaled by 2^62, that
// takes the full f and g there: the step of each case is chosen by mask.
// Its entries stay within +-2^62 (|u| + |v| <= 2^62).
i64 divsteps59(i64 zeta, u64 f, u64 g, Trans& t)
{
    u64 u = 8, v = 0, q = 0, r = 8;  // 2^3: the 59 steps shift to 2^62
    for (int i = 3; i < 62; ++i) {
        u64 neg = opaque((u64)(zeta >> 63));  // zeta < 0
        const u64 odd = opaque(0 - (g & 1));
        const u64 x = (f ^ neg) - neg, y = (u ^ neg) - neg, z = (v ^ neg) - neg;
        g += x & odd;
        q += y & odd;
        r += z & odd;
        neg &= odd;  // the swap case
        zeta = (zeta ^ (i64)neg) - 1;
        f += g & neg;
        u += q & neg;
        v += r & neg;
        g >>= 1;
        u <<= 1;
        v <<= 1;
    }
    t.u = (i64)u;
    t.v = (i64)v;
    t.q = (i64)q;
    t.r = (i64)r;
    return zeta;
}

// [d, e] = t [d, e] / 2^62 mod m, with the multiple of m that clears the
// low 62 bits added first; d and e stay in (-2m, m).
void updateDe(i64* d, i64* e, const Trans& t, const _vnEccInv4Mod& mod)
{
    const i64 u = t.u, v = t.v, q = t.q, r = t.r;
    const i64 sd = d[4] >> 63, se = e[4] >> 63;
    // Plus m [u, q] for a negative d and m [v, r] for a negative e: the
    // results stay above -2m.
    i64 md = (u & sd) + (v & se);
    i64 me = (q & sd) + (r & se);
    i128 cd = (i128)u * d[0] + (i128)v * e[0];
    i128 ce = (i128)q * d[0] + (i128)r * e[0];
    md -= (i64)((mod.inv62 * (u64)cd + (u64)md) & kM62);
    me -= (i64)((mod.inv62 * (u64)ce + (u64)me) & kM62);
    cd += (i128)mod.m[0] * md;
    ce += (i128)mod.m[0] * me;
    cd >>= 62;  // the low 62 bits are zero now
    ce >>= 62;
    for (int k = 1; k < 5; ++k) {
        cd += (i128)u * d[k] + (i128)v * e[k] + (i128)mod.m[k] * md;
        ce += (i128)q * d[k] + (i128)r * e[k] + (i128)mod.m[k] * me;
        d[k - 1] = (i64)((u64)cd & kM62);
        e[k - 1] = (i64)((u64)ce & kM62);
        cd >>= 62;
        ce >>= 62;
    }
    d[4] = (i64)cd;
    e[4] = (i64)ce;
}

// [f, g] = t [f, g] / 2^62, exact.
void updateFg(i64* f, i64* g, const Trans& t)
{
    const i64 u = t.u, v = t.v, q = t.q, r = t.r;
    i128 cf = (i128)u * f[0] + (i128)v * g[0];
    i128 cg = (i128)q * f[0] + (i128)r * g[0];
    cf >>= 62;
    cg >>= 62;
    for (int k = 1; k < 5; ++k) {
        cf += (i128)u * f[k] + (i128)v * g[k];
        cg += (i128)q * f[k] + (i128)r * g[k];
        f[k - 1] = (i64)((u64)cf & kM62);
        g[k - 1] = (i64)((u64)cg & kM62);
        cf >>= 62;
        cg >>= 62;
    }
    f[4] = (i64)cf;
    g[4] = (i64)cg;
}

void carry(i64* r)
{
    for (int k = 0; k < 4; ++k) {
        r[k + 1] += r[k] >> 62;
        r[k] &= (i64)kM62;
    }
}

// d in (-2m, m) and the sign of f (+-1) to the inverse in [0, m): plus m
// if negative, negated with f, plus m again if negative, all by mask.
void normalize(i64* d, i64 fSign, const _vnEccInv4Mod& mod)
{
    i64 add = (i64)opaque((u64)(d[4] >> 63));
    for (int k = 0; k < 5; ++k)
        d[k] += mod.m[k] & add;
    const i64 neg = (i64)opaque((u64)(fSign >> 63));
    for (int k = 0; k < 5; ++k)
        d[k] = (d[k] ^ neg) - neg;
    carry(d);
    add = (i64)opaque((u64)(d[4] >> 63));
    for (int k = 0; k < 5; ++k)
        d[k] += mod.m[k] & add;
    carry(d);
}

void toLimbs(const u64* a, i64* v)
{
    v[0] = (i64)(a[0] & kM62);
    v[1] = (i64)(((a[0] >> 62) | (a[1] << 2)) & kM62);
    v[2] = (i64)(((a[1] >> 60) | (a[2] << 4)) & kM62);
    v[3] = (i64)(((a[2] >> 58) | (a[3] << 6)) & kM62);
    v[4] = (i64)(a[3] >> 56);
}

}  // namespace

bool _vnEccInv4Setup(const uint64_t m[4], _vnEccInv4Mod& out)
{
    if (!(m[0] & 1))
        return false;
    toLimbs(m, out.m);
    u64 inv = m[0];  // right to 3 bits; each round doubles that
    for (int i = 0; i < 5; ++i)
        inv *= 2 - m[0] * inv;
    out.inv62 = inv & kM62;
    return true;
}

void _vnEccInv4(uint64_t r[4], const uint64_t a[4], const _vnEccInv4Mod& mod)
{
    i64 d[5] = { 0, 0, 0, 0, 0 }, e[5] = { 1, 0, 0, 0, 0 }, f[5], g[5];
    for (int k = 0; k < 5; ++k)
        f[k] = mod.m[k];
    toLimbs(a, g);
    i64 zeta = -1;  // delta = 1/2
    for (int i = 0; i < 10; ++i) {
        Trans t;
        zeta = divsteps59(zeta, (u64)f[0], (u64)g[0], t);
        updateDe(d, e, t, mod);
        updateFg(f, g, t);
    }
    // g = 0 and f = +-gcd = +-1 now; d = +-a^-1.
    normalize(d, f[4], mod);
    r[0] = (u64)d[0] | ((u64)d[1] << 62);
    r[1] = ((u64)d[1] >> 2) | ((u64)d[2] << 60);
    r[2] = ((u64)d[2] >> 4) | ((u64)d[3] << 58);
    r[3] = ((u64)d[3] >> 6) | ((u64)d[4] << 56);
    std::memset(d, 0, sizeof d);
    std::memset(e, 0, sizeof e);
    std::memset(g, 0, sizeof g);
}
