// The disk cache's file readers fed arbitrary bytes: the header of a cache
// file (marker, fixed fields, ETag length) and the multi-entry cache file
// (directory, entry offsets and lengths, the bzip2 header and content).
// Every input must end without a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "io/MemoryData.h"
#include "web/CacheEntry.h"
#include "web/CacheFile.h"
#include "web/ClsCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Small inputs keep a bzip2 stream from expanding past the memory limit.
    if (size > 4096)
        size = 4096;
    LogNull log;

    // A single-entry cache file: the bytes after the length field.
    if (size >= 4) {
        DataBuffer header;
        header.append(data + 4, (unsigned)size - 4);
        double expire = 0.0;
        StringBuffer etag;
        ClsCache::parseHeader(header, "fuzz", "1", expire, etag, log);
    }

    // A multi-entry file in memory: every slot, looked up by its CRC, and
    // every slot's offset loaded as an entry.
    unsigned char* copy = new unsigned char[size ? size : 1];
    if (size)
        std::memcpy(copy, data, size);
    MemoryData md;
    md.setDataFromMemory2(copy, (unsigned)size);
    CacheFileDir dir;
    if (dir.LoadDir(md, log)) {
        for (uint32_t i = 0; i < dir.get_NumEntries() && i < 16; ++i) {
            CacheEntry e;
            if (e.LoadCacheEntry(md, dir.GetPosition(i), log)) {
                StringBuffer sb;
                e.get_ContentAsString(sb);
                e.get_Header(sb);
            }
        }
    }
    StringBuffer url("http://a.test/page.html");
    unsigned offset = 0;
    CacheEntrySummary summary;
    CacheFile::entryExists2(md, url, offset, summary, log);
    return 0;
}
