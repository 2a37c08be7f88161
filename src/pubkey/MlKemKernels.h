// The polynomial arithmetic of ML-KEM (MlKem768.cpp) that runs per CPU
// path: the number-theoretic transform and its inverse, and the products
// of vectors in the transform domain. A polynomial is 256 int16_t
// coefficients, any representative of its residue mod q = 3329 within
// the bounds each kernel names; the engine brings values to [0, q) itself
// before encoding them. Chosen by cpuFeatures() at each operation: AVX2,
// else SSE2 on x86-64 (every such CPU has it), else the portable code,
// which VORN_CRYPTO_PORTABLE also forces.
#pragma once

#include <cstdint>

static const int MLKEM_N = 256;
static const int16_t MLKEM_Q = 3329;

struct MlKemKernels {
    // Forward transform, in place: input |x| < q, output in the
    // transform's order (FIPS 203's NTT), |x| <= q.
    void (*ntt)(int16_t r[256]);
    // Inverse transform of the output of baseMulAcc, in place, output
    // |x| <= q: the Montgomery factor baseMulAcc leaves is taken out here.
    void (*invNtt)(int16_t r[256]);
    // r = sum over k polynomials of a[i] * b[i] in the transform domain
    // (a and b: k polynomials each, one after the other), times 2^-16;
    // inputs |x| < 2^12 for a, |x| <= q for b; output |x| <= q.
    void (*baseMulAcc)(int16_t r[256], const int16_t* a, const int16_t* b, int k);
};

// The portable kernels, and the table for the running CPU.
const MlKemKernels& mlKemPortableKernels();
const MlKemKernels& mlKemKernels();

#if defined(__x86_64__)
const MlKemKernels& mlKemSse2Kernels();
const MlKemKernels& mlKemAvx2Kernels();
#endif

// Montgomery and Barrett reductions of the portable code, also used by
// the engine (the AVX2 kernels keep their own vector forms).
inline int16_t mlKemMontReduce(int32_t a)
{
    const int16_t qinv = -3327;  // q^-1 mod 2^16
    int16_t t = (int16_t)((int16_t)a * qinv);
    return (int16_t)((a - (int32_t)t * MLKEM_Q) >> 16);
}

inline int16_t mlKemFqMul(int16_t a, int16_t b) { return mlKemMontReduce((int32_t)a * b); }

// The representative of a in [-(q-1)/2, (q-1)/2].
inline int16_t mlKemBarrett(int16_t a)
{
    const int16_t v = (int16_t)(((1 << 26) + MLKEM_Q / 2) / MLKEM_Q);
    int16_t t = (int16_t)(((int32_t)v * a + (1 << 25)) >> 26);
    return (int16_t)(a - t * MLKEM_Q);
}
