// curve25519-sha256 and curve25519-sha256@libssh.org (RFC 8731) on X25519.
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "crypto/CryptoWipe.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "pubkey/VornMp.h"
#include "pubkey/X25519.h"
#include "ssh/SshKexMethods.h"
#include "ssh/SshMessage.h"

SshCurve25519::~SshCurve25519() { secureWipe(m_priv, sizeof m_priv); }

bool SshCurve25519::makeClientValue(DataBuffer& qc, LogBase& log)
{
    qc.clear();
    DataBuffer r;
    r.setSecure();
    if (!VornRand::randomBytes2(32, r, log) || r.getSize() != 32)
        return false;
    std::memcpy(m_priv, r.getData2(), 32);
    r.secureClear();
    unsigned char pub[32];
    x25519PublicKey(pub, m_priv);
    return qc.append(pub, 32);
}

bool SshCurve25519::shared(const unsigned char* qs, unsigned qsLen, unsigned char k[32], LogBase& log)
{
    if (qsLen != 32) {
        log.LogError("The server's curve25519 public value is not 32 bytes.");
        log.LogDataUint32("qsLen", qsLen);
        return false;
    }
    bool ok = x25519(k, m_priv, qs);
    secureWipe(m_priv, sizeof m_priv);
    if (!ok) {
        // RFC 8731 section 3: a point of small order gives the all-zero
        // secret, which any attacker could know.
        secureWipe(k, 32);
        log.LogError("The server's curve25519 public value gives the all-zero shared secret.");
        return false;
    }
    return true;
}

bool SshCurve25519::sharedSecret(const DataBuffer& qs, DataBuffer& kEncoded, LogBase& log)
{
    kEncoded.clear();
    unsigned char k[32];
    if (!shared(qs.getData2(), qs.getSize(), k, log))
        return false;
    // RFC 8731 section 3: the 32 bytes read as an unsigned big-endian
    // number, written as an mpint.
    _vnMpInt n;
    bool ok = VornMp::from_bytes(n.m(), k, 32);
    secureWipe(k, sizeof k);
    if (ok)
        SshMessage::pack_mpint(n.m(), kEncoded);
    n.wipe();
    return ok;
}

SshKexEphemeral* SshKexMethods::curve25519() { return new (std::nothrow) SshCurve25519(); }
