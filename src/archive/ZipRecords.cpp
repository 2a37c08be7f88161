#include "archive/ZipRecords.h"

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/Output.h"

namespace zipfmt {

uint16_t get16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t get32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t get64(const unsigned char* p)
{
    return static_cast<uint64_t>(get32(p)) | (static_cast<uint64_t>(get32(p + 4)) << 32);
}

void put16(unsigned char* p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put64(unsigned char* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t saturate32(int64_t v)
{
    if (v < 0 || v >= static_cast<int64_t>(kMax32))
        return kMax32;
    return static_cast<uint32_t>(v);
}

}  // namespace zipfmt

using namespace zipfmt;

namespace {

// A 32-bit size or offset is the value as written, 0xFFFFFFFF too: only a
// ZIP64 field, where there is one, replaces it.
int64_t widen32(uint32_t v)
{
    return static_cast<int64_t>(v);
}

// The end record's offset of 0xFFFFFFFF defers to the ZIP64 end record.
int64_t endOffset32(uint32_t v)
{
    return v == kMax32 ? 0 : static_cast<int64_t>(v);
}

// The fields the local and the central header share, as the verbose log
// shows them.
void logCommonFields(LogBase& log, uint16_t versionNeeded, uint16_t method, uint16_t flags, uint32_t crc,
                     int64_t compressedSize, int64_t uncompressedSize)
{
    log.LogDataLong("versionNeeded", versionNeeded);
    log.LogDataLong("compressionMethod", method);
    log.LogHex("bitFlags", flags);
    if (flags & kFlagDescriptor)
        log.LogInfo("A data descriptor follows the file data.");
    log.LogHex("crc", crc);
    log.LogDataInt64("compressedSize", compressedSize);
    log.LogDataInt64("uncompressedSize", uncompressedSize);
}

}  // namespace

// ---------------------------------------------------------------------------
// local file header

VNZ_FileHeader2::VNZ_FileHeader2()
    : m_signature(kSigLocal),
      m_versionNeeded(20),
      m_flags(0),
      m_method(0),
      m_dosTime(0),
      m_dosDate(0),
      m_crc(0),
      m_nameLen(0),
      m_extraLen(0),
      m_compressedSize(0),
      m_uncompressedSize(0),
      m_compressedSize32(0),
      m_uncompressedSize32(0)
{
}

void VNZ_FileHeader2::UnpackFromMemory(const unsigned char* p)
{
    m_signature = get32(p);
    m_versionNeeded = get16(p + 4);
    m_flags = get16(p + 6);
    m_method = get16(p + 8);
    m_dosTime = get16(p + 10);
    m_dosDate = get16(p + 12);
    m_crc = get32(p + 14);
    m_compressedSize32 = get32(p + 18);
    m_uncompressedSize32 = get32(p + 22);
    m_nameLen = get16(p + 26);
    m_extraLen = get16(p + 28);
    m_compressedSize = widen32(m_compressedSize32);
    m_uncompressedSize = widen32(m_uncompressedSize32);
}

bool VNZ_FileHeader2::needsZip64() const
{
    return m_compressedSize >= static_cast<int64_t>(kMax32) ||
           m_uncompressedSize >= static_cast<int64_t>(kMax32);
}

bool VNZ_FileHeader2::PackToDb(DataBuffer& out) const
{
    unsigned char b[kLocalSize];
    put32(b, m_signature);
    put16(b + 4, m_versionNeeded);
    put16(b + 6, m_flags);
    put16(b + 8, m_method);
    put16(b + 10, m_dosTime);
    put16(b + 12, m_dosDate);
    put32(b + 14, m_crc);
    const bool big = needsZip64();
    put32(b + 18, big ? kMax32 : static_cast<uint32_t>(m_compressedSize));
    put32(b + 22, big ? kMax32 : static_cast<uint32_t>(m_uncompressedSize));
    put16(b + 26, m_nameLen);
    put16(b + 28, m_extraLen);
    return out.append(b, kLocalSize);
}

bool VNZ_FileHeader2::addZip64(Output& out, unsigned int& length, bool& failed, ProgressMonitor* pm,
                               LogBase& log)
{
    failed = false;
    length = 0;
    if (!needsZip64())
        return false;
    unsigned char b[20];
    put16(b, kExtraZip64);
    put16(b + 2, 16);
    put64(b + 4, static_cast<uint64_t>(m_uncompressedSize));
    put64(b + 12, 0);
    if (!out.writeUBytes(b, sizeof(b), pm, log)) {
        failed = true;
        return false;
    }
    length = 20;
    return true;
}

void VNZ_FileHeader2::logLocalFileHeader(LogBase& log) const
{
    LogContextExitor ctx(log, "localFileHeader");
    logCommonFields(log, m_versionNeeded, m_method, m_flags, m_crc, m_compressedSize, m_uncompressedSize);
}

// ---------------------------------------------------------------------------
// central directory header

VNZ_DirectoryEntry2::VNZ_DirectoryEntry2()
    : m_signature(kSigCentral),
      m_versionMadeBy(20),
      m_versionNeeded(20),
      m_flags(0),
      m_method(0),
      m_dosTime(0),
      m_dosDate(0),
      m_crc(0),
      m_nameLen(0),
      m_extraLen(0),
      m_commentLen(0),
      m_diskNumberStart(0),
      m_internalAttrs(0),
      m_externalAttrs(0),
      m_compressedSize(0),
      m_uncompressedSize(0),
      m_localHeaderOffset(0),
      m_localHeaderOffset32(0),
      m_compressedSize32(0),
      m_uncompressedSize32(0)
{
}

void VNZ_DirectoryEntry2::UnpackFromMemory(const unsigned char* p)
{
    m_signature = get32(p);
    m_versionMadeBy = get16(p + 4);
    m_versionNeeded = get16(p + 6);
    m_flags = get16(p + 8);
    m_method = get16(p + 10);
    m_dosTime = get16(p + 12);
    m_dosDate = get16(p + 14);
    m_crc = get32(p + 16);
    m_compressedSize32 = get32(p + 20);
    m_uncompressedSize32 = get32(p + 24);
    m_nameLen = get16(p + 28);
    m_extraLen = get16(p + 30);
    m_commentLen = get16(p + 32);
    m_diskNumberStart = get16(p + 34);
    m_internalAttrs = get16(p + 36);
    m_externalAttrs = get32(p + 38);
    m_localHeaderOffset32 = get32(p + 42);
    m_compressedSize = widen32(m_compressedSize32);
    m_uncompressedSize = widen32(m_uncompressedSize32);
    m_localHeaderOffset = widen32(m_localHeaderOffset32);
}

bool VNZ_DirectoryEntry2::PackToDb(DataBuffer& out) const
{
    unsigned char b[kCentralSize];
    put32(b, m_signature);
    put16(b + 4, m_versionMadeBy);
    put16(b + 6, m_versionNeeded);
    put16(b + 8, m_flags);
    put16(b + 10, m_method);
    put16(b + 12, m_dosTime);
    put16(b + 14, m_dosDate);
    put32(b + 16, m_crc);
    put32(b + 20, saturate32(m_compressedSize));
    put32(b + 24, saturate32(m_uncompressedSize));
    put16(b + 28, m_nameLen);
    put16(b + 30, m_extraLen);
    put16(b + 32, m_commentLen);
    put16(b + 34, m_diskNumberStart);
    put16(b + 36, m_internalAttrs);
    put32(b + 38, m_externalAttrs);
    put32(b + 42, saturate32(m_localHeaderOffset));
    return out.append(b, kCentralSize);
}

bool VNZ_DirectoryEntry2::needsZip64(unsigned int& length, LogBase&) const
{
    unsigned int n = 0;
    if (saturate32(m_uncompressedSize) == kMax32)
        ++n;
    if (saturate32(m_compressedSize) == kMax32)
        ++n;
    if (saturate32(m_localHeaderOffset) == kMax32)
        ++n;
    length = n ? 4 + 8 * n : 0;
    return n != 0;
}

bool VNZ_DirectoryEntry2::appendZip64(DataBuffer& out) const
{
    unsigned char b[28];
    unsigned int n = 4;
    if (saturate32(m_uncompressedSize) == kMax32) {
        put64(b + n, static_cast<uint64_t>(m_uncompressedSize));
        n += 8;
    }
    if (saturate32(m_compressedSize) == kMax32) {
        put64(b + n, static_cast<uint64_t>(m_compressedSize));
        n += 8;
    }
    if (saturate32(m_localHeaderOffset) == kMax32) {
        put64(b + n, static_cast<uint64_t>(m_localHeaderOffset));
        n += 8;
    }
    if (n == 4)
        return true;
    put16(b, kExtraZip64);
    put16(b + 2, static_cast<uint16_t>(n - 4));
    return out.append(b, n);
}

bool VNZ_DirectoryEntry2::addZip64(Output& out, unsigned int& length, bool& failed, ProgressMonitor* pm,
                                   LogBase& log)
{
    failed = false;
    length = 0;
    DataBuffer field;
    if (!appendZip64(field)) {
        failed = true;
        return false;
    }
    if (field.getSize() == 0)
        return false;
    if (log.m_verbose && saturate32(m_compressedSize) == kMax32)
        log.LogDataInt64("dirEntryZip64_compressedSize", m_compressedSize);
    if (!out.writeDb(field, pm, log)) {
        failed = true;
        return false;
    }
    length = field.getSize();
    return true;
}

void VNZ_DirectoryEntry2::logZipDirectoryEntry(LogBase& log) const
{
    LogContextExitor ctx(log, "centralDirHeader");
    log.LogDataLong("versionMadeBy", m_versionMadeBy);
    logCommonFields(log, m_versionNeeded, m_method, m_flags, m_crc, m_compressedSize, m_uncompressedSize);
}

// ---------------------------------------------------------------------------
// end of central directory

VNZ_EndOfDir2::VNZ_EndOfDir2()
    : m_signature(kSigEnd),
      m_thisDisk(0),
      m_centralDirDisk(0),
      m_entriesThisDisk(0),
      m_totalEntries(0),
      m_centralDirSize(0),
      m_commentLen(0),
      m_centralDirOffset32(0),
      m_centralDirOffset(0)
{
}

void VNZ_EndOfDir2::UnpackFromMemory(const unsigned char* p)
{
    m_signature = get32(p);
    m_thisDisk = get16(p + 4);
    m_centralDirDisk = get16(p + 6);
    uint16_t e = get16(p + 8);
    uint16_t t = get16(p + 10);
    m_entriesThisDisk = e == 0xFFFF ? 0 : e;
    m_totalEntries = t == 0xFFFF ? 0 : t;
    m_centralDirSize = get32(p + 12);
    m_centralDirOffset32 = get32(p + 16);
    m_commentLen = get16(p + 20);
    m_centralDirOffset = endOffset32(m_centralDirOffset32);
}

bool VNZ_EndOfDir2::PackToDb(DataBuffer& out) const
{
    unsigned char b[kEndSize];
    put32(b, m_signature);
    put16(b + 4, m_thisDisk);
    put16(b + 6, m_centralDirDisk);
    put16(b + 8, static_cast<uint16_t>(m_entriesThisDisk > 0xFFFF ? 0xFFFF : m_entriesThisDisk));
    put16(b + 10, static_cast<uint16_t>(m_totalEntries > 0xFFFF ? 0xFFFF : m_totalEntries));
    put32(b + 12, m_centralDirSize);
    put32(b + 16, saturate32(m_centralDirOffset));
    put16(b + 20, m_commentLen);
    return out.append(b, kEndSize);
}

// ---------------------------------------------------------------------------
// data descriptor

VNZ_DataDescriptor2::VNZ_DataDescriptor2() : m_crc(0), m_compressedSize(0), m_uncompressedSize(0) {}

void VNZ_DataDescriptor2::UnpackFromMemory(const unsigned char* p)
{
    m_crc = get32(p);
    m_compressedSize = get32(p + 4);
    m_uncompressedSize = get32(p + 8);
}

bool VNZ_DataDescriptor2::PackToDb(DataBuffer& out) const
{
    unsigned char b[12];
    put32(b, m_crc);
    put32(b + 4, m_compressedSize);
    put32(b + 8, m_uncompressedSize);
    return out.append(b, sizeof(b));
}
