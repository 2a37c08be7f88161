// Adding entries to the Zip object: files and directory trees by pattern
// (with the exclusion patterns and directory names), single files and
// directories, bytes and text held by the caller, empty entries, and the
// members of another archive; the exclusion and no-compress lists and the
// compression level.
#include "archive/ClsZip.h"

#include <new>

#include "archive/ClsZipEntry.h"
#include "archive/ZipEntryBase.h"
#include "archive/ZipEntryData.h"
#include "archive/ZipEntryFile.h"
#include "archive/ZipSystem.h"
#include "core/DataBuffer.h"
#include "core/VornCritSec.h"
#include "core/vnHelpers.h"
#include "encoding/ContentCoding.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/FileSys.h"
#include "io/LocalEntry.h"
#include "io/vnFileInfo.h"
#include "io/vnFileList2.h"
#include "io/vnFilePath.h"
#include "util/ClsStringArray.h"

struct ClsZip::FilePattern {
    XString baseDir;
    XString inZipBase;
    XString filePart;
    XString fullPath;
    bool singleFile = false;
    bool notFound = false;
};

namespace {

bool hasWildcard(const char* s)
{
    for (; *s; ++s)
        if (*s == '*' || *s == '?')
            return true;
    return false;
}

bool isExistingDir(const char* path)
{
    vnFileInfo info;
    return info.loadFileInfoUtf8(path, nullptr) && info.isDirectory;
}

// The path without its final part, keeping the trailing '/'.
void withoutFinalPart(XString& path, XString& out)
{
    out.copyFromX(path);
    _vnFilePath::RemoveFilenamePart(out);
}

void finalPart(XString& path, XString& out)
{
    _vnFilePath::GetFinalFilenamePart(path, out);
}

}  // namespace

void ClsZip::parseFilePattern(XString& pattern, bool saveExtraPath, FilePattern& fp, LogBase&)
{
    const bool discard = m_zipSystem->m_discardPaths;
    XString pat;
    pat.copyFromX(pattern);
    const bool isAbs = _vnFilePath::IsAbsolutePath(pat.getUtf8());
    XString joined;
    if (!isAbs && m_appendFromDir.getSize()) {
        XString base;
        base.setFromSbUtf8(m_appendFromDir);
        _vnFilePath::CombineDirAndFilepath(base, pat, joined);
    } else {
        joined.copyFromX(pat);
    }
    _vnFilePath::GetFullPathname(joined, fp.fullPath);
    const bool wild = hasWildcard(pat.getUtf8());
    // PathPrefix is the application's archive path, where a backslash is a
    // separator written the Windows way; names read from the file system
    // keep theirs.
    StringBuffer prefixSb(m_zipSystem->m_pathPrefix);
    prefixSb.replaceCharAnsi('\\', '/');
    XString prefix;
    prefix.setFromSbUtf8(prefixSb);

    if (!wild && isExistingDir(fp.fullPath.getUtf8())) {
        fp.baseDir.copyFromX(fp.fullPath);
        fp.filePart.setFromUtf8("*");
        if (saveExtraPath) {
            fp.inZipBase.clear();
            if (!discard) {
                fp.inZipBase.copyFromX(fp.fullPath);
                _vnFilePath::AbsoluteToRelative(fp.inZipBase);
            }
        } else {
            fp.inZipBase.copyFromX(prefix);
        }
        return;
    }
    if (!wild) {
        if (FileSys::fileExistsUtf8(fp.fullPath.getUtf8(), nullptr))
            fp.singleFile = true;
        else
            fp.notFound = true;
    }
    finalPart(pat, fp.filePart);
    withoutFinalPart(fp.fullPath, fp.baseDir);
    fp.inZipBase.clear();
    if (isAbs) {
        if (saveExtraPath) {
            if (!discard) {
                withoutFinalPart(fp.fullPath, fp.inZipBase);
                _vnFilePath::AbsoluteToRelative(fp.inZipBase);
            }
        } else {
            fp.inZipBase.copyFromX(prefix);
        }
        return;
    }
    XString patDir;
    withoutFinalPart(pat, patDir);
    if (!prefix.isEmpty()) {
        XString rel;
        rel.copyFromX(prefix);
        _vnFilePath::AbsoluteToRelative(rel);
        if (discard)
            fp.inZipBase.copyFromX(rel);
        else
            _vnFilePath::CombineDirAndFilepath(rel, patDir, fp.inZipBase);
    } else if (!discard) {
        fp.inZipBase.copyFromX(patDir);
    }
}

bool ClsZip::exclude2(XString& relPath, LogBase& log)
{
    StringBuffer p(relPath.getUtf8());
    p.replaceCharAnsi('\\', '/');
    if (m_verboseLogging)
        log.LogDataSb("filepathExcludeCheck", p);
    for (int i = 0; i < m_exclusions.getSize(); ++i) {
        XString* pat = m_exclusions.xsAt(i);
        if (!pat)
            continue;
        if (wildcardMatch(p.getString(), pat->getUtf8(), false)) {
            if (m_verboseLogging) {
                LogContextExitor ctx(log, "excluded");
                log.LogDataSb("filename", p);
                log.LogDataX("excludePattern", *pat);
            }
            return true;
        }
    }
    return false;
}

bool ClsZip::appendOneFile(XString& entryName, XString& fullPath, ProgressEvent* progress, LogBase& log)
{
    vnFileInfo info;
    if (!info.loadFileInfoUtf8(fullPath.getUtf8(), &log))
        return false;
    if (progress) {
        bool skip = false;
        progress->pevZipToBeAdded(fullPath.getUtf8(), info.size, skip);
        if (skip)
            return true;
    }
    ZipEntryFile* e = ZipEntryFile::createFileZipEntryUtf8(m_zipSystem, m_zipId, false, entryName, fullPath, log);
    if (!e || !m_zipSystem->insertZipEntry2(e))
        return false;
    if (progress) {
        bool abort = false;
        progress->pevZipFileAdded(fullPath.getUtf8(), info.size, abort);
        progress->pevProgressInfo("fileAdded", fullPath.getUtf8());
    }
    return true;
}

bool ClsZip::appendFilesEx3(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                            bool includeSystem, ProgressEvent* progress, int& count, LogBase& log)
{
    LogContextExitor ctx(log, "appendFileEx");
    count = 0;
    FilePattern fp;
    parseFilePattern(pattern, saveExtraPath, fp, log);
    if (fp.singleFile) {
        XString name;
        _vnFilePath::CombineDirAndFilename(fp.inZipBase, fp.filePart, name);
        if (!appendOneFile(name, fp.fullPath, progress, log))
            return false;
        count = 1;
        return true;
    }
    log.LogDataX("FilePattern", pattern);
    log.LogDataSb("AppendFromDir", m_appendFromDir);
    log.LogDataSb("PathPrefix", m_zipSystem->m_pathPrefix);
    log.LogDataX("BaseDir", fp.baseDir);
    log.LogDataX("InzipBase", fp.inZipBase);
    log.LogDataX("FilenamePart", fp.filePart);
    log.LogDataLong("IsSpecificFile", 0);
    log.LogDataLong("recurse", recurse ? 1 : 0);
    log.LogDataLong("saveExtraPath", saveExtraPath ? 1 : 0);
    log.LogDataLong("archiveOnly", archiveOnly ? 1 : 0);
    log.LogDataLong("includeHidden", includeHidden ? 1 : 0);
    log.LogDataLong("includeSystem", includeSystem ? 1 : 0);
    log.LogDataLong("ignoreAccessDenied", m_zipSystem->m_ignoreAccessDenied ? 1 : 0);
    if (fp.notFound) {
        log.LogError("File or directory not found.");
        return false;
    }
    _vnFileList2 fl;
    fl.put_Recurse(recurse);
    fl.put_ArchiveOnly(archiveOnly);
    fl.put_IncludeHidden(includeHidden);
    fl.put_IncludeSystem(includeSystem);
    fl.setBaseDir(fp.baseDir);
    fl.setPattern(fp.filePart);
    fl.put_CollectLeftOut(true);
    fl.put_PassOverUnreadable(true);
    ExtPtrArraySb mustMatch, mustNotMatch;
    ProgressMonitorPtr pmp(progress, static_cast<uint32_t>(m_heartbeatMs), static_cast<uint32_t>(m_percentDoneScale), 0);
    if (!fl.addFiles(mustMatch, mustNotMatch, m_excludedDirs, pmp.getPm(), log)) {
        log.LogError("Failed to add files.");
        return false;
    }
    // A ZIP member is a file or a directory: links (never followed),
    // FIFOs, devices, sockets and folders that cannot be listed stay out,
    // each named here, and the call reports that the tree is not whole.
    int leftOut = 0;
    StringBuffer rule;
    for (int i = 0; i < fl.leftOut().getSize(); ++i) {
        StringBuffer* p = fl.leftOut().sbAt(i);
        if (!p)
            continue;
        if (!LocalEntry::leftOutRule(p->getString(), rule))
            rule.setString("cannot be read");
        LocalEntry::logLeftOut(log, *p, rule.getString());
        ++leftOut;
    }
    if (m_exclusions.getSize() == 0) {
        log.LogInfo("No exclusion patterns.");
    } else {
        LogContextExitor ectx(log, "Exclusions");
        for (int i = 0; i < m_exclusions.getSize(); ++i)
            if (XString* x = m_exclusions.xsAt(i))
                log.LogDataX("exclusionPattern", *x);
    }
    const bool discard = m_zipSystem->m_discardPaths;
    XString name, rel, full, entryName, last;
    for (fl.reset(); fl.hasMoreFiles(); fl.advanceFileListPosition()) {
        const bool isDir = fl.isDirectory();
        if (isDir && discard)
            continue;
        fl.getFilenameUtf8(name);
        fl.getRelativeFilenameUtf8(rel);
        fl.getFullFilenameUtf8(full);
        if (exclude2(rel, log))
            continue;
        // The file is read when the archive is written; one that cannot be
        // read now is named and left out here.
        if (!isDir && LocalEntry::unreadableRule(full.getUtf8(), false, rule)) {
            LocalEntry::logLeftOut(log, full, rule.getString());
            ++leftOut;
            continue;
        }
        const long long size = isDir ? 0 : fl.getFileSize64();
        if (progress) {
            bool skip = false;
            if (isDir)
                progress->pevZipDirToBeAdded(full.getUtf8(), skip);
            else
                progress->pevZipToBeAdded(full.getUtf8(), size, skip);
            if (skip)
                continue;
        }
        if (discard) {
            finalPart(rel, last);
            _vnFilePath::CombineDirAndFilepath(fp.inZipBase, last, entryName);
        } else {
            _vnFilePath::CombineDirAndFilepath(fp.inZipBase, rel, entryName);
        }
        ZipEntryFile* e = ZipEntryFile::createFileZipEntryUtf8(m_zipSystem, m_zipId, isDir, entryName, full, log);
        if (!e || !m_zipSystem->insertZipEntry2(e))
            return false;
        ++count;
        if (!isDir && progress) {
            bool abort = false;
            progress->pevZipFileAdded(full.getUtf8(), size, abort);
            progress->pevProgressInfo("fileAdded", full.getUtf8());
            if (abort)
                break;
        }
    }
    log.LogDataLong("numAdded", count);
    if (leftOut > 0) {
        LocalEntry::logIncomplete(log, leftOut);
        return false;
    }
    return true;
}

bool ClsZip::AppendFiles(XString& pattern, bool recurse, ProgressEvent* progress)
{
    return AppendFilesEx(pattern, recurse, false, false, true, true, progress);
}

bool ClsZip::AppendFilesEx(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                           bool includeSystem, ProgressEvent* progress)
{
    return runMethod("AppendFilesEx", [&](LogBase& log) {
        if (progress) {
            progress->pevZipAddFilesBegin();
            progress->pevProgressInfo("addFilesBegin", "addFilesBegin");
        }
        int count = 0;
        bool ok = appendFilesEx3(pattern, recurse, saveExtraPath, archiveOnly, includeHidden, includeSystem, progress,
                                 count, log);
        if (progress) {
            progress->pevZipAddFilesEnd();
            progress->pevProgressInfo("addFilesEnd", "addFilesEnd");
        }
        return ok;
    });
}

bool ClsZip::AppendMultiple(ClsStringArray& patterns, bool recurse, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AppendMultiple");
    if (progress) {
        progress->pevZipAddFilesBegin();
        progress->pevProgressInfo("addFilesBegin", "addFilesBegin");
    }
    bool all = true;
    int total = 0;
    const int n = patterns.get_Count();
    XString pat;
    for (int i = 0; i < n; ++i) {
        pat.clear();
        if (!patterns.GetString(i, pat))
            continue;
        int count = 0;
        if (appendFilesEx3(pat, recurse, false, false, true, true, progress, count, m_log))
            total += count;
        else
            all = false;
    }
    m_log.LogDataLong("totalNumFilesAdded", total);
    if (progress) {
        progress->pevZipAddFilesEnd();
        progress->pevProgressInfo("addFilesEnd", "addFilesEnd");
    }
    return all;
}

bool ClsZip::appendOneFileOrDir(XString& path, bool saveExtraPath, ProgressEvent* progress, LogBase& log)
{
    LogContextExitor ctx(log, "appendOneFileOrDir");
    FilePattern fp;
    parseFilePattern(path, saveExtraPath, fp, log);
    log.LogDataX("FileNameOrDir", path);
    log.LogDataSb("AppendFromDir", m_appendFromDir);
    log.LogDataSb("PathPrefix", m_zipSystem->m_pathPrefix);
    log.LogDataX("BaseDir", fp.baseDir);
    log.LogDataX("InzipBase", fp.inZipBase);
    log.LogDataX("FullFilePath", fp.fullPath);
    log.LogDataX("FilenamePart", fp.filePart);
    log.LogDataLong("IsSpecificFile", fp.singleFile ? 1 : 0);
    if (fp.notFound) {
        XString cwd;
        FileSys::getCurrentDirLinux(cwd);
        log.LogDataX("currentWorkingDirectory", cwd);
        log.LogError("File or directory not found.");
        return false;
    }
    XString part, name;
    part.copyFromX(fp.filePart);
    part.removeCharOccurances('*');
    _vnFilePath::CombineDirAndFilename(fp.inZipBase, part, name);
    if (fp.singleFile)
        return appendOneFile(name, fp.fullPath, progress, log);
    log.LogInfo("Appending directory...");
    ZipEntryFile* e = ZipEntryFile::createNewDirEntryUtf8(m_zipSystem, m_zipId, name.getUtf8(), log);
    return e && m_zipSystem->insertZipEntry2(e);
}

bool ClsZip::AppendOneFileOrDir(XString& path, bool saveExtraPath, ProgressEvent* progress)
{
    return runMethod("AppendOneFileOrDir",
                     [&](LogBase& log) { return appendOneFileOrDir(path, saveExtraPath, progress, log); });
}

// ---------------------------------------------------------------------------
// from memory

ClsZipEntry* ClsZip::appendData2(const char*, XString& name, const unsigned char* data, unsigned int n, LogBase& log)
{
    if (name.isEmpty()) {
        log.LogError("No filename was provided");
        return nullptr;
    }
    ZipEntryData* e = ZipEntryData::createDataZipEntryUtf8(m_zipSystem, m_zipId, name.getUtf8(), data, n, log);
    if (!e || !m_zipSystem->insertZipEntry2(e))
        return nullptr;
    return ClsZipEntry::createNewZipEntry(m_zipSystem, e->getEntryId(),
                                          static_cast<uint32_t>(m_zipSystem->numZipEntries() - 1));
}

ClsZipEntry* ClsZip::AppendData(XString& name, const DataBuffer& data)
{
    return runMethod("AppendData",
                     [&](LogBase& log) { return appendData2("AppendData", name, data.getData2(), data.getSize(), log); });
}

ClsZipEntry* ClsZip::AppendString(XString& name, XString& text)
{
    return runMethod("AppendString", [&](LogBase& log) {
        const StringBuffer& u = text.getUtf8Sb();
        return appendData2("AppendString", name, reinterpret_cast<const unsigned char*>(u.getString()), u.getSize(),
                           log);
    });
}

ClsZipEntry* ClsZip::AppendString2(XString& name, XString& text, XString& charset)
{
    return runMethod("AppendString2", [&](LogBase& log) -> ClsZipEntry* {
        _vnCharset cs;
        cs.setByName(charset.getUtf8());
        DataBuffer bytes;
        if (!ClsBase::prepInputString(cs, text, bytes, true, true, false, log))
            return nullptr;
        return appendData2("AppendString2", name, bytes.getData2(), bytes.getSize(), log);
    });
}

ClsZipEntry* ClsZip::appendDeflated(const char*, XString& name, DataBuffer& deflated, LogBase& log)
{
    ZipEntryData* e = ZipEntryData::createCompressedZipEntryUtf8(m_zipSystem, m_zipId, name.getUtf8(),
                                                                 deflated.getData2(), deflated.getSize(), log);
    if (!e || !m_zipSystem->insertZipEntry2(e))
        return nullptr;
    return ClsZipEntry::createNewZipEntry(m_zipSystem, e->getEntryId(),
                                          static_cast<uint32_t>(m_zipSystem->numZipEntries() - 1));
}

ClsZipEntry* ClsZip::AppendCompressed(XString& name, const DataBuffer& data)
{
    return runMethod("AppendCompressed", [&](LogBase& log) -> ClsZipEntry* {
        if (name.isEmpty()) {
            log.LogError("No filename was provided.");
            return nullptr;
        }
        return appendDeflated("AppendCompressed", name, DataBufferView(data), log);
    });
}

ClsZipEntry* ClsZip::AppendBase64(XString& name, XString& data)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AppendBase64");
    if (name.isEmpty()) {
        m_log.LogError("No filename was provided");
        return nullptr;
    }
    const StringBuffer& text = data.getUtf8Sb();
    unsigned int n = 0;
    unsigned char* raw = ContentCoding::decodeBase64(text.getString(), text.getSize(), &n);
    if (!raw) {
        m_log.LogError("Base64 data is invalid");
        return nullptr;
    }
    DataBuffer bytes;
    bytes.takeData(raw, n);
    if (n == 0) {
        m_log.LogError("Base64 data size is 0");
        return nullptr;
    }
    ClsZipEntry* e = appendDeflated("AppendBase64", name, bytes, m_log);
    logSuccessFailure(e != nullptr);
    return e;
}

ClsZipEntry* ClsZip::AppendHex(XString& name, XString& data)
{
    return runMethod("AppendHex", [&](LogBase& log) -> ClsZipEntry* {
        if (name.isEmpty()) {
            log.LogError("No filename was provided");
            return nullptr;
        }
        DataBuffer bytes;
        data.getUtf8Sb().hexStringToBinary(bytes);
        return appendDeflated("AppendHex", name, bytes, log);
    });
}

ClsZipEntry* ClsZip::AppendNew(XString& name)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AppendNew");
    ZipEntryData* e = ZipEntryData::createDataZipEntryUtf8(m_zipSystem, m_zipId, name.getUtf8(), nullptr, 0, m_log);
    if (!e || !m_zipSystem->insertZipEntry2(e))
        return nullptr;
    return ClsZipEntry::createNewZipEntry(m_zipSystem, e->getEntryId(),
                                          static_cast<uint32_t>(m_zipSystem->numZipEntries() - 1));
}

ClsZipEntry* ClsZip::InsertNew(XString& name, int)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "InsertNew");
    if (name.isEmpty()) {
        m_log.LogError("empty filename");
        return nullptr;
    }
    ZipEntryData* e = ZipEntryData::createDataZipEntryUtf8(m_zipSystem, m_zipId, name.getUtf8(), nullptr, 0, m_log);
    if (!e || !m_zipSystem->insertZipEntry2(e))
        return nullptr;
    return ClsZipEntry::createNewZipEntry(m_zipSystem, e->getEntryId(),
                                          static_cast<uint32_t>(m_zipSystem->numZipEntries() - 1));
}

ClsZipEntry* ClsZip::AppendNewDir(XString& name)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AppendNewDir");
    ZipEntryFile* e = ZipEntryFile::createNewDirEntryUtf8(m_zipSystem, m_zipId, name.getUtf8(), m_log);
    if (!e || !m_zipSystem->insertZipEntry2(e))
        return nullptr;
    return ClsZipEntry::createNewZipEntry(m_zipSystem, e->getEntryId(),
                                          static_cast<uint32_t>(m_zipSystem->numZipEntries() - 1));
}

// ---------------------------------------------------------------------------
// another archive, deletion

bool ClsZip::AppendZip(XString& path)
{
    return runMethod("AppendZip", [&](LogBase& log) {
        log.LogDataX("zipPath", path);
        ClsZip* other = new (std::nothrow) ClsZip();
        if (!other)
            return false;
        other->useZipSystem(m_zipSystem);
        if (!other->openZip(path, false, nullptr, log)) {
            log.LogError("Failed to open zip.");
            other->decRefCount();
            return false;
        }
        m_zipSystem->addZip(other);
        other->decRefCount();
        return true;
    });
}

bool ClsZip::DeleteEntry(ClsZipEntry& entry)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "DeleteEntry");
    const uint32_t id = static_cast<uint32_t>(entry.get_EntryID());
    m_log.LogDataUint32("entryId", id);
    if (m_zipSystem->removeZipEntry2(id, 0)) {
        m_log.LogInfo("Deleted entry.");
        return true;
    }
    m_log.LogInfo("Nothing deleted.");
    return false;
}

// ---------------------------------------------------------------------------
// lists and the compression level

void ClsZip::SetExclusions(ClsStringArray& patterns)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SetExclusions");
    m_exclusions.removeAllObjects();
    const int n = patterns.get_Count();
    for (int i = 0; i < n; ++i) {
        XString* x = XString::createNewObject();
        if (!x)
            return;
        patterns.GetString(i, *x);
        x->replaceChar('\\', '/');
        m_log.LogDataX("exclusion", *x);
        m_exclusions.appendXs(x);
    }
}

ClsStringArray* ClsZip::GetExclusions()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetExclusions");
    ClsStringArray* sa = ClsStringArray::createNewCls();
    if (!sa)
        return nullptr;
    m_log.LogDataLong("numExclusions", m_exclusions.getSize());
    for (int i = 0; i < m_exclusions.getSize(); ++i) {
        if (XString* x = m_exclusions.xsAt(i)) {
            m_log.LogDataX("exclusion", *x);
            sa->appendUtf8(x->getUtf8());
        }
    }
    return sa;
}

void ClsZip::ExcludeDir(XString& name)
{
    CritSecExitor lock(this);
    XString* x = XString::createNewObject();
    if (!x)
        return;
    XString t;
    t.copyFromX(name);
    t.trim();
    _vnFilePath::GetFinalFilenamePart(t, *x);
    m_excludedDirs.appendXs(x);
}

void ClsZip::AddNoCompressExtension(XString& ext)
{
    CritSecExitor lock(this);
    m_zipSystem->addNoCompressExtension(ext.getUtf8());
}

void ClsZip::RemoveNoCompressExtension(XString& ext)
{
    CritSecExitor lock(this);
    m_zipSystem->removeNoCompressExtension(ext.getUtf8());
}

bool ClsZip::IsNoCompressExtension(XString& ext)
{
    CritSecExitor lock(this);
    return m_zipSystem->isNoCompressExtension(ext.getUtf8());
}

void ClsZip::SetCompressionLevel(int level)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SetCompressionLevel");
    m_log.LogDataLong("level", level);
    if (level < 0)
        level = 0;
    if (level > 9)
        level = 9;
    m_zipSystem->m_compressionLevel = static_cast<uint32_t>(level);
    const int n = m_zipSystem->numZipEntries();
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (!e)
            continue;
        e->_put_CompressionLevel(level);
        if (level == 0)
            e->_put_CompressionMethod(0);
    }
}
