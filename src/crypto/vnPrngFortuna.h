// Fortuna: 32 SHA-256 entropy pools and an AES-256 counter-mode generator
// that rekeys after every read; reseeds on prng_ready, on every tenth read
// and when pool 0 has gathered 64 bytes.
#pragma once

#include <cstdint>

#include "crypto/Rijndael2.h"
#include "crypto/vnPrng.h"

class Sha2;

class _vnPrngFortuna : public _vnPrng {
public:
    static constexpr int kNumPools = 32;
    // One entropy input contributes at most this many bytes.
    static constexpr unsigned kMaxInput = 32;

    _vnPrngFortuna();
    ~_vnPrngFortuna() override;

    static _vnPrngFortuna* createNewObject();

    bool prng_start(LogBase& log) override;
    bool prng_addEntropy(const unsigned char* data, unsigned n, LogBase& log) override;
    bool prng_ready(LogBase& log) override;
    bool prng_read(unsigned n, DataBuffer& out, LogBase& log) override;
    bool prng_importEntropy(const StringBuffer& text, LogBase& log) override;
    bool prng_exportEntropy(StringBuffer& text, LogBase& log) override;

    // Read-only views for diagnostics and tests.
    const unsigned char* getKey() const { return m_key; }
    uint64_t getReseedCount() const { return m_reseedCount; }
    uint64_t getReadCount() const { return m_readCount; }
    uint64_t getPool0Length() const { return m_pool0Len; }
    bool poolExists(int i) const { return i >= 0 && i < kNumPools && m_pools[i] != nullptr; }

private:
    bool reseed(LogBase& log);
    void rekeyCipher();
    void incrementCounter();
    void encryptCounter(unsigned char* out);
    void deletePools();
    // Finishes pool i into d and restarts it with d as its first input.
    bool drainPool(int i, unsigned char* d);

    Sha2* m_pools[kNumPools];
    Rijndael2 m_cipher;
    unsigned char m_key[32];
    unsigned char m_counter[16];
    uint64_t m_poolIndex;
    uint64_t m_pool0Len;
    uint64_t m_readCount;
    uint64_t m_reseedCount;
};
