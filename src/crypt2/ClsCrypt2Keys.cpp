// Key material in and out of the Crypt2 object: the secret key, IV and salt
// raw and encoded, random keys and IVs, pass-phrase keys, PBKDF1 and PBKDF2.
// Key and IV bytes never reach the log, only their sizes.
#include <cstdlib>
#include <cstring>

#include "crypt2/ClsCrypt2.h"
#include "crypto/CryptDefs.h"
#include "crypto/PassPhrase.h"
#include "crypto/Pkcs5.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"

bool ClsCrypt2::encodeNamed(const char* encoding, const DataBuffer& bytes, XString& out, LogBase& log)
{
    _clsEncode coder;
    XString name;
    name.setFromUtf8(encoding);
    coder.put_EncodingMode(name);
    return coder.encodeBinary(bytes, out, false, log);
}

bool ClsCrypt2::decodeNamed(const char* encoding, XString& text, DataBuffer& out, LogBase& log)
{
    _clsEncode coder;
    XString name;
    name.setFromUtf8(encoding);
    coder.put_EncodingMode(name);
    // The coder may trim the text in place; the caller's text stays.
    XString copy;
    copy.secure = text.secure;
    copy.copyFromX(text);
    return coder.decodeBinary(copy, out, false, log);
}

// ---- secret key ----

void ClsCrypt2::put_SecretKey(const DataBuffer& key)
{
    CritSecExitor lock(this);
    put_SecretKey2(key.getData2(), key.getSize());
}

void ClsCrypt2::put_SecretKey2(const unsigned char* p, unsigned n)
{
    CritSecExitor lock(this);
    m_secretKey.secureClear();
    m_secretKeyLen = 0;
    LogNull quiet;
    if (p && n && m_secretKey.setSecData2(m_secretProtector, p, n, quiet)) m_secretKeyLen = n;
}

void ClsCrypt2::get_SecretKey(DataBuffer& out)
{
    CritSecExitor lock(this);
    secretKeyBytes(out);
}

bool ClsCrypt2::SetSecretKey(DataBuffer& key)
{
    put_SecretKey(key);
    return true;
}

// The caller's bytes are read in place (a count past 32 bits is cut there).
void ClsCrypt2::SetSecretKey(const unsigned char* p, unsigned long n)
{
    DataBuffer key;
    key.borrowData(p, (unsigned)n);
    put_SecretKey(key);
}

bool ClsCrypt2::SetEncodedKey(XString& keyText, XString& encoding)
{
    return runMethodFrame("SetEncodedKey", false, [&](LogBase& log) {
        keyText.secure = true;
        log.LogDataX("encoding", encoding);
        DataBuffer key;
        key.setSecure(true);
        decodeNamed(encoding.getUtf8(), keyText, key, log);
        if (key.getSize() == 0) {
            log.LogInfo("Key not set, no data provided.");
            return false;
        }
        log.LogDataLong("keyLengthInBits", (long)(8 * key.getSize()));
        m_keyLength = (int)(8 * key.getSize());
        put_SecretKey(key);
        key.secureClear();
        return true;
    });
}

bool ClsCrypt2::GetEncodedKey(XString& encoding, XString& out)
{
    return runMethodFrame("GetEncodedKey", false, [&](LogBase& log) {
        out.secure = true;
        DataBuffer key;
        secretKeyBytes(key);
        encodeNamed(encoding.getUtf8(), key, out, log);
        key.secureClear();
        return true;
    });
}

void ClsCrypt2::RandomizeKey()
{
    CritSecExitor lock(this);
    DataBuffer key;
    key.setSecure(true);
    // ChaCha20 keys are 256 bits whatever KeyLength says.
    const int bits = m_cryptAlgorithmId == CRYPT_ALG_CHACHA20 ? 256 : m_keyLength;
    VornRand::randomBytes((unsigned)(bits > 0 ? bits / 8 : 0), key);
    put_SecretKey(key);
    key.secureClear();
}

// ---- IV ----

void ClsCrypt2::put_IV(const DataBuffer& iv)
{
    CritSecExitor lock(this);
    put_IV2(iv.getData2(), iv.getSize());
}

void ClsCrypt2::put_IV2(const unsigned char* p, unsigned n)
{
    CritSecExitor lock(this);
    unsigned char block[16];
    std::memset(block, 0, sizeof(block));
    if (p && n) std::memcpy(block, p, n < 16 ? n : 16);
    m_iv.secureClear();
    m_iv.append(block, 16);
    std::memset(block, 0, sizeof(block));
    m_ivGivenLen = p ? n : 0;
    m_hasIV = true;
}

bool ClsCrypt2::SetIV(DataBuffer& iv)
{
    put_IV(iv);
    return true;
}

void ClsCrypt2::SetIV(const unsigned char* p, unsigned long n) { put_IV2(p, (unsigned)n); }

void ClsCrypt2::get_IV(DataBuffer& out)
{
    out.clear();
    if (m_hasIV) out.append(m_iv.getData2(), m_iv.getSize() < 16 ? m_iv.getSize() : 16);
}

bool ClsCrypt2::SetEncodedIV(XString& ivText, XString& encoding)
{
    return runMethodFrame("SetEncodedIV", false, [&](LogBase& log) {
        log.LogDataX("encoding", encoding);
        DataBuffer iv;
        iv.setSecure(true);
        decodeNamed(encoding.getUtf8(), ivText, iv, log);
        if (iv.getSize() == 0) {
            log.LogInfo("IV not set, no data provided.");
            return false;
        }
        put_IV(iv);
        log.LogDataLong("ivLengthInBytes", (long)iv.getSize());
        iv.secureClear();
        return true;
    });
}

bool ClsCrypt2::GetEncodedIV(XString& encoding, XString& out)
{
    return runMethodFrame("GetEncodedIV", false, [&](LogBase& log) {
        // The authenticated modes' nonce is as long as it was given.
        unsigned n = aeadSelected() ? m_ivGivenLen : (unsigned)get_BlockSize();
        if (m_iv.getSize() < n) n = m_iv.getSize();
        DataBuffer iv;
        iv.setSecure(true);
        iv.append(m_iv.getData2(), n);
        encodeNamed(encoding.getUtf8(), iv, out, log);
        iv.secureClear();
        return true;
    });
}

void ClsCrypt2::RandomizeIV()
{
    CritSecExitor lock(this);
    m_iv.secureClear();
    // The authenticated modes take 12-byte nonces.
    const unsigned n = aeadSelected() ? 12 : (unsigned)get_BlockSize();
    VornRand::randomBytes(n, m_iv);
    m_ivGivenLen = n;
    m_hasIV = true;
}

void ClsCrypt2::GenerateRandomIV()
{
    CritSecExitor lock(this);
    DataBuffer iv;
    iv.setSecure(true);
    if (!VornRand::randomBytes(16, iv) || iv.getSize() != 16) {
        // The process random source failed: the C library's generator, one
        // call per byte.
        iv.secureClear();
        for (int i = 0; i < 16; ++i) iv.appendChar((unsigned char)(std::rand() & 0xFF));
    }
    m_iv.secureClear();
    m_iv.append(iv);
    iv.secureClear();
    m_ivGivenLen = 16;
    m_hasIV = true;
}

// ---- salt ----

void ClsCrypt2::put_Salt(const DataBuffer& salt)
{
    CritSecExitor lock(this);
    m_salt.clear();
    m_salt.append(salt);
}

void ClsCrypt2::get_Salt(DataBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    out.append(m_salt);
}

bool ClsCrypt2::SetEncodedSalt(XString& saltText, XString& encoding)
{
    return runMethodFrame("SetEncodedSalt", false, [&](LogBase& log) {
        log.LogDataX("inStr", saltText);
        log.LogDataX("encoding", encoding);
        DataBuffer salt;
        decodeNamed(encoding.getUtf8(), saltText, salt, log);
        m_salt.clear();
        m_salt.append(salt);
        return true;
    });
}

bool ClsCrypt2::GetEncodedSalt(XString& encoding, XString& out)
{
    return runMethodFrame("GetEncodedSalt", false,
                          [&](LogBase& log) { return encodeNamed(encoding.getUtf8(), m_salt, out, log); });
}

// ---- keys from pass phrases ----

bool ClsCrypt2::generateSecretKey(XString& passPhrase, DataBuffer& out)
{
    LogBase& log = m_log;
    LogContextExitor ctx(log, "generateSecretKey");
    out.setSecure(true);
    log.LogDataLong("charsetCodePage", m_charset.getCodePage());
    PassPhrase::x2Key(passPhrase, m_charset, out);
    log.LogDataLong("numKeyMaterialBytes", (long)out.getSize());
    log.LogDataLong("desiredKeyLengthInBits", m_keyLength);
    const unsigned want = m_keyLength > 0 ? (unsigned)(m_keyLength / 8) : 0;
    if (out.getSize() > want) out.shorten(out.getSize() - want);
    return true;
}

bool ClsCrypt2::GenerateSecretKey(XString& passPhrase, DataBuffer& out)
{
    return runMethodFrame("GenerateSecretKey", false, [&](LogBase&) {
        passPhrase.secure = true;
        return generateSecretKey(passPhrase, out);
    });
}

bool ClsCrypt2::SetSecretKeyViaPassword(XString& passPhrase)
{
    CritSecExitor lock(this);
    passPhrase.secure = true;
    DataBuffer key;
    generateSecretKey(passPhrase, key);
    put_SecretKey(key);
    key.secureClear();
    return true;
}

bool ClsCrypt2::GenEncodedSecretKey(XString& passPhrase, XString& encoding, XString& out)
{
    return runMethod("GenEncodedSecretKey", [&](LogBase& log) {
        passPhrase.secure = true;
        log.LogDataX("encoding", encoding);
        XString name;
        name.copyFromX(encoding);
        name.trim2();
        if (name.equalsIgnoreCaseUsAscii("ansi") || name.equalsIgnoreCaseUsAscii("ascii")) {
            log.LogError("Cannot use ansi/ascii for encoding binary bytes.");
            log.LogInfo("Choose a different encoding, such as base64 or hex, that is capable of encoding all byte "
                        "values as printable chars.");
            return false;
        }
        DataBuffer key;
        generateSecretKey(passPhrase, key);
        out.secure = true;
        bool ok = encodeNamed(name.getUtf8(), key, out, log);
        key.secureClear();
        return ok;
    });
}

// ---- PBKDF1 and PBKDF2 ----

namespace {

// The password's bytes: hex or base64 text decoded, any other charset name
// the text's bytes in that charset.
void passwordBytes(XString& password, XString& charset, DataBuffer& out, LogBase& log)
{
    out.setSecure(true);
    XString cs;
    cs.copyFromX(charset);
    cs.trim2();
    if (cs.equalsIgnoreCaseUsAscii("hex") || cs.equalsIgnoreCaseUsAscii("base64"))
        ClsCrypt2::decodeNamed(cs.getUtf8(), password, out, log);
    else
        password.getConverted2(cs.getUtf8(), out);
}

}  // namespace

bool ClsCrypt2::Pbkdf1(XString& password, XString& charset, XString& hashAlg, XString& salt, int iterationCount,
                       int outputKeyBitLen, XString& encoding, XString& out)
{
    return runMethod("Pbkdf1", [&](LogBase& log) {
        out.clear();
        password.secure = true;
        DataBuffer pw;
        passwordBytes(password, charset, pw, log);
        // The primitive reads the password up to its first zero byte.
        pw.appendChar(0);
        DataBuffer saltBytes;
        decodeNamed(encoding.getUtf8(), salt, saltBytes, log);
        DataBuffer dk;
        dk.setSecure(true);
        Pkcs5::Pbkdf1(reinterpret_cast<const char*>(pw.getData2()), hashAlg.getUtf8(), saltBytes, iterationCount,
                      outputKeyBitLen / 8, dk, log);
        pw.secureClear();
        if (log.m_verbose) log.LogDataLong("numDerivedBytes", (long)dk.getSize());
        out.secure = true;
        bool ok = encodeNamed(encoding.getUtf8(), dk, out, log);
        dk.secureClear();
        return ok;
    });
}

bool ClsCrypt2::Pbkdf2(XString& password, XString& charset, XString& hashAlg, XString& salt, int iterationCount,
                       int outputKeyBitLen, XString& encoding, XString& out)
{
    return runMethod("Pbkdf2", [&](LogBase& log) {
        out.clear();
        password.secure = true;
        if (log.m_verbose) log.LogDataLong("pwNumChars", (long)password.getNumChars());
        log.LogDataX("charset", charset);
        log.LogDataX("hashAlg", hashAlg);
        log.LogDataX("salt", salt);
        log.LogDataLong("iterationCount", iterationCount);
        log.LogDataLong("outputKeyBitLen", outputKeyBitLen);
        log.LogDataX("encoding", encoding);
        DataBuffer pw;
        passwordBytes(password, charset, pw, log);
        if (log.m_verbose) log.LogDataLong("pwNumBytes", (long)pw.getSize());
        DataBuffer saltBytes;
        decodeNamed(encoding.getUtf8(), salt, saltBytes, log);
        log.LogDataLong("numBytesSalt", (long)saltBytes.getSize());
        DataBuffer dk;
        dk.setSecure(true);
        if (!Pkcs5::Pbkdf2_bin(pw, hashAlg.getUtf8(), saltBytes, iterationCount, outputKeyBitLen / 8, dk, log)) {
            log.LogError("Pbkdf2 failed.");
            pw.secureClear();
            return false;
        }
        pw.secureClear();
        log.LogDataLong("pbkdf2ResultLen", (long)dk.getSize());
        out.secure = true;
        bool ok = encodeNamed(encoding.getUtf8(), dk, out, log);
        dk.secureClear();
        return ok;
    });
}
