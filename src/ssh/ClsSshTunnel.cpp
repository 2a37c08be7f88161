/*
 * Forwards local TCP connections through one SSH connection, either to a fixed destination or to
 * the one a SOCKS client asks for. A listen thread accepts sockets and opens an SSH channel for
 * each client it admits; a thread per client moves bytes between that client's socket and two
 * queues; a manager thread moves them between the queues and the SSH connection. The caller
 * connects, authenticates and then begins accepting, and the first client set up starts the
 * manager. The tunnel's lock guards the connection and the client list, a client's own lock guards
 * its queues, and threads are stopped through flags that they poll. Each thread holds a reference
 * on its object, so removing a client from the list doesn't free it under a running thread.
 */
#include "ssh/ClsSshTunnel.h"

#include <new>
#include <pthread.h>
#include <unistd.h>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "frame/Logger.h"
#include "frame/ProgressMonitorPtr.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/SocksProxyServer.h"
#include "pubkey/vnPublicKey.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"

namespace {

// Chunk size of every move, and the channels' maximum packet.
const uint32_t kChunk = 4096;

// usleep counts in microseconds, so 5 ms becomes 5000. The longest single wait asked for here is
// 100 ms; longer waits are loops of short ones, so that a changed flag is seen early.
void sleepMs(unsigned ms) { ::usleep(ms * 1000u); }

// Starts a detached thread running fn(arg), arg being the object itself; the
// thread holds a reference of its own on it for its life.
template <class T>
bool startThread(T* obj, void* (*fn)(void*))
{
    // The reference is taken before the thread exists, because the new thread may finish and drop
    // it before pthread_create even returns here. If creation fails nobody else will drop it, so
    // it is taken back.
    obj->incRefCount();
    pthread_t t;
    if (pthread_create(&t, nullptr, fn, static_cast<void*>(obj)) != 0) {
        obj->decRefCount();
        return false;
    }
    // Nobody joins these threads. Code that must wait for one polls its running flag instead, such
    // as m_managerRunning or a client's m_running.
    pthread_detach(t);
    return true;
}

void* ListenThreadProc(void* arg)
{
    ClsSshTunnel* t = static_cast<ClsSshTunnel*>(arg);
    t->runListenThread();
    // This may be the last reference and destroy the object, so nothing may touch it after this
    // line. The same holds for the other two thread procedures.
    t->decRefCount();
    return nullptr;
}

void* TunnelThreadProc(void* arg)
{
    ClsSshTunnel* t = static_cast<ClsSshTunnel*>(arg);
    t->tunnelManagerThread();
    t->decRefCount();
    return nullptr;
}

void* TunnelClientThreadProc(void* arg)
{
    TunnelClientEnd* c = static_cast<TunnelClientEnd*>(arg);
    c->tunnelClientThread();
    c->decRefCount();
    return nullptr;
}

// Takes the pointer by reference and nulls it, so that a second release does nothing and later
// null checks see that the socket is gone.
void releaseSocket(Socket2*& s)
{
    if (s) {
        s->decRefCount();
        s = nullptr;
    }
}

}  // namespace

// ---------------------------------------------------------------- one client

TunnelClientEnd::TunnelClientEnd()
    : m_clientSocket(nullptr), m_sshServer(nullptr), m_running(true), m_stop(false), m_serverClosed(false),
      m_serverEof(false)
{
}

// Runs when the last reference goes. The client thread holds one for as long as it runs, so no
// thread is still working on the queues or sockets here. Chunks that were never delivered are
// freed with them.
TunnelClientEnd::~TunnelClientEnd()
{
    releaseSocket(m_clientSocket);
    releaseSocket(m_sshServer);
    drain(m_toServer);
    drain(m_toClient);
}

// Frees what is left in a queue. The queue holds bare pointers, so whoever pops a chunk must
// delete it.
void TunnelClientEnd::drain(_vnQueue& q)
{
    while (q.hasObjects())
        VornObject::deleteObject(q.pop());
}

// Gives this client a socket of its own that speaks through the shared SSH transport on one
// channel. The members are set only on success: after a false return the caller still owns the
// channel and must delete it, as finishTunnel does.
bool TunnelClientEnd::setClientChannel(Socket2* client, Socket2* sshConnection, SshChannel* channel)
{
    CritSecExitor lock(this);
    SshTransport* t = sshConnection ? sshConnection->getSshTunnel() : nullptr;
    Socket2* s = Socket2::createNewSocket2(0);
    if (!s || !t) {
        // No reference has been counted on the new socket yet, so it is deleted directly. From
        // incRefCount on, it must be let go through decRefCount.
        if (s)
            delete s;
        return false;
    }
    s->incRefCount();
    // The transport stays in use by the tunnel's main connection and by other clients, so this
    // socket gets a reference of its own to hold. Connect, in contrast, hands over the one
    // reference it has.
    t->incRefCount();
    s->takeSshTunnel(t, channel);
    client->incRefCount();
    m_clientSocket = client;
    m_sshServer = s;
    return true;
}

// Number of the channel on this side, by which the manager matches messages from the server to a
// client. It is 0 when there is no channel.
uint32_t TunnelClientEnd::getClientChannel()
{
    CritSecExitor lock(this);
    SshChannel* c = m_sshServer ? m_sshServer->getSshChannel() : nullptr;
    return c ? c->m_clientChannelNum : 0;
}

bool TunnelClientEnd::hasPendingToServer()
{
    CritSecExitor lock(this);
    return m_toServer.hasObjects();
}

// Sends the oldest queued chunk on this client's channel. An empty queue counts as success. The
// manager thread calls it after finding the SSH connection writeable.
bool TunnelClientEnd::writeOneChunkToServer(VornLog& log)
{
    CritSecExitor lock(this);
    if (!m_sshServer) {
        log.appendMessage("m_sshServer is null.");
        return false;
    }
    // The chunk is only looked at here and leaves the queue after the send has succeeded. A failed
    // send therefore leaves it at the head, and the order of the stream is kept.
    DataBuffer* chunk = static_cast<DataBuffer*>(m_toServer.peek());
    if (!chunk)
        return true;
    LogNull nolog;
    SocketParams sp(nullptr);
    if (!m_sshServer->SendBytes(*chunk, kChunk, 100, nolog, sp)) {
        log.appendMessage("Failed to send data through the SSH tunnel.");
        return false;
    }
    m_toServer.discard();
    VornObject::deleteObject(chunk);
    return true;
}

// Called on the manager thread to queue data from the server; the client thread does the actual
// write, so a slow client doesn't hold up the manager with a socket send.
void TunnelClientEnd::sendToClient(DataBuffer& data)
{
    CritSecExitor lock(this);
    DataBuffer* chunk = DataBuffer::createNewObject();
    // If the data can't be queued, the client is stopped rather than carried on: dropping a piece
    // would leave a hole in the byte stream that neither end could notice.
    if (!chunk || !chunk->takeData(data) || !m_toClient.push(chunk)) {
        VornObject::deleteObject(chunk);
        m_stop = true;
    }
}

// Loop of one client. Each round first writes queued server data to the client, then checks
// whether the server side has ended, then reads what the client has sent into the queue for the
// manager. It ends on a stop request, a lost client socket, a failed allocation or push, or the
// end of the server's data.
void TunnelClientEnd::tunnelClientThread()
{
    m_running = true;
    LogNull nolog;
    while (!m_stop) {
        if (!m_clientSocket || !m_sshServer)
            break;
        bool moved = false;
        {
            CritSecExitor lock(this);
            while (m_toClient.hasObjects()) {
                SocketParams sp(nullptr);
                // A client that can't take data right now ends the inner loop with its chunks
                // still queued; they are tried again in the next round, after the client's own
                // input has had its turn.
                if (m_clientSocket->checkWriteable(0, true, nolog, sp) != 1)
                    break;
                DataBuffer* chunk = static_cast<DataBuffer*>(m_toClient.peek());
                if (!m_clientSocket->SendBytes(*chunk, kChunk, 300, nolog, sp)) {
                    // Other failures, such as a timeout, keep the chunk and the client; a closed
                    // or broken socket ends the thread.
                    if (sp.m_connectionClosed || sp.m_fatalError)
                        m_stop = true;
                    break;
                }
                m_toClient.discard();
                VornObject::deleteObject(chunk);
                moved = true;
            }
        }
        if (m_stop)
            break;
        bool toClientEmpty;
        {
            // Looked up afresh under the lock, since the manager may have queued more data after
            // the write loop let the lock go.
            CritSecExitor lock(this);
            toClientEmpty = !m_toClient.hasObjects();
        }
        // The end of the server's data counts only once the queue is empty. If the server sends
        // three chunks and then closes the channel, the flag may be set while all three still
        // wait; the thread goes on until they are written and only then stops.
        if ((m_serverClosed || m_serverEof) && toClientEmpty) {
            m_stop = true;
            break;
        }
        SocketParams sp(nullptr);
        if (m_clientSocket->pollDataAvailable(sp, nolog)) {
            DataBuffer* chunk = DataBuffer::createNewObject();
            if (!chunk) {
                m_stop = true;
                break;
            }
            // The read gets its own result flags, apart from those of the poll, so that the check
            // after it judges this read alone.
            SocketParams rsp(nullptr);
            m_clientSocket->receiveBytes2(*chunk, kChunk, 5, rsp, nolog);
            // Received bytes are queued before the closed and error flags are looked at, as one
            // read may both deliver data and find the connection closed. An empty chunk is never
            // queued.
            if (chunk->getSize()) {
                CritSecExitor lock(this);
                if (!m_toServer.push(chunk)) {
                    VornObject::deleteObject(chunk);
                    m_stop = true;
                    break;
                }
                moved = true;
            }
            else {
                VornObject::deleteObject(chunk);
            }
            if (rsp.m_connectionClosed || rsp.m_fatalError) {
                m_stop = true;
                break;
            }
        }
        else if (sp.m_connectionClosed || sp.m_fatalError) {
            m_stop = true;
            break;
        }
        // Sleeps only after a round that moved nothing, so a busy connection runs at full speed
        // and an idle one doesn't spin.
        if (!moved)
            sleepMs(5);
    }
    // Set last: from here on the manager skips this client and takes it off the list. The
    // constructor sets the flag to true, so a client whose thread has not begun yet is not
    // mistaken for a finished one.
    m_running = false;
}

// ---------------------------------------------------------------- the object

ClsSshTunnel::ClsSshTunnel()
    : m_authenticated(false),
      m_sshConnection(nullptr),
      m_destPort(0),
      m_dynamicPortForwarding(false),
      m_listenPort(0),
      m_outboundBindPort(0),
      m_managerRunning(false),
      m_stopManager(false),
      m_isAccepting(false),
      m_stopListening(false)
{
}

// The listen and manager threads each hold a reference on this object, so neither can be running
// when this is reached. What remains is to let go of the connection and the client list.
ClsSshTunnel::~ClsSshTunnel()
{
    if (isValidCls()) {
        CritSecExitor lock(this);
        releaseSshConnection();
        removeAllClients();
    }
}

// The base class's constructor holds the caller's one reference.
ClsSshTunnel* ClsSshTunnel::createNewCls()
{
    return new (std::nothrow) ClsSshTunnel();
}

// Answers an abort query with the listen thread's stop flag, so an operation that polls this
// object can be broken off by StopAccepting.
void ClsSshTunnel::pevAbortCheck(bool& abort) { abort = m_stopListening.load(); }

void ClsSshTunnel::releaseSshConnection() { releaseSocket(m_sshConnection); }

// ---------------------------------------------------------------- properties

#define VN_TUNNEL_XSTR(NAME, FIELD)                                                                              \
    void ClsSshTunnel::get_##NAME(XString& out)                                                                  \
    {                                                                                                            \
        CritSecExitor lock(this);                                                                                \
        out.setFromUtf8(FIELD.getUtf8());                                                                        \
    }                                                                                                            \
    void ClsSshTunnel::put_##NAME(XString& v)                                                                    \
    {                                                                                                            \
        CritSecExitor lock(this);                                                                                \
        FIELD.setFromUtf8(v.getUtf8());                                                                          \
    }
// The same pair for fields kept as a StringBuffer instead of an XString. In both forms the text is
// copied as UTF-8 under the tunnel's lock, so a caller never gets a reference into a field that
// another thread may change.
#define VN_TUNNEL_SBSTR(NAME, FIELD)                                                                             \
    void ClsSshTunnel::get_##NAME(XString& out)                                                                  \
    {                                                                                                            \
        CritSecExitor lock(this);                                                                                \
        out.setFromSbUtf8(FIELD);                                                                                \
    }                                                                                                            \
    void ClsSshTunnel::put_##NAME(XString& v)                                                                    \
    {                                                                                                            \
        CritSecExitor lock(this);                                                                                \
        FIELD.setString(v.getUtf8());                                                                            \
    }

// Each line expands to a getter and a setter. The macro must fit the type of the field: the first
// three are XString fields, the last two StringBuffer fields.
VN_TUNNEL_XSTR(DestHostname, m_destHostname)
VN_TUNNEL_XSTR(InboundSocksUsername, m_inboundSocksUsername)
VN_TUNNEL_XSTR(InboundSocksPassword, m_inboundSocksPassword)
VN_TUNNEL_SBSTR(ListenBindIpAddress, m_listenBindIpAddress)
VN_TUNNEL_SBSTR(OutboundBindIpAddress, m_outboundBindIpAddress)

void ClsSshTunnel::get_KnownHostKey(XString& out)
{
    CritSecExitor lock(this);
    m_sshSettings.getKnownHostKey(out);
}

void ClsSshTunnel::put_KnownHostKey(XString& v)
{
    CritSecExitor lock(this);
    m_sshSettings.setKnownHostKey(v);
}

int ClsSshTunnel::get_DestPort()
{
    CritSecExitor lock(this);
    return m_destPort;
}

void ClsSshTunnel::put_DestPort(int v)
{
    CritSecExitor lock(this);
    m_destPort = v;
}

bool ClsSshTunnel::get_DynamicPortForwarding()
{
    CritSecExitor lock(this);
    return m_dynamicPortForwarding;
}

void ClsSshTunnel::put_DynamicPortForwarding(bool v)
{
    CritSecExitor lock(this);
    m_dynamicPortForwarding = v;
}

// Read without the lock, from an atomic. After listening on port 0 it gives the port really bound,
// which the listen thread stores here.
int ClsSshTunnel::get_ListenPort() { return m_listenPort.load(); }

int ClsSshTunnel::get_IdleTimeoutMs()
{
    CritSecExitor lock(this);
    return (int)m_sshSettings.m_idleTimeoutMs;
}

void ClsSshTunnel::put_IdleTimeoutMs(int v)
{
    CritSecExitor lock(this);
    m_sshSettings.setIdleTimeoutMs(v);
}

// The log members are used directly, without the tunnel's lock, so the log can be read while
// another thread holds that lock for long. The other accessors of the two logs' text and paths
// work the same way.
void ClsSshTunnel::get_AcceptLog(XString& out)
{
    StringBuffer s;
    m_acceptLog.copyLog(s);
    out.setFromSbUtf8(s);
}

void ClsSshTunnel::put_AcceptLog(XString& v) { m_acceptLog.clearLog(v.getUtf8()); }

void ClsSshTunnel::get_AcceptLogPath(XString& out)
{
    StringBuffer s;
    m_acceptLog.getLogFilePath(s);
    out.setFromSbUtf8(s);
}

void ClsSshTunnel::put_AcceptLogPath(XString& v) { m_acceptLog.setLogFilePath(v.getUtf8()); }

void ClsSshTunnel::get_TunnelLog(XString& out)
{
    StringBuffer s;
    m_tunnelLog.copyLog(s);
    out.setFromSbUtf8(s);
}

void ClsSshTunnel::put_TunnelLog(XString& v) { m_tunnelLog.clearLog(v.getUtf8()); }

void ClsSshTunnel::get_TunnelLogPath(XString& out)
{
    StringBuffer s;
    m_tunnelLog.getLogFilePath(s);
    out.setFromSbUtf8(s);
}

void ClsSshTunnel::put_TunnelLogPath(XString& v) { m_tunnelLog.setLogFilePath(v.getUtf8()); }

// The flag belongs to the log object, so it is the log's lock that guards it and not the tunnel's.
// The tunnel log's flag is handled alike.
bool ClsSshTunnel::get_KeepAcceptLog()
{
    CritSecExitor lock(&m_acceptLog);
    return m_acceptLog.m_keepInMemory;
}

void ClsSshTunnel::put_KeepAcceptLog(bool v)
{
    CritSecExitor lock(&m_acceptLog);
    m_acceptLog.m_keepInMemory = v;
}

bool ClsSshTunnel::get_KeepTunnelLog()
{
    CritSecExitor lock(&m_tunnelLog);
    return m_tunnelLog.m_keepInMemory;
}

void ClsSshTunnel::put_KeepTunnelLog(bool v)
{
    CritSecExitor lock(&m_tunnelLog);
    m_tunnelLog.m_keepInMemory = v;
}

int ClsSshTunnel::get_OutboundBindPort()
{
    CritSecExitor lock(this);
    return m_outboundBindPort;
}

void ClsSshTunnel::put_OutboundBindPort(int v)
{
    CritSecExitor lock(this);
    m_outboundBindPort = v;
}

// ---------------------------------------------------------------- connecting

bool ClsSshTunnel::isConnectedToSsh(LogBase& log)
{
    CritSecExitor lock(this);
    return m_sshConnection && m_sshConnection->isSock2Connected(false, log);
}

// Opens the SSH connection but doesn't log in. An existing live connection makes it fail; a dead
// one is released and replaced. Until the socket takes over the transport near the end, this
// method owns it and has to drop it on each failing path.
bool ClsSshTunnel::Connect(XString& hostname, int port, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Connect_SshTunnel");
    LogBase& log = m_log;
    if (isConnectedToSsh(log)) {
        log.LogError("The SSH tunnel already exists.");
        return false;
    }
    releaseSshConnection();
    // A login belongs to one connection. If the flag stayed set, authenticate would refuse to log
    // in on the new one.
    m_authenticated = false;
    StringBuffer host(hostname.getUtf8());
    if (host.beginsWith("sftp://"))
        host.replaceFirstOccurance("sftp://", "");
    log.LogDataSb("hostname", host);
    log.LogDataLong("port", port);
    SshTransport* t = m_sshSettings.newTransport(host.getString(), port, log);
    if (!t)
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    if (!t->sshConnect(*this, sp, log)) {
        t->decRefCount();
        logSuccessFailure(false);
        return false;
    }
    SshSettings::applySocketOptions(*this, *t, log);
    // An SSH ignore message has no effect on the server, so sending one shows whether the fresh
    // connection can carry a message before it is reported as connected.
    DataBuffer empty;
    if (!t->sendIgnoreMsg(empty, sp, log)) {
        t->decRefCount();
        logSuccessFailure(false);
        return false;
    }
    Socket2* s = Socket2::createNewSocket2(0);
    if (!s) {
        t->decRefCount();
        logSuccessFailure(false);
        return false;
    }
    s->incRefCount();
    // The transport's reference passes to the socket here, which is why no decRefCount follows. No
    // channel is given, since this socket stands for the connection as a whole; channels are
    // opened later for each client.
    s->takeSshTunnel(t, nullptr);
    m_sshConnection = s;
    logSuccessFailure(true);
    return true;
}

// Common part of the three login methods. With a key object the key is used, and a password may
// come along with it; without one, password must not be null, as it is dereferenced for the
// password login. A refused login keeps the connection, so the caller can try again with other
// credentials.
bool ClsSshTunnel::authenticate(const char* method, XString& login, XString* password, ClsSshKey* keyObject,
                                ProgressEvent* progress)
{
    // Marked before anything else is done, so that the mark is in place on every path, including
    // the early failures.
    login.secure = true;
    if (password)
        password->secure = true;
    CritSecExitor lock(this);
    LogContextExitor ctx(this, method);
    LogBase& log = m_log;
    SshTransport* t = m_sshConnection ? m_sshConnection->getSshTunnel() : nullptr;
    if (!t || !isConnectedToSsh(log)) {
        log.LogError("Not yet connected to the SSH tunnel.");
        return false;
    }
    _vnPublicKey key;
    if (keyObject && !keyObject->toKey(key, log)) {
        logSuccessFailure(false);
        return false;
    }
    if (m_authenticated) {
        log.LogError("Already authenticated.");
        logSuccessFailure(false);
        return false;
    }
    log.LogDataX("login", login);
    // A key object may hold nothing or just a public key. Neither can sign, so both are turned
    // down before the server is asked, with a message for each case.
    if (keyObject && !key.isPrivateKey()) {
        log.LogError(key.isEmpty() ? "The SSH key object did not contain a loaded private key."
                                   : "Requires a private key, not a public key.");
        logSuccessFailure(false);
        return false;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    int reason = 0;
    bool pwChange = false;
    bool ok = keyObject ? t->sshAuthenticatePk(login, password ? password->getUtf8() : nullptr, key, reason, sp, log)
                        : t->sshAuthenticatePw(login, *password, reason, sp, log, pwChange);
    if (ok) {
        m_authenticated = true;
    }
    else if (sp.m_connectionClosed || sp.m_fatalError) {
        // With the connection lost the socket is of no more use. Releasing it makes
        // isConnectedToSsh false, so a new Connect can be made.
        log.LogError("Lost connection to SSH server.");
        releaseSshConnection();
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsSshTunnel::AuthenticatePw(XString& login, XString& password, ProgressEvent* progress)
{
    return authenticate("AuthenticatePw", login, &password, nullptr, progress);
}

bool ClsSshTunnel::AuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress)
{
    return authenticate("AuthenticatePK", login, nullptr, &key, progress);
}

bool ClsSshTunnel::AuthenticatePwPk(XString& login, XString& password, ClsSshKey& key, ProgressEvent* progress)
{
    return authenticate("AuthenticatePwPk", login, &password, &key, progress);
}

// ---------------------------------------------------------------- listening

bool ClsSshTunnel::BeginAccepting(int listenPort, ProgressEvent* progress)
{
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    {
        CritSecExitor lock(this);
        enterContextBase("BeginAccepting");
        LogBase& log = m_log;
        log.LogDataLong("listenPort", listenPort);
        log.LogDataLong("dynamicPortForwarding", m_dynamicPortForwarding ? 1 : 0);
        if (!m_dynamicPortForwarding) {
            LogContextExitor c(log, "StaticPortForwarding");
            log.LogDataLong("destPort", m_destPort);
            log.LogDataX("destHostname", m_destHostname);
        }
        m_listenPort = listenPort;
        bool problem = false;
        if (m_isAccepting) {
            log.LogError("Background thread for listening is already running.");
            problem = true;
        }
        // A fixed destination needs both a host and a port. With dynamic forwarding each SOCKS
        // client names its own, so neither is checked.
        if (!m_dynamicPortForwarding) {
            bool destProblem = false;
            if (m_destPort == 0) {
                log.LogError("Invalid static destination port.");
                destProblem = true;
            }
            if (m_destHostname.isEmpty()) {
                log.LogError("Invalid static destination hostname or IP address.");
                destProblem = true;
            }
            if (destProblem)
                log.LogInfo("The solution is to either turn on DynamicPortForwarding, or set a static destination "
                            "host and port.");
            problem = problem || destProblem;
        }
        if (!isConnectedToSsh(log)) {
            log.LogError("Not yet connected to the SSH tunnel.");
            problem = true;
        }
        if (problem) {
            logSuccessFailure(false);
            log.LeaveContext();
            return false;
        }
        // Both flags are set before the thread starts. A stop flag left over from an earlier
        // StopAccepting would otherwise end the new thread at once, and a second call would not
        // see that a listener is on its way.
        m_isAccepting = true;
        m_stopListening = false;
        if (!startThread(this, ListenThreadProc)) {
            log.LogError("Failed to start the background listen thread.");
            m_isAccepting = false;
            m_stopListening = true;
            logSuccessFailure(false);
            log.LeaveContext();
            return false;
        }
    }
    // The lock has been let go by now and must be: the listen thread needs it to bind, so waiting
    // while holding it would keep the thread from ever getting there.
    sleepMs(1);
    for (int i = 0; i < 100 && !m_isAccepting; ++i) {
        if (pm.getPm() && pm.getPm()->abortCheck())
            break;
        sleepMs(100);
    }
    // Port 0 asks the system to pick a free port. m_listenPort stays 0 until the listen thread has
    // bound and stored the real one, so this waits for it up to 20 times 100 ms, or 2 seconds.
    if (m_isAccepting && listenPort == 0)
        for (int i = 0; i < 20 && m_listenPort == 0; ++i)
            sleepMs(100);
    CritSecExitor lock(this);
    LogBase& log = m_log;
    bool ok = false;
    if (m_isAccepting) {
        log.LogInfo("Listen thread started.");
        ok = m_listenPort != 0;
        if (ok)
            log.LogDataLong("AllocatedListenPort", m_listenPort);
        else
            log.LogInfo("Trouble allocating listen port?");
    }
    else {
        log.LogError("Listen thread did not start.");
    }
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

// Body of the listen thread: binds, then accepts clients until m_stopListening is set. It owns the
// listener and drops it on each way out. The flags are reset as it leaves, so that BeginAccepting
// can start a new one.
void ClsSshTunnel::runListenThread()
{
    Socket2* listener = Socket2::createNewSocket2(0);
    if (!listener)
        return;
    listener->incRefCount();
    m_acceptLog.appendMessage("Listen thread started");
    Logger log;
    bool bound;
    {
        CritSecExitor lock(this);
        m_isAccepting = true;
        int port = m_listenPort;
        m_acceptLog.appendNameValInt("listenPort", port);
        // The bind address and port are passed to bindAndListen through this object's own fields,
        // so their values are saved and put back afterwards. The lock is held throughout, so that
        // no other holder of it sees the borrowed values.
        StringBuffer savedAddr(m_clientIpAddress);
        int savedPort = m_clientPort;
        // Without an address given, only this host may connect: the listener
        // would otherwise forward for the whole network (and SOCKS without a
        // password for anyone).
        m_clientIpAddress.setString(m_listenBindIpAddress.getSize() ? m_listenBindIpAddress.getString() : "127.0.0.1");
        m_clientPort = port;
        bound = listener->bindAndListen(*this, port, 25, log);
        // For a request with port 0 this is where the chosen port becomes visible to
        // BeginAccepting and get_ListenPort.
        if (bound)
            m_listenPort = port;
        m_clientIpAddress.setString(savedAddr);
        m_clientPort = savedPort;
    }
    if (!bound) {
        m_acceptLog.appendMessage("bind-and-listen failed.");
        m_acceptLog.appendLastErr(log);
        m_isAccepting = false;
        listener->decRefCount();
        return;
    }
    if (m_stopListening) {
        m_acceptLog.appendMessage("Background listen thread stopping... (1)");
        m_isAccepting = false;
        m_stopListening = false;
        listener->decRefCount();
        return;
    }
    _clsTls* options = new (std::nothrow) _clsTls();
    if (!options) {
        m_isAccepting = false;
        m_stopListening = false;
        listener->decRefCount();
        return;
    }
    SocketParams sp(nullptr);
    if (m_stopListening) {
        m_acceptLog.appendMessage("Background listen thread stopping... (2)");
    }
    else {
        for (;;) {
            LogNull nolog;
            // Comes back without a client too, which lets the loop look at the stop flag even when
            // nobody connects.
            Socket2* client = listener->acceptNextConnectionHB(false, *options, false, 100, sp, nolog);
            if (client) {
                m_acceptLog.appendMessage("Accepted new client connection.");
                // Held for the whole setup of a client: the setup methods use the connection, the
                // settings and the client list without locking for themselves.
                CritSecExitor lock(this);
                client->SetKeepAlive(true, nolog);
                if (m_dynamicPortForwarding)
                    startNewDpfTunnel(client);
                else
                    startNewTunnel(client);
                // Drops the listen thread's reference. A client that was set up holds its own,
                // taken in setClientChannel; one that was turned away is let go here.
                client->decRefCount();
            }
            if (m_stopListening)
                break;
            m_isAccepting = true;
        }
        m_acceptLog.appendMessage("Background listen thread stopping... (3)");
    }
    m_isAccepting = false;
    m_stopListening = false;
    delete options;
    listener->decRefCount();
}

// ---------------------------------------------------------------- setting up a client

bool ClsSshTunnel::finishTunnel(Socket2* client, const char* openedMsg)
{
    TunnelClientEnd* end = new (std::nothrow) TunnelClientEnd();
    if (!end)
        return false;
    // This reference is first the method's own and then goes to the list. Failures before that
    // point must drop it; the client thread counts a separate one.
    end->incRefCount();
    SshChannel* channel = m_sshConnection ? m_sshConnection->takeSshChannel() : nullptr;
    if (!channel) {
        m_acceptLog.appendMessage("Failed to get channel.");
        end->decRefCount();
        return false;
    }
    m_acceptLog.appendMessage(openedMsg);
    if (!end->setClientChannel(client, m_sshConnection, channel)) {
        // setClientChannel did not take the channel over, so it is still owned here.
        VornObject::deleteObject(channel);
        end->decRefCount();
        return false;
    }
    if (!startClientThread(end)) {
        end->decRefCount();
        return false;
    }
    m_clients.appendRefCounted(end);
    if (!checkStartTunnelsThread()) {
        removeAllClients();
        return false;
    }
    return true;
}

// Fixed forwarding: opens a channel to the configured host and port. On failure it just logs and
// returns, and the listen loop then drops the client socket.
void ClsSshTunnel::startNewTunnel(Socket2* client)
{
    if (!m_sshConnection || !isConnectedToSsh(m_log)) {
        m_acceptLog.appendMessage("Not yet connected to the SSH tunnel.");
        return;
    }
    m_acceptLog.appendNameVal("destHostname", m_destHostname.getUtf8());
    m_acceptLog.appendNameValInt("destPort", m_destPort);
    Logger log;
    if (!m_sshConnection->sshOpenChannel(m_destHostname.getUtf8(), m_destPort, kChunk, log, nullptr)) {
        m_acceptLog.appendMessage("failed to open SSH channel");
        m_acceptLog.appendLastErr(log);
        return;
    }
    finishTunnel(client, "Opened SSH channel.");
}

// Dynamic forwarding: the SOCKS exchange tells where the client wants to go, then a channel is
// opened to that host and port. The checks run before the positive reply is sent, so a client with
// wrong credentials never gets a channel.
void ClsSshTunnel::startNewDpfTunnel(Socket2* client)
{
    if (!m_sshConnection || !isConnectedToSsh(m_log)) {
        m_acceptLog.appendMessage("Not yet connected to the SSH tunnel.");
        return;
    }
    XString wantUser, wantPass;
    wantUser.setFromUtf8(m_inboundSocksUsername.getUtf8());
    wantPass.setFromUtf8(m_inboundSocksPassword.getUtf8());
    wantPass.secure = true;
    SocksProxyServer socks;
    // Clients may come without credentials only when no inbound password is set.
    socks.m_allowNoAuth = wantPass.isEmpty();
    Logger plog;
    plog.m_verbose = m_log.m_verbose;
    plog.EnterContext("proxyServer", false);
    SocketParams sp(nullptr);
    bool rejected = false;
    if (!socks.initConnection(*client, sp, plog, rejected)) {
        m_acceptLog.appendLastErr(plog);
        return;
    }
    m_acceptLog.appendNameValInt("socksVersion", socks.m_socksVersion);
    m_acceptLog.appendNameVal("socksDestIP", socks.m_destHost.getString());
    m_acceptLog.appendNameValInt("socksDestPort", socks.m_destPort);
    if (!socks.m_login.isEmpty())
        m_acceptLog.appendNameVal("socksLogin", socks.m_login.getUtf8());
    // Names and passwords are compared by length and bytes.
    auto same = [](XString& a, XString& b) {
        // Comparing the sizes first makes a value that is merely the beginning of the other fail:
        // "abc" and "abcd" differ already at 3 against 4.
        StringBuffer x(a.getAnsi()), y(b.getAnsi());
        return x.getSize() == y.getSize() && x.equals(y);
    };
    if (!wantUser.isEmpty() && !same(wantUser, socks.m_login)) {
        socks.rejectConnection(*client, sp, m_sshSettings.m_idleTimeoutMs, plog);
        m_acceptLog.appendNameVal("rejectedSocksUsername", wantUser.getUtf8());
        return;
    }
    if (!wantPass.isEmpty()) {
        // SOCKS version 4 has no password field, so with a password set such a client can't be
        // admitted. A version 5 client must really have used user and password authentication, not
        // just have been let through, before the passwords are compared.
        if (socks.m_socksVersion == 4 || !socks.m_userPassAuthUsed || !same(wantPass, socks.m_password)) {
            socks.rejectConnection(*client, sp, m_sshSettings.m_idleTimeoutMs, plog);
            m_acceptLog.appendMessage("rejectedSocksPassword");
            return;
        }
        if (socks.m_socks5State == 1 && !socks.proceedSocks5(*client, sp, m_sshSettings.m_idleTimeoutMs, plog)) {
            m_acceptLog.appendLastErr(plog);
            return;
        }
    }
    // A version 5 client must have come to state 3 by now, whether or not a password was asked
    // for. Version 4 has no such steps and passes by.
    if (socks.m_socksVersion == 5 && socks.m_socks5State != 3) {
        m_acceptLog.appendMessage("Invalid SOCKS proxy state to allow connection.");
        return;
    }
    if (!socks.sendFinalSocksResponse(true, *client, sp, m_sshSettings.m_idleTimeoutMs, plog)) {
        m_acceptLog.appendLastErr(plog);
        m_acceptLog.appendMessage("Failed to send the final SOCKS response.");
        return;
    }
    Logger log;
    log.EnterContext("sshOpenChannel", false);
    if (!m_sshConnection->sshOpenChannel(socks.m_destHost.getString(), socks.m_destPort, kChunk, log, nullptr)) {
        m_acceptLog.appendLastErr(log);
        m_acceptLog.appendMessage("failed to open SSH channel");
        return;
    }
    finishTunnel(client, "Opened dynamic port-forwarded SSH channel.");
}

bool ClsSshTunnel::startClientThread(TunnelClientEnd* client)
{
    m_acceptLog.appendMessage("Starting client manager thread...");
    if (!startThread(client, TunnelClientThreadProc)) {
        m_acceptLog.appendMessage("Failed to start client thread.");
        return false;
    }
    m_acceptLog.appendMessage("Client manager thread started.");
    return true;
}

// Starts the manager unless one is running. It is called under the tunnel's lock, and the flag is
// set before the thread starts, so two clients arriving close together don't get two managers
// reading the same connection. m_stopManager is cleared because CloseTunnel leaves it set.
bool ClsSshTunnel::checkStartTunnelsThread()
{
    if (m_managerRunning)
        return true;
    m_acceptLog.appendMessage("Starting tunnel manager thread...");
    m_managerRunning = true;
    m_stopManager = false;
    if (!startThread(this, TunnelThreadProc)) {
        m_acceptLog.appendMessage("Failed to start tunnel thread.");
        m_managerRunning = false;
        m_stopManager = true;
        return false;
    }
    m_acceptLog.appendMessage("Tunnel manager thread started.");
    return true;
}

// ---------------------------------------------------------------- the manager

TunnelClientEnd* ClsSshTunnel::findClientEndByChannel(uint32_t channelNum)
{
    for (int i = 0; i < m_clients.getSize(); ++i) {
        TunnelClientEnd* c = static_cast<TunnelClientEnd*>(m_clients.elementAt(i));
        if (c && c->getClientChannel() == channelNum)
            return c;
    }
    return nullptr;
}

// Marks the clients to stop, empties the list and releases the connection. It doesn't wait for the
// client threads, which keep their own ends alive until they leave. It may be called with the
// tunnel's lock already held, as checkIncomingFromServer does.
void ClsSshTunnel::handleLostSshServer(VornLog&)
{
    CritSecExitor lock(this);
    LogNull nolog;
    stopAllClients(false, nolog);
    releaseSshConnection();
}

// Reads at most one SSH message and hands it to the client whose channel it names. False means
// that the connection is gone and already cleaned up, so the manager must end; a timeout or a
// message without a matching client is still true. didWork tells the manager whether a message
// came in.
bool ClsSshTunnel::checkIncomingFromServer(bool& didWork, VornLog& tlog)
{
    didWork = false;
    SshTransport* t = nullptr;
    {
        CritSecExitor lock(this);
        if (!m_sshConnection) {
            tlog.appendMessage("Internal error: No SSH server connection.");
            handleLostSshServer(tlog);
            return false;
        }
        t = m_sshConnection->getSshTunnel();
        if (!t) {
            tlog.appendMessage("Internal error: No SshTransport.");
            handleLostSshServer(tlog);
            return false;
        }
        // The read below runs without the tunnel's lock, so another thread may release the
        // connection meanwhile. This reference keeps the transport alive until then, and each
        // return after this line has to drop it.
        t->incRefCount();
    }
    SshReadParams rp;
    rp.m_anyChannel = true;
    rp.m_queueOtherChannels = false;
    rp.m_idleTimeoutMs = 0;
    rp.m_readTimeoutMs = m_sshSettings.m_idleTimeoutMs;
    SocketParams sp(nullptr);
    LogNull nolog;
    bool ok;
    {
        // Only this thread reads the connection; the transport lock keeps the
        // client sends that wait for window space out of the way meanwhile.
        CritSecExitor tlock(t);
        ok = t->sshReadMessage(rp, sp, nolog);
    }
    // A timeout alone is the normal case of a quiet server and falls through to the next check;
    // any other failure ends the tunnel.
    if (!ok && !sp.hasOnlyTimeout()) {
        tlog.appendMessage(rp.m_receivedDisconnect   ? "Received DISCONNECT message from SSH server."
                           : sp.m_connectionClosed ? "Socket connection with SSH server closed"
                           : sp.m_aborted          ? "Aborted by app."
                                                   : "Fatal socket error");
        t->decRefCount();
        handleLostSshServer(tlog);
        return false;
    }
    if (!ok || rp.m_msgType == 0) {
        t->decRefCount();
        return true;
    }
    didWork = true;
    CritSecExitor lock(this);
    TunnelClientEnd* end = findClientEndByChannel(rp.m_channelNum);
    SshChannel* ch = end && end->m_sshServer ? end->m_sshServer->getSshChannel() : nullptr;
    // The client may have finished and been taken off the list while the server was still sending
    // on its channel. The message is then dropped, and the connection goes on for the others.
    if (!end || !ch) {
        if (SshTransport::isChannelSpecificMsg((int)rp.m_msgType))
            tlog.appendMessage("Failed to find client endpoint.");
        t->decRefCount();
        return true;
    }
    switch (rp.m_msgType) {
    case SshTransport::MSG_CHANNEL_DATA: {
        unsigned channel = 0, len = 0;
        DataBuffer data;
        if (!SshTransport::parseData(rp.m_payload, channel, len, false, data, nolog)) {
            tlog.appendMessage("Failed to parse SSH2_MSG_CHANNEL_DATA.");
            break;
        }
        // The channel's window and rules, which reads for any channel leave
        // to the one who takes the data.
        bool deliver = false;
        SocketParams asp(nullptr);
        if (!t->takeChannelData(*ch, rp.m_payload, rp.m_payloadAccounted, deliver, asp, nolog)) {
            tlog.appendMessage("The SSH server sent channel data beyond the window.");
            t->decRefCount();
            handleLostSshServer(tlog);
            return false;
        }
        if (deliver && data.getSize())
            end->sendToClient(data);
        break;
    }
    case SshTransport::MSG_CHANNEL_WINDOW_ADJUST: {
        // The message starts with 1 byte of type and 4 bytes of channel number, so the number of
        // bytes to add begins at offset 5.
        unsigned off = 5, bytes = 0;
        if (SshMessage::parseUint32(rp.m_payload, off, bytes)) {
            // Summed in 64 bits and capped at the largest 32-bit value. With a window of
            // 0xFFFFFFF0 and 0x20 more, the sum is 0x100000010 and the window becomes 0xFFFFFFFF;
            // in 32 bits it would wrap round to 0x10 and nearly stop the sending.
            uint64_t w = (uint64_t)ch->m_serverWindowSize + bytes;
            ch->m_serverWindowSize = w > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)w;
        }
        break;
    }
    case SshTransport::MSG_CHANNEL_CLOSE:
        ch->m_receivedClose = true;
        // Only marks the end. The client may still have queued data, so its thread decides when to
        // stop; the same goes for EOF below.
        end->m_serverClosed = true;
        break;
    case SshTransport::MSG_CHANNEL_EOF:
        ch->m_receivedEof = true;
        end->m_serverEof = true;
        break;
    default:
        break;
    }
    t->decRefCount();
    return true;
}

// Sends the clients' queued chunks to the server, one client after the other in list order, as
// long as the connection takes them. False ends the manager thread.
bool ClsSshTunnel::checkOutgoingToServer(bool& didWork, VornLog& tlog)
{
    didWork = false;
    CritSecExitor lock(this);
    if (!m_sshConnection) {
        tlog.appendMessage("Internal error: No SSH server connection.");
        handleLostSshServer(tlog);
        return false;
    }
    LogNull nolog;
    for (int i = 0; i < m_clients.getSize(); ++i) {
        TunnelClientEnd* c = static_cast<TunnelClientEnd*>(m_clients.elementAt(i));
        if (!c || !c->m_running)
            continue;
        while (c->hasPendingToServer()) {
            didWork = true;
            SocketParams sp(nullptr);
            int w = m_sshConnection->checkWriteable(0, true, nolog, sp);
            // The clients share this one connection, so if it can't take data now there is no use
            // in trying the next client. Nothing is lost, as the chunks stay in their queues for
            // the next pass.
            if (w == 0)
                return true;
            if (w < 0 || sp.m_connectionClosed || sp.m_fatalError) {
                tlog.appendMessage("SSH Tunnel closed");
                return false;
            }
            // A failed write leaves that client for this pass and goes on with the next one, while
            // its chunk stays queued.
            if (!c->writeOneChunkToServer(tlog))
                break;
        }
    }
    return true;
}

void ClsSshTunnel::removeDisconnectedClients(VornLog& tlog)
{
    CritSecExitor lock(this);
    // Runs from the end because a removal shifts the later entries down. With entries 0, 1 and 2,
    // removing 1 moves 2 into its place, and that one has already been looked at; going upwards
    // would skip it.
    for (int i = m_clients.getSize() - 1; i >= 0; --i) {
        TunnelClientEnd* c = static_cast<TunnelClientEnd*>(m_clients.elementAt(i));
        if (!c) {
            tlog.appendNameValInt("removeNonExistentClientAt", i);
            m_clients.removeRefCountedAt(i);
            continue;
        }
        if (!c->m_running) {
            // Removal hands back the list's reference, which must be dropped here. The client is
            // then freed as soon as its thread has dropped its own.
            RefCountedObject* r = m_clients.removeRefCountedAt(i);
            if (r)
                r->decRefCount();
        }
    }
}

// Loop of the manager: one message in, then the queued chunks out, with finished clients removed
// after each of the two. It ends when the connection fails or CloseTunnel sets m_stopManager.
// Clearing m_managerRunning on each way out lets the next client start a new manager.
void ClsSshTunnel::tunnelManagerThread()
{
    m_tunnelLog.appendMessage("SSH tunnel thread started");
    bool lastWork = true;
    uint32_t lastStart = Psdk::getTickCount();
    while (!m_stopManager) {
        uint32_t now = Psdk::getTickCount();
        // Sleeps only if the last pass did nothing and took less than one tick, so that an idle
        // loop doesn't spin. The unsigned difference stays right when the counter wraps: from
        // 0xFFFFFFFF to 0 it gives 1.
        if (!lastWork && now - lastStart < 1)
            sleepMs(1);
        lastStart = Psdk::getTickCount();
        bool in = false, out = false;
        // On false the connection and the client list have already been dropped by
        // handleLostSshServer, so the thread can leave without the cleanup at the end.
        if (!checkIncomingFromServer(in, m_tunnelLog)) {
            m_managerRunning = false;
            return;
        }
        removeDisconnectedClients(m_tunnelLog);
        if (!checkOutgoingToServer(out, m_tunnelLog)) {
            m_managerRunning = false;
            return;
        }
        removeDisconnectedClients(m_tunnelLog);
        lastWork = in || out;
    }
    {
        // A requested stop ends here, with the SSH connection closed from this side and the list
        // emptied under one hold of the lock, so no client can be added in between.
        CritSecExitor lock(this);
        releaseSshConnection();
        removeAllClients();
    }
    m_tunnelLog.appendMessage("closed all client connections.");
    m_tunnelLog.appendMessage("exiting tunnel manager thread...");
    m_managerRunning = false;
}

// ---------------------------------------------------------------- stopping

void ClsSshTunnel::removeAllClients()
{
    CritSecExitor lock(this);
    m_clients.removeAllObjects();
}

// Asks the clients to stop, waits for them if wanted, then empties the list in either case. The
// result is always true, even if a thread is still running after the wait; such a thread keeps its
// own end alive.
bool ClsSshTunnel::stopAllClients(bool wait, LogBase& log)
{
    {
        CritSecExitor lock(this);
        for (int i = 0; i < m_clients.getSize(); ++i)
            if (TunnelClientEnd* c = static_cast<TunnelClientEnd*>(m_clients.elementAt(i)))
                c->m_stop = true;
    }
    if (wait) {
        // Up to 20 rounds of 100 ms, so about 2 seconds. The lock is taken anew in each round and
        // not held while sleeping, so that the other threads can go on.
        for (int i = 0; i < 20; ++i) {
            bool any = false;
            {
                CritSecExitor lock(this);
                for (int j = 0; j < m_clients.getSize(); ++j)
                    if (TunnelClientEnd* c = static_cast<TunnelClientEnd*>(m_clients.elementAt(j)))
                        any = any || c->m_running;
            }
            if (!any) {
                log.LogInfo("All client threads stopped.");
                break;
            }
            sleepMs(100);
        }
    }
    removeAllClients();
    return true;
}

// Ends the present clients but leaves the listener and the SSH connection as they are, so new
// clients can still be accepted.
bool ClsSshTunnel::DisconnectAllClients(bool wait)
{
    LogContextExitor ctx(this, "DisconnectAllClients");
    stopAllClients(wait, m_log);
    logSuccessFailure(true);
    return true;
}

// Stops taking new clients; those already connected go on. With wait it gives the listen thread
// about 1.5 seconds to end and reports false if it has not. Without wait it returns true at once,
// whether or not the thread has ended.
bool ClsSshTunnel::StopAccepting(bool wait)
{
    LogContextExitor ctx(this, "StopAccepting");
    m_stopListening = true;
    sleepMs(1);
    m_log.LogInfo(m_isAccepting ? "Stopping listen thread..." : "Listen thread is not running.");
    bool ok = true;
    if (wait) {
        for (int i = 0; i < 15 && m_isAccepting; ++i)
            sleepMs(100);
        if (m_isAccepting) {
            m_log.LogError("Listen thread did not stop.");
            ok = false;
        }
    }
    logSuccessFailure(ok);
    return ok;
}

// Stops the clients and then the manager, which releases the SSH connection itself as it leaves
// its loop. The listen thread is not touched; StopAccepting ends that one. The wait for the
// manager, up to 15 times 100 ms, comes on top of the one for the clients.
bool ClsSshTunnel::CloseTunnel(bool wait)
{
    LogContextExitor ctx(this, "CloseTunnel");
    stopAllClients(wait, m_log);
    m_stopManager = true;
    sleepMs(1);
    m_log.LogInfo(m_managerRunning ? "Stopping SSH tunnel thread." : "SSH tunnel thread is not running.");
    bool ok = true;
    if (wait) {
        for (int i = 0; i < 15 && m_managerRunning; ++i)
            sleepMs(100);
        if (m_managerRunning) {
            m_log.LogError("Tunnel thread did not stop.");
            ok = false;
        }
    }
    logSuccessFailure(ok);
    return ok;
}
