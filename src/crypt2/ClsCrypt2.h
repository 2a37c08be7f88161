// The object behind the public Crypt2 class, and the symmetric cipher
// object that TLS, SSH, the PKCS code and the key writers create for their
// own use: symmetric encryption of bytes, text and files in one piece or in
// chunks, keys and IVs (raw, encoded, random, from pass phrases, PBKDF1/2),
// hashing, HMAC and CRC-32, the encodings and bzip2 helpers.
//
// The implementation is split along its seams: settings and names here and
// in ClsCrypt2.cpp, the cipher dispatch in ClsCrypt2Cipher.cpp, keys in
// ClsCrypt2Keys.cpp, the authenticated modes (AES-GCM, ChaCha20-Poly1305)
// in ClsCrypt2Aead.cpp, CMS identifiers in ClsCrypt2Cms.cpp, files and the
// MySQL functions in ClsCrypt2Files.cpp, digests in ClsCrypt2Hash.cpp, the
// text methods in ClsCrypt2Text.cpp, PKCS#7 signatures in
// ClsCrypt2Pkcs7.cpp, and certificates with the "pki" envelopes in
// ClsCrypt2Pki.cpp.
#pragma once

#include <cstdint>

#include "cert/SystemCerts.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnSecureData.h"
#include "core/vnSecureString.h"
#include "crypto/CryptoPtr.h"
#include "encoding/clsEncode.h"
#include "encoding/vnCharset.h"
#include "frame/ClsBase.h"
#include "pkcs/clsCades.h"
#include "pkcs/clsLastSignerCerts.h"

class AlgorithmIdentifier;
class Certificate;
class ClsCert;
class ClsCertChain;
class ClsPrivateKey;
class ClsXmlCertVault;
class DataSource;
class Haval2;
class LogBase;
class Md2;
class Md4;
class Md5;
class Output;
class ProgressEvent;
class ProgressMonitor;
class ProgressMonitorPtr;
class Ripemd128;
class Ripemd160;
class Ripemd256;
class Ripemd320;
class Sha1;
class Sha2;
class VornSysTime;
class _vnBufferSet;

class ClsCrypt2 : public _clsEncode,
                  public _clsCades,
                  public _clsLastSignerCerts,
                  public SystemCertsHolder,
                  public ClsBase {
public:
    ClsCrypt2();
    ~ClsCrypt2() override;
    ClsCrypt2(const ClsCrypt2&) = delete;
    ClsCrypt2& operator=(const ClsCrypt2&) = delete;

    // Default settings, one reference; null when memory is exhausted.
    static ClsCrypt2* createNewCls();

    // ---- algorithm, mode, padding and the plain settings ----
    // The name as last set (hyphens removed, trimmed, lower-cased).
    void get_CryptAlgorithm(XString& out);
    // "aes" (and names beginning "rijn"), "blowfish" (the legacy engine),
    // "blowfish2", "twofish", "des", "3des", "rc2", "rc4"/"arcfour", "pbes1",
    // "pbes2", "pki", "none", "chacha20" (ChaCha20-Poly1305); anything else
    // selects aes.
    void put_CryptAlgorithm(XString& name);
    void put_CryptAlgorithmUtf8(const char* name);
    int getCryptAlgorithmId() const { return m_cryptAlgorithmId; }
    // The id alone; the stored name stays.
    void setCryptAlgorithmId(int id) { m_cryptAlgorithmId = id; }
    // "cbc", "ecb", "cfb", "ctr" or "gcm". A name that is none of these
    // (nor begins "cb") is refused with an error in LastErrorText: the mode
    // reads back as that name, and the ciphers that take a mode fail until
    // a mode of the list is set.
    void get_CipherMode(XString& out);
    void put_CipherMode(XString& name);
    int get_CipherModeInt() const { return m_cipherModeId; }
    void put_CipherModeInt(int mode) { m_cipherModeId = mode; }
    int get_KeyLength() const { return m_keyLength; }
    void put_KeyLength(long bits) { m_keyLength = (int)bits; }
    int get_Rc2EffectiveKeyLength() const { return m_rc2EffectiveKeyLength; }
    void put_Rc2EffectiveKeyLength(long bits) { m_rc2EffectiveKeyLength = (int)bits; }
    long long get_PaddingScheme() const { return m_paddingScheme; }
    void put_PaddingScheme(long long scheme) { m_paddingScheme = scheme; }
    bool get_ByteSwapOnDecrypt() const { return m_byteSwapOnDecrypt; }
    void put_ByteSwapOnDecrypt(bool on) { m_byteSwapOnDecrypt = on; }
    bool get_FirstChunk() const { return m_firstChunk; }
    void put_FirstChunk(bool on) { m_firstChunk = on; }
    bool get_LastChunk() const { return m_lastChunk; }
    void put_LastChunk(bool on) { m_lastChunk = on; }
    bool get_HasIV() const { return m_hasIV; }
    void put_HasIV(bool on) { m_hasIV = on; }
    int get_IterationCount() const { return (int)m_iterationCount; }
    // Below 1 is stored as 1.
    void put_IterationCount(long n) { m_iterationCount = n < 1 ? 1u : (unsigned)n; }
    void get_PbesPassword(XString& out);
    void put_PbesPassword(XString& password);
    void get_PbesAlgorithm(XString& out);
    void put_PbesAlgorithm(XString& name);
    bool get_IncludeCertChain() const { return m_includeCertChain; }
    void put_IncludeCertChain(bool on) { m_includeCertChain = on; }
    // Block size of the current algorithm id; 0 outside ids 2 to 9.
    int get_BlockSize() const;
    void get_LastAlgorithm(XString& out);
    bool isBlockEncryptionAlgorithm() const;
    // RC4 discards its first 1536 keystream bytes after keying (SSH's
    // arcfour128/256); no property sets it.
    void setRc4Drop1536(bool on) { m_rc4Drop1536 = on; }
    // The cipher settings (never a key or IV byte) and the data's size and
    // first bytes, in a "cryptDetails" context.
    bool logEncryptParams(DataBuffer& data, LogBase& log);

    // ---- the cipher object of other subsystems ----
    // One whole message, or the next piece of a stream by FirstChunk and
    // LastChunk. On success out's content is replaced by the result; on
    // failure "Failed to encrypt data" ("... decrypt ...") is logged and out
    // is left alone. in keeps its bytes.
    bool encrypt(DataBuffer& in, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool decrypt(DataBuffer& in, DataBuffer& out, LogBase& log);
    // The content encryption of PKCS#7 envelopes over a stream.
    bool encryptSourceToOutput(DataSource& src, Output& out, ProgressMonitor* pm, LogBase& log);

    // The dispatchers: warnings, counter mode, the chunk rule. New buffers
    // owned by the caller; null on failure.
    DataBuffer* encryptData(DataBuffer& data, bool releaseSource, ProgressMonitor* pm, LogBase& log);
    DataBuffer* decryptData(DataBuffer& data, LogBase& log);
    DataBuffer* encryptData2(DataBuffer& data, bool releaseSource, ProgressMonitor* pm, LogBase& log);
    DataBuffer* decryptData2(DataBuffer& data, LogBase& log);
    // One chunk of a stream whose engine and chain block the caller holds.
    DataBuffer* encryptFirstChunk(CryptoPtr& engines, DataBuffer& data, DataBuffer& chainBlock, LogBase& log);
    DataBuffer* encryptMiddleChunk(CryptoPtr& engines, DataBuffer& data, DataBuffer& chainBlock, LogBase& log);
    DataBuffer* encryptLastChunk(CryptoPtr& engines, DataBuffer& data, DataBuffer& chainBlock, LogBase& log);
    DataBuffer* decryptFirstChunk(CryptoPtr& engines, DataBuffer& data, unsigned char* chainBlock, LogBase& log);
    DataBuffer* decryptMiddleChunk(CryptoPtr& engines, DataBuffer& data, unsigned char* chainBlock, LogBase& log);
    DataBuffer* decryptLastChunk(CryptoPtr& engines, DataBuffer& data, unsigned char* chainBlock, LogBase& log);
    // Counter mode, the same operation both ways.
    DataBuffer* cryptCtrMode(DataBuffer& data, LogBase& log);
    // An empty result able to hold n bytes: the block of the caller's
    // previous output when it is large enough, else a new one.
    DataBuffer* resultBuffer(unsigned n);

    // ---- authenticated encryption (ClsCrypt2Aead.cpp) ----
    // aes in CipherMode "gcm" (AES-GCM by KeyLength) or CryptAlgorithm
    // "chacha20" (ChaCha20-Poly1305): each encryption or decryption is one
    // whole message, the IV its nonce (GCM: the bytes given, 1 to 16, 12
    // recommended; ChaCha20-Poly1305: 12), with the additional data of
    // SetEncodedAad. Encryption leaves the 16-byte tag for
    // GetEncodedAuthTag; decryption needs the tag of SetEncodedAuthTag and
    // gives nothing when it does not match.
    bool aeadSelected() const;
    bool SetEncodedAad(XString& aadText, XString& encoding);
    bool GetEncodedAad(XString& encoding, XString& out);
    bool SetEncodedAuthTag(XString& tagText, XString& encoding);
    bool GetEncodedAuthTag(XString& encoding, XString& out);

    // ---- CMS algorithm identifiers ----
    // The OID, key length and a fresh IV of an envelope's content cipher:
    // aes (128, 192 or 256 by keyLength), des (DES-EDE3, or DES at 40 bits
    // and less), rc2 (keyLength as given), arc4 (no IV). Other ids fail with
    // "Unsupported encryption algorithm for PKCS7.".
    static bool fillAlgorithmIdentifier(int algorithmId, int keyLength, AlgorithmIdentifier& id, LogBase& log);
    // Algorithm, cbc, key length and IV from an envelope's identifier.
    bool setByAlgorithmIdentifier(AlgorithmIdentifier& id, LogBase& log);

    // ---- keys, IVs and salts ----
    // A copy of key; key is marked secret.
    void put_SecretKey(const DataBuffer& key);
    void put_SecretKey2(const unsigned char* p, unsigned n);
    // out is marked secret.
    void get_SecretKey(DataBuffer& out);
    bool SetSecretKey(DataBuffer& key);
    void SetSecretKey(const unsigned char* p, unsigned long n);
    bool SetEncodedKey(XString& keyText, XString& encoding);
    bool GetEncodedKey(XString& encoding, XString& out);
    void RandomizeKey();
    // The first 16 bytes, zero-filled when shorter; sets HasIV.
    void put_IV(const DataBuffer& iv);
    void put_IV2(const unsigned char* p, unsigned n);
    bool SetIV(DataBuffer& iv);
    void SetIV(const unsigned char* p, unsigned long n);
    // The first 16 IV bytes when HasIV, else nothing.
    void get_IV(DataBuffer& out);
    bool SetEncodedIV(XString& ivText, XString& encoding);
    bool GetEncodedIV(XString& encoding, XString& out);
    // As many random bytes as the algorithm's block size.
    void RandomizeIV();
    // 16 random bytes.
    void GenerateRandomIV();
    void put_Salt(const DataBuffer& salt);
    void get_Salt(DataBuffer& out);
    bool SetEncodedSalt(XString& saltText, XString& encoding);
    bool GetEncodedSalt(XString& encoding, XString& out);
    // MD5 of the pass phrase's bytes in Charset, then MD5 of their base64;
    // cut to KeyLength / 8 bytes.
    bool generateSecretKey(XString& passPhrase, DataBuffer& out);
    bool GenerateSecretKey(XString& passPhrase, DataBuffer& out);
    bool SetSecretKeyViaPassword(XString& passPhrase);
    bool GenEncodedSecretKey(XString& passPhrase, XString& encoding, XString& out);
    bool Pbkdf1(XString& password, XString& charset, XString& hashAlg, XString& salt, int iterationCount,
                int outputKeyBitLen, XString& encoding, XString& out);
    bool Pbkdf2(XString& password, XString& charset, XString& hashAlg, XString& salt, int iterationCount,
                int outputKeyBitLen, XString& encoding, XString& out);

    // ---- files and the MySQL functions ----
    bool VnEncryptFile(XString& inPath, XString& outPath, ProgressEvent* events);
    bool VnDecryptFile(XString& inPath, XString& outPath, ProgressEvent* events);
    bool MySqlAesEncrypt(XString& strData, XString& strKey, XString& outStr);
    bool MySqlAesDecrypt(XString& strEncryptedHex, XString& strKey, XString& outStr);
    // The 16-byte MySQL key: the key's ANSI bytes XORed in rows of 16.
    static void mysqlKeyTransform(XString& key, DataBuffer& out);

    // ---- hashing, HMAC and CRC ----
    void get_HashAlgorithm(XString& out);
    void put_HashAlgorithm(XString& name);
    void put_HashAlgorithmUtf8(const char* name);
    int getHashAlgorithmId() const { return m_hashAlgorithmId; }
    int get_HavalRounds() const { return m_havalRounds; }
    // Kept within 3..5.
    void put_HavalRounds(int n) { m_havalRounds = n < 3 ? 3 : (n > 5 ? 5 : n); }
    bool HashBytes(const DataBuffer& data, DataBuffer& out);
    bool HashBytesENC(const DataBuffer& data, XString& out);
    bool HashString(XString& text, DataBuffer& out);
    bool HashStringENC(XString& text, XString& out);
    bool HashBeginBytes(const DataBuffer& data);
    bool HashBeginString(XString& text);
    bool HashMoreBytes(const DataBuffer& data);
    bool HashMoreString(XString& text);
    bool HashFinal(DataBuffer& out);
    bool HashFinalENC(XString& out);
    bool HashFile(XString& path, DataBuffer& out, ProgressEvent* events);
    bool HashFileENC(XString& path, XString& out, ProgressEvent* events);
    // CRC-32 whatever the name; 0 for no bytes, an unreadable file or an abort.
    unsigned long CrcBytes(XString& crcAlg, const DataBuffer& data);
    unsigned long CrcFile(XString& crcAlg, XString& path, ProgressEvent* events);
    void SetHmacKeyBytes(const DataBuffer& key);
    void SetHmacKeyString(XString& key);
    void SetHmacKeyEncoded(XString& key, XString& encoding);
    bool HmacBytes(const DataBuffer& data, DataBuffer& out);
    bool HmacBytesENC(const DataBuffer& data, XString& out);
    bool HmacString(XString& text, DataBuffer& out);
    bool HmacStringENC(XString& text, XString& out);

    // Internal steps (no lock, no method context).
    void hashBytes(const DataBuffer& in, DataBuffer& out);
    void hashBeginBytes(const DataBuffer& in);
    void hashMoreBytes(const DataBuffer& in);
    void hashFinal(DataBuffer& out);
    bool hashFile(XString& path, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    void haval(const DataBuffer& in, int bits, DataBuffer& out);
    void sha256(const DataBuffer& in, DataBuffer& out);
    void sha384(const DataBuffer& in, DataBuffer& out);
    void sha512(const DataBuffer& in, DataBuffer& out);
    bool hmacBytes(const DataBuffer& in, DataBuffer& out, LogBase& log);
    // The SSH transport's packet MAC: the key installed with new keys, then
    // one HMAC per packet over the set's ranges 1..n (range 0 is the HMAC's).
    bool setHmacKeyBytes(const DataBuffer& key, LogBase& log);
    bool hmacBufferSet(_vnBufferSet& parts, DataBuffer& out, LogBase& log);

    // ---- text, bytes, encodings, compression ----
    bool EncryptString(XString& text, DataBuffer& out);
    bool EncryptStringENC(XString& text, XString& out);
    bool EncryptBytes(const DataBuffer& data, DataBuffer& out);
    bool EncryptBytesENC(const DataBuffer& data, XString& out);
    bool EncryptEncoded(XString& text, XString& out);
    bool DecryptBytes(const DataBuffer& data, DataBuffer& out);
    bool DecryptBytesENC(XString& text, DataBuffer& out);
    bool DecryptString(const DataBuffer& data, XString& out);
    bool DecryptStringENC(XString& text, XString& out);
    bool DecryptEncoded(XString& text, XString& out);
    bool CompressBytes(const DataBuffer& data, DataBuffer& out);
    bool CompressString(XString& text, DataBuffer& out);
    bool CompressBytesENC(const DataBuffer& data, XString& out);
    bool CompressStringENC(XString& text, XString& out);
    bool InflateBytes(const DataBuffer& data, DataBuffer& out);
    bool InflateBytesENC(XString& text, DataBuffer& out);
    bool InflateString(const DataBuffer& data, XString& out);
    bool InflateStringENC(XString& text, XString& out);
    // Always "bzip2"; the setter ignores its name.
    void get_CompressionAlgorithm(XString& out);
    void put_CompressionAlgorithm(XString& name);
    bool Encode(const DataBuffer& data, XString& encoding, XString& out);
    bool EncodeBytes(DataBuffer& data, XString& encoding, XString& out);
    bool EncodeBytes(const unsigned char* p, unsigned long n, XString& encoding, XString& out);
    bool Decode(XString& text, XString& encoding, DataBuffer& out);
    bool EncodeString(XString& text, XString& charset, XString& encoding, XString& out);
    bool DecodeString(XString& text, XString& charset, XString& encoding, XString& out);
    bool ReEncode(XString& text, XString& fromEncoding, XString& toEncoding, XString& out);
    bool StringToBytes(XString& text, XString& charset, DataBuffer& out);
    bool BytesToString(const DataBuffer& data, XString& charset, XString& out);
    bool GenRandomBytesENC(int numBytes, XString& out);
    bool ReadFile(XString& path, DataBuffer& out);
    bool WriteFile(XString& path, const DataBuffer& data);
    bool TrimEndingWith(XString& text, XString& ending, XString& out);
    bool ByteSwap4321(const DataBuffer& data, DataBuffer& out);
    bool Shorten(DataBuffer& data, int n, DataBuffer& out);
    void get_Charset(XString& out);
    void put_Charset(XString& name);
    // The decrypted-text rule and the signed-content text rule.
    void getDecryptedString(DataBuffer& bytes, XString& out);
    // The bytes read through UTF-16 from Charset, else as ANSI text.
    void inflatedText(DataBuffer& bytes, XString& out);
    void db_to_str(DataBuffer& bytes, XString& out, LogBase& log);

    // ---- PKCS#7 signatures (ClsCrypt2Pkcs7.cpp) ----
    bool SignBytes(const DataBuffer& data, DataBuffer& out);
    bool SignBytesENC(const DataBuffer& data, XString& out);
    bool SignString(XString& text, DataBuffer& out);
    bool SignStringENC(XString& text, XString& out);
    bool OpaqueSignBytes(const DataBuffer& data, DataBuffer& out);
    bool OpaqueSignBytesENC(const DataBuffer& data, XString& out);
    bool OpaqueSignString(XString& text, DataBuffer& out);
    bool OpaqueSignStringENC(XString& text, XString& out);
    bool CreateDetachedSignature(XString& inPath, XString& sigPath);
    bool CreateP7S(XString& inPath, XString& p7sPath);
    bool CreateP7M(XString& inPath, XString& p7mPath);
    bool VerifyBytes(const DataBuffer& data, const DataBuffer& sig);
    bool VerifyBytesENC(const DataBuffer& data, XString& sigText);
    bool VerifyString(XString& text, const DataBuffer& sig);
    bool VerifyStringENC(XString& text, XString& sigText);
    bool VerifyDetachedSignature(XString& inPath, XString& sigPath);
    bool VerifyP7S(XString& inPath, XString& p7sPath);
    bool OpaqueVerifyBytes(const DataBuffer& p7m, DataBuffer& out);
    bool OpaqueVerifyBytesENC(XString& p7mText, DataBuffer& out);
    bool OpaqueVerifyString(const DataBuffer& p7m, XString& out);
    bool OpaqueVerifyStringENC(XString& p7mText, XString& out);
    bool VerifyP7M(XString& p7mPath, XString& outPath);
    // About the last verification: new objects owned by the caller.
    ClsCert* GetSignerCert(int index);
    ClsCert* GetLastCert();
    ClsCertChain* GetSignerCertChain(int index);
    bool HasSignatureSigningTime(int index);
    bool GetSignatureSigningTime(int index, VornSysTime& out);
    bool GetSignatureSigningTimeStr(int index, XString& out);
    void get_LastCertSubject(XString& out);
    bool Pkcs7ExtractDigest(int signerIndex, XString& pkcs7, XString& out);
    int get_NumSignerCerts() const { return _clsLastSignerCerts::get_NumSignerCerts(); }

    bool createDetachedSignature2(bool fromFile, XString& path, DataBuffer& data, DataBuffer& out, LogBase& log);
    bool createOpaqueSignature(bool fromFile, XString& path, DataBuffer& data, DataBuffer& out, LogBase& log);
    // The body of both: a detached or an opaque SignedData of the content.
    bool createSignature(bool detached, bool fromFile, XString& path, DataBuffer& data, DataBuffer& out,
                         LogBase& log);
    bool verifySignature2(bool fromFile, XString& path, DataBuffer& data, DataBuffer& sig, LogBase& log);
    bool verifyOpaqueSignature(DataBuffer& in, DataBuffer& outContent, LogBase& log);

    // ---- certificates, keys and "pki" envelopes (ClsCrypt2Pki.cpp) ----
    bool SetSigningCert(ClsCert& cert);
    bool SetSigningCert2(ClsCert& cert, ClsPrivateKey& key);
    bool SetDecryptCert(ClsCert& cert);
    bool SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key);
    bool SetVerifyCert(ClsCert& cert);
    bool SetEncryptCert(ClsCert& cert);
    bool AddEncryptCert(ClsCert& cert);
    void ClearEncryptCerts();
    ClsCert* GetDecryptCert();
    bool AddPfxSourceFile(XString& path, XString& password);
    bool AddPfxSourceData(const DataBuffer& pfx, XString& password);
    // Every certificate and key of the vault into the object's store; false
    // when the vault has no engine.
    bool UseCertVault(ClsXmlCertVault& vault);
    // The content cipher of "pki" envelopes: "aes", "des" (Triple-DES above
    // 40 bits), "rc2" or "arc4"; the key length is KeyLength. Default "rc2".
    void get_Pkcs7CryptAlg(XString& out);
    void put_Pkcs7CryptAlg(XString& name);
    bool setSigningCert(ClsCert& cert, LogBase& log);

    // ---- internal helpers shared by the seams of the class ----
    // The text in Charset's bytes (the input-text rule); false with the
    // conversion's log lines.
    bool textToBytes(XString& text, DataBuffer& out, LogBase& log);
    // Block size of an algorithm id: 16 for aes and twofish, 8 for the
    // Blowfish variants, des and rc2, 1 for arc4, else 0.
    static int blockSizeOf(int algorithmId);
    // Bytes to text and back in a named encoding ("base64", "hex", ...)
    // through a coder made for the call.
    static bool encodeNamed(const char* encoding, const DataBuffer& bytes, XString& out, LogBase& log);
    static bool decodeNamed(const char* encoding, XString& text, DataBuffer& out, LogBase& log);

private:
    friend class Crypt2EngineSetup;

    // The mode's name, or the refused name as given.
    const char* cipherModeText() const;

    // ---- cipher internals (ClsCrypt2Cipher.cpp) ----
    bool cipherModeKnown(LogBase& log);
    void warnShortKeyOrIv(LogBase& log);
    DataBuffer* oneShotEngine(bool encrypting, DataBuffer& data, LogBase& log);
    DataBuffer* arc4OneShot(DataBuffer& data, LogBase& log);
    DataBuffer* pbesCrypt(bool encrypting, DataBuffer& data, LogBase& log);
    // One whole message through AES-GCM or ChaCha20-Poly1305.
    DataBuffer* aeadCrypt(bool encrypting, DataBuffer& data, LogBase& log);
    DataBuffer* chunkRule(bool encrypting, DataBuffer& data, bool releaseSource, ProgressMonitor* pm,
                          LogBase& log);
    DataBuffer* encryptChunk(int which, CryptoPtr& engines, DataBuffer& data, DataBuffer& chainBlock, LogBase& log);
    DataBuffer* decryptChunk(int which, CryptoPtr& engines, DataBuffer& data, unsigned char* chainBlock,
                             LogBase& log);
    bool secretKeyBytes(DataBuffer& out);
    DataBuffer* pkiEncrypt(DataBuffer& data, bool releaseSource, LogBase& log);
    DataBuffer* decryptPkcs7_New(DataBuffer& in, LogBase& log);
    void setCertRef(Certificate*& slot, Certificate* cert);
    static void decodeArmoredBase64(const DataBuffer& in, DataBuffer& out, LogBase& log);
    static void stripPkcs7Lines(XString& text, XString& out);
    SystemCerts* store();

    // ---- files (ClsCrypt2Files.cpp) ----
    bool cryptFileChunks(bool encrypting, XString& inPath, XString& outPath, ProgressMonitorPtr& pm, LogBase& log);

    // ---- hashing internals (ClsCrypt2Hash.cpp) ----
    int havalBits() const;
    void clearHashSlots();
    bool hmacKeyBytes(DataBuffer& out);

    // ---- text internals (ClsCrypt2Text.cpp) ----
    bool encodeOut(const DataBuffer& bytes, XString& out, LogBase& log);
    bool decodeIn(XString& text, DataBuffer& out, LogBase& log);
    bool encodeWithCoder(const char* method, const DataBuffer& data, XString& encoding, XString& out);
    bool cryptTextMethod(const char* name, bool encrypting, int inForm, int outForm, XString* textIn,
                         const DataBuffer* bytesIn, XString* textOut, DataBuffer* bytesOut);

    // ---- fields, in the order of the object's description ----
    unsigned char m_ctrCounter[32];
    unsigned char m_ctrKeystream[32];
    unsigned m_ctrKeystreamPos;
    // The output buffer's block, lent for the length of one byte-to-byte
    // call: a repeated call writes its result into memory already mapped
    // instead of faulting in a new block of the same size.
    DataBuffer m_spareOut;
    bool m_includeCertChain;
    StringBuffer m_cryptAlgorithmName;
    int m_keyLength;
    int m_rc2EffectiveKeyLength;
    int m_cryptAlgorithmId;
    int m_hashAlgorithmId;
    int m_havalRounds;
    int m_cipherModeId;
    // The name of a refused mode (CIPHER_MODE_UNKNOWN), as given.
    StringBuffer m_refusedCipherMode;
    bool m_byteSwapOnDecrypt;
    bool m_firstChunk;
    bool m_lastChunk;
    bool m_chunkStreamStarted;
    CryptoPtr m_streamEngines;
    DataBuffer m_encryptChainBlock;
    DataBuffer m_chunkCarry;
    unsigned char m_decryptChainBlock[32];
    int m_pkcs7CryptAlgId;
    Sha1* m_sha1Ctx;
    Sha2* m_sha2Ctx;
    Md2* m_md2Ctx;
    Md4* m_md4Ctx;
    Md5* m_md5Ctx;
    Ripemd128* m_ripemd128Ctx;
    Ripemd160* m_ripemd160Ctx;
    Ripemd256* m_ripemd256Ctx;
    Ripemd320* m_ripemd320Ctx;
    Haval2* m_havalCtx;
    _vnCharset m_charset;
    vnSecureString m_pbesPassword;
    XString m_pbesAlgorithm;
    DataBuffer m_salt;
    unsigned m_iterationCount;
    bool m_hasIV;
    DataBuffer m_iv;
    // How many IV bytes were given (m_iv keeps the first 16): the nonce
    // length of the authenticated modes, which refuse a longer one.
    unsigned m_ivGivenLen;
    // The additional data and the tag of the authenticated modes.
    DataBuffer m_aad;
    unsigned char m_authTag[16];
    unsigned m_authTagLen;
    long long m_paddingScheme;
    // The key and the HMAC key stay encrypted in memory under this object's
    // own protector key, and are plain only inside the call that uses them.
    vnSecureData m_hmacKey;
    vnSecureData m_secretKey;
    unsigned m_secretKeyLen;
    DataBuffer m_secretProtector;
    StringBuffer m_lastAlgorithm;
    bool m_rc4Drop1536;
    ExtPtrArray m_encryptCerts;  // CertificateHolder
    Certificate* m_signingCert;
    Certificate* m_decryptCert;
    Certificate* m_lastDecryptCert;
    DataBuffer m_decryptKeyProtector;
    vnSecureData m_decryptKey;
};
