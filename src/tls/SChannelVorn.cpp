/*
 * Runs a TLS channel over an endpoint that holds either a TCP socket or an SSH tunnel. The
 * endpoint carries the bytes, and a protocol engine does the handshakes, records and alerts. The
 * connect and accept paths share one order: clear the last session, give the endpoint a
 * connection, shake hands, and on the client side check the server's certificate before reporting
 * success. A listening channel shares its certificate chain and session store by reference count
 * with the channels that accept from it. Closing shuts the endpoint first and clears the engine
 * second.
 */
#include "tls/SChannelVorn.h"

#include <new>

#include "cert/Certificate.h"
#include "cert/SharedCertChain.h"
#include "cert/SystemCerts.h"
#include "cert/VornX509.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/PerformanceMon.h"
#include "frame/ProgressMonitor.h"
#include "io/Output.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsServerSessions.h"
#include "tls/clsTls.h"

namespace {

// Does nothing without a progress monitor, so the handshake paths can report their steps without
// testing for one.
void progressInfo(SocketParams& sp, const char* name, const char* value)
{
    if (sp.m_progressMonitor)
        sp.m_progressMonitor->progressInfo(name, value);
}

// One socket reference of the endpoint for the length of a scope.
class SocketRef {
public:
    // The socket can be null, so users of this class test get() before they call through it.
    explicit SocketRef(TlsEndpoint& e) : m_e(e), m_s(e.getSocketRef()) {}
    // Releases only when the constructor got a socket, which keeps takes and releases paired on
    // each early return.
    ~SocketRef()
    {
        if (m_s)
            m_e.releaseSocketRef();
    }
    VornSocket* get() const { return m_s; }

private:
    // Held by reference, so the endpoint must outlive this object.
    TlsEndpoint& m_e;
    VornSocket* m_s;
};

}  // namespace

SChannelVorn::SChannelVorn()
    : m_serverCertChain(nullptr), m_serverSessions(nullptr), m_serverCertVerified(false), m_checkedInHandshake(false),
      m_serverCert(nullptr)
{
    // The list owns its holders, so getReceivedClientCert deletes only a holder that never got
    // into it.
    m_clientCerts.m_ownsObjects = true;
    // The engine keeps a plain pointer to this channel as its server checker, so the channel must
    // stay at its address for as long as the engine can use it.
    m_protocol.m_serverCheck = this;
}

// Gives up the counted references to the peer certificate, the chain and the session store, then
// closes the endpoint. A destructor has no caller's log, so the close runs with a silent one.
SChannelVorn::~SChannelVorn()
{
    if (m_serverCert)
        m_serverCert->decRefCount();
    m_serverCert = nullptr;
    if (m_serverCertChain)
        m_serverCertChain->decRefCount();
    m_serverCertChain = nullptr;
    setServerSessions(nullptr);
    LogNull nolog;
    m_endpoint.closeTlsEndpoint(300, nullptr, nolog);
}

// Clears what the last session left, so that none of its verdicts carry over: m_checkedInHandshake
// left true would make checkAfterClientHandshake skip the checks of the next server. The endpoint
// is closed here, so a socket or tunnel must be put in place after this call. keepCaNames is true
// on the server paths, where accepted CA names set up earlier must survive.
void SChannelVorn::resetForHandshake(bool keepCaNames, LogBase& log)
{
    if (m_serverCert)
        m_serverCert->decRefCount();
    m_serverCert = nullptr;
    m_serverCertVerified = false;
    m_checkedInHandshake = false;
    m_clientCerts.removeAllObjects();
    m_endpoint.closeTlsEndpoint(300, nullptr, log);
    m_protocol.tlsClearAll(true, !keepCaNames, log);
}

// Replaces m_serverCert with the first certificate the engine received, holding one reference. If
// there was none it stays null, and checkServerCertRequirement then refuses the server even when
// verification is off.
void SChannelVorn::takeServerCert(LogBase& log)
{
    if (m_serverCert)
        m_serverCert->decRefCount();
    m_serverCert = nullptr;
    if (m_protocol.getNumServerCerts() > 0)
        m_serverCert = CertificateHolder::newCertFromX509_refcount1(m_protocol.getServerCert(0, log), log);
}

// The checks behind both the first handshake and a renegotiation. The session is remembered last,
// because one stored earlier could be resumed with a server that failed the checks. The suffix
// only marks in the log which path ran them.
bool SChannelVorn::clientChecks(_clsTls& tls, SocketParams& sp, const char* suffix, LogBase& log)
{
    // Cleared first, so that a nonzero code found afterwards was set during this check and not by
    // an earlier one.
    m_protocol.m_certAlert = 0;
    takeServerCert(log);
    if (!checkServerCert(tls.m_requireSslCertVerify, tls, sp, log)) {
        StringBuffer m("Server certificate verification failed. ");
        m.append(suffix);
        log.LogError(m.getString());
        return false;
    }
    if (!checkServerCertRequirement(sp, log)) {
        StringBuffer m("Server certificate did not have the user-specified requirement. ");
        m.append(suffix);
        log.LogError(m.getString());
        // Keeps an alert code that is already set and falls back to 46 only when there is none.
        if (!m_protocol.m_certAlert)
            m_protocol.m_certAlert = 46;
        return false;
    }
    m_protocol.rememberSession(log);
    return true;
}

// The flag is set only after the checks pass, and it spares checkAfterClientHandshake a second
// run. On failure no alert is sent from here; the code stays in m_certAlert.
bool SChannelVorn::checkServerInHandshake(_clsTls& tls, SocketParams& sp, LogBase& log)
{
    if (!clientChecks(tls, sp, "(TLS 1.3)", log))
        return false;
    m_checkedInHandshake = true;
    return true;
}

// Checks that already passed during the handshake are not repeated. Otherwise they run now, and a
// refused server is sent the code in m_certAlert, or 46 when that is 0.
bool SChannelVorn::checkAfterClientHandshake(_clsTls& tls, SocketParams& sp, const char* suffix, LogBase& log)
{
    if (m_checkedInHandshake || clientChecks(tls, sp, suffix, log))
        return true;
    // The server learns why, as a TLS 1.3 server does during the handshake.
    m_protocol.sendFatalAlert(m_protocol.m_certAlert ? m_protocol.m_certAlert : 46, m_endpoint, log);
    return false;
}

// Runs the checks in full each time and does not look at m_checkedInHandshake, which speaks for
// the first handshake while the server may now present another certificate. Without options there
// is no policy or store to check against, so the server is refused.
bool SChannelVorn::checkRenegotiatedServer(SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "checkRenegotiatedServer");
    // The engine's options are the first handshake's: RequireSslCertVerify
    // and the same certificate store.
    _clsTls* tls = m_protocol.m_tlsOptions;
    if (!tls) {
        log.LogError("No TLS options to check the renegotiated server certificate with.");
        m_protocol.sendFatalAlert(80, m_endpoint, log);
        return false;
    }
    if (clientChecks(*tls, sp, "(renegotiation)", log))
        return true;
    m_protocol.sendFatalAlert(42, m_endpoint, log);
    return false;
}

// TLS from the first byte: the TCP connect is followed at once by the handshake. The host serves
// twice, as the address to connect to and as the name given to the handshake.
bool SChannelVorn::connectImplicitSsl(const char* host, int port, _clsTls& tls, uint32_t idleTimeoutMs,
                                      SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "connectImplicitSsl");
    resetForHandshake(false, log);
    // Flags left in sp by an earlier operation are reset, so what the caller reads there
    // afterwards belongs to this attempt.
    sp.initFlags();
    if (!pmConnect(host, port, tls, sp, log)) {
        if (log.m_verbose)
            log.LogError("pmConnect failed.");
        return false;
    }
    progressInfo(sp, "SslHandshake", "Starting");
    if (!m_protocol.clientHandshake(host, m_endpoint, tls, idleTimeoutMs, sp, log)) {
        log.LogError("Client handshake failed. (3)");
        return false;
    }
    if (!checkAfterClientHandshake(tls, sp, "(3)", log))
        return false;
    progressInfo(sp, "SslHandshake", "Finished");
    if (log.m_verbose)
        log.LogInfo("SSL/TLS Channel Established.");
    return true;
}

// Turns an already connected plain socket into a TLS channel. The socket decides the role: one
// accepted for TLS plays the server, another the client. The chain is tested before the reset and
// before the socket is taken, so a server without a certificate fails with tcp still in the
// caller's hands.
bool SChannelVorn::convertToTls(const char* host, _clsTls& tls, VornSocket& tcp, uint32_t idleTimeoutMs,
                                SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "convertToTls", log.m_verbose);
    bool server = tcp.get_AcceptedForTls();
    if (server && !m_serverCertChain) {
        log.LogError("No server certificate has been specified.");
        sp.m_connectFailReason = 104;
        return false;
    }
    // A server keeps its accepted CA names through the reset; a client drops them.
    resetForHandshake(server, log);
    sp.initFlags();
    {
        // The inner scope gives the reference back before the handshake, which reaches the socket
        // through the endpoint itself.
        SocketRef ref(m_endpoint);
        if (!ref.get()) {
            log.LogError("No socket connection.");
            return false;
        }
        // This must follow the reset, which closes whatever the endpoint held. No later failure
        // path hands the connection back to tcp.
        ref.get()->TakeSocket(tcp);
    }
    progressInfo(sp, "SslHandshake", "Starting");
    if (server) {
        if (!serverHandshakeOn(tls, *m_serverCertChain, sp, log)) {
            log.LogError("Server handshake failed. (1)");
            log.LogDataLong("connectionClosed", sp.m_connectionClosed ? 1 : 0);
            return false;
        }
    }
    else {
        if (!m_protocol.clientHandshake(host, m_endpoint, tls, idleTimeoutMs, sp, log)) {
            log.LogError("Client handshake failed. (1)");
            log.LogDataLong("connectionClosed", sp.m_connectionClosed ? 1 : 0);
            return false;
        }
        // A resumed TLS handshake carries no certificate message. This branch leaves m_serverCert
        // as it is, so after the reset it can be null on a channel that works.
        if (m_protocol.resumedGivenSession()) {
            if (log.m_verboseTls)
                log.LogInfo("No server certificate to check because this session was re-used.");
        }
        else if (!checkAfterClientHandshake(tls, sp, "(1)", log)) {
            return false;
        }
    }
    progressInfo(sp, "SslHandshake", "Finished");
    if (log.m_verbose)
        log.LogInfo("Secure Channel Established.");
    return true;
}

// The client sequence of connectImplicitSsl without the TCP connect: the bytes travel through
// innerStack. The tunnel is set after the reset, because the reset closes the endpoint.
bool SChannelVorn::establishChannelThroughSsh(const char* host, _clsTls& tls, Socket2* innerStack,
                                              uint32_t idleTimeoutMs, SocketParams& sp, LogBase& log)
{
    resetForHandshake(false, log);
    sp.initFlags();
    m_endpoint.setSshTunnel(innerStack);
    progressInfo(sp, "SslHandshake", "Starting");
    if (!m_protocol.clientHandshake(host, m_endpoint, tls, idleTimeoutMs, sp, log)) {
        log.LogError("Client handshake failed. (2)");
        return false;
    }
    if (!checkAfterClientHandshake(tls, sp, "(2)", log))
        return false;
    progressInfo(sp, "SslHandshake", "Finished");
    log.LogInfo("Secure Channel through SSH Established.");
    return true;
}

bool SChannelVorn::serverHandshakeOn(_clsTls& tls, SharedCertChain& chain, SocketParams& sp, LogBase& log)
{
    // Client chains are validated with the listening object's store.
    m_protocol.m_clientCertStore = tls.getSystemCertsPtr();
    m_protocol.m_serverSessions = m_serverSessions;
    // The whole handshake, however it is reached, gets the options' one
    // time limit, not the wait of each read.
    bool ok = m_protocol.serverHandshake(tls, m_endpoint, tls.serverHandshakeBudgetMs(), sp, chain, log);
    // The store and the sessions are lent for this one handshake and withdrawn whatever its
    // result, so the engine keeps no pointer to objects whose owners may go away.
    m_protocol.m_clientCertStore = nullptr;
    m_protocol.m_serverSessions = nullptr;
    return ok;
}

// Accepts one connection and plays the TLS server on it with the listening channel's identity. The
// listener's chain and session store replace this channel's own before the wait begins.
bool SChannelVorn::scAcceptConnection(_clsTls& tls, VornSocket& listener, SChannelVorn& listenerChannel,
                                      uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "scAcceptConnection");
    sp.initFlags();
    SharedCertChain* chain = listenerChannel.m_serverCertChain;
    if (!chain) {
        log.LogError("No server certificate has been specified.");
        return false;
    }
    // The new reference is taken before the old one is dropped. If both are the same chain with a
    // count of 1, it goes to 2 and back to 1; the other order would reach 0 and free the chain
    // still in use.
    chain->incRefCount();
    if (m_serverCertChain)
        m_serverCertChain->decRefCount();
    m_serverCertChain = chain;
    setServerSessions(listenerChannel.m_serverSessions);
    // True keeps the accepted CA names this channel was given beforehand, for example by
    // takeServerSetup.
    resetForHandshake(true, log);
    {
        SocketRef ref(m_endpoint);
        if (!ref.get()) {
            log.LogError("No socket connection.");
            return false;
        }
        // maxWaitMs limits only the wait for a client; the handshake after it has its own limit
        // from the TLS options.
        if (!listener.acceptNextConnection(*ref.get(), true, maxWaitMs, sp, log))
            return false;
    }
    progressInfo(sp, "SslHandshake", "Starting");
    bool ok = serverHandshakeOn(tls, *chain, sp, log);
    if (!ok)
        log.LogError("Server handshake failed.");
    progressInfo(sp, "TlsHandshake", ok ? "Finished" : "Failed");
    return ok;
}

// Takes over the listener's server identity without accepting anything. Chain and session store
// are shared, and a null one in the listener clears the one here. The CA names are copied and
// added to those this channel already has.
void SChannelVorn::takeServerSetup(SChannelVorn& listenerChannel)
{
    SharedCertChain* chain = listenerChannel.m_serverCertChain;
    if (chain)
        chain->incRefCount();
    if (m_serverCertChain)
        m_serverCertChain->decRefCount();
    m_serverCertChain = chain;
    setServerSessions(listenerChannel.m_serverSessions);
    StringBuffer dn;
    for (int i = 0; i < listenerChannel.getNumAcceptedCAs(); ++i)
        if (listenerChannel.getAcceptedCA(i, dn))
            addAcceptedCA(dn.getString());
}

// Taking the new reference first keeps the store alive when the same pointer is set again. Null
// just lets go of the present store, as the destructor does.
void SChannelVorn::setServerSessions(TlsServerSessions* sessions)
{
    if (sessions)
        sessions->incRefCount();
    if (m_serverSessions)
        m_serverSessions->decRefCount();
    m_serverSessions = sessions;
}

// Sets the chain this channel serves with and ends any session in progress. A null chain removes
// the identity, and scAcceptConnection then refuses to accept with this channel as the listener.
bool SChannelVorn::InitializeServer(SharedCertChain* chain, LogBase& log)
{
    if (chain)
        chain->incRefCount();
    if (m_serverCertChain)
        m_serverCertChain->decRefCount();
    m_serverCertChain = chain;
    // A new server identity resumes none of the old one's sessions.
    TlsServerSessions* sessions = chain ? TlsServerSessions::createNew(log) : nullptr;
    setServerSessions(sessions);
    // setServerSessions took its own reference, so the one from createNew is given up here; the
    // store then lives as long as the channels that share it.
    if (sessions)
        sessions->decRefCount();
    m_endpoint.closeTlsEndpoint(300, nullptr, log);
    // False keeps the accepted CA names, so they can be set before or after this call.
    m_protocol.tlsClearAll(true, false, log);
    return true;
}

// ---- certificate checks ----

bool SChannelVorn::checkServerCert(bool require, SystemCertsHolder& store, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "checkServerCert");
    // With require off the return value is true whatever validation finds. The real verdict goes
    // only to m_serverCertVerified and the log.
    if (!require) {
        if (log.m_verbose) {
            log.LogInfo("Not verifying server certificate...");
            log.LogInfo("Set the RequireSslCertVerify property to enable verification.");
        }
        // What verification would have found is still written down.
        if (m_serverCert) {
            LogContextExitor c(log, "unrequiredServerCertCheck");
            m_serverCertVerified = m_protocol.validateServerCerts(store.getSystemCertsPtr(), log);
            log.LogInfo(m_serverCertVerified
                            ? "The server certificate would pass verification."
                            : "The server certificate would fail verification (RequireSslCertVerify is off).");
        }
        return true;
    }
    // A missing certificate sets reason 104 and closes the endpoint. A failed validation further
    // down sets 106 and leaves it open, so that the caller can still send its alert.
    if (!m_serverCert) {
        log.LogError("No server certificate is available.");
        sp.m_connectFailReason = 104;
        m_endpoint.closeTlsEndpoint(300, nullptr, log);
        return false;
    }
    if (log.m_verbose)
        log.LogInfo("Verifying server certificate...");
    m_serverCertVerified = false;
    if (m_protocol.validateServerCerts(store.getSystemCertsPtr(), log)) {
        m_serverCertVerified = true;
        if (log.m_verbose)
            log.LogInfo("Server certificate is verified.");
        return true;
    }
    log.LogError("SSL server certificate verification failed.");
    sp.m_connectFailReason = 106;
    return false;
}

bool SChannelVorn::checkServerCertRequirement(SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "checkServerCertRequirement");
    if (!m_serverCert) {
        sp.m_connectFailReason = 104;
        log.LogError("No server cert.");
        return false;
    }
    // A comparison needs both a name and a value; with either one empty there is no requirement.
    // The certificate test stands before this, so a missing certificate fails even then.
    if (m_reqName.getSize() == 0 || m_reqValue.getSize() == 0)
        return true;
    log.LogDataSb("reqName", m_reqName);
    log.LogDataSb("reqValue", m_reqValue);
    // One row for each supported name: subject chooses between subject and issuer, and part names
    // one component of the DN, or the whole DN when null. For example, "issuercn" selects the last
    // row, reads the issuer's CN and compares it with m_reqValue.
    struct Req {
        const char* name;
        bool subject;
        const char* part;
        const char* error;
        const char* logName;
    } reqs[] = {
        { "subjectdn", true, nullptr, "Failed to get subject DN", "subjectDN" },
        { "issuerdn", false, nullptr, "Failed to get issuer DN", "issuerDN" },
        { "subjectcn", true, "CN", "Failed to get subject CN", "subjectCN" },
        { "issuercn", false, "CN", "Failed to get issuer CN", "issuerCN" },
    };
    for (const Req& r : reqs) {
        if (!m_reqName.equalsIgnoreCase(r.name))
            continue;
        XString value;
        bool got = r.part ? (r.subject ? m_serverCert->getSubjectPart(r.part, value, log)
                                       : m_serverCert->getIssuerPart(r.part, value, log))
                          : (r.subject ? m_serverCert->getSubjectDN(value, log) : m_serverCert->getIssuerDN(value, log));
        // A part that cannot be read is treated like a mismatch, with the same reason 108.
        if (!got) {
            sp.m_connectFailReason = 108;
            log.LogError(r.error);
            return false;
        }
        if (!m_reqValue.equals(value.getUtf8())) {
            sp.m_connectFailReason = 108;
            log.LogError("SSL server requirement does not match.");
            log.LogDataX(r.logName, value);
            return false;
        }
        break;
    }
    log.LogInfo("SSL server cert matches the requirement.");
    return true;
}

// A null in either argument clears both, which switches the requirement off. The name is
// normalized, so " SubjectCN " is stored as "subjectcn". The value is kept exactly as given, and a
// stray space in it makes the comparison fail.
void SChannelVorn::SetSslCertRequirement(const char* name, const char* value)
{
    if (!name || !value) {
        m_reqName.clear();
        m_reqValue.clear();
        return;
    }
    m_reqName.setString(name);
    m_reqName.trim2();
    m_reqName.toLowerCase();
    m_reqValue.setString(value);
}

void SChannelVorn::SetSslCertRequirement(XString& name, XString& value)
{
    SetSslCertRequirement(name.getUtf8(), value.getUtf8());
}

// The name comes back in its stored form, trimmed and in lower case, not as it was typed.
void SChannelVorn::GetSslCertRequirement(XString& name, XString& value)
{
    name.setFromUtf8(m_reqName.getString());
    value.setFromUtf8(m_reqValue.getString());
}

int SChannelVorn::get_NumReceivedClientCerts()
{
    LogNull nolog;
    return m_protocol.get_NumReceivedClientCerts(nolog);
}

// Wraps the engine's client certificates in holders on the first request and reuses them
// afterwards. The list keeps the holders, so the caller must not rely on the result after the list
// is emptied. An index out of range gives null.
Certificate* SChannelVorn::getReceivedClientCert(int index, LogBase& log)
{
    int n = m_protocol.get_NumReceivedClientCerts(log);
    if (index < 0 || index >= n)
        return nullptr;
    // Size alone tells whether the list is current. This works because resetForHandshake empties
    // it; otherwise two sessions with one certificate each would look the same.
    if (m_clientCerts.getSize() != n) {
        m_clientCerts.removeAllObjects();
        for (int i = 0; i < n; ++i) {
            CertificateHolder* h = CertificateHolder::createFromVornX509(m_protocol.getReceivedClientCert(i, log), log);
            // All or nothing: after a failure the list is emptied, so a later call starts over and
            // does not index a partial list. The holder is null or was not taken by the list, so
            // deleting it here is right in both cases.
            if (!h || !m_clientCerts.appendObject(h)) {
                delete h;
                m_clientCerts.removeAllObjects();
                return nullptr;
            }
        }
    }
    return CertificateHolder::getNthCert(m_clientCerts, index, log);
}

// The certificate belongs to the chain and no reference is added, so the pointer must not be
// released and is good only while the chain is held.
Certificate* SChannelVorn::getMySslServerCert()
{
    LogNull nolog;
    return m_serverCertChain ? m_serverCertChain->getCert_doNotDelete(0, nolog) : nullptr;
}

// Returns the server's own certificate without adding a reference; the next handshake or reset can
// release it. When a store is given, the certificates the server sent are put there too, and one
// that cannot be converted is skipped.
Certificate* SChannelVorn::getRemoteServerCerts(SystemCerts* store, LogBase* logArg)
{
    if (!store)
        return m_serverCert;
    LogNull nolog;
    LogBase& log = logArg ? *logArg : nolog;
    LogContextExitor ctx(log, "getRemoteServerCerts");
    int n = m_protocol.getNumServerCerts();
    for (int i = 0; i < n; ++i) {
        Certificate* c = CertificateHolder::newCertFromX509_refcount1(m_protocol.getServerCert(i, log), log);
        if (c) {
            // What a server sent helps build later chains, never as a root.
            store->addCertificateAs(c, SystemCerts::kOriginChainOnly, log);
            c->decRefCount();
        }
    }
    return m_serverCert;
}

// ---- data ----

bool SChannelVorn::scSendBytes(const unsigned char* data, uint32_t n, uint32_t timeoutMs, LogBase& log,
                               SocketParams& sp)
{
    // Sending nothing succeeds without reaching the engine.
    if (!data || n == 0)
        return true;
    return m_protocol.sendApplicationData(data, n, m_endpoint, timeoutMs, sp, log);
}

bool SChannelVorn::scReceiveBytes(DataBuffer& out, uint32_t timeoutMs, SocketParams& sp, LogBase& log,
                                  bool& endOfSession)
{
    LogContextExitor ctx(log, "scReceiveBytes", log.m_verboseTls != 0);
    // The buffer may already hold bytes, so the log counts only the growth: 100 before and 160
    // after is reported as 60.
    unsigned before = out.getSize();
    bool ok = m_protocol.receiveApplicationData(m_endpoint, out, timeoutMs, sp, log);
    // Set on success as well, so a caller can use the last bytes and then stop.
    endOfSession = m_protocol.get_CloseNotifyReceived();
    // The peer's close_notify closes the connection as a TCP close closes
    // a plain one: readers that stop at the peer's close (a response body
    // read to its end) stop here too.
    if (!ok && endOfSession)
        sp.m_connectionClosed = true;
    if (log.m_verboseTls) {
        StringBuffer line("rcvAppData: ");
        line.append(ok ? "success" : "failed");
        if (sp.m_connectionClosed)
            line.append(", connection closed");
        if (endOfSession)
            line.append(", end of session");
        line.append(", nReceived = ");
        line.append(out.getSize() - before);
        log.LogInfo(line.getString());
    }
    return ok;
}

void SChannelVorn::scReceiveToOutput(Output& out, int64_t count, uint32_t timeoutMs, PerformanceMon* perf,
                                     bool& outputFailed, uint32_t& bytesPerSecond, int64_t& total, SocketParams& sp,
                                     LogBase& log)
{
    if (log.m_verbose)
        log.LogInfo("s2_ReadMax2Output...");
    // These two start anew with each call, while total is only added to, so a caller can sum over
    // several calls.
    outputFailed = false;
    bytesPerSecond = 0;
    uint32_t start = Psdk::getTickCount();
    bool perfOn = perf && sp.m_progressMonitor;
    if (perfOn)
        perf->beginPerformanceChunk(log);
    int64_t thisCall = 0;
    DataBuffer scratch;
    for (;;) {
        bool end = false;
        bool ok = scReceiveBytes(scratch, timeoutMs, sp, log, end);
        // The bytes are handled before ok is tested, because a read that fails or ends the session
        // may still have delivered some.
        unsigned n = scratch.getSize();
        if (n) {
            total += n;
            if (perfOn)
                perf->updatePerformance32(n, sp.m_progressMonitor, log);
            if (!out.writeDb(scratch, sp.m_progressMonitor, log)) {
                log.LogError("Failed to write to SSL/TLS output.");
                outputFailed = true;
                break;
            }
            thisCall += n;
            uint32_t now = Psdk::getTickCount();
            // Bytes over milliseconds, scaled to seconds: 500000 bytes in 250 ms give 2000000. The
            // product is 64-bit so that it does not overflow, and when no tick has passed the last
            // rate stands, which avoids a division by zero.
            if (now > start)
                bytesPerSecond = (uint32_t)((thisCall * 1000) / (int64_t)(now - start));
            else if (now < start) {
                start = now;
                thisCall = 0;
            }
            // Tested after a whole chunk is written, so more than count can be passed on: with
            // count 1000 and reads of 600 bytes the loop stops at 1200. A count of 0 or less sets
            // no limit.
            if (count > 0 && thisCall >= count)
                break;
            // scReceiveBytes appends, so without this the same bytes would be written again on the
            // next round.
            scratch.clear();
        }
        if (end || !ok)
            break;
        if (sp.spAbortCheck()) {
            sp.m_aborted = true;
            log.LogError("SSL/TLS read aborted by application callback.");
            break;
        }
    }
    // The loop is left only by break, so a measurement begun above is also ended here after errors
    // and aborts.
    if (perfOn)
        perf->endPerformanceChunk(sp.m_progressMonitor, log);
}

// ---- closing and state ----

bool SChannelVorn::shutdownChannel(bool forceClose, bool sendCloseNotify, uint32_t maxWaitMs, LogBase& log,
                                   ProgressMonitor* progress)
{
    LogContextExitor ctx(log, "shutdownChannel");
    // With nothing open the shutdown counts as done. The tunnel is asked about too, because a
    // channel inside SSH can be open without a valid socket of its own.
    if (m_endpoint.isInvalidSocket() && !m_endpoint.isInsideSshTunnel())
        return true;
    bool result = true;
    if (sendCloseNotify) {
        if (log.m_verbose)
            log.LogInfo("sending close notify...");
        SocketParams sp(progress);
        if (!m_protocol.sendCloseNotify(m_endpoint, maxWaitMs, sp, log))
            log.LogError("Failed to send SSL/TLS close notify.");
        // The FIN follows our close notify and ends only the sending direction, so the peer's
        // answer can still be read below.
        if (forceClose)
            m_endpoint.sendFinOnly(log);
        if (log.m_verbose)
            log.LogInfo("reading SSL/TLS close notify...");
        LogNull quiet;
        // A missing answer makes the result false but does not hold up the forced close.
        result = m_protocol.readCloseNotify(m_endpoint, maxWaitMs, sp, log.m_verboseTls ? log : quiet);
        if (!result && log.m_verbose)
            log.LogError("Did not receive SSL/TLS close notify (this is common and not an error).");
    }
    if (forceClose) {
        if (log.m_verbose)
            log.LogInfo("(bForceClose) socket shutdown..");
        m_endpoint.closeTlsEndpoint(300, progress, log);
        m_protocol.tlsClearAll(true, true, log);
    }
    // The result tells whether the peer's close notify arrived. A failed send is only logged, and
    // without a send there was nothing to wait for, so the answer is true.
    return sendCloseNotify ? result : true;
}

// Closes without a TLS close notify from this method, and forgets the accepted CA names as well.
void SChannelVorn::scCloseSocket(LogBase& log)
{
    m_endpoint.closeTlsEndpoint(300, nullptr, log);
    m_protocol.tlsClearAll(true, true, log);
}

// Like scCloseSocket, but the accepted CA names stay for the next handshake.
void SChannelVorn::closeSocketKeepAcceptableCaDNs(LogBase& log)
{
    m_endpoint.closeTlsEndpoint(300, nullptr, log);
    m_protocol.tlsClearAll(true, false, log);
}

bool SChannelVorn::scIsConnected(LogBase& log) { return m_endpoint.IsConnected(log); }

bool SChannelVorn::waitForDataHB(uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    // Decrypted bytes already waiting count as data.
    if (m_protocol.m_appData.getSize())
        return true;
    return m_endpoint.waitForDataHB(maxWaitMs, sp, log);
}

bool SChannelVorn::pollDataAvailable(SocketParams& sp, LogBase& log)
{
    // Bytes already decrypted have left the socket, so polling the socket alone could report
    // nothing while data is waiting.
    if (m_protocol.m_appData.getSize())
        return true;
    return m_endpoint.pollDataAvailable(sp, log);
}

bool SChannelVorn::scWaitWriteable(uint32_t maxWaitMs, bool flag1, bool flag2, SocketParams& sp, LogBase& log)
{
    return m_endpoint.waitWriteable(maxWaitMs, flag1, flag2, sp, log);
}

// Returns -1 when there is no socket; other results are the socket's own.
int SChannelVorn::scCheckWriteable(uint32_t maxWaitMs, bool flag, LogBase& log, SocketParams& sp)
{
    SocketRef ref(m_endpoint);
    if (!ref.get()) {
        log.LogError("No socket connection.");
        return -1;
    }
    return ref.get()->checkWriteable(maxWaitMs, flag, log, sp);
}

SshTransport* SChannelVorn::sshCloseChannel(SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sshTlsCloseChannel");
    return m_endpoint.sshCloseChannel(sp, log);
}

void SChannelVorn::sshCloseTunnel(SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sshTlsCloseTunnel");
    m_endpoint.sshCloseTunnel(sp, log);
}

// ---- pass-through ----

bool SChannelVorn::pmConnect(const char* host, int port, _clsTcp& tcp, SocketParams& sp, LogBase& log)
{
    SocketRef ref(m_endpoint);
    if (!ref.get()) {
        log.LogError("No socket connection.");
        return false;
    }
    return ref.get()->connectSocket(host, port, tcp, sp, log);
}

bool SChannelVorn::listenOnPort(_clsTcp& tcp, int& port, int backlog, LogBase& log)
{
    SocketRef ref(m_endpoint);
    if (!ref.get()) {
        log.LogError("No socket connection.");
        return false;
    }
    return ref.get()->listenOnPort(tcp, port, backlog, log);
}

// Serves as the whole body of a void method that has a parameter named log: it declares a local
// and returns early when there is no socket. The reference lasts until the method ends, so it
// covers the call.
#define VN_SOCKET_PASS(call)                        \
    SocketRef ref(m_endpoint);                      \
    if (!ref.get()) {                               \
        log.LogError("No socket connection.");      \
        return;                                     \
    }                                               \
    ref.get()->call

void SChannelVorn::logSocketOptions(LogBase& log) { VN_SOCKET_PASS(logSocketOptions(log)); }

void SChannelVorn::setSoRcvBuf(uint32_t n, LogBase& log) { VN_SOCKET_PASS(setSoRcvBuf(n, log)); }

void SChannelVorn::setSoSndBuf(uint32_t n, LogBase& log) { VN_SOCKET_PASS(setSoSndBuf(n, log)); }

void SChannelVorn::put_SndBufSize(uint32_t n, LogBase& log) { VN_SOCKET_PASS(put_SndBufSize(n, log)); }

void SChannelVorn::put_RcvBufSize(uint32_t n, LogBase& log) { VN_SOCKET_PASS(put_RcvBufSize(n, log)); }

#undef VN_SOCKET_PASS

// There is no log to write to here, so a missing socket is passed over silently and the option is
// not kept for later.
void SChannelVorn::put_SoReuseAddr(bool on)
{
    SocketRef ref(m_endpoint);
    if (ref.get())
        ref.get()->put_SoReuseAddr(on);
}

// The output is emptied first, so a false return leaves no old address in it. True means there was
// a socket, not that it had an address.
bool SChannelVorn::get_LastConnectedIpAddress(StringBuffer& out)
{
    out.clear();
    SocketRef ref(m_endpoint);
    if (!ref.get())
        return false;
    ref.get()->get_LastConnectedIpAddress(out);
    return true;
}

long long SChannelVorn::getSocketHandle64()
{
    SocketRef ref(m_endpoint);
    return ref.get() ? ref.get()->getSocketHandle64() : -1;
}

// False without a socket, so the caller knows that nothing was added to the set.
bool SChannelVorn::addToFdSet(VornFdSet& set, int objectId)
{
    SocketRef ref(m_endpoint);
    return ref.get() && ref.get()->addToFdSet(set, objectId);
}

bool SChannelVorn::isFdSet(VornFdSet& set)
{
    SocketRef ref(m_endpoint);
    return ref.get() && ref.get()->isFdSet(set);
}

void SChannelVorn::beginPerformanceChunk(bool receive, LogBase& log)
{
    SocketRef ref(m_endpoint);
    if (ref.get())
        ref.get()->beginPerformanceChunk(receive, log);
}

void SChannelVorn::endPerformanceChunk(bool receive, ProgressMonitor* pm, LogBase& log)
{
    SocketRef ref(m_endpoint);
    if (ref.get())
        ref.get()->endPerformanceChunk(receive, pm, log);
}

void SChannelVorn::resetPerformanceMon(bool receive, LogBase& log)
{
    SocketRef ref(m_endpoint);
    if (ref.get())
        ref.get()->resetPerformanceMon(receive, log);
}

// Without a monitor there is nobody to report to, so the socket is not even referenced.
void SChannelVorn::forcePerfUpdate(bool receive, ProgressMonitor* pm, LogBase& log)
{
    if (!pm)
        return;
    SocketRef ref(m_endpoint);
    if (ref.get())
        ref.get()->forcePerfUpdate(receive, pm, log);
}
