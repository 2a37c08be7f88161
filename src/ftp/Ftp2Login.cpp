// From no connection to a logged-in session whose features are known: the
// direct connect (implicit TLS, the greeting and its quirks), AUTH TLS or
// AUTH SSL with PBSZ 0 and PROT P (RFC 4217), the connect to an FTP proxy,
// USER/PASS/ACCT with S/KEY one-time passwords (RFC 2289), the nine proxy
// login methods, the type set after login, SYST and FEAT (RFC 2389).
#include "ftp/Ftp2.h"

#include <cstdio>
#include <cstring>

#include "core/Psdk.h"
#include "crypto/OneTimePassword.h"
#include "frame/LogBase.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "tls/clsTls.h"

namespace {

void quirksFromGreeting(Ftp2& e, const StringBuffer& greeting, LogBase& log)
{
    // That server takes the command line's bytes as they come: FF FF would
    // stay two bytes of the name.
    e.m_rawControlBytes = greeting.containsSubstring("(vsFTPd ");
    if (greeting.containsSubstringNoCase("SecurePortal2000") || greeting.containsSubstring(" TANDEM"))
        e.m_ignoreReplySize = true;
    if (greeting.containsSubstringNoCase(" ProFTPD "))
        e.m_isProFtpd = true;
    if (greeting.containsSubstringNoCase("GIS FTP Server (java -1")) {
        log.LogInfo("Skipping the TYPE I command that is normally sent after login.");
        e.m_skipTypeAfterLogin = true;
    }
}

// "user@host" with ":port" when the port is not 21.
void appendHostPort(StringBuffer& out, const StringBuffer& host, int port, bool always)
{
    out.append(host);
    if (always || port != 21) {
        out.appendChar(':');
        out.append(port);
    }
}

// The S/KEY challenge "otp-<alg> <count> <seed>" of a USER reply.
bool parseOtpChallenge(const StringBuffer& reply, StringBuffer& alg, int& count, StringBuffer& seed)
{
    if (!(reply.containsSubstringNoCase("otp-md") || reply.containsSubstringNoCase("otp-sha1")))
        return false;
    if (!reply.containsSubstringNoCase("required for skey"))
        return false;
    const char* p = std::strstr(reply.getString(), "otp-md");
    if (!p)
        p = std::strstr(reply.getString(), "otp-sha1");
    if (!p)
        return false;
    char a[40];
    char s[80];
    int n = 0;
    if (std::sscanf(p, "%39s %d %79s", a, &n, s) != 3)
        return false;
    alg.setString(a);
    count = n;
    seed.setString(s);
    return true;
}

}  // namespace

bool Ftp2::ftpConnect(_clsTls& tls, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "ftpConnect");
    sp.initFlags();
    m_connectVerified = false;
    m_setTimeMethod = 0;
    // A new session starts in the login directory.
    m_dirEntriesHere = false;
    if (m_controlSocket)
        m_controlSocket->forcefulClose2(log);
    else {
        m_controlSocket = Socket2::createNewSocket2(0);
        if (!m_controlSocket)
            return false;
        m_controlSocket->incRefCount();
    }
    m_controlSocket->put_IdleTimeoutMs(m_idleTimeoutMs);
    m_modeZActive = false;
    m_sessionLog.clear();
    log.LogDataSb("Hostname", m_hostname);
    log.LogDataLong("Port", m_port);
    if (m_ssl)
        log.LogInfo("Connecting via SSL/TLS");
    log.LogDataLong("IdleTimeoutMs", (long)m_idleTimeoutMs);
    sp.m_engineFlag = true;
    sp.m_noDelayHint = true;

    bool ok = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_greeting.clear();
        m_controlTlsSession.clearSessionInfo();
        if (!m_controlSocket) {
            m_controlSocket = Socket2::createNewSocket2(0);
            if (!m_controlSocket)
                return false;
            m_controlSocket->incRefCount();
        }
        if (!m_controlSocket->socket2Connect(m_hostname.getString(), m_port, m_ssl, tls, m_idleTimeoutMs, sp,
                                            log)) {
            log.LogDataLong("ConnectFailReason", (long)sp.m_connectFailReason);
            return false;
        }
        m_controlSocket->getSslSessionInfo(m_controlTlsSession);
        m_controlSocket->setTcpNoDelay(true, log);
        m_controlSocket->logSocketOptions(log);
        m_controlSocket->SetKeepAlive(true, log);

        int status = 0;
        StringBuffer reply;
        bool readOk = readGreeting(tls, status, reply, sp, log);
        m_greeting.append(reply);
        if (readOk && status == 221 && attempt == 0) {
            log.LogInfo("Retrying after 221 initial response...");
            m_controlSocket->forcefulClose2(log);
            Psdk::sleepMs(50);
            m_sessionLog.clear();
            continue;
        }
        if (!readOk) {
            // A server that never finished its greeting gets no drain.
            if (status < 200 || status > 299)
                sp.m_connectFailReason = 200;
            m_controlSocket->forcefulClose2(log);
            ok = false;
        }
        else if (status < 200 || status > 299) {
            sp.m_connectFailReason = 200;
            m_controlSocket->sockClose(true, true, m_idleTimeoutMs, log, sp.m_progressMonitor);
            ok = false;
        }
        else {
            m_connectVerified = true;
            ok = readOk;
        }
        log.LogDataLong("initialStatus", status);
        log.LogDataSb("initialResponse", m_greeting);
        quirksFromGreeting(*this, m_greeting, log);
        break;
    }
    if (ok && (m_authTls || m_authSsl)) {
        log.LogInfo("converting to secure connection...");
        if (authTls(tls, log, sp.m_progressMonitor))
            log.LogInfo("successfully converted to secure connection...");
        else {
            sp.m_connectFailReason = 201;
            ok = false;
        }
    }
    return ok;
}

bool Ftp2::authTls(_clsTls& tls, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "authTls");
    m_authTlsDone = false;
    SocketParams sp(pm);
    int status = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("AUTH", m_authTls ? "TLS" : "SSL", false, 200, 399, status, reply, sp, log))
        return false;
    m_controlTlsSession.clearSessionInfo();
    if (!m_controlSocket) {
        log.LogError("Not connected.");
        return false;
    }
    if (!m_controlSocket->convertToTls(nullptr, tls, m_idleTimeoutMs, sp, log)) {
        log.LogError("Failed to convert channel to SSL/TLS");
        return false;
    }
    m_controlSocket->getSslSessionInfo(m_controlTlsSession);
    m_authTlsDone = true;
    if (!simpleCommandUtf8("PBSZ", "0", false, 0, 999, status, reply, sp, log))
        return false;
    bool ok = simpleCommandUtf8("PROT", "P", false, 0, 999, status, reply, sp, log);
    if (reply.containsSubstringNoCase("Fallback"))
        log.LogInfo("Server chooses to fallback to unencrypted channel..");
    return ok;
}

bool Ftp2::ftpProxyConnect(_clsTls& tls, XString& proxyHost, int proxyPort, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "ProxyConnect");
    sp.initFlags();
    m_connectVerified = false;
    if (m_controlSocket) {
        LogNull nolog;
        m_controlSocket->sockClose(false, true, m_idleTimeoutMs, nolog, nullptr);
    }
    else {
        m_controlSocket = Socket2::createNewSocket2(0);
        if (!m_controlSocket)
            return false;
        m_controlSocket->incRefCount();
    }
    m_controlSocket->put_IdleTimeoutMs(m_idleTimeoutMs);
    m_sessionLog.clear();
    log.LogDataX("proxyHostname", proxyHost);
    log.LogDataLong("port", proxyPort);
    if (m_ssl)
        log.LogInfo("Connecting via SSL/TLS");
    log.LogDataLong("connectTimeoutMs", tls.get_ConnectTimeoutMs());
    log.LogDataLong("idleTimeoutMs", (long)m_idleTimeoutMs);
    sp.m_engineFlag = true;
    sp.m_noDelayHint = true;
    if (!m_controlSocket->socket2Connect(proxyHost.getUtf8(), proxyPort, m_ssl, tls, m_idleTimeoutMs, sp, log)) {
        log.LogDataLong("ConnectFailReason", (long)sp.m_connectFailReason);
        return false;
    }
    m_controlSocket->setTcpNoDelay(true, log);
    m_controlSocket->SetKeepAlive(true, log);
    int status = 0;
    StringBuffer reply;
    bool readOk = readGreeting(tls, status, reply, sp, log);
    if (!readOk || status < 200 || status > 299) {
        sp.m_connectFailReason = 200;
        // A server that never finished its greeting gets no drain.
        if (readOk)
            m_controlSocket->sockClose(true, true, m_idleTimeoutMs, log, sp.m_progressMonitor);
        else
            m_controlSocket->forcefulClose2(log);
        return false;
    }
    m_connectVerified = true;
    return true;
}

bool Ftp2::readGreeting(_clsTls& tls, int& status, StringBuffer& reply, SocketParams& sp, LogBase& log)
{
    // The whole greeting, however it trickles in, within one budget.
    ReplyDeadlineScope phase(m_controlSocket,
                             SocketParams::phaseBudgetMs((uint32_t)tls.get_ConnectTimeoutMs(), m_idleTimeoutMs));
    return readCommandResponse(false, status, reply, sp, log);
}

bool Ftp2::Login(LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "Login");
    m_loginVerified = false;
    SocketParams sp(pm);
    int status = 0;
    StringBuffer reply;
    simpleCommandUtf8("USER", m_username.getUtf8(), false, 0, 999, status, reply, sp, log);
    if (status >= 200 && status <= 299) {
        m_loginVerified = true;
        return afterSuccessfulLogin(log, pm);
    }
    if (status < 300 || status > 399)
        return false;

    StringBuffer alg, seed;
    int count = 0;
    bool challenge = parseOtpChallenge(reply, alg, count, seed);
    if (challenge) {
        log.LogDataSb("OtpAlgorithm", alg);
        log.LogDataLong("OtpCount", count);
        log.LogDataSb("OtpSeed", seed);
    }

    XString password;
    password.secure = true;
    if (!m_ftpPassword.getSecStringX(m_passwordKey, password, log))
        return false;
    StringBuffer response;
    if (challenge) {
        log.LogInfo("Using OTP...");
        const char* hash = "md5";
        if (alg.equalsIgnoreCase("otp-sha1"))
            hash = "sha1";
        else if (alg.equalsIgnoreCase("otp-md4"))
            hash = "md4";
        OneTimePassword::calculateOtp(password.getAnsi(), seed.getString(), count, hash, response);
    }
    else
        response.append(password.getUtf8());

    bool sent = simpleCommandUtf8("PASS", response.getString(), false, 0, 999, status, reply, sp, log);
    response.secureClear();
    if (!sent)
        return false;
    if (status >= 200 && status <= 299) {
        m_loginVerified = true;
        return afterSuccessfulLogin(log, pm);
    }
    if (status < 300 || status > 399)
        return false;
    if (!simpleCommandUtf8("ACCT", m_account.getUtf8(), false, 200, 299, status, reply, sp, log))
        return false;
    m_loginVerified = true;
    return afterSuccessfulLogin(log, pm);
}

bool Ftp2::sendUserPassUtf8(const char* user, const char* password, const char* account, LogBase& log,
                            ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "sendUserPass");
    m_lastReply.clear();
    SocketParams sp(pm);
    int status = 0;
    StringBuffer reply;
    simpleCommandUtf8("USER", user ? user : "", false, 0, 999, status, reply, sp, log);
    if (status >= 200 && status <= 299)
        return true;
    if (status < 300 || status > 399)
        return false;
    simpleCommandUtf8("PASS", password, false, 0, 999, status, reply, sp, log);
    if (status >= 200 && status <= 299)
        return true;
    if (status < 300 || status > 399)
        return false;
    return simpleCommandUtf8("ACCT", account, false, 200, 299, status, reply, sp, log);
}

bool Ftp2::LoginProxy(int method, XString& proxyUser, XString& proxyPassword, LogBase& log, ProgressMonitor* pm)
{
    m_loginVerified = false;
    if (method < 1 || method > 9)
        return false;
    char name[16];
    std::snprintf(name, sizeof(name), "LoginProxy%d", method);
    LogContextExitor ctx(log, name);

    XString password;
    password.secure = true;
    m_ftpPassword.getSecStringX(m_passwordKey, password, log);
    const char* U = m_username.getUtf8();
    const char* P = password.getUtf8();
    const char* PU = proxyUser.getUtf8();
    const char* PP = proxyPassword.getUtf8();

    auto trimmed = [](const char* s) {
        StringBuffer sb;
        sb.append(s);
        sb.trim2();
        return sb;
    };

    bool ok = false;
    StringBuffer u;
    switch (method) {
    case 1:
        ok = sendUserPassUtf8(PU, PP, nullptr, log, pm) &&
             simpleCommand("SITE", m_hostname.getString(), false, 200, 299, log, pm) &&
             sendUserPassUtf8(U, P, nullptr, log, pm);
        break;
    case 2:
        u.append(U);
        u.appendChar('@');
        appendHostPort(u, m_hostname, m_port, false);
        ok = sendUserPassUtf8(u.getString(), P, nullptr, log, pm);
        break;
    case 3:
        if (!sendUserPassUtf8(PU, PP, nullptr, log, pm))
            break;
        u.append(trimmed(U));
        u.appendChar('@');
        appendHostPort(u, m_hostname, m_port, false);
        u.trim2();
        ok = sendUserPassUtf8(u.getString(), P, nullptr, log, pm);
        break;
    case 4: {
        u.append(trimmed(U));
        u.appendChar('@');
        u.append(m_hostname);
        u.trim2();
        if (m_port != 21) {
            u.appendChar(':');
            u.append(m_port);
        }
        u.appendChar(' ');
        u.append(PU);
        u.trim2();
        ok = sendUserPassUtf8(u.getString(), P, PP, log, pm);
        break;
    }
    case 5:
        ok = sendUserPassUtf8(PU, PP, nullptr, log, pm) &&
             simpleCommand("OPEN", m_hostname.getString(), false, 200, 399, log, pm) &&
             sendUserPassUtf8(U, P, nullptr, log, pm);
        break;
    case 6:
        u.append(trimmed(PU));
        u.appendChar('@');
        u.append(m_hostname);
        u.trim2();
        ok = sendUserPassUtf8(u.getString(), nullptr, nullptr, log, pm) && sendUserPassUtf8(U, P, nullptr, log, pm);
        break;
    case 7: {
        StringBuffer arg;
        appendHostPort(arg, m_hostname, m_port, true);
        ok = sendUserPassUtf8(PU, PP, nullptr, log, pm) &&
             simpleCommand("SITE", arg.getString(), false, 200, 299, log, pm) &&
             sendUserPassUtf8(U, P, nullptr, log, pm);
        break;
    }
    case 8: {
        u.append(U);
        u.appendChar('@');
        u.append(PU);
        u.appendChar('@');
        appendHostPort(u, m_hostname, m_port, false);
        StringBuffer pw;
        pw.append(P);
        pw.appendChar('@');
        pw.append(PP);
        ok = sendUserPassUtf8(u.getString(), pw.getString(), nullptr, log, pm);
        pw.secureClear();
        break;
    }
    case 9:
        ok = sendUserPassUtf8(PU, PP, nullptr, log, pm) && sendUserPassUtf8(U, P, nullptr, log, pm);
        break;
    }
    m_loginVerified = ok;
    if (!ok)
        return false;
    return afterSuccessfulLogin(log, pm);
}

bool Ftp2::afterSuccessfulLogin(LogBase& log, ProgressMonitor* pm)
{
    log.LogInfo("FTP authentication successful.");
    if (m_skipTypeAfterLogin) {
        log.LogInfo("Skipping mode selection, authentication is successful.");
        m_typeIsBinary = true;
        return true;
    }
    return setTransferMode(m_binaryMode, true, log, pm);
}

bool Ftp2::syst(StringBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    out.clear();
    m_systReply.clear();
    LogContextExitor ctx(log, "syst");
    SocketParams sp(pm);
    int status = 0;
    StringBuffer reply;
    if (!simpleCommandUtf8("SYST", nullptr, false, 200, 299, status, reply, sp, log))
        return false;
    if (reply.containsSubstringNoCase("UNIX Type: L8 Version: BSD-44"))
        m_systIsBsd44 = true;
    const char* p = std::strchr(reply.getString(), ' ');
    if (p) {
        while (*p == ' ')
            ++p;
        out.append(p);
    }
    m_systReply.append(out);
    return true;
}

bool Ftp2::feat(bool throughProxy, StringBuffer& reply, LogBase& log, ProgressMonitor* pm)
{
    SocketParams sp(pm);
    int status = 0;
    if (!simpleCommandUtf8("FEAT", nullptr, false, 200, 299, status, reply, sp, log))
        return false;
    setFeatures(throughProxy, reply);
    return true;
}

void Ftp2::setFeatures(bool throughProxy, const StringBuffer& reply)
{
    m_featReply.setString(reply);
    m_dirListingCharset.setString("ansi");
    m_commandCharset.setString("ansi");
    m_hasSize = m_hasRestart = m_hasMdtm = m_hasMlst = m_hasMlsd = m_hasXcrc = m_hasModeZ = m_hasMfmt = false;
    if (reply.containsSubstringNoCase("UTF8")) {
        m_dirListingCharset.setString("utf-8");
        m_commandCharset.setString("utf-8");
        m_hasUtf8 = true;
    }
    if (reply.containsSubstring("EPSV") && m_autoSetUseEpsv && !throughProxy && !m_useEpsvSetByApp)
        m_useEpsv = true;
    if (reply.containsSubstring("MDTM"))
        m_hasMdtm = true;
    if (reply.containsSubstring("MFMT"))
        m_hasMfmt = true;
    if (reply.containsSubstring("MLST"))
        m_hasMlst = m_hasMlsd = true;
    if (reply.containsSubstring("MLSD"))
        m_hasMlsd = true;
    if (reply.containsSubstring("XCRC"))
        m_hasXcrc = true;
    if (reply.containsSubstring("MODE Z"))
        m_hasModeZ = true;
    if (reply.containsSubstring("REST STREAM"))
        m_hasRestart = true;
    if (reply.containsSubstring("SIZE"))
        m_hasSize = true;
}
