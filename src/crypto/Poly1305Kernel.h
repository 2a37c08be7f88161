// The state of one Poly1305 message and the vector kernels that run long
// stretches of it (Poly1305.cpp drives them).
#pragma once

#include <cstddef>
#include <cstdint>

struct alignas(64) Poly1305State {
    // The accumulator in 64-bit limbs (the top one small), and the key.
    uint64_t h[3];
    uint64_t r[2];
    uint64_t s[2];
    // Powers of r for the vector kernels, made on first use.
    bool powersReady;
    uint64_t r26[4][5];  // 26-bit limbs, r^1..r^4
    uint64_t r44[8][3];  // 44-bit limbs
};

struct Poly1305Kernel {
    const char* name;
    // Blocks a group; the kernel takes groups * width full blocks.
    unsigned width;
    // The fewest blocks for which the kernel beats the 64-bit code.
    unsigned minBlocks;
    void (*blocks)(Poly1305State& st, const unsigned char* m, size_t groups);
};

// Null where the CPU (or this build) lacks the instructions.
const Poly1305Kernel* poly1305KernelIfma();
const Poly1305Kernel* poly1305KernelAvx2();

// The 64-bit-limb code: n blocks, each with 2^128 added when hibit is 1.
using Poly1305ScalarFn = void (*)(Poly1305State& st, const unsigned char* m, size_t n, uint64_t hibit);
Poly1305ScalarFn poly1305ChooseScalar();

// Conversions between the accumulator's 64-bit limbs and the kernels'.
void poly1305To26(const uint64_t h[3], uint64_t out[5]);
void poly1305From26(const uint64_t l[5], uint64_t h[3]);
void poly1305To44(const uint64_t h[3], uint64_t out[3]);
void poly1305From44(const uint64_t l[3], uint64_t h[3]);
