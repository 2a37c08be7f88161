/*
 * Shares one certificate chain among several users by reference count and serves its certificates
 * and keys by index. The chain belongs to this object and is deleted with it. Keys are fetched as
 * DER on each call, except that of certificate 0, which keptPrivateKey parses once and keeps.
 */
#include "cert/SharedCertChain.h"

#include <new>

#include "cert/Certificate.h"
#include "cert/ClsCertChain.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "pubkey/vnPublicKey.h"

SharedCertChain::SharedCertChain() : m_chain(nullptr) {}

SharedCertChain::~SharedCertChain()
{
    if (m_chain)
        m_chain->deleteSelf();
    m_chain = nullptr;
}

SharedCertChain* SharedCertChain::createWithRefcount1(ClsCertChain* chain, LogBase&)
{
    if (!chain)
        return nullptr;
    SharedCertChain* s = new (std::nothrow) SharedCertChain();
    if (!s) {
        // The chain is taken over even on failure, so the caller must not release it after either
        // outcome.
        chain->deleteSelf();
        return nullptr;
    }
    s->m_chain = chain;
    s->incRefCount();
    return s;
}

int SharedCertChain::get_NumCerts() const { return m_chain ? m_chain->get_NumCerts() : 0; }

Certificate* SharedCertChain::getCert_doNotDelete(int index, LogBase& log) const
{
    return m_chain ? m_chain->getCert_doNotDelete(index, log) : nullptr;
}

bool SharedCertChain::getCertBinary(int index, DataBuffer& out, LogBase& log) const
{
    out.clear();
    Certificate* c = getCert_doNotDelete(index, log);
    return c && out.append(c->getDer());
}

bool SharedCertChain::getPrivateKey(int index, DataBuffer& out, LogBase& log) const
{
    out.secureClear();
    Certificate* c = getCert_doNotDelete(index, log);
    bool elsewhere = false;
    return c && c->getPrivateKeyAsDER(out, elsewhere, log);
}

bool SharedCertChain::getPrivateKey2(int index, DataBuffer& keyDer, Certificate**, LogBase& log) const
{
    return getPrivateKey(index, keyDer, log);
}

const _vnPublicKey* SharedCertChain::keptPrivateKey(LogBase& log)
{
    // Held through the parsing, so simultaneous first callers parse the key once. A failure is not
    // remembered, and the next call tries again.
    std::lock_guard<std::mutex> lock(m_keyLock);
    if (m_key)
        return m_key.get();
    DataBuffer der;
    der.setSecure();
    if (!getPrivateKey(0, der, log))
        return nullptr;
    std::unique_ptr<_vnPublicKey> key(new (std::nothrow) _vnPublicKey());
    if (!key) {
        log.LogError("Memory allocation failed.");
        return nullptr;
    }
    if (!key->loadAnyDer(der, log) || !key->isPrivateKey()) {
        log.LogError("The certificate's private key could not be read.");
        return nullptr;
    }
    // Once set, the key is not replaced, so the returned pointer stays valid for as long as the
    // caller keeps a reference to this object.
    m_key = std::move(key);
    return m_key.get();
}

void SharedCertChain::logCertChain(LogBase& log) const
{
    LogContextExitor ctx(log, "certChain");
    int n = get_NumCerts();
    for (int i = 0; i < n; ++i) {
        Certificate* c = getCert_doNotDelete(i, log);
        StringBuffer dn;
        // A missing certificate is still logged, with an empty name, which keeps the entries in
        // step with the indexes.
        if (c)
            c->x509().getDN(true, false, dn, log);
        log.LogDataSb("certificate", dn);
    }
}
