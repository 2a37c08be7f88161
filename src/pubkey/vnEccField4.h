// Montgomery product and square of 4-word (256-bit) field elements with the
// BMI2 and ADX instructions (mulx leaves the flags alone, so the carry
// chains of a product row run without the moves the portable code spills
// registers for). Used by the ECC engine on curves of up to 256 bits when
// the CPU offers both and the portable code is not forced; the tests compare
// them with the portable field code and with big-number arithmetic.
// Straight-line code: the time does not depend on the values.
#pragma once

#include <cstdint>

// True when the CPU offers BMI2 and ADX and the portable code is not forced.
bool _vnEcc4FastUsable();

// r = a b 2^-256 mod p for a, b < p (p odd, n0 = -p^-1 mod 2^64); r may
// alias a or b. p256 selects a reduction for the P-256 prime's words (p0 =
// 2^64 - 1, p1 = 2^32 - 1, p2 = 0), with p given all the same.
void _vnEcc4Mul(uint64_t r[4], const uint64_t a[4], const uint64_t b[4], const uint64_t p[4], uint64_t n0,
                bool p256);
// r = a^2 2^-256 mod p, likewise.
void _vnEcc4Sqr(uint64_t r[4], const uint64_t a[4], const uint64_t p[4], uint64_t n0, bool p256);
