#include "io/MemDataObjSource.h"

#include <climits>
#include <cstring>

#include "frame/LogBase.h"
#include "io/MemoryData.h"

MemDataObjSource::MemDataObjSource()
    : m_memData(nullptr),
      m_start(0),
      m_length(0),
      m_remaining(0),
      m_current(0),
      m_offerRest(false),
      m_readFileRest(false)
{
    m_sourceKind = 3;
}

MemDataObjSource::~MemDataObjSource()
{
    if (m_readFileRest && m_memData)
        m_memData->releaseWindow();
    m_memData = nullptr;
}

void MemDataObjSource::setSource64(MemoryData& md, long long start, long long length)
{
    if (start < 0)
        start = 0;
    if (length < 0)
        length = 0;
    if (length > LLONG_MAX - start)
        length = LLONG_MAX - start;
    m_memData = &md;
    m_start = start;
    m_length = length;
    m_remaining = length;
    m_current = start;
}

bool MemDataObjSource::_readSource(char* buf, unsigned int max, unsigned int& got, bool& eof,
                                   ProgressMonitor*, LogBase& log)
{
    got = 0;
    eof = false;
    if (m_remaining <= 0) {
        eof = true;
        return true;
    }
    if (!buf || max == 0) {
        log.LogError("Internal error: No output buffer provided.");
        return false;
    }
    if (!m_memData) {
        log.LogError("Internal error: No memData.");
        return false;
    }
    unsigned int ask = m_remaining < (long long)max ? (unsigned int)m_remaining : max;
    unsigned int avail = 0;
    const unsigned char* p = m_memData->getMemDataZ64(m_current, ask, avail, log);
    if (!p) {
        log.LogError("Failed to get bytes at current index.");
        log.LogDataInt64("curIndex", m_current);
        return false;
    }
    if (avail == 0) {
        log.LogDataInt64("curIndex", m_current);
        log.LogError("Number of bytes received at current index was 0.");
        return false;
    }
    if (avail > ask)
        avail = ask;
    std::memcpy(buf, p, avail);
    got = avail;
    m_current += avail;
    m_remaining -= avail;
    if (m_remaining <= 0)
        eof = true;
    return true;
}

bool MemDataObjSource::_endOfStream()
{
    return m_remaining < 1;
}

bool MemDataObjSource::_fseekAbsolute64(long long pos, LogBase&)
{
    long long c = pos < 0 ? 0 : (pos > m_length ? m_length : pos);
    m_current = m_start + c;
    m_remaining = m_length - c;
    return true;
}

bool MemDataObjSource::_fseekRelative64(long long delta, LogBase& log)
{
    long long idx = m_current - m_start;
    // Saturates instead of overflowing; the absolute seek clamps anyway.
    long long target;
    if (delta > 0 && idx > LLONG_MAX - delta)
        target = LLONG_MAX;
    else if (delta < 0 && idx < LLONG_MIN - delta)
        target = LLONG_MIN;
    else
        target = idx + delta;
    return _fseekAbsolute64(target, log);
}

long long MemDataObjSource::_getCurIdx64()
{
    return m_current - m_start;
}

void MemDataObjSource::_rewindDataSource()
{
    m_current = m_start;
    m_remaining = m_length;
}

bool MemDataObjSource::_scanForLong(unsigned int value, LogBase&)
{
    if (!m_memData)
        return false;
    long long end = m_start + m_length;
    long long pos = m_current;
    const unsigned char* p = m_memData->scanForLong_64(pos, value);
    if (p && pos >= m_start && pos <= end - 4) {
        m_current = pos + 4;
        m_remaining = end - m_current;
        return true;
    }
    m_current = end;
    m_remaining = 0;
    return false;
}

bool MemDataObjSource::_discard64(long long n, ProgressMonitor*, LogBase& log)
{
    if (n <= 0)
        return true;
    return _fseekRelative64(n, log);
}

bool MemDataObjSource::_memoryRest(const unsigned char*& p, unsigned long long& n)
{
    if (!m_offerRest || !m_memData || m_remaining <= 0 || m_remaining > 0xFFFFFFFFll)
        return false;
    if (m_memData->isFromFile() && m_remaining > kMaxFileRest)
        return false;
    // A failed read leaves the streaming road, which logs its own failure.
    LogNull quiet;
    p = m_memData->getMemData64(m_current, static_cast<unsigned int>(m_remaining), quiet);
    if (!p)
        return false;
    if (m_memData->isFromFile())
        m_readFileRest = true;
    n = static_cast<unsigned long long>(m_remaining);
    return true;
}

void MemDataObjSource::_skipMemory(unsigned long long n)
{
    const long long k = n < static_cast<unsigned long long>(m_remaining) ? static_cast<long long>(n) : m_remaining;
    m_current += k;
    m_remaining -= k;
}
