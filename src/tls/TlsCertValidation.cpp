// Validation of the certificate chain a TLS peer sent, by the certificate
// path builder: a path to a trust anchor, every certificate on it within
// its validity period and its place's constraints, for a server its
// certificate fit for server use with the negotiated key exchange and
// issued for the host name the client connected to, for a client its
// certificate fit for client use.
//
// Trust anchors are the process-wide trusted roots and, with
// TrustSystemCaRoots, the system CA bundle; the client chains a TLS server
// checks may also end in a root the application put into its store.
// Certificates a peer sent never become anchors: they only help build
// paths.
#include <string>
#include <vector>

#include "cert/CertPathBuilder.h"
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
    // A later run (a new check of the same handshake) starts again from
    // what the server sent, not from the path an earlier run chose.
    TlsCertificates& certs = *m_serverCertificates;
    if (certs.m_numSent < 0 || (size_t)certs.m_numSent != m_serverCertsSent.size()) {
        m_serverCertsSent.clear();
        for (int i = 0; i < certs.m_certs.getSize(); ++i) {
            const DataBuffer& der = VornX509Holder::getX509FromArray(certs.m_certs, i)->getDer();
            m_serverCertsSent.emplace_back(reinterpret_cast<const char*>(der.getData2()), der.getSize());
        }
        certs.m_numSent = certs.m_certs.getSize();
    }
    else {
        certs.m_certs.removeAllObjects();
        for (const std::string& der : m_serverCertsSent) {
            VornX509Holder* h = VornX509Holder::createFromDer(reinterpret_cast<const unsigned char*>(der.data()),
                                                             (unsigned)der.size(), log);
            if (!h || !certs.m_certs.appendObject(h)) {
                delete h;
                log.LogError("Memory allocation failed.");
                return false;
            }
        }
    }
    return validateCertChain(certs, store, m_peerName.getString(), log);
}

bool TlsProtocol::validateCertChain(TlsCertificates& certs, SystemCerts* store, const char* hostName, LogBase& log)
{
    ExtPtrArray& list = certs.m_certs;
    if (list.getSize() == 0)
        return false;
    if (log.m_verbose)
        log.LogDataLong("certListSize", list.getSize());
    // A host name means a server's chain; without one it is a client's.
    bool serverChain = hostName != nullptr;
    CertPathBuilder builder;
    builder.setStore(store);
    builder.setTrustSystemRoots(VnSettings::m_trustSystemCaRoots);
    builder.setApplicationAnchors(!serverChain);
    if (serverChain) {
        CertPathBuilder::KeyExchange kx = CertPathBuilder::kKxUnknown;
        // TLS 1.3 signs with the server's key, as DHE and ECDHE do.
        if (m_serverHello)
            kx = m_serverHello->m_isTls13 || isDheSuite(m_serverHello->m_cipherSuite) ||
                         isEcdheSuite(m_serverHello->m_cipherSuite)
                     ? CertPathBuilder::kKxDhe
                     : CertPathBuilder::kKxRsa;
        builder.setServerUse(hostName, kx);
    }
    else {
        builder.setClientUse();
    }
    for (int i = 0; i < list.getSize(); ++i)
        builder.addSentCert(VornX509Holder::getX509FromArray(list, i));
    if (!builder.verify(log)) {
        // RFC 8446 6.2 (RFC 5246 7.2.2): the alert that says why.
        switch (builder.fault()) {
        case CertPathBuilder::kFaultUntrusted: m_certAlert = 48; break;
        case CertPathBuilder::kFaultExpired: m_certAlert = 45; break;
        case CertPathBuilder::kFaultSignature:
        case CertPathBuilder::kFaultHostName: m_certAlert = 42; break;
        default: m_certAlert = 46; break;
        }
        return false;
    }

    // The list becomes the path, leaf first, anchor last: the sent
    // certificates on it move, the others are copied from where they were
    // found.
    std::vector<VornX509Holder*> sent;
    for (int i = 0; i < list.getSize(); ++i)
        sent.push_back(static_cast<VornX509Holder*>(list.elementAt(i)));
    list.removeAll();
    bool ok = true;
    for (int i = 0; ok && i < builder.pathLength(); ++i) {
        int k = builder.pathSentIndex(i);
        VornX509Holder* h = nullptr;
        if (k >= 0 && k < (int)sent.size() && sent[k]) {
            h = sent[k];
            sent[k] = nullptr;
        }
        else {
            h = VornX509Holder::createFromX509(builder.pathCert(i), log);
        }
        ok = h && list.appendObject(h);
        if (!ok)
            delete h;
    }
    for (VornX509Holder* h : sent)
        delete h;
    if (!ok)
        log.LogError("Memory allocation failed.");
    return ok;
}
