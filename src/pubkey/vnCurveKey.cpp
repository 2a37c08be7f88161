/*
 * Holds one Ed25519 or X25519 key record and moves it between raw bytes, ASN.1 trees and DER, and
 * signs, verifies or agrees a secret with it. Key material enters through setPrivate or setPublic;
 * generate and loadAnyAsn end in one of these two. Both keep the rule the rest relies on: with
 * m_private set, m_pub is the public key derived from m_priv, and otherwise m_priv holds no key.
 * The operations test kind and m_private first and refuse with a log entry, so a record of the
 * wrong sort never reaches the curve code.
 */
#include "pubkey/vnCurveKey.h"

#include <cstring>
#include <new>

#include "cert/Asn1.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptoWipe.h"
#include "crypto/vnPrng.h"
#include "frame/LogBase.h"
#include "pubkey/Curve25519Field.h"
#include "pubkey/Ed25519.h"
#include "pubkey/X25519.h"

namespace {

// The two kinds by name and algorithm OID (RFC 8410), read by every lookup.
struct KindRow {
    _vnCurveKey::Kind kind;
    const char* name;
    const char* oid;
};
// The order matters: row() picks index 0 for Ed25519 and index 1 for anything else, so a third
// kind needs a change there too.
const KindRow kKinds[] = {
    {_vnCurveKey::kEd25519, "ed25519", "1.3.101.112"},
    {_vnCurveKey::kX25519, "x25519", "1.3.101.110"},
};

const KindRow& row(_vnCurveKey::Kind kind) { return kKinds[kind == _vnCurveKey::kEd25519 ? 0 : 1]; }

// The 32 content bytes of an OCTET STRING node.
bool octets32(Asn1* node, unsigned char out[32])
{
    // A null node, another type or a length other than 32 gives false with out untouched, so the
    // caller can pass a decoder's result straight in.
    const DataBuffer* c = node && node->isOctetString() ? node->contentPtr() : nullptr;
    if (!c || c->getSize() != 32)
        return false;
    std::memcpy(out, c->getData2(), 32);
    return true;
}

}  // namespace

// A new record counts as an Ed25519 public key of zero bytes until one of the setters runs.
_vnCurveKey::_vnCurveKey() : m_kind(kEd25519), m_private(false)
{
    std::memset(m_pub, 0, sizeof m_pub);
    std::memset(m_priv, 0, sizeof m_priv);
}

_vnCurveKey::~_vnCurveKey()
{
    secureWipe(m_priv, sizeof m_priv);
}

_vnCurveKey* _vnCurveKey::createNewObject()
{
    // Gives null when memory runs out instead of throwing.
    return new (std::nothrow) _vnCurveKey();
}

bool _vnCurveKey::kindFromOid(const StringBuffer& oid, Kind& kind)
{
    for (const KindRow& r : kKinds) {
        if (oid.equals(r.oid)) {
            kind = r.kind;
            return true;
        }
    }
    return false;
}

bool _vnCurveKey::kindFromName(const StringBuffer& name, Kind& kind)
{
    for (const KindRow& r : kKinds) {
        if (name.equalsIgnoreCase(r.name)) {
            kind = r.kind;
            return true;
        }
    }
    return false;
}

const char* _vnCurveKey::oid() const { return row(m_kind).oid; }

const char* _vnCurveKey::name() const { return row(m_kind).name; }

void _vnCurveKey::setKind(Kind kind)
{
    m_kind = kind;
    m_private = false;
    std::memset(m_pub, 0, sizeof m_pub);
    // Changing the kind drops the old seed or scalar, since the same 32 bytes would mean something
    // else under the other kind.
    secureWipe(m_priv, sizeof m_priv);
}

void _vnCurveKey::setPrivate(Kind kind, const unsigned char priv[32])
{
    m_kind = kind;
    std::memcpy(m_priv, priv, 32);
    // The public key is derived at once from the stored copy, because sign() hands both halves to
    // ed25519Sign and loadAnyAsn compares m_pub with the one in the file.
    m_private = true;
    if (kind == kEd25519)
        ed25519PublicKey(m_pub, m_priv);
    else
        x25519PublicKey(m_pub, m_priv);
}

bool _vnCurveKey::setPublic(Kind kind, const unsigned char pub[32], LogBase& log)
{
    // The test runs before any member is written, so a refused key leaves the record as it was.
    // X25519 takes any 32 bytes here; a small-order peer key shows up only in sharedSecret, as an
    // all-zero result.
    if (kind == kEd25519) {
        // 1 B - 0 A: true exactly when A decodes canonically to a point
        // outside the small-order ones.
        unsigned char one[32] = {1}, zero[32] = {0}, out[32];
        if (!curve25519Kernel().verifyCombine(out, one, zero, pub)) {
            log.LogError("The Ed25519 public key is not a point of the curve (or has small order).");
            return false;
        }
    }
    m_kind = kind;
    std::memcpy(m_pub, pub, 32);
    secureWipe(m_priv, sizeof m_priv);
    m_private = false;
    return true;
}

bool _vnCurveKey::generate(Kind kind, _vnPrng& prng, LogBase& log)
{
    DataBuffer seed;
    seed.setSecure();
    // A short read counts as a failure as well, since setPrivate reads 32 bytes without knowing
    // the length. The record is unchanged on failure.
    if (!prng.prng_read(32, seed, log) || seed.getSize() != 32) {
        log.LogError("The random generator gave no key.");
        return false;
    }
    setPrivate(kind, seed.getData2());
    seed.secureClear();
    return true;
}

void _vnCurveKey::copyFrom(const _vnCurveKey& src)
{
    // memcpy must not be given overlapping ranges, so copying onto itself is left out.
    if (&src == this)
        return;
    m_kind = src.m_kind;
    m_private = src.m_private;
    std::memcpy(m_pub, src.m_pub, 32);
    // Copied for a public source too, so that no earlier seed of this record survives beside the
    // new public key.
    std::memcpy(m_priv, src.m_priv, 32);
}

// The first child decides the shape: a SEQUENCE is the algorithm of a public key, anything else is
// taken as the version of a private key. The kind is the caller's word; the OID in the tree is not
// compared with it here.
bool _vnCurveKey::loadAnyAsn(Asn1* root, Kind kind, LogBase& log)
{
    LogContextExitor ctx(log, "loadCurveKeyAsn");
    Asn1* e1 = root ? root->getAsnPart(0) : nullptr;
    Asn1* e2 = root ? root->getAsnPart(1) : nullptr;
    if (!e1 || !e2) {
        log.LogError("Invalid RFC 8410 key.");
        return false;
    }
    // The AlgorithmIdentifier has the OID alone: no parameters.
    Asn1* alg = e1->isSequence() ? e1 : e2;
    if (alg->numAsnParts() != 1) {
        log.LogError("The Ed25519/X25519 AlgorithmIdentifier has parameters.");
        return false;
    }
    if (e1->isSequence()) {
        // SubjectPublicKeyInfo: algorithm, BIT STRING of the 32 bytes.
        DataBuffer bits;
        const DataBuffer* raw = e2->isBitString() ? e2->contentPtr() : nullptr;
        // The raw content is 33 bytes: the unused-bits octet, which must be 0 for whole bytes,
        // then the 32 key bytes that getBitString delivers.
        if (root->numAsnParts() != 2 || !raw || raw->getSize() != 33 || raw->getData2()[0] != 0 ||
            !e2->getBitString(bits) || bits.getSize() != 32) {
            log.LogError("The public key is not a 32-byte BIT STRING.");
            return false;
        }
        return setPublic(kind, bits.getData2(), log);
    }
    // PrivateKeyInfo / OneAsymmetricKey: version, algorithm, OCTET STRING
    // around the CurvePrivateKey OCTET STRING, [0] attributes, [1] public key.
    const unsigned version = e1->isInteger() ? e1->asnIntValue() : 99;
    Asn1* wrapped = root->getAsnPart(2);
    // Versions 0 and 1 pass; the 99 given for a first child that is no INTEGER fails this same
    // test.
    if (version > 1 || !wrapped || !wrapped->isOctetString() || !wrapped->contentPtr()) {
        log.LogError("Invalid RFC 8410 private key.");
        return false;
    }
    const DataBuffer* w = wrapped->contentPtr();
    unsigned used = 0;
    Asn1Owner inner(Asn1::DecodeToAsn(w->getData2(), w->getSize(), used, log));
    unsigned char priv[32];
    // The inner OCTET STRING must fill the outer one exactly: 2 header bytes and 32 key bytes make
    // used 34, and a trailing byte would make the sizes differ.
    if (!inner || used != w->getSize() || !octets32(inner.get(), priv)) {
        log.LogError("The private key is not a 32-byte OCTET STRING.");
        return false;
    }
    setPrivate(kind, priv);
    secureWipe(priv, sizeof priv);
    // Parts 0 to 2 are version, algorithm and key. Of the optional ones after them only [1] is
    // examined; attributes are passed over.
    for (int i = 3; i < root->numAsnParts(); ++i) {
        Asn1* part = root->getAsnPart(i);
        if (!part || !part->isContextSpecific(1))
            continue;
        const DataBuffer* c = part->contentPtr();
        // The [1] content has the form of a BIT STRING, a zero octet and then 32 bytes, compared
        // with the key setPrivate has just derived.
        if (!c || c->getSize() != 33 || c->getData2()[0] != 0 || std::memcmp(c->getData2() + 1, m_pub, 32) != 0) {
            log.LogError("The public key in the PKCS#8 key does not match its private key.");
            // The seed is already in the record at this point, so a refusal has to take it out
            // again.
            secureWipe(m_priv, sizeof m_priv);
            m_private = false;
            return false;
        }
    }
    return true;
}

bool _vnCurveKey::toSpkiDer(DataBuffer& out, LogBase& log) const
{
    Asn1Owner root(Asn1::newSequence());
    Asn1* alg = Asn1::newSequence();
    if (!root || !alg)
        return false;
    // The algorithm node is hung into the tree first and given its OID afterwards through the same
    // pointer; root then covers both.
    root->AppendPart(alg);
    alg->AppendPart(Asn1::newOid(oid()));
    root->AppendPart(Asn1::newBitString(m_pub, 32));
    out.clear();
    return root->EncodeToDer(out, false, log);
}

bool _vnCurveKey::toPkcs8Der(DataBuffer& out, LogBase& log) const
{
    if (!m_private) {
        log.LogError("Not a private key.");
        return false;
    }
    // The buffer is marked secure before any key byte can reach it, and emptied so that a later
    // failure leaves no old content.
    out.setSecure();
    out.secureClear();
    // The CurvePrivateKey written by hand: tag 0x04, length 0x20 (32), then the seed, 34 bytes in
    // all. newOctetString wraps it in the outer OCTET STRING, which gives the nesting loadAnyAsn
    // unpacks.
    unsigned char inner[34] = {0x04, 0x20};
    std::memcpy(inner + 2, m_priv, 32);
    Asn1Owner root(Asn1::newSequence());
    Asn1* alg = Asn1::newSequence();
    if (!root || !alg)
        return false;
    // Version 0 goes with leaving out the [1] public key; a reader derives it from the seed.
    root->AppendPart(Asn1::newInteger(0));
    root->AppendPart(alg);
    alg->AppendPart(Asn1::newOid(oid()));
    root->AppendPart(Asn1::newOctetString(inner, sizeof inner));
    secureWipe(inner, sizeof inner);
    return root->EncodeToDer(out, false, log);
}

bool _vnCurveKey::sign(const unsigned char* msg, size_t len, DataBuffer& sig, LogBase& log) const
{
    if (m_kind != kEd25519 || !m_private) {
        log.LogError("Signing needs an Ed25519 private key.");
        return false;
    }
    unsigned char s[64];
    ed25519Sign(s, msg, len, m_priv, m_pub);
    sig.clear();
    return sig.append(s, 64);
}

bool _vnCurveKey::verify(const unsigned char* msg, size_t len, const unsigned char* sig, size_t sigLen,
                         LogBase& log) const
{
    if (m_kind != kEd25519) {
        log.LogError("Not an Ed25519 key.");
        return false;
    }
    // ed25519Verify receives no length, so the size must be settled before it reads the signature.
    if (sigLen != ED25519_SIG_LEN) {
        log.LogError("An Ed25519 signature is 64 bytes.");
        log.LogDataLong("signatureLength", (long)sigLen);
        return false;
    }
    return ed25519Verify(sig, msg, len, m_pub);
}

// Only the peer's public half is used, so the peer record may be public or private. Once the kinds
// are accepted, out is emptied even when the agreement fails, so no earlier secret can be mistaken
// for this one.
bool _vnCurveKey::sharedSecret(const _vnCurveKey& peer, DataBuffer& out, LogBase& log) const
{
    if (m_kind != kX25519 || peer.m_kind != kX25519 || !m_private) {
        log.LogError("X25519 needs an X25519 private key and an X25519 public key.");
        return false;
    }
    unsigned char s[32];
    const bool ok = x25519(s, m_priv, peer.m_pub);
    out.setSecure();
    out.secureClear();
    if (!ok) {
        log.LogError("The X25519 shared secret is all zero: the peer's key has small order.");
        return false;
    }
    const bool appended = out.append(s, 32);
    secureWipe(s, sizeof s);
    return appended;
}
