// The record protection of one direction of a TLS connection: the MAC
// (HMAC over MD5, SHA-1 or SHA-256 for TLS, the SSL 3.0 MAC for SSL 3.0)
// with its secret, and the bulk cipher (RC4-128, 3DES-EDE-CBC, AES-CBC
// 128/256) with its key, IV and chaining state. A new object is the null
// state: no MAC, no cipher.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/VornObject.h"

class Aead;
class LogBase;
class Md5;
class Rijndael2;
class Sha1;
class Sha2;
class VornArc4;
class VornDes;

class TlsSecurityParams : public NonRefCountedObj {
public:
    static constexpr uint32_t kTag = 0xAB450092;
    enum { kCipherNone = 0, kCipherRc4 = 1, kCipher3Des = 2, kCipherAes = 3 };

    TlsSecurityParams();
    ~TlsSecurityParams() override;

    // Null when memory fails.
    static TlsSecurityParams* createNewObject();
    bool checkValidity() const { return m_tag == kTag; }

    // ---- set up by the key schedule ----
    // "rc4", "3des" or "aes" with the key length in bits; the IV is used by
    // the CBC ciphers only. Starts a fresh chunked stream (FirstChunk on).
    bool setCipher(const char* name, int keyBits, const unsigned char* key, const unsigned char* iv, bool forEncryption,
                   LogBase& log);
    // Replaces (wiping) the MAC secret and prepares the HMAC pads.
    void setMacSecret(uint32_t macAlg, const unsigned char* secret, unsigned n);
    // An AEAD suite's record protection (bulk a TlsBulkKind: AES-GCM or
    // ChaCha20-Poly1305): the key and the fixed IV, 4 bytes for TLS 1.2's
    // GCM (RFC 5288), 12 bytes otherwise (RFC 7905, RFC 8446 5.3); tls13
    // marks the TLS 1.3 record form.
    bool setAead(int bulk, const unsigned char* key, unsigned keyLen, const unsigned char* iv, unsigned ivLen,
                 bool tls13, LogBase& log);
    bool isAead() const { return m_aead != nullptr; }
    // TLS 1.3's record form: the content type inside, the nonce from the
    // sequence number alone.
    bool isTls13() const { return m_aead != nullptr && m_tls13; }
    // The record's nonce under sequence number seq (8 bytes, big-endian):
    // for GCM in TLS 1.2 the fixed IV and the 8 explicit bytes (the
    // sequence number, sent in front of the record); otherwise the IV XOR
    // the sequence number. out gets 12 bytes.
    void aeadNonce(const unsigned char* seq, const unsigned char* explicitPart, unsigned char* out) const;
    // The record carries 8 explicit nonce bytes (TLS 1.2 GCM).
    bool aeadExplicitNonce() const { return m_aead && m_aeadIvLen == 4; }
    bool aeadSeal(const unsigned char* nonce, const unsigned char* aad, unsigned aadLen, const unsigned char* in,
                  unsigned n, unsigned char* out);
    bool aeadOpen(const unsigned char* nonce, const unsigned char* aad, unsigned aadLen, const unsigned char* in,
                  unsigned n, unsigned char* out);
    static constexpr unsigned kAeadTagLen = 16;

    // ---- the cipher stream ----
    // The next call starts from the configured IV (CBC) or continues the
    // chain; RC4 always continues its key stream.
    void put_FirstChunk(bool first) { m_firstChunk = first; }
    // Replaces the configured IV (16 bytes; shorter input zero-filled).
    void setIv(const unsigned char* iv, unsigned n);
    // In place; n a multiple of the block size for the CBC ciphers.
    bool encryptInPlace(unsigned char* data, unsigned n, LogBase& log);
    bool decryptInPlace(unsigned char* data, unsigned n, LogBase& log);

    // ---- MAC ----
    // Length of the MAC: 20 for SHA-1, 32 for SHA-256, 16 otherwise.
    unsigned macLength() const { return m_macAlg == 1 ? 20 : m_macAlg == 7 ? 32 : 16; }
    // The TLS HMAC over header (13 bytes: sequence number, type, version,
    // length) and data, or the SSL 3.0 MAC over sequence number, type,
    // length and data; out needs 32 bytes. Returns the MAC length, 0 without MAC.
    unsigned computeMac(bool ssl3, const unsigned char* header, const unsigned char* data, unsigned n,
                        unsigned char* out) const;
    // The same MAC over n bytes, followed by as many compression-function
    // blocks on dummy data as a MAC over maxN bytes takes beyond it: the
    // work does not depend on where the padding of a CBC record said the
    // data ends (RFC 5246 6.2.3.2). n <= maxN.
    unsigned computeMacConstantBlocks(bool ssl3, const unsigned char* header, const unsigned char* data, unsigned n,
                                      unsigned maxN, unsigned char* out) const;

    uint32_t m_tag;
    uint32_t m_macAlg;
    bool m_encrypting;
    bool m_blockCipher;
    int m_cipherKind;
    DataBuffer m_macSecret;
    uint32_t m_ivLen;

private:
    TlsSecurityParams(const TlsSecurityParams&) = delete;
    TlsSecurityParams& operator=(const TlsSecurityParams&) = delete;

    void releaseEngines();
    void releaseAead();
    unsigned hmacTls(const unsigned char* header, const unsigned char* data, unsigned n, unsigned char* out) const;
    unsigned macSsl3(const unsigned char* header, const unsigned char* data, unsigned n, unsigned char* out) const;
    // Bytes hashed ahead of the data in the MAC's inner hash: the HMAC key
    // block and the 13-byte header, or the SSL 3.0 secret, pad1 and header.
    unsigned innerPrefixLength(bool ssl3) const;
    // Runs the MAC's hash over blocks 64-byte blocks of zeros.
    void dummyBlocks(unsigned blocks) const;

    Aead* m_aead;
    unsigned char m_aeadIv[12];
    unsigned m_aeadIvLen;
    bool m_tls13;
    Rijndael2* m_aes;
    VornDes* m_des;
    VornArc4* m_rc4;
    bool m_forEncryption;
    bool m_firstChunk;
    unsigned char m_iv[16];
    unsigned char m_chain[16];
    // HMAC states after the ipad and opad blocks, for the MAC in force.
    Md5* m_md5Inner;
    Md5* m_md5Outer;
    Sha1* m_sha1Inner;
    Sha1* m_sha1Outer;
    Sha2* m_sha256Inner;
    Sha2* m_sha256Outer;
};
