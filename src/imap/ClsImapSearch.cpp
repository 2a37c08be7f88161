// ClsImap: SEARCH with its charset choice, the new-mail check, EXPUNGE,
// COPY and the raw commands.
#include <cstdio>

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"
#include "imap/ImapResultSet.h"

namespace {

struct ScriptCharset {
    unsigned lo, hi, lo2, hi2;
    const char* name;
};

// SearchCharset AUTO: the first script present decides (ranges of UTF-16
// units; a second range of 0..0 is none).
const ScriptCharset kAutoCharsets[] = {
    {0x0100, 0x02FF, 0, 0, "ISO-8859-2"},         {0x0370, 0x03FF, 0, 0, "ISO-8859-7"},
    {0x0590, 0x05FF, 0, 0, "ISO-8859-8"},         {0x0600, 0x06FF, 0, 0, "ISO-8859-6"},
    {0x3040, 0x30FF, 0x2F00, 0x2FDF, "SHIFT_JIS"}, {0xAC00, 0xD7AF, 0x1100, 0x11FF, "KS_C_5601-1987"},
    {0x4E00, 0x9FAF, 0x3400, 0x4DBF, "BIG5"},      {0x0E00, 0x0E7F, 0, 0, "WINDOWS-874"},
    {0x0400, 0x04FF, 0, 0, "ISO-8859-5"},         {0x0080, 0x00FF, 0, 0, "ISO-8859-1"},
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool hasLineBreak(const StringBuffer& s) { return s.containsChar('\r') || s.containsChar('\n'); }

// Cuts UTF-8 criteria into search keys: white space (CR and LF included)
// separates and is dropped, "(" and ")" stand alone, a quoted stretch stays
// together with its quotes, a backslash keeps the next byte. The UTF-8
// form is cut, not the converted one, since a trail byte of a double-byte
// charset may look like a quote or a backslash.
void tokenizeCriteria(const StringBuffer& text, std::vector<StringBuffer>& tokens)
{
    StringBuffer cur;
    bool quoted = false;
    const char* s = text.getString();
    unsigned n = text.getSize();
    auto flush = [&]() {
        if (cur.getSize()) {
            tokens.push_back(cur);
            cur.clear();
        }
    };
    for (unsigned i = 0; i < n; ++i) {
        char c = s[i];
        if (c == '\\' && i + 1 < n) {
            cur.appendChar(c);
            cur.appendChar(s[++i]);
            continue;
        }
        if (c == '"') {
            cur.appendChar(c);
            quoted = !quoted;
            continue;
        }
        if (!quoted && isSpace(c)) {
            flush();
            continue;
        }
        if (!quoted && (c == '(' || c == ')')) {
            flush();
            cur.appendChar(c);
            flush();
            continue;
        }
        cur.appendChar(c);
    }
    flush();
}

// The value of a key that is one quoted string, escapes undone; false for
// any other key.
bool quotedValue(const StringBuffer& token, StringBuffer& value)
{
    value.clear();
    const char* s = token.getString();
    unsigned n = token.getSize();
    if (n < 2 || s[0] != '"')
        return false;
    for (unsigned i = 1; i < n; ++i) {
        if (s[i] == '\\' && i + 1 < n) {
            value.appendChar(s[++i]);
            continue;
        }
        if (s[i] == '"')
            return i == n - 1;
        value.appendChar(s[i]);
    }
    return false;
}

// The criteria as command pieces. A key of 7-bit text stays as written; a
// quoted string whose value holds 8-bit bytes or a line break is sent as a
// literal of that value (a quoted string can hold neither; RFC 3501
// section 4.3), and so is any other 8-bit key. A line break anywhere else
// cannot be sent as one value and refuses the search. Keys are joined by
// one space, none inside the parentheses of a list.
bool buildCriteriaPieces(const StringBuffer& utf8, const char* charset, ImapCommandPieces& out, LogBase& log)
{
    out.clear();
    std::vector<StringBuffer> tokens;
    tokenizeCriteria(utf8, tokens);
    bool convert = charset && *charset && !StringBuffer(charset).equalsIgnoreCase("UTF-8");
    ImapCommandPiece textPiece;
    bool first = true, afterOpen = false;
    for (const StringBuffer& t : tokens) {
        if (!first && !afterOpen && !t.equals(")"))
            textPiece.text.appendChar(' ');
        first = false;
        afterOpen = t.equals("(");
        StringBuffer value;
        bool quoted = quotedValue(t, value);
        const StringBuffer& bytes = quoted ? value : t;
        if (bytes.is7bit(0) && !hasLineBreak(bytes)) {
            textPiece.text.append(t);
            continue;
        }
        if (!quoted && hasLineBreak(t)) {
            log.LogError("A search key holds a line break outside a quoted string; refusing to send it.");
            log.LogDataSb("searchKey", t);
            return false;
        }
        ImapCommandPiece lit;
        lit.literal = true;
        if (convert && !bytes.is7bit(0)) {
            XString x;
            x.setFromUtf8(bytes.getString());
            DataBuffer converted;
            if (!x.getConverted2(charset, converted)) {
                log.LogError("A search key cannot be converted to the search charset.");
                log.LogDataSb("searchKey", t);
                return false;
            }
            lit.text.append(converted);
        } else {
            lit.text.append(bytes);
        }
        out.push_back(textPiece);
        textPiece.text.clear();
        out.push_back(lit);
    }
    if (textPiece.text.getSize())
        out.push_back(textPiece);
    return true;
}

}  // namespace

// ---- search ----

bool ClsImap::suggestSearchCharset(XString& criteria, StringBuffer& charsetOut, LogBase& log)
{
    charsetOut.clear();
    StringBuffer utf8(criteria.getUtf8());
    if (utf8.is7bit(0))
        return true;
    if (m_searchCharset.equalsIgnoreCase("UTF-8")) {
        charsetOut.append(m_searchCharset);
        return true;
    }
    StringBuffer cs;
    if (m_searchCharset.equalsIgnoreCase("AUTO")) {
        DataBuffer u16;
        criteria.getUtf16_xe(false, u16);
        const uint16_t* w = (const uint16_t*)u16.getData2();
        unsigned count = u16.getSize() / 2;
        for (const ScriptCharset& sc : kAutoCharsets) {
            for (unsigned i = 0; i < count && !cs.getSize(); ++i) {
                unsigned c = w[i];
                if ((c >= sc.lo && c <= sc.hi) || (sc.hi2 && c >= sc.lo2 && c <= sc.hi2))
                    cs.append(sc.name);
            }
            if (cs.getSize())
                break;
        }
        if (!cs.getSize()) {
            charsetOut.append("UTF-8");
            return true;
        }
    } else {
        cs.append(m_searchCharset);
    }
    DataBuffer converted;
    if (!criteria.getConverted2(cs.getString(), converted)) {
        log.LogDataSb("unconvertibleCharset", cs);
        charsetOut.append("UTF-8");
        return true;
    }
    charsetOut.append(cs);
    return true;
}

bool ClsImap::searchUtf8(bool bUid, XString& criteria, ExtIntArray& ids, ProgressMonitor* pm, LogBase& log)
{
    if (!inSelectedState(log))
        return false;
    StringBuffer charset;
    suggestSearchCharset(criteria, charset, log);
    ImapCommandPieces pieces;
    if (!buildCriteriaPieces(criteria.getUtf8Sb(), charset.getString(), pieces, log))
        return false;
    ImapResultSet rs;
    bool completed = m_imap.search(bUid, charset.getString(), pieces, rs, log, pm);
    setLastResponse(rs.getArray2());
    if (completed)
        rs.getSearchMessageSet(ids);
    return completed;
}

ClsMessageSet* ClsImap::search2(XString& criteria, bool bUid, ProgressMonitor* pm, LogBase& log)
{
    log.LogDataX("criteria", criteria);
    log.LogDataQP("criteriaUtf8QP", criteria.getUtf8());
    log.LogDataSb("connectedTo", m_connectedToHost);
    log.LogDataSb("selectedMailbox", m_selectedMailbox);
    log.LogDataLong("bUid", bUid ? 1 : 0);
    ExtIntArray ids;
    if (!searchUtf8(bUid, criteria, ids, pm, log))
        return nullptr;
    log.LogDataLong("numMessages", ids.getSize());
    ClsMessageSet* set = ClsMessageSet::createNewCls();
    if (set)
        set->replaceSet(ids, bUid);
    return set;
}

ClsMessageSet* ClsImap::Search(XString& criteria, bool bUid, ProgressEvent* progress)
{
    return runMethod("Search", [&](LogBase& log) -> ClsMessageSet* {
        if (!ensureSelectedState(log))
            return nullptr;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return search2(criteria, bUid, pmp.getPm(), log);
    });
}

// ---- new mail ----

ClsMessageSet* ClsImap::CheckForNewEmail(ProgressEvent* progress)
{
    return runMethod("CheckForNewEmail", [&](LogBase& log) -> ClsMessageSet* {
        if (!ensureSelectedState(log))
            return nullptr;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return checkForNewEmail(pmp.getPm(), log);
    });
}

ClsMessageSet* ClsImap::checkForNewEmail(ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "checkForNewEmail");
    uint32_t oldUidNext = m_uidNext;
    log.LogDataUint32("currentUidNext", oldUidNext);
    XString mailbox;
    mailbox.setFromSbUtf8(m_selectedMailbox);
    bool examined = m_examineMode;
    log.LogInfo("Closing the currently selected mailbox...");
    if (!closeMailbox(mailbox, pm, log))
        return nullptr;
    log.LogInfo("Re-selecting the mailbox to get an updated UIDNEXT...");
    {
        LogContextExitor sctx(log, "selectOrExamineMailbox");
        if (!selectOrExamineMailbox(mailbox, examined, pm, log))
            return nullptr;
    }
    log.LogDataUint32("newUidNext", m_uidNext);
    XString criteria;
    if (oldUidNext != 0) {
        if (oldUidNext == m_uidNext) {
            log.LogInfo("No new messages.");
            return ClsMessageSet::createNewCls();
        }
        // The first new message has the old UIDNEXT itself. A range past the
        // last UID still matches the last message (RFC 3501 section 6.4.8),
        // so anything below the old UIDNEXT is dropped.
        char text[48];
        std::snprintf(text, sizeof(text), "UID %u:*", oldUidNext);
        criteria.appendUtf8(text);
    } else {
        criteria.appendUtf8("RECENT");
    }
    ClsMessageSet* set;
    {
        LogContextExitor sctx(log, "search2");
        set = search2(criteria, true, pm, log);
    }
    if (set && oldUidNext != 0) {
        ExtIntArray kept;
        const ExtIntArray& ids = set->ids();
        for (int i = 0; i < ids.getSize(); ++i) {
            if ((uint32_t)ids.elementAt(i) >= oldUidNext)
                kept.append(ids.elementAt(i));
        }
        set->replaceSet(kept, true);
    }
    return set;
}

bool ClsImap::closeMailbox(XString& mailbox, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "closeMailbox");
    log.LogDataX("mailbox", mailbox);
    ImapResultSet rs;
    bool completed = m_imap.cmdNoArgs("CLOSE", rs, log, pm);
    bool ok = finishCommand(completed, rs, "imapCloseResponse", log);
    clearSelection();
    return ok;
}

// ---- expunge ----

bool ClsImap::Expunge(ProgressEvent* progress)
{
    return runMethod("Expunge", [&](LogBase& log) {
        if (!ensureSelectedState(log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapResultSet rs;
        bool completed = m_imap.cmdNoArgs("EXPUNGE", rs, log, pmp.getPm());
        return finishCommand(completed, rs, "imapExpungeResponse", log);
    });
}

bool ClsImap::ExpungeAndClose(ProgressEvent* progress)
{
    return runMethod("ExpungeAndClose", [&](LogBase& log) {
        if (!ensureSelectedState(log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapResultSet rs;
        bool completed = m_imap.cmdNoArgs("CLOSE", rs, log, pmp.getPm());
        bool ok = finishCommand(completed, rs, "imapExpungeAndCloseResponse", log);
        clearSelection();
        return ok;
    });
}

// ---- copy ----

bool ClsImap::Copy(int msgId, bool bUid, XString& mailbox, ProgressEvent* progress)
{
    return runMethod("Copy", [&](LogBase& log) {
        if (!ensureSelectedState(log))
            return false;
        if (msgId < 1 && !bUid) {
            log.LogError("Invalid sequence number.  IMAP sequence numbers begin at 1 (not 0).");
            return false;
        }
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        StringBuffer name(mailbox.getUtf8());
        return withSeparatorRetries(name, log, [&](const char* n, bool& replied) {
            char set[16];
            std::snprintf(set, sizeof(set), "%d", msgId);
            return copyToMailbox(set, bUid, n, "imapCopyResponse", replied, pmp.getPm(), log);
        });
    });
}

bool ClsImap::copyToMailbox(const char* set, bool bUid, const char* mailbox, const char* responseName,
                            bool& replied, ProgressMonitor* pm, LogBase& log)
{
    replied = false;
    log.LogData("mailbox", mailbox);
    StringBuffer encoded(mailbox);
    if (!encodeMailboxName(encoded, log))
        return false;
    log.LogDataSb("utf7EncodedMailboxName", encoded);
    ImapResultSet rs;
    replied = m_imap.copySet(set, bUid, encoded.getString(), rs, log, pm);
    return finishCommand(replied, rs, responseName, log);
}

bool ClsImap::CopyMultiple(ClsMessageSet& set, XString& mailbox, ProgressEvent* progress)
{
    return runMethod("CopyMultiple", [&](LogBase& log) {
        if (set.get_Count() == 0) {
            log.LogInfo("Message set is empty.");
            return true;
        }
        if (!ensureSelectedState(log))
            return false;
        XString compact;
        set.ToCompactString(compact);
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        bool replied;
        return copyToMailbox(compact.getUtf8(), set.get_HasUids(), mailbox.getUtf8(), "imapCopyMultipleResponse",
                             replied, pmp.getPm(), log);
    });
}

bool ClsImap::CopyMultiple2(XString& setText, bool bUid, XString& mailbox, ProgressEvent* progress)
{
    return runMethod("CopyMultiple", [&](LogBase& log) {
        if (!ensureSelectedState(log))
            return false;
        StringBuffer set(setText.getUtf8());
        set.trim2();
        if (set.containsChar('\r') || set.containsChar('\n')) {
            log.LogError("A message set cannot contain a CR or LF.");
            return false;
        }
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        bool replied;
        return copyToMailbox(set.getString(), bUid, mailbox.getUtf8(), "imapCopyMultipleResponse2", replied,
                             pmp.getPm(), log);
    });
}

bool ClsImap::CopySequence(int startSeqNum, int count, XString& mailbox, ProgressEvent* progress)
{
    return runMethod("CopySequence", [&](LogBase& log) {
        if (count <= 0) {
            log.LogInfo("Count is <= 0.");
            return true;
        }
        if (!ensureSelectedState(log))
            return false;
        char set[32];
        if (count == 1)
            std::snprintf(set, sizeof(set), "%d", startSeqNum);
        else
            std::snprintf(set, sizeof(set), "%d:%lld", startSeqNum, (long long)startSeqNum + count - 1);
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        bool replied;
        return copyToMailbox(set, false, mailbox.getUtf8(), "imapCopySequenceResponse", replied, pmp.getPm(), log);
    });
}

// ---- raw commands ----

bool ClsImap::sendRawCommandInner(XString& cmd, ProgressMonitor* pm, LogBase& log)
{
    clearLastResponse();
    StringBuffer text(cmd.getAnsi());
    bool auth = text.beginsWith("AUTH");
    if (auth)
        log.LogInfo("Looks like an authenticate command...");
    ImapResultSet rs;
    bool completed = m_imap.sendRawCommand(text.getString(), rs, log, pm);
    text.secureClear();
    setLastResponse(rs.getArray2());
    if (auth) {
        // The command's own status, not an OK somewhere in the text.
        m_loggedIn = completed && rs.isOK(false, log);
        log.LogInfo(m_loggedIn ? "Looks like authentication was successful.."
                               : "Looks like authentication was NOT successful..");
    }
    return completed;
}

bool ClsImap::rawCommandFrame(const char* method, const std::function<bool(LogBase&, ProgressMonitor*)>& body,
                              ProgressEvent* progress)
{
    CritSecExitor lock(this);
    clearLastResponse();
    LogContextExitor ctx(m_log, method);
    ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok = body(m_log, pmp.getPm());
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::SendRawCommand(XString& cmd, XString& response, ProgressEvent* progress)
{
    response.clear();
    return rawCommandFrame("SendRawCommand", [&](LogBase& log, ProgressMonitor* pm) {
        if (!sendRawCommandInner(cmd, pm, log))
            return false;
        response.appendAnsi(m_lastResponse.getString());
        return true;
    }, progress);
}

bool ClsImap::SendRawCommandB(XString& cmd, DataBuffer& response, ProgressEvent* progress)
{
    response.clear();
    return rawCommandFrame("SendRawCommandB", [&](LogBase& log, ProgressMonitor* pm) {
        if (!sendRawCommandInner(cmd, pm, log))
            return false;
        response.append(m_lastResponse.getString(), m_lastResponse.getSize());
        return true;
    }, progress);
}

bool ClsImap::SendRawCommandC(const DataBuffer& cmd, DataBuffer& response, ProgressEvent* progress)
{
    response.clear();
    return rawCommandFrame("SendRawCommandC", [&](LogBase& log, ProgressMonitor* pm) {
        ImapResultSet rs;
        bool completed = m_imap.sendRawCommandBinary(DataBufferView(cmd), rs, log, pm);
        setLastResponse(rs.getArray2());
        if (completed)
            response.append(m_lastResponse.getString(), m_lastResponse.getSize());
        return completed;
    }, progress);
}
