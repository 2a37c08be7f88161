// The tree of an object log and its stack of open contexts. Element 0 of
// the stack is the root context, which owns the whole tree; the last
// element is the current context. No lock: the owning Logger locks.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/VornObject.h"

class LogEntry2;
class StringBuffer;

class ErrorLog : public VornObject {
public:
    ErrorLog();
    ~ErrorLog() override;

    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;

    // Deletes the tree and starts a new untimed root context.
    bool ClearLog(const char* rootName);
    // Opens a child context of the current one and makes it current. A
    // context dropped at the child limit is not pushed.
    bool OpenContext(const char* name, bool timed);
    // Closes the current context (never the root); returns its elapsed
    // milliseconds when timed, else 0. An empty sub-context is removed.
    uint32_t CloseContext(bool timed);
    // Adds an 'E', 'I', 'X' or 'T' leaf to the current context; dropped
    // (false) when there is none, it is full, or memory is exhausted.
    bool addEntry(unsigned char kind, const char* name, const char* value);

    LogEntry2* getRoot() const;
    LogEntry2* currentContext() const;
    int contextDepth() const { return m_stack.getSize(); }

    bool GetText(StringBuffer& out) const;
    bool GetXml(StringBuffer& out) const;
    bool GetHtml(StringBuffer& out) const;

    // Reports every stack element that is not stored or not alive.
    void validateErrorLog() const;

private:
    void deleteTree();

    // Does not own its elements.
    ExtPtrArray m_stack;
};
