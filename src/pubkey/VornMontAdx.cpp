// The rows below take the same instructions, loads and stores for any
// values: mulx, adcx, adox and mov neither branch nor vary in time with
// their operands, every loop runs a count fixed by the width, and the
// final subtraction picks its words with cmov. Nothing here indexes
// memory by a value; the exponent's windows are VornMont's (readTable),
// and Mont.SecretExponentTraceDoesNotDependOnTheBits runs on this path.
#include "pubkey/VornMontAdx.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VN_MONT_ADX 1
#endif

namespace vornmont {

#ifdef VN_MONT_ADX
namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

#define VN_INLINE inline __attribute__((always_inline))
#ifndef VN_ADX_WHOLE_ROWS
#define VN_ADX_WHOLE_ROWS 32
#endif

// With ADX the products run as rows: y times the S words of x added into
// t[0..S], the low halves on adcx's carry chain (CF) and the high halves,
// one word up, on adox's (OF), so a product costs mulx, two adds and the
// store, with no three-word accumulator to ripple. The sequence is fixed
// by S and the mode: no branch, every word loaded and stored.
//  kCarry: c comes in at the top word t[S] (the carry the row below left
//    there) and the carries out of t[S] are returned, so rows stacked one
//    word apart pass them on.
//  kFresh: t[S] is a word no row has written yet: it is set, and nothing
//    carries out of it (t + x y fits S + 1 words).
//  kFirst: as kFresh, and t[0..S) are not read either: the row is stored.
// next receives the new t[1] (for S of 3 and more), from which the
// reduction makes its next q without a trip through memory.
enum RowMode { kCarry = 0, kFresh = 1, kFirst = 2 };

// One product of a row: x[j] y at word j, the high half of the last in hin.
#define VN_ADX_STEP(off, hin, hout)                      \
    "mulxq " off "(%[x]), %[lo], %[" hout "]\n\t"        \
    ".if %c[mode] == 2\n\t"                              \
    "adcxq %[" hin "], %[lo]\n\t"                        \
    ".else\n\t"                                          \
    "adcxq " off "(%[t]), %[lo]\n\t"                     \
    "adoxq %[" hin "], %[lo]\n\t"                        \
    ".endif\n\t"                                         \
    "movq %[lo], " off "(%[t])\n\t"

template <size_t S, int Mode>
VN_INLINE u64 adxRow(u64* t, const u64* x, u64 y, u64 c, u64& next)
{
    u64 lo, h0, h1, z;
    __asm__ volatile("xorl %k[z], %k[z]\n\t"
                     "mulxq (%[x]), %[lo], %[h0]\n\t"
                     ".if %c[mode] != 2\n\t"
                     "adcxq (%[t]), %[lo]\n\t"
                     ".endif\n\t"
                     "movq %[lo], (%[t])\n\t"
                     ".set vnj, 1\n\t"
                     ".rept (%c[S] - 1) / 2\n\t"
                     VN_ADX_STEP("8*vnj", "h0", "h1")
                     ".if vnj == 1\n\t"
                     "movq %[lo], %[nx]\n\t"
                     ".endif\n\t"
                     VN_ADX_STEP("8*vnj+8", "h1", "h0")
                     ".set vnj, vnj + 2\n\t"
                     ".endr\n\t"
                     ".if (%c[S] - 1) %% 2\n\t"
                     VN_ADX_STEP("8*vnj", "h0", "h1")
                     "movq %[h1], %[h0]\n\t"
                     ".endif\n\t"
                     ".if %c[mode] == 0\n\t"
                     "movq 8*%c[S](%[t]), %[lo]\n\t"
                     "adcxq %[c], %[lo]\n\t"
                     "adoxq %[h0], %[lo]\n\t"
                     "movq %[lo], 8*%c[S](%[t])\n\t"
                     "movl $0, %k[c]\n\t"
                     "adcxq %[z], %[c]\n\t"
                     "adoxq %[z], %[c]\n\t"
                     ".else\n\t"
                     "adcxq %[z], %[h0]\n\t"
                     ".if %c[mode] == 1\n\t"
                     "adoxq %[z], %[h0]\n\t"
                     ".endif\n\t"
                     "movq %[h0], 8*%c[S](%[t])\n\t"
                     ".endif\n\t"
                     : [lo] "=&r"(lo), [h0] "=&r"(h0), [h1] "=&r"(h1), [z] "=&r"(z), [c] "+&r"(c), [nx] "=&r"(next)
                     : [x] "r"(x), [t] "r"(t), "d"(y), [S] "i"(S), [mode] "i"(Mode)
                     : "cc", "memory");
    return c;
}
#undef VN_ADX_STEP

// t[s] += c and on up to t[end - 1], the carry through every word.
VN_INLINE void adxCarry(u64* t, size_t s, size_t end, u64 c)
{
    for (size_t k = s; k < end; ++k) {
        const u128 v = (u128)t[k] + c;
        t[k] = (u64)v;
        c = (u64)(v >> 64);
    }
}

// Rows I.. of the triangle below: a[I+1..S) a_I at word 2I + 1, each
// row's top one word above the last row's.
template <size_t S, size_t I>
VN_INLINE void adxTriangleRows(u64* t, const u64* a)
{
    if constexpr (I + 1 < S) {
        u64 next;
        adxRow<S - 1 - I, I == 0 ? kFirst : kFresh>(t + 2 * I + 1, a + I + 1, a[I], 0, next);
        adxTriangleRows<S, I + 1>(t, a);
    }
}

// t[0..2S) = the cross products a_i a_j, i < j, of a[0..S). Up to
// kWholeRows words row by row (rows S-1-i long); above, the two halves'
// triangles and the rectangle between them, rows of one length, so that
// the code stays small.
constexpr size_t kWholeRows = VN_ADX_WHOLE_ROWS;

template <size_t S>
VN_INLINE void adxTriangle(u64* t, const u64* a)
{
    if constexpr (S <= kWholeRows) {
        t[0] = 0;
        t[2 * S - 1] = 0;
        adxTriangleRows<S, 0>(t, a);
    }
    else {
        constexpr size_t H = S / 2;
        adxTriangle<H>(t, a);
        adxTriangle<S - H>(t + 2 * H, a + H);
        u64 c = 0, next;
        for (size_t i = 0; i < H; ++i)
            c = adxRow<S - H, kCarry>(t + H + i, a + H, a[i], c, next);
        adxCarry(t, S + H, 2 * S, c);
    }
}

// t[0..2N) = 2 t + the squares a_i^2 at word 2i: the doubling on CF, the
// squares on OF. The sum fits: t held the cross products of a.
template <size_t N>
VN_INLINE void adxDoubleAddSquares(u64* t, const u64* a)
{
    u64 lo, hi, x0, x1, z;
    __asm__ volatile("xorl %k[z], %k[z]\n\t"
            ".set vnj, 0\n\t"
            ".rept %c[N]\n\t"
            "movq 8*vnj(%[a]), %%rdx\n\t"
            "mulxq %%rdx, %[lo], %[hi]\n\t"
            "movq 16*vnj(%[t]), %[x0]\n\t"
            "movq 16*vnj+8(%[t]), %[x1]\n\t"
            "adcxq %[x0], %[x0]\n\t"
            "adcxq %[x1], %[x1]\n\t"
            "adoxq %[lo], %[x0]\n\t"
            "adoxq %[hi], %[x1]\n\t"
            "movq %[x0], 16*vnj(%[t])\n\t"
            "movq %[x1], 16*vnj+8(%[t])\n\t"
            ".set vnj, vnj + 1\n\t"
            ".endr\n\t"
            : [lo] "=&r"(lo), [hi] "=&r"(hi), [x0] "=&r"(x0), [x1] "=&r"(x1), [z] "=&r"(z)
            : [a] "r"(a), [t] "r"(t), [N] "i"(N)
            : "rdx", "cc", "memory");
}

// Montgomery reduction of t[0..2N): row i adds q_i p at word i, q_i made
// from t[i] as the rows below left it. For t below p R the value, t[N..2N)
// with the returned top word (0 or 1), is below 2p.
template <size_t N>
VN_INLINE u64 adxReduce(u64* t, const u64* p, u64 n0)
{
    u64 c = 0, next = t[0];
    for (size_t i = 0; i < N; ++i)
        c = adxRow<N, kCarry>(t + i, p, next * n0, c, next);
    return c;
}

// The ADX forms of fixedMul and fixedSqr: the whole product (or square)
// into qs[0..2N), which the callers lay out as qs followed by out, then the
// reduction, which leaves the result in out = qs + N.
template <size_t N>
u64 adxMulAt(u64* out, u64* qs, const u64* a, const u64* b, const u64* p, u64 n0, size_t)
{
    (void)out;
    u64 next;
    adxRow<N, kFirst>(qs, a, b[0], 0, next);
    for (size_t i = 1; i < N; ++i)
        adxRow<N, kFresh>(qs + i, a, b[i], 0, next);
    return adxReduce<N>(qs, p, n0);
}

template <size_t N>
u64 adxSqrAt(u64* out, u64* qs, const u64* a, const u64* p, u64 n0, size_t)
{
    (void)out;
    adxTriangle<N>(qs, a);
    adxDoubleAddSquares<N>(qs, a);
    return adxReduce<N>(qs, p, n0);
}

// x - p into r on one borrow chain, then hi minus the borrow: all ones
// when x is below p (keep x), zero otherwise; cmov on that picks each
// word, loading both, so the choice shows in no branch or address.
template <size_t N>
void subtractAt(u64* r, const u64* x, u64 hi, const u64* p)
{
    u64 t;
    __asm__ volatile("movq (%[x]), %[t]\n\t"
                     "subq (%[p]), %[t]\n\t"
                     "movq %[t], (%[r])\n\t"
                     ".set vnj, 1\n\t"
                     ".rept %c[N] - 1\n\t"
                     "movq 8*vnj(%[x]), %[t]\n\t"
                     "sbbq 8*vnj(%[p]), %[t]\n\t"
                     "movq %[t], 8*vnj(%[r])\n\t"
                     ".set vnj, vnj + 1\n\t"
                     ".endr\n\t"
                     "sbbq $0, %[hi]\n\t"
                     ".set vnj, 0\n\t"
                     ".rept %c[N]\n\t"
                     "movq 8*vnj(%[r]), %[t]\n\t"
                     "cmovcq 8*vnj(%[x]), %[t]\n\t"
                     "movq %[t], 8*vnj(%[r])\n\t"
                     ".set vnj, vnj + 1\n\t"
                     ".endr\n\t"
                     : [t] "=&r"(t), [hi] "+&r"(hi)
                     : [r] "r"(r), [x] "r"(x), [p] "r"(p), [N] "i"(N)
                     : "cc", "memory");
}

// r = x + hi (R - p) mod R from np = R - p: x - p when the value, x with
// top word hi, is at least R, else x. mulx by hi (0 or 1) makes the addend
// without a branch and, unlike and, leaves the carry flag of the add chain
// alone: one pass, against the two of subtractAt. r may be x.
template <size_t N>
void subtractTopAt(u64* r, const u64* x, u64 hi, const u64* np)
{
    u64 lo, junk;
    __asm__ volatile("xorl %k[lo], %k[lo]\n\t"
                     ".set vnj, 0\n\t"
                     ".rept %c[N]\n\t"
                     "mulxq 8*vnj(%[np]), %[lo], %[junk]\n\t"
                     "adcxq 8*vnj(%[x]), %[lo]\n\t"
                     "movq %[lo], 8*vnj(%[r])\n\t"
                     ".set vnj, vnj + 1\n\t"
                     ".endr\n\t"
                     : [lo] "=&r"(lo), [junk] "=&r"(junk)
                     : [r] "r"(r), [x] "r"(x), [np] "r"(np), "d"(hi), [N] "i"(N)
                     : "cc", "memory");
}

// a / R: the reduction alone, of a zero-extended to 2N words.
template <size_t N>
u64 adxRedcAt(u64* out, u64* qs, const u64* a, const u64* p, u64 n0, size_t)
{
    (void)out;
    std::memmove(qs, a, N * sizeof(u64));
    std::memset(qs + N, 0, N * sizeof(u64));
    return adxReduce<N>(qs, p, n0);
}

// a / R for 2N words a (below p R).
template <size_t N>
u64 adxRedcWideAt(u64* out, u64* qs, const u64* a, const u64* p, u64 n0, size_t)
{
    (void)out;
    std::memmove(qs, a, 2 * N * sizeof(u64));
    return adxReduce<N>(qs, p, n0);
}

}  // namespace
#endif

SubFn fixedSubtract(size_t n)
{
#ifdef VN_MONT_ADX
    switch (n) {
    case 8: return subtractAt<8>;
    case 12: return subtractAt<12>;
    case 16: return subtractAt<16>;
    case 24: return subtractAt<24>;
    case 32: return subtractAt<32>;
    case 48: return subtractAt<48>;
    case 64: return subtractAt<64>;
    default: break;
    }
#endif
    (void)n;
    return nullptr;
}

bool adxForms(size_t n, MulFn& mul, SqrFn& sqr, SqrFn& redc, SqrFn& redcWide, SubFn& subTop)
{
#ifdef VN_MONT_ADX
    switch (n) {
#define VN_ADX_WIDTH(w)      \
    case w:                  \
        mul = adxMulAt<w>;   \
        sqr = adxSqrAt<w>;   \
        redc = adxRedcAt<w>; \
        redcWide = adxRedcWideAt<w>; \
        subTop = subtractTopAt<w>; \
        return true;
        VN_ADX_WIDTH(8)
        VN_ADX_WIDTH(12)
        VN_ADX_WIDTH(16)
        VN_ADX_WIDTH(24)
        VN_ADX_WIDTH(32)
        VN_ADX_WIDTH(48)
        VN_ADX_WIDTH(64)
#undef VN_ADX_WIDTH
    default:
        break;
    }
#endif
    (void)n;
    (void)mul;
    (void)sqr;
    (void)redc;
    (void)redcWide;
    (void)subTop;
    return false;
}

}  // namespace vornmont
