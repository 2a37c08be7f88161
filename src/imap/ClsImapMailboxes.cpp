// ClsImap: listing mailboxes (LIST, LSUB), creating, deleting, renaming,
// subscribing and unsubscribing, and STATUS.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "imap/ClsImap.h"
#include "imap/ClsMailboxes.h"
#include "imap/ImapResultSet.h"

namespace {

constexpr int kMaxLoggedMailboxes = 100;

bool isWs(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void skipWs(const char*& p, const char* end)
{
    while (p < end && isWs(*p))
        ++p;
}

// A quoted string (backslash escapes), a literal {n} CR LF bytes, or an
// atom up to white space; false when a literal's bytes are not all there.
bool readListToken(const char*& p, const char* end, StringBuffer& out)
{
    skipWs(p, end);
    if (p >= end)
        return false;
    if (*p == '"') {
        ++p;
        while (p < end && *p != '"') {
            if (*p == '\\' && p + 1 < end)
                ++p;
            out.appendChar(*p++);
        }
        if (p < end)
            ++p;
        return true;
    }
    if (*p == '{') {
        const char* q = p + 1;
        uint64_t n = 0;
        while (q < end && *q >= '0' && *q <= '9' && q - p < 12)
            n = n * 10 + (uint64_t)(*q++ - '0');
        if (q + 3 > end || q[0] != '}' || q[1] != '\r' || q[2] != '\n')
            return false;
        q += 3;
        if (n > (uint64_t)(end - q))
            return false;
        out.appendN(q, (unsigned)n);
        p = q + n;
        return true;
    }
    while (p < end && !isWs(*p))
        out.appendChar(*p++);
    return true;
}

void extractKeywordValue(const char* text, const char* keyword, StringBuffer& out)
{
    const char* k = std::strstr(text, keyword);
    if (!k)
        return;
    const char* p = k + std::strlen(keyword);
    if (!*p)
        return;
    ++p;
    if (*p < '0' || *p > '9')
        return;
    // UIDVALIDITY and UIDNEXT go up to 4294967295.
    unsigned long long v = std::strtoull(p, nullptr, 10);
    char item[96];
    std::snprintf(item, sizeof(item), " %s=\"%llu\"", keyword, v);
    out.append(item);
}

}  // namespace

void ClsImap::processListLine(const char* line, unsigned len, ClsMailboxes& target, LogBase& log)
{
    LogContextExitor ctx(log, "processListLine");
    ImapMailbox* mb = ImapMailbox::createNewObject();
    if (!mb)
        return;
    const char* p = line;
    const char* end = line + len;
    skipWs(p, end);
    if (p < end && *p == '(') {
        const char* close = (const char*)std::memchr(p, ')', (size_t)(end - p));
        const char* stop = close ? close : end;
        ++p;
        while (p < stop) {
            skipWs(p, stop);
            StringBuffer word;
            while (p < stop && !isWs(*p))
                word.appendChar(*p++);
            mb->addFlag(word.getString());
        }
        p = close ? close + 1 : end;
    }
    StringBuffer delimiter, name;
    if (!readListToken(p, end, delimiter) || !readListToken(p, end, name)) {
        delete mb;
        return;
    }
    if (delimiter.getSize() == 1)
        m_separatorChar.setString(delimiter);
    if (name.endsWith("/"))
        name.shorten(1);
    // A list may hold any number of mailboxes: the log names the first few.
    int index = target.get_Count();
    if (index < kMaxLoggedMailboxes) {
        log.LogDataSb("mailboxName", name);
    } else if (index == kMaxLoggedMailboxes) {
        log.LogDataLong("maxLoggedMailboxes", kMaxLoggedMailboxes);
        log.LogInfo("More mailboxes follow; their names are not logged.");
    }
    if (name.containsChar('&')) {
        log.LogInfo("Converting from modified utf-7...");
        DataBuffer in, utf16;
        in.append(name.getString(), name.getSize());
        if (Utf::ImapUtf7ToUtf16_xe(in, utf16)) {
            XString x;
            x.appendUtf16N_xe((const unsigned short*)utf16.getData2(), utf16.getSize() / 2);
            mb->name.copyFromX(x);
            log.LogDataX("nameAfterConversion", mb->name);
            target.appendMailbox(mb);
            return;
        }
    }
    mb->name.setFromSbUtf8(name);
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
    const char* word = subscribedOnly ? "* LSUB " : "* LIST ";
    ExtPtrArraySb& records = rs.getArray2();
    for (int i = 0; i < records.getSize(); ++i) {
        StringBuffer* r = records.sbAt(i);
        if (r && r->beginsWithIgnoreCase(word))
            processListLine(r->getString() + 7, r->getSize() - 7, target, log);
        // Each line goes once its mailbox is made, so a long list is not
        // held twice.
        records.setAt(i, nullptr);
        StringBuffer::deleteSb(r);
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
        StringBuffer encoded(mailbox.getUtf8());
        if (!encodeMailboxName(encoded, log))
            return false;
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
        StringBuffer xml("<status");
        bool ok = true;
        ExtPtrArraySb& lines = rs.getArray2();
        for (int i = 0; i < lines.getSize(); ++i) {
            StringBuffer* l = lines.sbAt(i);
            if (!l || !l->beginsWith("* STATUS"))
                continue;
            const char* open = std::strchr(l->getString(), '(');
            if (!open) {
                log.LogError("unexpected response.");
                log.LogDataSb("responseLine", *l);
                ok = false;
                continue;
            }
            for (const char* k : {"MESSAGES", "RECENT", "UIDNEXT", "UIDVALIDITY", "UNSEEN"})
                extractKeywordValue(open, k, xml);
            xml.toLowerCase();
            break;
        }
        xml.append(" />");
        if (ok)
            out.appendUtf8(xml.getString());
        return ok;
    });
}
