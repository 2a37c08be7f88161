// PKCS#7 / CMS messages (RFC 5652): SignedData with detached or
// encapsulated content, made with RSA PKCS#1 v1.5 signatures over signed
// attributes and checked with the signer certificates of the message or a
// store, each signer's on a path to a trusted root; EnvelopedData with RSA key transport (PKCS#1 v1.5 or OAEP) and a
// CBC content cipher. BER with indefinite lengths is read; DER is written.
// Loading, parsing and the shared pieces live in Pkcs7.cpp, signatures in
// Pkcs7Signed.cpp and envelopes in Pkcs7Enveloped.cpp.
#pragma once

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "pkcs/AlgorithmIdentifier.h"

class Asn1;
class Certificate;
class DataSource;
class LogBase;
class SystemCerts;
class _clsCades;

// One SignerInfo as read.
class Pkcs7SignerInfo : public NonRefCountedObj {
public:
    Pkcs7SignerInfo();
    ~Pkcs7SignerInfo() override;

    // The signer: issuer and serial number, or (version 3) the subject key
    // identifier.
    DataBuffer m_issuerDer;
    DataBuffer m_serial;
    DataBuffer m_subjectKeyId;
    StringBuffer m_digestOid;
    bool m_hasSignedAttrs;
    // The DER of the signed attributes as the SET OF the signature covers.
    DataBuffer m_signedAttrsDer;
    // Why the signed attributes break the rules of RFC 5652 5.3 and 11
    // (empty when they keep them); the signer fails verification with it.
    StringBuffer m_attrError;
    bool m_hasMessageDigest;
    DataBuffer m_messageDigest;
    StringBuffer m_signingTime;
    StringBuffer m_sigAlgOid;
    DataBuffer m_signature;
    // The signer certificate once found (one reference held), or null.
    Certificate* m_cert;
};

// One KeyTransRecipientInfo as read.
class Pkcs7RecipientInfo : public NonRefCountedObj {
public:
    Pkcs7RecipientInfo();
    ~Pkcs7RecipientInfo() override;

    DataBuffer m_issuerDer;
    DataBuffer m_serial;
    DataBuffer m_subjectKeyId;
    StringBuffer m_keyEncOid;
    // The OAEP hash id (1 SHA-1 unless the parameters name another).
    int m_oaepHashId;
    DataBuffer m_encryptedKey;
};

class Pkcs7 {
public:
    // ContentInfo content types: the last arc of 1.2.840.113549.1.7.N.
    enum { kData = 1, kSignedData = 2, kEnvelopedData = 3 };

    Pkcs7();
    ~Pkcs7();
    Pkcs7(const Pkcs7&) = delete;
    Pkcs7& operator=(const Pkcs7&) = delete;

    void clear();

    // Parses a ContentInfo. A bare content whose first element is INTEGER
    // 0 (an EnvelopedData) or INTEGER 1 (a SignedData) is taken as the
    // content of a ContentInfo of type 1.2.840.113549.1.7.defaultType.
    // With releaseLargeInput an input of more than 2,000,000 bytes is freed
    // once parsed. The certificates of a SignedData go into the store.
    // False with "Failed to decode DER." for bytes that are not DER, and
    // for a SignedData whose fields are not of their types (an eContent
    // that is no OCTET STRING, a certificate that does not parse).
    bool loadPkcs7Der(DataBuffer& der, bool releaseLargeInput, const char* unused, int defaultType,
                      bool& gostDigest, SystemCerts& store, LogBase& log);
    int contentType() const { return m_type; }
    bool isSignedData() const { return m_type == kSignedData; }
    bool isEnvelopedData() const { return m_type == kEnvelopedData; }

    // ---- SignedData (Pkcs7Signed.cpp) ----
    // Digests the content and writes the DER of a ContentInfo signedData
    // with one SignerInfo per signer (CertificateHolder elements whose
    // certificates carry their private keys).
    static bool createPkcs7Signature(DataSource& content, bool detached, int hashId, bool includeCertChain,
                                     bool buildChain, _clsCades& cades, ExtPtrArray& signers, SystemCerts& store,
                                     DataBuffer& out, LogBase& log);
    // Every SignerInfo must verify over the content: its signed attributes
    // as RFC 5652 has them, its digest neither MD5 nor MD2, its signature
    // by the key of its certificate under an algorithm that fits the key,
    // and that certificate on a path to a trust anchor fit for signing
    // (the trusted roots and, with TrustSystemCaRoots, the system's CA
    // roots; the message's certificates and the store's only help build
    // the path).
    bool verifyDetachedSignature(DataSource& content, SystemCerts& store, LogBase& log);
    // The same over the encapsulated content, which goes to outContent.
    bool verifyOpaqueSignature(DataBuffer& outContent, SystemCerts& store, LogBase& log);
    // The signature value of SignerInfo index.
    bool getSignerEncryptedDigest(int index, DataBuffer& out, SystemCerts& store, LogBase& log);
    int numSignerInfos() const { return m_signers.getSize(); }
    Pkcs7SignerInfo* signerInfo(int i) const;
    // One entry per SignerInfo of a loaded SignedData (0 for other types):
    // the signer's certificate once verification found it (not the
    // caller's; null when out of range or not found), and its signing-time
    // attribute as ASN.1 time text (false and empty when it has none).
    int numSignerCerts() const { return isSignedData() ? m_signers.getSize() : 0; }
    Certificate* getSignerCert_DoNotDelete(int index) const;
    bool getSignerTime(int index, StringBuffer& out) const;
    // Finds each signer's certificate in the message or the store.
    void findSignerCerts(SystemCerts& store, LogBase& log);
    const DataBuffer& encapsulatedContent() const { return m_content; }
    bool hasEncapsulatedContent() const { return m_hasContent; }

    // ---- EnvelopedData (Pkcs7Enveloped.cpp) ----
    // The content encrypted under a fresh key for every recipient
    // (CertificateHolder elements) as the DER of a ContentInfo
    // envelopedData.
    static bool createPkcs7Enveloped(DataSource& content, bool releaseSource, int algId, int keyBits,
                                     ExtPtrArray& recipients, SystemCerts& store, DataBuffer& out, LogBase& log);
    // Opens the envelope with the private key of the recipient whose
    // serial number (hex) and issuer CN match, else with the last one.
    bool unEnvelope2(const StringBuffer& serialHex, const StringBuffer& issuerCN, DataBuffer& privateKeyDer,
                     DataBuffer& out, LogBase& log);
    // Opens the envelope with a certificate of the store that has a private
    // key and is a recipient (its DER goes to certDerOut); a SignedData is
    // verified as an opaque signature instead and its content given. With
    // verifyOnly an envelope is not opened (false).
    bool unEnvelope3(bool verifyOnly, SystemCerts& store, DataBuffer& out, DataBuffer& certDerOut, bool& unused,
                     bool& wasSigned, LogBase& log);
    int numRecipientInfos() const { return m_recipients.getSize(); }

    // ---- pieces shared by the two halves (Pkcs7.cpp) ----
    // Hash id of a digest OID (1, 2, 3, 4, 5, 7); 0 for other OIDs.
    static int digestOidToHashId(const char* oid);
    // The digest OID of hash ids 1, 2, 3, 4, 5 and 7; null for others.
    static const char* hashIdToDigestOid(int hashId);
    // The SEQUENCE { issuer, serialNumber } of a certificate.
    static Asn1* newIssuerAndSerial(Certificate& cert, LogBase& log);
    // The certificate among the message's and the store's whose issuer and
    // serial number (or subject key identifier) are these; one reference
    // for the caller, null when none is.
    Certificate* findCert(const DataBuffer& issuerDer, const DataBuffer& serial, const DataBuffer& keyId,
                          SystemCerts& store, bool needPrivateKey, LogBase& log);
    static bool certMatches(Certificate& cert, const DataBuffer& issuerDer, const DataBuffer& serial,
                            const DataBuffer& keyId, LogBase& log);

private:
    bool parseSignedData(Asn1& sd, SystemCerts& store, LogBase& log);
    bool parseSignerInfo(Asn1& si, LogBase& log);
    void readSignedAttrs(Asn1& attrs, Pkcs7SignerInfo& info);
    bool parseEnvelopedData(Asn1& ed, LogBase& log);
    bool verifySigners(DataSource* content, SystemCerts& store, LogBase& log);
    bool verifySignerPath(Pkcs7SignerInfo& si, SystemCerts& store, LogBase& log);
    bool decryptContent(DataBuffer& contentKey, DataBuffer& out, LogBase& log);
    bool decryptContentKey(Pkcs7RecipientInfo& ri, DataBuffer& privateKeyDer, DataBuffer& key, LogBase& log);

    int m_type;
    // SignedData
    StringBuffer m_eContentType;
    bool m_hasContent;
    DataBuffer m_content;
    ExtPtrArray m_certs;    // CertificateHolder
    ExtPtrArray m_signers;  // Pkcs7SignerInfo
    // EnvelopedData
    ExtPtrArray m_recipients;  // Pkcs7RecipientInfo
    AlgorithmIdentifier m_contentAlg;
    DataBuffer m_encryptedContent;
};
