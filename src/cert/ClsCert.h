// The object behind the public Cert class: one X.509 certificate, with its
// private key when it was loaded with one (PFX, PEM with a key, or a key
// set afterwards), and its own certificate store (the certificates that
// came with it, used to build its chain).
#pragma once

#include "cert/SystemCerts.h"
#include "frame/ClsBase.h"

class Certificate;
class ClsPrivateKey;
class DataBuffer;
class LogBase;
class XString;

class ClsCert : public ClsBase, public SystemCertsHolder {
public:
    ClsCert();
    ~ClsCert() override;

    ClsCert(const ClsCert&) = delete;
    ClsCert& operator=(const ClsCert&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsCert* createNewCls();
    // A new object holding the certificate (one reference taken), which is
    // also added to the new object's store; null for a null certificate.
    static ClsCert* createFromCert(Certificate* cert, LogBase& log);

    // ---- loading ----
    // DER, PEM or base64 DER from a file.
    bool LoadFromFile(XString& path);
    // DER, PEM or base64 DER bytes.
    bool LoadFromBinary(const DataBuffer& data);
    // PEM text or base64 DER.
    bool LoadPem(XString& text);
    // The first certificate that has a private key (else the first) of a
    // PFX, all its certificates going into the object's store.
    bool LoadPfxFile(XString& path, XString& password);
    bool LoadPfxData(const DataBuffer& data, XString& password);
    // Attaches a private key in PEM (PKCS#1, PKCS#8, SEC 1); it must
    // belong to the certificate.
    bool SetPrivateKeyPem(XString& pem);
    bool SetPrivateKey(ClsPrivateKey& key);

    // ---- properties ----
    void get_SubjectDN(XString& out);
    void get_SubjectCN(XString& out);
    void get_SubjectO(XString& out);
    void get_IssuerDN(XString& out);
    void get_IssuerCN(XString& out);
    void get_SerialNumber(XString& out);
    void get_Sha1Thumbprint(XString& out);
    void get_ValidFromStr(XString& out);
    void get_ValidToStr(XString& out);
    bool get_Expired();
    bool get_SelfSigned();
    bool get_IsRoot() { return get_SelfSigned(); }
    bool get_HasPrivateKey();

    // ---- output ----
    bool GetEncoded(XString& base64);
    bool ExportCertPem(XString& out);
    bool ExportCertDer(DataBuffer& out);

    // ---- internal ----
    Certificate* getCertificateDoNotDelete() const { return m_cert; }
    // Replaces the certificate (one reference taken) and adds it to the store.
    bool setCertificate(Certificate* cert, LogBase& log);
    bool setPrivateKey(ClsPrivateKey& key, LogBase& log);
    // A new object with the same certificate and store.
    ClsCert* cloneClsCert(LogBase& log);
    // A new object for the issuer of the certificate found through store
    // (its signature checked), sharing that store; a copy of this one when
    // it is self-issued; null when none is found.
    ClsCert* findClsCertIssuer2(SystemCerts* store, LogBase& log);

private:
    bool loadBytes(const DataBuffer& data, LogBase& log);

    Certificate* m_cert;
};
