#include "crypto/VornDes.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "crypto/CipherResult.h"
#include "crypto/CryptoWipe.h"
#include "frame/LogBase.h"

namespace {

// FIPS 46-3 tables; bit 1 is the most significant bit of the block.
constexpr unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
const unsigned char kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const unsigned char kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
const unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
constexpr unsigned char kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3, 4,  9,  7, 2,  13, 12, 0,  5,  10, 3, 13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6, 9,  11, 5, 0,  14, 7,  11, 10, 4,  13, 1, 5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3,  15, 4, 2,  11, 6,  7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1, 13, 12, 7,  11, 4,  2,  8, 13, 7, 0,  9,  3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6, 4,  9,  8,  15, 3, 0, 11, 1,  2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6, 9,  8,  7, 4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8, 11, 5,  6, 15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1, 3, 14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6,  8,  5,  3, 15, 13, 0,  14, 9, 14, 11, 2,  12, 4, 7,
     13, 1,  5,  0,  15, 10, 3,  9,  8,  6,  4, 2,  1,  11, 10, 13, 7, 8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7,  1,  14, 2, 13, 6,  15, 0,  9,  10, 4, 5, 3},
    {12, 1,  10, 15, 9,  2,  6,  8,  0,  13, 3, 4,  14, 7,  5,  11, 10, 15, 4,  2,  7, 12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9, 14, 15, 5,  2,  8,  12, 3,  7,  0,  4, 10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1, 7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1, 13, 0,  11, 7,  4, 9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7, 1,  15, 13, 8,  10, 3,
     7,  4,  12, 5, 6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2, 0,  6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5, 6,  11},
};

#if defined(__GNUC__)
#define DES_INLINE inline __attribute__((always_inline))
#else
#define DES_INLINE inline
#endif

inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Each S-box merged with P, its entries at the byte offsets the round
// function's masked key words form directly. Outputs and both halves are
// kept rotated right by one bit, which puts the expansion's even groups at
// bits 2..7 of each byte of R and the odd ones there after a rotation by 4.
// The lookups depend on key and data, as in other table implementations
// of this cipher; no constant-time claim.
struct SpTables {
    uint32_t sp[8][64]{};

    constexpr SpTables()
    {
        for (int box = 0; box < 8; ++box) {
            for (int v = 0; v < 64; ++v) {
                int row = ((v >> 4) & 2) | (v & 1);
                int col = (v >> 1) & 15;
                uint32_t pre = (uint32_t)kS[box][16 * row + col] << (28 - 4 * box);
                uint32_t post = 0;
                for (int j = 0; j < 32; ++j)
                    if (pre & (0x80000000u >> (kP[j] - 1)))
                        post |= 0x80000000u >> j;
                sp[box][v] = (post >> 1) | (post << 31);
            }
        }
    }
};

constexpr SpTables kSp;

// Keeps the compiler from folding the XOR tree of a round into one serial
// chain, which would lengthen the path from round to round.
DES_INLINE void keepApart(uint32_t& x)
{
#if defined(__GNUC__)
    __asm__("" : "+r"(x));
#else
    (void)x;
#endif
}

inline uint32_t spAt(const unsigned char* box, uint32_t offset)
{
    return *reinterpret_cast<const uint32_t*>(box + offset);
}

// The tables' address, opaque to the compiler so that it keeps one base
// register for all eight tables, which leaves registers for blocks side
// by side.
DES_INLINE const unsigned char* spBase()
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&kSp);
#if defined(__GNUC__)
    __asm__("" : "+r"(p));
#endif
    return p;
}

// One round, l ^= f(r, k), from the keyed words u = r ^ k[0] and
// v = r ^ k[1]. k[0] holds the pieces of S-boxes 1, 3, 5, 7 as bits 2..7 of
// bytes 3..0, where u has their inputs; k[1] those of 2, 4, 6, 8, which
// straddle bytes, at bits 22..27, 14..19, 6..11 and 30..3, so that a shift
// or, for the last, a rotation brings each to its table offset.
// The serial chain joins the lookups to l as they arrive; blocks side by
// side take a plain tree, which schedules better among them.
template <bool Serial>
DES_INLINE void desRound(const unsigned char* sp, uint32_t& l, uint32_t r, const uint32_t* k)
{
    uint32_t u = r ^ k[0];
    uint32_t v = r ^ k[1];
    uint32_t s7 = spAt(sp + 6 * 256, u & 0xFC);
    uint32_t s8 = spAt(sp + 7 * 256, rotl(v, 4) & 0xFC);
    uint32_t p0 = spAt(sp + 4 * 256, (u >> 8) & 0xFC) ^ spAt(sp + 2 * 256, (u >> 16) & 0xFC);
    uint32_t p1 = spAt(sp, (u >> 24) & 0xFC) ^ spAt(sp + 256, (v >> 20) & 0xFC);
    uint32_t p2 = spAt(sp + 3 * 256, (v >> 12) & 0xFC) ^ spAt(sp + 5 * 256, (v >> 4) & 0xFC);
    keepApart(p0);
    keepApart(p1);
    keepApart(p2);
    if (Serial) {
        l ^= s7;
        keepApart(l);
        l ^= s8;
        keepApart(l);
        p1 ^= p2;
        keepApart(p1);
        l ^= p0;
        keepApart(l);
        l ^= p1;
    } else {
        s7 ^= s8;
        p0 ^= p1;
        keepApart(s7);
        keepApart(p0);
        s7 ^= p2;
        keepApart(s7);
        l ^= s7 ^ p0;
    }
}

// Sixteen rounds over N independent blocks, interleaved round by round. The
// halves' final swap is left to the caller's naming.
template <int N>
DES_INLINE void desPass(const unsigned char* sp, uint32_t* l, uint32_t* r, const uint32_t* ks)
{
    for (int round = 0; round < 16; round += 2) {
        for (int b = 0; b < N; ++b)
            desRound<N == 1>(sp, l[b], r[b], ks + 2 * round);
        for (int b = 0; b < N; ++b)
            desRound<N == 1>(sp, r[b], l[b], ks + 2 * round + 2);
    }
}

// One or three passes of a 32- or 96-word schedule; the final and initial
// permutations between passes cancel, the swap becomes a change of names.
// In and out are (first, second) half pairs past the initial permutation.
template <int N, bool Triple>
DES_INLINE void desCore(const unsigned char* sp, uint32_t* a, uint32_t* b, const uint32_t* ks)
{
    desPass<N>(sp, a, b, ks);
    if (Triple) {
        desPass<N>(sp, b, a, ks + 32);
        desPass<N>(sp, a, b, ks + 64);
    }
    for (int i = 0; i < N; ++i) {
        uint32_t tmp = a[i];
        a[i] = b[i];
        b[i] = tmp;
    }
}

// Independent blocks run three side by side: enough to hide a round's
// latency, few enough for the registers.
constexpr int kWays = 3;

inline uint32_t load32(const unsigned char* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

inline void store32(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// Exchanges the bits of a under mask << n with those of b under mask.
inline void swapMove(uint32_t& a, uint32_t& b, int n, uint32_t mask)
{
    uint32_t w = ((a >> n) ^ b) & mask;
    b ^= w;
    a ^= w << n;
}

// The initial permutation of an 8-byte block as swaps of bit groups
// between the two words, then the one-bit rotation the rounds work in.
inline void initialPermutation(const unsigned char* in, uint32_t& a, uint32_t& b)
{
    uint32_t l = load32(in), r = load32(in + 4);
    swapMove(l, r, 4, 0x0F0F0F0Fu);
    swapMove(l, r, 16, 0x0000FFFFu);
    swapMove(r, l, 2, 0x33333333u);
    swapMove(r, l, 8, 0x00FF00FFu);
    r = rotl(r, 1);
    uint32_t w = (l ^ r) & 0xAAAAAAAAu;
    l ^= w;
    r ^= w;
    a = rotr(l, 1);
    b = rotr(r, 2);
}

// Its inverse; every step above undone in reverse order.
inline void finalPermutation(uint32_t a, uint32_t b, unsigned char* out)
{
    uint32_t l = rotl(a, 1), r = rotl(b, 2);
    uint32_t w = (l ^ r) & 0xAAAAAAAAu;
    l ^= w;
    r ^= w;
    r = rotr(r, 1);
    swapMove(r, l, 8, 0x00FF00FFu);
    swapMove(r, l, 2, 0x33333333u);
    swapMove(l, r, 16, 0x0000FFFFu);
    swapMove(l, r, 4, 0x0F0F0F0Fu);
    store32(out, l);
    store32(out + 4, r);
}

// n whole blocks through desCore, N at a time while they last. The
// permutations are linear, so an XOR with a block (the CBC and CFB chain,
// a CFB data block) can happen on either side of them.
template <bool Triple>
void blocksEcb(const uint32_t* ks, const unsigned char* in, unsigned char* out, unsigned n)
{
    constexpr int N = kWays;
    unsigned off = 0;
    for (; off + 8 * N <= n; off += 8 * N) {
        uint32_t a[N], b[N];
        for (int i = 0; i < N; ++i)
            initialPermutation(in + off + 8 * i, a[i], b[i]);
        desCore<N, Triple>(spBase(), a, b, ks);
        for (int i = 0; i < N; ++i)
            finalPermutation(a[i], b[i], out + off + 8 * i);
    }
    for (; off + 8 <= n; off += 8) {
        uint32_t a, b;
        initialPermutation(in + off, a, b);
        desCore<1, Triple>(spBase(), &a, &b, ks);
        finalPermutation(a, b, out + off);
    }
}

// M blocks of CBC decryption, or of CFB decryption when Cfb (which
// enciphers the previous ciphertext block and XORs the current one); pa, pb
// carry the previous ciphertext block, permuted.
template <int M, bool Triple, bool Cfb>
inline void chainDecryptStep(const uint32_t* ks, uint32_t& pa, uint32_t& pb, const unsigned char* in,
                             unsigned char* out)
{
    uint32_t a[M], b[M], ca[M + 1], cb[M + 1];
    ca[0] = pa;
    cb[0] = pb;
    for (int i = 0; i < M; ++i)
        initialPermutation(in + 8 * i, ca[i + 1], cb[i + 1]);
    for (int i = 0; i < M; ++i) {
        a[i] = ca[Cfb ? i : i + 1];
        b[i] = cb[Cfb ? i : i + 1];
    }
    desCore<M, Triple>(spBase(), a, b, ks);
    for (int i = 0; i < M; ++i)
        finalPermutation(a[i] ^ ca[Cfb ? i + 1 : i], b[i] ^ cb[Cfb ? i + 1 : i], out + 8 * i);
    pa = ca[M];
    pb = cb[M];
}

template <bool Triple, bool Cfb>
void blocksChainDecrypt(const uint32_t* ks, unsigned char* iv, const unsigned char* in, unsigned char* out,
                        unsigned n)
{
    constexpr int N = kWays;
    uint32_t pa, pb;
    initialPermutation(iv, pa, pb);
    unsigned off = 0;
    for (; off + 8 * N <= n; off += 8 * N)
        chainDecryptStep<N, Triple, Cfb>(ks, pa, pb, in + off, out + off);
    for (; off + 8 <= n; off += 8)
        chainDecryptStep<1, Triple, Cfb>(ks, pa, pb, in + off, out + off);
    finalPermutation(pa, pb, iv);
}

// CBC encryption (x = E(x ^ P)) or CFB encryption (x = E(x) ^ P), kept in
// the permuted domain from block to block.
template <bool Triple, bool Cfb>
void blocksChainEncrypt(const uint32_t* ks, unsigned char* iv, const unsigned char* in, unsigned char* out,
                        unsigned n)
{
    // One block at a time the latency counts: the compiler's choice of a
    // register per table saves an add per lookup.
    const unsigned char* sp = reinterpret_cast<const unsigned char*>(&kSp);
    uint32_t a, b;
    initialPermutation(iv, a, b);
    for (unsigned off = 0; off + 8 <= n; off += 8) {
        uint32_t pa, pb;
        initialPermutation(in + off, pa, pb);
        if (!Cfb) {
            a ^= pa;
            b ^= pb;
        }
        desCore<1, Triple>(sp, &a, &b, ks);
        if (Cfb) {
            a ^= pa;
            b ^= pb;
        }
        finalPermutation(a, b, out + off);
    }
    finalPermutation(a, b, iv);
}

// Subkeys of one 8-byte key in encryption order, two words per round as
// desRound takes them.
void keySchedule(const unsigned char* key, uint32_t* ks)
{
    uint64_t k = ((uint64_t)load32(key) << 32) | load32(key + 4);
    uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        if (k & (0x8000000000000000ull >> (kPC1[i] - 1))) c |= 1u << (27 - i);
        if (k & (0x8000000000000000ull >> (kPC1[28 + i] - 1))) d |= 1u << (27 - i);
    }
    for (int round = 0; round < 16; ++round) {
        for (int s = 0; s < kShifts[round]; ++s) {
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        uint64_t cd = ((uint64_t)c << 28) | d;  // bits 1..56, bit 1 at 2^55
        uint32_t piece[8] = {0};
        for (int j = 0; j < 48; ++j)
            if (cd & (1ull << (56 - kPC2[j])))
                piece[j / 6] |= 0x20u >> (j % 6);
        ks[2 * round] = (piece[0] << 26) | (piece[2] << 18) | (piece[4] << 10) | (piece[6] << 2);
        uint32_t odd = (piece[1] << 26) | (piece[3] << 18) | (piece[5] << 10) | (piece[7] << 2);
        ks[2 * round + 1] = rotr(odd, 4);
        secureWipe(piece, sizeof(piece));
    }
    secureWipe(&k, sizeof(k));
}

void reverseRounds(const uint32_t* enc, uint32_t* dec)
{
    for (int round = 0; round < 16; ++round) {
        dec[2 * round] = enc[2 * (15 - round)];
        dec[2 * round + 1] = enc[2 * (15 - round) + 1];
    }
}

}  // namespace

VornDes::VornDes() : m_keyLength(168), m_mode(1), m_paddingScheme(0)
{
    std::memset(m_encSchedule, 0, sizeof(m_encSchedule));
    std::memset(m_decSchedule, 0, sizeof(m_decSchedule));
    std::memset(m_iv, 0, sizeof(m_iv));
}

VornDes::~VornDes()
{
    secureWipe(m_encSchedule, sizeof(m_encSchedule));
    secureWipe(m_decSchedule, sizeof(m_decSchedule));
    secureWipe(m_iv, sizeof(m_iv));
}

VornDes* VornDes::createNewObject() { return new (std::nothrow) VornDes(); }

void VornDes::PrepareKey(DataBuffer& key, int keyBits, LogBase& /*log*/)
{
    unsigned char k[24];
    std::memset(k, 0, sizeof(k));
    unsigned need = keyBits >= 168 ? 24 : (keyBits >= 112 ? 16 : 8);
    unsigned have = key.getSize() < need ? key.getSize() : need;
    if (have) std::memcpy(k, key.getData2(), have);
    m_keyLength = keyBits >= 168 ? 168 : (keyBits >= 112 ? 112 : 56);

    // Encryption runs E(K1) D(K2) E(K3), decryption D(K3) E(K2) D(K1);
    // single DES (K1 = K2 = K3) uses the first pass of each.
    uint32_t ks[3][32];
    keySchedule(k, ks[0]);
    if (m_keyLength == 56) {
        std::memcpy(ks[1], ks[0], sizeof(ks[0]));
        std::memcpy(ks[2], ks[0], sizeof(ks[0]));
    } else {
        keySchedule(k + 8, ks[1]);
        keySchedule(m_keyLength == 168 ? k + 16 : k, ks[2]);
    }
    std::memcpy(m_encSchedule, ks[0], sizeof(ks[0]));
    reverseRounds(ks[1], m_encSchedule + 32);
    std::memcpy(m_encSchedule + 64, ks[2], sizeof(ks[2]));
    reverseRounds(ks[2], m_decSchedule);
    std::memcpy(m_decSchedule + 32, ks[1], sizeof(ks[1]));
    reverseRounds(ks[0], m_decSchedule + 64);
    secureWipe(ks, sizeof(ks));
    secureWipe(k, sizeof(k));
}

void VornDes::setIV(const DataBuffer& iv)
{
    if (iv.getSize() >= 8) std::memcpy(m_iv, iv.getData2(), 8);
}

void VornDes::clearIV() { std::memset(m_iv, 0, sizeof(m_iv)); }

void VornDes::encryptBlock(const unsigned char* in, unsigned char* out) const
{
    if (m_keyLength == 56)
        blocksEcb<false>(m_encSchedule, in, out, 8);
    else
        blocksEcb<true>(m_encSchedule, in, out, 8);
}

void VornDes::decryptBlock(const unsigned char* in, unsigned char* out) const
{
    if (m_keyLength == 56)
        blocksEcb<false>(m_decSchedule, in, out, 8);
    else
        blocksEcb<true>(m_decSchedule, in, out, 8);
}

void VornDes::encryptBlocks(unsigned char* iv, const unsigned char* in, unsigned char* out, unsigned n) const
{
    const bool triple = m_keyLength != 56;
    const uint32_t* ks = m_encSchedule;
    if (m_mode == 1) {
        triple ? blocksEcb<true>(ks, in, out, n) : blocksEcb<false>(ks, in, out, n);
    } else if (m_mode == 2) {
        triple ? blocksChainEncrypt<true, true>(ks, iv, in, out, n)
               : blocksChainEncrypt<false, true>(ks, iv, in, out, n);
    } else {
        triple ? blocksChainEncrypt<true, false>(ks, iv, in, out, n)
               : blocksChainEncrypt<false, false>(ks, iv, in, out, n);
    }
}

void VornDes::decryptBlocks(unsigned char* iv, const unsigned char* in, unsigned char* out, unsigned n) const
{
    const bool triple = m_keyLength != 56;
    if (m_mode == 1) {
        triple ? blocksEcb<true>(m_decSchedule, in, out, n) : blocksEcb<false>(m_decSchedule, in, out, n);
    } else if (m_mode == 2) {
        // CFB runs the cipher forwards in both directions.
        triple ? blocksChainDecrypt<true, true>(m_encSchedule, iv, in, out, n)
               : blocksChainDecrypt<false, true>(m_encSchedule, iv, in, out, n);
    } else {
        triple ? blocksChainDecrypt<true, false>(m_decSchedule, iv, in, out, n)
               : blocksChainDecrypt<false, false>(m_decSchedule, iv, in, out, n);
    }
}

DataBuffer* VornDes::encrypt(DataBuffer& in, LogBase& log)
{
    const unsigned original = in.getSize();
    if (original == 0) return newCipherResult(0, 1024, log);
    in.padForEncryption(m_paddingScheme, 8);
    const unsigned n = in.getSize();
    DataBuffer* out = newCipherResult(n, 1024, log);
    if (out) {
        // Only whole blocks are ciphertext; a tail a padding scheme left
        // unaligned is not handed out in the clear.
        const unsigned whole = n & ~7u;
        encryptBlocks(m_iv, in.getData2(), out->getData2(), whole);
        out->setDataSize_CAUTION(whole);
    }
    in.shorten(in.getSize() - original);
    return out;
}

DataBuffer* VornDes::decrypt(DataBuffer& in, LogBase& log)
{
    const unsigned original = in.getSize();
    unsigned n = original & ~7u;
    if (m_mode == 2 && (original & 7)) {
        // CFB takes a final partial segment: complete it with zero bytes for
        // the block function, then take them off the caller's buffer again.
        n = original + (8 - (original & 7));
        if (!in.appendCharN(0, n - original)) {
            log.MemoryAllocFailed(1029, n + 32);
            return nullptr;
        }
    }
    if (n == 0) return newCipherResult(0, 1029, log);
    DataBuffer* out = newCipherResult(n, 1029, log);
    if (out) {
        decryptBlocks(m_iv, in.getData2(), out->getData2(), n);
        out->setDataSize_CAUTION(n);
        out->unpadAfterDecryption(m_paddingScheme, 8, log);
    }
    in.shorten(in.getSize() - original);
    return out;
}

DataBuffer* VornDes::encryptChunk(DataBuffer& in, DataBuffer& state, bool first, bool last, int failurePoint,
                                  LogBase& log)
{
    const unsigned original = in.getSize();
    if (original == 0) return newCipherResult(0, failurePoint, log);
    unsigned char* chain = chainOf(state, 8);
    if (!chain) {
        log.MemoryAllocFailed(failurePoint, 8);
        return nullptr;
    }
    if (first) std::memcpy(chain, m_iv, 8);
    if (last) in.padForEncryption(m_paddingScheme, 8);
    const unsigned n = in.getSize();
    DataBuffer* out = newCipherResult(n, failurePoint, log);
    if (out) {
        const unsigned whole = n & ~7u;
        encryptBlocks(chain, in.getData2(), out->getData2(), whole);
        out->setDataSize_CAUTION(whole);
    }
    in.shorten(in.getSize() - original);
    return out;
}

DataBuffer* VornDes::encryptFirstChunk(DataBuffer& in, DataBuffer& state, LogBase& log)
{
    return encryptChunk(in, state, true, false, 1025, log);
}

DataBuffer* VornDes::encryptMiddleChunk(DataBuffer& in, DataBuffer& state, LogBase& log)
{
    return encryptChunk(in, state, false, false, 1026, log);
}

DataBuffer* VornDes::encryptLastChunk(DataBuffer& in, DataBuffer& state, LogBase& log)
{
    return encryptChunk(in, state, false, true, 1027, log);
}

DataBuffer* VornDes::decryptChunk(DataBuffer& in, unsigned char* chain, bool first, bool last, int failurePoint,
                                  LogBase& log)
{
    return decryptChunk8(in, chain, m_mode == 1, m_iv, first, last, m_paddingScheme, failurePoint, log,
                         [this](unsigned char* iv, const unsigned char* src, unsigned char* dst, unsigned n) {
                             decryptBlocks(iv, src, dst, n);
                         });
}

DataBuffer* VornDes::decryptFirstChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    return decryptChunk(in, chain, true, false, 1030, log);
}

DataBuffer* VornDes::decryptMiddleChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    return decryptChunk(in, chain, false, false, 1031, log);
}

DataBuffer* VornDes::decryptLastChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    return decryptChunk(in, chain, false, true, 1032, log);
}
