// The mailbox operations of a logged-in POP3 session: STAT, LIST, UIDL,
// DELE, RETR and TOP, the per-session tables behind them, and the e-mail
// objects made from retrieved text.
#include <cstdio>
#include <cstring>

#include "core/VornObject.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "io/CF.h"
#include "mail/NoPercentScope.h"
#include "mail/Pop3.h"
#include "mail/Pop3Reply.h"

bool Pop3::popStat(ProgressMonitor* pm, LogBase& log, int& count, unsigned& size)
{
    count = -1;
    size = 0;
    StringBuffer reply;
    bool ok;
    {
        NoPercentScope np(pm);
        ok = cmdOneLineResponse("STAT\r\n", log, pm, reply);
    }
    if (!ok) {
        log.LogError("Failed to get STAT response");
        return false;
    }
    if (reply.getSize() >= 301) {
        log.LogError("STAT response too long");
        return false;
    }
    log.LogDataSb_copyTrim("statResponse", reply);
    int c = 0;
    unsigned s = 0;
    if (!Pop3Reply::parseStat(reply, c, s)) {
        log.LogError("Failed to parse STAT response");
        return false;
    }
    count = c;
    size = s;
    m_msgCount = c;
    m_mailboxSize = s;
    m_haveStats = true;
    return true;
}

int Pop3::getMailboxCount(ProgressMonitor* pm, LogBase& log)
{
    if (m_haveStats)
        return m_msgCount;
    int c = -1;
    unsigned s = 0;
    return popStat(pm, log, c, s) ? c : -1;
}

unsigned Pop3::getMailboxSize(ProgressMonitor* pm, LogBase& log)
{
    if (m_haveStats)
        return m_mailboxSize;
    int c = -1;
    unsigned s = 0;
    return popStat(pm, log, c, s) ? s : 0;
}

bool Pop3::listAll(ProgressMonitor* pm, LogBase& log)
{
    StringBuffer reply;
    {
        NoPercentScope np(pm);
        if (!cmdMultiLineResponse("LIST\r\n", log, pm, reply, false))
            return false;
    }
    Pop3Reply::parseList(reply, m_sizesByNum);
    m_haveSizes = true;
    return true;
}

bool Pop3::listOne(int msgNum, ProgressMonitor* pm, LogBase& log)
{
    char cmd[40];
    snprintf(cmd, sizeof(cmd), "LIST %d\r\n", msgNum);
    StringBuffer reply;
    if (!cmdOneLineResponse(cmd, log, pm, reply))
        return false;
    int num = 0, size = 0;
    if (!Pop3Reply::parseListOne(reply, num, size) || msgNum < 0 || msgNum >= Pop3Reply::kMaxMsgNum) {
        log.LogError("Failed to parse POP3 LIST response");
        log.LogDataSb("response", reply);
        return false;
    }
    while (m_sizesByNum.getSize() < msgNum)
        m_sizesByNum.append(0);
    m_sizesByNum.setAt(msgNum, size);
    return true;
}

int Pop3::lookupSize(int msgNum) const
{
    if (msgNum < 0 || msgNum >= m_sizesByNum.getSize())
        return -1;
    return m_sizesByNum.elementAt(msgNum);
}

int Pop3::lookupSizeWithPossibleRefetch(int msgNum, ProgressMonitor* pm, LogBase& log)
{
    int s = lookupSize(msgNum);
    if (s >= 0)
        return s;
    if (!listOne(msgNum, pm, log))
        return -1;
    return lookupSize(msgNum);
}

unsigned Pop3::sumSizesForProgress(int first, int last, int sizeLimit) const
{
    unsigned sum = 0;
    for (int n = first; n <= last; n++) {
        int s = lookupSize(n);
        if (s < 0)
            s = 0;
        if (sizeLimit != 0 && s > sizeLimit)
            continue;
        sum += (unsigned)s + 300;
    }
    return sum;
}

bool Pop3::getAllUidls(ProgressMonitor* pm, LogBase& log, StringBuffer* lines)
{
    if (!m_inTransaction) {
        log.LogError("Not in transaction state.");
        return false;
    }
    StringBuffer reply;
    {
        NoPercentScope np(pm);
        if (!cmdMultiLineResponse("UIDL\r\n", log, pm, reply, true))
            return false;
    }
    ExtIntArray nums;
    DataBuffer uidls;
    Pop3Reply::parseUidlListing(reply, nums, uidls);
    // The listing is read; its text need not be held beside the table.
    reply.clear();
    m_uidls.clear();
    const char* u = reinterpret_cast<const char*>(uidls.getData2());
    for (int i = 0; i < nums.getSize(); i++) {
        unsigned len = (unsigned)std::strlen(u);
        if (lines) {
            lines->appendN(u, len);
            lines->append("\r\n");
        }
        if (!m_uidls.add(u, len, nums.elementAt(i))) {
            log.LogError("Failed to create UIDL map.");
            m_uidls.clear();
            return false;
        }
        u += len + 1;
    }
    m_haveUidls = true;
    return true;
}

bool Pop3::uidlOne(int msgNum, ProgressMonitor* pm, LogBase& log)
{
    char cmd[40];
    snprintf(cmd, sizeof(cmd), "UIDL %d\r\n", msgNum);
    StringBuffer reply;
    if (!cmdOneLineResponse(cmd, log, pm, reply))
        return false;
    StringBuffer uidl;
    if (!Pop3Reply::parseUidlOne(reply, uidl) || msgNum < 0 || msgNum >= Pop3Reply::kMaxMsgNum) {
        log.LogError("Failed to parse POP3 UIDL response");
        log.LogDataSb("response", reply);
        return false;
    }
    if (!m_uidls.add(uidl.getString(), (unsigned)std::strlen(uidl.getString()), msgNum)) {
        log.LogError("Failed to create UIDL map.");
        return false;
    }
    return true;
}

bool Pop3::lookupUidl(int msgNum, StringBuffer& out) const
{
    return m_uidls.uidlOf(msgNum, out);
}

int Pop3::lookupMsgNum(const char* uidl) const
{
    return m_uidls.msgNumOf(uidl);
}

int Pop3::lookupMsgNumWithPossibleRefetchAll(const char* uidl, bool& refetched, ProgressMonitor* pm, LogBase& log)
{
    refetched = false;
    int n = lookupMsgNum(uidl);
    if (n >= 0)
        return n;
    if (!getAllUidls(pm, log, nullptr))
        return -1;
    refetched = true;
    n = lookupMsgNum(uidl);
    if (n < 0) {
        log.LogError("UIDL not found on POP3 server");
        log.LogData("uidl", uidl ? uidl : "");
    }
    return n;
}

bool Pop3::markForDelete(int msgNum, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "markForDelete");
    if (m_markedForDelete.firstOccurance(msgNum) >= 0) {
        log.LogError("Message already marked for delete");
        log.LogDataLong("msgNum", msgNum);
        return false;
    }
    char cmd[40];
    snprintf(cmd, sizeof(cmd), "DELE %d\r\n", msgNum);
    StringBuffer reply;
    bool ok;
    {
        NoPercentScope np(pm);
        ok = cmdOneLineResponse(cmd, log, pm, reply);
    }
    if (ok) {
        log.LogInfo("message successfully marked for delete");
        m_markedForDelete.append(msgNum);
    }
    else
        log.LogInfo("message may not have been successfully marked for delete");
    return ok;
}

bool Pop3::retrInner2(int msgNum, bool topOnly, int lines, ProgressMonitor* pm, LogBase& log, StringBuffer& out)
{
    out.clear();
    if (m_markedForDelete.firstOccurance(msgNum) >= 0) {
        log.LogError("Message already marked for delete.");
        log.LogDataLong("msgNum", msgNum);
        return false;
    }
    char cmd[60];
    if (topOnly)
        snprintf(cmd, sizeof(cmd), "TOP %d %d\r\n", msgNum, lines < 1 ? 1 : lines);
    else
        snprintf(cmd, sizeof(cmd), "RETR %d\r\n", msgNum);
    StringBuffer status;
    if (!cmdRetrResponse(cmd, log, pm, status, out))
        return false;
    // Empty last lines of a whole message are its text and stay; only a
    // header fetch has them tidied.
    if (topOnly)
        Pop3Reply::tidyRetr(out);
    return true;
}

bool Pop3::fetchSingleMime(int msgNum, StringBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    out.clear();
    if (!m_inTransaction) {
        log.LogError("Not in transaction state.");
        return false;
    }
    if (!retrInner2(msgNum, false, 0, pm, log, out)) {
        char msg[80];
        snprintf(msg, sizeof(msg), "Failed to fetch MIME for message number %d", msgNum);
        log.LogError(msg);
        return false;
    }
    if (!Pop3Reply::processRawPopMime(out)) {
        out.clear();
        log.LogError("Memory allocation failed.");
        return false;
    }
    return true;
}

ClsEmail* Pop3::fetchSingleHeader(int lines, int msgNum, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "fetchSingleHeader");
    if (!m_inTransaction) {
        log.LogError("Not in transaction state.");
        return nullptr;
    }
    StringBuffer text;
    bool ok;
    {
        NoPercentScope np(pm);
        ok = retrInner2(msgNum, true, lines, pm, log, text);
    }
    if (!ok) {
        char msg[80];
        snprintf(msg, sizeof(msg), "Failed to fetch header for message number %d", msgNum);
        log.LogError(msg);
        return nullptr;
    }
    CryptoSettings2 cs;
    SystemCerts certs;
    ClsEmail* email = rawMimeToEmail(text, true, msgNum, false, cs, certs, pm, log);
    if (email)
        fireEmailReceived(*email, pm);
    return email;
}

ClsEmail* Pop3::fetchSingleFull(int msgNum, bool unwrap, CryptoSettings2& cs, SystemCerts& certs,
                                ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "fetchSingleFull");
    if (log.m_verbose)
        log.LogDataLong("bUnwrapSecurity", unwrap ? 1 : 0);
    if (!m_inTransaction) {
        log.LogError("Not in transaction state.");
        return nullptr;
    }
    StringBuffer text;
    if (!retrInner2(msgNum, false, 0, pm, log, text)) {
        log.LogError("Failed to fetch POP3 email");
        log.LogDataLong("msgNum", msgNum);
        return nullptr;
    }
    ClsEmail* email = rawMimeToEmail(text, false, msgNum, unwrap, cs, certs, pm, log);
    if (email)
        fireEmailReceived(*email, pm);
    return email;
}

void Pop3::appendReceivedLog(const StringBuffer& text)
{
    m_receivedLogPath.trim2();
    if (m_receivedLogPath.getSize() == 0)
        return;
    FILE* fp = CF::cffopen(m_receivedLogPath.getString(), "ab", nullptr);
    if (!fp)
        return;
    static const char kBegin[] = "--BEGIN RECEIVED VORN EMAIL--\n";
    static const char kEnd[] = "\n--END RECEIVED VORN EMAIL--\n";
    fwrite(kBegin, 1, sizeof(kBegin) - 1, fp);
    fwrite(text.getString(), 1, text.getSize(), fp);
    fwrite(kEnd, 1, sizeof(kEnd) - 1, fp);
    CF::cffclose(fp, nullptr);
}

ClsEmail* Pop3::rawMimeToEmail(StringBuffer& text, bool headerOnly, int msgNum, bool unwrap, CryptoSettings2& cs,
                               SystemCerts& certs, ProgressMonitor*, LogBase& log)
{
    LogContextExitor ctx(log, "rawMimeToEmail");
    appendReceivedLog(text);
    Email2* tree = Email2::createFromPop3(text, unwrap, cs, certs, log);
    if (!tree)
        return nullptr;
    if (headerOnly)
        tree->setHeaderField("VNZ-HeaderOnly", "true", log);
    else
        tree->removeHeaderField("VNZ-HeaderOnly");
    tree->setIdOnServer(msgNum);
    if (headerOnly) {
        int size = lookupSize(msgNum);
        if (size > 0) {
            char num[20];
            snprintf(num, sizeof(num), "%d", size);
            tree->setHeaderField("VNZ-Size", num, log);
        }
    }
    StringBuffer stored;
    if (lookupUidl(msgNum, stored)) {
        StringBuffer own;
        tree->getHeaderFieldUtf8("X-UIDL", own, log);
        own.trim2();
        if (own.getSize() == 0 || !own.equals(stored))
            tree->setHeaderField("X-UIDL", stored.getString(), log);
    }
    return ClsEmail::createNewClsEm(tree);
}

void Pop3::fireEmailReceived(ClsEmail& email, ProgressMonitor* pm)
{
    if (!pm)
        return;
    ProgressEvent* ev = pm->getProgEvent_CAREFUL();
    if (!ProgressEvent::isValidPev(ev))
        return;
    StringBuffer subject, fromAddr, fromName, returnPath, date, uidl;
    email.get_SubjectUtf8(subject);
    email.get_FromAddressUtf8(fromAddr);
    email.get_FromNameUtf8(fromName);
    email._getHeaderFieldUtf8("return-path", returnPath);
    email._getHeaderFieldUtf8("date", date);
    email.get_UidlUtf8(uidl);
    ev->pevEmailReceived(subject.getString(), fromAddr.getString(), fromName.getString(), returnPath.getString(),
                         date.getString(), uidl.getString(), email.get_Size());
}
