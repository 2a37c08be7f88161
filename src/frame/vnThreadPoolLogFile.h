// The thread pool's plain-text log file: one line per entry, appended to the
// file named by the ThreadPoolLogPath setting ("ThreadPool: " for the pool
// thread, "Thread N: " for worker N). Nothing is written while no path is set.
#pragma once

#include "core/VornCritSec.h"
#include "frame/LogBase.h"

class _vnThreadPoolLogFile : public LogBase, public VornCritSec {
public:
    _vnThreadPoolLogFile() {}
    ~_vnThreadPoolLogFile() override {}

    // Name/value entries "Error", "Info" and "Xml" of the pool thread.
    bool LogError(const char* message) override;
    bool LogInfo(const char* message) override;
    bool LogXml(const char* xml) override;
    bool LogData(const char* name, const char* value) override;

    // Thread number 0 is the pool thread.
    void logString(int threadNum, const char* text);
    void logDataStr(int threadNum, const char* name, const char* value);
    void logDataInt(int threadNum, const char* name, int value);
};
