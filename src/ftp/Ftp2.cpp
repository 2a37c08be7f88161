// The engine's life cycle and its control channel: command lines built,
// encoded, logged (secrets masked) and sent; single- and multi-line replies
// read and classified (RFC 959 section 4.2); a final reply still due after
// a 1xx collected before the next command; stray bytes drained; NOOP, CCC,
// QUIT and close.
#include "ftp/Ftp2.h"

#include <cstring>

#include "core/Psdk.h"
#include "core/RefCountedObject.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/vnFileInfo.h"
#include "net/Socket2.h"
#include "ftp/FtpTransferOutput.h"
#include "net/SocketParams.h"

namespace {

// The command word of a line: up to the first blank.
void firstWord(const char* line, StringBuffer& out)
{
    out.clear();
    // Leading blanks are skipped so that a raw line such as "  PASS x" still yields PASS and is
    // recognised as a secret. An empty or all-blank line yields an empty word.
    while (*line == ' ' || *line == '\t')
        ++line;
    const char* p = line;
    while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
        ++p;
    out.appendN(line, (unsigned)(p - line));
}

// Decides what is masked in the logs and wiped from memory. Case is ignored because a raw command
// typed as "pass x" carries a password just the same. USER is not in the set, so user names do
// appear in the logs.
bool isSecretWord(const StringBuffer& word)
{
    return word.equalsIgnoreCase("PASS") || word.equalsIgnoreCase("ACCT");
}

}  // namespace

// Both socket pointers start null, and that null is what the methods below test to tell "Not
// connected". Until the setters run, the engine stands for an anonymous login on port 21, passive
// mode, no TLS, with 60000 ms time-outs.
Ftp2::Ftp2()
    : m_controlSocket(nullptr), m_activeListenSocket(nullptr), m_connectVerified(false), m_loginVerified(false),
      m_authTlsDone(false), m_lastStatusCode(0), m_keepLog(false), m_idleTimeoutMs(60000),
      m_receiveTimeoutMs(60000), m_sendBufferSize(65536), m_port(21), m_ssl(false), m_authTls(false),
      m_authSsl(false), m_systIsBsd44(false), m_hasRestart(false), m_hasMdtm(false), m_hasMlst(false),
      m_hasMlsd(false), m_hasXcrc(false), m_hasModeZ(false), m_hasMfmt(false), m_hasSize(false), m_hasUtf8(false),
      m_ignoreReplySize(false), m_isProFtpd(false), m_skipTypeAfterLogin(false),
      m_rawControlBytes(false), m_passive(true), m_useEpsv(false),
      m_useEpsvSetByApp(false), m_passiveUseHostAddr(true), m_activePortRangeStart(0), m_activePortRangeEnd(0),
      m_binaryMode(true), m_typeIsBinary(false), m_modeZActive(false), m_autoSyst(true), m_autoFeat(true),
      m_autoOptsUtf8(true), m_autoSetUseEpsv(false), m_autoXcrc(false), m_restartNext(false), m_restartPosition(0),
      m_allocateSize(0), m_progressMonSize64(0), m_crlfMode(0), m_partialTransfer(false), m_preferNlst(false),
      m_setTimeMethod(0), m_listingDialect(0), m_transferStatusCode(0), m_uploadTransferRate(0),
      m_downloadTransferRate(0), m_asyncPercentDone(0), m_asyncBytesSent64(0), m_asyncBytesReceived64(0),
      m_dirCacheFresh(false), m_dirEntriesHere(false)
{
    m_username.setFromUtf8("anonymous");
    LogNull nolog;
    m_ftpPassword.setSecString(m_passwordKey, "anon", nolog);
    m_dataProtection.setString("control");
    m_commandCharset.setString("ansi");
    m_dirListingCharset.setString("ansi");
    m_listPattern.setString("*");
}

// No QUIT is sent here, unlike closeControlConnection: the sockets are closed and released without
// waiting for a reply from the server. The null log is used because no caller's log exists at this
// point.
Ftp2::~Ftp2()
{
    if (m_controlSocket) {
        LogNull nolog;
        m_controlSocket->sockClose(false, true, m_idleTimeoutMs, nolog, nullptr);
        releaseControlSocket();
    }
    if (m_activeListenSocket) {
        m_activeListenSocket->decRefCount();
        m_activeListenSocket = nullptr;
    }
}

// Gives up the engine's reference instead of deleting the socket, since the object is reference
// counted. Clearing the pointer makes a second call harmless and turns later commands into "Not
// connected".
void Ftp2::releaseControlSocket()
{
    if (m_controlSocket) {
        m_controlSocket->decRefCount();
        m_controlSocket = nullptr;
    }
}

// True means "do log", despite the name: quiet calls are logged too once the log is verbose. For
// example quiet=true with m_verbose=false gives false, and the other three combinations give true.
bool Ftp2::quietRule(bool quiet, LogBase& log) const { return !quiet || log.m_verbose; }

// ---------------------------------------------------------------- sending

bool Ftp2::toSbEncoding(XString& line, StringBuffer& out)
{
    out.clear();
    if (line.isEmpty())
        return true;
    if (m_commandCharset.equals("ansi")) {
        // The command is refused rather than sent with a substitute character, which could name a
        // different file on the server.
        if (!line.validAnsi())
            return false;
        out.append(line.getAnsi());
        return true;
    }
    if (m_commandCharset.equals("utf-8")) {
        out.append(line.getUtf8());
        return true;
    }
    _vnCharset cs;
    // A charset name that the converter does not know is not an error: the line goes out as UTF-8.
    if (!cs.setByName(m_commandCharset.getString())) {
        out.append(line.getUtf8());
        return true;
    }
    // A character the charset lacks would reach the server as another one
    // (or the line as UTF-8, which it reads as other characters).
    DataBuffer db;
    // The line is known to be non-empty here, so a conversion that yields no bytes counts as a
    // failure too.
    if (!line.getConverted(cs, db) || db.getSize() == 0)
        return false;
    out.appendN(reinterpret_cast<const char*>(db.getData2()), db.getSize());
    return true;
}

// A null path gives an empty argument. Only the end of the text is trimmed; a CR or LF further
// inside is left for buildCommandLine to refuse.
void Ftp2::remotePathArg(const char* path, StringBuffer& out)
{
    out.clear();
    if (path)
        out.append(path);
    out.trimTrailingCRLFs();
}

// For example the bytes 41 FF 42 become 41 FF FF 42. The result is built in a second buffer, and
// the old one is wiped before it is replaced because the line may hold a password. Lines without a
// 255 byte are left untouched.
void Ftp2::doubleIac(StringBuffer& bytes)
{
    if (!bytes.containsChar((char)0xFF))
        return;
    StringBuffer doubled;
    const char* p = bytes.getString();
    for (unsigned i = 0, n = bytes.getSize(); i < n; ++i) {
        doubled.appendChar(p[i]);
        if ((unsigned char)p[i] == 0xFF)
            doubled.appendChar(p[i]);
    }
    bytes.secureClear();
    bytes.takeSb(doubled);
}

// Produces two forms of one command: line, the text for the logs, and encoded, the bytes for the
// wire. They differ when the charset is not UTF-8, when argBytes is given or when a 255 byte is
// doubled. No I/O happens here, so a refused command leaves the connection as it was.
bool Ftp2::buildCommandLine(const char* cmd, const char* arg, StringBuffer& line, StringBuffer& word,
                            bool& secret, StringBuffer& encoded, LogBase& log, const StringBuffer* argBytes)
{
    line.clear();
    word.clear();
    encoded.clear();
    secret = false;
    // QUOTE is a pseudo-command: the word itself is not sent, and arg is the whole line. QUOTE
    // with "SITE HELP" sends "SITE HELP".
    if (std::strcmp(cmd, "QUOTE") == 0) {
        line.append(arg ? arg : "");
        line.trim2();
    }
    else {
        // The blank is added only before a non-empty argument, so PASS with "" becomes "PASS" and
        // not "PASS ".
        line.append(cmd);
        if (arg && *arg) {
            line.appendChar(' ');
            line.append(arg);
        }
    }

    // A CR or LF inside would end the line early and make the rest a second
    // command (a name from a listing, or an application's argument).
    if (line.containsChar('\r') || line.containsChar('\n') ||
        (argBytes && (argBytes->containsChar('\r') || argBytes->containsChar('\n')))) {
        log.LogError("The command holds a CR or LF character and is not sent.");
        return false;
    }

    // The word is taken from the finished line, not from cmd, so that QUOTE with "ACCT x" is also
    // treated as a secret.
    firstWord(line.getString(), word);
    secret = isSecretWord(word);

    if (argBytes && std::strcmp(cmd, "QUOTE") != 0) {
        // A listed name goes out as the server's bytes; the word is ASCII.
        XString x;
        x.setFromUtf8(cmd);
        x.appendUtf8(" ");
        if (!toSbEncoding(x, encoded)) {
            log.LogError("The command holds a character that the command charset cannot carry and is not sent.");
            return false;
        }
        // Appended after the charset conversion, so the listed bytes reach the server unconverted.
        // Text and log still show arg.
        encoded.append(*argBytes);
    }
    else if (arg) {
        XString x;
        x.secure = secret;
        x.setFromSbUtf8(line);
        if (!toSbEncoding(x, encoded)) {
            log.LogError("The command holds a character that the command charset cannot carry and is not sent.");
            log.LogDataSb("commandCharset", m_commandCharset);
            if (!secret)
                log.LogDataSb("command", line);
            return false;
        }
    }
    else
        encoded.append(line);
    // The line end is added only after the CR/LF check above, which would otherwise refuse every
    // command.
    encoded.append("\r\n");
    if (!m_rawControlBytes)
        doubleIac(encoded);
    return true;
}

// True means only that the line was sent: the caller still has to read the reply with
// readCommandResponse, or the next command will drain it as a stray one.
bool Ftp2::sendCommandUtf8(const char* cmd, const char* arg, bool quiet, SocketParams& sp, LogBase& log,
                           const StringBuffer* argBytes)
{
    bool show = quietRule(quiet, log);
    LogContextExitor ctx(log, "sendCommand", show);
    if (!cmd) {
        log.LogError("Cannot send a null FTP command.");
        return false;
    }
    if (!m_controlSocket) {
        log.LogError("Not connected.");
        return false;
    }
    StringBuffer line, word, encoded;
    bool secret = false;
    bool built = buildCommandLine(cmd, arg, line, word, secret, encoded, log, argBytes);
    // The line is built first, so one that cannot be encoded fails before any input is drained
    // from the channel. When built is false, the reason has already been logged.
    if (!built || !prepControlChannel(quiet, sp, log)) {
        if (built)
            log.LogError("Failed to ensure that the FTP control channel is clear and ready.");
        if (secret) {
            line.secureClear();
            encoded.secureClear();
        }
        return false;
    }

    if (show) {
        if (secret) {
            StringBuffer masked;
            masked.append(word);
            masked.append(" *");
            log.LogDataSb("sendingCommand", masked);
        }
        else
            log.LogDataSb("sendingCommand", line);
    }

    // Added after the line was logged, so that the log entry has no line end while the session log
    // and the comparison with encoded below do.
    line.append("\r\n");
    if (m_keepLog) {
        if (secret) {
            m_sessionLog.append(word);
            m_sessionLog.append(" ****\r\n");
        }
        else
            m_sessionLog.append(line);
    }

    // Logged only when the wire bytes differ from the text already shown, as with a non-ASCII name
    // in the ansi charset.
    if (!secret && log.m_verbose && !encoded.equals(line.getString())) {
        StringBuffer trimmed;
        trimmed.append(encoded);
        trimmed.trimRight2();
        log.LogDataQP_sb("sendingCommandQP", trimmed);
    }

    bool ok;
    {
        // The inner block ends the suspension as soon as the send returns, before progressInfo is
        // called on the same monitor.
        SuspendCounting suspend(sp.m_progressMonitor);
        ok = m_controlSocket->SendString(encoded, m_sendBufferSize, m_idleTimeoutMs, log, sp);
    }
    // The wire bytes are wiped on success and failure alike, which is why the monitor is given a
    // masked text built from word further down.
    if (secret)
        encoded.secureClear();
    if (!ok) {
        log.LogError("Failed to send command on FTP control connection.");
        return false;
    }
    if (ProgressMonitor* pm = sp.m_progressMonitor) {
        if (secret) {
            StringBuffer masked;
            masked.append(word);
            masked.append(" ****\r\n");
            pm->progressInfo("FtpCmdSent", masked.getString());
        }
        else
            pm->progressInfo("FtpCmdSent", encoded.getString());
    }
    line.secureClear();
    return true;
}

// ---------------------------------------------------------------- replies

bool Ftp2::readNextResponseLine(bool quiet, bool firstLine, int& status, StringBuffer& line, bool& done,
                                SocketParams& sp, LogBase& log)
{
    line.clear();
    done = false;
    // On later lines status is an input: it must still hold the first line's code, against which
    // the closing line is compared.
    if (firstLine)
        status = 0;
    if (!m_controlSocket) {
        log.LogError("Not connected.");
        return false;
    }
    DataBuffer got;
    if (!m_controlSocket->receiveUntilMatchDb("\n", nullptr, got, m_idleTimeoutMs, sp, log, kMaxReplyLine)) {
        log.LogError("Failed to read FTP control channel reply.");
        sp.logSocketResults("readFtpReply", log);
        // Bytes of an unfinished line stay in the socket's buffer after a failed read. They are
        // logged and then cleared, or the next reply would begin with them.
        DataBuffer* rest = m_controlSocket ? m_controlSocket->rumGetBuffer() : nullptr;
        if (rest && rest->getSize() > 0) {
            StringBuffer sb;
            sb.appendN(reinterpret_cast<const char*>(rest->getData2()), rest->getSize());
            log.LogDataQP_sb("receivedStrQP", sb);
            // Done after the QP log entry, so that entry still shows where the NUL bytes were,
            // while the session log gets blanks.
            sb.replaceNullsWithSpaces();
            if (m_keepLog)
                m_sessionLog.append(sb);
            rest->clear();
        }
        return false;
    }
    line.appendN(reinterpret_cast<const char*>(got.getData2()), got.getSize());
    if (m_keepLog)
        m_sessionLog.append(line);
    if (quietRule(quiet, log)) {
        StringBuffer t;
        t.append(line);
        t.trimRight2();
        log.LogDataQP_sb("replyLineQP", t);
    }

    int code = status;
    int r = classifyReplyLine(line.getString(), line.getSize(), firstLine, code, done);
    if (r == kLineTooShort) {
        log.LogError("Invalid 1st response line -- too short.");
        return false;
    }
    if (r == kLineNoCode) {
        log.LogError("Invalid 1st response line -- no status code.");
        return false;
    }
    if (r == kLineCodeMismatch) {
        log.LogError("Status code in final response line does not match the 1st response line.");
        return false;
    }
    // m_lastStatusCode changes only on a valid first line. After a failed read it keeps the
    // earlier code, which checkLastStatusCode looks at before the next command.
    if (firstLine) {
        m_lastStatusCode = code;
        status = code;
    }
    return true;
}

// "226 Done" as a first line sets status 226 and done. "211-Features" sets 211 and leaves done
// false; then " SIZE" is plain text, and "211 End" finishes the reply. A later "200 x" would give
// kLineCodeMismatch.
int Ftp2::classifyReplyLine(const char* s, unsigned n, bool firstLine, int& status, bool& done)
{
    done = false;
    // Guards the reads of s[0] to s[3]. n includes the line end: "220\n" is 4 bytes and too short,
    // while "220\r\n" is 5 and fails the next test instead, as its fourth byte is neither a blank
    // nor a hyphen.
    if (n <= 4)
        return firstLine ? kLineTooShort : kLineOk;
    bool coded = s[0] >= '0' && s[0] <= '9' && s[1] >= '0' && s[1] <= '9' && s[2] >= '0' && s[2] <= '9' &&
                 (s[3] == ' ' || s[3] == '-');
    if (!coded)
        return firstLine ? kLineNoCode : kLineOk;
    int code = (s[0] - '0') * 100 + (s[1] - '0') * 10 + (s[2] - '0');
    if (firstLine) {
        status = code;
        done = s[3] == ' ';
        return kLineOk;
    }
    // A hyphen line inside a reply is taken as more text whatever its code, so "250-x" within a
    // 211 reply does not end or fail it.
    if (s[3] == '-')
        return kLineOk;
    if (code == status) {
        done = true;
        return kLineOk;
    }
    return kLineCodeMismatch;
}

// Returns true for any complete reply, a 550 included; judging the status is left to the caller.
// The same text goes to reply and to m_lastReply, which stays on the object after the call.
bool Ftp2::readCommandResponse(bool quiet, int& status, StringBuffer& reply, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "readCommandResponse", quietRule(quiet, log));
    status = 0;
    reply.clear();
    m_lastReply.clear();
    bool first = true;
    bool done = false;
    StringBuffer line;
    // A hostile server can send an endless multi-line reply: one reply is
    // bounded by this many lines.
    const unsigned kMaxLines = 100000;
    unsigned lines = 0;
    while (!done) {
        bool ok;
        {
            SuspendCounting suspend(sp.m_progressMonitor);
            ok = readNextResponseLine(quiet, first, status, line, done, sp, log);
        }
        // Appended before ok is tested, so that a reply that breaks off or is malformed can still
        // be seen in m_lastReply.
        reply.append(line);
        m_lastReply.append(line);
        if (!ok)
            return false;
        first = false;
        if (++lines > kMaxLines && !done) {
            log.LogError("Reply has too many lines.");
            return false;
        }
    }
    if (ProgressMonitor* pm = sp.m_progressMonitor)
        pm->progressInfo("FtpCmdResp", reply.getString());
    // Trimmed only after the monitor was called, which therefore gets the reply with its line
    // ends.
    reply.trim2();
    m_lastReply.trim2();
    if (!quiet && log.m_verbose) {
        log.LogDataSb("commandResponse", reply);
        log.LogDataLong("statusCode", status);
    }
    return true;
}

// After a 1xx such as 150, the server still owes a final reply. If "226 Done" is read here,
// m_lastStatusCode becomes 226 and the next command may go. If nothing arrives in time, or another
// 1xx does, the result is false.
bool Ftp2::checkLastStatusCode(bool quiet, SocketParams& sp, LogBase& log)
{
    if (m_lastStatusCode < 100 || m_lastStatusCode > 199)
        return true;
    LogContextExitor ctx(log, "lastWasIntermediate", quietRule(quiet, log));
    // The time-out is changed on the member because readNextResponseLine takes it from there. It
    // is restored on both outcomes, before the result is judged.
    uint32_t saved = m_idleTimeoutMs;
    m_idleTimeoutMs = 10;
    int status = 0;
    StringBuffer reply;
    bool ok = readCommandResponse(quiet, status, reply, sp, log);
    m_idleTimeoutMs = saved;
    return ok && (status < 100 || status > 199);
}

// The usual path of a command: collect an owed final reply, send, read, compare. The range is
// inclusive. On false, status tells the cases apart: it is 0 when the command was not sent or no
// valid first line came, otherwise it is the server's code.
bool Ftp2::simpleCommandUtf8(const char* cmd, const char* arg, bool quiet, int lowest, int highest, int& status,
                             StringBuffer& reply, SocketParams& sp, LogBase& log, const StringBuffer* argBytes)
{
    LogContextExitor ctx(log, "simpleCommand", quietRule(quiet, log));
    status = 0;
    reply.clear();
    // Must come before the send: sendCommandUtf8 drains waiting input, and the owed reply would be
    // thrown away there as unexpected.
    if (!checkLastStatusCode(quiet, sp, log))
        return false;
    if (!sendCommandUtf8(cmd, arg, quiet, sp, log, argBytes))
        return false;
    if (!readCommandResponse(quiet, status, reply, sp, log))
        return false;
    return status >= lowest && status <= highest;
}

bool Ftp2::simpleCommand(const char* cmd, const char* arg, bool quiet, int lowest, int highest, LogBase& log,
                         ProgressMonitor* pm)
{
    SocketParams sp(pm);
    int status = 0;
    StringBuffer reply;
    return simpleCommandUtf8(cmd, arg, quiet, lowest, highest, status, reply, sp, log);
}

// Makes sure the next bytes read answer the next command. Without this, a leftover reply would be
// taken for the new command's, and each later reply would be matched one command late.
bool Ftp2::prepControlChannel(bool quiet, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "prepControlChannel", quietRule(quiet, log));
    if (!m_controlSocket) {
        log.LogError("Not connected.");
        return false;
    }
    // A read can bring in more than the one line asked for, so stray bytes may already sit in the
    // socket object, where polling the connection need not reveal them.
    DataBuffer* buffered = m_controlSocket->rumGetBuffer();
    if (buffered && buffered->getSize() > 0) {
        StringBuffer sb;
        sb.appendN(reinterpret_cast<const char*>(buffered->getData2()), buffered->getSize());
        log.LogDataQP_sb("unexpectedBufferedResponse", sb);
        buffered->clear();
    }
    // Cleared so that the error tests below see only what happens in this loop, not results left
    // in sp by an earlier operation.
    sp.initFlags();
    while (m_controlSocket->pollDataAvailable(sp, log)) {
        if (sp.m_aborted) {
            log.LogError("aborted by app.");
            return false;
        }
        DataBuffer got;
        m_controlSocket->receiveBytes2(got, 2000, m_idleTimeoutMs, sp, log);
        if (got.getSize() > 0) {
            StringBuffer sb;
            sb.appendN(reinterpret_cast<const char*>(got.getData2()), got.getSize());
            log.LogDataQP_sb("unexpectedResponse", sb);
        }
        if (sp.hasAnyError())
            break;
        if (!m_controlSocket) {
            log.LogError("Not connected.");
            return false;
        }
        // A peer that never stops sending would keep this loop forever.
        if (got.getSize() == 0)
            break;
    }
    // A time-out while draining is tolerated, since it only means that no more stray data came;
    // any other socket error fails the command.
    if (sp.hasNonTimeoutError()) {
        sp.logSocketResults("socketError", log);
        return false;
    }
    // A tolerated time-out must not remain in sp, because the caller goes on to send with the same
    // object.
    sp.initFlags();
    return true;
}

// ---------------------------------------------------------------- session

bool Ftp2::noop(LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "noop");
    return simpleCommand("NOOP", nullptr, false, 200, 299, log, pm);
}

// A socket that looks open is tested with a NOOP, which must get a 2xx; if it does not, the result
// is false but the socket is kept. A socket found closed is released, so later calls return at
// once.
bool Ftp2::isConnected(bool asyncRunning, ProgressMonitor* pm, LogBase& log)
{
    if (!m_controlSocket)
        return false;
    if (m_controlSocket->isSock2Connected(true, log)) {
        // No NOOP while a transfer runs in the background: its reply would mix with the replies
        // that the transfer reads from the same control connection.
        if (asyncRunning) {
            log.LogInfo("Asynchronous operation in progress...");
            return true;
        }
        return noop(log, pm);
    }
    releaseControlSocket();
    return false;
}

bool Ftp2::clearControlChannel(LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "clearControlChannel");
    if (!m_controlSocket) {
        log.LogError("Not connected.");
        return false;
    }
    // The order matters: CCC and its reply still travel under TLS, and the socket goes back to
    // clear text only after the server has accepted with a 2xx.
    if (!simpleCommand("CCC", nullptr, false, 200, 299, log, pm))
        return false;
    if (!m_controlSocket) {
        log.LogError("Not connected.");
        return false;
    }
    return m_controlSocket->ConvertFromTls(log);
}

void Ftp2::closeControlConnection(bool sendQuit, LogBase& log, ProgressMonitor* pm)
{
    // Set before the connection is tested, so the cached entries stop counting as those of the
    // current directory even if the socket is already gone.
    m_dirEntriesHere = false;
    if (!m_controlSocket)
        return;
    if (sendQuit && m_controlSocket->isSock2Connected(true, log)) {
        LogContextExitor ctx(log, "Disconnect");
        uint32_t saved = m_idleTimeoutMs;
        // Caps the wait for the reply to QUIT: 60000 becomes 3000, 0 becomes 3000, and 1500 stays.
        if (m_idleTimeoutMs == 0 || m_idleTimeoutMs > 3000)
            m_idleTimeoutMs = 3000;
        // The result is ignored on purpose: the socket is closed below whether or not the server
        // answers.
        simpleCommand("QUIT", nullptr, false, 200, 299, log, pm);
        m_idleTimeoutMs = saved;
    }
    if (m_controlSocket) {
        // The close has its own, shorter limit, taken from the restored time-out: 500 stays 500,
        // while 0 and 60000 both give 2000.
        uint32_t wait = (m_idleTimeoutMs >= 1 && m_idleTimeoutMs <= 2000) ? m_idleTimeoutMs : 2000;
        m_controlSocket->sockClose(true, true, wait, log, pm);
        releaseControlSocket();
    }
    m_setTimeMethod = 0;
}

// Acts on the present control socket only. Without one the call does nothing, and the requirement
// is not stored in the engine.
void Ftp2::SetSslCertRequirement(XString& name, XString& value)
{
    if (m_controlSocket)
        m_controlSocket->SetSslCertRequirement(name, value);
}

Certificate* Ftp2::getRemoteServerCert(SystemCerts* store, LogBase& log)
{
    if (!m_controlSocket)
        return nullptr;
    return m_controlSocket->getRemoteServerCerts(store, &log);
}

// False also when there is no connection, so it does not by itself mean that a certificate was
// checked and rejected.
bool Ftp2::getRemoteServerCertVerified()
{
    return m_controlSocket ? m_controlSocket->getRemoteServerCertVerified() : false;
}

// ---------------------------------------------------------------- accessors

void Ftp2::put_Hostname(const char* host)
{
    m_hostname.setString(host ? host : "");
    m_connectVerified = false;
}

// A login verified with the former name says nothing about the new one, so the mark is cleared;
// the password and account setters do the same.
void Ftp2::put_UsernameUtf8(const char* name)
{
    m_username.setFromUtf8(name ? name : "");
    m_loginVerified = false;
}

void Ftp2::get_UsernameAnsi(StringBuffer& out)
{
    out.clear();
    out.append(m_username.getAnsi());
}

// The password is held in a secure string under m_passwordKey, and get_FtpPassword must use the
// same key to read it back.
void Ftp2::put_FtpPassword(XString& password, LogBase& log)
{
    m_ftpPassword.setSecString(m_passwordKey, password.getUtf8(), log);
    m_loginVerified = false;
}

void Ftp2::get_FtpPassword(XString& out, LogBase& log) { m_ftpPassword.getSecStringX(m_passwordKey, out, log); }

void Ftp2::put_AccountUtf8(const char* account)
{
    m_account.setFromUtf8(account ? account : "");
    m_loginVerified = false;
}

// The cached entries were listed under the former pattern. They are marked stale here, not
// removed.
void Ftp2::put_ListPatternUtf8(const char* pattern)
{
    m_listPattern.setString(pattern ? pattern : "");
    m_dirCacheFresh = false;
}
