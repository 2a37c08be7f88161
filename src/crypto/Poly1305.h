// The Poly1305 one-time authenticator (RFC 8439 section 2.5): a 32-byte
// key (r, clamped, and s) used for one message only.
//
// SSH's chacha20-poly1305@openssh.com keys it per packet from block 0 of
// the main ChaCha20 key (ChaCha20.h) and runs it over the encrypted
// length and payload; mac() does that in one call, verify() compares the
// tags in constant time.
//
// The blocks run through 64-bit limbs (mulx where the CPU has BMI2), and
// long messages through vector code: eight blocks at a time in 44-bit limbs
// on AVX-512 IFMA, or four in 26-bit limbs on AVX2, chosen at init by the
// CPU (CpuFeatures.h). No path branches or indexes memory by the key or
// the message.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/Poly1305Kernel.h"

class Poly1305 {
public:
    Poly1305();
    ~Poly1305();
    Poly1305(const Poly1305&) = delete;
    Poly1305& operator=(const Poly1305&) = delete;

    static constexpr size_t kKeyLength = 32;
    static constexpr size_t kTagLength = 16;

    // Starts a message; false for a key that is not 32 bytes.
    bool init(const unsigned char* key, size_t keyLen);
    void update(const unsigned char* data, size_t len);
    // The tag; the object needs init() again after it.
    void final(unsigned char tag[16]);

    static void mac(const unsigned char key[32], const unsigned char* data, size_t len, unsigned char tag[16]);
    // True when the 16-byte tags are equal; the time does not depend on
    // where they differ.
    static bool verify(const unsigned char a[16], const unsigned char b[16]);

    // "ifma", "avx2" or "scalar": the code long messages take.
    const char* kernelName() const;

private:
    // The ChaCha20 kernels that hash between their rounds run the state
    // directly.
    friend class ChaCha20;

    void blocks(const unsigned char* p, size_t n);
    // The powers of r the vector code takes, once per message.
    void makePowers();

    Poly1305State m_state;
    const Poly1305Kernel* m_kernel = nullptr;
    void (*m_scalar)(Poly1305State&, const unsigned char*, size_t, uint64_t) = nullptr;
    unsigned char m_buffer[16];
    size_t m_buffered = 0;
    bool m_ready = false;
};
