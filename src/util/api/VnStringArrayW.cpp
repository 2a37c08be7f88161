#include "VnStringArrayW.h"

#include <new>

#include "VnString.h"
#include "core/XString.h"
#include "VnTaskW.h"
#include "frame/ClsBase.h"
#include "frame/ClsTask.h"
#include "frame/clsBaseHolder.h"
#include "util/ClsStringArray.h"

VnStringArrayW::VnStringArrayW()
{
    attachImpl(ClsStringArray::createNewCls());
}

VnStringArrayW::~VnStringArrayW() {}

VnStringArrayW* VnStringArrayW::createNew()
{
    return new (std::nothrow) VnStringArrayW();
}

void VnStringArrayW::inject(void* impl)
{
    if (impl)
        injectImpl(static_cast<ClsStringArray*>(impl));
}

ClsStringArray* VnStringArrayW::sa() const
{
    return static_cast<ClsStringArray*>(callImpl());
}

// ---- properties ----

int VnStringArrayW::get_Count()
{
    ClsStringArray* impl = sa();
    return impl ? impl->get_Count() : 0;
}

int VnStringArrayW::get_Length()
{
    ClsStringArray* impl = sa();
    return impl ? impl->get_Length() : 0;
}

bool VnStringArrayW::get_Crlf()
{
    ClsStringArray* impl = sa();
    return impl ? impl->get_Crlf() : false;
}

void VnStringArrayW::put_Crlf(bool b)
{
    if (ClsStringArray* impl = sa())
        impl->put_Crlf(b);
}

bool VnStringArrayW::get_Trim()
{
    ClsStringArray* impl = sa();
    return impl ? impl->get_Trim() : false;
}

void VnStringArrayW::put_Trim(bool b)
{
    if (ClsStringArray* impl = sa())
        impl->put_Trim(b);
}

bool VnStringArrayW::get_Unique()
{
    ClsStringArray* impl = sa();
    return impl ? impl->get_Unique() : false;
}

void VnStringArrayW::put_Unique(bool b)
{
    if (ClsStringArray* impl = sa())
        impl->put_Unique(b);
}

// ---- methods with a success result ----

bool VnStringArrayW::Append(const wchar_t* str)
{
    ClsStringArray* impl = sa();
    if (!impl || !str)
        return false;
    XString x;
    toXString(str, x);
    return impl->Append(x);
}

bool VnStringArrayW::AppendSerialized(const wchar_t* encoded)
{
    ClsStringArray* impl = sa();
    if (!impl || !encoded)
        return false;
    XString x;
    toXString(encoded, x);
    return impl->AppendSerialized(x);
}

bool VnStringArrayW::GetString(int index, VnString& out)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    XString x;
    beginStrOut(out, x);
    bool ok = impl->GetString(index, x);
    endStrOut(x, out);
    return ok;
}

bool VnStringArrayW::StrAt(int index, VnString& out)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    XString x;
    beginStrOut(out, x);
    bool ok = impl->StrAt(index, x);
    endStrOut(x, out);
    return ok;
}

bool VnStringArrayW::LastString(VnString& out)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    XString x;
    beginStrOut(out, x);
    bool ok = impl->LastString(x);
    endStrOut(x, out);
    return ok;
}

bool VnStringArrayW::Pop(VnString& out)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    XString x;
    beginStrOut(out, x);
    bool ok = impl->Pop(x);
    endStrOut(x, out);
    return ok;
}

bool VnStringArrayW::SaveToText(VnString& out)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    XString x;
    beginStrOut(out, x);
    bool ok = impl->SaveToText(x);
    endStrOut(x, out);
    return ok;
}

bool VnStringArrayW::Serialize(VnString& out)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    XString x;
    beginStrOut(out, x);
    bool ok = impl->Serialize(x);
    endStrOut(x, out);
    return ok;
}

bool VnStringArrayW::LoadFromFile(const wchar_t* path)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    XString xp;
    toXString(path, xp);
    return impl->LoadFromFile(xp);
}

bool VnStringArrayW::LoadFromFile2(const wchar_t* path, const wchar_t* charset)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    XString xp, xc;
    toXString(path, xp);
    toXString(charset, xc);
    return impl->LoadFromFile2(xp, xc);
}

bool VnStringArrayW::SaveNthToFile(int index, const wchar_t* path)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    XString xp;
    toXString(path, xp);
    return impl->SaveNthToFile(index, xp);
}

bool VnStringArrayW::SaveToFile(const wchar_t* path)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    XString xp;
    toXString(path, xp);
    return impl->SaveToFile(xp);
}

bool VnStringArrayW::SaveToFile2(const wchar_t* path, const wchar_t* charset)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    XString xp, xc;
    toXString(path, xp);
    toXString(charset, xc);
    return impl->SaveToFile2(xp, xc);
}

// ---- results from the ring ----

const wchar_t* VnStringArrayW::getString(int index)
{
    if (!sa())
        return nullptr;
    VnString* s = nextResultString();
    return (s && GetString(index, *s)) ? rtnWideString(s) : nullptr;
}

const wchar_t* VnStringArrayW::string(int index) { return getString(index); }

const wchar_t* VnStringArrayW::strAt(int index)
{
    if (!sa())
        return nullptr;
    VnString* s = nextResultString();
    return (s && StrAt(index, *s)) ? rtnWideString(s) : nullptr;
}

const wchar_t* VnStringArrayW::lastString()
{
    if (!sa())
        return nullptr;
    VnString* s = nextResultString();
    return (s && LastString(*s)) ? rtnWideString(s) : nullptr;
}

const wchar_t* VnStringArrayW::pop()
{
    if (!sa())
        return nullptr;
    VnString* s = nextResultString();
    return (s && Pop(*s)) ? rtnWideString(s) : nullptr;
}

const wchar_t* VnStringArrayW::saveToText()
{
    if (!sa())
        return nullptr;
    VnString* s = nextResultString();
    return (s && SaveToText(*s)) ? rtnWideString(s) : nullptr;
}

const wchar_t* VnStringArrayW::serialize()
{
    if (!sa())
        return nullptr;
    VnString* s = nextResultString();
    return (s && Serialize(*s)) ? rtnWideString(s) : nullptr;
}

// ---- methods whose result is a value, not a success flag ----

bool VnStringArrayW::Contains(const wchar_t* str)
{
    ClsStringArray* impl = sa();
    if (!impl || !str)
        return false;
    XString x;
    toXString(str, x);
    return impl->Contains(x);
}

int VnStringArrayW::Find(const wchar_t* str, int firstIndex)
{
    ClsStringArray* impl = sa();
    if (!impl || !str)
        return -1;
    XString x;
    toXString(str, x);
    return impl->Find(x, firstIndex);
}

int VnStringArrayW::FindFirstMatch(const wchar_t* pattern, int firstIndex)
{
    ClsStringArray* impl = sa();
    if (!impl || !pattern)
        return -1;
    XString x;
    toXString(pattern, x);
    return impl->FindFirstMatch(x, firstIndex);
}

int VnStringArrayW::GetStringLen(int index)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return -1;
    return impl->GetStringLen(index);
}

bool VnStringArrayW::RemoveAt(int index)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    return impl->RemoveAt(index);
}

// ---- methods without a result ----

void VnStringArrayW::Clear()
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    impl->Clear();
}

void VnStringArrayW::InsertAt(int index, const wchar_t* str)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    if (!str)
        return;
    XString x;
    toXString(str, x);
    impl->InsertAt(index, x);
}

void VnStringArrayW::LoadFromText(const wchar_t* text)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    if (!text)
        return;
    XString x;
    toXString(text, x);
    impl->LoadFromText(x);
}

void VnStringArrayW::Prepend(const wchar_t* str)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    if (!str)
        return;
    XString x;
    toXString(str, x);
    impl->Prepend(x);
}

void VnStringArrayW::Remove(const wchar_t* str)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    if (!str)
        return;
    XString x;
    toXString(str, x);
    impl->Remove(x);
}

void VnStringArrayW::ReplaceAt(int index, const wchar_t* str)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    if (!str)
        return;
    XString x;
    toXString(str, x);
    impl->ReplaceAt(index, x);
}

void VnStringArrayW::Sort(bool ascending)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    impl->Sort(ascending);
}

void VnStringArrayW::SplitAndAppend(const wchar_t* text, const wchar_t* boundary)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    if (!text || !boundary)
        return;
    XString xt, xb;
    toXString(text, xt);
    toXString(boundary, xb);
    impl->SplitAndAppend(xt, xb);
}

void VnStringArrayW::Subtract(VnStringArrayW& other)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    ClsStringArray* otherImpl = other.sa();
    if (!otherImpl)
        return;
    // Another thread may release the other array meanwhile.
    _clsBaseHolder hold;
    hold.holdReference(otherImpl);
    impl->Subtract(*otherImpl);
}

void VnStringArrayW::Union(VnStringArrayW& other)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    ClsStringArray* otherImpl = other.sa();
    if (!otherImpl)
        return;
    _clsBaseHolder hold;
    hold.holdReference(otherImpl);
    impl->Union(*otherImpl);
}

bool VnStringArrayW::LoadTaskResult(VnTaskW& task)
{
    ClsTask* t = static_cast<ClsTask*>(task.getImpl());
    if (!t)
        return false;
    ClsBase* obj = t->GetResultObject(kClsCodeStringArray);
    if (!obj)
        return false;
    // The task keeps its own reference; this face takes another.
    obj->incRefCount();
    injectImpl(obj);
    return true;
}
