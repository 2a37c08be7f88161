// Socket2: sending, receiving, the read-ahead buffer, the Output and
// DataSource faces, waits and the monitoring and limit pass-throughs.
// The receive lock serialises receives (and sends over an SSH channel); the
// send lock serialises sends over TLS and TCP, so one thread may send while
// another receives.
#include "net/Socket2.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

#include "compress/VornDeflate.h"
#include "core/ScopeOwners.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/PerformanceMon.h"
#include "frame/ProgressMonitor.h"
#include "io/BufferedOutput.h"
#include "net/SocketParams.h"
#include "ssh/SshTransport.h"

namespace {

bool abortAfterSend(SocketParams& sp, const char* message, LogBase& log)
{
    if (sp.m_progressMonitor && sp.m_progressMonitor->abortCheck()) {
        sp.m_aborted = true;
        log.LogError(message);
        return true;
    }
    return false;
}

}  // namespace

// ---- sending ----

bool Socket2::SendBytes2(const unsigned char* data, uint32_t n, uint32_t packetSize, uint32_t timeoutMs,
                         LogBase& log, SocketParams& sp)
{
    bool ok;
    if (m_sshTunnel) {
        if (!m_sshChannel) {
            log.LogError("No SSH channel.");
            return false;
        }
        CritSecExitor lock(&m_recvLock);
        m_sshTunnel->setIdleTimeoutMs(timeoutMs);
        ok = m_sshTunnel->channelSendData2(*m_sshChannel, data, n, packetSize, sp, log);
    }
    else if (m_connectionType == kTypeTls) {
        CritSecExitor lock(&m_sendLock);
        ok = m_tls.scSendBytes(data, n, timeoutMs, log, sp);
    }
    else {
        CritSecExitor lock(&m_sendLock);
        ok = m_tcp.SendBytes2(data, n, packetSize, timeoutMs, log, sp);
    }
    if (ok && abortAfterSend(sp, "Socket SendBytes2 aborted by application.", log))
        return false;
    return ok;
}

bool Socket2::SendBytes(const DataBuffer& data, uint32_t packetSize, uint32_t timeoutMs, LogBase& log,
                        SocketParams& sp)
{
    bool ok;
    if (m_sshTunnel) {
        if (!m_sshChannel) {
            log.LogError("No SSH channel.");
            return false;
        }
        CritSecExitor lock(&m_recvLock);
        ok = m_sshTunnel->channelSendData2(*m_sshChannel, data.getData2(), data.getSize(), packetSize, sp, log);
    }
    else if (m_connectionType == kTypeTls) {
        CritSecExitor lock(&m_sendLock);
        ok = m_tls.scSendBytes(data.getData2(), data.getSize(), timeoutMs, log, sp);
    }
    else {
        CritSecExitor lock(&m_sendLock);
        ok = m_tcp.SendBytes(data, packetSize, timeoutMs, log, sp);
    }
    if (ok && abortAfterSend(sp, "Socket SendBytes aborted by application.", log))
        return false;
    return ok;
}

bool Socket2::SendString(const StringBuffer& text, uint32_t packetSize, uint32_t timeoutMs, LogBase& log,
                         SocketParams& sp)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.getString());
    bool ok;
    if (m_sshTunnel) {
        CritSecExitor lock(&m_recvLock);
        ok = SendBytes2(p, text.getSize(), packetSize, timeoutMs, log, sp);
        return ok;
    }
    if (m_connectionType == kTypeTls) {
        CritSecExitor lock(&m_sendLock);
        ok = m_tls.scSendBytes(p, text.getSize(), timeoutMs, log, sp);
    }
    else {
        CritSecExitor lock(&m_sendLock);
        ok = m_tcp.SendBytes2(p, text.getSize(), packetSize, timeoutMs, log, sp);
    }
    if (ok && abortAfterSend(sp, "Socket SendString aborted by application.", log))
        return false;
    return ok;
}

bool Socket2::_writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    SocketParams sp(pm);
    return SendBytes2(reinterpret_cast<const unsigned char*>(data), n, 4096, m_idleTimeoutMs, log, sp);
}

std::atomic<bool> Socket2::s_sendFileOnLoopback(false);

bool Socket2::sendFileBytes(int fd, int64_t& offset, uint32_t n, uint32_t timeoutMs, uint32_t& sent,
                            bool& unsupported, LogBase& log, SocketParams& sp)
{
    bool ok;
    {
        CritSecExitor lock(&m_sendLock);
        ok = m_tcp.SendFileBytes(fd, offset, n, n, timeoutMs, sent, unsupported, log, sp);
    }
    if (ok && abortAfterSend(sp, "Socket SendBytes2 aborted by application.", log))
        return false;
    return ok;
}

namespace {

void progressChunk(ProgressMonitor* pm, unsigned n)
{
    char t[32];
    std::snprintf(t, sizeof(t), "%u bytes", n);
    pm->progressInfo("SendOnSocketFromSource", t);
}

long long fileSizeOf(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 ? (long long)st.st_size : -1;
}

}  // namespace

// A file source over a plain TCP connection without a send limit goes out
// straight from the file (sendfile): no read into the buffer and no copy
// into the socket. TLS, a tunnel, a limit, or a source whose bytes must be
// seen (CRC, decoder) take the buffer, and so does a peer on loopback: it
// copies out of the very pages queued for it, and pages that this process
// copied are still in the cache it reads from, where page-cache pages
// handed over by sendfile are cold, so the receiver (the slower side on
// one machine) slows down more than the sender gains. Both ways run the
// same chunks, with the same progress, abort checks and counts.
bool Socket2::SendOnSocketFromSource(DataSource& source, uint32_t bufferSize, uint32_t timeoutMs, LogBase& log,
                                     SocketParams& sp, PerformanceMon* perf, bool progressInfo,
                                     uint32_t& bytesPerSecond, int64_t& totalSent, int64_t totalExpected,
                                     uint32_t& percentDone, DataBuffer* lastBytes)
{
    LogContextExitor ctx(log, "sendOnSocketFromSource", log.m_verbose);
    uint32_t size = bufferSize == 0 ? 65535 : (bufferSize <= 4000 ? 4000 : (bufferSize > 2000000 ? 2000000 : bufferSize));
    bytesPerSecond = 0;
    ByteArrayOwner buf(new (std::nothrow) unsigned char[size + 32]);
    if (!buf.m_data) {
        log.LogError("Failed to allocate send buffer.");
        return false;
    }
    int fd = -1;
    long long offset = 0;
    bool direct = !m_sshTunnel && m_connectionType == kTypeTcp && !m_tcp.sendThrottled() &&
                  (s_sendFileOnLoopback.load(std::memory_order_relaxed) || !m_tcp.peerIsLoopback()) &&
                  source.directFile(fd, offset);
    long long fileSize = direct ? fileSizeOf(fd) : 0;
    // The last bytes of a chunk sent from the file are read back once, at
    // the end, instead of after every chunk.
    bool lastInFile = false;
    long long lastEnd = 0;
    unsigned lastLen = 0;
    auto keepLastBytes = [&]() {
        if (!lastBytes || !lastInFile)
            return;
        lastBytes->clear();
        unsigned char tail[16];
        ssize_t k = ::pread(fd, tail, lastLen, (off_t)(lastEnd - lastLen));
        if (k > 0)
            lastBytes->append(tail, (uint32_t)k);
    };

    ProgressMonitor* pm = sp.m_progressMonitor;
    uint32_t rateStart = ProgressMonitor::tickNow();
    uint64_t rateBytes = 0;
    bool measure = perf && pm;
    bool texts = progressInfo && pm;
    if (measure)
        perf->beginPerformanceChunk(log);
    bool ok = true;
    for (;;) {
        if (source.endOfStream())
            break;
        unsigned int n = 0;
        bool sent;
        if (direct) {
            // The size only sets the chunk: the file ends where sendfile
            // finds nothing more, so a file that grows while it is sent, or
            // one whose size says 0 (/proc), is sent whole, as reads would.
            if (offset >= fileSize)
                fileSize = fileSizeOf(fd);
            long long left = fileSize - offset;
            uint32_t want = left > 0 && left < (long long)size ? (uint32_t)left : size;
            // Past the known size the chunk is told only once it went out.
            bool probe = left <= 0;
            if (texts && !probe)
                progressChunk(pm, want);
            int64_t at = offset;
            bool unsupported = false;
            sent = sendFileBytes(fd, at, want, timeoutMs, n, unsupported, log, sp);
            if (unsupported) {
                direct = false;
                continue;
            }
            offset = at;
            // The source follows what went out, also when the send failed.
            bool shorter = sent && n < want;
            if (!source.directConsumed(n, shorter, log) && sent) {
                ok = false;
                break;
            }
            if (sent && n == 0)
                break;
            if (texts && probe && sent)
                progressChunk(pm, n);
            if (sent && lastBytes) {
                lastInFile = true;
                lastEnd = offset;
                lastLen = n < 16 ? n : 16;
            }
        }
        else {
            if (!source.readSource(reinterpret_cast<char*>(buf.m_data), size, n, pm, log)) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            if (texts)
                progressChunk(pm, n);
            sent = SendBytes2(buf.m_data, n, n, timeoutMs, log, sp);
            if (sent && lastBytes) {
                unsigned k = n < 16 ? n : 16;
                lastBytes->clear();
                lastBytes->append(buf.m_data + n - k, k);
                lastInFile = false;
            }
        }
        if (!sent) {
            log.LogError("Failed to send on socket from source.");
            if (measure)
                perf->endPerformanceChunk(pm, log);
            if (texts)
                pm->progressInfo("SendOnSocketFromSource", "Failed.");
            keepLastBytes();
            return false;
        }
        if (measure)
            perf->updatePerformance32(n, pm, log);
        totalSent += n;
        if (totalExpected <= 0) {
            percentDone = 0;
        }
        else {
            int64_t s = totalSent, e = totalExpected;
            if (e >= 1000001) {
                int64_t before;
                do {
                    before = e;
                    e /= 10;
                    s /= 10;
                } while (before > 10000009);
            }
            percentDone = e ? (uint32_t)(s * 100 / e) : 0;
        }
        uint32_t now = ProgressMonitor::tickNow();
        rateBytes += n;
        if (now > rateStart)
            bytesPerSecond = (uint32_t)(rateBytes * 1000 / (now - rateStart));
        else if (now < rateStart) {
            rateStart = now;
            rateBytes = 0;
        }
        if (pm && pm->abortCheck()) {
            log.LogError("Socket send aborted by heartbeat callback");
            sp.m_aborted = true;
            if (measure)
                perf->endPerformanceChunk(pm, log);
            if (texts)
                pm->progressInfo("SendOnSocketFromSource", "Aborted by application callback.");
            keepLastBytes();
            return false;
        }
    }
    if (measure)
        perf->endPerformanceChunk(pm, log);
    if (texts) {
        char t[32];
        std::snprintf(t, sizeof(t), "Finished, success=%d", ok ? 1 : 0);
        pm->progressInfo("SendOnSocketFromSource", t);
    }
    keepLastBytes();
    return ok;
}

bool Socket2::SendZlibOnSocketFromSource(DataSource& source, uint32_t, uint32_t, LogBase& log, SocketParams& sp,
                                         PerformanceMon*, uint32_t&, int64_t&)
{
    BufferedOutput staged;
    staged.put_Output(this);
    if (!VornDeflate::deflateFromSource(true, source, staged, 6, false, sp.m_progressMonitor, log)) {
        log.LogError("deflateFromSource failed.");
        return false;
    }
    return staged.flush(sp.m_progressMonitor, log);
}

int Socket2::checkWriteable(uint32_t maxWaitMs, bool flag, LogBase& log, SocketParams& sp)
{
    if (SshTransport* t = getSshTunnel())
        return t->checkWriteable(maxWaitMs, flag, log, sp);
    if (m_connectionType == kTypeTls)
        return m_tls.scCheckWriteable(maxWaitMs, flag, log, sp);
    return m_tcp.checkWriteable(maxWaitMs, flag, log, sp);
}

bool Socket2::waitWriteable(uint32_t maxWaitMs, bool flag1, bool flag2, SocketParams& sp, LogBase& log)
{
    if (m_sshTunnel)
        return m_sshTunnel->waitWriteable(maxWaitMs, flag1, flag2, sp, log);
    if (m_connectionType == kTypeTls)
        return m_tls.scWaitWriteable(maxWaitMs, flag1, flag2, sp, log);
    return m_tcp.waitWriteableMsHB(maxWaitMs, flag1, flag2, sp, log);
}

// ---- receiving ----

bool Socket2::receiveBytes2(DataBuffer& into, uint32_t readSize, uint32_t timeoutMs, SocketParams& sp,
                            LogBase& log)
{
    CritSecExitor lock(&m_recvLock);
    sp.initFlags();
    uint32_t before = into.getSize();
    bool ok;
    if (m_sshTunnel) {
        if (!m_sshChannel) {
            log.LogError("No SSH channel for reading.");
            return false;
        }
        SshReadParams rp;
        rp.m_channel = m_sshChannel;
        rp.m_idleTimeoutMs = timeoutMs == 0 ? VornSocket::kMaxWaitMs : timeoutMs;
        rp.m_readTimeoutMs = 0;
        ok = m_sshTunnel->readChannelData(rp, false, into, nullptr, sp, log);
        sp.m_sshChannelEof = rp.m_receivedEof;
        sp.m_sshChannelClosed = rp.m_receivedClose;
        if (rp.m_receivedEof)
            log.LogInfo("Received EOF on SSH channel.");
        if (rp.m_receivedClose)
            log.LogInfo("Received Close on SSH channel.");
        if (rp.m_receivedDisconnect)
            log.LogInfo("Disconnected from SSH server.");
    }
    else if (m_connectionType == kTypeTls) {
        bool end = false;
        ok = m_tls.scReceiveBytes(into, timeoutMs, sp, log, end);
    }
    else {
        ok = m_tcp.ReceiveBytes(into, readSize, timeoutMs, sp, log);
    }
    if (into.getSize() > before)
        m_receivedCount += into.getSize() - before;
    if (ok && sp.m_progressMonitor && sp.m_progressMonitor->abortCheck()) {
        sp.m_aborted = true;
        log.LogError("Socket ReceiveBytes aborted by application.");
        return false;
    }
    return ok;
}

bool Socket2::rumReceiveBytes(DataBuffer& out, unsigned int bufSize, unsigned int maxWaitMs, SocketParams& sp,
                              LogBase& log)
{
    return receiveBytes2(out, bufSize, maxWaitMs, sp, log);
}

bool Socket2::receiveAtLeastNBytes(DataBuffer& into, uint32_t minSize, uint32_t readSize, uint32_t timeoutMs,
                                   SocketParams& sp, LogBase& log)
{
    while (into.getSize() < minSize) {
        uint32_t before = into.getSize();
        if (!receiveBytes2(into, readSize, timeoutMs, sp, log))
            return false;
        if (into.getSize() == before)
            return false;
    }
    return true;
}

void Socket2::receiveToOutput(Output& out, uint32_t readSize, uint32_t timeoutMs, PerformanceMon* perf,
                              SocketParams& sp, bool& outputFailed, uint32_t& bytesPerSecond,
                              int64_t& totalReceived, LogBase& log)
{
    receiveToOutput_N(out, readSize, 0, timeoutMs, perf, sp, outputFailed, bytesPerSecond, totalReceived, log);
}

namespace {

// Passes on no more than the count asked for: the layers write whole reads
// (a TLS record, a socket read), and what a last read brings beyond the
// count is kept for the stack's next reader instead of the output.
class CountedOutput : public Output {
public:
    CountedOutput(Output& target, int64_t count) : m_target(target), m_left(count) {}

    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override
    {
        unsigned int take = (int64_t)n > m_left ? (unsigned int)m_left : n;
        if (take && !m_target.writeBytes(data, take, pm, log))
            return false;
        m_left -= take;
        if (take < n && !m_surplus.append(reinterpret_cast<const unsigned char*>(data) + take, n - take))
            return false;
        return true;
    }

    DataBuffer m_surplus;

private:
    Output& m_target;
    int64_t m_left;
};

}  // namespace

void Socket2::receiveToOutput_N(Output& out, uint32_t readSize, int64_t count, uint32_t timeoutMs,
                                PerformanceMon* perf, SocketParams& sp, bool& outputFailed, uint32_t& bytesPerSecond,
                                int64_t& totalReceived, LogBase& log)
{
    CritSecExitor lock(&m_recvLock);
    sp.initFlags();
    int64_t before = totalReceived;
    CountedOutput counted(out, count);
    Output& target = count > 0 ? static_cast<Output&>(counted) : out;
    if (m_connectionType == kTypeTls)
        m_tls.scReceiveToOutput(target, count, timeoutMs, perf, outputFailed, bytesPerSecond, totalReceived, sp,
                                log);
    else
        m_tcp.sockReceiveToOutput(target, count, readSize, perf, outputFailed, bytesPerSecond, totalReceived,
                                  timeoutMs, sp, log);
    if (counted.m_surplus.getSize() > 0)
        addRumBuffered(counted.m_surplus.getData2(), counted.m_surplus.getSize());
    if (totalReceived > before)
        m_receivedCount += (uint64_t)(totalReceived - before);
}

bool Socket2::receiveUntilMatchSb(StringBuffer& match, StringBuffer& out, uint32_t timeoutMs, SocketParams& sp,
                                  LogBase& log, uint32_t maxBytes)
{
    CritSecExitor lock(&m_recvLock);
    // The connection's reply deadline, for a call state without its own.
    DeadlineScope lent(sp, m_replyDeadline);
    bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchSb(*this, match, out, 2048, timeoutMs, sp, log, maxBytes);
    closeAfterOverlongLine(sp);
    return ok;
}

bool Socket2::receiveUntilMatchDb(const char* match, const char* match2, DataBuffer& out, uint32_t timeoutMs,
                                  SocketParams& sp, LogBase& log, uint32_t maxBytes)
{
    if (!match || !*match)
        return false;
    CritSecExitor lock(&m_recvLock);
    // The connection's reply deadline, for a call state without its own.
    DeadlineScope lent(sp, m_replyDeadline);
    bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb(*this, match, (unsigned)std::strlen(match), match2,
                                                       match2 ? (unsigned)std::strlen(match2) : 0, out, 2048,
                                                       timeoutMs, sp, log, maxBytes);
    closeAfterOverlongLine(sp);
    return ok;
}

// Past a line's cap the stream cannot be read on: the connection is closed
// at once (a short drain only, as the peer may still be sending).
void Socket2::closeAfterOverlongLine(SocketParams& sp)
{
    if (!sp.m_lineTooLong)
        return;
    m_readAhead.clear();
    sockCloseNoLogging(true, false, 100, nullptr);
}

bool Socket2::receiveUntilMatch2(XString& match, XString& out, const char* charset, uint32_t timeoutMs,
                                 SocketParams& sp, LogBase& log)
{
    const char* cs = charset ? charset : "ansi";
    if (match.isEmpty()) {
        log.LogError("Match string is zero length..");
        return false;
    }
    DataBuffer mb;
    match.getConverted2(cs, mb);
    if (mb.getSize() == 0) {
        log.LogData("charset", cs);
        log.LogData("matchString", match.getUtf8());
        log.LogError("Match string is zero length after converting to charset..");
        return false;
    }
    StringBuffer m;
    m.appendN(reinterpret_cast<const char*>(mb.getData2()), mb.getSize());
    StringBuffer got;
    if (!receiveUntilMatchSb(m, got, timeoutMs, sp, log))
        return false;
    DataBuffer gb;
    gb.append(got);
    return out.appendFromEncodingDb(gb, cs);
}

bool Socket2::waitForDataHB(uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    if (m_sshTunnel)
        return m_sshTunnel->waitForDataHB(maxWaitMs, sp, log);
    if (m_connectionType == kTypeTls)
        return m_tls.waitForDataHB(maxWaitMs, sp, log);
    return m_tcp.waitReadableSocketHB(maxWaitMs, sp, log);
}

bool Socket2::pollDataAvailable(SocketParams& sp, LogBase& log)
{
    if (m_sshTunnel)
        return m_sshTunnel->pollDataAvailable(sp, log);
    if (m_connectionType == kTypeTls)
        return m_tls.pollDataAvailable(sp, log);
    return m_tcp.pollDataAvailable(sp, log);
}

bool Socket2::isSock2Connected(bool checkChannel, LogBase& log)
{
    if (SshTransport* t = getSshTunnel()) {
        if (!t->isConnected(log)) {
            if (log.m_verbose)
                log.LogInfo("SSH tunnel is not connected.");
            return false;
        }
        if (!checkChannel)
            return true;
        if (log.m_verbose)
            log.LogInfo("Checking SSH channel...");
        return getSshChannel() != nullptr;
    }
    if (m_connectionType == kTypeTls)
        return m_tls.scIsConnected(log);
    return m_tcp.IsConnected(log);
}

// ---- read-ahead buffer ----

void Socket2::takeRumBuffered(DataBuffer& into)
{
    CritSecExitor lock(this);
    into.append(m_readAhead);
    m_readAhead.clear();
}

void Socket2::copyRumBuffered(DataBuffer& into)
{
    CritSecExitor lock(this);
    into.append(m_readAhead);
}

void Socket2::addRumBuffered(const unsigned char* bytes, uint32_t n)
{
    CritSecExitor lock(this);
    m_readAhead.append(bytes, n);
}

void Socket2::clearRumBuffer()
{
    CritSecExitor lock(this);
    m_readAhead.clear();
}

// ---- DataSource face ----

bool Socket2::_readSource(char* into, unsigned int maxBytes, unsigned int& numRead, bool& endOfStream,
                          ProgressMonitor* pm, LogBase& log)
{
    numRead = 0;
    endOfStream = false;
    if (!into || maxBytes == 0)
        return false;
    CritSecExitor lock(&m_recvLock);
    SocketParams fresh(pm);
    SocketParams* sp = &fresh;
    if (m_sourceSettings.m_sp) {
        sp = m_sourceSettings.m_sp;
        sp->m_progressMonitor = pm;
    }
    if (m_sourceBuf.getSize() == 0 &&
        !receiveBytes2(m_sourceBuf, m_sourceSettings.m_readSize, m_sourceSettings.m_readTimeoutMs, *sp, log)) {
        sp->logSocketResults("receiveBytesFailure", log);
        log.LogDataUint32("numBytesInBufferAfterFail", m_sourceBuf.getSize());
        endOfStream = true;
        return false;
    }
    unsigned n = m_sourceBuf.getSize() < maxBytes ? m_sourceBuf.getSize() : maxBytes;
    std::memcpy(into, m_sourceBuf.getData2(), n);
    m_sourceBuf.removeHead(n);
    numRead = n;
    endOfStream = sp->hasAnyError();
    return true;
}

bool Socket2::_endOfStream()
{
    LogNull nolog;
    return !isSock2Connected(true, nolog);
}

// ---- monitoring, limits and time-out ----

void Socket2::put_IdleTimeoutMs(uint32_t ms)
{
    m_idleTimeoutMs = ms;
    if (SshTransport* t = getSshTunnel())
        t->setIdleTimeoutMs(ms);
}

void Socket2::put_EnablePerf(bool on)
{
    if (SshTransport* t = getSshTunnel())
        t->setEnablePerf(on);
    else if (m_connectionType == kTypeTls)
        m_tls.put_EnablePerf(on);
    m_tcp.put_EnablePerf(on);
}

void Socket2::beginPerformanceChunk(bool receiving, LogBase& log)
{
    if (SshTransport* t = getSshTunnel())
        t->beginPerformanceChunk(receiving, log);
    else if (m_connectionType == kTypeTls)
        m_tls.beginPerformanceChunk(receiving, log);
    else
        m_tcp.beginPerformanceChunk(receiving, log);
}

void Socket2::endPerformanceChunk(bool receiving, ProgressMonitor* pm, LogBase& log)
{
    if (SshTransport* t = getSshTunnel())
        t->endPerformanceChunk(receiving, pm, log);
    else if (m_connectionType == kTypeTls)
        m_tls.endPerformanceChunk(receiving, pm, log);
    else
        m_tcp.endPerformanceChunk(receiving, pm, log);
}

void Socket2::resetPerformanceMon(bool receiving, LogBase& log)
{
    if (SshTransport* t = getSshTunnel())
        t->resetPerformanceMon(receiving, log);
    else if (m_connectionType == kTypeTls)
        m_tls.resetPerformanceMon(receiving, log);
    else
        m_tcp.resetPerformanceMon(receiving, log);
}

void Socket2::forcePerfUpdate(bool receiving, ProgressMonitor* pm, LogBase& log)
{
    if (SshTransport* t = getSshTunnel())
        t->forcePerfUpdate(receiving, pm, log);
    else if (m_connectionType == kTypeTls)
        m_tls.forcePerfUpdate(receiving, pm, log);
    else
        m_tcp.forcePerfUpdate(receiving, pm, log);
}

void Socket2::setMaxRecvBandwidth(int bytesPerSecond)
{
    if (SshTransport* t = getSshTunnel())
        t->setMaxRecvBandwidth(bytesPerSecond);
    else if (m_connectionType == kTypeTls)
        m_tls.setMaxRecvBandwidth(bytesPerSecond);
    else
        m_tcp.setMaxRecvBandwidth(bytesPerSecond);
}

void Socket2::setMaxSendBandwidth(int bytesPerSecond)
{
    if (SshTransport* t = getSshTunnel())
        t->setMaxSendBandwidth(bytesPerSecond);
    else if (m_connectionType == kTypeTls)
        m_tls.setMaxSendBandwidth(bytesPerSecond);
    else
        m_tcp.setMaxSendBandwidth(bytesPerSecond);
}
