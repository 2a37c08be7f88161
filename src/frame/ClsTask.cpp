/*
 * Records a method call as a caller object, a function and a list of owned arguments, runs it on
 * the thread pool or on the calling thread, and keeps the outcome for the application. The usual
 * order is setTaskFunction, the push calls, Run or RunSynchronously, Wait, and then the result
 * getters. The function gets the task itself, reads its arguments from it and stores its result in
 * it. Cancel and callTaskFunction settle on the task's lock whether a queued task still starts.
 */
#include "frame/ClsTask.h"

#include <new>

#include "core/Psdk.h"
#include "frame/ProgressMonitorPtr.h"
#include "frame/clsBaseHolder.h"
#include "frame/vnThreadPool.h"

namespace {

// Ten minutes, used by Wait for a negative limit. A limit of 0 is kept and means no time limit.
constexpr int kDefaultWaitMs = 600000;

// Releases one reference at scope end.
class RefHolder {
public:
    // Takes a reference of its own instead of adopting the caller's, so the count is the same
    // before and after the scope. Null is accepted and does nothing.
    explicit RefHolder(RefCountedObject* obj) : m_obj(obj)
    {
        if (m_obj)
            m_obj->incRefCount();
    }
    ~RefHolder()
    {
        if (m_obj)
            m_obj->decRefCount();
    }
    // Copying is barred because two holders would give back the same reference.
    RefHolder(const RefHolder&) = delete;
    RefHolder& operator=(const RefHolder&) = delete;

private:
    RefCountedObject* m_obj;
};

}  // namespace

ClsTask::ClsTask()
    : m_caller(nullptr),
      m_body(nullptr),
      m_taskSuccess(false),
      m_completionThread(std::thread::id()),
      m_resultHasStatus(false),
      m_resultStatus(true),
      m_inChain(false)
{
    // The list deletes the arguments it holds, so one that was appended must not be deleted
    // elsewhere.
    m_args.m_ownsObjects = true;
}

ClsTask::~ClsTask()
{
    // The member is cleared before the reference goes, because decRefCount may destroy the caller
    // and run its destructor.
    ClsBase* caller = m_caller;
    m_caller = nullptr;
    if (caller)
        caller->decRefCount();
}

ClsTask* ClsTask::createNewCls() { return new (std::nothrow) ClsTask(); }

// ---- recording ----

bool ClsTask::setTaskFunction(ClsBase* caller, TaskFunction body)
{
    if (!tagOk())
        return false;
    // References are taken and dropped outside the task's lock: a running
    // body holds the caller's lock while it reads its arguments.
    if (caller)
        caller->incRefCount();
    // The new reference is already taken and the old one is dropped last, so passing the same
    // caller again cannot bring its count to 0 in between.
    ClsBase* old;
    {
        CritSecExitor lock(this);
        old = m_caller;
        m_caller = caller;
        m_body = body;
        // A null caller makes the task empty again, and Run and RunSynchronously then refuse it.
        setTaskStatus(nullptr, m_caller ? kTaskLoaded : kTaskEmpty);
    }
    if (old)
        old->decRefCount();
    return true;
}

bool ClsTask::setAppProgressEvent(ProgressEvent* ev) { return m_progress.setAppProgressEvent(ev); }

ProgressEvent* ClsTask::getTaskProgressEvent() { return &m_progress; }

bool ClsTask::pushArg(_vnTaskArg* arg)
{
    if (!arg)
        return false;
    CritSecExitor lock(this);
    // pushArg owns arg whatever happens: the list keeps it, or it is deleted here. Callers must
    // not touch it after the call.
    if (!m_args.appendObject(arg)) {
        VornObject::deleteObject(arg);
        return false;
    }
    return true;
}

bool ClsTask::pushStringArg(const char* text, bool utf8)
{
    XString* s = XString::createNewObject();
    if (!s)
        return false;
    // Null text is recorded as an empty string argument, which keeps the positions of the later
    // arguments.
    if (text && !s->setFromDual(text, utf8)) {
        VornObject::deleteObject(s);
        return false;
    }
    return pushXStringArg(s);
}

bool ClsTask::pushStringArgW(const wchar_t* text)
{
    XString* s = XString::createNewObject();
    if (!s)
        return false;
    if (text && !s->setFromWideStr(text)) {
        VornObject::deleteObject(s);
        return false;
    }
    return pushXStringArg(s);
}

bool ClsTask::pushStringArgU(const unsigned short* text)
{
    XString* s = XString::createNewObject();
    if (!s)
        return false;
    if (text && !s->setFromUtf16_xe(text)) {
        VornObject::deleteObject(s);
        return false;
    }
    return pushXStringArg(s);
}

bool ClsTask::pushXStringArg(XString* s)
{
    if (!s)
        return false;
    // s is owned from here on: deleted when no argument object can be made, otherwise handed to
    // that object. The string push methods therefore return this result without cleaning up
    // themselves.
    _vnTaskArg* arg = _vnTaskArg::createNewObject();
    if (!arg) {
        VornObject::deleteObject(s);
        return false;
    }
    arg->setString(s);
    return pushArg(arg);
}

bool ClsTask::pushIntArg(int v)
{
    _vnTaskArg* arg = _vnTaskArg::createNewObject();
    if (!arg)
        return false;
    arg->setInt(v);
    return pushArg(arg);
}

bool ClsTask::pushInt64Arg(long long v)
{
    _vnTaskArg* arg = _vnTaskArg::createNewObject();
    if (!arg)
        return false;
    arg->setInt64(v);
    return pushArg(arg);
}

bool ClsTask::pushULongArg(unsigned long v)
{
    _vnTaskArg* arg = _vnTaskArg::createNewObject();
    if (!arg)
        return false;
    arg->setULong(v);
    return pushArg(arg);
}

bool ClsTask::pushBoolArg(bool v)
{
    _vnTaskArg* arg = _vnTaskArg::createNewObject();
    if (!arg)
        return false;
    arg->setBool(v);
    return pushArg(arg);
}

bool ClsTask::pushBinaryArg(DataBuffer& db)
{
    DataBuffer* owned = new (std::nothrow) DataBuffer();
    if (!owned)
        return false;
    _vnTaskArg* arg = _vnTaskArg::createNewObject();
    // takeData gets the caller's own buffer, so db cannot be counted on to keep its bytes.
    // pushBinaryArg_copy reads from a const buffer instead.
    if (!arg || !owned->takeData(db)) {
        VornObject::deleteObject(owned);
        VornObject::deleteObject(arg);
        return false;
    }
    arg->setBytes(owned);
    return pushArg(arg);
}

bool ClsTask::pushBinaryArg_copy(const DataBuffer& db)
{
    DataBuffer* owned = new (std::nothrow) DataBuffer();
    if (!owned)
        return false;
    // Set before the append, so the mark is in place when the first byte arrives.
    owned->setSecure(true);
    _vnTaskArg* arg = _vnTaskArg::createNewObject();
    if (!arg || !owned->append(db)) {
        VornObject::deleteObject(owned);
        VornObject::deleteObject(arg);
        return false;
    }
    arg->setBytes(owned);
    return pushArg(arg);
}

bool ClsTask::pushObjectArg(ClsBase* obj)
{
    _clsBaseHolder* holder = _clsBaseHolder::createNewObject();
    if (!holder)
        return false;
    _vnTaskArg* arg = _vnTaskArg::createNewObject();
    if (!arg) {
        VornObject::deleteObject(holder);
        return false;
    }
    // The object is attached only after both allocations have succeeded, so the failure paths
    // above have no reference to give back.
    holder->holdReference(obj);
    arg->setObject(holder);
    return pushArg(arg);
}

_vnTaskArg* ClsTask::argAt(int i)
{
    // Callers hold the task's lock. getStringArg and getBinaryArg cast from unsigned, so an index
    // of 4294967295 arrives as -1 and gives null.
    if (i < 0)
        return nullptr;
    return static_cast<_vnTaskArg*>(m_args.elementAt(i));
}

int ClsTask::getArgType(int i)
{
    if (!tagOk())
        return 0;
    CritSecExitor lock(this);
    _vnTaskArg* arg = argAt(i);
    return arg ? arg->getKind() : 0;
}

bool ClsTask::getStringArg(unsigned i, XString& out)
{
    if (!tagOk())
        return false;
    // Cleared first, so out is empty and not stale when no string is found.
    out.clear();
    CritSecExitor lock(this);
    _vnTaskArg* arg = argAt(static_cast<int>(i));
    XString* s = arg ? arg->getString() : nullptr;
    if (!s)
        return false;
    return out.copyFromX(*s);
}

int ClsTask::getIntArg(int i)
{
    if (!tagOk())
        return 0;
    CritSecExitor lock(this);
    _vnTaskArg* arg = argAt(i);
    // The kind must match exactly and nothing is converted: an int argument read through
    // getInt64Arg gives 0, just like a missing one.
    return arg && arg->getKind() == kTaskArgInt ? arg->getInt() : 0;
}

long long ClsTask::getInt64Arg(int i)
{
    if (!tagOk())
        return 0;
    CritSecExitor lock(this);
    _vnTaskArg* arg = argAt(i);
    return arg && arg->getKind() == kTaskArgInt64 ? arg->getInt64() : 0;
}

unsigned long ClsTask::getULongArg(int i)
{
    if (!tagOk())
        return 0;
    CritSecExitor lock(this);
    _vnTaskArg* arg = argAt(i);
    return arg && arg->getKind() == kTaskArgULong ? arg->getULong() : 0;
}

bool ClsTask::getBoolArg(int i)
{
    if (!tagOk())
        return false;
    CritSecExitor lock(this);
    _vnTaskArg* arg = argAt(i);
    return arg && arg->getKind() == kTaskArgBool && arg->getBool();
}

bool ClsTask::getBinaryArg(unsigned i, DataBuffer& out)
{
    if (!tagOk())
        return false;
    out.clear();
    CritSecExitor lock(this);
    _vnTaskArg* arg = argAt(static_cast<int>(i));
    DataBuffer* db = arg ? arg->getBytes() : nullptr;
    if (!db)
        return false;
    // Works on the stored buffer itself, so a second read of the same argument cannot be counted
    // on to give the bytes again.
    return out.takeData(*db);
}

ClsBase* ClsTask::getObjectArg(int i)
{
    if (!tagOk())
        return nullptr;
    CritSecExitor lock(this);
    _vnTaskArg* arg = argAt(i);
    // The pointer is borrowed: no reference is added for the reader, and the argument's holder
    // keeps its own.
    return arg ? arg->getObject() : nullptr;
}

// ---- results ----

void ClsTask::setPlainResult()
{
    // For results that say nothing about success, where callTaskFunction falls back on the
    // caller's flag. Both fields are reset so that an earlier status does not linger. The setters
    // call this under the lock.
    m_resultHasStatus = false;
    m_resultStatus = true;
}

void ClsTask::setBoolResult(bool v)
{
    if (!tagOk())
        return;
    CritSecExitor lock(this);
    m_result.setBool(v);
    setPlainResult();
}

void ClsTask::setIntResult(int v)
{
    if (!tagOk())
        return;
    CritSecExitor lock(this);
    m_result.setInt(v);
    setPlainResult();
}

void ClsTask::setInt64Result(long long v)
{
    if (!tagOk())
        return;
    CritSecExitor lock(this);
    m_result.setInt64(v);
    setPlainResult();
}

void ClsTask::setULongResult(unsigned long v)
{
    if (!tagOk())
        return;
    CritSecExitor lock(this);
    m_result.setULong(v);
    setPlainResult();
}

void ClsTask::setBoolStatusResult(bool ok)
{
    if (!tagOk())
        return;
    CritSecExitor lock(this);
    m_result.setBool(ok);
    m_resultHasStatus = true;
    m_resultStatus = ok;
}

void ClsTask::setIntStatusResult(int n)
{
    // A negative number counts as failure: -1 records status false, 0 records true.
    setIntStatusResult(n, n >= 0);
}

void ClsTask::setIntStatusResult(int n, bool ok)
{
    if (!tagOk())
        return;
    CritSecExitor lock(this);
    m_result.setInt(n);
    m_resultHasStatus = true;
    m_resultStatus = ok;
}

void ClsTask::setStringResult(bool ok, XString& text)
{
    if (!tagOk())
        return;
    CritSecExitor lock(this);
    XString* copy = nullptr;
    // A failed call stores a null string in place of any earlier text, and GetResultString then
    // returns false.
    if (ok) {
        copy = XString::createNewObject();
        if (copy && !copy->copyFromX(text)) {
            VornObject::deleteObject(copy);
            copy = nullptr;
        }
    }
    m_result.setString(copy);
    m_resultHasStatus = true;
    m_resultStatus = ok;
}

void ClsTask::setBinaryResult(bool ok, DataBuffer& bytes)
{
    if (!tagOk())
        return;
    CritSecExitor lock(this);
    // The bytes are stored whatever ok says, so only the status marks a failed call.
    DataBuffer* owned = new (std::nothrow) DataBuffer();
    if (owned && !owned->takeData(bytes)) {
        VornObject::deleteObject(owned);
        owned = nullptr;
    }
    m_result.setBytes(owned);
    m_resultHasStatus = true;
    m_resultStatus = ok;
}

void ClsTask::setObjectResult(ClsBase* obj, bool complete)
{
    if (!tagOk())
        return;
    CritSecExitor lock(this);
    _clsBaseHolder* holder = nullptr;
    if (obj) {
        holder = _clsBaseHolder::createNewObject();
        if (holder)
            holder->holdReference(obj);
    }
    m_result.setObject(holder);
    m_resultHasStatus = true;
    // Without an object, or without memory for its holder, the status is false whatever complete
    // says. An object with complete false counts as a failed call, yet GetResultObject can still
    // hand it out.
    m_resultStatus = holder != nullptr && complete;
}

bool ClsTask::resultCarriesStatus()
{
    CritSecExitor lock(this);
    return m_resultHasStatus;
}

bool ClsTask::getResultStatus()
{
    CritSecExitor lock(this);
    return m_resultStatus;
}

// ---- running ----

void ClsTask::setInCompletionCallback(bool inside)
{
    // A default thread id equals that of no running thread, so clearing it makes the test below
    // false everywhere. Only the thread inside the callback is refused by Run, RunSynchronously,
    // Cancel and Wait; other threads may still call them.
    m_completionThread.store(inside ? std::this_thread::get_id() : std::thread::id());
}

bool ClsTask::isInCompletionCallback() const
{
    return m_completionThread.load() == std::this_thread::get_id();
}

bool ClsTask::Run()
{
    // Tested before the log context is opened, so a refused call leaves the task's log untouched.
    // The other three methods that make this test do the same.
    if (isInCompletionCallback())
        return false;
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Run");
    bool ok = false;
    if (isCanceled()) {
        m_log.LogError("This task has already been canceled.");
    } else if (get_StatusInt() != kTaskLoaded) {
        // A task that is running or has finished also ends up here, until setTaskFunction loads it
        // again.
        m_log.LogError("A task can only be run when it is in the loaded state.");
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

bool ClsTask::RunSynchronously()
{
    if (isInCompletionCallback())
        return false;
    // Held during the whole run. The lock is recursive, so callTaskFunction and the argument reads
    // of the function can take it again on this thread.
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "RunSynchronously");
    bool ok = false;
    if (get_StatusInt() != kTaskLoaded) {
        m_log.LogError("A task can only be run when it is in the loaded state.");
        m_log.LogData("taskState", statusText(get_StatusInt()));
    } else {
        ok = callTaskFunction(&m_log);
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsTask::callTaskFunction(LogBase* log)
{
    if (!tagOk())
        return false;
    ClsBase* caller = m_caller;
    if (!caller || !caller->isValidCls())
        return false;
    // Both objects stay alive until this method returns, even if the application releases its
    // references while the function or the completion event is running.
    RefHolder holdTask(this);
    RefHolder holdCaller(caller);

    // Cleared ahead of the early returns below, so a run that never reaches the function does not
    // show the success of an earlier one.
    m_taskSuccess.store(false);

    // The canceled test and the move to "running" happen under the lock that
    // Cancel takes for a queued task, so exactly one of them wins.
    bool canceled = false;
    bool missing = false;
    {
        CritSecExitor lock(this);
        if (isCanceled() || get_StatusInt() == kTaskCanceled) {
            canceled = true;
        } else if (!m_body) {
            missing = true;
        } else {
            // An abort left over from an earlier run must not end this one.
            m_progress.setForceAbort(false);
            setTaskStatus(nullptr, kTaskRunning);
        }
    }
    if (canceled) {
        if (log)
            log->LogInfo("Task already canceled.");
        // Cancellation counts as handled and gives true, though the function was not called and no
        // completion event is sent.
        return true;
    }
    if (missing) {
        if (log)
            log->LogError("Internal error -- missing caller object or async function.");
        return false;
    }

    // No lock of the task or the caller is held around the body: the method
    // takes the caller's own lock, and the body reads its arguments and
    // records its result through the task's.
    bool bodyOk = m_body(caller, this);
    // The flag and the error text are read as soon as the function returns, because the next
    // method of the caller replaces both.
    bool callerSuccess = caller->get_LastMethodSuccess();
    XString errorText;
    // Fetched before the task's lock is taken, since it needs the caller's lock. A running method
    // holds the caller's lock and then takes the task's for its arguments, so the reverse order
    // here could deadlock.
    caller->get_LastErrorText(errorText);

    {
        CritSecExitor lock(this);
        // The result's own status says whether the method succeeded; the
        // caller's flag is only the fallback for results that carry none.
        bool success = bodyOk && (m_resultHasStatus ? m_resultStatus : callerSuccess);
        m_resultErrorText.copyFromX(errorText);
        m_taskSuccess.store(success);
        // The outcome is in place before the final state, which is what Wait
        // and the state getters see.
        setTaskStatus(nullptr, m_progress.getForceAbort() ? kTaskAborted : kTaskCompleted);
    }

    // Sent after the final state is stored, so a handler finds the task completed or aborted with
    // its result and error text in place.
    m_progress.pevTaskCompleted(this);
    // This is the function's own return value. Whether the method succeeded is kept in
    // m_taskSuccess, so RunSynchronously can return true for a method that failed.
    return bodyOk;
}

bool ClsTask::Cancel()
{
    if (isInCompletionCallback())
        return false;
    LogContextExitor ctx(this, "Cancel");
    m_log.LogDataLong("initialTaskStatus", get_StatusInt());

    bool ok = false;
    int status = get_StatusInt();
    if (status == kTaskQueued) {
        // The state is read again under the lock because a pool thread may have started the task
        // since the first test. status is then "running" and the branch below asks for an abort
        // instead.
        CritSecExitor lock(this);
        status = get_StatusInt();
        if (status == kTaskQueued) {
            // Either the flag or the canceled status is enough to make callTaskFunction step
            // aside.
            setCanceled(true);
            m_progress.setForceAbort(true);
            setTaskStatus(nullptr, kTaskCanceled);
            ok = true;
        }
    }
    // A task that is empty, loaded or finished fits neither branch and gives false. For a running
    // task, true means that the abort was requested, not that the method has stopped.
    if (!ok && status == kTaskRunning) {
        // Seen at the method's next PercentDone or AbortCheck.
        m_progress.setForceAbort(true);
        ok = true;
    }
    logSuccessFailure(ok);
    return ok;
}

bool ClsTask::Wait(int maxWaitMs, ProgressEvent* ev)
{
    if (isInCompletionCallback())
        return false;
    if (maxWaitMs < 0)
        maxWaitMs = kDefaultWaitMs;
    LogContextExitor ctx(this, "Wait");
    ProgressMonitorPtr pm(ev, static_cast<uint32_t>(get_HeartbeatMs()),
                          static_cast<uint32_t>(get_PercentDoneScale()), 0);
    m_log.LogDataLong("initialTaskStatus", get_StatusInt());

    int status = get_StatusInt();
    // Nothing has been started, so this fails at once instead of sleeping through the limit.
    if (status == kTaskEmpty || status == kTaskLoaded) {
        logSuccessFailure(false);
        return false;
    }
    uint32_t start = Psdk::getTickCount();
    // No CritSecExitor is taken around the loop: with the task's lock held, callTaskFunction on a
    // pool thread could not store the final state and the wait would run to its limit.
    for (;;) {
        status = get_StatusInt();
        if (status != kTaskQueued && status != kTaskRunning) {
            // True means only that the task has ended, and a canceled or aborted task counts as
            // well.
            m_log.LogDataLong("endingTaskStatus", status);
            logSuccessFailure(true);
            return true;
        }
        if (maxWaitMs > 0) {
            uint32_t now = Psdk::getTickCount();
            // A smaller value means that the 32-bit tick count has wrapped, and the limit is then
            // counted afresh. With start 4294967000 and now 200, start becomes 200 and the wait
            // may last longer than asked.
            if (now < start)
                start = now;
            else if (now - start >= static_cast<uint32_t>(maxWaitMs))
                break;
        }
        // The abort request of ev ends this wait only; the task is not told and goes on.
        if (pm.abortCheck()) {
            m_log.LogError("Aborted by app event callback.");
            break;
        }
        Psdk::sleepMs(2);
    }
    logSuccessFailure(false);
    return false;
}

// ---- results for the application ----

void ClsTask::get_ResultErrorText(XString& out)
{
    CritSecExitor lock(this);
    enterSmallContext("ResultErrorText");
    out.copyFromX(m_resultErrorText);
    m_log.LeaveContext();
}

void ClsTask::get_ResultType(XString& out)
{
    CritSecExitor lock(this);
    enterSmallContext("ResultType");
    out.setFromUtf8(_vnTaskArg::kindName(m_result.getKind()));
    m_log.LeaveContext();
}

bool ClsTask::GetResultBool()
{
    CritSecExitor lock(this);
    enterSmallContext("GetResultBool");
    // A result of another kind reads as false here and as 0 in GetResultInt. get_ResultType tells
    // that apart from a real false or 0.
    bool v = m_result.getKind() == kTaskArgBool && m_result.getBool();
    m_log.LeaveContext();
    return v;
}

int ClsTask::GetResultInt()
{
    CritSecExitor lock(this);
    enterSmallContext("GetResultInt");
    int v = m_result.getKind() == kTaskArgInt ? m_result.getInt() : 0;
    m_log.LeaveContext();
    return v;
}

bool ClsTask::GetResultString(XString& out)
{
    CritSecExitor lock(this);
    enterSmallContext("GetResultString");
    out.clear();
    bool ok = false;
    if (XString* s = m_result.getString())
        ok = out.copyFromX(*s);
    m_log.LeaveContext();
    return ok;
}

bool ClsTask::GetResultBytes(DataBuffer& out)
{
    CritSecExitor lock(this);
    enterSmallContext("GetResultBytes");
    out.clear();
    bool ok = false;
    if (DataBuffer* db = m_result.getBytes())
        ok = out.takeData(*db);
    m_log.LeaveContext();
    return ok;
}

bool ClsTask::CopyResultBytes(DataBuffer& out)
{
    CritSecExitor lock(this);
    enterSmallContext("CopyResultBytes");
    out.clear();
    bool ok = false;
    // Appending leaves the stored bytes in place for another call, whereas GetResultBytes passes
    // the stored buffer to takeData.
    if (DataBuffer* db = m_result.getBytes())
        ok = out.append(*db);
    m_log.LeaveContext();
    return ok;
}

ClsBase* ClsTask::GetResultObject(unsigned classCode)
{
    CritSecExitor lock(this);
    enterSmallContext("GetResultObject");
    ClsBase* obj = m_result.getObject();
    // The class code must match so that the pointer can be cast to the expected class: an object
    // with kClsCodeEmail (8) requested as kClsCodeXml (25) gives null. The returned pointer
    // carries no new reference.
    if (obj && (!obj->isValidCls() || static_cast<unsigned>(obj->m_classCode) != classCode))
        obj = nullptr;
    m_log.LeaveContext();
    return obj;
}

ClsBase* ClsTask::takeResultObject(unsigned classCode)
{
    // The lock spans the lookup and the count, so a result stored by another thread cannot release
    // the object before the new reference is taken. GetResultObject takes the same lock again.
    CritSecExitor lock(this);
    ClsBase* obj = GetResultObject(classCode);
    if (obj)
        obj->incRefCount();
    return obj;
}

bool ClsTask::adoptResult(ClsBase* task, unsigned classCode, const ClsBase* current, ClsBase*& adopted)
{
    // The cast is not checked, so task must really be a ClsTask or null.
    adopted = task ? static_cast<ClsTask*>(task)->takeResultObject(classCode) : nullptr;
    if (!adopted)
        return false;
    // The caller already has this object, so the extra reference is given back. True with a null
    // adopted therefore means that current stays; otherwise the caller owns one reference to
    // adopted.
    if (adopted == current) {
        adopted->decRefCount();
        adopted = nullptr;
    }
    return true;
}

// This and the four calls below go straight to m_progress without the task's lock, so they do not
// wait for a thread that holds it.
int ClsTask::get_ProgressLogSize() { return m_progress.getNumPiEvents(); }

bool ClsTask::ProgressInfoName(int i, XString& out) { return m_progress.getPiEventName(i, out); }

bool ClsTask::ProgressInfoValue(int i, XString& out) { return m_progress.getPiEventValue(i, out); }

void ClsTask::RemoveProgressInfo(int i) { m_progress.removePiEvent(i); }

void ClsTask::ClearProgressLog() { m_progress.clearPiEvents(); }
