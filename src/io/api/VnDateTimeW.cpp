/*
 * Wide-character face over a ClsDateTime: calls fetch the implementation through dt(), pass their
 * arguments on and return its result unchanged. Text arguments are converted to an XString first;
 * text results travel back through an XString into a VnString. The members that return a wchar_t
 * pointer borrow that VnString from nextResultString and run the VnString overload on it. Without
 * an implementation, getters give a neutral value, setters do nothing and bool members give false.
 * LastMethodSuccess is not written here.
 */
#include "VnDateTimeW.h"

#include <new>

#include "VnDtObjW.h"
#include "VnTaskW.h"
#include "VnString.h"
#include "core/XString.h"
#include "frame/ClsTask.h"
#include "io/ClsDateTime.h"
#include "io/ClsDtObj.h"

VnDateTimeW::VnDateTimeW()
{
    attachImpl(ClsDateTime::createNewCls());
}

VnDateTimeW::~VnDateTimeW() {}

VnDateTimeW* VnDateTimeW::createNew()
{
    // The nothrow form gives null when memory runs out, so callers must test the pointer.
    return new (std::nothrow) VnDateTimeW();
}

void VnDateTimeW::inject(ClsDateTime* impl)
{
    injectImpl(impl);
}

// These members skip the validity-tag test that other faces make.
ClsDateTime* VnDateTimeW::dt() const
{
    // The cast is unchecked, so whatever is placed in m_impl must really be a ClsDateTime.
    return static_cast<ClsDateTime*>(m_impl);
}

int VnDateTimeW::get_IsDst()
{
    ClsDateTime* impl = dt();
    // -1 already means that the state cannot be told, so a missing implementation is not mistaken
    // for standard time (0).
    return impl ? impl->get_IsDst() : -1;
}

int VnDateTimeW::get_UtcOffset()
{
    ClsDateTime* impl = dt();
    // 0 is also the true offset of a value in UTC, so the result alone does not reveal a missing
    // implementation.
    return impl ? impl->get_UtcOffset() : 0;
}

bool VnDateTimeW::AddDays(int numDays)
{
    ClsDateTime* impl = dt();
    return impl ? impl->AddDays(numDays) : false;
}

void VnDateTimeW::DeSerialize(const wchar_t* serializedDateTime)
{
    ClsDateTime* impl = dt();
    if (!impl)
        return;
    XString x;
    toXString(serializedDateTime, x);
    impl->DeSerialize(x);
}

long long VnDateTimeW::GetAsDateTimeTicks(bool local)
{
    ClsDateTime* impl = dt();
    return impl ? impl->GetAsDateTimeTicks(local) : 0;
}

void VnDateTimeW::GetAsFileTime(bool local, _FILETIME& out)
{
    ClsDateTime* impl = dt();
    // Without an implementation out is left untouched, so a caller that cannot rule this out
    // should initialise the record first.
    if (impl)
        impl->GetAsFileTime(local, out);
}

double VnDateTimeW::GetAsOleDate(bool local)
{
    ClsDateTime* impl = dt();
    // 0.0 reads as 1899-12-30, unlike the 2.0 that marks an invalid date.
    return impl ? impl->GetAsOleDate(local) : 0.0;
}

bool VnDateTimeW::GetAsRfc822(bool local, VnString& out)
{
    ClsDateTime* impl = dt();
    if (!impl)
        return false;
    XString x;
    beginStrOut(out, x);
    bool ok = impl->GetAsRfc822(local, x);
    // Runs after a failure too, so each beginStrOut has its endStrOut; callers must go by the
    // returned bool and not by the text.
    endStrOut(x, out);
    return ok;
}

const wchar_t* VnDateTimeW::getAsRfc822(bool local)
{
    // Tested before nextResultString, so a call that cannot succeed takes no result string.
    if (!dt())
        return nullptr;
    VnString* s = nextResultString();
    // A failed conversion gives null rather than an empty text. The returned pointer belongs to
    // this object's result string, not to the caller.
    return (s && GetAsRfc822(local, *s)) ? rtnWideString(s) : nullptr;
}

const wchar_t* VnDateTimeW::asRfc822(bool local)
{
    return getAsRfc822(local);
}

void VnDateTimeW::GetAsSystemTime(bool local, _SYSTEMTIME& out)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->GetAsSystemTime(local, out);
}

void VnDateTimeW::GetAsTmStruct(bool local, struct tm& out)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->GetAsTmStruct(local, out);
}

long VnDateTimeW::GetAsUnixTime(bool local)
{
    ClsDateTime* impl = dt();
    // 0 is also a real value, 1970-01-01 00:00:00.
    return impl ? impl->GetAsUnixTime(local) : 0;
}

long long VnDateTimeW::GetAsUnixTime64(bool local)
{
    ClsDateTime* impl = dt();
    return impl ? impl->GetAsUnixTime64(local) : 0;
}

double VnDateTimeW::GetAsUnixTimeDbl(bool local)
{
    ClsDateTime* impl = dt();
    return impl ? impl->GetAsUnixTimeDbl(local) : 0.0;
}

VnDtObjW* VnDateTimeW::GetDtObj(bool local)
{
    ClsDateTime* impl = dt();
    if (!impl)
        return nullptr;
    VnDtObjW* out = VnDtObjW::createNew();
    if (!out)
        return nullptr;
    ClsDtObj* d = static_cast<ClsDtObj*>(out->getImpl());
    // createNew can succeed while its implementation could not be made; the empty shell is deleted
    // so that the caller gets either a usable object or null.
    if (!d) {
        delete out;
        return nullptr;
    }
    // Fills the implementation that out already holds, so nothing but out passes to the caller.
    impl->GetAsDtObj(local, *d);
    return out;
}

bool VnDateTimeW::LoadTaskResult(VnTaskW& task)
{
    // The class code names the kind of result wanted; it matters because dt() later casts m_impl
    // without a check.
    return adoptTaskResult(task.getImpl(), kClsCodeDateTime);
}

bool VnDateTimeW::Serialize(VnString& out)
{
    ClsDateTime* impl = dt();
    if (!impl)
        return false;
    XString x;
    beginStrOut(out, x);
    bool ok = impl->Serialize(x);
    endStrOut(x, out);
    return ok;
}

const wchar_t* VnDateTimeW::serialize()
{
    if (!dt())
        return nullptr;
    VnString* s = nextResultString();
    return (s && Serialize(*s)) ? rtnWideString(s) : nullptr;
}

void VnDateTimeW::SetFromCurrentSystemTime()
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromCurrentSystemTime();
}

void VnDateTimeW::SetFromDateTimeTicks(bool local, long long ticks)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromDateTimeTicks(local, ticks);
}

bool VnDateTimeW::SetFromDtObj(VnDtObjW& dtObj)
{
    ClsDateTime* impl = dt();
    ClsDtObj* d = static_cast<ClsDtObj*>(dtObj.getImpl());
    // Both sides are needed: this object's implementation to store the value and dtObj's to read
    // the fields from. Either one missing leaves the value as it was.
    if (!impl || !d)
        return false;
    return impl->SetFromDtObj(*d);
}

void VnDateTimeW::SetFromFileTime(bool local, _FILETIME& ft)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromFileTime(local, ft);
}

void VnDateTimeW::SetFromNtpTime(int ntpTime)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromNtpTime(ntpTime);
}

void VnDateTimeW::SetFromOleDate(bool local, double oleDate)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromOleDate(local, oleDate);
}

bool VnDateTimeW::SetFromRfc822(const wchar_t* rfc822Str)
{
    ClsDateTime* impl = dt();
    if (!impl)
        return false;
    XString x;
    toXString(rfc822Str, x);
    return impl->SetFromRfc822(x);
}

void VnDateTimeW::SetFromSystemTime(bool local, _SYSTEMTIME& sysTime)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromSystemTime(local, sysTime);
}

void VnDateTimeW::SetFromTmStruct(bool local, struct tm& tmbuf)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromTmStruct(local, tmbuf);
}

void VnDateTimeW::SetFromUnixTime(bool local, long t)
{
    ClsDateTime* impl = dt();
    // The width of long depends on the platform: 32 bits on Windows, 64 on LP64 systems.
    // SetFromUnixTime64 takes the same range everywhere.
    if (impl)
        impl->SetFromUnixTime(local, t);
}

void VnDateTimeW::SetFromUnixTime64(bool local, long long t)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromUnixTime64(local, t);
}

void VnDateTimeW::SetFromUnixTimeDbl(bool local, double t)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromUnixTimeDbl(local, t);
}
