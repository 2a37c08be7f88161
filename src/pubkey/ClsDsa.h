// The object behind the public DSA class: one key in a key holder, a hash
// to sign or verify and a DER signature; key generation from a size or from
// domain parameters, explicit keys from hex, import and export in every
// form, and the hash and signature in any text encoding.
#pragma once

#include "core/DataBuffer.h"
#include "frame/ClsBase.h"
#include "pubkey/vnPublicKey.h"

class LogBase;
class ProgressEvent;
class XString;
class dsa_key;

class ClsDsa : public ClsBase {
public:
    ClsDsa();
    ~ClsDsa() override;
    ClsDsa(const ClsDsa&) = delete;
    ClsDsa& operator=(const ClsDsa&) = delete;

    static ClsDsa* createNewCls();

    // Size of q in bits for the generation methods; 160 at first.
    int get_GroupSize() { return m_groupSize; }
    void put_GroupSize(int bits) { m_groupSize = bits; }
    void get_HexP(XString& out);
    void get_HexQ(XString& out);
    void get_HexG(XString& out);
    void get_HexY(XString& out);
    void get_HexX(XString& out);
    void get_Hash(DataBuffer& out);
    void put_Hash(const DataBuffer& in);
    void get_Signature(DataBuffer& out);
    void put_Signature(const DataBuffer& in);

    bool GenKey(int numBits);
    bool GenKeyFromParamsDer(const DataBuffer& der);
    bool GenKeyFromParamsDerFile(XString& path);
    bool GenKeyFromParamsPem(XString& pem);
    bool GenKeyFromParamsPemFile(XString& path);
    bool VerifyKey();
    bool SetKeyExplicit(int groupSizeInBytes, XString& pHex, XString& qHex, XString& gHex, XString& xHex);
    bool SetPubKeyExplicit(int groupSizeInBytes, XString& pHex, XString& qHex, XString& gHex, XString& yHex);
    bool FromXml(XString& xml);
    bool ToXml(bool publicOnly, XString& out);
    // progress: the Async twin's task event (null from the faces), whose
    // cancel stops the derivation of an encrypted key block.
    bool FromPem(XString& pem, ProgressEvent* progress);
    bool FromPublicPem(XString& pem, ProgressEvent* progress);
    bool FromEncryptedPem(XString& password, XString& pemData, ProgressEvent* progress);
    bool ToPem(XString& out);
    bool ToPublicPem(XString& out);
    bool ToEncryptedPem(XString& password, XString& out);
    bool FromDer(const DataBuffer& der);
    bool FromPublicDer(const DataBuffer& der);
    bool FromDerFile(XString& path);
    bool FromPublicDerFile(XString& path);
    bool ToDer(DataBuffer& out);
    bool ToPublicDer(DataBuffer& out);
    bool ToDerFile(XString& path);
    bool ToPublicDerFile(XString& path);
    bool LoadText(XString& path, XString& out);
    bool SaveText(XString& text, XString& path);
    bool SignHash();
    bool Verify();
    bool SetEncodedHash(XString& encoding, XString& encodedHash);
    bool SetEncodedSignature(XString& encoding, XString& encodedSig);
    bool SetEncodedSignatureRS(XString& encoding, XString& encodedR, XString& encodedS);
    bool GetEncodedHash(XString& encoding, XString& out);
    bool GetEncodedSignature(XString& encoding, XString& out);

    _vnPublicKey m_key;
    DataBuffer m_hash;
    DataBuffer m_signature;

private:
    void hexOf(int which, XString& out);
    // The loaded DSA record, or null with the error logged.
    dsa_key* loadedKey();
    // The holder reset to an empty DSA record; null (with no "Failed." to
    // follow) when memory fails.
    dsa_key* freshDsaKey();
    bool genFromParams(const char* method, DataBuffer* der, XString* path, XString* pem, bool pemFile);
    bool derFile(const char* method, bool pubOnly, XString& path);
    bool encodedTo(DataBuffer& target, XString& encoding, XString& text);
    bool encodedFrom(const DataBuffer& source, XString& encoding, XString& out, LogBase& log);

    int m_groupSize;
};
