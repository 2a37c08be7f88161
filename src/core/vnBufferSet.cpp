#include "core/vnBufferSet.h"

_vnBufferSet::_vnBufferSet() : m_count(0)
{
    for (unsigned i = 0; i < kMaxRanges; ++i) {
        m_data[i] = nullptr;
        m_len[i] = 0;
    }
}

_vnBufferSet::~_vnBufferSet() {}
