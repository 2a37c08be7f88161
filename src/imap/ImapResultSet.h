// The lines of one IMAP command's response, with the command word and the
// tag, and the readers every IMAP operation interprets it with: the status
// of the tagged line, untagged NO, SEARCH numbers, FLAGS lists and the
// message summaries of FETCH responses.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"

class ExtIntArray;
class ImapFetchMatcher;
class ImapFetchResponse;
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
    // Some tagged line carries OK as its status word (any case).
    bool isOK(bool logLine, LogBase& log);
    // Some untagged response's word is NO.
    bool hasUntaggedNO() const;
    // Appends the positive decimal numbers of a space-separated list; stops
    // at the first thing that is not a number.
    static void parseInts(const char* text, ExtIntArray& out);

    // ---- readers ----
    // The numbers of the untagged SEARCH responses (only for a SEARCH set).
    void getSearchMessageSet(ExtIntArray& ids) const;
    // The text of the first response code of that name ("[UIDNEXT 4392]",
    // any case) that a status response carries; false when none does.
    bool responseCode(const char* code, StringBuffer& value) const;
    // The count of the last untagged EXISTS; false when none came.
    static bool lastExists(const ExtPtrArraySb& records, uint32_t& count);
    // Every response of records in order: an EXPUNGE moves the matcher's
    // numbers; a FETCH response is read and, when it names a message asked
    // for, handed to take with that message's id as asked. A FETCH response
    // that breaks the grammar is logged and passed over; the next response
    // is read as its own. wantStructure, takeLiterals: as
    // ImapFetchResponse::read.
    static void readFetches(const ExtPtrArraySb& records, ImapFetchMatcher& matcher, bool wantStructure,
                            bool takeLiterals, LogBase& log,
                            const std::function<void(uint32_t, ImapFetchResponse&)>& take);
    // The data of every FETCH response of records that names the one
    // message asked for, merged in order; false when none names it.
    static bool fetchDataIn(const ExtPtrArraySb& records, uint32_t id, bool bUid, bool wantStructure,
                            bool takeLiterals, ImapFetchResponse& out, LogBase& log);
    // fetchDataIn over this set's lines.
    bool fetchDataFor(uint32_t id, bool bUid, bool wantStructure, bool takeLiterals, ImapFetchResponse& out,
                      LogBase& log)
    {
        return fetchDataIn(m_lines, id, bUid, wantStructure, takeLiterals, out, log);
    }


private:
    ExtPtrArraySb m_lines;
    StringBuffer m_command;
    StringBuffer m_tag;
};
