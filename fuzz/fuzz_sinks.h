// Helpers of the codec fuzz targets: a sink that stops a bomb at a limit,
// and a source that hands out its bytes in pieces chosen by the input.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "io/DataSource.h"
#include "io/Output.h"

namespace vfuzz {

struct CappedSink : Output {
    explicit CappedSink(size_t limit) : m_limit(limit) {}
    bool _writeBytes(const char* p, unsigned n, ProgressMonitor*, LogBase&) override
    {
        if (out.size() + n > m_limit) return false;
        out.insert(out.end(), p, p + n);
        return true;
    }
    std::vector<unsigned char> out;

private:
    size_t m_limit;
};

// Reads of 1 to 16 bytes, or all the rest, as the seed's bits say.
class PieceSource : public DataSource {
public:
    PieceSource(const uint8_t* p, size_t n, uint32_t seed) : m_p(p), m_n(n), m_x(seed | 1) {}
    bool _readSource(char* buf, unsigned int max, unsigned int& got, bool& eof, ProgressMonitor*,
                     LogBase&) override
    {
        m_x ^= m_x << 13; m_x ^= m_x >> 17; m_x ^= m_x << 5;
        size_t k = (m_x & 3) == 0 ? m_n - m_pos : 1 + (m_x >> 8) % 16;
        k = std::min<size_t>({k, (size_t)max, m_n - m_pos});
        if (k) std::memcpy(buf, m_p + m_pos, k);
        m_pos += k;
        got = (unsigned)k;
        eof = m_pos == m_n;
        return true;
    }
    bool _endOfStream() override { return m_pos == m_n; }

private:
    const uint8_t* m_p;
    size_t m_n;
    size_t m_pos = 0;
    uint32_t m_x;
};

}  // namespace vfuzz
