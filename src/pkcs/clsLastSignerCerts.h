// What an object keeps of the last PKCS#7 signature it verified: the signer
// certificates and the signing time each signer's attributes carried.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/ExtPtrArraySb.h"

class Certificate;
class ClsCert;
class ClsCertChain;
class LogBase;
class Pkcs7;
class SystemCerts;
class VornSysTime;

class _clsLastSignerCerts {
public:
    _clsLastSignerCerts();
    virtual ~_clsLastSignerCerts();

    void clearLastSigningCertInfo(LogBase& log);
    // One certificate and one signing-time text (empty when absent) per
    // signer of the message whose certificate was found.
    void setLastSigningCertInfo(Pkcs7& p7, LogBase& log);
    int get_NumSignerCerts() const { return m_signerCerts.getSize(); }
    // Borrowed; null out of range.
    Certificate* signerCertPtr(int index, LogBase& log);
    // A new certificate object sharing the store; null with "Invalid index.".
    ClsCert* getSignerCert(int index, SystemCerts* store, LogBase& log);
    // A new chain built through the store (the root not required); null
    // with "No signer cert at the given index.".
    ClsCertChain* getSignerCertChain(int index, SystemCerts& store, LogBase& log);
    bool hasSignatureSigningTime(int index, LogBase& log);
    // out is first the current UTC time, then the signing time.
    bool getSignatureSigningTime(int index, VornSysTime& out, LogBase& log);

private:
    ExtPtrArray m_signerCerts;  // CertificateHolder
    ExtPtrArraySb m_signingTimes;
};
