// VornSocket: the waits, the packet send loop and the receive primitive.
// Waits are poll() calls on the one descriptor, cut into heartbeat steps so
// the application's AbortCheck runs while the socket is idle; a readable and
// a writeable wait running at once on two threads share no state.
#include "net/VornSocket.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "net/SocketParams.h"
#include "net/VornFdSet.h"

namespace {

const uint32_t kDefaultPacket = 32767;
const uint32_t kMinPacket = 1000;
const uint32_t kMaxPacket = 2000000;

}  // namespace

bool VornSocket::waitWriteableMsHB(uint32_t maxWaitMs, bool pollFlag, bool connectFlag, SocketParams& sp,
                                   LogBase& log)
{
    sp.initFlags();
    uint32_t limit = maxWaitMs;
    if (limit == 0 && !pollFlag)
        limit = kMaxWaitMs;
    int step = heartbeatStep(sp);
    if (step == 0 || limit == 0)
        return waitWriteableMs(limit, pollFlag, connectFlag, sp, log);
    if (m_sock < 0) {
        log.LogError("invalid socket, not ready for writing.");
        sp.m_fatalError = true;
        return false;
    }
    uint32_t elapsed = 0;
    while (elapsed < limit) {
        uint32_t thisStep = limit - elapsed < (uint32_t)step ? limit - elapsed : (uint32_t)step;
        int r;
        do {
            r = pollOnce(POLLOUT, (int)thisStep);
        } while (r < 0 && errno == EINTR);
        if (r < 0) {
            log.LogError("Socket select for writeable returned an error");
            closeDescriptor();
            sp.m_fatalError = true;
            return false;
        }
        if (r > 0) {
            if (r & POLLOUT)
                return true;
            if (!(r & (POLLERR | POLLHUP | POLLNVAL)) || !connectFlag)
                log.LogInfo("Socket select after connect returned 0.");
            return false;
        }
        elapsed += thisStep;
        if (elapsed < limit && sp.spAbortCheck()) {
            sp.m_aborted = true;
            log.LogError("socket write aborted by application..");
            return false;
        }
    }
    log.LogError(connectFlag ? "timeout waiting for connect to complete;" : "socket is not ready for writing;");
    sp.m_timedOut = true;
    return false;
}

bool VornSocket::waitWriteableMs(uint32_t maxWaitMs, bool, bool connectFlag, SocketParams& sp, LogBase& log)
{
    sp.initFlags();
    if (sp.spAbortCheck()) {
        sp.m_aborted = true;
        log.LogError("Wait for writeable socket aborted by app");
        return false;
    }
    if (m_sock < 0) {
        log.LogError("invalid socket, not ready for writing.");
        sp.m_fatalError = true;
        return false;
    }
    int r;
    do {
        r = pollOnce(POLLOUT, maxWaitMs > 0x7fffffffu ? 0x7fffffff : (int)maxWaitMs);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        log.LogLastErrorOS();
        log.LogError("Socket select for writeability returned an error");
        closeDescriptor();
        sp.m_fatalError = true;
        return false;
    }
    if (r == 0) {
        if (connectFlag) {
            log.LogError("timeout waiting for connect to complete");
            log.LogDataLong("numSec", (long)(maxWaitMs / 1000));
            log.LogDataLong("numMicroSec", (long)((maxWaitMs % 1000) * 1000));
        }
        else {
            log.LogError("socket is not ready for writing");
        }
        sp.m_timedOut = true;
        return false;
    }
    if (r & POLLOUT)
        return true;
    if (connectFlag && (r & (POLLERR | POLLHUP | POLLNVAL)))
        return false;
    log.LogInfo("Socket select after connect returned 0");
    return false;
}

bool VornSocket::waitReadableSocketHB(uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    sp.initFlags();
    if (m_sock < 0) {
        log.LogError("Invalid socket.");
        sp.m_fatalError = true;
        return false;
    }
    uint32_t limit = sp.clampWait(maxWaitMs == 0 ? kMaxWaitMs : maxWaitMs);
    int hb = heartbeatStep(sp);
    uint32_t step = hb == 0 ? limit : (uint32_t)hb;
    uint32_t elapsed = 0;
    bool first = true;
    while (elapsed < limit) {
        uint32_t thisStep = limit - elapsed < step ? limit - elapsed : step;
        if (first) {
            thisStep /= 2;
            if (thisStep < 1)
                thisStep = 1;
            first = false;
        }
        int r = pollOnce(POLLIN, thisStep > 0x7fffffffu ? 0x7fffffff : (int)thisStep);
        if (r > 0)
            return true;
        if (r < 0 && errno != EINTR) {
            reportSocketError(&sp, log);
            sp.m_fatalError = true;
            log.LogError("Error waiting for socket to become ready for reading.");
            closeDescriptor();
            return false;
        }
        elapsed += thisStep;
        if (elapsed < limit && sp.spAbortCheck()) {
            sp.m_aborted = true;
            log.LogError("socket operation aborted by application");
            return false;
        }
    }
    if (sp.deadlinePassed()) {
        log.LogError("The time allowed for this exchange has run out.");
        log.LogDataUint32("phaseDeadlineMs", sp.deadlineMs());
    }
    sp.m_timedOut = true;
    return false;
}

int VornSocket::checkWriteable(uint32_t maxWaitMs, bool pollFlag, LogBase& log, SocketParams& sp)
{
    sp.initFlags();
    uint32_t wait = maxWaitMs;
    if (wait == 0 && !pollFlag)
        wait = kMaxWaitMs;
    if (m_sock < 0) {
        log.LogError("No socket exists for writing.");
        return -1;
    }
    setNonBlocking();
    bool ok = waitWriteableMsHB(wait, pollFlag, false, sp, log);
    setBlocking();
    if (ok)
        return 1;
    return (sp.m_fatalError || sp.m_connectionClosed) ? -1 : 0;
}

bool VornSocket::pollDataAvailable(SocketParams& sp, LogBase& log)
{
    sp.initFlags();
    if (sp.spAbortCheck()) {
        sp.m_aborted = true;
        log.LogError("Wait for data on socket aborted by app");
        return false;
    }
    if (m_sock < 0) {
        log.LogError("Cannot wait for socket data: not connected (invalid socket)");
        sp.m_fatalError = true;
        return false;
    }
    int r;
    do {
        r = pollOnce(POLLIN, 0);
    } while (r < 0 && errno == EINTR);
    if (r > 0)
        return true;
    if (r == 0) {
        sp.m_timedOut = true;
        return false;
    }
    sp.m_fatalError = true;
    log.LogError("The peer has closed the socket (TCP) connection");
    closeDescriptor();
    return false;
}

bool VornSocket::IsConnected(LogBase& log)
{
    if (m_sock < 0) {
        m_connected = false;
        return false;
    }
    if (!m_connected)
        return false;
    int r = pollOnce(POLLIN, 0);
    if (r < 0) {
        reportSocketError(nullptr, log);
        return true;
    }
    if (r == 0)
        return true;
    unsigned char b;
    ssize_t n = ::recv(m_sock, &b, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0) {
        int e = errno;
        if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR)
            return true;
        reportSocketError2(e, nullptr, log);
        return !(e == ECONNRESET || e == ECONNABORTED);
    }
    if (n == 0) {
        passiveClose(log);
        return false;
    }
    return true;
}

bool VornSocket::forcedDelay(uint32_t ms, SocketParams& sp, LogBase& log)
{
    uint32_t slice = 500;
    if (sp.m_progressMonitor) {
        slice = sp.m_progressMonitor->get_HeartbeatMs();
        if (slice < 50)
            slice = 50;
    }
    uint32_t done = 0;
    while (done < ms) {
        uint32_t s = ms - done < slice ? ms - done : slice;
        Psdk::sleepMs((int)s);
        done += s;
        if (sp.spAbortCheck()) {
            sp.m_aborted = true;
            log.LogError("socket operation aborted by application.");
            return false;
        }
    }
    return true;
}

// ---- sending ----

// The packet loop of every send: abort check, throttle, the write, and on
// would-block the writeable wait under the idle limit; what one write takes
// of a packet ends that packet. write(at, len) returns what one system call
// took; 0 means nothing now for a send, and the end of the data when
// zeroEnds is set (a file shorter than asked), which ends the loop with
// true and done below n.
template <typename Write>
bool VornSocket::sendPackets(uint32_t n, uint32_t packetSize, uint32_t idleTimeoutMs, bool zeroEnds,
                             uint32_t& done, LogBase& log, SocketParams& sp, Write write)
{
    done = 0;
    uint32_t idle = idleTimeoutMs == 0 ? kMaxWaitMs : idleTimeoutMs;
    uint32_t packet = packetSize == 0 ? kDefaultPacket : packetSize;
    if (packet < kMinPacket)
        packet = kMinPacket;
    if (packet > kMaxPacket)
        packet = kMaxPacket;

    while (done < n) {
        uint32_t thisPacket = n - done < packet ? n - done : packet;
        if (sp.spAbortCheck()) {
            sp.m_aborted = true;
            log.LogError("Socket SendBytes2 aborted by application. (1a)");
            return false;
        }
        if (m_sendThrottle.waitForGo(thisPacket, sp.m_progressMonitor)) {
            sp.m_aborted = true;
            log.LogError("Aborted by application while upload throttling (1b)");
            return false;
        }
        for (;;) {
            ssize_t k = write(done, thisPacket);
            if (k > 0) {
                if (m_perfEnabled)
                    m_sendPerf.updatePerformance32((uint32_t)k, sp.m_progressMonitor, log);
                done += (uint32_t)k;
                if (m_countSendProgress && sp.m_progressMonitor &&
                    sp.m_progressMonitor->consumeProgress(k, log)) {
                    sp.m_aborted = true;
                    log.LogError("Socket send aborted by application");
                    return false;
                }
                break;
            }
            if (k == 0) {
                if (zeroEnds)
                    return true;
                Psdk::sleepMs(1);
                continue;
            }
            int e = errno;
            if (e == EINTR)
                continue;
            if (e == EAGAIN || e == EWOULDBLOCK || e == EINPROGRESS) {
                if (!waitWriteableMsHB(idle, false, false, sp, log)) {
                    if (sp.m_aborted) {
                        log.LogError("Socket send aborted by application");
                    }
                    else if (sp.m_timedOut) {
                        log.LogDataUint32("idleTimeoutMs_wf", idle);
                        log.LogError("Socket send idle timeout");
                    }
                    else {
                        log.LogError("Socket send failed.");
                    }
                    return false;
                }
                continue;
            }
            log.LogError("Error sending on socket (1)");
            reportSocketError2(e, &sp, log);
            log.LogDataUint32("send_size", thisPacket);
            closeDescriptor();
            return false;
        }
    }
    return true;
}

bool VornSocket::SendBytes2(const unsigned char* data, uint32_t n, uint32_t packetSize, uint32_t idleTimeoutMs,
                            LogBase& log, SocketParams& sp)
{
    sp.initFlags();
    if (m_sock < 0) {
        log.LogError("No socket exists for sending.");
        return false;
    }
    // MSG_DONTWAIT makes each send non-blocking without switching the
    // descriptor, so a receive running on another thread keeps its mode.
    uint32_t done = 0;
    return sendPackets(n, packetSize, idleTimeoutMs, false, done, log, sp, [&](uint32_t at, uint32_t len) {
        return ::send(m_sock, data + at, len, MSG_DONTWAIT | MSG_NOSIGNAL);
    });
}

namespace {

// sendfile has no MSG_NOSIGNAL: SIGPIPE is blocked on this thread while it
// runs, and one that a send raised is taken back before the mask returns,
// so a connection broken under the send is an EPIPE, never the signal's
// default end of the application.
class SigpipeGuard {
public:
    SigpipeGuard()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        m_blocked = ::pthread_sigmask(SIG_BLOCK, &pipe, &m_old) == 0;
        m_wasPending = m_blocked && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    }
    ~SigpipeGuard()
    {
        if (!m_blocked)
            return;
        sigset_t pending;
        sigemptyset(&pending);
        if (!m_wasPending && ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            struct timespec none = {0, 0};
            while (::sigtimedwait(&pipe, nullptr, &none) < 0 && errno == EINTR) {
            }
        }
        ::pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_old;
    bool m_blocked;
    bool m_wasPending;
};

}  // namespace

bool VornSocket::SendFileBytes(int fd, int64_t& offset, uint32_t n, uint32_t packetSize, uint32_t idleTimeoutMs,
                               uint32_t& sent, bool& unsupported, LogBase& log, SocketParams& sp)
{
    sp.initFlags();
    sent = 0;
    unsupported = false;
    if (m_sock < 0) {
        log.LogError("No socket exists for sending.");
        return false;
    }
    // sendfile takes no per-call flag, so the descriptor itself is made
    // non-blocking for the loop and put back afterwards; receives pass
    // MSG_DONTWAIT of their own, so one on another thread is not disturbed.
    int fl = ::fcntl(m_sock, F_GETFL, 0);
    bool wasBlocking = fl >= 0 && !(fl & O_NONBLOCK);
    if (wasBlocking)
        ::fcntl(m_sock, F_SETFL, fl | O_NONBLOCK);
    bool ok;
    {
        SigpipeGuard guard;
        off_t at = (off_t)offset;
        bool first = true;
        ok = sendPackets(n, packetSize, idleTimeoutMs, true, sent, log, sp, [&](uint32_t, uint32_t len) {
            ssize_t k = ::sendfile(m_sock, fd, &at, len);
            // A file that sendfile cannot read from is sent by copying, from
            // the same byte: the loop must not see this as a socket error.
            if (k < 0 && first && (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                unsupported = true;
                return (ssize_t)0;
            }
            if (k >= 0)
                first = false;
            return k;
        });
        offset = (int64_t)at;
    }
    if (unsupported)
        ok = false;
    if (wasBlocking && m_sock >= 0)
        ::fcntl(m_sock, F_SETFL, fl);
    return ok;
}

bool VornSocket::SendBytes(const DataBuffer& data, uint32_t packetSize, uint32_t idleTimeoutMs, LogBase& log,
                           SocketParams& sp)
{
    sp.initFlags();
    if (data.getSize() == 0)
        return false;
    return SendBytes2(data.getData2(), data.getSize(), packetSize, idleTimeoutMs, log, sp);
}

bool VornSocket::SendString(const StringBuffer& text, uint32_t packetSize, uint32_t idleTimeoutMs, LogBase& log,
                            SocketParams& sp)
{
    sp.initFlags();
    if (text.getSize() == 0)
        return false;
    return SendBytes2(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), packetSize,
                      idleTimeoutMs, log, sp);
}

bool VornSocket::SendOnSocket(const unsigned char* data, uint32_t n, uint32_t packetSize, uint32_t idleTimeoutMs,
                              LogBase& log, SocketParams& sp)
{
    return SendBytes2(data, n, packetSize, idleTimeoutMs, log, sp);
}

// ---- receiving ----

bool VornSocket::ReceiveBytes2(unsigned char* buffer, uint32_t& count, uint32_t maxWaitMs, SocketParams& sp,
                               LogBase& log)
{
    return receiveOnce(buffer, count, maxWaitMs, false, sp, log);
}

bool VornSocket::PeekBytes(unsigned char* buffer, uint32_t& count, uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    return receiveOnce(buffer, count, maxWaitMs, true, sp, log);
}

bool VornSocket::receiveOnce(unsigned char* buffer, uint32_t& count, uint32_t maxWaitMs, bool peek, SocketParams& sp,
                             LogBase& log)
{
    sp.initFlags();
    uint32_t want = count;
    count = 0;
    if (m_sock < 0) {
        log.LogError("This socket is not connected");
        sp.m_fatalError = true;
        m_connected = false;
        m_listening = false;
        return false;
    }
    if (sp.deadlinePassed()) {
        log.LogError("The time allowed for this exchange has run out.");
        log.LogDataUint32("phaseDeadlineMs", sp.deadlineMs());
        sp.m_timedOut = true;
        return false;
    }
    ssize_t n = -1;
    // A look ahead is counted (and throttled) when the bytes are taken.
    bool throttled = !peek && m_recvThrottle.getMaxBytesPerSec() > 0;
    int flags = MSG_DONTWAIT | (peek ? MSG_PEEK : 0);
    // Data already waiting is taken at once; the wait runs only when the
    // first look finds nothing.
    if (!throttled) {
        n = ::recv(m_sock, buffer, want, flags);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            n = -2;
    }
    else {
        n = -2;
    }
    if (n == -2) {
        if (!waitReadableSocketHB(maxWaitMs == 0 ? kMaxWaitMs : maxWaitMs, sp, log))
            return false;
        if (throttled && m_recvThrottle.waitForGo(4096, sp.m_progressMonitor)) {
            sp.m_aborted = true;
            log.LogError("Aborted by application while download throttling (2)");
            return false;
        }
        do {
            n = ::recv(m_sock, buffer, want, flags);
        } while (n < 0 && errno == EINTR);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Readable but nothing to take (a spurious wake-up): a read of 0.
            return true;
        }
    }
    if (n == 0) {
        if (log.m_verbose) {
            log.LogDataUint32("numBytesRequested", want);
            log.LogInfo("Connection closed by peer.");
        }
        passiveClose(log);
        sp.m_connectionClosed = true;
        return false;
    }
    if (n < 0) {
        int e = errno;
        log.LogLastErrorOS();
        reportSocketError2(e, &sp, log);
        log.LogDataUint32("numBytesRequested", want);
        log.LogError("Failed to receive data on the TCP socket");
        sp.m_fatalError = true;
        m_connected = false;
        return false;
    }
    count = (uint32_t)n;
    if (peek)
        return true;
    if (throttled)
        m_recvThrottle.adjustLastBucket((int64_t)n - 4096);
    if (m_perfEnabled)
        m_recvPerf.updatePerformance32((uint32_t)n, sp.m_progressMonitor, log);
    if (m_countRecvProgress && sp.m_progressMonitor)
        sp.m_progressMonitor->consumeProgressNoAbort(n, log);
    return true;
}

bool VornSocket::ReceiveBytes(DataBuffer& out, uint32_t maxBytes, uint32_t maxWaitMs, SocketParams& sp,
                              LogBase& log)
{
    uint32_t want = maxBytes == 0 ? 1 : (maxBytes > 1000000 ? 1000000 : maxBytes);
    uint32_t size = out.getSize();
    uint32_t got = want;
    bool ok;
    if (out.getBufSize() - size >= want) {
        // Room enough in the caller's buffer: read straight into it.
        ok = ReceiveBytes2(out.getData2() + size, got, maxWaitMs, sp, log);
        if (got > 0)
            out.setDataSize_CAUTION(size + got);
        return ok || got > 0;
    }
    // Otherwise one scratch chunk per socket, so a caller that empties its
    // buffer after each read does not make a new block of the full size for
    // every read; only the bytes that came are appended.
    if (m_recvScratch.getBufSize() < want && !m_recvScratch.ensureBuffer(want)) {
        log.LogError("Packet memory allocation failed");
        sp.m_fatalError = true;
        return false;
    }
    ok = ReceiveBytes2(m_recvScratch.getData2(), got, maxWaitMs, sp, log);
    if (got > 0 && !out.append(m_recvScratch.getData2(), got)) {
        log.LogError("Packet memory allocation failed");
        sp.m_fatalError = true;
        return false;
    }
    return ok || got > 0;
}

// ---- socket sets ----

bool VornSocket::addToFdSet(VornFdSet& set, int objectId)
{
    if (m_sock < 0)
        return false;
    return set.fd_Set(m_sock, objectId);
}

bool VornSocket::isFdSet(VornFdSet& set)
{
    if (m_sock < 0)
        return false;
    return set.isSet(m_sock);
}
