/*
 * Parses an X.509 certificate from DER into fields and answers questions about it, including
 * whether its signature verifies with an issuer's key. createFromDer runs loadDer, which keeps its
 * own copy of the bytes and calls parse; the accessors then read the parsed fields, while the
 * signature check reads the signed range straight from the stored bytes. A malformed mandatory
 * field fails the whole load, whereas an unreadable extension only sets a flag. The holder class
 * owns one parsed certificate so that it can be kept in an ExtPtrArray.
 */
#include "cert/VornX509.h"

#include <arpa/inet.h>
#include <cstring>
#include <ctime>
#include <new>

#include "cert/Asn1.h"
#include "cert/CertExtensions.h"
#include "cert/CertFormCheck.h"
#include "cert/Der.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "crypto/Sha1.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"
#include "io/CivilDate.h"
#include "pubkey/Dsa.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"
#include "pubkey/dsa_key.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnCurveKey.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnPublicKey.h"

namespace {

const char* const kOidSubjectAltName = "2.5.29.17";
const char* const kOidBasicConstraints = "2.5.29.19";

// Reads exactly n ASCII digits as a decimal number, or gives -1 for any other byte: "07" gives 7,
// "+7" gives -1. parseTime relies on the -1 failing its range test.
int digits(const unsigned char* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

// RFC 5280 4.1.2.5: a UTCTime is exactly YYMMDDHHMMSSZ (YY 50-99 in the
// 1900s, 00-49 in the 2000s), a GeneralizedTime exactly YYYYMMDDHHMMSSZ: no
// fraction, no offset, the seconds present. Seconds since 1970; false,
// logged, for any other text or a field out of its range.
bool parseTime(Asn1* t, int64_t& out, LogBase& log)
{
    const bool utc = t && t->isUniversal(Asn1::kTagUtcTime);
    const bool general = t && t->isUniversal(Asn1::kTagGeneralizedTime);
    const DataBuffer* c = t ? t->contentPtr() : nullptr;
    if (!c || (!utc && !general)) {
        log.LogError("Certificate validity time is not a UTCTime or GeneralizedTime.");
        return false;
    }
    const unsigned char* p = c->getData2();
    const unsigned n = c->getSize();
    const unsigned yearLen = utc ? 2 : 4;
    // The fields stay at -1 unless the length and the final Z are right, so text of the wrong
    // shape fails the same range test as a bad digit.
    int year = -1, mon = -1, day = -1, hour = -1, min = -1, sec = -1;
    // After the year come ten digits, MMDDHHMMSS, and the Z, which makes 13 bytes for a UTCTime
    // and 15 for a GeneralizedTime. Testing the length first also keeps p[n - 1] from being read
    // on empty content.
    if (n == yearLen + 11 && p[n - 1] == 'Z') {
        year = digits(p, (int)yearLen);
        mon = digits(p + yearLen, 2);
        day = digits(p + yearLen + 2, 2);
        hour = digits(p + yearLen + 4, 2);
        min = digits(p + yearLen + 6, 2);
        sec = digits(p + yearLen + 8, 2);
    }
    // 49 becomes 2049 and 50 becomes 1950. A failed year must stay at -1, since adding 1900 would
    // turn it into a plausible 1899.
    if (utc && year >= 0)
        year += year < 50 ? 2000 : 1900;
    // The order matters: daysInMonth is reached only with a year and a month already found in
    // range. A leap second, written as 60, is refused.
    if (year < 0 || mon < 1 || mon > 12 || day < 1 || day > civil::daysInMonth(year, mon) || hour < 0 || hour > 23 ||
        min < 0 || min > 59 || sec < 0 || sec > 59) {
        log.LogError(utc ? "Invalid UTCTime in certificate validity." :
                           "Invalid GeneralizedTime in certificate validity.");
        log.LogDataHex("time", p, n);
        return false;
    }
    out = civil::secondsFromCivil(year, mon, day, hour, min, sec);
    return true;
}

// Ties a signature algorithm OID to the kind of key it needs and the hash it signs. The hash ids
// are the engine's own numbers and do not follow digest size: 7 is SHA-256, 2 is SHA-384 and 3 is
// SHA-512.
struct SigAlg {
    const char* oid;
    int keyKind;  // 1 RSA, 2 DSA, 3 ECDSA
    int hashId;
};

// Holds only algorithms whose OID alone fixes the hash. RSASSA-PSS names its hash in its
// parameters and Ed25519 is given the message itself, so verifyCertSignature handles those two
// OIDs apart from the table.
const SigAlg kSigAlgs[] = {
    { "1.2.840.113549.1.1.2", 1, 4 },   { "1.2.840.113549.1.1.4", 1, 5 },  { "1.2.840.113549.1.1.5", 1, 1 },
    { "1.3.14.3.2.29", 1, 1 },          { "1.2.840.113549.1.1.11", 1, 7 }, { "1.2.840.113549.1.1.12", 1, 2 },
    { "1.2.840.113549.1.1.13", 1, 3 },  { "1.2.840.10040.4.3", 2, 1 },     { "2.16.840.1.101.3.4.3.2", 2, 7 },
    { "1.2.840.10045.4.1", 3, 1 },      { "1.2.840.10045.4.3.2", 3, 7 },   { "1.2.840.10045.4.3.3", 3, 2 },
    { "1.2.840.10045.4.3.4", 3, 3 },
};

const char kOidRsaPss[] = "1.2.840.113549.1.1.10";
const char kOidEd25519[] = "1.3.101.112";

// A signature's RSASSA-PSS-params (RFC 4055 3.1), through the one reader
// of them: SHA-256, SHA-384 or SHA-512 with MGF1 over the same hash (the
// only form this engine, and RFC 8446's rsa_pss schemes, use). Absent
// parameters or hash mean SHA-1, refused like every SHA-1 signature.
bool readPssSignatureParams(const DataBuffer& params, rsa_key::PssRestriction& p, LogBase& log)
{
    LogNull quiet;
    unsigned used = 0;
    // Empty parameters leave seq null, which parsePssParams receives as absent. Otherwise the
    // decoder must consume every byte, so anything trailing the parameters is refused below.
    Asn1Owner seq(params.getSize() ? Asn1::DecodeToAsn(params.getData2(), params.getSize(), used, quiet) : nullptr);
    if (params.getSize() && (!seq || used != params.getSize())) {
        log.LogError("The RSASSA-PSS parameters are not DER.");
        return false;
    }
    if (!rsa_key::parsePssParams(seq.get(), p, log))
        return false;
    if (!p.restricted || (p.hashId != 7 && p.hashId != 2 && p.hashId != 3) || p.mgf1HashId != p.hashId) {
        log.LogError("Unsupported RSASSA-PSS parameters.");
        log.LogInfo("The hash must be SHA-256, SHA-384 or SHA-512, with MGF1 over the same hash.");
        log.LogDataLong("pssHashAlg", p.hashId);
        log.LogDataLong("pssMgf1HashAlg", p.mgf1HashId);
        return false;
    }
    return true;
}

}  // namespace

VornX509::VornX509()
    : m_tbsOffset(0), m_tbsLen(0), m_version(1), m_notBefore(0), m_notAfter(0), m_unreadableExtension(false)
{
}

VornX509::~VornX509() {}

VornX509* VornX509::createFromDer(const unsigned char* der, unsigned n, LogBase& log)
{
    VornX509* x = new (std::nothrow) VornX509();
    if (!x)
        return nullptr;
    if (!x->loadDer(der, n, log)) {
        delete x;
        return nullptr;
    }
    return x;
}

// Parses the stored DER again instead of copying fields, so the copy has its own buffers and its
// own form check. Null when no DER is held, as after a failed load.
VornX509* VornX509::clone(LogBase& log) const
{
    return createFromDer(m_der.getData2(), m_der.getSize(), log);
}

bool VornX509::loadDer(const unsigned char* der, unsigned n, LogBase& log)
{
    // The extensions, the flag and the form faults are reset here because parse only adds to the
    // first two and never clears them; a second load would otherwise keep results of the first.
    m_der.clear();
    m_extensions.clear();
    m_unreadableExtension = false;
    m_formFaults.clear();
    if (!der || n == 0) {
        log.LogError("Certificate DER is empty.");
        return false;
    }
    if (!m_der.append(der, n))
        return false;
    if (!parse(log)) {
        log.LogError("Failed to parse X.509 certificate.");
        // Emptying the DER marks the object as not loaded, which getDN reports as false. Other
        // fields may still hold what parse had set before it failed.
        m_der.clear();
        return false;
    }
    // Runs only on bytes that parse accepted. What it finds is recorded in m_formFaults and does
    // not fail the load.
    CertFormCheck::check(der, n, m_formFaults);
    return true;
}

// Reads the bytes twice: first just the two outer headers, to locate the signed range, then the
// whole ASN.1 tree for the fields. The fields are taken by position, so the order of the reads
// follows the order in the certificate.
bool VornX509::parse(LogBase& log)
{
    const unsigned char* p = m_der.getData2();
    unsigned n = m_der.getSize();
    DerTlv outer;
    const char* err = nullptr;
    if (!Der::parseTlv(p, n, outer, err) || !outer.constructed || outer.indefinite || outer.tag != 16) {
        log.LogError("Certificate is not a DER SEQUENCE.");
        return false;
    }
    // The TBSCertificate bytes exactly as received: the signature covers them.
    DerTlv tbsHdr;
    if (!Der::parseTlv(p + outer.headerLen, n - outer.headerLen, tbsHdr, err) || tbsHdr.indefinite) {
        log.LogError("Invalid TBSCertificate.");
        return false;
    }
    m_tbsOffset = outer.headerLen;
    // The length covers the TBSCertificate's own header too. With a 4-byte outer header, a 4-byte
    // inner header and 600 content bytes, the offset is 4 and the length 604. An indefinite length
    // was refused above because no such sum could be made from it.
    m_tbsLen = tbsHdr.headerLen + tbsHdr.contentLen;

    unsigned used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(p, n, used, log));
    if (!root || !root->isSequence() || root->numAsnParts() < 3) {
        log.LogError("Invalid certificate structure.");
        return false;
    }
    Asn1* tbs = root->getAsnPart(0);
    Asn1* sigAlg = root->getAsnPart(1);
    Asn1* sig = root->getAsnPart(2);
    if (!tbs->isSequence() || !sigAlg->isSequence() || !sig->isBitString() || !sigAlg->getAsnPart(0) ||
        !sigAlg->getAsnPart(0)->isOid()) {
        log.LogError("Invalid certificate structure.");
        return false;
    }
    StringBuffer oid;
    sigAlg->getAsnPart(0)->GetOid(oid);
    m_sigAlgOid = oid.getString();
    m_sigAlgParams.clear();
    // Stays empty when the algorithm has no parameters. An explicit NULL encodes to the two bytes
    // 05 00 and so counts as present, which matters to the Ed25519 test in verifyCertSignature.
    if (sigAlg->getAsnPart(1))
        sigAlg->getAsnPart(1)->EncodeToDer(m_sigAlgParams, false, log);
    m_signature.clear();
    sig->getBitString(m_signature);

    int i = 0;
    Asn1* a = tbs->getAsnPart(i);
    m_version = 1;
    // The version is optional and is coded one lower than its name, so a coded 2 gives version 3
    // and an absent one version 1. The index moves on only when the tag is there, which keeps the
    // reads below in step.
    if (a && a->isContextSpecific(0)) {
        if (a->getAsnPart(0))
            m_version = (int)a->getAsnPart(0)->asnIntValue() + 1;
        a = tbs->getAsnPart(++i);
    }
    if (!a || !a->isInteger()) {
        log.LogError("Missing certificate serial number.");
        return false;
    }
    m_serial.clear();
    // Kept as content bytes, not as a number, because a serial may be longer than any machine
    // integer.
    a->getAsnContent(m_serial);
    Asn1* tbsSigAlg = tbs->getAsnPart(++i);
    Asn1* issuer = tbs->getAsnPart(++i);
    Asn1* validity = tbs->getAsnPart(++i);
    Asn1* subject = tbs->getAsnPart(++i);
    Asn1* spki = tbs->getAsnPart(++i);
    if (!tbsSigAlg || !issuer || !validity || !subject || !spki || !validity->isSequence() ||
        validity->numAsnParts() != 2 || !spki->isSequence()) {
        log.LogError("Incomplete TBSCertificate.");
        return false;
    }
    if (!m_issuer.loadDnAsn(issuer, log) || !m_subject.loadDnAsn(subject, log))
        return false;
    m_issuerDer.clear();
    m_subjectDer.clear();
    issuer->EncodeToDer(m_issuerDer, false, log);
    subject->EncodeToDer(m_subjectDer, false, log);
    if (!parseTime(validity->getAsnPart(0), m_notBefore, log) ||
        !parseTime(validity->getAsnPart(1), m_notAfter, log)) {
        log.LogError("Invalid certificate validity.");
        return false;
    }
    m_spki.clear();
    spki->EncodeToDer(m_spki, false, log);
    m_keyAlgOid.clear();
    // An unreadable key algorithm leaves m_keyAlgOid empty without failing the load; a key that
    // cannot be used shows up later, when verifyCertSignature loads it.
    Asn1* keyAlg = spki->getAsnPart(0);
    if (keyAlg && keyAlg->isSequence() && keyAlg->getAsnPart(0) && keyAlg->getAsnPart(0)->isOid()) {
        StringBuffer k;
        keyAlg->getAsnPart(0)->GetOid(k);
        m_keyAlgOid = k.getString();
    }
    // The index still stands on the public key, so the loop starts just after it. The optional
    // unique identifiers, tagged 1 and 2, are passed over; extensions sit under tag 3.
    for (++i; i < tbs->numAsnParts(); ++i) {
        Asn1* e = tbs->getAsnPart(i);
        if (!e->isContextSpecific(3))
            continue;
        if (e->numAsnParts() != 1 || !e->getAsnPart(0)->isSequence()) {
            m_unreadableExtension = true;
            continue;
        }
        Asn1* list = e->getAsnPart(0);
        for (int k = 0; k < list->numAsnParts(); ++k) {
            Asn1* ext = list->getAsnPart(k);
            StringBuffer eo;
            // A bad entry is left out while the rest are still read. The flag is then the only
            // sign that m_extensions is not the full list.
            if (!ext->isSequence() || !ext->getAsnPart(0) || !ext->getAsnPart(0)->GetOid(eo)) {
                m_unreadableExtension = true;
                continue;
            }
            Extension x;
            x.oid = eo.getString();
            x.critical = false;
            // The critical flag is left out when false, so the value is part 1, or part 2 after a
            // BOOLEAN. The part count test below then refuses an entry with anything after the
            // value.
            int vi = 1;
            Asn1* v = ext->getAsnPart(vi);
            if (v && v->isUniversal(Asn1::kTagBoolean)) {
                DataBuffer b;
                v->getAsnContent(b);
                // Any non-zero first byte counts as true, not only the FF that DER prescribes.
                x.critical = b.getSize() && b.byteAt(0) != 0;
                v = ext->getAsnPart(++vi);
            }
            if (!v || !v->isOctetString() || ext->numAsnParts() != vi + 1) {
                m_unreadableExtension = true;
                continue;
            }
            // Stores what is inside the OCTET STRING, itself the DER of the extension, which
            // getSubjectAltNames and isCA decode when asked.
            v->getAsnContent(x.value);
            m_extensions.push_back(x);
        }
    }
    return true;
}

// The result tells whether a certificate is loaded, not whether the name has text: an empty
// subject still gives true.
bool VornX509::getDN(bool subject, bool altForm, StringBuffer& out, LogBase&) const
{
    (subject ? m_subject : m_issuer).toDnText(altForm, out);
    return m_der.getSize() != 0;
}

// Compares the two names as text and checks no signature. Whether the certificate really signed
// itself is answered by verifyCertSignature with a null issuer.
bool VornX509::isIssuerSelf(LogBase& log) const
{
    StringBuffer s, i;
    getDN(true, false, s, log);
    getDN(false, false, i, log);
    return s.equals(i);
}

bool VornX509::get_SerialNumber(StringBuffer& out) const
{
    out.clear();
    return m_serial.toHexString(out);
}

bool VornX509::get_PublicKey(DataBuffer& out, LogBase& log) const
{
    out.clear();
    if (m_spki.getSize() == 0) {
        log.LogError("Certificate has no public key.");
        return false;
    }
    return out.append(m_spki);
}

// The hash covers the whole stored DER, signature included, not just the signed part.
bool VornX509::getSha1Thumbprint(StringBuffer& out) const
{
    out.clear();
    DataBuffer h;
    Sha1::sha1_db(m_der, h);
    return h.toHexString(out);
}

// When an OID occurs twice the first extension wins. The data comes without its OCTET STRING
// wrapper, and out is left empty when the OID is not there.
bool VornX509::getExtensionDerDataByOid(const char* oid, DataBuffer& out, LogBase&) const
{
    out.clear();
    for (const Extension& e : m_extensions)
        if (e.oid == oid)
            return out.append(e.value);
    return false;
}

// Each buffer put in ips is newly made and belongs to the caller. Clearing the vector at the start
// drops old pointers without deleting their buffers, so the caller must have freed those first.
void VornX509::getSubjectAltNames(std::vector<std::string>& dnsNames, std::vector<DataBuffer*>& ips) const
{
    dnsNames.clear();
    ips.clear();
    for (const Extension& e : m_extensions) {
        if (e.oid != kOidSubjectAltName)
            continue;
        LogNull nolog;
        unsigned used = 0;
        Asn1Owner names(Asn1::DecodeToAsn(e.value.getData2(), e.value.getSize(), used, nolog));
        // An alternative name extension that does not decode adds no names, so the caller sees the
        // same result as for one that is absent.
        if (!names || !names->isSequence())
            continue;
        for (int i = 0; i < names->numAsnParts(); ++i) {
            Asn1* gn = names->getAsnPart(i);
            // DNS names and IP addresses are primitive values with context tags 2 and 7.
            // Constructed forms, such as a directory name, are skipped.
            if (gn->tagClass() != Asn1::kContextSpecific || gn->isConstructed())
                continue;
            DataBuffer v;
            gn->getAsnContent(v);
            // The length is passed explicitly so that a zero byte inside the name is kept: the
            // three bytes a, 0, b give a string of length 3, not "a".
            if (gn->tagNumber() == 2)
                dnsNames.push_back(std::string((const char*)v.getData2(), v.getSize()));
            else if (gn->tagNumber() == 7) {
                DataBuffer* ip = DataBuffer::createNewObject();
                if (ip) {
                    ip->append(v);
                    ips.push_back(ip);
                }
            }
        }
    }
}

// The first basicConstraints extension decides. Its CA flag is left out when false, so an empty
// SEQUENCE means not a CA, and so does a certificate without the extension.
bool VornX509::isCA() const
{
    for (const Extension& e : m_extensions) {
        if (e.oid != kOidBasicConstraints)
            continue;
        LogNull nolog;
        unsigned used = 0;
        Asn1Owner bc(Asn1::DecodeToAsn(e.value.getData2(), e.value.getSize(), used, nolog));
        if (!bc || !bc->isSequence() || !bc->getAsnPart(0) || !bc->getAsnPart(0)->isUniversal(Asn1::kTagBoolean))
            return false;
        DataBuffer b;
        bc->getAsnPart(0)->getAsnContent(b);
        return b.getSize() && b.byteAt(0) != 0;
    }
    return false;
}

bool VornX509::isCertExpired(LogBase&) const { return isExpiredAt((int64_t)time(nullptr)); }

// With a null issuer the certificate is checked against its own key. Only the signature is judged:
// names, validity dates and the issuer's CA flag play no part, so a caller building a chain has to
// test those separately.
bool VornX509::verifyCertSignature(const VornX509* issuer, LogBase& log) const
{
    LogContextExitor ctx(log, "verifyCertSignature");
    const VornX509* signer = issuer ? issuer : this;
    const SigAlg* alg = nullptr;
    for (const SigAlg& s : kSigAlgs)
        if (m_sigAlgOid == s.oid)
            alg = &s;
    // A local table entry for RSASSA-PSS, whose hash is known only once the parameters are read.
    // Its address tells it apart later from the other RSA entries, which share key kind 1; the PSS
    // branch must therefore come before the plain RSA one.
    SigAlg pss = { kOidRsaPss, 1, 0 };
    rsa_key::PssRestriction pssParams;
    if (m_sigAlgOid == kOidRsaPss) {
        if (!readPssSignatureParams(m_sigAlgParams, pssParams, log))
            return false;
        pss.hashId = pssParams.hashId;
        alg = &pss;
    }
    // RFC 8410 3: Ed25519 signs the TBSCertificate itself, and its
    // AlgorithmIdentifier has no parameters.
    const bool ed25519 = m_sigAlgOid == kOidEd25519;
    if (ed25519 && m_sigAlgParams.getSize()) {
        log.LogError("An Ed25519 signature algorithm must have no parameters.");
        return false;
    }
    if (!alg && !ed25519) {
        log.LogError("Unsupported certificate signature algorithm.");
        log.LogData("sigAlgOid", m_sigAlgOid.c_str());
        return false;
    }
    _vnPublicKey key;
    if (!key.loadAnyDer(signer->m_spki, log)) {
        log.LogError("Failed to load the issuer's public key.");
        return false;
    }
    // checked says that a verification ran to its end, valid what it found. Both must be true at
    // the end, so a routine that fails midway cannot count as a good signature.
    bool valid = false;
    bool checked = false;
    const unsigned char* tbs = m_der.getData2() + m_tbsOffset;
    const unsigned char* sig = m_signature.getData2();
    unsigned sigLen = m_signature.getSize();
    DataBuffer hash;
    // For Ed25519 alg is null and no hash is made.
    if (alg)
        _vnHash::doHash(tbs, (int)m_tbsLen, alg->hashId, hash);
    // If the algorithm is Ed25519 but the key is not, the later branches are all barred by their
    // !ed25519 test, which also keeps them from using the null alg, and the mismatch is reported
    // in the last one.
    if (ed25519 && key.isEd25519())
        checked = valid = key.getCurveKey_careful()->verify(tbs, m_tbsLen, sig, sigLen, log);
    else if (!ed25519 && alg->keyKind == 1 && key.getRsaKey_careful() && alg == &pss) {
        // The salt is the length the parameters name, as every verifier
        // reads them; an RSASSA-PSS signer key's own parameters bound what
        // it may sign (RFC 4055 3.3).
        rsa_key& rsa = *key.getRsaKey_careful();
        const rsa_key::PssRestriction& keyPss = rsa.m_pss;
        if (!keyPss.allows(pssParams.hashId, pssParams.mgf1HashId, pssParams.minSaltLen)) {
            log.LogError("The signature's RSASSA-PSS parameters are outside the issuer key's.");
            keyPss.logLimits(log);
            log.LogDataLong("saltLen", pssParams.minSaltLen);
            return false;
        }
        const unsigned bits = (unsigned)rsa.get_ModulusBitLen();
        DataBuffer block;
        // The signature must fill the modulus rounded up to whole bytes: 256 bytes for 2048 bits,
        // 257 for 2049. On a mismatch valid stays false, and the common failure report below adds
        // the subject DN.
        if (sigLen != (bits + 7) / 8) {
            log.LogError("The RSA signature does not have the modulus's length.");
            log.LogDataLong("sigLen", (long)sigLen);
            checked = true;
        } else if (Rsa2::exptmod(sig, sigLen, 0, rsa, true, block, log)) {
            checked = true;
            valid = Pkcs1::pss_verify_exact(hash.getData2(), hash.getSize(), block.getData2(), block.getSize(),
                                            pss.hashId, bits, (unsigned)pssParams.minSaltLen, log);
        }
    } else if (!ed25519 && alg->keyKind == 1 && key.getRsaKey_careful()) {
        // RFC 4055 1.2: an RSASSA-PSS key signs with RSASSA-PSS alone.
        if (key.getRsaKey_careful()->m_pss.pssKey) {
            log.LogError("An RSASSA-PSS issuer key cannot make a PKCS #1 v1.5 signature.");
            log.LogData("sigAlgOid", m_sigAlgOid.c_str());
            return false;
        }
        checked = Rsa2::verifyHash(sig, sigLen, hash.getData2(), hash.getSize(), 1, alg->hashId, valid,
                                   *key.getRsaKey_careful(), 0, log);
    }
    else if (!ed25519 && alg->keyKind == 2 && key.getDsaKey_careful())
        checked = Dsa::verify_hash(sig, sigLen, hash.getData2(), hash.getSize(), *key.getDsaKey_careful(), valid, log);
    else if (!ed25519 && alg->keyKind == 3 && key.getEccKey_careful())
        checked = key.getEccKey_careful()->verifyHash(sig, sigLen, hash.getData2(), hash.getSize(), valid, log);
    else {
        log.LogError("The issuer's key does not match the signature algorithm.");
        log.LogData("sigAlgOid", m_sigAlgOid.c_str());
        return false;
    }
    if (!checked || !valid) {
        StringBuffer dn;
        getDN(true, false, dn, log);
        log.LogError("Certificate signature is not valid.");
        log.LogDataSb("subjectDN", dn);
        return false;
    }
    return true;
}

bool VornX509::matchesHostName(const char* host, LogBase&) const
{
    return CertExtensions::matchesHostName(*this, host, nullptr, nullptr);
}

void VornX509::logCertInfo(LogBase& log) const
{
    StringBuffer s;
    getDN(true, false, s, log);
    log.LogDataSb("subjectDN", s);
    getDN(false, false, s, log);
    log.LogDataSb("issuerDN", s);
    get_SerialNumber(s);
    log.LogDataSb("serialNumber", s);
}

// ---- VornX509Holder ----

VornX509Holder::~VornX509Holder()
{
    delete m_x509;
    m_x509 = nullptr;
}

VornX509Holder* VornX509Holder::createFromDer(const unsigned char* der, unsigned n, LogBase& log)
{
    VornX509* x = VornX509::createFromDer(der, n, log);
    if (!x)
        return nullptr;
    VornX509Holder* h = new (std::nothrow) VornX509Holder();
    if (!h) {
        // Nothing else owns the parsed certificate yet, so it has to be freed here when the holder
        // cannot be made.
        delete x;
        return nullptr;
    }
    h->m_x509 = x;
    return h;
}

// Parses the DER afresh, so the holder owns a separate object and x509 stays with the caller.
VornX509Holder* VornX509Holder::createFromX509(const VornX509* x509, LogBase& log)
{
    if (!x509)
        return nullptr;
    return createFromDer(x509->getDer().getData2(), x509->getDer().getSize(), log);
}

// The certificate returned still belongs to its holder in the array, so the caller must not delete
// it or use it after the holder is gone. The cast is unchecked: the array must contain
// VornX509Holder objects and nothing else.
VornX509* VornX509Holder::getX509FromArray(ExtPtrArray& array, int index)
{
    VornX509Holder* h = static_cast<VornX509Holder*>(array.elementAt(index));
    return h ? h->m_x509 : nullptr;
}
