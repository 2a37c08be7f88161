// One parsed TAR header block (gnu, ustar, pax and old headers without a
// magic), the pax extended-header records and the GNU long-name record
// merged into it, and its renderings: the XML <entry> of a listing, the
// quoted-printable field dump and the debug log of the raw fields.
#pragma once

#include <cstdint>
#include <vector>

#include "core/StringBuffer.h"

class DataSource;
class LogBase;
class ProgressMonitor;
class XString;

// One data segment of a sparse member: where in the file its bytes go.
struct TarSparseSegment {
    int64_t offset;
    int64_t length;
};

class TarHeader {
public:
    static constexpr unsigned int kBlockSize = 512;

    // Present-bits of the pax keys a record set.
    static constexpr uint32_t kPaxAtime = 0x001;
    static constexpr uint32_t kPaxCtime = 0x008;
    static constexpr uint32_t kPaxGid = 0x010;
    static constexpr uint32_t kPaxGname = 0x020;
    static constexpr uint32_t kPaxLinkpath = 0x040;
    static constexpr uint32_t kPaxMtime = 0x080;
    static constexpr uint32_t kPaxPath = 0x100;
    static constexpr uint32_t kPaxSize = 0x200;
    static constexpr uint32_t kPaxUid = 0x400;
    static constexpr uint32_t kPaxUname = 0x800;

    // Most segments a sparse map may have (old GNU headers, pax records or
    // the map text of a pax 1.0 member).
    static constexpr size_t kMaxSparseSegments = 1u << 20;

    TarHeader();
    ~TarHeader();

    TarHeader(const TarHeader&) = delete;
    TarHeader& operator=(const TarHeader&) = delete;

    // Empties every field; the typeflag becomes NUL.
    void clear();

    // Parses a 512-byte block (cleared first). An all-zero block sets
    // endOfArchive and succeeds. A block whose checksum field does not
    // match its bytes is refused: such a block is not a header.
    bool parseFromMemory(const unsigned char* block, bool& endOfArchive, LogBase& log,
                         bool logDetails);
    // Reads exactly 512 bytes (copied into blockOut when non-null), refuses a
    // ZIP archive, then parses them.
    bool parseFromDataSource(DataSource& src, unsigned char* blockOut, bool& endOfArchive,
                             LogBase& log, bool logDetails);

    // Applies the records of a pax extended header ("len key=value\n").
    bool parsePaxRecords(const unsigned char* data, unsigned int n, LogBase& log);
    // The header after a pax record: every field of next replaces this
    // one's, except those a pax key set.
    void mergePaxFollower(const TarHeader& next);
    // The header after a long-name record: this one keeps its path (and a
    // link name a long-link record gave).
    void mergeLongNameFollower(const TarHeader& next);
    // The path of a long-name record's data (up to its first NUL).
    void setLongName(const unsigned char* data, unsigned int n);
    // The header after a GNU long-link record ('K'): every field of next
    // replaces this one's except the link name the record gave.
    void mergeLongLinkFollower(const TarHeader& next);
    // The link name of a long-link record's data (up to its first NUL).
    void setLongLink(const unsigned char* data, unsigned int n);

    // A "GNU.sparse." pax record (key without that prefix).
    bool parseSparseRecord(const char* key, const StringBuffer& value, LogBase& log);
    // The sparse map of a header merged after a record, unless records
    // already gave one.
    void takeSparseFrom(const TarHeader& next);
    // An old GNU sparse header's extension block: up to 21 more segments
    // and whether another block follows.
    bool parseSparseExtension(const unsigned char* block, LogBase& log);
    // Bytes of archive data that follow the header: none for links and
    // directories whatever their size field says (POSIX; GNU tar and python
    // agree), the size field otherwise.
    int64_t dataSize() const;
    // The size of the file the member stands for: the real size of a sparse
    // member, else the size field.
    int64_t fileSize() const { return m_sparse ? m_realSize : m_size; }

    // Appends the <entry> element of a listing; extra is the data of a
    // long-name or pax record (or null), charset the archive's names.
    bool toXmlEntry(XString& out, const char* extra, const char* charset, ProgressMonitor* pm,
                    LogBase& log);
    // Replaces out with the quoted-printable dump of the block's raw fields.
    static void getFieldsQP(const unsigned char* block, StringBuffer& out);
    static void debugLogTarHeader(const unsigned char* block, LogBase& log);
    // The unsigned byte sum with the checksum field counted as spaces.
    static uint32_t computeChecksum(const unsigned char* block);

    bool hasLinkname() const { return m_linkname.getSize() > 0; }
    bool hasUname() const { return m_uname.getSize() > 0; }
    bool hasGname() const { return m_gname.getSize() > 0; }

    StringBuffer m_name;
    StringBuffer m_prefix;
    uint32_t m_paxPresent;
    StringBuffer m_fullPath;
    uint32_t m_mode;
    uint32_t m_uid;
    uint32_t m_gid;
    int64_t m_size;
    // Signed: GNU base-256 and pax records carry times before 1970 and
    // after 2242.
    int64_t m_mtime;
    uint32_t m_atime;
    uint32_t m_ctime;
    uint32_t m_checksum;
    char m_typeflag;
    StringBuffer m_magic;
    StringBuffer m_version;
    StringBuffer m_linkname;
    StringBuffer m_uname;
    StringBuffer m_gname;
    bool m_isDirectory;
    // The full path came from a long-name or pax record, so a header merged
    // after a long-link record keeps it.
    bool m_pathFromRecord;
    // The link name came from a long-link record.
    bool m_linkFromRecord;
    // Path and link name set by pax records, which are UTF-8 whatever the
    // archive's charset.
    bool m_pathUtf8;
    bool m_linkUtf8;

    // Sparse member (GNU 'S' header or GNU.sparse pax records): m_size is
    // the stored data, the segments back to back; the file is m_realSize
    // bytes with zeros outside them.
    bool m_sparse;
    int64_t m_realSize;
    std::vector<TarSparseSegment> m_sparseMap;
    // Old GNU header: an extension block with more segments follows.
    bool m_sparseExtended;
    // pax 1.0: the map is decimal text at the start of the data.
    bool m_sparseMapInData;
};

// The base-256 number of a field (bit 7 of the first byte is the marker,
// bit 6 the sign); stops before the value would overflow 64 bits.
int64_t getBase256(const char* field, int len);
