// The SSE2 kernels of ML-KEM, for x86-64 CPUs without AVX2 (SSE2 is part
// of every x86-64): the AVX2 kernels' arithmetic on eight coefficients a
// register, with the same results as the portable code. The layers whose
// butterflies pair coefficients 8 or more apart work on whole registers;
// the last two (4 and 2 apart) regroup two registers by 64-bit or 32-bit
// words and put them back.
#include "pubkey/MlKemKernels.h"

#if defined(__x86_64__)

#include <emmintrin.h>

#include "pubkey/MlKemZetas.h"

#define SSE2_INLINE __attribute__((always_inline)) inline

namespace {

const int16_t kQinv = -3327;

struct LowZetas {
    // [layer][pair of registers][lane]: layer 0 = 4 apart, 1 = 2 apart.
    int16_t fwd[2][16][8];
    int16_t fwdQinv[2][16][8];
    int16_t inv[2][16][8];
    int16_t invQinv[2][16][8];
    // +z at the odd lane of a pair, -z at the next pair's.
    int16_t base[32][8];
    int16_t baseQinv[32][8];
};

// The group of the layer (start / (2 len)) that lane l of the regrouped
// pair p belongs to.
int groupOf(int layer, int p, int l)
{
    const int v0 = 2 * p;
    if (layer == 0)  // 64-bit words [v0 q0, v1 q0]: one group a register
        return v0 + (l >= 4 ? 1 : 0);
    // 32-bit words [v0 d0, v0 d2, v1 d0, v1 d2]: two groups a register
    const int dword = l / 2;
    return 2 * (v0 + (dword >= 2 ? 1 : 0)) + (dword & 1);
}

LowZetas makeLowZetas()
{
    LowZetas t = {};
    const int first[2] = { 32, 64 };
    const int groups[2] = { 32, 64 };
    for (int layer = 0; layer < 2; ++layer)
        for (int p = 0; p < 16; ++p)
            for (int l = 0; l < 8; ++l) {
                const int g = groupOf(layer, p, l);
                const int16_t zf = kMlKemZetas.z[first[layer] + g];
                const int16_t zi = kMlKemZetas.z[first[layer] + groups[layer] - 1 - g];
                t.fwd[layer][p][l] = zf;
                t.fwdQinv[layer][p][l] = (int16_t)(zf * kQinv);
                t.inv[layer][p][l] = zi;
                t.invQinv[layer][p][l] = (int16_t)(zi * kQinv);
            }
    for (int v = 0; v < 32; ++v)
        for (int l = 0; l < 8; ++l) {
            const int coeff = 8 * v + l;
            int16_t z = kMlKemZetas.z[64 + coeff / 4];
            if ((coeff / 2) & 1)
                z = (int16_t)-z;
            t.base[v][l] = (l & 1) ? z : 0;
            t.baseQinv[v][l] = (int16_t)(t.base[v][l] * kQinv);
        }
    return t;
}

const LowZetas kLow = makeLowZetas();

SSE2_INLINE __m128i load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
SSE2_INLINE void store(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

SSE2_INLINE __m128i mulConst(__m128i a, __m128i b, __m128i bq)
{
    const __m128i q = _mm_set1_epi16(MLKEM_Q);
    return _mm_sub_epi16(_mm_mulhi_epi16(a, b), _mm_mulhi_epi16(_mm_mullo_epi16(a, bq), q));
}

SSE2_INLINE __m128i mul(__m128i a, __m128i b)
{
    const __m128i q = _mm_set1_epi16(MLKEM_Q);
    const __m128i qinv = _mm_set1_epi16(kQinv);
    __m128i t = _mm_mulhi_epi16(_mm_mullo_epi16(_mm_mullo_epi16(a, b), qinv), q);
    return _mm_sub_epi16(_mm_mulhi_epi16(a, b), t);
}

SSE2_INLINE __m128i barrett(__m128i a)
{
    const __m128i v = _mm_set1_epi16(20159);
    const __m128i q = _mm_set1_epi16(MLKEM_Q);
    __m128i t = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(a, v), _mm_set1_epi16(512)), 10);
    return _mm_sub_epi16(a, _mm_mullo_epi16(t, q));
}

SSE2_INLINE void ct(__m128i& a, __m128i& b, __m128i z, __m128i zq)
{
    __m128i t = mulConst(b, z, zq);
    b = _mm_sub_epi16(a, t);
    a = _mm_add_epi16(a, t);
}

SSE2_INLINE void gs(__m128i& a, __m128i& b, __m128i z, __m128i zq)
{
    __m128i t = a;
    a = barrett(_mm_add_epi16(t, b));
    b = mulConst(_mm_sub_epi16(b, t), z, zq);
}

SSE2_INLINE void split64(__m128i v0, __m128i v1, __m128i& a, __m128i& b)
{
    a = _mm_unpacklo_epi64(v0, v1);
    b = _mm_unpackhi_epi64(v0, v1);
}
SSE2_INLINE void join64(__m128i a, __m128i b, __m128i& v0, __m128i& v1) { split64(a, b, v0, v1); }

// [v0 d0, v0 d2, v1 d0, v1 d2] and [v0 d1, v0 d3, v1 d1, v1 d3].
SSE2_INLINE void split32(__m128i v0, __m128i v1, __m128i& a, __m128i& b)
{
    __m128i s0 = _mm_shuffle_epi32(v0, 0xD8), s1 = _mm_shuffle_epi32(v1, 0xD8);  // d0 d2 d1 d3
    a = _mm_unpacklo_epi64(s0, s1);
    b = _mm_unpackhi_epi64(s0, s1);
}
SSE2_INLINE void join32(__m128i a, __m128i b, __m128i& v0, __m128i& v1)
{
    v0 = _mm_unpacklo_epi32(a, b);
    v1 = _mm_unpackhi_epi32(a, b);
}

void nttSse2(int16_t r[256])
{
    int k = 1;
    for (int len = 128; len >= 8; len >>= 1) {
        for (int start = 0; start < 256; start += 2 * len) {
            const __m128i z = _mm_set1_epi16(kMlKemZetas.z[k]);
            const __m128i zq = _mm_set1_epi16((int16_t)(kMlKemZetas.z[k] * kQinv));
            ++k;
            for (int j = start; j < start + len; j += 8) {
                __m128i a = load(r + j), b = load(r + j + len);
                ct(a, b, z, zq);
                store(r + j, a);
                store(r + j + len, b);
            }
        }
    }
    for (int p = 0; p < 16; ++p) {
        __m128i v0 = load(r + 16 * p), v1 = load(r + 16 * p + 8), a, b;
        split64(v0, v1, a, b);
        ct(a, b, load(kLow.fwd[0][p]), load(kLow.fwdQinv[0][p]));
        join64(a, b, v0, v1);
        split32(v0, v1, a, b);
        ct(a, b, load(kLow.fwd[1][p]), load(kLow.fwdQinv[1][p]));
        join32(a, b, v0, v1);
        store(r + 16 * p, barrett(v0));
        store(r + 16 * p + 8, barrett(v1));
    }
}

void invNttSse2(int16_t r[256])
{
    for (int p = 0; p < 16; ++p) {
        __m128i v0 = load(r + 16 * p), v1 = load(r + 16 * p + 8), a, b;
        split32(v0, v1, a, b);
        gs(a, b, load(kLow.inv[1][p]), load(kLow.invQinv[1][p]));
        join32(a, b, v0, v1);
        split64(v0, v1, a, b);
        gs(a, b, load(kLow.inv[0][p]), load(kLow.invQinv[0][p]));
        join64(a, b, v0, v1);
        store(r + 16 * p, v0);
        store(r + 16 * p + 8, v1);
    }
    int k = 31;
    for (int len = 8; len <= 128; len <<= 1) {
        for (int start = 0; start < 256; start += 2 * len) {
            const __m128i z = _mm_set1_epi16(kMlKemZetas.z[k]);
            const __m128i zq = _mm_set1_epi16((int16_t)(kMlKemZetas.z[k] * kQinv));
            --k;
            for (int j = start; j < start + len; j += 8) {
                __m128i a = load(r + j), b = load(r + j + len);
                gs(a, b, z, zq);
                store(r + j, a);
                store(r + j + len, b);
            }
        }
    }
    const __m128i f = _mm_set1_epi16(1441), fq = _mm_set1_epi16((int16_t)(1441 * kQinv));
    for (int j = 0; j < 256; j += 8)
        store(r + j, mulConst(load(r + j), f, fq));
}

SSE2_INLINE __m128i swapPairs(__m128i v) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1); }

void baseMulAccSse2(int16_t r[256], const int16_t* a, const int16_t* b, int k)
{
    const __m128i odd = _mm_set1_epi32((int)0xFFFF0000);
    for (int v = 0; v < 32; ++v) {
        __m128i acc = _mm_setzero_si128();
        const __m128i z = load(kLow.base[v]), zq = load(kLow.baseQinv[v]);
        for (int p = 0; p < k; ++p) {
            __m128i av = load(a + 256 * p + 8 * v), bv = load(b + 256 * p + 8 * v);
            __m128i prod = mul(av, bv);
            __m128i cross = mul(av, swapPairs(bv));
            __m128i r0 = _mm_add_epi16(prod, swapPairs(mulConst(prod, z, zq)));
            __m128i r1 = _mm_add_epi16(cross, swapPairs(cross));
            acc = _mm_add_epi16(acc, _mm_or_si128(_mm_andnot_si128(odd, r0), _mm_and_si128(odd, r1)));
        }
        store(r + 8 * v, barrett(acc));
    }
}

const MlKemKernels kSse2 = { nttSse2, invNttSse2, baseMulAccSse2 };

}  // namespace

const MlKemKernels& mlKemSse2Kernels() { return kSse2; }

#endif
