#include "io/FileAccessCache.h"

#include "frame/LogBase.h"

FileAccessCache::FileAccessCache() : m_windowStart(0) {}

FileAccessCache::~FileAccessCache() {}

bool FileAccessCache::openFileUtf8(const char* path, LogBase& log)
{
    m_file.close();
    m_window.clear();
    m_windowStart = 0;
    return m_file.openFileUtf8(path, &log);
}

const unsigned char* FileAccessCache::getData64(long long pos, unsigned int n, unsigned int& got, LogBase& log)
{
    got = 0;
    if (n == 0)
        return nullptr;
    unsigned int have = m_window.getSize();
    if (have != 0 && pos >= m_windowStart &&
        (unsigned long long)(pos - m_windowStart) + n <= (unsigned long long)have) {
        got = n;
        return m_window.getData2() + (pos - m_windowStart);
    }
    bool eof = false;
    if (!m_file.access64_2(pos, n, m_window, eof, log)) {
        m_window.clear();
        return nullptr;
    }
    m_windowStart = pos;
    got = m_window.getSize();
    // A NUL after the bytes lets callers treat the window as text; it is
    // not counted in the window.
    if (!m_window.appendChar(0)) {
        m_window.clear();
        got = 0;
        return nullptr;
    }
    m_window.shorten(1);
    return m_window.getData2();
}
