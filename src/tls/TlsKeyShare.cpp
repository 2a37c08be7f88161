#include "tls/TlsKeyShare.h"

#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "pubkey/vnEccKey.h"

bool TlsSystemRandom::prng_read(unsigned n, DataBuffer& out, LogBase&) { return VornRand::randomBytes(n, out); }

TlsKeyShare::TlsKeyShare() : m_group(nullptr), m_ecc(nullptr) { m_secret.setSecure(); }

TlsKeyShare::~TlsKeyShare() { clear(); }

void TlsKeyShare::clear()
{
    delete m_ecc;
    m_ecc = nullptr;
    m_secret.secureClear();
    m_group = nullptr;
}

bool TlsKeyShare::generate(const TlsGroup& g, DataBuffer& share, LogBase& log)
{
    clear();
    share.clear();
    m_group = &g;
    if (g.kind != kGroupEcdh) {
        log.LogError("Unsupported key exchange group.");
        log.LogData("group", g.name);
        return false;
    }
    m_ecc = _vnEccKey::createNewObject();
    TlsSystemRandom rnd;
    StringBuffer curve(g.curve);
    if (!m_ecc || !m_ecc->generateNewKey(curve, rnd, log) ||
        !m_ecc->m_pub.exportEccPoint(m_ecc->m_curve.m_fieldSize, share, log)) {
        log.LogError("Failed to make an ECDH key.");
        return false;
    }
    return true;
}

bool TlsKeyShare::finish(const DataBuffer& peer, DataBuffer& shared, LogBase& log)
{
    shared.clear();
    if (!m_group || !m_ecc) {
        log.LogError("No key share to finish.");
        return false;
    }
    // RFC 8422 5.4, RFC 8446 4.2.8.2: the uncompressed form, exactly the
    // curve's length; the point must lie on the curve.
    unsigned want = 1 + 2 * (unsigned)m_ecc->m_curve.m_fieldSize;
    if (peer.getSize() != want || peer.byteAt(0) != 4) {
        log.LogError("The peer's ECDH share is not an uncompressed point of the curve's length.");
        log.LogDataUint32("shareLen", peer.getSize());
        log.LogDataUint32("expectedLen", want);
        return false;
    }
    _vnEccPoint p;
    LogNull quiet;
    if (!p.loadEccPoint(peer, quiet) || !m_ecc->sharedSecret2(p, shared, log)) {
        log.LogError("The peer's ECDH share is not a point on the curve.");
        shared.secureClear();
        return false;
    }
    return true;
}

bool TlsKeyShare::agree(const TlsGroup& g, const DataBuffer& peerShare, DataBuffer& myShare, DataBuffer& shared,
                        LogBase& log)
{
    TlsKeyShare ks;
    return ks.generate(g, myShare, log) && ks.finish(peerShare, shared, log);
}
