// The one place the library touches the file system by name: opening files
// in the modes the rest of the library needs, whole-file writes, copying,
// moving, deleting, directories, queries and temporary names. Paths are
// UTF-8; operations that say so turn backslashes into "/" first.
#pragma once

#include <cstdio>

class DataBuffer;
class LogBase;
class StringBuffer;
class XString;
class VornFileTime;
class VornHandle;

class FileSys {
public:
    virtual ~FileSys() {}

    // Open error codes: EPERM 1, ENOENT 2, EEXIST 4, EISDIR 5, ELOOP 6,
    // EMFILE 7, ENAMETOOLONG 8, ENFILE 9, ENODEV 10, ENOMEM 11, ENOSPC 12,
    // ENOTDIR 13, EOVERFLOW 14, EROFS 15, ETXTBSY 16, anything else 3.
    static int errnoToOpenError(int err);

    // ---- opening: a new handle (owned by the caller) or null ----
    static VornHandle* openFileLinux(XString& path, const char* mode, int& errCode, LogBase* log);
    static VornHandle* openForReadLinux(XString& path, int& errCode, LogBase* log);
    static VornHandle* openDirForReadLinux(XString& path, int& errCode, LogBase* log);
    static VornHandle* openDirForReadWriteLinux(XString& path, int& errCode, LogBase* log);
    static VornHandle* openForWriteLinux(XString& path, int& errCode, LogBase* log);
    static VornHandle* openForAppendLinux(XString& path, int& errCode, LogBase* log);
    // Read-write, created (0600) when missing, never truncated.
    static VornHandle* openFileLinuxRandomAccess(XString& path, int& errCode, LogBase* log);
    static VornHandle* openForReadWriteLinux(XString& path, bool unused, int& errCode, LogBase* log);

    // ---- opening into a caller's handle ----
    static bool OpenForRead3(VornHandle& h, XString& path, int& errCode, LogBase* log);
    static bool OpenDirForRead3(VornHandle& h, XString& path, int& errCode, LogBase* log);
    static bool OpenDirForReadWrite3(VornHandle& h, XString& path, int& errCode, LogBase* log);
    static bool OpenForAppend3(VornHandle& h, XString& path, int& errCode, LogBase* log);
    static bool OpenForWrite3(VornHandle& h, int unused, XString& path, int& errCode, LogBase* log);
    static bool OpenForWriteHidden3(VornHandle& h, XString& path, int& errCode, LogBase* log);
    static bool OpenForReadWrite3(VornHandle& h, XString& path, bool unused, int& errCode, LogBase* log);
    static bool checkOpenForRead(XString& path, LogBase* log);

    // ---- whole files and open files ----
    static bool writeFileX(XString& path, const char* data, unsigned int n, LogBase* log);
    static bool writeFileUtf8(const char* path, const char* data, unsigned int n, LogBase* log);
    static bool writeFileAnsi(const char* path, const char* data, unsigned int n, LogBase* log);
    static bool writeFileUtf8(const char* path, const DataBuffer& db, LogBase* log);
    // Writes db to a new file beside path and renames it over path once it
    // is complete, so that path holds either its old or its new content,
    // never a part. A file replaced keeps its permission bits.
    static bool replaceFileUtf8(const char* path, const DataBuffer& db, LogBase* log);
    static bool appendFileX(XString& path, const char* data, unsigned int n, LogBase* log);
    static bool writeFileWithHeaderX(XString& path, const char* header, unsigned int headerLen,
                                     const char* data, unsigned int dataLen, LogBase* log);
    static bool writeToOpenFile(VornHandle& h, const char* data, unsigned int n, LogBase* log);
    static bool WriteBytes(VornHandle& h, const unsigned char* data, unsigned int n, LogBase& log);
    static bool ReadBytes(VornHandle& h, unsigned int n, DataBuffer& out, LogBase& log);

    // ---- copying, moving, deleting, directories ----
    static bool copyFileX(XString& from, XString& to, bool failIfExists, LogBase* log);
    static bool moveFileX(XString& from, XString& to, LogBase* log);
    static bool moveFileUtf8(const char* from, const char* to, LogBase* log);
    static bool deleteFileX(XString& path, LogBase* log);
    static bool deleteFileUtf8(const char* path, LogBase* log);
    // A whole directory tree, or the files a wildcard path matches; both
    // report through the log only.
    static void deleteTreeUtf8(const char* dir, LogBase& log);
    static void deleteMatchingUtf8(const char* pathOrPattern, bool unused, LogBase& log);
    static bool deleteDir(XString& path, LogBase* log);
    // An existing entry counts as success.
    static bool createDirLinux(XString& path, LogBase* log);
    static bool setCurrentDirLinux(XString& path);
    static void getCurrentDirLinux(XString& out);
    static bool setPerm(const char* path, unsigned int mode, LogBase* log);

    // ---- queries ----
    // undecided: neither stat nor a trial open could tell.
    static bool fileExistsX(XString& path, bool& undecided, LogBase* log);
    static bool fileExistsUtf8(const char* path, LogBase* log);
    static bool IsExistingDirectory(XString& path, bool& statFailed, LogBase* log);
    // 0644 with ok false when stat fails.
    static unsigned int getUnixPerms(XString& path, LogBase* log, bool& ok);
    static unsigned int fileSizeX_32(XString& path, LogBase* log, bool& ok);
    static long long fileSizeX_64(XString& path, LogBase* log, bool& ok);
    static unsigned int fileSizeUtf8_32(const char* path, LogBase* log, bool& ok);
    static long long fileSizeUtf8_64(const char* path, LogBase* log, bool& ok);
    static bool GetFileLastModTimeGmt(XString& path, VornFileTime& t, LogBase* log);
    static bool GetFileCreateTimeGmt(XString& path, VornFileTime& t, LogBase* log);
    // 0 on failure.
    static unsigned int fileLastModUnix32(XString& path, LogBase* log);
    static bool setFileTimeGmt(XString& path, VornFileTime& t, LogBase* log);
    // The creation time cannot be set on this platform.
    static bool setFileTimeGmt_3(XString& path, VornFileTime& create, VornFileTime& access,
                                 VornFileTime& modify, LogBase* log);
    static int vn_utime(const char* path, unsigned int t);

    // ---- final part of a path ----
    static void getFinalFilenamePartLinuxUtf8(const char* path, XString& out);
    static void getFinalFilenamePartLinuxSb(const char* path, StringBuffer& out);

    // ---- temporary files ----
    // TMPDIR when set, not empty and shorter than 256 bytes, else "/var/tmp/";
    // read once per process, returned as it is.
    static void GetTemporaryPath(XString& out);
    // A name in dir of the form stem_XXXX.ext that does not exist yet; the
    // file itself is not created.
    static bool GetTempFilename3(XString& baseName, XString& dir, XString& out, LogBase& log);
    static bool GetTempFilename3Utf8(const char* baseName, const char* dir, StringBuffer& out, LogBase& log);
    static bool GetTempFilename2(XString& baseName, XString& out, LogBase& log);
    static bool GetTempFilename2Utf8(const char* baseName, StringBuffer& out, LogBase& log);
    static bool GetTemporaryFilename(XString& dir, XString& baseName, XString& out, LogBase& log);
    // Four characters from A-Z and 0-9.
    static void AppendRandomStr(StringBuffer& sb);
    // Chooses a new name and creates the file exclusively (0600) before
    // writing, so that no other process can slip a file or link in between.
    static bool WriteTempFile(XString& dir, XString& baseName, const char* data, unsigned int n,
                              XString& outPath, LogBase* log);

private:
    static bool copyFileLinux(XString& from, XString& to, bool failIfExists, LogBase* log);
    static int linuxCopyFile(const char* from, const char* to);
    static bool moveFileLinux(XString& from, XString& to, LogBase* log);
};
