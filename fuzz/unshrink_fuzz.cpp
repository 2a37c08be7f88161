// libFuzzer target for the shrink decoder: any code sequence decodes or
// fails without fault; no code gives more than one chain of the table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "compress/Unshrink.h"
#include "core/DataBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18)) return 0;
    Unshrink u;
    DataBuffer out;
    u.unshrink(size ? data : nullptr, (unsigned)size, out);
    if (out.getSize() > (size * 8 / 9 + 1) * 8193) std::abort();
    return 0;
}
