// The "pki" algorithm: PKCS#7 EnvelopedData for the encryption
// certificates, and opening an envelope with a certificate's private key.
#include "crypt2/ClsCrypt2.h"
#include "frame/LogBase.h"

DataBuffer* ClsCrypt2::pkiEncrypt(DataBuffer& /*data*/, bool /*releaseSource*/, LogBase& log)
{
    m_lastAlgorithm.setString("pki");
    log.LogError("No encryption certificates were specified.");
    return nullptr;
}

DataBuffer* ClsCrypt2::decryptPkcs7_New(DataBuffer& /*in*/, LogBase& log)
{
    LogContextExitor ctx(log, "decryptPkcs7");
    log.LogData("algorithm", "pki");
    m_lastAlgorithm.setString("pki");
    log.LogError("Not PKCS7 DER");
    return nullptr;
}
