#include "io/ClsDirTree.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>

#include "core/VornCritSec.h"
#include "frame/LogBase.h"
#include "io/vnFilePath.h"

namespace {

bool isDotName(const char* name)
{
    return name && (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0);
}

// dir + "/" + name, joined as plain bytes: the directory keeps any blanks
// at its ends, and a name beginning with a UTF-8 byte-order mark keeps it,
// so the path names the real entry.
void joinEntry(XString& dir, const char* name, XString& out)
{
    std::string path = dir.getUtf8();
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name ? name : "";
    out.setFromUtf8(path.c_str());
}

}  // namespace

ClsDirTree::ClsDirTree()
    : m_recurse(true),
      m_doneIterating(true),
      m_dirOpen(false),
      m_baseUnreadable(false),
      m_walkFailed(false),
      m_numUnreadableDirs(0)
{
    m_unreadableDirs.m_ownsObjects = true;
    XString dot;
    dot.setFromUtf8(".");
    _vnFilePath::GetFullPathname(dot, m_baseDir);
}

ClsDirTree::~ClsDirTree()
{
    if (!isValidCls())
        return;
    CritSecExitor lock(this);
    m_finder.ffCloseDir2();
    clearQueue();
}

ClsDirTree* ClsDirTree::createNewCls()
{
    return new (std::nothrow) ClsDirTree();
}

void ClsDirTree::clearQueue()
{
    while (m_dirQueue.hasObjects())
        delete static_cast<XString*>(m_dirQueue.pop());
}

// ---------------------------------------------------------------------------
// Properties

void ClsDirTree::get_BaseDir(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_baseDir);
}

void ClsDirTree::put_BaseDir(XString& dir)
{
    CritSecExitor lock(this);
    XString full;
    _vnFilePath::GetFullPathname(dir, full);
    m_baseDir.copyFromX(full);
}

void ClsDirTree::put_IncludeLinks(bool include)
{
    CritSecExitor lock(this);
    m_finder.setReportLinks(include);
}

void ClsDirTree::put_IncludeOthers(bool include)
{
    CritSecExitor lock(this);
    m_finder.setReportOthers(include);
}

bool ClsDirTree::get_IsOther()
{
    CritSecExitor lock(this);
    return !m_doneIterating && m_dirOpen && m_finder.isOther();
}

void ClsDirTree::get_UnreadableDir(int i, XString& out) const
{
    out.clear();
    if (const char* p = m_unreadableDirs.strAt(i))
        out.setFromUtf8(p);
}

bool ClsDirTree::get_IsSymlink()
{
    CritSecExitor lock(this);
    return !m_doneIterating && m_dirOpen && m_finder.isSymlink();
}

bool ClsDirTree::get_IsDirectory()
{
    CritSecExitor lock(this);
    return !m_doneIterating && m_dirOpen && m_finder.hasCurrentEntry() && m_finder.isDirectory();
}

long long ClsDirTree::get_FileSize64()
{
    CritSecExitor lock(this);
    if (m_doneIterating || !m_dirOpen)
        return 0;
    return m_finder.getFileSize64();
}

int ClsDirTree::get_FileSize32()
{
    long long n = get_FileSize64();
    return (n < 0 || n > INT_MAX) ? 0 : (int)n;
}

void ClsDirTree::currentFullPath(XString& out)
{
    out.clear();
    if (m_doneIterating || !m_dirOpen || !m_finder.hasCurrentEntry())
        return;
    joinEntry(m_currentDir, m_finder.getRawFilename(), out);
}

void ClsDirTree::get_FullPath(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "FullPath");
    currentFullPath(out);
}

void ClsDirTree::get_FullUncPath(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "FullUncPath");
    XString full;
    currentFullPath(full);
    _vnFilePath::buildLongPath(full, out);
}

void ClsDirTree::get_RelativePath(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "RelativePath");
    out.clear();
    if (m_doneIterating || !m_dirOpen || !m_finder.hasCurrentEntry())
        return;
    std::string rest = m_currentDir.getUtf8();
    std::string base = m_baseDir.getUtf8();
    if (!base.empty()) {
        size_t at = rest.find(base);
        if (at != std::string::npos)
            rest.erase(at, base.size());
    }
    if (!rest.empty() && rest[0] == '/')
        rest.erase(0, 1);
    XString dir;
    dir.setFromUtf8(rest.c_str());
    joinEntry(dir, m_finder.getRawFilename(), out);
}

// ---------------------------------------------------------------------------
// The walk

bool ClsDirTree::currentIsDotEntry()
{
    return m_finder.hasCurrentEntry() && isDotName(m_finder.getRawFilename());
}

bool ClsDirTree::queueSubdir(LogBase& log)
{
    XString* sub = new (std::nothrow) XString();
    if (!sub) {
        log.MemoryAllocFailed(1120, sizeof(XString));
        m_walkFailed = true;
        return false;
    }
    joinEntry(m_currentDir, m_finder.getRawFilename(), *sub);
    if (!m_dirQueue.push(sub)) {
        delete sub;
        log.MemoryAllocFailed(1121, sizeof(void*));
        m_walkFailed = true;
        return false;
    }
    return true;
}

// Opens queued directories until one has an entry other than "." and "..";
// a directory that cannot be opened is passed over.
bool ClsDirTree::openNextDir(LogBase& log)
{
    for (;;) {
        if (m_dirOpen) {
            m_finder.ffCloseDir2();
            m_dirOpen = false;
        }
        if (!m_dirQueue.hasObjects()) {
            m_doneIterating = true;
            return false;
        }
        bool isBase = m_currentDir.isEmpty();
        XString* next = static_cast<XString*>(m_dirQueue.pop());
        if (!next) {
            log.LogError("Directory queue had null entry.");
            m_doneIterating = true;
            return false;
        }
        m_currentDir.copyFromX(*next);
        delete next;

        XString toOpen;
        toOpen.copyFromX(m_currentDir);
        const char* p = toOpen.getUtf8();
        size_t len = std::strlen(p);
        if (len == 0 || (p[len - 1] != '/' && p[len - 1] != '\\'))
            toOpen.appendUtf8("/");
        // A directory found by the walk is never entered through a link put
        // in its place since it was listed.
        if (!m_finder.ffOpenDir2(toOpen, !isBase, log)) {
            if (isBase) {
                m_baseUnreadable = true;
            } else {
                ++m_numUnreadableDirs;
                m_unreadableDirs.appendString(m_currentDir.getUtf8());
            }
            continue;
        }
        m_dirOpen = true;

        while (m_finder.hasCurrentEntry() && currentIsDotEntry()) {
            bool unused = false;
            m_finder.ffNextDirEntry2(unused, log);
        }
        if (!m_finder.hasCurrentEntry())
            continue;
        if (m_recurse && m_finder.isDirectory() && !queueSubdir(log)) {
            m_doneIterating = true;
            return false;
        }
        m_doneIterating = false;
        return true;
    }
}

bool ClsDirTree::advance(LogBase& log)
{
    if (!m_dirOpen) {
        log.LogError("Already finished iterating directory tree.");
        if (!m_dirQueue.hasObjects()) {
            m_doneIterating = true;
            return false;
        }
        return openNextDir(log);
    }
    for (;;) {
        bool unused = false;
        if (!m_finder.ffNextDirEntry2(unused, log))
            return openNextDir(log);
        // "." and ".." are never entries of the walk, wherever the
        // directory stream puts them.
        if (currentIsDotEntry())
            continue;
        if (m_recurse && m_finder.isDirectory() && !queueSubdir(log)) {
            m_doneIterating = true;
            return false;
        }
        return true;
    }
}

// Queues the base directory and opens it; true when a first entry exists.
bool ClsDirTree::startWalk(LogBase& log)
{
    m_doneIterating = true;
    m_baseUnreadable = false;
    m_walkFailed = false;
    m_numUnreadableDirs = 0;
    m_unreadableDirs.removeAllSbs();
    if (m_baseDir.isEmpty()) {
        XString dot;
        dot.setFromUtf8(".");
        _vnFilePath::GetFullPathname(dot, m_baseDir);
    }
    clearQueue();
    if (m_dirOpen) {
        m_finder.ffCloseDir2();
        m_dirOpen = false;
    }
    XString* base = m_baseDir.cloneX();
    if (!base || !m_dirQueue.push(base)) {
        delete base;
        log.MemoryAllocFailed(1122, sizeof(XString));
        m_walkFailed = true;
        return false;
    }
    // An empty current directory marks the base as the next one opened.
    m_currentDir.clear();
    return openNextDir(log);
}

bool ClsDirTree::BeginIterate()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "BeginIterate");
    bool ok = startWalk(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsDirTree::beginIterate(LogBase& log)
{
    CritSecExitor lock(this);
    if (startWalk(log))
        return true;
    return !m_baseUnreadable && !m_walkFailed;
}

bool ClsDirTree::advancePosition(LogBase& log)
{
    CritSecExitor lock(this);
    bool ok = advance(log);
    if (!ok)
        m_doneIterating = true;
    return ok;
}

bool ClsDirTree::AdvancePosition()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AdvancePosition");
    bool ok = advance(m_log);
    if (!ok)
        m_doneIterating = true;
    logSuccessFailure(ok);
    return ok;
}
