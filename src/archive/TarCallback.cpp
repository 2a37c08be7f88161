/*
 * Passes progress events on to overridable methods, handing flags over as pointers; abort is
 * cleared before each call, so an override stops the work only by setting it.
 */
#include "archive/TarCallback.h"

void TarCallback::pevPercentDone(int percentDone, bool& abort)
{
    abort = false;
    PercentDone(percentDone, &abort);
}

void TarCallback::pevAbortCheck(bool& abort)
{
    abort = false;
    AbortCheck(&abort);
}

void TarCallback::pevProgressInfo(const char* name, const char* value) { ProgressInfo(name, value); }

void TarCallback::pevTaskCompleted(ClsTask* task) { TaskCompleted(task); }

void TarCallback::pevTarNextFile(const char* path, long long fileSize, bool isDirectory, bool& skip)
{
    NextTarFile2(path, fileSize, isDirectory, &skip);
}
