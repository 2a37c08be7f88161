#include "VnTaskChain.h"

#include <new>

#include "VnByteData.h"
#include "VnBaseProgress.h"
#include "VnString.h"
#include "core/vnWeakPtr.h"
#include "frame/VnBaseCb.h"
#include "VnTask.h"
#include "frame/ClsTask.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsTaskChain.h"

VnTaskChain::VnTaskChain()
{
    attachImpl(ClsTaskChain::createNewCls());
}

VnTaskChain::~VnTaskChain() {}

VnTaskChain* VnTaskChain::createNew()
{
    return new (std::nothrow) VnTaskChain();
}

void VnTaskChain::inject(ClsTaskChain* impl)
{
    injectImpl(impl);
}

bool VnTaskChain::get_Finished()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_Finished() : false;
}

bool VnTaskChain::get_Inert()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_Inert() : false;
}

bool VnTaskChain::get_Live()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_Live() : false;
}

int VnTaskChain::get_HeartbeatMs()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_HeartbeatMs() : 0;
}

void VnTaskChain::put_HeartbeatMs(int newVal)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (impl)
        impl->put_HeartbeatMs(newVal);
}

int VnTaskChain::get_NumTasks()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_NumTasks() : 0;
}

int VnTaskChain::get_StatusInt()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_StatusInt() : 0;
}

void VnTaskChain::get_Status(VnString& outStr)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return;
    XString xOut;
    beginStrOut(outStr, xOut);
    impl->get_Status(xOut);
    endStrOut(xOut, outStr);
}

const char* VnTaskChain::status()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_Status(*s);
    return rtnMbString(s);
}

bool VnTaskChain::get_StopOnFailedTask()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_StopOnFailedTask() : false;
}

void VnTaskChain::put_StopOnFailedTask(bool newVal)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (impl)
        impl->put_StopOnFailedTask(newVal);
}

bool VnTaskChain::Cancel()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    bool ok = impl->Cancel();
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnTaskChain::Run()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    bool ok = impl->Run();
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnTaskChain::RunSynchronously()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    bool ok = impl->RunSynchronously();
    impl->put_LastMethodSuccess(ok);
    return ok;
}

void VnTaskChain::SleepMs(int ms)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return;
    impl->put_LastMethodSuccess(false);
    impl->put_LastMethodSuccess(true);
    impl->SleepMs(ms);
}

VnBaseProgress* VnTaskChain::get_EventCallbackObject() const
{
    if (!m_eventCallback)
        return nullptr;
    void* p = m_eventCallback->lockPointer();
    if (p)
        m_eventCallback->unlockPointer();
    return static_cast<VnBaseProgress*>(p);
}

void VnTaskChain::put_EventCallbackObject(VnBaseProgress* progress)
{
    setEventCallbackCell(progress ? progress->getProgressImpl() : nullptr);
}

bool VnTaskChain::Wait(int maxWaitMs)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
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

bool VnTaskChain::Append(VnTask& task)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    ClsTask* t = static_cast<ClsTask*>(task.getImpl());
    if (!t || !t->isValidCls())
        return false;
    // Another thread may destroy the task's face during the call.
    t->incRefCount();
    bool ok = impl->Append(*t);
    t->decRefCount();
    impl->put_LastMethodSuccess(ok);
    return ok;
}

VnTask* VnTaskChain::GetTask(int index)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return nullptr;
    impl->put_LastMethodSuccess(false);
    ClsTask* t = impl->GetTask(index);
    if (!t)
        return nullptr;
    VnTask* face = VnTask::createNew();
    if (!face) {
        t->decRefCount();
        return nullptr;
    }
    face->inject(t);
    face->put_Utf8(m_utf8);
    impl->put_LastMethodSuccess(true);
    return face;
}
