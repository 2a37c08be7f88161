#include "compress/LzmaDecode.h"

#include <lzma.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/BufferedOutput.h"
#include "io/BufferedSource.h"
#include "io/DataSource.h"

namespace {

const unsigned int kPassSize = 65536;
// Decoded bytes handed on per pass: the decoder loses time on short passes.
const unsigned int kOutPassSize = 256u << 10;
const unsigned int kMinDictSize = 4096;
// The largest dictionary an LZMA encoder writes (7-Zip's limit on 64-bit
// hosts). A header asking for more is held to it, so that a few bytes of
// input cannot make the decoder reserve up to 4 GiB; a stream that really
// reached further back fails as damaged data.
const unsigned int kMaxDictSize = 1536u << 20;
const unsigned int kMaxPropsByte = 224;   // lc 8, lp 4, pb 4

// Reads up to n bytes, across short reads; the count that came.
unsigned int readFully(BufferedSource& src, unsigned char* buf, unsigned int n,
                       ProgressMonitor* pm, LogBase& log, bool& readFailed)
{
    unsigned int have = 0;
    readFailed = false;
    while (have < n) {
        unsigned int got = 0;
        bool eof = false;
        if (!src.readSource2(reinterpret_cast<char*>(buf + have), n - have, got, eof, pm, log)) {
            readFailed = true;
            have += got;
            break;
        }
        have += got;
        if (got == 0 || eof)
            break;
    }
    return have;
}

unsigned int le32(const unsigned char* p)
{
    return static_cast<unsigned int>(p[0]) | (static_cast<unsigned int>(p[1]) << 8) |
           (static_cast<unsigned int>(p[2]) << 16) | (static_cast<unsigned int>(p[3]) << 24);
}

struct LzmaStreamOwner {
    lzma_stream s = LZMA_STREAM_INIT;
    ~LzmaStreamOwner() { lzma_end(&s); }
};

bool aborted(ProgressMonitor* pm)
{
    return pm && pm->get_Aborted();
}

// Where decoded bytes go. window(want) is room for up to want bytes (null
// when it cannot be had, want cut to what a pass takes); commit(n) keeps the
// first n of them; finish() after the last. An Output gets each pass as one
// write from a pass buffer (a BufferedOutput stages it and is flushed at the
// end); the memory sink decodes straight into its block.
class OutputSink {
public:
    OutputSink(Output& out, ProgressMonitor* pm, LogBase& log) : m_out(&out), m_pm(pm), m_log(log) {}
    OutputSink(BufferedOutput& out, ProgressMonitor* pm, LogBase& log) : m_staged(&out), m_pm(pm), m_log(log) {}
    bool ready() const { return m_buf != nullptr; }
    unsigned char* window(size_t& want)
    {
        if (want > kOutPassSize)
            want = kOutPassSize;
        return m_buf.get();
    }
    bool commit(size_t n)
    {
        if (m_staged)
            return m_staged->fwrite2(m_buf.get(), 1, (unsigned int)n, m_pm, m_log) == n && !m_staged->get_BufFailed();
        return m_out->writeUBytes(m_buf.get(), (unsigned int)n, m_pm, m_log);
    }
    bool finish() { return !m_staged || m_staged->flush(m_pm, m_log); }

private:
    Output* m_out = nullptr;
    BufferedOutput* m_staged = nullptr;
    ProgressMonitor* m_pm;
    LogBase& m_log;
    std::unique_ptr<unsigned char[]> m_buf{new (std::nothrow) unsigned char[kOutPassSize]};
};

// Straight into the block, each pass taking all the room there is: the
// decoder runs fastest given long stretches. The block grows by half its
// size (at least 1 MiB) when full; the first growth goes no further than
// eight times the coded bytes, since an announced size costs nothing to lie
// about.
class MemorySink {
public:
    MemorySink(DataBuffer& out, unsigned int codedLen)
        : m_out(out), m_first(8ull * codedLen + (1u << 20))
    {
    }
    bool ready() const { return true; }
    unsigned char* window(size_t& want)
    {
        const unsigned long long have = m_out.getSize();
        const unsigned long long limit = 0xFFFFFFFEull;
        if (have >= limit)
            return nullptr;
        unsigned long long room = m_out.getBufSize() - have;
        if (room < want && room < (1u << 20)) {
            unsigned long long grow = have / 2 > (1u << 20) ? have / 2 : (1u << 20);
            if (have == 0 && m_first > grow)
                grow = m_first;
            if (grow > want)
                grow = want;
            if (have + grow > limit)
                grow = limit - have;
            if (!m_out.ensureBuffer((unsigned int)(have + grow)))
                return nullptr;
            room = m_out.getBufSize() - have;
        }
        if (room > limit - have)
            room = limit - have;
        if (want > room)
            want = (size_t)room;
        return m_out.getData2() + have;
    }
    bool commit(size_t n)
    {
        m_out.setDataSize_CAUTION(m_out.getSize() + (unsigned int)n);
        return true;
    }
    bool finish() { return true; }

private:
    DataBuffer& m_out;
    unsigned long long m_first;
};

// Where the coded bytes come from: read(buf, n) for the header, next(p,
// got) for a pass of data (false on a read failure, got 0 at the end).
class StreamInput {
public:
    StreamInput(BufferedSource& src, ProgressMonitor* pm, LogBase& log) : m_src(src), m_pm(pm), m_log(log) {}
    bool ready() const { return m_buf != nullptr; }
    unsigned int read(unsigned char* buf, unsigned int n, bool& failed)
    {
        return readFully(m_src, buf, n, m_pm, m_log, failed);
    }
    bool next(const unsigned char*& p, unsigned int& got)
    {
        bool failed = false;
        got = readFully(m_src, m_buf.get(), kPassSize, m_pm, m_log, failed);
        p = m_buf.get();
        return !failed;
    }

private:
    BufferedSource& m_src;
    ProgressMonitor* m_pm;
    LogBase& m_log;
    std::unique_ptr<unsigned char[]> m_buf{new (std::nothrow) unsigned char[kPassSize]};
};

// A block in memory, read where it is.
class MemoryInput {
public:
    MemoryInput(const unsigned char* data, unsigned int len) : m_p(data), m_left(data ? len : 0) {}
    bool ready() const { return true; }
    unsigned int read(unsigned char* buf, unsigned int n, bool& failed)
    {
        failed = false;
        const unsigned int k = n < m_left ? n : m_left;
        if (k)
            std::memcpy(buf, m_p, k);
        m_p += k;
        m_left -= k;
        return k;
    }
    bool next(const unsigned char*& p, unsigned int& got)
    {
        p = m_p;
        got = m_left;
        m_p += m_left;
        m_left = 0;
        return true;
    }

private:
    const unsigned char* m_p;
    unsigned int m_left;
};

template <class Input, class Sink>
bool decodeTo(Sink& sink, Input& src, bool sizeInStream, long long size, ProgressMonitor* pm, LogBase& log)
{
    unsigned char hdr[13];
    bool readFailed = false;
    if (src.read(hdr, 5, readFailed) < 5) {
        log.LogError("Failed to read LZMA properties bytes.");
        return false;
    }
    if (sizeInStream) {
        if (src.read(hdr + 5, 8, readFailed) < 8) {
            log.LogError("Failed to read LZMA uncompressed size bytes.");
            return false;
        }
        unsigned long long v = static_cast<unsigned long long>(le32(hdr + 5)) |
                               (static_cast<unsigned long long>(le32(hdr + 9)) << 32);
        // All ones, and anything no signed count can hold, is an unknown size.
        size = v > 0x7FFFFFFFFFFFFFFFull ? -1 : static_cast<long long>(v);
    }
    if (size < -1)
        size = -1;

    unsigned int props = hdr[0];
    if (props > kMaxPropsByte) {
        log.LogError("Failed to allocate for LZMA decoding.");
        return false;
    }
    lzma_options_lzma opt;
    std::memset(&opt, 0, sizeof(opt));
    opt.lc = props % 9;
    opt.lp = (props / 9) % 5;
    opt.pb = props / 45;
    unsigned int dict = le32(hdr + 1);
    if (dict < kMinDictSize)
        dict = kMinDictSize;
    // No match reaches back further than the output's start, so a known
    // size bounds the window a stream can use.
    if (size >= 0 && static_cast<unsigned long long>(size) < dict)
        dict = size < kMinDictSize ? kMinDictSize : static_cast<unsigned int>(size);
    if (dict > kMaxDictSize)
        dict = kMaxDictSize;
    opt.dict_size = dict;
    if (opt.lc + opt.lp > LZMA_LCLP_MAX) {
        log.LogError("LZMA properties with lc + lp above 4 are not supported.");
        log.LogDataLong("lc", static_cast<long>(opt.lc));
        log.LogDataLong("lp", static_cast<long>(opt.lp));
        return false;
    }

    LzmaStreamOwner strm;
    lzma_filter filters[2];
    filters[0].id = LZMA_FILTER_LZMA1;
    filters[0].options = &opt;
    filters[1].id = LZMA_VLI_UNKNOWN;
    filters[1].options = nullptr;
    if (!src.ready() || !sink.ready() || lzma_raw_decoder(&strm.s, filters) != LZMA_OK) {
        log.LogError("Failed to allocate for LZMA decoding.");
        return false;
    }

    int code = kLzmaOk;
    unsigned long long written = 0;
    bool srcEnded = false;
    bool endMarker = false;
    for (;;) {
        if (size >= 0 && written == static_cast<unsigned long long>(size))
            break;
        if (endMarker) {
            // A known size the marker came before is short data.
            if (size >= 0)
                code = kLzmaDataError;
            break;
        }
        if (strm.s.avail_in == 0 && !srcEnded) {
            const unsigned char* in = nullptr;
            unsigned int got = 0;
            if (!src.next(in, got)) {
                // A source stopped by the application is an abort.
                code = aborted(pm) ? kLzmaAborted : kLzmaReadError;
                break;
            }
            if (got == 0)
                srcEnded = true;
            strm.s.next_in = in;
            strm.s.avail_in = got;
        }
        if (aborted(pm)) {
            code = kLzmaAborted;
            break;
        }
        // As much as is left of a known size; the sink says how much of it
        // one pass takes.
        size_t want = size >= 0 ? static_cast<size_t>(static_cast<unsigned long long>(size) - written) : SIZE_MAX;
        size_t inBefore = strm.s.avail_in;
        unsigned char* window = sink.window(want);
        if (!window) {
            log.LogError("Failed to allocate for LZMA decoding.");
            code = -1;
            break;
        }
        strm.s.next_out = window;
        strm.s.avail_out = want;
        lzma_ret rc = lzma_code(&strm.s, LZMA_RUN);
        size_t produced = want - strm.s.avail_out;
        if (rc == LZMA_STREAM_END) {
            endMarker = true;
        } else if (rc == LZMA_MEM_ERROR) {
            log.LogError("Failed to allocate for LZMA decoding.");
            code = -1;
            break;
        } else if (rc != LZMA_OK && rc != LZMA_BUF_ERROR) {
            code = kLzmaDataError;
            break;
        }
        if (produced) {
            if (!sink.commit(produced)) {
                code = kLzmaWriteError;
                break;
            }
            written += produced;
        }
        if (aborted(pm)) {
            code = kLzmaAborted;
            break;
        }
        if (!endMarker && produced == 0 && strm.s.avail_in == inBefore) {
            // Nothing moved: the input ran out before the data did, or the
            // decoder is stuck on what it has.
            if (srcEnded || strm.s.avail_in == 0) {
                if (srcEnded) {
                    code = kLzmaReadError;
                    break;
                }
                continue;
            }
            code = kLzmaDataError;
            break;
        }
    }

    if (!sink.finish() && code == kLzmaOk)
        code = kLzmaWriteError;
    if (code == kLzmaOk)
        return true;
    if (code == kLzmaAborted)
        log.LogError("Aborted by application callback.");
    else if (code > 0)
        log.LogDataLong("LzmaError", code);
    return false;
}

}  // namespace

bool LzmaDecode(BufferedOutput& out, BufferedSource& src, bool sizeInStream, long long size,
                ProgressMonitor* pm, LogBase& log)
{
    OutputSink sink(out, pm, log);
    StreamInput in(src, pm, log);
    return decodeTo(sink, in, sizeInStream, size, pm, log);
}

bool LzmaDecodeSrcOut(Output& out, DataSource& src, bool sizeInStream, long long size,
                      ProgressMonitor* pm, LogBase& log)
{
    OutputSink sink(out, pm, log);
    BufferedSource bsrc;
    bsrc.put_DataSource(&src);
    StreamInput in(bsrc, pm, log);
    return decodeTo(sink, in, sizeInStream, size, pm, log);
}

bool LzmaDecodeMem(const unsigned char* data, unsigned int len, bool sizeInStream,
                   long long size, DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    out.clear();
    MemoryInput in(data, len);
    MemorySink sink(out, data ? len : 0);
    return decodeTo(sink, in, sizeInStream, size, pm, log);
}
