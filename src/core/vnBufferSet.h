// Up to 256 byte ranges digested as one message without joining them.
#pragma once

#include <cstdint>

// The ranges are neither copied nor owned. Users fill m_data/m_len and set
// m_count; digests read ranges 0 to m_count - 1 in order.
class _vnBufferSet {
public:
    static constexpr unsigned kMaxRanges = 256;

    _vnBufferSet();
    virtual ~_vnBufferSet();

    // Calls feed(data, len) for each range in order; an m_count past the
    // limit reads only the first kMaxRanges.
    template <class Feed>
    void forEachRange(Feed feed) const
    {
        unsigned n = m_count < kMaxRanges ? m_count : kMaxRanges;
        for (unsigned i = 0; i < n; ++i)
            feed(m_data[i], (unsigned)m_len[i]);
    }

    const unsigned char* m_data[kMaxRanges];
    uint32_t m_len[kMaxRanges];
    uint32_t m_count;
};
