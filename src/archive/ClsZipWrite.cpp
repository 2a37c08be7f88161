// Writing the Zip object's entries: the common writer (entries, central
// directory, ZIP64 end records when the count or the offsets need them, the
// end record with the comment), the file road through a temporary file when
// the target is the archive the entries read from, the memory road, and
// appending onto an existing archive file in place.
#include "archive/ClsZip.h"

#include <memory>
#include <new>

#include "archive/ZipDeflateAhead.h"
#include "archive/ZipEntryBase.h"
#include "archive/ZipRecords.h"
#include "archive/ZipSystem.h"
#include "core/DataBuffer.h"
#include "core/VornCritSec.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitorPtr.h"
#include "frame/vnWorkGroup.h"
#include "io/DirAutoCreate.h"
#include "io/FileSys.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"

using namespace zipfmt;

namespace {
// Below this many bytes of entries an archive is written on one thread.
const int64_t kThreadsFrom = int64_t(4) << 20;
}  // namespace

int64_t ClsZip::getSumOfSizesForZipProgress64()
{
    int64_t total = 0;
    const int n = m_zipSystem->numZipEntries();
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (e && !e->isEmpty())
            total = ZipEntryBase::addSizes(total, e->_get_UncompressedLength64());
    }
    return total;
}

bool ClsZip::writeZipToOutput(Output& out, bool leaveOutEndRecords, int64_t& dirStart, int64_t& dirSize,
                              int64_t& dirCount, ProgressEvent* progress, LogBase& log)
{
    dirStart = dirSize = dirCount = 0;
    ZipSystem* zs = m_zipSystem;
    log.LogDataLong("oemCodePage", static_cast<long>(zs->m_oemCodePage));
    log.LogDataLong("encryption", zs->m_encryption == 5 ? 0 : static_cast<long>(zs->m_encryption));
    log.LogDataLong("passwordProtected", zs->m_encryption == 5 ? 1 : 0);
    if (zs->m_encryption != 0 && zs->m_encryptPassword.isEmpty()) {
        if (!zs->m_decryptPassword.isEmpty()) {
            log.LogInfo("No encrypt password, using decrypt password for encryption.");
            zs->m_encryptPassword.copyFromX(zs->m_decryptPassword);
        } else {
            log.LogError("Cannot create encrypted zip without a password.");
            return false;
        }
    }
    const int64_t total = getSumOfSizesForZipProgress64();
    log.LogDataInt64("totalSize64", total);
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(m_heartbeatMs), static_cast<uint32_t>(m_percentDoneScale),
                           total);
    ProgressMonitor* pm = pmp.getPm();
    const bool verbose = m_verboseLogging;
    const int n = zs->numZipEntries();
    if (verbose)
        log.LogDataLong("numEntries", n);
    const bool discard = zs->m_discardPaths;

    // The members compress on the machine's threads, ahead of the writer,
    // which stays on this thread and keeps the entries and their events in
    // order; a small archive takes the single-thread road.
    _vnWorkGroup group(total < kThreadsFrom ? 1 : _vnWorkGroup::availableThreads());
    ZipDeflateAhead ahead(*zs, group);
    struct WriteState {
        ZipSystem* zs;
        ~WriteState()
        {
            zs->m_writeGroup = nullptr;
            zs->m_deflatedAhead = nullptr;
        }
    } writeState{zs};
    zs->m_writeGroup = &group;
    if (verbose)
        log.LogDataLong("threads", group.threads());

    StringBuffer name;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = zs->zipEntryAt(i);
        if (!e || e->isEmpty())
            continue;
        const bool isDir = e->_get_IsDirectory();
        if (discard && isDir)
            continue;
        e->setExcludedFlag(false);
        e->_get_FileNameUtf8(name);
        const int64_t size = e->_get_UncompressedLength64();
        if (!isDir && progress) {
            bool skip = false;
            progress->pevToBeZipped(name.getString(), size, skip);
            if (skip) {
                e->setExcludedFlag(true);
                ahead.done(i);
                continue;
            }
        }
        if (!e->getTextFlagSet())
            e->setTextFlagDefault(zs->m_textFlag);
        if (e->_get_CompressionLevel() == 6 && e->getEntryType() != ZipEntryBase::kMapped)
            e->_put_CompressionLevel(static_cast<int>(zs->m_compressionLevel));
        bool aborted = false;
        zs->m_deflatedAhead = ahead.take(i, pm, log, aborted);
        if (aborted)
            return false;
        bool accessDenied = false, notFound = false;
        const bool ok = e->_zipFileHeaderAndData(out, accessDenied, notFound, pm, log, verbose);
        zs->m_deflatedAhead = nullptr;
        ahead.done(i);
        if (out.getFailed()) {
            log.LogError("Output failed.");
            return false;
        }
        if (!ok) {
            log.LogDataSb("failedEntry", name);
            if (progress)
                progress->pevProgressInfo("fileNotFound", name.getString());
            e->setAccessibleFlag(false);
        }
        if (pm && pm->get_Aborted())
            return false;
        if (ok && !isDir && progress) {
            bool abort = false;
            progress->pevFileZipped(name.getString(), e->_get_UncompressedLength64(), e->_get_CompressedLength64(),
                                    abort);
            if (abort)
                return false;
            progress->pevProgressInfo("fileZipped", name.getString());
        }
    }
    if (verbose) {
        log.LogInfo("----------------------------");
        log.LogInfo("Writing central directory...");
        log.LogInfo("----------------------------");
    }
    dirStart = out.ftell64();
    unsigned int highestVersion = 45;
    int64_t count = 0;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = zs->zipEntryAt(i);
        if (!e || e->isEmpty())
            continue;
        if (discard && e->_get_IsDirectory())
            continue;
        if (!e->getAccessibleFlag() || e->getExcludedFlag())
            continue;
        if (ZipWriteInfo* wi = e->_getZipWriteInfo())
            if (wi->m_versionNeeded > highestVersion)
                highestVersion = wi->m_versionNeeded;
        if (!e->_zipCentralDirEntry(out, pm, log, verbose) || out.getFailed())
            return false;
        ++count;
    }
    dirSize = out.ftell64() - dirStart;
    dirCount = count;
    log.LogDataInt64("numCentralDirRecords", count);
    if (leaveOutEndRecords)
        return true;

    DataBuffer tail;
    // The end record's 32-bit offset 0xFFFFFFFF itself means "see the ZIP64
    // record", so an offset of exactly that value needs the record too.
    bool zip64 = false;
    if (count >= 65536) {
        log.LogInfo("Need ZIP64 extension because dirCount > 65535");
        zip64 = true;
    } else if (dirStart >= static_cast<int64_t>(kMax32) || dirSize >= static_cast<int64_t>(kMax32)) {
        log.LogInfo("Need ZIP64 extension because offset to central directory too large for 32-bit.");
        zip64 = true;
    }
    if (zip64) {
        const int64_t recPos = out.ftell64();
        log.LogDataInt64("Zip64EOD_offset", recPos);
        unsigned char r[kZip64EndSize + kZip64LocatorSize];
        put32(r, kSigZip64End);
        put64(r + 4, 44);
        put16(r + 12, static_cast<uint16_t>(highestVersion));
        put16(r + 14, static_cast<uint16_t>(highestVersion));
        put32(r + 16, 0);
        put32(r + 20, 0);
        put64(r + 24, static_cast<uint64_t>(count));
        put64(r + 32, static_cast<uint64_t>(count));
        put64(r + 40, static_cast<uint64_t>(dirSize));
        put64(r + 48, static_cast<uint64_t>(dirStart));
        unsigned char* l = r + kZip64EndSize;
        put32(l, kSigZip64Locator);
        put32(l + 4, 0);
        put64(l + 8, static_cast<uint64_t>(recPos));
        put32(l + 16, 1);
        tail.append(r, sizeof(r));
    }
    VNZ_EndOfDir2 end;
    end.m_entriesThisDisk = count > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(count);
    end.m_totalEntries = end.m_entriesThisDisk;
    end.m_centralDirSize = saturate32(dirSize);
    end.m_centralDirOffset = dirStart;
    DataBuffer commentBytes;
    if (m_comment.getSize()) {
        log.LogDataSb("zipComment", m_comment);
        XString c;
        c.setFromSbUtf8(m_comment);
        const char* ansi = c.getAnsi();
        const unsigned int an = c.getSizeAnsi();
        if (an == 0) {
            log.LogError("Zip comment has non-ANSI characters that will be lost.");
        } else {
            // The end record's length field holds 16 bits.
            commentBytes.append(ansi, an > 0xFFFF ? 0xFFFF : an);
            if (an > 0xFFFF)
                log.LogInfo("Zip comment cut to 65,535 bytes.");
        }
    }
    end.m_commentLen = static_cast<uint16_t>(commentBytes.getSize());
    end.PackToDb(tail);
    tail.append(commentBytes);
    if (!out.writeDb(tail, pm, log))
        return false;
    if (verbose)
        log.LogInfo("Finished writing zip");
    if (out.getFailed()) {
        log.LogError("Output error.");
        return false;
    }
    zs->m_decryptPassword.copyFromX(zs->m_encryptPassword);
    return true;
}

bool ClsZip::determineWriteTemp(bool& useTemp, XString& tempPath, LogBase& log)
{
    useTemp = false;
    if (!m_fileName.equalsUtf8(m_openedPath.getUtf8()) || m_openedPath.isEmpty() ||
        !FileSys::fileExistsUtf8(m_fileName.getUtf8(), nullptr))
        return true;
    log.LogInfo("File already exists at target zip path.");
    log.LogInfo("Will first write to temp file, then if successful,");
    log.LogInfo("will delete existing zip and move new zip into its place.");
    log.LogDataSb("tempDir_ifNeeded", m_zipSystem->m_tempDir);
    XString dir, prefix;
    dir.setFromSbUtf8(m_zipSystem->m_tempDir);
    prefix.setFromUtf8("vnz");
    if (!FileSys::GetTemporaryFilename(dir, prefix, tempPath, log)) {
        log.LogError("Failed to get temporary filename (A)");
        return false;
    }
    log.LogDataX("tempZipPath", tempPath);
    useTemp = true;
    return true;
}

bool ClsZip::moveFromTempPathToTarget(XString& tempPath, XString& target, LogBase& log)
{
    log.LogInfo("Moving just-created temp zip to target...");
    log.LogDataX("tempZipPath", tempPath);
    log.LogDataX("targetZipPath", target);
    StringBuffer dirPart;
    if (!DirAutoCreate::ensureFileUtf8(target.getUtf8(), dirPart, log)) {
        log.LogError("Error in auto-creating directories to target zip path.");
        log.LogInfo("Removing temp zip...");
        FileSys::deleteFileX(tempPath, nullptr);
        return false;
    }
    // The old archive is replaced only by a complete new one: rename puts
    // the new file in its place at once, and nothing is deleted before that
    // has happened. When the temporary directory is on another file system
    // the new archive is first copied beside the target.
    log.LogInfo("Moving temp zip to target zip...");
    LogNull quiet;
    if (FileSys::moveFileX(tempPath, target, &quiet)) {
        log.LogInfo("Successfully moved temp zip to target zip.");
        return true;
    }
    XString targetDir, prefix, sibling;
    targetDir.setFromSbUtf8(dirPart);
    if (targetDir.isEmpty())
        targetDir.setFromUtf8(".");
    prefix.setFromUtf8("vnz");
    if (FileSys::GetTemporaryFilename(targetDir, prefix, sibling, log)) {
        if (FileSys::copyFileX(tempPath, sibling, false, &log) && FileSys::moveFileX(sibling, target, &log)) {
            FileSys::deleteFileX(tempPath, nullptr);
            log.LogInfo("Successfully moved temp zip to target zip.");
            return true;
        }
        FileSys::deleteFileX(sibling, nullptr);
    }
    log.LogError("Failed to move temp zip to target.");
    log.LogInfo("The target is unchanged; the new archive stays at the temporary path.");
    log.LogDataX("tempZipPath", tempPath);
    return false;
}

bool ClsZip::writeZip(ProgressEvent* progress, LogBase& log)
{
    CritSecExitor lock(this);
    log.LogDataX("targetZipPath", m_fileName);
    if (!m_openedPath.isEmpty())
        log.LogDataX("openedZipPath", m_openedPath);
    bool useTemp = false;
    XString tempPath;
    if (!determineWriteTemp(useTemp, tempPath, log))
        return false;
    XString target;
    target.copyFromX(useTemp ? tempPath : m_fileName);
    std::unique_ptr<OutputFile> f(OutputFile::createFileUtf8(target.getUtf8(), log));
    if (!f) {
        log.LogError("Failed to create output file.");
        return false;
    }
    if (progress) {
        progress->pevWriteZipBegin();
        progress->pevProgressInfo("writeZipBegin", "writeZipBegin");
    }
    bool ok;
    {
        LogContextExitor ctx(log, "writeZipToOutput");
        int64_t a = 0, b = 0, c = 0;
        ok = writeZipToOutput(*f, false, a, b, c, progress, log);
    }
    if (progress) {
        progress->pevWriteZipEnd();
        progress->pevProgressInfo("writeZipEnd", "writeZipEnd");
    }
    f.reset();
    if (!useTemp)
        return ok;
    if (!ok) {
        FileSys::deleteFileX(tempPath, nullptr);
        return false;
    }
    clearZip(true);
    LogContextExitor ctx(log, "moveFromTempZipToTarget");
    return moveFromTempPathToTarget(tempPath, m_fileName, log);
}

bool ClsZip::WriteZip(ProgressEvent* progress)
{
    return runMethod("WriteZip", [&](LogBase& log) {
        if (!writeZip(progress, log))
            return false;
        clearZip(true);
        LogContextExitor ctx(log, "reopening_zip");
        if (!m_mappedData.setDataFromFileUtf8(m_fileName.getUtf8(), log) || !openFromMemData(nullptr, log))
            return false;
        m_openedPath.copyFromX(m_fileName);
        return true;
    });
}

bool ClsZip::WriteZipAndClose(ProgressEvent* progress)
{
    return runMethod("WriteZipAndClose", [&](LogBase& log) {
        if (!writeZip(progress, log))
            return false;
        clearZip(true);
        return true;
    });
}

bool ClsZip::writeToMemory(DataBuffer& out, ProgressEvent* progress, LogBase& log)
{
    CritSecExitor lock(this);
    log.LogDataX("targetZipPath", m_fileName);
    if (progress) {
        progress->pevWriteZipBegin();
        progress->pevProgressInfo("writeZipBegin", "writeZipBegin");
    }
    OutputDataBuffer sink(&out);
    sink.setPositionsFromHere();
    bool ok;
    {
        LogContextExitor ctx(log, "writeZipToOutput");
        int64_t a = 0, b = 0, c = 0;
        ok = writeZipToOutput(sink, false, a, b, c, progress, log);
    }
    if (progress) {
        progress->pevWriteZipEnd();
        progress->pevProgressInfo("writeZipEnd", "writeZipEnd");
    }
    return ok;
}

bool ClsZip::WriteToMemory(DataBuffer& out, ProgressEvent* progress)
{
    return runMethod("WriteToMemory", [&](LogBase& log) { return writeToMemory(out, progress, log); });
}

// ---------------------------------------------------------------------------
// appending onto an existing archive

bool ClsZip::getCentralDir(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "getCentralDir");
    out.clear();
    if (m_szCentralDir == 0)
        return true;
    if (m_szCentralDir > 0x7FFFFFFF)
        return false;
    const unsigned char* p = m_mappedData.getMemData64(m_posCentralDir, static_cast<unsigned int>(m_szCentralDir), log);
    return p && out.append(p, static_cast<unsigned int>(m_szCentralDir));
}

bool ClsZip::getEndCentralDir(DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "getEndCentralDir");
    out.clear();
    const unsigned char* p = m_mappedData.getMemData64(m_posEndCentralDir, kEndSize, log);
    if (!p)
        return false;
    const unsigned int n = kEndSize + get16(p + 20);
    p = m_mappedData.getMemData64(m_posEndCentralDir, n, log);
    return p && out.append(p, n);
}

bool ClsZip::getZip64Locator(DataBuffer& out, LogBase& log)
{
    out.clear();
    if (m_posZip64Locator == 0)
        return true;
    const unsigned char* p = m_mappedData.getMemData64(m_posZip64Locator, kZip64LocatorSize, log);
    return p && out.append(p, kZip64LocatorSize);
}

bool ClsZip::getZip64EndCentralDir(DataBuffer& out, LogBase& log)
{
    out.clear();
    if (m_posZip64EndCentralDir == 0)
        return true;
    const unsigned char* p = m_mappedData.getMemData64(m_posZip64EndCentralDir, kZip64EndSize, log);
    if (!p)
        return false;
    const uint64_t rest = get64(p + 4);
    if (rest < 44 || rest > 0x100000) {
        log.LogError("The ZIP64 end record's size field cannot be updated in place.");
        return false;
    }
    const unsigned int n = static_cast<unsigned int>(rest) + 12;
    p = m_mappedData.getMemData64(m_posZip64EndCentralDir, n, log);
    return p && out.append(p, n);
}

bool ClsZip::quickAppend(XString& path, ProgressEvent* progress, LogBase& log)
{
    LogContextExitor ctx(log, "quickAppend");
    log.LogDataX("exitingZipPath", path);
    const bool verbose = m_verboseLogging;
    DataBuffer oldDir, oldEnd, oldLocator, oldZip64, oldTail;
    int64_t writePos = 0;
    int64_t oldFileSize = 0;
    {
        ClsZip* existing = ClsZip::createNewCls();
        if (!existing)
            return false;
        bool ok;
        {
            LogContextExitor octx(log, "openExistingZip");
            ok = existing->openZip(path, false, nullptr, log);
        }
        ok = ok && existing->getCentralDir(oldDir, log) && existing->getEndCentralDir(oldEnd, log) &&
             existing->getZip64Locator(oldLocator, log) && existing->getZip64EndCentralDir(oldZip64, log);
        if (ok) {
            writePos = existing->getCentralDirPosition();
            MemoryData& md = existing->getMappedData();
            oldFileSize = md.getSize64();
            // Everything from the old directory on is kept, so a failure can
            // put the file back as it was.
            const int64_t tailLen = oldFileSize - writePos;
            const unsigned char* p =
                tailLen >= 0 && tailLen < 0x7FFFFFFF ? md.getMemData64(writePos, static_cast<unsigned int>(tailLen), log)
                                                     : nullptr;
            ok = p && oldTail.append(p, static_cast<unsigned int>(tailLen));
        }
        existing->decRefCount();
        if (!ok)
            return false;
    }
    if (verbose) {
        log.LogDataInt64("posCentralDir", writePos);
        log.LogDataLong("szCentralDir", static_cast<long>(oldDir.getSize()));
        log.LogDataLong("szEndCentralDir", static_cast<long>(oldEnd.getSize()));
        log.LogDataLong("szZip64Locator", static_cast<long>(oldLocator.getSize()));
        log.LogDataLong("szZip64EndCentralDir", static_cast<long>(oldZip64.getSize()));
    }
    std::unique_ptr<OutputFile> f(OutputFile::openExistingUtf8(path.getUtf8(), log));
    if (!f || !f->fseekAbsolute64(writePos, log))
        return false;
    auto restore = [&]() {
        // The saved directory and end records go back where they were.
        LogNull quiet;
        f->fseekAbsolute64(writePos, quiet);
        f->writeDb(oldTail, nullptr, quiet);
        f->truncate(oldFileSize, quiet);
        log.LogInfo("The archive was restored as it was.");
    };
    int64_t newStart = 0, newSize = 0, newCount = 0;
    bool ok;
    {
        LogContextExitor wctx(log, "writeZipToOutput");
        ok = writeZipToOutput(*f, true, newStart, newSize, newCount, progress, log);
    }
    if (!ok) {
        restore();
        return false;
    }
    if (verbose) {
        log.LogDataInt64("posCentralDir", newStart);
        log.LogDataInt64("szCentralDir", newSize);
        log.LogDataInt64("cntCentralDir", newCount);
    }
    if (!f->writeDb(oldDir, nullptr, log)) {
        restore();
        return false;
    }
    const int64_t dirSize = newSize + oldDir.getSize();
    const int64_t P = f->ftell64();
    unsigned char* e = oldEnd.getData2();
    const uint16_t existingCount = get16(e + 8);
    if (verbose) {
        log.LogDataLong("existingCentralDirCount", existingCount);
        log.LogDataInt64("new_szCentralDir", dirSize);
    }
    if (oldZip64.getSize() == 0) {
        bool make = false;
        if (newStart >= static_cast<int64_t>(kMax32)) {
            log.LogInfo("This zip is now becoming ZIP64...");
            make = true;
        } else if (newCount + existingCount >= 65536) {
            log.LogInfo("This zip is now becoming ZIP64 because of the number of entries.");
            make = true;
        }
        if (make) {
            unsigned char r[kZip64EndSize];
            put32(r, kSigZip64End);
            put64(r + 4, 44);
            put16(r + 12, 45);
            put16(r + 14, 45);
            put32(r + 16, 0);
            put32(r + 20, 0);
            put64(r + 24, existingCount);
            put64(r + 32, existingCount);
            put64(r + 40, 0);
            put64(r + 48, 0);
            oldZip64.append(r, sizeof(r));
            unsigned char l[kZip64LocatorSize];
            put32(l, kSigZip64Locator);
            put32(l + 4, 0);
            put64(l + 8, 0);
            put32(l + 16, 1);
            oldLocator.clear();
            oldLocator.append(l, sizeof(l));
            for (int i = 8; i < 20; ++i)
                e[i] = 0xFF;
        }
    }
    if (oldZip64.getSize() && oldLocator.getSize()) {
        unsigned char* r = oldZip64.getData2();
        put64(r + 24, get64(r + 24) + static_cast<uint64_t>(newCount));
        put64(r + 32, get64(r + 32) + static_cast<uint64_t>(newCount));
        put64(r + 40, static_cast<uint64_t>(dirSize));
        put64(r + 48, static_cast<uint64_t>(newStart));
        put64(oldLocator.getData2() + 8, static_cast<uint64_t>(P));
        if (!f->writeDb(oldZip64, nullptr, log) || !f->writeDb(oldLocator, nullptr, log)) {
            restore();
            return false;
        }
    }
    for (int off = 8; off <= 10; off += 2) {
        const uint16_t c = get16(e + off);
        if (c == 0xFFFF)
            continue;
        const int64_t sum = static_cast<int64_t>(c) + newCount;
        put16(e + off, sum > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(sum));
    }
    if (get32(e + 12) != kMax32)
        put32(e + 12, saturate32(dirSize));
    if (get32(e + 16) != kMax32)
        put32(e + 16, saturate32(newStart));
    if (!f->writeDb(oldEnd, nullptr, log)) {
        restore();
        return false;
    }
    f.reset();
    return true;
}

bool ClsZip::QuickAppend(XString& path, ProgressEvent* progress)
{
    return runMethod("QuickAppend", [&](LogBase& log) { return quickAppend(path, progress, log); });
}
