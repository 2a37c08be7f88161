#include "frame/ClsTaskChain.h"

#include <new>

#include "core/Psdk.h"
#include "frame/ClsTask.h"
#include "frame/ProgressMonitorPtr.h"
#include "frame/vnThreadPool.h"

namespace {

constexpr int kDefaultWaitMs = 600000;

}  // namespace

ClsTaskChain::ClsTaskChain() : m_stopOnFailedTask(true), m_currentIndex(0) {}

ClsTaskChain::~ClsTaskChain()
{
    CritSecExitor lock(this);
    std::lock_guard<std::mutex> guard(m_tasksLock);
    m_tasks.removeAllObjects();
}

ClsTaskChain* ClsTaskChain::createNewCls() { return new (std::nothrow) ClsTaskChain(); }

ClsTask* ClsTaskChain::taskRef(int i)
{
    std::lock_guard<std::mutex> guard(m_tasksLock);
    ClsTask* task = static_cast<ClsTask*>(m_tasks.elementAt(i));
    if (task)
        task->incRefCount();
    return task;
}

bool ClsTaskChain::Append(ClsTask& task)
{
    CritSecExitor lock(this);
    enterSmallContext("Append");
    bool ok = false;
    if (!task.isValidCls()) {
        m_log.LogError("Invalid Vorn object arg.");
    } else if (task.isInChain()) {
        m_log.LogError("Task is already contained in a task chain.");
    } else {
        task.incRefCount();
        {
            std::lock_guard<std::mutex> guard(m_tasksLock);
            ok = m_tasks.appendRefCounted(&task);
        }
        if (ok) {
            task.setInChain(true);
            setTaskStatus(nullptr, kTaskLoaded);
        } else {
            task.decRefCount();
        }
    }
    m_log.LeaveContext();
    return ok;
}

int ClsTaskChain::get_NumTasks()
{
    CritSecExitor lock(this);
    enterSmallContext("NumTasks");
    int n;
    {
        std::lock_guard<std::mutex> guard(m_tasksLock);
        n = m_tasks.getSize();
    }
    m_log.LeaveContext();
    return n;
}

ClsTask* ClsTaskChain::GetTask(int i)
{
    CritSecExitor lock(this);
    enterSmallContext("GetTask");
    ClsTask* task = taskRef(i);
    m_log.LeaveContext();
    return task;
}

bool ClsTaskChain::Run()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Run");
    bool ok = false;
    if (isCanceled()) {
        m_log.LogError("This task chain has already been canceled.");
    } else if (get_StatusInt() != kTaskLoaded) {
        m_log.LogError("A task chain can only be run when it is in the loaded state.");
        m_log.LogData("taskState", statusText(get_StatusInt()));
    } else {
        _vnThreadPool* pool = _vnThreadPool::checkCreateThreadPool(m_log);
        if (!pool)
            m_log.LogError("Failed to get thread pool.");
        else
            ok = pool->queueNewTask(this, &m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsTaskChain::RunSynchronously()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "RunSynchronously");
    bool ok = false;
    if (get_StatusInt() != kTaskLoaded) {
        m_log.LogError("A task chain can only be run when it is in the loaded state.");
        m_log.LogData("taskState", statusText(get_StatusInt()));
    } else {
        ok = callTaskFunction(&m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsTaskChain::callTaskFunction(LogBase* log)
{
    if (!isValidCls())
        return false;
    CritSecExitor lock(this);

    // Cancel makes the same test under m_tasksLock for a queued chain, so a
    // chain canceled while queued never starts.
    bool canceled;
    {
        std::lock_guard<std::mutex> guard(m_tasksLock);
        canceled = isCanceled() || get_StatusInt() == kTaskCanceled;
        if (!canceled)
            m_statusNumber.store(kTaskRunning);
    }
    if (canceled) {
        if (log)
            log->LogInfo("Task chain already canceled.");
        setTaskStatus(nullptr, kTaskCanceled);
        return true;
    }

    int n;
    {
        std::lock_guard<std::mutex> guard(m_tasksLock);
        n = m_tasks.getSize();
    }
    for (int i = 0; i < n; ++i) {
        if (isCanceled()) {
            if (log)
                log->LogInfo("Task chain already canceled.");
            setTaskStatus(nullptr, kTaskCanceled);
            return true;
        }
        m_currentIndex.store(i);
        ClsTask* task = taskRef(i);
        if (!task)
            continue;
        bool ok = task->callTaskFunction(log);
        bool stop = get_StopOnFailedTask() && task->resultCarriesStatus() && !task->getResultStatus();
        task->decRefCount();
        if (!ok) {
            if (log)
                log->LogInfo("Task chain internal failure.");
            setTaskStatus(nullptr, kTaskAborted);
            return false;
        }
        if (stop) {
            setTaskStatus(nullptr, kTaskAborted);
            return false;
        }
    }
    setTaskStatus(nullptr, kTaskCompleted);
    return true;
}

bool ClsTaskChain::Cancel()
{
    LogContextExitor ctx(this, "Cancel");
    m_log.LogDataLong("initialTaskStatus", get_StatusInt());

    int status = get_StatusInt();
    bool ok = false;
    if (status == kTaskQueued) {
        // Not m_mutex: a worker holds that for the whole run, and may be
        // waiting for m_tasksLock to move the chain to "running".
        std::lock_guard<std::mutex> guard(m_tasksLock);
        status = get_StatusInt();
        if (status == kTaskQueued) {
            setCanceled(true);
            m_statusNumber.store(kTaskCanceled);
            ok = true;
        }
    }
    if (!ok && status == kTaskRunning) {
        ClsTask* task = taskRef(m_currentIndex.load());
        if (!task) {
            ok = true;
        } else {
            ok = task->Cancel();
            task->decRefCount();
        }
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsTaskChain::Wait(int maxWaitMs, ProgressEvent* ev)
{
    if (maxWaitMs < 0)
        maxWaitMs = kDefaultWaitMs;
    LogContextExitor ctx(this, "Wait");
    ProgressMonitorPtr pm(ev, static_cast<uint32_t>(get_HeartbeatMs()),
                          static_cast<uint32_t>(get_PercentDoneScale()), 0);
    m_log.LogDataLong("initialTaskStatus", get_StatusInt());

    int status = get_StatusInt();
    if (status == kTaskEmpty || status == kTaskLoaded) {
        logSuccessFailure(false);
        return false;
    }
    uint32_t start = Psdk::getTickCount();
    for (;;) {
        status = get_StatusInt();
        if (status != kTaskQueued && status != kTaskRunning) {
            m_log.LogDataLong("endingTaskStatus", status);
            logSuccessFailure(true);
            return true;
        }
        if (maxWaitMs > 0) {
            uint32_t now = Psdk::getTickCount();
            if (now < start)
                start = now;
            else if (now - start >= static_cast<uint32_t>(maxWaitMs))
                break;
        }
        if (pm.abortCheck()) {
            m_log.LogError("Aborted by app event callback.");
            break;
        }
        Psdk::sleepMs(2);
    }
    logSuccessFailure(false);
    return false;
}
