// The X25519 ladder on AVX-512 IFMA (Curve25519LadderIfma.cpp), for the
// kernel that Curve25519Fe64Adx.cpp assembles around it.
#pragma once

#include <cstdint>

// The projective result X2 : Z2 of RFC 7748's ladder over all 255 bits of
// the (clamped) scalar k and the point u (bit 255 ignored), as five 51-bit
// limbs each (limbs a little above 2^51, values below 2^256). Only for a
// CPU with AVX-512 F, VL and IFMA.
void curve25519LadderIfma(uint64_t x2[5], uint64_t z2[5], const uint8_t k[32], const uint8_t u[32]);
