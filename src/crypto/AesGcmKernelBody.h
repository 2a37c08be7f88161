// The body of the instruction-set kernels of AES-GCM, written once over a
// vector type and included by each kernel file (AesGcmAesni.cpp,
// AesGcmVaesAvx2.cpp, AesGcmVaesAvx512.cpp) after it defines GCM_TARGET
// (the target attribute of its instructions) and its vector type V with L
// blocks a register:
//   T; L; load(p); store(p, v); xor_(a, b); aesenc(a, k); aesenclast(a, k);
//   clmul<imm>(a, b); bswap(v) (each 128-bit lane byte-reversed);
//   swapHalves(v) (the two 64-bit halves of each lane exchanged);
//   bslli8(v), bsrli8(v) (each lane shifted by 8 bytes); broadcast(x128);
//   zero(); add32(a, b); laneIndex() (lane l holds l in its low 32 bits);
//   fold(v) (the XOR of the lanes); lane0(x128) (x in lane 0, zeros after).
//
// A group is N registers of L blocks. Counter mode runs N registers of
// counter blocks through the rounds while the GHASH of a group of
// ciphertext (the previous group when sealing, the same one when opening)
// is multiplied in between, each block by its own power of H so that one
// reduction serves the group. Nothing here branches on or indexes by the
// key, H or the data: the counts and offsets are the lengths'.
#pragma once

#include <cstring>

#include "crypto/AesGcmKernel.h"
#include "crypto/CryptoWipe.h"

#define GCM_INLINE GCM_TARGET inline __attribute__((always_inline))
// Every loop over the registers of a group or over the rounds is unrolled
// in full, so that the blocks stay in registers.
#define GCM_UNROLL _Pragma("GCC unroll 16")

namespace {

// The POLYVAL Montgomery reduction of the 256-bit product hi:lo: the low
// 64 bits times the constant's high word are folded up, twice.
GCM_INLINE __m128i gcmReduce(__m128i lo, __m128i hi)
{
    const __m128i poly = _mm_set_epi64x((long long)0xC200000000000000ull, 0);
    __m128i t = _mm_clmulepi64_si128(lo, poly, 0x10);
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4E), t);
    t = _mm_clmulepi64_si128(lo, poly, 0x10);
    lo = _mm_xor_si128(_mm_shuffle_epi32(lo, 0x4E), t);
    return _mm_xor_si128(lo, hi);
}

GCM_INLINE __m128i gcmBswap128(__m128i v)
{
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// The unreduced sum of products of a group, three products a block by
// Karatsuba: the middle one from the XOR of each operand's halves.
template <class V>
struct GcmProducts {
    using T = typename V::T;
    T lo, hi, mid;

    GCM_INLINE void clear() { lo = hi = mid = V::zero(); }
    GCM_INLINE void add(T x, T h, T halves)
    {
        lo = V::xor_(lo, V::template clmul<0x00>(x, h));
        hi = V::xor_(hi, V::template clmul<0x11>(x, h));
        mid = V::xor_(mid, V::template clmul<0x00>(V::xor_(x, V::swapHalves(x)), halves));
    }
    GCM_INLINE __m128i reduce() const
    {
        const T m = V::xor_(mid, V::xor_(lo, hi));
        const T l = V::xor_(lo, V::bslli8(m));
        const T h = V::xor_(hi, V::bsrli8(m));
        return gcmReduce(V::fold(l), V::fold(h));
    }
};

template <class V, int N, int R>
struct GcmRun {
    using T = typename V::T;
    static constexpr int L = V::L;
    static constexpr int G = N * L;
    static constexpr size_t kGroupBytes = 16 * (size_t)G;

    GCM_INLINE static void loadKeys(const GcmKey& key, T* k)
    {
        GCM_UNROLL
        for (int r = 0; r <= R; ++r)
            k[r] = V::broadcast(_mm_load_si128(reinterpret_cast<const __m128i*>(key.roundKeys + 16 * r)));
    }

    GCM_INLINE static T power(const GcmKey& key, size_t index) { return V::load(key.powers + 16 * index); }
    GCM_INLINE static T halves(const GcmKey& key, size_t index) { return V::load(key.halves + 16 * index); }

    // Register n of the group of blocks at p, byte-reversed, with the
    // accumulator added to the first block.
    GCM_INLINE static T hashInput(const unsigned char* p, int n, __m128i acc)
    {
        T x = V::bswap(V::load(p + 16 * L * n));
        return n == 0 ? V::xor_(x, V::lane0(acc)) : x;
    }

    GCM_INLINE static __m128i hashGroup(const GcmKey& key, __m128i acc, const unsigned char* p)
    {
        GcmProducts<V> s;
        s.clear();
        GCM_UNROLL
        for (int n = 0; n < N; ++n)
            s.add(hashInput(p, n, acc), power(key, (size_t)n * L), halves(key, (size_t)n * L));
        return s.reduce();
    }

    // nb (at most G) blocks, zero-padded to whole registers: block i meets
    // H^(nb - i).
    GCM_INLINE static __m128i hashTail(const GcmKey& key, __m128i acc, const unsigned char* p, size_t nb)
    {
        GcmProducts<V> s;
        s.clear();
        const size_t nv = (nb + L - 1) / L;
        for (size_t n = 0; n < nv; ++n)
            s.add(hashInput(p, (int)n, acc), power(key, G - nb + n * L), halves(key, G - nb + n * L));
        return s.reduce();
    }

    // The next count registers of counter blocks.
    GCM_INLINE static void counters(T& next, T* b, size_t count)
    {
        const T step = V::broadcast(_mm_set_epi32(0, 0, 0, L));
        for (size_t n = 0; n < count; ++n) {
            b[n] = V::bswap(next);
            next = V::add32(next, step);
        }
    }

    GCM_INLINE static void encryptGroup(const T* k, T* b)
    {
        GCM_UNROLL
        for (int n = 0; n < N; ++n)
            b[n] = V::xor_(b[n], k[0]);
        GCM_UNROLL
        for (int r = 1; r < R; ++r)
            GCM_UNROLL
            for (int n = 0; n < N; ++n)
                b[n] = V::aesenc(b[n], k[r]);
        GCM_UNROLL
        for (int n = 0; n < N; ++n)
            b[n] = V::aesenclast(b[n], k[R]);
    }

    // The group's counter blocks through the rounds, one register of the
    // blocks at hp hashed after each of the first N rounds.
    GCM_INLINE static __m128i encryptAndHash(const T* k, T* b, const GcmKey& key, const unsigned char* hp,
                                             __m128i acc)
    {
        GcmProducts<V> s;
        s.clear();
        GCM_UNROLL
        for (int n = 0; n < N; ++n)
            b[n] = V::xor_(b[n], k[0]);
        GCM_UNROLL
        for (int r = 1; r < R; ++r) {
            GCM_UNROLL
            for (int n = 0; n < N; ++n)
                b[n] = V::aesenc(b[n], k[r]);
            if (r - 1 < N)
                s.add(hashInput(hp, r - 1, acc), power(key, (size_t)(r - 1) * L), halves(key, (size_t)(r - 1) * L));
        }
        GCM_UNROLL
        for (int n = 0; n < N; ++n)
            b[n] = V::aesenclast(b[n], k[R]);
        return s.reduce();
    }

    GCM_INLINE static void xorOut(const T* b, const unsigned char* in, unsigned char* out)
    {
        GCM_UNROLL
        for (int n = 0; n < N; ++n)
            V::store(out + 16 * L * n, V::xor_(V::load(in + 16 * L * n), b[n]));
    }

    // The last len (less than a group) bytes, through a zero-padded copy.
    GCM_INLINE static __m128i tail(const T* k, const GcmKey& key, T next, __m128i acc, const unsigned char* in,
                                   unsigned char* out, size_t len, bool sealing)
    {
        alignas(64) unsigned char buf[kGroupBytes];
        const size_t nb = (len + 15) / 16;
        const size_t nv = (nb + L - 1) / L;
        const size_t padded = 16 * L * nv;
        std::memset(buf, 0, padded);
        std::memcpy(buf, in, len);
        if (!sealing)
            acc = hashTail(key, acc, buf, nb);
        T b[N];
        counters(next, b, nv);
        for (size_t n = 0; n < nv; ++n)
            b[n] = V::xor_(b[n], k[0]);
        GCM_UNROLL
        for (int r = 1; r < R; ++r)
            for (size_t n = 0; n < nv; ++n)
                b[n] = V::aesenc(b[n], k[r]);
        for (size_t n = 0; n < nv; ++n) {
            b[n] = V::aesenclast(b[n], k[R]);
            V::store(buf + 16 * L * n, V::xor_(V::load(buf + 16 * L * n), b[n]));
        }
        std::memcpy(out, buf, len);
        if (sealing) {
            std::memset(buf + len, 0, padded - len);
            acc = hashTail(key, acc, buf, nb);
        }
        secureWipe(buf, padded);
        return acc;
    }

    GCM_INLINE static T firstCounters(const unsigned char ctr[16])
    {
        return V::add32(V::broadcast(gcmBswap128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ctr)))),
                        V::laneIndex());
    }

    GCM_INLINE static void seal(const GcmKey& key, const unsigned char ctr[16], uint64_t accOut[2],
                                const unsigned char* in, unsigned char* out, size_t len)
    {
        T k[R + 1];
        loadKeys(key, k);
        __m128i acc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(accOut));
        T next = firstCounters(ctr);
        T b[N];
        size_t groups = len / kGroupBytes;
        if (groups) {
            counters(next, b, N);
            encryptGroup(k, b);
            xorOut(b, in, out);
            const unsigned char* prev = out;
            in += kGroupBytes;
            out += kGroupBytes;
            // Each group's ciphertext is hashed while the next is enciphered.
            for (--groups; groups; --groups) {
                counters(next, b, N);
                acc = encryptAndHash(k, b, key, prev, acc);
                xorOut(b, in, out);
                prev = out;
                in += kGroupBytes;
                out += kGroupBytes;
            }
            acc = hashGroup(key, acc, prev);
        }
        const size_t rest = len % kGroupBytes;
        if (rest)
            acc = tail(k, key, next, acc, in, out, rest, true);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(accOut), acc);
    }

    GCM_INLINE static void open(const GcmKey& key, const unsigned char ctr[16], uint64_t accOut[2],
                                const unsigned char* in, unsigned char* out, size_t len)
    {
        T k[R + 1];
        loadKeys(key, k);
        __m128i acc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(accOut));
        T next = firstCounters(ctr);
        T b[N];
        // The ciphertext of a group is read (hashed, then XORed) before its
        // plaintext is stored, so in and out may be one buffer.
        for (size_t groups = len / kGroupBytes; groups; --groups) {
            counters(next, b, N);
            acc = encryptAndHash(k, b, key, in, acc);
            xorOut(b, in, out);
            in += kGroupBytes;
            out += kGroupBytes;
        }
        const size_t rest = len % kGroupBytes;
        if (rest)
            acc = tail(k, key, next, acc, in, out, rest, false);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(accOut), acc);
    }

    GCM_INLINE static void ghash(const GcmKey& key, uint64_t accOut[2], const unsigned char* p, size_t len)
    {
        __m128i acc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(accOut));
        for (; len >= kGroupBytes; len -= kGroupBytes, p += kGroupBytes)
            acc = hashGroup(key, acc, p);
        if (len) {
            alignas(64) unsigned char buf[kGroupBytes];
            const size_t nb = (len + 15) / 16;
            const size_t padded = 16 * L * ((nb + L - 1) / L);
            std::memset(buf, 0, padded);
            std::memcpy(buf, p, len);
            acc = hashTail(key, acc, buf, nb);
            secureWipe(buf, padded);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(accOut), acc);
    }

    GCM_INLINE static void encryptBlock(const GcmKey& key, const unsigned char in[16], unsigned char out[16])
    {
        const __m128i* k = reinterpret_cast<const __m128i*>(key.roundKeys);
        __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), _mm_load_si128(k));
        GCM_UNROLL
        for (int r = 1; r < R; ++r)
            b = _mm_aesenc_si128(b, _mm_load_si128(k + r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_aesenclast_si128(b, _mm_load_si128(k + R)));
    }
};

// The entry points of a kernel: one switch on the round count picks the
// fully unrolled body.
#define GCM_BY_ROUNDS(key, CALL) \
    switch ((key).rounds) {      \
    case 10: CALL(10); break;    \
    case 12: CALL(12); break;    \
    default: CALL(14); break;    \
    }

template <class V, int N>
struct GcmEntry {
    GCM_TARGET static void encryptBlock(const GcmKey& key, const unsigned char in[16], unsigned char out[16])
    {
#define CALL(R) GcmRun<V, N, R>::encryptBlock(key, in, out)
        GCM_BY_ROUNDS(key, CALL)
#undef CALL
    }
    GCM_TARGET static void ghash(const GcmKey& key, uint64_t acc[2], const unsigned char* p, size_t len)
    {
        // The hash alone needs no round keys.
        GcmRun<V, N, 10>::ghash(key, acc, p, len);
    }
    GCM_TARGET static void seal(const GcmKey& key, const unsigned char ctr[16], uint64_t acc[2],
                                const unsigned char* in, unsigned char* out, size_t len)
    {
#define CALL(R) GcmRun<V, N, R>::seal(key, ctr, acc, in, out, len)
        GCM_BY_ROUNDS(key, CALL)
#undef CALL
    }
    GCM_TARGET static void open(const GcmKey& key, const unsigned char ctr[16], uint64_t acc[2],
                                const unsigned char* in, unsigned char* out, size_t len)
    {
#define CALL(R) GcmRun<V, N, R>::open(key, ctr, acc, in, out, len)
        GCM_BY_ROUNDS(key, CALL)
#undef CALL
    }
};

}  // namespace
