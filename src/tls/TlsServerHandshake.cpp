// The server side of TlsProtocol: one full handshake with a client, RSA
// key transport only, an optional request for client certificates, the
// renegotiation_info extension and the SSL 2.0 form of the ClientHello.
#include <cstring>
#include <memory>
#include <initializer_list>
#include <vector>

#include "cert/DistinguishedName.h"
#include "cert/SharedCertChain.h"
#include "cert/VornX509.h"
#include "core/ExtPtrArraySb.h"
#include "core/vnStringTable.h"
#include "crypto/CryptoWipe.h"
#include "crypto/VornRand.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "net/SocketParams.h"
#include "pubkey/ConstTime.h"
#include "pubkey/Rsa2.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnPublicKey.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsKeyShare.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSignature.h"
#include "tls/TlsTables.h"
#include "tls/clsTls.h"

namespace {

// The same name: the same attributes with the same values (ASCII case
// aside), RDN by RDN, in either order of the RDNs (a DN text may be
// written root first or leaf first).
bool sameName(const DistinguishedName& a, const DistinguishedName& b)
{
    // Names without RDNs match nothing, not even each other. chainFromAcceptableCa relies on this:
    // a listed name that could not be converted stays empty in its table and must not match a
    // certificate whose subject is empty.
    size_t n = a.m_rdns.size();
    if (n == 0 || n != b.m_rdns.size())
        return false;
    // The first pass pairs RDN i with RDN i, the second with n - 1 - i, so with three RDNs the
    // first is then held against the third. All RDNs have to match within one pass; a mixture of
    // the two orders is no match.
    for (int reversed = 0; reversed < 2; ++reversed) {
        bool same = true;
        for (size_t i = 0; same && i < n; ++i) {
            const auto& ra = a.m_rdns[i];
            const auto& rb = b.m_rdns[reversed ? n - 1 - i : i];
            // Inside one RDN the attributes are compared in their stored order, and the counts
            // must agree before ra[k] and rb[k] are read with the same index. Only the value
            // ignores case; the OID and the hex form must be identical.
            same = ra.size() == rb.size();
            for (size_t k = 0; same && k < ra.size(); ++k)
                same = ra[k].oid == rb[k].oid && ra[k].hexForm == rb[k].hexForm &&
                       ra[k].value.size() == rb[k].value.size() &&
                       StringBuffer(ra[k].value.c_str())
                           .equalsIgnoreCase2(rb[k].value.c_str(), (unsigned)rb[k].value.size());
        }
        if (same)
            return true;
    }
    return false;
}

// A certificate above the client's own in the completed chain is one of
// the CAs the server named; the list is what the server trusts clients
// from, not only what it advertises.
bool chainFromAcceptableCa(ExtPtrArray& chain, const _vnStringTable& names, LogBase& log)
{
    // One slot per configured name, converted to DER and back so that both sides of the comparison
    // went through a DER form. A name that does not convert is simply not loaded, and the quiet
    // log keeps that out of the handshake log.
    std::vector<DistinguishedName> wanted(names.numStrings());
    for (unsigned i = 0; i < names.numStrings(); ++i) {
        StringBuffer dn;
        DataBuffer der;
        LogNull quiet;
        if (names.getString(i, dn) && DistinguishedName::stringToDer(dn.getString(), der, quiet))
            wanted[i].loadDnDer(der, quiet);
    }
    // Index 0 is the client's own certificate and is left out: naming a leaf's own subject in the
    // list does not admit it. A chain that is still only the leaf after validation therefore
    // returns false.
    for (int j = 1; j < chain.getSize(); ++j) {
        VornX509* c = VornX509Holder::getX509FromArray(chain, j);
        if (!c)
            continue;
        for (const DistinguishedName& w : wanted)
            if (sameName(c->subjectName(), w)) {
                if (log.m_verboseTls) {
                    StringBuffer dn;
                    c->getDN(true, false, dn, log);
                    log.LogDataSb("acceptableCaOfClient", dn);
                }
                return true;
            }
    }
    return false;
}

// The key of the sender's own certificate, the first, is one a
// CertificateVerify can be checked with: RSA or EC.
bool leafKeySigns(TlsCertificates& certs, LogBase& log)
{
    // An empty list gives a null certificate, and the && chain below stops there. The result is
    // false as well when the key does not load or keyKind returns 0 for it.
    VornX509* cert = VornX509Holder::getX509FromArray(certs.m_certs, 0);
    DataBuffer spki;
    _vnPublicKey pub;
    return cert && cert->get_PublicKey(spki, log) && pub.loadAnyDer(spki, log) && TlsSignature::keyKind(pub);
}

// The public key of the server's own certificate.
bool serverCertKey(SharedCertChain& chain, _vnPublicKey& key, LogBase& log)
{
    // Index 0 is the server's own certificate. It is parsed afresh from its DER, and the parsed
    // object is freed on return, so the caller keeps only the key it passed in.
    DataBuffer der;
    if (!chain.getCertBinary(0, der, log))
        return false;
    std::unique_ptr<VornX509> x(VornX509::createFromDer(der.getData2(), der.getSize(), log));
    DataBuffer spki;
    return x && x->get_PublicKey(spki, log) && key.loadAnyDer(spki, log);
}

// Used after calls that may already have recorded a more exact reason further down, such as a
// failed read; that one is kept. Where serverHandshake2 itself knows the cause, it assigns
// m_connectFailReason directly instead.
void setReasonIfUnset(SocketParams& sp, uint32_t reason)
{
    if (sp.m_connectFailReason == 0)
        sp.m_connectFailReason = reason;
}

}  // namespace

// Wraps serverHandshake2 in what has to be set up before it and undone after it: the engine lock,
// the version policy, the progress monitor's flag and the endpoint's deadline. The handshake has a
// single call and a single exit here, so the undoing happens on failure too.
bool TlsProtocol::serverHandshake(_clsTls& tls, TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp,
                                  SharedCertChain& chain, LogBase& log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "serverHandshake");
    // Emptied first, because setTlsNegotiatedInfo fills these only once a ServerHello has been
    // built. A handshake that fails before that must not leave the version and suite of an earlier
    // connection on show.
    tls.m_tlsVersion.clear();
    tls.m_tlsCipherSuite.clear();
    m_isServer = true;
    // Applied before the maximum is raised below, so that the raise has the last word for every
    // policy that is not an exact version.
    setSslProtocol(tls.m_sslProtocol, log);
    // An "or higher" policy reaches TLS 1.3 here as on a client, and the
    // default keeps serving clients of TLS 1.0 and 1.1.
    if (!m_exactVersion)
        m_maxMinorVersion = 4;
    // The monitor is optional. Its flag is put back to the value found here rather than to false,
    // since the caller may have had percent-done reports suppressed already.
    ProgressMonitor* pm = sp.m_progressMonitor;
    bool saved = pm ? pm->m_suppressPercentDone : false;
    if (pm)
        pm->m_suppressPercentDone = true;
    // One deadline for the whole handshake: a client that sends nothing, or
    // a byte now and then, holds the server no longer than that.
    ep.setDeadline(maxWaitMs);
    bool ok = serverHandshake2(false, ep, tls, maxWaitMs, sp, chain, log);
    // deadlinePassed is asked before setDeadline(0) below changes the deadline. It matters only
    // together with a failure: a handshake that completes just as the time runs out still counts
    // as a success.
    if (!ok && ep.deadlinePassed()) {
        log.LogError("The client did not complete the TLS handshake within the server's handshake time limit.");
        log.LogDataUint32("serverHandshakeTimeoutMs", maxWaitMs);
        sp.m_timedOut = true;
    }
    // The limit belongs to the handshake alone. Left in place, it would go on to bind the reads
    // and writes of application data on the same endpoint.
    ep.setDeadline(0);
    if (pm)
        pm->m_suppressPercentDone = saved;
    return ok;
}

// Runs the handshake as one straight sequence. After the ClientHello it may hand over entirely to
// tls13ServerHandshake; otherwise version, session lookup and ServerHello are settled in that
// order, since each uses the result of the one before. A resumed session leaves through
// svrResumeSession; a full handshake sends one flight, takes the client's messages one at a time
// and exchanges Finished messages, the client's first.
bool TlsProtocol::serverHandshake2(bool, TlsEndpoint& ep, _clsTls& tls, uint32_t maxWaitMs, SocketParams& sp,
                                   SharedCertChain& chain, LogBase& log)
{
    LogContextExitor ctx(log, "serverHandshake2");
    FlightScope flights(*this, ep, maxWaitMs, sp, log);
    HandshakeScope running(*this);
    m_isServer = true;
    m_handshakeComplete = false;
    // The same object can run several handshakes, so queued messages and bytes not yet hashed are
    // dropped before anything is read. One leftover byte would enter the new transcript and make
    // the Finished check fail.
    clearHandshakeMessages();
    m_handshakeQueue.removeAllObjects();
    m_pendingHandshakeBytes.clear();
    // finishServerKeyExchange hashes this many pending bytes ahead of the rest. A value left over
    // from an earlier handshake would cut the transcript at the wrong place.
    m_certVerifyOffset = 0;
    m_closeNotifyReceived = false;
    m_ccsReceived = false;
    m_extendedMasterSecret = false;
    resetTls13();
    // A starting value only: buildServerHello or chooseServerSuite replaces it with the prfBits of
    // the suite that is picked.
    m_prfBits = 256;
    // Zero means no ECDHE group. It stays zero with RSA key transport, and the group name reported
    // at the end is then empty.
    m_kexGroup = 0;
    m_serverKexScheme = 0;
    m_sessionReused = false;
    // Has to come before the read below, because the ClientHello is the first message the
    // handshake hashes cover.
    restartHandshakeHashes();
    // The mask has one bit, so a first message of another type is not among those expected.
    beginHandshake(typeBit(TlsHandshakeMessage::kClientHello));

    if (!svrReadClientHello(true, ep, maxWaitMs, sp, log)) {
        setReasonIfUnset(sp, 119);
        log.LogError("Failed to receive ClientHello.");
        return false;
    }
    if (clientOffersTls13()) {
        // With a suite in hand the TLS 1.3 handshake takes over completely and its result is
        // returned as it is; nothing below this block runs for it.
        if (const TlsSuite* suite13 = tls13ServerSuite(tls, log))
            return tls13ServerHandshake(*suite13, ep, tls, maxWaitMs, sp, chain, log);
        if (m_minMinorVersion >= 4) {
            log.LogError("Unable to select suitable cipher suite.");
            // No version has been agreed at this point, yet the alert's record needs one. 3.3 is
            // the value TLS 1.3 records carry as well, so a client that offered 1.3 can read it.
            m_majorVersion = 3;
            m_minorVersion = 3;
            sendFatalAlert(40, ep, log);
            sp.m_connectFailReason = 118;
            return false;
        }
        // With no TLS 1.3 suite allowed this server speaks TLS 1.2 at most,
        // and its random says nothing of a downgrade.
        if (log.m_verboseTls)
            log.LogInfo("No TLS 1.3 cipher suite is allowed: negotiating TLS 1.2 or below.");
        // Besides the random, this caps the choice in svrChooseProtocolVersion and its fallback
        // test: a hello with minor version 3 is then no longer below the maximum.
        m_maxMinorVersion = 3;
    }
    if (!svrChooseProtocolVersion(ep, maxWaitMs, sp, log)) {
        sp.m_connectFailReason = 117;
        log.LogError("Unable to agree on a TLS protocol version.");
        return false;
    }
    TlsServerSessions::Session kept;
    // Looked up only now because the session's version is compared with the one just agreed, and
    // before the ServerHello because that either echoes the client's session id or carries a new
    // one. False is no error; it leads to the full handshake.
    bool resume = svrFindSession(tls, kept, log);
    // buildServerHello reports through this which alert fits its failure: 40 for no common suite,
    // 47 for a compression list without the null method, 80 for trouble on the server's own side.
    uint32_t helloAlert = 80;
    if (!buildServerHello(tls, chain, resume ? &kept : nullptr, helloAlert, log)) {
        sp.m_connectFailReason = 118;
        sendFatalAlert(helloAlert, ep, log);
        return false;
    }
    // Must succeed before *m_tlsOptions is dereferenced below.
    if (!checkCreateTlsOptions()) {
        sendFatalAlert(80, ep, log);
        sp.m_connectFailReason = 100;
        return false;
    }
    setTlsNegotiatedInfo(*m_serverHello, tls);
    setTlsNegotiatedInfo(*m_serverHello, *m_tlsOptions);
    // The ServerHello object is complete at this point, with the client's own session id in it. A
    // resumed session needs no certificate, no key exchange and no CertificateRequest, so none of
    // the flight below is built.
    if (resume)
        return svrResumeSession(kept, ep, tls, maxWaitMs, sp, log);

    // The builders append their messages one after the other to this buffer, header included. The
    // flight can then be hashed in one step and sent in one step, in the same order.
    DataBuffer flight;
    buildServerHelloMessage(flight, log);
    buildCertificatesMessage(&chain, flight, log);
    // Only ECDHE needs this message, to deliver the server's point. With RSA key transport the
    // client encrypts to the key in the certificate, and the message is left out.
    if (isEcdheSuite(m_serverHello->m_cipherSuite) && !buildServerKeyExchangeMessage(chain, flight, log)) {
        sendFatalAlert(80, ep, log);
        sp.m_connectFailReason = 118;
        return false;
    }
    buildCertificateRequestMessage(flight, log);
    // ServerHelloDone has no body, so its header with length 0 is the whole message.
    TlsHandshakeMessage::appendHeader(TlsHandshakeMessage::kServerHelloDone, 0, flight);
    // What is hashed are the handshake headers and bodies without record headers. It has to be
    // done before any answer from the client is hashed, since both sides must hash the messages in
    // the order they were exchanged.
    hashHandshakeData(flight.getData2(), flight.getSize());
    if (!sendHandshakeMessages(flight, m_majorVersion, m_minorVersion, ep, maxWaitMs, sp, log)) {
        setReasonIfUnset(sp, 120);
        return false;
    }
    if (log.m_verboseTls)
        log.LogInfo("Sent handshake messages up to and including ServerHelloDone.");
    // RFC 5246 7.3: the client's flight starts with its Certificate
    // (CertificateUrl in its place) or its ClientKeyExchange.
    m_peerMayNext = typeBit(TlsHandshakeMessage::kCertificate) | typeBit(TlsHandshakeMessage::kCertificateUrl) |
                    typeBit(TlsHandshakeMessage::kClientKeyExchange);

    // One summary serves all the reads below. It counts messages that have arrived, perhaps
    // several in one record, and the code lowers the count each time it takes one off the queue.
    TlsIncomingSummary sum;
    if (!readHandshakeMessages(sum, false, ep, sp, maxWaitMs, log)) {
        setReasonIfUnset(sp, 109);
        return false;
    }
    // This message is optional: a client that was not asked for a certificate starts with the
    // ClientKeyExchange. In that case the block is skipped and no second read is needed.
    uint32_t next = nextHandshakeMessageType();
    if (next == TlsHandshakeMessage::kCertificateUrl || next == TlsHandshakeMessage::kCertificate) {
        if (next == TlsHandshakeMessage::kCertificateUrl) {
            LogContextExitor c(log, "handleClientCertUrl");
            svrProcessCertificateUrl(ep, log);
        }
        else {
            LogContextExitor c(log, "handleClientCert");
            if (!svrProcessCertificate(ep, log)) {
                sp.m_connectFailReason = 102;
                return false;
            }
        }
        // The message just handled no longer waits in the queue, so it leaves the count too,
        // before the summary goes into the next read. The test keeps the count from going below
        // zero.
        if (sum.m_numHandshake)
            --sum.m_numHandshake;
        if (!readHandshakeMessages(sum, false, ep, sp, maxWaitMs, log)) {
            setReasonIfUnset(sp, 109);
            return false;
        }
    }
    if (nextHandshakeMessageType() != TlsHandshakeMessage::kClientKeyExchange) {
        log.LogError("Expected to receive the ClientKeyExchange message.");
        sendFatalAlert(10, ep, log);
        sp.m_connectFailReason = 102;
        return false;
    }
    // Decrypts or computes the pre-master secret and, through finishServerKeyExchange, hashes the
    // messages so far and derives the master secret. The functions below rely on all three having
    // happened.
    if (!svrProcessClientKeyExchange(ep, chain, log)) {
        sp.m_connectFailReason = 123;
        return false;
    }
    if (sum.m_numHandshake)
        --sum.m_numHandshake;
    // The argument is true from here on: this read may come back without a queued message, because
    // a client that has no certificate goes straight to its ChangeCipherSpec.
    if (!readHandshakeMessages(sum, true, ep, sp, maxWaitMs, log)) {
        setReasonIfUnset(sp, 109);
        return false;
    }
    // A message in the queue at this point can only be a CertificateVerify. Once it has been
    // checked, one more read is needed to reach the ChangeCipherSpec behind it.
    if (m_handshakeQueue.getSize()) {
        if (nextHandshakeMessageType() != TlsHandshakeMessage::kCertificateVerify) {
            sendFatalAlert(10, ep, log);
            sp.m_connectFailReason = 102;
            return false;
        }
        if (!svrProcessCertificateVerify(ep, log)) {
            sp.m_connectFailReason = 124;
            return false;
        }
        if (sum.m_numHandshake)
            --sum.m_numHandshake;
        if (!readHandshakeMessages(sum, true, ep, sp, maxWaitMs, log)) {
            setReasonIfUnset(sp, 109);
            return false;
        }
    }
    else if (m_clientCertificates && m_clientCertificates->getNumCertificates()) {
        // A client that presents a certificate proves it holds the key.
        log.LogError("The client sent a certificate but no CertificateVerify.");
        sendFatalAlert(10, ep, log);
        sp.m_connectFailReason = 124;
        return false;
    }
    // Hashes what is still pending, so that the transcript is complete before the client's
    // Finished is checked against it. After a CertificateVerify the buffer is already empty, as
    // svrProcessCertificateVerify hashes and clears it.
    hashHandshakeData(m_pendingHandshakeBytes.getData2(), m_pendingHandshakeBytes.getSize());
    m_pendingHandshakeBytes.clear();
    // The client's Finished is encrypted under the new keys, and the ChangeCipherSpec marks where
    // they begin. Without it the incoming side must not be switched.
    if (!m_ccsReceived) {
        log.LogError("Did not receive the expected ChangeCipherSpec");
        sendFatalAlert(10, ep, log);
        sp.m_connectFailReason = 102;
        return false;
    }
    if (log.m_verboseTls)
        log.LogInfo("ChangeCipherSpec has been received.");
    // Needs the master secret from svrProcessClientKeyExchange and both randoms. It comes before
    // the switch below because the parameters installed there have to hold the derived keys.
    if (!derive_keys(ep, tls, false, log)) {
        log.LogError("Failed to derive keys.");
        sp.m_connectFailReason = 100;
        return false;
    }
    if (log.m_verboseTls)
        log.LogInfo("Derived keys.");
    // From this call on, incoming records are read with the new keys. The pending slot then gets a
    // fresh object, so that a later key change does not write into the parameters now in use.
    installNewIncomingParams(m_pendingReadParams);
    m_pendingReadParams = TlsSecurityParams::createNewObject();
    if (log.m_verboseTls)
        log.LogInfo("Installed new incoming security params.");
    // Only the Finished may come now: the record layer refuses anything
    // else with alert 10.
    if (!checkPeerFinished(true, sum, ep, tls, maxWaitMs, sp, log))
        return false;
    // In a full handshake the server's Finished goes last and covers the client's as well.
    // Swapping these two steps would give the two sides different verify data.
    if (!sendCcsAndFinished(false, false, ep, tls, maxWaitMs, sp, log))
        return false;
    if (log.m_verboseTls)
        log.LogInfo("Handshake completed successfully.");
    // Set only after both Finished messages: until then nothing has shown that the two sides saw
    // the same handshake.
    m_handshakeComplete = true;
    m_sessionEstablished = true;
    saveSecureRenegInfo(false, log);
    const TlsGroup* g = m_kexGroup ? TlsTables::group((uint16_t)m_kexGroup) : nullptr;
    tls.m_tlsKeyExchangeGroup.setString(g ? g->name : "");
    // The session is stored last of all, so a handshake that failed at some earlier step leaves
    // nothing that could be resumed.
    svrKeepSession(log);
    return true;
}

// Decides whether the session id in the ClientHello may shorten the handshake. The answer is false
// when there is no store, no id, no such session or one that does not fit this hello. kept may
// already have been filled when a later test refuses, so the caller uses it only after true.
bool TlsProtocol::svrFindSession(_clsTls& tls, TlsServerSessions::Session& kept, LogBase& log)
{
    const TlsClientHello& ch = *m_clientHello;
    if (!m_serverSessions || ch.m_sessionId.getSize() == 0 || !m_serverSessions->findSession(ch.m_sessionId, kept))
        return false;
    // RFC 5246 7.4.1.2: the session's version and suite, which the client
    // offers again and this server still allows; RFC 7627 5.3: made with
    // the extended master secret exactly when the new hello offers it.
    const TlsSuite* suite = TlsTables::suite(kept.suite);
    // The suites this server allows now, not at the time the session was made: a suite that has
    // since been switched off must not come back through an old session. The list is built with a
    // quiet log, as chooseServerSuite builds it again for a full handshake.
    std::vector<uint16_t> mine;
    LogNull quiet;
    offeredSuites(tls, mine, quiet);
    bool allowed = false;
    for (uint16_t id : mine)
        allowed = allowed || id == kept.suite;
    // Gives the first obstacle found, or nullptr if there is none. A session of TLS 1.2 holds
    // 0x0303; if the client and server now agree on minor version 2, the comparison is with 0x0302
    // and the session is refused. The extended master secret is tested by the same condition
    // buildServerHello applies, so that a resumed ServerHello announces what the session really
    // has.
    const char* refused = kept.version != (0x0300 | m_minorVersion) ? "The session was made under another version."
                          : !suite || !allowed || !TlsTables::listHas(ch.m_cipherSuites, kept.suite)
                              ? "The session's suite is not offered or not allowed."
                          : kept.extendedMasterSecret != (ch.m_extendedMasterSecret && m_minorVersion >= 1)
                              ? "The session and the hello differ in the extended master secret."
                              : nullptr;
    if (refused) {
        if (log.m_verboseTls) {
            log.LogInfo(refused);
            log.LogInfo("Not resuming the session the client offers: a full handshake.");
        }
        return false;
    }
    return true;
}

// Takes the peer's last flight in an abbreviated handshake: waits for the ChangeCipherSpec,
// switches the incoming side to the pending keys, then checks the Finished with them. The keys
// must have been derived beforehand, as nothing here does so.
bool TlsProtocol::readPeerCcsAndFinished(bool peerIsClient, TlsIncomingSummary& sum, TlsEndpoint& ep, _clsTls& tls,
                                         uint32_t timeoutMs, SocketParams& sp, LogBase& log)
{
    m_peerCcsNext = true;
    if (!readHandshakeMessages(sum, true, ep, sp, timeoutMs, log)) {
        setReasonIfUnset(sp, 109);
        return false;
    }
    if (!m_ccsReceived) {
        log.LogError("Did not receive the expected ChangeCipherSpec");
        sendFatalAlert(10, ep, log);
        sp.m_connectFailReason = 102;
        return false;
    }
    // This ChangeCipherSpec has been dealt with, so checkPeerFinished receives a summary that no
    // longer counts it.
    sum.m_numCcs = 0;
    // The switch belongs between the ChangeCipherSpec and the Finished: earlier, the
    // ChangeCipherSpec itself would be read with the wrong keys; later, the Finished would be.
    installNewIncomingParams(m_pendingReadParams);
    m_pendingReadParams = TlsSecurityParams::createNewObject();
    return checkPeerFinished(peerIsClient, sum, ep, tls, timeoutMs, sp, log);
}

// Completes a handshake from a stored master secret. Only the secret is reused: the record keys
// also depend on the two randoms, which are new, so they differ from those of the first
// connection. In contrast to the full handshake, the server's Finished goes out before the
// client's is read.
bool TlsProtocol::svrResumeSession(const TlsServerSessions::Session& kept, TlsEndpoint& ep, _clsTls& tls,
                                   uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "svrResumeSession");
    // RFC 5246 7.3: ServerHello with the session's id, then the server's
    // ChangeCipherSpec and Finished; the client answers with its own.
    DataBuffer flight;
    buildServerHelloMessage(flight, log);
    hashHandshakeData(flight.getData2(), flight.getSize());
    if (!sendHandshakeMessages(flight, m_majorVersion, m_minorVersion, ep, maxWaitMs, sp, log)) {
        setReasonIfUnset(sp, 120);
        return false;
    }
    // Cleared first because append adds to what is there; a secret left from before would make the
    // buffer longer than 48 bytes. The secret must be in place before sendCcsAndFinished, whose
    // Finished is computed from it.
    m_masterSecret.secureClear();
    m_masterSecret.append(kept.secret);
    if (!sendCcsAndFinished(false, true, ep, tls, maxWaitMs, sp, log))
        return false;
    // An empty mask: between the server's Finished and the client's ChangeCipherSpec no handshake
    // message is due.
    m_peerMayNext = 0;
    TlsIncomingSummary sum;
    if (!readPeerCcsAndFinished(true, sum, ep, tls, maxWaitMs, sp, log))
        return false;
    // The client sends no certificate when it resumes, so those it proved itself with in the full
    // handshake are restored from the session. This waits until its Finished shows that it knows
    // the master secret, and a failure ends the handshake rather than going on without the
    // client's identity.
    if (!kept.clientCerts.empty() && !tls13TakeCertificates(kept.clientCerts, m_clientCertificates, log)) {
        sendFatalAlert(80, ep, log);
        sp.m_connectFailReason = 100;
        return false;
    }
    m_sessionReused = true;
    log.LogInfo("Resumed the TLS session (abbreviated handshake).");
    m_handshakeComplete = true;
    m_sessionEstablished = true;
    saveSecureRenegInfo(false, log);
    // No key exchange took place in this handshake, so there is no group to report.
    tls.m_tlsKeyExchangeGroup.clear();
    return true;
}

// Stores a finished full handshake under the id its ServerHello carried. It returns nothing and
// does not affect the connection: if storing fails, the client merely goes through a full
// handshake next time.
void TlsProtocol::svrKeepSession(LogBase& log)
{
    // The id is empty if chooseServerSuite could not draw a random one, and the client then has
    // nothing to ask for later. A master secret is 48 bytes in these versions; any other size
    // means there is no complete one to keep.
    if (!m_serverSessions || !m_serverHello || m_serverHello->m_sessionId.getSize() == 0 ||
        m_masterSecret.getSize() != 48)
        return;
    TlsServerSessions::Session s;
    // Version and suite are stored in the form svrFindSession compares: minor version 3 becomes
    // 0x0303, and the suite bytes 0xC0 0x2F become 0xC02F.
    s.version = (uint16_t)(0x0300 | m_minorVersion);
    s.suite = (uint16_t)((m_serverHello->m_cipherSuite[0] << 8) | m_serverHello->m_cipherSuite[1]);
    s.extendedMasterSecret = m_extendedMasterSecret;
    s.secret.append(m_masterSecret);
    s.createdMs = TlsServerSessions::nowMs();
    // The certificates are copied as DER bytes, in the order the client sent them, so the session
    // does not depend on m_clientCertificates, which is deleted when another Certificate message
    // is processed.
    for (int i = 0; m_clientCertificates && i < m_clientCertificates->getNumCertificates(); ++i)
        if (VornX509* c = m_clientCertificates->getCertificate(i, log))
            s.clientCerts.emplace_back((const char*)c->getDer().getData2(), c->getDer().getSize());
    if (!m_serverSessions->storeSession(m_serverHello->m_sessionId, s) && log.m_verboseTls)
        log.LogInfo("The session could not be kept for resumption.");
}

// Waits for the client's first message, which processClientHello has parsed and queued by the time
// the read returns, and makes it the current m_clientHello. On success its raw bytes are in the
// transcript and the pending buffer is empty.
bool TlsProtocol::svrReadClientHello(bool initial, TlsEndpoint& ep, uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "svrReadClientHello");
    TlsIncomingSummary sum;
    if (!readHandshakeMessages(sum, false, ep, sp, maxWaitMs, log))
        return false;
    // The member owns the hello. The previous one is freed here and replaced by the one from the
    // queue, or by null if the queued message is something else.
    delete m_clientHello;
    m_clientHello = dqClientHello(log);
    if (!m_clientHello) {
        log.LogError("Expected ClientHello but did not receive it.");
        sendFatalAlert(10, ep, log);
        return false;
    }
    if (log.m_verboseTls)
        log.LogInfo("Received ClientHello!");
    // RFC 5746 3.6: on a first handshake renegotiation_info must be empty.
    if (initial && m_clientHello->m_renegotiatedConnection.getSize()) {
        log.LogError("The first ClientHello carries a renegotiation_info that is not empty.");
        sendFatalAlert(40, ep, log);
        return false;
    }
    // Hashed as received, not rebuilt from the parsed fields, since the client hashed exactly
    // these bytes. This has to happen before the ServerHello is hashed.
    hashHandshakeData(m_pendingHandshakeBytes.getData2(), m_pendingHandshakeBytes.getSize());
    m_pendingHandshakeBytes.clear();
    return true;
}

// Parses the body from front to back and queues the result for svrReadClientHello. Throughout, pos
// stays at or below len, and each length is tested as len - pos before the bytes behind it are
// touched; written that way round, neither a large length field nor the unsigned subtraction can
// wrap.
bool TlsProtocol::processClientHello(const unsigned char* body, uint32_t len, TlsEndpoint&, LogBase& log)
{
    LogContextExitor ctx(log, "processClientHello");
    // Whatever does not parse as RFC 5246 7.4.1.2 writes it is a
    // decode_error, the alert the dispatch sends.
    auto fail = [&](const char* msg) {
        log.LogError(msg);
        m_parseAlert = 50;
        return false;
    };
    if (!body || len == 0)
        return fail("Zero-length ClientHello");
    // Held by the smart pointer so that every early return frees the half-filled hello; only the
    // last line gives it up to the queue.
    std::unique_ptr<TlsClientHello> h(TlsClientHello::createNewObject());
    if (!h)
        return queueMessage(nullptr);
    unsigned pos = 0;
    StringBuffer err;
    if (!parseHelloStart("ClientHello", body, len, h->m_majorVersion, h->m_minorVersion, h->m_random, h->m_sessionId, pos,
                         err, log))
        return fail(err.getString());
    if (len - pos < 2)
        return fail("ClientHello too short (4).");
    // The length counts bytes, not suites: 0x00 0x1C means 28 bytes, or 14 suites. That is why an
    // odd value is refused below and the log call gets half the size.
    unsigned csLen = ((unsigned)body[pos] << 8) | body[pos + 1];
    pos += 2;
    if (len - pos < csLen)
        return fail("ClientHello too short (5).");
    if (csLen == 0 || (csLen & 1))
        return fail("The ClientHello's cipher-suite list is empty or of odd length.");
    h->m_cipherSuites.append(body + pos, csLen);
    pos += csLen;
    // TLS_EMPTY_RENEGOTIATION_INFO_SCSV (RFC 5746) stands for an empty
    // renegotiation_info; openssl's client sends only that.
    for (unsigned i = 0; i + 1 < h->m_cipherSuites.getSize(); i += 2)
        if (h->m_cipherSuites.byteAt(i) == 0x00 && h->m_cipherSuites.byteAt(i + 1) == 0xFF)
            h->m_renegotiationInfo = true;
    if (log.m_verboseTls)
        logCipherSuites(h->m_cipherSuites.getData2(), h->m_cipherSuites.getSize() / 2, log);
    // The first half ensures that the count byte itself is there before it is read, the second
    // that as many bytes follow it. With 2 bytes left and a count of 1, 2 - 1 is not less than 1
    // and the list is accepted.
    if (len - pos < 1 || len - pos - 1 < body[pos])
        return fail("ClientHello too short (6).");
    unsigned ncm = body[pos];
    if (log.m_verboseTls)
        log.LogDataUint32("numCompressionMethods", ncm);
    if (ncm == 0)
        return fail("The ClientHello lists no compression method.");
    h->m_compressionMethods.append(body + pos + 1, ncm);
    pos += 1 + ncm;
    // A hello may also end right after the compression methods, as clients without extensions send
    // it; then neither branch runs and pos equals len. A single leftover byte, or two that are not
    // both zero, also skips both branches and is refused by the test for trailing bytes below.
    if (len - pos == 2 && body[pos] == 0 && body[pos + 1] == 0) {
        pos += 2;  // an empty extensions block
    }
    else if (len - pos >= 3) {
        unsigned extLen = ((unsigned)body[pos] << 8) | body[pos + 1];
        pos += 2;
        if (log.m_verbose)
            log.LogDataUint32("clientHelloExtensionsLen", extLen);
        // Both bounds apply after the two length bytes have been passed. The lower one is the
        // smallest extension possible: two bytes of type and two of length with an empty body.
        if (extLen > len - pos || extLen < 4)
            return fail("ClientHello extensions are malformed.");
        std::vector<TlsHelloExtension> exts;
        uint32_t twice = 0;
        // Splits the block into its extensions and refuses a repeated type. As a result each
        // branch of the loop below runs at most once per hello, and its append calls cannot join
        // two lists together.
        HelloExtWalk walk = walkHelloExtensions(body + pos, extLen, log.m_verbose != 0, exts, twice, log);
        if (walk == kExtTwice) {
            log.LogDataUint32("extensionType", twice);
            return fail("The ClientHello carries the same extension twice.");
        }
        if (walk != kExtOk)
            return fail("ClientHello extensions are malformed.");
        // A type without a branch here is passed over silently, as TLS requires of a server, so
        // that clients can offer extensions it does not know.
        for (const TlsHelloExtension& e : exts) {
            if (e.type == 41) {
                // RFC 8446 4.2.11: pre_shared_key comes last.
                if (&e != &exts.back()) {
                    m_parseAlert = 47;
                    return fail("The ClientHello's pre_shared_key is not its last extension.");
                }
                if (!Tls13Messages::parsePreSharedKey(e.data, e.len, h->m_pskIdentities, h->m_pskBinders,
                                                      h->m_pskBindersLen))
                    return fail("The ClientHello's pre_shared_key is malformed.");
            }
            else if (e.type == 45) {
                if (!Tls13Messages::parsePskModes(e.data, e.len, h->m_pskModes))
                    return fail("The ClientHello's psk_key_exchange_modes is malformed.");
                // Presence is recorded apart from the content, so that later code can tell an
                // extension that was sent from one that was not without looking at the list.
                h->m_hasPskModes = true;
            }
            else if (e.type == 0xFF01) {
                // renegotiated_connection with its one-byte length.
                if (e.len == 0 || e.data[0] != e.len - 1)
                    return fail("Error in renegotiate extension data.");
                h->m_renegotiationInfo = true;
                // On a first handshake the extension is the single byte 0x00: e.len is 1, the byte
                // equals e.len - 1, and nothing is appended. svrReadClientHello insists on that
                // empty value for an initial hello.
                h->m_renegotiatedConnection.append(e.data + 1, e.len - 1);
            }
            else if (e.type == 13) {
                // RFC 5246 7.4.1.4.1: a vector of two-byte schemes.
                unsigned n = e.len >= 2 ? ((unsigned)e.data[0] << 8) | e.data[1] : 1;
                // n is 1 when the body is too short to hold its own length field. Being odd, it
                // fails this test whatever e.len - 2 comes to. A valid body of 10 bytes has n = 8,
                // which is four schemes.
                if (n != e.len - 2 || (n & 1) || n == 0)
                    return fail("The ClientHello's signature_algorithms is malformed.");
                h->m_signatureAlgorithms = true;
                h->m_sigSchemes.append(e.data + 2, n);
            }
            else if (e.type == 10) {
                // Same layout and same test as for the signature schemes: a two-byte length, then
                // two-byte group ids, with 1 standing for a body that is too short.
                unsigned n = e.len >= 2 ? ((unsigned)e.data[0] << 8) | e.data[1] : 1;
                if (n != e.len - 2 || (n & 1) || n == 0)
                    return fail("The ClientHello's supported_groups is malformed.");
                h->m_supportedGroups.append(e.data + 2, n);
            }
            else if (e.type == 11) {
                // This list has a one-byte length and one-byte entries. e.len is tested for 0
                // before the first byte is read, and a length of 1 would be an empty list, which
                // is refused too.
                if (e.len == 0 || e.data[0] != e.len - 1 || e.len == 1)
                    return fail("The ClientHello's ec_point_formats is malformed.");
                h->m_pointFormats.append(e.data + 1, e.len - 1);
            }
            else if (e.type == 23) {
                // This extension works by its presence alone, so a body of any size is malformed.
                if (e.len != 0)
                    return fail("The ClientHello's extended_master_secret is not empty.");
                h->m_extendedMasterSecret = true;
            }
            else if (e.type == 43) {
                if (!Tls13Messages::parseClientVersions(e.data, e.len, h->m_tls13Versions))
                    return fail("The ClientHello's supported_versions is malformed.");
            }
            else if (e.type == 51) {
                if (!Tls13Messages::parseClientKeyShares(e.data, e.len, h->m_keyShares)) {
                    m_parseAlert = 47;
                    return fail("The ClientHello's key_share is malformed.");
                }
                h->m_hasKeyShare = true;
            }
            else if (e.type == 5) {
                h->m_statusRequest = true;
            }
        }
        pos += extLen;
    }
    // The parts must add up to the message exactly. Bytes that no field accounts for are refused
    // rather than ignored, although they would have gone into the transcript.
    if (pos != len) {
        log.LogDataUint32("numTrailingBytes", len - pos);
        return fail("The ClientHello has bytes after its extensions.");
    }
    if (log.m_verboseTls) {
        log.LogInfo("Queueing ClientHello message.");
        log.LogInfo("ClientHello is OK.");
    }
    return queueMessage(h.release());
}

// Settles the version for TLS 1.2 and below and leaves it in m_majorVersion and m_minorVersion. It
// sends the fitting alert itself on each refusal, so the caller only records the reason.
bool TlsProtocol::svrChooseProtocolVersion(TlsEndpoint& ep, uint32_t, SocketParams&, LogBase& log)
{
    LogContextExitor ctx(log, "svrChooseProtocolVersion");
    if (!m_clientHello) {
        log.LogError("No ClientHello available.");
        sendFatalAlert(80, ep, log);
        return false;
    }
    // A client offering a version above those this server knows gets the
    // highest one the server allows (RFC 5246 E.1): 3.4 and 4.1 alike stand
    // above 3.3. One below SSL 3.0 speaks nothing the server does.
    uint32_t cmaj = m_clientHello->m_majorVersion;
    // For a major version above 3 the minor number means nothing here, so it is replaced by one
    // above every limit. Taken literally, 4.0 would look like minor version 0, which is SSL 3.0.
    uint32_t cmin = cmaj > 3 ? 0xFF : m_clientHello->m_minorVersion;
    // Until a version is agreed, an alert goes out in the client's version
    // (a client that speaks only that one reads no other).
    m_majorVersion = 3;
    // Provisional, and limited to 0 through 3: a client of 3.1 gets alerts marked 3.1, one of 3.4
    // or 4.0 gets 3.3, and one below major version 3 gets 3.0.
    m_minorVersion = cmaj < 3 ? 0 : cmin < 3 ? cmin : 3;
    // Used for every refusal that is about the version itself; alert 70 is protocol_version. The
    // limit is logged only when a name for it is given.
    auto refuse = [&](const char* msg, const char* limitName, uint32_t limit) {
        log.LogError(msg);
        if (limitName)
            log.LogDataUint32(limitName, limit);
        log.LogDataUint32("clientMajorVersion", cmaj);
        log.LogDataUint32("clientMaxMinorVersion", m_clientHello->m_minorVersion);
        sendFatalAlert(70, ep, log);
        return false;
    };
    if (cmaj < 3)
        return refuse("Unexpected SSL/TLS major version number.", nullptr, 0);
    // TLS_FALLBACK_SCSV (RFC 7507): a client that retried below what it
    // and this server can speak has been pushed down by someone between.
    const DataBuffer& cs = m_clientHello->m_cipherSuites;
    // The marker travels in the suite list and may stand anywhere in it. A client that sends it
    // with minor version 3 is refused while the server's maximum is 4, and accepted when the
    // maximum is 3. The alert is 86, inappropriate_fallback, which tells the client that a higher
    // version would have worked.
    for (unsigned i = 0; i + 1 < cs.getSize(); i += 2) {
        if (cs.byteAt(i) == 0x56 && cs.byteAt(i + 1) == 0x00 && cmin < m_maxMinorVersion) {
            log.LogError("The client signals a fallback to a version below the highest the server supports.");
            log.LogDataUint32("clientMinorVersion", cmin);
            log.LogDataUint32("serverMaxMinorVersion", m_maxMinorVersion);
            sendFatalAlert(86, ep, log);
            return false;
        }
    }
    // With an exact version the lower bound is the maximum itself, which leaves one version that
    // can be agreed.
    uint32_t lowest = m_exactVersion ? m_maxMinorVersion : m_minMinorVersion;
    if (cmin < lowest)
        return refuse("Server requires higher TLS version than what client can accept.",
                      m_exactVersion ? "reqMinorVersion" : "minMinorVersion", lowest);
    m_majorVersion = 3;
    // The lower of the two maxima. 0xFF, standing for a major version above 3, thus becomes the
    // server's own maximum.
    m_minorVersion = cmin < m_maxMinorVersion ? cmin : m_maxMinorVersion;
    // RFC 8446 4.2.1: a hello with supported_versions is answered with one
    // it lists, whatever its legacy version says.
    const std::vector<uint16_t>& listed = m_clientHello->m_tls13Versions;
    if (!listed.empty()) {
        uint32_t best = 0;
        bool found = false;
        // Looks for the highest listed version within the server's limits, whatever order the
        // client wrote them in. The bound of 3 is there because TLS 1.3 is handled before this
        // function is called. From 0x0304, 0x0303, 0x0302 with a maximum of 4 it picks 3; entries
        // whose high byte is not 3 are skipped.
        for (uint16_t v : listed)
            if ((v >> 8) == 3 && (v & 0xFF) >= lowest && (v & 0xFF) <= m_maxMinorVersion && (v & 0xFF) <= 3 &&
                (!found || (v & 0xFF) > best)) {
                best = v & 0xFF;
                found = true;
            }
        if (!found)
            return refuse("The client's supported_versions names no version this server allows.", "minMinorVersion",
                          lowest);
        m_minorVersion = best;
    }
    return true;
}

// Fills in the ServerHello object and the state that goes with it, namely suite, PRF size, key
// exchange group and extended master secret; buildServerHelloMessage turns it into bytes. Nothing
// is sent here: on failure the caller sends the alert left in the last but one argument.
bool TlsProtocol::buildServerHello(_clsTls& tls, SharedCertChain& chain, const TlsServerSessions::Session* resume,
                                   uint32_t& alert, LogBase& log)
{
    // The default, internal_error, holds for every failure that does not name a better alert
    // below.
    alert = 80;
    LogContextExitor ctx(log, "buildServerHello");
    if (!m_clientHello) {
        log.LogError("Cannot build ServerHello, no ClientHello is available.");
        return false;
    }
    delete m_serverHello;
    m_serverHello = TlsServerHello::createNewObject();
    if (!m_serverHello)
        return false;
    // Folds the version into one number, so 3.0 through 3.3 become 30 through 33. Refusing 29 and
    // below and lowering anything above 33 keeps v - 30 within the four names of the table below.
    uint32_t v = m_majorVersion * 10 + m_minorVersion;
    if (v <= 29) {
        log.LogError("SSL v2.0 not supported.");
        return false;
    }
    // Reached when the agreed minor version is 4, for example with a client whose legacy version
    // is above 3.3. This path can serve no more than TLS 1.2, so the version is lowered before it
    // is written into the hello.
    if (v > 33) {
        m_majorVersion = 3;
        m_minorVersion = 3;
        v = 33;
    }
    if (log.m_verboseTls) {
        static const char* const kChoose[] = { "Choosing SSL 3.0", "Choosing TLS 1.0", "Choosing TLS 1.1",
                                               "Choosing TLS 1.2" };
        log.LogInfo(kChoose[v - 30]);
    }
    m_serverHello->m_majorVersion = m_majorVersion;
    m_serverHello->m_minorVersion = m_minorVersion;
    if (!createRandom(m_serverHello->m_random, log))
        return false;
    // RFC 8446 4.1.3: a server that could speak TLS 1.3 says in its random
    // that it answered with less, so a client that offered 1.3 sees a
    // downgrade made by someone between.
    if (m_maxMinorVersion >= 4)
        std::memcpy(m_serverHello->m_random.getData2() + 24,
                    m_minorVersion == 3 ? Tls13Messages::kDowngradeTls12 : Tls13Messages::kDowngradeTls11, 8);
    bool chosen;
    if (resume) {
        // The suite id goes back to its two wire bytes, high byte first. The table lookup must
        // succeed as well, because the PRF size is taken from that entry.
        unsigned char b[2] = { (unsigned char)(resume->suite >> 8), (unsigned char)resume->suite };
        const TlsSuite* t = TlsTables::suite(resume->suite);
        chosen = t && pickCipherSuite(b, log);
        if (chosen)
            m_prfBits = t->prfBits;
        // Echoing the client's own id is how it learns that the server agreed to resume. A
        // different id or an empty one would announce a full handshake.
        m_serverHello->m_sessionId.append(m_clientHello->m_sessionId);
        m_serverHello->m_resumes = true;
    }
    else {
        chosen = chooseServerSuite(tls, chain, log);
        // A fresh id names the session for the client's next connection.
        if (chosen && m_serverSessions && !VornRand::randomBytes2(32, m_serverHello->m_sessionId, log))
            m_serverHello->m_sessionId.clear();
    }
    // Both branches end here, and alert 40 is handshake_failure. A session suite that cannot be
    // picked fails the handshake; there is no return to the full one at this point.
    if (!chosen) {
        log.LogError("Unable to select suitable cipher suite.");
        alert = 40;
        return false;
    }
    const DataBuffer& cm = m_clientHello->m_compressionMethods;
    bool hasNull = false;
    // Method 0 may stand anywhere in the client's list. It is the only one this server answers
    // with, whatever else is offered.
    for (unsigned i = 0; i < cm.getSize(); ++i)
        if (cm.byteAt(i) == 0)
            hasNull = true;
    if (!hasNull) {
        // A well-formed list without the one method every TLS peer has.
        log.LogError("Unable to select suitable compression method.");
        alert = 47;
        return false;
    }
    m_serverHello->m_compressionMethod = 0;
    // RFC 7627 5.2: used whenever the client offers it (a resumed session
    // has it exactly then).
    m_extendedMasterSecret = m_clientHello->m_extendedMasterSecret && m_minorVersion >= 1;
    // The member steers the computation of the master secret and the extension written later, the
    // hello's copy records what was announced. SSL 3.0, minor version 0, does without it.
    m_serverHello->m_extendedMasterSecret = m_extendedMasterSecret;
    return true;
}

// Walks the server's own list in its order and takes the first suite that the certificate's key,
// the agreed version, the common groups and the client all allow; the client's order does not
// count. On success m_prfBits and m_kexGroup are set to match the suite.
bool TlsProtocol::chooseServerSuite(_clsTls& tls, SharedCertChain& chain, LogBase& log)
{
    _vnPublicKey key;
    // A certificate that cannot be read and a key of an unsupported type both come out as 0 and
    // end the search, since every suite considered below is authenticated by that key.
    int kind = serverCertKey(chain, key, log) ? TlsSignature::keyKind(key) : 0;
    if (!kind) {
        log.LogError("The server certificate has no RSA, EC or Ed25519 key.");
        return false;
    }
    // Ed25519 signs the ECDHE_ECDSA suites' ServerKeyExchange (RFC 8422 5.4).
    TlsAuthKind auth = kind == kSigRsa || kind == kSigRsaPss ? kAuthRsa : kAuthEcdsa;
    const char* keyType = kind == kSigEcdsa ? "ECDSA" : kind == kSigEd25519 ? "Ed25519" : "RSA";
    if (log.m_verboseTls)
        log.LogData("serverKeyType", keyType);
    // The client's groups; without supported_groups a client of ECDHE
    // suites gets secp256r1, the curve every one of them has (RFC 8422 5.1).
    DataBuffer clientGroups(m_clientHello->m_supportedGroups);
    // Appended to a copy, so the hello keeps showing that the client sent no groups.
    if (clientGroups.getSize() == 0)
        clientGroups.appendUint16_be(0x0017);
    const TlsGroup* group = nullptr;
    unsigned ng;
    const TlsGroup* groups = TlsTables::groups(ng);
    // The server's table decides the preference: the first of its groups usable in TLS 1.2 that
    // the client also lists. If there is none, group stays null, which rules out the ECDHE suites
    // while RSA key transport remains possible.
    for (unsigned i = 0; i < ng && !group; ++i)
        if (groups[i].tls12 && TlsTables::listHas(clientGroups, groups[i].id))
            group = &groups[i];
    std::vector<uint16_t> mine;
    offeredSuites(tls, mine, log);
    for (uint16_t id : mine) {
        const TlsSuite* t = TlsTables::suite(id);
        // The server agrees keys by RSA key transport and ECDHE; a suite
        // is chosen only where its certificate can serve it.
        if (!t || t->auth != auth || !t->usableAt(m_minorVersion) || t->kx == kKxDhe || t->isTls13())
            continue;
        // This also guarantees that group is not null where its id is read further down.
        if (t->kx == kKxEcdhe && !group)
            continue;
        // An Ed25519 or RSASSA-PSS key only signs, and only under TLS 1.2's
        // signature schemes.
        if ((kind == kSigEd25519 || kind == kSigRsaPss) && (t->kx == kKxRsa || m_minorVersion < 3))
            continue;
        unsigned char b[2] = { (unsigned char)(id >> 8), (unsigned char)id };
        // Called last, once the server's own conditions are met. A refusal only moves on to the
        // next suite, so one that does not suit the client does not end the search.
        if (!pickCipherSuite(b, log))
            continue;
        m_prfBits = t->prfBits;
        // buildServerKeyExchangeMessage makes its key share in this group. With RSA key transport
        // the value is 0 and that function is not called.
        m_kexGroup = t->kx == kKxEcdhe ? group->id : 0;
        return true;
    }
    // Logged even without verbose logging, because the usual question after this failure is
    // whether the certificate's key type fits the suites the client offered.
    log.LogData("serverKeyType", keyType);
    return false;
}

// Writes the object made by buildServerHello in wire order and appends it to out, behind whatever
// is there already. The body is built separately first, since the header in front of it carries
// its size.
bool TlsProtocol::buildServerHelloMessage(DataBuffer& out, LogBase& log)
{
    DataBuffer body;
    body.appendChar((unsigned char)m_majorVersion);
    body.appendChar((unsigned char)m_minorVersion);
    body.append(m_serverHello->m_random);
    // The length takes one byte, which suffices: a session id is at most 32 bytes, and one drawn
    // by chooseServerSuite is exactly that long.
    body.appendChar((unsigned char)m_serverHello->m_sessionId.getSize());
    body.append(m_serverHello->m_sessionId);
    body.append(m_serverHello->m_cipherSuite, 2);
    body.appendChar(0);
    DataBuffer ext;
    // Answered only if the client signalled support, by the extension or by the suite value that
    // stands for it; a server may not send an extension the client did not ask for.
    if (m_clientHello->m_renegotiationInfo) {
        DataBuffer reneg;
        // The client's verify data followed by the server's. If both are empty the extension is FF
        // 01 00 01 00. With 12 bytes each, the inner length is 24 (0x18) and the outer one 25
        // (0x19), as it counts the inner length byte too.
        reneg.append(m_clientVerifyData);
        reneg.append(m_serverVerifyData);
        ext.appendChar(0xFF);
        ext.appendChar(0x01);
        ext.appendUint16_be((uint16_t)(reneg.getSize() + 1));
        ext.appendChar((unsigned char)reneg.getSize());
        ext.append(reneg);
        m_serverHello->m_renegotiationInfo = true;
    }
    // RFC 8422 5.2: the point formats, when the client named them and the
    // suite is ECDHE.
    if (isEcdheSuite(m_serverHello->m_cipherSuite) && m_clientHello->m_pointFormats.getSize()) {
        static const unsigned char kUncompressed[] = { 0x00, 0x0B, 0x00, 0x02, 0x01, 0x00 };
        ext.append(kUncompressed, sizeof(kUncompressed));
    }
    if (m_extendedMasterSecret) {
        ext.appendUint16_be(23);
        ext.appendUint16_be(0);
    }
    // Without any extension the length field is left out as well and the message ends after the
    // compression method, a form that clients from before extensions can read.
    if (ext.getSize()) {
        body.appendUint16_be((uint16_t)ext.getSize());
        body.append(ext);
    }
    if (log.m_verboseTls)
        log.LogDataUint32("ServerHelloSize", body.getSize());
    TlsHandshakeMessage::appendHeader(TlsHandshakeMessage::kServerHello, body.getSize(), out);
    return out.append(body);
}

// Appends the request only when the application has named CAs. Leaving it out is a success too:
// the flight then goes on to ServerHelloDone and the client is not asked for a certificate.
bool TlsProtocol::buildCertificateRequestMessage(DataBuffer& out, LogBase& log)
{
    if (!m_acceptableCaNames) {
        if (log.m_verboseTls)
            log.LogInfo("Not sending a CertificateRequest.");
        return true;
    }
    unsigned n = m_acceptableCaNames->numStrings();
    if (log.m_verboseTls)
        log.LogDataUint32("NumAcceptableCaDNs", n);
    if (n == 0) {
        if (log.m_verboseTls) {
            log.LogInfo("Not sending a CertificateRequest because app did not provide acceptable DN's");
            log.LogInfo("*** Make sure to call AddSslAcceptableClientCaDn prior to calling InitSslServer.");
        }
        return true;
    }
    if (log.m_verboseTls) {
        log.LogInfo("Sending a CertificateRequest.");
        log.LogDataUint32("numAcceptableCAs", n);
    }
    // rsa_sign and ecdsa_sign: the keys a CertificateVerify is checked with.
    DataBuffer body;
    body.appendChar(2);
    body.appendChar(1);
    body.appendChar(64);
    // This field exists only since TLS 1.2; an older client would take it for the start of the CA
    // list. svrProcessCertificateVerify builds the same list again and accepts no scheme outside
    // it.
    if (m_majorVersion == 3 && m_minorVersion >= 3) {
        DataBuffer schemes;
        TlsTables::appendSigSchemeList(true, schemes);
        body.appendUint16_be((uint16_t)schemes.getSize());
        body.append(schemes);
    }
    DataBuffer list;
    // Each name carries its own two-byte length, and the list as a whole has another one in front.
    // Two names of 50 and 60 DER bytes give entries of 52 and 62 and a list length of 114.
    for (unsigned i = 0; i < n; ++i) {
        StringBuffer dn;
        m_acceptableCaNames->getString(i, dn);
        if (log.m_verboseTls)
            log.LogDataSb("AcceptableCA", dn);
        DataBuffer der;
        DistinguishedName::stringToDer(dn.getString(), der, log);
        list.appendUint16_be((uint16_t)der.getSize());
        list.append(der);
    }
    body.appendUint16_be((uint16_t)list.getSize());
    body.append(list);
    if (log.m_verboseTls)
        log.LogDataUint32("CertificateRequestSize", body.getSize());
    TlsHandshakeMessage::appendHeader(TlsHandshakeMessage::kCertificateRequest, body.getSize(), out);
    return out.append(body);
}

bool TlsProtocol::svrProcessCertificateUrl(TlsEndpoint&, LogBase& log)
{
    if (log.m_verboseTls)
        log.LogInfo("Logging received client certificate URL....");
    // Taking the message off the queue is what matters, as the next type to be looked at must be
    // the one behind it. The URL is not followed and its content is dropped.
    delete dqHandshakeMessage(log);
    return true;
}

// Makes the client's Certificate message the current m_clientCertificates and has its chain
// checked. It runs before the key exchange, so a chain that is turned away costs no private key
// operation.
bool TlsProtocol::svrProcessCertificate(TlsEndpoint& ep, LogBase& log)
{
    LogContextExitor ctx(log, "svrProcessCertificate");
    delete m_clientCertificates;
    m_clientCertificates = dqCertificates(log);
    if (!m_clientCertificates)
        return false;
    if (log.m_verboseTls) {
        log.LogInfo("Logging received client certificates....");
        m_clientCertificates->logCerts(log);
    }
    // An empty list is how a client says that it has no suitable certificate. The handshake goes
    // on without one, and serverHandshake2 then does not insist on a CertificateVerify.
    if (m_clientCertificates->getNumCertificates() == 0)
        return true;
    return svrCheckClientChain(ep, log);
}

// Applies three tests, each with its own alert: the key type (43), the validation of the chain
// (42) and the match with the named CAs (48). Whether the client holds the private key is not
// settled here; that is left to svrProcessCertificateVerify.
bool TlsProtocol::svrCheckClientChain(TlsEndpoint& ep, LogBase& log)
{
    if (!leafKeySigns(*m_clientCertificates, log)) {
        log.LogError("The client certificate's key is neither RSA nor EC, the types the CertificateRequest lists.");
        sendFatalAlert(43, ep, log);
        return false;
    }
    // Validated on a copy: what the client sent stays as it was sent.
    TlsCertificates copy;
    for (int i = 0; i < m_clientCertificates->getNumCertificates(); ++i) {
        // appendObject takes over the holder only if it succeeds; after a failure it still belongs
        // to this loop and has to be deleted here.
        VornX509Holder* h =
            VornX509Holder::createFromX509(VornX509Holder::getX509FromArray(m_clientCertificates->m_certs, i), log);
        if (h && !copy.m_certs.appendObject(h))
            delete h;
    }
    // Comes before the CA test because it completes the chain in copy. A client may send its leaf
    // alone, and the named CA is then found only among the certificates added here.
    if (!validateCertChain(copy, m_clientCertStore, nullptr, log)) {
        log.LogError("The client certificate chain did not validate.");
        sendFatalAlert(42, ep, log);
        return false;
    }
    // With no CAs named there is nothing to compare with, and validation alone decides. The test
    // has to look at copy, not at m_clientCertificates, which lacks any certificate added during
    // validation.
    if (m_acceptableCaNames && m_acceptableCaNames->numStrings() &&
        !chainFromAcceptableCa(copy.m_certs, *m_acceptableCaNames, log)) {
        VornX509* leaf = VornX509Holder::getX509FromArray(copy.m_certs, 0);
        StringBuffer dn;
        if (leaf)
            leaf->getDN(false, false, dn, log);
        log.LogError("The client certificate does not chain to a CA named by AddSslAcceptableClientCaDn.");
        log.LogDataSb("clientCertIssuerDN", dn);
        sendFatalAlert(48, ep, log);
        return false;
    }
    return true;
}

// Common to the three layouts of the message. skip is the number of length bytes in front of the
// data: 1 for an ECDHE point, 2 for an RSA block, 0 for SSL 3.0. A 65-byte point thus arrives as
// 66 bytes that begin with 65.
bool TlsProtocol::queueClientKeyExchange(const char* context, unsigned skip, const unsigned char* body, uint32_t len,
                                         LogBase& log)
{
    LogContextExitor ctx(log, context);
    // Two bytes are the least that any layout needs, and the test makes reading body[0] and
    // body[1] below stay inside the message.
    if (!body || len < 2) {
        log.LogError("Zero-length ClientKeyExchange message");
        return false;
    }
    // RFC 8422 5.7: the client's point with its one-byte length.
    if (skip == 1 && body[0] != len - 1) {
        log.LogError("The ClientKeyExchange's length field does not match its body.");
        log.LogDataUint32("ecPointLen", body[0]);
        log.LogDataUint32("bytesFollowing", len - 1);
        return false;
    }
    if (log.m_verboseTls)
        log.LogDataUint32("ClientKeyExchangeMsgLen", len);
    // The length in front of the encrypted pre-master is public: one that
    // does not match the body makes the message unparseable, unlike the
    // contents of the decrypted block, which must not decide anything yet.
    if (skip == 2 && (((unsigned)body[0] << 8) | body[1]) != len - 2) {
        log.LogError("The ClientKeyExchange's length field does not match its body.");
        log.LogDataUint32("encryptedPreMasterLen", ((unsigned)body[0] << 8) | body[1]);
        log.LogDataUint32("bytesFollowing", len - 2);
        return false;
    }
    TlsClientKeyExchange* cke = TlsClientKeyExchange::createNewObject();
    if (!cke)
        return queueMessage(nullptr);
    // Only the key data is kept, without its length bytes, so svrProcessClientKeyExchange need not
    // know which layout it came in.
    cke->m_exchangeKeys.append(body + skip, len - skip);
    if (log.m_verboseTls) {
        log.LogInfo("Queueing ClientKeyExchange message.");
        log.LogDataUint32("exchangeKeysLen", cke->m_exchangeKeys.getSize());
    }
    return queueMessage(cke);
}

// TLS: the first two bytes are the length of the encrypted pre-master;
// SSL 3.0 sends the pre-master bare.
bool TlsProtocol::processClientKeyExchange(const unsigned char* body, uint32_t len, LogBase& log)
{
    // The message does not say which layout it uses; that follows from the suite in the
    // ServerHello. This is why the ServerHello must have been built before the message is parsed.
    if (m_serverHello && isEcdheSuite(m_serverHello->m_cipherSuite))
        return queueClientKeyExchange("processClientKeyExchange", 1, body, len, log);
    return queueClientKeyExchange("processClientKeyExchange", 2, body, len, log);
}

bool TlsProtocol::processClientKeyExchangeSsl3(const unsigned char* body, uint32_t len, LogBase& log)
{
    return queueClientKeyExchange("processClientKeyExchangeSsl3", 0, body, len, log);
}

// Obtains the pre-master secret, either from the ephemeral share made for the ServerKeyExchange or
// by decrypting with the certificate's RSA key, and ends in finishServerKeyExchange both ways. On
// the RSA path, a block that decrypts to something wrong is not reported; every other failure is.
bool TlsProtocol::svrProcessClientKeyExchange(TlsEndpoint& ep, SharedCertChain& chain, LogBase& log)
{
    LogContextExitor ctx(log, "svrProcessClientKeyExchange");
    delete m_clientKeyExchange;
    m_clientKeyExchange = dqClientKeyExchange(log);
    if (!m_clientKeyExchange)
        return false;
    if (log.m_verboseTls) {
        log.LogInfo("Decrypting encrypted pre-master secret...");
        log.LogDataUint32("EncryptedPreMasterSecretLen", m_clientKeyExchange->m_exchangeKeys.getSize());
    }
    if (isEcdheSuite(m_serverHello->m_cipherSuite)) {
        DataBuffer shared;
        shared.setSecure();
        // The share was kept since buildServerKeyExchangeMessage sent its public half. A client
        // point that cannot be used is an illegal_parameter, alert 47.
        if (!m_serverShare || !m_serverShare->finish(m_clientKeyExchange->m_exchangeKeys, shared, log)) {
            sendFatalAlert(47, ep, log);
            return false;
        }
        m_preMasterSecret.secureClear();
        m_preMasterSecret.append(shared);
        // The ECDHE secret has no client version inside, so there is nothing to compare.
        m_checkPreMasterVersion = false;
        return finishServerKeyExchange(ep, log);
    }
    const _vnPublicKey* kept = chain.keptPrivateKey(log);
    if (!kept) {
        log.LogError("Server certificate does not have a private key.");
        sendFatalAlert(80, ep, log);
        return false;
    }
    // Tested before the RSA key is fetched and dereferenced below.
    if (!kept->isRsa()) {
        log.LogError("Failed to parse RSA DER key.");
        sendFatalAlert(80, ep, log);
        return false;
    }
    rsa_key& key = *kept->getRsaKey_careful();
    if (!checkCreateTlsOptions()) {
        sendFatalAlert(80, ep, log);
        return false;
    }
    // The application's limits on RSA key sizes apply to the server's own key as well; alert 71 is
    // insufficient_security.
    if (!m_tlsOptions->verifyRsaKeySize(key.get_ModulusBitLen(), log)) {
        sendFatalAlert(71, ep, log);
        return false;
    }
    m_preMasterSecret.secureClear();
    DataBuffer pm;
    pm.setSecure();
    const DataBuffer& enc = m_clientKeyExchange->m_exchangeKeys;
    // The result of the decryption must not show anywhere, and that includes the log, so its
    // messages go to a log that discards them.
    LogNull quiet;
    bool ok = Rsa2::decryptAndUnpad(enc.getData2(), enc.getSize(), nullptr, 0, 1, 1, false, key, 1, true, pm, quiet);
    // Bleichenbacher (RFC 5246 7.4.7.1): the random stand-in is drawn every
    // time and chosen without a branch when the padding, the length or the
    // client_version inside is wrong; the handshake then fails at Finished.
    unsigned char stand[48];
    stand[0] = (unsigned char)m_clientHello->m_majorVersion;
    stand[1] = (unsigned char)m_clientHello->m_minorVersion;
    DataBuffer rnd;
    rnd.setSecure();
    // Failing here is independent of what was decrypted, so an open alert gives nothing away about
    // the block.
    if (!VornRand::randomBytes(46, rnd) || rnd.getSize() != 46) {
        sendFatalAlert(80, ep, log);
        return false;
    }
    std::memcpy(stand + 2, rnd.getData2(), 46);
    rnd.secureClear();
    unsigned char got[48] = {0};
    // The single & matters: && would skip its second operand and make the time depend on the
    // first. The same holds for the combination of the version bytes below.
    const unsigned okLen = ct::eq((unsigned)ok, 1u) & ct::eq(pm.getSize(), 48u);
    // Copies at most 48 bytes, so a longer result cannot overrun got. A shorter one leaves zeros
    // behind it, and its length has already cleared okLen.
    if (pm.getSize() != 0)
        std::memcpy(got, pm.getData2(), pm.getSize() < 48 ? pm.getSize() : 48);
    const unsigned good = okLen & ct::eq(got[0], stand[0]) & ct::eq(got[1], stand[1]);
    unsigned char chosen[48];
    // All 48 bytes are selected in the same way whatever good is. If the block decrypts to 47
    // bytes, okLen is 0 and every byte comes from stand; the client's Finished then fails just as
    // it would for wrong padding.
    for (int i = 0; i < 48; ++i)
        chosen[i] = (unsigned char)ct::select(good, got[i], stand[i]);
    m_preMasterSecret.append(chosen, 48);
    // The three arrays on the stack held the secret or its replacement, and nothing else would
    // clear them when the function returns.
    secureWipe(got, sizeof(got));
    secureWipe(stand, sizeof(stand));
    secureWipe(chosen, sizeof(chosen));
    // The version has already been taken into account in the selection above. A separate check
    // later would treat a wrong version differently from wrong padding, which the selection is
    // there to prevent.
    m_checkPreMasterVersion = false;
    pm.secureClear();
    return finishServerKeyExchange(ep, log);
}

// The common end of both key exchanges. It brings the transcript to the right point, discards the
// ephemeral key and computes the master secret, in an order that matters because an extended
// master secret is derived from the transcript hash.
bool TlsProtocol::finishServerKeyExchange(TlsEndpoint& ep, LogBase& log)
{
    // The messages up to the ClientKeyExchange are hashed, the
    // CertificateVerify not yet: the extended master secret covers exactly
    // those (RFC 7627 3).
    if (m_certVerifyOffset) {
        // The offset is where a CertificateVerify that arrived early begins in the pending bytes.
        // With 400 bytes pending and an offset of 262, 262 are hashed now and 138 stay for
        // svrProcessCertificateVerify.
        hashHandshakeData(m_pendingHandshakeBytes.getData2(), m_certVerifyOffset);
        m_pendingHandshakeBytes.removeHead(m_certVerifyOffset);
        m_certVerifyOffset = 0;
    }
    else {
        hashHandshakeData(m_pendingHandshakeBytes.getData2(), m_pendingHandshakeBytes.getSize());
        m_pendingHandshakeBytes.clear();
    }
    // The ephemeral private key has done its work once the shared secret is known. Dropping it at
    // once is what keeps recorded traffic unreadable if the certificate's key becomes known later.
    // On the RSA path the pointer is normally null, which delete accepts.
    delete m_serverShare;
    m_serverShare = nullptr;
    if (!computeMasterSecret(log)) {
        sendFatalAlert(80, ep, log);
        return false;
    }
    return true;
}

// Creates the server's ephemeral share and signs its public point with the certificate's key. The
// share stays in m_serverShare until the client's point arrives. Both hellos must exist, because
// their randoms are part of what is signed.
bool TlsProtocol::buildServerKeyExchangeMessage(SharedCertChain& chain, DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "buildServerKeyExchange");
    const TlsGroup* g = TlsTables::group((uint16_t)m_kexGroup);
    if (!g)
        return false;
    delete m_serverShare;
    m_serverShare = new (std::nothrow) TlsKeyShare();
    DataBuffer point;
    if (!m_serverShare || !m_serverShare->generate(*g, point, log))
        return false;
    // RFC 8422 5.4: named_curve, the group, the point; signed together
    // with both randoms.
    DataBuffer params;
    params.appendChar(3);
    params.appendUint16_be(g->id);
    params.appendChar((unsigned char)point.getSize());
    params.append(point);
    DataBuffer signedData;
    // The order is fixed by the protocol: client random, server random, parameters. The randoms
    // tie the signature to this connection, and a downgrade marker in the server's random is
    // covered by it as well.
    signedData.append(m_clientHello->m_random);
    signedData.append(m_serverHello->m_random);
    signedData.append(params);
    const _vnPublicKey* kept = chain.keptPrivateKey(log);
    if (!kept) {
        log.LogError("Server certificate does not have a private key.");
        return false;
    }
    const _vnPublicKey& key = *kept;
    // The message starts with the very bytes that were signed; the randoms are not repeated, since
    // the client has them already.
    DataBuffer body(params);
    DataBuffer sig;
    bool ok;
    if (m_minorVersion == 3) {
        // The client's first scheme this key makes; a client that lists
        // none gets SHA-1, the default RFC 5246 7.4.1.4.1 names.
        const TlsSigScheme* scheme = TlsSignature::choose(m_clientHello->m_sigSchemes, key, false);
        if (scheme) {
            // The scheme goes into the message ahead of the signature and is remembered in
            // m_serverKexScheme.
            body.appendUint16_be(scheme->id);
            ok = TlsSignature::sign(*scheme, key, signedData.getData2(), signedData.getSize(), sig, log);
            m_serverKexScheme = scheme->id;
        }
        else if (m_clientHello->m_sigSchemes.getSize() == 0 && (key.isEcc() || key.isRsa())) {
            DataBuffer h;
            _vnHash::doHash(signedData.getData2(), (int)signedData.getSize(), 1, h);
            // The default written out as TLS 1.2 wants it, hash byte before signature byte: 2 for
            // SHA-1, then 3 for ECDSA or 1 for RSA. A client that did send a list, but one without
            // a match, does not come here and is refused instead.
            body.appendChar(2);
            body.appendChar(key.isEcc() ? 3 : 1);
            ok = key.isEcc() ? TlsSignature::ecdsaSignHash(key, h.getData2(), h.getSize(), sig, log)
                             : Rsa2::padAndSignHash(h.getData2(), h.getSize(), 1, 1, *key.getRsaKey_careful(), 1, true,
                                                    sig, log);
        }
        else {
            log.LogError("The client lists no signature scheme the server's key makes.");
            return false;
        }
    }
    else {
        // Before TLS 1.2 the message has no scheme bytes, so only the signature follows the
        // parameters and the key type determines the digest.
        ok = TlsSignature::signLegacy(key, signedData.getData2(), signedData.getSize(), sig, log);
    }
    if (!ok) {
        log.LogError("Failed to sign the ServerKeyExchange.");
        return false;
    }
    body.appendUint16_be((uint16_t)sig.getSize());
    body.append(sig);
    if (log.m_verboseTls)
        log.LogData("ecdheGroup", g->name);
    TlsHandshakeMessage::appendHeader(TlsHandshakeMessage::kServerKeyExchange, body.getSize(), out);
    return out.append(body);
}

// Checks that the client holds the private key of the certificate it sent, by verifying its
// signature over the handshake so far. On success the message itself has joined the transcript,
// which the Finished check needs.
bool TlsProtocol::svrProcessCertificateVerify(TlsEndpoint& ep, LogBase& log)
{
    LogContextExitor ctx(log, "svrProcessCertificateVerify");
    std::unique_ptr<TlsCertificateVerify> cv(dqCertificateVerify(log));
    if (!cv)
        return false;
    bool tls12 = m_majorVersion == 3 && m_minorVersion == 3;
    const TlsSigScheme* scheme = nullptr;
    unsigned char expected[64];
    uint32_t expectedLen = 0;
    if (tls12) {
        // Only a scheme the CertificateRequest listed (RFC 5246 7.4.8): MD5
        // would let a collision forge the signature (SLOTH).
        DataBuffer listed;
        TlsTables::appendSigSchemeList(true, listed);
        // Hash byte high, signature byte low, the way the table numbers its schemes: 4 and 1 give
        // 0x0401.
        uint16_t id = (uint16_t)((cv->m_hashAlg << 8) | cv->m_sigAlg);
        scheme = TlsTables::sigScheme(id);
        if (!scheme || !TlsTables::listHas(listed, id)) {
            log.LogError("The CertificateVerify uses a signature algorithm the CertificateRequest did not list.");
            log.LogDataUint32("unsupportedHashAlg", cv->m_hashAlg);
            log.LogDataUint32("signatureAlg", cv->m_sigAlg);
            sendFatalAlert(47, ep, log);
            return false;
        }
    }
    else {
        int hashAlg = 0;
        // Works from the running hashes, so it has to come before hashHandshakeData below adds the
        // CertificateVerify to them.
        if (!calcCertVerify(false, expected, expectedLen, hashAlg, log)) {
            log.LogError("Failed to calculate the certificate verify message.");
            sendFatalAlert(10, ep, log);
            return false;
        }
    }
    // What the signature covers: every message before the CertificateVerify.
    DataBuffer signedMsgs;
    signedMsgs.append(m_transcript);
    // The signature does not cover its own message, but the Finished does. That is why the
    // transcript is copied first and the pending bytes are added afterwards.
    hashHandshakeData(m_pendingHandshakeBytes.getData2(), m_pendingHandshakeBytes.getSize());
    m_pendingHandshakeBytes.clear();
    if (!m_clientCertificates) {
        log.LogError("Unable to check CertificateVerify message: did not receive client certificate.");
        sendFatalAlert(10, ep, log);
        return false;
    }
    // The first certificate is the client's own, the one whose chain svrCheckClientChain examined;
    // the signature is tested against that key and no other.
    VornX509* cert = VornX509Holder::getX509FromArray(m_clientCertificates->m_certs, 0);
    if (!cert) {
        log.LogError("Unable to check CertificateVerify message: no client certificate.");
        sendFatalAlert(46, ep, log);
        return false;
    }
    if (log.m_verboseTls)
        log.LogDataLong("numClientCerts", m_clientCertificates->getNumCertificates());
    DataBuffer spki;
    if (!cert->get_PublicKey(spki, log)) {
        log.LogError("Failed to get public key from client certificate.");
        sendFatalAlert(46, ep, log);
        return false;
    }
    _vnPublicKey pub;
    if (!pub.loadAnyDer(spki, log)) {
        log.LogError("Invalid public key DER.");
        return false;
    }
    if (!TlsSignature::keyKind(pub)) {
        log.LogError("Non-RSA keys not supported.");
        sendFatalAlert(46, ep, log);
        return false;
    }
    if (!checkCreateTlsOptions())
        return false;
    // The same size limits as for the server's key. They apply to RSA only; an EC key has no
    // modulus to measure.
    if (pub.isRsa() && !m_tlsOptions->verifyRsaKeySize(pub.getRsaKey_careful()->get_ModulusBitLen(), log)) {
        sendFatalAlert(71, ep, log);
        return false;
    }
    if (log.m_verboseTls)
        log.LogDataUint32("sigLen", cv->m_signature.getSize());
    // A signature that cannot be checked or does not verify is a failed
    // cryptographic operation of the handshake: decrypt_error.
    bool valid = false;
    // Two separate results: checked says whether the verification could be carried out at all,
    // valid whether the signature matched. The client passes only if both are true.
    bool checked;
    if (scheme) {
        // Being on the list is not enough; the scheme must also belong to this kind of key. An
        // ECDSA scheme together with an RSA certificate is refused here with alert 47, before any
        // verification is tried.
        if (!TlsSignature::schemeFitsKey(*scheme, pub, false)) {
            log.LogError("The CertificateVerify's signature scheme does not fit the client certificate's key.");
            log.LogData("signatureScheme", scheme->name);
            sendFatalAlert(47, ep, log);
            return false;
        }
        checked = TlsSignature::verify(*scheme, pub, signedMsgs.getData2(), signedMsgs.getSize(),
                                       cv->m_signature.getData2(), cv->m_signature.getSize(), valid, log);
    }
    else {
        // Below TLS 1.2 the message names no scheme, so the signature is compared with the digest
        // calcCertVerify produced, in the way that suits the key type.
        checked = TlsSignature::verifyLegacyDigest(pub, expected, cv->m_signature.getData2(),
                                                   cv->m_signature.getSize(), valid, log);
    }
    if (!checked) {
        log.LogError(tls12 ? "Failed to unsign CertificateVerify signature." : "Failed to decode CertificateVerify signature.");
        sendFatalAlert(51, ep, log);
        return false;
    }
    if (!valid) {
        log.LogError("CertificateVerify signature is invalid.");
        sendFatalAlert(51, ep, log);
        return false;
    }
    if (log.m_verboseTls)
        log.LogInfo("CertificateVerify signature is valid.");
    return true;
}
