// The key holder: at most one RSA, DSA, ECC, Ed25519 or X25519 key record,
// public or private, read from every key format the library accepts (DER in all its
// shapes, PEM plain and encrypted, the XML forms, OpenSSH one-line and RFC
// 4716 public keys, PuTTY private keys) and written as DER, PEM, encrypted
// PEM or PKCS#8, XML, SSH fingerprint and key identifier. Keys travel
// between subsystems in holders; records are deep-copied, never shared.
#pragma once

#include "core/VornObject.h"

class Asn1;
class DataBuffer;
class LogBase;
class StringBuffer;
class XString;
class rsa_key;
class dsa_key;
class _vnEccKey;
class _vnCurveKey;

class _vnPublicKey : public NonRefCountedObj {
public:
    // Key type codes.
    enum { kEmpty = 0, kRsa = 1, kDsa = 2, kEcc = 3, kEd25519 = 4, kX25519 = 5 };

    _vnPublicKey();
    ~_vnPublicKey() override;
    _vnPublicKey(const _vnPublicKey&) = delete;
    _vnPublicKey& operator=(const _vnPublicKey&) = delete;

    static _vnPublicKey* createNewObject();

    // ---- model ----
    void clearPublicKey();
    // Clears, then creates an empty record of type 1 to 5; false for any
    // other type or when memory fails (holder left empty).
    bool initNewKey(int type);
    int getKeyType() const;
    bool isRsa() const { return m_rsa != nullptr; }
    bool isDsa() const { return m_dsa != nullptr; }
    bool isEcc() const { return m_ecc != nullptr; }
    bool isEd25519() const;
    bool isX25519() const;
    bool isEmpty() const { return !m_rsa && !m_dsa && !m_ecc && !m_curve; }
    // "rsa", "dsa", "ecc", "ed25519", "x25519" or "empty".
    const char* keyTypeName() const;
    bool isPrivateKey() const;
    // The record's size in bits; 0 when empty.
    int getBitLength() const;
    // The held record of that type, still owned by the holder; null otherwise.
    rsa_key* getRsaKey_careful() const { return m_rsa; }
    dsa_key* getDsaKey_careful() const { return m_dsa; }
    _vnEccKey* getEccKey_careful() const { return m_ecc; }
    // The Ed25519 or X25519 record.
    _vnCurveKey* getCurveKey_careful() const { return m_curve; }
    // Clears, then deep-copies the source's record (an empty source gives an
    // empty holder and true).
    bool copyFromPubKey(const _vnPublicKey& src, LogBase& log);

    // ---- loading ----
    // Any DER key shape: SubjectPublicKeyInfo and PrivateKeyInfo by their
    // OID (Ed25519 and X25519 as RFC 8410 has them), the PKCS#1, OpenSSL DSA and SEC 1 forms by their shape.
    bool loadAnyAsn(Asn1* root, LogBase& log);
    bool loadAnyDer(const DataBuffer& der, LogBase& log);
    // Encrypted PKCS#8 decrypted with the password, else as loadAnyDer.
    bool loadAnyDerPw(const DataBuffer& der, XString& password, LogBase& log);
    // RSAKeyValue, RSAPublicKey, DSAKeyValue, DSAPublicKey, ECCKeyValue or
    // ECCPublicKey.
    bool loadAnyXml(const StringBuffer& xml, LogBase& log);
    // RFC 4716, OpenSSH one-line, or PEM without a password. preferPrivate
    // takes the first private key of a PEM text, else the first public key
    // (or failing that the first private key).
    bool loadPem(bool preferPrivate, XString& text, LogBase& log);
    bool loadPem2(bool preferPrivate, XString& password, XString& text, LogBase& log);
    // One-line "ssh-rsa AAAA... comment" (also ssh-dss, ecdsa-sha2-* and
    // ssh-ed25519),
    // or a short text naming a file holding one.
    bool loadOpenSshPublicKey(XString& text, XString& comment, LogBase& log);
    bool loadRfc4716PublicKey(XString& text, XString& comment, LogBase& log);
    // Format detected from the text or bytes.
    bool loadAnyString(bool preferPrivate, XString& text, LogBase& log);
    bool loadAnyStringPw(bool preferPrivate, XString& text, XString& password, LogBase& log);
    bool loadAnyFormat(bool preferPrivate, DataBuffer& bytes, LogBase& log);

    // ---- writing ----
    // Public key DER: RSA PKCS#1 RSAPublicKey (pkcs1) or SubjectPublicKeyInfo;
    // DSA, ECC, Ed25519 and X25519 always SubjectPublicKeyInfo. Clears out.
    bool toPubKeyDer(bool pkcs1, DataBuffer& out, LogBase& log);
    // Private key DER: with pkcs1 the traditional form (PKCS#1, the OpenSSL
    // DSA sequence, SEC 1 ECPrivateKey), else PKCS#8 PrivateKeyInfo; Ed25519
    // and X25519 have only PKCS#8. Clears out and marks it secure.
    bool toPrivKeyDer(bool pkcs1, DataBuffer& out, LogBase& log);
    bool toDer(bool pkcs1, DataBuffer& out, LogBase& log);
    // PEM writers append to out.
    bool toPublicKeyPem(bool pkcs1, StringBuffer& out, LogBase& log);
    bool toPrivateKeyPem(bool pkcs1, StringBuffer& out, LogBase& log);
    bool toPem(bool pkcs1, StringBuffer& out, LogBase& log);
    // Appends one PEM block: CR LF line ends, base64 lines of 64 characters,
    // no empty line. Always true.
    static bool derToPem(const char* label, const DataBuffer& der, StringBuffer& out, LogBase& log);
    // RSA and DSA with pkcs1: the OpenSSL traditional encrypted PEM
    // (DES-EDE3-CBC); otherwise "ENCRYPTED PRIVATE KEY" (PBES2 PKCS#8 with
    // the named cipher: "aes128", "aes192", "aes256", else 3DES).
    bool toPrivateKeyEncryptedPem(bool pkcs1, XString& password, const char* cipherName, StringBuffer& out,
                                  LogBase& log);
    bool toPkcs8EncryptedDer(XString& password, const char* cipherName, DataBuffer& out, LogBase& log);
    // The traditional PEM key: MD5(password, salt) then MD5(D1, password,
    // salt), salt = the first 8 IV bytes; 32 bytes.
    static bool openSshPasswordToSecretKey(XString& password, DataBuffer& key, const DataBuffer& iv,
                                           LogBase& log);
    // XML writers clear out first.
    bool toPubKeyXml(StringBuffer& out, LogBase& log);
    bool toPrivKeyXml(StringBuffer& out, LogBase& log);
    bool toXml(StringBuffer& out, LogBase& log);
    // "ssh-rsa 2048 aa:bb:...", "ssh-dss ...", "ecdsa-sha2-nistp256 256 ..."
    // (the MD5 of the SSH public-key blob); false when empty.
    bool calc_fingerprint(StringBuffer& out, LogBase& log);
    // The identifier that pairs a private key with its certificate.
    bool getVornKeyId64(StringBuffer& out, LogBase& log);
    bool exportPemKeyAttributes(StringBuffer& out, LogBase& log);
    bool setKeyAttributes(const char* text, LogBase& log);
    bool toRsaKey(rsa_key& dest, LogBase& log);
    bool toDsaKey(dsa_key& dest, LogBase& log);
    bool toEccKey(_vnEccKey& dest, LogBase& log);

private:
    bool loadPemOrSsh(bool preferPrivate, XString& text, XString* password, LogBase& log);
    bool loadBase64Der(XString& text, LogBase& log);
    bool loadXmlText(XString& text, LogBase& log);

    rsa_key* m_rsa;
    dsa_key* m_dsa;
    _vnEccKey* m_ecc;
    _vnCurveKey* m_curve;
};
