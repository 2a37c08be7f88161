// libFuzzer target for the Unix compress (LZW) decoder, with and without the
// 1F 9D header: codes past the table, widths that change mid-group and
// CLEAR codes anywhere may fail but never crash, hang or read out of bounds.
// What decodes is compressed again and must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "compress/VornLzw.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    LogNull log;
    for (bool magic : {true, false}) {
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
        DataBuffer out;
        OutputDataBuffer sink(&out);
        if (!VornLzw::decompressLzwSource(src, sink, magic, log, nullptr) || out.getSize() > (4u << 20))
            continue;
        MemoryDataSource again;
        again.initializeMemSource(reinterpret_cast<const char*>(out.getData2()), out.getSize());
        DataBuffer packed, back;
        OutputDataBuffer psink(&packed);
        if (!VornLzw::compressLzwSource(again, psink, true, log, nullptr))
            std::abort();
        MemoryDataSource round;
        round.initializeMemSource(reinterpret_cast<const char*>(packed.getData2()), packed.getSize());
        OutputDataBuffer bsink(&back);
        if (!VornLzw::decompressLzwSource(round, bsink, true, log, nullptr) || back.getSize() != out.getSize() ||
            (out.getSize() && std::memcmp(back.getData2(), out.getData2(), out.getSize()) != 0))
            std::abort();
    }
    return 0;
}
