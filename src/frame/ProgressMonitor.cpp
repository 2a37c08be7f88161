/*
 * Counts work against a total and calls the application only when the scaled percentage rises or a
 * heartbeat has run out. consumeProgress is the central path; the NoAbort and A variants wrap it
 * by switching a suppress flag for one call, and consumeRemaining closes the count through it.
 * setAmountConsumed sets an absolute position instead, and progressReset uses it to apply a
 * resumed amount. Abort answers collect in m_abort, which stays set until progressReset or
 * clearAbort. Methods that use this state first test the object tag and do nothing, or return a
 * neutral value, if it is wrong.
 */
#include "frame/ProgressMonitor.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"

namespace {

std::atomic<ProgressMonitor::TickSource> g_tickSource{nullptr};

uint32_t clampScale(uint32_t scale)
{
    // Too small a scale falls back to 100, not to 10: 5 gives 100, while 250,000 gives 100,000.
    // The result is never 0.
    if (scale < 10)
        return 100;
    if (scale > 100000)
        return 100000;
    return scale;
}

}  // namespace

void ProgressMonitor::setTickSource(TickSource fn) { g_tickSource.store(fn); }

uint32_t ProgressMonitor::tickNow()
{
    // Loaded once, so the null test and the call use the same pointer even if setTickSource stores
    // null in between.
    TickSource fn = g_tickSource.load(std::memory_order_relaxed);
    return fn ? fn() : Psdk::getTickCount();
}

// m_ownEvent is declared before m_event and so exists when its address is taken. m_lastEventTime
// starts at now, making consumeProgress wait a full heartbeat, while m_lastAbortCheckTime starts
// at 0, so the first abortCheck fires as soon as the tick count itself reaches the heartbeat.
ProgressMonitor::ProgressMonitor()
    : m_lastPercentFired(0), m_event(&m_ownEvent), m_abort(false), m_lastEventTime(tickNow()),
      m_totalAmount64(100), m_consumed64(0), m_preConsumed64(0), m_heartbeatMs(0), m_scale(100),
      m_lastAbortCheckTime(0), m_suppressPercentDone(false), m_suppressAbortCheck(false),
      m_holdFinalPercentDone(false)
{
}

ProgressMonitor::ProgressMonitor(ProgressEvent* event, uint32_t heartbeatMs, uint32_t percentDoneScale,
                                 int64_t total)
    : m_lastPercentFired(0), m_event(event ? event : &m_ownEvent), m_abort(false),
      m_lastEventTime(tickNow()), m_totalAmount64(total < 0 ? 0 : total), m_consumed64(0),
      m_preConsumed64(0), m_heartbeatMs(heartbeatMs), m_scale(clampScale(percentDoneScale)),
      m_lastAbortCheckTime(0), m_suppressPercentDone(false), m_suppressAbortCheck(false),
      m_holdFinalPercentDone(false)
{
}

// The event is not deleted: a caller's event is only borrowed and must outlive its use here.
ProgressMonitor::~ProgressMonitor() { m_event = nullptr; }

ProgressMonitor* ProgressMonitor::createNewObject(ProgressEvent* event, uint32_t heartbeatMs,
                                                  uint32_t percentDoneScale, int64_t total)
{
    return new (std::nothrow) ProgressMonitor(event, heartbeatMs, percentDoneScale, total);
}

// Totals above a million are scaled down by tens first so that scale x
// consumed stays within 64 bits whatever the size of the transfer.
uint32_t ProgressMonitor::percentOf(int64_t consumed, int64_t total) const
{
    // An empty total counts as complete, which also avoids dividing by zero.
    if (total <= 0)
        return m_scale;
    // 5,000,000 of 25,000,000 shrinks to 50,000 of 250,000 and gives 20 on a scale of 100. Digits
    // are dropped on both sides, so 1,999,990 of 1,999,999 already reads as full.
    while (total > 1000000) {
        total /= 10;
        consumed /= 10;
    }
    int64_t pct = static_cast<int64_t>(m_scale) * consumed / total;
    return static_cast<uint32_t>(pct);
}

// Application callbacks may throw; nothing of that may leave the monitor.
void ProgressMonitor::firePercentDone(uint32_t pct, bool& flag)
{
    ProgressEvent* ev = m_event;
    if (!ProgressEvent::isValidPev(ev))
        return;
    try {
        ev->pevPercentDone(static_cast<int>(pct), flag);
    }
    catch (...) {
    }
}

void ProgressMonitor::fireAbortCheckEvent(bool& flag)
{
    ProgressEvent* ev = m_event;
    if (!ProgressEvent::isValidPev(ev))
        return;
    try {
        ev->pevAbortCheck(flag);
    }
    catch (...) {
    }
}

bool ProgressMonitor::consumeProgress(int64_t amount, LogBase& log)
{
    if (!tagOk())
        return false;
    const bool trace = log.m_verboseProgress != 0;
    if (trace)
        log.LogDataInt64("consumeProgress", amount);

    // A local flag, because a default event writes false and would erase an abort already latched
    // in m_abort.
    bool flag = false;
    bool percentBranch = false;
    if (!m_suppressPercentDone && m_totalAmount64 != 0) {
        uint32_t before = percentOf(m_consumed64, m_totalAmount64);
        // Zero or a negative amount counts nothing, but the call can still fire the heartbeat
        // below.
        if (amount > 0)
            m_consumed64 += amount;
        if (m_consumed64 > m_totalAmount64) {
            if (trace) {
                log.LogError("Amount consumed is greater than the total.");
                log.LogDataInt64("m_consumed64", m_consumed64);
                log.LogDataInt64("m_totalAmount64", m_totalAmount64);
            }
            m_consumed64 = m_totalAmount64;
        }
        uint32_t after = percentOf(m_consumed64, m_totalAmount64);
        // The second test keeps fired values rising when the total grows. After 50 of 100 has
        // fired, a total of 200 means 25 percent; 80 of 200 gives 40 and stays silent, and 102 of
        // 200 fires 51.
        if (after > before && after > m_lastPercentFired) {
            percentBranch = true;
            m_lastEventTime = tickNow();
            // A held final step fires nothing but still counts as the percent branch, so no
            // heartbeat replaces it in this call.
            if (!(m_holdFinalPercentDone && after == m_scale)) {
                m_lastPercentFired = after;
                if (trace)
                    log.LogDataUint32("percentDoneCB", after);
                firePercentDone(after, flag);
            }
        }
    }

    if (!percentBranch && !m_suppressAbortCheck && m_heartbeatMs != 0) {
        uint32_t now = tickNow();
        // Unsigned subtraction survives a counter wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
        if (now - m_lastEventTime > m_heartbeatMs) {
            m_lastEventTime = now;
            m_lastAbortCheckTime = now;
            fireAbortCheckEvent(flag);
        }
    }

    // Only ever sets the latch, so a later false answer cannot undo an abort.
    if (flag)
        m_abort = true;
    return m_abort;
}

void ProgressMonitor::consumeProgressNoAbort(int64_t amount, LogBase& log)
{
    if (!tagOk() || m_suppressPercentDone || amount < 0)
        return;
    bool saved = m_suppressAbortCheck;
    // Silences the heartbeat only. An abort answered to PercentDone is still latched in m_abort,
    // though this method does not return it.
    m_suppressAbortCheck = true;
    consumeProgress(amount, log);
    m_suppressAbortCheck = saved;
}

bool ProgressMonitor::consumeProgressA(int64_t amount, LogBase& log)
{
    if (!tagOk())
        return false;
    bool saved = m_suppressPercentDone;
    m_suppressPercentDone = false;
    bool aborted = consumeProgress(amount, log);
    m_suppressPercentDone = saved;
    return aborted;
}

void ProgressMonitor::setAmountConsumed(int64_t amount, bool& abort, LogBase& log)
{
    // Reports only the answer to an event fired by this call; an earlier abort shows in m_abort,
    // not here.
    abort = false;
    if (!tagOk())
        return;
    const bool trace = log.m_verboseProgress != 0;
    if (trace)
        log.LogDataInt64("setAmountConsumed", amount);
    if (m_totalAmount64 == 0) {
        m_consumed64 = 0;
        return;
    }
    uint32_t before = percentOf(m_consumed64, m_totalAmount64);
    if (amount < 0)
        amount = 0;
    if (amount > m_totalAmount64)
        amount = m_totalAmount64;
    // The position may move backwards; the percentage then does not rise and no event fires.
    m_consumed64 = amount;
    uint32_t after = percentOf(m_consumed64, m_totalAmount64);
    if (after > before && after > m_lastPercentFired) {
        if (m_holdFinalPercentDone && after == m_scale)
            return;
        m_lastPercentFired = after;
        if (trace)
            log.LogDataUint32("setPercentDoneCB", after);
        firePercentDone(after, abort);
        if (abort)
            m_abort = true;
    }
}

void ProgressMonitor::consumeRemaining(LogBase& log)
{
    if (!tagOk())
        return;
    if (m_totalAmount64 > m_consumed64)
        consumeProgressNoAbort(m_totalAmount64 - m_consumed64, log);
    if (m_holdFinalPercentDone) {
        m_lastEventTime = tickNow();
        if (log.m_verboseProgress)
            log.LogDataUint32("consumeRemainingCB", m_scale);
        // The operation has already succeeded; an abort answer here changes nothing.
        bool ignored = false;
        // Fires full scale even if nothing remained or PercentDone is suppressed; this is the
        // event that the hold flag kept back elsewhere.
        firePercentDone(m_scale, ignored);
    }
}

void ProgressMonitor::progressReset(int64_t total, LogBase& log)
{
    if (!tagOk())
        return;
    if (total < 0)
        total = 0;
    if (log.m_verboseProgress)
        log.LogDataInt64("progressReset", total);
    m_totalAmount64 = total;
    m_consumed64 = 0;
    // Must precede setAmountConsumed, which may latch a new abort. The own event's forced flag is
    // untouched; clearAbort resets both.
    m_abort = false;
    m_lastPercentFired = 0;
    if (m_preConsumed64 != 0) {
        if (m_preConsumed64 < 0)
            m_preConsumed64 = 0;
        if (m_preConsumed64 > total)
            m_preConsumed64 = total;
        bool abort = false;
        // With 400 of 1,000 already present, the percentage goes from 0 to 40 on a scale of 100
        // and fires at once. m_preConsumed64 keeps its clamped value, so the next reset applies it
        // again.
        setAmountConsumed(m_preConsumed64, abort, log);
    }
}

void ProgressMonitor::addToTotal_32(uint32_t n)
{
    if (tagOk())
        m_totalAmount64 += n;
}

int64_t ProgressMonitor::amountConsumed_64() const { return tagOk() ? m_consumed64 : 0; }

int64_t ProgressMonitor::amountRemaining_64() const
{
    return tagOk() ? m_totalAmount64 - m_consumed64 : 0;
}

uint32_t ProgressMonitor::currentPercentDone() const
{
    if (!tagOk())
        return 0;
    // On the caller's scale: 25 of 100 at scale 1,000 gives 250.
    return percentOf(m_consumed64, m_totalAmount64);
}

int64_t ProgressMonitor::percentConsumed64(int64_t consumed, int64_t total) const
{
    if (!tagOk())
        return 0;
    return percentOf(consumed, total);
}

bool ProgressMonitor::abortCheck()
{
    if (!tagOk())
        return false;
    // Comes before the heartbeat test, so a latched abort is reported even with heartbeat 0.
    if (m_abort)
        return true;
    if (m_heartbeatMs == 0 || !m_event)
        return false;
    uint32_t now = tickNow();
    // Not later than the last check: no time passed or the tick counter
    // wrapped; restart the interval.
    if (now <= m_lastAbortCheckTime) {
        m_lastAbortCheckTime = now;
        return false;
    }
    if (now - m_lastAbortCheckTime >= m_heartbeatMs) {
        fireAbortCheck();
        return m_abort;
    }
    return false;
}

void ProgressMonitor::fireAbortCheck()
{
    if (!tagOk())
        return;
    uint32_t now = tickNow();
    m_lastAbortCheckTime = now;
    m_lastEventTime = now;
    // The event below writes directly into m_abort, so a set latch must leave first or a default
    // answer would clear it.
    if (m_abort)
        return;
    fireAbortCheckEvent(m_abort);
}

bool ProgressMonitor::get_Aborted() const { return tagOk() && m_abort; }

void ProgressMonitor::clearAbort()
{
    if (!tagOk())
        return;
    m_abort = false;
    m_ownEvent.setForceAbort(false);
}

void ProgressMonitor::forceAsyncAbort()
{
    // Raises the flag on the own event only; m_abort is not written here.
    if (tagOk())
        m_ownEvent.setForceAbort(true);
}

void ProgressMonitor::pprogressInfo(ProgressEvent* event, const char* name, const char* value)
{
    if (!name || !value || !ProgressEvent::isValidPev(event))
        return;
    try {
        event->pevProgressInfo(name, value);
    }
    catch (...) {
    }
}

void ProgressMonitor::progressInfo(const char* name, const char* value)
{
    if (tagOk())
        pprogressInfo(m_event, name, value);
}

void ProgressMonitor::progressInfoInt(const char* name, int value)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%d", value);
    progressInfo(name, buf);
}

void ProgressMonitor::progressInfoInt64(const char* name, int64_t value)
{
    char buf[32];
    // The cast matches %lld whatever type int64_t is; the longest value, 20 characters with its
    // sign, fits the buffer.
    std::snprintf(buf, sizeof(buf), "%lld", static_cast<long long>(value));
    progressInfo(name, buf);
}

// The pointer is borrowed and may be the monitor's own event, which dies with the monitor.
ProgressEvent* ProgressMonitor::getProgEvent_CAREFUL() const { return tagOk() ? m_event : nullptr; }
