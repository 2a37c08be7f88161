#include "compress/VornDeflate.h"

#include <cstdio>
#include <memory>
#include <new>

#include "compress/Adler32.h"
#include "compress/BufferDeflate.h"
#include "compress/InflateState.h"
#include "compress/ZeeStream.h"
#include "core/DataBuffer.h"
#include "core/ScopeOwners.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"

namespace {
// One-shot steps: 32 KiB of input and output at a time.
const unsigned int kOneShotBuf = 32772;
const unsigned int kOneShotStep = 32768;
const unsigned char kZlibHeader[2] = {0x78, 0x9C};
// Streaming inflate hands at most this much to one inflateBlock call.
const unsigned int kMaxInflatePiece = 0x40000000u;
}  // namespace

VornDeflate::VornDeflate()
    : m_level(6), m_zee(nullptr), m_inflater(nullptr), m_workBuf(nullptr), m_workBufSize(0)
{
    m_workBuf = new (std::nothrow) unsigned char[kWorkBufSize];
    if (m_workBuf)
        m_workBufSize = kWorkBufSize;
}

VornDeflate::~VornDeflate()
{
    delete m_zee;
    delete m_inflater;
    delete[] m_workBuf;
}

VornDeflate* VornDeflate::createVornDeflate()
{
    VornDeflate* d = new (std::nothrow) VornDeflate();
    if (d && !d->m_workBuf) {
        delete d;
        return nullptr;
    }
    return d;
}

// ---------------------------------------------------------------------------
// One-shot

namespace {

bool abortRequested(ProgressMonitor* pm)
{
    return pm && pm->abortCheck();
}

// The Adler-32 of A followed by B, from the two sums and B's length: s1 adds
// up less one initial 1, s2 gains B's length times A's s1 (less that 1).
unsigned int adlerConcat(unsigned int a, unsigned int b, unsigned long long lenB)
{
    const unsigned long long kMod = 65521;
    unsigned long long a1 = a & 0xFFFF, a2 = a >> 16;
    unsigned long long b1 = b & 0xFFFF, b2 = b >> 16;
    unsigned long long n = lenB % kMod;
    unsigned long long s1 = (a1 + b1 + kMod - 1) % kMod;
    unsigned long long s2 = (a2 + b2 + (n * ((a1 + kMod - 1) % kMod)) % kMod) % kMod;
    return static_cast<unsigned int>((s2 << 16) | s1);
}

// Writes n bytes in pieces an Output call takes.
bool writeAll(Output& out, const unsigned char* p, size_t n, ProgressMonitor* pm, LogBase& log)
{
    const size_t kPiece = size_t(1) << 30;
    while (n > 0) {
        size_t k = n < kPiece ? n : kPiece;
        if (!out.writeUBytes(p, static_cast<unsigned int>(k), pm, log))
            return false;
        p += k;
        n -= k;
    }
    return true;
}

unsigned int adlerOf(const unsigned char* p, unsigned long long n)
{
    unsigned int a = 1;
    const unsigned long long kPiece = 1ull << 30;
    for (unsigned long long done = 0; done < n;) {
        unsigned long long k = n - done < kPiece ? n - done : kPiece;
        a = Adler32::update_adler32(a, p + done, static_cast<unsigned int>(k));
        done += k;
    }
    return a;
}

}  // namespace

bool VornDeflate::deflateMemoryRest(bool zlib, DataSource& src, Output& out, int level,
                                    ProgressMonitor* pm, LogBase& log, bool& handled)
{
    handled = false;
    const unsigned char* data = nullptr;
    unsigned long long n = 0;
    if (!src.peekMemoryRest(data, n) || n > (1ull << 40))
        return false;
    const size_t room = BufferDeflate::bound(static_cast<size_t>(n));
    const size_t wrap = zlib ? 6 : 0;
    // Straight into the destination buffer when it can take it, else
    // through a block of its own.
    unsigned char* buf = room + wrap <= 0xFFFFFFFFu ? out.directRoom(room + wrap, data) : nullptr;
    const bool direct = buf != nullptr;
    std::unique_ptr<unsigned char[]> own;
    if (!direct) {
        own.reset(new (std::nothrow) unsigned char[room + wrap]);
        buf = own.get();
        if (!buf)
            return false;   // too big to hold twice: the streaming road takes it
    }
    if (abortRequested(pm)) {
        handled = true;
        log.LogInfo("Deflate file aborted by application");
        return false;
    }
    const unsigned int adler = zlib ? adlerOf(data, n) : 1;
    size_t made = BufferDeflate::deflateInto(data, static_cast<size_t>(n), level, buf + (zlib ? 2 : 0), room);
    if (made == 0)
        return false;
    handled = true;
    if (!src.takeMemoryRest(n, pm, log)) {
        log.LogInfo("Deflate file aborted by application");
        return false;
    }
    size_t total = made;
    if (zlib) {
        buf[0] = kZlibHeader[0];
        buf[1] = kZlibHeader[1];
        unsigned char* t = buf + 2 + made;
        t[0] = static_cast<unsigned char>(adler >> 24);
        t[1] = static_cast<unsigned char>(adler >> 16);
        t[2] = static_cast<unsigned char>(adler >> 8);
        t[3] = static_cast<unsigned char>(adler);
        total += 6;
    }
    const bool written = direct ? out.directWritten(static_cast<unsigned int>(total), pm, log)
                                : writeAll(out, buf, total, pm, log);
    if (!written) {
        log.LogError("Failed to write compressed data to output file.");
        return false;
    }
    if (log.m_verbose) {
        log.LogDataInt64("inputByteCount", static_cast<long long>(n));
        log.LogDataInt64("outputByteCount", static_cast<long long>(total));
    }
    return true;
}

bool VornDeflate::deflateFromSource(bool zlib, DataSource& src, Output& out, int level,
                                    bool /*ignored*/, ProgressMonitor* pm, LogBase& log)
{
    const bool verbose = log.m_verbose;
    if (level < 0 || level > 9)
        level = 6;
    // A source held in memory is compressed whole.
    bool handled = false;
    bool ok = deflateMemoryRest(zlib, src, out, level, pm, log, handled);
    if (handled)
        return ok;
    ZeeStream zee;
    if (!zee.zeeStreamInitialize(level, zlib)) {
        log.MemoryAllocFailed(11, 0);
        return false;
    }
    unsigned char* inBuf = new (std::nothrow) unsigned char[kOneShotBuf];
    unsigned char* outBuf = new (std::nothrow) unsigned char[kOneShotBuf];
    ByteArrayOwner ownIn(inBuf), ownOut(outBuf);
    if (!inBuf || !outBuf) {
        log.LogError("Failed to allocated deflate buffer");
        return false;
    }

    long long outCount = 0;
    if (zlib) {
        if (!out.writeUBytes(kZlibHeader, 2, pm, log)) {
            log.LogError("Failed to write compressed data to output file.");
            return false;
        }
        outCount += 2;
    }

    unsigned int n = 0;
    bool end = false;
    if (!src.readSource2(reinterpret_cast<char*>(inBuf), kOneShotStep, n, end, pm, log)) {
        log.LogError("Failed to read 1st chunk for deflate");
        return false;
    }
    if (verbose)
        log.LogDataLong("firstChunkNumBytes", static_cast<long>(n));

    while (n > 0) {
        zee.next_in = inBuf;
        zee.avail_in = n;
        while (zee.avail_in > 0) {
            zee.next_out = outBuf;
            zee.avail_out = kOneShotStep;
            bool done = false;
            if (!zee.NextIteration(false, done))
                return false;
            unsigned int produced = kOneShotStep - zee.avail_out;
            if (produced && !out.writeUBytes(outBuf, produced, pm, log)) {
                log.LogError("Failed to write compressed data to output file.");
                return false;
            }
            outCount += produced;
            if (abortRequested(pm)) {
                log.LogInfo("Deflate file aborted by application");
                return false;
            }
        }
        // A source that already reported its end is not read again: a
        // stream source would block on a read past its end.
        n = 0;
        if (!end && !src.endOfStream() &&
            !src.readSource2(reinterpret_cast<char*>(inBuf), kOneShotStep, n, end, pm, log)) {
            log.LogError("Failed to read Nth chunk for file deflate");
            return false;
        }
        if (n == 0 && verbose)
            log.LogInfo("End of data source.");
    }

    if (verbose)
        log.LogInfo("Finalizing compressed output...");
    for (;;) {
        zee.next_in = nullptr;
        zee.avail_in = 0;
        zee.next_out = outBuf;
        zee.avail_out = kOneShotStep;
        bool done = false;
        if (!zee.NextIteration(true, done))
            return false;
        unsigned int produced = kOneShotStep - zee.avail_out;
        if (produced && !out.writeUBytes(outBuf, produced, pm, log)) {
            log.LogError("Failed to write compressed data to output. (2)");
            return false;
        }
        outCount += produced;
        if (verbose) {
            log.LogDataLong("outputChunkSize", static_cast<long>(produced));
            log.LogDataLong("outputComplete", done ? 1 : 0);
        }
        if (abortRequested(pm)) {
            log.LogInfo("Deflate file aborted by application (2)");
            return false;
        }
        if (done)
            break;
    }

    if (zlib) {
        unsigned int a = zee.m_adler;
        if (verbose) {
            log.LogInfo("Adding adler checksum.");
            log.LogHex("adlerChecksum", a);
        }
        unsigned char trailer[4] = {static_cast<unsigned char>(a >> 24),
                                    static_cast<unsigned char>(a >> 16),
                                    static_cast<unsigned char>(a >> 8),
                                    static_cast<unsigned char>(a)};
        if (!out.writeUBytes(trailer, 4, pm, log)) {
            log.LogError("Failed to write adler checksum.");
            return false;
        }
        outCount += 4;
    }
    if (verbose)
        log.LogDataInt64("outputByteCount", outCount);
    return true;
}

bool VornDeflate::inflateFromSource(bool zlib, DataSource& src, Output& out, bool deflate64,
                                    ProgressMonitor* pm, LogBase& log, unsigned long long expected)
{
    LogContextExitor ctx(log, "inflateFromSource");
    InflateState inflater;
    if (!zlib)
        inflater.startAtBlockHeader();
    if (deflate64)
        inflater.useDeflate64Window();

    // The output computes the Adler-32 of this stream alone; a caller that
    // was already summing what it wrote gets the sum of both back.
    const bool hadAdler = out.m_computeAdler;
    const unsigned int priorAdler = out.m_adler;
    const unsigned long long priorCount = out.getByteCount();
    if (zlib) {
        out.m_computeAdler = true;
        out.m_adler = 1;
    }
    bool ok = inflater.inflateSource(src, 32768, out, pm, log, expected);
    unsigned int computed = out.m_adler;
    if (zlib) {
        out.m_computeAdler = hadAdler;
        out.m_adler = hadAdler ? adlerConcat(priorAdler, computed, out.getByteCount() - priorCount)
                               : priorAdler;
    }
    if (!ok) {
        log.LogError("Inflate from source failed.");
        return false;
    }
    if (zlib) {
        unsigned int received = inflater.getReceivedAdler();
        if (log.m_verbose) {
            log.LogHex("computedAdler", computed);
            log.LogHex("receivedAdler", received);
        }
        // A stream cut before its trailer keeps the received value 0; an
        // output whose sum happens to be 0 must not pass for complete.
        if (computed != received || !inflater.isFinished()) {
            log.LogError("Computed and received Adler checksums do NOT match.");
            return false;
        }
        if (log.m_verbose)
            log.LogInfo("Computed and received Adler checksums match.");
    } else if (!inflater.isFinished()) {
        // Not an error here: owners with a trailer (gzip, ZIP) check completeness.
        log.LogInfo("Deflate data ended before its final block.");
    }
    return true;
}

bool VornDeflate::deflateDb(bool zlib, const DataBuffer& in, DataBuffer& out, int level,
                            bool ignored, ProgressMonitor* pm, LogBase& log)
{
    log.EnterContext("deflateFromSource", true);
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    bool ok = deflateFromSource(zlib, src, sink, level, ignored, pm, log);
    log.LeaveContext();
    return ok;
}

bool VornDeflate::inflateDb(bool zlib, const DataBuffer& in, DataBuffer& out, bool deflate64,
                            ProgressMonitor* pm, LogBase& log)
{
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.getData2()), in.getSize());
    OutputDataBuffer sink(&out);
    return inflateFromSource(zlib, src, sink, deflate64, pm, log);
}

namespace {

// Output file first (mode 1 replaces an existing file), then the input.
bool openFilePair(XString& inPath, XString& outPath, FileDataSource& src, OutputFile*& dst,
                  LogBase& log)
{
    bool ok = false;
    int errCode = 0;
    dst = new (std::nothrow) OutputFile(outPath.getUtf8(), 1, ok, errCode, log);
    if (!dst) {
        log.MemoryAllocFailed(19, static_cast<unsigned int>(sizeof(OutputFile)));
        return false;
    }
    if (!ok)
        return false;
    return src.openDataSourceFile(inPath, log);
}

}  // namespace

bool VornDeflate::deflateFile(bool zlib, XString& inPath, XString& outPath, int level,
                              bool ignored, ProgressMonitor* pm, LogBase& log)
{
    FileDataSource src;
    OutputFile* dst = nullptr;
    bool opened = openFilePair(inPath, outPath, src, dst, log);
    std::unique_ptr<OutputFile> ownDst(dst);
    if (!opened)
        return false;
    log.EnterContext("deflateFromSource", true);
    bool ok = deflateFromSource(zlib, src, *dst, level, ignored, pm, log);
    log.LeaveContext();
    return ok;
}

bool VornDeflate::inflateFile(bool zlib, XString& inPath, XString& outPath, bool deflate64,
                              ProgressMonitor* pm, LogBase& log)
{
    FileDataSource src;
    OutputFile* dst = nullptr;
    bool opened = openFilePair(inPath, outPath, src, dst, log);
    std::unique_ptr<OutputFile> ownDst(dst);
    if (!opened)
        return false;
    return inflateFromSource(zlib, src, *dst, deflate64, pm, log);
}

// ---------------------------------------------------------------------------
// Streaming compression

bool VornDeflate::compressChunk(const unsigned char* data, unsigned int len, DataBuffer& out,
                                LogBase& log, ProgressMonitor* pm, const char* abortMsg)
{
    m_zee->next_in = data;
    m_zee->avail_in = len;
    while (m_zee->avail_in > 0) {
        m_zee->next_out = m_workBuf;
        m_zee->avail_out = m_workBufSize;
        bool done = false;
        if (!m_zee->NextIteration(false, done))
            return false;
        unsigned int produced = m_workBufSize - m_zee->avail_out;
        if (produced && !out.append(m_workBuf, produced)) {
            log.MemoryAllocFailed(12, produced);
            return false;
        }
        if (abortRequested(pm)) {
            log.LogInfo(abortMsg);
            return false;
        }
    }
    return true;
}

bool VornDeflate::BeginCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                                LogBase& log, ProgressMonitor* pm)
{
    if (!m_workBuf) {
        log.LogError("No deflate buffer.");
        return false;
    }
    delete m_zee;
    m_zee = new (std::nothrow) ZeeStream();
    if (!m_zee || !m_zee->zeeStreamInitialize(m_level, false)) {
        delete m_zee;
        m_zee = nullptr;
        log.MemoryAllocFailed(13, 0);
        return false;
    }
    if (!data || len == 0)
        return true;
    return compressChunk(data, len, out, log, pm, "Deflate aborted by application (1)");
}

bool VornDeflate::MoreCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                               LogBase& log, ProgressMonitor* pm)
{
    if (!m_zee) {
        log.LogError("Deflate not initialized.");
        return false;
    }
    if (!m_workBuf) {
        log.LogError("No deflate buffer.");
        return false;
    }
    if (!data || len == 0)
        return true;
    return compressChunk(data, len, out, log, pm, "Deflate aborted by application (2)");
}

bool VornDeflate::BeginCompress(DataBuffer& in, DataBuffer& out, LogBase& log,
                                ProgressMonitor* pm)
{
    return BeginCompress(in.getData2(), in.getSize(), out, log, pm);
}

bool VornDeflate::MoreCompress(DataBuffer& in, DataBuffer& out, LogBase& log,
                               ProgressMonitor* pm)
{
    return MoreCompress(in.getData2(), in.getSize(), out, log, pm);
}

bool VornDeflate::EndCompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    if (!m_zee) {
        log.LogError("Deflate not initialized.");
        return false;
    }
    if (!m_workBuf) {
        log.LogError("No deflate buffer.");
        return false;
    }
    m_zee->next_in = nullptr;
    m_zee->avail_in = 0;
    for (;;) {
        m_zee->next_out = m_workBuf;
        m_zee->avail_out = m_workBufSize;
        bool done = false;
        if (!m_zee->NextIteration(true, done))
            return false;
        unsigned int produced = m_workBufSize - m_zee->avail_out;
        if (produced && !out.append(m_workBuf, produced)) {
            log.MemoryAllocFailed(14, produced);
            return false;
        }
        if (abortRequested(pm)) {
            log.LogInfo("Deflate aborted by application (3)");
            return false;
        }
        if (done)
            return true;
    }
}

unsigned int VornDeflate::getCompressAdler() const
{
    return m_zee ? m_zee->m_adler : 1;
}

// ---------------------------------------------------------------------------
// Per-message zlib

bool VornDeflate::zlibStartCompress(DataBuffer& out, LogBase& log)
{
    if (!out.append(kZlibHeader, 2)) {
        log.MemoryAllocFailed(15, 2);
        return false;
    }
    delete m_zee;
    m_zee = new (std::nothrow) ZeeStream();
    if (!m_zee || !m_zee->zeeStreamInitialize(m_level, true)) {
        delete m_zee;
        m_zee = nullptr;
        log.MemoryAllocFailed(16, 0);
        return false;
    }
    return true;
}

bool VornDeflate::zlibMoreCompress(DataBuffer& msg, bool storeOnly, DataBuffer& out,
                                   LogBase& log, ProgressMonitor* pm)
{
    if (!m_workBuf) {
        log.LogError("No deflate buffer.");
        return false;
    }
    if (!m_zee) {
        log.LogError("Deflate not initialized.");
        return false;
    }
    if (msg.getSize() == 0)
        return true;
    m_zee->next_in = msg.getData2();
    m_zee->avail_in = msg.getSize();
    for (;;) {
        m_zee->next_out = m_workBuf;
        m_zee->avail_out = m_workBufSize;
        if (!m_zee->NextZlibIteration(storeOnly, log))
            return false;
        unsigned int produced = m_workBufSize - m_zee->avail_out;
        if (produced && !out.append(m_workBuf, produced)) {
            log.MemoryAllocFailed(17, produced);
            return false;
        }
        if (abortRequested(pm)) {
            log.LogInfo("Deflate aborted by application (2)");
            return false;
        }
        // Room left in the work buffer: the message and its marker are all out.
        if (m_zee->avail_out > 0 && m_zee->avail_in == 0)
            return true;
    }
}

// ---------------------------------------------------------------------------
// Streaming decompression

bool VornDeflate::inflateChunk(DataBuffer& in, DataBuffer& out, LogBase& log,
                               ProgressMonitor* pm)
{
    OutputDataBuffer sink(&out);
    const unsigned char* p = in.getData2();
    unsigned int left = in.getSize();
    while (left > 0) {
        unsigned int n = left < kMaxInflatePiece ? left : kMaxInflatePiece;
        int unused = 0;
        if (!m_inflater->inflateBlock(p, static_cast<int>(n), unused, sink, pm, log))
            return false;
        p += n;
        left -= n;
    }
    return true;
}

bool VornDeflate::BeginDecompress(bool zlib, DataBuffer& in, DataBuffer& out, LogBase& log,
                                  ProgressMonitor* pm)
{
    delete m_inflater;
    m_inflater = new (std::nothrow) InflateState();
    if (!m_inflater) {
        log.MemoryAllocFailed(18, static_cast<unsigned int>(sizeof(InflateState)));
        return false;
    }
    if (!zlib)
        m_inflater->startAtBlockHeader();
    if (in.getSize() == 0)
        return true;
    return inflateChunk(in, out, log, pm);
}

bool VornDeflate::MoreDecompress(DataBuffer& in, DataBuffer& out, LogBase& log,
                                 ProgressMonitor* pm)
{
    if (!m_inflater) {
        log.LogError("Inflator not initialized.");
        return false;
    }
    if (in.getSize() == 0)
        return true;
    return inflateChunk(in, out, log, pm);
}

bool VornDeflate::EndDecompress(DataBuffer& /*out*/, LogBase& /*log*/, ProgressMonitor* /*pm*/)
{
    delete m_inflater;
    m_inflater = nullptr;
    return true;
}

// ---------------------------------------------------------------------------

bool VornDeflate::createCodeBinary(XString& inPath, XString& outPath)
{
    LogNull nul;
    DataBuffer data;
    if (!data.loadFileUtf8(inPath.getUtf8(), &nul))
        return false;
    DataBuffer comp;
    if (!deflateDb(false, data, comp, 6, false, nullptr, nul))
        return false;

    const unsigned int kPerArray = 50001;
    const unsigned int kPerLine = 81;
    StringBuffer sb;
    const unsigned char* p = comp.getData2();
    unsigned int total = comp.getSize();
    unsigned int arrays = 0;
    char num[32];
    for (unsigned int start = 0; start < total; start += kPerArray) {
        unsigned int n = total - start < kPerArray ? total - start : kPerArray;
        std::snprintf(num, sizeof(num), "%u", arrays);
        sb.append("static const unsigned char g_saPayload_");
        sb.append(num);
        sb.append("[] = {\n\t");
        for (unsigned int i = 0; i < n; ++i) {
            std::snprintf(num, sizeof(num), "%u", static_cast<unsigned int>(p[start + i]));
            sb.append(num);
            if (i + 1 < n) {
                sb.appendChar(',');
                if ((i + 1) % kPerLine == 0)
                    sb.append("\n\t");
            }
        }
        sb.append("\n};\n\n");
        ++arrays;
    }
    std::snprintf(num, sizeof(num), "%u", arrays);
    sb.append("static const int g_saCount = ");
    sb.append(num);
    sb.append(";\n");

    DataBuffer text;
    if (!text.append(sb))
        return false;
    return text.saveToFileUtf8(outPath.getUtf8(), &nul);
}
