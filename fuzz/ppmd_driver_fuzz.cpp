// libFuzzer target for the second PPMd engine. The first byte picks the
// order and cut-off of a small model and (its top bit) one of two halves:
// the data decoded one-shot and in chunks the input chooses must agree (a
// chunked decode only decodes a symbol when all its bytes can be there);
// or the data coded one-shot and in chunks must give the same bytes, and
// decode back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "compress/PpmdDriver.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"

namespace {

bool same(const DataBuffer& a, const DataBuffer& b)
{
    return a.getSize() == b.getSize() &&
           (a.getSize() == 0 || std::memcmp(a.getData2(), b.getData2(), a.getSize()) == 0);
}

// Engines kept from run to run, each with a heap of one size: the small
// models and the entries' fixed one.
PpmdDriver& smallEngine()
{
    static PpmdDriver d;
    return d;
}

PpmdDriver& fixedEngine()
{
    static PpmdDriver d;
    return d;
}

using ChunkCall = bool (PpmdDriver::*)(DataBuffer&, DataBuffer&, LogBase&, ProgressMonitor*);
using EndCall = bool (PpmdDriver::*)(DataBuffer&, LogBase&, ProgressMonitor*);

// Begin, More for chunks of 1 to 9 bytes, End; the outputs joined.
void inChunks(PpmdDriver& d, const uint8_t* p, unsigned n, uint32_t seed, ChunkCall begin,
              ChunkCall more, EndCall end, DataBuffer& out, LogBase& log)
{
    uint32_t x = seed | 1;
    for (unsigned off = 0; off < n;) {
        x ^= x << 13; x ^= x >> 17; x ^= x << 5;
        unsigned k = 1 + x % 9;
        if (k > n - off) k = n - off;
        DataBuffer chunk;
        chunk.append(p + off, k);
        (d.*(off == 0 ? begin : more))(chunk, out, log, nullptr);
        off += k;
    }
    (d.*end)(out, log, nullptr);
}

void decodeHalf(const uint8_t* p, unsigned n, bool cutOff, int order, LogBase& log)
{
    DataBuffer in, oneShot, fixed, chunked;
    in.append(p, n);
    smallEngine().decodeDb2(cutOff, order, 1, in, oneShot, nullptr, log);
    PpmdDriver& d = fixedEngine();
    d.DecodeDb(in, fixed, nullptr, log);
    inChunks(d, p, n, n * 2654435761u, &PpmdDriver::BeginDecompress, &PpmdDriver::MoreDecompress,
             &PpmdDriver::EndDecompress, chunked, log);
    if (!same(fixed, chunked)) std::abort();
}

void encodeHalf(const uint8_t* p, unsigned n, bool cutOff, int order, LogBase& log)
{
    DataBuffer in, coded, back, whole, pieces;
    in.append(p, n);
    PpmdDriver& s = smallEngine();
    if (!s.encodeDb2(cutOff, order, 1, in, coded, nullptr, log)) std::abort();
    if (!s.decodeDb2(cutOff, order, 1, coded, back, nullptr, log) || !same(back, in)) std::abort();
    PpmdDriver& d = fixedEngine();
    d.EncodeDb(in, whole, nullptr, log);
    inChunks(d, p, n, n * 40503u, &PpmdDriver::BeginCompress, &PpmdDriver::MoreCompress,
             &PpmdDriver::EndCompress, pieces, log);
    if (!same(whole, pieces)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 2048) return 0;
    bool cutOff = data[0] & 1;
    int order = 2 + ((data[0] & 0x7F) >> 1) % 15;
    LogNull log;
    if (data[0] & 0x80)
        decodeHalf(data + 1, (unsigned)(size - 1), cutOff, order, log);
    else
        encodeHalf(data + 1, (unsigned)(size - 1), cutOff, order, log);
    return 0;
}
