#include "io/BufferedOutput.h"

BufferedOutput::BufferedOutput()
    : m_staging(),
      m_stagedCount(0),
      m_bufSize(4000),
      m_target(nullptr),
      m_bytesAccepted(0),
      m_bufFailed(false)
{
    m_pending.ensureBuffer(5000);
}

BufferedOutput::~BufferedOutput()
{
    m_target = nullptr;
}

void BufferedOutput::put_Output(Output* target)
{
    if (target != m_target)
        m_bufFailed = false;
    m_target = target;
}

void BufferedOutput::put_BufSize(unsigned int n)
{
    m_bufSize = n < 100 ? 100 : n;
    if (m_bufSize > 0xFFFFFFFFu - 1000)
        m_bufSize = 0xFFFFFFFFu - 1000;
    m_pending.ensureBuffer(m_bufSize + 1000);
}

bool BufferedOutput::moveStaged()
{
    if (m_stagedCount == 0)
        return true;
    bool ok = m_pending.append(m_staging, m_stagedCount);
    m_stagedCount = 0;
    if (!ok)
        m_bufFailed = true;
    return ok;
}

int BufferedOutput::putChar(int c, ProgressMonitor* pm, LogBase& log)
{
    if (m_stagedCount == kStagingSize - 1) {
        m_staging[m_stagedCount++] = (unsigned char)c;
        moveStaged();
        if (m_pending.getSize() > m_bufSize)
            flush(pm, log);
    } else {
        m_staging[m_stagedCount++] = (unsigned char)c;
    }
    ++m_bytesAccepted;
    return c;
}

int BufferedOutput::putChar(int c, ProgressMonitor* pm)
{
    // A lost block is a failure here too, so the flag is set the same way.
    return putChar(c, pm, m_nullLog);
}

unsigned int BufferedOutput::fwrite2(const void* data, unsigned int size, unsigned int count,
                                     ProgressMonitor* pm, LogBase& log)
{
    if (size == 0 || count == 0 || !data)
        return 0;
    unsigned long long total = (unsigned long long)size * count;
    moveStaged();
    if (total > 0xFFFFFFFFull || !m_pending.append(data, (unsigned int)total)) {
        m_bufFailed = true;
        return 0;
    }
    if (m_pending.getSize() > m_bufSize)
        flush(pm, log);
    m_bytesAccepted += total;
    return count;
}

unsigned int BufferedOutput::fwrite2(const void* data, unsigned int size, unsigned int count,
                                     ProgressMonitor* pm)
{
    return fwrite2(data, size, count, pm, m_nullLog);
}

bool BufferedOutput::flush(ProgressMonitor* pm, LogBase& log)
{
    moveStaged();
    if (!m_target)
        return true;
    bool ok = m_target->writeDb(m_pending, pm, log);
    m_pending.clear();
    if (!ok)
        m_bufFailed = true;
    return ok;
}

bool BufferedOutput::flush(ProgressMonitor* pm)
{
    return flush(pm, m_nullLog);
}

bool BufferedOutput::_writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    // A flush that fails inside this write is this write's failure.
    bool wasFailed = m_bufFailed;
    m_bufFailed = false;
    bool ok = fwrite2(data, 1, n, pm, log) == n && !m_bufFailed;
    m_bufFailed = m_bufFailed || wasFailed;
    return ok;
}
