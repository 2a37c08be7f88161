// The progress event of a task and of every monitor: forwards percent done,
// abort checks, progress information and task completion to an application
// event, optionally records progress information, and carries an abort flag
// that another thread may raise.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/VornCritSec.h"
#include "frame/ProgressEvent.h"

class XString;

class AsyncProgressEvent : public ProgressEvent, public VornCritSec {
public:
    AsyncProgressEvent();
    ~AsyncProgressEvent() override;

    AsyncProgressEvent(const AsyncProgressEvent&) = delete;
    AsyncProgressEvent& operator=(const AsyncProgressEvent&) = delete;

    void pevPercentDone(int percentDone, bool& abort) override;
    void pevAbortCheck(bool& abort) override;
    void pevProgressInfo(const char* name, const char* value) override;
    void pevTaskCompleted(ClsTask* task) override;

    // Takes ownership of ev (the one held before is deleted). Always true.
    bool setAppProgressEvent(ProgressEvent* ev);
    ProgressEvent* getAppProgressEvent() const { return m_appEvent; }

    // ---- recorded progress information (read from other threads) ----
    int getNumPiEvents();
    bool getPiEventName(int i, XString& out);
    bool getPiEventValue(int i, XString& out);
    bool removePiEvent(int i);
    void clearPiEvents();

    // ---- the flags a task and the background operations read and set ----
    bool getKeepProgressLog() const { return m_record.load(std::memory_order_relaxed); }
    void setKeepProgressLog(bool keep) { m_record.store(keep, std::memory_order_relaxed); }
    bool getForceAbort() const { return m_forceAbort.load(std::memory_order_relaxed); }
    void setForceAbort(bool abort) { m_forceAbort.store(abort, std::memory_order_relaxed); }
    uint32_t getLastPercent() const { return m_lastPercent.load(std::memory_order_relaxed); }

private:
    bool getPiPart(int i, bool value, XString& out);

    // StringPair of each pevProgressInfo, in arrival order; guarded by the lock.
    ExtPtrArray m_piEvents;
    ProgressEvent* m_appEvent;

public:
    // Set and read across threads (task Cancel, KeepProgressLog, PercentDone).
    std::atomic<bool> m_record;
    std::atomic<bool> m_forceAbort;
    std::atomic<uint32_t> m_lastPercent;
};
