// The object behind the public Imap class: the client's properties, its
// protocol state (connected, logged in, mailbox selected) and one Imap
// engine. Each public method takes the object's lock, checks the state it
// needs and turns the call into engine exchanges; LastResponse and
// LastResponseCode keep the server's words of the last exchange.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/CryptoSettings2.h"
#include "imap/Imap.h"
#include "ssh/clsSshClient.h"
#include "tls/clsTls.h"

class ClsCert;
class ClsPrivateKey;
class ClsXmlCertVault;
class DataBuffer;
class ClsEmail;
class ClsEmailBundle;
class ClsMailboxes;
class ClsMessageSet;
class ClsSocket;
class ClsSshKey;
class ClsStringArray;
class ExtIntArray;
class ExtPtrArraySb;
class ExtPtrArray;
class ImapFlags;
class ImapReader;
class ImapResponse;
class ImapMsgSummary;
class ImapResultSet;
class LogBase;
class ProgressEvent;
class ProgressMonitor;
class VornSysTime;

class ClsImap : public _clsTls {
public:
    ClsImap();
    ~ClsImap() override;
    ClsImap(const ClsImap&) = delete;
    ClsImap& operator=(const ClsImap&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsImap* createNewCls();

    void put_SoRcvBuf(int n) override;
    void put_SoSndBuf(int n) override;
    void dotNetDispose() override;

    // ---- properties ----
    bool get_AppendSeen() const { return m_appendSeen; }
    void put_AppendSeen(bool b) { m_appendSeen = b; }
    int get_AppendUid() const { return (int)m_appendUid; }
    void get_AuthMethod(XString& out);
    void put_AuthMethod(XString& s);
    void get_AuthzId(XString& out);
    void put_AuthzId(XString& s);
    bool get_AutoDownloadAttachments() const { return m_imap.m_autoDownloadAttachments; }
    void put_AutoDownloadAttachments(bool b) { m_imap.m_autoDownloadAttachments = b; }
    bool get_AutoFix() const { return m_autoFix; }
    void put_AutoFix(bool b) { m_autoFix = b; }
    void get_ConnectedToHost(XString& out);
    void get_Domain(XString& out);
    void put_Domain(XString& s);
    bool get_KeepSessionLog() const { return m_imap.m_keepSessionLog; }
    void put_KeepSessionLog(bool b) { m_imap.m_keepSessionLog = b; }
    void get_LastAppendedMime(XString& out);
    void get_LastCommand(XString& out);
    void get_LastIntermediateResponse(XString& out);
    void get_LastResponse(XString& out);
    void get_LastResponseCode(XString& out);
    void get_LoggedInUser(XString& out);
    int get_NumMessages() const { return (int)m_imap.get_NumEmailsInMailbox(); }
    bool get_PeekMode() const { return m_imap.get_ReadOnly(); }
    void put_PeekMode(bool b) { m_imap.put_ReadOnly(b); }
    int get_Port() const { return m_port; }
    void put_Port(int n) { m_port = n; }
    int get_ReadTimeout() const { return m_imap.get_ReadTimeout(); }
    void put_ReadTimeout(int seconds) { m_imap.put_ReadTimeout(seconds); }
    void get_SearchCharset(XString& out);
    void put_SearchCharset(XString& s);
    void get_SelectedMailbox(XString& out);
    int get_SendBufferSize() const { return (int)m_imap.m_sendBufferSize; }
    void put_SendBufferSize(int n);
    void get_SeparatorChar(XString& out);
    void put_SeparatorChar(XString& s);
    void get_SessionLog(XString& out);
    bool get_Ssl() const { return m_imap.getSsl(); }
    void put_Ssl(bool b) { m_imap.setSsl(b); }
    bool get_StartTls() const { return m_imap.getStartTls(); }
    void put_StartTls(bool b) { m_imap.setStartTls(b); }
    bool get_SslServerCertVerified();
    void get_SshKnownHostKey(XString& out);
    void put_SshKnownHostKey(XString& s);
    int get_UidNext();
    int get_UidValidity();

    // ---- connection, login, selection ----
    bool Connect(XString& host, ProgressEvent* progress);
    bool Disconnect(ProgressEvent* progress);
    bool IsConnected();
    bool CheckConnection();
    bool IsLoggedIn();
    bool Login(XString& login, XString& password, ProgressEvent* progress);
    bool Logout(ProgressEvent* progress);
    bool SelectMailbox(XString& mailbox, ProgressEvent* progress);
    bool ExamineMailbox(XString& mailbox, ProgressEvent* progress);
    bool CloseMailbox(XString& mailbox, ProgressEvent* progress);
    bool Capability(XString& out, ProgressEvent* progress);
    bool Noop(ProgressEvent* progress);
    void ClearSessionLog();

    // ---- search, new mail, expunge, copy, raw commands ----
    // The matching ids (UIDs when bUid), or null.
    ClsMessageSet* Search(XString& criteria, bool bUid, ProgressEvent* progress);
    // The UIDs that arrived since the mailbox was selected (an empty set
    // when none), or null.
    ClsMessageSet* CheckForNewEmail(ProgressEvent* progress);
    bool Expunge(ProgressEvent* progress);
    bool ExpungeAndClose(ProgressEvent* progress);
    bool Copy(int msgId, bool bUid, XString& mailbox, ProgressEvent* progress);
    bool CopyMultiple(ClsMessageSet& set, XString& mailbox, ProgressEvent* progress);
    bool CopyMultiple2(XString& setText, bool bUid, XString& mailbox, ProgressEvent* progress);
    bool CopySequence(int startSeqNum, int count, XString& mailbox, ProgressEvent* progress);
    bool SendRawCommand(XString& cmd, XString& response, ProgressEvent* progress);
    bool SendRawCommandB(XString& cmd, DataBuffer& response, ProgressEvent* progress);
    bool SendRawCommandC(const DataBuffer& cmd, DataBuffer& response, ProgressEvent* progress);

    // ---- SSH tunnel ----
    bool SshTunnel(XString& host, int port, ProgressEvent* progress);
    bool SshOpenTunnel(XString& host, int port, ProgressEvent* progress);
    bool SshAuthenticatePw(XString& login, XString& password, ProgressEvent* progress);
    bool SshAuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress);
    bool SshCloseTunnel(ProgressEvent* progress);
    bool UseSshTunnel(ClsSocket& socket);

    // ---- certificates ----
    ClsCert* GetSslServerCert();
    // Certificates and keys for S/MIME messages fetched from the server.
    bool SetDecryptCert(ClsCert& cert);
    bool SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key);
    bool AddPfxSourceFile(XString& path, XString& password);
    bool AddPfxSourceData(const DataBuffer& pfx, XString& password);
    bool UseCertVault(ClsXmlCertVault& vault);

    // ---- fetching ----
    // One message; null (with a log line) when the server has none for the id.
    ClsEmail* FetchSingle(int msgId, bool bUid, ProgressEvent* progress);
    bool FetchSingleAsMime(int msgId, bool bUid, XString& mime, ProgressEvent* progress);
    bool FetchSingleBd(int msgId, bool bUid, DataBuffer& mime, ProgressEvent* progress);
    // Ids the server has no message for are left out.
    ClsEmailBundle* FetchBundle(ClsMessageSet& set, ProgressEvent* progress);
    ClsEmailBundle* FetchSequence(int startSeqNum, int count, ProgressEvent* progress);
    ClsStringArray* FetchBundleAsMime(ClsMessageSet& set, ProgressEvent* progress);
    // As FetchSequence; the two sets get the sequence numbers that failed
    // and that were fetched.
    ClsEmailBundle* FetchChunk(int startSeqNum, int count, ClsMessageSet& failedSet, ClsMessageSet& fetchedSet,
                               ProgressEvent* progress);
    ClsStringArray* FetchSequenceAsMime(int startSeqNum, int count, ProgressEvent* progress);
    ClsMessageSet* GetAllUids(ProgressEvent* progress);
    // Headers only, with the vnx-imap fields (attachments from BODYSTRUCTURE).
    ClsEmail* FetchSingleHeader(int msgId, bool bUid, ProgressEvent* progress);
    bool FetchSingleHeaderAsMime(int msgId, bool bUid, XString& header, ProgressEvent* progress);
    ClsEmailBundle* FetchHeaders(ClsMessageSet& set, ProgressEvent* progress);
    ClsEmailBundle* FetchSequenceHeaders(int startSeqNum, int count, ProgressEvent* progress);

    // ---- flags ----
    bool FetchFlags(int msgId, bool bUid, XString& flags, ProgressEvent* progress);
    bool SetFlag(int msgId, bool bUid, XString& flagName, int value, ProgressEvent* progress);
    bool SetFlags(ClsMessageSet& set, XString& flagName, int value, ProgressEvent* progress);
    bool StoreFlags(int msgId, bool bUid, XString& flagNames, int value, ProgressEvent* progress);
    // Through the vnx-imap fields of a fetched e-mail; the fields follow
    // what the server accepted.
    bool SetMailFlag(ClsEmail& email, XString& flagName, int value, ProgressEvent* progress);
    // From the e-mail's fields only: 1 when recorded as set.
    int GetMailFlag(ClsEmail& email, XString& flagName, ProgressEvent* progress);
    bool RefetchMailFlags(ClsEmail& email, ProgressEvent* progress);

    // ---- mailbox management ----
    ClsMailboxes* ListMailboxes(XString& reference, XString& pattern, ProgressEvent* progress);
    // Appends to target.
    bool ListMailboxes(XString& reference, XString& pattern, ClsMailboxes& target, ProgressEvent* progress);
    // LSUB: the subscribed mailboxes only.
    ClsMailboxes* ListSubscribed(XString& reference, XString& pattern, ProgressEvent* progress);
    bool ListSubscribed(XString& reference, XString& pattern, ClsMailboxes& target, ProgressEvent* progress);
    bool CreateMailbox(XString& mailbox, ProgressEvent* progress);
    bool DeleteMailbox(XString& mailbox, ProgressEvent* progress);
    bool RenameMailbox(XString& from, XString& to, ProgressEvent* progress);
    bool Subscribe(XString& mailbox, ProgressEvent* progress);
    bool Unsubscribe(XString& mailbox, ProgressEvent* progress);
    // out: <status messages="n" recent="n" uidnext="n" uidvalidity="n" unseen="n" />
    bool GetMailboxStatus(XString& mailbox, XString& out, ProgressEvent* progress);

    // ---- APPEND and IDLE ----
    bool AppendMime(XString& mailbox, XString& mime, ProgressEvent* progress);
    // The message's Date field becomes the internal date.
    bool AppendMimeWithFlags(XString& mailbox, XString& mime, bool seen, bool flagged, bool answered, bool draft,
                             ProgressEvent* progress);
    bool AppendMimeWithDate(XString& mailbox, XString& mime, VornSysTime& when, ProgressEvent* progress);
    bool AppendMimeWithDateStr(XString& mailbox, XString& mime, XString& dateText, ProgressEvent* progress);
    // Without its vnx- fields, with the flags and internal date they record.
    bool AppendMail(XString& mailbox, ClsEmail& email, ProgressEvent* progress);
    bool IdleStart(ProgressEvent* progress);
    // xml: <idle> with exists, recent, expunge, flags and raw elements.
    bool IdleCheck(int timeoutMs, XString& xml, ProgressEvent* progress);
    bool IdleDone(ProgressEvent* progress);

    // ---- attachments ----
    // One attachment of a fetched e-mail (from the e-mail when it holds it,
    // else by its recorded part number).
    bool FetchAttachment(ClsEmail& email, int attachIndex, XString& saveToPath, ProgressEvent* progress);
    bool FetchAttachmentBytes(ClsEmail& email, int attachIndex, DataBuffer& out, ProgressEvent* progress);
    bool FetchAttachmentString(ClsEmail& email, int attachIndex, XString& charset, XString& out,
                               ProgressEvent* progress);
    int GetMailNumAttach(ClsEmail& email);
    int GetMailAttachSize(ClsEmail& email, int attachIndex);
    bool GetMailAttachFilename(ClsEmail& email, int attachIndex, XString& out);
    int GetMailSize(ClsEmail& email);
    // Decodes fetched part bytes in place by the part's transfer encoding.
    static bool decodeMessageBody(StringBuffer& encoding, DataBuffer& data, LogBase& log);

    // ---- internal: search worker and the rest ----
    ClsMessageSet* search2(XString& criteria, bool bUid, ProgressMonitor* pm, LogBase& log);
    bool searchUtf8(bool bUid, XString& criteria, ExtIntArray& ids, ProgressMonitor* pm, LogBase& log);
    // The CHARSET to name for the criteria (empty when they are 7-bit).
    bool suggestSearchCharset(XString& criteria, StringBuffer& charsetOut, LogBase& log);
    ClsMessageSet* checkForNewEmail(ProgressMonitor* pm, LogBase& log);
    // One message's summary with UID, flags, size, BODYSTRUCTURE and header.
    bool fetchSummary(int msgId, bool bUid, ImapMsgSummary& summary, ProgressMonitor* pm, LogBase& log);
    // CLOSE; the selection ends whatever the answer.
    bool closeMailbox(XString& mailbox, ProgressMonitor* pm, LogBase& log);

    // ---- internal: state, responses, mailbox names ----
    bool isConnected(LogBase& log);
    bool authenticated(LogBase& log);
    bool ensureAuthenticatedState(LogBase& log);
    bool ensureSelectedState(LogBase& log);
    bool inSelectedState(LogBase& log);
    void setLastResponse(ExtPtrArraySb& lines);
    void setLastResponse(const StringBuffer& text);
    // LastResponseCode: the text between the first [ and ] of LastResponse.
    void setLastResponseCode();
    void clearLastResponse();
    const StringBuffer& getLastResponse() const { return m_lastResponse; }
    // The bytes the server knows the mailbox by: IMAP modified UTF-7 with
    // the separator kept, or the bytes a LIST sent for a name whose text
    // does not encode to them; false (nothing to send) for a CR or LF.
    bool mailboxWireName(StringBuffer& name, LogBase& log);
    // mailboxWireName with quotes and backslashes escaped for a quoted
    // string.
    bool encodeMailboxName(StringBuffer& name, LogBase& log);
    // Quotes and backslashes of a wire name escaped for a quoted string.
    static void escapeForQuoted(StringBuffer& name, LogBase& log);
    // The name as modified UTF-7 (separator kept), without the listed names.
    bool toModifiedUtf7(StringBuffer& name, LogBase& log);
    // A LIST gave the mailbox wire under the name shown: kept when shown
    // does not encode back to wire, so that the name selects that mailbox.
    void rememberServerName(const StringBuffer& shown, const StringBuffer& wire, LogBase& log);
    // The rest of a public method's frame after the engine call: the
    // response kept, a refusal logged as "imap<Method>Response".
    bool finishCommand(bool completed, ImapResultSet& rs, const char* responseName, LogBase& log);
    // Forgets the login and the selection (a new connection, or the old one
    // lost).
    void clearSessionState();
    void clearSelection();

    Imap m_imap;
    // For the S/MIME unwrapping of fetched messages.
    CryptoSettings2 m_cryptoSettings;

private:
    // The login and selection end with the connection they were made on.
    void syncSessionState();
    bool connectInner(XString& host, ProgressMonitor* pm, LogBase& log);
    void autoFixConnectSettings(XString& host, LogBase& log);
    // attempt(name, replied) once, then, while it fails with a reply, with
    // the other hierarchy separators; a retry that succeeds keeps its
    // SeparatorChar.
    bool withSeparatorRetries(const StringBuffer& name, LogBase& log,
                              const std::function<bool(const char*, bool&)>& attempt);
    bool selectPublic(const char* method, XString& mailbox, bool examine, ProgressEvent* progress);
    bool selectOrExamineMailbox(XString& name, bool examine, ProgressMonitor* pm, LogBase& log);
    bool selectMailboxInner(const char* name, bool examine, bool& replied, ProgressMonitor* pm, LogBase& log);
    // One message; with AutoDownloadAttachments off and a summary given, its
    // attachments stay on the server and the summary says what they are.
    bool fetchSingleComplete(int msgId, bool bUid, ImapMsgSummary* summary, ImapFlags& flags,
                             StringBuffer& internalDate, StringBuffer& mime, ProgressMonitor* pm, LogBase& log);
    ClsEmail* fetchSingleEmailObject(int msgId, bool bUid, ProgressMonitor* pm, LogBase& log);
    void setEmailVnxFlagHeaders(ClsEmail& email, ImapFlags& flags);
    // With a progress event: the sum of the RFC822.SIZE of the messages, the
    // total that percent done follows; 0 without one.
    bool sizeForProgress(const char* setText, bool bUid, ProgressEvent* progress, int64_t& total, LogBase& log);
    // startSeqNum at least 1, count at least 1 (else countError).
    static bool checkSeqRange(int startSeqNum, int count, const char* countError, LogBase& log);
    bool finishFetch(bool completed, bool gotMessage, ImapResultSet& rs, int msgId, bool bUid, LogBase& log);
    ClsEmail* emailFromFetch(int msgId, bool bUid, ImapFlags& flags, StringBuffer& internalDate, StringBuffer& mime,
                             LogBase& log);
    bool fetchEach(const ExtIntArray& ids, bool bUid, ProgressMonitor* pm, LogBase& log,
                   const std::function<bool(int, ImapFlags&, StringBuffer&, StringBuffer&)>& take);
    ClsStringArray* fetchIntoStringArray(const ExtIntArray& ids, bool bUid, ProgressEvent* progress, LogBase& log);
    ClsEmailBundle* fetchIntoBundle(const ExtIntArray& ids, bool bUid, ProgressEvent* progress, LogBase& log);
    bool fetchMultipleSummaries(const char* messageSet, bool bUid, const char* fetchItems, ExtPtrArray& out,
                                ProgressMonitor* pm, LogBase& log);
    void setEmailVnxAttachHeaders(ClsEmail& email, ImapMsgSummary& summary, bool skipSignatures, LogBase& log);
    // A field of the e-mail that holds text (an attachment's name), which
    // reads back as the very text.
    static void setEmailTextField(ClsEmail& email, const char* name, const char* text, LogBase& log);
    ClsEmail* emailFromSummary(ImapMsgSummary& summary, bool alwaysSize, bool skipSignatures, LogBase& log);
    ClsEmailBundle* headersIntoBundle(ExtPtrArraySb& setTexts, bool bUid, ProgressMonitor* pm, LogBase& log);
    bool listMailboxes(bool subscribedOnly, XString& reference, XString& pattern, ClsMailboxes& target,
                       ProgressMonitor* pm, LogBase& log);
    ClsMailboxes* listPublic(const char* method, bool subscribedOnly, XString& reference, XString& pattern,
                             ClsMailboxes* into, ProgressEvent* progress);
    // One LIST or LSUB response into a mailbox of target, its reader
    // standing after the word LIST or LSUB.
    void processListLine(const ImapResponse& response, ImapReader& r, ClsMailboxes& target, LogBase& log);
    bool simpleMailboxCommand(const char* method, const char* word, const char* errorText, const char* responseName,
                              XString& mailbox, ProgressEvent* progress);
    bool appendMimeUtf8(const char* mailbox, const char* mime, const char* date, bool seen, bool deleted,
                        bool flagged, bool answered, bool draft, ProgressMonitor* pm, LogBase& log);
    bool appendPublic(const char* method, bool checkState, XString& mailbox, StringBuffer& mime, const char* date,
                      bool seen, bool flagged, bool answered, bool draft, ProgressEvent* progress);
    // Selected, and IdleStart succeeded.
    bool ensureIdling(LogBase& log);
    // 1: fetched without attachments; 0: the whole message is wanted (no
    // attachments, or an unusual structure); -1: failed.
    int fetchWithoutAttachments(int msgId, bool bUid, ImapMsgSummary& summary, ImapFlags& flags,
                                StringBuffer& internalDate, StringBuffer& mime, ProgressMonitor* pm, LogBase& log);
    static bool combineFetchParts(StringBuffer& topHeader, StringBuffer& partHeader, StringBuffer& partBody,
                                  StringBuffer& mime, LogBase& log);
    bool getAttachmentInfo(ClsEmail& email, int attachIndex, StringBuffer& partNumber, StringBuffer& filename,
                           StringBuffer& encoding, unsigned& size, LogBase& log);
    bool fetchAttachmentData(ClsEmail& email, int attachIndex, DataBuffer& out, StringBuffer& filename,
                             ProgressEvent* progress, LogBase& log);
    static void prepFlagName(StringBuffer& name);
    bool storeSucceeded(bool completed, ImapResultSet& rs, LogBase& log);
    bool fetchFlags(int msgId, bool bUid, ImapFlags& flags, ProgressMonitor* pm, LogBase& log);
    // The flags of the FETCH responses in rs that name the message; false
    // (with a log line) when none carries them.
    bool flagsOf(ImapResultSet& rs, int msgId, bool bUid, ImapFlags& flags, LogBase& log);
    bool setFlag(int msgId, bool bUid, bool value, const char* flagName, ProgressMonitor* pm, LogBase& log);
    // The message id recorded in the e-mail (vnx-imap-uid, vnx-imap-isUid).
    static bool getImapUid(ClsEmail& email, int& uid, bool& isUid);
    bool copyToMailbox(const char* set, bool bUid, const char* mailbox, const char* responseName, bool& replied,
                       ProgressMonitor* pm, LogBase& log);
    bool sendRawCommandInner(XString& cmd, ProgressMonitor* pm, LogBase& log);
    // The raw commands' frame: the log is not cleared.
    bool rawCommandFrame(const char* method, const std::function<bool(LogBase&, ProgressMonitor*)>& body,
                         ProgressEvent* progress);
    bool loginInner(XString& login, XString& password, ProgressMonitor* pm, LogBase& log);
    bool authenticateLogin(XString& login, XString& password, ProgressMonitor* pm, LogBase& log);
    bool authenticatePlain(XString& login, XString& password, LogBase& log, ProgressMonitor* pm);
    bool authenticateCramMd5(XString& login, XString& password, LogBase& log, ProgressMonitor* pm);
    bool authenticateXOAuth2(XString& login, XString& token, ProgressMonitor* pm, LogBase& log);
    bool authenticateNTLM(XString& login, XString& password, XString& domain, LogBase& log, ProgressMonitor* pm);
    // LOGIN, PLAIN and XOAUTH2 answer with a result set: kept, and OK sets
    // LoggedInUser.
    bool finishLogin(bool sent, ImapResultSet& rs, XString& login, LogBase& log);
    bool finishLoginText(bool ok, const StringBuffer& response, XString& login);

    bool m_connectedBefore;
    bool m_autoFix;
    XString m_domain;
    // The SSH tunnel's settings: the host key its server must present.
    SshSettings m_sshSettings;
    int m_port;
    bool m_appendSeen;
    uint32_t m_appendUid;
    StringBuffer m_greeting;
    StringBuffer m_connectedToHost;
    StringBuffer m_logoutResponse;
    StringBuffer m_loggedInUser;
    bool m_loggedIn;
    StringBuffer m_lastResponseCode;
    StringBuffer m_lastResponse;
    StringBuffer m_authMethod;
    XString m_authzId;
    bool m_examineMode;
    bool m_selected;
    StringBuffer m_selectedMailbox;
    uint32_t m_uidNext;
    uint32_t m_uidValidity;
    StringBuffer m_separatorChar;
    StringBuffer m_searchCharset;
    // The UIDNEXT and UIDVALIDITY codes of the last SELECT or EXAMINE reply.
    struct ResponseCode {
        bool present = false;
        StringBuffer value;
    };
    ResponseCode m_selectCodes[2];
    // Listed mailboxes whose names do not encode to the server's bytes:
    // the name shown (UTF-8) and those bytes.
    static constexpr size_t kMaxServerNames = 10000;
    std::map<std::string, std::string> m_serverNames;

};
