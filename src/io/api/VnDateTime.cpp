/*
 * Gives applications a date-time object whose work is done by a ClsDateTime held behind m_impl.
 * The members that read or set the date fetch it through dt() and test it for null; without one,
 * getters return a neutral value and setters do nothing. Incoming text is turned into an XString
 * before the call, and outgoing text is collected in one and then handed to the caller's VnString.
 * The lower-case getAsRfc822 and serialize wrap the VnString forms and return a plain pointer
 * instead.
 */
#include "VnDateTime.h"

#include <new>

#include "VnDtObj.h"
#include "VnTask.h"
#include "VnString.h"
#include "core/XString.h"
#include "frame/ClsTask.h"
#include "io/ClsDateTime.h"
#include "io/ClsDtObj.h"

VnDateTime::VnDateTime()
{
    attachImpl(ClsDateTime::createNewCls());
}

VnDateTime::~VnDateTime() {}

VnDateTime* VnDateTime::createNew()
{
    // nothrow makes a failed allocation return null instead of throwing, so callers must test the
    // result.
    return new (std::nothrow) VnDateTime();
}

void VnDateTime::inject(ClsDateTime* impl)
{
    injectImpl(impl);
}

// These members skip the validity-tag test that other faces make.
ClsDateTime* VnDateTime::dt() const
{
    // An unchecked cast: whatever is put into m_impl has to be a ClsDateTime. A null pointer stays
    // null, which is what the callers test for.
    return static_cast<ClsDateTime*>(m_impl);
}

int VnDateTime::get_IsDst()
{
    ClsDateTime* impl = dt();
    // -1 is the same "unknown" that _SYSTEMTIME uses for isDst.
    return impl ? impl->get_IsDst() : -1;
}

int VnDateTime::get_UtcOffset()
{
    ClsDateTime* impl = dt();
    // 0 is also the offset of UTC itself, so the result alone does not tell a missing
    // implementation from a UTC zone.
    return impl ? impl->get_UtcOffset() : 0;
}

bool VnDateTime::AddDays(int numDays)
{
    ClsDateTime* impl = dt();
    return impl ? impl->AddDays(numDays) : false;
}

void VnDateTime::DeSerialize(const char* serializedDateTime)
{
    ClsDateTime* impl = dt();
    if (!impl)
        return;
    XString x;
    toXString(serializedDateTime, x);
    impl->DeSerialize(x);
}

long long VnDateTime::GetAsDateTimeTicks(bool local)
{
    ClsDateTime* impl = dt();
    return impl ? impl->GetAsDateTimeTicks(local) : 0;
}

unsigned long VnDateTime::GetAsDosDate(bool local)
{
    ClsDateTime* impl = dt();
    return impl ? impl->GetAsDosDate(local) : 0;
}

unsigned short VnDateTime::GetDosDateHigh(bool local)
{
    ClsDateTime* impl = dt();
    return impl ? impl->GetDosDateHigh(local) : 0;
}

unsigned short VnDateTime::GetDosDateLow(bool local)
{
    ClsDateTime* impl = dt();
    return impl ? impl->GetDosDateLow(local) : 0;
}

void VnDateTime::GetAsFileTime(bool local, _FILETIME& out)
{
    ClsDateTime* impl = dt();
    // Without an implementation out is not written, so a caller should initialise it first;
    // GetAsSystemTime and GetAsTmStruct behave the same way.
    if (impl)
        impl->GetAsFileTime(local, out);
}

double VnDateTime::GetAsOleDate(bool local)
{
    ClsDateTime* impl = dt();
    return impl ? impl->GetAsOleDate(local) : 0.0;
}

bool VnDateTime::GetAsRfc822(bool local, VnString& out)
{
    ClsDateTime* impl = dt();
    if (!impl)
        return false;
    XString x;
    beginStrOut(out, x);
    bool ok = impl->GetAsRfc822(local, x);
    // Runs whether or not the call succeeded, so the result to go by is ok, not the content of
    // out.
    endStrOut(x, out);
    return ok;
}

const char* VnDateTime::getAsRfc822(bool local)
{
    // Tested before a result string is taken, so that none is used up when there is nothing to
    // format.
    if (!dt())
        return nullptr;
    VnString* s = nextResultString();
    // Null covers both a missing result string and a failed conversion.
    return (s && GetAsRfc822(local, *s)) ? rtnMbString(s) : nullptr;
}

void VnDateTime::GetAsSystemTime(bool local, _SYSTEMTIME& out)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->GetAsSystemTime(local, out);
}

void VnDateTime::GetAsTmStruct(bool local, struct tm& out)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->GetAsTmStruct(local, out);
}

long VnDateTime::GetAsUnixTime(bool local)
{
    ClsDateTime* impl = dt();
    return impl ? impl->GetAsUnixTime(local) : 0;
}

long long VnDateTime::GetAsUnixTime64(bool local)
{
    ClsDateTime* impl = dt();
    return impl ? impl->GetAsUnixTime64(local) : 0;
}

double VnDateTime::GetAsUnixTimeDbl(bool local)
{
    ClsDateTime* impl = dt();
    return impl ? impl->GetAsUnixTimeDbl(local) : 0.0;
}

// The returned object belongs to the caller, who must delete it; null means that nothing was
// created or kept.
VnDtObj* VnDateTime::GetDtObj(bool local)
{
    ClsDateTime* impl = dt();
    if (!impl)
        return nullptr;
    VnDtObj* out = VnDtObj::createNew();
    if (!out)
        return nullptr;
    ClsDtObj* d = static_cast<ClsDtObj*>(out->getImpl());
    // The wrapper can exist without its implementation; it is then deleted here, because the
    // caller gets null and could not free it.
    if (!d) {
        delete out;
        return nullptr;
    }
    impl->GetAsDtObj(local, *d);
    // The new object takes over this one's Utf8 setting, so both treat their char strings alike.
    out->put_Utf8(get_Utf8());
    return out;
}

bool VnDateTime::LoadTaskResult(VnTask& task)
{
    // dt() casts without checking, so the class code states which kind of result is wanted here.
    return adoptTaskResult(task.getImpl(), kClsCodeDateTime);
}

bool VnDateTime::Serialize(VnString& out)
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

const char* VnDateTime::serialize()
{
    if (!dt())
        return nullptr;
    VnString* s = nextResultString();
    return (s && Serialize(*s)) ? rtnMbString(s) : nullptr;
}

void VnDateTime::SetFromCurrentSystemTime()
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromCurrentSystemTime();
}

void VnDateTime::SetFromDateTimeTicks(bool local, long long ticks)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromDateTimeTicks(local, ticks);
}

void VnDateTime::SetFromDosDate(bool local, unsigned long dosDateTime)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromDosDate(local, dosDateTime);
}

void VnDateTime::SetFromDosDate2(bool local, unsigned short dosDate, unsigned short dosTime)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromDosDate2(local, dosDate, dosTime);
}

bool VnDateTime::SetFromDtObj(VnDtObj& dtObj)
{
    ClsDateTime* impl = dt();
    ClsDtObj* d = static_cast<ClsDtObj*>(dtObj.getImpl());
    // Both sides are checked before anything is set, so a refusal leaves this date unchanged.
    if (!impl || !d)
        return false;
    return impl->SetFromDtObj(*d);
}

void VnDateTime::SetFromFileTime(bool local, _FILETIME& ft)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromFileTime(local, ft);
}

void VnDateTime::SetFromNtpTime(int ntpTime)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromNtpTime(ntpTime);
}

void VnDateTime::SetFromOleDate(bool local, double oleDate)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromOleDate(local, oleDate);
}

bool VnDateTime::SetFromRfc822(const char* rfc822Str)
{
    ClsDateTime* impl = dt();
    if (!impl)
        return false;
    XString x;
    toXString(rfc822Str, x);
    return impl->SetFromRfc822(x);
}

// _SYSTEMTIME does not say whether its fields are local or GMT, so local has to match how they
// were filled; a wrong flag shifts the instant by the UTC offset.
void VnDateTime::SetFromSystemTime(bool local, _SYSTEMTIME& sysTime)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromSystemTime(local, sysTime);
}

void VnDateTime::SetFromTmStruct(bool local, struct tm& tmbuf)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromTmStruct(local, tmbuf);
}

// Where long has 32 bits, t ends at 2038-01-19 03:14:07 UTC; SetFromUnixTime64 and
// SetFromUnixTimeDbl take later times on such platforms.
void VnDateTime::SetFromUnixTime(bool local, long t)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromUnixTime(local, t);
}

void VnDateTime::SetFromUnixTime64(bool local, long long t)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromUnixTime64(local, t);
}

void VnDateTime::SetFromUnixTimeDbl(bool local, double t)
{
    ClsDateTime* impl = dt();
    if (impl)
        impl->SetFromUnixTimeDbl(local, t);
}
