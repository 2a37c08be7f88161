// The stop hook of one call's key derivations over the call's progress
// event: a cancelled task (its event's forced abort) is seen at once, the
// application's AbortCheck answer at the object's heartbeat.
#pragma once

#include "crypto/KdfStop.h"
#include "frame/ProgressMonitorPtr.h"

class AsyncProgressEvent;
class ProgressEvent;

class KdfEventStop : public KdfStop {
public:
    // A null event never stops.
    KdfEventStop(ProgressEvent* event, int heartbeatMs);
    bool stopRequested() override;

private:
    AsyncProgressEvent* m_task;
    ProgressMonitorPtr m_pm;
};

// Installs a KdfEventStop on the calling thread for the length of a scope.
class KdfEventScope {
public:
    KdfEventScope(ProgressEvent* event, int heartbeatMs) : m_stop(event, heartbeatMs), m_scope(&m_stop) {}

private:
    KdfEventStop m_stop;
    KdfStopScope m_scope;
};
