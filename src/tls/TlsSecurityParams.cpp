/*
 * Protects TLS records in one direction, either with a separate MAC and bulk cipher or with a
 * single AEAD. Key setup goes through setCipher and setMacSecret, which leave each other's state
 * alone, or through setAead, which drops the engines of both. The CBC paths share m_iv, m_chain
 * and m_firstChunk: the flag decides whether a call reloads the chain from the IV or carries on
 * from the previous call. MACs start from hash states primed in setMacSecret, except in the SSL
 * 3.0 form, which hashes the stored secret directly. Methods that find no matching engine report
 * false or a length of 0.
 */
#include "tls/TlsSecurityParams.h"

#include <cstring>
#include <new>

#include "crypto/Aead.h"
#include "crypto/CryptDefs.h"
#include "crypto/Md5.h"
#include "crypto/Rijndael2.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/VornArc4.h"
#include "crypto/VornDes.h"
#include "frame/LogBase.h"
#include "tls/TlsTables.h"

// The engine and hash pointers must start as null, because the setup methods delete the old object
// before they store a new one.
TlsSecurityParams::TlsSecurityParams()
    : m_tag(kTag),
      m_macAlg(0),
      m_encrypting(false),
      m_blockCipher(false),
      m_cipherKind(kCipherNone),
      m_ivLen(0),
      m_aead(nullptr),
      m_aeadIvLen(0),
      m_tls13(false),
      m_aes(nullptr),
      m_des(nullptr),
      m_rc4(nullptr),
      m_forEncryption(true),
      m_firstChunk(true),
      m_md5Inner(nullptr),
      m_md5Outer(nullptr),
      m_sha1Inner(nullptr),
      m_sha1Outer(nullptr),
      m_sha256Inner(nullptr),
      m_sha256Outer(nullptr)
{
    std::memset(m_iv, 0, sizeof(m_iv));
    std::memset(m_chain, 0, sizeof(m_chain));
    std::memset(m_aeadIv, 0, sizeof(m_aeadIv));
    m_macSecret.setSecure();
}

TlsSecurityParams::~TlsSecurityParams()
{
    releaseEngines();
    // releaseEngines leaves the MAC secret alone, so it has to be wiped separately here.
    m_macSecret.secureClear();
    m_tag = 0;
}

TlsSecurityParams* TlsSecurityParams::createNewObject() { return new (std::nothrow) TlsSecurityParams(); }

// Also run by setAead on a live object, so each pointer is reset to null after its delete; a later
// setup or the destructor would otherwise delete it twice. m_cipherKind keeps its old value, which
// is why the cipher methods test the engine pointer as well as the kind.
void TlsSecurityParams::releaseEngines()
{
    releaseAead();
    delete m_aes;
    delete m_des;
    delete m_rc4;
    m_aes = nullptr;
    m_des = nullptr;
    m_rc4 = nullptr;
    delete m_md5Inner;
    delete m_md5Outer;
    delete m_sha1Inner;
    delete m_sha1Outer;
    delete m_sha256Inner;
    delete m_sha256Outer;
    m_md5Inner = m_md5Outer = nullptr;
    m_sha1Inner = m_sha1Outer = nullptr;
    m_sha256Inner = m_sha256Outer = nullptr;
    std::memset(m_iv, 0, sizeof(m_iv));
    std::memset(m_chain, 0, sizeof(m_chain));
}

bool TlsSecurityParams::setCipher(const char* name, int keyBits, const unsigned char* key, const unsigned char* iv,
                                  bool forEncryption, LogBase& log)
{
    // Only the bulk engines go here, not the HMAC states, so setCipher and setMacSecret can be
    // called in either order.
    delete m_aes;
    delete m_des;
    delete m_rc4;
    m_aes = nullptr;
    m_des = nullptr;
    m_rc4 = nullptr;
    m_forEncryption = forEncryption;
    m_firstChunk = true;
    DataBuffer k;
    k.setSecure();
    // The key length comes in bits: 128 copies 16 bytes and 256 copies 32, and key must hold that
    // many.
    k.append(key, (unsigned)keyBits / 8);
    if (std::strcmp(name, "aes") == 0) {
        m_aes = Rijndael2::createNewObject();
        if (!m_aes)
            return false;
        m_aes->setKeyLength(keyBits);
        m_aes->setSecretKey(k);
        // Of the three ciphers only AES is told the direction at setup. 3DES takes it from the
        // block call used, and RC4 applies the same operation both ways.
        m_aes->initRijndael(CIPHER_MODE_CBC, forEncryption, log);
        m_cipherKind = kCipherAes;
        setIv(iv, 16);
    }
    else if (std::strcmp(name, "3des") == 0) {
        m_des = VornDes::createNewObject();
        if (!m_des)
            return false;
        m_des->PrepareKey(k, keyBits, log);
        m_cipherKind = kCipher3Des;
        setIv(iv, 8);
    }
    else if (std::strcmp(name, "rc4") == 0) {
        m_rc4 = VornArc4::createNewObject();
        if (!m_rc4)
            return false;
        m_rc4->PrepareKey(k, (unsigned)keyBits / 8);
        m_cipherKind = kCipherRc4;
    }
    else {
        log.LogError("Unsupported bulk cipher.");
        return false;
    }
    k.secureClear();
    return true;
}

void TlsSecurityParams::setIv(const unsigned char* iv, unsigned n)
{
    // Zeroing first gives a null iv an all-zero IV and pads a short one: the 8 bytes for 3DES
    // leave the upper half zero. Input beyond 16 bytes is cut.
    std::memset(m_iv, 0, sizeof(m_iv));
    if (iv)
        std::memcpy(m_iv, iv, n > 16 ? 16 : n);
    // Without this the next call would go on from m_chain and ignore the new IV.
    m_firstChunk = true;
}

bool TlsSecurityParams::encryptInPlace(unsigned char* data, unsigned n, LogBase& log)
{
    // The flag is read but not cleared here. A caller that splits one stream over several calls
    // must use put_FirstChunk(false) after the first, or each call starts again from m_iv.
    if (m_firstChunk)
        std::memcpy(m_chain, m_iv, sizeof(m_chain));
    if (m_cipherKind == kCipherRc4 && m_rc4) {
        m_rc4->cipher(data, (int)n);
        return true;
    }
    if (m_cipherKind == kCipherAes && m_aes) {
        if (n % 16)
            return false;
        // Empty input has to leave before the chain update below, which would otherwise read 16
        // bytes ahead of the buffer. Decryption, in contrast, refuses empty input for the CBC
        // ciphers.
        if (n == 0)
            return true;
        m_aes->setIV_16(m_chain);
        if (m_aes->blockEncrypt(data, (int)(n * 8), data, log) <= 0)
            return false;
        // In CBC the last ciphertext block is the IV of whatever follows: with n = 48, bytes 32 to
        // 47 are kept. A failed encryption returns earlier and leaves the chain as it was.
        std::memcpy(m_chain, data + n - 16, 16);
        return true;
    }
    if (m_cipherKind == kCipher3Des && m_des) {
        if (n % 8)
            return false;
        for (unsigned i = 0; i < n; i += 8) {
            // CBC by hand, as the engine handles single blocks: XOR with the previous ciphertext
            // block, encrypt, then keep the result for the next block. Only the first 8 bytes of
            // m_chain take part.
            for (unsigned k = 0; k < 8; ++k)
                data[i + k] ^= m_chain[k];
            m_des->encryptBlock(data + i, data + i);
            std::memcpy(m_chain, data + i, 8);
        }
        return true;
    }
    return false;
}

bool TlsSecurityParams::decryptInPlace(unsigned char* data, unsigned n, LogBase& log)
{
    if (m_firstChunk)
        std::memcpy(m_chain, m_iv, sizeof(m_chain));
    if (m_cipherKind == kCipherRc4 && m_rc4) {
        m_rc4->cipher(data, (int)n);
        return true;
    }
    if (m_cipherKind == kCipherAes && m_aes) {
        if (n % 16 || n == 0)
            return false;
        unsigned outBytes = 0;
        // An output length other than n counts as failure, even if the call itself succeeds.
        return m_aes->aesBlockDecrypt2(data, n * 8, data, outBytes, m_chain, false, log) && outBytes == n;
    }
    if (m_cipherKind == kCipher3Des && m_des) {
        if (n % 8 || n == 0)
            return false;
        unsigned char ct[8];
        for (unsigned i = 0; i < n; i += 8) {
            // Decryption overwrites the block in place, but the next block must be XORed with this
            // ciphertext, so it is saved first.
            std::memcpy(ct, data + i, 8);
            m_des->decryptBlock(data + i, data + i);
            for (unsigned k = 0; k < 8; ++k)
                data[i + k] ^= m_chain[k];
            std::memcpy(m_chain, ct, 8);
        }
        return true;
    }
    return false;
}

void TlsSecurityParams::setMacSecret(uint32_t macAlg, const unsigned char* secret, unsigned n)
{
    m_macSecret.secureClear();
    // The raw secret is kept besides the pads because macSsl3 hashes it directly and
    // innerPrefixLength needs its size.
    m_macSecret.append(secret, n);
    m_macAlg = macAlg;
    delete m_md5Inner;
    delete m_md5Outer;
    delete m_sha1Inner;
    delete m_sha1Outer;
    delete m_sha256Inner;
    delete m_sha256Outer;
    m_md5Inner = m_md5Outer = nullptr;
    m_sha1Inner = m_sha1Outer = nullptr;
    m_sha256Inner = m_sha256Outer = nullptr;
    // The HMAC key pads, absorbed once: every record then starts from a copy.
    unsigned char ipad[64], opad[64];
    std::memset(ipad, 0x36, sizeof(ipad));
    std::memset(opad, 0x5C, sizeof(opad));
    // Pad bytes past the end of the secret keep their fill value, which equals XOR with a
    // zero-padded key. A secret byte 0x0B gives 0x3D in ipad and 0x57 in opad; a 20-byte secret
    // leaves the last 44 bytes at 0x36 and 0x5C.
    for (unsigned i = 0; i < n && i < 64; ++i) {
        ipad[i] ^= secret[i];
        opad[i] ^= secret[i];
    }
    // 5 selects MD5, 1 SHA-1 and 7 SHA-256; other values leave all states null. This method
    // returns nothing, so a failed allocation shows only later, when hmacTls returns 0.
    if (macAlg == 5) {
        m_md5Inner = new (std::nothrow) Md5();
        m_md5Outer = new (std::nothrow) Md5();
        if (m_md5Inner && m_md5Outer) {
            m_md5Inner->initialize();
            m_md5Inner->update(ipad, 64);
            m_md5Outer->initialize();
            m_md5Outer->update(opad, 64);
        }
    }
    else if (macAlg == 1) {
        m_sha1Inner = new (std::nothrow) Sha1();
        m_sha1Outer = new (std::nothrow) Sha1();
        if (m_sha1Inner && m_sha1Outer) {
            m_sha1Inner->initialize();
            m_sha1Inner->process(ipad, 64);
            m_sha1Outer->initialize();
            m_sha1Outer->process(opad, 64);
        }
    }
    else if (macAlg == 7) {
        m_sha256Inner = Sha2::createSha256();
        m_sha256Outer = Sha2::createSha256();
        if (m_sha256Inner && m_sha256Outer) {
            m_sha256Inner->AddData((const char*)ipad, 64);
            m_sha256Outer->AddData((const char*)opad, 64);
        }
    }
    std::memset(ipad, 0, sizeof(ipad));
    std::memset(opad, 0, sizeof(opad));
}

unsigned TlsSecurityParams::computeMac(bool ssl3, const unsigned char* header, const unsigned char* data, unsigned n,
                                       unsigned char* out) const
{
    if (ssl3)
        return macSsl3(header, data, n, out);
    return hmacTls(header, data, n, out);
}

unsigned TlsSecurityParams::hmacTls(const unsigned char* header, const unsigned char* data, unsigned n,
                                    unsigned char* out) const
{
    if (m_macAlg == 5 && m_md5Inner && m_md5Outer) {
        Md5 h;
        // Working on a copy leaves the primed state untouched for the next record. The same object
        // then takes the outer state, which replaces the finished inner one.
        h.copyFrom(*m_md5Inner);
        h.update(header, 13);
        h.update(data, n);
        unsigned char inner[16];
        h.final(inner);
        h.copyFrom(*m_md5Outer);
        h.update(inner, 16);
        h.final(out);
        return 16;
    }
    if (m_macAlg == 1 && m_sha1Inner && m_sha1Outer) {
        Sha1 h;
        h.copyFrom(*m_sha1Inner);
        h.process(header, 13);
        h.process(data, n);
        unsigned char inner[20];
        h.finalize(inner);
        h.copyFrom(*m_sha1Outer);
        h.process(inner, 20);
        h.finalize(out);
        return 20;
    }
    if (m_macAlg == 7 && m_sha256Inner && m_sha256Outer) {
        // These copies live on the heap and either may be null; len then stays 0 and out is not
        // written. Deleting a null pointer is harmless.
        Sha2* h = m_sha256Inner->createCopy();
        Sha2* o = m_sha256Outer->createCopy();
        unsigned len = 0;
        if (h && o) {
            h->AddData((const char*)header, 13);
            h->AddData((const char*)data, n);
            char inner[32];
            h->FinalDigest(inner);
            o->AddData(inner, 32);
            o->FinalDigest((char*)out);
            len = 32;
        }
        delete h;
        delete o;
        return len;
    }
    return 0;
}

unsigned TlsSecurityParams::macSsl3(const unsigned char* header, const unsigned char* data, unsigned n,
                                    unsigned char* out) const
{
    // SSL 3.0: H(secret, pad2, H(secret, pad1, seq, type, length, data)),
    // pads of 48 bytes for MD5 and 40 for SHA-1; the version bytes of the
    // TLS header are not covered.
    unsigned char hdr[11];
    // Bytes 0 to 8 are the sequence number and type. Bytes 9 and 10, the version, are skipped, and
    // the length at 11 and 12 moves up, which makes 11 bytes.
    std::memcpy(hdr, header, 9);
    hdr[9] = header[11];
    hdr[10] = header[12];
    unsigned char pad1[48], pad2[48];
    std::memset(pad1, 0x36, sizeof(pad1));
    std::memset(pad2, 0x5C, sizeof(pad2));
    if (m_macAlg == 5) {
        // At most 16 bytes of the secret are hashed, 20 for SHA-1 below. innerPrefixLength applies
        // the same limits, and the two must change together or its block counts go wrong.
        unsigned s = m_macSecret.getSize() < 16 ? m_macSecret.getSize() : 16;
        Md5 h;
        unsigned char inner[16];
        h.initialize();
        h.update(m_macSecret.getData2(), s);
        h.update(pad1, 48);
        h.update(hdr, 11);
        h.update(data, n);
        h.final(inner);
        h.initialize();
        h.update(m_macSecret.getData2(), s);
        h.update(pad2, 48);
        h.update(inner, 16);
        h.final(out);
        return 16;
    }
    if (m_macAlg == 1) {
        unsigned s = m_macSecret.getSize() < 20 ? m_macSecret.getSize() : 20;
        Sha1 h;
        unsigned char inner[20];
        h.initialize();
        h.process(m_macSecret.getData2(), s);
        // SHA-1 uses only the first 40 of the 48 pad bytes.
        h.process(pad1, 40);
        h.process(hdr, 11);
        h.process(data, n);
        h.finalize(inner);
        h.initialize();
        h.process(m_macSecret.getData2(), s);
        h.process(pad2, 40);
        h.process(inner, 20);
        h.finalize(out);
        return 20;
    }
    return 0;
}

unsigned TlsSecurityParams::innerPrefixLength(bool ssl3) const
{
    if (!ssl3)
        return 64 + 13;
    // secret, pad1 (48 bytes for MD5, 40 for SHA-1), sequence number, type, length
    unsigned cap = m_macAlg == 5 ? 16 : 20;
    unsigned s = m_macSecret.getSize() < cap ? m_macSecret.getSize() : cap;
    // With a full secret this is 16 + 48 + 11 = 75 for MD5 and 20 + 40 + 11 = 71 for SHA-1.
    return s + (m_macAlg == 5 ? 48 : 40) + 11;
}

void TlsSecurityParams::dummyBlocks(unsigned blocks) const
{
    static const unsigned char kZeros[64 * 8] = { 0 };
    // The hash objects are made whatever the count, so that none takes no
    // time of its own.
    Md5 md5;
    Sha1 sha1;
    Sha2 sha256(256);
    md5.initialize();
    sha1.initialize();
    while (blocks) {
        // Works through at most 8 blocks at a time, the size of kZeros: 20 blocks run as 8, 8 and
        // 4. Feeding whole blocks makes each 64 bytes cost one compression, and no digest is
        // taken.
        unsigned n = blocks < 8 ? blocks : 8;
        if (m_macAlg == 5)
            md5.update(kZeros, n * 64);
        else if (m_macAlg == 1)
            sha1.process(kZeros, n * 64);
        else if (m_macAlg == 7)
            sha256.AddData((const char*)kZeros, n * 64);
        blocks -= n;
    }
}

unsigned TlsSecurityParams::computeMacConstantBlocks(bool ssl3, const unsigned char* header, const unsigned char* data,
                                                     unsigned n, unsigned maxN, unsigned char* out) const
{
    unsigned len = computeMac(ssl3, header, data, n, out);
    // MD5, SHA-1 and SHA-256 pad a message of m bytes to (m + 8) / 64 + 1
    // blocks of 64 bytes; the outer hash has the same length either way.
    unsigned prefix = innerPrefixLength(ssl3);
    unsigned want = (prefix + maxN + 8) / 64 + 1;
    unsigned done = (prefix + n + 8) / 64 + 1;
    // For TLS with n = 100 and maxN = 355, want is 440 / 64 + 1 = 7 and done is 185 / 64 + 1 = 3,
    // so 4 dummy blocks follow. The subtraction is unsigned, so n must not exceed maxN, or it can
    // wrap to a huge count.
    dummyBlocks(want - done);
    return len;
}

void TlsSecurityParams::releaseAead()
{
    delete m_aead;
    m_aead = nullptr;
    std::memset(m_aeadIv, 0, sizeof(m_aeadIv));
    m_aeadIvLen = 0;
    m_tls13 = false;
}

bool TlsSecurityParams::setAead(int bulk, const unsigned char* key, unsigned keyLen, const unsigned char* iv,
                                unsigned ivLen, bool tls13, LogBase& log)
{
    releaseEngines();
    // The bulk kind is tested before the key length, since a length of 32 would otherwise select
    // AES-256-GCM for ChaCha20 too.
    AeadAlgorithm alg = bulk == kBulkChaCha ? AEAD_CHACHA20_POLY1305
                        : keyLen == 32      ? AEAD_AES_256_GCM
                                            : AEAD_AES_128_GCM;
    m_aead = Aead::create(alg);
    // The ivLen test also guards the copy below, as m_aeadIv holds 12 bytes. On failure the
    // previous engines are already gone, so the old protection does not come back.
    if (!m_aead || !m_aead->setKey(key, keyLen) || (ivLen != 4 && ivLen != 12)) {
        log.LogError("Failed to set up the record AEAD.");
        releaseAead();
        return false;
    }
    std::memcpy(m_aeadIv, iv, ivLen);
    m_aeadIvLen = ivLen;
    m_tls13 = tls13;
    // With m_macAlg at 0, computeMac returns 0: integrity now comes from the AEAD tag.
    m_macAlg = 0;
    m_ivLen = 0;
    m_blockCipher = false;
    m_encrypting = false;
    return true;
}

void TlsSecurityParams::aeadNonce(const unsigned char* seq, const unsigned char* explicitPart,
                                  unsigned char* out) const
{
    if (m_aeadIvLen == 4) {
        std::memcpy(out, m_aeadIv, 4);
        std::memcpy(out + 4, explicitPart, 8);
        return;
    }
    // The 8 sequence bytes line up with the end of the IV, so its first 4 bytes pass through
    // unchanged. Sequence number 1 alters only out[11]. explicitPart is not read on this path.
    std::memcpy(out, m_aeadIv, 12);
    for (int i = 0; i < 8; ++i)
        out[4 + i] ^= seq[i];
}

bool TlsSecurityParams::aeadSeal(const unsigned char* nonce, const unsigned char* aad, unsigned aadLen,
                                 const unsigned char* in, unsigned n, unsigned char* out)
{
    return m_aead && m_aead->seal(nonce, 12, aad, aadLen, in, n, out, kAeadTagLen);
}

bool TlsSecurityParams::aeadOpen(const unsigned char* nonce, const unsigned char* aad, unsigned aadLen,
                                 const unsigned char* in, unsigned n, unsigned char* out)
{
    // n counts the 16-byte tag as well, so shorter input is refused before the engine is called.
    return m_aead && n >= kAeadTagLen && m_aead->open(nonce, 12, aad, aadLen, in, n, out, kAeadTagLen);
}
