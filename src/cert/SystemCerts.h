// The certificate store of one object (and of the objects it shares it
// with): certificates with their private keys, indexed by subject DN,
// under the store's own lock, each with the origin it was added with.
// Issuer searches also reach the system CA bundle (SysTrustedRoots) and
// the application's trusted roots.
#pragma once

#include <vector>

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

    // Where a certificate of the store came from, in rising order of trust.
    // A TLS client takes trust anchors only from the process-wide trusted
    // roots and the system CA bundle; what the application added is also
    // an anchor for the client chains a TLS server checks; certificates a
    // peer sent, or that came with a client certificate, only ever help
    // build chains.
    enum Origin : unsigned char { kOriginChainOnly = 0, kOriginApplication = 1, kOriginSystemCa = 2 };
    // A certificate found, with one reference for the caller.
    struct Candidate {
        Certificate* cert;
        Origin origin;
    };

    // Reference count 1; null when memory fails.
    static SystemCerts* createWithRefcount1();

    // Adds the certificate (one reference taken) as the application's. A
    // certificate already held (same DER) is not added twice and keeps the
    // origin it was first added with; it takes the new one's private key
    // when it has none.
    bool addCertificate(Certificate* cert, LogBase& log);
    bool addCertificateAs(Certificate* cert, Origin origin, LogBase& log);
    bool addCertDer(const unsigned char* der, unsigned n, LogBase& log);
    // Every certificate of a PEM text (or of the file it names) and every
    // private key in it, each key attached to the certificate whose public
    // key it matches. first, when not null, receives a holder of the first
    // certificate (owned by the caller). False when no certificate is found.
    bool addPemSource(XString& pemOrPath, XString& password, CertificateHolder** first, LogBase& log,
                      Origin origin = kOriginApplication);
    // Every certificate and private key of PKCS#12 data. False for empty
    // data or when it cannot be read ("Failed to load and parse PCKS12.").
    bool addPfxSource(const DataBuffer& pfx, const char* password, CertificateHolder** first, LogBase& log,
                      Origin origin = kOriginApplication);
    // Adds the certificates and keys of another store, each with its origin
    // there but never above cap.
    bool mergeSysCerts(SystemCerts& other, LogBase& log, Origin cap = kOriginSystemCa);
    // Adds every certificate (with its key) a vault holds now; true.
    bool addCertVault(CertMgr& vault, LogBase& log);

    int getNumCerts();
    // Certificate i with one reference for the caller, or null; origin,
    // when not null, receives its origin.
    Certificate* getCert(int i, Origin* origin = nullptr);
    // A certificate of this store whose subject DN text equals either form;
    // then a system CA root with that DN. One reference for the caller; null
    // when there is none.
    Certificate* findBySubjectDN2(const StringBuffer& dn, const StringBuffer& dnAlt, LogBase& log);
    // Every certificate whose subject DN equals either form: this store's
    // own with their origins, then the system CA bundle's
    // (kOriginSystemCa); appended to out.
    void findAllBySubjectDN(const StringBuffer& dn, const StringBuffer& dnAlt, std::vector<Candidate>& out,
                            LogBase& log);
    // A certificate with this DER is a trust anchor here: one of the system
    // CA bundle (or held with that origin), or with withApplication also
    // one the application added. Never one a peer sent.
    bool isTrustAnchor(const StringBuffer& dn, const DataBuffer& der, bool withApplication, LogBase& log);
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
    // Adds the other holder's certificates and keys to this holder's store
    // (origins as there, never above cap); true when either store is
    // missing or both are the same.
    bool mergeSysCerts(SystemCertsHolder& other, LogBase& log,
                       SystemCerts::Origin cap = SystemCerts::kOriginSystemCa);
    // The certificates and keys of a PFX file or PFX bytes, and those a
    // certificate manager (a vault) holds now, added to this holder's store.
    bool addPfxSourceFile(const char* path, const char* password, LogBase& log);
    bool addPfxSourceBytes(const DataBuffer& pfx, const char* password, LogBase& log);
    bool addVaultCerts(CertMgr* vault, LogBase& log);

private:
    SystemCertsHolder(const SystemCertsHolder&) = delete;
    SystemCertsHolder& operator=(const SystemCertsHolder&) = delete;

    SystemCerts* m_sysCerts;
};
