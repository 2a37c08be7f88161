/*
 * Turns 512-byte TAR header blocks, and the extension records that may precede or follow them,
 * into the description of one member, and writes that description as XML or log text. A block is
 * parsed by parseFromMemory, directly or through parseFromDataSource. When it introduces a pax,
 * long-name or long-link record, the record's data goes into the same object through
 * parsePaxRecords, setLongName or setLongLink. The header that follows is parsed into a second
 * object, as parsing clears its target, and one of the merge methods folds it into the first. The
 * m_paxPresent bits and the FromRecord flags decide which side wins.
 */
#include "archive/TarHeader.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "compress/Gzip.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "io/DataSource.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"

namespace {

// Header block fields: offset and length.
struct Field {
    // Counted from the start of the block, except in gnuSparseEntry, where it counts from the
    // start of one entry.
    unsigned int off;
    unsigned int len;
};
const Field kName = {0, 100};
const Field kMode = {100, 8};
const Field kUid = {108, 8};
const Field kGid = {116, 8};
const Field kSize = {124, 12};
const Field kMtime = {136, 12};
const Field kChksum = {148, 8};
const Field kTypeflag = {156, 1};
const Field kLinkname = {157, 100};
const Field kMagic = {257, 6};
const Field kVersion = {263, 2};
const Field kUname = {265, 32};
const Field kGname = {297, 32};
const Field kDevmajor = {329, 8};
const Field kDevminor = {337, 8};
const Field kPrefix = {345, 155};
// Old GNU headers keep times and the sparse map where ustar has its prefix.
const unsigned int kGnuSparseOff = 386;
// Four entries of 24 bytes from offset 386 end at 482, where the flag byte stands; in an extension
// block 21 entries end at 504.
const unsigned int kGnuSparseEntries = 4;
const unsigned int kGnuIsExtended = 482;
const Field kGnuRealSize = {483, 12};
const unsigned int kGnuExtEntries = 21;
const unsigned int kGnuExtIsExtended = 504;

// Longest pax key kept, and the span in which its "=" must appear.
const unsigned int kMaxPaxKey = 99;

bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Text of a field up to its first NUL.
void fieldText(const unsigned char* block, const Field& f, StringBuffer& out)
{
    out.clear();
    // A name of exactly 100 bytes fills its field without a NUL, so the width bounds the scan as
    // well.
    unsigned int n = 0;
    while (n < f.len && block[f.off + n] != 0)
        ++n;
    out.appendN(reinterpret_cast<const char*>(block + f.off), n);
}

// An octal field: leading blanks, then digits that may run the whole width
// of the field, ended by a NUL or a blank (POSIX ustar; GNU tar reads all
// twelve digits of a size). A field of only NUL and blanks is 0. Any other
// byte makes the field bad: reading fewer digits than were written would
// put the next header inside this member's data.
bool parseOctal(const unsigned char* p, unsigned int len, uint64_t& value)
{
    // "0000644" and a NUL give 420; "00006x4" is refused at the "x" instead of being read as 6.
    value = 0;
    unsigned int i = 0;
    while (i < len && isBlank(p[i]))
        ++i;
    if (i == len || p[i] == 0)
        return true;
    for (; i < len && p[i] >= '0' && p[i] <= '7'; ++i) {
        // Three more bits must still fit; the 8 and 12 byte fields of a header need at most 36
        // bits.
        if (value > (UINT64_MAX >> 3))
            return false;
        value = (value << 3) | static_cast<uint64_t>(p[i] - '0');
    }
    return i == len || p[i] == 0 || isBlank(p[i]);
}

// The bad field's bytes and the whole block, after the line naming it.
void logBadField(LogBase& log, const char* line, const unsigned char* block, unsigned int off, unsigned int len)
{
    log.LogError(line);
    StringBuffer f;
    f.appendN(reinterpret_cast<const char*>(block + off), len);
    log.LogDataQP_sb("fieldBytes", f);
    log.LogDataHex("tarHeader", block, TarHeader::kBlockSize);
}

// A numeric field that may be base-256 (bit 7 of its first byte) or octal.
bool parseNumber(const unsigned char* block, const Field& f, uint32_t& out)
{
    // Eight octal digits end at 16777215 and the usual seven at 2097151. The uid 3000000 can be
    // stored as the bytes 80 00 00 00 00 2D C6 C0, which getBase256 reads back.
    const unsigned char* p = block + f.off;
    if (p[0] & 0x80) {
        int64_t v = getBase256(reinterpret_cast<const char*>(p), static_cast<int>(f.len));
        out = static_cast<uint32_t>(v);
        return true;
    }
    uint64_t v = 0;
    if (!parseOctal(p, f.len, v))
        return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// As parseNumber, keeping a base-256 value's sign and all 64 bits.
bool parseNumber64(const unsigned char* block, const Field& f, int64_t& out)
{
    // Eleven octal digits end at 8589934591, one byte short of 8 GiB, so larger sizes need
    // base-256. The result can be negative there, and callers that cannot use a negative number
    // must test for it.
    const unsigned char* p = block + f.off;
    if (p[0] & 0x80) {
        out = getBase256(reinterpret_cast<const char*>(p), static_cast<int>(f.len));
        return true;
    }
    uint64_t v = 0;
    if (!parseOctal(p, f.len, v))
        return false;
    out = static_cast<int64_t>(v & INT64_MAX);
    return true;
}

// One old GNU sparse entry (offset and length, 12 bytes each); false for an
// unused entry (an offset field of NULs) or a field that is not a number.
bool gnuSparseEntry(const unsigned char* p, TarSparseSegment& seg)
{
    // A used entry at offset 0 starts with the digit "0" (0x30), not with a NUL, so the first byte
    // tells the two apart.
    if (p[0] == 0)
        return false;
    int64_t off = 0, len = 0;
    const Field fo = {0, 12}, fl = {12, 12};
    if (!parseNumber64(p, fo, off) || !parseNumber64(p, fl, len) || off < 0 || len < 0)
        return false;
    seg.offset = off;
    seg.length = len;
    return true;
}

// A uid written as base64 text after '+': the decoded bytes, big-endian.
bool parsePlusUid(const unsigned char* p, unsigned int len, uint32_t& out)
{
    DataBuffer decoded;
    if (!ContentCoding::decodeBase64ToDb(reinterpret_cast<const char*>(p + 1), len - 1, decoded))
        return false;
    // The first decoded byte ends up highest: 01 02 gives 258. The caller receives the low 32
    // bits.
    uint64_t v = 0;
    for (unsigned int i = 0; i < decoded.getSize(); ++i)
        v = (v << 8) | decoded.getData2()[i];
    out = static_cast<uint32_t>(v);
    return true;
}

bool isEndBlock(const unsigned char* block)
{
    // The first bytes of the name, type and size rule out nearly every real header before the
    // whole block is scanned.
    if (block[0] != 0 || block[156] != 0 || block[124] != 0)
        return false;
    for (unsigned int i = 0; i < TarHeader::kBlockSize; ++i)
        if (block[i] != 0)
            return false;
    return true;
}

// The signed-char sum that some old writers stored.
int32_t signedChecksum(const unsigned char* block)
{
    // Differs from computeChecksum only for bytes above 0x7F: 0xE9 counts as -23 here and as 233
    // there. For a block of plain ASCII both sums are equal.
    int32_t sum = 0;
    for (unsigned int i = 0; i < TarHeader::kBlockSize; ++i) {
        if (i >= kChksum.off && i < kChksum.off + kChksum.len)
            sum += ' ';
        else
            sum += static_cast<signed char>(block[i]);
    }
    return sum;
}

// Decimal integer part of a pax value ("1700000000.25" gives 1700000000).
int64_t paxDecimal(const StringBuffer& v)
{
    // The fraction is dropped towards zero, so "-1.5" gives -1. Text without leading digits gives
    // 0.
    const char* p = v.getString();
    while (*p == ' ')
        ++p;
    bool neg = false;
    if (*p == '-' || *p == '+') {
        neg = *p == '-';
        ++p;
    }
    int64_t n = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Up to this limit, n * 10 + 9 still fits in 64 bits.
        if (n > (INT64_MAX - 9) / 10)
            break;
        n = n * 10 + (*p - '0');
    }
    return neg ? -n : n;
}

uint32_t paxTime(const StringBuffer& v)
{
    // Access and change times are held to 32 bits: a time before 1970 becomes 0 and one too late
    // becomes 0xFFFFFFFF. The mtime record uses paxDecimal directly and keeps its sign.
    int64_t t = paxDecimal(v);
    if (t < 0)
        return 0;
    return t > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(t);
}

// The text of a long-name or long-link record: its data up to the first NUL.
void recordText(const unsigned char* data, unsigned int n, StringBuffer& out)
{
    // The data may lack a closing NUL, so the scan also stops at n.
    unsigned int len = 0;
    while (len < n && data[len] != 0)
        ++len;
    out.clear();
    out.appendN(reinterpret_cast<const char*>(data), len);
}

bool endsWithSlash(const StringBuffer& s)
{
    return s.getSize() > 0 && s.lastChar() == '/';
}

// Old tars wrote a directory as a typeflag NUL header whose name ends in
// "/", some with a size but never with data (python and libarchive read it
// so).
bool oldStyleDirectory(char typeflag, const StringBuffer& path)
{
    // Needs the full path: a name cut at 100 bytes may have lost its final slash, which is why the
    // merge methods ask again once the path is settled.
    return typeflag == 0 && endsWithSlash(path);
}

// Text of the archive's charset as XML character data.
void appendConverted(XString& out, const StringBuffer& text, const char* charset)
{
    // Conversion comes before escaping. In UTF-8 no byte of a multi-byte character equals "&", "<"
    // or ">", which does not hold for every archive charset. Quotes stay as they are, so the
    // result suits element content, not attribute values.
    XString x;
    x.appendFromEncoding(text.getString(), charset);
    StringBuffer u;
    for (const char* c = x.getUtf8(); *c; ++c) {
        switch (*c) {
        case '&': u.append("&amp;"); break;
        case '<': u.append("&lt;"); break;
        case '>': u.append("&gt;"); break;
        default: u.appendChar(*c); break;
        }
    }
    out.appendSbUtf8(u);
}

}  // namespace

int64_t getBase256(const char* field, int len)
{
    // Reads a big-endian two's complement number whose top bit is only the base-256 marker; the
    // next bit is the sign.
    if (!field || len <= 0)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(field);
    // Six value bits remain in the first byte. 0xFF gives 63 - 64 = -1, and further 0xFF bytes
    // keep it at -1 (-1 * 256 + 255); 0x80 gives 0, so a field ending in 02 00 gives 512.
    int64_t v = p[0] & 0x3F;
    if (p[0] & 0x40)
        v -= 0x40;
    for (int i = 1; i < len; ++i) {
        // Ends before a step that would leave the signed 64-bit range, as signed overflow is
        // undefined in C++.
        if (v > (INT64_MAX >> 8) || v < (INT64_MIN >> 8))
            break;
        v = v * 256 + p[i];
    }
    return v;
}

TarHeader::TarHeader()
    : m_paxPresent(0),
      m_mode(0),
      m_uid(0),
      m_gid(0),
      m_size(0),
      m_mtime(0),
      m_atime(0),
      m_ctime(0),
      m_checksum(0),
      m_typeflag('0'),
      m_isDirectory(false),
      m_pathFromRecord(false),
      m_linkFromRecord(false),
      m_pathUtf8(false),
      m_linkUtf8(false),
      m_sparse(false),
      m_realSize(0),
      m_sparseExtended(false),
      m_sparseMapInData(false)
{
}

TarHeader::~TarHeader() {}

void TarHeader::clear()
{
    // Every parse starts here, so a field added to the class has to be reset here too, or it would
    // carry over from one member to the next.
    m_name.clear();
    m_prefix.clear();
    m_paxPresent = 0;
    m_fullPath.clear();
    m_mode = m_uid = m_gid = 0;
    m_size = 0;
    m_mtime = m_atime = m_ctime = 0;
    m_checksum = 0;
    m_typeflag = 0;
    m_magic.clear();
    m_version.clear();
    m_linkname.clear();
    m_uname.clear();
    m_gname.clear();
    m_isDirectory = false;
    m_pathFromRecord = false;
    m_linkFromRecord = false;
    m_pathUtf8 = false;
    m_linkUtf8 = false;
    m_sparse = false;
    m_realSize = 0;
    m_sparseMap.clear();
    m_sparseExtended = false;
    m_sparseMapInData = false;
}

int64_t TarHeader::dataSize() const
{
    // Hard links, symbolic links and directories have no data blocks even when their size field is
    // not 0; counting that size would move the reader past the next header.
    switch (m_typeflag) {
    case '1':
    case '2':
    case '5':
        return 0;
    default:
        return m_isDirectory ? 0 : m_size;
    }
}

bool TarHeader::parseSparseExtension(const unsigned char* block, LogBase& log)
{
    // Reads one extension block of an old GNU sparse member and appends its entries to those
    // already taken from the header. Blocks must be handed over in archive order, as long as
    // m_sparseExtended stays set.
    for (unsigned int i = 0; i < kGnuExtEntries; ++i) {
        TarSparseSegment seg;
        if (!gnuSparseEntry(block + i * 24, seg))
            break;
        // The limit keeps a long chain of extension blocks from growing the map without bound.
        if (m_sparseMap.size() >= kMaxSparseSegments) {
            log.LogError("Too many segments in a sparse TAR member.");
            return false;
        }
        m_sparseMap.push_back(seg);
    }
    // Read even when the entries ended early; it says whether yet another extension block follows.
    m_sparseExtended = block[kGnuExtIsExtended] != 0;
    return true;
}

uint32_t TarHeader::computeChecksum(const unsigned char* block)
{
    if (!block)
        return 0;
    // The checksum field counts as eight spaces, 256 in all, because the sum is taken before the
    // field is filled in. The largest sum, near 512 * 255, is far below 32 bits.
    uint32_t sum = 0;
    for (unsigned int i = 0; i < kBlockSize; ++i) {
        if (i >= kChksum.off && i < kChksum.off + kChksum.len)
            sum += ' ';
        else
            sum += block[i];
    }
    return sum;
}

bool TarHeader::parseFromMemory(const unsigned char* block, bool& endOfArchive, LogBase& log,
                                bool logDetails)
{
    // Anything collected from earlier records is lost here, so a header that follows a pax or
    // long-name record must be parsed into another object.
    clear();
    endOfArchive = false;
    if (!block) {
        log.LogError("Internal error parsing TAR header.");
        return false;
    }
    // Tested before the fields, since a zero block would parse as an empty name and zero numbers,
    // then fail the checksum. It returns true with the fields left cleared, so callers must look
    // at endOfArchive before using them.
    if (isEndBlock(block)) {
        endOfArchive = true;
        if (logDetails)
            log.LogInfo("end-of-tar indicated by two all-zero blocks.");
        return true;
    }

    fieldText(block, kName, m_name);
    // Holds for headers without a prefix; the prefix is joined on near the end.
    m_fullPath.setString(m_name);
    if (logDetails)
        log.LogDataSb("filename", m_name);

    m_typeflag = static_cast<char>(block[kTypeflag.off]);
    m_isDirectory = m_typeflag == '5';

    const unsigned char* size = block + kSize.off;
    if (logDetails)
        log.LogDataHex("tarHeaderFileSizeBytes", size, kSize.len);
    if (logDetails && (size[0] & 0x80))
        log.LogInfo("Size is Base256");
    // Base-256 can encode a negative size. It is refused because the size tells the reader how far
    // away the next header is.
    if (!parseNumber64(block, kSize, m_size) || m_size < 0) {
        logBadField(log, "Failed to parse size in TAR header", block, kSize.off, kSize.len);
        return false;
    }
    if (logDetails)
        log.LogDataInt64("fileSize", m_size);

    uint64_t v = 0;
    // Only octal is accepted: a first byte with bit 7 set is neither blank nor digit and fails.
    // Eight digits hold 24 bits, so the cast loses nothing.
    if (!parseOctal(block + kMode.off, kMode.len, v)) {
        logBadField(log, "Failed to parse mode/permissions in TAR header", block, kMode.off, kMode.len);
        return false;
    }
    m_mode = static_cast<uint32_t>(v);

    const unsigned char* uid = block + kUid.off;
    // Three encodings are told apart by the first byte: "+" for base64, bit 7 set for base-256,
    // anything else octal.
    bool uidOk = (uid[0] == '+') ? parsePlusUid(uid, kUid.len, m_uid) : parseNumber(block, kUid, m_uid);
    if (!uidOk) {
        log.LogError("Failed to parse uid in TAR header");
        StringBuffer f;
        f.appendN(reinterpret_cast<const char*>(uid), kUid.len);
        log.LogDataSb("uidField", f);
        log.LogDataHex("uidFieldHex", uid, kUid.len);
        return false;
    }
    if (!parseNumber(block, kGid, m_gid)) {
        log.LogError("Failed to parse gid in TAR header");
        StringBuffer f;
        f.appendN(reinterpret_cast<const char*>(block + kGid.off), kGid.len);
        log.LogDataSb("gidField", f);
        log.LogDataHex("gidFieldHex", block + kGid.off, kGid.len);
        return false;
    }
    // GNU tar writes times before 1970 or after 2242 in base-256.
    if (!parseNumber64(block, kMtime, m_mtime)) {
        logBadField(log, "Failed to parse mtime in TAR header", block, kMtime.off, kMtime.len);
        return false;
    }
    if (!parseOctal(block + kChksum.off, kChksum.len, v)) {
        logBadField(log, "Failed to parse checksum in TAR header", block, kChksum.off, kChksum.len);
        return false;
    }
    m_checksum = static_cast<uint32_t>(v);
    // A block whose sum disagrees is damaged or is not a header at all
    // (data taken for a header after a wrong size); both sums that writers
    // have used are accepted.
    const uint32_t computed = computeChecksum(block);
    // By now each unreadable number has been reported by its field, so this stops blocks whose
    // fields parse by chance. The stored value is compared as signed for the second sum, which may
    // be negative.
    if (m_checksum != computed && static_cast<int32_t>(m_checksum) != signedChecksum(block)) {
        log.LogError("TAR header checksum does not match the header.");
        log.LogDataUint32("storedChecksum", m_checksum);
        log.LogDataUint32("computedChecksum", computed);
        return false;
    }

    fieldText(block, kLinkname, m_linkname);
    fieldText(block, kMagic, m_magic);
    fieldText(block, kVersion, m_version);
    fieldText(block, kUname, m_uname);
    fieldText(block, kGname, m_gname);
    // An old GNU header ("ustar  ") has no prefix: those bytes hold its
    // access and change times and the sparse map.
    const bool oldGnu = std::memcmp(block + kMagic.off, "ustar  ", 8) == 0;
    // The eight compared bytes span magic and version, the last being the NUL that ends the
    // literal. Reading the prefix of such a header would put time digits in front of the path.
    if (!oldGnu)
        fieldText(block, kPrefix, m_prefix);
    // For this type m_size is the length of the stored pieces, while m_realSize is the length of
    // the file with its holes; both are needed to rebuild it.
    if (m_typeflag == 'S') {
        m_sparse = true;
        for (unsigned int i = 0; i < kGnuSparseEntries; ++i) {
            TarSparseSegment seg;
            // The map is packed from the front, so the first unused entry ends it.
            if (!gnuSparseEntry(block + kGnuSparseOff + i * 24, seg))
                break;
            m_sparseMap.push_back(seg);
        }
        m_sparseExtended = block[kGnuIsExtended] != 0;
        if (!parseNumber64(block, kGnuRealSize, m_realSize) || m_realSize < 0) {
            log.LogError("Failed to parse the real size of a sparse TAR member.");
            return false;
        }
    }

    // Prefix "usr/share" and name "doc/a.txt" give "usr/share/doc/a.txt"; the slash between them
    // is not stored in the header.
    if (m_prefix.getSize() > 0) {
        m_fullPath.setString(m_prefix);
        m_fullPath.appendChar('/');
        m_fullPath.append(m_name);
    }
    // Must come after the prefix is joined and before dataSize is used, because a directory of
    // this kind may state a size.
    if (oldStyleDirectory(m_typeflag, m_fullPath))
        m_isDirectory = true;
    return true;
}

bool TarHeader::parseFromDataSource(DataSource& src, unsigned char* blockOut, bool& endOfArchive,
                                    LogBase& log, bool logDetails)
{
    endOfArchive = false;
    unsigned char block[kBlockSize];
    const unsigned int total = Gzip::readUpTo(src, block, kBlockSize, nullptr, log);
    // A source that ends exactly between members also fails here, with endOfArchive false; only a
    // zero block reports a regular end.
    if (total < kBlockSize) {
        log.LogError("Failed to read TAR header.");
        return false;
    }
    // Copied before any check, so the caller holds the raw block even when parsing then fails.
    if (blockOut)
        std::memcpy(blockOut, block, kBlockSize);
    // Gives a clear message for a ZIP local file header, which would otherwise be reported as a
    // bad field or checksum.
    if (block[0] == 'P' && block[1] == 'K' && block[2] == 3 && block[3] == 4) {
        log.LogError("This is a .zip archive, not a TAR archive.");
        return false;
    }
    return parseFromMemory(block, endOfArchive, log, logDetails);
}

bool TarHeader::parsePaxRecords(const unsigned char* data, unsigned int n, LogBase& log)
{
    // Values go straight into this object and set their bit in m_paxPresent, which later shields
    // them from the follower's header. A repeated key overwrites the earlier value, and unknown
    // keys are skipped. Only a negative size or a bad sparse record returns false.
    if (log.m_verbose)
        log.LogInfo("Parsing PAX extended header...");
    unsigned int pos = 0;
    while (pos < n) {
        // A record is "<len> <key>=<value>\n" where len counts the whole
        // record; when len is not consistent, the record runs to the next
        // newline.
        unsigned int end = pos;
        unsigned long long len = 0;
        unsigned int q = pos;
        // Stopping once len passes 32 bits keeps a long run of digits from overflowing it.
        while (q < n && data[q] >= '0' && data[q] <= '9' && len < 0x100000000ull)
            len = len * 10 + (data[q++] - '0');
        // "23 mtime=1700000000.25\n" is 23 bytes long: data[22] is the newline, so end is 22 and
        // the next record starts at 23. The test against n - pos comes before the indexing and
        // keeps it inside the data. Trusting the length first lets a value contain newlines.
        if (q > pos && q < n && data[q] == ' ' && len > static_cast<unsigned long long>(q - pos) &&
            len <= n - pos && data[pos + len - 1] == '\n') {
            end = pos + static_cast<unsigned int>(len) - 1;
        } else {
            // For "99 uid=5\n" as the last nine bytes, 99 exceeds what is left, so the line up to
            // the newline is taken.
            while (end < n && data[end] != '\n')
                ++end;
        }
        const unsigned int lineEnd = end;
        // Always beyond pos, so the loop moves on even over an empty line.
        const unsigned int next = end < n ? end + 1 : n;
        unsigned int p = pos;
        while (p < lineEnd && data[p] != ' ')
            ++p;
        while (p < lineEnd && data[p] == ' ')
            ++p;
        unsigned int eq = p;
        // The first "=" ends the key; any later one belongs to the value.
        while (eq < lineEnd && data[eq] != '=' && eq - p <= kMaxPaxKey)
            ++eq;
        if (eq < lineEnd && data[eq] == '=' && eq > p) {
            StringBuffer key, value;
            key.appendN(reinterpret_cast<const char*>(data + p), eq - p);
            value.appendN(reinterpret_cast<const char*>(data + eq + 1), lineEnd - eq - 1);
            if (log.m_verbose) {
                log.LogDataSb("paxName", key);
                log.LogDataSb("paxValue", value);
            }
            if (key.equals("atime")) {
                m_atime = paxTime(value);
                m_paxPresent |= kPaxAtime;
            } else if (key.equals("ctime")) {
                m_ctime = paxTime(value);
                m_paxPresent |= kPaxCtime;
            } else if (key.equals("gid")) {
                m_gid = static_cast<uint32_t>(paxDecimal(value));
                m_paxPresent |= kPaxGid;
            } else if (key.equals("gname")) {
                m_gname.setString(value);
                m_paxPresent |= kPaxGname;
            } else if (key.equals("linkpath")) {
                m_linkname.setString(value);
                m_linkUtf8 = true;
                m_paxPresent |= kPaxLinkpath;
            } else if (key.equals("mtime")) {
                // Keeps the sign and 64 bits, so dates before 1970 survive.
                m_mtime = paxDecimal(value);
                m_paxPresent |= kPaxMtime;
            } else if (key.equals("path") || key.equals("GNU.sparse.name")) {
                // "GNU.sparse.name" has to be caught here, ahead of the prefix test below, since
                // parseSparseRecord ignores that key. Name and prefix are cleared because they
                // describe the header's path, not this one.
                m_fullPath.setString(value);
                m_name.clear();
                m_prefix.clear();
                m_pathFromRecord = true;
                m_pathUtf8 = true;
                m_paxPresent |= kPaxPath;
            } else if (key.beginsWith("GNU.sparse.")) {
                // Skips the 11 characters of "GNU.sparse.".
                if (!parseSparseRecord(key.getString() + 11, value, log))
                    return false;
            } else if (key.equals("size")) {
                int64_t s = paxDecimal(value);
                if (s < 0) {
                    log.LogError("Negative size in PAX extended header.");
                    return false;
                }
                // Replaces the header's size, which eleven octal digits may be too short to hold.
                m_size = s;
                m_paxPresent |= kPaxSize;
            } else if (key.equals("uid")) {
                m_uid = static_cast<uint32_t>(paxDecimal(value));
                m_paxPresent |= kPaxUid;
            } else if (key.equals("uname")) {
                m_uname.setString(value);
                m_paxPresent |= kPaxUname;
            }
        }
        pos = next;
    }
    return true;
}

bool TarHeader::parseSparseRecord(const char* key, const StringBuffer& value, LogBase& log)
{
    // Called once per record, so state builds up in m_sparseMap: an "offset" record opens a
    // segment of length 0 and the "numbytes" record after it fills in the length.
    const std::string k(key);
    if (k == "size" || k == "realsize") {
        m_realSize = paxDecimal(value);
        m_sparse = true;
    } else if (k == "major") {
        // Major version 1 stores the map at the front of the member's data, so it cannot be taken
        // from these records.
        m_sparseMapInData = paxDecimal(value) == 1;
        m_sparse = true;
    } else if (k == "offset" || k == "numbytes" || k == "map") {
        m_sparse = true;
        // pax 0.0 gives offset and numbytes records in turn, 0.1 one map of
        // "offset,length,..." pairs.
        const char* p = value.getString();
        // Offsets and lengths alternate. The map "0,512,4096,100" pushes {0, 0}, sets its length
        // to 512, pushes {4096, 0} and sets that length to 100, leaving two segments.
        bool wantOffset = k != "numbytes";
        for (;;) {
            while (*p == ' ')
                ++p;
            if (*p < '0' || *p > '9')
                break;
            int64_t n = 0;
            for (; *p >= '0' && *p <= '9'; ++p) {
                // Refused instead of cut short, because a wrong offset would put data in the wrong
                // place in the file.
                if (n > (INT64_MAX - 9) / 10) {
                    log.LogError("Number too large in a sparse map.");
                    return false;
                }
                n = n * 10 + (*p - '0');
            }
            if (wantOffset) {
                if (m_sparseMap.size() >= kMaxSparseSegments) {
                    log.LogError("Too many segments in a sparse TAR member.");
                    return false;
                }
                m_sparseMap.push_back(TarSparseSegment{n, 0});
            } else if (!m_sparseMap.empty()) {
                // A length with no segment before it is dropped.
                m_sparseMap.back().length = n;
            }
            // "offset" and "numbytes" records carry a single number each.
            if (k != "map")
                break;
            wantOffset = !wantOffset;
            if (*p != ',')
                break;
            ++p;
        }
    }
    return true;
}

void TarHeader::takeSparseFrom(const TarHeader& next)
{
    // Sparse details come whole from one side: if the records already gave some, those of the
    // header are left out, so the two maps never mix.
    if (m_sparse || !next.m_sparse)
        return;
    m_sparse = true;
    m_realSize = next.m_realSize;
    m_sparseMap = next.m_sparseMap;
    m_sparseExtended = next.m_sparseExtended;
    m_sparseMapInData = next.m_sparseMapInData;
}

void TarHeader::mergePaxFollower(const TarHeader& next)
{
    // This object holds a pax record's values and next is the header after it. Fields with no pax
    // key here, such as type and mode, always come from next; the others do so only when their bit
    // is clear. With a pax size of 9000000000 and 0 in the header, 9000000000 stands.
    takeSparseFrom(next);
    m_typeflag = next.m_typeflag;
    m_mode = next.m_mode;
    if (!(m_paxPresent & kPaxUid))
        m_uid = next.m_uid;
    if (!(m_paxPresent & kPaxGid))
        m_gid = next.m_gid;
    if (!(m_paxPresent & kPaxSize))
        m_size = next.m_size;
    if (!(m_paxPresent & kPaxMtime))
        m_mtime = next.m_mtime;
    // The three path fields move together, so the full path never disagrees with name and prefix.
    if (!(m_paxPresent & kPaxPath)) {
        m_fullPath.setString(next.m_fullPath);
        m_name.setString(next.m_name);
        m_prefix.setString(next.m_prefix);
    }
    if (!(m_paxPresent & kPaxLinkpath))
        m_linkname.setString(next.m_linkname);
    if (!(m_paxPresent & kPaxUname))
        m_uname.setString(next.m_uname);
    if (!(m_paxPresent & kPaxGname))
        m_gname.setString(next.m_gname);
    // These describe the member's own header block, not the block that introduced the pax record.
    m_checksum = next.m_checksum;
    m_magic.setString(next.m_magic);
    m_version.setString(next.m_version);
    // The pax path may carry the trailing "/" the truncated name lost.
    m_isDirectory = next.m_isDirectory || oldStyleDirectory(m_typeflag, m_fullPath);
}

void TarHeader::mergeLongNameFollower(const TarHeader& next)
{
    // The path is left alone on purpose: this object has the full one and next holds at most a
    // shortened copy.
    takeSparseFrom(next);
    // A link with a long name and a short target carries the target in
    // the header itself.
    if (!m_linkFromRecord && !(m_paxPresent & kPaxLinkpath))
        m_linkname.setString(next.m_linkname);
    m_typeflag = next.m_typeflag;
    // What a pax record before the long-name record gave stands.
    if (!(m_paxPresent & kPaxMtime))
        m_mtime = next.m_mtime;
    if (!(m_paxPresent & kPaxGid))
        m_gid = next.m_gid;
    if (!(m_paxPresent & kPaxUid))
        m_uid = next.m_uid;
    m_mode = next.m_mode;
    if (!(m_paxPresent & kPaxSize))
        m_size = next.m_size;
    if (!(m_paxPresent & kPaxUname))
        m_uname.setString(next.m_uname);
    if (!(m_paxPresent & kPaxGname))
        m_gname.setString(next.m_gname);
    m_checksum = next.m_checksum;
    m_magic.setString(next.m_magic);
    m_version.setString(next.m_version);
    // Must follow the type, since the test reads both the new type and the full path.
    m_isDirectory = next.m_isDirectory || oldStyleDirectory(m_typeflag, m_fullPath);
}

void TarHeader::mergeLongLinkFollower(const TarHeader& next)
{
    // With a long name and a long link before the same header, the path is already known and
    // stays. Otherwise it has to be copied before the call below, which tests that path for a
    // trailing slash.
    if (!m_pathFromRecord) {
        m_name.setString(next.m_name);
        m_prefix.setString(next.m_prefix);
        m_fullPath.setString(next.m_fullPath);
    }
    // The rest as after a long name, which leaves the link name alone.
    mergeLongNameFollower(next);
}

void TarHeader::setLongLink(const unsigned char* data, unsigned int n)
{
    // A pax linkpath overrides the GNU long link, whichever comes first.
    if (m_paxPresent & kPaxLinkpath)
        return;
    // The text stays in the archive's charset, so m_linkUtf8 is not set. The flag below keeps the
    // merge from replacing it with the shortened target in the header.
    recordText(data, n, m_linkname);
    m_linkFromRecord = true;
}

void TarHeader::setLongName(const unsigned char* data, unsigned int n)
{
    // A pax path overrides the GNU long name, whichever comes first.
    if (m_paxPresent & kPaxPath)
        return;
    // Setting the flag matters when a long-link record follows: mergeLongLinkFollower then keeps
    // this path.
    recordText(data, n, m_fullPath);
    m_name.clear();
    m_prefix.clear();
    m_pathFromRecord = true;
}

bool TarHeader::toXmlEntry(XString& out, const char* extra, const char* charset,
                           ProgressMonitor* /*pm*/, LogBase& /*log*/)
{
    out.appendUtf8("\t<entry>\r\n");
    out.appendUtf8("\t\t<filename>");
    // The path extraction writes: a backslash separates as "/" does.
    StringBuffer path(m_fullPath.getString());
    path.replaceCharAnsi('\\', '/');
    // A pax path is UTF-8 whatever the archive's charset is; a path from a header or a long-name
    // record is in that charset.
    appendConverted(out, path, m_pathUtf8 ? "utf-8" : charset);
    out.appendUtf8("</filename>\r\n\t\t<name>");
    appendConverted(out, m_name, charset);
    out.appendUtf8("</name>\r\n\t\t<prefix>");
    appendConverted(out, m_prefix, charset);
    out.appendUtf8("</prefix>\r\n");

    StringBuffer sb;
    char oct[24];
    // Mode 0644 is written as octal="644" with 420 as the content. A 32-bit value needs at most 11
    // octal digits, so the buffer has room to spare.
    std::snprintf(oct, sizeof(oct), "%o", m_mode);
    sb.append("\t\t<mode octal=\"");
    sb.append(oct);
    sb.append("\">");
    sb.append(m_mode);
    sb.append("</mode>\r\n\t\t<uid>");
    sb.append(m_uid);
    sb.append("</uid>\r\n\t\t<gid>");
    sb.append(m_gid);
    sb.append("</gid>\r\n\t\t<size>");
    // The bytes extraction writes: none for a link or a directory.
    sb.appendInt64(m_sparse ? m_realSize : dataSize());
    sb.append("</size>\r\n\t\t<magic>");
    sb.append(m_magic);
    sb.append("</magic>\r\n\t\t<version>");
    sb.append(m_version);
    sb.append("</version>\r\n\t\t<typeFlag>");
    // Old headers use NUL as their type, and XML cannot contain that character, so the element
    // stays empty.
    if (m_typeflag)
        sb.appendChar(m_typeflag);
    sb.append("</typeFlag>\r\n\t\t<mtime t=\"");
    sb.appendInt64(m_mtime);
    sb.append("\">");
    // The attribute has the raw seconds since 1970 for programs; the content is the same moment as
    // an RFC 822 date in local time.
    VornFileTime ft;
    ft.m_seconds = m_mtime;
    VornSysTime st;
    ft.toSystemTime_gmt(st);
    st.toLocalSysTime();
    StringBuffer date;
    st.getRfc822String(date);
    sb.append(date);
    sb.append("</mtime>\r\n");
    out.appendSbUtf8(sb);

    if (hasLinkname()) {
        out.appendUtf8("\t\t<linkname>");
        appendConverted(out, m_linkname, m_linkUtf8 ? "utf-8" : charset);
        out.appendUtf8("</linkname>\r\n");
    }
    if (hasUname()) {
        out.appendUtf8("\t\t<uname>");
        appendConverted(out, m_uname, charset);
        out.appendUtf8("</uname>\r\n");
    }
    if (hasGname()) {
        out.appendUtf8("\t\t<gname>");
        appendConverted(out, m_gname, charset);
        out.appendUtf8("</gname>\r\n");
    }
    // Extra text is written only for a pax or long-name entry, and the type also picks its
    // charset: pax records are UTF-8, long names are in the archive's charset.
    if (extra && (m_typeflag == 'x' || m_typeflag == 'L')) {
        const bool pax = m_typeflag == 'x';
        out.appendUtf8(pax ? "\t\t<extendedHeader>" : "\t\t<longFilename>");
        StringBuffer text(extra);
        appendConverted(out, text, pax ? "utf-8" : charset);
        out.appendUtf8(pax ? "</extendedHeader>\r\n" : "</longFilename>\r\n");
    }
    out.appendUtf8("\t</entry>\r\n");
    return true;
}

void TarHeader::getFieldsQP(const unsigned char* block, StringBuffer& out)
{
    // Shows the raw fields, one "label: value" per line, with line breaks between entries but none
    // at the end. Quoted-printable keeps NULs and base-256 bytes readable. The block must hold all
    // 512 bytes, but it need not be a valid header.
    out.clear();
    if (!block)
        return;
    static const struct {
        const char* label;
        Field f;
    } kFields[] = {
        {"name: ", kName},         {"mode: ", kMode},       {"uid: ", kUid},
        {"gid: ", kGid},           {"size: ", kSize},       {"mtime: ", kMtime},
        {"chksum: ", kChksum},     {"typeflag: ", kTypeflag}, {"linkname: ", kLinkname},
        {"magic: ", kMagic},       {"version: ", kVersion}, {"uname: ", kUname},
        {"gname: ", kGname},       {"devmajor: ", kDevmajor}, {"devminor: ", kDevminor},
        {"prefix: ", kPrefix},
    };
    ContentCoding cc;
    bool first = true;
    for (const auto& e : kFields) {
        if (!first)
            out.append("\r\n");
        first = false;
        out.append(e.label);
        cc.encodeQuotedPrintable(block + e.f.off, e.f.len, out);
    }
}

void TarHeader::debugLogTarHeader(const unsigned char* block, LogBase& log)
{
    // Works on the raw block and not on parsed fields, so it can also show a header that
    // parseFromMemory refused.
    if (!block)
        return;
    LogContextExitor ctx(log, "tarHeader");
    static const struct {
        const char* name;
        Field f;
    } kFields[] = {
        {"name", kName},     {"mode", kMode},         {"uid", kUid},       {"gid", kGid},
        {"size", kSize},     {"mtime", kMtime},       {"chksum", kChksum}, {"typeflag", kTypeflag},
        {"linkname", kLinkname}, {"magic", kMagic},   {"version", kVersion},
    };
    ContentCoding cc;
    for (const auto& e : kFields) {
        // A new buffer for each field, because the encoder appends to what it is given.
        StringBuffer qp;
        cc.encodeQuotedPrintable(block + e.f.off, e.f.len, qp);
        log.LogDataSb(e.name, qp);
    }
}
