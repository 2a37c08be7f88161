#include "frame/vnWorkGroup.h"

#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>

#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/clsTaskBase.h"
#include "frame/vnThreadPool.h"

// What the caller and the helpers share; the helpers hold it too, so a
// helper the pool starts after the operation ended finds it closed.
struct _vnWorkGroupState {
    std::mutex mu;
    std::condition_variable work;   // helpers: a job was queued, or the group closed
    std::condition_variable done;   // the caller: a job finished
    std::deque<_vnWorkJob*> queue;
    int running = 0;
    int idleHelpers = 0;
    int helpersStarted = 0;   // handed to the pool
    int helpersArrived = 0;   // running their loop
    bool closed = false;
    bool noPool = false;

    // Runs one job taken off the queue, with mu held on entry and on return.
    void runJob(_vnWorkJob* job, std::unique_lock<std::mutex>& lock)
    {
        job->m_state.store(_vnWorkJob::kRunning, std::memory_order_relaxed);
        ++running;
        lock.unlock();
        job->run();
        lock.lock();
        job->m_state.store(_vnWorkJob::kDone, std::memory_order_release);
        --running;
        done.notify_all();
    }

    void helperLoop()
    {
        std::unique_lock<std::mutex> lock(mu);
        ++helpersArrived;
        for (;;) {
            while (!closed && queue.empty()) {
                ++idleHelpers;
                work.wait(lock);
                --idleHelpers;
            }
            if (closed)
                return;
            _vnWorkJob* job = queue.front();
            queue.pop_front();
            runJob(job, lock);
        }
    }
};

namespace {

// A helper on the task pool: takes queued jobs until the group closes.
class WorkHelperTask : public _clsTaskBase {
public:
    explicit WorkHelperTask(std::shared_ptr<_vnWorkGroupState> state) : m_group(std::move(state)) {}
    bool callTaskFunction(LogBase*) override
    {
        m_group->helperLoop();
        return true;
    }

private:
    std::shared_ptr<_vnWorkGroupState> m_group;
};

int processorsAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        int n = CPU_COUNT(&set);
        if (n > 0)
            return n;
    }
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace

_vnWorkJob::_vnWorkJob() : m_state(kIdle) {}

_vnWorkJob::~_vnWorkJob() {}

_vnWorkGroup::_vnWorkGroup(int threads)
    : m_threads(threads < 1 ? 1 : threads), m_state(std::make_shared<_vnWorkGroupState>())
{
}

_vnWorkGroup::~_vnWorkGroup()
{
    finish();
}

int _vnWorkGroup::availableThreads()
{
    if (_vnThreadPool::isFinalized())
        return 1;
    int n = processorsAvailable();
    int maxThreads = _vnThreadPool::getThreadPoolSize();
    if (maxThreads < n)
        n = maxThreads;
    return n < 1 ? 1 : n;
}

void _vnWorkGroup::submit(_vnWorkJob* job)
{
    _vnWorkGroupState& s = *m_state;
    bool start = false;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        job->m_state.store(_vnWorkJob::kQueued, std::memory_order_relaxed);
        s.queue.push_back(job);
        // Helpers free now or on their way cover the queue; otherwise one
        // more, while the caller and the helpers stay within the threads.
        const int coming = s.idleHelpers + (s.helpersStarted - s.helpersArrived);
        if (!s.closed && !s.noPool && s.helpersStarted < m_threads - 1 &&
            static_cast<int>(s.queue.size()) > coming) {
            ++s.helpersStarted;
            start = true;
        } else {
            s.work.notify_one();
        }
    }
    if (start)
        startHelper();
}

void _vnWorkGroup::startHelper()
{
    _vnWorkGroupState& s = *m_state;
    LogNull quiet;
    WorkHelperTask* task = new (std::nothrow) WorkHelperTask(m_state);
    _vnThreadPool* pool = task ? _vnThreadPool::checkCreateThreadPool(quiet) : nullptr;
    bool queued = pool && pool->queueNewTask(task, nullptr);
    if (task)
        task->decRefCount();   // the pool holds its own reference when queued
    if (!queued) {
        std::lock_guard<std::mutex> lock(s.mu);
        --s.helpersStarted;
        // No pool to run on: the caller does the work itself from now on.
        s.noPool = true;
    }
}

bool _vnWorkGroup::wait(_vnWorkJob* job, ProgressMonitor* pm, LogBase& log)
{
    _vnWorkGroupState& s = *m_state;
    std::unique_lock<std::mutex> lock(s.mu);
    while (job->m_state.load(std::memory_order_relaxed) != _vnWorkJob::kDone) {
        if (job->m_state.load(std::memory_order_relaxed) == _vnWorkJob::kQueued) {
            for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
                if (*it == job) {
                    s.queue.erase(it);
                    break;
                }
            }
            s.runJob(job, lock);
            continue;
        }
        if (job->m_state.load(std::memory_order_relaxed) != _vnWorkJob::kRunning)
            return false;   // dropped by finish()
        if (!s.queue.empty()) {
            // Another thread has the job; the caller takes the next one
            // meanwhile instead of standing idle.
            _vnWorkJob* other = s.queue.front();
            s.queue.pop_front();
            s.runJob(other, lock);
            continue;
        }
        if (!pm) {
            s.done.wait(lock);
            continue;
        }
        const uint32_t hb = pm->get_HeartbeatMs();
        s.done.wait_for(lock, std::chrono::milliseconds(hb > 0 && hb < 1000 ? hb : 1000));
        if (job->m_state.load(std::memory_order_relaxed) == _vnWorkJob::kDone)
            break;
        // The application's callback runs without the group's lock.
        lock.unlock();
        const bool aborted = pm->abortCheck();
        lock.lock();
        if (aborted) {
            log.LogInfo("Aborted by application while waiting for compressed data.");
            return false;
        }
    }
    return true;
}

void _vnWorkGroup::withdraw(_vnWorkJob* job)
{
    _vnWorkGroupState& s = *m_state;
    std::unique_lock<std::mutex> lock(s.mu);
    if (job->m_state.load(std::memory_order_relaxed) == _vnWorkJob::kQueued) {
        for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
            if (*it == job) {
                s.queue.erase(it);
                break;
            }
        }
        job->m_state.store(_vnWorkJob::kIdle, std::memory_order_relaxed);
        return;
    }
    while (job->m_state.load(std::memory_order_relaxed) == _vnWorkJob::kRunning)
        s.done.wait(lock);
}

void _vnWorkGroup::finish()
{
    _vnWorkGroupState& s = *m_state;
    std::unique_lock<std::mutex> lock(s.mu);
    s.closed = true;
    for (_vnWorkJob* job : s.queue)
        job->m_state.store(_vnWorkJob::kIdle, std::memory_order_relaxed);
    s.queue.clear();
    s.work.notify_all();
    while (s.running > 0)
        s.done.wait(lock);
}

int _vnWorkGroup::helpersStarted() const
{
    std::lock_guard<std::mutex> lock(m_state->mu);
    return m_state->helpersStarted;
}
