// Per-call progress state: turns amounts consumed into PercentDone events on
// the caller's scale, fires AbortCheck at most every heartbeat, and latches
// an abort answer so every later test in the same call sees it.
#pragma once

#include <cstdint>

#include "core/VornObject.h"
#include "frame/AsyncProgressEvent.h"

class LogBase;
class ProgressEvent;

class ProgressMonitor : public VornObject {
public:
    // Heartbeat 0, scale 100, total 100, the own event.
    ProgressMonitor();
    // A null event means the own event; a negative total counts as 0; the
    // scale is kept within 10 ... 100,000 (below 10 means 100).
    ProgressMonitor(ProgressEvent* event, uint32_t heartbeatMs, uint32_t percentDoneScale, int64_t total);
    ~ProgressMonitor() override;

    ProgressMonitor(const ProgressMonitor&) = delete;
    ProgressMonitor& operator=(const ProgressMonitor&) = delete;

    // Null when allocation fails.
    static ProgressMonitor* createNewObject(ProgressEvent* event, uint32_t heartbeatMs,
                                            uint32_t percentDoneScale, int64_t total);

    // ---- consumption; each returns (or latches) the abort answer ----
    bool consumeProgress(int64_t amount, LogBase& log);
    // Counts and fires PercentDone, but never a heartbeat AbortCheck.
    void consumeProgressNoAbort(int64_t amount, LogBase& log);
    // Counts even while m_suppressPercentDone is set.
    bool consumeProgressA(int64_t amount, LogBase& log);
    void setAmountConsumed(int64_t amount, bool& abort, LogBase& log);
    void consumeRemaining(LogBase& log);
    void progressReset(int64_t total, LogBase& log);
    void addToTotal_32(uint32_t n);

    int64_t amountConsumed_64() const;
    int64_t amountRemaining_64() const;
    uint32_t currentPercentDone() const;
    int64_t percentConsumed64(int64_t consumed, int64_t total) const;

    // ---- abort ----
    bool abortCheck();
    void fireAbortCheck();
    bool get_Aborted() const;
    void clearAbort();
    // Raises the own event's forced-abort flag (safe from another thread).
    void forceAsyncAbort();

    // ---- progress information ----
    void progressInfo(const char* name, const char* value);
    void progressInfoInt(const char* name, int value);
    void progressInfoInt64(const char* name, int64_t value);
    static void pprogressInfo(ProgressEvent* event, const char* name, const char* value);

    ProgressEvent* getProgressEvent() const { return m_event; }
    // Milliseconds between AbortCheck calls; 0 means none.
    uint32_t get_HeartbeatMs() const { return m_heartbeatMs; }
    // Null when this monitor's tag is wrong.
    ProgressEvent* getProgEvent_CAREFUL() const;
    AsyncProgressEvent* getAsyncProgressEvent() { return &m_ownEvent; }
    void validateProgressCallbacks() {}

    // The millisecond tick source of monitors and rate meters; null restores
    // Psdk::getTickCount. Lets tests drive heartbeats without real delays.
    typedef uint32_t (*TickSource)();
    static void setTickSource(TickSource fn);
    static uint32_t tickNow();

private:
    bool tagOk() const { return m_objMagic == VornObject::kMagic; }
    uint32_t percentOf(int64_t consumed, int64_t total) const;
    void firePercentDone(uint32_t pct, bool& flag);
    void fireAbortCheckEvent(bool& flag);

    AsyncProgressEvent m_ownEvent;
    uint32_t m_lastPercentFired;
    ProgressEvent* m_event;
    bool m_abort;
    uint32_t m_lastEventTime;

public:
    // Set directly by engines: m_preConsumed64 by a resumed download (applied
    // by progressReset), the suppress flags around work that must not count,
    // m_holdFinalPercentDone by multi-step operations that end with
    // consumeRemaining.
    int64_t m_totalAmount64;
    int64_t m_consumed64;
    int64_t m_preConsumed64;

private:
    uint32_t m_heartbeatMs;
    uint32_t m_scale;
    uint32_t m_lastAbortCheckTime;

public:
    bool m_suppressPercentDone;
    bool m_suppressAbortCheck;
    bool m_holdFinalPercentDone;
};
