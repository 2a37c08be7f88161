// CMS content-encryption identifiers: the OID, key length and fresh IV an
// envelope of an algorithm id gets, and a cipher object configured from
// the identifier of an envelope being opened.
#include "crypt2/ClsCrypt2.h"
#include "crypto/CryptDefs.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "pkcs/AlgorithmIdentifier.h"

// Writes the OID, the key length and, for the block ciphers, a random IV into id. An unknown
// algorithm id returns false with the IV already emptied and the other fields as they were. The
// OIDs written here are the ones setByAlgorithmIdentifier looks up, so a change to one list needs
// the same change in the other.
bool ClsCrypt2::fillAlgorithmIdentifier(int algorithmId, int keyLength, AlgorithmIdentifier& id, LogBase& log)
{
    // Emptied first because the ARC4 case generates no IV; without this, one left from earlier use
    // would stay in the identifier.
    id.m_iv.clear();
    switch (algorithmId) {
    case CRYPT_ALG_AES:
        // AES has one OID per key size, so the request is rounded up to the next size and capped
        // at 256: 160 gives the 192-bit OID, and 512 gives the 256-bit one.
        if (keyLength <= 128) {
            id.m_oid.setString("2.16.840.1.101.3.4.1.2");
            id.m_keyLength = 128;
        } else if (keyLength <= 192) {
            id.m_oid.setString("2.16.840.1.101.3.4.1.22");
            id.m_keyLength = 192;
        } else {
            id.m_oid.setString("2.16.840.1.101.3.4.1.42");
            id.m_keyLength = 256;
        }
        VornRand::randomBytes(16, id.m_iv);
        break;
    case CRYPT_ALG_DES:
        if (keyLength > 40) {
            id.m_oid.setString("1.2.840.113549.3.7");
            id.m_keyLength = 192;
        } else {
            id.m_oid.setString("1.3.14.3.2.7");
            id.m_keyLength = 40;
        }
        VornRand::randomBytes(8, id.m_iv);
        break;
    case CRYPT_ALG_RC2:
        id.m_oid.setString("1.2.840.113549.3.2");
        // One OID covers RC2 at different key lengths, so the length has to travel in the
        // identifier itself.
        id.m_keyLength = keyLength;
        VornRand::randomBytes(8, id.m_iv);
        break;
    case CRYPT_ALG_ARC4:
        id.m_oid.setString("1.2.840.113549.3.4");
        id.m_keyLength = keyLength;
        break;
    default:
        log.LogError("Unsupported encryption algorithm for PKCS7.");
        log.LogDataLong("encryptionAlgId", algorithmId);
        return false;
    }
    id.m_pbeSalt.clear();
    id.m_pbeIterations = 0;
    return true;
}

// Configures this object from the row whose OID matches. The settings stay in place after the
// call, and an unrecognized OID returns false before a setter has run.
bool ClsCrypt2::setByAlgorithmIdentifier(AlgorithmIdentifier& id, LogBase& log)
{
    LogContextExitor ctx(log, "setByAlgorithmIdentifier", log.m_verbose);
    if (log.m_verbose) log.LogDataSb("algId_oid", id.m_oid);
    struct Known {
        const char* oid;
        const char* info;
        const char* alg;
        int keyLength;  // 0: the identifier's
        bool iv;
    };
    static const Known kKnown[] = {
        {"1.2.840.113549.3.2", "RC2_CBC", "rc2", 0, true},
        {"2.16.840.1.101.3.4.1.2", "AES128_CBC", "aes", 128, true},
        {"2.16.840.1.101.3.4.1.22", "AES192_CBC", "aes", 192, true},
        {"2.16.840.1.101.3.4.1.42", "AES256_CBC", "aes", 256, true},
        {"1.2.840.113549.3.7", "DES3_CBC", "des", 192, true},
        {"1.3.14.3.2.7", "DES", "des", 40, true},
        {"1.2.840.113549.3.4", "ARC4", "arc4", 0, false},
    };
    for (const Known& k : kKnown) {
        if (!id.m_oid.equals(k.oid)) continue;
        if (log.m_verbose) log.LogInfo(k.info);
        // For AES and DES the row decides and the identifier's own length is ignored: an AES256
        // OID gives 256 even if m_keyLength says 0.
        const int keyLength = k.keyLength ? k.keyLength : id.m_keyLength;
        if (!k.keyLength && log.m_verbose) log.LogDataLong("keyLength", keyLength);
        put_CryptAlgorithmUtf8(k.alg);
        put_CipherModeInt(CIPHER_MODE_CBC);
        put_KeyLength(keyLength);
        if (k.iv) put_IV(id.m_iv);
        // Compares pointers, not text, to ask whether this is the first row. The RC2 row must
        // therefore stay at index 0.
        if (k.oid == kKnown[0].oid) put_Rc2EffectiveKeyLength(keyLength);
        return true;
    }
    log.LogError("Unrecognized OID for symmetric encryption algorithm.");
    log.LogDataSb("oid", id.m_oid);
    return false;
}
