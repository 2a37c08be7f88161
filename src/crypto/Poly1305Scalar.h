// One Poly1305 block in 64-bit limbs, inlined where it is used: the
// engine's block loop (Poly1305.cpp) and the ChaCha20 kernels that hash
// between their rounds (ChaCha20KernelBody.h).
#pragma once

#include <cstdint>

#include "core/LittleEndian.h"

// h = (h + m + hibit * 2^128) * r mod 2^130 - 5, partly reduced: r1 is a
// multiple of 4 after clamping, so r1 * 2^128 folds to s1 = 5 * r1 / 4.
__attribute__((always_inline)) inline void poly1305Block(uint64_t& h0, uint64_t& h1, uint64_t& h2, uint64_t r0,
                                                         uint64_t r1, uint64_t s1, const unsigned char* m,
                                                         uint64_t hibit)
{
    using u128 = unsigned __int128;
    u128 t = (u128)h0 + loadLe64(m);
    h0 = (uint64_t)t;
    t = (u128)h1 + loadLe64(m + 8) + (uint64_t)(t >> 64);
    h1 = (uint64_t)t;
    h2 += (uint64_t)(t >> 64) + hibit;

    const u128 d0 = (u128)h0 * r0 + (u128)h1 * s1;
    u128 d1 = (u128)h0 * r1 + (u128)h1 * r0 + (u128)h2 * s1;
    uint64_t d2 = h2 * r0;
    h0 = (uint64_t)d0;
    d1 += (uint64_t)(d0 >> 64);
    h1 = (uint64_t)d1;
    d2 += (uint64_t)(d1 >> 64);
    // The bits from 2^130 up come back times 5.
    const uint64_t c = (d2 >> 2) + (d2 & ~(uint64_t)3);
    h2 = d2 & 3;
    t = (u128)h0 + c;
    h0 = (uint64_t)t;
    t = (u128)h1 + (uint64_t)(t >> 64);
    h1 = (uint64_t)t;
    h2 += (uint64_t)(t >> 64);
}
