// The pieces every generated C++ face member is made of: the call's
// implementation object with the LastMethodSuccess rule of its face, and
// argument converters whose temporaries live to the end of the call
// expression. A member body names its rule once instead of spelling it out.
#pragma once

#include <optional>

#include "FILETIME.h"
#include "SYSTEMTIME.h"
#include "VnByteData.h"
#include "VnMultiByteBase.h"
#include "VnString.h"
#include "VnWideCharBase.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "core/vnWeakPtr.h"
#include "frame/ClsBase.h"
#include "frame/clsBaseHolder.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"

// The implementation a member calls, null when the face has none (or a wrong
// tag). kFlag: the 8-bit rule, which clears LastMethodSuccess before any
// argument is converted and stores the outcome; without it (the wide face,
// integer results that say nothing of success) the flag is left alone.
template <class Cls, bool kFlag>
class FaceCall {
    // Keeps the failure value out of deduction: int64 results take int literals.
    template <class T>
    struct Same {
        using type = T;
    };

public:
    explicit FaceCall(ClsBase* impl) : m_impl(static_cast<Cls*>(impl))
    {
        if (kFlag && m_impl)
            m_impl->put_LastMethodSuccess(false);
    }
    FaceCall(const FaceCall&) = delete;
    FaceCall& operator=(const FaceCall&) = delete;

    explicit operator bool() const { return m_impl != nullptr; }
    Cls* operator->() const { return m_impl; }

    // A bool, text, bytes or date result: the call's bool is the outcome.
    bool ok(bool ok) const
    {
        if (kFlag)
            m_impl->put_LastMethodSuccess(ok);
        return ok;
    }
    // A void member succeeds once its arguments are converted, whatever the
    // call then does.
    void succeed() const
    {
        if (kFlag)
            m_impl->put_LastMethodSuccess(true);
    }
    // An integer result with a failure value: success is any other value.
    template <class T>
    T okUnless(T result, typename Same<T>::type fail) const
    {
        if (kFlag)
            m_impl->put_LastMethodSuccess(result != fail);
        return result;
    }
    // An object result becomes a new face of its class (carrying the 8-bit
    // face's Utf8 flag) that owns it; success is an object coming back.
    template <class Face, class R>
    Face* face(R* result, bool utf8) const
    {
        Face* f = wrap<Face>(result);
        if (f)
            f->put_Utf8(utf8);
        return succeeded(f);
    }
    template <class Face, class R>
    Face* face(R* result) const
    {
        return succeeded(wrap<Face>(result));
    }
    // An object result that may hold less than the call was asked for: it
    // is handed out either way, and success is its coming back complete
    // (read once the call has returned).
    template <class Face, class R>
    Face* partial(R* result, const bool& complete, bool utf8) const
    {
        Face* f = wrap<Face>(result);
        if (f)
            f->put_Utf8(utf8);
        return completed(f, complete);
    }
    template <class Face, class R>
    Face* partial(R* result, const bool& complete) const
    {
        return completed(wrap<Face>(result), complete);
    }

private:
    template <class Face, class R>
    static Face* wrap(R* result)
    {
        if (!result)
            return nullptr;
        Face* f = Face::createNew();
        if (!f) {
            result->deleteSelf();
            return nullptr;
        }
        f->inject(result);
        return f;
    }
    template <class Face>
    Face* succeeded(Face* f) const
    {
        if (kFlag && f)
            m_impl->put_LastMethodSuccess(true);
        return f;
    }
    template <class Face>
    Face* completed(Face* f, bool complete) const
    {
        if (kFlag && f)
            m_impl->put_LastMethodSuccess(complete);
        return f;
    }

    Cls* m_impl;
};

template <class Cls>
using FlagCall = FaceCall<Cls, true>;
template <class Cls>
using QuietCall = FaceCall<Cls, false>;

// A text argument as the XString the implementation takes: 8-bit text by the
// face's Utf8 flag (else the ANSI code page), wide text as wchar_t. The
// XString comes from a small per-thread pool and goes back to it when the
// call ends: making a new one costs more than a small call itself.
class TextArg {
public:
    TextArg(const char* text, bool utf8);
    explicit TextArg(const wchar_t* text);
    ~TextArg();
    TextArg(const TextArg&) = delete;
    TextArg& operator=(const TextArg&) = delete;
    operator XString&() { return *m_x; }

private:
    // Declared first: the pool fills m_utf8 as it hands out m_x.
    StringBuffer* m_utf8;
    XString* m_x;
    // Used only when no XString can be allocated.
    std::optional<XString> m_fallback;
};

// A caller's VnString as a text out argument: the call works on the
// string's own text, so nothing is copied in or out. Text arguments are
// copies made before the call, so one made from the same VnString still
// reads its old text. A VnString without a text store gets a scratch string
// whose result is dropped.
class TextOut {
public:
    explicit TextOut(VnString& s) : m_x(s.m_x) {}
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;
    operator XString&() { return m_x ? *m_x : m_scratch ? *m_scratch : m_scratch.emplace(); }

private:
    XString* m_x;
    std::optional<XString> m_scratch;
};

// A caller's byte array as the call's output, filled in place; false when
// it has no buffer, which fails the call.
class BytesArg {
public:
    explicit BytesArg(VnByteData& b) : m_db(b.getImpl()) {}
    BytesArg(const BytesArg&) = delete;
    BytesArg& operator=(const BytesArg&) = delete;
    explicit operator bool() const { return m_db != nullptr; }
    operator DataBuffer&() const { return *m_db; }

private:
    DataBuffer* m_db;
};

// A caller's const byte array, read in place: the implementation sees the
// caller's own buffer, read-only, so a large argument costs no copy and no
// second home in memory. Given the call's output as well (the same
// VnByteData), it is read from a copy, made only then, as the call may empty
// its output before reading its input (the copy is wiped when freed: the
// bytes may be a key). False when there is no buffer or the copy cannot be
// made, which fails the call.
class BytesIn {
public:
    explicit BytesIn(const VnByteData& b) : m_db(b.getImplC()) {}
    BytesIn(const VnByteData& b, const VnByteData& out) : m_db(b.getImplC())
    {
        if (m_db && m_db == out.getImplC())
            m_db = copyOf(*m_db, m_copy);
    }
    BytesIn(const BytesIn&) = delete;
    BytesIn& operator=(const BytesIn&) = delete;
    explicit operator bool() const { return m_db != nullptr; }
    operator const DataBuffer&() const { return *m_db; }

    // A wiped copy of in held in copy; null when memory is exhausted.
    static DataBuffer* copyOf(const DataBuffer& in, std::optional<DataBuffer>& copy)
    {
        copy.emplace().setSecure(true);
        return copy->append(in) ? &*copy : nullptr;
    }

private:
    const DataBuffer* m_db;
    std::optional<DataBuffer> m_copy;
};

// A caller's const byte array for a call that takes over, edits or keeps its
// input: the implementation gets a copy of its own, wiped when freed, so the
// caller's buffer never changes. False when there is no buffer or the copy
// cannot be made, which fails the call.
class BytesOwn {
public:
    explicit BytesOwn(const VnByteData& b) : m_db(nullptr)
    {
        if (const DataBuffer* in = b.getImplC())
            m_db = BytesIn::copyOf(*in, m_copy);
    }
    BytesOwn(const BytesOwn&) = delete;
    BytesOwn& operator=(const BytesOwn&) = delete;
    explicit operator bool() const { return m_db != nullptr; }
    operator DataBuffer&() const { return *m_db; }

private:
    DataBuffer* m_db;
    std::optional<DataBuffer> m_copy;
};

// A _SYSTEMTIME argument as the VornSysTime the implementation takes, read
// as local time or as GMT.
class DateArg {
public:
    DateArg(const _SYSTEMTIME& st, bool local);
    ~DateArg();
    operator VornSysTime&() { return m_t; }

private:
    VornSysTime m_t;
};

// A date result: the caller's _SYSTEMTIME is written (as local time or GMT)
// only when the call succeeded.
class DateOut {
public:
    DateOut(_SYSTEMTIME& out, bool local);
    ~DateOut();
    operator VornSysTime&() { return m_t; }
    bool back(bool ok);

private:
    _SYSTEMTIME& m_out;
    bool m_local;
    VornSysTime m_t;
};

// A _FILETIME out argument: the implementation fills a VornFileTime, which
// is copied out at the end of the call whatever the call returned.
class FileTimeOut {
public:
    explicit FileTimeOut(_FILETIME& out) : m_out(out) {}
    ~FileTimeOut() { m_t.toFILETIME(m_out); }
    FileTimeOut(const FileTimeOut&) = delete;
    FileTimeOut& operator=(const FileTimeOut&) = delete;
    operator VornFileTime&() { return m_t; }

private:
    _FILETIME& m_out;
    VornFileTime m_t;
};

// An object argument's implementation, referenced for the length of the
// call so another thread cannot destroy it meanwhile. A face without a valid
// implementation fails the call; a null pointer (where null is allowed)
// passes as no object.
class ObjArg {
public:
    explicit ObjArg(const VnMultiByteBase& f);
    explicit ObjArg(const VnWideCharBase& f);
    explicit ObjArg(const VnMultiByteBase* f);
    explicit ObjArg(const VnWideCharBase* f);
    ~ObjArg();
    ObjArg(const ObjArg&) = delete;
    ObjArg& operator=(const ObjArg&) = delete;

    explicit operator bool() const { return m_ok; }
    template <class Cls>
    Cls& ref() const
    {
        return *ptr<Cls>();
    }
    template <class Cls>
    Cls* ptr() const
    {
        return static_cast<Cls*>(m_hold.getClsBasePtr());
    }

private:
    void take(ClsBase* impl);

    bool m_ok = false;
    _clsBaseHolder m_hold;
};

// The application's callback object behind a face's weak cell; null when
// none is set or the object has been destroyed meanwhile.
template <class Progress>
Progress* callbackObject(_vnWeakPtr* cell)
{
    if (!cell)
        return nullptr;
    void* p = cell->lockPointer();
    if (p)
        cell->unlockPointer();
    return static_cast<Progress*>(p);
}
