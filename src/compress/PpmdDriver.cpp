/*
 * Drives the PPMd model over buffered sources and outputs, either in one call or chunk by chunk.
 * Each coding starts in prepare, which readies the heap, the range coder and a fresh model;
 * one-shot coding then loops over symbols with a local context, while chunked coding keeps its
 * place in m_current between calls. Chunked decoding also tracks its stage in m_decoding and
 * carries unread code bytes over in the state's pending array. One state serves both directions,
 * so a driver can have one coding under way at a time, and the public entry points hold the
 * object's lock while they use it.
 */
#include "compress/PpmdDriver.h"

#include <memory>

#include "compress/PpmdModel.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/BufferedOutput.h"
#include "io/BufferedSource.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"

namespace {

// Bundles what a put callback needs, since the model hands its callbacks a single void pointer. It
// holds borrowed pointers and must not outlive the call that builds it.
struct Sink {
    BufferedOutput* out;
    ProgressMonitor* pm;
    LogBase* log;
};

void putToSink(void* arg, int c)
{
    Sink* s = static_cast<Sink*>(arg);
    s->out->putChar(c, s->pm, *s->log);
}

struct SourceReader {
    BufferedSource* src;
    ProgressMonitor* pm;
    LogBase* log;
};

int getFromSource(void* arg)
{
    SourceReader* r = static_cast<SourceReader*>(arg);
    return r->src->getChar(*r->log, r->pm);
}

// Code bytes of a chunked decode: the ones kept from earlier chunks, then
// the chunk's own; past both, -1.
struct ChunkReader {
    // head and pos count what this call has consumed from the kept bytes and from the chunk.
    // st->pendingCount must stay unchanged while the reader is in use, because both available and
    // getFromChunk measure against it.
    PpmdState* st;
    int head;
    const unsigned char* chunk;
    unsigned long n;
    unsigned long pos;

    unsigned long available() const
    {
        return static_cast<unsigned long>(st->pendingCount - head) + (n - pos);
    }
};

int getFromChunk(void* arg)
{
    ChunkReader* r = static_cast<ChunkReader*>(arg);
    if (r->head < r->st->pendingCount)
        return r->st->pending[r->head++];
    if (r->pos < r->n)
        return r->chunk[r->pos++];
    return -1;
}

}  // namespace

// m_decoding is 0 when no chunked decode is open, 1 when one has begun but its four code bytes are
// not yet read, and 2 once symbols can be decoded.
PpmdDriver::PpmdDriver() : m_state(new PpmdState), m_active(false), m_decoding(0), m_current(nullptr) {}

PpmdDriver::~PpmdDriver()
{
    if (m_active)
        StopSubAlloc();
    delete m_state;
}

void PpmdDriver::StopSubAlloc()
{
    // prepare gets here with the lock already held by its callers, so it has to be a lock that the
    // same thread can take again.
    CritSecExitor lock(this);
    m_state->subAlloc.stop();
    m_active = false;
    // The context lay in the heap just released. Clearing it makes a later chunk call report a
    // missing context instead of following a dead pointer.
    m_current = nullptr;
}

// Callers hold the lock. Success discards the model of any coding still under way, chunked ones
// included.
bool PpmdDriver::prepare(bool cutOff, int order, int memMiB, LogBase& log)
{
    // A heap of the size wanted is kept (the model starts over in it), so
    // that coding after coding does not take a new one each time.
    if (m_active && m_state->subAlloc.size != (static_cast<uint32_t>(memMiB) << 20))
        StopSubAlloc();
    // The upper limit of 4095 MiB keeps the byte count within 32 bits; 4096 << 20 would come out
    // as 0.
    if (order < 2 || order > ppmd::kMaxOrder || memMiB < 1 || memMiB > 4095) {
        log.LogError("Failed to prepare coding");
        log.LogDataLong("order", order);
        log.LogDataLong("memMiB", memMiB);
        return false;
    }
    // On failure m_active is already false: a heap of another size was stopped above, and one of
    // the right size makes start succeed at once.
    if (!m_state->subAlloc.start(static_cast<unsigned int>(memMiB))) {
        log.LogError("Failed to prepare coding");
        return false;
    }
    m_active = true;
    // Both directions are reset because prepare does not know which one follows. The decoder's
    // real code bytes are loaded later by dec.init.
    m_state->enc.init();
    m_state->dec.low = m_state->dec.code = 0;
    m_state->dec.range = 0xFFFFFFFFu;
    // The model is built inside the heap, so this has to come after start.
    StartModelRare(*m_state, order, cutOff);
    m_current = nullptr;
    return true;
}

// ---------------------------------------------------------------------------
// One-shot coding

bool PpmdDriver::encodeStreaming(bool cutOff, int order, int memMiB, BufferedSource& src,
                                 BufferedOutput& out, ProgressMonitor* pm, LogBase& log)
{
    CritSecExitor lock(this);
    m_decoding = 0;
    if (!prepare(cutOff, order, memMiB, log))
        return false;
    Sink sink{&out, pm, &log};
    PpmdContext* mc = m_state->maxContext;
    // The end of the data (-1) is coded as escapes down through the root.
    while (PpmdEncodeSymbol(*m_state, mc, src.getChar(log, pm), putToSink, &sink)) {
    }
    // The coder still holds the last four bytes in low. They must go into the buffer before
    // out.flush empties it, or the decoder would miss the end of the code.
    m_state->enc.flush([&](int c) { putToSink(&sink, c); });
    out.flush(pm, log);
    // Failures are collected here rather than per byte, so output written before one stays
    // written.
    if (src.failed() || out.get_BufFailed()) {
        log.LogError("PPMd coding stopped: the source could not be read or the output not written.");
        return false;
    }
    return true;
}

bool PpmdDriver::decodeStreaming(bool cutOff, int order, int memMiB, BufferedSource& src,
                                 BufferedOutput& out, ProgressMonitor* pm, LogBase& log)
{
    CritSecExitor lock(this);
    m_decoding = 0;
    if (!prepare(cutOff, order, memMiB, log))
        return false;
    SourceReader reader{&src, pm, &log};
    // Loads the first four code bytes, without which no symbol can be decoded. It must follow
    // prepare, which zeroes the code.
    m_state->dec.init([&]() { return getFromSource(&reader); });
    PpmdContext* mc = m_state->maxContext;
    for (int sym; (sym = PpmdDecodeSymbol(*m_state, mc, getFromSource, &reader)) >= 0;) {
        out.putChar(sym, pm, log);
        // Stops at the first failed write; otherwise the rest of the source would be decoded for
        // nothing.
        if (out.get_BufFailed())
            break;
    }
    out.flush(pm, log);
    if (src.failed() || out.get_BufFailed()) {
        log.LogError("PPMd decoding stopped: the source could not be read or the output not written.");
        return false;
    }
    return true;
}

bool PpmdDriver::runDb(bool encode, bool cutOff, int order, int memMiB, DataBuffer& in,
                       DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    // Empty input succeeds in both directions without touching out, so an empty buffer encodes to
    // no bytes at all, not even an end mark, and decodes back to none.
    if (in.getSize() == 0)
        return true;
    MemoryDataSource mem;
    mem.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    BufferedSource src;
    src.put_DataSource(&mem);
    OutputDataBuffer sink(&out);
    BufferedOutput bout;
    bout.put_Output(&sink);
    return encode ? encodeStreaming(cutOff, order, memMiB, src, bout, pm, log)
                  : decodeStreaming(cutOff, order, memMiB, src, bout, pm, log);
}

bool PpmdDriver::EncodeDb(DataBuffer& in, DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    return encodeDb2(false, kOrder, kMemMiB, in, out, pm, log);
}

// cutOff, order and memMiB are not stored in the output. The decoding side has to be given the
// same three values, or its model will drift from the encoder's and yield other bytes.
bool PpmdDriver::encodeDb2(bool cutOff, int order, int memMiB, DataBuffer& in, DataBuffer& out,
                           ProgressMonitor* pm, LogBase& log)
{
    return runDb(true, cutOff, order, memMiB, in, out, pm, log);
}

bool PpmdDriver::DecodeDb(DataBuffer& in, DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    return decodeDb2(false, kOrder, kMemMiB, in, out, pm, log);
}

bool PpmdDriver::decodeDb2(bool cutOff, int order, int memMiB, DataBuffer& in, DataBuffer& out,
                           ProgressMonitor* pm, LogBase& log)
{
    return runDb(false, cutOff, order, memMiB, in, out, pm, log);
}

bool PpmdDriver::runFile(bool encode, const char* inPath, const char* outPath,
                         ProgressMonitor* pm, LogBase& log)
{
    CritSecExitor lock(this);
    m_decoding = 0;
    FileDataSource file;
    // The source is opened before the target is created, so a missing input file does not leave a
    // new output file behind.
    if (!file.openDataSourceFileUtf8(inPath, log))
        return false;
    std::unique_ptr<OutputFile> target(OutputFile::createFileUtf8(outPath, log));
    if (!target)
        return false;
    BufferedSource src;
    src.put_DataSource(&file);
    BufferedOutput bout;
    bout.put_Output(target.get());
    bool ok = encode ? encodeStreaming(false, kOrder, kMemMiB, src, bout, pm, log)
                     : decodeStreaming(false, kOrder, kMemMiB, src, bout, pm, log);
    // The coding call has already flushed bout, so nothing buffered is lost by closing here. The
    // file is closed on failure too and keeps what was written.
    target->closeHandle();
    return ok;
}

bool PpmdDriver::EncodeFileNoHeader(const char* inPath, const char* outPath, ProgressMonitor* pm,
                                    LogBase& log)
{
    return runFile(true, inPath, outPath, pm, log);
}

bool PpmdDriver::DecodeFileNoHeader(const char* inPath, const char* outPath, ProgressMonitor* pm,
                                    LogBase& log)
{
    return runFile(false, inPath, outPath, pm, log);
}

// ---------------------------------------------------------------------------
// Chunked compression

bool PpmdDriver::encodeIteration(int symbol, BufferedOutput& out, ProgressMonitor* pm, LogBase& log)
{
    // True means that coding is over, the reverse of what PpmdEncodeSymbol returns. Having no
    // current context counts as over.
    if (!m_current)
        return true;
    Sink sink{&out, pm, &log};
    return !PpmdEncodeSymbol(*m_state, m_current, symbol, putToSink, &sink);
}

bool PpmdDriver::encodeStreamingBegin(bool cutOff, int order, int memMiB, BufferedSource& src,
                                      BufferedOutput& out, ProgressMonitor* pm, LogBase& log)
{
    if (!prepare(cutOff, order, memMiB, log))
        return false;
    // From here on m_current marks an open chunked encode. encodeStreamingMore and
    // encodeStreamingEnd refuse to run without it.
    m_current = m_state->maxContext;
    return encodeStreamingMore(src, out, pm, log);
}

bool PpmdDriver::encodeStreamingMore(BufferedSource& src, BufferedOutput& out, ProgressMonitor* pm,
                                     LogBase& log)
{
    if (!m_active) {
        log.LogError("Sub-allocator not yet started.");
        return false;
    }
    if (!m_current) {
        log.LogError("No min context!");
        return false;
    }
    // A negative value here is merely the end of this chunk, so it is not passed to the coder;
    // encodeStreamingEnd codes the real end. The range coder keeps its unsettled bytes between
    // calls, so a chunk may yield less output than its symbols account for.
    for (int c; (c = src.getChar(log, pm)) >= 0;)
        encodeIteration(c, out, pm, log);
    out.flush(pm, log);
    return !out.get_BufFailed();
}

bool PpmdDriver::encodeStreamingEnd(BufferedOutput& out, ProgressMonitor* pm, LogBase& log)
{
    if (!m_current) {
        log.LogError("PPMD EncodeStreamingEnd - no min context!");
        return false;
    }
    encodeIteration(-1, out, pm, log);
    // Closes the stream, so a second end or a further chunk fails with a logged error. The heap
    // stays for the next coding.
    m_current = nullptr;
    Sink sink{&out, pm, &log};
    m_state->enc.flush([&](int c) { putToSink(&sink, c); });
    out.flush(pm, log);
    return !out.get_BufFailed();
}

namespace {

// A chunk read in place, its output appended to a buffer.
struct ChunkIo {
    // src and out point at their sibling members, so an object of this type must stay where it was
    // built. With a null input, mem is left without data; the callers that pass null use out
    // alone.
    MemoryDataSource mem;
    BufferedSource src;
    OutputDataBuffer sink;
    BufferedOutput out;

    ChunkIo(DataBuffer* in, DataBuffer& outDb) : sink(&outDb)
    {
        if (in)
            mem.initializeMemSource(reinterpret_cast<const char*>(in->getData2()), in->getSize());
        src.put_DataSource(&mem);
        out.put_Output(&sink);
    }
};

}  // namespace

bool PpmdDriver::BeginCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    CritSecExitor lock(this);
    // An empty first chunk is refused before any state changes, so a coding already open is not
    // disturbed. MoreCompress, by contrast, takes an empty chunk as nothing to do.
    if (in.getSize() == 0) {
        log.LogError("Passed 0 bytes to BeginCompress.");
        return false;
    }
    m_decoding = 0;
    ChunkIo io(&in, out);
    return encodeStreamingBegin(false, kOrder, kMemMiB, io.src, io.out, pm, log);
}

bool PpmdDriver::MoreCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    CritSecExitor lock(this);
    if (in.getSize() == 0)
        return true;
    m_decoding = 0;
    ChunkIo io(&in, out);
    return encodeStreamingMore(io.src, io.out, pm, log);
}

bool PpmdDriver::EndCompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    CritSecExitor lock(this);
    m_decoding = 0;
    ChunkIo io(nullptr, out);
    return encodeStreamingEnd(io.out, pm, log);
}

// ---------------------------------------------------------------------------
// Chunked decompression

bool PpmdDriver::decodeIteration(int (*get)(void*), void* arg, BufferedOutput& out,
                                 ProgressMonitor* pm, LogBase& log)
{
    // True means the end mark was reached and nothing was written; false means one byte went out
    // and decoding can go on.
    int sym = PpmdDecodeSymbol(*m_state, m_current, get, arg);
    if (sym < 0)
        return true;
    out.putChar(sym, pm, log);
    return false;
}

bool PpmdDriver::decodeStreamingBegin(bool cutOff, int order, int memMiB,
                                      const unsigned char* chunk, unsigned long n,
                                      BufferedOutput& out, bool& endReached, ProgressMonitor* pm,
                                      LogBase& log)
{
    endReached = false;
    // Bytes kept from an earlier stream must not be read as the start of this one.
    m_state->pendingCount = 0;
    if (!prepare(cutOff, order, memMiB, log))
        return false;
    m_current = m_state->maxContext;
    // The stage stays at 1 until four code bytes have arrived, which may take several chunks.
    m_decoding = 1;
    return decodeStreamingMore(chunk, n, out, endReached, "Internal error in chunked PPMD decoding.",
                               pm, log);
}

bool PpmdDriver::decodeStreamingMore(const unsigned char* chunk, unsigned long n,
                                     BufferedOutput& out, bool& endReached, const char* overflowMsg,
                                     ProgressMonitor* pm, LogBase& log)
{
    if (!m_decoding) {
        log.LogError("PPM decode stream not yet begun, or already finished.");
        endReached = true;
        return false;
    }
    ChunkReader r{m_state, 0, chunk, n, 0};
    // The four code bytes come first; until they are all here the coder waits.
    bool started = m_decoding == 2;
    // Kept and new bytes count together: with 3 kept and a chunk of 2, available is 5, and init
    // takes the 3 and then one from the chunk.
    if (!started && r.available() >= 4) {
        m_state->dec.init([&]() { return getFromChunk(&r); });
        m_decoding = 2;
        started = true;
    }
    // One symbol can use up several code bytes, and running dry in the middle would feed -1 into
    // the code. Decoding therefore pauses while fewer than kDecodeMargin bytes are at hand and
    // leaves those for the next call.
    while (started && r.available() >= static_cast<unsigned long>(kDecodeMargin)) {
        if (decodeIteration(getFromChunk, &r, out, pm, log)) {
            log.LogInfo("Reached end of PPM compressed data.");
            // The stream is closed for further chunks, and bytes after the end mark are dropped
            // because keep stays 0.
            m_decoding = 0;
            endReached = true;
            break;
        }
    }
    // What is left waits for the next chunk.
    int keep = 0;
    if (!endReached) {
        unsigned long left = r.available();
        if (left > static_cast<unsigned long>(PpmdState::kPendingSlots)) {
            log.LogError(overflowMsg);
            return false;
        }
        // The leftovers may come partly from pending itself, so they are gathered in tmp before
        // pending is rewritten.
        int tmp[PpmdState::kPendingSlots];
        for (unsigned long i = 0; i < left; ++i)
            tmp[keep++] = getFromChunk(&r);
        for (int i = 0; i < keep; ++i)
            m_state->pending[i] = tmp[i];
    }
    // Set only now, since getFromChunk needed the old count to tell kept bytes from the chunk's.
    m_state->pendingCount = keep;
    out.flush(pm, log);
    return !out.get_BufFailed();
}

bool PpmdDriver::decodeStreamingEnd(BufferedOutput& out, ProgressMonitor* pm, LogBase& log)
{
    // Reaching the end mark in an earlier chunk is the normal case and still counts as success;
    // just the output is left to flush.
    if (!m_decoding) {
        log.LogInfo("PPM stream has already ended, flushing remainder to output...");
    } else {
        ChunkReader r{m_state, 0, nullptr, 0, 0};
        // Fewer than four bytes ever came. With 2 kept bytes, the third read returns -1 and sets
        // all 32 bits of code.
        if (m_decoding == 1)
            m_state->dec.init([&]() { return getFromChunk(&r); });
        // Past the kept bytes the code reads as all ones, which ends in escapes.
        while (!decodeIteration(getFromChunk, &r, out, pm, log)) {
        }
        m_state->pendingCount = 0;
    }
    m_decoding = 0;
    out.flush(pm, log);
    return !out.get_BufFailed();
}

bool PpmdDriver::BeginDecompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    CritSecExitor lock(this);
    if (in.getSize() == 0) {
        log.LogError("Passed 0 bytes to BeginDecompress.");
        return false;
    }
    // The input goes to the decoder as a plain pointer and length, because ChunkReader has to join
    // it with the kept bytes; io supplies only the output side.
    ChunkIo io(nullptr, out);
    bool endReached = false;
    return decodeStreamingBegin(false, kOrder, kMemMiB, in.getData2(), in.getSize(), io.out,
                                endReached, pm, log);
}

bool PpmdDriver::MoreDecompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    CritSecExitor lock(this);
    if (in.getSize() == 0)
        return true;
    ChunkIo io(nullptr, out);
    bool endReached = false;
    return decodeStreamingMore(in.getData2(), in.getSize(), io.out, endReached,
                               "Internal error in chunked PPMD decoding..", pm, log);
}

bool PpmdDriver::EndDecompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    CritSecExitor lock(this);
    ChunkIo io(nullptr, out);
    return decodeStreamingEnd(io.out, pm, log);
}
