#include "io/MemoryDataSource.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

MemoryDataSource::MemoryDataSource() : m_ownsData(false), m_data(nullptr), m_size(0), m_position(0)
{
    m_sourceKind = 1;
}

MemoryDataSource::~MemoryDataSource()
{
    clearMemSource();
}

void MemoryDataSource::setBlock(const char* data, unsigned int n, bool owns)
{
    if (data != m_data) {
        if (m_ownsData)
            delete[] const_cast<char*>(m_data);
        m_data = data;
        m_ownsData = owns;
    } else if (owns) {
        m_ownsData = true;
    }
    // Re-initialising with the block already held keeps an ownership it had,
    // so the block is neither leaked nor freed twice.
    m_size = n;
    m_position = 0;
}

void MemoryDataSource::initializeMemSource(const char* data, unsigned int n)
{
    setBlock(data, n, false);
}

void MemoryDataSource::initializeWithOwnership(char* data, unsigned int n)
{
    setBlock(data, n, data != nullptr);
}

void MemoryDataSource::takeDataBuffer(DataBuffer& db)
{
    unsigned int n = db.getSize();
    if (n == 0) {
        clearMemSource();
        return;
    }
    unsigned char* p = db.removeData();
    if (!p) {
        clearMemSource();
        return;
    }
    initializeWithOwnership(reinterpret_cast<char*>(p), n);
}

void MemoryDataSource::takeStringBuffer(StringBuffer& sb)
{
    if (sb.getSize() == 0) {
        clearMemSource();
        return;
    }
    unsigned int n = 0;
    char* p = sb.extractString(&n);
    if (!p) {
        clearMemSource();
        return;
    }
    initializeWithOwnership(p, n);
}

void MemoryDataSource::clearMemSource()
{
    if (m_ownsData)
        delete[] const_cast<char*>(m_data);
    m_data = nullptr;
    m_ownsData = false;
    m_size = 0;
    m_position = 0;
}

bool MemoryDataSource::_readSource(char* buf, unsigned int max, unsigned int& got, bool& eof,
                                   ProgressMonitor*, LogBase&)
{
    got = 0;
    eof = false;
    if (!buf || max == 0)
        return false;
    if (!m_data || m_size == 0) {
        eof = true;
        return true;
    }
    if (buf == m_data && max == m_size) {
        // The caller reads into the block itself: the whole block is
        // already where it wants it.
        if (m_position != 0)
            return false;
        got = max;
        m_position = m_size;
        return true;
    }
    unsigned long long left = m_position < m_size ? m_size - m_position : 0;
    unsigned int k = left < max ? (unsigned int)left : max;
    if (k == 0) {
        eof = true;
        return true;
    }
    std::memmove(buf, m_data + m_position, k);
    got = k;
    m_position += k;
    if (m_position >= m_size)
        eof = true;
    return true;
}

bool MemoryDataSource::_endOfStream()
{
    return m_position >= m_size;
}

bool MemoryDataSource::_fseekAbsolute64(long long pos, LogBase&)
{
    if (pos < 0)
        m_position = 0;
    else if ((unsigned long long)pos > m_size)
        m_position = m_size;
    else
        m_position = (unsigned long long)pos;
    return true;
}

bool MemoryDataSource::_fseekRelative64(long long delta, LogBase&)
{
    if (m_position > m_size)
        m_position = m_size;
    if (delta < 0) {
        // Compared without negating delta, which may be the most negative value.
        if (delta < -(long long)m_position)
            m_position = 0;
        else
            m_position -= (unsigned long long)(-delta);
    } else if ((unsigned long long)delta > m_size - m_position) {
        m_position = m_size;
    } else {
        m_position += (unsigned long long)delta;
    }
    return true;
}

long long MemoryDataSource::_getCurIdx64()
{
    return (long long)m_position;
}

void MemoryDataSource::_rewindDataSource()
{
    m_position = 0;
}

bool MemoryDataSource::_scanForLong(unsigned int value, LogBase&)
{
    if (!m_data)
        return false;
    unsigned char pat[4];
    std::memcpy(pat, &value, 4);
    if (m_size >= 4) {
        for (unsigned long long i = m_position; i + 4 <= m_size; ++i) {
            if (std::memcmp(m_data + i, pat, 4) == 0) {
                m_position = i + 4;
                return true;
            }
        }
    }
    m_position = m_size;
    return false;
}

bool MemoryDataSource::_discard64(long long n, ProgressMonitor*, LogBase& log)
{
    if (n <= 0)
        return true;
    return _fseekRelative64(n, log);
}

void MemoryDataSource::_disposeSrc()
{
    clearMemSource();
}

bool MemoryDataSource::_memoryRest(const unsigned char*& p, unsigned long long& n)
{
    n = m_position < m_size ? m_size - m_position : 0;
    p = n ? reinterpret_cast<const unsigned char*>(m_data) + m_position : nullptr;
    return true;
}

void MemoryDataSource::_skipMemory(unsigned long long n)
{
    unsigned long long left = m_position < m_size ? m_size - m_position : 0;
    m_position += n < left ? n : left;
}
