/*
 * Carries codec bytes between caller memory and DataBuffers. The source copies from a block it
 * does not own, tracking a position that stays between zero and the block's size; the sinks append
 * to a buffer, or sum the bytes and hand them on.
 */
#include "compress/CodecStreams.h"

#include <cstring>

#include "compress/Adler32.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"

bool CodecDbSink::putBytes(const unsigned char* data, unsigned int n, LogBase& log)
{
    if (!data || n == 0)
        return true;
    if (m_db.append(data, n))
        return true;
    log.MemoryAllocFailed(1, n);
    return false;
}

bool CodecAdlerSink::putBytes(const unsigned char* data, unsigned int n, LogBase& log)
{
    if (!data || n == 0)
        return true;
    m_adler = Adler32::update_adler32(m_adler, data, n);
    return m_next.putBytes(data, n, log);
}

bool CodecMemSource::getBytes(unsigned char* buf, unsigned int max, unsigned int& numRead,
                              bool& endOfData, LogBase&)
{
    numRead = 0;
    if (!buf) {
        endOfData = atEnd();
        return false;
    }
    // The position never passes the size, so this cannot wrap. With 5 bytes left and 8 asked for,
    // 5 are copied and the end flag is set in the same call.
    unsigned int left = m_size - m_pos;
    unsigned int n = left < max ? left : max;
    if (n)
        std::memcpy(buf, m_data + m_pos, n);
    m_pos += n;
    numRead = n;
    endOfData = atEnd();
    return true;
}

bool CodecMemSource::seekRelative(long long delta, LogBase&)
{
    // Signed 64-bit arithmetic lets a step before the start show as negative; a rejected seek
    // leaves the position unchanged.
    long long p = static_cast<long long>(m_pos) + delta;
    if (p < 0 || p > static_cast<long long>(m_size))
        return false;
    m_pos = static_cast<unsigned int>(p);
    return true;
}

// The progress monitor type arrives with the frame's progress machinery;
// until a monitor can be handed in there is nothing to ask.
bool codecAbortRequested(ProgressMonitor* pm)
{
    (void)pm;
    return false;
}
