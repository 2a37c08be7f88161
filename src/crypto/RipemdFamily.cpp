/*
 * Updates the chaining state of the four RIPEMD digests from 64-byte blocks and holds their start
 * values. Each compress function loads a block as sixteen words, runs a left and a right line of
 * 16-step rounds over them, and adds the results into h. The 128-bit and 160-bit forms start both
 * lines from the same words and cross them in the final addition; the 256-bit and 320-bit forms
 * keep two half states and trade one word after each round. Three forms share the table-driven
 * rounds, while ripemd160Compress has its steps written out. Only h carries over between blocks,
 * so blocks must come in message order.
 */
#include "crypto/RipemdFamily.h"

// The length of each start array equals the first template argument of its digest class: 4, 5, 8
// and 10 words.
const uint32_t g_ripemd128Start[4] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476};
const uint32_t g_ripemd160Start[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
// The first four words seed the left line and equal the RIPEMD-128 start. The last four seed the
// right line and are the same words with the two hex digits of each byte swapped, so 0x67452301
// becomes 0x76543210.
const uint32_t g_ripemd256Start[8] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                      0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567};
// Built like the 256-bit start, but with five words a line: 0xC3D2E1F0 closes the left half and
// its digit-swapped form 0x3C2D1E0F the right.
const uint32_t g_ripemd320Start[10] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0,
                                       0x76543210, 0xFEDCBA98, 0x89ABCDEF, 0x01234567, 0x3C2D1E0F};

namespace {

// Message-word selection and rotation amounts of the left and right lines,
// 80 steps; the 128/256-bit variants use the first 64.
const unsigned char kRL[80] = {
    0, 1, 2,  3,  4,  5,  6,  7,  8, 9, 10, 11, 12, 13, 14, 15, 7, 4,  13, 1,  10, 6,  15, 3,  12, 0, 9,
    5, 2, 14, 11, 8,  3,  10, 14, 4, 9, 15, 8,  1,  2,  7,  0,  6, 13, 11, 5,  12, 1,  9,  11, 10, 0, 8,
    12, 4, 13, 3, 7, 15, 14, 5, 6, 2, 4,  0,  5,  9,  7,  12, 2, 10, 14, 1, 3,  8,  11, 6,  15, 13};
// A source row is not a round: round n, counted from 0, takes entries 16n to 16n + 15, and these
// name each of the 16 message words once. kRR[16] is 6, so the right line opens its second round
// with x[6].
const unsigned char kRR[80] = {
    5,  14, 7,  0, 9, 2,  11, 4,  13, 6,  15, 8,  1,  10, 3,  12, 6,  11, 3,  7,  0,  13, 5,  10, 14, 15, 8,
    12, 4,  9,  1, 2, 15, 5,  1,  3,  7,  14, 6,  9,  11, 8,  12, 2,  10, 0,  4,  13, 8,  6,  4,  1,  3,  11,
    15, 0,  5,  12, 2, 13, 9,  7,  10, 14, 12, 15, 10, 4,  1,  5,  8,  7,  6,  2,  13, 14, 0,  3,  9,  11};
// Indexed by the same step number as the word tables, so entry j here belongs to entry j of kRL.
// The amounts in both rotation tables lie between 5 and 15, so no step rotates by 0 or by a full
// word.
const unsigned char kSL[80] = {
    11, 14, 15, 12, 5,  8,  7,  9,  11, 13, 14, 15, 6,  7,  9,  8,  7,  6,  8,  13, 11, 9,  7,  15, 7,  12, 15,
    9,  11, 7,  13, 12, 11, 13, 6,  7,  14, 9,  13, 15, 14, 8,  13, 6,  5,  12, 7,  5,  11, 12, 14, 15, 14, 15,
    9,  8,  9,  14, 5,  6,  8,  6,  5,  12, 9,  15, 5,  11, 6,  8,  13, 12, 5,  12, 13, 14, 11, 8,  5,  6};
const unsigned char kSR[80] = {
    8,  9,  9,  11, 13, 15, 15, 5,  7,  7,  8,  11, 14, 14, 12, 6,  9,  13, 15, 7,  12, 8,  9,  11, 7,  7,  12,
    7,  6,  15, 13, 11, 9,  7,  15, 11, 8,  6,  6,  14, 12, 13, 5,  14, 13, 13, 7,  5,  15, 5,  8,  11, 14, 14,
    6,  14, 6,  9,  12, 9,  12, 5,  15, 8,  8,  5,  12, 9,  12, 5,  14, 6,  8,  13, 6,  5,  15, 13, 11, 11};

// Added in each step of a left-line round, indexed by round. The four-word digests stop after
// index 3.
const uint32_t kKL[5] = {0x00000000, 0x5A827999, 0x6ED9EBA1, 0x8F1BBCDC, 0xA953FD4E};
const uint32_t kKR160[5] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x7A6D76E9, 0x00000000};
// Not a prefix of kKR160: the last right-hand round uses the plain XOR function and adds zero, and
// with four rounds that falls on index 3, where the five-round table has 0x7A6D76E9.
const uint32_t kKR128[4] = {0x50A28BE6, 0x5C4DD124, 0x6D703EF3, 0x00000000};

// The five boolean functions; round j of a line uses f(j) on the left
// and f(last - j) on the right.
inline uint32_t f(int round, uint32_t x, uint32_t y, uint32_t z)
{
    // Cases 1 and 3 are bitwise selections: in case 1 the bits of x pick y or z, in case 3 the
    // bits of z pick x or y. With x = 0xF0, y = 0xCC and z = 0xAA, the low byte is 0xCA for case 1
    // and 0xE4 for case 3.
    switch (round) {
    case 0: return x ^ y ^ z;
    case 1: return (x & y) | (~x & z);
    case 2: return (x | ~y) ^ z;
    case 3: return (x & z) | (y & ~z);
    default: return x ^ (y | ~z);
    }
}

// Reads exactly 64 bytes as little-endian words, the byte order RIPEMD defines: bytes 01 02 03 04
// become 0x04030201. Another order would change every digest.
inline void loadWords(uint32_t* x, const unsigned char* block)
{
    for (int i = 0; i < 16; ++i)
        x[i] = hashLoad32le(block + 4 * i);
}

// One 16-step round of a four-word line (RIPEMD-128/256).
inline void round4(uint32_t* v, const uint32_t* x, int round, int fn, uint32_t k, const unsigned char* r,
                   const unsigned char* s)
{
    // The round picks the table entries, so round 2 covers steps 32 to 47. The function number
    // comes separately because the right line goes through the functions backwards while its
    // tables run forwards.
    for (int j = 16 * round; j < 16 * round + 16; ++j) {
        // The new word needs all four old ones, so it is computed before any of them moves. The
        // sum wraps modulo 2^32, as the algorithm requires.
        uint32_t t = hashRotl32(v[0] + f(fn, v[1], v[2], v[3]) + x[r[j]] + k, s[j]);
        // Moves A, B, C, D to D, t, B, C. The copies run from the top down so that each word is
        // read before it is overwritten.
        v[0] = v[3];
        v[3] = v[2];
        v[2] = v[1];
        v[1] = t;
    }
}

// One 16-step round of a five-word line (RIPEMD-160/320).
inline void round5(uint32_t* v, const uint32_t* x, int round, int fn, uint32_t k, const unsigned char* r,
                   const unsigned char* s)
{
    for (int j = 16 * round; j < 16 * round + 16; ++j) {
        // Unlike the four-word step, the fifth word is added after the rotation, not inside it.
        uint32_t t = hashRotl32(v[0] + f(fn, v[1], v[2], v[3]) + x[r[j]] + k, s[j]) + v[4];
        v[0] = v[4];
        v[4] = v[3];
        // The old C is rotated by 10 as it moves up, and must be read before B replaces it on the
        // next line. One step turns A, B, C, D, E into E, t, B, C rotated by 10, D.
        v[3] = hashRotl32(v[2], 10);
        v[2] = v[1];
        v[1] = t;
    }
}

// Trades the word at the same position of both lines; it is the only link between them while the
// rounds run.
inline void swapWord(uint32_t* a, uint32_t* b, int i)
{
    uint32_t t = a[i];
    a[i] = b[i];
    b[i] = t;
}

// Both four-word lines over one block; with exchange (RIPEMD-256) the
// lines trade word A, B, C, then D after each round.
inline void runLines4(uint32_t* l, uint32_t* r, const uint32_t* x, bool exchange)
{
    // Both lines must finish a round before the exchange, since the next round of each starts from
    // the traded word. Each of the four words is traded once over the block.
    for (int rd = 0; rd < 4; ++rd) {
        round4(l, x, rd, rd, kKL[rd], kRL, kSL);
        // The right line takes function 3 - rd, so it starts with f(3) and ends with f(0), which
        // goes with the zero at the end of kKR128.
        round4(r, x, rd, 3 - rd, kKR128[rd], kRR, kSR);
        if (exchange) swapWord(l, r, rd);
    }
}

// Both five-word lines over one block; with exchange (RIPEMD-320) the
// lines trade word B, D, A, C, then E after each round.
inline void runLines5(uint32_t* l, uint32_t* r, const uint32_t* x, bool exchange)
{
    // Positions in the line arrays, one per round. Each of 0 to 4 appears once, so every word
    // crosses over exactly once per block.
    static const int kSwap[5] = {1, 3, 0, 2, 4};
    for (int rd = 0; rd < 5; ++rd) {
        // ripemd160Compress does not come through here but repeats these steps with literal words,
        // shifts and constants. A change to round5 or the tables must be made there as well.
        round5(l, x, rd, rd, kKL[rd], kRL, kSL);
        round5(r, x, rd, 4 - rd, kKR160[rd], kRR, kSR);
        if (exchange) swapWord(l, r, kSwap[rd]);
    }
}

}  // namespace

// Works on whole blocks only; padding must already be in the data. With numBlocks at 0, h stays as
// it was.
void ripemd128Compress(uint32_t* h, const unsigned char* blocks, unsigned numBlocks)
{
    uint32_t x[16];
    for (; numBlocks; --numBlocks, blocks += 64) {
        loadWords(x, blocks);
        // Both lines start from the same state and work on copies, because the old h is still
        // needed for the final addition.
        uint32_t l[4] = {h[0], h[1], h[2], h[3]};
        uint32_t r[4] = {h[0], h[1], h[2], h[3]};
        runLines4(l, r, x, false);
        // Each new word is the sum of an old state word, a left word and a right word, all from
        // different positions. The new h[0] waits in t because the old h[0] is still needed for
        // h[3]; storing it at once would spoil that sum.
        uint32_t t = h[1] + l[2] + r[3];
        h[1] = h[2] + l[3] + r[0];
        h[2] = h[3] + l[0] + r[1];
        h[3] = h[0] + l[1] + r[2];
        h[0] = t;
    }
}

// Each half of h feeds its own line, so the word exchange is what makes the two halves of the
// digest depend on each other. The block handling is that of ripemd128Compress.
void ripemd256Compress(uint32_t* h, const unsigned char* blocks, unsigned numBlocks)
{
    uint32_t x[16];
    for (; numBlocks; --numBlocks, blocks += 64) {
        loadWords(x, blocks);
        uint32_t l[4] = {h[0], h[1], h[2], h[3]};
        uint32_t r[4] = {h[4], h[5], h[6], h[7]};
        runLines4(l, r, x, true);
        // No crossing over here: each line is added to the half it started from, position by
        // position.
        for (int i = 0; i < 4; ++i) {
            h[i] += l[i];
            h[4 + i] += r[i];
        }
    }
}

void ripemd160Compress(uint32_t* h, const unsigned char* blocks, unsigned numBlocks)
{
    // Straight-line steps with the rotations as constants, the two lines
    // side by side: each line is a chain of dependent steps, so the CPU
    // runs a step of one while the other waits on its last addition. The
    // five words change names each step instead of places.
#define VN_RMD_F1(x, y, z) ((x) ^ (y) ^ (z))
// The selection of f case 1 with one operation less. For x = 0xF0, y = 0xCC, z = 0xAA, y ^ z is
// 0x66, masking with x leaves 0x60, and XOR with z gives 0xCA, the same as f.
#define VN_RMD_F2(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define VN_RMD_F3(x, y, z) (((x) | ~(y)) ^ (z))
// The selection of f case 3 in the same style: for those inputs x ^ y is 0x3C, masking with z
// leaves 0x28, and XOR with y gives 0xE4.
#define VN_RMD_F4(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define VN_RMD_F5(x, y, z) ((x) ^ ((y) | ~(z)))
// Does the work of one round5 step without moving words: the result lands in a, and c is rotated
// where it stands. The next step must therefore name the words one place on, as (e, a, b, c, d). F
// is pasted onto VN_RMD_F, so F1 to F5 stand for f cases 0 to 4. The argument xk is the message
// word, plus the round constant where that is not zero.
#define VN_RMD_STEP(F, a, b, c, d, e, xk, s)                 \
    do {                                                     \
        a = hashRotl32(a + VN_RMD_##F(b, c, d) + xk, s) + e; \
        c = hashRotl32(c, 10);                               \
    } while (0)
    uint32_t x[16];
    for (; numBlocks; --numBlocks, blocks += 64) {
        loadWords(x, blocks);
        uint32_t al = h[0], bl = h[1], cl = h[2], dl = h[3], el = h[4];
        // Both lines start from the same five words. They do not touch each other until the final
        // sums, so interleaving their steps leaves the result unchanged, but the order within one
        // line is fixed.
        uint32_t ar = al, br = bl, cr = cl, dr = dl, er = el;
        // Round 1: f1 on the left, f5 on the right.
        VN_RMD_STEP(F1, al, bl, cl, dl, el, x[0], 11);
        VN_RMD_STEP(F5, ar, br, cr, dr, er, x[5] + 0x50A28BE6u, 8);
        // The names have moved on: el now takes the result, and al, written by the first step, is
        // read as b. The pattern repeats every five steps.
        VN_RMD_STEP(F1, el, al, bl, cl, dl, x[1], 14);
        VN_RMD_STEP(F5, er, ar, br, cr, dr, x[14] + 0x50A28BE6u, 9);
        VN_RMD_STEP(F1, dl, el, al, bl, cl, x[2], 15);
        VN_RMD_STEP(F5, dr, er, ar, br, cr, x[7] + 0x50A28BE6u, 9);
        VN_RMD_STEP(F1, cl, dl, el, al, bl, x[3], 12);
        VN_RMD_STEP(F5, cr, dr, er, ar, br, x[0] + 0x50A28BE6u, 11);
        VN_RMD_STEP(F1, bl, cl, dl, el, al, x[4], 5);
        VN_RMD_STEP(F5, br, cr, dr, er, ar, x[9] + 0x50A28BE6u, 13);
        VN_RMD_STEP(F1, al, bl, cl, dl, el, x[5], 8);
        VN_RMD_STEP(F5, ar, br, cr, dr, er, x[2] + 0x50A28BE6u, 15);
        VN_RMD_STEP(F1, el, al, bl, cl, dl, x[6], 7);
        VN_RMD_STEP(F5, er, ar, br, cr, dr, x[11] + 0x50A28BE6u, 15);
        VN_RMD_STEP(F1, dl, el, al, bl, cl, x[7], 9);
        VN_RMD_STEP(F5, dr, er, ar, br, cr, x[4] + 0x50A28BE6u, 5);
        VN_RMD_STEP(F1, cl, dl, el, al, bl, x[8], 11);
        VN_RMD_STEP(F5, cr, dr, er, ar, br, x[13] + 0x50A28BE6u, 7);
        VN_RMD_STEP(F1, bl, cl, dl, el, al, x[9], 13);
        VN_RMD_STEP(F5, br, cr, dr, er, ar, x[6] + 0x50A28BE6u, 7);
        VN_RMD_STEP(F1, al, bl, cl, dl, el, x[10], 14);
        VN_RMD_STEP(F5, ar, br, cr, dr, er, x[15] + 0x50A28BE6u, 8);
        VN_RMD_STEP(F1, el, al, bl, cl, dl, x[11], 15);
        VN_RMD_STEP(F5, er, ar, br, cr, dr, x[8] + 0x50A28BE6u, 11);
        VN_RMD_STEP(F1, dl, el, al, bl, cl, x[12], 6);
        VN_RMD_STEP(F5, dr, er, ar, br, cr, x[1] + 0x50A28BE6u, 14);
        VN_RMD_STEP(F1, cl, dl, el, al, bl, x[13], 7);
        VN_RMD_STEP(F5, cr, dr, er, ar, br, x[10] + 0x50A28BE6u, 14);
        VN_RMD_STEP(F1, bl, cl, dl, el, al, x[14], 9);
        VN_RMD_STEP(F5, br, cr, dr, er, ar, x[3] + 0x50A28BE6u, 12);
        VN_RMD_STEP(F1, al, bl, cl, dl, el, x[15], 8);
        VN_RMD_STEP(F5, ar, br, cr, dr, er, x[12] + 0x50A28BE6u, 6);
        // Round 2: f2 on the left, f4 on the right.
        VN_RMD_STEP(F2, el, al, bl, cl, dl, x[7] + 0x5A827999u, 7);
        // Sixteen steps shift the names by one place beyond three full cycles, so this round opens
        // on el and er, the next on dl and dr. The literals follow the tables: x[6] and 9 are
        // kRR[16] and kSR[16].
        VN_RMD_STEP(F4, er, ar, br, cr, dr, x[6] + 0x5C4DD124u, 9);
        VN_RMD_STEP(F2, dl, el, al, bl, cl, x[4] + 0x5A827999u, 6);
        VN_RMD_STEP(F4, dr, er, ar, br, cr, x[11] + 0x5C4DD124u, 13);
        VN_RMD_STEP(F2, cl, dl, el, al, bl, x[13] + 0x5A827999u, 8);
        VN_RMD_STEP(F4, cr, dr, er, ar, br, x[3] + 0x5C4DD124u, 15);
        VN_RMD_STEP(F2, bl, cl, dl, el, al, x[1] + 0x5A827999u, 13);
        VN_RMD_STEP(F4, br, cr, dr, er, ar, x[7] + 0x5C4DD124u, 7);
        VN_RMD_STEP(F2, al, bl, cl, dl, el, x[10] + 0x5A827999u, 11);
        VN_RMD_STEP(F4, ar, br, cr, dr, er, x[0] + 0x5C4DD124u, 12);
        VN_RMD_STEP(F2, el, al, bl, cl, dl, x[6] + 0x5A827999u, 9);
        VN_RMD_STEP(F4, er, ar, br, cr, dr, x[13] + 0x5C4DD124u, 8);
        VN_RMD_STEP(F2, dl, el, al, bl, cl, x[15] + 0x5A827999u, 7);
        VN_RMD_STEP(F4, dr, er, ar, br, cr, x[5] + 0x5C4DD124u, 9);
        VN_RMD_STEP(F2, cl, dl, el, al, bl, x[3] + 0x5A827999u, 15);
        VN_RMD_STEP(F4, cr, dr, er, ar, br, x[10] + 0x5C4DD124u, 11);
        VN_RMD_STEP(F2, bl, cl, dl, el, al, x[12] + 0x5A827999u, 7);
        VN_RMD_STEP(F4, br, cr, dr, er, ar, x[14] + 0x5C4DD124u, 7);
        VN_RMD_STEP(F2, al, bl, cl, dl, el, x[0] + 0x5A827999u, 12);
        VN_RMD_STEP(F4, ar, br, cr, dr, er, x[15] + 0x5C4DD124u, 7);
        VN_RMD_STEP(F2, el, al, bl, cl, dl, x[9] + 0x5A827999u, 15);
        VN_RMD_STEP(F4, er, ar, br, cr, dr, x[8] + 0x5C4DD124u, 12);
        VN_RMD_STEP(F2, dl, el, al, bl, cl, x[5] + 0x5A827999u, 9);
        VN_RMD_STEP(F4, dr, er, ar, br, cr, x[12] + 0x5C4DD124u, 7);
        VN_RMD_STEP(F2, cl, dl, el, al, bl, x[2] + 0x5A827999u, 11);
        VN_RMD_STEP(F4, cr, dr, er, ar, br, x[4] + 0x5C4DD124u, 6);
        VN_RMD_STEP(F2, bl, cl, dl, el, al, x[14] + 0x5A827999u, 7);
        VN_RMD_STEP(F4, br, cr, dr, er, ar, x[9] + 0x5C4DD124u, 15);
        VN_RMD_STEP(F2, al, bl, cl, dl, el, x[11] + 0x5A827999u, 13);
        VN_RMD_STEP(F4, ar, br, cr, dr, er, x[1] + 0x5C4DD124u, 13);
        VN_RMD_STEP(F2, el, al, bl, cl, dl, x[8] + 0x5A827999u, 12);
        VN_RMD_STEP(F4, er, ar, br, cr, dr, x[2] + 0x5C4DD124u, 11);
        // Round 3: f3 on the left, f3 on the right.
        VN_RMD_STEP(F3, dl, el, al, bl, cl, x[3] + 0x6ED9EBA1u, 11);
        // The middle round is the one where both lines use the same function, as 4 - 2 is 2; they
        // still differ in constant, word order and shifts.
        VN_RMD_STEP(F3, dr, er, ar, br, cr, x[15] + 0x6D703EF3u, 9);
        VN_RMD_STEP(F3, cl, dl, el, al, bl, x[10] + 0x6ED9EBA1u, 13);
        VN_RMD_STEP(F3, cr, dr, er, ar, br, x[5] + 0x6D703EF3u, 7);
        VN_RMD_STEP(F3, bl, cl, dl, el, al, x[14] + 0x6ED9EBA1u, 6);
        VN_RMD_STEP(F3, br, cr, dr, er, ar, x[1] + 0x6D703EF3u, 15);
        VN_RMD_STEP(F3, al, bl, cl, dl, el, x[4] + 0x6ED9EBA1u, 7);
        VN_RMD_STEP(F3, ar, br, cr, dr, er, x[3] + 0x6D703EF3u, 11);
        VN_RMD_STEP(F3, el, al, bl, cl, dl, x[9] + 0x6ED9EBA1u, 14);
        VN_RMD_STEP(F3, er, ar, br, cr, dr, x[7] + 0x6D703EF3u, 8);
        VN_RMD_STEP(F3, dl, el, al, bl, cl, x[15] + 0x6ED9EBA1u, 9);
        VN_RMD_STEP(F3, dr, er, ar, br, cr, x[14] + 0x6D703EF3u, 6);
        VN_RMD_STEP(F3, cl, dl, el, al, bl, x[8] + 0x6ED9EBA1u, 13);
        VN_RMD_STEP(F3, cr, dr, er, ar, br, x[6] + 0x6D703EF3u, 6);
        VN_RMD_STEP(F3, bl, cl, dl, el, al, x[1] + 0x6ED9EBA1u, 15);
        VN_RMD_STEP(F3, br, cr, dr, er, ar, x[9] + 0x6D703EF3u, 14);
        VN_RMD_STEP(F3, al, bl, cl, dl, el, x[2] + 0x6ED9EBA1u, 14);
        VN_RMD_STEP(F3, ar, br, cr, dr, er, x[11] + 0x6D703EF3u, 12);
        VN_RMD_STEP(F3, el, al, bl, cl, dl, x[7] + 0x6ED9EBA1u, 8);
        VN_RMD_STEP(F3, er, ar, br, cr, dr, x[8] + 0x6D703EF3u, 13);
        VN_RMD_STEP(F3, dl, el, al, bl, cl, x[0] + 0x6ED9EBA1u, 13);
        VN_RMD_STEP(F3, dr, er, ar, br, cr, x[12] + 0x6D703EF3u, 5);
        VN_RMD_STEP(F3, cl, dl, el, al, bl, x[6] + 0x6ED9EBA1u, 6);
        VN_RMD_STEP(F3, cr, dr, er, ar, br, x[2] + 0x6D703EF3u, 14);
        VN_RMD_STEP(F3, bl, cl, dl, el, al, x[13] + 0x6ED9EBA1u, 5);
        VN_RMD_STEP(F3, br, cr, dr, er, ar, x[10] + 0x6D703EF3u, 13);
        VN_RMD_STEP(F3, al, bl, cl, dl, el, x[11] + 0x6ED9EBA1u, 12);
        VN_RMD_STEP(F3, ar, br, cr, dr, er, x[0] + 0x6D703EF3u, 13);
        VN_RMD_STEP(F3, el, al, bl, cl, dl, x[5] + 0x6ED9EBA1u, 7);
        VN_RMD_STEP(F3, er, ar, br, cr, dr, x[4] + 0x6D703EF3u, 7);
        VN_RMD_STEP(F3, dl, el, al, bl, cl, x[12] + 0x6ED9EBA1u, 5);
        VN_RMD_STEP(F3, dr, er, ar, br, cr, x[13] + 0x6D703EF3u, 5);
        // Round 4: f4 on the left, f2 on the right.
        VN_RMD_STEP(F4, cl, dl, el, al, bl, x[1] + 0x8F1BBCDCu, 11);
        // The right-hand constant is kKR160[3], the value that the four-word digests do not use.
        VN_RMD_STEP(F2, cr, dr, er, ar, br, x[8] + 0x7A6D76E9u, 15);
        VN_RMD_STEP(F4, bl, cl, dl, el, al, x[9] + 0x8F1BBCDCu, 12);
        VN_RMD_STEP(F2, br, cr, dr, er, ar, x[6] + 0x7A6D76E9u, 5);
        VN_RMD_STEP(F4, al, bl, cl, dl, el, x[11] + 0x8F1BBCDCu, 14);
        VN_RMD_STEP(F2, ar, br, cr, dr, er, x[4] + 0x7A6D76E9u, 8);
        VN_RMD_STEP(F4, el, al, bl, cl, dl, x[10] + 0x8F1BBCDCu, 15);
        VN_RMD_STEP(F2, er, ar, br, cr, dr, x[1] + 0x7A6D76E9u, 11);
        VN_RMD_STEP(F4, dl, el, al, bl, cl, x[0] + 0x8F1BBCDCu, 14);
        VN_RMD_STEP(F2, dr, er, ar, br, cr, x[3] + 0x7A6D76E9u, 14);
        VN_RMD_STEP(F4, cl, dl, el, al, bl, x[8] + 0x8F1BBCDCu, 15);
        VN_RMD_STEP(F2, cr, dr, er, ar, br, x[11] + 0x7A6D76E9u, 14);
        VN_RMD_STEP(F4, bl, cl, dl, el, al, x[12] + 0x8F1BBCDCu, 9);
        VN_RMD_STEP(F2, br, cr, dr, er, ar, x[15] + 0x7A6D76E9u, 6);
        VN_RMD_STEP(F4, al, bl, cl, dl, el, x[4] + 0x8F1BBCDCu, 8);
        VN_RMD_STEP(F2, ar, br, cr, dr, er, x[0] + 0x7A6D76E9u, 14);
        VN_RMD_STEP(F4, el, al, bl, cl, dl, x[13] + 0x8F1BBCDCu, 9);
        VN_RMD_STEP(F2, er, ar, br, cr, dr, x[5] + 0x7A6D76E9u, 6);
        VN_RMD_STEP(F4, dl, el, al, bl, cl, x[3] + 0x8F1BBCDCu, 14);
        VN_RMD_STEP(F2, dr, er, ar, br, cr, x[12] + 0x7A6D76E9u, 9);
        VN_RMD_STEP(F4, cl, dl, el, al, bl, x[7] + 0x8F1BBCDCu, 5);
        VN_RMD_STEP(F2, cr, dr, er, ar, br, x[2] + 0x7A6D76E9u, 12);
        VN_RMD_STEP(F4, bl, cl, dl, el, al, x[15] + 0x8F1BBCDCu, 6);
        VN_RMD_STEP(F2, br, cr, dr, er, ar, x[13] + 0x7A6D76E9u, 9);
        VN_RMD_STEP(F4, al, bl, cl, dl, el, x[14] + 0x8F1BBCDCu, 8);
        VN_RMD_STEP(F2, ar, br, cr, dr, er, x[9] + 0x7A6D76E9u, 12);
        VN_RMD_STEP(F4, el, al, bl, cl, dl, x[5] + 0x8F1BBCDCu, 6);
        VN_RMD_STEP(F2, er, ar, br, cr, dr, x[7] + 0x7A6D76E9u, 5);
        VN_RMD_STEP(F4, dl, el, al, bl, cl, x[6] + 0x8F1BBCDCu, 5);
        VN_RMD_STEP(F2, dr, er, ar, br, cr, x[10] + 0x7A6D76E9u, 15);
        VN_RMD_STEP(F4, cl, dl, el, al, bl, x[2] + 0x8F1BBCDCu, 12);
        VN_RMD_STEP(F2, cr, dr, er, ar, br, x[14] + 0x7A6D76E9u, 8);
        // Round 5: f5 on the left, f1 on the right.
        VN_RMD_STEP(F5, bl, cl, dl, el, al, x[4] + 0xA953FD4Eu, 9);
        // The right line ends with the plain XOR function and no constant, because kKR160[4] is
        // zero, just as the left line began.
        VN_RMD_STEP(F1, br, cr, dr, er, ar, x[12], 8);
        VN_RMD_STEP(F5, al, bl, cl, dl, el, x[0] + 0xA953FD4Eu, 15);
        VN_RMD_STEP(F1, ar, br, cr, dr, er, x[15], 5);
        VN_RMD_STEP(F5, el, al, bl, cl, dl, x[5] + 0xA953FD4Eu, 5);
        VN_RMD_STEP(F1, er, ar, br, cr, dr, x[10], 12);
        VN_RMD_STEP(F5, dl, el, al, bl, cl, x[9] + 0xA953FD4Eu, 11);
        VN_RMD_STEP(F1, dr, er, ar, br, cr, x[4], 9);
        VN_RMD_STEP(F5, cl, dl, el, al, bl, x[7] + 0xA953FD4Eu, 6);
        VN_RMD_STEP(F1, cr, dr, er, ar, br, x[1], 12);
        VN_RMD_STEP(F5, bl, cl, dl, el, al, x[12] + 0xA953FD4Eu, 8);
        VN_RMD_STEP(F1, br, cr, dr, er, ar, x[5], 5);
        VN_RMD_STEP(F5, al, bl, cl, dl, el, x[2] + 0xA953FD4Eu, 13);
        VN_RMD_STEP(F1, ar, br, cr, dr, er, x[8], 14);
        VN_RMD_STEP(F5, el, al, bl, cl, dl, x[10] + 0xA953FD4Eu, 12);
        VN_RMD_STEP(F1, er, ar, br, cr, dr, x[7], 6);
        VN_RMD_STEP(F5, dl, el, al, bl, cl, x[14] + 0xA953FD4Eu, 5);
        VN_RMD_STEP(F1, dr, er, ar, br, cr, x[6], 8);
        VN_RMD_STEP(F5, cl, dl, el, al, bl, x[1] + 0xA953FD4Eu, 12);
        VN_RMD_STEP(F1, cr, dr, er, ar, br, x[2], 13);
        VN_RMD_STEP(F5, bl, cl, dl, el, al, x[3] + 0xA953FD4Eu, 13);
        VN_RMD_STEP(F1, br, cr, dr, er, ar, x[13], 6);
        VN_RMD_STEP(F5, al, bl, cl, dl, el, x[8] + 0xA953FD4Eu, 14);
        VN_RMD_STEP(F1, ar, br, cr, dr, er, x[14], 5);
        VN_RMD_STEP(F5, el, al, bl, cl, dl, x[11] + 0xA953FD4Eu, 11);
        VN_RMD_STEP(F1, er, ar, br, cr, dr, x[0], 15);
        VN_RMD_STEP(F5, dl, el, al, bl, cl, x[6] + 0xA953FD4Eu, 8);
        VN_RMD_STEP(F1, dr, er, ar, br, cr, x[3], 13);
        VN_RMD_STEP(F5, cl, dl, el, al, bl, x[15] + 0xA953FD4Eu, 5);
        VN_RMD_STEP(F1, cr, dr, er, ar, br, x[9], 11);
        VN_RMD_STEP(F5, bl, cl, dl, el, al, x[13] + 0xA953FD4Eu, 6);
        VN_RMD_STEP(F1, br, cr, dr, er, ar, x[11], 11);
        // Eighty steps are sixteen full cycles of five, so al to el and ar to er again hold words
        // A to E of their lines. The sums cross the lines as in RIPEMD-128, here with C of the
        // left and D of the right for h[0], which waits in t until the old h[0] has gone into
        // h[4].
        const uint32_t t = h[1] + cl + dr;
        h[1] = h[2] + dl + er;
        h[2] = h[3] + el + ar;
        h[3] = h[4] + al + br;
        h[4] = h[0] + bl + cr;
        h[0] = t;
    }
#undef VN_RMD_STEP
#undef VN_RMD_F1
#undef VN_RMD_F2
#undef VN_RMD_F3
#undef VN_RMD_F4
#undef VN_RMD_F5
}

// The five-word counterpart of ripemd256Compress: h[0] to h[4] belong to the left line, h[5] to
// h[9] to the right, and runLines5 trades a word after each of the five rounds.
void ripemd320Compress(uint32_t* h, const unsigned char* blocks, unsigned numBlocks)
{
    uint32_t x[16];
    for (; numBlocks; --numBlocks, blocks += 64) {
        loadWords(x, blocks);
        uint32_t l[5] = {h[0], h[1], h[2], h[3], h[4]};
        uint32_t r[5] = {h[5], h[6], h[7], h[8], h[9]};
        runLines5(l, r, x, true);
        // The lines were copies, so h still holds the state from before the block, and each half
        // takes back its own line. These sums are the input state of the next block.
        for (int i = 0; i < 5; ++i) {
            h[i] += l[i];
            h[5 + i] += r[i];
        }
    }
}
