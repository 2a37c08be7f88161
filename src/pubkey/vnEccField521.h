// Arithmetic in nine limbs of 58 bits (value = sum l[i] 2^(58 i)), where
// the 81 partial products of a product sum into 128-bit columns with no
// carry chain between them: the 64-bit words of the generic field carry
// from word to word, which the compilers spill and reload around every
// multiplication.
//
// _vnEccP521: modulo P-521's prime p = 2^521 - 1. 2^522 = 2 mod p folds a
// product's upper columns onto the lower ones by a doubling, so no
// reduction round is needed. Results are loosely reduced: every limb below
// 2^59, the value possibly p or a little above (another name of the same
// residue); canonical() gives the one number below p. Bounds on the
// inputs: mul and sqr take limbs below 2^61, so a sum of three results may
// go in; sub takes a minuend below 2^62 per limb and a subtrahend below
// 2^61 (its top limb below 2^60); half takes limbs below 2^62, and its
// result is a valid subtrahend when the input was a result. add does no carry: a + b of two results
// (or three) is a valid factor and subtrahend, nothing more.
//
// _vnEccMont58: Montgomery products modulo any odd n below 2^521 (R =
// 2^522), for the order of P-521: fully reduced values below n in and out.
//
// Straight-line code: no branch and no memory index depends on a value.
#pragma once

#include <cstdint>

namespace vnEcc58 {

using u64 = uint64_t;
constexpr int kLimbs = 9;
constexpr u64 kMask = (1ull << 58) - 1;

// Limbs of the 576-bit number w (nine little-endian words): bits 0..521 in
// the nine limbs (the top one takes 58 bits), and bits 522..575 returned.
u64 limbsOf(const u64* w, u64* l);
// The words of the number in nine limbs of at most 58 bits each.
void wordsOf(const u64* l, u64* w);

}  // namespace vnEcc58

struct _vnEccP521 {
    using u64 = uint64_t;

    // Limbs of a number below 2^576 (nine words); its value mod p.
    static void fromWords(u64* r, const u64* w);
    // The canonical value (below p) as nine words.
    static void toWords(u64* w, const u64* a);

    static void mul(u64* r, const u64* a, const u64* b);
    static void sqr(u64* r, const u64* a);
    // The number below p with a's residue, limbs exact (58 bits, the top 57).
    static void canonical(u64* r, const u64* a);

    static inline void add(u64* r, const u64* a, const u64* b)
    {
        for (int i = 0; i < vnEcc58::kLimbs; ++i)
            r[i] = a[i] + b[i];
    }

    // a - b + 16 p, carried: 16 p's limbs (2^62 - 16, the top 2^61 - 16)
    // exceed every subtrahend's, so no limb goes below zero.
    static inline void sub(u64* r, const u64* a, const u64* b)
    {
        u64 t[vnEcc58::kLimbs];
        for (int i = 0; i < 8; ++i)
            t[i] = a[i] + ((1ull << 62) - 16) - b[i];
        t[8] = a[8] + ((1ull << 61) - 16) - b[8];
        carry(r, t);
    }

    // a / 2: plus p when a is odd (its parity is l[0]'s, every other limb
    // weighs an even power), then each limb halved with the odd bit of the
    // one above worth 2^57 here.
    static inline void half(u64* r, const u64* a)
    {
        const u64 m = 0 - (a[0] & 1);
        u64 s[vnEcc58::kLimbs];
        for (int i = 0; i < 8; ++i)
            s[i] = a[i] + (vnEcc58::kMask & m);
        s[8] = a[8] + (((1ull << 57) - 1) & m);
        for (int i = 0; i < 8; ++i)
            r[i] = (s[i] >> 1) + ((s[i + 1] & 1) << 57);
        r[8] = s[8] >> 1;
    }

    // Limbs below 2^63 to limbs of 58 bits (the top 57), what rises past
    // 2^521 added back at the bottom: l[0] may end a little above 2^58.
    static inline void carry(u64* r, const u64* t)
    {
        u64 c = 0;
        for (int i = 0; i < 8; ++i) {
            const u64 v = t[i] + c;
            r[i] = v & vnEcc58::kMask;
            c = v >> 58;
        }
        const u64 v = t[8] + c;
        r[8] = v & ((1ull << 57) - 1);
        r[0] += v >> 57;
    }
};

class _vnEccMont58 {
public:
    using u64 = uint64_t;

    // n: nine words, odd, below 2^521. False otherwise.
    bool init(const u64* nWords);

    // a b R^-1 mod n for a, b below n (one of them may reach 2^522).
    void mul(u64* r, const u64* a, const u64* b) const;
    void sqr(u64* r, const u64* a) const;
    // a + b mod n for a, b below n.
    void add(u64* r, const u64* a, const u64* b) const;

    u64 n[vnEcc58::kLimbs] = {};

private:
    // The Montgomery reduction of 17 product columns, then the one
    // subtraction of n that a result below 2n may need.
    void reduce(u64* r, unsigned __int128* c) const;
    void subIfAtLeastN(u64* r, const u64* t) const;

    u64 n0 = 0;  // -n^-1 mod 2^58
};
