#include "io/ReadUntilMatchSrc.h"

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "net/SocketParams.h"

namespace {

// Offset of the first pattern at or after from; false when absent.
bool findFrom(const DataBuffer& acc, unsigned int from, const char* pat, unsigned int patLen,
              unsigned int& pos)
{
    if (!pat || patLen == 0 || acc.getSize() < patLen || from > acc.getSize() - patLen)
        return false;
    const unsigned char* base = acc.getData2();
    const unsigned char* hit =
        DataBuffer::findBytes2(base + from, acc.getSize() - from,
                               reinterpret_cast<const unsigned char*>(pat), patLen);
    if (!hit)
        return false;
    pos = (unsigned int)(hit - base);
    return true;
}

// The first pattern wins even when the second occurs earlier.
bool findMatch(const DataBuffer& acc, unsigned int from, const char* m1, unsigned int n1,
               const char* m2, unsigned int n2, unsigned int& end)
{
    unsigned int pos = 0;
    if (findFrom(acc, from, m1, n1, pos)) {
        end = pos + n1;
        return true;
    }
    if (m2 && findFrom(acc, from, m2, n2, pos)) {
        end = pos + n2;
        return true;
    }
    return false;
}

// Collected size from which the match reader grows its buffer itself.
const unsigned int kGrowFrom = 8192;

void reportBuffered(SocketParams& sp, unsigned int n, LogBase& log)
{
    if (sp.m_progressMonitor)
        sp.m_progressMonitor->consumeProgressNoAbort(n, log);
}

}  // namespace

DataBuffer* ReadUntilMatchSrc::rumGetBuffer()
{
    return nullptr;
}

bool ReadUntilMatchSrc::rumReceiveBytes(DataBuffer&, unsigned int, unsigned int, SocketParams&, LogBase&)
{
    return false;
}

bool ReadUntilMatchSrc::rumIsConnected(LogBase&)
{
    return false;
}

bool ReadUntilMatchSrc::rumReceiveN(ReadUntilMatchSrc& src, unsigned int n, DataBuffer& out,
                                    unsigned int bufSize, unsigned int maxWaitMs, SocketParams& sp,
                                    LogBase& log)
{
    DataBuffer* buf = src.rumGetBuffer();
    if (!buf) {
        log.LogError("No buffer for reading N bytes.");
        return false;
    }
    unsigned int k = buf->getSize();
    if (k > n) {
        if (!out.append(buf->getData2(), n))
            return false;
        buf->removeHead(n);
        reportBuffered(sp, n, log);
        return true;
    }
    if (k > 0) {
        if (!out.append(buf->getData2(), k))
            return false;
        buf->clear();
    }
    if (k == n) {
        if (n)
            reportBuffered(sp, n, log);
        return true;
    }
    unsigned int remaining = n - k;
    for (;;) {
        unsigned int before = out.getSize();
        if (!src.rumReceiveBytes(out, bufSize, maxWaitMs, sp, log)) {
            sp.logSocketResults("rumReceiveN", log);
            return false;
        }
        unsigned int got = out.getSize() > before ? out.getSize() - before : 0;
        if (got == 0) {
            log.LogError("NumRead = 0");
            sp.logSocketResults("rumReceiveN", log);
            return false;
        }
        if (got == remaining)
            return true;
        if (got > remaining) {
            // The surplus belongs to the next read.
            unsigned int surplus = got - remaining;
            if (!buf->append(out.getData2() + out.getSize() - surplus, surplus))
                return false;
            out.shorten(surplus);
            return true;
        }
        remaining -= got;
    }
}

bool ReadUntilMatchSrc::rumReceiveToEnd(ReadUntilMatchSrc& src, DataBuffer& out, unsigned int bufSize,
                                        unsigned int maxWaitMs, SocketParams& sp, LogBase& log)
{
    DataBuffer* buf = src.rumGetBuffer();
    if (!buf) {
        log.LogError("No buffer for reading N bytes.");
        return false;
    }
    if (buf->getSize() > 0) {
        if (!out.append(*buf))
            return false;
        buf->clear();
    }
    for (;;) {
        unsigned int before = out.getSize();
        if (!src.rumReceiveBytes(out, bufSize, maxWaitMs, sp, log))
            break;
        if (out.getSize() <= before)
            break;
    }
    return true;
}

bool ReadUntilMatchSrc::rumReceiveUntilMatchDb(ReadUntilMatchSrc& src, const char* match,
                                               unsigned int matchLen, const char* match2,
                                               unsigned int match2Len, DataBuffer& out,
                                               unsigned int bufSize, unsigned int maxWaitMs,
                                               SocketParams& sp, LogBase& log, unsigned int maxBytes)
{
    LogContextExitor ctx(log, "receiveUntilMatch");
    if (!match2)
        match2Len = 0;
    unsigned int longest = matchLen > match2Len ? matchLen : match2Len;
    sp.initFlags();
    out.clear();

    // An empty pattern would match before any byte.
    if (!match || matchLen == 0) {
        log.LogError("No match pattern.");
        return false;
    }

    DataBuffer* buf = src.rumGetBuffer();
    if (!buf) {
        log.LogError("No buffer for reading until match.");
        return false;
    }

    // Everything gathered here is dropped when the call fails.
    DataBuffer acc;
    if (buf->getSize() > 0) {
        if (!acc.append(*buf))
            return false;
        buf->clear();
    }

    unsigned int end = 0;
    bool found = findMatch(acc, 0, match, matchLen, match2, match2Len, end);
    for (;;) {
        if (maxBytes != 0 && (found ? end : acc.getSize()) > maxBytes) {
            log.LogError("The received line is longer than allowed.");
            log.LogDataUint32("maxLineBytes", maxBytes);
            sp.m_lineTooLong = true;
            return false;
        }
        if (found)
            break;
        if (!src.rumIsConnected(log)) {
            if (log.m_verbose)
                log.LogInfo("No longer connected.");
            sp.m_connectionClosed = true;
            return false;
        }
        if (sp.deadlinePassed()) {
            log.LogError("The time allowed for this exchange has run out.");
            log.LogDataUint32("phaseDeadlineMs", sp.deadlineMs());
            sp.m_timedOut = true;
            return false;
        }
        // Back up so a pattern split across two receives is still found;
        // only the new bytes are searched.
        unsigned int s = acc.getSize();
        unsigned int from = s > longest ? s - longest : 0;

        // A long line gets room for the next receive by doubling, so it is
        // not copied again at every read (short lines keep their small
        // blocks).
        if (s >= kGrowFrom && acc.getBufSize() - s < bufSize) {
            uint64_t want = 2 * (uint64_t)s;
            if (maxBytes != 0 && want > (uint64_t)maxBytes + bufSize)
                want = (uint64_t)maxBytes + bufSize;
            if (want < (uint64_t)s + bufSize)
                want = (uint64_t)s + bufSize;
            if (want > 0xFFFFFFFFull || !acc.ensureBuffer((unsigned int)want)) {
                log.LogError("Memory allocation failed.");
                sp.m_fatalError = true;
                return false;
            }
        }

        bool ok = src.rumReceiveBytes(acc, bufSize, sp.clampWait(maxWaitMs), sp, log);
        if (sp.hasAnyError()) {
            sp.logSocketResults("recvUntilMatch", log);
            if (log.m_verbose) {
                log.LogDataUint32("nReceived", acc.getSize());
                if (acc.getSize() != 0) {
                    unsigned int k = acc.getSize() < 2000 ? acc.getSize() : 2000;
                    log.LogDataQP2("receivedData", acc.getData2(), k);
                }
            }
            return false;
        }
        found = findMatch(acc, from, match, matchLen, match2, match2Len, end);
        if (!found && !ok) {
            log.LogError("Failed to receive more bytes.");
            return false;
        }
    }

    if (end < acc.getSize() && !buf->append(acc.getData2() + end, acc.getSize() - end))
        return false;
    acc.shorten(acc.getSize() - end);
    // A grown block much larger than its line is given up for one that fits.
    if (acc.getBufSize() - acc.getSize() > acc.getSize() / 4 + kGrowFrom)
        acc.minimizeMemoryUsage();
    return out.takeData(acc);
}

bool ReadUntilMatchSrc::rumReceiveUntilMatchSb(ReadUntilMatchSrc& src, StringBuffer& match,
                                               StringBuffer& out, unsigned int bufSize,
                                               unsigned int maxWaitMs, SocketParams& sp, LogBase& log,
                                               unsigned int maxBytes)
{
    out.clear();
    DataBuffer db;
    bool ok = rumReceiveUntilMatchDb(src, match.getString(), match.getSize(), nullptr, 0, db, bufSize,
                                     maxWaitMs, sp, log, maxBytes);
    if (db.getSize() > 0)
        out.takeFromDb(db);
    return ok;
}
