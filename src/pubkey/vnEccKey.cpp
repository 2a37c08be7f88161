// ECC key generation, ECDSA, ECDH and the point arithmetic entry points.
#include "pubkey/vnEccKey.h"

#include <new>

#include "cert/AsnItem.h"
#include "cert/Der.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/vnPrng.h"
#include "frame/LogBase.h"
#include "pubkey/Dsa.h"
#include "pubkey/vnEccMath.h"

// A new key counts as public. m_private becomes 1 when a private value is generated, regenerated
// or read, and signHash, sharedSecret and sharedSecret2 refuse to work with any other value.
_vnEccKey::_vnEccKey() : m_private(0) {}

_vnEccKey::~_vnEccKey() {}

// Gives null instead of throwing when memory runs out, so the result has to be tested before use.
_vnEccKey* _vnEccKey::createNewObject()
{
    return new (std::nothrow) _vnEccKey();
}

// Returns the object to the public, empty state and wipes d. The generating and reading methods
// call this first, so a curve loaded beforehand does not survive them.
void _vnEccKey::clearEccKey()
{
    m_curve.clearEccCurve();
    m_pub.clearEccPoint();
    m_d.wipe();
    m_private = 0;
    clearKeyBase();
}

// The point and base copies stand to the left of "&& ok", so an earlier failure does not skip
// them. A false result can therefore leave a partly copied key behind.
bool _vnEccKey::copyFromEccKey(const _vnEccKey& src)
{
    m_private = src.m_private;
    bool ok = mp_copy(src.m_d, m_d) == MP_OKAY;
    m_curve.copyFromEccCurve(src.m_curve);
    ok = m_pub.copyFromEccPoint(src.m_pub) && ok;
    return copyFromKeyBase(src) && ok;
}

bool _vnEccKey::pointOnCurve(const _vnEccPoint& P) const
{
    const _vnEccMath* m = m_curve.math();
    // Zero z marks the point at infinity, which is turned down before the curve equation is tried.
    return m && !mp_iszero(&P.z.m()) && m->isOnCurve(P);
}

// Sets m_pub to d G. Both m_curve and m_d must be in place before the call.
bool _vnEccKey::setPublicFromD(LogBase& /*log*/)
{
    const _vnEccMath* m = m_curve.math();
    if (!m)
        return false;
    return m->mulBase(m_d, m_pub);
}

bool _vnEccKey::privateMatchesPublic(LogBase& log) const
{
    const _vnEccMath* m = m_curve.math();
    _vnEccPoint q;
    // The range test 1 <= d < n comes first and short-circuits, so the multiplication runs only on
    // a d in range. Only x and y are compared, which takes m_pub to be in affine form.
    bool ok = m && !mp_iszero(&m_d.m()) && !mp_isneg(&m_d.m()) && mp_cmp(m_d, &m->order()) == MP_LT &&
              m->mulBase(m_d, q) && mp_cmp(q.x, m_pub.x) == MP_EQ && mp_cmp(q.y, m_pub.y) == MP_EQ;
    if (!ok)
        log.LogError("The ECC private value does not match the public point.");
    return ok;
}

bool _vnEccKey::generateNewKey(const StringBuffer& curveName, _vnPrng& prng, LogBase& log)
{
    LogContextExitor ctx(log, "generateNewKey_ecc");
    clearEccKey();
    m_private = 1;
    if (!m_curve.loadCurveByName(curveName.getString(), log))
        return false;
    const _vnEccMath* m = m_curve.math();
    if (!m)
        return false;
    // 64 bits more than the order has, reduced mod n: every value comes out
    // with the same odds to within 2^-64. The field's byte count alone would
    // favour low values (by up to 1/128 on P-521), and a signing nonce with
    // any such lean gives the key away over enough signatures.
    const unsigned want = (unsigned)m_curve.m_fieldSize + 8;
    // A new draw is needed only when the reduced value is zero, since d must lie in 1 to n-1. With
    // a 32-byte field, want is 40 bytes: 320 random bits brought down to a 256-bit order. Eight
    // zeros in a row end in failure.
    for (int attempt = 0; attempt < 8; ++attempt) {
        DataBuffer bytes;
        bytes.setSecure();
        if (!prng.prng_read(want, bytes, log) || bytes.getSize() != want)
            return false;
        if (!VornMp::from_bytes(m_d, bytes.getData2(), bytes.getSize()))
            return false;
        if (mp_cmp(m_d, &m->order()) != MP_LT && mp_mod(m_d, &m->order(), m_d) != MP_OKAY)
            return false;
        if (!mp_iszero(&m_d.m()))
            return setPublicFromD(log);
    }
    return false;
}

// x mod n for a coordinate 0 <= x < p: on these curves p < 2n, so one
// subtraction at most (the division stays for any other value).
static bool reduceByOrder(const mp_int& x, const mp_int& n, mp_int& out)
{
    // With n = 19: x = 7 is copied, x = 22 gives 3 after one subtraction, x = 40 gives 21, still
    // too large, and the division makes it 2. A negative x goes straight to mp_mod, which returns
    // a value from 0 to n-1, so -5 becomes 14.
    if (mp_isneg(&x))
        return mp_mod(&x, &n, &out) == MP_OKAY;
    if (mp_cmp(&x, &n) == MP_LT)
        return mp_copy(&x, &out) == MP_OKAY;
    if (mp_sub(&x, &n, &out) != MP_OKAY)
        return false;
    return mp_cmp(&out, &n) == MP_LT || mp_mod(&out, &n, &out) == MP_OKAY;
}

// ECDSA signing: the hash becomes the integer e, a one-time key pair supplies the nonce and r, and
// signScalar combines these with d into s. The output is cleared at the start, so a refused call
// leaves no old signature in it.
bool _vnEccKey::signHash(const unsigned char* hash, unsigned hashLen, _vnPrng& prng, DataBuffer& sig, LogBase& log)
{
    LogContextExitor ctx(log, "eccSignHash");
    sig.clear();
    if (m_private != 1) {
        log.LogError("Must be a private key.");
        return false;
    }
    const _vnEccMath* m = m_curve.math();
    if (!m || !hash || hashLen == 0)
        return false;
    const mp_int& n = m->order();
    _vnMpInt e, r, s;
    if (!Dsa::hashToInt(hash, hashLen, n, e))
        return false;
    for (int attempt = 0; attempt < 32; ++attempt) {
        // The one-time private value is the nonce k and the x of its public point gives r. It is
        // made anew on each pass, because two signatures over different hashes with the same k are
        // enough to solve for d.
        _vnEccKey eph;
        if (!eph.generateNewKey(m_curve.m_name, prng, log))
            return false;
        if (!reduceByOrder(eph.m_pub.x, n, r))
            return false;
        // ECDSA does not allow r = 0 or s = 0, and verifyHash rejects both, so either one starts
        // over with another nonce.
        if (mp_iszero(&r.m()))
            continue;
        if (!m->signScalar(eph.m_d, e, r, m_d, s))
            return false;
        if (mp_iszero(&s.m()))
            continue;
        AsnItem seq;
        seq.newSequence();
        seq.appendUnsignedInt(r, log);
        seq.appendUnsignedInt(s, log);
        return Der::EncodeAsn(seq, sig);
    }
    return false;
}

bool _vnEccKey::unpackDsaSig(const unsigned char* sig, unsigned sigLen, mp_int& r, mp_int& s, LogBase& log)
{
    LogContextExitor ctx(log, "unpackDsaSig");
    return Dsa::unpackSig(sig, sigLen, r, s, log);
}

// A false result means the check could not be completed or the inputs were unacceptable. A
// well-formed signature that merely does not match returns true with valid false, so callers must
// look at both.
bool _vnEccKey::verifyHash(const unsigned char* sig, unsigned sigLen, const unsigned char* hash, unsigned hashLen,
                           bool& valid, LogBase& log)
{
    LogContextExitor ctx(log, "eccVerifyHash");
    valid = false;
    if (!sig || sigLen == 0 || !hash || hashLen == 0) {
        log.LogError("null inputs.");
        return false;
    }
    _vnMpInt r, s;
    if (!unpackDsaSig(sig, sigLen, r, s, log)) {
        log.LogError("Failed to unpack ASN.1 DSA signature.");
        return false;
    }
    const _vnEccMath* m = m_curve.math();
    if (!m) {
        log.LogError("Failed to decode curve order.");
        return false;
    }
    const mp_int& n = m->order();
    // Both r and s must lie in 1 to n-1. Zero s has no inverse, and without the upper bound r + n
    // would stand for the same residue as r.
    if (mp_iszero(&r.m()) || mp_iszero(&s.m()) || mp_cmp(r, &n) != MP_LT || mp_cmp(s, &n) != MP_LT) {
        log.LogDataLong("EccVerifyError", 1);
        return false;
    }
    if (!pointOnCurve(m_pub)) {
        log.LogError("The ECC public point is not on the curve.");
        return false;
    }
    _vnMpInt e, w, u1, u2;
    if (!Dsa::hashToInt(hash, hashLen, n, e)) {
        log.LogDataLong("EccVerifyError", 2);
        return false;
    }
    // s is public here; the fixed-width inverse is still the quicker one.
    if (!m->invOrder(s, w)) {
        log.LogDataLong("EccVerifyError", 3);
        return false;
    }
    // With w = s^-1, u1 = e w and u2 = r w mod n. The signature matches when the x of u1 G + u2 Q,
    // taken mod n, equals r.
    if (!m->mulOrder(e, w, u1)) {
        log.LogDataLong("EccVerifyError", 4);
        return false;
    }
    if (!m->mulOrder(r, w, u2)) {
        log.LogDataLong("EccVerifyError", 5);
        return false;
    }
    _vnEccPoint G;
    if (mp_copy(&m->gx(), G.x) != MP_OKAY || mp_copy(&m->gy(), G.y) != MP_OKAY) {
        log.LogDataLong("EccVerifyError", 6);
        return false;
    }
    // z = 1 makes the copied generator coordinates an affine point.
    mp_set(G.z, 1);
    bool match = false;
    if (!m->mul2MatchesX(u1, G, u2, m_pub, r, match)) {
        log.LogDataLong("EccVerifyError", 12);
        return false;
    }
    valid = match;
    return true;
}

bool _vnEccKey::sharedSecret(_vnEccKey& peer, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "sharedSecret");
    out.clear();
    if (m_private != 1) {
        log.LogError("Must be a private key.");
        return false;
    }
    // Both keys must name the same curve, as the peer's coordinates mean nothing under another
    // curve's arithmetic.
    if (!m_curve.m_name.equals(peer.m_curve.m_name)) {
        log.LogError("ECC curves are different");
        log.LogDataSb("privKeyCurve", m_curve.m_name);
        log.LogDataSb("pubKeyCurve", peer.m_curve.m_name);
        return false;
    }
    return sharedSecret2(peer.m_pub, out, log);
}

bool _vnEccKey::sharedSecret2(_vnEccPoint& peerPoint, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "sharedSecret2");
    out.clear();
    if (m_private != 1) {
        log.LogError("Must be a private key.");
        return false;
    }
    const _vnEccMath* m = m_curve.math();
    if (!m) {
        log.LogDataSb("curvePrime", m_curve.m_p);
        log.LogError("Failed to decode curve prime.");
        return false;
    }
    // A point off the curve (or the point at infinity) would make the
    // result leak bits of d: refused.
    _vnEccPoint peer;
    if (!peer.copyFromEccPoint(peerPoint))
        return false;
    // A peer with zero z is read as plain affine x and y here, and must still pass the curve test
    // below. The change is made on a local copy, so the caller's point stays as it was.
    if (mp_iszero(&peer.z.m()))
        mp_set(peer.z, 1);
    if (!m->isOnCurve(peer)) {
        log.LogError("The peer's ECC point is not on the curve.");
        return false;
    }
    _vnEccPoint S;
    if (!m->mulPoint(m_d, peer, S)) {
        log.LogError("Point multiply failed.");
        return false;
    }
    // The buffer is marked secure before the secret is written into it. The field size fixes the
    // length, so an x with leading zero bytes still fills the full width.
    out.setSecure();
    bool ok = VornMp::to_fixed_db(S.x, (unsigned)m_curve.m_fieldSize, out);
    S.clearEccPoint();
    return ok;
}

// Rebuilds this key from src's curve name and d, then checks the result against src's public
// point. This key is cleared before src is read, so src must be a different object.
bool _vnEccKey::regeneratePubKey(_vnEccKey& src, LogBase& log)
{
    LogContextExitor ctx(log, "regeneratePubKey");
    clearEccKey();
    m_private = 1;
    if (!m_curve.loadCurveByName(src.m_curve.m_name.getString(), log))
        return false;
    const _vnEccMath* m = m_curve.math();
    if (!m || mp_copy(src.m_d, m_d) != MP_OKAY)
        return false;
    if (mp_cmp(m_d, &m->order()) != MP_LT && mp_mod(m_d, &m->order(), m_d) != MP_OKAY)
        return false;
    bool ok = setPublicFromD(log);
    if (ok) {
        // The coordinates are compared as stored, z included, so src's point must be in the same
        // form that mulBase produces. Differences in x, y and z are logged separately before the
        // call fails.
        if (mp_cmp(m_pub.x, src.m_pub.x) != MP_EQ) {
            log.LogError("x is different!");
            ok = false;
        }
        if (mp_cmp(m_pub.y, src.m_pub.y) != MP_EQ) {
            log.LogError("y is different!");
            ok = false;
        }
        if (mp_cmp(m_pub.z, src.m_pub.z) != MP_EQ) {
            log.LogError("z is different!");
            ok = false;
        }
    }
    if (!ok)
        log.LogError("Failed.");
    return ok;
}

// ---- point arithmetic entry points ----

int _vnEccKey::pointDouble(_vnEccPoint& P, _vnEccPoint& R, mp_int& /*p*/, unsigned& /*rho*/)
{
    const _vnEccMath* m = m_curve.math();
    return m ? m->pointDouble(P, R) : MP_VAL;
}

int _vnEccKey::pointAdd(_vnEccPoint& P, _vnEccPoint& Q, _vnEccPoint& R, mp_int& /*p*/, unsigned& /*rho*/)
{
    const _vnEccMath* m = m_curve.math();
    return m ? m->pointAdd(P, Q, R, false) : MP_VAL;
}

bool _vnEccKey::pointMultiply(_vnEccPoint& G, _vnEccPoint& R, mp_int& /*p*/, int /*map*/)
{
    const _vnEccMath* m = m_curve.math();
    if (!m)
        return false;
    // The curve's own generator takes the mulBase route, any other point the general one. Both
    // compute d times the point.
    if (mp_cmp(G.x, &m->gx()) == MP_EQ && mp_cmp(G.y, &m->gy()) == MP_EQ)
        return m->mulBase(m_d, R);
    return m->mulPoint(m_d, G, R);
}

int _vnEccKey::mapPointBack(_vnEccPoint& P, mp_int& /*p*/, unsigned& /*rho*/)
{
    const _vnEccMath* m = m_curve.math();
    return (m && m->mapPointBack(P)) ? MP_OKAY : MP_VAL;
}

int _vnEccKey::mul2add(_vnEccPoint& A, mp_int& kA, _vnEccPoint& B, mp_int& kB, _vnEccPoint& C, mp_int& /*p*/)
{
    const _vnEccMath* m = m_curve.math();
    if (!m)
        return MP_VAL;
    // mp_ubin_size counts bytes, so each scalar may have up to 2048 bits.
    if (mp_ubin_size(&kA) > 256 || mp_ubin_size(&kB) > 256)
        return -3;
    return m->mul2(kA, A, kB, B, C) ? MP_OKAY : MP_VAL;
}
