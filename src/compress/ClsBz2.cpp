/*
 * Runs bzip2 compression and decompression between files and memory buffers. The public methods
 * only choose a direction and a log name and pass on to one of four workers, one for each pairing
 * of file or memory source with file or memory destination. A worker opens its log context, sets
 * up the progress monitor and both ends, runs a coder local to the call, and reports the remaining
 * progress only on success. Exceptions stop in the workers and become false, whereas the static
 * stream functions catch nothing.
 */
#include "compress/ClsBz2.h"

#include <new>

#include "compress/VornBzip2.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/DataSource.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"
#include "io/OutputFile.h"
#include "io/vnFileInfo.h"

ClsBz2::ClsBz2() {}

ClsBz2::~ClsBz2() {}

ClsBz2* ClsBz2::createNewCls()
{
    return new (std::nothrow) ClsBz2();
}

namespace {

// One stream through a coder made for the call; a buffer destination is
// written into directly rather than through an output's window.
template <class Dest>
bool runCoder(bool compress, DataSource& src, Dest& out, LogBase& log, ProgressMonitor* pm)
{
    VornBzip2 coder;
    return compress ? coder.CompressStream(src, out, log, pm)
                    : coder.DecompressStream(src, out, log, pm);
}

}  // namespace

// Unlike the file and buffer methods, this and unBz2 use the caller's log and monitor as given:
// they set no progress total, consume no remainder and let an exception pass to the caller.
bool ClsBz2::toBz2(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm)
{
    return runCoder(true, src, out, log, pm);
}

bool ClsBz2::unBz2(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm)
{
    return runCoder(false, src, out, log, pm);
}

namespace {

// The file source's size becomes the monitor's total, so PercentDone
// reaches the end when the remainder is consumed after the coder.
void resetToFileSize(ProgressMonitorPtr& pm, FileDataSource& src, LogBase& log)
{
    // Without a monitor there is no total to set, so the file size is not even asked for.
    if (!pm.getPm())
        return;
    // A negative size means it could not be determined; the total then becomes 0 rather than a
    // negative number.
    long long size = src.getFileSize64(&log);
    pm.progressReset(size < 0 ? 0 : size, log);
}

// A destination file created new: an existing entry is deleted first.
bool createDest(OutputFile& dst, XString& path, LogBase& log)
{
    return dst.createFileUtf8_CAREFUL(path.getUtf8(), log);
}

}  // namespace

bool ClsBz2::fileToFile(const char* name, bool compress, bool lookUpFirst, XString& srcPath,
                        XString& destPath, ProgressEvent* progress)
{
    // Stands outside the try block so that the context is still open when a handler below logs its
    // error.
    LogContextExitor ctx(this, name);
    LogBase& log = m_log;
    try {
        if (lookUpFirst) {
            // Stops before the destination is touched when the source is missing.
            vnFileInfo info;
            // Costs an extra lookup, but a failure here ends the call before a file is opened or a
            // monitor made.
            if (!info.loadFileInfoUtf8(srcPath.getUtf8(), &log))
                return false;
            FileDataSource src;
            if (!src.openDataSourceFile(srcPath, log))
                return false;
            OutputFile dst;
            if (!createDest(dst, destPath, log))
                return false;
            // On this path the monitor is made only once both files are open, so a failure to open
            // either one involves no progress reporting. The other path makes it first.
            ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, 0);
            resetToFileSize(pm, src, log);
            bool ok = runCoder(compress, src, dst, log, pm.getPm());
            if (ok)
                pm.consumeRemaining(log);
            return ok;
        }
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, 0);
        FileDataSource src;
        if (!src.openDataSourceFile(srcPath, log))
            return false;
        // The source is already open at this point. Creating the destination deletes an existing
        // file, so swapping the two steps would lose that file whenever the source cannot be
        // opened.
        OutputFile dst;
        if (!createDest(dst, destPath, log))
            return false;
        resetToFileSize(pm, src, log);
        bool ok = runCoder(compress, src, dst, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    }
    catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
    }
    catch (...) {
    }
    // Reached only from the handlers, since each path through the try block returns. Memory
    // exhaustion has been logged by then; another exception adds no log line here.
    return false;
}

bool ClsBz2::fileToMem(const char* name, bool compress, XString& srcPath, DataBuffer& out,
                       ProgressEvent* progress)
{
    LogContextExitor ctx(this, name);
    LogBase& log = m_log;
    try {
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, 0);
        FileDataSource src;
        if (!src.openDataSourceFile(srcPath, log))
            return false;
        // Has to precede the coder, which reports its progress against this total.
        resetToFileSize(pm, src, log);
        bool ok = runCoder(compress, src, out, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    }
    catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
    }
    catch (...) {
    }
    return false;
}

bool ClsBz2::memToFile(const char* name, bool compress, DataBuffer& in, XString& destPath,
                       ProgressEvent* progress)
{
    LogContextExitor ctx(this, name);
    LogBase& log = m_log;
    try {
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, 0);
        // There is no source file to open, so the destination comes first, and a failure to create
        // it ends the call before the input is looked at.
        OutputFile dst;
        if (!createDest(dst, destPath, log))
            return false;
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
        // No total is set for the monitor beforehand, as resetToFileSize works from a file source
        // only.
        bool ok = runCoder(compress, src, dst, log, pm.getPm());
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    }
    catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
    }
    catch (...) {
    }
    return false;
}

bool ClsBz2::memToMem(const char* name, bool compress, DataBuffer& in, DataBuffer& out,
                      ProgressEvent* progress)
{
    LogContextExitor ctx(this, name);
    LogBase& log = m_log;
    try {
        ProgressMonitorPtr pm(progress, m_heartbeatMs, m_percentDoneScale, 0);
        // The input is read in place (from a copy when it is the output too)
        // and the output is written into directly.
        VornBzip2 coder;
        bool ok = compress ? coder.bzipNoHeader(in, out, log, pm.getPm())
                           : coder.unBzipNoHeader(in, out, log, pm.getPm());
        // A failed run skips this, so progress is not driven to its end for a stream that was not
        // completed.
        if (ok)
            pm.consumeRemaining(log);
        return ok;
    }
    catch (const std::bad_alloc&) {
        log.LogError("Memory allocation failed.");
    }
    catch (...) {
    }
    return false;
}

// Passes false for lookUpFirst, so a missing source shows up when it is opened; UncompressFile
// passes true and has the file looked up first. Both find out before the destination is replaced.
bool ClsBz2::CompressFile(XString& srcPath, XString& destPath, ProgressEvent* progress)
{
    return fileToFile("CompressFile", true, false, srcPath, destPath, progress);
}

bool ClsBz2::UncompressFile(XString& srcPath, XString& destPath, ProgressEvent* progress)
{
    return fileToFile("UncompressFile", false, true, srcPath, destPath, progress);
}

bool ClsBz2::CompressFileToMem(XString& srcPath, DataBuffer& out, ProgressEvent* progress)
{
    return fileToMem("CompressFileToMem", true, srcPath, out, progress);
}

bool ClsBz2::UncompressFileToMem(XString& srcPath, DataBuffer& out, ProgressEvent* progress)
{
    return fileToMem("UncompressFileToMem", false, srcPath, out, progress);
}

bool ClsBz2::CompressMemToFile(const DataBuffer& in, XString& destPath, ProgressEvent* progress)
{
    // The worker takes a non-const buffer, which the view supplies for the const input. The
    // temporary lives until memToFile has returned, so the source may read from it throughout.
    return memToFile("CompressMemToFile", true, DataBufferView(in), destPath, progress);
}

bool ClsBz2::UncompressMemToFile(const DataBuffer& in, XString& destPath, ProgressEvent* progress)
{
    return memToFile("UncompressMemToFile", false, DataBufferView(in), destPath, progress);
}

bool ClsBz2::CompressMemory(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress)
{
    // The view is given out as well, because a caller may pass one buffer as both input and
    // output, and the coder must not read from memory that its own output is changing.
    return memToMem("CompressMemory", true, DataBufferView(in, out), out, progress);
}

bool ClsBz2::UncompressMemory(const DataBuffer& in, DataBuffer& out, ProgressEvent* progress)
{
    return memToMem("UncompressMemory", false, DataBufferView(in, out), out, progress);
}
