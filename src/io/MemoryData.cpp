#include "io/MemoryData.h"

#include <cstring>

#include "frame/LogBase.h"

MemoryData::MemoryData()
    : m_fromFile(false),
      m_ownsMemory(true),
      m_data(nullptr),
      m_size(0),
      m_windowOffset(-1),
      m_windowLength(0)
{
}

MemoryData::~MemoryData()
{
    clearMemoryData();
}

void MemoryData::releaseBlock()
{
    if (m_ownsMemory)
        delete[] m_data;
    m_data = nullptr;
    m_size = 0;
}

// After a failed or foreign read the window no longer holds what its offset
// and length claim.
void MemoryData::dropWindow()
{
    m_window.clear();
    m_windowOffset = -1;
    m_windowLength = 0;
}

void MemoryData::releaseWindow()
{
    dropWindow();
    m_window.clearWithDeallocate();
}

void MemoryData::setDataFromMemory2(unsigned char* data, unsigned int n)
{
    if (m_fromFile) {
        m_file.close();
        m_fromFile = false;
        m_path.clear();
    }
    if (data != m_data)
        releaseBlock();
    m_data = data;
    m_size = data ? n : 0;
    dropWindow();
}

bool MemoryData::setDataFromFileUtf8(const char* path, LogBase& log)
{
    if (!path || !*path || !m_file.openFileUtf8(path, &log)) {
        log.LogError("Failed to set MemoryData from file.");
        return false;
    }
    releaseBlock();
    m_fromFile = true;
    m_path.setString(path);
    dropWindow();
    return true;
}

void MemoryData::clearMemoryData()
{
    releaseBlock();
    if (m_fromFile)
        m_file.close();
    m_fromFile = false;
    m_path.clear();
    dropWindow();
    m_window.clearWithDeallocate();
    m_ownsMemory = true;
}

void MemoryData::reset()
{
    if (m_fromFile)
        m_file.close();
    releaseBlock();
    m_ownsMemory = false;
    dropWindow();
}

long long MemoryData::getSize64()
{
    if (m_fromFile)
        return m_file.getSize64();
    return m_size;
}

const unsigned char* MemoryData::getMemData64(long long offset, unsigned int n, LogBase& log)
{
    if (m_fromFile) {
        if (offset < 0)
            return nullptr;
        // Any range inside the bytes last read is served from them, so a
        // member read whole is not read again for each part of it.
        const unsigned long long held =
            m_window.getSize() < m_windowLength ? m_window.getSize() : m_windowLength;
        if (m_windowOffset >= 0 && offset >= m_windowOffset &&
            static_cast<unsigned long long>(offset - m_windowOffset) + n <= held)
            return m_window.getData2() + (offset - m_windowOffset);
        if (!m_file.access64_1(offset, n, m_window, log)) {
            dropWindow();
            return nullptr;
        }
        m_windowOffset = offset;
        m_windowLength = n;
        return m_window.getData2();
    }
    if (offset < 0 || offset >= (long long)m_size) {
        log.LogError("Address is beyond data length");
        log.LogDataInt64("addr64", offset);
        log.LogDataUint32("dataLen", m_size);
        return nullptr;
    }
    if ((unsigned long long)m_size - (unsigned long long)offset < n) {
        log.LogError("Not enough bytes remaining to fulfill memory-data request.");
        return nullptr;
    }
    return m_data + offset;
}

const unsigned char* MemoryData::getMemData32(unsigned int offset, unsigned int n, LogBase& log)
{
    return getMemData64((long long)offset, n, log);
}

const unsigned char* MemoryData::getMemDataZ64(long long offset, unsigned int n, unsigned int& avail,
                                               LogBase& log)
{
    avail = 0;
    if (offset < 0)
        return nullptr;
    if (m_fromFile) {
        if (m_windowOffset == offset && m_windowLength >= n && m_window.getSize() >= n) {
            avail = n;
            return m_window.getData2();
        }
        if (!m_file.accessAMAP_64(offset, n, m_window, log)) {
            dropWindow();
            return nullptr;
        }
        m_windowOffset = offset;
        m_windowLength = m_window.getSize();
        avail = m_windowLength;
        return m_window.getData2();
    }
    if (offset >= (long long)m_size || !m_data)
        return nullptr;
    unsigned int left = m_size - (unsigned int)offset;
    avail = left < n ? left : n;
    return m_data + offset;
}

bool MemoryData::getMemUint32(long long offset, unsigned int& v, LogBase& log)
{
    const unsigned char* p = getMemData64(offset, 4, log);
    if (!p)
        return false;
    std::memcpy(&v, p, 4);
    return true;
}

const unsigned char* MemoryData::scanMemory(long long& pos, unsigned int first, unsigned int second)
{
    if (!m_data || m_size < 4 || pos < 0 || pos > (long long)m_size - 4)
        return nullptr;
    for (unsigned int i = (unsigned int)pos; i + 4 <= m_size; ++i) {
        unsigned int v;
        std::memcpy(&v, m_data + i, 4);
        if (v == first || v == second) {
            pos = i;
            return m_data + i;
        }
    }
    return nullptr;
}

const unsigned char* MemoryData::scanForLong_64(long long& pos, unsigned int v)
{
    if (!m_fromFile)
        return scanMemory(pos, v, v);
    long long p = pos;
    if (p < 0 || !m_file.scanForLong_64(p, v, m_window)) {
        dropWindow();
        return nullptr;
    }
    pos = p;
    m_windowOffset = p;
    m_windowLength = 4;
    return m_window.getData2();
}

const unsigned char* MemoryData::scanFor2Longs_64(long long& pos, unsigned int first, unsigned int second)
{
    if (!m_fromFile)
        return scanMemory(pos, first, second);
    long long p = pos;
    if (p < 0 || !m_file.scanFor2Longs_64(p, first, second, m_window)) {
        dropWindow();
        return nullptr;
    }
    pos = p;
    m_windowOffset = p;
    m_windowLength = 4;
    return m_window.getData2();
}
