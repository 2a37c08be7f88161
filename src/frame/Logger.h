// The log of one implementation object: a tree of contexts and entries for
// the last public method, rendered as text, XML or HTML, and optionally
// mirrored line by line into a debug log file.
#pragma once

#include <cstdint>

#include "core/VornCritSec.h"
#include "core/XString.h"
#include "frame/ErrorLog.h"
#include "frame/LogBase.h"

class StringBuffer;

class Logger : public LogBase, public VornCritSec {
public:
    Logger();
    ~Logger() override;

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Each operation holds the logger's own lock for its whole run.
    void getXml(StringBuffer& out) override;
    void getHtml(StringBuffer& out) override;
    void getText(StringBuffer& out) override;
    bool SaveXML(bool flag, const char* path) override;
    bool LogError(const char* message) override;
    bool LogInfo(const char* message) override;
    bool LogXml(const char* xml) override;
    bool ClearLog() override;
    // Timed when the verbose flag is set; the flag argument is not used.
    bool EnterContext(const char* name, bool timed) override;
    bool LeaveContext() override;
    bool LogData(const char* name, const char* value) override;

    // An empty path turns the debug file off.
    void put_DebugLogFilePath(XString& path);
    void get_DebugLogFilePath(XString& out);

    // Appends bytes to a file in one write, creating it with mode 0600.
    // All appends of the process are serialised, so lines written by
    // different objects to the same file never interleave.
    static bool appendToFile(const char* path, const char* data, unsigned n);

    ErrorLog m_errLog;
    // Contexts entered since the last clear; only indents debug-file lines.
    int m_depth;
    XString* m_debugLogFilePath;
    XString m_rootName;

private:
    // Writes indent + text + tail + LF to the debug file, when one is set.
    void debugLine(int depth, const char* text, const char* sep, const char* tail);
    bool logMessage(unsigned char kind, const char* message);
};
