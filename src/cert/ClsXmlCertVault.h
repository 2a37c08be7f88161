// The object behind the public XmlCertVault class: a vault of certificates
// with their private keys that other objects (Crypt2 through UseCertVault)
// take into their own certificate stores.
#pragma once

#include "cert/CertMgr.h"
#include "frame/ClsBase.h"

class ClsCert;
class XString;

class ClsXmlCertVault : public ClsBase {
public:
    ClsXmlCertVault();
    ~ClsXmlCertVault() override;
    ClsXmlCertVault(const ClsXmlCertVault&) = delete;
    ClsXmlCertVault& operator=(const ClsXmlCertVault&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsXmlCertVault* createNewCls();

    // The vault's certificate engine (borrowed).
    CertMgr* getCertMgr() { return &m_mgr; }

    int get_NumCerts();
    // Adds the certificate with the private key it carries; false with "No
    // certificate" for an empty certificate object.
    bool AddCert(ClsCert& cert);
    // Adds every certificate and private key of a PFX (PKCS#12) file.
    bool AddPfxFile(XString& path, XString& password);

private:
    CertMgr m_mgr;
};
