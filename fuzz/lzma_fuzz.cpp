// libFuzzer target for LZMA decoding: the first byte picks the size in the
// stream, a known size (from the next two bytes) or an unknown one; the
// source hands out pieces the input chooses. Anything fails or decodes
// without fault, never writing more than a known size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compress/LzmaDecode.h"
#include "fuzz_sinks.h"
#include "frame/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3 || size > (1u << 20)) return 0;
    int mode = data[0] % 3;
    long long known = (long long)(data[1] | (data[2] << 8)) * 16;
    std::vector<uint8_t> s(data + 3, data + size);
    // Whatever the header claims, a dictionary of at most 16 MiB here: the
    // format lets a stream of unknown size ask for 4 GiB.
    if (s.size() >= 5) {
        uint32_t dict = s[1] | (s[2] << 8) | (s[3] << 16) | ((uint32_t)s[4] << 24);
        if (dict > (16u << 20)) s[4] = 0;
    }
    vfuzz::CappedSink sink(8u << 20);
    vfuzz::PieceSource src(s.data(), s.size(), (uint32_t)size);
    LogNull log;
    bool sizeInStream = mode == 0;
    long long sz = mode == 1 ? known : -1;
    bool ok = LzmaDecodeSrcOut(sink, src, sizeInStream, sz, nullptr, log);
    if (mode == 1 && sink.out.size() > (size_t)known) std::abort();
    if (ok && mode == 1 && sink.out.size() != (size_t)known) std::abort();
    return 0;
}
