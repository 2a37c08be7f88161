// The X.509 extensions of one certificate as chain validation reads them,
// with the checks built on them: the rules of RFC 5280 the certificate
// meets on its own in its place on a path, whether a subordinate
// certificate's names lie inside its name constraints, and the host-name
// match of a server certificate (RFC 6125). Names are compared by length
// and bytes, never as C strings, so a NUL inside a name cannot cut it
// short.
//
// The extensions processed, which a certificate may mark critical:
// - basicConstraints (4.2.1.9), keyUsage (4.2.1.3), extendedKeyUsage
//   (4.2.1.12), nameConstraints (4.2.1.10) and subjectAltName (4.2.1.6),
//   which the path check acts on;
// - policyConstraints (2.5.29.36): its requireExplicitPolicy is refused,
//   since no policy tree is kept to meet it; its inhibitPolicyMapping
//   holds by itself, as no policy is ever mapped;
// - certificatePolicies (2.5.29.32), policyMappings (2.5.29.33) and
//   inhibitAnyPolicy (2.5.29.54), read for their form only: with any
//   policy acceptable and none required explicitly they could only narrow
//   a policy tree, which decides nothing here.
// authorityKeyIdentifier and subjectKeyIdentifier are read for path
// building and must not be critical. authorityInfoAccess is read for its
// form and otherwise left alone (no issuer is fetched), so critical it
// fails; so do cRLDistributionPoints and freshestCRL (no revocation is
// checked), issuerAltName, subjectDirectoryAttributes, subjectInfoAccess
// and every extension not named here. Not critical, these are passed over
// (authorityInfoAccess once it reads).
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

    // An extension of the kinds decoded here (the processed ones and
    // authorityInfoAccess) that does not decode, or appears more than once
    // (RFC 5280 4.2); what names the first one.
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
    // The keyIdentifier of authorityKeyIdentifier and the
    // subjectKeyIdentifier; empty when absent.
    const std::string& authorityKeyId() const { return m_authorityKeyId; }
    const std::string& subjectKeyId() const { return m_subjectKeyId; }
    const std::vector<GeneralName>& subjectAltNames() const { return m_altNames; }
    // The certificate carries a subjectAltName extension, whatever it holds.
    bool hasSubjectAltName() const;
    bool hasAltName(int type) const;

    // Checks the names of a certificate issued under this one (its
    // subjectAltName entries, its subject as a directoryName and the
    // subject's emailAddress attributes as rfc822Names) against this
    // certificate's name constraints. False with the offending name and the
    // reason ("not permitted", "excluded", "unsupported": the name or a
    // subtree of its form cannot be compared) when one is outside them.
    // comparisonsLeft, when not null, is the budget of name-to-subtree
    // comparisons the caller allows across a whole verification: each
    // subtree a name is held against takes one, whatever its form, and an
    // empty budget gives false with the reason "limit".
    bool namesAllowed(const VornX509& subordinate, const CertExtensions& subordinateExt, std::string& name,
                      std::string& why, long* comparisonsLeft = nullptr) const;
    // The same for one dNSName (the common name a host check used).
    bool dnsNameAllowed(const std::string& dnsName, std::string& why, long* comparisonsLeft = nullptr) const;

    // Where a certificate stands on a path: the end entity, an issuer below
    // the trust anchor, or the anchor itself. A trusted certificate that is
    // the whole path (the peer's own certificate trusted directly) is an
    // anchor.
    enum Role { kEndEntity, kIntermediate, kAnchor };
    // The rules of RFC 5280 a certificate meets on its own in that place;
    // cert is the certificate this object was made from. In every place: no
    // extension that does not read, no critical extension that is not
    // processed (see above), a serial number of at most 20 octets, CA:TRUE
    // only in a critical basicConstraints, keyCertSign only with CA:TRUE,
    // nameConstraints critical, policyConstraints critical and asking for
    // no explicit policy, the key identifiers not critical, an empty subject
    // only beside a critical subjectAltName and a critical subjectAltName
    // only beside an empty subject. An end entity is no CA and carries no
    // nameConstraints; an anchor's authorityKeyIdentifier, when present,
    // holds a keyIdentifier, and a self-issued anchor's names the key its
    // subjectKeyIdentifier names. Whether an issuer is a CA allowed to sign
    // certificates belongs to the issuing, which the path check looks at.
    // False with a sentence for the log in why and the extension (its name
    // and OID) or field concerned in what.
    bool allowsRole(const VornX509& cert, Role role, std::string& why, std::string& what) const;

    // RFC 6125 / RFC 2818 match of a DNS name or an IP address text: DNS
    // names against the subjectAltName dNSNames (a left-most label of
    // exactly "*" stands for one label; a dNSName with a trailing period
    // matches nothing), the first subject CN only when there is no
    // subjectAltName at all; IP addresses against the iPAddress entries byte
    // for byte. One trailing period of the host is not part of the match. usedCn, when not null, is set to whether the match came
    // from the common name, and cn receives that name.
    static bool matchesHostName(const VornX509& cert, const char* host, bool* usedCn, std::string* cn);
    // The value of the first commonName of a name, bytes as decoded.
    static bool firstCommonName(const DistinguishedName& dn, std::string& out);
    // Whether a name lies inside a subtree of its form: 1 inside, 0
    // outside, -1 when either cannot be compared (an unsupported form or
    // syntax, or a name or subtree that is not well formed: a dNSName that
    // is no host name, a dNSName subtree with a leading period or a
    // wildcard, an rfc822Name that is no mailbox). A wildcard dNSName counts
    // as inside a permitted subtree when all the names it stands for are,
    // and inside an excluded one when any of them is.
    static int nameInSubtree(const GeneralName& name, const GeneralName& base, bool excluded);
    // A readable form of a GeneralName for the log ("DNS:a.test",
    // "IP:127.0.0.1"); non-printable bytes as \xNN.
    static std::string describe(const GeneralName& name);

private:
    void decode(int kind, const std::string& der);
    void decodeBasicConstraints(const std::string& der);
    void decodeKeyUsage(const std::string& der);
    void decodeExtKeyUsage(const std::string& der);
    void decodeNameConstraints(const std::string& der);
    void decodeAltNames(const std::string& der);
    void decodeAuthorityKeyId(const std::string& der);
    void decodeSubjectKeyId(const std::string& der);
    void decodeInfoAccess(const std::string& der);
    void decodePolicyConstraints(const std::string& der);
    void decodePolicies(const std::string& der);
    void decodePolicyMappings(const std::string& der);
    void decodeInhibitAnyPolicy(const std::string& der);
    void setMalformed(int kind);
    // One name of a subordinate against the subtrees of its form.
    bool nameAllowed(const GeneralName& name, std::string& why, long* comparisonsLeft) const;

    std::string m_malformed;
    int m_malformedKind;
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
    bool m_hasAuthorityKeyId;
    bool m_hasKeyIdInAki;
    std::string m_authorityKeyId;
    std::string m_subjectKeyId;
    // requireExplicitPolicy of policyConstraints; -1 when absent.
    int m_requireExplicitPolicy;
    // Bits by extension kind (see the table in the source): present, and
    // present marked critical.
    unsigned m_present;
    unsigned m_critical;
    // The first critical extension that is not processed, as what names it.
    bool m_hasUnprocessedCritical;
    std::string m_unprocessedCritical;
};
