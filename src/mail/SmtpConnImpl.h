// The SMTP client engine (RFC 5321) a mail manager holds by value: at most
// one connection (plain, implicit TLS, STARTTLS per RFC 3207, through the
// proxies of the TCP options or an SSH tunnel), the settings the mail
// manager's properties write, the session log, the last reply code, the
// fail-reason word of the last operation and the extensions the current
// server named in its EHLO reply. Runs on the calling thread under the mail
// manager's lock; every network step takes the call's SocketParams.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "mail/SmtpResponse.h"

class Certificate;
class LogBase;
class ProgressMonitor;
class SmtpSend;
class Socket2;
class SocketParams;
class SshSettings;
class SshTransport;
class SystemCerts;
class _clsTcp;
class _clsTls;
class _vnPublicKey;

class SmtpConnImpl {
public:
    // Longest reply line, CRLF included: the standard's 512 with room for
    // servers that send long texts.
    static constexpr uint32_t kMaxReplyLine = 8192;
    // Largest reply over all its lines: a server that sends continuation
    // lines without end fails the read here.
    static constexpr uint32_t kMaxReplyBytes = 1024u * 1024u;

    SmtpConnImpl();
    virtual ~SmtpConnImpl();
    SmtpConnImpl(const SmtpConnImpl&) = delete;
    SmtpConnImpl& operator=(const SmtpConnImpl&) = delete;

    // ---- connection ----
    bool smtpConnect(_clsTls& tls, SocketParams& sp, LogBase& log);
    bool smtpConnectAndAuthenticate(bool connectOnly, _clsTls& tls, SocketParams& sp, LogBase& log);
    bool connectionIsReady(ExtPtrArray& replies, SocketParams& sp, LogBase& log);
    bool smtpSocketConnect(_clsTls& tls, SocketParams& sp, LogBase& log);
    bool readGreeting(ExtPtrArray& replies, SocketParams& sp, LogBase& log);
    bool ehloCommand(bool helo, ExtPtrArray& replies, int& status, SocketParams& sp, LogBase& log);
    // False (with a log line) when HeloHostname holds a space or a control
    // character, which would end the word or the command.
    bool heloHostnameIsSendable(LogBase& log) const;
    // The name EHLO and HELO carry: HeloHostname, else the local host name.
    bool heloName(StringBuffer& out, LogBase& log);
    bool buildEhloCommand(bool helo, StringBuffer& out, LogBase& log);
    bool doStartTls(_clsTls& tls, ExtPtrArray& replies, SocketParams& sp, LogBase& log);
    bool autoStartTls(_clsTls& tls, SocketParams& sp, LogBase& log);
    void closeSmtpConnection(SocketParams& sp, LogBase& log);
    void closeSmtpConnection2();
    void closeSmtpSocket();
    bool isConnected2(LogBase& log);
    // The connection carries TLS (its own or inside an SSH tunnel).
    bool isTlsConnection();

    // ---- commands and replies ----
    // The next reply, a new object the caller owns; null when none was read
    // (the connection is then closed, unless the reply's code was 000). A
    // reply whose lines carry different codes comes back with the status
    // SmtpResponse::kMixedCodes, logged with both codes.
    SmtpResponse* readSmtpResponse(const char* command, SocketParams& sp, LogBase& log);
    bool sendCmdToSmtp(const char* command, bool secret, LogBase& log, SocketParams& sp);
    bool sendDataToSmtp(const unsigned char* data, uint32_t n, LogBase& log, SocketParams& sp);
    bool smtpSendGet2(ExtPtrArray& replies, const char* command, int expected, SocketParams& sp, LogBase& log);
    bool expectCommandResponseString(ExtPtrArray& replies, const char* command, int expected, StringBuffer& text,
                                     SocketParams& sp, LogBase& log, int& status);
    bool smtpRset(LogBase& log, ProgressMonitor* pm);
    bool smtpNoop(LogBase& log, ProgressMonitor* pm);
    bool smtpQuit(LogBase& log, ProgressMonitor* pm);
    bool smtpRawCommand(XString& command, const char* charset, bool base64, XString& reply, LogBase& log,
                        ProgressMonitor* pm);

    // ---- authentication ----
    bool smtpAuthenticate(_clsTls& tls, SocketParams& sp, LogBase& log);
    void chooseAuthMethod(LogBase& log);

    // ---- the mail transaction ----
    bool sendSmtpEmail(SmtpSend& send, SocketParams& sp, LogBase& log);

    // ---- SSH tunnel ----
    // settings: those of the SSH connection, the host key it must present among them.
    bool sshTunnel(XString& host, int port, const SshSettings& settings, _clsTcp& tcp, LogBase& log,
                   ProgressMonitor* pm);
    bool sshAuthenticatePw(XString& login, XString& password, LogBase& log, ProgressMonitor* pm);
    bool sshAuthenticatePk(XString& login, _vnPublicKey& key, LogBase& log, ProgressMonitor* pm);
    bool sshCloseTunnel(SocketParams& sp, LogBase& log);
    bool isSshTunnel(LogBase& log);
    SshTransport* getSshTransport(LogBase& log);
    bool useSshTunnel(SshTransport* transport, LogBase& log);

    // ---- socket options and certificates ----
    void setSoSndBuf(int n, LogBase& log);
    void setSoRcvBuf(int n, LogBase& log);
    Certificate* getRemoteServerCert(SystemCerts* store, LogBase& log);
    bool getRemoteServerCertVerified();

    // ---- bookkeeping ----
    void setDsnParams(const char* notify, const char* envid, const char* ret);
    // NOTIFY is NEVER or a comma list of SUCCESS, FAILURE and DELAY, RET is
    // FULL or HDRS (RFC 3461 sections 4.1 and 4.3); false with a log line
    // for any other value, which would add parameters of its own.
    bool dsnParamsAreValid(LogBase& log) const;
    // ENVID as xtext (RFC 3461 section 4): "+", "=" and every byte outside
    // "!".."~" as "+" and two upper-case hex digits.
    static void appendXtext(StringBuffer& out, const StringBuffer& text);
    void initSuccess() { m_failReason.setString("Success"); }
    void setSmtpError(const char* word) { m_failReason.setString(word); }
    void updateFinalError(bool success);
    const StringBuffer& getSessionLog() const { return m_sessionLog; }
    void clearSessionLog() { m_sessionLog.clear(); }
    bool isAuthenticated() const { return m_authenticated; }
    bool dsnSupported() const { return m_ext.dsn; }
    bool pipeliningSupported() const { return m_ext.pipelining; }

    // ---- settings (the mail manager's properties write them) ----
    StringBuffer m_failReason;
    StringBuffer m_sentLogPath;
    bool m_authenticated;
    bool m_implicitTls;
    bool m_startTls;
    StringBuffer m_host;
    int m_port;
    bool m_autoReset;
    XString m_login;
    XString m_accessToken;
    XString m_password;
    XString m_loginDomain;
    bool m_allOrNone;
    XString m_authMethod;
    uint32_t m_readTimeoutMs;
    // The greeting's deadline (the connect time-out, else the read time-out).
    uint32_t m_greetingBudgetMs;
    uint32_t m_sendChunkSize;
    int m_lastStatus;
    StringBuffer m_heloHostname;

private:
    friend class SmtpTransaction;

    bool authInner(_clsTls& tls, ExtPtrArray& replies, SocketParams& sp, LogBase& log);
    bool authLogin(ExtPtrArray& replies, const char* login, const char* password, SocketParams& sp, LogBase& log);
    bool authPlain(ExtPtrArray& replies, const char* login, const char* password, SocketParams& sp, LogBase& log);
    bool authCramMd5(ExtPtrArray& replies, const char* login, const char* password, SocketParams& sp, LogBase& log);
    bool authXoauth2(ExtPtrArray& replies, const char* login, const char* token, SocketParams& sp, LogBase& log);
    bool authNtlm(ExtPtrArray& replies, const char* domain, const char* login, const char* password, SocketParams& sp,
                  LogBase& log);
    bool smtpNtlm(ExtPtrArray& replies, const char* domain, const char* login, const char* password,
                  SocketParams& sp, LogBase& log);
    void recordCredentialsInUse(XString& login, XString& password, XString& domain);
    void appendCommandToSessionLog(const char* command, bool secret, StringBuffer& logForm);
    bool readAppend(ExtPtrArray& replies, const char* command, SocketParams& sp, LogBase& log, int& status);
    void releaseConnection();
    bool createConnection();

    StringBuffer m_sessionLog;
    StringBuffer m_liveHost;
    XString m_effectiveAuth;
    int m_livePort;
    XString m_loginInUse;
    XString m_passwordInUse;
    XString m_tokenInUse;
    XString m_domainInUse;
    Socket2* m_conn;
    // A MAIL FROM went out and the transaction has not ended (end of data,
    // RSET or the connection's end): the next transaction begins with RSET,
    // or the server answers its MAIL with 503 (RFC 5321 4.1.1.5).
    bool m_inTransaction;
    SmtpExtensions m_ext;
    StringBuffer m_dsnEnvid;
    StringBuffer m_dsnNotify;
    StringBuffer m_dsnRet;
};
