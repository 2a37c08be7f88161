// The product-scanning (Comba) forms of VornMont's Montgomery arithmetic
// that are shared between its translation units: the multiply-accumulate
// steps and, at a word count fixed at compile time, the fully unrolled
// product and square. The unrolled widths are built in their own files
// (VornMontUnrolled*.cpp), so their long compilation runs beside the rest
// of the library instead of after it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pubkey/VornMontAdx.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VN_MONT_MULX 1
#endif

// The unrolled widths only in optimized builds without sanitizers: without
// optimization they run slower than the loops, and instrumented they take
// many minutes to compile; the loops compute the same words.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VN_MONT_INSTRUMENTED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VN_MONT_INSTRUMENTED 1
#endif
#if defined(VN_MONT_MULX) && defined(__OPTIMIZE__) && !defined(VN_MONT_INSTRUMENTED)
#define VN_MONT_UNROLLED 1
#endif

namespace vornmont {

// The unrolled mulx product and square for n words (16, 24, 32 and 64:
// RSA-2048, -3072 and -4096's primes, 1024- to 2048-bit groups and the
// 4096-bit DH group); false for another width, and in builds without them.
bool unrolledForms(size_t n, MulFn& mul, SqrFn& sqr);
// The 64-word forms alone (VornMontUnrolled64.cpp).
bool unrolledForms64(MulFn& mul, SqrFn& sqr);

namespace comba {

using u64 = uint64_t;
using u128 = unsigned __int128;

// Product scanning (Comba): column k of a b + q p summed into a
// three-word accumulator, the reduction's q_k found as soon as the low
// part of column k is in, so multiplication and reduction interleave
// column by column. No partial row is stored and reloaded, and at a fixed
// width the whole product is straight-line code. Where the CPU has ADX
// but not AVX-512, the common widths run VornMontAdx's rows with two carry
// chains instead (on AMD Zen 3 about 1.4 times as fast as this from 1536
// to 4096 bits; rows were slower than this on AMD Zen 4).
struct MacPortable {
    static inline void mac(u64& t0, u64& t1, u64& t2, u64 x, u64 y)
    {
        const u128 s = (u128)x * y + t0;
        t0 = (u64)s;
        const u128 s2 = (u128)t1 + (u64)(s >> 64);
        t1 = (u64)s2;
        t2 += (u64)(s2 >> 64);
    }
};

#ifdef VN_MONT_MULX
// mulx takes the multiplier in rdx and leaves the flags alone, so the
// product and the add chain need no moves through rax.
struct MacMulx {
    static inline void mac(u64& t0, u64& t1, u64& t2, u64 x, u64 y)
    {
        u64 lo, hi;
        __asm__("mulxq %[y], %[lo], %[hi]\n\t"
                "addq %[lo], %[t0]\n\t"
                "adcq %[hi], %[t1]\n\t"
                "adcq $0, %[t2]\n\t"
                : [t0] "+r"(t0), [t1] "+r"(t1), [t2] "+r"(t2), [lo] "=&r"(lo), [hi] "=&r"(hi)
                : "d"(x), [y] "rm"(y)
                : "cc");
    }
};
#endif

// The same two with the word count fixed at compile time, unrolled by
// template recursion: every index is a constant, so a product is one load
// into rdx, mulx with a memory operand and the three-word add.
#define VN_INLINE inline __attribute__((always_inline))

struct Acc {
    u64 t0 = 0, t1 = 0, t2 = 0;
    VN_INLINE void shift()
    {
        t0 = t1;
        t1 = t2;
        t2 = 0;
    }
};

// acc += x[i] y[K - i] for i in [I, End).
template <class M, size_t K, size_t I, size_t End>
VN_INLINE void macRun(Acc& c, const u64* x, const u64* y)
{
    if constexpr (I < End) {
        M::mac(c.t0, c.t1, c.t2, x[I], y[K - I]);
        macRun<M, K, I + 1, End>(c, x, y);
    }
}

// Column K of the product and of q p; q_K chosen in the low half.
template <class M, size_t N, size_t K>
VN_INLINE void reduceColumn(Acc& c, u64* out, u64* qs, const u64* p, u64 n0)
{
    if constexpr (K < N) {
        macRun<M, K, 0, K>(c, qs, p);
        const u64 q = c.t0 * n0;
        qs[K] = q;
        M::mac(c.t0, c.t1, c.t2, q, p[0]);
    }
    else {
        macRun<M, K, K - N + 1, N>(c, qs, p);
        out[K - N] = c.t0;
    }
    c.shift();
}

template <class M, size_t N, size_t K>
VN_INLINE void mulColumns(Acc& c, u64* out, u64* qs, const u64* a, const u64* b, const u64* p, u64 n0)
{
    if constexpr (K < 2 * N - 1) {
        macRun<M, K, (K < N ? 0 : K - N + 1), (K < N ? K + 1 : N)>(c, a, b);
        reduceColumn<M, N, K>(c, out, qs, p, n0);
        mulColumns<M, N, K + 1>(c, out, qs, a, b, p, n0);
    }
}

template <class M, size_t N, size_t K>
VN_INLINE void sqrColumns(Acc& c, u64* out, u64* qs, const u64* a, const u64* p, u64 n0)
{
    if constexpr (K < 2 * N - 1) {
        Acc u;
        macRun<M, K, (K < N ? 0 : K - N + 1), (K + 1) / 2>(u, a, a);
        u128 s = (u128)c.t0 + (u.t0 << 1);
        c.t0 = (u64)s;
        s = (u128)c.t1 + ((u.t1 << 1) | (u.t0 >> 63)) + (u64)(s >> 64);
        c.t1 = (u64)s;
        c.t2 += ((u.t2 << 1) | (u.t1 >> 63)) + (u64)(s >> 64);
        if constexpr (K % 2 == 0)
            M::mac(c.t0, c.t1, c.t2, a[K / 2], a[K / 2]);
        reduceColumn<M, N, K>(c, out, qs, p, n0);
        sqrColumns<M, N, K + 1>(c, out, qs, a, p, n0);
    }
}

template <class M, size_t N>
u64 fixedMul(u64* out, u64* qs, const u64* a, const u64* b, const u64* p, u64 n0)
{
    Acc c;
    mulColumns<M, N, 0>(c, out, qs, a, b, p, n0);
    out[N - 1] = c.t0;
    return c.t1;
}

template <class M, size_t N>
u64 fixedSqr(u64* out, u64* qs, const u64* a, const u64* p, u64 n0)
{
    Acc c;
    sqrColumns<M, N, 0>(c, out, qs, a, p, n0);
    out[N - 1] = c.t0;
    return c.t1;
}



template <class M, size_t N>
u64 fixedMulAt(u64* out, u64* qs, const u64* a, const u64* b, const u64* p, u64 n0, size_t)
{
    return fixedMul<M, N>(out, qs, a, b, p, n0);
}

template <class M, size_t N>
u64 fixedSqrAt(u64* out, u64* qs, const u64* a, const u64* p, u64 n0, size_t)
{
    return fixedSqr<M, N>(out, qs, a, p, n0);
}

}  // namespace comba
}  // namespace vornmont
