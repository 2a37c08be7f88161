#include "VnTaskW.h"

#include <new>

#include "VnByteData.h"
#include "VnBaseProgressW.h"
#include "VnString.h"
#include "core/vnWeakPtr.h"
#include "frame/VnBaseCbW.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsTask.h"

VnTaskW::VnTaskW() : m_ownsCallback(false)
{
    attachImpl(ClsTask::createNewCls());
}

VnTaskW::VnTaskW(bool ownsCallback) : m_ownsCallback(ownsCallback)
{
    attachImpl(ClsTask::createNewCls());
}

VnTaskW::~VnTaskW()
{
    if (!m_ownsCallback || !m_eventCallback)
        return;
    _vnWeakPtr* cell = m_eventCallback;
    VnBaseProgressW* progress = static_cast<VnBaseProgressW*>(cell->lockPointer());
    if (progress)
        cell->unlockPointer();
    // Drop the cell first so nothing reaches the object while it goes.
    setEventCallbackCell(nullptr);
    delete progress;
}

VnTaskW* VnTaskW::createNew()
{
    return new (std::nothrow) VnTaskW();
}

VnTaskW* VnTaskW::createNew(bool ownsCallback)
{
    return new (std::nothrow) VnTaskW(ownsCallback);
}

void VnTaskW::inject(ClsTask* impl)
{
    if (!impl || impl == m_impl)
        return;
    // A damaged object cannot be trusted to release itself: forget it.
    if (m_impl && !m_impl->isValidCls()) {
        m_impl = nullptr;
        m_iface = nullptr;
    }
    injectImpl(impl);
}

bool VnTaskW::get_Finished()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_Finished() : false;
}

bool VnTaskW::get_Inert()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_Inert() : false;
}

bool VnTaskW::get_Live()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_Live() : false;
}

int VnTaskW::get_HeartbeatMs()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_HeartbeatMs() : 0;
}

void VnTaskW::put_HeartbeatMs(int newVal)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (impl)
        impl->put_HeartbeatMs(newVal);
}

bool VnTaskW::get_KeepProgressLog()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_KeepProgressLog() : false;
}

void VnTaskW::put_KeepProgressLog(bool newVal)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (impl)
        impl->put_KeepProgressLog(newVal);
}

int VnTaskW::get_PercentDone()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_PercentDone() : 0;
}

int VnTaskW::get_ProgressLogSize()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_ProgressLogSize() : 0;
}

int VnTaskW::get_StatusInt()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_StatusInt() : 0;
}

int VnTaskW::get_TaskId()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_TaskId() : 0;
}

bool VnTaskW::get_TaskSuccess()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    return impl ? impl->get_TaskSuccess() : false;
}

void VnTaskW::get_ResultErrorText(VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    XString xOut;
    beginStrOut(outStr, xOut);
    impl->get_ResultErrorText(xOut);
    endStrOut(xOut, outStr);
}

const wchar_t* VnTaskW::resultErrorText()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_ResultErrorText(*s);
    return rtnWideString(s);
}

void VnTaskW::get_ResultType(VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    XString xOut;
    beginStrOut(outStr, xOut);
    impl->get_ResultType(xOut);
    endStrOut(xOut, outStr);
}

const wchar_t* VnTaskW::resultType()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_ResultType(*s);
    return rtnWideString(s);
}

void VnTaskW::get_Status(VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    XString xOut;
    beginStrOut(outStr, xOut);
    impl->get_Status(xOut);
    endStrOut(xOut, outStr);
}

const wchar_t* VnTaskW::status()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_Status(*s);
    return rtnWideString(s);
}

void VnTaskW::get_UserData(VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    XString xOut;
    beginStrOut(outStr, xOut);
    impl->get_UserData(xOut);
    endStrOut(xOut, outStr);
}

const wchar_t* VnTaskW::userData()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_UserData(*s);
    return rtnWideString(s);
}

void VnTaskW::put_UserData(const wchar_t* newVal)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    XString x;
    toXString(newVal, x);
    impl->put_UserData(x);
}

bool VnTaskW::Cancel()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    bool ok = impl->Cancel();
    return ok;
}

void VnTaskW::ClearProgressLog()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    impl->ClearProgressLog();
}

bool VnTaskW::CopyResultBytes(VnByteData& outBytes)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    DataBuffer* dbOut = outBytes.getImpl();
    if (!dbOut)
        return false;
    bool ok = impl->CopyResultBytes(*dbOut);
    return ok;
}

bool VnTaskW::GetResultBool()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    bool ok = impl->GetResultBool();
    return ok;
}

bool VnTaskW::GetResultBytes(VnByteData& outBytes)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    DataBuffer* dbOut = outBytes.getImpl();
    if (!dbOut)
        return false;
    bool ok = impl->GetResultBytes(*dbOut);
    return ok;
}

int VnTaskW::GetResultInt()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return -1;
    return impl->GetResultInt();
}

bool VnTaskW::GetResultString(VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    XString xOut;
    beginStrOut(outStr, xOut);
    bool ok = impl->GetResultString(xOut);
    endStrOut(xOut, outStr);
    return ok;
}

const wchar_t* VnTaskW::getResultString()
{
    VnString* s = nextResultString();
    if (!s || !GetResultString(*s))
        return nullptr;
    return rtnWideString(s);
}

bool VnTaskW::ProgressInfoName(int index, VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    XString xOut;
    beginStrOut(outStr, xOut);
    bool ok = impl->ProgressInfoName(index, xOut);
    endStrOut(xOut, outStr);
    return ok;
}

const wchar_t* VnTaskW::progressInfoName(int index)
{
    VnString* s = nextResultString();
    if (!s || !ProgressInfoName(index, *s))
        return nullptr;
    return rtnWideString(s);
}

bool VnTaskW::ProgressInfoValue(int index, VnString& outStr)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    XString xOut;
    beginStrOut(outStr, xOut);
    bool ok = impl->ProgressInfoValue(index, xOut);
    endStrOut(xOut, outStr);
    return ok;
}

const wchar_t* VnTaskW::progressInfoValue(int index)
{
    VnString* s = nextResultString();
    if (!s || !ProgressInfoValue(index, *s))
        return nullptr;
    return rtnWideString(s);
}

void VnTaskW::RemoveProgressInfo(int index)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    impl->RemoveProgressInfo(index);
}

bool VnTaskW::Run()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    bool ok = impl->Run();
    return ok;
}

bool VnTaskW::RunSynchronously()
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    bool ok = impl->RunSynchronously();
    return ok;
}

void VnTaskW::SleepMs(int ms)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return;
    impl->SleepMs(ms);
}

VnBaseProgressW* VnTaskW::get_EventCallbackObject() const
{
    if (!m_eventCallback)
        return nullptr;
    void* p = m_eventCallback->lockPointer();
    if (p)
        m_eventCallback->unlockPointer();
    return static_cast<VnBaseProgressW*>(p);
}

void VnTaskW::put_EventCallbackObject(VnBaseProgressW* progress)
{
    setEventCallbackCell(progress ? progress->getProgressImpl() : nullptr);
}

bool VnTaskW::Wait(int maxWaitMs)
{
    ClsTask* impl = static_cast<ClsTask*>(callImpl());
    if (!impl)
        return false;
    if (!m_eventCallback)
        return impl->Wait(maxWaitMs, nullptr);
    VnBaseCbW ev(m_eventCallback);
    return impl->Wait(maxWaitMs, &ev);
}

const wchar_t* VnTaskW::resultString()
{
    return getResultString();
}
