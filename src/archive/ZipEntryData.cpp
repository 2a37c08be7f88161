/*
 * Keeps an archive entry whose uncompressed bytes sit in m_data, and serves its CRC, sizes,
 * extraction and writing straight from that buffer. The create functions all go through makeNamed,
 * then fill the buffer by copying, taking over or inflating their input. Compression happens only
 * when the entry is written into an archive, where the buffer is wrapped as a data source for the
 * base class's zipSourceEntry64.
 */
#include "archive/ZipEntryData.h"

#include <new>

#include "archive/ZipSystem.h"
#include "compress/VornDeflate.h"
#include "compress/ZipCRC.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/DirAutoCreate.h"
#include "io/FileSys.h"
#include "io/MemoryDataSource.h"
#include "io/Output.h"

ZipEntryData::ZipEntryData(ZipSystem* zs, uint32_t zipId) : ZipEntryOwned(zs, kData, zipId)
{
    setAccessibleFlag(true);
}

ZipEntryData::~ZipEntryData() {}

// Null means the allocation or the name failed; a half-made entry is deleted here, so callers need
// only test the pointer.
ZipEntryData* ZipEntryData::makeNamed(ZipSystem* zs, uint32_t zipId, const char* name, LogBase&)
{
    ZipEntryData* e = new (std::nothrow) ZipEntryData(zs, zipId);
    if (!e)
        return nullptr;
    if (!e->setOwnName(name, true)) {
        delete e;
        return nullptr;
    }
    return e;
}

ZipEntryData* ZipEntryData::createDataZipEntryUtf8(ZipSystem* zs, uint32_t zipId, const char* name,
                                                   const unsigned char* data, unsigned int n, LogBase& log)
{
    ZipEntryData* e = makeNamed(zs, zipId, name, log);
    if (!e)
        return nullptr;
    // With n 0 the append is skipped, and the result is a valid entry with no data.
    if (n && !e->m_data.append(data, n)) {
        log.MemoryAllocFailed(2, n);
        delete e;
        return nullptr;
    }
    return e;
}

ZipEntryData* ZipEntryData::createDataZipEntryUtf8(ZipSystem* zs, uint32_t zipId, const char* name,
                                                   DataBuffer& data, LogBase& log)
{
    ZipEntryData* e = makeNamed(zs, zipId, name, log);
    if (!e)
        return nullptr;
    e->m_data.takeData(data);
    return e;
}

ZipEntryData* ZipEntryData::createCompressedZipEntryUtf8(ZipSystem* zs, uint32_t zipId, const char* name,
                                                         const unsigned char* data, unsigned int n, LogBase& log)
{
    ZipEntryData* e = makeNamed(zs, zipId, name, log);
    if (!e)
        return nullptr;
    // The input is inflated right away, so m_data holds plain bytes and the CRC and sizes describe
    // the uncompressed data.
    DataBuffer in;
    in.append(data, n);
    LogNull quiet;
    VornDeflate::inflateDb(false, in, e->m_data, false, nullptr, quiet);
    return e;
}

// Computed over the whole buffer at each call, nothing is cached; the cost grows with the data.
uint32_t ZipEntryData::_get_Crc()
{
    return ZipCRC::getCRC(m_data.getData2(), m_data.getSize(), nullptr);
}

// The bytes are held uncompressed, so both lengths are the same: 500 bytes of data give 500 here
// too.
int64_t ZipEntryData::_get_CompressedLength64()
{
    return m_data.getSize();
}

int64_t ZipEntryData::_get_UncompressedLength64()
{
    return m_data.getSize();
}

bool ZipEntryData::_inflateToOutput(Output& out, ProgressMonitor* pm, LogBase& log, bool)
{
    // No data counts as success, and out is not touched.
    if (m_data.getSize() == 0)
        return true;
    return out.writeDb(m_data, pm, log);
}

bool ZipEntryData::_inflateToBaseDir(XString& baseDir, bool discardPaths, bool, HashMap*, int& count,
                                     ProgressMonitor* pm, LogBase& log, bool)
{
    LogContextExitor ctx(log, "inflateDataEntry");
    if (!m_name || m_name->getSize() == 0) {
        log.LogError("Zip entry has null filename.");
        return false;
    }
    XString outPath;
    // Passing false for isDir leaves a link at the file's own name to the delete below.
    if (!safeUnzipPath(baseDir, discardPaths, false, outPath, log))
        return false;
    StringBuffer dirPart;
    // With discardPaths no directory is created, so baseDir must already exist.
    if (!discardPaths && !DirAutoCreate::ensureFileUtf8(outPath.getUtf8(), dirPart, log))
        return false;
    // Whatever stands at the path goes first, a symbolic link included, so
    // the bytes never follow a link out of the directory.
    FileSys::deleteFileX(outPath, nullptr);
    if (!m_data.saveToFileUtf8(outPath.getUtf8(), &log))
        return false;
    // Progress is reported after the save: an abort here returns false with the file already on
    // disk and not counted.
    if (pm && pm->consumeProgress(m_data.getSize(), log)) {
        log.LogError("aborted by application");
        return false;
    }
    ++count;
    return true;
}

bool ZipEntryData::_zipFileHeaderAndData(Output& out, bool& accessDenied, bool& notFound, ProgressMonitor* pm,
                                         LogBase& log, bool)
{
    // No file is opened for this kind, so neither condition can arise.
    accessDenied = false;
    notFound = false;
    LogContextExitor ctx(log, "data_writeLfhAndData");
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(m_data.getData2()), m_data.getSize());
    return zipSourceEntry64(src, m_data.getSize(), out, pm, log);
}
