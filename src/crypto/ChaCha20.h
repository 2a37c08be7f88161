// The ChaCha20 stream cipher (RFC 8439) on its own, in the two forms in
// use: RFC 8439's 96-bit nonce with a 32-bit block counter, and the
// original 64-bit nonce with a 64-bit counter.
//
// SSH's chacha20-poly1305@openssh.com takes the second form: the 64-byte
// key is two ChaCha20 keys (the first 32 bytes the main key K_2, the last
// 32 the length key K_1), and per packet
//   - the length key, setNonce64(seqnr as 8 big-endian bytes, 0), encrypts
//     the 4-byte packet length alone;
//   - the main key, setNonce64(the same nonce, 0): the first 32 bytes of
//     block 0 (crypt over 32 zero bytes) are the packet's Poly1305 key
//     (Poly1305.h); then setNonce64(nonce, 1) encrypts the payload from
//     block 1, and Poly1305 runs over the encrypted length and payload.
//
// crypt() continues the keystream from call to call (a partial block is
// kept); setNonce and setNonce64 restart it at a block boundary. The
// kernel (AVX-512, AVX2, AVX, SSSE3 or portable) is chosen at setKey by
// the CPU (CpuFeatures.h); ChaCha20 is additions, XORs and rotations only,
// with no branch or table index on the key or the data on any path.
#pragma once

#include <cstddef>
#include <cstdint>

class Poly1305;
struct ChaChaKernel;

class ChaCha20 {
public:
    ChaCha20();
    ~ChaCha20();
    ChaCha20(const ChaCha20&) = delete;
    ChaCha20& operator=(const ChaCha20&) = delete;

    static constexpr size_t kKeyLength = 32;

    // False for a key that is not 32 bytes.
    bool setKey(const unsigned char* key, size_t keyLen);
    // RFC 8439: a 12-byte nonce and the block counter to start at. False
    // for another nonce length or before setKey.
    bool setNonce(const unsigned char* nonce, size_t nonceLen, uint32_t counter);
    // The original form: an 8-byte nonce and a 64-bit block counter.
    bool setNonce64(const unsigned char nonce[8], uint64_t counter);

    // out = in XOR the next len bytes of keystream (out may be in). False,
    // with nothing written, before setKey and a nonce, or when the run
    // would go past the last block of the counter (the 32-bit counter ends
    // at block 2^32 - 1; the stream never reuses a block).
    bool crypt(const unsigned char* in, unsigned char* out, size_t len);

    // For ChaCha20-Poly1305: the same as crypt over the longest start of
    // the data that the widest kernel runs in whole groups with the cipher
    // text hashed into mac between its rounds (sealing: out, opening: in);
    // the number of bytes done, 0 where the kernel has no such form, the
    // keystream is not at a block boundary or mac holds a partial block.
    size_t cryptWithMac(const unsigned char* in, unsigned char* out, size_t len, Poly1305& mac, bool sealing);

    // "avx512-ifma" (ChaCha20-Poly1305 in one pass), "avx512", "avx2", "avx",
    // "ssse3" or "portable": the widest kernel in use.
    const char* kernelName() const;

private:
    void run(const unsigned char* in, unsigned char* out, size_t blocks);
    void advance(uint64_t blocks);

    uint32_t m_state[16];
    unsigned char m_keystream[64];
    unsigned m_pos = 64;  // used bytes of m_keystream
    bool m_wide = false;  // 64-bit counter over words 12 and 13
    bool m_hasKey = false;
    bool m_hasNonce = false;
    uint64_t m_blocksLeft = 0;
    const ChaChaKernel* m_kernels[3] = {nullptr, nullptr, nullptr};  // widest first
};
