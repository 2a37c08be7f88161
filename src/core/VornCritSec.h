// The library's one lock type (recursive) and its scope guard.
#pragma once

#include <atomic>
#include <cstdint>

// Under ThreadSanitizer the lock is announced as a reentrant mutex, so lock
// orders and the happens-before of each handoff are checked as for a
// pthread mutex (and the lock's own atomics are not).
#if defined(__SANITIZE_THREAD__)
#define VN_CS_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VN_CS_TSAN 1
#endif
#endif
#ifdef VN_CS_TSAN
#include <sanitizer/tsan_interface.h>
#define VN_CS_NOTE(call) call
#else
#define VN_CS_NOTE(call) ((void)0)
#endif

// A recursive lock on one futex word. Every public call of every object
// takes at least one, so the uncontended paths are inline and cost one
// atomic read-modify-write each way: no call into the C library, no
// dispatch on a mutex kind. The owner is this thread's thread pointer,
// which only the owning thread can find there, so a relaxed read of it
// tells a thread whether it already holds the lock.
class VornCritSec {
public:
    static constexpr uint32_t kMagic = 0xCBCB2903;

    VornCritSec();
    virtual ~VornCritSec();

    VornCritSec(const VornCritSec&) = delete;
    VornCritSec& operator=(const VornCritSec&) = delete;

    void enterCriticalSection()
    {
        if (m_csMagic != kMagic) {
            reportBad();
            return;
        }
        VN_CS_NOTE(__tsan_mutex_pre_lock(this, 0));
        const void* me = self();
        if (!enterWithoutWait(me)) {
            waitForLock();
            m_owner.store(me, std::memory_order_relaxed);
            m_depth = 1;
        }
        VN_CS_NOTE(__tsan_mutex_post_lock(this, 0, 0));
    }

    // Leaving a lock this thread does not hold does nothing.
    void leaveCriticalSection()
    {
        if (m_csMagic != kMagic) {
            reportBad();
            return;
        }
        if (m_owner.load(std::memory_order_relaxed) != self())
            return;
        VN_CS_NOTE(__tsan_mutex_pre_unlock(this, 0));
        if (--m_depth == 0) {
            m_owner.store(nullptr, std::memory_order_relaxed);
            if (m_state.exchange(kFree, std::memory_order_release) == kWaited)
                wakeOne();
        }
        VN_CS_NOTE(__tsan_mutex_post_unlock(this, 0));
    }

    // Takes the lock only when that needs no wait (held by this thread
    // already counts); false otherwise.
    bool tryEnterCriticalSection();

    static VornCritSec* createNewCritSec();

    uint32_t m_csMagic;

private:
    // Free, held, held with a thread (perhaps) asleep on the word.
    enum : int { kFree = 0, kHeld = 1, kWaited = 2 };

    static const void* self()
    {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__aarch64__)) && (__GNUC__ >= 11 || defined(__clang__))
        return __builtin_thread_pointer();
#else
        return selfSlow();
#endif
    }
    static const void* selfSlow();
    // Enters again when this thread holds the lock, or takes it when free.
    bool enterWithoutWait(const void* me)
    {
        if (m_owner.load(std::memory_order_relaxed) == me) {
            ++m_depth;
            return true;
        }
        int free = kFree;
        if (!m_state.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        m_owner.store(me, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }
    void waitForLock();
    void wakeOne();
    static void reportBad();

    std::atomic<int> m_state{kFree};
    std::atomic<const void*> m_owner{nullptr};
    // Read and written by the owner only.
    unsigned m_depth = 0;
};

// Holds a lock for the length of a scope; a null lock means "no locking".
class CritSecExitor {
public:
    static constexpr uint32_t kMagic = 0x7521A004;

    CritSecExitor() : m_exitorMagic(kMagic), m_cs(nullptr) {}
    explicit CritSecExitor(VornCritSec* cs) : m_exitorMagic(kMagic), m_cs(cs)
    {
        if (m_cs)
            m_cs->enterCriticalSection();
    }
    virtual ~CritSecExitor();

    CritSecExitor(const CritSecExitor&) = delete;
    CritSecExitor& operator=(const CritSecExitor&) = delete;

    uint32_t m_exitorMagic;
    VornCritSec* m_cs;
};
