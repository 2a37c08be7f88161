// PKCS#7 SignedData: signatures made with RSA PKCS#1 v1.5 over DER signed
// attributes (content type, signing time, message digest, the CAdES
// attributes when asked for, S/MIME capabilities and encryption-key
// preferences), and the verification of every SignerInfo of a message
// (RSA PKCS#1 v1.5, DSA and ECDSA signers) with its signer's path to a
// trusted root.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "cert/Asn1.h"
#include "cert/CertPathBuilder.h"
#include "cert/Certificate.h"
#include "cert/ClsCertChain.h"
#include "cert/SystemCerts.h"
#include "cert/VornX509.h"
#include "crypto/vnHash.h"
#include "encoding/clsEncode.h"
#include "frame/HeldLog.h"
#include "frame/LogBase.h"
#include "frame/api/VnSettings.h"
#include "io/DataSource.h"
#include "io/MemoryDataSource.h"
#include "pkcs/Pkcs7.h"
#include "pkcs/clsCades.h"
#include "pubkey/Dsa.h"
#include "pubkey/Rsa2.h"
#include "pubkey/dsa_key.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnPublicKey.h"

namespace {

const char* const kOidData = "1.2.840.113549.1.7.1";
const char* const kOidSignedData = "1.2.840.113549.1.7.2";
// Serves as the signature algorithm of each SignerInfo written here. It names no hash, so a
// verifier has to take that from the digest algorithm beside it.
const char* const kRsaEncryption = "1.2.840.113549.1.1.1";

// An AlgorithmIdentifier; withNull adds explicit NULL parameters, as the digest and RSA
// identifiers of a SignerInfo get, while the policy hash goes without. The caller owns the result,
// which is null when the sequence cannot be made.
Asn1* algId(const char* oid, bool withNull)
{
    Asn1* seq = Asn1::newSequence();
    if (!seq) return nullptr;
    seq->AppendPart(Asn1::newOid(oid));
    if (withNull) seq->AppendPart(Asn1::newNull());
    return seq;
}

// SEQUENCE { attrType, SET { value } }; takes over value's reference.
Asn1* attribute(const char* oid, Asn1* value)
{
    Asn1* seq = Asn1::newSequence();
    Asn1* set = Asn1::newSet();
    // value may be null, so callers can pass a constructor's result unchecked. It is released on
    // failure, which means it is used up whatever the outcome and must not be touched afterwards.
    if (!seq || !set || !value) {
        if (seq) seq->decRefCount();
        if (set) set->decRefCount();
        if (value) value->decRefCount();
        return nullptr;
    }
    set->AppendPart(value);
    seq->AppendPart(Asn1::newOid(oid));
    seq->AppendPart(set);
    return seq;
}

// One entry of the S/MIME capabilities. rc2Bits is written as the parameter that tells RC2 key
// sizes apart; 0 leaves the parameter out.
Asn1* capability(const char* oid, int rc2Bits)
{
    Asn1* seq = Asn1::newSequence();
    if (!seq) return nullptr;
    seq->AppendPart(Asn1::newOid(oid));
    if (rc2Bits) seq->AppendPart(Asn1::newInteger(rc2Bits));
    return seq;
}

// The current UTC time as UTCTime (GeneralizedTime past 2049).
Asn1* signingTimeNow()
{
    std::time_t now = std::time(nullptr);
    struct tm g;
    gmtime_r(&now, &g);
    char text[32];
    const int year = g.tm_year + 1900;
    // UTCTime has two year digits, which stand for 1950 to 2049: 5 March 2031, 07:08:09 becomes
    // "310305070809Z". From 2050 on the year needs all four digits and the other time type. tm_mon
    // counts from 0, hence the + 1.
    if (year >= 1950 && year < 2050) {
        std::snprintf(text, sizeof(text), "%02d%02d%02d%02d%02d%02dZ", year % 100, g.tm_mon + 1, g.tm_mday, g.tm_hour,
                      g.tm_min, g.tm_sec);
        return Asn1::newAsnString(Asn1::kTagUtcTime, text);
    }
    std::snprintf(text, sizeof(text), "%04d%02d%02d%02d%02d%02dZ", year, g.tm_mon + 1, g.tm_mday, g.tm_hour, g.tm_min,
                  g.tm_sec);
    return Asn1::newAsnString(Asn1::kTagGeneralizedTime, text);
}

// The digest of bytes under the id; false for ids without a PKCS#7 OID.
bool digestOf(int hashId, const DataBuffer& data, DataBuffer& out)
{
    // The OID table doubles as the list of accepted hashes; an id that is not in it returns before
    // out is touched.
    if (!Pkcs7::hashIdToDigestOid(hashId)) return false;
    _vnHash::doHash(data.getData2(), (int)data.getSize(), hashId, out);
    return true;
}

// The signature algorithm of a SignerInfo agrees with a DSA or ECDSA key:
// id-dsa or dsa-with-SHA1/224/256/384/512, and ecdsa-with-* or the bare
// id-ecPublicKey some signers write. The hash is always the SignerInfo's
// digest algorithm, whatever hash the signature OID names.
bool isDsaSigOid(const StringBuffer& oid)
{
    static const char* const kOids[] = {"1.2.840.10040.4.1",      "1.2.840.10040.4.3",      "2.16.840.1.101.3.4.3.1",
                                        "2.16.840.1.101.3.4.3.2", "2.16.840.1.101.3.4.3.3", "2.16.840.1.101.3.4.3.4"};
    for (const char* o : kOids)
        if (oid.equals(o)) return true;
    return false;
}

bool isEcdsaSigOid(const StringBuffer& oid)
{
    // The prefix takes in ecdsa-with-SHA1 (4.1) as well as the SHA-2 variants (4.3.x). Its final
    // dot keeps an arc such as 1.2.840.10045.40 from matching.
    return oid.beginsWith("1.2.840.10045.4.") || oid.equals("1.2.840.10045.2.1");
}

// rsaEncryption, or an RSA PKCS#1 v1.5 signature OID (md2, md5, sha1,
// sha224, sha256, sha384, sha512 with RSA; the OIW sha1WithRSA).
bool isRsaSigOid(const StringBuffer& oid)
{
    // RSASSA-PSS (1.2.840.113549.1.1.10) is not in the list; verifySigners reports it separately.
    static const char* const kOids[] = {"1.2.840.113549.1.1.1",  "1.2.840.113549.1.1.2",  "1.2.840.113549.1.1.4",
                                        "1.2.840.113549.1.1.5",  "1.2.840.113549.1.1.11", "1.2.840.113549.1.1.12",
                                        "1.2.840.113549.1.1.13", "1.2.840.113549.1.1.14", "1.3.14.3.2.29"};
    for (const char* o : kOids)
        if (oid.equals(o)) return true;
    return false;
}

// "SHA256", "MD5", ... for the digest-mismatch messages.
void shortHashName(int hashId, StringBuffer& out)
{
    _vnHash::hashName(hashId, out);
    out.removeCharOccurances('-');
}

// The CAdES signature policy identifier: policy OID, the hash of the
// policy document (its algorithm told by the hash's length) and the URI.
Asn1* policyAttribute(_clsCades& cades, LogBase& log)
{
    DataBuffer hash;
    _clsEncode b64;
    XString hashText;
    hashText.copyFromX(cades.m_cadesSigPolicyHash);
    b64.decodeBinary(hashText, hash, false, log);
    const char* hashOid = "1.3.14.3.2.26";
    // 16 bytes mean MD5, 32 SHA-256, 48 SHA-384 and 64 SHA-512. Other lengths, the 20 bytes of
    // SHA-1 among them, keep the OID set above.
    switch (hash.getSize()) {
    case 16: hashOid = "1.2.840.113549.2.5"; break;
    case 32: hashOid = "2.16.840.1.101.3.4.2.1"; break;
    case 48: hashOid = "2.16.840.1.101.3.4.2.2"; break;
    case 64: hashOid = "2.16.840.1.101.3.4.2.3"; break;
    default: break;
    }
    Asn1* policyId = Asn1::newSequence();
    Asn1* otherHash = Asn1::newSequence();
    Asn1* qualifiers = Asn1::newSequence();
    Asn1* qualifier = Asn1::newSequence();
    // The four sequences are made before any is nested, so a failure can release each one by
    // itself. After nesting, a child is freed through its parent and must not be released again.
    if (!policyId || !otherHash || !qualifiers || !qualifier) {
        for (Asn1* a : {policyId, otherHash, qualifiers, qualifier})
            if (a) a->decRefCount();
        return nullptr;
    }
    otherHash->AppendPart(algId(hashOid, false));
    otherHash->AppendPart(Asn1::newOctetString(hash.getData2(), hash.getSize()));
    // This qualifier type marks the IA5String after it as the URI where the policy document can be
    // found.
    qualifier->AppendPart(Asn1::newOid("1.2.840.113549.1.9.16.5.1"));
    qualifier->AppendPart(Asn1::newAsnString(Asn1::kTagIa5String, cades.m_cadesSigPolicyUri.getUtf8()));
    qualifiers->AppendPart(qualifier);
    policyId->AppendPart(Asn1::newOid(cades.m_cadesSigPolicyId.getUtf8()));
    policyId->AppendPart(otherHash);
    policyId->AppendPart(qualifiers);
    return attribute("1.2.840.113549.1.9.16.2.15", policyId);
}

// ESS signing certificate: SHA-1 of the certificate and its issuer and
// serial number.
Asn1* signingCertAttribute(Certificate& cert, LogBase& log)
{
    DataBuffer sha1;
    // Hash id 1 is SHA-1, the hash this form of the attribute is defined with; it does not follow
    // the hash chosen for the signature.
    _vnHash::doHash(cert.getDer().getData2(), (int)cert.getDer().getSize(), 1, sha1);
    unsigned used = 0;
    // The issuer is decoded from the certificate's own bytes rather than rebuilt from its parts,
    // so string types and the order of the names stay as the certificate has them.
    Asn1* issuer = Asn1::DecodeToAsn(cert.x509().issuerDer().getData2(), cert.x509().issuerDer().getSize(), used, log);
    // directoryName is choice [4] of a GeneralName. The tag is explicit, because a Name is itself
    // a CHOICE, so the issuer's whole SEQUENCE goes inside it.
    Asn1* directoryName = Asn1::newContextSpecificContructed(4);
    Asn1* generalNames = Asn1::newSequence();
    Asn1* issuerSerial = Asn1::newSequence();
    Asn1* certId = Asn1::newSequence();
    Asn1* certs = Asn1::newSequence();
    Asn1* signingCert = Asn1::newSequence();
    if (!issuer || !directoryName || !generalNames || !issuerSerial || !certId || !certs || !signingCert) {
        for (Asn1* a : {issuer, directoryName, generalNames, issuerSerial, certId, certs, signingCert})
            if (a) a->decRefCount();
        return nullptr;
    }
    directoryName->AppendPart(issuer);
    generalNames->AppendPart(directoryName);
    issuerSerial->AppendPart(generalNames);
    // The serial's bytes become the INTEGER's content unchanged, which preserves a leading 00 and
    // numbers too long for a machine integer.
    issuerSerial->AppendPart(Asn1::newPrimitive(Asn1::kUniversal, Asn1::kTagInteger,
                                                cert.x509().serialBytes().getData2(),
                                                cert.x509().serialBytes().getSize()));
    certId->AppendPart(Asn1::newOctetString(sha1.getData2(), sha1.getSize()));
    certId->AppendPart(issuerSerial);
    certs->AppendPart(certId);
    signingCert->AppendPart(certs);
    return attribute("1.2.840.113549.1.9.16.2.12", signingCert);
}

// The signed attributes in DER order: each attribute's encoding, sorted as
// a SET OF must be.
struct EncodedAttr {
    // A counted reference that the struct does not release; makeSignerInfo passes it to the
    // attribute sets or drops it.
    Asn1* node;
    DataBuffer der;
};

// One SignerInfo for the certificate; false (with the reason logged) when
// it has no usable RSA key.
Asn1* makeSignerInfo(Certificate& cert, int hashId, const DataBuffer& digest, _clsCades& cades, LogBase& log)
{
    // The order matters: the attributes are built, encoded and sorted, their SET encoding is
    // hashed and signed, and only then is the SignerInfo put together around them. The caller owns
    // the result.
    LogContextExitor ctx(log, "signerInfo");
    DataBuffer keyDer;
    keyDer.setSecure(true);
    bool keyElsewhere = false;
    if (!cert.getPrivateKeyAsDER(keyDer, keyElsewhere, log)) {
        log.LogError("Certificate does not have the associated private key.");
        return nullptr;
    }
    _vnPublicKey key;
    if (!key.loadAnyDer(keyDer, log) || !key.isRsa() || !key.isPrivateKey()) {
        keyDer.secureClear();
        log.LogError("Invalid RSA DER private key.");
        return nullptr;
    }
    // The DER is wiped as soon as the key object has been loaded from it; the failing branch above
    // does the same.
    keyDer.secureClear();

    std::vector<Asn1*> attrs;
    // An attribute that cannot be built is kept as a null entry, so the encoding loop turns it
    // into a failure of the signer instead of leaving the attribute out unnoticed.
    attrs.push_back(attribute("1.2.840.113549.1.9.3", Asn1::newOid(kOidData)));
    attrs.push_back(attribute("1.2.840.113549.1.9.5", signingTimeNow()));
    // This ties the signature to the content: the RSA operation covers only the hash of the
    // attributes, and the content is covered through the digest stored here.
    attrs.push_back(attribute("1.2.840.113549.1.9.4", Asn1::newOctetString(digest.getData2(), digest.getSize())));
    // The policy attribute needs both an id and a URI. Without them a CAdES signature still gets
    // its signing certificate attribute.
    if (cades.m_cadesEnabled && !cades.m_cadesSigPolicyId.isEmpty() && !cades.m_cadesSigPolicyUri.isEmpty())
        attrs.push_back(policyAttribute(cades, log));
    if (cades.m_cadesEnabled) attrs.push_back(signingCertAttribute(cert, log));
    Asn1* caps = Asn1::newSequence();
    if (caps) {
        // The order states preference, strongest first: AES-128, triple DES, RC2 with 128 and 64
        // bits, DES, and RC2 with 40 bits.
        caps->AppendPart(capability("2.16.840.1.101.3.4.1.2", 0));
        caps->AppendPart(capability("1.2.840.113549.3.7", 0));
        caps->AppendPart(capability("1.2.840.113549.3.2", 128));
        caps->AppendPart(capability("1.2.840.113549.3.2", 64));
        caps->AppendPart(capability("1.3.14.3.2.7", 0));
        caps->AppendPart(capability("1.2.840.113549.3.2", 40));
    }
    attrs.push_back(attribute("1.2.840.113549.1.9.15", caps));
    // The signer's certificate is named twice as the one to encrypt replies to: here as a plain
    // issuer and serial number, and below under the S/MIME attribute as its choice [0].
    attrs.push_back(attribute("1.3.6.1.4.1.311.16.4", Pkcs7::newIssuerAndSerial(cert, log)));
    Asn1* pref = Asn1::newContextSpecificContructed(0);
    if (pref) {
        Asn1Owner ias(Pkcs7::newIssuerAndSerial(cert, log));
        for (int i = 0; ias && i < ias->numAsnParts(); ++i) {
            // The [0] is implicit and takes the place of the SEQUENCE tag, so the issuer and the
            // serial go directly under it. ias still owns both parts and releases them at the end
            // of the block, so each needs a reference of its own for pref.
            ias->getAsnPart(i)->incRefCount();
            pref->AppendPart(ias->getAsnPart(i));
        }
    }
    attrs.push_back(attribute("1.2.840.113549.1.9.16.2.11", pref));

    std::vector<std::unique_ptr<EncodedAttr>> encoded;
    bool ok = true;
    for (Asn1* a : attrs) {
        if (!a) {
            ok = false;
            continue;
        }
        encoded.emplace_back(new EncodedAttr{a, DataBuffer()});
        a->EncodeToDer(encoded.back()->der, false, log);
    }
    // DER orders the elements of a SET OF by their encoded bytes. The length follows the tag, so
    // an attribute that begins 30 18 comes before one that begins 30 1C. Both forms built below
    // share this order, so a verifier that re-encodes the attributes gets the bytes that were
    // hashed.
    std::sort(encoded.begin(), encoded.end(),
              [](const std::unique_ptr<EncodedAttr>& x, const std::unique_ptr<EncodedAttr>& y) {
                  return std::lexicographical_compare(x->der.getData2(), x->der.getData2() + x->der.getSize(),
                                                      y->der.getData2(), y->der.getData2() + y->der.getSize());
              });
    // The same nodes go under two parents: the SET gives the encoding that is hashed, and the [0]
    // is the form stored in the SignerInfo. The signature is defined over the SET tag, not over
    // the [0] that a reader sees.
    Asn1Owner signedAttrs(Asn1::newContextSpecificContructed(0));
    Asn1Owner set(Asn1::newSet());
    for (auto& e : encoded) {
        if (signedAttrs && set) {
            // Each parent releases its children, so the node needs a second reference before the
            // second append.
            e->node->incRefCount();
            set->AppendPart(e->node);
            signedAttrs->AppendPart(e->node);
        } else {
            e->node->decRefCount();
        }
    }
    DataBuffer setDer, toSign, sig;
    // ok is looked at only here, after the loop has handed over or dropped every node; returning
    // earlier would leak them.
    if (!ok || !signedAttrs || !set || !set->EncodeToDer(setDer, false, log) || !digestOf(hashId, setDer, toSign)) {
        log.LogError("Failed to build the signed attributes.");
        return nullptr;
    }
    // Takes the finished hash, not the attributes. hashId goes along because PKCS#1 v1.5 wraps the
    // hash in a DigestInfo that names its algorithm, and it has to match the digest algorithm
    // written below.
    if (!Rsa2::padAndSignHash(toSign.getData2(), toSign.getSize(), 1, hashId, *key.getRsaKey_careful(), 1, true, sig,
                              log))
        return nullptr;

    Asn1* si = Asn1::newSequence();
    if (!si) return nullptr;
    // Version 1 goes with a signer named by issuer and serial number.
    si->AppendPart(Asn1::newInteger(1));
    si->AppendPart(Pkcs7::newIssuerAndSerial(cert, log));
    si->AppendPart(algId(Pkcs7::hashIdToDigestOid(hashId), true));
    // release gives the reference to the SignerInfo; without it the Asn1Owner would drop the
    // attributes a second time.
    si->AppendPart(signedAttrs.release());
    si->AppendPart(algId(kRsaEncryption, true));
    si->AppendPart(Asn1::newOctetString(sig.getData2(), sig.getSize()));
    return si;
}

// Adds a certificate to the [0] set once (by its DER).
void addCert(Asn1& certs, std::vector<const DataBuffer*>& seen, Certificate& cert, LogBase& log)
{
    // seen holds pointers to the certificates' own DER buffers, so each certificate added has to
    // outlive the vector.
    for (const DataBuffer* d : seen)
        if (d->equals(cert.getDer())) return;
    unsigned used = 0;
    Asn1* node = Asn1::DecodeToAsn(cert.getDer().getData2(), cert.getDer().getSize(), used, log);
    // Only a certificate that made it into the set is recorded, so a failed one does not block a
    // later copy.
    if (node && certs.AppendPart(node)) seen.push_back(&cert.getDer());
}

}  // namespace

// Reads and hashes the content once and gives the same digest to every signer, then nests the
// certificates and SignerInfos in a SignedData and that in a ContentInfo. out is filled by the
// final encoding, so a failure before it leaves it empty.
bool Pkcs7::createPkcs7Signature(DataSource& content, bool detached, int hashId, bool includeCertChain,
                                 bool buildChain, _clsCades& cades, ExtPtrArray& signers, SystemCerts& store,
                                 DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "createPkcs7Signature");
    out.clear();
    const char* digestOid = hashIdToDigestOid(hashId);
    // Checked before the content is read, so an unsupported hash does not use up the source.
    if (!digestOid) {
        StringBuffer name;
        _vnHash::hashName(hashId, name);
        log.LogError("Failed to digest data for PKCS7 signature.");
        log.LogInfo("PKCS7 signatures take sha1, sha256, sha384, sha512, md5 or md2 as HashAlgorithm.");
        log.LogDataLong("hashAlgId", hashId);
        return false;
    }
    DataBuffer digest, copy;
    copy.setSecure(true);
    // The pass that hashes the content also fills copy, so the embedded bytes are the ones that
    // were hashed. A detached signature passes null and holds no copy in memory.
    if (!_vnHash::hashDataSource(content, hashId, detached ? nullptr : &copy, digest, nullptr, log)) {
        log.LogError("Failed to digest data for PKCS7 signature.");
        return false;
    }

    Asn1Owner certs(Asn1::newContextSpecificContructed(0));
    Asn1Owner infos(Asn1::newSet());
    if (!certs || !infos) return false;
    std::vector<const DataBuffer*> seen;
    // The chains live until the function returns, because seen points into the DER of their
    // certificates.
    std::vector<std::unique_ptr<ClsCertChain, void (*)(ClsCertChain*)>> chains;
    bool allSigned = true;
    for (int i = 0; i < signers.getSize(); ++i) {
        Certificate* cert = CertificateHolder::getNthCert(signers, i, log);
        if (!cert) continue;
        addCert(*certs.get(), seen, *cert, log);
        // The signer's own certificate has gone in whatever the flags say. Its issuers follow only
        // when both flags are set, and a self-issued certificate has none to look for.
        if (includeCertChain && buildChain && !cert->isIssuerSelf(log)) {
            ClsCertChain* chain = ClsCertChain::constructCertChain(cert, store, false, log);
            if (!chain) {
                log.LogError("Failed to build certificate chain");
                return false;
            }
            chains.emplace_back(chain, [](ClsCertChain* c) { c->deleteSelf(); });
            // Starts at 1 to pass over the signer's certificate; an issuer shared by several
            // signers is kept once by addCert.
            for (int k = 1; k < chain->get_NumCerts(); ++k)
                if (Certificate* c = chain->getCert_doNotDelete(k, log)) addCert(*certs.get(), seen, *c, log);
        }
        Asn1* si = makeSignerInfo(*cert, hashId, digest, cades, log);
        // The loop goes on after a failure so that the log shows each signer that could not sign.
        // A single failure is still enough to refuse the message, and so is a list that gave no
        // signer at all.
        if (!si) {
            allSigned = false;
            continue;
        }
        infos->AppendPart(si);
    }
    if (!allSigned || infos->numAsnParts() == 0) {
        log.LogError("Failed to create one or more SignerInfos...");
        return false;
    }

    Asn1Owner sd(Asn1::newSequence());
    Asn1* digestAlgs = Asn1::newSet();
    Asn1* encap = Asn1::newSequence();
    if (!sd || !digestAlgs || !encap) {
        if (digestAlgs) digestAlgs->decRefCount();
        if (encap) encap->decRefCount();
        return false;
    }
    // One entry is enough, since all signers here use the same hash.
    digestAlgs->AppendPart(algId(digestOid, true));
    encap->AppendPart(Asn1::newOid(kOidData));
    // A detached signature states only the content type; an opaque one adds the content as an
    // OCTET STRING inside an explicit [0].
    if (!detached) {
        Asn1* explicit0 = Asn1::newContextSpecificContructed(0);
        if (explicit0) {
            explicit0->AppendPart(Asn1::newOctetString(copy.getData2(), copy.getSize()));
            encap->AppendPart(explicit0);
        }
    }
    sd->AppendPart(Asn1::newInteger(1));
    sd->AppendPart(digestAlgs);
    sd->AppendPart(encap);
    // The certificates field is optional, so it is left out when nothing was added rather than
    // written as an empty [0].
    if (certs->numAsnParts()) sd->AppendPart(certs.release());
    sd->AppendPart(infos.release());

    Asn1Owner ci(Asn1::newSequence());
    Asn1* explicit0 = Asn1::newContextSpecificContructed(0);
    if (!ci || !explicit0) {
        if (explicit0) explicit0->decRefCount();
        return false;
    }
    // An explicit [0] wraps the whole SignedData, and the content type has to stand before it in
    // the ContentInfo.
    explicit0->AppendPart(sd.release());
    ci->AppendPart(Asn1::newOid(kOidSignedData));
    ci->AppendPart(explicit0);
    copy.secureClear();
    return ci->EncodeToDer(out, false, log);
}

// ---- verification ----

bool Pkcs7::verifySigners(DataSource* content, SystemCerts& store, LogBase& log)
{
    // Has to run before the loop, which relies on each signer's m_cert. A null content means that
    // the embedded m_content is checked. A signer that fails clears ok and the loop moves on, so
    // the log covers the others as well, and the result is true only if every signer passed.
    findSignerCerts(store, log);
    if (m_signers.getSize() == 0) {
        log.LogError("The signature has no SignerInfo.");
        return false;
    }
    // One digest of the content per digest algorithm the signers use.
    std::vector<std::pair<int, DataBuffer*>> digests;
    // digests points to buffers owned here. They sit behind unique_ptr, so the vector can grow
    // without moving them and the pointers stay valid.
    std::vector<std::unique_ptr<DataBuffer>> owned;
    bool ok = true;
    for (int i = 0; i < m_signers.getSize(); ++i) {
        Pkcs7SignerInfo* si = signerInfo(i);
        LogContextExitor ctx(log, "signerInfo");
        // Trouble already recorded for the attributes refuses the signer before any hashing is
        // done.
        if (si->m_attrError.getSize()) {
            log.LogError(si->m_attrError.getString());
            ok = false;
            continue;
        }
        const int hashId = digestOidToHashId(si->m_digestOid.getString());
        if (!hashId) {
            log.LogError("Unrecognized digest OID");
            log.LogDataSb("digestOid", si->m_digestOid);
            ok = false;
            continue;
        }
        // MD5 and MD2 collide at will (RFC 6151): a signature over such a
        // digest proves nothing.
        if (hashId == 4 || hashId == 5) {
            StringBuffer name, why("The signature's digest algorithm is ");
            shortHashName(hashId, name);
            why.append(name);
            why.append(", which is refused: MD2 and MD5 digests can be forged through hash collisions.");
            log.LogError(why.getString());
            log.LogDataSb("digestOid", si->m_digestOid);
            ok = false;
            continue;
        }
        DataBuffer* contentDigest = nullptr;
        for (auto& d : digests)
            if (d.first == hashId) contentDigest = d.second;
        if (!contentDigest) {
            owned.emplace_back(new DataBuffer());
            contentDigest = owned.back().get();
            if (content) {
                // The source is read again from its start for each further digest algorithm, so it
                // has to be rewindable. Two SHA-256 signers and one SHA-1 signer take two passes.
                content->_rewindDataSource();
                if (!_vnHash::hashDataSource(*content, hashId, nullptr, *contentDigest, nullptr, log)) {
                    log.LogError("Failed to digest the signed content.");
                    // Unlike a signer's own fault, a source that cannot be read ends the whole
                    // check at once.
                    return false;
                }
            } else {
                _vnHash::doHash(m_content.getData2(), (int)m_content.getSize(), hashId, *contentDigest);
            }
            digests.emplace_back(hashId, contentDigest);
        }
        DataBuffer toVerify;
        // With signed attributes there are two links to test: the message digest must equal the
        // content's digest, and the signature must cover the attributes. Without the first test, a
        // good signature over the attributes would say nothing about this content. Without
        // attributes, the signature covers the content digest directly.
        if (si->m_hasSignedAttrs) {
            if (!si->m_hasMessageDigest || !si->m_messageDigest.equals(*contentDigest)) {
                StringBuffer msg;
                shortHashName(hashId, msg);
                msg.append(" message digest does not match.");
                log.LogError(msg.getString());
                ok = false;
                continue;
            }
            digestOf(hashId, si->m_signedAttrsDer, toVerify);
        } else {
            toVerify.append(*contentDigest);
        }
        if (!si->m_cert) {
            log.LogError("Cannot find the signing certificate.");
            ok = false;
            continue;
        }
        DataBuffer spki;
        _vnPublicKey key;
        if (!si->m_cert->x509().get_PublicKey(spki, log) || !key.loadAnyDer(spki, log)) {
            log.LogError("Failed to load the signing certificate's public key.");
            ok = false;
            continue;
        }
        if (log.m_verbose) log.LogDataSb("signatureAlgorithm", si->m_sigAlgOid);
        bool verified = false;
        // Tested ahead of the general match so that the log gives the actual reason instead of a
        // key that does not fit.
        if (key.isRsa() && si->m_sigAlgOid.equals("1.2.840.113549.1.1.10")) {
            log.LogError("RSASSA-PSS signatures are not supported.");
            ok = false;
            continue;
        }
        // The certificate's key picks the engine, and the signature OID has to belong to the same
        // family. The engines report through verified, which starts as false, so a call that gives
        // up early counts as a bad signature.
        if (key.isRsa() && isRsaSigOid(si->m_sigAlgOid)) {
            Rsa2::verifyHash(si->m_signature.getData2(), si->m_signature.getSize(), toVerify.getData2(),
                             toVerify.getSize(), 1, hashId, verified, *key.getRsaKey_careful(), 0, log);
        } else if (key.isDsa() && isDsaSigOid(si->m_sigAlgOid)) {
            // Both engines cut the hash to the bit length of the group order.
            Dsa::verify_hash(si->m_signature.getData2(), si->m_signature.getSize(), toVerify.getData2(),
                             toVerify.getSize(), *key.getDsaKey_careful(), verified, log);
        } else if (key.isEcc() && isEcdsaSigOid(si->m_sigAlgOid)) {
            key.getEccKey_careful()->verifyHash(si->m_signature.getData2(), si->m_signature.getSize(),
                                                toVerify.getData2(), toVerify.getSize(), verified, log);
        } else {
            log.LogError("The signature algorithm does not fit the signing certificate's key.");
            log.LogDataSb("signatureAlgorithm", si->m_sigAlgOid);
            log.LogDataLong("keyType", key.getKeyType());
            ok = false;
            continue;
        }
        if (!verified) {
            log.LogError(si->m_hasSignedAttrs ? "Authenticated attributes DER digest does not match the decrypted digest."
                                              : "The content digest does not match the decrypted digest.");
            ok = false;
            continue;
        }
        if (log.m_verbose) log.LogInfo("Signature verified.");
        // The path is checked only after the signature has held, so a failure here is about trust
        // in the certificate and not about the content.
        if (!verifySignerPath(*si, store, log)) ok = false;
    }
    return ok;
}

// The signer's certificate on a path to a trust anchor, fit for signing
// mail and content, with the TLS anchors: the trusted roots and, with
// TrustSystemCaRoots, the system's CA roots. The message's certificates and
// the store's (those of SetVerifyCert and UseCertVault among them) are
// candidates for the path, never anchors.
bool Pkcs7::verifySignerPath(Pkcs7SignerInfo& si, SystemCerts& store, LogBase& log)
{
    CertPathBuilder builder;
    builder.setStore(&store);
    builder.setTrustSystemRoots(VnSettings::m_trustSystemCaRoots);
    builder.setSignerUse();
    // The signer's certificate goes in ahead of the message's others; nothing else in these calls
    // marks it as the one to verify.
    builder.addSentCert(si.m_cert);
    LogNull quiet;
    for (int i = 0; i < m_certs.getSize(); ++i)
        builder.addSentCert(CertificateHolder::getNthCert(m_certs, i, quiet));
    // The builder's lines are held back and replayed after the summary, so the log states the
    // outcome first and its details after it.
    HeldLogLines held;
    HeldLog holding(log, held);
    bool trusted = builder.verify(holding);
    if (!trusted) log.LogError("Signature verified, but signing certificate(s) not verified.");
    held.replay(log);
    if (!trusted)
        log.LogInfo("Certificates given with SetVerifyCert or UseCertVault only help to build the signer's path: "
                    "they are never trusted as its root.");
    return trusted;
}

// The given content is the one that is hashed; content embedded in the message, if there is any,
// plays no part.
bool Pkcs7::verifyDetachedSignature(DataSource& content, SystemCerts& store, LogBase& log)
{
    LogContextExitor ctx(log, "verifyDetachedSignature");
    if (!isSignedData()) {
        log.LogError("Cannot verify detached signature -- not a PKCS7 SignedData object.");
        return false;
    }
    return verifySigners(&content, store, log);
}

bool Pkcs7::verifyOpaqueSignature(DataBuffer& outContent, SystemCerts& store, LogBase& log)
{
    LogContextExitor ctx(log, "verifyOpaqueSignature");
    outContent.clear();
    if (!isSignedData()) {
        log.LogError("Cannot verify opaque signature -- not a PKCS7 SignedData object.");
        return false;
    }
    // This tests for presence, not size: a message that carries empty content goes on to
    // verification and yields zero bytes.
    if (!m_hasContent) {
        log.LogError("The signature has no encapsulated content.");
        return false;
    }
    // The content is handed out only after every signer and its path have passed; until then
    // outContent stays empty.
    if (!verifySigners(nullptr, store, log)) return false;
    return outContent.append(m_content);
}

// Gives the signature bytes as the message holds them. Nothing is verified here, so a result does
// not mean that the signature is good.
bool Pkcs7::getSignerEncryptedDigest(int index, DataBuffer& out, SystemCerts& /*store*/, LogBase& log)
{
    out.clear();
    if (!isSignedData()) {
        log.LogError("Not a PKCS7 SignedData object.");
        return false;
    }
    Pkcs7SignerInfo* si = signerInfo(index);
    if (!si) {
        log.LogError("No SignerInfo at the given index.");
        log.LogDataLong("index", index);
        return false;
    }
    return out.append(si->m_signature);
}
