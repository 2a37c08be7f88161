// The lines of one IMAP command's response, with the command word and the
// tag, and the readers every IMAP operation interprets it with: the status
// of the tagged line, untagged NO, SEARCH numbers, FLAGS lists and the
// message summaries of FETCH responses.
#pragma once

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"

class ExtIntArray;
class ImapFlags;
class LogBase;

class ImapResultSet {
public:
    ImapResultSet();
    virtual ~ImapResultSet();

    ImapResultSet(const ImapResultSet&) = delete;
    ImapResultSet& operator=(const ImapResultSet&) = delete;

    void setTag(const char* tag) { m_tag.setString(tag ? tag : ""); }
    void setCommand(const char* command) { m_command.setString(command ? command : ""); }
    const StringBuffer& getTag() const { return m_tag; }
    const StringBuffer& getCommand() const { return m_command; }
    // The lines, for the readers to fill; the set owns them.
    ExtPtrArraySb& getArray2() { return m_lines; }
    int numLines() const { return m_lines.getSize(); }

    // Appends every line in order, CR LF included.
    void toStringBuffer(StringBuffer& out) const;
    // From index on, the first line that begins with the tag; index moves
    // past it (-1 when it was the last). Null and -1 when none follows.
    StringBuffer* getStatusLine(int& index, LogBase& log);
    // Some tagged line carries OK as its status word.
    bool isOK(bool logLine, LogBase& log);
    // Some line begins with "* NO ".
    bool hasUntaggedNO() const;
    // Appends the positive decimal numbers of a space-separated list; stops
    // at the first thing that is not a number.
    static void parseInts(const char* text, ExtIntArray& out);

    // ---- readers ----
    // The numbers of the untagged SEARCH lines (only for a SEARCH set).
    void getSearchMessageSet(ExtIntArray& ids) const;
    // The text between the first "FLAGS (" and the next ")" of a FETCH set.
    bool getFlagsStr(StringBuffer& out) const;
    static bool getFlagsStrFromRaw(const StringBuffer& raw, StringBuffer& out);
    // Always true; an empty list when no FLAGS item was found.
    bool getFlags(ImapFlags& flags) const;


private:
    ExtPtrArraySb m_lines;
    StringBuffer m_command;
    StringBuffer m_tag;
};
