#include "compress/BufferDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <new>

#include "core/DataBuffer.h"

namespace {

// libdeflate's level per zlib level below kChosenPerInputMin: the lowest
// that stays within 1% of zlib's output on source text, program code and
// record data of a MiB alike (its level 1 loses a third on record data,
// hence 2 for 1).
const int kFixed[10] = {0, 2, 4, 5, 5, 6, 7, 8, 8, 9};

// Per zlib level, the libdeflate levels tried on the slices, fastest first;
// each is commonly faster than zlib at that level.
const int kMaxCandidates = 4;
const int kCandidates[10][kMaxCandidates] = {
    {0, -1, -1, -1}, {1, 2, 3, -1}, {2, 3, 4, 5}, {3, 4, 5, -1}, {4, 5, 6, -1},
    {5, 6, 7, -1},   {6, 7, -1, -1}, {7, 8, -1, -1}, {8, 9, 10, -1}, {9, 10, -1, -1},
};

// Four slices of 128 KiB, spread over the buffer: shorter slices flatter
// libdeflate's deep levels against zlib's on some data by a percent.
const size_t kSlice = 128 * 1024;
const int kSlices = 4;
// A candidate passes when its slices come out at most this much larger
// than zlib's (parts per ten thousand): below the 1% the levels promise.
const unsigned kMarginPer10k = 80;

// zlib's raw deflate configuration: 32 KiB window, memory level 8.
const int kWindowBits = -15;
const int kMemLevel = 8;

// Each thread keeps its compressors: allocating one costs more than
// compressing a small buffer.
struct CompressorCache {
    libdeflate_compressor* c[13] = {};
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
        if (level < 0 || level > 12)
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

// zlib's one-shot raw deflate; the compressed size, 0 on failure.
size_t zlibDeflate(z_stream& s, const unsigned char* data, size_t n, unsigned char* out, size_t room)
{
    s.next_out = out;
    s.avail_out = 0;
    size_t inLeft = n, outLeft = room;
    const unsigned char* p = data;
    unsigned char* q = out;
    // uInt windows: at most 1 GiB handed over per step.
    const size_t kStep = size_t(1) << 30;
    for (;;) {
        size_t inNow = inLeft < kStep ? inLeft : kStep;
        size_t outNow = outLeft < kStep ? outLeft : kStep;
        s.next_in = const_cast<Bytef*>(p);
        s.avail_in = static_cast<uInt>(inNow);
        s.next_out = q;
        s.avail_out = static_cast<uInt>(outNow);
        int rc = deflate(&s, inNow == inLeft ? Z_FINISH : Z_NO_FLUSH);
        size_t used = inNow - s.avail_in, made = outNow - s.avail_out;
        p += used;
        inLeft -= used;
        q += made;
        outLeft -= made;
        if (rc == Z_STREAM_END)
            return static_cast<size_t>(q - out);
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return 0;
        if (outLeft == 0 || (used == 0 && made == 0))
            return 0;
    }
}

struct ZlibStream {
    z_stream s;
    bool ok;
    explicit ZlibStream(int level)
    {
        std::memset(&s, 0, sizeof(s));
        ok = deflateInit2(&s, level, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~ZlibStream()
    {
        if (ok)
            deflateEnd(&s);
    }
};

}  // namespace

size_t BufferDeflate::bound(size_t n)
{
    size_t a = libdeflate_deflate_compress_bound(nullptr, n);
    // zlib's bound for the stored form, whichever engine runs.
    size_t b = n + (n >> 12) + (n >> 14) + (n >> 25) + 64;
    return a > b ? a : b;
}

int BufferDeflate::fixedEngine(int level)
{
    return kFixed[clampLevel(level)];
}

int BufferDeflate::engineFor(const unsigned char* data, size_t n, int level)
{
    level = clampLevel(level);
    if (n < kChosenPerInputMin)
        return kFixed[level];
    const int* cand = kCandidates[level];
    if (level == 0)
        return cand[0];

    // zlib's slices first, then each candidate's until one passes.
    unsigned char* work = new (std::nothrow) unsigned char[bound(kSlice)];
    if (!work)
        return kFixed[level];
    size_t offsets[kSlices];
    for (int i = 0; i < kSlices; ++i)
        offsets[i] = static_cast<size_t>(i) * ((n - kSlice) / (kSlices - 1));
    unsigned long long zlibSize = 0;
    {
        ZlibStream z(level);
        if (!z.ok) {
            delete[] work;
            return kFixed[level];
        }
        for (int i = 0; i < kSlices; ++i) {
            deflateReset(&z.s);
            zlibSize += zlibDeflate(z.s, data + offsets[i], kSlice, work, bound(kSlice));
        }
    }
    int chosen = kZlibEngine;
    for (int k = 0; k < kMaxCandidates && cand[k] >= 0; ++k) {
        libdeflate_compressor* c = cache().get(cand[k]);
        if (!c)
            continue;
        unsigned long long size = 0;
        for (int i = 0; i < kSlices; ++i)
            size += libdeflate_deflate_compress(c, data + offsets[i], kSlice, work, bound(kSlice));
        if (size * 10000 <= zlibSize * (10000 + kMarginPer10k)) {
            chosen = cand[k];
            break;
        }
    }
    delete[] work;
    return chosen;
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
    const int engine = n == 0 ? kZlibEngine : engineFor(data, n, level);
    if (engine == kZlibEngine) {
        ZlibStream z(level);
        return z.ok ? zlibDeflate(z.s, data, n, out, room) : 0;
    }
    libdeflate_compressor* c = cache().get(engine);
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
