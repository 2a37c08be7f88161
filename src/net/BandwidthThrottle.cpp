/*
 * Charges packets to one-second buckets and sleeps when the bytes of the window would go out
 * faster than the limit allows. waitForGo measures the window before it adds the new packet, then
 * compares the time all those bytes need at the limit with the time since the oldest live bucket
 * began. It leaves the index of the charged bucket behind, through which adjustLastBucket can
 * correct the charge later.
 */
#include "net/BandwidthThrottle.h"

#include "core/Psdk.h"
#include "frame/ProgressMonitor.h"

BandwidthThrottle::BandwidthThrottle() : m_maxBytesPerSec(0), m_lastBucket(0) {}

void BandwidthThrottle::clearAll()
{
    for (BandwidthBucket& b : m_buckets)
        b.clear();
}

uint64_t BandwidthThrottle::getCurrentBytesPerSecond2(uint64_t& bytes, uint32_t& oldest)
{
    bytes = 0;
    oldest = 0;
    uint32_t now = ProgressMonitor::tickNow();
    if (now < kWindowMs)
        return 0;
    bool any = false;
    for (BandwidthBucket& b : m_buckets) {
        if (b.m_byteCount == 0 || b.m_startTick == 0)
            continue;
        if (now - b.m_startTick > kWindowMs || b.m_startTick > now) {
            b.clear();
            continue;
        }
        bytes += b.m_byteCount;
        if (!any || b.m_startTick < oldest)
            oldest = b.m_startTick;
        any = true;
    }
    if (bytes == 0 || now < oldest)
        return 0;
    uint64_t elapsed = now - oldest;
    // The floor of 20 ms avoids a division by zero: 1000 bytes charged in this very tick give 1000
    // * 1000 / 20 = 50000 bytes per second.
    if (elapsed < 20)
        elapsed = 20;
    return bytes * 1000 / elapsed;
}

uint64_t BandwidthThrottle::getCurrentBytesPerSecond()
{
    uint64_t bytes = 0;
    uint32_t oldest = 0;
    return getCurrentBytesPerSecond2(bytes, oldest);
}

void BandwidthThrottle::adjustLastBucket(int64_t difference)
{
    if (m_lastBucket >= (uint32_t)kNumBuckets)
        return;
    BandwidthBucket& b = m_buckets[m_lastBucket];
    int64_t v = (int64_t)b.m_byteCount + difference;
    b.m_byteCount = v < 0 ? 0 : (uint64_t)v;
}

bool BandwidthThrottle::waitForGo(uint32_t numBytes, ProgressMonitor* monitor)
{
    if (m_maxBytesPerSec <= 0 || numBytes == 0)
        return false;

    uint64_t total = 0;
    uint32_t oldest = 0;
    getCurrentBytesPerSecond2(total, oldest);
    uint32_t now = ProgressMonitor::tickNow();
    if (now < oldest) {
        // The tick count wrapped: the history says nothing any more.
        clearAll();
        return false;
    }

    int chosen = -1;
    for (int i = 0; i < kNumBuckets; ++i) {
        BandwidthBucket& b = m_buckets[i];
        if (b.m_startTick == 0)
            continue;
        if (b.m_startTick > now) {
            b.clear();
            continue;
        }
        // A bucket takes charges for 1000 ms after its first one; then an unused bucket is
        // started.
        if (now - b.m_startTick <= 1000) {
            chosen = i;
            break;
        }
    }
    if (chosen < 0) {
        for (int i = 0; i < kNumBuckets; ++i) {
            if (m_buckets[i].m_startTick == 0) {
                chosen = i;
                m_buckets[i].m_startTick = now;
                m_buckets[i].m_byteCount = 0;
                break;
            }
        }
    }
    if (chosen < 0) {
        clearAll();
        return false;
    }
    m_buckets[chosen].m_byteCount += numBytes;
    m_lastBucket = (uint32_t)chosen;

    // At a limit of 1000, 3000 bytes in the window and a packet of 500 need 3500 ms; if the oldest
    // bucket began 2000 ms ago, the wait is 1500 ms. An empty window leaves oldest at 0, so hadMs
    // is the whole tick count.
    int64_t needMs = ((int64_t)numBytes + (int64_t)total) * 1000 / m_maxBytesPerSec;
    int64_t hadMs = (int64_t)now - (int64_t)oldest;
    if (needMs <= hadMs)
        return false;
    int64_t wait = needMs - hadMs;
    if (wait > kMaxWaitMs)
        wait = kMaxWaitMs;

    uint32_t hb = monitor ? monitor->get_HeartbeatMs() : 0;
    // Sleeping in heartbeat slices lets abortCheck run in between; a wait shorter than one
    // heartbeat is slept in one go.
    if (hb != 0 && (int64_t)hb <= wait) {
        while (wait > 0) {
            int64_t slice = wait < (int64_t)hb ? wait : (int64_t)hb;
            Psdk::sleepMs((int)slice);
            wait -= slice;
            if (monitor->abortCheck())
                return true;
        }
        return false;
    }
    Psdk::sleepMs((int)wait);
    return false;
}
