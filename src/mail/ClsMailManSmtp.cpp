// The mail manager's SMTP session: connect and login on demand, and the
// public methods that open, probe, reset and close the session, send a raw
// command over it, or test the settings on a throw-away connection.
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "mail/NoPercentScope.h"
#include "mail/ClsMailMan.h"
#include "net/SocketParams.h"

bool ClsMailMan::ensureSmtpSession(SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "ensureSmtpSession");
    if (!ensureSmtpConnection(sp, log))
        return false;
    if (m_smtp.isAuthenticated())
        return true;
    return ensureSmtpAuthenticated(sp, log);
}

bool ClsMailMan::ensureSmtpConnection(SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "ensureSmtpConnection");
    sp.initFlags();
    NoPercentScope np(sp.m_progressMonitor);
    log.LogDataSb("SmtpHost", m_smtp.m_host);
    log.LogDataLong("SmtpPort", m_smtp.m_port);
    log.LogDataX("SmtpUsername", m_smtp.m_login);
    log.LogDataLong("SmtpSsl", m_smtp.m_implicitTls ? 1 : 0);
    log.LogDataLong("StartTLS", m_smtp.m_startTls ? 1 : 0);
    if (m_smtp.m_port == 587 && m_smtp.m_implicitTls)
        log.LogInfo("Port 587 is the customary explicit SSL/TLS SMTP port.  For explicit SSL/TLS, set SmtpSsl equal "
                    "to 0/false, and set StartTLS equal to 1/true");
    autoFixSmtpSettings(log);
    m_smtp.setDsnParams(m_dsnNotify.getUtf8(), m_dsnEnvid.getUtf8(), m_dsnRet.getUtf8());
    bool ok = m_smtp.smtpConnect(*this, sp, log);
    m_connectFailReason = (int)sp.m_connectFailReason;
    return ok;
}

bool ClsMailMan::ensureSmtpAuthenticated(SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "ensureSmtpAuthenticated");
    sp.initFlags();
    NoPercentScope np(sp.m_progressMonitor);
    if (!m_smtp.m_authMethod.isEmpty())
        log.LogDataX("SmtpAuthMethod", m_smtp.m_authMethod);
    if (m_smtp.isAuthenticated()) {
        if (m_smtp.isConnected2(log))
            return true;
        if (!ensureSmtpConnection(sp, log))
            return false;
    }
    return m_smtp.smtpAuthenticate(*this, sp, log);
}

bool ClsMailMan::OpenSmtpConnection(ProgressEvent* progress)
{
    return runMethod("OpenSmtpConnection", [&](LogBase& log) {
        m_smtp.initSuccess();
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        bool ok = ensureSmtpSession(sp, log);
        if (!ok)
            log.LogError("Failed to connect to SMTP server");
        m_smtp.updateFinalError(ok);
        return ok;
    });
}

bool ClsMailMan::SmtpConnect(ProgressEvent* progress)
{
    return runMethod("SmtpConnect", [&](LogBase& log) {
        m_smtp.initSuccess();
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        bool ok = ensureSmtpConnection(sp, log);
        m_smtp.updateFinalError(ok);
        return ok;
    });
}

bool ClsMailMan::SmtpAuthenticate(ProgressEvent* progress)
{
    return runMethod("SmtpAuthenticate", [&](LogBase& log) {
        m_smtp.initSuccess();
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        bool ok = ensureSmtpAuthenticated(sp, log);
        m_smtp.updateFinalError(ok);
        return ok;
    });
}

bool ClsMailMan::SmtpReset(ProgressEvent* progress)
{
    return runMethodFrame("SmtpReset", false, [&](LogBase& log) {
        m_smtp.initSuccess();
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensureSmtpSession(sp, log)) {
            log.LogError("Failed to connect to SMTP server");
            m_smtp.updateFinalError(false);
            return false;
        }
        bool ok = m_smtp.smtpRset(log, pm.getPm());
        m_smtp.updateFinalError(ok);
        return ok;
    });
}

bool ClsMailMan::SmtpNoop(ProgressEvent* progress)
{
    return runMethodFrame("SmtpNoop", false, [&](LogBase& log) {
        m_smtp.initSuccess();
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensureSmtpSession(sp, log)) {
            log.LogError("Failed to connect to SMTP server");
            m_smtp.updateFinalError(false);
            return false;
        }
        bool ok = m_smtp.smtpNoop(log, pm.getPm());
        m_smtp.updateFinalError(ok);
        return ok;
    });
}

bool ClsMailMan::CloseSmtpConnection(ProgressEvent* progress)
{
    return runMethod("CloseSmtpConnection", [&](LogBase& log) {
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        if (m_smtp.isConnected2(log))
            m_smtp.smtpQuit(log, pm.getPm());
        SocketParams sp(pm.getPm());
        m_smtp.closeSmtpConnection(sp, log);
        return true;
    });
}

bool ClsMailMan::SmtpSendRawCommand(XString& command, XString& charset, bool base64, XString& response,
                                    ProgressEvent* progress)
{
    response.clear();
    return runMethodFrame("SmtpSendRawCommand", false, [&](LogBase& log) {
        m_smtp.initSuccess();
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        if (!ensureSmtpSession(sp, log)) {
            log.LogError("Failed to connect to SMTP server");
            m_smtp.updateFinalError(false);
            return false;
        }
        bool ok = m_smtp.smtpRawCommand(command, charset.getUtf8(), base64, response, log, pm.getPm());
        log.LogDataLong("lastSmtpStatus", m_smtp.m_lastStatus);
        log.LogDataX("smtpResponse", response);
        logSuccessFailure(ok);
        m_smtp.updateFinalError(ok);
        return ok;
    });
}

bool ClsMailMan::IsSmtpDsnCapable(ProgressEvent* progress)
{
    return runMethodFrame("IsSmtpDsnCapable", false, [&](LogBase& log) {
        m_smtp.initSuccess();
        autoFixSmtpSettings(log);
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        m_smtp.smtpConnectAndAuthenticate(true, *this, sp, log);
        return m_smtp.dsnSupported();
    });
}

bool ClsMailMan::verifySmtp(const char* name, bool connectOnly, ProgressEvent* progress)
{
    return runMethod(name, [&](LogBase& log) {
        if (!connectOnly) {
            if (m_smtp.m_login.isEmpty()) {
                log.LogError("SMTP username is empty.");
                return false;
            }
            if (m_smtp.m_password.isEmpty()) {
                log.LogError("SMTP password is empty.");
                return false;
            }
        }
        ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pm.getPm());
        autoFixSmtpSettings(log);
        SmtpConnImpl probe;
        probe.m_readTimeoutMs = m_smtp.m_readTimeoutMs;
        probe.m_allOrNone = m_smtp.m_allOrNone;
        probe.m_startTls = m_smtp.m_startTls;
        probe.m_implicitTls = m_smtp.m_implicitTls;
        probe.m_port = m_smtp.m_port;
        probe.m_host.setString(m_smtp.m_host);
        if (!connectOnly) {
            probe.m_login.copyFromX(m_smtp.m_login);
            probe.m_password.copyFromX(m_smtp.m_password);
            probe.m_accessToken.copyFromX(m_smtp.m_accessToken);
            probe.m_loginDomain.copyFromX(m_smtp.m_loginDomain);
            probe.m_authMethod.copyFromX(m_smtp.m_authMethod);
        }
        if (m_smtp.m_heloHostname.getSize())
            probe.m_heloHostname.setString(m_smtp.m_heloHostname);
        bool ok = probe.smtpConnectAndAuthenticate(connectOnly, *this, sp, log);
        if (!ok)
            sp.logSocketResults("initSmtp", log);
        // SmtpFailReason tells why the test failed, though the session stays.
        probe.updateFinalError(ok);
        m_smtp.m_failReason.setString(probe.m_failReason);
        return ok;
    });
}

bool ClsMailMan::VerifySmtpConnection(ProgressEvent* progress)
{
    return verifySmtp("VerifySmtpConnection", true, progress);
}

bool ClsMailMan::VerifySmtpLogin(ProgressEvent* progress) { return verifySmtp("VerifySmtpLogin", false, progress); }
