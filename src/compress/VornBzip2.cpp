/*
 * Compresses and decompresses bzip2 data through libbz2: a whole input in one call, a stream
 * spread over Begin, More and End calls, or a buffer behind an 8-byte header. Except in the headed
 * forms, bytes go from a feed through a bz_stream into a sink, and the loops are templates so that
 * sources, memory, outputs and buffers share them. The whole-input forms keep their bz_stream on
 * the stack, while the streaming calls share m_strm and m_mode, so an object runs one stream at a
 * time. Begin must come first and End last; an error in between frees the stream. Output committed
 * before a failure stays in the destination, but the headed forms leave their buffer empty.
 */
#include "compress/VornBzip2.h"

#include <bzlib.h>

#include <cstring>
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/DataSource.h"
#include "io/FileDataSource.h"
#include "io/Output.h"
#include "io/OutputFile.h"

// Holds the library's stream at a fixed heap address between calls. libbz2 keeps a pointer back to
// the bz_stream it was initialized with and rejects any other, so an open stream must not be
// copied or moved.
struct VnBzStream {
    bz_stream s;
};

namespace {
// 300 kB blocks, work factor 30, no verbosity, the normal decompressor.
const int kBlockSize100k = 3;
const int kWorkFactor = 30;
const int kVerbosity = 0;
const int kSmallDecompress = 0;
// Steps without output, after the source ended, that end a stream whose
// end marker never comes.
const int kMaxEmptySteps = 5;
// Upper limit of one source read and of the output room offered to one library call, and so also
// the distance between abort checks.
const unsigned int kStep = VornBzip2::kStep;

// Gives null instead of throwing when memory is short; the callers turn that into a logged
// failure.
unsigned char* newBuf(unsigned int n)
{
    return new (std::nothrow) unsigned char[n];
}

// The size logged is what the library had not yet consumed when it failed, not the length of the
// whole input.
bool logCompressError(LogBase& log, int rc, unsigned int inSize)
{
    log.LogDataLong("BzipErrorCode", rc);
    log.LogError("Failed to Bzip2 compress data");
    log.LogDataLong("inSize", static_cast<long>(inSize));
    return false;
}

// When a sink could not be opened nothing was produced yet, and the callers pass the step size
// instead of a byte count.
void logSendFailed(LogBase& log, bool compressed, unsigned int n)
{
    log.LogError(compressed ? "Failed to send Bzip2 compressed bytes to output"
                            : "Failed to send Bzip2 decompressed bytes to output");
    log.LogDataLong("numBytes", static_cast<long>(n));
}

// The library's input: a source read in steps through an input buffer
// (the object's, or one made for the call).
class SourceFeed {
public:
    // The end flag is sampled here, so a source that is already at its end counts as done without
    // a read. With a null buf the feed allocates its own buffer, and a failed allocation shows up
    // in ready().
    SourceFeed(DataSource& src, unsigned char* buf)
        : m_src(src), m_buf(buf), m_done(src.endOfStream())
    {
        if (!m_buf) {
            m_own.reset(newBuf(VornBzip2::kBufSize));
            m_buf = m_own.get();
        }
    }
    bool ready() const { return m_buf != nullptr; }
    // Also set by a read that reports the end, for sources whose end flag
    // lags behind their reads.
    bool done() const { return m_done; }
    // Overwrites the buffer from its start, so it may be called only when the library has consumed
    // the previous bytes or they are to be thrown away.
    bool refill(bz_stream& s, ProgressMonitor* pm, LogBase& log)
    {
        unsigned int n = 0;
        bool end = false;
        if (!m_src.readSource2(reinterpret_cast<char*>(m_buf), kStep, n, end, pm, log))
            return false;
        s.next_in = reinterpret_cast<char*>(m_buf);
        s.avail_in = n;
        m_done = end || m_src.endOfStream();
        return true;
    }

private:
    DataSource& m_src;
    unsigned char* m_buf;
    std::unique_ptr<unsigned char[]> m_own;
    // Means that no further refill is needed. Bytes of the last read may still wait in avail_in,
    // so the loops test both.
    bool m_done;
};

// The library's input: bytes already in memory, handed over whole and read
// in place.
class MemoryFeed {
public:
    // A null pointer counts as empty whatever n says, and an empty feed is done from the start, so
    // the loops do not call refill on it.
    MemoryFeed(const unsigned char* data, unsigned int n)
        : m_data(data), m_n(data ? n : 0), m_done(m_n == 0)
    {
    }
    bool ready() const { return true; }
    bool done() const { return m_done; }
    bool refill(bz_stream& s, ProgressMonitor*, LogBase&)
    {
        // The cast is needed because next_in is declared as char*; the library does not write
        // through it.
        s.next_in = const_cast<char*>(reinterpret_cast<const char*>(m_data));
        s.avail_in = m_n;
        // One refill hands over everything, so the feed is done before the library has read a
        // byte. With 50,000 bytes, done() is true while avail_in is still 50,000.
        m_done = true;
        return true;
    }

private:
    const unsigned char* m_data;
    unsigned int m_n;
    bool m_done;
};

// The library's output: each step goes into a 20,000-byte window that is
// then written to an Output.
class WindowSink {
public:
    WindowSink(Output& out, unsigned char* buf) : m_out(out), m_buf(buf)
    {
        if (!m_buf) {
            m_own.reset(newBuf(VornBzip2::kBufSize));
            m_buf = m_own.get();
        }
    }
    bool ready() const { return m_buf != nullptr; }
    // Points the library at the start of the window again, so what the previous step produced must
    // have been committed before this call or it is overwritten.
    bool open(bz_stream& s, LogBase&)
    {
        s.next_out = reinterpret_cast<char*>(m_buf);
        s.avail_out = kStep;
        return true;
    }
    // Counts by the room left over: if 15,000 of the 20,000 bytes are still free, the step
    // produced 5,000. Valid from open until the stream is reset or opened again.
    unsigned int produced(const bz_stream& s) const { return kStep - s.avail_out; }
    // A step without output skips the write, so the output does not see the monitor then; the
    // abort checks in the loops cover those steps.
    bool commit(const bz_stream& s, ProgressMonitor* pm, LogBase& log)
    {
        unsigned int n = produced(s);
        return n == 0 || m_out.writeUBytes(m_buf, n, pm, log);
    }

private:
    Output& m_out;
    unsigned char* m_buf;
    std::unique_ptr<unsigned char[]> m_own;
};

// The library's output: each step is decoded straight into the spare room
// at the end of a buffer, so the bytes are placed once instead of being
// copied out of a window. Room already there is used up before the buffer
// grows (by half, so that appending stays linear).
class BufferSink {
public:
    explicit BufferSink(DataBuffer& db) : m_db(db), m_room(0) {}
    bool ready() const { return true; }
    // Offers the library up to kStep bytes behind the current contents. A buffer with only 500
    // spare bytes gives a step of 500, and growth waits until the room is completely used.
    bool open(bz_stream& s, LogBase& log)
    {
        unsigned long long size = m_db.getSize();
        // A borrowed block is someone else's: it is copied before it is
        // written into.
        if (m_db.getBufSize() <= size || m_db.isBorrowed()) {
            // Sizes are 32-bit: a result that cannot fit is refused like a
            // failed allocation.
            unsigned long long need = size + kStep;
            if (need > 0xFFFFFFFFull)
                need = 0xFFFFFFFFull;
            // With 1,000,000 bytes in a full buffer, need is 1,020,000 and grow 1,530,000. If the
            // larger block cannot be had, the smaller one is tried, which still guarantees one
            // full step.
            unsigned long long grow = need + need / 2;
            if (grow > 0xFFFFFFFFull)
                grow = 0xFFFFFFFFull;
            // Once the buffer holds 0xFFFFFFFF bytes, the capped need equals the size and no byte
            // can be added, which is the case the first test refuses.
            if (need <= size ||
                (!m_db.ensureBuffer(static_cast<unsigned int>(grow)) &&
                 !m_db.ensureBuffer(static_cast<unsigned int>(need)))) {
                log.LogError("Failed to allocate memory for output data buffer.");
                log.LogDataInt64("ensureSz", static_cast<long long>(grow));
                return false;
            }
        }
        unsigned long long spare = m_db.getBufSize() - size;
        m_room = spare < kStep ? static_cast<unsigned int>(spare) : kStep;
        // The data pointer is fetched after the growth, because ensureBuffer may have moved the
        // block.
        s.next_out = reinterpret_cast<char*>(m_db.getData2() + size);
        s.avail_out = m_room;
        return true;
    }
    unsigned int produced(const bz_stream& s) const { return m_room - s.avail_out; }
    // Asks for an abort as a write to the buffer would.
    bool commit(const bz_stream& s, ProgressMonitor* pm, LogBase& log)
    {
        unsigned int n = produced(s);
        if (n == 0)
            return true;
        // The bytes already lie in place, so committing just moves the size forward. This happens
        // before the abort check, so an aborted call keeps them in the buffer.
        m_db.setDataSize_CAUTION(m_db.getSize() + n);
        if (pm && pm->abortCheck()) {
            log.LogError("Output aborted by application callback.");
            return false;
        }
        return true;
    }

private:
    DataBuffer& m_db;
    // Room offered by the last open. It can be smaller than kStep, so produced() has to count from
    // it.
    unsigned int m_room;
};

// The buffer forms: the library reads the input in place and writes into
// the output buffer. When both are one buffer, growing it would move the
// bytes being read, so they are read from a copy.
template <class Body>
bool overBuffers(DataBuffer& in, DataBuffer& out, int failurePoint, LogBase& log, Body body)
{
    // Declared at function level because the feed points into it until body returns. With one
    // buffer for both roles, the result is appended after the original bytes, which stay in front.
    DataBuffer copy;
    const DataBuffer* src = &in;
    if (&in == &out && in.getSize() > 0) {
        if (!copy.append(in)) {
            log.MemoryAllocFailed(failurePoint, in.getSize());
            return false;
        }
        src = &copy;
    }
    MemoryFeed feed(src->getData2(), src->getSize());
    BufferSink sink(out);
    return body(feed, sink);
}

// One whole compression: "run" until the input has ended, then "finish".
// An input that is empty from the start still gets a complete (14-byte)
// stream, which bzip2 tools read back as empty data.
template <class Feed, class Sink>
bool compressAll(Feed&& in, Sink&& sink, LogBase& log, ProgressMonitor* pm)
{
    bz_stream strm;
    std::memset(&strm, 0, sizeof(strm));
    int rc = BZ2_bzCompressInit(&strm, kBlockSize100k, kVerbosity, kWorkFactor);
    if (rc != BZ_OK) {
        log.LogError("Bzip2 initialization failed");
        log.LogDataLong("errorCode", rc);
        return false;
    }
    bool ok = false;
    // Checked after the library was initialized, so this failure also passes through
    // BZ2_bzCompressEnd below.
    if (!in.ready() || !sink.ready()) {
        log.MemoryAllocFailed(30, VornBzip2::kBufSize);
    } else {
        bool srcEnded = false;
        for (;;) {
            // Input is fetched only when the library has used up the last piece. srcEnded is set
            // together with the final refill, so that piece is already compressed with BZ_FINISH:
            // 50,000 bytes read in steps of 20,000 take RUN, RUN, FINISH if the third read reports
            // the end.
            if (strm.avail_in == 0 && !srcEnded) {
                if (!in.done() && !in.refill(strm, pm, log))
                    break;
                srcEnded = in.done();
            }
            if (!sink.open(strm, log)) {
                logSendFailed(log, true, kStep);
                break;
            }
            // After the first BZ_FINISH the library demands that no input be added and answers
            // with a sequence error otherwise. Since srcEnded does not go back to false, the
            // refill above stays off from then on.
            rc = BZ2_bzCompress(&strm, srcEnded ? BZ_FINISH : BZ_RUN);
            if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK && rc != BZ_STREAM_END) {
                logCompressError(log, rc, strm.avail_in);
                break;
            }
            if (!sink.commit(strm, pm, log)) {
                logSendFailed(log, true, sink.produced(strm));
                break;
            }
            if (rc == BZ_STREAM_END) {
                ok = true;
                break;
            }
            // The library gathers a block of up to 300,000 bytes before it gives output, about 15
            // source steps, so most steps of a long input would pass no abort check in the sink.
            if ((pm && pm->abortCheck()))
                break;
        }
    }
    BZ2_bzCompressEnd(&strm);
    return ok;
}

// Where a decompression stands across calls: streams completed, and
// whether what follows the last one is not bzip2 data.
struct BzDecodeState {
    // Also decides how a bad signature is taken: an error at 0, trailing bytes from 1 on.
    int streamsDone;
    // Once set, the rest of the input is read and thrown away.
    bool garbage;
};

// True if the input may end here without being cut off. restartStream sets the byte counters to
// zero, so after one complete stream they stay 0 until a byte of the next one is consumed; a
// single further byte makes this false. Before the first stream has completed it is false even
// with no input read.
bool betweenStreams(const bz_stream& strm, const BzDecodeState& st)
{
    return st.garbage ||
           (st.streamsDone > 0 && strm.total_in_lo32 == 0 && strm.total_in_hi32 == 0);
}

// Ends a finished library stream and starts the next one on the bytes left.
bool restartStream(bz_stream& strm)
{
    // The unread input has to be saved first, because the memset wipes the whole structure. These
    // bytes may be the start of the next concatenated stream.
    char* nextIn = strm.next_in;
    unsigned int availIn = strm.avail_in;
    BZ2_bzDecompressEnd(&strm);
    std::memset(&strm, 0, sizeof(strm));
    // On failure the structure stays zeroed, and the caller's later BZ2_bzDecompressEnd just
    // returns an error for it, so no double release follows.
    if (BZ2_bzDecompressInit(&strm, kVerbosity, kSmallDecompress) != BZ_OK)
        return false;
    strm.next_in = nextIn;
    strm.avail_in = availIn;
    return true;
}

// 0 error (logged); 1 the chunk is used up (streaming only); 2 the input
// ended after a complete stream; 3 the input ended inside a stream.
template <class Feed, class Sink>
int decompressLoop(bz_stream& strm, BzDecodeState& st, Feed& in, Sink& sink, bool streaming,
                   LogBase& log, ProgressMonitor* pm)
{
    int emptySteps = 0;
    bool lastFull = true;   // forces one step before a chunk counts as used up
    for (;;) {
        // With garbage set, each pass refills and discards until the feed is done, so a source is
        // read to its end even though nothing more is decoded.
        if (strm.avail_in == 0 || st.garbage) {
            if (!in.done()) {
                if (!in.refill(strm, pm, log))
                    return 0;
                if (st.garbage) {
                    strm.avail_in = 0;
                    continue;
                }
            } else if (betweenStreams(strm, st)) {
                return streaming ? 1 : 2;
            } else if (streaming && !lastFull) {
                // The chunk is used up and the library waits for more.
                return 1;
            }
        }
        if (!sink.open(strm, log)) {
            logSendFailed(log, false, kStep);
            return 0;
        }
        int rc = BZ2_bzDecompress(&strm);
        if (rc == BZ_DATA_ERROR_MAGIC && st.streamsDone > 0) {
            // What follows a complete stream is not another stream.
            log.LogInfo("Bytes after the bzip2 data ignored.");
            st.garbage = true;
            // The rejected stream may have counted some bytes in total_in, so from here on
            // betweenStreams relies on the garbage flag, not on the counters.
            strm.avail_in = 0;
            continue;
        }
        if (rc != BZ_OK && rc != BZ_STREAM_END) {
            log.LogDataLong("BzipErrorCode", rc);
            log.LogError("Failed to Bzip2 decompress data");
            return 0;
        }
        unsigned int produced = sink.produced(strm);
        // Committed before the end of a stream is handled, because the call that returns
        // BZ_STREAM_END can also deliver the last bytes, and the restart would wipe avail_out.
        if (!sink.commit(strm, pm, log)) {
            logSendFailed(log, false, produced);
            return 0;
        }
        if (rc == BZ_STREAM_END) {
            ++st.streamsDone;
            if (!restartStream(strm)) {
                log.LogError("Bzip2 initialization failed");
                return 0;
            }
            emptySteps = 0;
            lastFull = true;
            continue;
        }
        lastFull = (strm.avail_out == 0);
        // Without input the library returns BZ_OK and makes no progress, so a cut stream would
        // loop forever. The fifth such step in a row ends it; any output resets the count.
        if (produced == 0 && strm.avail_in == 0 && in.done()) {
            // No end marker is coming.
            if (++emptySteps >= kMaxEmptySteps)
                return streaming ? 1 : 3;
        } else {
            emptySteps = 0;
        }
        if ((pm && pm->abortCheck()))
            return 0;
    }
}

// One whole decompression of concatenated streams; a stream cut before its
// end marker fails.
template <class Feed, class Sink>
bool decompressAll(Feed&& in, Sink&& sink, LogBase& log, ProgressMonitor* pm)
{
    // Empty input decodes to empty output and succeeds before anything is allocated.
    if (in.done())
        return true;
    bz_stream strm;
    std::memset(&strm, 0, sizeof(strm));
    if (BZ2_bzDecompressInit(&strm, kVerbosity, kSmallDecompress) != BZ_OK)
        return false;
    bool ok = false;
    if (!in.ready() || !sink.ready()) {
        log.MemoryAllocFailed(31, VornBzip2::kBufSize);
    } else {
        BzDecodeState st = {0, false};
        int r = decompressLoop(strm, st, in, sink, false, log, pm);
        // Result 3 still counts as success if not one byte was consumed: a source may report its
        // end only with the first read, and that is empty input, not a cut stream.
        ok = r == 2 || (r == 3 && st.streamsDone == 0 && strm.total_in_lo32 == 0 &&
                        strm.total_in_hi32 == 0);
        if (r == 3 && !ok)
            log.LogError("Bzip2 data ends before the end of its stream");
    }
    BZ2_bzDecompressEnd(&strm);
    return ok;
}

}  // namespace

// m_mode names the library call that must release m_strm: 0 for no stream, 1 for decompression, 2
// for compression.
VornBzip2::VornBzip2()
    : m_ended(false),
      m_mode(0),
      m_streamsDone(0),
      m_garbage(false),
      m_strm(nullptr),
      m_inBuf(nullptr),
      m_outBuf(nullptr)
{
}

VornBzip2::~VornBzip2()
{
    deallocStream();
    delete[] m_inBuf;
    delete[] m_outBuf;
}

// Ends the library stream with the call that matches its init, and may be called when none is
// open. The two buffers stay for the next stream, and m_ended is left alone because later More and
// End calls still consult it.
void VornBzip2::deallocStream()
{
    if (m_strm) {
        if (m_mode == 1)
            BZ2_bzDecompressEnd(&m_strm->s);
        else if (m_mode == 2)
            BZ2_bzCompressEnd(&m_strm->s);
        delete m_strm;
        m_strm = nullptr;
    }
    m_mode = 0;
}

// Buffers from an earlier stream are reused. If only one allocation succeeds it is kept, a later
// call retries just the other, and the destructor frees both.
bool VornBzip2::allocInOutIfNeeded()
{
    if (!m_inBuf)
        m_inBuf = newBuf(kBufSize);
    if (!m_outBuf)
        m_outBuf = newBuf(kBufSize);
    return m_inBuf && m_outBuf;
}

// ---------------------------------------------------------------------------
// One whole stream

bool VornBzip2::CompressStream(DataSource& src, Output& out, LogBase& log,
                               ProgressMonitor* pm)
{
    // Null buffers make the feed and the sink allocate their own for this call, so a streaming
    // operation open on an object is not disturbed.
    return compressAll(SourceFeed(src, nullptr), WindowSink(out, nullptr), log, pm);
}

bool VornBzip2::CompressStream(DataSource& src, DataBuffer& out, LogBase& log,
                               ProgressMonitor* pm)
{
    return compressAll(SourceFeed(src, nullptr), BufferSink(out), log, pm);
}

bool VornBzip2::DecompressStream(DataSource& src, Output& out, LogBase& log,
                                 ProgressMonitor* pm)
{
    return decompressAll(SourceFeed(src, nullptr), WindowSink(out, nullptr), log, pm);
}

bool VornBzip2::DecompressStream(DataSource& src, DataBuffer& out, LogBase& log,
                                 ProgressMonitor* pm)
{
    return decompressAll(SourceFeed(src, nullptr), BufferSink(out), log, pm);
}

bool VornBzip2::bzipNoHeader(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    return overBuffers(in, out, 37, log, [&](MemoryFeed& feed, BufferSink& sink) {
        return compressAll(feed, sink, log, pm);
    });
}

bool VornBzip2::unBzipNoHeader(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    if (in.getSize() == 0)
        return true;
    return overBuffers(in, out, 38, log, [&](MemoryFeed& feed, BufferSink& sink) {
        return decompressAll(feed, sink, log, pm);
    });
}

namespace {

// The input first, then the output (replacing an existing file).
OutputFile* openBzFilePair(const char* inPath, const char* outPath, FileDataSource& src,
                           LogBase& log)
{
    // Opening the input first means that a missing input file leaves an existing output file
    // untouched.
    if (!inPath || !outPath || !src.openDataSourceFileUtf8(inPath, log))
        return nullptr;
    bool ok = false;
    int errCode = 0;
    OutputFile* dst = new (std::nothrow) OutputFile(outPath, 1, ok, errCode, log);
    if (!dst) {
        log.MemoryAllocFailed(36, static_cast<unsigned int>(sizeof(OutputFile)));
        return nullptr;
    }
    // The constructor reports a failed open through ok, so the object exists but is unusable and
    // must be deleted here. On success the caller owns it.
    if (!ok) {
        delete dst;
        return nullptr;
    }
    return dst;
}

}  // namespace

bool VornBzip2::CompressFileNoHeader(const char* inPath, const char* outPath, LogBase& log,
                                     ProgressMonitor* pm)
{
    FileDataSource src;
    std::unique_ptr<OutputFile> dst(openBzFilePair(inPath, outPath, src, log));
    if (!dst)
        return false;
    return CompressStream(src, *dst, log, pm);
}

bool VornBzip2::DecompressFileNoHeader(const char* inPath, const char* outPath, LogBase& log,
                                       ProgressMonitor* pm)
{
    FileDataSource src;
    std::unique_ptr<OutputFile> dst(openBzFilePair(inPath, outPath, src, log));
    if (!dst)
        return false;
    return DecompressStream(src, *dst, log, pm);
}

// ---------------------------------------------------------------------------
// Streaming compression

template <class Feed, class Sink>
bool VornBzip2::compressChunk(Feed& in, Sink& sink, LogBase& log, ProgressMonitor* pm)
{
    // Feeds one chunk with BZ_RUN and leaves the stream open. Callers skip empty chunks, because a
    // BZ_RUN call that makes no progress returns BZ_PARAM_ERROR. Every failure frees the stream,
    // so a following More with data or End is refused as not initialized.
    for (;;) {
        if (m_strm->s.avail_in == 0 && !in.done()) {
            if (!in.refill(m_strm->s, pm, log)) {
                log.LogError("Failed to read next chunk from data source");
                deallocStream();
                return false;
            }
        }
        if (!sink.open(m_strm->s, log)) {
            logSendFailed(log, true, kStep);
            deallocStream();
            return false;
        }
        int rc = BZ2_bzCompress(&m_strm->s, BZ_RUN);
        if (rc != BZ_RUN_OK) {
            logCompressError(log, rc, m_strm->s.avail_in);
            deallocStream();
            return false;
        }
        if (!sink.commit(m_strm->s, pm, log)) {
            logSendFailed(log, true, sink.produced(m_strm->s));
            deallocStream();
            return false;
        }
        // The input is consumed, but its compressed form may still sit in the library's unfinished
        // block; it comes out with a later chunk or at the end.
        if (in.done() && m_strm->s.avail_in == 0) {
            // The chunk may be the caller's memory: nothing points into it.
            m_strm->s.next_in = nullptr;
            return true;
        }
        if ((pm && pm->abortCheck())) {
            deallocStream();
            return false;
        }
    }
}

template <class Feed, class Sink>
bool VornBzip2::moreCompress(Feed& in, Sink& sink, LogBase& log, ProgressMonitor* pm)
{
    // An empty chunk succeeds before the state is looked at, so it does so even without an open
    // stream.
    if (in.done())
        return true;
    if (m_mode != 2 || !m_strm) {
        log.LogError("Bzip2 compression stream not initialized.");
        return false;
    }
    return compressChunk(in, sink, log, pm);
}

// Drops a stream that is still open, in either direction, before starting a new one.
bool VornBzip2::startCompress(LogBase& log)
{
    deallocStream();
    m_strm = new (std::nothrow) VnBzStream;
    if (!m_strm) {
        log.MemoryAllocFailed(32, static_cast<unsigned int>(sizeof(VnBzStream)));
        return false;
    }
    std::memset(&m_strm->s, 0, sizeof(m_strm->s));
    int rc = BZ2_bzCompressInit(&m_strm->s, kBlockSize100k, kVerbosity, kWorkFactor);
    if (rc != BZ_OK) {
        delete m_strm;
        m_strm = nullptr;
        log.LogError("Bzip2 initialization failed");
        log.LogDataLong("errorCode", rc);
        return false;
    }
    // Set only after the init succeeded, so deallocStream does not end a library stream that was
    // never begun.
    m_mode = 2;
    if (!allocInOutIfNeeded()) {
        log.MemoryAllocFailed(33, kBufSize);
        deallocStream();
        return false;
    }
    return true;
}

bool VornBzip2::BeginCompressStream(DataSource& src, Output& out, LogBase& log,
                                   ProgressMonitor* pm)
{
    if (!startCompress(log))
        return false;
    // The stream stays open with no input; ending it right away gives the complete stream for
    // empty data.
    if (src.endOfStream())
        return true;
    SourceFeed in(src, m_inBuf);
    WindowSink sink(out, m_outBuf);
    return compressChunk(in, sink, log, pm);
}

bool VornBzip2::MoreCompressStream(DataSource& src, Output& out, LogBase& log,
                                  ProgressMonitor* pm)
{
    // Uses the object's buffers, which startCompress allocated. The check for an open stream
    // follows in moreCompress.
    SourceFeed in(src, m_inBuf);
    WindowSink sink(out, m_outBuf);
    return moreCompress(in, sink, log, pm);
}

template <class Sink>
bool VornBzip2::finishCompress(Sink& sink, LogBase& log, ProgressMonitor* pm)
{
    if (m_mode != 2 || !m_strm) {
        log.LogError("Bzip2 compression stream not initialized.");
        return false;
    }
    // No input is left here, since compressChunk returns success only when its chunk is consumed.
    // BZ_FINISH is repeated, one sink step at a time, until the library has written the last block
    // and the end marker.
    for (;;) {
        if (!sink.open(m_strm->s, log)) {
            logSendFailed(log, true, kStep);
            deallocStream();
            return false;
        }
        int rc = BZ2_bzCompress(&m_strm->s, BZ_FINISH);
        if (rc != BZ_FINISH_OK && rc != BZ_RUN_OK && rc != BZ_STREAM_END) {
            logCompressError(log, rc, m_strm->s.avail_in);
            deallocStream();
            return false;
        }
        if (!sink.commit(m_strm->s, pm, log)) {
            logSendFailed(log, true, sink.produced(m_strm->s));
            deallocStream();
            return false;
        }
        if (rc == BZ_STREAM_END)
            break;
    }
    deallocStream();
    return true;
}

bool VornBzip2::EndCompressStream(Output& out, LogBase& log, ProgressMonitor* pm)
{
    WindowSink sink(out, m_outBuf);
    return finishCompress(sink, log, pm);
}

// ---------------------------------------------------------------------------
// Streaming decompression

template <class Feed, class Sink>
bool VornBzip2::decompressChunk(Feed& in, Sink& sink, LogBase& log, ProgressMonitor* pm)
{
    // The counters are loaded and stored around each chunk, so one chunk may hold several streams
    // and one stream may span several chunks.
    BzDecodeState st = {m_streamsDone, m_garbage};
    int r = decompressLoop(m_strm->s, st, in, sink, true, log, pm);
    m_streamsDone = st.streamsDone;
    m_garbage = st.garbage;
    if (r == 0) {
        // Cleared together with the stream, so that a later End reports an error instead of taking
        // an earlier complete stream for success.
        m_ended = false;
        deallocStream();
        return false;
    }
    // The chunk may be the caller's memory: nothing points into it.
    m_strm->s.next_in = nullptr;
    m_strm->s.avail_in = 0;
    // Says that the input could stop here, not that it has: the next chunk may begin another
    // stream, and the flag is then worked out anew.
    m_ended = betweenStreams(m_strm->s, st);
    return true;
}

bool VornBzip2::startDecompress(LogBase& log)
{
    // Reset before anything can fail, so results of the previous stream do not make a later End
    // succeed.
    m_ended = false;
    m_streamsDone = 0;
    m_garbage = false;
    deallocStream();
    m_strm = new (std::nothrow) VnBzStream;
    if (!m_strm) {
        log.MemoryAllocFailed(34, static_cast<unsigned int>(sizeof(VnBzStream)));
        return false;
    }
    std::memset(&m_strm->s, 0, sizeof(m_strm->s));
    if (BZ2_bzDecompressInit(&m_strm->s, kVerbosity, kSmallDecompress) != BZ_OK) {
        delete m_strm;
        m_strm = nullptr;
        return false;
    }
    m_mode = 1;
    if (!allocInOutIfNeeded()) {
        log.MemoryAllocFailed(35, kBufSize);
        deallocStream();
        return false;
    }
    return true;
}

// After a complete stream, a further chunk may start the next one; bytes
// that are not bzip2 data are ignored to the end. 1: go on decoding.
int VornBzip2::continueDecompress(bool chunkEmpty, LogBase& log)
{
    // Returns 0 for nothing to do, which callers report as success, and -1 for an error. Empty
    // chunks and data after trailing garbage are accepted without a look at the stream.
    if (m_garbage || chunkEmpty)
        return 0;
    if (m_mode != 1 || !m_strm) {
        // The stream was already ended successfully, so further chunks are ignored.
        if (m_ended)
            return 0;
        log.LogError("Bzip2 decompression stream not initialized.");
        return -1;
    }
    return 1;
}

bool VornBzip2::BeginDecompressStream(DataSource& src, Output& out, LogBase& log,
                                     ProgressMonitor* pm)
{
    if (!startDecompress(log))
        return false;
    if (src.endOfStream())
        return true;
    SourceFeed in(src, m_inBuf);
    WindowSink sink(out, m_outBuf);
    return decompressChunk(in, sink, log, pm);
}

bool VornBzip2::MoreDecompressStream(DataSource& src, Output& out, LogBase& log,
                                    ProgressMonitor* pm)
{
    int go = continueDecompress(src.endOfStream(), log);
    if (go <= 0)
        return go == 0;
    SourceFeed in(src, m_inBuf);
    WindowSink sink(out, m_outBuf);
    return decompressChunk(in, sink, log, pm);
}

template <class Sink>
bool VornBzip2::finishDecompress(Sink& sink, LogBase& log, ProgressMonitor* pm)
{
    // A repeated End after a complete stream succeeds again, since m_ended outlives the stream.
    if (m_mode != 1 || !m_strm) {
        if (m_ended)
            return true;
        log.LogError("Bzip2 decompression stream not initialized.");
        return false;
    }
    if (!m_ended) {
        // What the library still holds of the last chunk.
        MemoryFeed none(nullptr, 0);
        // The empty feed still causes one step, and more as long as the output room is filled.
        // This can also bring the end of the stream and set m_ended.
        if (!decompressChunk(none, sink, log, pm))
            return false;
    }
    // Read before deallocStream frees the counters. A stream that was opened but given no bytes is
    // accepted as empty. A second stream cut after some bytes fails, because m_streamsDone is then
    // 1 and m_ended false.
    const bool started = m_strm->s.total_in_lo32 != 0 || m_strm->s.total_in_hi32 != 0;
    const bool ok = m_ended || (!started && m_streamsDone == 0);
    if (!ok)
        log.LogError("Bzip2 data ends before the end of its stream");
    deallocStream();
    return ok;
}

bool VornBzip2::EndDecompressStream(Output& out, LogBase& log, ProgressMonitor* pm)
{
    WindowSink sink(out, m_outBuf);
    return finishDecompress(sink, log, pm);
}

// ---------------------------------------------------------------------------
// Buffer forms of the streaming calls: the chunk is read in place and the
// output decoded straight into the caller's buffer.

bool VornBzip2::BeginCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    return overBuffers(in, out, 37, log, [&](MemoryFeed& feed, BufferSink& sink) {
        // An empty chunk opens the stream and succeeds without entering compressChunk.
        return startCompress(log) && (feed.done() || compressChunk(feed, sink, log, pm));
    });
}

bool VornBzip2::BeginCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                              LogBase& log, ProgressMonitor* pm)
{
    // The bytes are read in place without a copy, so data must not point into out: growing out
    // could move them during the read. Null data counts as an empty chunk.
    MemoryFeed feed(data, len);
    BufferSink sink(out);
    return startCompress(log) && (feed.done() || compressChunk(feed, sink, log, pm));
}

bool VornBzip2::MoreCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    return overBuffers(in, out, 37, log, [&](MemoryFeed& feed, BufferSink& sink) {
        return moreCompress(feed, sink, log, pm);
    });
}

bool VornBzip2::MoreCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                             LogBase& log, ProgressMonitor* pm)
{
    MemoryFeed feed(data, len);
    BufferSink sink(out);
    return moreCompress(feed, sink, log, pm);
}

bool VornBzip2::EndCompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    BufferSink sink(out);
    return finishCompress(sink, log, pm);
}

bool VornBzip2::BeginDecompress(DataBuffer& in, DataBuffer& out, LogBase& log,
                                ProgressMonitor* pm)
{
    return overBuffers(in, out, 38, log, [&](MemoryFeed& feed, BufferSink& sink) {
        return startDecompress(log) && (feed.done() || decompressChunk(feed, sink, log, pm));
    });
}

bool VornBzip2::MoreDecompress(DataBuffer& in, DataBuffer& out, LogBase& log,
                               ProgressMonitor* pm)
{
    // Asked before overBuffers, so a chunk that will be ignored is not copied first.
    int go = continueDecompress(in.getSize() == 0, log);
    if (go <= 0)
        return go == 0;
    return overBuffers(in, out, 38, log, [&](MemoryFeed& feed, BufferSink& sink) {
        return decompressChunk(feed, sink, log, pm);
    });
}

bool VornBzip2::EndDecompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    BufferSink sink(out);
    return finishDecompress(sink, log, pm);
}

// ---------------------------------------------------------------------------
// Headed buffers

bool VornBzip2::bzipWithHeader(DataBuffer& in, DataBuffer& out)
{
    // The result is a 32-bit marker, the 32-bit uncompressed size and then one bzip2 stream; empty
    // input gives just the 8 bytes. in and out must be different buffers, since out is cleared
    // before the data of in are read.
    unsigned int n = in.getSize();
    out.clear();
    unsigned char header[8];
    vnWriteLittleEndian32(true, kHeadedMarker, header);
    vnWriteLittleEndian32(true, n, header + 4);
    if (n == 0)
        return out.append(header, 8);

    // libbz2 asks for 1 percent more than the input plus 600 bytes. For 1,000,000 bytes, room is
    // 1,010,901, of which 1,010,893 remain after the header. The sum is 64-bit, so a total beyond
    // 32 bits is refused instead of wrapping.
    unsigned long long room = static_cast<unsigned long long>(n) + n / 99 + 800;
    if (room > 0xFFFFFFFFull || !out.ensureBuffer(static_cast<unsigned int>(room)))
        return false;
    std::memcpy(out.getData2(), header, 8);
    // In and out value: the capacity before the call, the compressed length after it.
    unsigned int destLen = static_cast<unsigned int>(room) - 8;
    int rc = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.getData2() + 8), &destLen,
                                      reinterpret_cast<char*>(in.getData2()), n,
                                      kBlockSize100k, kVerbosity, kWorkFactor);
    if (rc != BZ_OK) {
        out.clear();
        return false;
    }
    out.setDataSize_CAUTION(8 + destLen);
    return true;
}

bool VornBzip2::unBzipWithHeader(DataBuffer& in, DataBuffer& out, LogBase* /*log*/)
{
    out.clear();
    unsigned int inSize = in.getSize();
    // Input too short for a header is treated as empty data and succeeds with an empty out.
    if (inSize < 8)
        return true;
    const unsigned char* p = in.getData2();
    if (vnGetUnaligned32(true, p) != kHeadedMarker)
        return false;
    unsigned int size = vnGetUnaligned32(true, p + 4);
    if (size == 0)
        return true;
    // The header promises data but none follow.
    if (inSize == 8)
        return false;

    // The size field is only a limit: the output may reach size + 20 bytes.
    // Memory grows with what actually decodes rather than with what the
    // header claims.
    unsigned long long room = static_cast<unsigned long long>(size) + 20;
    if (room > 0xFFFFFFFFull)
        room = 0xFFFFFFFFull;
    // The first guess is eight times the input plus 4096. For 1,000 input bytes and a size field
    // of 1,000,000, it starts at 12,096 and doubles up to 774,144; the next step is cut to the
    // room of 1,000,020.
    unsigned long long first = static_cast<unsigned long long>(inSize) * 8 + 4096;
    if (first > room)
        first = room;

    bz_stream strm;
    std::memset(&strm, 0, sizeof(strm));
    if (BZ2_bzDecompressInit(&strm, kVerbosity, kSmallDecompress) != BZ_OK)
        return false;
    strm.next_in = const_cast<char*>(reinterpret_cast<const char*>(p + 8));
    strm.avail_in = inSize - 8;

    bool ok = false;
    unsigned long long cap = first;
    for (;;) {
        if (!out.ensureBuffer(static_cast<unsigned int>(cap)))
            break;
        unsigned int have = out.getSize();
        // Above 0 in each round, because another round starts only after the previous capacity was
        // filled and then raised.
        unsigned int space = static_cast<unsigned int>(cap) - have;
        strm.next_out = reinterpret_cast<char*>(out.getData2() + have);
        strm.avail_out = space;
        int rc = BZ2_bzDecompress(&strm);
        // Set before the result is judged, because the next round continues writing at getSize().
        out.setDataSize_CAUTION(have + (space - strm.avail_out));
        // Decoding stops at the end of the first stream, and output shorter than the size field is
        // accepted.
        if (rc == BZ_STREAM_END) {
            ok = true;
            break;
        }
        if (rc != BZ_OK)
            break;
        if (strm.avail_out > 0)
            break;      // input used up before the end of the stream
        if (cap >= room)
            break;      // does not end within the room
        // cap is 64-bit, so doubling it cannot wrap before the comparison with room.
        cap = cap * 2 < room ? cap * 2 : room;
    }
    BZ2_bzDecompressEnd(&strm);
    // Partial output is removed, so a failed call leaves out empty.
    if (!ok)
        out.clear();
    return ok;
}
