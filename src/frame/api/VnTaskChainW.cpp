#include "VnTaskChainW.h"

#include <new>

#include "VnByteData.h"
#include "VnBaseProgressW.h"
#include "VnString.h"
#include "core/vnWeakPtr.h"
#include "frame/VnBaseCbW.h"
#include "VnTaskW.h"
#include "frame/ClsTask.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsTaskChain.h"

VnTaskChainW::VnTaskChainW() : m_ownsCallback(false)
{
    attachImpl(ClsTaskChain::createNewCls());
}

VnTaskChainW::VnTaskChainW(bool ownsCallback) : m_ownsCallback(ownsCallback)
{
    attachImpl(ClsTaskChain::createNewCls());
}

VnTaskChainW::~VnTaskChainW()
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

VnTaskChainW* VnTaskChainW::createNew()
{
    return new (std::nothrow) VnTaskChainW();
}

VnTaskChainW* VnTaskChainW::createNew(bool ownsCallback)
{
    return new (std::nothrow) VnTaskChainW(ownsCallback);
}

void VnTaskChainW::inject(ClsTaskChain* impl)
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

bool VnTaskChainW::get_Finished()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_Finished() : false;
}

bool VnTaskChainW::get_Inert()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_Inert() : false;
}

bool VnTaskChainW::get_Live()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_Live() : false;
}

int VnTaskChainW::get_HeartbeatMs()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_HeartbeatMs() : 0;
}

void VnTaskChainW::put_HeartbeatMs(int newVal)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (impl)
        impl->put_HeartbeatMs(newVal);
}

int VnTaskChainW::get_NumTasks()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_NumTasks() : 0;
}

int VnTaskChainW::get_StatusInt()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_StatusInt() : 0;
}

void VnTaskChainW::get_Status(VnString& outStr)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return;
    XString xOut;
    beginStrOut(outStr, xOut);
    impl->get_Status(xOut);
    endStrOut(xOut, outStr);
}

const wchar_t* VnTaskChainW::status()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_Status(*s);
    return rtnWideString(s);
}

bool VnTaskChainW::get_StopOnFailedTask()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    return impl ? impl->get_StopOnFailedTask() : false;
}

void VnTaskChainW::put_StopOnFailedTask(bool newVal)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (impl)
        impl->put_StopOnFailedTask(newVal);
}

bool VnTaskChainW::Cancel()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return false;
    bool ok = impl->Cancel();
    return ok;
}

bool VnTaskChainW::Run()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return false;
    bool ok = impl->Run();
    return ok;
}

bool VnTaskChainW::RunSynchronously()
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return false;
    bool ok = impl->RunSynchronously();
    return ok;
}

void VnTaskChainW::SleepMs(int ms)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return;
    impl->SleepMs(ms);
}

VnBaseProgressW* VnTaskChainW::get_EventCallbackObject() const
{
    if (!m_eventCallback)
        return nullptr;
    void* p = m_eventCallback->lockPointer();
    if (p)
        m_eventCallback->unlockPointer();
    return static_cast<VnBaseProgressW*>(p);
}

void VnTaskChainW::put_EventCallbackObject(VnBaseProgressW* progress)
{
    setEventCallbackCell(progress ? progress->getProgressImpl() : nullptr);
}

bool VnTaskChainW::Wait(int maxWaitMs)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return false;
    if (!m_eventCallback)
        return impl->Wait(maxWaitMs, nullptr);
    VnBaseCbW ev(m_eventCallback);
    return impl->Wait(maxWaitMs, &ev);
}

bool VnTaskChainW::Append(VnTaskW& task)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return false;
    ClsTask* t = static_cast<ClsTask*>(task.getImpl());
    if (!t || !t->isValidCls())
        return false;
    // Another thread may destroy the task's face during the call.
    t->incRefCount();
    bool ok = impl->Append(*t);
    t->decRefCount();
    return ok;
}

VnTaskW* VnTaskChainW::GetTask(int index)
{
    ClsTaskChain* impl = static_cast<ClsTaskChain*>(callImpl());
    if (!impl)
        return nullptr;
    ClsTask* t = impl->GetTask(index);
    if (!t)
        return nullptr;
    VnTaskW* face = VnTaskW::createNew();
    if (!face) {
        t->decRefCount();
        return nullptr;
    }
    face->inject(t);
    return face;
}
