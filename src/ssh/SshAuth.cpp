// SshTransport: user authentication (RFC 4252): the "ssh-userauth" service,
// the "none" probe, "password" with its change form, "keyboard-interactive"
// (RFC 4256) answered from the password or through the application's XML,
// and "publickey" with RSA (RFC 8332 signatures), DSA and ECDSA keys.
#include <cstring>
#include <memory>

#include "core/ExtPtrArraySb.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"
#include "crypto/VornRand.h"
#include "crypto/vnHash.h"
#include "crypto/vnPrngFortuna.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"
#include "pubkey/Dsa.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornMp.h"
#include "pubkey/dsa_key.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnCurveKey.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnPublicKey.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"
#include "xml/ClsXml.h"

namespace {

// Wipes a text holding a secret when it goes out of scope.
struct SbWipe {
    StringBuffer& s;
    ~SbWipe() { s.secureClear(); }
};

void joinNames(ExtPtrArraySb& names, StringBuffer& out)
{
    out.clear();
    for (int i = 0; i < names.getSize(); ++i) {
        if (i)
            out.appendChar(',');
        out.append(names.strAt(i));
    }
}

bool listHas(ExtPtrArraySb& names, const char* name)
{
    return names.containsString(name);
}

void appendUserAuthHead(DataBuffer& p, XString& login, const char* method)
{
    p.appendChar(SshTransport::MSG_USERAUTH_REQUEST);
    SshMessage::pack_string(login.getUtf8(), p);
    SshMessage::pack_string("ssh-connection", p);
    SshMessage::pack_string(method, p);
}

// The hash a signature algorithm signs with, as bits (160 = SHA-1).
int sigHashBits(const char* alg)
{
    if (!std::strcmp(alg, "rsa-sha2-512") || !std::strcmp(alg, "ecdsa-sha2-nistp521"))
        return 512;
    if (!std::strcmp(alg, "ecdsa-sha2-nistp384"))
        return 384;
    if (!std::strcmp(alg, "rsa-sha2-256") || !std::strcmp(alg, "ecdsa-sha2-nistp256"))
        return 256;
    return 160;
}

void digest(int bits, const DataBuffer& data, DataBuffer& out)
{
    out.clear();
    if (bits == 160) {
        Sha1::sha1_db(data, out);
        return;
    }
    std::unique_ptr<Sha2> h(Sha2::createNewObject(bits));
    if (!h)
        return;
    h->AddData((const char*)data.getData2(), data.getSize());
    unsigned char d[64];
    h->FinalDigest((char*)d);
    out.append(d, (unsigned)bits / 8);
}

}  // namespace

// ---------------------------------------------------------------- common

void SshTransport::authSucceeded()
{
    m_authenticated = true;
    // The delayed-zlib method starts with the next message in each direction.
    if (m_delayedCompression) {
        m_compressionIn = m_chosenCompressionIn ? 2 : 0;
        m_compressionOut = m_chosenCompressionOut ? 2 : 0;
    }
}

bool SshTransport::authExchange(bool sent, const char* sendError, const char* sentInfo, const char* readError,
                                DataBuffer& reply, int& failReason, SocketParams& sp, LogBase& log)
{
    if (!sent) {
        failReason = 1;
        log.LogError(sendError);
        return false;
    }
    log.LogInfo(sentInfo);
    if (!readAuthReply(reply, sp, log)) {
        failReason = 1;
        log.LogError(readError);
        return false;
    }
    return true;
}

bool SshTransport::finishAuth(DataBuffer& reply, const char* successInfo, int& failReason, LogBase& log)
{
    unsigned t = msgType(reply);
    if (t == MSG_USERAUTH_FAILURE) {
        failReason = 5;
        logUserAuthFailure(reply, log);
        return false;
    }
    if (t == MSG_USERAUTH_SUCCESS) {
        log.LogInfo(successInfo);
        authSucceeded();
        return true;
    }
    failReason = 4;
    log.LogError("Password authentication failed.");
    return false;
}

bool SshTransport::readAuthReply(DataBuffer& payload, SocketParams& sp, LogBase& log)
{
    SshReadParams rp;
    setDefaultSshReadParamsTimeouts(rp);
    bool ok = readExpectedMessage(rp, true, sp, log);
    payload.clear();
    if (ok)
        payload.takeData(rp.m_payload);
    return ok;
}

bool SshTransport::requestUserAuthService(SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "requestUserAuthService");
    sp.initFlags();
    if (!sendServiceRequest("ssh-userauth", sp, log)) {
        log.LogError("Failed to send ssh-userauth service request.");
        return false;
    }
    DataBuffer reply;
    if (!readAuthReply(reply, sp, log)) {
        log.LogError("Error reading service accept.");
        return false;
    }
    if (msgType(reply) == MSG_SERVICE_ACCEPT) {
        log.LogInfo("ssh-userauth service accepted.");
        return true;
    }
    log.LogError("Unexpected response to ssh-userauth service request.");
    return false;
}

bool SshTransport::parseUserAuthFailMsg(const DataBuffer& payload, ExtPtrArraySb& methods, bool& partialSuccess,
                                        LogBase& log)
{
    partialSuccess = false;
    unsigned off = 1;
    if (msgType(payload) != MSG_USERAUTH_FAILURE) {
        log.LogError("Error parsing userauth failure (1)");
        return false;
    }
    if (!parseNameList(payload, off, methods)) {
        log.LogError("Error parsing userauth failure (2)");
        return false;
    }
    if (!SshMessage::parseBool(payload, off, partialSuccess)) {
        log.LogError("Error parsing userauth failure (3)");
        return false;
    }
    return true;
}

void SshTransport::logUserAuthFailure(const DataBuffer& payload, LogBase& log)
{
    LogContextExitor ctx(log, "userAuthNonSuccess");
    StringBuffer list;
    bool partial = false;
    if (!readAuthList(payload, list, partial, log)) {
        log.LogError("Failed to parse failed userauth response.");
        return;
    }
    log.LogDataLong("partialSuccess", partial ? 1 : 0);
    log.LogDataSb("authList", list);
}

bool SshTransport::parseOldNewPasswords(const StringBuffer& text, StringBuffer& oldPw, StringBuffer& newPw)
{
    oldPw.clear();
    newPw.clear();
    if (text.getSize() < 5 || text.getString()[0] != '|' || text.lastChar() != '|' ||
        text.countCharOccurances('|') != 3)
        return false;
    StringBuffer inner;
    inner.appendN(text.getString() + 1, text.getSize() - 2);
    SshStrings parts;
    inner.split(parts, '|', false, true);
    if (parts.getSize() != 2)
        return false;
    oldPw.append(parts.strAt(0));
    newPw.append(parts.strAt(1));
    return true;
}

bool SshTransport::sendPasswordRequest(XString& login, const StringBuffer* oldPw, const StringBuffer& password,
                                       SocketParams& sp, LogBase& log)
{
    DataBuffer p;
    p.setSecure();
    appendUserAuthHead(p, login, "password");
    SshMessage::pack_bool(oldPw != nullptr, p);
    if (oldPw)
        SshMessage::pack_sb(*oldPw, p);
    SshMessage::pack_sb(password, p);
    bool ok = sendMessage("USERAUTH_REQUEST (password)", p, sp, log);
    p.secureClear();
    return ok;
}

bool SshTransport::sendKeyboardInteractiveRequest(XString& login, SocketParams& sp, LogBase& log)
{
    DataBuffer p;
    appendUserAuthHead(p, login, "keyboard-interactive");
    SshMessage::pack_string("", p);
    SshMessage::pack_string("", p);
    return sendMessage("USERAUTH_REQUEST (keyboard-interactive)", p, sp, log);
}

bool SshTransport::sendInfoResponse(ExtPtrArraySb& responses, SocketParams& sp, LogBase& log)
{
    DataBuffer p;
    p.setSecure();
    p.appendChar(MSG_USERAUTH_INFO_RESPONSE);
    SshMessage::pack_uint32((unsigned)responses.getSize(), p);
    for (int i = 0; i < responses.getSize(); ++i) {
        StringBuffer* s = responses.sbAt(i);
        if (s)
            SshMessage::pack_sb(*s, p);
        else
            SshMessage::pack_string("", p);
    }
    bool ok = sendMessage("USERAUTH_INFO_RESPONSE", p, sp, log);
    p.secureClear();
    return ok;
}

// ---------------------------------------------------------------- keyboard-interactive

bool SshTransport::parseUserAuthInfoRequest(const DataBuffer& payload, ExtPtrArraySb& prompts, LogBase& log,
                                            bool& passwordChange)
{
    LogContextExitor ctx(log, "parseUserAuthInfoRequest");
    passwordChange = false;
    if (msgType(payload) != MSG_USERAUTH_INFO_REQUEST) {
        log.LogError("Error parsing userauth info request (1)");
        return false;
    }
    unsigned off = 1;
    StringBuffer name, instruction, language;
    if (!SshMessage::parseText(payload, off, name)) {
        log.LogError("Error parsing userauth info request (2)");
        return false;
    }
    log.LogDataSb("name", name);
    if (!SshMessage::parseText(payload, off, instruction)) {
        log.LogError("Error parsing userauth info request (3)");
        return false;
    }
    log.LogDataSb("instruction", instruction);
    if (instruction.containsSubstringNoCase("expired") || instruction.containsSubstringNoCase("new password"))
        passwordChange = true;
    if (!SshMessage::parseText(payload, off, language)) {
        log.LogError("Error parsing userauth info request (4)");
        return false;
    }
    log.LogDataSb("language", language);
    unsigned n = 0;
    if (!SshMessage::parseUint32(payload, off, n)) {
        log.LogError("Error parsing userauth info request (5)");
        return false;
    }
    log.LogDataUint32("numPrompts", n);
    for (unsigned i = 0; i < n; ++i) {
        StringBuffer prompt;
        if (!SshMessage::parseText(payload, off, prompt)) {
            log.LogError("Error parsing userauth info request (6)");
            return false;
        }
        log.LogDataSb("prompt", prompt);
        prompts.appendString(prompt.getString());
        if (prompt.containsSubstringNoCase("Password change requested") ||
            prompt.containsSubstringNoCase("new password"))
            passwordChange = true;
        bool echo = false;
        if (!SshMessage::parseBool(payload, off, echo)) {
            log.LogError("Error parsing userauth info request (7)");
            return false;
        }
        log.LogDataLong("echo", echo ? 1 : 0);
    }
    return true;
}

bool SshTransport::infoRequestToXml(const DataBuffer& payload, XString& xml, unsigned& numPrompts, LogBase& log)
{
    LogContextExitor ctx(log, "infoRequestToXml");
    xml.clear();
    numPrompts = 0;
    auto fail = [&](const char* msg) {
        xml.clear();
        log.LogError(msg);
        return false;
    };
    if (msgType(payload) != MSG_USERAUTH_INFO_REQUEST)
        return fail("Error parsing userauth info request (a)");
    // The texts are shown to a person: UTF-8 with U+FFFD for bad bytes and
    // for control characters (RFC 4256 section 3.3), so the XML is
    // well-formed and a terminal runs no escape sequence.
    unsigned off = 1;
    StringBuffer name, instruction, language;
    if (!SshMessage::parseText(payload, off, name))
        return fail("Error parsing userauth info request (b)");
    if (!SshMessage::parseText(payload, off, instruction))
        return fail("Error parsing userauth info request (c)");
    if (!SshMessage::parseText(payload, off, language))
        return fail("Error parsing userauth info request (d)");
    unsigned n = 0;
    if (!SshMessage::parseUint32(payload, off, n))
        return fail("Error parsing userauth info request (e)");
    log.LogDataSb("name", name);
    log.LogDataSb("instruction", instruction);
    log.LogDataSb("language", language);
    log.LogDataUint32("numPrompts", n);
    name.encodeXMLSpecial();
    instruction.encodeXMLSpecial();
    StringBuffer out;
    out.append("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n");
    out.append("<infoRequest numPrompts=\"");
    out.append(n);
    out.append("\">\r\n");
    out.append("\t<name>");
    out.append(name);
    out.append("\t</name>\r\n");
    out.append("\t<instruction>");
    out.append(instruction);
    out.append("\t</instruction>\r\n");
    for (unsigned i = 0; i < n; ++i) {
        StringBuffer prompt;
        if (!SshMessage::parseText(payload, off, prompt))
            return fail("Error parsing userauth info request (f)");
        bool echo = false;
        if (!SshMessage::parseBool(payload, off, echo))
            return fail("Error parsing userauth info request (g)");
        log.LogDataSb("prompt", prompt);
        log.LogDataLong("echo", echo ? 1 : 0);
        prompt.encodeXMLSpecial();
        out.append("\t<prompt");
        out.append(i + 1);
        out.append(" echo=\"");
        out.append(echo ? "1" : "0");
        out.append("\">");
        out.append(prompt);
        out.append("</prompt");
        out.append(i + 1);
        out.append(">\r\n");
    }
    out.append("</infoRequest>\r\n");
    xml.setFromSbUtf8(out);
    numPrompts = n;
    return true;
}

bool SshTransport::sshKeyboardInteractive(ExtPtrArraySb& responses, SocketParams& sp, LogBase& log,
                                          ExtPtrArraySb& prompts, bool& finished, bool& passwordChange)
{
    LogContextExitor ctx(log, "sshKeyboardInteractive");
    sp.initFlags();
    prompts.removeAllSbs();
    finished = true;
    if (!sendInfoResponse(responses, sp, log)) {
        log.LogError("Error sending keyboard-interactive response");
        return false;
    }
    log.LogInfo("Sent keyboard-interactive response.");
    DataBuffer reply;
    if (!readAuthReply(reply, sp, log)) {
        log.LogError("Error reading keyboard interactive userauth response.");
        return false;
    }
    switch (msgType(reply)) {
    case MSG_USERAUTH_INFO_REQUEST: {
        LogContextExitor c(log, "userAuthInfoRequest");
        if (!parseUserAuthInfoRequest(reply, prompts, log, passwordChange))
            return false;
        finished = false;
        return true;
    }
    case MSG_USERAUTH_SUCCESS:
        log.LogInfo("keyboard-interactive authentication successful");
        authSucceeded();
        return true;
    case MSG_USERAUTH_FAILURE:
        logUserAuthFailure(reply, log);
        return false;
    default:
        log.LogError("keyboard-interactive authentication failed...");
        return false;
    }
}

// ---------------------------------------------------------------- password

bool SshTransport::sshAuthenticatePw(XString& login, XString& password, int& failReason, SocketParams& sp,
                                     LogBase& log, bool& passwordChangeRequested)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sshAuthenticatePw");
    sp.initFlags();
    failReason = 0;
    passwordChangeRequested = false;
    password.secure = true;
    if (!requestUserAuthService(sp, log)) {
        failReason = 1;
        return false;
    }
    DataBuffer none;
    appendUserAuthHead(none, login, "none");
    if (!sendMessage("USERAUTH_REQUEST (none)", none, sp, log)) {
        failReason = 1;
        log.LogError("Error requesting authentication methods");
        return false;
    }
    DataBuffer reply;
    if (!readAuthReply(reply, sp, log)) {
        failReason = 1;
        log.LogError("Error reading userauth response.");
        sp.logSocketResults("userAuthResponse", log);
        return false;
    }
    unsigned t = msgType(reply);
    if (t == MSG_USERAUTH_SUCCESS) {
        log.LogInfo("No authentication is necessary...");
        authSucceeded();
        return true;
    }
    if (t != MSG_USERAUTH_FAILURE) {
        failReason = 4;
        log.LogError("Failed while requesting auth methods.");
        return false;
    }
    SshStrings methods;
    bool partial = false;
    if (parseUserAuthFailMsg(reply, methods, partial, log)) {
        StringBuffer list;
        joinNames(methods, list);
        log.LogDataSb("AuthMethods", list);
    }
    StringBuffer pw;
    SbWipe pwWipe{pw};
    pw.append(password.getUtf8());
    StringBuffer oldPw, newPw;
    SbWipe oldPwWipe{oldPw};
    SbWipe newPwWipe{newPw};
    bool change = parseOldNewPasswords(pw, oldPw, newPw);

    bool useKbd;
    if (pw.getSize() == 0 && listHas(methods, "keyboard-interactive")) {
        log.LogInfo("Password is empty. Choosing keyboard-interactive login instead.");
        useKbd = true;
    }
    else if (listHas(methods, "password")) {
        useKbd = false;
    }
    else if (listHas(methods, "keyboard-interactive")) {
        useKbd = true;
    }
    else {
        log.LogError("No valid authentication methods found.");
        failReason = 3;
        return false;
    }

    if (!useKbd) {
        LogContextExitor c(log, "passwordAuth");
        if (change)
            log.LogInfo("Sending old and new passwords to both change the password and authenticate.");
        bool sent = change ? sendPasswordRequest(login, &oldPw, newPw, sp, log)
                           : sendPasswordRequest(login, nullptr, pw, sp, log);
        if (!sent) {
            failReason = 1;
            log.LogError("Error sending login/password");
            return false;
        }
        log.LogInfo("Sent login/password");
        if (!readAuthReply(reply, sp, log)) {
            failReason = 1;
            log.LogError("Error reading password userauth response.");
            return false;
        }
        switch (msgType(reply)) {
        case MSG_USERAUTH_FAILURE: {
            failReason = 5;
            StringBuffer list;
            bool p2 = false;
            if (readAuthList(reply, list, p2, log)) {
                log.LogError("Authentication failed or partial success. (1)");
                log.LogDataLong("PartialSuccess1", p2 ? 1 : 0);
                log.LogDataSb("AuthList", list);
                LogContextExitor imp(log, "important");
                log.LogError("This is likely a simple invalid login and/or password error,");
                log.LogError("meaning your application did not send the correct login and/or password.");
            }
            return false;
        }
        case MSG_USERAUTH_INFO_REQUEST:
            log.LogInfo("Password change request.");
            failReason = 7;
            return false;
        case MSG_USERAUTH_SUCCESS:
            log.LogInfo("Password authentication successful.");
            authSucceeded();
            return true;
        default:
            failReason = 4;
            log.LogError("Password authentication failed.");
            return false;
        }
    }

    LogContextExitor c(log, "keyboardInteractiveAuth");
    if (!authExchange(sendKeyboardInteractiveRequest(login, sp, log), "Error sending keyboard-interactive",
                      "Sent keyboard-interactive request", "Error reading keyboard-interactive userauth response.",
                      reply, failReason, sp, log))
        return false;
    if (msgType(reply) != MSG_USERAUTH_INFO_REQUEST)
        return finishAuth(reply, "No password required for this user.", failReason, log);
    SshStrings prompts;
    {
        LogContextExitor c2(log, "userAuthInfoRequest");
        bool pwChange = false;
        if (!parseUserAuthInfoRequest(reply, prompts, log, pwChange)) {
            failReason = 4;
            log.LogError("keyboard-interactive authentication failed (B)");
            return false;
        }
        if (pwChange)
            passwordChangeRequested = true;
    }
    // A server may ask more than once (a password, then a one-time code);
    // a bound keeps a server that never stops asking from looping us.
    for (int round = 0; round < 32; ++round) {
        SshStrings responses;
        for (int i = 0; i < prompts.getSize(); ++i) {
            StringBuffer prompt(prompts.strAt(i));
            if (!change) {
                log.LogInfo("Sending password...");
                responses.appendString(pw.getString());
            }
            else if (prompt.containsSubstringNoCase("new password") &&
                     !prompt.containsSubstringNoCase("old password")) {
                log.LogInfo("Sending NEW password...");
                responses.appendString(newPw.getString());
            }
            else {
                log.LogInfo("Sending OLD password...");
                responses.appendString(oldPw.getString());
            }
        }
        SshStrings next;
        bool finished = true, pwChange = false;
        bool ok = sshKeyboardInteractive(responses, sp, log, next, finished, pwChange);
        for (int i = 0; i < responses.getSize(); ++i)
            if (StringBuffer* s = responses.sbAt(i))
                s->secureClear();
        if (pwChange)
            passwordChangeRequested = true;
        if (!ok)
            break;
        if (finished) {
            log.LogInfo("keyboard-interactive authentication successful.");
            return true;
        }
        prompts.removeAllSbs();
        for (int i = 0; i < next.getSize(); ++i)
            prompts.appendString(next.strAt(i));
    }
    failReason = 5;
    log.LogError("keyboard-interactive authentication failed (A)");
    return false;
}

// ---------------------------------------------------------------- application-driven keyboard-interactive

bool SshTransport::getKeyboardAuthResponse(bool final, XString& xmlOut, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "getKeyboardAuthResponse");
    xmlOut.clear();
    SshReadParams rp;
    setDefaultSshReadParamsTimeouts(rp);
    if (!readExpectedMessage(rp, true, sp, log)) {
        log.LogError("Error reading keyboard auth response.");
        if (rp.m_receivedDisconnect && m_disconnectReason.getSize()) {
            StringBuffer x("<error>");
            StringBuffer reason(m_disconnectReason);
            reason.encodeXMLSpecial();
            x.append(reason);
            x.append("</error>");
            xmlOut.setFromSbUtf8(x);
        }
        else {
            xmlOut.setFromUtf8("<error>Error reading response</error>");
        }
        return false;
    }
    DataBuffer reply;
    reply.takeData(rp.m_payload);
    switch (msgType(reply)) {
    case MSG_USERAUTH_FAILURE:
        logUserAuthFailure(reply, log);
        xmlOut.setFromUtf8("<error>USERAUTH failure</error>");
        return false;
    case MSG_USERAUTH_SUCCESS:
        xmlOut.setFromUtf8("<success>USERAUTH success</success>");
        authSucceeded();
        return true;
    case MSG_USERAUTH_INFO_REQUEST: {
        LogContextExitor c(log, "userAuthInfoRequest");
        unsigned n = 0;
        bool parsed = infoRequestToXml(reply, xmlOut, n, log);
        if (xmlOut.isEmpty()) {
            xmlOut.setFromUtf8("<error>Unable to parse info request</error>");
            return false;
        }
        if (!final && parsed && n == 0) {
            SshStrings none;
            if (!sendInfoResponse(none, sp, log)) {
                log.LogError("Error sending final 0-count keyboard-interactive response");
                return false;
            }
            log.LogInfo("Sent final keyboard-interactive response.");
            return getKeyboardAuthResponse(true, xmlOut, sp, log);
        }
        return parsed;
    }
    default:
        log.LogError(rp.m_receivedDisconnect ? "Disconnected from SSH server." : "Unknown failure");
        xmlOut.setFromUtf8("<error>errmsg</error>");
        return false;
    }
}

bool SshTransport::startKeyboardAuth(XString& login, XString& xmlOut, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "startKeyboardAuth");
    sp.initFlags();
    xmlOut.clear();
    if (!requestUserAuthService(sp, log)) {
        xmlOut.setFromUtf8("<error>USERAUTH Service failure</error>");
        return false;
    }
    if (!sendKeyboardInteractiveRequest(login, sp, log)) {
        log.LogError("Error sending keyboard-interactive");
        xmlOut.setFromUtf8("<error>Error sending request</error>");
        return false;
    }
    log.LogInfo("Sent keyboard-interactive request");
    return getKeyboardAuthResponse(false, xmlOut, sp, log);
}

bool SshTransport::continueKeyboardAuth(XString& response, XString& xmlOut, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "continueKeyboardAuth");
    sp.initFlags();
    xmlOut.clear();
    response.secure = true;
    SshStrings answers;
    StringBuffer text(response.getUtf8());
    SbWipe textWipe{text};
    if (text.containsSubstring("<response>") || text.containsSubstring("<response")) {
        std::unique_ptr<ClsXml, void (*)(ClsXml*)> xml(ClsXml::createNewCls(), [](ClsXml* x) {
            if (x)
                x->deleteSelf();
        });
        if (!xml || !xml->loadXml(text, true, log)) {
            log.LogInfo("badResponseXml");
            return false;
        }
        int n = xml->get_NumChildren();
        for (int i = 1; i <= n; ++i) {
            StringBuffer tag("response");
            tag.append(i);
            StringBuffer content;
            SbWipe contentWipe{content};
            if (!xml->getChildContentUtf8(tag.getString(), content)) {
                log.LogInfo("invalidResponseXml");
                return false;
            }
            answers.appendString(content.getString());
            content.secureClear();
        }
    }
    else {
        answers.appendString(text.getString());
    }
    bool ok = sendInfoResponse(answers, sp, log);
    for (int i = 0; i < answers.getSize(); ++i)
        if (StringBuffer* s = answers.sbAt(i))
            s->secureClear();
    text.secureClear();
    if (!ok) {
        log.LogError("Error sending keyboard-interactive response");
        return false;
    }
    log.LogInfo("Sent keyboard-interactive response.");
    return getKeyboardAuthResponse(false, xmlOut, sp, log);
}

// ---------------------------------------------------------------- public key

void SshTransport::chooseUserKeySigAlg(_vnPublicKey& key, StringBuffer& alg)
{
    alg.clear();
    if (key.isRsa()) {
        // RFC 8332: the strongest rsa-sha2 form the server lists in its
        // server-sig-algs (RFC 8308), by this client's order; ssh-rsa for a
        // server that names none.
        SshStrings algs;
        m_serverSigAlgs.split(algs, ',', false, false);
        if (algs.containsString("rsa-sha2-512"))
            alg.setString("rsa-sha2-512");
        else if (algs.containsString("rsa-sha2-256"))
            alg.setString("rsa-sha2-256");
        else
            alg.setString("ssh-rsa");
        return;
    }
    if (key.isDsa()) {
        alg.setString("ssh-dss");
        return;
    }
    if (key.isEd25519()) {
        alg.setString("ssh-ed25519");
        return;
    }
    if (key.isEcc()) {
        DataBuffer blob;
        LogNull nolog;
        if (!SshMessage::keyToPublicKeyBlob(key, blob, nolog))
            return;
        unsigned off = 0;
        StringBuffer type;
        if (SshMessage::parseString(blob, off, type) && type.beginsWith("ecdsa-sha2-"))
            alg.setString(type);
    }
}

bool SshTransport::signUserAuth(_vnPublicKey& key, const char* alg, const DataBuffer& signedData,
                                DataBuffer& sigBlob, LogBase& log)
{
    // Ed25519 signs the data itself; the others sign its hash.
    DataBuffer hash;
    if (!key.isEd25519())
        digest(sigHashBits(alg), signedData, hash);
    DataBuffer sig;
    sig.setSecure();
    if (key.isDsa()) {
        dsa_key dsa;
        if (!key.toDsaKey(dsa, log) || !Dsa::sign_hash_for_ssh(hash.getData2(), hash.getSize(), dsa, sig, log)) {
            log.LogError("Failed to create DSA signature.");
            return false;
        }
        log.LogDataUint32("dssSigLen", sig.getSize());
    }
    else if (key.isRsa()) {
        rsa_key rsa;
        int hashId = sigHashBits(alg) == 512 ? 3 : sigHashBits(alg) == 256 ? 7 : 1;
        if (!key.toRsaKey(rsa, log) ||
            !Rsa2::padAndSignHash(hash.getData2(), hash.getSize(), 1, hashId, rsa, 1, true, sig, log)) {
            log.LogError("Failed to create RSA signature.");
            return false;
        }
        log.LogDataUint32("rsaSigLen", sig.getSize());
    }
    else if (key.isEd25519()) {
        // RFC 8709 section 6: the 64-byte signature of the data itself.
        const _vnCurveKey* c = key.getCurveKey_careful();
        if (!c || !c->sign(signedData.getData2(), signedData.getSize(), sig, log)) {
            log.LogError("Failed to create Ed25519 signature.");
            return false;
        }
    }
    else if (key.isEcc()) {
        // RFC 5656 section 3.1.2: the signature is mpint r, mpint s.
        _vnEccKey ecc;
        std::unique_ptr<_vnPrngFortuna> prng(_vnPrngFortuna::createNewObject());
        DataBuffer seed;
        seed.setSecure();
        if (!prng || !VornRand::randomBytes2(48, seed, log) || !prng->prng_start(log) ||
            !prng->prng_addEntropy(seed.getData2(), seed.getSize(), log) || !prng->prng_ready(log) ||
            !key.toEccKey(ecc, log)) {
            log.LogError("Failed to create ECDSA signature.");
            return false;
        }
        DataBuffer der;
        _vnMpInt r, s;
        if (!ecc.signHash(hash.getData2(), hash.getSize(), *prng, der, log) ||
            !ecc.unpackDsaSig(der.getData2(), der.getSize(), r.m(), s.m(), log)) {
            log.LogError("Failed to create ECDSA signature.");
            return false;
        }
        SshMessage::pack_mpint(r.m(), sig);
        SshMessage::pack_mpint(s.m(), sig);
    }
    else {
        log.LogError("Must be a DSA or RSA key.");
        return false;
    }
    sigBlob.clear();
    SshMessage::pack_string(alg, sigBlob);
    SshMessage::pack_db(sig, sigBlob);
    sig.secureClear();
    return true;
}

bool SshTransport::pkOkMatches(const DataBuffer& reply, const StringBuffer& alg, const DataBuffer& blob,
                               LogBase& log)
{
    unsigned off = 1;
    StringBuffer gotAlg;
    DataBuffer gotBlob;
    if (!SshMessage::parseString(reply, off, gotAlg) || !SshMessage::parseBinaryString(reply, off, gotBlob, log)) {
        log.LogError("Failed to parse USERAUTH_PK_OK.");
        return false;
    }
    bool same = gotAlg.getSize() == alg.getSize() && std::memcmp(gotAlg.getString(), alg.getString(), alg.getSize()) == 0 &&
                gotBlob.equals(blob);
    if (!same) {
        StringBuffer shown;
        shown.appendN(gotAlg.getString(), gotAlg.getSize() > 64 ? 64 : gotAlg.getSize());
        log.LogDataSb("pkOkAlgorithm", shown);
        log.LogDataUint32("pkOkKeyBlobSize", gotBlob.getSize());
    }
    return same;
}

bool SshTransport::readAuthList(const DataBuffer& reply, StringBuffer& list, bool& partial, LogBase& log)
{
    SshStrings methods;
    if (!parseUserAuthFailMsg(reply, methods, partial, log))
        return false;
    joinNames(methods, list);
    toSessionLog("TRAN* Partial success: ", partial ? 1 : 0, "\r\n");
    toSessionLog("TRAN* Auth list: ", list.getString(), "\r\n");
    return true;
}

bool SshTransport::passwordAfterRefusedKey(XString& login, const char* password, const StringBuffer& methods,
                                           DataBuffer& reply, int& failReason, SocketParams& sp, LogBase& log)
{
    if (password && methods.containsSubstringNoCase("password")) {
        log.LogInfo("Continuing to authenticate with the password...");
        StringBuffer pw;
        SbWipe pwWipe{pw};
        pw.append(password);
        if (!authExchange(sendPasswordRequest(login, nullptr, pw, sp, log), "Error sending login/password",
                          "Sent login/password", "Error reading PWPK user auth response.", reply, failReason, sp,
                          log))
            return false;
        return finishAuth(reply, "Password authentication successful.", failReason, log);
    }
    failReason = 5;
    log.LogError("Publickey authentication failed..");
    return false;
}

bool SshTransport::sshAuthenticatePk(XString& login, const char* password, _vnPublicKey& key, int& failReason,
                                     SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sshAuthenticatePk");
    sp.initFlags();
    failReason = 0;
    if (!requestUserAuthService(sp, log)) {
        failReason = 1;
        return false;
    }
    StringBuffer alg;
    chooseUserKeySigAlg(key, alg);
    if (alg.getSize() == 0) {
        log.LogError("Must be a DSA or RSA key.");
        failReason = 2;
        return false;
    }
    log.LogInfo(key.isDsa() ? "Using a DSA key." : key.isRsa() ? "Using an RSA key." : "Using an ECDSA key.");
    log.LogDataSb("signatureAlgorithm", alg);
    DataBuffer blob;
    if (!SshMessage::keyToPublicKeyBlob(key, blob, log)) {
        log.LogError("Failed to get public key blob.");
        failReason = 2;
        return false;
    }
    // The key is offered once, in the one signature form chosen above: each
    // refused offer counts against the server's MaxAuthTries, and the
    // password of AuthenticatePwPk must still have a try left.
    DataBuffer query;
    appendUserAuthHead(query, login, "publickey");
    SshMessage::pack_bool(false, query);
    SshMessage::pack_sb(alg, query);
    SshMessage::pack_db(blob, query);
    log.LogDataUint32("publicKeyBlobSize", blob.getSize());
    log.LogDataUint32("msgPayloadSize", query.getSize());
    DataBuffer reply;
    if (!authExchange(sendMessage("USERAUTH_REQUEST (publickey)", query, sp, log), "Error sending public-key check",
                      "Sent public-key request.", "Error reading public key auth response.", reply, failReason, sp,
                      log))
        return false;
    unsigned qt = msgType(reply);
    if (qt == MSG_USERAUTH_FAILURE) {
        StringBuffer list;
        bool partial = false;
        if (!readAuthList(reply, list, partial, log)) {
            failReason = 3;
            return false;
        }
        log.LogDataSb("AuthList", list);
        if (!list.containsSubstringNoCase("publickey")) {
            log.LogError("Authentication failed or partial success. (3)");
            log.LogDataLong("PartialSuccess3", partial ? 1 : 0);
            failReason = 3;
            return false;
        }
        // The server will not take this key: signing it anyway would only
        // spend another try.
        log.LogError("The server refused the public key.");
        return passwordAfterRefusedKey(login, password, list, reply, failReason, sp, log);
    }
    if (qt != MSG_USERAUTH_INFO_REQUEST) {
        log.LogError("Unable to proceed with publickey authentication.");
        failReason = 4;
        return false;
    }
    if (!pkOkMatches(reply, alg, blob, log)) {
        // RFC 4252 section 7: PK_OK repeats the algorithm and key of the
        // query; one naming anything else does not accept this key, and
        // nothing is signed for it.
        log.LogError("The server's PK_OK names another key or algorithm than the one asked about: "
                     "taking it as a refusal of this key.");
        failReason = 5;
        return false;
    }
    log.LogInfo("OK to proceed with publickey authentication.");

    DataBuffer signedData;
    SshMessage::pack_db(m_sessionId, signedData);
    appendUserAuthHead(signedData, login, "publickey");
    SshMessage::pack_bool(true, signedData);
    SshMessage::pack_sb(alg, signedData);
    SshMessage::pack_db(blob, signedData);
    DataBuffer sigBlob;
    if (!signUserAuth(key, alg.getString(), signedData, sigBlob, log)) {
        failReason = 2;
        return false;
    }
    DataBuffer req;
    appendUserAuthHead(req, login, "publickey");
    SshMessage::pack_bool(true, req);
    SshMessage::pack_sb(alg, req);
    SshMessage::pack_db(blob, req);
    SshMessage::pack_db(sigBlob, req);
    if (!authExchange(sendMessage("USERAUTH_REQUEST (public_key)", req, sp, log),
                      "Error sending public-key with signature", "Sent public-key request with signature.",
                      "Error reading final public key auth response.", reply, failReason, sp, log))
        return false;
    unsigned t = msgType(reply);
    if (t == MSG_USERAUTH_SUCCESS) {
        log.LogInfo("Public-key authentication succeeded.");
        authSucceeded();
        return true;
    }
    if (t == MSG_USERAUTH_FAILURE) {
        StringBuffer list;
        bool partial = false;
        if (!readAuthList(reply, list, partial, log)) {
            log.LogError("Failed to parse user auth failure message.");
            failReason = 4;
            return false;
        }
        log.LogError("Authentication failed or partial success. (4)");
        log.LogDataLong("PartialSuccess4", partial ? 1 : 0);
        log.LogDataSb("AuthList", list);
        return passwordAfterRefusedKey(login, password, list, reply, failReason, sp, log);
    }
    StringBuffer scratch;
    failReason = 4;
    log.LogError("Publickey authentication failed.");
    log.LogData("msgType", msgTypeName((int)t, scratch));
    return false;
}
