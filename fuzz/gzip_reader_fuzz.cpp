// libFuzzer target for the gzip readers: the Gzip class's member loop (every
// member, header fields into the properties, trailer checks), its header-only
// examination, and the gzip engine's one-member reader. None may crash, hang
// or read out of bounds, whatever the header flags, lengths or trailers say.
#include <cstddef>
#include <cstdint>

#include "compress/ClsGzip.h"
#include "compress/Gzip.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ClsGzip* gz = ClsGzip::createNewCls();
    if (!gz)
        return 0;
    LogNull log;
    {
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
        DataBuffer out;
        OutputDataBuffer sink(&out);
        unsigned int mtime = 0;
        gz->unGzip(src, &sink, mtime, false, log, nullptr);
    }
    {
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
        unsigned int mtime = 0;
        gz->unGzip(src, nullptr, mtime, true, log, nullptr);
    }
    gz->deleteSelf();

    DataBuffer in, out;
    in.append(data, static_cast<unsigned>(size));
    Gzip::unGzipData(in, out, log, nullptr);
    return 0;
}
