// Pad makers of the two random padding schemes (1: FIPS 81 style, 2: random
// bytes). pad must have room for one block.
#pragma once

// n = blockSize - (length mod blockSize) bytes: n-1 random bytes, then n.
void makePadFips81(unsigned char* pad, unsigned int length, unsigned int& padLen,
                   unsigned int blockSize);
// Nothing when length is a multiple of blockSize, else the missing bytes of
// the last block, all random.
void makeRandomPad(unsigned char* pad, unsigned int length, unsigned int& padLen,
                   unsigned int blockSize);
