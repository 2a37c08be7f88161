// The FTP/FTPS protocol engine: one control connection (plain, implicit
// TLS, or secured by AUTH TLS/SSL), a data connection per transfer or
// listing (passive or active, clear or TLS resuming the control session),
// and every piece of session state: settings the client object writes,
// credentials, greeting, SYST and FEAT facts, the last reply, the session
// log, transfer counters and the directory cache. It has no lock of its
// own: the owning ClsFtp2 holds its lock around every call, and the
// background transfer thread runs while every other caller is refused.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnSecureString.h"
#include "frame/PerformanceMon.h"
#include "ftp/FtpDirEntries.h"
#include "tls/TlsSessionInfo.h"

class DataSource;
class ExtPtrArraySb;
class LogBase;
class Output;
class ProgressMonitor;
class RefCountedObjectOwner;
class Socket2;
class SocketParams;
class SystemCerts;
class Certificate;
class VornFileTime;
class VornSysTime;
class vnFileInfo;
class _clsTcp;
class _clsTls;

class Ftp2 {
public:
    // Longest control reply line, line end included.
    static constexpr uint32_t kMaxReplyLine = 8192;

    Ftp2();
    virtual ~Ftp2();

    Ftp2(const Ftp2&) = delete;
    Ftp2& operator=(const Ftp2&) = delete;

    // ---- control channel (Ftp2.cpp) ----
    // argBytes, when given, is what goes out for arg: the bytes of a path
    // the server listed (PathArg), already in the server's charset.
    bool sendCommandUtf8(const char* cmd, const char* arg, bool quiet, SocketParams& sp, LogBase& log,
                         const StringBuffer* argBytes = nullptr);
    // The line sendCommandUtf8 sends (without its CR LF), its command word
    // and whether it is a secret, and the bytes for the wire; false, logged,
    // when the line cannot go out as the caller's text.
    bool buildCommandLine(const char* cmd, const char* arg, StringBuffer& line, StringBuffer& word, bool& secret,
                          StringBuffer& encoded, LogBase& log, const StringBuffer* argBytes = nullptr);
    bool readCommandResponse(bool quiet, int& status, StringBuffer& reply, SocketParams& sp, LogBase& log);
    // The server's first reply, within the greeting's deadline (the connect
    // time-out, else the idle time-out).
    bool readGreeting(_clsTls& tls, int& status, StringBuffer& reply, SocketParams& sp, LogBase& log);
    bool readNextResponseLine(bool quiet, bool firstLine, int& status, StringBuffer& line, bool& done,
                              SocketParams& sp, LogBase& log);
    bool simpleCommandUtf8(const char* cmd, const char* arg, bool quiet, int lowest, int highest, int& status,
                           StringBuffer& reply, SocketParams& sp, LogBase& log, const StringBuffer* argBytes = nullptr);
    // The same around the call's monitor; the reply and status are dropped.
    bool simpleCommand(const char* cmd, const char* arg, bool quiet, int lowest, int highest, LogBase& log,
                       ProgressMonitor* pm);
    bool checkLastStatusCode(bool quiet, SocketParams& sp, LogBase& log);
    bool prepControlChannel(bool quiet, SocketParams& sp, LogBase& log);
    // False when the line holds a character CommandCharset cannot carry.
    bool toSbEncoding(XString& line, StringBuffer& out);
    // The path argument of a command: the caller's text exactly, blanks and
    // all (the server takes the rest of the line after one blank as the
    // path), less a trailing line end, which no FTP path can hold.
    static void remotePathArg(const char* path, StringBuffer& out);
    // A data byte 255 is Telnet's IAC on the control connection (RFC 959,
    // RFC 854): sent as two. Not when the server reads the line raw.
    static void doubleIac(StringBuffer& bytes);
    bool noop(LogBase& log, ProgressMonitor* pm);
    bool isConnected(bool asyncRunning, ProgressMonitor* pm, LogBase& log);
    bool clearControlChannel(LogBase& log, ProgressMonitor* pm);
    void closeControlConnection(bool sendQuit, LogBase& log, ProgressMonitor* pm);
    void SetSslCertRequirement(XString& name, XString& value);
    Certificate* getRemoteServerCert(SystemCerts* store, LogBase& log);
    bool getRemoteServerCertVerified();
    // True while a control connection object exists.
    bool hasControlSocket() const { return m_controlSocket != nullptr; }
    bool quietRule(bool quiet, LogBase& log) const;

    // ---- reply parsing, shared with the fuzz target ----
    enum { kLineOk = 0, kLineTooShort = 1, kLineNoCode = 2, kLineCodeMismatch = 3 };
    // Classifies one reply line (RFC 959 section 4.2): the first line gives
    // the status; a later one continues or ends the reply.
    static int classifyReplyLine(const char* s, unsigned n, bool firstLine, int& status, bool& done);
    // The six numbers of an upper-cased PASV reply; false with "(3)" or "(4)"
    // in failCode.
    static bool parsePasvReply(const StringBuffer& upper, int v[6], int& failCode);
    // The port of an EPSV reply (RFC 2428); 0 with the number of dots of the
    // message in failDots.
    static int parseEpsvReply(const StringBuffer& reply, int& failDots);

    // ---- connecting and logging in (Ftp2Login.cpp) ----
    bool ftpConnect(_clsTls& tls, SocketParams& sp, LogBase& log);
    bool ftpProxyConnect(_clsTls& tls, XString& proxyHost, int proxyPort, SocketParams& sp, LogBase& log);
    bool authTls(_clsTls& tls, LogBase& log, ProgressMonitor* pm);
    bool Login(LogBase& log, ProgressMonitor* pm);
    bool sendUserPassUtf8(const char* user, const char* password, const char* account, LogBase& log,
                          ProgressMonitor* pm);
    bool LoginProxy(int method, XString& proxyUser, XString& proxyPassword, LogBase& log, ProgressMonitor* pm);
    bool afterSuccessfulLogin(LogBase& log, ProgressMonitor* pm);
    bool syst(StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool feat(bool throughProxy, StringBuffer& reply, LogBase& log, ProgressMonitor* pm);
    void setFeatures(bool throughProxy, const StringBuffer& reply);

    // ---- data connections (Ftp2Data.cpp) ----
    bool setTransferMode(bool binary, bool remember, LogBase& log, ProgressMonitor* pm);
    bool setMode(const char* letter, LogBase& log, ProgressMonitor* pm);
    bool ensureCorrectMode(LogBase& log, ProgressMonitor* pm);
    bool checkSendPbszProtp(bool quiet, SocketParams& sp, LogBase& log, bool& protect);
    bool setupDataConnection(bool quiet, _clsTls& tls, RefCountedObjectOwner& owner, bool& accessDenied,
                             SocketParams& sp, LogBase& log);
    Socket2* setupPassiveDataSocket(_clsTls& tls, bool quiet, SocketParams& sp, LogBase& log);
    Socket2* dataConnect(const char* host, int port, bool quiet, _clsTls& tls, SocketParams& sp, LogBase& log);
    bool setupActiveDataSocket(_clsTcp& tcp, bool quiet, SocketParams& sp, LogBase& log, bool& accessDenied);
    bool completeDataConnection(bool quiet, _clsTls& tls, RefCountedObjectOwner& owner, bool& errorWhileQuiet,
                                bool& gotPreliminary, bool& gotFinal, int& status, StringBuffer& reply,
                                SocketParams& sp, LogBase& log);
    // True when data comes from the control connection's peer address.
    bool dataConnectionFromServer(Socket2& data, LogBase& log);
    Socket2* acceptDataConnection(bool quiet, _clsTls& tls, SocketParams& sp, bool& errorWhileQuiet,
                                  bool& gotPreliminary, bool& gotFinal, int& status, StringBuffer& reply,
                                  LogBase& log);
    bool convertDataConnToSsl(bool quiet, _clsTls& tls, Socket2& data, SocketParams& sp, LogBase& log);
    bool readRepliesAfterFailedDataConn(bool quiet, SocketParams& sp, LogBase& log);

    // ---- remote file-system commands (Ftp2Commands.cpp) ----
    // replyCode, when given, receives the status of the reply (0 when none
    // was read).
    bool simplePathCommandUtf8(const char* cmd, const char* path, bool quiet, LogBase& log, ProgressMonitor* pm,
                               int* replyCode = nullptr);
    bool changeWorkingDirUtf8(const char* path, bool quiet, LogBase& log, ProgressMonitor* pm,
                              int* replyCode = nullptr);
    bool createRemoteDirUtf8(const char* path, LogBase& log, ProgressMonitor* pm);
    bool removeRemoteDirUtf8(const char* path, LogBase& log, ProgressMonitor* pm);
    bool deleteFileUtf8(const char* path, bool quiet, LogBase& log, ProgressMonitor* pm);
    bool renameFileUtf8(const char* from, const char* to, LogBase& log, ProgressMonitor* pm);
    bool pwd(bool quiet, StringBuffer& outUtf8, LogBase& log, ProgressMonitor* pm);
    bool site(const char* params, LogBase& log, ProgressMonitor* pm);
    bool quote(const char* command, LogBase& log, ProgressMonitor* pm);
    bool stat(StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool sizeCmd(const char* path, bool retryOtherCharset, StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool sizeCmdInner(const char* path, StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool mdtm(bool quiet, const char* path, StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool getMdtm(XString& path, VornSysTime& out, LogBase& log, ProgressMonitor* pm);
    bool setRemoteFileDateTime(VornSysTime& t, XString& path, LogBase& log, ProgressMonitor* pm);
    bool xcrc(const char* path, StringBuffer& out, LogBase& log, ProgressMonitor* pm);

    // ---- downloads (Ftp2Download.cpp) ----
    bool downloadToOutput(const char* remotePath, _clsTls& tls, bool quiet, ProgressMonitor* pm, bool ownProgress,
                          Output& out, LogBase& log, DataBuffer* memTarget, bool& accessDenied,
                          bool& addressInUse);
    void parseIntermediateRetryReply(const StringBuffer& reply, bool resumed, bool ownProgress, ProgressMonitor* pm,
                                     LogBase& log, bool& emptyFile, int64_t& expected, bool& unreliable);
    void initDownloadProgress(bool ownProgress, bool resumed, int64_t announced, int64_t& expected,
                              ProgressMonitor* pm, LogBase& log);
    bool restart(const char* offset, LogBase& log, ProgressMonitor* pm);
    void resetPerformanceMon(LogBase& log);
    bool downloadToFile(const char* remotePath, _clsTls& tls, bool quiet, ProgressMonitor* pm, bool ownProgress,
                        const char* localPath, LogBase& log, int64_t& bytesWritten, bool& accessDenied,
                        bool deleteOnFailure);
    bool downloadToMemory(const char* remotePath, _clsTls& tls, bool quiet, ProgressMonitor* pm, bool ownProgress,
                          DataBuffer& out, LogBase& log);

    // ---- uploads (Ftp2Upload.cpp) ----
    bool uploadFromDataSource(bool append, const char* remotePath, DataSource& src, int64_t srcSize, _clsTls& tls,
                              bool quiet, bool& peerReset, int& status, ProgressMonitor* pm, LogBase& log);
    bool setupResumeUpload(const char* remotePath, DataSource& src, int64_t srcSize, ProgressMonitor* pm,
                           LogBase& log);
    bool allo(bool quiet, LogBase& log, ProgressMonitor* pm);
    struct PathArg;
    bool sendUploadCommand(bool append, const PathArg& path, bool quiet, SocketParams& sp, LogBase& log);
    bool sendUploadFileData(bool quiet, Socket2& data, DataSource& src, int64_t srcSize, bool& peerReset,
                            SocketParams& sp, LogBase& log);
    bool uploadFromLocalFile(const char* remotePath, const char* localPath, _clsTls& tls, bool quiet,
                             bool& peerReset, int& status, ProgressMonitor* pm, LogBase& log);
    bool uploadFromMemory(const char* remotePath, const DataBuffer& data, _clsTls& tls, bool quiet,
                          bool& peerReset, int& status, ProgressMonitor* pm, LogBase& log);
    bool appendFromLocalFile(const char* remotePath, const char* localPath, _clsTls& tls, bool quiet, int& status,
                             ProgressMonitor* pm, LogBase& log);
    bool appendFromMemory(const char* remotePath, const DataBuffer& data, _clsTls& tls, bool quiet, int& status,
                          ProgressMonitor* pm, LogBase& log);

    // ---- remote names as the server listed them (Ftp2Names.cpp) ----
    // A command argument that holds a remote path: the text the log shows,
    // and, when the path is a listed name, the bytes that go out for it.
    struct PathArg {
        StringBuffer text;
        StringBuffer bytes;
        bool listed = false;
        const StringBuffer* wire() const { return listed ? &bytes : nullptr; }
    };
    // before + path + after as one argument. A path that is the shown name
    // of an entry of the current directory's last listing, or of the entry
    // a walk named (behind its prefix), goes out as the bytes the server
    // listed for it; any other path as its text in CommandCharset. False,
    // logged, when several listed names show as that path.
    bool pathArg(const char* before, const char* path, const char* after, PathArg& out, LogBase& log);
    // The entry a name given by the application means: the named entry,
    // else the index's (case folded when the exact name is not there); -1
    // when there is none, and, logged when log is given, when several
    // listed names show as that name.
    int entryByName(const char* nameUtf8, LogBase* log, bool* ambiguous = nullptr) const;
    // While set, prefix + the entry's shown name means that entry, even
    // where its shown name is ambiguous: a walk asks for each entry by its
    // own bytes. The shown name and bytes are copied, so a listing fetched
    // meanwhile changes nothing.
    void nameEntry(const char* prefix, int i);
    void nameEntry(const char* prefix, const StringBuffer& shown, const StringBuffer* bytes);
    // A name or path made of names a local directory holds: text in
    // CommandCharset when it is UTF-8, otherwise its bytes as they are.
    void nameLocalEntry(const StringBuffer& name);
    // Ends the latest nameEntry; the one before it, if any, holds again.
    void forgetNamedEntry();
    // The bytes entry i was listed with; false when they are not known.
    bool listedBytesOf(int i, StringBuffer& out) const { return m_dir.listedBytes(i, out); }
    // Those bytes, else the shown name: the name as the server sent it,
    // for a log line.
    void listedNameOf(int i, StringBuffer& out) const;
    // Whether entry i can be asked for: false for a name shown with U+FFFD
    // whose listed bytes are not known, as its shown form names no file.
    bool entryReachable(int i) const;

    // ---- listings and the directory cache (Ftp2Listing.cpp) ----
    bool fetchDirListing(const char* pattern, bool allowMlsd, _clsTls& tls, bool quiet, LogBase& log,
                         ProgressMonitor* pm, StringBuffer& outText);
    bool fetchDirListing2(const char* cmd, const char* arg, _clsTls& tls, bool quiet, LogBase& log,
                          ProgressMonitor* pm, StringBuffer& outText);
    void chooseListCommand(StringBuffer& out) const;
    bool checkDirCache(bool allowMlsd, _clsTls& tls, bool quiet, ProgressMonitor* pm, LogBase& log,
                       StringBuffer& scratch);
    bool getDirCacheFresh() const { return m_dirCacheFresh; }
    // Empties the cache and marks it stale (every fetch starts so).
    void clearDirCache();
    void populateDirEntries(bool quiet, ExtPtrArraySb& lines, LogBase& log, bool trace);
    // The LIST dialects in their order into dir; the code of the dialect
    // read, -1 when none is recognised (logged).
    static int parseListLines(FtpDirEntries& dir, ExtPtrArraySb& lines, const StringBuffer& listPattern,
                              bool systIsBsd44, bool show, LogBase& log, bool trace);
    void testParse(const char* textUtf8, LogBase& log);
    // The n bytes split at every LF, pieces untrimmed; the piece after the
    // last LF is always there.
    static void splitLines(const char* p, unsigned n, ExtPtrArraySb& lines);
    // How listing lines are read: by the LIST dialects, as MLSD facts, as
    // NLST names.
    enum ListingKind { kListLines = 0, kMlsdLines = 1, kNlstLines = 2 };
    // The bytes of one listing (NUL bytes already blanks) into the cache:
    // outText receives them as text, the entries are parsed, and each
    // keeps the bytes of its name beside the name shown.
    void readListing(ListingKind kind, DataBuffer& bytes, bool quiet, LogBase& log, StringBuffer& outText);
    // The code page DirListingCharset names; 65001 (UTF-8) also for a
    // name the converter does not know, whose bytes are taken as UTF-8.
    int listingCodePage() const;
    // The listing bytes as UTF-8 text by DirListingCharset, bytes that are
    // not text as U+FFFD; the number of those.
    unsigned listingBytesToUtf8(DataBuffer& bytes, StringBuffer& out);
    // LIST dialects of this file; the others are the listing parsers'.
    static bool isTypeUnix(ExtPtrArraySb& lines);
    static bool isType1(ExtPtrArraySb& lines);

    // ---- reading the cached entries (Ftp2Listing.cpp) ----
    vnFileInfo* dirEntry(int i) const { return m_dir.entryAt(i); }
    int getNumFilesAndDirs() const { return m_dir.getNumEntries(); }
    bool getFilenameUtf8(int i, StringBuffer& out) const;
    bool getPermType(int i, StringBuffer& out) const;
    bool getPermissions(int i, StringBuffer& out) const;
    bool getOwner(int i, StringBuffer& out) const;
    bool getGroup(int i, StringBuffer& out) const;
    void getFileSizeStr(int i, StringBuffer& out) const;
    int64_t getFileSize64(int i) const;
    uint32_t getFileSize32(int i) const;
    // By entryByName; -1 when no entry is found (log: see there).
    int64_t getFileSizeByName64Utf8(const char* name, LogBase* log = nullptr, bool* ambiguous = nullptr) const;
    bool isSymbolicLink(int i, LogBase& log) const;
    // The directory test: an entry of unknown kind is probed with CWD.
    bool isFtpDirectory(int i, bool quiet, LogBase& log, ProgressMonitor* pm);
    // which: 0 last modified, 1 created, 2 last accessed.
    bool getEntryGmtTime(int i, int which, VornFileTime& out) const;
    bool getEntryLocalSysTime(int i, int which, VornSysTime& out) const;
    bool getEntryLocalSysTimeByNameUtf8(const char* name, int which, VornSysTime& out, LogBase* log = nullptr) const;
    int findFilenameUtf8(const char* name, bool caseSensitive) const;
    int dirHashLookup(const char* nameUtf8) const { return m_dir.dirHashLookup(nameUtf8); }

    // ---- listing renderings (Ftp2Listing.cpp) ----
    bool getDirectoryAsTextUtf8(const char* pattern, StringBuffer& out, _clsTls& tls, bool quiet, LogBase& log,
                                ProgressMonitor* pm);
    bool getDirectoryAsXml(const char* pattern, StringBuffer& out, _clsTls& tls, bool quiet, LogBase& log,
                           ProgressMonitor* pm);
    bool nlstXml(const char* pattern, StringBuffer& out, _clsTls& tls, bool quiet, LogBase& log,
                 ProgressMonitor* pm);

    // ---- accessors with side effects ----
    void put_Hostname(const char* host);
    void put_UsernameUtf8(const char* name);
    void get_UsernameAnsi(StringBuffer& out);
    void put_FtpPassword(XString& password, LogBase& log);
    void get_FtpPassword(XString& out, LogBase& log);
    void put_AccountUtf8(const char* account);
    void put_ListPatternUtf8(const char* pattern);
    void put_UseEpsv(bool b)
    {
        m_useEpsv = b;
        m_useEpsvSetByApp = true;
    }

    // ---- connection and replies ----
    Socket2* m_controlSocket;
    Socket2* m_activeListenSocket;
    TlsSessionInfo m_controlTlsSession;
    bool m_connectVerified;
    bool m_loginVerified;
    bool m_authTlsDone;
    int m_lastStatusCode;
    StringBuffer m_lastReply;
    bool m_keepLog;
    StringBuffer m_sessionLog;
    uint32_t m_idleTimeoutMs;
    uint32_t m_receiveTimeoutMs;
    uint32_t m_sendBufferSize;

    // ---- server, identity and facts ----
    StringBuffer m_hostname;
    int m_port;
    bool m_ssl;
    bool m_authTls;
    bool m_authSsl;
    XString m_username;
    vnSecureString m_ftpPassword;
    XString m_account;
    DataBuffer m_passwordKey;
    StringBuffer m_greeting;
    StringBuffer m_systReply;
    bool m_systIsBsd44;
    StringBuffer m_featReply;
    bool m_hasRestart;
    bool m_hasMdtm;
    bool m_hasMlst;
    bool m_hasMlsd;
    bool m_hasXcrc;
    bool m_hasModeZ;
    bool m_hasMfmt;
    bool m_hasSize;
    bool m_hasUtf8;
    bool m_ignoreReplySize;
    bool m_isProFtpd;
    bool m_skipTypeAfterLogin;
    // The server reads the control connection without Telnet processing,
    // so a byte 255 reaches it undoubled.
    bool m_rawControlBytes;

    // ---- settings and state ----
    bool m_passive;
    bool m_useEpsv;
    bool m_useEpsvSetByApp;
    // On by default: a PASV reply's address is only a hint (FTP bounce,
    // servers behind NAT); the data connection goes to the control peer.
    bool m_passiveUseHostAddr;
    StringBuffer m_forcePortIpAddress;
    int m_activePortRangeStart;
    int m_activePortRangeEnd;
    StringBuffer m_dataProtection;
    bool m_binaryMode;
    bool m_typeIsBinary;
    bool m_modeZActive;
    StringBuffer m_commandCharset;
    StringBuffer m_dirListingCharset;
    bool m_autoSyst;
    bool m_autoFeat;
    bool m_autoOptsUtf8;
    bool m_autoSetUseEpsv;
    bool m_autoXcrc;
    bool m_restartNext;
    int64_t m_restartPosition;
    uint32_t m_allocateSize;
    int64_t m_progressMonSize64;
    int m_crlfMode;
    bool m_partialTransfer;
    bool m_preferNlst;
    StringBuffer m_listPattern;
    int m_setTimeMethod;
    int m_listingDialect;
    StringBuffer m_transferReply;
    int m_transferStatusCode;
    PerformanceMon m_receivePerfMon;
    PerformanceMon m_sendPerfMon;
    std::atomic<uint32_t> m_uploadTransferRate;
    std::atomic<uint32_t> m_downloadTransferRate;
    std::atomic<uint32_t> m_asyncPercentDone;
    std::atomic<int64_t> m_asyncBytesSent64;
    std::atomic<int64_t> m_asyncBytesReceived64;

    // ---- directory cache ----
    FtpDirEntries m_dir;
    StringBuffer m_lastListingText;
    bool m_dirCacheFresh;
    // The entries are those of the current remote directory: fetched here
    // for the whole directory or a pattern without "/", and no CWD, raw
    // command or new connection since.
    bool m_dirEntriesHere;

    // The OpenVMS value of m_listingDialect.
    static constexpr int kDialectOpenVms = 3;

private:
    void releaseControlSocket();
    // The entries just parsed from bytes get their listed bytes and shown
    // names, and the index is keyed by the shown names.
    void keepListedNames(ListingKind kind, DataBuffer& bytes, int codePage, unsigned replaced);
    int parseLines(ListingKind kind, FtpDirEntries& dir, ExtPtrArraySb& lines, bool quiet, LogBase& log);

    struct NamedEntry {
        StringBuffer prefix;
        StringBuffer shown;
        StringBuffer bytes;
        bool hasBytes = false;
    };
    // The entries named, the latest last: a probe inside a walk's request
    // names its own.
    std::vector<NamedEntry> m_named;
    const NamedEntry* namedEntry() const { return m_named.empty() ? nullptr : &m_named.back(); }
    void logSecretSafeLine(const char* name, const StringBuffer& line, bool secret, LogBase& log);
};

// A walk's request for one listed entry: prefix + the entry's shown name
// means that entry while the scope lives.
class FtpNamedEntryScope {
public:
    FtpNamedEntryScope(Ftp2& e, const char* prefix, int i) : m_e(e) { e.nameEntry(prefix, i); }
    FtpNamedEntryScope(Ftp2& e, const char* prefix, const StringBuffer& shown, const StringBuffer* bytes) : m_e(e)
    {
        e.nameEntry(prefix, shown, bytes);
    }
    // A local name, as nameLocalEntry takes it.
    FtpNamedEntryScope(Ftp2& e, const StringBuffer& localName) : m_e(e) { e.nameLocalEntry(localName); }
    ~FtpNamedEntryScope() { m_e.forgetNamedEntry(); }
    FtpNamedEntryScope(const FtpNamedEntryScope&) = delete;
    FtpNamedEntryScope& operator=(const FtpNamedEntryScope&) = delete;

private:
    Ftp2& m_e;
};
