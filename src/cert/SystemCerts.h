// The certificate store of one object (and of the objects it shares it
// with): certificates with their private keys, indexed by subject DN,
// under the store's own lock. Issuer searches also reach the system CA
// bundle (SysTrustedRoots) and the application's trusted roots.
#pragma once

#include "core/RefCountedObject.h"

class CertMgr;
class Certificate;
class CertificateHolder;
class DataBuffer;
class ExtPtrArray;
class HashMap;
class LogBase;
class StringBuffer;
class XString;

class SystemCerts : public RefCountedObject {
public:
    SystemCerts();
    ~SystemCerts() override;

    // Reference count 1; null when memory fails.
    static SystemCerts* createWithRefcount1();

    // Adds the certificate (one reference taken). A certificate already held
    // (same DER) is not added twice; it takes the new one's private key when
    // it has none.
    bool addCertificate(Certificate* cert, LogBase& log);
    bool addCertDer(const unsigned char* der, unsigned n, LogBase& log);
    // Every certificate of a PEM text (or of the file it names) and every
    // private key in it, each key attached to the certificate whose public
    // key it matches. first, when not null, receives a holder of the first
    // certificate (owned by the caller). False when no certificate is found.
    bool addPemSource(XString& pemOrPath, XString& password, CertificateHolder** first, LogBase& log);
    // Every certificate and private key of PKCS#12 data. False for empty
    // data or when it cannot be read ("Failed to load and parse PCKS12.").
    bool addPfxSource(const DataBuffer& pfx, const char* password, CertificateHolder** first, LogBase& log);
    // Adds the certificates and keys of another store.
    bool mergeSysCerts(SystemCerts& other, LogBase& log);
    // Adds every certificate (with its key) a vault holds now; true.
    bool addCertVault(CertMgr& vault, LogBase& log);

    int getNumCerts();
    // Certificate i with one reference for the caller, or null.
    Certificate* getCert(int i);
    // A certificate of this store whose subject DN text equals either form;
    // then a system CA root with that DN. One reference for the caller; null
    // when there is none.
    Certificate* findBySubjectDN2(const StringBuffer& dn, const StringBuffer& dnAlt, LogBase& log);
    // This store or the system CA bundle holds a certificate with this DER.
    bool containsDer(const StringBuffer& dn, const DataBuffer& der, LogBase& log);
    // The issuer of cert among this store, the system roots and the trusted
    // roots: the subject DN equals cert's issuer DN and cert's signature
    // verifies with its key. One reference for the caller; null when none.
    Certificate* findIssuer(Certificate& cert, LogBase& log);
    // The certificate for an e-mail address (compared lower-cased), or null;
    // one reference for the caller.
    Certificate* findByEmailAddr(const char* address, bool unused, LogBase& log);

private:
    Certificate* findOwnByDn(const StringBuffer& dn);

    ExtPtrArray* m_certs;
    HashMap* m_index;
};

// Mixin holding one reference to a store; a new holder makes a new empty store.
class SystemCertsHolder {
public:
    SystemCertsHolder();
    virtual ~SystemCertsHolder();

    // Null only when the allocation failed.
    SystemCerts* getSystemCertsPtr() const { return m_sysCerts; }
    // Shares the given store (null or the same store changes nothing).
    void setSystemCerts(SystemCerts* store);
    // Adds the other holder's certificates and keys to this holder's store;
    // true when either store is missing or both are the same.
    bool mergeSysCerts(SystemCertsHolder& other, LogBase& log);

private:
    SystemCertsHolder(const SystemCertsHolder&) = delete;
    SystemCertsHolder& operator=(const SystemCertsHolder&) = delete;

    SystemCerts* m_sysCerts;
};
