// The portable AES-GCM kernel: the bitsliced AES of AesCt.cpp and a GHASH
// multiply built from integer multiplications with holes (every fourth bit
// of each operand, so carries never reach a bit that is kept), neither of
// which indexes memory or branches by the key, H or the data.
#include <cstring>

#include "crypto/AesGcmKernel.h"
#include "crypto/ByteOrder.h"
#include "crypto/CryptoWipe.h"

namespace {

// The low 64 bits of the carry-less product of x and y.
inline uint64_t bmul64(uint64_t x, uint64_t y)
{
    const uint64_t m0 = 0x1111111111111111ull, m1 = 0x2222222222222222ull, m2 = 0x4444444444444444ull,
                   m3 = 0x8888888888888888ull;
    const uint64_t x0 = x & m0, x1 = x & m1, x2 = x & m2, x3 = x & m3;
    const uint64_t y0 = y & m0, y1 = y & m1, y2 = y & m2, y3 = y & m3;
    uint64_t z0 = (x0 * y0) ^ (x1 * y3) ^ (x2 * y2) ^ (x3 * y1);
    uint64_t z1 = (x0 * y1) ^ (x1 * y0) ^ (x2 * y3) ^ (x3 * y2);
    uint64_t z2 = (x0 * y2) ^ (x1 * y1) ^ (x2 * y0) ^ (x3 * y3);
    uint64_t z3 = (x0 * y3) ^ (x1 * y2) ^ (x2 * y1) ^ (x3 * y0);
    return (z0 & m0) | (z1 & m1) | (z2 & m2) | (z3 & m3);
}

inline uint64_t rev64(uint64_t x)
{
    x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
    return __builtin_bswap64(x);
}

// The 127-bit carry-less product: the high half is the low half of the
// product of the bit-reversed operands, reversed back.
inline void clmul64(uint64_t x, uint64_t y, uint64_t& lo, uint64_t& hi)
{
    lo = bmul64(x, y);
    hi = rev64(bmul64(rev64(x), rev64(y))) >> 1;
}

// c * t0 for c = x^63 + x^62 + x^57, the high word of the reduction
// constant: the two halves of the 128-bit product.
inline void foldStep(uint64_t& lo, uint64_t& hi)
{
    const uint64_t t0 = lo;
    const uint64_t mlo = (t0 << 63) ^ (t0 << 62) ^ (t0 << 57);
    const uint64_t mhi = (t0 >> 1) ^ (t0 >> 2) ^ (t0 >> 7);
    lo = hi ^ mlo;
    hi = t0 ^ mhi;
}

inline void toElement(const unsigned char* block, uint64_t v[2])
{
    v[0] = load64be(block + 8);
    v[1] = load64be(block);
}

void encryptBlock(const GcmKey& key, const unsigned char in[16], unsigned char out[16])
{
    unsigned char buf[64] = {0};
    std::memcpy(buf, in, 16);
    aesct::encrypt4(key.sliced, buf, buf);
    std::memcpy(out, buf, 16);
    secureWipe(buf, sizeof(buf));
}

// H^1 sits last in the table of a one-block group.
inline void hOf(const GcmKey& key, uint64_t h[2])
{
    h[0] = loadLe64(key.powers);
    h[1] = loadLe64(key.powers + 8);
}

void ghashBlocks(const uint64_t h[2], uint64_t acc[2], const unsigned char* p, size_t blocks)
{
    for (; blocks; --blocks, p += 16) {
        uint64_t x[2];
        toElement(p, x);
        x[0] ^= acc[0];
        x[1] ^= acc[1];
        gcmPolyvalMul(x, h, acc);
    }
}

void ghash(const GcmKey& key, uint64_t acc[2], const unsigned char* data, size_t len)
{
    uint64_t h[2];
    hOf(key, h);
    ghashBlocks(h, acc, data, len / 16);
    if (len % 16) {
        unsigned char last[16] = {0};
        std::memcpy(last, data + len / 16 * 16, len % 16);
        ghashBlocks(h, acc, last, 1);
    }
}

// Counter mode four blocks at a time; the ciphertext of each piece is
// hashed before (open) or after (seal) the piece is written, so in and out
// may be one buffer.
void crypt(const GcmKey& key, const unsigned char ctr[16], uint64_t acc[2], const unsigned char* in,
           unsigned char* out, size_t len, bool sealing)
{
    uint64_t h[2];
    hOf(key, h);
    unsigned char blocks[64], data[64];
    uint32_t counter = ((uint32_t)ctr[12] << 24) | ((uint32_t)ctr[13] << 16) | ((uint32_t)ctr[14] << 8) | ctr[15];
    while (len) {
        const size_t n = len < 64 ? len : 64;
        for (int b = 0; b < 4; ++b, ++counter) {
            std::memcpy(blocks + 16 * b, ctr, 12);
            blocks[16 * b + 12] = (unsigned char)(counter >> 24);
            blocks[16 * b + 13] = (unsigned char)(counter >> 16);
            blocks[16 * b + 14] = (unsigned char)(counter >> 8);
            blocks[16 * b + 15] = (unsigned char)counter;
        }
        aesct::encrypt4(key.sliced, blocks, blocks);
        std::memset(data, 0, sizeof(data));
        std::memcpy(data, in, n);
        if (!sealing)
            ghashBlocks(h, acc, data, (n + 15) / 16);
        for (size_t i = 0; i < n; ++i)
            data[i] ^= blocks[i];
        std::memcpy(out, data, n);
        if (sealing) {
            std::memset(data + n, 0, sizeof(data) - n);
            ghashBlocks(h, acc, data, (n + 15) / 16);
        }
        in += n;
        out += n;
        len -= n;
    }
    secureWipe(blocks, sizeof(blocks));
    secureWipe(data, sizeof(data));
}

void seal(const GcmKey& key, const unsigned char ctr[16], uint64_t acc[2], const unsigned char* in, unsigned char* out,
          size_t len)
{
    crypt(key, ctr, acc, in, out, len, true);
}

void open(const GcmKey& key, const unsigned char ctr[16], uint64_t acc[2], const unsigned char* in, unsigned char* out,
          size_t len)
{
    crypt(key, ctr, acc, in, out, len, false);
}

}  // namespace

void gcmPolyvalMul(const uint64_t a[2], const uint64_t b[2], uint64_t r[2])
{
    uint64_t t0, t1, t2, t3, m0, m1;
    clmul64(a[0], b[0], t0, t1);
    clmul64(a[1], b[1], t2, t3);
    clmul64(a[0] ^ a[1], b[0] ^ b[1], m0, m1);
    m0 ^= t0 ^ t2;
    m1 ^= t1 ^ t3;
    t1 ^= m0;
    t2 ^= m1;
    // Two Montgomery steps of 64 bits each: the low word times the
    // polynomial's inverse is folded into the words above it.
    uint64_t lo = t0, hi = t1;
    foldStep(lo, hi);
    foldStep(lo, hi);
    r[0] = t2 ^ lo;
    r[1] = t3 ^ hi;
}

void gcmFillPowers(GcmKey& key, const unsigned char hBlock[16], unsigned group)
{
    // H times x, so that products in the POLYVAL form need no bit shift.
    uint64_t h[2];
    toElement(hBlock, h);
    const uint64_t carry = 0 - (h[1] >> 63);
    h[1] = (h[1] << 1) | (h[0] >> 63);
    h[0] <<= 1;
    h[1] ^= carry & 0xC200000000000000ull;
    h[0] ^= carry & 1;
    std::memset(key.powers, 0, sizeof(key.powers));
    std::memset(key.halves, 0, sizeof(key.halves));
    uint64_t p[2] = {h[0], h[1]};
    for (unsigned i = 1; i <= group; ++i) {
        unsigned char* slot = key.powers + 16 * (group - i);
        storeLe64(slot, p[0]);
        storeLe64(slot + 8, p[1]);
        storeLe64(key.halves + 16 * (group - i), p[0] ^ p[1]);
        storeLe64(key.halves + 16 * (group - i) + 8, p[0] ^ p[1]);
        uint64_t next[2];
        gcmPolyvalMul(p, h, next);
        p[0] = next[0];
        p[1] = next[1];
    }
    secureWipe(h, sizeof(h));
    secureWipe(p, sizeof(p));
}

const GcmKernel* gcmKernelPortable()
{
    static const GcmKernel k = {"portable", 1, encryptBlock, ghash, seal, open};
    return &k;
}
