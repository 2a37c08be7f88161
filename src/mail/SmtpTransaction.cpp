// The mail transaction of RFC 5321 section 3.3 on a ready connection: MAIL
// FROM, one RCPT TO per recipient, DATA, the dot-stuffed message and the
// end of data, one command at a time or pipelined (RFC 2920), with the DSN
// parameters of RFC 3461 when the server offers DSN.
#include <cstdio>
#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "core/XString.h"
#include "encoding/vnPunyCode.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/CF.h"
#include "mail/SmtpConnImpl.h"
#include "mail/SmtpSend.h"
#include "net/SocketParams.h"

class SmtpTransaction {
public:
    SmtpTransaction(SmtpConnImpl& e, SmtpSend& s, SocketParams& sp, LogBase& log)
        : m_e(e), m_s(s), m_sp(sp), m_log(log)
    {
        m_replies.m_ownsObjects = true;
    }

    bool run();

    // Text that goes between angle brackets of a path: nothing that ends the
    // path or the command line, and no space or control character outside a
    // quoted local part (RFC 5321 section 4.1.2): a path holding one is not
    // one address, as when two lines of text were run together.
    static bool pathIsSafe(const StringBuffer& address)
    {
        const char* p = address.getString();
        bool quoted = false, escaped = false;
        for (unsigned i = 0; i < address.getSize(); i++) {
            unsigned char c = (unsigned char)p[i];
            if (c == '\r' || c == '\n' || c == '\0' || c == '<' || c == '>')
                return false;
            if (escaped)
                escaped = false;
            else if (quoted && c == '\\')
                escaped = true;
            else if (c == '"')
                quoted = !quoted;
            else if (!quoted && (c <= ' ' || c == 0x7F))
                return false;
        }
        return !quoted;
    }

    // The domain of a non-ASCII address in its IDNA ASCII form, label by label.
    static void asciiForm(const StringBuffer& address, StringBuffer& out, LogBase& log)
    {
        out.clear();
        if (address.is7bit(100)) {
            out.append(address);
            return;
        }
        ExtPtrArraySb parts;
        parts.m_ownsObjects = true;
        address.split(parts, '@', false, false);
        if (parts.getSize() != 2) {
            out.append(address);
            parts.removeAllSbs();
            return;
        }
        out.append(*parts.sbAt(0));
        out.append("@");
        ExtPtrArraySb labels;
        labels.m_ownsObjects = true;
        parts.sbAt(1)->split(labels, '.', false, false);
        for (int i = 0; i < labels.getSize(); i++) {
            StringBuffer* label = labels.sbAt(i);
            if (i > 0)
                out.append(".");
            if (!label)
                continue;
            if (label->is7bit(0)) {
                out.append(*label);
                continue;
            }
            XString in, puny;
            in.setFromUtf8(label->getString());
            in.toLowerCase();
            if (_vnPunyCode::punyEncode(in, puny, log)) {
                out.append("xn--");
                out.append(puny.getUtf8());
            }
            else
                out.append(*label);
        }
        labels.removeAllSbs();
        parts.removeAllSbs();
    }

private:
    bool prepareData();
    bool recipientsAreSafe();
    bool checkAccepted();
    bool sendMailFrom(StringBuffer& cmd);
    bool sendRcptTo(int i, StringBuffer& cmd);
    bool readRcptTo(int i, const char* cmd);
    bool rcptTo();
    bool nonPipelining();
    bool pipelining();
    void consumeMimeSizeProgress();
    void logMimeToFile(const DataBuffer& data);
    void rset() { m_e.smtpRset(m_log, m_sp.m_progressMonitor); }
    SmtpResponse* read(const char* cmd)
    {
        SmtpResponse* r = m_e.readSmtpResponse(cmd, m_sp, m_log);
        if (r)
            m_replies.appendObject(r);
        return r;
    }
    static bool ok2xx(int code) { return code >= 200 && code <= 299; }

    SmtpConnImpl& m_e;
    SmtpSend& m_s;
    SocketParams& m_sp;
    LogBase& m_log;
    ExtPtrArray m_replies;
    // The message as DATA carries it, whether it ends with CRLF, and the
    // size MAIL FROM declares (-1: none).
    DataBuffer m_data;
    bool m_dataEndsWithCrlf = false;
    long long m_declaredSize = -1;
};

bool SmtpTransaction::sendMailFrom(StringBuffer& cmd)
{
    LogContextExitor ctx(m_log, "sendMailFrom");
    m_sp.initFlags();
    cmd.clear();
    m_log.LogDataSb("mailFrom", m_s.m_reversePath);
    StringBuffer from(m_s.m_reversePath.getString());
    from.trim2();
    if (from.getSize() == 0) {
        m_e.setSmtpError("NoFrom");
        m_log.LogError("No From Address");
        return false;
    }
    if (!pathIsSafe(from)) {
        m_e.setSmtpError("NoFrom");
        m_log.LogError("The reverse path holds a line break, space, control character or angle bracket; refusing to send it.");
        return false;
    }
    cmd.append("MAIL FROM:<");
    cmd.append(from);
    cmd.append(">");
    if (m_declaredSize >= 0) {
        cmd.append(" SIZE=");
        cmd.appendInt64(m_declaredSize);
    }
    if (m_e.m_ext.dsn) {
        if (m_e.m_dsnRet.getSize()) {
            cmd.append(" RET=");
            cmd.append(m_e.m_dsnRet);
        }
        if (m_e.m_dsnEnvid.getSize()) {
            cmd.append(" ENVID=");
            SmtpConnImpl::appendXtext(cmd, m_e.m_dsnEnvid);
        }
    }
    cmd.append("\r\n");
    // From here the server holds a transaction until end of data or RSET.
    m_e.m_inTransaction = true;
    if (!m_e.sendCmdToSmtp(cmd.getString(), false, m_log, m_sp)) {
        StringBuffer err("Failed to send MAIL FROM:<");
        err.append(from);
        err.append(">");
        m_log.LogError(err.getString());
        m_e.closeSmtpConnection2();
        return false;
    }
    return true;
}

bool SmtpTransaction::sendRcptTo(int i, StringBuffer& cmd)
{
    LogContextExitor ctx(m_log, "sendRcptTo");
    m_sp.initFlags();
    StringBuffer* addr = m_s.m_recipients.sbAt(i);
    if (!addr)
        return false;
    cmd.clear();
    StringBuffer ascii;
    asciiForm(*addr, ascii, m_log);
    cmd.append("RCPT TO:<");
    cmd.append(ascii);
    cmd.append(">");
    if (m_e.m_ext.dsn && m_e.m_dsnNotify.getSize()) {
        cmd.append(" NOTIFY=");
        cmd.append(m_e.m_dsnNotify);
    }
    cmd.append("\r\n");
    if (m_e.sendCmdToSmtp(cmd.getString(), false, m_log, m_sp))
        return true;
    ProgressMonitor* pm = m_sp.m_progressMonitor;
    if (pm && pm->get_Aborted()) {
        m_sp.m_aborted = true;
        m_log.LogError("Aborted by application callback when sending RCPT TO");
        m_e.setSmtpError("Aborted");
    }
    else {
        StringBuffer err("Failed to send RCPT TO:<");
        err.append(ascii);
        err.append(">");
        m_log.LogError(err.getString());
    }
    m_e.closeSmtpConnection2();
    return false;
}

bool SmtpTransaction::readRcptTo(int i, const char* cmd)
{
    LogContextExitor ctx(m_log, "readRcptTo");
    m_sp.initFlags();
    StringBuffer* addr = m_s.m_recipients.sbAt(i);
    if (!addr)
        return false;
    SmtpResponse* r = read(cmd);
    if (!r)
        return false;
    if (ProgressMonitor* pm = m_sp.m_progressMonitor) {
        if (pm->consumeProgress(80, m_log)) {
            m_sp.m_aborted = true;
            m_log.LogError("Aborted by application callback after receiving RCPT TO response.");
            m_e.setSmtpError("Aborted");
            return false;
        }
    }
    if (!ok2xx(r->m_status)) {
        m_log.LogDataSb("bad_address", *addr);
        m_s.m_rejected.appendString(addr->getString());
    }
    else {
        m_s.m_acceptedCount++;
        m_log.LogDataSb("recipient", *addr);
        m_s.m_accepted.appendString(addr->getString());
    }
    return true;
}

// Every recipient path is checked before MAIL FROM, so that a refused
// address opens no transaction on the server.
bool SmtpTransaction::recipientsAreSafe()
{
    for (int i = 0; i < m_s.m_recipients.getSize(); i++) {
        StringBuffer* addr = m_s.m_recipients.sbAt(i);
        if (!addr)
            continue;
        StringBuffer ascii;
        asciiForm(*addr, ascii, m_log);
        if (!pathIsSafe(ascii)) {
            m_log.LogError("A recipient address holds a line break, space, control character or angle bracket; refusing to send it.");
            m_log.LogDataSb("recipient", ascii);
            return false;
        }
    }
    return true;
}

// After the RCPT replies: none accepted, or some refused under AllOrNone,
// ends the transaction with RSET before DATA.
bool SmtpTransaction::checkAccepted()
{
    if (m_s.m_acceptedCount == 0) {
        rset();
        m_log.LogError("No valid recipients");
        m_e.setSmtpError("NoValidRecipients");
        return false;
    }
    if (m_s.m_acceptedCount < m_s.m_sentCount && m_e.m_allOrNone) {
        rset();
        m_e.setSmtpError("SomeBadRecipients");
        m_log.LogError("The server refused some recipients and AllOrNone is set: nothing is sent.");
        return false;
    }
    return true;
}

bool SmtpTransaction::rcptTo()
{
    LogContextExitor ctx(m_log, "rcptTo");
    m_s.m_acceptedCount = 0;
    m_s.m_sentCount = 0;
    m_sp.initFlags();
    for (int i = 0; i < m_s.m_recipients.getSize(); i++) {
        StringBuffer cmd;
        if (!sendRcptTo(i, cmd)) {
            m_log.LogError("Failed to send RCPT TO command.");
            return false;
        }
        m_s.m_sentCount++;
        if (!readRcptTo(i, cmd.getString())) {
            m_log.LogError("Failed to read RCPT TO response.");
            return false;
        }
    }
    return true;
}

bool SmtpTransaction::nonPipelining()
{
    LogContextExitor ctx(m_log, "sendNonPipelining");
    m_s.m_retry = false;
    StringBuffer mailCmd;
    if (!sendMailFrom(mailCmd)) {
        if (mailCmd.getSize() && !m_sp.m_aborted && !m_sp.m_timedOut)
            m_s.m_retry = true;
        return false;
    }
    SmtpResponse* r = read(mailCmd.getString());
    if (!r)
        return false;
    if (!ok2xx(r->m_status)) {
        if (r->m_status == 421 && r->lastLineContains("maximum allowed messages"))
            m_s.m_retry = true;
        m_e.setSmtpError("FromFailure");
        rset();
        return false;
    }
    if (!rcptTo())
        return false;
    if (m_s.m_recipientsOnly)
        return true;
    if (!checkAccepted())
        return false;
    if (!m_e.sendCmdToSmtp("DATA\r\n", false, m_log, m_sp))
        return false;
    r = read("DATA\r\n");
    if (!r)
        return false;
    if (r->m_status == 354)
        return true;
    rset();
    m_log.LogError("Non-success DATA response.");
    m_e.setSmtpError("DataFailure");
    return false;
}

bool SmtpTransaction::pipelining()
{
    LogContextExitor ctx(m_log, "sendWithPipelining");
    m_s.m_acceptedCount = 0;
    m_s.m_sentCount = 0;
    m_sp.initFlags();
    m_s.m_retry = false;
    StringBuffer mailCmd;
    if (!sendMailFrom(mailCmd)) {
        if (mailCmd.getSize() && !m_sp.m_aborted && !m_sp.m_timedOut)
            m_s.m_retry = true;
        return false;
    }
    int n = m_s.m_recipients.getSize();
    ExtPtrArraySb cmds;
    cmds.m_ownsObjects = true;
    for (int i = 0; i < n; i++) {
        StringBuffer* cmd = StringBuffer::createNewSB();
        if (!cmd || !cmds.appendSb(cmd) || !sendRcptTo(i, *cmd)) {
            m_log.LogError("Failed to send RCPT TO command.");
            cmds.removeAllSbs();
            return false;
        }
        m_s.m_sentCount++;
    }
    // AllOrNone needs the RCPT replies before DATA: a pipelined DATA that the
    // server accepts would deliver to the recipients it took.
    bool dataPipelined = !m_s.m_recipientsOnly && !m_e.m_allOrNone;
    bool result = false;
    do {
        if (dataPipelined && !m_e.sendCmdToSmtp("DATA\r\n", false, m_log, m_sp))
            break;
        SmtpResponse* r = read(mailCmd.getString());
        if (!r)
            break;
        if (!ok2xx(r->m_status)) {
            if (r->m_status == 421 && r->lastLineContains("maximum allowed messages"))
                m_s.m_retry = true;
            m_e.setSmtpError("FromFailure");
            if (r->m_status == 354) {
                m_log.LogInfo("Strange that a 354 response was already received...");
                result = true;
                break;
            }
        }
        bool fromOk = ok2xx(r->m_status);
        bool readOk = true;
        for (int i = 0; i < n; i++) {
            if (!readRcptTo(i, cmds.strAt(i))) {
                m_log.LogError("Failed to read RCPT TO response.");
                readOk = false;
                break;
            }
        }
        if (!readOk)
            break;
        if (m_s.m_recipientsOnly) {
            result = fromOk;
            break;
        }
        if (!dataPipelined) {
            if (!fromOk) {
                rset();
                break;
            }
            if (!checkAccepted() || !m_e.sendCmdToSmtp("DATA\r\n", false, m_log, m_sp))
                break;
        }
        r = read("DATA\r\n");
        if (!r)
            break;
        if (r->m_status == 354) {
            result = fromOk;
            if (!fromOk)
                m_e.closeSmtpConnection2();
            break;
        }
        m_e.setSmtpError("DataFailure");
        rset();
    } while (false);
    cmds.removeAllSbs();
    return result;
}

void SmtpTransaction::consumeMimeSizeProgress()
{
    ProgressMonitor* pm = m_sp.m_progressMonitor;
    if (m_sp.m_aborted || !pm || pm->get_Aborted())
        return;
    if (pm->consumeProgress(m_s.m_message.getSize(), m_log)) {
        m_sp.m_aborted = true;
        m_log.LogError("Aborted by application callback.");
        m_e.setSmtpError("Aborted");
    }
}

void SmtpTransaction::logMimeToFile(const DataBuffer& data)
{
    StringBuffer path(m_e.m_sentLogPath.getString());
    path.trim2();
    if (path.getSize() == 0)
        return;
    FILE* fp = CF::cffopen(path.getString(), "ab", nullptr);
    if (!fp)
        return;
    static const char kBegin[] = "--BEGIN SENT VORN EMAIL--\n";
    static const char kEnd[] = "\n--END SENT VORN EMAIL--\n";
    fwrite(kBegin, 1, sizeof(kBegin) - 1, fp);
    if (data.getSize())
        fwrite(data.getData2(), 1, data.getSize(), fp);
    fwrite(kEnd, 1, sizeof(kEnd) - 1, fp);
    CF::cffclose(fp, nullptr);
}

// The message as DATA carries it (RFC 5321 sections 2.3.8 and 4.5.2):
// every line ends in CRLF, whatever ended it (a bare CR or LF becomes
// CRLF), and a line that begins with "." gets one more. The end of data can
// then stand only at the real end, also for a server that takes a bare
// line end for one. One pass; CRLF text is copied in runs.
static bool toDataForm(const DataBuffer& in, DataBuffer& out, unsigned& stuffed)
{
    stuffed = 0;
    unsigned n = in.getSize();
    if (!out.ensureBuffer(n + 1000))
        return false;
    const unsigned char* p = in.getData2();
    unsigned start = 0;
    bool atLineStart = true;
    for (unsigned i = 0; i < n; i++) {
        unsigned char c = p[i];
        if (atLineStart && c == '.') {
            if (!out.append(p + start, i - start) || !out.appendChar('.'))
                return false;
            start = i;
            stuffed++;
        }
        atLineStart = true;
        if (c == '\r') {
            if (i + 1 < n && p[i + 1] == '\n') {
                i++;
                continue;
            }
            if (!out.append(p + start, i + 1 - start) || !out.appendChar('\n'))
                return false;
            start = i + 1;
        }
        else if (c == '\n') {
            if (!out.append(p + start, i - start) || !out.append("\r\n", 2))
                return false;
            start = i + 1;
        }
        else
            atLineStart = false;
    }
    return out.append(p + start, n - start);
}

// The message in its DATA form, and its size as SIZE counts it (RFC 1870
// section 3: every octet with the CRLFs, without the stuffing dots and the
// end of data). A server that names a limit gets no MAIL FROM for a larger
// message.
bool SmtpTransaction::prepareData()
{
    unsigned dots = 0;
    if (!toDataForm(m_s.m_message, m_data, dots)) {
        m_e.setSmtpError("Failed");
        m_log.LogError("Memory allocation failed.");
        return false;
    }
    unsigned sz = m_data.getSize();
    m_dataEndsWithCrlf = sz >= 2 && m_data.getData2()[sz - 2] == '\r' && m_data.getData2()[sz - 1] == '\n';
    if (!m_e.m_ext.size)
        return true;
    m_declaredSize = (long long)sz - dots + (m_dataEndsWithCrlf ? 0 : 2);
    uint64_t limit = m_e.m_ext.sizeLimit;
    if (limit != 0 && (uint64_t)m_declaredSize > limit) {
        StringBuffer err("The message of ");
        err.appendInt64(m_declaredSize);
        err.append(" bytes is larger than the ");
        err.appendInt64((long long)limit);
        err.append(" bytes the SMTP server takes (its SIZE): nothing is sent.");
        m_log.LogError(err.getString());
        m_e.setSmtpError("DataFailure");
        return false;
    }
    return true;
}

bool SmtpTransaction::run()
{
    if (m_s.m_recipients.getSize() == 0) {
        m_e.setSmtpError("NoValidRecipients");
        m_log.LogError("No SMTP recipients.");
        return false;
    }
    if (!recipientsAreSafe() || !m_e.dsnParamsAreValid(m_log))
        return false;
    bool ok = (m_s.m_recipientsOnly || prepareData()) &&
              ((m_e.m_ext.pipelining && m_s.m_pipelining) ? pipelining() : nonPipelining());
    if (!ok) {
        consumeMimeSizeProgress();
        return false;
    }
    if (m_s.m_recipientsOnly) {
        rset();
        return true;
    }
    const DataBuffer& stuffed = m_data;
    logMimeToFile(stuffed);
    m_log.LogDataUint32("mimeDataSize", stuffed.getSize());
    if (!m_e.sendDataToSmtp(stuffed.getData2(), stuffed.getSize(), m_log, m_sp)) {
        if (m_sp.m_aborted) {
            m_log.LogError("Aborted by application callback while sending MIME data.");
            m_e.setSmtpError("Aborted");
        }
        else
            m_log.LogError("Failed when sending MIME body");
        m_e.closeSmtpConnection2();
        return false;
    }
    // The end of data is CRLF "." CRLF; data that already ends with CRLF
    // supplies the first CRLF itself, so no empty line is added.
    const char* terminator = m_dataEndsWithCrlf ? ".\r\n" : "\r\n.\r\n";
    bool sent = m_e.sendCmdToSmtp(terminator, false, m_log, m_sp);
    SmtpResponse* r = nullptr;
    if (sent) {
        m_e.m_lastStatus = 0;
        r = read(".");
        if (r)
            m_e.m_inTransaction = false;
    }
    if (m_sp.m_aborted) {
        m_log.LogError("Aborted by application callback at DATA terminator.");
        if (sent)
            m_log.LogError("The SMTP server did not confirm the message: it may or may not be delivered.");
        m_e.setSmtpError("Aborted");
        m_e.closeSmtpConnection2();
        return false;
    }
    if (!sent) {
        m_log.LogError("SMTP failed when sending DATA terminator.");
        m_e.closeSmtpConnection2();
        return false;
    }
    if (!r) {
        // Without the reply nothing says the server took the message.
        m_log.LogError("SMTP failed when receiving the DATA terminator response.");
        m_log.LogError("The SMTP server did not confirm the message: it may or may not be delivered.");
        if (m_e.m_failReason.equals("Success"))
            m_e.setSmtpError("ConnectionLost");
        m_e.closeSmtpConnection2();
        return false;
    }
    // Only a positive completion reply hands the message over (RFC 5321
    // sections 4.2.1 and 6.1): a 1xx, 3xx or mixed reply is no delivery.
    if (!ok2xx(r->m_status)) {
        m_log.LogError("Non-success DATA terminator response.");
        m_e.setSmtpError("DataFailure");
        m_e.closeSmtpConnection2();
        return false;
    }
    return true;
}

bool SmtpConnImpl::sendSmtpEmail(SmtpSend& send, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sendSmtpEmail");
    sp.initFlags();
    m_lastStatus = 0;
    send.m_acceptedCount = 0;
    send.m_sentCount = 0;
    send.m_retry = false;
    if (m_inTransaction && m_conn) {
        // An earlier transaction on this connection was left open.
        log.LogInfo("Resetting the transaction left open on this connection.");
        if (!smtpRset(log, sp.m_progressMonitor)) {
            send.m_retry = true;
            return false;
        }
    }
    SmtpTransaction t(*this, send, sp, log);
    return t.run();
}
