// The Crypt2 implementation object in the form other subsystems use it: a
// symmetric cipher engine configured through its properties and run one
// whole message at a time (password-based encryption builds on it). The
// public class, its text, file, hashing and signing operations, chunked
// streams and the remaining settings grow around this core.
#pragma once

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptoPtr.h"
#include "encoding/clsEncode.h"
#include "frame/ClsBase.h"

class LogBase;
class ProgressMonitor;

class ClsCrypt2 : public _clsEncode, public ClsBase {
public:
    ClsCrypt2();
    ~ClsCrypt2() override;

    // Default settings, one reference; null when memory is exhausted.
    static ClsCrypt2* createNewCls();

    // Hyphens removed, trimmed, lower-cased: "aes" 2, "blowfish" 3 (the
    // legacy engine), "twofish" 4, "none" 5, "blowfish2" 6, "des" and the
    // Triple-DES names 7, "rc2" 8, "rc4"/"arcfour" 9, "pbes1" 10, "pbes2"
    // 11, "pki" 1; anything else 2.
    void put_CryptAlgorithmUtf8(const char* name);
    int getCryptAlgorithmId() const { return m_cryptAlgorithmId; }
    // The id alone; the stored name stays.
    void setCryptAlgorithmId(int id) { m_cryptAlgorithmId = id; }

    // Stored as given: bits; 0 CBC, 1 ECB, 2 CFB, 3 CTR; a padding scheme;
    // RC2 effective key bits.
    void put_KeyLength(long bits) { m_keyLength = (int)bits; }
    void put_CipherModeInt(int mode) { m_cipherModeId = mode; }
    void put_PaddingScheme(long scheme) { m_paddingScheme = scheme; }
    void put_Rc2EffectiveKeyLength(long bits) { m_rc2EffectiveKeyLength = (int)bits; }

    // A copy of the key bytes, wiped when replaced.
    void put_SecretKey(DataBuffer& key);
    // The first 16 bytes, zero-filled when shorter.
    void put_IV(DataBuffer& iv);

    // One whole message with the current settings. On success out's content
    // is replaced by the result; on failure "Failed to encrypt data" (or
    // "... decrypt ...") is logged and out is left alone. in keeps its bytes.
    bool encrypt(DataBuffer& in, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool decrypt(DataBuffer& in, DataBuffer& out, LogBase& log);

private:
    DataBuffer* encryptData(DataBuffer& data, ProgressMonitor* pm, LogBase& log);
    DataBuffer* decryptData(DataBuffer& data, LogBase& log);
    DataBuffer* encryptData2(DataBuffer& data, LogBase& log);
    DataBuffer* decryptData2(DataBuffer& data, LogBase& log);
    DataBuffer* cryptCtrMode(DataBuffer& data, LogBase& log);
    DataBuffer* arc4(DataBuffer& data);
    void warnShortKeyOrIv(LogBase& log);
    int blockSize() const;

    unsigned char m_ctrCounter[32];
    unsigned char m_ctrKeystream[32];
    unsigned m_ctrKeystreamPos;
    StringBuffer m_cryptAlgorithmName;
    int m_keyLength;
    int m_rc2EffectiveKeyLength;
    int m_cryptAlgorithmId;
    int m_cipherModeId;
    bool m_byteSwapOnDecrypt;
    CryptoPtr m_streamEngines;
    bool m_hasIV;
    DataBuffer m_iv;
    long long m_paddingScheme;
    DataBuffer m_secretKey;
    StringBuffer m_lastAlgorithm;
    bool m_rc4Drop1536;
};
