#include "io/VornHandle.h"

#include <cerrno>
#include <new>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"

namespace {

// Keeps each C call within a 32-bit count.
constexpr unsigned int kReadPiece = 65536;
constexpr long long kWritePiece = 10000000;

void logOsError(LogBase* log, int err)
{
    if (!log)
        return;
    errno = err;
    log->LogLastErrorOS();
}

}  // namespace

VornHandle::VornHandle() : m_fp(nullptr), m_streamBuf(nullptr) {}

VornHandle::~VornHandle()
{
    closeHandle();
}

VornHandle* VornHandle::createNewObject()
{
    return new (std::nothrow) VornHandle();
}

void VornHandle::takeHandle(VornHandle& other)
{
    if (&other == this)
        return;
    closeHandle();
    m_fp = other.m_fp;
    m_streamBuf = other.m_streamBuf;
    other.m_fp = nullptr;
    other.m_streamBuf = nullptr;
}

void VornHandle::takeFp(FILE* fp)
{
    if (fp == m_fp)
        return;
    closeHandle();
    m_fp = fp;
}

void VornHandle::closeHandle()
{
    if (m_fp)
        std::fclose(m_fp);
    m_fp = nullptr;
    // The stream's buffer outlives it until fclose has flushed it.
    delete[] m_streamBuf;
    m_streamBuf = nullptr;
}

bool VornHandle::useLargeBuffer()
{
    if (!m_fp || m_streamBuf)
        return false;
    char* buf = new (std::nothrow) char[kStreamBufSize];
    if (!buf)
        return false;
    if (setvbuf(m_fp, buf, _IOFBF, kStreamBufSize) != 0) {
        delete[] buf;
        return false;
    }
    m_streamBuf = buf;
    return true;
}

void VornHandle::closeHandle2(LogBase& log)
{
    {
        LogContextExitor ctx(log, "closeHandle");
    }
    closeHandle();
}

void VornHandle::logHandle(LogBase&) {}

bool VornHandle::setFilePointerToEnd(LogBase* log)
{
    if (!m_fp)
        return false;
    if (std::fseek(m_fp, 0, SEEK_END) != 0) {
        if (log)
            log->LogError("Failed to fseek to end of file");
        return false;
    }
    return true;
}

bool VornHandle::setFilePointerAbsolute(long long pos, LogBase* log)
{
    if (!m_fp)
        return false;
    if (fseeko(m_fp, (off_t)pos, SEEK_SET) != 0) {
        if (log) {
            log->LogError("Failed to fseek to absolute file position");
            log->LogDataInt64("position", pos);
        }
        return false;
    }
    return true;
}

bool VornHandle::setFilePointerRelative(long long delta, LogBase* log)
{
    if (!m_fp)
        return false;
    if (fseeko(m_fp, (off_t)delta, SEEK_CUR) != 0) {
        if (log) {
            log->LogError("Failed to fseek to relative file position");
            log->LogDataInt64("position", delta);
        }
        return false;
    }
    return true;
}

long long VornHandle::ftell64(LogBase* log)
{
    if (!m_fp)
        return -1;
    off_t pos = ftello(m_fp);
    if (pos < 0) {
        logOsError(log, errno);
        return -1;
    }
    return (long long)pos;
}

unsigned int VornHandle::ftell32(LogBase* log)
{
    if (!m_fp)
        return 0xFFFFFFFFu;
    long pos = std::ftell(m_fp);
    if (pos < 0) {
        logOsError(log, errno);
        return 0xFFFFFFFFu;
    }
    return (unsigned int)pos;
}

// fstat sees only what has reached the descriptor; output still in the
// stream's buffer must be written first or sizes and times are stale.
static bool flushPending(FILE* fp)
{
    if (__fpending(fp) == 0)
        return true;
    return std::fflush(fp) == 0;
}

long long VornHandle::fileSize64(LogBase* log)
{
    if (!m_fp)
        return -1;
    flushPending(m_fp);
    struct stat st;
    if (fstat(Psdk::vn_fileno(m_fp), &st) != 0) {
        logOsError(log, errno);
        return -1;
    }
    return (long long)st.st_size;
}

unsigned int VornHandle::fileSize32(LogBase* log)
{
    long long sz = fileSize64(log);
    if (sz < 0)
        return 0xFFFFFFFFu;
    return (unsigned int)(sz & 0xFFFFFFFFll);
}

bool VornHandle::statTimes(long long& mtime, long long& atime, LogBase* log)
{
    mtime = 0;
    atime = 0;
    if (!m_fp)
        return false;
    flushPending(m_fp);
    struct stat st;
    if (fstat(Psdk::vn_fileno(m_fp), &st) != 0) {
        logOsError(log, errno);
        return false;
    }
    mtime = (long long)st.st_mtime;
    atime = (long long)st.st_atime;
    return true;
}

bool VornHandle::getUnixMode(unsigned int& mode)
{
    mode = 0644;
    if (!m_fp)
        return false;
    struct stat st;
    if (fstat(Psdk::vn_fileno(m_fp), &st) != 0)
        return false;
    mode = (unsigned int)st.st_mode & 0xFFFFu;
    return true;
}

bool VornHandle::truncate(long long size, LogBase* log)
{
    if (!m_fp)
        return false;
    // Buffered output written after the cut would grow the file again.
    bool flushed = flushPending(m_fp);
    if (!flushed || size < 0 || ftruncate(Psdk::vn_fileno(m_fp), (off_t)size) != 0) {
        if (log) {
            int err = errno;
            log->LogError("Failed to truncate file");
            log->LogDataInt64("position", size);
            logOsError(log, err);
        }
        return false;
    }
    return true;
}

bool VornHandle::readPiece(void* buf, unsigned int n, unsigned int& got, LogBase* log)
{
    got = 0;
    if (!buf || n == 0) {
        if (log)
            log->LogError("NULL buf or bufSize");
        return false;
    }
    if (!m_fp) {
        if (log)
            log->LogError("No file is open.");
        return false;
    }
    got = (unsigned int)std::fread(buf, 1, n, m_fp);
    return true;
}

bool VornHandle::readBytesToBuf32(void* buf, unsigned int n, unsigned int& got, bool& eof, LogBase* log)
{
    got = 0;
    eof = false;
    if (!buf) {
        if (log)
            log->LogError("NULL buf pointer.");
        return false;
    }
    if (!m_fp) {
        if (log)
            log->LogError("No file is open.");
        return false;
    }
    // A stale error flag would make the next short read look like an error.
    std::clearerr(m_fp);
    unsigned char* p = static_cast<unsigned char*>(buf);
    while (got < n) {
        unsigned int want = n - got;
        if (want > kReadPiece)
            want = kReadPiece;
        unsigned int k = 0;
        if (!readPiece(p + got, want, k, log))
            return false;
        got += k;
        if (k == want)
            continue;
        if (std::ferror(m_fp)) {
            logOsError(log, errno);
            return false;
        }
        eof = true;
        break;
    }
    return true;
}

bool VornHandle::writeFile64(const void* data, long long n, long long* written, LogBase* log)
{
    if (!m_fp) {
        if (log)
            log->LogError("Failed to write because file is not open.");
        return false;
    }
    if (written)
        *written = 0;
    if (n == 0)
        return true;
    if (!data || n < 0) {
        if (log)
            log->LogError("fwrite failed.");
        return false;
    }
    const unsigned char* p = static_cast<const unsigned char*>(data);
    long long done = 0;
    while (done < n) {
        long long piece = n - done;
        if (piece > kWritePiece)
            piece = kWritePiece;
        if (std::fwrite(p + done, (size_t)piece, 1, m_fp) != 1) {
            if (log) {
                int err = errno;
                log->LogError("fwrite failed.");
                logOsError(log, err);
            }
            return false;
        }
        done += piece;
        if (written)
            *written = done;
    }
    return true;
}

bool VornHandle::getFileLastModTime(VornFileTime& t, LogBase* log)
{
    long long mtime, atime;
    if (!statTimes(mtime, atime, log))
        return false;
    t.clear();
    t.m_seconds = mtime;
    return true;
}

bool VornHandle::getFileCreateTime(VornFileTime& t, LogBase* log)
{
    return getFileLastModTime(t, log);
}

bool VornHandle::getFileLastModSysTime(VornSysTime& st, LogBase* log)
{
    VornFileTime ft;
    if (!getFileLastModTime(ft, log))
        return false;
    ft.toSystemTime_gmt(st);
    return true;
}

bool VornHandle::getFileTime(VornFileTime& create, VornFileTime& access, VornFileTime& modify)
{
    long long mtime, atime;
    if (!statTimes(mtime, atime, nullptr))
        return false;
    create.clear();
    access.clear();
    modify.clear();
    create.m_seconds = mtime;
    access.m_seconds = atime;
    modify.m_seconds = mtime;
    return true;
}
