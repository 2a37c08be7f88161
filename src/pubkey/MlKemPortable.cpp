// The portable kernels of ML-KEM: 16-bit coefficients, Montgomery
// products by the precomputed powers of zeta, Barrett reductions; no
// branch or index depends on a coefficient.
#include "pubkey/MlKemKernels.h"
#include "pubkey/MlKemZetas.h"

namespace {

// Cooley-Tukey layers from 128 down to 2; each adds at most q to the
// bound, so 7 layers from |x| < q stay below 8q < 2^15.
void nttPortable(int16_t r[256])
{
    int k = 1;
    for (int len = 128; len >= 2; len >>= 1) {
        for (int start = 0; start < 256; start += 2 * len) {
            const int16_t zeta = kMlKemZetas.z[k++];
            for (int j = start; j < start + len; ++j) {
                int16_t t = mlKemFqMul(zeta, r[j + len]);
                r[j + len] = (int16_t)(r[j] - t);
                r[j] = (int16_t)(r[j] + t);
            }
        }
    }
    for (int i = 0; i < 256; ++i)
        r[i] = mlKemBarrett(r[i]);
}

// Gentleman-Sande layers from 2 up to 128, then the factor
// 2^32 / 128 mod q (1441): the 1/128 of the inverse and the 2^16 that
// takes out baseMulAcc's 2^-16.
void invNttPortable(int16_t r[256])
{
    const int16_t f = 1441;
    int k = 127;
    for (int len = 2; len <= 128; len <<= 1) {
        for (int start = 0; start < 256; start += 2 * len) {
            const int16_t zeta = kMlKemZetas.z[k--];
            for (int j = start; j < start + len; ++j) {
                int16_t t = r[j];
                r[j] = mlKemBarrett((int16_t)(t + r[j + len]));
                r[j + len] = (int16_t)(r[j + len] - t);
                r[j + len] = mlKemFqMul(zeta, r[j + len]);
            }
        }
    }
    for (int i = 0; i < 256; ++i)
        r[i] = mlKemFqMul(r[i], f);
}

// The product in Z_q[X]/(X^2 - zeta) of a0 + a1 X and b0 + b1 X, times
// 2^-16.
inline void baseMul(int16_t r[2], const int16_t a[2], const int16_t b[2], int16_t zeta)
{
    r[0] = (int16_t)(mlKemFqMul(mlKemFqMul(a[1], b[1]), zeta) + mlKemFqMul(a[0], b[0]));
    r[1] = (int16_t)(mlKemFqMul(a[0], b[1]) + mlKemFqMul(a[1], b[0]));
}

void baseMulAccPortable(int16_t r[256], const int16_t* a, const int16_t* b, int k)
{
    int16_t t[4];
    for (int i = 0; i < 256; ++i)
        r[i] = 0;
    for (int p = 0; p < k; ++p) {
        const int16_t* ap = a + 256 * p;
        const int16_t* bp = b + 256 * p;
        for (int i = 0; i < 64; ++i) {
            const int16_t zeta = kMlKemZetas.z[64 + i];
            baseMul(t, ap + 4 * i, bp + 4 * i, zeta);
            baseMul(t + 2, ap + 4 * i + 2, bp + 4 * i + 2, (int16_t)-zeta);
            for (int j = 0; j < 4; ++j)
                r[4 * i + j] = (int16_t)(r[4 * i + j] + t[j]);
        }
    }
    for (int i = 0; i < 256; ++i)
        r[i] = mlKemBarrett(r[i]);
}

const MlKemKernels kPortable = { nttPortable, invNttPortable, baseMulAccPortable };

}  // namespace

const MlKemKernels& mlKemPortableKernels() { return kPortable; }
