#include "crypt2/ClsCrypt2.h"

#include <cstring>
#include <memory>
#include <new>

#include "crypto/BlowFish.h"
#include "crypto/BlowFish2.h"
#include "crypto/CipherResult.h"
#include "crypto/CryptDefs.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Rijndael2.h"
#include "crypto/TwoFish.h"
#include "crypto/VornArc4.h"
#include "crypto/VornDes.h"
#include "crypto/VornRc2.h"
#include "frame/LogBase.h"

namespace {

// Hyphens removed, blanks trimmed, lower-cased: how algorithm names are
// stored.
void normalizedName(const char* name, StringBuffer& out)
{
    out.clear();
    if (!name) return;
    for (const char* p = name; *p; ++p)
        if (*p != '-') out.appendChar(*p);
    out.trim2();
    out.toLowerCase();
}

DataBuffer* copyOf(const DataBuffer& data)
{
    DataBuffer* out = DataBuffer::createNewObject();
    if (out && !out->append(data)) {
        delete out;
        out = nullptr;
    }
    return out;
}

}  // namespace

ClsCrypt2::ClsCrypt2()
    : m_ctrKeystreamPos(0),
      m_keyLength(128),
      m_rc2EffectiveKeyLength(128),
      m_cryptAlgorithmId(CRYPT_ALG_AES),
      m_cipherModeId(CIPHER_MODE_CBC),
      m_byteSwapOnDecrypt(false),
      m_hasIV(false),
      m_paddingScheme(0),
      m_rc4Drop1536(false)
{
    std::memset(m_ctrCounter, 0, sizeof(m_ctrCounter));
    std::memset(m_ctrKeystream, 0, sizeof(m_ctrKeystream));
    m_cryptAlgorithmName.append("aes");
    m_lastAlgorithm.append("rijndael");
    m_iv.setSecure(true);
    m_secretKey.setSecure(true);
}

ClsCrypt2::~ClsCrypt2()
{
    if (isValidCls()) {
        CritSecExitor lock(this);
        m_iv.secureClear();
        m_secretKey.secureClear();
        secureWipe(m_ctrCounter, sizeof(m_ctrCounter));
        secureWipe(m_ctrKeystream, sizeof(m_ctrKeystream));
    }
}

ClsCrypt2* ClsCrypt2::createNewCls() { return new (std::nothrow) ClsCrypt2(); }

void ClsCrypt2::put_CryptAlgorithmUtf8(const char* name)
{
    CritSecExitor lock(this);
    normalizedName(name, m_cryptAlgorithmName);
    m_cryptAlgorithmId = CryptDefs::encryptAlg_strToInt(m_cryptAlgorithmName.getString());
}

void ClsCrypt2::put_SecretKey(DataBuffer& key)
{
    CritSecExitor lock(this);
    m_secretKey.secureClear();
    m_secretKey.append(key);
}

void ClsCrypt2::put_IV(DataBuffer& iv)
{
    CritSecExitor lock(this);
    m_iv.secureClear();
    unsigned n = iv.getSize() < 16 ? iv.getSize() : 16;
    m_iv.append(iv.getData2(), n);
    m_iv.appendCharN(0, 16 - n);
    m_hasIV = true;
}

int ClsCrypt2::blockSize() const
{
    switch (m_cryptAlgorithmId) {
    case CRYPT_ALG_AES:
    case CRYPT_ALG_TWOFISH: return 16;
    case CRYPT_ALG_BLOWFISH_OLD:
    case CRYPT_ALG_BLOWFISH:
    case CRYPT_ALG_DES:
    case CRYPT_ALG_RC2: return 8;
    case CRYPT_ALG_ARC4: return 1;
    default: return 0;
    }
}

void ClsCrypt2::warnShortKeyOrIv(LogBase& log)
{
    const int id = m_cryptAlgorithmId;
    const int b = blockSize();
    const bool block = id == 2 || id == 3 || id == 4 || id == 6 || id == 7 || id == 8;
    if (m_cipherModeId == CIPHER_MODE_CBC && block && (int)m_iv.getSize() < b) {
        log.LogError("Warning: IV length is less than the algorithm's block size");
        log.LogDataLong("blockSize", b);
        log.LogDataLong("IV_len", (long)m_iv.getSize());
    }
    if ((block || id == CRYPT_ALG_ARC4) && (long long)m_keyLength > 8LL * m_secretKey.getSize()) {
        log.LogError("Warning: Secret key size not equal to specified key length");
        log.LogDataLong("keyLengthInBits", m_keyLength);
        log.LogDataLong("secretKeyLengthInBytes", (long)m_secretKey.getSize());
    }
}

bool ClsCrypt2::encrypt(DataBuffer& in, DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    CritSecExitor lock(this);
    std::unique_ptr<DataBuffer> result(encryptData(in, pm, log));
    if (!result) {
        log.LogError("Failed to encrypt data");
        return false;
    }
    out.takeData(*result);
    return true;
}

bool ClsCrypt2::decrypt(DataBuffer& in, DataBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    std::unique_ptr<DataBuffer> result(decryptData(in, log));
    if (!result) {
        log.LogError("Failed to decrypt data");
        return false;
    }
    out.takeData(*result);
    return true;
}

DataBuffer* ClsCrypt2::encryptData(DataBuffer& data, ProgressMonitor* /*pm*/, LogBase& log)
{
    warnShortKeyOrIv(log);
    if (m_cipherModeId == CIPHER_MODE_CTR) return cryptCtrMode(data, log);
    return encryptData2(data, log);
}

DataBuffer* ClsCrypt2::decryptData(DataBuffer& data, LogBase& log)
{
    warnShortKeyOrIv(log);
    if (m_cipherModeId == CIPHER_MODE_CTR) return cryptCtrMode(data, log);
    DataBuffer* out = decryptData2(data, log);
    if (out)
        log.LogDataLong("outputSize", (long)out->getSize());
    else
        log.LogError("Failed to decrypt.");
    return out;
}

// Each message starts a new counter stream from the IV: the counter is
// E(IV), E(IV + 1), ... as one 128-bit big-endian number.
DataBuffer* ClsCrypt2::cryptCtrMode(DataBuffer& data, LogBase& log)
{
    std::memset(m_ctrCounter, 0, sizeof(m_ctrCounter));
    unsigned n = m_iv.getSize() < 32 ? m_iv.getSize() : 32;
    if (n) std::memcpy(m_ctrCounter, m_iv.getData2(), n);
    std::memset(m_ctrKeystream, 0, sizeof(m_ctrKeystream));
    m_ctrKeystreamPos = 0;
    m_streamEngines.clearCryptoPtr();
    if (m_cryptAlgorithmId == CRYPT_ALG_NONE) return copyOf(data);
    if (m_cryptAlgorithmId != CRYPT_ALG_AES) {
        log.LogError("Invalid algorithm for CTR mode.");
        return nullptr;
    }
    Rijndael2* aes = m_streamEngines.GetRijndael();
    if (!aes) return nullptr;
    m_lastAlgorithm.setString("rijndael");
    aes->setKeyLength(m_keyLength);
    aes->setSecretKey(m_secretKey);
    aes->initCtrMode(CIPHER_MODE_CTR, log);
    DataBuffer* out = copyOf(data);
    if (out)
        aes->inPlaceSshCtrEncryptOrDecrypt(out->getData2(), out->getSize(), m_ctrCounter, 16, m_ctrKeystream,
                                           m_ctrKeystreamPos, log);
    return out;
}

DataBuffer* ClsCrypt2::arc4(DataBuffer& data)
{
    m_lastAlgorithm.setString("arc4");
    VornArc4 rc4;
    rc4.PrepareKey(m_secretKey, (unsigned)(m_keyLength / 8));
    if (m_rc4Drop1536 && !rc4.stir1536()) return nullptr;
    return rc4.encryptOrDecrypt(data);
}

namespace {

// The engines set up from the object's settings, one per message.
struct EngineSetup {
    int keyLength, mode, rc2Effective;
    int padding;
    bool byteSwap, hasIV;
    DataBuffer& key;
    DataBuffer& iv;
};

DataBuffer* runBlockEngine(int id, bool encrypt, const EngineSetup& s, DataBuffer& data, LogBase& log,
                           StringBuffer& lastAlgorithm)
{
    switch (id) {
    case CRYPT_ALG_AES: {
        lastAlgorithm.setString("rijndael");
        Rijndael2 aes;
        aes.setKeyLength(s.keyLength);
        aes.setSecretKey(s.key);
        aes.mode = s.mode;
        if (s.hasIV) aes.setIV(s.iv);
        aes.paddingScheme = s.padding;
        aes.byteSwapOnDecrypt = s.byteSwap;
        return encrypt ? aes.encrypt(data, log) : aes.decrypt(data, log);
    }
    case CRYPT_ALG_BLOWFISH_OLD: {
        lastAlgorithm.setString("blowfish");
        BlowFish bf;
        bf.setKeyLength(s.keyLength);
        bf.setSecretKey(s.key);
        bf.setPadding(s.padding);
        bf.setByteSwap(s.byteSwap);
        return encrypt ? bf.encrypt(data, log) : bf.decrypt(data, log);
    }
    case CRYPT_ALG_TWOFISH: {
        lastAlgorithm.setString("twofish");
        TwoFish tf;
        tf.setKeyLength(s.keyLength);
        tf.setSecretKey(s.key);
        if (s.mode == CIPHER_MODE_ECB)
            tf.setModeECB();
        else
            tf.setModeCBC();
        if (s.hasIV) tf.setIV(s.iv);
        tf.setPadding(s.padding);
        tf.setByteSwap(s.byteSwap);
        return encrypt ? tf.encrypt2(data, log) : tf.decrypt2(data, log);
    }
    case CRYPT_ALG_BLOWFISH: {
        lastAlgorithm.setString("blowfish2");
        BlowFish2 bf;
        bf.setKeyLength(s.keyLength);
        bf.setSecretKey(s.key);
        if (s.mode == CIPHER_MODE_CFB)
            bf.setModeCFB();
        else if (s.mode == CIPHER_MODE_ECB)
            bf.setModeECB();
        else
            bf.setModeCBC();
        if (s.hasIV) bf.setIV(s.iv);
        bf.setPadding(s.padding);
        return encrypt ? bf.encrypt(data, log) : bf.decrypt(data, log);
    }
    case CRYPT_ALG_DES: {
        lastAlgorithm.setString("des");
        VornDes des;
        des.PrepareKey(s.key, s.keyLength, log);
        des.setDesMode(s.mode == CIPHER_MODE_CFB ? 2 : (s.mode == CIPHER_MODE_ECB ? 1 : 0));
        if (s.hasIV)
            des.setIV(s.iv);
        else
            des.clearIV();
        des.setPadding(s.padding);
        return encrypt ? des.encrypt(data, log) : des.decrypt(data, log);
    }
    case CRYPT_ALG_RC2: {
        lastAlgorithm.setString("rc2");
        VornRc2 rc2;
        rc2.PrepareKey(s.key, (unsigned)(s.keyLength / 8), (unsigned)s.rc2Effective);
        rc2.setMode(s.mode == CIPHER_MODE_ECB ? 1 : 0);
        if (s.hasIV) rc2.setIV(s.iv);
        rc2.setPadding(s.padding);
        return encrypt ? rc2.encrypt(data, log) : rc2.decrypt(data, log);
    }
    default:
        return nullptr;
    }
}

}  // namespace

DataBuffer* ClsCrypt2::encryptData2(DataBuffer& data, LogBase& log)
{
    const int id = m_cryptAlgorithmId;
    if (id == CRYPT_ALG_NONE) return copyOf(data);
    const bool engine = id == 2 || id == 3 || id == 4 || id == 6 || id == 7 || id == 8 || id == 9;
    if (!engine) {
        // Public-key and password-based envelopes are not among the engines here.
        log.LogError("Unrecognized encryption method");
        return nullptr;
    }
    if (m_secretKey.getSize() == 0) {
        log.LogError("No secret key has been set.  Need a secret key for symmetric encryption algorithms");
        return nullptr;
    }
    if (data.getSize() == 0) return DataBuffer::createNewObject();
    if (id == CRYPT_ALG_ARC4) return arc4(data);
    EngineSetup s{m_keyLength, m_cipherModeId, m_rc2EffectiveKeyLength, (int)m_paddingScheme,
                  m_byteSwapOnDecrypt, m_hasIV, m_secretKey, m_iv};
    return runBlockEngine(id, true, s, data, log, m_lastAlgorithm);
}

DataBuffer* ClsCrypt2::decryptData2(DataBuffer& data, LogBase& log)
{
    const int id = m_cryptAlgorithmId;
    if (id == CRYPT_ALG_NONE) return copyOf(data);
    if (id == CRYPT_ALG_ARC4) {
        log.LogDataLong("keyLength", m_keyLength);
        return arc4(data);
    }
    const bool engine = id == 2 || id == 3 || id == 4 || id == 6 || id == 7 || id == 8;
    if (!engine) {
        log.LogError("Algorithm ID is unrecognized");
        return nullptr;
    }
    log.LogDataLong("keyLength", m_keyLength);
    EngineSetup s{m_keyLength, m_cipherModeId, m_rc2EffectiveKeyLength, (int)m_paddingScheme,
                  m_byteSwapOnDecrypt, m_hasIV, m_secretKey, m_iv};
    return runBlockEngine(id, false, s, data, log, m_lastAlgorithm);
}
