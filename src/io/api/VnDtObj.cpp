/*
 * Multibyte face over a ClsDtObj, with two ways to reach it. Properties use m_impl directly and
 * fall back to 0 or false, while the text methods go through callImpl and also write
 * LastMethodSuccess. Texts pass through an XString in both directions.
 */
#include "VnDtObj.h"

#include <new>

#include "VnString.h"
#include "core/XString.h"
#include "io/ClsDtObj.h"

VnDtObj::VnDtObj()
{
    attachImpl(ClsDtObj::createNewCls());
}

VnDtObj::~VnDtObj() {}

VnDtObj* VnDtObj::createNew()
{
    return new (std::nothrow) VnDtObj();
}

void VnDtObj::inject(ClsDtObj* impl)
{
    injectImpl(impl);
}

// Properties forward without testing the validity tag.
#define VN_DTOBJ_INT_PROP(Name)                                          \
    int VnDtObj::get_##Name()                                            \
    {                                                                    \
        return m_impl ? static_cast<ClsDtObj*>(m_impl)->get_##Name() : 0; \
    }                                                                    \
    void VnDtObj::put_##Name(int v)                                      \
    {                                                                    \
        if (m_impl)                                                      \
            static_cast<ClsDtObj*>(m_impl)->put_##Name(v);               \
    }

// Each line defines a get_ and put_ pair, so the name must match the ClsDtObj accessors exactly. A
// getter's 0 can be a real value, such as StructTmMonth for January; a setter without an
// implementation drops the value.
VN_DTOBJ_INT_PROP(Day)
VN_DTOBJ_INT_PROP(Month)
VN_DTOBJ_INT_PROP(Year)
VN_DTOBJ_INT_PROP(Hour)
VN_DTOBJ_INT_PROP(Minute)
VN_DTOBJ_INT_PROP(Second)
VN_DTOBJ_INT_PROP(StructTmMonth)
VN_DTOBJ_INT_PROP(StructTmYear)

bool VnDtObj::get_Utc()
{
    return m_impl ? static_cast<ClsDtObj*>(m_impl)->get_Utc() : false;
}

void VnDtObj::put_Utc(bool v)
{
    if (m_impl)
        static_cast<ClsDtObj*>(m_impl)->put_Utc(v);
}

void VnDtObj::DeSerialize(const char* text)
{
    ClsDtObj* impl = static_cast<ClsDtObj*>(callImpl());
    if (!impl)
        return;
    impl->put_LastMethodSuccess(false);
    XString x;
    toXString(text, x);
    impl->put_LastMethodSuccess(true);
    impl->DeSerialize(x);
}

bool VnDtObj::Serialize(VnString& out)
{
    ClsDtObj* impl = static_cast<ClsDtObj*>(callImpl());
    if (!impl)
        return false;
    // Cleared first, so the flag does not show an earlier call's success while this one runs; the
    // real result is stored at the end.
    impl->put_LastMethodSuccess(false);
    XString x;
    beginStrOut(out, x);
    bool ok = impl->Serialize(x);
    endStrOut(x, out);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

const char* VnDtObj::serialize()
{
    // Serialize fetches the implementation again; testing here as well avoids taking a result
    // string for nothing.
    if (!callImpl())
        return nullptr;
    VnString* s = nextResultString();
    return (s && Serialize(*s)) ? rtnMbString(s) : nullptr;
}
