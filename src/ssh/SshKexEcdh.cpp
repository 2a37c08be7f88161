// ecdh-sha2-nistp256, -nistp384 and -nistp521 (RFC 5656 section 4) on the
// library's NIST curve arithmetic.
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "pubkey/VornMp.h"
#include "pubkey/vnEccKey.h"
#include "ssh/SshKexMethods.h"
#include "ssh/SshMessage.h"

namespace {

// ECDH on a NIST curve (RFC 5656 section 4): Q is the uncompressed point,
// K the x coordinate of the shared point as an mpint.
class EcdhKex : public SshKexEphemeral {
public:
    explicit EcdhKex(const char* curve) : m_curve(curve) {}
    bool makeClientValue(DataBuffer& qc, LogBase& log) override
    {
        qc.clear();
        SshSystemPrng prng;
        StringBuffer name(m_curve);
        return m_key.generateNewKey(name, prng, log) && m_key.m_pub.exportEccPoint(m_key.m_curve.m_fieldSize, qc, log);
    }
    bool sharedSecret(const DataBuffer& qs, DataBuffer& kEncoded, LogBase& log) override
    {
        kEncoded.clear();
        const unsigned field = (unsigned)m_key.m_curve.m_fieldSize;
        // RFC 5656 section 4: the uncompressed form, of the curve's size.
        if (qs.getSize() != 1 + 2 * field || qs.getData2()[0] != 4) {
            log.LogError("The server's ECDH public value is not an uncompressed point of the curve.");
            log.LogDataUint32("qsLen", qs.getSize());
            return false;
        }
        _vnEccPoint peer;
        DataBuffer x;
        x.setSecure();
        if (!peer.loadEccPoint(qs, log) || !m_key.sharedSecret2(peer, x, log)) {
            log.LogError("The server's ECDH public value is not a point of the curve.");
            return false;
        }
        // RFC 5656 section 4: K is the x coordinate as an mpint.
        _vnMpInt k;
        bool ok = VornMp::from_bytes(k.m(), x.getData2(), x.getSize());
        if (ok)
            SshMessage::pack_mpint(k.m(), kEncoded);
        x.secureClear();
        k.wipe();
        m_key.clearEccKey();
        return ok;
    }

private:
    const char* m_curve;
    _vnEccKey m_key;
};

}  // namespace

SshKexEphemeral* SshKexMethods::ecdhP256() { return new (std::nothrow) EcdhKex("secp256r1"); }
SshKexEphemeral* SshKexMethods::ecdhP384() { return new (std::nothrow) EcdhKex("secp384r1"); }
SshKexEphemeral* SshKexMethods::ecdhP521() { return new (std::nothrow) EcdhKex("secp521r1"); }
