// Montgomery products and squarings mod an n-word odd p on mulx with the
// two carry chains of ADX (adcx, adox), for the widths of RSA's primes and
// moduli and of the DH groups. Used by VornMont when the CPU has BMI2 and
// ADX; callers check that.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vornmont {

// out[0..n), top = (a b + q p) / R, R = 2^(64 n), for the q making the low
// n words zero, with n0 = -p^-1 mod 2^64; below 2p for a and b below p. qs
// is scratch of n words followed at once by out (2n words in all).
typedef uint64_t (*MulFn)(uint64_t* out, uint64_t* qs, const uint64_t* a, const uint64_t* b, const uint64_t* p,
                          uint64_t n0, size_t n);
// The same for a a.
typedef uint64_t (*SqrFn)(uint64_t* out, uint64_t* qs, const uint64_t* a, const uint64_t* p, uint64_t n0, size_t n);

// r = x (with top word hi, 0 or 1) mod p for x below 2p: x - p unless that
// borrows, chosen by a mask. r must not be x.
typedef void (*SubFn)(uint64_t* r, const uint64_t* x, uint64_t hi, const uint64_t* p);

// SubFn for n words, unrolled, plain x86-64 (no ADX needed); null for
// another width or where the compiler cannot build it.
SubFn fixedSubtract(size_t n);

// The ADX forms for n words: the product, the square, redc (a SqrFn
// giving a / R, below 2p for a below p R), redcWide (the same for an a
// of 2n words) and subTop, the SubFn for values kept below R = 2^(64 n)
// instead of p: r = x + hi (R - p) mod R, its last argument R - p, not p
// (a Montgomery product of two values below R is below R + p, so p taken
// off when the top word is set brings it below R again, with no compare
// against p); false for a width without them, and where the compiler
// cannot build them.
bool adxForms(size_t n, MulFn& mul, SqrFn& sqr, SqrFn& redc, SqrFn& redcWide, SubFn& subTop);

}  // namespace vornmont
