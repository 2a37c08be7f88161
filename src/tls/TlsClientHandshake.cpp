// The client side of TlsProtocol's handshakes: the full handshake (RSA key
// transport or ephemeral Diffie-Hellman, optional client certificate), the
// abbreviated handshake that resumes a saved session, and a new handshake
// when the server asks for renegotiation (RFC 5746 renegotiation_info).
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "cert/SharedCertChain.h"
#include "cert/VornX509.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Sha2.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsProtocol.h"
#include "tls/TlsSecurityParams.h"
#include "tls/TlsSessionInfo.h"
#include "tls/Tls13KeySchedule.h"
#include "tls/TlsTables.h"
#include "tls/clsTls.h"

namespace {

// Switches the monitor's percent-done reporting off for a scope.
class PercentDoneOff {
public:
    // The monitor pointer may be null, in which case constructor and destructor both do nothing.
    // Otherwise the old flag is kept before reporting is switched off.
    explicit PercentDoneOff(SocketParams& sp) : m_pm(sp.m_progressMonitor), m_saved(false)
    {
        if (m_pm) {
            m_saved = m_pm->m_suppressPercentDone;
            m_pm->m_suppressPercentDone = true;
        }
    }
    // Puts back the value found on entry rather than false, so a scope opened inside another, or
    // under a caller that had already switched reporting off, leaves it off when it ends. The
    // monitor must outlive this object, since only its pointer is held.
    ~PercentDoneOff()
    {
        if (m_pm)
            m_pm->m_suppressPercentDone = m_saved;
    }

private:
    ProgressMonitor* m_pm;
    bool m_saved;
};

// Keeps the first reason recorded for a failed connect. A lower layer may already have stored a
// more exact one by the time a send or read returns false, and the general code given here must
// not cover it. Places that find the fault themselves assign m_connectFailReason directly instead.
void setReasonIfUnset(SocketParams& sp, uint32_t reason)
{
    if (sp.m_connectFailReason == 0)
        sp.m_connectFailReason = reason;
}

// Takes the next queued message of the server's flight when it has the
// type: a message held already is dropped with the line dup; then the
// summary's count goes down and the reader reads on.
template <typename T>
bool takeFlightMessage(TlsProtocol& p, uint32_t type, T*& slot, const char* context, const char* dup,
                       const char* taken, TlsIncomingSummary& sum, TlsEndpoint& ep, uint32_t timeoutMs,
                       SocketParams& sp, LogBase& log)
{
    // An absent message counts as success and leaves slot as it was. That suits the optional
    // messages of the flight; for a mandatory one the caller has to test
    // nextHandshakeMessageType() before calling.
    if (p.nextHandshakeMessageType() != type)
        return true;
    LogContextExitor ctx(log, context);
    if (slot && dup) {
        log.LogInfo(dup);
        delete slot;
    }
    // The cast rests on the type test above, so the caller must pass the T that belongs to type.
    // The slot owns the message from here on.
    slot = static_cast<T*>(p.dqHandshakeMessage(log));
    if (log.m_verboseTls)
        log.LogInfo(taken);
    // The count is unsigned, so it is tested first; taking one from zero would wrap to a huge
    // number and make the count of leftover messages meaningless.
    if (sum.m_numHandshake)
        --sum.m_numHandshake;
    // Reads on before returning, so that the caller's next look at nextHandshakeMessageType() sees
    // the message that follows this one. On failure the message just taken stays in slot.
    if (!p.readHandshakeMessages(sum, false, ep, sp, timeoutMs, log)) {
        setReasonIfUnset(sp, 109);
        return false;
    }
    return true;
}

}  // namespace

// Holds the server to the ClientHello that was really sent: the suite is searched in the offered
// list first, then the compression method, and either one missing is logged and refused. It sets
// no alert itself; acceptServerHello and acceptTls13ServerHello choose that when it returns false.
bool TlsProtocol::serverChoicesOffered(const TlsClientHello& hello, const TlsServerHello& server, LogBase& log)
{
    const DataBuffer& suites = hello.m_cipherSuites;
    bool suiteOffered = false;
    // Suites are two bytes each, so the walk goes in steps of two. With the bytes C0 2F 00 9C it
    // compares C0 2F and 00 9C, and never 2F 00, which straddles two entries. The test on i + 1
    // keeps a trailing odd byte from being read as half a suite.
    for (unsigned i = 0; i + 1 < suites.getSize(); i += 2)
        if (suites.byteAt(i) == server.m_cipherSuite[0] && suites.byteAt(i + 1) == server.m_cipherSuite[1])
            suiteOffered = true;
    if (!suiteOffered) {
        log.LogError("Server chose a cipher suite that the client did not offer.");
        StringBuffer name;
        cipherSuiteName(server.m_cipherSuite, name);
        log.LogDataSb("cipherSuite", name);
        return false;
    }
    const DataBuffer& methods = hello.m_compressionMethods;
    for (unsigned i = 0; i < methods.getSize(); ++i)
        if (methods.byteAt(i) == server.m_compressionMethod)
            return true;
    log.LogError("Server chose a compression method that the client did not offer.");
    log.LogDataUint32("compressionMethod", server.m_compressionMethod);
    return false;
}

// Sends one side's closing pair in the order the protocol demands: ChangeCipherSpec still goes out
// under the old protection, then the pending write parameters take over, and Finished is the first
// message under the new keys. The full client handshake passes deriveFirst as true. The
// abbreviated one passes false, because there the keys were already derived to read the server's
// Finished.
bool TlsProtocol::sendCcsAndFinished(bool clientSide, bool deriveFirst, TlsEndpoint& ep, _clsTls& tls,
                                     uint32_t timeoutMs, SocketParams& sp, LogBase& log)
{
    if (log.m_verboseTls)
        log.LogInfo("Sending ChangeCipherSpec...");
    if (!sendChangeCipherSpec(ep, tls, timeoutMs, sp, log)) {
        log.LogError("Failed to send ChangeCipherSpec");
        setReasonIfUnset(sp, 114);
        return false;
    }
    if (log.m_verboseTls)
        log.LogInfo("Sent ChangeCipherSpec message.");
    if (deriveFirst) {
        if (!derive_keys(ep, tls, clientSide, log)) {
            log.LogError("Failed to derive keys.");
            sp.m_connectFailReason = 100;
            return false;
        }
        if (log.m_verboseTls)
            log.LogInfo("Derived keys.");
    }
    // The pending object is handed over here and a fresh one is put in its place at once, so a
    // later handshake on this connection fills its own object and not the one now protecting
    // outgoing records. Installing before the ChangeCipherSpec is sent would put that message
    // under keys the peer has not yet switched to.
    installNewOutgoingParams(m_pendingWriteParams);
    m_pendingWriteParams = TlsSecurityParams::createNewObject();
    if (log.m_verboseTls)
        log.LogInfo("Installed new outgoing security params.");
    // Built after the switch but before it is sent, from the handshake hash as it stands now; its
    // verify data covers the messages before it and not the Finished itself.
    if (!buildFinished(ep, tls, clientSide, log)) {
        log.LogError(clientSide ? "Failed to build client Finished message" : "Failed to build server Finished message");
        sp.m_connectFailReason = 100;
        return false;
    }
    if (log.m_verboseTls)
        log.LogInfo("Sending FINISHED message..");
    if (!sendFinished(clientSide, ep, tls, timeoutMs, sp, log)) {
        log.LogError(clientSide ? "Failed to send client Finished message." : "Failed to send server Finished message.");
        setReasonIfUnset(sp, clientSide ? 115 : 114);
        return false;
    }
    if (log.m_verboseTls)
        log.LogInfo("Sent FINISHED message..");
    return true;
}

// Reads the peer's Finished and compares its verify data with a value computed here from the
// handshake hash. This is what proves that both sides saw the same handshake messages and hold the
// same master secret. The incoming keys must already be installed, and the Finished's own bytes
// must not yet have been hashed.
bool TlsProtocol::checkPeerFinished(bool peerIsClient, TlsIncomingSummary& sum, TlsEndpoint& ep, _clsTls& tls,
                                    uint32_t timeoutMs, SocketParams& sp, LogBase& log)
{
    if (!readHandshakeMessages(sum, false, ep, sp, timeoutMs, log)) {
        setReasonIfUnset(sp, 109);
        if (peerIsClient)
            log.LogError("Failed to read the HANDSHAKE_FINISHED message.");
        return false;
    }
    if (nextHandshakeMessageType() != TlsHandshakeMessage::kFinished) {
        log.LogError(peerIsClient ? "Expected FINISHED message from client, but received something else."
                                  : "Expected FINISHED message from server, but received something else.");
        logHandshakeMessageType("handshakeMessageType", nextHandshakeMessageType(), log);
        sendFatalAlert(10, ep, log);
        sp.m_connectFailReason = 102;
        return false;
    }
    if (log.m_verboseTls)
        log.LogInfo("Dequeue the FINISHED message...");
    // A reference to the member pointer, so the delete and the assignment below change the member
    // itself. The message is kept after the check because saveSecureRenegInfo copies its verify
    // data for a later renegotiation.
    TlsFinished*& slot = peerIsClient ? m_clientFinished : m_serverFinished;
    delete slot;
    slot = dqFinished(log);
    if (!slot) {
        log.LogError("Bad FINISHED message from server.");
        sendFatalAlert(10, ep, log);
        sp.m_connectFailReason = 102;
        return false;
    }
    if (sum.m_numHandshake)
        --sum.m_numHandshake;
    // The largest verify data is that of SSL 3.0: an MD5 of 16 bytes followed by a SHA-1 of 20,
    // together 36. TLS 1.0 to 1.2 use 12 bytes.
    unsigned char expected[36];
    uint32_t expectedLen = 0;
    if (!calc_finished(ep, tls, peerIsClient, log, expected, expectedLen)) {
        log.LogError("Failed to calculate expected FINISHED verify data.");
        sp.m_connectFailReason = 100;
        return false;
    }
    // The length is compared first, so the byte comparison runs only over a length both values
    // have. It takes constant time so that the moment of refusal does not tell how many bytes were
    // right.
    if (expectedLen != slot->m_verifyDataLen || !constantTimeEqual(expected, slot->m_verifyData, expectedLen)) {
        log.LogError(peerIsClient ? "Verify data in client FINISHED message is invalid."
                                  : "Verify data in Server FINISHED message is invalid.");
        // RFC 5246 7.4.9: a Finished that does not verify is decrypt_error.
        sendFatalAlert(51, ep, log);
        sp.m_connectFailReason = 116;
        return false;
    }
    // The peer's Finished enters the hash only after it was checked, since its verify data covers
    // just the messages before it. In the abbreviated handshake the client's Finished follows and
    // must cover the server's, so leaving this out would make the server refuse it.
    hashHandshakeData(m_pendingHandshakeBytes.getData2(), m_pendingHandshakeBytes.getSize());
    m_pendingHandshakeBytes.clear();
    return true;
}

void TlsProtocol::setTlsNegotiatedInfo(TlsServerHello& hello, _clsTls& tls)
{
    tls.m_tlsVersion.clear();
    // Tested first because a TLS 1.3 ServerHello carries 3.3 in its old version field; by the
    // numbers alone it would be reported as TLS 1.2.
    if (hello.m_isTls13) {
        tls.m_tlsVersion.append("TLS 1.3");
    }
    else if (hello.m_majorVersion == 3 && hello.m_minorVersion <= 3) {
        // Indexed by the minor version: 3.1 gives kNames[1], which is TLS 1.0. The test on minor
        // <= 3 above keeps the index inside the four names.
        static const char* const kNames[] = { "SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.2" };
        tls.m_tlsVersion.append(kNames[hello.m_minorVersion]);
    }
    else {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "v%u.%u", hello.m_majorVersion, hello.m_minorVersion);
        tls.m_tlsVersion.append(buf);
    }
    cipherSuiteName(hello.m_cipherSuite, tls.m_tlsCipherSuite);
}

// Prepares what holds for the whole connection (names, client certificate, protocol range,
// options, a session to offer) and then leaves the exchange to clientHandshake2. A renegotiation
// enters clientHandshake2 with its flag set and relies on the peer name, options and certificates
// stored here.
bool TlsProtocol::clientHandshake(const char* hostName, TlsEndpoint& ep, _clsTls& tls, uint32_t timeoutMs,
                                  SocketParams& sp, LogBase& log)
{
    EngineLock lock(*this);
    LogContextExitor ctx(log, "clientHandshake");
    m_defaultMinRsaKeyBits = (uint32_t)tls.m_minRsaKeySize;
    tls.m_tlsVersion.clear();
    tls.m_tlsCipherSuite.clear();
    tls.m_tlsKeyExchangeGroup.clear();
    m_peerName.setString(hostName ? hostName : "");
    m_peerName.trim2();
    m_sniHostName.clear();
    // The server name extension may hold a DNS name but no IP address (RFC 6066). A dotted address
    // is therefore left out, and so is any name with a colon, such as the IPv6 address ::1.
    // m_peerName keeps the address in either case.
    if (hostName && !VornSocket::isDottedIpAddress(m_peerName.getString()) && !m_peerName.containsChar(':'))
        m_sniHostName.setString(m_peerName);
    SharedCertChain* chain = tls.getClientCertChain();
    if (log.m_verbose || log.m_verboseTls) {
        if (chain)
            chain->logCertChain(log);
        else
            log.LogInfo("The client cert chain is NULL.");
    }
    cacheClientCerts(chain, log);
    setSslProtocol(tls.m_sslProtocol, log);
    offerTls13UpTo();
    m_isServer = false;
    // Cleared so that the test in clientHandshake2 for an alert of level 2, description 40 cannot
    // be met by an alert left over from an earlier connection.
    m_lastAlertLevel = 0;
    m_lastAlertDescription = 0;
    PercentDoneOff pd(sp);
    if (!checkCreateTlsOptions())
        return false;
    m_tlsOptions->copyFromTlsOptions(tls);
    // A renegotiation later checks the server's certificate against the
    // same store as this handshake.
    m_tlsOptions->setSystemCerts(tls.getSystemCertsPtr());
    m_cachedSession.clearSessionInfo();
    // Computed after cacheClientCerts, because the key includes the client certificate. The same
    // key is used again by rememberSession and rememberTicket when they store what this connection
    // yields.
    sessionCacheKey(ep, tls, m_sessionCacheKey);
    // The cache lookup is part of the condition and has to stay ahead of the verbosity test: the
    // session is taken into m_cachedSession whether or not anything is logged. No lookup is made
    // when the caller hands in a session or when the key is empty.
    if (!(sp.m_reuseTlsSession && sp.m_tlsSessionToReuse) && m_sessionCacheKey.size() &&
        TlsSessionCache::take(m_sessionCacheKey, m_cachedSession) && (log.m_verbose || log.m_verboseTls))
        log.LogInfo("Offering a TLS session kept from an earlier connection.");
    bool ok = clientHandshake2(false, ep, tls, timeoutMs, sp, log);
    if (!ok)
        clearHandshakeMessages();
    return ok;
}

// Builds the string under which sessions are stored and looked up. An empty key means no caching:
// it results when there is no peer name or the endpoint cannot tell the peer's address, and each
// user of the key tests for it.
void TlsProtocol::sessionCacheKey(TlsEndpoint& ep, _clsTls& tls, std::string& key)
{
    key.clear();
    StringBuffer addr;
    int port = 0;
    if (m_peerName.getSize() == 0 || !ep.GetPeerName(addr, port))
        return;
    // Everything that decides what a session may be used for: the host and
    // port, the versions and suites allowed, whether the server is checked,
    // and the client certificate offered.
    StringBuffer host(m_peerName);
    // Lowers a copy, so that Example.COM and example.com share sessions while m_peerName keeps its
    // spelling.
    host.toLowerCase();
    char num[64];
    // For Example.COM on port 443 with m_sslProtocol 0 and verification required, the key starts
    // "example.com:443|0|1|". The allowed ciphers in lower case, another bar and, with a client
    // certificate, the hex SHA-256 of that certificate follow. Leaving the verification flag out
    // would let a session made without checking the server serve a connection that demands the
    // check.
    std::snprintf(num, sizeof(num), ":%d|%d|%d|", port, tls.m_sslProtocol, tls.m_requireSslCertVerify ? 1 : 0);
    key.append(host.getString());
    key.append(num);
    StringBuffer ciphers(tls.m_sslAllowedCiphers.getUtf8());
    ciphers.toLowerCase();
    key.append(ciphers.getString());
    key.append("|");
    if (m_clientCertChain) {
        DataBuffer der, h;
        LogNull quiet;
        if (m_clientCertChain->getCertBinary(0, der, quiet)) {
            Sha2::calcSha256(der, h);
            StringBuffer hex;
            h.encodeDB("hex", hex);
            key.append(hex.getString());
        }
    }
}

// An abbreviated handshake brings no Certificate message, so the server's certificates are rebuilt
// from the DER bytes saved with the session. Whatever examines m_serverCertificates afterwards
// then finds them as after a full handshake.
void TlsProtocol::restoreSessionCerts(const TlsSessionInfo& session, LogBase& log)
{
    delete m_serverCertificates;
    m_serverCertificates = TlsCertificates::createNewObject();
    if (!m_serverCertificates)
        return;
    for (const std::string& der : session.m_serverCerts) {
        VornX509Holder* h = VornX509Holder::createFromDer((const unsigned char*)der.data(), (unsigned)der.size(), log);
        // appendObject takes the holder over when it succeeds; when it fails the holder still
        // belongs to this function and is freed here. An entry that gives no holder is passed
        // over.
        if (h && !m_serverCertificates->m_certs.appendObject(h))
            delete h;
    }
    m_serverCertsSent = session.m_serverCerts;
    // Counts the certificates that were really rebuilt. If one of three could not be, m_numSent is
    // 2 while m_serverCertsSent has 3 entries, and sessionServerCerts then goes by the parsed
    // certificates rather than the saved bytes.
    m_serverCertificates->m_numSent = m_serverCertificates->getNumCertificates();
}

void TlsProtocol::sessionServerCerts(std::vector<std::string>& out, LogBase& log)
{
    // The bytes as received are preferred, but only while their number agrees with m_numSent.
    // Otherwise the DER of each parsed certificate is used, and with no certificates at all the
    // list stays empty.
    out.clear();
    // The certificates as the server sent them, for the checks of a resumed
    // connection.
    if (m_serverCertificates && m_serverCertificates->m_numSent >= 0 &&
        (size_t)m_serverCertificates->m_numSent == m_serverCertsSent.size())
        out = m_serverCertsSent;
    else if (m_serverCertificates)
        for (int i = 0; i < m_serverCertificates->getNumCertificates(); ++i) {
            VornX509* x = m_serverCertificates->getCertificate(i, log);
            if (x)
                out.push_back(std::string((const char*)x->getDer().getData2(), x->getDer().getSize()));
        }
}

// Stores a session of TLS 1.0 to 1.2 for later connections with the same key. It is to be called
// once the checks of the connection have passed: it also sets m_sessionChecked, and until that is
// set rememberTicket drops every ticket.
void TlsProtocol::rememberSession(LogBase& log)
{
    EngineLock lock(*this);
    // A TLS 1.3 session is kept when its tickets come, once the checks of
    // the connection have passed.
    m_sessionChecked = true;
    // A server side, an empty cache key or a ServerHello without a session id leaves nothing that
    // could be offered later. Minor versions 1 to 3 are TLS 1.0 to 1.2, so SSL 3.0 is not kept,
    // and TLS 1.3 goes through rememberTicket.
    if (m_isServer || m_sessionCacheKey.empty() || !m_serverHello || m_serverHello->m_sessionId.getSize() == 0 ||
        m_minorVersion < 1 || m_minorVersion > 3)
        return;
    TlsSessionInfo s;
    if (!getSslSessionInfo(s) || s.isEmpty())
        return;
    sessionServerCerts(s.m_serverCerts, log);
    // A resumed session keeps the creation time of its first handshake. A new time at each
    // resumption would make its age start over again and again, and it would never look old.
    if (m_sessionReused)
        s.m_created = m_cachedSession.m_created;
    TlsSessionCache::put(m_sessionCacheKey, s);
}

// Turns a TLS 1.3 ticket into a session that can be offered later, with the ticket, the key
// derived from its nonce, and the suite, group and server certificates of this connection. It
// keeps the result in m_latestTicket and, when there is a cache key, in the session cache too.
void TlsProtocol::rememberTicket(const Tls13Messages::Ticket& t, LogBase& log)
{
    // A lifetime of zero tells the client to discard the ticket at once (RFC 8446 4.6.1). The key
    // schedule and the ServerHello are needed below for the key and the suite.
    if (m_isServer || !m_sessionChecked || !m_ks13 || !m_serverHello || t.lifetime == 0)
        return;
    TlsSessionInfo s;
    s.m_tls13 = true;
    s.m_majorVersion = 3;
    s.m_minorVersion = 4;
    s.m_cipherSuite[0] = m_serverHello->m_cipherSuite[0];
    s.m_cipherSuite[1] = m_serverHello->m_cipherSuite[1];
    s.m_group = m_kexGroup;
    s.m_ticket.append(t.ticket);
    unsigned char psk[Tls13KeySchedule::kMaxHashLen];
    // Each ticket has its own nonce, so several tickets from one connection give different keys.
    // Only hashLen() bytes of the buffer are used, for example 32 with SHA-256; the array is sized
    // for the longest hash.
    if (!m_ks13->ticketPsk(t.nonce.getData2(), t.nonce.getSize(), psk))
        return;
    s.m_psk.setSecure();
    s.m_psk.append(psk, m_ks13->hashLen());
    // The session now holds the key, so the copy on the stack is wiped.
    secureWipe(psk, sizeof(psk));
    s.m_ticketAgeAdd = t.ageAdd;
    s.m_ticketLifetime = t.lifetime;
    s.m_ticketReceivedMs = nowMs();
    s.m_created = (int64_t)time(nullptr);
    // A resumed TLS 1.3 handshake carries no Certificate message, so the certificates are passed
    // on from the session that was resumed. A chain of resumptions thus keeps those of the first
    // full handshake.
    if (m_sessionReused)
        s.m_serverCerts = m_cachedSession.m_serverCerts;
    else
        sessionServerCerts(s.m_serverCerts, log);
    // Kept even without a cache key, so the newest ticket is at hand in this object when nothing
    // goes into the cache.
    m_latestTicket.copyFrom(s);
    if (m_sessionCacheKey.empty())
        return;
    TlsSessionCache::put(m_sessionCacheKey, s);
    if (log.m_verboseTls)
        log.LogInfo("Kept the server's TLS 1.3 ticket for the next connection.");
}

bool TlsProtocol::sendClientHello(bool renegotiating, TlsEndpoint& ep, uint32_t timeoutMs, SocketParams& sp,
                                  LogBase& log)
{
    LogContextExitor ctx(log, "sendClientHello");
    if (!m_clientHello) {
        log.LogError("No client hello to send!");
        return false;
    }
    DataBuffer msg;
    // The verify data of the handshake before goes in for renegotiation_info, which ties a
    // renegotiation to the connection it runs in.
    if (!m_clientHello->buildMessage(renegotiating, m_clientVerifyData, m_sniHostName, msg, log))
        return false;
    // The binder is computed over the hello itself and so can be filled in only once the message
    // is built. It has to be there before the hashing below, since the handshake hash must cover
    // the bytes that are really sent.
    if (m_tls13PskOffered && !tls13PatchBinder(msg, log))
        return false;
    hashHandshakeData(msg.getData2(), msg.getSize());
    // A renegotiation runs inside the connection: its records carry the
    // connection's version and protection (an explicit IV from TLS 1.1 on).
    if (renegotiating)
        return sendHandshakeMessages(msg, m_majorVersion, m_minorVersion, ep, timeoutMs, sp, log);
    // A hello that offers TLS 1.3 goes out as a TLS 1.2 record (RFC 8446
    // 5.1; sendRecord caps the version).
    return sendHandshakeMessages(msg, m_maxMajorVersion, m_maxMinorVersion, ep, timeoutMs, sp, log);
}

// Runs one handshake from ClientHello to the last Finished, for a new connection or a
// renegotiation. The ServerHello decides the way: TLS 1.3 goes on in tls13ClientAfterHello, a
// resumed session in finishClientHandshakeForReuse, and anything else through the full exchange
// below. Messages that were read collect in m_pendingHandshakeBytes and are hashed at fixed
// points, so the hash follows the order on the wire.
bool TlsProtocol::clientHandshake2(bool renegotiating, TlsEndpoint& ep, _clsTls& tls, uint32_t timeoutMs,
                                   SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "clientHandshake2");
    FlightScope flights(*this, ep, timeoutMs, sp, log);
    HandshakeScope running(*this);
    // Clears what an earlier handshake on this object left behind. An old m_ccsReceived, for
    // instance, would let the test in finishClientHandshakeForReuse pass without a new
    // ChangeCipherSpec, and old pending bytes would spoil the handshake hash.
    m_isServer = false;
    m_handshakeComplete = false;
    m_closeNotifyReceived = false;
    m_ccsReceived = false;
    clearHandshakeMessages();
    m_handshakeQueue.removeAllObjects();
    m_pendingHandshakeBytes.clear();
    m_certVerifyOffset = 0;
    m_extendedMasterSecret = false;
    m_prfBits = 256;
    m_kexGroup = 0;
    m_serverKexScheme = 0;
    if (!renegotiating)
        resetTls13();
    restartHandshakeHashes();
    // A session the caller hands in (FTPS data connections), else the one
    // this client kept for the host, port and settings; never on a
    // renegotiation.
    if (renegotiating)
        m_offeredSession = nullptr;
    else if (sp.m_reuseTlsSession && sp.m_tlsSessionToReuse)
        m_offeredSession = sp.m_tlsSessionToReuse;
    else if (!m_cachedSession.isEmpty())
        m_offeredSession = &m_cachedSession;
    else
        m_offeredSession = nullptr;

    // Set before anything is read, because acceptServerHello runs while the ServerHello is being
    // read and chooses by this flag between the rules for a first handshake and those for a
    // renegotiation.
    m_renegotiating = renegotiating;
    if (!buildClientHello(tls, sp, log)) {
        log.LogError("Failed to build ClientHello");
        sendFatalAlert(80, ep, log);
        sp.m_connectFailReason = 100;
        return false;
    }
    beginHandshake(typeBit(TlsHandshakeMessage::kServerHello));
    if (!sendClientHello(renegotiating, ep, timeoutMs, sp, log)) {
        log.LogError("Failed to send ClientHello");
        setReasonIfUnset(sp, 101);
        return false;
    }
    TlsIncomingSummary sum;
    if (!readHandshakeMessages(sum, false, ep, sp, timeoutMs, log)) {
        // handshake_failure before any ServerHello: most often a server that
        // accepts none of the suites offered (RFC 5246 7.4.1.3).
        if (!m_serverHello && m_lastAlertLevel == 2 && m_lastAlertDescription == 40) {
            log.LogError("The server accepted none of the offered cipher suites.");
            logCipherSuites(m_clientHello->m_cipherSuites.getData2(), m_clientHello->m_cipherSuites.getSize() / 2,
                            log);
        }
        setReasonIfUnset(sp, 103);
        return false;
    }
    // The ServerHello passed acceptServerHello as it was read.
    if (!m_serverHello)
        m_serverHello = dqServerHello(log);
    if (!m_serverHello) {
        log.LogError("Expected ServerHello but did not receive it.");
        sendFatalAlert(10, ep, log);
        sp.m_connectFailReason = 102;
        return false;
    }
    // The summary counts messages read but not yet taken; the ServerHello has been taken now. The
    // same step follows each message taken below, so that the count is zero after ServerHelloDone.
    if (sum.m_numHandshake)
        --sum.m_numHandshake;
    setTlsNegotiatedInfo(*m_serverHello, tls);
    if (m_serverHello->m_isTls13)
        return tls13ClientAfterHello(sum, ep, tls, timeoutMs, sp, log);

    // ---- resumption ----
    if (m_serverHello->m_resumes) {
        // m_resumes was set by acceptServerHello, which already matched version, suite and
        // extended master secret with the saved session. The ServerHello is hashed next because
        // the server's Finished, the next handshake message, covers it.
        m_sessionReused = true;
        hashHandshakeData(m_pendingHandshakeBytes.getData2(), m_pendingHandshakeBytes.getSize());
        m_pendingHandshakeBytes.clear();
        if (log.m_verboseTls)
            log.LogInfo("Server will allow for re-using the session.");
        if (!finishClientHandshakeForReuse(sum, ep, tls, timeoutMs, sp, log))
            return false;
        log.LogInfo("Resumed the TLS session (abbreviated handshake).");
        // The certificates of the session's first handshake, checked again
        // as they were then.
        if (m_offeredSession == &m_cachedSession)
            restoreSessionCerts(m_cachedSession, log);
        // No key exchange took place, so the group reported is the one the session was first made
        // with. A session without one, as after RSA key transport, gives an empty name.
        m_kexGroup = m_offeredSession->m_group;
        const TlsGroup* g = m_kexGroup ? TlsTables::group((uint16_t)m_kexGroup) : nullptr;
        tls.m_tlsKeyExchangeGroup.setString(g ? g->name : "");
        return true;
    }
    if (m_offeredSession && log.m_verboseTls)
        log.LogInfo("Server will NOT allow for re-using the session.");

    // ---- the server's flight, in its fixed order ----
    if (!readHandshakeMessages(sum, false, ep, sp, timeoutMs, log)) {
        setReasonIfUnset(sp, 109);
        return false;
    }
    // The next message is not the one the flight must have here.
    auto notExpected = [&](const char* line) {
        log.LogError(line);
        logHandshakeMessageType("nextHandshakeMessageType", nextHandshakeMessageType(), log);
        sendFatalAlert(10, ep, log);
        sp.m_connectFailReason = 102;
        return false;
    };
    // Every suite the client offers authenticates the server by its
    // certificate, and a DHE suite's key comes in the ServerKeyExchange: a
    // flight without them is refused, never completed some other way.
    if (nextHandshakeMessageType() != TlsHandshakeMessage::kCertificate)
        return notExpected("Expected server certificates, but did not receive it.");
    if (!takeFlightMessage(*this, TlsHandshakeMessage::kCertificate, m_serverCertificates, "handleServerCert",
                           "Server sent more than one Certificate message during handshake.",
                           "Dequeued Certificate message.", sum, ep, timeoutMs, sp, log))
        return false;
    // The status message is taken off the queue so that the flight can go on, and is then freed
    // unread. It is optional and goes to a local that starts null, so there is no earlier one to
    // drop and no line for it.
    TlsHandshakeMessage* status = nullptr;
    if (!takeFlightMessage(*this, TlsHandshakeMessage::kCertificateStatus, status, "handleCertificateStatus", nullptr,
                           "Received certificate status.", sum, ep, timeoutMs, sp, log))
        return false;
    delete status;
    // Checked separately because takeFlightMessage treats a missing message as success. With RSA
    // key transport the client encrypts to the key in the certificate, so no ServerKeyExchange is
    // demanded there.
    if ((isDheSuite(m_serverHello->m_cipherSuite) || isEcdheSuite(m_serverHello->m_cipherSuite)) &&
        nextHandshakeMessageType() != TlsHandshakeMessage::kServerKeyExchange)
        return notExpected("Expected ServerKeyExchange message, but did not receive it.");
    if (!takeFlightMessage(*this, TlsHandshakeMessage::kServerKeyExchange, m_serverKeyExchange,
                           "handleServerKeyExchange",
                           "Server sent more than one ServerKeyExchange message during handshake.",
                           "Dequeued ServerKeyExchange message.", sum, ep, timeoutMs, sp, log))
        return false;
    if (!takeFlightMessage(*this, TlsHandshakeMessage::kCertificateRequest, m_certificateRequest,
                           "handleCertificateRequest",
                           "Server sent more than one ServerCertificateRequest message during handshake.",
                           "Dequeued CertificateRequest message.", sum, ep, timeoutMs, sp, log))
        return false;
    if (nextHandshakeMessageType() != TlsHandshakeMessage::kServerHelloDone)
        return notExpected("Expected ServerHelloDone, but did not receive it.");
    delete m_serverHelloDone;
    m_serverHelloDone = dqHandshakeMessage(log);
    if (!m_serverHelloDone) {
        log.LogError("Internal ServerHelloDone error.");
        sendFatalAlert(80, ep, log);
        sp.m_connectFailReason = 102;
        return false;
    }
    if (sum.m_numHandshake)
        --sum.m_numHandshake;
    if (sum.m_numHandshake != 0) {
        log.LogError("Assertion failed: number of handshake messages remaining should be zero.");
        sum.logSummary(log);
    }
    // The whole server flight goes into the hash here, before any message of the client's is sent
    // and hashed. Doing it later would put the messages in another order than the server's and
    // make both Finished checks fail.
    hashHandshakeData(m_pendingHandshakeBytes.getData2(), m_pendingHandshakeBytes.getSize());
    m_pendingHandshakeBytes.clear();
    int numClientCerts = m_clientCertChain ? m_clientCertChain->get_NumCerts() : 0;
    if (log.m_verboseTls)
        log.LogDataLong("numClientCerts", numClientCerts);

    // ---- the client's flight ----
    // The ClientKeyExchange is made first: it checks the server's key, its
    // signature and its group, and a refusal goes out before anything of
    // the client's.
    if (!buildClientKeyExchange(log)) {
        log.LogError("Failed to build ClientKeyExchange");
        sendFatalAlert(m_kexAlert, ep, log);
        sp.m_connectFailReason = 100;
        return false;
    }
    // A request must be answered even when there is no certificate to give; the client then sends
    // an empty list and the server decides whether to go on. Without a request no Certificate
    // message is sent, even if a client certificate is at hand.
    if (!m_certificateRequest) {
        if (log.m_verboseTls)
            log.LogInfo("No client certificate required by the server.");
    }
    else {
        if (log.m_verbose || log.m_verboseTls)
            log.LogInfo(numClientCerts ? "Sending client-side certificate(s)..."
                                       : "Sending 0-length certificate (this is normal).");
        if (!sendClientCertificates(ep, timeoutMs, sp, log)) {
            log.LogError(numClientCerts ? "Failed to send client certificate." : "Failed to send 0-length certificate.");
            setReasonIfUnset(sp, 110);
            return false;
        }
    }
    if (log.m_verboseTls)
        log.LogInfo("Sending ClientKeyExchange...");
    if (!sendClientKeyExchange(ep, timeoutMs, sp, log)) {
        log.LogError("Failed to send ClientKeyExchange");
        setReasonIfUnset(sp, 111);
        return false;
    }
    if (log.m_verboseTls)
        log.LogInfo("Sent ClientKeyExchange message.");
    // Comes after the ClientKeyExchange was sent and before CertificateVerify. With
    // extended_master_secret the secret is derived from a hash of the handshake up to and
    // including ClientKeyExchange (RFC 7627), so a message more or less in that hash would give
    // the two sides different keys.
    if (!computeMasterSecret(log)) {
        sendFatalAlert(80, ep, log);
        sp.m_connectFailReason = 100;
        return false;
    }
    // CertificateVerify proves possession of the private key, so it is sent only if a real
    // certificate went out. After an empty list there is nothing to prove and the message must be
    // left out.
    if (m_certificateRequest && numClientCerts) {
        if (log.m_verboseTls)
            log.LogInfo("Sending CertificateVerify...");
        const _vnPublicKey* key = m_clientCertChain->keptPrivateKey(log);
        if (!key) {
            log.LogError("Failed to get certificate's private key for sending the CertificateVerify");
            sendFatalAlert(80, ep, log);
            sp.m_connectFailReason = 112;
            return false;
        }
        if (!sendCertificateVerify(*key, ep, timeoutMs, sp, log)) {
            log.LogError("Failed to send client certificate verify message.");
            setReasonIfUnset(sp, 113);
            return false;
        }
    }
    if (!sendCcsAndFinished(true, true, ep, tls, timeoutMs, sp, log))
        return false;

    // ---- the server's ChangeCipherSpec and Finished ----
    if (!readPeerCcsAndFinished(false, sum, ep, tls, timeoutMs, sp, log))
        return false;
    if (log.m_verboseTls)
        log.LogInfo("Handshake completed successfully.");
    // Set only after the server's Finished was checked. saveSecureRenegInfo comes last because it
    // copies the verify data of both Finished messages.
    m_handshakeComplete = true;
    m_sessionEstablished = true;
    saveSecureRenegInfo(true, log);
    if (m_kexGroup && checkCreateTlsOptions()) {
        const TlsGroup* g = TlsTables::group((uint16_t)m_kexGroup);
        tls.m_tlsKeyExchangeGroup.setString(g ? g->name : "");
    }
    return true;
}

// The abbreviated handshake turns the closing order round: the server sends ChangeCipherSpec and
// Finished first and the client answers with its own. The keys are therefore derived before the
// client has sent anything beyond its hello. On entry the ServerHello must already be in the
// handshake hash.
bool TlsProtocol::finishClientHandshakeForReuse(TlsIncomingSummary& sum, TlsEndpoint& ep, _clsTls& tls,
                                                uint32_t timeoutMs, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "finishClientHandshakeForReuse");
    if (!m_offeredSession) {
        log.LogError("No session info.");
        return false;
    }
    // After a ServerHello that resumes only the ChangeCipherSpec may come
    // (the record layer refuses anything else).
    if (!readHandshakeMessages(sum, true, ep, sp, timeoutMs, log)) {
        setReasonIfUnset(sp, 109);
        return false;
    }
    if (!m_ccsReceived) {
        log.LogError("Did not receive the expected ChangeCipherSpec (3)");
        sendFatalAlert(10, ep, log);
        sp.m_connectFailReason = 102;
        return false;
    }
    sum.m_numCcs = 0;
    // The saved master secret takes the place of a key exchange. The traffic keys still differ
    // from those of the earlier connection, because they are derived from this secret together
    // with the new client and server randoms.
    m_masterSecret.secureClear();
    m_masterSecret.append(m_offeredSession->m_savedMasterSecret);
    if (!derive_keys(ep, tls, true, log)) {
        log.LogError("Failed to derive keys.");
        sp.m_connectFailReason = 100;
        return false;
    }
    if (log.m_verboseTls)
        log.LogInfo("Derived keys.");
    // The server's Finished is already encrypted under the new keys, so they must be installed
    // before it is read. The replacement object then stands ready for a later handshake.
    installNewIncomingParams(m_pendingReadParams);
    m_pendingReadParams = TlsSecurityParams::createNewObject();
    if (!checkPeerFinished(false, sum, ep, tls, timeoutMs, sp, log))
        return false;
    if (log.m_verboseTls)
        log.LogInfo("Server's FINISHED verify data is OK.");
    // deriveFirst is false since the keys were derived above. checkPeerFinished has just hashed
    // the server's Finished, which the client's own verify data must cover.
    if (!sendCcsAndFinished(true, false, ep, tls, timeoutMs, sp, log))
        return false;
    if (log.m_verboseTls)
        log.LogInfo("Handshake completed successfully.");
    m_handshakeComplete = true;
    m_sessionEstablished = true;
    saveSecureRenegInfo(true, log);
    return true;
}

// Reads the part ClientHello and ServerHello have in common: two version bytes, 32 random bytes,
// then the session id with its length byte. On success pos is the offset of the first byte after
// the session id, and on failure err holds the reason. The caller must pass at least one byte,
// since body[0] is read unchecked.
bool TlsProtocol::parseHelloStart(const char* kind, const unsigned char* body, uint32_t len, uint32_t& major,
                                  uint32_t& minor, DataBuffer& random, DataBuffer& sessionId, unsigned& pos,
                                  StringBuffer& err, LogBase& log)
{
    // The number in the message tells which field was cut off: 1 for version and random, 2 for the
    // session id's length byte, 3 for the session id itself.
    auto tooShort = [&](int n) {
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%s too short (%d).", kind, n);
        err.setString(buf);
        return false;
    };
    major = body[0];
    minor = len > 1 ? body[1] : 0;
    if (log.m_verboseTls) {
        log.LogDataUint32("MajorVersion", major);
        log.LogDataUint32("MinorVersion", minor);
    }
    if (len < 34)
        return tooShort(1);
    random.append(body + 2, 32);
    // 34 bytes are just version and random, so body[34] would lie past the end. From here on len
    // is at least 35.
    if (len == 34)
        return tooShort(2);
    unsigned sidLen = body[34];
    if (log.m_verboseTls)
        log.LogDataUint32("SessionIdLen", sidLen);
    pos = 35;
    // Written as a subtraction, which cannot wrap because len is at least 35. A session id of 32
    // bytes needs len to be 67 or more and leaves pos at 67.
    if (len - pos < sidLen)
        return tooShort(3);
    if (sidLen > 32) {
        char buf[64];
        std::snprintf(buf, sizeof(buf), "%s session ID longer than 32 bytes.", kind);
        err.setString(buf);
        return false;
    }
    sessionId.append(body + pos, sidLen);
    pos += sidLen;
    return true;
}

// Judges a parsed ServerHello of TLS 1.2 or older against what the client offered, what the
// connection already agreed and what the saved session says. A refusal sends nothing itself; it
// leaves the alert and the reason in m_parseAlert and m_parseReason. The connection's version, PRF
// size and extended master secret flag change only at the end, after every check has passed.
bool TlsProtocol::acceptServerHello(TlsServerHello& h, LogBase& log)
{
    auto refuse = [&](const char* line, uint32_t alert, uint32_t reason) {
        log.LogError(line);
        m_parseAlert = alert;
        m_parseReason = reason;
        return false;
    };
    // ---- version: RFC 5246 E.1, a version the client cannot use gets
    // protocol_version; a renegotiation keeps the connection's ----
    if (h.m_majorVersion != 3)
        return refuse("Unexpected major version number received from server.", 70, 105);
    if (m_renegotiating && h.m_minorVersion != m_minorVersion) {
        log.LogDataUint32("connectionMinorVersion", m_minorVersion);
        log.LogDataUint32("serverHelloMinorVersion", h.m_minorVersion);
        return refuse("The server answered the renegotiation with another protocol version.", 70, 107);
    }
    // When one exact version is required, even a lower one inside the allowed range is refused.
    if (m_exactVersion && h.m_minorVersion != m_maxMinorVersion)
        return refuse("Server did not choose the exact version of SSL/TLS that is required.", 70, 107);
    if (h.m_minorVersion < m_minMinorVersion)
        return refuse("Server did not choose a high enough version of SSL/TLS.", 70, 107);
    // TLS 1.3 is chosen by supported_versions alone (RFC 8446 4.2.1): a
    // hello without it names TLS 1.2 at most.
    if (h.m_minorVersion > (m_maxMinorVersion < 3 ? m_maxMinorVersion : 3u))
        return refuse("Server chose a version of SSL/TLS higher than offered.", 70, 107);
    // ---- suite and compression: only what the client offered ----
    if (m_clientHello && !serverChoicesOffered(*m_clientHello, h, log)) {
        m_parseAlert = 47;
        m_parseReason = 102;
        return false;
    }
    // Having been offered is not enough: a client that allows several versions lists suites for
    // all of them, and a given suite may not exist under the version the server settled on.
    const TlsSuite* suite = TlsTables::suite(h.m_cipherSuite);
    if (!suite || !suite->usableAt(h.m_minorVersion)) {
        StringBuffer name;
        cipherSuiteName(h.m_cipherSuite, name);
        log.LogDataSb("cipherSuite", name);
        log.LogDataUint32("serverHelloMinorVersion", h.m_minorVersion);
        return refuse("The server chose a cipher suite that does not run under the protocol version it chose.", 47,
                      102);
    }
    // RFC 8422 5.1.2: the uncompressed form is the one every peer reads.
    if (h.m_pointFormats.getSize() && !h.m_pointFormats.containsChar(0))
        return refuse("The server's ec_point_formats does not list the uncompressed format.", 47, 102);
    // ---- renegotiation binding (RFC 5746) ----
    bool bindingOk = true;
    // On a first handshake there is no earlier verify data, so the extension may be missing or
    // empty, but it must not carry any.
    if (!m_renegotiating) {
        if (h.m_renegotiationInfo && h.m_renegotiatedConnection.getSize())
            bindingOk = false;
    }
    else {
        // RFC 5746 3.5: the extension must carry client_verify_data then
        // server_verify_data of the handshake before. The client renegotiates
        // only with a server that sent the extension the first time.
        DataBuffer expect;
        // The order is fixed, client data before server data. With TLS's 12-byte values the server
        // must send exactly 24 bytes; the sizes are compared before the contents.
        expect.append(m_clientVerifyData);
        expect.append(m_serverVerifyData);
        if (!m_peerSecureRenegotiation || !h.m_renegotiationInfo ||
            h.m_renegotiatedConnection.getSize() != expect.getSize() ||
            !constantTimeEqual(h.m_renegotiatedConnection.getData2(), expect.getData2(), expect.getSize()))
            bindingOk = false;
    }
    if (!bindingOk)
        return refuse("The server's renegotiation_info does not match this connection.", 40, 102);
    // ---- resumption: RFC 5246 7.4.1.3, the resumed session's version
    // and suite ----
    const TlsSessionInfo* saved = m_offeredSession;
    // The server agrees to resume by sending back the session id that was offered; any other id
    // means a full handshake. An empty id never counts as agreement, even if the saved session's
    // id is empty too, as it may be for a session kept from a TLS 1.3 ticket.
    h.m_resumes = saved && h.m_sessionId.getSize() && h.m_sessionId.equals(saved->m_sessionId);
    if (h.m_resumes) {
        if (saved->m_majorVersion != h.m_majorVersion || saved->m_minorVersion != h.m_minorVersion) {
            log.LogDataUint32("sessionMinorVersion", saved->m_minorVersion);
            log.LogDataUint32("serverHelloMinorVersion", h.m_minorVersion);
            return refuse("The server resumes the session in another protocol version than the session's.", 47,
                          102);
        }
        if (saved->m_cipherSuite[0] != h.m_cipherSuite[0] || saved->m_cipherSuite[1] != h.m_cipherSuite[1]) {
            StringBuffer was, now;
            cipherSuiteName(saved->m_cipherSuite, was);
            cipherSuiteName(h.m_cipherSuite, now);
            log.LogDataSb("sessionCipherSuite", was);
            log.LogDataSb("serverHelloCipherSuite", now);
            return refuse("The server resumes the session with another cipher suite than the session's.", 47, 102);
        }
        // RFC 7627 5.3: a session resumes with the master secret it was made
        // with, and its extended_master_secret with it.
        if (saved->m_extendedMasterSecret != h.m_extendedMasterSecret)
            return refuse(saved->m_extendedMasterSecret
                              ? "The server resumes an extended-master-secret session without the extension."
                              : "The server resumes a session made without extended_master_secret with it.",
                          40, 102);
    }
    // RFC 8446 4.1.3: a TLS 1.3 server that answers an offer of TLS 1.3
    // with an older version says so in its random; someone between made
    // the choice.
    if (m_maxMinorVersion >= 4 && h.m_random.getSize() == 32 &&
        (std::memcmp(h.m_random.getData2() + 24, Tls13Messages::kDowngradeTls12, 8) == 0 ||
         std::memcmp(h.m_random.getData2() + 24, Tls13Messages::kDowngradeTls11, 8) == 0))
        return refuse("The server's random says the protocol version was downgraded.", 47, 102);
    // The version governs the records and the parsing of what follows.
    m_majorVersion = 3;
    // The records and messages that follow are read by this version, which is why it is set while
    // the ServerHello is being processed and not after the whole flight has been read.
    m_minorVersion = h.m_minorVersion;
    m_prfBits = suite->prfBits;
    // Minor version 0 is SSL 3.0, where the extended master secret does not apply, so the
    // extension is disregarded there even if the server sent it.
    m_extendedMasterSecret = h.m_extendedMasterSecret && h.m_minorVersion >= 1;
    return true;
}

// Parses the ServerHello's bytes, then has them judged by acceptServerHello or, if TLS 1.3 was
// chosen, by acceptTls13ServerHello, and queues the message only when it was accepted. The object
// is held by a unique_ptr, so each early return frees it; release() passes it on to queueMessage.
bool TlsProtocol::processServerHello(const unsigned char* body, uint32_t len, TlsEndpoint&, LogBase& log)
{
    LogContextExitor ctx(log, "processServerHello");
    // A ServerHello that does not parse is a decode_error, the alert the
    // dispatch sends.
    auto fail = [&](const char* msg) {
        log.LogError(msg);
        m_parseAlert = 50;
        return false;
    };
    if (!body || len == 0)
        return fail("Zero-length ServerHello");
    std::unique_ptr<TlsServerHello> h(TlsServerHello::createNewObject());
    if (!h)
        return queueMessage(nullptr);
    unsigned pos = 0;
    StringBuffer err;
    if (!parseHelloStart("ServerHello", body, len, h->m_majorVersion, h->m_minorVersion, h->m_random, h->m_sessionId, pos,
                         err, log))
        return fail(err.getString());
    // Three bytes must follow the session id: two for the suite and one for the compression
    // method.
    if (len - pos < 3)
        return fail("ServerHello too short (4).");
    h->m_cipherSuite[0] = body[pos];
    h->m_cipherSuite[1] = body[pos + 1];
    h->m_compressionMethod = body[pos + 2];
    pos += 3;
    if (log.m_verboseTls) {
        StringBuffer n;
        cipherSuiteName(h->m_cipherSuite, n);
        log.LogDataSb("cipherSuite", n);
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%02x,%02x", h->m_cipherSuite[0], h->m_cipherSuite[1]);
        log.LogData("cipherSuiteNumeric", hex);
        log.LogDataUint32("compressionMethod", h->m_compressionMethod);
        if (checkCreateTlsOptions())
            log.LogDataLong("minAcceptableRsaKeySize", m_tlsOptions->m_minRsaKeySize);
    }
    unsigned left = len - pos;
    // No bytes left is fine, as extensions are optional. One or two cannot hold a length field
    // followed by an extension.
    if (left == 1 || left == 2)
        return fail("ServerHello too long.");
    if (left >= 3) {
        // The length is big-endian: the bytes 01 2C give 300. One extension takes at least four
        // bytes, two for its type and two for its length, which is the lower limit tested below.
        unsigned extLen = ((unsigned)body[pos] << 8) | body[pos + 1];
        pos += 2;
        left -= 2;
        if (log.m_verboseTls)
            log.LogDataUint32("serverHelloExtensionsLen", extLen);
        if (extLen > left)
            return fail("ServerHello extensions length too long.");
        if (extLen < 4)
            return fail("ServerHello extensions length too short.");
        std::vector<TlsHelloExtension> exts;
        uint32_t twice = 0;
        HelloExtWalk walk = walkHelloExtensions(body + pos, extLen, log.m_verboseTls != 0, exts, twice, log);
        // supported_versions chooses TLS 1.3 (RFC 8446 4.2.1): the hello is
        // read by the rules of that version.
        for (const TlsHelloExtension& e : exts)
            if (e.type == 43 && walk == kExtOk && m_maxMinorVersion >= 4 && !m_renegotiating)
                return acceptTls13ServerHello(std::move(h), exts, log);
        // RFC 5246 7.4.1.4: a server answers only the extensions the client
        // sent, each once.
        for (const TlsHelloExtension& e : exts) {
            // Runs before the walk's own result is examined, so an extension that was not offered
            // is answered with unsupported_extension (110) even if the list is also malformed
            // further on.
            if (!m_clientHello || !m_clientHello->serverMayAnswer(e.type, m_sniHostName.getSize() != 0)) {
                log.LogError("The ServerHello carries an extension the client did not offer.");
                log.LogDataUint32("extensionType", e.type);
                m_parseAlert = 110;
                return false;
            }
            if (e.type == 5)
                h->m_statusRequest = true;
            if (e.type == 23) {
                if (e.len != 0)
                    return fail("The ServerHello's extended_master_secret is not empty.");
                h->m_extendedMasterSecret = true;
            }
            if (e.type == 11) {
                // The first byte is the length of the list after it. The data 01 00 has e.len 2
                // and a list of 2 - 1 = 1 byte, the format 0, which is the uncompressed one
                // acceptServerHello looks for.
                if (e.len == 0 || e.data[0] != e.len - 1)
                    return fail("The ServerHello's ec_point_formats is malformed.");
                h->m_pointFormats.append(e.data + 1, e.len - 1);
            }
            if (e.type == 0xFF01) {
                h->m_renegotiationInfo = true;
                // One length byte, then the data. A first handshake brings the single byte 00,
                // which appends nothing; a renegotiation with two 12-byte verify values brings
                // e.len 25 with a first byte of 24.
                if (e.len != 0 && e.data[0] == e.len - 1)
                    h->m_renegotiatedConnection.append(e.data + 1, e.len - 1);
                else
                    log.LogError("Error in renegotiate extension data.");
            }
        }
        if (walk == kExtBodyCut)
            return fail("Specific ServerHello extension length too long.");
        if (walk == kExtTwice) {
            log.LogDataUint32("extensionType", twice);
            return fail("The ServerHello carries the same extension twice.");
        }
        // The extensions must fill the rest of the message exactly; bytes after the block are
        // refused.
        if (walk != kExtOk || pos + extLen != len)
            return fail("ServerHello too long.");
    }
    // Accepted before it is queued, so a ServerHello in the queue has passed every check, and the
    // version it sets is in force before later messages are parsed.
    if (!acceptServerHello(*h, log))
        return false;
    if (log.m_verboseTls)
        log.LogInfo("Queueing ServerHello message.");
    if (!queueMessage(h.release()))
        return false;
    if (log.m_verboseTls)
        log.LogInfo("ServerHello is OK.");
    return true;
}

// Handles both forms of the TLS 1.3 answer, the real ServerHello and the HelloRetryRequest, which
// has the same message type and is told apart only by a fixed random value. It owns h: a refusal
// frees it and success passes it to the queue.
bool TlsProtocol::acceptTls13ServerHello(std::unique_ptr<TlsServerHello> h, const std::vector<TlsHelloExtension>& exts,
                                         LogBase& log)
{
    auto refuse = [&](const char* line, uint32_t alert) {
        log.LogError(line);
        m_parseAlert = alert;
        m_parseReason = 102;
        return false;
    };
    h->m_isTls13 = true;
    h->m_helloRetry = h->m_random.getSize() == 32 &&
                      std::memcmp(h->m_random.getData2(), Tls13Messages::kHelloRetryRandom, 32) == 0;
    // Only what a TLS 1.3 ServerHello (RFC 8446 4.1.3, 4.2) may carry.
    for (const TlsHelloExtension& e : exts) {
        // supported_versions (43) and key_share (51) may come in both forms, pre_shared_key (41)
        // only in a real ServerHello and cookie (44) only in a HelloRetryRequest. m_helloRetry
        // must therefore be known before this loop.
        bool allowed = e.type == 43 || e.type == 51 || (!h->m_helloRetry && e.type == 41) ||
                       (h->m_helloRetry && e.type == 44);
        if (!allowed) {
            log.LogDataUint32("extensionType", e.type);
            return refuse("The ServerHello carries an extension TLS 1.3 does not allow there.", 110);
        }
        if (!Tls13Messages::parseServerHelloExt(e.type, e.data, e.len, h->m_helloRetry, h->m_tls13))
            return refuse("A TLS 1.3 ServerHello extension is malformed.", 50);
    }
    // The real choice is in supported_versions, where 0x0304 means TLS 1.3. The old version field
    // has to stay at 3.3, the value of TLS 1.2.
    if (h->m_tls13.selectedVersion != 0x0304 || h->m_majorVersion != 3 || h->m_minorVersion != 3)
        return refuse("The server chose a version through supported_versions that the client did not offer.", 47);
    const TlsSuite* suite = TlsTables::suite(h->m_cipherSuite);
    if (!suite || !suite->isTls13() || (m_clientHello && !serverChoicesOffered(*m_clientHello, *h, log)))
        return refuse("The server chose a cipher suite that the client did not offer for TLS 1.3.", 47);
    if (h->m_compressionMethod != 0)
        return refuse("The server chose a compression method in TLS 1.3.", 47);
    // RFC 8446 4.1.3: the legacy session id comes back as it was sent.
    if (m_clientHello && !h->m_sessionId.equals(m_clientHello->m_sessionId))
        return refuse("The server's legacy_session_id_echo is not the client's session id.", 47);
    if (!h->m_tls13.hasKeyShare)
        return refuse("The TLS 1.3 ServerHello carries no key_share.", 109);
    // Set once every check has passed. Minor 4 is this code's own value for TLS 1.3; the hello
    // itself carried 3.
    m_majorVersion = 3;
    m_minorVersion = 4;
    m_prfBits = suite->prfBits;
    if (log.m_verboseTls)
        log.LogInfo(h->m_helloRetry ? "Queueing HelloRetryRequest." : "Queueing TLS 1.3 ServerHello.");
    return queueMessage(h.release());
}

// Keeps what the next renegotiation has to prove: whether the peer sent renegotiation_info, and
// the verify data of both Finished messages. acceptServerHello compares a later ServerHello with
// these values. It is called after both Finished messages exist, and it clears the old values
// first, so data of an earlier handshake cannot remain when a hello is missing.
bool TlsProtocol::saveSecureRenegInfo(bool asClient, LogBase& log)
{
    LogContextExitor ctx(log, "saveSecureRenegInfo");
    m_peerSecureRenegotiation = false;
    m_clientVerifyData.secureClear();
    m_serverVerifyData.secureClear();
    if (!m_serverHello) {
        log.LogError("Server hello message is missing.");
        return false;
    }
    if (!m_clientHello) {
        log.LogError("Client hello message is missing.");
        return false;
    }
    // The flag is taken from the other side's hello: a client looks at the ServerHello, a server
    // at the ClientHello.
    if (asClient) {
        m_peerSecureRenegotiation = m_serverHello->m_renegotiationInfo;
        if (log.m_verboseTls)
            log.LogDataLong("serverHello_extRenegotiateInfo", m_peerSecureRenegotiation ? 1 : 0);
    }
    else {
        m_peerSecureRenegotiation = m_clientHello->m_renegotiationInfo;
        if (log.m_verboseTls)
            log.LogDataLong("clientHello_extRenegotiateInfo", m_peerSecureRenegotiation ? 1 : 0);
    }
    // A Finished that is not there is logged and leaves that side's verify data empty; the
    // function still returns true.
    if (m_clientFinished) {
        m_clientVerifyData.append(m_clientFinished->m_verifyData, m_clientFinished->m_verifyDataLen);
        if (log.m_verboseTls)
            log.LogDataUint32("clientFinishedVerifyDataSize", m_clientVerifyData.getSize());
    }
    else {
        log.LogError("No client_finished message available.");
    }
    if (m_serverFinished) {
        m_serverVerifyData.append(m_serverFinished->m_verifyData, m_serverFinished->m_verifyDataLen);
        if (log.m_verboseTls)
            log.LogDataUint32("serverFinishedVerifyDataSize", m_serverVerifyData.getSize());
    }
    else {
        log.LogError("No server_finished message available.");
    }
    return true;
}
