// A reference-counted certificate: one parsed X.509 certificate and,
// optionally, the private key that belongs to it (kept as DER in a buffer
// wiped on release). Stores, chains, the TLS channel and the public
// certificate object share certificates through their counts.
#pragma once

#include "cert/VornX509.h"
#include "core/DataBuffer.h"
#include "core/RefCountedObject.h"

class ExtPtrArray;
class LogBase;
class StringBuffer;
class XString;

class Certificate : public RefCountedObject {
public:
    Certificate();
    ~Certificate() override;

    // A new certificate with one reference, parsed from DER; null with the
    // reason logged.
    static Certificate* createFromDer_refcount1(const unsigned char* der, unsigned n, LogBase& log);
    // A new certificate with one reference holding a copy of the parsed one.
    static Certificate* createFromX509_refcount1(const VornX509* x509, LogBase& log);

    VornX509& x509() { return m_x509; }
    const VornX509& x509() const { return m_x509; }
    const DataBuffer& getDer() const { return m_x509.getDer(); }
    bool getEncodedDer(DataBuffer& out) const { return out.copy(m_x509.getDer()); }

    // ---- names and fields ----
    bool getSubjectDN(XString& out, LogBase& log);
    bool getIssuerDN(XString& out, LogBase& log);
    // The attribute values only ("US, Org, Name").
    bool getSubjectDN_noTags(XString& out, LogBase& log);
    bool getIssuerDN_noTags(XString& out, LogBase& log);
    bool getSubjectPart(const char* part, XString& out, LogBase& log);
    bool getIssuerPart(const char* part, XString& out, LogBase& log);
    bool getSerialNumber(XString& out, LogBase& log);
    bool isIssuerSelf(LogBase& log) const { return m_x509.isIssuerSelf(log); }
    // The certificate's rfc822 e-mail address: the subject's E attribute or
    // the first rfc822Name of subjectAltName, lower-cased; empty when none.
    bool getEmailAddress(StringBuffer& out) const;

    // ---- private key ----
    bool hasPrivateKey(bool unused, LogBase& log) const;
    // Attaches a private key (any DER form the key loader reads); false when
    // it is empty or does not load.
    bool setPrivateKeyDer(const DataBuffer& der, LogBase& log);
    // The attached key as traditional DER (PKCS#1, SEC 1, OpenSSL DSA) into
    // out, wiped first; keyElsewhere is always set false.
    bool getPrivateKeyAsDER(DataBuffer& out, bool& keyElsewhere, LogBase& log);
    bool getPrivateKeyAsDER_noCryptoAPI(DataBuffer& out, LogBase& log);
    // The private key corresponds to this certificate's public key.
    bool privateKeyMatches(const DataBuffer& keyDer, LogBase& log) const;

private:
    VornX509 m_x509;
    DataBuffer m_privateKeyDer;
};

// Holds one reference of a certificate (or DER parsed on first use); the
// element type of certificate lists.
class CertificateHolder : public NonRefCountedObj {
public:
    CertificateHolder();
    ~CertificateHolder() override;

    // A new holder taking one reference of cert; null for a null certificate.
    static CertificateHolder* createFromCert(Certificate* cert, LogBase& log);
    // A new holder of a new certificate parsed from DER; null when it does not parse.
    static CertificateHolder* createFromDer(const unsigned char* der, unsigned n, void* unused, LogBase& log);
    // A new holder of a new certificate copied from a parsed one.
    static CertificateHolder* createFromVornX509(const VornX509* x509, LogBase& log);
    // A new certificate (one reference, the caller's) copied from a parsed one.
    static Certificate* newCertFromX509_refcount1(const VornX509* x509, LogBase& log);
    static bool appendNewCertHolder(Certificate* cert, ExtPtrArray& holders, LogBase& log);
    // Borrowed certificate of holder n; null out of range.
    static Certificate* getNthCert(ExtPtrArray& holders, int n, LogBase& log);
    static void copyCertHolders(ExtPtrArray& from, ExtPtrArray& to);

    // Borrowed; null when the holder is empty.
    Certificate* getCertPtr(LogBase& log) const { (void)log; return m_cert; }

    // Where the list that holds this entry got the certificate from (the
    // store's SystemCerts::Origin); 0 unless the list sets it.
    unsigned char m_origin;

private:
    Certificate* m_cert;
};
