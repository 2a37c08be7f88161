// ClsImap: listing mailboxes (LIST, LSUB), creating, deleting, renaming,
// subscribing and unsubscribing, and STATUS.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "imap/ClsImap.h"
#include "imap/ClsMailboxes.h"
#include "imap/ImapReader.h"
#include "imap/ImapResponse.h"
#include "imap/ImapResultSet.h"

namespace {

constexpr int kMaxLoggedMailboxes = 100;

// The name a LIST gave, as text: decoded where the bytes are modified
// UTF-7 that the name's text encodes back to (RFC 3501 section 5.1.3), and
// otherwise the server's bytes themselves (a byte that is no UTF-8 shows as
// U+FFFD).
void nameAsText(const StringBuffer& wire, StringBuffer& shown, LogBase& log)
{
    shown.clear();
    if (wire.containsChar('&')) {
        log.LogInfo("Converting from modified utf-7...");
        DataBuffer in, utf16;
        in.append(wire.getString(), wire.getSize());
        bool clean = Utf::ImapUtf7ToUtf16_xe(in, utf16);
        // Well-formed UTF-16: every surrogate in a pair, no NUL.
        const unsigned short* u = (const unsigned short*)utf16.getData2();
        unsigned n = utf16.getSize() / 2;
        for (unsigned i = 0; clean && i < n; ++i) {
            bool high = u[i] >= 0xD800 && u[i] <= 0xDBFF;
            bool low = u[i] >= 0xDC00 && u[i] <= 0xDFFF;
            if (u[i] == 0 || low)
                clean = false;
            else if (high && (i + 1 >= n || u[i + 1] < 0xDC00 || u[i + 1] > 0xDFFF))
                clean = false;
            else if (high)
                ++i;
        }
        if (clean) {
            XString x;
            x.appendUtf16N_xe(u, n);
            shown.append(x.getUtf8());
            // Canonical only: "&AGE-" spells "a", which is written as "a".
            DataBuffer u16, u7;
            x.getUtf16_xe(false, u16);
            if (Utf::ImapUtf16XEToUtf7(u16, u7) && u7.getSize() == wire.getSize() &&
                std::memcmp(u7.getData2(), wire.getString(), wire.getSize()) == 0) {
                log.LogDataSb("nameAfterConversion", shown);
                return;
            }
        }
        log.LogInfo("Not modified UTF-7: the name is kept as the server's bytes.");
        shown.clear();
    }
    Utf::appendUtf8Replacing((const unsigned char*)wire.getString(), wire.getSize(), shown);
}

}  // namespace

void ClsImap::processListLine(const ImapResponse& response, ImapReader& r, ClsMailboxes& target, LogBase& log)
{
    LogContextExitor ctx(log, "processListLine");
    // "LIST" SP "(" [mbx-list-flags] ")" SP (DQUOTE QUOTED-CHAR DQUOTE / nil)
    // SP mailbox [SP mbox-list-extended]
    ImapMailbox* mb = ImapMailbox::createNewObject();
    if (!mb)
        return;
    StringBuffer attr, delimiter, wire;
    bool noDelimiter = false;
    if (r.sp() && r.expect('(', "expected the ( of a LIST response's attributes")) {
        r.skipSpaces();
        while (r.ok() && !r.tryChar(')')) {
            if (r.flag(attr))
                mb->addFlag(attr.getString());
            if (r.peek() == ' ')
                r.skipSpaces();
            else if (r.peek() != ')')
                r.fail("a LIST response's attributes are not closed");
        }
    }
    if (r.sp()) {
        noDelimiter = r.nil();
        if (!noDelimiter)
            r.string(delimiter);
    }
    if (r.sp() && r.astring(wire) && !r.atEnd() && r.peek() != ' ')
        r.fail("text follows a mailbox name");
    if (!r.ok() || wire.getSize() == 0 || std::memchr(wire.getString(), 0, wire.getSize())) {
        if (r.ok())
            r.fail("a mailbox name is empty or holds a NUL");
        r.logFault("A LIST response breaks the IMAP grammar; it is passed over.", response, log);
        delete mb;
        return;
    }
    // What follows the name (RFC 5258 extended data) is not read.
    // A backslash separator would clash with the quoting of names.
    if (!noDelimiter && delimiter.getSize() == 1 && delimiter.charAt(0) != '\\')
        m_separatorChar.setString(delimiter);
    // A list may hold any number of mailboxes: the log names the first few.
    int index = target.get_Count();
    bool logged = index < kMaxLoggedMailboxes;
    if (logged) {
        log.LogDataSb("mailboxName", wire);
    } else if (index == kMaxLoggedMailboxes) {
        log.LogDataLong("maxLoggedMailboxes", kMaxLoggedMailboxes);
        log.LogInfo("More mailboxes follow; their names are not logged.");
    }
    StringBuffer shown;
    LogNull quiet;
    nameAsText(wire, shown, logged ? log : quiet);
    rememberServerName(shown, wire, log);
    mb->name.setFromSbUtf8(shown);
    target.appendMailbox(mb);
}

bool ClsImap::listMailboxes(bool subscribedOnly, XString& reference, XString& pattern, ClsMailboxes& target,
                            ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "listMailboxes");
    log.LogDataLong("bSubscribedOnly", subscribedOnly ? 1 : 0);
    log.LogDataX("reference", reference);
    log.LogDataX("mailbox", pattern);
    StringBuffer encoded(pattern.getUtf8());
    if (!encodeMailboxName(encoded, log))
        return false;
    log.LogDataSb("utf7EncodedMailboxPath", encoded);
    ImapResultSet rs;
    bool completed =
        m_imap.listImapMailboxes(subscribedOnly, reference.getUtf8(), encoded.getString(), rs, log, pm);
    setLastResponse(rs.getArray2());
    if (!completed || !rs.isOK(true, log))
        return false;
    const char* word = subscribedOnly ? "LSUB" : "LIST";
    ExtPtrArraySb& records = rs.getArray2();
    int index = 0;
    ImapResponse r;
    while (ImapResponse::cut(records, index, r)) {
        ImapReader rd(r);
        ImapHead head;
        if (rd.head(head) && head.kind == ImapHead::Untagged && !head.numbered && head.is(word))
            processListLine(r, rd, target, log);
        // Each response goes once its mailbox is made, so a long list is
        // not held twice.
        for (int i = r.firstRecord; i < r.firstRecord + r.numRecords; ++i) {
            StringBuffer* done = records.sbAt(i);
            records.setAt(i, nullptr);
            StringBuffer::deleteSb(done);
        }
    }
    return true;
}

ClsMailboxes* ClsImap::listPublic(const char* method, bool subscribedOnly, XString& reference, XString& pattern,
                                  ClsMailboxes* into, ProgressEvent* progress)
{
    return runMethod(method, [&](LogBase& log) -> ClsMailboxes* {
        ClsMailboxes* target = into ? into : ClsMailboxes::createNewCls();
        if (!target)
            return nullptr;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        if (!listMailboxes(subscribedOnly, reference, pattern, *target, pmp.getPm(), log)) {
            if (!into)
                target->deleteSelf();
            return nullptr;
        }
        return target;
    });
}

ClsMailboxes* ClsImap::ListMailboxes(XString& reference, XString& pattern, ProgressEvent* progress)
{
    return listPublic("ListMailboxes", false, reference, pattern, nullptr, progress);
}

bool ClsImap::ListMailboxes(XString& reference, XString& pattern, ClsMailboxes& target, ProgressEvent* progress)
{
    return listPublic("ListMailboxes", false, reference, pattern, &target, progress) != nullptr;
}

ClsMailboxes* ClsImap::ListSubscribed(XString& reference, XString& pattern, ProgressEvent* progress)
{
    return listPublic("ListSubscribed", true, reference, pattern, nullptr, progress);
}

bool ClsImap::ListSubscribed(XString& reference, XString& pattern, ClsMailboxes& target, ProgressEvent* progress)
{
    return listPublic("ListSubscribed", true, reference, pattern, &target, progress) != nullptr;
}

bool ClsImap::simpleMailboxCommand(const char* method, const char* word, const char* errorText,
                                   const char* responseName, XString& mailbox, ProgressEvent* progress)
{
    return runMethod(method, [&](LogBase& log) {
        log.LogDataX("mailbox", mailbox);
        if (!ensureAuthenticatedState(log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        log.LogDataSb("separatorChar", m_separatorChar);
        StringBuffer encoded(mailbox.getUtf8());
        if (!encodeMailboxName(encoded, log))
            return false;
        log.LogDataSb("utf7EncodedMailboxName", encoded);
        ImapResultSet rs;
        bool completed = m_imap.mailboxCommand(word, encoded.getString(), nullptr, nullptr, rs, log, pmp.getPm());
        setLastResponse(rs.getArray2());
        if (!completed)
            return false;
        if (rs.isOK(true, log))
            return true;
        log.LogError(errorText);
        log.LogDataSb("mailbox", encoded);
        log.LogDataSb_copyTrim(responseName, m_lastResponse);
        return false;
    });
}

bool ClsImap::CreateMailbox(XString& mailbox, ProgressEvent* progress)
{
    return simpleMailboxCommand("CreateMailbox", "CREATE", "Failed to create mailbox", "imapCreateMailboxResponse",
                                mailbox, progress);
}

bool ClsImap::Subscribe(XString& mailbox, ProgressEvent* progress)
{
    return simpleMailboxCommand("Subscribe", "SUBSCRIBE", "Failed to subscribe to mailbox", "imapSubscribeResponse",
                                mailbox, progress);
}

bool ClsImap::Unsubscribe(XString& mailbox, ProgressEvent* progress)
{
    return simpleMailboxCommand("Unsubscribe", "UNSUBSCRIBE", "Failed to unsubscribe to mailbox",
                                "imapUnsubscribeResponse", mailbox, progress);
}

bool ClsImap::DeleteMailbox(XString& mailbox, ProgressEvent* progress)
{
    return runMethod("DeleteMailbox", [&](LogBase& log) {
        if (!ensureAuthenticatedState(log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        StringBuffer name(mailbox.getUtf8());
        return withSeparatorRetries(name, log, [&](const char* n, bool& answered) {
            log.LogData("mailbox", n);
            log.LogDataSb("separatorChar", m_separatorChar);
            answered = false;
            StringBuffer encoded(n);
            if (!encodeMailboxName(encoded, log))
                return false;
            log.LogDataSb("encodedMailbox", encoded);
            ImapResultSet rs;
            answered = m_imap.mailboxCommand("DELETE", encoded.getString(), nullptr, nullptr, rs, log,
                                             pmp.getPm());
            setLastResponse(rs.getArray2());
            if (!answered)
                return false;
            if (rs.isOK(true, log))
                return true;
            log.LogError("Failed to delete mailbox...");
            log.LogDataSb_copyTrim("imapDeleteResponse", m_lastResponse);
            return false;
        });
    });
}

bool ClsImap::RenameMailbox(XString& from, XString& to, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "RenameMailbox");
    if (!ensureAuthenticatedState(m_log))
        return false;
    ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    StringBuffer a(from.getUtf8()), b(to.getUtf8());
    // The retries look at either name and change both; the pair travels as
    // one text with a line feed between (a name holding one is refused).
    StringBuffer pair(a);
    pair.appendChar('\n');
    pair.append(b);
    bool ok = withSeparatorRetries(pair, m_log, [&](const char* both, bool& answered) {
        answered = false;
        const char* nl = std::strchr(both, '\n');
        StringBuffer f, t;
        f.appendN(both, (unsigned)(nl - both));
        t.append(nl + 1);
        m_log.LogDataSb("fromMailbox", f);
        m_log.LogDataSb("toMailbox", t);
        m_log.LogDataSb("separatorChar", m_separatorChar);
        if (!encodeMailboxName(f, m_log) || !encodeMailboxName(t, m_log))
            return false;
        m_log.LogDataSb("utf7EncodedFromMbx", f);
        m_log.LogDataSb("utf7EncodedToMbx", t);
        ImapResultSet rs;
        answered =
            m_imap.mailboxCommand("RENAME", f.getString(), t.getString(), nullptr, rs, m_log, pmp.getPm());
        setLastResponse(rs.getArray2());
        if (!answered)
            return false;
        if (rs.isOK(true, m_log))
            return true;
        m_log.LogError("Failed to rename mailbox...");
        m_log.LogDataSb_copyTrim("imapRenameResponse", m_lastResponse);
        return false;
    });
    logSuccessFailure(ok);
    return ok;
}

bool ClsImap::GetMailboxStatus(XString& mailbox, XString& out, ProgressEvent* progress)
{
    return runMethod("GetMailboxStatus", [&](LogBase& log) {
        out.clear();
        if (!ensureAuthenticatedState(log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        log.LogDataX("mailboxPath", mailbox);
        log.LogDataSb("separatorChar", m_separatorChar);
        StringBuffer wire(mailbox.getUtf8());
        if (!mailboxWireName(wire, log))
            return false;
        StringBuffer encoded(wire);
        escapeForQuoted(encoded, log);
        log.LogDataSb("utf7EncodedMailboxPath", encoded);
        ImapResultSet rs;
        bool answered = m_imap.mailboxCommand("STATUS", encoded.getString(), nullptr,
                                              " (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)", rs, log,
                                              pmp.getPm());
        if (!answered) {
            clearLastResponse();
            return false;
        }
        setLastResponse(rs.getArray2());
        if (!rs.isOK(true, log))
            return false;
        // The STATUS response that names this mailbox (INBOX in any case);
        // one for another mailbox is passed over.
        StringBuffer xml("<status");
        bool ok = true;
        int index = 0;
        ImapResponse r;
        while (ImapResponse::cut(rs.getArray2(), index, r)) {
            ImapReader rd(r);
            ImapHead head;
            if (!rd.head(head) || head.kind != ImapHead::Untagged || head.numbered || !head.is("STATUS"))
                continue;
            // "STATUS" SP mailbox SP "(" [status-att-val *(SP status-att-val)] ")"
            StringBuffer name;
            bool named = rd.sp() && rd.astring(name);
            if (named && !(name.equals(wire) || (wire.equalsIgnoreCase("INBOX") && name.equalsIgnoreCase("INBOX")))) {
                log.LogInfo("A STATUS response for another mailbox is passed over.");
                log.LogDataSb("statusMailbox", name);
                continue;
            }
            std::map<std::string, uint64_t> values;
            StringBuffer att;
            if (rd.sp() && rd.expect('(', "expected the ( of a STATUS response's values")) {
                rd.skipSpaces();
                while (rd.ok() && !rd.tryChar(')')) {
                    uint64_t v = 0;
                    if (rd.atom(att) && rd.sp()) {
                        if (rd.peek() >= '0' && rd.peek() <= '9') {
                            if (rd.number64(v)) {
                                att.toUpperCase();
                                values[att.getString()] = v;
                            }
                        } else {
                            rd.skipValue();
                        }
                    }
                    if (rd.peek() == ' ')
                        rd.skipSpaces();
                    else if (rd.peek() != ')')
                        rd.fail("a STATUS response's values are not closed");
                }
            }
            if (!rd.ok() || !rd.atEnd()) {
                if (rd.ok())
                    rd.fail("text follows a STATUS response");
                log.LogError("unexpected response.");
                rd.logFault(nullptr, r, log);
                ok = false;
                continue;
            }
            for (const char* k : {"MESSAGES", "RECENT", "UIDNEXT", "UIDVALIDITY", "UNSEEN"}) {
                auto v = values.find(k);
                if (v == values.end())
                    continue;
                char item[96];
                std::snprintf(item, sizeof(item), " %s=\"%llu\"", k, (unsigned long long)v->second);
                xml.append(item);
            }
            xml.toLowerCase();
            break;
        }
        xml.append(" />");
        if (ok)
            out.appendUtf8(xml.getString());
        return ok;
    });
}
