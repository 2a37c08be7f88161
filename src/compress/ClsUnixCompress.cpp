/*
 * Compresses and expands LZW data in the .Z format between files, memory buffers and text, and
 * unpacks .tar.Z archives. The file operations share fileSource, while the others build their own
 * source and sink; both routes end in compressZ or uncompressZ. When uncompressZ fails,
 * gzipFallback rewinds the source, drops the partial output and tries the same input as gzip;
 * UnTarZ has no such second try. Public operations run between UC_METHOD_BEGIN and UC_METHOD_END,
 * which hold the object lock, open the log context and turn exceptions into a false result.
 */
#include "compress/ClsUnixCompress.h"

#include <memory>
#include <new>

#include "archive/ClsTar.h"
#include "compress/ClsGzip.h"
#include "compress/VornLzw.h"
#include "core/DataBuffer.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "encoding/EncodingConvert.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/clsBaseHolder.h"
#include "io/DirAutoCreate.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"
#include "io/vnFileInfo.h"

namespace {

constexpr int kCpUtf8 = 65001;
// The code page number of ISO-8859-1, which appendDecodedText replaces by windows-1252.
constexpr int kCpLatin1 = 28591;

// The tag tells in the log which operation failed to decode: 1 to 5 for the string and memory
// forms, 6 for UncompressFile and 7 for UnTarZ. Tag 3 picks kLines[2]. A tag outside 1 to 7, such
// as the 0 passed when compressing, logs nothing.
void logInvalidData(int tag, LogBase& log)
{
    static const char* const kLines[] = {
        "Invalid compressed data (1)", "Invalid compressed data (2)", "Invalid compressed data (3)",
        "Invalid compressed data (4)", "Invalid compressed data (5)", "Invalid compressed data (6)",
        "Invalid compressed data (7)",
    };
    if (tag >= 1 && tag <= 7)
        log.LogError(kLines[tag - 1]);
}

void initMemSource(MemoryDataSource& src, const DataBuffer& in)
{
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
}

}  // namespace

ClsUnixCompress::ClsUnixCompress() {}

ClsUnixCompress::~ClsUnixCompress() {}

ClsUnixCompress* ClsUnixCompress::createNewCls()
{
    // A failed allocation gives a null pointer instead of an exception, so the caller has to test
    // the result.
    return new (std::nothrow) ClsUnixCompress();
}

// ---- coder ----

bool ClsUnixCompress::compressZ(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm)
{
    return VornLzw::compressLzwSource(src, out, true, log, pm);
}

bool ClsUnixCompress::uncompressZ(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm)
{
    // Output written before a failure is not taken back here. The callers that try again as gzip
    // leave that to gzipFallback.
    return VornLzw::decompressLzwSource(src, out, true, log, pm);
}

// ---- conversions ----

void ClsUnixCompress::appendDecodedText(DataBuffer& bytes, XString& charset, XString& out, LogBase& log)
{
    DataBuffer utf8;
    EncodingConvert conv;
    // Text compressed under ISO-8859-1 was written as windows-1252, so it is
    // read back the same way (0x80-0x9F hold its printable characters, such
    // as the euro sign).
    _vnCharset cs;
    // The name is resolved to a code page so that each accepted spelling of ISO-8859-1 is caught,
    // not one fixed string.
    cs.setByName(charset.getUtf8());
    const char* name = cs.getCodePage() == kCpLatin1 ? "windows-1252" : charset.getUtf8();
    // An unknown charset logs and yields nothing; the call still succeeds.
    conv.ChConvert2p(name, kCpUtf8, bytes.getData2(), bytes.getSize(), utf8, log);
    // Only the text before a NUL in the decoded data is taken; it is a
    // document, so a leading byte-order mark is not.
    const char* text = reinterpret_cast<const char*>(utf8.getData2());
    // The count is limited by the buffer size, so data without a NUL is taken whole. For the bytes
    // "abc", NUL, "def" the loop stops at n = 3 and "abc" is appended.
    unsigned n = 0;
    while (n < utf8.getSize() && text[n] != 0)
        ++n;
    out.appendUtf8Document(text, n);
}

// Logs its own failure line, so the callers return false directly without calling
// logSuccessFailure.
bool ClsUnixCompress::textToBytes(XString& text, XString& charset, DataBuffer& out, LogBase& log)
{
    _vnCharset cs;
    // An unrecognised name falls back to what setByName leaves (UTF-8 text).
    cs.setByName(charset.getUtf8());
    // The mark is written unless the name said "no-bom-".
    if (ClsBase::prepInputString(cs, text, out, true, false, false, log))
        return true;
    log.LogError("Failed.");
    return false;
}

// ---- the gzip fallback ----

bool ClsUnixCompress::gzipFallback(int decodeTag, DataSource& src, OutputFile* file,
                                   DataBuffer* buffer, unsigned int keepSize, bool fileResetMustWork,
                                   LogBase& log, ProgressMonitor* pm)
{
    // The message for the failed LZW decode is logged first and stays in the log even when the
    // gzip attempt succeeds.
    logInvalidData(decodeTag, log);
    // The failed decode has consumed part of the source, and the gzip header is at its very start.
    src.rewindDataSource();
    // What the failed decode wrote goes; what the caller's buffer held
    // before the call stays.
    if (file) {
        // Partial LZW output left in the file would end up in front of the gzip result. The flag
        // decides whether a failed reset ends the call: fileSource passes true, the memory
        // operations pass false.
        if (!file->resetOutput(log) && fileResetMustWork)
            return false;
    } else if (buffer && buffer->getSize() > keepSize) {
        // The buffer is cut back to its length before the call. If it held 100 bytes then and the
        // failed decode brought it to 250, 150 are removed and the first 100 stay.
        buffer->shorten(buffer->getSize() - keepSize);
    }
    log.LogInfo("Checking to see if this is really GZip data..");
    ClsGzip* gz = ClsGzip::createNewCls();
    if (!gz)
        return false;
    _clsBaseHolder hold;
    hold.setClsBasePtr(gz);
    std::unique_ptr<OutputDataBuffer> sink;
    // The file takes precedence; without one the buffer is wrapped in a sink, so a caller that
    // passes no file has to pass a buffer.
    Output* out = file;
    if (!out) {
        sink.reset(new (std::nothrow) OutputDataBuffer(buffer));
        if (!sink)
            return false;
        out = sink.get();
    }
    unsigned int mtime = 0;
    // The caller's log goes along, so the messages of the gzip reader appear inside the context of
    // the operation that called.
    bool ok = gz->unGzip(src, out, mtime, false, log, pm);
    if (ok)
        log.LogInfo("Successfully ungzipped data.");
    return ok;
}

// ---- file source ----

bool ClsUnixCompress::fileSource(bool compress, int decodeTag, XString& srcPath, XString* destPath,
                                 DataBuffer* outBytes, ProgressEvent* progress, bool consumeAtEnd,
                                 LogBase& log)
{
    std::unique_ptr<OutputDataBuffer> bufOut;
    // Measured before any decoding, because gzipFallback needs the original length to tell the
    // caller's bytes from partial output.
    const unsigned int keepSize = outBytes ? outBytes->getSize() : 0;
    if (outBytes) {
        bufOut.reset(new (std::nothrow) OutputDataBuffer(outBytes));
        if (!bufOut) {
            log.LogError("Memory allocation failed.");
            return false;
        }
    }
    vnFileInfo info;
    if (!info.loadFileInfoUtf8(srcPath.getUtf8(), &log))
        return false;
    FileDataSource src;
    if (!src.openDataSourceFile(srcPath, log))
        return false;
    // The destination is created after the source has been examined and opened, so a missing
    // source does not create or replace a file. The returns up to this point write no outcome
    // line.
    std::unique_ptr<OutputFile> fileOut;
    if (destPath) {
        fileOut.reset(OutputFile::createFileUtf8(destPath->getUtf8(), log));
        if (!fileOut)
            return false;
    }
    // The casts give both branches the common base type. A destination file wins over the buffer,
    // and with neither given the call fails.
    Output* out = fileOut ? static_cast<Output*>(fileOut.get()) : static_cast<Output*>(bufOut.get());
    if (!out)
        return false;
    ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, info.size);
    bool ok = compress ? compressZ(src, *out, log, pm.getPm()) : uncompressZ(src, *out, log, pm.getPm());
    if (!ok && !compress) {
        // Only UncompressFile hands its monitor to the gzip reader.
        bufOut.reset();
        // The buffer sink is released above because the fallback shortens outBytes and wraps it in
        // a sink of its own. The file object is handed over still open, since the fallback resets
        // and reuses it.
        ok = gzipFallback(decodeTag, src, fileOut.get(), outBytes, keepSize, true, log,
                          decodeTag == 6 ? pm.getPm() : nullptr);
    }
    // The two file-to-file operations ask for this; the callers that collect the output in memory
    // pass false.
    if (ok && consumeAtEnd)
        pm.consumeRemaining(log);
    // Closes the destination file before the outcome line.
    fileOut.reset();
    logSuccessFailure(ok);
    return ok;
}

// Every operation: the object lock for the whole call, the method context,
// and no exception leaving (exhausted memory fails the call).
#define UC_METHOD_BEGIN(name)        \
    CritSecExitor lock(this);        \
    LogContextExitor ctx(this, name); \
    LogBase& log = m_log;            \
    try {
// Each body returns from inside the try block, so the final return is reached after a caught
// exception. By then the body's locals are destroyed, which closes an open output file before the
// outcome line, while the lock and the context are still in force.
#define UC_METHOD_END                               \
    }                                               \
    catch (const std::bad_alloc&) {                 \
        log.LogError("Memory allocation failed."); \
        logSuccessFailure(false);                   \
    }                                               \
    catch (...) {                                   \
        logSuccessFailure(false);                   \
    }                                               \
    return false;

// Tag 0 is a placeholder, since fileSource consults the tag after a failed decode and not when
// compressing.
bool ClsUnixCompress::CompressFile(XString& srcPath, XString& destPath, ProgressEvent* progress)
{
    UC_METHOD_BEGIN("CompressFile")
    log.LogDataX("inputFile", srcPath);
    log.LogDataX("outputFile", destPath);
    return fileSource(true, 0, srcPath, &destPath, nullptr, progress, true, log);
    UC_METHOD_END
}

// Tag 6 does two jobs in fileSource: it picks the log message and lets the gzip attempt report to
// the progress monitor.
bool ClsUnixCompress::UncompressFile(XString& srcPath, XString& destPath, ProgressEvent* progress)
{
    UC_METHOD_BEGIN("UncompressFile")
    log.LogDataX("inPath", srcPath);
    log.LogDataX("outPath", destPath);
    return fileSource(false, 6, srcPath, &destPath, nullptr, progress, true, log);
    UC_METHOD_END
}

bool ClsUnixCompress::CompressFileToMem(XString& srcPath, DataBuffer& out, ProgressEvent* progress)
{
    UC_METHOD_BEGIN("CompressFileToMem")
    return fileSource(true, 0, srcPath, nullptr, &out, progress, false, log);
    UC_METHOD_END
}

bool ClsUnixCompress::UncompressFileToMem(XString& srcPath, DataBuffer& out, ProgressEvent* progress)
{
    UC_METHOD_BEGIN("UncompressFileToMem")
    return fileSource(false, 2, srcPath, nullptr, &out, progress, false, log);
    UC_METHOD_END
}

bool ClsUnixCompress::UncompressFileToString(XString& srcPath, XString& charset, XString& out,
                                             ProgressEvent* progress)
{
    UC_METHOD_BEGIN("UncompressFileToString")
    log.LogDataX("inPath", srcPath);
    log.LogDataX("charset", charset);
    DataBuffer decoded;
    // fileSource writes the outcome line before the text is converted, so a charset problem is
    // logged after an operation already reported as successful.
    bool ok = fileSource(false, 1, srcPath, nullptr, &decoded, progress, false, log);
    if (ok)
        appendDecodedText(decoded, charset, out, log);
    return ok;
    UC_METHOD_END
}

// ---- memory source ----

bool ClsUnixCompress::CompressMemToFile(const DataBuffer& in, XString& destPath)
{
    // There is no progress argument, so the coder gets a null monitor. If the file cannot be
    // created the call ends without an outcome line.
    UC_METHOD_BEGIN("CompressMemToFile")
    std::unique_ptr<OutputFile> fileOut(OutputFile::createFileUtf8(destPath.getUtf8(), log));
    if (!fileOut)
        return false;
    MemoryDataSource src;
    initMemSource(src, in);
    bool ok = compressZ(src, *fileOut, log, nullptr);
    fileOut.reset();
    logSuccessFailure(ok);
    return ok;
    UC_METHOD_END
}

bool ClsUnixCompress::UncompressMemToFile(const DataBuffer& in, XString& destPath)
{
    UC_METHOD_BEGIN("UncompressMemToFile")
    log.LogDataX("outPath", destPath);
    std::unique_ptr<OutputFile> fileOut(OutputFile::createFileUtf8(destPath.getUtf8(), log));
    if (!fileOut)
        return false;
    MemoryDataSource src;
    initMemSource(src, in);
    bool ok = uncompressZ(src, *fileOut, log, nullptr);
    // Passes false for the reset, so the gzip attempt goes ahead even if the file could not be
    // reset. The file stays open until the attempt is over.
    if (!ok)
        ok = gzipFallback(4, src, fileOut.get(), nullptr, 0, false, log, nullptr);
    fileOut.reset();
    logSuccessFailure(ok);
    return ok;
    UC_METHOD_END
}

bool ClsUnixCompress::CompressMemory(const DataBuffer& in, DataBuffer& out)
{
    UC_METHOD_BEGIN("CompressMemory")
    bool ok = false;
    if (&in == &out) {
        // The input is read in place while the output grows.
        log.LogError("The input and output buffers must be different objects.");
    }
    else {
        MemoryDataSource src;
        initMemSource(src, in);
        OutputDataBuffer dst(&out);
        ok = compressZ(src, dst, log, nullptr);
    }
    logSuccessFailure(ok);
    return ok;
    UC_METHOD_END
}

bool ClsUnixCompress::UncompressMemory(const DataBuffer& in, DataBuffer& out)
{
    UC_METHOD_BEGIN("UncompressMemory")
    bool ok = false;
    // The two have to differ because decoding adds to out while in is still being read, and the
    // fallback reads in a second time after shortening out.
    if (&in == &out) {
        log.LogError("The input and output buffers must be different objects.");
    }
    else {
        MemoryDataSource src;
        initMemSource(src, in);
        const unsigned int keepSize = out.getSize();
        {
            // The inner scope ends the sink's life before gzipFallback shortens the buffer the
            // sink writes to.
            OutputDataBuffer dst(&out);
            ok = uncompressZ(src, dst, log, nullptr);
        }
        if (!ok)
            ok = gzipFallback(5, src, nullptr, &out, keepSize, false, log, nullptr);
    }
    logSuccessFailure(ok);
    return ok;
    UC_METHOD_END
}

// ---- text ----

bool ClsUnixCompress::CompressString(XString& text, XString& charset, DataBuffer& out)
{
    UC_METHOD_BEGIN("CompressString")
    DataBuffer bytes;
    if (!textToBytes(text, charset, bytes, log))
        return false;
    // Unlike the other memory operations this one has no check for shared buffers: the coder reads
    // the local converted bytes, not an object of the caller's.
    MemoryDataSource src;
    initMemSource(src, bytes);
    OutputDataBuffer dst(&out);
    // This operation closes its context without an outcome line.
    return compressZ(src, dst, log, nullptr);
    UC_METHOD_END
}

bool ClsUnixCompress::CompressStringToFile(XString& text, XString& charset, XString& destPath)
{
    UC_METHOD_BEGIN("CompressStringToFile")
    std::unique_ptr<OutputFile> fileOut(OutputFile::createFileUtf8(destPath.getUtf8(), log));
    if (!fileOut)
        return false;
    DataBuffer bytes;
    // A text that cannot be converted leaves the new file empty.
    if (!textToBytes(text, charset, bytes, log))
        return false;
    MemoryDataSource src;
    initMemSource(src, bytes);
    bool ok = compressZ(src, *fileOut, log, nullptr);
    fileOut.reset();
    logSuccessFailure(ok);
    return ok;
    UC_METHOD_END
}

bool ClsUnixCompress::UncompressString(const DataBuffer& in, XString& charset, XString& out)
{
    UC_METHOD_BEGIN("UncompressString")
    DataBuffer decoded;
    MemoryDataSource src;
    initMemSource(src, in);
    bool ok;
    {
        OutputDataBuffer dst(&decoded);
        ok = uncompressZ(src, dst, log, nullptr);
    }
    // The buffer is local and was empty at the start, so keepSize is 0 and everything the failed
    // decode wrote is discarded.
    if (!ok)
        ok = gzipFallback(3, src, nullptr, &decoded, 0, false, log, nullptr);
    // The text is converted after one of the two decoders has succeeded, so out is left alone when
    // both fail.
    if (ok)
        appendDecodedText(decoded, charset, out, log);
    logSuccessFailure(ok);
    return ok;
    UC_METHOD_END
}

// ---- .tar.Z ----

bool ClsUnixCompress::UnTarZ(XString& zPath, XString& untarRoot, bool noAbsolute,
                             ProgressEvent* progress)
{
    UC_METHOD_BEGIN("UnTarZ")
    log.LogDataX("inPath", zPath);
    log.LogDataX("untarRoot", untarRoot);
    log.LogDataLong("bNoAbsolute", noAbsolute ? 1 : 0);
    FileDataSource src;
    if (!src.openDataSourceFile(zPath, log))
        return false;
    // The source is opened first, so a bad archive path does not create the target directory. Both
    // failures return without an outcome line.
    if (!DirAutoCreate::ensureDirUtf8(untarRoot.getUtf8(), log))
        return false;
    // A negative size means the length is not known; the progress total is then 0 and the
    // extraction still runs.
    long long size = src.getFileSize64(&log);
    ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, size < 0 ? 0 : size);
    ClsTar* tar = ClsTar::createNewCls();
    if (!tar)
        return false;
    _clsBaseHolder hold;
    hold.setClsBasePtr(tar);
    tar->BeginStreamingUntar(log);
    tar->put_NoAbsolutePaths(noAbsolute);
    tar->put_UntarFromDir(untarRoot);
    // The tar object is the output, so entries are unpacked while the data is decoded and no full
    // copy of the archive is held here.
    bool ok = uncompressZ(src, *tar, log, pm.getPm());
    // The decoded bytes have already gone to the tar reader, so files unpacked before the error
    // may remain. FinishStreamingUntar is called on this path too, to end the streaming; its
    // result is ignored because the call has failed anyway.
    if (!ok) {
        logInvalidData(7, log);
        tar->FinishStreamingUntar(pm.getPm(), log);
    } else if (!tar->FinishStreamingUntar(pm.getPm(), log)) {
        log.LogError("Untar failed, possible corrupt .Z file.");
        ok = false;
    } else {
        pm.consumeRemaining(log);
    }
    logSuccessFailure(ok);
    return ok;
    UC_METHOD_END
}
