/*
 * Holds the out-of-line half of the lock and its scope guard: the futex calls, the try variant and
 * the tag checks. The inline paths in the class reach this code when the compare-and-swap finds
 * the word taken, or when the word they release was marked as waited on.
 */
#include "core/VornCritSec.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <new>

#include "core/Psdk.h"

namespace {

// Only its address is used: two live threads never share it, so it can stand for the owner.
thread_local char t_self;

void futex(std::atomic<int>* word, int op, int value)
{
    syscall(SYS_futex, reinterpret_cast<int*>(word), op, value, nullptr, nullptr, 0);
}

}  // namespace

VornCritSec::VornCritSec() : m_csMagic(kMagic)
{
    VN_CS_NOTE(__tsan_mutex_create(this, __tsan_mutex_write_reentrant | __tsan_mutex_not_static));
}

VornCritSec::~VornCritSec()
{
    if (m_csMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    VN_CS_NOTE(__tsan_mutex_destroy(this, __tsan_mutex_not_static));
    m_csMagic = 0;
}

const void* VornCritSec::selfSlow() { return &t_self; }

void VornCritSec::reportBad() { Psdk::badObjectFound(nullptr); }

// Held by another thread: mark the word as waited on and sleep until it is
// free, then take it still marked, since other sleepers may remain (the
// usual three-state futex lock).
void VornCritSec::waitForLock()
{
    // FUTEX_WAIT returns at once if the word no longer holds kWaited, so a release between the
    // exchange and the call is not slept through.
    while (m_state.exchange(kWaited, std::memory_order_acquire) != kFree)
        futex(&m_state, FUTEX_WAIT_PRIVATE, kWaited);
}

void VornCritSec::wakeOne() { futex(&m_state, FUTEX_WAKE_PRIVATE, 1); }

bool VornCritSec::tryEnterCriticalSection()
{
    if (m_csMagic != kMagic) {
        reportBad();
        return false;
    }
    VN_CS_NOTE(__tsan_mutex_pre_lock(this, __tsan_mutex_try_lock));
    const bool got = enterWithoutWait(self());
    VN_CS_NOTE(__tsan_mutex_post_lock(this, __tsan_mutex_try_lock | (got ? 0 : __tsan_mutex_try_lock_failed), 0));
    return got;
}

VornCritSec* VornCritSec::createNewCritSec() { return new (std::nothrow) VornCritSec(); }

CritSecExitor::~CritSecExitor()
{
    if (m_exitorMagic != kMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    if (m_cs)
        m_cs->leaveCriticalSection();
    m_cs = nullptr;
    m_exitorMagic = 0;
}
