#include "io/FileAccess.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/FileSys.h"

namespace {

constexpr unsigned int kScanChunk = 20000;

// After a failed read the stream position is not known; -1 never equals a
// requested offset, so the next access seeks.
constexpr long long kPositionUnknown = -1;

}  // namespace

FileAccess::FileAccess() : m_position(0) {}

FileAccess::~FileAccess()
{
    m_handle.closeHandle();
}

bool FileAccess::openFileUtf8(const char* path, LogBase* log)
{
    if (!path || !*path)
        return false;
    close();
    XString xp;
    if (!xp.setFromUtf8(path))
        return false;
    int errCode = 0;
    return FileSys::OpenForRead3(m_handle, xp, errCode, log);
}

void FileAccess::close()
{
    m_handle.closeHandle();
    m_position = 0;
}

long long FileAccess::getSize64()
{
    if (!m_handle.isHandleOpen())
        return -1;
    return m_handle.fileSize64(nullptr);
}

bool FileAccess::setFilePointer64(long long pos, LogBase* log)
{
    if (!m_handle.isHandleOpen())
        return false;
    if (m_position == pos)
        return true;
    if (!m_handle.setFilePointerAbsolute(pos, log))
        return false;
    m_position = pos;
    return true;
}

// Shared body of the three reads; allocCode 0 is the quiet variant
// (accessAMAP_64).
bool FileAccess::readAt(long long pos, unsigned int n, DataBuffer& out, bool& eof, LogBase& log, int allocCode)
{
    eof = false;
    bool quiet = allocCode == 0;
    if (!m_handle.isHandleOpen()) {
        if (quiet)
            log.LogError("File handle is already closed.");
        return false;
    }
    if (m_position != pos) {
        if (!m_handle.setFilePointerAbsolute(pos, &log)) {
            if (quiet)
                log.LogError("Failed to set file pointer.");
            return false;
        }
        m_position = pos;
    }
    out.clear();
    if (n == 0)
        return true;
    if (!out.ensureBuffer(n)) {
        if (!quiet)
            log.MemoryAllocFailed(allocCode, n);
        return false;
    }
    unsigned char* buf = out.getData2();
    if (!buf) {
        if (!quiet)
            log.LogError("File access error: no data available.");
        return false;
    }
    unsigned int got = 0;
    if (!m_handle.readBytesToBuf32(buf, n, got, eof, &log)) {
        m_position = kPositionUnknown;
        if (quiet)
            log.LogError("Failed to read file bytes to buffer.");
        return false;
    }
    m_position += got;
    out.setDataSize_CAUTION(got);
    return true;
}

bool FileAccess::access64_1(long long pos, unsigned int n, DataBuffer& out, LogBase& log)
{
    bool eof = false;
    if (!readAt(pos, n, out, eof, log, 1060))
        return false;
    if (out.getSize() != n) {
        log.LogError("File access error: did not read full requested amount of data.");
        return false;
    }
    return true;
}

bool FileAccess::access64_2(long long pos, unsigned int n, DataBuffer& out, bool& eof, LogBase& log)
{
    return readAt(pos, n, out, eof, log, 1061);
}

bool FileAccess::accessAMAP_64(long long pos, unsigned int n, DataBuffer& out, LogBase& log)
{
    bool eof = false;
    return readAt(pos, n, out, eof, log, 0);
}

bool FileAccess::scanForLong_64(long long& pos, unsigned int value, DataBuffer& out)
{
    return scanImpl(pos, value, value, false, out);
}

bool FileAccess::scanFor2Longs_64(long long& pos, unsigned int first, unsigned int second, DataBuffer& out)
{
    return scanImpl(pos, first, second, true, out);
}

bool FileAccess::scanImpl(long long& pos, unsigned int first, unsigned int second, bool two, DataBuffer& out)
{
    if (!m_handle.isHandleOpen())
        return false;
    if (m_position != pos) {
        if (!m_handle.setFilePointerAbsolute(pos, nullptr))
            return false;
        m_position = pos;
    }
    out.clear();

    DataBuffer work;
    if (!work.ensureBuffer(kScanChunk))
        return false;
    unsigned char* buf = work.getData2();
    if (!buf)
        return false;

    unsigned int have = 0;
    bool eof = false;
    if (!m_handle.readBytesToBuf32(buf, kScanChunk, have, eof, nullptr)) {
        m_position = kPositionUnknown;
        return false;
    }
    m_position += have;
    if (have < 4)
        return false;

    // File offset of buf[0].
    long long bufStart = pos;
    for (;;) {
        for (unsigned int i = 0; i + 4 <= have; ++i) {
            unsigned int v;
            std::memcpy(&v, buf + i, 4);
            if (v == first || (two && v == second)) {
                pos = bufStart + i;
                out.append(buf + i, 4);
                return true;
            }
        }
        // The last 3 bytes may begin a match that the next read completes.
        unsigned int keep = have < 3 ? have : 3;
        std::memmove(buf, buf + have - keep, keep);
        bufStart += have - keep;
        unsigned int got = 0;
        if (eof)
            return false;
        if (!m_handle.readBytesToBuf32(buf + keep, kScanChunk - keep, got, eof, nullptr)) {
            m_position = kPositionUnknown;
            return false;
        }
        m_position += got;
        if (got == 0)
            return false;
        have = keep + got;
    }
}
