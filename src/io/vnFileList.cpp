#include "io/vnFileList.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/ExtPtrArrayXs.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/clsBaseHolder.h"
#include "io/FileSys.h"
#include "io/vnFileList2.h"
#include "io/vnFileObject.h"
#include "io/vnFilePath.h"
#include "util/ClsStringArray.h"

_vnFileList::_vnFileList()
{
    m_appendFromDir.setFromUtf8(".");
    m_entries.m_ownsObjects = true;
}

_vnFileList::~_vnFileList()
{
    m_entries.removeAllObjects();
}

void _vnFileList::put_AppendFromDirUtf8(const char* dir)
{
    m_appendFromDir.setFromUtf8(dir ? dir : "");
}

void _vnFileList::splitPatterns(XString& prop, ExtPtrArraySb& out)
{
    if (prop.isEmpty())
        return;
    StringBuffer sb(prop.getUtf8());
    // A ';' inside double quotes or after a backslash belongs to the pattern.
    sb.split(out, ';', true, true);
}

// ---- listings ----

namespace {

ClsStringArray* newUniqueArray()
{
    ClsStringArray* sa = ClsStringArray::createNewCls();
    if (sa)
        sa->put_Unique(true);
    return sa;
}

void appendAll(ClsStringArray& sa, ExtPtrArraySb& paths)
{
    int n = paths.getSize();
    for (int i = 0; i < n; ++i) {
        const char* p = paths.strAt(i);
        if (p)
            sa.appendUtf8(p);
    }
}

}  // namespace

ClsStringArray* _vnFileList::getFilesInDirectory_2(XString& pattern, LogBase& log)
{
    ClsStringArray* sa = newUniqueArray();
    if (!sa)
        return nullptr;
    ExtPtrArraySb mustMatch, mustNotMatch, paths;
    mustMatch.m_ownsObjects = true;
    mustNotMatch.m_ownsObjects = true;
    paths.m_ownsObjects = true;
    splitPatterns(m_mustMatch, mustMatch);
    splitPatterns(m_mustNotMatch, mustNotMatch);
    if (_vnFileList2::getFilesInDirectory(m_appendFromDir, pattern, mustMatch, mustNotMatch, paths, log))
        appendAll(*sa, paths);
    return sa;
}

ClsStringArray* _vnFileList::getDirsInDirectory_2(XString& pattern, LogBase& log)
{
    ClsStringArray* sa = newUniqueArray();
    if (!sa)
        return nullptr;
    ExtPtrArraySb paths;
    paths.m_ownsObjects = true;
    if (_vnFileList2::getDirsInDirectory(m_appendFromDir, pattern, paths, log))
        appendAll(*sa, paths);
    return sa;
}

// ---- tree size ----

namespace {

// The heartbeat abort check. A tick count that went backwards (it wraps
// about every 49.7 days) is only noted.
class AbortPacer {
public:
    AbortPacer(ProgressEvent* ev, unsigned int heartbeatMs)
        : m_ev(ProgressEvent::isValidPev(ev) ? ev : nullptr), m_heartbeatMs(heartbeatMs),
          m_noted(Psdk::getTickCount())
    {
    }

    // True when the application asked to stop.
    bool check(bool& aborted)
    {
        if (!m_ev || m_heartbeatMs == 0)
            return false;
        uint32_t now = Psdk::getTickCount();
        if (now <= m_noted) {
            m_noted = now;
            return false;
        }
        if (now - m_noted <= m_heartbeatMs)
            return false;
        m_ev->pevAbortCheck(aborted);
        m_noted = Psdk::getTickCount();
        return aborted;
    }

private:
    ProgressEvent* m_ev;
    unsigned int m_heartbeatMs;
    uint32_t m_noted;
};

void withFinalSlash(StringBuffer& sb)
{
    if (sb.lastChar() != '/')
        sb.appendChar('/');
}

}  // namespace

bool _vnFileList::treeSize(XString& rootDir, bool recurse, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch,
                           long long& totalBytes, unsigned int& numFiles, unsigned int& numDirs,
                           ProgressEvent* progress, unsigned int heartbeatMs, bool& aborted, LogBase& log)
{
    LogContextExitor ctx(log, "treeSize");
    aborted = false;
    totalBytes = 0;
    numFiles = 0;
    numDirs = 0;

    StringBuffer root(rootDir.getUtf8());
    root.trim2();
    root.replaceCharUtf8('\\', '/');
    // An empty root names no directory; adding the final "/" would make it
    // the root of the whole file system.
    if (root.getSize() == 0)
        return true;
    withFinalSlash(root);

    _vnFileList list;
    ClsStringArray* pending = ClsStringArray::createNewCls();
    if (!pending)
        return false;
    _clsBaseHolder holder;
    holder.setClsBasePtr(pending);
    if (!pending->appendUtf8(root.getString()))
        return false;

    AbortPacer pacer(progress, heartbeatMs);
    XString star("*");
    XString dir;
    XString name;
    StringBuffer sub;

    while (pending->get_Count() > 0) {
        if (pacer.check(aborted))
            return false;

        // Last in, first out: depth first, holding only the pending paths.
        int last = pending->get_Count() - 1;
        pending->getString(last, dir);
        pending->removeAt(last);
        list.put_AppendFromDir(dir);

        ClsStringArray* files = list.getFilesInDirectory_2(star, log);
        if (files) {
            int n = files->get_Count();
            numFiles += (unsigned int)n;
            for (int i = 0; i < n; ++i) {
                const char* path = files->getStringUtf8(i);
                if (!path)
                    continue;
                XString xp(path);
                _vnFilePath::GetFinalFilenamePart(xp, name);
                StringBuffer nameSb(name.getUtf8());
                if (mustMatch.getSize() != 0 && !vnMatchesAny(nameSb, mustMatch, false))
                    continue;
                if (mustNotMatch.getSize() != 0 && vnMatchesAny(nameSb, mustNotMatch, false))
                    continue;
                bool ok = false;
                long long sz = FileSys::fileSizeUtf8_64(path, nullptr, ok);
                if (ok)
                    totalBytes += sz;
            }
            files->deleteSelf();
        }

        if (pacer.check(aborted))
            return false;

        if (!recurse)
            continue;
        ClsStringArray* dirs = list.getDirsInDirectory_2(star, log);
        if (!dirs)
            continue;
        int n = dirs->get_Count();
        numDirs += (unsigned int)n;
        for (int i = 0; i < n; ++i) {
            const char* path = dirs->getStringUtf8(i);
            if (!path)
                continue;
            // Not trimmed: the path comes from the file system, and a name
            // may end in a blank.
            sub.setString(path);
            sub.replaceCharUtf8('\\', '/');
            withFinalSlash(sub);
            pending->appendUtf8(sub.getString());
        }
        dirs->deleteSelf();
    }
    return true;
}

// ---- collecting entries ----

void _vnFileList::parseFilePattern(XString& pattern, bool wantRelative, XString& baseDir, XString& relativeDir,
                                   XString& filePart, XString& fullPath, bool& isDirectory, bool& isExistingFile,
                                   LogBase& log)
{
    baseDir.clear();
    relativeDir.clear();
    filePart.clear();
    fullPath.clear();
    isDirectory = false;
    isExistingFile = false;

    StringBuffer pat(pattern.getUtf8());
    bool relative = !_vnFilePath::IsAbsolutePath(pat.getString());
    if (relative && !m_appendFromDir.isEmpty()) {
        XString fromDir;
        _vnFilePath::GetFullPathname(m_appendFromDir, fromDir);
        _vnFilePath::CombineDirAndFilepath(fromDir, pattern, fullPath);
    } else {
        _vnFilePath::GetFullPathname(pattern, fullPath);
    }

    if (!pat.containsChar('*') && !pat.containsChar('?')) {
        bool statFailed = false;
        if (FileSys::IsExistingDirectory(fullPath, statFailed, &log)) {
            isDirectory = true;
            baseDir.copyFromX(fullPath);
            if (wantRelative) {
                relativeDir.copyFromX(fullPath);
                _vnFilePath::AbsoluteToRelative(relativeDir);
            }
            filePart.setFromUtf8("*");
            return;
        }
        bool undecided = false;
        if (FileSys::fileExistsX(fullPath, undecided, &log)) {
            log.LogDataX("fileExists", fullPath);
            isExistingFile = true;
        }
    }

    _vnFilePath::GetFinalFilenamePart(pattern, filePart);
    baseDir.copyFromX(fullPath);
    _vnFilePath::RemoveFilenamePart(baseDir);
    if (relative) {
        relativeDir.copyFromX(pattern);
        _vnFilePath::RemoveFilenamePart(relativeDir);
    }
}

bool _vnFileList::addEntry(XString& diskPath, XString& archivePath, bool isDirectory, bool explicitEntry)
{
    _vnFileObject* fo = _vnFileObject::createNewObject();
    if (!fo)
        return false;
    fo->m_diskPath.copyFromX(diskPath);
    fo->m_archivePath.copyFromX(archivePath);
    fo->m_isDirectory = isDirectory;
    fo->m_explicitEntry = explicitEntry;
    if (!m_entries.appendObject(fo)) {
        VornObject::deleteObject(fo);
        return false;
    }
    return true;
}

bool _vnFileList::appendFile(XString& fileOrDirName, LogBase& log)
{
    LogContextExitor ctx(log, "fileList_appendFile");
    log.LogDataX("FileOrDirName", fileOrDirName);

    XString baseDir, relativeDir, filePart, fullPath;
    bool isDirectory = false, isExistingFile = false;
    parseFilePattern(fileOrDirName, false, baseDir, relativeDir, filePart, fullPath, isDirectory,
                     isExistingFile, log);
    if (isExistingFile) {
        XString archivePath;
        _vnFilePath::CombineDirAndFilename(relativeDir, filePart, archivePath);
        if (!addEntry(fullPath, archivePath, false, false))
            log.MemoryAllocFailed(1, sizeof(_vnFileObject));
        return true;
    }
    if (isDirectory) {
        if (!addEntry(fullPath, relativeDir, true, false))
            log.MemoryAllocFailed(2, sizeof(_vnFileObject));
        return true;
    }
    log.LogError("File or directory not found");
    return false;
}

bool _vnFileList::appendDirEntry(XString& path, LogBase& log)
{
    LogContextExitor ctx(log, "appendDirEntry");
    log.LogDataX("path", path);
    XString full;
    _vnFilePath::GetFullPathname(path, full);
    if (!addEntry(full, path, true, true))
        log.MemoryAllocFailed(3, sizeof(_vnFileObject));
    return true;
}

int _vnFileList::appendFilesEx_2(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly,
                                 bool includeHidden, bool includeSystem, LogBase& log)
{
    LogContextExitor ctx(log, "appendFilesEx");
    log.LogDataX("FilePattern", pattern);
    log.LogDataLong("Recurse", recurse ? 1 : 0);
    log.LogDataLong("SaveExtraPath", saveExtraPath ? 1 : 0);
    log.LogDataLong("ArchiveOnly", archiveOnly ? 1 : 0);
    log.LogDataLong("IncludeHidden", includeHidden ? 1 : 0);
    log.LogDataLong("IncludeSystem", includeSystem ? 1 : 0);

    XString baseDir, relativeDir, filePart, fullPath;
    bool isDirectory = false, isExistingFile = false;
    parseFilePattern(pattern, false, baseDir, relativeDir, filePart, fullPath, isDirectory, isExistingFile,
                     log);
    if (isExistingFile) {
        XString archivePath;
        _vnFilePath::CombineDirAndFilename(relativeDir, filePart, archivePath);
        if (!addEntry(fullPath, archivePath, false, false))
            log.MemoryAllocFailed(4, sizeof(_vnFileObject));
        return 1;
    }
    if (isDirectory) {
        XString empty;
        if (!addEntry(fullPath, empty, true, false))
            log.MemoryAllocFailed(5, sizeof(_vnFileObject));
        return 1;
    }

    _vnFileList2 walk;
    walk.put_ArchiveOnly(archiveOnly);
    walk.put_IncludeHidden(includeHidden);
    walk.put_IncludeSystem(includeSystem);
    walk.setBaseDir(baseDir);
    walk.setPattern(filePart);
    walk.put_Recurse(recurse);
    ExtPtrArraySb mustMatch, mustNotMatch;
    mustMatch.m_ownsObjects = true;
    mustNotMatch.m_ownsObjects = true;
    splitPatterns(m_mustMatch, mustMatch);
    splitPatterns(m_mustNotMatch, mustNotMatch);
    ExtPtrArrayXs noExcluded;
    if (!walk.addFiles(mustMatch, mustNotMatch, noExcluded, nullptr, log)) {
        log.LogError("Failed to add files, source directory may not exist.");
        return 0;
    }

    int count = 0;
    XString disk, rel;
    for (walk.reset(); walk.hasMoreFiles(); walk.advanceFileListPosition()) {
        walk.getFullFilenameUtf8(disk);
        walk.getRelativeFilenameUtf8(rel);
        if (!addEntry(disk, rel, walk.isDirectory(), false))
            log.MemoryAllocFailed(6, sizeof(_vnFileObject));
        ++count;
    }
    return count;
}

int _vnFileList::appendFiles_2(XString& pattern, bool recurse, LogBase& log)
{
    return appendFilesEx_2(pattern, recurse, false, false, true, true, log);
}

// ---- per-entry accessors ----

_vnFileObject* _vnFileList::entryAt(int i) const
{
    VornObject* o = m_entries.elementAt(i);
    if (!o || !o->isValidObject())
        return nullptr;
    return static_cast<_vnFileObject*>(o);
}

bool _vnFileList::get_ArchivePath(int i, XString& out)
{
    _vnFileObject* fo = entryAt(i);
    if (!fo)
        return false;
    return out.copyFromX(fo->m_archivePath);
}

bool _vnFileList::put_ArchivePath(int i, XString& value)
{
    _vnFileObject* fo = entryAt(i);
    if (!fo)
        return false;
    return fo->m_archivePath.copyFromX(value);
}

bool _vnFileList::get_DiskPath(int i, XString& out)
{
    _vnFileObject* fo = entryAt(i);
    if (!fo)
        return false;
    return out.copyFromX(fo->m_diskPath);
}

bool _vnFileList::get_IsOnDisk(int i)
{
    _vnFileObject* fo = entryAt(i);
    return fo && !fo->m_explicitEntry;
}

bool _vnFileList::get_IsDirectory(int i)
{
    _vnFileObject* fo = entryAt(i);
    return fo && (fo->m_isDirectory || fo->m_explicitEntry);
}

bool _vnFileList::get_Data(int i, DataBuffer& out)
{
    _vnFileObject* fo = entryAt(i);
    if (!fo)
        return false;
    return out.append(fo->m_data);
}

bool _vnFileList::stringReplace(XString& from, XString& to)
{
    if (from.isEmpty())
        return true;
    int n = m_entries.getSize();
    for (int i = 0; i < n; ++i) {
        _vnFileObject* fo = entryAt(i);
        if (fo)
            fo->m_archivePath.replaceAllOccurancesUtf8(from.getUtf8(), to.getUtf8());
    }
    return true;
}
