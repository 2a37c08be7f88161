// The kernel of CPUs with BMI2 and ADX: four 64-bit limbs holding any value
// below 2^256 (reduced mod p only by toBytes), products by mulx with the
// low halves on adcx's carry chain and the high halves on adox's, and the
// upper half folded back times 38 (2^256 = 38 mod p). The instructions are
// the same for any operands: no branch, every limb loaded and stored.
#include "crypto/CpuFeatures.h"
#include "pubkey/Curve25519Curve.h"
#include "pubkey/Curve25519LadderIfma.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The products are GNU extended asm over x86-64 registers, so elsewhere this macro stays
// undefined, the whole namespace below drops out, and the accessors at the end return null, which
// makes curve25519Kernel fall back to the portable kernel.
#define VN_FE64_ADX 1
#endif

#ifdef VN_FE64_ADX
namespace {

using u64 = uint64_t;

// r8..r11 to the four limbs at r.
#define VN_FE64_STORE                         \
    "movq %%r8, 0(%[r])\n\t"                  \
    "movq %%r9, 8(%[r])\n\t"                  \
    "movq %%r10, 16(%[r])\n\t"                \
    "movq %%r11, 24(%[r])\n\t"

// The carry of an addition into r8 rippled through r9..r11, the carry out
// of r11 added as 38 (nothing carries then), and the limbs stored.
#define VN_FE64_CARRY_STORE                   \
    "adcq $0, %%r9\n\t"                       \
    "adcq $0, %%r10\n\t"                      \
    "adcq $0, %%r11\n\t"                      \
    "sbbq %%rax, %%rax\n\t"                   \
    "andq $38, %%rax\n\t"                     \
    "addq %%rax, %%r8\n\t"                    \
    VN_FE64_STORE

// The eight-word product in r8..r15 (low to high) folded into four words
// at out: r12..r15 times 38 added into r8..r11, the top word times 38 once
// more, and a last carry as 38 (the value is then small, nothing carries).
#define VN_FE64_FOLD                          \
    "movl $38, %%edx\n\t"                     \
    "xorl %%eax, %%eax\n\t"                   \
    "mulxq %%r12, %%rax, %%rbx\n\t"           \
    "adcxq %%rax, %%r8\n\t"                   \
    "adoxq %%rbx, %%r9\n\t"                   \
    "mulxq %%r13, %%rax, %%rbx\n\t"           \
    "adcxq %%rax, %%r9\n\t"                   \
    "adoxq %%rbx, %%r10\n\t"                  \
    "mulxq %%r14, %%rax, %%rbx\n\t"           \
    "adcxq %%rax, %%r10\n\t"                  \
    "adoxq %%rbx, %%r11\n\t"                  \
    "mulxq %%r15, %%rax, %%r12\n\t"           \
    "adcxq %%rax, %%r11\n\t"                  \
    "movl $0, %%eax\n\t"                      \
    "adoxq %%rax, %%r12\n\t"                  \
    "adcxq %%rax, %%r12\n\t"                  \
    "imulq $38, %%r12, %%r12\n\t"             \
    "addq %%r12, %%r8\n\t"                    \
    "adcq %%rax, %%r9\n\t"                    \
    "adcq %%rax, %%r10\n\t"                   \
    "adcq %%rax, %%r11\n\t"                   \
    "sbbq %%rax, %%rax\n\t"                   \
    "andq $38, %%rax\n\t"                     \
    "addq %%rax, %%r8\n\t"                    \
    VN_FE64_STORE

// One row of the product: b[i] (in rdx) times a, added one word up into
// the accumulators w0..w3, its top word fresh in w4.
#define VN_FE64_ROW(w0, w1, w2, w3, w4)       \
    "xorl %%eax, %%eax\n\t"                   \
    "mulxq 0(%[a]), %%rax, %%rbx\n\t"         \
    "adcxq %%rax, %%" w0 "\n\t"               \
    "adoxq %%rbx, %%" w1 "\n\t"               \
    "mulxq 8(%[a]), %%rax, %%rbx\n\t"         \
    "adcxq %%rax, %%" w1 "\n\t"               \
    "adoxq %%rbx, %%" w2 "\n\t"               \
    "mulxq 16(%[a]), %%rax, %%rbx\n\t"        \
    "adcxq %%rax, %%" w2 "\n\t"               \
    "adoxq %%rbx, %%" w3 "\n\t"               \
    "mulxq 24(%[a]), %%rax, %%" w4 "\n\t"     \
    "adcxq %%rax, %%" w3 "\n\t"               \
    "movl $0, %%eax\n\t"                      \
    "adoxq %%rax, %%" w4 "\n\t"               \
    "adcxq %%rax, %%" w4 "\n\t"

// Eleven general registers are taken here, which leaves rcx, rsi, rdi and, without a frame
// pointer, rbp for the r, a and b pointers. "memory" is required because the asm blocks declare no
// outputs and write their result through r.
#define VN_FE64_CLOBBERS "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory"

// Field type plugged into curve25519::Curve, with v[0] the lowest limb. Any 256-bit value is valid
// as input and output, so an element has more than one representation: zero may appear as 0, as p
// or as 2p = 2^256 - 38. Compare elements only after toBytes.
struct Fe64 {
    struct E {
        u64 v[4];
    };

    static void zero(E& r) { r.v[0] = r.v[1] = r.v[2] = r.v[3] = 0; }

    static void one(E& r)
    {
        zero(r);
        r.v[0] = 1;
    }

    static void fromBytes(E& r, const uint8_t s[32])
    {
        for (int i = 0; i < 4; ++i)
            r.v[i] = loadLe64(s + 8 * i);
        // Clears bit 255 of the input. A value from p to 2^255 - 1 is kept as it is, since the
        // other operations accept unreduced limbs.
        r.v[3] &= 0x7fffffffffffffffull;
    }

    static void toBytes(uint8_t out[32], const E& a)
    {
        using u128 = unsigned __int128;
        // Fold bit 255 (and the carry of doing so) as 19: below 2^255 + 38.
        u64 t[4];
        // 2^255 = 19 mod p, so the top bit is removed from limb 3 and comes back as 19 in limb 0.
        // For a = 2^256 - 1 this gives t = 2^255 - 1 + 19 = 2^255 + 18.
        u128 c = (u128)(a.v[3] >> 63) * 19 + a.v[0];
        t[0] = (u64)c;
        c = (c >> 64) + a.v[1];
        t[1] = (u64)c;
        c = (c >> 64) + a.v[2];
        t[2] = (u64)c;
        c = (c >> 64) + (a.v[3] & 0x7fffffffffffffffull);
        t[3] = (u64)c;
        // t + 19 reaches 2^255 exactly when t >= p; then t - p is its low
        // 255 bits.
        u64 s[4];
        // Computes s = t + 19 through all four limbs whether or not it is needed, so the choice
        // can be made by mask. With t = 2^255 + 18, s is 2^255 + 37.
        c = (u128)t[0] + 19;
        s[0] = (u64)c;
        c = (c >> 64) + t[1];
        s[1] = (u64)c;
        c = (c >> 64) + t[2];
        s[2] = (u64)c;
        c = (c >> 64) + t[3];
        s[3] = (u64)c;
        // Bit 255 of s becomes a mask: all ones when t >= p, zero otherwise. For t = p, s is
        // exactly 2^255 and the mask is set; for t = p - 1, s is 2^255 - 1 and t is kept.
        const u64 ge = 0 - (s[3] >> 63);
        // Dropping bit 255 turns t + 19 into t + 19 - 2^255 = t - p. In the example 37 remains,
        // which is 2^256 - 1 mod p.
        s[3] &= 0x7fffffffffffffffull;
        for (int i = 0; i < 4; ++i)
            storeLe64(out + 8 * i, (ge & s[i]) | (~ge & t[i]));
    }

    static void add(E& r, const E& a, const E& b)
    {
        // sbbq of rax with itself turns the carry flag into 0 or -1, and the and makes that 0 or
        // 38. The fold itself can carry once more: for a = b = 2^256 - 1 the low words are 2^256 -
        // 2, adding 38 wraps to 36, and the second 38 gives 74. After such a wrap the value is
        // below 38, so the last addition stays within r8.
        __asm__ volatile("movq 0(%[a]), %%r8\n\t"
                         "addq 0(%[b]), %%r8\n\t"
                         "movq 8(%[a]), %%r9\n\t"
                         "adcq 8(%[b]), %%r9\n\t"
                         "movq 16(%[a]), %%r10\n\t"
                         "adcq 16(%[b]), %%r10\n\t"
                         "movq 24(%[a]), %%r11\n\t"
                         "adcq 24(%[b]), %%r11\n\t"
                         "sbbq %%rax, %%rax\n\t"
                         "andq $38, %%rax\n\t"
                         "addq %%rax, %%r8\n\t"
                         VN_FE64_CARRY_STORE
                         :
                         : [r] "r"(r.v), [a] "r"(a.v), [b] "r"(b.v)
                         : "rax", "r8", "r9", "r10", "r11", "cc", "memory");
    }

    static void sub(E& r, const E& a, const E& b)
    {
        // A borrow means the words hold a - b + 2^256, which is 38 too much mod p, so 38 is taken
        // off. That may borrow again: 0 - (2^256 - 1) leaves 1, then 2^256 - 37, then 2^256 - 75,
        // which is -37 mod p. After a second borrow the low limb is at least 2^64 - 38, so the
        // last subq cannot borrow.
        __asm__ volatile("movq 0(%[a]), %%r8\n\t"
                         "subq 0(%[b]), %%r8\n\t"
                         "movq 8(%[a]), %%r9\n\t"
                         "sbbq 8(%[b]), %%r9\n\t"
                         "movq 16(%[a]), %%r10\n\t"
                         "sbbq 16(%[b]), %%r10\n\t"
                         "movq 24(%[a]), %%r11\n\t"
                         "sbbq 24(%[b]), %%r11\n\t"
                         "sbbq %%rax, %%rax\n\t"
                         "andq $38, %%rax\n\t"
                         "subq %%rax, %%r8\n\t"
                         "sbbq $0, %%r9\n\t"
                         "sbbq $0, %%r10\n\t"
                         "sbbq $0, %%r11\n\t"
                         "sbbq %%rax, %%rax\n\t"
                         "andq $38, %%rax\n\t"
                         "subq %%rax, %%r8\n\t"
                         VN_FE64_STORE
                         :
                         : [r] "r"(r.v), [a] "r"(a.v), [b] "r"(b.v)
                         : "rax", "r8", "r9", "r10", "r11", "cc", "memory");
    }

    // The 51-bit kernel needs a larger multiple of p for wide operands; here sub already takes any
    // 256-bit b, so both names share one routine.
    static void subWide(E& r, const E& a, const E& b) { sub(r, a, b); }

    static void neg(E& r, const E& a)
    {
        E z;
        zero(z);
        sub(r, z, a);
    }

    static void mul(E& r, const E& a, const E& b)
    {
        // Row 0 has a single carry chain, so plain add and adc suffice; mulx leaves the flags
        // alone between them. Each later row opens with an xor that clears both CF and OF for its
        // two chains, and zeroes eax at its end with movl, because an xor there would wipe the
        // pending carries. The limbs are stored only after the last read of a and b, so r may be
        // the same element as either.
        __asm__ volatile(
            // row 0: b[0] a into r8..r12
            "movq 0(%[b]), %%rdx\n\t"
            "mulxq 0(%[a]), %%r8, %%r9\n\t"
            "mulxq 8(%[a]), %%rax, %%r10\n\t"
            "addq %%rax, %%r9\n\t"
            "mulxq 16(%[a]), %%rax, %%r11\n\t"
            "adcq %%rax, %%r10\n\t"
            "mulxq 24(%[a]), %%rax, %%r12\n\t"
            "adcq %%rax, %%r11\n\t"
            "adcq $0, %%r12\n\t"
            "movq 8(%[b]), %%rdx\n\t"
            VN_FE64_ROW("r9", "r10", "r11", "r12", "r13")
            "movq 16(%[b]), %%rdx\n\t"
            VN_FE64_ROW("r10", "r11", "r12", "r13", "r14")
            "movq 24(%[b]), %%rdx\n\t"
            VN_FE64_ROW("r11", "r12", "r13", "r14", "r15")
            VN_FE64_FOLD
            :
            : [r] "r"(r.v), [a] "r"(a.v), [b] "r"(b.v)
            : VN_FE64_CLOBBERS);
    }

    static void sqr(E& r, const E& a)
    {
        // Ten mulx instead of the sixteen of mul: six cross products, doubled, plus four squares.
        // The xor of r15d zeroes the top word and also clears CF and OF for the two interleaved
        // chains, so no flag-changing instruction may be put between there and the end of the
        // doubling. r15 takes the bit doubled out of r14 and the high half of a[3]^2; the square
        // is below 2^512, so nothing is lost.
        __asm__ volatile(
            // The six cross products a[i] a[j] (i < j) into r9..r14.
            "movq 0(%[a]), %%rdx\n\t"
            "mulxq 8(%[a]), %%r9, %%r10\n\t"
            "mulxq 16(%[a]), %%rax, %%r11\n\t"
            "addq %%rax, %%r10\n\t"
            "mulxq 24(%[a]), %%rax, %%r12\n\t"
            "adcq %%rax, %%r11\n\t"
            "adcq $0, %%r12\n\t"
            "movq 8(%[a]), %%rdx\n\t"
            "xorl %%eax, %%eax\n\t"
            "mulxq 16(%[a]), %%rax, %%rbx\n\t"
            "adcxq %%rax, %%r11\n\t"
            "adoxq %%rbx, %%r12\n\t"
            "mulxq 24(%[a]), %%rax, %%r13\n\t"
            "adcxq %%rax, %%r12\n\t"
            "movl $0, %%eax\n\t"
            "adoxq %%rax, %%r13\n\t"
            "adcxq %%rax, %%r13\n\t"
            "movq 16(%[a]), %%rdx\n\t"
            "mulxq 24(%[a]), %%rax, %%r14\n\t"
            "addq %%rax, %%r13\n\t"
            "adcq $0, %%r14\n\t"
            // Doubled (adcx) with the squares a[i]^2 added (adox).
            "movq 0(%[a]), %%rdx\n\t"
            "mulxq %%rdx, %%r8, %%rax\n\t"
            "xorl %%r15d, %%r15d\n\t"
            "adcxq %%r9, %%r9\n\t"
            "adoxq %%rax, %%r9\n\t"
            "movq 8(%[a]), %%rdx\n\t"
            "mulxq %%rdx, %%rax, %%rbx\n\t"
            "adcxq %%r10, %%r10\n\t"
            "adoxq %%rax, %%r10\n\t"
            "adcxq %%r11, %%r11\n\t"
            "adoxq %%rbx, %%r11\n\t"
            "movq 16(%[a]), %%rdx\n\t"
            "mulxq %%rdx, %%rax, %%rbx\n\t"
            "adcxq %%r12, %%r12\n\t"
            "adoxq %%rax, %%r12\n\t"
            "adcxq %%r13, %%r13\n\t"
            "adoxq %%rbx, %%r13\n\t"
            "movq 24(%[a]), %%rdx\n\t"
            "mulxq %%rdx, %%rax, %%rbx\n\t"
            "adcxq %%r14, %%r14\n\t"
            "adoxq %%rax, %%r14\n\t"
            "adcxq %%r15, %%r15\n\t"
            "adoxq %%rbx, %%r15\n\t"
            VN_FE64_FOLD
            :
            : [r] "r"(r.v), [a] "r"(a.v)
            : VN_FE64_CLOBBERS);
    }

    static void mul121666(E& r, const E& a)
    {
        // The product has a fifth word in rbx, below 121666, which times 38 is below 2^23 and fits
        // one register. If adding it carries out of r11, the remaining value is below 2^23 too, so
        // the final 38 cannot overflow r8.
        __asm__ volatile("movl $121666, %%edx\n\t"
                         "mulxq 0(%[a]), %%r8, %%r9\n\t"
                         "mulxq 8(%[a]), %%rax, %%r10\n\t"
                         "addq %%rax, %%r9\n\t"
                         "mulxq 16(%[a]), %%rax, %%r11\n\t"
                         "adcq %%rax, %%r10\n\t"
                         "mulxq 24(%[a]), %%rax, %%rbx\n\t"
                         "adcq %%rax, %%r11\n\t"
                         "adcq $0, %%rbx\n\t"
                         "imulq $38, %%rbx, %%rbx\n\t"
                         "addq %%rbx, %%r8\n\t"
                         VN_FE64_CARRY_STORE
                         :
                         : [r] "r"(r.v), [a] "r"(a.v)
                         : "rax", "rbx", "rdx", "r8", "r9", "r10", "r11", "cc", "memory");
    }

    static void cswap(E& a, E& b, u64 mask) { curve25519::wordsCswap(a.v, b.v, 4, mask); }
    static void cmov(E& r, const E& a, u64 mask) { curve25519::wordsCmov(r.v, a.v, 4, mask); }
};

const Curve25519Kernel g_fe64 = curve25519::Curve<Fe64>::kernel("mulx/adx");

// Five limbs 2^51 apart (each a little above 2^51, the value below 2^256)
// as four words.
void packLimbs(Fe64::E& r, const u64 l[5])
{
    using u128 = unsigned __int128;
    // The fifth word gives w[word + 1] a place when limb 4 lands in word 3.
    u64 w[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < 5; ++i) {
        // Limb 3, for instance, starts at bit 153, which is word 2 with a shift of 25.
        const int bit = 51 * i, word = bit / 64, shift = bit % 64;
        const u128 v = (u128)l[i] << shift;
        // Limbs may exceed 2^51 and overlap their neighbours, so they are added, not ORed. With
        // l[0] = 2^51 + 3 and l[1] = 1, both set bit 51 and word 0 must become 2^52 + 3. The
        // 128-bit sum keeps the carry for the next word.
        u128 c = (u128)w[word] + (u64)v;
        w[word] = (u64)c;
        c = (c >> 64) + w[word + 1] + (u64)(v >> 64);
        w[word + 1] = (u64)c;
        for (int j = word + 2; j < 5; ++j) {
            c = (c >> 64) + w[j];
            w[j] = (u64)c;
        }
    }
    // w[4] is zero here as long as the value is below 2^256, so it is left out.
    for (int i = 0; i < 4; ++i)
        r.v[i] = w[i];
}

// The IFMA ladder, then the inversion and encoding on mulx/adx.
void ladderIfma(uint8_t out[32], const uint8_t k[32], const uint8_t u[32])
{
    u64 x[5], z[5];
    // Yields the projective pair x, z; the u coordinate is x / z, which the steps below compute as
    // x times the inverse of z.
    curve25519LadderIfma(x, z, k, u);
    Fe64::E X, Z;
    packLimbs(X, x);
    packLimbs(Z, z);
    curve25519::Curve<Fe64>::invert(Z, Z);
    // In place, which mul allows since it stores last. The product may still be p or more until
    // toBytes reduces it.
    Fe64::mul(X, X, Z);
    Fe64::toBytes(out, X);
}

Curve25519Kernel makeIfmaKernel()
{
    Curve25519Kernel k = curve25519::Curve<Fe64>::kernel("avx512ifma ladder, mulx/adx");
    // Only the ladder entry is replaced; the other operations remain those of Curve<Fe64>.
    k.ladder = &ladderIfma;
    return k;
}

const Curve25519Kernel g_ifma = makeIfmaKernel();

}  // namespace
#endif

const Curve25519Kernel* curve25519AdxKernelBuilt()
{
#ifdef VN_FE64_ADX
    // No CPU check here: running this kernel on a processor without mulx, adcx and adox raises an
    // illegal instruction fault.
    return &g_fe64;
#else
    return nullptr;
#endif
}

const Curve25519Kernel* curve25519AdxKernel()
{
    // mulx belongs to BMI2, adcx and adox to ADX, so both features are asked for.
    return cpuHas(CPU_BMI2 | CPU_ADX) ? curve25519AdxKernelBuilt() : nullptr;
}

const Curve25519Kernel* curve25519IfmaKernel()
{
#ifdef VN_FE64_ADX
    // The AVX features serve the ladder; BMI2 and ADX are needed as well because ladderIfma
    // finishes with Fe64 arithmetic and the other entries use it throughout.
    if (cpuHas(CPU_AVX2 | CPU_AVX512 | CPU_AVX512IFMA | CPU_BMI2 | CPU_ADX))
        return &g_ifma;
#endif
    return nullptr;
}

const Curve25519Kernel& curve25519Kernel()
{
    // Tried from the most demanding kernel down. A CPU with BMI2 and ADX but no IFMA gets null
    // here and g_fe64 next; with neither, the portable kernel is returned, so callers always get a
    // kernel.
    if (const Curve25519Kernel* ifma = curve25519IfmaKernel())
        return *ifma;
    const Curve25519Kernel* adx = curve25519AdxKernel();
    return adx ? *adx : curve25519PortableKernel();
}
