// The AVX2 kernels of ML-KEM: sixteen coefficients a register, the same
// Montgomery products and Barrett reductions as the portable code in the
// same order, so both give the same coefficients. Layers whose butterflies
// pair coefficients 16 or more apart work on whole registers; the last
// three (8, 4 and 2 apart) regroup two registers by 128-bit halves,
// 64-bit words or 32-bit words, run the butterflies, and put them back.
#include "pubkey/MlKemKernels.h"

#if defined(__x86_64__)

#include <immintrin.h>

#include "pubkey/MlKemZetas.h"

#define AVX2_FN __attribute__((target("avx2")))
#define AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace {

const int16_t kQinv = -3327;

// Per layer of the last three, the zetas as the regrouped registers read
// them, and each times q^-1 mod 2^16 for the Montgomery product.
struct LowZetas {
    // [layer][pair of registers][lane]: layer 0 = 8 apart, 1 = 4, 2 = 2.
    int16_t fwd[3][8][16];
    int16_t fwdQinv[3][8][16];
    int16_t inv[3][8][16];
    int16_t invQinv[3][8][16];
    // The base products' zetas: +z at the odd lane of a pair, -z at the
    // next pair's, for 16 coefficients a register.
    int16_t base[16][16];
    int16_t baseQinv[16][16];
};

// Lane l of the regrouped register pair p: which group (start / (2 len))
// of the layer its butterfly belongs to.
int groupOf(int layer, int p, int l)
{
    const int v0 = 2 * p;  // first register of the pair; 16 coefficients each
    if (layer == 0)        // halves: [v0.lo, v1.lo]; one group a register
        return v0 + (l >= 8 ? 1 : 0);
    if (layer == 1) {  // 64-bit words: [v0 q0, v1 q0 | v0 q2, v1 q2]; two groups a register
        int word = l / 4;  // 0..3
        int reg = v0 + (word & 1);
        return reg * 2 + (word >> 1);
    }
    // 32-bit words: even words from v0, odd from v1; four groups a register
    int dword = l / 2;  // 0..7
    int reg = v0 + (dword & 1);
    return reg * 4 + (dword >> 1);
}

LowZetas makeLowZetas()
{
    LowZetas t = {};
    // Forward: layer len 8 reads zetas 16..31, len 4 32..63, len 2 64..127
    // (k counts up group by group); the inverse reads them from k = 127
    // down: len 2 uses 127..64, len 4 63..32, len 8 31..16, group g of the
    // layer using the zeta at (first + groups - 1 - g).
    const int first[3] = { 16, 32, 64 };
    const int groups[3] = { 16, 32, 64 };
    for (int layer = 0; layer < 3; ++layer)
        for (int p = 0; p < 8; ++p)
            for (int l = 0; l < 16; ++l) {
                int g = groupOf(layer, p, l);
                int16_t zf = kMlKemZetas.z[first[layer] + g];
                int16_t zi = kMlKemZetas.z[first[layer] + groups[layer] - 1 - g];
                t.fwd[layer][p][l] = zf;
                t.fwdQinv[layer][p][l] = (int16_t)(zf * kQinv);
                t.inv[layer][p][l] = zi;
                t.invQinv[layer][p][l] = (int16_t)(zi * kQinv);
            }
    for (int v = 0; v < 16; ++v)
        for (int l = 0; l < 16; ++l) {
            int coeff = 16 * v + l;
            int16_t z = kMlKemZetas.z[64 + coeff / 4];
            if ((coeff / 2) & 1)
                z = (int16_t)-z;
            t.base[v][l] = (l & 1) ? z : 0;
            t.baseQinv[v][l] = (int16_t)(t.base[v][l] * kQinv);
        }
    return t;
}

const LowZetas kLow = makeLowZetas();

AVX2_INLINE __m256i load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
AVX2_INLINE void store(int16_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Montgomery product by b, given bq = b * q^-1 mod 2^16.
AVX2_INLINE __m256i mulConst(__m256i a, __m256i b, __m256i bq)
{
    const __m256i q = _mm256_set1_epi16(MLKEM_Q);
    __m256i hi = _mm256_mulhi_epi16(a, b);
    __m256i t = _mm256_mulhi_epi16(_mm256_mullo_epi16(a, bq), q);
    return _mm256_sub_epi16(hi, t);
}

AVX2_INLINE __m256i mul(__m256i a, __m256i b)
{
    const __m256i q = _mm256_set1_epi16(MLKEM_Q);
    const __m256i qinv = _mm256_set1_epi16(kQinv);
    __m256i hi = _mm256_mulhi_epi16(a, b);
    __m256i t = _mm256_mulhi_epi16(_mm256_mullo_epi16(_mm256_mullo_epi16(a, b), qinv), q);
    return _mm256_sub_epi16(hi, t);
}

// The portable Barrett reduction: a - q * ((a * 20159 + 2^25) >> 26).
AVX2_INLINE __m256i barrett(__m256i a)
{
    const __m256i v = _mm256_set1_epi16(20159);
    const __m256i q = _mm256_set1_epi16(MLKEM_Q);
    __m256i t = _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(a, v), _mm256_set1_epi16(512)), 10);
    return _mm256_sub_epi16(a, _mm256_mullo_epi16(t, q));
}

// Cooley-Tukey butterfly: (a + z b, a - z b).
AVX2_INLINE void ct(__m256i& a, __m256i& b, __m256i z, __m256i zq)
{
    __m256i t = mulConst(b, z, zq);
    b = _mm256_sub_epi16(a, t);
    a = _mm256_add_epi16(a, t);
}

// Gentleman-Sande butterfly: (barrett(a + b), z (b - a)).
AVX2_INLINE void gs(__m256i& a, __m256i& b, __m256i z, __m256i zq)
{
    __m256i t = a;
    a = barrett(_mm256_add_epi16(t, b));
    b = mulConst(_mm256_sub_epi16(b, t), z, zq);
}

// The regroupings of the last three layers; each is its own inverse up to
// the order of its outputs.
AVX2_INLINE void split128(__m256i v0, __m256i v1, __m256i& a, __m256i& b)
{
    a = _mm256_permute2x128_si256(v0, v1, 0x20);
    b = _mm256_permute2x128_si256(v0, v1, 0x31);
}
AVX2_INLINE void split64(__m256i v0, __m256i v1, __m256i& a, __m256i& b)
{
    a = _mm256_unpacklo_epi64(v0, v1);
    b = _mm256_unpackhi_epi64(v0, v1);
}
AVX2_INLINE void split32(__m256i v0, __m256i v1, __m256i& a, __m256i& b)
{
    a = _mm256_blend_epi32(v0, _mm256_slli_epi64(v1, 32), 0xAA);
    b = _mm256_blend_epi32(_mm256_srli_epi64(v0, 32), v1, 0xAA);
}

AVX2_FN void nttAvx2(int16_t r[256])
{
    int k = 1;
    for (int len = 128; len >= 16; len >>= 1) {
        for (int start = 0; start < 256; start += 2 * len) {
            const __m256i z = _mm256_set1_epi16(kMlKemZetas.z[k]);
            const __m256i zq = _mm256_set1_epi16((int16_t)(kMlKemZetas.z[k] * kQinv));
            ++k;
            for (int j = start; j < start + len; j += 16) {
                __m256i a = load(r + j), b = load(r + j + len);
                ct(a, b, z, zq);
                store(r + j, a);
                store(r + j + len, b);
            }
        }
    }
    for (int p = 0; p < 8; ++p) {
        __m256i v0 = load(r + 32 * p), v1 = load(r + 32 * p + 16), a, b;
        split128(v0, v1, a, b);
        ct(a, b, load(kLow.fwd[0][p]), load(kLow.fwdQinv[0][p]));
        split128(a, b, v0, v1);
        split64(v0, v1, a, b);
        ct(a, b, load(kLow.fwd[1][p]), load(kLow.fwdQinv[1][p]));
        split64(a, b, v0, v1);
        split32(v0, v1, a, b);
        ct(a, b, load(kLow.fwd[2][p]), load(kLow.fwdQinv[2][p]));
        split32(a, b, v0, v1);
        store(r + 32 * p, barrett(v0));
        store(r + 32 * p + 16, barrett(v1));
    }
}

AVX2_FN void invNttAvx2(int16_t r[256])
{
    for (int p = 0; p < 8; ++p) {
        __m256i v0 = load(r + 32 * p), v1 = load(r + 32 * p + 16), a, b;
        split32(v0, v1, a, b);
        gs(a, b, load(kLow.inv[2][p]), load(kLow.invQinv[2][p]));
        split32(a, b, v0, v1);
        split64(v0, v1, a, b);
        gs(a, b, load(kLow.inv[1][p]), load(kLow.invQinv[1][p]));
        split64(a, b, v0, v1);
        split128(v0, v1, a, b);
        gs(a, b, load(kLow.inv[0][p]), load(kLow.invQinv[0][p]));
        split128(a, b, v0, v1);
        store(r + 32 * p, v0);
        store(r + 32 * p + 16, v1);
    }
    int k = 15;
    for (int len = 16; len <= 128; len <<= 1) {
        for (int start = 0; start < 256; start += 2 * len) {
            const __m256i z = _mm256_set1_epi16(kMlKemZetas.z[k]);
            const __m256i zq = _mm256_set1_epi16((int16_t)(kMlKemZetas.z[k] * kQinv));
            --k;
            for (int j = start; j < start + len; j += 16) {
                __m256i a = load(r + j), b = load(r + j + len);
                gs(a, b, z, zq);
                store(r + j, a);
                store(r + j + len, b);
            }
        }
    }
    const __m256i f = _mm256_set1_epi16(1441), fq = _mm256_set1_epi16((int16_t)(1441 * kQinv));
    for (int j = 0; j < 256; j += 16)
        store(r + j, mulConst(load(r + j), f, fq));
}

// Swaps the two coefficients of every pair.
AVX2_INLINE __m256i swapPairs(__m256i v)
{
    return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(v, 0xB1), 0xB1);
}

// Base products of a pair of registers: r0 = a1 b1 z + a0 b0 at the even
// lane, r1 = a0 b1 + a1 b0 at the odd lane.
AVX2_FN void baseMulAccAvx2(int16_t r[256], const int16_t* a, const int16_t* b, int k)
{
    for (int v = 0; v < 16; ++v) {
        __m256i acc = _mm256_setzero_si256();
        const __m256i z = load(kLow.base[v]), zq = load(kLow.baseQinv[v]);
        for (int p = 0; p < k; ++p) {
            __m256i av = load(a + 256 * p + 16 * v), bv = load(b + 256 * p + 16 * v);
            __m256i prod = mul(av, bv);                 // a0 b0 | a1 b1
            __m256i cross = mul(av, swapPairs(bv));     // a0 b1 | a1 b0
            __m256i twisted = mulConst(prod, z, zq);    // - | a1 b1 z
            __m256i r0 = _mm256_add_epi16(prod, swapPairs(twisted));
            __m256i r1 = _mm256_add_epi16(cross, swapPairs(cross));
            acc = _mm256_add_epi16(acc, _mm256_blend_epi16(r0, r1, 0xAA));
        }
        store(r + 16 * v, barrett(acc));
    }
}

const MlKemKernels kAvx2 = { nttAvx2, invNttAvx2, baseMulAccAvx2 };

}  // namespace

const MlKemKernels& mlKemAvx2Kernels() { return kAvx2; }

#endif
