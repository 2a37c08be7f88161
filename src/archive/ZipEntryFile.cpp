/*
 * Feeds the archive writer with entries backed by a file on disk, and with new directories that
 * have no source. Size, attributes and times are captured when the entry is made and kept in
 * members that the getters return. The class does not read the content until _zipFileHeaderAndData
 * opens the stored path or an inflate method copies the file out. A successful write replaces the
 * CRC and size with what was written, so a getter can answer differently before and after it.
 */
#include "archive/ZipEntryFile.h"

#include <new>

#include "archive/ZipSystem.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/DateParser.h"
#include "io/DirAutoCreate.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"
#include "io/MemoryDataSource.h"
#include "io/VornSysTime.h"
#include "io/vnFileInfo.h"

ZipEntryFile::ZipEntryFile(ZipSystem* zs, uint8_t kind, uint32_t zipId)
    : ZipEntryOwned(zs, kind, zipId),
      m_fileSize(0),
      m_fileDosDate(0),
      m_fileDosTime(0),
      m_fileAttr(0),
      m_isDirectory(0),
      m_crc(0)
{
}

ZipEntryFile::~ZipEntryFile() {}

ZipEntryFile* ZipEntryFile::createFileZipEntryUtf8(ZipSystem* zs, uint32_t zipId, bool isDirectory, XString& name,
                                                   XString& path, LogBase& log)
{
    ZipEntryFile* e = new (std::nothrow) ZipEntryFile(zs, kFile, zipId);
    if (!e)
        return nullptr;
    if (!e->setOwnName(name.getUtf8(), false)) {
        delete e;
        return nullptr;
    }
    // A path that cannot be examined does not stop the entry from being made: it is returned with
    // the flag clear and with size, attributes and times still zero from the constructor.
    if (!e->setReferencedPath(path, isDirectory, log))
        e->setAccessibleFlag(false);
    return e;
}

ZipEntryFile* ZipEntryFile::createNewDirEntryUtf8(ZipSystem* zs, uint32_t zipId, const char* name, LogBase&)
{
    ZipEntryFile* e = new (std::nothrow) ZipEntryFile(zs, kNewDir, zipId);
    if (!e)
        return nullptr;
    if (!e->setOwnName(name, true)) {
        delete e;
        return nullptr;
    }
    e->m_isDirectory = 1;
    e->m_fileSize = 0;
    // The DOS directory bit (0x10), the same one ZipEntryMapped tests in its external attributes.
    e->m_fileAttr = 16;
    VornSysTime now;
    now.getCurrentGmt();
    unsigned short d = 0, t = 0;
    now.toDosDateTime(true, d, t, nullptr);
    e->m_fileDosDate = d;
    e->m_fileDosTime = t;
    e->m_fileMtime = now.toUnixTime_gmt64();
    e->m_hasFileMtime = true;
    e->setAccessibleFlag(true);
    return e;
}

// m_path is stored before the file is looked at, so after a failure a later write can still try to
// open it. Two forms of the time are kept: local DOS words for the ZIP header and UTC seconds for
// utcMtime.
bool ZipEntryFile::setReferencedPath(XString& path, bool isDirectory, LogBase& log)
{
    m_path.setString(path.getUtf8());
    m_isDirectory = isDirectory ? 1 : 0;
    vnFileInfo info;
    if (!info.loadFileInfoUtf8(m_path.getString(), &log))
        return false;
    m_fileSize = info.isDirectory ? 0 : info.size;
    m_fileAttr = info.attributes;
    // A directory found on disk outranks the caller's isDirectory of false; a caller's true is not
    // cleared for a plain file.
    if (info.isDirectory) {
        m_fileAttr |= vnFileInfo::kAttrDirectory;
        m_isDirectory = 1;
    }
    unsigned short d = 0, t = 0;
    info.getLocalDOSDateTimeForZip(d, t, &log);
    m_fileDosDate = d;
    m_fileDosTime = t;
    m_fileMtime = info.lastModified.m_seconds;
    m_hasFileMtime = true;
    return true;
}

uint32_t ZipEntryFile::_get_Crc()
{
    return m_crc;
}

// The deflated size is not kept in this class, so both length getters give the size of the file.
int64_t ZipEntryFile::_get_CompressedLength64()
{
    return m_fileSize;
}

int64_t ZipEntryFile::_get_UncompressedLength64()
{
    return m_fileSize;
}

bool ZipEntryFile::_get_IsDirectory()
{
    return m_isDirectory != 0;
}

void ZipEntryFile::_get_LocalFileDateTime2(VornSysTime& out)
{
    out.fromDosDateTime(m_fileDosDate, m_fileDosTime, nullptr);
    DateParser dp;
    dp.checkFixSystemTime(out);
}

// A time set on the entry goes first and is answered by the base class; false means that no UTC
// time is known.
bool ZipEntryFile::utcMtime(int64_t& out)
{
    if (m_timeSet)
        return ZipEntryBase::utcMtime(out);
    if (!m_hasFileMtime)
        return false;
    out = m_fileMtime;
    return true;
}

uint32_t ZipEntryFile::_get_FileAttr()
{
    return m_fileAttr;
}

bool ZipEntryFile::_inflateToOutput(Output& out, ProgressMonitor* pm, LogBase& log, bool)
{
    if (m_isDirectory)
        return true;
    FileDataSource src;
    if (!src.openDataSourceFileUtf8(m_path.getString(), log))
        return false;
    long long copied = 0;
    return src.copyToOutput(out, copied, pm, log);
}

bool ZipEntryFile::_inflateToBaseDir(XString& baseDir, bool discardPaths, bool, HashMap*, int& count,
                                     ProgressMonitor* pm, LogBase& log, bool)
{
    LogContextExitor ctx(log, "inflateFileEntry");
    if (!m_name || m_name->getSize() == 0) {
        log.LogError("Zip entry has null filename.");
        return false;
    }
    XString outPath;
    if (!safeUnzipPath(baseDir, discardPaths, m_isDirectory != 0, outPath, log))
        return false;
    if (m_isDirectory) {
        if (discardPaths)
            return true;
        return DirAutoCreate::ensureDirUtf8(outPath.getUtf8(), log);
    }
    StringBuffer dirPart;
    if (!discardPaths && !DirAutoCreate::ensureFileUtf8(outPath.getUtf8(), dirPart, log))
        return false;
    XString from;
    from.setFromSbUtf8(m_path);
    FileSys::deleteFileX(outPath, nullptr);
    if (!FileSys::copyFileX(from, outPath, false, &log))
        return false;
    if (pm && pm->consumeProgress(m_fileSize, log)) {
        log.LogError("aborted by application");
        return false;
    }
    ++count;
    return true;
}

bool ZipEntryFile::_zipFileHeaderAndData(Output& out, bool& accessDenied, bool& notFound, ProgressMonitor* pm,
                                         LogBase& log, bool)
{
    accessDenied = false;
    notFound = false;
    LogContextExitor ctx(log, "file_writeLfhAndData");
    if (!m_zipSystem)
        return false;
    if (m_fileAttr & vnFileInfo::kAttrDirectory)
        m_isDirectory = 1;
    if (m_isDirectory) {
        // With paths discarded a directory writes nothing and still succeeds; otherwise it goes
        // out as an entry with zero bytes of data.
        if (m_zipSystem->m_discardPaths)
            return true;
        MemoryDataSource empty;
        LogContextExitor zctx(log, "zipSourceEntry");
        return zipSourceEntry64(empty, 0, out, pm, log);
    }
    // Data deflated ahead was read from the file already.
    MemoryDataSource none;
    FileDataSource file;
    DataSource* src = &none;
    if (!m_zipSystem->m_deflatedAhead) {
        if (!file.openDataSourceFileUtf8(m_path.getString(), log)) {
            setAccessibleFlag(false);
            notFound = true;
            return false;
        }
        src = &file;
    }
    LogContextExitor zctx(log, "zipSourceEntry");
    bool ok = zipSourceEntry64(*src, m_fileSize, out, pm, log);
    // The file may have grown or shrunk since setReferencedPath measured it, so the values counted
    // during the write replace the earlier ones.
    if (ok) {
        m_crc = m_writeInfo.m_crc;
        m_fileSize = m_writeInfo.m_uncompressedSize;
    }
    return ok;
}
