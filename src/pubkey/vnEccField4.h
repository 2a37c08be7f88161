// Montgomery product and square of 4-word (256-bit) field elements with the
// BMI2 and ADX instructions (mulx leaves the flags alone, so the carry
// chains of a product row run without the moves the portable code spills
// registers for). Used by the ECC engine on curves of up to 256 bits when
// the CPU offers both and the portable code is not forced; the tests compare
// them with the portable field code and with big-number arithmetic.
// Straight-line code: the time does not depend on the values. Inline, so
// the point formulas hold the words in registers across the calls; plain
// inline assembly needs no target attribute, the callers choose the path
// by _vnEcc4FastUsable() first.
#pragma once

#include <cstdint>

// True when the CPU offers BMI2 and ADX and the portable code is not forced.
bool _vnEcc4FastUsable();

#if defined(__GNUC__)
#define VN_ECC4_INLINE __attribute__((always_inline)) inline
#else
#define VN_ECC4_INLINE inline
#endif

namespace vnEcc4 {

using u64 = uint64_t;

// In assembly: the compilers turn the add-with-carry intrinsics into carry
// bits saved to registers and spilled, slower than the portable code; mulx
// with the two carry chains of adcx (CF) and adox (OF) keeps a product row
// and a reduction round in flags and registers.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VN_ECC4_ADX 1
#endif

#ifdef VN_ECC4_ADX
// Montgomery product by rows (CIOS) over six accumulator words acc0..acc5;
// acc_k of row i lives in register R[(i + k) % 6], so dropping the zero
// acc0 after a reduction round costs no moves. ROW adds a b[i] into
// acc0..acc5 (acc5 zeroed first); REDGEN adds m p for m = acc0 n0.
#define ROW(i, A0, A1, A2, A3, A4, A5)                 \
    "movq %[b" #i "], %%rdx\n\t"                      \
    "xorl %k[z], %k[z]\n\t"                            \
    "movq %[z], %" A5 "\n\t"                           \
    "mulxq %[a0], %[lo], %[hi]\n\t"                  \
    "adcxq %[lo], %" A0 "\n\t"                         \
    "adoxq %[hi], %" A1 "\n\t"                         \
    "mulxq %[a1], %[lo], %[hi]\n\t"                  \
    "adcxq %[lo], %" A1 "\n\t"                         \
    "adoxq %[hi], %" A2 "\n\t"                         \
    "mulxq %[a2], %[lo], %[hi]\n\t"                 \
    "adcxq %[lo], %" A2 "\n\t"                         \
    "adoxq %[hi], %" A3 "\n\t"                         \
    "mulxq %[a3], %[lo], %[hi]\n\t"                 \
    "adcxq %[lo], %" A3 "\n\t"                         \
    "adoxq %[hi], %" A4 "\n\t"                         \
    "adcxq %[z], %" A4 "\n\t"                          \
    "adoxq %[z], %" A5 "\n\t"                          \
    "adcxq %[z], %" A5 "\n\t"

#define REDGEN(A0, A1, A2, A3, A4, A5)                 \
    "movq %" A0 ", %%rdx\n\t"                          \
    "imulq %[n0], %%rdx\n\t"                           \
    "xorl %k[z], %k[z]\n\t"                            \
    "mulxq %[p0], %[lo], %[hi]\n\t"                  \
    "adcxq %[lo], %" A0 "\n\t"                         \
    "adoxq %[hi], %" A1 "\n\t"                         \
    "mulxq %[p1], %[lo], %[hi]\n\t"                  \
    "adcxq %[lo], %" A1 "\n\t"                         \
    "adoxq %[hi], %" A2 "\n\t"                         \
    "mulxq %[p2], %[lo], %[hi]\n\t"                 \
    "adcxq %[lo], %" A2 "\n\t"                         \
    "adoxq %[hi], %" A3 "\n\t"                         \
    "mulxq %[p3], %[lo], %[hi]\n\t"                 \
    "adcxq %[lo], %" A3 "\n\t"                         \
    "adoxq %[hi], %" A4 "\n\t"                         \
    "adcxq %[z], %" A4 "\n\t"                          \
    "adoxq %[z], %" A5 "\n\t"                          \
    "adcxq %[z], %" A5 "\n\t"

// The words as operands, not through pointers: the compiler keeps a value
// it holds in a register there, and no memory clobber makes it reload the
// others.
#define VN_ECC4_OPERANDS                                                              \
    [a0] "rm"(a[0]), [a1] "rm"(a[1]), [a2] "rm"(a[2]), [a3] "rm"(a[3]), [b0] "rm"(b[0]), \
        [b1] "rm"(b[1]), [b2] "rm"(b[2]), [b3] "rm"(b[3])

constexpr u64 kP256p3 = 0xFFFFFFFF00000001u;

#define R0 "[r0]"
#define R1 "[r1]"
#define R2 "[r2]"
#define R3 "[r3]"
#define R4 "[r4]"
#define R5 "[r5]"

// The prime's words as asm operands: any prime's from memory; P-256's p0 =
// 2^64 - 1 and p2 = 0 as immediates (sign-extended), p1 and p3 as
// constants.
#define VN_ECC4_PRIME(p) [p0] "rm"((p)[0]), [p1] "rm"((p)[1]), [p2] "rm"((p)[2]), [p3] "rm"((p)[3])
#define VN_ECC4_PRIME_P256 [p0] "i"(-1), [p1] "m"(vnEcc4::kP256p1), [p2] "i"(0), [p3] "m"(vnEcc4::kP256p3)

constexpr u64 kP256p1 = 0xFFFFFFFFu;

// r = t mod p for t = t0..t4 < 2p: t - p unless that borrows, by cmov (the
// compilers spill the borrows of a 128-bit subtraction chain).
#define VN_ECC4_FINISH(PRIME)                                                                        \
    __asm__("movq %[t0], %[d0]\n\t"                                                                  \
            "subq %[p0], %[d0]\n\t"                                                                  \
            "movq %[t1], %[d1]\n\t"                                                                  \
            "sbbq %[p1], %[d1]\n\t"                                                                  \
            "movq %[t2], %[d2]\n\t"                                                                  \
            "sbbq %[p2], %[d2]\n\t"                                                                  \
            "movq %[t3], %[d3]\n\t"                                                                  \
            "sbbq %[p3], %[d3]\n\t"                                                                  \
            "sbbq $0, %[t4]\n\t"                                                                     \
            "cmovcq %[t0], %[d0]\n\t"                                                                \
            "cmovcq %[t1], %[d1]\n\t"                                                                \
            "cmovcq %[t2], %[d2]\n\t"                                                                \
            "cmovcq %[t3], %[d3]\n\t"                                                                \
            : [d0] "=&r"(d0), [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3), [t4] "+r"(t4)              \
            : [t0] "r"(t0), [t1] "r"(t1), [t2] "r"(t2), [t3] "r"(t3), PRIME                             \
            : "cc")

VN_ECC4_INLINE void finish(u64* r, u64 t0, u64 t1, u64 t2, u64 t3, u64 t4, const u64* p)
{
    u64 d0, d1, d2, d3;
    VN_ECC4_FINISH(VN_ECC4_PRIME(p));
    r[0] = d0;
    r[1] = d1;
    r[2] = d2;
    r[3] = d3;
}

VN_ECC4_INLINE void finishP256(u64* r, u64 t0, u64 t1, u64 t2, u64 t3, u64 t4)
{
    u64 d0, d1, d2, d3;
    VN_ECC4_FINISH(VN_ECC4_PRIME_P256);
    r[0] = d0;
    r[1] = d1;
    r[2] = d2;
    r[3] = d3;
}

#define BODY(RED)                                                                   \
    ROW(0, R0, R1, R2, R3, R4, R5) RED(R0, R1, R2, R3, R4, R5)                      \
    ROW(1, R1, R2, R3, R4, R5, R0) RED(R1, R2, R3, R4, R5, R0)                      \
    ROW(2, R2, R3, R4, R5, R0, R1) RED(R2, R3, R4, R5, R0, R1)                      \
    ROW(3, R3, R4, R5, R0, R1, R2) RED(R3, R4, R5, R0, R1, R2)

VN_ECC4_INLINE void mulGen(u64* r, const u64* a, const u64* b, const u64* p, u64 n0)
{
    u64 r0 = 0, r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0, lo, hi, z;
    __asm__(BODY(REDGEN)
            : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "+&r"(r4), [r5] "+&r"(r5),
              [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z)
            : VN_ECC4_OPERANDS, [p0] "m"(p[0]), [p1] "m"(p[1]), [p2] "m"(p[2]), [p3] "m"(p[3]), [n0] "rm"(n0)
            : "rdx", "cc");
    finish(r, r4, r5, r0, r1, r2, p);
}


// a^2 for the P-256 prime: the cross products once, doubled, plus the
// squares, into T0..T7; then four reduction rounds over the low half alone
// (for this prime each leaves a value below 2^256, so the window stays four
// words, the new top word taking the register of the word just reduced),
// then the high half added: below 2p in all.
#define SQRED(M, W1, W2, W3)                           \
    "movq %" M ", %%rdx\n\t"                           \
    "mulxq %[p3], %[lo], %[hi]\n\t"                    \
    "movq %%rdx, %[tmp]\n\t"                           \
    "shlq $32, %[tmp]\n\t"                             \
    "shrq $32, %%rdx\n\t"                              \
    "addq %[tmp], %" W1 "\n\t"                           \
    "adcq %%rdx, %" W2 "\n\t"                          \
    "adcq %[lo], %" W3 "\n\t"                          \
    "movq $0, %" M "\n\t"                              \
    "adcq %[hi], %" M "\n\t"

// The reduction of the low half t0..t3 of a 512-bit t0..t7 by four rounds,
// plus the high half: below 2p in t0..t3 with the carry in t4.
#define SQTAIL                                                                                             \
    SQRED("[t0]", "[t1]", "[t2]", "[t3]")                                                                  \
    SQRED("[t1]", "[t2]", "[t3]", "[t0]")                                                                  \
    SQRED("[t2]", "[t3]", "[t0]", "[t1]")                                                                  \
    SQRED("[t3]", "[t0]", "[t1]", "[t2]")                                                                  \
    "addq %[t4], %[t0]\n\t"                                                                               \
    "adcq %[t5], %[t1]\n\t"                                                                               \
    "adcq %[t6], %[t2]\n\t"                                                                               \
    "adcq %[t7], %[t3]\n\t"                                                                               \
    "movq $0, %[t4]\n\t"                                                                                  \
    "adcq $0, %[t4]\n\t"                                                                                  \
    : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),       \
      [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), [tmp] "=&r"(tmp)

VN_ECC4_INLINE void sqrP256(u64* r, const u64* a)
{
    u64 t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, tmp;
    __asm__(
        // a0 (a1, a2, a3) at words 1..4.
        "movq %[a0], %%rdx\n\t"
        "mulxq %[a1], %[t1], %[t2]\n\t"
        "mulxq %[a2], %[lo], %[t3]\n\t"
        "mulxq %[a3], %[hi], %[t4]\n\t"
        "addq %[lo], %[t2]\n\t"
        "adcq %[hi], %[t3]\n\t"
        "adcq $0, %[t4]\n\t"
        // a1 (a2, a3) at words 3..5.
        "movq %[a1], %%rdx\n\t"
        "xorl %k[t6], %k[t6]\n\t"
        "mulxq %[a2], %[lo], %[hi]\n\t"
        "adcxq %[lo], %[t3]\n\t"
        "adoxq %[hi], %[t4]\n\t"
        "mulxq %[a3], %[lo], %[t5]\n\t"
        "adcxq %[lo], %[t4]\n\t"
        "adoxq %[t6], %[t5]\n\t"
        "adcxq %[t6], %[t5]\n\t"
        // a2 a3 at words 5, 6.
        "movq %[a2], %%rdx\n\t"
        "mulxq %[a3], %[lo], %[t6]\n\t"
        "addq %[lo], %[t5]\n\t"
        "adcq $0, %[t6]\n\t"
        // Doubled.
        "xorl %k[t7], %k[t7]\n\t"
        "addq %[t1], %[t1]\n\t"
        "adcq %[t2], %[t2]\n\t"
        "adcq %[t3], %[t3]\n\t"
        "adcq %[t4], %[t4]\n\t"
        "adcq %[t5], %[t5]\n\t"
        "adcq %[t6], %[t6]\n\t"
        "adcq $0, %[t7]\n\t"
        // The squares (mulx and mov leave the carry alone).
        "movq %[a0], %%rdx\n\t"
        "mulxq %%rdx, %[t0], %[hi]\n\t"
        "addq %[hi], %[t1]\n\t"
        "movq %[a1], %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[hi]\n\t"
        "adcq %[lo], %[t2]\n\t"
        "adcq %[hi], %[t3]\n\t"
        "movq %[a2], %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[hi]\n\t"
        "adcq %[lo], %[t4]\n\t"
        "adcq %[hi], %[t5]\n\t"
        "movq %[a3], %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[hi]\n\t"
        "adcq %[lo], %[t6]\n\t"
        "adcq %[hi], %[t7]\n\t"
        SQTAIL
        : [a0] "rm"(a[0]), [a1] "rm"(a[1]), [a2] "rm"(a[2]), [a3] "rm"(a[3]), [p3] "m"(kP256p3)
        : "rdx", "cc");
    finishP256(r, t0, t1, t2, t3, t4);
}

// a b 2^-256 mod the P-256 prime: the whole product first, row by row on
// the two carry chains, then the square's four reduction rounds over its
// low half and the high half added. The rounds take one product each and
// wait on no row: a shorter chain than a reduction round after each row.
#define PROW(B, T0, T1, T2, T3, T4)                    \
    "movq %[" B "], %%rdx\n\t"                        \
    "xorl %k[tmp], %k[tmp]\n\t"                       \
    "mulxq %[a0], %[lo], %[hi]\n\t"                   \
    "adcxq %[lo], %[" T0 "]\n\t"                      \
    "adoxq %[hi], %[" T1 "]\n\t"                      \
    "mulxq %[a1], %[lo], %[hi]\n\t"                   \
    "adcxq %[lo], %[" T1 "]\n\t"                      \
    "adoxq %[hi], %[" T2 "]\n\t"                      \
    "mulxq %[a2], %[lo], %[hi]\n\t"                   \
    "adcxq %[lo], %[" T2 "]\n\t"                      \
    "adoxq %[hi], %[" T3 "]\n\t"                      \
    "mulxq %[a3], %[lo], %[" T4 "]\n\t"               \
    "adcxq %[lo], %[" T3 "]\n\t"                      \
    "adoxq %[tmp], %[" T4 "]\n\t"                     \
    "adcxq %[tmp], %[" T4 "]\n\t"

VN_ECC4_INLINE void mulP256(u64* r, const u64* a, const u64* b)
{
    u64 t0, t1, t2, t3, t4, t5, t6, t7, lo, hi, tmp;
    __asm__(
        "movq %[b0], %%rdx\n\t"
        "mulxq %[a0], %[t0], %[t1]\n\t"
        "mulxq %[a1], %[lo], %[t2]\n\t"
        "addq %[lo], %[t1]\n\t"
        "mulxq %[a2], %[lo], %[t3]\n\t"
        "adcq %[lo], %[t2]\n\t"
        "mulxq %[a3], %[lo], %[t4]\n\t"
        "adcq %[lo], %[t3]\n\t"
        "adcq $0, %[t4]\n\t"
        PROW("b1", "t1", "t2", "t3", "t4", "t5")
        PROW("b2", "t2", "t3", "t4", "t5", "t6")
        PROW("b3", "t3", "t4", "t5", "t6", "t7")
        SQTAIL
        : VN_ECC4_OPERANDS, [p3] "m"(kP256p3)
        : "rdx", "cc");
    finishP256(r, t0, t1, t2, t3, t4);
}
#endif

}  // namespace vnEcc4

#undef ROW
#undef REDGEN
#undef R0
#undef R1
#undef R2
#undef R3
#undef R4
#undef R5
#undef BODY
#undef VN_ECC4_FINISH
#undef VN_ECC4_OPERANDS
#undef SQRED
#undef SQTAIL
#undef PROW

// r = a b 2^-256 mod p for a, b < p (p odd, n0 = -p^-1 mod 2^64); r may
// alias a or b. p256 selects a reduction for the P-256 prime's words (p0 =
// 2^64 - 1, p1 = 2^32 - 1, p2 = 0), with p given all the same.
// r = a^2 2^-256 mod p, likewise (_vnEcc4Sqr).
VN_ECC4_INLINE void _vnEcc4Mul(uint64_t r[4], const uint64_t a[4], const uint64_t b[4], const uint64_t p[4],
                               uint64_t n0, bool p256)
{
#ifdef VN_ECC4_ADX
    if (p256)
        vnEcc4::mulP256(r, a, b);
    else
        vnEcc4::mulGen(r, a, b, p, n0);
#else
    (void)r, (void)a, (void)b, (void)p, (void)n0, (void)p256;
#endif
}

VN_ECC4_INLINE void _vnEcc4Sqr(uint64_t r[4], const uint64_t a[4], const uint64_t p[4], uint64_t n0, bool p256)
{
#ifdef VN_ECC4_ADX
    // Other primes (and orders) take the product: their reduction window
    // needs a fifth word.
    if (p256)
        vnEcc4::sqrP256(r, a);
    else
        vnEcc4::mulGen(r, a, a, p, n0);
#else
    (void)r, (void)a, (void)p, (void)n0, (void)p256;
#endif
}

