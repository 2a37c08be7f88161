#include "io/StreamingBuffer.h"

#include <cstring>
#include <new>

StreamingBuffer::StreamingBuffer()
    : m_data(nullptr), m_capacity(0), m_freeBytes(0), m_writeIndex(0), m_dataBytes(0), m_readIndex(0)
{
}

StreamingBuffer::~StreamingBuffer()
{
    clear();
}

void StreamingBuffer::clear()
{
    delete[] m_data;
    m_data = nullptr;
    m_capacity = 0;
    m_freeBytes = 0;
    m_writeIndex = 0;
    m_dataBytes = 0;
    m_readIndex = 0;
}

bool StreamingBuffer::initializeStreamingBuf(unsigned int capacity)
{
    clear();
    if (capacity == 0)
        return false;
    m_data = new (std::nothrow) char[capacity];
    if (!m_data)
        return false;
    m_capacity = capacity;
    m_freeBytes = capacity;
    return true;
}

unsigned int StreamingBuffer::writeData(const char* p, unsigned int n)
{
    if (!p || !m_data || n == 0)
        return 0;
    if (m_dataBytes == 0) {
        m_writeIndex = 0;
        m_readIndex = 0;
    }
    unsigned int k = n < m_freeBytes ? n : m_freeBytes;
    unsigned int run = m_capacity - m_writeIndex;
    if (run > k)
        run = k;
    std::memcpy(m_data + m_writeIndex, p, run);
    if (k > run)
        std::memcpy(m_data, p + run, k - run);
    m_writeIndex = (unsigned int)(((unsigned long long)m_writeIndex + k) % m_capacity);
    m_freeBytes -= k;
    m_dataBytes += k;
    return k;
}

unsigned int StreamingBuffer::readData(char* p, unsigned int n)
{
    if (!p || !m_data || n == 0)
        return 0;
    unsigned int k = n < m_dataBytes ? n : m_dataBytes;
    unsigned int run = m_capacity - m_readIndex;
    if (run > k)
        run = k;
    std::memcpy(p, m_data + m_readIndex, run);
    if (k > run)
        std::memcpy(p + run, m_data, k - run);
    discard(k);
    return k;
}

void StreamingBuffer::getChunks(char** first, unsigned int* firstLen, char** second, unsigned int* secondLen)
{
    char* f = nullptr;
    char* s = nullptr;
    unsigned int fl = 0;
    unsigned int sl = 0;
    if (m_data && m_dataBytes > 0) {
        unsigned int run = m_capacity - m_readIndex;
        fl = m_dataBytes < run ? m_dataBytes : run;
        f = m_data + m_readIndex;
        sl = m_dataBytes - fl;
        if (sl > 0)
            s = m_data;
    }
    if (first)
        *first = f;
    if (firstLen)
        *firstLen = fl;
    if (second)
        *second = s;
    if (secondLen)
        *secondLen = sl;
}

void StreamingBuffer::discard(unsigned int n)
{
    if (!m_data)
        return;
    unsigned int k = n < m_dataBytes ? n : m_dataBytes;
    m_readIndex = (unsigned int)(((unsigned long long)m_readIndex + k) % m_capacity);
    m_dataBytes -= k;
    m_freeBytes += k;
}

void StreamingBuffer::discard()
{
    m_readIndex = 0;
    m_writeIndex = 0;
    m_dataBytes = 0;
    m_freeBytes = m_capacity;
}
