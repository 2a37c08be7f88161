#include "VnTask.h"

#include <new>

#include "VnByteData.h"
#include "VnBaseProgress.h"
#include "VnString.h"
#include "core/vnWeakPtr.h"
#include "frame/VnBaseCb.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsTask.h"

VnTask::VnTask()
{
    attachImpl(ClsTask::createNewCls());
}

VnTask::~VnTask() {}

VnTask* VnTask::createNew()
{
    return new (std::nothrow) VnTask();
}

void VnTask::inject(ClsTask* impl)
{
    injectImpl(impl);
}

bool VnTask::get_Finished()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_Finished() : false;
}

bool VnTask::get_Inert()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_Inert() : false;
}

bool VnTask::get_Live()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_Live() : false;
}

int VnTask::get_HeartbeatMs()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_HeartbeatMs() : 0;
}

void VnTask::put_HeartbeatMs(int newVal)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (impl)
        impl->put_HeartbeatMs(newVal);
}

bool VnTask::get_KeepProgressLog()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_KeepProgressLog() : false;
}

void VnTask::put_KeepProgressLog(bool newVal)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (impl)
        impl->put_KeepProgressLog(newVal);
}

int VnTask::get_PercentDone()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_PercentDone() : 0;
}

int VnTask::get_ProgressLogSize()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_ProgressLogSize() : 0;
}

int VnTask::get_StatusInt()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_StatusInt() : 0;
}

int VnTask::get_TaskId()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_TaskId() : 0;
}

bool VnTask::get_TaskSuccess()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_TaskSuccess() : false;
}

void VnTask::get_ResultErrorText(VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    XString xOut;
    beginStrOut(outStr, xOut);
    impl->get_ResultErrorText(xOut);
    endStrOut(xOut, outStr);
}

const char* VnTask::resultErrorText()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_ResultErrorText(*s);
    return rtnMbString(s);
}

void VnTask::get_ResultType(VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    XString xOut;
    beginStrOut(outStr, xOut);
    impl->get_ResultType(xOut);
    endStrOut(xOut, outStr);
}

const char* VnTask::resultType()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_ResultType(*s);
    return rtnMbString(s);
}

void VnTask::get_Status(VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    XString xOut;
    beginStrOut(outStr, xOut);
    impl->get_Status(xOut);
    endStrOut(xOut, outStr);
}

const char* VnTask::status()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_Status(*s);
    return rtnMbString(s);
}

void VnTask::get_UserData(VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    XString xOut;
    beginStrOut(outStr, xOut);
    impl->get_UserData(xOut);
    endStrOut(xOut, outStr);
}

const char* VnTask::userData()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_UserData(*s);
    return rtnMbString(s);
}

void VnTask::put_UserData(const char* newVal)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    XString x;
    toXString(newVal, x);
    impl->put_UserData(x);
}

bool VnTask::Cancel()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    return impl->Cancel();
}

void VnTask::ClearProgressLog()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    impl->put_LastMethodSuccess(false);
    impl->put_LastMethodSuccess(true);
    impl->ClearProgressLog();
}

bool VnTask::CopyResultBytes(VnByteData& outBytes)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    DataBuffer* dbOut = outBytes.getImpl();
    if (!dbOut)
        return false;
    bool ok = impl->CopyResultBytes(*dbOut);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnTask::GetResultBool()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    return impl->GetResultBool();
}

bool VnTask::GetResultBytes(VnByteData& outBytes)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    DataBuffer* dbOut = outBytes.getImpl();
    if (!dbOut)
        return false;
    bool ok = impl->GetResultBytes(*dbOut);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

int VnTask::GetResultInt()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return -1;
    impl->put_LastMethodSuccess(false);
    return impl->GetResultInt();
}

bool VnTask::GetResultString(VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString xOut;
    beginStrOut(outStr, xOut);
    bool ok = impl->GetResultString(xOut);
    endStrOut(xOut, outStr);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

const char* VnTask::getResultString()
{
    VnString* s = nextResultString();
    if (!s || !GetResultString(*s))
        return nullptr;
    return rtnMbString(s);
}

bool VnTask::ProgressInfoName(int index, VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString xOut;
    beginStrOut(outStr, xOut);
    bool ok = impl->ProgressInfoName(index, xOut);
    endStrOut(xOut, outStr);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

const char* VnTask::progressInfoName(int index)
{
    VnString* s = nextResultString();
    if (!s || !ProgressInfoName(index, *s))
        return nullptr;
    return rtnMbString(s);
}

bool VnTask::ProgressInfoValue(int index, VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString xOut;
    beginStrOut(outStr, xOut);
    bool ok = impl->ProgressInfoValue(index, xOut);
    endStrOut(xOut, outStr);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

const char* VnTask::progressInfoValue(int index)
{
    VnString* s = nextResultString();
    if (!s || !ProgressInfoValue(index, *s))
        return nullptr;
    return rtnMbString(s);
}

void VnTask::RemoveProgressInfo(int index)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    impl->put_LastMethodSuccess(false);
    impl->put_LastMethodSuccess(true);
    impl->RemoveProgressInfo(index);
}

bool VnTask::Run()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    bool ok = impl->Run();
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnTask::RunSynchronously()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    bool ok = impl->RunSynchronously();
    impl->put_LastMethodSuccess(ok);
    return ok;
}

void VnTask::SleepMs(int ms)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    impl->put_LastMethodSuccess(false);
    impl->put_LastMethodSuccess(true);
    impl->SleepMs(ms);
}

VnBaseProgress* VnTask::get_EventCallbackObject() const
{
    if (!m_eventCallback)
        return nullptr;
    void* p = m_eventCallback->lockPointer();
    if (p)
        m_eventCallback->unlockPointer();
    return static_cast<VnBaseProgress*>(p);
}

void VnTask::put_EventCallbackObject(VnBaseProgress* progress)
{
    setEventCallbackCell(progress ? progress->getProgressImpl() : nullptr);
}

bool VnTask::Wait(int maxWaitMs)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    bool ok;
    if (!m_eventCallback)
        ok = impl->Wait(maxWaitMs, nullptr);
    else {
            VnBaseCb ev(m_eventCallback);
        ok = impl->Wait(maxWaitMs, &ev);
    }
    impl->put_LastMethodSuccess(ok);
    return ok;
}

const char* VnTask::resultString()
{
    return getResultString();
}
