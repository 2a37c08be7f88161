// AES-GCM (NIST SP 800-38D) with 128-, 192- and 256-bit keys: the Aead of
// AEAD_AES_128_GCM, AEAD_AES_192_GCM and AEAD_AES_256_GCM.
//
// Nonces of 12 bytes make the pre-counter block directly; any other length
// (1 byte and up) is hashed into it as the standard defines. Tags are 16
// bytes, or 12 to 15, 8 or 4 when the caller names that length (the short
// ones only for the uses SP 800-38D appendix C allows). A message holds at
// most 2^36 - 32 bytes.
//
// The kernel is chosen once, at setKey, by the CPU (CpuFeatures.h): VAES
// and VPCLMULQDQ on 512-bit or 256-bit registers, AES-NI with PCLMULQDQ
// (in AVX encodings where the CPU has AVX), or the portable code (bitsliced AES and a multiply without tables). Each
// runs counter mode and GHASH in one pass. The key schedule, H and every
// GHASH are free of branches and memory indexes on secret data on every
// path, and the tag is compared in constant time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/Aead.h"
#include "crypto/AesGcmKernel.h"

class AesGcm : public Aead {
public:
    // keyLen 16, 24 or 32.
    explicit AesGcm(size_t keyLen);
    ~AesGcm() override;
    AesGcm(const AesGcm&) = delete;
    AesGcm& operator=(const AesGcm&) = delete;

    AeadAlgorithm algorithm() const override;
    const char* name() const override;
    size_t keyLength() const override { return m_keyLen; }
    size_t nonceLength() const override { return 12; }
    size_t maxTagLength() const override { return 16; }

    bool setKey(const unsigned char* key, size_t keyLen) override;
    bool seal(const unsigned char* nonce, size_t nonceLen, const unsigned char* aad, size_t aadLen,
              const unsigned char* in, size_t inLen, unsigned char* out, size_t tagLen) override;
    bool open(const unsigned char* nonce, size_t nonceLen, const unsigned char* aad, size_t aadLen,
              const unsigned char* in, size_t inLen, unsigned char* out, size_t tagLen) override;
    using Aead::open;
    using Aead::seal;

    // 4, 8 and 12 to 16.
    static bool tagLengthAllowed(size_t tagLen);
    // The longest message: 2^36 - 32 bytes.
    static constexpr uint64_t kMaxMessage = (1ull << 36) - 32;

    // "vaes-avx512", "vaes-avx2", "aesni-avx", "aesni" or "portable": the kernel the key
    // was set up for (empty before setKey).
    const char* kernelName() const { return m_kernel ? m_kernel->name : ""; }

private:
    // The checks both directions share; false when a length or pointer is
    // bad or no key is set.
    bool argumentsOk(const unsigned char* nonce, size_t nonceLen, const unsigned char* aad, size_t aadLen,
                     const unsigned char* in, size_t dataLen, const unsigned char* out, size_t tagLen) const;
    // Counter mode over dataLen bytes (sealing: the hash runs over out,
    // else over in) between the hash of the nonce and additional data and
    // that of the lengths; tag receives the full tag.
    void crypt(bool sealing, const unsigned char* nonce, size_t nonceLen, const unsigned char* aad, size_t aadLen,
               const unsigned char* in, unsigned char* out, size_t dataLen, unsigned char tag[16]) const;

    size_t m_keyLen;
    bool m_hasKey = false;
    const GcmKernel* m_kernel = nullptr;
    GcmKey m_key;
};
