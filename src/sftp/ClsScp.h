// The object behind the public SCP class: files, texts and byte arrays
// copied to and from an SSH server, and whole trees synchronised, with the
// SCP protocol of the remote scp program ("scp -t" receives, "scp -f"
// sends) over a new exec channel of an attached, authenticated SSH session
// for every transfer. Each transfer closes its channel when it ends.
#pragma once

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"

class ClsSsh;
class DataBuffer;
class DataSource;
class ExtPtrArraySb;
class FileDataSource;
class HashMap;
class Output;
class ProgressEvent;
class ScpFileInfo;
class SocketParams;

class ClsScp : public ClsBase {
public:
    ClsScp();
    ~ClsScp() override;
    ClsScp(const ClsScp&) = delete;
    ClsScp& operator=(const ClsScp&) = delete;

    // One reference, owned by the caller; null when memory fails.
    static ClsScp* createNewCls();

    // ---- properties ----
    void get_SyncMustMatch(XString& out);
    void put_SyncMustMatch(XString& patterns);
    void get_SyncMustNotMatch(XString& out);
    void put_SyncMustNotMatch(XString& patterns);
    // The relative paths of the files the last tree operation transferred,
    // one a line (the stored text is trimmed by the read).
    void get_SyncedFiles(XString& out);
    void put_SyncedFiles(XString& text);

    // ---- methods ----
    // Attaches the session that carries every transfer (one reference kept).
    bool UseSsh(ClsSsh& ssh);
    bool UploadFile(XString& localPath, XString& remotePath, ProgressEvent* progress);
    bool DownloadFile(XString& remotePath, XString& localPath, ProgressEvent* progress);
    bool UploadString(XString& remotePath, XString& textData, XString& charset, ProgressEvent* progress);
    bool UploadBinary(XString& remotePath, const DataBuffer& binData, ProgressEvent* progress);
    bool UploadBinaryEncoded(XString& remotePath, XString& encodedData, XString& encoding, ProgressEvent* progress);
    bool DownloadBinary(XString& remotePath, DataBuffer& outData, ProgressEvent* progress);
    bool DownloadString(XString& remotePath, XString& charset, XString& outText, ProgressEvent* progress);
    bool DownloadBinaryEncoded(XString& remotePath, XString& encoding, XString& outText, ProgressEvent* progress);
    bool SyncTreeUpload(XString& localBaseDir, XString& remoteBaseDir, int mode, bool bRecurse,
                        ProgressEvent* progress);
    bool SyncTreeDownload(XString& remoteDirRoot, XString& localRoot, int mode, bool bRecurse,
                          ProgressEvent* progress);

    // The largest file a download into memory takes.
    static constexpr long long kMaxInMemorySize = 0x7FFFFFFF;

private:
    // ---- the conversation (ClsScp.cpp) ----
    bool haveSsh(LogBase& log);
    // A new session channel running command + the quoted path; -1 on failure.
    int startRemote(const char* command, XString& remotePath, SocketParams& sp, LogBase& log);
    // Ends the channel: CLOSE (unless the server closed it), read until the
    // server's CLOSE, and the record released; logState logs first whether
    // the server had sent EOF and CLOSE.
    void endChannel(int channel, SocketParams& sp, LogBase& log, bool logState = false);
    bool readScpResponse(int channel, StringBuffer& line, SocketParams& sp, LogBase& log);
    // The server's answer to a line or to a file's data: go on (0), a
    // refusal of that one item (1 and its error line, in refusal), or none
    // that lets the conversation go on.
    enum Answer { kGo, kRefused, kNoAnswer };
    Answer readAnswer(int channel, StringBuffer& refusal, SocketParams& sp, LogBase& log);
    bool waitForGo(int channel, SocketParams& sp, LogBase& log);
    bool sendScpData(int channel, DataBuffer& data, SocketParams& sp, LogBase& log);
    bool sendByte(int channel, unsigned char b, SocketParams& sp, LogBase& log);
    bool sendLine(int channel, const StringBuffer& line, const char* logName, SocketParams& sp, LogBase& log);
    bool sendSkip(int channel, SocketParams& sp, LogBase& log);
    void abortRemainder(int channel, SocketParams& sp, LogBase& log);
    // One file (T and C lines, the data, the closing 0) or a directory's T
    // and D lines, each answer read as soon as what it answers is sent.
    Answer sendFile(int channel, DataSource& source, ScpFileInfo& fi, StringBuffer& refusal, SocketParams& sp,
                    LogBase& log);
    Answer sendDirInfo(int channel, ScpFileInfo& fi, StringBuffer& refusal, SocketParams& sp, LogBase& log);
    bool openLocalFile(XString& path, const char* name, FileDataSource& src, ScpFileInfo& fi, LogBase& log);
    // The next item header (T, C, D or E line); nameIsPath as parseItemLine
    // takes it.
    bool receiveFileInfo(int channel, ScpFileInfo& fi, bool nameIsPath, SocketParams& sp, LogBase& log);
    // The header of the one file a single download asks for: 0 sent, then
    // a C line (a directory or an end line is refused).
    bool receiveFileHeader(int channel, ScpFileInfo& fi, SocketParams& sp, LogBase& log);
    // 0 sent, then the file's bytes and the sender's closing 0 byte.
    bool receiveFileBody(int channel, Output& out, bool resetProgress, ScpFileInfo& fi, SocketParams& sp,
                         LogBase& log);
    bool receiveFileData(int channel, Output& out, ScpFileInfo& fi, SocketParams& sp, LogBase& log);
    // The file's bytes into a new local file (replacing one), then its times
    // and mode.
    bool streamScpDataToFile(int channel, XString& localPath, ScpFileInfo& fi, SocketParams& sp, LogBase& log);
    // Both times become the modification time; the mode keeps its
    // permission bits under the umask, never setuid, setgid or sticky.
    static void applyTimesAndMode(XString& localPath, ScpFileInfo& fi, LogBase& log);
    bool uploadData(XString& remotePath, DataBuffer& data, ProgressEvent* progress, LogBase& log);
    bool uploadItem(XString& remotePath, DataSource& source, ScpFileInfo& fi, SocketParams& sp, LogBase& log);
    bool downloadData(XString& remotePath, DataBuffer& out, ProgressEvent* progress, LogBase& log);

    // ---- tree synchronisation (ClsScpSync.cpp) ----
    bool consumeRecursiveResponse(bool computeMode, int channel, int mode, bool recurse, XString& localRoot,
                                  long long& totalBytes, unsigned& numDirs, HashMap* remoteFiles, SocketParams& sp,
                                  LogBase& log);
    bool doRemoteTraverse(bool computeMode, XString& remoteDirRoot, XString& localRoot, int mode, bool recurse,
                          HashMap* remoteFiles, SocketParams& sp, LogBase& log);
    // Sending, leftOut counts the entries it named and left out.
    bool doLocalTraverse(bool computeMode, int channel, XString& localRoot, int mode, bool recurse,
                         HashMap* remoteFiles, SocketParams& sp, LogBase& log, int* leftOut = nullptr);
    bool recursiveUpload(XString& localRoot, XString& remoteBaseDir, int mode, bool recurse, HashMap* remoteFiles,
                         SocketParams& sp, LogBase& log, int& leftOut);
    void splitFilters(ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch);

    ClsSsh* m_ssh;
    XString m_syncMustMatch;
    XString m_syncMustNotMatch;
    StringBuffer m_syncedFiles;
};
