// Process-wide constant AES tables: the S-boxes, the round constants and
// the four 32-bit lookup tables per direction (T-tables) that fold
// SubBytes, ShiftRows and MixColumns into one lookup per byte. Words are
// big-endian: byte 0 of a column is the most significant byte.
#pragma once

#include <cstdint>

struct AesTables {
    uint8_t sbox[256];
    uint8_t invSbox[256];
    uint32_t te[4][256];
    uint32_t td[4][256];
    uint32_t rcon[10];
};

extern const AesTables g_aesTables;
