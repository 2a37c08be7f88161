// Tasks run one after another on one pool worker, in append order; with
// StopOnFailedTask the chain stops at the first task whose method failed.
#pragma once

#include <atomic>
#include <mutex>

#include "core/ExtPtrArrayRc.h"
#include "frame/clsTaskBase.h"

class ClsTask;
class ProgressEvent;

class ClsTaskChain : public _clsTaskBase {
public:
    ClsTaskChain();
    ~ClsTaskChain() override;

    // Null when memory is exhausted.
    static ClsTaskChain* createNewCls();

    bool Append(ClsTask& task);
    int get_NumTasks();
    // A new counted reference for the caller, or null.
    ClsTask* GetTask(int i);
    bool get_StopOnFailedTask() const { return m_stopOnFailedTask.load(); }
    void put_StopOnFailedTask(bool stop) { m_stopOnFailedTask.store(stop); }

    bool Run();
    bool RunSynchronously();
    bool Wait(int maxWaitMs, ProgressEvent* ev);
    bool Cancel();

    // Holds the chain's lock for the whole run.
    bool callTaskFunction(LogBase* log) override;

private:
    // The task at i with a reference for the caller; Cancel uses it while a
    // run holds the chain's lock.
    ClsTask* taskRef(int i);

    std::atomic<bool> m_stopOnFailedTask;
    ExtPtrArrayRc m_tasks;
    std::atomic<int> m_currentIndex;
    // Guards m_tasks itself, never held across a task.
    std::mutex m_tasksLock;
};
