// The IMAP4rev1 client engine of one public IMAP object: the connection
// (plain, implicit TLS, STARTTLS, through proxies or an SSH tunnel), the
// tag counter, the session log and the texts of the last command. It sends
// tagged commands and reads the lines up to the tagged completion line into
// an ImapResultSet; literals ({n} byte counts) are read by count, never as
// lines, so message data can never end a response early.
#pragma once

#include <cstdint>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"

class ImapFetchResponse;
class ImapFlags;
class ImapResponse;
class ImapResultSet;
class LogBase;
class ProgressMonitor;
class Socket2;
class SocketParams;
class SshSettings;
class SshTransport;
class SystemCerts;
class Certificate;
class XString;
class _clsTcp;
class _clsTls;
class _vnPublicKey;

// One piece of a command line: text as it stands, or the bytes of a
// literal (sent as {n} CR LF and the bytes once the server asks for them).
struct ImapCommandPiece {
    bool literal = false;
    StringBuffer text;
};
using ImapCommandPieces = std::vector<ImapCommandPiece>;

class Imap {
public:
    // The session log keeps at most this many bytes and is then cut back
    // to its last kSessionLogKeep bytes.
    static constexpr unsigned kSessionLogMax = 25000000;
    static constexpr unsigned kSessionLogKeep = 20000000;
    // The largest literal the engine accepts: a count above it (or one the
    // buffer cannot hold) fails the read and closes the connection.
    static constexpr uint64_t kDefaultMaxLiteral = 512u * 1024u * 1024u;
    // Longest response line, CRLF included: room for an untagged SEARCH
    // over millions of messages (a million ids is about 7 MB).
    static constexpr uint32_t kMaxResponseLine = 16u * 1024u * 1024u;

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

    // Several commands in flight: their tags, so that a completion of one
    // that arrives while another's response is read is kept for it.
    void beginPipeline();
    void addPendingTag(const char* tag);
    void endPipeline();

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

    // ---- mailbox commands ----
    // SELECT or EXAMINE "name" (already encoded); true when the reply arrived.
    bool selectMailbox(const char* encodedName, bool examine, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm);

    // Sends the pieces as one command (waiting for the continuation of each
    // literal). answered: the server refused a literal and its whole
    // response is already in rs. False when sending or reading failed.
    bool sendWithLiterals(const StringBuffer& tag, const ImapCommandPieces& pieces, const char* failText,
                          bool& answered, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm);
    // [UID] SEARCH [CHARSET cs] criteria; true when the tagged line arrived.
    bool search(bool bUid, const char* charset, const ImapCommandPieces& criteria, ImapResultSet& rs, LogBase& log,
                ProgressMonitor* pm);
    // [UID] COPY set "mailbox" (mailbox already encoded).
    bool copySet(const char* set, bool bUid, const char* mailbox, ImapResultSet& rs, LogBase& log,
                 ProgressMonitor* pm);
    bool copy(int msgId, bool bUid, const char* mailbox, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm);

    // Every flag that goes into a command passes here: one flag (oneFlag)
    // or a list of flags separated by single spaces, each a backslash and
    // an atom or an atom (RFC 3501 section 9); false with a log line.
    static bool flagsAreSendable(const char* flagText, bool oneFlag, LogBase& log);
    // [UID] STORE set +FLAGS.SILENT (flags) (or -FLAGS.SILENT); a set
    // holding a line break, or flags flagsAreSendable refuses, send nothing.
    bool storeCommand(const char* set, bool bUid, bool value, const char* flagText, bool oneFlag, ImapResultSet& rs,
                      LogBase& log, ProgressMonitor* pm);
    // One flag; the five system words get their backslash.
    bool setFlagForMsgSet(const char* msgSet, bool bUid, bool value, const char* flagName, ImapResultSet& rs,
                          LogBase& log, ProgressMonitor* pm);
    bool setFlag(int msgId, bool bUid, bool value, const char* flagName, ImapResultSet& rs, LogBase& log,
                 ProgressMonitor* pm);
    // The flag names exactly as given.
    bool storeFlags(int msgId, bool bUid, bool value, const char* flagNames, ImapResultSet& rs, LogBase& log,
                    ProgressMonitor* pm);
    bool fetchFlags(int msgId, bool bUid, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm);

    // [UID] FETCH set items, each FETCH response with its literals joined
    // into one record of rs.
    bool fetchMultipleSummaries(const char* messageSet, bool bUid, const char* fetchItems, ImapResultSet& rs,
                                LogBase& log, ProgressMonitor* pm);

    // word "name" ["name2"][tail]: CREATE, DELETE, RENAME, SUBSCRIBE,
    // UNSUBSCRIBE, STATUS (names already encoded).
    bool mailboxCommand(const char* word, const char* name, const char* name2, const char* tail, ImapResultSet& rs,
                        LogBase& log, ProgressMonitor* pm);
    // LIST or LSUB "reference" "pattern" (an empty pattern is "%").
    bool listImapMailboxes(bool subscribedOnly, const char* reference, const char* pattern, ImapResultSet& rs,
                           LogBase& log, ProgressMonitor* pm);

    // APPEND "mailbox" [(flags)] ["date"] {n}: the message goes out after
    // the continuation; a tagged answer instead is the refusal (in rs).
    bool appendMime(const char* encodedMailbox, const char* mime, const char* date, bool seen, bool deleted,
                    bool flagged, bool answered, bool draft, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm);
    // The updates pushed during IDLE as <idle>...</idle>; timeoutMs 0 polls.
    bool idleCheck(int timeoutMs, XString& xml, ProgressMonitor* pm, LogBase& log);
    static bool parseAddIdleResponseLine(StringBuffer& line, XString& xml, LogBase& log);
    // One update (its literals read) into the XML; false when it is none.
    static bool parseAddIdleResponse(const ImapResponse& response, XString& xml, LogBase& log);

    // ---- fetching (ImapFetch.cpp) ----
    // [UID] FETCH id (FLAGS INTERNALDATE BODY[]) (BODY.PEEK[] when peeking):
    // true when the response completed (its lines in rs). gotMessage: the
    // message text arrived in a FETCH response that names the message (a
    // UID that does not exist gets OK and none).
    bool fetchMessage(int msgId, bool bUid, ImapFlags& flags, StringBuffer& internalDate, StringBuffer& mime,
                      bool& gotMessage, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm);
    // The two halves of fetchMessage, so that several FETCH commands can be
    // in flight (RFC 3501 section 5.5): send with a new tag, read its response.
    bool sendFetch(int msgId, bool bUid, StringBuffer& tag, LogBase& log, ProgressMonitor* pm);
    bool readFetch(const char* tag, int msgId, bool bUid, ImapFlags& flags, StringBuffer& internalDate,
                   StringBuffer& mime, bool& gotMessage, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm);
    // readFetch's records without reading them (for several FETCH commands
    // in flight).
    bool readFetchRecords(const char* tag, ExtPtrArraySb& records, LogBase& log, ProgressMonitor* pm)
    {
        return getCompleteResponse(tag, records, log, pm);
    }
    // The records of a FETCH response as the reader made them: their text
    // into rs, and the flags, internal date and message text (BODY[] or
    // RFC822) of the FETCH responses that name msgId (a UID when bUid).
    static void parseFetchResponse(ExtPtrArraySb& records, int msgId, bool bUid, ImapFlags& flags,
                                   StringBuffer& internalDate, StringBuffer& mime, bool& gotMessage,
                                   ImapResultSet& rs, LogBase& log);
    // Each response's text pieces joined into one record of rs, its
    // literals left out (what LastResponse shows).
    static void keepResponseText(const ExtPtrArraySb& records, ImapResultSet& rs);
    // The flags, internal date and message text of one message's merged
    // FETCH data (the text moved out); false without a message text.
    static bool takeFetchedMessage(ImapFetchResponse& f, ImapFlags& flags, StringBuffer& internalDate,
                                   StringBuffer& mime, LogBase& log);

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
    // settings: those of the SSH connection, the host key it must present among them.
    bool sshOpenTunnel(XString& host, int port, const SshSettings& settings, _clsTcp& tcp, LogBase& log,
                       ProgressMonitor* pm);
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
    // Set when a send or read failed and the connection was closed; the
    // client object then forgets its login and selection (and clears it).
    bool m_sessionLost;

private:
    bool noConnection(LogBase& log);
    bool readLiteralInto(uint64_t count, DataBuffer& into, ProgressMonitor* pm, LogBase& log);
    bool readResponse(const char* tag, bool joined, ExtPtrArraySb& lines, LogBase& log, ProgressMonitor* pm);
    bool takeEarlyCompletion(const StringBuffer& prefix, ExtPtrArraySb& lines);
    bool isOtherPendingTag(const StringBuffer& line, const StringBuffer& prefix) const;
    bool sendAndLog(StringBuffer& line, const char* failText, LogBase& log, ProgressMonitor* pm);
    void releaseConnection();

    StringBuffer m_sessionLog;
    Socket2* m_connection;
    char m_tag[4];
    uint32_t m_readTimeoutMs;
    uint64_t m_maxLiteral;
    ExtPtrArraySb m_pendingTags;
    ExtPtrArraySb m_earlyCompletions;
};
