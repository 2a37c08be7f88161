// Scoped owner of one call's ProgressMonitor. Every operation is a no-op (or
// false/null) while it holds no monitor.
#pragma once

#include <cstdint>
#include <new>

#include "frame/ProgressMonitor.h"

class ProgressMonitorPtr {
public:
    ProgressMonitorPtr() : m_pm(nullptr) {}
    // Creates a monitor only when event is non-null.
    ProgressMonitorPtr(ProgressEvent* event, uint32_t heartbeatMs, uint32_t percentDoneScale, int64_t total)
        : m_pm(nullptr)
    {
        if (event)
            m_pm = ProgressMonitor::createNewObject(event, heartbeatMs, percentDoneScale, total);
    }
    ~ProgressMonitorPtr() { dropPm(); }

    ProgressMonitorPtr(const ProgressMonitorPtr&) = delete;
    ProgressMonitorPtr& operator=(const ProgressMonitorPtr&) = delete;

    static ProgressMonitorPtr* createNewObject(ProgressEvent* event, uint32_t heartbeatMs,
                                               uint32_t percentDoneScale, int64_t total)
    {
        return new (std::nothrow) ProgressMonitorPtr(event, heartbeatMs, percentDoneScale, total);
    }

    // With a wrong tag the pointer is forgotten, not deleted: it may no
    // longer be ours to free.
    ProgressMonitor* getPm()
    {
        if (m_pm && m_pm->m_objMagic != VornObject::kMagic)
            m_pm = nullptr;
        return m_pm;
    }

    ProgressMonitor* newPm(ProgressEvent* event, uint32_t heartbeatMs, uint32_t percentDoneScale, int64_t total)
    {
        dropPm();
        if (event)
            m_pm = ProgressMonitor::createNewObject(event, heartbeatMs, percentDoneScale, total);
        return m_pm;
    }

    // Background operations read percent done from the own event and stop
    // through forceAsyncAbort, so this monitor is made even without an event.
    ProgressMonitor* newAsyncPm(uint32_t percentDoneScale, int64_t total)
    {
        dropPm();
        m_pm = ProgressMonitor::createNewObject(nullptr, 100, percentDoneScale, total);
        return m_pm;
    }

    void progressReset(int64_t total, LogBase& log)
    {
        if (ProgressMonitor* pm = getPm())
            pm->progressReset(total, log);
    }
    void consumeRemaining(LogBase& log)
    {
        if (ProgressMonitor* pm = getPm())
            pm->consumeRemaining(log);
    }
    void clearAbort()
    {
        if (ProgressMonitor* pm = getPm())
            pm->clearAbort();
    }
    void forceAsyncAbort()
    {
        if (ProgressMonitor* pm = getPm())
            pm->forceAsyncAbort();
    }
    bool get_Aborted()
    {
        ProgressMonitor* pm = getPm();
        return pm ? pm->get_Aborted() : false;
    }
    bool abortCheck()
    {
        ProgressMonitor* pm = getPm();
        if (!pm)
            return false;
        return pm->get_Aborted() ? true : pm->abortCheck();
    }
    AsyncProgressEvent* getAsyncProgressEvent()
    {
        ProgressMonitor* pm = getPm();
        return pm ? pm->getAsyncProgressEvent() : nullptr;
    }

private:
    void dropPm()
    {
        if (m_pm) {
            VornObject::deleteObject(m_pm);
            m_pm = nullptr;
        }
    }

    ProgressMonitor* m_pm;
};
