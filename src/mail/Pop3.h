// The POP3 client engine (RFC 1939, with APOP, STLS of RFC 2595 and NTLM
// through AUTH) a mail manager holds by value: the connection, the session
// state, the per-session caches of STAT, LIST and UIDL, the messages marked
// for deletion and the session log. Called only under the mail manager's
// lock; no lock of its own.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnSecureString.h"
#include "mail/UidlTable.h"

class Certificate;
class ClsEmail;
class ClsEmailBundle;
class CryptoSettings2;
class Email2;
class LogBase;
class ProgressMonitor;
class Socket2;
class SocketParams;
class SshTransport;
class SystemCerts;
class _clsTcp;
class _clsTls;
class _vnPublicKey;

class Pop3 {
public:
    Pop3();
    virtual ~Pop3();
    Pop3(const Pop3&) = delete;
    Pop3& operator=(const Pop3&) = delete;

    // Longest status or one-line reply, CRLF included (the standard's 512
    // with room for servers that exceed it).
    static constexpr uint32_t kMaxReplyLine = 8192;
    // Largest multi-line reply (a message, a listing), as large as an IMAP
    // literal may be: a server that never ends one fails the read here, not
    // when the buffer meets its 4 GiB limit.
    static constexpr uint32_t kMaxReplyBlock = 512u * 1024u * 1024u;

    // ---- settings and state ----
    void setHostname(const char* host);
    void setUsername(const char* user);
    const StringBuffer& getHostname() const { return m_hostname; }
    const StringBuffer& getUsername() const { return m_username; }
    void setPop3Password(XString& password);
    void getPop3Password(XString& out);
    bool get_NeedsStats() const { return !m_haveStats; }
    bool get_NeedsUidls() const { return !m_haveUidls; }
    bool get_NeedsSizes() const { return !m_haveSizes; }
    bool inTransactionState() const { return m_inTransaction; }
    bool hasMarkedForDelete() const { return m_markedForDelete.getSize() > 0; }
    int get_Pop3SessionId() const { return m_inTransaction ? m_sessionId : 0; }
    bool isConnected2(LogBase& log);
    // The connection carries TLS (its own or inside an SSH tunnel).
    bool isTlsConnection();
    void setSoSndBuf(int n, LogBase& log);
    void setSoRcvBuf(int n, LogBase& log);
    Certificate* getRemoteServerCert(SystemCerts* store, LogBase& log);
    bool getRemoteServerCertVerified();
    void get_SessionLog(XString& out) { out.setFromUtf8(m_sessionLog.getString()); }
    void clearSessionLog() { m_sessionLog.clear(); }

    // ---- connection and session ----
    bool openPopConnection(_clsTls& tls, SocketParams& sp, LogBase& log);
    bool ensureTransactionState(_clsTls& tls, SocketParams& sp, LogBase& log);
    bool pop_authenticate(StringBuffer& response, ProgressMonitor* pm, LogBase& log);
    bool popQuit(ProgressMonitor* pm, LogBase& log);
    bool closePopConnection(ProgressMonitor* pm, LogBase& log);
    bool closePopSocket(ProgressMonitor* pm, LogBase& log);
    bool noop(ProgressMonitor* pm, LogBase& log);
    bool rset(ProgressMonitor* pm, LogBase& log);
    bool sendRawCommand(XString& command, const char* charset, XString& response, ProgressMonitor* pm,
                        LogBase& log);

    // ---- command and response layer ----
    // A failed send, or a reply that is not read whole, closes the connection.
    bool sendCommand(StringBuffer& command, LogBase& log, ProgressMonitor* pm);
    bool getOneLineResponse(StringBuffer& response, LogBase& log, ProgressMonitor* pm, bool checkStatus);
    // A status line and the lines after it (LIST's text keeps the status
    // line unless statusLineFirst).
    bool getMultiLineResponse(StringBuffer& response, LogBase& log, ProgressMonitor* pm, bool statusLineFirst);
    bool getRetrResponse(StringBuffer& statusLine, StringBuffer& message, LogBase& log, ProgressMonitor* pm);
    bool cmdOneLineResponse(const char* command, LogBase& log, ProgressMonitor* pm, StringBuffer& response);
    bool cmdMultiLineResponse(const char* command, LogBase& log, ProgressMonitor* pm, StringBuffer& response,
                              bool statusLineFirst);
    bool cmdRetrResponse(const char* command, LogBase& log, ProgressMonitor* pm, StringBuffer& statusLine,
                         StringBuffer& message);

    // ---- mailbox ----
    bool popStat(ProgressMonitor* pm, LogBase& log, int& count, unsigned& size);
    int getMailboxCount(ProgressMonitor* pm, LogBase& log);
    unsigned getMailboxSize(ProgressMonitor* pm, LogBase& log);
    bool listAll(ProgressMonitor* pm, LogBase& log);
    bool listOne(int msgNum, ProgressMonitor* pm, LogBase& log);
    int lookupSize(int msgNum) const;
    int lookupSizeWithPossibleRefetch(int msgNum, ProgressMonitor* pm, LogBase& log);
    unsigned sumSizesForProgress(int first, int last, int sizeLimit) const;
    bool getAllUidls(ProgressMonitor* pm, LogBase& log, StringBuffer* lines);
    bool uidlOne(int msgNum, ProgressMonitor* pm, LogBase& log);
    bool lookupUidl(int msgNum, StringBuffer& out) const;
    int lookupMsgNum(const char* uidl) const;
    int lookupMsgNumWithPossibleRefetchAll(const char* uidl, bool& refetched, ProgressMonitor* pm, LogBase& log);
    bool markForDelete(int msgNum, ProgressMonitor* pm, LogBase& log);
    bool retrInner2(int msgNum, bool topOnly, int lines, ProgressMonitor* pm, LogBase& log, StringBuffer& out);
    bool fetchSingleMime(int msgNum, StringBuffer& out, ProgressMonitor* pm, LogBase& log);
    ClsEmail* fetchSingleHeader(int lines, int msgNum, ProgressMonitor* pm, LogBase& log);
    ClsEmail* fetchSingleFull(int msgNum, bool unwrap, CryptoSettings2& cs, SystemCerts& certs, ProgressMonitor* pm,
                              LogBase& log);
    ClsEmail* rawMimeToEmail(StringBuffer& text, bool headerOnly, int msgNum, bool unwrap, CryptoSettings2& cs,
                             SystemCerts& certs, ProgressMonitor* pm, LogBase& log);
    void fireEmailReceived(ClsEmail& email, ProgressMonitor* pm);

    // ---- SSH tunnel ----
    bool useSshTunnel(SshTransport* transport, LogBase& log);
    bool sshAuthenticatePw(XString& login, XString& password, LogBase& log, ProgressMonitor* pm);
    bool sshAuthenticatePk(XString& login, _vnPublicKey& key, LogBase& log, ProgressMonitor* pm);
    bool sshCloseTunnel(SocketParams& sp, LogBase& log);
    bool isSshTunnel(LogBase& log);

    // ---- written directly by the mail manager ----
    bool m_popStls;
    bool m_useApop;
    int m_port;
    bool m_popSpa;
    bool m_popSsl;
    uint32_t m_readTimeoutMs;
    StringBuffer m_receivedLogPath;
    int m_cmdProgressStep;
    int m_respProgressStep;

private:
    // One line, or (block) a multi-line reply; checkStatus applies to one line.
    bool readReply(StringBuffer& out, LogBase& log, ProgressMonitor* pm, bool checkStatus, bool block,
                   bool statusLineFirst);
    // The lines of a multi-line reply after its status line, into out (which
    // is replaced) up to and including the closing line: only CRLF "." CRLF ends them
    // (RFC 1939 3), the status line's CRLF being the first half when there
    // are no lines.
    bool readBlock(StringBuffer& out, SocketParams& sp, LogBase& log);
    // A command whose reply was not read whole leaves the stream out of step
    // with the commands: the connection is closed, so that no later reply is
    // taken from what is left of it.
    void loseStream(ProgressMonitor* pm, LogBase& log);
    bool pop_login(StringBuffer& response, ProgressMonitor* pm, LogBase& log);
    bool spaLogin(ProgressMonitor* pm, LogBase& log);
    bool getCapabilities(StringBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool popStlsCmd(_clsTls& tls, SocketParams& sp, LogBase& log);
    void dropCaches();
    void releaseConnection();
    void logReplyShort(const StringBuffer& text, ProgressMonitor* pm, LogBase& log);
    void appendReceivedLog(const StringBuffer& text);

    DataBuffer m_passwordKey;
    int m_sessionId;
    bool m_inTransaction;
    bool m_needReconnect;
    UidlTable m_uidls;
    ExtIntArray m_markedForDelete;
    ExtIntArray m_sizesByNum;
    int m_msgCount;
    unsigned m_mailboxSize;
    Socket2* m_conn;
    StringBuffer m_sessionLog;
    bool m_lastResponseOk;
    StringBuffer m_greeting;
    bool m_haveUidls;
    bool m_haveSizes;
    bool m_haveStats;
    StringBuffer m_hostname;
    StringBuffer m_username;
    vnSecureString m_password;
};
