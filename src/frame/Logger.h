// The log of one implementation object: a tree of contexts and entries for
// the last public method, rendered as text, XML or HTML, and optionally
// mirrored line by line into a debug log file.
#pragma once

#include <atomic>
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
    // The state of the tree, one atomic byte, so that the frame of a quiet
    // method moves it without taking the lock:
    //   kind: kDirty (the tree holds what was logged), kBare (a root only,
    //   as a clear leaves it), kOpen or kClosed (a deferred frame: the
    //   method's context, open or closed, stands for the tree);
    //   slot: the name slot of a deferred frame;
    //   outcome: the outcome line of a deferred frame, if any.
    // Code holding the lock takes a deferred frame (leaving kDirty) before
    // it touches the tree. The method's own thread, which holds the object
    // lock, moves kBare or kClosed to kOpen, adds the outcome and moves
    // kOpen to kClosed, each by compare-and-swap, and takes the lock when
    // the swap fails. Of the two name slots it writes the one that no frame
    // in the state names: a thread building the other one holds the lock,
    // and the state stays kDirty (every swap fails) until it lets go.
    static constexpr unsigned char kKindMask = 0x03;
    static constexpr unsigned char kDirty = 0x00;
    static constexpr unsigned char kBare = 0x01;
    static constexpr unsigned char kOpen = 0x02;
    static constexpr unsigned char kClosed = 0x03;
    static constexpr unsigned char kSlotBit = 0x04;
    static constexpr unsigned char kSucceeded = 0x08;
    static constexpr unsigned char kFailed = 0x10;
    static constexpr unsigned char kOutcomeMask = kSucceeded | kFailed;

    static bool isDeferred(unsigned char state) { return (state & kKindMask) >= kOpen; }

    struct FrameSlot {
        const LogPair* pairs = nullptr;
        unsigned numPairs = 0;
        char name[kMaxDeferredName + 1] = {0};
    };

    // Under the lock, before the tree is read (edit false) or changed (edit
    // true): a deferred frame is built into it.
    void takeTree(bool edit);
    void buildFrame(unsigned char state);
    // Copies a name of at most kMaxDeferredName bytes into a slot.
    static bool copyName(char* dst, const char* name);
    bool beginMethodLocked(const char* name, const LogPair* pairs, unsigned numPairs);

    // Writes indent + text + tail + LF to the debug file, when one is set.
    void debugLine(int depth, const char* text, const char* sep, const char* tail);
    bool logMessage(unsigned char kind, const char* message);

    std::atomic<unsigned char> m_state;
    // Whether a debug file is set, for the frame's steps outside the lock:
    // with one, every entry is written at once, so nothing is deferred.
    std::atomic<bool> m_hasDebugFile;
    FrameSlot m_slots[2];
};
