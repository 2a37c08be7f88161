/*
 * Makes key shares and shared secrets for three kinds of group: X25519, X25519 combined with
 * ML-KEM-768, and ECDH on a named curve. The offering side calls generate, sends the share and
 * passes the peer's answer to finish, which relies on the group and private key kept in between.
 * The answering side calls the static agree, which needs no earlier state. Private material lives
 * in m_secret for the X25519 kinds and in m_ecc for curves, and clear drops both. A shared secret
 * is valid only when the call returned true.
 */
#include "tls/TlsKeyShare.h"

#include <cstring>
#include <vector>

#include "crypto/CryptoWipe.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "pubkey/MlKem768.h"
#include "pubkey/X25519.h"
#include "pubkey/vnEccKey.h"

bool TlsSystemRandom::prng_read(unsigned n, DataBuffer& out, LogBase&) { return VornRand::randomBytes(n, out); }

TlsKeyShare::TlsKeyShare() : m_group(nullptr), m_ecc(nullptr) { m_secret.setSecure(); }

TlsKeyShare::~TlsKeyShare() { clear(); }

// Brings the object back to having no group, which finish refuses. generate starts with it, so one
// object can be reused without mixing two keys.
void TlsKeyShare::clear()
{
    delete m_ecc;
    m_ecc = nullptr;
    m_secret.secureClear();
    m_group = nullptr;
}

namespace {

bool randomInto(unsigned char* out, unsigned n)
{
    DataBuffer b;
    b.setSecure();
    // A short read counts as failure, so out is either filled with n random bytes or left
    // untouched.
    if (!VornRand::randomBytes(n, b) || b.getSize() != n)
        return false;
    std::memcpy(out, b.getData2(), n);
    b.secureClear();
    return true;
}

// RFC 7748 6.1, RFC 8446 7.4.2: an all-zero result (a point of small order
// from the peer) is refused.
bool x25519Shared(const unsigned char* scalar, const unsigned char* peer, DataBuffer& shared, LogBase& log)
{
    unsigned char out[32];
    bool ok = x25519(out, scalar, peer);
    // Appends instead of replacing, so the hybrid can place its ML-KEM key in shared first.
    if (ok)
        shared.append(out, 32);
    else
        log.LogError("The peer's X25519 share gives the all-zero secret.");
    secureWipe(out, sizeof(out));
    return ok;
}

}  // namespace

bool TlsKeyShare::generate(const TlsGroup& g, DataBuffer& share, LogBase& log)
{
    clear();
    share.clear();
    // Only the address is kept, so the group must outlive this object.
    m_group = &g;
    if (g.kind == kGroupX25519 || g.kind == kGroupX25519MlKem) {
        // The hybrid's share is the ML-KEM-768 encapsulation key, then the
        // X25519 key (draft-ietf-tls-ecdhe-mlkem 3); the secrets are kept
        // in the same order: the decapsulation key, then the scalar.
        unsigned char scalar[32], pub[32];
        if (!randomInto(scalar, 32)) {
            log.LogError("Failed to generate random bytes.");
            return false;
        }
        if (g.kind == kGroupX25519MlKem) {
            unsigned char seed[MLKEM768_SEED_LEN];
            std::vector<unsigned char> ek(MLKEM768_ENCAPS_KEY_LEN), dk(MLKEM768_DECAPS_KEY_LEN);
            if (!randomInto(seed, sizeof(seed))) {
                log.LogError("Failed to generate random bytes.");
                return false;
            }
            mlKem768KeyGen(ek.data(), dk.data(), seed);
            share.append(ek.data(), (unsigned)ek.size());
            // finish finds the scalar at offset MLKEM768_DECAPS_KEY_LEN, so the decapsulation key
            // has to be stored before it. For plain X25519 the scalar sits at offset 0.
            m_secret.append(dk.data(), (unsigned)dk.size());
            secureWipe(seed, sizeof(seed));
            secureWipe(dk.data(), dk.size());
        }
        x25519PublicKey(pub, scalar);
        share.append(pub, 32);
        m_secret.append(scalar, 32);
        secureWipe(scalar, sizeof(scalar));
        return true;
    }
    // For curves the private key stays inside m_ecc and m_secret remains empty.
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

// Completes the exchange that generate began; the peer's share must belong to the same group.
bool TlsKeyShare::finish(const DataBuffer& peer, DataBuffer& shared, LogBase& log)
{
    shared.clear();
    shared.setSecure();
    if (!m_group) {
        log.LogError("No key share to finish.");
        return false;
    }
    // This one length check covers the fixed offsets read below. For the hybrid the share is a
    // 1088-byte ciphertext and a 32-byte X25519 key, 1120 bytes.
    if (peer.getSize() != m_group->serverShareLen) {
        log.LogError(m_group->kind == kGroupX25519MlKem
                         ? "The peer's X25519MLKEM768 share is not an ML-KEM-768 ciphertext and an X25519 key."
                         : "The peer's key share is not of its group's length.");
        log.LogDataUint32("shareLen", peer.getSize());
        log.LogDataUint32("expectedLen", m_group->serverShareLen);
        return false;
    }
    const unsigned char* p = peer.getData2();
    if (m_group->kind == kGroupX25519MlKem) {
        unsigned char key[MLKEM768_SHARED_KEY_LEN];
        if (!mlKem768Decaps(key, p, MLKEM768_CIPHERTEXT_LEN, m_secret.getData2(), MLKEM768_DECAPS_KEY_LEN)) {
            log.LogError("ML-KEM-768 decapsulation failed.");
            return false;
        }
        // The ML-KEM key comes first and the X25519 result second, 32 + 32 = 64 bytes. agree
        // builds the same order, and both sides must match.
        shared.append(key, sizeof(key));
        secureWipe(key, sizeof(key));
        return x25519Shared(m_secret.getData2() + MLKEM768_DECAPS_KEY_LEN, p + MLKEM768_CIPHERTEXT_LEN, shared, log);
    }
    if (m_group->kind == kGroupX25519)
        return x25519Shared(m_secret.getData2(), p, shared, log);
    // RFC 8422 5.4, RFC 8446 4.2.8.2: the uncompressed form, exactly the
    // curve's length; the point must lie on the curve.
    if (!m_ecc || peer.byteAt(0) != 4) {
        log.LogError("The peer's ECDH share is not an uncompressed point of the curve's length.");
        log.LogDataUint32("shareLen", peer.getSize());
        return false;
    }
    _vnEccPoint pt;
    // Silences the details of the point routines, so a bad point gives the single message below.
    LogNull quiet;
    if (!pt.loadEccPoint(peer, quiet) || !m_ecc->sharedSecret2(pt, shared, log)) {
        log.LogError("The peer's ECDH share is not a point on the curve.");
        // Drops anything a failed computation may have left in shared.
        shared.secureClear();
        return false;
    }
    return true;
}

// Compares with clientShareLen, where finish uses serverShareLen, because the peer is the offering
// side here. In the hybrid that share is a 1184-byte encapsulation key and a 32-byte X25519 key,
// 1216 bytes.
bool TlsKeyShare::agree(const TlsGroup& g, const DataBuffer& peerShare, DataBuffer& myShare, DataBuffer& shared,
                        LogBase& log)
{
    myShare.clear();
    shared.clear();
    shared.setSecure();
    if (peerShare.getSize() != g.clientShareLen) {
        log.LogError("The peer's key share is not of its group's length.");
        log.LogDataUint32("shareLen", peerShare.getSize());
        log.LogDataUint32("expectedLen", g.clientShareLen);
        return false;
    }
    if (g.kind == kGroupX25519MlKem) {
        // The answering side encapsulates to the peer's key and answers
        // with the ciphertext, then its own X25519 key.
        const unsigned char* ek = peerShare.getData2();
        // The key is checked before any randomness is drawn or a ciphertext made from it.
        if (!mlKem768CheckEncapsKey(ek, MLKEM768_ENCAPS_KEY_LEN)) {
            log.LogError("The peer's ML-KEM-768 encapsulation key is not valid.");
            return false;
        }
        unsigned char m[32], ct[MLKEM768_CIPHERTEXT_LEN], key[MLKEM768_SHARED_KEY_LEN], scalar[32], pub[32];
        if (!randomInto(m, 32) || !randomInto(scalar, 32) ||
            !mlKem768Encaps(ct, key, ek, MLKEM768_ENCAPS_KEY_LEN, m)) {
            log.LogError("ML-KEM-768 encapsulation failed.");
            return false;
        }
        x25519PublicKey(pub, scalar);
        shared.append(key, sizeof(key));
        bool ok = x25519Shared(scalar, ek + MLKEM768_ENCAPS_KEY_LEN, shared, log);
        myShare.append(ct, sizeof(ct));
        myShare.append(pub, 32);
        // m is as sensitive as the key, since m and the public encapsulation key together
        // determine it.
        secureWipe(m, sizeof(m));
        secureWipe(key, sizeof(key));
        secureWipe(scalar, sizeof(scalar));
        return ok;
    }
    // Both sides' shares have one length outside the hybrid.
    TlsKeyShare ks;
    return ks.generate(g, myShare, log) && ks.finish(peerShare, shared, log);
}
