#include "cert/CertExtensions.h"

#include <arpa/inet.h>
#include <climits>
#include <cstdio>
#include <cstring>

#include "cert/Asn1.h"
#include "cert/DistinguishedName.h"
#include "cert/VornX509.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"

namespace {

// The extensions known by name.
enum Kind {
    kBasicConstraints, kKeyUsage, kExtKeyUsage, kNameConstraints, kSubjectAltName, kAuthorityKeyId,
    kSubjectKeyId, kPolicyConstraints, kCertificatePolicies, kPolicyMappings, kInhibitAnyPolicy,
    kAuthorityInfoAccess, kCrlDistributionPoints, kFreshestCrl, kIssuerAltName, kSubjectDirectoryAttributes,
    kSubjectInfoAccess, kKindCount
};

// What is done with an extension: processed (it may be critical), read for
// its form only, or known by name for the log.
enum Use { kNamed, kRead, kProcessed };

struct KnownExtension {
    const char* oid;
    const char* name;
    Use use;
};

const KnownExtension kKnown[kKindCount] = {
    { "2.5.29.19", "basicConstraints", kProcessed },
    { "2.5.29.15", "keyUsage", kProcessed },
    { "2.5.29.37", "extendedKeyUsage", kProcessed },
    { "2.5.29.30", "nameConstraints", kProcessed },
    { "2.5.29.17", "subjectAltName", kProcessed },
    { "2.5.29.35", "authorityKeyIdentifier", kProcessed },
    { "2.5.29.14", "subjectKeyIdentifier", kProcessed },
    { "2.5.29.36", "policyConstraints", kProcessed },
    { "2.5.29.32", "certificatePolicies", kProcessed },
    { "2.5.29.33", "policyMappings", kProcessed },
    { "2.5.29.54", "inhibitAnyPolicy", kProcessed },
    { "1.3.6.1.5.5.7.1.1", "authorityInfoAccess", kRead },
    { "2.5.29.31", "cRLDistributionPoints", kNamed },
    { "2.5.29.46", "freshestCRL", kNamed },
    { "2.5.29.18", "issuerAltName", kNamed },
    { "2.5.29.9", "subjectDirectoryAttributes", kNamed },
    { "1.3.6.1.5.5.7.1.11", "subjectInfoAccess", kNamed },
};

int kindOf(const std::string& oid)
{
    for (int k = 0; k < kKindCount; ++k)
        if (oid == kKnown[k].oid)
            return k;
    return -1;
}

// "name (OID)", as the log names an extension.
std::string label(int kind) { return std::string(kKnown[kind].name) + " (" + kKnown[kind].oid + ")"; }

unsigned bit(int kind) { return 1u << kind; }

const char* const kOidAnyExtendedKeyUsage = "2.5.29.37.0";
const char* const kOidCommonName = "2.5.4.3";
const char* const kOidEmailAddress = "1.2.840.113549.1.9.1";

// The whole of der as one element; null when it does not decode or bytes
// follow it.
Asn1* decodeWhole(const std::string& der)
{
    LogNull nolog;
    unsigned used = 0;
    Asn1* a = Asn1::DecodeToAsn(reinterpret_cast<const unsigned char*>(der.data()), (unsigned)der.size(), used,
                                nolog);
    if (a && used != der.size()) {
        a->decRefCount();
        return nullptr;
    }
    return a;
}

std::string contentOf(const Asn1* a)
{
    const DataBuffer* c = a->contentPtr();
    return c && c->getSize() ? std::string(reinterpret_cast<const char*>(c->getData2()), c->getSize()) : std::string();
}

std::string derOf(Asn1* a)
{
    DataBuffer d;
    LogNull nolog;
    a->EncodeToDer(d, false, nolog);
    return d.getSize() ? std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize()) : std::string();
}

// A GeneralName node; false when it is not one.
bool readGeneralName(Asn1* a, CertExtensions::GeneralName& out)
{
    if (!a || a->tagClass() != Asn1::kContextSpecific || a->tagNumber() > 8)
        return false;
    out.type = (int)a->tagNumber();
    switch (out.type) {
    case CertExtensions::kRfc822Name:
    case CertExtensions::kDnsName:
    case CertExtensions::kUri:
    case CertExtensions::kIpAddress:
    case CertExtensions::kRegisteredId:
        if (a->isConstructed())
            return false;
        out.value = contentOf(a);
        return true;
    case CertExtensions::kDirectoryName:
        // [4] EXPLICIT Name.
        if (!a->isConstructed() || a->numAsnParts() != 1 || !a->getAsnPart(0)->isSequence())
            return false;
        out.value = derOf(a->getAsnPart(0));
        return true;
    default:
        if (!a->isConstructed())
            return false;
        out.value = derOf(a);
        return true;
    }
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool equalsNoCase(const char* a, size_t an, const char* b, size_t bn)
{
    if (an != bn)
        return false;
    for (size_t i = 0; i < an; ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

bool equalsNoCase(const std::string& a, const std::string& b)
{
    return equalsNoCase(a.data(), a.size(), b.data(), b.size());
}

// s ends with suffix, ASCII case ignored.
bool endsWithNoCase(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() &&
           equalsNoCase(s.data() + s.size() - suffix.size(), suffix.size(), suffix.data(), suffix.size());
}

std::string withoutTrailingDot(const std::string& s)
{
    return !s.empty() && s.back() == '.' ? s.substr(0, s.size() - 1) : s;
}

// A wildcard dNSName "*.rest" stands for every name one label above rest
// (the host check gives it that meaning).
bool isWildcard(const std::string& name) { return name.size() > 2 && name[0] == '*' && name[1] == '.'; }

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A host name in the preferred syntax (RFC 1034 as RFC 1123 relaxes it,
// '_' tolerated as private names use it): labels of letters, digits, '-'
// and '_', 1 to 63 octets each, 253 in all, one trailing dot allowed; with
// wildcard, a left-most label of exactly "*" too.
bool hostNameWellFormed(const std::string& s, bool wildcard)
{
    std::string n = withoutTrailingDot(s);
    if (n.empty() || n.size() > 253)
        return false;
    size_t i = wildcard && isWildcard(n) ? 2 : 0, label = 0;
    for (; i <= n.size(); ++i) {
        if (i == n.size() || n[i] == '.') {
            if (label == 0 || label > 63)
                return false;
            label = 0;
            continue;
        }
        unsigned char c = (unsigned char)n[i];
        if (!isAlnum(c) && c != '-' && c != '_')
            return false;
        ++label;
    }
    return true;
}

// A dNSName subtree is a host name, or empty for every name; RFC 5280
// 4.2.1.10 gives it no leading period (that form is the URI one) and no
// wildcard.
bool dnsBaseWellFormed(const std::string& base) { return base.empty() || hostNameWellFormed(base, false); }

// The local part of a mailbox (an RFC 5322 address): a dot-atom, or a
// quoted string of printable characters.
bool localPartWellFormed(const std::string& l)
{
    if (l.size() >= 2 && l.front() == '"' && l.back() == '"') {
        for (size_t i = 1; i + 1 < l.size(); ++i) {
            unsigned char c = (unsigned char)l[i];
            if (c < 0x20 || c > 0x7e || c == '"')
                return false;
            if (c == '\\' && ++i + 1 >= l.size())
                return false;
        }
        return true;
    }
    if (l.empty() || l.front() == '.' || l.back() == '.' || l.find("..") != std::string::npos)
        return false;
    for (unsigned char c : l)
        if (!isAlnum(c) && !std::strchr(".!#$%&'*+-/=?^_`{|}~", c))
            return false;
    return true;
}

bool mailboxWellFormed(const std::string& m)
{
    size_t at = m.rfind('@');
    return at != std::string::npos && localPartWellFormed(m.substr(0, at)) &&
           hostNameWellFormed(m.substr(at + 1), false);
}

// An rfc822Name subtree: one mailbox, one host, or (leading period) the
// hosts below a domain; empty for every mailbox.
bool mailBaseWellFormed(const std::string& base)
{
    if (base.empty())
        return true;
    if (base.find('@') != std::string::npos)
        return mailboxWellFormed(base);
    return hostNameWellFormed(base[0] == '.' ? base.substr(1) : base, false);
}

// A DNS name inside a dNSName subtree (RFC 5280 4.2.1.10): the base itself
// or the base with labels added on the left; an empty base takes every
// name. Both are well formed.
bool dnsWithin(const std::string& nameArg, const std::string& baseArg)
{
    std::string name = withoutTrailingDot(nameArg), base = withoutTrailingDot(baseArg);
    if (base.empty())
        return true;
    if (name.size() == base.size())
        return equalsNoCase(name, base);
    return name.size() > base.size() && name[name.size() - base.size() - 1] == '.' && endsWithNoCase(name, base);
}

// A wildcard is permitted only when all the names it stands for are, and
// excluded when any of them is.
bool dnsPermitted(const std::string& name, const std::string& base)
{
    return dnsWithin(isWildcard(name) ? name.substr(2) : name, base);
}

bool dnsExcluded(const std::string& name, const std::string& base)
{
    if (!isWildcard(name))
        return dnsWithin(name, base);
    std::string rest = withoutTrailingDot(name.substr(2)), b = withoutTrailingDot(base);
    if (dnsWithin(rest, b))
        return true;
    // The base is one label above rest: the wildcard covers it.
    if (b.size() > rest.size() + 1 && b[b.size() - rest.size() - 1] == '.' && endsWithNoCase(b, rest)) {
        std::string label = b.substr(0, b.size() - rest.size() - 1);
        return label.find('.') == std::string::npos;
    }
    return false;
}

// -1: the name or the base cannot be compared (unsupported syntax).
int ipWithin(const std::string& ip, const std::string& base)
{
    if (base.size() != 8 && base.size() != 32)
        return -1;
    size_t n = base.size() / 2;
    if (ip.size() != 4 && ip.size() != 16)
        return -1;
    if (ip.size() != n)
        return 0;
    for (size_t i = 0; i < n; ++i) {
        unsigned char mask = (unsigned char)base[n + i];
        if (((unsigned char)ip[i] & mask) != ((unsigned char)base[i] & mask))
            return 0;
    }
    return 1;
}

// Attribute values compared as RFC 4518 asks in its essentials: case and
// runs of spaces do not count.
std::string canonicalValue(const std::string& v)
{
    std::string out;
    bool space = false;
    for (char c : v) {
        if (c == ' ' || c == '\t') {
            space = !out.empty();
            continue;
        }
        if (space)
            out.push_back(' ');
        space = false;
        out.push_back(lowerAscii(c));
    }
    return out;
}

bool loadName(const std::string& der, DistinguishedName& dn)
{
    DataBuffer d;
    LogNull nolog;
    return d.append(der.data(), (unsigned)der.size()) && dn.loadDnDer(d, nolog);
}

// The subtree's Name is a prefix of the name, RDN by RDN.
int dirNameWithin(const std::string& name, const std::string& base)
{
    DistinguishedName n, b;
    if (!loadName(name, n) || !loadName(base, b))
        return -1;
    if (b.m_rdns.size() > n.m_rdns.size())
        return 0;
    for (size_t i = 0; i < b.m_rdns.size(); ++i) {
        const std::vector<DistinguishedName::Attr>& br = b.m_rdns[i];
        const std::vector<DistinguishedName::Attr>& nr = n.m_rdns[i];
        if (br.size() != nr.size())
            return 0;
        for (const DistinguishedName::Attr& ba : br) {
            bool found = false;
            for (const DistinguishedName::Attr& na : nr)
                if (na.oid == ba.oid && canonicalValue(na.value) == canonicalValue(ba.value))
                    found = true;
            if (!found)
                return 0;
        }
    }
    return 1;
}

// An rfc822Name against its subtree: a whole mailbox, every mailbox of one
// host, or (leading dot) every mailbox of the hosts below a domain.
int emailWithin(const std::string& mail, const std::string& base)
{
    if (!mailboxWellFormed(mail) || !mailBaseWellFormed(base))
        return -1;
    size_t at = mail.rfind('@');
    std::string host = mail.substr(at + 1);
    size_t bat = base.rfind('@');
    if (bat != std::string::npos)
        return mail.compare(0, at, base, 0, bat) == 0 && equalsNoCase(host, base.substr(bat + 1)) ? 1 : 0;
    if (base.empty())
        return 1;
    if (base[0] == '.')
        return host.size() > base.size() && endsWithNoCase(host, base) ? 1 : 0;
    return equalsNoCase(host, base) ? 1 : 0;
}

// The host of a URI with an authority ("scheme://[user@]host[:port]...").
bool uriHost(const std::string& uri, std::string& host)
{
    size_t p = uri.find("://");
    if (p == std::string::npos || p == 0 || uri.find('\0') != std::string::npos)
        return false;
    size_t start = p + 3, end = uri.find_first_of("/?#", start);
    std::string auth = uri.substr(start, end == std::string::npos ? std::string::npos : end - start);
    size_t at = auth.rfind('@');
    if (at != std::string::npos)
        auth = auth.substr(at + 1);
    if (!auth.empty() && auth[0] == '[') {
        size_t close = auth.find(']');
        if (close == std::string::npos)
            return false;
        host = auth.substr(1, close - 1);
    }
    else {
        host = auth.substr(0, auth.find(':'));
    }
    return !host.empty();
}

int uriWithin(const std::string& uri, const std::string& base)
{
    std::string host;
    if (!uriHost(uri, host))
        return -1;
    if (base.empty())
        return 1;
    if (base[0] == '.')
        return host.size() > base.size() && endsWithNoCase(host, base) ? 1 : 0;
    return equalsNoCase(host, base) ? 1 : 0;
}

}  // namespace

int CertExtensions::nameInSubtree(const GeneralName& name, const GeneralName& base, bool excluded)
{
    switch (name.type) {
    case CertExtensions::kDnsName:
        if (!hostNameWellFormed(name.value, true) || !dnsBaseWellFormed(base.value))
            return -1;
        return (excluded ? dnsExcluded(name.value, base.value) : dnsPermitted(name.value, base.value)) ? 1 : 0;
    case CertExtensions::kIpAddress:
        return ipWithin(name.value, base.value);
    case CertExtensions::kDirectoryName:
        return dirNameWithin(name.value, base.value);
    case CertExtensions::kRfc822Name:
        return emailWithin(name.value, base.value);
    case CertExtensions::kUri:
        return uriWithin(name.value, base.value);
    default:
        return -1;
    }
}

namespace {

std::string printable(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back((char)c);
        }
        else {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// The labels after a wildcard: two or more, none empty, no further '*'.
bool wildcardBaseValid(const std::string& base)
{
    if (base.empty() || base.find('*') != std::string::npos)
        return false;
    size_t labels = 1;
    for (size_t i = 0; i < base.size(); ++i) {
        if (base[i] != '.')
            continue;
        if (i == 0 || base[i - 1] == '.' || i + 1 == base.size())
            return false;
        ++labels;
    }
    return labels >= 2;
}

// A dNSName or CN against the host: by length and bytes (ASCII case
// ignored); a NUL anywhere in the name, or any byte a host name cannot
// hold, never matches.
bool dnsNameMatches(const std::string& patternArg, const std::string& host)
{
    if (patternArg.find('\0') != std::string::npos)
        return false;
    // RFC 5280 4.2.1.6: a dNSName is in the preferred name syntax; one that
    // is not (an underscore, a space, eight-bit bytes, a trailing period)
    // names no host.
    if (!patternArg.empty() && patternArg.back() == '.')
        return false;
    const std::string& pattern = patternArg;
    if (!hostNameWellFormed(pattern, true) || pattern.find('_') != std::string::npos)
        return false;
    if (isWildcard(pattern)) {
        // The wildcard stands for exactly one non-empty left-most label, and
        // at least two labels follow it ("*.com" names a whole top-level
        // domain, not a host).
        if (!wildcardBaseValid(pattern.substr(2)))
            return false;
        size_t dot = host.find('.');
        if (dot == std::string::npos || dot == 0)
            return false;
        std::string rest = host.substr(dot + 1), prest = pattern.substr(2);
        return !rest.empty() && equalsNoCase(rest, prest);
    }
    return equalsNoCase(host, pattern);
}

}  // namespace

CertExtensions::CertExtensions(const VornX509& cert)
    : m_malformedKind(-1),
      m_hasBasicConstraints(false),
      m_isCa(false),
      m_pathLen(-1),
      m_hasKeyUsage(false),
      m_keyUsage(0),
      m_hasExtKeyUsage(false),
      m_hasNameConstraints(false),
      m_hasAuthorityKeyId(false),
      m_hasKeyIdInAki(false),
      m_requireExplicitPolicy(-1),
      m_present(0),
      m_critical(0),
      m_hasUnprocessedCritical(false)
{
    for (const VornX509::Extension& e : cert.extensions()) {
        int kind = kindOf(e.oid);
        if ((kind < 0 || kKnown[kind].use != kProcessed) && e.critical && !m_hasUnprocessedCritical) {
            m_hasUnprocessedCritical = true;
            m_unprocessedCritical = kind < 0 ? e.oid : label(kind);
        }
        if (kind < 0 || kKnown[kind].use == kNamed)
            continue;
        // RFC 5280 4.2: one instance of an extension at most.
        if (m_present & bit(kind))
            setMalformed(kind);
        m_present |= bit(kind);
        if (e.critical)
            m_critical |= bit(kind);
        decode(kind, std::string(reinterpret_cast<const char*>(e.value.getData2()), e.value.getSize()));
    }
}

void CertExtensions::decode(int kind, const std::string& der)
{
    switch (kind) {
    case kBasicConstraints:
        m_hasBasicConstraints = true;
        return decodeBasicConstraints(der);
    case kKeyUsage:
        m_hasKeyUsage = true;
        return decodeKeyUsage(der);
    case kExtKeyUsage:
        m_hasExtKeyUsage = true;
        return decodeExtKeyUsage(der);
    case kNameConstraints:
        m_hasNameConstraints = true;
        return decodeNameConstraints(der);
    case kSubjectAltName:
        return decodeAltNames(der);
    case kAuthorityKeyId:
        return decodeAuthorityKeyId(der);
    case kSubjectKeyId:
        return decodeSubjectKeyId(der);
    case kPolicyConstraints:
        return decodePolicyConstraints(der);
    case kCertificatePolicies:
        return decodePolicies(der);
    case kPolicyMappings:
        return decodePolicyMappings(der);
    case kInhibitAnyPolicy:
        return decodeInhibitAnyPolicy(der);
    case kAuthorityInfoAccess:
        return decodeInfoAccess(der);
    default:
        return;
    }
}

void CertExtensions::setMalformed(int kind)
{
    if (m_malformedKind < 0) {
        m_malformedKind = kind;
        m_malformed = kKnown[kind].name;
    }
}

void CertExtensions::decodeBasicConstraints(const std::string& der)
{
    Asn1Owner bc(decodeWhole(der));
    if (!bc || !bc->isSequence() || bc->numAsnParts() > 2) {
        setMalformed(kBasicConstraints);
        return;
    }
    int i = 0;
    Asn1* a = bc->getAsnPart(0);
    if (a && a->isUniversal(Asn1::kTagBoolean)) {
        std::string v = contentOf(a);
        if (v.size() != 1) {
            setMalformed(kBasicConstraints);
            return;
        }
        m_isCa = v[0] != 0;
        a = bc->getAsnPart(++i);
    }
    if (a) {
        std::string v = a->isInteger() ? contentOf(a) : std::string();
        if (v.empty() || ((unsigned char)v[0] & 0x80) || bc->getAsnPart(i + 1)) {
            setMalformed(kBasicConstraints);
            return;
        }
        long long n = 0;
        for (unsigned char c : v) {
            n = n * 256 + c;
            if (n > INT_MAX) {
                n = INT_MAX;
                break;
            }
        }
        m_pathLen = (int)n;
    }
}

void CertExtensions::decodeKeyUsage(const std::string& der)
{
    Asn1Owner ku(decodeWhole(der));
    std::string v = ku && ku->isBitString() && !ku->isConstructed() ? contentOf(ku.get()) : std::string();
    if (v.empty() || (unsigned char)v[0] > 7 || (v.size() == 1 && v[0] != 0)) {
        setMalformed(kKeyUsage);
        return;
    }
    unsigned unused = (unsigned char)v[0];
    size_t nbits = (v.size() - 1) * 8 - unused;
    for (size_t bit = 0; bit < nbits && bit < 32; ++bit)
        if ((unsigned char)v[1 + bit / 8] & (0x80 >> (bit % 8)))
            m_keyUsage |= 1u << bit;
}

void CertExtensions::decodeExtKeyUsage(const std::string& der)
{
    Asn1Owner eku(decodeWhole(der));
    if (!eku || !eku->isSequence() || eku->numAsnParts() == 0) {
        setMalformed(kExtKeyUsage);
        return;
    }
    for (int i = 0; i < eku->numAsnParts(); ++i) {
        Asn1* a = eku->getAsnPart(i);
        StringBuffer oid;
        if (!a->isOid() || !a->GetOid(oid)) {
            setMalformed(kExtKeyUsage);
            return;
        }
        m_extKeyUsage.push_back(oid.getString());
    }
}

void CertExtensions::decodeNameConstraints(const std::string& der)
{
    Asn1Owner nc(decodeWhole(der));
    if (!nc || !nc->isSequence() || nc->numAsnParts() == 0 || nc->numAsnParts() > 2) {
        setMalformed(kNameConstraints);
        return;
    }
    for (int i = 0; i < nc->numAsnParts(); ++i) {
        Asn1* subtrees = nc->getAsnPart(i);
        bool permitted = subtrees->isContextSpecific(0);
        if ((!permitted && !subtrees->isContextSpecific(1)) || !subtrees->isConstructed() ||
            subtrees->numAsnParts() == 0) {
            setMalformed(kNameConstraints);
            return;
        }
        for (int k = 0; k < subtrees->numAsnParts(); ++k) {
            Asn1* st = subtrees->getAsnPart(k);
            GeneralName base;
            if (!st->isSequence() || !readGeneralName(st->getAsnPart(0), base)) {
                setMalformed(kNameConstraints);
                return;
            }
            // minimum is 0 (its DEFAULT) and maximum absent for every form
            // RFC 5280 defines.
            for (int m = 1; m < st->numAsnParts(); ++m) {
                Asn1* d = st->getAsnPart(m);
                std::string v = d->isContextSpecific(0) && !d->isConstructed() ? contentOf(d) : std::string("x");
                if (v.find_first_not_of('\0') != std::string::npos || m > 1) {
                    setMalformed(kNameConstraints);
                    return;
                }
            }
            (permitted ? m_permitted : m_excluded).push_back(base);
        }
    }
}

void CertExtensions::decodeAltNames(const std::string& der)
{
    Asn1Owner names(decodeWhole(der));
    if (!names || !names->isSequence()) {
        setMalformed(kSubjectAltName);
        return;
    }
    for (int i = 0; i < names->numAsnParts(); ++i) {
        GeneralName gn;
        if (!readGeneralName(names->getAsnPart(i), gn)) {
            setMalformed(kSubjectAltName);
            return;
        }
        m_altNames.push_back(gn);
    }
}

namespace {

// A SkipCerts or other non-negative INTEGER as a primitive of any tag, as
// an int (INT_MAX past it); -1 when it is not one.
int smallUnsigned(const Asn1* a)
{
    std::string v = a && !a->isConstructed() ? contentOf(a) : std::string();
    if (v.empty() || ((unsigned char)v[0] & 0x80))
        return -1;
    long long n = 0;
    for (unsigned char c : v) {
        n = n * 256 + c;
        if (n > INT_MAX)
            return INT_MAX;
    }
    return (int)n;
}

// The number of a context-specific tag; -1 for any other class.
int contextTag(const Asn1* a) { return a->tagClass() == Asn1::kContextSpecific ? (int)a->tagNumber() : -1; }

// A SEQUENCE SIZE (1..MAX) OF elements that each pass the check.
template <class Check>
bool sequenceOf(const Asn1* a, Check each)
{
    if (!a || !a->isSequence() || a->numAsnParts() == 0)
        return false;
    for (int i = 0; i < a->numAsnParts(); ++i)
        if (!each(a->getAsnPart(i)))
            return false;
    return true;
}

// A SEQUENCE of an OBJECT IDENTIFIER and at most one more element.
bool oidAndOptional(const Asn1* a)
{
    return a->isSequence() && a->numAsnParts() >= 1 && a->numAsnParts() <= 2 && a->getAsnPart(0)->isOid();
}

}  // namespace

// SEQUENCE { keyIdentifier [0] OCTET STRING OPTIONAL, authorityCertIssuer
// [1] GeneralNames OPTIONAL, authorityCertSerialNumber [2] INTEGER
// OPTIONAL }.
void CertExtensions::decodeAuthorityKeyId(const std::string& der)
{
    m_hasAuthorityKeyId = true;
    Asn1Owner aki(decodeWhole(der));
    bool ok = aki && aki->isSequence();
    GeneralName gn;
    for (int i = 0, last = -1; ok && i < aki->numAsnParts(); ++i) {
        Asn1* a = aki->getAsnPart(i);
        int tag = contextTag(a);
        ok = tag > last && tag <= 2;
        last = tag;
        if (ok && tag == 0) {
            ok = !a->isConstructed();
            m_hasKeyIdInAki = true;
            m_authorityKeyId = contentOf(a);
        }
        else if (ok && tag == 1) {
            ok = a->isConstructed() && a->numAsnParts() > 0;
            for (int k = 0; ok && k < a->numAsnParts(); ++k)
                ok = readGeneralName(a->getAsnPart(k), gn);
        }
        else if (ok) {
            ok = !a->isConstructed() && !contentOf(a).empty();
        }
    }
    if (!ok)
        setMalformed(kAuthorityKeyId);
}

void CertExtensions::decodeSubjectKeyId(const std::string& der)
{
    Asn1Owner ski(decodeWhole(der));
    if (!ski || !ski->isOctetString() || ski->isConstructed()) {
        setMalformed(kSubjectKeyId);
        return;
    }
    m_subjectKeyId = contentOf(ski.get());
}

// SEQUENCE SIZE (1..MAX) OF SEQUENCE { accessMethod OID, accessLocation
// GeneralName }.
void CertExtensions::decodeInfoAccess(const std::string& der)
{
    Asn1Owner aia(decodeWhole(der));
    GeneralName gn;
    if (!sequenceOf(aia.get(), [&gn](const Asn1* ad) {
            return ad->isSequence() && ad->numAsnParts() == 2 && ad->getAsnPart(0)->isOid() &&
                   readGeneralName(ad->getAsnPart(1), gn);
        }))
        setMalformed(kAuthorityInfoAccess);
}

// SEQUENCE { requireExplicitPolicy [0] SkipCerts OPTIONAL,
// inhibitPolicyMapping [1] SkipCerts OPTIONAL }.
void CertExtensions::decodePolicyConstraints(const std::string& der)
{
    Asn1Owner pc(decodeWhole(der));
    bool ok = pc && pc->isSequence();
    for (int i = 0, last = -1; ok && i < pc->numAsnParts(); ++i) {
        Asn1* a = pc->getAsnPart(i);
        int tag = contextTag(a), skip = smallUnsigned(a);
        ok = tag > last && tag <= 1 && skip >= 0;
        last = tag;
        if (ok && tag == 0)
            m_requireExplicitPolicy = skip;
    }
    if (!ok)
        setMalformed(kPolicyConstraints);
}

// SEQUENCE SIZE (1..MAX) OF SEQUENCE { policyIdentifier OID,
// policyQualifiers SEQUENCE SIZE (1..MAX) OF SEQUENCE { OID, ANY }
// OPTIONAL }; what a qualifier holds is not looked at.
void CertExtensions::decodePolicies(const std::string& der)
{
    Asn1Owner cp(decodeWhole(der));
    if (!sequenceOf(cp.get(), [](const Asn1* info) {
            return oidAndOptional(info) && (!info->getAsnPart(1) || sequenceOf(info->getAsnPart(1), oidAndOptional));
        }))
        setMalformed(kCertificatePolicies);
}

// SEQUENCE SIZE (1..MAX) OF SEQUENCE { issuerDomainPolicy OID,
// subjectDomainPolicy OID }.
void CertExtensions::decodePolicyMappings(const std::string& der)
{
    Asn1Owner pm(decodeWhole(der));
    if (!sequenceOf(pm.get(), [](const Asn1* m) {
            return m->isSequence() && m->numAsnParts() == 2 && m->getAsnPart(0)->isOid() && m->getAsnPart(1)->isOid();
        }))
        setMalformed(kPolicyMappings);
}

// SkipCerts ::= INTEGER (0..MAX).
void CertExtensions::decodeInhibitAnyPolicy(const std::string& der)
{
    Asn1Owner iap(decodeWhole(der));
    if (!iap || !iap->isInteger() || smallUnsigned(iap.get()) < 0)
        setMalformed(kInhibitAnyPolicy);
}

bool CertExtensions::extKeyUsageAllows(const char* purposeOid) const
{
    for (const std::string& oid : m_extKeyUsage)
        if (oid == purposeOid || oid == kOidAnyExtendedKeyUsage)
            return true;
    return false;
}

bool CertExtensions::hasSubjectAltName() const
{
    return (m_present & bit(kSubjectAltName)) != 0;
}

bool CertExtensions::hasAltName(int type) const
{
    for (const GeneralName& n : m_altNames)
        if (n.type == type)
            return true;
    return false;
}

// Takes one comparison from the budget; false when it is spent.
static bool spend(long* comparisonsLeft, std::string& why)
{
    if (!comparisonsLeft)
        return true;
    if (*comparisonsLeft <= 0) {
        why = "limit";
        return false;
    }
    --*comparisonsLeft;
    return true;
}

bool CertExtensions::nameAllowed(const GeneralName& name, std::string& why, long* comparisonsLeft) const
{
    // Every subtree looked at takes one from the budget, of the name's form
    // or not: the work is in the looking.
    bool anyPermitted = false, inPermitted = false;
    for (const GeneralName& base : m_permitted) {
        if (!spend(comparisonsLeft, why))
            return false;
        if (base.type != name.type)
            continue;
        anyPermitted = true;
        int w = nameInSubtree(name, base, false);
        if (w < 0) {
            why = "unsupported";
            return false;
        }
        if (w > 0)
            inPermitted = true;
    }
    if (anyPermitted && !inPermitted) {
        why = "not permitted";
        return false;
    }
    for (const GeneralName& base : m_excluded) {
        if (!spend(comparisonsLeft, why))
            return false;
        if (base.type != name.type)
            continue;
        int w = nameInSubtree(name, base, true);
        if (w != 0) {
            why = w < 0 ? "unsupported" : "excluded";
            return false;
        }
    }
    return true;
}

bool CertExtensions::namesAllowed(const VornX509& sub, const CertExtensions& subExt, std::string& name,
                                  std::string& why, long* comparisonsLeft) const
{
    if (!m_hasNameConstraints)
        return true;
    std::vector<GeneralName> names = subExt.subjectAltNames();
    // RFC 5280 4.2.1.10: the subject counts as a directoryName when it is
    // not empty, and its emailAddress attributes as rfc822Names.
    const DistinguishedName& subject = sub.subjectName();
    if (!subject.isEmpty()) {
        const DataBuffer& d = sub.subjectDer();
        names.push_back({ kDirectoryName, std::string(reinterpret_cast<const char*>(d.getData2()), d.getSize()) });
        for (const std::vector<DistinguishedName::Attr>& rdn : subject.m_rdns)
            for (const DistinguishedName::Attr& a : rdn)
                if (a.oid == kOidEmailAddress)
                    names.push_back({ kRfc822Name, a.value });
    }
    for (const GeneralName& n : names) {
        if (!nameAllowed(n, why, comparisonsLeft)) {
            name = describe(n);
            return false;
        }
    }
    return true;
}

bool CertExtensions::dnsNameAllowed(const std::string& dnsName, std::string& why, long* comparisonsLeft) const
{
    return !m_hasNameConstraints || nameAllowed({ kDnsName, dnsName }, why, comparisonsLeft);
}

bool CertExtensions::allowsRole(const VornX509& cert, Role role, std::string& why, std::string& what) const
{
    why.clear();
    what.clear();
    auto refuse = [&](const char* sentence, const std::string& field) {
        why = sentence;
        what = field;
        return false;
    };
    auto has = [this](int kind) { return (m_present & bit(kind)) != 0; };
    auto critical = [this](int kind) { return (m_critical & bit(kind)) != 0; };
    if (cert.hasUnreadableExtension())
        return refuse("An extension of the certificate cannot be read.", "extensions");
    if (malformed())
        return refuse("An extension of the certificate cannot be read.", label(m_malformedKind));
    // RFC 5280 4.2: a critical extension the path check does not act on
    // fails the certificate, whatever it asks for.
    if (m_hasUnprocessedCritical)
        return refuse("The certificate has a critical extension that is not processed.", m_unprocessedCritical);
    // 4.1.2.2; a leading zero octet only keeps the number positive.
    const DataBuffer& serial = cert.serialBytes();
    unsigned serialLen = serial.getSize();
    if (serialLen > 1 && serial.byteAt(0) == 0)
        --serialLen;
    if (serialLen > 20)
        return refuse("The certificate's serial number is longer than 20 octets.", "serialNumber");

    if (role == kEndEntity) {
        if (m_isCa)
            return refuse("The end-entity certificate is a CA: its basicConstraints says CA:TRUE.",
                          label(kBasicConstraints));
        if (has(kNameConstraints))
            return refuse("The end-entity certificate carries nameConstraints, which only a CA certificate may.",
                          label(kNameConstraints));
    }
    if (role == kAnchor && m_hasAuthorityKeyId && !m_hasKeyIdInAki)
        return refuse("The trust anchor's authorityKeyIdentifier holds no keyIdentifier.", label(kAuthorityKeyId));
    // A self-signed anchor names its own key in both: an authority key
    // identifier that is not its subject key identifier names another key.
    if (role == kAnchor && m_hasKeyIdInAki && has(kSubjectKeyId) && m_authorityKeyId != m_subjectKeyId) {
        LogNull nolog;
        if (cert.isIssuerSelf(nolog))
            return refuse("The trust anchor is self-issued, but its authorityKeyIdentifier is not its "
                          "subjectKeyIdentifier.",
                          label(kAuthorityKeyId));
    }
    // 4.2.1.9.
    if (m_isCa && !critical(kBasicConstraints))
        return refuse("The certificate is a CA, but its basicConstraints is not marked critical.",
                      label(kBasicConstraints));
    if (m_hasKeyUsage && keyUsageAllows(kKeyCertSign) && !m_isCa)
        return refuse("The certificate's keyUsage allows certificate signing, but its basicConstraints does not "
                      "say CA:TRUE.",
                      label(kKeyUsage));
    // 4.2.1.10, 4.2.1.11: what constrains the certificates below is marked
    // critical, so that no one may pass it over.
    if (has(kNameConstraints) && !critical(kNameConstraints))
        return refuse("The certificate's nameConstraints is not marked critical.", label(kNameConstraints));
    if (has(kPolicyConstraints) && !critical(kPolicyConstraints))
        return refuse("The certificate's policyConstraints is not marked critical.", label(kPolicyConstraints));
    if (m_requireExplicitPolicy >= 0)
        return refuse("The certificate's policyConstraints requires an explicit certificate policy, which is not "
                      "checked.",
                      label(kPolicyConstraints));
    // 4.2.1.1, 4.2.1.2.
    if (critical(kAuthorityKeyId))
        return refuse("The certificate's authorityKeyIdentifier is marked critical, which it must not be.",
                      label(kAuthorityKeyId));
    if (critical(kSubjectKeyId))
        return refuse("The certificate's subjectKeyIdentifier is marked critical, which it must not be.",
                      label(kSubjectKeyId));
    // 4.1.2.6, 4.2.1.6: a certificate named only in its subjectAltName
    // marks it critical, and only then.
    if (cert.subjectName().isEmpty()) {
        if (!has(kSubjectAltName))
            return refuse("The certificate's subject is empty and it has no subjectAltName.", "subject");
        if (!critical(kSubjectAltName))
            return refuse("The certificate's subject is empty, but its subjectAltName is not marked critical.",
                          label(kSubjectAltName));
    }
    else if (critical(kSubjectAltName)) {
        return refuse("The certificate's subjectAltName is marked critical beside a non-empty subject.",
                      label(kSubjectAltName));
    }
    return true;
}

bool CertExtensions::firstCommonName(const DistinguishedName& dn, std::string& out)
{
    out.clear();
    for (const std::vector<DistinguishedName::Attr>& rdn : dn.m_rdns)
        for (const DistinguishedName::Attr& a : rdn)
            if (a.oid == kOidCommonName) {
                out = a.value;
                return true;
            }
    return false;
}

bool CertExtensions::matchesHostName(const VornX509& cert, const char* hostArg, bool* usedCn, std::string* cnOut)
{
    if (usedCn)
        *usedCn = false;
    StringBuffer hb(hostArg ? hostArg : "");
    hb.trim2();
    std::string host = withoutTrailingDot(std::string(hb.getString(), hb.getSize()));
    if (host.empty())
        return false;
    CertExtensions ext(cert);
    unsigned char addr[16];
    int len = 0;
    if (inet_pton(AF_INET, host.c_str(), addr) == 1)
        len = 4;
    else if (inet_pton(AF_INET6, host.c_str(), addr) == 1)
        len = 16;
    if (len) {
        for (const GeneralName& n : ext.subjectAltNames())
            if (n.type == kIpAddress && n.value.size() == (size_t)len && std::memcmp(n.value.data(), addr, len) == 0)
                return true;
        return false;
    }
    // The common name stands in only when there is no subjectAltName at
    // all: one that holds other forms of name (an IP address, a URI, a
    // mailbox) names no host.
    if (ext.hasSubjectAltName()) {
        for (const GeneralName& n : ext.subjectAltNames())
            if (n.type == kDnsName && dnsNameMatches(n.value, host))
                return true;
        return false;
    }
    std::string cn;
    if (!firstCommonName(cert.subjectName(), cn) || !dnsNameMatches(cn, host))
        return false;
    if (usedCn)
        *usedCn = true;
    if (cnOut)
        *cnOut = cn;
    return true;
}

std::string CertExtensions::describe(const GeneralName& n)
{
    switch (n.type) {
    case kDnsName:
        return "DNS:" + printable(n.value);
    case kRfc822Name:
        return "email:" + printable(n.value);
    case kUri:
        return "URI:" + printable(n.value);
    case kIpAddress: {
        char text[INET6_ADDRSTRLEN] = "";
        if (n.value.size() == 4 || n.value.size() == 16) {
            inet_ntop(n.value.size() == 4 ? AF_INET : AF_INET6, n.value.data(), text, sizeof(text));
            return std::string("IP:") + text;
        }
        return "IP:" + printable(n.value);
    }
    case kDirectoryName: {
        DistinguishedName dn;
        StringBuffer sb;
        if (loadName(n.value, dn))
            dn.toDnText(false, sb);
        return std::string("DirName:") + sb.getString();
    }
    default: {
        char text[32];
        std::snprintf(text, sizeof(text), "GeneralName[%d]", n.type);
        return text;
    }
    }
}
