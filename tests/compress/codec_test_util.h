// Sources and sinks for the codec tests: a source that hands out its bytes
// in pieces of chosen sizes (or fails after some bytes), a sink that keeps
// what it gets (or fails past a limit), and a small random generator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/DataSource.h"
#include "io/Output.h"
#include "test_compress_util.h"

namespace ctest {

struct Rng {
    uint32_t x;
    uint32_t next() { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

// Reads of at most piece(k) bytes for the k-th read; failAt >= 0 makes
// the read that would pass that offset fail.
class PieceSource : public DataSource {
public:
    PieceSource(const Bytes& data, std::function<size_t(size_t)> piece, long failAt = -1)
        : m_data(data), m_piece(std::move(piece)), m_failAt(failAt) {}

    bool _readSource(char* buf, unsigned int max, unsigned int& got, bool& eof,
                     ProgressMonitor*, LogBase&) override
    {
        got = 0;
        eof = false;
        size_t n = std::min<size_t>({(size_t)max, m_data.size() - m_pos, m_piece(m_reads++)});
        if (m_failAt >= 0 && m_pos + n > (size_t)m_failAt) return false;
        if (n) std::memcpy(buf, m_data.data() + m_pos, n);
        m_pos += n;
        got = (unsigned)n;
        eof = m_pos == m_data.size();
        return true;
    }
    bool _endOfStream() override { return m_pos == m_data.size(); }

private:
    const Bytes& m_data;
    std::function<size_t(size_t)> m_piece;
    long m_failAt;
    size_t m_pos = 0;
    size_t m_reads = 0;
};

// The three piece patterns the streaming checks use.
inline std::vector<std::pair<std::string, std::function<size_t(size_t)>>> piecePatterns()
{
    auto rng = std::make_shared<Rng>(Rng{12345});
    return {
        {"1-byte", [](size_t) { return (size_t)1; }},
        {"random", [rng](size_t) { return (size_t)(1 + rng->below(rng->below(2) ? 17 : 70000)); }},
        {"1MB", [](size_t) { return (size_t)1 << 20; }},
    };
}

struct VecSink : Output {
    bool _writeBytes(const char* p, unsigned n, ProgressMonitor*, LogBase&) override
    {
        if (failAfter >= 0 && (long)out.size() + (long)n > failAfter) return false;
        out.insert(out.end(), p, p + n);
        return true;
    }
    Bytes out;
    long failAfter = -1;
};

}  // namespace ctest
