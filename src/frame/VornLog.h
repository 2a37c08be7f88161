// A timestamped line log, kept in memory and/or appended to a file; written
// from several threads (listener and workers) under its own lock.
#pragma once

#include "core/StringBuffer.h"
#include "core/VornCritSec.h"

class LogBase;

class VornLog : public VornCritSec {
public:
    VornLog();
    ~VornLog() override;

    VornLog(const VornLog&) = delete;
    VornLog& operator=(const VornLog&) = delete;

    void setLogFilePath(const char* path);
    void getLogFilePath(StringBuffer& out);

    // "<local ISO 8601 time> <message>\n", kept when m_keepInMemory is set
    // and appended to the file when a path is set.
    bool appendMessage(const char* message);
    bool appendNameVal(const char* name, const char* value);
    bool appendNameValInt(const char* name, int value);
    // The log's text rendering, trimmed, as one message.
    bool appendLastErr(LogBase& log);
    // Empties the kept text, then logs text when it is not blank.
    bool clearLog(const char* text);
    void copyLog(StringBuffer& out);
    // The current time and one space.
    void appendTimestamp(StringBuffer& out);

    StringBuffer m_text;
    StringBuffer m_logFilePath;
    // Set directly by the owner.
    bool m_keepInMemory;

private:
    bool appendLine(const StringBuffer& body);
};
