#include "VnMultiByteBase.h"

#include <new>

#include "VnString.h"
#include "core/XString.h"
#include "core/vnWeakPtr.h"
#include "frame/ClsBase.h"
#include "frame/ClsTask.h"

namespace {
const char kNotValid[] = "Not a valid Vorn object.";
const char kNoImpl[] = "m_base is NULL.";
}  // namespace

VnMultiByteBase::VnMultiByteBase()
    : m_magic(kMagic), m_impl(nullptr), m_iface(nullptr), m_utf8(true), m_ringIdx(0),
      m_ring(), m_eventCallback(nullptr)
{
}

VnMultiByteBase::~VnMultiByteBase()
{
    releaseImpl();
    if (m_eventCallback) {
        m_eventCallback->decRefCount();
        m_eventCallback = nullptr;
    }
    clearResultStrings();
    m_magic = 0;
}

void VnMultiByteBase::releaseImpl()
{
    if (m_impl)
        m_impl->deleteSelf();
    m_impl = nullptr;
    m_iface = nullptr;
}

void VnMultiByteBase::attachImpl(ClsBase* impl)
{
    m_impl = impl;
    m_iface = impl;
}

void VnMultiByteBase::injectImpl(ClsBase* impl)
{
    if (m_magic != kMagic || !impl || impl == m_impl)
        return;
    releaseImpl();
    attachImpl(impl);
}

bool VnMultiByteBase::adoptTaskResult(ClsBase* task, unsigned classCode)
{
    ClsBase* obj = nullptr;
    if (!ClsTask::adoptResult(task, classCode, m_impl, obj))
        return false;
    injectImpl(obj);
    return true;
}

ClsBase* VnMultiByteBase::getImpl() const
{
    return m_magic == kMagic ? m_impl : nullptr;
}

ClsBase* VnMultiByteBase::callImpl() const
{
    if (m_magic != kMagic || !m_impl || !m_impl->isValidCls())
        return nullptr;
    return m_impl;
}

void VnMultiByteBase::put_Utf8(bool utf8)
{
    if (m_magic == kMagic)
        m_utf8 = utf8;
}

bool VnMultiByteBase::get_VerboseLogging()
{
    ClsBase* impl = callImpl();
    return impl ? m_iface->get_VerboseLogging() : false;
}

void VnMultiByteBase::put_VerboseLogging(bool verbose)
{
    if (callImpl())
        m_iface->put_VerboseLogging(verbose);
}

bool VnMultiByteBase::get_LastMethodSuccess()
{
    return callImpl() ? m_iface->get_LastMethodSuccess() : false;
}

void VnMultiByteBase::put_LastMethodSuccess(bool ok)
{
    if (callImpl())
        m_iface->put_LastMethodSuccess(ok);
}

// ---- renderings of the log ----

void VnMultiByteBase::rendering(Rendering which, VnString& out)
{
    if (m_magic != kMagic) {
        out.setStringUtf8(kNotValid);
        return;
    }
    if (!m_impl) {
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

const char* VnMultiByteBase::renderingRing(Rendering which)
{
    if (m_magic != kMagic)
        return kNotValid;
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    rendering(which, *s);
    return rtnMbString(s);
}

void VnMultiByteBase::LastErrorText(VnString& out) { rendering(kText, out); }
void VnMultiByteBase::LastErrorXml(VnString& out) { rendering(kXml, out); }
void VnMultiByteBase::LastErrorHtml(VnString& out) { rendering(kHtml, out); }
const char* VnMultiByteBase::lastErrorText() { return renderingRing(kText); }
const char* VnMultiByteBase::lastErrorXml() { return renderingRing(kXml); }
const char* VnMultiByteBase::lastErrorHtml() { return renderingRing(kHtml); }

bool VnMultiByteBase::SaveLastError(const char* path)
{
    if (!callImpl())
        return false;
    XString x;
    toXString(path, x);
    return m_iface->SaveLastError(x);
}

// ---- debug log file and version ----

void VnMultiByteBase::get_DebugLogFilePath(VnString& out)
{
    if (m_magic != kMagic)
        return;
    if (!m_impl) {
        out.clear();
        return;
    }
    XString x;
    m_iface->get_DebugLogFilePath(x);
    out.setStringUtf8(x.getUtf8());
}

const char* VnMultiByteBase::debugLogFilePath()
{
    if (m_magic != kMagic)
        return nullptr;
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_DebugLogFilePath(*s);
    return rtnMbString(s);
}

void VnMultiByteBase::put_DebugLogFilePath(const char* path)
{
    if (!callImpl())
        return;
    XString x;
    toXString(path, x);
    m_iface->put_DebugLogFilePath(x);
}

void VnMultiByteBase::get_Version(VnString& out)
{
    if (m_magic != kMagic) {
        out.setStringUtf8(kNotValid);
        return;
    }
    if (!m_impl) {
        out.clear();
        return;
    }
    XString x;
    m_iface->get_Version(x);
    out.setStringUtf8(x.getUtf8());
}

const char* VnMultiByteBase::version()
{
    if (m_magic != kMagic)
        return kNotValid;
    VnString* s = nextResultString();
    if (!s)
        return nullptr;
    get_Version(*s);
    return rtnMbString(s);
}

void VnMultiByteBase::setLastErrorProgrammingLanguage(int code)
{
    ClsBaseI::setProgLang(code);
}

void VnMultiByteBase::dispose()
{
    if (callImpl())
        m_iface->dotNetDispose();
}

// ---- result ring ----

int VnMultiByteBase::nextIdx()
{
    m_ringIdx = (m_ringIdx >= kRingSize - 1 || m_ringIdx < 0) ? 0 : m_ringIdx + 1;
    if (!m_ring[m_ringIdx])
        m_ring[m_ringIdx] = VnString::createNew();
    return m_ringIdx;
}

VnString* VnMultiByteBase::ringString(int idx) const
{
    return (idx >= 0 && idx < kRingSize) ? m_ring[idx] : nullptr;
}

VnString* VnMultiByteBase::nextResultString()
{
    VnString* s = ringString(nextIdx());
    if (s)
        s->clear();
    return s;
}

const char* VnMultiByteBase::rtnMbString(VnString* s) const
{
    if (!s)
        return nullptr;
    return m_utf8 ? s->getUtf8() : s->getAnsi();
}

void VnMultiByteBase::clearResultStrings()
{
    for (VnString*& s : m_ring) {
        delete s;
        s = nullptr;
    }
    m_ringIdx = 0;
}

// ---- argument conversion ----

void VnMultiByteBase::toXString(const char* text, XString& out) const
{
    out.setFromDual(text, m_utf8);
}

void VnMultiByteBase::setEventCallbackCell(_vnWeakPtr* cell)
{
    if (cell == m_eventCallback)
        return;
    if (cell)
        cell->incRefCount();
    if (m_eventCallback)
        m_eventCallback->decRefCount();
    m_eventCallback = cell;
}

void VnMultiByteBase::beginStrOut(VnString& s, XString& x)
{
    x.setFromUtf8(s.getUtf8());
}

void VnMultiByteBase::endStrOut(XString& x, VnString& s)
{
    s.setStringUtf8(x.getUtf8());
}
