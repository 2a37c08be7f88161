// Bytes-per-second limit of one direction of one socket: a five-second
// window of one-second buckets; a packet that would push the window past
// the limit waits until the window has had time enough.
#pragma once

#include <cstdint>

class ProgressMonitor;

class BandwidthBucket {
public:
    BandwidthBucket() : m_startTick(0), m_byteCount(0) {}
    virtual ~BandwidthBucket() {}

    void clear() { m_startTick = 0; m_byteCount = 0; }

    // Tick of the first charge; 0 means unused.
    uint32_t m_startTick;
    uint64_t m_byteCount;
};

class BandwidthThrottle {
public:
    static constexpr int kNumBuckets = 5;
    static constexpr uint32_t kWindowMs = 5000;
    static constexpr uint32_t kMaxWaitMs = 10000;

    BandwidthThrottle();
    virtual ~BandwidthThrottle() {}

    // 0 switches throttling off; the history stays.
    void setMaxBytesPerSec(int limit) { m_maxBytesPerSec = limit; }
    int64_t getMaxBytesPerSec() const { return m_maxBytesPerSec; }

    // Charges numBytes and sleeps as long as the limit asks; true when the
    // monitor reported an abort during the sleep.
    bool waitForGo(uint32_t numBytes, ProgressMonitor* monitor);
    // Adds the signed difference to the bucket charged last (not below 0).
    void adjustLastBucket(int64_t difference);
    // Bytes in the window, the start of its oldest live bucket, and the rate.
    uint64_t getCurrentBytesPerSecond2(uint64_t& bytes, uint32_t& oldest);
    uint64_t getCurrentBytesPerSecond();
    void clearAll();

private:
    BandwidthBucket m_buckets[kNumBuckets];
    int64_t m_maxBytesPerSec;
    uint32_t m_lastBucket;
};
