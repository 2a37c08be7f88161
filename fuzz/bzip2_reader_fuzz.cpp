// libFuzzer target for the bzip2 readers: one-shot decompression of
// concatenated streams, the same data streamed in pieces whose size the
// first byte chooses, and the headed buffer the library stores its own data
// in. None may crash, hang or read out of bounds.
#include <cstddef>
#include <cstdint>

#include "compress/VornBzip2.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const unsigned piece = 1u + (data[0] * 97u);
    ++data;
    --size;
    LogNull log;
    DataBuffer in, out;
    in.append(data, static_cast<unsigned>(size));
    {
        VornBzip2 bz;
        bz.unBzipNoHeader(in, out, log, nullptr);
    }
    {
        VornBzip2 bz;
        DataBuffer streamed;
        bool ok = true;
        for (size_t off = 0; off < size && ok; off += piece) {
            DataBuffer chunk;
            size_t n = size - off < piece ? size - off : piece;
            chunk.append(data + off, static_cast<unsigned>(n));
            ok = off == 0 ? bz.BeginDecompress(chunk, streamed, log, nullptr)
                          : bz.MoreDecompress(chunk, streamed, log, nullptr);
        }
        if (ok)
            bz.EndDecompress(streamed, log, nullptr);
    }
    {
        VornBzip2 bz;
        DataBuffer headed;
        bz.unBzipWithHeader(in, headed, &log);
    }
    return 0;
}
