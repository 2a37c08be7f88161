// The object behind the public CertChain class: a certificate chain, leaf
// first, each certificate with the private key it carries. Chains are
// built from a certificate through a certificate store.
#pragma once

#include "core/ExtPtrArray.h"
#include "frame/ClsBase.h"

class Certificate;
class ClsCert;
class LogBase;
class SystemCerts;

class ClsCertChain : public ClsBase {
public:
    ClsCertChain();
    ~ClsCertChain() override;

    ClsCertChain(const ClsCertChain&) = delete;
    ClsCertChain& operator=(const ClsCertChain&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsCertChain* createNewCls();

    // A new chain (leaf first) from cert toward its root through the store
    // and the trusted and system roots (CertPathBuilder::listChain: every
    // issuer's key verifies the signature below it, nothing else is
    // judged), at most 20 certificates; without a root, the longest chain
    // found. With mustReachRoot a chain that ends before a self-issued
    // certificate is refused with "Chain not completed to root certificate
    // (this is not an error)."; null also with "Failed to construct
    // certificate chain." when memory fails.
    static ClsCertChain* constructCertChain(Certificate* cert, SystemCerts& store, bool mustReachRoot, LogBase& log);

    int get_NumCerts() const { return m_certs.getSize(); }
    // Certificate index (0 the leaf) as a new certificate object owned by
    // the caller; null with "Index out of range." past the last.
    ClsCert* GetCert(int index);
    // Borrowed certificate i; null out of range.
    Certificate* getCert_doNotDelete(int i, LogBase& log);
    bool appendCert(Certificate* cert, LogBase& log);
    // The last certificate is self-issued.
    bool get_ReachesRoot();

private:
    ExtPtrArray m_certs;
};
