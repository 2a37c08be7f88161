// The DER, PEM and XML forms of an ECC key.
#include "cert/Asn1.h"
#include "cert/Der.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "pubkey/KeyDer.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnEccMath.h"
#include "pubkey/vnPublicKey.h"
#include "xml/ClsXml.h"

namespace {

// Written by newEcAlgId and compared by loadAnyEccAsn, so both directions agree on one value.
const char kEcPublicKeyOid[] = "1.2.840.10045.2.1";

// Builds the AlgorithmIdentifier, a SEQUENCE of the key type OID followed by the curve OID, which
// is the order parseAldId reads. The caller takes over the returned object. On a failed append the
// owner frees the partial sequence and null comes back.
Asn1* newEcAlgId(const StringBuffer& curveOid)
{
    Asn1Owner alg(Asn1::newSequence());
    if (!alg || !alg->AppendPart(Asn1::newOid(kEcPublicKeyOid)) ||
        !alg->AppendPart(Asn1::newOid(curveOid.getString())))
        return nullptr;
    return alg.release();
}

}  // namespace

// The AlgorithmIdentifier comes first and the point follows as a BIT STRING. loadAnyEccAsn
// recognises a public key by that leading SEQUENCE, so the order matters.
bool _vnEccKey::toPublicKeyDer(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toPublicKeyDer");
    out.secureClear();
    out.setSecure();
    DataBuffer point;
    // The field size gives exportEccPoint the coordinate width, so a curve must be loaded before
    // the point can be written.
    if (m_curve.isEmpty() || !m_pub.exportEccPoint(m_curve.m_fieldSize, point, log))
        return false;
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->AppendPart(newEcAlgId(m_curve.m_oid)) ||
        !seq->AppendPart(Asn1::newBitString(point.getData2(), point.getSize())))
        return false;
    return seq->EncodeToDer(out, false, log);
}

// The parts are version 1, d as an OCTET STRING, the curve OID under [0] and the public point
// under [1]. loadEccPrivateAsn expects the first two at indexes 0 and 1 and searches from index 2
// for the others.
bool _vnEccKey::toPrivateKeyDer(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toPrivateKeyDer");
    out.secureClear();
    out.setSecure();
    if (m_curve.isEmpty())
        return false;
    DataBuffer d;
    d.setSecure();
    if (!VornMp::append_to_db(m_d, d))
        return false;
    DataBuffer point;
    if (!m_pub.exportEccPoint(m_curve.m_fieldSize, point, log))
        return false;
    Asn1Owner seq(Asn1::newSequence());
    Asn1Owner c0(Asn1::newContextSpecificContructed(0));
    Asn1Owner c1(Asn1::newContextSpecificContructed(1));
    if (!seq || !c0 || !c1 || !c0->AppendPart(Asn1::newOid(m_curve.m_oid.getString())) ||
        !c1->AppendPart(Asn1::newBitString(point.getData2(), point.getSize())))
        return false;
    // Up to here c0 and c1 belong to their owners and are freed on an early return. release()
    // hands them to the sequence, after which they must not be used through the owners again.
    if (!seq->AppendPart(Asn1::newInteger(1)) || !seq->AppendPart(Asn1::newOctetString(d.getData2(), d.getSize())) ||
        !seq->AppendPart(c0.release()) || !seq->AppendPart(c1.release()))
        return false;
    return seq->EncodeToDer(out, false, log);
}

// Wraps the SEC 1 encoding in an OCTET STRING after version 0 and the AlgorithmIdentifier. The
// curve is then named twice, outside and inside, and the reader lets the inner one win.
bool _vnEccKey::toPkcs8PrivateKeyDer(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toKsux1YnvrqjnHltSlt");
    out.secureClear();
    out.setSecure();
    // No setSecure is needed here, because toPrivateKeyDer marks its output buffer itself before
    // writing to it.
    DataBuffer sec1;
    if (!toPrivateKeyDer(sec1, log))
        return false;
    Asn1Owner seq(Asn1::newSequence());
    if (!seq || !seq->AppendPart(Asn1::newInteger(0)) || !seq->AppendPart(newEcAlgId(m_curve.m_oid)) ||
        !seq->AppendPart(Asn1::newOctetString(sec1.getData2(), sec1.getSize())))
        return false;
    return seq->EncodeToDer(out, false, log);
}

bool _vnEccKey::toEccPublicKeyPem(StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toEccPublicKeyPem");
    DataBuffer der;
    if (!toPublicKeyDer(der, log))
        return false;
    return _vnPublicKey::derToPem("PUBLIC KEY", der, out, log);
}

// The PEM form carries PKCS#8, while toEccPrivateKeyXml carries the bare SEC 1 structure.
// loadEccDer tells the two apart by their parts.
bool _vnEccKey::toEccPrivateKeyPem(StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toEccPrivateKeyPem");
    DataBuffer der;
    if (!toPkcs8PrivateKeyDer(der, log))
        return false;
    return _vnPublicKey::derToPem("PRIVATE KEY", der, out, log);
}

namespace {

// <tag curve="name">base64 of the DER</tag>
void appendEccXml(const char* tag, const StringBuffer& curve, const DataBuffer& der, StringBuffer& out)
{
    // The curve attribute is for the reader of the XML: loadAnyXml uses only the element's content
    // and takes the curve from the OID inside the DER. The base64 is written without line breaks.
    out.append("<");
    out.append(tag);
    out.append(" curve=\"");
    out.append(curve);
    out.append("\">");
    ContentCoding::encodeBase64_noCrLf(der.getData2(), der.getSize(), out);
    out.append("</");
    out.append(tag);
    out.append(">");
}

}  // namespace

bool _vnEccKey::toEccPublicKeyXml(StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toEccPublicKeyXml");
    out.clear();
    DataBuffer der;
    // The DER is finished before anything is appended, so a failure leaves the output empty and
    // not with half an element.
    if (!toPublicKeyDer(der, log))
        return false;
    appendEccXml("ECCPublicKey", m_curve.m_name, der, out);
    return true;
}

bool _vnEccKey::toEccPrivateKeyXml(StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "toEccPrivateKeyXml");
    // The output may still hold an earlier private key, so it is wiped and not merely cleared.
    out.secureClear();
    DataBuffer der;
    if (!toPrivateKeyDer(der, log))
        return false;
    appendEccXml("ECCKeyValue", m_curve.m_name, der, out);
    return true;
}

// ---- reading ----

bool _vnEccKey::loadEccDer(DataBuffer& der, LogBase& log)
{
    LogContextExitor ctx(log, "loadEccDer");
    // Whether the bytes hold a private key is known only after parsing, so the buffer is marked
    // secure up front.
    der.setSecure();
    clearEccKey();
    unsigned used = 0;
    Asn1Owner root(KeyDer::decode(der.getData2(), der.getSize(), used, log));
    if (!root) {
        log.LogError("Failed to decode ECC key ASN.1");
        return false;
    }
    if (!loadAnyEccAsn(root.get(), log)) {
        Der::logDerAsXml(der, log);
        return false;
    }
    return true;
}

// Both OIDs are required: an AlgorithmIdentifier without a second part fails, as the curve would
// be unknown. The outputs are emptied first, so no value from an earlier call remains in them.
bool _vnEccKey::parseAldId(Asn1* algId, StringBuffer& algOid, StringBuffer& paramOid, LogBase& log)
{
    LogContextExitor ctx(log, "parseAldId");
    algOid.clear();
    paramOid.clear();
    if (!algId || !algId->getAsnPart(0) || !algId->getAsnPart(1))
        return false;
    bool a = algId->getAsnPart(0)->GetOid(algOid);
    bool b = algId->getAsnPart(1)->GetOid(paramOid);
    return a && b;
}

// Tells the encodings apart by the types of their first parts. A SEQUENCE at index 0 means a
// public key; otherwise a SEQUENCE at index 1 means PKCS#8; anything else is tried as a SEC 1
// private key, whose first two parts are an INTEGER and an OCTET STRING.
bool _vnEccKey::loadAnyEccAsn(Asn1* root, LogBase& log)
{
    LogContextExitor ctx(log, "loadAnyEccAsn");
    clearEccKey();
    Asn1* e0 = root ? root->getAsnPart(0) : nullptr;
    if (!e0) {
        log.LogError("Invalid ASN.1 for ECC key.");
        return false;
    }
    StringBuffer algOid, paramOid;
    if (e0->isSequence()) {
        if (!parseAldId(e0, algOid, paramOid, log)) {
            log.LogError("Failed to parse AlgorithmIdentifier");
            log.LogError("Invalid ASN.1 for ECC key.");
            return false;
        }
        if (!algOid.equals(kEcPublicKeyOid)) {
            log.LogError("Not an ECC key.");
            return false;
        }
        Asn1* e1 = root->getAsnPart(1);
        if (!e1) {
            log.LogError("Invalid ASN.1 for ECC key.");
            return false;
        }
        if (!e1->isBitString()) {
            log.LogError("Expected an ASN.1 bitstring.");
            return false;
        }
        return loadEccPublicAsn(e1, paramOid, log);
    }
    // A BIT STRING in first place is a point with no curve named beside it, so its coordinates
    // cannot be interpreted.
    if (e0->isBitString()) {
        log.LogError("The ECC curve OID is unknown.");
        log.LogError("Invalid ASN.1 for ECC key.");
        return false;
    }
    Asn1* e1 = root->getAsnPart(1);
    if (!e1) {
        log.LogError("Invalid ASN.1 for ECC key.");
        return false;
    }
    if (e1->isSequence()) {
        if (!parseAldId(e1, algOid, paramOid, log)) {
            log.LogError("Invalid ASN.1 for ECC key.");
            return false;
        }
        if (!algOid.equals(kEcPublicKeyOid)) {
            log.LogError("Not an ECC key.");
            return false;
        }
        Asn1* e2 = root->getAsnPart(2);
        if (!e2 || !e2->isOctetString()) {
            log.LogError("Invalid ASN.1 for ECC key.");
            return false;
        }
        // The OCTET STRING holds a complete SEC 1 encoding, d included, which is decoded as a
        // second ASN.1 tree.
        DataBuffer inner;
        inner.setSecure();
        e2->getAsnContent(inner);
        unsigned used = 0;
        Asn1Owner innerRoot(KeyDer::decode(inner.getData2(), inner.getSize(), used, log));
        if (!innerRoot) {
            log.LogError("Failed to decode ECC key ASN.1");
            return false;
        }
        // The outer curve OID goes along as a fallback, since the inner structure may leave out
        // its [0] part.
        return loadEccPrivateAsn(innerRoot.get(), paramOid, log);
    }
    // A bare SEC 1 key has no outer curve OID. The empty string makes the load fail unless the [0]
    // part names the curve.
    StringBuffer none;
    return loadEccPrivateAsn(root, none, log);
}

// The curve is loaded before the point, because the final test needs its arithmetic. A point off
// the curve, or at infinity, clears the whole key, so it cannot be used later by mistake.
bool _vnEccKey::loadEccPublicAsn(Asn1* bitString, StringBuffer& curveOid, LogBase& log)
{
    LogContextExitor ctx(log, "loadEccPublicAsn");
    clearEccKey();
    if (!bitString) {
        log.LogError("No bitstring for ECC public key.");
        return false;
    }
    log.LogDataSb("curveOid", curveOid);
    if (!m_curve.loadCurveByOid(curveOid, log))
        return false;
    DataBuffer content;
    if (!bitString->getAsnContent(content))
        return false;
    log.LogDataLong("dbPubKeySize", (long)content.getSize());
    if (!m_pub.loadEccPoint(content, log)) {
        log.LogError("Failed to load ECC point.");
        return false;
    }
    if (!pointOnCurve(m_pub)) {
        log.LogError("The ECC public point is not on the curve.");
        clearEccKey();
        return false;
    }
    m_private = 0;
    return true;
}

// Collects d, the curve and the point first, then judges them together. Failures are gathered in
// ok, and a bad result reaches the common exit at the end, which clears whatever was filled in.
bool _vnEccKey::loadEccPrivateAsn(Asn1* root, StringBuffer& curveOid, LogBase& log)
{
    LogContextExitor ctx(log, "loadEccPrivateDer");
    clearEccKey();
    bool ok = false;
    // The version must be 1 and a second part must exist before d is read. Other input leaves ok
    // false, and the remaining steps only add their log messages.
    if (root && root->isSequence() && root->getAsnPart(0) && root->getAsnPart(0)->isInteger() &&
        root->getAsnPart(0)->asnIntValue() == 1 && root->getAsnPart(1)) {
        Asn1* k = root->getAsnPart(1);
        DataBuffer kb;
        kb.setSecure();
        if (!k->isOctetString()) {
            log.LogError("Did not get octets for K");
        }
        else if (!k->getAsnContent(kb) || kb.getSize() == 0) {
            log.LogError("Failed to get K bytes");
        }
        else if (!VornMp::from_bytes(m_d, kb.getData2(), kb.getSize())) {
            log.LogError("Failed to parse K");
        }
        else {
            ok = true;
        }
    }
    // These record what the key itself supplied, and so decide whether the passed-in OID or a
    // computed point has to fill the gap.
    bool haveCurve = false, havePoint = false;
    if (ok && root->numAsnParts() >= 3) {
        for (int i = 2; i < root->numAsnParts() && ok && !(haveCurve && havePoint); ++i) {
            // The wrapper's first child decides its role: an OID is the curve, a BIT STRING the
            // point. The tag number is not consulted, so the two may come in either order. A
            // second one of a kind is ignored, and a wrapper without a child fails the load.
            Asn1* child = root->getAsnPart(i)->getAsnPart(0);
            if (!child) {
                ok = false;
                break;
            }
            if (child->isOid() && !haveCurve) {
                StringBuffer oid;
                if (!child->GetOid(oid)) {
                    ok = false;
                    break;
                }
                log.LogDataSb("curveOid", oid);
                if (!m_curve.loadCurveByOid(oid, log)) {
                    log.LogError("Failed to load curve by OID.");
                    ok = false;
                    break;
                }
                haveCurve = true;
            }
            else if (child->isBitString() && !havePoint) {
                DataBuffer content;
                child->getAsnContent(content);
                if (!m_pub.loadEccPoint(content, log)) {
                    log.LogError("Failed to load ECC point.");
                    ok = false;
                    break;
                }
                havePoint = true;
            }
        }
    }
    // The passed-in OID is used only when the key names no curve of its own.
    if (!haveCurve && curveOid.getSize() > 0) {
        log.LogDataSb("passedInCurveOid", curveOid);
        if (m_curve.loadCurveByOid(curveOid, log))
            haveCurve = true;
        else
            log.LogDataSb("oidNotFound", curveOid);
    }
    if (!haveCurve) {
        log.LogError("curve OID not found.");
        ok = false;
    }
    const _vnEccMath* m = haveCurve ? m_curve.math() : nullptr;
    // d must lie in 1 to n-1. With n = 19, 1 and 18 pass while 0 and 19 are refused; a value read
    // from outside is not reduced as generateNewKey does with its random bytes. A null m skips
    // this test but still fails below, in either branch.
    if (ok && m && (mp_iszero(&m_d.m()) || mp_cmp(m_d, &m->order()) != MP_LT)) {
        log.LogError("The ECC private value is out of range.");
        ok = false;
    }
    if (!havePoint) {
        // The public key is optional in an ECPrivateKey (RFC 5915): d G.
        if (!(ok && m && setPublicFromD(log))) {
            // This is also logged when an earlier step had already failed, so the message alone
            // does not prove that the point was the trouble.
            log.LogError("No bits found.");
            ok = false;
        }
    }
    else if (ok && !pointOnCurve(m_pub)) {
        log.LogError("The ECC public point is not on the curve.");
        ok = false;
    }
    else if (ok && !privateMatchesPublic(log)) {
        // A supplied point must lie on the curve and also equal d G. privateMatchesPublic logs the
        // reason itself.
        ok = false;
    }
    if (ok) {
        log.LogInfo("ECC parsing success.");
        // The key is marked private only after all checks have passed, so a failed load cannot
        // leave an object that signs.
        m_private = 1;
        return true;
    }
    // Wipes d and drops any curve or point already stored.
    clearEccKey();
    log.LogError("Invalid ASN.1 for ECC private key.");
    return false;
}

// Takes the element's content as base64 DER and passes it to loadEccDer. The tag name is not
// checked: the DER alone decides whether the key is public or private.
bool _vnEccKey::loadAnyXml(ClsXml& xml, LogBase& log)
{
    LogContextExitor ctx(log, "loadAnyXml");
    clearEccKey();
    StringBuffer text;
    if (!xml.get_Content(text))
        return false;
    DataBuffer der;
    der.setSecure();
    if (!der.appendEncoded(text.getString(), "base64")) {
        // The text may be an encoded private key, so it is wiped on the failure path as well as
        // after a successful decode.
        text.secureClear();
        return false;
    }
    text.secureClear();
    return loadEccDer(der, log);
}
