// The public FTP client's implementation: every property with its default,
// the method frame (object lock, log context, the guard against a running
// background transfer, the call's progress monitor), connect and login with
// the AutoFix rules, the remote commands, single-file transfers, the
// background transfers, the TLS and session-log members, the listing
// getters, the tree, plan and pattern operations and the settings
// detection. The engine Ftp2 holds the whole session.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnSecureString.h"
#include "frame/Logger.h"
#include "frame/ProgressMonitorPtr.h"
#include "ftp/Ftp2.h"
#include "io/VornSysTime.h"
#include "tls/clsTls.h"

class ClsCert;
class ClsDateTime;
class ExtPtrArraySb;
class ProgressEvent;
class ProgressMonitor;
class SocketParams;
class VornFileTime;

class ClsFtp2 : public _clsTls {
public:
    ClsFtp2();
    ~ClsFtp2() override;
    ClsFtp2(const ClsFtp2&) = delete;
    ClsFtp2& operator=(const ClsFtp2&) = delete;

    // One reference; null when memory is exhausted.
    static ClsFtp2* createNewCls();
    void dotNetDispose() override;

    // ---- properties of the engine ----
    void get_Account(XString& out);
    void put_Account(XString& v);
    int get_ActivePortRangeStart() const { return m_ftp.m_activePortRangeStart; }
    void put_ActivePortRangeStart(int n) { m_ftp.m_activePortRangeStart = n; }
    int get_ActivePortRangeEnd() const { return m_ftp.m_activePortRangeEnd; }
    void put_ActivePortRangeEnd(int n) { m_ftp.m_activePortRangeEnd = n; }
    unsigned long get_AllocateSize() const { return m_ftp.m_allocateSize; }
    void put_AllocateSize(unsigned long n) { m_ftp.m_allocateSize = (uint32_t)n; }
    bool get_AuthSsl() const { return m_ftp.m_authSsl; }
    void put_AuthSsl(bool b) { m_ftp.m_authSsl = b; }
    bool get_AuthTls() const { return m_ftp.m_authTls; }
    void put_AuthTls(bool b) { m_ftp.m_authTls = b; }
    bool get_AutoFeat() const { return m_ftp.m_autoFeat; }
    void put_AutoFeat(bool b) { m_ftp.m_autoFeat = b; }
    bool get_AutoOptsUtf8() const { return m_ftp.m_autoOptsUtf8; }
    void put_AutoOptsUtf8(bool b) { m_ftp.m_autoOptsUtf8 = b; }
    bool get_AutoSyst() const { return m_ftp.m_autoSyst; }
    void put_AutoSyst(bool b) { m_ftp.m_autoSyst = b; }
    bool get_AutoSetUseEpsv() const { return m_ftp.m_autoSetUseEpsv; }
    void put_AutoSetUseEpsv(bool b) { m_ftp.m_autoSetUseEpsv = b; }
    bool get_AutoXcrc() const { return m_ftp.m_autoXcrc; }
    void put_AutoXcrc(bool b) { m_ftp.m_autoXcrc = b; }
    void get_CommandCharset(XString& out);
    void put_CommandCharset(XString& v);
    bool get_ConnectVerified() const { return m_ftp.m_connectVerified; }
    int get_CrlfMode() const { return m_ftp.m_crlfMode; }
    void put_CrlfMode(int n) { m_ftp.m_crlfMode = (n >= 0 && n <= 3) ? n : 0; }
    void get_DataProtection(XString& out);
    void put_DataProtection(XString& v);
    void get_DirListingCharset(XString& out);
    void put_DirListingCharset(XString& v);
    int get_DownloadTransferRate() const { return (int)m_ftp.m_downloadTransferRate.load(); }
    int get_UploadTransferRate() const { return (int)m_ftp.m_uploadTransferRate.load(); }
    void get_ForcePortIpAddress(XString& out);
    void put_ForcePortIpAddress(XString& v);
    void get_Greeting(XString& out);
    bool get_HasModeZ() const { return m_ftp.m_hasModeZ; }
    bool get_HasRestart() const { return m_ftp.m_hasRestart; }
    bool get_HasXcrc() const { return m_ftp.m_hasXcrc; }
    void get_Hostname(XString& out);
    void put_Hostname(XString& v);
    int get_IdleTimeoutMs() const { return (int)m_ftp.m_idleTimeoutMs; }
    void put_IdleTimeoutMs(int n) { m_ftp.m_idleTimeoutMs = (uint32_t)n; }
    bool get_KeepSessionLog() const { return m_ftp.m_keepLog; }
    void put_KeepSessionLog(bool b) { m_ftp.m_keepLog = b; }
    void get_LastReply(XString& out);
    void get_ListPattern(XString& out);
    void put_ListPattern(XString& v);
    bool get_LoginVerified() const { return m_ftp.m_loginVerified; }
    bool get_PartialTransfer() const { return m_ftp.m_partialTransfer; }
    bool get_Passive() const { return m_ftp.m_passive; }
    void put_Passive(bool b) { m_ftp.m_passive = b; }
    bool get_PassiveUseHostAddr() const { return m_ftp.m_passiveUseHostAddr; }
    void put_PassiveUseHostAddr(bool b) { m_ftp.m_passiveUseHostAddr = b; }
    void get_Password(XString& out);
    void put_Password(XString& v);
    int get_Port() const { return m_ftp.m_port; }
    void put_Port(int n) { m_ftp.m_port = n; }
    bool get_PreferNlst() const { return m_ftp.m_preferNlst; }
    void put_PreferNlst(bool b) { m_ftp.m_preferNlst = b; }
    int get_ProgressMonSize() const;
    void put_ProgressMonSize(int n) { m_ftp.m_progressMonSize64 = n; }
    long long get_ProgressMonSize64() const { return m_ftp.m_progressMonSize64; }
    void put_ProgressMonSize64(long long n) { m_ftp.m_progressMonSize64 = n; }
    int get_ReadTimeout() const { return (int)(m_ftp.m_receiveTimeoutMs / 1000); }
    void put_ReadTimeout(int s) { m_ftp.m_receiveTimeoutMs = (uint32_t)s * 1000u; }
    bool get_RestartNext() const { return m_ftp.m_restartNext; }
    void put_RestartNext(bool b) { m_ftp.m_restartNext = b; }
    int get_SendBufferSize() const { return (int)m_ftp.m_sendBufferSize; }
    void put_SendBufferSize(int n);
    void get_SessionLog(XString& out);
    bool get_SkipFinalReply() const { return false; }
    void put_SkipFinalReply(bool) {}
    bool get_Ssl() const { return m_ftp.m_ssl; }
    void put_Ssl(bool b) { m_ftp.m_ssl = b; }
    bool get_UseEpsv() const { return m_ftp.m_useEpsv; }
    void put_UseEpsv(bool b) { m_ftp.put_UseEpsv(b); }
    void get_Username(XString& out);
    void put_Username(XString& v);

    // ---- properties of the client object ----
    bool get_AllowMlsd() const { return m_allowMlsd; }
    void put_AllowMlsd(bool b) { m_allowMlsd = b; }
    bool get_AutoFix() const { return m_autoFix; }
    void put_AutoFix(bool b) { m_autoFix = b; }
    bool get_AutoGetSizeForProgress() const { return m_autoGetSizeForProgress; }
    void put_AutoGetSizeForProgress(bool b) { m_autoGetSizeForProgress = b; }
    int get_ProxyMethod() const { return m_proxyMethod; }
    void put_ProxyMethod(int n)
    {
        if (n >= 0)
            m_proxyMethod = n;
    }
    int get_ProxyPort() const { return m_proxyPort; }
    void put_ProxyPort(int n) { m_proxyPort = n; }
    void get_ProxyHostname(XString& out);
    void put_ProxyHostname(XString& v);
    void get_ProxyUsername(XString& out);
    void put_ProxyUsername(XString& v);
    void get_ProxyPassword(XString& out);
    void put_ProxyPassword(XString& v);
    void get_SyncMustMatch(XString& out);
    void put_SyncMustMatch(XString& v);
    void get_SyncMustNotMatch(XString& out);
    void put_SyncMustNotMatch(XString& v);
    void get_SyncedFiles(XString& out);
    void put_SyncedFiles(XString& v);
    void get_SyncPreview(XString& out);
    bool get_SslServerCertVerified();

    // ---- background transfers ----
    bool get_AsyncFinished() const { return !m_asyncInProgress.load(); }
    bool get_AsyncSuccess() const { return m_asyncSuccess.load(); }
    int get_AsyncPercentDone() const { return (int)m_ftp.m_asyncPercentDone.load(); }
    long long get_AsyncBytesReceived64() const { return m_ftp.m_asyncBytesReceived64.load(); }
    long long get_AsyncBytesSent64() const { return m_ftp.m_asyncBytesSent64.load(); }
    int get_AsyncBytesReceived() const { return (int)(uint32_t)m_ftp.m_asyncBytesReceived64.load(); }
    int get_AsyncBytesSent() const { return (int)(uint32_t)m_ftp.m_asyncBytesSent64.load(); }
    void get_AsyncBytesReceivedStr(XString& out);
    void get_AsyncBytesSentStr(XString& out);
    void get_AsyncLog(XString& out);
    bool AsyncGetFileStart(XString& remotePath, XString& localPath);
    bool AsyncPutFileStart(XString& localPath, XString& remotePath);
    bool AsyncAppendFileStart(XString& localPath, XString& remotePath);
    void AsyncAbort();
    void SleepMs(int ms);

    // ---- connecting and the session ----
    bool Connect(ProgressEvent* ev);
    bool ConnectOnly(ProgressEvent* ev);
    bool LoginAfterConnectOnly(ProgressEvent* ev);
    bool Disconnect(ProgressEvent* ev);
    bool ConvertToTls(ProgressEvent* ev);
    bool ClearControlChannel(ProgressEvent* ev);
    bool CheckConnection(ProgressEvent* ev);
    bool get_IsConnected(ProgressEvent* ev);
    void SetSslCertRequirement(XString& name, XString& value);
    ClsCert* GetSslServerCert();
    void ClearSessionLog();

    // ---- remote commands ----
    bool ChangeRemoteDir(XString& dir, ProgressEvent* ev);
    bool CreateRemoteDir(XString& dir, ProgressEvent* ev);
    bool RemoveRemoteDir(XString& dir, ProgressEvent* ev);
    bool DeleteRemoteFile(XString& filename, ProgressEvent* ev);
    bool RenameRemoteFile(XString& existing, XString& newName, ProgressEvent* ev);
    bool GetCurrentRemoteDir(XString& out, ProgressEvent* ev);
    bool Site(XString& params, ProgressEvent* ev);
    bool Quote(XString& cmd, ProgressEvent* ev);
    bool SendCommand(XString& cmd, XString& reply, ProgressEvent* ev);
    bool Syst(XString& out, ProgressEvent* ev);
    bool Feat(XString& out, ProgressEvent* ev);
    bool Stat(XString& out, ProgressEvent* ev);
    bool Noop(ProgressEvent* ev);
    bool SetTypeBinary(ProgressEvent* ev);
    bool SetTypeAscii(ProgressEvent* ev);
    bool SetModeZ(ProgressEvent* ev);
    bool SetRemoteFileDateTime(VornSysTime& t, XString& remotePath, ProgressEvent* ev);
    bool SetRemoteFileDt(ClsDateTime& dt, XString& remotePath, ProgressEvent* ev);
    bool SetRemoteFileDateTimeStr(XString& date, XString& remotePath, ProgressEvent* ev);

    // ---- single-file transfers ----
    bool GetFile(XString& remotePath, XString& localPath, ProgressEvent* ev);
    bool GetRemoteFileBinaryData(XString& remotePath, DataBuffer& out, ProgressEvent* ev);
    bool GetRemoteFileTextData(XString& remotePath, XString& out, ProgressEvent* ev);
    bool GetRemoteFileTextC(XString& remotePath, XString& charset, XString& out, ProgressEvent* ev);
    bool PutFile(XString& localPath, XString& remotePath, ProgressEvent* ev);
    bool AppendFile(XString& localPath, XString& remotePath, ProgressEvent* ev);
    bool PutFileFromBinaryData(XString& remotePath, const DataBuffer& data, ProgressEvent* ev);
    bool PutFileFromTextData(XString& remotePath, XString& text, XString& charset, ProgressEvent* ev);
    bool AppendFileFromBinaryData(XString& remotePath, const DataBuffer& data, ProgressEvent* ev);
    bool AppendFileFromTextData(XString& remotePath, XString& text, XString& charset, ProgressEvent* ev);

    // ---- listings and entries (ClsFtp2Listing.cpp) ----
    void ClearDirCache();
    int get_NumFilesAndDirs(ProgressEvent* ev);
    int GetDirCount(ProgressEvent* ev);
    // Parses text as LIST output into the (stale) cache; logs only.
    bool TestParse(const char* text);
    bool GetFilename(int i, XString& out, ProgressEvent* ev);
    bool GetPermType(int i, XString& out, ProgressEvent* ev);
    bool GetPermissions(int i, XString& out, ProgressEvent* ev);
    bool GetOwner(int i, XString& out, ProgressEvent* ev);
    bool GetGroup(int i, XString& out, ProgressEvent* ev);
    bool GetIsDirectory(int i, ProgressEvent* ev);
    bool GetIsSymbolicLink(int i, ProgressEvent* ev);
    int GetSize(int i, ProgressEvent* ev);
    long long GetSize64(int i, ProgressEvent* ev);
    bool GetSizeStr(int i, XString& out, ProgressEvent* ev);
    int GetSizeByName(XString& name, ProgressEvent* ev);
    long long GetSizeByName64(XString& name, ProgressEvent* ev);
    bool GetSizeStrByName(XString& name, XString& out, ProgressEvent* ev);
    bool GetLastModifiedFTime(int i, VornFileTime& out, ProgressEvent* ev);
    bool GetCreateFTime(int i, VornFileTime& out, ProgressEvent* ev);
    bool GetLastAccessFTime(int i, VornFileTime& out, ProgressEvent* ev);
    bool GetLastModifiedTime(int i, VornSysTime& out, ProgressEvent* ev);
    bool GetCreateTime(int i, VornSysTime& out, ProgressEvent* ev);
    bool GetLastAccessTime(int i, VornSysTime& out, ProgressEvent* ev);
    bool GetLastModifiedTimeByName(XString& name, VornSysTime& out, ProgressEvent* ev);
    bool GetCreateTimeByName(XString& name, VornSysTime& out, ProgressEvent* ev);
    bool GetLastAccessTimeByName(XString& name, VornSysTime& out, ProgressEvent* ev);
    bool GetLastModifiedTimeStr(int i, XString& out, ProgressEvent* ev);
    bool GetCreateTimeStr(int i, XString& out, ProgressEvent* ev);
    bool GetLastAccessTimeStr(int i, XString& out, ProgressEvent* ev);
    bool GetLastModifiedTimeByNameStr(XString& name, XString& out, ProgressEvent* ev);
    bool GetCreateTimeByNameStr(XString& name, XString& out, ProgressEvent* ev);
    bool GetLastAccessTimeByNameStr(XString& name, XString& out, ProgressEvent* ev);
    ClsDateTime* GetLastModDt(int i, ProgressEvent* ev);
    ClsDateTime* GetCreateDt(int i, ProgressEvent* ev);
    ClsDateTime* GetLastAccessDt(int i, ProgressEvent* ev);
    ClsDateTime* GetLastModDtByName(XString& name, ProgressEvent* ev);
    ClsDateTime* GetCreateDtByName(XString& name, ProgressEvent* ev);
    ClsDateTime* GetLastAccessDtByName(XString& name, ProgressEvent* ev);
    bool GetTextDirListing(XString& pattern, XString& out, ProgressEvent* ev);
    bool GetXmlDirListing(XString& pattern, XString& out, ProgressEvent* ev);
    bool NlstXml(XString& pattern, XString& out, ProgressEvent* ev);

    // ---- trees and synchronization (ClsFtp2Tree.cpp) ----
    bool DownloadTree(XString& localRoot, ProgressEvent* ev);
    bool SyncLocalTree(XString& localDirPath, int mode, ProgressEvent* ev);
    bool SyncLocalDir(XString& localDirPath, int mode, ProgressEvent* ev);
    void SetOldestDate(VornSysTime& t);
    void SetOldestDateStr(XString& date);
    bool DirTreeXml(XString& out, ProgressEvent* ev);
    bool DeleteTree(ProgressEvent* ev);
    bool SyncDeleteRemote(XString& localRoot, ProgressEvent* ev);

    // ---- tree uploads and plans (ClsFtp2Put.cpp) ----
    bool PutTree(XString& localRootDir, ProgressEvent* ev);
    bool SyncRemoteTree(XString& localRootDir, int mode, ProgressEvent* ev);
    bool SyncRemoteTree2(XString& localRootDir, int mode, bool bDescend, bool bPreviewOnly, ProgressEvent* ev);
    bool CreatePlan(XString& localRootDir, XString& planOut, ProgressEvent* ev);
    bool PutPlan(XString& plan, XString& planLogFilePath, ProgressEvent* ev);

    // ---- files by pattern (ClsFtp2Pattern.cpp) ----
    int MGetFiles(XString& remotePattern, XString& localDir, ProgressEvent* ev);
    int MPutFiles(XString& localPattern, ProgressEvent* ev);
    int DeleteMatching(XString& remotePattern, ProgressEvent* ev);
    static void parseFilePattern(XString& pattern, XString& dirOut, XString& filePatternOut);

    // ---- settings detection (ClsFtp2Detect.cpp) ----
    bool DetermineSettings(XString& report);
    int DetermineProxyMethod();

    // ---- shared routines of the methods ----
    Ftp2& engine() { return m_ftp; }
    void logProgressState(ProgressEvent* ev, LogBase& log);
    void checkHttpProxyPassive(LogBase& log);
    // The busy guard: true (logged) while a background transfer runs.
    bool asyncBusy(LogBase& log);
    // Looks the remote size up for progress when AutoGetSizeForProgress is
    // on; false only when that left a socket error.
    bool autoGetSizeForProgress(XString& remotePath, ProgressMonitor* pm, LogBase& log);
    bool getFile2(XString& remotePath, XString& localPath, bool quiet, ProgressMonitor* pm, LogBase& log,
                  int64_t& bytes, bool& accessDenied);
    // The size of a remote file from the cache, SIZE or a full listing; -1
    // when none is found. A lost connection or an abort shows in sp.
    int64_t getSize64ByName(XString& name, SocketParams& sp, LogBase& log);
    // Makes the cache fresh (passive forced behind an HTTP proxy); false,
    // with "Failed to get directory contents" when logFailure, when the
    // listing cannot be fetched.
    bool ensureDirCache(bool quiet, bool logFailure, ProgressMonitor* pm, LogBase& log);
    int get_NumFilesAndDirsPm(ProgressMonitor* pm, bool quiet, LogBase& log);
    // Runs one public method: object lock, its log context, the busy guard
    // when guarded, and "Success."/"Failed." when logOutcome.
    template <typename Body>
    bool ftpMethod(const char* name, bool guarded, bool logOutcome, Body&& body);
    // The same for any result: refused is returned while a background
    // transfer runs or when memory runs out; the body logs its outcome.
    template <typename R, typename Body>
    R ftpMethodR(const char* name, bool guarded, R refused, Body&& body);

    // Thread bodies of the background transfers.
    void doAsyncGetFile();
    void doAsyncPutFile();
    void doAsyncAppendFile();

    std::atomic<bool> m_asyncInProgress;
    std::atomic<bool> m_asyncSuccess;
    Logger m_asyncLog;
    XString m_asyncRemotePath;
    XString m_asyncLocalPath;
    ProgressMonitorPtr m_asyncPm;

private:
    // ---- the tree walkers ----
    bool syncLocalTree(XString& localDirPath, int mode, bool recurse, LogBase& log, ProgressMonitor* pm,
                       ProgressEvent* ev);
    bool downloadDir(XString& localRoot, const char* relPath, int mode, bool recurse, ExtPtrArraySb& mustMatch,
                     ExtPtrArraySb& mustNotMatch, ProgressMonitor* pm, ProgressEvent* ev, StringBuffer& treeXml,
                     LogBase& log);
    bool downloadOneFile(XString& localRoot, const char* relPath, int i, int mode, ProgressMonitor* pm,
                         ProgressEvent* ev, LogBase& log);
    bool skipDownloadOf(int i, const StringBuffer& name, const char* localPath, int mode, LogBase& log);
    bool skipBasedOnFilename(StringBuffer& name, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch,
                             LogBase& log);
    // SyncMustMatch or SyncMustNotMatch as its list of patterns.
    static void splitSyncPatterns(XString& patterns, ExtPtrArraySb& out);
    void syncPatternLists(ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch);
    // The filters, the local root made, then the walk from the current
    // remote directory.
    bool downloadTreeInto(XString& localRoot, int mode, bool recurse, ProgressMonitor* pm, ProgressEvent* ev,
                          LogBase& log);
    // A listed name the walkers may use as one path component, here and on
    // the server: one name by RemoteName's rule (a server that lies sends
    // "../x", "/etc/x", "a\\b"), without the CR or LF a command line cannot
    // carry. usableEntry logs a name it refuses with the rule broken,
    // except "." and ".." listed as directories, the listing's own entries.
    // Entry i by its shown name (the local path component it becomes),
    // and reachable by its listed bytes; the log shows those bytes.
    bool usableEntry(int i, LogBase& log);
    bool plainEntry(int i) const;
    const char* entryRule(int i) const;
    static const char* entryNameRule(const StringBuffer& name);
    // One local name per entry that a call writes: a later entry that shows
    // as a name already taken is left out, logged, rather than written over
    // the first one's file or given a name the server does not list.
    bool claimLocalName(std::set<std::string>& taken, const StringBuffer& local, int i, LogBase& log);
    // Entries a download walk left out because their local name was taken:
    // the tree it wrote is not the tree listed.
    int m_namesTaken = 0;
    // One upload of a local file, tried once more after a reset by the peer.
    bool uploadRetryingReset(const char* remoteName, const char* localPath, const char* retryCtx, int& status,
                             ProgressMonitor* pm, LogBase& log);
    // PWD, then CWD into a listed subdirectory; CWD ".." back up.
    bool enterRemoteDir(const StringBuffer& name, const StringBuffer* listed, ProgressMonitor* pm, LogBase& log);
    bool leaveRemoteDir(ProgressMonitor* pm, LogBase& log);
    bool deleteDir(const char* relPath, ProgressMonitor* pm, ProgressEvent* ev, LogBase& log);
    // leftOut counts the local entries the walk named and left out: kinds
    // no upload sends, unreadable entries, names no command line carries
    // and files the server refused (550, 553).
    bool putTree2(XString& localRootDir, XString& planOut, bool planOnly, int mode, bool previewOnly,
                  bool recurse, int& leftOut, ProgressEvent* ev, LogBase& log);
    // One local file of a walk sent under its bare name into the current
    // remote directory (a name that is not UTF-8 text as its bytes):
    // sent; left out for its name or because it cannot be read; refused by
    // the server (550, 553); or a failure that ends the walk. Both ways of
    // leaving it out are logged with the path and the reason.
    enum WalkedPut { kPutSent, kPutLeftOut, kPutRefused, kPutStop };
    WalkedPut putWalkedFile(const StringBuffer& localPath, const StringBuffer& name, const char* retryCtx,
                            ProgressMonitor* pm, LogBase& log);
    // Logs and counts each entry of paths (left out by a listing for its
    // kind or its name).
    static void logLeftOutPaths(ExtPtrArraySb& paths, int& leftOut, LogBase& log);
    bool connectInner(bool connect, bool login, ProgressEvent* ev, LogBase& log);
    bool connectWithRetry(const char* name, bool login, ProgressEvent* ev);
    void autoFixConnectSettings(LogBase& log);
    bool textToBytes(XString& text, XString& charset, DataBuffer& out);
    bool startThread(void* (*proc)(void*), LogBase& log);

    Ftp2 m_ftp;
    DataBuffer m_passwordKey;
    bool m_autoFix;
    bool m_allowMlsd;
    bool m_autoGetSizeForProgress;
    StringBuffer m_syncedFiles;
    XString m_syncPreview;
    VornSysTime m_oldestDate;
    int m_proxyMethod;
    int m_proxyPort;
    XString m_proxyHostname;
    XString m_proxyUsername;
    vnSecureString m_proxyPassword;
    XString m_syncMustMatch;
    XString m_syncMustNotMatch;
    bool m_freshLogPerCall;
};

template <typename R, typename Body>
R ClsFtp2::ftpMethodR(const char* name, bool guarded, R refused, Body&& body)
{
    CritSecExitor lock(this);
    if (m_freshLogPerCall)
        enterContextBase(name);
    else
        m_log.EnterContext(name, true);
    R result = refused;
    if (guarded && asyncBusy(m_log)) {
        m_log.LeaveContext();
        return refused;
    }
    try {
        result = body(static_cast<LogBase&>(m_log));
    }
    catch (...) {
        m_log.LogError("Memory allocation failed.");
        result = refused;
    }
    m_log.LeaveContext();
    return result;
}

template <typename Body>
bool ClsFtp2::ftpMethod(const char* name, bool guarded, bool logOutcome, Body&& body)
{
    return ftpMethodR<bool>(name, guarded, false, [&](LogBase& log) {
        bool ok = false;
        try {
            ok = body(log);
        }
        catch (...) {
            log.LogError("Memory allocation failed.");
        }
        if (logOutcome)
            logSuccessFailure(ok);
        return ok;
    });
}
