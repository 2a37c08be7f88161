/*
 * Turns the raw header bytes of one archive member into checked fields and readable names.
 * loadCentralDirInfo walks the record in storage order (fixed part, name, extra fields, comment);
 * extra fields may override sizes, offset, method or name, and decodeNameAndComment then converts
 * text still in a legacy code page. loadLocalFileHeader builds on that result, compares the two
 * headers and works out where the data begins. Both loads set their flag as the last step, so a
 * failed one can be repeated and a finished one returns at once.
 */
#include "archive/ZipEntryInfo.h"

#include <cstdint>
#include <new>

#include "compress/ZipCRC.h"
#include "core/DataBuffer.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "io/MemoryData.h"

using namespace zipfmt;

namespace {

// A 64-bit ZIP64 value above the signed range would read as a negative size
// or offset; it becomes the largest one, which no archive can hold.
int64_t toSigned64(uint64_t v)
{
    return v > 0x7FFFFFFFFFFFFFFFull ? INT64_MAX : static_cast<int64_t>(v);
}

bool inRange(unsigned char b, unsigned char lo, unsigned char hi)
{
    return b >= lo && b <= hi;
}

}  // namespace

// m_archiveStart is 0 here; for an archive with bytes in front, the owner has to set it before the
// first load, because the load adds it to the recorded offset once.
ZipEntryInfo::ZipEntryInfo()
    : m_centralLoaded(false),
      m_localLoaded(false),
      m_archiveStart(0),
      m_localHeaderOffset(0),
      m_centralHeaderPos(0),
      m_utf8Name(nullptr),
      m_comment(nullptr),
      m_encryption(0),
      m_keyLength(0),
      m_actualMethod(0),
      m_aesVendorVersion(0),
      m_dataOffset(0),
      m_newLocalHeaderOffset(0)
{
}

ZipEntryInfo::~ZipEntryInfo()
{
    delete m_utf8Name;
    delete m_comment;
}

// Fields are filled as the record is read, so after a false return some of them may hold values
// already. They can be relied on once m_centralLoaded is true; a repeated call starts over and
// replaces the name, comment and encryption state.
bool ZipEntryInfo::loadCentralDirInfo(MemoryData& md, int64_t position, unsigned int codePage, LogBase& log)
{
    if (m_centralLoaded)
        return true;
    LogContextExitor ctx(log, "loadCentralDirInfo");
    const bool verbose = log.m_verbose;
    m_centralHeaderPos = position;
    const unsigned char* p = md.getMemData64(position, kCentralSize, log);
    if (!p) {
        log.LogError("Failed to read central dir header.");
        log.LogDataInt64("filePosition", position);
        return false;
    }
    m_central.UnpackFromMemory(p);
    if (verbose)
        m_central.logZipDirectoryEntry(log);
    // A starting value that the WinZip AES field may replace: such a member has 99 in the header
    // and its real method, for example 8, in the extra field.
    m_actualMethod = m_central.m_method;
    m_encryption = 0;
    m_aesVendorVersion = 0;
    m_hasUtMtime = false;

    int64_t pos = position + kCentralSize;
    // The raw name has to be complete before the extra fields are parsed, since the Unicode Path
    // field is checked against the CRC-32 of these bytes.
    m_rawName.clear();
    if (m_central.m_nameLen) {
        p = md.getMemData64(pos, m_central.m_nameLen, log);
        if (!p) {
            log.LogError("Failed to read central dir filename");
            log.LogDataInt64("filePosition", pos);
            return false;
        }
        m_rawName.appendN(reinterpret_cast<const char*>(p), m_central.m_nameLen);
        if (verbose)
            log.LogDataQP_sb("filenameQP", m_rawName);
        // pos moves on by each part's length. For a record at 1000 with a 5-byte name and 9 bytes
        // of extra fields, the name is at 1046, the extra area at 1051 and the comment at 1060.
        pos += m_central.m_nameLen;
    }
    delete m_utf8Name;
    m_utf8Name = nullptr;
    if (m_central.m_extraLen) {
        p = md.getMemData64(pos, m_central.m_extraLen, log);
        if (!p) {
            log.LogError("Failed to get central dir extra fields");
            log.LogDataInt64("filePosition", pos);
            return false;
        }
        // The window the pointer lies in may move on the next read.
        DataBuffer extra;
        extra.append(p, m_central.m_extraLen);
        LogContextExitor ectx(log, "parseExtraCentralDirFields", verbose);
        parseExtraCentralDirFields(extra.getData2(), extra.getSize(), log, verbose);
        pos += m_central.m_extraLen;
    }
    // A Zip64 offset is any 64-bit value. One past half the signed range
    // (4 EiB) points into no file, and keeping it would let the sums of
    // offset and header sizes overflow: it becomes -1, where no read lands.
    const int64_t kMaxOffset = INT64_MAX / 2;
    const int64_t rel = m_central.m_localHeaderOffset;
    // This comes after the extra fields because a ZIP64 field may have replaced the offset. The
    // last test subtracts instead of adding, so the check itself cannot overflow. With a bad
    // offset the central load still succeeds and the member's properties stay available; reading
    // its local header is what fails.
    if (rel < 0 || m_archiveStart < 0 || m_archiveStart > kMaxOffset || rel > kMaxOffset - m_archiveStart) {
        log.LogError("Local header offset is past the end of any file.");
        log.LogDataInt64("localHeaderOffset", rel);
        m_localHeaderOffset = -1;
    } else {
        m_localHeaderOffset = rel + m_archiveStart;
    }

    delete m_comment;
    m_comment = nullptr;
    if (m_central.m_commentLen) {
        p = md.getMemData64(pos, m_central.m_commentLen, log);
        if (!p) {
            log.LogError("Failed to get central dir comment");
            log.LogDataInt64("filePosition", pos);
            return false;
        }
        m_comment = new (std::nothrow) StringBuffer();
        if (!m_comment) {
            log.MemoryAllocFailed(1, m_central.m_commentLen);
            return false;
        }
        m_comment->appendN(reinterpret_cast<const char*>(p), m_central.m_commentLen);
    }
    // Decoding waits until the extra fields and the comment are in: a name taken from the Unicode
    // Path field is not decoded again, and the comment helps to choose the code page.
    decodeNameAndComment(codePage, log);
    m_centralLoaded = true;
    return true;
}

// Each field is a 2-byte id, a 2-byte length and that many bytes. In an area of 29 bytes, a ZIP64
// field of length 16 takes bytes 0 to 19 and a timestamp of length 5 takes 20 to 28; pos is then
// 29 and the loop ends. Fewer than 4 bytes left over are not looked at. m_rawName and the 32-bit
// fields of m_central must be loaded first.
void ZipEntryInfo::parseExtraCentralDirFields(const unsigned char* p, unsigned int n, LogBase& log,
                                              bool verbose)
{
    unsigned int pos = 0;
    while (pos + 4 <= n) {
        const uint16_t id = get16(p + pos);
        const uint16_t len = get16(p + pos + 2);
        if (verbose) {
            log.LogHex("ExtraHeaderId", id);
            log.LogDataLong("ExtraHeaderLen", len);
        }
        // The loop condition guarantees pos + 4 <= n, so this unsigned subtraction cannot wrap.
        if (static_cast<unsigned int>(len) > n - pos - 4) {
            // A field cannot reach past the area; the rest is not read.
            if (verbose)
                log.LogInfo("Extra field runs past the extra area; the rest is ignored.");
            return;
        }
        const unsigned char* d = p + pos + 4;
        switch (id) {
        case kExtraUnicodePath:
            if (verbose)
                log.LogInfo("Info-ZIP Unicode Path Extra Field");
            // Version 1, then the CRC-32 of the header's own name: a field
            // whose CRC does not match belongs to another name (the name
            // was changed after it was written) and is ignored.
            if (len >= 5 && (d[0] != 1 || get32(d + 1) != ZipCRC::getCRC(reinterpret_cast<const unsigned char*>(
                                                                               m_rawName.getString()),
                                                                           m_rawName.getSize(), nullptr))) {
                m_unicodePathIgnored = true;
                log.LogInfo("The Unicode Path field does not match the header's name (version or CRC-32); it is ignored.");
                if (verbose)
                    log.LogDataQP_sb("nameInHeaderQP", m_rawName);
            } else if (len >= 5) {
                // The string is reused and cleared when the area holds more than one matching
                // field, so the last one counts.
                if (!m_utf8Name)
                    m_utf8Name = new (std::nothrow) StringBuffer();
                if (m_utf8Name) {
                    m_utf8Name->clear();
                    m_utf8Name->appendN(reinterpret_cast<const char*>(d + 5), len - 5u);
                    if (verbose)
                        log.LogDataSb("infoZipUtf8Filename", *m_utf8Name);
                }
            }
            break;
        case kExtraTimestamp:
            // Flags, then mtime when bit 0 is set (the central copy holds
            // no other time).
            if (len >= 5 && (d[0] & 1)) {
                // The cast keeps the sign, so times before 1970 survive: 0xFFFFFFFF becomes -1,
                // one second before the epoch.
                m_utMtime = static_cast<int32_t>(get32(d + 1));
                m_hasUtMtime = true;
                if (verbose)
                    log.LogDataInt64("extendedTimestampMtime", m_utMtime);
            }
            break;
        case kExtraWinZipAes:
            if (verbose)
                log.LogInfo("WinZip AES extra header.");
            if (len >= 7) {
                m_encryption = 4;
                m_aesVendorVersion = get16(d);
                // The strength byte 2 means 192 bits and 3 means 256; 1 and any other value are
                // taken as 128.
                m_keyLength = d[4] == 2 ? 192 : (d[4] == 3 ? 256 : 128);
                m_actualMethod = get16(d + 5);
                if (verbose) {
                    log.LogDataLong("actualCompressionMethod", m_actualMethod);
                    log.LogDataLong("keyLength", static_cast<long>(m_keyLength));
                }
            }
            break;
        case kExtraZip64:
            if (len >= 8) {
                unsigned int q = 0;
                // A ZIP64 field holds values just for those header fields that carry the 32-bit
                // marker, in the order uncompressed size, compressed size, offset, so q advances
                // only past values that are present. Example: with the compressed size and the
                // offset marked and len 16, q is 0 for the compressed size, which comes from d,
                // and 8 for the offset, which comes from d + 8. The length is tested before each
                // value, so a short field leaves the remaining ones as they were.
                if (m_central.m_uncompressedSize32 == kMax32) {
                    m_central.m_uncompressedSize = toSigned64(get64(d));
                    q += 8;
                }
                if (len - q >= 8) {
                    if (m_central.m_compressedSize32 == kMax32) {
                        m_central.m_compressedSize = toSigned64(get64(d + q));
                        q += 8;
                    }
                    if (len - q >= 8 && m_central.m_localHeaderOffset32 == kMax32)
                        m_central.m_localHeaderOffset = toSigned64(get64(d + q));
                }
            }
            break;
        case kExtraStrongEnc:
            if (verbose && len >= 8) {
                log.LogInfo("Strong Encryption Header (0x0017)");
                log.LogDataLong("Format", get16(d));
                log.LogHex("AlgId", get16(d + 2));
                log.LogDataLong("Bitlen", get16(d + 4));
                log.LogDataLong("Flags", get16(d + 6));
            }
            break;
        default:
            break;
        }
        pos += 4u + len;
    }
}

namespace {

// The "version made by" hosts whose names are in an OEM code page: MS-DOS
// and FAT, OS/2 HPFS, NTFS, VFAT.
bool oemHost(uint16_t versionMadeBy)
{
    // The host is the high byte: 0x0B14 gives 11 and counts as OEM, 0x0314 gives 3 (Unix) and does
    // not.
    const unsigned host = versionMadeBy >> 8;
    return host == 0 || host == 6 || host == 11 || host == 14;
}

bool isUtf8(const StringBuffer& text)
{
    DataBuffer scratch;
    return Utf::appendWellFormedUtf8(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(),
                                     scratch);
}

}  // namespace

// One byte from the listed ranges decides for the whole text. With code page 437, byte 201 (a box
// corner there, an accented capital E in Windows-1252) gives 1252, while byte 130 (an accented
// small e in 437) keeps 437. Other code pages and empty input come back unchanged.
unsigned int ZipEntryInfo::checkFixPathCodePage(unsigned int codePage, const unsigned char* p, unsigned int n)
{
    if ((codePage != 437 && codePage != 850) || !p || n == 0)
        return codePage;
    for (unsigned int i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (inRange(b, 166, 180) || inRange(b, 185, 188) || inRange(b, 191, 197) ||
            inRange(b, 200, 207) || b >= 239)
            return 1252;
    }
    return codePage;
}

void ZipEntryInfo::decodeNameAndComment(unsigned int codePage, LogBase& log)
{
    // Flagged text is UTF-8 already. Without a Unicode Path field m_utf8Name stays null, and
    // getPathUtf8 then returns the raw bytes, which are the right answer here.
    if (m_central.m_flags & kFlagUtf8)
        return;
    // A name without the UTF-8 flag is in the charset of the machine that
    // wrote it; a UTF-8 locale's 65001 says nothing about that. Names from
    // MS-DOS, OS/2 and Windows hosts are code page 437, the ZIP default;
    // from other hosts (Unix zip writes its locale's bytes) they are taken
    // as UTF-8 only when they are UTF-8, else as code page 437: raw 8-bit
    // bytes never pass as UTF-8.
    // Then, as python and Info-ZIP read them, without the guess below that
    // box-drawing bytes mean windows-1252.
    const bool plain437 = codePage == 65001 && (oemHost(m_central.m_versionMadeBy) || !isUtf8(m_rawName) ||
                                                (m_comment && !isUtf8(*m_comment)));
    if (plain437)
        codePage = 437;
    bool nameDecoded = false;
    unsigned int cp = codePage;
    if (!m_utf8Name && m_rawName.getSize()) {
        if (!plain437)
            cp = checkFixPathCodePage(codePage, reinterpret_cast<const unsigned char*>(m_rawName.getString()),
                                      m_rawName.getSize());
        m_utf8Name = new (std::nothrow) StringBuffer();
        if (m_utf8Name) {
            m_utf8Name->append(m_rawName);
            m_utf8Name->convertEncoding(static_cast<int>(cp), 65001, log);
            // An empty result from non-empty input means that the conversion gave nothing; code
            // page 437 is the fallback because it assigns a character to every byte value.
            if (m_utf8Name->getSize() == 0) {
                m_utf8Name->append(m_rawName);
                m_utf8Name->convertEncoding(437, 65001, log);
            }
            // This has to follow the conversion: in double-byte code pages such as Shift-JIS the
            // byte 0x5C can be the second half of a character, and replacing it earlier would
            // damage the name.
            m_utf8Name->replaceCharAnsi('\\', '/');
        }
        nameDecoded = true;
    }
    if (m_comment && m_comment->getSize()) {
        // The comment follows the code page chosen for the name. It is examined itself when no
        // name was decoded, for instance because a Unicode Path field supplied it.
        if (!nameDecoded && !plain437)
            cp = checkFixPathCodePage(codePage, reinterpret_cast<const unsigned char*>(m_comment->getString()),
                                      m_comment->getSize());
        // convertEncoding works in place, so the original bytes are set aside for the second
        // attempt with 437.
        StringBuffer raw;
        raw.append(*m_comment);
        m_comment->convertEncoding(static_cast<int>(cp), 65001, log);
        if (m_comment->getSize() == 0) {
            m_comment->append(raw);
            m_comment->convertEncoding(437, 65001, log);
        }
    }
}

// position is that of the central header, not of the local one; the local position comes from the
// central record. A failure after the central part leaves m_centralLoaded true, so the properties
// keep working and just the data is out of reach.
bool ZipEntryInfo::loadLocalFileHeader(MemoryData& md, int64_t position, unsigned int codePage, LogBase& log)
{
    if (m_localLoaded)
        return true;
    LogContextExitor ctx(log, "loadLocalFileHeader");
    if (!loadCentralDirInfo(md, position, codePage, log))
        return false;
    const bool verbose = log.m_verbose;
    const unsigned char* p = md.getMemData64(m_localHeaderOffset, kLocalSize, log);
    if (!p) {
        log.LogError("Failed to access local file header");
        log.LogDataInt64("filePosition", m_localHeaderOffset);
        return false;
    }
    m_local.UnpackFromMemory(p);
    if (verbose)
        m_local.logLocalFileHeader(log);
    if (m_local.m_signature != kSigLocal) {
        log.LogError("Local file header signature not found where the central directory points.");
        log.LogDataInt64("filePosition", m_localHeaderOffset);
        return false;
    }
    if (m_local.m_method != m_central.m_method) {
        log.LogError("The local header's compression method differs from the central directory's.");
        log.LogDataLong("localMethod", m_local.m_method);
        log.LogDataLong("centralMethod", m_central.m_method);
        return false;
    }
    // Sizes are compared only when the local header really states one: with a data descriptor the
    // size may be zero here, and the marker value refers to a ZIP64 field. The central size is cut
    // to 32 bits to match the width of the local field.
    if (!(m_local.m_flags & kFlagDescriptor) && m_local.m_compressedSize32 != kMax32 &&
        m_local.m_compressedSize32 != static_cast<uint32_t>(m_central.m_compressedSize)) {
        log.LogError("The local header's compressed size differs from the central directory's.");
        log.LogDataInt64("localCompressedSize", m_local.m_compressedSize32);
        log.LogDataInt64("centralCompressedSize", m_central.m_compressedSize);
        return false;
    }
    // The lengths must be the local header's own, since its extra area often differs in size from
    // the central one. A header at 1000 with a 5-byte name and no extra fields puts the data at
    // 1035.
    m_dataOffset = m_localHeaderOffset + kLocalSize + m_local.m_nameLen + m_local.m_extraLen;
    const int64_t size = md.getSize64();
    // m_dataOffset is tested against size first, so the subtraction after it cannot go negative
    // and no sum of offset and size can overflow.
    if (m_central.m_compressedSize < 0 || m_dataOffset > size || m_central.m_compressedSize > size - m_dataOffset) {
        log.LogError("The member's data runs past the end of the archive.");
        log.LogDataInt64("dataOffset", m_dataOffset);
        log.LogDataInt64("compressedSize", m_central.m_compressedSize);
        log.LogDataInt64("archiveSize", size);
        return false;
    }
    if (m_local.m_extraLen) {
        const int64_t extraPos = m_localHeaderOffset + kLocalSize + m_local.m_nameLen;
        p = md.getMemData64(extraPos, m_local.m_extraLen, log);
        if (!p) {
            log.LogError("Failed to get extra field after file header");
            log.LogDataInt64("filePosition", extraPos);
            return false;
        }
        // The area counts as the product's own when both its exact length and its leading marker
        // match. ZipEntryMapped therefore copies such an area unchanged when it rewrites the
        // header.
        if (m_local.m_extraLen == kProductEncSize && get32(p) == kProductEncMarker) {
            m_encryption = get32(p + 8);
            m_keyLength = get32(p + 12);
            if (verbose) {
                log.LogInfo("Vorn Encrypted.");
                log.LogDataLong("encryption", static_cast<long>(m_encryption));
                log.LogDataLong("keylen", static_cast<long>(m_keyLength));
            }
        } else if (verbose) {
            LogContextExitor ectx(log, "localHeaderExtraFields");
            unsigned int pos = 0;
            while (pos + 4 <= m_local.m_extraLen) {
                const uint16_t len = get16(p + pos + 2);
                log.LogHex("extraHeaderId", get16(p + pos));
                log.LogDataLong("extraHeaderLen", len);
                pos += 4u + len;
            }
        }
    }
    m_localLoaded = true;
    return true;
}

void ZipEntryInfo::getPathUtf8(StringBuffer& out) const
{
    out.clear();
    if (m_utf8Name)
        out.append(*m_utf8Name);
    else
        out.append(m_rawName);
}
