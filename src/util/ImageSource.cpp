/*
 * Reads an image through one 64 KiB buffer that fill() loads from the data source. getByte(),
 * read() and copyRest() take bytes from the buffer and call fill() once it is used up; seek()
 * moves inside the buffer where it can, and otherwise repositions the source and empties the
 * buffer. m_pos is the offset of the next byte handed out and m_at its index in the buffer, so the
 * buffer begins at image offset m_pos - m_at.
 */
#include "util/ImageSource.h"

#include <cstring>
#include <new>

#include "io/DataSource.h"
#include "io/Output.h"

namespace {

constexpr uint32_t kChunk = 65536;

}  // namespace

ImageSource::ImageSource(DataSource& src, uint64_t size, LogBase& log)
    : m_src(src), m_log(log), m_size(size), m_pos(0), m_buf(new (std::nothrow) unsigned char[kChunk]), m_have(0),
      m_at(0)
{
    if (m_buf && !m_src.fseekAbsolute64(0, m_log)) {
        delete[] m_buf;
        m_buf = nullptr;
    }
}

ImageSource::~ImageSource() { delete[] m_buf; }

bool ImageSource::fill()
{
    m_at = 0;
    m_have = 0;
    if (!m_buf || m_pos >= m_size)
        return false;
    uint64_t left = m_size - m_pos;
    // Asks for no more than the declared size leaves: with m_size 70000 the first fill wants 65536
    // bytes, the second 4464.
    uint32_t want = left < kChunk ? static_cast<uint32_t>(left) : kChunk;
    while (m_have < want) {
        unsigned got = 0;
        bool eof = false;
        if (!m_src.readSource2(reinterpret_cast<char*>(m_buf) + m_have, want - m_have, got, eof, nullptr, m_log))
            break;
        m_have += got;
        if (got == 0 || eof)
            break;
    }
    return m_have > 0;
}

int ImageSource::getByte()
{
    if (m_at >= m_have && !fill())
        return -1;
    ++m_pos;
    return m_buf[m_at++];
}

bool ImageSource::read(unsigned char* dst, uint32_t n)
{
    while (n > 0) {
        if (m_at >= m_have && !fill())
            return false;
        uint32_t take = m_have - m_at < n ? m_have - m_at : n;
        std::memcpy(dst, m_buf + m_at, take);
        m_at += take;
        m_pos += take;
        dst += take;
        n -= take;
    }
    return true;
}

bool ImageSource::seek(uint64_t offset)
{
    if (!m_buf || offset > m_size)
        return false;
    // Within what is buffered: no seek of the source.
    uint64_t start = m_pos - m_at;
    // offset may equal the end of the buffer: m_at then equals m_have, and the next read calls
    // fill() with the source already standing there.
    if (offset >= start && offset <= start + m_have) {
        m_at = static_cast<uint32_t>(offset - start);
        m_pos = offset;
        return true;
    }
    if (!m_src.fseekAbsolute64(static_cast<long long>(offset), m_log))
        return false;
    m_pos = offset;
    m_have = 0;
    m_at = 0;
    return true;
}

bool ImageSource::copyRest(Output& out)
{
    for (;;) {
        if (m_at >= m_have && !fill())
            return true;
        uint32_t n = m_have - m_at;
        if (!out.writeBytes(reinterpret_cast<const char*>(m_buf + m_at), n, nullptr, m_log))
            return false;
        m_at = m_have;
        m_pos += n;
    }
}
