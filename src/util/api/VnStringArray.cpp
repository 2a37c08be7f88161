/*
 * Forwards the public string array calls to a ClsStringArray. A typical call fetches the
 * implementation with sa(), turns its C strings into XString, calls the method of the same name
 * and converts any text back. LastMethodSuccess is lowered before the arguments are tested, so an
 * early return leaves it false; methods with a success result then store that result, and those
 * without a result raise it just before forwarding. The lower-case methods wrap their upper-case
 * partners and return text held in a ring of result strings. With no implementation attached,
 * calls answer with false, 0, -1 or null, or do nothing.
 */
#include "VnStringArray.h"

#include <new>

#include "VnString.h"
#include "core/XString.h"
#include "VnTask.h"
#include "frame/ClsBase.h"
#include "frame/ClsTask.h"
#include "frame/clsBaseHolder.h"
#include "util/ClsStringArray.h"

// The result of createNewCls is not tested here, which is why the methods test what sa() returns
// before using it.
VnStringArray::VnStringArray()
{
    attachImpl(ClsStringArray::createNewCls());
}

VnStringArray::~VnStringArray() {}

// Null when there is no memory for the object itself. Otherwise the caller owns the result.
VnStringArray* VnStringArray::createNew()
{
    return new (std::nothrow) VnStringArray();
}

// A static_cast from void* adjusts nothing, so impl must have been a ClsStringArray* when it was
// converted, not a pointer to one of its bases. Null is ignored and the present implementation
// stays.
void VnStringArray::inject(void* impl)
{
    if (impl)
        injectImpl(static_cast<ClsStringArray*>(impl));
}

// The cast holds as long as nothing but a ClsStringArray is attached: the constructor creates one,
// inject requires one, and LoadTaskResult asks the task for that class code. Callers fetch the
// pointer once and keep it, so that the test and the use concern the same object.
ClsStringArray* VnStringArray::sa() const
{
    return static_cast<ClsStringArray*>(callImpl());
}

// ---- properties ----

int VnStringArray::get_Count()
{
    // Without an implementation the answer is 0, the same as for an empty array.
    ClsStringArray* impl = sa();
    return impl ? impl->get_Count() : 0;
}

int VnStringArray::get_Length()
{
    ClsStringArray* impl = sa();
    return impl ? impl->get_Length() : 0;
}

bool VnStringArray::get_Crlf()
{
    ClsStringArray* impl = sa();
    return impl ? impl->get_Crlf() : false;
}

// Without an implementation the setting is dropped silently and get_Crlf goes on returning false.
// The other two settings behave alike.
void VnStringArray::put_Crlf(bool b)
{
    if (ClsStringArray* impl = sa())
        impl->put_Crlf(b);
}

bool VnStringArray::get_Trim()
{
    ClsStringArray* impl = sa();
    return impl ? impl->get_Trim() : false;
}

void VnStringArray::put_Trim(bool b)
{
    if (ClsStringArray* impl = sa())
        impl->put_Trim(b);
}

bool VnStringArray::get_Unique()
{
    ClsStringArray* impl = sa();
    return impl ? impl->get_Unique() : false;
}

void VnStringArray::put_Unique(bool b)
{
    if (ClsStringArray* impl = sa())
        impl->put_Unique(b);
}

// ---- methods with a success result ----

bool VnStringArray::Append(const char* str)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    // Lowered before the null test, so that a null str is recorded as a failure and not left with
    // the result of the previous call.
    impl->put_LastMethodSuccess(false);
    if (!str)
        return false;
    XString x;
    toXString(str, x);
    bool ok = impl->Append(x);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnStringArray::AppendSerialized(const char* encoded)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    if (!encoded)
        return false;
    XString x;
    toXString(encoded, x);
    bool ok = impl->AppendSerialized(x);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

// The pattern for methods that return text: the implementation fills x between beginStrOut and
// endStrOut, and the flag gets the same value as the return.
bool VnStringArray::GetString(int index, VnString& out)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString x;
    beginStrOut(out, x);
    bool ok = impl->GetString(index, x);
    // Runs whether or not the call succeeded, so the pair is always completed; the caller has to
    // look at the result before it relies on out.
    endStrOut(x, out);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnStringArray::StrAt(int index, VnString& out)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString x;
    beginStrOut(out, x);
    bool ok = impl->StrAt(index, x);
    endStrOut(x, out);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnStringArray::LastString(VnString& out)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString x;
    beginStrOut(out, x);
    bool ok = impl->LastString(x);
    endStrOut(x, out);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnStringArray::Pop(VnString& out)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString x;
    beginStrOut(out, x);
    bool ok = impl->Pop(x);
    endStrOut(x, out);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnStringArray::SaveToText(VnString& out)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString x;
    beginStrOut(out, x);
    bool ok = impl->SaveToText(x);
    endStrOut(x, out);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnStringArray::Serialize(VnString& out)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString x;
    beginStrOut(out, x);
    bool ok = impl->Serialize(x);
    endStrOut(x, out);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

// Unlike Append, this layer does not test the argument for null; path goes to toXString as it is.
// The other file methods do the same with path and charset.
bool VnStringArray::LoadFromFile(const char* path)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString xp;
    toXString(path, xp);
    bool ok = impl->LoadFromFile(xp);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnStringArray::LoadFromFile2(const char* path, const char* charset)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString xp, xc;
    toXString(path, xp);
    toXString(charset, xc);
    bool ok = impl->LoadFromFile2(xp, xc);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnStringArray::SaveNthToFile(int index, const char* path)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString xp;
    toXString(path, xp);
    bool ok = impl->SaveNthToFile(index, xp);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnStringArray::SaveToFile(const char* path)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString xp;
    toXString(path, xp);
    bool ok = impl->SaveToFile(xp);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

bool VnStringArray::SaveToFile2(const char* path, const char* charset)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    XString xp, xc;
    toXString(path, xp);
    toXString(charset, xc);
    bool ok = impl->SaveToFile2(xp, xc);
    impl->put_LastMethodSuccess(ok);
    return ok;
}

// ---- results from the ring ----

const char* VnStringArray::getString(int index)
{
    // Tested before a result string is requested, so a call that cannot succeed does not use up a
    // place in the ring.
    if (!sa())
        return nullptr;
    VnString* s = nextResultString();
    // Null stands for failure, which keeps it apart from an empty string that was found. The text
    // lives in a ring string that later calls may use again, so a caller that needs it longer must
    // copy it.
    return (s && GetString(index, *s)) ? rtnMbString(s) : nullptr;
}

const char* VnStringArray::string(int index) { return getString(index); }

const char* VnStringArray::strAt(int index)
{
    if (!sa())
        return nullptr;
    VnString* s = nextResultString();
    return (s && StrAt(index, *s)) ? rtnMbString(s) : nullptr;
}

const char* VnStringArray::lastString()
{
    if (!sa())
        return nullptr;
    VnString* s = nextResultString();
    return (s && LastString(*s)) ? rtnMbString(s) : nullptr;
}

const char* VnStringArray::pop()
{
    if (!sa())
        return nullptr;
    VnString* s = nextResultString();
    // The result string comes first in the test: when there is none, Pop is not called and the
    // array is not touched.
    return (s && Pop(*s)) ? rtnMbString(s) : nullptr;
}

const char* VnStringArray::saveToText()
{
    if (!sa())
        return nullptr;
    VnString* s = nextResultString();
    return (s && SaveToText(*s)) ? rtnMbString(s) : nullptr;
}

const char* VnStringArray::serialize()
{
    if (!sa())
        return nullptr;
    VnString* s = nextResultString();
    return (s && Serialize(*s)) ? rtnMbString(s) : nullptr;
}

// ---- methods whose result is a value, not a success flag ----

bool VnStringArray::Contains(const char* str)
{
    // False can mean that the string is absent, that str is null or that there is no
    // implementation.
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    // In this group the result is an answer and not a success flag, so this layer does not copy it
    // into LastMethodSuccess afterwards as Append does.
    impl->put_LastMethodSuccess(false);
    if (!str)
        return false;
    XString x;
    toXString(str, x);
    return impl->Contains(x);
}

// Failure is -1 and not 0, since 0 can be the index of a match. firstIndex is passed on without a
// range check here.
int VnStringArray::Find(const char* str, int firstIndex)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return -1;
    impl->put_LastMethodSuccess(false);
    if (!str)
        return -1;
    XString x;
    toXString(str, x);
    return impl->Find(x, firstIndex);
}

int VnStringArray::FindFirstMatch(const char* pattern, int firstIndex)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return -1;
    impl->put_LastMethodSuccess(false);
    if (!pattern)
        return -1;
    XString x;
    toXString(pattern, x);
    return impl->FindFirstMatch(x, firstIndex);
}

int VnStringArray::GetStringLen(int index)
{
    ClsStringArray* impl = sa();
    // -1 keeps a failed call apart from an empty string, whose length is 0.
    if (!impl)
        return -1;
    impl->put_LastMethodSuccess(false);
    return impl->GetStringLen(index);
}

bool VnStringArray::RemoveAt(int index)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return false;
    impl->put_LastMethodSuccess(false);
    return impl->RemoveAt(index);
}

// ---- methods without a result ----

void VnStringArray::Clear()
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    // There is no argument that could be refused, so the flag goes straight to true.
    impl->put_LastMethodSuccess(true);
    impl->Clear();
}

void VnStringArray::InsertAt(int index, const char* str)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    impl->put_LastMethodSuccess(false);
    if (!str)
        return;
    XString x;
    toXString(str, x);
    // Raised before the call and not after it, so if the implementation sets the flag itself, its
    // value is the one that remains.
    impl->put_LastMethodSuccess(true);
    impl->InsertAt(index, x);
}

void VnStringArray::LoadFromText(const char* text)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    // Null text leaves the array as it was, with the flag false; it does not count as empty text.
    impl->put_LastMethodSuccess(false);
    if (!text)
        return;
    XString x;
    toXString(text, x);
    impl->put_LastMethodSuccess(true);
    impl->LoadFromText(x);
}

void VnStringArray::Prepend(const char* str)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    impl->put_LastMethodSuccess(false);
    if (!str)
        return;
    XString x;
    toXString(str, x);
    impl->put_LastMethodSuccess(true);
    impl->Prepend(x);
}

void VnStringArray::Remove(const char* str)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    impl->put_LastMethodSuccess(false);
    if (!str)
        return;
    XString x;
    toXString(str, x);
    impl->put_LastMethodSuccess(true);
    impl->Remove(x);
}

void VnStringArray::ReplaceAt(int index, const char* str)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    impl->put_LastMethodSuccess(false);
    if (!str)
        return;
    XString x;
    toXString(str, x);
    // True here says only that the arguments were accepted and the call is being made; it tells
    // nothing about whether index was in range.
    impl->put_LastMethodSuccess(true);
    impl->ReplaceAt(index, x);
}

void VnStringArray::Sort(bool ascending)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    impl->put_LastMethodSuccess(true);
    impl->Sort(ascending);
}

void VnStringArray::SplitAndAppend(const char* text, const char* boundary)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    impl->put_LastMethodSuccess(false);
    // Both strings are required: a null boundary does not fall back to a default separator, and
    // nothing is appended.
    if (!text || !boundary)
        return;
    XString xt, xb;
    toXString(text, xt);
    toXString(boundary, xb);
    impl->put_LastMethodSuccess(true);
    impl->SplitAndAppend(xt, xb);
}

void VnStringArray::Subtract(VnStringArray& other)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    impl->put_LastMethodSuccess(false);
    // When the other array has no implementation, this one stays unchanged and its flag stays
    // false. The flag of the other array is not touched by this layer.
    ClsStringArray* otherImpl = other.sa();
    if (!otherImpl)
        return;
    // Another thread may release the other array meanwhile.
    _clsBaseHolder hold;
    hold.holdReference(otherImpl);
    impl->put_LastMethodSuccess(true);
    impl->Subtract(*otherImpl);
}

void VnStringArray::Union(VnStringArray& other)
{
    ClsStringArray* impl = sa();
    if (!impl)
        return;
    impl->put_LastMethodSuccess(false);
    ClsStringArray* otherImpl = other.sa();
    if (!otherImpl)
        return;
    // As in Subtract, the hold lasts until the function returns, so the other implementation
    // outlives the call that reads it.
    _clsBaseHolder hold;
    hold.holdReference(otherImpl);
    impl->put_LastMethodSuccess(true);
    impl->Union(*otherImpl);
}

// Replaces the implementation by the array a task produced; the strings held before are not merged
// into it. When the task has no implementation or no such result, the present array stays in
// place.
bool VnStringArray::LoadTaskResult(VnTask& task)
{
    ClsTask* t = static_cast<ClsTask*>(task.getImpl());
    if (!t)
        return false;
    // Asking by class code is what makes the cast in sa() valid later, since the object arrives as
    // a plain ClsBase.
    ClsBase* obj = t->GetResultObject(kClsCodeStringArray);
    if (!obj)
        return false;
    // The task keeps its own reference; this face takes another.
    obj->incRefCount();
    // The count has been raised by now, so the task and this object each have their own reference.
    // Both refer to the same array: a change made through one is seen through the other.
    injectImpl(obj);
    return true;
}
