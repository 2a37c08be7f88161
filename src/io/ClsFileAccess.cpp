#include "io/ClsFileAccess.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/Logger.h"
#include "io/ClsDateTime.h"
#include "io/DirAutoCreate.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"
#include "io/OutputFile.h"
#include "io/VornFileTime.h"
#include "io/vnFilePath.h"

namespace {

enum OpenHow { kOpenRead, kOpenWrite, kOpenReadWrite, kOpenAppend };

// Sizes of the split copy buffer, tried in turn when memory is short.
constexpr unsigned kSplitBufSizes[] = {200000, 50000, 20000};
constexpr unsigned kCompareChunk = 16384;

// The part-name pieces lose blanks, tabs, CR and LF at both ends.
std::string trimBlanks(const char* s)
{
    std::string t(s ? s : "");
    const char* ws = " \t\r\n";
    size_t b = t.find_first_not_of(ws);
    if (b == std::string::npos)
        return std::string();
    size_t e = t.find_last_not_of(ws);
    return t.substr(b, e - b + 1);
}

// Owns a heap buffer allocated without throwing.
class ByteBlock {
public:
    explicit ByteBlock(unsigned n) : m_p(new (std::nothrow) unsigned char[n]) {}
    ~ByteBlock() { delete[] m_p; }
    ByteBlock(const ByteBlock&) = delete;
    ByteBlock& operator=(const ByteBlock&) = delete;
    unsigned char* get() const { return m_p; }

private:
    unsigned char* m_p;
};

// Closes a part or joined file. Bytes still buffered reach the disk only
// here, so a full disk shows up as a failed flush, not as success.
bool closeOutput(OutputFile* out, LogBase& log)
{
    FILE* fp = out->getHandle().getFp();
    bool ok = fp && std::fflush(fp) == 0 && !std::ferror(fp);
    if (!ok)
        log.LogError("Failed to write output file.");
    delete out;
    return ok;
}

}  // namespace

// The frame of every method but FileRead and FileWrite: a new log, which
// also means the log no longer holds a reusable frame.
class ClsFileAccess::MethodFrame {
public:
    MethodFrame(ClsFileAccess* obj, const char* name) : m_ctx((obj->m_cleanFrame = nullptr, obj), name) {}

private:
    LogContextExitor m_ctx;
};

// The frame of FileRead and FileWrite, which a copy loop calls tens of
// thousands of times. When the log already holds exactly what this call
// would leave in it (the previous call of the same method logged nothing
// but its entry lines, and neither verbose logging nor a debug log file
// would record more), the log is left as it is; the frame is written only
// when the call logs something. Otherwise the frame is written at once.
class ClsFileAccess::ReusedFrame : public LogBase {
public:
    ReusedFrame(ClsFileAccess& obj, const char* name) : m_obj(obj), m_name(name), m_open(false), m_touched(false)
    {
        Logger& log = obj.m_log;
        m_quiet = !log.m_verbose && !log.m_debugLogFilePath;
        if (!m_quiet || obj.m_cleanFrame != name)
            open();
        m_verbose = log.m_verbose;
    }
    ~ReusedFrame() override
    {
        if (m_open)
            m_obj.m_log.LeaveContext();
        m_obj.m_cleanFrame = (m_quiet && !m_touched) ? m_name : nullptr;
    }
    ReusedFrame(const ReusedFrame&) = delete;
    ReusedFrame& operator=(const ReusedFrame&) = delete;

    void getXml(StringBuffer& out) override { m_obj.m_log.getXml(out); }
    void getHtml(StringBuffer& out) override { m_obj.m_log.getHtml(out); }
    void getText(StringBuffer& out) override { m_obj.m_log.getText(out); }
    bool SaveXML(bool flag, const char* path) override { return m_obj.m_log.SaveXML(flag, path); }
    bool LogError(const char* message) override { return touch().LogError(message); }
    bool LogInfo(const char* message) override { return touch().LogInfo(message); }
    bool LogXml(const char* xml) override { return touch().LogXml(xml); }
    bool ClearLog() override { return touch().ClearLog(); }
    bool EnterContext(const char* name, bool timed) override { return touch().EnterContext(name, timed); }
    bool LeaveContext() override { return touch().LeaveContext(); }
    bool LogData(const char* name, const char* value) override { return touch().LogData(name, value); }

private:
    void open()
    {
        m_obj.enterContextBase(m_name);
        m_open = true;
    }
    Logger& touch()
    {
        if (!m_open)
            open();
        m_touched = true;
        return m_obj.m_log;
    }

    ClsFileAccess& m_obj;
    const char* m_name;
    bool m_open;
    bool m_touched;
    bool m_quiet;
};

ClsFileAccess::ClsFileAccess() : m_endOfFile(false), m_fileOpenError(0), m_cleanFrame(nullptr) {}

void ClsFileAccess::put_VerboseLogging(bool verbose)
{
    m_cleanFrame = nullptr;
    ClsBase::put_VerboseLogging(verbose);
}

void ClsFileAccess::LogException(XString& text)
{
    m_cleanFrame = nullptr;
    ClsBase::LogException(text);
}

void ClsFileAccess::injectStatus(const char* contextName, bool success)
{
    m_cleanFrame = nullptr;
    ClsBase::injectStatus(contextName, success);
}

void ClsFileAccess::injectError(const char* contextName, const char* message)
{
    m_cleanFrame = nullptr;
    ClsBase::injectError(contextName, message);
}

ClsFileAccess::~ClsFileAccess()
{
    m_file.closeHandle();
}

ClsFileAccess* ClsFileAccess::createNewCls()
{
    return new (std::nothrow) ClsFileAccess();
}

const char* ClsFileAccess::openErrorMessage(int code)
{
    // Texts are the library's own, including their trailing blanks.
    static const char* const kMessages[] = {
        "Success.",
        "Access denied.",
        "File not found.",
        "General (non-specific) open error.",
        "File aleady exists.",
        "Path refers to a directory and the access requested involves writing",
        "Too many symbolic links were encountered in resolving path.",
        "The process already has the maximum number of files open.",
        "Pathname is too long.",
        "The system limit on the total number of open files has been reached. ",
        "Pathname refers to a device special file and no corresponding device exists.",
        "Insufficient kernel memory was available. ",
        "Pathname was to be created but the device containing pathname has no room for the new file. ",
        "A component used as a directory in pathname is not, in fact, a directory.",
        "Pathname refers to a regular file, too large to be opened",
        "Pathname refers to a file on a read-only filesystem and write access was requested. ",
        "Pathname refers to an executable image which is currently being executed and write access was "
        "requested. ",
    };
    if (code < 0 || code >= (int)(sizeof(kMessages) / sizeof(kMessages[0])))
        return "Unknown file open error.";
    return kMessages[code];
}

void ClsFileAccess::partFilePath(XString& dir, XString& prefix, XString& extension, unsigned n,
                                 XString& out)
{
    std::string ext = extension.getUtf8();
    if (!ext.empty() && ext[0] == '.')
        ext.erase(0, 1);
    std::string name = trimBlanks(prefix.getUtf8());
    name += std::to_string(n);
    name += '.';
    name += trimBlanks(ext.c_str());
    XString xName;
    xName.setFromUtf8(name.c_str());
    _vnFilePath::CombineDirAndFilename(dir, xName, out);
}

// ---------------------------------------------------------------------------
// Properties

void ClsFileAccess::get_CurrentDir(XString& out)
{
    out.clear();
    FileSys::getCurrentDirLinux(out);
}

void ClsFileAccess::get_FileOpenErrorMsg(XString& out)
{
    out.copyFromX(m_fileOpenErrorMsg);
}

void ClsFileAccess::setOpenErrorMsg()
{
    m_fileOpenErrorMsg.setFromUtf8(openErrorMessage(m_fileOpenError));
}

// ---------------------------------------------------------------------------
// The open file

bool ClsFileAccess::openCommon(const char* methodName, XString& path, int how)
{
    MethodFrame ctx(this, methodName);
    LogBase& log = m_log;
    m_fileOpenError = 0;
    m_fileOpenErrorMsg.clear();
    m_file.closeHandle();
    m_endOfFile = false;

    int errCode = 0;
    bool ok = false;
    switch (how) {
    case kOpenRead:
        ok = FileSys::OpenForRead3(m_file, path, errCode, &log);
        break;
    case kOpenWrite:
        ok = FileSys::OpenForWrite3(m_file, 0, path, errCode, &log);
        break;
    case kOpenReadWrite:
        ok = FileSys::OpenForReadWrite3(m_file, path, false, errCode, &log);
        break;
    default:
        ok = FileSys::OpenForAppend3(m_file, path, errCode, &log);
        break;
    }
    m_fileOpenError = ok ? 0 : errCode;
    setOpenErrorMsg();
    logSuccessFailure(ok);
    return ok;
}

bool ClsFileAccess::OpenForRead(XString& path)
{
    return openCommon("OpenForRead", path, kOpenRead);
}

bool ClsFileAccess::OpenForWrite(XString& path)
{
    return openCommon("OpenForWrite", path, kOpenWrite);
}

bool ClsFileAccess::OpenForReadWrite(XString& path)
{
    return openCommon("OpenForReadWrite", path, kOpenReadWrite);
}

bool ClsFileAccess::OpenForAppend(XString& path)
{
    return openCommon("OpenForAppend", path, kOpenAppend);
}

bool ClsFileAccess::FileOpen(XString&, unsigned long, unsigned long, unsigned long, unsigned long)
{
    m_file.closeHandle();
    m_endOfFile = false;
    m_fileOpenError = 0;
    m_fileOpenErrorMsg.clear();
    MethodFrame ctx(this, "FileOpen");
    m_log.LogError("Not implemented for Linux.");
    return false;
}

void ClsFileAccess::FileClose()
{
    m_file.closeHandle();
    m_endOfFile = false;
}

bool ClsFileAccess::FileRead(unsigned int numBytes, DataBuffer& out)
{
    ReusedFrame frame(*this, "FileRead");
    LogBase& log = frame;
    if (numBytes == 0) {
        log.LogError("Requested number of bytes is zero");
        return true;
    }
    out.clear();
    // The room is exactly the count asked for (no added slack that could
    // wrap a count near 4 GiB), and the read never asks for more.
    if (!out.ensureBuffer(numBytes) || !out.getData2()) {
        log.MemoryAllocFailed(1085, numBytes);
        return false;
    }
    unsigned int got = 0;
    bool eof = false;
    m_endOfFile = false;
    bool ok = m_file.readBytesToBuf32(out.getData2(), numBytes, got, eof, &log);
    m_endOfFile = eof;
    out.setDataSize_CAUTION(got);
    return ok;
}

bool ClsFileAccess::writeOpen(const unsigned char* data, unsigned int n, LogBase& log)
{
    if (!m_file.isHandleOpen()) {
        log.LogError("File not open");
        return false;
    }
    return FileSys::writeToOpenFile(m_file, reinterpret_cast<const char*>(data), n, &log);
}

bool ClsFileAccess::FileWrite(const DataBuffer& data)
{
    ReusedFrame frame(*this, "FileWrite");
    return writeOpen(data.getData2(), data.getSize(), frame);
}

bool ClsFileAccess::AppendText(XString& text, XString& charset)
{
    MethodFrame ctx(this, "AppendText");
    _vnCharset cs;
    cs.setByName(charset.getUtf8());
    return appendConverted(text, cs);
}

bool ClsFileAccess::appendConverted(XString& text, _vnCharset& cs)
{
    // Text the charset cannot hold whole is not appended in part.
    DataBuffer bytes;
    if (!text.getConvertedExact(cs, false, bytes, m_log))
        return false;
    return writeOpen(bytes.getData2(), bytes.getSize(), m_log);
}

bool ClsFileAccess::AppendAnsi(XString& text)
{
    MethodFrame ctx(this, "AppendAnsi");
    _vnCharset cs;
    cs.setByCodePage((int)Psdk::getAnsiCodePage());
    return appendConverted(text, cs);
}

bool ClsFileAccess::AppendUtf8BOM()
{
    MethodFrame ctx(this, "AppendUtf8BOM");
    static const unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
    return writeOpen(kBom, 3, m_log);
}

bool ClsFileAccess::AppendUnicodeBOM()
{
    MethodFrame ctx(this, "AppendUnicodeBOM");
    static const unsigned char kBom[] = {0xFF, 0xFE};
    return writeOpen(kBom, 2, m_log);
}

bool ClsFileAccess::FileSeek(unsigned int offset, unsigned int origin)
{
    MethodFrame ctx(this, "FileSeek");
    LogBase& log = m_log;
    if (origin == 2)
        return m_file.setFilePointerToEnd(&log);
    // Widened without sign: a relative seek only moves forward.
    long long off = (long long)(unsigned long long)offset;
    if (origin == 1)
        return m_file.setFilePointerRelative(off, &log);
    return m_file.setFilePointerAbsolute(off, &log);
}

// ---------------------------------------------------------------------------
// Whole files

bool ClsFileAccess::ReadEntireFile(XString& path, DataBuffer& out)
{
    MethodFrame ctx(this, "ReadEntireFile");
    return out.loadFileX(path, &m_log);
}

bool ClsFileAccess::WriteEntireFile(XString& path, const DataBuffer& data)
{
    MethodFrame ctx(this, "WriteEntireFile");
    return FileSys::writeFileX(path, reinterpret_cast<const char*>(data.getData2()), data.getSize(), &m_log);
}

bool ClsFileAccess::ReadEntireTextFile(XString& path, XString& charset, XString& out)
{
    out.clear();
    MethodFrame ctx(this, "ReadEntireTextFile");
    DataBuffer bytes;
    if (!bytes.loadFileX(path, &m_log))
        return false;
    const char* name = charset.isEmpty() ? "utf-8" : charset.getUtf8();
    // The file is a document: a leading UTF-8 byte-order mark is not text.
    XString text;
    text.setFromDb(name, bytes);
    out.appendUtf8Document(text.getUtf8(), text.getSizeUtf8());
    return true;
}

bool ClsFileAccess::WriteEntireTextFile(XString& path, XString& text, XString& charset, bool includePreamble)
{
    MethodFrame ctx(this, "WriteEntireTextFile");
    LogBase& log = m_log;
    log.LogDataX("filename", path);
    log.LogDataX("charset", charset);
    log.LogDataLong("includePreamble", includePreamble ? 1 : 0);
    _vnCharset cs;
    cs.setByName(charset.getUtf8());
    DataBuffer bytes;
    // The file is left as it was when the charset lacks a character.
    if (!text.getConvertedExact(cs, includePreamble, bytes, log))
        return false;
    log.LogDataLong("numOutputBytes", (long)bytes.getSize());
    return FileSys::writeFileX(path, reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize(), &log);
}

bool ClsFileAccess::ReadBinaryToEncoded(XString& path, XString& encoding, XString& out)
{
    out.clear();
    MethodFrame ctx(this, "ReadBinaryToEncoded");
    LogBase& log = m_log;
    DataBuffer bytes;
    if (!bytes.loadFileX(path, &log)) {
        logSuccessFailure(false);
        return false;
    }
    log.LogDataLong("fileSize", (long)bytes.getSize());
    StringBuffer sb;
    bytes.encodeDB(encoding.getUtf8(), sb);
    out.setFromSbUtf8(sb);
    logSuccessFailure(true);
    return true;
}

unsigned int ClsFileAccess::FileSize(XString& path)
{
    bool ok = false;
    unsigned int n = FileSys::fileSizeX_32(path, nullptr, ok);
    return ok ? n : 0;
}

long long ClsFileAccess::FileSize64(XString& path)
{
    bool ok = false;
    long long n = FileSys::fileSizeX_64(path, nullptr, ok);
    return ok ? n : 0;
}

// ---------------------------------------------------------------------------
// Tests and comparisons

bool ClsFileAccess::FileExists(XString& path)
{
    MethodFrame ctx(this, "FileExists");
    bool undecided = false;
    bool exists = FileSys::fileExistsX(path, undecided, &m_log);
    m_log.LogDataX("path", path);
    m_log.LogDataLong("retval", exists ? 1 : 0);
    return exists;
}

int ClsFileAccess::FileExists3(XString& path)
{
    MethodFrame ctx(this, "FileExists3");
    bool undecided = false;
    bool exists = FileSys::fileExistsX(path, undecided, &m_log);
    int result = exists ? 1 : (undecided ? -1 : 0);
    m_log.LogDataX("path", path);
    m_log.LogDataLong("retval", result);
    return result;
}

bool ClsFileAccess::FileContentsEqual(XString& path1, XString& path2)
{
    MethodFrame ctx(this, "FileContentsEqual");
    LogBase& log = m_log;
    log.LogDataX("path1", path1);
    log.LogDataX("path2", path2);

    bool ok1 = false, ok2 = false;
    long long size1 = FileSys::fileSizeX_64(path1, &log, ok1);
    if (!ok1)
        return false;
    long long size2 = FileSys::fileSizeX_64(path2, &log, ok2);
    if (!ok2)
        return false;
    if (size1 != size2) {
        log.LogInfo("File sizes are different.");
        return false;
    }

    FileDataSource src1, src2;
    if (!src1.openDataSourceFile(path1, log) || !src2.openDataSourceFile(path2, log))
        return false;
    ByteBlock buf1(kCompareChunk), buf2(kCompareChunk);
    if (!buf1.get() || !buf2.get())
        return false;

    char* p1 = reinterpret_cast<char*>(buf1.get());
    char* p2 = reinterpret_cast<char*>(buf2.get());
    while (!src1.endOfStream() && !src2.endOfStream()) {
        unsigned got1 = 0, got2 = 0;
        bool eof1 = false, eof2 = false;
        if (!src1.readSource2(p1, kCompareChunk, got1, eof1, nullptr, log)) {
            log.LogError("Failed to read more from file 1 source.");
            return false;
        }
        if (!src2.readSource2(p2, kCompareChunk, got2, eof2, nullptr, log)) {
            log.LogError("Failed to read more from file 2 source.");
            return false;
        }
        if (got1 != got2) {
            log.LogError("Failed to read equal amounts from each file.");
            return false;
        }
        if (got1 && std::memcmp(p1, p2, got1) != 0)
            return false;
    }
    // One file may have grown after the sizes were compared.
    return src1.endOfStream() && src2.endOfStream();
}

// ---------------------------------------------------------------------------
// Files and directories

bool ClsFileAccess::FileCopy(XString& existingPath, XString& newPath, bool failIfExists)
{
    MethodFrame ctx(this, "FileCopy");
    LogBase& log = m_log;
    log.LogDataX("FromFile", existingPath);
    log.LogDataX("ToFile", newPath);
    bool ok = FileSys::copyFileX(existingPath, newPath, failIfExists, &log);
    if (!ok)
        log.LogError("Failed to copy file");
    return ok;
}

bool ClsFileAccess::FileRename(XString& existingPath, XString& newPath)
{
    MethodFrame ctx(this, "FileRename");
    return FileSys::moveFileX(existingPath, newPath, &m_log);
}

bool ClsFileAccess::FileDelete(XString& path)
{
    MethodFrame ctx(this, "FileDelete");
    return FileSys::deleteFileX(path, &m_log);
}

bool ClsFileAccess::DirCreate(XString& dirPath)
{
    MethodFrame ctx(this, "DirCreate");
    return FileSys::createDirLinux(dirPath, &m_log);
}

bool ClsFileAccess::DirEnsureExists(XString& dirPath)
{
    MethodFrame ctx(this, "DirEnsureExists");
    return ::DirAutoCreate::ensureDirUtf8(dirPath.getUtf8(), m_log);
}

bool ClsFileAccess::DirAutoCreate(XString& filePath)
{
    MethodFrame ctx(this, "DirAutoCreate");
    StringBuffer dir;
    return ::DirAutoCreate::ensureFileUtf8(filePath.getUtf8(), dir, m_log);
}

bool ClsFileAccess::DirDelete(XString& dirPath)
{
    MethodFrame ctx(this, "DirDelete");
    return FileSys::deleteDir(dirPath, &m_log);
}

bool ClsFileAccess::TreeDelete(XString& path)
{
    MethodFrame ctx(this, "TreeDelete");
    FileSys::deleteTreeUtf8(path.getUtf8(), m_log);
    return true;
}

bool ClsFileAccess::SetCurrentDir(XString& dirPath)
{
    return FileSys::setCurrentDirLinux(dirPath);
}

bool ClsFileAccess::GetTempFilename(XString& dirPath, XString& prefix, XString& out)
{
    MethodFrame ctx(this, "GetTempFilename");
    return FileSys::GetTemporaryFilename(dirPath, prefix, out, m_log);
}

bool ClsFileAccess::SetLastModified(XString& path, ClsDateTime& dateTime)
{
    MethodFrame ctx(this, "SetLastModified");
    LogBase& log = m_log;
    log.LogDataX("path", path);
    log.LogSystemTime("lastModifiedTime", dateTime.getVornSysTime());
    VornFileTime ft;
    dateTime.toVornFileTimeUtc(ft);
    bool ok = FileSys::setFileTimeGmt(path, ft, &log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsFileAccess::SetFileTimes(XString& path, ClsDateTime& createTime, ClsDateTime& lastAccessTime,
                                 ClsDateTime& lastModTime)
{
    MethodFrame ctx(this, "SetFileTimes");
    LogBase& log = m_log;
    log.LogDataX("path", path);
    log.LogSystemTime("createTime", createTime.getVornSysTime());
    log.LogSystemTime("lastAccessTime", lastAccessTime.getVornSysTime());
    log.LogSystemTime("lastModTime", lastModTime.getVornSysTime());
    VornFileTime c, a, m;
    createTime.toVornFileTimeUtc(c);
    lastAccessTime.toVornFileTimeUtc(a);
    lastModTime.toVornFileTimeUtc(m);
    bool ok = FileSys::setFileTimeGmt_3(path, c, a, m, &log);
    logSuccessFailure(ok);
    return ok;
}

// ---------------------------------------------------------------------------
// Content operations

int ClsFileAccess::ReplaceStrings(XString& path, XString& charset, XString& existingString,
                                  XString& replacementString)
{
    MethodFrame ctx(this, "ReplaceStrings");
    LogBase& log = m_log;
    _vnCharset cs;
    cs.setByName(charset.getUtf8());

    bool ok = true;
    DataBuffer find, repl;
    if (!existingString.getConverted(cs, find)) {
        log.LogError("Unable to get str1 in specified charset.");
        ok = false;
    } else if (find.getSize() == 0) {
        log.LogError("str1 is empty.");
        ok = false;
    }
    // Converted even after a failure above, so both problems are logged.
    if (!replacementString.getConverted(cs, repl)) {
        log.LogError("Unable to get str2 in specified charset.");
        ok = false;
    }

    int n = -1;
    if (ok) {
        DataBuffer content;
        if (!content.loadFileX(path, &log)) {
            ok = false;
        } else {
            n = content.replaceAllOccurances(find.getData2(), find.getSize(), repl.getData2(), repl.getSize());
            if (n > 0 && !content.saveToFileUtf8(path.getUtf8(), &log))
                ok = false;
        }
    }
    log.LogDataLong("n", n);
    logSuccessFailure(ok);
    return ok ? n : -1;
}

bool ClsFileAccess::SplitFile(XString& fileToSplit, XString& partPrefix, XString& partExtension, int partSize,
                              XString& destDir)
{
    MethodFrame ctx(this, "SplitFile");
    LogBase& log = m_log;
    log.LogDataX("path", fileToSplit);
    log.LogDataX("prefix", partPrefix);
    log.LogDataX("extension", partExtension);
    log.LogDataLong("partSize", partSize);

    unsigned bufSize = 0;
    unsigned char* buf = nullptr;
    for (unsigned size : kSplitBufSizes) {
        buf = new (std::nothrow) unsigned char[size];
        if (buf) {
            bufSize = size;
            break;
        }
    }
    if (!buf) {
        log.MemoryAllocFailed(1110, 20000);
        logSuccessFailure(false);
        return false;
    }
    struct BufFree {
        unsigned char* p;
        ~BufFree() { delete[] p; }
    } bufFree{buf};
    log.LogDataLong("bufSize", (long)bufSize);

    FileDataSource src;
    if (!src.openDataSourceFile(fileToSplit, log)) {
        log.LogError("Failed to open input file.");
        logSuccessFailure(false);
        return false;
    }
    long long fileSize = src.getFileSize64(&log);
    log.LogDataInt64("fileSize", fileSize);
    if (fileSize <= 0) {
        logSuccessFailure(fileSize == 0);
        return fileSize == 0;
    }
    // A part that can hold nothing would never finish the file.
    if (partSize < 1) {
        log.LogError("Part size must be at least 1.");
        logSuccessFailure(false);
        return false;
    }

    long long left = fileSize;
    for (unsigned partNum = 1; left > 0; ++partNum) {
        XString partPath;
        partFilePath(destDir, partPrefix, partExtension, partNum, partPath);
        log.LogDataX("outputFile", partPath);
        OutputFile* out = OutputFile::createFileUtf8(partPath.getUtf8(), log);
        if (!out) {
            log.LogError("Failed to open output file.");
            logSuccessFailure(false);
            return false;
        }
        log.LogDataX("nextPartPath", partPath);
        long long room = partSize;
        long long written = 0;
        bool failed = false;
        while (room > 0 && left > 0) {
            unsigned chunk = bufSize;
            if (room < chunk)
                chunk = (unsigned)room;
            if (left < chunk)
                chunk = (unsigned)left;
            unsigned got = 0;
            bool eof = false;
            // A file that shrank under us ends the split as a read failure.
            if (!src.readSource2(reinterpret_cast<char*>(buf), chunk, got, eof, nullptr, log) || got == 0) {
                failed = true;
                break;
            }
            if (!out->writeBytes(reinterpret_cast<const char*>(buf), got, nullptr, log)) {
                log.LogError("Failed to write output file.");
                failed = true;
                break;
            }
            room -= got;
            left -= got;
            written += got;
        }
        log.LogDataInt64("numBytesWritten", written);
        if (!closeOutput(out, log))
            failed = true;
        if (failed) {
            logSuccessFailure(false);
            return false;
        }
    }
    logSuccessFailure(true);
    return true;
}

bool ClsFileAccess::ReassembleFile(XString& partsDirPath, XString& partPrefix, XString& partExtension,
                                   XString& reassembledFilename)
{
    MethodFrame ctx(this, "ReassembleFile");
    LogBase& log = m_log;
    log.LogDataX("srcDirPath", partsDirPath);
    log.LogDataX("prefix", partPrefix);
    log.LogDataX("splitExtension", partExtension);
    log.LogDataX("outFilePath", reassembledFilename);

    OutputFile* out = OutputFile::createFileUtf8(reassembledFilename.getUtf8(), log);
    if (!out) {
        logSuccessFailure(false);
        return false;
    }
    bool ok = true;
    for (unsigned partNum = 1;; ++partNum) {
        XString partPath;
        partFilePath(partsDirPath, partPrefix, partExtension, partNum, partPath);
        FileDataSource src;
        if (!src.openDataSourceFile(partPath, log)) {
            // The first missing number ends the join; without part 1 there
            // was nothing to join.
            ok = partNum > 1;
            break;
        }
        long long copied = 0;
        if (!src.copyToOutput(*out, copied, nullptr, log)) {
            ok = false;
            break;
        }
    }
    if (!closeOutput(out, log))
        ok = false;
    logSuccessFailure(ok);
    return ok;
}
