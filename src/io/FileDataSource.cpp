#include "io/FileDataSource.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>

#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"
#include "io/VornHandle.h"

FileDataSource::FileDataSource() : m_atEnd(false), m_handle(nullptr)
{
    m_sourceKind = 2;
}

FileDataSource::~FileDataSource()
{
    closeFileDataSource();
}

bool FileDataSource::isOpen() const
{
    return m_handle && m_handle->isHandleOpen();
}

bool FileDataSource::openDataSourceFile(XString& path, LogBase& log)
{
    closeFileDataSource();
    int errCode = 0;
    m_handle = FileSys::openForReadLinux(path, errCode, &log);
    if (!m_handle) {
        log.LogError("Failed to open file data source.");
        return false;
    }
    m_atEnd = false;
    m_path.setString(path.getUtf8());
    return true;
}

bool FileDataSource::openDataSourceFileUtf8(const char* path, LogBase& log)
{
    return openUtf8(path, log);
}

bool FileDataSource::openUtf8(const char* path, LogBase& log)
{
    XString xp;
    if (path)
        xp.setFromUtf8(path);
    return openDataSourceFile(xp, log);
}

void FileDataSource::closeFileDataSource()
{
    m_path.clear();
    delete m_handle;
    m_handle = nullptr;
}

long long FileDataSource::getFileSize64(LogBase* log)
{
    return isOpen() ? m_handle->fileSize64(log) : -1;
}

long long FileDataSource::getFilePointer64(LogBase* log)
{
    return isOpen() ? m_handle->ftell64(log) : -1;
}

bool FileDataSource::setFilePointer64(long long pos, LogBase* log)
{
    return isOpen() && m_handle->setFilePointerAbsolute(pos, log);
}

bool FileDataSource::getUnixModePerms(unsigned int& mode, LogBase&)
{
    mode = 0644;
    if (!isOpen())
        return true;
    return m_handle->getUnixMode(mode);
}

bool FileDataSource::getLastModSysTime(VornSysTime& t, LogBase* log)
{
    return isOpen() && m_handle->getFileLastModSysTime(t, log);
}

bool FileDataSource::getFileTime(VornFileTime& create, VornFileTime& access, VornFileTime& modify)
{
    return isOpen() && m_handle->getFileTime(create, access, modify);
}

bool FileDataSource::_readSource(char* buf, unsigned int max, unsigned int& got, bool& eof,
                                 ProgressMonitor*, LogBase& log)
{
    got = 0;
    eof = false;
    if (!buf || max == 0 || !isOpen())
        return false;
    if (!m_handle->readBytesToBuf32(buf, max, got, eof, &log)) {
        m_atEnd = true;
        return false;
    }
    m_atEnd = eof;
    return true;
}

bool FileDataSource::_endOfStream()
{
    return !isOpen() || m_atEnd;
}

bool FileDataSource::_fseekAbsolute64(long long pos, LogBase& log)
{
    if (!isOpen() || pos < 0)
        return false;
    if (!m_handle->setFilePointerAbsolute(pos, &log))
        return false;
    m_atEnd = false;
    return true;
}

bool FileDataSource::_fseekRelative64(long long delta, LogBase& log)
{
    if (!isOpen()) {
        log.LogError("Cannot fseek relative, file already closed.");
        return false;
    }
    if (!m_handle->setFilePointerRelative(delta, &log)) {
        log.LogError("Failed to seek to relative offset in file");
        return false;
    }
    long long pos = m_handle->ftell64(&log);
    if (pos < 0)
        return false;
    if (delta < 0 && m_path.getSize() > 0) {
        // Going back opens the file afresh at the same absolute position.
        StringBuffer path;
        path.setString(m_path);
        if (!openUtf8(path.getString(), log))
            return false;
        if (!m_handle->setFilePointerAbsolute(pos, &log))
            return false;
    }
    m_atEnd = false;
    return true;
}

long long FileDataSource::_getCurIdx64()
{
    return isOpen() ? m_handle->ftell64(nullptr) : -1;
}

void FileDataSource::_rewindDataSource()
{
    if (isOpen())
        m_handle->setFilePointerAbsolute(0, nullptr);
    m_atEnd = false;
}

bool FileDataSource::_discard64(long long n, ProgressMonitor*, LogBase& log)
{
    if (n <= 0)
        return true;
    return _fseekRelative64(n, log);
}

// The stream's position, not the descriptor's: stdio may have read ahead.
bool FileDataSource::_directFile(int& fd, long long& offset)
{
    if (!isOpen() || m_atEnd)
        return false;
    FILE* fp = m_handle->getFp();
    if (!fp)
        return false;
    // Only a regular file can be sent from at an offset; a FIFO or a
    // device is read.
    fd = fileno(fp);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    offset = ftello(fp);
    return offset >= 0;
}

// Seeking the stream past what was sent drops its read-ahead, so a read
// that follows goes on from the right byte.
bool FileDataSource::_directConsumed(long long n, bool atEnd, LogBase& log)
{
    if (!isOpen())
        return false;
    if (n > 0 && !m_handle->setFilePointerRelative(n, &log))
        return false;
    m_atEnd = atEnd;
    return true;
}

bool FileDataSource::_scanForLong(unsigned int value, LogBase& log)
{
    if (!isOpen())
        return false;
    char* buf = new (std::nothrow) char[kCopyChunk];
    if (!buf)
        return false;
    unsigned char pat[4];
    std::memcpy(pat, &value, 4);

    bool result = false;
    unsigned int have = 0;
    bool eof = false;
    if (!m_handle->readBytesToBuf32(buf, kCopyChunk, have, eof, &log) || have < 4) {
        m_atEnd = true;
        delete[] buf;
        return false;
    }
    for (;;) {
        unsigned int i = 0;
        bool found = false;
        for (; i + 4 <= have; ++i) {
            if (std::memcmp(buf + i, pat, 4) == 0) {
                found = true;
                break;
            }
        }
        if (found) {
            // The file stands at the end of what was read; step back to just
            // after the match.
            long long back = (long long)have - (long long)(i + 4);
            result = _fseekRelative64(-back, log);
            break;
        }
        // Keep the last 3 bytes: a match may start in them.
        unsigned int keep = have < 3 ? have : 3;
        std::memmove(buf, buf + have - keep, keep);
        unsigned int got = 0;
        if (!m_handle->readBytesToBuf32(buf + keep, kCopyChunk - keep, got, eof, &log) || got == 0) {
            m_atEnd = true;
            break;
        }
        have = keep + got;
    }
    delete[] buf;
    return result;
}
