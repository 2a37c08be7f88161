#pragma once

#include "VnObject.h"

class VnString;
class XString;
class ClsBase;
class ClsBaseI;
class _vnWeakPtr;

/// Base of every wide-character public class Vn<Name>W: const wchar_t*
/// strings (32-bit, host order). It makes the same calls as the 8-bit face
/// but leaves LastMethodSuccess to the implementation and has no Utf8 flag;
/// results of the lower-case members come from its own ring of ten strings.
class VORN_EXPORT VnWideCharBase : public VnObject {
public:
    /// The number of result strings in the ring of the lower-case members.
    static constexpr int kRingSize = 10;

    /// Releases the implementation object, the callback cell and the ring.
    ~VnWideCharBase() override;

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnWideCharBase(const VnWideCharBase&) = delete;
    VnWideCharBase& operator=(const VnWideCharBase&) = delete;
    ///@}

    ///@{
    /// Whether the log records more detail. Default false.
    bool get_VerboseLogging();
    void put_VerboseLogging(bool verbose);
    ///@}
    ///@{
    /// Whether the last method succeeded, as the implementation recorded it
    /// (the wide face itself never writes it).
    bool get_LastMethodSuccess();
    void put_LastMethodSuccess(bool ok);
    ///@}

    ///@{
    /// The log of the last method as text, XML or HTML: what it did and, on
    /// failure, why. The lower-case forms return text from the result ring.
    void LastErrorText(VnString& out);
    void LastErrorXml(VnString& out);
    void LastErrorHtml(VnString& out);
    const wchar_t* lastErrorText();
    const wchar_t* lastErrorXml();
    const wchar_t* lastErrorHtml();
    ///@}
    /// Writes the log as XML to path; false for an empty path or on failure.
    bool SaveLastError(const wchar_t* path);

    ///@{
    /// A file that receives the log of every call as it happens. Default
    /// empty; an empty path turns the debug file off.
    void get_DebugLogFilePath(VnString& out);
    const wchar_t* debugLogFilePath();
    void put_DebugLogFilePath(const wchar_t* path);
    ///@}

    ///@{
    /// The library's version.
    void get_Version(VnString& out);
    const wchar_t* version();
    ///@}

    /// Chooses the line endings of the log renderings for the whole process.
    static void setLastErrorProgrammingLanguage(int code);

    /// Releases connections or threads early; the object stays usable.
    void dispose();

    /// The implementation object. For the library's own faces.
    ClsBase* getImpl() const { return m_impl; }

    /// @cond INTERNAL
protected:
    VnWideCharBase();

    void attachImpl(ClsBase* impl);
    void injectImpl(ClsBase* impl);
    /// LoadTaskResult of the classes whose tasks return an object: adopts the
    /// task's object result of classCode as the implementation, with a
    /// reference of its own; false, nothing changed, when there is none.
    bool adoptTaskResult(ClsBase* task, unsigned classCode);
    /// Forgets an implementation whose tag is wrong instead of releasing it:
    /// a damaged object cannot be trusted to release itself.
    void forgetDamagedImpl();
    /// The implementation for a method call; null when there is none or its
    /// tag is wrong (a damaged object is never called into).
    ClsBase* callImpl() const;

    int nextIdx();
    VnString* ringString(int idx) const;
    /// The string's wide text; null for null.
    const wchar_t* rtnWideString(VnString* s) const;
    void clearResultStrings();
    VnString* nextResultString();

    static void toXString(const wchar_t* text, XString& out);
    static void beginStrOut(VnString& s, XString& x);
    static void endStrOut(XString& x, VnString& s);
    /// Replaces the callback cell, taking a reference on cell (null: none).
    void setEventCallbackCell(_vnWeakPtr* cell);
    /// For the destructor of a face that owns its callback object: drops the
    /// cell first, so nothing reaches the object while it goes, and returns
    /// the object (null when there is none) for the face to delete.
    void* detachCallbackObject();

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
    /// @endcond
};
