// libFuzzer target for the inflater: raw deflate, zlib and deflate64 (the
// first byte picks), fed whole and in pieces the input chooses, and decoded
// straight into a buffer from memory with a size announced right, too
// small or not at all. Any data decodes or fails without fault within the
// sink's limit; every road gives the same result and bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compress/InflateState.h"
#include "core/DataBuffer.h"
#include "fuzz_sinks.h"
#include "frame/LogBase.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"

namespace {

struct Result {
    bool ok = true;
    bool finished = false;
    std::vector<unsigned char> out;
};

Result run(const uint8_t* p, size_t n, int mode, uint32_t pieceSeed)
{
    InflateState st;
    if (mode != 1) st.startAtBlockHeader();
    if (mode == 2) st.useDeflate64Window();
    vfuzz::CappedSink sink(4u << 20);
    LogNull log;
    Result r;
    uint32_t x = pieceSeed | 1;
    size_t off = 0;
    while (off < n && r.ok && !st.isFinished()) {
        size_t k = n - off;
        if (pieceSeed) {
            x ^= x << 13; x ^= x >> 17; x ^= x << 5;
            k = std::min<size_t>(k, 1 + x % 37);
        }
        int unused = 0;
        r.ok = st.inflateBlock(p + off, (int)k, unused, sink, nullptr, log);
        if (r.ok && st.isFinished() && (unused < 0 || unused > (int)k + 4)) std::abort();
        off += k;
    }
    r.finished = st.isFinished();
    r.out = sink.out;
    return r;
}

Result runDirect(const uint8_t* p, size_t n, int mode, unsigned long long expected)
{
    InflateState st;
    if (mode != 1) st.startAtBlockHeader();
    if (mode == 2) st.useDeflate64Window();
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(p), (unsigned)n);
    DataBuffer db;
    OutputDataBuffer sink(&db);
    LogNull log;
    Result r;
    r.ok = st.inflateSource(src, 0, sink, nullptr, log, expected);
    r.finished = st.isFinished();
    r.out.assign(db.getData2(), db.getData2() + db.getSize());
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20)) return 0;
    int mode = data[0] % 3;
    Result whole = run(data + 1, size - 1, mode, 0);
    Result split = run(data + 1, size - 1, mode, 0x9E3779B9u ^ (uint32_t)size);
    // A sink at its limit fails where it fills, which depends on the pieces.
    bool capped = whole.out.size() + 65536 > (4u << 20) || split.out.size() + 65536 > (4u << 20);
    if (!capped && (whole.ok != split.ok || whole.finished != split.finished || whole.out != split.out))
        std::abort();
    if (!capped && size > 1) {
        const unsigned long long announced[3] = {0, whole.out.size(), 1 + size % 1000};
        Result direct = runDirect(data + 1, size - 1, mode, announced[(data[0] / 3) % 3]);
        // The chunked road stops at the end of the input it was given,
        // the direct one at the end of its source: the same place.
        if (direct.ok != whole.ok || direct.finished != whole.finished || direct.out != whole.out)
            std::abort();
    }
    return 0;
}
