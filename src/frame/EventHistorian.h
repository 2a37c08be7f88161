// Progress event of operations running on a background thread the
// application cannot receive callbacks on: it records events for polling,
// keeps the last percent and answers abort checks from a flag the owner sets.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/VornCritSec.h"
#include "frame/ProgressEvent.h"

class StringBuffer;

// Name/value pairs in arrival order, guarded by the object's lock.
class EventHistory : public VornCritSec {
public:
    EventHistory();
    ~EventHistory() override;

    void appendEvent(const char* name, const char* value);
    int numEvents();
    bool getEventName(int i, StringBuffer& out);
    bool getEventValue(int i, StringBuffer& out);
    void clearEvents();

private:
    bool getPart(int i, bool value, StringBuffer& out);

    ExtPtrArray m_events;
};

class EventHistorian : public ProgressEvent {
public:
    EventHistorian();
    ~EventHistorian() override;

    EventHistorian(const EventHistorian&) = delete;
    EventHistorian& operator=(const EventHistorian&) = delete;

    int numEvents() { return m_history.numEvents(); }
    bool getEventName(int i, StringBuffer& out) { return m_history.getEventName(i, out); }
    bool getEventValue(int i, StringBuffer& out) { return m_history.getEventValue(i, out); }
    void clearEvents() { m_history.clearEvents(); }

    void pevPercentDone(int percentDone, bool& abort) override;
    void pevAbortCheck(bool& abort) override;
    void pevProgressInfo(const char* name, const char* value) override;
    void pevTaskCompleted(ClsTask* task) override;
    void pevSendRate(long long byteCount, unsigned int bytesPerSec) override;
    void pevReceiveRate(long long byteCount, unsigned int bytesPerSec) override;

    void pevFtpBeginDownload(const char* path, bool& skip) override;
    void pevFtpEndDownload(const char* path, long long numBytes) override;
    void pevFtpVerifyDownloadDir(const char* path, bool& skip) override;
    void pevFtpBeginUpload(const char* path, bool& skip) override;
    void pevFtpEndUpload(const char* path, long long numBytes) override;
    void pevFtpVerifyUploadDir(const char* path, bool& skip) override;
    void pevFtpVerifyDeleteDir(const char* path, bool& skip) override;
    void pevFtpVerifyDeleteFile(const char* path, bool& skip) override;

    void pevHttpChunked() override;
    void pevHttpBeginReceive() override;
    void pevHttpEndReceive(bool success) override;
    void pevHttpBeginSend() override;
    void pevHttpEndSend(bool success) override;
    void pevHttpRedirect(const char* url, const char* redirectUrl, bool& abort) override;

    void pevTarNextFile(const char* path, long long fileSize, bool isDirectory, bool& skip) override;

    void pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName,
                          const char* returnPath, const char* dateTime, const char* uidl,
                          int sizeInBytes) override;

    uint32_t getLastPercent() const { return m_lastPercent.load(std::memory_order_relaxed); }

private:
    // The target when it is set and its tag is valid.
    ProgressEvent* liveTarget() const;

    EventHistory m_history;

public:
    // Set by the owner (KeepEventLog, the abort request, the forwarding target).
    std::atomic<bool> m_record;
    std::atomic<bool> m_abort;
    ProgressEvent* m_target;
    // BgPercentDone; written by the operation's thread, read by the application's.
    std::atomic<uint32_t> m_lastPercent;
};
