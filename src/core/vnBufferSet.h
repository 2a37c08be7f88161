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

    const unsigned char* m_data[kMaxRanges];
    uint32_t m_len[kMaxRanges];
    uint32_t m_count;
};
