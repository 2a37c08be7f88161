// The four-lane Keccak-f[1600] kernels of keccakF1600x4 (KeccakX4.cpp):
// lanes[i][s] is lane i of state s, so one 256-bit register holds lane i
// of all four states. Called only when the CPU has the extensions named.
#pragma once

#include <cstdint>

#if defined(__x86_64__)
// AVX2.
void keccakF1600x4Avx2(uint64_t lanes[25][4], const uint64_t rc[24]);
// AVX-512 F and VL on 256-bit registers: vprolq rotates in one
// instruction and vpternlogq computes chi's a ^ (~b & c) in one.
void keccakF1600x4Avx512(uint64_t lanes[25][4], const uint64_t rc[24]);
// SSE2 (every x86-64): the two states at lanes[i][pair] and [pair + 1].
void keccakF1600x2Sse2(uint64_t lanes[25][4], int pair, const uint64_t rc[24]);
#endif
