#include "compress/ClsGzip.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "compress/ClsGzipFrame.h"
#include "compress/Gzip.h"
#include "compress/VornDeflate.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/ClsDateTime.h"
#include "io/DateParser.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"
#include "io/MemoryDataSource.h"
#include "io/SavedNames.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"
#include "io/VornSysTime.h"
#include "io/vnFileInfo.h"

namespace {

// The outcome of looking for a member's signature.
enum class Signature { kFound, kEnded, kZip, kFailed };

// Reads forward to the byte after the pair 1F 8B (or 1F 9B, rejected by the
// caller); bytes before the pair are skipped. second receives the pair's
// second byte. Reads in pieces and steps back over what follows the pair.
Signature findSignature(DataSource& src, bool firstMember, unsigned char& second,
                        ProgressMonitor* pm, LogBase& log)
{
    unsigned char buf[512];
    int prev = -1;
    unsigned long long seen = 0;
    unsigned char firstTwo[2] = {0, 0};
    for (;;) {
        unsigned int got = 0;
        bool eof = false;
        if (!src.readSource2(reinterpret_cast<char*>(buf), sizeof(buf), got, eof, pm, log))
            return src.endOfStream() && got == 0 ? Signature::kEnded : Signature::kFailed;
        if (got == 0)
            return Signature::kEnded;
        for (unsigned int j = 0; j < got; ++j, ++seen) {
            const unsigned char c = buf[j];
            if (seen < 2) {
                firstTwo[seen] = c;
                if (seen == 1 && firstMember && firstTwo[0] == 'P' && firstTwo[1] == 'K')
                    return Signature::kZip;
            }
            if (prev == 0x1F && (c == 0x8B || c == 0x9B)) {
                second = c;
                const unsigned int after = got - j - 1;
                if (after)
                    src.fseekRelative64(-static_cast<long long>(after), log);
                return Signature::kFound;
            }
            prev = c;
        }
        if (eof)
            return Signature::kEnded;
    }
}

}  // namespace

ClsGzip::ClsGzip() : m_compressionLevel(6), m_useCurrentDate(false), m_lastModSet(false) {}

ClsGzip::~ClsGzip() {}

ClsGzip* ClsGzip::createNewCls()
{
    return new (std::nothrow) ClsGzip();
}

// ---- properties ----

void ClsGzip::put_CompressionLevel(int level)
{
    m_compressionLevel = level < 0 ? 0 : (level > 9 ? 9 : level);
}

void ClsGzip::get_Filename(XString& out)
{
    out.copyFromX(m_filename);
}

void ClsGzip::put_Filename(XString& v)
{
    m_filename.copyFromX(v);
}

void ClsGzip::get_Comment(XString& out)
{
    out.copyFromX(m_comment);
}

void ClsGzip::put_Comment(XString& v)
{
    m_comment.copyFromX(v);
}

void ClsGzip::get_ExtraData(DataBuffer& out)
{
    out.clear();
    out.append(m_extraData);
}

void ClsGzip::put_ExtraData(const DataBuffer& v)
{
    if (&v == &m_extraData)
        return;
    m_extraData.clear();
    m_extraData.append(v);
}

void ClsGzip::get_LastMod(VornSysTime& out)
{
    m_lastMod.toSystemTime_gmt(out);
    DateParser dp;
    dp.checkFixSystemTime(out);
    out.toLocalSysTime();
}

void ClsGzip::put_LastMod(VornSysTime& v)
{
    v.toFileTime_gmt(m_lastMod);
    m_lastModSet = true;
}

void ClsGzip::get_LastModStr(XString& out)
{
    VornSysTime st;
    get_LastMod(st);
    out.clear();
    st.getRfc822StringX(out);
}

void ClsGzip::put_LastModStr(XString& v)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "put_LastModStr");
    VornSysTime st;
    // Text that is not an RFC 822 date is logged and leaves the time as the
    // parser left it.
    if (st.setFromRfc822String(v.getUtf8(), m_log))
        st.toFileTime_gmt(m_lastMod);
    m_lastModSet = true;
}

// ---- the gzip reader ----

bool ClsGzip::openNamedOutput(Output*& outPtr, LogBase& log)
{
    XString name;
    if (!m_filename.isEmpty()) {
        // The stored name as one file name in the current directory: the
        // header cannot choose a directory, nor the archive being read.
        StringBuffer clean;
        if (SavedNames::cleanFileName(m_filename.getUtf8Sb(), clean)) {
            SavedNames names;
            if (!m_sourcePath.isEmpty())
                names.reserve(m_sourcePath.getUtf8());
            names.claim("", "", clean);
            name.setFromSbUtf8(clean);
            // Filename names the file written.
            if (!clean.equals(m_filename.getUtf8Sb())) {
                log.LogDataSb("outputFilename", clean);
                m_filename.copyFromX(name);
            }
        }
    }
    if (name.isEmpty() && (m_sourcePath.endsWithUtf8(".gz") || m_sourcePath.endsWithUtf8(".GZ"))) {
        name.copyFromX(m_sourcePath);
        name.shortenNumUtf8Bytes(3);
    }
    if (name.isEmpty()) {
        name.setFromUtf8("ungzip.dat");
        m_filename.setFromUtf8("ungzip.dat");
    }
    m_lastOutputPath.copyFromX(name);
    outPtr = OutputFile::createFileUtf8(name.getUtf8(), log);
    if (!outPtr) {
        log.LogError("Failed to open output file.");
        return false;
    }
    return true;
}

int ClsGzip::unGzip2(int index, DataSource& src, Output*& outPtr, bool& ownFile,
                     unsigned int& mtime, bool headerOnly, LogBase& log, ProgressMonitor* pm)
{
    const bool first = index == 0;
    unsigned char second = 0;
    switch (findSignature(src, first, second, pm, log)) {
    case Signature::kZip:
        log.LogError("This is a zip archive, not a GZIP.");
        return 0;
    case Signature::kEnded:
        if (first) {
            log.LogError("Failed to get 1st gzip signature bytes");
            return 0;
        }
        return 3;
    case Signature::kFailed:
        return 0;
    case Signature::kFound:
        break;
    }

    unsigned char hdr[8];
    if (Gzip::readUpTo(src, hdr, 8, pm, log) != 8) {
        log.LogError("Failed to get gzip signature");
        return 0;
    }
    if (second != 0x8B) {
        log.LogError("Invalid GZip ID");
        unsigned char shown[8] = {0x1F, second, hdr[0], hdr[1], hdr[2], hdr[3], hdr[4], hdr[5]};
        log.LogDataHex("initialBytes", shown, 8);
        return first ? 0 : 3;
    }
    if (hdr[0] != 8) {
        log.LogError("Invalid GZip compression method");
        log.LogDataLong("compressionMethod", hdr[0]);
        return first ? 0 : 3;
    }

    m_comment.clear();
    m_filename.clear();
    m_extraData.clear();
    mtime = vnGetUnaligned32(true, hdr + 2);

    static const GzipFieldMessages kMsgs = {"Failed to get extra length", "Failed to get extra data",
                                            "Failed to get filename", "Failed to get comment",
                                            "Failed to get CRC"};
    StringBuffer name, comment;
    unsigned char hcrc[2] = {0, 0};
    const unsigned char flg = hdr[1];
    if (!Gzip::readOptionalFields(src, flg, kMsgs, &m_extraData, &name, &comment, hcrc, pm, log))
        return 0;
    if (flg & Gzip::kFname) {
        m_filename.setFromAnsi(name.getString());
        log.LogDataX("Filename", m_filename);
    }
    if (flg & Gzip::kFcomment) {
        m_comment.setFromAnsi(comment.getString());
        log.LogDataX("Comment", m_comment);
    }
    if (flg & Gzip::kFhcrc)
        log.LogDataHex("storedCrc", hcrc, 2);
    if (headerOnly)
        return 1;

    if (!outPtr) {
        if (!openNamedOutput(outPtr, log))
            return 0;
        ownFile = true;
    }

    GzipCrcOutput checked(*outPtr);
    bool inflated;
    {
        LogContextExitor ctx(log, "inflateFromSource");
        inflated = VornDeflate::inflateFromSource(false, src, checked, false, pm, log,
                                                  Gzip::memorySizeHint(src));
    }
    if (!inflated) {
        log.LogError("Failed to inflate");
        return 0;
    }

    // The trailer tells a whole member from one cut short or damaged.
    unsigned char trailer[8];
    unsigned int got = src.endOfStream() ? 0 : Gzip::readUpTo(src, trailer, 8, pm, log);
    if (got == 0) {
        log.LogError("End of stream encountered prior to CRC32 and ISIZE.");
        return 0;
    }
    if (got != 8) {
        log.LogDataLong("nReceived", static_cast<long>(got));
        log.LogError("Failed to get CRC32 and ISIZE");
        return 0;
    }
    if (!checked.checkTrailer(trailer, log))
        return 0;
    if (src.endOfStream())
        return 1;
    log.LogDataInt64("numBytesProcessed", src.getByteCount64());
    return 2;
}

bool ClsGzip::unGzip(DataSource& src, Output* out, unsigned int& mtime, bool headerOnly,
                     LogBase& log, ProgressMonitor* pm)
{
    Output* o = out;
    bool ownFile = false;
    bool ok = false;
    int read = 0;
    for (int i = 0;; ++i) {
        unsigned int mt = 0;
        int r = unGzip2(i, src, o, ownFile, mt, headerOnly, log, pm);
        if (r == 0) {
            // A damaged member, the first or a later one, fails the call;
            // what was written before it stays.
            ok = false;
            break;
        }
        if (r == 3) {
            // Trailing bytes that hold no further member.
            ok = true;
            break;
        }
        ++read;
        mtime = mt;
        ok = true;
        if (r == 1)
            break;
    }
    if (ownFile)
        delete o;
    if (read > 0)
        m_lastMod.fromUnixTime32(mtime, 0);
    else
        m_lastMod.getCurrentGmt();
    return ok;
}

bool ClsGzip::uncompressMemory(const DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    unsigned int mtime = 0;
    bool ok = unGzip(src, &sink, mtime, false, log, pm);
    if (ok && pm)
        pm->consumeRemaining(log);
    return ok;
}

bool ClsGzip::gzip(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm)
{
    return Gzip::gzipSource(src, m_compressionLevel, out, m_filename, m_lastModSet, m_lastMod,
                            m_extraData, m_comment, log, pm);
}

// ---- compression ----

bool ClsGzip::compressFromFile(const char* method, XString& inPath, XString* embedded,
                               XString* destPath, DataBuffer* outBytes, ProgressEvent* progress)
{
    return gzMethod(this, method, [&](LogBase& log, bool& outcome) {
        if (destPath && !embedded) {
            log.LogDataX("inPath", inPath);
            log.LogDataX("outPath", *destPath);
        }
        vnFileInfo info;
        if (info.loadFileInfoUtf8(inPath.getUtf8(), nullptr)) {
            m_lastMod.copyFrom(info.lastModified);
            m_lastModSet = true;
        } else {
            m_lastMod.clear();
            m_lastModSet = false;
        }
        outcome = false;
        FileDataSource src;
        if (!src.openDataSourceFile(inPath, log))
            return false;
        std::unique_ptr<OutputFile> file;
        std::unique_ptr<OutputDataBuffer> buf;
        Output* out = nullptr;
        if (destPath) {
            file.reset(OutputFile::createFileUtf8(destPath->getUtf8(), log));
            if (!file)
                return false;
            out = file.get();
        } else {
            buf.reset(new OutputDataBuffer(outBytes));
            out = buf.get();
        }
        outcome = true;
        m_filename.copyFromX(embedded ? *embedded : inPath);
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale,
                              info.isDirectory ? 0 : info.size);
        bool ok = gzip(src, *out, log, pm.getPm());
        file.reset();
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsGzip::CompressFile(XString& inPath, XString& destPath, ProgressEvent* progress)
{
    return compressFromFile("CompressFile", inPath, nullptr, &destPath, nullptr, progress);
}

bool ClsGzip::CompressFile2(XString& inPath, XString& embeddedFilename, XString& destPath,
                            ProgressEvent* progress)
{
    return compressFromFile("CompressFile2", inPath, &embeddedFilename, &destPath, nullptr, progress);
}

bool ClsGzip::CompressFileToMem(XString& inPath, DataBuffer& out, ProgressEvent* progress)
{
    return compressFromFile("CompressFileToMem", inPath, nullptr, nullptr, &out, progress);
}

bool ClsGzip::CompressMemToFile(const DataBuffer& in, XString& destPath, ProgressEvent* progress)
{
    return gzMethod(this, "CompressMemToFile", [&](LogBase& log, bool& outcome) {
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
        std::unique_ptr<OutputFile> file(OutputFile::createFileUtf8(destPath.getUtf8(), log));
        if (!file) {
            outcome = false;
            return false;
        }
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        bool ok = gzip(src, *file, log, pm.getPm());
        file.reset();
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsGzip::CompressMemory(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress)
{
    return gzMethod(this, "CompressMemory", [&](LogBase& log, bool&) {
        log.LogDataUint32("inSize", in.getSize());
        // The input is read in place while the output grows; one buffer for
        // both is read from a copy.
        DataBuffer copy;
        const DataBuffer* source = &in;
        if (&in == &out) {
            if (!copy.append(in))
                return false;
            source = &copy;
        }
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(source->getData2()), source->getSize());
        OutputDataBuffer sink(&out);
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, source->getSize());
        bool ok = gzip(src, sink, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        log.LogDataUint32("outSize", out.getSize());
        return ok;
    });
}

// ---- decompression ----

void ClsGzip::setTimesFromMtime(bool ok, unsigned int mtime, LogBase& log)
{
    if (!ok || mtime == 0 || m_useCurrentDate || m_lastOutputPath.isEmpty())
        return;
    if (FileSys::vn_utime(m_lastOutputPath.getAnsi(), mtime) != 0) {
        const int e = errno;
        log.LogDataLong("errno", e);
        log.LogData("osErrorMessage", std::strerror(e));
    }
}

bool ClsGzip::uncompressToTarget(LogBase& log, DataSource& src, Output* out, ProgressMonitor* pm,
                                 bool setTimes)
{
    unsigned int mtime = 0;
    bool ok = unGzip(src, out, mtime, false, log, pm);
    // A destination file is closed before its times are set.
    if (out && out->m_outputKind == 2)
        static_cast<OutputFile*>(out)->closeHandle();
    if (setTimes)
        setTimesFromMtime(ok, mtime, log);
    return ok;
}

namespace {

// The destination of a decompression to a file: created up front, so that
// one that cannot be made fails before anything is read. An empty path
// leaves the choice of a name to the reader.
bool createDestination(XString& destPath, std::unique_ptr<OutputFile>& file, LogBase& log)
{
    if (destPath.isEmpty())
        return true;
    file.reset(OutputFile::createFileUtf8(destPath.getUtf8(), log));
    return file != nullptr;
}

}  // namespace

bool ClsGzip::UncompressFile(XString& inPath, XString& destPath, ProgressEvent* progress)
{
    return gzMethod(this, "UncompressFile", [&](LogBase& log, bool& outcome) {
        log.LogDataX("inputPath", inPath);
        log.LogDataX("outputPath", destPath);
        outcome = false;
        vnFileInfo info;
        if (!info.loadFileInfoUtf8(inPath.getUtf8(), &log))
            return false;
        m_sourcePath.copyFromX(inPath);
        FileDataSource src;
        if (!src.openDataSourceFile(inPath, log))
            return false;
        std::unique_ptr<OutputFile> file;
        if (!createDestination(destPath, file, log))
            return false;
        if (file)
            m_lastOutputPath.copyFromX(destPath);
        outcome = true;
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, info.size);
        bool ok = uncompressToTarget(log, src, file.get(), pm.getPm(), true);
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsGzip::UncompressFileToMem(XString& inPath, DataBuffer& out, ProgressEvent* progress)
{
    return gzMethod(this, "UncompressFileToMem", [&](LogBase& log, bool& outcome) {
        outcome = false;
        vnFileInfo info;
        if (!info.loadFileInfoUtf8(inPath.getUtf8(), &log))
            return false;
        FileDataSource src;
        if (!src.openDataSourceFile(inPath, log))
            return false;
        outcome = true;
        OutputDataBuffer sink(&out);
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, info.size);
        bool ok = uncompressToTarget(log, src, &sink, pm.getPm(), false);
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsGzip::UncompressMemToFile(const DataBuffer& in, XString& destPath, ProgressEvent* progress)
{
    return gzMethod(this, "UncompressMemToFile", [&](LogBase& log, bool& outcome) {
        std::unique_ptr<OutputFile> file;
        if (!createDestination(destPath, file, log)) {
            outcome = false;
            return false;
        }
        if (file)
            m_lastOutputPath.copyFromX(destPath);
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, in.getSize());
        bool ok = uncompressToTarget(log, src, file.get(), pm.getPm(), true);
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    });
}

bool ClsGzip::UncompressMemory(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress)
{
    return gzMethod(this, "UncompressMemory", [&](LogBase& log, bool&) {
        log.LogDataUint32("inSize", in.getSize());
        DataBuffer copy;
        const DataBuffer* source = &in;
        if (&in == &out) {
            if (!copy.append(in))
                return false;
            source = &copy;
        }
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, source->getSize());
        bool ok = uncompressMemory(*source, out, log, pm.getPm());
        log.LogDataUint32("outSize", out.getSize());
        return ok;
    });
}

// ---- headers, files, dates ----

bool ClsGzip::ExamineFile(XString& path)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ExamineFile");
    vnFileInfo info;
    if (!info.loadFileInfoUtf8(path.getUtf8(), &m_log))
        return false;
    m_sourcePath.copyFromX(path);
    FileDataSource src;
    if (!src.openDataSourceFile(path, m_log))
        return false;
    unsigned int mtime = 0;
    return unGzip(src, nullptr, mtime, true, m_log, nullptr);
}

bool ClsGzip::ExamineMemory(const DataBuffer& in)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ExamineMemory");
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    unsigned int mtime = 0;
    return unGzip(src, nullptr, mtime, true, m_log, nullptr);
}

bool ClsGzip::ReadFile(XString& path, DataBuffer& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ReadFile");
    return out.loadFileUtf8(path.getUtf8(), &m_log);
}

bool ClsGzip::WriteFile(XString& path, const DataBuffer& in)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "WriteFile");
    return in.saveToFileUtf8(path.getUtf8(), &m_log);
}

ClsDateTime* ClsGzip::GetDt()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetDt");
    ClsDateTime* dt = ClsDateTime::createNewObject();
    if (!dt)
        return nullptr;
    get_LastMod(dt->getVornSysTime());
    return dt;
}

bool ClsGzip::SetDt(ClsDateTime& dt)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SetDt");
    VornSysTime st;
    st.copyFrom(dt.getVornSysTime());
    st.toFileTime_gmt(m_lastMod);
    m_lastModSet = true;
    return true;
}
