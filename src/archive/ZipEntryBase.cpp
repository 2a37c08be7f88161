/*
 * Holds what the kinds of ZIP entry share (name, times, comment, flags) and writes file and data
 * entries into an archive. zipSourceEntry64() writes a local header from the announced size, sends
 * the data through an optional cipher, then seeks back to fill in the CRC and the real sizes. It
 * leaves its findings in the entry's ZipWriteInfo, from which _zipCentralDirEntry() later builds
 * the directory record before clearing it, so the two must run in that order.
 * deflatesWhenWritten() shares the choice of method with the writer, so that data compressed ahead
 * fits. For extraction, buildUnzipPaths() turns entry names into paths below a base directory.
 */
#include "archive/ZipEntryBase.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "archive/ArchivePath.h"
#include "archive/PwdProtect.h"
#include "archive/WinZipAes.h"
#include "archive/ZipRecords.h"
#include "archive/ZipSystem.h"
#include "archive/ZipDeflateAhead.h"
#include "compress/Gzip.h"
#include "compress/ParallelDeflate.h"
#include "compress/VornBzip2.h"
#include "compress/VornDeflate.h"
#include "compress/ZipCRC.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "crypto/VornRand.h"
#include "encoding/Utf.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/DataSource.h"
#include "io/FileSys.h"
#include "io/Output.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "io/vnFilePath.h"

using namespace zipfmt;

namespace {

// A local header gets its ZIP64 field already below 4 GiB: compression can
// grow data a little (and encryption adds up to 28 bytes), and the field
// cannot be added once the data is written.
const int64_t kLocalZip64Threshold = 0xFF000000LL;

bool isTextName(const StringBuffer& name)
{
    return name.endsWithIgnoreCase(".txt") || name.endsWithIgnoreCase(".xml") ||
           name.endsWithIgnoreCase(".html") || name.endsWithIgnoreCase(".htm");
}

// The text after the name's last '.', or empty.
void extensionOf(const StringBuffer& name, StringBuffer& out)
{
    out.clear();
    // "notes.tar.gz" gives "gz"; a name without a dot, or ending in one, gives an empty extension.
    const char* dot = name.findLastChar('.');
    if (dot)
        out.append(dot + 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// ZipWriteInfo

ZipWriteInfo::ZipWriteInfo() : m_unicodePathExtra(nullptr)
{
    // clearZipWriteInfo() deletes m_unicodePathExtra, which is why the initializer list sets that
    // pointer to null first.
    clearZipWriteInfo();
}

ZipWriteInfo::~ZipWriteInfo()
{
    delete m_unicodePathExtra;
}

// Runs at construction, before each write of the entry and after its directory record is out.
// Whatever the directory record needs must therefore be stored after the call in
// zipSourceEntry64().
void ZipWriteInfo::clearZipWriteInfo()
{
    delete m_unicodePathExtra;
    m_unicodePathExtra = nullptr;
    m_hasUtMtime = false;
    m_utMtime = 0;
    m_compressedSize = 0;
    m_uncompressedSize = 0;
    m_localHeaderOffset = 0;
    m_crc = 0;
    m_dosDate = 0;
    m_dosTime = 0;
    m_methodWritten = 0;
    m_actualMethod = 0;
    m_flags = 0;
    m_versionNeeded = 10;
    m_encryption = 0;
}

// ---------------------------------------------------------------------------
// ZipEntryBase

ZipEntryBase::ZipEntryBase(ZipSystem* zs, uint8_t kind, uint32_t zipId)
    : m_zipSystem(zs),
      m_entryMagic(kEntryMagic),
      m_entryType(kind),
      m_entryId(VornRand::getUniqueCounter32()),
      m_zipId(zipId),
      m_textFlagSet(0),
      m_textFlag(0),
      m_timeSet(0),
      m_dosTime(0),
      m_dosDate(0),
      m_comment(nullptr),
      m_name(nullptr),
      m_flags(0),
      m_compressionLevel(6)
{
    // An id of 0 is not used: when the counter yields it, the next value is drawn.
    if (m_entryId == 0)
        m_entryId = VornRand::getUniqueCounter32();
    // The entry holds a reference on its ZipSystem for its whole life; the destructor gives it
    // back.
    if (m_zipSystem)
        m_zipSystem->incRefCount();
}

ZipEntryBase::~ZipEntryBase()
{
    m_entryMagic = 0;
    delete m_comment;
    delete m_name;
    m_comment = nullptr;
    m_name = nullptr;
    if (m_zipSystem) {
        ZipSystem* zs = m_zipSystem;
        // The member is cleared before the reference is dropped, as this may be the last one and
        // end the ZipSystem.
        m_zipSystem = nullptr;
        zs->decRefCount();
    }
}

uint32_t ZipEntryBase::_get_Crc()
{
    return 0;
}

void ZipEntryBase::_get_FileNameUtf8(StringBuffer& out)
{
    out.clear();
}

void ZipEntryBase::_get_FileNameHex(StringBuffer& out)
{
    out.clear();
}

int64_t ZipEntryBase::_get_CompressedLength64()
{
    return 0;
}

int64_t ZipEntryBase::_get_UncompressedLength64()
{
    return 0;
}

int ZipEntryBase::_get_CompressionLevel()
{
    return m_compressionLevel;
}

void ZipEntryBase::_put_CompressionLevel(int level)
{
    // Clamped to 0 through 9, so -3 becomes 0 and 12 becomes 9; the result fits the one-byte
    // field.
    m_compressionLevel = static_cast<uint8_t>(level < 0 ? 0 : (level > 9 ? 9 : level));
}

int ZipEntryBase::_get_CompressionMethod()
{
    return 8;
}

void ZipEntryBase::_put_CompressionMethod(int) {}

bool ZipEntryBase::_get_IsDirectory()
{
    // Just the new-directory kind counts here, whatever the name ends in. The writers ask through
    // this virtual, so a derived kind can answer differently.
    return m_entryType == kNewDir;
}

void ZipEntryBase::_get_LocalFileDateTime2(VornSysTime& out)
{
    out.getCurrentLocal();
}

// Needs both flags: m_timeSet alone means that only the DOS date and time are known. out is left
// untouched when the answer is false.
bool ZipEntryBase::utcMtime(int64_t& out)
{
    if (!m_timeSet || !m_hasUtcMtime)
        return false;
    out = m_utcMtime;
    return true;
}

// Takes the most exact time there is: UTC seconds turned into local time, else the stored DOS
// pair, else what _get_LocalFileDateTime2() gives, which in this class is the current time.
void ZipEntryBase::_get_LocalFileDateTime(VornSysTime& out)
{
    int64_t secs;
    if (utcMtime(secs)) {
        VornFileTime ft;
        ft.m_seconds = secs;
        ft.toSystemTime_gmt(out);
        out.toLocalSysTime();
        return;
    }
    if (m_timeSet) {
        out.fromDosDateTime(m_dosDate, m_dosTime, nullptr);
        return;
    }
    _get_LocalFileDateTime2(out);
}

// Stores the time twice, as a DOS date and time for the headers and as UTC seconds. DOS times have
// steps of two seconds and no time zone, so the seconds are what later reads prefer. The
// conversions work on a copy and leave t as it was.
void ZipEntryBase::_put_LocalFileDateTime(VornSysTime& t)
{
    VornSysTime local;
    local.copyFrom(t);
    unsigned short d = 0, tm = 0;
    local.toDosDateTime(true, d, tm, nullptr);
    m_dosDate = d;
    m_dosTime = tm;
    m_utcMtime = local.toUnixTime_gmt64();
    m_hasUtcMtime = true;
    m_timeSet = 1;
}

// Nine bytes: a 2-byte id, the length 5, a flag byte saying that a modification time follows, and
// the time as 32 bits. zipSourceEntry64() adds the same 9 to the length of the extra area, so the
// two must change together.
void ZipEntryBase::appendTimestampField(int32_t mtime, DataBuffer& out)
{
    unsigned char b[9];
    put16(b, kExtraTimestamp);
    put16(b + 2, 5);
    b[4] = 1;
    put32(b + 5, static_cast<uint32_t>(mtime));
    out.append(b, sizeof(b));
}

void ZipEntryBase::_get_Comment(StringBuffer& out)
{
    out.clear();
    if (m_comment)
        out.append(*m_comment);
}

// Null stores an empty comment. When the allocation fails the entry stays without one, and the
// caller is not told.
void ZipEntryBase::_put_Comment(const char* utf8)
{
    if (!m_comment)
        m_comment = new (std::nothrow) StringBuffer();
    if (m_comment)
        m_comment->setString(utf8 ? utf8 : "");
}

uint32_t ZipEntryBase::_get_FileAttr()
{
    return 128;
}

ZipWriteInfo* ZipEntryBase::_getZipWriteInfo()
{
    return nullptr;
}

bool ZipEntryBase::_isPasswordProtected(LogBase&)
{
    return false;
}

bool ZipEntryBase::_isWzAesEncrypted(LogBase&)
{
    return false;
}

bool ZipEntryBase::_inflateToBaseDir(XString&, bool, bool, HashMap*, int&, ProgressMonitor*, LogBase&, bool)
{
    return false;
}

bool ZipEntryBase::_inflateToOutput(Output&, ProgressMonitor*, LogBase&, bool)
{
    return false;
}

// An entry kind with nothing to write reports success without touching the output.
bool ZipEntryBase::_zipFileHeaderAndData(Output&, bool& accessDenied, bool& notFound, ProgressMonitor*, LogBase&,
                                         bool)
{
    accessDenied = false;
    notFound = false;
    return true;
}

void ZipEntryBase::setExcludedFlag(bool b)
{
    m_flags = static_cast<uint8_t>(b ? (m_flags | kFlagExcluded) : (m_flags & ~kFlagExcluded));
}

// zipSourceEntry64() clears this flag on entry and sets it again as its last step, so a write that
// fails half way leaves the entry marked as not written.
void ZipEntryBase::setAccessibleFlag(bool b)
{
    m_flags = static_cast<uint8_t>(b ? (m_flags | kFlagWritten) : (m_flags & ~kFlagWritten));
}

// m_textFlagSet records that a choice was made, which tells a chosen "not text" from the initial
// state.
void ZipEntryBase::setTextFlag(bool b)
{
    m_textFlag = b ? 1 : 0;
    m_textFlagSet = 1;
}

void ZipEntryBase::put_FileName(XString& name)
{
    if (!m_name)
        m_name = new (std::nothrow) StringBuffer();
    if (m_name)
        m_name->setString(name.getUtf8());
}

// Copies the entry's id along with its properties, but not its ZipSystem, kind or zip id, which
// stay those of this object.
void ZipEntryBase::copyFrom(ZipEntryBase& other)
{
    m_entryId = other.m_entryId;
    m_textFlagSet = other.m_textFlagSet;
    m_textFlag = other.m_textFlag;
    m_timeSet = other.m_timeSet;
    m_dosTime = other.m_dosTime;
    m_dosDate = other.m_dosDate;
    m_hasUtcMtime = other.m_hasUtcMtime;
    m_utcMtime = other.m_utcMtime;
    delete m_comment;
    m_comment = nullptr;
    // Through the getter: an entry read from an archive keeps its comment in
    // the central header it was read from, not in m_comment.
    StringBuffer comment;
    other._get_Comment(comment);
    // An empty m_comment in the other entry still yields an empty one here, so "set but empty"
    // survives the copy.
    if (other.m_comment || comment.getSize()) {
        m_comment = new (std::nothrow) StringBuffer();
        if (m_comment)
            m_comment->append(comment);
    }
    if (other.m_name) {
        if (!m_name)
            m_name = new (std::nothrow) StringBuffer();
        if (m_name)
            m_name->setString(*other.m_name);
    } else if (!m_name) {
        // The other entry has no name of its own in m_name, so its name is asked for through the
        // getter. A name this entry already has is kept instead.
        StringBuffer current;
        other._get_FileNameUtf8(current);
        m_name = new (std::nothrow) StringBuffer();
        if (m_name)
            m_name->append(current);
    }
    m_flags = other.m_flags;
    m_compressionLevel = other.m_compressionLevel;
}

// Gives both the path below baseDir (out) and the cleaned entry name alone (relOut). With base
// "out" and the name "/a/./../b//c" the segments kept are a, b and c, so relOut is "a/b/c" and out
// is "out/a/b/c". A ".." is dropped without taking back the segment before it.
void ZipEntryBase::buildUnzipPaths(XString& baseDir, bool discardPaths, XString& out, StringBuffer& relOut)
{
    StringBuffer name;
    _get_FileNameUtf8(name);
    if (discardPaths)
        name.stripDirectory();
    // Empty, "." and ".." segments are dropped: neither an absolute name nor
    // ".." can lead outside baseDir.
    relOut.clear();
    const char* s = name.getString();
    const char* seg = s;
    for (const char* c = s;; ++c) {
        // The terminating zero ends a segment just as a slash does, so the last segment passes the
        // same test before the loop stops.
        if (*c == '/' || *c == 0) {
            const unsigned int len = static_cast<unsigned int>(c - seg);
            const bool drop = len == 0 || (len == 1 && seg[0] == '.') || (len == 2 && seg[0] == '.' && seg[1] == '.');
            if (!drop) {
                if (relOut.getSize())
                    relOut.appendChar('/');
                relOut.appendN(seg, len);
            }
            if (*c == 0)
                break;
            seg = c + 1;
        }
    }
    StringBuffer dir(baseDir.getUtf8());
    dir.trim2();
    out.clear();
    // Without a base directory the path stays relative, with no slash put in front that would make
    // it absolute.
    if (dir.getSize() == 0) {
        out.setFromSbUtf8(relOut);
        return;
    }
    // Nothing is left of a name such as "../..", and the path is then the base directory itself.
    if (relOut.getSize() == 0) {
        out.setFromSbUtf8(dir);
        return;
    }
    if (dir.lastChar() != '/')
        dir.appendChar('/');
    dir.append(relOut);
    out.setFromSbUtf8(dir);
}

void ZipEntryBase::buildFullUnzipPath(XString& baseDir, bool discardPaths, XString& out)
{
    StringBuffer rel;
    buildUnzipPaths(baseDir, discardPaths, out, rel);
}

// Builds the path, then has the part below the base tested for symbolic links, through which a
// harmless-looking name could still end up elsewhere. out is filled in even when the answer is
// false, so callers must go by the return value.
bool ZipEntryBase::safeUnzipPath(XString& baseDir, bool discardPaths, bool isDir, XString& out, LogBase& log)
{
    StringBuffer rel;
    buildUnzipPaths(baseDir, discardPaths, out, rel);
    StringBuffer root(baseDir.getUtf8());
    root.trim2();
    // An empty base gives a relative path, which starts at the current directory; the test needs
    // that directory by name.
    if (root.getSize() == 0)
        root.setString(".");
    // Added for the test alone; out was finished above and does not get the slash.
    if (isDir)
        rel.appendChar('/');
    if (ArchivePath::runsThroughSymlink(root, rel.getString())) {
        log.LogError("Entry path runs through a symbolic link; not extracted.");
        log.LogDataX("path", out);
        return false;
    }
    return true;
}

bool ZipEntryBase::existsOnDisk(XString& baseDir, LogBase&)
{
    XString path;
    buildFullUnzipPath(baseDir, false, path);
    return FileSys::fileExistsUtf8(path.getUtf8(), nullptr);
}

// True also when there is nothing to compare: for an entry that is not of the mapped kind, and
// when the time of the file on disk cannot be read. Equal times count as not newer.
bool ZipEntryBase::isMappedEntryNewer(XString& baseDir)
{
    if (m_entryType != kMapped)
        return true;
    XString path;
    buildFullUnzipPath(baseDir, false, path);
    VornFileTime onDisk;
    if (!FileSys::GetFileLastModTimeGmt(path, onDisk, nullptr))
        return true;
    VornSysTime t;
    _get_LocalFileDateTime(t);
    VornFileTime mine;
    t.toFileTime_gmt(mine);
    // Whole seconds on both sides, in 64 bits.
    return VornFileTime::compareFileTimeExact(mine, onDisk) > 0;
}

bool ZipEntryBase::generateTempFilePath(XString& out, LogBase& log)
{
    if (!m_zipSystem)
        return false;
    XString dir, prefix;
    dir.setFromSbUtf8(m_zipSystem->m_tempDir);
    prefix.setFromUtf8("vnz");
    return FileSys::GetTemporaryFilename(dir, prefix, out, log);
}

uint16_t ZipEntryBase::internalAttrsFor(const StringBuffer& name) const
{
    // The name wins over the flag: "a.txt" is marked as text even after setTextFlag(false).
    return isTextName(name) ? 1 : static_cast<uint16_t>(m_textFlag ? 1 : 0);
}

// Fills in the DOS pair in every case. The return value speaks for utMtime alone: false means that
// the time does not fit the field's signed 32 bits, which end in January 2038, and the entry then
// goes without a timestamp field.
bool ZipEntryBase::timesForWrite(uint16_t& dosDate, uint16_t& dosTime, int32_t& utMtime)
{
    int64_t secs;
    bool known = utcMtime(secs);
    if (known) {
        VornFileTime ft;
        ft.m_seconds = secs;
        VornSysTime t;
        ft.toSystemTime_gmt(t);
        t.toDosDateTime(true, dosDate, dosTime, nullptr);
    } else if (m_timeSet) {
        // The stored DOS pair is passed on as it is, and the seconds are derived from it, so the
        // header keeps exactly the time that was set.
        dosDate = m_dosDate;
        dosTime = m_dosTime;
        VornSysTime t;
        t.fromDosDateTime(m_dosDate, m_dosTime, nullptr);
        secs = t.toUnixTime_gmt64();
        known = true;
    } else {
        // The time is asked for once and both forms are made from it, so that they agree.
        VornSysTime t;
        _get_LocalFileDateTime2(t);
        t.toDosDateTime(true, dosDate, dosTime, nullptr);
        secs = t.toUnixTime_gmt64();
        known = true;
    }
    if (!known || secs < INT32_MIN || secs > INT32_MAX)
        return false;
    utMtime = static_cast<int32_t>(secs);
    return true;
}

// Produces the name as the headers carry it, and both headers call this. With code page 65001 the
// name stays UTF-8 and isUtf8 is set, even for plain ASCII. With another code page it is
// converted, and notAscii tells the caller that the conversion may have lost something, which
// calls for a Unicode path field.
bool ZipEntryBase::_getOutputFilename(StringBuffer& out, bool& isUtf8, bool& notAscii, LogBase& log)
{
    isUtf8 = false;
    notAscii = false;
    _get_FileNameUtf8(out);
    if (out.getSize() == 0 || !m_zipSystem)
        return false;
    // ZIP marks a directory by the slash at the end of its name.
    if (_get_IsDirectory() && out.lastChar() != '/')
        out.appendChar('/');
    // Bytes that are not UTF-8 (a name as a file system holds it) are no
    // text: written as they are, without the UTF-8 flag and without a
    // Unicode path field, which has no UTF-8 form to give.
    if (!out.is7bit(0) && !Utf::isWellFormedUtf8(out.getString(), out.getSize()))
        return true;
    const unsigned int cp = m_zipSystem->m_oemCodePage;
    if (cp == 65001) {
        isUtf8 = true;
        return true;
    }
    // Tested before the conversion, because it speaks of the original name; the converted one
    // could have become ASCII.
    notAscii = !out.is7bit(0);
    if (notAscii)
        out.convertEncoding(65001, static_cast<int>(cp), log);
    return out.getSize() != 0;
}

// Builds the field that carries the UTF-8 name beside a name in another code page. The CRC is
// taken over the name as written in the header, so that a reader can tell when that name was
// changed later and the field no longer belongs to it.
bool ZipEntryBase::_genInfoZipUPathExtra(StringBuffer& nameAsWritten, DataBuffer& out, LogBase&)
{
    out.clear();
    StringBuffer utf8;
    _get_FileNameUtf8(utf8);
    if (utf8.getSize() == 0)
        return false;
    if (_get_IsDirectory() && utf8.lastChar() != '/')
        utf8.appendChar('/');
    // The field's length is 16 bits and covers 5 bytes besides the name: a 6-byte name gives a
    // length of 11 and 15 bytes in all with id and length.
    if (utf8.getSize() > 0xFFFF - 5)
        return false;
    unsigned char h[9];
    put16(h, kExtraUnicodePath);
    put16(h + 2, static_cast<uint16_t>(5 + utf8.getSize()));
    h[4] = 1;
    put32(h + 5, ZipCRC::getCRC(reinterpret_cast<const unsigned char*>(nameAsWritten.getString()),
                                nameAsWritten.getSize(), nullptr));
    return out.append(h, sizeof(h)) && out.append(utf8.getString(), utf8.getSize());
}

// Byte 8 carries the key strength, 1 for 128 bits and any unlisted length, 2 for 192, 3 for 256.
// Bytes 9 and 10 carry the real compression method, since the header's method field says 99. The
// 11 bytes are counted ahead in the local header's extra length, and _zipCentralDirEntry() writes
// the same block.
bool ZipEntryBase::writeWzAesExtraHeader(Output& out, unsigned int keyBits, uint16_t method, int64_t uncompressedSize,
                                         ProgressMonitor* pm, LogBase& log)
{
    unsigned char b[11] = {0x01, 0x99, 0x07, 0x00, 0x02, 0x00, 'A', 'E', 1, 0, 0};
    b[8] = keyBits == 192 ? 2 : (keyBits == 256 ? 3 : 1);
    put16(b + 9, uncompressedSize == 0 ? 0 : method);
    return out.writeUBytes(b, sizeof(b), pm, log);
}

// ---------------------------------------------------------------------------
// writing a file or data entry

void ZipEntryBase::methodAndLevelFor(const StringBuffer& outName, bool isDir, int64_t size, uint32_t encryption,
                                     int entryLevel, int& method, int& level)
{
    // Uses m_zipSystem without a test for null; both callers check it first.
    level = entryLevel;
    if (encryption >= 1 && encryption <= 3) {
        method = 8;
        // Encryption modes 1 to 3 fix deflate at level 6, whatever the entry's own settings, size
        // or extension are.
        level = 6;
    } else if (isDir || size == 0) {
        method = 0;
    } else {
        method = _get_CompressionMethod();
        StringBuffer ext;
        extensionOf(outName, ext);
        if (m_zipSystem->isNoCompressExtension(ext.getString())) {
            method = 0;
            level = 0;
        }
    }
}

// Tells ZipDeflateAhead whether the writer will deflate this entry, and at which level. The answer
// must match what zipSourceEntry64() works out later, because that method refuses data whose level
// differs from its own. On false, level may or may not have been set.
bool ZipEntryBase::deflatesWhenWritten(int64_t size, int& level, LogBase& log)
{
    if (!m_zipSystem || isEmpty() || (m_entryType != kFile && m_entryType != kData) || _get_IsDirectory())
        return false;
    const uint32_t encryption = m_zipSystem->m_encryption;
    // A cipher on the data (WinZip AES, traditional) works as it is written.
    if (encryption == 4 || encryption == 5)
        return false;
    StringBuffer outName;
    bool isUtf8 = false, notAscii = false;
    if (!_getOutputFilename(outName, isUtf8, notAscii, log))
        return false;
    // The writer gives an entry at level 6 the archive's level.
    int entryLevel = _get_CompressionLevel();
    if (entryLevel == 6)
        entryLevel = static_cast<int>(m_zipSystem->m_compressionLevel);
    int method = 0;
    methodAndLevelFor(outName, false, size, encryption, entryLevel, method, level);
    return method == 8;
}

// Writes one entry at the output's current position: local header, extra fields, cipher header,
// data. Afterwards it seeks back to put in what was not known before, so the output has to allow
// seeking. size is the announced size; it decides on ZIP64 and on storing, while the sizes
// recorded in the end are those really counted.
bool ZipEntryBase::zipSourceEntry64(DataSource& src, int64_t size, Output& out, ProgressMonitor* pm, LogBase& log)
{
    StringBuffer utf8Name;
    _get_FileNameUtf8(utf8Name);
    if (utf8Name.getSize() == 0) {
        log.LogError("Zip entry has null filename.");
        return false;
    }
    if (!m_zipSystem)
        return false;
    ZipWriteInfo* wi = _getZipWriteInfo();
    if (!wi)
        return false;
    const bool verbose = log.m_verbose;
    src.m_consumeProgress = pm != nullptr;
    setAccessibleFlag(false);
    const bool isDir = _get_IsDirectory();
    // With paths discarded a directory has nothing to say. This is a success, but the entry stays
    // marked as not written.
    if (isDir && m_zipSystem->m_discardPaths)
        return true;

    // ---- encryption, method and level ----
    const uint32_t encryption = isDir ? 0 : m_zipSystem->m_encryption;
    const bool productMode = encryption >= 1 && encryption <= 3;
    StringBuffer outName;
    bool isUtf8 = false, notAscii = false;
    if (!_getOutputFilename(outName, isUtf8, notAscii, log)) {
        log.LogError("Zip entry has null filename.");
        return false;
    }
    // The header has 16 bits for the name length; a longer name would be cut by the cast below.
    if (outName.getSize() > 0xFFFF) {
        log.LogError("Entry name is longer than a ZIP header can hold.");
        return false;
    }
    int method = 0;
    int level = 0;
    methodAndLevelFor(outName, isDir, size, encryption, _get_CompressionLevel(), method, level);
    if (method != 0 && method != 8 && method != 12) {
        log.LogError("Invalid compression method.");
        log.LogDataLong("compressionMethod", method);
        return false;
    }
    if (verbose)
        log.LogDataQP_sb("pathUtf8_qp", utf8Name);
    if (isUtf8 && verbose)
        log.LogInfo("Filename and comment will be written in utf-8.");

    // ---- the local header ----
    VNZ_FileHeader2 h;
    // The version a reader needs: 10 for a directory, 20 for deflate, 46 for method 12 (bzip2).
    // ZIP64 raises it to at least 45 further down, so bzip2 keeps its 46.
    h.m_versionNeeded = isDir ? 10 : 20;
    if (method == 12)
        h.m_versionNeeded = 46;
    h.m_flags = 0;
    if (encryption == 4 || encryption == 5)
        h.m_flags |= kFlagEncrypted;
    if (isUtf8)
        h.m_flags |= kFlagUtf8;
    // With WinZip AES the header says 99 and the real method moves into the AES extra field.
    const uint16_t methodWritten = static_cast<uint16_t>(encryption == 4 ? 99 : method);
    h.m_method = methodWritten;
    uint16_t dosDate = 0, dosTime = 0;
    int32_t utMtime = 0;
    // The extended timestamp goes with every entry but those whose extra
    // area is the product encryption block alone.
    const bool withUt = timesForWrite(dosDate, dosTime, utMtime) && !productMode;
    h.m_dosDate = dosDate;
    h.m_dosTime = dosTime;
    h.m_crc = 0;
    h.m_compressedSize = 0;
    h.m_uncompressedSize = size;
    h.m_nameLen = static_cast<uint16_t>(outName.getSize());
    // Must come to exactly the bytes of the extra fields written below, or readers would look for
    // the data at the wrong place. AES with a timestamp gives 11 + 9 = 20, and a ZIP64 field makes
    // it 40.
    unsigned int extraLen = encryption == 4 ? 11 : (productMode ? kProductEncSize : 0);
    const bool localZip64 = size >= kLocalZip64Threshold;
    if (localZip64) {
        extraLen += 20;
        h.m_versionNeeded = 45 > h.m_versionNeeded ? 45 : h.m_versionNeeded;
    }

    // Drops what an earlier write left behind. The fields set from here on are what the directory
    // record is built from.
    wi->clearZipWriteInfo();
    if (withUt) {
        extraLen += 9;
        wi->m_hasUtMtime = true;
        wi->m_utMtime = utMtime;
    }
    if (notAscii && !isUtf8) {
        wi->m_unicodePathExtra = new (std::nothrow) DataBuffer();
        // A field that cannot be built is left out and the entry is still written, with its name
        // in the code page alone.
        if (wi->m_unicodePathExtra && _genInfoZipUPathExtra(outName, *wi->m_unicodePathExtra, log)) {
            extraLen += wi->m_unicodePathExtra->getSize();
        } else {
            delete wi->m_unicodePathExtra;
            wi->m_unicodePathExtra = nullptr;
        }
    }
    if (extraLen > 0xFFFF) {
        log.LogError("Extra fields are longer than a ZIP header can hold.");
        return false;
    }
    h.m_extraLen = static_cast<uint16_t>(extraLen);
    // Taken before the first byte of the header goes out; both the rewrite below and the directory
    // record rely on it.
    wi->m_localHeaderOffset = out.ftell64();
    wi->m_dosDate = dosDate;
    wi->m_dosTime = dosTime;
    wi->m_methodWritten = methodWritten;
    wi->m_actualMethod = static_cast<uint16_t>(method);
    wi->m_uncompressedSize = size;
    wi->m_versionNeeded = h.m_versionNeeded;
    wi->m_flags = h.m_flags;
    wi->m_encryption = encryption;

    if (verbose)
        log.LogInfo("Writing the local file header...");
    DataBuffer hdr;
    // A forced ZIP64 field means both 32-bit sizes defer to it.
    VNZ_FileHeader2 packed;
    // The limits go into a copy, while h keeps the true sizes for the tests and the rewrite after
    // the data.
    packed = h;
    if (localZip64) {
        packed.m_compressedSize = kMax32;
        packed.m_uncompressedSize = kMax32;
    }
    if (!packed.PackToDb(hdr) || !hdr.append(outName.getString(), outName.getSize()) ||
        !out.writeDb(hdr, pm, log))
        return false;
    if (verbose)
        log.LogDataQP_sb("pathCodePage_qp", outName);

    // Stays -1 when the field is not written, which is how the end of this method knows whether to
    // fill it in.
    int64_t zip64FieldPos = -1;
    if (localZip64) {
        zip64FieldPos = out.ftell64();
        // Id and length take 4 bytes, then come the uncompressed and the compressed size with 8
        // bytes each. The compressed size is 0 until the data is out.
        unsigned char z[20];
        put16(z, kExtraZip64);
        put16(z + 2, 16);
        put64(z + 4, static_cast<uint64_t>(size));
        put64(z + 12, 0);
        if (!out.writeUBytes(z, sizeof(z), pm, log))
            return false;
        if (verbose) {
            log.LogInfo("Wrote Zip64 extra field.");
            log.LogDataLong("zip64ExtraFieldLen", 20);
            log.LogDataInt64("zip64ExtraFieldLoc", zip64FieldPos);
        }
    }
    if (wi->m_unicodePathExtra) {
        if (verbose)
            log.LogInfo("Writing Info-ZIP Unicode Path Extra Field.");
        if (!out.writeDb(*wi->m_unicodePathExtra, pm, log))
            return false;
    }
    int64_t productPos = -1;
    if (productMode) {
        productPos = out.ftell64();
        if (verbose)
            log.LogInfo("Writing Vorn Encryption Extra Field.");
        // Zeros hold the place of the block; its contents are written at productPos after the
        // data.
        unsigned char zeros[kProductEncSize] = {0};
        if (!out.writeUBytes(zeros, sizeof(zeros), pm, log))
            return false;
    } else if (encryption == 4) {
        if (verbose) {
            log.LogInfo("Writing WZ AES Extra Field.");
            log.LogDataInt64("aesExtraFieldLoc", out.ftell64());
        }
        if (!writeWzAesExtraHeader(out, m_zipSystem->m_keyLength, static_cast<uint16_t>(method), size, pm, log))
            return false;
    }
    // The extended timestamp last, after the fields readers find by place.
    if (wi->m_hasUtMtime) {
        DataBuffer ut;
        appendTimestampField(wi->m_utMtime, ut);
        if (!out.writeDb(ut, pm, log))
            return false;
    }

    // ---- encryption header, data ----
    const int64_t srcCount0 = src.getByteCount64();
    // Taken before the cipher's own bytes, because the compressed size includes them: 12 for the
    // traditional cipher, and for AES with a 256-bit key 16 of salt, 2 of verifier and 10 of code,
    // 28 in all.
    const unsigned long long outCount0 = out.getByteCount();
    const int64_t dataStart = out.ftell64();
    src.m_computeCrc = true;
    src.m_runningCrc.beginStream();
    WinZipAes* aes = nullptr;
    if (encryption == 5) {
        unsigned int crc = 0;
        long long n = 0;
        // The traditional cipher's header is made from the CRC of the plain data and stands before
        // that data. The source is therefore read through once for the CRC, rewound, and read
        // again for the writing.
        if (!src.scanForCrc(crc, n, pm, log)) {
            log.LogError("Failed to scan for source's CRC.");
            return false;
        }
        src.rewindDataSource();
        _vnCharset cs;
        cs.setByCodePage(static_cast<int>(m_zipSystem->m_oemCodePage));
        PwdProtect* pp = PwdProtect::createNewObject();
        if (!pp)
            return false;
        unsigned char ch[12];
        pp->cryptHeader(cs.getName(), m_zipSystem->m_encryptPassword, crc, ch, log);
        // Written before the encoder is set, so these 12 bytes do not pass through the cipher a
        // second time.
        if (!out.writeUBytes(ch, 12, pm, log)) {
            log.LogError("Failed to write password protection 12-byte header.");
            VornObject::deleteObject(pp);
            return false;
        }
        // From here on the transform is reached through the output and deleted after the data;
        // until this point each failing path deletes it itself.
        out.setEncoder(pp);
    } else if (encryption == 4) {
        aes = WinZipAes::createNewObject();
        if (!aes)
            return false;
        // Salt and verifier have to stay readable without the key, so they too go out before the
        // encoder is in place.
        if (!aes->wzEncryptInit(m_zipSystem->m_encryptPassword, m_zipSystem->m_keyLength, out, pm, log)) {
            log.LogError("Failed to write WZ AES salt and pwd verification value.");
            VornObject::deleteObject(aes);
            return false;
        }
        out.setEncoder(aes);
    }

    // A directory has no data, so the header written above stands and is not revisited. CRC and
    // compressed size remain 0 from the clearing of the ZipWriteInfo.
    if (isDir) {
        if (DataTransform* e = out.getEncoder()) {
            out.dropEncoder();
            delete e;
        }
        if (verbose)
            log.LogInfo("This is a directory entry.");
        setAccessibleFlag(true);
        return true;
    }

    bool ok = true;
    // Data deflated ahead by the writer's helpers (ZipDeflateAhead) stands
    // for the source: its size and CRC are those of the bytes it was made of.
    const ZipDeflated* ahead = m_zipSystem->m_deflatedAhead;
    if (ahead && (method != 8 || ahead->level != level || !ahead->ok)) {
        // The source stands empty in its place: nothing else can be written.
        log.LogError("Internal error: data deflated ahead does not match the entry.");
        ok = false;
    } else if (ahead) {
        // The source is not read on this road, so its bytes are reported to the progress monitor
        // here, in one step, which also gives the application its chance to abort.
        if (pm && pm->consumeProgress(ahead->size, log)) {
            log.LogError("Source read aborted by application callback.");
            ok = false;
        } else if (!out.writeDb(ahead->packed, pm, log)) {
            log.LogError("Deflate source to output failed.");
            ok = false;
        }
    } else if (method == 8) {
        bool deflated;
        // Block-wise compression needs the writer's thread group, a source fit for it and more
        // than 8 MiB. A file of exactly 8 MiB still goes through the single stream.
        if (m_zipSystem->m_writeGroup && Gzip::compressesInBlocks(src) && size > ZipDeflated::kWholeMax)
            deflated = ParallelDeflate::deflateSource(src, out, level, *m_zipSystem->m_writeGroup, pm, log);
        else
            deflated = VornDeflate::deflateFromSource(false, src, out, level, false, pm, log);
        if (!deflated) {
            log.LogError("Deflate source to output failed.");
            ok = false;
        }
    } else if (method == 12) {
        VornBzip2 bz;
        if (!bz.CompressStream(src, out, log, pm)) {
            log.LogError("Bzip2 source to output failed.");
            ok = false;
        }
    } else {
        long long copied = 0;
        if (!src.copyToOutput(out, copied, pm, log)) {
            log.LogError("Failed to copy uncompressed file data to zip.");
            ok = false;
        }
    }
    DataTransform* enc = out.getEncoder();
    // The encoder is taken off before the authentication code is written, as that code must not be
    // encrypted itself.
    out.dropEncoder();
    if (ok && aes) {
        if (!aes->wzEncryptFinalize(out, pm, log, verbose)) {
            log.LogError("Failed to write WZ AES MAC.");
            ok = false;
        }
    }
    // With AES, enc and aes are the same object, so it is deleted only after wzEncryptFinalize()
    // has used it. This also runs after a failure.
    delete enc;
    if (!ok)
        return false;

    // ---- sizes, then the header rewritten in place ----
    const int64_t uncompressed = ahead ? ahead->size : src.getByteCount64() - srcCount0;
    // Counts everything since outCount0: cipher header or salt, data and authentication code. It
    // has to be taken before the rewrites below add to the byte count.
    const int64_t compressed = static_cast<int64_t>(out.getByteCount() - outCount0);
    if (!out.seekToEnd(log))
        return false;
    // Remembered so that the output can return here once the header has been patched.
    const int64_t endPos = out.ftell64();
    // An AES entry records a CRC of 0 and relies on its authentication code. Data deflated ahead
    // brings its own CRC, because the source was not read.
    const uint32_t crc = encryption == 4 ? 0 : (ahead ? ahead->crc : src.getFinalCrc());
    src.m_computeCrc = false;
    // A file may change between listing and reading. That is no failure: the amounts counted here
    // go into the headers.
    if (uncompressed != size) {
        log.LogInfo("The source delivered another amount than announced.");
        log.LogDataInt64("announcedSize", size);
        log.LogDataInt64("bytesRead", uncompressed);
    }
    wi->m_crc = crc;
    wi->m_compressedSize = compressed;
    wi->m_uncompressedSize = uncompressed;
    h.m_crc = crc;
    h.m_compressedSize = compressed;
    h.m_uncompressedSize = uncompressed;
    if (verbose) {
        log.LogDataInt64("inputUncompressedSize", uncompressed);
        log.LogDataInt64("outputCompressedSize", compressed);
        if (compressed > uncompressed)
            log.LogDataInt64("expandedByNumBytes", compressed - uncompressed);
    }
    (void)dataStart;
    if (!localZip64 && h.needsZip64()) {
        // Announced small, delivered large: the 32-bit fields cannot hold the
        // sizes; readers take them from the central directory's ZIP64 field.
        log.LogInfo("Entry grew past 4 GiB while being written; its local sizes defer to the central directory.");
    }
    if (!out.fseekAbsolute64(wi->m_localHeaderOffset, log))
        return false;
    if (verbose) {
        log.LogDataInt64("rewriteCompressedSize", compressed);
        log.LogDataInt64("rewriteUncompressedSize", uncompressed);
    }
    // The sizes are in the header itself, so no data descriptor follows the data and the flag must
    // not promise one.
    h.m_flags = static_cast<uint16_t>(h.m_flags & ~kFlagDescriptor);
    hdr.clear();
    packed = h;
    // The fixed part alone is written again, over the old one. Its length and the name and extra
    // lengths in it are unchanged, so the name and fields behind it stay valid.
    if (localZip64 || h.needsZip64()) {
        packed.m_compressedSize = kMax32;
        packed.m_uncompressedSize = kMax32;
    }
    if (!packed.PackToDb(hdr) || !out.writeDb(hdr, nullptr, log))
        return false;
    if (productMode) {
        unsigned char a[kProductEncSize];
        put32(a, kProductEncMarker);
        put32(a + 4, 0);
        put32(a + 8, encryption);
        put32(a + 12, m_zipSystem->m_keyLength);
        put32(a + 16, 0);
        LogContextExitor pctx(log, "VornEncryptionExtraData", verbose);
        if (verbose) {
            log.LogDataLong("encryption", static_cast<long>(encryption));
            log.LogDataLong("keyLength", static_cast<long>(m_zipSystem->m_keyLength));
        }
        // Fills the place held by zeros; the block has the same size, so nothing after it moves.
        if (!out.fseekAbsolute64(productPos, log) || !out.writeUBytes(a, sizeof(a), nullptr, log))
            return false;
    }
    // Skips the field's id and length: for a field at 1000 the uncompressed size goes to 1004 and
    // the compressed size to 1012.
    if (zip64FieldPos >= 0) {
        unsigned char z[16];
        put64(z, static_cast<uint64_t>(uncompressed));
        put64(z + 8, static_cast<uint64_t>(compressed));
        if (verbose) {
            log.LogDataInt64("zip64ExtraRecordLoc", zip64FieldPos + 4);
            log.LogDataInt64("rewriteCompressedSizeZip64", compressed);
        }
        if (!out.fseekAbsolute64(zip64FieldPos + 4, log) || !out.writeUBytes(z, sizeof(z), nullptr, log))
            return false;
    }
    // Back behind the data, where the next entry begins; staying at the patched header would let
    // it overwrite this one.
    if (!out.fseekAbsolute64(endPos, log))
        return false;
    setAccessibleFlag(true);
    return true;
}

// ---------------------------------------------------------------------------
// the central directory header of a file or data entry

bool ZipEntryBase::_zipCentralDirEntry(Output& out, ProgressMonitor* pm, LogBase& log, bool verbose)
{
    LogContextExitor ctx(log, "base_writeCentralDirEntry");
    // Needs the record that zipSourceEntry64() filled in for this entry.
    ZipWriteInfo* wi = _getZipWriteInfo();
    if (!wi) {
        log.LogError("Internal error: No ZipWriteInfo record.");
        return false;
    }
    if (!m_zipSystem)
        return false;
    StringBuffer outName;
    bool isUtf8 = false, notAscii = false;
    // The name is made anew and must equal the one in the local header, so the archive's code page
    // may not change between the two writes.
    if (!_getOutputFilename(outName, isUtf8, notAscii, log))
        return false;
    const bool isDir = _get_IsDirectory();
    VNZ_DirectoryEntry2 d;
    // Host byte 0 (MS-DOS) tells Info-ZIP's unzip that the name is in the
    // OEM code page, and it recodes it even when flag bit 11 says UTF-8; a
    // UTF-8 name therefore says Windows NTFS (11), whose attributes are the
    // same DOS bits.
    const uint16_t host = static_cast<uint16_t>(isUtf8 ? 11 << 8 : 0);
    // The host goes into the high byte and the version into the low one: a UTF-8 entry of version
    // 20 gives 11 * 256 + 20 = 2836.
    d.m_versionMadeBy = static_cast<uint16_t>(host | wi->m_versionNeeded);
    d.m_versionNeeded = wi->m_versionNeeded;
    d.m_flags = static_cast<uint16_t>(wi->m_flags & ~kFlagDescriptor);
    d.m_method = wi->m_methodWritten;
    d.m_dosTime = wi->m_dosTime;
    d.m_dosDate = wi->m_dosDate;
    d.m_crc = (wi->m_encryption == 4 || isDir) ? 0 : wi->m_crc;
    d.m_compressedSize = wi->m_compressedSize;
    d.m_uncompressedSize = wi->m_uncompressedSize;
    d.m_localHeaderOffset = wi->m_localHeaderOffset;
    d.m_internalAttrs = internalAttrsFor(outName);
    d.m_externalAttrs = _get_FileAttr();
    StringBuffer comment;
    _get_Comment(comment);
    // The length field has 16 bits, so a comment of 70000 bytes is shortened by 4465 to 65535.
    if (comment.getSize() > 0xFFFF)
        comment.shorten(comment.getSize() - 0xFFFF);
    d.m_commentLen = static_cast<uint16_t>(comment.getSize());
    d.m_nameLen = static_cast<uint16_t>(outName.getSize());
    if (verbose)
        log.LogDataSb("entryName", outName);

    DataBuffer extra;
    unsigned int z64Len = 0;
    if (d.needsZip64(z64Len, log)) {
        if (verbose) {
            log.LogInfo("Using Zip64 extra field...");
            log.LogDataInt64("m_compressedSize64", d.m_compressedSize);
            log.LogDataLong("extraFieldLen", static_cast<long>(z64Len));
        }
        // The version was set before it was known that ZIP64 is needed. Both version fields are
        // raised, and the host byte is kept. An entry already at 46 stays there.
        if (d.m_versionNeeded < 45) {
            d.m_versionNeeded = 45;
            d.m_versionMadeBy = static_cast<uint16_t>(host | 45);
        }
        d.appendZip64(extra);
    }
    if (wi->m_unicodePathExtra)
        extra.append(*wi->m_unicodePathExtra);
    // The cipher comes from the ZipWriteInfo, but the key length from the ZipSystem, so it has to
    // be still the one the data was encrypted with.
    if (wi->m_encryption == 4) {
        unsigned char b[11] = {0x01, 0x99, 0x07, 0x00, 0x02, 0x00, 'A', 'E', 1, 0, 0};
        const uint32_t kb = m_zipSystem->m_keyLength;
        b[8] = kb == 192 ? 2 : (kb == 256 ? 3 : 1);
        put16(b + 9, wi->m_uncompressedSize == 0 ? 0 : wi->m_actualMethod);
        extra.append(b, sizeof(b));
    }
    if (wi->m_hasUtMtime)
        appendTimestampField(wi->m_utMtime, extra);
    // Tested before the cast to 16 bits below, which would otherwise record a length that does not
    // match the bytes.
    if (extra.getSize() > 0xFFFF)
        return false;
    d.m_extraLen = static_cast<uint16_t>(extra.getSize());
    if (verbose) {
        log.LogHex("compressedSize", static_cast<uint32_t>(d.m_compressedSize));
        log.LogHex("uncompressedSize", static_cast<uint32_t>(d.m_uncompressedSize));
    }
    DataBuffer rec;
    // The order is fixed by the format: fixed part, name, extra fields, comment. Readers find each
    // by adding up the lengths before it.
    if (!d.PackToDb(rec) || !rec.append(outName.getString(), outName.getSize()) || !rec.append(extra) ||
        !rec.append(comment.getString(), comment.getSize()))
        return false;
    if (!out.writeDb(rec, pm, log))
        return false;
    // Frees the Unicode path field and resets the record, so another directory record needs
    // another write of the entry first. After a failure the record is kept.
    wi->clearZipWriteInfo();
    return true;
}
