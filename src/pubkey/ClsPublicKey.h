// The object behind the public PublicKey class: one RSA, DSA or ECC public
// key in a key holder, read from and written to PKCS#1 and SubjectPublicKey
// Info DER, PEM, the XML forms, OpenSSH and RFC 4716 text and base64, in
// memory and in files. Other objects hand public keys over in it.
#pragma once

#include "frame/ClsBase.h"
#include "pubkey/vnPublicKey.h"

class DataBuffer;
class LogBase;
class ProgressEvent;
class StringBuffer;
class XString;

class ClsPublicKey : public ClsBase {
public:
    ClsPublicKey();
    ~ClsPublicKey() override;
    ClsPublicKey(const ClsPublicKey&) = delete;
    ClsPublicKey& operator=(const ClsPublicKey&) = delete;

    // One reference, owned by the caller; null when memory fails.
    static ClsPublicKey* createNewCls();

    // "rsa", "dsa", "ecc", "ed25519", "x25519" or "empty".
    void get_KeyType(XString& out);

    bool LoadRsaDer(const DataBuffer& der);
    bool LoadOpenSslDer(const DataBuffer& der);
    // progress: the Async twin's task event (null from the faces), whose
    // cancel stops the derivation of an encrypted key block.
    bool LoadOpenSslPem(XString& text, ProgressEvent* progress);
    bool LoadPkcs1Pem(XString& text, ProgressEvent* progress);
    bool LoadXml(XString& text, ProgressEvent* progress);
    bool LoadBase64(XString& text, ProgressEvent* progress);
    bool LoadRsaDerFile(XString& path, ProgressEvent* progress);
    bool LoadOpenSslDerFile(XString& path, ProgressEvent* progress);
    bool LoadOpenSslPemFile(XString& path, ProgressEvent* progress);
    bool LoadXmlFile(XString& path, ProgressEvent* progress);

    bool GetRsaDer(DataBuffer& out);
    bool GetOpenSslDer(DataBuffer& out);
    bool GetPkcs1ENC(XString& encoding, XString& out);
    bool GetPkcs8ENC(XString& encoding, XString& out);
    bool GetOpenSslPem(XString& out);
    bool GetXml(XString& out);
    bool SaveRsaDerFile(XString& path);
    bool SaveOpenSslDerFile(XString& path);
    bool SaveOpenSslPemFile(XString& path);
    bool SaveXmlFile(XString& path);

    // ---- for other objects; each logs into the log given ----
    bool loadAnyDer(DataBuffer& der, LogBase& log);
    bool getPkcs1Der(DataBuffer& out, LogBase& log);
    bool getPkcs8Der(DataBuffer& out, LogBase& log);
    bool getXml(XString& out, LogBase& log);
    bool copyTo(_vnPublicKey& dest, LogBase& log);
    bool getPkcs1Pem(StringBuffer& out, LogBase& log);
    bool getPkcs8Pem(StringBuffer& out, LogBase& log);
    ClsPublicKey* clonePublicKey(LogBase& log);

    _vnPublicKey m_key;

private:
    bool loadText(const char* method, XString& text, ProgressEvent* progress);
    bool loadTextFile(const char* method, XString& path, ProgressEvent* progress);
    bool loadDerFile(const char* method, XString& path, ProgressEvent* progress);
    bool encodedDer(const char* method, bool pkcs1, XString& encoding, XString& out);
    bool saveBytes(const char* method, bool pkcs1, XString& path);
};
