// ClsSocket: listening and accepting, the TLS server and conversions, the
// certificates of a handshake, SSH tunnels, copies.
#include "core/StringBuffer.h"
#include "core/vnStringTable.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "net/ClsSocket.h"
#include "net/ClsSocketFrame.h"
#include "net/SocketParams.h"
#include "net/VornFdSet.h"
#include "pubkey/vnPublicKey.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshTransport.h"
#include <cstring>

#include "cert/Certificate.h"
#include "cert/ClsCert.h"
#include "cert/SharedCertChain.h"
#include "core/DataBuffer.h"
#include "tls/SslCerts.h"

using Use = ClsSocketFrame::Use;

bool ClsSocket::BindAndListen(int port, int backlog)
{
    VN_SOCKET_FORWARD(BindAndListen(port, backlog));
    CritSecExitor lock(this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(this, "BindAndListen");
    logIds();
    m_log.LogDataLong("port", port);
    m_log.LogDataLong("backlog", backlog);
    m_listenPort = 0;
    m_listenBacklog = 0;
    if (!m_sslServerReady && !checkRecreate(false, nullptr, m_log)) {
        m_lastMethodFailed = true;
        return false;
    }
    bool ok = false;
    int bound = port;
    if (m_socket) {
        Use use(*this);
        use.conn()->put_SoReuseAddr(m_soReuseAddr);
        use.conn()->SetKeepAlive(m_keepAlive, m_log);
        ok = use.conn()->bindAndListen(*this, bound, backlog, m_log);
    }
    else {
        m_log.LogError("No socket has yet been created.");
    }
    m_log.LogDataLong("listenPort", ok ? bound : 0);
    logSuccessFailure(ok);
    if (ok) {
        m_listenBacklog = backlog;
        m_listenPort = bound;
    }
    else {
        m_lastMethodFailed = true;
    }
    return ok;
}

ClsSocket* ClsSocket::AcceptNextConnection(int maxWaitMs, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(AcceptNextConnection(maxWaitMs, progress));
    CritSecExitor lock(this);
    m_lastMethodFailed = false;
    m_acceptInProgress = true;
    m_acceptFailReason = 0;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    Socket2* accepted = nullptr;
    {
        LogContextExitor ctx(this, "AcceptNextConnection");
        logIds();
        if (!checkAsyncInProgress(m_log)) {
            m_acceptFailReason = 1;
        }
        else {
            m_log.LogDataLong("listenPort", m_listenPort);
            if (!m_socket || m_listenPort == 0) {
                m_log.LogError("Need to first Listen on a port");
                m_acceptFailReason = 20;
            }
            else {
                Use use(*this);
                use.conn()->put_IdleTimeoutMs((uint32_t)m_maxReadIdleMs);
                accepted = use.conn()->acceptNextConnectionHB(m_ssl, *this, true, (uint32_t)maxWaitMs, sp, m_log);
                if (!accepted)
                    setAcceptFailReason(sp);
            }
        }
        logSuccessFailure(accepted != nullptr);
    }
    ClsSocket* result = nullptr;
    if (accepted) {
        accepted->logSocketOptions(m_log);
        result = new (std::nothrow) ClsSocket(accepted);
        if (!result) {
            accepted->decRefCount();
            m_acceptFailReason = 3;
        }
        else {
            result->put_SoSndBuf(m_soSndBuf);
            result->put_SoRcvBuf(m_soRcvBuf);
            result->put_TcpNoDelay(m_tcpNoDelay);
            result->m_preferIpv6 = m_preferIpv6;
            result->m_tlsVersion.setString(m_tlsVersion);
            result->m_tlsCipherSuite.setString(m_tlsCipherSuite);
            result->m_tlsKeyExchangeGroup.setString(m_tlsKeyExchangeGroup);
            passTlsSetupTo(*result);
        }
    }
    m_acceptInProgress = false;
    if (!result) {
        m_lastMethodFailed = true;
        if (m_acceptFailReason == 0)
            m_acceptFailReason = 3;
    }
    else {
        m_acceptFailReason = 0;
    }
    return result;
}

void ClsSocket::passTlsSetupTo(ClsSocket& accepted)
{
    accepted.copyFromTlsOptions(*this);
    accepted.setSystemCerts(getSystemCertsPtr());
}

bool ClsSocket::InitSslServer(ClsCert& cert)
{
    VN_SOCKET_FORWARD(InitSslServer(cert));
    CritSecExitor lock(this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(this, "InitSslServer");
    logIds();
    Certificate* c = cert.getCertificateDoNotDelete();
    if (!c) {
        m_log.LogError("No certificate.");
        logSuccessFailure(false);
        m_lastMethodFailed = true;
        return false;
    }
    DataBuffer key;
    key.setSecure();
    bool hasKey = c->getPrivateKeyAsDER_noCryptoAPI(key, m_log);
    m_log.LogDataLong("bHasPrivKeyInMemory", hasKey ? 1 : 0);
    key.secureClear();
    if (!hasKey) {
        m_log.LogError("No private key.");
        logSuccessFailure(false);
        m_lastMethodFailed = true;
        return false;
    }
    mergeSysCerts(cert, m_log);
    if (m_socket && !m_socket->isSock2Connected(false, m_log))
        releaseSocket();
    if (!m_socket) {
        m_log.LogInfo("Creating internal socket...");
        checkCreate(m_log);
    }
    bool ok = false;
    if (m_socket && getSystemCertsPtr()) {
        Use use(*this);
        Socket2* conn = use.conn();
        if (conn->isSock2Connected(false, m_log)) {
            m_log.LogInfo("Socket is already connected.");
        }
        else {
            m_log.LogInfo("Socket not yet connected.");
            conn->put_SoReuseAddr(m_soReuseAddr);
            conn->SetKeepAlive(m_keepAlive, m_log);
            m_ssl = true;
        }
        SharedCertChain* chain = SslCerts::buildSslClientCertChain(cert, *getSystemCertsPtr(), m_log);
        if (!chain) {
            m_log.LogError("Unable to build server certificate chain.");
        }
        else {
            m_log.LogDataLong("serverCertChainLen", chain->get_NumCerts());
            ok = conn->InitSslServer(chain, m_log);
            chain->decRefCount();
        }
        if (ok && m_acceptableClientCaDns) {
            m_log.LogDataLong("numAcceptableCAs", (long)m_acceptableClientCaDns->numStrings());
            for (unsigned i = 0; i < m_acceptableClientCaDns->numStrings(); ++i) {
                StringBuffer dn;
                m_acceptableClientCaDns->getString(i, dn);
                conn->AddSslAcceptableClientCaDn(dn.getString());
                m_log.LogDataSb("acceptableCA_DN", dn);
            }
        }
    }
    m_sslServerReady = ok;
    logSuccessFailure(ok);
    m_lastMethodFailed = !ok;
    return ok;
}

bool ClsSocket::AddSslAcceptableClientCaDn(XString& dn)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AddSslAcceptableClientCaDn");
    logIds();
    m_log.LogDataX("dn", dn);
    StringBuffer t(dn.getUtf8());
    t.trim2();
    if (t.getSize() == 0) {
        m_log.LogError("Empty string passed in argument.");
        logSuccessFailure(false);
        return false;
    }
    if (!m_acceptableClientCaDns)
        m_acceptableClientCaDns = _vnStringTable::createNewObject();
    bool ok = m_acceptableClientCaDns && m_acceptableClientCaDns->appendToTable(t);
    logSuccessFailure(ok);
    return ok;
}

int ClsSocket::get_NumSslAcceptableClientCAs()
{
    CritSecExitor lock(this);
    return m_socket ? m_socket->get_NumSslAcceptableClientCAs() : 0;
}

bool ClsSocket::GetSslAcceptableClientCaDn(int index, XString& dn)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetSslAcceptableClientCaDn");
    logIds();
    dn.clear();
    if (!m_socket) {
        m_log.LogError("Not connected.");
        logSuccessFailure(false);
        return false;
    }
    bool ok = m_socket->GetSslAcceptableClientCaDn(index, dn);
    logSuccessFailure(ok);
    return ok;
}

int ClsSocket::get_NumReceivedClientCerts()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "NumReceivedClientCerts");
    if (!m_socket) {
        m_log.LogError("No socket.");
        return 0;
    }
    return m_socket->get_NumReceivedClientCerts(m_log);
}

namespace {

// A new certificate object for a certificate of the connection, sharing
// the socket object's store; null (and LastMethodFailed) without one.
ClsCert* certObject(ClsSocket& s, Certificate* c, bool& lastFailed, LogBase& log)
{
    ClsCert* obj = c ? ClsCert::createFromCert(c, log) : nullptr;
    if (obj)
        obj->setSystemCerts(s.getSystemCertsPtr());
    lastFailed = obj == nullptr;
    return obj;
}

}  // namespace

ClsCert* ClsSocket::GetReceivedClientCert(int index)
{
    CritSecExitor lock(this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(this, "GetReceivedClientCert");
    logIds();
    Certificate* c = nullptr;
    if (!m_socket)
        m_log.LogError("No socket.");
    else
        c = m_socket->getReceivedClientCert(index, m_log);
    ClsCert* obj = certObject(*this, c, m_lastMethodFailed, m_log);
    logSuccessFailure(obj != nullptr);
    return obj;
}

ClsCert* ClsSocket::handshakeCert(const char* name, const char* noSocket)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, name);
    logIds();
    m_lastMethodFailed = false;
    Certificate* c = nullptr;
    if (!m_socket)
        m_log.LogError(noSocket);
    else if (std::strcmp(name, "GetSslServerCert") == 0)
        c = m_socket->getRemoteServerCerts(getSystemCertsPtr(), &m_log);
    else
        c = m_socket->GetLocalSslServerCert(m_log);
    ClsCert* obj = certObject(*this, c, m_lastMethodFailed, m_log);
    logSuccessFailure(obj != nullptr);
    return obj;
}

ClsCert* ClsSocket::GetSslServerCert()
{
    VN_SOCKET_FORWARD(GetSslServerCert());
    return handshakeCert("GetSslServerCert", "No socket, must call InitSslServer first.");
}

ClsCert* ClsSocket::GetMyCert()
{
    VN_SOCKET_FORWARD(GetMyCert());
    return handshakeCert("GetMyCert", "No socket.");
}

bool ClsSocket::get_Ssl() { return target()->m_ssl; }

void ClsSocket::put_Ssl(bool b)
{
    ClsSocket* t = target();
    CritSecExitor lock(t);
    t->m_ssl = b;
}

bool ClsSocket::ConvertToSsl(ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ConvertToSsl(progress));
    CritSecExitor lock(this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(this, "ConvertToSsl");
    logIds();
    if (!checkAsyncInProgressForSending(m_log) || !checkAsyncInProgressForReading(m_log)) {
        m_receiveFailReason = 1;
        m_lastMethodFailed = true;
        return false;
    }
    if (!m_socket) {
        m_log.LogError("No connection is established");
        m_lastMethodFailed = true;
        m_receiveFailReason = 2;
        return false;
    }
    if (!m_socket->isSock2Connected(true, m_log)) {
        m_log.LogError("No connection is established (2)");
        m_lastMethodFailed = true;
        m_receiveFailReason = 2;
        return false;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok;
    {
        Use use(*this);
        // Bytes this object read ahead came in clear before the switch; the
        // stack refuses TLS over them as over its own.
        if (m_receiveBuffer.getSize() > 0) {
            use.conn()->addRumBuffered(m_receiveBuffer.getData2(), m_receiveBuffer.getSize());
            m_receiveBuffer.clear();
        }
        // The handshake checks the server certificate against the host this
        // connection was opened to.
        StringBuffer host(use.conn()->getHostname());
        ok = use.conn()->convertToTls(host.getString(), *this, (uint32_t)m_maxSendIdleMs, sp, m_log);
    }
    setReceiveFailReason(sp);
    logSuccessFailure(ok);
    m_lastMethodFailed = !ok;
    if (!ok && m_receiveFailReason == 0)
        m_receiveFailReason = 3;
    return ok;
}

bool ClsSocket::ConvertFromSsl(ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ConvertFromSsl(progress));
    CritSecExitor lock(this);
    m_lastMethodFailed = false;
    m_receiveFailReason = 0;
    LogContextExitor ctx(this, "ConvertFromSsl");
    logIds();
    if (!checkAsyncInProgressForSending(m_log) || !checkAsyncInProgressForReading(m_log)) {
        m_receiveFailReason = 1;
        m_lastMethodFailed = true;
        return false;
    }
    if (!m_socket) {
        m_log.LogError("No connection is established");
        m_lastMethodFailed = true;
        return false;
    }
    bool ok;
    {
        Use use(*this);
        ok = use.conn()->ConvertFromTls(m_log);
    }
    logSuccessFailure(ok);
    m_lastMethodFailed = !ok;
    if (!ok && m_receiveFailReason == 0)
        m_receiveFailReason = 3;
    return ok;
}

// ---- SSH tunnels ----

bool ClsSocket::SshOpenTunnel(XString& sshHostname, int sshPort, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(SshOpenTunnel(sshHostname, sshPort, progress));
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SshOpenTunnel");
    logIds();
    if (!checkAsyncInProgress(m_log)) {
        m_lastMethodFailed = true;
        return false;
    }
    bool ok = false;
    {
        LogContextExitor inner(m_log, "sshOpenTunnel");
        m_lastMethodFailed = false;
        m_connectInProgress = true;
        m_connectFailReason = 0;
        m_log.LogDataX("sshHostname", sshHostname);
        m_log.LogDataLong("port", sshPort);
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        if (checkRecreate(false, pm.getPm(), m_log)) {
            Use use(*this);
            Socket2* s = use.conn();
            s->put_IdleTimeoutMs((uint32_t)m_maxReadIdleMs);
            ok = s->sshTunnel(sshHostname.getUtf8(), sshPort, m_sshSettings, *this, m_log,
                              pm.getPm());
            if (ok) {
                if (m_tcpNoDelay)
                    s->setTcpNoDelay(true, m_log);
                if (m_keepAlive)
                    s->SetKeepAlive(true, m_log);
                s->setSoSndBuf((uint32_t)m_soSndBuf, m_log);
                s->setSoRcvBuf((uint32_t)m_soRcvBuf, m_log);
                s->logSocketOptions(m_log);
            }
        }
        if (!ok && m_socketUseCount == 0)
            releaseSocket();
        m_connectInProgress = false;
        m_lastMethodFailed = !ok;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSocket::SshAuthenticatePw(XString& login, XString& password, ProgressEvent* progress)
{
    password.secure = true;
    VN_SOCKET_FORWARD(SshAuthenticatePw(login, password, progress));
    CritSecExitor lock(this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(this, "SshAuthenticatePw");
    logIds();
    if (!m_socket) {
        m_log.LogError("No connection is established");
        m_lastMethodFailed = true;
        m_sendFailReason = 2;
        return false;
    }
    if (!checkAsyncInProgress(m_log)) {
        m_lastMethodFailed = true;
        m_sendFailReason = 1;
        return false;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok;
    {
        Use use(*this);
        ok = use.conn()->sshAuthenticatePw(login, password, m_log, pm.getPm());
    }
    logSuccessFailure(ok);
    m_lastMethodFailed = !ok;
    return ok;
}

bool ClsSocket::SshAuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(SshAuthenticatePk(login, key, progress));
    CritSecExitor lock(this);
    m_lastMethodFailed = false;
    LogContextExitor ctx(this, "SshAuthenticatePk");
    logIds();
    if (!m_socket) {
        m_log.LogError("No connection is established");
        m_lastMethodFailed = true;
        m_sendFailReason = 2;
        return false;
    }
    if (!checkAsyncInProgress(m_log)) {
        m_lastMethodFailed = true;
        m_sendFailReason = 1;
        return false;
    }
    _vnPublicKey holder;
    if (!key.toPrivateKey(holder, m_log)) {
        logSuccessFailure(false);
        m_lastMethodFailed = true;
        return false;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok;
    {
        Use use(*this);
        ok = use.conn()->sshAuthenticatePk(login, nullptr, holder, m_log, pm.getPm());
    }
    logSuccessFailure(ok);
    m_lastMethodFailed = !ok;
    return ok;
}

ClsSocket* ClsSocket::SshOpenChannel(XString& hostname, int port, bool ssl, int maxWaitMs, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(SshOpenChannel(hostname, port, ssl, maxWaitMs, progress));
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SshOpenChannel");
    logIds();
    m_lastMethodFailed = false;
    m_connectInProgress = true;
    m_connectFailReason = 0;
    ClsSocket* copy = nullptr;
    if (!checkAsyncInProgress(m_log)) {
        m_connectInProgress = false;
        m_lastMethodFailed = true;
        return nullptr;
    }
    {
        LogContextExitor inner(m_log, "sshOpenChannel");
        if (!m_socket) {
            m_log.LogError("No SSH tunnel for creating a new channel.");
        }
        else if (!m_socket->isSsh()) {
            m_log.LogError("Must be an SSH tunnel to create an SSH channel.");
        }
        else {
            copy = new (std::nothrow) ClsSocket(*this);
            if (copy) {
                Socket2* channelStack = m_socket->isTcpSsh() ? m_socket->cloneForNewSshChannel(m_log) : nullptr;
                bool ok = false;
                if (channelStack) {
                    copy->releaseSocket();
                    copy->m_socket = channelStack;
                    ok = copy->connectInner(hostname, port, ssl, maxWaitMs, progress, m_log);
                }
                if (!ok) {
                    copy->deleteSelf();
                    copy = nullptr;
                }
            }
        }
    }
    logSuccessFailure(copy != nullptr);
    m_connectInProgress = false;
    m_lastMethodFailed = copy == nullptr;
    return copy;
}

bool ClsSocket::SshCloseTunnel(ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(SshCloseTunnel(progress));
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SshCloseTunnel");
    logIds();
    if (!checkAsyncInProgress(m_log)) {
        m_lastMethodFailed = true;
        return false;
    }
    if (!m_socket) {
        m_log.LogError("No connection is established");
        m_lastMethodFailed = true;
        m_sendFailReason = 2;
        return false;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok;
    {
        Use use(*this);
        ok = use.conn()->sshCloseTunnel(sp, m_log);
    }
    logSuccessFailure(ok);
    m_lastMethodFailed = !ok;
    return ok;
}

SshTransport* ClsSocket::getSshTransport(LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getSshTransport");
    if (!m_socket)
        return nullptr;
    SshTransport* t = m_socket->getSshTunnel();
    if (t)
        t->incRefCount();
    return t;
}

// ---- copies ----

ClsSocket* ClsSocket::CloneSocket()
{
    VN_SOCKET_FORWARD(CloneSocket());
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "CloneSocket");
    logIds();
    return new (std::nothrow) ClsSocket(*this);
}

void ClsSocket::Dispose()
{
    CritSecExitor lock(this);
    releaseSocket();
    m_childSockets.removeAllObjects();
    m_numChildren = 0;
    delete m_readFdSet;
    m_readFdSet = nullptr;
    delete m_writeFdSet;
    m_writeFdSet = nullptr;
    m_selectorIndex = -1;
    m_selectorReadIndex = -1;
    m_listenPort = 0;
    m_listenBacklog = 0;
}
