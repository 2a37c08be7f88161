// Imap: commands that carry arguments (SEARCH with its literals, COPY).
#include <cstdio>
#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "imap/Imap.h"
#include "imap/ImapFetchResponse.h"
#include "imap/ImapReader.h"
#include "imap/ImapResponse.h"
#include "imap/ImapResultSet.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "core/XString.h"

bool Imap::sendWithLiterals(const StringBuffer& tag, const ImapCommandPieces& pieces, const char* failText,
                            bool& answered, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    answered = false;
    // What stands in lastCommand, the log and the session log: the literal
    // markers, not the literal bytes.
    StringBuffer shown;
    for (const ImapCommandPiece& p : pieces) {
        if (p.literal) {
            shown.appendChar('{');
            shown.append(p.text.getSize());
            shown.append("}");
        } else {
            shown.append(p.text);
        }
    }
    shown.trim2();
    log.LogDataSb("Command", shown);
    m_lastCommand.setString(shown);
    StringBuffer logged(shown);
    logged.append("\r\n");
    appendRequestToSessionLog(logged.getString());

    // A synchronizing literal ({n} CR LF) goes out only after the server's
    // continuation (RFC 3501 section 7.5); a tagged answer instead ends the
    // command there.
    StringBuffer line;
    for (const ImapCommandPiece& p : pieces) {
        if (!p.literal) {
            line.append(p.text);
            continue;
        }
        line.appendChar('{');
        line.append(p.text.getSize());
        line.append("}\r\n");
        if (!sendCommand(line, log, pm)) {
            log.LogError(failText);
            log.LogDataSb("ImapCommand", shown);
            return false;
        }
        line.clear();
        StringBuffer cont;
        if (!readReplyLine(cont, log, pm))
            return false;
        if (StringBuffer* rec = StringBuffer::createNewSB(cont.getString()))
            rs.getArray2().appendSb(rec);
        if (!cont.beginsWith("+")) {
            answered = true;
            StringBuffer prefix(tag);
            prefix.appendChar(' ');
            if (cont.beginsWith(prefix.getString()))
                return true;
            return getCompleteResponse(tag.getString(), rs.getArray2(), log, pm);
        }
        line.append(p.text);
    }
    line.append("\r\n");
    if (!sendCommand(line, log, pm)) {
        log.LogError(failText);
        log.LogDataSb("ImapCommand", shown);
        return false;
    }
    reportLine("ImapCmdSent", logged.getString(), log, pm);
    return true;
}

bool Imap::search(bool bUid, const char* charset, const ImapCommandPieces& criteria, ImapResultSet& rs, LogBase& log,
                  ProgressMonitor* pm)
{
    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand("SEARCH");
    ImapCommandPieces pieces;
    ImapCommandPiece head;
    head.text.append(tag);
    if (bUid)
        head.text.append(" UID");
    head.text.append(" SEARCH ");
    StringBuffer cs(charset ? charset : "");
    cs.trim2();
    if (cs.getSize()) {
        head.text.append("CHARSET ");
        head.text.append(cs);
    }
    head.text.trim2();
    if (!criteria.empty())
        head.text.appendChar(' ');
    pieces.push_back(std::move(head));
    // The criteria pieces carry their own separators: the space after a
    // literal's bytes belongs to the piece that follows it.
    for (const ImapCommandPiece& p : criteria)
        pieces.push_back(p);
    bool answered;
    if (!sendWithLiterals(tag, pieces, "Failed to send SEARCH command", answered, rs, log, pm))
        return false;
    if (answered)
        return true;
    if (pm && pm->abortCheck()) {
        log.LogInfo("IMAP search aborted by application");
        return false;
    }
    return getCompleteResponse(tag.getString(), rs.getArray2(), log, pm);
}

bool Imap::copySet(const char* set, bool bUid, const char* mailbox, ImapResultSet& rs, LogBase& log,
                   ProgressMonitor* pm)
{
    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand("COPY");
    StringBuffer line(tag.getString());
    line.append(bUid ? " UID COPY " : " COPY ");
    line.append(set);
    line.append(" \"");
    line.append(mailbox);
    line.appendChar('"');
    log.LogDataSb("Command", line);
    if (!sendAndLog(line, "Failed to send COPY command", log, pm))
        return false;
    return getCompleteResponse(tag.getString(), rs.getArray2(), log, pm);
}

bool Imap::copy(int msgId, bool bUid, const char* mailbox, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    char num[16];
    std::snprintf(num, sizeof(num), "%d", msgId);
    return copySet(num, bUid, mailbox, rs, log, pm);
}

// ---- flags ----

namespace {

bool hasLineBreak(const char* s)
{
    return s && (std::strchr(s, '\r') || std::strchr(s, '\n'));
}

// RFC 3501's ATOM-CHAR: a 7-bit byte that is no CTL, SP or atom-special.
bool isAtomChar(unsigned char c)
{
    return c > 0x20 && c < 0x7F && !std::strchr("(){%*\"\\]", c);
}

// flag = ["\"] atom. A flag stands unquoted inside the parenthesised list,
// so any other byte would end the list or the command.
bool isFlag(const char* p, unsigned n)
{
    if (n && *p == '\\') {
        ++p;
        --n;
    }
    if (n == 0)
        return false;
    for (unsigned i = 0; i < n; ++i) {
        if (!isAtomChar((unsigned char)p[i]))
            return false;
    }
    return true;
}

}  // namespace

bool Imap::flagsAreSendable(const char* flagText, bool oneFlag, LogBase& log)
{
    const char* p = flagText ? flagText : "";
    bool ok = true;
    if (oneFlag) {
        ok = isFlag(p, (unsigned)std::strlen(p));
    } else {
        // Flags separated by single spaces; an empty list is a valid list.
        while (*p && ok) {
            const char* end = std::strchr(p, ' ');
            unsigned n = end ? (unsigned)(end - p) : (unsigned)std::strlen(p);
            ok = isFlag(p, n) && !(end && end[1] == 0);
            p += n + (end ? 1 : 0);
        }
    }
    if (!ok) {
        log.LogError("A flag is an atom, or a backslash and an atom (no space, control character, 8-bit byte or "
                     "any of ( ) { % * \" \\ ]); refusing to send it.");
        log.LogData(oneFlag ? "flag" : "flags", flagText ? flagText : "");
    }
    return ok;
}

bool Imap::storeCommand(const char* set, bool bUid, bool value, const char* flagText, bool oneFlag, ImapResultSet& rs,
                        LogBase& log, ProgressMonitor* pm)
{
    // The set and the flags stand in the command line: a line break in
    // them would start a command of its own, a parenthesis or space in a
    // flag another argument.
    if (hasLineBreak(set)) {
        log.LogError("A message set cannot contain a CR or LF.");
        return false;
    }
    if (!flagsAreSendable(flagText, oneFlag, log))
        return false;
    StringBuffer body;
    if (bUid)
        body.append("UID ");
    body.append("STORE ");
    body.append(set);
    body.append(value ? " +FLAGS.SILENT (" : " -FLAGS.SILENT (");
    body.append(flagText);
    body.appendChar(')');
    return simpleCommand("STORE", body, "Failed to send STORE command", rs, log, pm);
}

bool Imap::setFlagForMsgSet(const char* msgSet, bool bUid, bool value, const char* flagName, ImapResultSet& rs,
                            LogBase& log, ProgressMonitor* pm)
{
    if (!flagName) {
        log.LogError("NULL flag name");
        return false;
    }
    StringBuffer set(msgSet ? msgSet : "");
    set.trim2();
    if (set.getSize() == 0) {
        log.LogError("Empty message set");
        return false;
    }
    StringBuffer name(flagName);
    name.trim2();
    bool marked = flagName[0] == '$' || flagName[0] == '\\';
    if (!marked) {
        for (const char* w : {"Seen", "Answered", "Draft", "Flagged", "Deleted"}) {
            if (name.equalsIgnoreCase(w)) {
                StringBuffer prefixed("\\");
                prefixed.append(name);
                name.setString(prefixed);
                break;
            }
        }
    }
    return storeCommand(msgSet, bUid, value, name.getString(), true, rs, log, pm);
}

bool Imap::setFlag(int msgId, bool bUid, bool value, const char* flagName, ImapResultSet& rs, LogBase& log,
                   ProgressMonitor* pm)
{
    char num[16];
    std::snprintf(num, sizeof(num), "%d", msgId);
    return setFlagForMsgSet(num, bUid, value, flagName, rs, log, pm);
}

bool Imap::storeFlags(int msgId, bool bUid, bool value, const char* flagNames, ImapResultSet& rs, LogBase& log,
                      ProgressMonitor* pm)
{
    char num[16];
    std::snprintf(num, sizeof(num), "%d", msgId);
    return storeCommand(num, bUid, value, flagNames ? flagNames : "", false, rs, log, pm);
}

bool Imap::fetchFlags(int msgId, bool bUid, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    char body[48];
    std::snprintf(body, sizeof(body), "%sFETCH %d (FLAGS)", bUid ? "UID " : "", msgId);
    StringBuffer b(body);
    bool ok = simpleCommand("FETCH", b, "Failed to send FETCH command", rs, log, pm);
    if (ok && pm && pm->abortCheck()) {
        log.LogInfo("IMAP fetch flags aborted by application");
        return false;
    }
    return ok;
}

// ---- summaries ----

bool Imap::fetchMultipleSummaries(const char* messageSet, bool bUid, const char* fetchItems, ImapResultSet& rs,
                                  LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "fetchMultipleSummaries");
    if (hasLineBreak(messageSet)) {
        log.LogError("A message set cannot contain a CR or LF.");
        return false;
    }
    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand("FETCH");
    StringBuffer line(tag.getString());
    line.append(bUid ? " UID FETCH " : " FETCH ");
    line.append(messageSet);
    line.appendChar(' ');
    line.append(fetchItems);
    if (!sendAndLog(line, "Failed to send FETCH command", log, pm))
        return false;
    if (pm && pm->abortCheck()) {
        log.LogInfo("IMAP fetch aborted by application");
        return false;
    }
    return getCompleteResponse2(tag.getString(), rs.getArray2(), log, pm);
}

// ---- mailbox management ----

namespace {

void appendQuotedString(StringBuffer& out, const char* text)
{
    out.appendChar('"');
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"' || *p == '\\')
            out.appendChar('\\');
        out.appendChar(*p);
    }
    out.appendChar('"');
}

}  // namespace

bool Imap::mailboxCommand(const char* word, const char* name, const char* name2, const char* tail, ImapResultSet& rs,
                          LogBase& log, ProgressMonitor* pm)
{
    if (hasLineBreak(name) || hasLineBreak(name2)) {
        log.LogError("A mailbox name cannot contain a CR or LF.");
        return false;
    }
    StringBuffer body(word);
    body.append(" \"");
    body.append(name);
    body.appendChar('"');
    if (name2) {
        body.append(" \"");
        body.append(name2);
        body.appendChar('"');
    }
    if (tail)
        body.append(tail);
    StringBuffer failText("Failed to send ");
    failText.append(word);
    failText.append(" command");
    return simpleCommand(word, body, failText.getString(), rs, log, pm);
}

bool Imap::listImapMailboxes(bool subscribedOnly, const char* reference, const char* pattern, ImapResultSet& rs,
                             LogBase& log, ProgressMonitor* pm)
{
    if (hasLineBreak(reference) || hasLineBreak(pattern)) {
        log.LogError("A mailbox name cannot contain a CR or LF.");
        return false;
    }
    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand(subscribedOnly ? "LSUB" : "LIST");
    StringBuffer line(tag.getString());
    line.append(subscribedOnly ? " LSUB " : " LIST ");
    appendQuotedString(line, reference);
    line.append(" \"");
    line.append(pattern && *pattern ? pattern : "%");
    line.appendChar('"');
    if (!sendAndLog(line, "Failed to send LIST/LSUB command", log, pm))
        return false;
    // Names may come as literals: each response with its literal in one record.
    return getCompleteResponse2(tag.getString(), rs.getArray2(), log, pm);
}

// ---- APPEND ----

bool Imap::appendMime(const char* encodedMailbox, const char* mime, const char* date, bool seen, bool deleted,
                      bool flagged, bool answered, bool draft, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "appendMime");
    if (noConnection(log))
        return false;
    StringBuffer d(date ? date : "");
    log.LogDataSb("date", d);
    if (d.getSize()) {
        d.replaceFirstOccurance(" (GMT)", "");
        d.replaceFirstOccurance(" (BST)", "");
        if (d.getSize() <= 9) {
            log.LogDataSb("invalidDate", d);
            d.clear();
        } else if (d.charAt(1) == '-') {
            StringBuffer padded(" ");
            padded.append(d);
            d.setString(padded);
        }
    }
    if (hasLineBreak(d.getString()) || std::strchr(d.getString(), '"')) {
        log.LogError("The internal date cannot contain a CR, LF or double quote.");
        return false;
    }
    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand("APPEND");
    StringBuffer message(mime ? mime : "");
    message.trim2();
    StringBuffer line(tag.getString());
    line.append(" APPEND \"");
    line.append(encodedMailbox);
    line.appendChar('"');
    const struct {
        bool on;
        const char* word;
    } flags[] = {{seen, "\\Seen"}, {deleted, "\\Deleted"}, {flagged, "\\Flagged"}, {answered, "\\Answered"},
                 {draft, "\\Draft"}};
    bool any = false;
    for (const auto& f : flags) {
        if (!f.on)
            continue;
        line.append(any ? " " : " (");
        line.append(f.word);
        any = true;
    }
    if (any)
        line.appendChar(')');
    if (d.getSize()) {
        log.LogBracketed("dateInCommand", d.getString());
        line.append(" \"");
        line.append(d);
        line.appendChar('"');
    }
    line.append(" {");
    line.append(message.getSize() + 2);
    line.appendChar('}');
    if (!sendAndLog(line, "Failed to send APPEND command", log, pm))
        return false;
    appendResponseStartToSessionLog();
    // Untagged data may come before the continuation; a tagged line instead
    // of it is the server's refusal, and the message is not sent.
    StringBuffer prefix(tag);
    prefix.appendChar(' ');
    while (true) {
        StringBuffer first;
        if (!readReplyLine(first, log, pm)) {
            log.LogError("Failed to get first APPEND response.");
            return false;
        }
        m_lastIntermediateResponse.setString(first);
        if (first.beginsWith("+"))
            break;
        if (StringBuffer* rec = StringBuffer::createNewSB(first))
            rs.getArray2().appendSb(rec);
        if (first.beginsWith(prefix.getString()))
            return true;
    }
    m_lastAppendedMime.setString(message);
    message.append("\r\n\r\n");
    if (!sendCommand(message, log, pm)) {
        log.LogError("Failed to send MIME message");
        return false;
    }
    if (!getCompleteResponse(tag.getString(), rs.getArray2(), log, pm)) {
        log.LogError("Failed to get complete reponse after appending MIME.");
        return false;
    }
    return true;
}

// ---- IDLE ----

bool Imap::parseAddIdleResponseLine(StringBuffer& line, XString& xml, LogBase& log)
{
    ImapResponse r;
    r.setText(line.getString(), line.getSize());
    return parseAddIdleResponse(r, xml, log);
}

bool Imap::parseAddIdleResponse(const ImapResponse& response, XString& xml, LogBase& log)
{
    if (!response.beginsWith("*", 1))
        return false;
    ImapReader r(response);
    ImapHead head;
    // Untagged data without a number (a keep-alive "* OK") is not an update.
    if (!r.head(head) || !head.numbered)
        return false;
    char num[16];
    std::snprintf(num, sizeof(num), "%u", head.number);
    StringBuffer out;
    if (head.is("FETCH")) {
        ImapFetchResponse f;
        if (!ImapFetchResponse::read(r, head.number, f, false, false, log) || !f.hasFlags)
            return false;
        out.append3("<flags seqnum=\"", num, "\"");
        if (f.hasUid) {
            char uid[16];
            std::snprintf(uid, sizeof(uid), "%u", f.uid);
            out.append3(" uid=\"", uid, "\"");
        }
        out.appendChar('>');
        const char* q = f.flags.getString();
        while (*q) {
            const char* e = std::strchr(q, ' ');
            unsigned n = e ? (unsigned)(e - q) : (unsigned)std::strlen(q);
            if (n) {
                out.append("<flag>");
                out.appendN(q, n);
                out.append("</flag>");
            }
            q += n + (e ? 1 : 0);
        }
        out.append("</flags>");
    } else {
        const char* el = nullptr;
        for (const char* w : {"expunge", "exists", "recent"}) {
            if (head.is(w) && r.atEnd())
                el = w;
        }
        if (el) {
            out.append3("<", el, ">");
            out.append(num);
            out.append3("</", el, ">");
        } else {
            out.append("<raw>");
            response.appendAll(out);
            out.append("</raw>");
        }
    }
    xml.appendUtf8(out.getString());
    return true;
}

bool Imap::idleCheck(int timeoutMs, XString& xml, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "idleCheck");
    xml.appendUtf8("<idle>");
    if (!m_connection)
        return false;
    uint32_t wait = timeoutMs > 0 ? (uint32_t)timeoutMs : 10;
    if (timeoutMs <= 0) {
        SocketParams sp(pm);
        if (!m_connection->pollDataAvailable(sp, log)) {
            xml.appendUtf8("</idle>");
            return !sp.hasNonTimeoutError();
        }
    }
    while (true) {
        if (!m_connection)
            return false;
        SocketParams sp(pm);
        StringBuffer line, crlf("\r\n");
        bool got = m_connection->receiveUntilMatchSb(crlf, line, wait, sp, log, kMaxResponseLine);
        if (!got) {
            if (sp.m_timedOut && !sp.hasNonTimeoutError())
                break;
            if (sp.hasNonTimeoutError())
                sp.logSocketResults("idleCheck", log);
            appendErrorToSessionLog("Failed to receive IDLE data on socket.");
            handleSocketFailure();
            xml.appendUtf8("</idle>");
            return false;
        }
        wait = 1;
        while (line.replaceAllOccurances("\r\r\n", "\r\n") > 0) {
        }
        appendResponseLineToSessionLog(line.getString());
        StringBuffer trimmed(line);
        trimmed.trim2();
        if (trimmed.getSize() == 0)
            continue;
        // A response with literals: each literal by its count, then the
        // rest of its line, within the read time-out (the server has
        // announced the bytes).
        ExtPtrArraySb records;
        records.m_ownsObjects = true;
        if (!records.appendSb(StringBuffer::createNewSB(line)) || !records.sbAt(0))
            continue;
        uint64_t count = 0;
        bool complete = true;
        while (complete && records.sbAt(records.getSize() - 1) &&
               lineEndsWithLiteral(*records.sbAt(records.getSize() - 1), count)) {
            DataBuffer bytes;
            StringBuffer* lit = StringBuffer::createNewSB();
            StringBuffer* rest = StringBuffer::createNewSB();
            SocketParams sp2(pm);
            complete = lit && rest && readLiteralInto(count, bytes, pm, log) && lit->append(bytes) &&
                       m_connection &&
                       m_connection->receiveUntilMatchSb(crlf, *rest, m_readTimeoutMs, sp2, log, kMaxResponseLine);
            if (lit)
                records.appendSb(lit);
            if (rest) {
                appendResponseLineToSessionLog(rest->getString());
                records.appendSb(rest);
            }
        }
        if (!complete) {
            appendErrorToSessionLog("Failed to receive IDLE data on socket.");
            handleSocketFailure();
            xml.appendUtf8("</idle>");
            return false;
        }
        int index = 0;
        ImapResponse response;
        ImapResponse::cut(records, index, response);
        if (!parseAddIdleResponse(response, xml, log))
            log.LogDataSb("idleResponseParseError", trimmed);
    }
    xml.appendUtf8("</idle>");
    return true;
}
