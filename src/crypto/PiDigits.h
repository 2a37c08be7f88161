// The first 1042 32-bit words of the hexadecimal fraction of pi. Blowfish
// starts its P-array (18 words) and S-boxes (4 x 256) from them, and HAVAL
// takes its initial fingerprint and round constants from the same digits.
#pragma once

#include <cstdint>

constexpr unsigned kPiFractionWords = 1042;
extern const uint32_t g_piFractionWords[kPiFractionWords];
