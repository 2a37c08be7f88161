#include "crypto/AesNi.h"

#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

#define AESNI_FN __attribute__((target("aes,sse4.1,ssse3")))
#define AESNI_INLINE __attribute__((target("aes,sse4.1,ssse3"), always_inline)) inline
// Every loop over rounds or over the blocks of a group is unrolled in full,
// so the blocks stay in registers.
#define VORN_UNROLL _Pragma("GCC unroll 16")

bool aesNiUsable() { return cpuHas(CPU_AESNI | CPU_SSSE3 | CPU_SSE41); }

namespace {

// Eight blocks in flight cover the latency of the AES units (four cycles,
// two units on current cores) with room to spare.
constexpr int kWide = 8;

inline __m128i loadu(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void storeu(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// One direction's round instructions: aesenc/aesenclast with the
// encryption schedule, aesdec/aesdeclast with the inverse cipher's.
template <bool Enc>
AESNI_INLINE __m128i aesRound(__m128i b, __m128i k)
{
    return Enc ? _mm_aesenc_si128(b, k) : _mm_aesdec_si128(b, k);
}

template <bool Enc>
AESNI_INLINE __m128i aesLastRound(__m128i b, __m128i k)
{
    return Enc ? _mm_aesenclast_si128(b, k) : _mm_aesdeclast_si128(b, k);
}

template <int R, bool Enc>
AESNI_INLINE __m128i cipher1(const __m128i* k, __m128i b)
{
    b = _mm_xor_si128(b, k[0]);
    VORN_UNROLL
    for (int r = 1; r < R; ++r)
        b = aesRound<Enc>(b, k[r]);
    return aesLastRound<Enc>(b, k[R]);
}

template <int R>
AESNI_INLINE __m128i enc1(const __m128i* k, __m128i b)
{
    return cipher1<R, true>(k, b);
}

template <int R>
AESNI_INLINE __m128i dec1(const __m128i* k, __m128i b)
{
    return cipher1<R, false>(k, b);
}

// kWide blocks through all rounds, each round key loaded once for all.
template <int R, bool Enc>
AESNI_INLINE void cipherWide(const __m128i* k, __m128i* b)
{
    __m128i key = k[0];
    VORN_UNROLL
    for (int j = 0; j < kWide; ++j)
        b[j] = _mm_xor_si128(b[j], key);
    VORN_UNROLL
    for (int r = 1; r < R; ++r) {
        key = k[r];
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            b[j] = aesRound<Enc>(b[j], key);
    }
    key = k[R];
    VORN_UNROLL
    for (int j = 0; j < kWide; ++j)
        b[j] = aesLastRound<Enc>(b[j], key);
}

template <int R, bool Enc>
AESNI_INLINE void ecb(const __m128i* k, const unsigned char* in, unsigned char* out, size_t blocks)
{
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide) {
        __m128i b[kWide];
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            b[j] = loadu(in + 16 * j);
        cipherWide<R, Enc>(k, b);
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            storeu(out + 16 * j, b[j]);
    }
    for (; blocks; --blocks, in += 16, out += 16)
        storeu(out, cipher1<R, Enc>(k, loadu(in)));
}

// Each block needs the one before: one block at a time.
template <int R>
AESNI_INLINE void cbcEncrypt(const __m128i* k, unsigned char* chain, const unsigned char* in, unsigned char* out,
                             size_t blocks)
{
    // The plaintext meets the first round key before the chain value comes
    // in, so one XOR, not two, stands between one block's cipher and the
    // next's.
    const __m128i k0 = k[0];
    __m128i x = loadu(chain);
    for (; blocks; --blocks, in += 16, out += 16) {
        __m128i p = _mm_xor_si128(loadu(in), k0);
        // Keeps the compiler from reassociating the two XORs onto the chain.
        __asm__("" : "+x"(p));
        x = _mm_xor_si128(x, p);
        VORN_UNROLL
        for (int r = 1; r < R; ++r)
            x = aesRound<true>(x, k[r]);
        x = aesLastRound<true>(x, k[R]);
        storeu(out, x);
    }
    storeu(chain, x);
}

// The ciphertext of a group is read before any of it is overwritten, so
// in and out may be the same buffer.
template <int R>
AESNI_INLINE void cbcDecrypt(const __m128i* k, unsigned char* chain, const unsigned char* in, unsigned char* out,
                             size_t blocks)
{
    __m128i prev = loadu(chain);
    for (; blocks >= kWide; blocks -= kWide, in += 16 * kWide, out += 16 * kWide) {
        __m128i c[kWide], b[kWide];
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            b[j] = c[j] = loadu(in + 16 * j);
        cipherWide<R, false>(k, b);
        b[0] = _mm_xor_si128(b[0], prev);
        VORN_UNROLL
        for (int j = 1; j < kWide; ++j)
            b[j] = _mm_xor_si128(b[j], c[j - 1]);
        prev = c[kWide - 1];
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            storeu(out + 16 * j, b[j]);
    }
    for (; blocks; --blocks, in += 16, out += 16) {
        const __m128i c = loadu(in);
        storeu(out, _mm_xor_si128(dec1<R>(k, c), prev));
        prev = c;
    }
    storeu(chain, prev);
}

// The big-endian counter is kept byte-reversed, as a little-endian 128-bit
// number whose low half is lane 0, so adding to it is one instruction.
AESNI_INLINE __m128i reverseBytes(__m128i v)
{
    return _mm_shuffle_epi8(v, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

AESNI_INLINE __m128i increment128(__m128i v)
{
    v = _mm_add_epi64(v, _mm_set_epi64x(0, 1));
    if (_mm_cvtsi128_si64(v) == 0)
        v = _mm_add_epi64(v, _mm_set_epi64x(1, 0));
    return v;
}

template <int R>
AESNI_INLINE void ctrBigEndian(const __m128i* k, unsigned char* counter, const unsigned char* in,
                               unsigned char* data, size_t blocks, unsigned char* keystream)
{
    __m128i ctr = reverseBytes(loadu(counter));
    __m128i last = _mm_setzero_si128();
    const bool any = blocks != 0;
    for (; blocks >= kWide; blocks -= kWide, data += 16 * kWide, in += 16 * kWide) {
        __m128i b[kWide];
        if ((uint64_t)_mm_cvtsi128_si64(ctr) <= UINT64_MAX - kWide) {
            // No carry into the high half within this group.
            VORN_UNROLL
            for (int j = 0; j < kWide; ++j)
                b[j] = reverseBytes(_mm_add_epi64(ctr, _mm_set_epi64x(0, j)));
            ctr = _mm_add_epi64(ctr, _mm_set_epi64x(0, kWide));
        } else {
            VORN_UNROLL
            for (int j = 0; j < kWide; ++j) {
                b[j] = reverseBytes(ctr);
                ctr = increment128(ctr);
            }
        }
        cipherWide<R, true>(k, b);
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            storeu(data + 16 * j, _mm_xor_si128(loadu(in + 16 * j), b[j]));
        last = b[kWide - 1];
    }
    for (; blocks; --blocks, data += 16, in += 16) {
        last = enc1<R>(k, reverseBytes(ctr));
        ctr = increment128(ctr);
        storeu(data, _mm_xor_si128(loadu(in), last));
    }
    storeu(counter, reverseBytes(ctr));
    if (any)
        storeu(keystream, last);
}

// Little-endian increment over the first len bytes; the carry stops at the
// first byte that does not wrap.
inline void incrementLe(unsigned char* c, unsigned len)
{
    VORN_UNROLL
    for (unsigned i = 0; i < len; ++i)
        if (++c[i] != 0)
            break;
}

template <int R>
AESNI_INLINE void ctrLittleEndian(const __m128i* k, unsigned char* counter, unsigned len, unsigned char* data,
                                  size_t blocks, unsigned char* keystream)
{
    __m128i last = _mm_setzero_si128();
    const bool any = blocks != 0;
    // With a counter of 8 bytes and up its low 8 bytes add as one 64-bit
    // lane: for exactly 8 bytes a wrap stays in the lane, as it must; for
    // more, a group that would carry out of the lane goes the byte way.
    while (blocks >= kWide && len >= 8) {
        __m128i ctr = loadu(counter);
        uint64_t lo = (uint64_t)_mm_cvtsi128_si64(ctr);
        if (len > 8 && lo > UINT64_MAX - kWide)
            break;
        __m128i b[kWide];
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            b[j] = _mm_add_epi64(ctr, _mm_set_epi64x(0, j + 1));
        storeu(counter, b[kWide - 1]);
        cipherWide<R, true>(k, b);
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            storeu(data + 16 * j, _mm_xor_si128(loadu(data + 16 * j), b[j]));
        last = b[kWide - 1];
        blocks -= kWide;
        data += 16 * kWide;
    }
    for (; blocks; --blocks, data += 16) {
        incrementLe(counter, len);
        last = enc1<R>(k, loadu(counter));
        storeu(data, _mm_xor_si128(loadu(data), last));
    }
    if (any)
        storeu(keystream, last);
}

// ---- VAES: the same loops on 256-bit registers of two blocks each. Eight
// registers (sixteen blocks) are in flight; the round keys are broadcast to
// both lanes once per call. Each loop returns the number of blocks it took
// (whole groups of sixteen); the 128-bit loops above do the rest.

#define VAES_FN __attribute__((target("vaes,avx2,aes,sse4.1,ssse3")))
#define VAES_INLINE __attribute__((target("vaes,avx2,aes,sse4.1,ssse3"), always_inline)) inline

constexpr size_t kGroup = 2 * kWide;

VAES_INLINE __m256i loadu256(const unsigned char* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
VAES_INLINE void storeu256(unsigned char* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

template <int R>
VAES_INLINE void broadcastKeys(const __m128i* k, __m256i* kk)
{
    VORN_UNROLL
    for (int r = 0; r <= R; ++r)
        kk[r] = _mm256_broadcastsi128_si256(k[r]);
}

template <int R, bool Enc>
VAES_INLINE void vaesWide(const __m256i* kk, __m256i* b)
{
    VORN_UNROLL
    for (int j = 0; j < kWide; ++j)
        b[j] = _mm256_xor_si256(b[j], kk[0]);
    VORN_UNROLL
    for (int r = 1; r < R; ++r) {
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            b[j] = Enc ? _mm256_aesenc_epi128(b[j], kk[r]) : _mm256_aesdec_epi128(b[j], kk[r]);
    }
    VORN_UNROLL
    for (int j = 0; j < kWide; ++j)
        b[j] = Enc ? _mm256_aesenclast_epi128(b[j], kk[R]) : _mm256_aesdeclast_epi128(b[j], kk[R]);
}

template <int R, bool Enc>
VAES_INLINE size_t vaesEcb(const __m128i* k, const unsigned char* in, unsigned char* out, size_t blocks)
{
    __m256i kk[R + 1];
    broadcastKeys<R>(k, kk);
    size_t done = 0;
    for (; blocks - done >= kGroup; done += kGroup) {
        __m256i b[kWide];
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            b[j] = loadu256(in + 16 * done + 32 * j);
        vaesWide<R, Enc>(kk, b);
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            storeu256(out + 16 * done + 32 * j, b[j]);
    }
    return done;
}

// Every ciphertext block of a group, and the same shifted by one block
// (the chain values), is read before the group's output is stored, so in
// and out may be the same buffer.
template <int R>
VAES_INLINE size_t vaesCbcDecrypt(const __m128i* k, unsigned char* chain, const unsigned char* in, unsigned char* out,
                                  size_t blocks)
{
    __m256i kk[R + 1];
    broadcastKeys<R>(k, kk);
    __m128i prev = loadu(chain);
    size_t done = 0;
    for (; blocks - done >= kGroup; done += kGroup) {
        const unsigned char* p = in + 16 * done;
        __m256i b[kWide], x[kWide];
        x[0] = _mm256_inserti128_si256(_mm256_castsi128_si256(prev), loadu(p), 1);
        VORN_UNROLL
        for (int j = 1; j < kWide; ++j)
            x[j] = loadu256(p + 32 * j - 16);
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            b[j] = loadu256(p + 32 * j);
        prev = loadu(p + 16 * (kGroup - 1));
        vaesWide<R, false>(kk, b);
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            storeu256(out + 16 * done + 32 * j, _mm256_xor_si256(b[j], x[j]));
    }
    storeu(chain, prev);
    return done;
}

// Stops before a group whose counters would carry out of the low 64 bits;
// the 128-bit loop takes the carry.
template <int R>
VAES_INLINE size_t vaesCtrBigEndian(const __m128i* k, unsigned char* counter, const unsigned char* in,
                                    unsigned char* data, size_t blocks, unsigned char* keystream)
{
    __m256i kk[R + 1];
    broadcastKeys<R>(k, kk);
    const __m256i reverse = _mm256_broadcastsi128_si256(
        _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    __m128i ctr = reverseBytes(loadu(counter));
    __m256i last = _mm256_setzero_si256();
    size_t done = 0;
    for (; blocks - done >= kGroup && (uint64_t)_mm_cvtsi128_si64(ctr) <= UINT64_MAX - kGroup; done += kGroup) {
        unsigned char* p = data + 16 * done;
        const unsigned char* q = in + 16 * done;
        const __m256i base =
            _mm256_inserti128_si256(_mm256_castsi128_si256(ctr), _mm_add_epi64(ctr, _mm_set_epi64x(0, 1)), 1);
        __m256i b[kWide];
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            b[j] = _mm256_shuffle_epi8(_mm256_add_epi64(base, _mm256_set_epi64x(0, 2 * j, 0, 2 * j)), reverse);
        ctr = _mm_add_epi64(ctr, _mm_set_epi64x(0, kGroup));
        vaesWide<R, true>(kk, b);
        VORN_UNROLL
        for (int j = 0; j < kWide; ++j)
            storeu256(p + 32 * j, _mm256_xor_si256(loadu256(q + 32 * j), b[j]));
        last = b[kWide - 1];
    }
    storeu(counter, reverseBytes(ctr));
    if (done)
        storeu(keystream, _mm256_extracti128_si256(last, 1));
    return done;
}

inline const __m128i* asKeys(const unsigned char* keys) { return reinterpret_cast<const __m128i*>(keys); }

bool vaesUsable() { return cpuHas(CPU_VAES | CPU_AVX2 | CPU_AESNI | CPU_SSSE3 | CPU_SSE41); }



// One switch per call picks the fully unrolled loop for the key size.
#define AESNI_BY_ROUNDS(rounds, CALL) \
    switch (rounds) {                 \
    case 10: CALL(10); break;         \
    case 12: CALL(12); break;         \
    default: CALL(14); break;         \
    }

VAES_FN size_t vaesEcbRun(const unsigned char* keys, int rounds, bool encrypt, const unsigned char* in,
                          unsigned char* out, size_t blocks)
{
    size_t done = 0;
#define CALL(R) done = encrypt ? vaesEcb<R, true>(asKeys(keys), in, out, blocks) : vaesEcb<R, false>(asKeys(keys), in, out, blocks)
    AESNI_BY_ROUNDS(rounds, CALL)
#undef CALL
    return done;
}

VAES_FN size_t vaesCbcDecryptRun(const unsigned char* keys, int rounds, unsigned char* chain, const unsigned char* in,
                                 unsigned char* out, size_t blocks)
{
    size_t done = 0;
#define CALL(R) done = vaesCbcDecrypt<R>(asKeys(keys), chain, in, out, blocks)
    AESNI_BY_ROUNDS(rounds, CALL)
#undef CALL
    return done;
}

VAES_FN size_t vaesCtrBigEndianRun(const unsigned char* keys, int rounds, unsigned char* counter,
                                   const unsigned char* in, unsigned char* data, size_t blocks,
                                   unsigned char* keystream)
{
    size_t done = 0;
#define CALL(R) done = vaesCtrBigEndian<R>(asKeys(keys), counter, in, data, blocks, keystream)
    AESNI_BY_ROUNDS(rounds, CALL)
#undef CALL
    return done;
}

}  // namespace

AESNI_FN void aesNiEcbEncrypt(const unsigned char* keys, int rounds, const unsigned char* in, unsigned char* out,
                              size_t blocks)
{
    const size_t done = blocks >= kGroup && vaesUsable() ? vaesEcbRun(keys, rounds, true, in, out, blocks) : 0;
#define CALL(R) ecb<R, true>(asKeys(keys), in + 16 * done, out + 16 * done, blocks - done)
    AESNI_BY_ROUNDS(rounds, CALL)
#undef CALL
}

AESNI_FN void aesNiEcbDecrypt(const unsigned char* keys, int rounds, const unsigned char* in, unsigned char* out,
                              size_t blocks)
{
    const size_t done = blocks >= kGroup && vaesUsable() ? vaesEcbRun(keys, rounds, false, in, out, blocks) : 0;
#define CALL(R) ecb<R, false>(asKeys(keys), in + 16 * done, out + 16 * done, blocks - done)
    AESNI_BY_ROUNDS(rounds, CALL)
#undef CALL
}

AESNI_FN void aesNiCbcEncrypt(const unsigned char* keys, int rounds, unsigned char* chain, const unsigned char* in,
                              unsigned char* out, size_t blocks)
{
#define CALL(R) cbcEncrypt<R>(asKeys(keys), chain, in, out, blocks)
    AESNI_BY_ROUNDS(rounds, CALL)
#undef CALL
}

AESNI_FN void aesNiCbcDecrypt(const unsigned char* keys, int rounds, unsigned char* chain, const unsigned char* in,
                              unsigned char* out, size_t blocks)
{
    const size_t done = blocks >= kGroup && vaesUsable() ? vaesCbcDecryptRun(keys, rounds, chain, in, out, blocks) : 0;
#define CALL(R) cbcDecrypt<R>(asKeys(keys), chain, in + 16 * done, out + 16 * done, blocks - done)
    AESNI_BY_ROUNDS(rounds, CALL)
#undef CALL
}

AESNI_FN void aesNiEncryptBlock(const unsigned char* keys, int rounds, const unsigned char* in, unsigned char* out)
{
#define CALL(R) storeu(out, enc1<R>(asKeys(keys), loadu(in)))
    AESNI_BY_ROUNDS(rounds, CALL)
#undef CALL
}

AESNI_FN void aesNiDecryptBlock(const unsigned char* keys, int rounds, const unsigned char* in, unsigned char* out)
{
#define CALL(R) storeu(out, dec1<R>(asKeys(keys), loadu(in)))
    AESNI_BY_ROUNDS(rounds, CALL)
#undef CALL
}

AESNI_FN void aesNiCtrBigEndian(const unsigned char* keys, int rounds, unsigned char* counter,
                                const unsigned char* in, unsigned char* data, size_t blocks, unsigned char* keystream)
{
    const size_t done = blocks >= kGroup && vaesUsable()
                            ? vaesCtrBigEndianRun(keys, rounds, counter, in, data, blocks, keystream)
                            : 0;
#define CALL(R) ctrBigEndian<R>(asKeys(keys), counter, in + 16 * done, data + 16 * done, blocks - done, keystream)
    AESNI_BY_ROUNDS(rounds, CALL)
#undef CALL
}

AESNI_FN void aesNiCtrLittleEndian(const unsigned char* keys, int rounds, unsigned char* counter,
                                   unsigned counterLen, unsigned char* data, size_t blocks, unsigned char* keystream)
{
    const unsigned len = counterLen < 16 ? counterLen : 16;
#define CALL(R) ctrLittleEndian<R>(asKeys(keys), counter, len, data, blocks, keystream)
    AESNI_BY_ROUNDS(rounds, CALL)
#undef CALL
}

#else  // not x86-64: the engine keeps to its portable code.

bool aesNiUsable() { return false; }
void aesNiEcbEncrypt(const unsigned char*, int, const unsigned char*, unsigned char*, size_t) {}
void aesNiEcbDecrypt(const unsigned char*, int, const unsigned char*, unsigned char*, size_t) {}
void aesNiCbcEncrypt(const unsigned char*, int, unsigned char*, const unsigned char*, unsigned char*, size_t) {}
void aesNiCbcDecrypt(const unsigned char*, int, unsigned char*, const unsigned char*, unsigned char*, size_t) {}
void aesNiEncryptBlock(const unsigned char*, int, const unsigned char*, unsigned char*) {}
void aesNiDecryptBlock(const unsigned char*, int, const unsigned char*, unsigned char*) {}
void aesNiCtrBigEndian(const unsigned char*, int, unsigned char*, const unsigned char*, unsigned char*, size_t,
                       unsigned char*) {}
void aesNiCtrLittleEndian(const unsigned char*, int, unsigned char*, unsigned, unsigned char*, size_t,
                          unsigned char*) {}

#endif
