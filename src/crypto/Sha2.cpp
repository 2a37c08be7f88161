/*
 * Computes SHA-1, SHA-224, SHA-256, SHA-384 and SHA-512 through one class, whose m_bits selects
 * the variant and so whether the 32-bit or the 64-bit state and counter are in use. AddData counts
 * the bits and sends the bytes, by way of m_block when a block is incomplete, to transform32 or
 * transform64; FinalDigest pads, writes the state big-endian and resets the object for another
 * message. Each transform picks a vector or portable routine at run time, and the routines have to
 * agree bit for bit. The static calc calls run that whole sequence and append the digest to the
 * caller's buffer.
 */
#include "crypto/Sha2.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/vnBufferSet.h"
#include "crypto/CpuFeatures.h"
#include "crypto/CryptoWipe.h"
#include "crypto/HashBlocks.h"
#include "crypto/HashSourceLoop.h"
#include "crypto/Sha1.h"

#if defined(__x86_64__)
#include <immintrin.h>
// Guards both the vector routines and the run-time checks that call them, so a build for another
// architecture is left with the portable loops in transform32 and transform64.
#define VORN_SHA2_X86 1
#endif

#if defined(__x86_64__) && defined(__ELF__)
// Sha512Avx2.cpp: the AVX2/BMI2 compression in assembly; kPairs is
// kSha512KPairs.v.
extern "C" void vornSha512Avx2(uint64_t* state, const unsigned char* blocks, size_t numBlocks, const uint64_t* kPairs);
// Does two things: it keeps the intrinsics build of sha512Avx2 out, and it makes transform64 call
// vornSha512Avx2 in its place. Both places test this one macro, so exactly one AVX2 routine exists
// and is called.
#define VORN_SHA512_AVX2_ASM 1
#endif

// FIPS 180-4 4.2.1 and 5.3.1.
const uint32_t Sha2::sm_K160[4] = { 0x5a827999u, 0x6ed9eba1u, 0x8f1bbcdcu, 0xca62c1d6u };
// Five words, which Reset copies to the front of m_h32; the remaining three words of that array
// play no part in SHA-1.
const uint32_t Sha2::sm_H160[5] = { 0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u, 0xc3d2e1f0u };

// FIPS 180-4 4.2.2 and 5.3.3.
const uint32_t Sha2::sm_K256[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u,
};
// Has the same eight-word size as sm_H224, which lets Reset copy either table with
// sizeof(sm_H256).
const uint32_t Sha2::sm_H256[8] = {
    0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au, 0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u,
};
// FIPS 180-4 5.3.2: SHA-224 is SHA-256 from these words, cut to 7 of them.
const uint32_t Sha2::sm_H224[8] = {
    0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u, 0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u,
};

// FIPS 180-4 5.3.4, 4.2.3 and 5.3.5.
const uint64_t Sha2::sm_H384[8] = {
    0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL, 0x152fecd8f70e5939ULL,
    0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL, 0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL,
};
// constexpr here so the vector schedule's pair table is built from it at
// compile time.
constexpr uint64_t Sha2::sm_K512[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL,
};
// SHA-384 and SHA-512 share the compression and the round constants, so the choice between this
// table and sm_H384 in Reset, plus the word count in FinalDigest, is all that separates them.
const uint64_t Sha2::sm_H512[8] = {
    0x6a09e667f3bcc908ULL, 0xbb67ae8584caa73bULL, 0x3c6ef372fe94f82bULL, 0xa54ff53a5f1d36f1ULL,
    0x510e527fade682d1ULL, 0x9b05688c2b3e6c1fULL, 0x1f83d9abfb41bd6bULL, 0x5be0cd19137e2179ULL,
};

namespace {

// n has to lie between 1 and 31: with n = 0 the left shift would be by 32, which is undefined for
// a 32-bit value. The callers pass constants inside that range.
inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }
// The same limit applies at this width: n from 1 to 63.
inline uint64_t rotr64(uint64_t x, int n) { return (x >> n) | (x << (64 - n)); }

// Bytes 00 01 02 03 04 05 06 07 give 0x0001020304050607. The cast comes before the shift because
// shifting a 32-bit value by 32 is undefined.
inline uint64_t load64be(const unsigned char* p)
{
    return ((uint64_t)hashLoad32be(p) << 32) | hashLoad32be(p + 4);
}

// Writes the high half first, so the result reads back through load64be unchanged whatever the
// byte order of the machine.
inline void store64be(unsigned char* p, uint64_t v)
{
    hashStore32be(p, (uint32_t)(v >> 32));
    hashStore32be(p + 4, (uint32_t)v);
}

// 224 is missing on purpose: a SHA-224 object carries m_bits 256 and m_sha224. An object for which
// this is false ignores AddData and FinalDigest, which matters for the placeholder that createCopy
// makes with 0 bits.
bool isKnownVariant(int bits) { return bits == 160 || bits == 256 || bits == 384 || bits == 512; }

}  // namespace

// FIPS 180-4 6.2.2 (SHA-256) with a 16-word rolling schedule; the working
// words rotate through the macro arguments instead of being moved.
#define SHA256_S0(x) (rotr32((x), 2) ^ rotr32((x), 13) ^ rotr32((x), 22))
// The capital S macros mix the working words e and a in each round, while the small s macros below
// serve the message schedule. The latter end in a plain shift, not a third rotation, so the two
// kinds cannot be swapped.
#define SHA256_S1(x) (rotr32((x), 6) ^ rotr32((x), 11) ^ rotr32((x), 25))
#define SHA256_s0(x) (rotr32((x), 7) ^ rotr32((x), 18) ^ ((x) >> 3))
#define SHA256_s1(x) (rotr32((x), 17) ^ rotr32((x), 19) ^ ((x) >> 10))
// Bitwise choice: where x has a 1 the result is y, elsewhere z. With x = 1, y = 0, z = 1 it is 1 ^
// (1 & 1) = 0, which is y. This form needs no complement of x. It works at either word width, so
// both hash families use it.
#define SHA2_CH(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Bitwise majority of three: a bit is set if x and y both have it, or if z has it together with at
// least one of them.
#define SHA2_MAJ(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))

// Replaces W[i-16] by W[i] in the 16-word window. The offsets 14, 9 and 1 are -2, -7 and -15
// modulo 16: for i = 16 it does w[0] += s1(w[14]) + w[9] + s0(w[1]). Since it changes w, it must
// be evaluated once per round, with i rising by one each time.
#define SHA256_W(i) \
    (w[(i) & 15] += SHA256_s1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + SHA256_s0(w[((i) + 1) & 15]))

// One round without moving the eight words. Only d and h change, h becoming the new a, so the next
// call names the words shifted by one (h, a, b, ...), and after eight calls the names are back in
// place. The wi argument has side effects in both users of this macro, so it may appear only once
// in the body.
#define SHA256_STEP(a, b, c, d, e, f, g, h, wi, k)                      \
    do {                                                                \
        uint32_t t1 = h + SHA256_S1(e) + SHA2_CH(e, f, g) + (k) + (wi); \
        d += t1;                                                        \
        h = t1 + SHA256_S0(a) + SHA2_MAJ(a, b, c);                      \
    } while (0)

// Rounds 0 to 15: the assignment inside the argument both fills the window and yields the word for
// the round, so the window is complete when SHA256_R1 starts to extend it.
#define SHA256_R0(a, b, c, d, e, f, g, h, i, k) \
    SHA256_STEP(a, b, c, d, e, f, g, h, (w[i] = hashLoad32be(blocks + 4 * (i))), k)
// Rounds from 16 on, where the word comes from the window. Running one of these before all sixteen
// SHA256_R0 rounds would read words not loaded yet.
#define SHA256_R1(a, b, c, d, e, f, g, h, i, k) SHA256_STEP(a, b, c, d, e, f, g, h, SHA256_W(i), k)

// FIPS 180-4 6.4.2 (SHA-512; SHA-384 differs only in H0 and the output).
#define SHA512_S0(x) (rotr64((x), 28) ^ rotr64((x), 34) ^ rotr64((x), 39))
#define SHA512_S1(x) (rotr64((x), 14) ^ rotr64((x), 18) ^ rotr64((x), 41))
#define SHA512_s0(x) (rotr64((x), 1) ^ rotr64((x), 8) ^ ((x) >> 7))
#define SHA512_s1(x) (rotr64((x), 19) ^ rotr64((x), 61) ^ ((x) >> 6))

// The window offsets are those of SHA256_W with 64-bit words. In the last round, i = 79, it does
// w[15] += s1(w[13]) + w[8] + s0(w[0]), and those slots then hold W[77], W[72] and W[64].
#define SHA512_W(i) \
    (w[(i) & 15] += SHA512_s1(w[((i) + 14) & 15]) + w[((i) + 9) & 15] + SHA512_s0(w[((i) + 1) & 15]))

// Differs from SHA256_STEP in the width of t1 and the rotation counts. SHA512X_ROUND computes the
// same round in another order of additions, so a change to one has to be matched in the other.
#define SHA512_STEP(a, b, c, d, e, f, g, h, wi, k)                      \
    do {                                                                \
        uint64_t t1 = h + SHA512_S1(e) + SHA2_CH(e, f, g) + (k) + (wi); \
        d += t1;                                                        \
        h = t1 + SHA512_S0(a) + SHA2_MAJ(a, b, c);                      \
    } while (0)

// The message word index is scaled by 8 here, so sixteen words cover the 128-byte block.
#define SHA512_R0(a, b, c, d, e, f, g, h, i, k) \
    SHA512_STEP(a, b, c, d, e, f, g, h, (w[i] = load64be(blocks + 8 * (i))), k)
#define SHA512_R1(a, b, c, d, e, f, g, h, i, k) SHA512_STEP(a, b, c, d, e, f, g, h, SHA512_W(i), k)

#ifdef VORN_SHA2_X86
namespace {

// SHA-256 on the SHA extensions. The state is held as ABEF and CDGH, the
// order sha256rnds2 works on; each sha256rnds2 runs two rounds on the low
// two words of W+K, so a group of four rounds takes two with a shuffle
// between. The schedule for the group four ahead is built with
// sha256msg1/msg2 while the rounds run.
#define SHA256NI_LOAD(m, i) m = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(blocks + 16 * (i))), bswap)

// Four rounds. Each sha256rnds2 returns the new ABEF, while the old ABEF serves as the new CDGH,
// so after the first instruction the two variables have traded roles and the second trades them
// back. The shuffle by 0x0E brings the upper two W+K words down, since the instruction reads only
// the lower two.
#define SHA256NI_ROUNDS(m, k)                                   \
    wk = _mm_add_epi32(m, _mm_loadu_si128((const __m128i*)(k))); \
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);               \
    wk = _mm_shuffle_epi32(wk, 0x0E);                           \
    abef = _mm_sha256rnds2_epu32(abef, cdgh, wk)

// W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16] for the next group:
// msg1 has already added s0; alignr brings in W[t-7].
#define SHA256NI_SCHEDULE(next, cur, prev)             \
    next = _mm_add_epi32(next, _mm_alignr_epi8(cur, prev, 4)); \
    next = _mm_sha256msg2_epu32(next, cur)

// Compresses numBlocks blocks of 64 bytes into h. The target attribute lets the compiler emit
// instructions the build's baseline may lack, so the caller must check the CPU first, as
// transform32 does. Neither h nor blocks needs alignment because all loads and stores are the
// unaligned kind. With numBlocks 0 the state is shuffled in and out again and comes back
// unchanged.
__attribute__((target("sha,sse4.1,ssse3"))) void sha256ShaNi(uint32_t* h, const unsigned char* blocks,
                                                                unsigned int numBlocks)
{
    // Reverses the bytes inside each 32-bit word but keeps the order of the words: message bytes
    // 61 62 63 80 become the word 0x61626380.
    const __m128i bswap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    const uint32_t* K = Sha2::sm_K256;
    // The layout comments here name the words from the high end of the register to the low end.
    // The conversion to ABEF and CDGH is done once per call, not per block, because the additions
    // that close a block work lane by lane and suit either order.
    __m128i t = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)h), 0xB1);  // CDAB
    __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)(h + 4)), 0x1B);  // EFGH
    // Takes the low half of t (AB) above the high half of cdgh (EF). It has to run before the next
    // line, which overwrites the EF half of cdgh with CD.
    __m128i abef = _mm_alignr_epi8(t, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, t, 0xF0);

    for (; numBlocks; --numBlocks, blocks += 64) {
        // The chaining value before this block; SHA-2 adds it to the result of the 64 rounds, and
        // the rounds overwrite abef and cdgh.
        const __m128i abefSave = abef, cdghSave = cdgh;
        __m128i m0, m1, m2, m3, wk;

        SHA256NI_LOAD(m0, 0);
        SHA256NI_ROUNDS(m0, K + 0);
        SHA256NI_LOAD(m1, 1);
        SHA256NI_ROUNDS(m1, K + 4);
        // Starts the words for rounds 16 to 19: m0 becomes W[0..3] + s0(W[1..4]). It needs W[4]
        // from m1 and destroys the plain W[0..3], so it can come only after m1 is loaded and the
        // rounds on m0 are done.
        m0 = _mm_sha256msg1_epu32(m0, m1);
        SHA256NI_LOAD(m2, 2);
        SHA256NI_ROUNDS(m2, K + 8);
        m1 = _mm_sha256msg1_epu32(m1, m2);
        SHA256NI_LOAD(m3, 3);
        SHA256NI_ROUNDS(m3, K + 12);
        // Completes W[16..19] in m0. The alignr inside picks W[9..12] out of m2 and m3, and msg2
        // adds s1, working out W[16] and W[17] first because the last two words depend on them.
        SHA256NI_SCHEDULE(m0, m3, m2);
        // Must follow the schedule step above, which still reads the plain W[9..11] from m2.
        m2 = _mm_sha256msg1_epu32(m2, m3);

        // Groups 4 to 15; the four registers rotate through the roles.
        for (int g = 4; g < 16; g += 4) {
            // g counts groups of four rounds, so g = 4 covers rounds 16 to 19 with constants
            // K[16..19]. One pass handles four groups, after which each register is again in the
            // role it began with; the loop runs for g = 4, 8 and 12.
            SHA256NI_ROUNDS(m0, K + 4 * g);
            SHA256NI_SCHEDULE(m1, m0, m3);
            // Prepares group g + 3, so it is wanted only while g + 3 is at most 15. The tests
            // against 13 below apply the same limit to their own group.
            if (g < 13) m3 = _mm_sha256msg1_epu32(m3, m0);
            SHA256NI_ROUNDS(m1, K + 4 * g + 4);
            // Builds the group after this one, and group 15 is the last. In the final pass, g =
            // 12, the steps for groups 13 and 14 still run, and the one at g + 3 = 15 is skipped
            // because there is no group 16.
            if (g + 1 < 15) { SHA256NI_SCHEDULE(m2, m1, m0); }
            if (g + 1 < 13) m0 = _mm_sha256msg1_epu32(m0, m1);
            SHA256NI_ROUNDS(m2, K + 4 * g + 8);
            if (g + 2 < 15) { SHA256NI_SCHEDULE(m3, m2, m1); }
            if (g + 2 < 13) m1 = _mm_sha256msg1_epu32(m1, m2);
            SHA256NI_ROUNDS(m3, K + 4 * g + 12);
            if (g + 3 < 15) { SHA256NI_SCHEDULE(m0, m3, m2); }
            if (g + 3 < 13) m2 = _mm_sha256msg1_epu32(m2, m3);
        }

        // At this point the variables hold ABEF and CDGH under their own names again, since each
        // group of rounds swaps them twice, so each can be added to its own saved copy.
        abef = _mm_add_epi32(abef, abefSave);
        cdgh = _mm_add_epi32(cdgh, cdghSave);
    }

    // Undoes the entry shuffles, so that h gets its words back in a to h order, the order that
    // FinalDigest and the portable loop expect.
    t = _mm_shuffle_epi32(abef, 0x1B);     // FEBA
    cdgh = _mm_shuffle_epi32(cdgh, 0xB1);  // DCHG
    _mm_storeu_si128((__m128i*)h, _mm_blend_epi16(t, cdgh, 0xF0));        // DCBA
    _mm_storeu_si128((__m128i*)(h + 4), _mm_alignr_epi8(cdgh, t, 8));     // HGFE
}

#undef SHA256NI_LOAD
#undef SHA256NI_ROUNDS
#undef SHA256NI_SCHEDULE

}  // namespace
#endif

#ifdef VORN_SHA2_X86
namespace {

// SHA-512 with the message schedule in vector registers, two blocks at a
// time: each 128-bit lane of a register holds a pair of schedule words, the
// low lane of the first block and the high lane of the second, so one AVX2
// step makes two words of both. The sixteen most recent words are eight
// such registers. The scalar rounds (rorx from BMI2) of the first block run
// interleaved with the schedule, reading W+K stored sixteen rounds before;
// the second block's rounds then run from the stored values alone. A last
// odd block is scheduled in both lanes and its copy's rounds skipped.
//
// The rounds are loops of sixteen or eight (the working words' names come
// back to where they started), not eighty written out: the code stays small
// enough for the micro-op cache, and the compiler keeps the words in
// registers instead of spilling them across a body of thousands of
// instructions. On AVX2 without AVX-512 the hand-scheduled assembly of
// Sha512Avx2.cpp runs instead, from the same round-constant table.
#define SHA512X_ROTR(x, n) (((x) >> (n)) | ((x) << (64 - (n))))
// A rotation built from two shifts and an OR for AVX2. The macro is defined anew before the
// AVX-512 build of the function, where a single instruction does it, so SHA512X_SCHEDULE can stay
// the same for both.
#define SHA512X_VROTR(x, n) _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - (n)))
#define SHA512X_VXOR3(x, y, z) _mm256_xor_si256(_mm256_xor_si256(x, y), z)

// W+K of a pair of rounds (2j, 2j+1) lies at wk[4j..4j+3] as [A 2j, A 2j+1,
// B 2j, B 2j+1]; the round constants are laid out the same way, each pair
// twice, so the schedule adds them with one aligned load.
struct Sha512KPairs {
    // 80 constants, each stored twice, make 160 words. The 32-byte alignment is required: the
    // schedule reads this table with aligned loads, which fault on an address that is not a
    // multiple of 32.
    alignas(32) uint64_t v[160];
};

// Runs at compile time, which is why p is value-initialised: before C++20 a constexpr function may
// not hold an uninitialised variable.
constexpr Sha512KPairs sha512KPairs()
{
    Sha512KPairs p{};
    for (int i = 0; i < 80; i += 2)
        for (int lane = 0; lane < 2; ++lane) {
            // For i = 2 the lane 0 pass fills v[4] and v[5], and the lane 1 pass fills v[6] and
            // v[7], both with K[2] and K[3]. Adding v[4..7] to a register therefore gives both
            // blocks the same constants.
            p.v[2 * i + 2 * lane] = Sha2::sm_K512[i];
            p.v[2 * i + 2 * lane + 1] = Sha2::sm_K512[i + 1];
        }
    return p;
}

// Being a compile-time constant, it is ready before any static constructor that might hash
// something. The assembly routine and the intrinsics both depend on this layout, so it cannot be
// changed for one alone.
constexpr Sha512KPairs kSha512KPairs = sha512KPairs();

// h + W+K + Ch is summed before S1(e) is added, so the chain from e to the
// new e is S1 and two additions; W+K is added from memory by the asm (the
// compiler would otherwise move it out of the vector registers word by word)
// and the empty asm keeps the compiler from reassociating the sum into a
// longer chain. Maj is b ^ ((a ^ b) & (b ^ c)): this round's a ^ b is the
// next round's b ^ c, so each round takes bc and leaves ab for the next (the
// two names alternate from round to round).
#define SHA512X_ROUND(a, b, c, d, e, f, g, h, wkp, bc, ab)                                                    \
    do {                                                                                                      \
        uint64_t t1 = h;                                                                                      \
        __asm__("add %1, %0" : "+r"(t1) : "m"(*(wkp)));                                                       \
        t1 += g ^ (e & (f ^ g));                                                                              \
        __asm__("" : "+r"(t1));                                                                               \
        t1 += SHA512X_ROTR(e, 14) ^ SHA512X_ROTR(e, 18) ^ SHA512X_ROTR(e, 41);                                \
        ab = a ^ b;                                                                                           \
        const uint64_t t2 = (SHA512X_ROTR(a, 28) ^ SHA512X_ROTR(a, 34) ^ SHA512X_ROTR(a, 39)) + (b ^ (ab & bc)); \
        d += t1;                                                                                              \
        h = t1 + t2;                                                                                          \
    } while (0)

// x0 holds W[t-16..t-15] and becomes W[t..t+1]; x1, x4, x5 and x7 are the
// pairs that start at t-14, t-8, t-6 and t-2. W+K goes to out, the round
// constants come from kp (both in the pair layout).
#define SHA512X_SCHEDULE(x0, x1, x4, x5, x7, out, kp)                                                                \
    do {                                                                                                             \
        const __m256i w15 = _mm256_alignr_epi8(x1, x0, 8);                                                           \
        const __m256i w7 = _mm256_alignr_epi8(x5, x4, 8);                                                            \
        const __m256i s0 = SHA512X_VXOR3(SHA512X_VROTR(w15, 1), SHA512X_VROTR(w15, 8), _mm256_srli_epi64(w15, 7));   \
        const __m256i s1 = SHA512X_VXOR3(SHA512X_VROTR(x7, 19), SHA512X_VROTR(x7, 61), _mm256_srli_epi64(x7, 6));    \
        x0 = _mm256_add_epi64(_mm256_add_epi64(x0, s0), _mm256_add_epi64(w7, s1));                                   \
        _mm256_store_si256((__m256i*)(out), _mm256_add_epi64(x0, _mm256_load_si256((const __m256i*)(kp))));          \
    } while (0)

// Two rounds of the first block from the pair at p, scheduling the pair
// sixteen rounds ahead.
#define SHA512X_TWO(a, b, c, d, e, f, g, h, p, kp, x0, x1, x4, x5, x7) \
    SHA512X_SCHEDULE(x0, x1, x4, x5, x7, (p) + 32, (kp) + 32);         \
    SHA512X_ROUND(a, b, c, d, e, f, g, h, (p), m0, m1);                \
    SHA512X_ROUND(h, a, b, c, d, e, f, g, (p) + 1, m1, m0)

// Sixteen rounds of the first block from the pair at p; the names of the
// working words and of the pairs come back to where they started.
#define SHA512X_SIXTEEN(p, kp)                                                   \
    SHA512X_TWO(a, b, c, d, e, f, g, h, (p) + 0, (kp) + 0, x0, x1, x4, x5, x7);   \
    SHA512X_TWO(g, h, a, b, c, d, e, f, (p) + 4, (kp) + 4, x1, x2, x5, x6, x0);   \
    SHA512X_TWO(e, f, g, h, a, b, c, d, (p) + 8, (kp) + 8, x2, x3, x6, x7, x1);   \
    SHA512X_TWO(c, d, e, f, g, h, a, b, (p) + 12, (kp) + 12, x3, x4, x7, x0, x2); \
    SHA512X_TWO(a, b, c, d, e, f, g, h, (p) + 16, (kp) + 16, x4, x5, x0, x1, x3); \
    SHA512X_TWO(g, h, a, b, c, d, e, f, (p) + 20, (kp) + 20, x5, x6, x1, x2, x4); \
    SHA512X_TWO(e, f, g, h, a, b, c, d, (p) + 24, (kp) + 24, x6, x7, x2, x3, x5); \
    SHA512X_TWO(c, d, e, f, g, h, a, b, (p) + 28, (kp) + 28, x7, x0, x3, x4, x6)

// Eight rounds from stored W+K; p is the lane's first word of a pair.
#define SHA512X_EIGHT_STORED(p)                                 \
    SHA512X_ROUND(a, b, c, d, e, f, g, h, (p) + 0, m0, m1);     \
    SHA512X_ROUND(h, a, b, c, d, e, f, g, (p) + 1, m1, m0);     \
    SHA512X_ROUND(g, h, a, b, c, d, e, f, (p) + 4, m0, m1);     \
    SHA512X_ROUND(f, g, h, a, b, c, d, e, (p) + 5, m1, m0);     \
    SHA512X_ROUND(e, f, g, h, a, b, c, d, (p) + 8, m0, m1);     \
    SHA512X_ROUND(d, e, f, g, h, a, b, c, (p) + 9, m1, m0);     \
    SHA512X_ROUND(c, d, e, f, g, h, a, b, (p) + 12, m0, m1);    \
    SHA512X_ROUND(b, c, d, e, f, g, h, a, (p) + 13, m1, m0)

// The block's result added into the chaining value, which the next block
// starts from.
#define SHA512X_FEED_FORWARD() \
    a = (hv[0] += a);          \
    b = (hv[1] += b);          \
    c = (hv[2] += c);          \
    d = (hv[3] += d);          \
    e = (hv[4] += e);          \
    f = (hv[5] += f);          \
    g = (hv[6] += g);          \
    h = (hv[7] += h)

// The schedule's rotations are three instructions each on AVX2 and one
// (vprorq) with AVX-512VL, which also XORs three values in one
// (vpternlogq); the same body is built for both.
#define SHA512X_FUNCTION(NAME, TARGET)                                                                          \
__attribute__((target(TARGET))) void NAME(uint64_t* hv, const unsigned char* blocks, unsigned int numBlocks)    \
{                                                                                                               \
    const __m256i bswap = _mm256_set_epi64x(0x08090a0b0c0d0e0fULL, 0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL, \
                                            0x0001020304050607ULL);                                             \
    const uint64_t* K = kSha512KPairs.v;                                                                        \
    alignas(32) uint64_t wk[160];                                                                               \
    uint64_t a = hv[0], b = hv[1], c = hv[2], d = hv[3], e = hv[4], f = hv[5], g = hv[6], h = hv[7];            \
    uint64_t m0, m1;                                                                                            \
                                                                                                                \
    while (numBlocks) {                                                                                         \
        const unsigned char* second = numBlocks > 1 ? blocks + 128 : blocks;                                    \
        __m256i x[8];                                                                                           \
        for (int i = 0; i < 8; ++i) {                                                                           \
            const __m256i m = _mm256_inserti128_si256(                                                          \
                _mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)(blocks + 16 * i))),                     \
                _mm_loadu_si128((const __m128i*)(second + 16 * i)), 1);                                         \
            x[i] = _mm256_shuffle_epi8(m, bswap);                                                               \
            _mm256_store_si256((__m256i*)(wk + 4 * i),                                                          \
                               _mm256_add_epi64(x[i], _mm256_load_si256((const __m256i*)(K + 4 * i))));         \
        }                                                                                                       \
        __m256i x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3], x4 = x[4], x5 = x[5], x6 = x[6], x7 = x[7];         \
                                                                                                                \
        /* Rounds 0 to 63 schedule 16 to 79; 64 to 79 only read. */                                           \
        m0 = b ^ c;                                                                                             \
        for (int j = 0; j < 128; j += 32) {                                                                     \
            SHA512X_SIXTEEN(wk + j, K + j);                                                                     \
        }                                                                                                       \
        for (int j = 128; j < 160; j += 16) {                                                                   \
            SHA512X_EIGHT_STORED(wk + j);                                                                       \
        }                                                                                                       \
                                                                                                                \
        SHA512X_FEED_FORWARD();                                                                                 \
        if (numBlocks == 1)                                                                                     \
            break;                                                                                              \
                                                                                                                \
        m0 = b ^ c;                                                                                             \
        for (int j = 0; j < 160; j += 16) {                                                                     \
            SHA512X_EIGHT_STORED(wk + 2 + j);                                                                   \
        }                                                                                                       \
                                                                                                                \
        SHA512X_FEED_FORWARD();                                                                                 \
        numBlocks -= 2;                                                                                         \
        blocks += 256;                                                                                          \
    }                                                                                                           \
}

// Where the assembly is not built (other object formats), AVX2 takes the
// same body.
#ifndef VORN_SHA512_AVX2_ASM
SHA512X_FUNCTION(sha512Avx2, "avx2,bmi2")
#endif

#undef SHA512X_VROTR
#define SHA512X_VROTR(x, n) _mm256_ror_epi64(x, n)
#undef SHA512X_VXOR3
#define SHA512X_VXOR3(x, y, z) _mm256_ternarylogic_epi64(x, y, z, 0x96)
SHA512X_FUNCTION(sha512Avx512, "avx2,bmi2,avx512f,avx512vl")

#undef SHA512X_FUNCTION
#undef SHA512X_ROTR
#undef SHA512X_VROTR
#undef SHA512X_VXOR3
#undef SHA512X_ROUND
#undef SHA512X_SCHEDULE
#undef SHA512X_TWO
#undef SHA512X_FEED_FORWARD
#undef SHA512X_EIGHT_STORED
#undef SHA512X_SIXTEEN

}  // namespace
#endif

// Accepts any number. One that isKnownVariant rejects gives an object with zeroed state on which
// the hashing calls do nothing. 224 is such a number here; createSha224 is the way to get that
// variant.
Sha2::Sha2(int bits) : m_bits(bits), m_sha224(false)
{
    // Both state sets are cleared although a variant uses just one, so copyStateFrom, which copies
    // them all, never reads uninitialised memory.
    memset(m_h32, 0, sizeof(m_h32));
    memset(m_len32, 0, sizeof(m_len32));
    memset(m_h64, 0, sizeof(m_h64));
    memset(m_len64, 0, sizeof(m_len64));
    memset(m_block, 0, sizeof(m_block));
    // Has to come after the clearing, which would otherwise erase the initial hash words.
    Reset();
}

// The state may hold an HMAC pad or a password's first block.
Sha2::~Sha2()
{
    // A plain memset just before an object dies may be dropped by the compiler as a dead store,
    // hence the separate wipe function. Both state sets are covered, so the destructor need not
    // look at the variant.
    secureWipe(m_h32, sizeof(m_h32));
    secureWipe(m_h64, sizeof(m_h64));
    secureWipe(m_block, sizeof(m_block));
}

// The create functions return a heap object that the caller must delete, or null when memory runs
// out.
Sha2* Sha2::createSha160() { return createNewObject(160); }
Sha2* Sha2::createSha256() { return createNewObject(256); }
Sha2* Sha2::createSha384() { return createNewObject(384); }
Sha2* Sha2::createSha512() { return createNewObject(512); }

// The nothrow form turns an allocation failure into a null result, so callers have to test the
// pointer and need not catch an exception.
Sha2* Sha2::createNewObject(int bits) { return new (std::nothrow) Sha2(bits); }

// Reuses the SHA-256 engine. The constructor has already loaded the SHA-256 initial words by the
// time the flag is set, so the second Reset is needed to replace them with sm_H224; without it the
// output would be a truncated SHA-256.
Sha2* Sha2::createSha224()
{
    Sha2* s = createNewObject(256);
    if (s) {
        s->m_sha224 = true;
        s->Reset();
    }
    return s;
}

// Handles 224 apart because it is not a value of m_bits. Any other number goes through unchecked,
// so an unsupported one yields a non-null object whose digestLen is 0, and that is how a caller
// can tell.
Sha2* Sha2::createAny(int bits) { return bits == 224 ? createSha224() : createNewObject(bits); }

// Gives the number of bytes FinalDigest writes, so a caller can size its buffer with it; 64 bytes
// are enough for every variant.
int Sha2::digestLen() const
{
    // Tested first because m_bits is 256 for SHA-224 and the switch would answer 32.
    if (m_sha224)
        return 28;
    switch (m_bits) {
    case 160: return 20;
    case 256: return 32;
    case 384: return 48;
    case 512: return 64;
    default: return 0;
    }
}

// Returns to the start of a message while keeping the variant. m_block is not cleared: with the
// counter at 0 its old bytes no longer count as input, and the destructor wipes them.
void Sha2::Reset()
{
    switch (m_bits) {
    case 160:
        memcpy(m_h32, sm_H160, sizeof(sm_H160));
        m_len32[0] = m_len32[1] = 0;
        break;
    case 256:
        memcpy(m_h32, m_sha224 ? sm_H224 : sm_H256, sizeof(sm_H256));
        m_len32[0] = m_len32[1] = 0;
        break;
    case 384:
        memcpy(m_h64, sm_H384, sizeof(sm_H384));
        m_len64[0] = m_len64[1] = 0;
        break;
    case 512:
        memcpy(m_h64, sm_H512, sizeof(sm_H512));
        m_len64[0] = m_len64[1] = 0;
        break;
    default:
        break;
    }
}

// Compresses m_block as it stands, one block, without touching the length counter or adding
// padding. For an unknown variant it does nothing.
void Sha2::Transform()
{
    if (m_bits == 160 || m_bits == 256)
        transform32(m_block, 1);
    else if (m_bits == 384 || m_bits == 512)
        transform64(m_block, 1);
}

// May be called any number of times; how the message is cut into pieces does not affect the
// digest. Null data, zero length and an unknown variant are ignored without an error.
void Sha2::AddData(const char* data, unsigned int len)
{
    if (!data || len == 0 || !isKnownVariant(m_bits))
        return;
    const unsigned char* p = (const unsigned char*)data;

    // Whole blocks are compressed where they lie in the caller's memory.
    if (m_bits == 160 || m_bits == 256) {
        // b is the number of bytes already waiting in m_block, from 0 to 63, and m_len32 is the
        // message length in bits with the low word in element 0, as FinalDigest reads it.
        unsigned int b = hashCountBytes(m_len32, len, 64);
        // The callback may be handed several blocks at once, which is why the transforms take a
        // count: the vector routines then convert or load their state once per run and not once
        // per block.
        hashFeedBlocks<64>(m_block, b, p, len,
                           [this](const unsigned char* blocks, unsigned n) { transform32(blocks, n); });
        return;
    }

    // Must be read before the counter moves, since it describes the bytes from earlier calls.
    // After 200 bytes the counter is 1600 bits, 1600 >> 3 is 200, and 200 & 127 leaves 72 bytes in
    // m_block.
    unsigned int b = (unsigned int)(m_len64[0] >> 3) & 127;
    // Widened before the shift: a len of 512 MiB or more, times 8, no longer fits in 32 bits.
    uint64_t addBits = (uint64_t)len << 3;
    m_len64[0] += addBits;
    // Unsigned addition wraps, so a sum smaller than what was added means a carry. With the low
    // word at 2^64 - 8, adding 16 bits leaves 8, and 8 < 16 raises the high word.
    if (m_len64[0] < addBits)
        m_len64[1]++;
    hashFeedBlocks<128>(m_block, b, p, len,
                        [this](const unsigned char* blocks, unsigned n) { transform64(blocks, n); });
}

// Ends the message and writes digestLen() bytes to out, which must have that much room. For a null
// out or an unknown variant it returns early, leaving out unwritten and the state as it was. To
// get the digest of a message still in progress, finish a copy from createCopy, as this call pads
// and then resets the object it runs on.
void Sha2::FinalDigest(char* out)
{
    if (!out || !isKnownVariant(m_bits))
        return;
    unsigned char* o = (unsigned char*)out;

    if (m_bits == 160 || m_bits == 256) {
        unsigned char length[8];
        // The length field is big-endian with the high word first. A 3-byte message has m_len32[0]
        // = 24, so the eight bytes are seven zeros and 0x18. The field is built before padding
        // starts, so it covers the message alone.
        hashStore32be(length, m_len32[1]);
        hashStore32be(length + 4, m_len32[0]);
        hashPadFinal<64, 8>(m_block, (m_len32[0] >> 3) & 63, length,
                            [this](const unsigned char* blocks, unsigned n) { transform32(blocks, n); });
        // Truncation happens here and nowhere earlier: SHA-224 keeps 7 of its 8 words, 28 bytes,
        // although all 8 take part in the compression.
        int words = (m_bits == 160) ? 5 : m_sha224 ? 7 : 8;
        for (int i = 0; i < words; ++i)
            hashStore32be(o + 4 * i, m_h32[i]);
    } else {
        // The wider variants use a 128-bit length, which is why m_len64 has a second word and the
        // padding call is given 16 where the other branch has 8.
        unsigned char length[16];
        store64be(length, m_len64[1]);
        store64be(length + 8, m_len64[0]);
        hashPadFinal<128, 16>(m_block, (unsigned int)(m_len64[0] >> 3) & 127, length,
                              [this](const unsigned char* blocks, unsigned n) { transform64(blocks, n); });
        // SHA-384 keeps 6 words of 8 bytes, 48 in all, and leaves the last two out of the digest.
        int words = (m_bits == 384) ? 6 : 8;
        for (int i = 0; i < words; ++i)
            store64be(o + 8 * i, m_h64[i]);
    }
    // Leaves the object ready for a new message of the same variant, so callers need no Reset of
    // their own between digests.
    Reset();
}

// Clones the hash in mid-message, which allows a common prefix to be hashed once and continued in
// different ways. The 0 is a placeholder that copyStateFrom replaces together with all the rest.
// The caller owns the copy; null means no memory.
Sha2* Sha2::createCopy()
{
    Sha2* copy = createNewObject(0);
    if (!copy)
        return nullptr;
    copy->copyStateFrom(*this);
    return copy;
}

// Takes over the variant as well as the progress, so a SHA-256 object can become a SHA-512 one;
// whatever this object had hashed so far is lost.
void Sha2::copyStateFrom(const Sha2& other)
{
    // memcpy with source and destination overlapping is undefined, and a self-copy would have
    // nothing to do.
    if (&other == this)
        return;
    m_bits = other.m_bits;
    m_sha224 = other.m_sha224;
    // The state, the counter and the partial block belong together: the counter says how many
    // bytes of m_block are valid, so copying one without the others would corrupt the digest.
    memcpy(m_h32, other.m_h32, sizeof(m_h32));
    memcpy(m_len32, other.m_len32, sizeof(m_len32));
    memcpy(m_h64, other.m_h64, sizeof(m_h64));
    memcpy(m_len64, other.m_len64, sizeof(m_len64));
    memcpy(m_block, other.m_block, sizeof(m_block));
}

// Runs numBlocks blocks of 64 bytes through m_h32. It neither counts nor pads, which is left to
// AddData and FinalDigest, and it serves SHA-1, SHA-224 and SHA-256 alike.
void Sha2::transform32(const unsigned char* blocks, unsigned int numBlocks)
{
    // SHA-1 shares the block size, counter and padding with SHA-256 but not the rounds, so only
    // this step is handed to the other class.
    if (m_bits == 160) {
        Sha1::compressBlocks(m_h32, blocks, numBlocks);
        return;
    }
#ifdef VORN_SHA2_X86
    // The three flags mirror the target list of sha256ShaNi, which uses instructions from each; if
    // that list grows, this test has to grow with it.
    if (cpuHas(CPU_SHA | CPU_SSE41 | CPU_SSSE3)) {
        sha256ShaNi(m_h32, blocks, numBlocks);
        return;
    }
#endif

    // Holds just the last 16 schedule words, the furthest back that a new word reaches; each later
    // round overwrites the oldest one.
    uint32_t w[16];
    uint32_t a = m_h32[0], b = m_h32[1], c = m_h32[2], d = m_h32[3];
    uint32_t e = m_h32[4], f = m_h32[5], g = m_h32[6], h = m_h32[7];

    for (; numBlocks; --numBlocks, blocks += 64) {
        // The round constants are written out here as literals, while sha256ShaNi reads them from
        // sm_K256, so the two sets have to stay identical. The words shift by one name per line,
        // and every eighth line starts again at a.
        SHA256_R0(a, b, c, d, e, f, g, h, 0, 0x428a2f98u);
        SHA256_R0(h, a, b, c, d, e, f, g, 1, 0x71374491u);
        SHA256_R0(g, h, a, b, c, d, e, f, 2, 0xb5c0fbcfu);
        SHA256_R0(f, g, h, a, b, c, d, e, 3, 0xe9b5dba5u);
        SHA256_R0(e, f, g, h, a, b, c, d, 4, 0x3956c25bu);
        SHA256_R0(d, e, f, g, h, a, b, c, 5, 0x59f111f1u);
        SHA256_R0(c, d, e, f, g, h, a, b, 6, 0x923f82a4u);
        SHA256_R0(b, c, d, e, f, g, h, a, 7, 0xab1c5ed5u);
        SHA256_R0(a, b, c, d, e, f, g, h, 8, 0xd807aa98u);
        SHA256_R0(h, a, b, c, d, e, f, g, 9, 0x12835b01u);
        SHA256_R0(g, h, a, b, c, d, e, f, 10, 0x243185beu);
        SHA256_R0(f, g, h, a, b, c, d, e, 11, 0x550c7dc3u);
        SHA256_R0(e, f, g, h, a, b, c, d, 12, 0x72be5d74u);
        SHA256_R0(d, e, f, g, h, a, b, c, 13, 0x80deb1feu);
        SHA256_R0(c, d, e, f, g, h, a, b, 14, 0x9bdc06a7u);
        SHA256_R0(b, c, d, e, f, g, h, a, 15, 0xc19bf174u);
        // From here on the block is no longer read; each round makes its own word from the window,
        // so these lines depend on running in this exact order.
        SHA256_R1(a, b, c, d, e, f, g, h, 16, 0xe49b69c1u);
        SHA256_R1(h, a, b, c, d, e, f, g, 17, 0xefbe4786u);
        SHA256_R1(g, h, a, b, c, d, e, f, 18, 0x0fc19dc6u);
        SHA256_R1(f, g, h, a, b, c, d, e, 19, 0x240ca1ccu);
        SHA256_R1(e, f, g, h, a, b, c, d, 20, 0x2de92c6fu);
        SHA256_R1(d, e, f, g, h, a, b, c, 21, 0x4a7484aau);
        SHA256_R1(c, d, e, f, g, h, a, b, 22, 0x5cb0a9dcu);
        SHA256_R1(b, c, d, e, f, g, h, a, 23, 0x76f988dau);
        SHA256_R1(a, b, c, d, e, f, g, h, 24, 0x983e5152u);
        SHA256_R1(h, a, b, c, d, e, f, g, 25, 0xa831c66du);
        SHA256_R1(g, h, a, b, c, d, e, f, 26, 0xb00327c8u);
        SHA256_R1(f, g, h, a, b, c, d, e, 27, 0xbf597fc7u);
        SHA256_R1(e, f, g, h, a, b, c, d, 28, 0xc6e00bf3u);
        SHA256_R1(d, e, f, g, h, a, b, c, 29, 0xd5a79147u);
        SHA256_R1(c, d, e, f, g, h, a, b, 30, 0x06ca6351u);
        SHA256_R1(b, c, d, e, f, g, h, a, 31, 0x14292967u);
        SHA256_R1(a, b, c, d, e, f, g, h, 32, 0x27b70a85u);
        SHA256_R1(h, a, b, c, d, e, f, g, 33, 0x2e1b2138u);
        SHA256_R1(g, h, a, b, c, d, e, f, 34, 0x4d2c6dfcu);
        SHA256_R1(f, g, h, a, b, c, d, e, 35, 0x53380d13u);
        SHA256_R1(e, f, g, h, a, b, c, d, 36, 0x650a7354u);
        SHA256_R1(d, e, f, g, h, a, b, c, 37, 0x766a0abbu);
        SHA256_R1(c, d, e, f, g, h, a, b, 38, 0x81c2c92eu);
        SHA256_R1(b, c, d, e, f, g, h, a, 39, 0x92722c85u);
        SHA256_R1(a, b, c, d, e, f, g, h, 40, 0xa2bfe8a1u);
        SHA256_R1(h, a, b, c, d, e, f, g, 41, 0xa81a664bu);
        SHA256_R1(g, h, a, b, c, d, e, f, 42, 0xc24b8b70u);
        SHA256_R1(f, g, h, a, b, c, d, e, 43, 0xc76c51a3u);
        SHA256_R1(e, f, g, h, a, b, c, d, 44, 0xd192e819u);
        SHA256_R1(d, e, f, g, h, a, b, c, 45, 0xd6990624u);
        SHA256_R1(c, d, e, f, g, h, a, b, 46, 0xf40e3585u);
        SHA256_R1(b, c, d, e, f, g, h, a, 47, 0x106aa070u);
        SHA256_R1(a, b, c, d, e, f, g, h, 48, 0x19a4c116u);
        SHA256_R1(h, a, b, c, d, e, f, g, 49, 0x1e376c08u);
        SHA256_R1(g, h, a, b, c, d, e, f, 50, 0x2748774cu);
        SHA256_R1(f, g, h, a, b, c, d, e, 51, 0x34b0bcb5u);
        SHA256_R1(e, f, g, h, a, b, c, d, 52, 0x391c0cb3u);
        SHA256_R1(d, e, f, g, h, a, b, c, 53, 0x4ed8aa4au);
        SHA256_R1(c, d, e, f, g, h, a, b, 54, 0x5b9cca4fu);
        SHA256_R1(b, c, d, e, f, g, h, a, 55, 0x682e6ff3u);
        SHA256_R1(a, b, c, d, e, f, g, h, 56, 0x748f82eeu);
        SHA256_R1(h, a, b, c, d, e, f, g, 57, 0x78a5636fu);
        SHA256_R1(g, h, a, b, c, d, e, f, 58, 0x84c87814u);
        SHA256_R1(f, g, h, a, b, c, d, e, 59, 0x8cc70208u);
        SHA256_R1(e, f, g, h, a, b, c, d, 60, 0x90befffau);
        SHA256_R1(d, e, f, g, h, a, b, c, 61, 0xa4506cebu);
        SHA256_R1(c, d, e, f, g, h, a, b, 62, 0xbef9a3f7u);
        SHA256_R1(b, c, d, e, f, g, h, a, 63, 0xc67178f2u);

        // 64 rounds are a multiple of 8, so the names match the state words again. The double
        // assignment updates the member and the local together, so the next block starts from the
        // new chaining value without a reload.
        a = (m_h32[0] += a);
        b = (m_h32[1] += b);
        c = (m_h32[2] += c);
        d = (m_h32[3] += d);
        e = (m_h32[4] += e);
        f = (m_h32[5] += f);
        g = (m_h32[6] += g);
        h = (m_h32[7] += h);
    }
}

// The counterpart of transform32 for SHA-384 and SHA-512, with blocks of 128 bytes and the state
// in m_h64. It does not look at m_bits, because the two variants compress identically.
void Sha2::transform64(const unsigned char* blocks, unsigned int numBlocks)
{
#ifdef VORN_SHA2_X86
    // Asked before the plain AVX2 test, since a CPU that passes this one passes that one too and
    // would never get to the faster routine.
    if (cpuHas(CPU_AVX512 | CPU_AVX2 | CPU_BMI2)) {
        // Takes blocks in pairs, so longer runs gain most. For 3 blocks the first pass does two
        // and the second does the third alone, loading it into both lanes and leaving the loop
        // before the second lane's rounds.
        sha512Avx512(m_h64, blocks, numBlocks);
        return;
    }
    if (cpuHas(CPU_AVX2 | CPU_BMI2)) {
#ifdef VORN_SHA512_AVX2_ASM
        // The table is passed as an argument because it sits in an unnamed namespace, so its
        // symbol cannot be named from another object file.
        vornSha512Avx2(m_h64, blocks, numBlocks, kSha512KPairs.v);
#else
        sha512Avx2(m_h64, blocks, numBlocks);
#endif
        return;
    }
#endif
    // Reached when the CPU checks fail or the build is for another architecture; the result has to
    // equal that of the vector routines.
    uint64_t w[16];
    uint64_t a = m_h64[0], b = m_h64[1], c = m_h64[2], d = m_h64[3];
    uint64_t e = m_h64[4], f = m_h64[5], g = m_h64[6], h = m_h64[7];

    for (; numBlocks; --numBlocks, blocks += 128) {
        // These literals repeat sm_K512, from which the vector routines take their constants
        // through kSha512KPairs. A change to one has to be made in the other, or the digest would
        // depend on the CPU.
        SHA512_R0(a, b, c, d, e, f, g, h, 0, 0x428a2f98d728ae22ULL);
        SHA512_R0(h, a, b, c, d, e, f, g, 1, 0x7137449123ef65cdULL);
        SHA512_R0(g, h, a, b, c, d, e, f, 2, 0xb5c0fbcfec4d3b2fULL);
        SHA512_R0(f, g, h, a, b, c, d, e, 3, 0xe9b5dba58189dbbcULL);
        SHA512_R0(e, f, g, h, a, b, c, d, 4, 0x3956c25bf348b538ULL);
        SHA512_R0(d, e, f, g, h, a, b, c, 5, 0x59f111f1b605d019ULL);
        SHA512_R0(c, d, e, f, g, h, a, b, 6, 0x923f82a4af194f9bULL);
        SHA512_R0(b, c, d, e, f, g, h, a, 7, 0xab1c5ed5da6d8118ULL);
        SHA512_R0(a, b, c, d, e, f, g, h, 8, 0xd807aa98a3030242ULL);
        SHA512_R0(h, a, b, c, d, e, f, g, 9, 0x12835b0145706fbeULL);
        SHA512_R0(g, h, a, b, c, d, e, f, 10, 0x243185be4ee4b28cULL);
        SHA512_R0(f, g, h, a, b, c, d, e, 11, 0x550c7dc3d5ffb4e2ULL);
        SHA512_R0(e, f, g, h, a, b, c, d, 12, 0x72be5d74f27b896fULL);
        SHA512_R0(d, e, f, g, h, a, b, c, 13, 0x80deb1fe3b1696b1ULL);
        SHA512_R0(c, d, e, f, g, h, a, b, 14, 0x9bdc06a725c71235ULL);
        SHA512_R0(b, c, d, e, f, g, h, a, 15, 0xc19bf174cf692694ULL);
        // The window is full after the first sixteen rounds, and the remaining 64 rounds derive
        // their words from it.
        SHA512_R1(a, b, c, d, e, f, g, h, 16, 0xe49b69c19ef14ad2ULL);
        SHA512_R1(h, a, b, c, d, e, f, g, 17, 0xefbe4786384f25e3ULL);
        SHA512_R1(g, h, a, b, c, d, e, f, 18, 0x0fc19dc68b8cd5b5ULL);
        SHA512_R1(f, g, h, a, b, c, d, e, 19, 0x240ca1cc77ac9c65ULL);
        SHA512_R1(e, f, g, h, a, b, c, d, 20, 0x2de92c6f592b0275ULL);
        SHA512_R1(d, e, f, g, h, a, b, c, 21, 0x4a7484aa6ea6e483ULL);
        SHA512_R1(c, d, e, f, g, h, a, b, 22, 0x5cb0a9dcbd41fbd4ULL);
        SHA512_R1(b, c, d, e, f, g, h, a, 23, 0x76f988da831153b5ULL);
        SHA512_R1(a, b, c, d, e, f, g, h, 24, 0x983e5152ee66dfabULL);
        SHA512_R1(h, a, b, c, d, e, f, g, 25, 0xa831c66d2db43210ULL);
        SHA512_R1(g, h, a, b, c, d, e, f, 26, 0xb00327c898fb213fULL);
        SHA512_R1(f, g, h, a, b, c, d, e, 27, 0xbf597fc7beef0ee4ULL);
        SHA512_R1(e, f, g, h, a, b, c, d, 28, 0xc6e00bf33da88fc2ULL);
        SHA512_R1(d, e, f, g, h, a, b, c, 29, 0xd5a79147930aa725ULL);
        SHA512_R1(c, d, e, f, g, h, a, b, 30, 0x06ca6351e003826fULL);
        SHA512_R1(b, c, d, e, f, g, h, a, 31, 0x142929670a0e6e70ULL);
        SHA512_R1(a, b, c, d, e, f, g, h, 32, 0x27b70a8546d22ffcULL);
        SHA512_R1(h, a, b, c, d, e, f, g, 33, 0x2e1b21385c26c926ULL);
        SHA512_R1(g, h, a, b, c, d, e, f, 34, 0x4d2c6dfc5ac42aedULL);
        SHA512_R1(f, g, h, a, b, c, d, e, 35, 0x53380d139d95b3dfULL);
        SHA512_R1(e, f, g, h, a, b, c, d, 36, 0x650a73548baf63deULL);
        SHA512_R1(d, e, f, g, h, a, b, c, 37, 0x766a0abb3c77b2a8ULL);
        SHA512_R1(c, d, e, f, g, h, a, b, 38, 0x81c2c92e47edaee6ULL);
        SHA512_R1(b, c, d, e, f, g, h, a, 39, 0x92722c851482353bULL);
        SHA512_R1(a, b, c, d, e, f, g, h, 40, 0xa2bfe8a14cf10364ULL);
        SHA512_R1(h, a, b, c, d, e, f, g, 41, 0xa81a664bbc423001ULL);
        SHA512_R1(g, h, a, b, c, d, e, f, 42, 0xc24b8b70d0f89791ULL);
        SHA512_R1(f, g, h, a, b, c, d, e, 43, 0xc76c51a30654be30ULL);
        SHA512_R1(e, f, g, h, a, b, c, d, 44, 0xd192e819d6ef5218ULL);
        SHA512_R1(d, e, f, g, h, a, b, c, 45, 0xd69906245565a910ULL);
        SHA512_R1(c, d, e, f, g, h, a, b, 46, 0xf40e35855771202aULL);
        SHA512_R1(b, c, d, e, f, g, h, a, 47, 0x106aa07032bbd1b8ULL);
        SHA512_R1(a, b, c, d, e, f, g, h, 48, 0x19a4c116b8d2d0c8ULL);
        SHA512_R1(h, a, b, c, d, e, f, g, 49, 0x1e376c085141ab53ULL);
        SHA512_R1(g, h, a, b, c, d, e, f, 50, 0x2748774cdf8eeb99ULL);
        SHA512_R1(f, g, h, a, b, c, d, e, 51, 0x34b0bcb5e19b48a8ULL);
        SHA512_R1(e, f, g, h, a, b, c, d, 52, 0x391c0cb3c5c95a63ULL);
        SHA512_R1(d, e, f, g, h, a, b, c, 53, 0x4ed8aa4ae3418acbULL);
        SHA512_R1(c, d, e, f, g, h, a, b, 54, 0x5b9cca4f7763e373ULL);
        SHA512_R1(b, c, d, e, f, g, h, a, 55, 0x682e6ff3d6b2b8a3ULL);
        SHA512_R1(a, b, c, d, e, f, g, h, 56, 0x748f82ee5defb2fcULL);
        SHA512_R1(h, a, b, c, d, e, f, g, 57, 0x78a5636f43172f60ULL);
        SHA512_R1(g, h, a, b, c, d, e, f, 58, 0x84c87814a1f0ab72ULL);
        SHA512_R1(f, g, h, a, b, c, d, e, 59, 0x8cc702081a6439ecULL);
        SHA512_R1(e, f, g, h, a, b, c, d, 60, 0x90befffa23631e28ULL);
        SHA512_R1(d, e, f, g, h, a, b, c, 61, 0xa4506cebde82bde9ULL);
        SHA512_R1(c, d, e, f, g, h, a, b, 62, 0xbef9a3f7b2c67915ULL);
        SHA512_R1(b, c, d, e, f, g, h, a, 63, 0xc67178f2e372532bULL);
        SHA512_R1(a, b, c, d, e, f, g, h, 64, 0xca273eceea26619cULL);
        SHA512_R1(h, a, b, c, d, e, f, g, 65, 0xd186b8c721c0c207ULL);
        SHA512_R1(g, h, a, b, c, d, e, f, 66, 0xeada7dd6cde0eb1eULL);
        SHA512_R1(f, g, h, a, b, c, d, e, 67, 0xf57d4f7fee6ed178ULL);
        SHA512_R1(e, f, g, h, a, b, c, d, 68, 0x06f067aa72176fbaULL);
        SHA512_R1(d, e, f, g, h, a, b, c, 69, 0x0a637dc5a2c898a6ULL);
        SHA512_R1(c, d, e, f, g, h, a, b, 70, 0x113f9804bef90daeULL);
        SHA512_R1(b, c, d, e, f, g, h, a, 71, 0x1b710b35131c471bULL);
        SHA512_R1(a, b, c, d, e, f, g, h, 72, 0x28db77f523047d84ULL);
        SHA512_R1(h, a, b, c, d, e, f, g, 73, 0x32caab7b40c72493ULL);
        SHA512_R1(g, h, a, b, c, d, e, f, 74, 0x3c9ebe0a15c9bebcULL);
        SHA512_R1(f, g, h, a, b, c, d, e, 75, 0x431d67c49c100d4cULL);
        SHA512_R1(e, f, g, h, a, b, c, d, 76, 0x4cc5d4becb3e42b6ULL);
        SHA512_R1(d, e, f, g, h, a, b, c, 77, 0x597f299cfc657e2aULL);
        SHA512_R1(c, d, e, f, g, h, a, b, 78, 0x5fcb6fab3ad6faecULL);
        SHA512_R1(b, c, d, e, f, g, h, a, 79, 0x6c44198c4a475817ULL);

        // 80 rounds also divide evenly by 8, so here too each local lines up with its own state
        // word.
        a = (m_h64[0] += a);
        b = (m_h64[1] += b);
        c = (m_h64[2] += c);
        d = (m_h64[3] += d);
        e = (m_h64[4] += e);
        f = (m_h64[5] += f);
        g = (m_h64[6] += g);
        h = (m_h64[7] += h);
    }
}

namespace {

// Hashes one contiguous range with an engine on the stack, whose destructor wipes the state on
// return. Null data or a zero len gives the digest of the empty message. The input is read
// completely before out is touched, so out may be the buffer that data points into.
bool digestBytes(int bits, const unsigned char* data, unsigned int len, DataBuffer& out)
{
    Sha2 s(bits);
    s.AddData((const char*)data, len);
    unsigned char digest[64];
    s.FinalDigest((char*)digest);
    // The digest goes behind whatever out already holds, so a caller who wants the digest alone
    // must pass an empty buffer.
    out.append(digest, (unsigned int)s.digestLen());
    return true;
}

// Hashes the ranges of the set in the order they are visited, as though they were joined into one
// message, without building that joined copy. Where one range ends and the next begins has no
// influence on the digest.
bool digestSet(int bits, _vnBufferSet& set, DataBuffer& out)
{
    Sha2 s(bits);
    set.forEachRange([&s](const unsigned char* p, unsigned len) { s.AddData((const char*)p, len); });
    unsigned char digest[64];
    s.FinalDigest((char*)digest);
    out.append(digest, (unsigned int)s.digestLen());
    return true;
}

}  // namespace

// The one-call digests keep their engine on the stack: nothing to allocate,
// so they cannot fail.
bool Sha2::calcSha256(const DataBuffer& in, DataBuffer& out) { return digestBytes(256, in.getData2(), in.getSize(), out); }
// These overloads differ in the bits value alone, and that value fixes how much is appended: 32,
// 48 or 64 bytes.
bool Sha2::calcSha384(const DataBuffer& in, DataBuffer& out) { return digestBytes(384, in.getData2(), in.getSize(), out); }
bool Sha2::calcSha512(const DataBuffer& in, DataBuffer& out) { return digestBytes(512, in.getData2(), in.getSize(), out); }

// For callers holding a raw pointer and length; the memory has to stay valid only for the duration
// of the call.
bool Sha2::calcSha256_bytes(const unsigned char* data, unsigned int len, DataBuffer& out) { return digestBytes(256, data, len, out); }
bool Sha2::calcSha384_bytes(const unsigned char* data, unsigned int len, DataBuffer& out) { return digestBytes(384, data, len, out); }
bool Sha2::calcSha512_bytes(const unsigned char* data, unsigned int len, DataBuffer& out) { return digestBytes(512, data, len, out); }

// For data scattered over several buffers; the digest equals that of the _bytes form run over the
// same bytes laid end to end.
bool Sha2::calcSha256_bufferSet(_vnBufferSet& set, DataBuffer& out) { return digestSet(256, set, out); }
bool Sha2::calcSha384_bufferSet(_vnBufferSet& set, DataBuffer& out) { return digestSet(384, set, out); }
bool Sha2::calcSha512_bufferSet(_vnBufferSet& set, DataBuffer& out) { return digestSet(512, set, out); }

namespace {

// Hashes a stream of unknown length, feeding each chunk to the engine as it is read. It returns
// false if the engine cannot be allocated or the read does not end in Done. Unlike an abort, those
// other failures leave out as it was, so a caller must go by the return value and not by whether
// out is empty.
bool digestSource(int bits, const char* abortMessage, DataSource& src, DataBuffer& out, ProgressMonitor* pm,
                  LogBase& log, DataBuffer* copy)
{
    Sha2* s = Sha2::createNewObject(bits);
    if (!s)
        return false;
    // The lambda holds the raw pointer s, which is valid because s is deleted only after
    // hashReadSource has returned.
    HashSourceResult r = hashReadSource(src, pm, log, copy, abortMessage, [s](const unsigned char* p, unsigned int n) {
        s->AddData((const char*)p, n);
    });
    if (r != HashSourceResult::Done) {
        // After an abort out holds nothing at all, not even what it held before.
        if (r == HashSourceResult::Aborted)
            out.clear();
        // Each exit after the allocation has to delete s itself, which also runs the destructor
        // that wipes the partial state.
        delete s;
        return false;
    }
    unsigned char digest[64];
    s->FinalDigest((char*)digest);
    out.append(digest, (unsigned int)s->digestLen());
    delete s;
    return true;
}

}  // namespace

// Returns true once the source has been read to its end and 32 bytes have been appended to out.
// The pm, log and copy arguments are handed on to the reading loop and are not used for the
// hashing itself.
bool Sha2::calcSha256DataSource(DataSource& src, DataBuffer& out, ProgressMonitor* pm, LogBase& log, DataBuffer* copy)
{
    return digestSource(256, "SHA-256 aborted by application", src, out, pm, log, copy);
}

// Appends 48 bytes on success; failures and aborts act on out as described at digestSource.
bool Sha2::calcSha384DataSource(DataSource& src, DataBuffer& out, ProgressMonitor* pm, LogBase& log, DataBuffer* copy)
{
    return digestSource(384, "SHA-384 aborted by application", src, out, pm, log, copy);
}

// Appends 64 bytes on success. The message text is the only thing besides the bits value that sets
// these three wrappers apart, so an abort can be traced to its algorithm.
bool Sha2::calcSha512DataSource(DataSource& src, DataBuffer& out, ProgressMonitor* pm, LogBase& log, DataBuffer* copy)
{
    return digestSource(512, "SHA-512 aborted by application", src, out, pm, log, copy);
}
