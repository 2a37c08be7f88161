// The mail manager's POP3 methods by UIDL and by message number: deleting,
// fetching whole messages, MIME and headers, sizes, the UIDL list, the
// mailbox as XML and the list fetches. Message numbers mean something only
// inside one session; UIDLs are looked up in the session's map, with one
// fresh UIDL listing when the map does not know them.
#include <cstdio>
#include <vector>

#include "core/ExtPtrArraySb.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "mail/ClsMailMan.h"
#include "mail/PopSteps.h"
#include "net/SocketParams.h"
#include "util/ClsStringArray.h"
#include "xml/XmlChars.h"

namespace {

void consume(ProgressMonitor* pm, int64_t n, LogBase& log)
{
    if (pm)
        pm->consumeProgressNoAbort(n, log);
}

void logMessageId(ClsEmail& email, const char* name, LogBase& log)
{
    StringBuffer id;
    if (email._getHeaderFieldUtf8("message-id", id) && id.getSize())
        log.LogDataSb(name, id);
}

// The UIDLs of an array, trimmed, one StringBuffer each.
void copyUidls(ClsStringArray& from, ExtPtrArraySb& to)
{
    CritSecExitor lock(&from);
    for (int i = 0; i < from.get_Count(); i++) {
        StringBuffer* sb = StringBuffer::createNewSB();
        if (!sb)
            continue;
        from.getToSbUtf8(i, *sb);
        sb->trim2();
        to.appendSb(sb);
    }
}

}  // namespace

// ---- deleting ----

bool ClsMailMan::deleteByUidlCommon(XString& uidlArg, bool emailForm, ProgressMonitorPtr& pmp, LogBase& log)
{
    ProgressMonitor* pm = pmp.getPm();
    StringBuffer uidl(uidlArg.getUtf8());
    uidl.trim2();
    log.LogDataSb("uidl", uidl);
    SocketParams sp(pm);
    if (!ensurePopSession(sp, log)) {
        log.LogError("Failed to ensure transaction state.");
        return false;
    }
    int n = m_pop.lookupMsgNum(uidl.getString());
    if (emailForm)
        log.LogDataLong("msgNum", n);
    PopSteps steps(m_pop);
    if (pm)
        pm->progressReset(m_immediateDelete ? (n > 0 ? 40 : 60) : (n > 0 ? 20 : 40), log);
    if (n < 1) {
        bool listed = false;
        n = m_pop.lookupMsgNumWithPossibleRefetchAll(uidl.getString(), listed, pm, log);
        if (n < 1) {
            if (emailForm && listed) {
                log.LogInfo("Nothing to delete, that UIDL is not in the mailbox.");
                pmp.consumeRemaining(log);
                return true;
            }
            log.LogError("Failed to get message number by UIDL");
            return false;
        }
    }
    bool ok = m_pop.markForDelete(n, pm, log);
    if (ok && m_immediateDelete) {
        if (emailForm)
            log.LogInfo("ImmediateDelete is true, sending QUIT command to end session.");
        ok = m_pop.popQuit(pm, log);
    }
    steps.off();
    if (ok)
        pmp.consumeRemaining(log);
    return ok;
}

bool ClsMailMan::DeleteEmail(ClsEmail& email, ProgressEvent* progress)
{
    return runMethod("DeleteEmail", [&](LogBase& log) {
        if (!email.isValidCls())
            return false;
        CritSecExitor elock(&email);
        StringBuffer uidl;
        email.get_UidlUtf8(uidl);
        uidl.trim2();
        if (uidl.getSize() == 0) {
            log.LogError("No X-UIDL header found");
            logMessageId(email, "Message-ID", log);
            return false;
        }
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        XString u;
        u.setFromUtf8(uidl.getString());
        return deleteByUidlCommon(u, true, pm, log);
    });
}

bool ClsMailMan::DeleteByUidl(XString& uidl, ProgressEvent* progress)
{
    return runMethod("DeleteByUidl", [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return deleteByUidlCommon(uidl, false, pm, log);
    });
}

bool ClsMailMan::DeleteByMsgnum(int msgNum, ProgressEvent* progress)
{
    return runMethod("DeleteByMsgnum", [&](LogBase& log) {
        log.LogDataLong("msgnum", msgNum);
        if (!needPopSession(log))
            return false;
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        PopSteps steps(m_pop);
        pm.progressReset(msgNum < 0 ? 40 : 20, log);
        bool ok = m_pop.markForDelete(msgNum, pm.getPm(), log);
        steps.off();
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsMailMan::deleteUidlList(ExtPtrArraySb& uidls, ClsEmailBundle* bundle, ProgressMonitorPtr& pmp, LogBase& log)
{
    ProgressMonitor* pm = pmp.getPm();
    SocketParams sp(pm);
    if (!ensurePopSession(sp, log)) {
        log.LogError("Failed to ensure transaction state.");
        return false;
    }
    int count = bundle ? bundle->get_MessageCount() : uidls.getSize();
    PopSteps steps(m_pop);
    pmp.progressReset((int64_t)count * 20 + (m_pop.get_NeedsUidls() ? 20 : 0) + (m_immediateDelete ? 20 : 0), log);
    if (m_pop.get_NeedsUidls() && !m_pop.getAllUidls(pm, log, nullptr))
        return false;
    for (int i = 0; i < count; i++) {
        StringBuffer uidl;
        if (bundle) {
            ClsEmail* e = bundle->getEmailReference(i, log);
            if (!e) {
                consume(pm, 20, log);
                continue;
            }
            e->get_UidlUtf8(uidl);
            uidl.trim2();
            if (uidl.getSize() == 0) {
                StringBuffer id;
                if (e->_getHeaderFieldUtf8("message-id", id) && id.getSize())
                    log.LogDataSb("noUidlForMsgId", id);
                else
                    log.LogError("No X-UIDL header found");
                e->decRefCount();
                consume(pm, 20, log);
                continue;
            }
            e->decRefCount();
        }
        else if (const char* u = uidls.strAt(i))
            uidl.setString(u);
        int n = m_pop.lookupMsgNum(uidl.getString());
        if (n < 1) {
            log.LogDataSb("uidlNotOnServer", uidl);
            consume(pm, 20, log);
            continue;
        }
        if (!m_pop.markForDelete(n, pm, log))
            return false;
    }
    bool ok = m_immediateDelete ? m_pop.popQuit(pm, log) : true;
    steps.off();
    if (ok)
        pmp.consumeRemaining(log);
    return ok;
}

bool ClsMailMan::DeleteBundle(ClsEmailBundle& bundle, ProgressEvent* progress)
{
    return runMethod("DeleteBundle", [&](LogBase& log) {
        if (!bundle.isValidCls())
            return false;
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ExtPtrArraySb none;
        return deleteUidlList(none, &bundle, pm, log);
    });
}

bool ClsMailMan::DeleteMultiple(ClsStringArray& uidls, ProgressEvent* progress)
{
    return runMethod("DeleteMultiple", [&](LogBase& log) {
        if (!uidls.isValidCls())
            return false;
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ExtPtrArraySb list;
        list.m_ownsObjects = true;
        copyUidls(uidls, list);
        bool ok = deleteUidlList(list, nullptr, pm, log);
        list.removeAllSbs();
        return ok;
    });
}

// ---- fetching one message ----

ClsEmail* ClsMailMan::fetchSingleByUidl(XString& uidlArg, ProgressMonitorPtr& pmp, LogBase& log)
{
    ProgressMonitor* pm = pmp.getPm();
    StringBuffer uidl(uidlArg.getUtf8());
    uidl.trim2();
    log.LogDataSb("uidl", uidl);
    for (int attempt = 1; attempt <= 2; attempt++) {
        SocketParams sp(pm);
        if (!ensurePopSession(sp, log)) {
            log.LogError("Failed to ensure transaction state.");
            return nullptr;
        }
        m_pop.m_cmdProgressStep = 0;
        int n = m_pop.lookupMsgNum(uidl.getString());
        if (n < 1) {
            bool listed = false;
            n = m_pop.lookupMsgNumWithPossibleRefetchAll(uidl.getString(), listed, pm, log);
        }
        if (n < 1) {
            if (attempt == 1) {
                // A listing of this session may lag behind the mailbox: one
                // new session, one new listing.
                m_pop.closePopConnection(pm, log);
                continue;
            }
            log.LogError("Failed to get message number by UIDL");
            return nullptr;
        }
        int size = m_pop.lookupSize(n);
        if (size < 0) {
            if (!m_pop.listOne(n, pm, log)) {
                if (attempt == 1) {
                    m_pop.closePopConnection(pm, log);
                    continue;
                }
                log.LogError("Failed to get message size");
                log.LogDataLong("msgNum", n);
                return nullptr;
            }
            size = m_pop.lookupSize(n);
            if (size < 0) {
                log.LogError("Failed to lookup message size (2)");
                log.LogDataLong("msgNum", n);
                return nullptr;
            }
        }
        pmp.progressReset(size == 0 ? 200 : size, log);
        SystemCerts* certs = getSystemCertsPtr();
        if (!certs)
            return nullptr;
        ClsEmail* e = m_pop.fetchSingleFull(n, m_autoUnwrapSecurity, m_cryptoSettings, *certs, pm, log);
        m_pop.m_cmdProgressStep = 0;
        m_pop.m_respProgressStep = 0;
        if (e)
            pmp.consumeRemaining(log);
        return e;
    }
    return nullptr;
}

ClsEmail* ClsMailMan::FetchEmail(XString& uidl, ProgressEvent* progress)
{
    return runMethod("FetchEmail", [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return fetchSingleByUidl(uidl, pm, log);
    });
}

ClsEmail* ClsMailMan::GetFullEmail(ClsEmail& email, ProgressEvent* progress)
{
    return runMethod("GetFullEmail", [&](LogBase& log) -> ClsEmail* {
        if (!email.isValidCls())
            return nullptr;
        CritSecExitor elock(&email);
        StringBuffer uidl;
        email.get_UidlUtf8(uidl);
        uidl.trim2();
        if (uidl.getSize() == 0) {
            log.LogError("No X-UIDL header found");
            return nullptr;
        }
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        XString u;
        u.setFromUtf8(uidl.getString());
        return fetchSingleByUidl(u, pm, log);
    });
}

// The size of message n from the table, with LIST n when it is missing;
// -1 when LIST n ran and still gave none, -2 when LIST n failed.
int ClsMailMan::sizeWithList(int n, ProgressMonitor* pm, LogBase& log)
{
    int size = m_pop.lookupSize(n);
    if (size >= 0)
        return size;
    if (!m_pop.listOne(n, pm, log))
        return -2;
    return m_pop.lookupSize(n);
}

ClsEmail* ClsMailMan::FetchByMsgnum(int msgNum, ProgressEvent* progress)
{
    return runMethod("FetchByMsgnum", [&](LogBase& log) -> ClsEmail* {
        log.LogDataLong("msgnum", msgNum);
        if (!needPopSession(log))
            return nullptr;
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        m_pop.m_cmdProgressStep = 0;
        int size = sizeWithList(msgNum, pm.getPm(), log);
        if (size == -1) {
            log.LogError("Failed to get message size");
            log.LogDataLong("msgNum", msgNum);
            return nullptr;
        }
        pm.progressReset(size <= 0 ? 200 : size, log);
        SystemCerts* certs = getSystemCertsPtr();
        ClsEmail* e = certs ? m_pop.fetchSingleFull(msgNum, m_autoUnwrapSecurity, m_cryptoSettings, *certs,
                                                    pm.getPm(), log)
                            : nullptr;
        m_pop.m_respProgressStep = 0;
        return e;
    });
}

bool ClsMailMan::FetchMimeByMsgnum(int msgNum, DataBuffer& out, ProgressEvent* progress)
{
    out.clear();
    return runMethod("FetchMimeByMsgnum", [&](LogBase& log) {
        log.LogDataLong("msgnum", msgNum);
        if (!needPopSession(log))
            return false;
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        m_pop.m_cmdProgressStep = 0;
        int size = sizeWithList(msgNum, pm.getPm(), log);
        if (size == -1) {
            log.LogError("Failed to get message size");
            log.LogDataLong("msgNum", msgNum);
            return false;
        }
        pm.progressReset(size < 0 ? 0 : size, log);
        StringBuffer mime;
        bool ok = m_pop.fetchSingleMime(msgNum, mime, pm.getPm(), log);
        m_pop.m_respProgressStep = 0;
        if (ok)
            out.append(mime);
        return ok;
    });
}

bool ClsMailMan::FetchMime(XString& uidlArg, DataBuffer& out, ProgressEvent* progress)
{
    out.clear();
    return runMethod("FetchMime", [&](LogBase& log) {
        StringBuffer uidl(uidlArg.getUtf8());
        uidl.trim2();
        log.LogDataSb("uidl", uidl);
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log)) {
            log.LogError("Failed to ensure transaction state.");
            return false;
        }
        if (pm.get_Aborted())
            return false;
        m_pop.m_cmdProgressStep = 0;
        m_pop.m_respProgressStep = 0;
        bool listed = false;
        int n = m_pop.lookupMsgNumWithPossibleRefetchAll(uidl.getString(), listed, pm.getPm(), log);
        if (pm.get_Aborted())
            return false;
        if (n < 1) {
            log.LogError("Failed to get message number by UIDL");
            return false;
        }
        int size = sizeWithList(n, pm.getPm(), log);
        if (size == -2 || pm.get_Aborted())
            return false;
        if (size < 0) {
            log.LogError("Failed to lookup message size (1)");
            log.LogDataLong("msgNum", n);
            return false;
        }
        pm.progressReset(size, log);
        StringBuffer mime;
        if (!m_pop.fetchSingleMime(n, mime, pm.getPm(), log))
            return false;
        pm.consumeRemaining(log);
        out.append(mime);
        return true;
    });
}

ClsEmail* ClsMailMan::FetchSingleHeaderByUidl(int numBodyLines, XString& uidlArg, ProgressEvent* progress)
{
    return runMethod("FetchSingleHeader", [&](LogBase& log) -> ClsEmail* {
        StringBuffer uidl(uidlArg.getUtf8());
        uidl.trim2();
        log.LogDataSb("uidl", uidl);
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log)) {
            log.LogError("Failed to ensure transaction state.");
            return nullptr;
        }
        int n = m_pop.lookupMsgNum(uidl.getString());
        int64_t total = n < 1 ? 40 : 20;
        PopSteps steps(m_pop);
        if (n < 1) {
            pm.progressReset(total, log);
            bool listed = false;
            n = m_pop.lookupMsgNumWithPossibleRefetchAll(uidl.getString(), listed, pm.getPm(), log);
            if (n < 1) {
                log.LogError("Failed to get message number by UIDL");
                return nullptr;
            }
        }
        bool needSize = m_pop.lookupSize(n) < 0;
        pm.progressReset(total + (needSize ? 20 : 0), log);
        if (needSize && !m_pop.listOne(n, pm.getPm(), log))
            return nullptr;
        ClsEmail* e = m_pop.fetchSingleHeader(numBodyLines < 1 ? 1 : numBodyLines, n, pm.getPm(), log);
        steps.off();
        if (e)
            pm.consumeRemaining(log);
        return e;
    });
}

ClsEmail* ClsMailMan::FetchSingleHeader(int numBodyLines, int msgNum, ProgressEvent* progress)
{
    return runMethod("FetchSingleHeader", [&](LogBase& log) -> ClsEmail* {
        log.LogDataLong("msgNum", msgNum);
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log))
            return nullptr;
        bool needSize = m_pop.lookupSize(msgNum) < 0;
        StringBuffer known;
        bool needUidl = !m_pop.lookupUidl(msgNum, known);
        pm.progressReset(20 + (needUidl ? 20 : 0) + (needSize ? 20 : 0), log);
        PopSteps steps(m_pop);
        if (needSize && !m_pop.listOne(msgNum, pm.getPm(), log))
            return nullptr;
        // UIDL n first, so that the header carries its X-UIDL.
        if (needUidl && !m_pop.uidlOne(msgNum, pm.getPm(), log))
            return nullptr;
        ClsEmail* e = m_pop.fetchSingleHeader(numBodyLines < 1 ? 1 : numBodyLines, msgNum, pm.getPm(), log);
        steps.off();
        if (e)
            pm.consumeRemaining(log);
        return e;
    });
}

// ---- sizes, UIDLs and the mailbox ----

int ClsMailMan::GetSizeByUidl(XString& uidlArg, ProgressEvent* progress)
{
    // -1 when the size cannot be had: the failure value the faces and the task read.
    int size = -1;
    runMethodFrame("GetSizeByUidl", false, [&](LogBase& log) {
        StringBuffer uidl(uidlArg.getUtf8());
        uidl.trim2();
        log.LogDataSb("uidl", uidl);
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log))
            return false;
        bool listed = false;
        int n = m_pop.lookupMsgNumWithPossibleRefetchAll(uidl.getString(), listed, pm.getPm(), log);
        if (n < 1) {
            log.LogError("Failed to lookup message number.");
            return false;
        }
        int s = sizeWithList(n, pm.getPm(), log);
        size = s < 0 ? -1 : s;
        return s >= 0;
    });
    return size;
}

int ClsMailMan::GetSizeBySeqNum(int msgNum, ProgressEvent* progress)
{
    int size = 0;
    runMethodFrame("GetSizeBySeqNum", false, [&](LogBase& log) {
        if (msgNum < 0)
            return false;
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log))
            return false;
        int s = sizeWithList(msgNum, pm.getPm(), log);
        size = s < 0 ? 0 : s;
        return s >= 0;
    });
    return size;
}

ClsStringArray* ClsMailMan::GetUidls(ProgressEvent* progress)
{
    return runMethod("GetUidls", [&](LogBase& log) -> ClsStringArray* {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log))
            return nullptr;
        StringBuffer lines;
        if (!m_pop.getAllUidls(pm.getPm(), log, &lines))
            return nullptr;
        ClsStringArray* a = ClsStringArray::createNewCls();
        if (!a)
            return nullptr;
        a->put_Unique(true);
        a->loadFromSbUtf8(lines, log);
        return a;
    });
}

bool ClsMailMan::GetMailboxInfoXml(XString& out, ProgressEvent* progress)
{
    return runMethodFrame("GetMailboxInfoXml", false, [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log))
            return false;
        bool needUidls = m_pop.get_NeedsUidls(), needSizes = m_pop.get_NeedsSizes(),
             needStats = m_pop.get_NeedsStats();
        pm.progressReset(20 * ((needUidls ? 1 : 0) + (needSizes ? 1 : 0) + (needStats ? 1 : 0)), log);
        PopSteps steps(m_pop);
        int count = m_pop.getMailboxCount(pm.getPm(), log);
        unsigned size = m_pop.getMailboxSize(pm.getPm(), log);
        if (count < 0) {
            log.LogError("Failed to get mailbox stats");
            return false;
        }
        if (needSizes && !m_pop.listAll(pm.getPm(), log)) {
            log.LogError("Failed to get messsage sizes");
            return false;
        }
        if (needUidls && !m_pop.getAllUidls(pm.getPm(), log, nullptr)) {
            log.LogError("Failed to get UIDLs");
            return false;
        }
        StringBuffer xml;
        char num[64];
        snprintf(num, sizeof(num), "<mailbox count=\"%d\" size=\"%u\">\r\n", count, size);
        xml.append(num);
        for (int n = 1; n <= count; n++) {
            int msgSize = m_pop.lookupSize(n);
            StringBuffer uidl;
            if (msgSize < 0 || !m_pop.lookupUidl(n, uidl))
                continue;
            // A UIDL may hold any printable byte, quotes included, and a
            // server may send others: written as an XML reader reads it back.
            xml.append("<email uidl=\"");
            xmlchars::appendForXml(xml, uidl.getString(), uidl.getSize(), xmlchars::Place::Attr);
            snprintf(num, sizeof(num), "\" size=\"%d\" />\r\n", msgSize);
            xml.append(num);
        }
        xml.append("</mailbox>");
        out.setFromUtf8(xml.getString());
        pm.consumeRemaining(log);
        return true;
    });
}

// ---- list fetches ----

// The list fetches start from a session and a fresh STAT.
bool ClsMailMan::popSessionWithStat(ProgressMonitorPtr& pm, LogBase& log)
{
    SocketParams sp(pm.getPm());
    if (!ensurePopSession(sp, log)) {
        log.LogError("Failed to ensure transaction state.");
        return false;
    }
    int count = -1;
    unsigned size = 0;
    return m_pop.popStat(pm.getPm(), log, count, size);
}

ClsStringArray* ClsMailMan::fetchMimeList(ClsStringArray& uidlArray, bool transfer, ProgressMonitor* pm,
                                          bool& complete, LogBase& log)
{
    LogContextExitor ctx(log, "fetchFullMimeByUidl");
    complete = false;
    ExtPtrArraySb uidls;
    uidls.m_ownsObjects = true;
    copyUidls(uidlArray, uidls);
    int64_t total = m_pop.get_NeedsUidls() ? 20 : 0;
    if (transfer)
        total += (int64_t)uidls.getSize() * 20 + (m_immediateDelete ? 20 : 0);
    m_pop.m_cmdProgressStep = 0;
    m_pop.m_respProgressStep = 0;
    ClsStringArray* result = nullptr;
    // The texts fetched, and for each its place in uidls, its number and the
    // session it was marked for deletion in (a transfer returns only what
    // the server deletes).
    ExtPtrArraySb fetched;
    fetched.m_ownsObjects = true;
    struct Fetched {
        int item;
        int msgNum;
        int markedIn;
    };
    std::vector<Fetched> kept;
    do {
        if (m_pop.get_NeedsSizes() && !m_pop.listAll(pm, log))
            break;
        if (pm) {
            for (int i = 0; i < uidls.getSize(); i++) {
                int n = m_pop.lookupMsgNum(uidls.strAt(i));
                int s = n >= 1 ? m_pop.lookupSize(n) : 0;
                if (s > 0)
                    total += s + 300;
            }
            pm->progressReset(total, log);
        }
        if (m_pop.get_NeedsUidls()) {
            PopSteps steps(m_pop);
            if (!m_pop.getAllUidls(pm, log, nullptr))
                break;
        }
        result = ClsStringArray::createNewCls();
        if (!result)
            break;
        bool whole = true;
        for (int i = 0; i < uidls.getSize(); i++) {
            const char* u = uidls.strAt(i);
            int n = m_pop.lookupMsgNum(u);
            if (n < 1) {
                log.LogData("UidlNotFound", u ? u : "");
                consume(pm, transfer ? 40 : 20, log);
                continue;
            }
            // The text is held before the message is marked, so that no
            // message is deleted that the call could not return.
            StringBuffer* mime = StringBuffer::createNewSB();
            const char* why = nullptr;
            if (!mime || !m_pop.fetchSingleMime(n, *mime, pm, log))
                why = "This message could not be fetched: it is left out.";
            else if (!fetched.appendSb(mime))
                why = "This message could not be held in memory: it is left out.";
            else if (transfer && !m_pop.markForDelete(n, pm, log)) {
                fetched.pop();
                why = "The server did not mark this message for deletion: it stays there and is left out.";
            }
            if (why) {
                StringBuffer::deleteSb(mime);
                whole = false;
                if (!batchGoesOn(n, u, why, pm, log))
                    break;
                continue;
            }
            kept.push_back({i, n, transfer ? m_pop.get_Pop3SessionId() : 0});
        }
        int session = m_pop.get_Pop3SessionId();
        if (transfer && m_immediateDelete && session != 0 && !kept.empty() && !quitAfterTransfer(pm, log))
            whole = false;
        for (int i = 0; i < fetched.getSize(); i++) {
            StringBuffer* mime = fetched.sbAt(i);
            const Fetched& k = kept[i];
            if (!markStands(k.markedIn, session, k.msgNum, uidls.strAt(k.item), log)) {
                whole = false;
                continue;
            }
            fetched.setAt(i, nullptr);
            if (!result->appendMime(mime))
                whole = false;
        }
        if (pm)
            pm->consumeRemaining(log);
        complete = whole;
    } while (false);
    m_pop.m_cmdProgressStep = 0;
    m_pop.m_respProgressStep = 0;
    fetched.removeAllSbs();
    uidls.removeAllSbs();
    return result;
}

ClsStringArray* ClsMailMan::mimeListMethod(const char* name, ClsStringArray& uidls, bool transfer, bool& complete,
                                           ProgressEvent* progress)
{
    complete = false;
    ClsStringArray* result = nullptr;
    runMethodFrame(name, true, [&](LogBase& log) {
        if (!uidls.isValidCls())
            return false;
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        if (!popSessionWithStat(pm, log))
            return false;
        result = fetchMimeList(uidls, transfer, pm.getPm(), complete, log);
        return result != nullptr && complete;
    });
    return result;
}

ClsStringArray* ClsMailMan::FetchMultipleMime(ClsStringArray& uidls, bool& complete, ProgressEvent* progress)
{
    return mimeListMethod("FetchMultipleMime", uidls, false, complete, progress);
}

ClsStringArray* ClsMailMan::TransferMultipleMime(ClsStringArray& uidls, bool& complete, ProgressEvent* progress)
{
    return mimeListMethod("TransferMultipleMime", uidls, true, complete, progress);
}

ClsEmailBundle* ClsMailMan::fetchBundleByUidl(ClsStringArray& uidlArray, bool headersOnly, int numBodyLines,
                                              ProgressMonitorPtr& pmp, bool& complete, LogBase& log)
{
    LogContextExitor ctx(log, headersOnly ? "fetchHeadersByUidl" : "fetchFullEmailsByUidl");
    complete = false;
    ProgressMonitor* pm = pmp.getPm();
    ExtPtrArraySb uidls;
    uidls.m_ownsObjects = true;
    copyUidls(uidlArray, uidls);
    int count = uidls.getSize();
    ClsEmailBundle* bundle = nullptr;
    SystemCerts* certs = getSystemCertsPtr();
    do {
        if (!headersOnly)
            log.LogDataLong("NumEmailsToFetch", count);
        int64_t total = headersOnly ? (int64_t)count * 20 : 0;
        total += (m_pop.get_NeedsUidls() ? 20 : 0) + (headersOnly && m_pop.get_NeedsSizes() ? 20 : 0);
        PopSteps steps(m_pop);
        if (headersOnly)
            pmp.progressReset(total, log);
        else
            steps.off();
        if (m_pop.get_NeedsSizes()) {
            if (!headersOnly)
                log.LogInfo("Downloading message numbers and sizes...");
            if (!m_pop.listAll(pm, log))
                break;
        }
        if (m_pop.get_NeedsUidls()) {
            if (!headersOnly)
                log.LogInfo("Checking UIDLs...");
            if (!m_pop.getAllUidls(pm, log, nullptr))
                break;
        }
        if (!headersOnly && pm) {
            int64_t sum = 0;
            for (int i = 0; i < count; i++) {
                int n = m_pop.lookupMsgNum(uidls.strAt(i));
                int s = n >= 1 ? m_pop.lookupSize(n) : -1;
                if (n >= 1 && s >= 0)
                    sum += s + 300;
                else if (n >= 1)
                    log.LogData("MissingUidl", uidls.strAt(i));
            }
            log.LogDataInt64("SumOfMessageSizes", sum);
            pmp.progressReset(total + sum, log);
        }
        bundle = ClsEmailBundle::createNewCls();
        if (!bundle)
            break;
        bool whole = true;
        for (int i = 0; i < count; i++) {
            const char* u = uidls.strAt(i);
            int n = m_pop.lookupMsgNum(u);
            if (n < 1) {
                log.LogData("UidlNotFound", u ? u : "");
                if (pm && pm->consumeProgress(20, log)) {
                    whole = false;
                    break;
                }
                continue;
            }
            ClsEmail* e = nullptr;
            if (headersOnly)
                e = m_pop.fetchSingleHeader(numBodyLines < 1 ? 1 : numBodyLines, n, pm, log);
            else if (certs)
                e = m_pop.fetchSingleFull(n, m_autoUnwrapSecurity, m_cryptoSettings, *certs, pm, log);
            if (!e) {
                whole = false;
                if (!batchGoesOn(n, u, "This message could not be fetched: it is left out.", pm, log))
                    break;
                continue;
            }
            bundle->injectEmail(e, log);
        }
        pmp.consumeRemaining(log);
        complete = whole;
    } while (false);
    m_pop.m_cmdProgressStep = 0;
    m_pop.m_respProgressStep = 0;
    uidls.removeAllSbs();
    return bundle;
}

ClsEmailBundle* ClsMailMan::FetchMultiple(ClsStringArray& uidls, bool& complete, ProgressEvent* progress)
{
    complete = false;
    ClsEmailBundle* result = nullptr;
    runMethodFrame("FetchMultiple", false, [&](LogBase& log) {
        if (!uidls.isValidCls())
            return false;
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        if (!popSessionWithStat(pm, log))
            return false;
        result = fetchBundleByUidl(uidls, false, 0, pm, complete, log);
        return result != nullptr;
    });
    return result;
}

ClsEmailBundle* ClsMailMan::FetchMultipleHeaders(ClsStringArray& uidls, int numBodyLines, bool& complete,
                                                 ProgressEvent* progress)
{
    complete = false;
    ClsEmailBundle* result = nullptr;
    runMethodFrame("FetchMultipleHeaders", true, [&](LogBase& log) {
        if (!uidls.isValidCls())
            return false;
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        if (!popSessionWithStat(pm, log))
            return false;
        result = fetchBundleByUidl(uidls, true, numBodyLines, pm, complete, log);
        return result != nullptr && complete;
    });
    return result;
}
