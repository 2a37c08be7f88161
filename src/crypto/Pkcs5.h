// PKCS #5 (RFC 8018) password-based key derivation (PBKDF1, PBKDF2 with
// HMAC) and encryption (PBES1, PBES2). Hashes are chosen by name through
// the hash registry (an unknown name is SHA-1); the ciphers of PBES run in
// a Crypt2 object made for the call. Key lengths are in bits, dkLen in
// bytes.
#pragma once

class DataBuffer;
class LogBase;

class Pkcs5 {
public:
    Pkcs5() {}
    ~Pkcs5() {}

    // out holds the dkLen-byte key (empty for dkLen <= 0); false, logged,
    // only when the thread's KdfStop hook stopped the derivation.
    static bool Pbkdf2_bin(DataBuffer& password, const char* hashName, DataBuffer& salt, int iterations, int dkLen,
                           DataBuffer& out, LogBase& log);
    static bool Pbkdf2(const char* password, const char* hashName, DataBuffer& salt, int iterations, int dkLen,
                       DataBuffer& out, LogBase& log);
    // The digest cut to dkLen when that is shorter; false only when the
    // thread's KdfStop hook stopped the derivation.
    static bool Pbkdf1(const char* password, const char* hashName, DataBuffer& salt, int iterations, int dkLen,
                       DataBuffer& out, LogBase& log);
    // Appends block blockIndex of PBKDF2 (min(hLen, dkLen) bytes); false,
    // appending nothing, when the thread's KdfStop hook stopped it.
    static bool the_F(const unsigned char* password, unsigned pwLen, const unsigned char* salt, unsigned saltLen,
                      unsigned iterations, unsigned blockIndex, int hashId, unsigned dkLen, DataBuffer& out);

    // DES or RC2 in CBC under PBKDF1's 16 bytes (key, then IV); any other
    // cipher is replaced by RC2 with an info line.
    static bool Pbes1Encrypt(const char* password, const char* hashName, const char* cryptAlg, DataBuffer& salt,
                             int iterations, DataBuffer& in, DataBuffer& out, LogBase& log);
    static bool Pbes1Decrypt(const char* password, const char* hashName, const char* cryptAlg, int keyLength,
                             DataBuffer& salt, int iterations, DataBuffer& in, DataBuffer& out, LogBase& log);
    // The cipher in CBC with PKCS #5 padding under PBKDF2's keyLength / 8
    // bytes and the given IV.
    static bool Pbes2Encrypt(const char* password, const char* hashName, const char* cryptAlg, int keyLength,
                             int rc2EffectiveKeyBits, DataBuffer& salt, int iterations, DataBuffer& iv,
                             DataBuffer& in, DataBuffer& out, LogBase& log);
    static bool Pbes2Decrypt(const char* password, const char* hashName, const char* cryptAlg, int keyLength,
                             int rc2EffectiveKeyBits, DataBuffer& salt, int iterations, DataBuffer& iv,
                             DataBuffer& in, DataBuffer& out, LogBase& log);

private:
    static bool pbes1(bool encrypt, const char* password, const char* hashName, const char* cryptAlg,
                      DataBuffer& salt, int iterations, DataBuffer& in, DataBuffer& out, LogBase& log);
    static bool pbes2(bool encrypt, const char* password, const char* hashName, const char* cryptAlg, int keyLength,
                      int rc2EffectiveKeyBits, DataBuffer& salt, int iterations, DataBuffer& iv, DataBuffer& in,
                      DataBuffer& out, LogBase& log);
};
