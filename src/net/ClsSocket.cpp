// ClsSocket: construction and destruction, the frame rules, the simple
// properties, connecting and the DNS lookup.
#include "net/ClsSocket.h"

#include <atomic>
#include <new>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/vnStringTable.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/UrlObject.h"
#include "http/VornUrl.h"
#include "net/ClsSocketFrame.h"
#include "net/DnsCache.h"
#include "net/SocketParams.h"
#include "net/VornFdSet.h"
#include "net/VornSocket.h"

namespace {

// Source of the object ids that tie log entries to a socket; atomic because sockets may be
// constructed on several threads at once.
std::atomic<int> g_nextObjectId(1);

}  // namespace

using Use = ClsSocketFrame::Use;

// Starts without a connection: m_socket stays null until checkCreate makes one or one of the other
// two constructors supplies it. Those two delegate here first and then overwrite what differs, so
// a new member needs its default in this list only.
ClsSocket::ClsSocket()
    : m_socketUseCount(0),
      m_socket(nullptr),
      m_acceptableClientCaDns(nullptr),
      m_numChildren(0),
      m_readFdSet(nullptr),
      m_writeFdSet(nullptr),
      m_selectorIndex(-1),
      m_selectorReadIndex(-1),
      m_selectorWriteIndex(-1),
      m_bigEndian(true),
      m_soReuseAddr(true),
      m_keepAlive(true),
      m_magic(kSocketMagic),
      m_objectId(g_nextObjectId.fetch_add(1)),
      m_receivedInt(0),
      m_ssl(false),
      m_lastMethodFailed(false),
      m_sslServerReady(false),
      m_dnsLookupInProgress(false),
      m_receiveInProgress(false),
      m_sendInProgress(false),
      m_acceptInProgress(false),
      m_connectInProgress(false),
      m_closeInProgress(false),
      m_timingStart(0),
      m_maxReadIdleMs(0),
      m_maxSendIdleMs(0),
      m_sendPacketSize(65535),
      m_receivePacketSize(4096),
      m_keepSessionLog(false),
      m_maxToReceive(0),
      m_asyncDnsInProgress(false),
      m_asyncDnsSuccess(false),
      m_asyncDnsMaxWaitMs(30000),
      m_asyncConnectInProgress(false),
      m_asyncConnectSuccess(false),
      m_asyncConnectMaxWaitMs(30000),
      m_asyncConnectPort(0),
      m_asyncConnectSsl(false),
      m_asyncAcceptedSocket(nullptr),
      m_asyncAcceptInProgress(false),
      m_asyncAcceptSuccess(false),
      m_asyncAcceptMaxWaitMs(30000),
      m_asyncSendInProgress(false),
      m_asyncSendSuccess(false),
      m_asyncReceiveInProgress(false),
      m_asyncReceiveSuccess(false),
      m_asyncReceiveKind(1),
      m_asyncReceiveCount(0),
      m_listenPort(0),
      m_listenBacklog(0),
      m_acceptFailReason(0),
      m_receiveFailReason(0),
      m_sendFailReason(0),
      m_debugDnsDelayMs(0),
      m_debugConnectDelayMs(0)
{
    m_classCode = kClsCodeSocket;
    m_stringCharset.setFromUtf8("ansi");
    m_sessionLogEncoding.setFromUtf8("esc");
    // Each asynchronous operation (DNS, connect, accept, send, receive) has a progress object of
    // its own, so one that runs beside another does not share its state.
    m_asyncDnsProgress.newAsyncPm((uint32_t)m_percentDoneScale, 0);
    m_asyncConnectProgress.newAsyncPm((uint32_t)m_percentDoneScale, 0);
    m_asyncAcceptProgress.newAsyncPm((uint32_t)m_percentDoneScale, 0);
    m_asyncSendProgress.newAsyncPm((uint32_t)m_percentDoneScale, 0);
    m_asyncReceiveProgress.newAsyncPm((uint32_t)m_percentDoneScale, 0);
}

// Takes over the caller's reference to the connection: nothing is added here, yet releaseSocket
// gives one back in the end. A caller that wants to keep using the connection needs a second
// reference of its own.
ClsSocket::ClsSocket(Socket2* connection) : ClsSocket()
{
    m_socket = connection;
    m_sessionLogEncoding.clear();
}

// The copy shares the live connection with its source instead of opening another, and therefore
// adds a reference. Settings are carried over; the object id, receive buffer, session log, user
// data, fail reasons and in-progress flags start fresh from the default constructor.
ClsSocket::ClsSocket(const ClsSocket& other) : ClsSocket()
{
    m_socket = other.m_socket;
    if (m_socket)
        m_socket->incRefCount();
    m_maxReadIdleMs = other.m_maxReadIdleMs;
    m_maxSendIdleMs = other.m_maxSendIdleMs;
    m_heartbeatMs = other.m_heartbeatMs;
    m_debugDnsDelayMs = other.m_debugDnsDelayMs;
    m_debugConnectDelayMs = other.m_debugConnectDelayMs;
    m_listenPort = other.m_listenPort;
    m_listenBacklog = other.m_listenBacklog;
    m_sendPacketSize = other.m_sendPacketSize;
    m_receivePacketSize = other.m_receivePacketSize;
    m_ssl = other.m_ssl;
    m_sslServerReady = other.m_sslServerReady;
    m_keepSessionLog = other.m_keepSessionLog;
    m_maxToReceive = other.m_maxToReceive;
    m_soSndBuf = other.m_soSndBuf;
    m_soRcvBuf = other.m_soRcvBuf;
    m_tcpNoDelay = other.m_tcpNoDelay;
    m_soReuseAddr = other.m_soReuseAddr;
    m_keepAlive = other.m_keepAlive;
    m_bigEndian = other.m_bigEndian;
    m_timingStart = other.m_timingStart;
    copyFromTlsOptions(other);
    m_stringCharset.copyFromX(const_cast<XString&>(other.m_stringCharset));
    m_sessionLogEncoding.copyFromX(const_cast<XString&>(other.m_sessionLogEncoding));
}

ClsSocket::~ClsSocket()
{
    // Asynchronous work may still use the members, so the wait comes before anything is torn down.
    // It also comes before the lock is taken, because a worker that needs the lock to finish could
    // otherwise never do so.
    if (isValidCls())
        waitForAsyncOnDestroy();
    m_magic = 0;
    CritSecExitor lock(this);
    delete m_acceptableClientCaDns;
    m_acceptableClientCaDns = nullptr;
    releaseSocket();
    if (m_asyncAcceptedSocket) {
        m_asyncAcceptedSocket->decRefCount();
        m_asyncAcceptedSocket = nullptr;
    }
    delete m_readFdSet;
    m_readFdSet = nullptr;
    delete m_writeFdSet;
    m_writeFdSet = nullptr;
    m_childSockets.removeAllObjects();
}

ClsSocket* ClsSocket::createNewCls() { return new (std::nothrow) ClsSocket(); }

// Gives back this object's reference and nulls the pointer, so a second call does nothing. It does
// not look at m_socketUseCount itself: checkRecreate, connectInner, DnsLookup and
// checkDeleteDisconnected test the count first, and a new caller that can overlap a running
// operation has to do the same.
void ClsSocket::releaseSocket()
{
    if (m_socket) {
        m_socket->decRefCount();
        m_socket = nullptr;
    }
}

// Follows getSelectorSocket from socket to socket until one names no other or names itself; that
// last one is the socket that properties and calls act on. The limit of 64 steps ends the walk
// when selections form a ring: if A selects B and B selects A, the even number of steps leads from
// A back to A, so A then acts on itself.
ClsSocket* ClsSocket::target()
{
    ClsSocket* t = this;
    for (int depth = 0; depth < 64; ++depth) {
        ClsSocket* sel = t->getSelectorSocket();
        if (!sel || sel == t)
            break;
        t = sel;
    }
    return t;
}

void ClsSocket::enterContext(const char* name)
{
    enterContextBase(name);
    logIds();
}

// With a selection in force both ids are written, the second being the socket that really does the
// work, so that the entries of the two can be matched.
void ClsSocket::logIds()
{
    m_log.LogDataLong("objectId", m_objectId);
    ClsSocket* t = target();
    if (t != this)
        m_log.LogDataLong("selObjectId", t->m_objectId);
}

// Variant for a log supplied by the caller; it writes this object's own id and does not follow the
// selection.
void ClsSocket::enterContext2(LogBase& log, const char* name)
{
    enterContextBase2(name, log);
    log.LogDataLong("objectId", m_objectId);
}

// Makes the connection object on first need and changes nothing if there is one already. A new one
// takes its id, buffer sizes and idle timeout from this object, so values set before any
// connection existed are not lost. False means that no object could be created.
bool ClsSocket::checkCreate(LogBase&)
{
    CritSecExitor lock(this);
    if (m_socket)
        return true;
    Socket2* s = Socket2::createNewSocket2(0);
    if (!s)
        return false;
    // This is the reference that releaseSocket gives back later.
    s->incRefCount();
    s->SetObjectId((uint32_t)m_objectId);
    LogNull nolog;
    s->put_SndBufSize((uint32_t)m_soSndBuf, nolog);
    s->put_RcvBufSize((uint32_t)m_soRcvBuf, nolog);
    s->put_IdleTimeoutMs((uint32_t)m_maxReadIdleMs);
    m_socket = s;
    // Bytes still buffered from an earlier connection must not be read as data of the new one.
    m_receiveBuffer.clear();
    return true;
}

// Prepares for a new connect. Normally the old connection is released and a fresh one created;
// with keepSshTunnel and a connection through SSH, the same Socket2 is closed and kept for reuse
// instead. The listening port and backlog are reset too, since the object is about to serve as a
// client. Returns true only if a connection object exists at the end.
bool ClsSocket::checkRecreate(bool keepSshTunnel, ProgressMonitor* pm, LogBase& log)
{
    CritSecExitor lock(this);
    if (m_socket) {
        // Another operation still works on the Socket2, so it can be neither closed nor replaced
        // now.
        if (m_socketUseCount != 0) {
            log.LogError("Cannot recreate socket because it is in use.");
            return false;
        }
        if (keepSshTunnel && m_socket->isSsh()) {
            // The raised count makes checkDeleteDisconnected and the other count tests leave
            // m_socket alone while sockClose runs.
            ++m_socketUseCount;
            m_socket->sockClose(true, true, (uint32_t)m_maxReadIdleMs, log, pm);
            --m_socketUseCount;
        }
        else {
            releaseSocket();
        }
    }
    m_listenPort = 0;
    m_listenBacklog = 0;
    if (!m_socket)
        checkCreate(log);
    return m_socket != nullptr;
}

// ---- frame members, forwarded ----

bool ClsSocket::get_VerboseLogging()
{
    // The frame properties belong to the selected socket. The ClsBase:: qualifier matters when
    // this socket is its own target: without it the call would come straight back to this override
    // and recurse without end. The forwarders below follow the same pattern.
    ClsSocket* t = target();
    return t == this ? ClsBase::get_VerboseLogging() : t->get_VerboseLogging();
}

void ClsSocket::put_VerboseLogging(bool b)
{
    ClsSocket* t = target();
    if (t != this) {
        t->put_VerboseLogging(b);
        return;
    }
    ClsBase::put_VerboseLogging(b);
    // The log object has a flag of its own, which must follow the property.
    m_log.m_verbose = b;
}

void ClsSocket::get_DebugLogFilePath(XString& out)
{
    ClsSocket* t = target();
    if (t == this)
        ClsBase::get_DebugLogFilePath(out);
    else
        t->get_DebugLogFilePath(out);
}

void ClsSocket::put_DebugLogFilePath(XString& path)
{
    ClsSocket* t = target();
    if (t == this)
        ClsBase::put_DebugLogFilePath(path);
    else
        t->put_DebugLogFilePath(path);
}

bool ClsSocket::SaveLastError(XString& path)
{
    // The last error is kept by the socket that did the work, so a selector saves its target's log
    // and not its own.
    ClsSocket* t = target();
    return t == this ? ClsBase::SaveLastError(path) : t->SaveLastError(path);
}

void ClsSocket::get_LastErrorXml(XString& out)
{
    ClsSocket* t = target();
    if (t == this)
        ClsBase::get_LastErrorXml(out);
    else
        t->get_LastErrorXml(out);
}

void ClsSocket::get_LastErrorHtml(XString& out)
{
    ClsSocket* t = target();
    if (t == this)
        ClsBase::get_LastErrorHtml(out);
    else
        t->get_LastErrorHtml(out);
}

void ClsSocket::get_LastErrorText(XString& out)
{
    ClsSocket* t = target();
    if (t == this)
        ClsBase::get_LastErrorText(out);
    else
        t->get_LastErrorText(out);
}

// ---- _clsTcp setters applied to the connection ----

void ClsSocket::put_SoRcvBuf(int n)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "SoRcvBuf");
    // Stored even without a connection: checkCreate hands the value to the next one, and
    // connectInner applies it again after a successful connect. The send buffer works the same
    // way.
    m_soRcvBuf = n;
    if (m_socket)
        m_socket->setSoRcvBuf((uint32_t)n, m_log);
}

void ClsSocket::put_SoSndBuf(int n)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "SoSndBuf");
    m_soSndBuf = n;
    if (m_socket)
        m_socket->setSoSndBuf((uint32_t)n, m_log);
}

void ClsSocket::put_TcpNoDelay(bool b)
{
    // Forwarding comes before the lock, so this object's lock is not held while the target takes
    // its own. The other forwarding setters keep this order too.
    ClsSocket* t = target();
    if (t != this) {
        t->put_TcpNoDelay(b);
        return;
    }
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "TcpNoDelay");
    // Without a connection only the flag changes; connectInner reads it at the next connect.
    m_tcpNoDelay = b;
    if (m_socket) {
        Use use(*this);
        m_socket->setTcpNoDelay(b, m_log);
    }
}

bool ClsSocket::get_TcpNoDelay() { return target()->m_tcpNoDelay; }

void ClsSocket::put_BandwidthThrottleUp(int n)
{
    ClsSocket* t = target();
    if (t != this) {
        t->put_BandwidthThrottleUp(n);
        return;
    }
    CritSecExitor lock(this);
    m_bandwidthThrottleUp = n;
    if (m_socket)
        m_socket->setMaxSendBandwidth(n);
}

void ClsSocket::put_BandwidthThrottleDown(int n)
{
    ClsSocket* t = target();
    if (t != this) {
        t->put_BandwidthThrottleDown(n);
        return;
    }
    CritSecExitor lock(this);
    m_bandwidthThrottleDown = n;
    if (m_socket)
        m_socket->setMaxRecvBandwidth(n);
}

// ---- properties ----

bool ClsSocket::get_IsConnected()
{
    VN_SOCKET_FORWARD(get_IsConnected());
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "IsConnected");
    // A missing connection object already settles the question. Otherwise the connection is asked
    // anew at each call, so no stored state can go stale here.
    if (!m_socket) {
        m_log.LogInfo("Not connected: no internal socket object.");
        return false;
    }
    Use use(*this);
    bool c = m_socket->isSock2Connected(true, m_log);
    m_log.LogDataLong("isConnected", c ? 1 : 0);
    return c;
}

int ClsSocket::get_ObjectId() { return target()->m_objectId; }

void ClsSocket::get_LocalIpAddress(XString& out)
{
    ClsSocket* t = target();
    if (t != this) {
        t->get_LocalIpAddress(out);
        return;
    }
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "LocalIpAddress");
    // Cleared first, so that without a connection the caller gets an empty string and not its old
    // content; the port getters answer 0 in that case.
    out.clear();
    if (m_socket)
        m_socket->get_LocalIpAddress(out, m_log);
}

int ClsSocket::get_LocalPort()
{
    VN_SOCKET_FORWARD(get_LocalPort());
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "LocalPort");
    return m_socket ? m_socket->get_LocalPort(m_log) : 0;
}

void ClsSocket::get_RemoteIpAddress(XString& out)
{
    ClsSocket* t = target();
    if (t != this) {
        t->get_RemoteIpAddress(out);
        return;
    }
    CritSecExitor lock(this);
    out.clear();
    if (m_socket)
        m_socket->get_RemoteIpAddress(out);
}

int ClsSocket::get_RemotePort()
{
    VN_SOCKET_FORWARD(get_RemotePort());
    CritSecExitor lock(this);
    return m_socket ? m_socket->get_RemotePort() : 0;
}

// Asks about the machine and not about the connection, so it needs no m_socket, no lock and no
// forwarding. When the address cannot be found, the result is empty and nothing is logged.
void ClsSocket::get_MyIpAddress(XString& out)
{
    out.clear();
    StringBuffer ip;
    LogNull nolog;
    if (VornSocket::GetMyIp(ip, nolog))
        out.setFromUtf8(ip.getString());
}

int ClsSocket::get_ClientPort() { return m_clientPort; }

void ClsSocket::put_ClientPort(int port)
{
    CritSecExitor lock(this);
    m_clientPort = port;
}

bool ClsSocket::get_KeepAlive() { return target()->m_keepAlive; }

void ClsSocket::put_KeepAlive(bool b)
{
    ClsSocket* t = target();
    if (t != this) {
        t->put_KeepAlive(b);
        return;
    }
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "KeepAlive");
    // Kept for later connects as well: connectInner switches keep-alive on from this flag once the
    // connection stands.
    m_keepAlive = b;
    if (m_socket)
        m_socket->SetKeepAlive(b, m_log);
}

bool ClsSocket::get_SoReuseAddr() { return target()->m_soReuseAddr; }
void ClsSocket::put_SoReuseAddr(bool b) { target()->m_soReuseAddr = b; }
bool ClsSocket::get_BigEndian() { return target()->m_bigEndian; }
void ClsSocket::put_BigEndian(bool b) { target()->m_bigEndian = b; }
bool ClsSocket::get_KeepSessionLog() { return target()->m_keepSessionLog; }
void ClsSocket::put_KeepSessionLog(bool b) { target()->m_keepSessionLog = b; }
bool ClsSocket::get_LastMethodFailed() { return target()->m_lastMethodFailed; }
int ClsSocket::get_AcceptFailReason() { return target()->m_acceptFailReason; }
int ClsSocket::get_SendFailReason() { return target()->m_sendFailReason; }
int ClsSocket::get_ReceiveFailReason() { return target()->m_receiveFailReason; }

void ClsSocket::get_UserData(XString& out)
{
    // The value lives in the target, so the target's lock guards it; locking this object would not
    // keep out a caller who uses the target directly.
    ClsSocket* t = target();
    CritSecExitor lock(t);
    out.copyFromX(t->m_userData);
}

void ClsSocket::put_UserData(XString& s)
{
    ClsSocket* t = target();
    CritSecExitor lock(t);
    t->m_userData.copyFromX(s);
}

int ClsSocket::get_ElapsedSeconds()
{
    ClsSocket* t = target();
    // 0 stands for "StartTiming was not called". Otherwise the result is the difference of two
    // Unix times, so a change of the system clock shifts it.
    if (t->m_timingStart == 0)
        return 0;
    return (int)(Psdk::getCurrentUnixTime() - t->m_timingStart);
}

void ClsSocket::get_SessionLog(XString& out)
{
    ClsSocket* t = target();
    CritSecExitor lock(t);
    out.clear();
    // The log becomes text only here, with the encoding in force now; a change of
    // SessionLogEncoding therefore also affects how traffic recorded earlier is shown.
    if (t->m_sessionLog.getNumChunks() > 0)
        t->m_sessionLog.toString(t->m_sessionLogEncoding.getAnsi(), out);
}

void ClsSocket::get_SessionLogEncoding(XString& out) { out.copyFromX(target()->m_sessionLogEncoding); }
void ClsSocket::put_SessionLogEncoding(XString& s) { target()->m_sessionLogEncoding.copyFromX(s); }

int ClsSocket::get_SendPacketSize() { return target()->m_sendPacketSize; }
void ClsSocket::put_SendPacketSize(int n) { target()->m_sendPacketSize = n; }
int ClsSocket::get_MaxSendIdleMs() { return target()->m_maxSendIdleMs; }
void ClsSocket::put_MaxSendIdleMs(int n) { target()->m_maxSendIdleMs = n; }
int ClsSocket::get_ReceivePacketSize() { return target()->m_receivePacketSize; }
void ClsSocket::put_ReceivePacketSize(int n) { target()->m_receivePacketSize = n; }
int ClsSocket::get_MaxReadIdleMs() { return target()->m_maxReadIdleMs; }
int ClsSocket::get_MaxToReceive() { return target()->m_maxToReceive; }
void ClsSocket::put_MaxToReceive(int n) { target()->m_maxToReceive = n; }
int ClsSocket::get_HeartbeatMs() { return target()->m_heartbeatMs; }
void ClsSocket::put_HeartbeatMs(int n) { target()->m_heartbeatMs = n; }

// Does more than the plain setters above because an open connection holds an idle timeout of its
// own, which would otherwise keep the old value until the next connect.
void ClsSocket::put_MaxReadIdleMs(int n)
{
    ClsSocket* t = target();
    if (t != this) {
        t->put_MaxReadIdleMs(n);
        return;
    }
    CritSecExitor lock(this);
    m_maxReadIdleMs = n;
    if (m_socket) {
        Use use(*this);
        m_socket->put_IdleTimeoutMs((uint32_t)n);
    }
}

int ClsSocket::get_ReceivedCount()
{
    ClsSocket* t = target();
    CritSecExitor lock(t);
    // The counter belongs to the connection, so it reads 0 without one. The casts keep the low 32
    // bits: a count of 4294967301 (2^32 + 5) reads as 5.
    return t->m_socket ? (int)(uint32_t)t->m_socket->getReceivedCount() : 0;
}

void ClsSocket::put_ReceivedCount(int n)
{
    ClsSocket* t = target();
    CritSecExitor lock(t);
    // Negative values count as 0, and without a connection the call has no effect, since there is
    // no counter to set.
    if (t->m_socket)
        t->m_socket->setReceivedCount(n < 0 ? 0 : (uint64_t)n);
}

int ClsSocket::get_ReceivedInt() { return target()->m_receivedInt; }

void ClsSocket::put_ReceivedInt(int n)
{
    ClsSocket* t = target();
    CritSecExitor lock(t);
    t->m_receivedInt = n;
}

void ClsSocket::get_StringCharset(XString& out) { out.copyFromX(target()->m_stringCharset); }

void ClsSocket::put_StringCharset(XString& s)
{
    ClsSocket* t = target();
    CritSecExitor lock(t);
    t->m_stringCharset.copyFromX(s);
}

void ClsSocket::get_SshKnownHostKey(XString& out) { target()->m_sshSettings.getKnownHostKey(out); }

void ClsSocket::put_SshKnownHostKey(XString& s)
{
    ClsSocket* t = target();
    CritSecExitor lock(t);
    t->m_sshSettings.setKnownHostKey(s);
}

// ---- methods of upkeep ----

void ClsSocket::StartTiming()
{
    // Set in this object and in its target: get_ElapsedSeconds reads from whichever socket is the
    // target at that time, so the timing still works if the selection is dropped later.
    m_timingStart = Psdk::getCurrentUnixTime();
    ClsSocket* t = target();
    if (t != this)
        t->m_timingStart = m_timingStart;
}

void ClsSocket::SleepMs(int ms) { Psdk::sleepMs(ms); }

void ClsSocket::ClearSessionLog()
{
    ClsSocket* t = target();
    CritSecExitor lock(t);
    // Clearing the session log also takes back the target's record of a failed last method.
    t->m_lastMethodFailed = false;
    t->m_sessionLog.clear();
}

void ClsSocket::DnsCacheClear()
{
    CritSecExitor lock(this);
    enterContext("DnsCacheClear");
    // A static call: the cache is not this socket's own, so other users of it have to look names
    // up again as well. The lock above covers this object and its log.
    DnsCache::dnsCacheClear();
    m_log.LeaveContext();
}

// Only builds the text of a request; no connection is needed or touched. The result is a complete
// header with its closing blank line and no body, ready to be sent as it stands.
bool ClsSocket::BuildHttpGetRequest(XString& url, XString& request)
{
    LogContextExitor ctx(this, "BuildHttpGetRequest");
    // Emptied before the URL is parsed, so a failed call does not leave the text of an earlier
    // request behind.
    request.clear();
    UrlObject u;
    if (!u.loadUrlUtf8(url.getUtf8(), m_log)) {
        m_lastMethodFailed = true;
        logSuccessFailure(false);
        return false;
    }
    StringBuffer path;
    u.getPathWithExtra(path);
    StringBuffer req("GET PATHNAME HTTP/1.1\r\nAccept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;"
                     "q=0.8\r\nConnection: keep-alive\r\nUser-Agent: Mozilla/5.0 (Windows NT 6.3; WOW64; rv:28.0) "
                     "Gecko/20100101 Firefox/28.0\r\nAccept-Language: en-us,en;q=0.5\r\nHost: HOSTNAME\r\n\r\n");
    req.replaceFirstOccurance("PATHNAME", path.getString());
    StringBuffer hostField;
    // The port and the TLS flag are passed along with the host because the Host field needs to
    // name a port only when it is not the scheme's default.
    VornUrl::hostForField(u.m_host.getString(), u.m_port, u.m_ssl, hostField);
    req.replaceFirstOccurance("HOSTNAME", hostField.getString());
    request.setFromUtf8(req.getString());
    m_lastMethodFailed = false;
    logSuccessFailure(true);
    return true;
}

// ---- connecting ----

bool ClsSocket::Connect(XString& hostname, int port, bool ssl, int maxWaitMs, ProgressEvent* progress)
{
    // Forwarded before the lock and the log context, so that the entries of the attempt land in
    // the log of the socket that connects.
    VN_SOCKET_FORWARD(Connect(hostname, port, ssl, maxWaitMs, progress));
    CritSecExitor lock(this);
    enterContext("Connect_Socket");
    bool ok;
    {
        LogContextExitor inner(m_log, "connectInner");
        ok = connectInner(hostname, port, ssl, maxWaitMs, progress, m_log);
    }
    logSuccessFailure(ok);
    m_log.LeaveContext();
    return ok;
}

// The steps depend on their order: refuse while an asynchronous operation runs, reduce a URL to
// its host, replace the old connection, connect, then set the socket options. Each failure sets
// m_lastMethodFailed and a reason: 98 for a running asynchronous operation, 8 for a URL that
// cannot be parsed, 5 when checkRecreate fails, and otherwise what the connect itself reported.
bool ClsSocket::connectInner(XString& hostnameArg, int port, bool ssl, int maxWaitMs, ProgressEvent* progress,
                             LogBase& log)
{
    m_lastMethodFailed = false;
    m_connectInProgress = true;
    m_connectFailReason = 0;
    // The destructor of this local clears the flag on every way out, early returns included; a
    // flag left set would make anySyncInProgress report a connect that ended long ago.
    struct Done {
        ClsSocket& s;
        ~Done() { s.m_connectInProgress = false; }
    } done{*this};
    if (!checkAsyncInProgress(log)) {
        m_lastMethodFailed = true;
        m_connectFailReason = 98;
        return false;
    }
    // A copy, because the name may be replaced below while the caller's argument stays as it was
    // passed.
    XString hostname;
    hostname.copyFromX(hostnameArg);
    if (hostname.beginsWithUtf8("https://", false) || hostname.beginsWithUtf8("http://", false)) {
        log.LogError("The 1st arg SHOULD be a hostname (i.e. a domain name or IP address).  It should NOT be a URL.");
        log.LogDataX("arg1", hostname);
        // Only the host is taken from the URL. Port and TLS still come from the arguments, so an
        // https URL passed with ssl false connects without TLS.
        UrlObject u;
        if (!u.loadUrlUtf8(hostname.getUtf8(), log)) {
            log.LogError("Sorry, unable to parse the malformed URL that was passed in arg1.");
            m_connectFailReason = 8;
            m_lastMethodFailed = true;
            return false;
        }
        hostname.setFromUtf8(u.m_host.getString());
        log.LogDataX("extractedHostname", hostname);
    }
    log.LogDataX("hostname", hostname);
    log.LogDataLong("port", port);
    log.LogDataLong("tls", ssl ? 1 : 0);
    log.LogDataLong("maxWaitMs", maxWaitMs);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    if (!checkRecreate(true, pm.getPm(), log)) {
        m_connectFailReason = 5;
        m_lastMethodFailed = true;
        return false;
    }
    bool ok;
    {
        // The inner block ends this use before the failure branch below, which releases the
        // connection only when the use count is 0.
        Use use(*this);
        Socket2* s = use.conn();
        s->put_IdleTimeoutMs((uint32_t)m_maxReadIdleMs);
        sp.m_noDelayHint = m_tcpNoDelay;
        sp.m_sndBufHint = (uint32_t)m_soSndBuf;
        m_connectTimeoutMs = maxWaitMs;
        ok = s->socket2Connect(hostname.getUtf8(), port, ssl, *this, (uint32_t)m_maxReadIdleMs, sp, log);
        if (ok) {
            // Both options are off in a fresh TCP socket, so only the true case needs a call.
            if (m_tcpNoDelay)
                s->setTcpNoDelay(true, log);
            if (m_keepAlive)
                s->SetKeepAlive(true, log);
            s->setSoSndBuf((uint32_t)m_soSndBuf, log);
            s->setSoRcvBuf((uint32_t)m_soRcvBuf, log);
            s->logSocketOptions(log);
        }
    }
    if (!ok) {
        CritSecExitor lock(this);
        // Without the failed connection, the next attempt starts with a fresh object. If another
        // operation still counts as a user, the connection stays.
        if (m_socketUseCount == 0)
            releaseSocket();
        m_lastMethodFailed = true;
        // A reason recorded in this object during the connect takes precedence; the one in sp
        // fills in only when none was.
        if (m_connectFailReason == 0)
            m_connectFailReason = (int)sp.m_connectFailReason;
    }
    return ok;
}

bool ClsSocket::DnsLookup(XString& hostname, int maxWaitMs, XString& ipAddress, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(DnsLookup(hostname, maxWaitMs, ipAddress, progress));
    CritSecExitor lock(this);
    m_lastMethodFailed = false;
    m_dnsLookupInProgress = true;
    enterContext("DnsLookup");
    // The lookup runs through a Socket2, so one is made if needed; an existing connection is used
    // as it is and not replaced.
    checkCreate(m_log);
    m_log.LogDataX("domain", hostname);
    m_log.LogDataLong("maxWaitMs", maxWaitMs);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok = false;
    if (m_socket) {
        Use use(*this);
        ok = use.conn()->DnsLookup(hostname.getUtf8(), (uint32_t)m_debugDnsDelayMs, (uint32_t)maxWaitMs, sp, m_log,
                                   ipAddress);
    }
    // A failed lookup must not cost a working connection. It is released only when nobody uses it,
    // it does not run through SSH, and it was reported closed or is no longer connected; this also
    // covers an object that checkCreate made just for the lookup.
    if (!ok && m_socket && m_socketUseCount == 0 && !m_socket->isSsh() &&
        (sp.m_connectionClosed || !m_socket->isSock2Connected(true, m_log)))
        releaseSocket();
    logSuccessFailure(ok);
    m_log.LeaveContext();
    // Cleared by hand, which works because there is no return after the flag is set; an early
    // return added above would have to clear it and leave the log context too.
    m_dnsLookupInProgress = false;
    if (!ok)
        m_lastMethodFailed = true;
    return ok;
}

// ---- the conflict checks and fail reasons ----

namespace {

// Separate bits, so that one mask can name all the operations a check must not overlap.
enum { kConnect = 1, kAccept = 2, kSend = 4, kReceive = 8 };

// False, with the error naming the first of the running operations that
// conflict (in the order connect, accept, send, receive).
bool noConflict(int which, bool connect, bool accept, bool send, bool receive, LogBase& log)
{
    // Doubles as the result: null means no conflict. An operation counts only if its bit is in the
    // mask and its flag is set, so with kConnect | kReceive a running send goes unmentioned.
    const char* msg = nullptr;
    if ((which & kConnect) && connect)
        msg = "Async connect already in progress.";
    else if ((which & kAccept) && accept)
        msg = "Async accept already in progress.";
    else if ((which & kSend) && send)
        msg = "Async send already in progress.";
    else if ((which & kReceive) && receive)
        msg = "Async receive already in progress.";
    if (!msg)
        return true;
    log.LogError(msg);
    return false;
}

}  // namespace

// The strictest check, as a connect replaces the connection under all other operations: any of the
// four blocks it.
bool ClsSocket::checkAsyncInProgress(LogBase& log)
{
    return noConflict(kConnect | kAccept | kSend | kReceive, m_asyncConnectInProgress, m_asyncAcceptInProgress,
                      m_asyncSendInProgress, m_asyncReceiveInProgress, log);
}

bool ClsSocket::checkAsyncInProgressForReading(LogBase& log)
{
    // kSend is left out on purpose of the mask, so reading can go on while an asynchronous send
    // runs; the two directions of a connection are independent.
    return noConflict(kConnect | kAccept | kReceive, m_asyncConnectInProgress, m_asyncAcceptInProgress,
                      m_asyncSendInProgress, m_asyncReceiveInProgress, log);
}

bool ClsSocket::checkAsyncInProgressForSending(LogBase& log)
{
    // The mirror case: an asynchronous receive does not hold up a send.
    return noConflict(kConnect | kAccept | kSend, m_asyncConnectInProgress, m_asyncAcceptInProgress,
                      m_asyncSendInProgress, m_asyncReceiveInProgress, log);
}

// Tests only that a connection object exists, not that the peer is still there. On failure it also
// closes the books of the receive (flag cleared, method failed, reason 2), so the caller can
// simply return.
bool ClsSocket::checkConnectedForReceiving(LogBase& log)
{
    if (m_socket)
        return true;
    log.LogError("No connection is established");
    m_receiveInProgress = false;
    m_lastMethodFailed = true;
    m_receiveFailReason = 2;
    return false;
}

// The same test for sending, with the send's own flag and reason, so that the state of a receive
// is not disturbed.
bool ClsSocket::checkConnectedForSending(LogBase& log)
{
    if (m_socket)
        return true;
    log.LogError("No connection is established");
    m_sendInProgress = false;
    m_lastMethodFailed = true;
    m_sendFailReason = 2;
    return false;
}

// Drops a dead connection after an operation: one that sp reports closed or that no longer answers
// as connected. A connection still in use stays, and so does one through SSH, which checkRecreate
// can close and reuse. The lock keeps the count test and the release together.
void ClsSocket::checkDeleteDisconnected(SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    if (m_socketUseCount > 0 || !m_socket)
        return;
    if (!sp.m_connectionClosed && m_socket->isSock2Connected(true, log))
        return;
    if (!m_socket->isSsh())
        releaseSocket();
}

// Turns the outcome in sp into a fail reason. The first match wins, so the order of the tests is a
// ranking: with both m_timedOut and m_connectionClosed set the result is 5, not 10. Without a
// match, current comes back unchanged.
int ClsSocket::mapFailReason(SocketParams& sp, int current)
{
    if (sp.m_timedOut)
        return 5;
    if (sp.m_aborted)
        return 6;
    if (sp.m_socketErrorKind == SocketParams::kErrAborted)
        return 8;
    if (sp.m_socketErrorKind == SocketParams::kErrReset)
        return 7;
    if (sp.m_fatalError)
        return 9;
    if (sp.m_connectionClosed)
        return 10;
    return current;
}

void ClsSocket::setAcceptFailReason(SocketParams& sp)
{
    // -1 lies outside the mapped reasons 5 to 10 and so marks "no match"; the connect reason left
    // in sp is then used. A timeout gives 5 whatever that field holds.
    int r = mapFailReason(sp, -1);
    m_acceptFailReason = r >= 0 ? r : (int)sp.m_connectFailReason;
}

bool ClsSocket::anySyncInProgress() const
{
    // These flags belong to the blocking calls; connectInner and DnsLookup, for example, set
    // theirs at the start and clear it at the end.
    return m_dnsLookupInProgress || m_receiveInProgress || m_sendInProgress || m_acceptInProgress ||
           m_connectInProgress || m_closeInProgress;
}

bool ClsSocket::anyAsyncInProgress() const
{
    // An asynchronous DNS lookup has a flag of its own that is not counted here, nor in
    // checkAsyncInProgress, so it does not block a connect.
    return m_asyncConnectInProgress || m_asyncAcceptInProgress || m_asyncSendInProgress || m_asyncReceiveInProgress;
}
