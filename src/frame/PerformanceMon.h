// Transfer-rate meter: measures bytes over timed chunks and fires the send-
// or receive-rate event through a monitor at most every 100 ms (or when
// forced).
#pragma once

#include <cstdint>

class LogBase;
class ProgressMonitor;

class PerformanceMon {
public:
    static constexpr uint32_t kDirSend = 1;
    static constexpr uint32_t kDirReceive = 2;

    PerformanceMon();
    virtual ~PerformanceMon() {}

    void resetPerformanceMon(LogBase& log);
    void beginPerformanceChunk(LogBase& log);
    void updatePerformance32(uint32_t n, ProgressMonitor* pm, LogBase& log);
    // Adds a x b bytes (a count of fixed-size units).
    void updatePerformance32_2(uint32_t a, uint32_t b, ProgressMonitor* pm, LogBase& log);
    void forcePerfUpdate(ProgressMonitor* pm, LogBase& log);
    void endPerformanceChunk(ProgressMonitor* pm, LogBase& log);

private:
    void checkFireEvent(bool forced, ProgressMonitor* pm, LogBase& log);
    void resetCounters();

    uint64_t m_totalMs;
    uint64_t m_totalBytes;
    uint32_t m_chunkStart;
    uint64_t m_chunkBytes;
    uint32_t m_lastCheckTime;
    uint64_t m_lastByteCount;
    uint64_t m_lastRate;
    uint32_t m_minIntervalMs;

public:
    // 1 = send, anything else receive; set by the owner right after construction.
    uint32_t m_direction;
};
