#pragma once

#include <cstdint>

#include "VnObject.h"

class VnString;
class XString;
class ClsBase;
class ClsBaseI;
class _vnWeakPtr;

/// Base of every 8-bit public class Vn<Name>: const char* strings that are
/// UTF-8, or text in the process ANSI code page when Utf8 is false. It holds
/// one reference to the implementation object, the common log properties,
/// and a ring of ten result strings for the members that return const char*.
class VORN_EXPORT VnMultiByteBase : public VnObject {
public:
    /// The validity tag of a live public object.
    static constexpr uint32_t kMagic = 0x81F0CA3B;
    /// The number of result strings in the ring of the lower-case members.
    static constexpr int kRingSize = 10;

    /// Releases the implementation object, the callback cell and the ring.
    ~VnMultiByteBase() override;

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnMultiByteBase(const VnMultiByteBase&) = delete;
    VnMultiByteBase& operator=(const VnMultiByteBase&) = delete;
    ///@}

    ///@{
    /// Whether const char* text (arguments and lower-case results) is UTF-8
    /// (true, the default) or in the process ANSI code page (false).
    bool get_Utf8() const { return m_utf8; }
    void put_Utf8(bool utf8);
    ///@}

    ///@{
    /// Whether the log records more detail. Default false.
    bool get_VerboseLogging();
    void put_VerboseLogging(bool verbose);
    ///@}
    ///@{
    /// Whether the last method succeeded. Methods whose result is itself an
    /// answer or a count leave it false.
    bool get_LastMethodSuccess();
    void put_LastMethodSuccess(bool ok);
    ///@}

    ///@{
    /// The log of the last method as text, XML or HTML: what it did and, on
    /// failure, why. The lower-case forms return text from the result ring;
    /// on an object that is not valid they give "Not a valid Vorn object.".
    void LastErrorText(VnString& out);
    void LastErrorXml(VnString& out);
    void LastErrorHtml(VnString& out);
    const char* lastErrorText();
    const char* lastErrorXml();
    const char* lastErrorHtml();
    ///@}
    /// Writes the log as XML to path; false for an empty path or on failure.
    bool SaveLastError(const char* path);

    ///@{
    /// A file that receives the log of every call as it happens. Default
    /// empty; an empty path turns the debug file off.
    void get_DebugLogFilePath(VnString& out);
    const char* debugLogFilePath();
    void put_DebugLogFilePath(const char* path);
    ///@}

    ///@{
    /// The library's version.
    void get_Version(VnString& out);
    const char* version();
    ///@}

    /// Chooses the line endings of the log renderings for the whole process.
    static void setLastErrorProgrammingLanguage(int code);

    /// Releases connections or threads early; the object stays usable.
    void dispose();

    /// The implementation object; null on a wrong tag. For the library's
    /// own faces.
    ClsBase* getImpl() const;

    /// @cond INTERNAL
protected:
    VnMultiByteBase();

    /// Stores a freshly created implementation object (null when its
    /// creation failed) together with its interface part.
    void attachImpl(ClsBase* impl);
    /// Adopts impl and the reference that comes with it.
    void injectImpl(ClsBase* impl);
    /// LoadTaskResult of the classes whose tasks return an object: adopts the
    /// task's object result of classCode as the implementation, with a
    /// reference of its own; false, nothing changed, when there is none.
    bool adoptTaskResult(ClsBase* task, unsigned classCode);
    /// The implementation for a method call: null when this object's tag or
    /// the implementation's tag is wrong, or when there is none.
    ClsBase* callImpl() const;

    /// Advances the ring (after 9 comes 0) and returns the slot's string,
    /// created when missing; null when memory is exhausted.
    int nextIdx();
    VnString* ringString(int idx) const;
    /// The string's text in the form the Utf8 flag selects; null for null.
    const char* rtnMbString(VnString* s) const;
    void clearResultStrings();
    /// The next ring slot, emptied; null when it cannot be created.
    VnString* nextResultString();

    /// Reading a string argument by the Utf8 flag.
    void toXString(const char* text, XString& out) const;
    /// A caller's VnString as the out argument of an implementation call:
    /// x starts with its text and afterwards hands what the call left back.
    static void beginStrOut(VnString& s, XString& x);
    static void endStrOut(XString& x, VnString& s);
    /// Replaces the callback cell, taking a reference on cell (null: none).
    void setEventCallbackCell(_vnWeakPtr* cell);

    uint32_t m_magic;
    ClsBase* m_impl;
    ClsBaseI* m_iface;
    bool m_utf8;
    int m_ringIdx;
    VnString* m_ring[kRingSize];
    /// The weak cell of the application's callback object, for classes with
    /// events; null while none is set. One reference is held.
    _vnWeakPtr* m_eventCallback;

private:
    enum Rendering { kText, kXml, kHtml };
    void rendering(Rendering which, VnString& out);
    const char* renderingRing(Rendering which);
    void releaseImpl();
    /// @endcond
};
