// The object behind the public PrivateKey class: one RSA, DSA or ECC key in
// a key holder, read from traditional and PKCS#8 DER (plain or encrypted),
// PEM (plain, OpenSSL-encrypted, encrypted PKCS#8), the XML forms and PuTTY
// files, and written as traditional, PKCS#8 and encrypted PKCS#8 DER, the
// PEM of each and XML. Other objects hand private keys over in it.
#pragma once

#include "core/XString.h"
#include "frame/ClsBase.h"
#include "pubkey/vnPublicKey.h"

class ClsPublicKey;
class DataBuffer;
class LogBase;
class ProgressEvent;
class StringBuffer;

class ClsPrivateKey : public ClsBase {
public:
    ClsPrivateKey();
    ~ClsPrivateKey() override;
    ClsPrivateKey(const ClsPrivateKey&) = delete;
    ClsPrivateKey& operator=(const ClsPrivateKey&) = delete;

    // One reference, owned by the caller; null when memory fails.
    static ClsPrivateKey* createNewCls();

    int get_BitLength();
    // "rsa", "dsa", "ecc", "ed25519", "x25519" or "empty".
    void get_KeyType(XString& out);
    // The cipher of the encrypted PKCS#8 writers ("3des" at first; "aes128",
    // "aes192", "aes256"; any other name means 3DES).
    void get_Pkcs8EncryptAlg(XString& out);
    void put_Pkcs8EncryptAlg(XString& alg);
    bool get_IsLoaded();

    bool LoadRsaDer(const DataBuffer& der, ProgressEvent* progress = nullptr);
    bool LoadPkcs8(const DataBuffer& der, ProgressEvent* progress = nullptr);
    bool LoadPkcs8Encrypted(const DataBuffer& der, XString& password, ProgressEvent* progress = nullptr);
    bool LoadPem(XString& pem, ProgressEvent* progress = nullptr);
    bool LoadEncryptedPem(XString& pem, XString& password, ProgressEvent* progress = nullptr);
    bool LoadXml(XString& xml, ProgressEvent* progress = nullptr);
    bool LoadRsaDerFile(XString& path, ProgressEvent* progress = nullptr);
    bool LoadPkcs8File(XString& path, ProgressEvent* progress = nullptr);
    bool LoadPkcs8EncryptedFile(XString& path, XString& password, ProgressEvent* progress = nullptr);
    bool LoadPemFile(XString& path, ProgressEvent* progress = nullptr);
    bool LoadEncryptedPemFile(XString& path, XString& password, ProgressEvent* progress = nullptr);
    bool LoadXmlFile(XString& path, ProgressEvent* progress = nullptr);

    bool GetRsaDer(DataBuffer& out);
    bool GetPkcs8(DataBuffer& out);
    bool GetPkcs1ENC(XString& encoding, XString& out);
    bool GetPkcs8ENC(XString& encoding, XString& out);
    bool GetRsaPem(XString& out);
    bool GetPkcs8Pem(XString& out);
    bool GetXml(XString& out);
    bool GetPkcs8Encrypted(XString& password, DataBuffer& out);
    bool GetPkcs8EncryptedENC(XString& encoding, XString& password, XString& out);
    bool GetPkcs8EncryptedPem(XString& password, XString& out);
    bool SaveRsaDerFile(XString& path);
    bool SavePkcs8File(XString& path);
    bool SaveRsaPemFile(XString& path);
    bool SavePkcs8PemFile(XString& path);
    bool SaveXmlFile(XString& path);
    bool SavePkcs8EncryptedFile(XString& password, XString& path);
    bool SavePkcs8EncryptedPemFile(XString& password, XString& path);
    // The public half as a new object; null for an empty key.
    ClsPublicKey* GetPublicKey();

    // ---- for other objects; each logs into the log given ----
    // Any format (PEM, XML, PuTTY, base64 DER, DER); format 4 or 5 (PEM,
    // XML) data of at most 99 bytes is first tried as a file path. Every
    // loader here refuses data that holds a public key only.
    bool loadAnything(DataBuffer& data, XString& password, int expectedFormat, LogBase& log);
    bool loadAnyDer(DataBuffer& der, LogBase& log);
    bool setFromPrivateKey(_vnPublicKey& key, LogBase& log);
    bool toPrivateKey(_vnPublicKey& dest, LogBase& log);
    bool getPrivateKeyDer(DataBuffer& out, LogBase& log);
    bool toJksProtectedKey(XString& password, DataBuffer& out, LogBase& log);
    bool getXml(XString& out, LogBase& log);
    bool getPkcs8Encrypted(XString& password, DataBuffer& out, LogBase& log);
    bool loadPem(StringBuffer& pem, LogBase& log);
    bool loadXml(XString& xml, LogBase& log);
    bool loadEncryptedPem(XString& pem, XString& password, LogBase& log);
    bool getPkcs8(DataBuffer& out, LogBase& log);
    bool getKeyVornId64(StringBuffer& out, LogBase& log);
    bool copyToPubKey(_vnPublicKey& dest, LogBase& log);
    ClsPrivateKey* clonePrivateKey(LogBase& log);
    void Clear();
    bool exportPemAttributes(StringBuffer& out, LogBase& log);
    bool setKeyAttributes(const char* attrs, LogBase& log);
    bool setBagAttributes(const char* attrs, LogBase& log);

    _vnPublicKey m_key;
    XString m_pkcs8EncryptAlg;

private:
    bool loadAnyKey(DataBuffer& data, XString& password, int expectedFormat, LogBase& log);
    // loaded, and the key is a private one; a public key is cleared.
    bool keepPrivateOnly(bool loaded, LogBase& log);
    // progress: the call's event, whose abort or cancel stops a key
    // derivation.
    bool loadDerMethod(const char* method, DataBuffer& der, XString* password, int format,
                       ProgressEvent* progress = nullptr);
    bool loadFileMethod(const char* method, XString& path, XString* password, int format, bool viaAnyFormat,
                        bool logPath, bool clearFirst, ProgressEvent* progress = nullptr);
    bool encodedPrivDer(const char* method, bool pkcs1, XString& encoding, XString& out);
    bool pemMethod(const char* method, bool pkcs1, XString& out);
    bool saveDer(const char* method, bool pkcs1, XString& path);
    bool savePem(const char* method, bool pkcs1, XString& path);
    bool encryptedPem(XString& password, StringBuffer& out, LogBase& log);
};
