// Masks for code that must not branch on secret bytes (RSA decryption
// padding, the AEADs' tag checks, ML-KEM's re-encryption compare): every
// result is all ones (true) or all zeros (false), built with arithmetic
// only. The barrier keeps the compiler from turning a
// select back into a branch.
#pragma once

namespace ct {

inline unsigned barrier(unsigned v)
{
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(v));
#endif
    return v;
}

// All ones when the top bit of a is set.
inline unsigned msb(unsigned a)
{
    return 0u - (barrier(a) >> (sizeof(unsigned) * 8 - 1));
}

inline unsigned isZero(unsigned a)
{
    return msb(~a & (a - 1));
}

inline unsigned eq(unsigned a, unsigned b)
{
    return isZero(a ^ b);
}

// a < b, unsigned.
inline unsigned lt(unsigned a, unsigned b)
{
    return msb(a ^ ((a ^ b) | ((a - b) ^ b)));
}

inline unsigned select(unsigned mask, unsigned a, unsigned b)
{
    return (barrier(mask) & a) | (~mask & b);
}

// All ones when the n bytes of a and b agree, reading all of them.
inline unsigned memEq(const unsigned char* a, const unsigned char* b, unsigned n)
{
    unsigned diff = 0;
    for (unsigned i = 0; i < n; ++i)
        diff |= (unsigned)(a[i] ^ b[i]);
    return isZero(diff);
}

// Moves buf[shift..n) to the front of buf (zeros behind it), for any
// shift from 0 to n, reading and writing every byte in the same order
// whatever shift is: a message is taken out of its decrypted block without
// a branch or an address that tells where it starts.
inline void shiftDown(unsigned char* buf, unsigned n, unsigned shift)
{
    for (unsigned step = 1; step != 0 && step <= n; step <<= 1) {
        unsigned take = ~isZero(shift & step);
        for (unsigned i = 0; i < n; ++i) {
            unsigned from = i + step < n ? buf[i + step] : 0;
            buf[i] = (unsigned char)select(take, from, buf[i]);
        }
    }
}

}  // namespace ct
