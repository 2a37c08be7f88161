// The internal base of callbacks that receive HTTP events: each engine
// event of ProgressEvent goes to a virtual of the application's shape
// (PercentDone, AbortCheck, HttpRedirect ...), which does nothing by
// default; a subclass overrides only those.
#pragma once

#include "frame/ProgressEvent.h"

class HttpCallback : public ProgressEvent {
public:
    HttpCallback() {}
    ~HttpCallback() override {}

    HttpCallback(const HttpCallback&) = delete;
    HttpCallback& operator=(const HttpCallback&) = delete;

    void pevPercentDone(int percent, bool& abort) override
    {
        abort = false;
        PercentDone(percent, &abort);
    }
    void pevAbortCheck(bool& abort) override
    {
        abort = false;
        AbortCheck(&abort);
    }
    void pevProgressInfo(const char* name, const char* value) override { ProgressInfo(name, value); }
    void pevTaskCompleted(ClsTask* task) override { TaskCompleted(task); }
    void pevSendRate(long long count, unsigned int rate) override { SendRate(count, rate); }
    void pevReceiveRate(long long count, unsigned int rate) override { ReceiveRate(count, rate); }
    void pevHttpChunked() override { HttpChunked(); }
    void pevHttpBeginReceive() override { HttpBeginReceive(); }
    void pevHttpEndReceive(bool success) override { HttpEndReceive(success); }
    void pevHttpBeginSend() override { HttpBeginSend(); }
    void pevHttpEndSend(bool success) override { HttpEndSend(success); }
    // The flag is left as the engine passed it.
    void pevHttpRedirect(const char* url, const char* redirectUrl, bool& abort) override
    {
        HttpRedirect(url, redirectUrl, &abort);
    }

    virtual void TaskCompleted(ClsTask*) {}
    virtual void ProgressInfo(const char*, const char*) {}
    virtual void PercentDone(int, bool*) {}
    virtual void AbortCheck(bool*) {}
    virtual void HttpRedirect(const char*, const char*, bool*) {}
    virtual void HttpChunked() {}
    virtual void HttpBeginReceive() {}
    virtual void HttpEndReceive(bool) {}
    virtual void HttpBeginSend() {}
    virtual void HttpEndSend(bool) {}
    virtual void ReceiveRate(long long, unsigned long) {}
    virtual void SendRate(long long, unsigned long) {}
};
