// Modular inverse for odd moduli below 2^256 (and 2^521) by Bernstein and Yang's
// division steps ("safegcd"): 590 steps decide any input pair of 256 bits,
// taken as ten batches of 59, each batch worked out on the low word alone
// into a 2x2 matrix of 64-bit entries and then applied to the full numbers
// in signed 62-bit limbs: about half the time of the P-256 prime's Fermat
// addition chain (some 270 squarings), a third of a windowed Fermat
// exponentiation for the curve order. Every step is computed
// by masks, every batch is the same work, so the time does not follow the
// value (a nonce, a secret point's Z). Portable C++ with 128-bit products.
#pragma once

#include <cstdint>

struct _vnEccInv4Mod {
    int64_t m[5];     // the modulus in 62-bit limbs
    uint64_t inv62;   // m^-1 mod 2^62
};

// False for an even modulus (every 4-word one is below 2^256, the bound
// the step count holds for).
bool _vnEccInv4Setup(const uint64_t m[4], _vnEccInv4Mod& out);

// r = a^-1 mod m for 0 < a < m (r = 0 for a = 0); r may alias a.
void _vnEccInv4(uint64_t r[4], const uint64_t a[4], const _vnEccInv4Mod& mod);

// The same for odd moduli below 2^521 (P-521's prime and order): 1506 steps
// decide 521 bits, taken as 26 batches over nine limbs, in place of some
// 520 squarings.
struct _vnEccInv9Mod {
    int64_t m[9];
    uint64_t inv62;
};

// False for an even modulus or one of 521 bits or more.
bool _vnEccInv9Setup(const uint64_t m[9], _vnEccInv9Mod& out);
// r = a^-1 mod m for 0 <= a < m as for _vnEccInv4.
void _vnEccInv9(uint64_t r[9], const uint64_t a[9], const _vnEccInv9Mod& mod);
