// WinZip AES encryption (AE-1/AE-2): keys from the password and a random
// salt by PBKDF2-HMAC-SHA1 with 1000 iterations, AES in counter mode with a
// little-endian counter starting at 1, and an HMAC-SHA1 over the cipher text
// cut to 10 bytes. A member's stored bytes are salt, 2-byte password
// verifier, cipher text and the code. Used as an in-stream transform: the
// writer's output encoder, the reader's source decoder.
#pragma once

#include <cstdint>

#include "core/VornObject.h"
#include "core/XString.h"
#include "crypto/Rijndael2.h"
#include "crypto/Sha1.h"
#include "io/DataTransform.h"

class DataSource;
class LogBase;
class Output;
class ProgressMonitor;

// HMAC-SHA1 in the begin / key / data / end form.
class ZipAesHmac_Context {
public:
    static constexpr uint32_t kDataStarted = 0xFFFFFFFFu;

    ZipAesHmac_Context();
    ~ZipAesHmac_Context();

    unsigned char m_key[64];
    uint32_t m_keyLen;
    Sha1 m_sha;
};

// An encryption setting of the Zip object: mode, key bits and password.
class ZipCryptParams {
public:
    ZipCryptParams();
    virtual ~ZipCryptParams();

    void copyParams(const ZipCryptParams& other);

    uint32_t m_encryption;
    uint32_t m_keyLength;
    XString m_password;
    uint32_t m_unused;
};

class WinZipAes : public DataTransform, public VornObject {
public:
    static constexpr unsigned int kMacSize = 10;
    static constexpr unsigned int kVerifierSize = 2;
    static constexpr unsigned int kMaxPasswordLen = 128;

    WinZipAes();
    ~WinZipAes() override;

    static WinZipAes* createNewObject();

    // 1, 2, 3 for a key length of 128, 192, 256 bits (anything else: 1).
    static int modeForKeyBits(unsigned int keyBits);
    static unsigned int saltSize(int mode) { return mode == 3 ? 16 : (mode == 2 ? 12 : 8); }
    static unsigned int keySize(int mode) { return mode == 3 ? 32 : (mode == 2 ? 24 : 16); }

    // Keys the object (mode 1-3, or 128/192/256) from the password bytes and
    // the salt; the 2-byte password verifier is written to verifier.
    bool fcrypt_init(int mode, const unsigned char* pw, unsigned int pwLen, const unsigned char* salt,
                     unsigned char verifier[2], LogBase& log);

    // Writes a fresh salt and the verifier and keys the object.
    bool wzEncryptInit(XString& password, unsigned int keyBits, Output& out, ProgressMonitor* pm, LogBase& log);
    // Writes the 10-byte authentication code.
    bool wzEncryptFinalize(Output& out, ProgressMonitor* pm, LogBase& log, bool verbose);
    // Reads salt and verifier and keys the object; a verifier that does not
    // match sets badPassword and fails before any data is decrypted.
    bool wzDecryptInit(DataSource& src, XString& password, unsigned int keyBits, ProgressMonitor* pm,
                       LogBase& log, bool& badPassword);
    // Compares the stored code with the one computed over the cipher text
    // read, in constant time.
    bool wzDecryptFinalize(const unsigned char code[10], LogBase& log, bool verbose);
    // Tests a password against the first bytes of a member (salt and
    // verifier) without decrypting; an empty block passes.
    static bool VerifyPassword(const unsigned char* data, unsigned int n, XString& password, int mode,
                               LogBase& log, bool& badPassword);

    // Encrypt or decrypt in place; the code's HMAC covers the cipher text.
    bool _transformDecode(unsigned char* bytes, unsigned int n, LogBase& log) override;
    bool _transformEncode(unsigned char* bytes, unsigned int n, LogBase& log) override;

    // PBKDF2-HMAC-SHA1 (RFC 2898).
    static bool ZipAes_derive_key(const unsigned char* pw, unsigned int pwLen, const unsigned char* salt,
                                  unsigned int saltLen, unsigned int iterations, unsigned char* out,
                                  unsigned int outLen, LogBase& log, bool verbose);
    static void ZipAes_hmac_sha1_begin(ZipAesHmac_Context& cx);
    static void ZipAes_hmac_sha1_key(const unsigned char* key, unsigned int n, ZipAesHmac_Context& cx);
    static void ZipAes_hmac_sha1_data(const unsigned char* data, unsigned int n, ZipAesHmac_Context& cx);
    static void ZipAes_hmac_sha1_end(unsigned char* out, unsigned int outLen, ZipAesHmac_Context& cx);

private:
    static void passwordBytes(XString& password, DataBuffer& out);

    Rijndael2 m_aes;
    unsigned char m_counter[16];
    unsigned char m_keystream[16];
    ZipAesHmac_Context m_hmac;
    unsigned int m_position;
    unsigned int m_pwLen;
    unsigned int m_mode;
};
