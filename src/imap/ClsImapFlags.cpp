// ClsImap: reading and changing flags on the server (FETCH FLAGS, STORE)
// and through the vnx-imap fields of an e-mail fetched earlier.
#include <cstdio>
#include <cstdlib>

#include "core/VornCritSec.h"
#include "email/ClsEmail.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"
#include "imap/ImapFetchResponse.h"
#include "imap/ImapFlags.h"
#include "imap/ImapResultSet.h"

namespace {

const char* const kSystemWords[] = {"Seen", "Answered", "Draft", "Flagged", "Deleted"};

bool badSeqNum(int msgId, bool bUid, LogBase& log)
{
    if (!bUid && msgId < 1) {
        log.LogError("Invalid sequence number.  IMAP sequence numbers begin at 1 (not 0).");
        return true;
    }
    return false;
}

bool field(ClsEmail& email, const char* name, StringBuffer& out)
{
    out.clear();
    return email._getHeaderFieldUtf8(name, out);
}

void setField(ClsEmail& email, const char* name, const char* value)
{
    XString n(name), v(value);
    email.AddHeaderField(n, v);
}

}  // namespace

void ClsImap::prepFlagName(StringBuffer& name)
{
    name.trim2();
    name.removeCharOccurances('\\');
    name.removeCharOccurances('/');
    name.removeCharOccurances('"');
    name.trim2();
}

bool ClsImap::storeSucceeded(bool completed, ImapResultSet& rs, LogBase& log)
{
    setLastResponse(rs.getArray2());
    if (completed && rs.isOK(true, log) && !rs.hasUntaggedNO())
        return true;
    log.LogDataSb_copyTrim("imapResponse", m_lastResponse);
    return false;
}

bool ClsImap::flagsOf(ImapResultSet& rs, int msgId, bool bUid, ImapFlags& flags, LogBase& log)
{
    flags.clearImapFlags();
    ImapFetchResponse f;
    if (!rs.fetchDataFor((uint32_t)msgId, bUid, false, false, f, log) || !f.hasFlags) {
        log.LogError("The server sent no flags for this message.");
        log.LogDataLong("msgId", msgId);
        log.LogDataLong("bUid", bUid ? 1 : 0);
        return false;
    }
    flags.setFlags(f.flags);
    return true;
}

bool ClsImap::fetchFlags(int msgId, bool bUid, ImapFlags& flags, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "fetchFlags");
    ImapResultSet rs;
    bool completed = m_imap.fetchFlags(msgId, bUid, rs, log, pm);
    setLastResponse(rs.getArray2());
    return completed && flagsOf(rs, msgId, bUid, flags, log);
}

bool ClsImap::FetchFlags(int msgId, bool bUid, XString& flags, ProgressEvent* progress)
{
    return runMethodFrame("FetchFlags", false, [&](LogBase& log) {
        flags.clear();
        if (badSeqNum(msgId, bUid, log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapResultSet rs;
        bool completed = m_imap.fetchFlags(msgId, bUid, rs, log, pmp.getPm());
        setLastResponse(rs.getArray2());
        ImapFlags got;
        if (!completed || !flagsOf(rs, msgId, bUid, got, log))
            return false;
        StringBuffer text;
        got.getAllFlags(text);
        flags.appendUtf8(text.getString());
        return true;
    });
}

bool ClsImap::setFlag(int msgId, bool bUid, bool value, const char* flagName, ProgressMonitor* pm, LogBase& log)
{
    log.LogData("Flag", flagName);
    log.LogDataLong("Value", value ? 1 : 0);
    log.LogDataLong("bUid", bUid ? 1 : 0);
    log.LogDataLong("UidOrSeqNum", msgId);
    if (badSeqNum(msgId, bUid, log) || !ensureSelectedState(log))
        return false;
    ImapResultSet rs;
    bool completed = m_imap.setFlag(msgId, bUid, value, flagName, rs, log, pm);
    return storeSucceeded(completed, rs, log);
}

bool ClsImap::SetFlag(int msgId, bool bUid, XString& flagName, int value, ProgressEvent* progress)
{
    return runMethod("SetFlag", [&](LogBase& log) {
        if (badSeqNum(msgId, bUid, log))
            return false;
        StringBuffer name(flagName.getUtf8());
        prepFlagName(name);
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return setFlag(msgId, bUid, value != 0, name.getString(), pmp.getPm(), log);
    });
}

bool ClsImap::StoreFlags(int msgId, bool bUid, XString& flagNames, int value, ProgressEvent* progress)
{
    return runMethod("StoreFlags", [&](LogBase& log) {
        log.LogDataX("FlagNames", flagNames);
        log.LogDataLong("Value", value);
        if (badSeqNum(msgId, bUid, log) || !ensureSelectedState(log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapResultSet rs;
        bool completed = m_imap.storeFlags(msgId, bUid, value != 0, flagNames.getUtf8(), rs, log, pmp.getPm());
        return storeSucceeded(completed, rs, log);
    });
}

bool ClsImap::SetFlags(ClsMessageSet& set, XString& flagName, int value, ProgressEvent* progress)
{
    return runMethod("SetFlags", [&](LogBase& log) {
        if (set.get_Count() == 0) {
            log.LogInfo("The message set is empty.");
            return true;
        }
        XString compact;
        set.ToCompactString(compact);
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapResultSet rs;
        bool completed = m_imap.setFlagForMsgSet(compact.getUtf8(), set.get_HasUids(), value != 0,
                                                 flagName.getUtf8(), rs, log, pmp.getPm());
        return storeSucceeded(completed, rs, log);
    });
}

bool ClsImap::getImapUid(ClsEmail& email, int& uid, bool& isUid)
{
    StringBuffer v;
    if (!field(email, "vnx-imap-uid", v) || v.getSize() == 0)
        return false;
    uid = std::atoi(v.getString());
    StringBuffer kind;
    isUid = !field(email, "vnx-imap-isUid", kind) || kind.equalsIgnoreCase("YES");
    return true;
}

bool ClsImap::SetMailFlag(ClsEmail& email, XString& flagName, int value, ProgressEvent* progress)
{
    return runMethod("SetMailFlag", [&](LogBase& log) {
        CritSecExitor emailLock(&email);
        StringBuffer display(flagName.getUtf8());
        display.trim2();
        const char* given = flagName.getUtf8();
        if (given[0] != '$' && given[0] != '\\') {
            for (const char* w : kSystemWords) {
                if (display.equalsIgnoreCase(w)) {
                    display.setString("\\");
                    display.append(w);
                    break;
                }
            }
        }
        int uid = 0;
        bool isUid = true;
        if (!getImapUid(email, uid, isUid)) {
            log.LogError("Failed to get UID for email");
            return false;
        }
        StringBuffer name(flagName.getUtf8());
        prepFlagName(name);
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        {
            LogContextExitor ctx(log, "setFlag");
            if (!setFlag(uid, isUid, value != 0, name.getString(), pmp.getPm(), log))
                return false;
        }
        StringBuffer lower(name);
        lower.toLowerCase();
        for (const char* w : kSystemWords) {
            StringBuffer lw(w);
            lw.toLowerCase();
            if (lower.equals(lw)) {
                StringBuffer f("vnx-imap-");
                f.append(lower);
                log.LogDataSb("addingMimeHeader", f);
                setField(email, f.getString(), value ? "YES" : "NO");
            }
        }
        StringBuffer current;
        field(email, "vnx-imap-flags", current);
        ImapFlags flags;
        flags.setFlags(current);
        if (value)
            flags.setFlag(display.getString());
        else
            flags.clearFlag(display.getString());
        StringBuffer all;
        flags.getAllFlags(all);
        all.trim2();
        if (all.getSize()) {
            setField(email, "vnx-imap-flags", all.getString());
        } else {
            XString n("vnx-imap-flags");
            email.RemoveHeaderField(n);
        }
        return true;
    });
}

int ClsImap::GetMailFlag(ClsEmail& email, XString& flagName, ProgressEvent*)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetMailFlag");
    CritSecExitor emailLock(&email);
    StringBuffer name(flagName.getUtf8());
    prepFlagName(name);
    StringBuffer lower(name);
    lower.toLowerCase();
    StringBuffer f("vnx-imap-");
    f.append(lower);
    StringBuffer v;
    if (field(email, f.getString(), v) && v.getSize())
        return v.equalsIgnoreCase("YES") ? 1 : 0;
    if (field(email, "vnx-imap-flags", v) && v.getSize()) {
        StringBuffer hay(" ");
        hay.append(v);
        hay.appendChar(' ');
        StringBuffer needle(" ");
        needle.append(name);
        needle.appendChar(' ');
        return hay.containsSubstringNoCase(needle.getString()) ? 1 : 0;
    }
    return 0;
}

bool ClsImap::RefetchMailFlags(ClsEmail& email, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "RefetchMailFlags");
    CritSecExitor emailLock(&email);
    int uid = 0;
    bool isUid = true;
    if (!getImapUid(email, uid, isUid))
        return false;
    ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    ImapFlags flags;
    if (!fetchFlags(uid, isUid, flags, pmp.getPm(), m_log))
        return false;
    setEmailVnxFlagHeaders(email, flags);
    return true;
}
