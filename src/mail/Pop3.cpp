/*
 * Runs a POP3 client session over one reference-counted socket, m_conn, which may be a direct
 * connection or sit on an SSH tunnel. ensureTransactionState is the way in: it connects,
 * optionally upgrades with STLS, logs in and sets m_inTransaction. Commands then go out through
 * sendCommand, and readReply or getRetrResponse must take in the answer before the next command,
 * since POP3 replies carry no identifier. When a reply can't be read whole, loseStream ends the
 * connection so that late bytes can't be taken for another answer. Closing through
 * closePopConnection spares a live SSH tunnel and drops what was cached for the session.
 */
#include "mail/Pop3.h"

#include <cstring>

#include "core/Psdk.h"
#include "crypto/Md5.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "mail/NoPercentScope.h"
#include "http/ClsNtlm.h"
#include "mail/Pop3Reply.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "ssh/SshTransport.h"
#include "tls/clsTls.h"
#include "VnSettings.h"

namespace {

// The form of a command that may go to a log or an event: PASS masked.
void loggedForm(const StringBuffer& command, StringBuffer& out)
{
    // The match is case-sensitive and needs the trailing space, so a command that carries a
    // password must start with exactly these five characters to be masked.
    if (command.beginsWith("PASS "))
        out.setString("PASS ****");
    else {
        out.setString(command);
        out.trim2();
    }
}

}  // namespace

// Starts as plain POP3 on port 110 with a 30-second read timeout. Both progress steps are 0, which
// turns off the progress charge, and with it that abort check, in sendCommand and the reply
// readers. The socket is created later, by openPopConnection or useSshTunnel.
Pop3::Pop3()
    : m_popStls(false),
      m_useApop(false),
      m_port(110),
      m_popSpa(false),
      m_popSsl(false),
      m_readTimeoutMs(30000),
      m_cmdProgressStep(0),
      m_respProgressStep(0),
      m_sessionId(0),
      m_inTransaction(false),
      m_needReconnect(false),
      m_msgCount(0),
      m_mailboxSize(0),
      m_conn(nullptr),
      m_lastResponseOk(false),
      m_haveUidls(false),
      m_haveSizes(false),
      m_haveStats(false)
{
}

// Drops the socket reference without sending QUIT. A POP3 server removes marked messages only
// after QUIT, so popQuit has to run earlier if deletions are to take effect.
Pop3::~Pop3()
{
    releaseConnection();
}

// Gives back the reference taken with incRefCount when the socket was created. Clearing the
// pointer makes a second call harmless and lets the other methods test m_conn for "no connection".
void Pop3::releaseConnection()
{
    if (m_conn) {
        m_conn->decRefCount();
        m_conn = nullptr;
    }
}

// Stores a new host and flags the session as stale; the open connection is left alone until
// ensureTransactionState sees the flag. Null counts as an empty name, and a name that differs only
// in case or outer blanks changes nothing.
void Pop3::setHostname(const char* host)
{
    StringBuffer h(host ? host : "");
    h.trim2();
    if (!h.equalsIgnoreCase(m_hostname.getString())) {
        m_hostname.setString(h);
        m_needReconnect = true;
    }
}

void Pop3::setUsername(const char* user)
{
    StringBuffer u(user ? user : "");
    u.trim2();
    if (!u.equalsIgnoreCase(m_username.getString())) {
        m_username.setString(u);
        m_needReconnect = true;
    }
}

// Keeps the password in m_password under m_passwordKey. Unlike a new host or user name, a new
// password does not set m_needReconnect, so a running session goes on and the next login uses it.
void Pop3::setPop3Password(XString& password)
{
    LogNull nolog;
    m_password.setSecString(m_passwordKey, password.getUtf8(), nolog);
}

void Pop3::getPop3Password(XString& out)
{
    LogNull nolog;
    // Marked secure before the password is written into it, so that the flag already holds when
    // the text arrives.
    out.secure = true;
    out.secureClear();
    m_password.getSecStringX(m_passwordKey, out, nolog);
}

// A non-null m_conn is not enough: with an SSH tunnel the object outlives the POP3 session, so the
// socket itself is asked.
bool Pop3::isConnected2(LogBase& log) { return m_conn && m_conn->isSock2Connected(true, log); }

bool Pop3::isTlsConnection() { return m_conn && m_conn->isTls(); }

void Pop3::setSoSndBuf(int n, LogBase& log)
{
    // Zero means "leave the system default". With no socket the value is not remembered here;
    // openPopConnection applies the sizes held in the TLS settings instead.
    if (n != 0 && m_conn)
        m_conn->setSoSndBuf((uint32_t)n, log);
}

void Pop3::setSoRcvBuf(int n, LogBase& log)
{
    if (n != 0 && m_conn)
        m_conn->setSoRcvBuf((uint32_t)n, log);
}

Certificate* Pop3::getRemoteServerCert(SystemCerts* store, LogBase& log)
{
    return m_conn ? m_conn->getRemoteServerCerts(store, &log) : nullptr;
}

bool Pop3::getRemoteServerCertVerified() { return m_conn && m_conn->isTls() && m_conn->getRemoteServerCertVerified(); }

// Forgets what belongs to one session. Message numbers are assigned per session, so sizes, UIDLs
// and delete marks keyed to them must not survive into the next. The m_have flags are reset
// separately, in openPopConnection and pop_authenticate.
void Pop3::dropCaches()
{
    m_sizesByNum.clear();
    m_markedForDelete.clear();
    m_uidls.clear();
    m_msgCount = 0;
    m_mailboxSize = 0;
    m_inTransaction = false;
}

// ---- the command and response layer ----

bool Pop3::sendCommand(StringBuffer& command, LogBase& log, ProgressMonitor* pm)
{
    if (!m_conn) {
        log.LogError("no connection.");
        return false;
    }
    StringBuffer shown;
    // The masked copy is made up front because both the failure path and the success path log it.
    loggedForm(command, shown);
    SocketParams sp(pm);
    if (!m_conn->SendBytes2((const unsigned char*)command.getString(), command.getSize(), 4096, m_readTimeoutMs, log,
                            sp)) {
        log.LogError("Failed to send command");
        log.LogDataSb("command", shown);
        // A failed send may have put part of the command on the wire, so the server's view of the
        // dialogue is unknown and the connection can't be used again.
        loseStream(pm, log);
        return false;
    }
    // The charge is a fixed step per command, not a byte count. A true result from
    // consumeProgressA means the application asked to abort.
    if (pm && m_cmdProgressStep != 0 && pm->consumeProgressA(m_cmdProgressStep, log)) {
        log.LogError("POP3 command aborted by application");
        // The command went out and its reply will not be read.
        loseStream(pm, log);
        return false;
    }
    m_sessionLog.append("> ");
    if (command.beginsWith("PASS "))
        m_sessionLog.append("PASS ****\r\n");
    else
        m_sessionLog.append(command);
    log.LogDataSb("PopCmdSent", shown);
    if (pm) {
        StringBuffer sent(command.beginsWith("PASS ") ? "PASS ****\r\n" : command.getString());
        pm->progressInfo("PopCmdSent", sent.getString());
    }
    return true;
}

// Cuts long replies for the log and the progress event only; the caller's text is untouched. A
// reply of 500 bytes is shown whole, while one of 501 is shown as its first 500 bytes followed by
// "..." and a line end.
void Pop3::logReplyShort(const StringBuffer& text, ProgressMonitor* pm, LogBase& log)
{
    StringBuffer shown;
    if (text.getSize() < 501)
        shown.append(text);
    else {
        shown.appendN(text.getString(), 500);
        shown.append("...\r\n");
    }
    if (pm)
        pm->progressInfo("PopCmdResp", shown.getString());
    log.LogDataSb_copyTrim("PopCmdResp", shown);
}

// Ends a connection whose next bytes can't be matched to a command. If it stayed open, the rest of
// an old reply would be read as the answer to the next command. Callers must expect m_conn to be
// null afterwards, except where an SSH tunnel survives.
void Pop3::loseStream(ProgressMonitor* pm, LogBase& log)
{
    if (!m_conn)
        return;
    log.LogError("The POP3 reply was not read whole, so nothing more can be read on this connection: it is "
                 "closed.");
    // Over SSH only the channel has to go; closePopConnection keeps the tunnel so that a new
    // session can be opened through it.
    if (m_conn->isSsh()) {
        closePopConnection(pm, log);
        return;
    }
    // A short drain only: the server may still be sending.
    m_conn->sockCloseNoLogging(true, false, 100, pm);
    releaseConnection();
    dropCaches();
}

// Reads the lines after a status line that the caller has already consumed. For an empty listing
// the unread bytes are "." CRLF; with CRLF put in front they become CRLF "." CRLF and match at
// once. The closing "." line stays in out, and doubled leading dots are not undone here.
bool Pop3::readBlock(StringBuffer& out, SocketParams& sp, LogBase& log)
{
    // The status line's CRLF is put back in front of the unread bytes, so
    // that one search for CRLF "." CRLF also finds a reply of no lines.
    DataBuffer unread;
    // The buffer is emptied first and refilled in order, because addRumBuffered appends: the CRLF
    // has to come before the bytes already received.
    m_conn->takeRumBuffered(unread);
    m_conn->addRumBuffered(reinterpret_cast<const unsigned char*>("\r\n"), 2);
    if (unread.getSize())
        m_conn->addRumBuffered(unread.getData2(), unread.getSize());
    StringBuffer end("\r\n.\r\n");
    // The limit is raised by 2 to allow for the CRLF added above, which is not part of the
    // server's reply.
    if (!m_conn->receiveUntilMatchSb(end, out, m_readTimeoutMs, sp, log, kMaxReplyBlock + 2)) {
        if (sp.m_lineTooLong) {
            log.LogError("The POP3 reply is larger than the client accepts.");
            log.LogDataUint32("maxReplyBytes", kMaxReplyBlock);
        }
        return false;
    }
    // The text itself, read in place: a long listing is held once.
    out.removeChunk(0, 2);
    return true;
}

// Shared reader for one-line and multi-line replies. With block off, one line is read and judged
// if checkStatus is set. With block on, the status line is read and judged first, then the lines
// up to the lone dot. statusLineFirst logs that status line at once and leaves it out of the
// returned text; otherwise it is put in front of the lines.
bool Pop3::readReply(StringBuffer& out, LogBase& log, ProgressMonitor* pm, bool checkStatus, bool block,
                     bool statusLineFirst)
{
    out.clear();
    m_lastResponseOk = false;
    if (!m_conn) {
        log.LogError("no connection.");
        return false;
    }
    SocketParams sp(pm);
    StringBuffer crlf("\r\n");
    // A multi-line reply (RFC 1939 3) always starts with its status line;
    // only an answer of "+OK" is followed by lines.
    StringBuffer statusLine;
    if (block) {
        bool ok = m_conn->receiveUntilMatchSb(crlf, statusLine, m_readTimeoutMs, sp, log, kMaxReplyLine);
        if (sp.hasAnyError())
            sp.logSocketResults("pop3_getResponse1", log);
        if (!ok || statusLine.getSize() == 0) {
            log.LogError("Failed to receive 1st line of response from POP3 server");
            loseStream(pm, log);
            return false;
        }
        m_sessionLog.append("< ");
        m_sessionLog.append(statusLine);
        if (statusLineFirst)
            logReplyShort(statusLine, pm, log);
        // An error reply consists of this line alone, so nothing is left unread and the connection
        // stays usable. Waiting for a closing dot here would run into the timeout.
        if (!Pop3Reply::isOk(statusLine)) {
            if (!statusLineFirst)
                logReplyShort(statusLine, pm, log);
            log.LogError("Non-success POP3 response status line.");
            return false;
        }
        // Records the server's verdict, not the outcome of the read: it stays true if the lines
        // that follow fail to arrive, and only the return value tells that.
        m_lastResponseOk = true;
    }
    // A one-line reply is capped.
    StringBuffer body;
    bool ok = block ? readBlock(body, sp, log)
                    : m_conn->receiveUntilMatchSb(crlf, body, m_readTimeoutMs, sp, log, kMaxReplyLine);
    if (sp.hasAnyError())
        sp.logSocketResults(block ? "pop3_getResponseN" : "pop3_getResponseN2", log);
    if (!ok) {
        log.LogError("Failed to received remainder of POP3 multi-line response.");
        log.LogData("matchStr", block ? "\r\n.\r\n" : "\r\n");
        loseStream(pm, log);
        return false;
    }
    m_sessionLog.append("< ");
    m_sessionLog.append(body);
    // LIST's text keeps its status line.
    if (block && !statusLineFirst) {
        out.takeSb(statusLine);
        out.append(body);
    }
    else
        out.takeSb(body);
    // The reply has been read whole by now, so an abort here returns false but keeps the
    // connection, unlike the abort in sendCommand.
    if (pm && m_respProgressStep != 0 && pm->consumeProgressA(m_respProgressStep, log)) {
        log.LogError("POP3 command aborted by application");
        return false;
    }
    if (!statusLineFirst)
        logReplyShort(out, pm, log);
    // A multi-line reply had its status judged above. An unchecked one-line reply counts as good
    // whatever it says, so that caller must examine the text itself.
    if (!checkStatus || block) {
        m_lastResponseOk = true;
        return true;
    }
    // An empty continuation, "+" and a space, is accepted beside +OK because a server may answer
    // AUTH NTLM that way before the first message is sent.
    if (Pop3Reply::isOk(out) || out.equals("+ \r\n"))
        m_lastResponseOk = true;
    else if (out.beginsWithIgnoreCase("* OK"))
        log.LogError("This seems to be an IMAP server, and not a POP3 server...");
    else
        log.LogError("POP3 response indicates failure.");
    return m_lastResponseOk;
}

bool Pop3::getOneLineResponse(StringBuffer& response, LogBase& log, ProgressMonitor* pm, bool checkStatus)
{
    return readReply(response, log, pm, checkStatus, false, false);
}

bool Pop3::getMultiLineResponse(StringBuffer& response, LogBase& log, ProgressMonitor* pm, bool statusLineFirst)
{
    return readReply(response, log, pm, true, true, statusLineFirst);
}

// Reads a message reply and keeps status line and message apart, so the message text needs no
// trimming at its head. After a refusal or a failed read message is empty; after an abort at the
// end it is filled although the result is false.
bool Pop3::getRetrResponse(StringBuffer& statusLine, StringBuffer& message, LogBase& log, ProgressMonitor* pm)
{
    statusLine.clear();
    message.clear();
    m_lastResponseOk = false;
    if (!m_conn) {
        log.LogError("no connection.");
        return false;
    }
    SocketParams sp(pm);
    StringBuffer crlf("\r\n");
    bool ok = m_conn->receiveUntilMatchSb(crlf, statusLine, m_readTimeoutMs, sp, log, kMaxReplyLine);
    if (sp.hasAnyError())
        sp.logSocketResults("pop3_getRetrResponse1", log);
    if (!ok || statusLine.getSize() == 0) {
        log.LogError("Failed to receive 1st line of response from POP3 server");
        loseStream(pm, log);
        return false;
    }
    m_sessionLog.append("< ");
    m_sessionLog.append(statusLine);
    logReplyShort(statusLine, pm, log);
    if (!Pop3Reply::isOk(statusLine)) {
        log.LogError("Non-success POP3 response status line");
        return false;
    }
    m_lastResponseOk = true;
    ok = readBlock(message, sp, log);
    if (sp.hasAnyError())
        sp.logSocketResults("pop3_getRetrResponse2", log);
    if (!ok) {
        message.clear();
        log.LogError("Receive until matching . failed");
        loseStream(pm, log);
        return false;
    }
    if (pm && m_respProgressStep != 0 && pm->consumeProgressA(m_respProgressStep, log)) {
        log.LogError("POP3 command aborted by application");
        return false;
    }
    return true;
}

// Sends one command and reads its single-line answer. The command text must bring its own CRLF,
// because nothing is added here.
bool Pop3::cmdOneLineResponse(const char* command, LogBase& log, ProgressMonitor* pm, StringBuffer& response)
{
    StringBuffer cmd(command);
    if (!sendCommand(cmd, log, pm))
        return false;
    return getOneLineResponse(response, log, pm, true);
}

bool Pop3::cmdMultiLineResponse(const char* command, LogBase& log, ProgressMonitor* pm, StringBuffer& response,
                                bool statusLineFirst)
{
    StringBuffer cmd(command);
    if (!sendCommand(cmd, log, pm))
        return false;
    return getMultiLineResponse(response, log, pm, statusLineFirst);
}

bool Pop3::cmdRetrResponse(const char* command, LogBase& log, ProgressMonitor* pm, StringBuffer& statusLine,
                           StringBuffer& message)
{
    StringBuffer cmd(command);
    if (!sendCommand(cmd, log, pm)) {
        log.LogError("Failed to send command to POP3 server");
        StringBuffer shown;
        loggedForm(cmd, shown);
        log.LogDataSb("command", shown);
        return false;
    }
    // Only noted, not acted on: the command is already out, so its reply is still read to keep
    // commands and replies in step.
    if (pm && pm->get_Aborted())
        log.LogInfo("Application aborted POP3 operation.");
    return getRetrResponse(statusLine, message, log, pm);
}

// ---- connection, login and session ----

bool Pop3::openPopConnection(_clsTls& tls, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "pop3OpenConnection");
    ProgressMonitor* pm = sp.m_progressMonitor;
    NoPercentScope np(pm);
    // Any earlier session is closed first, which also clears its caches. On an SSH tunnel m_conn
    // survives this call, and the new connection then goes through that same object.
    closePopConnection(pm, log);
    m_greeting.clear();
    // Cleared before the attempt is known to succeed. That loses nothing, since the close above
    // also cleared m_inTransaction, and ensureTransactionState reconnects on that alone.
    m_needReconnect = false;
    if (m_hostname.getSize() == 0) {
        log.LogError("No POP3 hostname specified for connect.");
        return false;
    }
    if (!m_conn) {
        m_conn = Socket2::createNewSocket2(0);
        if (!m_conn)
            return false;
        m_conn->incRefCount();
    }
    log.LogInfo("Connecting to POP3 server");
    log.LogDataSb("hostname", m_hostname);
    log.LogDataLong("port", m_port);
    log.LogDataLong("tls", m_popSsl ? 1 : 0);
    log.LogDataLong("connectTimeoutMs", tls.get_ConnectTimeoutMs());
    log.LogDataLong("isInSshTunnel", m_conn->isSsh() ? 1 : 0);
    if (!m_conn->socket2Connect(m_hostname.getString(), m_port, m_popSsl, tls, m_readTimeoutMs, sp, log)) {
        // A tunnel is kept after a failed connect so that the next attempt can use it without a
        // new SSH login. A direct socket is dropped.
        if (!m_conn->isSsh())
            releaseConnection();
        return false;
    }
    log.LogInfo("Connected to POP3 server");
    m_conn->setTcpNoDelay(true, log);
    m_conn->SetKeepAlive(true, log);
    if (tls.get_SoRcvBuf() != 0)
        m_conn->setSoRcvBuf((uint32_t)tls.get_SoRcvBuf(), log);
    if (tls.get_SoSndBuf() != 0)
        m_conn->setSoSndBuf((uint32_t)tls.get_SoSndBuf(), log);
    m_conn->logSocketOptions(log);
    // setString, not append: the session log starts afresh with each connection.
    m_sessionLog.setString("**** Connected to ");
    m_sessionLog.append(m_hostname);
    m_sessionLog.append(":");
    m_sessionLog.append(m_port);
    m_sessionLog.append("\r\n");
    bool greeted;
    {
        // The whole greeting, however it trickles in, within one budget.
        ReplyDeadlineScope phase(m_conn, SocketParams::phaseBudgetMs(tls.get_ConnectTimeoutMs(), m_readTimeoutMs));
        greeted = getOneLineResponse(m_greeting, log, pm, true);
    }
    if (!greeted)
        return false;
    // Kept for the whole session because pop_login looks in it for the APOP timestamp.
    m_greeting.trim2();
    log.LogDataSb("greeting", m_greeting);
    m_inTransaction = false;
    m_haveStats = m_haveSizes = m_haveUidls = false;
    m_conn->logConnectionType(log);
    if (!m_popStls)
        return true;
    log.LogInfo("Fetching POP3 capabilities...");
    StringBuffer caps;
    // The list is only logged; STLS is tried whatever it says. A server that refuses CAPA is
    // therefore tolerated, as long as the connection is still up.
    if (getCapabilities(caps, pm, log))
        log.LogDataSb("Pop3Capabilities", caps);
    else if (!isConnected2(log))
        return false;
    log.LogInfo("Converting to TLS secure connection...");
    // If the upgrade fails the connection is closed rather than left in plain text, because
    // m_popStls asked for TLS.
    if (!popStlsCmd(tls, sp, log)) {
        closePopConnection(pm, log);
        return false;
    }
    return true;
}

// The status line is logged but not returned, so out holds the capability lines and the closing
// dot line.
bool Pop3::getCapabilities(StringBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    NoPercentScope np(pm);
    return cmdMultiLineResponse("CAPA\r\n", log, pm, out, true);
}

bool Pop3::popStlsCmd(_clsTls& tls, SocketParams& sp, LogBase& log)
{
    ProgressMonitor* pm = sp.m_progressMonitor;
    NoPercentScope np(pm);
    StringBuffer reply;
    if (!cmdOneLineResponse("STLS\r\n", log, pm, reply)) {
        log.LogError("Failed to get STLS response");
        return false;
    }
    // Stricter than the reader, which also lets a bare "+ " line pass. TLS must start only after a
    // real +OK, since otherwise the server would not expect the handshake.
    if (!reply.beginsWith("+OK")) {
        log.LogError("Did not receive OK response to STLS command");
        log.LogDataSb("response", reply);
        return false;
    }
    if (!m_conn)
        return false;
    return m_conn->convertToTls(m_hostname.getString(), tls, m_readTimeoutMs, sp, log);
}

// Logs in by NTLM when m_popSpa is set, otherwise by APOP or USER and PASS. On return response
// holds the server's last USER or PASS answer, which ensureTransactionState searches; it stays
// empty for NTLM, APOP and a login refused locally.
bool Pop3::pop_authenticate(StringBuffer& response, ProgressMonitor* pm, LogBase& log)
{
    response.clear();
    m_inTransaction = false;
    bool ok;
    {
        LogContextExitor ctx(log, "Pop3Authenticate");
        log.LogDataSb("username", m_username);
        log.LogDataLong("popSPA", m_popSpa ? 1 : 0);
        NoPercentScope np(pm);
        // A connection that was asked to be TLS and is not carries no
        // credentials.
        if ((m_popSsl || m_popStls) && !isTlsConnection()) {
            log.LogError("The POP3 connection was to be secured with TLS but is not; credentials are not sent "
                         "over it.");
            ok = false;
        }
        else
            ok = m_popSpa ? spaLogin(pm, log) : pop_login(response, pm, log);
        if (!ok) {
            if (response.containsSubstringNoCase("requires SSL"))
                log.LogError("POP3 authentication requires SSL/TLS");
            else
                log.LogError("POP3 authentication failed");
        }
        else
            log.LogInfo("POP3 authentication success");
    }
    if (ok) {
        m_inTransaction = true;
        // Goes up once per successful login, so two different values mean two different sessions.
        m_sessionId++;
    }
    m_haveStats = m_haveSizes = m_haveUidls = false;
    return ok;
}

bool Pop3::pop_login(StringBuffer& response, ProgressMonitor* pm, LogBase& log)
{
    response.clear();
    XString password;
    getPop3Password(password);
    if (m_username.getSize() == 0 || password.isEmpty()) {
        log.LogError("Cannot login - username and/or password missing");
        log.LogDataSb("username", m_username);
        return false;
    }
    // Neither the user name nor the password may end the command line.
    if (m_username.containsChar('\r') || m_username.containsChar('\n') || password.getUtf8Sb().containsChar('\r') ||
        password.getUtf8Sb().containsChar('\n')) {
        log.LogError("The POP3 user name or password holds a line break; refusing to send it.");
        return false;
    }
    const char* g = m_greeting.getString();
    const char* lt = strchr(g, '<');
    const char* gt = lt ? strchr(lt, '>') : nullptr;
    if (lt && gt) {
        StringBuffer stamp;
        // Copies the timestamp with both brackets, which APOP includes in the hash. For the
        // greeting "+OK ready <12.34@host>" the length gt - lt + 1 is 12, giving "<12.34@host>".
        // The "@" test skips other bracketed text.
        stamp.appendN(lt, (unsigned)(gt - lt + 1));
        if (stamp.containsChar('@')) {
            log.LogInfo("APOP is supported.");
            if (m_useApop) {
                log.LogInfo("Using APOP authentication.");
                // The APOP digest is the MD5 of timestamp and password joined without a separator.
                // The password itself does not go over the wire, and the joined text is wiped once
                // hashed.
                StringBuffer secret(stamp.getString());
                secret.append(password.getUtf8());
                StringBuffer digest;
                unsigned char d[16];
                Md5 md5;
                md5.digestString(secret, d);
                Md5::toHex(d, 16, digest);
                secret.secureClear();
                StringBuffer cmd("APOP ");
                cmd.append(m_username);
                cmd.append(" ");
                cmd.append(digest);
                log.LogDataSb("APOP", cmd);
                cmd.append("\r\n");
                bool sent = sendCommand(cmd, log, pm);
                cmd.secureClear();
                if (!sent)
                    return false;
                StringBuffer reply;
                return getOneLineResponse(reply, log, pm, true);
            }
        }
    }
    // Reached when the greeting has no usable timestamp or m_useApop is off.
    StringBuffer cmd("USER ");
    cmd.append(m_username);
    cmd.append("\r\n");
    if (!sendCommand(cmd, log, pm)) {
        log.LogError("Failed to send USER command");
        return false;
    }
    if (!getOneLineResponse(response, log, pm, true)) {
        if (response.getSize())
            log.LogDataSb("USER_response", response);
        return false;
    }
    // The spelling matters beyond the protocol: sendCommand and loggedForm mask the password by
    // this exact prefix, so "pass " would write it to the logs.
    cmd.setString("PASS ");
    cmd.append(password.getUtf8());
    cmd.append("\r\n");
    bool sent = sendCommand(cmd, log, pm);
    // Wiped before the result is looked at, so the password leaves the buffer on the failure path
    // too.
    cmd.secureClear();
    if (!sent) {
        log.LogError("Failed to send PASS command");
        return false;
    }
    if (!getOneLineResponse(response, log, pm, true)) {
        if (response.getSize())
            log.LogDataSb("PASS_response", response);
        return false;
    }
    return true;
}

// NTLM login in three steps: announce AUTH NTLM, send the Type1 message and receive a challenge,
// then send the Type3 message computed from it. Each message is one line, and only the last reply
// decides the login.
bool Pop3::spaLogin(ProgressMonitor* pm, LogBase& log)
{
    StringBuffer cmd("AUTH NTLM\r\n");
    if (!sendCommand(cmd, log, pm)) {
        log.LogError("Failed to send AUTH NTLM command.");
        return false;
    }
    StringBuffer reply;
    if (!getOneLineResponse(reply, log, pm, true)) {
        log.LogError("Failed to get AUTH NTLM response");
        return false;
    }
    log.LogDataSb("AuthNtlmResponse", reply);
    ClsNtlm* ntlm = ClsNtlm::createNewCls();
    if (!ntlm)
        return false;
    // Drops the reference on every return below, so the many early exits need no cleanup of their
    // own.
    struct Release {
        ClsNtlm* p;
        ~Release() { p->decRefCount(); }
    } release{ntlm};
    XString x;
    x.setFromUtf8(m_username.getString());
    ntlm->put_UserName(x);
    XString pw;
    getPop3Password(pw);
    ntlm->put_Password(pw);
    x.clear();
    ntlm->put_Domain(x);
    ntlm->put_NtlmVersion(VnSettings::m_defaultNtlmVersion);
    StringBuffer computer;
    Psdk::getComputerName(computer);
    if (computer.getSize()) {
        x.setFromUtf8(computer.getString());
        ntlm->put_Workstation(x);
    }
    XString type1;
    if (!ntlm->genType1(type1, log))
        return false;
    cmd.setString(type1.getUtf8());
    cmd.append("\r\n");
    if (!sendCommand(cmd, log, pm)) {
        log.LogError("Failed to send NTLM Type1 message.");
        return false;
    }
    // Status checking is off because a challenge comes as "+ " and its text, which is not +OK. The
    // prefix test below takes its place.
    if (!getOneLineResponse(reply, log, pm, false)) {
        log.LogError("Failed to get NTLM Type1 response");
        return false;
    }
    if (!reply.beginsWith("+ ")) {
        log.LogError("Bad NTLM Type1 response");
        return false;
    }
    XString challenge;
    // Skips the two characters "+ "; trim2 then removes the line end, leaving just the encoded
    // challenge.
    challenge.setFromUtf8(reply.getString() + 2);
    challenge.trim2();
    log.LogDataX("NtlmChallenge", challenge);
    XString type3;
    type3.secure = true;
    if (!ntlm->genType3(challenge, type3, log))
        return false;
    cmd.setString(type3.getUtf8());
    cmd.append("\r\n");
    bool sent = sendCommand(cmd, log, pm);
    cmd.secureClear();
    if (!sent) {
        log.LogError("Failed to send NTLM Type3 message.");
        return false;
    }
    if (!getOneLineResponse(reply, log, pm, true)) {
        log.LogError("Failed to get NTLM Type3 response");
        return false;
    }
    log.LogInfo("NTLM authentication succeeded.");
    return true;
}

// Makes sure there is a logged-in session and is cheap when one exists. It trusts m_inTransaction
// and does not probe the socket, so a connection the server has dropped shows up at the next
// command.
bool Pop3::ensureTransactionState(_clsTls& tls, SocketParams& sp, LogBase& log)
{
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (m_inTransaction && !m_needReconnect)
        return true;
    // The host or user has changed while messages are marked for deletion. The server carries out
    // deletions only on QUIT, so the old session is ended properly before the new one opens; its
    // result does not stop the reconnect.
    if (m_inTransaction && m_needReconnect && hasMarkedForDelete()) {
        NoPercentScope np(pm);
        popQuit(pm, log);
        if (pm && pm->get_Aborted()) {
            log.LogInfo("Application aborted POP3 operation.");
            return false;
        }
    }
    bool opened;
    {
        NoPercentScope np(pm);
        opened = openPopConnection(tls, sp, log);
    }
    // Tested before opened, so that an abort is reported as an abort and not as a failed connect.
    if (pm && pm->get_Aborted()) {
        log.LogInfo("Application aborted POP3 operation.");
        return false;
    }
    if (!opened) {
        log.LogError("Failed to connect to POP3 server.");
        return false;
    }
    StringBuffer reply;
    bool ok;
    {
        NoPercentScope np(pm);
        ok = pop_authenticate(reply, pm, log);
    }
    if (pm && pm->get_Aborted()) {
        log.LogInfo("Application aborted POP3 operation.");
        return false;
    }
    if (ok)
        return true;
    // A server may refuse a plain login with, say, "-ERR login requires SSL". The whole connection
    // is then made again with STLS on. m_popStls stays set if that works, so later reconnects use
    // it directly, and goes back to false on each failure path.
    if (!m_popStls && reply.containsSubstringNoCase("requires SSL")) {
        log.LogInfo("Will retry with POP3 STLS...");
        m_popStls = true;
        {
            NoPercentScope np(pm);
            opened = openPopConnection(tls, sp, log);
        }
        if (pm && pm->get_Aborted()) {
            log.LogInfo("Application aborted POP3 operation.");
            m_popStls = false;
            return false;
        }
        if (!opened) {
            log.LogError("Failed to connect to POP3 server.");
            m_popStls = false;
            return false;
        }
        if (!pop_authenticate(reply, pm, log)) {
            log.LogError("Authentication failed.");
            m_popStls = false;
            return false;
        }
        return true;
    }
    log.LogError("Authentication failed.");
    return false;
}

// Sends QUIT, then closes on this side whatever the server said. The result is that of QUIT, so
// false means the deletions may not have been carried out. If the send already lost the
// connection, the close below copes with a null m_conn.
bool Pop3::popQuit(ProgressMonitor* pm, LogBase& log)
{
    bool ok = false;
    {
        NoPercentScope np(pm);
        StringBuffer reply;
        ok = cmdOneLineResponse("QUIT\r\n", log, pm, reply);
    }
    m_inTransaction = false;
    log.LogInfo("Closing POP3 connection.  If an SSH tunnel exists, it remains open.");
    closePopConnection(pm, log);
    return ok;
}

// Closes without QUIT, so pending deletions are not committed. A direct socket is closed and
// released. Over SSH only the channel is closed and m_conn stays for the next session.
bool Pop3::closePopConnection(ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "closePopConnection");
    if (!m_conn) {
        log.LogInfo("No POP3 socket connection exists.");
        dropCaches();
        return true;
    }
    NoPercentScope np(pm);
    if (m_conn->isSsh()) {
        if (log.m_verbose)
            log.LogInfo("Closing the SSH channel, if it exists.");
        SocketParams sp(pm);
        m_conn->sshCloseChannel(sp, log);
        // If the tunnel itself went down with the channel, the object is of no further use and is
        // released like a direct socket.
        if (!m_conn->isSsh()) {
            log.LogError("Lost SSH tunnel when closing the channel.");
            m_conn->sockClose(true, true, m_readTimeoutMs, log, pm);
            releaseConnection();
        }
    }
    else {
        log.LogInfo("Closing the non-SSH tunneled POP3 connection.");
        m_conn->sockClose(true, true, m_readTimeoutMs, log, pm);
        releaseConnection();
    }
    dropCaches();
    return true;
}

// Closes the socket outright, an SSH tunnel included, where closePopConnection would keep the
// tunnel. Socket messages go to a null log.
bool Pop3::closePopSocket(ProgressMonitor* pm, LogBase&)
{
    if (m_conn) {
        LogNull nolog;
        m_conn->sockClose(true, true, m_readTimeoutMs, nolog, pm);
        releaseConnection();
    }
    dropCaches();
    return true;
}

bool Pop3::noop(ProgressMonitor* pm, LogBase& log)
{
    StringBuffer reply;
    return cmdOneLineResponse("NOOP\r\n", log, pm, reply);
}

bool Pop3::rset(ProgressMonitor* pm, LogBase& log)
{
    StringBuffer reply;
    bool ok = cmdOneLineResponse("RSET\r\n", log, pm, reply);
    // RSET lifts the delete marks on the server. The local list is cleared only when the server
    // agreed, so that the two stay the same.
    if (ok)
        m_markedForDelete.clear();
    return ok;
}

// Sends the caller's text in the given charset, "ansi" if none is named. The line end is added
// here, and one reply line is read, so it suits commands with a one-line answer. On failure
// response stays empty and the server's text is found only in the logs.
bool Pop3::sendRawCommand(XString& command, const char* charset, XString& response, ProgressMonitor* pm,
                          LogBase& log)
{
    response.clear();
    StringBuffer cs(charset ? charset : "");
    cs.trim2();
    if (cs.getSize() == 0)
        cs.setString("ansi");
    DataBuffer bytes;
    command.getConverted2(cs.getString(), bytes);
    StringBuffer cmd;
    cmd.append(bytes);
    cmd.append("\r\n");
    bool sent;
    {
        NoPercentScope np(pm);
        sent = sendCommand(cmd, log, pm);
    }
    if (!sent)
        return false;
    StringBuffer reply;
    bool ok = getOneLineResponse(reply, log, pm, true);
    if (ok)
        response.setFromAnsi(reply.getString());
    return ok;
}

// ---- SSH tunnel ----

bool Pop3::useSshTunnel(SshTransport* transport, LogBase&)
{
    // Checked before the release below, so a null transport leaves the current connection as it
    // was.
    if (!transport)
        return false;
    // A fresh socket object carries the tunnel; openPopConnection later finds m_conn set and
    // connects through it instead of creating its own.
    releaseConnection();
    m_conn = Socket2::createNewSocket2(0);
    if (!m_conn)
        return false;
    m_conn->incRefCount();
    m_conn->takeSshTunnel(transport, nullptr);
    return true;
}

// Needs the socket that useSshTunnel set up; without one the answer is false. This is the login to
// the SSH server, separate from the POP3 login.
bool Pop3::sshAuthenticatePw(XString& login, XString& password, LogBase& log, ProgressMonitor* pm)
{
    return m_conn && m_conn->sshAuthenticatePw(login, password, log, pm);
}

bool Pop3::sshAuthenticatePk(XString& login, _vnPublicKey& key, LogBase& log, ProgressMonitor* pm)
{
    return m_conn && m_conn->sshAuthenticatePk(login, nullptr, key, log, pm);
}

bool Pop3::sshCloseTunnel(SocketParams& sp, LogBase& log)
{
    // Having nothing to close counts as success, so callers may use this without checking first.
    if (!m_conn) {
        if (log.m_verbose)
            log.LogInfo("No POP3 socket connection exists (no SSH tunnel to be closed).");
        return true;
    }
    return m_conn->sshCloseTunnel(sp, log);
}

bool Pop3::isSshTunnel(LogBase&) { return m_conn && m_conn->isSsh(); }
