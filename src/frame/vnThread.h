// One worker thread of the task pool: it sleeps on its own semaphore, runs
// the task the pool thread hands it, and reports back when it is idle.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/RefCountedObject.h"
#include "frame/vnThreadPoolLogFile.h"

class _clsTaskBase;
class _vnSemaphore;

class _vnThread : public RefCountedObject {
public:
    enum State {
        kStateNone = 0,
        kStateEnded = 1,
        kStateDestroying = 2,
        kStateRunningTask = 3,
        kStateWaiting = 4,
        kStateAwake = 5
    };

    explicit _vnThread(int threadNum);
    ~_vnThread() override;

    // Holds one reference; null when the object or its semaphore cannot be
    // made.
    static _vnThread* createNewThreadObject(int threadNum, LogBase& log);

    // Starts VnWorkerThread on this object.
    bool startThread();
    bool isTaskRunning() const { return m_currentTask.load() != nullptr; }
    bool hasTask() const { return m_currentTask.load() != nullptr; }

    // Takes over the caller's reference of task (released on failure).
    bool startTask(_clsTaskBase* task);
    bool giveGreenLight();
    void requestStop() { m_stopRequested.store(true); }

    // The thread procedure's loop.
    void runThread();

    int getThreadNum() const { return m_threadNum; }
    int getState() const { return m_state.load(); }
    bool getStarted() const { return m_started.load(); }
    bool getExited() const { return m_exited.load(); }
    bool getStopRequested() const { return m_stopRequested.load(); }
    uint32_t getLastTaskFinished() const { return m_lastTaskFinished.load(); }

private:
    // Runs (or drops) the current task after a green light.
    void handleGreenLight();
    void exitThread();

    _vnThreadPoolLogFile m_log;
    // Stored by the pool thread, cleared by the worker.
    std::atomic<_clsTaskBase*> m_currentTask;
    _vnSemaphore* m_semaphore;
    int m_threadNum;
    std::atomic<bool> m_stopRequested;
    std::atomic<bool> m_exited;
    std::atomic<bool> m_started;
    // Pool tick when the last task finished; 0 = never.
    std::atomic<uint32_t> m_lastTaskFinished;
    std::atomic<int> m_state;
};
