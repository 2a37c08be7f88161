#include "frame/PerformanceMon.h"

#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"

namespace {

// The event rates are fired through, or null when the monitor cannot be used.
ProgressEvent* rateEvent(ProgressMonitor* pm)
{
    if (!pm)
        return nullptr;
    ProgressEvent* ev = pm->getProgEvent_CAREFUL();
    return ProgressEvent::isValidPev(ev) ? ev : nullptr;
}

}  // namespace

PerformanceMon::PerformanceMon()
    : m_totalMs(0), m_totalBytes(0), m_chunkStart(ProgressMonitor::tickNow()), m_chunkBytes(0),
      m_lastCheckTime(0), m_lastByteCount(0), m_lastRate(0), m_minIntervalMs(100), m_direction(0)
{
}

void PerformanceMon::resetCounters()
{
    m_chunkBytes = 0;
    m_lastCheckTime = 0;
    m_totalMs = 0;
    m_totalBytes = 0;
    m_lastByteCount = 0;
    m_lastRate = 0;
    m_chunkStart = ProgressMonitor::tickNow();
}

void PerformanceMon::resetPerformanceMon(LogBase& log)
{
    if (log.m_verboseProgress) {
        const char* name = m_direction == kDirSend      ? "resetSendPerfMon"
                           : m_direction == kDirReceive ? "resetReceivePerfMon"
                                                        : "resetPerformanceMon";
        log.LogDataUint32(name, m_direction);
    }
    resetCounters();
}

void PerformanceMon::beginPerformanceChunk(LogBase& log)
{
    if (log.m_verboseProgress)
        log.LogDataUint32("beginPerformanceChunk", m_direction);
    m_chunkBytes = 0;
    m_lastCheckTime = 0;
    m_chunkStart = ProgressMonitor::tickNow();
}

void PerformanceMon::updatePerformance32(uint32_t n, ProgressMonitor* pm, LogBase& log)
{
    if (n == 0)
        return;
    if (log.m_verboseProgress) {
        log.LogDataUint32(m_direction == kDirSend ? "updateSendPerf" : "updateReceivePerf", n);
        log.LogDataUint32("updatePerformance32", n);
    }
    m_chunkBytes += n;
    if (rateEvent(pm))
        checkFireEvent(false, pm, log);
}

void PerformanceMon::updatePerformance32_2(uint32_t a, uint32_t b, ProgressMonitor* pm, LogBase& log)
{
    if (a == 0 || b == 0)
        return;
    uint64_t n = static_cast<uint64_t>(a) * b;
    if (log.m_verboseProgress) {
        log.LogDataUint32(m_direction == kDirSend ? "updateSendPerf" : "updateReceivePerf", a);
        log.LogDataInt64("updatePerformance32_2", static_cast<int64_t>(n));
    }
    m_chunkBytes += n;
    if (rateEvent(pm))
        checkFireEvent(false, pm, log);
}

void PerformanceMon::forcePerfUpdate(ProgressMonitor* pm, LogBase& log)
{
    if (log.m_verboseProgress)
        log.LogDataUint32("forcePerfUpdate", m_direction);
    if (rateEvent(pm))
        checkFireEvent(true, pm, log);
}

void PerformanceMon::endPerformanceChunk(ProgressMonitor* pm, LogBase& log)
{
    if (!rateEvent(pm))
        return;
    if (log.m_verboseProgress)
        log.LogDataUint32("endPerformanceChunk", m_direction);
    checkFireEvent(true, pm, log);
    uint32_t now = ProgressMonitor::tickNow();
    if (now >= m_chunkStart && now >= m_lastCheckTime) {
        m_totalMs += now - m_chunkStart;
        m_totalBytes += m_chunkBytes;
        m_chunkBytes = 0;
        m_lastCheckTime = 0;
        m_chunkStart = now;
    }
    else {
        // The tick counter went backwards: the chunk's duration is unknown.
        resetPerformanceMon(log);
    }
}

void PerformanceMon::checkFireEvent(bool forced, ProgressMonitor* pm, LogBase& log)
{
    ProgressEvent* ev = rateEvent(pm);
    if (!ev)
        return;
    const bool trace = log.m_verboseProgress != 0;
    if (trace)
        log.LogInfo("checkFireEvent...");

    uint32_t now = ProgressMonitor::tickNow();
    if (forced) {
        m_lastCheckTime = now;
    }
    else {
        if (now < m_chunkStart || now < m_lastCheckTime) {
            resetPerformanceMon(log);
            return;
        }
        if (now - m_lastCheckTime < m_minIntervalMs)
            return;
        m_lastCheckTime = now;
        if (now == m_chunkStart)
            return;
    }

    uint64_t elapsed = static_cast<uint64_t>(static_cast<uint32_t>(now - m_chunkStart)) + m_totalMs;
    if (elapsed == 0)
        elapsed = 1;
    uint64_t bytes = m_totalBytes + m_chunkBytes;
    int64_t rate = static_cast<int64_t>(bytes) * 1000 / static_cast<int64_t>(elapsed);
    if (trace)
        log.LogDataInt64("bytesPerSec", rate);
    // The event carries the rate as 32 bits; a larger one is no measurement.
    if (rate < 0 || rate > 0xFFFFFFFFLL)
        return;

    if (bytes != m_lastByteCount || static_cast<uint64_t>(rate) != m_lastRate) {
        try {
            if (m_direction == kDirSend) {
                if (trace)
                    log.LogInfo("firing peSendRate");
                ev->pevSendRate(static_cast<long long>(bytes), static_cast<unsigned int>(rate));
            }
            else {
                if (trace)
                    log.LogInfo("firing peReceiveRate");
                ev->pevReceiveRate(static_cast<long long>(bytes), static_cast<unsigned int>(rate));
            }
        }
        catch (...) {
        }
    }
    m_lastByteCount = bytes;
    m_lastRate = static_cast<uint64_t>(rate);
}
