/*
 * Turns the signer infos of a PKCS#7 message into two parallel lists, certificates and signing
 * times, that one index addresses. setLastSigningCertInfo empties and refills both, and the
 * lookups read them afterwards, so an index is a position in these lists and not in the message.
 */
#include "pkcs/clsLastSignerCerts.h"

#include "cert/Certificate.h"
#include "cert/ClsCert.h"
#include "cert/ClsCertChain.h"
#include "cert/SystemCerts.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "io/VornSysTime.h"
#include "pkcs/Pkcs7.h"

_clsLastSignerCerts::_clsLastSignerCerts()
{
    m_signerCerts.m_ownsObjects = true;
    m_signingTimes.m_ownsObjects = true;
}

_clsLastSignerCerts::~_clsLastSignerCerts()
{
    m_signerCerts.removeAllObjects();
    m_signingTimes.removeAllObjects();
}

void _clsLastSignerCerts::clearLastSigningCertInfo(LogBase&)
{
    m_signerCerts.removeAllObjects();
    m_signingTimes.removeAllObjects();
}

void _clsLastSignerCerts::setLastSigningCertInfo(Pkcs7& p7, LogBase& log)
{
    clearLastSigningCertInfo(log);
    for (int i = 0; i < p7.numSignerInfos(); ++i) {
        Pkcs7SignerInfo* si = p7.signerInfo(i);
        if (!si || !si->m_cert) continue;
        // The time is added when the certificate was, which keeps the lists in step. With three
        // signers of which the second has no certificate, index 1 is the third signer in both.
        if (CertificateHolder::appendNewCertHolder(si->m_cert, m_signerCerts, log))
            m_signingTimes.appendString(si->m_signingTime.getString());
    }
}

Certificate* _clsLastSignerCerts::signerCertPtr(int index, LogBase& log)
{
    return CertificateHolder::getNthCert(m_signerCerts, index, log);
}

ClsCert* _clsLastSignerCerts::getSignerCert(int index, SystemCerts* store, LogBase& log)
{
    Certificate* cert = signerCertPtr(index, log);
    if (!cert) {
        log.LogError("Invalid index.");
        log.LogDataLong("index", index);
        return nullptr;
    }
    ClsCert* c = ClsCert::createFromCert(cert, log);
    if (c && store) c->setSystemCerts(store);
    return c;
}

ClsCertChain* _clsLastSignerCerts::getSignerCertChain(int index, SystemCerts& store, LogBase& log)
{
    Certificate* cert = signerCertPtr(index, log);
    if (!cert) {
        log.LogError("No signer cert at the given index.");
        log.LogDataLong("index", index);
        return nullptr;
    }
    return ClsCertChain::constructCertChain(cert, store, false, log);
}

bool _clsLastSignerCerts::hasSignatureSigningTime(int index, LogBase& log)
{
    if (index < 0 || index >= m_signingTimes.getSize()) {
        log.LogError("Index out of range.");
        log.LogDataLong("index", index);
        return false;
    }
    const char* t = m_signingTimes.strAt(index);
    // A signer without a signing time still has an entry, an empty text, so an index in range can
    // give false.
    bool has = t && *t;
    if (!has) log.LogInfo("No timestamp included in digital signature.");
    log.LogDataLong("hasSignatureTimestamp", has ? 1 : 0);
    return has;
}

bool _clsLastSignerCerts::getSignatureSigningTime(int index, VornSysTime& out, LogBase& log)
{
    // Set first, so the caller holds a valid time even when the index or the text is refused
    // below.
    out.getCurrentGmt();
    if (index < 0 || index >= m_signingTimes.getSize()) {
        log.LogError("Index out of range.");
        log.LogDataLong("index", index);
        return false;
    }
    const char* t = m_signingTimes.strAt(index);
    // A missing time is an error here because the caller asked for its value;
    // hasSignatureSigningTime logs it as plain information.
    if (!t || !*t) {
        log.LogError("No timestamp included in digital signature.");
        return false;
    }
    return out.fromAsnUtcDateTime(t, log);
}
