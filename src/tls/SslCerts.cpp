/*
 * Loads certificate material into the caller's store and assembles a chain from it for use in a
 * TLS handshake. The PEM and PFX paths first add their source to the store, which hands back the
 * first certificate as a holder; the other path starts from a certificate object that already
 * exists. All of them then build the chain against that same store, so intermediates found there
 * are used.
 */
#include "tls/SslCerts.h"

#include "cert/Certificate.h"
#include "cert/ClsCert.h"
#include "cert/ClsCertChain.h"
#include "cert/SharedCertChain.h"
#include "cert/SystemCerts.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"

namespace {

SharedCertChain* chainFrom(Certificate* cert, SystemCerts& store, LogBase& log)
{
    ClsCertChain* chain = ClsCertChain::constructCertChain(cert, store, false, log);
    return chain ? SharedCertChain::createWithRefcount1(chain, log) : nullptr;
}

SharedCertChain* chainFromHolder(CertificateHolder* first, SystemCerts& store, LogBase& log)
{
    SharedCertChain* chain = nullptr;
    if (first) {
        // A certificate without its private key is refused, because the side that presents the
        // chain must sign with it; chain then stays null.
        Certificate* c = first->getCertPtr(log);
        if (c && !c->hasPrivateKey(false, log))
            log.LogError("The certificate has no private key.");
        else if (c)
            chain = chainFrom(c, store, log);
    }
    // The holder is deleted on every path, so callers give it up with the call and must not touch
    // it afterwards.
    delete first;
    return chain;
}

}  // namespace

SharedCertChain* SslCerts::buildSslClientCertChain(ClsCert& cert, SystemCerts& store, LogBase& log,
                                                   SystemCerts::Origin origin)
{
    LogContextExitor ctx(log, "buildSslClientCertChain");
    Certificate* c = cert.getCertificateDoNotDelete();
    if (!c) {
        log.LogError("No certificate");
        return nullptr;
    }
    ClsCertChain* chain = ClsCertChain::constructCertChain(c, store, false, log);
    if (!chain) {
        // The first attempt uses only the given store. When it fails, the certificate's own store
        // is merged in under origin and the build is tried once more.
        SystemCerts* own = cert.getSystemCertsPtr();
        if (!own || !store.mergeSysCerts(*own, log, origin))
            return nullptr;
        chain = ClsCertChain::constructCertChain(c, store, false, log);
        if (!chain)
            return nullptr;
    }
    return SharedCertChain::createWithRefcount1(chain, log);
}

SharedCertChain* SslCerts::buildSslClientCertChainPem(XString& pemOrPath, XString& password, SystemCerts& store,
                                                      LogBase& log, SystemCerts::Origin origin)
{
    LogContextExitor ctx(log, "buildSslClientCertChainPem");
    password.secure = true;
    CertificateHolder* first = nullptr;
    if (!store.addPemSource(pemOrPath, password, &first, log, origin))
        return nullptr;
    return chainFromHolder(first, store, log);
}

SharedCertChain* SslCerts::buildSslClientCertChainPfx(XString& path, XString& password, SystemCerts& store,
                                                      LogBase& log, SystemCerts::Origin origin)
{
    LogContextExitor ctx(log, "buildSslClientCertChainPfx");
    password.secure = true;
    DataBuffer data;
    if (!data.loadFileX(path, &log))
        return nullptr;
    CertificateHolder* first = nullptr;
    if (!store.addPfxSource(data, password.getUtf8(), &first, log, origin))
        return nullptr;
    return chainFromHolder(first, store, log);
}
