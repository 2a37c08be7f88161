// One parsed X.509 certificate (RFC 5280): the DER as received, the fields
// of the TBSCertificate the library reads (version, serial number, issuer
// and subject names, validity, SubjectPublicKeyInfo, extensions) and the
// signature, with the checks chain validation makes: self-issued, within
// the validity period, signed by an issuer's key (RSA PKCS#1 v1.5, DSA,
// ECDSA), and the host-name match of the server certificate.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cert/DistinguishedName.h"
#include "core/DataBuffer.h"
#include "core/VornObject.h"

class ExtPtrArray;
class LogBase;
class StringBuffer;

class VornX509 : public NonRefCountedObj {
public:
    struct Extension {
        std::string oid;
        bool critical;
        DataBuffer value;
    };

    VornX509();
    ~VornX509() override;

    // A new certificate parsed from DER; null, with the reason logged, when
    // the bytes are not one certificate.
    static VornX509* createFromDer(const unsigned char* der, unsigned n, LogBase& log);
    bool loadDer(const unsigned char* der, unsigned n, LogBase& log);
    // A new certificate with the same DER; null when memory fails.
    VornX509* clone(LogBase& log) const;

    const DataBuffer& getDer() const { return m_der; }
    // Replaces out with the DER.
    bool getDerEncoded(DataBuffer& out) const { return out.copy(m_der); }

    // ---- names ----
    // Subject (subject true) or issuer DN text; altForm gives the reversed
    // order, the second form a store's search also accepts.
    bool getDN(bool subject, bool altForm, StringBuffer& out, LogBase& log) const;
    bool getSubjectPart(const char* part, StringBuffer& out) const { return m_subject.getPart(part, out); }
    bool getIssuerPart(const char* part, StringBuffer& out) const { return m_issuer.getPart(part, out); }
    bool get_SubjectCN(StringBuffer& out) const { return m_subject.getPart("CN", out); }
    bool get_IssuerCN(StringBuffer& out) const { return m_issuer.getPart("CN", out); }
    const DistinguishedName& subjectName() const { return m_subject; }
    const DistinguishedName& issuerName() const { return m_issuer; }
    const DataBuffer& subjectDer() const { return m_subjectDer; }
    const DataBuffer& issuerDer() const { return m_issuerDer; }
    // Subject DN text equals issuer DN text.
    bool isIssuerSelf(LogBase& log) const;

    // ---- fields ----
    int get_Version() const { return m_version; }
    // Upper-case hex of the serial number's content octets.
    bool get_SerialNumber(StringBuffer& out) const;
    const DataBuffer& serialBytes() const { return m_serial; }
    int64_t notBefore() const { return m_notBefore; }
    int64_t notAfter() const { return m_notAfter; }
    // The SubjectPublicKeyInfo DER, replacing out; false when there is none.
    bool get_PublicKey(DataBuffer& out, LogBase& log) const;
    // "1.2.840.113549.1.1.1" (RSA), "1.2.840.10040.4.1" (DSA),
    // "1.2.840.10045.2.1" (EC).
    const std::string& keyAlgOid() const { return m_keyAlgOid; }
    const std::string& sigAlgOid() const { return m_sigAlgOid; }
    const DataBuffer& signature() const { return m_signature; }
    // SHA-1 of the DER as upper-case hex.
    bool getSha1Thumbprint(StringBuffer& out) const;

    // ---- extensions ----
    // The DER of the extension's value (the content of its OCTET STRING);
    // false when the certificate has no such extension.
    bool getExtensionDerDataByOid(const char* oid, DataBuffer& out, LogBase& log) const;
    const std::vector<Extension>& extensions() const { return m_extensions; }
    // An entry of the extensions field is not an Extension (an OID that
    // reads, an optional critical BOOLEAN, an OCTET STRING): it is left out
    // of extensions(), and whether it was critical cannot be told.
    bool hasUnreadableExtension() const { return m_unreadableExtension; }
    // The faults of form the certificate has (CertFormCheck: not DER, a
    // field the TBSCertificate does not define, extensions or unique
    // identifiers its version does not allow, two different signature
    // algorithm fields, an empty subjectAltName), one log sentence each;
    // the path check refuses the certificate in any place of a path.
    const std::vector<std::string>& formFaults() const { return m_formFaults; }
    // The dNSName and iPAddress entries of subjectAltName.
    void getSubjectAltNames(std::vector<std::string>& dnsNames, std::vector<DataBuffer*>& ips) const;
    // basicConstraints cA; false without the extension.
    bool isCA() const;

    // ---- checks ----
    // True when now (UTC) is before notBefore or after notAfter.
    bool isCertExpired(LogBase& log) const;
    bool isExpiredAt(int64_t unixTime) const { return unixTime < m_notBefore || unixTime > m_notAfter; }
    // Verifies the signature with the issuer's public key, or with this
    // certificate's own when issuer is null (self-signed root); false with
    // the reason logged.
    bool verifyCertSignature(const VornX509* issuer, LogBase& log) const;
    // RFC 6125 / RFC 2818 match of a DNS name or an IP address text
    // (CertExtensions::matchesHostName): DNS names against the
    // subjectAltName dNSNames (a left-most "*" label matches one label),
    // the subject CN only when there is no subjectAltName; IP addresses
    // against the iPAddress entries byte for byte.
    bool matchesHostName(const char* host, LogBase& log) const;

    // Logs subject, issuer, serial and validity under the current context.
    void logCertInfo(LogBase& log) const;

private:
    bool parse(LogBase& log);

    DataBuffer m_der;
    unsigned m_tbsOffset;
    unsigned m_tbsLen;
    int m_version;
    DataBuffer m_serial;
    DistinguishedName m_issuer;
    DistinguishedName m_subject;
    DataBuffer m_issuerDer;
    DataBuffer m_subjectDer;
    int64_t m_notBefore;
    int64_t m_notAfter;
    DataBuffer m_spki;
    std::string m_keyAlgOid;
    std::string m_sigAlgOid;
    DataBuffer m_sigAlgParams;
    DataBuffer m_signature;
    std::vector<Extension> m_extensions;
    bool m_unreadableExtension;
    std::vector<std::string> m_formFaults;
};

// Owns one parsed certificate; the element type of certificate arrays in
// the TLS messages.
class VornX509Holder : public NonRefCountedObj {
public:
    VornX509Holder() : m_x509(nullptr) {}
    ~VornX509Holder() override;

    // Null when the bytes are not a certificate.
    static VornX509Holder* createFromDer(const unsigned char* der, unsigned n, LogBase& log);
    // A holder of a copy of the certificate; null when memory fails.
    static VornX509Holder* createFromX509(const VornX509* x509, LogBase& log);
    VornX509* getX509Ptr() const { return m_x509; }
    // The certificate of element index of an array of holders; null out of range.
    static VornX509* getX509FromArray(ExtPtrArray& array, int index);

    VornX509* m_x509;
};
