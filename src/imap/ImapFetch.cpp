// Imap: downloading one message with FETCH (FLAGS INTERNALDATE BODY[]).
// The response is read with the literal-aware reader, so the message bytes
// arrive by count and nothing inside them can end the response; its FETCH
// responses are then read by the grammar and only those that name the
// message asked for (by number or UID) give it its data.
#include <cstdio>
#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "frame/LogBase.h"
#include "imap/Imap.h"
#include "imap/ImapFetchResponse.h"
#include "imap/ImapFlags.h"
#include "imap/ImapResponse.h"
#include "imap/ImapResultSet.h"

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

bool Imap::readFetch(const char* tag, int msgId, bool bUid, ImapFlags& flags, StringBuffer& internalDate,
                     StringBuffer& mime, bool& gotMessage, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    rs.setTag(tag);
    rs.setCommand("FETCH");
    gotMessage = false;
    ExtPtrArraySb records;
    records.m_ownsObjects = true;
    if (!getCompleteResponse(tag, records, log, pm))
        return false;
    parseFetchResponse(records, msgId, bUid, flags, internalDate, mime, gotMessage, rs, log);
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
    return readFetch(tag.getString(), msgId, bUid, flags, internalDate, mime, gotMessage, rs, log, pm);
}

void Imap::keepResponseText(const ExtPtrArraySb& records, ImapResultSet& rs)
{
    int index = 0;
    ImapResponse r;
    while (ImapResponse::cut(records, index, r)) {
        StringBuffer* text = StringBuffer::createNewSB();
        if (!text)
            return;
        for (const ImapResponse::Piece& p : r.pieces) {
            if (!p.literal)
                text->appendN(p.data, p.size);
        }
        rs.getArray2().appendSb(text);
    }
}

bool Imap::takeFetchedMessage(ImapFetchResponse& f, ImapFlags& flags, StringBuffer& internalDate,
                              StringBuffer& mime, LogBase& log)
{
    flags.setFlags(f.flags);
    internalDate.setString(f.internalDate);
    ImapFetchResponse::Section* text = f.messageText();
    if (!text)
        return false;
    if (text->isNil) {
        log.LogError("The server sent NIL as the message's text.");
        return false;
    }
    mime.takeSb(text->value);
    return true;
}

void Imap::parseFetchResponse(ExtPtrArraySb& records, int msgId, bool bUid, ImapFlags& flags,
                              StringBuffer& internalDate, StringBuffer& mime, bool& gotMessage, ImapResultSet& rs,
                              LogBase& log)
{
    flags.clearImapFlags();
    internalDate.clear();
    mime.clear();
    gotMessage = false;
    // The lines go to the result set first: the message literal is then
    // moved out of its record, not copied.
    keepResponseText(records, rs);
    ImapFetchResponse mine;
    if (ImapResultSet::fetchDataIn(records, (uint32_t)msgId, bUid, false, true, mine, log))
        gotMessage = takeFetchedMessage(mine, flags, internalDate, mime, log);
}
