// Counting semaphore with timed waits, the wake-up signal of the thread pool
// and its workers. At most 9 signals are ever pending, so a burst of
// wake-ups cannot pile up behind threads that are all busy.
#pragma once

#include <atomic>
#include <cstdint>

class LogBase;

class _vnSemaphore {
public:
    static constexpr uint32_t kMaxPending = 9;

    _vnSemaphore();
    virtual ~_vnSemaphore();

    _vnSemaphore(const _vnSemaphore&) = delete;
    _vnSemaphore& operator=(const _vnSemaphore&) = delete;

    // Starts with one signal when initial is 1, none otherwise. Null when
    // memory is exhausted.
    static _vnSemaphore* createNewSemaphore(int initial, LogBase& log);
    // The same on an existing object (pending signals are dropped).
    bool initSemaphore(int initial, LogBase& log);

    // Adds a signal unless 9 are already pending (then still true).
    bool giveGreenLight(LogBase& log);
    // True when a signal was consumed within ms milliseconds (ms <= 0 only
    // looks); false with timedOut set when none came.
    bool waitForGreenLight(long long ms, bool& timedOut, LogBase& log);

    uint32_t getPendingCount() const { return m_pending.load(std::memory_order_relaxed); }
    bool hasPlatformSemaphore() const { return m_platform != nullptr; }

private:
    struct Platform;
    Platform* m_platform;
    // Signals given and not yet consumed by a wait.
    std::atomic<uint32_t> m_pending;
};
