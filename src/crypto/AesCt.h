// AES without tables: the key schedule and a bitsliced cipher whose every
// step is the same sequence of AND, XOR and shift whatever the key and the
// data, so neither a branch nor a memory address depends on them. It is the
// portable path of AES-GCM and the key schedule of every GCM path (the
// instruction-set paths take its round keys as they are).
//
// Four blocks go through the cipher at once, each state bit in one of eight
// 64-bit words (one word per bit of the byte, one bit per byte of the four
// blocks); the S-box is a Boolean circuit of 113 gates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace aesct {

// The FIPS 197 encryption schedule of a 16-, 24- or 32-byte key: 16 bytes a
// round key, in the order aesenc takes them. Returns the round count (10,
// 12 or 14), or 0 for another key length.
int expandKey(const unsigned char* key, size_t keyLen, unsigned char roundKeys[240]);

// The round keys in the bitsliced form the cipher below takes.
struct SlicedKeys {
    uint64_t k[15][8];
    int rounds;
};
void sliceKeys(const unsigned char roundKeys[240], int rounds, SlicedKeys& out);

// Four blocks (64 bytes); in and out may be the same.
void encrypt4(const SlicedKeys& keys, const unsigned char in[64], unsigned char out[64]);

// The S-box of each of the four bytes of w (byte order kept).
uint32_t subWord(uint32_t w);

}  // namespace aesct
