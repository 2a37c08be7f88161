// libFuzzer target for the implode decoder: the first byte picks the 8 KiB
// dictionary and the literal tree. Bad trees and codes fail, anything else
// decodes, without fault and within the output one match per bit allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "compress/Implode.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 18)) return 0;
    Implode imp;
    imp.SetCompressedData(data + 1, (unsigned)(size - 1));
    DataBuffer out;
    LogNull log;
    imp.UnImplode2((data[0] & 1) != 0, (data[0] & 2) != 0, log, out);
    if (out.getSize() > (size - 1) * 8 * 321) std::abort();
    return 0;
}
