#include "frame/vnSemaphore.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <pthread.h>

#include "frame/LogBase.h"

// A count guarded by a mutex, with a condition variable on the monotonic
// clock so that a change of the wall clock cannot stretch or cut a wait.
struct _vnSemaphore::Platform {
    pthread_mutex_t mutex;
    pthread_cond_t cond;
    uint32_t count;
    bool ok;

    Platform() : count(0), ok(false)
    {
        if (pthread_mutex_init(&mutex, nullptr) != 0)
            return;
        pthread_condattr_t attr;
        if (pthread_condattr_init(&attr) != 0) {
            pthread_mutex_destroy(&mutex);
            return;
        }
        pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
        int rc = pthread_cond_init(&cond, &attr);
        pthread_condattr_destroy(&attr);
        if (rc != 0) {
            pthread_mutex_destroy(&mutex);
            return;
        }
        ok = true;
    }

    ~Platform()
    {
        if (!ok)
            return;
        pthread_cond_destroy(&cond);
        pthread_mutex_destroy(&mutex);
    }

    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
};

_vnSemaphore::_vnSemaphore() : m_platform(nullptr), m_pending(0) {}

_vnSemaphore::~_vnSemaphore()
{
    delete m_platform;
    m_platform = nullptr;
    m_pending.store(0);
}

_vnSemaphore* _vnSemaphore::createNewSemaphore(int initial, LogBase& log)
{
    _vnSemaphore* s = new (std::nothrow) _vnSemaphore();
    if (!s)
        return nullptr;
    s->initSemaphore(initial, log);
    return s;
}

bool _vnSemaphore::initSemaphore(int initial, LogBase&)
{
    delete m_platform;
    m_platform = nullptr;
    m_pending.store(0);

    Platform* p = new (std::nothrow) Platform();
    if (p && !p->ok) {
        delete p;
        p = nullptr;
    }
    if (!p)
        return true;  // every later call reports "No semaphore."
    const uint32_t start = initial == 1 ? 1 : 0;
    p->count = start;
    m_pending.store(start);
    m_platform = p;
    return true;
}

bool _vnSemaphore::giveGreenLight(LogBase& log)
{
    Platform* p = m_platform;
    if (!p) {
        log.LogError("No semaphore.");
        return false;
    }
    pthread_mutex_lock(&p->mutex);
    if (p->count < kMaxPending) {
        ++p->count;
        m_pending.store(p->count);
        pthread_cond_signal(&p->cond);
    }
    pthread_mutex_unlock(&p->mutex);
    return true;
}

bool _vnSemaphore::waitForGreenLight(long long ms, bool& timedOut, LogBase& log)
{
    timedOut = false;
    Platform* p = m_platform;
    if (!p) {
        log.LogError("No semaphore.");
        return false;
    }
    if (ms < 0)
        ms = 0;

    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += static_cast<time_t>(ms / 1000);
    deadline.tv_nsec += static_cast<long>((ms % 1000) * 1000000);
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }

    pthread_mutex_lock(&p->mutex);
    while (p->count == 0) {
        if (ms == 0)
            break;
        int rc = pthread_cond_timedwait(&p->cond, &p->mutex, &deadline);
        if (rc == ETIMEDOUT)
            break;
        if (rc != 0 && rc != EINTR) {
            pthread_mutex_unlock(&p->mutex);
            return false;
        }
    }
    bool got = false;
    if (p->count > 0) {
        --p->count;
        m_pending.store(p->count);
        got = true;
    }
    pthread_mutex_unlock(&p->mutex);
    if (!got)
        timedOut = true;
    return got;
}
