// An event adapter for code inside the library that wants the Tar object's
// events as plain virtual calls: each ProgressEvent slot forwards to an
// overridable method that does nothing by default. NextTarFile2 receives
// the skip flag as the engine set it (not cleared first), so an adapter
// sees the engine's own decision.
#pragma once

#include "frame/ProgressEvent.h"

class ClsTask;

class TarCallback : public ProgressEvent {
public:
    TarCallback() {}
    ~TarCallback() override {}

    TarCallback(const TarCallback&) = delete;
    TarCallback& operator=(const TarCallback&) = delete;

    void pevPercentDone(int percentDone, bool& abort) override;
    void pevAbortCheck(bool& abort) override;
    void pevProgressInfo(const char* name, const char* value) override;
    void pevTaskCompleted(ClsTask* task) override;
    void pevTarNextFile(const char* path, long long fileSize, bool isDirectory, bool& skip) override;

    virtual void TaskCompleted(ClsTask* task) { (void)task; }
    virtual void NextTarFile2(const char* path, long long fileSize, bool isDirectory, bool* skip)
    {
        (void)path;
        (void)fileSize;
        (void)isDirectory;
        (void)skip;
    }
    virtual void PercentDone(int percentDone, bool* abort)
    {
        (void)percentDone;
        (void)abort;
    }
    virtual void AbortCheck(bool* abort) { (void)abort; }
    virtual void ProgressInfo(const char* name, const char* value)
    {
        (void)name;
        (void)value;
    }
};
