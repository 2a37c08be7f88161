// Imap: downloading one message with FETCH (FLAGS INTERNALDATE BODY[]).
// The response is read with the literal-aware reader, so the message bytes
// arrive by count and nothing inside them can end the response.
#include <cstdio>
#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "frame/LogBase.h"
#include "imap/Imap.h"
#include "imap/ImapFlags.h"
#include "imap/ImapResultSet.h"

namespace {

// The text of a FETCH item line before its literal count: does the literal
// that follows carry the whole message?
bool announcesMessage(const StringBuffer& line)
{
    const char* s = line.getString();
    const char* brace = std::strrchr(s, '{');
    if (!brace)
        return false;
    unsigned n = (unsigned)(brace - s);
    while (n > 0 && s[n - 1] == ' ')
        --n;
    StringBuffer head;
    head.appendN(s, n);
    return head.endsWithIgnoreCase("BODY[]") || head.endsWithIgnoreCase("RFC822");
}

// The quoted INTERNALDATE value of a FETCH response, without its quotes.
void internalDateOf(const StringBuffer& text, StringBuffer& out)
{
    out.clear();
    const char* p = text.findSubstr("INTERNALDATE");
    if (!p)
        return;
    p += 12;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '"')
        return;
    const char* end = std::strchr(p + 1, '"');
    if (end)
        out.appendN(p + 1, (unsigned)(end - p - 1));
}

}  // namespace

bool Imap::sendFetch(int msgId, bool bUid, StringBuffer& tag, LogBase& log, ProgressMonitor* pm)
{
    getNextTag(tag);
    char line[96];
    std::snprintf(line, sizeof(line), "%s%s FETCH %d (FLAGS INTERNALDATE %s)", tag.getString(), bUid ? " UID" : "",
                  msgId, peeking() ? "BODY.PEEK[]" : "BODY[]");
    StringBuffer cmd(line);
    if (log.m_verbose)
        log.LogDataSb("fetchCommand", cmd);
    return sendAndLog(cmd, "Failed to send FETCH command", log, pm);
}

bool Imap::readFetch(const char* tag, ImapFlags& flags, StringBuffer& internalDate, StringBuffer& mime,
                     bool& gotMessage, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    rs.setTag(tag);
    rs.setCommand("FETCH");
    gotMessage = false;
    ExtPtrArraySb records;
    records.m_ownsObjects = true;
    if (!getCompleteResponse(tag, records, log, pm))
        return false;
    parseFetchResponse(records, flags, internalDate, mime, gotMessage, rs);
    return true;
}

bool Imap::fetchMessage(int msgId, bool bUid, ImapFlags& flags, StringBuffer& internalDate, StringBuffer& mime,
                        bool& gotMessage, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "fetchCompleteA");
    flags.clearImapFlags();
    internalDate.clear();
    mime.clear();
    gotMessage = false;
    StringBuffer tag;
    if (!sendFetch(msgId, bUid, tag, log, pm))
        return false;
    return readFetch(tag.getString(), flags, internalDate, mime, gotMessage, rs, log, pm);
}

void Imap::parseFetchResponse(const ExtPtrArraySb& records, ImapFlags& flags,
                              StringBuffer& internalDate, StringBuffer& mime, bool& gotMessage, ImapResultSet& rs)
{
    flags.clearImapFlags();
    internalDate.clear();
    mime.clear();
    gotMessage = false;
    // Records: lines, each {n} line followed by its literal. The lines go to
    // the result set; the literal after "BODY[] {n}" is the message. The
    // FETCH response that carried it (its lines before and after the
    // literal) gives the flags and the internal date.
    StringBuffer bodyResponse, current;
    bool currentHasBody = false;
    bool nextIsLiteral = false, literalIsMessage = false, afterLiteral = false;
    for (int i = 0; i < records.getSize(); ++i) {
        StringBuffer* r = records.sbAt(i);
        if (!r)
            continue;
        if (nextIsLiteral) {
            nextIsLiteral = false;
            if (literalIsMessage && !gotMessage) {
                mime.append(*r);
                gotMessage = true;
                currentHasBody = true;
            }
            // The rest of the line after the literal belongs to the same
            // response, whatever its first bytes are.
            current.append(" ");
            afterLiteral = true;
            continue;
        }
        if (!afterLiteral) {
            if (currentHasBody && !bodyResponse.getSize())
                bodyResponse.append(current);
            current.clear();
            currentHasBody = false;
        }
        afterLiteral = false;
        current.append(*r);
        uint64_t n = 0;
        if (lineEndsWithLiteral(*r, n)) {
            nextIsLiteral = true;
            literalIsMessage = announcesMessage(*r);
            if (current.endsWith("\r\n"))
                current.shorten(2);
        }
        if (StringBuffer* copy = StringBuffer::createNewSB(*r))
            rs.getArray2().appendSb(copy);
    }
    if (currentHasBody && !bodyResponse.getSize())
        bodyResponse.append(current);
    if (gotMessage) {
        StringBuffer list;
        if (ImapResultSet::getFlagsStrFromRaw(bodyResponse, list))
            flags.setFlags(list);
        internalDateOf(bodyResponse, internalDate);
    }
}
