#include "io/BufferedSource.h"

#include <cstring>

#include "io/DataSource.h"

BufferedSource::BufferedSource()
    : m_bufSize(4000),
      m_readIndex(0),
      m_source(nullptr),
      m_atEnd(false),
      m_charCount(0),
      m_failed(false)
{
    m_buffer.ensureBuffer(5000);
}

BufferedSource::~BufferedSource()
{
    m_source = nullptr;
}

void BufferedSource::put_DataSource(DataSource* src)
{
    if (src == m_source)
        return;
    m_source = src;
    m_atEnd = false;
    m_failed = false;
    // Bytes read ahead from the previous source must not appear in this one.
    m_buffer.clear();
    m_readIndex = 0;
}

void BufferedSource::put_BufSize(unsigned int n)
{
    m_bufSize = n < 100 ? 100 : n;
    if (m_bufSize > 0xFFFFFFFFu - 1000)
        m_bufSize = 0xFFFFFFFFu - 1000;
    m_buffer.ensureBuffer(m_bufSize + 1000);
}

bool BufferedSource::fill(ProgressMonitor* pm, LogBase& log)
{
    if (!m_source || !m_buffer.ensureBuffer(m_bufSize + 32)) {
        m_failed = true;
        return false;
    }
    m_buffer.clear();
    m_readIndex = 0;
    unsigned int got = 0;
    char* p = reinterpret_cast<char*>(m_buffer.getData2());
    if (!p) {
        m_failed = true;
        return false;
    }
    if (!m_source->readSource(p, m_bufSize, got, pm, log)) {
        m_failed = true;
        return false;
    }
    if (got == 0)
        return false;
    m_buffer.setDataSize_CAUTION(got);
    return true;
}

int BufferedSource::getChar(LogBase& log, ProgressMonitor* pm)
{
    if (m_readIndex >= m_buffer.getSize() && !fill(pm, log)) {
        m_atEnd = true;
        return -1;
    }
    int c = m_buffer.getData2()[m_readIndex++];
    ++m_charCount;
    return c;
}

bool BufferedSource::readSource2(char* buf, unsigned int n, unsigned int& got, bool& eof,
                                 ProgressMonitor* pm, LogBase& log)
{
    got = 0;
    eof = false;
    if (!buf)
        return false;
    if (n == 0)
        return true;
    unsigned int buffered = m_buffer.getSize() > m_readIndex ? m_buffer.getSize() - m_readIndex : 0;
    if (buffered > 0) {
        unsigned int k = buffered < n ? buffered : n;
        std::memcpy(buf, m_buffer.getData2() + m_readIndex, k);
        m_readIndex += k;
        got = k;
        if (k == n)
            return true;
    }
    m_buffer.clear();
    m_readIndex = 0;
    if (!m_source)
        return false;
    unsigned int more = 0;
    bool srcEof = false;
    bool ok = m_source->readSource2(buf + got, n - got, more, srcEof, pm, log);
    if (!ok)
        m_failed = true;
    got += more;
    m_atEnd = srcEof;
    eof = srcEof;
    return ok;
}
