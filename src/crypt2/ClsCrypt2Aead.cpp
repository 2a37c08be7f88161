// The authenticated modes of the Crypt2 object: aes in CipherMode "gcm"
// (AES-GCM) and CryptAlgorithm "chacha20" (ChaCha20-Poly1305), each one
// whole message through the AEAD engines, the IV as nonce, the additional
// data and the tag set and read apart from the data.
#include <cstring>
#include <memory>

#include "crypt2/ClsCrypt2.h"
#include "crypto/Aead.h"
#include "crypto/AesGcm.h"
#include "crypto/CryptDefs.h"
#include "crypto/CryptoWipe.h"
#include "frame/LogBase.h"

// CipherMode gcm reaches the ciphers that take a mode (and fails for all
// but aes); pki, the pbes algorithms and none never read the mode.
bool ClsCrypt2::aeadSelected() const
{
    const int id = m_cryptAlgorithmId;
    return id == CRYPT_ALG_CHACHA20 ||
           (m_cipherModeId == CIPHER_MODE_GCM && (isBlockEncryptionAlgorithm() || id == CRYPT_ALG_ARC4));
}

bool ClsCrypt2::SetEncodedAad(XString& aadText, XString& encoding)
{
    return runMethod("SetEncodedAad", [&](LogBase& log) {
        DataBuffer aad;
        if (!aadText.isEmpty() && (!decodeNamed(encoding.getUtf8(), aadText, aad, log) || aad.getSize() == 0)) {
            log.LogError("The additional data is not text of the named encoding.");
            log.LogDataX("encoding", encoding);
            return false;
        }
        m_aad.clear();
        if (!m_aad.append(aad)) return false;
        log.LogDataLong("aadLength", (long)m_aad.getSize());
        return true;
    });
}

bool ClsCrypt2::GetEncodedAad(XString& encoding, XString& out)
{
    return runMethodFrame("GetEncodedAad", false, [&](LogBase& log) {
        out.clear();
        return encodeNamed(encoding.getUtf8(), m_aad, out, log);
    });
}

bool ClsCrypt2::SetEncodedAuthTag(XString& tagText, XString& encoding)
{
    return runMethod("SetEncodedAuthTag", [&](LogBase& log) {
        DataBuffer tag;
        decodeNamed(encoding.getUtf8(), tagText, tag, log);
        const unsigned n = tag.getSize();
        // GCM takes 4, 8 or 12 to 16 bytes, ChaCha20-Poly1305 16.
        if (!AesGcm::tagLengthAllowed(n)) {
            log.LogError("An authentication tag is 16 bytes (AES-GCM also takes 12 to 15, 8 or 4).");
            log.LogDataLong("tagLength", (long)n);
            return false;
        }
        std::memcpy(m_authTag, tag.getData2(), n);
        m_authTagLen = n;
        return true;
    });
}

bool ClsCrypt2::GetEncodedAuthTag(XString& encoding, XString& out)
{
    return runMethodFrame("GetEncodedAuthTag", false, [&](LogBase& log) {
        out.clear();
        if (!m_authTagLen) {
            log.LogError("No authentication tag yet: encrypt with an authenticated mode, or set one.");
            return false;
        }
        DataBuffer tag;
        tag.append(m_authTag, m_authTagLen);
        return encodeNamed(encoding.getUtf8(), tag, out, log);
    });
}

DataBuffer* ClsCrypt2::aeadCrypt(bool encrypting, DataBuffer& data, LogBase& log)
{
    const int id = m_cryptAlgorithmId;
    const bool chacha = id == CRYPT_ALG_CHACHA20;
    if (!chacha && id != CRYPT_ALG_AES) {
        log.LogError("CipherMode gcm runs with CryptAlgorithm aes (or chacha20, which is always authenticated).");
        log.LogDataSb("algorithm", m_cryptAlgorithmName);
        return nullptr;
    }
    if (!m_firstChunk || !m_lastChunk) {
        log.LogError("AES-GCM and ChaCha20-Poly1305 take whole messages: FirstChunk and LastChunk must be true.");
        return nullptr;
    }
    // KeyLength picks the AES key size as for the other AES modes.
    const AeadAlgorithm alg = chacha                ? AEAD_CHACHA20_POLY1305
                              : m_keyLength <= 128 ? AEAD_AES_128_GCM
                              : m_keyLength <= 192 ? AEAD_AES_192_GCM
                                                   : AEAD_AES_256_GCM;
    std::unique_ptr<Aead> aead(Aead::create(alg));
    if (!aead) {
        log.MemoryAllocFailed(1095, (unsigned)sizeof(AesGcm));
        return nullptr;
    }
    if (log.m_verbose) log.LogData("algorithm", aead->name());
    DataBuffer key;
    secretKeyBytes(key);
    // The authenticated modes never pad or cut a key.
    const bool keyOk = key.getSize() == aead->keyLength() && aead->setKey(key.getData2(), key.getSize());
    key.secureClear();
    if (!keyOk) {
        log.LogError(chacha ? "ChaCha20-Poly1305 takes a 32-byte secret key."
                            : "The secret key must be KeyLength / 8 bytes (16, 24 or 32) for AES-GCM.");
        log.LogDataLong("secretKeyLength", (long)m_secretKeyLen);
        log.LogDataLong("keyLength", m_keyLength);
        return nullptr;
    }
    const unsigned nonceLen = m_hasIV ? m_ivGivenLen : 0;
    // The IV setters keep 16 bytes: a longer nonce would be cut short.
    if (chacha ? nonceLen != 12 : nonceLen == 0 || nonceLen > 16) {
        log.LogError(chacha ? "ChaCha20-Poly1305 takes a 12-byte IV (its nonce)."
                            : "AES-GCM needs an IV (its nonce) of 1 to 16 bytes, 12 recommended.");
        log.LogDataLong("ivLength", (long)nonceLen);
        return nullptr;
    }
    m_lastAlgorithm.setString(chacha ? "chacha20" : "rijndael");
    const unsigned n = data.getSize();
    if (n > 0xFFFFFFFFu - 64) {
        log.LogError("The message is too long for one buffer.");
        return nullptr;
    }
    const unsigned char* nonce = m_iv.getData2();
    const unsigned char* aad = m_aad.getData2();
    const size_t aadLen = m_aad.getSize();
    if (encrypting) {
        DataBuffer* out = resultBuffer(n + 16);
        if (!out) {
            log.MemoryAllocFailed(1096, n + 16);
            return nullptr;
        }
        if (!aead->seal(nonce, nonceLen, aad, aadLen, data.getData2(), n, out->getData2(), 16)) {
            log.LogError("The message is too long for the authenticated mode.");
            delete out;
            return nullptr;
        }
        std::memcpy(m_authTag, out->getData2() + n, 16);
        m_authTagLen = 16;
        out->setDataSize_CAUTION(n);
        return out;
    }
    if (!m_authTagLen) {
        log.LogError("No authentication tag to check: SetEncodedAuthTag first.");
        return nullptr;
    }
    if (chacha && m_authTagLen != 16) {
        log.LogError("A ChaCha20-Poly1305 tag is 16 bytes.");
        log.LogDataLong("tagLength", (long)m_authTagLen);
        return nullptr;
    }
    DataBuffer* out = resultBuffer(n + m_authTagLen);
    if (!out) {
        log.MemoryAllocFailed(1097, n + m_authTagLen);
        return nullptr;
    }
    out->setSecure(true);
    // Cipher text and tag side by side, opened in place: nothing of the
    // plaintext is left when the tag does not match.
    unsigned char* p = out->getData2();
    if (n) std::memcpy(p, data.getData2(), n);
    std::memcpy(p + n, m_authTag, m_authTagLen);
    if (!aead->open(nonce, nonceLen, aad, aadLen, p, n + m_authTagLen, p, m_authTagLen)) {
        secureWipe(p, n + m_authTagLen);
        delete out;
        log.LogError("The authentication tag does not match: the data, key, IV, additional data or tag is wrong. "
                     "Nothing is decrypted.");
        return nullptr;
    }
    out->setDataSize_CAUTION(n);
    return out;
}
