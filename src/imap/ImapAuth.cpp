// Imap: the login exchanges LOGIN, AUTHENTICATE PLAIN (RFC 4616),
// CRAM-MD5 (RFC 2195), XOAUTH2 and NTLM. The session log, the events and
// the verbose log never carry a password, a token or their base64 form.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/ClsNtlm.h"
#include "imap/Imap.h"
#include "imap/ImapReader.h"
#include "imap/ImapResultSet.h"
#include "mail/CramMD5.h"
#include "net/Socket2.h"
#include "VnSettings.h"

namespace {

// A quoted string (RFC 3501) cannot carry CR, LF, NUL or 8-bit bytes;
// such a value goes as a literal.
bool needsLiteral(const StringBuffer& s)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.getString());
    for (unsigned i = 0; i < s.getSize(); ++i)
        if (p[i] == '\r' || p[i] == '\n' || p[i] == 0 || p[i] >= 0x80)
            return true;
    return false;
}

void appendQuoted(StringBuffer& out, const StringBuffer& s)
{
    out.appendChar('"');
    const char* p = s.getString();
    for (unsigned i = 0; i < s.getSize(); ++i) {
        if (p[i] == '\\' || p[i] == '"')
            out.appendChar('\\');
        out.appendChar(p[i]);
    }
    out.appendChar('"');
}

// The verdict of CRAM-MD5 and NTLM: the reply is a tagged line whose
// status word is OK (any case).
bool wordAfterFirstSpaceIsOk(const StringBuffer& line)
{
    ImapResponse r;
    r.setText(line.getString(), line.getSize());
    ImapReader rd(r);
    ImapHead head;
    return rd.head(head) && head.kind == ImapHead::Tagged && head.is("OK");
}

}  // namespace

bool Imap::loginImap(XString& login, XString& password, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    if (noConnection(log))
        return false;
    if (m_connection)
        m_connection->logConnectionType(log);
    m_numEmailsInMailbox = 0;
    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand("LOGIN");
    StringBuffer user(login.getAnsi());
    StringBuffer pass(password.getAnsi());
    // What the session log, the events and the verbose log show.
    StringBuffer shown(tag.getString());
    shown.append(" LOGIN ");
    appendQuoted(shown, user);
    appendRequestToSessionLog(shown.getString());
    if (log.m_verbose)
        log.LogDataSb("ImapCmdSent", shown);

    // Each value as a quoted string, or as a literal ({n} CR LF, then the
    // bytes once the server has asked for them) when it cannot be quoted.
    StringBuffer line(tag.getString());
    line.append(" LOGIN ");
    bool ok = true;
    const StringBuffer* parts[2] = {&user, &pass};
    for (int i = 0; i < 2 && ok; ++i) {
        if (i == 1)
            line.appendChar(' ');
        if (!needsLiteral(*parts[i])) {
            appendQuoted(line, *parts[i]);
            continue;
        }
        line.appendChar('{');
        line.append(parts[i]->getSize());
        line.append("}\r\n");
        ok = sendCommand(line, log, pm);
        line.secureClear();
        if (!ok)
            break;
        StringBuffer cont;
        if (!getServerResponseLine2(cont, log, pm)) {
            ok = false;
            break;
        }
        appendResponseLineToSessionLog(cont.getString());
        if (!cont.beginsWith("+")) {
            // Refused before the value went out.
            pass.secureClear();
            if (StringBuffer* rec = StringBuffer::createNewSB(cont.getString()))
                rs.getArray2().appendSb(rec);
            if (cont.beginsWithN(tag.getString(), tag.getSize()))
                return true;
            return getCompleteResponse(tag.getString(), rs.getArray2(), log, pm);
        }
        line.append(*parts[i]);
    }
    if (ok) {
        line.append("\r\n");
        ok = sendCommand(line, log, pm);
    }
    line.secureClear();
    pass.secureClear();
    if (!ok) {
        log.LogError("Failed to send LOGIN command");
        return false;
    }
    if (pm)
        pm->progressInfo("ImapCmdSent", shown.getString());
    return getCompleteResponse(tag.getString(), rs.getArray2(), log, pm);
}

bool Imap::authenticatePlain(XString& authzId, XString& login, XString& password, ImapResultSet& rs, LogBase& log,
                             ProgressMonitor* pm)
{
    if (noConnection(log))
        return false;
    appendInfoToSessionLog("(Authenticating w/PLAIN)");
    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand("AUTHENTICATE");
    StringBuffer line(tag.getString());
    line.append(" AUTHENTICATE PLAIN\r\n");
    appendRequestToSessionLog(line.getString());
    if (!sendCommand(line, log, pm)) {
        log.LogError("Authenticating w/PLAIN FAILED (1)");
        appendErrorToSessionLog("Authenticating w/PLAIN FAILED (1)");
        return false;
    }
    reportLine("ImapCmdSent", line.getString(), log, pm);
    StringBuffer resp;
    if (!readReplyLine(resp, log, pm)) {
        log.LogError("Authenticating w/PLAIN FAILED (2)");
        appendErrorToSessionLog("Authenticating w/PLAIN FAILED (2)");
        return false;
    }
    log.LogDataTrimmed("plainResponse1", resp);
    if (!resp.beginsWith("+")) {
        log.LogError("Unexpected response from AUTHENTICATE PLAIN command.");
        appendErrorToSessionLog("Unexpected response from AUTHENTICATE PLAIN command.");
        // The refusal is the server's answer to this command.
        StringBuffer* rec = StringBuffer::createNewSB(resp.getString());
        if (rec)
            rs.getArray2().appendSb(rec);
        return false;
    }
    DataBuffer creds;
    creds.setSecure();
    creds.appendStr(authzId.getUtf8());
    creds.appendChar(0);
    creds.appendStr(login.getUtf8());
    creds.appendChar(0);
    creds.appendStr(password.getUtf8());
    StringBuffer encoded;
    ContentCoding::encodeBase64_noCrLf(creds.getData2(), creds.getSize(), encoded);
    creds.secureClear();
    encoded.append("\r\n");
    appendRequestToSessionLog("(Sending AuthzId/Login/Password in Base64 encoding)");
    if (noConnection(log)) {
        encoded.secureClear();
        return false;
    }
    bool sent = sendCommand(encoded, log, pm);
    encoded.secureClear();
    if (!sent) {
        log.LogError("Authenticating w/PLAIN FAILED (3)");
        appendErrorToSessionLog("Authenticating w/PLAIN FAILED (3)");
        return false;
    }
    reportLine("ImapCmdSent", "(Sent AuthzId/Login/Password in Base64 encoding)", log, pm);
    return getCompleteResponse(tag.getString(), rs.getArray2(), log, pm);
}

bool Imap::authenticateCramMd5(XString& login, XString& password, StringBuffer& response, LogBase& log,
                               ProgressMonitor* pm)
{
    if (noConnection(log))
        return false;
    appendInfoToSessionLog("(Authenticating w/CRAM-MD5)");
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line(tag.getString());
    line.append(" AUTHENTICATE CRAM-MD5\r\n");
    appendRequestToSessionLog(line.getString());
    if (!sendCommand(line, log, pm)) {
        appendErrorToSessionLog("Authenticating w/CRAM-MD5 FAILED");
        return false;
    }
    reportLine("ImapCmdSent", line.getString(), log, pm);
    StringBuffer resp;
    if (!readReplyLine(resp, log, pm)) {
        appendErrorToSessionLog("Authenticating w/CRAM-MD5 FAILED (2)");
        return false;
    }
    log.LogDataTrimmed("cramMd5Response1", resp);
    if (!resp.beginsWith("+ ")) {
        log.LogDataTrimmed("cramMd5Response", resp);
        log.LogError("CRAM-MD5 not implemented by this IMAP server.");
        response.append(resp);
        response.trim2();
        return false;
    }
    StringBuffer b64(resp.getString() + 2);
    b64.trim2();
    DataBuffer challenge;
    ContentCoding::decodeBase64ToDb(b64.getString(), b64.getSize(), challenge);
    StringBuffer user(login.getAnsi());
    StringBuffer pass(password.getAnsi());
    StringBuffer answer;
    CramMD5::generateData(user, pass, challenge, answer);
    pass.secureClear();
    StringBuffer encoded;
    ContentCoding::encodeBase64_noCrLf(answer.getString(), answer.getSize(), encoded);
    encoded.append("\r\n");
    // The login and the digest, never the password.
    appendRequestToSessionLog(encoded.getString());
    if (noConnection(log))
        return false;
    if (!sendCommand(encoded, log, pm)) {
        appendErrorToSessionLog("Authenticating w/CRAM-MD5 FAILED (3)");
        log.LogError("Failed to send CRAM-MD5 response");
        return false;
    }
    reportLine("ImapCmdSent", encoded.getString(), log, pm);
    StringBuffer last;
    if (!readReplyLine(last, log, pm)) {
        appendErrorToSessionLog("Authenticating w/CRAM-MD5 FAILED (4)");
        return false;
    }
    log.LogDataTrimmed("cramMd5Response2", last);
    response.append(last);
    return wordAfterFirstSpaceIsOk(last);
}

bool Imap::xoauth2Imap(XString& login, XString& token, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    if (noConnection(log))
        return false;
    DataBuffer sasl;
    sasl.setSecure();
    sasl.appendStr("user=");
    sasl.appendStr(login.getUtf8());
    sasl.appendChar(0x01);
    sasl.appendStr("auth=Bearer ");
    sasl.appendStr(token.getUtf8());
    sasl.appendChar(0x01);
    sasl.appendChar(0x01);
    StringBuffer encoded;
    ContentCoding::encodeBase64_noCrLf(sasl.getData2(), sasl.getSize(), encoded);
    sasl.secureClear();
    m_numEmailsInMailbox = 0;
    m_connection->logConnectionType(log);
    StringBuffer tag;
    getNextTag(tag);
    rs.setTag(tag.getString());
    rs.setCommand("AUTHENTICATE");
    StringBuffer shown(tag.getString());
    shown.append(" AUTHENTICATE XOAUTH2 ");
    appendRequestToSessionLog(shown.getString());
    if (log.m_verbose)
        log.LogDataSb("ImapCmdSent", shown);
    StringBuffer line(shown);
    line.append(encoded);
    line.append("\r\n");
    encoded.secureClear();
    bool sent = sendCommand(line, log, pm);
    line.secureClear();
    if (!sent) {
        log.LogError("Failed to send AUTHENTICATE XOAUTH2 command");
        return false;
    }
    if (pm)
        pm->progressInfo("ImapCmdSent", shown.getString());
    return getCompleteResponse(tag.getString(), rs.getArray2(), log, pm);
}

bool Imap::authenticateNTLM(XString& login, XString& password, XString& domain, StringBuffer& response,
                            LogBase& log, ProgressMonitor* pm)
{
    if (noConnection(log))
        return false;
    appendInfoToSessionLog("(Authenticating w/NTLM)");
    m_ntlmResponse.clear();
    StringBuffer tag;
    getNextTag(tag);
    StringBuffer line(tag.getString());
    line.append(" AUTHENTICATE NTLM\r\n");
    appendRequestToSessionLog(line.getString());
    if (!sendCommand(line, log, pm))
        return false;
    reportLine("ImapCmdSent", line.getString(), log, pm);
    if (!readReplyLine(m_ntlmResponse, log, pm)) {
        m_ntlmResponse.trim2();
        response.append(m_ntlmResponse);
        return false;
    }
    log.LogDataTrimmed("ntlmInitialResponse", m_ntlmResponse);

    ClsNtlm* ntlm = ClsNtlm::createNewCls();
    if (!ntlm)
        return false;
    struct Release {
        ClsNtlm* n;
        ~Release() { n->deleteSelf(); }
    } release{ntlm};
    ntlm->put_UserName(login);
    ntlm->put_Password(password);
    ntlm->put_Domain(domain);
    ntlm->put_NtlmVersion(VnSettings::m_defaultNtlmVersion);
    StringBuffer host;
    Psdk::getComputerName(host);
    if (host.getSize()) {
        XString ws;
        ws.setFromSbUtf8(host);
        ntlm->put_Workstation(ws);
    }
    XString type1;
    if (!ntlm->genType1(type1, log))
        return false;
    StringBuffer msg(type1.getUtf8());
    msg.append("\r\n");
    appendRequestToSessionLog(msg.getString());
    if (noConnection(log))
        return false;
    if (!sendCommand(msg, log, pm)) {
        log.LogError("Failed to send NTLM Type1 message");
        return false;
    }
    reportLine("ImapCmdSent", msg.getString(), log, pm);
    log.LogDataTrimmed("NtlmType1", msg);

    StringBuffer challenge;
    if (!readReplyLine(challenge, log, pm))
        return false;
    m_ntlmResponse.setString(challenge);
    m_ntlmResponse.trim2();
    log.LogDataSb("NtlmType2", m_ntlmResponse);
    bool refused = !challenge.beginsWith("+ ");
    StringBuffer after(challenge.getString() + (refused ? 0 : 2));
    after.trim2();
    if (!refused) {
        const char* sp = std::strchr(after.getString(), ' ');
        if (sp) {
            while (*sp == ' ')
                ++sp;
            if (std::strncmp(sp, "NO ", 3) == 0 || std::strncmp(sp, "BAD ", 4) == 0)
                refused = true;
        }
    }
    if (refused) {
        log.LogDataSb("ntmlResponse", refused && !challenge.beginsWith("+ ") ? m_ntlmResponse : after);
        log.LogError("NTLM not implemented by this IMAP server.");
        response.append(m_ntlmResponse);
        return false;
    }
    XString type2;
    type2.setFromSbUtf8(after);
    XString type3;
    if (!ntlm->genType3(type2, type3, log)) {
        log.LogError("Failed to generate NTLM Type 3 message.");
        return false;
    }
    StringBuffer msg3(type3.getUtf8());
    msg3.append("\r\n");
    appendRequestToSessionLog("(NTLM Type3 message)\r\n");
    if (!sendCommand(msg3, log, pm)) {
        log.LogError("Failed to send NTLM Type3 message");
        return false;
    }
    reportLine("ImapCmdSent", "(NTLM Type3 message)", log, pm);
    StringBuffer last;
    if (!readReplyLine(last, log, pm))
        return false;
    m_ntlmResponse.setString(last);
    m_ntlmResponse.trim2();
    log.LogDataSb("ntlmFinalResponse", m_ntlmResponse);
    response.append(m_ntlmResponse);
    return wordAfterFirstSpaceIsOk(last);
}
