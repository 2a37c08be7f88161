// One entry of an archive in memory. The kinds (a member of an opened
// archive, a file on disk or a new directory, data held in memory) answer
// the same virtual operations: name, sizes, CRC, method, level, date,
// comment, attributes, encryption tests, reading the data back and writing
// the entry into a new archive. Every entry lives in one container
// (ZipSystem), which owns it.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "core/VornObject.h"

class DataBuffer;
class DataSource;
class HashMap;
class LogBase;
class Output;
class ProgressMonitor;
class VornSysTime;
class XString;
class ZipSystem;

// What an entry's central directory header needs after its local header and
// data have been written.
class ZipWriteInfo {
public:
    ZipWriteInfo();
    ~ZipWriteInfo();

    ZipWriteInfo(const ZipWriteInfo&) = delete;
    ZipWriteInfo& operator=(const ZipWriteInfo&) = delete;

    // Frees the field buffer; every number 0, version needed 10.
    void clearZipWriteInfo();

    int64_t m_compressedSize;
    int64_t m_uncompressedSize;
    int64_t m_localHeaderOffset;
    uint32_t m_crc;
    uint16_t m_dosDate;
    uint16_t m_dosTime;
    uint16_t m_methodWritten;
    uint16_t m_actualMethod;
    uint16_t m_flags;
    uint16_t m_versionNeeded;
    uint32_t m_encryption;
    DataBuffer* m_unicodePathExtra;
    // The extended timestamp written with the local header, for the
    // central one.
    bool m_hasUtMtime;
    int32_t m_utMtime;
};

class ZipEntryBase : public VornObject {
public:
    static constexpr uint32_t kEntryMagic = 0x5A1E7E27;

    // The entry type of the ZipEntry object.
    static constexpr uint8_t kMapped = 0;
    static constexpr uint8_t kFile = 1;
    static constexpr uint8_t kData = 2;
    static constexpr uint8_t kEmpty = 3;
    static constexpr uint8_t kNewDir = 4;

    static constexpr uint8_t kFlagExcluded = 0x01;
    static constexpr uint8_t kFlagWritten = 0x02;

    // Takes one reference to the container.
    ZipEntryBase(ZipSystem* zs, uint8_t kind, uint32_t zipId);
    ~ZipEntryBase() override;

    ZipEntryBase(const ZipEntryBase&) = delete;
    ZipEntryBase& operator=(const ZipEntryBase&) = delete;

    bool isValidEntry() const { return m_entryMagic == kEntryMagic; }

    // ---- the kinds' operations ----
    virtual uint32_t _get_Crc();
    virtual void _get_FileNameUtf8(StringBuffer& out);
    virtual void _get_FileNameHex(StringBuffer& out);
    virtual int64_t _get_CompressedLength64();
    virtual int64_t _get_UncompressedLength64();
    virtual int _get_CompressionLevel();
    virtual void _put_CompressionLevel(int level);
    virtual int _get_CompressionMethod();
    virtual void _put_CompressionMethod(int method);
    virtual bool _get_IsDirectory();
    virtual void _get_LocalFileDateTime2(VornSysTime& out);
    // The explicitly set date and time, else the kind's own: the exact UTC
    // time when known (utcMtime), else the DOS words; as local time.
    virtual void _get_LocalFileDateTime(VornSysTime& out);
    virtual void _put_LocalFileDateTime(VornSysTime& t);
    // The modification time as Unix seconds, UTC, when the entry knows it
    // exactly (a time set, a file's own time, an archive member's extended
    // timestamp); false when only DOS words (local time of some zone) are
    // known.
    virtual bool utcMtime(int64_t& out);
    virtual void _get_Comment(StringBuffer& out);
    virtual void _put_Comment(const char* utf8);
    virtual uint32_t _get_FileAttr();
    virtual ZipWriteInfo* _getZipWriteInfo();
    virtual bool _isPasswordProtected(LogBase& log);
    virtual bool _isWzAesEncrypted(LogBase& log);
    // The name as written: the UTF-8 name (false without one), unchanged with
    // code page 65001 (isUtf8), else converted to the code page (notAscii
    // when it has bytes above 127); a directory gets its trailing '/'.
    virtual bool _getOutputFilename(StringBuffer& out, bool& isUtf8, bool& notAscii, LogBase& log);
    // The Info-ZIP Unicode path field (id 0x7075) over the name as written.
    virtual bool _genInfoZipUPathExtra(StringBuffer& nameAsWritten, DataBuffer& out, LogBase& log);
    // Writes the entry below baseDir; count grows by one per file written.
    virtual bool _inflateToBaseDir(XString& baseDir, bool discardPaths, bool unused, HashMap* failedDirs,
                                   int& count, ProgressMonitor* pm, LogBase& log, bool verbose);
    // The uncompressed bytes into out.
    virtual bool _inflateToOutput(Output& out, ProgressMonitor* pm, LogBase& log, bool verbose);
    virtual bool _zipFileHeaderAndData(Output& out, bool& accessDenied, bool& notFound, ProgressMonitor* pm,
                                       LogBase& log, bool verbose);
    virtual bool _zipCentralDirEntry(Output& out, ProgressMonitor* pm, LogBase& log, bool verbose);

    // ---- shared by the kinds ----
    ZipSystem* getZipSys() const { return m_zipSystem; }
    uint32_t getEntryId() const { return m_entryId; }
    uint32_t getZipId() const { return m_zipId; }
    uint8_t getEntryType() const { return m_entryType; }
    bool isEmpty() const { return m_entryType == kEmpty; }
    void setExcludedFlag(bool b);
    bool getExcludedFlag() const { return (m_flags & kFlagExcluded) != 0; }
    void setAccessibleFlag(bool b);
    bool getAccessibleFlag() const { return (m_flags & kFlagWritten) != 0; }
    bool getTextFlag() const { return m_textFlag != 0; }
    bool getTextFlagSet() const { return m_textFlagSet != 0; }
    void setTextFlag(bool b);
    void setTextFlagDefault(bool b) { m_textFlag = b ? 1 : 0; }
    // The UTF-8 name; a mapped entry gets a new name.
    void put_FileName(XString& name);
    // Takes the identity of another entry (replaceEntry).
    void copyFrom(ZipEntryBase& other);
    bool existsOnDisk(XString& baseDir, LogBase& log);
    bool isMappedEntryNewer(XString& baseDir);
    // The output path below baseDir (empty, "." and ".." segments dropped, so
    // the path never leaves baseDir); relOut receives the part below it.
    void buildFullUnzipPath(XString& baseDir, bool discardPaths, XString& out);
    void buildUnzipPaths(XString& baseDir, bool discardPaths, XString& out, StringBuffer& relOut);
    // The output path of an extraction; false (logged) when it would run
    // through a symbolic link that already exists below baseDir (a
    // directory's own last component counts too).
    bool safeUnzipPath(XString& baseDir, bool discardPaths, bool isDir, XString& out, LogBase& log);
    bool generateTempFilePath(XString& out, LogBase& log);
    // The method and level an entry of that name, kind and size is written
    // with under the encryption mode: stored for directories, empty entries
    // and no-compress extensions, deflate at 6 for the product modes 1-3,
    // otherwise the entry's method at entryLevel.
    void methodAndLevelFor(const StringBuffer& outName, bool isDir, int64_t size, uint32_t encryption,
                           int entryLevel, int& method, int& level);
    // Whether the writer will deflate this file or data entry of size bytes
    // with no cipher on its data, and at which level (the archive's level
    // standing in for 6, as the writer gives it).
    bool deflatesWhenWritten(int64_t size, int& level, LogBase& log);

    // Compresses, optionally encrypts and writes a file or data entry from
    // src (size bytes announced): local header, data, header rewrite. The
    // container's m_deflatedAhead, when set, holds the data already
    // deflated; a file longer than ZipDeflated::kWholeMax goes through
    // ParallelDeflate on the container's m_writeGroup when there is one.
    bool zipSourceEntry64(DataSource& src, int64_t size, Output& out, ProgressMonitor* pm, LogBase& log);
    // Writes the WinZip AES extra field (11 bytes).
    static bool writeWzAesExtraHeader(Output& out, unsigned int keyBits, uint16_t method, int64_t uncompressedSize,
                                      ProgressMonitor* pm, LogBase& log);
    // a + b for sizes read from an archive, which may be absurd: negative
    // counts as 0, and the sum stops at the largest value.
    static int64_t addSizes(int64_t a, int64_t b)
    {
        if (b <= 0)
            return a;
        return a > INT64_MAX - b ? INT64_MAX : a + b;
    }
    // The internal attributes a written entry gets.
    uint16_t internalAttrsFor(const StringBuffer& name) const;

    ZipSystem* m_zipSystem;
    uint32_t m_entryMagic;
    uint8_t m_entryType;
    uint32_t m_entryId;
    uint32_t m_zipId;
    uint8_t m_textFlagSet;
    uint8_t m_textFlag;
    uint8_t m_timeSet;
    uint16_t m_dosTime;
    uint16_t m_dosDate;
    // The set time exactly, beside its DOS words.
    bool m_hasUtcMtime = false;
    int64_t m_utcMtime = 0;
    StringBuffer* m_comment;
    StringBuffer* m_name;
    uint8_t m_flags;
    uint8_t m_compressionLevel;

    // Info-ZIP's extended timestamp field carrying only mtime (9 bytes).
    static void appendTimestampField(int32_t mtime, DataBuffer& out);

protected:
    // The entry's DOS date and time as written (the set one, else the
    // kind's), and the extended timestamp's mtime: true when the time is
    // known and fits the field's signed 32 bits (1901-12-13 to 2038-01-19);
    // outside, old readers' DOS words alone carry it.
    bool timesForWrite(uint16_t& dosDate, uint16_t& dosTime, int32_t& utMtime);
};
