/*
 * Routes a TLS session's reads, sends, waits and socket options to an SSH tunnel when one is set,
 * otherwise to an owned TCP socket. Reads, sends and closing raise a use count, and
 * initializeEndpoint waits for that count to reach zero before it deletes the socket and drops the
 * tunnel reference. Attaching a tunnel or a socket runs the same teardown first. Tunnel reads can
 * bring more than was asked for, so the surplus waits in m_leftover and is served first next time.
 * On TCP, an optional deadline shared by successive calls shortens their waits.
 */
#include "tls/TlsEndpoint.h"

#include <new>
#include <unistd.h>

#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"

namespace {

// One use of the socket for the length of a scope.
class UseScope {
public:
    // Tying the count to a scope lowers it on every return path; a count left raised would make
    // initializeEndpoint wait forever.
    explicit UseScope(TlsEndpoint& e) : m_e(e) { m_e.incUseCount(); }
    ~UseScope() { m_e.decUseCount(); }

private:
    TlsEndpoint& m_e;
};

}  // namespace

TlsEndpoint::TlsEndpoint()
    : m_useCount(0), m_sshTunnel(nullptr), m_tcp(nullptr), m_deadlineStart(0), m_deadlineBudget(0),
      m_deadlinePassed(false)
{
}

// Clears the passed flag too, so an exchange started after one that ran out of time begins afresh
// and can log its own expiry.
void TlsEndpoint::setDeadline(uint32_t budgetMs)
{
    m_deadlineStart = Psdk::getTickCount();
    m_deadlineBudget = budgetMs;
    m_deadlinePassed = false;
}

bool TlsEndpoint::waitWithinDeadline(uint32_t& maxWaitMs, SocketParams& sp, LogBase& log)
{
    // Without a deadline the caller's maxWaitMs stays as it was.
    if (m_deadlineBudget == 0)
        return true;
    // Unsigned difference: right across the tick count's wrap.
    uint32_t elapsed = Psdk::getTickCount() - m_deadlineStart;
    // With a start of 0xFFFFFF00 and a tick count of 0x100 now, elapsed is 0x200, or 512 ms.
    // Reaching the budget exactly counts as passed, so left below is at least 1 and never the 0
    // that stands for the longest wait.
    if (elapsed >= m_deadlineBudget) {
        // Logged once per deadline; later calls still fail and flag the time-out, but silently.
        if (!m_deadlinePassed)
            log.LogError("The time allowed for the exchange has run out.");
        m_deadlinePassed = true;
        sp.m_timedOut = true;
        return false;
    }
    // With a budget of 5000 and 1800 elapsed, 3200 is left: a maxWaitMs of 0 or 10000 becomes
    // 3200, while 1000 stays.
    uint32_t left = m_deadlineBudget - elapsed;
    if (maxWaitMs == 0 || maxWaitMs > left)
        maxWaitMs = left;
    return true;
}

// Exactly n bytes, each receive waiting only for what is left of the
// deadline: a peer that drips a byte now and then cannot stretch it.
bool TlsEndpoint::readNByDeadline(uint32_t n, DataBuffer& out, SocketParams& sp, LogBase& log, uint32_t& received)
{
    unsigned char buf[4096];
    while (received < n) {
        if (sp.spAbortCheck()) {
            sp.m_aborted = true;
            return false;
        }
        // Starting from 0 makes waitWithinDeadline fill in all the time that is left, worked out
        // anew on each round.
        uint32_t wait = 0;
        if (!waitWithinDeadline(wait, sp, log))
            return false;
        // Never asks for more than is still missing, so TCP reads leave no surplus to keep. For n
        // = 10000 the rounds ask for at most 4096, 4096 and 1808 bytes if each is filled.
        uint32_t count = n - received < sizeof(buf) ? n - received : (uint32_t)sizeof(buf);
        bool ok = m_tcp->ReceiveBytes2(buf, count, wait, sp, log);
        // Bytes that came along with a failed receive are kept and counted before ok is looked at,
        // so received matches what was added to out.
        if (count && !out.append(buf, count))
            return false;
        received += count;
        if (!ok) {
            // The receive waited for all that was left, so its time-out normally means the
            // deadline has come. Asking once more records that in m_deadlinePassed and logs it;
            // the result is not needed, as the read fails either way.
            if (sp.m_timedOut && !m_deadlinePassed) {
                uint32_t none = 0;
                waitWithinDeadline(none, sp, log);
            }
            return false;
        }
    }
    return true;
}

TlsEndpoint::~TlsEndpoint() { initializeEndpoint(); }

void TlsEndpoint::incUseCount()
{
    CritSecExitor lock(this);
    ++m_useCount;
}

void TlsEndpoint::decUseCount()
{
    CritSecExitor lock(this);
    // An unmatched release stops at 0 instead of wrapping the unsigned count to a huge value that
    // initializeEndpoint would wait on.
    if (m_useCount)
        --m_useCount;
}

// Finding the socket and counting the use happen under one lock, so initializeEndpoint cannot
// delete it in between. A null result counted nothing and must not be followed by
// releaseSocketRef.
VornSocket* TlsEndpoint::getSocketRef()
{
    CritSecExitor lock(this);
    VornSocket* s = getUnderlyingVornSocket2();
    if (s)
        ++m_useCount;
    return s;
}

void TlsEndpoint::releaseSocketRef() { decUseCount(); }

VornSocket* TlsEndpoint::getUnderlyingVornSocket2()
{
    if (m_tcp)
        return m_tcp;
    if (m_sshTunnel)
        return m_sshTunnel->getUnderlyingVornSocket2();
    // A lookup can thus change state: with neither socket nor tunnel it creates a socket that the
    // endpoint owns. The result is null when memory runs out.
    m_tcp = new (std::nothrow) VornSocket();
    return m_tcp;
}

void TlsEndpoint::initializeEndpoint()
{
    // The loop ends with the critical section still held, so no new use can be counted during the
    // teardown. A thread that holds a use itself must not call this, as it would wait for its own
    // count.
    for (;;) {
        enterCriticalSection();
        if (m_useCount == 0)
            break;
        // The lock is let go while sleeping because decUseCount needs it to bring the count down.
        leaveCriticalSection();
        usleep(20000);
    }
    // Surplus bytes belong to the old tunnel's stream and must not be served as data of the next
    // transport.
    m_leftover.clear();
    delete m_tcp;
    m_tcp = nullptr;
    if (m_sshTunnel)
        m_sshTunnel->decRefCount();
    m_sshTunnel = nullptr;
    leaveCriticalSection();
}

bool TlsEndpoint::ReadN_1(uint32_t n, DataBuffer& out, uint32_t maxWaitMs, SocketParams& sp, LogBase& log,
                          uint32_t& received)
{
    received = 0;
    UseScope use(*this);
    if (m_sshTunnel) {
        // Measured by the growth of out, so a failed tunnel read still reports the bytes it
        // delivered. maxWaitMs plays no part here; ReadN_ssh waits by the tunnel's idle timeout.
        unsigned before = out.getSize();
        bool ok = ReadN_ssh(n, out, sp, log);
        received = out.getSize() - before;
        return ok;
    }
    if (m_tcp && m_deadlineBudget)
        return readNByDeadline(n, out, sp, log, received);
    if (m_tcp)
        return m_tcp->ReadN_1(n, out, maxWaitMs, sp, log, received);
    return false;
}

bool TlsEndpoint::ReadN_ssh(uint32_t n, DataBuffer& out, SocketParams& sp, LogBase& log)
{
    // Reserving comes before m_leftover is touched, so this failure loses no bytes already
    // received.
    if (!out.ensureBuffer(out.getSize() + n + 1024)) {
        log.LogError("Out of memory for receive buffer..");
        log.LogDataUint32("numBytesRequested", n);
        return false;
    }
    unsigned have = m_leftover.getSize();
    // With 100 bytes kept and n = 30, 30 go out and 70 stay for the next read, without touching
    // the tunnel.
    if (have > n) {
        out.append(m_leftover.getData2(), n);
        m_leftover.removeHead(n);
        if (sp.m_progressMonitor)
            sp.m_progressMonitor->consumeProgressNoAbort(n, log);
        return true;
    }
    out.append(m_leftover);
    m_leftover.clear();
    if (have == n) {
        if (sp.m_progressMonitor && n)
            sp.m_progressMonitor->consumeProgressNoAbort(n, log);
        return true;
    }
    uint32_t remaining = n - have;
    while (remaining) {
        // The use is counted before the pointer is read, which keeps initializeEndpoint from
        // releasing the tunnel during the receive. takeSshTunnel does not wait for uses, hence the
        // null test on each round.
        incUseCount();
        Socket2* t = m_sshTunnel;
        if (!t) {
            decUseCount();
            log.LogError("No connection anymore.");
            return false;
        }
        unsigned before = out.getSize();
        bool ok = t->receiveBytes2(out, 4096, t->get_IdleTimeoutMs(), sp, log);
        decUseCount();
        if (!ok) {
            if (!m_sshTunnel)
                log.LogError("No connection anymore.");
            else
                sp.logSocketResults("readN_ssh", log);
            return false;
        }
        unsigned got = out.getSize() - before;
        // A receive that succeeds with no bytes ends the read; looping on it would make no
        // progress.
        if (got == 0) {
            log.LogError("NumRead = 0");
            sp.logSocketResults("readN_ssh2", log);
            return false;
        }
        if (got == remaining)
            return true;
        // With 100 missing and 250 received, the last 150 bytes move to m_leftover and out is
        // shortened by 150. The copy must come first, while those bytes are still part of out.
        if (got > remaining) {
            unsigned extra = got - remaining;
            m_leftover.append(out.getData2() + out.getSize() - extra, extra);
            out.shorten(extra);
            return true;
        }
        remaining -= got;
    }
    return true;
}

bool TlsEndpoint::SendBytes(const DataBuffer& data, uint32_t packetSize, uint32_t maxWaitMs, LogBase& log,
                            SocketParams& sp)
{
    UseScope use(*this);
    if (m_sshTunnel)
        return m_sshTunnel->SendBytes(data, packetSize, maxWaitMs, log, sp);
    // Shortens the local maxWaitMs in place; sends through a tunnel are not bound by the deadline.
    if (m_tcp && !waitWithinDeadline(maxWaitMs, sp, log))
        return false;
    if (m_tcp)
        return m_tcp->SendBytes(data, packetSize, maxWaitMs, log, sp);
    return false;
}

bool TlsEndpoint::IsConnected(LogBase& log)
{
    UseScope use(*this);
    if (m_sshTunnel)
        return m_sshTunnel->isSock2Connected(true, log);
    return m_tcp && m_tcp->IsConnected(log);
}

bool TlsEndpoint::isInvalidSocket()
{
    UseScope use(*this);
    if (m_sshTunnel)
        return m_sshTunnel->isInvalidSocket();
    return m_tcp ? m_tcp->isInvalidSocket() : false;
}

bool TlsEndpoint::GetSockName2(StringBuffer& address, int& port, LogBase& log)
{
    UseScope use(*this);
    if (m_sshTunnel)
        return m_sshTunnel->GetSockName2(address, port, log);
    return m_tcp && m_tcp->GetSockName2(address, port, log);
}

bool TlsEndpoint::GetPeerName(StringBuffer& address, int& port)
{
    UseScope use(*this);
    if (m_sshTunnel)
        return m_sshTunnel->GetPeerName(address, port);
    return m_tcp && m_tcp->GetPeerName(address, port);
}

bool TlsEndpoint::SetKeepAlive(bool on, LogBase& log)
{
    UseScope use(*this);
    if (m_sshTunnel)
        return m_sshTunnel->SetKeepAlive(on, log);
    return m_tcp && m_tcp->SetKeepAlive(on, log);
}

void TlsEndpoint::setNoDelay(bool on, LogBase& log)
{
    UseScope use(*this);
    if (m_sshTunnel)
        m_sshTunnel->setTcpNoDelay(on, log);
    else if (m_tcp)
        m_tcp->setNoDelay(on, log);
}

bool TlsEndpoint::pollDataAvailable(SocketParams& sp, LogBase& log)
{
    UseScope use(*this);
    // These bytes have already left the tunnel, so asking it could report nothing to read while
    // data is waiting here.
    if (m_leftover.getSize())
        return true;
    if (m_sshTunnel)
        return m_sshTunnel->pollDataAvailable(sp, log);
    return m_tcp && m_tcp->pollDataAvailable(sp, log);
}

bool TlsEndpoint::waitForDataHB(uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    UseScope use(*this);
    if (m_leftover.getSize())
        return true;
    if (m_sshTunnel)
        return m_sshTunnel->waitForDataHB(maxWaitMs, sp, log);
    if (!m_tcp || !waitWithinDeadline(maxWaitMs, sp, log))
        return false;
    if (m_tcp->waitReadableSocketHB(maxWaitMs, sp, log))
        return true;
    // As in readNByDeadline, a wait that used up the remaining time is recorded as the deadline
    // passing.
    if (sp.m_timedOut && m_deadlineBudget) {
        uint32_t none = 0;
        waitWithinDeadline(none, sp, log);
    }
    return false;
}

bool TlsEndpoint::waitWriteable(uint32_t maxWaitMs, bool pollFlag, bool connectFlag, SocketParams& sp, LogBase& log)
{
    if (m_sshTunnel)
        return m_sshTunnel->waitWriteable(maxWaitMs, pollFlag, connectFlag, sp, log);
    return m_tcp && m_tcp->waitWriteableMsHB(maxWaitMs, pollFlag, connectFlag, sp, log);
}

bool TlsEndpoint::sendFinOnly(LogBase& log)
{
    if (m_tcp)
        m_tcp->sendFinOnly(log);
    return true;
}

void TlsEndpoint::put_EnablePerf(bool on)
{
    if (m_sshTunnel)
        m_sshTunnel->put_EnablePerf(on);
    else if (m_tcp)
        m_tcp->put_EnablePerf(on);
}

bool TlsEndpoint::get_EnablePerf()
{
    if (m_sshTunnel)
        return m_sshTunnel->get_EnablePerf();
    return m_tcp && m_tcp->get_EnablePerf();
}

void TlsEndpoint::setMaxSendBandwidth(int bytesPerSec)
{
    if (m_sshTunnel)
        m_sshTunnel->setMaxSendBandwidth(bytesPerSec);
    else if (m_tcp)
        m_tcp->setMaxSendBandwidth(bytesPerSec);
}

void TlsEndpoint::setMaxRecvBandwidth(int bytesPerSec)
{
    if (m_sshTunnel)
        m_sshTunnel->setMaxRecvBandwidth(bytesPerSec);
    else if (m_tcp)
        m_tcp->setMaxRecvBandwidth(bytesPerSec);
}

void TlsEndpoint::closeTlsEndpoint(uint32_t maxWaitMs, ProgressMonitor* pm, LogBase& log)
{
    UseScope use(*this);
    // Otherwise pollDataAvailable would go on reporting data from the closed connection.
    m_leftover.clear();
    if (m_sshTunnel)
        m_sshTunnel->sockClose(true, true, maxWaitMs, log, pm);
    else if (m_tcp)
        m_tcp->terminateConnection(maxWaitMs, pm, log);
}

void TlsEndpoint::setSshTunnel(Socket2* tunnel)
{
    // The old transport goes first, which can block until its uses end. A null tunnel just leaves
    // the endpoint empty.
    initializeEndpoint();
    if (tunnel) {
        CritSecExitor lock(this);
        tunnel->incRefCount();
        m_sshTunnel = tunnel;
    }
}

// There is no decRefCount, since the caller now has to release that reference. Surplus bytes not
// yet read are dropped.
Socket2* TlsEndpoint::takeSshTunnel()
{
    CritSecExitor lock(this);
    Socket2* t = m_sshTunnel;
    m_sshTunnel = nullptr;
    m_leftover.clear();
    return t;
}

SshTransport* TlsEndpoint::getSshTunnel()
{
    if (!m_sshTunnel)
        return nullptr;
    return m_sshTunnel->getSshTunnel();
}

SshChannel* TlsEndpoint::getSshChannel() { return m_sshTunnel ? m_sshTunnel->getSshChannel() : nullptr; }

SshChannel* TlsEndpoint::takeSshChannel() { return m_sshTunnel ? m_sshTunnel->takeSshChannel() : nullptr; }

SshTransport* TlsEndpoint::sshCloseChannel(SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sshTlsEndpointCloseChannel");
    if (!m_sshTunnel) {
        log.LogInfo("No SSH tunnel connection exists.");
        return nullptr;
    }
    // The channel is closed while the tunnel still holds its transport; only then is the transport
    // taken out.
    m_sshTunnel->sshCloseChannel(sp, log);
    return m_sshTunnel->extractSshTunnel();
}

bool TlsEndpoint::sshCloseTunnel(SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sshTlsEndpointCloseTunnel");
    if (!m_sshTunnel) {
        log.LogInfo("No SSH tunnel connection exists.");
        // Having no tunnel to close counts as success.
        return true;
    }
    return m_sshTunnel->sshCloseTunnel(sp, log);
}

void TlsEndpoint::setVornSocket(VornSocket* socket)
{
    initializeEndpoint();
    CritSecExitor lock(this);
    // The endpoint now owns the socket, and initializeEndpoint will delete it.
    m_tcp = socket;
}
