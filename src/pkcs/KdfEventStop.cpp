/*
 * Answers whether a running key derivation should stop, asking the cancelled task first and the
 * progress monitor second.
 */
#include "pkcs/KdfEventStop.h"

#include "frame/AsyncProgressEvent.h"
#include "frame/ProgressEvent.h"

// An event that fails isValidPev is treated as null, and a negative heartbeat as 0.
KdfEventStop::KdfEventStop(ProgressEvent* event, int heartbeatMs)
    : m_task(ProgressEvent::isValidPev(event) ? dynamic_cast<AsyncProgressEvent*>(event) : nullptr),
      m_pm(ProgressEvent::isValidPev(event) ? event : nullptr, heartbeatMs > 0 ? (uint32_t)heartbeatMs : 0u, 100, 0)
{
}

bool KdfEventStop::stopRequested()
{
    // A task's Cancel raises the forced abort without any heartbeat.
    if (m_task && m_task->getForceAbort())
        return true;
    ProgressMonitor* pm = m_pm.getPm();
    return pm && pm->abortCheck();
}
