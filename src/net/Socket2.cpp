// Socket2: layers, connecting, starting and stopping TLS, the SSH tunnel,
// listening and accepting, closing, and the pass-through operations.
#include "net/Socket2.h"

#include <atomic>
#include <new>

#include "core/Psdk.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "net/HttpProxyClient.h"
#include "net/SocketParams.h"
#include "net/SocksClient.h"
#include "ssh/SshTransport.h"
#include "ssh/clsSshClient.h"
#include "tls/clsTls.h"

namespace {

// SSH channel numbers of every stack of the process.
std::atomic<uint32_t> g_nextChannelNum(100);

}  // namespace

Socket2::Socket2()
    : m_tcpNoDelay(false),
      m_idleTimeoutMs(30000),
      m_sshTunnel(nullptr),
      m_sshChannel(nullptr),
      m_connectionType(kTypeTcp),
      m_receivedCount(0)
{
}

Socket2::~Socket2()
{
    if (!tagOk()) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    LogNull nolog;
    sockClose(true, false, 60, nolog, nullptr);
    deleteChannel();
    releaseTunnel();
}

Socket2* Socket2::createNewSocket2(int) { return new (std::nothrow) Socket2(); }

void Socket2::releaseTunnel()
{
    if (m_sshTunnel) {
        if (m_sshTunnel->m_rcMagic == RefCountedObject::kRcMagic)
            m_sshTunnel->decRefCount();
        else
            Psdk::badObjectFound(nullptr);
        m_sshTunnel = nullptr;
    }
}

void Socket2::deleteChannel()
{
    if (m_sshChannel) {
        // The transport keeps the number until the server's CLOSE, so late
        // messages for the channel are dropped rather than refused.
        if (m_sshTunnel && m_sshTunnel->m_rcMagic == RefCountedObject::kRcMagic)
            m_sshTunnel->forgetChannel(*m_sshChannel);
        VornObject::deleteObject(m_sshChannel);
        m_sshChannel = nullptr;
    }
}

// ---- layers ----

bool Socket2::isSsh() { return m_sshTunnel != nullptr || (m_connectionType == kTypeTls && m_tls.isSsh()); }

SshTransport* Socket2::getSshTunnel()
{
    if (!tagOk()) {
        Psdk::badObjectFound(nullptr);
        return nullptr;
    }
    if (m_sshTunnel) {
        if (m_sshTunnel->m_rcMagic != RefCountedObject::kRcMagic) {
            Psdk::badObjectFound(nullptr);
            return nullptr;
        }
        return m_sshTunnel;
    }
    if (m_connectionType == kTypeTls)
        return m_tls.getSshTunnel();
    return nullptr;
}

SshChannel* Socket2::getSshChannel()
{
    if (m_sshChannel)
        return m_sshChannel;
    return m_connectionType == kTypeTls ? m_tls.getSshChannel() : nullptr;
}

SshChannel* Socket2::takeSshChannel()
{
    if (m_sshChannel) {
        SshChannel* c = m_sshChannel;
        m_sshChannel = nullptr;
        return c;
    }
    return m_connectionType == kTypeTls ? m_tls.takeSshChannel() : nullptr;
}

SshTransport* Socket2::extractSshTunnel()
{
    SshTransport* t = m_sshTunnel;
    m_sshTunnel = nullptr;
    return t;
}

void Socket2::takeSshTunnel(SshTransport* tunnel, SshChannel* channel)
{
    if (tunnel != m_sshTunnel)
        releaseTunnel();
    m_sshTunnel = tunnel;
    if (m_sshChannel && m_sshChannel != channel)
        deleteChannel();
    m_sshChannel = channel;
    m_connectionType = tunnel ? kTypeSsh : kTypeTcp;
}

uint32_t Socket2::getSshServerWinSize()
{
    if (!getSshTunnel())
        return 0;
    SshChannel* c = m_sshChannel ? m_sshChannel : (m_connectionType == kTypeTls ? m_tls.getSshChannel() : nullptr);
    return c ? c->m_serverWindowSize : 0;
}

void Socket2::logConnectionType(LogBase& log)
{
    const char* t = "Unencrypted TCP/IP";
    if (m_connectionType == kTypeSsh)
        t = "TCP inside SSH Tunnel";
    else if (m_connectionType == kTypeTls)
        t = getSshTunnel() ? "TLS inside SSH Tunnel" : "SSL/TLS";
    log.LogData("ConnectionType", t);
}

// ---- connecting ----

bool Socket2::socket2Connect(const char* host, int port, bool useTls, _clsTls& options, uint32_t idleTimeoutMs,
                             SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "socket2Connect");
    m_idleTimeoutMs = idleTimeoutMs;
    {
        CritSecExitor lock(this);
        m_readAhead.clear();
    }
    if (options.m_bandwidthThrottleDown != 0)
        setMaxRecvBandwidth(options.m_bandwidthThrottleDown);
    if (options.m_bandwidthThrottleUp != 0)
        setMaxSendBandwidth(options.m_bandwidthThrottleUp);
    // Every road remembers the destination, so a later TLS start checks
    // the certificate against the host that was asked for.
    m_hostname.setString(host ? host : "");
    m_hostname.trim2();

    if (options.m_socksVersion == 5)
        return socksRoad(5, host, port, useTls, options, sp, log);
    if (options.m_socksVersion == 4)
        return socksRoad(4, host, port, useTls, options, sp, log);
    if (options.hasHttpProxy() && (useTls || !options.m_httpProxyTlsOnly))
        return httpProxyRoad(host, port, useTls, options, sp, log);
    return connect2(host, port, useTls, options, sp, log);
}

bool Socket2::socksRoad(int version, const char* host, int port, bool useTls, _clsTls& options, SocketParams& sp,
                        LogBase& log)
{
    LogContextExitor ctx(log, version == 5 ? "socks5Connect" : "socks4Connect");
    if (m_sshTunnel) {
        log.LogInfo(version == 5 ? "Found existing SSH Tunnel when trying to connect via SOCKS5 proxy."
                                 : "Found existing SSH Tunnel when trying to connect via SOCKS4 proxy.");
        log.LogInfo("discarding the SSH tunnel...");
        sshCloseTunnel(sp, log);
    }
    m_connectionType = kTypeTcp;
    {
        // A proxy trickling its reply gets one budget for the whole of it.
        DeadlineScope phase(sp, SocketParams::phaseBudgetMs(options.get_ConnectTimeoutMs(), m_idleTimeoutMs));
        bool ok = version == 5 ? SocksClient::socks5Connect(m_tcp, host, port, m_idleTimeoutMs, options, sp, log)
                               : SocksClient::socks4Connect(m_tcp, host, port, m_idleTimeoutMs, options, sp, log);
        if (!ok) {
            // A SOCKS4 refusal leaves the proxy connection open; close it
            // here as SOCKS5 does, so a failed connect never leaves it
            // behind (no drain past the deadline).
            if (version == 4)
                m_tcp.terminateConnection(sp.clampWait(m_idleTimeoutMs), sp.m_progressMonitor, log);
            return false;
        }
    }
    if (m_tcpNoDelay)
        m_tcp.setNoDelay(true, log);
    if (!useTls)
        return true;
    if (!convertToTls(host, options, m_idleTimeoutMs, sp, log)) {
        log.LogError(version == 5 ? "Failed to establish SSL/TLS channel after SOCKS5 connection."
                                  : "Failed to establish SSL/TLS channel after SOCKS4 connection.");
        m_tcp.terminateConnection(m_idleTimeoutMs, sp.m_progressMonitor, log);
        return false;
    }
    return true;
}

bool Socket2::httpProxyRoad(const char* host, int port, bool useTls, _clsTls& options, SocketParams& sp,
                            LogBase& log)
{
    m_connectionType = kTypeTcp;
    {
        DeadlineScope phase(sp, SocketParams::phaseBudgetMs(options.get_ConnectTimeoutMs(), m_idleTimeoutMs));
        if (!HttpProxyClient::httpProxyConnect(useTls, m_tcp, host, port, m_idleTimeoutMs, options, sp, log))
            return false;
    }
    if (m_tcpNoDelay)
        m_tcp.setNoDelay(true, log);
    if (!useTls)
        return true;
    if (!convertToTls(host, options, m_idleTimeoutMs, sp, log)) {
        log.LogError("Failed to establish SSL/TLS channel after HTTP proxy connection.");
        m_tcp.terminateConnection(m_idleTimeoutMs, sp.m_progressMonitor, log);
        return false;
    }
    return true;
}

bool Socket2::connect2(const char* hostArg, int port, bool useTls, _clsTls& options, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "connect2");
    sp.initFlags();
    StringBuffer host(hostArg ? hostArg : "");
    host.trim2();
    if (log.m_verbose) {
        log.LogDataSb("hostname", host);
        log.LogDataLong("port", port);
        log.LogDataLong("ssl", useTls ? 1 : 0);
    }
    m_hostname.setString(host);

    if (m_sshTunnel || (m_connectionType == kTypeTls && m_tls.isSsh())) {
        LogNull nolog;
        sshCloseChannel(sp, nolog);
    }
    if (m_sshTunnel) {
        XString xh;
        xh.setFromUtf8(host.getString());
        if (!sshOpenChannel(xh.getAnsi(), port, 32768, log, sp.m_progressMonitor))
            return false;
        m_connectionType = kTypeSsh;
        if (!useTls)
            return true;
        return tlsOverOwnTunnel(host.getString(), options, m_idleTimeoutMs, sp, log);
    }

    m_connectionType = kTypeTcp;
    if (useTls) {
        if (m_tls.connectImplicitSsl(host.getString(), port, options, m_idleTimeoutMs, sp, log)) {
            if (m_tcpNoDelay)
                m_tls.setNoDelay(true, log);
            m_connectionType = kTypeTls;
            return true;
        }
        VornSocket::logConnectFailReason(sp.m_connectFailReason, log);
        return false;
    }
    if (m_tcp.connectSocket(host.getString(), port, options, sp, log)) {
        if (m_tcpNoDelay)
            m_tcp.setNoDelay(true, log);
        return true;
    }
    VornSocket::logConnectFailReason(sp.m_connectFailReason, log);
    return false;
}

bool Socket2::tlsOverOwnTunnel(const char* host, _clsTls& options, uint32_t idleTimeoutMs, SocketParams& sp,
                               LogBase& log)
{
    log.LogInfo("Setting up SSL/TLS to run through an SSH tunnel...");
    Socket2* inner = createNewSocket2(0);
    if (!inner)
        return false;
    inner->incRefCount();
    inner->takeSshTunnel(m_sshTunnel, m_sshChannel);
    inner->m_idleTimeoutMs = idleTimeoutMs;
    m_sshTunnel = nullptr;
    m_sshChannel = nullptr;
    if (m_tcpNoDelay)
        m_tls.setNoDelay(true, log);
    bool ok = m_tls.establishChannelThroughSsh(host, options, inner, idleTimeoutMs, sp, log);
    if (!ok) {
        VornSocket::logConnectFailReason(sp.m_connectFailReason, log);
        // The channel did not take the inner stack: the tunnel comes back.
        if (!m_tls.isSsh()) {
            m_sshTunnel = inner->extractSshTunnel();
            m_sshChannel = inner->takeSshChannel();
        }
    }
    // The TLS endpoint keeps its own reference for as long as it uses the
    // inner stack.
    inner->decRefCount();
    m_connectionType = ok ? kTypeTls : kTypeTcp;
    return ok;
}

bool Socket2::nothingBufferedBeforeTls(SocketParams& sp, LogBase& log)
{
    uint32_t n;
    {
        CritSecExitor lock(this);
        n = m_readAhead.getSize() + m_sourceBuf.getSize();
        m_readAhead.clear();
        m_sourceBuf.clear();
    }
    if (n == 0)
        return true;
    // What the peer sent in clear behind its go-ahead would be read after the
    // handshake as if it had come over TLS (a forged reply, say): the upgrade
    // is refused and the connection dropped before anything more is sent.
    log.LogError("Data arrived before TLS started; refusing to read it as TLS data and closing the connection.");
    log.LogDataUint32("numBytesBeforeTls", n);
    sockClose(true, false, 100, log, sp.m_progressMonitor);
    sp.m_connectionClosed = true;
    return false;
}

bool Socket2::convertToTls(const char* host, _clsTls& options, uint32_t idleTimeoutMs, SocketParams& sp,
                           LogBase& log)
{
    sp.initFlags();
    if (!nothingBufferedBeforeTls(sp, log))
        return false;
    const char* h = (host && *host) ? host : m_hostname.getString();
    if (m_sshTunnel)
        return tlsOverOwnTunnel(h, options, idleTimeoutMs, sp, log);
    if (!m_tls.convertToTls(h, options, m_tcp, idleTimeoutMs, sp, log))
        return false;
    m_connectionType = kTypeTls;
    return true;
}

bool Socket2::ConvertFromTls(LogBase& log)
{
    LogContextExitor ctx(log, "ConvertFromTls");
    if (m_connectionType != kTypeTls) {
        log.LogError("Not a TLS connection.");
        return false;
    }
    if (m_tls.isSsh()) {
        Socket2* inner = m_tls.takeSshTunnel();
        if (!inner) {
            log.LogError("No underlyng SSH tunnel found.");
            return false;
        }
        releaseTunnel();
        deleteChannel();
        m_sshTunnel = inner->extractSshTunnel();
        m_sshChannel = inner->takeSshChannel();
        inner->decRefCount();
        m_connectionType = kTypeSsh;
        return true;
    }
    m_tcp.terminateConnection(10, nullptr, log);
    m_tcp.TakeSocket(*m_tls.getUnderlyingVornSocket2());
    m_connectionType = kTypeTcp;
    if (m_tcp.isInvalidSocket()) {
        log.LogError("Socket is invalid after converting from TLS.");
        return false;
    }
    return true;
}

bool Socket2::DnsLookup(const char* host, uint32_t flags, uint32_t timeoutMs, SocketParams& sp, LogBase& log,
                        XString& outIp)
{
    sp.initFlags();
    StringBuffer h(host ? host : "");
    h.trim2();
    return m_tcp.dnsLookup(h.getString(), timeoutMs, flags, sp, log, outIp);
}

// ---- SSH tunnel ----

bool Socket2::sshTunnel(const char* hostArg, int port, const SshSettings& settings, _clsTcp& tcp, LogBase& log,
                        ProgressMonitor* progress)
{
    LogContextExitor ctx(log, "sshTunnel");
    StringBuffer host(hostArg ? hostArg : "");
    host.trim2();
    releaseTunnel();
    deleteChannel();
    m_connectionType = kTypeTcp;
    SshTransport* t = settings.newTransport(host.getString(), port, log);
    if (!t)
        return false;
    t->m_keepAliveIntervalMs = 20000;
    t->setIdleTimeoutMs(m_idleTimeoutMs);
    log.LogDataUint32("tunnelIdleTimeoutMs", m_idleTimeoutMs);
    log.LogDataLong("tunnelConnectTimeoutMs", tcp.m_connectTimeoutMs);
    SocketParams sp(progress);
    if (!t->sshConnect(tcp, sp, log)) {
        t->decRefCount();
        m_connectionType = kTypeTcp;
        return false;
    }
    m_sshTunnel = t;
    if (m_tcpNoDelay)
        t->setNoDelay(true, log);
    DataBuffer empty;
    bool ok = t->sendIgnoreMsg(empty, sp, log);
    m_connectionType = kTypeSsh;
    return ok;
}

bool Socket2::sshAuthenticatePw(XString& login, XString& password, LogBase& log, ProgressMonitor* progress)
{
    LogContextExitor ctx(log, "sshAuthenticatePw");
    password.secure = true;
    if (!m_sshTunnel) {
        log.LogError("No SSH connection established!");
        return false;
    }
    deleteChannel();
    SocketParams sp(progress);
    int partial = 0;
    bool disconnected = false;
    bool ok = m_sshTunnel->sshAuthenticatePw(login, password, partial, sp, log, disconnected);
    if (!ok) {
        log.LogError("SSH password authentication failed.");
        if (sp.m_connectionClosed || sp.m_fatalError) {
            log.LogError("Socket connection lost.  Must reconnect with SSH server.");
            releaseTunnel();
        }
    }
    return ok;
}

bool Socket2::sshAuthenticatePk(XString& login, const char* text, _vnPublicKey& key, LogBase& log,
                                ProgressMonitor* progress)
{
    LogContextExitor ctx(log, "sshAuthenticatePk");
    if (!m_sshTunnel) {
        log.LogError("No SSH connection established!");
        return false;
    }
    deleteChannel();
    SocketParams sp(progress);
    int partial = 0;
    bool ok = m_sshTunnel->sshAuthenticatePk(login, text, key, partial, sp, log);
    if (!ok) {
        log.LogError("SSH publickey authentication failed.");
        if (sp.m_connectionClosed || sp.m_fatalError) {
            log.LogError("Socket connection lost.");
            releaseTunnel();
        }
    }
    return ok;
}

bool Socket2::sshOpenChannel(const char* hostArg, int port, uint32_t maxPacketSize, LogBase& log,
                             ProgressMonitor* progress)
{
    LogContextExitor ctx(log, "sshOpenChannel");
    StringBuffer host(hostArg ? hostArg : "");
    host.trim2();
    if (!m_sshTunnel) {
        log.LogError("No SSH connection established!");
        return false;
    }
    SocketParams sp(progress);
    if (m_sshChannel) {
        if (!m_sshChannel->m_sentClose || !m_sshChannel->m_receivedClose) {
            log.LogInfo("Closing SSH Channel. (SSH tunnel remains open.)");
            bool disc = false;
            m_sshTunnel->closeChannel(*m_sshChannel, disc, sp, log);
        }
        deleteChannel();
    }
    SshChannel* c = SshChannel::createNewObject();
    if (!c) {
        log.LogError("Failed to allocated new SSH channel");
        return false;
    }
    c->m_clientChannelNum = g_nextChannelNum.fetch_add(1);
    c->m_channelType.setString("direct-tcpip");
    c->m_clientInitialWindowSize = 0x50000;
    c->m_clientWindowSize = 0x50000;
    c->m_clientMaxPacketSize = maxPacketSize;
    c->m_directTcpHost.setString(host);
    c->m_directTcpPort = (uint32_t)port;
    log.LogInfo("Opening new SSH channel within SSH tunnel.");
    int failCode = 0;
    unsigned reasonCode = 0;
    StringBuffer failReason;
    bool disconnected = false;
    if (m_sshTunnel->openChannel(*c, failCode, reasonCode, failReason, sp, log, disconnected)) {
        m_sshChannel = c;
        log.LogInfo("[SSH] Direct TCP/IP channel successfully opened.");
        log.LogDataUint32("SshChannelNum", c->m_clientChannelNum);
        return true;
    }
    log.LogError("Failed to open direct-tcpip channel");
    log.LogDataLong("failCode", failCode);
    log.LogDataUint32("reasonCode", reasonCode);
    log.LogDataSb("failReason", failReason);
    VornObject::deleteObject(c);
    if (disconnected) {
        log.LogError("SSH server disconnected.");
        releaseTunnel();
        m_connectionType = kTypeTcp;
    }
    return false;
}

bool Socket2::sshCloseChannel(SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sshCloseChannel");
    if (m_connectionType == kTypeTls) {
        releaseTunnel();
        deleteChannel();
        SshTransport* t = m_tls.sshCloseChannel(sp, log);
        m_sshTunnel = t;
        m_connectionType = kTypeTcp;
        return true;
    }
    if (!m_sshTunnel) {
        log.LogError("No SSH connection exists.");
        return false;
    }
    if (!m_sshChannel)
        return true;
    bool disconnected = false;
    bool ok = m_sshTunnel->closeChannel(*m_sshChannel, disconnected, sp, log);
    deleteChannel();
    if (disconnected) {
        log.LogError("SSH server disconnected.");
        releaseTunnel();
        m_connectionType = kTypeTcp;
    }
    return ok;
}

bool Socket2::sshCloseTunnel(SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sshCloseTunnel");
    if (m_connectionType == kTypeTls)
        m_tls.sshCloseTunnel(sp, log);
    if (m_sshTunnel) {
        if (m_sshTunnel->getRefCount() == 1) {
            m_sshTunnel->sendDisconnect(sp, log);
            m_sshTunnel->forcefulClose(log);
        }
        deleteChannel();
        releaseTunnel();
    }
    deleteChannel();
    m_connectionType = kTypeTcp;
    return true;
}

Socket2* Socket2::cloneForNewSshChannel(LogBase& log)
{
    LogContextExitor ctx(log, "cloneForNewSshChannel");
    if (!m_sshTunnel) {
        log.LogError("Not an SSH tunnel..");
        return nullptr;
    }
    if (m_connectionType != kTypeSsh) {
        log.LogError("Not an SSH tunnel.");
        return nullptr;
    }
    Socket2* s = createNewSocket2(0);
    if (!s)
        return nullptr;
    s->incRefCount();
    s->m_idleTimeoutMs = m_idleTimeoutMs;
    s->m_tcpNoDelay = m_tcpNoDelay;
    s->m_connectionType = m_connectionType;
    m_sshTunnel->incRefCount();
    s->m_sshTunnel = m_sshTunnel;
    return s;
}

// ---- listening and accepting ----

bool Socket2::NewSocketAndListen(_clsTcp& tcp, LogBase& log)
{
    if (m_connectionType != kTypeTcp) {
        log.LogError("Listen socket incorrectly marked as TLS or SSH.");
        return false;
    }
    return m_tcp.NewSocketAndListen(tcp, log);
}

bool Socket2::NewSocketAndListenAtPort(_clsTcp& tcp, int port, LogBase& log)
{
    if (m_connectionType != kTypeTcp)
        return false;
    return m_tcp.NewSocketAndListenAtPort(tcp, port, log);
}

bool Socket2::NewSocketAndListenAtPortRange(_clsTcp& tcp, int first, int last, LogBase& log)
{
    if (m_connectionType != kTypeTcp)
        return false;
    return m_tcp.NewSocketAndListenAtPortRange(tcp, first, last, log);
}

bool Socket2::bindAndListen(_clsTcp& tcp, int& port, int backlog, LogBase& log)
{
    if (m_sshTunnel) {
        log.LogError("Cannot bind and listen on an SSH connection.");
        return false;
    }
    if (m_connectionType == kTypeTls)
        return m_tls.listenOnPort(tcp, port, backlog, log);
    return m_tcp.listenOnPort(tcp, port, backlog, log);
}

Socket2* Socket2::acceptNextConnectionHB(bool useTls, _clsTls& options, bool flag, uint32_t maxWaitMs,
                                         SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "acceptNextConnectionHB");
    sp.initFlags();
    if (maxWaitMs >= 1 && maxWaitMs <= 99) {
        log.LogDataUint32("maxAcceptWaitMs", maxWaitMs);
        log.LogInfo("Warning: The max time to wait for the connection to be accepted seems very small.");
        log.LogInfo("The timeout related properties having names ending in \"Ms\", such as IdleTimeoutMs, have "
                    "values in milliseconds, NOT seconds.");
    }
    if (maxWaitMs != 0) {
        LogContextExitor wctx(log, "waitForIncoming");
        if (!waitForDataHB(maxWaitMs, sp, log))
            return nullptr;
    }
    Socket2* s = createNewSocket2(0);
    if (!s)
        return nullptr;
    s->incRefCount();
    if (useTls) {
        s->m_connectionType = kTypeTls;
        s->m_idleTimeoutMs = m_idleTimeoutMs;
        s->m_tls.takeServerSetup(m_tls);
        if (log.m_verbose) {
            log.LogDataUint32("maxWaitMs", maxWaitMs);
            log.LogDataUint32("m_idleTimeoutMs", m_idleTimeoutMs);
        }
        if (!s->m_tls.scAcceptConnection(options, m_tcp, m_tls, maxWaitMs, sp, log)) {
            s->decRefCount();
            return nullptr;
        }
    }
    else {
        s->m_connectionType = kTypeTcp;
        // A listener with a server chain hands it on, so that ConvertToSsl
        // can run the server handshake later, on a thread of the caller's.
        if (m_tls.getServerCertChain_doNotDelete())
            s->m_tls.takeServerSetup(m_tls);
        if (!m_tcp.acceptNextConnection(s->m_tcp, flag, maxWaitMs, sp, log)) {
            s->decRefCount();
            return nullptr;
        }
    }
    if (m_tcpNoDelay)
        s->setTcpNoDelay(true, log);
    return s;
}

// ---- TLS server side and queries ----

bool Socket2::InitSslServer(SharedCertChain* chain, LogBase& log) { return m_tls.InitializeServer(chain, log); }

bool Socket2::GetSslAcceptableClientCaDn(int index, XString& out)
{
    StringBuffer sb;
    bool ok = m_tls.getAcceptedCA(index, sb);
    out.setFromUtf8(sb.getString());
    return ok;
}

Certificate* Socket2::GetLocalSslServerCert(LogBase&)
{
    return m_connectionType == kTypeTls ? m_tls.getMySslServerCert() : nullptr;
}

Certificate* Socket2::getRemoteServerCerts(SystemCerts* store, LogBase* log)
{
    return m_connectionType == kTypeTls ? m_tls.getRemoteServerCerts(store, log) : nullptr;
}

bool Socket2::getRemoteServerCertVerified()
{
    return m_connectionType == kTypeTls && m_tls.getRemoteServerCertVerified();
}

bool Socket2::getSslSessionInfo(TlsSessionInfo& info)
{
    return m_connectionType == kTypeTls && m_tls.getSslSessionInfo(info);
}

// ---- closing ----

void Socket2::sockClose(bool forceClose, bool sendCloseNotify, uint32_t maxWaitMs, LogBase& log,
                        ProgressMonitor* progress)
{
    if (getSshTunnel()) {
        SocketParams sp(progress);
        sshCloseChannel(sp, log);
        return;
    }
    if (m_connectionType == kTypeTls) {
        m_tls.shutdownChannel(forceClose, sendCloseNotify, maxWaitMs, log, progress);
        if (!forceClose)
            m_tls.scCloseSocket(log);
        return;
    }
    m_tcp.terminateConnection(maxWaitMs, progress, log);
}

void Socket2::sockCloseNoLogging(bool forceClose, bool sendCloseNotify, uint32_t maxWaitMs,
                                 ProgressMonitor* progress)
{
    LogNull nolog;
    sockClose(forceClose, sendCloseNotify, maxWaitMs > 100 ? 100 : maxWaitMs, nolog, progress);
}

void Socket2::forcefulClose2(LogBase& log)
{
    if (m_sshTunnel) {
        m_sshTunnel->forcefulClose(log);
        deleteChannel();
        releaseTunnel();
        return;
    }
    if (m_connectionType == kTypeTls) {
        m_tls.scCloseSocket(log);
        return;
    }
    m_tcp.terminateConnection(100, nullptr, log);
}

// ---- pass-through ----

void Socket2::logSocketOptions(LogBase& log)
{
    if (SshTransport* t = getSshTunnel())
        t->logSocketOptions(log);
    else if (m_connectionType == kTypeTls)
        m_tls.logSocketOptions(log);
    else
        m_tcp.logSocketOptions(log);
}

void Socket2::setSoRcvBuf(uint32_t n, LogBase& log)
{
    if (SshTransport* t = getSshTunnel())
        t->setSoRcvBuf(n, log);
    else if (m_connectionType == kTypeTls)
        m_tls.setSoRcvBuf(n, log);
    else
        m_tcp.setSoRcvBuf(n, log);
}

void Socket2::setSoSndBuf(uint32_t n, LogBase& log)
{
    if (SshTransport* t = getSshTunnel())
        t->setSoSndBuf(n, log);
    else if (m_connectionType == kTypeTls)
        m_tls.setSoSndBuf(n, log);
    else
        m_tcp.setSoSndBuf(n, log);
}

void Socket2::setTcpNoDelay(bool on, LogBase& log)
{
    m_tcpNoDelay = on;
    if (SshTransport* t = getSshTunnel())
        t->setNoDelay(on, log);
    else if (m_connectionType == kTypeTls)
        m_tls.setNoDelay(on, log);
    else
        m_tcp.setNoDelay(on, log);
}

bool Socket2::SetKeepAlive(bool on, LogBase& log)
{
    if (SshTransport* t = getSshTunnel())
        return t->setKeepAlive(on, log);
    if (m_connectionType == kTypeTls)
        return m_tls.SetKeepAlive(on, log);
    return m_tcp.SetKeepAlive(on, log);
}

bool Socket2::GetSockName2(StringBuffer& host, int& port, LogBase& log)
{
    if (SshTransport* t = getSshTunnel())
        return t->getSockName2(host, port, log);
    if (m_connectionType == kTypeTls)
        return m_tls.GetSockName2(host, port, log);
    return m_tcp.GetSockName2(host, port, log);
}

bool Socket2::GetPeerName(StringBuffer& host, int& port)
{
    if (SshTransport* t = getSshTunnel())
        return t->getPeerName(host, port);
    if (m_connectionType == kTypeTls)
        return m_tls.GetPeerName(host, port);
    return m_tcp.GetPeerName(host, port);
}

void Socket2::get_LocalIpAddress(XString& out, LogBase& log)
{
    StringBuffer h;
    int port = 0;
    GetSockName2(h, port, log);
    out.setFromUtf8(h.getString());
}

int Socket2::get_LocalPort(LogBase& log)
{
    StringBuffer h;
    int port = 0;
    return GetSockName2(h, port, log) ? port : 0;
}

void Socket2::get_RemoteIpAddress(XString& out)
{
    StringBuffer h;
    int port = 0;
    GetPeerName(h, port);
    out.setFromUtf8(h.getString());
}

int Socket2::get_RemotePort()
{
    StringBuffer h;
    int port = 0;
    return GetPeerName(h, port) ? port : 0;
}

bool Socket2::get_LastConnectedIpAddress(StringBuffer& out)
{
    out.clear();
    if (SshTransport* t = getSshTunnel()) {
        t->get_LastConnectedIpAddress(out);
        return true;
    }
    if (m_connectionType == kTypeTls) {
        m_tls.get_LastConnectedIpAddress(out);
        return true;
    }
    m_tcp.get_LastConnectedIpAddress(out);
    return true;
}

void Socket2::put_SndBufSize(uint32_t n, LogBase& log)
{
    if (SshTransport* t = getSshTunnel()) {
        if (VornSocket* s = t->getUnderlyingVornSocket2())
            s->put_SndBufSize(n, log);
    }
    else if (m_connectionType == kTypeTls)
        m_tls.put_SndBufSize(n, log);
    else
        m_tcp.put_SndBufSize(n, log);
}

void Socket2::put_RcvBufSize(uint32_t n, LogBase& log)
{
    if (SshTransport* t = getSshTunnel()) {
        if (VornSocket* s = t->getUnderlyingVornSocket2())
            s->put_RcvBufSize(n, log);
    }
    else if (m_connectionType == kTypeTls)
        m_tls.put_RcvBufSize(n, log);
    else
        m_tcp.put_RcvBufSize(n, log);
}

void Socket2::put_SoReuseAddr(bool on)
{
    if (SshTransport* t = getSshTunnel()) {
        if (VornSocket* s = t->getUnderlyingVornSocket2())
            s->put_SoReuseAddr(on);
    }
    else if (m_connectionType == kTypeTls)
        m_tls.put_SoReuseAddr(on);
    else
        m_tcp.put_SoReuseAddr(on);
}

bool Socket2::isInvalidSocket()
{
    if (m_connectionType == kTypeTls)
        return m_tls.isInvalidSocket();
    if (m_sshTunnel)
        return m_sshTunnel->isInvalidSocket();
    return m_tcp.isInvalidSocket();
}

long long Socket2::getSocketHandle64()
{
    if (m_connectionType == kTypeTls)
        return m_tls.getSocketHandle64();
    if (m_sshTunnel)
        return m_sshTunnel->getSocketHandle64();
    return m_tcp.getSocketHandle64();
}

bool Socket2::addToFdSet(VornFdSet& set, int objectId)
{
    if (m_connectionType == kTypeTls)
        return m_tls.addToFdSet(set, objectId);
    if (m_sshTunnel)
        return m_sshTunnel->addToFdSet(set, objectId);
    return m_tcp.addToFdSet(set, objectId);
}

bool Socket2::isFdSet(VornFdSet& set)
{
    if (m_connectionType == kTypeTls)
        return m_tls.isFdSet(set);
    if (m_sshTunnel)
        return m_sshTunnel->isFdSet(set);
    return m_tcp.isFdSet(set);
}

VornSocket* Socket2::getUnderlyingVornSocket2()
{
    if (m_connectionType == kTypeTls)
        return m_tls.getUnderlyingVornSocket2();
    if (m_sshTunnel)
        return m_sshTunnel->getUnderlyingVornSocket2();
    return &m_tcp;
}
