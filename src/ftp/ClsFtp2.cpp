// The FTP client object: its properties, the method frame, connect and
// login with the AutoFix rules and the retry after a lost greeting, the
// TLS members and the remote commands.
#include "ftp/ClsFtp2.h"

#include <new>

#include "cert/ClsCert.h"
#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/ClsDateTime.h"
#include "net/SocketParams.h"

ClsFtp2::ClsFtp2()
    : m_asyncInProgress(false), m_asyncSuccess(false), m_autoFix(true), m_allowMlsd(true),
      m_autoGetSizeForProgress(false), m_proxyMethod(0), m_proxyPort(21), m_freshLogPerCall(true)
{
    m_asyncPm.newAsyncPm((uint32_t)m_percentDoneScale, 0);
    LogNull nolog;
    m_proxyPassword.setSecString(m_passwordKey, "", nolog);
}

ClsFtp2::~ClsFtp2() {}

// The object starts with the one reference its face holds (ClsBase).
ClsFtp2* ClsFtp2::createNewCls()
{
    return new (std::nothrow) ClsFtp2();
}

void ClsFtp2::dotNetDispose()
{
    if (!isValidCls())
        return;
    CritSecExitor lock(this);
    LogNull nolog;
    m_ftp.closeControlConnection(false, nolog, nullptr);
}

// ---------------------------------------------------------------- properties

#define VN_FTP_LOCKED_GET(Name, field)     \
    void ClsFtp2::get_##Name(XString& out) \
    {                                      \
        CritSecExitor lock(this);          \
        out.setFromSbUtf8(field);          \
    }

VN_FTP_LOCKED_GET(CommandCharset, m_ftp.m_commandCharset)
VN_FTP_LOCKED_GET(DataProtection, m_ftp.m_dataProtection)
VN_FTP_LOCKED_GET(DirListingCharset, m_ftp.m_dirListingCharset)
VN_FTP_LOCKED_GET(ForcePortIpAddress, m_ftp.m_forcePortIpAddress)
VN_FTP_LOCKED_GET(ListPattern, m_ftp.m_listPattern)
VN_FTP_LOCKED_GET(SessionLog, m_ftp.m_sessionLog)
#undef VN_FTP_LOCKED_GET

void ClsFtp2::get_Account(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_ftp.m_account);
}

void ClsFtp2::put_Account(XString& v)
{
    CritSecExitor lock(this);
    m_ftp.put_AccountUtf8(v.getUtf8());
}

void ClsFtp2::put_CommandCharset(XString& v)
{
    CritSecExitor lock(this);
    StringBuffer s;
    s.append(v.getUtf8());
    s.trim2();
    s.toLowerCase();
    if (s.equals("utf8"))
        s.setString("utf-8");
    m_ftp.m_commandCharset.setString(s);
}

void ClsFtp2::put_DataProtection(XString& v)
{
    CritSecExitor lock(this);
    StringBuffer s;
    s.append(v.getUtf8());
    s.trim2();
    s.toLowerCase();
    if (s.equals("control") || s.equals("clear") || s.equals("private"))
        m_ftp.m_dataProtection.setString(s);
}

void ClsFtp2::put_DirListingCharset(XString& v)
{
    CritSecExitor lock(this);
    m_ftp.m_dirListingCharset.setString(v.getUtf8());
}

void ClsFtp2::put_ForcePortIpAddress(XString& v)
{
    CritSecExitor lock(this);
    m_ftp.m_forcePortIpAddress.setString(v.getUtf8());
}

void ClsFtp2::get_Greeting(XString& out)
{
    CritSecExitor lock(this);
    out.setFromAnsi(m_ftp.m_greeting.getString());
}

void ClsFtp2::get_LastReply(XString& out)
{
    CritSecExitor lock(this);
    out.setFromAnsi(m_ftp.m_lastReply.getString());
}

void ClsFtp2::get_Hostname(XString& out)
{
    CritSecExitor lock(this);
    out.setFromAnsi(m_ftp.m_hostname.getString());
}

void ClsFtp2::put_Hostname(XString& v)
{
    CritSecExitor lock(this);
    StringBuffer s;
    s.append(v.getUtf8());
    s.trim2();
    s.removeCharOccurances('/');
    s.toLowerCase();
    if (s.beginsWith("ftp:"))
        s.replaceAllOccurances("ftp:", "");
    m_ftp.put_Hostname(s.getString());
}

void ClsFtp2::put_ListPattern(XString& v)
{
    CritSecExitor lock(this);
    m_ftp.put_ListPatternUtf8(v.getUtf8());
}

void ClsFtp2::get_Password(XString& out)
{
    CritSecExitor lock(this);
    out.secure = true;
    m_ftp.get_FtpPassword(out, m_log);
}

void ClsFtp2::put_Password(XString& v)
{
    CritSecExitor lock(this);
    v.secure = true;
    m_ftp.put_FtpPassword(v, m_log);
}

int ClsFtp2::get_ProgressMonSize() const
{
    long long v = m_ftp.m_progressMonSize64;
    return (v >= 0 && v <= 2147483647LL) ? (int)v : -1;
}

void ClsFtp2::put_SendBufferSize(int n)
{
    if (n <= 0)
        n = 65535;
    else if (n < 300)
        n = 300;
    else if (n > 3000000)
        n = 3000000;
    m_ftp.m_sendBufferSize = (uint32_t)n;
}

void ClsFtp2::get_Username(XString& out) { out.copyFromX(m_ftp.m_username); }

void ClsFtp2::put_Username(XString& v) { m_ftp.put_UsernameUtf8(v.getUtf8()); }

void ClsFtp2::get_ProxyHostname(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_proxyHostname);
}

void ClsFtp2::put_ProxyHostname(XString& v)
{
    CritSecExitor lock(this);
    StringBuffer s;
    s.append(v.getUtf8());
    s.toLowerCase();
    s.replaceAllOccurances("http://", "");
    s.replaceAllOccurances("https://", "");
    s.removeCharOccurances('/');
    m_proxyHostname.setFromSbUtf8(s);
}

void ClsFtp2::get_ProxyUsername(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_proxyUsername);
}

void ClsFtp2::put_ProxyUsername(XString& v)
{
    CritSecExitor lock(this);
    m_proxyUsername.copyFromX(v);
}

void ClsFtp2::get_ProxyPassword(XString& out)
{
    CritSecExitor lock(this);
    out.secure = true;
    m_proxyPassword.getSecStringX(m_passwordKey, out, m_log);
}

void ClsFtp2::put_ProxyPassword(XString& v)
{
    CritSecExitor lock(this);
    v.secure = true;
    m_proxyPassword.setSecString(m_passwordKey, v.getUtf8(), m_log);
}

void ClsFtp2::get_SyncMustMatch(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_syncMustMatch);
}

void ClsFtp2::put_SyncMustMatch(XString& v)
{
    CritSecExitor lock(this);
    m_syncMustMatch.copyFromX(v);
}

void ClsFtp2::get_SyncMustNotMatch(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_syncMustNotMatch);
}

void ClsFtp2::put_SyncMustNotMatch(XString& v)
{
    CritSecExitor lock(this);
    m_syncMustNotMatch.copyFromX(v);
}

void ClsFtp2::get_SyncedFiles(XString& out)
{
    CritSecExitor lock(this);
    m_syncedFiles.trim2();
    out.setFromSbUtf8(m_syncedFiles);
}

void ClsFtp2::put_SyncedFiles(XString& v)
{
    CritSecExitor lock(this);
    m_syncedFiles.setString(v.getUtf8());
}

void ClsFtp2::get_SyncPreview(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_syncPreview);
}

bool ClsFtp2::get_SslServerCertVerified()
{
    CritSecExitor lock(this);
    return m_ftp.getRemoteServerCertVerified();
}

void ClsFtp2::ClearSessionLog()
{
    CritSecExitor lock(this);
    m_ftp.m_sessionLog.clear();
}

// ---------------------------------------------------------------- frame

bool ClsFtp2::asyncBusy(LogBase& log)
{
    if (!m_asyncInProgress.load())
        return false;
    log.LogError("Asynchronous FTP operation already in progress.");
    return true;
}

void ClsFtp2::logProgressState(ProgressEvent* ev, LogBase& log)
{
    int lang = ClsBaseI::getProgLang();
    if (lang == 10 || lang == 11 || lang == 12 || lang == 14 || lang == 15 || lang == 16)
        return;
    LogContextExitor ctx(log, "ProgressMonitoring");
    log.LogData("enabled", ev ? "yes" : "no");
    log.LogDataLong("heartbeatMs", m_heartbeatMs);
    log.LogDataLong("sendBufferSize", (long)m_ftp.m_sendBufferSize);
}

void ClsFtp2::checkHttpProxyPassive(LogBase& log)
{
    if (!m_ftp.m_passive && hasHttpProxy()) {
        log.LogInfo("Forcing passive mode because an HTTP proxy is used.");
        m_ftp.m_passive = true;
    }
}

// ---------------------------------------------------------------- connecting

void ClsFtp2::autoFixConnectSettings(LogBase& log)
{
    if (!m_autoFix)
        return;
    if (m_ftp.m_port == 21) {
        if (m_ftp.m_ssl) {
            log.LogInfo("AutoFix: Port is 21, thefore should not be implicit SSL/TLS.");
            log.LogInfo("To prevent auto-fix, set the AutoFix property = False/0");
        }
        m_ftp.m_ssl = false;
    }
    else if (m_ftp.m_port == 990) {
        if (!(!m_ftp.m_authTls && !m_ftp.m_authSsl && m_ftp.m_ssl)) {
            log.LogInfo("AutoFix: Using implicit SSL/TLS because port is 990.");
            log.LogInfo("To prevent auto-fix, set the AutoFix property = False/0");
        }
        m_ftp.m_authTls = false;
        m_ftp.m_authSsl = false;
        m_ftp.m_ssl = true;
    }
}

bool ClsFtp2::connectInner(bool connect, bool login, ProgressEvent* ev, LogBase& log)
{
    logProgressState(ev, log);
    if (connect) {
        autoFixConnectSettings(log);
        m_connectFailReason = 0;
    }
    ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    ProgressMonitor* pm = pmp.getPm();
    if (connect) {
        if (m_ftp.m_ssl)
            log.LogInfo("Using Implicit SSL");
        log.LogDataLong("ImplicitSsl", m_ftp.m_ssl ? 1 : 0);
        log.LogDataLong("AuthTls", m_ftp.m_authTls ? 1 : 0);
        log.LogDataLong("AuthSsl", m_ftp.m_authSsl ? 1 : 0);
        if (m_clientIpAddress.getSize())
            log.LogDataSb("ClientIpAddr", m_clientIpAddress);
        SocketParams sp(pm);
        bool ok;
        if (m_proxyMethod != 0) {
            ok = m_ftp.ftpProxyConnect(*this, m_proxyHostname, m_proxyPort, sp, log);
            if (!ok)
                log.LogError("Failed to connect to FTP proxy.");
        }
        else {
            ok = m_ftp.ftpConnect(*this, sp, log);
            if (!ok)
                log.LogError("Failed to connect to FTP server.");
        }
        m_connectFailReason = ok ? 0 : (int)sp.m_connectFailReason;
        if (!ok || !login)
            return ok;
    }

    StringBuffer name;
    m_ftp.get_UsernameAnsi(name);
    name.toLowerCase();
    name.trim2();
    if (name.equalsIgnoreCase("site-auth")) {
        log.LogInfo("Sending SITE AUTH ");
        return m_ftp.simpleCommand("SITE", "AUTH", false, 200, 299, log, pm);
    }
    if (m_proxyMethod != 0) {
        log.LogDataLong("ProxyMethod", m_proxyMethod);
        log.LogDataX("ProxyUsername", m_proxyUsername);
        XString pw;
        pw.secure = true;
        m_proxyPassword.getSecStringX(m_passwordKey, pw, log);
        if (!m_ftp.LoginProxy(m_proxyMethod, m_proxyUsername, pw, log, pm)) {
            m_connectFailReason = 301;
            return false;
        }
    }
    else if (name.getSize() == 0)
        log.LogInfo("Skipping authentication, no username");
    else {
        log.LogInfo("Logging in...");
        if (!m_ftp.Login(log, pm)) {
            m_connectFailReason = 301;
            m_ftp.closeControlConnection(false, log, pm);
            return false;
        }
    }
    log.LogInfo("Login successful.");

    if (m_ftp.m_autoSyst) {
        StringBuffer syst;
        if (m_ftp.syst(syst, log, pm)) {
            log.LogDataSb("Syst", syst);
            if (syst.containsSubstring("MVS z/OS")) {
                log.LogInfo("FEAT command not supported on this type of FTP server.");
                m_ftp.m_autoFeat = false;
            }
        }
        else
            log.LogError("SYST command failed");
    }
    else
        log.LogInfo("Did not automatically send SYST command after connect.");
    if (m_ftp.m_autoFeat) {
        StringBuffer feat;
        if (!m_ftp.feat(m_proxyMethod != 0, feat, log, pm))
            log.LogError("FEAT command failed");
    }
    else
        log.LogInfo("Did not automatically send FEAT command after connect.");
    if (m_ftp.m_autoOptsUtf8 && m_ftp.m_hasUtf8) {
        log.LogInfo("Sending OPTS UTF8 ON");
        SocketParams sp(pm);
        int status = 0;
        StringBuffer reply;
        if (!m_ftp.simpleCommandUtf8("OPTS", "UTF8 ON", false, 200, 299, status, reply, sp, log) &&
            (sp.m_aborted || sp.m_fatalError || sp.m_connectionClosed))
            return false;
    }
    return true;
}

bool ClsFtp2::connectWithRetry(const char* name, bool login, ProgressEvent* ev)
{
    bool guardFailed = false;
    bool ok = ftpMethod(name, false, true, [&](LogBase& log) {
        if (asyncBusy(log)) {
            guardFailed = true;
            m_connectFailReason = 300;
            return false;
        }
        return connectInner(true, login, ev, log);
    });
    if (ok || guardFailed)
        return ok;
    XString xml;
    get_LastErrorXml(xml);
    if (xml.containsSubstringUtf8("SOCKET_ERROR") && xml.containsSubstringUtf8("<initialResponse></initialResponse>")) {
        Psdk::sleepMs(500);
        ok = ftpMethod(name, false, true, [&](LogBase& log) { return connectInner(true, login, ev, log); });
    }
    return ok;
}

bool ClsFtp2::Connect(ProgressEvent* ev) { return connectWithRetry("Connect_Ftp2", true, ev); }

bool ClsFtp2::ConnectOnly(ProgressEvent* ev) { return connectWithRetry("ConnectOnly_Ftp2", false, ev); }

bool ClsFtp2::LoginAfterConnectOnly(ProgressEvent* ev)
{
    return ftpMethod("LoginAfterConnectOnly", false, true, [&](LogBase& log) {
        if (asyncBusy(log)) {
            m_connectFailReason = 300;
            return false;
        }
        return connectInner(false, true, ev, log);
    });
}

bool ClsFtp2::Disconnect(ProgressEvent* ev)
{
    return ftpMethod("Disconnect", true, true, [&](LogBase& log) {
        ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        m_ftp.closeControlConnection(true, log, pmp.getPm());
        return true;
    });
}

bool ClsFtp2::ConvertToTls(ProgressEvent* ev)
{
    return ftpMethod("ConvertToTls", true, true, [&](LogBase& log) {
        logProgressState(ev, log);
        ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return m_ftp.authTls(*this, log, pmp.getPm());
    });
}

bool ClsFtp2::ClearControlChannel(ProgressEvent* ev)
{
    return ftpMethod("ClearControlChannel", true, true, [&](LogBase& log) {
        ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        bool ok = m_ftp.clearControlChannel(log, pmp.getPm());
        if (ok)
            log.LogInfo("Success.");
        return ok;
    });
}

bool ClsFtp2::CheckConnection(ProgressEvent* ev)
{
    return ftpMethod("CheckConnection", false, false, [&](LogBase& log) {
        ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        bool ok = m_ftp.isConnected(m_asyncInProgress.load(), pmp.getPm(), log);
        log.LogInfo(ok ? "Connected" : "Not connected.");
        return ok;
    });
}

bool ClsFtp2::get_IsConnected(ProgressEvent* ev) { return CheckConnection(ev); }

void ClsFtp2::SetSslCertRequirement(XString& name, XString& value)
{
    CritSecExitor lock(this);
    m_ftp.SetSslCertRequirement(name, value);
}

ClsCert* ClsFtp2::GetSslServerCert()
{
    ClsCert* result = nullptr;
    ftpMethod("GetSslServerCert", false, true, [&](LogBase& log) {
        Certificate* c = m_ftp.getRemoteServerCert(getSystemCertsPtr(), log);
        if (!c)
            return false;
        result = ClsCert::createFromCert(c, log);
        if (result)
            result->setSystemCerts(getSystemCertsPtr());
        return result != nullptr;
    });
    return result;
}

// ---------------------------------------------------------------- commands

namespace {

// A logged argument whose first word is PASS or ACCT shows only that word.
void logMaskedArg(LogBase& log, const char* name, XString& arg, bool bracketed)
{
    StringBuffer s;
    s.append(arg.getUtf8());
    StringBuffer word;
    const char* p = s.getString();
    while (*p == ' ')
        ++p;
    while (*p && *p != ' ')
        word.appendChar(*p++);
    if (word.equalsIgnoreCase("PASS") || word.equalsIgnoreCase("ACCT")) {
        word.append(" *");
        s.setString(word);
    }
    if (bracketed)
        log.LogBracketed(name, s.getString());
    else
        log.LogDataSb(name, s);
}

}  // namespace

#define VN_FTP_PM ProgressMonitorPtr pmp(ev, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0)

bool ClsFtp2::ChangeRemoteDir(XString& dir, ProgressEvent* ev)
{
    return ftpMethod("ChangeRemoteDir", true, true, [&](LogBase& log) {
        log.LogDataX("dir", dir);
        VN_FTP_PM;
        return m_ftp.changeWorkingDirUtf8(dir.getUtf8(), false, log, pmp.getPm());
    });
}

bool ClsFtp2::CreateRemoteDir(XString& dir, ProgressEvent* ev)
{
    return ftpMethod("CreateRemoteDir", true, true, [&](LogBase& log) {
        log.LogDataX("dir", dir);
        VN_FTP_PM;
        return m_ftp.createRemoteDirUtf8(dir.getUtf8(), log, pmp.getPm());
    });
}

bool ClsFtp2::RemoveRemoteDir(XString& dir, ProgressEvent* ev)
{
    return ftpMethod("RemoveRemoteDir", true, true, [&](LogBase& log) {
        log.LogBracketed("dir", dir.getUtf8());
        VN_FTP_PM;
        return m_ftp.removeRemoteDirUtf8(dir.getUtf8(), log, pmp.getPm());
    });
}

bool ClsFtp2::DeleteRemoteFile(XString& filename, ProgressEvent* ev)
{
    return ftpMethod("DeleteRemoteFile", true, true, [&](LogBase& log) {
        log.LogBracketed("filename", filename.getUtf8());
        VN_FTP_PM;
        return m_ftp.deleteFileUtf8(filename.getUtf8(), false, log, pmp.getPm());
    });
}

bool ClsFtp2::RenameRemoteFile(XString& existing, XString& newName, ProgressEvent* ev)
{
    return ftpMethod("RenameRemoteFile", true, true, [&](LogBase& log) {
        log.LogDataX("existingFilename", existing);
        log.LogDataX("newFilename", newName);
        VN_FTP_PM;
        return m_ftp.renameFileUtf8(existing.getUtf8(), newName.getUtf8(), log, pmp.getPm());
    });
}

bool ClsFtp2::GetCurrentRemoteDir(XString& out, ProgressEvent* ev)
{
    out.clear();
    return ftpMethod("GetCurrentRemoteDir", true, true, [&](LogBase& log) {
        VN_FTP_PM;
        StringBuffer dir;
        if (!m_ftp.pwd(false, dir, log, pmp.getPm()))
            return false;
        out.setFromSbUtf8(dir);
        return true;
    });
}

bool ClsFtp2::Site(XString& params, ProgressEvent* ev)
{
    return ftpMethod("Site", true, true, [&](LogBase& log) {
        VN_FTP_PM;
        return m_ftp.site(params.getUtf8(), log, pmp.getPm());
    });
}

bool ClsFtp2::Quote(XString& cmd, ProgressEvent* ev)
{
    return ftpMethod("Quote", true, true, [&](LogBase& log) {
        logMaskedArg(log, "cmd", cmd, false);
        VN_FTP_PM;
        return m_ftp.quote(cmd.getUtf8(), log, pmp.getPm());
    });
}

bool ClsFtp2::SendCommand(XString& cmd, XString& reply, ProgressEvent* ev)
{
    reply.clear();
    return ftpMethod("SendCommand", true, true, [&](LogBase& log) {
        StringBuffer line;
        line.append(cmd.getUtf8());
        line.trimTrailingCRLFs();
        XString shown;
        shown.setFromSbUtf8(line);
        logMaskedArg(log, "command", shown, false);
        VN_FTP_PM;
        SocketParams sp(pmp.getPm());
        int status = 0;
        StringBuffer r;
        // A raw command may move the server to another directory.
        m_ftp.m_dirEntriesHere = false;
        bool ok = m_ftp.simpleCommandUtf8(line.getString(), nullptr, false, 200, 299, status, r, sp, log);
        reply.setFromSbUtf8(r);
        log.LogDataLong("statusCode", status);
        return ok;
    });
}

bool ClsFtp2::Syst(XString& out, ProgressEvent* ev)
{
    out.clear();
    return ftpMethod("Syst", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        StringBuffer s;
        bool ok = m_ftp.syst(s, log, pmp.getPm());
        out.setFromSbUtf8(s);
        return ok;
    });
}

bool ClsFtp2::Feat(XString& out, ProgressEvent* ev)
{
    out.clear();
    return ftpMethod("Feat", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        StringBuffer s;
        bool ok = m_ftp.feat(m_proxyMethod != 0, s, log, pmp.getPm());
        out.setFromSbUtf8(s);
        return ok;
    });
}

bool ClsFtp2::Stat(XString& out, ProgressEvent* ev)
{
    out.clear();
    return ftpMethod("Stat", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        StringBuffer s;
        bool ok = m_ftp.stat(s, log, pmp.getPm());
        out.setFromSbUtf8(s);
        return ok;
    });
}

bool ClsFtp2::Noop(ProgressEvent* ev)
{
    return ftpMethod("Noop", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        return m_ftp.noop(log, pmp.getPm());
    });
}

bool ClsFtp2::SetTypeBinary(ProgressEvent* ev)
{
    return ftpMethod("SetTypeBinary", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        return m_ftp.setTransferMode(true, true, log, pmp.getPm());
    });
}

bool ClsFtp2::SetTypeAscii(ProgressEvent* ev)
{
    return ftpMethod("SetTypeAscii", true, false, [&](LogBase& log) {
        VN_FTP_PM;
        return m_ftp.setTransferMode(false, true, log, pmp.getPm());
    });
}

bool ClsFtp2::SetModeZ(ProgressEvent* ev)
{
    return ftpMethod("SetModeZ", true, true, [&](LogBase& log) {
        VN_FTP_PM;
        return m_ftp.setMode("Z", log, pmp.getPm());
    });
}

bool ClsFtp2::SetRemoteFileDateTime(VornSysTime& t, XString& remotePath, ProgressEvent* ev)
{
    return ftpMethod("SetRemoteFileDateTime", true, true, [&](LogBase& log) {
        log.LogSystemTime("DateTime", t);
        VN_FTP_PM;
        return m_ftp.setRemoteFileDateTime(t, remotePath, log, pmp.getPm());
    });
}

bool ClsFtp2::SetRemoteFileDt(ClsDateTime& dt, XString& remotePath, ProgressEvent* ev)
{
    return SetRemoteFileDateTime(dt.getVornSysTime(), remotePath, ev);
}

bool ClsFtp2::SetRemoteFileDateTimeStr(XString& date, XString& remotePath, ProgressEvent* ev)
{
    VornSysTime t;
    {
        CritSecExitor lock(this);
        LogContextExitor ctx(m_log, "SetRemoteFileDateTimeStr");
        if (!t.setFromRfc822String(date.getUtf8(), m_log))
            return false;
    }
    return SetRemoteFileDateTime(t, remotePath, ev);
}
