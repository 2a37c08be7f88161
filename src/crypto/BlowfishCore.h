// What the two Blowfish engines share: the P-array and S-boxes on the
// heap, started from the digits of pi, the key schedule and the 16-round
// Feistel network over two 32-bit halves.
#pragma once

#include <cstdint>

class BlowfishCore {
public:
    // Allocates the tables; ok() says whether that worked.
    BlowfishCore();
    ~BlowfishCore();
    BlowfishCore(const BlowfishCore&) = delete;
    BlowfishCore& operator=(const BlowfishCore&) = delete;

    bool ok() const { return m_p != nullptr && m_s != nullptr; }

    // Resets the tables to pi and runs the schedule over the first keyBytes
    // of the key (at most 64 of them, zero bytes standing in for any the key
    // lacks). An empty key is the all-zero key of that length.
    void schedule(const unsigned char* key, unsigned keyLen, unsigned keyBytes);

    void encipher(uint32_t& l, uint32_t& r) const;
    void decipher(uint32_t& l, uint32_t& r) const;

private:
    uint32_t f(uint32_t x) const
    {
        return ((m_s[x >> 24] + m_s[256 + ((x >> 16) & 0xFF)]) ^ m_s[512 + ((x >> 8) & 0xFF)]) + m_s[768 + (x & 0xFF)];
    }

    uint32_t* m_p;  // 18 words
    uint32_t* m_s;  // 4 x 256 words
};
