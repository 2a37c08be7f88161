// The DKIM implementation object: adds DKIM-Signature (RFC 6376) and
// DomainKey-Signature (RFC 4870) fields to MIME messages held as bytes,
// counts them and verifies one, with the signers' public keys from DNS or
// from keys loaded in advance. The work is VornDkim's; this object keeps
// the two sets of signing settings, the two private keys and the cache of
// public keys.
#pragma once

#include <string>

#include "core/HashMap.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "pubkey/vnPublicKey.h"

class DataBuffer;
class DkimKeyRecord;
class ProgressEvent;

class ClsDkim : public ClsBase {
public:
    ClsDkim();
    ~ClsDkim() override;
    ClsDkim(const ClsDkim&) = delete;
    ClsDkim& operator=(const ClsDkim&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsDkim* createNewCls();
    // Empties the public-key cache.
    void dotNetDispose() override;

    // ---- DKIM signing settings ----
    void get_DkimCanon(XString& out);
    // Trimmed and lower-cased; anything but "simple" is "relaxed".
    void put_DkimCanon(XString& value);
    void get_DkimAlg(XString& out);
    void put_DkimAlg(XString& value);
    void get_DkimHeaders(XString& out);
    void put_DkimHeaders(XString& value);
    void get_DkimDomain(XString& out);
    void put_DkimDomain(XString& value);
    void get_DkimSelector(XString& out);
    void put_DkimSelector(XString& value);
    unsigned long get_DkimBodyLengthCount();
    void put_DkimBodyLengthCount(unsigned long count);

    // ---- DomainKeys signing settings ----
    void get_DomainKeyCanon(XString& out);
    void put_DomainKeyCanon(XString& value);
    void get_DomainKeyAlg(XString& out);
    // Always "rsa-sha1", the one algorithm of DomainKeys.
    void put_DomainKeyAlg(XString& value);
    void get_DomainKeyHeaders(XString& out);
    void put_DomainKeyHeaders(XString& value);
    void get_DomainKeyDomain(XString& out);
    void put_DomainKeyDomain(XString& value);
    void get_DomainKeySelector(XString& out);
    void put_DomainKeySelector(XString& value);

    // ---- signing ----
    bool AddDkimSignature(const DataBuffer& mimeIn, DataBuffer& mimeOut);
    bool AddDomainKeySignature(const DataBuffer& mimeIn, DataBuffer& mimeOut);

    // ---- keys ----
    bool LoadDkimPk(XString& privateKey, XString& optionalPassword);
    bool LoadDkimPkBytes(const DataBuffer& privateKeyDer, XString& optionalPassword);
    bool LoadDkimPkFile(XString& path, XString& optionalPassword);
    bool LoadDomainKeyPk(XString& privateKey, XString& optionalPassword);
    bool LoadDomainKeyPkBytes(const DataBuffer& privateKeyDer, XString& optionalPassword);
    bool LoadDomainKeyPkFile(XString& path, XString& optionalPassword);
    bool LoadPublicKey(XString& selector, XString& domain, XString& publicKey);
    bool LoadPublicKeyFile(XString& selector, XString& domain, XString& publicKeyFilepath);
    bool PrefetchPublicKey(XString& selector, XString& domain, ProgressEvent* progress);

    // ---- counting and verifying ----
    int NumDkimSignatures(const DataBuffer& mime);
    int NumDomainKeySignatures(const DataBuffer& mime);
    bool VerifyDkimSignature(int index, const DataBuffer& mime, ProgressEvent* progress);
    bool VerifyDomainKeySignature(int index, const DataBuffer& mime, ProgressEvent* progress);

    // The number of fields of that name in the message's header (up to the
    // first empty line); the count the verifiers' index runs over.
    static int countSignatureFields(const DataBuffer& mime, const char* name);
    // The base64 signature folded for the b= tag: 68 characters on the b=
    // line, then lines of one space and up to 70 characters.
    static void foldSignature(const StringBuffer& sig, StringBuffer& out);
    // The number of keys in the public-key cache.
    int numCachedKeys();

private:
    bool loadPrivateText(_vnPublicKey& key, XString& text, XString& password, LogBase& log);
    bool loadPrivateBytes(_vnPublicKey& key, DataBuffer& der, XString& password, LogBase& log);
    bool loadPrivateFile(_vnPublicKey& key, const char* pathName, XString& path, XString& password, LogBase& log);
    // Keeps a key record (with its rules), or a key in a key format unless
    // the bytes must be a record (a DNS answer).
    bool cachePublicKey(XString& selector, XString& domain, DataBuffer& keyBytes, bool recordOnly, LogBase& log);
    bool cache(XString& selector, XString& domain, DkimKeyRecord* key);
    bool verify(bool dkim, int index, DataBuffer& mime, ProgressEvent* progress, LogBase& log);

    XString m_dkimCanon;
    XString m_domainKeyCanon;
    XString m_dkimAlg;
    XString m_domainKeyAlg;
    XString m_dkimHeaders;
    XString m_domainKeyHeaders;
    XString m_dkimDomain;
    XString m_domainKeyDomain;
    XString m_dkimSelector;
    XString m_domainKeySelector;
    unsigned m_dkimBodyLengthCount;
    _vnPublicKey m_dkimKey;
    _vnPublicKey m_domainKeyKey;
    // VornDkim::keyCacheName(selector, domain) -> owned DkimKeyRecord
    HashMap m_publicKeys;
};
