// SMTP authentication (RFC 4954): the credentials in use, the mechanism
// chosen from the server's EHLO list and SmtpAuthMethod, and the exchanges
// of LOGIN, PLAIN (RFC 4616), CRAM-MD5 (RFC 2195), XOAUTH2 and NTLM, with
// one STARTTLS upgrade when the server refuses to authenticate in clear.
// Every line that carries a secret is sent marked secret, so the session log,
// the progress info and the log show "{PasswordOrCredentials}".
#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "VnSettings.h"
#include "http/ClsNtlm.h"
#include "mail/CramMD5.h"
#include "mail/SmtpConnImpl.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"

namespace {

// Success is the whole 2xx class, so 235 and 250 both pass. 334, the code that asks for the next
// line of an exchange, does not, and callers that accept it test for it separately.
bool ok2xx(int code) { return code >= 200 && code <= 299; }

// The list deletes the replies put into it, so a pointer taken from it, such as the one firstReply
// returns, is dead once removeAllObjects has run.
void ownReplies(ExtPtrArray& list) { list.m_ownsObjects = true; }

// Standard base64 on one line, then CRLF.
void base64Line(const unsigned char* data, unsigned n, const char* prefix, StringBuffer& out)
{
    // The prefix goes in first and the base64 text follows it, so "AUTH PLAIN " and its argument
    // form one command line. A null prefix counts as empty.
    out.setString(prefix ? prefix : "");
    DataBuffer db;
    db.append(data, n);
    db.encodeDB("base64", out);
    // The input may be a password or token, so this working copy is wiped here. The encoded form
    // in out is just as secret, and the caller has to wipe that one itself after sending.
    db.secureClear();
    out.append("\r\n");
}

// Returns null for an empty list, which happens when the exchange failed before a reply was read.
// The list keeps ownership of the reply.
const SmtpResponse* firstReply(ExtPtrArray& replies)
{
    return replies.getSize() ? (const SmtpResponse*)replies.elementAt(0) : nullptr;
}

// Looks through the lines of the first reply, which answers the AUTH command itself. A server that
// wants TLS first says so there, for example "530 Must issue a STARTTLS command first", and
// authInner takes that as the cue to upgrade and try again.
bool mentionsStartTls(ExtPtrArray& replies)
{
    const SmtpResponse* r = firstReply(replies);
    if (!r)
        return false;
    StringBuffer l;
    for (int i = 0; i < r->numLines(); i++) {
        if (r->line(i, l) && l.containsSubstringNoCase("STARTTLS"))
            return true;
    }
    return false;
}

}  // namespace

// Remembers what this connection was logged in with. connectionIsReady compares these copies with
// the current settings to decide on reuse, and authInner reads its credentials from them, so this
// has to run before authInner. The token is taken from the member because smtpAuthenticate makes
// no adjusted copy of it.
void SmtpConnImpl::recordCredentialsInUse(XString& login, XString& password, XString& domain)
{
    m_loginInUse.copyFromX(login);
    m_passwordInUse.copyFromX(password);
    m_domainInUse.copyFromX(domain);
    m_tokenInUse.copyFromX(m_accessToken);
}

// Narrows m_ext to the mechanism named in m_effectiveAuth, so that authInner has one candidate
// left to pick. An empty name leaves the server's own list as it is, and so does a name that none
// of the branches below knows.
void SmtpConnImpl::chooseAuthMethod(LogBase& log)
{
    if (m_effectiveAuth.isEmpty())
        return;
    // The comparisons below and the "NONE" tests in authInner are case-sensitive. The lower-case
    // "ntlm" that smtpAuthenticate may set matches its branch because of this step.
    m_effectiveAuth.toUpperCase();
    log.LogDataX("smtpAuthMethod", m_effectiveAuth);
    if (m_effectiveAuth.equalsUtf8("LOGIN"))
        m_ext.onlyMechanism(&m_ext.login);
    else if (m_effectiveAuth.equalsUtf8("PLAIN"))
        m_ext.onlyMechanism(&m_ext.plain);
    else if (m_effectiveAuth.equalsUtf8("CRAM-MD5"))
        m_ext.onlyMechanism(&m_ext.cramMd5);
    else if (m_effectiveAuth.equalsUtf8("NTLM"))
        m_ext.onlyMechanism(&m_ext.ntlm);
    else if (m_effectiveAuth.equalsUtf8("OAUTH2") || m_effectiveAuth.equalsUtf8("XOAUTH2"))
        m_ext.onlyMechanism(&m_ext.xoauth2);
    else if (m_effectiveAuth.equalsUtf8("NONE"))
        m_ext.onlyMechanism(nullptr);
    else if (m_effectiveAuth.equalsUtf8("MSN"))
        m_ext.onlyMechanism(&m_ext.msn);
}

// Prepares the credentials and the mechanism, then lets authInner run the exchange. The result is
// kept in m_authenticated. True can also mean that there was nothing to authenticate with, not
// just that the server accepted a login.
bool SmtpConnImpl::smtpAuthenticate(_clsTls& tls, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "smtpAuthenticate");
    if (m_conn && !m_conn->isSock2Connected(true, log)) {
        log.LogError("Not connected.");
        return false;
    }
    XString login, password, domain;
    password.secure = true;
    // Blanks are trimmed from copies, so the members keep exactly what the application set.
    login.copyFromX(m_login);
    login.trim2();
    password.copyFromX(m_password);
    password.trim2();
    domain.copyFromX(m_loginDomain);
    domain.trim2();
    if (m_authMethod.equalsUtf8("NONE")) {
        log.LogInfo("Not authenticating because SmtpAuthMethod is NONE");
        // The connection is one of these settings, so the next send with
        // them reuses it.
        recordCredentialsInUse(login, password, domain);
        m_authenticated = true;
        return true;
    }
    sp.initFlags();
    ExtPtrArray replies;
    ownReplies(replies);
    m_lastStatus = 0;

    // With NTLM requested, an empty login or password becomes the word "default". This has to come
    // before the test for absent credentials below, which would otherwise turn the method into
    // NONE.
    if (m_effectiveAuth.equalsIgnoreCaseUtf8("ntlm")) {
        if (login.isEmpty())
            login.setFromUtf8("default");
        if (password.isEmpty())
            password.setFromUtf8("default");
    }
    if (login.isEmpty())
        log.LogInfo("No SMTP login provided.");
    if (password.isEmpty() && m_accessToken.isEmpty())
        log.LogInfo("No SMTP password or OAuth2 access token provided.");
    // A login needs a password or a token beside it. Without that the method becomes NONE, even if
    // another was set, and authInner then finds no mechanism and reports success. A server that
    // accepts mail without a login can still be used this way.
    if (login.isEmpty() || (password.isEmpty() && m_accessToken.isEmpty())) {
        m_effectiveAuth.setFromUtf8("NONE");
        log.LogInfo("Skipping SMTP authentication because no login/password provided.");
    }
    log.LogDataSb("smtp_host", m_host);
    log.LogDataLong("smtp_port", m_port);
    if (!domain.isEmpty())
        log.LogDataX("domain", domain);
    // The login is logged but the password is not; an absent login shows as NULL.
    log.LogData("smtp_user", login.isEmpty() ? "NULL" : login.getUtf8());
    if (!m_effectiveAuth.isEmpty())
        log.LogDataX("auth-method", m_effectiveAuth);
    // The pair default/default selects NTLM whatever method was set before, whether the
    // application gave both words or the step above filled them in.
    if (login.equalsUtf8("default") && password.equalsUtf8("default")) {
        log.LogInfo("Username/password is default/default, therefore using NTLM.");
        m_effectiveAuth.setFromUtf8("ntlm");
    }
    // Has to follow the last change to m_effectiveAuth and come before authInner, which looks at
    // the flags in m_ext rather than at the method's name.
    chooseAuthMethod(log);
    recordCredentialsInUse(login, password, domain);
    bool ok = authInner(tls, replies, sp, log);
    if (m_conn)
        m_conn->logConnectionType(log);
    m_authenticated = ok;
    return ok;
}

// Picks one mechanism from the flags in m_ext, checks that the connection may carry credentials,
// and runs the exchange. If the server refuses and mentions STARTTLS, the connection is upgraded
// and the same exchange runs a second time.
bool SmtpConnImpl::authInner(_clsTls& tls, ExtPtrArray& replies, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "smtpAuthenticate");
    if (m_authMethod.equalsUtf8("NONE")) {
        log.LogInfo("Not authenticating because SmtpAuthMethod is NONE");
        return true;
    }
    // A server that answered only HELO, or lists no AUTH line, leaves no mechanism flag set, and
    // LOGIN is then tried anyway. NONE is excluded because it leaves no mechanism on purpose and
    // must not end up as LOGIN.
    if (!m_loginInUse.isEmpty() && !m_passwordInUse.isEmpty() && !m_ext.anyMechanism() &&
        !m_effectiveAuth.equalsUtf8("NONE")) {
        log.LogInfo("This SMTP server did not list authentication methods.");
        log.LogInfo("Defaulting to LOGIN authentication method.");
        m_ext.login = true;
    }
    bool haveCreds = !m_loginInUse.isEmpty() && !m_passwordInUse.isEmpty();
    enum { kNone, kXoauth2, kLogin, kNtlm, kCram, kPlain, kUnsupported } which = kNone;
    const char* method = "NONE or already authenticated";
    const char* unsupported = nullptr;
    // The order of these tests is the order of preference: XOAUTH2, LOGIN, NTLM, CRAM-MD5, PLAIN.
    // With a password and a server that lists PLAIN and LOGIN, LOGIN is used. A token wins over a
    // password if the server offers XOAUTH2. The mechanisms tested after PLAIN are recognised just
    // to report them by name.
    if (!m_loginInUse.isEmpty() && !m_tokenInUse.isEmpty() && m_ext.xoauth2 && !m_effectiveAuth.equalsUtf8("NONE")) {
        which = kXoauth2;
        method = "XOAUTH2";
    }
    else if (haveCreds && m_ext.login) {
        which = kLogin;
        method = "LOGIN";
    }
    else if (haveCreds && m_ext.ntlm) {
        which = kNtlm;
        method = "NTLM";
    }
    else if (haveCreds && m_ext.cramMd5) {
        which = kCram;
        method = "CRAM_MD5";
    }
    else if (haveCreds && m_ext.plain) {
        which = kPlain;
        method = "PLAIN";
    }
    else if (haveCreds && m_ext.digestMd5) {
        which = kUnsupported;
        method = "DIGEST-MD5";
        unsupported = "DIGEST-MD5 login method not supported";
    }
    else if (haveCreds && m_ext.gssapi) {
        which = kUnsupported;
        method = "GSSAPI";
        unsupported = "GSSAPI login method not supported";
    }
    else if (haveCreds && m_ext.kerberosV4) {
        which = kUnsupported;
        method = "Kerberos-V4";
        unsupported = "Kerberos v4 login method not supported";
    }
    else if (haveCreds && m_ext.anonymous) {
        which = kUnsupported;
        method = "anonymous";
        unsupported = "Anonymous login method not supported";
    }
    log.LogData("login_method", method);
    // Nothing to do counts as success, so sending can go on without a login.
    if (which == kNone)
        return true;
    if (which == kUnsupported) {
        log.LogError(unsupported);
        return false;
    }
    // A connection that was asked to be TLS and is not carries no credentials.
    if ((m_implicitTls || m_startTls) && !isTlsConnection()) {
        log.LogError("The SMTP connection was to be secured with TLS but is not; credentials are not sent "
                     "over it.");
        m_failReason.setString("StartTlsFailed");
        return false;
    }

    // These mechanisms get the credentials as ANSI text, while NTLM further down is given the
    // UTF-8 forms. The copies have to outlive a possible second exchange and are wiped after it.
    StringBuffer login(m_loginInUse.getAnsi());
    StringBuffer password(m_passwordInUse.getAnsi());
    StringBuffer token(m_tokenInUse.getAnsi());
    auto exchange = [&]() {
        switch (which) {
        case kXoauth2:
            return authXoauth2(replies, login.getString(), token.getString(), sp, log);
        case kLogin:
            return authLogin(replies, login.getString(), password.getString(), sp, log);
        case kCram:
            return authCramMd5(replies, login.getString(), password.getString(), sp, log);
        case kPlain:
            return authPlain(replies, login.getString(), password.getString(), sp, log);
        default:
            return false;
        }
    };
    bool ok;
    // NTLM runs outside the lambda and has no STARTTLS retry.
    if (which == kNtlm)
        ok = authNtlm(replies, m_domainInUse.getUtf8(), m_loginInUse.getUtf8(), m_passwordInUse.getUtf8(), sp, log);
    else {
        ok = exchange();
        // autoStartTls refuses when m_startTls is already set, so the exchange is repeated at most
        // once.
        if (!ok && mentionsStartTls(replies) && autoStartTls(tls, sp, log)) {
            // Drops the replies from before the upgrade, so the list describes the second attempt
            // alone.
            replies.removeAllObjects();
            ok = exchange();
        }
    }
    password.secureClear();
    token.secureClear();
    if (!ok) {
        // Indexed by the enum above, so the two must keep the same order: kXoauth2 is 1 and kPlain
        // is 5. kNone and kUnsupported have returned before this point.
        static const char* const kFail[] = {"", "Failed to login using XOAUTH2 method",
                                            "Failed to login using LOGIN method",
                                            "Failed to login using NTLM method",
                                            "Failed to login using CRAM-MD5 method",
                                            "Failed to login using PLAIN method"};
        log.LogInfo(kFail[which]);
    }
    return ok;
}

// LOGIN takes three round trips: the command, the login in base64 and the password in base64. The
// server asks for each next line with 334, and a 2xx after the password means success. The login
// goes out unmarked and so appears, encoded, in the session log; the password line is marked
// secret.
bool SmtpConnImpl::authLogin(ExtPtrArray& replies, const char* login, const char* password, SocketParams& sp,
                             LogBase& log)
{
    LogContextExitor ctx(log, "auth_login");
    sp.initFlags();
    if (!login || !*login || !password || !*password) {
        m_failReason.setString("NoCredentials");
        log.LogError("Username and/or password is empty");
        return false;
    }
    int status = 0;
    if (!sendCmdToSmtp("AUTH LOGIN\r\n", false, log, sp) || !readAppend(replies, "AUTH LOGIN", sp, log, status) ||
        (status != 334 && !ok2xx(status))) {
        log.LogError("AUTH LOGIN failed");
        return false;
    }
    StringBuffer line;
    base64Line((const unsigned char*)login, (unsigned)strlen(login), "", line);
    if (!sendCmdToSmtp(line.getString(), false, log, sp)) {
        log.LogError("Failed to send login name");
        return false;
    }
    if (!readAppend(replies, "AUTH LOGIN username", sp, log, status))
        return false;
    if (status != 334 && !ok2xx(status)) {
        m_failReason.setString("AuthFailure");
        log.LogError("SMTP authentication failed after sending username.");
        log.LogError("Check your username/password or your SMTP server's auth settings");
        return false;
    }
    base64Line((const unsigned char*)password, (unsigned)strlen(password), "", line);
    bool sent = sendCmdToSmtp(line.getString(), true, log, sp);
    // Wiped before the result is looked at, so the failure path leaves no encoded password behind
    // either.
    line.secureClear();
    if (!sent) {
        log.LogError("Failed to send login password");
        return false;
    }
    if (!readAppend(replies, "AUTH LOGIN password", sp, log, status))
        return false;
    if (ok2xx(status))
        return true;
    m_failReason.setString("AuthFailure");
    log.LogError("SMTP authentication failed after sending password.");
    log.LogError("Check your username/password or your SMTP server's auth settings");
    return false;
}

// PLAIN needs one round trip, because the credentials travel in the command line itself. For that
// reason the whole command is sent marked secret.
bool SmtpConnImpl::authPlain(ExtPtrArray& replies, const char* login, const char* password, SocketParams& sp,
                             LogBase& log)
{
    LogContextExitor ctx(log, "auth_plain");
    sp.initFlags();
    if (!login || !*login || !password || !*password) {
        m_failReason.setString("NoCredentials");
        log.LogError("Username and/or password is empty");
        return false;
    }
    DataBuffer msg;
    msg.setSecure(true);
    // The message is the identity to act as, the login and the password, parted by zero bytes,
    // with the login used for both identities. Login "user" and password "pass" give 4+1+4+1+4 =
    // 14 bytes, or 20 base64 characters. Lengths are passed along because the message holds zero
    // bytes.
    msg.append(login, (unsigned)strlen(login));
    msg.appendChar('\0');
    msg.append(login, (unsigned)strlen(login));
    msg.appendChar('\0');
    msg.append(password, (unsigned)strlen(password));
    StringBuffer line;
    base64Line(msg.getData2(), msg.getSize(), "AUTH PLAIN ", line);
    msg.secureClear();
    bool sent = sendCmdToSmtp(line.getString(), true, log, sp);
    line.secureClear();
    if (!sent) {
        log.LogError("Failed to send AUTH PLAIN to SMTP server.");
        return false;
    }
    int status = 0;
    if (!readAppend(replies, "AUTH PLAIN", sp, log, status))
        return false;
    if (ok2xx(status))
        return true;
    m_failReason.setString("AuthFailure");
    return false;
}

// CRAM-MD5 answers a challenge from the server with a keyed digest, so the password itself is not
// sent. The login and the digest go back together in one base64 line.
bool SmtpConnImpl::authCramMd5(ExtPtrArray& replies, const char* login, const char* password, SocketParams& sp,
                               LogBase& log)
{
    LogContextExitor ctx(log, "auth_cram_md5");
    sp.initFlags();
    if (!login || !*login || !password || !*password) {
        m_failReason.setString("NoCredentials");
        log.LogError("Username and/or password is empty");
        return false;
    }
    if (!sendCmdToSmtp("AUTH CRAM-MD5\r\n", false, log, sp))
        return false;
    StringBuffer text;
    int status = 0;
    if (!expectCommandResponseString(replies, "AUTH CRAM-MD5", 334, text, sp, log, status))
        return false;
    // "334 " and the base64 challenge (RFC 2195 section 2).
    DataBuffer challenge;
    // Skips the three digits and the separator, so "334 " plus base64 leaves just the base64. A
    // reply of four characters or fewer gives an empty challenge instead of reading past the end
    // of the text.
    challenge.appendEncoded(text.getSize() > 4 ? text.getString() + 4 : "", "base64");
    StringBuffer user(login);
    StringBuffer key(password);
    StringBuffer answer;
    CramMD5::generateData(user, key, challenge, answer);
    // The password copy has done its work once the answer exists, so it is wiped before anything
    // is sent.
    key.secureClear();
    StringBuffer line;
    base64Line((const unsigned char*)answer.getString(), answer.getSize(), "", line);
    bool sent = sendCmdToSmtp(line.getString(), true, log, sp);
    line.secureClear();
    if (!sent) {
        log.LogError("Failed to send CRAM-MD5 response");
        return false;
    }
    if (!readAppend(replies, "AUTH CRAM-MD5", sp, log, status))
        return false;
    if (ok2xx(status))
        return true;
    m_failReason.setString("AuthFailure");
    return false;
}

// XOAUTH2 sends the login and the bearer token in a single command, marked secret as a whole. A
// 2xx reply is taken as success and any other code as AuthFailure.
bool SmtpConnImpl::authXoauth2(ExtPtrArray& replies, const char* login, const char* token, SocketParams& sp,
                               LogBase& log)
{
    LogContextExitor ctx(log, "auth_xoauth2");
    sp.initFlags();
    if (!login || !*login || !token || !*token) {
        m_failReason.setString("NoCredentials");
        log.LogError("Username and/or access token is empty");
        return false;
    }
    log.LogData("username", login);
    DataBuffer msg;
    msg.setSecure(true);
    // Fields end with byte 0x01, and a second 0x01 closes the message. Login "me" and token "tok"
    // give "user=me", 0x01, "auth=Bearer tok", 0x01, 0x01, which is 7+1+15+2 = 25 bytes before
    // base64.
    msg.appendStr("user=");
    msg.appendStr(login);
    msg.appendChar(0x01);
    msg.appendStr("auth=Bearer ");
    msg.appendStr(token);
    msg.appendChar(0x01);
    msg.appendChar(0x01);
    StringBuffer line;
    base64Line(msg.getData2(), msg.getSize(), "AUTH XOAUTH2 ", line);
    msg.secureClear();
    bool sent = sendCmdToSmtp(line.getString(), true, log, sp);
    line.secureClear();
    if (!sent) {
        log.LogError("Failed to send AUTH XOAUTH2 to SMTP server.");
        return false;
    }
    int status = 0;
    if (!readAppend(replies, "AUTH XOAUTH2", sp, log, status))
        return false;
    if (ok2xx(status))
        return true;
    m_failReason.setString("AuthFailure");
    return false;
}

// Announces NTLM to the server and leaves the message exchange to smtpNtlm. Null arguments are
// refused here, while empty strings go through, unlike in the other mechanisms. A failure inside
// smtpNtlm is reported as AuthFailure, which replaces any reason set deeper down.
bool SmtpConnImpl::authNtlm(ExtPtrArray& replies, const char* domain, const char* login, const char* password,
                            SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "auth_ntlm");
    sp.initFlags();
    if (!login || !password) {
        m_failReason.setString("NoCredentials");
        return false;
    }
    int status = 0;
    if (!sendCmdToSmtp("AUTH NTLM\r\n", false, log, sp) || !readAppend(replies, "AUTH NTLM", sp, log, status) ||
        (status != 334 && !ok2xx(status))) {
        log.LogError("AUTH NTLM failed");
        return false;
    }
    if (!smtpNtlm(replies, domain && *domain ? domain : nullptr, login, password, sp, log)) {
        m_failReason.setString("AuthFailure");
        log.LogError("NTLM authentication failed");
        return false;
    }
    return true;
}

// Runs the three NTLM messages: type 1 to the server, its challenge back, and type 3 computed from
// that challenge and the credentials. The ClsNtlm object has to be filled in completely before the
// first message is made.
bool SmtpConnImpl::smtpNtlm(ExtPtrArray& replies, const char* domain, const char* login, const char* password,
                            SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "smtpNtlm");
    ClsNtlm* ntlm = ClsNtlm::createNewCls();
    if (!ntlm)
        return false;
    // Drops the reference on each way out of the function, including the early returns.
    struct Release {
        ClsNtlm* p;
        ~Release() { p->decRefCount(); }
    } release{ntlm};
    XString x;
    x.setFromUtf8(login);
    ntlm->put_UserName(x);
    XString pw;
    pw.secure = true;
    pw.setFromUtf8(password);
    ntlm->put_Password(pw);
    x.setFromUtf8(domain ? domain : "");
    ntlm->put_Domain(x);
    ntlm->put_NtlmVersion(VnSettings::m_defaultNtlmVersion);
    StringBuffer computer;
    Psdk::getComputerName(computer);
    log.LogDataSb("computerName", computer);
    // The workstation name is optional, and without a computer name the property is left alone.
    if (computer.getSize()) {
        x.setFromUtf8(computer.getString());
        ntlm->put_Workstation(x);
    }
    XString type1;
    if (!ntlm->genType1(type1, log))
        return false;
    // The type 1 text goes out as it is, with no base64 step here, and unmarked, so it shows in
    // the session log. Type 3 depends on the password and is sent marked secret.
    StringBuffer line(type1.getUtf8());
    line.append("\r\n");
    if (!sendCmdToSmtp(line.getString(), false, log, sp)) {
        log.LogError("Failed to send NTLM TYPE1 message to SMTP server.");
        return false;
    }
    StringBuffer text;
    int status = 0;
    if (!expectCommandResponseString(replies, "NTLM TYPE1", 334, text, sp, log, status)) {
        log.LogError("Failed to get NTLM successful TYPE1 response from SMTP server.");
        return false;
    }
    XString challenge;
    // As with CRAM-MD5, the first four characters are the code and its separator, and a shorter
    // reply gives an empty challenge. The trim removes stray blanks before the text goes to
    // genType3.
    challenge.setFromUtf8(text.getSize() > 4 ? text.getString() + 4 : "");
    challenge.trim2();
    log.LogDataX("NtlmChallenge", challenge);
    XString type3;
    type3.secure = true;
    if (!ntlm->genType3(challenge, type3, log))
        return false;
    line.setString(type3.getUtf8());
    line.append("\r\n");
    bool sent = sendCmdToSmtp(line.getString(), true, log, sp);
    line.secureClear();
    if (!sent) {
        log.LogError("Failed to send NTLM TYPE3 message to SMTP server.");
        return false;
    }
    // 235 is the code for a completed login, but expectCommandResponseString accepts the other 2xx
    // codes as well.
    if (expectCommandResponseString(replies, "NTLM TYPE3", 235, text, sp, log, status)) {
        log.LogInfo("NTLM authentication succeeded.");
        return true;
    }
    log.LogDataSb("response", text);
    log.LogError("Logon denied.  Check username, password, and domain");
    return false;
}
