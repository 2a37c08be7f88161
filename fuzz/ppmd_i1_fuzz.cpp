// libFuzzer target for the PPMd variant I engine (ZIP method 98): the first
// two bytes are the ZIP property word (order and method; the heap is kept
// at 1 MiB), the rest coded data decoded from pieces the input chooses,
// within a sink's limit. The rest is also coded and must decode back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compress/PpmdI1Platform.h"
#include "core/DataBuffer.h"
#include "fuzz_sinks.h"
#include "frame/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 16)) return 0;
    unsigned w = data[0] | (data[1] << 8);
    int order = (int)(w & 15) + 1;
    int restore = (int)(w >> 12);
    if (order < 2) order = 2;
    LogNull log;
    PpmdI1Platform e;
    {
        vfuzz::PieceSource src(data + 2, size - 2, w);
        vfuzz::CappedSink sink(1u << 20);
        e.DecodeSourceToOutput(restore, order, 1, src, sink, nullptr, log);
    }
    DataBuffer in, coded, back;
    in.append(data + 2, (unsigned)(size - 2));
    if (!e.EncodeDb(restore, order, 1, in, coded, nullptr, log)) std::abort();
    if (!e.DecodeDb(restore, order, 1, coded, back, nullptr, log)) std::abort();
    if (back.getSize() != in.getSize() || (in.getSize() && std::memcmp(back.getData2(), in.getData2(), in.getSize()) != 0))
        std::abort();
    return 0;
}
