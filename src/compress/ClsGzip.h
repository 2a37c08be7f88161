// The object behind the public Gzip class: single-member gzip data (RFC
// 1952) written from files, buffers and text, gzip data read back (one
// member or several concatenated ones) with each member's CRC-32 and ISIZE
// checked, the header fields of the last member written or read as
// properties, .tar.gz unpacking and XFDL forms. Every operation holds the
// object lock for its whole run.
//
// The file forms stream: memory stays bounded whatever the data expands to.
// The memory forms hold their whole result in one byte buffer, which cannot
// grow past 4 GB - 1; a result that would is refused ("Memory allocation
// failed." in the log) with what fitted left in the buffer.
#pragma once

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "io/VornFileTime.h"

class ClsDateTime;
class DataSource;
class LogBase;
class Output;
class ProgressEvent;
class ProgressMonitor;
class VornSysTime;

class ClsGzip : public ClsBase {
public:
    ClsGzip();
    ~ClsGzip() override;

    ClsGzip(const ClsGzip&) = delete;
    ClsGzip& operator=(const ClsGzip&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ClsGzip* createNewCls();

    // ---- properties ----
    // 0..9 (6): below 0 is stored as 0, above 9 as 9.
    int get_CompressionLevel() const { return m_compressionLevel; }
    void put_CompressionLevel(int level);
    void get_Filename(XString& out);
    void put_Filename(XString& v);
    void get_Comment(XString& out);
    void put_Comment(XString& v);
    // Replaces out with a copy of the header's extra field.
    void get_ExtraData(DataBuffer& out);
    void put_ExtraData(const DataBuffer& v);
    // Local time; setting it marks it for the next header written.
    void get_LastMod(VornSysTime& out);
    void put_LastMod(VornSysTime& v);
    void get_LastModStr(XString& out);
    void put_LastModStr(XString& v);
    bool get_UseCurrentDate() const { return m_useCurrentDate; }
    void put_UseCurrentDate(bool v) { m_useCurrentDate = v; }

    // ---- files and memory ----
    bool CompressFile(XString& inPath, XString& destPath, ProgressEvent* progress);
    bool CompressFile2(XString& inPath, XString& embeddedFilename, XString& destPath,
                       ProgressEvent* progress);
    bool CompressFileToMem(XString& inPath, DataBuffer& out, ProgressEvent* progress);
    bool CompressMemToFile(const DataBuffer& in, XString& destPath, ProgressEvent* progress);
    bool CompressMemory(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress);
    bool UncompressFile(XString& inPath, XString& destPath, ProgressEvent* progress);
    bool UncompressFileToMem(XString& inPath, DataBuffer& out, ProgressEvent* progress);
    bool UncompressMemToFile(const DataBuffer& in, XString& destPath, ProgressEvent* progress);
    bool UncompressMemory(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress);
    bool ExamineFile(XString& path);
    bool ExamineMemory(const DataBuffer& in);
    bool ReadFile(XString& path, DataBuffer& out);
    bool WriteFile(XString& path, const DataBuffer& in);
    // A new date object holding LastMod (local time); null on failure.
    ClsDateTime* GetDt();
    bool SetDt(ClsDateTime& dt);

    // ---- text, encoded text, tar.gz, XFDL ----
    bool CompressString(XString& text, XString& charset, DataBuffer& out, ProgressEvent* progress);
    bool CompressStringToFile(XString& text, XString& charset, XString& destPath,
                              ProgressEvent* progress);
    bool UncompressString(const DataBuffer& in, XString& charset, XString& out, ProgressEvent* progress);
    bool UncompressFileToString(XString& inPath, XString& charset, XString& out,
                                ProgressEvent* progress);
    bool CompressStringENC(XString& text, XString& charset, XString& encoding, XString& out);
    bool UncompressStringENC(XString& text, XString& charset, XString& encoding, XString& out);
    bool DeflateStringENC(XString& text, XString& charset, XString& encoding, XString& out);
    bool InflateStringENC(XString& text, XString& charset, XString& encoding, XString& out);
    bool Encode(const DataBuffer& in, XString& encoding, XString& out);
    bool Decode(XString& text, XString& encoding, DataBuffer& out);
    bool UnTarGz(XString& tgzPath, XString& untarDir, bool noAbsolute, ProgressEvent* progress);
    bool XfdlToXml(XString& xfdl, XString& xml);

    // ---- the gzip reader ----
    // Reads every member of src into out (or, with out null, into a file
    // named after the stored name or the source path); with headerOnly only
    // the first member's header. mtime receives the last header's MTIME.
    // True when the first member was read and every member that followed
    // was whole; trailing bytes that hold no further member are ignored.
    bool unGzip(DataSource& src, Output* out, unsigned int& mtime, bool headerOnly, LogBase& log,
                ProgressMonitor* pm);
    bool uncompressMemory(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    // One member from src with the object's header settings.
    bool gzip(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);

    bool compressStringENC(XString& text, XString& charset, XString& encoding, XString& out,
                           LogBase& log, ProgressMonitor* pm);
    bool uncompressStringENC(XString& text, XString& charset, XString& encoding, XString& out,
                             LogBase& log, ProgressMonitor* pm);
    bool unTarGz(DataSource& src, XString& untarDir, bool noAbsolute, LogBase& log,
                 ProgressMonitor* pm);
    bool unAscGzip(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);
    bool decodeUuBase64Gz(XString& text, DataBuffer& out, LogBase& log, ProgressMonitor* pm);

private:
    // One member: 0 failed, 1 read and no more data follows, 2 read and more
    // data follows. outPtr is the caller's output, or the file made for
    // member 0 when ownFile is set.
    int unGzip2(int index, DataSource& src, Output*& outPtr, bool& ownFile, unsigned int& mtime,
                bool headerOnly, LogBase& log, ProgressMonitor* pm);
    bool openNamedOutput(Output*& outPtr, LogBase& log);
    void setTimesFromMtime(bool ok, unsigned int mtime, LogBase& log);
    bool compressFromFile(const char* method, XString& inPath, XString* embedded, XString* destPath,
                          DataBuffer* outBytes, ProgressEvent* progress);
    // unGzip into out (null: a file the reader names), then the output
    // file's times from the header when asked.
    bool uncompressToTarget(LogBase& log, DataSource& src, Output* out, ProgressMonitor* pm,
                            bool setTimes);
    bool textToBytes(XString& text, XString& charset, DataBuffer& out, LogBase& log);
    static void bytesToText(DataBuffer& bytes, XString& charset, XString& out, LogBase& log);

    DataBuffer m_extraData;
    XString m_filename;
    XString m_comment;
    VornFileTime m_lastMod;
    int m_compressionLevel;
    bool m_useCurrentDate;
    bool m_lastModSet;
    XString m_sourcePath;
    XString m_lastOutputPath;
};
