/*
 * Expands a key of up to 255 bytes into a table of 32-bit words and runs RC5 over 8-byte blocks in
 * ECB or CBC. PrepareKey sets both the table m_s and the round count that the block methods use to
 * index it, so it must run first. encrypt and decrypt share run, which pads or unpads and, in CBC,
 * chains through m_iv, so one message continues from the last ciphertext block of the previous one
 * unless setIV is called.
 */
#include "crypto/VornRc5.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "crypto/CipherResult.h"
#include "crypto/CryptoWipe.h"
#include "crypto/HashBlocks.h"
#include "frame/LogBase.h"

namespace {

const uint32_t kP32 = 0xB7E15163;
const uint32_t kQ32 = 0x9E3779B9;

// Rotation amounts come from the data and can be any 32-bit value, so they are reduced modulo 32.
// The outer mask turns the undefined shift by 32 into a shift by 0 when n is a multiple of 32.
inline uint32_t rotl(uint32_t x, uint32_t n) { return (x << (n & 31)) | (x >> ((32 - (n & 31)) & 31)); }
inline uint32_t rotr(uint32_t x, uint32_t n) { return (x >> (n & 31)) | (x << ((32 - (n & 31)) & 31)); }

inline void storeLe(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

}  // namespace

VornRc5::VornRc5() : m_rounds(12), m_mode(0), m_paddingScheme(0)
{
    std::memset(m_s, 0, sizeof(m_s));
    std::memset(m_iv, 0, sizeof(m_iv));
}

VornRc5::~VornRc5()
{
    secureWipe(m_s, sizeof(m_s));
    secureWipe(m_iv, sizeof(m_iv));
}

VornRc5* VornRc5::createNewObject() { return new (std::nothrow) VornRc5(); }

void VornRc5::PrepareKey(const DataBuffer& key, int rounds)
{
    m_rounds = rounds < 1 ? 1 : (rounds > 255 ? 255 : rounds);
    const unsigned b = key.getSize() < 255 ? key.getSize() : 255;
    // Key length in words, rounded up: 5 bytes give 2, and 255 give 64, which just fills L. An
    // empty key counts as one zero word, so the modulo by c below never divides by zero.
    const unsigned c = b ? (b + 3) / 4 : 1;
    uint32_t L[64];
    std::memset(L, 0, sizeof(L));
    const unsigned char* k = key.getData2();
    for (unsigned i = 0; i < b; ++i)
        L[i / 4] |= (uint32_t)k[i] << (8 * (i % 4));
    // Two words for the start of the block and two for each round: 12 rounds need 26, 255 rounds
    // need 512.
    const unsigned t = 2 * (unsigned)m_rounds + 2;
    m_s[0] = kP32;
    for (unsigned i = 1; i < t; ++i)
        m_s[i] = m_s[i - 1] + kQ32;
    uint32_t A = 0, B = 0;
    unsigned i = 0, j = 0;
    // Goes three times over the longer of the two arrays while the shorter wraps round more often.
    // With 12 rounds and a 16-byte key that is 3 * 26 = 78 steps.
    for (unsigned s = 0; s < 3 * (t > c ? t : c); ++s) {
        A = m_s[i] = rotl(m_s[i] + A + B, 3);
        // Uses the A just computed, so these two lines cannot be swapped.
        B = L[j] = rotl(L[j] + A + B, A + B);
        i = (i + 1) % t;
        j = (j + 1) % c;
    }
    secureWipe(L, sizeof(L));
}

void VornRc5::setIV(const DataBuffer& iv)
{
    if (iv.getSize() >= 8) std::memcpy(m_iv, iv.getData2(), 8);
}

void VornRc5::encryptOneBlock(const unsigned char* in, unsigned char* out) const
{
    uint32_t A = hashLoad32le(in) + m_s[0];
    uint32_t B = hashLoad32le(in + 4) + m_s[1];
    for (int i = 1; i <= m_rounds; ++i) {
        // Each half is rotated by the value of the other, and B's line already sees the new A.
        A = rotl(A ^ B, B) + m_s[2 * i];
        B = rotl(B ^ A, A) + m_s[2 * i + 1];
    }
    storeLe(out, A);
    storeLe(out + 4, B);
}

void VornRc5::decryptOneBlock(const unsigned char* in, unsigned char* out) const
{
    uint32_t A = hashLoad32le(in);
    uint32_t B = hashLoad32le(in + 4);
    for (int i = m_rounds; i >= 1; --i) {
        // B was changed last in the round, so it is restored first, while A still has the value
        // that rotated it.
        B = rotr(B - m_s[2 * i + 1], A) ^ A;
        A = rotr(A - m_s[2 * i], B) ^ B;
    }
    storeLe(out, A - m_s[0]);
    storeLe(out + 4, B - m_s[1]);
}

DataBuffer* VornRc5::run(DataBuffer& in, bool encrypt, LogBase& log)
{
    const unsigned original = in.getSize();
    if (original == 0) return newCipherResult(0, 0, log);
    if (encrypt) in.padForEncryption(m_paddingScheme, 8);
    const unsigned n = in.getSize();
    DataBuffer* out = nullptr;
    // Reached when encryption padding leaves a partial block or when ciphertext is not whole
    // blocks; the result is then null.
    if (n % 8) {
        log.LogError("RC5 input must be a multiple of 8 bytes.");
        log.LogDataLong("inputSizeInBytes", (long)n);
    } else if ((out = newCipherResult(n, 0, log)) != nullptr) {
        const unsigned char* src = in.getData2();
        unsigned char* dst = out->getData2();
        unsigned char block[8], cipher[8];
        for (unsigned off = 0; off < n; off += 8) {
            if (m_mode == 1) {
                encrypt ? encryptOneBlock(src + off, dst + off) : decryptOneBlock(src + off, dst + off);
            } else if (encrypt) {
                for (int i = 0; i < 8; ++i)
                    block[i] = (unsigned char)(src[off + i] ^ m_iv[i]);
                encryptOneBlock(block, dst + off);
                std::memcpy(m_iv, dst + off, 8);
            } else {
                // The ciphertext is kept aside because it becomes the next chain value after the
                // output is written.
                std::memcpy(cipher, src + off, 8);
                decryptOneBlock(cipher, block);
                for (int i = 0; i < 8; ++i)
                    dst[off + i] = (unsigned char)(block[i] ^ m_iv[i]);
                std::memcpy(m_iv, cipher, 8);
            }
        }
        secureWipe(block, sizeof(block));
        out->setDataSize_CAUTION(n);
        if (!encrypt) out->unpadAfterDecryption(m_paddingScheme, 8, log);
    }
    // Restores the caller's input to its original length. Decryption added nothing, so there it
    // removes 0 bytes.
    in.shorten(in.getSize() - original);
    return out;
}

DataBuffer* VornRc5::encrypt(DataBuffer& in, LogBase& log) { return run(in, true, log); }

DataBuffer* VornRc5::decrypt(DataBuffer& in, LogBase& log) { return run(in, false, log); }
