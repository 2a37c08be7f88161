#include "frame/AsyncProgressEvent.h"

#include "core/StringPair.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "frame/ClsTask.h"

namespace {

// A task is reported only while its implementation-object tag is intact.
bool taskTagOk(ClsTask* task)
{
    return task && static_cast<const ClsBase*>(task)->isValidCls();
}

}  // namespace

AsyncProgressEvent::AsyncProgressEvent()
    : m_appEvent(nullptr), m_record(false), m_forceAbort(false), m_lastPercent(0)
{
    m_piEvents.m_ownsObjects = true;
}

AsyncProgressEvent::~AsyncProgressEvent()
{
    if (m_appEvent) {
        VornObject::deleteObject(m_appEvent);
        m_appEvent = nullptr;
    }
    clearPiEvents();
}

void AsyncProgressEvent::pevPercentDone(int percentDone, bool& abort)
{
    m_lastPercent.store(static_cast<uint32_t>(percentDone), std::memory_order_relaxed);
    abort = m_forceAbort.load(std::memory_order_relaxed);
    if (ProgressEvent::isValidPev(m_appEvent)) {
        bool appAbort = false;
        m_appEvent->pevPercentDone(percentDone, appAbort);
        if (appAbort)
            abort = true;
    }
}

void AsyncProgressEvent::pevAbortCheck(bool& abort)
{
    abort = m_forceAbort.load(std::memory_order_relaxed);
    if (ProgressEvent::isValidPev(m_appEvent)) {
        bool appAbort = false;
        m_appEvent->pevAbortCheck(appAbort);
        if (appAbort)
            abort = true;
    }
}

void AsyncProgressEvent::pevProgressInfo(const char* name, const char* value)
{
    if (m_record.load(std::memory_order_relaxed)) {
        CritSecExitor lock(this);
        // Recording is best effort: without memory the pair is dropped.
        StringPair* pair = StringPair::createNewObject2(name, value);
        if (pair && !m_piEvents.appendObject(pair))
            VornObject::deleteObject(pair);
    }
    if (ProgressEvent::isValidPev(m_appEvent))
        m_appEvent->pevProgressInfo(name, value);
}

void AsyncProgressEvent::pevTaskCompleted(ClsTask* task)
{
    if (ProgressEvent::isValidPev(m_appEvent) && taskTagOk(task))
        m_appEvent->pevTaskCompleted(task);
}

bool AsyncProgressEvent::setAppProgressEvent(ProgressEvent* ev)
{
    if (ev == m_appEvent)
        return true;
    if (m_appEvent)
        VornObject::deleteObject(m_appEvent);
    m_appEvent = ev;
    return true;
}

int AsyncProgressEvent::getNumPiEvents()
{
    CritSecExitor lock(this);
    return m_piEvents.getSize();
}

bool AsyncProgressEvent::getPiPart(int i, bool value, XString& out)
{
    out.clear();
    CritSecExitor lock(this);
    StringPair* pair = static_cast<StringPair*>(m_piEvents.elementAt(i));
    if (!pair)
        return false;
    out.appendUtf8(value ? pair->getValue() : pair->getKey());
    return true;
}

bool AsyncProgressEvent::getPiEventName(int i, XString& out) { return getPiPart(i, false, out); }

bool AsyncProgressEvent::getPiEventValue(int i, XString& out) { return getPiPart(i, true, out); }

bool AsyncProgressEvent::removePiEvent(int i)
{
    CritSecExitor lock(this);
    if (i >= 0 && i < m_piEvents.getSize()) {
        VornObject* obj = m_piEvents.removeAt(i);
        if (obj)
            VornObject::deleteObject(obj);
    }
    return true;
}

void AsyncProgressEvent::clearPiEvents()
{
    CritSecExitor lock(this);
    m_piEvents.removeAllObjects();
}
