// ChaCha20-Poly1305 (RFC 8439 section 2.8): the Aead of
// AEAD_CHACHA20_POLY1305. 32-byte key, 12-byte nonce, 16-byte tag; a
// message holds at most (2^32 - 1) * 64 bytes. The ChaCha20 and Poly1305
// engines (ChaCha20.h, Poly1305.h) choose their kernels by the CPU. Where
// the ChaCha20 kernel leaves the integer units free (AVX2, AVX, SSSE3), it
// hashes the cipher text between its rounds in one pass; otherwise (AVX-512
// with its vector Poly1305, the portable code) the message goes through the
// two in pieces that stay in the first-level cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/Aead.h"
#include "crypto/ChaCha20.h"

class Poly1305;

class ChaCha20Poly1305 : public Aead {
public:
    ChaCha20Poly1305();
    ~ChaCha20Poly1305() override;
    ChaCha20Poly1305(const ChaCha20Poly1305&) = delete;
    ChaCha20Poly1305& operator=(const ChaCha20Poly1305&) = delete;

    AeadAlgorithm algorithm() const override { return AEAD_CHACHA20_POLY1305; }
    const char* name() const override { return "ChaCha20-Poly1305"; }
    size_t keyLength() const override { return 32; }
    size_t nonceLength() const override { return 12; }
    size_t maxTagLength() const override { return 16; }

    bool setKey(const unsigned char* key, size_t keyLen) override;
    bool seal(const unsigned char* nonce, size_t nonceLen, const unsigned char* aad, size_t aadLen,
              const unsigned char* in, size_t inLen, unsigned char* out, size_t tagLen) override;
    bool open(const unsigned char* nonce, size_t nonceLen, const unsigned char* aad, size_t aadLen,
              const unsigned char* in, size_t inLen, unsigned char* out, size_t tagLen) override;
    using Aead::open;
    using Aead::seal;

    static constexpr uint64_t kMaxMessage = ((1ull << 32) - 1) * 64;

private:
    // Keys the cipher at block 0 for the nonce and the MAC from it, and
    // hashes the additional data; then the cipher stands at block 1.
    bool begin(const unsigned char* nonce, const unsigned char* aad, size_t aadLen, Poly1305& mac);
    static void finish(Poly1305& mac, size_t aadLen, size_t dataLen, unsigned char tag[16]);

    ChaCha20 m_cipher;
    bool m_hasKey = false;
};
