// Jobs of one operation spread over the task thread pool. The thread that
// runs the operation submits jobs and takes their results in its own order;
// helper tasks on the pool run queued jobs meanwhile. A job nobody has
// started when the caller needs it runs on the caller, so the work always
// completes, with no helper at all (one core, MaxThreads reached, the pool
// stopped), and never waits on a pool that cannot give it a worker.
#pragma once

#include <atomic>
#include <memory>

class LogBase;
class ProgressMonitor;

// One piece of work. run() may be called on any thread; it touches only
// what the job owns or what stays unchanged until the job is done (never
// the caller's log, progress monitor or output).
class _vnWorkJob {
public:
    _vnWorkJob();
    virtual ~_vnWorkJob();
    virtual void run() = 0;

    bool isDone() const { return m_state.load(std::memory_order_acquire) == kDone; }

private:
    friend class _vnWorkGroup;
    friend struct _vnWorkGroupState;
    static constexpr int kIdle = 0;
    static constexpr int kQueued = 1;
    static constexpr int kRunning = 2;
    static constexpr int kDone = 3;
    std::atomic<int> m_state;

    _vnWorkJob(const _vnWorkJob&) = delete;
    _vnWorkJob& operator=(const _vnWorkJob&) = delete;
};

struct _vnWorkGroupState;

class _vnWorkGroup {
public:
    // threads: how many threads may run jobs at once, the caller's included;
    // below 1 counts as 1 (everything on the caller, no helper started).
    explicit _vnWorkGroup(int threads);
    // Drops the jobs nobody started and waits for the running ones.
    ~_vnWorkGroup();

    // The threads an operation may use: the processors this process may run
    // on, within Global MaxThreads; 1 once the pool has been stopped.
    static int availableThreads();

    int threads() const { return m_threads; }

    // Queues a job (the caller keeps it, and keeps it alive until it is
    // done or finish() has returned) and starts a helper when none is free.
    void submit(_vnWorkJob* job);
    // Returns once the job is done: runs it here when no helper has taken
    // it, otherwise runs other queued jobs or waits. While waiting it asks
    // the monitor for an abort every heartbeat; false on an abort (the job
    // may still be running: finish() before freeing it).
    bool wait(_vnWorkJob* job, ProgressMonitor* pm, LogBase& log);
    // Takes a job back: out of the queue when nobody started it (it stays
    // not done), otherwise once it is done; afterwards it may be freed.
    void withdraw(_vnWorkJob* job);
    // Drops the queued jobs nobody started (they stay not done) and returns
    // once no job of this group is running anywhere.
    void finish();

    // Helper tasks that were handed to the pool (for tests).
    int helpersStarted() const;

private:
    _vnWorkGroup(const _vnWorkGroup&) = delete;
    _vnWorkGroup& operator=(const _vnWorkGroup&) = delete;

    void startHelper();

    int m_threads;
    std::shared_ptr<_vnWorkGroupState> m_state;
};
