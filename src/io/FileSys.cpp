#include "io/FileSys.h"
#include "io/vnFileList2.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <utime.h>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "io/VornFileTime.h"
#include "io/VornHandle.h"
#include "io/vnFilePath.h"

namespace {

void logOsError(LogBase* log, int err)
{
    if (!log)
        return;
    errno = err;
    log->LogLastErrorOS();
}

// The path's UTF-8 bytes with every backslash turned into "/".
void slashedPath(XString& path, StringBuffer& out)
{
    out.setString(path.getUtf8());
    out.replaceCharAnsi('\\', '/');
}

}  // namespace

int FileSys::errnoToOpenError(int err)
{
    switch (err) {
    case EPERM: return 1;
    case ENOENT: return 2;
    case EEXIST: return 4;
    case EISDIR: return 5;
    case ELOOP: return 6;
    case EMFILE: return 7;
    case ENAMETOOLONG: return 8;
    case ENFILE: return 9;
    case ENODEV: return 10;
    case ENOMEM: return 11;
    case ENOSPC: return 12;
    case ENOTDIR: return 13;
    case EOVERFLOW: return 14;
    case EROFS: return 15;
    case ETXTBSY: return 16;
    default: return 3;
    }
}

// ---------------------------------------------------------------------------
// Opening

VornHandle* FileSys::openFileLinux(XString& path, const char* mode, int& errCode, LogBase* log)
{
    errCode = 0;
    const char* p = path.getUtf8();
    if (!mode || !*mode) {
        errCode = 3;
        return nullptr;
    }
    FILE* fp = std::fopen(p, mode);
    int err = fp ? 0 : errno;
    if (!fp && err == ENOENT) {
        // A name read from a text line may still carry its CR.
        const char* cr = std::strchr(p, '\r');
        if (cr) {
            StringBuffer cut;
            cut.appendN(p, (unsigned)(cr - p));
            fp = std::fopen(cut.getString(), mode);
            err = fp ? 0 : errno;
        }
    }
    if (fp) {
        VornHandle* h = VornHandle::createNewObject();
        if (!h) {
            std::fclose(fp);
            return nullptr;
        }
        h->takeFp(fp);
        h->useLargeBuffer();
        return h;
    }

    errCode = errnoToOpenError(err);
    if (log) {
        if (err == ENOENT)
            log->LogDataQP("pathQP", p);
        LogContextExitor ctx(*log, "fopen_failed");
        logOsError(log, err);
        log->LogError("Failed to open file.");
        log->LogData("mode", mode);
        log->LogData("path", p);
    }
    return nullptr;
}

VornHandle* FileSys::openForReadLinux(XString& path, int& errCode, LogBase* log)
{
    return openFileLinux(path, "r", errCode, log);
}

VornHandle* FileSys::openDirForReadLinux(XString& path, int& errCode, LogBase* log)
{
    return openFileLinux(path, "r", errCode, log);
}

VornHandle* FileSys::openDirForReadWriteLinux(XString& path, int& errCode, LogBase* log)
{
    return openFileLinux(path, "r+", errCode, log);
}

VornHandle* FileSys::openForWriteLinux(XString& path, int& errCode, LogBase* log)
{
    return openFileLinux(path, "w", errCode, log);
}

VornHandle* FileSys::openForAppendLinux(XString& path, int& errCode, LogBase* log)
{
    return openFileLinux(path, "a+", errCode, log);
}

VornHandle* FileSys::openFileLinuxRandomAccess(XString& path, int& errCode, LogBase* log)
{
    errCode = 0;
    const char* p = path.getUtf8();
    int fd = open(p, O_RDWR | O_CREAT, 0600);
    if (fd < 0) {
        int err = errno;
        errCode = errnoToOpenError(err);
        if (log) {
            LogContextExitor ctx(*log, "open_failed");
            log->LogData("pathToOpen", p);
            logOsError(log, err);
        }
        return nullptr;
    }
    // "w+" on an existing descriptor neither truncates nor recreates.
    FILE* fp = fdopen(fd, "w+");
    if (!fp) {
        int err = errno;
        ::close(fd);
        errCode = errnoToOpenError(err);
        if (log) {
            if (err == ENOENT)
                log->LogDataQP("pathQP", p);
            LogContextExitor ctx(*log, "fdopen_failed");
            logOsError(log, err);
            log->LogError("Failed to open file.");
            log->LogData("path", p);
        }
        return nullptr;
    }
    VornHandle* h = VornHandle::createNewObject();
    if (!h) {
        std::fclose(fp);
        return nullptr;
    }
    h->takeFp(fp);
    h->useLargeBuffer();
    return h;
}

VornHandle* FileSys::openForReadWriteLinux(XString& path, bool, int& errCode, LogBase* log)
{
    VornHandle* h = openFileLinuxRandomAccess(path, errCode, log);
    if (!h) {
        if (log)
            log->LogError("Failed to open file for read/write (random access)");
        return nullptr;
    }
    if (!h->setFilePointerAbsolute(0, log)) {
        delete h;
        return nullptr;
    }
    return h;
}

namespace {

bool moveInto(VornHandle& h, VornHandle* opened)
{
    if (!opened)
        return false;
    h.takeHandle(*opened);
    delete opened;
    return true;
}

}  // namespace

bool FileSys::OpenForRead3(VornHandle& h, XString& path, int& errCode, LogBase* log)
{
    return moveInto(h, openFileLinux(path, "r", errCode, log));
}

bool FileSys::OpenDirForRead3(VornHandle& h, XString& path, int& errCode, LogBase* log)
{
    return moveInto(h, openFileLinux(path, "r", errCode, log));
}

bool FileSys::OpenDirForReadWrite3(VornHandle& h, XString& path, int& errCode, LogBase* log)
{
    return moveInto(h, openFileLinux(path, "r+", errCode, log));
}

bool FileSys::OpenForAppend3(VornHandle& h, XString& path, int& errCode, LogBase* log)
{
    return moveInto(h, openFileLinux(path, "a+", errCode, log));
}

bool FileSys::OpenForWrite3(VornHandle& h, int, XString& path, int& errCode, LogBase* log)
{
    return moveInto(h, openFileLinux(path, "w", errCode, log));
}

bool FileSys::OpenForWriteHidden3(VornHandle& h, XString& path, int& errCode, LogBase* log)
{
    return moveInto(h, openFileLinux(path, "w", errCode, log));
}

bool FileSys::OpenForReadWrite3(VornHandle& h, XString& path, bool unused, int& errCode, LogBase* log)
{
    return moveInto(h, openForReadWriteLinux(path, unused, errCode, log));
}

bool FileSys::checkOpenForRead(XString& path, LogBase* log)
{
    int errCode = 0;
    VornHandle* h = openFileLinux(path, "r", errCode, log);
    if (!h)
        return false;
    delete h;
    return true;
}

// ---------------------------------------------------------------------------
// Whole files and open files

namespace {

// Buffered bytes that cannot be written (full disk, quota) only show up
// when the stream is flushed.
bool flushAndClose(VornHandle& h)
{
    FILE* fp = h.getFp();
    bool ok = fp && std::fflush(fp) == 0;
    int err = errno;
    h.closeHandle();
    errno = err;
    return ok;
}

}  // namespace

bool FileSys::writeFileX(XString& path, const char* data, unsigned int n, LogBase* log)
{
    if (path.isEmpty())
        return false;
    VornHandle h;
    int errCode = 0;
    if (!OpenForWrite3(h, 0, path, errCode, log)) {
        if (log) {
            log->LogDataX("filename", path);
            log->LogError("Failed to write complete file (7)");
        }
        return false;
    }
    bool ok = true;
    if (data && n)
        ok = h.writeFile64(data, n, nullptr, log);
    if (!flushAndClose(h))
        ok = false;
    if (!ok && log) {
        log->LogDataX("filename", path);
        log->LogError("Failed to write complete file (1)");
    }
    return ok;
}

bool FileSys::writeFileUtf8(const char* path, const char* data, unsigned int n, LogBase* log)
{
    XString xp;
    if (path)
        xp.setFromUtf8(path);
    return writeFileX(xp, data, n, log);
}

bool FileSys::writeFileAnsi(const char* path, const char* data, unsigned int n, LogBase* log)
{
    XString xp;
    if (path)
        xp.setFromAnsi(path);
    return writeFileX(xp, data, n, log);
}

bool FileSys::writeFileUtf8(const char* path, const DataBuffer& db, LogBase* log)
{
    return writeFileUtf8(path, reinterpret_cast<const char*>(db.getData2()), db.getSize(), log);
}

bool FileSys::appendFileX(XString& path, const char* data, unsigned int n, LogBase* log)
{
    if (!data || n == 0)
        return true;
    VornHandle h;
    int errCode = 0;
    if (!OpenForReadWrite3(h, path, false, errCode, log))
        return false;
    if (!h.setFilePointerToEnd(log))
        return false;
    bool ok = h.writeFile64(data, n, nullptr, log);
    if (!flushAndClose(h))
        ok = false;
    if (!ok && log) {
        log->LogDataX("filename", path);
        log->LogError("Failed to write complete file (2)");
    }
    return ok;
}

bool FileSys::writeFileWithHeaderX(XString& path, const char* header, unsigned int headerLen,
                                   const char* data, unsigned int dataLen, LogBase* log)
{
    if (path.isEmpty())
        return false;
    VornHandle h;
    int errCode = 0;
    if (!OpenForWrite3(h, 0, path, errCode, log))
        return false;
    if (header && headerLen && !h.writeFile64(header, headerLen, nullptr, log)) {
        if (log)
            log->LogError("Failed to write header");
        return false;
    }
    bool ok = true;
    if (data && dataLen)
        ok = h.writeFile64(data, dataLen, nullptr, log);
    if (!flushAndClose(h))
        ok = false;
    if (!ok && log)
        log->LogError("Failed to write file data after header.");
    return ok;
}

bool FileSys::writeToOpenFile(VornHandle& h, const char* data, unsigned int n, LogBase* log)
{
    if (!data || n == 0)
        return true;
    if (!h.isHandleOpen()) {
        if (log)
            log->LogError("File not open");
        return false;
    }
    return h.writeFile64(data, n, nullptr, log);
}

bool FileSys::WriteBytes(VornHandle& h, const unsigned char* data, unsigned int n, LogBase& log)
{
    if (n == 0)
        return true;
    if (!data)
        return false;
    return h.writeFile64(data, n, nullptr, &log);
}

bool FileSys::ReadBytes(VornHandle& h, unsigned int n, DataBuffer& out, LogBase& log)
{
    out.clear();
    if (n == 0)
        return h.isHandleOpen();
    if (!out.ensureBuffer(n)) {
        log.MemoryAllocFailed(1063, n);
        return false;
    }
    unsigned int got = 0;
    bool eof = false;
    bool ok = h.readBytesToBuf32(out.getData2(), n, got, eof, &log);
    out.setDataSize_CAUTION(got);
    return ok;
}

// ---------------------------------------------------------------------------
// Copying, moving, deleting, directories

bool FileSys::copyFileX(XString& from, XString& to, bool failIfExists, LogBase* log)
{
    return copyFileLinux(from, to, failIfExists, log);
}

int FileSys::linuxCopyFile(const char* from, const char* to)
{
    // The source is opened first so that a missing source leaves no empty
    // target behind.
    FILE* src = std::fopen(from, "rb");
    if (!src)
        return -1;
    struct stat s1, s2;
    if (fstat(fileno(src), &s1) == 0 && S_ISDIR(s1.st_mode)) {
        // fopen accepts a directory; refuse before the target is truncated.
        std::fclose(src);
        errno = EISDIR;
        return -1;
    }
    if (fstat(fileno(src), &s1) == 0 && stat(to, &s2) == 0 && s1.st_dev == s2.st_dev &&
        s1.st_ino == s2.st_ino) {
        // Opening the target with "wb" would truncate the source itself.
        std::fclose(src);
        return 0;
    }
    FILE* dst = std::fopen(to, "wb");
    if (!dst) {
        int err = errno;
        std::fclose(src);
        errno = err;
        return -1;
    }
    int rc = 0;
    unsigned char block[2048];
    for (;;) {
        size_t n = std::fread(block, 1, sizeof(block), src);
        if (n && std::fwrite(block, 1, n, dst) != n) {
            rc = -1;
            break;
        }
        if (n < sizeof(block)) {
            if (std::ferror(src))
                rc = -1;
            break;
        }
    }
    int err = errno;
    std::fclose(src);
    if (std::fclose(dst) != 0 && rc == 0) {
        rc = -1;
        err = errno;
    }
    errno = err;
    return rc;
}

bool FileSys::copyFileLinux(XString& from, XString& to, bool failIfExists, LogBase* log)
{
    StringBuffer f, t;
    slashedPath(from, f);
    slashedPath(to, t);
    if (failIfExists && fileExistsUtf8(t.getString(), nullptr)) {
        if (log) {
            log->LogError("File copy failed, target file already exists.");
            log->LogData("fromPath", f.getString());
            log->LogData("toPath", t.getString());
        }
        return false;
    }
    if (linuxCopyFile(f.getString(), t.getString()) != 0) {
        if (log) {
            int err = errno;
            log->LogError("Failed to copy file");
            log->LogData("fromPath", f.getString());
            log->LogData("toPath", t.getString());
            logOsError(log, err);
        }
        return false;
    }
    return true;
}

bool FileSys::moveFileLinux(XString& from, XString& to, LogBase* log)
{
    StringBuffer f, t;
    slashedPath(from, f);
    slashedPath(to, t);
    if (f.equals(t))
        return true;
    if (std::rename(f.getString(), t.getString()) == 0)
        return true;
    if (log) {
        int err = errno;
        log->LogError("Failed to rename file");
        logOsError(log, err);
        XString cwd;
        getCurrentDirLinux(cwd);
        log->LogDataX("currentWorkingDirectory", cwd);
    }
    return false;
}

bool FileSys::moveFileX(XString& from, XString& to, LogBase* log)
{
    return moveFileLinux(from, to, log);
}

bool FileSys::moveFileUtf8(const char* from, const char* to, LogBase* log)
{
    XString f, t;
    if (from)
        f.setFromUtf8(from);
    if (to)
        t.setFromUtf8(to);
    return moveFileLinux(f, t, log);
}

bool FileSys::deleteFileX(XString& path, LogBase* log)
{
    StringBuffer p;
    slashedPath(path, p);
    if (std::remove(p.getString()) == 0)
        return true;
    if (log) {
        int err = errno;
        log->LogError("Failed to remove file");
        log->LogData("filepath", p.getString());
        logOsError(log, err);
    }
    return false;
}

bool FileSys::deleteFileUtf8(const char* path, LogBase* log)
{
    XString xp;
    if (path)
        xp.setFromUtf8(path);
    return deleteFileX(xp, log);
}

bool FileSys::deleteDir(XString& path, LogBase* log)
{
    StringBuffer p;
    slashedPath(path, p);
    if (rmdir(p.getString()) == 0)
        return true;
    if (log) {
        int err = errno;
        log->LogError("Failed to remove directory.");
        log->LogData("path", p.getString());
        logOsError(log, err);
    }
    return false;
}

bool FileSys::createDirLinux(XString& path, LogBase* log)
{
    StringBuffer p;
    slashedPath(path, p);
    if (mkdir(p.getString(), 0777) == 0 || errno == EEXIST)
        return true;
    if (log) {
        int err = errno;
        LogContextExitor ctx(*log, "createDirLinux");
        logOsError(log, err);
        log->LogError("Failed to create directory.");
        log->LogData("path", p.getString());
    }
    return false;
}

bool FileSys::setCurrentDirLinux(XString& path)
{
    StringBuffer p;
    slashedPath(path, p);
    return chdir(p.getString()) == 0;
}

void FileSys::getCurrentDirLinux(XString& out)
{
    out.clear();
    char buf[2048];
    if (getcwd(buf, sizeof(buf)))
        out.setFromUtf8(buf);
}

bool FileSys::setPerm(const char* path, unsigned int mode, LogBase* log)
{
    if (!path)
        return false;
    if (chmod(path, (mode_t)mode) == 0)
        return true;
    if (log) {
        int err = errno;
        log->LogError("Failed to chmod");
        log->LogData("filepath", path);
        logOsError(log, err);
    }
    return false;
}

// ---------------------------------------------------------------------------
// Queries

bool FileSys::fileExistsX(XString& path, bool& undecided, LogBase*)
{
    undecided = false;
    if (path.isEmpty())
        return false;
    const char* p = path.getUtf8();
    struct stat st;
    if (stat(p, &st) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    FILE* fp = std::fopen(p, "r");
    if (fp) {
        std::fclose(fp);
        return true;
    }
    undecided = true;
    return false;
}

bool FileSys::fileExistsUtf8(const char* path, LogBase* log)
{
    XString xp;
    if (path)
        xp.setFromUtf8(path);
    bool undecided = false;
    return fileExistsX(xp, undecided, log);
}

bool FileSys::IsExistingDirectory(XString& path, bool& statFailed, LogBase*)
{
    statFailed = false;
    struct stat st;
    if (stat(path.getUtf8(), &st) != 0) {
        statFailed = true;
        return false;
    }
    return (st.st_mode & 040000) != 0;
}

unsigned int FileSys::getUnixPerms(XString& path, LogBase*, bool& ok)
{
    struct stat st;
    if (stat(path.getUtf8(), &st) != 0) {
        ok = false;
        return 0644;
    }
    ok = true;
    return (unsigned int)st.st_mode & 0xFFFFu;
}

unsigned int FileSys::fileSizeX_32(XString& path, LogBase*, bool& ok)
{
    struct stat st;
    if (stat(path.getUtf8(), &st) != 0) {
        ok = false;
        return 0;
    }
    ok = true;
    return (unsigned int)((unsigned long long)st.st_size & 0xFFFFFFFFull);
}

long long FileSys::fileSizeX_64(XString& path, LogBase* log, bool& ok)
{
    const char* p = path.getUtf8();
    struct stat st;
    if (stat(p, &st) != 0) {
        if (log) {
            logOsError(log, errno);
            log->LogData("statPath", p);
            log->LogDataLong("sizeof_off_t", (long)sizeof(off_t));
        }
        ok = false;
        return 0;
    }
    ok = true;
    return (long long)st.st_size;
}

unsigned int FileSys::fileSizeUtf8_32(const char* path, LogBase*, bool& ok)
{
    XString xp;
    if (path)
        xp.setFromUtf8(path);
    return fileSizeX_32(xp, nullptr, ok);
}

long long FileSys::fileSizeUtf8_64(const char* path, LogBase* log, bool& ok)
{
    XString xp;
    if (path)
        xp.setFromUtf8(path);
    return fileSizeX_64(xp, log, ok);
}

int FileSys::vn_utime(const char* path, unsigned int t)
{
    if (!path)
        return -1;
    struct utimbuf ub;
    ub.actime = (time_t)t;
    ub.modtime = (time_t)t;
    return utime(path, &ub);
}

// ---------------------------------------------------------------------------
// Final part of a path

void FileSys::getFinalFilenamePartLinuxUtf8(const char* path, XString& out)
{
    StringBuffer sb;
    getFinalFilenamePartLinuxSb(path, sb);
    out.setFromSbUtf8(sb);
}

void FileSys::getFinalFilenamePartLinuxSb(const char* path, StringBuffer& out)
{
    if (!path) {
        out.clear();
        return;
    }
    const char* slash = std::strrchr(path, '/');
    StringBuffer part(slash ? slash + 1 : path);
    out.setString(part);
}

// ---------------------------------------------------------------------------
// Temporary files

namespace {

char g_tempDir[256];
std::once_flag g_tempDirOnce;

void readTempDir()
{
    const char* v = std::getenv("TMPDIR");
    if (v && *v && std::strlen(v) < sizeof(g_tempDir))
        std::strcpy(g_tempDir, v);
    else
        std::strcpy(g_tempDir, "/var/tmp/");
}

}  // namespace

void FileSys::GetTemporaryPath(XString& out)
{
    std::call_once(g_tempDirOnce, readTempDir);
    out.setFromUtf8(g_tempDir);
}

void FileSys::AppendRandomStr(StringBuffer& sb)
{
    for (int i = 0; i < 4; ++i) {
        int v = VornRand::randomInt(0, 35);
        sb.appendChar(v < 26 ? (char)('A' + v) : (char)('0' + (v - 26)));
    }
}

namespace {

// stem and ext of the name a temporary file is modelled on; only its final
// part counts, so that a directory inside the base name cannot end up in
// the random part.
void tempNameParts(XString& baseName, StringBuffer& stem, StringBuffer& ext)
{
    XString finalPart;
    _vnFilePath::GetFinalFilenamePart(baseName, finalPart);
    stem.setString(finalPart.getUtf8());
    if (stem.getSize() == 0)
        stem.setString("x");
    if (!stem.containsChar('.'))
        stem.append(".tmp");
    const char* dot = stem.findLastChar('.');
    ext.setString(dot);
    stem.shorten(ext.getSize());
    // Room in one path component for the "_XXXX" tempCandidate adds.
    unsigned room = _vnFilePath::MaxNameBytes() - 5;
    if (stem.getSize() + ext.getSize() > room) {
        StringBuffer whole(stem);
        whole.append(ext);
        _vnFilePath::ShortenKeepingExtension(whole, room);
        if (!whole.endsWith(ext.getString()))
            ext.clear();
        whole.shorten(ext.getSize());
        stem.setString(whole);
    }
}

void tempCandidate(XString& dir, const StringBuffer& stem, const StringBuffer& ext, XString& out)
{
    StringBuffer name;
    name.append(stem);
    name.appendChar('_');
    FileSys::AppendRandomStr(name);
    name.append(ext);
    XString file;
    file.setFromSbUtf8(name);
    _vnFilePath::CombineDirAndFilename(dir, file, out);
}

constexpr int kTempCandidates = 201;

}  // namespace

bool FileSys::GetTempFilename3(XString& baseName, XString& dir, XString& out, LogBase&)
{
    StringBuffer stem, ext;
    tempNameParts(baseName, stem, ext);
    XString candidate;
    for (int i = 0; i < kTempCandidates; ++i) {
        tempCandidate(dir, stem, ext, candidate);
        if (!fileExistsUtf8(candidate.getUtf8(), nullptr)) {
            out.copyFromX(candidate);
            return true;
        }
    }
    out.clear();
    return false;
}

bool FileSys::GetTempFilename3Utf8(const char* baseName, const char* dir, StringBuffer& out, LogBase& log)
{
    XString b, d, result;
    if (baseName)
        b.setFromUtf8(baseName);
    if (dir)
        d.setFromUtf8(dir);
    if (!GetTempFilename3(b, d, result, log))
        return false;
    return out.append(result.getUtf8());
}

bool FileSys::GetTempFilename2(XString& baseName, XString& out, LogBase& log)
{
    XString dir;
    GetTemporaryPath(dir);
    return GetTempFilename3(baseName, dir, out, log);
}

bool FileSys::GetTempFilename2Utf8(const char* baseName, StringBuffer& out, LogBase& log)
{
    XString dir;
    GetTemporaryPath(dir);
    return GetTempFilename3Utf8(baseName, dir.getUtf8(), out, log);
}

bool FileSys::GetTemporaryFilename(XString& dir, XString& baseName, XString& out, LogBase& log)
{
    if (!GetTempFilename3(baseName, dir, out, log)) {
        out.clear();
        return false;
    }
    return true;
}

bool FileSys::WriteTempFile(XString& dir, XString& baseName, const char* data, unsigned int n,
                            XString& outPath, LogBase* log)
{
    LogNull nullLog;
    LogBase& lg = log ? *log : nullLog;
    StringBuffer stem, ext;
    tempNameParts(baseName, stem, ext);

    // The name is claimed with O_EXCL: an entry that appears between the
    // choice and the creation (a file or a planted link) makes us choose
    // again instead of writing through it.
    int fd = -1;
    XString candidate;
    for (int i = 0; i < kTempCandidates && fd < 0; ++i) {
        tempCandidate(dir, stem, ext, candidate);
        fd = open(candidate.getUtf8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
        if (fd < 0 && errno != EEXIST) {
            int err = errno;
            LogContextExitor ctx(lg, "open_failed");
            lg.LogData("pathToOpen", candidate.getUtf8());
            logOsError(&lg, err);
            return false;
        }
    }
    if (fd < 0) {
        lg.LogError("Failed to create a unique temporary file.");
        return false;
    }
    outPath.copyFromX(candidate);

    FILE* fp = fdopen(fd, "w");
    if (!fp) {
        int err = errno;
        ::close(fd);
        unlink(candidate.getUtf8());
        LogContextExitor ctx(lg, "fdopen_failed");
        logOsError(&lg, err);
        lg.LogError("Failed to open file.");
        lg.LogData("path", candidate.getUtf8());
        return false;
    }
    VornHandle h;
    h.takeFp(fp);
    bool ok = true;
    if (data && n)
        ok = h.writeFile64(data, n, nullptr, &lg);
    if (!flushAndClose(h))
        ok = false;
    if (!ok) {
        lg.LogDataX("filename", candidate);
        lg.LogError("Failed to write complete file (1)");
        unlink(candidate.getUtf8());
    }
    return ok;
}

bool FileSys::replaceFileUtf8(const char* path, const DataBuffer& db, LogBase* log)
{
    if (!path || !*path)
        return false;
    XString target, dir, name;
    target.setFromUtf8(path);
    dir.copyFromX(target);
    _vnFilePath::RemoveFilenamePart(dir);
    if (dir.isEmpty())
        dir.setFromUtf8(".");
    _vnFilePath::GetFinalFilenamePart(target, name);

    // The new file takes the old one's mode. For a new path, an empty file
    // made there first tells the mode the umask gives (asking the umask
    // itself would change it for every thread for a moment).
    struct stat st;
    bool placeholder = false;
    if (stat(path, &st) != 0) {
        int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
        if (fd < 0 || fstat(fd, &st) != 0) {
            int err = errno;
            if (fd >= 0) {
                ::close(fd);
                unlink(path);
            }
            if (log) {
                log->LogError("Failed to create file");
                log->LogData("path", path);
                logOsError(log, err);
            }
            return false;
        }
        ::close(fd);
        placeholder = true;
    }
    const mode_t mode = st.st_mode & 07777;
    XString temp;
    if (!WriteTempFile(dir, name, reinterpret_cast<const char*>(db.getData2()), db.getSize(), temp, log)) {
        if (placeholder)
            unlink(path);
        return false;
    }
    if (chmod(temp.getUtf8(), mode) != 0 || std::rename(temp.getUtf8(), path) != 0) {
        int err = errno;
        unlink(temp.getUtf8());
        if (placeholder)
            unlink(path);
        if (log) {
            log->LogError("Failed to replace file");
            log->LogData("path", path);
            logOsError(log, err);
        }
        return false;
    }
    return true;
}

bool FileSys::GetFileLastModTimeGmt(XString& path, VornFileTime& t, LogBase* log)
{
    int errCode = 0;
    VornHandle* h = openFileLinux(path, "r", errCode, log);
    if (!h)
        return false;
    bool ok = h->getFileLastModTime(t, log);
    delete h;
    return ok;
}

bool FileSys::GetFileCreateTimeGmt(XString& path, VornFileTime& t, LogBase* log)
{
    return GetFileLastModTimeGmt(path, t, log);
}

unsigned int FileSys::fileLastModUnix32(XString& path, LogBase* log)
{
    VornFileTime t;
    if (!GetFileLastModTimeGmt(path, t, log))
        return 0;
    return t.toUnixTime32();
}

// Full 64-bit seconds: times before 1970 or after 2106 keep their value.
bool FileSys::setFileTimeGmt(XString& path, VornFileTime& t, LogBase* log)
{
    const char* p = path.getUtf8();
    struct timeval tv[2];
    tv[0].tv_sec = (time_t)t.m_seconds;
    tv[0].tv_usec = 0;
    tv[1] = tv[0];
    if (utimes(p, tv) == 0)
        return true;
    if (log) {
        int err = errno;
        LogContextExitor ctx(*log, "setFileTimeGmt");
        logOsError(log, err);
        log->LogData("utimes_path", p);
    }
    return false;
}

bool FileSys::setFileTimeGmt_3(XString& path, VornFileTime&, VornFileTime& access, VornFileTime& modify,
                               LogBase* log)
{
    const char* p = path.getUtf8();
    struct timeval tv[2];
    tv[0].tv_sec = (time_t)access.m_seconds;
    tv[0].tv_usec = 0;
    tv[1].tv_sec = (time_t)modify.m_seconds;
    tv[1].tv_usec = 0;
    if (utimes(p, tv) == 0)
        return true;
    if (log) {
        int err = errno;
        LogContextExitor ctx(*log, "setFileTimeGmt_3");
        logOsError(log, err);
        log->LogError("Failed to set file times.");
        log->LogData("path", p);
    }
    return false;
}

void FileSys::deleteTreeUtf8(const char* dir, LogBase& log)
{
    _vnFileList2::deleteTreeUtf8(dir, log);
}

void FileSys::deleteMatchingUtf8(const char* pathOrPattern, bool unused, LogBase& log)
{
    _vnFileList2::deleteMatchingUtf8(pathOrPattern, unused, log);
}
