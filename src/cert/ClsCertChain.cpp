/*
 * Holds a certificate chain as an array of holders and builds it by letting CertPathBuilder search
 * from a leaf through a store. The array owns its holders and each holder owns one certificate
 * reference, so deleting the chain releases everything it gathered.
 */
#include "cert/ClsCertChain.h"

#include <new>

#include "cert/CertPathBuilder.h"
#include "cert/Certificate.h"
#include "cert/ClsCert.h"
#include "cert/SystemCerts.h"
#include "frame/LogBase.h"

ClsCertChain::ClsCertChain() { m_certs.m_ownsObjects = true; }

ClsCertChain::~ClsCertChain() {}

ClsCertChain* ClsCertChain::createNewCls() { return new (std::nothrow) ClsCertChain(); }

Certificate* ClsCertChain::getCert_doNotDelete(int i, LogBase& log)
{
    return CertificateHolder::getNthCert(m_certs, i, log);
}

ClsCert* ClsCertChain::GetCert(int index)
{
    return runMethodFrame("GetCert", false, [&](LogBase& log) -> ClsCert* {
        log.LogDataLong("index", index);
        Certificate* cert = getCert_doNotDelete(index, log);
        if (!cert) {
            log.LogError("Index out of range.");
            return nullptr;
        }
        return ClsCert::createFromCert(cert, log);
    });
}

bool ClsCertChain::appendCert(Certificate* cert, LogBase& log)
{
    return CertificateHolder::appendNewCertHolder(cert, m_certs, log);
}

bool ClsCertChain::get_ReachesRoot()
{
    LogNull nolog;
    // An empty chain asks for index -1, gets null and so reports false. Only self-issue is tested;
    // whether that root is trusted is not.
    Certificate* last = CertificateHolder::getNthCert(m_certs, m_certs.getSize() - 1, nolog);
    return last && last->isIssuerSelf(nolog);
}

ClsCertChain* ClsCertChain::constructCertChain(Certificate* cert, SystemCerts& store, bool mustReachRoot,
                                               LogBase& log)
{
    LogContextExitor ctx(log, "constructCertChain");
    ClsCertChain* chain = cert ? createNewCls() : nullptr;
    if (!chain) {
        log.LogError("Failed to construct certificate chain.");
        return nullptr;
    }
    CertPathBuilder builder;
    builder.setStore(&store);
    builder.addSentCert(cert);
    // An incomplete path is an error only with mustReachRoot; otherwise the part that was found is
    // used.
    if (!builder.listChain(log) && mustReachRoot) {
        log.LogInfo("Chain not completed to root certificate (this is not an error).");
        chain->deleteSelf();
        return nullptr;
    }
    for (int i = 0; i < builder.pathLength(); ++i) {
        Certificate* c = builder.pathCertificate(i, log);
        bool ok = c && chain->appendCert(c, log);
        // pathCertificate gave us a reference and the chain's holder took another, so ours is
        // returned before the result is judged.
        if (c)
            c->decRefCount();
        if (!ok) {
            log.LogError("Failed to construct certificate chain.");
            chain->deleteSelf();
            return nullptr;
        }
    }
    return chain;
}
