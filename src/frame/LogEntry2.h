// One node of an object log's tree: a context holding children, or a leaf
// (information line, error line, raw XML, name/value pair).
#pragma once

#include <cstdint>

#include "core/VornObject.h"

class ExtPtrArray;
class StringBuffer;

class LogEntry2 : public VornObject {
public:
    // Kinds.
    static constexpr unsigned char kInfo = 'I';
    static constexpr unsigned char kError = 'E';
    static constexpr unsigned char kXml = 'X';
    static constexpr unsigned char kData = 'T';
    static constexpr unsigned char kContext = 'C';
    // Entry markers.
    static constexpr unsigned char kAlive = 'i';
    static constexpr unsigned char kStored = 's';
    static constexpr unsigned char kUnstored = 'o';
    // A context accepts at most this many children.
    static constexpr int kMaxChildren = 10000;

    LogEntry2();
    // Deletes the whole subtree without recursion.
    ~LogEntry2() override;

    // Null when memory is exhausted.
    static LogEntry2* createNewObject();

    // Tag and entry-marker test; a failed node is reported.
    bool checkEntry() const;

    // Makes this node a context with an empty child list; timed contexts
    // keep the tick count of their opening.
    bool setContext(const char* name, bool timed);
    // Makes this node a leaf of the given kind. name is used by 'T' only.
    bool setLeaf(unsigned char kind, const char* name, const char* value);

    bool isContext() const { return m_kind == kContext; }
    int numChildren() const;
    // Appends and marks the child stored; false (child untouched) when the
    // context is full or the append fails.
    bool addChild(LogEntry2* child);
    LogEntry2* lastChild() const;
    // Removes and deletes the last child.
    void deleteLastChild();
    // Stops a timed context's clock: the tick becomes the elapsed
    // milliseconds (0 when untimed or the clock went backwards).
    uint32_t closeTimer();

    // Renderings; every line ends in CR LF. depth is the indent level of
    // this node (two spaces per level in text and XML).
    bool GetText(StringBuffer& out, int depth) const;
    bool GetXml(StringBuffer& out, int depth) const;
    bool GetHtml(StringBuffer& out) const;

    ExtPtrArray* m_children;
    uint32_t m_tick;
    unsigned char m_stored;
    unsigned char m_entry;
    unsigned char m_kind;
    StringBuffer* m_name;
    StringBuffer* m_value;
    // Set while the context is on the log's stack: an open timed context
    // still holds its opening tick, which is not an elapsed time.
    bool m_open;

private:
    LogEntry2* childAt(int i) const;
    bool renderOpen(StringBuffer& out, int depth, int style) const;
    bool renderClose(StringBuffer& out, int depth, int style) const;
    bool renderLeaf(StringBuffer& out, int depth, int style) const;
    bool render(StringBuffer& out, int depth, int style) const;
};
