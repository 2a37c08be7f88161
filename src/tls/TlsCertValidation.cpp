// Validation of the certificate chain a TLS peer sent: completed up to a
// trusted root from the trusted roots and the certificate store (with the
// system CA bundle), every signature and validity period checked, and for
// a server the host name the client connected to.
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "cert/TrustedRoots.h"
#include "cert/VornX509.h"
#include "frame/LogBase.h"
#include "frame/api/VnSettings.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsProtocol.h"

bool TlsProtocol::validateServerCerts(SystemCerts* store, LogBase& log)
{
    LogContextExitor ctx(log, "validateServerCerts");
    if (!m_serverCertificates || m_serverCertificates->getNumCertificates() == 0) {
        if (log.m_verbose)
            log.LogInfo("There are no server certificates to validate.");
        log.LogError("There are no server certificates to validate.");
        return false;
    }
    return validateCertChain(*m_serverCertificates, store, m_peerName.getString(), log);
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
    bool trustSystem = VnSettings::m_trustSystemCaRoots;

    // ---- completing the chain ----
    bool complete = false;
    for (int pass = 0; pass < 20 && !complete; ++pass) {
        VornX509* last = VornX509Holder::getX509FromArray(list, list.getSize() - 1);
        if (!last)
            return false;
        if (last->isIssuerSelf(log)) {
            StringBuffer dn;
            last->getDN(true, false, dn, log);
            Certificate* root = TrustedRoots::findRoot(dn, &last->getDer());
            bool trusted = root != nullptr;
            if (root)
                root->decRefCount();
            if (!trusted && trustSystem && store)
                trusted = store->containsDer(dn, last->getDer(), log);
            if (!trusted) {
                log.LogError("Unable to build certificate chain to root..");
                log.LogError("The root certificate of the chain is not trusted.");
                log.LogDataSb("untrustedRootDN", dn);
                return false;
            }
            complete = true;
            break;
        }
        StringBuffer issuerDn, issuerDnAlt;
        if (!last->getDN(false, false, issuerDn, log) || issuerDn.getSize() == 0) {
            log.LogError("issuerDN_notFound");
            log.LogError("Unable to build certificate chain to root..");
            return false;
        }
        last->getDN(false, true, issuerDnAlt, log);
        Certificate* issuer = TrustedRoots::findRoot(issuerDn, nullptr);
        if (issuer) {
            if (log.m_verbose) {
                log.LogInfo("Found issuer in TrustedRoots.");
                log.LogDataSb("issuerDN", issuerDn);
            }
        }
        else if (store) {
            issuer = store->findBySubjectDN2(issuerDn, issuerDnAlt, log);
            if (issuer && !trustSystem && issuer->isIssuerSelf(log)) {
                if (log.m_verbose)
                    log.LogInfo("Ignoring the root cert found in the system certificates because TrustSystemCaRoots "
                                "is false.");
                issuer->decRefCount();
                issuer = nullptr;
            }
            else if (issuer && log.m_verbose) {
                log.LogInfo("Found issuer in system certs.");
                log.LogDataSb("issuerDN", issuerDn);
            }
        }
        if (!issuer) {
            log.LogDataSb("issuerDN_notFound", issuerDn);
            log.LogError("Unable to build certificate chain to root..");
            return false;
        }
        VornX509Holder* h = VornX509Holder::createFromX509(&issuer->x509(), log);
        issuer->decRefCount();
        if (!h || !list.appendObject(h)) {
            delete h;
            return false;
        }
    }
    if (!complete) {
        log.LogError("Unable to build certificate chain to root..");
        return false;
    }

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
            StringBuffer dn;
            c->getDN(true, false, dn, log);
            log.LogDataSb("expiredCert", dn);
            log.LogError("A certificate of the chain is expired or not yet valid.");
            return false;
        }
    }
    if (log.m_verbose)
        log.LogInfo("All certificate signatures verified.");
    if (!hostName)
        return true;

    // ---- host name ----
    VornX509* leaf = VornX509Holder::getX509FromArray(list, 0);
    StringBuffer host(hostName);
    host.trim2();
    if (host.getSize() == 0 || !leaf->matchesHostName(host.getString(), log)) {
        log.LogError("The server certificate was not issued for the host name.");
        log.LogDataSb("hostname", host);
        StringBuffer cn;
        leaf->get_SubjectCN(cn);
        log.LogDataSb("certSubjectCN", cn);
        return false;
    }
    return true;
}
