// The fixed records of the ZIP format as they lie on disk (all fields
// little-endian, unaligned): the local file header, the central directory
// header, the end-of-central-directory record, the ZIP64 end record and its
// locator, and the data descriptor; with the signatures, flag bits and
// extra-field ids the reader and writer share.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class Output;
class ProgressMonitor;

namespace zipfmt {

constexpr uint32_t kSigLocal = 0x04034B50;
constexpr uint32_t kSigCentral = 0x02014B50;
constexpr uint32_t kSigEnd = 0x06054B50;
constexpr uint32_t kSigZip64End = 0x06064B50;
constexpr uint32_t kSigZip64Locator = 0x07064B50;
constexpr uint32_t kSigDescriptor = 0x08074B50;

constexpr unsigned int kLocalSize = 30;
constexpr unsigned int kCentralSize = 46;
constexpr unsigned int kEndSize = 22;
constexpr unsigned int kZip64EndSize = 56;
constexpr unsigned int kZip64LocatorSize = 20;

// General-purpose flag bits.
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagImplode8k = 0x0002;
constexpr uint16_t kFlagImplode3Trees = 0x0004;
constexpr uint16_t kFlagDescriptor = 0x0008;
constexpr uint16_t kFlagStrong = 0x0040;
constexpr uint16_t kFlagUtf8 = 0x0800;

// Extra-field header ids.
constexpr uint16_t kExtraZip64 = 0x0001;
constexpr uint16_t kExtraStrongEnc = 0x0017;
constexpr uint16_t kExtraUnicodePath = 0x7075;
// Info-ZIP's extended timestamp ("UT"): flags, then the modification time as
// signed 32-bit Unix seconds (UTC) when flag bit 0 is set.
constexpr uint16_t kExtraTimestamp = 0x5455;
constexpr uint16_t kExtraWinZipAes = 0x9901;

// The local extra area of the product encryption modes 1 to 3 (not in
// extra-field form): marker, reserved, mode, key bits, reserved.
constexpr uint32_t kProductEncMarker = 0xAB39F277;
constexpr unsigned int kProductEncSize = 20;

// A 32-bit size or offset that does not fit is stored as this and carried
// in the ZIP64 field.
constexpr uint32_t kMax32 = 0xFFFFFFFFu;

uint16_t get16(const unsigned char* p);
uint32_t get32(const unsigned char* p);
uint64_t get64(const unsigned char* p);
void put16(unsigned char* p, uint16_t v);
void put32(unsigned char* p, uint32_t v);
void put64(unsigned char* p, uint64_t v);
// 0xFFFFFFFF for a value that does not fit 32 bits.
uint32_t saturate32(int64_t v);

}  // namespace zipfmt

// Local file header (30 bytes; the name and the extra field follow).
class VNZ_FileHeader2 {
public:
    VNZ_FileHeader2();

    // Reads 30 bytes; a size stored as 0xFFFFFFFF reads as 0 (its value is in
    // the ZIP64 field).
    void UnpackFromMemory(const unsigned char* p);
    // Appends 30 bytes; both sizes become 0xFFFFFFFF when either does not fit.
    bool PackToDb(DataBuffer& out) const;
    bool needsZip64() const;
    // When needed: writes the local ZIP64 field (id 1, length 16, the
    // uncompressed size and 8 zero bytes for the compressed size, which the
    // writer patches after the data) and sets length to 20. failed reports a
    // failed write; the result says whether the field was written.
    bool addZip64(Output& out, unsigned int& length, bool& failed, ProgressMonitor* pm, LogBase& log);
    void logLocalFileHeader(LogBase& log) const;

    uint32_t m_signature;
    uint16_t m_versionNeeded;
    uint16_t m_flags;
    uint16_t m_method;
    uint16_t m_dosTime;
    uint16_t m_dosDate;
    uint32_t m_crc;
    uint16_t m_nameLen;
    uint16_t m_extraLen;
    int64_t m_compressedSize;
    int64_t m_uncompressedSize;
    uint32_t m_compressedSize32;
    uint32_t m_uncompressedSize32;
};

// Central directory header (46 bytes; name, extra field and comment follow).
class VNZ_DirectoryEntry2 {
public:
    VNZ_DirectoryEntry2();

    void UnpackFromMemory(const unsigned char* p);
    // Each of the two sizes and the offset that does not fit is packed as
    // 0xFFFFFFFF on its own.
    bool PackToDb(DataBuffer& out) const;
    // length receives the size of the ZIP64 field the header needs: 4 + 8 per
    // value that does not fit.
    bool needsZip64(unsigned int& length, LogBase& log) const;
    // Writes that field (values in the order uncompressed, compressed,
    // offset); length receives its size.
    bool addZip64(Output& out, unsigned int& length, bool& failed, ProgressMonitor* pm, LogBase& log);
    // The same field appended to a buffer; nothing when none is needed.
    bool appendZip64(DataBuffer& out) const;
    void logZipDirectoryEntry(LogBase& log) const;

    uint32_t m_signature;
    uint16_t m_versionMadeBy;
    uint16_t m_versionNeeded;
    uint16_t m_flags;
    uint16_t m_method;
    uint16_t m_dosTime;
    uint16_t m_dosDate;
    uint32_t m_crc;
    uint16_t m_nameLen;
    uint16_t m_extraLen;
    uint16_t m_commentLen;
    uint16_t m_diskNumberStart;
    uint16_t m_internalAttrs;
    uint32_t m_externalAttrs;
    int64_t m_compressedSize;
    int64_t m_uncompressedSize;
    int64_t m_localHeaderOffset;
    uint32_t m_localHeaderOffset32;
    uint32_t m_compressedSize32;
    uint32_t m_uncompressedSize32;
};

// End of central directory (22 bytes; the archive comment follows).
class VNZ_EndOfDir2 {
public:
    VNZ_EndOfDir2();

    // Counts of 0xFFFF and an offset of 0xFFFFFFFF read as 0.
    void UnpackFromMemory(const unsigned char* p);
    // Counts capped at 0xFFFF, size and offset saturated at 0xFFFFFFFF.
    bool PackToDb(DataBuffer& out) const;

    uint32_t m_signature;
    uint16_t m_thisDisk;
    uint16_t m_centralDirDisk;
    uint32_t m_entriesThisDisk;
    uint32_t m_totalEntries;
    uint32_t m_centralDirSize;
    uint16_t m_commentLen;
    uint32_t m_centralDirOffset32;
    int64_t m_centralDirOffset;
};

// Data descriptor: CRC-32 and both sizes (12 bytes, without the optional
// signature).
class VNZ_DataDescriptor2 {
public:
    VNZ_DataDescriptor2();

    void UnpackFromMemory(const unsigned char* p);
    bool PackToDb(DataBuffer& out) const;

    uint32_t m_crc;
    uint32_t m_compressedSize;
    uint32_t m_uncompressedSize;
};
