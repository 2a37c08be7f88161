/*
 * Sets up and tears down the cipher object and keeps its algorithm, mode and password-encryption
 * settings. Algorithm and mode names are reduced to a plain form and turned into ids, and block
 * sizes and log lines are worked out from those ids. Text and id are separate fields, so a change
 * to one does not by itself update the other. The setters here hold the object's lock while they
 * write. Secret fields are marked secure at construction and wiped at destruction.
 */
#include "crypt2/ClsCrypt2.h"

#include <cstring>
#include <new>

#include "core/Psdk.h"
#include "crypto/CryptDefs.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Haval2.h"
#include "crypto/Md2.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"
#include "crypto/Ripemd128.h"
#include "crypto/Ripemd160.h"
#include "crypto/Ripemd256.h"
#include "crypto/Ripemd320.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "frame/LogBase.h"

namespace {

// Hyphens removed, blanks trimmed, lower-cased: how algorithm names are
// stored and compared.
void normalizedName(const char* name, StringBuffer& out)
{
    // Hyphens go wherever they stand, but blanks only at the ends: " 3-DES " becomes "3des", while
    // "a b" keeps its blank. A null name gives an empty result.
    out.clear();
    if (!name) return;
    for (const char* p = name; *p; ++p)
        if (*p != '-') out.appendChar(*p);
    out.trim2();
    out.toLowerCase();
}

// Ids not listed read as "ecb", so CIPHER_MODE_UNKNOWN has to be caught before this call, as
// cipherModeText does.
const char* cipherModeName(int id)
{
    switch (id) {
    case 0: return "cbc";
    case 2: return "cfb";
    case 3: return "ctr";
    case CIPHER_MODE_GCM: return "gcm";
    default: return "ecb";
    }
}

}  // namespace

// The defaults are AES in cbc mode with a 128-bit key. First and last chunk are both on, so a call
// handles one whole message unless the caller says otherwise. The raw pointers start null because
// clearHashSlots deletes them unconditionally and setCertRef is handed the certificate slots.
ClsCrypt2::ClsCrypt2()
    : m_ctrKeystreamPos(0),
      m_includeCertChain(true),
      m_keyLength(128),
      m_rc2EffectiveKeyLength(128),
      m_cryptAlgorithmId(CRYPT_ALG_AES),
      m_hashAlgorithmId(1),
      m_havalRounds(3),
      m_cipherModeId(CIPHER_MODE_CBC),
      m_byteSwapOnDecrypt(false),
      m_firstChunk(true),
      m_lastChunk(true),
      m_chunkStreamStarted(false),
      m_pkcs7CryptAlgId(CRYPT_ALG_RC2),
      m_sha1Ctx(nullptr),
      m_sha2Ctx(nullptr),
      m_md2Ctx(nullptr),
      m_md4Ctx(nullptr),
      m_md5Ctx(nullptr),
      m_ripemd128Ctx(nullptr),
      m_ripemd160Ctx(nullptr),
      m_ripemd256Ctx(nullptr),
      m_ripemd320Ctx(nullptr),
      m_havalCtx(nullptr),
      m_iterationCount(1024),
      m_hasIV(false),
      m_ivGivenLen(0),
      m_authTagLen(0),
      m_paddingScheme(0),
      m_secretKeyLen(0),
      m_rc4Drop1536(false),
      m_signingCert(nullptr),
      m_decryptCert(nullptr),
      m_lastDecryptCert(nullptr)
{
    std::memset(m_ctrCounter, 0, sizeof(m_ctrCounter));
    std::memset(m_ctrKeystream, 0, sizeof(m_ctrKeystream));
    std::memset(m_decryptChainBlock, 0, sizeof(m_decryptChainBlock));
    std::memset(m_authTag, 0, sizeof(m_authTag));
    m_cryptAlgorithmName.append("aes");
    m_lastAlgorithm.append("rijndael");
    m_pbesAlgorithm.setFromUtf8("des");
    // Until a charset is set, text is converted with the system's ANSI code page.
    m_charset.setByCodePage((int)Psdk::getAnsiCodePage());
    // The buffers are marked before they receive any key, IV or message bytes.
    m_iv.setSecure(true);
    m_encryptChainBlock.setSecure(true);
    m_chunkCarry.setSecure(true);
    m_secretProtector.setSecure(true);
    m_decryptKeyProtector.setSecure(true);
    // The array owns its holders, so removing them also frees them.
    m_encryptCerts.m_ownsObjects = true;
}

ClsCrypt2::~ClsCrypt2()
{
    // Members are wiped under the lock, and only when the object still passes its validity check.
    if (isValidCls()) {
        CritSecExitor lock(this);
        clearHashSlots();
        m_iv.secureClear();
        m_pbesPassword.secureClear();
        m_secretKey.secureClear();
        m_hmacKey.secureClear();
        m_secretProtector.secureClear();
        m_encryptChainBlock.secureClear();
        m_chunkCarry.secureClear();
        m_streamEngines.clearCryptoPtr();
        // These arrays are plain members with no destructor of their own to clear them. An
        // ordinary memset just before the memory dies may be optimised away, hence the dedicated
        // wipe.
        secureWipe(m_ctrCounter, sizeof(m_ctrCounter));
        secureWipe(m_ctrKeystream, sizeof(m_ctrKeystream));
        secureWipe(m_decryptChainBlock, sizeof(m_decryptChainBlock));
        secureWipe(m_authTag, sizeof(m_authTag));
        m_aad.secureClear();
        setCertRef(m_signingCert, nullptr);
        setCertRef(m_decryptCert, nullptr);
        setCertRef(m_lastDecryptCert, nullptr);
        m_decryptKey.secureClear();
        m_decryptKeyProtector.secureClear();
        m_encryptCerts.removeAllObjects();
    }
}

ClsCrypt2* ClsCrypt2::createNewCls() { return new (std::nothrow) ClsCrypt2(); }

// Deleting a null slot does nothing, and resetting the slots to null makes a second call harmless.
// The digest headers must stay included: the class header only forward-declares these types, and
// delete needs the complete type to run its destructor.
void ClsCrypt2::clearHashSlots()
{
    delete m_sha1Ctx;
    delete m_sha2Ctx;
    delete m_md2Ctx;
    delete m_md4Ctx;
    delete m_md5Ctx;
    delete m_ripemd128Ctx;
    delete m_ripemd160Ctx;
    delete m_ripemd256Ctx;
    delete m_ripemd320Ctx;
    delete m_havalCtx;
    m_sha1Ctx = nullptr;
    m_sha2Ctx = nullptr;
    m_md2Ctx = nullptr;
    m_md4Ctx = nullptr;
    m_md5Ctx = nullptr;
    m_ripemd128Ctx = nullptr;
    m_ripemd160Ctx = nullptr;
    m_ripemd256Ctx = nullptr;
    m_ripemd320Ctx = nullptr;
    m_havalCtx = nullptr;
}

// ---- algorithm and mode names ----

void ClsCrypt2::get_CryptAlgorithm(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "CryptAlgorithm");
    out.setFromUtf8(m_cryptAlgorithmName.getString());
    // Both are logged because they can differ: setCryptAlgorithmId changes the id and leaves the
    // name.
    m_log.LogDataLong("encryptionId", m_cryptAlgorithmId);
    m_log.LogDataSb("algorithmStr", m_cryptAlgorithmName);
}

void ClsCrypt2::put_CryptAlgorithm(XString& name) { put_CryptAlgorithmUtf8(name.getUtf8()); }

// The name is stored even when it is not recognised, so it reads back as typed apart from the
// normalizing, while the id holds the algorithm really selected.
void ClsCrypt2::put_CryptAlgorithmUtf8(const char* name)
{
    CritSecExitor lock(this);
    normalizedName(name, m_cryptAlgorithmName);
    m_cryptAlgorithmId = CryptDefs::encryptAlg_strToInt(m_cryptAlgorithmName.getString());
}

const char* ClsCrypt2::cipherModeText() const
{
    // A refused mode has no name in the table, so the text the caller gave is shown instead.
    return m_cipherModeId == CIPHER_MODE_UNKNOWN ? m_refusedCipherMode.getString() : cipherModeName(m_cipherModeId);
}

void ClsCrypt2::get_CipherMode(XString& out) { out.setFromUtf8(cipherModeText()); }

void ClsCrypt2::put_CipherMode(XString& name)
{
    CritSecExitor lock(this);
    StringBuffer sb;
    // Blanks are dropped inside the name too, unlike in normalizedName: "C F B" becomes "cfb". A
    // null name leaves sb empty and ends in the refusal below.
    for (const char* p = name.getUtf8(); p && *p; ++p)
        if (*p != '-' && *p != ' ') sb.appendChar(*p);
    sb.trim2();
    sb.toLowerCase();
    // A prefix is enough for cbc, so "CBC-128", reduced to "cbc128", selects it; the other modes
    // need the exact name.
    if (sb.beginsWith("cb"))
        m_cipherModeId = CIPHER_MODE_CBC;
    else if (sb.equals("cfb"))
        m_cipherModeId = CIPHER_MODE_CFB;
    else if (sb.equals("ctr"))
        m_cipherModeId = CIPHER_MODE_CTR;
    else if (sb.equals("gcm"))
        m_cipherModeId = CIPHER_MODE_GCM;
    else if (sb.equals("ecb"))
        m_cipherModeId = CIPHER_MODE_ECB;
    else {
        // A mode the class does not have is never replaced by another one:
        // the ciphers that take a mode refuse to run until one is set.
        LogContextExitor ctx(this, "CipherMode");
        m_log.LogError("Unknown cipher mode: use cbc, ecb, cfb, ctr or gcm.");
        m_log.LogDataX("cipherMode", name);
        m_cipherModeId = CIPHER_MODE_UNKNOWN;
        // The name is kept unreduced, with its case and hyphens, for get_CipherMode and the log.
        m_refusedCipherMode.setString(name.getUtf8());
        return;
    }
    m_refusedCipherMode.clear();
}

// ---- the other settings ----

void ClsCrypt2::get_PbesPassword(XString& out)
{
    CritSecExitor lock(this);
    // The flag is set before the password is decrypted into out, so the plain text lands in a
    // string already marked secret.
    out.secure = true;
    out.secureClear();
    LogNull log;
    m_pbesPassword.getSecStringX(m_secretProtector, out, log);
}

void ClsCrypt2::put_PbesPassword(XString& password)
{
    CritSecExitor lock(this);
    // This marks the caller's own string as secret too, not just the stored copy.
    password.secure = true;
    m_pbesPassword.secureClear();
    // A local LogNull is passed in place of m_log, so this step adds nothing to the object's log.
    LogNull log;
    m_pbesPassword.setSecString(m_secretProtector, password.getUtf8(), log);
}

void ClsCrypt2::get_PbesAlgorithm(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_pbesAlgorithm);
}

// The name is copied as given, without the normalizing that put_CryptAlgorithm does.
void ClsCrypt2::put_PbesAlgorithm(XString& name)
{
    CritSecExitor lock(this);
    m_pbesAlgorithm.copyFromX(name);
}

// Stream ciphers count as 1. Ids without a block size give 0, so test the result before dividing
// by it.
int ClsCrypt2::blockSizeOf(int id)
{
    switch (id) {
    case CRYPT_ALG_AES:
    case CRYPT_ALG_TWOFISH: return 16;
    case CRYPT_ALG_BLOWFISH_OLD:
    case CRYPT_ALG_BLOWFISH:
    case CRYPT_ALG_DES:
    case CRYPT_ALG_RC2: return 8;
    case CRYPT_ALG_ARC4:
    case CRYPT_ALG_CHACHA20: return 1;
    default: return 0;
    }
}

int ClsCrypt2::get_BlockSize() const { return blockSizeOf(m_cryptAlgorithmId); }

void ClsCrypt2::get_LastAlgorithm(XString& out) { out.setFromAnsi(m_lastAlgorithm.getString()); }

bool ClsCrypt2::isBlockEncryptionAlgorithm() const
{
    const int id = m_cryptAlgorithmId;
    // The ids are written as numbers, so this line has to follow any renumbering or addition among
    // the CRYPT_ALG constants.
    return id == 2 || id == 3 || id == 4 || id == 6 || id == 7 || id == 8;
}

// The IV is secret material like the key: only its length is logged.
bool ClsCrypt2::logEncryptParams(DataBuffer& data, LogBase& log)
{
    LogContextExitor ctx(log, "cryptDetails");
    log.LogDataSb("algorithm", m_cryptAlgorithmName);
    log.LogDataLong("keyLength", m_keyLength);
    log.LogDataInt64("paddingScheme", m_paddingScheme);
    log.LogData("cipherMode", cipherModeText());
    log.LogData("encodingMode", _clsEncode::modeName(m_encodingMode));
    log.LogData("charset", m_charset.getName());
    // The length has its own field, so the key need not be decrypted to log it.
    log.LogDataLong("secretKeyLen", (long)m_secretKeyLen);
    // This counts the bytes in use: 0 when HasIV is off even if m_iv holds some, 12 for a 12-byte
    // IV, and never more than 16.
    log.LogDataLong("ivLen", m_hasIV ? (long)(m_iv.getSize() < 16 ? m_iv.getSize() : 16) : 0);
    log.LogDataLong("dataNumBytes", (long)data.getSize());
    // The dump stops at 256 bytes, so a 1,000-byte message logs its full size but only its first
    // 256 bytes.
    if (data.getSize())
        log.LogDataHex("dataHex", data.getData2(), data.getSize() < 256 ? data.getSize() : 256);
    return true;
}
