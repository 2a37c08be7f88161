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
#include "io/MemoryDataSource.h"
#include "io/Output.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"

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

unsigned char* newBuf(unsigned int n)
{
    return new (std::nothrow) unsigned char[n];
}

bool logCompressError(LogBase& log, int rc, unsigned int inSize)
{
    log.LogDataLong("BzipErrorCode", rc);
    log.LogError("Failed to Bzip2 compress data");
    log.LogDataLong("inSize", static_cast<long>(inSize));
    return false;
}
}  // namespace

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
    // An empty source still gets a complete (14-byte) stream, which bzip2
    // tools read back as empty data.
    bz_stream strm;
    std::memset(&strm, 0, sizeof(strm));
    int rc = BZ2_bzCompressInit(&strm, kBlockSize100k, kVerbosity, kWorkFactor);
    if (rc != BZ_OK) {
        log.LogError("Bzip2 initialization failed");
        log.LogDataLong("errorCode", rc);
        return false;
    }
    unsigned char* inBuf = newBuf(kBufSize);
    unsigned char* outBuf = newBuf(kBufSize);
    bool ok = false;
    if (!inBuf || !outBuf) {
        log.MemoryAllocFailed(30, kBufSize);
    } else {
        bool srcEnded = false;
        for (;;) {
            if (strm.avail_in == 0 && !srcEnded) {
                unsigned int n = 0;
                bool end = false;
                if (!src.readSource2(reinterpret_cast<char*>(inBuf), kStep, n, end, pm, log))
                    break;
                strm.next_in = reinterpret_cast<char*>(inBuf);
                strm.avail_in = n;
                srcEnded = end || src.endOfStream();
            }
            strm.next_out = reinterpret_cast<char*>(outBuf);
            strm.avail_out = kStep;
            rc = BZ2_bzCompress(&strm, srcEnded ? BZ_FINISH : BZ_RUN);
            if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK && rc != BZ_STREAM_END) {
                logCompressError(log, rc, strm.avail_in);
                break;
            }
            unsigned int produced = kStep - strm.avail_out;
            if (produced && !out.writeUBytes(outBuf, produced, pm, log)) {
                log.LogError("Failed to send Bzip2 compressed bytes to output");
                log.LogDataLong("numBytes", static_cast<long>(produced));
                break;
            }
            if (rc == BZ_STREAM_END) {
                ok = true;
                break;
            }
            if ((pm && pm->abortCheck()))
                break;
        }
    }
    BZ2_bzCompressEnd(&strm);
    delete[] inBuf;
    delete[] outBuf;
    return ok;
}

namespace {

// Where a decompression stands across calls: streams completed, and
// whether what follows the last one is not bzip2 data.
struct BzDecodeState {
    int streamsDone;
    bool garbage;
};

bool betweenStreams(const bz_stream& strm, const BzDecodeState& st)
{
    return st.garbage ||
           (st.streamsDone > 0 && strm.total_in_lo32 == 0 && strm.total_in_hi32 == 0);
}

// Ends a finished library stream and starts the next one on the bytes left.
bool restartStream(bz_stream& strm)
{
    char* nextIn = strm.next_in;
    unsigned int availIn = strm.avail_in;
    BZ2_bzDecompressEnd(&strm);
    std::memset(&strm, 0, sizeof(strm));
    if (BZ2_bzDecompressInit(&strm, kVerbosity, kSmallDecompress) != BZ_OK)
        return false;
    strm.next_in = nextIn;
    strm.avail_in = availIn;
    return true;
}

// 0 error (logged); 1 the chunk is used up (streaming only); 2 the input
// ended after a complete stream; 3 the input ended inside a stream.
int decompressLoop(bz_stream& strm, BzDecodeState& st, unsigned char* inBuf,
                   unsigned char* outBuf, DataSource& src, Output& out, bool streaming,
                   LogBase& log, ProgressMonitor* pm)
{
    const unsigned int kStep = VornBzip2::kStep;
    int emptySteps = 0;
    bool lastFull = true;   // forces one step before a chunk counts as used up
    // Also set by a read that reports the end, for sources whose end flag
    // lags behind their reads.
    bool srcDone = src.endOfStream();
    for (;;) {
        if (strm.avail_in == 0 || st.garbage) {
            if (!srcDone) {
                unsigned int n = 0;
                bool end = false;
                if (!src.readSource2(reinterpret_cast<char*>(inBuf), kStep, n, end, pm, log))
                    return 0;
                strm.next_in = reinterpret_cast<char*>(inBuf);
                strm.avail_in = n;
                srcDone = end || src.endOfStream();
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
        strm.next_out = reinterpret_cast<char*>(outBuf);
        strm.avail_out = kStep;
        int rc = BZ2_bzDecompress(&strm);
        if (rc == BZ_DATA_ERROR_MAGIC && st.streamsDone > 0) {
            // What follows a complete stream is not another stream.
            log.LogInfo("Bytes after the bzip2 data ignored.");
            st.garbage = true;
            strm.avail_in = 0;
            continue;
        }
        if (rc != BZ_OK && rc != BZ_STREAM_END) {
            log.LogDataLong("BzipErrorCode", rc);
            log.LogError("Failed to Bzip2 decompress data");
            return 0;
        }
        unsigned int produced = kStep - strm.avail_out;
        if (produced && !out.writeUBytes(outBuf, produced, pm, log)) {
            log.LogError("Failed to send Bzip2 decompressed bytes to output");
            log.LogDataLong("numBytes", static_cast<long>(produced));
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
        if (produced == 0 && strm.avail_in == 0 && srcDone) {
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

}  // namespace

bool VornBzip2::DecompressStream(DataSource& src, Output& out, LogBase& log,
                                      ProgressMonitor* pm)
{
    if (src.endOfStream())
        return true;
    bz_stream strm;
    std::memset(&strm, 0, sizeof(strm));
    if (BZ2_bzDecompressInit(&strm, kVerbosity, kSmallDecompress) != BZ_OK)
        return false;
    unsigned char* inBuf = newBuf(kBufSize);
    unsigned char* outBuf = newBuf(kBufSize);
    bool ok = false;
    if (!inBuf || !outBuf) {
        log.MemoryAllocFailed(31, kBufSize);
    } else {
        BzDecodeState st = {0, false};
        int r = decompressLoop(strm, st, inBuf, outBuf, src, out, false, log, pm);
        ok = r == 2 || (r == 3 && st.streamsDone == 0 && strm.total_in_lo32 == 0 &&
                        strm.total_in_hi32 == 0);
        if (r == 3 && !ok)
            log.LogError("Bzip2 data ends before the end of its stream");
    }
    BZ2_bzDecompressEnd(&strm);
    delete[] inBuf;
    delete[] outBuf;
    return ok;
}

bool VornBzip2::bzipNoHeader(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return CompressStream(src, sink, log, pm);
}

bool VornBzip2::unBzipNoHeader(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    if (in.getSize() == 0)
        return true;
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return DecompressStream(src, sink, log, pm);
}

namespace {

// The input first, then the output (replacing an existing file).
OutputFile* openBzFilePair(const char* inPath, const char* outPath, FileDataSource& src,
                           LogBase& log)
{
    if (!inPath || !outPath || !src.openDataSourceFileUtf8(inPath, log))
        return nullptr;
    bool ok = false;
    int errCode = 0;
    OutputFile* dst = new (std::nothrow) OutputFile(outPath, 1, ok, errCode, log);
    if (!dst) {
        log.MemoryAllocFailed(36, static_cast<unsigned int>(sizeof(OutputFile)));
        return nullptr;
    }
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

bool VornBzip2::compressChunkLoop(DataSource& src, Output& out, LogBase& log,
                                  ProgressMonitor* pm)
{
    bool srcDone = src.endOfStream();
    for (;;) {
        if (m_strm->s.avail_in == 0 && !srcDone) {
            unsigned int n = 0;
            bool end = false;
            if (!src.readSource2(reinterpret_cast<char*>(m_inBuf), kStep, n, end, pm, log)) {
                log.LogError("Failed to read next chunk from data source");
                deallocStream();
                return false;
            }
            m_strm->s.next_in = reinterpret_cast<char*>(m_inBuf);
            m_strm->s.avail_in = n;
            srcDone = end || src.endOfStream();
        }
        m_strm->s.next_out = reinterpret_cast<char*>(m_outBuf);
        m_strm->s.avail_out = kStep;
        int rc = BZ2_bzCompress(&m_strm->s, BZ_RUN);
        if (rc != BZ_RUN_OK) {
            logCompressError(log, rc, m_strm->s.avail_in);
            deallocStream();
            return false;
        }
        unsigned int produced = kStep - m_strm->s.avail_out;
        if (produced && !out.writeUBytes(m_outBuf, produced, pm, log)) {
            log.LogError("Failed to send Bzip2 compressed bytes to output");
            log.LogDataLong("numBytes", static_cast<long>(produced));
            deallocStream();
            return false;
        }
        if (srcDone && m_strm->s.avail_in == 0)
            return true;
        if ((pm && pm->abortCheck())) {
            deallocStream();
            return false;
        }
    }
}

bool VornBzip2::BeginCompressStream(DataSource& src, Output& out, LogBase& log,
                                   ProgressMonitor* pm)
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
    m_mode = 2;
    if (!allocInOutIfNeeded()) {
        log.MemoryAllocFailed(33, kBufSize);
        deallocStream();
        return false;
    }
    if (src.endOfStream())
        return true;
    return compressChunkLoop(src, out, log, pm);
}

bool VornBzip2::MoreCompressStream(DataSource& src, Output& out, LogBase& log,
                                  ProgressMonitor* pm)
{
    if (src.endOfStream())
        return true;
    if (m_mode != 2 || !m_strm) {
        log.LogError("Bzip2 compression stream not initialized.");
        return false;
    }
    return compressChunkLoop(src, out, log, pm);
}

bool VornBzip2::EndCompressStream(Output& out, LogBase& log, ProgressMonitor* pm)
{
    if (m_mode != 2 || !m_strm) {
        log.LogError("Bzip2 compression stream not initialized.");
        return false;
    }
    for (;;) {
        m_strm->s.next_out = reinterpret_cast<char*>(m_outBuf);
        m_strm->s.avail_out = kStep;
        int rc = BZ2_bzCompress(&m_strm->s, BZ_FINISH);
        if (rc != BZ_FINISH_OK && rc != BZ_RUN_OK && rc != BZ_STREAM_END) {
            logCompressError(log, rc, m_strm->s.avail_in);
            deallocStream();
            return false;
        }
        unsigned int produced = kStep - m_strm->s.avail_out;
        if (produced && !out.writeUBytes(m_outBuf, produced, pm, log)) {
            log.LogError("Failed to send Bzip2 compressed bytes to output");
            log.LogDataLong("numBytes", static_cast<long>(produced));
            deallocStream();
            return false;
        }
        if (rc == BZ_STREAM_END)
            break;
    }
    deallocStream();
    return true;
}

// ---------------------------------------------------------------------------
// Streaming decompression

bool VornBzip2::runStreamingDecompress(DataSource& src, Output& out, LogBase& log,
                                       ProgressMonitor* pm)
{
    BzDecodeState st = {m_streamsDone, m_garbage};
    int r = decompressLoop(m_strm->s, st, m_inBuf, m_outBuf, src, out, true, log, pm);
    m_streamsDone = st.streamsDone;
    m_garbage = st.garbage;
    if (r == 0) {
        m_ended = false;
        deallocStream();
        return false;
    }
    m_ended = betweenStreams(m_strm->s, st);
    return true;
}

bool VornBzip2::BeginDecompressStream(DataSource& src, Output& out, LogBase& log,
                                     ProgressMonitor* pm)
{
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
    if (src.endOfStream())
        return true;
    return runStreamingDecompress(src, out, log, pm);
}

bool VornBzip2::MoreDecompressStream(DataSource& src, Output& out, LogBase& log,
                                    ProgressMonitor* pm)
{
    // After a complete stream, a further chunk may start the next one;
    // bytes that are not bzip2 data are ignored to the end.
    if (m_garbage || src.endOfStream())
        return true;
    if (m_mode != 1 || !m_strm) {
        if (m_ended)
            return true;
        log.LogError("Bzip2 decompression stream not initialized.");
        return false;
    }
    return runStreamingDecompress(src, out, log, pm);
}

bool VornBzip2::EndDecompressStream(Output& out, LogBase& log, ProgressMonitor* pm)
{
    if (m_mode != 1 || !m_strm) {
        if (m_ended)
            return true;
        log.LogError("Bzip2 decompression stream not initialized.");
        return false;
    }
    if (!m_ended) {
        // What the library still holds of the last chunk.
        MemoryDataSource none;
        if (!runStreamingDecompress(none, out, log, pm))
            return false;
    }
    const bool started = m_strm->s.total_in_lo32 != 0 || m_strm->s.total_in_hi32 != 0;
    const bool ok = m_ended || (!started && m_streamsDone == 0);
    if (!ok)
        log.LogError("Bzip2 data ends before the end of its stream");
    deallocStream();
    return ok;
}

// ---------------------------------------------------------------------------
// Buffer forms of the streaming calls

bool VornBzip2::BeginCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    return BeginCompress(in.getData2(), in.getSize(), out, log, pm);
}

bool VornBzip2::BeginCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                              LogBase& log, ProgressMonitor* pm)
{
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(data), data ? len : 0);
    OutputDataBuffer sink(&out);
    return BeginCompressStream(src, sink, log, pm);
}

bool VornBzip2::MoreCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    return MoreCompress(in.getData2(), in.getSize(), out, log, pm);
}

bool VornBzip2::MoreCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                             LogBase& log, ProgressMonitor* pm)
{
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(data), data ? len : 0);
    OutputDataBuffer sink(&out);
    return MoreCompressStream(src, sink, log, pm);
}

bool VornBzip2::EndCompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    OutputDataBuffer sink(&out);
    return EndCompressStream(sink, log, pm);
}

bool VornBzip2::BeginDecompress(DataBuffer& in, DataBuffer& out, LogBase& log,
                                ProgressMonitor* pm)
{
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return BeginDecompressStream(src, sink, log, pm);
}

bool VornBzip2::MoreDecompress(DataBuffer& in, DataBuffer& out, LogBase& log,
                               ProgressMonitor* pm)
{
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return MoreDecompressStream(src, sink, log, pm);
}

bool VornBzip2::EndDecompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    OutputDataBuffer sink(&out);
    return EndDecompressStream(sink, log, pm);
}

// ---------------------------------------------------------------------------
// Headed buffers

bool VornBzip2::bzipWithHeader(DataBuffer& in, DataBuffer& out)
{
    unsigned int n = in.getSize();
    out.clear();
    unsigned char header[8];
    vnWriteLittleEndian32(true, kHeadedMarker, header);
    vnWriteLittleEndian32(true, n, header + 4);
    if (n == 0)
        return out.append(header, 8);

    unsigned long long room = static_cast<unsigned long long>(n) + n / 99 + 800;
    if (room > 0xFFFFFFFFull || !out.ensureBuffer(static_cast<unsigned int>(room)))
        return false;
    std::memcpy(out.getData2(), header, 8);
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
    if (inSize < 8)
        return true;
    const unsigned char* p = in.getData2();
    if (vnGetUnaligned32(true, p) != kHeadedMarker)
        return false;
    unsigned int size = vnGetUnaligned32(true, p + 4);
    if (size == 0)
        return true;
    if (inSize == 8)
        return false;

    // The size field is only a limit: the output may reach size + 20 bytes.
    // Memory grows with what actually decodes rather than with what the
    // header claims.
    unsigned long long room = static_cast<unsigned long long>(size) + 20;
    if (room > 0xFFFFFFFFull)
        room = 0xFFFFFFFFull;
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
        unsigned int space = static_cast<unsigned int>(cap) - have;
        strm.next_out = reinterpret_cast<char*>(out.getData2() + have);
        strm.avail_out = space;
        int rc = BZ2_bzDecompress(&strm);
        out.setDataSize_CAUTION(have + (space - strm.avail_out));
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
        cap = cap * 2 < room ? cap * 2 : room;
    }
    BZ2_bzDecompressEnd(&strm);
    if (!ok)
        out.clear();
    return ok;
}
