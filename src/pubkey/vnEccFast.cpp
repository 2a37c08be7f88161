#include "pubkey/vnEccFast.h"

#include <atomic>
#include <mutex>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VN_ECC_AVX2 1
#include <immintrin.h>
#endif

#include "crypto/CpuFeatures.h"
#include "pubkey/VornMp.h"
#include "pubkey/vnEccCurve.h"
#include "pubkey/vnEccField4.h"
#include "pubkey/vnEccField521.h"
#include "pubkey/vnEccInverse4.h"

// The field loops run over a handful of words known at compile time: fully
// unrolled they keep the words in registers.
#if defined(__clang__)
#define VN_UNROLL _Pragma("unroll")
#elif defined(__GNUC__)
#define VN_UNROLL _Pragma("GCC unroll 16")
#else
#define VN_UNROLL
#endif
#if defined(__GNUC__)
#define VN_INLINE __attribute__((always_inline)) inline
#define VN_NOINLINE __attribute__((noinline))
#else
#define VN_INLINE inline
#define VN_NOINLINE
#endif

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

// Whether the 4-word field runs the BMI2/ADX code: read again from the CPU
// check at the start of each operation, so the portable switch holds for
// the next one.
std::atomic<bool> g_field4Fast{false};
// Whether the reductions shaped to one prime run (P-521's), any CPU: off
// when the portable code is forced, so the tests can set both side by side.
std::atomic<bool> g_primeFast{false};
// Whether the table scans run 32 bytes at a time (AVX2).
std::atomic<bool> g_scanWide{false};

// Stored only when it changes: every thread's operations pass here, and a
// store each time would bounce the flag's cache line between cores.
void choosePath()
{
    const bool fast = _vnEcc4FastUsable();
    if (g_field4Fast.load(std::memory_order_relaxed) != fast)
        g_field4Fast.store(fast, std::memory_order_relaxed);
    const bool prime = !cpuPortable();
    if (g_primeFast.load(std::memory_order_relaxed) != prime)
        g_primeFast.store(prime, std::memory_order_relaxed);
    const bool wide = prime && cpuHas(CPU_AVX2);
    if (g_scanWide.load(std::memory_order_relaxed) != wide)
        g_scanWide.store(wide, std::memory_order_relaxed);
}

inline bool field4Fast() { return g_field4Fast.load(std::memory_order_relaxed); }
inline bool primeFast() { return g_primeFast.load(std::memory_order_relaxed); }

// All ones when a == b, else zero, without a branch.
inline u64 maskEq(u64 a, u64 b)
{
    u64 x = a ^ b;
    return ((x | (0 - x)) >> 63) - 1;
}

template <int N>
struct Fe {
    u64 v[N];
};

template <int N>
inline void select(Fe<N>& r, const Fe<N>& a, const Fe<N>& b, u64 m)  // m ? a : b
{
    for (int i = 0; i < N; ++i)
        r.v[i] = (a.v[i] & m) | (b.v[i] & ~m);
}

// Little-endian words of a non-negative integer below 2^(64N), straight
// from the big-number digits: the byte forms shift the whole number once a
// byte, more than a field product costs.
template <int N>
bool toWords(const mp_int& x, u64* w)
{
    if (mp_isneg(&x) || mp_count_bits(&x) > 64 * N)
        return false;
    std::memset(w, 0, sizeof(u64) * N);
    for (int i = 0; i < x.used; ++i) {
        const u64 d = (u64)x.dp[i];
        const unsigned pos = (unsigned)i * MP_DIGIT_BIT, word = pos / 64, off = pos % 64;
        if (word < (unsigned)N)
            w[word] |= d << off;
        if (off && off + MP_DIGIT_BIT > 64 && word + 1 < (unsigned)N)
            w[word + 1] |= d >> (64 - off);
    }
    return true;
}

template <int N>
bool fromWords(const u64* w, mp_int& x)
{
    const int digits = (64 * N + MP_DIGIT_BIT - 1) / MP_DIGIT_BIT;
    if (mp_grow(&x, digits) != MP_OKAY)
        return false;
    const u64 mask = MP_MASK;
    for (int i = 0; i < digits; ++i) {
        const unsigned pos = (unsigned)i * MP_DIGIT_BIT, word = pos / 64, off = pos % 64;
        u64 d = w[word] >> off;
        if (off && off + MP_DIGIT_BIT > 64 && word + 1 < (unsigned)N)
            d |= w[word + 1] << (64 - off);
        x.dp[i] = (mp_digit)(d & mask);
    }
    for (int i = digits; i < x.used; ++i)
        x.dp[i] = 0;
    x.used = digits;
    x.sign = MP_ZPOS;
    mp_clamp(&x);
    return true;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VN_ECC_ASM 1
// The words as operands, not through pointers (see vnEccField4.h).
#define VN_WORDS4                                                                                        \
    [a0] "rm"(a[0]), [a1] "rm"(a[1]), [a2] "rm"(a[2]), [a3] "rm"(a[3]), [b0] "rm"(b[0]), [b1] "rm"(b[1]), \
        [b2] "rm"(b[2]), [b3] "rm"(b[3])
// Modular sum and difference of 4-word elements below p on one carry chain
// each: the portable loops go through 128-bit temporaries, whose carries the
// compilers save and restore around every word. The reduction is chosen by
// cmov and by mask, never by a branch. r may alias a or b.
#define ADD4_ASM(PRIME) \
    __asm__("movq %[a0], %[s0]\n\t"                                                                             \
            "addq %[b0], %[s0]\n\t"                                                                             \
            "movq %[a1], %[s1]\n\t"                                                                             \
            "adcq %[b1], %[s1]\n\t"                                                                             \
            "movq %[a2], %[s2]\n\t"                                                                             \
            "adcq %[b2], %[s2]\n\t"                                                                             \
            "movq %[a3], %[s3]\n\t"                                                                             \
            "adcq %[b3], %[s3]\n\t"                                                                             \
            "movl $0, %k[t]\n\t"                                                                                \
            "adcq $0, %[t]\n\t"                                                                                 \
            /* a + b - p; its borrow out of the fifth word means a + b < p. */                                \
            "movq %[s0], %[d0]\n\t"                                                                             \
            "subq %[p0], %[d0]\n\t"                                                                             \
            "movq %[s1], %[d1]\n\t"                                                                             \
            "sbbq %[p1], %[d1]\n\t"                                                                             \
            "movq %[s2], %[d2]\n\t"                                                                             \
            "sbbq %[p2], %[d2]\n\t"                                                                             \
            "movq %[s3], %[d3]\n\t"                                                                             \
            "sbbq %[p3], %[d3]\n\t"                                                                             \
            "sbbq $0, %[t]\n\t"                                                                                 \
            "cmovcq %[s0], %[d0]\n\t"                                                                           \
            "cmovcq %[s1], %[d1]\n\t"                                                                           \
            "cmovcq %[s2], %[d2]\n\t"                                                                           \
            "cmovcq %[s3], %[d3]\n\t"                                                                           \
            : [s0] "=&r"(s0), [s1] "=&r"(s1), [s2] "=&r"(s2), [s3] "=&r"(s3), [d0] "=&r"(d0), [d1] "=&r"(d1),   \
              [d2] "=&r"(d2), [d3] "=&r"(d3), [t] "=&r"(t)                                                      \
            : VN_WORDS4, PRIME                                                                                  \
            : "cc")

VN_INLINE void add4(u64* r, const u64* a, const u64* b, const u64* p)
{
    u64 s0, s1, s2, s3, d0, d1, d2, d3, t;
    ADD4_ASM(VN_ECC4_PRIME(p));
    r[0] = d0;
    r[1] = d1;
    r[2] = d2;
    r[3] = d3;
}

VN_INLINE void add4P256(u64* r, const u64* a, const u64* b)
{
    u64 s0, s1, s2, s3, d0, d1, d2, d3, t;
    ADD4_ASM(VN_ECC4_PRIME_P256);
    r[0] = d0;
    r[1] = d1;
    r[2] = d2;
    r[3] = d3;
}

#define SUB4_ASM(PRIME) \
    __asm__("movq %[a0], %[d0]\n\t"                                                                             \
            "subq %[b0], %[d0]\n\t"                                                                             \
            "movq %[a1], %[d1]\n\t"                                                                             \
            "sbbq %[b1], %[d1]\n\t"                                                                             \
            "movq %[a2], %[d2]\n\t"                                                                             \
            "sbbq %[b2], %[d2]\n\t"                                                                             \
            "movq %[a3], %[d3]\n\t"                                                                             \
            "sbbq %[b3], %[d3]\n\t"                                                                             \
            /* m = all ones when a < b: then p is added back. */                                              \
            "sbbq %[m], %[m]\n\t"                                                                               \
            "movq %[p0], %[t0]\n\t"                                                                             \
            "movq %[p1], %[t1]\n\t"                                                                             \
            "movq %[p2], %[t2]\n\t"                                                                             \
            "movq %[p3], %[t3]\n\t"                                                                             \
            "andq %[m], %[t0]\n\t"                                                                              \
            "andq %[m], %[t1]\n\t"                                                                              \
            "andq %[m], %[t2]\n\t"                                                                              \
            "andq %[m], %[t3]\n\t"                                                                              \
            "addq %[t0], %[d0]\n\t"                                                                             \
            "adcq %[t1], %[d1]\n\t"                                                                             \
            "adcq %[t2], %[d2]\n\t"                                                                             \
            "adcq %[t3], %[d3]\n\t"                                                                             \
            : [d0] "=&r"(d0), [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3), [t0] "=&r"(t0), [t1] "=&r"(t1),   \
              [t2] "=&r"(t2), [t3] "=&r"(t3), [m] "=&r"(m)                                                      \
            : VN_WORDS4, PRIME                                                                                  \
            : "cc")

VN_INLINE void sub4(u64* r, const u64* a, const u64* b, const u64* p)
{
    u64 d0, d1, d2, d3, t0, t1, t2, t3, m;
    SUB4_ASM(VN_ECC4_PRIME(p));
    r[0] = d0;
    r[1] = d1;
    r[2] = d2;
    r[3] = d3;
}

// The P-256 prime's words under a mask m: m, m mod 2^32, 0 and -(m mod
// 2^32) (p3 = 2^64 - 2^32 + 1), from two moves and a negation where the
// general form loads and masks all four.
VN_INLINE void sub4P256(u64* r, const u64* a, const u64* b)
{
    u64 d0, d1, d2, d3, t1, t3, m;
    __asm__("movq %[a0], %[d0]\n\t"
            "subq %[b0], %[d0]\n\t"
            "movq %[a1], %[d1]\n\t"
            "sbbq %[b1], %[d1]\n\t"
            "movq %[a2], %[d2]\n\t"
            "sbbq %[b2], %[d2]\n\t"
            "movq %[a3], %[d3]\n\t"
            "sbbq %[b3], %[d3]\n\t"
            "sbbq %[m], %[m]\n\t"
            "movl %k[m], %k[t1]\n\t"
            "movq %[t1], %[t3]\n\t"
            "negq %[t3]\n\t"
            "addq %[m], %[d0]\n\t"
            "adcq %[t1], %[d1]\n\t"
            "adcq $0, %[d2]\n\t"
            "adcq %[t3], %[d3]\n\t"
            : [d0] "=&r"(d0), [d1] "=&r"(d1), [d2] "=&r"(d2), [d3] "=&r"(d3), [t1] "=&r"(t1), [t3] "=&r"(t3),
              [m] "=&r"(m)
            : VN_WORDS4
            : "cc");
    r[0] = d0;
    r[1] = d1;
    r[2] = d2;
    r[3] = d3;
}

// a / 2 mod p for a < p: plus p when a is odd, chosen by mask; the sum's
// 257 bits shifted down.
#define HALF4_ASM(PRIME) \
    __asm__("movq %[a0], %[m]\n\t"                                                                            \
            "andq $1, %[m]\n\t"                                                                               \
            "negq %[m]\n\t"                                                                                   \
            "movq %[p0], %[t0]\n\t"                                                                           \
            "andq %[m], %[t0]\n\t"                                                                            \
            "movq %[p1], %[t1]\n\t"                                                                           \
            "andq %[m], %[t1]\n\t"                                                                            \
            "movq %[p2], %[t2]\n\t"                                                                           \
            "andq %[m], %[t2]\n\t"                                                                            \
            "andq %[p3], %[m]\n\t"                                                                            \
            "movq %[a0], %[s0]\n\t"                                                                           \
            "addq %[t0], %[s0]\n\t"                                                                           \
            "movq %[a1], %[s1]\n\t"                                                                           \
            "adcq %[t1], %[s1]\n\t"                                                                           \
            "movq %[a2], %[s2]\n\t"                                                                           \
            "adcq %[t2], %[s2]\n\t"                                                                           \
            "movq %[a3], %[s3]\n\t"                                                                           \
            "adcq %[m], %[s3]\n\t"                                                                            \
            "movl $0, %k[c]\n\t"                                                                              \
            "adcq $0, %[c]\n\t"                                                                               \
            "shrdq $1, %[s1], %[s0]\n\t"                                                                      \
            "shrdq $1, %[s2], %[s1]\n\t"                                                                      \
            "shrdq $1, %[s3], %[s2]\n\t"                                                                      \
            "shrdq $1, %[c], %[s3]\n\t"                                                                       \
            : [s0] "=&r"(s0), [s1] "=&r"(s1), [s2] "=&r"(s2), [s3] "=&r"(s3), [m] "=&r"(m), [t0] "=&r"(t0),   \
              [t1] "=&r"(t1), [t2] "=&r"(t2), [c] "=&r"(c)                                                    \
            : VN_WORDS4, PRIME                                                                                \
            : "cc")

VN_INLINE void half4(u64* r, const u64* a, const u64* p)
{
    u64 s0, s1, s2, s3, m, t0, t1, t2, c;
    const u64* b = a;  // no second input: VN_WORDS4 names b's words too
    // The masked words first: an and in the carry chain would clear CF.
    HALF4_ASM(VN_ECC4_PRIME(p));
    r[0] = s0;
    r[1] = s1;
    r[2] = s2;
    r[3] = s3;
}

VN_INLINE void half4P256(u64* r, const u64* a)
{
    // The prime's words under the mask as in sub4P256.
    u64 s0, s1, s2, s3, m, t1, t3, c;
    __asm__("movq %[a0], %[m]\n\t"
            "andq $1, %[m]\n\t"
            "negq %[m]\n\t"
            "movl %k[m], %k[t1]\n\t"
            "movq %[t1], %[t3]\n\t"
            "negq %[t3]\n\t"
            "movq %[a0], %[s0]\n\t"
            "addq %[m], %[s0]\n\t"
            "movq %[a1], %[s1]\n\t"
            "adcq %[t1], %[s1]\n\t"
            "movq %[a2], %[s2]\n\t"
            "adcq $0, %[s2]\n\t"
            "movq %[a3], %[s3]\n\t"
            "adcq %[t3], %[s3]\n\t"
            "movl $0, %k[c]\n\t"
            "adcq $0, %[c]\n\t"
            "shrdq $1, %[s1], %[s0]\n\t"
            "shrdq $1, %[s2], %[s1]\n\t"
            "shrdq $1, %[s3], %[s2]\n\t"
            "shrdq $1, %[c], %[s3]\n\t"
            : [s0] "=&r"(s0), [s1] "=&r"(s1), [s2] "=&r"(s2), [s3] "=&r"(s3), [m] "=&r"(m), [t1] "=&r"(t1),
              [t3] "=&r"(t3), [c] "=&r"(c)
            : [a0] "rm"(a[0]), [a1] "rm"(a[1]), [a2] "rm"(a[2]), [a3] "rm"(a[3])
            : "cc");
    r[0] = s0;
    r[1] = s1;
    r[2] = s2;
    r[3] = s3;
}
#endif

// a^e for a public exponent of 64 N bits by 4-bit windows: the course
// follows e's digits only, never a's value.
template <class F, int N>
void powPublic(const F& f, Fe<N>& r, const Fe<N>& a, const u64* e)
{
    Fe<N> pw[16];
    pw[0] = f.one;
    pw[1] = a;
    for (int i = 2; i < 16; ++i)
        f.mul(pw[i], pw[i - 1], a);
    Fe<N> acc = f.one;
    bool started = false;
    for (int i = 16 * N - 1; i >= 0; --i) {
        unsigned dg = (unsigned)(e[i / 16] >> (4 * (i % 16))) & 15;
        if (started)
            for (int k = 0; k < 4; ++k)
                f.sqr(acc, acc);
        if (dg) {
            f.mul(acc, acc, pw[dg]);
            started = true;
        }
    }
    r = acc;
}

// The field of one prime: Montgomery multiplication word by word (CIOS),
// additions with the reduction chosen by mask.
template <int N>
class Field {
public:
    u64 p[N];
    u64 n0;     // -p^-1 mod 2^64
    Fe<N> one;  // R mod p, R = 2^(64N)
    Fe<N> r2;   // R^2 mod p
    Fe<N> raw1; // the plain 1, to leave Montgomery form
    u64 e[N];   // p - 2, the inversion exponent
    Fe<N> r3;   // R^3 mod p, for the division-step inverse
    _vnEccInv4Mod m_inv4;
    bool m_inv4Ok = false;
    // The P-256 prime's words (p[0] = 2^64 - 1, so -p^-1 = 1 mod 2^64, and
    // p[2] = 0) halve the products of a Montgomery reduction round.
    bool m_p256 = false;
    // p1 = 2^32 - 1 as well: the P-256 prime itself, for the fast code.
    bool m_p256Fast = false;

    bool init(const mp_int& prime)
    {
        if (!mp_isodd(&prime) || !toWords<N>(prime, p))
            return false;
        u64 inv = 1;
        for (int i = 0; i < 7; ++i)
            inv *= 2 - p[0] * inv;
        n0 = 0 - inv;
        m_p256 = N == 4 && n0 == 1 && p[0] == ~(u64)0 && p[2] == 0;
        m_p256Fast = m_p256 && p[1] == 0xFFFFFFFFu;
        _vnMpInt t, pm2;
        if (mp_2expt(t, 64 * N) != MP_OKAY || mp_mod(t, &prime, t) != MP_OKAY || !toWords<N>(t, one.v))
            return false;
        if (mp_2expt(t, 128 * N) != MP_OKAY || mp_mod(t, &prime, t) != MP_OKAY || !toWords<N>(t, r2.v))
            return false;
        if (mp_2expt(t, 192 * N) != MP_OKAY || mp_mod(t, &prime, t) != MP_OKAY || !toWords<N>(t, r3.v))
            return false;
        m_inv4Ok = N == 4 && _vnEccInv4Setup(p, m_inv4);
        std::memset(raw1.v, 0, sizeof raw1.v);
        raw1.v[0] = 1;
        return mp_sub_d(&prime, 2, pm2) == MP_OKAY && toWords<N>(pm2, e);
    }

    // The code a field operation runs: the portable loops, the 4-word
    // assembly, or that with the P-256 prime's reduction.
    enum Path { kPortable = 0, kFast4 = 1, kFastP256 = 2 };
    static constexpr bool kOnePath = false;
    VN_INLINE int path() const { return N == 4 && field4Fast() ? (m_p256Fast ? kFastP256 : kFast4) : kPortable; }

    // Inline, so the point formulas keep the words in registers across
    // the 4-word assembly; the portable forms stay out of line. path: given
    // by the point formulas as a constant, so that one form is compiled
    // into them and their temporaries never reach the portable calls
    // (whose references would keep them in memory).
    VN_INLINE void mul(Fe<N>& r, const Fe<N>& a, const Fe<N>& b, int path = -1) const
    {
        if (path < 0)
            path = this->path();
        if (N == 4 && path != kPortable) {
            _vnEcc4Mul(r.v, a.v, b.v, p, n0, path == kFastP256);
            return;
        }
        mulPortable(r, a, b);
    }

    VN_INLINE void sqr(Fe<N>& r, const Fe<N>& a, int path = -1) const
    {
        if (path < 0)
            path = this->path();
        if (N == 4 && path != kPortable) {
            _vnEcc4Sqr(r.v, a.v, p, n0, path == kFastP256);
            return;
        }
        sqrPortable(r, a);
    }

    // t = a^2, 2N words: each cross product once, doubled, then the squares
    // on the diagonal.
    static void square(u64* t, const Fe<N>& a)
    {
        std::memset(t, 0, sizeof(u64) * 2 * N);
        VN_UNROLL
        for (int i = 0; i < N - 1; ++i) {
            u64 c = 0;
            VN_UNROLL
            for (int j = i + 1; j < N; ++j) {
                u128 s = (u128)a.v[i] * a.v[j] + t[i + j] + c;
                t[i + j] = (u64)s;
                c = (u64)(s >> 64);
            }
            t[i + N] = c;
        }
        u64 top = 0;
        VN_UNROLL
        for (int k = 0; k < 2 * N; ++k) {
            const u64 v = t[k];
            t[k] = (v << 1) | top;
            top = v >> 63;
        }
        u64 c = 0;
        VN_UNROLL
        for (int i = 0; i < N; ++i) {
            const u128 sq = (u128)a.v[i] * a.v[i];
            u128 s = (u128)t[2 * i] + (u64)sq + c;
            t[2 * i] = (u64)s;
            s = (u128)t[2 * i + 1] + (u64)(sq >> 64) + (u64)(s >> 64);
            t[2 * i + 1] = (u64)s;
            c = (u64)(s >> 64);
        }
    }

    VN_NOINLINE void mulPortable(Fe<N>& r, const Fe<N>& a, const Fe<N>& b) const
    {
        u64 t[N + 2];
        std::memset(t, 0, sizeof t);
        VN_UNROLL
        for (int i = 0; i < N; ++i) {
            u64 c = 0;
            const u64 bi = b.v[i];
            VN_UNROLL
            for (int j = 0; j < N; ++j) {
                u128 s = (u128)a.v[j] * bi + t[j] + c;
                t[j] = (u64)s;
                c = (u64)(s >> 64);
            }
            u128 s = (u128)t[N] + c;
            t[N] = (u64)s;
            t[N + 1] = (u64)(s >> 64);
            const u64 m = t[0] * n0;
            if (N == 4 && m_p256) {
                // t[0] + m p[0] = m 2^64, and p[2] = 0.
                s = (u128)m * p[1] + t[1] + m;
                t[0] = (u64)s;
                s = (u128)t[2] + (u64)(s >> 64);
                t[1] = (u64)s;
                s = (u128)m * p[3] + t[3] + (u64)(s >> 64);
                t[2] = (u64)s;
                c = (u64)(s >> 64);
            }
            else {
                s = (u128)m * p[0] + t[0];
                c = (u64)(s >> 64);
                VN_UNROLL
                for (int j = 1; j < N; ++j) {
                    s = (u128)m * p[j] + t[j] + c;
                    t[j - 1] = (u64)s;
                    c = (u64)(s >> 64);
                }
            }
            s = (u128)t[N] + c;
            t[N - 1] = (u64)s;
            t[N] = t[N + 1] + (u64)(s >> 64);
        }
        // t < 2p: take t - p unless that borrows past t's top word.
        u64 d[N], br = 0;
        VN_UNROLL
        for (int j = 0; j < N; ++j) {
            u128 s = (u128)t[j] - p[j] - br;
            d[j] = (u64)s;
            br = (u64)(s >> 64) & 1;
        }
        const u64 keep = maskEq(t[N], 0) & (0 - br);
        VN_UNROLL
        for (int j = 0; j < N; ++j)
            r.v[j] = (t[j] & keep) | (d[j] & ~keep);
    }

    // a^2: each cross product once, doubled, then the squares on the
    // diagonal, then N Montgomery reduction rounds over the 2N words.
    VN_NOINLINE void sqrPortable(Fe<N>& r, const Fe<N>& a) const
    {
        u64 t[2 * N];
        square(t, a);
        u64 hi = 0;  // the carry into word i + N + 1
        VN_UNROLL
        for (int i = 0; i < N; ++i) {
            const u64 m = t[i] * n0;
            u64 cc = 0;
            if (N == 4 && m_p256) {
                u128 s = (u128)m * p[1] + t[i + 1] + m;
                t[i + 1] = (u64)s;
                s = (u128)t[i + 2] + (u64)(s >> 64);
                t[i + 2] = (u64)s;
                s = (u128)m * p[3] + t[i + 3] + (u64)(s >> 64);
                t[i + 3] = (u64)s;
                cc = (u64)(s >> 64);
            }
            else {
                VN_UNROLL
                for (int j = 0; j < N; ++j) {
                    u128 s = (u128)m * p[j] + t[i + j] + cc;
                    t[i + j] = (u64)s;
                    cc = (u64)(s >> 64);
                }
            }
            u128 s = (u128)t[i + N] + cc + hi;
            t[i + N] = (u64)s;
            hi = (u64)(s >> 64);
        }
        // t[N..2N-1] + hi 2^(64N) < 2p: subtract p unless that borrows.
        u64 d[N], br = 0;
        VN_UNROLL
        for (int j = 0; j < N; ++j) {
            u128 s = (u128)t[N + j] - p[j] - br;
            d[j] = (u64)s;
            br = (u64)(s >> 64) & 1;
        }
        const u64 keep = maskEq(hi, 0) & (0 - br);
        VN_UNROLL
        for (int j = 0; j < N; ++j)
            r.v[j] = (t[N + j] & keep) | (d[j] & ~keep);
    }

    VN_INLINE void add(Fe<N>& r, const Fe<N>& a, const Fe<N>& b, int path = -1) const
    {
#ifdef VN_ECC_ASM
        if (path < 0)
            path = this->path();
        if (N == 4 && path == kFastP256) {
            add4P256(r.v, a.v, b.v);
            return;
        }
        if (N == 4 && path != kPortable) {
            add4(r.v, a.v, b.v, p);
            return;
        }
#endif
        (void)path;
        u64 s[N], d[N], c = 0, br = 0;
        VN_UNROLL
        for (int j = 0; j < N; ++j) {
            u128 t = (u128)a.v[j] + b.v[j] + c;
            s[j] = (u64)t;
            c = (u64)(t >> 64);
        }
        VN_UNROLL
        for (int j = 0; j < N; ++j) {
            u128 t = (u128)s[j] - p[j] - br;
            d[j] = (u64)t;
            br = (u64)(t >> 64) & 1;
        }
        const u64 keep = maskEq(c, 0) & (0 - br);
        VN_UNROLL
        for (int j = 0; j < N; ++j)
            r.v[j] = (s[j] & keep) | (d[j] & ~keep);
    }

    VN_INLINE void sub(Fe<N>& r, const Fe<N>& a, const Fe<N>& b, int path = -1) const
    {
#ifdef VN_ECC_ASM
        if (path < 0)
            path = this->path();
        if (N == 4 && path == kFastP256) {
            sub4P256(r.v, a.v, b.v);
            return;
        }
        if (N == 4 && path != kPortable) {
            sub4(r.v, a.v, b.v, p);
            return;
        }
#endif
        (void)path;
        u64 d[N], br = 0, c = 0;
        VN_UNROLL
        for (int j = 0; j < N; ++j) {
            u128 t = (u128)a.v[j] - b.v[j] - br;
            d[j] = (u64)t;
            br = (u64)(t >> 64) & 1;
        }
        const u64 m = 0 - br;
        VN_UNROLL
        for (int j = 0; j < N; ++j) {
            u128 t = (u128)d[j] + (p[j] & m) + c;
            r.v[j] = (u64)t;
            c = (u64)(t >> 64);
        }
    }

    // a / 2 mod p: a + p when a is odd (by mask), then shifted down.
    VN_INLINE void half(Fe<N>& r, const Fe<N>& a, int path = -1) const
    {
#ifdef VN_ECC_ASM
        if (path < 0)
            path = this->path();
        if (N == 4 && path == kFastP256) {
            half4P256(r.v, a.v);
            return;
        }
        if (N == 4 && path != kPortable) {
            half4(r.v, a.v, p);
            return;
        }
#endif
        (void)path;
        const u64 m = 0 - (a.v[0] & 1);
        u64 s[N], c = 0;
        VN_UNROLL
        for (int j = 0; j < N; ++j) {
            u128 t = (u128)a.v[j] + (p[j] & m) + c;
            s[j] = (u64)t;
            c = (u64)(t >> 64);
        }
        VN_UNROLL
        for (int j = 0; j + 1 < N; ++j)
            r.v[j] = (s[j] >> 1) | (s[j + 1] << 63);
        r.v[N - 1] = (s[N - 1] >> 1) | (c << 63);
    }

    // All ones when a = 0, else zero, without a branch.
    u64 zeroMask(const Fe<N>& a) const
    {
        u64 acc = 0;
        VN_UNROLL
        for (int j = 0; j < N; ++j)
            acc |= a.v[j];
        return maskEq(acc, 0);
    }

    bool isZero(const Fe<N>& a) const
    {
        u64 acc = 0;
        VN_UNROLL
        for (int j = 0; j < N; ++j)
            acc |= a.v[j];
        return acc == 0;
    }

    // a^-1 (Montgomery in and out): by the division steps for four words,
    // (a R)^-1 R^3 R^-1 = a^-1 R; else a^(p-2) by 4-bit windows over the
    // public exponent. Each takes the
    // same course whatever a is.
    void inv(Fe<N>& r, const Fe<N>& a) const
    {
        if (N == 4 && m_inv4Ok && primeFast()) {
            Fe<N> t;
            _vnEccInv4(t.v, a.v, m_inv4);
            mul(r, t, r3);
            return;
        }
        powPublic(*this, r, a, e);
    }

    bool in(const mp_int& x, Fe<N>& r) const
    {
        Fe<N> plain;
        if (!toWords<N>(x, plain.v))
            return false;
        mul(r, plain, r2);
        return true;
    }

    bool out(const Fe<N>& a, mp_int& x) const
    {
        Fe<N> plain;
        mul(plain, a, raw1);
        return fromWords<N>(plain.v, x);
    }

    // A number as it is, not in Montgomery form (a factor that a product
    // with a Montgomery one brings out plain), and back.
    bool plain(const mp_int& x, Fe<N>& r) const { return toWords<N>(x, r.v); }
    bool plainOut(const Fe<N>& a, mp_int& x) const { return fromWords<N>(a.v, x); }
};

// P-521's field on the fast path: nine limbs of 58 bits, the value itself
// (not a Montgomery form), loosely reduced between the operations (see
// vnEccField521.h for the bounds each one keeps and takes: the point
// formulas add at most three results before a product or a difference).
class Field521 {
public:
    static constexpr bool kOnePath = true;
    enum Path { kPortable = 0 };
    Fe<9> one;  // the plain 1

    bool init(const mp_int& prime)
    {
        u64 w[9];
        if (!toWords<9>(prime, w) || w[8] != 0x1FF)
            return false;
        for (int i = 0; i < 8; ++i)
            if (w[i] != ~(u64)0)
                return false;
        std::memset(one.v, 0, sizeof one.v);
        one.v[0] = 1;
        return _vnEccInv9Setup(w, m_inv);
    }

    int path() const { return kPortable; }
    VN_INLINE void mul(Fe<9>& r, const Fe<9>& a, const Fe<9>& b, int = 0) const { _vnEccP521::mul(r.v, a.v, b.v); }
    VN_INLINE void sqr(Fe<9>& r, const Fe<9>& a, int = 0) const { _vnEccP521::sqr(r.v, a.v); }
    VN_INLINE void add(Fe<9>& r, const Fe<9>& a, const Fe<9>& b, int = 0) const { _vnEccP521::add(r.v, a.v, b.v); }
    VN_INLINE void sub(Fe<9>& r, const Fe<9>& a, const Fe<9>& b, int = 0) const { _vnEccP521::sub(r.v, a.v, b.v); }
    VN_INLINE void half(Fe<9>& r, const Fe<9>& a, int = 0) const { _vnEccP521::half(r.v, a.v); }

    u64 zeroMask(const Fe<9>& a) const
    {
        Fe<9> c;
        _vnEccP521::canonical(c.v, a.v);
        u64 acc = 0;
        for (int j = 0; j < 9; ++j)
            acc |= c.v[j];
        return maskEq(acc, 0);
    }
    bool isZero(const Fe<9>& a) const { return zeroMask(a) != 0; }

    // By the division steps on the canonical words: a fifth of the
    // squarings of the addition chain's time.
    void inv(Fe<9>& r, const Fe<9>& a) const
    {
        u64 w[9];
        _vnEccP521::toWords(w, a.v);
        _vnEccInv9(w, w, m_inv);
        _vnEccP521::fromWords(r.v, w);
        std::memset(w, 0, sizeof w);
    }

    // Numbers of up to 576 bits go in reduced mod p; the round trip of
    // isOnCurve refuses coordinates at or above p.
    bool in(const mp_int& x, Fe<9>& r) const
    {
        u64 w[9];
        if (!toWords<9>(x, w))
            return false;
        _vnEccP521::fromWords(r.v, w);
        return true;
    }
    bool out(const Fe<9>& a, mp_int& x) const
    {
        u64 w[9];
        _vnEccP521::toWords(w, a.v);
        return fromWords<9>(w, x);
    }

private:
    _vnEccInv9Mod m_inv;
};

// The order's field beside Field521: Montgomery products of 58-bit limbs,
// values fully reduced below n.
class Order58 {
public:
    Fe<9> one;   // R mod n, R = 2^522
    Fe<9> r2;    // R^2 mod n
    Fe<9> raw1;  // the plain 1, to leave Montgomery form
    Fe<9> r3;    // R^3 mod n, for the inverse

    bool init(const mp_int& n)
    {
        u64 w[9];
        if (!toWords<9>(n, w) || !m_m.init(w) || !_vnEccInv9Setup(w, m_inv) || !reduced(n, 522, one) ||
            !reduced(n, 1044, r2) || !reduced(n, 1566, r3))
            return false;
        std::memset(raw1.v, 0, sizeof raw1.v);
        raw1.v[0] = 1;
        return true;
    }

    void mul(Fe<9>& r, const Fe<9>& a, const Fe<9>& b) const { m_m.mul(r.v, a.v, b.v); }
    void sqr(Fe<9>& r, const Fe<9>& a) const { m_m.sqr(r.v, a.v); }
    void add(Fe<9>& r, const Fe<9>& a, const Fe<9>& b) const { m_m.add(r.v, a.v, b.v); }
    // (a R)^-1 = a^-1 R^-1 by the division steps, times R^3 in a Montgomery
    // product: a^-1 R, in a fixed course as the nonce's inverse needs.
    void inv(Fe<9>& r, const Fe<9>& a) const
    {
        u64 w[9];
        Fe<9> t;
        vnEcc58::wordsOf(a.v, w);
        _vnEccInv9(w, w, m_inv);
        vnEcc58::limbsOf(w, t.v);
        mul(r, t, r3);
        std::memset(w, 0, sizeof w);
        std::memset(&t, 0, sizeof t);
    }

    bool in(const mp_int& x, Fe<9>& r) const
    {
        Fe<9> p;
        if (!plain(x, p))
            return false;
        mul(r, p, r2);
        return true;
    }
    bool out(const Fe<9>& a, mp_int& x) const
    {
        Fe<9> p;
        mul(p, a, raw1);
        return plainOut(p, x);
    }
    // Limbs hold 522 bits: a longer number (a public hash, never a secret
    // below n) is reduced first.
    bool plain(const mp_int& x, Fe<9>& r) const
    {
        _vnMpInt t;
        const mp_int* src = &x;
        if (mp_count_bits(&x) > 522) {
            if (mp_mod(&x, &m_n.m(), t) != MP_OKAY)
                return false;
            src = &t.m();
        }
        u64 w[9];
        if (!toWords<9>(*src, w))
            return false;
        vnEcc58::limbsOf(w, r.v);
        std::memset(w, 0, sizeof w);
        return true;
    }
    bool plainOut(const Fe<9>& a, mp_int& x) const
    {
        u64 w[9];
        vnEcc58::wordsOf(a.v, w);
        return fromWords<9>(w, x);
    }

private:
    // 2^bits mod n as limbs.
    bool reduced(const mp_int& n, int bits, Fe<9>& r)
    {
        _vnMpInt t;
        if (mp_copy(&n, m_n) != MP_OKAY || mp_2expt(t, bits) != MP_OKAY || mp_mod(t, &n, t) != MP_OKAY)
            return false;
        u64 w[9];
        if (!toWords<9>(t, w))
            return false;
        vnEcc58::limbsOf(w, r.v);
        return true;
    }

    _vnEccMont58 m_m;
    _vnEccInv9Mod m_inv;
    _vnMpInt m_n;
};

template <int N>
struct Jac {
    Fe<N> x, y, z;
};

template <int N>
struct Aff {
    Fe<N> x, y;
};

template <int N, class FieldT = Field<N>, class OrderT = Field<N>>
class Curve : public _vnEccFast {
public:
    bool init(const mp_int& p, const mp_int& b, const mp_int& n, const mp_int& gx, const mp_int& gy, bool aMinus3)
    {
        m_aMinus3 = aMinus3;
        if (!f.init(p) || !f.in(b, m_b) || mp_copy(&n, m_n) != MP_OKAY || mp_copy(&p, m_p) != MP_OKAY ||
            !f.in(gx, m_g.x) || !f.in(gy, m_g.y))
            return false;
        m_orderBits = mp_count_bits(&n);
        if (!m_nf.init(n))
            return false;
        if (mp_copy(&gx, m_gx) != MP_OKAY || mp_copy(&gy, m_gy) != MP_OKAY)
            return false;
        return buildBaseTable();
    }

    bool mulBase(const mp_int& d, _vnEccPoint& R) const override
    {
        choosePath();
        Jac<N> acc;
        bool inf = true;
        return baseMul(d, acc, inf) && !inf && toAffine(acc, R);
    }

    bool mulPoint(const mp_int& d, const _vnEccPoint& P, _vnEccPoint& R) const override
    {
        choosePath();
        Jac<N> acc;
        bool inf = true;
        return pointMul(d, P, acc, inf) && !inf && toAffine(acc, R);
    }

    bool mul2(const mp_int& a, const _vnEccPoint& A, const mp_int& b, const _vnEccPoint& B,
              _vnEccPoint& R) const override
    {
        choosePath();
        Jac<N> sum;
        return mul2Jac(a, A, b, B, sum) && toAffine(sum, R);
    }

    bool mul2MatchesX(const mp_int& a, const _vnEccPoint& A, const mp_int& b, const _vnEccPoint& B,
                      const mp_int& r, bool& match) const override
    {
        choosePath();
        match = false;
        Jac<N> sum;
        if (!mul2Jac(a, A, b, B, sum))
            return true;  // infinity matches no r
        if (mp_isneg(&r) || mp_cmp(&r, m_n) != MP_LT)
            return false;
        // x = X / Z^2 is r or r + n (when below p): X = c Z^2 for c among
        // them, compared in Montgomery form, with no inversion.
        Fe<N> zz, c, t;
        f.sqr(zz, sum.z);
        _vnMpInt cand;
        if (mp_copy(&r, cand) != MP_OKAY)
            return false;
        for (int i = 0; i < 2; ++i) {
            if (i == 1 && (mp_add(cand, m_n, cand) != MP_OKAY || mp_cmp(cand, m_p) != MP_LT))
                break;
            if (!f.in(cand, c))
                return false;
            f.mul(t, c, zz);
            f.sub(t, t, sum.x);
            if (f.isZero(t)) {
                match = true;
                break;
            }
        }
        return true;
    }

    bool invOrder(const mp_int& k, mp_int& out) const override
    {
        choosePath();
        if (mp_isneg(&k) || mp_iszero(&k) || mp_cmp(&k, m_n) != MP_LT)
            return false;
        Fe<N> a, r;
        bool ok = m_nf.in(k, a);
        if (ok) {
            m_nf.inv(r, a);
            ok = m_nf.out(r, out);
        }
        std::memset(&a, 0, sizeof a);
        std::memset(&r, 0, sizeof r);
        return ok;
    }

    bool mulOrder(const mp_int& a, const mp_int& b, mp_int& out) const override
    {
        choosePath();
        // (a R) b R^-1 = a b; b needs only to fit the words for the bound
        // a R b < n R of the reduction.
        Fe<N> am, bw, r;
        if (!m_nf.in(a, am) || !m_nf.plain(b, bw))
            return false;
        m_nf.mul(r, am, bw);
        return m_nf.plainOut(r, out);
    }

    bool signScalar(const mp_int& k, const mp_int& e, const mp_int& r, const mp_int& d, mp_int& s) const override
    {
        choosePath();
        if (mp_isneg(&k) || mp_iszero(&k) || mp_cmp(&k, m_n) != MP_LT || mp_cmp(&r, m_n) != MP_LT ||
            mp_cmp(&d, m_n) != MP_LT)
            return false;
        Fe<N> km, ki, em, rm, dw, t;
        bool ok = m_nf.in(k, km) && m_nf.in(e, em) && m_nf.in(r, rm) && m_nf.plain(d, dw);
        if (ok) {
            m_nf.inv(ki, km);    // k^-1 R
            m_nf.mul(t, rm, dw); // r d
            m_nf.mul(t, t, m_nf.r2);
            m_nf.add(t, t, em);  // (e + r d) R
            m_nf.mul(t, ki, t);  // k^-1 (e + r d) R
            m_nf.mul(t, t, m_nf.raw1);
            ok = m_nf.plainOut(t, s);
        }
        for (Fe<N>* w : { &km, &ki, &em, &rm, &dw, &t })
            std::memset(w, 0, sizeof *w);
        return ok;
    }

    bool isOnCurve(const _vnEccPoint& P) const override
    {
        choosePath();
        if (mp_isneg(&P.x.m()) || mp_isneg(&P.y.m()))
            return false;
        Fe<N> x, y, lhs, rhs, t;
        if (!f.in(P.x, x) || !f.in(P.y, y))
            return false;
        // The words must hold a number below p: compare through the round trip.
        _vnMpInt back;
        if (!f.out(x, back) || mp_cmp(back, P.x) != MP_EQ || !f.out(y, back) || mp_cmp(back, P.y) != MP_EQ)
            return false;
        f.sqr(lhs, y);
        f.sqr(rhs, x);
        f.mul(rhs, rhs, x);
        if (m_aMinus3) {
            f.add(t, x, x);
            f.add(t, t, x);
            f.sub(rhs, rhs, t);
        }
        f.add(rhs, rhs, m_b);
        f.sub(t, lhs, rhs);
        return f.isZero(t);
    }

private:
    // a A + b B, Jacobian; false for infinity. Public scalars (a signature
    // check): the variable-time forms.
    bool mul2Jac(const mp_int& a, const _vnEccPoint& A, const mp_int& b, const _vnEccPoint& B, Jac<N>& out) const
    {
        Jac<N> ja, jb;
        bool ia = true, ib = true;
        const bool aIsBase = mp_cmp(A.x, m_gx) == MP_EQ && mp_cmp(A.y, m_gy) == MP_EQ;
        if (!(aIsBase ? baseMulPublic(a, ja, ia) : pointMulPublic(a, A, ja, ia)) || !pointMulPublic(b, B, jb, ib))
            return false;
        if (ia && ib)
            return false;
        if (ia || ib) {
            out = ia ? jb : ja;
            return !f.isZero(out.z);
        }
        bool inf = false;
        add(out, ja, jb, inf);
        return !inf && !f.isZero(out.z);
    }

    // The comb's signed 6-bit digits take magnitudes 1..32 from a row: a
    // sixth fewer additions than unsigned 5-bit windows, rows of 32 points
    // where those had 31.
    static constexpr int kBaseBits = 6;
    static constexpr unsigned kBaseDigits = 1u << (kBaseBits - 1);

    void dbl(Jac<N>& r, const Jac<N>& p) const
    {
        if constexpr (FieldT::kOnePath) {
            return dblOn<0>(r, p);
        }
        else {
            switch (f.path()) {
            case FieldT::kFastP256:
                return dblOn<FieldT::kFastP256>(r, p);
            case FieldT::kFast4:
                return dblOn<FieldT::kFast4>(r, p);
            default:
                return dblOn<FieldT::kPortable>(r, p);
            }
        }
    }

    template <int F>
    void dblOn(Jac<N>& r, const Jac<N>& p) const
    {
        // With 2Y, (2Y)^2 and X (2Y)^2 come out as 4 Y^2 and S without
        // doublings, and 8 Y^4 as half of (4 Y^2)^2. M's chain, the longest,
        // comes first, the others between its steps.
        Fe<N> t1, t2, yy, s, s2, m, z3, y2;
        if (m_aMinus3) {
            // M = 3 (X - Z^2)(X + Z^2)
            f.sqr(t1, p.z, F);
            f.sub(t2, p.x, t1, F);
            f.add(t1, p.x, t1, F);
            f.mul(m, t1, t2, F);
        }
        else {
            // M = 3 X^2
            f.sqr(m, p.x, F);
        }
        f.add(y2, p.y, p.y, F);
        f.sqr(yy, y2, F);  // 4 Y^2
        f.add(t2, m, m, F);
        f.add(m, t2, m, F);
        f.mul(z3, y2, p.z, F);  // Z3 = 2 Y Z
        f.mul(s, p.x, yy, F);   // S = 4 X Y^2
        f.sqr(r.x, m, F);
        f.add(s2, s, s, F);  // while M^2 is formed: one step after it
        f.sqr(t2, yy, F);
        f.half(t2, t2, F);  // 8 Y^4
        f.sub(r.x, r.x, s2, F);  // X3 = M^2 - 2S
        f.sub(t1, s, r.x, F);
        f.mul(t1, t1, m, F);
        f.sub(r.y, t1, t2, F);  // Y3 = M (S - X3) - 8 Y^4
        r.z = z3;
    }

    // r = p + q for q affine. 0: done; 1: p = q (the caller doubles); 2:
    // p = -q (infinity). p must not be the point at infinity. Without
    // check, no test at all: p = +-q gives H = 0 and so Z3 = 0, which every
    // later doubling and addition keeps at zero and toAffine refuses, so an
    // exceptional case can end in a failure but never in a wrong point.
    // hZero and rZero, when given, get all ones when H (R) is zero.
    int madd(Jac<N>& r, const Jac<N>& p, const Aff<N>& q, bool check = true, u64* hZero = nullptr,
             u64* rZero = nullptr) const
    {
        if constexpr (FieldT::kOnePath) {
            return maddOn<0>(r, p, q, check, hZero, rZero);
        }
        else {
            switch (f.path()) {
            case FieldT::kFastP256:
                return maddOn<FieldT::kFastP256>(r, p, q, check, hZero, rZero);
            case FieldT::kFast4:
                return maddOn<FieldT::kFast4>(r, p, q, check, hZero, rZero);
            default:
                return maddOn<FieldT::kPortable>(r, p, q, check, hZero, rZero);
            }
        }
    }

    template <int F>
    int maddOn(Jac<N>& r, const Jac<N>& p, const Aff<N>& q, bool check, u64* hZero, u64* rZero) const
    {
        Fe<N> z1z1, u2, s2, h, rr, z3;
        f.sqr(z1z1, p.z, F);
        f.mul(u2, q.x, z1z1, F);
        f.mul(s2, q.y, p.z, F);
        f.mul(s2, s2, z1z1, F);
        f.sub(h, u2, p.x, F);
        f.sub(rr, s2, p.y, F);
        if (check && f.isZero(h))
            return f.isZero(rr) ? 1 : 2;
        if (hZero)
            *hZero = f.zeroMask(h);
        if (rZero)
            *rZero = f.zeroMask(rr);
        f.mul(z3, p.z, h, F);
        addTail<F>(r, h, rr, p.x, p.y, z3);
        return 0;
    }

    // The end of an addition, from H = U2 - U1, R = S2 - S1, U1, S1 and Z3:
    // X3 = R^2 - H^3 - 2 U1 H^2, Y3 = R (U1 H^2 - X3) - S1 H^3.
    template <int F>
    void addTail(Jac<N>& r, const Fe<N>& h, const Fe<N>& rr, const Fe<N>& u1, const Fe<N>& s1,
                 const Fe<N>& z3) const
    {
        // U1 H^2, on the longest chain, first; S1 H^3 while X3 is formed.
        Fe<N> hh, hhh, v, t, x3, y3;
        f.sqr(hh, h, F);
        f.mul(v, u1, hh, F);
        f.mul(hhh, h, hh, F);
        f.sqr(x3, rr, F);
        f.sub(x3, x3, hhh, F);
        f.mul(y3, s1, hhh, F);
        f.sub(x3, x3, v, F);
        f.sub(x3, x3, v, F);
        f.sub(t, v, x3, F);
        f.mul(t, t, rr, F);
        f.sub(y3, t, y3, F);
        r.x = x3;
        r.y = y3;
        r.z = z3;
    }

    // r = p + q, both Jacobian and neither at infinity; inf set for p = -q.
    void add(Jac<N>& r, const Jac<N>& p, const Jac<N>& q, bool& inf) const
    {
        if constexpr (FieldT::kOnePath) {
            return addOn<0>(r, p, q, inf);
        }
        else {
            switch (f.path()) {
            case FieldT::kFastP256:
                return addOn<FieldT::kFastP256>(r, p, q, inf);
            case FieldT::kFast4:
                return addOn<FieldT::kFast4>(r, p, q, inf);
            default:
                return addOn<FieldT::kPortable>(r, p, q, inf);
            }
        }
    }

    template <int F>
    void addOn(Jac<N>& r, const Jac<N>& p, const Jac<N>& q, bool& inf) const
    {
        Fe<N> z1z1, z2z2, u1, u2, s1, s2, h, rr, z3;
        f.sqr(z1z1, p.z, F);
        f.sqr(z2z2, q.z, F);
        f.mul(u1, p.x, z2z2, F);
        f.mul(u2, q.x, z1z1, F);
        f.mul(s1, p.y, q.z, F);
        f.mul(s1, s1, z2z2, F);
        f.mul(s2, q.y, p.z, F);
        f.mul(s2, s2, z1z1, F);
        f.sub(h, u2, u1, F);
        f.sub(rr, s2, s1, F);
        inf = false;
        if (f.isZero(h)) {
            if (f.isZero(rr))
                dblOn<F>(r, p);
            else
                inf = true;
            return;
        }
        f.mul(z3, p.z, q.z, F);
        f.mul(z3, z3, h, F);
        addTail<F>(r, h, rr, u1, s1, z3);
    }

    // The affine entry `digit` (1-based; digit 0 gives zeros) of a table of
    // count points, read by a scan of every entry.
    static void lookup(const Aff<N>* table, unsigned count, unsigned digit, Aff<N>& out)
    {
#ifdef VN_ECC_AVX2
        if constexpr (sizeof(Aff<N>) % 32 == 0) {
            if (g_scanWide.load(std::memory_order_relaxed)) {
                lookupWide(table, count, digit, out);
                return;
            }
        }
#endif
#ifdef __SSE2__
        // Two words a lane: the scan of the comb's tables is a sixth of a
        // signature otherwise. Every entry is read whatever the digit.
        static_assert(sizeof(Aff<N>) == 16 * N, "an entry is N 16-byte lanes");
        __m128i acc[N];
        VN_UNROLL
        for (int i = 0; i < N; ++i)
            acc[i] = _mm_setzero_si128();
        for (unsigned j = 0; j < count; ++j) {
            const __m128i m = _mm_set1_epi64x((long long)maskEq(j + 1, digit));
            const __m128i* e = reinterpret_cast<const __m128i*>(&table[j]);
            VN_UNROLL
            for (int i = 0; i < N; ++i)
                acc[i] = _mm_or_si128(acc[i], _mm_and_si128(_mm_loadu_si128(e + i), m));
        }
        __m128i* o = reinterpret_cast<__m128i*>(&out);
        VN_UNROLL
        for (int i = 0; i < N; ++i)
            _mm_storeu_si128(o + i, acc[i]);
#else
        std::memset(&out, 0, sizeof out);
        for (unsigned j = 0; j < count; ++j) {
            const u64 m = maskEq(j + 1, digit);
            for (int i = 0; i < N; ++i) {
                out.x.v[i] |= table[j].x.v[i] & m;
                out.y.v[i] |= table[j].y.v[i] & m;
            }
        }
#endif
    }

#ifdef VN_ECC_AVX2
    // The same scan four words a lane (entries of 32-byte multiples).
    __attribute__((target("avx2"))) static void lookupWide(const Aff<N>* table, unsigned count, unsigned digit,
                                                           Aff<N>& out)
    {
        constexpr int L = (int)sizeof(Aff<N>) / 32;
        __m256i acc[L];
        VN_UNROLL
        for (int i = 0; i < L; ++i)
            acc[i] = _mm256_setzero_si256();
        for (unsigned j = 0; j < count; ++j) {
            const __m256i m = _mm256_set1_epi64x((long long)maskEq(j + 1, digit));
            const __m256i* e = reinterpret_cast<const __m256i*>(&table[j]);
            VN_UNROLL
            for (int i = 0; i < L; ++i)
                acc[i] = _mm256_or_si256(acc[i], _mm256_and_si256(_mm256_loadu_si256(e + i), m));
        }
        __m256i* o = reinterpret_cast<__m256i*>(&out);
        VN_UNROLL
        for (int i = 0; i < L; ++i)
            _mm256_storeu_si256(o + i, acc[i]);
    }
#endif

    // acc += q (q affine, the table entry of digit), or acc = q while acc is
    // the point at infinity, or nothing for digit 0: the same field
    // operations each time, the outcome chosen by mask, no branch on a
    // value. acc = +-q would need the doubling formula (or give infinity);
    // where it can occur:
    // - In the comb of d G (signed 6-bit digits, L the order's bits, n >
    //   2^(L-1)), window w meets acc = S G for the digits below it, S =
    //   (k mod 2^(6w)) - b(6w-1) 2^(6w), so |S| <= 2^(6w-1), and S = 0 only
    //   while every digit so far was 0 (acc still at infinity, the mask
    //   takes q); q = D 2^(6w) G, D the digit, 1 <= |D| <= 32. acc = q
    //   needs S - D 2^(6w) = 0 mod n, acc = -q needs S + D 2^(6w) = 0 mod
    //   n; both are below 2^(6w+6) in size, so for 6w + 6 <= L - 1 (below
    //   n) only integer equality would do: the first would need |S| >=
    //   2^(6w), the second is the partial sum through w, which is zero only
    //   if its digits all are. The windows above (6w + 7 > L: the top one,
    //   or two for L = 384) pass mayDouble: acc = q there takes the
    //   doubling by mask; acc = -q would need the partial sum through w to
    //   be 0 mod n, which for the top window is k (0 < k < n), and for the
    //   one below it is at most 2^(6w+5) <= 2^(L-1) < n in size, so zero
    //   again.
    // - In the signed windows of d P, before the last digit acc = 32 t P
    //   for the digits read so far, |32 t| < n / 16, and q = j P, |j| <= 16:
    //   equal mod n only for t = 0, while acc is still at infinity (the
    //   mask takes q). At the last digit 32 t = k - j is as large as k, and
    //   acc = q for k = n + 2j (k = n - 2, ..., n - 32): that call passes
    //   mayDouble, which adds a doubling of q, taken by mask when H = R = 0.
    //   acc = -q means k = 0 mod n, refused before.
    // Anything else that met H = 0 would leave Z = 0: a failure, never a
    // wrong point.
    void accumulate(Jac<N>& acc, bool& inf, const Aff<N>& q, unsigned digit, bool mayDouble = false) const
    {
        Jac<N> sum, qj;
        qj.x = q.x;
        qj.y = q.y;
        qj.z = f.one;
        u64 hZero = 0, rZero = 0;
        // H and R's zero tests only where the doubling may be taken.
        madd(sum, acc, q, false, mayDouble ? &hZero : nullptr, mayDouble ? &rZero : nullptr);
        if (mayDouble) {  // the position, not a value: every scalar takes it
            Jac<N> twice;
            dbl(twice, qj);
            const u64 same = hZero & rZero;
            select(sum.x, twice.x, sum.x, same);
            select(sum.y, twice.y, sum.y, same);
            select(sum.z, twice.z, sum.z, same);
        }
        const u64 infMask = 0 - (u64)inf;
        const u64 zeroDigit = maskEq(digit, 0);
        Jac<N> cand;
        select(cand.x, qj.x, sum.x, infMask);
        select(cand.y, qj.y, sum.y, infMask);
        select(cand.z, qj.z, sum.z, infMask);
        select(acc.x, acc.x, cand.x, zeroDigit);
        select(acc.y, acc.y, cand.y, zeroDigit);
        select(acc.z, acc.z, cand.z, zeroDigit);
        inf = (bool)((u64)inf & zeroDigit & 1);
    }

    // A stand-in for the point at infinity, so the additions before the
    // first nonzero digit run the usual course.
    void startAcc(Jac<N>& acc) const
    {
        acc.x = f.one;
        acc.y = f.one;
        acc.z = f.one;
    }

    // The scalar mod n as big-endian bytes of the order's length.
    VN_NOINLINE bool scalarBytes(const mp_int& d, std::vector<unsigned char>& be) const
    {
        _vnMpInt k;
        if (mp_isneg(&d) || mp_cmp(&d, m_n) != MP_LT) {
            if (mp_mod(&d, m_n, k) != MP_OKAY)
                return false;
        }
        else if (mp_copy(&d, k) != MP_OKAY) {
            return false;
        }
        u64 w[N];
        bool ok = toWords<N>(k, w);
        be.assign((size_t)(m_orderBits + 7) / 8, 0);
        for (size_t i = 0; ok && i < be.size(); ++i)
            be[be.size() - 1 - i] = (unsigned char)(w[i / 8] >> (8 * (i % 8)));
        std::memset(w, 0, sizeof w);
        k.wipe();
        return ok;
    }

    bool baseMul(const mp_int& d, Jac<N>& acc, bool& inf) const
    {
        std::vector<unsigned char> be;
        if (!scalarBytes(d, be))
            return false;
        startAcc(acc);
        inf = true;
        Aff<N> q;
        Fe<N> negY;
        const Fe<N> zero = {};
        for (int w = 0; w < m_windows; ++w) {
            u64 neg = 0;
            unsigned dg = boothDigit(be, (unsigned)w, kBaseBits, neg);
            lookup(&m_base[(size_t)w * kBaseDigits], kBaseDigits, dg, q);
            f.sub(negY, zero, q.y);
            select(q.y, negY, q.y, neg);
            // The top windows by their position (see accumulate()).
            accumulate(acc, inf, q, dg, kBaseBits * w + kBaseBits + 1 > m_orderBits);
        }
        std::fill(be.begin(), be.end(), (unsigned char)0);
        std::memset(&q, 0, sizeof q);
        std::memset(&negY, 0, sizeof negY);
        return true;
    }

    // Signed w-bit digit i of the scalar (Booth recoding): the w + 1 bits
    // wi - 1 .. wi + w - 1 give d = b(wi-1) + b(wi) + 2 b(wi+1) + ... +
    // 2^(w-2) b(wi+w-2) - 2^(w-1) b(wi+w-1), in -2^(w-1)..2^(w-1), returned
    // as magnitude and sign by arithmetic alone.
    static unsigned boothDigit(const std::vector<unsigned char>& be, unsigned i, unsigned w, u64& negMask)
    {
        unsigned v = 0;
        for (unsigned k = 0; k <= w; ++k) {
            const unsigned bit = w * i + k;  // bit + 1 of the scalar
            if (bit == 0)
                continue;
            const unsigned byte = (bit - 1) / 8;
            if (byte < be.size())
                v |= (unsigned)((be[be.size() - 1 - byte] >> ((bit - 1) % 8)) & 1) << k;
        }
        const unsigned sign = v >> w;
        const unsigned t = (v + 1) >> 1;
        const unsigned m = 0u - sign;
        negMask = 0 - (u64)sign;
        return (t & ~m) | (((2u << (w - 1)) - t) & m);
    }

    // P, 2P, ..., 16P, affine, for the signed 5-bit digits (the multiples
    // up to 16 where unsigned 4-bit windows need 15, for a fifth fewer
    // additions). The multiples come by co-Z additions: kP and P held at
    // one Z give (k + 1) P and P again at one Z, the old one times the
    // addition's H, from five products and two squares where a mixed
    // addition takes eight and three. So the inverse of each Z is the next
    // one's times that H, all from one inversion. P is public: nothing here
    // follows the scalar. False for a P outside the group (some Z is zero).
    bool pointTable(const _vnEccPoint& P, Aff<N>* table) const
    {
        Fe<N> xs[17], ys[17], hs[17];  // kP's X and Y; hs[k] = Z(k+1) / Z(k)
        if (!f.in(P.x, table[0].x) || !f.in(P.y, table[0].y))
            return false;
        const Fe<N>& x = table[0].x;
        const Fe<N>& y = table[0].y;
        // 2P by the doubling from Z = 1, Z(2) = 2y; P at that Z is
        // (4 x y^2, 8 y^4), the doubling's S and 8 Y^4.
        Fe<N> m, t, yy, px, py, w2, r;
        f.sqr(m, x);
        if (m_aMinus3)
            f.sub(m, m, f.one);  // M = 3 (x^2 - 1)
        f.add(t, m, m);
        f.add(m, t, m);
        f.add(hs[1], y, y);
        f.sqr(yy, hs[1]);
        f.mul(px, x, yy);
        f.sqr(py, yy);
        f.half(py, py);
        f.sqr(t, m);
        f.sub(t, t, px);
        f.sub(xs[2], t, px);
        f.sub(t, px, xs[2]);
        f.mul(t, t, m);
        f.sub(ys[2], t, py);
        Fe<N> z = hs[1];
        for (int k = 2; k < 16; ++k) {
            // (k + 1) P = kP + P: H = X2 - X1, R = Y2 - Y1 (P as 1); X3 =
            // R^2 - X1 H^2 - X2 H^2, Y3 = R (X1 H^2 - X3) - Y1 H^3, and P
            // becomes (X1 H^2, Y1 H^3).
            f.sub(hs[k], xs[k], px);
            f.sub(r, ys[k], py);
            f.sqr(t, hs[k]);
            f.mul(w2, xs[k], t);
            f.mul(px, px, t);
            f.sub(t, w2, px);
            f.mul(py, py, t);
            f.sqr(t, r);
            f.sub(t, t, px);
            f.sub(xs[k + 1], t, w2);
            f.sub(t, px, xs[k + 1]);
            f.mul(t, t, r);
            f.sub(ys[k + 1], t, py);
            f.mul(z, z, hs[k]);
        }
        if (f.isZero(z))
            return false;  // kP = +-P or 2P = 0 for some k: not a point of the group
        Fe<N> inv, zi2;
        f.inv(inv, z);
        for (int k = 16; k >= 2; --k) {
            f.sqr(zi2, inv);
            f.mul(table[k - 1].x, xs[k], zi2);
            f.mul(t, zi2, inv);
            f.mul(table[k - 1].y, ys[k], t);
            if (k > 2)
                f.mul(inv, inv, hs[k - 1]);
        }
        return true;
    }

    bool pointMul(const mp_int& d, const _vnEccPoint& P, Jac<N>& acc, bool& inf) const
    {
        if (mp_iszero(&P.z.m()))
            return false;
        Aff<N> table[16];
        if (!pointTable(P, table))
            return false;
        std::vector<unsigned char> be;
        if (!scalarBytes(d, be))
            return false;
        // Enough digits that the top one's sign bit lies above the order.
        const unsigned count = (unsigned)(m_orderBits + 5) / 5;
        Aff<N> q;
        Fe<N> negY;
        const Fe<N> zero = {};
        for (unsigned i = count; i-- > 0;) {
            u64 neg = 0;
            unsigned dg = boothDigit(be, i, 5, neg);
            lookup(table, 16, dg, q);
            f.sub(negY, zero, q.y);
            select(q.y, negY, q.y, neg);
            if (i + 1 == count) {
                // The top digit starts the sum: q, or the stand-in for
                // infinity when it is 0, chosen by mask (the position, not
                // the digit, skips the doublings and the addition).
                const u64 zeroDigit = maskEq(dg, 0);
                startAcc(acc);
                select(acc.x, acc.x, q.x, zeroDigit);
                select(acc.y, acc.y, q.y, zeroDigit);
                inf = (bool)(zeroDigit & 1);
                continue;
            }
            for (int k = 0; k < 5; ++k)
                dbl(acc, acc);
            accumulate(acc, inf, q, dg, i == 0);
        }
        std::fill(be.begin(), be.end(), (unsigned char)0);
        std::memset(&q, 0, sizeof q);
        std::memset(&negY, 0, sizeof negY);
        return true;
    }

    // acc += q for the variable-time forms (acc may be at infinity).
    void addPublic(Jac<N>& acc, bool& inf, const Jac<N>& q) const
    {
        if (inf) {
            acc = q;
            inf = false;
            return;
        }
        add(acc, acc, q, inf);
    }

    // d G for a public d: the comb of mulBase without the scans, zero digits
    // skipped.
    bool baseMulPublic(const mp_int& d, Jac<N>& acc, bool& inf) const
    {
        std::vector<unsigned char> be;
        if (!scalarBytes(d, be))
            return false;
        inf = true;
        Aff<N> q;
        const Fe<N> zero = {};
        for (int w = 0; w < m_windows; ++w) {
            u64 neg = 0;
            unsigned dg = boothDigit(be, (unsigned)w, kBaseBits, neg);
            if (!dg)
                continue;
            q = m_base[(size_t)w * kBaseDigits + dg - 1];
            if (neg)
                f.sub(q.y, zero, q.y);
            if (inf) {
                acc.x = q.x;
                acc.y = q.y;
                acc.z = f.one;
                inf = false;
                continue;
            }
            Jac<N> qj;
            qj.x = q.x;
            qj.y = q.y;
            qj.z = f.one;
            const int special = madd(acc, acc, q);
            if (special == 1)
                dbl(acc, qj);
            else if (special == 2)
                inf = true;
        }
        return true;
    }

    // d P for a public d: width-5 NAF digits over P, 3P, ..., 15P (a
    // negative digit subtracts), one doubling a bit.
    bool pointMulPublic(const mp_int& d, const _vnEccPoint& P, Jac<N>& acc, bool& inf) const
    {
        if (mp_iszero(&P.z.m()))
            return false;
        std::vector<unsigned char> be;
        if (!scalarBytes(d, be))
            return false;
        // The scalar as little-endian words with room for the NAF's carry.
        const size_t words = be.size() / 8 + 2;
        std::vector<u64> k(words, 0);
        for (size_t i = 0; i < be.size(); ++i)
            k[i / 8] |= (u64)be[be.size() - 1 - i] << (8 * (i % 8));
        std::vector<int> naf;
        auto nonzero = [&] {
            for (u64 w : k)
                if (w)
                    return true;
            return false;
        };
        while (nonzero()) {
            int digit = 0;
            if (k[0] & 1) {
                digit = (int)(k[0] & 31);
                if (digit >= 16)
                    digit -= 32;
                // k -= digit
                u64 borrowOrCarry = digit > 0 ? (u64)digit : (u64)(-digit);
                if (digit > 0) {
                    for (size_t i = 0; i < words && borrowOrCarry; ++i) {
                        u64 old = k[i];
                        k[i] = old - borrowOrCarry;
                        borrowOrCarry = old < borrowOrCarry ? 1 : 0;
                    }
                }
                else {
                    for (size_t i = 0; i < words && borrowOrCarry; ++i) {
                        k[i] += borrowOrCarry;
                        borrowOrCarry = k[i] < borrowOrCarry ? 1 : 0;
                    }
                }
            }
            naf.push_back(digit);
            for (size_t i = 0; i + 1 < words; ++i)
                k[i] = (k[i] >> 1) | (k[i + 1] << 63);
            k[words - 1] >>= 1;
        }
        // P, 3P, ..., 15P, Jacobian.
        Jac<N> odd[8], twoP;
        if (!f.in(P.x, odd[0].x) || !f.in(P.y, odd[0].y))
            return false;
        odd[0].z = f.one;
        dbl(twoP, odd[0]);
        for (int j = 1; j < 8; ++j) {
            bool atInf = false;
            add(odd[j], odd[j - 1], twoP, atInf);
            if (atInf || f.isZero(odd[j].z))
                return false;  // P of small order: not a point of the group
        }
        inf = true;
        for (size_t i = naf.size(); i-- > 0;) {
            if (!inf)
                dbl(acc, acc);
            int dg = naf[i];
            if (!dg)
                continue;
            Jac<N> q = odd[(dg > 0 ? dg : -dg) / 2];
            if (dg < 0) {
                Fe<N> zero;
                std::memset(&zero, 0, sizeof zero);
                f.sub(q.y, zero, q.y);
            }
            addPublic(acc, inf, q);
        }
        return true;
    }

    // Affine copies of Jacobian points by one inversion (Montgomery's trick).
    void normalize(const std::vector<Jac<N>>& pts, std::vector<Aff<N>>& out) const
    {
        size_t n = pts.size();
        out.resize(n);
        if (!n)
            return;
        std::vector<Fe<N>> prefix(n);
        prefix[0] = pts[0].z;
        for (size_t i = 1; i < n; ++i)
            f.mul(prefix[i], prefix[i - 1], pts[i].z);
        Fe<N> inv, zi, zi2, t;
        f.inv(inv, prefix[n - 1]);
        for (size_t i = n; i-- > 0;) {
            if (i > 0) {
                f.mul(zi, inv, prefix[i - 1]);
                f.mul(inv, inv, pts[i].z);
            }
            else {
                zi = inv;
            }
            f.sqr(zi2, zi);
            f.mul(out[i].x, pts[i].x, zi2);
            f.mul(t, zi2, zi);
            f.mul(out[i].y, pts[i].y, t);
        }
    }

    bool toAffine(const Jac<N>& p, _vnEccPoint& R) const
    {
        if (f.isZero(p.z))
            return false;
        Fe<N> zi, zi2, t, x, y;
        f.inv(zi, p.z);
        f.sqr(zi2, zi);
        f.mul(x, p.x, zi2);
        f.mul(t, zi2, zi);
        f.mul(y, p.y, t);
        if (!f.out(x, R.x) || !f.out(y, R.y))
            return false;
        mp_set(R.z, 1);
        return true;
    }

    bool buildBaseTable()
    {
        // Enough digits that the top one's sign bit lies at or above the
        // order's length (so that digit is never negative).
        m_windows = (m_orderBits + 1 + kBaseBits - 1) / kBaseBits;
        std::vector<Jac<N>> jac((size_t)m_windows * kBaseDigits);
        Jac<N> base;
        base.x = m_g.x;
        base.y = m_g.y;
        base.z = f.one;
        for (int w = 0; w < m_windows; ++w) {
            if (w > 0)
                for (int k = 0; k < kBaseBits; ++k)
                    dbl(base, base);
            Jac<N>* row = &jac[(size_t)w * kBaseDigits];
            row[0] = base;
            dbl(row[1], base);
            for (unsigned j = 2; j < kBaseDigits; ++j) {
                bool inf = false;
                add(row[j], row[j - 1], base, inf);
                if (inf)
                    return false;
            }
        }
        normalize(jac, m_base);
        return true;
    }

    FieldT f;
    OrderT m_nf;  // the field of the order n, for nonce inverses
    Fe<N> m_b;
    Aff<N> m_g;
    bool m_aMinus3 = true;
    int m_orderBits = 0;
    int m_windows = 0;
    _vnMpInt m_n;
    _vnMpInt m_p;
    _vnMpInt m_gx;
    _vnMpInt m_gy;
    // m_base[w * kBaseDigits + (j - 1)] = j 2^(kBaseBits w) G, Montgomery.
    std::vector<Aff<N>> m_base;
};

template <class C>
std::unique_ptr<C> build(const mp_int& p, const mp_int& b, const mp_int& n, const mp_int& gx, const mp_int& gy,
                         bool aMinus3)
{
    std::unique_ptr<C> c(new (std::nothrow) C());
    if (!c || !c->init(p, b, n, gx, gy, aMinus3))
        return nullptr;
    return c;
}

using Curve521 = Curve<9, Field521, Order58>;

// P-521 on two engines: the 58-bit limbs on the fast path, the Montgomery
// words of the other curves for the portable code. Each operation takes the
// one its path asks for; the portable one is built on first use.
class DualP521 : public _vnEccFast {
public:
    bool init(const mp_int& p, const mp_int& b, const mp_int& n, const mp_int& gx, const mp_int& gy, bool aMinus3)
    {
        m_aMinus3 = aMinus3;
        m_fast = build<Curve521>(p, b, n, gx, gy, aMinus3);
        return m_fast && mp_copy(&p, m_p) == MP_OKAY && mp_copy(&b, m_b) == MP_OKAY &&
               mp_copy(&n, m_n) == MP_OKAY && mp_copy(&gx, m_gx) == MP_OKAY && mp_copy(&gy, m_gy) == MP_OKAY;
    }

    bool mulBase(const mp_int& d, _vnEccPoint& R) const override
    {
        const _vnEccFast* e = engine();
        return e && e->mulBase(d, R);
    }
    bool mulPoint(const mp_int& d, const _vnEccPoint& P, _vnEccPoint& R) const override
    {
        const _vnEccFast* e = engine();
        return e && e->mulPoint(d, P, R);
    }
    bool mul2(const mp_int& a, const _vnEccPoint& A, const mp_int& b, const _vnEccPoint& B,
              _vnEccPoint& R) const override
    {
        const _vnEccFast* e = engine();
        return e && e->mul2(a, A, b, B, R);
    }
    bool mul2MatchesX(const mp_int& a, const _vnEccPoint& A, const mp_int& b, const _vnEccPoint& B,
                      const mp_int& r, bool& match) const override
    {
        const _vnEccFast* e = engine();
        match = false;
        return e && e->mul2MatchesX(a, A, b, B, r, match);
    }
    bool isOnCurve(const _vnEccPoint& P) const override
    {
        const _vnEccFast* e = engine();
        return e && e->isOnCurve(P);
    }
    bool invOrder(const mp_int& k, mp_int& out) const override
    {
        const _vnEccFast* e = engine();
        return e && e->invOrder(k, out);
    }
    bool mulOrder(const mp_int& a, const mp_int& b, mp_int& out) const override
    {
        const _vnEccFast* e = engine();
        return e && e->mulOrder(a, b, out);
    }
    bool signScalar(const mp_int& k, const mp_int& e, const mp_int& r, const mp_int& d,
                    mp_int& s) const override
    {
        const _vnEccFast* en = engine();
        return en && en->signScalar(k, e, r, d, s);
    }

private:
    const _vnEccFast* engine() const
    {
        choosePath();
        if (primeFast())
            return m_fast.get();
        std::call_once(m_portableOnce, [this] { m_portable = build<Curve<9>>(m_p, m_b, m_n, m_gx, m_gy, m_aMinus3); });
        return m_portable.get();
    }

    std::unique_ptr<Curve521> m_fast;
    mutable std::once_flag m_portableOnce;
    mutable std::unique_ptr<Curve<9>> m_portable;
    bool m_aMinus3 = true;
    _vnMpInt m_p, m_b, m_n, m_gx, m_gy;
};

template <int N>
std::unique_ptr<_vnEccFast> make(const mp_int& p, const mp_int& b, const mp_int& n, const mp_int& gx,
                                 const mp_int& gy, bool aMinus3)
{
    if (N == 9) {
        Field521 probe;
        if (probe.init(p))
            return build<DualP521>(p, b, n, gx, gy, aMinus3);
    }
    return build<Curve<N>>(p, b, n, gx, gy, aMinus3);
}

}  // namespace

std::unique_ptr<_vnEccFast> _vnEccFast::create(const mp_int& p, const mp_int& b, const mp_int& n, const mp_int& gx,
                                               const mp_int& gy, bool aMinus3)
{
    choosePath();
    int bits = mp_count_bits(&p);
    if (bits <= 256)
        return make<4>(p, b, n, gx, gy, aMinus3);
    if (bits <= 384)
        return make<6>(p, b, n, gx, gy, aMinus3);
    if (bits <= 576)
        return make<9>(p, b, n, gx, gy, aMinus3);
    return nullptr;
}
