#include "pubkey/vnEccField521.h"

// Nine limbs are few enough that the compilers unroll every loop here at
// -O2 once told to; the columns then live in register pairs.
#if defined(__clang__)
#define VN_UNROLL58 _Pragma("unroll")
#elif defined(__GNUC__)
#define VN_UNROLL58 _Pragma("GCC unroll 9")
#else
#define VN_UNROLL58
#endif

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;
using vnEcc58::kLimbs;
using vnEcc58::kMask;

constexpr u64 kTopMask = (1ull << 57) - 1;

// All ones when a == b, else zero, without a branch.
inline u64 maskEq(u64 a, u64 b)
{
    const u64 x = a ^ b;
    return ((x | (0 - x)) >> 63) - 1;
}

// The nine product columns folded at 2^522 = 2 (mod p) to limbs: the top
// limb keeps 57 bits, what lies above 2^521 adds at the bottom (2^521 = 1).
inline void carryColumns(u64* r, const u128* c)
{
    u128 t = 0;
    VN_UNROLL58
    for (int i = 0; i < 8; ++i) {
        t += c[i];
        r[i] = (u64)t & kMask;
        t >>= 58;
    }
    t += c[8];
    r[8] = (u64)t & kTopMask;
    t >>= 57;
    t += r[0];
    r[0] = (u64)t & kMask;
    r[1] += (u64)(t >> 58);
}

}  // namespace

u64 vnEcc58::limbsOf(const u64* w, u64* l)
{
    VN_UNROLL58
    for (int i = 0; i < kLimbs; ++i) {
        const unsigned pos = 58u * (unsigned)i, word = pos / 64, off = pos % 64;
        u64 v = w[word] >> off;
        if (off > 6)
            v |= w[word + 1] << (64 - off);
        l[i] = v & kMask;
    }
    return w[8] >> 10;  // bits 522..575
}

void vnEcc58::wordsOf(const u64* l, u64* w)
{
    u128 acc = 0;
    unsigned have = 0;
    int k = 0;
    for (int i = 0; i < kLimbs; ++i) {
        acc |= (u128)l[i] << have;
        have += 58;
        if (have >= 64) {
            w[k++] = (u64)acc;
            acc >>= 64;
            have -= 64;
        }
    }
    while (k < kLimbs) {
        w[k++] = (u64)acc;
        acc >>= 64;
    }
}

void _vnEccP521::fromWords(u64* r, const u64* w)
{
    // 2^522 = 2 mod p: the bits above 522 enter twice at the bottom.
    const u64 hi = vnEcc58::limbsOf(w, r);
    r[0] += hi << 1;
}

void _vnEccP521::toWords(u64* w, const u64* a)
{
    u64 c[kLimbs];
    canonical(c, a);
    vnEcc58::wordsOf(c, w);
}

void _vnEccP521::canonical(u64* r, const u64* a)
{
    // Twice around: the first pass leaves exact limbs and a small carry out
    // of 2^521, the second adds that back, after which at most 1 comes out
    // again and only onto a bottom limb near zero. The value then lies in
    // 0..p; p itself becomes 0 by mask.
    u64 t[kLimbs];
    carry(t, a);
    u64 c = 0;
    VN_UNROLL58
    for (int i = 0; i < 8; ++i) {
        const u64 v = t[i] + c;
        t[i] = v & kMask;
        c = v >> 58;
    }
    const u64 v = t[8] + c;
    t[8] = v & kTopMask;
    t[0] += v >> 57;
    u64 all = t[8] ^ kTopMask;
    VN_UNROLL58
    for (int i = 0; i < 8; ++i)
        all |= t[i] ^ kMask;
    const u64 keep = ~maskEq(all, 0);
    VN_UNROLL58
    for (int i = 0; i < kLimbs; ++i)
        r[i] = t[i] & keep;
}

void _vnEccP521::mul(u64* r, const u64* a, const u64* b)
{
    // Column k: a_i b_j for i + j = k, and twice a_i b_j for i + j = k + 9.
    // With limbs below 2^61 each column stays below 17 * 2^122 < 2^127.
    u64 b2[kLimbs];
    VN_UNROLL58
    for (int j = 0; j < kLimbs; ++j)
        b2[j] = b[j] << 1;
    u128 c[kLimbs];
    VN_UNROLL58
    for (int k = 0; k < kLimbs; ++k) {
        u128 s = 0;
        VN_UNROLL58
        for (int i = 0; i <= k; ++i)
            s += (u128)a[i] * b[k - i];
        VN_UNROLL58
        for (int i = k + 1; i < kLimbs; ++i)
            s += (u128)a[i] * b2[k + kLimbs - i];
        c[k] = s;
    }
    carryColumns(r, c);
}

void _vnEccP521::sqr(u64* r, const u64* a)
{
    // The products of a square in pairs: a_i (2 a_j) for i < j, a_i^2 on
    // the diagonal, and doubled once more where they fold.
    u64 a2[kLimbs];
    VN_UNROLL58
    for (int j = 0; j < kLimbs; ++j)
        a2[j] = a[j] << 1;
    u128 c[kLimbs];
    VN_UNROLL58
    for (int k = 0; k < kLimbs; ++k) {
        u128 s = 0;
        VN_UNROLL58
        for (int i = 0; i < k - i; ++i)
            s += (u128)a[i] * a2[k - i];
        if (k % 2 == 0)
            s += (u128)a[k / 2] * a[k / 2];
        const int f = k + kLimbs;  // i + j of the folded products
        VN_UNROLL58
        for (int i = k + 1; i < f - i; ++i)
            s += (u128)a2[i] * a2[f - i];
        if (f % 2 == 0)
            s += (u128)a[f / 2] * a2[f / 2];
        c[k] = s;
    }
    carryColumns(r, c);
}

bool _vnEccMont58::init(const u64* nWords)
{
    if (!(nWords[0] & 1) || (nWords[8] >> 9))
        return false;
    if (vnEcc58::limbsOf(nWords, n) != 0)
        return false;
    u64 inv = 1;  // n^-1 mod 2^64 by Newton's steps, each doubling the bits
    for (int i = 0; i < 6; ++i)
        inv *= 2 - n[0] * inv;
    n0 = (0 - inv) & kMask;
    return true;
}

void _vnEccMont58::reduce(u64* r, u128* c) const
{
    // Each round clears column i's low 58 bits by m n, m = c_i n0 mod 2^58,
    // and moves the rest up; columns stay below 18 * 2^116 plus carries.
    VN_UNROLL58
    for (int i = 0; i < kLimbs; ++i) {
        const u64 m = ((u64)c[i] * n0) & kMask;
        c[i] += (u128)m * n[0];
        c[i + 1] += c[i] >> 58;
        VN_UNROLL58
        for (int j = 1; j < kLimbs; ++j)
            c[i + j] += (u128)m * n[j];
    }
    u64 t[kLimbs];
    u128 acc = 0;
    VN_UNROLL58
    for (int i = 0; i < 8; ++i) {
        acc += c[kLimbs + i];
        t[i] = (u64)acc & kMask;
        acc >>= 58;
    }
    t[8] = (u64)acc;  // below 2n < 2^522: 58 bits
    subIfAtLeastN(r, t);
}

void _vnEccMont58::subIfAtLeastN(u64* r, const u64* t) const
{
    u64 d[kLimbs], br = 0;
    VN_UNROLL58
    for (int i = 0; i < kLimbs; ++i) {
        const u64 v = t[i] - n[i] - br;
        d[i] = v & kMask;
        br = v >> 63;
    }
    const u64 keepT = 0 - br;  // t < n
    VN_UNROLL58
    for (int i = 0; i < kLimbs; ++i)
        r[i] = (t[i] & keepT) | (d[i] & ~keepT);
}

void _vnEccMont58::mul(u64* r, const u64* a, const u64* b) const
{
    u128 c[2 * kLimbs] = {};
    VN_UNROLL58
    for (int i = 0; i < kLimbs; ++i) {
        VN_UNROLL58
        for (int j = 0; j < kLimbs; ++j)
            c[i + j] += (u128)a[i] * b[j];
    }
    reduce(r, c);
}

void _vnEccMont58::sqr(u64* r, const u64* a) const
{
    u64 a2[kLimbs];
    VN_UNROLL58
    for (int j = 0; j < kLimbs; ++j)
        a2[j] = a[j] << 1;
    u128 c[2 * kLimbs] = {};
    VN_UNROLL58
    for (int i = 0; i < kLimbs; ++i) {
        c[2 * i] += (u128)a[i] * a[i];
        VN_UNROLL58
        for (int j = i + 1; j < kLimbs; ++j)
            c[i + j] += (u128)a[i] * a2[j];
    }
    reduce(r, c);
}

void _vnEccMont58::add(u64* r, const u64* a, const u64* b) const
{
    u64 t[kLimbs], c = 0;
    VN_UNROLL58
    for (int i = 0; i < kLimbs; ++i) {
        const u64 v = a[i] + b[i] + c;
        t[i] = v & kMask;
        c = v >> 58;
    }
    t[8] |= c << 58;  // below 2n < 2^522
    subIfAtLeastN(r, t);
}
