/*
 * Runs the ciphers behind the password-based schemes under one set of names, using a Crypt2 object
 * made for each call. encrypt and decrypt both lead to run, which looks up the name, checks key,
 * IV and input lengths, sets up the engine and, when decrypting, checks the padding itself. pbkdf2
 * and pbkdf1 stand apart: they turn a hash number into a name and leave the derivation to Pkcs5.
 * The constant table is all that calls share.
 */
#include "pkcs/PkcsCipher.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypt2/ClsCrypt2.h"
#include "crypto/CryptDefs.h"
#include "crypto/Pkcs5.h"
#include "frame/LogBase.h"

namespace {

struct CipherName {
    const char* name;
    const char* alg;
    unsigned keyBytes;
    // Also the IV length required. A value of 1 marks a stream cipher, and run tests that before
    // the mode, so the CBC mode in the RC4 entries does not bring in block rules.
    unsigned block;
    int mode;
};
const CipherName kCiphers[] = {
    { "aes-128-cbc", "aes", 16, 16, CIPHER_MODE_CBC },  { "aes-192-cbc", "aes", 24, 16, CIPHER_MODE_CBC },
    { "aes-256-cbc", "aes", 32, 16, CIPHER_MODE_CBC },  { "des-ede3-cbc", "3des", 24, 8, CIPHER_MODE_CBC },
    { "des-ede3-cfb", "3des", 24, 8, CIPHER_MODE_CFB }, { "des-cbc", "des", 8, 8, CIPHER_MODE_CBC },
    { "aes-128-ctr", "aes", 16, 16, CIPHER_MODE_CTR },  { "aes-192-ctr", "aes", 24, 16, CIPHER_MODE_CTR },
    { "aes-256-ctr", "aes", 32, 16, CIPHER_MODE_CTR },
    // RC2 with as many effective key bits as key bits, and RC4 (a stream:
    // block 1, no IV), as the PKCS#12 password-based schemes use them.
    { "rc2-40-cbc", "rc2", 5, 8, CIPHER_MODE_CBC },     { "rc2-64-cbc", "rc2", 8, 8, CIPHER_MODE_CBC },
    { "rc2-128-cbc", "rc2", 16, 8, CIPHER_MODE_CBC },
    { "rc4-40", "arc4", 5, 1, CIPHER_MODE_CBC },        { "rc4-128", "arc4", 16, 1, CIPHER_MODE_CBC },
};

// Matches the exact, lower-case name. Null and unknown names both give null.
const CipherName* find(const char* name)
{
    if (!name)
        return nullptr;
    for (const CipherName& c : kCiphers)
        if (!std::strcmp(c.name, name))
            return &c;
    return nullptr;
}

// PKCS#5 padding checked and removed, so a wrong password is reported
// where it is found.
bool unpadChecked(DataBuffer& out, unsigned block, LogBase& log)
{
    unsigned n = out.getSize();
    // An empty buffer gives 0, which fails the range test below. That test also keeps the loop
    // inside the buffer. For 16 bytes ending in 04, the last four must all be 04 and 12 remain.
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

// A private Crypt2 object for the call.
class Engine {
public:
    Engine() : m_c(ClsCrypt2::createNewCls()) {}
    ~Engine()
    {
        // Runs on each return path of run, so the early failures there need no cleanup of their
        // own.
        if (m_c)
            m_c->deleteSelf();
    }
    ClsCrypt2* get() const { return m_c; }

private:
    ClsCrypt2* m_c;
};

}  // namespace

// Returns 0 for an unknown name, while blockLength falls back to 8.
unsigned PkcsCipher::keyLength(const char* name)
{
    const CipherName* c = find(name);
    return c ? c->keyBytes : 0;
}

unsigned PkcsCipher::blockLength(const char* name)
{
    const CipherName* c = find(name);
    return c ? c->block : 8;
}

bool PkcsCipher::run(bool encrypting, bool padded, const char* name, const DataBuffer& key, const DataBuffer& iv,
                     const DataBuffer& in, DataBuffer& out, LogBase& log)
{
    // Cleared before in is read, so out must not be the same buffer as in.
    out.clear();
    const CipherName* c = find(name);
    if (!c) {
        log.LogError("This build has no engine for the encryption algorithm.");
        log.LogData("algorithm", name ? name : "");
        return false;
    }
    // Longer keys and IVs are accepted; just the leading keyBytes and block bytes are used below.
    if (key.getSize() < c->keyBytes || iv.getSize() < c->block) {
        log.LogError("Invalid key or IV length");
        return false;
    }
    // The stream modes and ciphers take any length and have no padding.
    bool cfb = c->mode == CIPHER_MODE_CFB || c->mode == CIPHER_MODE_CTR || c->block == 1;
    // Padded encryption may take any length, even none, because padding completes the block.
    // Otherwise a block mode needs whole blocks: 20 bytes for AES leave 4 over and are refused.
    if ((!encrypting || !padded) && !cfb && (in.getSize() == 0 || in.getSize() % c->block)) {
        log.LogError("Ciphertext is not a whole number of cipher blocks");
        return false;
    }
    Engine engine;
    ClsCrypt2* crypt = engine.get();
    if (!crypt) {
        log.LogError("Memory allocation failed.");
        return false;
    }
    DataBuffer k, v, work;
    k.setSecure();
    work.setSecure();
    k.append(key.getData2(), c->keyBytes);
    v.append(iv.getData2(), c->block);
    work.append(in);
    crypt->put_CryptAlgorithmUtf8(c->alg);
    crypt->put_KeyLength((long)c->keyBytes * 8);
    // For RC2 the effective length must follow the key: rc2-40-cbc sets 40 bits for its 5 bytes.
    crypt->put_Rc2EffectiveKeyLength((long)c->keyBytes * 8);
    crypt->put_CipherModeInt(c->mode);
    // Decryption removes no padding here: it is checked below.
    crypt->put_PaddingScheme(encrypting && padded && !cfb ? PAD_SCHEME_PKCS : PAD_SCHEME_ZEROS);
    crypt->put_SecretKey(k);
    crypt->put_IV(v);
    // The true input length, taken before the zero fill so the result can be cut back. In CTR mode
    // with 16-byte blocks, 20 bytes are filled to 32 and the output is shortened to 20; 16 bytes
    // get no fill.
    unsigned n = work.getSize();
    if (cfb)
        work.appendCharN(0, (c->block - n % c->block) % c->block);
    bool ok = encrypting ? crypt->encrypt(work, out, nullptr, log) : crypt->decrypt(work, out, log);
    if (!ok)
        return false;
    if (cfb) {
        // A stream mode: whole blocks over zero fill, cut back to the input.
        if (out.getSize() > n)
            out.shorten(out.getSize() - n);
        return true;
    }
    if (!encrypting && padded)
        return unpadChecked(out, c->block, log);
    return true;
}

bool PkcsCipher::encrypt(const char* name, const DataBuffer& key, const DataBuffer& iv, const DataBuffer& in,
                         DataBuffer& out, LogBase& log, bool padded)
{
    return run(true, padded, name, key, iv, in, out, log);
}

bool PkcsCipher::decrypt(const char* name, const DataBuffer& key, const DataBuffer& iv, const DataBuffer& in,
                         DataBuffer& out, LogBase& log, bool padded)
{
    // Marked secure before run writes plaintext into it.
    out.setSecure();
    return run(false, padded, name, key, iv, in, out, log);
}

bool PkcsCipher::pbkdf2(const DataBuffer& password, int hashId, const DataBuffer& salt, unsigned iterations,
                        unsigned dkLen, DataBuffer& out, LogBase& log)
{
    out.setSecure();
    StringBuffer name;
    CryptDefs::hashAlg_intToStr(hashId, name);
    DataBuffer pw, s;
    pw.setSecure();
    pw.append(password);
    s.append(salt);
    return Pkcs5::Pbkdf2_bin(pw, name.getString(), s, (int)iterations, (int)dkLen, out, log);
}

bool PkcsCipher::pbkdf1(const DataBuffer& password, int hashId, const DataBuffer& salt, unsigned iterations,
                        unsigned dkLen, DataBuffer& out)
{
    out.setSecure();
    StringBuffer name, pw;
    CryptDefs::hashAlg_intToStr(hashId, name);
    pw.appendN((const char*)password.getData2(), password.getSize());
    DataBuffer s;
    s.append(salt);
    // Discards the details logged by Pkcs5; pbes1Decrypt logs its own message on failure.
    LogNull log;
    bool ok = Pkcs5::Pbkdf1(pw.getString(), name.getString(), s, (int)iterations, (int)dkLen, out, log);
    // pw is a plain string copy of the password, so it is wiped by hand whether or not the
    // derivation worked.
    pw.secureClear();
    return ok;
}
