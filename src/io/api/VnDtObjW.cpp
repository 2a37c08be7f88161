/*
 * Wide-character counterpart of VnDtObj over the same ClsDtObj class. Properties read and write
 * m_impl directly, and the text methods go through callImpl and an XString. Unlike VnDtObj, the
 * text methods here do not write LastMethodSuccess themselves.
 */
#include "VnDtObjW.h"

#include <new>

#include "VnString.h"
#include "core/XString.h"
#include "io/ClsDtObj.h"

VnDtObjW::VnDtObjW()
{
    attachImpl(ClsDtObj::createNewCls());
}

// A damaged implementation cannot be trusted to release itself: forget it.
VnDtObjW::~VnDtObjW()
{
    forgetDamagedImpl();
}

VnDtObjW* VnDtObjW::createNew()
{
    return new (std::nothrow) VnDtObjW();
}

void VnDtObjW::inject(ClsDtObj* impl)
{
    // Null leaves the present implementation in place, and the one already held is not adopted a
    // second time.
    if (!impl || impl == m_impl)
        return;
    // Must come before injectImpl, so that a damaged implementation is already forgotten when the
    // new one takes its place.
    forgetDamagedImpl();
    injectImpl(impl);
}

// Properties forward without testing the validity tag.
#define VN_DTOBJW_INT_PROP(Name)                                         \
    int VnDtObjW::get_##Name()                                           \
    {                                                                    \
        return m_impl ? static_cast<ClsDtObj*>(m_impl)->get_##Name() : 0; \
    }                                                                    \
    void VnDtObjW::put_##Name(int v)                                     \
    {                                                                    \
        if (m_impl)                                                      \
            static_cast<ClsDtObj*>(m_impl)->put_##Name(v);               \
    }

// Values are stored without a range check: Day 31 with Month 2 in 2024 reads back as 31 until
// Serialize clamps it to 29.
VN_DTOBJW_INT_PROP(Day)
VN_DTOBJW_INT_PROP(Month)
VN_DTOBJW_INT_PROP(Year)
VN_DTOBJW_INT_PROP(Hour)
VN_DTOBJW_INT_PROP(Minute)
VN_DTOBJW_INT_PROP(Second)
VN_DTOBJW_INT_PROP(StructTmMonth)
VN_DTOBJW_INT_PROP(StructTmYear)

bool VnDtObjW::get_Utc()
{
    return m_impl ? static_cast<ClsDtObj*>(m_impl)->get_Utc() : false;
}

void VnDtObjW::put_Utc(bool v)
{
    if (m_impl)
        static_cast<ClsDtObj*>(m_impl)->put_Utc(v);
}

void VnDtObjW::DeSerialize(const wchar_t* text)
{
    ClsDtObj* impl = static_cast<ClsDtObj*>(callImpl());
    if (!impl)
        return;
    XString x;
    toXString(text, x);
    impl->DeSerialize(x);
}

bool VnDtObjW::Serialize(VnString& out)
{
    ClsDtObj* impl = static_cast<ClsDtObj*>(callImpl());
    if (!impl)
        return false;
    XString x;
    beginStrOut(out, x);
    bool ok = impl->Serialize(x);
    // Copies back on failure as well; only the returned bool tells whether the text is valid.
    endStrOut(x, out);
    return ok;
}

const wchar_t* VnDtObjW::serialize()
{
    if (!callImpl())
        return nullptr;
    VnString* s = nextResultString();
    // Null covers both a missing result string and a failed Serialize.
    return (s && Serialize(*s)) ? rtnWideString(s) : nullptr;
}
