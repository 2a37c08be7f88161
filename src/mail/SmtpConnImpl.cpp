/*
 * Runs the client side of an SMTP session over one reference-counted socket, m_conn: connecting,
 * greeting, STARTTLS, EHLO or HELO, commands, mail data and closing. Connecting first tries to
 * reuse the open session and otherwise builds a new one step by step. Commands leave through
 * sendCmdToSmtp and replies come in through readSmtpResponse, and these two also keep the session
 * log and the failure reason. A read that fails on the socket closes the connection, so m_conn can
 * be null after a call and has to be tested again. An SSH tunnel, if used, is set up before
 * connecting, and an ordinary close keeps it.
 */
#include "mail/SmtpConnImpl.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "mail/NoPercentScope.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"
#include "ssh/SshTransport.h"
#include "tls/clsTls.h"

namespace {

// Replies of one exchange, owned by the list.
void ownReplies(ExtPtrArray& list) { list.m_ownsObjects = true; }

// Lines of one reply logged before the rest are only counted.
constexpr unsigned kLoggedReplyLines = 100;

}  // namespace

// Starts disconnected, aimed at localhost port 25, with 30 seconds for reads and for the greeting.
// The failure reason begins as "Success", which updateFinalError takes to mean that no step has
// reported a cause yet.
SmtpConnImpl::SmtpConnImpl()
    : m_failReason("Success"),
      m_authenticated(false),
      m_implicitTls(false),
      m_startTls(false),
      m_host("localhost"),
      m_port(25),
      m_autoReset(false),
      m_allOrNone(false),
      m_readTimeoutMs(30000),
      m_greetingBudgetMs(30000),
      m_sendChunkSize(32767),
      m_lastStatus(0),
      m_livePort(25),
      m_conn(nullptr),
      m_inTransaction(false)
{
    // The settings and the in-use copies that hold a password or token carry the secure mark; the
    // login and domain do not.
    m_password.secure = true;
    m_accessToken.secure = true;
    m_passwordInUse.secure = true;
    m_tokenInUse.secure = true;
}

// Says QUIT on a connection that is still open, then drops the reference. The null log keeps this
// out of any log.
SmtpConnImpl::~SmtpConnImpl()
{
    if (m_conn) {
        LogNull nolog;
        if (m_conn->isSock2Connected(true, nolog)) {
            // Limits how long destruction can wait for the server. 30000 becomes 5000, 2000 stays,
            // and 0 is replaced as well.
            if (m_readTimeoutMs == 0 || m_readTimeoutMs > 5000)
                m_readTimeoutMs = 5000;
            smtpQuit(nolog, nullptr);
        }
        // smtpQuit may already have released the connection after a failed read; a second release
        // does nothing.
        releaseConnection();
    }
}

// Gives up this object's reference and forgets the pointer. It does not reset the in-use settings
// or the login state, which the close methods handle.
void SmtpConnImpl::releaseConnection()
{
    if (m_conn) {
        m_conn->decRefCount();
        m_conn = nullptr;
    }
}

// Leaves an existing socket in place. smtpSocketConnect depends on that, because a socket that
// carries an SSH tunnel survives the close before it and must be used for the new connection.
bool SmtpConnImpl::createConnection()
{
    if (m_conn)
        return true;
    m_conn = Socket2::createNewSocket2(0);
    if (!m_conn)
        return false;
    // This reference is the one releaseConnection gives back.
    m_conn->incRefCount();
    return true;
}

// Stores the delivery notification settings, with null turned into empty, meaning not given.
// Nothing is checked here; dsnParamsAreValid does that.
void SmtpConnImpl::setDsnParams(const char* notify, const char* envid, const char* ret)
{
    struct {
        StringBuffer* field;
        const char* value;
    } items[] = {{&m_dsnNotify, notify}, {&m_dsnEnvid, envid}, {&m_dsnRet, ret}};
    for (auto& it : items) {
        it.field->setString(it.value ? it.value : "");
        it.field->trim2();
    }
}

// Checks the stored values before they become part of a command. Empty values pass, and case does
// not matter.
bool SmtpConnImpl::dsnParamsAreValid(LogBase& log) const
{
    bool notifyOk = m_dsnNotify.getSize() == 0 || m_dsnNotify.equalsIgnoreCase("NEVER");
    if (!notifyOk) {
        notifyOk = true;
        const char* p = m_dsnNotify.getString();
        // Takes one word per turn, up to the next comma or the end. "SUCCESS,DELAY" passes.
        // "SUCCESS, DELAY" fails because the second word starts with a blank, "SUCCESS," fails on
        // its empty last word, and "NEVER,DELAY" fails because NEVER is accepted only alone.
        while (notifyOk) {
            const char* comma = std::strchr(p, ',');
            unsigned n = comma ? (unsigned)(comma - p) : (unsigned)std::strlen(p);
            StringBuffer word;
            word.appendN(p, n);
            notifyOk = word.equalsIgnoreCase("SUCCESS") || word.equalsIgnoreCase("FAILURE") ||
                       word.equalsIgnoreCase("DELAY");
            if (!comma)
                break;
            p = comma + 1;
        }
    }
    if (!notifyOk) {
        log.LogError("DsnNotify must be NEVER or a comma-separated list of SUCCESS, FAILURE and DELAY; refusing "
                     "to send it.");
        log.LogDataSb("DsnNotify", m_dsnNotify);
        return false;
    }
    if (m_dsnRet.getSize() && !m_dsnRet.equalsIgnoreCase("FULL") && !m_dsnRet.equalsIgnoreCase("HDRS")) {
        log.LogError("DsnRet must be FULL or HDRS; refusing to send it.");
        log.LogDataSb("DsnRet", m_dsnRet);
        return false;
    }
    return true;
}

// Appends text in the xtext form of RFC 3461: printable ASCII stays, while "+", "=", blanks,
// control characters and bytes above 126 become "+" and two upper-case hex digits. "a+b c" turns
// into "a+2Bb+20c". What out already holds is kept.
void SmtpConnImpl::appendXtext(StringBuffer& out, const StringBuffer& text)
{
    static const char hex[] = "0123456789ABCDEF";
    // Unsigned bytes keep the shift below in range: 0xE9 gives indexes 14 and 9 and so "+E9",
    // where a signed char could give a negative index.
    const unsigned char* p = (const unsigned char*)text.getString();
    for (unsigned i = 0; i < text.getSize(); i++) {
        unsigned char c = p[i];
        if (c >= '!' && c <= '~' && c != '+' && c != '=') {
            out.appendChar((char)c);
            continue;
        }
        out.appendChar('+');
        out.appendChar(hex[c >> 4]);
        out.appendChar(hex[c & 15]);
    }
}

// Settles the reason once an operation has ended. A specific cause set earlier, such as "Timeout",
// is kept on failure, and "Failed" is used just when no step named one. Success wipes out a cause
// left over from before.
void SmtpConnImpl::updateFinalError(bool success)
{
    if (success) {
        if (!m_failReason.equals("Success"))
            m_failReason.setString("Success");
    }
    else if (m_failReason.equals("Success"))
        m_failReason.setString("Failed");
}

bool SmtpConnImpl::isConnected2(LogBase& log) { return m_conn && m_conn->isSock2Connected(true, log); }

bool SmtpConnImpl::isTlsConnection()
{
    if (!m_conn)
        return false;
    return m_conn->isTls();
}

// ---- connecting ----

bool SmtpConnImpl::smtpConnect(_clsTls& tls, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "smtpConnect");
    sp.initFlags();
    m_lastStatus = 0;
    if (m_host.getSize() == 0) {
        m_failReason.setString("NoSmtpHostname");
        log.LogError("Application did not provide an SMTP hostname.");
        return false;
    }
    // Refused before any connection is opened or reused.
    if (!heloHostnameIsSendable(log))
        return false;
    log.LogDataSb("smtpHostname", m_host);
    log.LogDataLong("smtpPort", m_port);

    ExtPtrArray replies;
    ownReplies(replies);
    // A session that can be reused skips the greeting, STARTTLS and EHLO, and keeps the extensions
    // read earlier.
    if (connectionIsReady(replies, sp, log)) {
        if (m_conn)
            m_conn->logConnectionType(log);
        return true;
    }

    // From here on a new session is built, so the login state and the log of the former one are
    // dropped.
    m_authenticated = false;
    m_sessionLog.clear();
    m_liveHost.setString(m_host);
    m_liveHost.toLowerCase();
    m_liveHost.trim2();
    m_livePort = m_port;

    if (!smtpSocketConnect(tls, sp, log)) {
        m_failReason.setString("ConnectFailed");
        return false;
    }
    // A lost connection and a greeting outside 2xx both end up here. An abort by the application
    // stops at once, while other failures may get one new connection.
    if (!readGreeting(replies, sp, log)) {
        if (sp.m_aborted) {
            m_failReason.setString("Aborted");
            return false;
        }
        log.LogError("Failed to get initial SMTP response..");
        // A server that talks past a line's cap or outlasts the greeting's
        // deadline gets no second try.
        if (sp.m_lineTooLong || sp.m_timedOut)
            return false;
        log.LogInfo("Will re-try one time...");
        if (!smtpSocketConnect(tls, sp, log)) {
            m_failReason.setString("ConnectFailed");
            return false;
        }
        // A refused greeting, such as 421, is already in the list and is dropped before the second
        // greeting is added.
        replies.removeAllObjects();
        if (!readGreeting(replies, sp, log)) {
            log.LogError("Failed to get initial SMTP response again.");
            return false;
        }
    }
    if (m_startTls && !doStartTls(tls, replies, sp, log))
        return false;

    // Has to be set before EHLO, because ehloCommand hands it to the parser and stores what comes
    // back.
    m_effectiveAuth.copyFromX(m_authMethod);
    m_effectiveAuth.trim2();
    int status = 0;
    // HELO is tried only if the server answered EHLO with some code, as an old server does with
    // 500. Status 0 means that no reply came back, so there is nobody to send HELO to.
    if (ehloCommand(false, replies, status, sp, log))
        return true;
    if (status != 0)
        return ehloCommand(true, replies, status, sp, log);
    return false;
}

bool SmtpConnImpl::smtpConnectAndAuthenticate(bool connectOnly, _clsTls& tls, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "smtpConnectAndAuthenticate");
    if (!smtpConnect(tls, sp, log))
        return false;
    if (connectOnly)
        return true;
    return smtpAuthenticate(tls, sp, log);
}

// Tells whether the open connection can serve the next mail. A false result sends smtpConnect on
// to open a new one, so it is no error in itself.
bool SmtpConnImpl::connectionIsReady(ExtPtrArray& replies, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "connectionIsReady");
    sp.initFlags();
    // A session belongs to one host, port, login, password, token and domain. If one of them
    // differs, the session is closed, so that mail does not go out under the former login.
    bool sameSettings = m_liveHost.equals(m_host) && m_livePort == m_port &&
                        m_loginInUse.equalsX(m_login) && m_passwordInUse.equalsX(m_password) &&
                        m_tokenInUse.equalsX(m_accessToken) && m_domainInUse.equalsX(m_loginDomain);
    if (!sameSettings) {
        log.LogInfo("Need new SMTP connection");
        closeSmtpConnection2();
        return false;
    }
    if (!m_conn || !m_conn->isSock2Connected(true, log)) {
        log.LogInfo("No connection, need new SMTP connection.");
        return false;
    }
    // RSET clears a transaction that a former mail left half done, and its reply shows that the
    // server still answers.
    if (m_autoReset) {
        LogContextExitor rctx(log, "autoReset");
        if (!sendCmdToSmtp("RSET\r\n", false, log, sp))
            return false;
        SmtpResponse* r = readSmtpResponse("RSET\r\n", sp, log);
        if (!r)
            return false;
        replies.appendObject(r);
        if (r->m_status < 200 || r->m_status > 299) {
            log.LogError("Non-success RSET response.");
            closeSmtpConnection2();
            return false;
        }
        m_inTransaction = false;
    }
    log.LogInfo("Using existing/open SMTP connection to send email.");
    return true;
}

// Opens the socket, over TLS from the start when m_implicitTls is set, and applies the socket
// options. The former connection is closed first, since its state must not leak into the new one.
bool SmtpConnImpl::smtpSocketConnect(_clsTls& tls, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "smtpSocketConnect");
    closeSmtpConnection2();
    m_inTransaction = false;
    // Every connection starts without the extensions of another server.
    m_ext.clear();
    sp.m_engineFlag = true;
    sp.m_noDelayHint = true;
    sp.m_sndBufHint = (uint32_t)tls.get_SoSndBuf();
    if (!createConnection())
        return false;
    // Derived from the connect and read timeouts, and kept in a member because readGreeting uses
    // it after this method has returned.
    m_greetingBudgetMs = SocketParams::phaseBudgetMs((uint32_t)tls.get_ConnectTimeoutMs(), m_readTimeoutMs);
    if (!m_conn->socket2Connect(m_host.getString(), m_port, m_implicitTls, tls, m_readTimeoutMs, sp, log)) {
        m_failReason.setString("ConnectFailed");
        log.LogError("Failed to connect to SMTP server..");
        // A socket that carries an SSH tunnel is kept after a failed connect, so the next attempt
        // can go through the same tunnel.
        if (!m_conn->isSsh())
            releaseConnection();
        return false;
    }
    // Commands are short and each waits for its reply, so they should leave at once.
    // sendDataToSmtp lifts this for large data and puts it back.
    m_conn->setTcpNoDelay(true, log);
    m_conn->SetKeepAlive(true, log);
    // A size of 0 leaves the system's own buffer size in place, here and for the send buffer
    // below.
    if (tls.get_SoRcvBuf() != 0)
        m_conn->setSoRcvBuf((uint32_t)tls.get_SoRcvBuf(), log);
    if (tls.get_SoSndBuf() != 0)
        m_conn->setSoSndBuf((uint32_t)tls.get_SoSndBuf(), log);
    m_conn->logSocketOptions(log);
    return true;
}

bool SmtpConnImpl::readGreeting(ExtPtrArray& replies, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "smtpGreeting");
    SmtpResponse* r;
    {
        // Every line of the greeting, however it trickles in, within one
        // budget.
        ReplyDeadlineScope phase(m_conn, m_greetingBudgetMs);
        r = readSmtpResponse("greeting", sp, log);
    }
    if (!r)
        return false;
    // Added before the code is checked, so a refusal stays in the list with its text.
    replies.appendObject(r);
    if (r->m_status >= 200 && r->m_status <= 299)
        return true;
    log.LogError("Failed SMTP greeting response code.");
    return false;
}

// A line break in the name would end the EHLO line and start another command, and a blank would
// split the argument. Blanks at the ends are trimmed first, as heloName does, so " myhost " passes
// and "my host" does not. An empty name passes, since heloName finds a substitute.
bool SmtpConnImpl::heloHostnameIsSendable(LogBase& log) const
{
    StringBuffer name(m_heloHostname.getString());
    name.trim2();
    // With signed chars, bytes from 0x80 up would be negative and count as control characters; as
    // unsigned they pass.
    const unsigned char* p = (const unsigned char*)name.getString();
    for (unsigned i = 0; i < name.getSize(); i++) {
        if (p[i] <= ' ' || p[i] == 0x7F) {
            log.LogError("HeloHostname holds a space, line break or control character; refusing to send it.");
            log.LogDataSb("HeloHostname", m_heloHostname);
            return false;
        }
    }
    return true;
}

// Uses the configured name, or else the name of this machine without its 8-bit characters, or else
// "localhost", so EHLO has an argument in each case.
bool SmtpConnImpl::heloName(StringBuffer& out, LogBase& log)
{
    if (!heloHostnameIsSendable(log))
        return false;
    out.setString(m_heloHostname.getString());
    out.trim2();
    if (out.getSize() == 0) {
        VornSocket::GetLocalHostName(out, log);
        out.drop8bitChars();
        out.trim2();
        if (out.getSize() == 0)
            out.setString("localhost");
    }
    return true;
}

bool SmtpConnImpl::buildEhloCommand(bool helo, StringBuffer& out, LogBase& log)
{
    StringBuffer name;
    if (!heloName(name, log))
        return false;
    out.setString(helo ? "HELO " : "EHLO ");
    out.append(name);
    out.append("\r\n");
    return true;
}

// Sends EHLO or HELO and takes the server's extensions from the reply. status stays 0 unless a
// reply was read, which lets the caller tell a refusal from a dead connection.
bool SmtpConnImpl::ehloCommand(bool helo, ExtPtrArray& replies, int& status, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, helo ? "heloCommand" : "ehloCommand");
    status = 0;
    StringBuffer cmd;
    if (!buildEhloCommand(helo, cmd, log))
        return false;
    if (!sendCmdToSmtp(cmd.getString(), false, log, sp)) {
        log.LogError("Failed to send EHLO");
        return false;
    }
    SmtpResponse* r = readSmtpResponse(cmd.getString(), sp, log);
    if (!r)
        return false;
    replies.appendObject(r);
    status = r->m_status;
    if (r->m_status < 200 || r->m_status > 299) {
        log.LogError("Non-success EHLO response.");
        m_failReason.setString("GreetingError");
        return false;
    }
    // The parser works on a StringBuffer and may change the method, so the value makes a round
    // trip through one.
    StringBuffer eff(m_effectiveAuth.getUtf8());
    // A result above 0 is logged but does not fail the command.
    if (m_ext.parseEhloReply(*r, eff) > 0)
        log.LogError("SMTP response is too short.");
    m_effectiveAuth.setFromUtf8(eff.getString());
    return true;
}

// Sends EHLO, then STARTTLS, then does the handshake. The first EHLO serves just to open the
// dialogue: its extension list is not read, and STARTTLS is sent whether or not it was listed. The
// caller has to send EHLO again afterwards, because m_ext is empty by then.
bool SmtpConnImpl::doStartTls(_clsTls& tls, ExtPtrArray& replies, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "startTLS");
    log.LogInfo("Will be using STARTTLS...");
    StringBuffer cmd;
    if (!buildEhloCommand(false, cmd, log))
        return false;
    int status = 0;
    if (!sendCmdToSmtp(cmd.getString(), false, log, sp))
        return false;
    if (!readAppend(replies, cmd.getString(), sp, log, status))
        return false;
    if (status < 200 || status > 299) {
        log.LogError("Non-success EHLO response.");
        closeSmtpConnection2();
        m_failReason.setString("GreetingError");
        return false;
    }
    if (!sendCmdToSmtp("STARTTLS\r\n", false, log, sp))
        return false;
    if (!readAppend(replies, "STARTTLS\r\n", sp, log, status))
        return false;
    // On a refusal the connection is closed, so the session cannot go on in clear after TLS was
    // asked for.
    if (status < 200 || status > 299) {
        log.LogError("Non-success STARTTLS response.");
        closeSmtpConnection2();
        m_failReason.setString("StartTlsFailed");
        return false;
    }
    if (!m_conn)
        return false;
    // What the server said before the handshake is not trusted after it
    // (RFC 3207 section 4.2): its extensions are read again from the next EHLO.
    m_ext.clear();
    if (m_conn->convertToTls(m_host.getString(), tls, m_readTimeoutMs, sp, log)) {
        log.LogInfo("TLS connection established.");
        return true;
    }
    m_failReason.setString("StartTlsFailed");
    log.LogError("Failed to establish TLS connection.");
    return false;
}

// Upgrades an open connection during authentication. m_startTls also serves as the guard against a
// second upgrade. It stays set after success, so later connections use STARTTLS from the start,
// and it is put back to false when the upgrade or the EHLO after it fails.
bool SmtpConnImpl::autoStartTls(_clsTls& tls, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "autoStartTls");
    sp.initFlags();
    if (m_startTls)
        return false;
    m_startTls = true;
    // Uses a list of its own, so the caller's replies from the refused login stay separate.
    ExtPtrArray replies;
    ownReplies(replies);
    if (!doStartTls(tls, replies, sp, log)) {
        m_startTls = false;
        return false;
    }
    m_effectiveAuth.copyFromX(m_authMethod);
    m_effectiveAuth.trim2();
    int status = 0;
    bool ok = ehloCommand(false, replies, status, sp, log);
    if (!ok && status != 0)
        ok = ehloCommand(true, replies, status, sp, log);
    if (!ok)
        m_startTls = false;
    return ok;
}

// Reads one reply and hands it over to the list, which then owns it. True means that a reply came,
// not that the command succeeded; the caller judges status, which is 0 when there was none.
bool SmtpConnImpl::readAppend(ExtPtrArray& replies, const char* command, SocketParams& sp, LogBase& log, int& status)
{
    status = 0;
    SmtpResponse* r = readSmtpResponse(command, sp, log);
    if (!r)
        return false;
    status = r->m_status;
    replies.appendObject(r);
    return true;
}

// ---- replies and commands ----

SmtpResponse* SmtpConnImpl::readSmtpResponse(const char* command, SocketParams& sp, LogBase& log)
{
    // Gathers lines until one is marked as the last. The caller owns the result and either puts it
    // in an owning list or deletes it. Null means no usable reply, and after a socket failure or
    // an unreadable line the connection is already closed.
    LogContextExitor ctx(log, "readSmtpResponse");
    sp.initFlags();
    SmtpResponse* r = SmtpResponse::createNewObject();
    if (!r)
        return nullptr;
    r->m_command.setString(command ? command : "");
    r->m_command.trim2();
    m_lastStatus = 0;
    StringBuffer crlf("\r\n");
    unsigned lines = 0;
    uint64_t replyBytes = 0;
    for (;;) {
        if (!m_conn) {
            delete r;
            return nullptr;
        }
        StringBuffer line;
        if (!m_conn->receiveUntilMatchSb(crlf, line, m_readTimeoutMs, sp, log, kMaxReplyLine)) {
            // The reason is set here because the caller sees just a null pointer.
            if (sp.m_timedOut) {
                m_failReason.setString("Timeout");
                log.LogDataUint32("idleTimeoutMs", m_readTimeoutMs);
            }
            else if (sp.m_aborted)
                m_failReason.setString("Aborted");
            else
                m_failReason.setString("ConnectionLost");
            closeSmtpConnection2();
            delete r;
            return nullptr;
        }
        // The receive call limits one line, and this limits the sum, so a server that sends
        // endless short continuation lines is cut off too.
        replyBytes += line.getSize();
        if (replyBytes > kMaxReplyBytes) {
            log.LogError("The SMTP reply is larger than the client accepts.");
            log.LogDataUint32("maxReplyBytes", kMaxReplyBytes);
            log.LogDataUint32("replyLines", lines + 1);
            m_failReason.setString("ConnectionLost");
            // Set so that smtpConnect does not connect again after an oversized greeting.
            sp.m_lineTooLong = true;
            closeSmtpConnection2();
            delete r;
            return nullptr;
        }
        // The session log gets each line, while the log below gets the first hundred and the last.
        m_sessionLog.append(line);
        if (sp.m_progressMonitor)
            sp.m_progressMonitor->progressInfo("SmtpCmdResp", line.getString());
        // A reply of very many lines would make the log as big as the reply:
        // only its first lines and its last are logged.
        bool logged = lines < kLoggedReplyLines;
        if (logged)
            log.LogDataSb_copyTrim("SmtpCmdResp", line);
        ++lines;
        bool final = false;
        if (!r->addLine(line, final)) {
            log.LogError("Unrecognized response from SMTP server");
            log.LogDataSb("responseLine", line);
            closeSmtpConnection2();
            delete r;
            return nullptr;
        }
        if (!final)
            continue;
        // The last line holds the closing text, so it is logged even past the limit. With 250
        // lines, 100 are logged, 250-100-1 = 149 are counted as not logged, and the last is added.
        // With 101 lines no count is written, since none was left out.
        if (!logged) {
            if (lines > kLoggedReplyLines + 1)
                log.LogDataUint32("replyLinesNotLogged", lines - kLoggedReplyLines - 1);
            log.LogDataSb_copyTrim("SmtpCmdResp", line);
        }
        m_lastStatus = r->finalCode();
        // The reply is still returned, so the caller can keep its text.
        if (r->m_status == SmtpResponse::kMixedCodes) {
            StringBuffer err("The lines of this SMTP reply carry the codes ");
            err.append(r->firstCode());
            err.append(" and ");
            err.append(r->otherCode());
            err.append(", where one reply has one code: the command failed.");
            log.LogError(err.getString());
            return r;
        }
        if (r->m_status > 0)
            return r;
        delete r;
        return nullptr;
    }
}

// Builds the form of the command fit for showing, and sendCmdToSmtp uses the same text for
// progress and log, so a secret is masked once for all of them. "QUIT\r\n" shows as "QUIT<CRLF>".
void SmtpConnImpl::appendCommandToSessionLog(const char* command, bool secret, StringBuffer& logForm)
{
    if (secret)
        logForm.setString("{PasswordOrCredentials}");
    else {
        logForm.setString(command ? command : "");
        logForm.replaceAllOccurances("\r\n", "<CRLF>");
    }
    m_sessionLog.append(logForm);
    m_sessionLog.append("\n");
}

// Sends the command as given; it must already end in CRLF. The session log entry is written first,
// so a command that failed to go out appears there too. Reading the reply is up to the caller.
bool SmtpConnImpl::sendCmdToSmtp(const char* command, bool secret, LogBase& log, SocketParams& sp)
{
    LogContextExitor ctx(log, "sendCmdToSmtp");
    if (!m_conn) {
        log.LogError("no connection.");
        return false;
    }
    StringBuffer logForm;
    appendCommandToSessionLog(command, secret, logForm);
    ProgressMonitor* pm = sp.m_progressMonitor;
    bool ok;
    {
        NoPercentScope np(pm);
        StringBuffer bytes(command ? command : "");
        ok = m_conn->SendBytes2((const unsigned char*)bytes.getString(), bytes.getSize(), m_sendChunkSize,
                                m_readTimeoutMs, log, sp);
        // The copy may hold a password or token, so it is wiped whether or not the send worked.
        bytes.secureClear();
    }
    // Checked even after a good send. The server may still answer that command, and a later one
    // would read the wrong reply, so the connection is closed.
    if (pm && pm->get_Aborted()) {
        sp.m_aborted = true;
        log.LogError("Aborted by application callback.");
        m_failReason.setString("Aborted");
        closeSmtpConnection2();
        return false;
    }
    if (ok) {
        if (pm)
            pm->progressInfo("SmtpCmdSent", logForm.getString());
        log.LogDataSb("SmtpCmdSent", logForm);
        return true;
    }
    if (pm)
        pm->progressInfo("SmtpCmdSendFailed", logForm.getString());
    m_failReason.setString(sp.m_timedOut ? "Timeout" : "ConnectionLost");
    return false;
}

// Sends mail data as it stands, without adding anything to it. Empty data is refused before the
// connection is touched.
bool SmtpConnImpl::sendDataToSmtp(const unsigned char* data, uint32_t n, LogBase& log, SocketParams& sp)
{
    LogContextExitor ctx(log, "sendDataToSmtp");
    if (!data || n == 0) {
        log.LogError("No MIME to send for this email?");
        return false;
    }
    if (!m_conn) {
        log.LogError("no connection.");
        return false;
    }
    // From 10001 bytes on, the system may gather data into full packets; 10000 bytes still go out
    // with no delay.
    bool nagle = n >= 10001;
    if (nagle)
        m_conn->setTcpNoDelay(false, log);
    // The session log keeps the start of the data only: of 6000 bytes the first 2500 and a line of
    // dots.
    m_sessionLog.appendN((const char*)data, n > 2500 ? 2500 : n);
    if (n > 2500)
        m_sessionLog.append("\n...\n");
    bool ok = m_conn->SendBytes2(data, n, m_sendChunkSize, m_readTimeoutMs, log, sp);
    if (sp.m_progressMonitor)
        sp.m_progressMonitor->progressInfo(ok ? "SmtpDataSent" : "SmtpDataSendFailed", "...");
    if (!ok) {
        m_failReason.setString(sp.m_timedOut ? "Timeout" : sp.m_aborted ? "Aborted" : "ConnectionLost");
        sp.logSocketResults("sendDataToSmtp", log);
    }
    // Back to no delay for the short commands that follow.
    if (nagle && m_conn)
        m_conn->setTcpNoDelay(true, log);
    log.LogDataUint32("numBytesSent", n);
    return ok;
}

// Sends a command and reads its reply. expected matters for codes outside 2xx, such as 354 after
// DATA, because the whole 2xx class passes anyway. A reply with another code gives false but stays
// in replies, and smtpRawCommand depends on that.
bool SmtpConnImpl::smtpSendGet2(ExtPtrArray& replies, const char* command, int expected, SocketParams& sp,
                                LogBase& log)
{
    LogContextExitor ctx(log, "smtpSendGet2");
    if (!sendCmdToSmtp(command, false, log, sp))
        return false;
    int status = 0;
    if (!readAppend(replies, command, sp, log, status))
        return false;
    return status == expected || (status >= 200 && status <= 299);
}

// Reads the reply to a command that was already sent; command only labels it. text gets the full
// reply with its code in front, so callers that want a challenge skip four characters.
bool SmtpConnImpl::expectCommandResponseString(ExtPtrArray& replies, const char* command, int expected,
                                               StringBuffer& text, SocketParams& sp, LogBase& log, int& status)
{
    LogContextExitor ctx(log, "expectCommandResponseString");
    if (log.m_verbose)
        log.LogDataLong("expectedNumber", expected);
    sp.initFlags();
    text.clear();
    // Stays -1 when no reply came, where readAppend gives 0.
    status = -1;
    SmtpResponse* r = readSmtpResponse(command, sp, log);
    if (!r)
        return false;
    status = r->m_status;
    replies.appendObject(r);
    r->getFullResponse(text);
    text.trim2();
    return status == expected || (status >= 200 && status <= 299);
}

// Often follows a failed mail, so the reason and status from before are kept and put back at the
// end. Without that, the result of RSET would hide why the mail failed.
bool SmtpConnImpl::smtpRset(LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "smtpRset");
    StringBuffer savedReason(m_failReason.getString());
    int savedStatus = m_lastStatus;
    log.LogInfo("Sending RSET command.");
    SocketParams sp(pm);
    ExtPtrArray replies;
    ownReplies(replies);
    bool ok = smtpSendGet2(replies, "RSET\r\n", 250, sp, log);
    // After a failed RSET it is unknown what the server still holds of the transaction, so the
    // connection is given up.
    if (ok)
        m_inTransaction = false;
    else
        closeSmtpConnection2();
    m_failReason.setString(savedReason);
    m_lastStatus = savedStatus;
    return ok;
}

// Checks that the server still answers. If it does not, the connection is closed, so the next send
// opens a new one.
bool SmtpConnImpl::smtpNoop(LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "smtpNoop");
    SocketParams sp(pm);
    ExtPtrArray replies;
    ownReplies(replies);
    bool ok = smtpSendGet2(replies, "NOOP\r\n", 250, sp, log);
    if (!ok)
        closeSmtpConnection2();
    return ok;
}

// Says goodbye but leaves the socket open after a good reply; closing it is up to the caller. The
// reply goes into no list and is deleted here.
bool SmtpConnImpl::smtpQuit(LogBase& log, ProgressMonitor* pm)
{
    SocketParams sp(pm);
    if (!sendCmdToSmtp("QUIT\r\n", false, log, sp))
        return false;
    SmtpResponse* r = readSmtpResponse("QUIT\r\n", sp, log);
    if (!r)
        return false;
    bool ok = r->m_status >= 200 && r->m_status <= 299;
    delete r;
    return ok;
}

bool SmtpConnImpl::smtpRawCommand(XString& command, const char* charset, bool base64, XString& reply, LogBase& log,
                                  ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "smtpRawCommand");
    reply.clear();
    XString cmd;
    cmd.copyFromX(command);
    // One CRLF at the end is taken off and added again after encoding, so it does not become part
    // of the base64 text. "user\r\n" with base64 is sent as "dXNlcg==" and CRLF. A lone CRLF
    // leaves nothing and is refused.
    if (cmd.endsWithUtf8("\r\n"))
        cmd.shortenNumUtf8Bytes(2);
    DataBuffer bytes;
    cmd.getConverted2(charset && *charset ? charset : "ansi", bytes);
    if (bytes.getSize() == 0) {
        log.LogError("Zero-length command!");
        return false;
    }
    StringBuffer line;
    if (base64)
        bytes.encodeDB("base64", line);
    else
        line.append(bytes);
    line.append("\r\n");
    SocketParams sp(pm);
    ExtPtrArray replies;
    ownReplies(replies);
    // The result is ignored on purpose: a 5xx reply is an answer too, and the application gets its
    // text with a true result. False means that no reply was read at all.
    smtpSendGet2(replies, line.getString(), 250, sp, log);
    if (replies.getSize() == 0)
        return false;
    StringBuffer text;
    ((SmtpResponse*)replies.elementAt(replies.getSize() - 1))->getFullResponse(text);
    reply.setFromUtf8(text.getString());
    return true;
}

// ---- closing ----

void SmtpConnImpl::closeSmtpConnection(SocketParams& sp, LogBase& log)
{
    // Reset even without a connection, since no transaction can outlive its socket.
    m_inTransaction = false;
    if (!m_conn)
        return;
    m_authenticated = false;
    m_liveHost.clear();
    m_livePort = 25;
    // With the in-use values gone, the closed session no longer counts as one made with the
    // current settings.
    m_loginInUse.clear();
    m_domainInUse.clear();
    m_passwordInUse.secureClear();
    m_tokenInUse.secureClear();
    // Over SSH just the channel to the mail server is closed, and m_conn stays so that the tunnel
    // can carry the next connection. If the socket is no longer SSH after that, the tunnel is gone
    // too and the socket is closed fully.
    if (m_conn->isSsh()) {
        m_conn->sshCloseChannel(sp, log);
        if (!m_conn->isSsh()) {
            m_conn->sockClose(true, true, 60, log, sp.m_progressMonitor);
            releaseConnection();
        }
        return;
    }
    m_conn->sockClose(true, true, 60, log, sp.m_progressMonitor);
    releaseConnection();
}

// Used on the error paths: closes without a progress monitor and with a null log, so the log of
// the failed operation gets no extra entries.
void SmtpConnImpl::closeSmtpConnection2()
{
    LogNull nolog;
    SocketParams sp(nullptr);
    closeSmtpConnection(sp, nolog);
}

// Closes the socket even when it carries an SSH tunnel, which closeSmtpConnection would keep. The
// in-use values are cleared even if there was no connection.
void SmtpConnImpl::closeSmtpSocket()
{
    m_authenticated = false;
    m_inTransaction = false;
    if (m_conn) {
        LogNull nolog;
        m_conn->sockClose(true, true, 60, nolog, nullptr);
        releaseConnection();
    }
    m_liveHost.clear();
    m_livePort = 25;
    m_loginInUse.clear();
    m_domainInUse.clear();
    m_passwordInUse.secureClear();
    m_tokenInUse.secureClear();
}

// ---- SSH tunnel ----

bool SmtpConnImpl::sshTunnel(XString& host, int port, const SshSettings& settings, _clsTcp& tcp, LogBase& log,
                             ProgressMonitor* pm)
{
    // Starts from a new socket. The tunnel has to exist before smtpConnect, which then connects
    // through this same socket.
    releaseConnection();
    if (!createConnection())
        return false;
    // The tunnel's reads wait as long as the mail reads through it.
    m_conn->put_IdleTimeoutMs(m_readTimeoutMs);
    return m_conn->sshTunnel(host.getUtf8(), port, settings, tcp, log, pm);
}

// Needs the socket that sshTunnel or useSshTunnel made; without one the result is false.
bool SmtpConnImpl::sshAuthenticatePw(XString& login, XString& password, LogBase& log, ProgressMonitor* pm)
{
    return m_conn && m_conn->sshAuthenticatePw(login, password, log, pm);
}

bool SmtpConnImpl::sshAuthenticatePk(XString& login, _vnPublicKey& key, LogBase& log, ProgressMonitor* pm)
{
    return m_conn && m_conn->sshAuthenticatePk(login, nullptr, key, log, pm);
}

bool SmtpConnImpl::sshCloseTunnel(SocketParams& sp, LogBase& log)
{
    // No connection means no tunnel, which counts as success.
    if (!m_conn) {
        if (log.m_verbose)
            log.LogInfo("No SMTP socket connection exists (no SSH tunnel to be closed).");
        return true;
    }
    return m_conn->sshCloseTunnel(sp, log);
}

bool SmtpConnImpl::isSshTunnel(LogBase&) { return m_conn && m_conn->isSsh(); }

SshTransport* SmtpConnImpl::getSshTransport(LogBase&)
{
    if (!m_conn)
        return nullptr;
    // The added reference belongs to the caller, who has to give it back with decRefCount. Null
    // means there is no connection or no tunnel.
    SshTransport* t = m_conn->getSshTunnel();
    if (t)
        t->incRefCount();
    return t;
}

// Puts the mail connection on an SSH transport that already exists. Null is refused before the
// present connection is released, so a bad call changes nothing.
bool SmtpConnImpl::useSshTunnel(SshTransport* transport, LogBase&)
{
    if (!transport)
        return false;
    releaseConnection();
    if (!createConnection())
        return false;
    m_conn->takeSshTunnel(transport, nullptr);
    return true;
}

void SmtpConnImpl::setSoSndBuf(int n, LogBase& log)
{
    // 0 means no change. The size applies to the present connection, since smtpSocketConnect sets
    // up new ones from the TLS settings object.
    if (n != 0 && m_conn)
        m_conn->setSoSndBuf((uint32_t)n, log);
}

void SmtpConnImpl::setSoRcvBuf(int n, LogBase& log)
{
    if (n != 0 && m_conn)
        m_conn->setSoRcvBuf((uint32_t)n, log);
}

Certificate* SmtpConnImpl::getRemoteServerCert(SystemCerts* store, LogBase& log)
{
    return m_conn ? m_conn->getRemoteServerCerts(store, &log) : nullptr;
}

bool SmtpConnImpl::getRemoteServerCertVerified() { return m_conn && m_conn->getRemoteServerCertVerified(); }
