#include "frame/EventHistorian.h"

#include <cstdio>

#include "core/StringBuffer.h"
#include "core/StringPair.h"
#include "frame/ProgressMonitor.h"

// ---- EventHistory ----

EventHistory::EventHistory() { m_events.m_ownsObjects = true; }

EventHistory::~EventHistory() { clearEvents(); }

void EventHistory::appendEvent(const char* name, const char* value)
{
    CritSecExitor lock(this);
    StringPair* pair = StringPair::createNewObject2(name, value);
    if (pair && !m_events.appendObject(pair))
        VornObject::deleteObject(pair);
}

int EventHistory::numEvents()
{
    CritSecExitor lock(this);
    return m_events.getSize();
}

bool EventHistory::getPart(int i, bool value, StringBuffer& out)
{
    out.clear();
    CritSecExitor lock(this);
    StringPair* pair = static_cast<StringPair*>(m_events.elementAt(i));
    if (!pair)
        return false;
    return out.append(value ? pair->getValue() : pair->getKey());
}

bool EventHistory::getEventName(int i, StringBuffer& out) { return getPart(i, false, out); }

bool EventHistory::getEventValue(int i, StringBuffer& out) { return getPart(i, true, out); }

void EventHistory::clearEvents()
{
    CritSecExitor lock(this);
    m_events.removeAllObjects();
}

// ---- EventHistorian ----

namespace {

// The target is application code: nothing it throws may reach the operation.
template <typename Fn>
void guarded(Fn&& fn)
{
    try {
        fn();
    }
    catch (...) {
    }
}

}  // namespace

EventHistorian::EventHistorian() : m_record(false), m_abort(false), m_target(nullptr), m_lastPercent(0) {}

EventHistorian::~EventHistorian() { m_target = nullptr; }

ProgressEvent* EventHistorian::liveTarget() const
{
    ProgressEvent* t = m_target;
    return ProgressEvent::isValidPev(t) ? t : nullptr;
}

void EventHistorian::pevPercentDone(int percentDone, bool& abort)
{
    if (m_record.load(std::memory_order_relaxed)) {
        char buf[16];
        std::snprintf(buf, sizeof(buf), "%d", percentDone);
        m_history.appendEvent("PercentDone", buf);
    }
    m_lastPercent.store(static_cast<uint32_t>(percentDone), std::memory_order_relaxed);
    if (m_target) {
        // With a target attached only the target decides.
        if (ProgressEvent* t = liveTarget())
            guarded([&] { t->pevPercentDone(percentDone, abort); });
        else
            abort = false;
        return;
    }
    abort = m_abort.load(std::memory_order_relaxed);
}

void EventHistorian::pevAbortCheck(bool& abort)
{
    if (m_target) {
        if (ProgressEvent* t = liveTarget())
            guarded([&] { t->pevAbortCheck(abort); });
        else
            abort = false;
        return;
    }
    abort = m_abort.load(std::memory_order_relaxed);
}

void EventHistorian::pevProgressInfo(const char* name, const char* value)
{
    if (m_record.load(std::memory_order_relaxed))
        m_history.appendEvent(name, value);
    ProgressMonitor::pprogressInfo(m_target, name, value);
}

void EventHistorian::pevTaskCompleted(ClsTask* task)
{
    ProgressEvent* t = liveTarget();
    if (t && task)
        guarded([&] { t->pevTaskCompleted(task); });
}

void EventHistorian::pevSendRate(long long byteCount, unsigned int bytesPerSec)
{
    if (m_record.load(std::memory_order_relaxed)) {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%lld", byteCount);
        m_history.appendEvent("SendByteCount", buf);
        std::snprintf(buf, sizeof(buf), "%u", bytesPerSec);
        m_history.appendEvent("SendBytesPerSec", buf);
    }
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevSendRate(byteCount, bytesPerSec); });
}

void EventHistorian::pevReceiveRate(long long byteCount, unsigned int bytesPerSec)
{
    if (m_record.load(std::memory_order_relaxed)) {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "%lld", byteCount);
        m_history.appendEvent("RecvByteCount", buf);
        std::snprintf(buf, sizeof(buf), "%u", bytesPerSec);
        m_history.appendEvent("RecvBytesPerSec", buf);
    }
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevReceiveRate(byteCount, bytesPerSec); });
}

// The per-item events are only passed on. Out flags start false (the base
// answer) so an absent or broken target never leaves them undefined.

void EventHistorian::pevFtpBeginDownload(const char* path, bool& skip)
{
    skip = false;
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevFtpBeginDownload(path, skip); });
}

void EventHistorian::pevFtpEndDownload(const char* path, long long numBytes)
{
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevFtpEndDownload(path, numBytes); });
}

void EventHistorian::pevFtpVerifyDownloadDir(const char* path, bool& skip)
{
    skip = false;
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevFtpVerifyDownloadDir(path, skip); });
}

void EventHistorian::pevFtpBeginUpload(const char* path, bool& skip)
{
    skip = false;
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevFtpBeginUpload(path, skip); });
}

void EventHistorian::pevFtpEndUpload(const char* path, long long numBytes)
{
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevFtpEndUpload(path, numBytes); });
}

void EventHistorian::pevFtpVerifyUploadDir(const char* path, bool& skip)
{
    skip = false;
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevFtpVerifyUploadDir(path, skip); });
}

void EventHistorian::pevFtpVerifyDeleteDir(const char* path, bool& skip)
{
    skip = false;
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevFtpVerifyDeleteDir(path, skip); });
}

void EventHistorian::pevFtpVerifyDeleteFile(const char* path, bool& skip)
{
    skip = false;
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevFtpVerifyDeleteFile(path, skip); });
}

void EventHistorian::pevHttpChunked()
{
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevHttpChunked(); });
}

void EventHistorian::pevHttpBeginReceive()
{
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevHttpBeginReceive(); });
}

void EventHistorian::pevHttpEndReceive(bool success)
{
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevHttpEndReceive(success); });
}

void EventHistorian::pevHttpBeginSend()
{
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevHttpBeginSend(); });
}

void EventHistorian::pevHttpEndSend(bool success)
{
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevHttpEndSend(success); });
}

void EventHistorian::pevHttpRedirect(const char* url, const char* redirectUrl, bool& abort)
{
    abort = false;
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevHttpRedirect(url, redirectUrl, abort); });
}

// skip keeps the caller's preset answer, as in the base event.
void EventHistorian::pevTarNextFile(const char* path, long long fileSize, bool isDirectory, bool& skip)
{
    if (ProgressEvent* t = liveTarget())
        guarded([&] { t->pevTarNextFile(path, fileSize, isDirectory, skip); });
}

void EventHistorian::pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName,
                                      const char* returnPath, const char* dateTime, const char* uidl,
                                      int sizeInBytes)
{
    if (ProgressEvent* t = liveTarget())
        guarded([&] {
            t->pevEmailReceived(subject, fromAddr, fromName, returnPath, dateTime, uidl, sizeInBytes);
        });
}
