/*
 * Runs the 24-round Keccak-f[1600] permutation on several independent states at once, using vector
 * registers on x86-64 and compiling to nothing elsewhere. Each kernel loads the 25 interleaved
 * lanes into registers, applies KECCAK_ROUND once per round constant and writes the result back
 * over its input. KECCAK_ROUND is built on four lane macros (XOR, five-way XOR, rotate and chi),
 * so defining them again between functions gives the same round new instructions. The position of
 * each #undef and #define relative to the functions therefore matters. The two wide kernels take
 * four states per call, the SSE2 one takes two.
 */
#include "crypto/KeccakX4Kernels.h"

#if defined(__x86_64__)

#include <emmintrin.h>
#include <immintrin.h>

#include "crypto/KeccakRound.h"

// The round body is the one of KeccakRound.h; only the lane operations
// differ between the two kernels.
#define KECCAK_X4_BODY                                                                                             \
    __m256i A0, A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11, A12, A13, A14, A15, A16, A17, A18, A19, A20, A21,   \
        A22, A23, A24;                                                                                             \
    __m256i B0, B1, B2, B3, B4, B5, B6, B7, B8, B9, B10, B11, B12, B13, B14, B15, B16, B17, B18, B19, B20, B21,   \
        B22, B23, B24, C0, C1, C2, C3, C4, D0, D1, D2, D3, D4;                                                     \
    __m256i* p = reinterpret_cast<__m256i*>(lanes);                                                               \
    A0 = _mm256_loadu_si256(p + 0), A1 = _mm256_loadu_si256(p + 1), A2 = _mm256_loadu_si256(p + 2);               \
    A3 = _mm256_loadu_si256(p + 3), A4 = _mm256_loadu_si256(p + 4), A5 = _mm256_loadu_si256(p + 5);               \
    A6 = _mm256_loadu_si256(p + 6), A7 = _mm256_loadu_si256(p + 7), A8 = _mm256_loadu_si256(p + 8);               \
    A9 = _mm256_loadu_si256(p + 9), A10 = _mm256_loadu_si256(p + 10), A11 = _mm256_loadu_si256(p + 11);           \
    A12 = _mm256_loadu_si256(p + 12), A13 = _mm256_loadu_si256(p + 13), A14 = _mm256_loadu_si256(p + 14);         \
    A15 = _mm256_loadu_si256(p + 15), A16 = _mm256_loadu_si256(p + 16), A17 = _mm256_loadu_si256(p + 17);         \
    A18 = _mm256_loadu_si256(p + 18), A19 = _mm256_loadu_si256(p + 19), A20 = _mm256_loadu_si256(p + 20);         \
    A21 = _mm256_loadu_si256(p + 21), A22 = _mm256_loadu_si256(p + 22), A23 = _mm256_loadu_si256(p + 23);         \
    A24 = _mm256_loadu_si256(p + 24);                                                                              \
    for (int r = 0; r < 24; ++r)                                                                                   \
        KECCAK_ROUND(_mm256_set1_epi64x((long long)rc[r]));                                                        \
    _mm256_storeu_si256(p + 0, A0), _mm256_storeu_si256(p + 1, A1), _mm256_storeu_si256(p + 2, A2);               \
    _mm256_storeu_si256(p + 3, A3), _mm256_storeu_si256(p + 4, A4), _mm256_storeu_si256(p + 5, A5);               \
    _mm256_storeu_si256(p + 6, A6), _mm256_storeu_si256(p + 7, A7), _mm256_storeu_si256(p + 8, A8);               \
    _mm256_storeu_si256(p + 9, A9), _mm256_storeu_si256(p + 10, A10), _mm256_storeu_si256(p + 11, A11);           \
    _mm256_storeu_si256(p + 12, A12), _mm256_storeu_si256(p + 13, A13), _mm256_storeu_si256(p + 14, A14);         \
    _mm256_storeu_si256(p + 15, A15), _mm256_storeu_si256(p + 16, A16), _mm256_storeu_si256(p + 17, A17);         \
    _mm256_storeu_si256(p + 18, A18), _mm256_storeu_si256(p + 19, A19), _mm256_storeu_si256(p + 20, A20);         \
    _mm256_storeu_si256(p + 21, A21), _mm256_storeu_si256(p + 22, A22), _mm256_storeu_si256(p + 23, A23);         \
    _mm256_storeu_si256(p + 24, A24)

#define KECCAK_XOR(a, b) _mm256_xor_si256((a), (b))
// Pairs the operands as (a ^ b) ^ (c ^ d) ^ e, so the two inner XORs don't wait for each other.
#define KECCAK_XOR5(a, b, c, d, e) \
    _mm256_xor_si256(_mm256_xor_si256(_mm256_xor_si256((a), (b)), _mm256_xor_si256((c), (d))), (e))
// AVX2 has no 64-bit rotate, so the bits shifted out at the top are brought back at the bottom:
// with n = 1, bit 63 comes back through the right shift by 63 as bit 0.
#define KECCAK_ROL(a, n) _mm256_or_si256(_mm256_slli_epi64((a), (n)), _mm256_srli_epi64((a), 64 - (n)))
// andnot complements its first operand, so b must come before c; swapping them would compute a ^
// (b & ~c).
#define KECCAK_CHI(a, b, c) _mm256_xor_si256((a), _mm256_andnot_si256((b), (c)))

// The target attribute enables AVX2 for this function alone, so the rest of the file needs no
// special compiler flag. lanes is both input and output: 25 rows of four 64-bit words, 800 bytes.
// Loads and stores are the unaligned kind, so the array needs no 32-byte alignment.
__attribute__((target("avx2"))) void keccakF1600x4Avx2(uint64_t lanes[25][4], const uint64_t rc[24])
{
    // The body refers to lanes and rc by name, so the parameters must keep these names. The lane
    // macros expand here with the definitions in force at this point, not those in force where
    // KECCAK_X4_BODY was written.
    KECCAK_X4_BODY;
}

#undef KECCAK_XOR5
#undef KECCAK_ROL
#undef KECCAK_CHI

// 0x96: a ^ b ^ c; 0xD2: a ^ (~b & c).
#define KECCAK_XOR5(a, b, c, d, e) \
    _mm256_ternarylogic_epi64(_mm256_ternarylogic_epi64((a), (b), (c), 0x96), (d), (e), 0x96)
// The rotate count is encoded in the instruction, so n has to be a compile-time constant.
#define KECCAK_ROL(a, n) _mm256_rol_epi64((a), (n))
// The immediate is a truth table indexed by the bits a, b, c with a highest. For a = 1, b = 0, c =
// 1 the index is 5, and bit 5 of 0xD2 is 0, which matches 1 ^ (~0 & 1) = 0.
#define KECCAK_CHI(a, b, c) _mm256_ternarylogic_epi64((a), (b), (c), 0xD2)

// KECCAK_XOR is still the AVX2 form here, since a two-input XOR gains nothing from a ternary
// instruction. Input and output layout are the same as in the AVX2 kernel, so the two are
// interchangeable.
__attribute__((target("avx2,avx512f,avx512vl"))) void keccakF1600x4Avx512(uint64_t lanes[25][4],
                                                                           const uint64_t rc[24])
{
    KECCAK_X4_BODY;
}

#endif

#if defined(__x86_64__)

#undef KECCAK_XOR
#undef KECCAK_XOR5
#undef KECCAK_ROL
#undef KECCAK_CHI

// Two states a register (lanes[i][pair], lanes[i][pair + 1]) on SSE2, which
// every x86-64 has: no rotate instruction, but pandn gives chi's ~b & c.
#define KECCAK_XOR(a, b) _mm_xor_si128((a), (b))
#define KECCAK_XOR5(a, b, c, d, e) _mm_xor_si128(_mm_xor_si128(_mm_xor_si128((a), (b)), _mm_xor_si128((c), (d))), (e))
// The same shift pair as in the AVX2 kernel, on two 64-bit lanes.
#define KECCAK_ROL(a, n) _mm_or_si128(_mm_slli_epi64((a), (n)), _mm_srli_epi64((a), 64 - (n)))
#define KECCAK_CHI(a, b, c) _mm_xor_si128((a), _mm_andnot_si128((b), (c)))

// Permutes only columns pair and pair + 1 and leaves the other two alone, so calls with pair 0 and
// pair 2 cover the four states. pair must not exceed 2, or the second lane would fall outside its
// row.
void keccakF1600x2Sse2(uint64_t lanes[25][4], int pair, const uint64_t rc[24])
{
    // These names are not passed to KECCAK_ROUND, which finds them in the enclosing scope, so they
    // can't be renamed here alone.
    __m128i A0, A1, A2, A3, A4, A5, A6, A7, A8, A9, A10, A11, A12, A13, A14, A15, A16, A17, A18, A19, A20, A21,
        A22, A23, A24;
    __m128i B0, B1, B2, B3, B4, B5, B6, B7, B8, B9, B10, B11, B12, B13, B14, B15, B16, B17, B18, B19, B20, B21,
        B22, B23, B24, C0, C1, C2, C3, C4, D0, D1, D2, D3, D4;
    // A row is 32 bytes but a register only 16, so stepping one __m128i pointer would not go from
    // row to row. Each lane gets its own address instead: with pair = 2, l[1] lies 32 + 16 = 48
    // bytes into the array.
    __m128i* l[25];
    for (int i = 0; i < 25; ++i)
        l[i] = reinterpret_cast<__m128i*>(&lanes[i][pair]);
    A0 = _mm_loadu_si128(l[0]), A1 = _mm_loadu_si128(l[1]), A2 = _mm_loadu_si128(l[2]);
    A3 = _mm_loadu_si128(l[3]), A4 = _mm_loadu_si128(l[4]), A5 = _mm_loadu_si128(l[5]);
    A6 = _mm_loadu_si128(l[6]), A7 = _mm_loadu_si128(l[7]), A8 = _mm_loadu_si128(l[8]);
    A9 = _mm_loadu_si128(l[9]), A10 = _mm_loadu_si128(l[10]), A11 = _mm_loadu_si128(l[11]);
    A12 = _mm_loadu_si128(l[12]), A13 = _mm_loadu_si128(l[13]), A14 = _mm_loadu_si128(l[14]);
    A15 = _mm_loadu_si128(l[15]), A16 = _mm_loadu_si128(l[16]), A17 = _mm_loadu_si128(l[17]);
    A18 = _mm_loadu_si128(l[18]), A19 = _mm_loadu_si128(l[19]), A20 = _mm_loadu_si128(l[20]);
    A21 = _mm_loadu_si128(l[21]), A22 = _mm_loadu_si128(l[22]), A23 = _mm_loadu_si128(l[23]);
    A24 = _mm_loadu_si128(l[24]);
    // Both states are at the same round, so one constant is copied to both halves of the register.
    for (int r = 0; r < 24; ++r)
        KECCAK_ROUND(_mm_set1_epi64x((long long)rc[r]));
    _mm_storeu_si128(l[0], A0), _mm_storeu_si128(l[1], A1), _mm_storeu_si128(l[2], A2);
    _mm_storeu_si128(l[3], A3), _mm_storeu_si128(l[4], A4), _mm_storeu_si128(l[5], A5);
    _mm_storeu_si128(l[6], A6), _mm_storeu_si128(l[7], A7), _mm_storeu_si128(l[8], A8);
    _mm_storeu_si128(l[9], A9), _mm_storeu_si128(l[10], A10), _mm_storeu_si128(l[11], A11);
    _mm_storeu_si128(l[12], A12), _mm_storeu_si128(l[13], A13), _mm_storeu_si128(l[14], A14);
    _mm_storeu_si128(l[15], A15), _mm_storeu_si128(l[16], A16), _mm_storeu_si128(l[17], A17);
    _mm_storeu_si128(l[18], A18), _mm_storeu_si128(l[19], A19), _mm_storeu_si128(l[20], A20);
    _mm_storeu_si128(l[21], A21), _mm_storeu_si128(l[22], A22), _mm_storeu_si128(l[23], A23);
    _mm_storeu_si128(l[24], A24);
}

#endif
