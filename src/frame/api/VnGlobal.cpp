#include "VnGlobal.h"

#include <new>

#include "VnString.h"
#include "core/XString.h"
#include "frame/ClsGlobal.h"

VnGlobal::VnGlobal()
{
    attachImpl(ClsGlobal::createNewCls());
}

VnGlobal::~VnGlobal() {}

VnGlobal* VnGlobal::createNew()
{
    return new (std::nothrow) VnGlobal();
}

void VnGlobal::inject(ClsGlobal* impl)
{
    injectImpl(impl);
}

// The numeric and flag properties act on process-wide values and touch no
// field of the implementation, so they skip the validity test.
ClsGlobal* VnGlobal::globalImpl() const
{
    return static_cast<ClsGlobal*>(m_impl);
}

int VnGlobal::get_AnsiCodePage()
{
    ClsGlobal* impl = globalImpl();
    return impl ? impl->get_AnsiCodePage() : 0;
}

void VnGlobal::put_AnsiCodePage(int newVal)
{
    ClsGlobal* impl = globalImpl();
    if (impl)
        impl->put_AnsiCodePage(newVal);
}

int VnGlobal::get_DefaultNtlmVersion()
{
    ClsGlobal* impl = globalImpl();
    return impl ? impl->get_DefaultNtlmVersion() : 0;
}

void VnGlobal::put_DefaultNtlmVersion(int newVal)
{
    ClsGlobal* impl = globalImpl();
    if (impl)
        impl->put_DefaultNtlmVersion(newVal);
}

bool VnGlobal::get_DefaultUtf8()
{
    ClsGlobal* impl = globalImpl();
    return impl ? impl->get_DefaultUtf8() : false;
}

void VnGlobal::put_DefaultUtf8(bool newVal)
{
    ClsGlobal* impl = globalImpl();
    if (impl)
        impl->put_DefaultUtf8(newVal);
}

int VnGlobal::get_DnsTimeToLive()
{
    ClsGlobal* impl = globalImpl();
    return impl ? impl->get_DnsTimeToLive() : 0;
}

void VnGlobal::put_DnsTimeToLive(int newVal)
{
    ClsGlobal* impl = globalImpl();
    if (impl)
        impl->put_DnsTimeToLive(newVal);
}

bool VnGlobal::get_EnableDnsCaching()
{
    ClsGlobal* impl = globalImpl();
    return impl ? impl->get_EnableDnsCaching() : false;
}

void VnGlobal::put_EnableDnsCaching(bool newVal)
{
    ClsGlobal* impl = globalImpl();
    if (impl)
        impl->put_EnableDnsCaching(newVal);
}

int VnGlobal::get_MaxThreads()
{
    ClsGlobal* impl = globalImpl();
    return impl ? impl->get_MaxThreads() : 0;
}

void VnGlobal::put_MaxThreads(int newVal)
{
    ClsGlobal* impl = globalImpl();
    if (impl)
        impl->put_MaxThreads(newVal);
}

void VnGlobal::get_ThreadPoolLogPath(VnString& outStr)
{
    ClsGlobal* impl = static_cast<ClsGlobal*>(callImpl());
    if (!impl)
        return;
    XString xOut;
    beginStrOut(outStr, xOut);
    impl->get_ThreadPoolLogPath(xOut);
    endStrOut(xOut, outStr);
}

const char* VnGlobal::threadPoolLogPath()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_ThreadPoolLogPath(*s);
    return rtnMbString(s);
}

void VnGlobal::put_ThreadPoolLogPath(const char* newVal)
{
    ClsGlobal* impl = static_cast<ClsGlobal*>(callImpl());
    if (!impl)
        return;
    XString x;
    toXString(newVal, x);
    impl->put_ThreadPoolLogPath(x);
}

bool VnGlobal::DnsClearCache()
{
    ClsGlobal* impl = static_cast<ClsGlobal*>(callImpl());
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    bool ok = impl->DnsClearCache();
    impl->put_LastMethodSuccess(ok);
    return ok;
}
