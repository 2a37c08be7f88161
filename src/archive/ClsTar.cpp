/*
 * Keeps the settings for TAR archives, decides which entries are taken and where they land on
 * disk, and builds the header blocks for entries being written. On the way in, excludeByMatch
 * filters a path and entryPaths turns a parsed header into an archive path and a local path,
 * refusing those that could leave the target directory. On the way out, writeEntryHeader first
 * emits what the fixed fields cannot hold, as GNU long records or a pax header, and then the
 * entry's own header. Output goes through writeOut_pm and needs m_writeSink to be set. Property
 * accessors take the lock; the path helpers and header builders do not.
 */
#include "archive/ClsTar.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <new>

#include "archive/ArchivePath.h"
#include "compress/VornBzip2.h"
#include "compress/VornDeflate.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/vnHelpers.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/OutputFile.h"
#include "io/vnFileInfo.h"
#include "io/vnFilePath.h"

namespace {

const unsigned int kBlock = TarHeader::kBlockSize;

// Writes value as zero-padded octal with `digits` digits at p; when the
// value needs more digits than that but fits the field, it fills the field
// without a terminator.
void putOctal(unsigned char* p, unsigned int fieldLen, unsigned int digits, uint64_t value)
{
    char tmp[32];
    std::snprintf(tmp, sizeof(tmp), "%0*llo", static_cast<int>(digits),
                  static_cast<unsigned long long>(value));
    size_t n = std::strlen(tmp);
    // Digits beyond the field are cut from the front, which would change the number, so callers
    // check the range first. The value 5 with 11 digits in a 12-byte field becomes "00000000005"
    // and a NUL; an 8-digit id in an 8-byte field leaves no room for one.
    if (n > fieldLen)
        n = fieldLen;
    std::memcpy(p, tmp + (std::strlen(tmp) - n), n);
    if (n < fieldLen)
        p[n] = 0;
}

// Cuts the text without notice and writes no terminator. It relies on the block having been
// zeroed, and a name of exactly 100 bytes fills its field with no NUL, as the format allows.
void putText(unsigned char* p, unsigned int maxLen, const char* text, unsigned int n)
{
    if (n > maxLen)
        n = maxLen;
    std::memcpy(p, text, n);
}

// The name's ending alone decides; the contents are not looked at. A match makes fillHeaderFields
// use m_scriptFileMode (0755 by default) in place of m_fileMode.
bool isScriptPath(XString& path)
{
    return path.endsWithUtf8(".sh") || path.endsWithUtf8(".csh") || path.endsWithUtf8(".bash") ||
           path.endsWithUtf8(".bsh");
}

// A directory gets its trailing "/". Byte by byte: a local name need not
// be valid UTF-8, and its bytes must reach the archive as they are; a
// backslash is one of them (on this system it is part of a file's name,
// and as "/" it would make the file a directory's member).
void normalizeTarPath(XString& path, bool isDir)
{
    StringBuffer p(path.getUtf8());
    // A path that already ends in "/" is left as it is, so the repeated call from
    // writeLongFilenameToOutput adds nothing. An empty directory path becomes "/".
    if (isDir && (p.getSize() == 0 || p.lastChar() != '/'))
        p.appendChar('/');
    path.setFromSbUtf8(p);
}

}  // namespace

// One of the three format flags is true at a time and agrees with m_writeFormat; put_WriteFormat
// keeps it so.
ClsTar::ClsTar()
    : m_formatGnu(true),
      m_formatPax(false),
      m_formatUstar(false),
      m_userId(1000),
      m_groupId(1000),
      m_fileMode(0644),
      m_dirMode(0755),
      m_scriptFileMode(0755),
      m_noAbsolutePaths(true),
      m_untarDiscardPaths(false),
      m_untarMaxCount(0),
      m_caseSensitive(false),
      m_mustMatchExact(false),
      m_mustNotMatchExact(false),
      m_suppressOutput(false),
      m_captureXmlListing(false),
      m_untarDebugLog(false),
      m_writeSink(nullptr),
      m_compressing(false),
      m_firstBlock(false),
      m_finalBlock(false),
      m_compressKind(kCompressNone),
      m_totalUncompressed(0),
      m_crcOn(false),
      m_deflate(nullptr),
      m_bzip2(nullptr),
      m_haveArchiveId(false),
      m_archiveDev(0),
      m_archiveIno(0),
      m_streamInPos(0),
      m_streamSink(nullptr),
      m_streamFile(nullptr),
      m_streamSparse(nullptr),
      m_streamSparseExt(false),
      m_expectedSize(0),
      m_bytesLeft(0),
      m_bytesWritten(0),
      m_paddingLeft(0),
      m_prevTypeflag(' '),
      m_streamFinished(false),
      m_streamSuccess(true),
      m_streamDeclined(false),
      m_streamEndBlock(false)
{
    m_writeFormat.setFromUtf8("gnu");
    m_charset.setFromUtf8("utf-8");
    m_untarFromDir.setFromUtf8(".");
}

ClsTar::~ClsTar()
{
    // Cleared, not deleted: the output object is not owned here, whereas the stream sink and the
    // two compressors are.
    m_writeSink = nullptr;
    deleteStreamSink();
    delete m_deflate;
    delete m_bzip2;
    m_singleFiles.removeAllSbs();
    m_dirRoots.removeAllSbs();
}

ClsTar* ClsTar::createNewCls()
{
    // Null when the memory for the object cannot be had, so callers must test the result.
    return new (std::nothrow) ClsTar();
}

// ---- properties ----

void ClsTar::get_WriteFormat(XString& out)
{
    // The lock keeps a reader from copying the string while a setter on another thread replaces
    // it.
    CritSecExitor lock(this);
    out.copyFromX(m_writeFormat);
}

// Accepts any text without an error: "posix" becomes "pax", "star" becomes "ustar", and a name not
// known here falls back to "gnu". The getter therefore returns the settled name, which may differ
// from what was put.
void ClsTar::put_WriteFormat(XString& v)
{
    CritSecExitor lock(this);
    StringBuffer s(v.getUtf8());
    s.trim2();
    s.toLowerCase();
    if (s.equals("posix"))
        s.setString("pax");
    else if (s.equals("star"))
        s.setString("ustar");
    if (!s.equals("pax") && !s.equals("ustar"))
        s.setString("gnu");
    m_writeFormat.setFromSbUtf8(s);
    // Derived from the same settled string, so exactly one flag ends up true. The header builders
    // test these flags, not the string.
    m_formatGnu = s.equals("gnu");
    m_formatPax = s.equals("pax");
    m_formatUstar = s.equals("ustar");
}

void ClsTar::get_Charset(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_charset);
}

void ClsTar::put_Charset(XString& v)
{
    CritSecExitor lock(this);
    m_charset.copyFromX(v);
}

void ClsTar::get_DirPrefix(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_dirPrefix);
}

void ClsTar::put_DirPrefix(XString& v)
{
    CritSecExitor lock(this);
    m_dirPrefix.copyFromX(v);
    // "a/b//" is stored as "a/b", and a prefix of just "/" becomes empty.
    while (m_dirPrefix.endsWithUtf8("/"))
        m_dirPrefix.shortenNumUtf8Bytes(1);
}

void ClsTar::get_UserName(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_userName);
}

void ClsTar::put_UserName(XString& v)
{
    CritSecExitor lock(this);
    m_userName.copyFromX(v);
}

void ClsTar::get_GroupName(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_groupName);
}

void ClsTar::put_GroupName(XString& v)
{
    CritSecExitor lock(this);
    m_groupName.copyFromX(v);
}

void ClsTar::get_UntarFromDir(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_untarFromDir);
}

void ClsTar::put_UntarFromDir(XString& v)
{
    CritSecExitor lock(this);
    m_untarFromDir.copyFromX(v);
}

void ClsTar::get_MustMatch(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_mustMatch);
}

void ClsTar::put_MustMatch(XString& v)
{
    CritSecExitor lock(this);
    m_mustMatch.copyFromX(v);
}

void ClsTar::get_MustNotMatch(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_mustNotMatch);
}

void ClsTar::put_MustNotMatch(XString& v)
{
    CritSecExitor lock(this);
    m_mustNotMatch.copyFromX(v);
}

void ClsTar::get_XmlListing(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_xmlListing);
}

void ClsTar::put_XmlListing(XString& v)
{
    CritSecExitor lock(this);
    m_xmlListing.copyFromX(v);
}

// ---- selection and paths ----

namespace {

// A plain name such as "readme.txt" is exact; "*.txt" and "docs/readme.txt" are not. An exact
// pattern may also match an entry's last path component.
bool isExactPattern(XString& p)
{
    const char* s = p.getUtf8();
    return !std::strchr(s, '*') && !std::strchr(s, '/') && !std::strchr(s, '\\');
}

}  // namespace

// Worked out afresh at every excludeByMatch call, because the property setters store the pattern
// without touching the flags. An empty pattern means no filter and is never exact.
void ClsTar::setMatchPatternExactFlags()
{
    m_mustMatchExact = !m_mustMatch.isEmpty() && isExactPattern(m_mustMatch);
    m_mustNotMatchExact = !m_mustNotMatch.isEmpty() && isExactPattern(m_mustNotMatch);
}

// True means the entry is to be skipped. Both filters apply: a path must satisfy MustMatch, if
// set, and is still skipped when MustNotMatch fits it.
bool ClsTar::excludeByMatch(XString& path, LogBase& /*log*/)
{
    setMatchPatternExactFlags();
    const char* p = path.getUtf8();
    if (!m_mustMatch.isEmpty()) {
        const char* pat = m_mustMatch.getUtf8();
        if (!wildcardMatch(p, pat, m_caseSensitive)) {
            if (!m_mustMatchExact)
                return true;
            // The second chance for an exact pattern: "readme.txt" accepts "docs/readme.txt"
            // because the text after the last "/" is compared, with or without regard to case as
            // m_caseSensitive says.
            const char* slash = std::strrchr(p, '/');
            const char* last = slash ? slash + 1 : p;
            bool same = m_caseSensitive ? std::strcmp(last, pat) == 0 : strcasecmp(last, pat) == 0;
            if (!same)
                return true;
        }
    }
    if (!m_mustNotMatch.isEmpty() && wildcardMatch(p, m_mustNotMatch.getUtf8(), m_caseSensitive))
        return true;
    return false;
}

// Yields two paths: entryPath, the decoded name from the archive, and localPath, the place below
// UntarFromDir. Both are already filled in when a later check returns false, so a caller must go
// by the result and not by the strings.
bool ClsTar::entryPaths(const TarHeader& h, bool discardPaths, XString& entryPath,
                        XString& localPath, LogBase& log)
{
    StringBuffer p(h.m_fullPath.getString());
    p.replaceCharAnsi('\\', '/');
    if (discardPaths) {
        const char* slash = p.findLastChar('/');
        // A directory's own name ends with its "/".
        if (slash && slash[1] == 0 && p.getSize() > 1) {
            // Without this the text after the last "/" would be empty. "a/b/c/" becomes "a/b/c"
            // and then "c", so the directory loses its trailing "/" as well.
            p.shorten(1);
            slash = p.findLastChar('/');
        }
        if (slash) {
            StringBuffer last(slash + 1);
            p.setString(last);
        }
    }
    // Leading "/" go whatever NoAbsolutePaths says when the path is joined to
    // UntarFromDir; the flag only decides what matching sees.
    if (m_noAbsolutePaths) {
        while (p.getSize() && p.charAt(0) == '/')
            p.removeChunk(0, 1);
    }
    entryPath.clear();
    // pax paths are UTF-8 whatever the archive's charset.
    entryPath.appendFromEncoding(p.getString(), h.m_pathUtf8 ? "utf-8" : m_charset.getUtf8());

    // Made from the decoded text, since entryPath may still begin with "/" when m_noAbsolutePaths
    // is off.
    StringBuffer rel(entryPath.getUtf8());
    while (rel.getSize() && rel.charAt(0) == '/')
        rel.removeChunk(0, 1);
    XString relX;
    relX.setFromSbUtf8(rel);
    XString dir;
    dir.copyFromX(m_untarFromDir);
    // An empty UntarFromDir means the current directory, the same as the constructor's default.
    if (dir.isEmpty())
        dir.setFromUtf8(".");
    _vnFilePath::CombineDirAndFilepath(dir, relX, localPath);

    // Tested on the decoded, slash-normalized text from which localPath was built. A test on the
    // raw header bytes would miss a ".." that only appears once backslashes or the charset are
    // converted.
    if (ArchivePath::hasDotDotSegment(rel.getString())) {
        log.LogError("Entry path has a \"..\" segment; not extracted.");
        log.LogDataX("entryPath", entryPath);
        return false;
    }
    // A directory entry may be empty here, as "/" is after stripping: it names the target
    // directory itself. A file would have no name to be written under.
    if (rel.getSize() == 0 && !h.m_isDirectory) {
        log.LogError("Entry has an empty path; not extracted.");
        return false;
    }
    StringBuffer root(dir.getUtf8());
    // A directory path that still ends in "/" has its own last component tested too; a file's last
    // component is not.
    if (ArchivePath::runsThroughSymlink(root, rel.getString())) {
        log.LogError("Entry path runs through a symbolic link; not extracted.");
        log.LogDataX("entryPath", entryPath);
        return false;
    }
    return true;
}

void ClsTar::xmlListingInit()
{
    // With capturing off, the listing from an earlier run or from put_XmlListing stays as it was.
    if (!m_captureXmlListing)
        return;
    m_xmlListing.clear();
    m_xmlListing.appendUtf8("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<tar>\r\n");
}

void ClsTar::xmlListingFinish()
{
    // Closes the root element that xmlListingInit opened, so m_captureXmlListing must not change
    // between the two calls.
    if (m_captureXmlListing)
        m_xmlListing.appendUtf8("</tar>\r\n");
}

// ---- header builders ----

uint32_t ClsTar::computeHeaderChecksum(const unsigned char* block)
{
    return TarHeader::computeChecksum(block);
}

// Stores a non-negative number big-endian over the whole field and marks it with the top bit of
// the first byte. The value 256 in 12 bytes gives 0x80, nine zero bytes, 0x01 and 0x00. The field
// has already been overwritten when the range check fails, so its contents mean nothing after
// false.
bool ClsTar::numToBase256(int64_t value, char* field, int len)
{
    if (!field || len <= 0 || value < 0)
        return false;
    uint64_t v = static_cast<uint64_t>(value);
    for (int i = len - 1; i >= 0; --i) {
        field[i] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
    // The top bit belongs to the marker, so the number has one bit less than the field: in 4 bytes
    // 0x7FFFFFFF fits and 0x80000000 does not.
    if (v != 0 || (static_cast<unsigned char>(field[0]) & 0x80))
        return false;
    field[0] = static_cast<char>(static_cast<unsigned char>(field[0]) | 0x80);
    return true;
}

bool ClsTar::base256ToNum(int64_t& value, const char* field, int len)
{
    value = 0;
    if (!field || len <= 0)
        return false;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(field);
    // Bit 0x40 is the sign in this form, so negative numbers are refused and value stays 0.
    if (p[0] & 0x40)
        return false;
    // Drops the 0x80 marker without testing it; the caller must already know that the field is
    // base-256 and not octal.
    int64_t v = p[0] & 0x3F;
    for (int i = 1; i < len; ++i) {
        if (v > (INT64_MAX >> 8))
            break;
        v = (v << 8) | p[i];
    }
    value = v;
    return true;
}

// Splits a path at a "/" that is stored in neither part, since a reader puts it back between
// prefix and name. Paths of up to 100 bytes go whole into name, with prefix empty. When no split
// fits, both parts are empty and the result is false.
bool ClsTar::splitPathForTar(XString& path, XString& name, XString& prefix, LogBase& log)
{
    name.clear();
    prefix.clear();
    const char* p = path.getUtf8();
    const size_t len = std::strlen(p);
    if (len <= 100) {
        name.copyFromX(path);
        return true;
    }
    // Neither part may be empty: an empty prefix would drop the "/" it
    // stands for, an empty name field (a directory's trailing "/") is not
    // a name.
    for (size_t i = 1; i + 1 < len; ++i) {
        // Takes the leftmost "/" that leaves at most 100 bytes. In a 150-byte path with "/" at 40
        // and 60, the first leaves 109 bytes and is passed over; the second gives a 60-byte prefix
        // and an 89-byte name.
        if (p[i] != '/' || len - i - 1 > 100)
            continue;
        // Later slashes only make the prefix longer, so the search can end here.
        if (i > 155)
            break;
        prefix.setFromUtf8N(p, static_cast<unsigned int>(i));
        name.setFromUtf8(p + i + 1);
        return true;
    }
    log.LogError(
        "Max lengths for ustar format are 100 bytes for the filename and 155 bytes for the prefix.");
    return false;
}

namespace {

// Largest values of the octal forms: 7 digits and NUL, 8 digits without a
// terminator (uid, gid), 11 digits and NUL (size, mtime).
const uint64_t kOctal7Max = 07777777;
// 16777215 in decimal; larger ids go to base-256.
const uint64_t kOctal8Max = 077777777;
// 8589934591 in decimal, one less than 8 GiB.
const int64_t kOctal11Max = 077777777777LL;

// Base-256 over the whole field: big-endian two's complement, the first
// byte 0x80 for a positive value and 0xFF for a negative one (the form GNU
// tar, bsdtar and python all read).
void putBase256(unsigned char* p, unsigned int len, int64_t value)
{
    int64_t v = value;
    for (unsigned int i = len; i-- > 0;) {
        p[i] = static_cast<unsigned char>(v & 0xFF);
        v >>= 8;   // arithmetic: a negative value fills with 0xFF
    }
    if (value >= 0)
        p[0] |= 0x80;
}

// size and mtime fields (12 bytes).
void putNumber12(unsigned char* p, int64_t value)
{
    // 8589934592 is the first size that goes to base-256, stored as 0x80, six zero bytes, 0x02 and
    // four zero bytes. Negative times, before 1970, go there as well because octal has no sign.
    if (value >= 0 && value <= kOctal11Max)
        putOctal(p, 12, 11, static_cast<uint64_t>(value));
    else
        putBase256(p, 12, value);
}

// uid and gid fields (8 bytes).
void putId(unsigned char* p, uint32_t value)
{
    // The default id 1000 is written as "0001750" and a NUL. From 2097152 on, the eighth digit
    // takes the place of the NUL.
    if (value <= kOctal8Max)
        putOctal(p, 8, 7, value);
    else
        putBase256(p, 8, value);
}

// Must be the last change to a block: the sum covers the other fields, so a byte changed
// afterwards makes readers reject the header. The checksum field counts as eight spaces while the
// sum is taken.
void finishChecksum(unsigned char* block)
{
    std::memset(block + 148, ' ', 8);
    uint32_t sum = TarHeader::computeChecksum(block);
    char tmp[16];
    // Six digits are enough: 512 bytes of 255 add up to 130560, which is 377000 in octal.
    std::snprintf(tmp, sizeof(tmp), "%06o", sum & 0777777);
    std::memcpy(block + 148, tmp, 6);
    block[154] = 0;
    block[155] = ' ';
}

// One pax record: "<len> <key>=<value>\n", where len counts the whole record
// including its own digits.
void appendPaxRecord(StringBuffer& out, const char* key, const char* value, unsigned int valueLen)
{
    const unsigned long long body = std::strlen(key) + valueLen + 3;   // " ", "=", "\n"
    unsigned long long len = body + 1;
    // The length counts its own digits, so it is found by repetition. With a body of 98 the first
    // guess, 99, has two digits and gives 100; that has three and gives 101, which then stays.
    for (int i = 0; i < 4; ++i) {
        char digits[24];
        int d = std::snprintf(digits, sizeof(digits), "%llu", len);
        len = body + static_cast<unsigned long long>(d);
    }
    out.appendInt64(static_cast<long long>(len));
    out.appendChar(' ');
    out.append(key);
    out.appendChar('=');
    out.appendN(value, valueLen);
    out.appendChar('\n');
}

void appendPaxNumber(StringBuffer& out, const char* key, long long value)
{
    char digits[32];
    int n = std::snprintf(digits, sizeof(digits), "%lld", value);
    appendPaxRecord(out, key, digits, static_cast<unsigned int>(n));
}

}  // namespace

// Fills the fields that do not depend on the path. The block must come in zeroed, and
// finishChecksum must follow. Owner names are cut at 31 bytes so that a NUL is left in their
// 32-byte fields.
void ClsTar::fillHeaderFields(unsigned char* block, int kind, bool isScript, int64_t size,
                              int64_t mtime, bool longNameBlock)
{
    // uname and gname: UTF-8, at most 31 bytes.
    putText(block + 265, 31, m_userName.getUtf8(), m_userName.getSizeUtf8());
    putText(block + 297, 31, m_groupName.getUtf8(), m_groupName.getSizeUtf8());
    // The GNU and POSIX marks differ in the bytes after "ustar". A long-name block gets the GNU
    // mark whatever format is set, because the record type is a GNU one.
    if (longNameBlock || m_formatGnu) {
        std::memcpy(block + 257, "ustar ", 6);
        std::memcpy(block + 263, " \0", 2);
    } else {
        std::memcpy(block + 257, "ustar\0", 6);
        std::memcpy(block + 263, "00", 2);
        std::memcpy(block + 329, "0000000\0", 8);
        std::memcpy(block + 337, "0000000\0", 8);
    }
    // writeLongRecordToOutput has already set mode, ids, size and type for its block; going on
    // would overwrite them.
    if (longNameBlock)
        return;
    // A link's own permission bits mean nothing; tar writes 0777 for them.
    const int mode = kind == kEntryDir    ? m_dirMode
                     : kind == kEntryLink ? 0777
                     : isScript           ? m_scriptFileMode
                                          : m_fileMode;
    putOctal(block + 100, 8, 7, static_cast<uint32_t>(mode) & kOctal7Max);
    putId(block + 108, static_cast<uint32_t>(m_userId));
    putId(block + 116, static_cast<uint32_t>(m_groupId));
    // Directories and links have no data after the header. A size other than 0 would make a reader
    // take the next headers for contents.
    putNumber12(block + 124, kind == kEntryFile ? size : 0);
    putNumber12(block + 136, mtime);
    block[156] = kind == kEntryDir ? '5' : (kind == kEntryLink ? '2' : '0');
}

bool ClsTar::writeTarHeaderToOutput(XString& pathInTar, vnFileInfo& info, ProgressMonitor* pm,
                                    LogBase& log)
{
    return writeEntryHeader(pathInTar, info, nullptr, pm, log);
}

// Writes all that precedes an entry's data; a null linkName means the entry is not a link.
// Overlong values go out before the main header because readers apply them to the header that
// follows. The caller's pathInTar is changed, as a directory gains its "/". After a false return,
// part of the output may already have been written.
bool ClsTar::writeEntryHeader(XString& pathInTar, vnFileInfo& info, const StringBuffer* linkName,
                              ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "writeTarHeaderToOutput");
    unsigned char block[kBlock];
    std::memset(block, 0, sizeof(block));
    const bool isLink = linkName != nullptr;
    const int kind = info.isDirectory ? kEntryDir : (isLink ? kEntryLink : kEntryFile);
    const bool isScript = kind == kEntryFile && isScriptPath(pathInTar);
    normalizeTarPath(pathInTar, info.isDirectory);
    if (log.m_verbose)
        log.LogDataX("filePathInTar", pathInTar);
    const int64_t size = kind == kEntryFile ? info.size : 0;
    const int64_t mtime = info.lastModified.m_seconds;
    const unsigned int linkLen = isLink ? linkName->getSize() : 0;

    const unsigned int len = pathInTar.getSizeUtf8();
    if (m_formatPax) {
        // Everything the header cannot hold goes into one extended header.
        StringBuffer records;
        // Records are UTF-8 unless hdrcharset says BINARY: the bytes of a
        // name that is not UTF-8 (as a file system may hold it) stay bytes.
        if ((len > 100 && !Utf::isWellFormedUtf8(pathInTar.getUtf8(), len)) ||
            (linkLen > 100 && !Utf::isWellFormedUtf8(linkName->getString(), linkLen)))
            appendPaxRecord(records, "hdrcharset", "BINARY", 6);
        if (len > 100)
            appendPaxRecord(records, "path", pathInTar.getUtf8(), len);
        if (linkLen > 100)
            appendPaxRecord(records, "linkpath", linkName->getString(), linkLen);
        if (size > kOctal11Max)
            appendPaxNumber(records, "size", size);
        // The main header also carries such a time, in base-256 through putNumber12; the record
        // states it in decimal.
        if (mtime < 0 || mtime > kOctal11Max)
            appendPaxNumber(records, "mtime", mtime);
        // The limit is seven digits, so 2097152 already gets a record although putId could still
        // write it in octal without a NUL.
        if (static_cast<uint32_t>(m_userId) > kOctal7Max)
            appendPaxNumber(records, "uid", static_cast<uint32_t>(m_userId));
        if (static_cast<uint32_t>(m_groupId) > kOctal7Max)
            appendPaxNumber(records, "gid", static_cast<uint32_t>(m_groupId));
        if (records.getSize()) {
            if (log.m_verbose)
                log.LogInfo("Writing PAX header..");
            if (!writePaxRecordsToOutput(pathInTar, info, records, pm, log))
                return false;
        }
        // A path over 100 bytes is cut here; its full text is in the "path" record just written.
        putText(block, 100, pathInTar.getUtf8(), pathInTar.getSizeUtf8());
        if (isLink)
            putText(block + 157, 100, linkName->getString(), linkLen);
    } else {
        if (linkLen > 100) {
            // The ustar prefix field extends the name alone, so a long link target has nowhere to
            // go and the entry fails before a byte of it is written.
            if (m_formatUstar) {
                log.LogError("Max length for a ustar link name is 100 bytes.");
                log.LogDataSb("linkName", *linkName);
                return false;
            }
            // GNU writes the long link before the long name.
            if (!writeLongRecordToOutput('K', linkName->getString(), linkLen, pm, log))
                return false;
        }
        if (isLink)
            putText(block + 157, 100, linkName->getString(), linkLen);
        if (len <= 100) {
            putText(block, 100, pathInTar.getUtf8(), len);
        } else if (len <= 255 && m_formatUstar) {
            XString name, prefix;
            if (!splitPathForTar(pathInTar, name, prefix, log)) {
                log.LogDataX("filePathTooLong", pathInTar);
                return false;
            }
            putText(block, 100, name.getUtf8(), name.getSizeUtf8());
            putText(block + 345, 155, prefix.getUtf8(), prefix.getSizeUtf8());
        } else {
            if (log.m_verbose)
                log.LogInfo("Writing LongLink header..");
            if (!writeLongFilenameToOutput(pathInTar, info, pm, log))
                return false;
            // Writing the long-name header may have rebuilt the path's buffer.
            putText(block, 100, pathInTar.getUtf8(), pathInTar.getSizeUtf8());
        }
    }
    fillHeaderFields(block, kind, isScript, size, mtime, false);
    finishChecksum(block);
    // A short path gets this far without any of the long-record writers having tested the sink.
    if (!m_writeSink) {
        log.LogError("No output object for writing file to tar..");
        return false;
    }
    return writeOut_pm(block, kBlock, pm, log);
}

// Writes the data and fills its last block with zeros, since the next header must begin on a block
// boundary.
bool ClsTar::writePadded(const unsigned char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    static const unsigned char zeros[TarHeader::kBlockSize] = {0};
    if (n && !writeOut_pm(data, n, pm, log))
        return false;
    // The outer remainder turns a full block of padding into none: 130 bytes need 382 more, while
    // 512 bytes or 0 bytes need nothing.
    unsigned int pad = (kBlock - n % kBlock) % kBlock;
    return pad == 0 || writeOut_pm(zeros, pad, pm, log);
}

bool ClsTar::writeLongFilenameToOutput(XString& pathInTar, vnFileInfo& info, ProgressMonitor* pm,
                                       LogBase& log)
{
    // Makes the recorded name agree with the one in the main header, also when the caller has not
    // normalized it.
    normalizeTarPath(pathInTar, info.isDirectory);
    return writeLongRecordToOutput('L', pathInTar.getUtf8(), pathInTar.getSizeUtf8(), pm, log);
}

// A GNU long-name ('L') or long-link ('K') record: the "././@LongLink"
// header, then the text and its NUL, padded to the block.
bool ClsTar::writeLongRecordToOutput(char type, const char* text, unsigned int len, ProgressMonitor* pm,
                                     LogBase& log)
{
    unsigned char block[kBlock];
    std::memset(block, 0, sizeof(block));
    std::memcpy(block, "././@LongLink", 13);
    std::memcpy(block + 100, "0000000\0", 8);
    std::memcpy(block + 108, "0000000\0", 8);
    std::memcpy(block + 116, "0000000\0", 8);
    // The size counts the NUL after the text but not the padding: a 120-byte name gives 121,
    // written as "00000000171".
    putOctal(block + 124, 12, 11, static_cast<uint64_t>(len) + 1);
    std::memcpy(block + 136, "00000000000\0", 12);
    block[156] = static_cast<unsigned char>(type);
    fillHeaderFields(block, kEntryFile, false, 0, 0, true);
    finishChecksum(block);
    if (!m_writeSink) {
        log.LogError("No output object for writing file to tar.");
        return false;
    }
    if (!writeOut_pm(block, kBlock, pm, log))
        return false;
    DataBuffer data;
    // Text and NUL go into one buffer so that writePadded works out the padding from their joint
    // length.
    if (!data.append(text, len) || !data.appendChar(0))
        return false;
    return writePadded(data.getData2(), data.getSize(), pm, log);
}

// Records the path whatever its length, whereas writeEntryHeader does so only above 100 bytes.
bool ClsTar::writePaxHeaderToOutput(XString& pathInTar, vnFileInfo& info, ProgressMonitor* pm,
                                    LogBase& log)
{
    normalizeTarPath(pathInTar, info.isDirectory);
    StringBuffer records;
    appendPaxRecord(records, "path", pathInTar.getUtf8(), pathInTar.getSizeUtf8());
    return writePaxRecordsToOutput(pathInTar, info, records, pm, log);
}

// The pax extended header ('x') carrying the given records for the entry
// that follows.
bool ClsTar::writePaxRecordsToOutput(XString& pathInTar, vnFileInfo& info, const StringBuffer& records,
                                     ProgressMonitor* pm, LogBase& log)
{
    if (!m_writeSink)
        return false;
    unsigned char block[kBlock];
    std::memset(block, 0, sizeof(block));
    // The extended header gets the entry's own path, cut to 100 bytes. The full one is in the
    // records.
    putText(block, 100, pathInTar.getUtf8(), pathInTar.getSizeUtf8());
    putOctal(block + 100, 8, 7, static_cast<uint32_t>(info.isDirectory ? m_dirMode : m_fileMode) & kOctal7Max);
    putId(block + 108, static_cast<uint32_t>(m_userId));
    putId(block + 116, static_cast<uint32_t>(m_groupId));
    // The byte count of the records without the padding that writePadded adds; a reader uses it to
    // find where they end.
    putOctal(block + 124, 12, 11, records.getSize());
    putNumber12(block + 136, info.lastModified.m_seconds);
    block[156] = 'x';
    // The POSIX mark is written without asking the format flags, because the 'x' type belongs to
    // that format.
    std::memcpy(block + 257, "ustar\0", 6);
    std::memcpy(block + 263, "00", 2);
    std::memcpy(block + 329, "0000000\0", 8);
    std::memcpy(block + 337, "0000000\0", 8);
    finishChecksum(block);
    if (!writeOut_pm(block, kBlock, pm, log))
        return false;
    return writePadded(reinterpret_cast<const unsigned char*>(records.getString()), records.getSize(), pm,
                       log);
}
