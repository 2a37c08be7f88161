// The per-CPU kernels of ChaCha20 (ChaCha20.cpp drives them): each runs a
// group of blocks side by side, one state word of every block in one
// register, and XORs the keystream into the data.
#pragma once

#include <cstddef>
#include <cstdint>

struct Poly1305State;

struct ChaChaKernel {
    const char* name;
    // Blocks a group.
    unsigned width;
    // groups * width blocks of 64 bytes from in to out (which may be in);
    // block i takes the state with word 12 increased by i, which the caller
    // keeps from wrapping within a call.
    void (*blocks)(const uint32_t state[16], const unsigned char* in, unsigned char* out, size_t groups);
    // The same while the cipher text runs through Poly1305 (sealing: out,
    // opening: in) between the rounds: in 64-bit limbs on the integer units
    // beside the vector rounds, or on IFMA beside the AVX-512 ones; null
    // where there is no such form (AVX-512 without IFMA).
    void (*blocksSeal)(const uint32_t state[16], const unsigned char* in, unsigned char* out, size_t groups,
                       Poly1305State& mac);
    void (*blocksOpen)(const uint32_t state[16], const unsigned char* in, unsigned char* out, size_t groups,
                       Poly1305State& mac);
};

// Null where the CPU (or this build) lacks the instructions.
const ChaChaKernel* chachaKernelAvx512();  // sixteen blocks a group
// The same with Poly1305 on IFMA between the rounds for ChaCha20-Poly1305.
const ChaChaKernel* chachaKernelAvx512Ifma();
const ChaChaKernel* chachaKernelAvx2();    // eight
const ChaChaKernel* chachaKernelAvx();     // four, AVX encodings
const ChaChaKernel* chachaKernelSsse3();   // four

// One keystream block of the state, in portable code.
void chachaBlockPortable(const uint32_t state[16], unsigned char out[64]);
