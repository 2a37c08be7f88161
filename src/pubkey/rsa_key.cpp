/*
 * Reads RSA keys from DER or XML into big-number fields, checks them, writes them back in several
 * formats and hands out blinding pairs for the private operation. DER input goes through
 * loadAnyAsn to the PKCS#1 reader, either directly or after the PKCS#8 reader has unwrapped it,
 * and the XML reader applies the same size and consistency checks. The writers build on the PKCS#1
 * encoding: PKCS#8 wraps it, XML is taken from its parsed parts, and PEM armours either DER form.
 * An RSASSA-PSS key also carries its parsed limits and its original algorithm DER, which change
 * together. Blinding state is shared between threads and guarded by one mutex.
 */
#include "pubkey/rsa_key.h"

#include <initializer_list>
#include <new>

#include "cert/Asn1.h"
#include "cert/Der.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "pubkey/KeyDer.h"
#include "pubkey/VornMont.h"
#include "pubkey/vnPublicKey.h"
#include "xml/ClsXml.h"

namespace {

// loadRsaPkcs8Asn accepts either of the first two as the key's OID. newRsaAlgId writes only the
// first; the identifier of an RSASSA-PSS key is replayed from its saved DER instead.
const char kRsaOid[] = "1.2.840.113549.1.1.1";
const char kRsaPssOid[] = "1.2.840.113549.1.1.10";
const char kMgf1Oid[] = "1.2.840.113549.1.1.8";

// Turns the library's result code into a bool, so that copyFromRsaKey can chain its copies with &&
// and stop at the first failure.
bool copyMp(const mp_int& src, mp_int& dst)
{
    return mp_copy(&src, &dst) == MP_OKAY;
}

// The registry id of the hash an AlgorithmIdentifier names: SHA-1 and
// SHA-2 only; -1 for any other.
int pssHashId(Asn1* algId)
{
    StringBuffer oid;
    // Only the OID in part 0 is looked at; parameters after it, such as a NULL, do not affect the
    // result.
    if (!algId || !algId->isSequence() || algId->numAsnParts() < 1 || !algId->getAsnPart(0)->isOid() ||
        !algId->getAsnPart(0)->GetOid(oid))
        return -1;
    // SHA-1, SHA-256, SHA-384 and SHA-512, in that order. The id 1 for SHA-1 is also written out
    // as the default in parsePssParams, so the two must stay in step.
    static const struct {
        const char* oid;
        int id;
    } kHashes[] = { { "1.3.14.3.2.26", 1 },
                    { "2.16.840.1.101.3.4.2.1", 7 },
                    { "2.16.840.1.101.3.4.2.2", 2 },
                    { "2.16.840.1.101.3.4.2.3", 3 } };
    for (const auto& h : kHashes)
        if (oid.equals(h.oid))
            return h.id;
    return -1;
}

}  // namespace

void rsa_key::PssRestriction::logLimits(LogBase& log) const
{
    log.LogDataLong("keyHashAlg", hashId);
    log.LogDataLong("keyMgf1HashAlg", mgf1HashId);
    log.LogDataLong("keyMinSaltLen", minSaltLen);
}

// RSASSA-PSS-params (RFC 4055 section 3.1): [0] hashAlgorithm DEFAULT
// sha1, [1] maskGenAlgorithm DEFAULT mgf1SHA1, [2] saltLength DEFAULT 20,
// [3] trailerField DEFAULT 1 (the only value defined). Absent parameters
// (or a NULL) restrict nothing.
bool rsa_key::parsePssParams(Asn1* params, PssRestriction& out, LogBase& log)
{
    // The reset comes first so that nothing from an earlier parse survives, and pssKey is set
    // before the early return: a key without parameters still counts as an RSASSA-PSS key, only
    // with restricted left false.
    out = PssRestriction();
    out.pssKey = true;
    if (!params || params->isNull())
        return true;
    if (!params->isSequence()) {
        log.LogError("The RSASSA-PSS parameters are not a SEQUENCE.");
        return false;
    }
    // From here on the limits bind, and the defaults stand for whatever the loop does not meet. An
    // empty SEQUENCE therefore means SHA-1, MGF1 with SHA-1 and a salt of at least 20, while one
    // holding only [2] with 32 keeps SHA-1 for both hashes and raises the salt to 32.
    out.restricted = true;
    out.hashId = 1;
    out.mgf1HashId = 1;
    out.minSaltLen = 20;
    unsigned lastTag = 0;
    for (int i = 0; i < params->numAsnParts(); ++i) {
        Asn1* field = params->getAsnPart(i);
        // Each field is an explicit tag around exactly one value; inner stays null for a missing
        // field or any other number of children, and the next test refuses it.
        Asn1* inner = field && field->numAsnParts() == 1 ? field->getAsnPart(0) : nullptr;
        // Tags must rise strictly, which rules out duplicates too: 0, 1, 2 passes, 0, 2, 1 fails
        // at 1 <= 2, and 2, 2 fails as well. The i > 0 test is needed because lastTag starts at 0
        // and would otherwise refuse a leading [0].
        if (!inner || field->tagClass() != Asn1::kContextSpecific || field->tagNumber() > 3 ||
            (i > 0 && field->tagNumber() <= lastTag)) {
            log.LogError("Invalid RSASSA-PSS parameters.");
            return false;
        }
        lastTag = field->tagNumber();
        switch (field->tagNumber()) {
        case 0:
            // An unlisted hash is stored as -1 and does not fail the parse; the same holds for the
            // MGF1 hash below.
            out.hashId = pssHashId(inner);
            break;
        case 1: {
            StringBuffer mgf;
            if (!inner->isSequence() || inner->numAsnParts() < 2 || !inner->getAsnPart(0)->isOid() ||
                !inner->getAsnPart(0)->GetOid(mgf) || !mgf.equals(kMgf1Oid)) {
                log.LogError("The RSASSA-PSS mask generation is not MGF1.");
                return false;
            }
            out.mgf1HashId = pssHashId(inner->getAsnPart(1));
            break;
        }
        case 2:
            // At most two content octets with the top bit clear, so the salt length lies between 0
            // and 32767 and the cast to int cannot lose anything. Octets 01 00 give 256; a leading
            // 80 would be a negative INTEGER and is refused.
            if (!inner->isInteger() || !inner->contentPtr() || inner->contentPtr()->getSize() == 0 ||
                inner->contentPtr()->getSize() > 2 || (inner->contentPtr()->getData2()[0] & 0x80)) {
                log.LogError("Invalid RSASSA-PSS salt length.");
                return false;
            }
            out.minSaltLen = (int)inner->asnIntValue();
            break;
        // Only tag 3 gets here, since larger tags were refused before the switch.
        default:
            if (!inner->isInteger() || inner->asnIntValue() != 1) {
                log.LogError("The RSASSA-PSS trailer field is not 1.");
                return false;
            }
        }
    }
    log.LogDataLong("pssHashAlg", out.hashId);
    log.LogDataLong("pssMgf1HashAlg", out.mgf1HashId);
    log.LogDataLong("pssMinSaltLen", out.minSaltLen);
    return true;
}

rsa_key::rsa_key() : m_modulusBitLen(0), m_private(0) {}

rsa_key::~rsa_key() {}

rsa_key* rsa_key::createNewObject()
{
    // Gives nullptr instead of throwing when the object itself cannot be allocated; the caller
    // owns the result.
    return new (std::nothrow) rsa_key();
}

void rsa_key::clearRsaKey()
{
    m_modulusBitLen = 0;
    m_private = 0;
    for (_vnMpInt* v : { &e, &n, &d, &p, &q, &dP, &dQ, &qInv })
        v->wipe();
    montP.wipe();
    montQ.wipe();
    m_pss = PssRestriction();
    // Goes together with m_pss: newAlgId decodes these bytes whenever pssKey is set, so one must
    // not be cleared without the other.
    m_pssAlgId.clear();
    // wipeBlinding does not lock by itself, and std::mutex is not recursive, so the lock is taken
    // here and clearRsaKey must not be called by code that already holds it.
    std::lock_guard<std::mutex> lock(m_blindingLock);
    wipeBlinding();
    clearKeyBase();
}

// The caller must hold m_blindingLock, unless no other thread can reach the key. With both
// counters at 0, nextBlinding ignores the remembered m_blindingN and m_blindingE, so they need no
// wiping here.
void rsa_key::wipeBlinding()
{
    m_blindingUses = 0;
    m_blindingStock = 0;
    m_blindingRe.wipe();
    m_blindingRInv.wipe();
    for (int i = 0; i < kBlindingBatch; ++i) {
        m_stockRe[i].wipe();
        m_stockRInv[i].wipe();
    }
}

// Called by nextBlinding with m_blindingLock held. On failure the stock may be partly written, but
// its count is 0 or the caller wipes it.
bool rsa_key::drawBlindingPairs()
{
    // Montgomery's trick: with the prefix products P_i = r_0 ... r_i, one
    // inversion gives the last P^-1, then from the top down r_i^-1 =
    // P_i^-1 P_(i-1) and P_(i-1)^-1 = P_i^-1 r_i. All r must be invertible
    // mod n, which for a valid key all but a negligible share are, so a
    // few draws suffice. The inversion's time depends on the r, which are
    // random and used for nothing else, and on the public n alone.
    _vnMpInt r[kBlindingBatch], prefix[kBlindingBatch], inv;
    bool ok = false;
    // A single r that shares a factor with n spoils the last product and so the one inversion; the
    // whole batch is then drawn again, up to eight times.
    for (int attempt = 0; attempt < 8 && !ok; ++attempt) {
        ok = true;
        for (int i = 0; i < kBlindingBatch && ok; ++i)
            ok = VornMp::randomBelow(r[i], n) &&
                 (i == 0 ? mp_copy(r[0], prefix[0]) == MP_OKAY : VornMont::mulmod(prefix[i - 1], r[i], n, prefix[i]));
        ok = ok && mp_invmod(prefix[kBlindingBatch - 1], n, inv) == MP_OKAY;
    }
    // With four values, i = 3 starts from inv = P_3^-1: times P_2 it gives r_3^-1, and times r_3
    // it becomes P_2^-1 for the next round. The stock entry must be computed before inv is
    // overwritten. After i = 1, inv is P_0^-1, which is r_0^-1 itself.
    for (int i = kBlindingBatch - 1; i > 0 && ok; --i)
        ok = VornMont::mulmod(inv, prefix[i - 1], n, m_stockRInv[i]) && VornMont::mulmod(inv, r[i], n, inv);
    ok = ok && mp_copy(inv, m_stockRInv[0]) == MP_OKAY;
    for (int i = 0; i < kBlindingBatch && ok; ++i)
        ok = VornMont::exptmod(r[i], e, n, m_stockRe[i], false);
    for (int i = 0; i < kBlindingBatch; ++i) {
        r[i].wipe();
        prefix[i].wipe();
    }
    inv.wipe();
    // The count is set before n and e are remembered; should one of those copies fail, the false
    // result makes nextBlinding wipe the stock again.
    m_blindingStock = ok ? kBlindingBatch : 0;
    return ok && mp_copy(n, m_blindingN) == MP_OKAY && mp_copy(e, m_blindingE) == MP_OKAY;
}

// The blinding state is not copied: nextBlinding compares n and e with the values its pairs were
// made for and starts anew when they differ.
bool rsa_key::copyFromRsaKey(const rsa_key& src)
{
    m_modulusBitLen = src.m_modulusBitLen;
    m_private = src.m_private;
    m_pss = src.m_pss;
    m_pssAlgId.clear();
    bool ok = m_pssAlgId.append(src.m_pssAlgId) &&
              copyMp(src.e, e) && copyMp(src.n, n) && copyMp(src.d, d) && copyMp(src.p, p) &&
              copyMp(src.q, q) && copyMp(src.dP, dP) && copyMp(src.dQ, dQ) && copyMp(src.qInv, qInv);
    // copyFromKeyBase stands to the left of && so that the base part is copied even when one of
    // the numbers failed.
    return copyFromKeyBase(src) && ok;
}

bool rsa_key::nextBlinding(mp_int& re, mp_int& rInv, LogBase& log)
{
    std::lock_guard<std::mutex> lock(m_blindingLock);
    // The remembered n and e mean something only while a pair is in use or in stock, hence the
    // counters are tested first.
    const bool sameKey = (m_blindingUses > 0 || m_blindingStock > 0) && mp_cmp(m_blindingN, n) == MP_EQ &&
                         mp_cmp(m_blindingE, e) == MP_EQ;
    if (!sameKey)
        wipeBlinding();
    // Squaring keeps the pair matched, as (r^e)^2 = (r^2)^e and (r^-1)^2 = (r^2)^-1, and costs two
    // products instead of an exponentiation and an inversion. A fresh pair serves use 1 and its
    // squares uses 2 to 32; the next call takes another from the stock, so one batch of 4 covers
    // 128 uses.
    if (m_blindingUses > 0 && m_blindingUses < kBlindingUses) {
        if (!VornMont::mulmod(m_blindingRe, m_blindingRe, n, m_blindingRe) ||
            !VornMont::mulmod(m_blindingRInv, m_blindingRInv, n, m_blindingRInv))
            return false;
    }
    else {
        if (m_blindingStock == 0 && !drawBlindingPairs()) {
            wipeBlinding();
            log.LogError("Failed to blind the RSA input");
            return false;
        }
        // Taken from the top, indexes 3 down to 0. The entry is wiped once copied, so no fresh
        // pair is handed out twice.
        const int k = --m_blindingStock;
        if (mp_copy(m_stockRe[k], m_blindingRe) != MP_OKAY || mp_copy(m_stockRInv[k], m_blindingRInv) != MP_OKAY) {
            wipeBlinding();
            return false;
        }
        m_stockRe[k].wipe();
        m_stockRInv[k].wipe();
        m_blindingUses = 0;
    }
    ++m_blindingUses;
    // The caller gets copies, because another thread may square the members as soon as the lock is
    // released.
    return mp_copy(m_blindingRe, &re) == MP_OKAY && mp_copy(m_blindingRInv, &rInv) == MP_OKAY;
}

int rsa_key::get_ModulusBitLen() const
{
    // 0 means that no length was set; a length that was set wins over n without being compared
    // with it.
    if (m_modulusBitLen != 0)
        return m_modulusBitLen;
    return mp_count_bits(&n.m());
}

Asn1* rsa_key::newAlgId() const
{
    if (!m_pss.pssKey)
        return newRsaAlgId();
    unsigned used = 0;
    LogNull quiet;
    // Builds a new tree on each call, owned by the caller, so an RSASSA-PSS key is written with
    // the parameters it was read with.
    return KeyDer::decode(m_pssAlgId.getData2(), m_pssAlgId.getSize(), used, quiet);
}

Asn1* rsa_key::newRsaAlgId()
{
    Asn1Owner alg(Asn1::newSequence());
    if (!alg || !alg->AppendPart(Asn1::newOid(kRsaOid)) || !alg->AppendPart(Asn1::newNull()))
        return nullptr;
    // Until this release the owner frees the half-built sequence on the early return; afterwards
    // the caller owns it.
    return alg.release();
}

bool rsa_key::checkSize(LogBase& log) const
{
    // The limits other implementations apply, so a hostile key cannot make
    // an operation run for minutes.
    int bits = mp_count_bits(&n.m());
    if (bits > kMaxModulusBits) {
        log.LogError("RSA modulus is too large.");
        log.LogDataLong("modulusBits", bits);
        return false;
    }
    int ebits = mp_count_bits(&e.m());
    // A 2048-bit modulus may have an exponent of up to 2048 bits, while a 4096-bit one is refused
    // from 65 bits on. Long exponents are tolerated only where the modulus keeps the public
    // operation affordable.
    if ((bits > 3072 && ebits > 64) || ebits > bits) {
        log.LogError("RSA public exponent is too large.");
        log.LogDataLong("exponentBits", ebits);
        return false;
    }
    // An RSA modulus is odd and an exponent odd and at least 3: anything
    // else is no key (a zero exponent would make every signature 1).
    if (mp_isneg(&n.m()) || mp_isneg(&e.m()) || !mp_isodd(&n.m()) || !mp_isodd(&e.m()) ||
        mp_cmp_d(&n.m(), 3) == MP_LT || mp_cmp_d(&e.m(), 3) == MP_LT) {
        log.LogError("The RSA modulus or exponent is out of range.");
        return false;
    }
    return true;
}

bool rsa_key::checkPrivateParts(LogBase& log) const
{
    if (m_private != 1)
        return true;
    // p and q are tested to be above 1 first, as p-1 and q-1 serve as moduli later in the chain.
    // For p = 11, q = 5, n = 55, d = 27 the parts must be dP = 27 mod 10 = 7, dQ = 27 mod 4 = 3
    // and qInv = 9, since 9 * 5 = 45 = 1 mod 11. t is reused from step to step, so the order
    // matters.
    _vnMpInt t, u, pm1, qm1;
    bool ok = mp_cmp_d(p, 1) == MP_GT && mp_cmp_d(q, 1) == MP_GT && !mp_iszero(&d.m()) &&
              mp_mul(p, q, t) == MP_OKAY && mp_cmp(t, n) == MP_EQ && mp_sub_d(p, 1, pm1) == MP_OKAY &&
              mp_sub_d(q, 1, qm1) == MP_OKAY && mp_mod(d, pm1, t) == MP_OKAY && mp_mod(dP, pm1, u) == MP_OKAY &&
              mp_cmp(t, u) == MP_EQ && mp_mod(d, qm1, t) == MP_OKAY && mp_mod(dQ, qm1, u) == MP_OKAY &&
              mp_cmp(t, u) == MP_EQ && mp_mulmod(qInv, q, p, t) == MP_OKAY && mp_cmp_d(t, 1) == MP_EQ;
    // These held residues of the private exponent.
    t.wipe();
    u.wipe();
    if (!ok)
        log.LogError("The parts of the RSA private key do not agree.");
    return ok;
}

// ---- reading ----

bool rsa_key::loadRsaDer(const DataBuffer& der, LogBase& log)
{
    LogContextExitor ctx(log, "loadRsaDer");
    unsigned used = 0;
    Asn1Owner root(KeyDer::decode(der.getData2(), der.getSize(), used, log));
    if (!root)
        return false;
    return loadAnyAsn(root.get(), log);
}

bool rsa_key::loadAnyAsn(Asn1* root, LogBase& log)
{
    LogContextExitor ctx(log, "loadAnyAsn");
    if (!root || !root->isSequence() || root->numAsnParts() < 2) {
        log.LogError("Invalid ASN.1 for RSA key");
        return false;
    }
    // PKCS#1 starts with two INTEGERs, either n, e or version, n. SubjectPublicKeyInfo has its
    // algorithm SEQUENCE at part 0 and PrivateKeyInfo has it at part 1, after the version.
    if (!root->getAsnPart(0)->isSequence() && !root->getAsnPart(1)->isSequence())
        return loadRsaPkcs1Asn(root, log);
    return loadRsaPkcs8Asn(root, log);
}

bool rsa_key::loadRsaPkcs1Asn(Asn1* root, LogBase& log)
{
    LogContextExitor ctx(log, "loadRsaPkcs1Asn");
    if (!root || !root->isSequence() || root->numAsnParts() < 2) {
        log.LogError("Invalid ASN.1 for PKCS1 RSA key");
        return false;
    }
    // The number of parts alone tells the forms apart: two are a public key, and anything longer
    // must have at least the nine parts of a private key.
    if (root->numAsnParts() == 2) {
        m_private = 0;
        if (!root->getAsnPart(0)->GetMpInt(n) || !root->getAsnPart(1)->GetMpInt(e)) {
            clearRsaKey();
            log.LogError("Failed to parse RSA bignums");
            return false;
        }
        return checkSize(log);
    }
    m_private = 1;
    if (root->numAsnParts() < 9) {
        log.LogError("Invalid ASN.1 for PKCS1 RSA key");
        return false;
    }
    // The order is that of RSAPrivateKey and matches the list in toRsaPkcs1PrivateKeyDer. Part 0
    // is the version, hence the i + 1 below.
    _vnMpInt* fields[8] = { &n, &e, &d, &p, &q, &dP, &dQ, &qInv };
    bool ok = true;
    for (int i = 0; i < 8; ++i)
        if (!root->getAsnPart(i + 1)->GetMpInt(*fields[i]))
            ok = false;
    if (!ok) {
        clearRsaKey();
        log.LogError("Failed to parse RSA bignums");
        return false;
    }
    return checkSize(log) && checkPrivateParts(log);
}

bool rsa_key::loadRsaPkcs8Asn(Asn1* root, LogBase& log)
{
    LogContextExitor ctx(log, "loadRsaPkcs8Asn");
    clearRsaKey();
    Asn1* first = root ? root->getAsnPart(0) : nullptr;
    if (!first) {
        log.LogError("Invalid PKCS8 ASN.1 for RSA key");
        log.LogError("part 0 is missing.");
        return false;
    }
    // A leading SEQUENCE is the algorithm of a SubjectPublicKeyInfo; otherwise part 0 is the
    // version of a PrivateKeyInfo and the algorithm and key each sit one part later.
    bool isPublic = first->isSequence();
    m_private = isPublic ? 0 : 1;
    Asn1* alg = isPublic ? first : root->getAsnPart(1);
    Asn1* keyPart = root->getAsnPart(isPublic ? 1 : 2);
    // The algorithm may be a SEQUENCE or a bare OID. An RSASSA-PSS key needs the SEQUENCE, which
    // is checked below, because its parameters and DER are taken from it.
    Asn1* oidNode = alg ? (alg->isSequence() ? alg->getAsnPart(0) : alg) : nullptr;
    if (!keyPart || !oidNode) {
        log.LogError("Invalid PKCS8 ASN.1 for RSA key");
        if (!keyPart)
            log.LogError(isPublic ? "BITSTRING is missing." : "OCTETSTRING is missing");
        if (!oidNode)
            log.LogError("OID is missing.");
        return false;
    }
    if (!oidNode->isOid() || !(keyPart->isBitString() || keyPart->isOctetString())) {
        log.LogError("Unexpected ASN.1 types for OID or BITSTRING/OCTETSTRING.");
        log.LogError("Invalid PKCS8 ASN.1 for RSA key");
        return false;
    }
    StringBuffer oid;
    if (!oidNode->GetOid(oid)) {
        log.LogError("Failed to get the OID.");
        log.LogError("Invalid PKCS8 ASN.1 for RSA key");
        return false;
    }
    const bool pssKey = oid.equals(kRsaPssOid);
    if (!oid.equals(kRsaOid) && !pssKey) {
        log.LogError("The OID is not for RSA.");
        return false;
    }
    PssRestriction pss;
    DataBuffer algDer;
    if (pssKey && (!alg->isSequence() || !parsePssParams(alg->numAsnParts() > 1 ? alg->getAsnPart(1) : nullptr, pss, log) ||
                   !alg->EncodeToDer(algDer, false, log))) {
        log.LogError("Invalid RSASSA-PSS key algorithm.");
        return false;
    }
    DataBuffer keyBytes;
    // Set before the bytes arrive, as they may hold the whole private key.
    keyBytes.setSecure();
    bool got = keyPart->isBitString() ? keyPart->getBitString(keyBytes) : keyPart->getAsnContent(keyBytes);
    if (!got) {
        log.LogError("Invalid PKCS8 ASN.1 for RSA key");
        return false;
    }
    unsigned used = 0;
    Asn1Owner inner(KeyDer::decode(keyBytes.getData2(), keyBytes.getSize(), used, log));
    if (!inner)
        return false;
    if (!loadRsaPkcs1Asn(inner.get(), log))
        return false;
    // Stored only after the inner key has loaded, so a refused key does not leave its RSASSA-PSS
    // limits behind.
    if (pssKey) {
        m_pss = pss;
        m_pssAlgId.append(algDer);
    }
    // m_private now holds what loadRsaPkcs1Asn found in the inner key. Attributes are optional
    // extras: if they cannot be turned into XML, the key still loads without them.
    if (m_private == 1 && root->numAsnParts() >= 4) {
        Asn1* attrs = root->getAsnPart(3);
        DataBuffer der;
        StringBuffer xml;
        if (attrs->EncodeToDer(der, true, log) && Der::der_to_xml(der, false, true, xml, nullptr, log)) {
            m_keyAttributes.setString(xml);
            if (log.m_verbose)
                log.LogDataSb("pkcs8_attrs", xml);
        }
    }
    return true;
}

bool rsa_key::loadAnyXml(ClsXml& xml, LogBase& log)
{
    LogContextExitor ctx(log, "loadAnyXml");
    clearRsaKey();
    if (!_vnKeyBase::xmlContentToMpInt(xml, "Modulus", n, log) ||
        !_vnKeyBase::xmlContentToMpInt(xml, "Exponent", e, log)) {
        clearRsaKey();
        return false;
    }
    m_private = 0;
    // Either sign makes all six private values compulsory; one that cannot be read clears the key
    // and fails the load, so no half-filled private key remains.
    if (xml.tagEquals("RSAKeyValue") || xml.hasChildWithTag("P")) {
        m_private = 1;
        const char* tags[6] = { "P", "Q", "DP", "DQ", "InverseQ", "D" };
        _vnMpInt* fields[6] = { &p, &q, &dP, &dQ, &qInv, &d };
        for (int i = 0; i < 6; ++i) {
            if (!_vnKeyBase::xmlContentToMpInt(xml, tags[i], *fields[i], log)) {
                clearRsaKey();
                return false;
            }
        }
    }
    if (!checkSize(log) || !checkPrivateParts(log)) {
        clearRsaKey();
        return false;
    }
    return true;
}

// ---- writing ----

bool rsa_key::toRsaPkcs1PrivateKeyDer(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toMcnBwoc7CchvszbDqhSbf");
    // Emptied before the key is looked at, so a refused call does not leave an earlier key's bytes
    // in out.
    out.secureClear();
    out.setSecure();
    if (m_private != 1) {
        log.LogError("Not a private key.");
        return false;
    }
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->AppendPart(Asn1::newInteger(0)))
        return false;
    for (_vnMpInt* v : { &n, &e, &d, &p, &q, &dP, &dQ, &qInv })
        if (!seq->AppendPart(Asn1::newMpInt(*v, log)))
            return false;
    return seq->EncodeToDer(out, false, log);
}

bool rsa_key::toRsaPkcs1PublicKeyDer(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toRsaPkcs1PublicKeyDer");
    out.secureClear();
    out.setSecure();
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->AppendPart(Asn1::newMpInt(n, log)) || !seq->AppendPart(Asn1::newMpInt(e, log)))
        return false;
    return seq->EncodeToDer(out, false, log);
}

bool rsa_key::toRsaPkcs8PrivateKeyDer(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toYwxNnmj4KanywwoSfpLsr");
    out.secureClear();
    out.setSecure();
    // toRsaPkcs1PrivateKeyDer marks this buffer secure before it writes to it.
    DataBuffer pkcs1;
    if (!toRsaPkcs1PrivateKeyDer(pkcs1, log))
        return false;
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->AppendPart(Asn1::newInteger(0)) || !seq->AppendPart(newAlgId()) ||
        !seq->AppendPart(Asn1::newOctetString(pkcs1.getData2(), pkcs1.getSize())))
        return false;
    // Attributes must come after the OCTET STRING, as part 3, which is where loadRsaPkcs8Asn looks
    // for them.
    if (!addAttributesToPkcs8(seq.get(), log))
        return false;
    return seq->EncodeToDer(out, false, log);
}

bool rsa_key::toRsaPkcs8PublicKeyDer(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toRsaPkcs8PublicKeyDer");
    out.secureClear();
    out.setSecure();
    DataBuffer pkcs1;
    if (!toRsaPkcs1PublicKeyDer(pkcs1, log))
        return false;
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->AppendPart(newAlgId()) ||
        !seq->AppendPart(Asn1::newBitString(pkcs1.getData2(), pkcs1.getSize())))
        return false;
    return seq->EncodeToDer(out, false, log);
}

bool rsa_key::xmlFromPkcs1(bool privateForm, StringBuffer& out, LogBase& log)
{
    out.clear();
    // The key is encoded and parsed again so that the XML values come from the INTEGER contents in
    // the tree, with private and public forms sharing one path.
    DataBuffer der;
    if (!(privateForm ? toRsaPkcs1PrivateKeyDer(der, log) : toRsaPkcs1PublicKeyDer(der, log)))
        return false;
    unsigned used = 0;
    Asn1Owner root(KeyDer::decode(der.getData2(), der.getSize(), used, log));
    if (!root)
        return false;
    // The base64 of each INTEGER's content, its sign octet dropped when
    // the content has an odd length of at least three octets.
    auto value = [&](int i, const char* tag, const char* before) {
        Asn1* a = root->getAsnPart(i);
        out.append(before);
        out.appendChar('<');
        out.append(tag);
        out.appendChar('>');
        bool ok = a && a->getAsnContentBase64(out, true, log);
        out.append("</");
        out.append(tag);
        out.appendChar('>');
        return ok;
    };
    bool ok = true;
    if (privateForm) {
        out.append("<RSAKeyValue>");
        // Indexes start at 1 because part 0 is the version; the public sequence below has none and
        // starts at 0. The && chain stops at the first value that fails.
        ok = value(1, "Modulus", "\r\n\t") && value(2, "Exponent", "\r\n\t") && value(3, "D", "\r\n\t") &&
             value(4, "P", "\r\n\t") && value(5, "Q", "\r\n\t") && value(6, "DP", "\r\n\t") &&
             value(7, "DQ", "\r\n\t") && value(8, "InverseQ", "\r\n\t");
        out.append("\r\n</RSAKeyValue>");
    }
    else {
        out.append("<RSAPublicKey>");
        ok = value(0, "Modulus", "") && value(1, "Exponent", "");
        out.append("</RSAPublicKey>");
    }
    // By then out may hold private values up to the failing one, so it is wiped, not just cut
    // short.
    if (!ok)
        out.secureClear();
    return ok;
}

bool rsa_key::toRsaPrivateKeyXml(StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toRsaPrivateKeyXml");
    return xmlFromPkcs1(true, out, log);
}

bool rsa_key::toRsaPublicKeyXml(StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toRsaPublicKeyXml");
    return xmlFromPkcs1(false, out, log);
}

bool rsa_key::toRsaPrivateKeyPem(bool pkcs1, StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toRsaPrivateKeyPem");
    DataBuffer der;
    // The DER is made first, so a key that cannot be encoded, such as a public one here, leaves
    // out as it was.
    if (!(pkcs1 ? toRsaPkcs1PrivateKeyDer(der, log) : toRsaPkcs8PrivateKeyDer(der, log)))
        return false;
    return _vnPublicKey::derToPem(pkcs1 ? "RSA PRIVATE KEY" : "PRIVATE KEY", der, out, log);
}

bool rsa_key::toRsaPublicKeyPem(bool pkcs1, StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toRsaPublicKeyPem");
    DataBuffer der;
    if (!(pkcs1 ? toRsaPkcs1PublicKeyDer(der, log) : toRsaPkcs8PublicKeyDer(der, log)))
        return false;
    return _vnPublicKey::derToPem(pkcs1 ? "RSA PUBLIC KEY" : "PUBLIC KEY", der, out, log);
}
