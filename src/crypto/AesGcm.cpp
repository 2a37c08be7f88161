/*
 * Turns a kernel's block and hash functions into a complete authenticated cipher. setKey must
 * succeed first: it picks the kernel and fills the key tables that seal and open afterwards only
 * read. Both check their arguments, then share crypt, which derives the starting counter block
 * from the nonce, hashes additional data, ciphertext and lengths, and masks the result into a tag.
 * No nonce is remembered, so the caller must never repeat one under the same key.
 */
#include "crypto/AesGcm.h"

#include <cstring>

#include "crypto/ByteOrder.h"
#include "crypto/ConstTime.h"
#include "crypto/CryptoWipe.h"
#include "crypto/CtDeclassify.h"

namespace {

// The widest kernel the CPU runs.
const GcmKernel* chooseKernel()
{
    if (const GcmKernel* k = gcmKernelVaesAvx512())
        return k;
    if (const GcmKernel* k = gcmKernelVaesAvx2())
        return k;
    if (const GcmKernel* k = gcmKernelAesniAvx())
        return k;
    if (const GcmKernel* k = gcmKernelAesni())
        return k;
    // Never null, so setKey always ends up with a usable kernel.
    return gcmKernelPortable();
}

// The accumulator as a block: the halves back in byte order.
void accumulatorBlock(const uint64_t acc[2], unsigned char out[16])
{
    store64be(out, acc[1]);
    store64be(out + 8, acc[0]);
}

// inc32: the last four bytes as a big-endian counter that wraps alone.
void increment32(unsigned char block[16])
{
    // A carry must not reach byte 11: a hashed nonce can end in ff ff ff ff, which becomes 00 00
    // 00 00 with the first twelve bytes unchanged.
    uint32_t c = ((uint32_t)block[12] << 24) | ((uint32_t)block[13] << 16) | ((uint32_t)block[14] << 8) | block[15];
    ++c;
    block[12] = (unsigned char)(c >> 24);
    block[13] = (unsigned char)(c >> 16);
    block[14] = (unsigned char)(c >> 8);
    block[15] = (unsigned char)c;
}

}  // namespace

AesGcm::AesGcm(size_t keyLen) : m_keyLen(keyLen) { std::memset(&m_key, 0, sizeof(m_key)); }

AesGcm::~AesGcm() { secureWipe(&m_key, sizeof(m_key)); }

AeadAlgorithm AesGcm::algorithm() const
{
    return m_keyLen == 16 ? AEAD_AES_128_GCM : m_keyLen == 24 ? AEAD_AES_192_GCM : AEAD_AES_256_GCM;
}

const char* AesGcm::name() const
{
    return m_keyLen == 16 ? "AES-128-GCM" : m_keyLen == 24 ? "AES-192-GCM" : "AES-256-GCM";
}

bool AesGcm::tagLengthAllowed(size_t tagLen) { return tagLen == 4 || tagLen == 8 || (tagLen >= 12 && tagLen <= 16); }

bool AesGcm::setKey(const unsigned char* key, size_t keyLen)
{
    // A refusal here leaves an earlier key in force; past this point the old key is gone, even if
    // expansion fails.
    if (!key || keyLen != m_keyLen)
        return false;
    secureWipe(&m_key, sizeof(m_key));
    m_hasKey = false;
    const int rounds = aesct::expandKey(key, keyLen, m_key.roundKeys);
    if (!rounds)
        return false;
    m_key.rounds = rounds;
    m_kernel = chooseKernel();
    // Must come before encryptBlock below, as the portable kernel reads only the sliced keys.
    if (m_kernel == gcmKernelPortable())
        aesct::sliceKeys(m_key.roundKeys, rounds, m_key.sliced);
    unsigned char h[16] = {0};
    m_kernel->encryptBlock(m_key, h, h);
    // The table's layout depends on the group: H^1 sits at index 7 for a group of 8 but at index 0
    // for a group of 1. Another kernel would need the table refilled.
    gcmFillPowers(m_key, h, m_kernel->group);
    secureWipe(h, sizeof(h));
    m_hasKey = true;
    return true;
}

bool AesGcm::argumentsOk(const unsigned char* nonce, size_t nonceLen, const unsigned char* aad, size_t aadLen,
                         const unsigned char* in, size_t dataLen, const unsigned char* out, size_t tagLen) const
{
    // The lengths block counts bits in 64 bits.
    const uint64_t maxBytes = (1ull << 61) - 1;
    // The message limit is 2^32 - 2 blocks, so the 32-bit counter, starting one past J0, never
    // returns to J0.
    return m_hasKey && nonce && nonceLen && (uint64_t)nonceLen <= maxBytes && (aad || !aadLen) &&
           (uint64_t)aadLen <= maxBytes && (in || !dataLen) && (out || !dataLen) && tagLengthAllowed(tagLen) &&
           (uint64_t)dataLen <= kMaxMessage;
}

void AesGcm::crypt(bool sealing, const unsigned char* nonce, size_t nonceLen, const unsigned char* aad,
                   size_t aadLen, const unsigned char* in, unsigned char* out, size_t dataLen,
                   unsigned char tag[16]) const
{
    uint64_t acc[2] = {0, 0};
    unsigned char j0[16];
    if (nonceLen == 12) {
        std::memcpy(j0, nonce, 12);
        j0[12] = j0[13] = j0[14] = 0;
        j0[15] = 1;
    } else {
        // J0 = GHASH(IV, zero-padded, then 64 zero bits and the IV's length
        // in bits).
        m_kernel->ghash(m_key, acc, nonce, nonceLen);
        unsigned char lengths[16] = {0};
        store64be(lengths + 8, (uint64_t)nonceLen * 8);
        m_kernel->ghash(m_key, acc, lengths, 16);
        accumulatorBlock(acc, j0);
        // The nonce's hash must not leak into the tag's, which starts from zero.
        acc[0] = acc[1] = 0;
    }
    if (aadLen)
        m_kernel->ghash(m_key, acc, aad, aadLen);
    unsigned char ctr[16];
    std::memcpy(ctr, j0, 16);
    // J0 itself is kept for the tag, so data starts at the next counter: 2 for a 12-byte nonce.
    increment32(ctr);
    if (dataLen)
        (sealing ? m_kernel->seal : m_kernel->open)(m_key, ctr, acc, in, out, dataLen);
    unsigned char lengths[16], s[16], ek[16];
    // Bit counts, so 20 bytes of additional data are stored as 160.
    store64be(lengths, (uint64_t)aadLen * 8);
    store64be(lengths + 8, (uint64_t)dataLen * 8);
    m_kernel->ghash(m_key, acc, lengths, 16);
    accumulatorBlock(acc, s);
    m_kernel->encryptBlock(m_key, j0, ek);
    for (int i = 0; i < 16; ++i)
        tag[i] = (unsigned char)(s[i] ^ ek[i]);
    // With the public tag, either of s and ek gives the other, so neither may stay on the stack.
    secureWipe(acc, sizeof(acc));
    secureWipe(s, sizeof(s));
    secureWipe(ek, sizeof(ek));
}

bool AesGcm::seal(const unsigned char* nonce, size_t nonceLen, const unsigned char* aad, size_t aadLen,
                  const unsigned char* in, size_t inLen, unsigned char* out, size_t tagLen)
{
    // argumentsOk accepts a null out for an empty message, but the tag is still written here.
    if (!out || !argumentsOk(nonce, nonceLen, aad, aadLen, in, inLen, out, tagLen))
        return false;
    unsigned char tag[16];
    crypt(true, nonce, nonceLen, aad, aadLen, in, out, inLen, tag);
    std::memcpy(out + inLen, tag, tagLen);
    return true;
}

bool AesGcm::open(const unsigned char* nonce, size_t nonceLen, const unsigned char* aad, size_t aadLen,
                  const unsigned char* in, size_t inLen, unsigned char* out, size_t tagLen)
{
    // The length test must precede the subtraction: 10 bytes with a 16-byte tag would wrap to a
    // huge length.
    if (!in || inLen < tagLen || !argumentsOk(nonce, nonceLen, aad, aadLen, in, inLen - tagLen, out, tagLen))
        return false;
    const size_t dataLen = inLen - tagLen;
    unsigned char tag[16], given[16];
    // Read before out (which may be in) is written.
    std::memcpy(given, in + dataLen, tagLen);
    crypt(false, nonce, nonceLen, aad, aadLen, in, out, dataLen, tag);
    // Only the first tagLen bytes of given were filled.
    unsigned same = ct::memEq(tag, given, (unsigned)tagLen);
    secureWipe(tag, sizeof(tag));
    ctDeclassify(&same, sizeof(same));
    if (!same) {
        // The plaintext was written before the tag was checked, so a failed open erases it; when
        // out is in, the ciphertext is lost too.
        secureWipe(out, dataLen);
        return false;
    }
    return true;
}
