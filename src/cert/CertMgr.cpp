/*
 * Passes certificates and PKCS#12 data on to one reference-counted store; without that store,
 * adding fails and the count is 0.
 */
#include "cert/CertMgr.h"

#include "cert/SystemCerts.h"
#include "frame/LogBase.h"

// The store comes with one reference, which the destructor gives back.
CertMgr::CertMgr() : m_store(SystemCerts::createWithRefcount1()) {}

CertMgr::~CertMgr()
{
    if (m_store) m_store->decRefCount();
}

bool CertMgr::addCertificate(Certificate* cert, LogBase& log)
{
    if (!m_store || !cert) return false;
    return m_store->addCertificate(cert, log);
}

bool CertMgr::addPfx(const DataBuffer& pfx, const char* password, LogBase& log)
{
    if (!m_store) return false;
    return m_store->addPfxSource(pfx, password, nullptr, log);
}

int CertMgr::getNumCerts() const { return m_store ? m_store->getNumCerts() : 0; }
