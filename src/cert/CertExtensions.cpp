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

const char* const kOidBasicConstraints = "2.5.29.19";
const char* const kOidKeyUsage = "2.5.29.15";
const char* const kOidExtKeyUsage = "2.5.29.37";
const char* const kOidNameConstraints = "2.5.29.30";
const char* const kOidSubjectAltName = "2.5.29.17";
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

// A DNS name inside a dNSName subtree (RFC 5280 4.2.1.10): the base itself
// or the base with labels added on the left; a base with a leading dot
// takes only names below it; an empty base takes every name.
bool dnsWithin(const std::string& nameArg, const std::string& baseArg)
{
    std::string name = withoutTrailingDot(nameArg), base = withoutTrailingDot(baseArg);
    if (base.empty())
        return true;
    if (base[0] == '.')
        return name.size() > base.size() && endsWithNoCase(name, base);
    if (name.size() == base.size())
        return equalsNoCase(name, base);
    return name.size() > base.size() && name[name.size() - base.size() - 1] == '.' && endsWithNoCase(name, base);
}

// A wildcard dNSName "*.rest" stands for every name one label above rest
// (the host check gives it that meaning): it is permitted only when all of
// them are, and excluded when any of them is.
bool isWildcard(const std::string& name) { return name.size() > 2 && name[0] == '*' && name[1] == '.'; }

bool dnsPermitted(const std::string& name, const std::string& base)
{
    if (!isWildcard(name))
        return dnsWithin(name, base);
    std::string b = withoutTrailingDot(base);
    if (b.empty())
        return true;
    return dnsWithin(name.substr(2), b[0] == '.' ? b.substr(1) : b);
}

bool dnsExcluded(const std::string& name, const std::string& base)
{
    if (!isWildcard(name))
        return dnsWithin(name, base);
    std::string rest = withoutTrailingDot(name.substr(2)), b = withoutTrailingDot(base);
    if (b.empty())
        return true;
    if (b[0] == '.')
        return dnsWithin(rest, b.substr(1));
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
    size_t at = mail.rfind('@');
    if (at == std::string::npos || at == 0 || at + 1 == mail.size() || mail.find('\0') != std::string::npos)
        return -1;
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
// ignored); a NUL anywhere in the name never matches.
bool dnsNameMatches(const std::string& patternArg, const std::string& host)
{
    if (patternArg.find('\0') != std::string::npos)
        return false;
    std::string pattern = withoutTrailingDot(patternArg);
    if (pattern.empty())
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
    : m_hasBasicConstraints(false),
      m_isCa(false),
      m_pathLen(-1),
      m_hasKeyUsage(false),
      m_keyUsage(0),
      m_hasExtKeyUsage(false),
      m_hasNameConstraints(false)
{
    bool altNamesSeen = false;
    for (const VornX509::Extension& e : cert.extensions()) {
        std::string der(reinterpret_cast<const char*>(e.value.getData2()), e.value.getSize());
        bool* seen = nullptr;
        void (CertExtensions::*decode)(const std::string&) = nullptr;
        if (e.oid == kOidBasicConstraints) {
            seen = &m_hasBasicConstraints;
            decode = &CertExtensions::decodeBasicConstraints;
        }
        else if (e.oid == kOidKeyUsage) {
            seen = &m_hasKeyUsage;
            decode = &CertExtensions::decodeKeyUsage;
        }
        else if (e.oid == kOidExtKeyUsage) {
            seen = &m_hasExtKeyUsage;
            decode = &CertExtensions::decodeExtKeyUsage;
        }
        else if (e.oid == kOidNameConstraints) {
            seen = &m_hasNameConstraints;
            decode = &CertExtensions::decodeNameConstraints;
        }
        else if (e.oid == kOidSubjectAltName) {
            if (altNamesSeen)
                setMalformed("subjectAltName");
            altNamesSeen = true;
            decodeAltNames(der);
            continue;
        }
        else {
            continue;
        }
        if (*seen)
            setMalformed(e.oid.c_str());
        *seen = true;
        (this->*decode)(der);
    }
}

void CertExtensions::setMalformed(const char* what)
{
    if (m_malformed.empty())
        m_malformed = what;
}

void CertExtensions::decodeBasicConstraints(const std::string& der)
{
    Asn1Owner bc(decodeWhole(der));
    if (!bc || !bc->isSequence() || bc->numAsnParts() > 2) {
        setMalformed("basicConstraints");
        return;
    }
    int i = 0;
    Asn1* a = bc->getAsnPart(0);
    if (a && a->isUniversal(Asn1::kTagBoolean)) {
        std::string v = contentOf(a);
        if (v.size() != 1) {
            setMalformed("basicConstraints");
            return;
        }
        m_isCa = v[0] != 0;
        a = bc->getAsnPart(++i);
    }
    if (a) {
        std::string v = a->isInteger() ? contentOf(a) : std::string();
        if (v.empty() || ((unsigned char)v[0] & 0x80) || bc->getAsnPart(i + 1)) {
            setMalformed("basicConstraints");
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
        setMalformed("keyUsage");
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
        setMalformed("extendedKeyUsage");
        return;
    }
    for (int i = 0; i < eku->numAsnParts(); ++i) {
        Asn1* a = eku->getAsnPart(i);
        StringBuffer oid;
        if (!a->isOid() || !a->GetOid(oid)) {
            setMalformed("extendedKeyUsage");
            return;
        }
        m_extKeyUsage.push_back(oid.getString());
    }
}

void CertExtensions::decodeNameConstraints(const std::string& der)
{
    Asn1Owner nc(decodeWhole(der));
    if (!nc || !nc->isSequence() || nc->numAsnParts() == 0 || nc->numAsnParts() > 2) {
        setMalformed("nameConstraints");
        return;
    }
    for (int i = 0; i < nc->numAsnParts(); ++i) {
        Asn1* subtrees = nc->getAsnPart(i);
        bool permitted = subtrees->isContextSpecific(0);
        if ((!permitted && !subtrees->isContextSpecific(1)) || !subtrees->isConstructed() ||
            subtrees->numAsnParts() == 0) {
            setMalformed("nameConstraints");
            return;
        }
        for (int k = 0; k < subtrees->numAsnParts(); ++k) {
            Asn1* st = subtrees->getAsnPart(k);
            GeneralName base;
            if (!st->isSequence() || !readGeneralName(st->getAsnPart(0), base)) {
                setMalformed("nameConstraints");
                return;
            }
            // minimum is 0 (its DEFAULT) and maximum absent for every form
            // RFC 5280 defines.
            for (int m = 1; m < st->numAsnParts(); ++m) {
                Asn1* d = st->getAsnPart(m);
                std::string v = d->isContextSpecific(0) && !d->isConstructed() ? contentOf(d) : std::string("x");
                if (v.find_first_not_of('\0') != std::string::npos || m > 1) {
                    setMalformed("nameConstraints");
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
        setMalformed("subjectAltName");
        return;
    }
    for (int i = 0; i < names->numAsnParts(); ++i) {
        GeneralName gn;
        if (!readGeneralName(names->getAsnPart(i), gn)) {
            setMalformed("subjectAltName");
            return;
        }
        m_altNames.push_back(gn);
    }
}

bool CertExtensions::extKeyUsageAllows(const char* purposeOid) const
{
    for (const std::string& oid : m_extKeyUsage)
        if (oid == purposeOid || oid == kOidAnyExtendedKeyUsage)
            return true;
    return false;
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
    bool anyPermitted = false, inPermitted = false;
    // Every subtree weighs on the budget, of the name's form or not: a
    // certificate with many names of one form under many constraints of
    // another is as much work to go through.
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

bool CertExtensions::allowsRole(const VornX509&, Role, std::string& why, std::string& what) const
{
    why.clear();
    what.clear();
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
    if (ext.hasAltName(kDnsName)) {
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
