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
    // SEQUENCE { AlgorithmIdentifier, OCTET STRING }: exactly two elements,
    // the first a SEQUENCE and the second an OCTET STRING (so a
    // SubjectPublicKeyInfo, whose second element is a BIT STRING, is not).
    static bool isEncrypted(Asn1* root);
    // Decrypts (password in the ANSI code page) and loads the PrivateKeyInfo;
    // an unencrypted root is loaded directly.
    static bool asnToKey(Asn1* root, XString& password, _vnPublicKey& dest, LogBase& log);
    // Decrypts cipherText under a password-based AlgorithmIdentifier (PBES2,
    // PBES1, the PKCS#12 PBE algorithms) into plain; false for an unknown
    // algorithm or a failed decryption.
    static bool decryptWithAlgId(Asn1* alg, XString& password, const DataBuffer& cipherText, DataBuffer& plain,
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

    // The PKCS#12 key derivation (RFC 7292 appendix B) with SHA-1: id 1 key,
    // 2 IV, 3 MAC key; the password as BMPString with its terminator.
    static void pkcs12Kdf(const DataBuffer& bmpPassword, const DataBuffer& salt, unsigned iterations, int id,
                          unsigned n, DataBuffer& out);
    static void toBmpPassword(XString& password, DataBuffer& out);
};
