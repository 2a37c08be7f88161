// The server side of TLS 1.3 (RFC 8446): the choice of suite, group and
// signature scheme for a ClientHello that offers TLS 1.3, a
// HelloRetryRequest when the client sent no share of a group both have, a
// resumption by a ticket of this server (psk_dhe_ke), the server's flight
// (ServerHello, EncryptedExtensions, CertificateRequest, Certificate,
// CertificateVerify, Finished), the client's answer and the tickets the
// server hands out after it. The record layer, the client certificate
// checks and the signature code are the ones TLS 1.2 uses.
#include <cstring>
#include <initializer_list>
#include <memory>

#include "cert/DistinguishedName.h"
#include "cert/SharedCertChain.h"
#include "cert/VornX509.h"
#include "core/vnStringTable.h"
#include "crypto/CryptoWipe.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"
#include "pubkey/vnPublicKey.h"
#include "tls/Tls13KeySchedule.h"
#include "tls/Tls13Messages.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsKeyShare.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsServerSessions.h"
#include "tls/TlsSignature.h"
#include "tls/TlsTables.h"
#include "tls/clsTls.h"

namespace {

// Tickets handed out after each handshake: one for each of two
// connections a client opens at once (RFC 8446 C.4 asks a client to use a
// ticket once).
const unsigned kTicketsPerHandshake = 2;

}  // namespace

// True only when this endpoint may speak 1.3 (a minor version of 4 or more) and the hello lists
// exactly 0304 among its versions. A null hello gives false, so it can be asked before one is
// read; the handshake below asks it again of the second hello after a retry.
bool TlsProtocol::clientOffersTls13() const
{
    if (!m_clientHello || m_maxMinorVersion < 4)
        return false;
    for (uint16_t v : m_clientHello->m_tls13Versions)
        if (v == 0x0304)
            return true;
    return false;
}

// The server's preference decides: offeredSuites gives its list in order and the first 1.3 suite
// the client also names wins. If the server lists A, B and the client B, A, the result is A. Ids
// the table does not know are passed over, and nullptr means no 1.3 suite in common. m_clientHello
// must be set.
const TlsSuite* TlsProtocol::tls13ServerSuite(_clsTls& tls, LogBase& log)
{
    std::vector<uint16_t> mine;
    offeredSuites(tls, mine, log);
    for (uint16_t id : mine) {
        const TlsSuite* t = TlsTables::suite(id);
        if (t && t->isTls13() && TlsTables::listHas(m_clientHello->m_cipherSuites, id))
            return t;
    }
    return nullptr;
}

// Builds the body for a ServerHello and for a HelloRetryRequest, which differ only in what is
// passed in: the retry gives the fixed retry random, a bare group as keyShare and -1 as
// pskIdentity. keyShare goes in as the whole extension body, so the caller must already have
// written its inner framing.
void TlsProtocol::tls13ServerHelloBody(const unsigned char* random, uint16_t suite, const DataBuffer& keyShare,
                                       int pskIdentity, DataBuffer& body)
{
    // legacy_version 3.3, the random, the client's session id echoed, the
    // suite, no compression; supported_versions, key_share and, when a
    // ticket is taken, pre_shared_key.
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
    // A negative index leaves the extension out, which tells the client that none of its tickets
    // was taken. Index 0 is a real answer, hence the test for >= 0.
    if (pskIdentity >= 0) {
        DataBuffer id;
        id.appendUint16_be((uint16_t)pskIdentity);
        Tls13Messages::appendExtension(41, id, exts);
    }
    // The length covers the extensions with their four-byte headers, so it can be written only
    // once they are all built. With a 32-byte share it is 6 for the version plus 40 for the key
    // share, 46 in all, or 52 with a ticket index; in a HelloRetryRequest it is 6 + 6 = 12.
    body.appendUint16_be((uint16_t)exts.getSize());
    body.append(exts);
}

// Returns the index of the accepted identity, -1 for a full handshake, or -2 when the handshake is
// over and the alert is already sent. session holds usable data only for an index of 0 or more: a
// ticket that was opened and then passed over can leave its contents behind. Call it while the
// transcript ends with the current ClientHello, since the binder is computed from there.
int TlsProtocol::tls13ServerTakePsk(const TlsSuite& suite, TlsServerSessions::Session& session, TlsEndpoint& ep,
                                    SocketParams& sp, LogBase& log)
{
    const TlsClientHello& ch = *m_clientHello;
    if (ch.m_pskIdentities.empty() || !m_serverSessions)
        return -1;
    // Only psk_dhe_ke: a resumption agrees a fresh key as well.
    bool dhe = false;
    // Mode 1 is psk_dhe_ke, and it may stand anywhere in the list. An empty list leaves dhe false,
    // and so leads to a full handshake.
    for (unsigned i = 0; i < ch.m_pskModes.getSize(); ++i)
        dhe = dhe || ch.m_pskModes.byteAt(i) == 1;
    if (!dhe) {
        if (log.m_verboseTls)
            log.LogInfo("The client offers its ticket only without a key exchange (psk_ke): a full handshake.");
        return -1;
    }
    // Identities are tried in the client's order. One that does not open or does not fit is
    // skipped, but the first that fits settles the matter: its binder either verifies or ends the
    // handshake, and later identities are not looked at.
    for (size_t i = 0; i < ch.m_pskIdentities.size(); ++i) {
        const std::string& t = ch.m_pskIdentities[i].identity;
        std::string ticketId;
        if (!m_serverSessions->openTicket((const unsigned char*)t.data(), (unsigned)t.size(), session, ticketId, log))
            continue;
        const TlsSuite* was = TlsTables::suite(session.suite);
        // A PSK is bound to a hash, not to a whole suite, so only prfBits must agree. A ticket
        // made under TLS_AES_128_GCM_SHA256 can resume with TLS_CHACHA20_POLY1305_SHA256, but not
        // with TLS_AES_256_GCM_SHA384.
        if (session.version != 0x0304 || !was || was->prfBits != suite.prfBits) {
            if (log.m_verboseTls)
                log.LogInfo("The ticket's suite has another hash than the one chosen: a full handshake.");
            continue;
        }
        // The binder: HMAC under the PSK's binder key of the transcript up
        // to the binders of this hello (RFC 8446 4.2.11.2). One that does
        // not verify ends the handshake.
        Tls13KeySchedule ks(suite.prfBits);
        // This schedule is local to the binder check. m_ks13 is started later, once it is known
        // whether a PSK goes into it.
        ks.start(session.secret.getData2(), session.secret.getSize());
        unsigned hl = ks.hashLen();
        unsigned char h[Tls13KeySchedule::kMaxHashLen], bk[Tls13KeySchedule::kMaxHashLen],
            expected[Tls13KeySchedule::kMaxHashLen];
        // The sizes are unsigned, so this test keeps the subtraction below from wrapping. The
        // binders are the last bytes of the hello: with a transcript of 500 bytes and one 32-byte
        // binder, bindersLen is 2 + 1 + 32 = 35 and the first 465 bytes are hashed. If the test
        // fails, h stays unset and the short circuit below keeps it from being used.
        bool ok = m_transcript.getSize() > ch.m_pskBindersLen;
        if (ok)
            Tls13KeySchedule::hash(suite.prfBits, m_transcript.getData2(), m_transcript.getSize() - ch.m_pskBindersLen,
                                   h);
        ok = ok && ks.binderKey(bk) && ks.finishedVerifyData(bk, h, expected);
        // The binder at i belongs to the identity at i, which relies on the parser having accepted
        // as many of one as of the other.
        const std::string& binder = ch.m_pskBinders[i];
        // The length is compared first so that the comparison does not read past a short binder.
        // The comparison takes constant time so that its duration does not tell how many leading
        // bytes were right.
        bool good = ok && binder.size() == hl &&
                    constantTimeEqual(expected, (const unsigned char*)binder.data(), hl);
        secureWipe(bk, sizeof(bk));
        secureWipe(expected, sizeof(expected));
        if (!good) {
            log.LogError("The binder of the client's pre-shared key does not verify.");
            sendFatalAlert(51, ep, log);
            sp.m_connectFailReason = 102;
            return -2;
        }
        // The ticket is claimed only after the binder has verified, so a client that merely holds
        // a copy of the ticket, without its secret, cannot use it up. If another connection
        // claimed it first, this one still goes on with the certificate.
        if (!m_serverSessions->takeTicket(ticketId, session.createdMs)) {
            log.LogInfo("The ticket was taken by another connection: a full handshake.");
            return -1;
        }
        return (int)i;
    }
    return -1;
}

// Runs from a parsed ClientHello, already in the transcript, to the tickets after the client's
// Finished. The order of steps is fixed by the key schedule: each secret is derived from the
// transcript as it stands at that moment, so moving a send, a read or a hash changes the keys and
// the two sides no longer agree.
bool TlsProtocol::tls13ServerHandshake(const TlsSuite& chosenSuite, TlsEndpoint& ep, _clsTls& tls, uint32_t maxWaitMs,
                                       SocketParams& sp, SharedCertChain& chain, LogBase& log)
{
    LogContextExitor ctx(log, "tls13ServerHandshake");
    m_tls13 = true;
    m_majorVersion = 3;
    m_minorVersion = 4;
    const TlsSuite* suite = &chosenSuite;
    // Returns false so that a caller can log, alert and leave in one statement. An alert of 0
    // sends none, which is used where sending or receiving itself failed.
    auto fail = [&](const char* line, uint32_t alert, uint32_t reason) {
        log.LogError(line);
        if (alert)
            sendFatalAlert(alert, ep, log);
        sp.m_connectFailReason = reason;
        return false;
    };
    // ---- what the hello must carry (RFC 8446 4.1.2, 9.2) ----
    auto checkHello = [&]() {
        // The hello is looked up on each call, not captured once, because the same checks run
        // again on the second ClientHello after a retry.
        const TlsClientHello& ch = *m_clientHello;
        if (ch.m_compressionMethods.getSize() != 1 || ch.m_compressionMethods.byteAt(0) != 0)
            return fail("A TLS 1.3 ClientHello offers no compression but the null method.", 47, 118);
        if (!ch.m_hasKeyShare || ch.m_supportedGroups.getSize() == 0)
            return fail("The TLS 1.3 ClientHello lacks key_share or supported_groups.", 109, 118);
        if (!ch.m_pskIdentities.empty() && !ch.m_hasPskModes)
            return fail("The ClientHello offers a pre-shared key without psk_key_exchange_modes.", 109, 118);
        // A hello with a ticket may omit signature_algorithms, since a resumption signs nothing.
        // If the ticket is then not taken, the certificate path below makes this check again.
        if (!ch.m_signatureAlgorithms && ch.m_pskIdentities.empty())
            return fail("The TLS 1.3 ClientHello lacks signature_algorithms.", 109, 118);
        return true;
    };
    if (!checkHello())
        return false;
    // A schedule left from an earlier handshake is freed first. The new one is needed this early
    // because a retry uses its hash length, before any secret exists.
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
    // The outer loop walks the server's groups, so its order wins over the client's. If the server
    // has X, Y and the client sent shares for Y and X, X is used. A share counts only if its group
    // is also in supported_groups. The pointer refers into m_clientHello, which must stay in place
    // until the key agreement.
    for (unsigned i = 0; i < ng && !share; ++i)
        for (const Tls13Messages::KeyShareEntry& e : m_clientHello->m_keyShares)
            if (e.group == groups[i].id && TlsTables::listHas(m_clientHello->m_supportedGroups, e.group)) {
                share = &e;
                group = &groups[i];
            }
    DataBuffer body;
    if (!share) {
        // No usable share was sent, so only the group lists are compared. A group found here costs
        // one more round trip; none at all ends the handshake.
        for (unsigned i = 0; i < ng && !group; ++i)
            if (TlsTables::listHas(m_clientHello->m_supportedGroups, groups[i].id))
                group = &groups[i];
        if (!group)
            return fail("The client offers no key exchange group the server has.", 40, 118);
        if (log.m_verboseTls)
            log.LogData("helloRetryRequestGroup", group->name);
        // Copies, because m_clientHello stands for the second hello by the time they are compared.
        DataBuffer sid(m_clientHello->m_sessionId);
        DataBuffer suites(m_clientHello->m_cipherSuites);
        DataBuffer asked;
        // A HelloRetryRequest names the group alone, two bytes, with neither a share nor a share
        // length.
        asked.appendUint16_be(group->id);
        tls13ServerHelloBody(Tls13Messages::kHelloRetryRandom, suite->id, asked, -1, body);
        // The transcript starts again from the hash of the first
        // ClientHello (RFC 8446 4.4.1).
        unsigned char h1[Tls13KeySchedule::kMaxHashLen];
        tls13TranscriptHash(h1);
        m_transcript.clear();
        // This is the header of a message_hash message: type 254 and a three-byte length. For a
        // 32-byte hash it is FE 00 00 20, followed by the hash. It takes the place of the first
        // hello and must come before the HelloRetryRequest in the transcript.
        unsigned char mh[4] = { 254, 0, 0, (unsigned char)m_ks13->hashLen() };
        m_transcript.append(mh, 4);
        m_transcript.append(h1, m_ks13->hashLen());
        if (!tls13SendMessage(TlsHandshakeMessage::kServerHello, body, ep, maxWaitMs, sp, log))
            return fail("Failed to send the HelloRetryRequest.", 0, 120);
        // A non-empty session id is how a client asks for middlebox compatibility, which is what
        // the extra ChangeCipherSpec serves.
        if (sid.getSize() && !tls13SendCompatCcs(ep, maxWaitMs, sp, log))
            return false;
        if (!flushFlight(ep, maxWaitMs, sp, log))
            return false;
        // The second ClientHello is read as the first was (its wire form
        // goes into the transcript).
        m_tls13 = false;
        m_tls13Retried = true;
        beginHandshake(typeBit(TlsHandshakeMessage::kClientHello));
        if (!svrReadClientHello(false, ep, maxWaitMs, sp, log))
            return fail("Failed to receive the second ClientHello.", 0, 119);
        m_tls13 = true;
        // RFC 8446 4.1.2: the same hello but for the one share asked for
        // (and the pre-shared key's binders, which now cover the retry).
        for (const Tls13Messages::KeyShareEntry& e2 : m_clientHello->m_keyShares)
            if (e2.group == group->id)
                share = &e2;
        // The second hello must still offer 1.3 and carry exactly one share, of the group asked
        // for. Suites and session id must be byte for byte those of the first, because the suite
        // and its hash were fixed from that hello and are not chosen again.
        if (!clientOffersTls13() || !share || m_clientHello->m_keyShares.size() != 1 ||
            !m_clientHello->m_cipherSuites.equals(suites) || !m_clientHello->m_sessionId.equals(sid))
            return fail("The second ClientHello does not answer the HelloRetryRequest.", 47, 102);
        if (!checkHello())
            return false;
    }

    // ---- a ticket of this server, or the certificate ----
    TlsServerSessions::Session resumed;
    // This waits until after a possible retry, because the binders then cover the first hello's
    // hash, the HelloRetryRequest and the second hello.
    int pskIdentity = tls13ServerTakePsk(*suite, resumed, ep, sp, log);
    if (pskIdentity == -2)
        return false;
    _vnPublicKey certKey;
    // Certificate, key and signature scheme are tried before ServerHello is sent, so a failure
    // here can still be reported with a plain alert, before any key is installed.
    if (pskIdentity < 0) {
        if (!m_clientHello->m_signatureAlgorithms)
            return fail("The TLS 1.3 ClientHello lacks signature_algorithms.", 109, 118);
        DataBuffer certDer, spki;
        std::unique_ptr<VornX509> x(chain.getCertBinary(0, certDer, log)
                                        ? VornX509::createFromDer(certDer.getData2(), certDer.getSize(), log)
                                        : nullptr);
        if (!x || !x->get_PublicKey(spki, log) || !certKey.loadAnyDer(spki, log))
            return fail("The server certificate has no key this server signs with.", 80, 118);
        if (!TlsSignature::choose(m_clientHello->m_sigSchemes, certKey, true))
            return fail("The client offers no TLS 1.3 signature scheme the server's certificate key makes.", 40,
                        118);
    }

    // ---- ServerHello, the handshake keys ----
    DataBuffer myShare, shared;
    // Marked as secret before the agreement fills it, and cleared below as soon as the handshake
    // secrets have been derived from it.
    shared.setSecure();
    // Consumes the client's share and yields both this server's public share for the reply and the
    // shared secret.
    if (!TlsKeyShare::agree(*group, share->share, myShare, shared, log))
        return fail("The client's key share was refused.", 47, 102);
    m_kexGroup = group->id;
    delete m_serverHello;
    m_serverHello = TlsServerHello::createNewObject();
    if (!m_serverHello || !createRandom(m_serverHello->m_random, log))
        return fail("Failed to build ServerHello.", 80, 118);
    // The version stays at 3.3, as on the wire; the real version travels in supported_versions.
    // The suite id is split high byte first, so 0x1301 is stored as 13 01.
    m_serverHello->m_majorVersion = 3;
    m_serverHello->m_minorVersion = 3;
    m_serverHello->m_cipherSuite[0] = (unsigned char)(suite->id >> 8);
    m_serverHello->m_cipherSuite[1] = (unsigned char)suite->id;
    m_serverHello->m_isTls13 = true;
    {
        DataBuffer entry;
        // Unlike the retry, a ServerHello carries a full entry: group, two-byte length, share. A
        // 32-byte share makes 36 bytes.
        entry.appendUint16_be(group->id);
        entry.appendUint16_be((uint16_t)myShare.getSize());
        entry.append(myShare);
        tls13ServerHelloBody(m_serverHello->m_random.getData2(), suite->id, entry, pskIdentity, body);
    }
    if (!tls13SendMessage(TlsHandshakeMessage::kServerHello, body, ep, maxWaitMs, sp, log))
        return fail("Failed to send ServerHello.", 0, 120);
    if (m_clientHello->m_sessionId.getSize() && !tls13SendCompatCcs(ep, maxWaitMs, sp, log))
        return false;
    // The schedule must be started before the handshake secrets are derived. A resumption feeds in
    // the ticket's secret; otherwise there is no PSK, and the key exchange alone supplies the
    // secret.
    if (pskIdentity >= 0)
        m_ks13->start(resumed.secret.getData2(), resumed.secret.getSize());
    else
        m_ks13->start(nullptr, 0);
    unsigned char th[Tls13KeySchedule::kMaxHashLen];
    // The transcript now ends with ServerHello, the point the handshake secrets are bound to. The
    // keys are then installed per direction: false for what the server sends, true for what it
    // receives.
    tls13TranscriptHash(th);
    if (!m_ks13->deriveHandshake(shared.getData2(), shared.getSize(), th) ||
        !tls13InstallKeys(false, m_ks13->m_serverHandshakeSecret, log) ||
        !tls13InstallKeys(true, m_ks13->m_clientHandshakeSecret, log))
        return fail("Failed to derive the handshake keys.", 80, 100);
    shared.secureClear();

    // ---- the server's encrypted flight ----
    body.clear();
    // A two-byte length of zero: the message is mandatory even when there are no extensions to
    // send.
    body.appendUint16_be(0);
    if (!tls13SendMessage(TlsHandshakeMessage::kEncryptedExtensions, body, ep, maxWaitMs, sp, log))
        return fail("Failed to send EncryptedExtensions.", 0, 120);
    // A resumption authenticates by the PSK: no certificates either way
    // (RFC 8446 4.3.2).
    bool askClient = pskIdentity < 0 && m_acceptableCaNames && m_acceptableCaNames->numStrings() > 0;
    if (askClient) {
        DataBuffer schemes;
        TlsTables::appendSigSchemeList(false, schemes);
        std::vector<std::string> names;
        for (unsigned i = 0; i < m_acceptableCaNames->numStrings(); ++i) {
            StringBuffer dn;
            DataBuffer der;
            // A name that cannot be turned into DER is left out, and the request still goes out
            // with the rest.
            if (m_acceptableCaNames->getString(i, dn) && DistinguishedName::stringToDer(dn.getString(), der, log))
                names.emplace_back((const char*)der.getData2(), der.getSize());
        }
        Tls13Messages::buildCertificateRequest(schemes, names, body);
        if (!tls13SendMessage(TlsHandshakeMessage::kCertificateRequest, body, ep, maxWaitMs, sp, log))
            return fail("Failed to send CertificateRequest.", 0, 120);
    }
    // The context is empty, as it must be for a server certificate sent within the handshake.
    if (pskIdentity < 0 &&
        !tls13SendCertificateAndVerify(&chain, DataBuffer(), m_clientHello->m_sigSchemes, ep, maxWaitMs, sp, log))
        return fail("Failed to send the server certificate.", 0, 120);
    if (!tls13SendFinished(m_ks13->m_serverHandshakeSecret, ep, maxWaitMs, sp, log))
        return fail("Failed to send server Finished message.", 0, 114);
    // The application secrets cover the transcript up to the server's Finished, so they are
    // derived before anything of the client's answer is read. Only the sending side changes keys
    // here: the client's Certificate, CertificateVerify and Finished still come under the
    // handshake keys.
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
        // Decode error is the default, and it is what remains if the message parses but carries a
        // context this server did not send.
        uint32_t alert = 50;
        if (!Tls13Messages::parseCertificate(m->m_body.getData2(), m->m_body.getSize(), context, ders, alert) ||
            context.getSize())
            return fail("The client's Certificate message is malformed.", alert, 102);
        // The CertificateVerify that follows signs a transcript that includes this Certificate, so
        // it is hashed before the next message is read.
        tls13Hash(*m);
        if (!tls13TakeCertificates(ders, m_clientCertificates, log))
            return fail("The client sent a certificate that cannot be read.", 42, 102);
        if (log.m_verboseTls) {
            log.LogInfo("Logging received client certificates....");
            m_clientCertificates->logCerts(log);
        }
        // An empty list is the protocol's way of saying the client has no certificate. The chain
        // check is then skipped, and clientSigned below is false, so the next read expects a
        // Finished without a CertificateVerify.
        if (!ders.empty() && !svrCheckClientChain(ep, log))
            return false;
    }
    bool clientSigned = askClient && m_clientCertificates && m_clientCertificates->getNumCertificates() > 0;
    if (!tls13ReadVerifyAndFinished(clientSigned, m_ks13->m_clientHandshakeSecret, sum, ep, maxWaitMs, sp, log))
        return false;
    // The resumption secret covers the transcript through the client's Finished, so it can be
    // derived only now, and it must exist before tls13SendTickets computes the tickets' PSKs. The
    // receiving side moves to the application keys at the same point, since the client's Finished
    // was the last message under the old ones.
    tls13TranscriptHash(th);
    m_ks13->deriveResumption(th);
    if (!tls13InstallKeys(true, m_ks13->m_clientAppSecret, log))
        return fail("Failed to install the application keys.", 80, 100);
    if (pskIdentity >= 0) {
        // The client is who it was when the ticket was issued.
        if (!resumed.clientCerts.empty() && !tls13TakeCertificates(resumed.clientCerts, m_clientCertificates, log))
            return fail("Memory allocation failed.", 80, 100);
        m_sessionReused = true;
        log.LogInfo("Resumed the TLS session (TLS 1.3 ticket).");
    }
    StringBuffer name;
    cipherSuiteName(m_serverHello->m_cipherSuite, name);
    // The results are recorded both in the caller's options and in this object's own; the latter
    // are skipped when they cannot be created.
    for (_clsTls* t : { &tls, checkCreateTlsOptions() ? m_tlsOptions : nullptr }) {
        if (!t)
            continue;
        t->m_tlsVersion.setString("TLS 1.3");
        t->m_tlsCipherSuite.setString(name);
        t->m_tlsKeyExchangeGroup.setString(group->name);
    }
    if (log.m_verboseTls)
        log.LogInfo("TLS 1.3 handshake completed successfully.");
    m_handshakeComplete = true;
    m_sessionEstablished = true;
    // The handshake already counts as complete here. Passing the resumed session on keeps its
    // original creation time for the new tickets.
    if (!tls13SendTickets(pskIdentity >= 0 ? &resumed : nullptr, ep, maxWaitMs, sp, log))
        return false;
    return true;
}

// Returns false only when a record cannot be sent. Having no session store, no lifetime left, or a
// failure to make a ticket returns true, because the connection works without tickets and the
// client merely cannot resume.
bool TlsProtocol::tls13SendTickets(const TlsServerSessions::Session* resumed, TlsEndpoint& ep, uint32_t maxWaitMs,
                                   SocketParams& sp, LogBase& log)
{
    if (!m_serverSessions)
        return true;
    // A ticket of a resumed session lives no longer than the session's
    // first handshake allows: the client proved itself then, not since.
    TlsServerSessions::Session s;
    s.version = 0x0304;
    s.suite = (uint16_t)((m_serverHello->m_cipherSuite[0] << 8) | m_serverHello->m_cipherSuite[1]);
    s.createdMs = resumed ? resumed->createdMs : TlsServerSessions::nowMs();
    // The lifetime counts from the first full handshake, so a chain of resumptions cannot extend
    // it. If kLifetimeSeconds were 7200 and that handshake 2000 seconds ago, the new ticket would
    // get 5200. With a second or less left, none is sent.
    int64_t leftMs = s.createdMs + (int64_t)TlsServerSessions::kLifetimeSeconds * 1000 - TlsServerSessions::nowMs();
    if (leftMs <= 1000)
        return true;
    uint32_t lifetime = (uint32_t)(leftMs / 1000);
    // The client's certificates are stored in the ticket because a resumption exchanges none; the
    // handshake above restores them from there.
    if (m_clientCertificates) {
        for (int i = 0; i < m_clientCertificates->getNumCertificates(); ++i) {
            VornX509* c = m_clientCertificates->getCertificate(i, log);
            if (c)
                s.clientCerts.emplace_back((const char*)c->getDer().getData2(), c->getDer().getSize());
        }
    }
    unsigned hl = m_ks13->hashLen();
    for (unsigned i = 0; i < kTicketsPerHandshake; ++i) {
        DataBuffer nonce, rnd, ticket, body, msg;
        // The nonce is the ticket's number within this handshake, 0 then 1. It goes into the PSK
        // derivation, so the two tickets have different secrets although both come from one
        // resumption secret.
        nonce.appendChar((unsigned char)i);
        unsigned char psk[Tls13KeySchedule::kMaxHashLen];
        if (!VornRand::randomBytes2(4, rnd, log) || rnd.getSize() != 4 || !m_ks13->ticketPsk(nonce.getData2(), 1, psk))
            return true;
        // Four random bytes read high byte first: 01 02 03 04 gives 0x01020304. The same value
        // goes into the sealed session and into the message, where the client adds it to the
        // ticket age it reports.
        s.ageAdd = ((uint32_t)rnd.byteAt(0) << 24) | ((uint32_t)rnd.byteAt(1) << 16) | ((uint32_t)rnd.byteAt(2) << 8) |
                   rnd.byteAt(3);
        // s is reused for each ticket and append adds to what is there, so without this clearing
        // the second secret would be the first with the new one behind it.
        s.secret.secureClear();
        s.secret.append(psk, hl);
        secureWipe(psk, sizeof(psk));
        if (!m_serverSessions->sealTicket(s, ticket, log))
            return true;
        // The client receives the nonce, not the PSK, and derives the same secret from its own
        // resumption secret.
        Tls13Messages::buildNewSessionTicket(lifetime, s.ageAdd, nonce, ticket, body);
        TlsHandshakeMessage::appendHeader(TlsHandshakeMessage::kNewSessionTicket, body.getSize(), msg);
        msg.append(body);
        if (!sendRecord(msg.getData2(), msg.getSize(), kCtHandshake, 3, 3, ep, maxWaitMs, sp, log))
            return false;
    }
    if (log.m_verboseTls)
        log.LogDataUint32("ticketsSent", kTicketsPerHandshake);
    return true;
}
