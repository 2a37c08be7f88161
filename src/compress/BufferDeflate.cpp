#include "compress/BufferDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>

#include "core/DataBuffer.h"

namespace {

// zlib's raw deflate configuration: 32 KiB window, memory level 8.
const int kWindowBits = -15;
const int kMemLevel = 8;

// Each thread keeps its compressors: allocating one costs more than
// compressing a small buffer.
struct CompressorCache {
    libdeflate_compressor* c[10] = {};
    ~CompressorCache()
    {
        for (libdeflate_compressor*& p : c) {
            if (p)
                libdeflate_free_compressor(p);
            p = nullptr;
        }
    }
    libdeflate_compressor* get(int level)
    {
        if (level < 0 || level > 9)
            return nullptr;
        if (!c[level])
            c[level] = libdeflate_alloc_compressor(level);
        return c[level];
    }
};

CompressorCache& cache()
{
    static thread_local CompressorCache tls;
    return tls;
}

int clampLevel(int level)
{
    return level < 0 || level > 9 ? 6 : level;
}

// zlib's empty raw stream at the level.
size_t zlibEmpty(int level, unsigned char* out, size_t room)
{
    z_stream s;
    std::memset(&s, 0, sizeof(s));
    if (deflateInit2(&s, level, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    s.next_out = out;
    s.avail_out = static_cast<uInt>(room < 0xFFFFu ? room : 0xFFFFu);
    const int rc = deflate(&s, Z_FINISH);
    const size_t made = rc == Z_STREAM_END ? s.total_out : 0;
    deflateEnd(&s);
    return made;
}

}  // namespace

size_t BufferDeflate::bound(size_t n)
{
    size_t a = libdeflate_deflate_compress_bound(nullptr, n);
    // zlib's bound for the stored form, whichever engine runs.
    size_t b = n + (n >> 12) + (n >> 14) + (n >> 25) + 64;
    return a > b ? a : b;
}

size_t BufferDeflate::deflateInto(const unsigned char* data, size_t n, int level, unsigned char* out,
                                  size_t room)
{
    level = clampLevel(level);
    static const unsigned char kEmpty = 0;
    if (!data)
        data = &kEmpty;
    // zlib's empty stream is one fixed block holding only its end code
    // (03 00), the form every reader expects of empty data.
    if (n == 0)
        return zlibEmpty(level, out, room);
    // The same level number: on a mix of text or of programs libdeflate's
    // output at each level from 1 to 9 is at most some 0.3% larger than
    // zlib's, mostly smaller.
    libdeflate_compressor* c = cache().get(level);
    if (!c)
        return 0;
    return libdeflate_deflate_compress(c, data, n, out, room);
}

bool BufferDeflate::deflateAppend(const unsigned char* data, size_t n, int level, DataBuffer& out)
{
    const size_t room = bound(n);
    const size_t have = out.getSize();
    if (room > 0xFFFFFFFFu - 64 - have || !out.ensureBuffer(static_cast<unsigned>(have + room)))
        return false;
    size_t made = deflateInto(data, n, level, out.getData2() + have, room);
    if (made == 0)
        return false;
    out.setDataSize_CAUTION(static_cast<unsigned>(have + made));
    return true;
}
