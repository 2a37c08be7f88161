// ClsSocket: the thread-based background operations (DNS lookup, connect,
// accept, send, receive). Each start makes one detached thread; the worker
// holds a reference to the object and to its connection for its whole
// run, so neither goes away under it.
#include <pthread.h>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "net/ClsSocket.h"
#include "net/ClsSocketFrame.h"
#include "net/SocketParams.h"

using Use = ClsSocketFrame::Use;

namespace {

// One procedure is generated for each worker method, which gives pthread_create the plain function
// it needs. The argument carries the reference that startThread added, and this procedure must
// release it on every path.
template <void (ClsSocket::*Work)()>
void* threadProc(void* arg)
{
    ClsSocket* s = static_cast<ClsSocket*>(arg);
    // An exception that left a thread procedure would end the whole process, so it stops here. The
    // reference is still released below.
    try {
        if (s->magicOk())
            (s->*Work)();
    }
    catch (...) {
    }
    // May release the last reference and so destroy the object. Nothing may touch s after this
    // line.
    s->decRefCount();
    return nullptr;
}

// Callers hold the lock of the object that owns the log. The text goes out as UTF-8 with CRLF line
// ends.
void logText(Logger& log, XString& out)
{
    StringBuffer sb;
    log.getText(sb);
    sb.toCRLF();
    out.setFromUtf8(sb.getString());
}

// Publishes the outcome: success first, then finished.
void finish(std::atomic<bool>& success, std::atomic<bool>& inProgress, bool ok)
{
    // The order matters to a caller that polls. If the flag were cleared first, the caller could
    // see the operation finished and still read the false that the start had stored as success.
    success.store(ok);
    inProgress.store(false);
}

}  // namespace

bool ClsSocket::startThread(void* (*proc)(void*), LogBase& log)
{
    // The reference must exist before the thread does. A short worker could otherwise run to its
    // end and release a reference that had not been added yet.
    incRefCount();
    pthread_t t;
    // No thread will run, so the reference meant for it is taken back here. The calling start
    // method clears its in-progress flag.
    if (pthread_create(&t, nullptr, proc, this) != 0) {
        decRefCount();
        log.LogError("Failed to create thread.");
        return false;
    }
    // Nobody joins these threads. Detaching lets the system free the thread's resources when it
    // ends; completion is reported through the atomic flags instead.
    pthread_detach(t);
    return true;
}

void ClsSocket::waitForAsyncOnDestroy()
{
    // Gives running work up to 20 times 100 ms, about 2 seconds, to end by itself. The loop stops
    // early once nothing is in progress.
    for (int i = 0; i < 20 && anyAsyncInProgress(); ++i)
        Psdk::sleepMs(100);
    if (!anyAsyncInProgress())
        return;
    if (m_asyncSendInProgress)
        m_asyncSendProgress.forceAsyncAbort();
    else if (m_asyncReceiveInProgress)
        m_asyncReceiveProgress.forceAsyncAbort();
    else if (m_asyncAcceptInProgress)
        m_asyncAcceptProgress.forceAsyncAbort();
    else if (m_asyncConnectInProgress)
        m_asyncConnectProgress.forceAsyncAbort();
    // An abort is a request that the worker notices at its next check, so this waits again for up
    // to 2 seconds. Together with the first loop the wait stays near 4 seconds.
    for (int i = 0; i < 20 && anyAsyncInProgress(); ++i)
        Psdk::sleepMs(100);
}

// ---- properties ----

bool ClsSocket::get_AsyncConnectFinished() { return !target()->m_asyncConnectInProgress; }
// The result of the last run remains until the next start resets it to false. Like the other flag
// properties it takes no lock, so polling is not held up by a send or receive worker that holds
// the lock for its whole run.
bool ClsSocket::get_AsyncConnectSuccess() { return target()->m_asyncConnectSuccess; }
bool ClsSocket::get_AsyncDnsFinished() { return !target()->m_asyncDnsInProgress; }
bool ClsSocket::get_AsyncDnsSuccess() { return target()->m_asyncDnsSuccess; }
bool ClsSocket::get_AsyncAcceptFinished() { return !target()->m_asyncAcceptInProgress; }
bool ClsSocket::get_AsyncAcceptSuccess() { return target()->m_asyncAcceptSuccess; }
bool ClsSocket::get_AsyncSendFinished() { return !target()->m_asyncSendInProgress; }
bool ClsSocket::get_AsyncSendSuccess() { return target()->m_asyncSendSuccess; }
bool ClsSocket::get_AsyncReceiveFinished() { return !target()->m_asyncReceiveInProgress; }
bool ClsSocket::get_AsyncReceiveSuccess() { return target()->m_asyncReceiveSuccess; }

void ClsSocket::get_AsyncConnectLog(XString& out) { asyncLogText(&ClsSocket::m_asyncConnectLog, out); }
void ClsSocket::get_AsyncDnsLog(XString& out) { asyncLogText(&ClsSocket::m_asyncDnsLog, out); }
void ClsSocket::get_AsyncAcceptLog(XString& out) { asyncLogText(&ClsSocket::m_asyncAcceptLog, out); }
// The send and receive logs are read under the lock that their workers hold while running, so a
// call made during the operation waits until the worker lets go.
void ClsSocket::get_AsyncSendLog(XString& out) { asyncLogText(&ClsSocket::m_asyncSendLog, out); }
void ClsSocket::get_AsyncReceiveLog(XString& out) { asyncLogText(&ClsSocket::m_asyncReceiveLog, out); }

void ClsSocket::asyncLogText(Logger ClsSocket::*which, XString& out)
{
    ClsSocket* t = target();
    // Locks the object that owns the log, which is the selected member when there is one. Locking
    // this object instead would not keep that member's worker out.
    CritSecExitor lock(t);
    logText(t->*which, out);
}

void ClsSocket::get_AsyncDnsResult(XString& out)
{
    ClsSocket* t = target();
    // The DNS worker stores its result under the same lock, so the copy cannot catch the string
    // half written.
    CritSecExitor lock(t);
    out.copyFromX(t->m_asyncDnsResult);
}

void ClsSocket::get_AsyncReceivedString(XString& out)
{
    ClsSocket* t = target();
    CritSecExitor lock(t);
    out.copyFromX(t->m_asyncReceivedString);
}

bool ClsSocket::get_AsyncReceivedBytes(DataBuffer& out)
{
    ClsSocket* t = target();
    CritSecExitor lock(t);
    // Clearing first makes the output exactly the received bytes, whatever the caller's buffer
    // held. The bytes also stay in the object, so a second call gives them again.
    out.clear();
    return out.append(t->m_asyncReceivedBytes);
}

// ---- starts ----

// A send or receive worker holds the object lock while it runs. A start that
// conflicts with it is refused at once from the atomic flags, instead of
// waiting for the lock (and so for the whole operation) first.
bool ClsSocket::refusedWithoutWaiting(const char* name, bool sending)
{
    // With a set, the call may belong to a selected member and the flags of this object do not
    // decide it. The caller goes on to the forwarding step.
    if (m_numChildren.load() != 0)
        return false;
    // First test: a connect, an accept or an operation in the same direction stands in the way. A
    // send does not conflict with a running receive here, nor the reverse.
    bool conflict = m_asyncConnectInProgress || m_asyncAcceptInProgress ||
                    (sending ? m_asyncSendInProgress.load() : m_asyncReceiveInProgress.load());
    if (!conflict)
        return false;
    // Second test: only an operation in the same direction is refused early. With just a connect
    // running, the result is false and the check under the lock decides. The flag is read afresh,
    // so a worker that ended in the meantime no longer causes a refusal.
    bool running = sending ? m_asyncSendInProgress.load() : m_asyncReceiveInProgress.load();
    if (!running)
        return false;
    // The object log only: the running worker writes its own log, and every
    // other writer of this one waits for the lock the worker holds.
    enterContextBase(name);
    m_log.LogError(sending ? "Async send already in progress." : "Async receive already in progress.");
    m_log.LeaveContext();
    // The same value that a receive start stores when the check under the lock refuses it, so
    // callers see one reason for both paths.
    if (!sending)
        m_receiveFailReason = 1;
    return true;
}

bool ClsSocket::AsyncDnsStart(XString& hostname, int maxWaitMs)
{
    VN_SOCKET_FORWARD(AsyncDnsStart(hostname, maxWaitMs));
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AsyncDnsStart");
    logIds();
    // Tests the DNS flag alone, so a lookup may start while a connect or accept is in progress.
    // The other starts use the wider checks.
    if (m_asyncDnsInProgress) {
        m_log.LogError("Async DNS lookup already in progress.");
        return false;
    }
    // Set before the thread exists. If this came after startThread, a fast worker could clear the
    // flag first and the lookup would then look unfinished for good.
    m_asyncDnsInProgress = true;
    m_asyncDnsSuccess = false;
    // Removes an abort left from an earlier run, which would otherwise stop this lookup as soon as
    // it began.
    m_asyncDnsProgress.clearAbort();
    m_asyncDnsLog.ClearLog();
    m_asyncDnsResult.clear();
    m_asyncDnsHostname.copyFromX(hostname);
    m_asyncDnsMaxWaitMs = maxWaitMs;
    // The result is not tested here because the worker repeats the call, with its own log, and
    // checks that it has a connection before the lookup.
    checkCreate(m_log);
    bool ok = startThread(&threadProc<&ClsSocket::doAsyncDns>, m_log);
    // Without a thread nobody reaches finish(), so the flag has to be cleared here or later
    // lookups would be refused.
    if (!ok)
        m_asyncDnsInProgress = false;
    logSuccessFailure(ok);
    return ok;
}

bool ClsSocket::AsyncConnectStart(XString& hostname, int port, bool ssl, int maxWaitMs)
{
    VN_SOCKET_FORWARD(AsyncConnectStart(hostname, port, ssl, maxWaitMs));
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AsyncConnectStart");
    logIds();
    // A refusal happens before any async member changes, so the log and arguments of the operation
    // in progress are left intact.
    if (!checkAsyncInProgress(m_log))
        return false;
    m_asyncConnectInProgress = true;
    m_asyncConnectSuccess = false;
    m_asyncConnectProgress.clearAbort();
    m_asyncConnectLog.ClearLog();
    // The arguments are copied while the lock is held and before the thread starts, so the worker
    // finds them complete.
    m_asyncConnectHostname.copyFromX(hostname);
    m_asyncConnectPort = port;
    m_asyncConnectSsl = ssl;
    m_asyncConnectMaxWaitMs = maxWaitMs;
    bool ok = startThread(&threadProc<&ClsSocket::doAsyncConnect>, m_log);
    if (!ok)
        m_asyncConnectInProgress = false;
    logSuccessFailure(ok);
    return ok;
}

bool ClsSocket::AsyncAcceptStart(int maxWaitMs)
{
    VN_SOCKET_FORWARD(AsyncAcceptStart(maxWaitMs));
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AsyncAcceptStart");
    logIds();
    if (!checkAsyncInProgress(m_log))
        return false;
    m_asyncAcceptInProgress = true;
    m_asyncAcceptSuccess = false;
    m_asyncAcceptProgress.clearAbort();
    m_asyncAcceptLog.ClearLog();
    m_asyncAcceptMaxWaitMs = maxWaitMs;
    // A connection from an earlier accept that was not picked up with AsyncAcceptSocket is
    // released here. Fetch it before starting the next accept, or it is lost.
    if (m_asyncAcceptedSocket) {
        m_asyncAcceptedSocket->decRefCount();
        m_asyncAcceptedSocket = nullptr;
    }
    bool ok = startThread(&threadProc<&ClsSocket::doAsyncAccept>, m_log);
    if (!ok)
        m_asyncAcceptInProgress = false;
    logSuccessFailure(ok);
    return ok;
}

bool ClsSocket::AsyncSendBytes(const DataBuffer& data)
{
    // Comes before the lock on purpose. The send worker holds the lock until all data is out, and
    // a second send would block for that time instead of failing at once.
    if (refusedWithoutWaiting("AsyncSendBytes", true))
        return false;
    VN_SOCKET_FORWARD(AsyncSendBytes(data));
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AsyncSendBytes");
    logIds();
    // The early test ran without the lock and covers fewer cases, so the full check is still
    // needed here.
    if (!checkAsyncInProgressForSending(m_log))
        return false;
    // Tested before the flags are touched, so an empty send leaves the success flag and log of the
    // previous send as they were.
    if (data.getSize() == 0) {
        m_log.LogError("Trying to send 0 bytes.");
        return false;
    }
    m_asyncSendInProgress = true;
    m_asyncSendSuccess = false;
    m_asyncSendProgress.clearAbort();
    m_asyncSendLog.ClearLog();
    m_asyncSendData.clear();
    m_asyncSendData.append(data);
    bool ok = startThread(&threadProc<&ClsSocket::doAsyncSend>, m_log);
    if (!ok)
        m_asyncSendInProgress = false;
    logSuccessFailure(ok);
    return ok;
}

bool ClsSocket::AsyncSendString(XString& text)
{
    if (refusedWithoutWaiting("AsyncSendString", true))
        return false;
    VN_SOCKET_FORWARD(AsyncSendString(text));
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AsyncSendString");
    logIds();
    if (!checkAsyncInProgressForSending(m_log))
        return false;
    if (text.isEmpty()) {
        m_log.LogError("Sending 0 length string; nothing to send...");
        return false;
    }
    // The text is converted before the in-progress flag is set. A conversion that yields nothing
    // can then return without any state to undo.
    DataBuffer bytes;
    _vnCharset cs;
    cs.setByName(m_stringCharset.isEmpty() ? "ansi" : m_stringCharset.getUtf8());
    text.getConverted(cs, bytes);
    // Text that is not empty can still give no bytes, for example when none of its characters has
    // a form in the charset. The charset name is logged to make that visible.
    if (bytes.getSize() == 0) {
        m_log.LogDataX("charset", m_stringCharset);
        m_log.LogError("Size after converting to charset is zero..");
        return false;
    }
    m_asyncSendInProgress = true;
    m_asyncSendSuccess = false;
    m_asyncSendProgress.clearAbort();
    m_asyncSendLog.ClearLog();
    m_asyncSendData.clear();
    m_asyncSendData.takeData(bytes);
    bool ok = startThread(&threadProc<&ClsSocket::doAsyncSend>, m_log);
    if (!ok)
        m_asyncSendInProgress = false;
    logSuccessFailure(ok);
    return ok;
}

namespace {

struct ReceiveStart {
    int kind;
    uint32_t count;
    XString* match;
};

}  // namespace

// setMatch is the statement that sets the text to match, (void)0 for the
// kinds that have none.
#define VN_ASYNC_RECEIVE_START(name, kindValue, countValue, setMatch)  \
    if (refusedWithoutWaiting(name, false))                            \
        return false;                                                  \
    CritSecExitor lock(this);                                          \
    LogContextExitor ctx(this, name);                                  \
    logIds();                                                          \
    if (!checkAsyncInProgressForReading(m_log)) {                      \
        m_receiveFailReason = 1;                                       \
        return false;                                                  \
    }                                                                  \
    m_asyncReceiveInProgress = true;                                   \
    m_asyncReceiveSuccess = false;                                     \
    m_asyncReceiveProgress.clearAbort();                               \
    m_asyncReceiveLog.ClearLog();                                      \
    m_asyncReceiveKind = kindValue;                                    \
    m_asyncReceiveCount = (int)(countValue);                           \
    setMatch;                                                          \
    m_asyncReceivedBytes.clear();                                      \
    m_asyncReceivedString.clear();                                     \
    bool ok = startThread(&threadProc<&ClsSocket::doAsyncReceive>, m_log); \
    if (!ok)                                                           \
        m_asyncReceiveInProgress = false;                              \
    logSuccessFailure(ok);                                             \
    return ok

bool ClsSocket::AsyncReceiveBytes()
{
    VN_SOCKET_FORWARD(AsyncReceiveBytes());
    // The macro supplies the rest of the body, including the returns, so nothing may follow it. It
    // tests for a running receive before it waits for the lock and clears both result members
    // before the thread starts.
    VN_ASYNC_RECEIVE_START("AsyncReceiveBytes", 1, 0, (void)0);
}

bool ClsSocket::AsyncReceiveBytesN(unsigned long n)
{
    VN_SOCKET_FORWARD(AsyncReceiveBytesN(n));
    // The worker receives exactly this many bytes into the byte result; the string result stays
    // empty.
    VN_ASYNC_RECEIVE_START("AsyncReceiveBytesN", 2, (uint32_t)n, (void)0);
}

bool ClsSocket::AsyncReceiveString()
{
    VN_SOCKET_FORWARD(AsyncReceiveString());
    VN_ASYNC_RECEIVE_START("AsyncReceiveString", 3, 0, (void)0);
}

bool ClsSocket::AsyncReceiveToCRLF()
{
    VN_SOCKET_FORWARD(AsyncReceiveToCRLF());
    // Needs no stored match, as the worker builds the CRLF text itself.
    VN_ASYNC_RECEIVE_START("AsyncReceiveToCRLF", 4, 0, (void)0);
}

bool ClsSocket::AsyncReceiveUntilMatch(XString& match)
{
    VN_SOCKET_FORWARD(AsyncReceiveUntilMatch(match));
    // The copy is passed as a statement and runs where the macro places it, under the lock and
    // after the refusal checks. A refused start therefore cannot change the match text that a
    // running receive is using. An empty match passes here and is rejected by the worker.
    VN_ASYNC_RECEIVE_START("AsyncReceiveUntilMatch", 5, 0, m_asyncReceiveMatch.copyFromX(match));
}

// ---- aborts ----

void ClsSocket::AsyncDnsAbort()
{
    // Takes no lock, so the request is not delayed by another call on the object. The short sleep
    // gives the worker a chance to notice it but does not guarantee that it has ended.
    target()->m_asyncDnsProgress.forceAsyncAbort();
    Psdk::sleepMs(10);
}

// Returns without the 10 ms pause of the other aborts, so the connect will often still be in
// progress right after the call.
void ClsSocket::AsyncConnectAbort() { target()->m_asyncConnectProgress.forceAsyncAbort(); }
void ClsSocket::AsyncAcceptAbort() { target()->m_asyncAcceptProgress.forceAsyncAbort(); }

void ClsSocket::AsyncSendAbort()
{
    // Must stay free of the object lock: the send worker holds it for its whole run, and an abort
    // that waited for it would arrive after the send was over.
    target()->m_asyncSendProgress.forceAsyncAbort();
    Psdk::sleepMs(10);
}

void ClsSocket::AsyncReceiveAbort()
{
    // Works without the lock for the same reason as the send abort, since the receive worker also
    // holds it until it is done.
    target()->m_asyncReceiveProgress.forceAsyncAbort();
    Psdk::sleepMs(10);
}

ClsSocket* ClsSocket::AsyncAcceptSocket()
{
    VN_SOCKET_FORWARD(AsyncAcceptSocket());
    CritSecExitor lock(this);
    if (!m_asyncAcceptedSocket)
        return nullptr;
    Socket2* conn = m_asyncAcceptedSocket;
    // The member gives up its reference before the new object takes it, so the connection has one
    // owner and a later start cannot release it too.
    m_asyncAcceptedSocket = nullptr;
    ClsSocket* s = new (std::nothrow) ClsSocket(conn);
    // The constructor would have taken over the reference. As no object was made, it is released
    // here, which drops the accepted connection.
    if (!s) {
        conn->decRefCount();
        return nullptr;
    }
    // The new object starts with its own settings, so the listener's are copied over. These
    // setters also act on the connection, which is already open.
    s->put_TcpNoDelay(m_tcpNoDelay);
    s->put_SoSndBuf(m_soSndBuf);
    s->put_SoRcvBuf(m_soRcvBuf);
    // Needed when the caller turns the connection into a TLS one later with ConvertToSsl, which
    // runs on the new object and not on the listener.
    passTlsSetupTo(*s);
    return s;
}

// ---- workers ----

void ClsSocket::doAsyncDns()
{
    LogBase& log = m_asyncDnsLog;
    bool ok = false;
    {
        enterContext2(log, "asyncDnsLookup");
        checkCreate(log);
        // Links the lookup to the progress monitor, through which AsyncDnsAbort can stop it.
        SocketParams sp(m_asyncDnsProgress.getPm());
        Use use(*this);
        // Null when checkCreate could not supply a connection; ok then stays false and the run is
        // reported as failed.
        if (use.conn()) {
            XString result;
            ok = use.conn()->DnsLookup(m_asyncDnsHostname.getUtf8(), 0, (uint32_t)m_asyncDnsMaxWaitMs, sp, log,
                                       result);
            // The lookup writes to a local string without holding the lock, so other calls on the
            // object can go on meanwhile. The lock covers just the copy into the member.
            CritSecExitor lock(this);
            m_asyncDnsResult.copyFromX(result);
        }
        if (!ok)
            checkDeleteDisconnected(sp, log);
        logSuccessFailure2(ok, log);
        log.LeaveContext();
    }
    // Comes after the result is stored and the log is closed, so a caller that sees the lookup
    // finished finds both complete.
    finish(m_asyncDnsSuccess, m_asyncDnsInProgress, ok);
}

void ClsSocket::doAsyncConnect()
{
    LogBase& log = m_asyncConnectLog;
    bool ok = false;
    enterContext2(log, "asyncConnect");
    // Prepares a connection for the new connect but keeps an SSH tunnel, since the target may be
    // reached through it. On failure the steps below are skipped and the run ends as failed.
    if (checkRecreate(true, nullptr, log)) {
        log.LogDataX("hostname", m_asyncConnectHostname);
        log.LogDataLong("port", m_asyncConnectPort);
        log.LogDataLong("ssl", m_asyncConnectSsl ? 1 : 0);
        // The time limit travels through the settings object passed as *this, not as an argument
        // of its own. The new value stays in the object after this connect.
        m_connectTimeoutMs = m_asyncConnectMaxWaitMs;
        SocketParams sp(m_asyncConnectProgress.getPm());
        Use use(*this);
        if (use.conn()) {
            ok = use.conn()->socket2Connect(m_asyncConnectHostname.getUtf8(), m_asyncConnectPort, m_asyncConnectSsl,
                                            *this, (uint32_t)m_maxReadIdleMs, sp, log);
            // Socket options are applied once the connect has succeeded. TCP_NODELAY is set when
            // it was asked for; otherwise the connection keeps its default.
            if (ok) {
                if (m_tcpNoDelay)
                    use.conn()->setTcpNoDelay(true, log);
                use.conn()->setSoSndBuf((uint32_t)m_soSndBuf, log);
                use.conn()->setSoRcvBuf((uint32_t)m_soRcvBuf, log);
                use.conn()->logSocketOptions(log);
            }
        }
    }
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    finish(m_asyncConnectSuccess, m_asyncConnectInProgress, ok);
}

void ClsSocket::doAsyncAccept()
{
    LogBase& log = m_asyncAcceptLog;
    bool ok = false;
    enterContext2(log, "asyncAcceptNextConnection");
    try {
        log.LogDataLong("listenPort", m_listenPort);
        // Accepting needs both a socket and a port that BindAndListen has stored. This is found
        // out here and not in the start, so AsyncAcceptStart can return true without a listener.
        if (!m_socket || m_listenPort == 0) {
            log.LogError("Need to first Listen on a port");
        }
        else {
            {
                // The lock is held just for swapping the pointer. The wait for a client below runs
                // without it, so the object stays usable during a long accept.
                CritSecExitor lock(this);
                if (m_asyncAcceptedSocket) {
                    m_asyncAcceptedSocket->decRefCount();
                    m_asyncAcceptedSocket = nullptr;
                }
            }
            // Marks the connection as in use for the rest of this block, through the whole wait
            // for a client.
            Use use(*this);
            use.conn()->put_IdleTimeoutMs((uint32_t)m_maxReadIdleMs);
            SocketParams sp(m_asyncAcceptProgress.getPm());
            Socket2* a = use.conn()->acceptNextConnectionHB(m_ssl, *this, true, (uint32_t)m_asyncAcceptMaxWaitMs, sp,
                                                            log);
            // The result is null when no client was accepted, for example after the time limit or
            // an abort, so the option is set on a real connection.
            if (a && m_tcpNoDelay)
                a->setTcpNoDelay(true, log);
            CritSecExitor lock(this);
            // Stores the reference that AsyncAcceptSocket later hands out. With a null result the
            // member is null too, and ok becomes false.
            m_asyncAcceptedSocket = a;
            ok = a != nullptr;
        }
    }
    catch (...) {
        // Catching here lets the method still reach finish(). An exception that went on to
        // threadProc would be swallowed there and the accept would look in progress from then on.
        ok = false;
    }
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    finish(m_asyncAcceptSuccess, m_asyncAcceptInProgress, ok);
}

void ClsSocket::doAsyncSend()
{
    LogBase& log = m_asyncSendLog;
    bool ok = false;
    {
        // Held for the whole send, which keeps other locked methods away from the data and the
        // connection. This is why refusedWithoutWaiting() tests the flags before the lock.
        CritSecExitor lock(this);
        enterContext2(log, "asyncSend");
        if (!m_socket) {
            log.LogError("No connection is established");
        }
        else {
            SocketParams sp(m_asyncSendProgress.getPm());
            {
                // The inner block ends this use of the connection before checkDeleteDisconnected()
                // runs on a failed send.
                Use use(*this);
                ok = use.conn()->SendBytes2(m_asyncSendData.getData2(), m_asyncSendData.getSize(),
                                            (uint32_t)m_sendPacketSize, (uint32_t)m_maxSendIdleMs, log, sp);
            }
            if (!ok)
                checkDeleteDisconnected(sp, log);
        }
        logSuccessFailure2(ok, log);
        log.LeaveContext();
    }
    // Runs after the lock is released, so a caller that sees the send finished can go straight on
    // to a method that needs the lock.
    finish(m_asyncSendSuccess, m_asyncSendInProgress, ok);
}

void ClsSocket::doAsyncReceive()
{
    LogBase& log = m_asyncReceiveLog;
    bool ok = false;
    {
        // Held until the receive is complete, because the cases below work on the read-ahead
        // buffer, which the other receive methods use as well.
        CritSecExitor lock(this);
        enterContext2(log, "asyncReceive");
        ProgressMonitor* pm = m_asyncReceiveProgress.getPm();
        if (!m_socket) {
            log.LogError("No connection is established");
        }
        else {
            switch (m_asyncReceiveKind) {
            case 1:
                // Bytes already read ahead are returned at once with no read from the connection.
                // With 5 bytes in the buffer the result is those 5, even if more are on the way.
                if (m_receiveBuffer.getSize() > 0) {
                    m_asyncReceivedBytes.takeData(m_receiveBuffer);
                    ok = true;
                }
                else {
                    SocketParams sp(pm);
                    Use use(*this);
                    // Reached with an empty buffer: this is one read from the connection, bounded
                    // by the packet size and the idle limit.
                    ok = use.conn()->receiveBytes2(m_asyncReceivedBytes, (uint32_t)m_receivePacketSize,
                                                   (uint32_t)m_maxReadIdleMs, sp, log);
                }
                break;
            case 2:
                // Rejects 0 and the negative values that counts above 2147483647 turn into when
                // stored as an int. The cast back to unsigned is then exact.
                if (m_asyncReceiveCount > 0)
                    ok = receiveN((uint32_t)m_asyncReceiveCount, m_asyncReceivedBytes, pm, log);
                else
                    log.LogError("Requested invalid number of bytes to receive");
                break;
            case 3:
                m_asyncReceivedString.clear();
                ok = receiveString(m_asyncReceivedString, pm, log);
                break;
            // Shares receiveUntilMatchX() with kind 5 and differs in the fixed two-character
            // match.
            case 4: {
                m_asyncReceivedString.clear();
                XString crlf;
                crlf.setFromUtf8("\r\n");
                ok = receiveUntilMatchX(crlf, m_asyncReceivedString, pm, log);
                break;
            }
            case 5:
                m_asyncReceivedString.clear();
                // An empty match would have no defined end in the stream, so it fails here with a
                // message in the async log.
                if (m_asyncReceiveMatch.isEmpty())
                    log.LogError("Match string is empty");
                else
                    ok = receiveUntilMatchX(m_asyncReceiveMatch, m_asyncReceivedString, pm, log);
                break;
            // An unknown kind receives nothing and leaves ok false, so the run is reported as
            // failed.
            default:
                break;
            }
        }
        logSuccessFailure2(ok, log);
        log.LeaveContext();
    }
    // Reports after the lock is gone and both results are settled, so the caller can read them
    // without waiting for this worker.
    finish(m_asyncReceiveSuccess, m_asyncReceiveInProgress, ok);
}
