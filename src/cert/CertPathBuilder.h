// The search for a certificate path from a leaf to a trust anchor, depth
// first as RFC 4158 draws it: the issuer candidates of a certificate are
// every certificate whose subject is its issuer name, from the trusted
// roots, the certificates the peer sent (any order, duplicates and
// unrelated ones included) and the object's store with the system CA
// bundle it reaches; trusted ones are tried first, then those whose
// subjectKeyIdentifier matches the authorityKeyIdentifier. A candidate is
// taken only when its key verifies the signature, and no certificate (same
// DER, or same subject and key) appears twice on a path. Any trusted
// certificate ends a path, which is then checked whole: the form of each
// certificate (VornX509::formFaults), no signature with MD2, MD4, MD5 or
// SHA-1 below the anchor, validity,
// basicConstraints, keyUsage, path length, name constraints, the rules
// each certificate meets in its place, and the leaf's use and host name. A
// path that fails gives way to the next candidate.
//
// Each use has its purpose (serverAuth, clientAuth, emailProtection): an
// extendedKeyUsage on the leaf or on an intermediate lists it or
// anyExtendedKeyUsage, so a CA limited to other purposes vouches for none
// of this one. The anchor's own extendedKeyUsage is not read.
//
// The work of one search is bounded (signature checks, path steps, name
// comparisons); past a bound it fails with a line naming the bound. When
// every path fails, the log gives the reasons of the path that came
// closest to an anchor and one line for each other path tried.
//
// A certificate the peer sent is an anchor only when it is trusted in its
// own right (the trusted roots; the system CA bundle with
// TrustSystemCaRoots; for client chains a root the application added):
// being sent never makes it one.
#pragma once

#include <cstdint>
#include <memory>

class Certificate;
class LogBase;
class SystemCerts;
class VornX509;

class CertPathBuilder {
public:
    // The work one search may do.
    static constexpr int kMaxSignatureChecks = 100;
    static constexpr long kMaxPathSteps = 200000;
    static constexpr long kMaxNameComparisons = 250000;
    // The longest path, leaf and anchor included.
    static constexpr int kMaxPathLength = 20;

    // What the negotiated TLS key exchange does with a server's key: RSA
    // decrypts the premaster secret; DHE and ECDHE (kKxDhe) sign the
    // ephemeral parameters.
    enum KeyExchange { kKxUnknown, kKxRsa, kKxDhe };

    CertPathBuilder();
    ~CertPathBuilder();
    CertPathBuilder(const CertPathBuilder&) = delete;
    CertPathBuilder& operator=(const CertPathBuilder&) = delete;

    // The object's store (null: an empty one, which still reaches the
    // system CA bundle).
    void setStore(SystemCerts* store);
    // System CA roots count as anchors (VnSettings::m_trustSystemCaRoots);
    // when off, self-issued certificates of the store are not taken at
    // all, while the others still serve as intermediates.
    void setTrustSystemRoots(bool trust);
    // Roots the application added to the store are anchors too: a server
    // checking client chains.
    void setApplicationAnchors(bool on);
    // The leaf is a TLS server's certificate for hostName.
    void setServerUse(const char* hostName, KeyExchange kx);
    // The leaf is a TLS client's certificate.
    void setClientUse();
    // The leaf signs CMS / S/MIME content (RFC 8550 4.4); no host name. A
    // keyUsage of the leaf holds digitalSignature or nonRepudiation.
    void setSignerUse();
    // The time validity is judged at, in seconds since 1970 (default: the
    // time the search starts).
    void setTime(int64_t unixTime);

    // The certificates the peer sent, its own first. The first form
    // borrows the certificate, which must outlive the builder; the second
    // takes a reference.
    bool addSentCert(const VornX509* cert);
    bool addSentCert(Certificate* cert);

    // A path from the first certificate to a trust anchor that passes
    // every check; false with the reasons in the log.
    bool verify(LogBase& log);
    // The chain of the first certificate toward its root through the
    // candidates, with signatures verified and nothing else judged (a
    // chain listed for the application): true when it ends at a
    // self-issued certificate. Either way the path is the longest chain
    // found.
    bool listChain(LogBase& log);

    // The path found, leaf first.
    int pathLength() const;
    const VornX509* pathCert(int i) const;
    // The position of path certificate i among the sent ones (a duplicate
    // counts as its first copy); -1 when it did not come from the peer.
    int pathSentIndex(int i) const;
    // Path certificate i with one reference for the caller: the store's
    // own object (with its private key) when it came from a store.
    Certificate* pathCertificate(int i, LogBase& log) const;

    // What kept the best path of the last failed search from holding, for a
    // peer that is told why in a TLS alert.
    enum Fault { kFaultNone, kFaultUntrusted, kFaultExpired, kFaultSignature, kFaultHostName, kFaultOther };
    Fault fault() const;

    // The work the last search did.
    int signatureChecks() const;
    long pathSteps() const;
    long nameComparisons() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
