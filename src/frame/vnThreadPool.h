// The process-wide task pool: one pool thread hands waiting tasks to up to
// MaxThreads worker threads, created on demand and trimmed after a minute of
// idleness once more than ten exist. Created by the first Run of a task or
// chain; cleanupMemory stops it for good.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ExtPtrArrayRc.h"
#include "core/VornCritSec.h"
#include "frame/vnThreadPoolLogFile.h"

class _clsTaskBase;
class _vnSemaphore;
class _vnThread;
class LogBase;
class XString;
class StringBuffer;

class _vnThreadPool : public VornCritSec {
public:
    static constexpr int kDefaultThreadPoolSize = 100;
    static constexpr uint32_t kIdleStopMs = 60000;
    static constexpr int kMinWorkersForIdleStop = 11;

    _vnThreadPool();
    ~_vnThreadPool() override;

    // The pool, created (with its thread) on first use; null after
    // cleanupMemory or when it cannot be made (the reason goes to log).
    static _vnThreadPool* checkCreateThreadPool(LogBase& log);
    // Appends the task with one reference, state "queued", wakes the pool.
    bool queueNewTask(_clsTaskBase* task, LogBase* log);
    // Stops the pool for good (its waiting tasks become "canceled") and
    // forgets the log path. For the end of the process.
    static void cleanupMemory();
    // Wakes the pool thread as a worker does after each task.
    void taskFinished();

    // ---- process-wide settings ----
    // MaxThreads, kept within 1 ... 500.
    static void setThreadPoolSize(int n);
    static int getThreadPoolSize();
    // Null or empty turns the log file off.
    static void setThreadPoolLogPath(const char* utf8Path);
    // False (and out empty) when no path is set.
    static bool getThreadPoolLogPath(XString& out);
    // The same as UTF-8 for the log-file writer.
    static bool copyThreadPoolLogPath(StringBuffer& out);

    // ---- used by the worker threads ----
    static bool poolExists();
    // Gives the pool semaphore a green light when the pool still exists.
    static void signalPool();
    // The pool's millisecond tick (Psdk::getTickCount unless replaced).
    typedef uint32_t (*TickSource)();
    static void setTickSource(TickSource fn);
    static uint32_t tickNow();

    // ---- introspection (tests, diagnostics) ----
    static int numWorkerThreads();
    static int numWaitingTasks();
    static bool isFinalized() { return m_threadPoolFinalized.load(); }

    // The thread procedure's body.
    void runThreadPool();

    static std::atomic<_vnThreadPool*> m_threadPool;
    static std::atomic<bool> m_initialized;
    static std::atomic<bool> m_initializing;
    static std::atomic<bool> m_threadPoolFinalized;
    static std::atomic<int> m_threadPoolSize;

private:
    bool handleNewWork();
    void stopOldIdleThreads();
    _vnThread* createWorkerThread();
    // The first worker (creation order) free for a task; under the lock.
    _vnThread* findIdleWorker();
    void shutdownThreadPool();
    bool startupThreadPool(LogBase& log);
    // Workers whose thread is still alive, each with a reference.
    void waitForIdleWorkersToExit(ExtPtrArrayRc& workers);

    _vnSemaphore* m_semaphore;
    std::atomic<bool> m_shutdownRequested;
    std::atomic<bool> m_shutdownDone;
    int m_nextThreadNum;
    ExtPtrArrayRc m_workers;
    ExtPtrArrayRc m_waitingTasks;
    _vnThreadPoolLogFile m_log;
    // Set by the pool thread as its last touch of this object.
    std::atomic<bool> m_poolThreadExited;
    std::atomic<bool> m_poolThreadStarted;
};
