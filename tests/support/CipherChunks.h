// Drives a cipher engine's chunk calls (first, middle..., last) over every
// way of cutting a message at block boundaries, so the tests can compare
// each with the one-shot result. Header-only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/DataBuffer.h"

namespace vorntest {

using ChunkCall = std::function<DataBuffer*(DataBuffer&)>;

// Every cut of n bytes into two or more pieces at multiples of `block`,
// the last piece taking the tail and never empty: each entry lists the
// piece sizes in order.
inline std::vector<std::vector<size_t>> blockCuts(size_t n, size_t block)
{
    std::vector<std::vector<size_t>> out;
    size_t whole = n / block;
    size_t boundaries = (n % block) ? whole : (whole ? whole - 1 : 0);
    if (boundaries == 0 || boundaries > 16)
        return out;
    for (unsigned mask = 1; mask < (1u << boundaries); ++mask) {
        std::vector<size_t> pieces;
        size_t start = 0;
        for (size_t b = 1; b <= boundaries; ++b) {
            if (mask & (1u << (b - 1))) {
                pieces.push_back(b * block - start);
                start = b * block;
            }
        }
        pieces.push_back(n - start);
        out.push_back(pieces);
    }
    return out;
}

// Feeds the pieces through first, middle (for all between) and last; the
// results are joined. A null result from any call gives an empty vector
// and sets *failed.
inline std::vector<unsigned char> runChunks(const std::vector<unsigned char>& data, const std::vector<size_t>& pieces,
                                            const ChunkCall& first, const ChunkCall& middle, const ChunkCall& last,
                                            bool* failed = nullptr)
{
    std::vector<unsigned char> out;
    size_t off = 0;
    for (size_t i = 0; i < pieces.size(); ++i) {
        DataBuffer chunk;
        chunk.append(data.data() + off, (unsigned)pieces[i]);
        off += pieces[i];
        const ChunkCall& call = i == 0 ? first : (i + 1 == pieces.size() ? last : middle);
        std::unique_ptr<DataBuffer> r(call(chunk));
        if (!r) {
            if (failed)
                *failed = true;
            return {};
        }
        const unsigned char* p = r->getData2();
        if (p)
            out.insert(out.end(), p, p + r->getSize());
    }
    return out;
}

}  // namespace vorntest
