// The parsed central and local headers of one member of an opened archive:
// the central directory header with its name, extra fields (ZIP64, Info-ZIP
// Unicode path, WinZip AES, strong encryption) and comment, the names and
// comment decoded to UTF-8 from the archive's code page, and, loaded on
// first need, the local header and the offset of the member's data.
#pragma once

#include <cstdint>

#include "archive/ZipRecords.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"

class MemoryData;

class ZipEntryInfo : public VornObject {
public:
    ZipEntryInfo();
    ~ZipEntryInfo() override;

    ZipEntryInfo(const ZipEntryInfo&) = delete;
    ZipEntryInfo& operator=(const ZipEntryInfo&) = delete;

    // Reads the central header at position (once; true at once when loaded).
    // A header, name, extra field or comment outside the archive fails with
    // its position logged; the loaded flag then stays false.
    bool loadCentralDirInfo(MemoryData& md, int64_t position, unsigned int codePage, LogBase& log);
    // Reads the local header (loading the central one first) and fixes where
    // the data starts. Fails when the local header is missing or not one
    // (wrong signature), when its method differs from the central header's,
    // when its recorded compressed size contradicts the central one, or when
    // the data would run past the end of the archive.
    bool loadLocalFileHeader(MemoryData& md, int64_t position, unsigned int codePage, LogBase& log);
    // The central extra fields; a field whose length runs past the area ends
    // the walk, short Unicode-path and AES fields are passed over.
    void parseExtraCentralDirFields(const unsigned char* p, unsigned int n, LogBase& log, bool verbose);
    // 1252 for a 437 or 850 name with bytes those code pages use only for
    // box drawing and symbols (names such bytes come from were Windows-1252),
    // otherwise the code page.
    static unsigned int checkFixPathCodePage(unsigned int codePage, const unsigned char* p, unsigned int n);
    // The decoded name, else the raw name bytes.
    void getPathUtf8(StringBuffer& out) const;

    bool m_centralLoaded;
    bool m_localLoaded;
    // Bytes before the archive (a self-extractor's program, a script): the
    // recorded offsets count from the archive's own start.
    int64_t m_archiveStart;
    int64_t m_localHeaderOffset;
    int64_t m_centralHeaderPos;
    VNZ_DirectoryEntry2 m_central;
    StringBuffer m_rawName;
    StringBuffer* m_utf8Name;
    StringBuffer* m_comment;
    // 0 none, 1 to 3 the product encryption area, 4 WinZip AES.
    uint32_t m_encryption;
    uint32_t m_keyLength;
    uint16_t m_actualMethod;
    // The WinZip AES field's vendor version: 1 (AE-1, the CRC is kept and
    // checked) or 2 (AE-2, CRC 0); 0 without the field.
    uint16_t m_aesVendorVersion;
    // A Unicode Path field was ignored: its version or CRC-32 did not
    // match the name in the header.
    bool m_unicodePathIgnored = false;
    // The central header's extended timestamp: mtime, signed 32-bit Unix
    // seconds, UTC.
    bool m_hasUtMtime = false;
    int64_t m_utMtime = 0;
    VNZ_FileHeader2 m_local;
    int64_t m_dataOffset;
    int64_t m_newLocalHeaderOffset;

private:
    void decodeNameAndComment(unsigned int codePage, LogBase& log);
};
