// The server side of TLS 1.3 (RFC 8446): the choice of suite, group and
// signature scheme for a ClientHello that offers TLS 1.3, a
// HelloRetryRequest when the client sent no share of a group both have,
// the server's flight (ServerHello, EncryptedExtensions, CertificateRequest,
// Certificate, CertificateVerify, Finished) and the client's answer. The
// record layer, the client certificate checks and the signature code are
// the ones TLS 1.2 uses.
#include <cstring>
#include <memory>

#include "cert/DistinguishedName.h"
#include "cert/SharedCertChain.h"
#include "cert/VornX509.h"
#include "core/vnStringTable.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"
#include "pubkey/vnPublicKey.h"
#include "tls/Tls13KeySchedule.h"
#include "tls/Tls13Messages.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsKeyShare.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSignature.h"
#include "tls/TlsTables.h"
#include "tls/clsTls.h"

bool TlsProtocol::clientOffersTls13() const
{
    if (!m_clientHello || m_maxMinorVersion < 4)
        return false;
    for (uint16_t v : m_clientHello->m_tls13Versions)
        if (v == 0x0304)
            return true;
    return false;
}

void TlsProtocol::tls13ServerHelloBody(const unsigned char* random, uint16_t suite, const DataBuffer& keyShare,
                                       DataBuffer& body)
{
    // legacy_version 3.3, the random, the client's session id echoed, the
    // suite, no compression; supported_versions and key_share.
    body.clear();
    body.appendUint16_be(0x0303);
    body.append(random, 32);
    body.appendChar((unsigned char)m_clientHello->m_sessionId.getSize());
    body.append(m_clientHello->m_sessionId);
    body.appendUint16_be(suite);
    body.appendChar(0);
    DataBuffer exts, v;
    v.appendUint16_be(0x0304);
    Tls13Messages::appendExtension(43, v, exts);
    Tls13Messages::appendExtension(51, keyShare, exts);
    body.appendUint16_be((uint16_t)exts.getSize());
    body.append(exts);
}

bool TlsProtocol::tls13ServerHandshake(TlsEndpoint& ep, _clsTls& tls, uint32_t maxWaitMs, SocketParams& sp,
                                       SharedCertChain& chain, LogBase& log)
{
    LogContextExitor ctx(log, "tls13ServerHandshake");
    m_tls13 = true;
    m_majorVersion = 3;
    m_minorVersion = 4;
    auto fail = [&](const char* line, uint32_t alert, uint32_t reason) {
        log.LogError(line);
        if (alert)
            sendFatalAlert(alert, ep, log);
        sp.m_connectFailReason = reason;
        return false;
    };
    // ---- what the certificate's key and the client allow ----
    DataBuffer certDer;
    _vnPublicKey certKey;
    {
        DataBuffer spki;
        std::unique_ptr<VornX509> x(chain.getCertBinary(0, certDer, log)
                                        ? VornX509::createFromDer(certDer.getData2(), certDer.getSize(), log)
                                        : nullptr);
        if (!x || !x->get_PublicKey(spki, log) || !certKey.loadAnyDer(spki, log))
            return fail("The server certificate has no key this server signs with.", 80, 118);
    }
    const TlsSigScheme* scheme = TlsSignature::choose(m_clientHello->m_sigSchemes, certKey, true);
    if (!scheme)
        return fail("The client offers no TLS 1.3 signature scheme the server's certificate key makes.", 40, 118);
    std::vector<uint16_t> mine;
    offeredSuites(tls, mine, log);
    const TlsSuite* suite = nullptr;
    for (uint16_t id : mine) {
        const TlsSuite* t = TlsTables::suite(id);
        if (t && t->isTls13() && TlsTables::listHas(m_clientHello->m_cipherSuites, id)) {
            suite = t;
            break;
        }
    }
    if (!suite)
        return fail("Unable to select suitable cipher suite.", 40, 118);
    delete m_ks13;
    m_ks13 = new (std::nothrow) Tls13KeySchedule(suite->prfBits);
    if (!m_ks13)
        return fail("Memory allocation failed.", 80, 100);

    // ---- the group: a share the client sent, in this server's order; else
    // a HelloRetryRequest for the first group both have ----
    unsigned ng;
    const TlsGroup* groups = TlsTables::groups(ng);
    const Tls13Messages::KeyShareEntry* share = nullptr;
    const TlsGroup* group = nullptr;
    for (unsigned i = 0; i < ng && !share; ++i)
        for (const Tls13Messages::KeyShareEntry& e : m_clientHello->m_keyShares)
            if (e.group == groups[i].id && TlsTables::listHas(m_clientHello->m_supportedGroups, e.group)) {
                share = &e;
                group = &groups[i];
            }
    DataBuffer body;
    if (!share) {
        for (unsigned i = 0; i < ng && !group; ++i)
            if (TlsTables::listHas(m_clientHello->m_supportedGroups, groups[i].id))
                group = &groups[i];
        if (!group)
            return fail("The client offers no key exchange group the server has.", 40, 118);
        DataBuffer sid(m_clientHello->m_sessionId);
        DataBuffer asked;
        asked.appendUint16_be(group->id);
        tls13ServerHelloBody(Tls13Messages::kHelloRetryRandom, suite->id, asked, body);
        // The transcript starts again from the hash of the first
        // ClientHello (RFC 8446 4.4.1).
        unsigned char h1[Tls13KeySchedule::kMaxHashLen];
        tls13TranscriptHash(h1);
        m_transcript.clear();
        unsigned char mh[4] = { 254, 0, 0, (unsigned char)m_ks13->hashLen() };
        m_transcript.append(mh, 4);
        m_transcript.append(h1, m_ks13->hashLen());
        if (!tls13SendMessage(TlsHandshakeMessage::kServerHello, body, ep, maxWaitMs, sp, log))
            return fail("Failed to send the HelloRetryRequest.", 0, 120);
        if (sid.getSize() && !tls13SendCompatCcs(ep, maxWaitMs, sp, log))
            return false;
        if (!flushFlight(ep, maxWaitMs, sp, log))
            return false;
        m_tls13 = false;
        m_tls13Retried = true;
        beginHandshake(typeBit(TlsHandshakeMessage::kClientHello));
        if (!svrReadClientHello(false, ep, maxWaitMs, sp, log))
            return fail("Failed to receive the second ClientHello.", 0, 119);
        m_tls13 = true;
        for (const Tls13Messages::KeyShareEntry& e2 : m_clientHello->m_keyShares)
            if (e2.group == group->id)
                share = &e2;
        if (!share || m_clientHello->m_keyShares.size() != 1 || !TlsTables::listHas(m_clientHello->m_cipherSuites, suite->id) ||
            !m_clientHello->m_sessionId.equals(sid))
            return fail("The second ClientHello does not answer the HelloRetryRequest.", 47, 102);
    }

    // ---- ServerHello, the handshake keys ----
    DataBuffer myShare, shared;
    shared.setSecure();
    if (!TlsKeyShare::agree(*group, share->share, myShare, shared, log))
        return fail("The client's key share was refused.", 47, 102);
    m_kexGroup = group->id;
    delete m_serverHello;
    m_serverHello = TlsServerHello::createNewObject();
    if (!m_serverHello || !createRandom(m_serverHello->m_random, log))
        return fail("Failed to build ServerHello.", 80, 118);
    m_serverHello->m_majorVersion = 3;
    m_serverHello->m_minorVersion = 3;
    m_serverHello->m_cipherSuite[0] = (unsigned char)(suite->id >> 8);
    m_serverHello->m_cipherSuite[1] = (unsigned char)suite->id;
    m_serverHello->m_isTls13 = true;
    {
        DataBuffer entry;
        entry.appendUint16_be(group->id);
        entry.appendUint16_be((uint16_t)myShare.getSize());
        entry.append(myShare);
        tls13ServerHelloBody(m_serverHello->m_random.getData2(), suite->id, entry, body);
    }
    if (!tls13SendMessage(TlsHandshakeMessage::kServerHello, body, ep, maxWaitMs, sp, log))
        return fail("Failed to send ServerHello.", 0, 120);
    if (m_clientHello->m_sessionId.getSize() && !tls13SendCompatCcs(ep, maxWaitMs, sp, log))
        return false;
    m_ks13->start(nullptr, 0);
    unsigned char th[Tls13KeySchedule::kMaxHashLen];
    tls13TranscriptHash(th);
    if (!m_ks13->deriveHandshake(shared.getData2(), shared.getSize(), th) ||
        !tls13InstallKeys(false, m_ks13->m_serverHandshakeSecret, log) ||
        !tls13InstallKeys(true, m_ks13->m_clientHandshakeSecret, log))
        return fail("Failed to derive the handshake keys.", 80, 100);
    shared.secureClear();

    // ---- the server's encrypted flight ----
    body.clear();
    body.appendUint16_be(0);
    if (!tls13SendMessage(TlsHandshakeMessage::kEncryptedExtensions, body, ep, maxWaitMs, sp, log))
        return fail("Failed to send EncryptedExtensions.", 0, 120);
    bool askClient = m_acceptableCaNames && m_acceptableCaNames->numStrings() > 0;
    if (askClient) {
        DataBuffer schemes;
        TlsTables::appendSigSchemeList(false, schemes);
        std::vector<std::string> names;
        for (unsigned i = 0; i < m_acceptableCaNames->numStrings(); ++i) {
            StringBuffer dn;
            DataBuffer der;
            if (m_acceptableCaNames->getString(i, dn) && DistinguishedName::stringToDer(dn.getString(), der, log))
                names.emplace_back((const char*)der.getData2(), der.getSize());
        }
        Tls13Messages::buildCertificateRequest(schemes, names, body);
        if (!tls13SendMessage(TlsHandshakeMessage::kCertificateRequest, body, ep, maxWaitMs, sp, log))
            return fail("Failed to send CertificateRequest.", 0, 120);
    }
    if (!tls13SendCertificateAndVerify(&chain, DataBuffer(), m_clientHello->m_sigSchemes, ep, maxWaitMs, sp, log))
        return fail("Failed to send the server certificate.", 0, 120);
    if (!tls13SendFinished(m_ks13->m_serverHandshakeSecret, ep, maxWaitMs, sp, log))
        return fail("Failed to send server Finished message.", 0, 114);
    tls13TranscriptHash(th);
    if (!m_ks13->deriveApplication(th) || !tls13InstallKeys(false, m_ks13->m_serverAppSecret, log))
        return fail("Failed to derive the application keys.", 80, 100);
    if (!flushFlight(ep, maxWaitMs, sp, log))
        return false;

    // ---- the client's answer ----
    TlsIncomingSummary sum;
    if (askClient) {
        std::unique_ptr<TlsRawMessage> m(tls13Next(TlsHandshakeMessage::kCertificate, sum, ep, maxWaitMs, sp, log, false));
        if (!m)
            return false;
        DataBuffer context;
        std::vector<std::string> ders;
        uint32_t alert = 50;
        if (!Tls13Messages::parseCertificate(m->m_body.getData2(), m->m_body.getSize(), context, ders, alert) ||
            context.getSize())
            return fail("The client's Certificate message is malformed.", alert, 102);
        tls13Hash(*m);
        if (!tls13TakeCertificates(ders, m_clientCertificates, log))
            return fail("The client sent a certificate that cannot be read.", 42, 102);
        if (!ders.empty() && !svrCheckClientChain(ep, log))
            return false;
    }
    bool clientSigned = m_clientCertificates && m_clientCertificates->getNumCertificates() > 0;
    if (!tls13ReadVerifyAndFinished(clientSigned, m_ks13->m_clientHandshakeSecret, sum, ep, maxWaitMs, sp, log))
        return false;
    tls13TranscriptHash(th);
    m_ks13->deriveResumption(th);
    if (!tls13InstallKeys(true, m_ks13->m_clientAppSecret, log))
        return fail("Failed to install the application keys.", 80, 100);
    tls.m_tlsVersion.setString("TLS 1.3");
    StringBuffer name;
    cipherSuiteName(m_serverHello->m_cipherSuite, name);
    tls.m_tlsCipherSuite.setString(name);
    tls.m_tlsKeyExchangeGroup.setString(group->name);
    if (log.m_verboseTls)
        log.LogInfo("TLS 1.3 handshake completed successfully.");
    m_handshakeComplete = true;
    m_sessionEstablished = true;
    return true;
}
