// The certificate engine of a certificate vault: the certificates it holds,
// each with the private key it carries, kept in a store of its own so that
// the same certificate is held once and a later copy can bring its key.
#pragma once

class Certificate;
class DataBuffer;
class LogBase;
class SystemCerts;

class CertMgr {
public:
    CertMgr();
    ~CertMgr();
    CertMgr(const CertMgr&) = delete;
    CertMgr& operator=(const CertMgr&) = delete;

    // False when the store could not be made or the certificate is null.
    bool addCertificate(Certificate* cert, LogBase& log);
    // Every certificate and private key of PKCS#12 data.
    bool addPfx(const DataBuffer& pfx, const char* password, LogBase& log);
    int getNumCerts() const;
    // The vault's store (borrowed); null only when memory failed.
    SystemCerts* store() const { return m_store; }

private:
    SystemCerts* m_store;
};
