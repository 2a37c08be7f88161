// What RIPEMD-128, -160, -256 and -320 share: the block buffering, the
// MD4-style finish with a little-endian bit length, the data-source loop,
// and the four compression functions over whole 64-byte blocks. Each
// engine class holds one RipemdCore with its own chaining-word count.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "crypto/HashBlocks.h"
#include "crypto/HashSourceLoop.h"

using RipemdCompressFn = void (*)(uint32_t* h, const unsigned char* blocks, unsigned numBlocks);

void ripemd128Compress(uint32_t* h, const unsigned char* blocks, unsigned numBlocks);
void ripemd160Compress(uint32_t* h, const unsigned char* blocks, unsigned numBlocks);
void ripemd256Compress(uint32_t* h, const unsigned char* blocks, unsigned numBlocks);
void ripemd320Compress(uint32_t* h, const unsigned char* blocks, unsigned numBlocks);

extern const uint32_t g_ripemd128Start[4];
extern const uint32_t g_ripemd160Start[5];
extern const uint32_t g_ripemd256Start[8];
extern const uint32_t g_ripemd320Start[10];

template <unsigned Words, RipemdCompressFn Compress, const uint32_t* Start>
class RipemdCore {
public:
    static constexpr unsigned kDigestLen = Words * 4;

    // Length and count zeroed; the chaining words wait for initialize().
    RipemdCore() : m_bitLen(0), m_buffered(0)
    {
        std::memset(m_block, 0, sizeof(m_block));
        std::memset(m_h, 0, sizeof(m_h));
    }

    void initialize()
    {
        std::memcpy(m_h, Start, sizeof(m_h));
        m_bitLen = 0;
        m_buffered = 0;
    }

    void process(const unsigned char* data, unsigned len)
    {
        if (!data || len == 0)
            return;
        m_buffered = hashFeedBlocks<64>(m_block, m_buffered, data, len, [this](const unsigned char* b, unsigned n) {
            Compress(m_h, b, n);
            m_bitLen += 512ull * n;
        });
    }

    void compress()
    {
        Compress(m_h, m_block, 1);
    }

    // Pads, compresses the last block(s) and appends the digest.
    void finalize(DataBuffer& out)
    {
        m_bitLen += 8ull * m_buffered;
        unsigned char lenField[8];
        for (int i = 0; i < 8; ++i)
            lenField[i] = (unsigned char)(m_bitLen >> (8 * i));
        hashPadFinal<64, 8>(m_block, m_buffered, lenField,
                            [this](const unsigned char* b, unsigned n) { Compress(m_h, b, n); });
        m_buffered = 0;
        unsigned char digest[kDigestLen];
        hashStoreLe32(digest, m_h, kDigestLen);
        out.append(digest, kDigestLen);
    }

    void digestBytes(const unsigned char* data, unsigned len, DataBuffer& out)
    {
        initialize();
        process(data, len);
        finalize(out);
    }

    // Appends the digest of the source read to its end. False when the read
    // buffer cannot be allocated (nothing appended) and after an abort (the
    // digest of what was consumed is appended).
    bool digestDataSource(DataSource& src, ProgressMonitor* pm, LogBase& log, DataBuffer& out, DataBuffer* copy,
                          const char* abortMessage)
    {
        initialize();
        HashSourceResult r = hashReadSource(src, pm, log, copy, abortMessage,
                                            [this](const unsigned char* p, unsigned n) { process(p, n); });
        if (r == HashSourceResult::NoMemory)
            return false;
        finalize(out);
        return r == HashSourceResult::Done;
    }

private:
    uint64_t m_bitLen;
    unsigned char m_block[64];
    uint32_t m_buffered;
    uint32_t m_h[Words];
};
