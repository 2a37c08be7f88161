#include "cert/CertFormCheck.h"

#include <cstring>

#include "cert/Der.h"

namespace {

const char* const kNotDer = "The certificate is not DER: ";

// The content of the OBJECT IDENTIFIERs the checks look for.
const unsigned char kOidRsa[] = { 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01 };
const unsigned char kOidDsa[] = { 0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01 };
const unsigned char kOidSubjectAltName[] = { 0x55, 0x1D, 0x11 };

// The extensions whose values the library decodes, by the last arc under
// id-ce (2.5.29), and authorityInfoAccess: their values are DER as well.
const unsigned char kDecodedIdCe[] = { 14, 15, 17, 19, 30, 32, 33, 35, 36, 37, 54 };
const unsigned char kOidAuthorityInfoAccess[] = { 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x01, 0x01 };

enum Result { kOk, kBroken, kFault };

std::string notDer(const char* what, const std::string& where)
{
    return std::string(kNotDer) + what + " (in the " + where + ").";
}

// Universal types DER writes only in primitive form.
bool primitiveOnly(unsigned tag)
{
    switch (tag) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 10: case 12: case 18: case 19: case 20: case 21:
    case 22: case 23: case 24: case 25: case 26: case 27: case 28: case 30:
        return true;
    default:
        return false;
    }
}

// One element's header as read, judged by DER's rules on top of the
// reader's; what is the fault (null when none), and an element of
// indefinite length has no known end.
struct Element {
    const unsigned char* start = nullptr;
    DerTlv t{};
    const char* what = nullptr;
    const unsigned char* content() const { return start + t.headerLen; }
    unsigned total() const { return t.headerLen + t.contentLen; }
    unsigned char id() const { return start[0]; }
};

Result readHeader(const unsigned char* p, unsigned n, Element& e)
{
    const char* err = nullptr;
    e.start = p;
    e.what = nullptr;
    if (!Der::parseTlv(p, n, e.t, err))
        return kBroken;
    unsigned idLen = 1;
    if ((p[0] & 0x1F) == 0x1F) {
        while (p[idLen] & 0x80)
            ++idLen;
        ++idLen;
        if (e.t.tag < 0x1F)
            e.what = "a tag number is not in its shortest form";
    }
    if (e.t.indefinite) {
        e.what = "a length is indefinite";
        return kFault;
    }
    unsigned lenOctets = e.t.headerLen - idLen;
    unsigned shortest = 1;
    for (unsigned v = e.t.contentLen; e.t.contentLen >= 0x80 && v; v >>= 8)
        ++shortest;
    if (lenOctets != shortest)
        e.what = "a length is not in its shortest form";
    return e.what ? kFault : kOk;
}

// The elements filling n bytes, up to the first whose end is unknown or
// that does not read; false when one does not read.
bool split(const unsigned char* p, unsigned n, std::vector<Element>& out)
{
    unsigned pos = 0;
    while (pos < n) {
        Element e;
        Result r = readHeader(p + pos, n - pos, e);
        if (r == kBroken)
            return false;
        out.push_back(e);
        if (e.t.indefinite)
            return true;
        pos += e.total();
    }
    return true;
}

Result walkElements(const unsigned char* p, unsigned n, int depth, const std::string& where, std::string& fault);

// One element and all it holds.
Result walkElement(const Element& e, int depth, const std::string& where, std::string& fault)
{
    if (e.what) {
        fault = notDer(e.what, where);
        return kFault;
    }
    const unsigned char* c = e.content();
    unsigned len = e.t.contentLen;
    if (e.t.constructed) {
        if (e.t.tagClass == 0 && primitiveOnly(e.t.tag)) {
            fault = notDer("a string or a simple value is in constructed form", where);
            return kFault;
        }
        if (depth >= CertFormCheck::kMaxDepth) {
            fault = notDer("the elements are nested too deep", where);
            return kFault;
        }
        return walkElements(c, len, depth + 1, where, fault);
    }
    if (e.t.tagClass != 0)
        return kOk;
    const char* what = nullptr;
    switch (e.t.tag) {
    case 1:
        if (len != 1)
            what = "a BOOLEAN is not one octet";
        else if (c[0] != 0 && c[0] != 0xFF)
            what = "a BOOLEAN TRUE is not FF";
        break;
    case 2:
    case 10:
        if (len == 0)
            what = "an INTEGER is empty";
        else if (len > 1 && ((c[0] == 0 && !(c[1] & 0x80)) || (c[0] == 0xFF && (c[1] & 0x80))))
            what = "an INTEGER has a needless leading byte";
        break;
    case 3:
        if (len == 0)
            what = "a BIT STRING has no unused-bits octet";
        else if (c[0] > 7 || (len == 1 && c[0] != 0))
            what = "a BIT STRING's unused-bits octet is out of range";
        else if (c[0] && (c[len - 1] & ((1u << c[0]) - 1)) != 0)
            what = "a BIT STRING's unused bits are not zero";
        break;
    case 5:
        if (len != 0)
            what = "a NULL has content";
        break;
    case 16:
    case 17:
        what = "a SEQUENCE or SET is in primitive form";
        break;
    default:
        break;
    }
    if (what) {
        fault = notDer(what, where);
        return kFault;
    }
    return kOk;
}

Result walkElements(const unsigned char* p, unsigned n, int depth, const std::string& where, std::string& fault)
{
    unsigned pos = 0;
    while (pos < n) {
        Element e;
        if (readHeader(p + pos, n - pos, e) == kBroken)
            return kBroken;
        Result r = walkElement(e, depth, where, fault);
        if (r != kOk)
            return r;
        pos += e.total();
    }
    return kOk;
}

// A field of the certificate: its fault, when it has one, joins the list.
void walkField(const Element& e, const std::string& where, std::vector<std::string>& faults)
{
    std::string fault;
    if (walkElement(e, 1, where, fault) == kFault)
        faults.push_back(fault);
}

// DER inside an element's content (an extension's value, a key inside its
// BIT STRING): bytes that do not read at all are left to their reader.
void walkInner(const unsigned char* p, unsigned n, const std::string& where, std::vector<std::string>& faults)
{
    std::string fault;
    if (walkElements(p, n, 1, where, fault) == kFault)
        faults.push_back(fault);
}

bool contentIs(const Element& e, const unsigned char* bytes, unsigned n)
{
    return e.t.contentLen == n && std::memcmp(e.content(), bytes, n) == 0;
}

// The name of an extension in the log: its OID in dotted form.
std::string oidText(const Element& oid)
{
    std::string out;
    const unsigned char* c = oid.content();
    unsigned long long v = 0;
    bool first = true;
    for (unsigned i = 0; i < oid.t.contentLen; ++i) {
        v = (v << 7) | (c[i] & 0x7F);
        if (c[i] & 0x80) {
            if (v > (1ull << 56))
                return "?";
            continue;
        }
        if (first) {
            unsigned long long top = v < 80 ? v / 40 : 2;
            out = std::to_string(top) + "." + std::to_string(v - top * 40);
            first = false;
        }
        else {
            out += "." + std::to_string(v);
        }
        v = 0;
    }
    return out.empty() ? "?" : out;
}

bool decodedExtension(const Element& oid)
{
    if (contentIs(oid, kOidAuthorityInfoAccess, sizeof kOidAuthorityInfoAccess))
        return true;
    const unsigned char* c = oid.content();
    if (oid.t.contentLen != 3 || c[0] != 0x55 || c[1] != 0x1D)
        return false;
    for (unsigned char arc : kDecodedIdCe)
        if (c[2] == arc)
            return true;
    return false;
}

// Extensions ::= SEQUENCE SIZE (1..MAX) OF Extension.
void checkExtensions(const Element& field, int version, std::vector<std::string>& faults)
{
    if (version == 1 || version == 2) {
        faults.push_back("The certificate is version " + std::to_string(version) +
                         " but has extensions, which only version 3 may have.");
    }
    std::vector<Element> list;
    if (!split(field.content(), field.t.contentLen, list) || list.size() != 1 || list[0].id() != 0x30)
        return;
    const Element& seq = list[0];
    if (seq.what) {
        faults.push_back(notDer(seq.what, "extensions"));
        return;
    }
    if (seq.t.contentLen == 0) {
        faults.push_back(std::string(kNotDer) + "the extensions field is an empty SEQUENCE.");
        return;
    }
    std::vector<Element> exts;
    if (!split(seq.content(), seq.t.contentLen, exts))
        return;
    for (const Element& ext : exts) {
        std::vector<Element> parts;
        if (ext.what || ext.id() != 0x30 || !split(ext.content(), ext.t.contentLen, parts) || parts.empty() ||
            parts[0].id() != 0x06) {
            walkField(ext, "extensions", faults);
            continue;
        }
        std::string where = "extension " + oidText(parts[0]);
        std::string fault;
        if (walkElement(ext, 1, where, fault) == kFault) {
            faults.push_back(fault);
            continue;
        }
        const Element& value = parts.back();
        if (value.id() != 0x04)
            continue;
        if (contentIs(parts[0], kOidSubjectAltName, sizeof kOidSubjectAltName) && value.t.contentLen == 2 &&
            value.content()[0] == 0x30 && value.content()[1] == 0) {
            faults.push_back("The certificate's subjectAltName is an empty SEQUENCE: it must hold at least one "
                             "name.");
            continue;
        }
        if (decodedExtension(parts[0]))
            walkInner(value.content(), value.t.contentLen, where, faults);
    }
}

// SubjectPublicKeyInfo: the key's BIT STRING in whole octets, and the
// INTEGERs of an RSA or DSA key inside it.
void checkPublicKey(const Element& spki, std::vector<std::string>& faults)
{
    std::vector<Element> parts;
    if (spki.what || !split(spki.content(), spki.t.contentLen, parts) || parts.size() != 2 ||
        parts[1].id() != 0x03 || parts[1].what || parts[1].t.contentLen == 0) {
        walkField(spki, "subjectPublicKeyInfo", faults);
        return;
    }
    if (parts[1].content()[0] != 0) {
        faults.push_back(std::string(kNotDer) + "the subjectPublicKey BIT STRING's unused-bits octet is not 0.");
        return;
    }
    walkField(spki, "subjectPublicKeyInfo", faults);
    std::vector<Element> alg;
    if (parts[0].id() != 0x30 || !split(parts[0].content(), parts[0].t.contentLen, alg) || alg.empty() ||
        alg[0].id() != 0x06)
        return;
    if (contentIs(alg[0], kOidRsa, sizeof kOidRsa) || contentIs(alg[0], kOidDsa, sizeof kOidDsa))
        walkInner(parts[1].content() + 1, parts[1].t.contentLen - 1, "subjectPublicKey", faults);
}

// TBSCertificate: version [0] EXPLICIT (v1 by default), serialNumber,
// signature, issuer, validity, subject, subjectPublicKeyInfo, then
// issuerUniqueID [1], subjectUniqueID [2] and extensions [3], each
// optional, in that order. Gives the signature field.
const unsigned char* checkTbs(const Element& tbs, unsigned& sigAlgLen, std::vector<std::string>& faults)
{
    sigAlgLen = 0;
    std::vector<Element> f;
    if (!split(tbs.content(), tbs.t.contentLen, f))
        return nullptr;
    size_t i = 0;
    int version = 1;
    if (i < f.size() && f[i].id() == 0xA0) {
        walkField(f[i], "version", faults);
        std::vector<Element> v;
        if (!f[i].what && split(f[i].content(), f[i].t.contentLen, v) && v.size() == 1 && v[0].id() == 0x02 &&
            v[0].t.contentLen == 1)
            version = v[0].content()[0] + 1;
        else
            version = 0;
        if (version < 1 || version > 3)
            faults.push_back("The certificate's version is not 1, 2 or 3.");
        ++i;
    }
    if (i >= f.size() || f[i].id() != 0x02)
        return nullptr;
    const Element& serial = f[i++];
    const unsigned char* s = serial.content();
    unsigned sn = serial.t.contentLen;
    if (serial.what)
        faults.push_back(notDer(serial.what, "serial number"));
    else if (sn == 0)
        faults.push_back(std::string(kNotDer) + "the serial number is empty.");
    else if (sn > 1 && s[0] == 0 && !(s[1] & 0x80))
        faults.push_back(std::string(kNotDer) + "the serial number has a needless leading zero byte.");
    else if (sn > 1 && s[0] == 0xFF && (s[1] & 0x80))
        faults.push_back(std::string(kNotDer) + "the serial number has a needless leading FF byte.");
    static const char* const kFields[] = { "signature field", "issuer", "validity", "subject" };
    const unsigned char* sigAlg = nullptr;
    for (const char* name : kFields) {
        if (i >= f.size())
            return sigAlg;
        if (!sigAlg) {
            sigAlg = f[i].start;
            sigAlgLen = f[i].total();
        }
        walkField(f[i++], name, faults);
    }
    if (i >= f.size())
        return sigAlg;
    checkPublicKey(f[i++], faults);
    // The optional fields, each after the one before it.
    int last = 0;
    for (; i < f.size(); ++i) {
        const Element& e = f[i];
        int tag = e.t.tagClass == 2 ? (int)e.t.tag : -1;
        bool known = (tag == 1 || tag == 2) ? true : tag == 3 && e.t.constructed;
        if (!known || tag <= last) {
            std::string what = e.t.tagClass == 2 ? "[" + std::to_string(e.t.tag) + "]"
                                                 : "tag " + std::to_string(e.t.tag);
            faults.push_back(std::string(kNotDer) + "the TBSCertificate has a field it does not define (" + what +
                             ").");
            break;
        }
        last = tag;
        if (tag == 3) {
            if (e.what)
                faults.push_back(notDer(e.what, "extensions"));
            else
                checkExtensions(e, version, faults);
            continue;
        }
        walkField(e, tag == 1 ? "issuerUniqueID" : "subjectUniqueID", faults);
        if (version == 1)
            faults.push_back("The certificate is version 1 but has a unique identifier, which only versions 2 and "
                             "3 may have.");
    }
    return sigAlg;
}

}  // namespace

void CertFormCheck::check(const unsigned char* der, unsigned n, std::vector<std::string>& faults)
{
    if (!der || n == 0)
        return;
    Element cert;
    Result r = readHeader(der, n, cert);
    if (r == kBroken || cert.id() != 0x30)
        return;
    if (cert.what) {
        faults.push_back(notDer(cert.what, "Certificate"));
        if (cert.t.indefinite)
            return;
    }
    if (cert.total() < n)
        faults.push_back(std::string(kNotDer) + "bytes follow the certificate.");
    std::vector<Element> parts;
    if (!split(cert.content(), cert.t.contentLen, parts) || parts.size() < 3)
        return;
    if (parts.size() > 3)
        faults.push_back(std::string(kNotDer) + "the Certificate has a field it does not define.");
    const Element& tbs = parts[0];
    const Element& alg = parts[1];
    const Element& sig = parts[2];
    unsigned tbsAlgLen = 0;
    const unsigned char* tbsAlg = nullptr;
    if (tbs.what)
        faults.push_back(notDer(tbs.what, "TBSCertificate"));
    else if (tbs.id() == 0x30)
        tbsAlg = checkTbs(tbs, tbsAlgLen, faults);
    walkField(alg, "signatureAlgorithm", faults);
    if (sig.id() == 0x03 && !sig.what && sig.t.contentLen && sig.content()[0] != 0)
        faults.push_back(std::string(kNotDer) + "the signature BIT STRING's unused-bits octet is not 0.");
    else
        walkField(sig, "signature", faults);
    if (tbsAlg && !alg.t.indefinite && (tbsAlgLen != alg.total() || std::memcmp(tbsAlg, alg.start, tbsAlgLen) != 0))
        faults.push_back("The certificate's two signature algorithm fields differ: the TBSCertificate's signature "
                         "is not the same as the signatureAlgorithm.");
}
