// The object behind the public RSA class: one RSA key (public, or private
// with its CRT values) and the settings every operation follows: OAEP/PSS
// or PKCS#1 v1.5 padding, the OAEP hash, the byte order of signatures and
// ciphertexts, the charset of text, and the encoding of the ENC forms.
#pragma once

#include "encoding/clsEncode.h"
#include "encoding/vnCharset.h"
#include "frame/ClsBase.h"
#include "pubkey/rsa_key.h"

class ClsPrivateKey;
class ClsPublicKey;
class DataBuffer;
class LogBase;
class ProgressEvent;
class XString;

// Works in layers. The capitalised operations open a log, convert text or encoded arguments to
// bytes and call a lower-case member; that member applies the settings below and calls Rsa2. A
// change to padding or byte order therefore belongs in the lower-case members, where the bytes,
// string and ENC forms meet.
class ClsRsa : public _clsEncode, public ClsBase {
public:
    ClsRsa();
    ~ClsRsa() override;
    ClsRsa(const ClsRsa&) = delete;
    ClsRsa& operator=(const ClsRsa&) = delete;

    // One reference, owned by the caller; null when memory fails.
    static ClsRsa* createNewCls();

    // ---- properties ----
    void get_Charset(XString& out);
    void put_Charset(XString& name);
    // When set, the signers reverse the finished signature, and encryption and decryption tell
    // Rsa2 not to use big-endian order.
    bool get_LittleEndian() { return m_littleEndian; }
    void put_LittleEndian(bool v) { m_littleEndian = v; }
    // Reaches decryption only, where it is handed to Rsa2::bulkDecrypt.
    bool get_NoUnpad() { return m_noUnpad; }
    void put_NoUnpad(bool v) { m_noUnpad = v; }
    // Zero stands for no key; the signing members test for it before they start.
    int get_NumBits() { return m_key.get_ModulusBitLen(); }
    void get_OaepHash(XString& out);
    void put_OaepHash(XString& name);
    // One switch with two effects: OAEP instead of PKCS#1 v1.5 for encryption, and PSS instead of
    // v1.5 for signatures.
    bool get_OaepPadding() { return m_oaepPadding; }
    void put_OaepPadding(bool v) { m_oaepPadding = v; }
    // Used by signHash and hashAndSign, which pass it to the padding step; the OpenSSL-style
    // signer doesn't read it.
    bool get_ZeroExtend() { return m_zeroExtend; }
    void put_ZeroExtend(bool v) { m_zeroExtend = v; }

    // ---- keys ----
    bool GenerateKey(int numBits);
    // progress: the Async twin's task event (null from the faces), whose
    // cancel stops the derivation of an encrypted key block.
    bool ImportPublicKey(XString& keyText, ProgressEvent* progress);
    bool ImportPrivateKey(XString& keyText, ProgressEvent* progress);
    // Both object imports pass the key as XML through the text import, so an object holding a
    // non-RSA key is refused.
    bool ImportPublicKeyObj(ClsPublicKey& key);
    bool ImportPrivateKeyObj(ClsPrivateKey& key);
    bool ExportPublicKey(XString& out);
    bool ExportPrivateKey(XString& out);
    ClsPublicKey* ExportPublicKeyObj();
    ClsPrivateKey* ExportPrivateKeyObj();
    bool VerifyPrivateKey(XString& keyText, ProgressEvent* progress);
    bool SnkToXml(XString& snkPath, XString& outXml);

    // ---- operations ----
    bool EncryptBytes(const DataBuffer& data, bool usePrivateKey, DataBuffer& out);
    bool EncryptBytesENC(const DataBuffer& data, bool usePrivateKey, XString& out);
    bool EncryptString(XString& text, bool usePrivateKey, DataBuffer& out);
    bool EncryptStringENC(XString& text, bool usePrivateKey, XString& out);
    // usePrivateKey must be the opposite of the value used to encrypt: data encrypted with false
    // needs true here.
    bool DecryptBytes(const DataBuffer& data, bool usePrivateKey, DataBuffer& out);
    bool DecryptBytesENC(XString& encoded, bool usePrivateKey, DataBuffer& out);
    bool DecryptString(const DataBuffer& data, bool usePrivateKey, XString& out);
    bool DecryptStringENC(XString& encoded, bool usePrivateKey, XString& out);
    bool SignBytes(const DataBuffer& data, XString& hashAlg, DataBuffer& out);
    bool SignBytesENC(const DataBuffer& data, XString& hashAlg, XString& out);
    bool SignString(XString& text, XString& hashAlg, DataBuffer& out);
    bool SignStringENC(XString& text, XString& hashAlg, XString& out);
    // Takes a finished digest and doesn't hash again, so hashAlg must name the algorithm that
    // produced it.
    bool SignHash(const DataBuffer& hash, XString& hashAlg, DataBuffer& out);
    bool SignHashENC(XString& encodedHash, XString& hashAlg, XString& out);
    bool VerifyBytes(const DataBuffer& data, XString& hashAlg, const DataBuffer& sig);
    bool VerifyBytesENC(const DataBuffer& data, XString& hashAlg, XString& encodedSig);
    bool VerifyString(XString& text, XString& hashAlg, const DataBuffer& sig);
    bool VerifyStringENC(XString& text, XString& hashAlg, XString& encodedSig);
    bool VerifyHash(const DataBuffer& hash, XString& hashAlg, const DataBuffer& sig);
    bool VerifyHashENC(XString& encodedHash, XString& hashAlg, XString& encodedSig);
    bool OpenSslSignBytes(const DataBuffer& data, DataBuffer& out);
    bool OpenSslSignBytesENC(const DataBuffer& data, XString& out);
    bool OpenSslSignString(XString& text, DataBuffer& out);
    bool OpenSslSignStringENC(XString& text, XString& out);
    // True means that the signed data was recovered into out, not that it matched anything. The
    // caller has to compare it with the data expected.
    bool OpenSslVerifyBytes(const DataBuffer& sig, DataBuffer& out);
    bool OpenSslVerifyBytesENC(XString& encodedSig, DataBuffer& out);
    bool OpenSslVerifyString(const DataBuffer& sig, XString& out);
    bool OpenSslVerifyStringENC(XString& encodedSig, XString& out);

    // ---- internal members, also for other objects ----
    bool importPublicKey(XString& keyText, LogBase& log);
    // Like importPublicKey, takes the object's lock itself, so other objects can call it directly.
    bool importPrivateKey(XString& keyText, LogBase& log);
    // This member and the ones after it take no lock of their own; the public operations call them
    // from inside runMethod.
    bool encryptBytes(DataBuffer& in, bool usePrivateKey, DataBuffer& out, LogBase& log);
    bool decryptBytes(DataBuffer& in, bool usePrivateKey, DataBuffer& out, LogBase& log);
    bool signHash(const char* hashAlg, DataBuffer& hash, DataBuffer& sig, LogBase& log);
    bool hashAndSign(const char* hashAlg, DataBuffer& data, DataBuffer& sig, LogBase& log);
    bool verifyBytes(const char* hashAlg, DataBuffer& data, DataBuffer& sig, LogBase& log);
    bool verifyHash(XString& hashAlg, DataBuffer& hash, DataBuffer& sig, LogBase& log);
    bool openSslPadAndSign(DataBuffer& data, DataBuffer& sig, LogBase& log);
    bool openSslUnsignBytes(DataBuffer& sig, DataBuffer& out, LogBase& log);
    void db_to_str(DataBuffer& bytes, XString& out, LogBase& log);

    // A successful generate or import replaces it as a whole; failed parsing or generation leaves
    // it alone.
    rsa_key m_key;

private:
    bool toBytes(XString& text, DataBuffer& out, LogBase& log);
    // firstPadding is 1 for PKCS#1 v1.5 or 3 for PSS; the other one is the fallback.
    bool verifyWith(int firstPadding, const char* retryToPss, const char* retryToV15, bool retryContext,
                    int hashId, DataBuffer& digest, DataBuffer& sig, LogBase& log);

    bool m_oaepPadding;
    bool m_noUnpad;
    bool m_littleEndian;
    bool m_zeroExtend;
    int m_oaepHash;
    // Decides which bytes the string forms encrypt, sign and verify, and how decrypted bytes
    // become text.
    _vnCharset m_charset;
};
