#include "pkcs/PkcsCipher.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/Hmac.h"
#include "crypto/vnHash.h"
#include "crypto/Rijndael2.h"
#include "crypto/VornDes.h"
#include "frame/LogBase.h"

unsigned PkcsCipher::keyLength(const char* name)
{
    if (!name)
        return 0;
    if (!std::strcmp(name, "aes-128-cbc"))
        return 16;
    if (!std::strcmp(name, "aes-192-cbc"))
        return 24;
    if (!std::strcmp(name, "aes-256-cbc"))
        return 32;
    if (!std::strcmp(name, "des-ede3-cbc") || !std::strcmp(name, "des-ede3-cfb"))
        return 24;
    if (!std::strcmp(name, "des-cbc"))
        return 8;
    return 0;
}

unsigned PkcsCipher::blockLength(const char* name)
{
    return (name && !std::strncmp(name, "aes-", 4)) ? 16 : 8;
}

namespace {

// PKCS#5 padding checked and removed, so a wrong password is reported
// where it is found.
bool unpadChecked(DataBuffer& out, unsigned block, LogBase& log)
{
    unsigned n = out.getSize();
    unsigned pad = n ? out.getData2()[n - 1] : 0;
    bool ok = pad >= 1 && pad <= block && pad <= n;
    for (unsigned i = 0; ok && i < pad; ++i)
        ok = out.getData2()[n - 1 - i] == pad;
    if (!ok) {
        out.secureClear();
        log.LogError("Invalid padding after decryption");
        return false;
    }
    out.shorten(pad);
    return true;
}

bool takeResult(DataBuffer* r, DataBuffer& out)
{
    if (!r)
        return false;
    r->setSecure();
    bool ok = out.append(*r);
    delete r;
    return ok;
}

}  // namespace

bool PkcsCipher::run(bool encrypting, bool padded, const char* name, const DataBuffer& key, const DataBuffer& iv,
                     const DataBuffer& in, DataBuffer& out, LogBase& log)
{
    out.clear();
    unsigned klen = keyLength(name);
    unsigned block = blockLength(name);
    if (klen == 0) {
        log.LogError("This build has no engine for the encryption algorithm.");
        log.LogData("algorithm", name ? name : "");
        return false;
    }
    if (key.getSize() < klen || iv.getSize() < block) {
        log.LogError("Invalid key or IV length");
        return false;
    }
    bool cfb = !std::strcmp(name, "des-ede3-cfb");
    if ((!encrypting || !padded) && !cfb && (in.getSize() == 0 || in.getSize() % block)) {
        log.LogError("Ciphertext is not a whole number of cipher blocks");
        return false;
    }
    DataBuffer work;
    work.setSecure();
    work.append(in);
    if (block == 16) {
        Rijndael2 aes;
        aes.setKeyLength((int)klen * 8);
        aes.mode = CIPHER_MODE_CBC;
        aes.paddingScheme = padded ? PAD_SCHEME_PKCS : PAD_SCHEME_ZEROS;
        aes.setSecretKey2(key.getData2(), (int)klen);
        aes.setIV(iv);
        if (encrypting)
            return aes.encrypt2(work, out, log);
        return aes.decrypt2_noUnpad(work, out, log) && (!padded || unpadChecked(out, 16, log));
    }
    VornDes des;
    DataBuffer k;
    k.setSecure();
    k.append(key.getData2(), klen);
    des.PrepareKey(k, (int)klen * 7, log);
    des.setDesMode(cfb ? 2 : 0);
    des.setIV(iv);
    if (cfb) {
        // A stream mode: whole blocks run over zero fill, then the output is
        // cut back to the input's length.
        unsigned n = work.getSize();
        work.appendCharN(0, (8 - n % 8) % 8);
        des.setPadding(PAD_SCHEME_ZEROS);
        if (!takeResult(encrypting ? des.encrypt(work, log) : des.decrypt(work, log), out))
            return false;
        if (out.getSize() > n)
            out.shorten(out.getSize() - n);
        return true;
    }
    if (encrypting) {
        des.setPadding(padded ? PAD_SCHEME_PKCS : PAD_SCHEME_ZEROS);
        return takeResult(des.encrypt(work, log), out);
    }
    des.setPadding(PAD_SCHEME_ZEROS);
    return takeResult(des.decrypt(work, log), out) && (!padded || unpadChecked(out, 8, log));
}

bool PkcsCipher::encrypt(const char* name, const DataBuffer& key, const DataBuffer& iv, const DataBuffer& in,
                         DataBuffer& out, LogBase& log, bool padded)
{
    return run(true, padded, name, key, iv, in, out, log);
}

bool PkcsCipher::decrypt(const char* name, const DataBuffer& key, const DataBuffer& iv, const DataBuffer& in,
                         DataBuffer& out, LogBase& log, bool padded)
{
    out.setSecure();
    return run(false, padded, name, key, iv, in, out, log);
}

bool PkcsCipher::pbkdf2(const DataBuffer& password, int hashId, const DataBuffer& salt, unsigned iterations,
                        unsigned dkLen, DataBuffer& out, LogBase& /*log*/)
{
    // RFC 8018 5.2: T_i = U_1 ^ ... ^ U_c, U_1 = HMAC(P, S || INT(i)).
    out.setSecure();
    out.clear();
    unsigned hLen = (unsigned)_vnHash::hashLen(hashId);
    DataBuffer u, t, in;
    u.setSecure();
    t.setSecure();
    for (uint32_t block = 1; out.getSize() < dkLen; ++block) {
        in.clear();
        in.append(salt);
        in.appendUint32_be(block);
        Hmac::doHMAC(in.getData2(), (int)in.getSize(), password.getData2(), (int)password.getSize(), hashId, u);
        t.clear();
        t.append(u);
        for (unsigned j = 1; j < iterations; ++j) {
            DataBuffer next;
            next.setSecure();
            Hmac::doHMAC(u.getData2(), (int)u.getSize(), password.getData2(), (int)password.getSize(), hashId,
                         next);
            u.secureClear();
            u.append(next);
            for (unsigned k = 0; k < hLen && k < t.getSize(); ++k)
                t.getData2()[k] ^= u.getData2()[k];
        }
        unsigned take = dkLen - out.getSize() < t.getSize() ? dkLen - out.getSize() : t.getSize();
        out.append(t.getData2(), take);
    }
    return true;
}

bool PkcsCipher::pbkdf1(const DataBuffer& password, int hashId, const DataBuffer& salt, unsigned iterations,
                        unsigned dkLen, DataBuffer& out)
{
    out.setSecure();
    out.clear();
    DataBuffer t;
    t.setSecure();
    t.append(password);
    t.append(salt);
    DataBuffer d;
    d.setSecure();
    _vnHash::doHash(t.getData2(), (int)t.getSize(), hashId, d);
    for (unsigned i = 1; i < iterations; ++i) {
        DataBuffer next;
        _vnHash::doHash(d.getData2(), (int)d.getSize(), hashId, next);
        d.secureClear();
        d.append(next);
    }
    out.append(d.getData2(), dkLen < d.getSize() ? dkLen : d.getSize());
    return true;
}
