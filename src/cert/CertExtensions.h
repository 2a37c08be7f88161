// The X.509 extensions chain validation enforces, decoded from one
// certificate: basicConstraints (RFC 5280 4.2.1.9), keyUsage (4.2.1.3),
// extendedKeyUsage (4.2.1.12), nameConstraints (4.2.1.10) and the
// subjectAltName entries they are applied to; with the name checks built
// on them: whether a subordinate certificate's names lie inside this
// certificate's constraints, and the host-name match of a server
// certificate (RFC 6125). Names are compared by length and bytes, never
// as C strings, so a NUL inside a name cannot cut it short.
#pragma once

#include <string>
#include <vector>

class DistinguishedName;
class VornX509;

class CertExtensions {
public:
    // GeneralName choices (RFC 5280 4.2.1.6).
    enum {
        kOtherName = 0, kRfc822Name = 1, kDnsName = 2, kX400Address = 3, kDirectoryName = 4,
        kEdiPartyName = 5, kUri = 6, kIpAddress = 7, kRegisteredId = 8
    };
    // keyUsage bits, bit 0 being the first named bit of the BIT STRING.
    enum {
        kDigitalSignature = 1u << 0, kNonRepudiation = 1u << 1, kKeyEncipherment = 1u << 2,
        kDataEncipherment = 1u << 3, kKeyAgreement = 1u << 4, kKeyCertSign = 1u << 5, kCrlSign = 1u << 6,
        kEncipherOnly = 1u << 7, kDecipherOnly = 1u << 8
    };

    // One GeneralName: its choice and its content octets (for a
    // directoryName the DER of the Name, for an otherName or another
    // constructed choice the DER of the whole element).
    struct GeneralName {
        int type;
        std::string value;
    };
    explicit CertExtensions(const VornX509& cert);

    // An extension of the kinds decoded here that does not decode, or
    // appears more than once (RFC 5280 4.2); what names the first one.
    bool malformed() const { return !m_malformed.empty(); }
    const std::string& malformedWhat() const { return m_malformed; }

    bool hasBasicConstraints() const { return m_hasBasicConstraints; }
    bool isCa() const { return m_isCa; }
    // pathLenConstraint; -1 when absent.
    int pathLen() const { return m_pathLen; }

    bool hasKeyUsage() const { return m_hasKeyUsage; }
    bool keyUsageAllows(unsigned bits) const { return (m_keyUsage & bits) == bits; }

    bool hasExtKeyUsage() const { return m_hasExtKeyUsage; }
    // The extendedKeyUsage lists the purpose OID or anyExtendedKeyUsage.
    bool extKeyUsageAllows(const char* purposeOid) const;

    bool hasNameConstraints() const { return m_hasNameConstraints; }
    const std::vector<GeneralName>& subjectAltNames() const { return m_altNames; }
    bool hasAltName(int type) const;

    // Checks the names of a certificate issued under this one (its
    // subjectAltName entries, its subject as a directoryName and the
    // subject's emailAddress attributes as rfc822Names) against this
    // certificate's name constraints. False with the offending name and the
    // reason ("not permitted", "excluded", "unsupported") when one is
    // outside them.
    // comparisonsLeft, when not null, is the budget of name-to-subtree
    // comparisons the caller allows across a whole verification: each name
    // weighed against each subtree takes one, whatever their forms, and an
    // empty budget gives false with the reason "limit".
    bool namesAllowed(const VornX509& subordinate, const CertExtensions& subordinateExt, std::string& name,
                      std::string& why, long* comparisonsLeft = nullptr) const;
    // The same for one dNSName (the common name a host check used).
    bool dnsNameAllowed(const std::string& dnsName, std::string& why, long* comparisonsLeft = nullptr) const;

    // Where a certificate stands on a path: the end entity, an issuer below
    // the trust anchor, or the anchor itself.
    enum Role { kEndEntity, kIntermediate, kAnchor };
    // The rules a certificate must meet on its own in that place (RFC
    // 5280): false with a sentence for the log in why and the extension or
    // field concerned in what.
    bool allowsRole(const VornX509& cert, Role role, std::string& why, std::string& what) const;

    // RFC 6125 / RFC 2818 match of a DNS name or an IP address text: DNS
    // names against the subjectAltName dNSNames (a left-most label of
    // exactly "*" stands for one label), the first subject CN only when
    // there is no dNSName; IP addresses against the iPAddress entries byte
    // for byte. usedCn, when not null, is set to whether the match came
    // from the common name, and cn receives that name.
    static bool matchesHostName(const VornX509& cert, const char* host, bool* usedCn, std::string* cn);
    // The value of the first commonName of a name, bytes as decoded.
    static bool firstCommonName(const DistinguishedName& dn, std::string& out);
    // Whether a name lies inside a subtree of its form: 1 inside, 0
    // outside, -1 when either cannot be compared (an unsupported form or
    // syntax). A wildcard dNSName counts as inside a permitted subtree when
    // all the names it stands for are, and inside an excluded one when any
    // of them is.
    static int nameInSubtree(const GeneralName& name, const GeneralName& base, bool excluded);
    // A readable form of a GeneralName for the log ("DNS:a.test",
    // "IP:127.0.0.1"); non-printable bytes as \xNN.
    static std::string describe(const GeneralName& name);

private:
    void decodeBasicConstraints(const std::string& der);
    void decodeKeyUsage(const std::string& der);
    void decodeExtKeyUsage(const std::string& der);
    void decodeNameConstraints(const std::string& der);
    void decodeAltNames(const std::string& der);
    void setMalformed(const char* what);
    // One name of a subordinate against the subtrees of its form.
    bool nameAllowed(const GeneralName& name, std::string& why, long* comparisonsLeft) const;

    std::string m_malformed;
    bool m_hasBasicConstraints;
    bool m_isCa;
    int m_pathLen;
    bool m_hasKeyUsage;
    unsigned m_keyUsage;
    bool m_hasExtKeyUsage;
    std::vector<std::string> m_extKeyUsage;
    bool m_hasNameConstraints;
    // The bases of the GeneralSubtrees (minimum and maximum must be absent).
    std::vector<GeneralName> m_permitted;
    std::vector<GeneralName> m_excluded;
    std::vector<GeneralName> m_altNames;
};
