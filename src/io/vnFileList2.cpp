#include "io/vnFileList2.h"

#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <vector>

#include "core/ExtPtrArrayXs.h"
#include "core/StringBuffer.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "frame/vnQueue.h"
#include "io/FileSys.h"
#include "io/LocalEntry.h"
#include "io/vnFilePath.h"
#include "io/vnFindFile.h"

namespace {

// The part after the last "/" or backslash.
const char* finalPart(const char* path)
{
    const char* p = path;
    for (const char* q = path; *q; ++q)
        if (*q == '/' || *q == '\\')
            p = q + 1;
    return p;
}

bool isExcluded(XString& dir, ExtPtrArrayXs& excludedDirs)
{
    int n = excludedDirs.getSize();
    if (n == 0)
        return false;
    const char* name = finalPart(dir.getUtf8());
    for (int i = 0; i < n; ++i) {
        XString* ex = excludedDirs.xsAt(i);
        if (ex && ex->equalsIgnoreCaseUtf8(name))
            return true;
    }
    return false;
}

// dir + "/" + the name as stored on disk. Unlike the general path join, the
// directory is not trimmed: it came from the file system (or the caller's
// own opendir), and a name ending in a blank must keep it.
void joinEntry(const char* dir, const char* rawName, StringBuffer& out)
{
    out.clear();
    if (dir && *dir) {
        out.append(dir);
        if (out.lastChar() != '/')
            out.appendChar('/');
    }
    out.append(rawName);
}

void drainQueue(_vnQueue& q)
{
    while (q.hasObjects())
        VornObject::deleteObject(q.pop());
}

}  // namespace

_vnFileList2::_vnFileList2()
    : m_dirsOnly(false), m_baseDirSet(false), m_recurse(false), m_archiveOnly(false),
      m_includeHidden(true), m_includeSystem(true), m_noFollowBase(false),
      m_collectLeftOut(false), m_passOverUnreadable(false), m_cursor(0)
{
    m_entries.m_ownsObjects = true;
    m_leftOut.m_ownsObjects = true;
    FileSys::getCurrentDirLinux(m_baseDir);
}

_vnFileList2::~_vnFileList2()
{
    clearFileList();
}

void _vnFileList2::setPattern(XString& pattern)
{
    m_pattern.copyFromX(pattern);
}

void _vnFileList2::setPatternUtf8(const char* pattern)
{
    m_pattern.setFromUtf8(pattern ? pattern : "");
}

void _vnFileList2::setBaseDir(XString& dir)
{
    m_baseDir.copyFromX(dir);
    m_baseDirSet = true;
}

bool _vnFileList2::addFiles(ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch, ExtPtrArrayXs& excludedDirs,
                            ProgressMonitor* pm, LogBase& log)
{
    return addFilesMax(0, mustMatch, mustNotMatch, excludedDirs, pm, log);
}

bool _vnFileList2::addFilesMax(int, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch,
                               ExtPtrArrayXs& excludedDirs, ProgressMonitor*, LogBase& log)
{
    LogContextExitor ctx(log, "addFilesMax");
    if (m_pattern.isEmpty())
        m_pattern.setFromUtf8("*.*");
    if (!m_baseDirSet)
        FileSys::getCurrentDirLinux(m_baseDir);
    return walk(mustMatch, mustNotMatch, excludedDirs, log);
}

bool _vnFileList2::appendEntry(char type, const StringBuffer& fullPath, LogBase& log)
{
    StringBuffer* sb = StringBuffer::createNewSB();
    if (!sb || !sb->appendChar(type) || !sb->append(fullPath) || !m_entries.appendSb(sb)) {
        if (sb)
            StringBuffer::deleteSb(sb);
        log.MemoryAllocFailed(1, fullPath.getSize() + 1);
        return false;
    }
    return true;
}

bool _vnFileList2::walk(ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch, ExtPtrArrayXs& excludedDirs,
                        LogBase& log)
{
    LogContextExitor ctx(log, "addDirNonRecursive2");

    _vnQueue queue;
    XString* first = m_baseDir.cloneX();
    if (!first || !queue.push(first)) {
        VornObject::deleteObject(first);
        log.MemoryAllocFailed(2, m_baseDir.getSizeUtf8());
        return false;
    }

    const char* pattern = m_pattern.getUtf8();
    bool havePattern = *pattern != '\0';
    bool isBase = true;
    _vnFindFile ff;
    ff.setReportOthers(m_collectLeftOut);
    StringBuffer full;

    while (queue.hasObjects()) {
        std::unique_ptr<XString, void (*)(XString*)> dir(static_cast<XString*>(queue.pop()),
                                                         [](XString* x) { VornObject::deleteObject(x); });
        bool base = isBase;
        isBase = false;
        if (!dir)
            continue;
        if (isExcluded(*dir, excludedDirs))
            continue;
        // Directories the walk found itself are opened without following a
        // link, so a directory replaced by a link meanwhile cannot lead the
        // walk out of the tree.
        if (!ff.ffOpenDir2(*dir, !base || m_noFollowBase, log)) {
            if (!base && m_collectLeftOut && m_passOverUnreadable) {
                m_leftOut.appendString(dir->getUtf8());
                continue;
            }
            drainQueue(queue);
            return false;
        }
        const char* dirPath = dir->getUtf8();

        bool unused = false;
        for (bool more = ff.hasCurrentEntry(); more; more = ff.ffNextDirEntry2(unused, log)) {
            const char* name = ff.getRawFilename();
            if (!name)
                break;
            if (name[0] == '.' && !m_includeHidden)
                continue;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                continue;
            bool isDir = ff.isDirectory();
            if (!isDir && m_dirsOnly)
                continue;
            if (isDir && !m_dirsOnly && !m_recurse)
                continue;
            if (!isDir) {
                if (havePattern && !wildcardMatch(name, pattern, false))
                    continue;
                if (mustMatch.getSize() != 0 || mustNotMatch.getSize() != 0) {
                    StringBuffer nameSb(name);
                    if (mustMatch.getSize() != 0 && !vnMatchesAny(nameSb, mustMatch, false))
                        continue;
                    if (mustNotMatch.getSize() != 0 && vnMatchesAny(nameSb, mustNotMatch, false))
                        continue;
                }
            }
            joinEntry(dirPath, name, full);
            if (ff.isOther()) {
                m_leftOut.appendString(full.getString());
                continue;
            }
            if (isDir && m_recurse && m_collectLeftOut && m_passOverUnreadable) {
                StringBuffer rule;
                if (LocalEntry::unreadableRule(full.getString(), true, rule)) {
                    m_leftOut.appendString(full.getString());
                    continue;
                }
            }
            if (!appendEntry(isDir ? 'd' : 'r', full, log)) {
                drainQueue(queue);
                return false;
            }
            if (m_recurse && isDir) {
                XString* sub = XString::createNewObject();
                if (!sub || !sub->appendSbUtf8(full) || !queue.push(sub)) {
                    VornObject::deleteObject(sub);
                    log.MemoryAllocFailed(3, full.getSize());
                    drainQueue(queue);
                    return false;
                }
            }
        }
        ff.ffCloseDir2();
    }
    return true;
}

// ---- cursor ----

bool _vnFileList2::advanceFileListPosition()
{
    ++m_cursor;
    return m_cursor < m_entries.getSize();
}

void _vnFileList2::clearFileList()
{
    m_entries.removeAllSbs();
    m_cursor = 0;
}

const char* _vnFileList2::currentPath() const
{
    const char* s = m_entries.strAt(m_cursor);
    if (!s || !*s)
        return nullptr;
    return s + 1;
}

bool _vnFileList2::isDirectory() const
{
    const char* s = m_entries.strAt(m_cursor);
    return s && s[0] == 'd';
}

void _vnFileList2::getFullFilenameUtf8(XString& out) const
{
    out.clear();
    const char* p = currentPath();
    if (p)
        out.setFromUtf8(p);
}

void _vnFileList2::getFilenameUtf8(XString& out) const
{
    out.clear();
    const char* p = currentPath();
    if (p)
        FileSys::getFinalFilenamePartLinuxUtf8(p, out);
}

// Only the leading base directory is cut: removing its text wherever it
// occurs would also cut a subdirectory of the same name deeper down (and a
// base of "/" would lose every separator).
void _vnFileList2::getRelativeFilenameUtf8(XString& out)
{
    out.clear();
    const char* p = currentPath();
    if (!p)
        return;
    if (!m_baseDirSet) {
        out.setFromUtf8(p);
        return;
    }
    StringBuffer base(m_baseDir.getUtf8());
    StringBuffer full(p);
    if (base.getSize() != 0 && full.beginsWith(base.getString())) {
        full.removeChunk(0, base.getSize());
        if (full.charAt(0) == '/')
            full.removeChunk(0, 1);
    }
    out.setFromSbUtf8(full);
}

long long _vnFileList2::getFileSize64() const
{
    const char* p = currentPath();
    if (!p)
        return 0;
    bool ok = false;
    long long n = FileSys::fileSizeUtf8_64(p, nullptr, ok);
    return ok ? n : 0;
}

// ---- one directory at a time ----

namespace {

bool listOneDir(const char* context, XString& dir, XString& pattern, bool dirsOnly, ExtPtrArraySb& mustMatch,
                ExtPtrArraySb& mustNotMatch, ExtPtrArraySb& out, bool noFollow, LogBase& log,
                ExtPtrArraySb* leftOut = nullptr)
{
    LogContextExitor ctx(log, context);
    _vnFileList2 list;
    list.put_CollectLeftOut(leftOut != nullptr);
    list.put_NoFollowBase(noFollow);
    list.setBaseDir(dir);
    list.setPattern(pattern);
    list.put_Recurse(false);
    list.m_dirsOnly = dirsOnly;
    list.put_IncludeHidden(true);
    list.put_IncludeSystem(true);
    ExtPtrArrayXs noExcluded;
    if (!list.addFiles(mustMatch, mustNotMatch, noExcluded, nullptr, log)) {
        log.LogError("Failed to add files.");
        return false;
    }
    XString path;
    for (list.reset(); list.hasMoreFiles(); list.advanceFileListPosition()) {
        if (list.isDirectory() != dirsOnly)
            continue;
        list.getFullFilenameUtf8(path);
        if (!out.appendString(path.getUtf8())) {
            log.MemoryAllocFailed(4, path.getSizeUtf8());
            return false;
        }
    }
    if (out.getSize() != 0)
        out.sortSb(true);
    if (leftOut) {
        for (int i = 0; i < list.leftOut().getSize(); ++i)
            if (const char* p = list.leftOut().strAt(i))
                leftOut->appendString(p);
    }
    return true;
}

}  // namespace

bool _vnFileList2::getFilesInDirectory(XString& dir, XString& pattern, ExtPtrArraySb& mustMatch,
                                       ExtPtrArraySb& mustNotMatch, ExtPtrArraySb& out, LogBase& log)
{
    return listOneDir("getFilesInDirectory", dir, pattern, false, mustMatch, mustNotMatch, out, false, log);
}

bool _vnFileList2::getFilesInDirectory(XString& dir, XString& pattern, ExtPtrArraySb& mustMatch,
                                       ExtPtrArraySb& mustNotMatch, ExtPtrArraySb& out, ExtPtrArraySb& leftOut,
                                       LogBase& log)
{
    return listOneDir("getFilesInDirectory", dir, pattern, false, mustMatch, mustNotMatch, out, false, log,
                      &leftOut);
}

bool _vnFileList2::getDirsInDirectory(XString& dir, XString& pattern, ExtPtrArraySb& out, LogBase& log)
{
    ExtPtrArraySb none1, none2;
    return listOneDir("getDirsInDirectory", dir, pattern, true, none1, none2, out, false, log);
}

// ---- bulk deletions ----

namespace {

// One directory of a tree deletion: its subdirectories, the one being
// worked through, then its files and itself.
struct DeleteFrame {
    XString path;
    ExtPtrArraySb subdirs;
    int next = 0;
    // Below the root: listed without following a link at the path itself.
    bool below = false;
    DeleteFrame() { subdirs.m_ownsObjects = true; }
};

// A directory below the root, entered only while it is still a real
// directory: never through a link put in its place after the listing.
bool isRealDirectory(const char* path)
{
    struct stat st;
    return lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

DeleteFrame* openFrame(XString& dir, bool below, LogBase& log)
{
    DeleteFrame* f = new (std::nothrow) DeleteFrame();
    if (!f) {
        log.MemoryAllocFailed(5, sizeof(DeleteFrame));
        return nullptr;
    }
    f->path.copyFromX(dir);
    f->below = below;
    XString star("*");
    ExtPtrArraySb none1, none2;
    if (!listOneDir("getDirsInDirectory", f->path, star, true, none1, none2, f->subdirs, below, log)) {
        delete f;
        return nullptr;
    }
    return f;
}

// Deletes the files of f's directory and then the directory itself.
void finishFrame(DeleteFrame& f, LogBase& log)
{
    ExtPtrArraySb files;
    files.m_ownsObjects = true;
    ExtPtrArraySb none1, none2;
    XString star("*");
    if (!listOneDir("getFilesInDirectory", f.path, star, false, none1, none2, files, f.below, log))
        return;
    int n = files.getSize();
    for (int i = 0; i < n; ++i) {
        const char* p = files.strAt(i);
        if (p)
            FileSys::deleteFileUtf8(p, &log);
    }
    FileSys::deleteDir(f.path, &log);
}

}  // namespace

// Subdirectories are worked through with a stack of frames on the heap, not
// by recursion, so a deep tree cannot exhaust a thread's stack.
void _vnFileList2::deleteTreeUtf8(const char* dir, LogBase& log)
{
    XString given(dir ? dir : "");
    XString full;
    _vnFilePath::GetFullPathname(given, full);
    if (dir && std::strchr(dir, '*')) {
        log.LogError("Cannot use wildcards when deleting a directory tree.");
        return;
    }
    bool statFailed = false;
    if (!FileSys::IsExistingDirectory(full, statFailed, &log)) {
        log.LogError("Directory does not exist.");
        log.LogDataX("dirPath", full);
        return;
    }

    std::vector<std::unique_ptr<DeleteFrame>> stack;
    try {
        DeleteFrame* root = openFrame(full, false, log);
        if (!root)
            return;
        stack.emplace_back(root);
        while (!stack.empty()) {
            DeleteFrame& top = *stack.back();
            if (top.next < top.subdirs.getSize()) {
                const char* sub = top.subdirs.strAt(top.next++);
                if (!sub)
                    continue;
                if (!isRealDirectory(sub)) {
                    log.LogError("Directory does not exist.");
                    log.LogData("dirPath", sub);
                    continue;
                }
                XString subPath(sub);
                DeleteFrame* f = openFrame(subPath, true, log);
                if (f)
                    stack.emplace_back(f);
                continue;
            }
            finishFrame(top, log);
            stack.pop_back();
        }
    } catch (const std::bad_alloc&) {
        log.MemoryAllocFailed(6, 0);
    }
}

void _vnFileList2::deleteMatchingUtf8(const char* pathOrPattern, bool, LogBase& log)
{
    XString given(pathOrPattern ? pathOrPattern : "");
    XString full;
    _vnFilePath::GetFullPathname(given, full);

    XString dir;
    XString pattern;
    bool statFailed = false;
    if (pathOrPattern && std::strchr(pathOrPattern, '*')) {
        _vnFilePath::GetFinalFilenamePart(given, pattern);
        dir.copyFromX(full);
        _vnFilePath::RemoveFilenamePart(dir);
    } else if (FileSys::IsExistingDirectory(full, statFailed, &log)) {
        dir.copyFromX(full);
        pattern.setFromUtf8("*");
    } else {
        // A link named by the caller is removed itself; resolving it first
        // would delete the file it points to, possibly far outside.
        struct stat st;
        bool isLink = lstat(given.getUtf8(), &st) == 0 && S_ISLNK(st.st_mode);
        bool undecided = false;
        if (isLink || FileSys::fileExistsX(full, undecided, &log)) {
            XString& target = isLink ? given : full;
            log.LogDataX("DeleteExactFile", target);
            FileSys::deleteFileX(target, &log);
            return;
        }
    }

    ExtPtrArraySb files;
    files.m_ownsObjects = true;
    ExtPtrArraySb none1, none2;
    if (!getFilesInDirectory(dir, pattern, none1, none2, files, log))
        return;
    int n = files.getSize();
    for (int i = 0; i < n; ++i) {
        const char* p = files.strAt(i);
        if (!p)
            continue;
        log.LogData("DeleteMatchingFile", p);
        FileSys::deleteFileUtf8(p, &log);
    }
}
