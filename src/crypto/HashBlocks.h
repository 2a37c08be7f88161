// Block buffering and final padding shared by the Merkle-Damgard digests
// (MD2, MD4, MD5, SHA-1, SHA-2). Header-only so each engine's compression
// call is inlined exactly as if written in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Word helpers of the compression functions. Byte-wise loads and stores
// work at any alignment and in any host byte order; compilers turn them
// into single loads (with a byte swap where needed).
inline uint32_t hashRotl32(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t hashLoad32le(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline uint32_t hashLoad32be(const unsigned char* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

inline void hashStore32be(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)(v >> 24);
    p[1] = (unsigned char)(v >> 16);
    p[2] = (unsigned char)(v >> 8);
    p[3] = (unsigned char)v;
}

// Feeds len bytes behind the `held` bytes already in buffer (held < Block):
// the buffered block is completed and compressed first, whole blocks are
// compressed where they lie in the caller's memory, and the tail is
// buffered. compress(blocks, numBlocks) is the engine's compression.
// Returns the number of bytes left in the buffer.
template <unsigned Block, class Compress>
inline unsigned hashFeedBlocks(unsigned char* buffer, unsigned held, const unsigned char* data, unsigned len,
                               Compress compress)
{
    if (held) {
        unsigned take = Block - held;
        if (len < take) {
            std::memcpy(buffer + held, data, len);
            return held + len;
        }
        std::memcpy(buffer + held, data, take);
        compress(static_cast<const unsigned char*>(buffer), 1u);
        data += take;
        len -= take;
    }
    unsigned numBlocks = len / Block;
    if (numBlocks) {
        compress(data, numBlocks);
        data += (size_t)numBlocks * Block;
        len -= numBlocks * Block;
    }
    if (len)
        std::memcpy(buffer, data, len);
    return len;
}

// The final block(s): 0x80, zeros, then the LenBytes-byte length field
// (already in its wire byte order) at the end of the last block.
template <unsigned Block, unsigned LenBytes, class Compress>
inline void hashPadFinal(unsigned char* buffer, unsigned held, const unsigned char* lengthField, Compress compress)
{
    buffer[held++] = 0x80;
    if (held > Block - LenBytes) {
        std::memset(buffer + held, 0, Block - held);
        compress(static_cast<const unsigned char*>(buffer), 1u);
        held = 0;
    }
    std::memset(buffer + held, 0, Block - LenBytes - held);
    std::memcpy(buffer + Block - LenBytes, lengthField, LenBytes);
    compress(static_cast<const unsigned char*>(buffer), 1u);
}

// Adds len bytes to a 64-bit bit count kept as two 32-bit words, low word
// first; returns the number of bytes the count held modulo blockBytes
// before (blockBytes a power of two up to 64).
inline unsigned hashCountBytes(uint32_t count[2], unsigned len, unsigned blockBytes)
{
    unsigned index = (count[0] >> 3) & (blockBytes - 1);
    uint32_t addBits = len << 3;
    count[0] += addBits;
    if (count[0] < addBits)
        count[1]++;
    count[1] += len >> 29;
    return index;
}

// Words to bytes, least significant byte first; len counts bytes.
inline void hashStoreLe32(unsigned char* out, const uint32_t* in, unsigned len)
{
    for (unsigned i = 0, j = 0; j < len; ++i, j += 4) {
        out[j] = (unsigned char)(in[i] & 0xFF);
        out[j + 1] = (unsigned char)((in[i] >> 8) & 0xFF);
        out[j + 2] = (unsigned char)((in[i] >> 16) & 0xFF);
        out[j + 3] = (unsigned char)((in[i] >> 24) & 0xFF);
    }
}

// The MD4/MD5 closing: the padding and the little-endian bit count go
// through the engine's own update, then the four state words come out.
template <class Update>
inline void hashFinalLe(const uint32_t count[2], const uint32_t state[4], unsigned char* digest, Update update)
{
    static const unsigned char kPadding[64] = {0x80};
    unsigned char bits[8];
    hashStoreLe32(bits, count, 8);
    unsigned index = (count[0] >> 3) & 0x3F;
    unsigned padLen = (index < 56) ? (56 - index) : (120 - index);
    update(kPadding, padLen);
    update(bits, 8u);
    hashStoreLe32(digest, state, 16);
}

// MD4 and MD5 start from the same four words and an empty count.
inline void hashInitMd45(uint32_t count[2], uint32_t state[4])
{
    count[0] = 0;
    count[1] = 0;
    state[0] = 0x67452301;
    state[1] = 0xefcdab89;
    state[2] = 0x98badcfe;
    state[3] = 0x10325476;
}
