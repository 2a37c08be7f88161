// libcrypto as the AEAD peer of the tests: one message sealed through an
// EVP cipher (AES-GCM with any nonce length, ChaCha20-Poly1305), the
// cipher text followed by the tag. Header-only; the programs that include
// it link OpenSSL::Crypto.
#pragma once

#include <openssl/evp.h>

#include <vector>

namespace vorntest {

inline std::vector<unsigned char> peerAeadSeal(const EVP_CIPHER* cipher, const std::vector<unsigned char>& key,
                                               const std::vector<unsigned char>& nonce,
                                               const std::vector<unsigned char>& aad,
                                               const std::vector<unsigned char>& pt, size_t tagLen)
{
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(c, cipher, nullptr, nullptr, nullptr);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_SET_IVLEN, (int)nonce.size(), nullptr);
    EVP_EncryptInit_ex(c, nullptr, nullptr, key.data(), nonce.data());
    if (!aad.empty())
        EVP_EncryptUpdate(c, nullptr, &len, aad.data(), (int)aad.size());
    std::vector<unsigned char> out(pt.size() + tagLen);
    int n = 0;
    if (!pt.empty())
        EVP_EncryptUpdate(c, out.data(), &n, pt.data(), (int)pt.size());
    EVP_EncryptFinal_ex(c, out.data() + n, &len);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_AEAD_GET_TAG, (int)tagLen, out.data() + pt.size());
    EVP_CIPHER_CTX_free(c);
    return out;
}

inline const EVP_CIPHER* evpAesGcm(size_t keyLen)
{
    return keyLen == 16 ? EVP_aes_128_gcm() : keyLen == 24 ? EVP_aes_192_gcm() : EVP_aes_256_gcm();
}

}  // namespace vorntest
