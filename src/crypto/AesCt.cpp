/*
 * Encrypts four AES blocks in parallel with bitwise operations on eight 64-bit planes. expandKey()
 * turns a key into byte round keys, sliceKeys() spreads those into planes, and encrypt4() loads
 * the blocks, runs the rounds and stores the result. The round count that expandKey() returns has
 * to be passed on to sliceKeys(), which records it for encrypt4(). The key schedule and the cipher
 * share one S-box circuit, so neither looks up a table by secret bytes.
 */
#include "crypto/AesCt.h"

#include <cstring>

#include "crypto/ByteOrder.h"

namespace aesct {

namespace {

// Bit p of word b is bit b of one state byte: p = 16 * block + 4 * row +
// column, so a row of a block is four neighbouring bits and a column's
// bytes lie four bits apart.

// The S-box on all 64 bytes at once: Boyar and Peralta's circuit (the
// inversion in GF(2^8) between two linear maps). q[0] holds the least
// significant bits.
void sbox(uint64_t* q)
{
    // The circuit numbers bits from the most significant down, so x0 is plane 7; the outputs s0 to
    // s7 go back in the same reversed order.
    const uint64_t x0 = q[7], x1 = q[6], x2 = q[5], x3 = q[4], x4 = q[3], x5 = q[2], x6 = q[1], x7 = q[0];

    // Top linear transformation.
    const uint64_t y14 = x3 ^ x5;
    const uint64_t y13 = x0 ^ x6;
    const uint64_t y9 = x0 ^ x3;
    const uint64_t y8 = x0 ^ x5;
    const uint64_t t0 = x1 ^ x2;
    const uint64_t y1 = t0 ^ x7;
    const uint64_t y4 = y1 ^ x3;
    const uint64_t y12 = y13 ^ y14;
    const uint64_t y2 = y1 ^ x0;
    const uint64_t y5 = y1 ^ x6;
    const uint64_t y3 = y5 ^ y8;
    const uint64_t t1 = x4 ^ y12;
    const uint64_t y15 = t1 ^ x5;
    const uint64_t y20 = t1 ^ x1;
    const uint64_t y6 = y15 ^ x7;
    const uint64_t y10 = y15 ^ t0;
    const uint64_t y11 = y20 ^ y9;
    const uint64_t y7 = x7 ^ y11;
    const uint64_t y17 = y10 ^ y11;
    const uint64_t y19 = y10 ^ y8;
    const uint64_t y16 = t0 ^ y11;
    const uint64_t y21 = y13 ^ y16;
    const uint64_t y18 = x0 ^ y16;

    // Non-linear section.
    const uint64_t t2 = y12 & y15;
    const uint64_t t3 = y3 & y6;
    const uint64_t t4 = t3 ^ t2;
    const uint64_t t5 = y4 & x7;
    const uint64_t t6 = t5 ^ t2;
    const uint64_t t7 = y13 & y16;
    const uint64_t t8 = y5 & y1;
    const uint64_t t9 = t8 ^ t7;
    const uint64_t t10 = y2 & y7;
    const uint64_t t11 = t10 ^ t7;
    const uint64_t t12 = y9 & y11;
    const uint64_t t13 = y14 & y17;
    const uint64_t t14 = t13 ^ t12;
    const uint64_t t15 = y8 & y10;
    const uint64_t t16 = t15 ^ t12;
    const uint64_t t17 = t4 ^ t14;
    const uint64_t t18 = t6 ^ t16;
    const uint64_t t19 = t9 ^ t14;
    const uint64_t t20 = t11 ^ t16;
    const uint64_t t21 = t17 ^ y20;
    const uint64_t t22 = t18 ^ y19;
    const uint64_t t23 = t19 ^ y21;
    const uint64_t t24 = t20 ^ y18;
    const uint64_t t25 = t21 ^ t22;
    const uint64_t t26 = t21 & t23;
    const uint64_t t27 = t24 ^ t26;
    const uint64_t t28 = t25 & t27;
    const uint64_t t29 = t28 ^ t22;
    const uint64_t t30 = t23 ^ t24;
    const uint64_t t31 = t22 ^ t26;
    const uint64_t t32 = t31 & t30;
    const uint64_t t33 = t32 ^ t24;
    const uint64_t t34 = t23 ^ t33;
    const uint64_t t35 = t27 ^ t33;
    const uint64_t t36 = t24 & t35;
    const uint64_t t37 = t36 ^ t34;
    const uint64_t t38 = t27 ^ t36;
    const uint64_t t39 = t29 & t38;
    const uint64_t t40 = t25 ^ t39;
    const uint64_t t41 = t40 ^ t37;
    const uint64_t t42 = t29 ^ t33;
    const uint64_t t43 = t29 ^ t40;
    const uint64_t t44 = t33 ^ t37;
    const uint64_t t45 = t42 ^ t41;
    // t29, t33, t37 and t40 carry the inverse computed in the smaller field GF(2^4), and t41 to
    // t45 are sums of them. The eighteen products below multiply it back up to a full byte.
    const uint64_t z0 = t44 & y15;
    const uint64_t z1 = t37 & y6;
    const uint64_t z2 = t33 & x7;
    const uint64_t z3 = t43 & y16;
    const uint64_t z4 = t40 & y1;
    const uint64_t z5 = t29 & y7;
    const uint64_t z6 = t42 & y11;
    const uint64_t z7 = t45 & y17;
    const uint64_t z8 = t41 & y10;
    const uint64_t z9 = t44 & y12;
    const uint64_t z10 = t37 & y3;
    const uint64_t z11 = t33 & y4;
    const uint64_t z12 = t43 & y13;
    const uint64_t z13 = t40 & y5;
    const uint64_t z14 = t29 & y2;
    const uint64_t z15 = t42 & y9;
    const uint64_t z16 = t45 & y14;
    const uint64_t z17 = t41 & y8;

    // Bottom linear transformation.
    const uint64_t t46 = z15 ^ z16;
    const uint64_t t47 = z10 ^ z11;
    const uint64_t t48 = z5 ^ z13;
    const uint64_t t49 = z9 ^ z10;
    const uint64_t t50 = z2 ^ z12;
    const uint64_t t51 = z2 ^ z5;
    const uint64_t t52 = z7 ^ z8;
    const uint64_t t53 = z0 ^ z3;
    const uint64_t t54 = z6 ^ z7;
    const uint64_t t55 = z16 ^ z17;
    const uint64_t t56 = z12 ^ t48;
    const uint64_t t57 = t50 ^ t53;
    const uint64_t t58 = z4 ^ t46;
    const uint64_t t59 = z3 ^ t54;
    const uint64_t t60 = t46 ^ t57;
    const uint64_t t61 = z14 ^ t57;
    const uint64_t t62 = t52 ^ t58;
    const uint64_t t63 = t49 ^ t58;
    const uint64_t t64 = z4 ^ t59;
    const uint64_t t65 = t61 ^ t62;
    const uint64_t t66 = z1 ^ t63;
    const uint64_t s0 = t59 ^ t63;
    // The four inversions, on s6, s7, s1 and s2, add the S-box constant 0x63, which has bits 0, 1,
    // 5 and 6 set. For a zero byte all the other terms vanish and the result is 0x63 itself.
    const uint64_t s6 = t56 ^ ~t62;
    const uint64_t s7 = t48 ^ ~t60;
    const uint64_t t67 = t64 ^ t65;
    const uint64_t s3 = t53 ^ t66;
    const uint64_t s4 = t51 ^ t66;
    const uint64_t s5 = t47 ^ t65;
    const uint64_t s1 = t64 ^ ~s3;
    const uint64_t s2 = t55 ^ ~t67;

    q[7] = s0;
    q[6] = s1;
    q[5] = s2;
    q[4] = s3;
    q[3] = s4;
    q[2] = s5;
    q[1] = s6;
    q[0] = s7;
}

// Rows rotated left by their index, within each block's 16 bits.
inline uint64_t shiftRows1(uint64_t x)
{
    // Masks apply after the shifts, which drops bits that crossed in from a neighbouring row or
    // block. Row 0 stays. In row 1 (bits 4 to 7), bits 5 to 7 move down one and bit 4 wraps to bit
    // 7. Row 2 swaps its halves, and row 3 moves up one with bit 15 wrapping to bit 12.
    return (x & 0x000F000F000F000Full) | ((x >> 1) & 0x0070007000700070ull) | ((x << 3) & 0x0080008000800080ull) |
           ((x >> 2) & 0x0300030003000300ull) | ((x << 2) & 0x0C000C000C000C00ull) |
           ((x >> 3) & 0x1000100010001000ull) | ((x << 1) & 0xE000E000E000E000ull);
}

// The byte one row down (row + 1, + 2, + 3 of the same column).
inline uint64_t rowDown1(uint64_t x) { return ((x >> 4) & 0x0FFF0FFF0FFF0FFFull) | ((x << 12) & 0xF000F000F000F000ull); }
// The left shift wraps within a block's own 16 bits: here row 3 receives row 1.
inline uint64_t rowDown2(uint64_t x) { return ((x >> 8) & 0x00FF00FF00FF00FFull) | ((x << 8) & 0xFF00FF00FF00FF00ull); }
inline uint64_t rowDown3(uint64_t x) { return ((x >> 12) & 0x000F000F000F000Full) | ((x << 4) & 0xFFF0FFF0FFF0FFF0ull); }

// Computes 2a ^ 3a1 ^ a2 ^ a3 as 2(a ^ a1) ^ a1 ^ a2 ^ a3, so one doubling is enough. For the
// column DB 13 53 45 the first byte is 2 * C8 = 8B, then 8B ^ 13 ^ 53 ^ 45 = 8E.
void mixColumns(uint64_t* q)
{
    uint64_t a1[8], t[8];
    for (int b = 0; b < 8; ++b) {
        a1[b] = rowDown1(q[b]);
        t[b] = q[b] ^ a1[b];
    }
    // 2 * t in GF(2^8): the bits move up one word, the top one folds back
    // as 0x1B.
    const uint64_t xt[8] = {t[7], t[0] ^ t[7], t[1], t[2] ^ t[7], t[3] ^ t[7], t[4], t[5], t[6]};
    // Updating in place works because a1 and xt were taken from the old planes, and the two
    // remaining terms read only the word being replaced.
    for (int b = 0; b < 8; ++b)
        q[b] = xt[b] ^ a1[b] ^ rowDown2(q[b]) ^ rowDown3(q[b]);
}

// 8x8 bit matrix of the eight bytes of x: byte i bit j <-> byte j bit i.
inline uint64_t transpose8(uint64_t x)
{
    // Swaps across the diagonal in three steps: single bits, then 2x2 squares, then 4x4 squares. t
    // marks the pairs that differ, and flipping both members swaps them; bit 1 and bit 8 trade
    // places in this first step. Transposing twice gives x back, so load() and store() can share
    // the function.
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

// The byte of a block that bit position p (0..63) holds.
inline size_t byteAt(unsigned p) { return 16 * (p >> 4) + 4 * (p & 3) + ((p >> 2) & 3); }

// Gathers eight bytes at a time in position order, not memory order: position 1 is byte 4 (row 0,
// column 1) and position 4 is byte 1 (row 1, column 0). After the transpose, byte b of x holds bit
// b of those eight bytes, and it becomes byte j of plane b.
void load(const unsigned char* in, uint64_t* q)
{
    for (int b = 0; b < 8; ++b)
        q[b] = 0;
    for (unsigned j = 0; j < 8; ++j) {
        uint64_t x = 0;
        for (unsigned t = 0; t < 8; ++t)
            x |= (uint64_t)in[byteAt(8 * j + t)] << (8 * t);
        x = transpose8(x);
        for (int b = 0; b < 8; ++b)
            q[b] |= ((x >> (8 * b)) & 0xFF) << (8 * j);
    }
}

// The steps of load() in reverse: byte j of the eight planes is collected, transposed and
// scattered through byteAt().
void store(const uint64_t* q, unsigned char* out)
{
    for (unsigned j = 0; j < 8; ++j) {
        uint64_t x = 0;
        for (int b = 0; b < 8; ++b)
            x |= ((q[b] >> (8 * j)) & 0xFF) << (8 * b);
        x = transpose8(x);
        for (unsigned t = 0; t < 8; ++t)
            out[byteAt(8 * j + t)] = (unsigned char)(x >> (8 * t));
    }
}

}  // namespace

// The circuit treats bit positions independently, so the row and column layout does not matter
// here. Bit 8 * i + b of w travels in bit i of plane b and returns to the same place.
uint32_t subWord(uint32_t w)
{
    // The four bytes in positions 0..3 of the planes; the rest is unused.
    uint64_t q[8];
    for (int b = 0; b < 8; ++b) {
        uint64_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= (uint64_t)((w >> (8 * i + b)) & 1) << i;
        q[b] = v;
    }
    sbox(q);
    uint32_t r = 0;
    for (int b = 0; b < 8; ++b)
        for (int i = 0; i < 4; ++i)
            r |= (uint32_t)((q[b] >> i) & 1) << (8 * i + b);
    return r;
}

int expandKey(const unsigned char* key, size_t keyLen, unsigned char roundKeys[240])
{
    // A rejected length leaves roundKeys untouched, so the 0 has to be checked before the array is
    // used.
    if (keyLen != 16 && keyLen != 24 && keyLen != 32)
        return 0;
    static const uint32_t rcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                      0x20000000, 0x40000000, 0x80000000, 0x1B000000, 0x36000000};
    // A 16-byte key gives nk = 4, 10 rounds and 44 words, so only the first 176 bytes of roundKeys
    // are written. A 32-byte key gives 14 rounds and 60 words, filling both w and roundKeys.
    const int nk = (int)keyLen / 4;
    const int rounds = nk + 6;
    const int total = 4 * (rounds + 1);
    uint32_t w[60];
    for (int i = 0; i < nk; ++i)
        w[i] = load32be(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        // At multiples of nk the word is rotated left one byte, substituted and given a round
        // constant. The highest index into rcon is 9, reached with nk = 4 at i = 40. Only 32-byte
        // keys take the extra substitution halfway through each group of eight.
        uint32_t t = w[i - 1];
        // The schedule's shape depends on the position only.
        if (i % nk == 0)
            t = subWord((t << 8) | (t >> 24)) ^ rcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            t = subWord(t);
        w[i] = w[i - nk] ^ t;
    }
    for (int i = 0; i < total; ++i)
        store32be(roundKeys + 4 * i, w[i]);
    // Writes through volatile stay even though w is about to go out of scope; ordinary stores
    // could be optimised away and leave the key on the stack.
    for (volatile uint32_t& v : w)
        v = 0;
    return rounds;
}

// rounds must be a nonzero result of expandKey(); 14, the largest, just fits the 15 rows of k.
void sliceKeys(const unsigned char roundKeys[240], int rounds, SlicedKeys& out)
{
    out.rounds = rounds;
    for (int r = 0; r <= rounds; ++r) {
        const unsigned char* rk = roundKeys + 16 * r;
        for (int b = 0; b < 8; ++b) {
            uint64_t v = 0;
            for (unsigned p = 0; p < 16; ++p)
                v |= (uint64_t)((rk[byteAt(p)] >> b) & 1) << p;
            // Copies the 16-bit pattern into all four blocks, since they use the same round key. v
            // is below 0x10000, so the copies never overlap: 0x8001 becomes 0x8001800180018001.
            out.k[r][b] = v * 0x0001000100010001ull;
        }
    }
}

void encrypt4(const SlicedKeys& keys, const unsigned char in[64], unsigned char out[64])
{
    uint64_t q[8];
    // All 64 input bytes are read before store() writes any, which is what lets out be in.
    load(in, q);
    for (int b = 0; b < 8; ++b)
        q[b] ^= keys.k[0][b];
    for (int r = 1; r < keys.rounds; ++r) {
        sbox(q);
        for (int b = 0; b < 8; ++b)
            q[b] = shiftRows1(q[b]);
        mixColumns(q);
        for (int b = 0; b < 8; ++b)
            q[b] ^= keys.k[r][b];
    }
    // The last round leaves out mixColumns(), as AES defines it, so a 16-byte key runs nine full
    // rounds in the loop and this one after it.
    sbox(q);
    for (int b = 0; b < 8; ++b)
        q[b] = shiftRows1(q[b]) ^ keys.k[keys.rounds][b];
    store(q, out);
    for (volatile uint64_t& v : q)
        v = 0;
}

}  // namespace aesct
