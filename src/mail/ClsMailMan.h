// The object behind the public MailMan class: one SMTP engine and one POP3
// engine held by value, the S/MIME and loading options, and the accepted
// and rejected addresses of the last send. Every public method takes the
// object lock for its whole run; the engines are used only under it.
#pragma once

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/CryptoSettings2.h"
#include "mail/Pop3.h"
#include "mail/SmtpConnImpl.h"
#include "pkcs/clsCades.h"
#include "ssh/clsSshClient.h"
#include "tls/clsTls.h"

class ClsCert;
class ClsEmail;
class ClsEmailBundle;
class ClsPrivateKey;
class ClsSocket;
class ClsSshKey;
class ClsStringArray;
class ClsXmlCertVault;
class DataBuffer;
class Email2;
class MimeMessage2;
class ProgressEvent;
class ProgressMonitor;
class ProgressMonitorPtr;
class SmtpSend;
class SocketParams;

class ClsMailMan : public _clsCades, public _clsTls {
public:
    ClsMailMan();
    ~ClsMailMan() override;
    ClsMailMan(const ClsMailMan&) = delete;
    ClsMailMan& operator=(const ClsMailMan&) = delete;

    static ClsMailMan* createNewCls();
    void dotNetDispose() override;

    // ---- SMTP settings ----
    void get_SmtpHost(XString& out);
    void put_SmtpHost(XString& host);
    int get_SmtpPort() const { return m_smtp.m_port; }
    void put_SmtpPort(int port) { m_smtp.m_port = port; }
    bool get_SmtpSsl() const { return m_smtp.m_implicitTls; }
    void put_SmtpSsl(bool b) { m_smtp.m_implicitTls = b; }
    bool get_StartTLS() const { return m_smtp.m_startTls; }
    void put_StartTLS(bool b) { m_smtp.m_startTls = b; }
    void get_SmtpUsername(XString& out);
    void put_SmtpUsername(XString& s);
    void get_SmtpPassword(XString& out);
    void put_SmtpPassword(XString& s);
    void get_SmtpLoginDomain(XString& out);
    void put_SmtpLoginDomain(XString& s);
    void get_SmtpAuthMethod(XString& out);
    void put_SmtpAuthMethod(XString& s);
    void get_OAuth2AccessToken(XString& out);
    void put_OAuth2AccessToken(XString& s);
    void get_HeloHostname(XString& out);
    void put_HeloHostname(XString& s);
    bool get_SmtpPipelining() const { return m_smtpPipelining; }
    void put_SmtpPipelining(bool b) { m_smtpPipelining = b; }
    bool get_AutoSmtpRset() const { return m_smtp.m_autoReset; }
    void put_AutoSmtpRset(bool b) { m_smtp.m_autoReset = b; }
    bool get_AllOrNone() const { return m_smtp.m_allOrNone; }
    void put_AllOrNone(bool b) { m_smtp.m_allOrNone = b; }
    bool get_AutoFix() const { return m_autoFix; }
    void put_AutoFix(bool b) { m_autoFix = b; }
    int get_ReadTimeout() const { return (int)(m_pop.m_readTimeoutMs / 1000); }
    void put_ReadTimeout(int seconds);
    int get_SendBufferSize() const { return (int)m_smtp.m_sendChunkSize; }
    void put_SendBufferSize(int n);
    int get_LastSmtpStatus() const { return m_smtp.m_lastStatus; }
    void get_SmtpFailReason(XString& out);
    void get_SmtpSessionLog(XString& out);
    void get_LogMailSentFilename(XString& out);
    void put_LogMailSentFilename(XString& s);
    void get_LogMailReceivedFilename(XString& out);
    void put_LogMailReceivedFilename(XString& s);
    void get_DsnNotify(XString& out);
    void put_DsnNotify(XString& s);
    void get_DsnEnvid(XString& out);
    void put_DsnEnvid(XString& s);
    void get_DsnRet(XString& out);
    void put_DsnRet(XString& s);
    bool get_SendIndividual() const { return m_sendIndividual; }
    void put_SendIndividual(bool b) { m_sendIndividual = b; }
    bool get_AutoGenMessageId() const { return m_autoGenMessageId; }
    void put_AutoGenMessageId(bool b) { m_autoGenMessageId = b; }
    bool get_OpaqueSigning() const { return m_opaqueSigning; }
    void put_OpaqueSigning(bool b) { m_opaqueSigning = b; }
    bool get_EmbedCertChain() const { return m_embedCertChain; }
    void put_EmbedCertChain(bool b) { m_embedCertChain = b; }
    bool get_IncludeRootCert() const { return m_includeRootCert; }
    void put_IncludeRootCert(bool b) { m_includeRootCert = b; }
    void get_P7sSigAttachFilename(XString& out);
    void put_P7sSigAttachFilename(XString& s);
    void get_P7mSigAttachFilename(XString& out);
    void put_P7mSigAttachFilename(XString& s);
    void get_P7mEncryptAttachFilename(XString& out);
    void put_P7mEncryptAttachFilename(XString& s);
    bool get_IsSmtpConnected();
    bool get_SmtpSslServerCertVerified();
    void put_SoSndBuf(int n) override;
    void put_SoRcvBuf(int n) override;

    // ---- POP3 settings ----
    void get_MailHost(XString& out);
    void put_MailHost(XString& host);
    int get_MailPort() const { return m_pop.m_port; }
    void put_MailPort(int port) { m_pop.m_port = port; }
    void get_PopUsername(XString& out);
    void put_PopUsername(XString& s);
    void get_PopPassword(XString& out);
    void put_PopPassword(XString& s);
    void get_PopPasswordBase64(XString& out);
    void put_PopPasswordBase64(XString& s);
    bool get_PopSsl() const { return m_pop.m_popSsl; }
    void put_PopSsl(bool b) { m_pop.m_popSsl = b; }
    bool get_Pop3Stls() const { return m_pop.m_popStls; }
    void put_Pop3Stls(bool b) { m_pop.m_popStls = b; }
    bool get_Pop3SPA() const { return m_pop.m_popSpa; }
    void put_Pop3SPA(bool b) { m_pop.m_popSpa = b; }
    bool get_UseApop() const { return m_pop.m_useApop; }
    void put_UseApop(bool b) { m_pop.m_useApop = b; }
    int get_Pop3SessionId() const { return m_pop.get_Pop3SessionId(); }
    bool get_IsPop3Connected();
    void get_Pop3SessionLog(XString& out);
    bool get_Pop3SslServerCertVerified();
    bool get_ImmediateDelete() const { return m_immediateDelete; }
    void put_ImmediateDelete(bool b) { m_immediateDelete = b; }
    int get_MaxCount() const { return m_maxCount; }
    void put_MaxCount(int n) { m_maxCount = n; }
    int get_SizeLimit() const { return m_sizeLimit; }
    void put_SizeLimit(int n) { m_sizeLimit = n; }
    void get_Filter(XString& out);
    void put_Filter(XString& s);
    bool get_ResetDateOnLoad() const { return m_resetDateOnLoad; }
    void put_ResetDateOnLoad(bool b) { m_resetDateOnLoad = b; }
    bool get_AutoUnwrapSecurity() const { return m_autoUnwrapSecurity; }
    void put_AutoUnwrapSecurity(bool b) { m_autoUnwrapSecurity = b; }

    // ---- sending ----
    bool SendEmail(ClsEmail& email, ProgressEvent* progress);
    bool SendBundle(ClsEmailBundle& bundle, ProgressEvent* progress);
    bool SendMime(XString& from, XString& recipients, XString& mime, ProgressEvent* progress);
    bool SendMimeBytes(XString& from, XString& recipients, const DataBuffer& mime, ProgressEvent* progress);
    bool SendMimeToList(XString& from, XString& listPath, XString& mime, ProgressEvent* progress);
    bool SendToDistributionList(ClsEmail& email, ClsStringArray& addresses, ProgressEvent* progress);
    bool QuickSend(XString& from, XString& to, XString& subject, XString& body, XString& server,
                   ProgressEvent* progress);
    bool RenderToMime(ClsEmail& email, XString& out);
    bool RenderToMimeBytes(ClsEmail& email, DataBuffer& out);
    bool RenderToMimeSb(ClsEmail& email, StringBuffer& out);
    bool VerifyRecips(ClsEmail& email, ClsStringArray& badAddrs, ProgressEvent* progress);
    ClsStringArray* GetBadEmailAddrs();
    ClsStringArray* GetSentToEmailAddrs();
    void ClearBadEmailAddresses();
    void ClearSmtpSessionLog();
    ClsCert* GetSmtpSslServerCert();
    bool SetDecryptCert(ClsCert& cert);
    bool SetDecryptCert2(ClsCert& cert, ClsPrivateKey& key);
    // Loads a queued-send .eml file and takes its SMTP settings.
    ClsEmail* LoadQueuedEmail(XString& path);
    // No queued send runs in this library: always empty.
    void get_LastSendQFilename(XString& out) { out.clear(); }

    // ---- SMTP session ----
    bool OpenSmtpConnection(ProgressEvent* progress);
    bool SmtpConnect(ProgressEvent* progress);
    bool SmtpAuthenticate(ProgressEvent* progress);
    bool SmtpReset(ProgressEvent* progress);
    bool SmtpNoop(ProgressEvent* progress);
    bool CloseSmtpConnection(ProgressEvent* progress);
    bool SmtpSendRawCommand(XString& command, XString& charset, bool base64, XString& response,
                            ProgressEvent* progress);
    bool IsSmtpDsnCapable(ProgressEvent* progress);
    bool VerifySmtpConnection(ProgressEvent* progress);
    bool VerifySmtpLogin(ProgressEvent* progress);

    // ---- POP3 ----
    bool VerifyPopConnection(ProgressEvent* progress);
    bool VerifyPopLogin(ProgressEvent* progress);
    bool Pop3BeginSession(ProgressEvent* progress);
    bool Pop3EndSession(ProgressEvent* progress);
    bool Pop3EndSessionNoQuit(ProgressEvent* progress);
    int CheckMail(ProgressEvent* progress);
    int GetMailboxCount(ProgressEvent* progress);
    unsigned long GetMailboxSize(ProgressEvent* progress);
    bool Pop3Noop(ProgressEvent* progress);
    bool Pop3Reset(ProgressEvent* progress);
    bool Pop3SendRawCommand(XString& command, XString& charset, XString& response, ProgressEvent* progress);
    // The batch fetches return what they got; complete says whether that is
    // every message asked for (a message that fails is logged with its
    // number and UIDL and left out, the others are still fetched). A
    // transfer returns exactly the messages it marked for deletion.
    ClsEmailBundle* GetAllHeaders(int numBodyLines, bool& complete, ProgressEvent* progress);
    ClsEmailBundle* GetHeaders(int numBodyLines, int fromIndex, int toIndex, bool& complete, ProgressEvent* progress);
    ClsEmailBundle* CopyMail(bool& complete, ProgressEvent* progress);
    ClsEmailBundle* TransferMail(bool& complete, ProgressEvent* progress);
    bool DeleteEmail(ClsEmail& email, ProgressEvent* progress);
    bool DeleteByUidl(XString& uidl, ProgressEvent* progress);
    bool DeleteByMsgnum(int msgNum, ProgressEvent* progress);
    bool DeleteBundle(ClsEmailBundle& bundle, ProgressEvent* progress);
    bool DeleteMultiple(ClsStringArray& uidls, ProgressEvent* progress);
    ClsEmail* GetFullEmail(ClsEmail& email, ProgressEvent* progress);
    ClsEmail* FetchEmail(XString& uidl, ProgressEvent* progress);
    ClsEmail* FetchByMsgnum(int msgNum, ProgressEvent* progress);
    bool FetchMime(XString& uidl, DataBuffer& out, ProgressEvent* progress);
    bool FetchMimeByMsgnum(int msgNum, DataBuffer& out, ProgressEvent* progress);
    ClsEmail* FetchSingleHeaderByUidl(int numBodyLines, XString& uidl, ProgressEvent* progress);
    ClsEmail* FetchSingleHeader(int numBodyLines, int msgNum, ProgressEvent* progress);
    int GetSizeByUidl(XString& uidl, ProgressEvent* progress);
    int GetSizeBySeqNum(int msgNum, ProgressEvent* progress);
    ClsStringArray* GetUidls(ProgressEvent* progress);
    bool GetMailboxInfoXml(XString& out, ProgressEvent* progress);
    ClsStringArray* FetchMultipleMime(ClsStringArray& uidls, bool& complete, ProgressEvent* progress);
    ClsStringArray* TransferMultipleMime(ClsStringArray& uidls, bool& complete, ProgressEvent* progress);
    ClsEmailBundle* FetchMultiple(ClsStringArray& uidls, bool& complete, ProgressEvent* progress);
    ClsEmailBundle* FetchMultipleHeaders(ClsStringArray& uidls, int numBodyLines, bool& complete,
                                         ProgressEvent* progress);
    void ClearPop3SessionLog();
    ClsCert* GetPop3SslServerCert();

    // ---- SSH tunnel and certificates ----
    bool SshOpenTunnel(XString& host, int port, ProgressEvent* progress);
    bool SshAuthenticatePw(XString& login, XString& password, ProgressEvent* progress);
    bool SshAuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress);
    void get_SshKnownHostKey(XString& out);
    void put_SshKnownHostKey(XString& s);
    bool SshCloseTunnel(ProgressEvent* progress);
    bool UseSshTunnel(ClsSocket& socket);
    bool AddPfxSourceFile(XString& path, XString& password);
    bool AddPfxSourceData(const DataBuffer& pfx, XString& password);
    bool UseCertVault(ClsXmlCertVault& vault);

    // ---- loading ----
    ClsEmailBundle* LoadMbx(XString& path);
    ClsEmail* LoadEml(XString& path);
    ClsEmail* LoadMime(XString& mime);
    ClsEmail* LoadXmlEmail(XString& path);
    ClsEmail* LoadXmlEmailString(XString& xml);
    ClsEmailBundle* LoadXmlFile(XString& path);
    ClsEmailBundle* LoadXmlString(XString& xml);
    bool MxLookup(XString& emailAddr, XString& host);
    ClsStringArray* MxLookupAll(XString& emailAddr);

    // ---- internal ----
    // The queued-send fields of an e-mail tree and of a MIME entity.
    bool addSpoolxHeaders(Email2& email, LogBase& log);
    bool addSpoolxHeadersM(MimeMessage2& mime, LogBase& log);
    // The pass phrase of the queued-send fields, shared by every writer and
    // reader; by default "qe7tkdm". Empty or null restores the default.
    static void setQueuedSendPassPhrase(const char* phrase);
    static void getQueuedSendPassPhrase(StringBuffer& out);
    void autoFixSmtpSettings(LogBase& log);
    void autoFixPopSettings(LogBase& log);
    bool ensureSmtpSession(SocketParams& sp, LogBase& log);
    bool ensureSmtpConnection(SocketParams& sp, LogBase& log);
    bool ensureSmtpAuthenticated(SocketParams& sp, LogBase& log);
    bool sendEmailInner(ClsEmail& email, bool resetProgress, ProgressMonitor* pm, LogBase& log);
    bool sendMimeInner(SmtpSend& send, bool resetProgress, SocketParams& sp, LogBase& log);
    bool sendToDL(ClsStringArray& list, ClsEmail& email, ProgressMonitor* pm, LogBase& log);
    bool renderToMime(ClsEmail& email, StringBuffer& out, LogBase& log);
    Email2* createEmailForSending(ClsEmail& email, LogBase& log);
    // The prepared copy signed, encrypted or both, as its send flags say; a
    // new tree the caller owns, or null.
    Email2* createSecureEmail(int cryptAlg, int keyLength, int hashAlg, Email2& prepared, LogBase& log);
    void updateGoodBadAddrs(SmtpSend& send);

    SmtpConnImpl m_smtp;
    Pop3 m_pop;

private:
    bool ensurePopSession(SocketParams& sp, LogBase& log);
    bool needPopSession(LogBase& log);
    bool pop3EndSessionInternal(bool sendQuit, ProgressMonitor* pm, LogBase& log);
    bool popSimple(const char* name, bool logOutcome, ProgressEvent* progress,
                   bool (*op)(ClsMailMan&, ProgressMonitor*, LogBase&));
    ClsEmailBundle* fetchHeadersRange(int numBodyLines, int from, int to, ProgressMonitor* pm, bool& complete,
                                      LogBase& log);
    ClsEmailBundle* fetchFullEmails(int from, int to, ProgressMonitor* pm, bool deleteAfter, bool& complete,
                                    LogBase& log);
    ClsEmailBundle* downloadMail(const char* name, bool deleteAfter, bool& complete, ProgressEvent* progress);
    // A message of a batch that is left out of its result: the reason with
    // the message's number and UIDL.
    void logLeftOut(int msgNum, const char* uidl, const char* why, LogBase& log);
    // Whether a mark for deletion made in session markedIn (0: none) holds
    // in the session now open; a message whose mark was dropped is logged
    // as left out.
    bool markStands(int markedIn, int session, int msgNum, const char* uidl, LogBase& log);
    // After message msgNum of a batch failed: logs it as left out and says
    // whether the batch goes on; it stops (with a log line) when the
    // application aborted or the session went with the message.
    bool batchGoesOn(int msgNum, const char* uidl, const char* why, ProgressMonitor* pm, LogBase& log);
    // QUIT after a transfer; false (with a log line) when the server did
    // not confirm the deletions.
    bool quitAfterTransfer(ProgressMonitor* pm, LogBase& log);
    ClsEmail* fetchSingleByUidl(XString& uidl, ProgressMonitorPtr& pm, LogBase& log);
    int sizeWithList(int msgNum, ProgressMonitor* pm, LogBase& log);
    bool verifySmtp(const char* name, bool connectOnly, ProgressEvent* progress);
    bool deleteByUidlCommon(XString& uidl, bool emailForm, ProgressMonitorPtr& pm, LogBase& log);
    bool deleteUidlList(ExtPtrArraySb& uidls, ClsEmailBundle* bundle, ProgressMonitorPtr& pm, LogBase& log);
    ClsStringArray* fetchMimeList(ClsStringArray& uidls, bool transfer, ProgressMonitor* pm, bool& complete,
                                  LogBase& log);
    ClsStringArray* mimeListMethod(const char* name, ClsStringArray& uidls, bool transfer, bool& complete,
                                   ProgressEvent* progress);
    ClsEmailBundle* fetchBundleByUidl(ClsStringArray& uidls, bool headersOnly, int numBodyLines,
                                      ProgressMonitorPtr& pm, bool& complete, LogBase& log);
    bool passesFilter(ClsEmail& email, LogBase& log);
    bool popSessionWithStat(ProgressMonitorPtr& pm, LogBase& log);
    int mailboxCount(const char* name, bool logOutcome, ProgressEvent* progress);
    // An .eml file loaded with the unwrapping settings; null with the log lines.
    ClsEmail* loadEmlFile(XString& path, LogBase& log);
    // Port, host, user name, password, domain and auth method, as UTF-8.
    void readSmtpFields(StringBuffer* values);
    ClsStringArray* newArray(ExtPtrArraySb& items);
    ClsEmail* loadMime2(const StringBuffer& text, bool isUtf8, LogBase& log);

    XString m_p7mEncryptName;
    XString m_p7mSigName;
    XString m_p7sSigName;
    bool m_autoFix;
    bool m_resetDateOnLoad;
    bool m_autoGenMessageId;
    bool m_opaqueSigning;
    bool m_smtpPipelining;
    CryptoSettings2 m_cryptoSettings;
    bool m_autoUnwrapSecurity;
    bool m_embedCertChain;
    bool m_includeRootCert;
    XString m_dsnNotify;
    XString m_dsnEnvid;
    XString m_dsnRet;
    bool m_sendIndividual;
    bool m_immediateDelete;
    // The SSH tunnel's settings: the host key its server must present.
    SshSettings m_sshSettings;
    StringBuffer m_filter;
    int m_maxCount;
    int m_sizeLimit;
    ExtPtrArraySb m_badAddrs;
    ExtPtrArraySb m_sentTo;
};
