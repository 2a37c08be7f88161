// Known-answer digests from tests/data/crypto/digest_kat.txt and a feeder
// that hands a message to an engine in pieces. Header-only: the digest
// tests include it, nothing else links it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/vnBufferSet.h"

namespace vorntest {

struct DigestKat {
    std::string name;
    std::string message;
    std::string digest;
};

// Lines of digest_kat.txt: <algorithm> <case> <repeat> <digest> "<message>";
// the quoted message is repeated <repeat> times. Only the lines of alg.
inline std::vector<DigestKat> loadDigestKat(const std::string& alg)
{
    std::vector<DigestKat> out;
    std::ifstream f(dataPath("crypto/digest_kat.txt"));
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream is(line);
        std::string a, name, digest;
        unsigned repeat = 0;
        is >> a >> name >> repeat >> digest;
        if (a != alg)
            continue;
        size_t q1 = line.find('"');
        size_t q2 = line.rfind('"');
        std::string text = (q1 != std::string::npos && q2 > q1) ? line.substr(q1 + 1, q2 - q1 - 1) : "";
        DigestKat k{name, std::string(), digest};
        for (unsigned i = 0; i < repeat; ++i)
            k.message += text;
        out.push_back(k);
    }
    return out;
}

// Calls feed(p, len) over n bytes in pieces of `piece` bytes (0: the whole
// message in one call); an empty message makes no call.
template <class Feed>
void feedPieces(const unsigned char* p, size_t n, size_t piece, Feed feed)
{
    if (piece == 0)
        piece = n ? n : 1;
    for (size_t off = 0; off < n; off += piece)
        feed(p + off, (unsigned)std::min(piece, n - off));
}

// The message as two ranges of a buffer set, cut at byte `cut`.
inline void splitIntoSet(const std::string& message, size_t cut, _vnBufferSet& set)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(message.data());
    set.m_data[0] = p;
    set.m_len[0] = (uint32_t)cut;
    set.m_data[1] = p + cut;
    set.m_len[1] = (uint32_t)(message.size() - cut);
    set.m_count = 2;
}

}  // namespace vorntest
