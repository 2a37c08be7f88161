/*
 * Implements the Twofish key schedule and block transform with table lookups. makeKey sets the
 * parameters, the caller fills the key words, and reKey derives the subkeys and four key-dependent
 * tables; only then can blockEncrypt and blockDecrypt run. Key setup and the rounds rest on the
 * same function, a set of byte permutations mixed with key bytes and followed by a matrix product,
 * which reKey tabulates so that a round needs only lookups, additions, XORs and rotations. The
 * matrix tables are shared by the whole process, while everything that depends on a key lives in
 * the caller's TwofishKey.
 */
#include "crypto/TwofishImpl.h"

#include <cstring>

#include "crypto/CryptoWipe.h"
#include "crypto/HashBlocks.h"

const unsigned char TwofishImpl::P8x8[2][256] = {
    {
        0xA9, 0x67, 0xB3, 0xE8, 0x04, 0xFD, 0xA3, 0x76, 0x9A, 0x92, 0x80, 0x78, 0xE4, 0xDD, 0xD1, 0x38,
        0x0D, 0xC6, 0x35, 0x98, 0x18, 0xF7, 0xEC, 0x6C, 0x43, 0x75, 0x37, 0x26, 0xFA, 0x13, 0x94, 0x48,
        0xF2, 0xD0, 0x8B, 0x30, 0x84, 0x54, 0xDF, 0x23, 0x19, 0x5B, 0x3D, 0x59, 0xF3, 0xAE, 0xA2, 0x82,
        0x63, 0x01, 0x83, 0x2E, 0xD9, 0x51, 0x9B, 0x7C, 0xA6, 0xEB, 0xA5, 0xBE, 0x16, 0x0C, 0xE3, 0x61,
        0xC0, 0x8C, 0x3A, 0xF5, 0x73, 0x2C, 0x25, 0x0B, 0xBB, 0x4E, 0x89, 0x6B, 0x53, 0x6A, 0xB4, 0xF1,
        0xE1, 0xE6, 0xBD, 0x45, 0xE2, 0xF4, 0xB6, 0x66, 0xCC, 0x95, 0x03, 0x56, 0xD4, 0x1C, 0x1E, 0xD7,
        0xFB, 0xC3, 0x8E, 0xB5, 0xE9, 0xCF, 0xBF, 0xBA, 0xEA, 0x77, 0x39, 0xAF, 0x33, 0xC9, 0x62, 0x71,
        0x81, 0x79, 0x09, 0xAD, 0x24, 0xCD, 0xF9, 0xD8, 0xE5, 0xC5, 0xB9, 0x4D, 0x44, 0x08, 0x86, 0xE7,
        0xA1, 0x1D, 0xAA, 0xED, 0x06, 0x70, 0xB2, 0xD2, 0x41, 0x7B, 0xA0, 0x11, 0x31, 0xC2, 0x27, 0x90,
        0x20, 0xF6, 0x60, 0xFF, 0x96, 0x5C, 0xB1, 0xAB, 0x9E, 0x9C, 0x52, 0x1B, 0x5F, 0x93, 0x0A, 0xEF,
        0x91, 0x85, 0x49, 0xEE, 0x2D, 0x4F, 0x8F, 0x3B, 0x47, 0x87, 0x6D, 0x46, 0xD6, 0x3E, 0x69, 0x64,
        0x2A, 0xCE, 0xCB, 0x2F, 0xFC, 0x97, 0x05, 0x7A, 0xAC, 0x7F, 0xD5, 0x1A, 0x4B, 0x0E, 0xA7, 0x5A,
        0x28, 0x14, 0x3F, 0x29, 0x88, 0x3C, 0x4C, 0x02, 0xB8, 0xDA, 0xB0, 0x17, 0x55, 0x1F, 0x8A, 0x7D,
        0x57, 0xC7, 0x8D, 0x74, 0xB7, 0xC4, 0x9F, 0x72, 0x7E, 0x15, 0x22, 0x12, 0x58, 0x07, 0x99, 0x34,
        0x6E, 0x50, 0xDE, 0x68, 0x65, 0xBC, 0xDB, 0xF8, 0xC8, 0xA8, 0x2B, 0x40, 0xDC, 0xFE, 0x32, 0xA4,
        0xCA, 0x10, 0x21, 0xF0, 0xD3, 0x5D, 0x0F, 0x00, 0x6F, 0x9D, 0x36, 0x42, 0x4A, 0x5E, 0xC1, 0xE0,
    },
    {
        0x75, 0xF3, 0xC6, 0xF4, 0xDB, 0x7B, 0xFB, 0xC8, 0x4A, 0xD3, 0xE6, 0x6B, 0x45, 0x7D, 0xE8, 0x4B,
        0xD6, 0x32, 0xD8, 0xFD, 0x37, 0x71, 0xF1, 0xE1, 0x30, 0x0F, 0xF8, 0x1B, 0x87, 0xFA, 0x06, 0x3F,
        0x5E, 0xBA, 0xAE, 0x5B, 0x8A, 0x00, 0xBC, 0x9D, 0x6D, 0xC1, 0xB1, 0x0E, 0x80, 0x5D, 0xD2, 0xD5,
        0xA0, 0x84, 0x07, 0x14, 0xB5, 0x90, 0x2C, 0xA3, 0xB2, 0x73, 0x4C, 0x54, 0x92, 0x74, 0x36, 0x51,
        0x38, 0xB0, 0xBD, 0x5A, 0xFC, 0x60, 0x62, 0x96, 0x6C, 0x42, 0xF7, 0x10, 0x7C, 0x28, 0x27, 0x8C,
        0x13, 0x95, 0x9C, 0xC7, 0x24, 0x46, 0x3B, 0x70, 0xCA, 0xE3, 0x85, 0xCB, 0x11, 0xD0, 0x93, 0xB8,
        0xA6, 0x83, 0x20, 0xFF, 0x9F, 0x77, 0xC3, 0xCC, 0x03, 0x6F, 0x08, 0xBF, 0x40, 0xE7, 0x2B, 0xE2,
        0x79, 0x0C, 0xAA, 0x82, 0x41, 0x3A, 0xEA, 0xB9, 0xE4, 0x9A, 0xA4, 0x97, 0x7E, 0xDA, 0x7A, 0x17,
        0x66, 0x94, 0xA1, 0x1D, 0x3D, 0xF0, 0xDE, 0xB3, 0x0B, 0x72, 0xA7, 0x1C, 0xEF, 0xD1, 0x53, 0x3E,
        0x8F, 0x33, 0x26, 0x5F, 0xEC, 0x76, 0x2A, 0x49, 0x81, 0x88, 0xEE, 0x21, 0xC4, 0x1A, 0xEB, 0xD9,
        0xC5, 0x39, 0x99, 0xCD, 0xAD, 0x31, 0x8B, 0x01, 0x18, 0x23, 0xDD, 0x1F, 0x4E, 0x2D, 0xF9, 0x48,
        0x4F, 0xF2, 0x65, 0x8E, 0x78, 0x5C, 0x58, 0x19, 0x8D, 0xE5, 0x98, 0x57, 0x67, 0x7F, 0x05, 0x64,
        0xAF, 0x63, 0xB6, 0xFE, 0xF5, 0xB7, 0x3C, 0xA5, 0xCE, 0xE9, 0x68, 0x44, 0xE0, 0x4D, 0x43, 0x69,
        0x29, 0x2E, 0xAC, 0x15, 0x59, 0xA8, 0x0A, 0x9E, 0x6E, 0x47, 0xDF, 0x34, 0x35, 0x6A, 0xCF, 0xDC,
        0x22, 0xC9, 0xC0, 0x9B, 0x89, 0xD4, 0xED, 0xAB, 0x12, 0xA2, 0x0D, 0x52, 0xBB, 0x02, 0x2F, 0xA9,
        0xD7, 0x61, 0x1E, 0xB4, 0x50, 0x04, 0xF6, 0xC2, 0x16, 0x25, 0x86, 0x56, 0x55, 0x09, 0xBE, 0x91,
    },
};

namespace {

const unsigned char* const q0 = TwofishImpl::P8x8[0];
const unsigned char* const q1 = TwofishImpl::P8x8[1];

// n has to lie between 1 and 31, since 0 would shift by the full 32 bits, which is undefined.
inline uint32_t rotr32(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Multiplication in GF(2^8) modulo the given primitive polynomial.
unsigned char gfMul(unsigned char a, unsigned char b, unsigned poly)
{
    // Shift-and-add: r collects a copy of x for each set bit of b, while x doubles and is reduced
    // as soon as it reaches bit 8. With a = 0x80, b = 2 and poly = 0x169, x becomes 0x100, then
    // 0x69, which is the result.
    unsigned r = 0, x = a;
    while (b) {
        if (b & 1) r ^= x;
        x <<= 1;
        if (x & 0x100) x ^= poly;
        b >>= 1;
    }
    return (unsigned char)r;
}

// Indexed by row, then column. Products with this matrix use the polynomial 0x169, those with kRs
// use 0x14D; the two are not interchangeable.
const unsigned char kMds[4][4] = {
    {0x01, 0xEF, 0x5B, 0x5B}, {0x5B, 0xEF, 0xEF, 0x01}, {0xEF, 0x5B, 0x01, 0xEF}, {0xEF, 0x01, 0xEF, 0x5B}};
const unsigned char kRs[4][8] = {{0x01, 0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E},
                                 {0xA4, 0x56, 0x82, 0xF3, 0x1E, 0xC6, 0x68, 0xE5},
                                 {0x02, 0xA1, 0xFC, 0xC1, 0x47, 0xAE, 0x3D, 0x19},
                                 {0xA4, 0x55, 0x87, 0x5A, 0x58, 0xDB, 0x9E, 0x03}};

// MDStab[i][y]: column i of the MDS matrix times y, as a little-endian
// word. Built once, on the first key setup of the process.
struct MdsTables {
    uint32_t col[4][256];
    MdsTables()
    {
        for (int i = 0; i < 4; ++i)
            for (int y = 0; y < 256; ++y) {
                // Row j of the column lands in byte j, so XORing one entry from each of the four
                // columns gives a complete matrix product. For i = 1 and y = 1 the bytes are EF,
                // EF, 5B, 01 and the word is 0x015BEFEF.
                uint32_t w = 0;
                for (int j = 0; j < 4; ++j)
                    w |= (uint32_t)gfMul(kMds[j][i], (unsigned char)y, 0x169) << (8 * j);
                col[i][y] = w;
            }
    }
};

const MdsTables& mdsTab()
{
    // A function-local static is initialised on first use, and the language makes concurrent first
    // calls wait until the tables are complete.
    static const MdsTables t;
    return t;
}

inline unsigned char byteOf(uint32_t w, int i) { return (unsigned char)(w >> (8 * i)); }

// The q layers of h for byte position i of x under the key list l of k
// words, before the MDS matrix.
unsigned char hByte(int i, unsigned char x, const uint32_t* l, int k)
{
    // The key size decides where the chain of permutations is entered: k = 4 runs both steps
    // below, k = 3 only the second, and k = 2 goes straight to the switch. Key words are consumed
    // from the highest index down to l[0], and the choice of q0 or q1 at each step depends on the
    // byte position, so neither order can be changed without changing the cipher.
    unsigned char y = x;
    if (k == 4) y = (unsigned char)(((i == 0 || i == 3) ? q1[y] : q0[y]) ^ byteOf(l[3], i));
    if (k >= 3) y = (unsigned char)(((i == 0 || i == 1) ? q1[y] : q0[y]) ^ byteOf(l[2], i));
    switch (i) {
    case 0: return q1[q0[q0[y] ^ byteOf(l[1], 0)] ^ byteOf(l[0], 0)];
    case 1: return q0[q0[q1[y] ^ byteOf(l[1], 1)] ^ byteOf(l[0], 1)];
    case 2: return q1[q1[q0[y] ^ byteOf(l[1], 2)] ^ byteOf(l[0], 2)];
    default: return q0[q1[q1[y] ^ byteOf(l[1], 3)] ^ byteOf(l[0], 3)];
    }
}

uint32_t h(uint32_t x, const uint32_t* l, int k)
{
    const MdsTables& m = mdsTab();
    uint32_t z = 0;
    for (int i = 0; i < 4; ++i)
        z ^= m.col[i][hByte(i, byteOf(x, i), l, k)];
    return z;
}

inline uint32_t g(const TwofishKey& key, uint32_t x)
{
    // Gives the same value as h(x, key.sboxKeys, k), but from the tables reKey filled, so it costs
    // four lookups and three XORs.
    return key.sBox[0][x & 0xFF] ^ key.sBox[1][(x >> 8) & 0xFF] ^ key.sBox[2][(x >> 16) & 0xFF] ^
           key.sBox[3][x >> 24];
}

inline void storeLe(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}

// Round subkey pair r of the encryption order, whatever the stored order.
inline const uint32_t* roundKeys(const TwofishKey& key, int r)
{
    // Skips the 8 whitening words. Round 0 is at word 8 in encryption order and at word 38 in
    // decryption order, so encryptWords and decryptWords accept a schedule stored either way.
    return key.subKeys + 8 + 2 * (key.direction == 0 ? r : 15 - r);
}

void encryptWords(const TwofishKey& key, uint32_t* x)
{
    const uint32_t* k = key.subKeys;
    uint32_t r0 = x[0] ^ k[0], r1 = x[1] ^ k[1], r2 = x[2] ^ k[2], r3 = x[3] ^ k[3];
    for (int r = 0; r < 16; ++r) {
        const uint32_t* rk = roundKeys(key, r);
        uint32_t t0 = g(key, r0);
        uint32_t t1 = g(key, hashRotl32(r1, 8));
        // The sums t0 + t1 and t0 + 2 * t1 wrap modulo 2^32 by design. One half is rotated after
        // the XOR and the other before it, and decryptWords has to undo each in the opposite
        // order.
        r2 = rotr32(r2 ^ (t0 + t1 + rk[0]), 1);
        r3 = hashRotl32(r3, 1) ^ (t0 + 2 * t1 + rk[1]);
        uint32_t s0 = r0, s1 = r1;
        r0 = r2;
        r1 = r3;
        r2 = s0;
        r3 = s1;
    }
    // The loop swaps the halves after the last round too. Taking r2 and r3 first cancels that
    // swap, as the cipher's output order requires.
    x[0] = r2 ^ k[4];
    x[1] = r3 ^ k[5];
    x[2] = r0 ^ k[6];
    x[3] = r1 ^ k[7];
}

void decryptWords(const TwofishKey& key, uint32_t* x)
{
    const uint32_t* k = key.subKeys;
    // Removes the output whitening and puts the words back where encryptWords had them when its
    // loop ended.
    uint32_t r2 = x[0] ^ k[4], r3 = x[1] ^ k[5], r0 = x[2] ^ k[6], r1 = x[3] ^ k[7];
    for (int r = 15; r >= 0; --r) {
        const uint32_t* rk = roundKeys(key, r);
        // Undoes the swap first, which restores the r0 and r1 that entered this round. The round
        // left those two unchanged, so g gives the same t0 and t1 as in encryption and the XORs
        // cancel; g itself never needs inverting.
        uint32_t s0 = r2, s1 = r3;
        r2 = r0;
        r3 = r1;
        r0 = s0;
        r1 = s1;
        uint32_t t0 = g(key, r0);
        uint32_t t1 = g(key, hashRotl32(r1, 8));
        r2 = hashRotl32(r2, 1) ^ (t0 + t1 + rk[0]);
        r3 = rotr32(r3 ^ (t0 + 2 * t1 + rk[1]), 1);
    }
    x[0] = r0 ^ k[0];
    x[1] = r1 ^ k[1];
    x[2] = r2 ^ k[2];
    x[3] = r3 ^ k[3];
}

const int kNumRounds[4] = {0, 16, 16, 16};

}  // namespace

void TwofishImpl::makeKey(TwofishKey& key, unsigned char direction, int keyBits)
{
    key.direction = direction;
    // Clamps to 1 to 256 bits, then rounds up to a multiple of 64: 129 becomes 192, while 128
    // stays 128.
    if (keyBits < 1) keyBits = 1;
    if (keyBits > 256) keyBits = 256;
    key.keyLength = (keyBits + 63) & ~63;
    key.rounds = kNumRounds[(keyBits - 1) / 64 < 3 ? (keyBits - 1) / 64 : 3];
    // The key words have to be stored after this call and before reKey; words loaded earlier are
    // lost.
    std::memset(key.keyWords, 0, sizeof(key.keyWords));
}

uint32_t TwofishImpl::RS_MDS_Encode(uint32_t k0, uint32_t k1)
{
    // The bytes of k0 come before those of k1, and each matrix row yields one byte of the result.
    // With k0 = 1 and k1 = 0 only column 0 counts, giving 0xA402A401.
    unsigned char m[8];
    for (int i = 0; i < 4; ++i) {
        m[i] = byteOf(k0, i);
        m[4 + i] = byteOf(k1, i);
    }
    uint32_t s = 0;
    for (int r = 0; r < 4; ++r) {
        unsigned char v = 0;
        for (int c = 0; c < 8; ++c)
            v ^= gfMul(kRs[r][c], m[c], 0x14D);
        s |= (uint32_t)v << (8 * r);
    }
    // m held eight raw key bytes.
    secureWipe(m, sizeof(m));
    return s;
}

void TwofishImpl::Xor256(void* dst, const void* src, unsigned char b)
{
    unsigned char* d = static_cast<unsigned char*>(dst);
    const unsigned char* s = static_cast<const unsigned char*>(src);
    for (int i = 0; i < 256; ++i)
        d[i] = (unsigned char)(s[i] ^ b);
}

void TwofishImpl::reKey(TwofishKey& key)
{
    // Number of 64-bit key halves: 2, 3 or 4 for 128, 192 or 256 bits. Even-numbered words feed a
    // and odd-numbered words feed b below.
    const int k = key.keyLength / 64;
    uint32_t even[4], odd[4];
    for (int i = 0; i < k; ++i) {
        even[i] = key.keyWords[2 * i];
        odd[i] = key.keyWords[2 * i + 1];
        // The S-box key words run in reverse order of the key word pairs.
        key.sboxKeys[k - 1 - i] = RS_MDS_Encode(even[i], odd[i]);
    }
    for (int i = 0; i < 20; ++i) {
        const uint32_t rho = 0x01010101u;
        // Multiplying by rho copies the counter into all four bytes: i = 3 gives 0x06060606 here
        // and 0x07070707 for b. The largest counter is 39, so no byte carries into the next. The
        // first four passes produce the whitening words 0 to 7, the other sixteen one subkey pair
        // per round.
        uint32_t a = h(2 * i * rho, even, k);
        uint32_t b = hashRotl32(h((2 * i + 1) * rho, odd, k), 8);
        key.subKeys[2 * i] = a + b;
        key.subKeys[2 * i + 1] = hashRotl32(a + 2 * b, 9);
    }
    const MdsTables& m = mdsTab();
    // Runs each byte value through the permutations and its matrix column once, for g to look up.
    // This depends on sboxKeys, which the first loop completed.
    for (int i = 0; i < 4; ++i)
        for (int x = 0; x < 256; ++x)
            key.sBox[i][x] = m.col[i][hByte(i, (unsigned char)x, key.sboxKeys, k)];
    // The subkeys were just written in encryption order, whatever key.direction says. Setting it
    // to 0 makes the label true, so reverseRoundSubkeys swaps them when decryption was requested.
    // Without this, the directions would compare equal, nothing would move, and roundKeys would
    // pick the wrong pairs.
    unsigned char dir = key.direction;
    key.direction = 0;
    reverseRoundSubkeys(key, dir);
    secureWipe(even, sizeof(even));
    secureWipe(odd, sizeof(odd));
}

void TwofishImpl::reverseRoundSubkeys(TwofishKey& key, unsigned char direction)
{
    // Returning early makes a repeated call harmless; a second swap would restore the old order
    // under the new label.
    if (key.direction == direction) return;
    for (int r = 0; r < 8; ++r) {
        // Exchanges pair r with pair 15 - r, for r = 0 words 8 and 9 with 38 and 39. The order
        // within a pair stays, and the whitening words are not moved.
        uint32_t* a = key.subKeys + 8 + 2 * r;
        uint32_t* b = key.subKeys + 8 + 2 * (15 - r);
        uint32_t t0 = a[0], t1 = a[1];
        a[0] = b[0];
        a[1] = b[1];
        b[0] = t0;
        b[1] = t1;
    }
    key.direction = direction;
}

int TwofishImpl::blockEncrypt(TwofishKey& key, int mode, uint32_t* chain, const unsigned char* in, int inBits,
                              unsigned char* out)
{
    // Bits beyond the last whole block are ignored: 300 bits give 2 blocks, yet the return value
    // is still 300.
    const int blocks = inBits > 0 ? inBits / 128 : 0;
    for (int b = 0; b < blocks; ++b) {
        uint32_t x[4];
        // The chain is XORed in whatever the mode, so ECB callers pass zeros or null. All four
        // words are loaded before any output is written, which is what allows in and out to be the
        // same buffer.
        for (int i = 0; i < 4; ++i)
            x[i] = hashLoad32le(in + 16 * b + 4 * i) ^ (chain ? chain[i] : 0);
        encryptWords(key, x);
        for (int i = 0; i < 4; ++i) {
            storeLe(out + 16 * b + 4 * i, x[i]);
            // In CBC the ciphertext just produced masks the next block, and after the loop it
            // remains in chain for the next call.
            if (mode == 2 && chain) chain[i] = x[i];
        }
    }
    return inBits;
}

int TwofishImpl::blockDecrypt(TwofishKey& key, int mode, uint32_t* chain, const unsigned char* in, int inBits,
                              unsigned char* out)
{
    const int blocks = inBits > 0 ? inBits / 128 : 0;
    for (int b = 0; b < blocks; ++b) {
        // c keeps the ciphertext because the next block is unmasked with it, and with in and out
        // the same buffer the store below overwrites the input.
        uint32_t c[4], x[4];
        for (int i = 0; i < 4; ++i)
            x[i] = c[i] = hashLoad32le(in + 16 * b + 4 * i);
        decryptWords(key, x);
        for (int i = 0; i < 4; ++i) {
            if (mode != 1 && chain) {
                x[i] ^= chain[i];
                chain[i] = c[i];
            }
            storeLe(out + 16 * b + 4 * i, x[i]);
        }
    }
    return inBits;
}
