// The per-CPU kernels of AES-GCM (AesGcm.cpp drives them): counter-mode
// AES stitched with GHASH, and GHASH alone. Every kernel works on the same
// key material and keeps the GHASH accumulator in the same form, so the
// engine picks one at key setup and the rest of its code is shared.
//
// GHASH runs in the POLYVAL form of the field (RFC 8452, appendix A): each
// block byte-reversed and read as a little-endian 128-bit number, H
// multiplied by x once, and every product reduced by x^-128 (a Montgomery
// step), which the carry-less multiply instructions do without bit
// reflection. lo and hi below are the two 64-bit halves of such a number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/AesCt.h"

// The largest group of blocks a kernel hashes with one reduction; the
// table of powers of H holds that many, then zeros for a partial vector.
constexpr unsigned kGcmMaxGroup = 32;

struct alignas(64) GcmKey {
    // Round keys, 16 bytes each, as aesenc takes them.
    unsigned char roundKeys[240];
    int rounds;
    // H^(group - k) at k (k < group), zeros after: a vector load at k takes
    // descending powers, the order the blocks of a group need.
    alignas(64) unsigned char powers[16 * (kGcmMaxGroup + 4)];
    // For Karatsuba's middle product: the XOR of each power's two halves,
    // in both halves of the entry at the same index.
    alignas(64) unsigned char halves[16 * (kGcmMaxGroup + 4)];
    // The portable path's cipher keys.
    aesct::SlicedKeys sliced;
};

struct GcmKernel {
    const char* name;
    // Blocks hashed per reduction: the table holds H^1..H^group.
    unsigned group;
    // One AES block (for H and the tag's E(J0)).
    void (*encryptBlock)(const GcmKey& key, const unsigned char in[16], unsigned char out[16]);
    // acc = GHASH of len bytes continued from acc, the last partial block
    // zero-padded.
    void (*ghash)(const GcmKey& key, uint64_t acc[2], const unsigned char* data, size_t len);
    // Counter mode from the counter block ctr (its last four bytes a
    // big-endian counter that wraps within them) over len bytes, in to out
    // (which may be in), and the ciphertext hashed into acc (zero-padded).
    void (*seal)(const GcmKey& key, const unsigned char ctr[16], uint64_t acc[2], const unsigned char* in,
                 unsigned char* out, size_t len);
    void (*open)(const GcmKey& key, const unsigned char ctr[16], uint64_t acc[2], const unsigned char* in,
                 unsigned char* out, size_t len);
};

// The kernels; null where the CPU (or this build) lacks the instructions.
const GcmKernel* gcmKernelPortable();
const GcmKernel* gcmKernelAesni();     // AES-NI and PCLMULQDQ, 128-bit registers, SSE
const GcmKernel* gcmKernelAesniAvx();  // the same in AVX encodings
const GcmKernel* gcmKernelVaesAvx2();  // VAES and VPCLMULQDQ on 256-bit registers
const GcmKernel* gcmKernelVaesAvx512();  // the same on 512-bit registers

// The constant-time product of the field in the POLYVAL form: r = a * b *
// x^-128. Key setup computes the table of powers with it.
void gcmPolyvalMul(const uint64_t a[2], const uint64_t b[2], uint64_t r[2]);

// Fills the key's table with H^1..H^group from the block E(0) (H as GCM
// defines it).
void gcmFillPowers(GcmKey& key, const unsigned char hBlock[16], unsigned group);
