#include "compress/BufferDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <memory>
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

// A first look compresses two slices of 64 KiB; a candidate clearly
// smaller or clearly larger than zlib there is settled by it. Short slices
// flatter libdeflate's deep levels on some data by a percent, so one in
// between is settled by a second look, four slices of 128 KiB spread over
// the buffer, where it passes at most this much larger than zlib: below
// the 1% the levels promise. (Parts per ten thousand.)
struct Look {
    size_t slice;
    int slices;
};
const Look kFirstLook = {64 * 1024, 2};
const Look kSecondLook = {128 * 1024, 4};
const unsigned kClearlySmaller = 9950;
const unsigned kClearlyLarger = 10300;
const unsigned kSecondLookMargin = 10080;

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

namespace {

// The compressed sizes of a look's slices: zlib's at the level, or a
// libdeflate level's.
class Slices {
public:
    Slices(const unsigned char* data, size_t n, const Look& look, unsigned char* work)
        : m_data(data), m_n(n), m_look(look), m_work(work)
    {
    }
    unsigned long long zlib(int level)
    {
        ZlibStream z(level);
        if (!z.ok)
            return 0;
        unsigned long long total = 0;
        for (int i = 0; i < m_look.slices; ++i) {
            deflateReset(&z.s);
            total += zlibDeflate(z.s, at(i), m_look.slice, m_work, BufferDeflate::bound(m_look.slice));
        }
        return total;
    }
    unsigned long long libdeflate(libdeflate_compressor* c)
    {
        unsigned long long total = 0;
        for (int i = 0; i < m_look.slices; ++i)
            total += libdeflate_deflate_compress(c, at(i), m_look.slice, m_work, BufferDeflate::bound(m_look.slice));
        return total;
    }

private:
    // Slice i of k starts at (2i + 1) / 2k of the buffer, less half a slice.
    const unsigned char* at(int i) const
    {
        const size_t k = static_cast<size_t>(m_look.slices);
        size_t mid = m_n / (2 * k) * (2 * static_cast<size_t>(i) + 1);
        size_t start = mid > m_look.slice / 2 ? mid - m_look.slice / 2 : 0;
        if (start + m_look.slice > m_n)
            start = m_n - m_look.slice;
        return m_data + start;
    }

    const unsigned char* m_data;
    size_t m_n;
    Look m_look;
    unsigned char* m_work;
};

}  // namespace

int BufferDeflate::engineFor(const unsigned char* data, size_t n, int level)
{
    level = clampLevel(level);
    if (n < kChosenPerInputMin)
        return kFixed[level];
    const int* cand = kCandidates[level];
    if (level == 0)
        return cand[0];

    std::unique_ptr<unsigned char[]> work(new (std::nothrow) unsigned char[bound(kSecondLook.slice)]);
    if (!work)
        return kFixed[level];
    Slices first(data, n, kFirstLook, work.get()), second(data, n, kSecondLook, work.get());
    const unsigned long long zlibFirst = first.zlib(level);
    unsigned long long zlibSecond = 0;
    if (zlibFirst == 0)
        return kFixed[level];
    for (int k = 0; k < kMaxCandidates && cand[k] >= 0; ++k) {
        libdeflate_compressor* c = cache().get(cand[k]);
        if (!c)
            continue;
        const unsigned long long size = first.libdeflate(c);
        if (size * 10000 <= zlibFirst * kClearlySmaller)
            return cand[k];
        if (size * 10000 >= zlibFirst * kClearlyLarger)
            continue;
        if (zlibSecond == 0)
            zlibSecond = second.zlib(level);
        if (zlibSecond && second.libdeflate(c) * 10000 <= zlibSecond * kSecondLookMargin)
            return cand[k];
    }
    return kZlibEngine;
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
