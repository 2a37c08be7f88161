// PKCS#8 EncryptedPrivateKeyInfo (RFC 5958): reading with PBES1, PBES2 with
// PBKDF2 and the PKCS#12 PBE algorithms, writing with PBES2, and the Java
// key store's protection of a PKCS#8 key.
#pragma once

class Asn1;
class DataBuffer;
class LogBase;
class XString;
class _vnPublicKey;

class Pkcs8 {
public:
    // The most iterations a password-based key derivation of a file may ask
    // for (OpenSSL's own limit): more would let a hostile file buy minutes
    // of work.
    static constexpr unsigned kMaxKdfIterations = 10000000;
    // The most iterations one load may ask for in all, every derivation of a
    // PFX (its MAC, encrypted safes and shrouded key bags) or of a PEM text
    // (its encrypted key blocks) counted: three derivations at the largest
    // count, what openssl writes with any -iter (a PFX's key bag,
    // certificates' safe and MAC; one block per key in a PEM); Java and
    // Windows write a few thousand per derivation. Without it a file of many
    // bags or blocks buys minutes of work.
    static constexpr unsigned long long kMaxLoadIterations = 30000000;
    // Adds a derivation's iterations to a load's work; false, logged with the
    // cap, once the total would pass it. source names the load in the log
    // ("PFX", "PEM text").
    static bool spendLoadWork(unsigned long long& work, unsigned long long iterations, const char* source,
                              LogBase& log);

    // SEQUENCE { AlgorithmIdentifier, OCTET STRING }: exactly two elements,
    // the first a SEQUENCE and the second an OCTET STRING (so a
    // SubjectPublicKeyInfo, whose second element is a BIT STRING, is not).
    static bool isEncrypted(Asn1* root);
    // Decrypts (password in the ANSI code page) and loads the PrivateKeyInfo;
    // an unencrypted root is loaded directly.
    static bool asnToKey(Asn1* root, XString& password, _vnPublicKey& dest, LogBase& log);
    // Decrypts cipherText under a password-based AlgorithmIdentifier (PBES2,
    // PBES1, the PKCS#12 PBE algorithms) into plain; false for an unknown
    // algorithm or a failed decryption. zeroLength: an empty password goes
    // into the PKCS#12 key derivation as no bytes rather than 00 00.
    static bool decryptWithAlgId(Asn1* alg, XString& password, const DataBuffer& cipherText, DataBuffer& plain,
                                 LogBase& log, bool zeroLength = false);
    // The iteration count a password-based AlgorithmIdentifier (PBES2 with
    // PBKDF2, PBES1, the PKCS#12 PBE algorithms, PBMAC1) asks for; 0 for any
    // other or an unreadable one (which then fails to decrypt).
    static unsigned long long announcedIterations(Asn1* alg);
    // The key of a PBKDF2 AlgorithmIdentifier (RFC 8018 A.2) for the
    // password bytes: keyLen bytes (a keyLength field must then agree), or
    // with keyLen 0 as many as its keyLength field asks. False, logged, for
    // another KDF, an unknown PRF or an iteration count past the limit.
    static bool pbkdf2Key(Asn1* kdfAlg, const DataBuffer& password, unsigned keyLen, DataBuffer& key,
                          LogBase& log);
    // PBES2 with PBKDF2 (HMAC-SHA1, 2048 iterations, 8-byte salt): alg
    // "aes128", "aes192", "aes256", else (null, "3des", "des3", any other)
    // DES-EDE3-CBC. out is wiped first.
    static bool getPkcs8Encrypted2(DataBuffer& der, XString& password, const char* alg, DataBuffer& out,
                                   LogBase& log);
    // SEQUENCE { SEQUENCE { 1.3.6.1.4.1.42.2.17.1.1, NULL }, OCTET STRING }.
    static bool encapsulateJks(DataBuffer& pkcs8Der, XString& password, DataBuffer& out, LogBase& log);
    // The Java key store protection reversed; false when the check digest
    // does not match (a wrong password).
    static bool decapsulateJks(DataBuffer& protectedDer, XString& password, DataBuffer& pkcs8Der, LogBase& log);

    // The PKCS#12 key derivation (RFC 7292 appendix B) over a Sha2 variant
    // (160 SHA-1, 224, 256, 384, 512): id 1 key, 2 IV, 3 MAC key; n bytes
    // into out. False for another variant.
    static bool pkcs12Kdf(const DataBuffer& bmpPassword, const DataBuffer& salt, unsigned iterations, int id,
                          unsigned n, DataBuffer& out, int hashBits = 160);
    // The password as the key derivation takes it: a BMPString with its
    // two-byte terminator; with zeroLength an empty password is no bytes,
    // the form of a PFX written without a password.
    static void toBmpPassword(XString& password, DataBuffer& out, bool zeroLength = false);
};
