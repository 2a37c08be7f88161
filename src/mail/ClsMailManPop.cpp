// The mail manager's POP3 session: verifying the settings, opening and
// ending the session, mailbox counts, NOOP, RSET and raw commands, and the
// range fetches (headers by TOP, whole messages by RETR) with MaxCount,
// SizeLimit, ImmediateDelete and Filter applied.
#include <string>
#include <vector>

#include "core/Psdk.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "email/Email2.h"
#include "email/Expression.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "mail/ClsMailMan.h"
#include "mail/PopSteps.h"
#include "net/SocketParams.h"

bool ClsMailMan::ensurePopSession(SocketParams& sp, LogBase& log)
{
    autoFixPopSettings(log);
    bool ok = m_pop.ensureTransactionState(*this, sp, log);
    m_connectFailReason = (int)sp.m_connectFailReason;
    return ok;
}

bool ClsMailMan::needPopSession(LogBase& log)
{
    if (m_pop.inTransactionState())
        return true;
    log.LogError("Must have a POP3 session already established.");
    return false;
}

bool ClsMailMan::passesFilter(ClsEmail& email, LogBase& log)
{
    if (m_filter.getSize() == 0)
        return true;
    bool created = false;
    Email2* tree = email.getInternalEmail4(created);
    if (!tree)
        return false;
    Expression expr(m_filter.getString());
    return expr.evaluate(*tree, log);
}

bool ClsMailMan::VerifyPopConnection(ProgressEvent* progress)
{
    return runMethod("VerifyPopConnection", [&](LogBase& log) {
        log.LogDataUint32("idleTimeoutMs", m_pop.m_readTimeoutMs);
        log.LogDataLong("connectTimeoutMs", m_connectTimeoutMs);
        if (m_pop.inTransactionState() && m_pop.hasMarkedForDelete())
            log.LogInfo("Messages marked for deletion in the existing POP3 session will not be deleted.");
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        bool ok = m_pop.openPopConnection(*this, sp, log);
        m_connectFailReason = (int)sp.m_connectFailReason;
        return ok;
    });
}

bool ClsMailMan::VerifyPopLogin(ProgressEvent* progress)
{
    return runMethod("VerifyPopLogin", [&](LogBase& log) {
        log.LogDataUint32("idleTimeoutMs", m_pop.m_readTimeoutMs);
        log.LogDataLong("connectTimeoutMs", m_connectTimeoutMs);
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        if (m_pop.inTransactionState() && m_pop.hasMarkedForDelete())
            log.LogInfo("Messages marked for deletion in the existing POP3 session will not be deleted.");
        m_pop.closePopConnection(pm.getPm(), log);
        uint32_t start = Psdk::getTickCount();
        SocketParams sp(pm.getPm());
        bool ok = ensurePopSession(sp, log);
        log.LogElapsedMs("verifyPopLogin", start);
        return ok;
    });
}

bool ClsMailMan::Pop3BeginSession(ProgressEvent* progress)
{
    return runMethod("Pop3BeginSession", [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        return ensurePopSession(sp, log);
    });
}

bool ClsMailMan::pop3EndSessionInternal(bool sendQuit, ProgressMonitor* pm, LogBase& log)
{
    if (!m_pop.inTransactionState()) {
        log.LogInfo("Not in a POP3 session, therefore there is nothing to end. (this is not an error)");
        return true;
    }
    if (sendQuit) {
        if (!m_pop.popQuit(pm, log)) {
            log.LogError("Failed to send QUIT");
            return false;
        }
        return true;
    }
    log.LogInfo("Closing POP3 connection.  If an SSH tunnel exists, it remains open.");
    m_pop.closePopConnection(pm, log);
    return true;
}

bool ClsMailMan::Pop3EndSession(ProgressEvent* progress)
{
    return runMethod("Pop3EndSession", [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return pop3EndSessionInternal(true, pm.getPm(), log);
    });
}

bool ClsMailMan::Pop3EndSessionNoQuit(ProgressEvent* progress)
{
    return runMethod("Pop3EndSessionNoQuit", [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return pop3EndSessionInternal(false, pm.getPm(), log);
    });
}

int ClsMailMan::mailboxCount(const char* name, bool logOutcome, ProgressEvent* progress)
{
    int count = -1;
    runMethodFrame(name, logOutcome, [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log)) {
            log.LogError("Not in transaction state");
            return false;
        }
        count = m_pop.getMailboxCount(pm.getPm(), log);
        return count >= 0;
    });
    return count;
}

int ClsMailMan::CheckMail(ProgressEvent* progress) { return mailboxCount("CheckMail", true, progress); }

int ClsMailMan::GetMailboxCount(ProgressEvent* progress) { return mailboxCount("GetMailboxCount", false, progress); }

unsigned long ClsMailMan::GetMailboxSize(ProgressEvent* progress)
{
    unsigned size = 0;
    runMethodFrame("GetMailboxSize", false, [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log)) {
            log.LogError("Not in transaction state");
            return false;
        }
        size = m_pop.getMailboxSize(pm.getPm(), log);
        return true;
    });
    return size;
}

bool ClsMailMan::popSimple(const char* name, bool logOutcome, ProgressEvent* progress,
                           bool (*op)(ClsMailMan&, ProgressMonitor*, LogBase&))
{
    return runMethodFrame(name, logOutcome, [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log)) {
            log.LogError("Not in transaction state");
            return false;
        }
        return op(*this, pm.getPm(), log);
    });
}

bool ClsMailMan::Pop3Noop(ProgressEvent* progress)
{
    return popSimple("Pop3Noop", true, progress,
                     [](ClsMailMan& m, ProgressMonitor* pm, LogBase& log) { return m.m_pop.noop(pm, log); });
}

bool ClsMailMan::Pop3Reset(ProgressEvent* progress)
{
    return popSimple("Pop3Reset", false, progress,
                     [](ClsMailMan& m, ProgressMonitor* pm, LogBase& log) { return m.m_pop.rset(pm, log); });
}

bool ClsMailMan::Pop3SendRawCommand(XString& command, XString& charset, XString& response, ProgressEvent* progress)
{
    response.clear();
    return runMethodFrame("Pop3SendRawCommand", false, [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log)) {
            log.LogError("Not in transaction state");
            return false;
        }
        log.LogDataX("rawCommand", command);
        return m_pop.sendRawCommand(command, charset.isEmpty() ? "ansi" : charset.getUtf8(), response, pm.getPm(),
                                    log);
    });
}

// ---- range fetches ----

void ClsMailMan::logLeftOut(int msgNum, const char* uidl, const char* why, LogBase& log)
{
    LogContextExitor ctx(log, "messageLeftOut");
    log.LogError(why);
    log.LogDataLong("msgNum", msgNum);
    log.LogData("uidl", uidl ? uidl : "");
}

bool ClsMailMan::markStands(int markedIn, int session, int msgNum, const char* uidl, LogBase& log)
{
    // Marks made in a session that ended without QUIT were dropped by the
    // server.
    if (markedIn == 0 || markedIn == session)
        return true;
    logLeftOut(msgNum, uidl,
               "The session in which this message was marked for deletion ended without QUIT: it stays on the "
               "server and is left out.",
               log);
    return false;
}

bool ClsMailMan::batchGoesOn(int msgNum, const char* uidl, const char* why, ProgressMonitor* pm, LogBase& log)
{
    if (pm && pm->get_Aborted()) {
        log.LogError("The application aborted: the batch stops here.");
        return false;
    }
    logLeftOut(msgNum, uidl, why, log);
    if (m_pop.inTransactionState())
        return true;
    log.LogError("The POP3 session ended with this message: the messages after it are not fetched.");
    return false;
}

bool ClsMailMan::quitAfterTransfer(ProgressMonitor* pm, LogBase& log)
{
    if (m_pop.popQuit(pm, log))
        return true;
    log.LogError("The server did not confirm QUIT: the messages marked for deletion may still be on it.");
    return false;
}

ClsEmailBundle* ClsMailMan::fetchHeadersRange(int numBodyLines, int from, int to, ProgressMonitor* pm,
                                              bool& complete, LogBase& log)
{
    LogContextExitor ctx(log, "fetchHeaders");
    complete = false;
    int start = from < 1 ? 1 : from;
    int end = to < start ? start : to;
    PopSteps steps(m_pop);
    if (pm) {
        int64_t total = (m_pop.get_NeedsSizes() ? 40 : 20) + (int64_t)(end - start) * 20 +
                        (m_pop.get_NeedsUidls() ? 20 : 0);
        pm->progressReset(total, log);
    }
    if (m_pop.get_NeedsSizes() && !m_pop.listAll(pm, log))
        return nullptr;
    if (m_pop.get_NeedsUidls() && !m_pop.getAllUidls(pm, log, nullptr))
        return nullptr;
    if (m_filter.getSize())
        log.LogDataSb("filter", m_filter);
    else
        log.LogInfo("No filter applied.");
    ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
    if (!bundle)
        return nullptr;
    bool whole = true;
    for (int n = start; n <= end; n++) {
        StringBuffer uidl;
        m_pop.lookupUidl(n, uidl);
        ClsEmail* e = m_pop.fetchSingleHeader(numBodyLines, n, pm, log);
        if (!e) {
            whole = false;
            if (!batchGoesOn(n, uidl.getString(), "The header of this message could not be fetched: it is left out.",
                             pm, log))
                break;
            continue;
        }
        if (passesFilter(*e, log))
            bundle->injectEmail(e, log);
        else
            e->decRefCount();
    }
    if (pm)
        pm->consumeRemaining(log);
    complete = whole;
    return bundle;
}

ClsEmailBundle* ClsMailMan::GetAllHeaders(int numBodyLines, bool& complete, ProgressEvent* progress)
{
    complete = false;
    ClsEmailBundle* result = nullptr;
    runMethodFrame("GetAllHeaders", false, [&](LogBase& log) {
        log.LogDataLong("numBodyLines", numBodyLines);
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        uint32_t t = Psdk::getTickCount();
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log)) {
            log.LogError("Failed to ensure transaction state.");
            return false;
        }
        log.LogElapsedMs("ensureTransactionState", t);
        int count = -1;
        unsigned size = 0;
        if (!m_pop.popStat(pm.getPm(), log, count, size))
            return false;
        log.LogElapsedMs("getNumMessages", t);
        log.LogDataLong("numMessagesOnPopServer", count);
        log.LogDataLong("maxCountProperty", m_maxCount);
        int n = count;
        if (m_maxCount != 0 && m_maxCount < count)
            n = m_maxCount;
        if (n == 0) {
            result = ClsEmailBundle::createNewCls();
            complete = result != nullptr;
        }
        else
            result = fetchHeadersRange(numBodyLines, 1, n, pm.getPm(), complete, log);
        log.LogElapsedMs("fetchHeaders", t);
        return result != nullptr;
    });
    return result;
}

ClsEmailBundle* ClsMailMan::GetHeaders(int numBodyLines, int fromIndex, int toIndex, bool& complete,
                                       ProgressEvent* progress)
{
    complete = false;
    ClsEmailBundle* result = nullptr;
    runMethodFrame("GetHeaders", false, [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log)) {
            log.LogError("Failed to ensure transaction state.");
            return false;
        }
        int count = -1;
        unsigned size = 0;
        if (!m_pop.popStat(pm.getPm(), log, count, size))
            return false;
        if (count == 0) {
            result = ClsEmailBundle::createNewCls();
            complete = result != nullptr;
            return result != nullptr;
        }
        int start = fromIndex < 1 ? 1 : fromIndex;
        if (start > count)
            start = count;
        int end = toIndex > count ? count : toIndex;
        if (end < start)
            end = start;
        result = fetchHeadersRange(numBodyLines, start, end, pm.getPm(), complete, log);
        return result != nullptr;
    });
    return result;
}

namespace {

// A message a range download keeps, with the session it was marked for
// deletion in (0: not marked).
struct Kept {
    ClsEmail* email;
    int msgNum;
    std::string uidl;
    int markedIn;
};

}  // namespace

ClsEmailBundle* ClsMailMan::fetchFullEmails(int from, int to, ProgressMonitor* pm, bool deleteAfter, bool& complete,
                                            LogBase& log)
{
    LogContextExitor ctx(log, "fetchFullEmails");
    complete = false;
    int start = from < 1 ? 1 : from;
    int end = to < start ? start : to;
    m_pop.m_cmdProgressStep = 0;
    m_pop.m_respProgressStep = 0;
    if (m_pop.get_NeedsSizes() && !m_pop.listAll(pm, log))
        return nullptr;
    int64_t total = m_pop.sumSizesForProgress(start, end, m_sizeLimit);
    if (deleteAfter)
        total += (int64_t)(end - start) * 20 + (m_immediateDelete ? 40 : 20);
    if (m_pop.get_NeedsUidls())
        total += 20;
    if (pm)
        pm->progressReset(total, log);
    if (m_pop.get_NeedsUidls()) {
        PopSteps steps(m_pop);
        if (!m_pop.getAllUidls(pm, log, nullptr))
            return nullptr;
    }
    ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
    if (!bundle)
        return nullptr;
    SystemCerts* certs = getSystemCertsPtr();
    std::vector<Kept> kept;
    bool whole = true;
    for (int n = start; n <= end; n++) {
        int size = m_pop.lookupSize(n);
        if (m_sizeLimit != 0 && size > m_sizeLimit) {
            log.LogDataLong("aboveSizeLimit", n);
            continue;
        }
        StringBuffer uidl;
        m_pop.lookupUidl(n, uidl);
        int64_t before = pm ? pm->amountRemaining_64() : 0;
        ClsEmail* e = certs ? m_pop.fetchSingleFull(n, m_autoUnwrapSecurity, m_cryptoSettings, *certs, pm, log)
                            : nullptr;
        if (!e && pm && pm->get_Aborted()) {
            whole = false;
            break;
        }
        if (!e && certs && !m_pop.inTransactionState()) {
            // The connection went with this message: once per message, a
            // fresh session and a second RETR.
            SocketParams sp(pm);
            if (ensurePopSession(sp, log))
                e = m_pop.fetchSingleFull(n, m_autoUnwrapSecurity, m_cryptoSettings, *certs, pm, log);
        }
        if (e && pm && n < end) {
            int64_t used = before - pm->amountRemaining_64();
            if (size > 0 && used > size)
                pm->addToTotal_32((uint32_t)(used - size));
        }
        if (!e) {
            whole = false;
            if (!batchGoesOn(n, uidl.getString(), "This message could not be fetched: it is left out.", pm, log))
                break;
            continue;
        }
        // A message the filter leaves out is neither returned nor deleted.
        if (!passesFilter(*e, log)) {
            e->decRefCount();
            continue;
        }
        if (deleteAfter && !m_pop.markForDelete(n, pm, log)) {
            whole = false;
            e->decRefCount();
            if (!batchGoesOn(n, uidl.getString(),
                             "The server did not mark this message for deletion: it stays there and is left out.", pm,
                             log))
                break;
            continue;
        }
        kept.push_back({e, n, uidl.getString(), deleteAfter ? m_pop.get_Pop3SessionId() : 0});
    }
    int session = m_pop.get_Pop3SessionId();
    if (deleteAfter && m_immediateDelete && session != 0 && !quitAfterTransfer(pm, log))
        whole = false;
    for (const Kept& k : kept) {
        // A transfer returns only what it deleted.
        if (markStands(k.markedIn, session, k.msgNum, k.uidl.c_str(), log))
            bundle->injectEmail(k.email, log);
        else {
            whole = false;
            k.email->decRefCount();
        }
    }
    if (pm)
        pm->consumeRemaining(log);
    m_pop.m_cmdProgressStep = 0;
    m_pop.m_respProgressStep = 0;
    complete = whole;
    return bundle;
}

ClsEmailBundle* ClsMailMan::downloadMail(const char* name, bool deleteAfter, bool& complete, ProgressEvent* progress)
{
    complete = false;
    ClsEmailBundle* result = nullptr;
    // CopyMail's closing line says whether every message came.
    runMethodFrame(name, !deleteAfter, [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensurePopSession(sp, log)) {
            log.LogError("Failed to ensure transaction state.");
            return false;
        }
        int count = -1;
        unsigned size = 0;
        if (!m_pop.popStat(pm.getPm(), log, count, size))
            return false;
        if (!deleteAfter)
            log.LogDataLong("numMessages", count);
        int start = 1;
        if (m_maxCount != 0 && count > m_maxCount) {
            log.LogInfo("Downloading last N messages according to MaxCount");
            log.LogDataLong("maxCount", m_maxCount);
            start = count - m_maxCount + 1;
        }
        if (count == 0) {
            result = ClsEmailBundle::createNewCls();
            complete = result != nullptr;
        }
        else
            result = fetchFullEmails(start, count, pm.getPm(), deleteAfter, complete, log);
        m_pop.m_cmdProgressStep = 0;
        m_pop.m_respProgressStep = 0;
        return result != nullptr && complete;
    });
    return result;
}

ClsEmailBundle* ClsMailMan::CopyMail(bool& complete, ProgressEvent* progress)
{
    return downloadMail("CopyMail", false, complete, progress);
}

ClsEmailBundle* ClsMailMan::TransferMail(bool& complete, ProgressEvent* progress)
{
    return downloadMail("TransferMail", true, complete, progress);
}
