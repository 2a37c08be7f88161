// The arithmetic of GF(2^255 - 19) and of the two curves over it that X25519
// (Montgomery form) and Ed25519 (twisted Edwards form) use, as one kernel per
// CPU path: the portable 51-bit limbs (Curve25519Fe51.cpp), four 64-bit
// limbs on mulx/adcx/adox (Curve25519Fe64Adx.cpp), and both under the same
// curve code (Curve25519Curve.h), so every path runs the same formulas;
// on CPUs with AVX-512 IFMA the X25519 ladder runs four lanes wide
// (Curve25519LadderIfma.cpp) inside the mulx/adx kernel.
// curve25519Kernel() picks the kernel the CPU allows when an operation
// starts (src/crypto/CpuFeatures.h), so the tests and benchmarks reach each
// path by hiding features.
//
// Secrets (a scalar, a nonce) never steer a branch or an address: the
// ladder swaps with masks, the fixed-base tables are read whole with masks.
// Only verification, whose inputs are all public, takes shortcuts
// (sliding windows, early refusal).
#pragma once

#include <cstdint>

struct Curve25519Kernel {
    const char* name;
    // out = the u coordinate of k u (RFC 7748's ladder over all 255 bits of
    // k, which the caller has clamped; bit 255 of u is ignored, u >= p is
    // taken mod p). out is canonical.
    void (*ladder)(uint8_t out[32], const uint8_t k[32], const uint8_t u[32]);
    // k B for a scalar with k[31] <= 127: its Edwards encoding to ed and,
    // when mont is not null, its Montgomery u coordinate.
    void (*baseMul)(uint8_t ed[32], uint8_t* mont, const uint8_t k[32]);
    // The encoding of s B - h A, for s and h below 2^256 and the encoding
    // of A. False when A is not a canonical encoding of a curve point, when
    // A or the result has small order (8 P = 0). Variable time: only for
    // public inputs.
    bool (*verifyCombine)(uint8_t out[32], const uint8_t s[32], const uint8_t h[32], const uint8_t a[32]);
};

// The kernel the CPU allows now.
const Curve25519Kernel& curve25519Kernel();

// Every kernel the build has, portable first, and whether this CPU can run
// it: for the tests that compare the paths.
const Curve25519Kernel& curve25519PortableKernel();
// Null where the build or the CPU lacks mulx/adcx/adox.
const Curve25519Kernel* curve25519AdxKernel();
// The mulx/adx kernel with the X25519 ladder on AVX-512 IFMA; null where the
// build or the CPU lacks either.
const Curve25519Kernel* curve25519IfmaKernel();
// The mulx/adcx/adox kernel whatever the CPU reports, null where the build
// lacks it: for the memcheck run, whose CPU model hides ADX from cpuid but
// executes it.
const Curve25519Kernel* curve25519AdxKernelBuilt();
