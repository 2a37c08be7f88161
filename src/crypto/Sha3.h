// SHA-3 and SHAKE (FIPS 202): the Keccak-f[1600] permutation, a sponge that
// absorbs and squeezes in pieces of any size (what ML-KEM's sampling
// needs), the fixed-length digests SHA3-256/384/512, and a four-lane sponge
// for four inputs at once: four states a register on AVX2 or AVX-512, two
// on the SSE2 of every x86-64, one at a time in the portable code.
#pragma once

#include <cstddef>
#include <cstdint>

// The 24-round permutation over the 25 lanes of one state (lane x + 5y).
void keccakF1600(uint64_t state[25]);

// Four states side by side: lanes[i][s] is lane i of state s. Where the
// CPU has no four-lane kernel only the first `live` states are permuted.
void keccakF1600x4(uint64_t lanes[25][4], int live = 4);

class Keccak {
public:
    // SHA3-256/384/512: rate 136, 104 or 72 bytes, domain byte 0x06.
    // SHAKE128 and SHAKE256: rate 168 or 136, domain byte 0x1F.
    Keccak(unsigned rateBytes, unsigned char domain);
    ~Keccak();

    static Keccak sha3_256() { return Keccak(136, 0x06); }
    static Keccak sha3_384() { return Keccak(104, 0x06); }
    static Keccak sha3_512() { return Keccak(72, 0x06); }
    static Keccak shake128() { return Keccak(168, 0x1F); }
    static Keccak shake256() { return Keccak(136, 0x1F); }

    // Back to the empty message; the rate and domain stay.
    void reset();

    // More message; ignored once squeezing has begun.
    void absorb(const void* data, size_t n);

    // Output bytes, continuing where the last call stopped; the first call
    // pads the message.
    void squeeze(unsigned char* out, size_t n);

    // For the fixed-length digests: pads and writes the first n bytes.
    void digest(unsigned char* out, size_t n) { squeeze(out, n); }

    unsigned rate() const { return m_rate; }

private:
    void pad();

    uint64_t m_a[25];
    unsigned m_rate;
    unsigned m_pos;  // bytes of the current block absorbed or squeezed
    unsigned char m_domain;
    bool m_squeezing;
};

// Four sponges of one rate side by side, squeezed block by block in step
// (ML-KEM draws its matrix and noise four streams at a time, and hashes
// its key and ciphertext together). Only the first `live` lanes carry a
// message; where the lanes run one after another the others cost nothing.
class KeccakX4 {
public:
    // SHAKE (domain 0x1F) over four messages of len bytes each.
    KeccakX4(unsigned rateBytes, const unsigned char* const in[4], size_t len, int live = 4);
    // Each lane with its own length and domain byte (0x06 SHA-3, 0x1F
    // SHAKE); the lengths must fill the same number of blocks, that is
    // agree in len / rateBytes rounded down.
    KeccakX4(unsigned rateBytes, const unsigned char* const in[4], const size_t len[4],
             const unsigned char domain[4], int live);
    ~KeccakX4();

    // The next rateBytes bytes of each live stream.
    void squeezeBlocks(unsigned char* const out[4], size_t blocks);

private:
    void absorb(const unsigned char* const in[4], const size_t len[4], const unsigned char domain[4]);

    uint64_t m_lanes[25][4];
    unsigned m_rate;
    int m_live;
};

namespace sha3 {

void sha3_256(const void* in, size_t n, unsigned char out[32]);
void sha3_384(const void* in, size_t n, unsigned char out[48]);
void sha3_512(const void* in, size_t n, unsigned char out[64]);
void shake128(unsigned char* out, size_t outLen, const void* in, size_t n);
void shake256(unsigned char* out, size_t outLen, const void* in, size_t n);

}  // namespace sha3
