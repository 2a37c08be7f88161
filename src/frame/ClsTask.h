// One asynchronous call: the implementation object, the task body
// fn_<class>_<method>, its recorded arguments and, once run, its typed
// result, success flag and error text. Run queues it on the thread pool.
#pragma once

#include <atomic>
#include <thread>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/XString.h"
#include "frame/AsyncProgressEvent.h"
#include "frame/clsTaskBase.h"
#include "frame/vnTaskArg.h"

class ClsTask;
class ProgressEvent;

// A task body: unpacks the arguments, calls the method, records the result.
typedef bool (*TaskFunction)(ClsBase* caller, ClsTask* task);

class ClsTask : public _clsTaskBase {
public:
    ClsTask();
    ~ClsTask() override;

    // Null when memory is exhausted.
    static ClsTask* createNewCls();

    // ---- recording, used by the Async twins and by task bodies ----
    // Takes a counted reference to caller; state "loaded" with a caller,
    // "empty" without.
    bool setTaskFunction(ClsBase* caller, TaskFunction body);
    // The task's progress event owns ev from now on.
    bool setAppProgressEvent(ProgressEvent* ev);
    ProgressEvent* getTaskProgressEvent();

    bool pushStringArg(const char* text, bool utf8);
    bool pushStringArgW(const wchar_t* text);
    bool pushStringArgU(const unsigned short* text);
    // Takes ownership of s; false for null.
    bool pushXStringArg(XString* s);
    bool pushIntArg(int v);
    bool pushInt64Arg(long long v);
    bool pushULongArg(unsigned long v);
    bool pushBoolArg(bool v);
    // Takes the buffer's bytes (the buffer is left empty).
    bool pushBinaryArg(DataBuffer& db);
    // A copy of the bytes of its own, wiped when freed: they may be a key.
    bool pushBinaryArg_copy(const DataBuffer& db);
    // Holds a counted reference.
    bool pushObjectArg(ClsBase* obj);

    int getArgType(int i);
    bool getStringArg(unsigned i, XString& out);
    int getIntArg(int i);
    long long getInt64Arg(int i);
    unsigned long getULongArg(int i);
    bool getBoolArg(int i);
    // Moves the argument's bytes out.
    bool getBinaryArg(unsigned i, DataBuffer& out);
    // No new reference.
    ClsBase* getObjectArg(int i);

    void setBoolResult(bool v);
    void setIntResult(int v);
    void setInt64Result(long long v);
    void setULongResult(unsigned long v);
    void setBoolStatusResult(bool ok);
    // The result with its outcome: n >= 0 succeeds, or as ok says.
    void setIntStatusResult(int n);
    void setIntStatusResult(int n, bool ok);
    void setStringResult(bool ok, XString& text);
    void setBinaryResult(bool ok, DataBuffer& bytes);
    // Takes a reference of its own; the body then releases the method's.
    // complete false: the object holds only part of what was asked, and the
    // task does not succeed.
    void setObjectResult(ClsBase* obj, bool complete = true);

    // ---- application operations ----
    bool Run();
    bool RunSynchronously();
    bool Wait(int maxWaitMs, ProgressEvent* ev);
    bool Cancel();

    bool get_TaskSuccess() const { return m_taskSuccess.load(); }
    int get_PercentDone() const { return static_cast<int>(m_progress.getLastPercent()); }
    void get_ResultErrorText(XString& out);
    void get_ResultType(XString& out);
    bool GetResultBool();
    int GetResultInt();
    bool GetResultString(XString& out);
    bool GetResultBytes(DataBuffer& out);
    bool CopyResultBytes(DataBuffer& out);
    // The task keeps its reference; a caller that keeps the object adds one.
    ClsBase* GetResultObject(unsigned classCode);
    // The same object with a counted reference for the caller, taken under
    // the task's lock: another thread that resets the task or replaces its
    // result cannot release the object between the lookup and the reference.
    ClsBase* takeResultObject(unsigned classCode);
    // For a face's LoadTaskResult: false when task has no such result;
    // otherwise true, with adopted set to the object and its new reference,
    // or to null when it is current already (which keeps its one reference).
    static bool adoptResult(ClsBase* task, unsigned classCode, const ClsBase* current, ClsBase*& adopted);

    bool get_KeepProgressLog() const { return m_progress.getKeepProgressLog(); }
    void put_KeepProgressLog(bool keep) { m_progress.setKeepProgressLog(keep); }
    int get_ProgressLogSize();
    bool ProgressInfoName(int i, XString& out);
    bool ProgressInfoValue(int i, XString& out);
    void RemoveProgressInfo(int i);
    void ClearProgressLog();

    // ---- pool, chain and completion-callback plumbing ----
    bool callTaskFunction(LogBase* log) override;

    // Set by the callback bridge around the application's TaskCompleted.
    // The mark belongs to the calling thread: there Run, RunSynchronously,
    // Wait and Cancel return false at once (the callback cannot wait for or
    // restart the task reporting), while other threads are served as usual.
    void setInCompletionCallback(bool inside);
    // Whether the calling thread is the one inside this task's TaskCompleted.
    bool isInCompletionCallback() const;

    bool resultCarriesStatus();
    bool getResultStatus();
    bool isInChain() const { return m_inChain; }
    void setInChain(bool inChain) { m_inChain = inChain; }

    ClsBase* getCaller() const { return m_caller; }

private:
    bool tagOk() const { return m_clsMagic == ClsBaseI::kMagic; }
    bool pushArg(_vnTaskArg* arg);
    _vnTaskArg* argAt(int i);
    // The result of a plain value, carrying no status.
    void setPlainResult();

    ClsBase* m_caller;
    TaskFunction m_body;
    ExtPtrArray m_args;
    _vnTaskArg m_result;
    XString m_resultErrorText;
    std::atomic<bool> m_taskSuccess;
    AsyncProgressEvent m_progress;
    // The thread running this task's TaskCompleted; no thread's id when none.
    std::atomic<std::thread::id> m_completionThread;
    bool m_resultHasStatus;
    bool m_resultStatus;
    bool m_inChain;
};
