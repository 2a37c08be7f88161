// Base of every wide-character public class Vn<Name>W: const wchar_t*
// strings (32-bit, host order). It makes the same calls as the 8-bit face
// but leaves LastMethodSuccess to the implementation and has no Utf8 flag;
// results of the lower-case members come from its own ring of ten strings.
#pragma once

#include "VnObject.h"

class VnString;
class XString;
class ClsBase;
class ClsBaseI;
class _vnWeakPtr;

class VORN_EXPORT VnWideCharBase : public VnObject {
public:
    static constexpr int kRingSize = 10;

    ~VnWideCharBase() override;

    VnWideCharBase(const VnWideCharBase&) = delete;
    VnWideCharBase& operator=(const VnWideCharBase&) = delete;

    bool get_VerboseLogging();
    void put_VerboseLogging(bool verbose);
    bool get_LastMethodSuccess();
    void put_LastMethodSuccess(bool ok);

    void LastErrorText(VnString& out);
    void LastErrorXml(VnString& out);
    void LastErrorHtml(VnString& out);
    const wchar_t* lastErrorText();
    const wchar_t* lastErrorXml();
    const wchar_t* lastErrorHtml();
    bool SaveLastError(const wchar_t* path);

    void get_DebugLogFilePath(VnString& out);
    const wchar_t* debugLogFilePath();
    void put_DebugLogFilePath(const wchar_t* path);

    void get_Version(VnString& out);
    const wchar_t* version();

    static void setLastErrorProgrammingLanguage(int code);

    void dispose();

    ClsBase* getImpl() const { return m_impl; }

protected:
    VnWideCharBase();

    void attachImpl(ClsBase* impl);
    void injectImpl(ClsBase* impl);
    // LoadTaskResult of the classes whose tasks return an object: adopts the
    // task's object result of classCode as the implementation, with a
    // reference of its own; false, nothing changed, when there is none.
    bool adoptTaskResult(ClsBase* task, unsigned classCode);
    // Forgets an implementation whose tag is wrong instead of releasing it:
    // a damaged object cannot be trusted to release itself.
    void forgetDamagedImpl();
    // The implementation for a method call; null when there is none or its
    // tag is wrong (a damaged object is never called into).
    ClsBase* callImpl() const;

    int nextIdx();
    VnString* ringString(int idx) const;
    // The string's wide text; null for null.
    const wchar_t* rtnWideString(VnString* s) const;
    void clearResultStrings();
    VnString* nextResultString();

    static void toXString(const wchar_t* text, XString& out);
    static void beginStrOut(VnString& s, XString& x);
    static void endStrOut(XString& x, VnString& s);
    // Replaces the callback cell, taking a reference on cell (null: none).
    void setEventCallbackCell(_vnWeakPtr* cell);

    ClsBase* m_impl;
    ClsBaseI* m_iface;
    unsigned m_ringIdx;
    VnString* m_ring[kRingSize];
    _vnWeakPtr* m_eventCallback;

private:
    enum Rendering { kText, kXml, kHtml };
    void rendering(Rendering which, VnString& out);
    const wchar_t* renderingRing(Rendering which);
    void releaseImpl();
};
