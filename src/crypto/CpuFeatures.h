// Instruction-set extensions of the running CPU that the hash and cipher
// engines choose their fast paths by. Detected once (cpuid, and xgetbv for
// the AVX register state the OS saves); on other architectures nothing is
// reported and the portable code runs.
//
// The environment variable VORN_CRYPTO_PORTABLE, set to anything but "0" or
// the empty string when the first query is made, makes every query answer
// "not present", as does cpuSetPortable(true): the engines then run their
// portable code, which the tests compare with the fast paths.
#pragma once

enum CpuFeature : unsigned {
    CPU_SSSE3 = 1u << 0,
    CPU_SSE41 = 1u << 1,
    CPU_AESNI = 1u << 2,
    CPU_PCLMUL = 1u << 3,
    CPU_SHA = 1u << 4,
    CPU_AVX = 1u << 5,
    CPU_AVX2 = 1u << 6,
    CPU_BMI2 = 1u << 7,
    CPU_VAES = 1u << 8,
    CPU_ADX = 1u << 9,
    // AVX-512 F, VL, BW and DQ together, with the ZMM and mask state saved.
    CPU_AVX512 = 1u << 10,
    CPU_AVX512VBMI = 1u << 11,
    CPU_AVX512VBMI2 = 1u << 12,
    // AVX-512 IFMA (vpmadd52luq/vpmadd52huq), with CPU_AVX512.
    CPU_AVX512IFMA = 1u << 13,
    // VPCLMULQDQ: carry-less multiply on YMM (with CPU_AVX) and, with
    // CPU_AVX512, on ZMM registers.
    CPU_VPCLMUL = 1u << 14,
};

// What the CPU (and the OS) offers, whatever the portable setting.
unsigned cpuDetectedFeatures();

// The features the engines may use: the detected ones, or none while the
// portable code is forced.
unsigned cpuFeatures();

// True when every feature in mask may be used.
inline bool cpuHas(unsigned mask) { return (cpuFeatures() & mask) == mask; }

// Forces (true) or releases (false) the portable code for the whole
// process; overrides the environment variable from then on.
void cpuSetPortable(bool portable);
bool cpuPortable();

// Hides the features outside mask (all are shown by default), so the
// paths of an older CPU can be run on a newer one; returns the mask that
// was in force.
unsigned cpuLimitFeatures(unsigned mask);

// Clears the upper halves of the YMM registers where the CPU has them
// (whatever is hidden), before a loop of SSE code: SSE code run while other
// code has left them in use goes at a third to a half of its speed (every
// instruction merges into them), and a caller's or another library's AVX
// code may have left them so.
void cpuClearUpperHalves();
