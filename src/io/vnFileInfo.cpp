/*
 * Fills a record about one local path: stat decides the kind, then a regular file or directory is
 * opened to read its times and, for files, its size. The UTF-8 and ANSI loaders only convert the
 * path and hand over to loadFileInfoX. A load can fail after some fields are set, so the fields
 * count only when it returned true; notFound and openRefused explain some of the failures.
 */
#include "io/vnFileInfo.h"

#include <cerrno>
#include <new>
#include <sys/stat.h>

#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "io/VornHandle.h"
#include "io/VornSysTime.h"

vnFileInfo::vnFileInfo()
    : notFound(false), openRefused(false), isDirectory(false), isSymlink(false), size(0), attributes(0),
      knownNotDir(false)
{
}

vnFileInfo::~vnFileInfo() {}

vnFileInfo* vnFileInfo::createNewObject()
{
    return new (std::nothrow) vnFileInfo();
}

// A record reused after a failed load can still show the previous file's size.
void vnFileInfo::clearFileInfo()
{
    notFound = false;
    openRefused = false;
    isDirectory = false;
    isSymlink = false;
    attributes = 0;
    lastModified.clear();
    created.clear();
    lastAccessed.clear();
    filename.clear();
}

bool vnFileInfo::loadFileInfoX(XString& path, LogBase* log)
{
    clearFileInfo();
    const char* p = path.getUtf8();
    struct stat st;
    if (stat(p, &st) != 0) {
        // Saved at once because the log calls may change errno; it is put back before
        // LogLastErrorOS reads it.
        int err = errno;
        // Other stat failures, such as a denied directory on the way, leave this false: the file
        // may exist.
        notFound = (err == ENOENT);
        if (log) {
            log->LogError("Failed to get file information (stat)");
            log->LogData("path", p);
            log->LogDataQP("pathQP", p);
            errno = err;
            log->LogLastErrorOS();
        }
        return false;
    }
    isDirectory = S_ISDIR(st.st_mode);
    if (isDirectory)
        attributes |= kAttrDirectory;
    filename.setString(p);

    if (!isDirectory && !S_ISREG(st.st_mode)) {
        // A FIFO, socket or device: opening a FIFO for reading blocks until a
        // writer comes, and opening a device can have effects of its own, so
        // the stat record is all that is read.
        lastModified.m_seconds = (int64_t)st.st_mtime;
        // Portable stat has no creation time, so the modification time stands in.
        created.m_seconds = (int64_t)st.st_mtime;
        lastAccessed.m_seconds = (int64_t)st.st_atime;
        // The test covers FIFOs and sockets together; devices report st_size as stat gives it.
        size = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? 0 : (long long)st.st_size;
        return true;
    }

    VornHandle h;
    int errCode = 0;
    bool opened = isDirectory ? FileSys::OpenDirForRead3(h, path, errCode, log)
                              : FileSys::OpenForRead3(h, path, errCode, log);
    if (!opened) {
        // Any other code leaves both failure flags false, and the caller sees only the false
        // result.
        openRefused = (errCode == 5 || errCode == 32 || errCode == 33);
        return false;
    }
    if (!h.getFileTime(created, lastAccessed, lastModified))
        return false;
    if (isDirectory) {
        size = 0;
    } else {
        long long n = h.fileSize64(log);
        // A negative size means the query failed; the load still succeeds, so 0 can mean empty or
        // unknown.
        size = n < 0 ? 0 : n;
    }
    return true;
}

bool vnFileInfo::loadFileInfoUtf8(const char* path, LogBase* log)
{
    // Returns before anything is cleared, so the record keeps its earlier contents and flags.
    if (!path)
        return false;
    XString xp;
    xp.setFromUtf8(path);
    return loadFileInfoX(xp, log);
}

bool vnFileInfo::loadFileInfoAnsi(const char* path, LogBase* log)
{
    if (!path)
        return false;
    XString xp;
    xp.setFromAnsi(path);
    return loadFileInfoX(xp, log);
}

// Keeps the flag, the attribute bit and knownNotDir in agreement; setting isDirectory alone would
// leave them contradicting each other.
void vnFileInfo::setIsDirectoryAttr()
{
    isDirectory = true;
    attributes |= kAttrDirectory;
    knownNotDir = false;
}

void vnFileInfo::getLocalDOSDateTimeForZip(unsigned short& dosDate, unsigned short& dosTime, LogBase* log)
{
    // Directories are stamped with their creation time, everything else with its last
    // modification.
    VornFileTime& t = isDirectory ? created : lastModified;
    VornSysTime st;
    t.toSystemTime_gmt(st);
    st.toDosDateTime(true, dosDate, dosTime, log);
}
