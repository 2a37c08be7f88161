#include "io/vnFindFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "io/VornFileTime.h"

namespace {

// lstat of dir/name: never follows a link.
bool lstatEntry(const char* dir, const char* name, struct stat& st)
{
    StringBuffer path(dir ? dir : "");
    if (path.getSize() != 0 && path.lastChar() != '/')
        path.appendChar('/');
    path.append(name);
    return lstat(path.getString(), &st) == 0;
}

}  // namespace

_vnFindFile::_vnFindFile()
    : m_entry(nullptr),
      m_stream(nullptr),
      m_hasEntry(false),
      m_entryIsDir(false),
      m_entryIsLink(false),
      m_entryIsOther(false),
      m_reportLinks(false),
      m_reportOthers(false)
{
}

_vnFindFile::~_vnFindFile()
{
    ffCloseDir2();
}

int _vnFindFile::entryKind(unsigned char dtype, const char* dir, const char* name)
{
    if (dtype == DT_DIR)
        return kKindDirectory;
    if (dtype == DT_REG)
        return kKindFile;
    if (dtype != DT_UNKNOWN || !name)
        return kKindOther;
    struct stat st;
    if (!lstatEntry(dir, name, st))
        return kKindOther;
    if (S_ISDIR(st.st_mode))
        return kKindDirectory;
    if (S_ISREG(st.st_mode))
        return kKindFile;
    return kKindOther;
}

bool _vnFindFile::isLinkEntry(unsigned char dtype, const char* dir, const char* name)
{
    if (dtype == DT_LNK)
        return true;
    if (dtype != DT_UNKNOWN || !name)
        return false;
    struct stat st;
    return lstatEntry(dir, name, st) && S_ISLNK(st.st_mode);
}

bool _vnFindFile::ffOpenDir2(XString& dir, LogBase& log)
{
    return ffOpenDir2(dir, false, log);
}

bool _vnFindFile::ffOpenDir2(XString& dir, bool noFollow, LogBase& log)
{
    m_hasEntry = false;
    ffCloseDir2();
    if (&dir != &m_dirPath)
        m_dirPath.copyFromX(dir);
    const char* p = m_dirPath.getUtf8();

    if (noFollow) {
        // O_NOFOLLOW makes the check and the open one step, so a directory
        // swapped for a link after it was listed is not entered.
        // A trailing "/" would make the kernel resolve a link after all.
        StringBuffer bare(p);
        while (bare.getSize() > 1 && bare.lastChar() == '/')
            bare.shorten(1);
        int fd = open(bare.getString(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            m_stream = fdopendir(fd);
            if (!m_stream) {
                int err = errno;
                ::close(fd);
                errno = err;
            }
        }
    } else {
        m_stream = opendir(p);
    }
    if (!m_stream) {
        log.LogLastErrorOS();
        log.LogError("Failed to opendir");
        log.LogData("path", p);
        return false;
    }
    m_hasEntry = readToUsable();
    return true;
}

bool _vnFindFile::readToUsable()
{
    m_entry = nullptr;
    m_entryIsDir = false;
    m_entryIsLink = false;
    m_entryIsOther = false;
    if (!m_stream)
        return false;
    const char* dir = m_dirPath.getUtf8();
    for (;;) {
        struct dirent* e = readdir(m_stream);
        if (!e)
            return false;
        int kind = entryKind(e->d_type, dir, e->d_name);
        const bool link = kind == kKindOther && m_reportLinks && isLinkEntry(e->d_type, dir, e->d_name);
        if (kind == kKindOther && !link && !m_reportOthers)
            continue;
        m_entry = e;
        m_entryIsDir = (kind == kKindDirectory);
        m_entryIsLink = link;
        m_entryIsOther = kind == kKindOther && !link;
        return true;
    }
}

bool _vnFindFile::ffNextDirEntry2(bool&, LogBase& log)
{
    m_hasEntry = false;
    if (!m_stream) {
        log.LogError("No directory stream open for readdir.");
        return false;
    }
    m_hasEntry = readToUsable();
    return m_hasEntry;
}

bool _vnFindFile::advancePositionLinux(const char*, LogBase&)
{
    if (!m_stream)
        return false;
    return readToUsable();
}

void _vnFindFile::ffCloseDir2()
{
    if (m_stream)
        closedir(m_stream);
    m_stream = nullptr;
    m_entry = nullptr;
    m_hasEntry = false;
    m_entryIsDir = false;
    m_entryIsLink = false;
    m_entryIsOther = false;
}

void _vnFindFile::getFilename(XString& out)
{
    out.clear();
    if (!m_hasEntry || !m_entry)
        return;
    out.setFromUtf8(m_entry->d_name);
}

const char* _vnFindFile::getRawFilename() const
{
    return (m_hasEntry && m_entry) ? m_entry->d_name : nullptr;
}

bool _vnFindFile::isDirectory() const
{
    return m_hasEntry && m_entry && m_entryIsDir;
}

unsigned int _vnFindFile::getAttributes() const
{
    return isDirectory() ? 0x10u : 0u;
}

void _vnFindFile::entryPath(StringBuffer& out) const
{
    out.setString(const_cast<XString&>(m_dirPath).getUtf8());
    if (out.lastChar() != '/')
        out.appendChar('/');
    out.append(m_entry->d_name);
}

bool _vnFindFile::statEntry(void* stOut)
{
    if (!m_hasEntry || !m_entry)
        return false;
    StringBuffer path;
    entryPath(path);
    return stat(path.getString(), static_cast<struct stat*>(stOut)) == 0;
}

long long _vnFindFile::getFileSize64()
{
    struct stat st;
    if (!statEntry(&st))
        return 0;
    return (long long)st.st_size;
}

bool _vnFindFile::getLastWriteTime(VornFileTime& t)
{
    struct stat st;
    if (!statEntry(&st))
        return false;
    t.clear();
    t.m_seconds = (int64_t)st.st_mtime;
    return true;
}

bool _vnFindFile::getCreateTime(VornFileTime& t)
{
    return getLastWriteTime(t);
}
