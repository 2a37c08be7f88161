// Validation of the certificate chain a TLS peer sent: completed up to a
// trust anchor, every signature and validity period checked, every issuer
// a CA within its constraints (basicConstraints, keyUsage,
// pathLenConstraint, nameConstraints), for a server its certificate fit
// for server use and issued for the host name the client connected to, for
// a client its certificate fit for client use.
//
// Trust anchors are the process-wide trusted roots and, with
// TrustSystemCaRoots, the system CA bundle; the client chains a TLS server
// checks may also end in a root the application put into its store.
// Certificates a peer sent never become anchors: they only help build
// chains.
#include <string>
#include <vector>

#include "cert/CertExtensions.h"
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "cert/TrustedRoots.h"
#include "cert/VornX509.h"
#include "frame/LogBase.h"
#include "frame/api/VnSettings.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsProtocol.h"

namespace {

const char* const kOidServerAuth = "1.3.6.1.5.5.7.3.1";
const char* const kOidClientAuth = "1.3.6.1.5.5.7.3.2";

struct Anchors {
    SystemCerts* store;
    bool trustSystem;
    // Roots the application added to the store count (client chains).
    bool withApplication;
};

bool isTrustAnchor(const VornX509& root, const Anchors& a, LogBase& log)
{
    StringBuffer dn;
    root.getDN(true, false, dn, log);
    Certificate* r = TrustedRoots::findRoot(dn, &root.getDer());
    if (r) {
        r->decRefCount();
        return true;
    }
    return a.trustSystem && a.store && a.store->isTrustAnchor(dn, root.getDer(), a.withApplication, log);
}

bool inList(ExtPtrArray& list, const DataBuffer& der)
{
    for (int i = 0; i < list.getSize(); ++i) {
        VornX509* x = VornX509Holder::getX509FromArray(list, i);
        if (x && x->getDer().equals(der))
            return true;
    }
    return false;
}

void release(std::vector<Certificate*>& certs)
{
    for (Certificate* c : certs)
        if (c)
            c->decRefCount();
    certs.clear();
}

// Of the certificates found for last's issuer name, the one to take: the
// first whose key verifies last's signature, a trust anchor before the
// others (a re-keyed or cross-signed CA, or one a server sent to mislead,
// may carry the same name); found.size() when none does. A certificate
// already in the chain is dropped: it cannot be its own ancestor.
size_t signerOf(VornX509& last, ExtPtrArray& list, std::vector<Certificate*>& found, const Anchors& anchors)
{
    LogNull nolog;
    std::vector<bool> signs(found.size(), false);
    for (size_t i = 0; i < found.size(); ++i) {
        if (found[i] && inList(list, found[i]->getDer())) {
            found[i]->decRefCount();
            found[i] = nullptr;
        }
        signs[i] = found[i] && last.verifyCertSignature(&found[i]->x509(), nolog);
    }
    for (size_t i = 0; i < found.size(); ++i)
        if (signs[i] && found[i]->isIssuerSelf(nolog) && isTrustAnchor(found[i]->x509(), anchors, nolog))
            return i;
    for (size_t i = 0; i < found.size(); ++i)
        if (signs[i])
            return i;
    return found.size();
}

size_t firstOf(const std::vector<Certificate*>& found)
{
    for (size_t i = 0; i < found.size(); ++i)
        if (found[i])
            return i;
    return found.size();
}

Certificate* take(std::vector<Certificate*>& found, size_t i)
{
    Certificate* c = found[i];
    found[i] = nullptr;
    return c;
}

// The issuer of last: from the trusted roots, else from the store with the
// system CA bundle; one that verifies last's signature is preferred, else
// the first found is taken, whose signature check then fails with its
// reason. One reference for the caller; null when there is none.
Certificate* findIssuer(VornX509& last, ExtPtrArray& list, const StringBuffer& issuerDn,
                        const StringBuffer& issuerDnAlt, const Anchors& anchors, bool& fromRoots, LogBase& log)
{
    std::vector<Certificate*> roots, others;
    TrustedRoots::findRoots(issuerDn, roots);
    size_t pick = signerOf(last, list, roots, anchors);
    Certificate* issuer = pick < roots.size() ? take(roots, pick) : nullptr;
    fromRoots = issuer != nullptr;
    if (!issuer && anchors.store) {
        std::vector<SystemCerts::Candidate> found;
        anchors.store->findAllBySubjectDN(issuerDn, issuerDnAlt, found, log);
        bool ignoredRoot = false;
        for (const SystemCerts::Candidate& c : found) {
            if (!anchors.trustSystem && c.cert->isIssuerSelf(log)) {
                ignoredRoot = true;
                c.cert->decRefCount();
                continue;
            }
            others.push_back(c.cert);
        }
        if (ignoredRoot && log.m_verbose)
            log.LogInfo("Ignoring the root cert found in the system certificates because TrustSystemCaRoots is false.");
        pick = signerOf(last, list, others, anchors);
        if (pick < others.size())
            issuer = take(others, pick);
    }
    if (!issuer && (pick = firstOf(roots)) < roots.size()) {
        issuer = take(roots, pick);
        fromRoots = true;
    }
    if (!issuer && (pick = firstOf(others)) < others.size())
        issuer = take(others, pick);
    release(roots);
    release(others);
    return issuer;
}

// The chain reached no trust anchor: after the reason, the ways on for an
// application whose peer's certificates come from its own CA.
bool noTrustedRoot(const Anchors& a, LogBase& log)
{
    log.LogInfo(a.withApplication
                    ? "To accept client certificates of a private CA, activate the CA's root certificate with "
                      "VnTrustedRoots."
                    : "To trust a private CA, activate the CA's root certificate with VnTrustedRoots, or turn off "
                      "RequireSslCertVerify to connect without verifying the server.");
    return false;
}

bool completeChain(ExtPtrArray& list, const Anchors& anchors, LogBase& log)
{
    for (int pass = 0; pass < 20; ++pass) {
        VornX509* last = VornX509Holder::getX509FromArray(list, list.getSize() - 1);
        if (!last)
            return false;
        if (last->isIssuerSelf(log)) {
            if (isTrustAnchor(*last, anchors, log))
                return true;
            StringBuffer dn;
            last->getDN(true, false, dn, log);
            log.LogError("Unable to build certificate chain to root.");
            log.LogError("The root certificate of the chain is not trusted.");
            log.LogDataSb("untrustedRootDN", dn);
            return noTrustedRoot(anchors, log);
        }
        StringBuffer issuerDn, issuerDnAlt;
        if (!last->getDN(false, false, issuerDn, log) || issuerDn.getSize() == 0) {
            log.LogError("issuerDN_notFound");
            log.LogError("Unable to build certificate chain to root.");
            return noTrustedRoot(anchors, log);
        }
        last->getDN(false, true, issuerDnAlt, log);
        bool fromRoots = false;
        Certificate* issuer = findIssuer(*last, list, issuerDn, issuerDnAlt, anchors, fromRoots, log);
        if (!issuer) {
            log.LogDataSb("issuerDN_notFound", issuerDn);
            log.LogError("Unable to build certificate chain to root.");
            return noTrustedRoot(anchors, log);
        }
        if (log.m_verbose) {
            log.LogInfo(fromRoots ? "Found issuer in TrustedRoots." : "Found issuer in system certs.");
            log.LogDataSb("issuerDN", issuerDn);
        }
        VornX509Holder* h = VornX509Holder::createFromX509(&issuer->x509(), log);
        issuer->decRefCount();
        if (!h || !list.appendObject(h)) {
            delete h;
            return false;
        }
    }
    log.LogError("Unable to build certificate chain to root.");
    return noTrustedRoot(anchors, log);
}

void logCertDn(const char* name, const VornX509& x, LogBase& log)
{
    StringBuffer dn;
    x.getDN(true, false, dn, log);
    log.LogDataSb(name, dn);
}

bool nameConstraintFailure(const std::string& name, const std::string& why, const VornX509& cert,
                           const VornX509& issuer, LogBase& log)
{
    if (why == "excluded")
        log.LogError("A name is excluded by the issuer's name constraints.");
    else if (why == "unsupported")
        log.LogError("A name cannot be checked against the issuer's name constraints.");
    else
        log.LogError("A name is not permitted by the issuer's name constraints.");
    log.LogData("name", name.c_str());
    logCertDn("certificate", cert, log);
    logCertDn("issuerDN", issuer, log);
    return false;
}

// Every certificate above the first of the completed chain (root last) is
// an issuer: a CA (a version 1 root excepted: it has no extensions to say
// so), allowed to sign certificates, with no more CAs below it than its
// pathLenConstraint allows, and its nameConstraints holding for the names
// of every certificate below it (RFC 5280 6.1.4; self-issued
// intermediates count for neither).
bool checkIssuers(ExtPtrArray& list, const std::vector<CertExtensions>& ext, LogBase& log)
{
    int n = list.getSize();
    for (int j = 1; j < n; ++j) {
        VornX509* x = VornX509Holder::getX509FromArray(list, j);
        const CertExtensions& e = ext[j];
        bool root = j == n - 1;
        if (e.malformed()) {
            log.LogError("An extension of the issuer's certificate cannot be read.");
            log.LogData("extension", e.malformedWhat().c_str());
            logCertDn("issuerDN", *x, log);
            return false;
        }
        if (!(e.hasBasicConstraints() && e.isCa()) && !(root && x->get_Version() == 1)) {
            log.LogError("The issuer is not a CA: its basicConstraints does not say CA:TRUE.");
            logCertDn("issuerDN", *x, log);
            return false;
        }
        if (e.hasKeyUsage() && !e.keyUsageAllows(CertExtensions::kKeyCertSign)) {
            log.LogError("The issuer's key usage does not include certificate signing.");
            logCertDn("issuerDN", *x, log);
            return false;
        }
        if (e.pathLen() >= 0) {
            int below = 0;
            for (int i = 1; i < j; ++i) {
                VornX509* c = VornX509Holder::getX509FromArray(list, i);
                if (!c->isIssuerSelf(log))
                    ++below;
            }
            if (below > e.pathLen()) {
                log.LogError("Path length exceeded: the issuer's pathLenConstraint allows fewer CAs below it.");
                log.LogDataLong("pathLenConstraint", e.pathLen());
                log.LogDataLong("numCAsBelow", below);
                logCertDn("issuerDN", *x, log);
                return false;
            }
        }
        if (!e.hasNameConstraints())
            continue;
        for (int i = 0; i < j; ++i) {
            VornX509* c = VornX509Holder::getX509FromArray(list, i);
            if (i > 0 && c->isIssuerSelf(log))
                continue;
            std::string name, why;
            if (!e.namesAllowed(*c, ext[i], name, why))
                return nameConstraintFailure(name, why, *c, *x, log);
        }
    }
    return true;
}

// The server certificate fits TLS server use (RFC 5280 4.2.1.3, 4.2.1.12):
// an extendedKeyUsage lists serverAuth (or anyExtendedKeyUsage), a
// keyUsage allows what the negotiated key exchange does with the key:
// decrypting the premaster secret for RSA, signing the DH parameters for
// DHE_RSA.
bool checkServerUse(const CertExtensions& e, const unsigned char* suite, LogBase& log)
{
    if (e.hasExtKeyUsage() && !e.extKeyUsageAllows(kOidServerAuth)) {
        log.LogError("The server certificate is not for server use: its extendedKeyUsage does not include "
                     "serverAuth.");
        return false;
    }
    if (!e.hasKeyUsage() || !suite)
        return true;
    bool dhe = TlsProtocol::isDheSuite(suite);
    if (!e.keyUsageAllows(dhe ? CertExtensions::kDigitalSignature : CertExtensions::kKeyEncipherment)) {
        log.LogError(dhe ? "The server certificate is not for server use: its keyUsage does not include "
                           "digitalSignature, which DHE_RSA key exchange needs."
                         : "The server certificate is not for server use: its keyUsage does not include "
                           "keyEncipherment, which RSA key exchange needs.");
        return false;
    }
    return true;
}

}  // namespace

bool TlsProtocol::validateServerCerts(SystemCerts* store, LogBase& log)
{
    LogContextExitor ctx(log, "validateServerCerts");
    if (!m_serverCertificates || m_serverCertificates->getNumCertificates() == 0) {
        if (log.m_verbose)
            log.LogInfo("There are no server certificates to validate.");
        log.LogError("There are no server certificates to validate.");
        return false;
    }
    // A later run (a new check of the same handshake) starts again from
    // what the server sent, not from the chain an earlier run completed.
    TlsCertificates& certs = *m_serverCertificates;
    if (certs.m_numSent < 0 || certs.m_numSent > certs.m_certs.getSize())
        certs.m_numSent = certs.m_certs.getSize();
    while (certs.m_certs.getSize() > certs.m_numSent)
        delete certs.m_certs.pop();
    return validateCertChain(certs, store, m_peerName.getString(), log);
}

bool TlsProtocol::validateCertChain(TlsCertificates& certs, SystemCerts* storeArg, const char* hostName,
                                    LogBase& log)
{
    SystemCertsHolder own;
    SystemCerts* store = storeArg ? storeArg : own.getSystemCertsPtr();
    ExtPtrArray& list = certs.m_certs;
    if (list.getSize() == 0)
        return false;
    if (log.m_verbose)
        log.LogDataLong("certListSize", list.getSize());
    // A host name means a server's chain; without one it is a client's.
    bool serverChain = hostName != nullptr;
    Anchors anchors{ store, VnSettings::m_trustSystemCaRoots, !serverChain };
    if (!completeChain(list, anchors, log))
        return false;

    // ---- signatures and validity ----
    int n = list.getSize();
    for (int i = 0; i < n; ++i) {
        VornX509* c = VornX509Holder::getX509FromArray(list, i);
        VornX509* issuer = i + 1 < n ? VornX509Holder::getX509FromArray(list, i + 1) : nullptr;
        if (!c)
            return false;
        if (!issuer && !c->isIssuerSelf(log)) {
            log.LogError("Unable to get the full server certificate chain to a root.");
            return false;
        }
        if (!c->verifyCertSignature(issuer, log))
            return false;
        if (c->isCertExpired(log)) {
            logCertDn("expiredCert", *c, log);
            log.LogError("A certificate of the chain is expired or not yet valid.");
            return false;
        }
    }
    if (log.m_verbose)
        log.LogInfo("All certificate signatures verified.");

    // ---- issuers' constraints and the certificate's own use ----
    std::vector<CertExtensions> ext;
    ext.reserve(n);
    for (int i = 0; i < n; ++i)
        ext.emplace_back(*VornX509Holder::getX509FromArray(list, i));
    VornX509* leaf = VornX509Holder::getX509FromArray(list, 0);
    if (ext[0].malformed()) {
        log.LogError("An extension of the certificate cannot be read.");
        log.LogData("extension", ext[0].malformedWhat().c_str());
        logCertDn("subjectDN", *leaf, log);
        return false;
    }
    if (!checkIssuers(list, ext, log))
        return false;
    if (!serverChain) {
        // A client certificate whose extendedKeyUsage leaves out clientAuth
        // was issued for something else (a server, say).
        if (ext[0].hasExtKeyUsage() && !ext[0].extKeyUsageAllows(kOidClientAuth)) {
            log.LogError("The client certificate is not for client use: its extendedKeyUsage does not include "
                         "clientAuth.");
            logCertDn("subjectDN", *leaf, log);
            return false;
        }
        return true;
    }
    if (!checkServerUse(ext[0], m_serverHello ? m_serverHello->m_cipherSuite : nullptr, log))
        return false;

    // ---- host name ----
    StringBuffer host(hostName);
    host.trim2();
    bool usedCn = false;
    std::string cn;
    if (host.getSize() == 0 || !CertExtensions::matchesHostName(*leaf, host.getString(), &usedCn, &cn)) {
        log.LogError("The server certificate was not issued for the host name.");
        log.LogDataSb("hostname", host);
        StringBuffer subjectCn;
        leaf->get_SubjectCN(subjectCn);
        log.LogDataSb("certSubjectCN", subjectCn);
        return false;
    }
    // The common name stood in for a dNSName: the issuers' dNSName
    // constraints hold for it as well.
    if (usedCn) {
        for (int j = 1; j < n; ++j) {
            std::string why;
            if (!ext[j].dnsNameAllowed(cn, why))
                return nameConstraintFailure(
                    CertExtensions::describe({ CertExtensions::kDnsName, cn }), why, *leaf,
                    *VornX509Holder::getX509FromArray(list, j), log);
        }
    }
    return true;
}
