// One open file for sequential reads, writes and seeks, plus one-call file
// and directory operations: whole-file reads and writes as bytes or text,
// copies, renames, deletions, tree deletion, file times, temporary names,
// byte-for-byte comparison, string replacement, and splitting a file into
// numbered parts and joining them again. Paths are UTF-8.
//
// No method takes the object lock: the object holds a single open file, so
// a caller sharing one object between threads serialises its calls.
#pragma once

#include "core/XString.h"
#include "frame/ClsBase.h"
#include "io/VornHandle.h"

class ClsDateTime;
class _vnCharset;
class DataBuffer;
class StringBuffer;

class ClsFileAccess : public ClsBase {
public:
    ClsFileAccess();
    ~ClsFileAccess() override;

    // Null when memory is exhausted.
    static ClsFileAccess* createNewCls();

    // ---- properties ----
    // The process working directory; empty when it cannot be read.
    void get_CurrentDir(XString& out);
    bool get_EndOfFile() const { return m_endOfFile; }
    // Open-error code of the last open call (0 = success).
    int get_FileOpenError() const { return m_fileOpenError; }
    void get_FileOpenErrorMsg(XString& out);

    // ---- the open file ----
    bool OpenForRead(XString& path);
    // Created or truncated.
    bool OpenForWrite(XString& path);
    // Positioned at 0; created when missing, never truncated.
    bool OpenForReadWrite(XString& path);
    // Reads anywhere, writes at the end; created when missing.
    bool OpenForAppend(XString& path);
    // Not available on this platform: closes the open file and fails.
    bool FileOpen(XString& path, unsigned long accessMode, unsigned long shareMode,
                  unsigned long createDisp, unsigned long attr);
    void FileClose();
    // Up to numBytes bytes; at the end of the file true with nothing read
    // and EndOfFile set. A count of 0 is true and leaves out untouched.
    bool FileRead(unsigned int numBytes, DataBuffer& out);
    bool FileWrite(const DataBuffer& data);
    // The text in the named charset, without a byte-order mark.
    bool AppendText(XString& text, XString& charset);
    bool AppendAnsi(XString& text);
    bool AppendUtf8BOM();
    bool AppendUnicodeBOM();
    // origin 2: end of file; 1: forward from the current position; else
    // absolute. The offset is unsigned 32 bits.
    bool FileSeek(unsigned int offset, unsigned int origin);

    // ---- whole files ----
    bool ReadEntireFile(XString& path, DataBuffer& out);
    bool WriteEntireFile(XString& path, const DataBuffer& data);
    // An empty charset means utf-8.
    bool ReadEntireTextFile(XString& path, XString& charset, XString& out);
    bool WriteEntireTextFile(XString& path, XString& text, XString& charset, bool includePreamble);
    // The bytes as "base64", "hex", "qp", "url" ... text; an unknown
    // encoding gives empty text.
    bool ReadBinaryToEncoded(XString& path, XString& encoding, XString& out);
    // 0 when the size cannot be read.
    unsigned int FileSize(XString& path);
    long long FileSize64(XString& path);

    // ---- tests and comparisons ----
    bool FileExists(XString& path);
    // 1 exists, 0 does not, -1 undecided.
    int FileExists3(XString& path);
    bool FileContentsEqual(XString& path1, XString& path2);

    // ---- files and directories ----
    bool FileCopy(XString& existingPath, XString& newPath, bool failIfExists);
    bool FileRename(XString& existingPath, XString& newPath);
    bool FileDelete(XString& path);
    bool DirCreate(XString& dirPath);
    bool DirEnsureExists(XString& dirPath);
    // Creates the missing directories of the file's parent.
    bool DirAutoCreate(XString& filePath);
    bool DirDelete(XString& dirPath);
    // Always true; failures are in the log.
    bool TreeDelete(XString& path);
    bool SetCurrentDir(XString& dirPath);
    // A name that does not exist yet; no file is created.
    bool GetTempFilename(XString& dirPath, XString& prefix, XString& out);
    bool SetLastModified(XString& path, ClsDateTime& dateTime);
    // The creation time cannot be applied on this platform.
    bool SetFileTimes(XString& path, ClsDateTime& createTime, ClsDateTime& lastAccessTime,
                      ClsDateTime& lastModTime);

    // ---- content operations ----
    // Number of replacements, -1 on failure.
    int ReplaceStrings(XString& path, XString& charset, XString& existingString,
                       XString& replacementString);
    // Parts prefix1.ext, prefix2.ext ... in destDir, partSize bytes each
    // (the last holds the rest).
    bool SplitFile(XString& fileToSplit, XString& partPrefix, XString& partExtension, int partSize,
                   XString& destDir);
    // Joins parts 1, 2, ... up to the first missing number.
    bool ReassembleFile(XString& partsDirPath, XString& partPrefix, XString& partExtension,
                        XString& reassembledFilename);

    // These change what a method frame writes or write into the log
    // themselves, so the log no longer holds a reusable frame.
    void put_VerboseLogging(bool verbose) override;
    void LogException(XString& text) override;
    void injectStatus(const char* contextName, bool success) override;
    void injectError(const char* contextName, const char* message) override;

    // The message for an open-error code.
    static const char* openErrorMessage(int code);
    // prefix + n + "." + extension, joined to dir.
    static void partFilePath(XString& dir, XString& prefix, XString& extension, unsigned n,
                             XString& out);

private:
    class MethodFrame;
    class ReusedFrame;

    bool openCommon(const char* methodName, XString& path, int how);
    bool writeOpen(const unsigned char* data, unsigned int n, LogBase& log);
    // The text in cs at the end of the open file; nothing when cs lacks a
    // character of it.
    bool appendConverted(XString& text, _vnCharset& cs);
    void setOpenErrorMsg();

    bool m_endOfFile;
    VornHandle m_file;
    int m_fileOpenError;
    XString m_fileOpenErrorMsg;
    // The method whose frame, with nothing else, the log holds now; null
    // when the log holds anything else.
    const char* m_cleanFrame;
};
