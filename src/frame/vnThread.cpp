/*
 * Drives a worker through a one-slot handover: startTask puts a task into m_currentTask and
 * signals the semaphore, then runThread wakes and lets handleGreenLight run or drop it. The slot,
 * state and stop flag are atomics because the pool thread and the worker both touch them. Whoever
 * empties the slot also releases the task's reference. A stop request needs a green light after it
 * to act at once; otherwise it waits for the next timeout.
 */
#include "frame/vnThread.h"

#include <new>
#include <pthread.h>

#include "frame/clsTaskBase.h"
#include "frame/vnSemaphore.h"
#include "frame/vnThreadPool.h"

namespace {

// Bounds each sleep, so a worker that gets no signal still looks about once a second for a stop
// request or a vanished pool.
constexpr long long kWaitMs = 1000;

// Holds a reference to its _vnThread for the length of the thread.
void* VnWorkerThread(void* arg)
{
    _vnThread* t = static_cast<_vnThread*>(arg);
    t->runThread();
    // The reference startThread took for this thread.
    t->decRefCount();
    pthread_exit(nullptr);
    return nullptr;
}

}  // namespace

_vnThread::_vnThread(int threadNum)
    : m_currentTask(nullptr),
      m_semaphore(nullptr),
      m_threadNum(threadNum),
      m_stopRequested(false),
      m_exited(false),
      m_started(false),
      m_lastTaskFinished(0),
      m_state(kStateNone)
{
}

_vnThread::~_vnThread()
{
    m_state.store(kStateDestroying);
    // A task handed over but never taken still carries the reference given to startTask; its
    // status is left unchanged here.
    _clsTaskBase* task = m_currentTask.exchange(nullptr);
    if (task)
        task->decRefCount();
    delete m_semaphore;
    m_semaphore = nullptr;
}

_vnThread* _vnThread::createNewThreadObject(int threadNum, LogBase& log)
{
    _vnThread* t = new (std::nothrow) _vnThread(threadNum);
    if (!t)
        return nullptr;
    t->incRefCount();
    t->m_log.logString(threadNum, "New thread.");
    t->m_semaphore = _vnSemaphore::createNewSemaphore(0, log);
    if (!t->m_semaphore || !t->m_semaphore->hasPlatformSemaphore()) {
        t->m_log.logString(threadNum, "Failed to create semaphore.");
        t->decRefCount();
        return nullptr;
    }
    return t;
}

bool _vnThread::startThread()
{
    // The thread's own reference, released by the thread at its end.
    incRefCount();
    pthread_t tid;
    // The reference is taken before this call because the new thread may finish, and drop it,
    // before pthread_create returns.
    if (pthread_create(&tid, nullptr, VnWorkerThread, this) != 0) {
        decRefCount();
        return false;
    }
    // Never joined; detached so that its resources go when it ends.
    pthread_detach(tid);
    return true;
}

bool _vnThread::startTask(_clsTaskBase* task)
{
    if (!task)
        return false;
    if (!m_semaphore) {
        task->decRefCount();
        return false;
    }
    _clsTaskBase* expected = nullptr;
    // Succeeds only on an empty slot, so a pending task is never overwritten. The slot is filled
    // before the signal, so the worker finds the task when it wakes.
    if (!m_currentTask.compare_exchange_strong(expected, task)) {
        task->decRefCount();
        m_log.logString(m_threadNum, "Task already exists!");
        return false;
    }
    if (!m_semaphore->giveGreenLight(m_log)) {
        m_log.logString(m_threadNum, "Failed to give green light.");
        return false;
    }
    return true;
}

bool _vnThread::giveGreenLight()
{
    if (!m_semaphore)
        return false;
    return m_semaphore->giveGreenLight(m_log);
}

void _vnThread::exitThread()
{
    m_state.store(kStateEnded);
    m_log.logString(m_threadNum, "Exiting thread procedure.");
    // Set last, since waitForIdleWorkersToExit polls this flag to stop waiting for the worker.
    m_exited.store(true);
}

void _vnThread::handleGreenLight()
{
    _clsTaskBase* task = m_currentTask.load();
    if (!task) {
        m_log.logString(m_threadNum, "Received green light, but there is nothing to do...");
        return;
    }
    int status = task->get_StatusInt();
    // A task can be canceled while it waits: still queued but flagged, it becomes canceled without
    // running.
    if (status != kTaskQueued || task->isCanceled()) {
        m_log.logDataStr(m_threadNum, "cannotRunTaskInState", _clsTaskBase::statusText(status));
        if (task->isCanceled() && task->get_StatusInt() != kTaskCanceled)
            task->setTaskStatus("canceled", kTaskCanceled);
        m_currentTask.store(nullptr);
        task->decRefCount();
        // Idle again: the pool may hand out the next task at once.
        if (_vnThreadPool::poolExists()) {
            m_state.store(kStateWaiting);
            _vnThreadPool::signalPool();
        }
        return;
    }

    m_log.logString(m_threadNum, "Calling task function...");
    m_state.store(kStateRunningTask);
    task->callTaskFunction(nullptr);
    // An empty slot alone does not make the worker idle: findIdleWorker also wants the waiting or
    // awake state, stored only after the finish tick.
    m_currentTask.store(nullptr);
    task->decRefCount();
    uint32_t now = _vnThreadPool::tickNow();
    // Zero means never finished, so a tick of 0 is stored as 1. With 5000 stored,
    // stopOldIdleThreads can remove this worker once the tick passes 65000, if at least 11 workers
    // exist.
    m_lastTaskFinished.store(now ? now : 1);
    m_log.logString(m_threadNum, "Task finished.");
    // Marked idle before the pool is told, so that the wake-up this gives
    // finds this worker free and hands it the next waiting task.
    m_state.store(kStateWaiting);
    if (_vnThreadPool::poolExists())
        _vnThreadPool::signalPool();
}

void _vnThread::runThread()
{
    m_log.logString(m_threadNum, "Thread loop starting...");
    m_started.store(true);
    if (!m_semaphore) {
        m_state.store(kStateEnded);
        m_exited.store(true);
        return;
    }
    if (m_stopRequested.load()) {
        exitThread();
        return;
    }

    for (;;) {
        if (!_vnThreadPool::poolExists()) {
            m_log.logString(m_threadNum, "The threadPool thread is gone...");
            m_stopRequested.store(true);
            break;
        }
        m_log.logString(m_threadNum, "Waiting for green light...");
        m_state.store(kStateWaiting);
        bool timedOut = false;
        bool signalled = m_semaphore->waitForGreenLight(kWaitMs, timedOut, m_log);
        m_state.store(kStateAwake);
        if (!signalled) {
            // A plain timeout goes round again, and one with a stop pending leaves the loop. A
            // failed wait sets the stop flag itself, so findIdleWorker no longer picks this
            // worker.
            if (timedOut && !m_stopRequested.load())
                continue;
            if (!timedOut)
                m_stopRequested.store(true);
            break;
        }
        // The signal may have come with requestStop instead of a task; a task found in the slot is
        // then canceled below, not run.
        if (m_stopRequested.load())
            break;
        handleGreenLight();
        if (m_stopRequested.load()) {
            // A task handed out after the stop request never runs.
            _clsTaskBase* task = m_currentTask.exchange(nullptr);
            if (task) {
                m_log.logString(m_threadNum, "Canceled task because thread has been told to exit.");
                task->setTaskStatus("canceled", kTaskCanceled);
                task->decRefCount();
            }
            exitThread();
            return;
        }
    }

    m_log.logString(m_threadNum, "Noticed exit-thread signal.");
    _clsTaskBase* task = m_currentTask.exchange(nullptr);
    if (task) {
        m_log.logString(m_threadNum, "Canceled task because thread has been told to exit.");
        task->setTaskStatus("canceled", kTaskCanceled);
        task->decRefCount();
    }
    exitThread();
}
