// A progress event with plain virtual hooks for code that receives events
// directly instead of through an application callback object. Every hook
// does nothing.
#pragma once

#include "frame/ProgressEvent.h"

class StdCallback : public ProgressEvent {
public:
    StdCallback() {}
    ~StdCallback() override;

    void pevPercentDone(int percentDone, bool& abort) override;
    void pevAbortCheck(bool& abort) override;
    void pevProgressInfo(const char* name, const char* value) override;
    void pevTaskCompleted(ClsTask* task) override;

    virtual void TaskCompleted(ClsTask* task);
    virtual void ProgressInfo(const char* name, const char* value);
    virtual void PercentDone(int pctDone, bool* abort);
    virtual void AbortCheck(bool* abort);
};
