#include "archive/ClsTar.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <new>

#include "archive/ArchivePath.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "core/vnHelpers.h"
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
    if (n > fieldLen)
        n = fieldLen;
    std::memcpy(p, tmp + (std::strlen(tmp) - n), n);
    if (n < fieldLen)
        p[n] = 0;
}

void putText(unsigned char* p, unsigned int maxLen, const char* text, unsigned int n)
{
    if (n > maxLen)
        n = maxLen;
    std::memcpy(p, text, n);
}

bool isScriptPath(XString& path)
{
    return path.endsWithUtf8(".sh") || path.endsWithUtf8(".csh") || path.endsWithUtf8(".bash") ||
           path.endsWithUtf8(".bsh");
}

// Backslashes become "/", a directory gets its trailing "/".
void normalizeTarPath(XString& path, bool isDir)
{
    path.replaceChar('\\', '/');
    if (isDir && !path.endsWithUtf8("/"))
        path.appendUtf8("/");
}

}  // namespace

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
      m_streamInPos(0),
      m_streamSink(nullptr),
      m_streamFile(nullptr),
      m_expectedSize(0),
      m_bytesLeft(0),
      m_bytesWritten(0),
      m_paddingLeft(0),
      m_prevTypeflag(' '),
      m_streamFinished(false),
      m_streamSuccess(true)
{
    m_writeFormat.setFromUtf8("gnu");
    m_charset.setFromUtf8("utf-8");
    m_untarFromDir.setFromUtf8(".");
}

ClsTar::~ClsTar()
{
    m_writeSink = nullptr;
    deleteStreamSink();
}

ClsTar* ClsTar::createNewCls()
{
    return new (std::nothrow) ClsTar();
}

// ---- properties ----

void ClsTar::get_WriteFormat(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_writeFormat);
}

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

bool isExactPattern(XString& p)
{
    const char* s = p.getUtf8();
    return !std::strchr(s, '*') && !std::strchr(s, '/') && !std::strchr(s, '\\');
}

}  // namespace

void ClsTar::setMatchPatternExactFlags()
{
    m_mustMatchExact = !m_mustMatch.isEmpty() && isExactPattern(m_mustMatch);
    m_mustNotMatchExact = !m_mustNotMatch.isEmpty() && isExactPattern(m_mustNotMatch);
}

bool ClsTar::excludeByMatch(XString& path, LogBase& /*log*/)
{
    setMatchPatternExactFlags();
    const char* p = path.getUtf8();
    if (!m_mustMatch.isEmpty()) {
        const char* pat = m_mustMatch.getUtf8();
        if (!wildcardMatch(p, pat, m_caseSensitive)) {
            if (!m_mustMatchExact)
                return true;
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

bool ClsTar::entryPaths(const TarHeader& h, bool discardPaths, XString& entryPath,
                        XString& localPath, LogBase& log)
{
    StringBuffer p(h.m_fullPath.getString());
    p.replaceCharAnsi('\\', '/');
    if (discardPaths) {
        const char* slash = p.findLastChar('/');
        // A directory's own name ends with its "/".
        if (slash && slash[1] == 0 && p.getSize() > 1) {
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
    entryPath.appendFromEncoding(p.getString(), m_charset.getUtf8());

    StringBuffer rel(entryPath.getUtf8());
    while (rel.getSize() && rel.charAt(0) == '/')
        rel.removeChunk(0, 1);
    XString relX;
    relX.setFromSbUtf8(rel);
    XString dir;
    dir.copyFromX(m_untarFromDir);
    if (dir.isEmpty())
        dir.setFromUtf8(".");
    _vnFilePath::CombineDirAndFilepath(dir, relX, localPath);

    if (ArchivePath::hasDotDotSegment(rel.getString())) {
        log.LogError("Entry path has a \"..\" segment; not extracted.");
        log.LogDataX("entryPath", entryPath);
        return false;
    }
    if (rel.getSize() == 0 && !h.m_isDirectory) {
        log.LogError("Entry has an empty path; not extracted.");
        return false;
    }
    StringBuffer root(dir.getUtf8());
    if (ArchivePath::runsThroughSymlink(root, rel.getString())) {
        log.LogError("Entry path runs through a symbolic link; not extracted.");
        log.LogDataX("entryPath", entryPath);
        return false;
    }
    return true;
}

void ClsTar::xmlListingInit()
{
    if (!m_captureXmlListing)
        return;
    m_xmlListing.clear();
    m_xmlListing.appendUtf8("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<tar>\r\n");
}

void ClsTar::xmlListingFinish()
{
    if (m_captureXmlListing)
        m_xmlListing.appendUtf8("</tar>\r\n");
}

// ---- header builders ----

uint32_t ClsTar::computeHeaderChecksum(const unsigned char* block)
{
    return TarHeader::computeChecksum(block);
}

bool ClsTar::numToBase256(int64_t value, char* field, int len)
{
    if (!field || len <= 0 || value < 0)
        return false;
    uint64_t v = static_cast<uint64_t>(value);
    for (int i = len - 1; i >= 0; --i) {
        field[i] = static_cast<char>(v & 0xFF);
        v >>= 8;
    }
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
    if (p[0] & 0x40)
        return false;
    int64_t v = p[0] & 0x3F;
    for (int i = 1; i < len; ++i) {
        if (v > (INT64_MAX >> 8))
            break;
        v = (v << 8) | p[i];
    }
    value = v;
    return true;
}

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
    for (size_t i = 0; i < len; ++i) {
        if (p[i] != '/' || len - i - 1 > 100)
            continue;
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

bool ClsTar::writeOut_pm(const unsigned char* data, unsigned int n, ProgressMonitor* pm,
                         LogBase& log)
{
    if (pm && m_heartbeatMs != 0 && pm->abortCheck()) {
        log.LogError("TAR aborted by application. (1)");
        return false;
    }
    if (!m_writeSink)
        return false;
    return m_writeSink->writeUBytes(data, n, pm, log);
}

void ClsTar::fillHeaderCommon(unsigned char* block, bool isDir, bool isScript, int64_t size,
                              uint32_t mtime, bool longNameBlock)
{
    // uname and gname: UTF-8, at most 31 bytes.
    putText(block + 265, 31, m_userName.getUtf8(), m_userName.getSizeUtf8());
    putText(block + 297, 31, m_groupName.getUtf8(), m_groupName.getSizeUtf8());
    if (longNameBlock || m_formatGnu) {
        std::memcpy(block + 257, "ustar ", 6);
        std::memcpy(block + 263, " \0", 2);
    } else {
        std::memcpy(block + 257, "ustar\0", 6);
        std::memcpy(block + 263, "00", 2);
        std::memcpy(block + 329, "0000000\0", 8);
        std::memcpy(block + 337, "0000000\0", 8);
    }
    if (longNameBlock)
        return;
    const int mode = isDir ? m_dirMode : (isScript ? m_scriptFileMode : m_fileMode);
    putOctal(block + 100, 8, 7, static_cast<uint32_t>(mode));
    putOctal(block + 108, 8, 7, static_cast<uint32_t>(m_userId));
    putOctal(block + 116, 8, 7, static_cast<uint32_t>(m_groupId));
    const int64_t sz = isDir ? 0 : size;
    if (sz >= 8589934592ll)
        numToBase256(sz, reinterpret_cast<char*>(block + 124), 12);
    else
        putOctal(block + 124, 12, 11, static_cast<uint64_t>(sz));
    putOctal(block + 136, 12, 11, mtime);
    block[156] = isDir ? '5' : '0';
}

namespace {

void finishChecksum(unsigned char* block)
{
    std::memset(block + 148, ' ', 8);
    uint32_t sum = TarHeader::computeChecksum(block);
    char tmp[16];
    std::snprintf(tmp, sizeof(tmp), "%06o", sum & 0777777);
    std::memcpy(block + 148, tmp, 6);
    block[154] = 0;
    block[155] = ' ';
}

}  // namespace

bool ClsTar::writeTarHeaderToOutput(XString& pathInTar, vnFileInfo& info, ProgressMonitor* pm,
                                    LogBase& log)
{
    LogContextExitor ctx(log, "writeTarHeaderToOutput");
    unsigned char block[kBlock];
    std::memset(block, 0, sizeof(block));
    const bool isScript = isScriptPath(pathInTar);
    normalizeTarPath(pathInTar, info.isDirectory);
    if (log.m_verbose)
        log.LogDataX("filePathInTar", pathInTar);

    const char* p = pathInTar.getUtf8();
    const unsigned int len = pathInTar.getSizeUtf8();
    if (len <= 100) {
        putText(block, 100, p, len);
    } else if (len <= 255 && m_formatUstar) {
        XString name, prefix;
        if (!splitPathForTar(pathInTar, name, prefix, log)) {
            log.LogDataX("filePathTooLong", pathInTar);
            return false;
        }
        putText(block, 100, name.getUtf8(), name.getSizeUtf8());
        putText(block + 345, 155, prefix.getUtf8(), prefix.getSizeUtf8());
    } else {
        bool ok;
        if (m_formatPax) {
            if (log.m_verbose)
                log.LogInfo("Writing PAX header..");
            ok = writePaxHeaderToOutput(pathInTar, info, pm, log);
        } else {
            if (log.m_verbose)
                log.LogInfo("Writing LongLink header..");
            ok = writeLongFilenameToOutput(pathInTar, info, pm, log);
        }
        if (!ok)
            return false;
        // Writing the long-name header may have rebuilt the path's buffer.
        putText(block, 100, pathInTar.getUtf8(), pathInTar.getSizeUtf8());
    }
    fillHeaderCommon(block, info.isDirectory, isScript, info.size,
                     info.lastModified.toUnixTime32(), false);
    finishChecksum(block);
    if (!m_writeSink) {
        log.LogError("No output object for writing file to tar..");
        return false;
    }
    return writeOut_pm(block, kBlock, pm, log);
}

namespace {

bool writePadded(ClsTar& tar, const unsigned char* data, unsigned int n, ProgressMonitor* pm,
                 LogBase& log)
{
    static const unsigned char zeros[TarHeader::kBlockSize] = {0};
    if (n && !tar.writeOut_pm(data, n, pm, log))
        return false;
    unsigned int pad = (kBlock - n % kBlock) % kBlock;
    return pad == 0 || tar.writeOut_pm(zeros, pad, pm, log);
}

}  // namespace

bool ClsTar::writeLongFilenameToOutput(XString& pathInTar, vnFileInfo& info, ProgressMonitor* pm,
                                       LogBase& log)
{
    normalizeTarPath(pathInTar, info.isDirectory);
    const unsigned int len = pathInTar.getSizeUtf8();
    unsigned char block[kBlock];
    std::memset(block, 0, sizeof(block));
    std::memcpy(block, "././@LongLink", 13);
    std::memcpy(block + 100, "0000000\0", 8);
    std::memcpy(block + 108, "0000000\0", 8);
    std::memcpy(block + 116, "0000000\0", 8);
    putOctal(block + 124, 12, 11, static_cast<uint64_t>(len) + 1);
    std::memcpy(block + 136, "00000000000\0", 12);
    block[156] = 'L';
    fillHeaderCommon(block, false, false, 0, 0, true);
    finishChecksum(block);
    if (!m_writeSink) {
        log.LogError("No output object for writing file to tar.");
        return false;
    }
    if (!writeOut_pm(block, kBlock, pm, log))
        return false;
    DataBuffer data;
    if (!data.append(pathInTar.getUtf8(), len) || !data.appendChar(0))
        return false;
    return writePadded(*this, data.getData2(), data.getSize(), pm, log);
}

bool ClsTar::writePaxHeaderToOutput(XString& pathInTar, vnFileInfo& info, ProgressMonitor* pm,
                                    LogBase& log)
{
    normalizeTarPath(pathInTar, info.isDirectory);
    if (!m_writeSink)
        return false;
    const unsigned int len = pathInTar.getSizeUtf8();
    // The record length counts its own digits.
    unsigned long long recLen = len + 7 + 1;
    for (int i = 0; i < 4; ++i) {
        char digits[24];
        int d = std::snprintf(digits, sizeof(digits), "%llu", recLen);
        recLen = len + 7ull + static_cast<unsigned long long>(d);
    }
    StringBuffer rec;
    rec.appendInt64(static_cast<long long>(recLen));
    rec.append(" path=");
    rec.appendN(pathInTar.getUtf8(), len);
    rec.appendChar('\n');

    unsigned char block[kBlock];
    std::memset(block, 0, sizeof(block));
    putText(block, 100, pathInTar.getUtf8(), len);
    putOctal(block + 100, 8, 7, static_cast<uint32_t>(info.isDirectory ? m_dirMode : m_fileMode));
    putOctal(block + 108, 8, 7, static_cast<uint32_t>(m_userId));
    putOctal(block + 116, 8, 7, static_cast<uint32_t>(m_groupId));
    putOctal(block + 124, 12, 11, rec.getSize());
    putOctal(block + 136, 12, 11, info.lastModified.toUnixTime32());
    block[156] = 'x';
    std::memcpy(block + 257, "ustar\0", 6);
    std::memcpy(block + 263, "00", 2);
    std::memcpy(block + 329, "0000000\0", 8);
    std::memcpy(block + 337, "0000000\0", 8);
    finishChecksum(block);
    if (!writeOut_pm(block, kBlock, pm, log))
        return false;
    return writePadded(*this, reinterpret_cast<const unsigned char*>(rec.getString()), rec.getSize(),
                       pm, log);
}
