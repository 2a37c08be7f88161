// Reading PKCS#7 messages: the ContentInfo, the SignedData with its
// certificates and SignerInfos, the EnvelopedData with its RecipientInfos
// and encrypted content, and the certificate search both halves share.
#include "pkcs/Pkcs7.h"

#include <cstring>
#include <new>

#include "cert/Asn1.h"
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "cert/VornX509.h"
#include "frame/LogBase.h"

namespace {

// The trailing dot closes the seventh arc, so an OID that goes on as 1.2.840.113549.1.70 does not
// pass as a PKCS#7 type.
const char* const kPkcs7Prefix = "1.2.840.113549.1.7.";
const char* const kOidData = "1.2.840.113549.1.7.1";
const char* const kOidContentType = "1.2.840.113549.1.9.3";
const char* const kOidMessageDigest = "1.2.840.113549.1.9.4";
const char* const kOidSigningTime = "1.2.840.113549.1.9.5";

// The N of a content type 1.2.840.113549.1.7.N, the whole OID compared:
// 0 for any other OID (a longer one under the same arcs included).
int pkcs7TypeOf(const StringBuffer& oid)
{
    if (!oid.beginsWith(kPkcs7Prefix))
        return 0;
    // Everything after the prefix must be one decimal arc. "1.2.840.113549.1.7.3" gives 3;
    // "1.2.840.113549.1.7.1.2" stops at the dot and gives 0.
    const char* arc = oid.getString() + std::strlen(kPkcs7Prefix);
    int n = 0, digits = 0;
    for (; *arc; ++arc, ++digits) {
        // A fourth digit is refused, so n stays at 999 or less and cannot overflow.
        if (*arc < '0' || *arc > '9' || digits >= 3)
            return 0;
        n = n * 10 + (*arc - '0');
    }
    // An OID text that ends right at the prefix has no digits and gives 0, the same answer as a
    // foreign OID.
    return digits ? n : 0;
}

// The content octets of a string node, joining the pieces of a constructed
// BER string; any other node as its DER.
bool nodeBytes(Asn1& node, DataBuffer& out, LogBase& log)
{
    if (node.isOctetString() || !node.isConstructed()) return node.getAsnContent(out);
    return node.EncodeToDer(out, false, log);
}

// Takes null, so the result of getAsnPart can be passed in unchecked; a missing part then reads as
// a failure.
bool nodeDer(Asn1* node, DataBuffer& out, LogBase& log) { return node && node->EncodeToDer(out, false, log); }

// The OID of an AlgorithmIdentifier node; empty when it is none.
void algOid(Asn1* alg, StringBuffer& out)
{
    // Cleared first, so a malformed identifier leaves an empty string instead of an older OID.
    // There is no return value: callers see the failure as an empty OID, which digestOidToHashId
    // maps to 0.
    out.clear();
    if (alg && alg->isSequence()) {
        Asn1* oid = alg->getAsnPart(0);
        if (oid && oid->isOid()) oid->GetOid(out);
    }
}

// IssuerAndSerialNumber, or [0] SubjectKeyIdentifier.
bool readSignerId(Asn1* sid, DataBuffer& issuer, DataBuffer& serial, DataBuffer& keyId, LogBase& log)
{
    // Fills either issuer and serial or keyId, depending on the form found, and leaves the other
    // outputs untouched. certMatches later picks its comparison by whether keyId is empty, so a
    // caller must pass in fresh buffers.
    if (!sid) return false;
    if (sid->isSequence()) {
        Asn1* name = sid->getAsnPart(0);
        Asn1* number = sid->getAsnPart(1);
        return name && number && number->isInteger() && nodeDer(name, issuer, log) && number->getAsnContent(serial);
    }
    if (sid->isContextSpecific(0)) return sid->getAsnContent(keyId);
    return false;
}

// INTEGER content octets compared as numbers: leading zero octets ignored.
bool sameInteger(const DataBuffer& a, const DataBuffer& b)
{
    // DER puts a zero octet before a positive number whose top bit is set, and some encoders add
    // or drop it. 00 8F and 8F compare equal here. The last octet is kept, so 00 00 equals 00,
    // while an empty buffer equals just another empty one.
    const unsigned char* pa = a.getData2();
    const unsigned char* pb = b.getData2();
    unsigned na = a.getSize(), nb = b.getSize();
    while (na > 1 && *pa == 0) ++pa, --na;
    while (nb > 1 && *pb == 0) ++pb, --nb;
    // The test for zero length comes before memcmp because the data pointers of empty buffers may
    // be null.
    return na == nb && (na == 0 || std::memcmp(pa, pb, na) == 0);
}

}  // namespace

Pkcs7SignerInfo::Pkcs7SignerInfo() : m_hasSignedAttrs(false), m_hasMessageDigest(false), m_cert(nullptr) {}

Pkcs7SignerInfo::~Pkcs7SignerInfo()
{
    // Gives back the reference that findCert handed to findSignerCerts.
    if (m_cert) m_cert->decRefCount();
}

Pkcs7RecipientInfo::Pkcs7RecipientInfo() : m_oaepHashId(1) {}

Pkcs7RecipientInfo::~Pkcs7RecipientInfo() { m_encryptedKey.secureClear(); }

Pkcs7::Pkcs7() : m_type(0), m_hasContent(false)
{
    // The arrays own their elements, so removeAllObjects in clear() destroys them, and destroying
    // a signer also releases its certificate.
    m_certs.m_ownsObjects = true;
    m_signers.m_ownsObjects = true;
    m_recipients.m_ownsObjects = true;
}

Pkcs7::~Pkcs7() { clear(); }

// Puts the object back to its freshly built state. The destructor uses it, and so does each load
// before it parses, so one object can read several messages in turn.
void Pkcs7::clear()
{
    m_type = 0;
    m_eContentType.clear();
    m_hasContent = false;
    m_content.secureClear();
    m_certs.removeAllObjects();
    m_signers.removeAllObjects();
    m_recipients.removeAllObjects();
    m_contentAlg.clear();
    m_encryptedContent.clear();
}

Pkcs7SignerInfo* Pkcs7::signerInfo(int i) const
{
    // The unchecked cast holds because parseSignerInfo appends nothing but Pkcs7SignerInfo objects
    // to this array; any new code that appends must keep to that.
    return static_cast<Pkcs7SignerInfo*>(m_signers.elementAt(i));
}

// ---- digest OIDs ----

Certificate* Pkcs7::getSignerCert_DoNotDelete(int index) const
{
    // The pointer is borrowed from the signer entry and takes no extra reference. It is good until
    // clear(), the next load or destruction, unless the caller adds a reference of its own.
    Pkcs7SignerInfo* si = isSignedData() ? signerInfo(index) : nullptr;
    return si ? si->m_cert : nullptr;
}

bool Pkcs7::getSignerTime(int index, StringBuffer& out) const
{
    out.clear();
    Pkcs7SignerInfo* si = isSignedData() ? signerInfo(index) : nullptr;
    if (!si || si->m_signingTime.getSize() == 0)
        return false;
    return out.append(si->m_signingTime);
}

// The ids do not follow the order of the OIDs: 1 is SHA-1, 2 SHA-384, 3 SHA-512, 4 MD2, 5 MD5 and
// 7 SHA-256. An RSA signature OID gives the id of its hash, so 1.2.840.113549.1.1.11 (SHA-256 with
// RSA) gives 7 as well.
int Pkcs7::digestOidToHashId(const char* oid)
{
    struct Row {
        const char* oid;
        int id;
    };
    static const Row kRows[] = {{"1.3.14.3.2.26", 1},           {"2.16.840.1.101.3.4.2.1", 7},
                                {"2.16.840.1.101.3.4.2.2", 2},  {"2.16.840.1.101.3.4.2.3", 3},
                                {"1.2.840.113549.2.5", 5},      {"1.2.840.113549.2.2", 4},
                                // Signature OIDs some signers put in the digest field.
                                {"1.2.840.113549.1.1.5", 1},    {"1.2.840.113549.1.1.11", 7},
                                {"1.2.840.113549.1.1.12", 2},   {"1.2.840.113549.1.1.13", 3},
                                {"1.2.840.113549.1.1.4", 5}};
    // Whole strings are compared, so an OID that merely starts like a row does not match. A null
    // oid falls through to 0.
    for (const Row& r : kRows)
        if (oid && std::strcmp(oid, r.oid) == 0) return r.id;
    return 0;
}

const char* Pkcs7::hashIdToDigestOid(int hashId)
{
    switch (hashId) {
    case 1: return "1.3.14.3.2.26";
    case 2: return "2.16.840.1.101.3.4.2.2";
    case 3: return "2.16.840.1.101.3.4.2.3";
    case 4: return "1.2.840.113549.2.2";
    case 5: return "1.2.840.113549.2.5";
    case 7: return "2.16.840.1.101.3.4.2.1";
    default: return nullptr;
    }
}

// ---- loading ----

bool Pkcs7::loadPkcs7Der(DataBuffer& der, bool releaseLargeInput, const char* /*unused*/, int defaultType,
                         bool& gostDigest, SystemCerts& store, LogBase& log)
{
    LogContextExitor ctx(log, "loadPkcs7Der");
    // Clearing happens before decoding, so a failed load does not keep the previous message. It
    // can leave parts of the new one, its type included, so the return value tells whether the
    // load worked, not contentType().
    clear();
    gostDigest = false;
    unsigned used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
    // This must stay after the decoding, as nothing below reads der again. It comes before the
    // check of root, so a large input is emptied even when decoding fails. An input of exactly
    // 2,000,000 bytes is kept.
    if (releaseLargeInput && der.getSize() > 2000000) der.clearWithDeallocate();
    // The check for at least one part is what lets the next lines use the first part without a
    // null test.
    if (!root || !root->isSequence() || root->numAsnParts() < 1) {
        log.LogError("Failed to decode DER.");
        return false;
    }
    Asn1* content = nullptr;
    Asn1* first = root->getAsnPart(0);
    // A ContentInfo starts with an OID, while SignedData and EnvelopedData start with a version
    // INTEGER, so the kind of the first element tells them apart. The number itself is not looked
    // at; defaultType decides how the content is parsed.
    if (first->isInteger()) {
        // A bare SignedData or EnvelopedData without its ContentInfo.
        m_type = defaultType;
        content = root.get();
    } else {
        StringBuffer type;
        if (first->isOid())
            first->GetOid(type);
        // A first element that is no OID leaves the text empty, which gives type 0 and takes the
        // same error path as a foreign OID.
        m_type = pkcs7TypeOf(type);
        if (m_type == 0) {
            log.LogError("Not a PKCS7 ContentInfo.");
            log.LogDataSb("contentType", type);
            return false;
        }
        Asn1* explicitTag = root->getAsnPart(1);
        if (explicitTag && explicitTag->isContextSpecific(0)) content = explicitTag->getAsnPart(0);
    }
    // The content is optional for this type: without it the load succeeds with m_hasContent false,
    // which keeps "absent" apart from "present but empty".
    if (m_type == kData) {
        if (content) nodeBytes(*content, m_content, log);
        m_hasContent = content != nullptr;
        return true;
    }
    if (!content || !content->isSequence()) {
        log.LogError("The PKCS7 message has no content.");
        log.LogDataLong("contentType", m_type);
        return false;
    }
    if (m_type == kSignedData) return parseSignedData(*content, store, log);
    if (m_type == kEnvelopedData) return parseEnvelopedData(*content, log);
    log.LogError("Unsupported PKCS7 content type.");
    log.LogDataLong("contentType", m_type);
    return false;
}

bool Pkcs7::parseSignedData(Asn1& sd, SystemCerts& store, LogBase& log)
{
    // version, digestAlgorithms, encapContentInfo, [0] certificates, [1]
    // crls, signerInfos.
    Asn1* version = sd.getAsnPart(0);
    // The algorithms listed here are not read, just the SET is required; each SignerInfo names its
    // own digest.
    Asn1* digestAlgs = sd.getAsnPart(1);
    if (!version || !version->isInteger() || !digestAlgs || !digestAlgs->isSet()) {
        log.LogError("SignedData without its version and digestAlgorithms.");
        return false;
    }
    // i moves past an optional field when that field is there. With neither certificates nor crls
    // the SignerInfos are part 3; with certificates alone part 4; with both part 5.
    int i = 2;
    Asn1* encap = sd.getAsnPart(i++);
    Asn1* eType = encap && encap->isSequence() ? encap->getAsnPart(0) : nullptr;
    if (!eType || !eType->isOid() || !eType->GetOid(m_eContentType)) {
        log.LogError("SignedData without its encapsulated content info.");
        return false;
    }
    // No eContent means a detached signature: m_hasContent stays false and the signed bytes must
    // come from the caller.
    if (Asn1* e = encap->getAsnPart(1)) {
        // eContent [0] EXPLICIT OCTET STRING (RFC 5652 5.2), primitive or,
        // in BER, constructed of pieces.
        Asn1* octets = e->isContextSpecific(0) ? e->getAsnPart(0) : nullptr;
        if (!octets || !octets->isOctetString()) {
            log.LogError("The encapsulated content is not an OCTET STRING.");
            return false;
        }
        m_hasContent = true;
        nodeBytes(*octets, m_content, log);
    }
    Asn1* next = sd.getAsnPart(i);
    if (next && next->isContextSpecific(0)) {
        for (int k = 0; k < next->numAsnParts(); ++k) {
            Asn1* c = next->getAsnPart(k);
            // CertificateChoices: the other choices ([0] to [3]: the old
            // extended certificate, attribute certificates, other formats)
            // are tagged and not used here.
            if (c->tagClass() == Asn1::kContextSpecific && c->tagNumber() <= 3)
                continue;
            // The certificate is encoded again as DER before parsing, because the message around
            // it may be BER.
            DataBuffer certDer;
            Certificate* cert = nullptr;
            if (c->isSequence() && c->EncodeToDer(certDer, false, log))
                cert = Certificate::createFromDer_refcount1(certDer.getData2(), certDer.getSize(), log);
            if (!cert) {
                log.LogError("A certificate of the SignedData cannot be read.");
                log.LogDataLong("certificateIndex", k);
                return false;
            }
            // The reference from creation is dropped last, after the certificate has been handed
            // to the store and to its holder in m_certs; dropped earlier, it could free the
            // certificate while still in use. If a later part of the message fails to parse,
            // nothing here takes the certificate out of the store again.
            store.addCertificate(cert, log);
            CertificateHolder::appendNewCertHolder(cert, m_certs, log);
            cert->decRefCount();
        }
        next = sd.getAsnPart(++i);
    }
    // Revocation lists are stepped over without being read.
    if (next && next->isContextSpecific(1)) next = sd.getAsnPart(++i);
    if (!next || !next->isSet()) {
        log.LogError("SignedData without SignerInfos.");
        return false;
    }
    // An empty SET is accepted, as in a message that just carries certificates; it loads with no
    // signers. One unreadable SignerInfo fails the whole load.
    for (int k = 0; k < next->numAsnParts(); ++k)
        if (!parseSignerInfo(*next->getAsnPart(k), log)) return false;
    return true;
}

bool Pkcs7::parseSignerInfo(Asn1& si, LogBase& log)
{
    // The entry goes into m_signers before it is filled, so the array owns it and the error
    // returns below need no delete. Just a failed append leaves it to be deleted here, and delete
    // accepts null when the allocation failed.
    Pkcs7SignerInfo* info = new (std::nothrow) Pkcs7SignerInfo();
    if (!info || !m_signers.appendPtr(info)) {
        delete info;
        log.LogError("Memory allocation failed.");
        return false;
    }
    if (!si.isSequence() || !readSignerId(si.getAsnPart(1), info->m_issuerDer, info->m_serial,
                                          info->m_subjectKeyId, log)) {
        log.LogError("Invalid SignerInfo.");
        return false;
    }
    algOid(si.getAsnPart(2), info->m_digestOid);
    // i is the place of the signature algorithm once the optional attributes are passed: 3 without
    // them, 4 with them. The signature is the part after it, 4 or 5.
    int i = 3;
    Asn1* attrs = si.getAsnPart(i);
    if (attrs && attrs->isContextSpecific(0)) {
        // In the message the attributes stand under an implicit [0] tag (octet A0), but the
        // signature is made over them with the SET tag (31). They are therefore moved under a new
        // SET and encoded from there; hashing the octets as received would not verify.
        info->m_hasSignedAttrs = true;
        // The signature covers the attributes as the DER of a SET OF.
        Asn1Owner set(Asn1::newSet());
        if (!set) return false;
        for (int k = 0; k < attrs->numAsnParts(); ++k) {
            Asn1* a = attrs->getAsnPart(k);
            // The attribute now belongs to two trees and each releases its parts, so the new SET
            // needs a reference of its own.
            a->incRefCount();
            set->AppendPart(a);
        }
        set->EncodeToDer(info->m_signedAttrsDer, false, log);
        // A broken attribute rule does not fail the load. It is kept in m_attrError, so the
        // message can still be examined while the signer carries the reason for its failure.
        readSignedAttrs(*attrs, *info);
        attrs = si.getAsnPart(++i);
    } else if (!m_eContentType.equals(kOidData)) {
        // RFC 5652 5.3: the attributes carry the content type whenever it
        // is not id-data.
        info->m_attrError.setString("The SignerInfo has no signed attributes, but the content is not id-data.");
    }
    // Whatever its name says, attrs now points at the signature algorithm, whether or not there
    // were signed attributes.
    algOid(attrs, info->m_sigAlgOid);
    Asn1* sig = si.getAsnPart(i + 1);
    if (!sig || !sig->isOctetString() || !sig->getAsnContent(info->m_signature)) {
        log.LogError("SignerInfo without its signature.");
        return false;
    }
    return true;
}

// Attribute ::= SEQUENCE { attrType OID, attrValues SET OF value } with at
// least one value (RFC 5652 5.3); contentType and messageDigest once each,
// with one value: the eContentType and an OCTET STRING (RFC 5652 11.1,
// 11.2). The first rule broken is kept.
void Pkcs7::readSignedAttrs(Asn1& attrs, Pkcs7SignerInfo& info)
{
    int contentTypes = 0, digests = 0;
    StringBuffer& why = info.m_attrError;
    // The loop ends at the first broken rule, so attributes after it are not read; a signing time
    // placed there stays empty.
    for (int k = 0; k < attrs.numAsnParts() && why.getSize() == 0; ++k) {
        Asn1* a = attrs.getAsnPart(k);
        Asn1* oid = a->isSequence() && a->numAsnParts() == 2 ? a->getAsnPart(0) : nullptr;
        Asn1* values = oid ? a->getAsnPart(1) : nullptr;
        StringBuffer type;
        // The order of the tests matters: values is set when oid is, so checking oid first keeps
        // the later tests from using a null pointer.
        if (!oid || !oid->isOid() || !oid->GetOid(type) || !values->isSet() || values->numAsnParts() < 1) {
            why.setString("A signed attribute is not a SEQUENCE of a type and a SET of values.");
            break;
        }
        Asn1* value = values->getAsnPart(0);
        // The comparison needs m_eContentType, which parseSignedData fills before it turns to the
        // SignerInfos.
        if (type.equals(kOidContentType)) {
            StringBuffer named;
            if (++contentTypes > 1)
                why.setString("The signed attributes hold the contentType attribute more than once.");
            else if (values->numAsnParts() != 1 || !value->isOid() || !value->GetOid(named))
                why.setString("The contentType attribute does not hold exactly one OBJECT IDENTIFIER.");
            else if (!named.equals(m_eContentType))
                why.setString("The contentType attribute differs from the eContentType.");
        } else if (type.equals(kOidMessageDigest)) {
            // A constructed string is refused here, although one is accepted for the content,
            // because signed attributes are DER, where an OCTET STRING is primitive.
            if (++digests > 1)
                why.setString("The signed attributes hold the messageDigest attribute more than once.");
            else if (values->numAsnParts() != 1 || !value->isOctetString() || value->isConstructed())
                why.setString("The messageDigest attribute does not hold exactly one OCTET STRING.");
            else {
                info.m_hasMessageDigest = true;
                value->getAsnContent(info.m_messageDigest);
            }
        } else if (type.equals(kOidSigningTime)) {
            // This attribute is optional, so its absence sets no error and there is no count of
            // it.
            value->getAsnString(info.m_signingTime);
        }
    }
    // Absence can be judged after the whole list has been seen, and just when no other rule was
    // broken. An empty attribute list ends here with the message about contentType.
    if (why.getSize() == 0 && contentTypes == 0)
        why.setString("The signed attributes have no contentType attribute.");
    if (why.getSize() == 0 && digests == 0)
        why.setString("The signed attributes have no messageDigest attribute.");
}

bool Pkcs7::parseEnvelopedData(Asn1& ed, LogBase& log)
{
    // version, [0] originatorInfo, recipientInfos, encryptedContentInfo.
    int i = 1;
    // Part 0, the version, is not read. Without originatorInfo the recipients are part 1 and the
    // encrypted content info part 2; with it they are parts 2 and 3, which is why i + 1 is used
    // below.
    Asn1* next = ed.getAsnPart(i);
    if (next && next->isContextSpecific(0)) next = ed.getAsnPart(++i);
    if (!next || !next->isSet()) {
        log.LogError("EnvelopedData without RecipientInfos.");
        return false;
    }
    for (int k = 0; k < next->numAsnParts(); ++k) {
        Asn1* ri = next->getAsnPart(k);
        // KeyTransRecipientInfo is a SEQUENCE; the other kinds are tagged.
        if (!ri->isSequence()) {
            // Skipped kinds get no entry, so numRecipientInfos counts key transport recipients,
            // and an envelope with none of them still loads.
            log.LogInfo("Skipping a RecipientInfo that is not key transport.");
            continue;
        }
        Pkcs7RecipientInfo* info = new (std::nothrow) Pkcs7RecipientInfo();
        if (!info || !m_recipients.appendPtr(info)) {
            delete info;
            return false;
        }
        readSignerId(ri->getAsnPart(1), info->m_issuerDer, info->m_serial, info->m_subjectKeyId, log);
        Asn1* alg = ri->getAsnPart(2);
        algOid(alg, info->m_keyEncOid);
        if (info->m_keyEncOid.equals("1.2.840.113549.1.1.7") && alg) {
            // RSAES-OAEP-params: [0] hashAlgorithm, default SHA-1.
            Asn1* params = alg->getAsnPart(1);
            // Parameters equal to their defaults may be left out, so the first part can be [1],
            // the mask generation, instead of [0]. The tag is tested for that reason, and the
            // default hash stays when it is not [0].
            Asn1* hash = params && params->isSequence() ? params->getAsnPart(0) : nullptr;
            if (hash && hash->isContextSpecific(0)) {
                StringBuffer oid;
                algOid(hash->getAsnPart(0), oid);
                int id = digestOidToHashId(oid.getString());
                if (id) info->m_oaepHashId = id;
            }
        }
        Asn1* key = ri->getAsnPart(3);
        if (key && key->isOctetString()) key->getAsnContent(info->m_encryptedKey);
    }
    Asn1* eci = ed.getAsnPart(i + 1);
    if (!eci || !eci->isSequence()) {
        log.LogError("EnvelopedData without its encrypted content info.");
        return false;
    }
    Asn1* alg = eci->getAsnPart(1);
    if (!alg || !m_contentAlg.loadAsn(*alg, log)) return false;
    Asn1* body = eci->getAsnPart(2);
    // The [0] tag is implicit, so it replaces the OCTET STRING tag and the cipher text is its
    // direct content. The field is optional; without it m_encryptedContent stays empty and the
    // load succeeds.
    if (body && body->isContextSpecific(0)) body->getAsnContent(m_encryptedContent);
    return true;
}

// ---- certificates ----

Asn1* Pkcs7::newIssuerAndSerial(Certificate& cert, LogBase& log)
{
    const VornX509& x = cert.x509();
    unsigned used = 0;
    Asn1* issuer = Asn1::DecodeToAsn(x.issuerDer().getData2(), x.issuerDer().getSize(), used, log);
    Asn1* seq = Asn1::newSequence();
    // Either of the two can fail alone, so the one that was made is released before returning
    // null.
    if (!seq || !issuer) {
        if (issuer) issuer->decRefCount();
        if (seq) seq->decRefCount();
        return nullptr;
    }
    // The sequence takes over the issuer's reference, so it is not released here. The finished
    // sequence carries one reference for the caller.
    seq->AppendPart(issuer);
    seq->AppendPart(Asn1::newPrimitive(Asn1::kUniversal, Asn1::kTagInteger, x.serialBytes().getData2(),
                                       x.serialBytes().getSize()));
    return seq;
}

bool Pkcs7::certMatches(Certificate& cert, const DataBuffer& issuerDer, const DataBuffer& serial,
                        const DataBuffer& keyId, LogBase& log)
{
    const VornX509& x = cert.x509();
    // A key identifier takes precedence: when there is one, issuer and serial are not compared,
    // and a certificate without the subject key identifier extension does not match.
    if (keyId.getSize()) {
        DataBuffer ext, id;
        if (!x.getExtensionDerDataByOid("2.5.29.14", ext, log)) return false;
        unsigned used = 0;
        // The extension data is itself an encoded OCTET STRING, so its header has to come off
        // before comparing: 04 03 AA BB CC is matched as AA BB CC.
        Asn1Owner node(Asn1::DecodeToAsn(ext.getData2(), ext.getSize(), used, log));
        return node && node->getAsnContent(id) && id.equals(keyId);
    }
    // Both must agree, since a serial number is unique just within one issuer. The issuer is
    // compared octet by octet, so the same name written with another string type does not match.
    return x.issuerDer().equals(issuerDer) && sameInteger(x.serialBytes(), serial);
}

Certificate* Pkcs7::findCert(const DataBuffer& issuerDer, const DataBuffer& serial, const DataBuffer& keyId,
                             SystemCerts& store, bool needPrivateKey, LogBase& log)
{
    // Certificates that do not match are normal in a search, so their messages are kept out of the
    // caller's log.
    LogNull quiet;
    // Certificates from the message were built from their DER alone and bring no private key, so
    // they are passed over when one is needed. Otherwise they are tried first and win over an
    // equal one in the store.
    if (!needPrivateKey) {
        for (int i = 0; i < m_certs.getSize(); ++i) {
            Certificate* c = CertificateHolder::getNthCert(m_certs, i, quiet);
            if (c && certMatches(*c, issuerDer, serial, keyId, quiet)) {
                // getNthCert lends its certificate, while getCert of the store gives a reference
                // that must be released on a mismatch. Adding one here makes both ways out hand
                // the caller exactly one reference.
                c->incRefCount();
                return c;
            }
        }
    }
    const int n = store.getNumCerts();
    for (int i = 0; i < n; ++i) {
        Certificate* c = store.getCert(i);
        if (!c) continue;
        if (certMatches(*c, issuerDer, serial, keyId, quiet) && (!needPrivateKey || c->hasPrivateKey(false, quiet)))
            return c;
        c->decRefCount();
    }
    (void)log;
    return nullptr;
}

void Pkcs7::findSignerCerts(SystemCerts& store, LogBase& log)
{
    // Signers that already have a certificate are skipped, so a repeated call leaks no reference
    // and searches again just for the missing ones. A match here rests on the identifier alone and
    // says nothing about the signature or the trust path.
    for (int i = 0; i < m_signers.getSize(); ++i) {
        Pkcs7SignerInfo* si = signerInfo(i);
        if (si && !si->m_cert)
            si->m_cert = findCert(si->m_issuerDer, si->m_serial, si->m_subjectKeyId, store, false, log);
    }
}
