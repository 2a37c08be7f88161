// The TAR implementation object: reading and extracting gnu, ustar and pax
// archives (.tar, and .tar.gz, .tar.bz2, .tar.Z through the streaming
// extractor), XML listings, and writing archives of single files and
// directory trees as .tar, .tar.gz and .tar.bz2. It is also an Output:
// bytes written to it are a tar stream extracted on the fly, which is how
// the compression classes unpack .tar.gz and .tar.Z files.
//
// Extraction never writes outside UntarFromDir: leading "/" are removed from
// every entry path, an entry with a ".." segment is passed over, links and
// special files become regular files (no link is ever created), and an entry
// whose path runs through an existing symbolic link below UntarFromDir is
// passed over.
//
// Writing stores symbolic links met in a directory tree as links (never
// followed), never writes an entry whose path would leave the extraction
// directory, and fails rather than write data that no longer matches the
// size in its header.
#pragma once

#include <cstdint>

#include <functional>

#include "archive/TarHeader.h"
#include "compress/ZipCRC.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "io/Output.h"

class DataSource;
class OutputFile;
class TarSparseOutput;
class VornBzip2;
class VornDeflate;
class ProgressEvent;
class ProgressMonitor;
class VornFileTime;
class vnFileInfo;

class ClsTar : public ClsBase, public Output {
public:
    // The data of a long-name or pax record is held in memory; larger ones
    // are refused.
    static constexpr int64_t kMaxRecordSize = 100000;
    static constexpr int64_t kMaxStreamingRecordSize = 1000000;

    ClsTar();
    ~ClsTar() override;

    ClsTar(const ClsTar&) = delete;
    ClsTar& operator=(const ClsTar&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsTar* createNewCls();

    // ---- properties ----
    // "gnu" (default), "ustar" or "pax"; "posix" means pax, "star" ustar,
    // anything else gnu. ustar fails an entry whose path of 101 to 255
    // bytes has no "/" to split it at (prefix 155 bytes, name 100).
    void get_WriteFormat(XString& out);
    void put_WriteFormat(XString& v);
    // Charset of the names inside archives being read ("utf-8").
    void get_Charset(XString& out);
    void put_Charset(XString& v);
    // Prepended to every path written; trailing "/" are removed.
    void get_DirPrefix(XString& out);
    void put_DirPrefix(XString& v);
    void get_UserName(XString& out);
    void put_UserName(XString& v);
    void get_GroupName(XString& out);
    void put_GroupName(XString& v);
    int get_UserId() const { return m_userId; }
    void put_UserId(int v) { m_userId = v; }
    int get_GroupId() const { return m_groupId; }
    void put_GroupId(int v) { m_groupId = v; }
    int get_FileMode() const { return m_fileMode; }
    void put_FileMode(int v) { m_fileMode = v; }
    int get_DirMode() const { return m_dirMode; }
    void put_DirMode(int v) { m_dirMode = v; }
    int get_ScriptFileMode() const { return m_scriptFileMode; }
    void put_ScriptFileMode(int v) { m_scriptFileMode = v; }
    // Where archives are extracted ("." by default).
    void get_UntarFromDir(XString& out);
    void put_UntarFromDir(XString& v);
    bool get_NoAbsolutePaths() const { return m_noAbsolutePaths; }
    void put_NoAbsolutePaths(bool v) { m_noAbsolutePaths = v; }
    bool get_UntarDiscardPaths() const { return m_untarDiscardPaths; }
    void put_UntarDiscardPaths(bool v) { m_untarDiscardPaths = v; }
    int get_UntarMaxCount() const { return m_untarMaxCount; }
    void put_UntarMaxCount(int v) { m_untarMaxCount = v; }
    bool get_UntarCaseSensitive() const { return m_caseSensitive; }
    void put_UntarCaseSensitive(bool v) { m_caseSensitive = v; }
    bool get_MatchCaseSensitive() const { return m_caseSensitive; }
    void put_MatchCaseSensitive(bool v) { m_caseSensitive = v; }
    void get_MustMatch(XString& out);
    void put_MustMatch(XString& v);
    void get_UntarMatchPattern(XString& out) { get_MustMatch(out); }
    void put_UntarMatchPattern(XString& v) { put_MustMatch(v); }
    void get_MustNotMatch(XString& out);
    void put_MustNotMatch(XString& v);
    bool get_SuppressOutput() const { return m_suppressOutput; }
    void put_SuppressOutput(bool v) { m_suppressOutput = v; }
    bool get_CaptureXmlListing() const { return m_captureXmlListing; }
    void put_CaptureXmlListing(bool v) { m_captureXmlListing = v; }
    void get_XmlListing(XString& out);
    void put_XmlListing(XString& v);
    bool get_UntarDebugLog() const { return m_untarDebugLog; }
    void put_UntarDebugLog(bool v) { m_untarDebugLog = v; }
    int get_NumDirRoots();

    // ---- writing ----
    // A file (or a directory, written without its contents) added under its
    // final name; not checked until an archive is written.
    bool AddFile(XString& path);
    // A directory whose tree is written with paths relative to it.
    bool AddDirRoot(XString& path);
    bool GetDirRoot(int index, XString& out);
    bool WriteTar(XString& path, ProgressEvent* progress);
    bool WriteTarGz(XString& path, ProgressEvent* progress);
    bool WriteTarBz2(XString& path, ProgressEvent* progress);

    // ---- reading ----
    // Entry counts, -1 on failure.
    int Untar(XString& tarPath, ProgressEvent* progress);
    int UntarFromMemory(const DataBuffer& tarData, ProgressEvent* progress);
    // Reads every header without extracting.
    bool VerifyTar(XString& tarPath, ProgressEvent* progress);
    bool UntarGz(XString& path, ProgressEvent* progress);
    bool UntarBz2(XString& path, ProgressEvent* progress);
    bool UntarZ(XString& path, ProgressEvent* progress);
    // Every header, long-name and pax records included, as XML.
    bool ListXml(XString& tarPath, XString& xml, ProgressEvent* progress);
    // The data of the first entry that matches the pattern, appended to out.
    bool UntarFirstMatchingToMemory(const DataBuffer& tarData, XString& pattern, DataBuffer& out);

    // ---- streaming untar: the Output face ----
    void BeginStreamingUntar(LogBase& log);
    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;
    bool StreamingUntarNext(const unsigned char* data, unsigned int n, bool& ended,
                            ProgressMonitor* pm, LogBase& log);
    // Drains what is buffered and closes the open file; false when the
    // archive was cut short or an earlier block failed.
    bool FinishStreamingUntar(ProgressMonitor* pm, LogBase& log);
    // The stream's success once it ended: false too when a member was left
    // unwritten for safety.
    bool streamingResult(LogBase& log);

    // ---- internal ----
    // srcSize: the source's length, -1 when not known.
    int _untar(DataSource& src, int64_t srcSize, bool extract, LogBase& log, ProgressMonitor* pm,
               ProgressEvent* progress);
    bool unTarGz(DataSource& src, ProgressMonitor* pm, LogBase& log);
    // sparse: the member's header when its data is a sparse file's
    // segments (size is then the stored size).
    bool extractToFile(DataSource& src, XString& localPath, VornFileTime* created,
                       VornFileTime* accessed, VornFileTime* modified, int64_t size, char* buf,
                       unsigned int bufSize, LogBase& log, ProgressMonitor* pm,
                       const TarHeader* sparse = nullptr);
    // The member's stored data into out as the file it stands for (a sparse
    // member expanded; file, when out is one, makes holes by seeking).
    bool copyEntryData(DataSource& src, const TarHeader& h, Output& out, OutputFile* file, char* buf,
                       unsigned int bufSize, ProgressMonitor* pm, LogBase& log);

    // One header block of the pull-mode readers: a long-name, long-link or
    // pax record (its data read and held for the header that follows), a
    // global pax header, volume label or ACL record (passed over), an entry
    // (merged with the records before it, a GNU sparse header's extension
    // blocks read), or the end: the end blocks, or the end of a source of
    // srcSize bytes (-1 when not known) right after a complete member. With
    // a listing, each record is appended to it as its own <entry>, and the
    // raw fields of every header when the log is verbose.
    enum HeaderStep { kStepFailed, kStepEnd, kStepRecord, kStepEntry };
    HeaderStep readHeaderStep(DataSource& src, int64_t srcSize, int64_t& pos, char& prev, TarHeader& held,
                              TarHeader& next, DataBuffer& record, LogBase& log, XString* listing = nullptr);
    // The extension blocks after an old GNU sparse header; pos passes them.
    bool readSparseExtensions(DataSource& src, int64_t& pos, TarHeader& h, LogBase& log);
    bool excludeByMatch(XString& path, LogBase& log);
    void setMatchPatternExactFlags();
    bool _untarFirstMatchingToOutput(DataSource& src, int64_t srcSize, XString& pattern, Output& out, LogBase& log,
                                     bool logDetails, ProgressMonitor* pm);
    void xmlListingInit();
    void xmlListingFinish();

    // The entry path (matching sees it) and the local path of a header; false
    // when the entry must not be extracted (a ".." segment, an empty path for
    // a file, a path through a symbolic link below UntarFromDir).
    bool entryPaths(const TarHeader& h, bool discardPaths, XString& entryPath, XString& localPath,
                    LogBase& log);

    // ---- the writer ----
    bool writeTarToOutput(Output& out, ProgressMonitor* pm, LogBase& log, ProgressEvent* progress);
    // One entry from its local path; fromTree: a symbolic link is stored as
    // a link (else it is followed).
    bool writeFileToOutput(XString& localPath, XString& pathInTar, ProgressMonitor* pm, LogBase& log,
                           ProgressEvent* progress, bool fromTree = false);
    // Exactly size bytes of the source; a source that ends before them is
    // padded with zeros to the size the header gave (short set), so later
    // entries stay where the headers put them. False when writing fails.
    bool copySourceToOutput(DataSource& src, int64_t size, bool& shortRead, ProgressMonitor* pm, LogBase& log);
    int64_t calcTotalProgressForWrite(LogBase& log, ProgressMonitor* pm);
    bool beginGzip(XString& path, Output& out, ProgressMonitor* pm, LogBase& log);
    bool endGzip(Output& out, unsigned int crc, unsigned int size32);

    // ---- header builders of the writer ----
    // The sink archive bytes are written to (not owned); null for none.
    void setWriteSink(Output* sink) { m_writeSink = sink; }
    bool writeOut_pm(const unsigned char* data, unsigned int n, ProgressMonitor* pm, LogBase& log);
    bool writeTarHeaderToOutput(XString& pathInTar, vnFileInfo& info, ProgressMonitor* pm,
                                LogBase& log);
    // The same for a symbolic link to linkName (null: not a link).
    bool writeEntryHeader(XString& pathInTar, vnFileInfo& info, const StringBuffer* linkName,
                          ProgressMonitor* pm, LogBase& log);
    bool writeLongFilenameToOutput(XString& pathInTar, vnFileInfo& info, ProgressMonitor* pm,
                                   LogBase& log);
    bool writePaxHeaderToOutput(XString& pathInTar, vnFileInfo& info, ProgressMonitor* pm,
                                LogBase& log);
    static bool splitPathForTar(XString& path, XString& name, XString& prefix, LogBase& log);
    static uint32_t computeHeaderChecksum(const unsigned char* block);
    static bool numToBase256(int64_t value, char* field, int len);
    static bool base256ToNum(int64_t& value, const char* field, int len);

private:
    bool streamingUntarInner(const unsigned char* data, unsigned int n, bool& ended,
                             ProgressMonitor* pm, LogBase& log);
    bool streamingNewHeader(LogBase& log);
    // The current entry's data passes to a sink that drops it.
    bool streamingDiscard(int64_t size);
    void streamingFinishEntry(const char* sizeName, const char* padName, LogBase& log);
    void deleteStreamSink();
    int untarFile(const char* method, XString& tarPath, bool extract, ProgressEvent* progress);
    bool untarCompressed(const char* method, int kind, XString& path, ProgressEvent* progress);
    // Entry kinds of the header builders.
    static constexpr int kEntryFile = 0;
    static constexpr int kEntryDir = 1;
    static constexpr int kEntryLink = 2;
    void fillHeaderFields(unsigned char* block, int kind, bool isScript, int64_t size, int64_t mtime,
                          bool longNameBlock);
    bool writePadded(const unsigned char* data, unsigned int n, ProgressMonitor* pm, LogBase& log);
    bool writeLongRecordToOutput(char type, const char* text, unsigned int len, ProgressMonitor* pm,
                                 LogBase& log);
    bool writePaxRecordsToOutput(XString& pathInTar, vnFileInfo& info, const StringBuffer& records,
                                 ProgressMonitor* pm, LogBase& log);

    // Compressors of the write routine.
    static constexpr int kCompressNone = 0;
    static constexpr int kCompressDeflate = 1;
    static constexpr int kCompressBzip2 = 2;
    bool writeArchive(const char* method, int compressKind, XString& path, ProgressEvent* progress);
    bool compressOut(const unsigned char* data, unsigned int n, ProgressMonitor* pm, LogBase& log);
    // Walks one directory root; visit(fullPath, relativePath, isDir, isLink,
    // size) returns false to stop; FIFOs, devices and sockets are visited
    // too (neither directory nor link). The directories that could not be
    // read are appended to unreadable when it is given. False when the root
    // cannot be read or the walk stopped.
    bool walkDirRoot(XString& root, LogBase& log,
                     const std::function<bool(XString&, XString&, bool, bool, int64_t)>& visit,
                     ExtPtrArraySb* unreadable = nullptr);
    // The path in the archive of a single file's name or a tree entry's
    // relative path: DirPrefix first.
    void pathInArchive(XString& rel, XString& out);

    // ---- properties ----
    XString m_writeFormat;
    bool m_formatGnu;
    bool m_formatPax;
    bool m_formatUstar;
    XString m_charset;
    XString m_dirPrefix;
    XString m_userName;
    XString m_groupName;
    int m_userId;
    int m_groupId;
    int m_fileMode;
    int m_dirMode;
    int m_scriptFileMode;
    XString m_untarFromDir;
    bool m_noAbsolutePaths;
    bool m_untarDiscardPaths;
    int m_untarMaxCount;
    bool m_caseSensitive;
    XString m_mustMatch;
    XString m_mustNotMatch;
    bool m_mustMatchExact;
    bool m_mustNotMatchExact;
    bool m_suppressOutput;
    bool m_captureXmlListing;
    XString m_xmlListing;
    bool m_untarDebugLog;

    // ---- input lists and write state ----
    ExtPtrArraySb m_singleFiles;
    ExtPtrArraySb m_dirRoots;
    Output* m_writeSink;
    bool m_compressing;
    bool m_firstBlock;
    bool m_finalBlock;
    int m_compressKind;
    uint64_t m_totalUncompressed;
    bool m_crcOn;
    ZipCRC m_writeCrc;
    VornDeflate* m_deflate;
    VornBzip2* m_bzip2;
    DataBuffer m_compressed;
    // The archive file being written, never added to itself.
    bool m_haveArchiveId;
    uint64_t m_archiveDev;
    uint64_t m_archiveIno;
    // What the current write left out (each named in the log) and the
    // files that changed while they were read: the archive is complete, but
    // not the tree it was given.
    int m_numLeftOut = 0;
    int m_numChanged = 0;

    // ---- streaming state ----
    DataBuffer m_streamIn;
    unsigned int m_streamInPos;        // consumed bytes at the front of m_streamIn
    Output* m_streamSink;
    OutputFile* m_streamFile;
    // A sparse member's sink (also m_streamSink), over m_streamFile.
    TarSparseOutput* m_streamSparse;
    // An old GNU sparse header waits for its extension blocks.
    bool m_streamSparseExt;
    int64_t m_expectedSize;
    int64_t m_bytesLeft;
    int64_t m_bytesWritten;
    unsigned int m_paddingLeft;
    char m_prevTypeflag;
    DataBuffer m_recordBuf;
    TarHeader m_streamHeader;
    bool m_streamFinished;
    bool m_streamSuccess;
    // A member was left unwritten for safety: the stream fails at its end.
    bool m_streamDeclined;
    // The end blocks were seen.
    bool m_streamEndBlock;
};
