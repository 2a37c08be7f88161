/*
 * Turns a password and salt into key bytes with PBKDF1 or PBKDF2, and encrypts or decrypts buffers
 * under such keys. Pbkdf2 hands the password bytes to Pbkdf2_bin, which calls the_F for one output
 * block after another and trims the surplus. pbes1 and pbes2 derive first, then configure a Crypt2
 * object and run it in CBC mode. The iteration loops poll KdfStop; a stop travels up as false with
 * the derived output cleared, so no cipher runs on a partial key.
 */
#include "crypto/Pkcs5.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "crypt2/ClsCrypt2.h"
#include "crypto/CryptDefs.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Hmac.h"
#include "crypto/KdfStop.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"

namespace {

// A null password adds nothing and so derives the same key as an empty one.
void passwordBytes(const char* password, DataBuffer& out)
{
    out.setSecure(true);
    if (password) out.append(password, (unsigned)std::strlen(password));
}

// The Crypt2 object of one PBES call, released when the call ends.
struct CryptCall {
    // Creation can yield null, which both PBES routines check before use; the destructor then
    // drops the reference on whichever return path is taken.
    ClsCrypt2* crypt = ClsCrypt2::createNewCls();
    ~CryptCall()
    {
        if (crypt) crypt->decRefCount();
    }
};

}  // namespace

namespace {

// The Sha2 variant of a registry hash id, or 0.
int sha2Bits(int hashId)
{
    switch (hashId) {
    case 1: return 160;
    case 7: return 256;
    case 2: return 384;
    case 3: return 512;
    default: return 0;
    }
}

}  // namespace

bool Pkcs5::the_F(const unsigned char* password, unsigned pwLen, const unsigned char* salt, unsigned saltLen,
                  unsigned iterations, unsigned blockIndex, int hashId, unsigned dkLen, DataBuffer& out)
{
    // The SHA family keeps the key's pad states, so each iteration costs two
    // compressions instead of four (what dominates a high iteration count).
    Sha2HmacKey key;
    // When init refuses the variant, the general HMAC path further down does the derivation
    // instead.
    if (key.init(sha2Bits(hashId), password, pwLen)) {
        const unsigned hLen = key.digestLen();
        const unsigned take = hLen < dkLen ? hLen : dkLen;
        DataBuffer msg;
        msg.setSecure(true);
        msg.append(salt, saltLen);
        msg.appendUint32_be(blockIndex);
        // 64 bytes hold the longest digest of the family, that of SHA-512.
        unsigned char u[64], t[64];
        key.mac(msg.getData2(), msg.getSize(), u);
        // t starts as U1, so the loop begins at 2, and an iteration count of 0 or 1 gives U1
        // itself.
        std::memcpy(t, u, hLen);
        bool stopped = false;
        for (unsigned j = 2; j <= iterations; ++j) {
            // Polling at multiples of kCheckEvery keeps the check cheap; a count below that
            // interval runs to its end without a poll.
            if (j % KdfStop::kCheckEvery == 0 && KdfStop::requested()) {
                stopped = true;
                break;
            }
            // The next U is the HMAC of the previous one, written over its own input, and t
            // gathers the XOR of them all.
            key.mac(u, hLen, u);
            for (unsigned k = 0; k < hLen; ++k)
                t[k] ^= u[k];
        }
        // Nothing is appended until the loop has finished, so a stopped block leaves out as it
        // was.
        if (!stopped)
            out.append(t, take);
        secureWipe(u, sizeof(u));
        secureWipe(t, sizeof(t));
        return !stopped;
    }

    const unsigned hLen = (unsigned)_vnHash::hashLen(hashId);
    const unsigned take = hLen < dkLen ? hLen : dkLen;

    // U1 = HMAC(password, salt || INT(i)).
    DataBuffer msg;
    msg.append(salt, saltLen);
    msg.appendUint32_be(blockIndex);
    DataBuffer u;
    u.setSecure(true);
    Hmac::doHMAC(msg.getData2(), (int)msg.getSize(), password, (int)pwLen, hashId, u);
    unsigned char t[64];
    std::memset(t, 0, sizeof(t));
    // n is the smallest of the wanted length, the digest actually produced and the room in t, so
    // the copies and XORs below stay in bounds.
    unsigned n = take < u.getSize() ? take : u.getSize();
    if (n > sizeof(t)) n = sizeof(t);
    std::memcpy(t, u.getData2(), n);

    DataBuffer next;
    next.setSecure(true);
    bool stopped = false;
    for (unsigned j = 2; j <= iterations; ++j) {
        if (j % KdfStop::kCheckEvery == 0 && KdfStop::requested()) {
            stopped = true;
            break;
        }
        Hmac::doHMAC(u.getData2(), (int)u.getSize(), password, (int)pwLen, hashId, next);
        for (unsigned k = 0; k < n && k < next.getSize(); ++k)
            t[k] ^= next.getData2()[k];
        // append adds to what is already there, so u is emptied first and then holds just the
        // newest U.
        u.secureClear();
        u.append(next);
    }
    if (!stopped)
        out.append(t, n);
    secureWipe(t, sizeof(t));
    u.secureClear();
    next.secureClear();
    return !stopped;
}

bool Pkcs5::Pbkdf2_bin(DataBuffer& password, const char* hashName, DataBuffer& salt, int iterations, int dkLen,
                       DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "Pbkdf2");
    // out is emptied before the inputs are read, so it must not be the password or the salt
    // buffer.
    out.clear();
    if (dkLen <= 0) return true;
    const int id = _vnHash::hashId(hashName);
    const unsigned hLen = (unsigned)_vnHash::hashLen(id);
    // Rounds up: a 20-byte digest and dkLen 32 give (32 + 19) / 20 = 2 blocks, or 40 bytes, and
    // the last 8 are cut off below.
    const unsigned blocks = ((unsigned)dkLen + hLen - 1) / hLen;
    // PBKDF2 numbers its blocks from 1, and the number goes into the HMAC input, so starting at 0
    // would change the key. Iteration counts below 1 run as 1.
    for (unsigned i = 1; i <= blocks; ++i)
        if (!the_F(password.getData2(), password.getSize(), salt.getData2(), salt.getSize(),
                   iterations < 1 ? 1u : (unsigned)iterations, i, id, (unsigned)dkLen, out)) {
            out.secureClear();
            log.LogError("The key derivation was aborted.");
            return false;
        }
    if (out.getSize() > (unsigned)dkLen) out.shorten(out.getSize() - (unsigned)dkLen);
    return true;
}

bool Pkcs5::Pbkdf2(const char* password, const char* hashName, DataBuffer& salt, int iterations, int dkLen,
                   DataBuffer& out, LogBase& log)
{
    DataBuffer pw;
    passwordBytes(password, pw);
    bool ok = Pbkdf2_bin(pw, hashName, salt, iterations, dkLen, out, log);
    pw.secureClear();
    return ok;
}

bool Pkcs5::Pbkdf1(const char* password, const char* hashName, DataBuffer& salt, int iterations, int dkLen,
                   DataBuffer& out, LogBase& log)
{
    const int id = _vnHash::hashId(hashName);
    DataBuffer t;
    passwordBytes(password, t);
    t.append(salt);
    DataBuffer d;
    d.setSecure(true);
    _vnHash::doHash(t.getData2(), (int)t.getSize(), id, d);
    // The hash above counts as the first iteration, so this loop adds iterations - 1 more, each
    // over the previous digest alone; the salt enters once.
    for (int i = 1; i < iterations; ++i) {
        if (i % (int)KdfStop::kCheckEvery == 0 && KdfStop::requested()) {
            t.secureClear();
            d.secureClear();
            out.secureClear();
            log.LogError("The key derivation was aborted.");
            return false;
        }
        t.secureClear();
        t.append(d);
        _vnHash::doHash(t.getData2(), (int)t.getSize(), id, d);
    }
    out.secureClear();
    out.append(d);
    // A negative dkLen, or one no shorter than the digest, keeps the whole digest. A 20-byte
    // digest with dkLen 16 loses its last 4 bytes.
    if (dkLen >= 0 && (unsigned)dkLen < out.getSize()) out.shorten(out.getSize() - (unsigned)dkLen);
    t.secureClear();
    d.secureClear();
    return true;
}

bool Pkcs5::pbes1(bool encrypt, const char* password, const char* hashName, const char* cryptAlg, DataBuffer& salt,
                  int iterations, DataBuffer& in, DataBuffer& out, LogBase& log)
{
    // Clearing out before in is read means the two must be different buffers; pbes2 has the same
    // rule.
    out.clear();
    DataBuffer dk;
    dk.setSecure(true);
    if (!Pbkdf1(password, hashName, salt, iterations, 16, dk, log)) return false;
    CryptCall call;
    if (!call.crypt) return false;
    ClsCrypt2& c = *call.crypt;
    c.put_CryptAlgorithmUtf8(cryptAlg);
    // The id is read back after the name is set, so the test sees the cipher the object settled
    // on. The replacement must come before the key length, which depends on the cipher.
    const int id = c.getCryptAlgorithmId();
    if (id != CRYPT_ALG_DES && id != CRYPT_ALG_RC2) {
        log.LogInfo(encrypt ? "Using RC2.  Underlying encryption algorithm for PBES1 must be either DES or RC2."
                            : "Using RC2.  Underlying decryption algorithm for PBES1 must be either DES or RC2.");
        c.setCryptAlgorithmId(CRYPT_ALG_RC2);
    }
    // An 8-byte key: single DES, or RC2 with 64 effective bits.
    c.put_KeyLength(!encrypt && c.getCryptAlgorithmId() == CRYPT_ALG_DES ? 56 : 64);
    c.put_CipherModeInt(CIPHER_MODE_CBC);
    c.put_PaddingScheme(PAD_SCHEME_PKCS);
    c.put_Rc2EffectiveKeyLength(64);
    DataBuffer key, iv;
    key.setSecure(true);
    // Bytes 0 to 7 of the derived 16 are the key and bytes 8 to 15 the IV, so the caller supplies
    // no IV.
    key.appendRange(dk, 0, 8);
    iv.appendRange(dk, 8, 8);
    c.put_SecretKey(key);
    c.put_IV(iv);
    key.secureClear();
    dk.secureClear();
    return encrypt ? c.encrypt(in, out, nullptr, log) : c.decrypt(in, out, log);
}

bool Pkcs5::Pbes1Encrypt(const char* password, const char* hashName, const char* cryptAlg, DataBuffer& salt,
                         int iterations, DataBuffer& in, DataBuffer& out, LogBase& log)
{
    return pbes1(true, password, hashName, cryptAlg, salt, iterations, in, out, log);
}

// The key length is ignored, since the scheme fixes the key at 8 bytes.
bool Pkcs5::Pbes1Decrypt(const char* password, const char* hashName, const char* cryptAlg, int /*keyLength*/,
                         DataBuffer& salt, int iterations, DataBuffer& in, DataBuffer& out, LogBase& log)
{
    return pbes1(false, password, hashName, cryptAlg, salt, iterations, in, out, log);
}

// Unlike pbes1, this takes the cipher as named and the IV from the caller; the derivation yields
// key bytes alone.
bool Pkcs5::pbes2(bool encrypt, const char* password, const char* hashName, const char* cryptAlg, int keyLength,
                  int rc2EffectiveKeyBits, DataBuffer& salt, int iterations, DataBuffer& iv, DataBuffer& in,
                  DataBuffer& out, LogBase& log)
{
    out.clear();
    DataBuffer dk;
    dk.setSecure(true);
    // keyLength is in bits and the derivation wants bytes: 192 becomes 24.
    if (!Pbkdf2(password, hashName, salt, iterations, keyLength / 8, dk, log)) return false;
    CryptCall call;
    if (!call.crypt) return false;
    ClsCrypt2& c = *call.crypt;
    c.put_CryptAlgorithmUtf8(cryptAlg);
    c.put_KeyLength(keyLength);
    c.put_CipherModeInt(CIPHER_MODE_CBC);
    c.put_PaddingScheme(PAD_SCHEME_PKCS);
    c.put_Rc2EffectiveKeyLength(rc2EffectiveKeyBits);
    c.put_SecretKey(dk);
    c.put_IV(iv);
    // Wiped after the setter has been given the key and before the cipher runs.
    dk.secureClear();
    return encrypt ? c.encrypt(in, out, nullptr, log) : c.decrypt(in, out, log);
}

bool Pkcs5::Pbes2Encrypt(const char* password, const char* hashName, const char* cryptAlg, int keyLength,
                         int rc2EffectiveKeyBits, DataBuffer& salt, int iterations, DataBuffer& iv, DataBuffer& in,
                         DataBuffer& out, LogBase& log)
{
    return pbes2(true, password, hashName, cryptAlg, keyLength, rc2EffectiveKeyBits, salt, iterations, iv, in, out,
                 log);
}

bool Pkcs5::Pbes2Decrypt(const char* password, const char* hashName, const char* cryptAlg, int keyLength,
                         int rc2EffectiveKeyBits, DataBuffer& salt, int iterations, DataBuffer& iv, DataBuffer& in,
                         DataBuffer& out, LogBase& log)
{
    return pbes2(false, password, hashName, cryptAlg, keyLength, rc2EffectiveKeyBits, salt, iterations, iv, in, out,
                 log);
}
