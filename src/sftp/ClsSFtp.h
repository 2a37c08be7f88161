// The object behind the public SFTP class: one SSH connection of its own
// (an SshTransport), one "session" channel on it running the "sftp"
// subsystem, and the SFTP protocol (versions 3 to 6) over that channel:
// pipelined downloads and uploads, reads and writes through open handles,
// attributes and path operations.
//
// Every reply is matched to its request by request id: replies to requests
// an earlier failed or aborted operation left outstanding are dropped, and
// the transfers drain their own outstanding replies before they return.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "ssh/clsSshClient.h"

class ClsDateTime;
class ClsSFtpDir;
class ClsSFtpFile;
class ClsSshKey;
class DataSource;
class Output;
class ProgressEvent;
class ProgressMonitor;
class SFtpFileAttr;
class SftpDownloadState;
class SocketParams;
class SshChannel;
class SshTransport;
class VornSysTime;

// The send or receive rate of one transfer, reported to the progress event
// about once a second and at the end (UploadRate and DownloadRate).
class SFtpRate {
public:
    SFtpRate(ProgressMonitor* pm, bool sending);
    void add(int64_t n);
    void finish();

private:
    void report(uint32_t now);
    ProgressEvent* m_event;
    bool m_sending;
    uint32_t m_startTick;
    uint32_t m_lastTick;
    int64_t m_bytes;
};

// The record of one open remote handle.
class SftpLastRead : public NonRefCountedObj {
public:
    static SftpLastRead* createNewObject();
    bool m_eof = false;
    int64_t m_lastNumBytes = 0;
    int64_t m_nextReadOffset = 0;
    int64_t m_nextWriteOffset = 0;
    bool m_lastReadFailed = false;
    XString m_path;
};

class ClsSFtp : public _clsSshClient {
public:
    // SFTP packet types (draft-ietf-secsh-filexfer).
    enum {
        FXP_INIT = 1,
        FXP_VERSION = 2,
        FXP_OPEN = 3,
        FXP_CLOSE = 4,
        FXP_READ = 5,
        FXP_WRITE = 6,
        FXP_LSTAT = 7,
        FXP_FSTAT = 8,
        FXP_SETSTAT = 9,
        FXP_FSETSTAT = 10,
        FXP_OPENDIR = 11,
        FXP_READDIR = 12,
        FXP_REMOVE = 13,
        FXP_MKDIR = 14,
        FXP_RMDIR = 15,
        FXP_REALPATH = 16,
        FXP_STAT = 17,
        FXP_RENAME = 18,
        FXP_READLINK = 19,
        FXP_LINK = 21,
        FXP_BLOCK = 22,
        FXP_UNBLOCK = 23,
        FXP_STATUS = 101,
        FXP_HANDLE = 102,
        FXP_DATA = 103,
        FXP_NAME = 104,
        FXP_ATTRS = 105,
        FXP_EXTENDED = 200,
        FXP_EXTENDED_REPLY = 201
    };
    // The largest SFTP packet taken from a server (its length field): the
    // 256 KiB OpenSSH's client accepts, plus room for the header fields.
    static constexpr uint32_t kMaxSftpPacket = 256 * 1024 + 1024;
    // How many replies to requests an operation no longer waits for are
    // dropped before the server is taken to be flooding the channel.
    static constexpr int kMaxForeignReplies = 1000;

    ClsSFtp();
    ~ClsSFtp() override;
    ClsSFtp(const ClsSFtp&) = delete;
    ClsSFtp& operator=(const ClsSFtp&) = delete;

    // One reference; null when memory is short.
    static ClsSFtp* createNewCls();

    void dotNetDispose() override;

    // ---- properties (the connection settings are _clsSshClient's) ----
    int get_AuthFailReason() const { return m_authFailReason; }
    void put_ConnectTimeoutMs(int ms) { m_connectTimeoutMs = ms < 0 ? 0 : ms; }
    int get_DisconnectCode() const { return (int)m_disconnectCode; }
    void get_DisconnectReason(XString& out);
    bool get_EnableCache() const { return m_enableCache; }
    void put_EnableCache(bool b) { m_enableCache = b; }
    void get_FilenameCharset(XString& out);
    void put_FilenameCharset(XString& v);
    bool get_ForceV3() const { return m_forceV3; }
    void put_ForceV3(bool b) { m_forceV3 = b; }
    bool get_IncludeDotDirs() const { return m_includeDotDirs; }
    void put_IncludeDotDirs(bool b) { m_includeDotDirs = b; }
    int get_InitializeFailCode() const { return (int)m_initializeFailCode; }
    void get_InitializeFailReason(XString& out);
    bool get_IsConnected();
    int get_MaxPacketSize() const { return (int)m_maxPacketSize; }
    void put_MaxPacketSize(int n) { m_maxPacketSize = n < 256 ? 256u : (uint32_t)n; }
    bool get_PasswordChangeRequested() const { return m_passwordChangeRequested; }
    bool get_PreserveDate() const { return m_preserveDate; }
    void put_PreserveDate(bool b) { m_preserveDate = b; }
    int get_ProtocolVersion() const { return (int)m_protocolVersion; }
    int get_UploadChunkSize() const { return (int)m_uploadChunkSize; }
    void put_UploadChunkSize(int n)
    {
        if (n >= 1 && n <= 999999)
            m_uploadChunkSize = (uint32_t)n;
    }
    bool get_UtcMode() const { return true; }
    void put_UtcMode(bool) {}
    bool get_AccumulateBuffer(DataBuffer& out);

    // ---- connecting, authenticating, starting SFTP ----
    bool Connect(XString& hostname, int port, ProgressEvent* progress);
    void Disconnect();
    bool CheckConnection();
    bool AuthenticatePw(XString& login, XString& password, ProgressEvent* progress);
    bool AuthenticatePk(XString& login, ClsSshKey& key, ProgressEvent* progress);
    bool AuthenticatePwPk(XString& login, XString& password, ClsSshKey& key, ProgressEvent* progress);
    bool InitializeSftp(ProgressEvent* progress);
    void ClearSessionLog();

    // ---- handles ----
    bool OpenFile(XString& remotePath, XString& access, XString& createDisposition, XString& outHandle,
                  ProgressEvent* progress);
    bool CloseHandle(XString& handle, ProgressEvent* progress);
    bool Eof(XString& handle);
    bool LastReadFailed(XString& handle);
    int LastReadNumBytes(XString& handle);
    bool Add64(XString& a, XString& b, XString& outSum);

    // ---- transfers ----
    bool DownloadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress);
    bool ResumeDownloadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress);
    bool DownloadFile(XString& handle, XString& localPath, ProgressEvent* progress);
    bool UploadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress);
    bool ResumeUploadFileByName(XString& remotePath, XString& localPath, ProgressEvent* progress);
    bool UploadFile(XString& handle, XString& localPath, ProgressEvent* progress);

    // ---- reading and writing through handles ----
    bool ReadFileBytes(XString& handle, int numBytes, DataBuffer& outBytes, ProgressEvent* progress);
    bool ReadFileBytes64(XString& handle, int64_t offset, int numBytes, DataBuffer& outBytes,
                         ProgressEvent* progress);
    bool ReadFileBytes64s(XString& handle, XString& offset, int numBytes, DataBuffer& outBytes,
                          ProgressEvent* progress);
    bool ReadFileText(XString& handle, int numBytes, XString& charset, XString& outText, ProgressEvent* progress);
    bool ReadFileText64(XString& handle, int64_t offset, int numBytes, XString& charset, XString& outText,
                        ProgressEvent* progress);
    bool ReadFileBytes32(XString& handle, int offset, int numBytes, DataBuffer& outBytes, ProgressEvent* pe)
    {
        return ReadFileBytes64(handle, (int64_t)(uint32_t)offset, numBytes, outBytes, pe);
    }
    bool ReadFileText32(XString& handle, int offset, int numBytes, XString& charset, XString& outText,
                        ProgressEvent* pe)
    {
        return ReadFileText64(handle, (int64_t)(uint32_t)offset, numBytes, charset, outText, pe);
    }
    bool ReadFileText64s(XString& handle, XString& offset, int numBytes, XString& charset, XString& outText,
                         ProgressEvent* pe);
    int AccumulateBytes(XString& handle, int maxBytes, ProgressEvent* progress);
    void ClearAccumulateBuffer();
    bool WriteFileBytes(XString& handle, const DataBuffer& data, ProgressEvent* progress);
    bool WriteFileBytes64(XString& handle, int64_t offset, const DataBuffer& data, ProgressEvent* progress);
    bool WriteFileBytes64s(XString& handle, XString& offset, const DataBuffer& data, ProgressEvent* progress);
    bool WriteFileBytes32(XString& handle, int offset, const DataBuffer& data, ProgressEvent* pe)
    {
        return WriteFileBytes64(handle, (int64_t)(uint32_t)offset, data, pe);
    }
    bool WriteFileText(XString& handle, XString& charset, XString& text, ProgressEvent* progress);
    bool WriteFileText32(XString& handle, int offset, XString& charset, XString& text, ProgressEvent* pe)
    {
        return WriteFileText64(handle, (int64_t)(uint32_t)offset, charset, text, pe);
    }
    bool WriteFileText64s(XString& handle, XString& offset, XString& charset, XString& text, ProgressEvent* pe);
    bool WriteFileText64(XString& handle, int64_t offset, XString& charset, XString& text, ProgressEvent* progress);

    // ---- attributes ----
    int64_t GetFileSize64(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress);
    int GetFileSize32(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress);
    bool GetFileSizeStr(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                        ProgressEvent* progress);
    // Unix seconds (UTC) of the file's times; -1 when unknown.
    int64_t getFileTimeUnix(int which, XString& pathOrHandle, bool followLinks, bool isHandle,
                            ProgressEvent* progress, const char* method);
    int GetFilePermissions(XString& pathOrHandle, bool followLinks, bool isHandle, ProgressEvent* progress);
    bool GetFileOwner(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                      ProgressEvent* progress);
    bool GetFileGroup(XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                      ProgressEvent* progress);
    bool SetPermissions(XString& pathOrHandle, bool isHandle, int permissions, ProgressEvent* progress);
    // which: 8 access, 32 modification (16 creation, versions 4 to 6).
    bool setFileTimeUnix(int which, XString& pathOrHandle, bool isHandle, int64_t t, ProgressEvent* progress,
                         const char* method);
    void ClearCache();
    // which: 8 access, 16 creation, 32 modification; dates in UTC.
    bool getFileTime(int which, XString& pathOrHandle, bool followLinks, bool isHandle, VornSysTime& out,
                     ProgressEvent* progress);
    bool getFileTimeStr(int which, XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                        ProgressEvent* progress);
    bool setFileTime(int which, XString& pathOrHandle, bool isHandle, VornSysTime& t, ProgressEvent* progress);
    bool setFileTimeStr(int which, XString& pathOrHandle, bool isHandle, XString& dateText, ProgressEvent* progress);
    bool GetFileLastModified(XString& p, bool followLinks, bool isHandle, VornSysTime& out, ProgressEvent* pe)
    {
        return getFileTime(32, p, followLinks, isHandle, out, pe);
    }
    bool GetFileLastAccess(XString& p, bool followLinks, bool isHandle, VornSysTime& out, ProgressEvent* pe)
    {
        return getFileTime(8, p, followLinks, isHandle, out, pe);
    }
    bool GetFileCreateTime(XString& p, bool followLinks, bool isHandle, VornSysTime& out, ProgressEvent* pe)
    {
        return getFileTime(16, p, followLinks, isHandle, out, pe);
    }
    bool GetFileLastModifiedStr(XString& p, bool followLinks, bool isHandle, XString& out, ProgressEvent* pe)
    {
        return getFileTimeStr(32, p, followLinks, isHandle, out, pe);
    }
    bool GetFileLastAccessStr(XString& p, bool followLinks, bool isHandle, XString& out, ProgressEvent* pe)
    {
        return getFileTimeStr(8, p, followLinks, isHandle, out, pe);
    }
    bool GetFileCreateTimeStr(XString& p, bool followLinks, bool isHandle, XString& out, ProgressEvent* pe)
    {
        return getFileTimeStr(16, p, followLinks, isHandle, out, pe);
    }
    bool SetLastModifiedTime(XString& p, bool isHandle, VornSysTime& t, ProgressEvent* pe)
    {
        return setFileTime(32, p, isHandle, t, pe);
    }
    bool SetLastAccessTime(XString& p, bool isHandle, VornSysTime& t, ProgressEvent* pe)
    {
        return setFileTime(8, p, isHandle, t, pe);
    }
    bool SetCreateTime(XString& p, bool isHandle, VornSysTime& t, ProgressEvent* pe)
    {
        return setFileTime(16, p, isHandle, t, pe);
    }
    bool SetLastModifiedTimeStr(XString& p, bool isHandle, XString& t, ProgressEvent* pe)
    {
        return setFileTimeStr(32, p, isHandle, t, pe);
    }
    bool SetLastAccessTimeStr(XString& p, bool isHandle, XString& t, ProgressEvent* pe)
    {
        return setFileTimeStr(8, p, isHandle, t, pe);
    }
    bool SetCreateTimeStr(XString& p, bool isHandle, XString& t, ProgressEvent* pe)
    {
        return setFileTimeStr(16, p, isHandle, t, pe);
    }
    bool SetOwnerAndGroup(XString& pathOrHandle, bool isHandle, XString& owner, XString& group,
                          ProgressEvent* progress);
    // Date objects (new, owned by the caller; null on failure) of the times.
    ClsDateTime* getFileTimeDt(int which, XString& pathOrHandle, bool followLinks, bool isHandle,
                               ProgressEvent* progress);
    bool setFileTimeDt(int which, XString& pathOrHandle, bool isHandle, ClsDateTime& dt, ProgressEvent* progress);
    ClsDateTime* GetFileLastModifiedDt(XString& p, bool followLinks, bool isHandle, ProgressEvent* pe)
    {
        return getFileTimeDt(32, p, followLinks, isHandle, pe);
    }
    ClsDateTime* GetFileLastAccessDt(XString& p, bool followLinks, bool isHandle, ProgressEvent* pe)
    {
        return getFileTimeDt(8, p, followLinks, isHandle, pe);
    }
    ClsDateTime* GetFileCreateDt(XString& p, bool followLinks, bool isHandle, ProgressEvent* pe)
    {
        return getFileTimeDt(16, p, followLinks, isHandle, pe);
    }
    bool SetLastModifiedDt(XString& p, bool isHandle, ClsDateTime& dt, ProgressEvent* pe)
    {
        return setFileTimeDt(32, p, isHandle, dt, pe);
    }
    bool SetLastAccessDt(XString& p, bool isHandle, ClsDateTime& dt, ProgressEvent* pe)
    {
        return setFileTimeDt(8, p, isHandle, dt, pe);
    }
    bool SetCreateDt(XString& p, bool isHandle, ClsDateTime& dt, ProgressEvent* pe)
    {
        return setFileTimeDt(16, p, isHandle, dt, pe);
    }
    // The local file's times (and, from version 5, its attribute bits) onto
    // the remote file.
    bool CopyFileAttr(XString& localPath, XString& remotePathOrHandle, bool isHandle, ProgressEvent* progress);

    // ---- directory listings ----
    bool OpenDir(XString& path, XString& outHandle, ProgressEvent* progress);
    // A new listing owned by the caller; null on failure.
    ClsSFtpDir* ReadDir(XString& handle, ProgressEvent* progress);
    bool openDir(bool quiet, XString& path, XString& handle, ProgressMonitor* pm, LogBase& log);
    ClsSFtpDir* readDir(bool quiet, XString& handle, ProgressMonitor* pm, LogBase& log);

    // ---- tree synchronisation (SFtpSync.cpp) ----
    void get_SyncMustMatch(XString& out);
    void put_SyncMustMatch(XString& v);
    void get_SyncMustNotMatch(XString& out);
    void put_SyncMustNotMatch(XString& v);
    // The relative remote paths of what the last synchronisation transferred,
    // created or removed, one a line.
    void get_SyncedFiles(XString& out);
    void put_SyncedFiles(XString& v);
    bool SyncTreeUpload(XString& localBaseDir, XString& remoteBaseDir, int mode, bool bRecurse,
                        ProgressEvent* progress);
    bool SyncTreeDownload(XString& remoteRoot, XString& localRoot, int mode, bool bRecurse, ProgressEvent* progress);

    // ---- paths ----
    bool RemoveFile(XString& path, ProgressEvent* progress);
    bool RemoveDir(XString& path, ProgressEvent* progress);
    bool CreateDir(XString& path, ProgressEvent* progress);
    bool RenameFileOrDir(XString& oldPath, XString& newPath, ProgressEvent* progress);
    bool RealPath(XString& originalPath, XString& composePath, XString& outPath, ProgressEvent* progress);

    // ---- the packet layer (SFtpPackets.cpp), public for the tests and fuzz targets ----
    static const char* msgName(int type);
    // One whole packet from pending (the bytes after the last packet handed
    // out) or, when it is short, from the channel.
    bool readSftpPacket(DataBuffer& packet, DataBuffer& pending, bool& disconnectReceived, bool& eofReceived,
                        bool& closeReceived, ProgressMonitor* pm, LogBase& log);
    // Type and request id of a packet; false for one of 8 bytes or fewer.
    bool parsePacket(const DataBuffer& packet, unsigned& type, unsigned& requestId, LogBase& log);
    // A packet's length field as a packet from a server may hold it.
    static bool packetLengthOk(uint32_t length) { return length >= 5 && length <= kMaxSftpPacket; }
    uint32_t protocolVersion() const { return m_protocolVersion; }
    void setProtocolVersion(uint32_t v) { m_protocolVersion = v; }

private:
    friend class SftpDownloadState;

    // ---- the frame (ClsSFtp.cpp) ----
    void enterContext(const char* name);
    bool checkChannel(LogBase& log);
    bool checkConnected(LogBase& log);
    bool checkInitialized(LogBase& log);
    // Frame steps 3 and 4 for the (ch) methods; false leaves the context.
    bool checkChannelAndInit(LogBase& log);
    bool connect2(XString& hostname, int port, ProgressEvent* progress);
    bool authenticateWithKey(const char* method, XString& login, XString* password, ClsSshKey& key,
                             ProgressEvent* progress);
    void savePrevSessionLog() { saveSessionLog(); }
    void dropTransport(bool saveLog);
    void deleteChannel();
    // The monitor for the requests that end an operation (closing its
    // handle): none once the application aborted, since the SSH layer takes
    // an abort inside a packet as the end of the connection.
    static ProgressMonitor* unlessAborted(ProgressMonitor* pm);

    // ---- the packet layer (SFtpPackets.cpp) ----
    bool sendPacket(int type, DataBuffer& payload, unsigned& requestId, ProgressMonitor* pm, LogBase& log);
    // The next reply to requestId (replies to other ids are dropped); false
    // on a read failure.
    bool readReply(unsigned requestId, DataBuffer& packet, unsigned& type, ProgressMonitor* pm, LogBase& log);
    bool readPacket2(DataBuffer& packet, unsigned& type, unsigned& requestId, ProgressMonitor* pm, LogBase& log);
    // Appends channel data to buffer, whose packets start at start.
    bool readChannelDataMessagesInner(DataBuffer& buffer, unsigned start, int maxMessages, bool& disconnectReceived,
                                      bool& timedOut, bool& eofReceived, bool& closeReceived, ProgressMonitor* pm,
                                      LogBase& log);
    // The STATUS reply to requestId: true only for code 0.
    bool readStatusResponse(unsigned requestId, const char* requestName, bool quiet, ProgressMonitor* pm,
                            LogBase& log);
    bool readStatusResponse2(unsigned requestId, const char* requestName, unsigned& statusCode,
                             StringBuffer& statusMessage, ProgressMonitor* pm, LogBase& log);
    void logStatusResponse2(const char* requestName, const DataBuffer& packet, unsigned requestIdOffset,
                            LogBase& log);
    static bool getStatusInfo(const DataBuffer& packet, unsigned& code, StringBuffer& message);
    void handleReadFailure(SocketParams& sp, bool disconnectReceived, LogBase& log);
    // A length no server may send: the stream cannot be trusted further.
    void refuseLength(uint32_t length, LogBase& log);
    bool channelRead(DataBuffer& into, bool& disconnectReceived, bool& eofReceived, bool& closeReceived,
                     SocketParams& sp, LogBase& log);

    // ---- handles (SFtpHandles.cpp) ----
    bool openRemoteSFtpFile(bool quiet, XString& path, const char* access, const char* disposition,
                            XString& outHandle, LogBase& log, ProgressMonitor* pm, XString* attrSource,
                            unsigned& statusCode, XString& pathUsed);
    bool openFileInner(bool quiet, XString& path, const char* access, const char* disposition, XString& outHandle,
                       LogBase& log, ProgressMonitor* pm, XString* attrSource, unsigned& statusCode,
                       StringBuffer& statusMessage);
    bool closeHandle(bool quiet, XString& handle, ProgressMonitor* pm, LogBase& log);
    // "./" and a relative path, for the servers that want it; false for a
    // path that is absolute or has the prefix already.
    static bool relativeRetryPath(XString& path, XString& out, LogBase& log);
    bool packAttrs(XString* localPath, DataBuffer& out, LogBase& log);
    void packFilename(XString& path, DataBuffer& out);
    // The handle of a HANDLE reply as upper-case hex, with a new record in
    // the handle table (dirPath: the directory a listing handle is for).
    bool registerHandle(const DataBuffer& reply, XString* dirPath, bool detail, XString& outHandle, LogBase& log);
    static bool handleToBytes(XString& handle, DataBuffer& out);
    void packHandleOrFilename(XString& text, bool isHandle, DataBuffer& out);
    SftpLastRead* lastReadRecord(XString& handle);

    // ---- attributes and paths (SFtpAttrOps.cpp) ----
    // The attributes of a path or handle; null when they cannot be had. The
    // caller owns the record unless ownedByCache comes back true.
    SFtpFileAttr* fetchAttributes(bool quiet, XString& pathOrHandle, bool followLinks, bool isHandle,
                                  bool sizeOnly, bool& ownedByCache, ProgressMonitor* pm, LogBase& log);
    bool setAttributes(XString& pathOrHandle, bool isHandle, SFtpFileAttr& attr, ProgressMonitor* pm, LogBase& log);
    // A request whose answer is a STATUS (remove, mkdir, rename, ...).
    bool simpleRequest(int type, DataBuffer& payload, const char* requestName, ProgressMonitor* pm, LogBase& log);
    void clearAttrCache();
    bool fileOwnerOrGroup(bool owner, XString& pathOrHandle, bool followLinks, bool isHandle, XString& out,
                          ProgressEvent* progress);
    // The STATUS reply to requestId into packet, with its code and text.
    bool readStatusReply(unsigned requestId, DataBuffer& packet, unsigned& code, StringBuffer& message,
                         ProgressMonitor* pm, LogBase& log);
    // Appends the bytes decoded from the charset (empty: utf-8).
    bool decodeText(DataBuffer& bytes, XString& charset, XString& out, LogBase& log);

    // ---- download (SFtpDownload.cpp) ----
    bool downloadLoop(bool quiet, XString& handle, int64_t startOffset, int64_t numBytes, bool readUntilEnd,
                      Output& output, SocketParams& sp, LogBase& log, int64_t& numBytesSent);
    bool downloadFileByName(bool quiet, XString& remotePath, XString& localPath, bool resume, ProgressMonitor* pm,
                            LogBase& log);
    bool sendFxpRead(DataBuffer& handleBytes, int64_t offset, unsigned length, unsigned& requestId,
                     ProgressMonitor* pm, LogBase& log);
    bool readDataResponses(SftpDownloadState& st, Output& output, SocketParams& sp, LogBase& log);
    bool handleFxpData(SftpDownloadState& st, unsigned requestId, DataBuffer& buf, unsigned& idx,
                       unsigned messageEnd, Output& output, SocketParams& sp, LogBase& log);
    bool handleFxpStatus(SftpDownloadState& st, unsigned requestId, DataBuffer& buf, unsigned& idx, LogBase& log);
    bool checkDataWaitingForOutput(SftpDownloadState& st, Output& output, SocketParams& sp, LogBase& log);
    bool readBytesThroughHandle(XString& handle, bool useOffset, int64_t offset, int numBytes, DataBuffer& out,
                                ProgressEvent* progress, LogBase& log);
    void setLocalFileTimes(bool quiet, XString& localPath, SFtpFileAttr& attr, LogBase& log);

    // ---- tree synchronisation (SFtpSync.cpp) ----
    void addSynced(const StringBuffer& remotePath, const StringBuffer& remoteBase);
    bool needToUpload(int mode, XString& remotePath, uint32_t localMtime, int64_t localSize, ProgressMonitor* pm,
                      LogBase& log);
    // The server holds a directory at the path (links followed).
    bool isRemoteDir(XString& remotePath, ProgressMonitor* pm, LogBase& log);
    // Sums the sizes of the files the sync would look at into the monitor's
    // total, so percent-done covers the whole tree.
    bool countUploadTree(XString& localBase, bool recurse, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch,
                         ProgressMonitor* pm, LogBase& log);
    bool syncTreeUpload(XString& localBaseDir, XString& remoteBaseDir, int mode, bool recurse, ProgressMonitor* pm,
                        LogBase& log);
    bool syncTreeDownload(XString& remoteBaseDir, XString& localBaseDir, int mode, bool recurse,
                          ProgressMonitor* pm, LogBase& log);
    bool syncDirDownload(StringBuffer& remoteBase, StringBuffer& remoteDir, StringBuffer& localDir,
                         ExtPtrArraySb& remoteStack, ExtPtrArraySb& localStack, int mode, bool recurse,
                         ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch, ProgressMonitor* pm, LogBase& log);
    bool syncOneFileOrDir(StringBuffer& remoteBase, ClsSFtpFile& entry, StringBuffer& remoteDir,
                          StringBuffer& localDir, ExtPtrArraySb& remoteStack, ExtPtrArraySb& localStack, int mode,
                          bool recurse, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch, ProgressMonitor* pm,
                          LogBase& log);

    // ---- upload (SFtpUpload.cpp) ----
    // refusedStatus, when given, receives the status code of a server that
    // answered the open with a refusal (0 for any other failure).
    bool uploadFileByName(XString& remotePath, XString& localPath, bool quiet, ProgressMonitor* pm, LogBase& log,
                          unsigned* refusedStatus = nullptr);
    bool uploadFile(bool quiet, XString& handle, XString& localPath, bool resume, int64_t remoteSize,
                    ProgressMonitor* pm, LogBase& log);
    bool writeDataSource(bool quiet, XString& handle, int64_t offset, DataSource& source, ProgressMonitor* pm,
                         LogBase& log);
    bool writeThroughHandle(XString& handle, bool useOffset, int64_t offset, DataBuffer& data,
                            ProgressEvent* progress, const char* method);

    // ---- state ----
    SshChannel* m_channel;
    bool m_authenticated;
    bool m_sftpInitialized;
    bool m_noAttrsOnOpen;
    DataBuffer m_pendingBytes;
    HashMap m_handleMap;
    uint32_t m_nextChannelNum;
    uint32_t m_initialWindowSize;
    uint32_t m_maxDownloadChunk;
    uint32_t m_sendAheadMaxCount;
    HashMap m_attrCache;
    int m_attrCacheCount = 0;
    DataBuffer m_accumulateBuffer;
    uint32_t m_initializeFailCode;
    StringBuffer m_initializeFailReason;
    int m_authFailReason;
    bool m_passwordChangeRequested;
    uint32_t m_protocolVersion;

    // ---- properties ----
    bool m_enableCache;
    XString m_filenameCharset;
    bool m_forceV3;
    bool m_includeDotDirs;
    uint32_t m_maxPacketSize;
    bool m_preserveDate;
    uint32_t m_uploadChunkSize;
    XString m_syncMustMatch;
    XString m_syncMustNotMatch;
    StringBuffer m_syncedFiles;
};
