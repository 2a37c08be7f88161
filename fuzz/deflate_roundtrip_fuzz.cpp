// libFuzzer target for the deflaters: the whole-buffer road (libdeflate, or
// zlib where it chooses so) at the level the first byte picks, and the block
// road (128 KiB blocks with their dictionaries and sync flushes) over the
// input repeated as often as the second byte says, on one thread and on
// two. zlib must decode every output to the input, and the block road must
// give the same bytes on either number of threads.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compress/BufferDeflate.h"
#include "compress/ParallelDeflate.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"

namespace {

void inflatesTo(const unsigned char* packed, size_t n, const std::vector<unsigned char>& want)
{
    z_stream s{};
    if (inflateInit2(&s, -15) != Z_OK)
        std::abort();
    std::vector<unsigned char> out(want.size() + 1);
    s.next_in = const_cast<Bytef*>(packed);
    s.avail_in = static_cast<uInt>(n);
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&s, Z_FINISH);
    bool same = rc == Z_STREAM_END && s.avail_in == 0 && s.total_out == want.size() &&
                std::equal(want.begin(), want.end(), out.begin());
    inflateEnd(&s);
    if (!same)
        std::abort();
}

std::vector<unsigned char> blocks(const std::vector<unsigned char>& in, int level, int threads)
{
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.data()), static_cast<unsigned>(in.size()));
    DataBuffer out;
    OutputDataBuffer sink(&out);
    LogNull log;
    if (!ParallelDeflate::deflateSource(src, sink, level, threads, nullptr, log))
        std::abort();
    return std::vector<unsigned char>(out.getData2(), out.getData2() + out.getSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int level = data[0] % 10;
    const int repeats = 1 + data[1] % 8;
    std::vector<unsigned char> in;
    for (int r = 0; r < repeats; ++r)
        in.insert(in.end(), data + 2, data + size);

    DataBuffer whole;
    if (!BufferDeflate::deflateAppend(in.data(), in.size(), level, whole))
        std::abort();
    inflatesTo(whole.getData2(), whole.getSize(), in);

    const std::vector<unsigned char> one = blocks(in, level, 1);
    inflatesTo(one.data(), one.size(), in);
    if (blocks(in, level, 2) != one)
        std::abort();
    return 0;
}
