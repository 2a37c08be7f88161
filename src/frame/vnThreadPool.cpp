#include "frame/vnThreadPool.h"

#include <new>
#include <pthread.h>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/clsTaskBase.h"
#include "frame/vnSemaphore.h"
#include "frame/vnThread.h"

std::atomic<_vnThreadPool*> _vnThreadPool::m_threadPool(nullptr);
std::atomic<bool> _vnThreadPool::m_initialized(false);
std::atomic<bool> _vnThreadPool::m_initializing(false);
std::atomic<bool> _vnThreadPool::m_threadPoolFinalized(false);
std::atomic<int> _vnThreadPool::m_threadPoolSize(_vnThreadPool::kDefaultThreadPoolSize);

namespace {

constexpr long long kWaitMs = 1000;

// Guards every use of the pool pointer by a worker, so that cleanupMemory
// cannot delete the pool between a worker's test and its signal. Plain
// pthread mutexes: they have no destructor that could run while a detached
// worker is still finishing at process exit.
pthread_mutex_t g_poolAccess = PTHREAD_MUTEX_INITIALIZER;
// Guards the log path; taken by every log line, also under the pool's lock.
pthread_mutex_t g_logPathLock = PTHREAD_MUTEX_INITIALIZER;
XString* g_threadPoolLogPath = nullptr;

std::atomic<_vnThreadPool::TickSource> g_tickSource(nullptr);

class MutexHolder {
public:
    explicit MutexHolder(pthread_mutex_t& m) : m_m(m) { pthread_mutex_lock(&m_m); }
    ~MutexHolder() { pthread_mutex_unlock(&m_m); }
    MutexHolder(const MutexHolder&) = delete;
    MutexHolder& operator=(const MutexHolder&) = delete;

private:
    pthread_mutex_t& m_m;
};

class PoolAccess : public MutexHolder {
public:
    PoolAccess() : MutexHolder(g_poolAccess) {}
};

class LogPathAccess : public MutexHolder {
public:
    LogPathAccess() : MutexHolder(g_logPathLock) {}
};

void* ThreadPoolThread(void* arg)
{
    static_cast<_vnThreadPool*>(arg)->runThreadPool();
    pthread_exit(nullptr);
    return nullptr;
}

// Detaches the process-wide pool pointer; the caller owns what it gets.
_vnThreadPool* detachPool()
{
    PoolAccess access;
    return _vnThreadPool::m_threadPool.exchange(nullptr);
}

}  // namespace

_vnThreadPool::_vnThreadPool()
    : m_semaphore(nullptr),
      m_shutdownRequested(false),
      m_shutdownDone(false),
      m_nextThreadNum(1),
      m_poolThreadExited(false),
      m_poolThreadStarted(false)
{
}

_vnThreadPool::~_vnThreadPool()
{
    m_workers.removeAllObjects();
    m_waitingTasks.removeAllObjects();
    delete m_semaphore;
    m_semaphore = nullptr;
}

// ---- settings ----

void _vnThreadPool::setThreadPoolSize(int n)
{
    if (n < 1)
        n = 1;
    if (n > 500)
        n = 500;
    m_threadPoolSize.store(n);
}

int _vnThreadPool::getThreadPoolSize() { return m_threadPoolSize.load(); }

void _vnThreadPool::setThreadPoolLogPath(const char* utf8Path)
{
    LogPathAccess access;
    if (!utf8Path || !*utf8Path) {
        delete g_threadPoolLogPath;
        g_threadPoolLogPath = nullptr;
        return;
    }
    if (!g_threadPoolLogPath)
        g_threadPoolLogPath = XString::createNewObject();
    if (g_threadPoolLogPath)
        g_threadPoolLogPath->setFromUtf8(utf8Path);
}

bool _vnThreadPool::getThreadPoolLogPath(XString& out)
{
    out.clear();
    LogPathAccess access;
    if (!g_threadPoolLogPath)
        return false;
    return out.copyFromX(*g_threadPoolLogPath);
}

bool _vnThreadPool::copyThreadPoolLogPath(StringBuffer& out)
{
    out.clear();
    LogPathAccess access;
    if (!g_threadPoolLogPath || g_threadPoolLogPath->isEmpty())
        return false;
    return out.append(g_threadPoolLogPath->getUtf8());
}

void _vnThreadPool::setTickSource(TickSource fn) { g_tickSource.store(fn); }

uint32_t _vnThreadPool::tickNow()
{
    TickSource fn = g_tickSource.load();
    return fn ? fn() : Psdk::getTickCount();
}

// ---- worker side ----

bool _vnThreadPool::poolExists() { return m_threadPool.load() != nullptr; }

void _vnThreadPool::signalPool()
{
    PoolAccess access;
    if (_vnThreadPool* pool = m_threadPool.load())
        pool->taskFinished();
}

void _vnThreadPool::taskFinished()
{
    if (m_semaphore)
        m_semaphore->giveGreenLight(m_log);
}

int _vnThreadPool::numWorkerThreads()
{
    PoolAccess access;
    _vnThreadPool* pool = m_threadPool.load();
    if (!pool)
        return 0;
    CritSecExitor lock(pool);
    return pool->m_workers.getSize();
}

int _vnThreadPool::numWaitingTasks()
{
    PoolAccess access;
    _vnThreadPool* pool = m_threadPool.load();
    if (!pool)
        return 0;
    CritSecExitor lock(pool);
    return pool->m_waitingTasks.getSize();
}

// ---- creation ----

_vnThreadPool* _vnThreadPool::checkCreateThreadPool(LogBase& log)
{
    if (m_threadPoolFinalized.load()) {
        log.LogError("Thread pool has already been finalized.");
        return nullptr;
    }
    if (_vnThreadPool* pool = m_threadPool.load())
        return pool;
    if (m_initialized.load()) {
        log.LogError("Internal error - thread pool initialized but does not exist?");
        return nullptr;
    }

    bool expected = false;
    if (!m_initializing.compare_exchange_strong(expected, true)) {
        // Another thread is creating the pool.
        for (int i = 0; i < 201; ++i) {
            Psdk::sleepMs(5);
            if (i < 200 && !m_initializing.load())
                return m_threadPool.load();
        }
        log.LogError("Gave up waiting for another thread to finish initializing the threadPool thread.");
        return nullptr;
    }

    _vnThreadPool* pool = new (std::nothrow) _vnThreadPool();
    if (pool) {
        pool->m_semaphore = _vnSemaphore::createNewSemaphore(0, log);
        if (!pool->m_semaphore || !pool->m_semaphore->hasPlatformSemaphore()) {
            log.LogError("Failed to create semaphore.");
            delete pool;
            pool = nullptr;
        }
    }
    if (!pool) {
        log.LogError("Failed to allocate threadPool object.");
        m_initializing.store(false);
        return nullptr;
    }

    bool started;
    {
        LogContextExitor ctx(log, "startupThreadPool");
        {
            PoolAccess access;
            m_threadPool.store(pool);
        }
        started = pool->startupThreadPool(log);
    }
    if (!started) {
        log.LogError("Failed to start threadPool thread.");
        // Nothing runs on a pool without its thread: drop it so that a later
        // Run can try again instead of queueing tasks that never start.
        _vnThreadPool* detached = detachPool();
        delete detached;
        m_initializing.store(false);
        return nullptr;
    }
    m_initialized.store(true);
    m_initializing.store(false);
    return pool;
}

bool _vnThreadPool::startupThreadPool(LogBase&)
{
    pthread_t tid;
    if (pthread_create(&tid, nullptr, ThreadPoolThread, this) != 0)
        return false;
    m_poolThreadStarted.store(true);
    pthread_detach(tid);
    return true;
}

bool _vnThreadPool::queueNewTask(_clsTaskBase* task, LogBase* log)
{
    if (!task || !task->isValidCls())
        return false;
    if (!m_semaphore) {
        if (log)
            log->LogError("No semaphore for queueing task on thread pool.");
        return false;
    }
    CritSecExitor lock(this);
    if (m_shutdownRequested.load()) {
        if (log)
            log->LogError("The thread pool has been shut down.");
        return false;
    }
    task->incRefCount();
    if (!m_waitingTasks.appendRefCounted(task)) {
        task->decRefCount();
        if (log)
            log->MemoryAllocFailed(0, 0);
        return false;
    }
    task->setTaskStatus("queued", kTaskQueued);
    LogNull nullLog;
    if (!m_semaphore->giveGreenLight(log ? *log : static_cast<LogBase&>(nullLog))) {
        if (log)
            log->LogError("Failed to give the green light to the thread pool thread.");
        return false;
    }
    return true;
}

// ---- the pool thread ----

void _vnThreadPool::runThreadPool()
{
    m_log.logString(0, "---- Starting threadPool thread ----");
    m_log.logDataInt(0, "threadPoolSize", m_threadPoolSize.load());

    if (!m_semaphore) {
        m_log.logString(0, "Error: No semaphore.");
    } else {
        bool hadTimeout = false;
        while (!m_shutdownRequested.load()) {
            if (!hadTimeout)
                m_log.logString(0, "waiting for green light...");
            bool timedOut = false;
            bool signalled = m_semaphore->waitForGreenLight(kWaitMs, timedOut, m_log);
            if (m_shutdownRequested.load()) {
                m_log.logString(0, "noticed shutdown signal...");
                break;
            }
            if (signalled) {
                if (!handleNewWork()) {
                    m_log.logString(0, "error returned from handling new work...");
                    break;
                }
                stopOldIdleThreads();
            } else if (timedOut) {
                hadTimeout = true;
                // A wake-up can be lost (9 at most are pending, a worker may
                // have been busy when one came); a quiet second is the time to
                // make sure nothing is left waiting beside an idle worker.
                bool stranded;
                {
                    CritSecExitor lock(this);
                    stranded = m_waitingTasks.getSize() > 0 && findIdleWorker() != nullptr;
                }
                if (stranded)
                    m_log.logString(0, "waiting task found after timeout...");
                if (stranded && !handleNewWork()) {
                    m_log.logString(0, "error returned from handling new work...");
                    break;
                }
            } else {
                m_log.logString(0, "failed to wait for green light...");
                break;
            }
        }
    }

    _vnThreadPool* detached = nullptr;
    {
        PoolAccess access;
        _vnThreadPool* current = m_threadPool.load();
        if (current == this) {
            m_threadPool.store(nullptr);
            detached = this;
        }
    }
    if (detached) {
        // Leaving on an error: nobody else will shut this pool down. The
        // object itself is kept, since a thread inside Run may still hold
        // the pointer it got just before the detach.
        shutdownThreadPool();
    }
    m_initialized.store(false);
    m_initializing.store(false);
    m_log.logString(0, "---- Exiting threadPool thread ----");
    // Last touch of this object: cleanupMemory deletes it once this is set.
    m_poolThreadExited.store(true);
}

bool _vnThreadPool::handleNewWork()
{
    _vnThread* worker = nullptr;
    {
        CritSecExitor lock(this);
        if (m_shutdownRequested.load())
            return true;
        int n = m_workers.getSize();
        worker = findIdleWorker();
        if (worker) {
            m_log.logString(0, "found idle thread.");
        } else {
            int maxThreads = m_threadPoolSize.load();
            if (n >= maxThreads) {
                m_log.logString(0, "max number of thread already running.");
                m_log.logDataInt(0, "threadPoolSize", maxThreads);
                return true;
            }
            worker = createWorkerThread();
            if (!worker) {
                m_log.logString(0, "failed to create worker thread.");
                return false;
            }
            if (!m_workers.appendRefCounted(worker)) {
                worker->requestStop();
                worker->giveGreenLight();
                worker->decRefCount();
                return false;
            }
        }
        // Kept alive past the lock even if an idle stop removes it.
        worker->incRefCount();
    }

    // A canceled task is dropped and the next one taken for the same worker:
    // the wake-up that brought it would otherwise be spent on nothing, and
    // the worker left idle beside waiting tasks.
    bool ok = true;
    for (;;) {
        _clsTaskBase* task = nullptr;
        {
            CritSecExitor lock(this);
            if (m_waitingTasks.getSize() > 0)
                task = static_cast<_clsTaskBase*>(m_waitingTasks.removeRefCountedAt(0));
        }
        if (!task) {
            m_log.logString(0, "No waiting tasks, nothing to do.");
            break;
        }
        if (task->isCanceled()) {
            m_log.logString(0, "Task is already canceled, discarding it.");
            task->decRefCount();
            continue;
        }
        m_log.logString(0, "Starting a new task...");
        ok = worker->startTask(task);
        break;
    }
    worker->decRefCount();
    return ok;
}

_vnThread* _vnThreadPool::findIdleWorker()
{
    int n = m_workers.getSize();
    for (int i = 0; i < n; ++i) {
        _vnThread* t = static_cast<_vnThread*>(m_workers.elementAt(i));
        if (!t || t->hasTask() || t->getStopRequested() || t->getExited())
            continue;
        // Awake between two waits counts as idle too: the next green light
        // is kept by the semaphore until its wait takes it.
        int state = t->getState();
        if (state == _vnThread::kStateWaiting || state == _vnThread::kStateAwake)
            return t;
    }
    return nullptr;
}

_vnThread* _vnThreadPool::createWorkerThread()
{
    m_log.logString(0, "Creating worker thread...");
    int num = m_nextThreadNum++;
    _vnThread* t = _vnThread::createNewThreadObject(num, m_log);
    if (!t) {
        m_log.logString(0, "Failed to create worker thread object.");
        return nullptr;
    }
    if (!t->startThread()) {
        m_log.logString(0, "Failed to start worker thread.");
        t->decRefCount();
        m_log.logString(0, "Worker thread did not start.");
        return nullptr;
    }
    m_log.logString(0, "Waiting for worker thread to start...");
    for (int i = 0; i < 1000 && !t->getStarted(); ++i)
        Psdk::sleepMs(1);
    m_log.logString(0, "Worker thread started.");
    return t;
}

void _vnThreadPool::stopOldIdleThreads()
{
    _vnThread* stopped = nullptr;
    {
        CritSecExitor lock(this);
        int n = m_workers.getSize();
        int idx = -1;
        for (int i = n - 1; i >= 0; --i) {
            _vnThread* t = static_cast<_vnThread*>(m_workers.elementAt(i));
            if (t && !t->hasTask()) {
                idx = i;
                break;
            }
        }
        if (idx < 0)
            return;
        _vnThread* t = static_cast<_vnThread*>(m_workers.elementAt(idx));
        uint32_t last = t->getLastTaskFinished();
        if (last == 0 || n < kMinWorkersForIdleStop)
            return;
        uint32_t now = tickNow();
        if (now - last <= kIdleStopMs)
            return;
        m_log.logString(0, "Stopping a thread that has been idle for too long...");
        t->requestStop();
        t->giveGreenLight();
        m_log.logDataInt(0, "numThreadsLeft", n - 1);
        stopped = static_cast<_vnThread*>(m_workers.removeRefCountedAt(idx));
    }
    if (stopped)
        stopped->decRefCount();
}

// ---- shutdown ----

void _vnThreadPool::shutdownThreadPool()
{
    ExtPtrArrayRc workers;
    ExtPtrArrayRc tasks;
    {
        CritSecExitor lock(this);
        m_log.logString(0, "Shutting down thread pool...");
        int n = m_workers.getSize();
        m_log.logDataInt(0, "numExistingThreads", n);
        for (int i = 0; i < n; ++i) {
            _vnThread* t = static_cast<_vnThread*>(m_workers.elementAt(i));
            if (!t)
                continue;
            t->requestStop();
            t->giveGreenLight();
        }
        while (m_workers.getSize() > 0) {
            RefCountedObject* t = m_workers.removeRefCountedAt(0);
            if (t && !workers.appendRefCounted(t))
                t->decRefCount();
        }
        int numWaiting = m_waitingTasks.getSize();
        if (numWaiting > 0) {
            m_log.logString(0, "Canceling waiting tasks...");
            m_log.logDataInt(0, "numWaitingTasks", numWaiting);
        }
        while (m_waitingTasks.getSize() > 0) {
            _clsTaskBase* task = static_cast<_clsTaskBase*>(m_waitingTasks.removeRefCountedAt(0));
            if (!task)
                continue;
            task->setCanceled(true);
            if (!tasks.appendRefCounted(task))
                task->decRefCount();
        }
        m_log.logString(0, "Thread pool shutdown complete.");
        m_shutdownRequested.store(true);
        m_shutdownDone.store(true);
    }

    // Outside the pool's lock: a task's lock may be held by a thread that is
    // waiting for the pool's lock in Run.
    for (int i = 0; i < tasks.getSize(); ++i) {
        _clsTaskBase* task = static_cast<_clsTaskBase*>(tasks.elementAt(i));
        if (task && task->get_StatusInt() == kTaskQueued)
            task->setTaskStatus("canceled", kTaskCanceled);
    }
    tasks.removeAllObjects();
    waitForIdleWorkersToExit(workers);
    workers.removeAllObjects();
}

void _vnThreadPool::waitForIdleWorkersToExit(ExtPtrArrayRc& workers)
{
    // Woken workers end within moments; a worker still running a task is not
    // waited for (the task finishes first).
    for (int round = 0; round < 2000; ++round) {
        bool pending = false;
        for (int i = 0; i < workers.getSize(); ++i) {
            _vnThread* t = static_cast<_vnThread*>(workers.elementAt(i));
            if (t && t->getStarted() && !t->getExited() && !t->hasTask() &&
                t->getState() != _vnThread::kStateRunningTask) {
                pending = true;
                break;
            }
        }
        if (!pending)
            return;
        Psdk::sleepMs(1);
    }
}

void _vnThreadPool::cleanupMemory()
{
    if (m_threadPoolFinalized.load())
        return;
    _vnThreadPool* pool = nullptr;
    {
        PoolAccess access;
        pool = m_threadPool.load();
        if (pool) {
            m_threadPoolFinalized.store(true);
            m_threadPool.store(nullptr);
        }
    }
    if (pool) {
        pool->shutdownThreadPool();
        // Wake the pool thread so it sees the shutdown, then wait until it
        // has let go of the object before deleting it.
        pool->taskFinished();
        bool exited = !pool->m_poolThreadStarted.load();
        for (int i = 0; i < 10000 && !exited; ++i) {
            Psdk::sleepMs(1);
            exited = pool->m_poolThreadExited.load();
        }
        if (exited)
            delete pool;
        // Otherwise the pool thread is stuck somewhere; leaking the object is
        // safer than pulling it from under that thread.
    }
    setThreadPoolLogPath(nullptr);
}
