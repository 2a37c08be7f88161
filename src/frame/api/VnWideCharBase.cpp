#include "VnWideCharBase.h"

#include <new>

#include "VnString.h"
#include "core/XString.h"
#include "core/vnWeakPtr.h"
#include "frame/ClsBase.h"
#include "frame/ClsTask.h"

namespace {
const char kNoImpl[] = "m_base is NULL.";
}  // namespace

VnWideCharBase::VnWideCharBase()
    : m_impl(nullptr), m_iface(nullptr), m_ringIdx(0), m_ring(), m_eventCallback(nullptr)
{
}

VnWideCharBase::~VnWideCharBase()
{
    releaseImpl();
    if (m_eventCallback) {
        m_eventCallback->decRefCount();
        m_eventCallback = nullptr;
    }
    clearResultStrings();
}

void VnWideCharBase::releaseImpl()
{
    if (m_impl)
        m_impl->deleteSelf();
    m_impl = nullptr;
    m_iface = nullptr;
}

void VnWideCharBase::attachImpl(ClsBase* impl)
{
    m_impl = impl;
    m_iface = impl;
}

void VnWideCharBase::injectImpl(ClsBase* impl)
{
    if (!impl || impl == m_impl)
        return;
    releaseImpl();
    attachImpl(impl);
}

bool VnWideCharBase::adoptTaskResult(ClsBase* task, unsigned classCode)
{
    ClsBase* obj = nullptr;
    if (!ClsTask::adoptResult(task, classCode, m_impl, obj))
        return false;
    injectImpl(obj);
    return true;
}

void VnWideCharBase::forgetDamagedImpl()
{
    if (m_impl && !m_impl->isValidCls()) {
        m_impl = nullptr;
        m_iface = nullptr;
    }
}

ClsBase* VnWideCharBase::callImpl() const
{
    return (m_impl && m_impl->isValidCls()) ? m_impl : nullptr;
}

bool VnWideCharBase::get_VerboseLogging()
{
    return callImpl() ? m_iface->get_VerboseLogging() : false;
}

void VnWideCharBase::put_VerboseLogging(bool verbose)
{
    if (callImpl())
        m_iface->put_VerboseLogging(verbose);
}

bool VnWideCharBase::get_LastMethodSuccess()
{
    return callImpl() ? m_iface->get_LastMethodSuccess() : false;
}

void VnWideCharBase::put_LastMethodSuccess(bool ok)
{
    if (callImpl())
        m_iface->put_LastMethodSuccess(ok);
}

void VnWideCharBase::rendering(Rendering which, VnString& out)
{
    if (!callImpl()) {
        out.appendUtf8(kNoImpl);
        return;
    }
    XString x;
    if (which == kText)
        m_iface->get_LastErrorText(x);
    else if (which == kXml)
        m_iface->get_LastErrorXml(x);
    else
        m_iface->get_LastErrorHtml(x);
    out.setStringUtf8(x.getUtf8());
}

const wchar_t* VnWideCharBase::renderingRing(Rendering which)
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    rendering(which, *s);
    return rtnWideString(s);
}

void VnWideCharBase::LastErrorText(VnString& out) { rendering(kText, out); }
void VnWideCharBase::LastErrorXml(VnString& out) { rendering(kXml, out); }
void VnWideCharBase::LastErrorHtml(VnString& out) { rendering(kHtml, out); }
const wchar_t* VnWideCharBase::lastErrorText() { return renderingRing(kText); }
const wchar_t* VnWideCharBase::lastErrorXml() { return renderingRing(kXml); }
const wchar_t* VnWideCharBase::lastErrorHtml() { return renderingRing(kHtml); }

bool VnWideCharBase::SaveLastError(const wchar_t* path)
{
    if (!callImpl())
        return false;
    XString x;
    toXString(path, x);
    return m_iface->SaveLastError(x);
}

void VnWideCharBase::get_DebugLogFilePath(VnString& out)
{
    if (!callImpl()) {
        out.clear();
        return;
    }
    XString x;
    m_iface->get_DebugLogFilePath(x);
    out.setStringUtf8(x.getUtf8());
}

const wchar_t* VnWideCharBase::debugLogFilePath()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_DebugLogFilePath(*s);
    return rtnWideString(s);
}

void VnWideCharBase::put_DebugLogFilePath(const wchar_t* path)
{
    if (!callImpl())
        return;
    XString x;
    toXString(path, x);
    m_iface->put_DebugLogFilePath(x);
}

void VnWideCharBase::get_Version(VnString& out)
{
    if (!callImpl()) {
        out.clear();
        return;
    }
    XString x;
    m_iface->get_Version(x);
    out.setStringUtf8(x.getUtf8());
}

const wchar_t* VnWideCharBase::version()
{
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_Version(*s);
    return rtnWideString(s);
}

void VnWideCharBase::setLastErrorProgrammingLanguage(int code)
{
    ClsBaseI::setProgLang(code);
}

void VnWideCharBase::dispose()
{
    if (callImpl())
        m_iface->dotNetDispose();
}

int VnWideCharBase::nextIdx()
{
    m_ringIdx = m_ringIdx >= kRingSize - 1 ? 0 : m_ringIdx + 1;
    if (!m_ring[m_ringIdx])
        m_ring[m_ringIdx] = VnString::createNew();
    return static_cast<int>(m_ringIdx);
}

VnString* VnWideCharBase::ringString(int idx) const
{
    return (idx >= 0 && idx < kRingSize) ? m_ring[idx] : nullptr;
}

VnString* VnWideCharBase::nextResultString()
{
    VnString* s = ringString(nextIdx());
    if (s)
        s->clear();
    return s;
}

const wchar_t* VnWideCharBase::rtnWideString(VnString* s) const
{
    return s ? s->getUnicode() : nullptr;
}

void VnWideCharBase::clearResultStrings()
{
    for (VnString*& s : m_ring) {
        delete s;
        s = nullptr;
    }
    m_ringIdx = 0;
}

void VnWideCharBase::toXString(const wchar_t* text, XString& out)
{
    out.setFromWideStr(text);
}

void VnWideCharBase::setEventCallbackCell(_vnWeakPtr* cell)
{
    if (cell == m_eventCallback)
        return;
    if (cell)
        cell->incRefCount();
    if (m_eventCallback)
        m_eventCallback->decRefCount();
    m_eventCallback = cell;
}

void* VnWideCharBase::detachCallbackObject()
{
    _vnWeakPtr* cell = m_eventCallback;
    if (!cell)
        return nullptr;
    void* object = cell->lockPointer();
    if (object)
        cell->unlockPointer();
    setEventCallbackCell(nullptr);
    return object;
}

void VnWideCharBase::beginStrOut(VnString& s, XString& x)
{
    x.setFromUtf8(s.getUtf8());
}

void VnWideCharBase::endStrOut(XString& x, VnString& s)
{
    s.setStringUtf8(x.getUtf8());
}
