// libFuzzer target for the match reader that every line protocol reads its
// replies with. The first byte picks the pattern (CR LF, LF or the POP3 end
// of data) and a cap, the second how much is already buffered, the third
// the size of each receive; the rest is what the peer sends. The result must
// hold: on success the line ends with the pattern, is within the cap, and it
// and the bytes left buffered are the input in order; past the cap the call
// fails with the line-too-long flag; nothing is lost or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/ReadUntilMatchSrc.h"
#include "net/SocketParams.h"

namespace {

class Feed : public ReadUntilMatchSrc {
public:
    Feed(const uint8_t* d, size_t n, size_t piece) : m_data(d), m_size(n), m_piece(piece) {}
    DataBuffer* rumGetBuffer() override { return &m_pending; }
    bool rumReceiveBytes(DataBuffer& out, unsigned int, unsigned int, SocketParams& sp, LogBase&) override
    {
        if (m_pos >= m_size) {
            sp.m_connectionClosed = true;
            return false;
        }
        size_t k = m_size - m_pos < m_piece ? m_size - m_pos : m_piece;
        out.append(m_data + m_pos, (unsigned)k);
        m_pos += k;
        return true;
    }
    bool rumIsConnected(LogBase&) override { return m_pos < m_size; }

    DataBuffer m_pending;
    const uint8_t* m_data;
    size_t m_size;
    size_t m_piece;
    size_t m_pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    static const char* const kPatterns[] = {"\r\n", "\n", "\r\n.\r\n"};
    static const unsigned kCaps[] = {0, 1, 2, 16, 512, 8192};
    const char* pat = kPatterns[data[0] % 3];
    unsigned cap = kCaps[(data[0] / 3) % 6];
    size_t buffered = data[1];
    size_t piece = 1 + data[2] % 64;
    data += 3;
    size -= 3;
    if (buffered > size)
        buffered = size;

    Feed feed(data + buffered, size - buffered, piece);
    feed.m_pending.append(data, (unsigned)buffered);
    DataBuffer out;
    SocketParams sp(nullptr);
    LogNull log;
    bool ok = ReadUntilMatchSrc::rumReceiveUntilMatchDb(feed, pat, (unsigned)std::strlen(pat), nullptr, 0, out,
                                                        2048, 10, sp, log, cap);
    if (ok) {
        size_t n = out.getSize(), p = std::strlen(pat);
        if (n < p || std::memcmp(out.getData2() + n - p, pat, p) != 0)
            std::abort();
        if (cap != 0 && n > cap)
            std::abort();
        // The line and what stays buffered are the bytes taken, in order.
        std::string taken((const char*)data, buffered + feed.m_pos);
        std::string seen = std::string((const char*)out.getData2(), n) +
                           std::string((const char*)feed.m_pending.getData2(), feed.m_pending.getSize());
        if (taken != seen)
            std::abort();
        // The first occurrence ends the line.
        if (std::string((const char*)out.getData2(), n).find(pat) != n - p)
            std::abort();
    }
    else if (out.getSize() != 0) {
        std::abort();
    }
    return 0;
}
