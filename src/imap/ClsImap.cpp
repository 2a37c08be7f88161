// ClsImap: construction, properties, the state checks, connecting with the
// port checks and AutoFix, login, logout, selecting and closing mailboxes,
// CAPABILITY and NOOP, the SSH tunnel, and the mailbox-name encoding.
#include "imap/ClsImap.h"

#include <cstring>
#include <new>

#include "cert/ClsCert.h"
#include "cert/ClsXmlCertVault.h"
#include "cert/SystemCerts.h"
#include "pubkey/ClsPrivateKey.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "imap/ImapResultSet.h"
#include "net/ClsSocket.h"
#include "net/SocketParams.h"
#include "ssh/ClsSshKey.h"

namespace {

const char kAutoFixHint[] = "To prevent auto-fix, set the AutoFix property = False/0";
// The web-mail provider whose IMAP service is TLS only and uses "/" between
// mailbox names.
const char kTlsOnlyImapHost[] = "imap.gmail.com";
const char kTlsOnlyImapDomain[] = "gmail.com";
// Hosts of the provider that refuses a quoted password with quotes or
// backslashes in LOGIN (PLAIN carries it unchanged).
const char kPlainOnlyHostSuffix[] = ".mail.yahoo.com";

// A response code's value that is one nz-number (RFC 3501: UIDNEXT and
// UIDVALIDITY); 0 and false otherwise.
bool numberOf(const StringBuffer& text, uint32_t& out)
{
    out = 0;
    const char* p = text.getString();
    if (*p < '0' || *p > '9')
        return false;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9' && v <= 0xFFFFFFFFull)
        v = v * 10 + (uint64_t)(*p++ - '0');
    if (v > 0xFFFFFFFFull || *p)
        return false;
    out = (uint32_t)v;
    return true;
}

}  // namespace

ClsImap::ClsImap()
    : m_connectedBefore(false),
      m_autoFix(true),
      m_port(143),
      m_appendSeen(true),
      m_appendUid(0),
      m_loggedIn(false),
      m_authMethod("LOGIN"),
      m_examineMode(false),
      m_selected(false),
      m_uidNext(0),
      m_uidValidity(0),
      m_separatorChar("."),
      m_searchCharset("UTF-8")
{
}

ClsImap::~ClsImap() {}

ClsImap* ClsImap::createNewCls() { return new (std::nothrow) ClsImap(); }

void ClsImap::put_SoRcvBuf(int n)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "put_SoRcvBuf");
    _clsTcp::put_SoRcvBuf(n);
    m_imap.setSoRcvBuf(n, m_log);
}

void ClsImap::put_SoSndBuf(int n)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "put_SoSndBuf");
    _clsTcp::put_SoSndBuf(n);
    m_imap.setSoSndBuf(n, m_log);
}

void ClsImap::dotNetDispose()
{
    CritSecExitor lock(this);
    clearSelection();
    m_connectedToHost.clear();
    m_imap.closeImapSocket();
}

// ---- properties ----

void ClsImap::get_AuthMethod(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_authMethod);
}

void ClsImap::put_AuthMethod(XString& s)
{
    CritSecExitor lock(this);
    m_authMethod.setString(s.getUtf8());
}

void ClsImap::get_AuthzId(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_authzId);
}

void ClsImap::put_AuthzId(XString& s)
{
    CritSecExitor lock(this);
    m_authzId.copyFromX(s);
}

void ClsImap::get_ConnectedToHost(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_connectedToHost);
}

void ClsImap::get_Domain(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_domain);
}

void ClsImap::put_Domain(XString& s)
{
    CritSecExitor lock(this);
    m_domain.copyFromX(s);
}

void ClsImap::get_SshKnownHostKey(XString& out)
{
    CritSecExitor lock(this);
    m_sshSettings.getKnownHostKey(out);
}

void ClsImap::put_SshKnownHostKey(XString& s)
{
    CritSecExitor lock(this);
    m_sshSettings.setKnownHostKey(s);
}

void ClsImap::get_LastAppendedMime(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer sb;
    m_imap.getLastAppendedMime(sb);
    out.setFromSbUtf8(sb);
}

void ClsImap::get_LastCommand(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer sb;
    m_imap.getLastCommand(sb);
    out.setFromSbUtf8(sb);
}

void ClsImap::get_LastIntermediateResponse(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer sb;
    m_imap.getLastIntermediateResponse(sb);
    out.setFromSbUtf8(sb);
}

void ClsImap::get_LastResponse(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_lastResponse);
}

void ClsImap::get_LastResponseCode(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_lastResponseCode);
}

void ClsImap::get_LoggedInUser(XString& out)
{
    CritSecExitor lock(this);
    syncSessionState();
    out.setFromSbUtf8(m_loggedInUser);
}

void ClsImap::get_SearchCharset(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "get_SearchCharset");
    out.setFromSbUtf8(m_searchCharset);
}

void ClsImap::put_SearchCharset(XString& s)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "put_SearchCharset");
    m_searchCharset.setString(s.getUtf8());
    m_searchCharset.trim2();
    m_searchCharset.toUpperCase();
}

void ClsImap::get_SelectedMailbox(XString& out)
{
    CritSecExitor lock(this);
    syncSessionState();
    out.setFromSbUtf8(m_selectedMailbox);
}

void ClsImap::put_SendBufferSize(int n)
{
    CritSecExitor lock(this);
    if (n <= 0)
        n = 65535;
    else if (n > 3000000)
        n = 3000000;
    else if (n < 300)
        n = 300;
    m_imap.m_sendBufferSize = (uint32_t)n;
}

void ClsImap::get_SeparatorChar(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_separatorChar.getSize() ? m_separatorChar.getString() : ".");
}

void ClsImap::put_SeparatorChar(XString& s)
{
    CritSecExitor lock(this);
    m_separatorChar.setString(s.getUtf8());
    m_separatorChar.trim2();
}

void ClsImap::get_SessionLog(XString& out)
{
    CritSecExitor lock(this);
    out.setFromSbUtf8(m_imap.getSessionLog());
}

bool ClsImap::get_SslServerCertVerified()
{
    CritSecExitor lock(this);
    return m_imap.getRemoteServerCertVerified();
}

int ClsImap::get_UidNext()
{
    CritSecExitor lock(this);
    syncSessionState();
    return (int)m_uidNext;
}

int ClsImap::get_UidValidity()
{
    CritSecExitor lock(this);
    syncSessionState();
    return (int)m_uidValidity;
}

void ClsImap::ClearSessionLog()
{
    CritSecExitor lock(this);
    m_imap.clearSessionLog();
}

// ---- state ----

void ClsImap::clearSelection()
{
    m_selected = false;
    m_selectedMailbox.clear();
    m_uidNext = 0;
    m_uidValidity = 0;
}

void ClsImap::clearSessionState()
{
    clearSelection();
    m_loggedInUser.clear();
    m_loggedIn = false;
    m_imap.m_sessionLost = false;
}

void ClsImap::syncSessionState()
{
    if (m_imap.m_sessionLost)
        clearSessionState();
}

bool ClsImap::isConnected(LogBase& log)
{
    CritSecExitor lock(this);
    syncSessionState();
    return m_imap.isImapConnected(log);
}

bool ClsImap::IsLoggedIn()
{
    CritSecExitor lock(this);
    syncSessionState();
    return m_loggedInUser.getSize() != 0 || m_loggedIn || m_authMethod.equalsIgnoreCase("NONE");
}

bool ClsImap::authenticated(LogBase& log)
{
    return isConnected(log) && IsLoggedIn();
}

bool ClsImap::ensureAuthenticatedState(LogBase& log)
{
    if (!isConnected(log)) {
        log.LogError("Not connected to an IMAP server.");
        log.LogError("Not in the authenticated state");
        return false;
    }
    if (!IsLoggedIn()) {
        log.LogError("Connected to an IMAP server, but not logged in.");
        log.LogError("Not in the authenticated state");
        return false;
    }
    return true;
}

bool ClsImap::inSelectedState(LogBase& log)
{
    if (!authenticated(log)) {
        log.LogError("Not authenticated, but need to be authenticated with a mailbox selected.");
        return false;
    }
    return m_selected;
}

bool ClsImap::ensureSelectedState(LogBase& log)
{
    if (!ensureAuthenticatedState(log))
        return false;
    if (!inSelectedState(log)) {
        log.LogError("Not in the selected state");
        return false;
    }
    return true;
}

bool ClsImap::IsConnected()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "IsConnected");
    return isConnected(m_log);
}

bool ClsImap::CheckConnection()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "CheckConnection");
    bool up = isConnected(m_log);
    m_log.LogInfo(up ? "Connected" : "Not connected");
    return up;
}

// ---- responses ----

void ClsImap::setLastResponse(const StringBuffer& text)
{
    m_lastResponse.setString(text);
    setLastResponseCode();
}

void ClsImap::setLastResponseCode()
{
    m_lastResponseCode.clear();
    const char* open = std::strchr(m_lastResponse.getString(), '[');
    if (open) {
        const char* close = std::strchr(open + 1, ']');
        if (close)
            m_lastResponseCode.appendN(open + 1, (unsigned)(close - open - 1));
    }
}

void ClsImap::setLastResponse(ExtPtrArraySb& lines)
{
    // Sized first and moved in, so a long response is held once.
    unsigned long long total = 0;
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer* sb = lines.sbAt(i);
        if (sb)
            total += sb->getSize() + 2;
    }
    StringBuffer all;
    if (total < 0xFFFFFFFFull)
        all.expectNumBytes((unsigned)total);
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer* sb = lines.sbAt(i);
        if (!sb)
            continue;
        all.append(*sb);
        if (!sb->endsWith("\r\n"))
            all.append("\r\n");
    }
    if (all.endsWith("\r\n"))
        all.shorten(2);
    m_lastResponse.takeSb(all);
    setLastResponseCode();
}

void ClsImap::clearLastResponse()
{
    m_lastResponse.clear();
    m_lastResponseCode.clear();
}

bool ClsImap::finishCommand(bool completed, ImapResultSet& rs, const char* responseName, LogBase& log)
{
    setLastResponse(rs.getArray2());
    if (!completed)
        return false;
    if (rs.isOK(true, log))
        return true;
    log.LogDataSb_copyTrim(responseName, m_lastResponse);
    return false;
}

// ---- connecting ----

void ClsImap::autoFixConnectSettings(XString& host, LogBase& log)
{
    if (m_port == 110) {
        m_port = 143;
        log.LogInfo("AutoFix: Port 110 is for POP3.  Using standard IMAP port 143.");
        log.LogInfo(kAutoFixHint);
    } else if (m_port == 995) {
        m_port = 993;
        log.LogInfo("AutoFix: Port 995 is for POP3 over SSL/TLS.  Using standard IMAP SSL/TLS port 993.");
        log.LogInfo(kAutoFixHint);
    }
    if (m_port == 143) {
        if (m_imap.getSsl()) {
            log.LogInfo("AutoFix: IMAP port 143 is traditionally NOT for implicit SSL/TLS.");
            log.LogInfo(kAutoFixHint);
        }
        m_imap.setSsl(false);
    }
    if (m_port == 993) {
        if (m_imap.getStartTls() || !m_imap.getSsl()) {
            log.LogInfo("AutoFix: IMAP port 993 is traditionally for implicit SSL/TLS.");
            log.LogInfo(kAutoFixHint);
        }
        m_imap.setSsl(true);
        m_imap.setStartTls(false);
    }
    StringBuffer h(host.getUtf8());
    h.trim2();
    if (h.equalsIgnoreCase(kTlsOnlyImapHost) && m_port == 143) {
        log.LogError("This IMAP server does not allow unencrypted connections; auto-fixing the settings to "
                     "implicit TLS on port 993.");
        log.LogInfo(kAutoFixHint);
        m_port = 993;
        m_imap.setSsl(true);
        m_imap.setStartTls(false);
    }
}

bool ClsImap::Connect(XString& host, ProgressEvent* progress)
{
    return runMethod("Connect_Imap", [&](LogBase& log) {
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return connectInner(host, pmp.getPm(), log);
    });
}

bool ClsImap::connectInner(XString& host, ProgressMonitor* pm, LogBase& log)
{
    if (m_autoFix)
        autoFixConnectSettings(host, log);
    if (m_connectedBefore)
        m_imap.ensureImapDisconnect(pm);
    m_connectedBefore = true;
    // A login and a selection belong to the connection they were made on.
    clearSessionState();
    m_connectedToHost.clear();
    const char* portError = nullptr;
    switch (m_port) {
    case 25: portError = "Port 25 is the SMTP port, not IMAP."; break;
    case 110: portError = "Port 110 is the POP3 port, not IMAP."; break;
    case 995: portError = "Port 995 is the POP3 SSL/TLS port, not IMAP."; break;
    case 465: portError = "Port 465 is the SMTP SSL/TLS port, not IMAP."; break;
    case 587: portError = "Port 587 is the SMTP port, not IMAP."; break;
    default: break;
    }
    if (portError) {
        log.LogError(portError);
        log.LogError("An IMAP client must connect to the IMAP service.  (The client and server must speak the same "
                     "protocol.)");
        return false;
    }
    StringBuffer h(host.getUtf8());
    h.trim2();
    bool tlsOnlyProvider = h.containsSubstringNoCase(kTlsOnlyImapDomain);
    if (m_port == 993 && !m_imap.getSsl()) {
        if (tlsOnlyProvider)
            m_imap.setSsl(true);
        else
            log.LogInfo("Warning: Port 993 is normally SSL. Set the imap.Ssl property = True");
    }
    if (tlsOnlyProvider)
        m_separatorChar.setString("/");
    m_greeting.clear();
    SocketParams sp(pm);
    bool ok = m_imap.connectToImapServer(h.getString(), m_port, m_greeting, *this, sp, log);
    m_connectFailReason = (int)sp.m_connectFailReason;
    if (ok)
        m_connectedToHost.setString(h);
    else
        log.LogError("connect failed.");
    setLastResponse(m_greeting);
    if (m_lastResponse.endsWith("\r\n"))
        m_lastResponse.shorten(2);
    return ok;
}

bool ClsImap::Disconnect(ProgressEvent* progress)
{
    return runMethodFrame("Disconnect", false, [&](LogBase& log) {
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        clearSelection();
        m_connectedToHost.clear();
        m_imap.imapDisconnect(log, pmp.getPm());
        m_loggedInUser.clear();
        return true;
    });
}

bool ClsImap::Logout(ProgressEvent* progress)
{
    return runMethodFrame("Logout", false, [&](LogBase& log) {
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        clearSelection();
        m_loggedInUser.clear();
        m_logoutResponse.clear();
        bool ok = m_imap.logout(m_logoutResponse, pmp.getPm(), log);
        setLastResponse(m_logoutResponse);
        return ok;
    });
}

// ---- login ----

bool ClsImap::Login(XString& login, XString& password, ProgressEvent* progress)
{
    password.secure = true;
    return runMethod("Login", [&](LogBase& log) {
        log.LogDataX("login", login);
        if (!isConnected(log)) {
            log.LogError("Not connected to an IMAP server.");
            return false;
        }
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return loginInner(login, password, pmp.getPm(), log);
    });
}

bool ClsImap::loginInner(XString& login, XString& password, ProgressMonitor* pm, LogBase& log)
{
    if (m_connectedToHost.endsWithIgnoreCase(kPlainOnlyHostSuffix) && m_authMethod.equalsIgnoreCase("LOGIN")) {
        StringBuffer p(password.getUtf8());
        if (p.containsChar('"') || p.containsChar('\\'))
            m_authMethod.setString("PLAIN");
        p.secureClear();
    }
    m_loggedIn = false;
    if (m_authMethod.equalsIgnoreCase("NONE")) {
        log.LogInfo("The app chose to bypass authentication...");
        m_loggedIn = true;
        return true;
    }
    if (m_authMethod.equalsIgnoreCase("CRAM-MD5"))
        return authenticateCramMd5(login, password, log, pm);
    if (m_authMethod.equalsIgnoreCase("PLAIN"))
        return authenticatePlain(login, password, log, pm);
    if (m_authMethod.containsSubstringNoCase("OAUTH2"))
        return authenticateXOAuth2(login, password, pm, log);
    if (m_authMethod.equalsIgnoreCase("NTLM"))
        return authenticateNTLM(login, password, m_domain, log, pm);
    return authenticateLogin(login, password, pm, log);
}

bool ClsImap::finishLogin(bool sent, ImapResultSet& rs, XString& login, LogBase& log)
{
    setLastResponse(rs.getArray2());
    bool ok = sent && rs.isOK(true, log);
    if (ok)
        m_loggedInUser.setString(login.getUtf8());
    return ok;
}

bool ClsImap::finishLoginText(bool ok, const StringBuffer& response, XString& login)
{
    setLastResponse(response);
    if (ok)
        m_loggedInUser.setString(login.getUtf8());
    return ok;
}

bool ClsImap::authenticateLogin(XString& login, XString& password, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "authenticateLogin");
    password.secure = true;
    m_loggedInUser.clear();
    ImapResultSet rs;
    bool sent = m_imap.loginImap(login, password, rs, log, pm);
    return finishLogin(sent, rs, login, log);
}

bool ClsImap::authenticatePlain(XString& login, XString& password, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "authenticatePlain");
    password.secure = true;
    m_loggedInUser.clear();
    ImapResultSet rs;
    bool sent = m_imap.authenticatePlain(m_authzId, login, password, rs, log, pm);
    return finishLogin(sent, rs, login, log);
}

bool ClsImap::authenticateXOAuth2(XString& login, XString& token, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "authenticateXOAuth2");
    token.secure = true;
    m_loggedInUser.clear();
    ImapResultSet rs;
    bool sent = m_imap.xoauth2Imap(login, token, rs, log, pm);
    return finishLogin(sent, rs, login, log);
}

bool ClsImap::authenticateCramMd5(XString& login, XString& password, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "authenticateCramMd5");
    password.secure = true;
    m_loggedInUser.clear();
    StringBuffer response;
    bool ok = m_imap.authenticateCramMd5(login, password, response, log, pm);
    return finishLoginText(ok, response, login);
}

bool ClsImap::authenticateNTLM(XString& login, XString& password, XString& domain, LogBase& log,
                               ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "authenticateNTLM");
    password.secure = true;
    m_loggedInUser.clear();
    StringBuffer name(login.getUtf8());
    name.trim2();
    if (name.getSize() == 0 || name.equalsIgnoreCase("default")) {
        log.LogError("Cannot use empty or default login.");
        return false;
    }
    StringBuffer response;
    bool ok = m_imap.authenticateNTLM(login, password, domain, response, log, pm);
    return finishLoginText(ok, response, login);
}

// ---- mailboxes ----

bool ClsImap::toModifiedUtf7(StringBuffer& name, LogBase& log)
{
    if (name.is7bit(0) && !name.containsChar('&'))
        return true;
    bool protect = m_separatorChar.getSize() == 1;
    char sep[2] = {protect ? m_separatorChar.charAt(0) : '\0', '\0'};
    if (protect)
        name.replaceAllOccurances(sep, "9SEPARATORCHAR9");
    XString x;
    x.setFromSbUtf8(name);
    DataBuffer utf16, utf7;
    x.getUtf16_xe(false, utf16);
    if (!Utf::ImapUtf16XEToUtf7(utf16, utf7)) {
        log.LogError("Failed to encode the mailbox name as modified UTF-7.");
        return false;
    }
    name.clear();
    name.append(utf7);
    if (protect)
        name.replaceAllOccurances("9SEPARATORCHAR9", sep);
    return true;
}

bool ClsImap::mailboxWireName(StringBuffer& name, LogBase& log)
{
    if (name.containsChar('\r') || name.containsChar('\n')) {
        log.LogError("A mailbox name cannot contain a CR or LF.");
        return false;
    }
    // A name listed from the server whose bytes its text does not encode
    // to (invalid modified UTF-7, raw 8-bit bytes) goes back as those bytes.
    auto listed = m_serverNames.find(std::string(name.getString(), name.getSize()));
    if (listed != m_serverNames.end()) {
        log.LogInfo("A listed mailbox: its name goes to the server as the server sent it.");
        name.clear();
        name.appendN(listed->second.data(), (unsigned)listed->second.size());
        return true;
    }
    return toModifiedUtf7(name, log);
}

bool ClsImap::encodeMailboxName(StringBuffer& name, LogBase& log)
{
    if (!mailboxWireName(name, log))
        return false;
    escapeForQuoted(name, log);
    return true;
}

void ClsImap::escapeForQuoted(StringBuffer& name, LogBase& log)
{
    log.LogInfo("Escaping quotes and backslashes in mailbox name...");
    name.replaceAllOccurances("\\", "\\\\");
    name.replaceAllOccurances("\"", "\\\"");
}

void ClsImap::rememberServerName(const StringBuffer& shown, const StringBuffer& wire, LogBase& log)
{
    StringBuffer encoded(shown);
    LogNull quiet;
    if (toModifiedUtf7(encoded, quiet) && encoded.equals(wire))
        return;
    std::string key(shown.getString(), shown.getSize());
    if (m_serverNames.size() >= kMaxServerNames && !m_serverNames.count(key)) {
        log.LogError("More listed mailboxes with names that are not modified UTF-7 than the client keeps.");
        log.LogDataLong("maxKept", (long)kMaxServerNames);
        return;
    }
    m_serverNames[key] = std::string(wire.getString(), wire.getSize());
}

bool ClsImap::SelectMailbox(XString& mailbox, ProgressEvent* progress)
{
    return selectPublic("SelectMailbox", mailbox, false, progress);
}

bool ClsImap::ExamineMailbox(XString& mailbox, ProgressEvent* progress)
{
    return selectPublic("ExamineMailbox", mailbox, true, progress);
}

bool ClsImap::selectPublic(const char* method, XString& mailbox, bool examine, ProgressEvent* progress)
{
    return runMethod(method, [&](LogBase& log) {
        if (!ensureAuthenticatedState(log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return selectOrExamineMailbox(mailbox, examine, pmp.getPm(), log);
    });
}

bool ClsImap::selectMailboxInner(const char* name, bool examine, bool& replied, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "selectMailboxInner");
    replied = false;
    log.LogData("mailboxPath", name);
    log.LogDataSb("separatorChar", m_separatorChar);
    StringBuffer encoded(name);
    if (!encodeMailboxName(encoded, log))
        return false;
    log.LogDataSb("utf7EncodedMailboxPath", encoded);
    ImapResultSet rs;
    m_selectCodes[0].present = m_selectCodes[1].present = false;
    replied = m_imap.selectMailbox(encoded.getString(), examine, rs, log, pm);
    if (!replied) {
        clearLastResponse();
        return false;
    }
    setLastResponse(rs.getArray2());
    m_selectCodes[0].present = rs.responseCode("UIDNEXT", m_selectCodes[0].value);
    m_selectCodes[1].present = rs.responseCode("UIDVALIDITY", m_selectCodes[1].value);
    return rs.isOK(false, log);
}

bool ClsImap::withSeparatorRetries(const StringBuffer& name, LogBase& log,
                                   const std::function<bool(const char*, bool&)>& attempt)
{
    bool replied = false;
    bool ok = attempt(name.getString(), replied);
    // A refused name (not a broken connection) is tried with the other
    // hierarchy separators.
    struct Retry {
        const char* sep;
        const char* info;
    };
    for (const Retry& r : {Retry{"/", "Retry using / for the separator char..."},
                           Retry{".", "Retry using . for the separator char..."}}) {
        if (ok || !replied)
            return ok;
        if (m_separatorChar.equals(r.sep) || !name.containsChar(r.sep[0]))
            continue;
        log.LogInfo(r.info);
        StringBuffer old(m_separatorChar);
        m_separatorChar.setString(r.sep);
        ok = attempt(name.getString(), replied);
        if (!ok)
            m_separatorChar.setString(old);
    }
    struct Swap {
        const char* sep;
        const char* from;
        const char* to;
        const char* info;
    };
    for (const Swap& w : {Swap{".", "/", ".", "Retry using . instead of / in the mailbox path..."},
                          Swap{"/", ".", "/", "Retry using / instead of . in the mailbox path..."}}) {
        if (ok || !replied)
            return ok;
        if (!m_separatorChar.equals(w.sep) || !name.containsChar(w.from[0]))
            continue;
        log.LogInfo(w.info);
        StringBuffer alt(name);
        alt.replaceAllOccurances(w.from, w.to);
        ok = attempt(alt.getString(), replied);
    }
    return ok;
}

bool ClsImap::selectOrExamineMailbox(XString& mailbox, bool examine, ProgressMonitor* pm, LogBase& log)
{
    log.LogDataX("mailbox", mailbox);
    m_examineMode = examine;
    StringBuffer name(mailbox.getUtf8());
    bool ok = withSeparatorRetries(name, log, [&](const char* n, bool& replied) {
        return selectMailboxInner(n, examine, replied, pm, log);
    });
    bool logged = false;
    if (ok) {
        m_selected = true;
        m_selectedMailbox.setString(name);
    } else {
        log.LogError("Failed to select/examine mailbox");
        log.LogDataX("mailbox", mailbox);
        log.LogDataSb_copyTrim("imapSelectResponse", m_lastResponse);
        logged = true;
    }
    m_uidNext = 0;
    m_uidValidity = 0;
    if (m_selectCodes[0].present && numberOf(m_selectCodes[0].value, m_uidNext))
        log.LogDataUint32("UidNext", m_uidNext);
    else if (m_selectCodes[0].present && !logged) {
        log.LogDataSb_copyTrim("imapSelectResponse2", m_lastResponse);
        logged = true;
    }
    if (m_selectCodes[1].present && numberOf(m_selectCodes[1].value, m_uidValidity))
        log.LogDataUint32("UidValidity", m_uidValidity);
    else if (m_selectCodes[1].present && !logged)
        log.LogDataSb_copyTrim("imapSelectResponse3", m_lastResponse);
    return ok;
}

bool ClsImap::CloseMailbox(XString& mailbox, ProgressEvent* progress)
{
    return runMethod("CloseMailbox", [&](LogBase& log) {
        if (!ensureSelectedState(log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return closeMailbox(mailbox, pmp.getPm(), log);
    });
}

bool ClsImap::Capability(XString& out, ProgressEvent* progress)
{
    return runMethod("Capability", [&](LogBase& log) {
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapResultSet rs;
        bool completed = m_imap.cmdNoArgs("CAPABILITY", rs, log, pmp.getPm());
        setLastResponse(rs.getArray2());
        if (completed && !rs.isOK(true, log)) {
            log.LogDataSb_copyTrim("imapCapabilityResponse", m_lastResponse);
            return false;
        }
        out.appendUtf8(m_lastResponse.getString());
        return completed;
    });
}

bool ClsImap::Noop(ProgressEvent* progress)
{
    return runMethod("Noop", [&](LogBase& log) {
        if (!ensureAuthenticatedState(log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapResultSet rs;
        bool completed = m_imap.sendRawCommand("NOOP", rs, log, pmp.getPm());
        return finishCommand(completed, rs, "imapNoopResponse", log);
    });
}

// ---- SSH tunnel and certificates ----

bool ClsImap::SshTunnel(XString& host, int port, ProgressEvent* progress)
{
    return runMethod("SshTunnel", [&](LogBase& log) {
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return m_imap.sshOpenTunnel(host, port, m_sshSettings, *this, log, pmp.getPm());
    });
}

bool ClsImap::SshOpenTunnel(XString& host, int port, ProgressEvent* progress)
{
    return runMethod("SshOpenTunnel", [&](LogBase& log) {
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return m_imap.sshOpenTunnel(host, port, m_sshSettings, *this, log, pmp.getPm());
    });
}

bool ClsImap::SshAuthenticatePw(XString& login, XString& password, ProgressEvent* progress)
{
    password.secure = true;
    return runMethod("SshAuthenticatePw", [&](LogBase& log) {
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return m_imap.sshAuthenticatePw(login, password, log, pmp.getPm());
    });
}

bool ClsImap::SshAuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress)
{
    return runMethod("SshAuthenticatePk", [&](LogBase& log) {
        _vnPublicKey holder;
        if (!key.toPrivateKey(holder, log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return m_imap.sshAuthenticatePk(login, holder, log, pmp.getPm());
    });
}

bool ClsImap::SshCloseTunnel(ProgressEvent* progress)
{
    return runMethod("SshCloseTunnel", [&](LogBase& log) {
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        SocketParams sp(pmp.getPm());
        return m_imap.sshCloseTunnel(sp, log);
    });
}

bool ClsImap::UseSshTunnel(ClsSocket& socket)
{
    return runMethod("UseSshTunnel", [&](LogBase& log) {
        SshTransport* t = socket.getSshTransport(log);
        if (!t) {
            log.LogError("No SSH tunnel established in the passed-in socket.");
            return false;
        }
        return m_imap.useSshTunnel(t, log);
    });
}

ClsCert* ClsImap::GetSslServerCert()
{
    return runMethod("GetSslServerCert", [&](LogBase& log) -> ClsCert* {
        Certificate* cert = m_imap.getRemoteServerCert(getSystemCertsPtr(), log);
        if (!cert) {
            log.LogInfo("No SSL server certificate.  Check to make sure the connection was SSL.");
            return nullptr;
        }
        ClsCert* c = ClsCert::createFromCert(cert, log);
        if (c)
            c->setSystemCerts(getSystemCertsPtr());
        return c;
    });
}

bool ClsImap::SetDecryptCert(ClsCert& cert)
{
    return runMethod("SetDecryptCert", [&](LogBase& log) { return mergeSysCerts(cert, log); });
}

bool ClsImap::SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key)
{
    return runMethod("SetDecryptCert2", [&](LogBase& log) {
        if (!cert.setPrivateKey(key, log))
            return false;
        SystemCerts* store = getSystemCertsPtr();
        Certificate* c = cert.getCertificateDoNotDelete();
        bool ok = store && c && store->addCertificate(c, log);
        mergeSysCerts(cert, log);
        return ok;
    });
}

bool ClsImap::AddPfxSourceFile(XString& path, XString& password)
{
    password.secure = true;
    return runMethod("AddPfxSourceFile", [&](LogBase& log) {
        DataBuffer pfx;
        if (!pfx.loadFileUtf8(path.getUtf8(), &log))
            return false;
        SystemCerts* store = getSystemCertsPtr();
        return store && store->addPfxSource(pfx, password.getUtf8(), nullptr, log);
    });
}

bool ClsImap::AddPfxSourceData(const DataBuffer& pfx, XString& password)
{
    password.secure = true;
    return runMethod("AddPfxSourceData", [&](LogBase& log) {
        SystemCerts* store = getSystemCertsPtr();
        return store && store->addPfxSource(pfx, password.getUtf8(), nullptr, log);
    });
}

bool ClsImap::UseCertVault(ClsXmlCertVault& vault)
{
    return runMethod("UseCertVault", [&](LogBase& log) {
        SystemCerts* store = getSystemCertsPtr();
        CertMgr* mgr = vault.getCertMgr();
        return store && mgr && store->addCertVault(*mgr, log);
    });
}
