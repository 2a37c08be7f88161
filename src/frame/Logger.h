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

// One name/value pair of a method's entry lines.
struct LogPair {
    const char* name;
    const char* value;
};

class Logger : public LogBase, public VornCritSec {
public:
    // Longest method name kept in a deferred frame (below).
    static constexpr unsigned kMaxDeferredName = 63;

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

    // A public method's frame that costs no allocation while nothing else is
    // logged: the log is cleared and the method's context opened with the
    // given entry pairs (their texts must outlive the log), as ClearLog,
    // EnterContext and one LogData per pair would, but the tree is built
    // only when something reads it or logs more. Refused (false, nothing
    // done) while verbose or with a debug file, where entries are timed or
    // written at once, and for a name longer than kMaxDeferredName.
    bool beginMethod(const char* name, const LogPair* pairs, unsigned numPairs);
    // The method's outcome line ("Success." or "Failed.") kept in a deferred
    // frame; false when there is none to keep it in (the caller logs it).
    bool methodOutcome(bool ok);

    // An empty path turns the debug file off.
    void put_DebugLogFilePath(XString& path);
    void get_DebugLogFilePath(XString& out);

    // Appends bytes to a file in one write, creating it with mode 0600.
    // All appends of the process are serialised, so lines written by
    // different objects to the same file never interleave.
    static bool appendToFile(const char* path, const char* data, unsigned n);

    // The whole tree, with any deferred frame built into it, for a caller
    // that works on it directly.
    ErrorLog& tree();

    ErrorLog m_errLog;
    // Contexts entered since the last clear; only indents debug-file lines.
    int m_depth;
    XString* m_debugLogFilePath;
    XString m_rootName;

private:
    enum Deferred : unsigned char { kNoFrame = 0, kFrameOpen, kFrameClosed };
    enum Outcome : unsigned char { kNoOutcome = 0, kSucceeded, kFailed };

    // Builds a deferred frame into the tree; nothing when there is none.
    void buildDeferred()
    {
        if (m_deferred != kNoFrame)
            buildDeferredFrame();
    }
    void buildDeferredFrame();
    // Before any change to the tree.
    void editTree()
    {
        buildDeferred();
        m_bareTree = false;
    }

    // Writes indent + text + tail + LF to the debug file, when one is set.
    void debugLine(int depth, const char* text, const char* sep, const char* tail);
    bool logMessage(unsigned char kind, const char* message);

    // The tree is only the root a clear leaves (nothing to release).
    bool m_bareTree;
    // The deferred frame: the method's context, open or closed, holding the
    // entry pairs and then the outcome line, if any; the tree is stale.
    unsigned char m_deferred;
    unsigned char m_deferredOutcome;
    unsigned m_deferredNumPairs;
    const LogPair* m_deferredPairs;
    char m_deferredName[kMaxDeferredName + 1];
};
