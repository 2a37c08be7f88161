// VornSocket: the reads built on the receive primitive: exactly n bytes,
// reads into an output sink, and the byte-at-a-time line readers.
#include "net/VornSocket.h"

#include <new>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/Output.h"
#include "net/LoggedSocket2.h"
#include "net/SocketParams.h"

bool VornSocket::ReceiveNBytes_2(unsigned char* buffer, uint32_t n, uint32_t maxWaitMs, SocketParams& sp,
                                 LogBase& log, uint32_t& received)
{
    sp.initFlags();
    received = 0;
    while (received < n) {
        if (sp.spAbortCheck()) {
            sp.m_aborted = true;
            return false;
        }
        uint32_t wait = maxWaitMs;
        if (wait >= 1 && wait <= 999 && received > 0)
            wait = 1000;
        uint32_t got = n - received;
        if (!ReceiveBytes2(buffer + received, got, wait, sp, log)) {
            received += got;
            return false;
        }
        received += got;
    }
    return true;
}

bool VornSocket::getTempChunkBuf(uint32_t& size, unsigned char*& owner, LogBase& log)
{
    if (size == 0)
        size = 1;
    if (size > 1000000)
        size = 1000000;
    delete[] owner;
    owner = nullptr;
    for (;;) {
        owner = new (std::nothrow) unsigned char[size];
        if (owner)
            return true;
        if (size <= 64000) {
            log.LogError("Out of memory for socket reading");
            return false;
        }
        size /= 2;
    }
}

namespace {

struct ChunkOwner {
    unsigned char* p = nullptr;
    ~ChunkOwner() { delete[] p; }
};

}  // namespace

bool VornSocket::ReadN_1(uint32_t n, DataBuffer& out, uint32_t maxWaitMs, SocketParams& sp, LogBase& log,
                         uint32_t& received)
{
    sp.initFlags();
    received = 0;
    if (n == 0)
        return true;
    if (n & 0x8000000u) {
        log.LogError("Too many bytes for ReadN...");
        log.LogHex("nbytes", n);
        return false;
    }
    unsigned char small[256];
    ChunkOwner big;
    unsigned char* chunk = small;
    uint32_t chunkSize = sizeof(small);
    if (n > 256) {
        chunkSize = n;
        if (!getTempChunkBuf(chunkSize, big.p, log))
            return false;
        chunk = big.p;
    }
    bool firstChunk = true;
    while (received < n) {
        if (sp.spAbortCheck()) {
            sp.m_aborted = true;
            return false;
        }
        uint32_t wait = maxWaitMs;
        if (wait >= 1 && wait <= 999 && received > 0)
            wait = 1000;
        uint32_t want = n - received < chunkSize ? n - received : chunkSize;
        uint32_t got = 0;
        bool ok = ReceiveNBytes_2(chunk, want, wait, sp, log, got);
        if (!ok) {
            bool onlyTimeout = sp.m_timedOut && !sp.m_aborted && !sp.m_fatalError && !sp.m_connectionClosed;
            if (firstChunk && onlyTimeout && maxWaitMs >= 1 && maxWaitMs <= 999 && got > 0) {
                out.append(chunk, got);
                received += got;
                firstChunk = false;
                continue;
            }
            if (got > 0)
                out.append(chunk, got);
            received += got;
            return false;
        }
        if (!out.append(chunk, got))
            return false;
        received += got;
        firstChunk = false;
    }
    return true;
}

bool VornSocket::ReadNToOutput(uint32_t n, Output& out, uint32_t maxWaitMs, SocketParams& sp, LogBase& log,
                               LoggedSocket2* sessionLog)
{
    sp.initFlags();
    if (n == 0)
        return true;
    const uint32_t kBuf = 32768;
    ChunkOwner buf;
    buf.p = new (std::nothrow) unsigned char[kBuf];
    if (!buf.p) {
        log.LogError("Out of memory for socket reading to output");
        return false;
    }
    uint32_t remaining = n;
    while (remaining > 0) {
        if (sp.spAbortCheck()) {
            log.LogError("Application aborted socket receive in AbortCheck callback.");
            sp.m_aborted = true;
            return false;
        }
        uint32_t want = remaining < kBuf ? remaining : kBuf;
        uint32_t got = 0;
        bool ok = ReceiveNBytes_2(buf.p, want, maxWaitMs, sp, log, got);
        if (got == 0)
            return ok;
        if (sessionLog)
            sessionLog->logSocketData(buf.p, got);
        if (!out.writeUBytes(buf.p, got, sp.m_progressMonitor, log) || !ok)
            return false;
        remaining -= got;
    }
    return true;
}

bool VornSocket::ReadNToOutput64(int64_t n, Output& out, uint32_t maxWaitMs, SocketParams& sp, LogBase& log,
                                 LoggedSocket2* sessionLog)
{
    while (n > 0) {
        uint32_t piece = n > 20000000 ? 20000000u : (uint32_t)n;
        if (!ReadNToOutput(piece, out, maxWaitMs, sp, log, sessionLog))
            return false;
        n -= piece;
    }
    return true;
}

void VornSocket::sockReceiveToOutput(Output& out, int64_t maxBytes, uint32_t chunkSize, PerformanceMon* perf,
                                     bool& writeFailed, uint32_t& bytesPerSec, int64_t& totalReceived,
                                     uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    sp.initFlags();
    writeFailed = false;
    ChunkOwner buf;
    uint32_t size = chunkSize;
    if (!getTempChunkBuf(size, buf.p, log)) {
        sp.m_fatalError = true;
        return;
    }
    bytesPerSec = 0;
    bool measure = perf && sp.m_progressMonitor;
    if (measure)
        perf->beginPerformanceChunk(log);
    uint32_t rateStart = ProgressMonitor::tickNow();
    uint64_t rateBytes = 0;
    int64_t thisCall = 0;
    for (;;) {
        uint32_t got = size;
        if (!ReceiveBytes2(buf.p, got, maxWaitMs, sp, log) || got == 0)
            break;
        totalReceived += got;
        thisCall += got;
        if (measure)
            perf->updatePerformance32(got, sp.m_progressMonitor, log);
        if (!out.writeUBytes(buf.p, got, sp.m_progressMonitor, log)) {
            writeFailed = true;
            if (measure)
                perf->endPerformanceChunk(sp.m_progressMonitor, log);
            return;
        }
        uint32_t now = ProgressMonitor::tickNow();
        rateBytes += got;
        if (now < rateStart) {
            rateStart = now;
            rateBytes = 0;
        }
        else if (now > rateStart) {
            bytesPerSec = (uint32_t)((double)rateBytes * 1000.0 / (double)(now - rateStart));
        }
        if (sp.spAbortCheck()) {
            sp.m_aborted = true;
            log.LogError("socket read aborted by application callback");
            break;
        }
        if (maxBytes != 0 && thisCall >= maxBytes)
            break;
    }
    if (measure)
        perf->endPerformanceChunk(sp.m_progressMonitor, log);
}

namespace {

// One byte appended to out; false with the read's flags.
bool readOneByte(VornSocket& s, DataBuffer& out, uint32_t maxWaitMs, SocketParams& sp, LogBase& log,
                 unsigned char& b)
{
    for (;;) {
        uint32_t got = 1;
        if (!s.ReceiveBytes2(&b, got, maxWaitMs, sp, log))
            return false;
        if (got == 1)
            return out.appendChar(b);
    }
}

bool aborted(SocketParams& sp) { return sp.m_progressMonitor && sp.m_progressMonitor->abortCheck(); }

}  // namespace

namespace {

// Until an LF arrives while no byte other than CR and LF came since the
// last LF (a CR also restarts the count when crResets is set). Each round
// looks at what waits in the socket and takes only the bytes through the
// end, so nothing past it is consumed.
bool readToLineEnd(VornSocket& s, DataBuffer& out, uint32_t maxWaitMs, LogBase& log, SocketParams& sp,
                   bool crResets, uint32_t maxBytes)
{
    sp.initFlags();
    unsigned others = 0;
    unsigned char chunk[4096];
    uint32_t taken = 0;
    for (;;) {
        if (aborted(sp))
            return false;
        uint32_t room = sizeof(chunk);
        if (maxBytes != 0 && maxBytes - taken < room)
            room = maxBytes - taken + 1;
        uint32_t got = room;
        if (!s.PeekBytes(chunk, got, maxWaitMs, sp, log))
            return false;
        if (got == 0)
            continue;
        uint32_t take = got;
        bool done = false;
        for (uint32_t i = 0; i < got && !done; ++i) {
            unsigned char b = chunk[i];
            if (b == '\n') {
                if (others == 0) {
                    take = i + 1;
                    done = true;
                }
                others = 0;
            }
            else if (b == '\r') {
                if (crResets)
                    others = 0;
            }
            else {
                ++others;
            }
        }
        uint32_t received = 0;
        if (!s.ReceiveNBytes_2(chunk, take, maxWaitMs, sp, log, received) || !out.append(chunk, take))
            return false;
        taken += take;
        if (done)
            return true;
        if (maxBytes != 0 && taken > maxBytes) {
            log.LogError("The received header is longer than allowed.");
            log.LogDataUint32("maxHeaderBytes", maxBytes);
            sp.m_lineTooLong = true;
            return false;
        }
    }
}

}  // namespace

// Stops after the empty line that ends a header block.
bool VornSocket::ReadToDoubleCRLF(DataBuffer& out, uint32_t maxWaitMs, LogBase& log, SocketParams& sp,
                                  uint32_t maxBytes)
{
    return readToLineEnd(*this, out, maxWaitMs, log, sp, false, maxBytes);
}

// Stops at the first CR LF (or a leading LF, or an LF right after another).
bool VornSocket::ReadToNextCRLF(DataBuffer& out, uint32_t maxWaitMs, LogBase& log, SocketParams& sp,
                                uint32_t maxBytes)
{
    return readToLineEnd(*this, out, maxWaitMs, log, sp, true, maxBytes);
}

bool VornSocket::ReadUntilByte(DataBuffer& out, unsigned char byte, uint32_t maxWaitMs, LogBase& log,
                               SocketParams& sp)
{
    sp.initFlags();
    for (;;) {
        if (aborted(sp))
            return false;
        unsigned char b = 0;
        if (!readOneByte(*this, out, maxWaitMs, sp, log, b))
            return false;
        if (b == byte)
            return true;
    }
}

bool VornSocket::ReadToNextEndOfLine(DataBuffer& out, uint32_t maxWaitMs, LogBase& log, SocketParams& sp,
                                     bool bareLfToCrlf)
{
    sp.initFlags();
    for (;;) {
        if (aborted(sp))
            return false;
        unsigned char b = 0;
        uint32_t got = 1;
        if (!ReceiveBytes2(&b, got, maxWaitMs, sp, log))
            return false;
        if (got == 0)
            continue;
        if (b == '\n' && bareLfToCrlf && out.lastByte() != '\r')
            out.appendChar('\r');
        out.appendChar(b);
        if (b == '\n')
            return true;
    }
}
