// The IMAP4rev1 client engine of one public IMAP object: the connection
// (plain, implicit TLS, STARTTLS, through proxies or an SSH tunnel), the
// tag counter, the session log and the texts of the last command. It sends
// tagged commands and reads the lines up to the tagged completion line into
// an ImapResultSet; literals ({n} byte counts) are read by count, never as
// lines, so message data can never end a response early.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class ExtPtrArraySb;
class ImapFlags;
class ImapResultSet;
class LogBase;
class ProgressMonitor;
class Socket2;
class SocketParams;
class SshTransport;
class SystemCerts;
class Certificate;
class XString;
class _clsTcp;
class _clsTls;
class _vnPublicKey;

class Imap {
public:
    // The session log keeps at most this many bytes and is then cut back
    // to its last kSessionLogKeep bytes.
    static constexpr unsigned kSessionLogMax = 25000000;
    static constexpr unsigned kSessionLogKeep = 20000000;
    // The largest literal the engine accepts: a count above it (or one the
    // buffer cannot hold) fails the read and closes the connection.
    static constexpr uint64_t kDefaultMaxLiteral = 512u * 1024u * 1024u;

    Imap();
    virtual ~Imap();

    Imap(const Imap&) = delete;
    Imap& operator=(const Imap&) = delete;

    // ---- tags, sending, reading ----
    void getNextTag(StringBuffer& out);
    bool sendCommand(StringBuffer& line, LogBase& log, ProgressMonitor* pm);
    bool sendCommandDb(DataBuffer& bytes, LogBase& log, ProgressMonitor* pm);
    bool getServerResponseLine2(StringBuffer& line, LogBase& log, ProgressMonitor* pm);
    // One line read, added to the session log and reported as "ImapCmdResp".
    bool readReplyLine(StringBuffer& line, LogBase& log, ProgressMonitor* pm);
    // Lines up to the line that begins with tag and a space (the tag "+"
    // waits for a continuation). Each line and each literal is one record.
    bool getCompleteResponse(const char* tag, ExtPtrArraySb& lines, LogBase& log, ProgressMonitor* pm);
    // The same, each untagged response with its literals joined into one
    // record (multi-message summaries).
    bool getCompleteResponse2(const char* tag, ExtPtrArraySb& lines, LogBase& log, ProgressMonitor* pm);
    // Exactly n bytes of literal data into out (cleared first).
    bool getNResponseBytes(unsigned n, DataBuffer& out, ProgressMonitor* pm, LogBase& log);

    // ---- commands of the frame ----
    bool cmdNoArgs(const char* command, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm);
    bool sendRawCommand(const char* text, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm);
    bool sendRawCommandBinary(DataBuffer& text, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm);
    // tag + " " + body (+ CR LF), lastCommand, request block, send, event, read.
    bool simpleCommand(const char* commandWord, const StringBuffer& body, const char* sendFailText,
                       ImapResultSet& rs, LogBase& log, ProgressMonitor* pm);
    bool connectToImapServer(const char* host, int port, StringBuffer& greeting, _clsTls& settings, SocketParams& sp,
                             LogBase& log);
    void imapDisconnect(LogBase& log, ProgressMonitor* pm);
    void ensureImapDisconnect(ProgressMonitor* pm);
    void closeImapSocket();
    void handleSocketFailure();
    bool logout(StringBuffer& response, ProgressMonitor* pm, LogBase& log);
    bool capability(StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    void parseUntaggedResponses(ExtPtrArraySb& lines);
    bool isImapConnected(LogBase& log);

    // ---- login (ImapAuth.cpp) ----
    bool loginImap(XString& login, XString& password, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm);
    bool authenticatePlain(XString& authzId, XString& login, XString& password, ImapResultSet& rs, LogBase& log,
                           ProgressMonitor* pm);
    bool authenticateCramMd5(XString& login, XString& password, StringBuffer& response, LogBase& log,
                             ProgressMonitor* pm);
    bool xoauth2Imap(XString& login, XString& token, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm);
    bool authenticateNTLM(XString& login, XString& password, XString& domain, StringBuffer& response, LogBase& log,
                          ProgressMonitor* pm);

    // ---- properties ----
    int get_ReadTimeout() const { return (int)(m_readTimeoutMs / 1000u); }
    void put_ReadTimeout(int seconds);
    uint32_t get_ReadTimeoutMs() const { return m_readTimeoutMs; }
    void setSoSndBuf(int n, LogBase& log);
    void setSoRcvBuf(int n, LogBase& log);
    void setSsl(bool b) { m_ssl = b; }
    bool getSsl() const { return m_ssl; }
    void setStartTls(bool b) { m_startTls = b; }
    bool getStartTls() const { return m_startTls; }
    uint32_t get_NumEmailsInMailbox() const { return m_numEmailsInMailbox; }
    void getLastCommand(StringBuffer& out) const { out.append(m_lastCommand); }
    void getLastIntermediateResponse(StringBuffer& out) const { out.append(m_lastIntermediateResponse); }
    void getLastAppendedMime(StringBuffer& out) const { out.append(m_lastAppendedMime); }
    void put_ReadOnly(bool b) { m_readOnly = m_examined || b; }
    bool get_ReadOnly() const { return m_readOnly; }
    // Fetches peek (BODY.PEEK) in either case.
    bool peeking() const { return m_readOnly || m_examined; }
    uint64_t get_MaxLiteralSize() const { return m_maxLiteral; }
    void put_MaxLiteralSize(uint64_t n) { m_maxLiteral = n ? n : kDefaultMaxLiteral; }

    // ---- SSH tunnel ----
    bool sshOpenTunnel(XString& host, int port, _clsTcp& tcp, LogBase& log, ProgressMonitor* pm);
    bool useSshTunnel(SshTransport* transport, LogBase& log);
    bool sshAuthenticatePw(XString& login, XString& password, LogBase& log, ProgressMonitor* pm);
    bool sshAuthenticatePk(XString& login, _vnPublicKey& key, LogBase& log, ProgressMonitor* pm);
    bool sshCloseTunnel(SocketParams& sp, LogBase& log);

    // ---- server certificate ----
    Certificate* getRemoteServerCert(SystemCerts* store, LogBase& log);
    bool getRemoteServerCertVerified();

    // ---- session log ----
    void appendRequestToSessionLog(const char* text);
    void appendResponseStartToSessionLog();
    void appendResponseLineToSessionLog(const char* line);
    void appendInfoToSessionLog(const char* text);
    void appendErrorToSessionLog(const char* text);
    void autoTrimSessionLog();
    void clearSessionLog() { m_sessionLog.clear(); }
    const StringBuffer& getSessionLog() const { return m_sessionLog; }

    // Reports a line sent ("ImapCmdSent") or read ("ImapCmdResp") to the
    // application and, when verbose, to the log.
    static void reportLine(const char* name, const char* line, LogBase& log, ProgressMonitor* pm);
    // The text after the tag's spaces begins with OK.
    static bool statusWordIsOk(const StringBuffer& line, unsigned tagLen);
    // The literal count {n} (or {n+}) that ends a line, before its CR LF.
    static bool lineEndsWithLiteral(const StringBuffer& line, uint64_t& count);

    // ---- state (read by ClsImap) ----
    bool m_idling;
    bool m_keepSessionLog;
    StringBuffer m_lastCommand;
    StringBuffer m_lastIntermediateResponse;
    StringBuffer m_lastAppendedMime;
    StringBuffer m_idleTag;
    uint32_t m_numEmailsInMailbox;
    bool m_ssl;
    bool m_startTls;
    bool m_examined;
    bool m_readOnly;
    StringBuffer m_ntlmResponse;
    bool m_autoDownloadAttachments;
    uint32_t m_sendBufferSize;

private:
    bool noConnection(LogBase& log);
    bool readLiteralInto(uint64_t count, DataBuffer& into, ProgressMonitor* pm, LogBase& log);
    bool readResponse(const char* tag, bool joined, ExtPtrArraySb& lines, LogBase& log, ProgressMonitor* pm);
    bool sendAndLog(StringBuffer& line, const char* failText, LogBase& log, ProgressMonitor* pm);
    void releaseConnection();

    StringBuffer m_sessionLog;
    Socket2* m_connection;
    char m_tag[4];
    uint32_t m_readTimeoutMs;
    uint64_t m_maxLiteral;
};
