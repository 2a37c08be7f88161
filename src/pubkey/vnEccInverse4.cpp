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
// low 62 bits added first; d and e stay in (-2m, m). L limbs, the top one
// signed.
template <int L>
void updateDe(i64* d, i64* e, const Trans& t, const i64* m, u64 inv62)
{
    const i64 u = t.u, v = t.v, q = t.q, r = t.r;
    const i64 sd = d[L - 1] >> 63, se = e[L - 1] >> 63;
    // Plus m [u, q] for a negative d and m [v, r] for a negative e: the
    // results stay above -2m.
    i64 md = (u & sd) + (v & se);
    i64 me = (q & sd) + (r & se);
    i128 cd = (i128)u * d[0] + (i128)v * e[0];
    i128 ce = (i128)q * d[0] + (i128)r * e[0];
    md -= (i64)((inv62 * (u64)cd + (u64)md) & kM62);
    me -= (i64)((inv62 * (u64)ce + (u64)me) & kM62);
    cd += (i128)m[0] * md;
    ce += (i128)m[0] * me;
    cd >>= 62;  // the low 62 bits are zero now
    ce >>= 62;
    for (int k = 1; k < L; ++k) {
        cd += (i128)u * d[k] + (i128)v * e[k] + (i128)m[k] * md;
        ce += (i128)q * d[k] + (i128)r * e[k] + (i128)m[k] * me;
        d[k - 1] = (i64)((u64)cd & kM62);
        e[k - 1] = (i64)((u64)ce & kM62);
        cd >>= 62;
        ce >>= 62;
    }
    d[L - 1] = (i64)cd;
    e[L - 1] = (i64)ce;
}

// [f, g] = t [f, g] / 2^62, exact.
template <int L>
void updateFg(i64* f, i64* g, const Trans& t)
{
    const i64 u = t.u, v = t.v, q = t.q, r = t.r;
    i128 cf = (i128)u * f[0] + (i128)v * g[0];
    i128 cg = (i128)q * f[0] + (i128)r * g[0];
    cf >>= 62;
    cg >>= 62;
    for (int k = 1; k < L; ++k) {
        cf += (i128)u * f[k] + (i128)v * g[k];
        cg += (i128)q * f[k] + (i128)r * g[k];
        f[k - 1] = (i64)((u64)cf & kM62);
        g[k - 1] = (i64)((u64)cg & kM62);
        cf >>= 62;
        cg >>= 62;
    }
    f[L - 1] = (i64)cf;
    g[L - 1] = (i64)cg;
}

template <int L>
void carry(i64* r)
{
    for (int k = 0; k + 1 < L; ++k) {
        r[k + 1] += r[k] >> 62;
        r[k] &= (i64)kM62;
    }
}

// d in (-2m, m) and the sign of f (+-1) to the inverse in [0, m): plus m
// if negative, negated with f, plus m again if negative, all by mask.
template <int L>
void normalize(i64* d, i64 fSign, const i64* m)
{
    i64 add = (i64)opaque((u64)(d[L - 1] >> 63));
    for (int k = 0; k < L; ++k)
        d[k] += m[k] & add;
    const i64 neg = (i64)opaque((u64)(fSign >> 63));
    for (int k = 0; k < L; ++k)
        d[k] = (d[k] ^ neg) - neg;
    carry<L>(d);
    add = (i64)opaque((u64)(d[L - 1] >> 63));
    for (int k = 0; k < L; ++k)
        d[k] += m[k] & add;
    carry<L>(d);
}

// W words to L limbs of 62 bits (the top limb takes what is left) and back.
template <int W, int L>
void toLimbsOf(const u64* a, i64* v)
{
    for (int k = 0; k < L; ++k) {
        const unsigned pos = 62u * (unsigned)k, word = pos / 64, off = pos % 64;
        u64 x = word < (unsigned)W ? a[word] >> off : 0;
        if (off > 2 && word + 1 < (unsigned)W)
            x |= a[word + 1] << (64 - off);
        v[k] = (i64)(k + 1 < L ? x & kM62 : x);
    }
}

template <int W, int L>
void wordsOf(const i64* v, u64* r)
{
    for (int i = 0; i < W; ++i)
        r[i] = 0;
    for (int k = 0; k < L; ++k) {
        const unsigned pos = 62u * (unsigned)k, word = pos / 64, off = pos % 64;
        if (word < (unsigned)W)
            r[word] |= (u64)v[k] << off;
        if (off > 2 && word + 1 < (unsigned)W)
            r[word + 1] |= (u64)v[k] >> (64 - off);
    }
}

u64 inverse62(u64 m0)
{
    u64 inv = m0;  // right to 3 bits; each round doubles that
    for (int i = 0; i < 5; ++i)
        inv *= 2 - m0 * inv;
    return inv & kM62;
}

// a^-1 mod m in L limbs by B batches of 59 steps.
template <int W, int L, int B>
void inverse(u64* r, const u64* a, const i64* m, u64 inv62)
{
    i64 d[L] = {}, e[L] = {}, f[L], g[L];
    e[0] = 1;
    for (int k = 0; k < L; ++k)
        f[k] = m[k];
    toLimbsOf<W, L>(a, g);
    i64 zeta = -1;  // delta = 1/2
    for (int i = 0; i < B; ++i) {
        Trans t;
        zeta = divsteps59(zeta, (u64)f[0], (u64)g[0], t);
        updateDe<L>(d, e, t, m, inv62);
        updateFg<L>(f, g, t);
    }
    // g = 0 and f = +-gcd = +-1 now; d = +-a^-1.
    normalize<L>(d, f[L - 1], m);
    wordsOf<W, L>(d, r);
    std::memset(d, 0, sizeof d);
    std::memset(e, 0, sizeof e);
    std::memset(g, 0, sizeof g);
}

}  // namespace

bool _vnEccInv4Setup(const uint64_t m[4], _vnEccInv4Mod& out)
{
    if (!(m[0] & 1))
        return false;
    toLimbsOf<4, 5>(m, out.m);
    out.inv62 = inverse62(m[0]);
    return true;
}

void _vnEccInv4(uint64_t r[4], const uint64_t a[4], const _vnEccInv4Mod& mod) { inverse<4, 5, 10>(r, a, mod.m, mod.inv62); }

bool _vnEccInv9Setup(const uint64_t m[9], _vnEccInv9Mod& out)
{
    if (!(m[0] & 1) || (m[8] >> 9))
        return false;
    toLimbsOf<9, 9>(m, out.m);
    out.inv62 = inverse62(m[0]);
    return true;
}

void _vnEccInv9(uint64_t r[9], const uint64_t a[9], const _vnEccInv9Mod& mod) { inverse<9, 9, 26>(r, a, mod.m, mod.inv62); }
