#include "frame/StdCallback.h"

StdCallback::~StdCallback() {}

void StdCallback::pevPercentDone(int percentDone, bool& abort)
{
    abort = false;
    PercentDone(percentDone, &abort);
}

void StdCallback::pevAbortCheck(bool& abort)
{
    abort = false;
    AbortCheck(&abort);
}

void StdCallback::pevProgressInfo(const char* name, const char* value) { ProgressInfo(name, value); }

void StdCallback::pevTaskCompleted(ClsTask* task) { TaskCompleted(task); }

void StdCallback::TaskCompleted(ClsTask*) {}

void StdCallback::ProgressInfo(const char*, const char*) {}

void StdCallback::PercentDone(int, bool*) {}

void StdCallback::AbortCheck(bool*) {}
