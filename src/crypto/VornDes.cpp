#include "crypto/VornDes.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "crypto/CipherResult.h"
#include "crypto/CryptoWipe.h"
#include "frame/LogBase.h"

namespace {

// FIPS 46-3 tables; bit 1 is the most significant bit of the block.
const unsigned char kIP[64] = {58, 50, 42, 34, 26, 18, 10, 2,  60, 52, 44, 36, 28, 20, 12, 4,
                               62, 54, 46, 38, 30, 22, 14, 6,  64, 56, 48, 40, 32, 24, 16, 8,
                               57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35, 27, 19, 11, 3,
                               61, 53, 45, 37, 29, 21, 13, 5,  63, 55, 47, 39, 31, 23, 15, 7};
const unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
const unsigned char kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                                35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                                46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const unsigned char kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
const unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
const unsigned char kS[8][64] = {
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

// The usual table formulation: the initial and final permutations as
// eight byte-indexed tables each, and each S-box combined with P, indexed
// directly by its 6-bit input (b1..b6 as read from the expanded word).
struct DesTables {
    uint64_t ip[8][256];
    uint64_t fp[8][256];
    uint32_t sp[8][64];

    DesTables()
    {
        unsigned char fpTable[64];
        for (int i = 0; i < 64; ++i)
            fpTable[kIP[i] - 1] = (unsigned char)(i + 1);
        buildPermutation(kIP, ip);
        buildPermutation(fpTable, fp);
        for (int box = 0; box < 8; ++box) {
            for (int v = 0; v < 64; ++v) {
                int row = ((v >> 4) & 2) | (v & 1);
                int col = (v >> 1) & 15;
                uint32_t s = kS[box][16 * row + col];
                // The four output bits are bits 4*box+1..4*box+4 before P.
                uint32_t pre = s << (28 - 4 * box);
                uint32_t post = 0;
                for (int j = 0; j < 32; ++j)
                    if (pre & (0x80000000u >> (kP[j] - 1)))
                        post |= 0x80000000u >> j;
                sp[box][v] = post;
            }
        }
    }

    static void buildPermutation(const unsigned char* table, uint64_t (*out)[256])
    {
        for (int b = 0; b < 8; ++b) {
            for (int v = 0; v < 256; ++v) {
                uint64_t r = 0;
                for (int j = 0; j < 64; ++j) {
                    int src = table[j] - 1;
                    if (src / 8 == b && (v & (0x80 >> (src % 8))))
                        r |= 0x8000000000000000ull >> j;
                }
                out[b][v] = r;
            }
        }
    }
};

const DesTables& tables()
{
    static const DesTables t;
    return t;
}

inline uint64_t permute(const uint64_t (*tab)[256], uint64_t x)
{
    return tab[0][x >> 56] | tab[1][(x >> 48) & 0xFF] | tab[2][(x >> 40) & 0xFF] | tab[3][(x >> 32) & 0xFF] |
           tab[4][(x >> 24) & 0xFF] | tab[5][(x >> 16) & 0xFF] | tab[6][(x >> 8) & 0xFF] | tab[7][x & 0xFF];
}

inline uint64_t load64(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

inline void store64(unsigned char* p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = (unsigned char)v;
        v >>= 8;
    }
}

// The round function: the expansion of R read as eight overlapping 6-bit
// groups, XORed with the round's subkey pieces, through the SP tables.
inline uint32_t feistel(const DesTables& t, uint32_t r, const uint32_t* k)
{
    uint32_t rr = (r >> 1) | (r << 31);  // bit 32 first, then bits 1..31
    uint32_t f = 0;
    for (int i = 0; i < 7; ++i) {
        uint32_t piece = (rr >> (26 - 4 * i)) & 0x3F;
        f |= t.sp[i][piece ^ ((k[i >> 2] >> (8 * (3 - (i & 3)))) & 0x3F)];
    }
    uint32_t last = ((r & 0x1F) << 1) | (r >> 31);
    f |= t.sp[7][last ^ (k[1] & 0x3F)];
    return f;
}

// One DES pass over a block already through the initial permutation.
inline void desRounds(const DesTables& t, uint32_t& l, uint32_t& r, const uint32_t* ks)
{
    for (int round = 0; round < 16; ++round) {
        uint32_t next = l ^ feistel(t, r, ks + 2 * round);
        l = r;
        r = next;
    }
    uint32_t tmp = l;
    l = r;
    r = tmp;
}

// Subkeys of one 8-byte key, rounds in encryption order.
void keySchedule(const unsigned char* key, uint32_t* ks)
{
    uint64_t k = load64(key);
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
        unsigned char piece[8] = {0};
        for (int j = 0; j < 48; ++j)
            if (cd & (1ull << (56 - kPC2[j])))
                piece[j / 6] |= (unsigned char)(0x20 >> (j % 6));
        ks[2 * round] = ((uint32_t)piece[0] << 24) | ((uint32_t)piece[1] << 16) | ((uint32_t)piece[2] << 8) | piece[3];
        ks[2 * round + 1] =
            ((uint32_t)piece[4] << 24) | ((uint32_t)piece[5] << 16) | ((uint32_t)piece[6] << 8) | piece[7];
        secureWipe(piece, sizeof(piece));
    }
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
    std::memset(m_encKeys, 0, sizeof(m_encKeys));
    std::memset(m_decKeys, 0, sizeof(m_decKeys));
    std::memset(m_iv, 0, sizeof(m_iv));
}

VornDes::~VornDes()
{
    secureWipe(m_encKeys, sizeof(m_encKeys));
    secureWipe(m_decKeys, sizeof(m_decKeys));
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

    keySchedule(k, m_encKeys[0]);
    if (m_keyLength == 56) {
        std::memcpy(m_encKeys[1], m_encKeys[0], sizeof(m_encKeys[0]));
        std::memcpy(m_encKeys[2], m_encKeys[0], sizeof(m_encKeys[0]));
    } else {
        keySchedule(k + 8, m_encKeys[1]);
        keySchedule(m_keyLength == 168 ? k + 16 : k, m_encKeys[2]);
    }
    for (int i = 0; i < 3; ++i)
        reverseRounds(m_encKeys[i], m_decKeys[i]);
    secureWipe(k, sizeof(k));
}

void VornDes::setIV(const DataBuffer& iv)
{
    if (iv.getSize() >= 8) std::memcpy(m_iv, iv.getData2(), 8);
}

void VornDes::clearIV() { std::memset(m_iv, 0, sizeof(m_iv)); }

// Triple-DES is E(K3, D(K2, E(K1, P))); the final and initial permutations
// between the three passes cancel, so they run once.
void VornDes::encryptBlock(const unsigned char* in, unsigned char* out) const
{
    const DesTables& t = tables();
    uint64_t x = permute(t.ip, load64(in));
    uint32_t l = (uint32_t)(x >> 32), r = (uint32_t)x;
    desRounds(t, l, r, m_encKeys[0]);
    if (m_keyLength != 56) {
        desRounds(t, l, r, m_decKeys[1]);
        desRounds(t, l, r, m_encKeys[2]);
    }
    store64(out, permute(t.fp, ((uint64_t)l << 32) | r));
}

void VornDes::decryptBlock(const unsigned char* in, unsigned char* out) const
{
    const DesTables& t = tables();
    uint64_t x = permute(t.ip, load64(in));
    uint32_t l = (uint32_t)(x >> 32), r = (uint32_t)x;
    if (m_keyLength != 56) {
        desRounds(t, l, r, m_decKeys[2]);
        desRounds(t, l, r, m_encKeys[1]);
    }
    desRounds(t, l, r, m_decKeys[0]);
    store64(out, permute(t.fp, ((uint64_t)l << 32) | r));
}

void VornDes::encryptBlocks(unsigned char* iv, const unsigned char* in, unsigned char* out, unsigned n) const
{
    unsigned char block[8];
    for (unsigned off = 0; off + 8 <= n; off += 8) {
        if (m_mode == 1) {
            encryptBlock(in + off, out + off);
            continue;
        }
        if (m_mode == 2) {
            // CFB-64: C = E(V) XOR P, V = C.
            encryptBlock(iv, block);
            for (int i = 0; i < 8; ++i)
                out[off + i] = (unsigned char)(block[i] ^ in[off + i]);
        } else {
            for (int i = 0; i < 8; ++i)
                block[i] = (unsigned char)(in[off + i] ^ iv[i]);
            encryptBlock(block, out + off);
        }
        std::memcpy(iv, out + off, 8);
    }
    secureWipe(block, sizeof(block));
}

void VornDes::decryptBlocks(unsigned char* iv, const unsigned char* in, unsigned char* out, unsigned n) const
{
    unsigned char block[8], cipher[8];
    for (unsigned off = 0; off + 8 <= n; off += 8) {
        if (m_mode == 1) {
            decryptBlock(in + off, out + off);
            continue;
        }
        std::memcpy(cipher, in + off, 8);  // in and out may be the same
        if (m_mode == 2)
            encryptBlock(iv, block);
        else
            decryptBlock(cipher, block);
        for (int i = 0; i < 8; ++i)
            out[off + i] = (unsigned char)(block[i] ^ (m_mode == 2 ? cipher[i] : iv[i]));
        std::memcpy(iv, cipher, 8);
    }
    secureWipe(block, sizeof(block));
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
