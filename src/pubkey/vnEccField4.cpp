#include "pubkey/vnEccField4.h"

#include "crypto/CpuFeatures.h"

// In assembly: the compilers turn the add-with-carry intrinsics into carry
// bits saved to registers and spilled, slower than the portable code; mulx
// with the two carry chains of adcx (CF) and adox (OF) keeps a product row
// and a reduction round in flags and registers.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VN_ECC4_ADX 1
#endif

namespace {

using u64 = uint64_t;

#ifdef VN_ECC4_ADX
// Montgomery product by rows (CIOS) over six accumulator words acc0..acc5;
// acc_k of row i lives in register R[(i + k) % 6], so dropping the zero
// acc0 after a reduction round costs no moves. ROW adds a b[i] into
// acc0..acc5 (acc5 zeroed first); REDGEN adds m p for m = acc0 n0; REDP256
// does the same for the P-256 prime, where m = acc0 and acc0 + m p0 + m p1
// 2^64 = m 2^96 (p0 = 2^64 - 1, p1 = 2^32 - 1, p2 = 0): two shifts and one
// product for p3.
#define ROW(i, A0, A1, A2, A3, A4, A5)                 \
    "movq " #i "*8(%[b]), %%rdx\n\t"                   \
    "xorl %k[z], %k[z]\n\t"                            \
    "movq %[z], %" A5 "\n\t"                           \
    "mulxq 0(%[a]), %[lo], %[hi]\n\t"                  \
    "adcxq %[lo], %" A0 "\n\t"                         \
    "adoxq %[hi], %" A1 "\n\t"                         \
    "mulxq 8(%[a]), %[lo], %[hi]\n\t"                  \
    "adcxq %[lo], %" A1 "\n\t"                         \
    "adoxq %[hi], %" A2 "\n\t"                         \
    "mulxq 16(%[a]), %[lo], %[hi]\n\t"                 \
    "adcxq %[lo], %" A2 "\n\t"                         \
    "adoxq %[hi], %" A3 "\n\t"                         \
    "mulxq 24(%[a]), %[lo], %[hi]\n\t"                 \
    "adcxq %[lo], %" A3 "\n\t"                         \
    "adoxq %[hi], %" A4 "\n\t"                         \
    "adcxq %[z], %" A4 "\n\t"                          \
    "adoxq %[z], %" A5 "\n\t"                          \
    "adcxq %[z], %" A5 "\n\t"

#define REDP256(A0, A1, A2, A3, A4, A5)                \
    "movq %" A0 ", %%rdx\n\t"                          \
    "mulxq 24(%[p]), %[lo], %[hi]\n\t"                 \
    "movq %%rdx, %[z]\n\t"                             \
    "shlq $32, %[z]\n\t"                               \
    "shrq $32, %%rdx\n\t"                              \
    "addq %[z], %" A1 "\n\t"                           \
    "adcq %%rdx, %" A2 "\n\t"                          \
    "adcq %[lo], %" A3 "\n\t"                          \
    "adcq %[hi], %" A4 "\n\t"                          \
    "adcq $0, %" A5 "\n\t"

#define REDGEN(A0, A1, A2, A3, A4, A5)                 \
    "movq %" A0 ", %%rdx\n\t"                          \
    "imulq %[n0], %%rdx\n\t"                           \
    "xorl %k[z], %k[z]\n\t"                            \
    "mulxq 0(%[p]), %[lo], %[hi]\n\t"                  \
    "adcxq %[lo], %" A0 "\n\t"                         \
    "adoxq %[hi], %" A1 "\n\t"                         \
    "mulxq 8(%[p]), %[lo], %[hi]\n\t"                  \
    "adcxq %[lo], %" A1 "\n\t"                         \
    "adoxq %[hi], %" A2 "\n\t"                         \
    "mulxq 16(%[p]), %[lo], %[hi]\n\t"                 \
    "adcxq %[lo], %" A2 "\n\t"                         \
    "adoxq %[hi], %" A3 "\n\t"                         \
    "mulxq 24(%[p]), %[lo], %[hi]\n\t"                 \
    "adcxq %[lo], %" A3 "\n\t"                         \
    "adoxq %[hi], %" A4 "\n\t"                         \
    "adcxq %[z], %" A4 "\n\t"                          \
    "adoxq %[z], %" A5 "\n\t"                          \
    "adcxq %[z], %" A5 "\n\t"

#define R0 "[r0]"
#define R1 "[r1]"
#define R2 "[r2]"
#define R3 "[r3]"
#define R4 "[r4]"
#define R5 "[r5]"

// r = t mod p for t = t0..t4 < 2p: t - p unless that borrows, by mask.
inline void finish(u64* r, u64 t0, u64 t1, u64 t2, u64 t3, u64 t4, const u64* p)
{
    unsigned __int128 s;
    u64 d0, d1, d2, d3, br;
    s = (unsigned __int128)t0 - p[0]; d0 = (u64)s; br = (u64)(s >> 64) & 1;
    s = (unsigned __int128)t1 - p[1] - br; d1 = (u64)s; br = (u64)(s >> 64) & 1;
    s = (unsigned __int128)t2 - p[2] - br; d2 = (u64)s; br = (u64)(s >> 64) & 1;
    s = (unsigned __int128)t3 - p[3] - br; d3 = (u64)s; br = (u64)(s >> 64) & 1;
    s = (unsigned __int128)t4 - br; br = (u64)(s >> 64) & 1;
    const u64 keep = 0 - br;
    r[0] = (t0 & keep) | (d0 & ~keep);
    r[1] = (t1 & keep) | (d1 & ~keep);
    r[2] = (t2 & keep) | (d2 & ~keep);
    r[3] = (t3 & keep) | (d3 & ~keep);
}

#define BODY(RED)                                                                   \
    ROW(0, R0, R1, R2, R3, R4, R5) RED(R0, R1, R2, R3, R4, R5)                      \
    ROW(1, R1, R2, R3, R4, R5, R0) RED(R1, R2, R3, R4, R5, R0)                      \
    ROW(2, R2, R3, R4, R5, R0, R1) RED(R2, R3, R4, R5, R0, R1)                      \
    ROW(3, R3, R4, R5, R0, R1, R2) RED(R3, R4, R5, R0, R1, R2)

__attribute__((target("bmi2,adx"))) void mulP256(u64* r, const u64* a, const u64* b, const u64* p)
{
    u64 r0 = 0, r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0, lo, hi, z;
    __asm__(BODY(REDP256)
            : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "+&r"(r4), [r5] "+&r"(r5),
              [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z)
            : [a] "r"(a), [b] "r"(b), [p] "r"(p)
            : "rdx", "cc", "memory");
    // The result: acc0..acc4 of row 4 = R4, R5, R0, R1, R2.
    finish(r, r4, r5, r0, r1, r2, p);
}

__attribute__((target("bmi2,adx"))) void mulGen(u64* r, const u64* a, const u64* b, const u64* p, u64 n0)
{
    u64 r0 = 0, r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0, lo, hi, z;
    __asm__(BODY(REDGEN)
            : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [r4] "+&r"(r4), [r5] "+&r"(r5),
              [lo] "=&r"(lo), [hi] "=&r"(hi), [z] "=&r"(z)
            : [a] "r"(a), [b] "r"(b), [p] "r"(p), [n0] "rm"(n0)
            : "rdx", "cc", "memory");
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
    "movq %%rdx, %[a]\n\t"                             \
    "shlq $32, %[a]\n\t"                               \
    "shrq $32, %%rdx\n\t"                              \
    "addq %[a], %" W1 "\n\t"                           \
    "adcq %%rdx, %" W2 "\n\t"                          \
    "adcq %[lo], %" W3 "\n\t"                          \
    "movq $0, %" M "\n\t"                              \
    "adcq %[hi], %" M "\n\t"

const u64 kP256p3 = 0xFFFFFFFF00000001u;

__attribute__((target("bmi2,adx"))) void sqrP256(u64* r, const u64* a, const u64* p)
{
    u64 t0, t1, t2, t3, t4, t5, t6, t7, lo, hi;
    const u64* ap = a;
    __asm__(
        // a0 (a1, a2, a3) at words 1..4.
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq 8(%[a]), %[t1], %[t2]\n\t"
        "mulxq 16(%[a]), %[lo], %[t3]\n\t"
        "mulxq 24(%[a]), %[hi], %[t4]\n\t"
        "addq %[lo], %[t2]\n\t"
        "adcq %[hi], %[t3]\n\t"
        "adcq $0, %[t4]\n\t"
        // a1 (a2, a3) at words 3..5.
        "movq 8(%[a]), %%rdx\n\t"
        "xorl %k[t6], %k[t6]\n\t"
        "mulxq 16(%[a]), %[lo], %[hi]\n\t"
        "adcxq %[lo], %[t3]\n\t"
        "adoxq %[hi], %[t4]\n\t"
        "mulxq 24(%[a]), %[lo], %[t5]\n\t"
        "adcxq %[lo], %[t4]\n\t"
        "adoxq %[t6], %[t5]\n\t"
        "adcxq %[t6], %[t5]\n\t"
        // a2 a3 at words 5, 6.
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq 24(%[a]), %[lo], %[t6]\n\t"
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
        "movq 0(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[t0], %[hi]\n\t"
        "addq %[hi], %[t1]\n\t"
        "movq 8(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[hi]\n\t"
        "adcq %[lo], %[t2]\n\t"
        "adcq %[hi], %[t3]\n\t"
        "movq 16(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[hi]\n\t"
        "adcq %[lo], %[t4]\n\t"
        "adcq %[hi], %[t5]\n\t"
        "movq 24(%[a]), %%rdx\n\t"
        "mulxq %%rdx, %[lo], %[hi]\n\t"
        "adcq %[lo], %[t6]\n\t"
        "adcq %[hi], %[t7]\n\t"
        // Reduction of the low half ([a] is free from here on).
        SQRED("[t0]", "[t1]", "[t2]", "[t3]")
        SQRED("[t1]", "[t2]", "[t3]", "[t0]")
        SQRED("[t2]", "[t3]", "[t0]", "[t1]")
        SQRED("[t3]", "[t0]", "[t1]", "[t2]")
        // Plus the high half; the carry into t4.
        "addq %[t4], %[t0]\n\t"
        "adcq %[t5], %[t1]\n\t"
        "adcq %[t6], %[t2]\n\t"
        "adcq %[t7], %[t3]\n\t"
        "movq $0, %[t4]\n\t"
        "adcq $0, %[t4]\n\t"
        : [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2), [t3] "=&r"(t3), [t4] "=&r"(t4), [t5] "=&r"(t5),
          [t6] "=&r"(t6), [t7] "=&r"(t7), [lo] "=&r"(lo), [hi] "=&r"(hi), [a] "+&r"(ap)
        : [p3] "m"(kP256p3)
        : "rdx", "cc", "memory");
    finish(r, t0, t1, t2, t3, t4, p);
}
#endif

}  // namespace

bool _vnEcc4FastUsable()
{
#ifdef VN_ECC4_ADX
    return cpuHas(CPU_BMI2 | CPU_ADX);
#else
    return false;
#endif
}

void _vnEcc4Mul(uint64_t r[4], const uint64_t a[4], const uint64_t b[4], const uint64_t p[4], uint64_t n0, bool p256)
{
#ifdef VN_ECC4_ADX
    if (p256)
        mulP256(r, a, b, p);
    else
        mulGen(r, a, b, p, n0);
#else
    (void)r, (void)a, (void)b, (void)p, (void)n0, (void)p256;
#endif
}

void _vnEcc4Sqr(uint64_t r[4], const uint64_t a[4], const uint64_t p[4], uint64_t n0, bool p256)
{
#ifdef VN_ECC4_ADX
    // Other primes (and orders) take the product: their reduction window
    // needs a fifth word.
    if (p256)
        sqrP256(r, a, p);
    else
        mulGen(r, a, a, p, n0);
#else
    (void)r, (void)a, (void)p, (void)n0, (void)p256;
#endif
}
