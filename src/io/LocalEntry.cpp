#include "io/LocalEntry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/RemoteName.h"

LocalEntry::Kind LocalEntry::kindOf(const char* path)
{
    struct stat st;
    if (!path || ::lstat(path, &st) != 0)
        return kMissing;
    if (S_ISREG(st.st_mode))
        return kFile;
    if (S_ISDIR(st.st_mode))
        return kDirectory;
    if (S_ISLNK(st.st_mode))
        return kSymlink;
    if (S_ISFIFO(st.st_mode))
        return kFifo;
    if (S_ISSOCK(st.st_mode))
        return kSocket;
    if (S_ISCHR(st.st_mode))
        return kCharDevice;
    if (S_ISBLK(st.st_mode))
        return kBlockDevice;
    return kOther;
}

const char* LocalEntry::kindRule(Kind kind)
{
    switch (kind) {
    case kFile:
    case kDirectory:
        return nullptr;
    case kMissing:
        return "is gone: it was removed while the tree was walked";
    case kSymlink:
        return "is a symbolic link, which a tree walk does not follow";
    case kFifo:
        return "is a FIFO, which has no data to send";
    case kSocket:
        return "is a socket, which has no data to send";
    case kCharDevice:
        return "is a character device, which is not sent";
    case kBlockDevice:
        return "is a block device, which is not sent";
    default:
        return "is neither a file nor a directory";
    }
}

const char* LocalEntry::unreadableRule(const char* path, bool isDir, StringBuffer& rule)
{
    rule.clear();
    int err = 0;
    if (isDir) {
        int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (d)
            ::closedir(d);
        else {
            err = errno;
            if (fd >= 0)
                ::close(fd);
        }
    } else {
        // O_NONBLOCK: a FIFO put in the file's place does not wait for a
        // writer here.
        int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
        else
            err = errno;
    }
    if (err == 0)
        return nullptr;
    rule.append("cannot be read: ");
    rule.append(std::strerror(err));
    return rule.getString();
}

const char* LocalEntry::leftOutRule(const char* path, StringBuffer& rule)
{
    rule.clear();
    Kind kind = kindOf(path);
    if (const char* r = kindRule(kind)) {
        rule.append(r);
        return rule.getString();
    }
    return unreadableRule(path, kind == kDirectory, rule);
}

const char* LocalEntry::ftpNameRule(const char* name, size_t n)
{
    if (name && std::memchr(name, '\n', n))
        return "holds a line feed, which ends an FTP command line";
    if (name && std::memchr(name, '\r', n))
        return "holds a carriage return, which an FTP command line cannot carry";
    return nullptr;
}

const char* LocalEntry::scpNameRule(const char* name, size_t n)
{
    if (name && std::memchr(name, '\n', n))
        return "holds a line feed, which ends an SCP protocol line";
    return nullptr;
}

void LocalEntry::logLeftOut(LogBase& log, const char* path, size_t n, const char* rule)
{
    StringBuffer shown;
    RemoteName::showSafely(path, n, shown);
    log.LogError("Left out a local entry.");
    log.LogDataSb("localPath", shown);
    log.LogData("reason", rule ? rule : "");
}

void LocalEntry::logLeftOut(LogBase& log, const StringBuffer& path, const char* rule)
{
    logLeftOut(log, path.getString(), path.getSize(), rule);
}

void LocalEntry::logLeftOut(LogBase& log, XString& path, const char* rule)
{
    logLeftOut(log, path.getUtf8(), path.getSizeUtf8(), rule);
}

void LocalEntry::logIncomplete(LogBase& log, int numLeftOut)
{
    log.LogError("Entries of the tree were left out (each is named above), so the tree was not sent whole.");
    log.LogDataLong("numLeftOut", numLeftOut);
}
