#include "VnGlobalW.h"

#include <new>

#include "VnString.h"
#include "core/XString.h"
#include "frame/ClsGlobal.h"

VnGlobalW::VnGlobalW()
{
    attachImpl(ClsGlobal::createNewCls());
}

VnGlobalW::~VnGlobalW() {}

VnGlobalW* VnGlobalW::createNew()
{
    return new (std::nothrow) VnGlobalW();
}

void VnGlobalW::inject(ClsGlobal* impl)
{
    injectImpl(impl);
}

// The numeric and flag properties act on process-wide values and touch no
// field of the implementation, so they skip the validity test.
ClsGlobal* VnGlobalW::globalImpl() const
{
    return static_cast<ClsGlobal*>(m_impl);
}

int VnGlobalW::get_AnsiCodePage()
{
    ClsGlobal* impl = globalImpl();
    return impl ? impl->get_AnsiCodePage() : 0;
}

void VnGlobalW::put_AnsiCodePage(int newVal)
{
    ClsGlobal* impl = globalImpl();
    if (impl)
        impl->put_AnsiCodePage(newVal);
}

int VnGlobalW::get_DefaultNtlmVersion()
{
    ClsGlobal* impl = globalImpl();
    return impl ? impl->get_DefaultNtlmVersion() : 0;
}

void VnGlobalW::put_DefaultNtlmVersion(int newVal)
{
    ClsGlobal* impl = globalImpl();
    if (impl)
        impl->put_DefaultNtlmVersion(newVal);
}

bool VnGlobalW::get_DefaultUtf8()
{
    ClsGlobal* impl = globalImpl();
    return impl ? impl->get_DefaultUtf8() : false;
}

void VnGlobalW::put_DefaultUtf8(bool newVal)
{
    ClsGlobal* impl = globalImpl();
    if (impl)
        impl->put_DefaultUtf8(newVal);
}

int VnGlobalW::get_DnsTimeToLive()
{
    ClsGlobal* impl = globalImpl();
    return impl ? impl->get_DnsTimeToLive() : 0;
}

void VnGlobalW::put_DnsTimeToLive(int newVal)
{
    ClsGlobal* impl = globalImpl();
    if (impl)
        impl->put_DnsTimeToLive(newVal);
}

bool VnGlobalW::get_EnableDnsCaching()
{
    ClsGlobal* impl = globalImpl();
    return impl ? impl->get_EnableDnsCaching() : false;
}

void VnGlobalW::put_EnableDnsCaching(bool newVal)
{
    ClsGlobal* impl = globalImpl();
    if (impl)
        impl->put_EnableDnsCaching(newVal);
}

int VnGlobalW::get_MaxThreads()
{
    ClsGlobal* impl = globalImpl();
    return impl ? impl->get_MaxThreads() : 0;
}

void VnGlobalW::put_MaxThreads(int newVal)
{
    ClsGlobal* impl = globalImpl();
    if (impl)
        impl->put_MaxThreads(newVal);
}

void VnGlobalW::get_ThreadPoolLogPath(VnString& outStr)
{
    ClsGlobal* impl = static_cast<ClsGlobal*>(callImpl());
    if (!impl)
        return;
    XString xOut;
    beginStrOut(outStr, xOut);
    impl->get_ThreadPoolLogPath(xOut);
    endStrOut(xOut, outStr);
}

const wchar_t* VnGlobalW::threadPoolLogPath()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_ThreadPoolLogPath(*s);
    return rtnWideString(s);
}

void VnGlobalW::put_ThreadPoolLogPath(const wchar_t* newVal)
{
    ClsGlobal* impl = static_cast<ClsGlobal*>(callImpl());
    if (!impl)
        return;
    XString x;
    toXString(newVal, x);
    impl->put_ThreadPoolLogPath(x);
}

bool VnGlobalW::DnsClearCache()
{
    ClsGlobal* impl = static_cast<ClsGlobal*>(callImpl());
    if (!impl)
        return false;
    bool ok = impl->DnsClearCache();
    return ok;
}
