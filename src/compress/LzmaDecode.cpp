#include "compress/LzmaDecode.h"

#include <lzma.h>

#include <cstring>
#include <memory>
#include <new>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/BufferedOutput.h"
#include "io/BufferedSource.h"
#include "io/DataSource.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"

namespace {

const unsigned int kPassSize = 65536;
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

}  // namespace

bool LzmaDecode(BufferedOutput& out, BufferedSource& src, bool sizeInStream, long long size,
                ProgressMonitor* pm, LogBase& log)
{
    unsigned char hdr[13];
    bool readFailed = false;
    if (readFully(src, hdr, 5, pm, log, readFailed) < 5) {
        log.LogError("Failed to read LZMA properties bytes.");
        return false;
    }
    if (sizeInStream) {
        if (readFully(src, hdr + 5, 8, pm, log, readFailed) < 8) {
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
    std::unique_ptr<unsigned char[]> inBuf(new (std::nothrow) unsigned char[kPassSize]);
    std::unique_ptr<unsigned char[]> outBuf(new (std::nothrow) unsigned char[kPassSize]);
    if (!inBuf || !outBuf || lzma_raw_decoder(&strm.s, filters) != LZMA_OK) {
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
            unsigned int got = readFully(src, inBuf.get(), kPassSize, pm, log, readFailed);
            if (readFailed) {
                // A source stopped by the application is an abort.
                code = aborted(pm) ? kLzmaAborted : kLzmaReadError;
                break;
            }
            if (got == 0)
                srcEnded = true;
            strm.s.next_in = inBuf.get();
            strm.s.avail_in = got;
        }
        if (aborted(pm)) {
            code = kLzmaAborted;
            break;
        }
        size_t want = kPassSize;
        if (size >= 0 && static_cast<unsigned long long>(size) - written < want)
            want = static_cast<size_t>(static_cast<unsigned long long>(size) - written);
        size_t inBefore = strm.s.avail_in;
        strm.s.next_out = outBuf.get();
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
            if (out.fwrite2(outBuf.get(), 1, static_cast<unsigned int>(produced), pm, log) !=
                    produced ||
                out.get_BufFailed()) {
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

    if (!out.flush(pm, log) && code == kLzmaOk)
        code = kLzmaWriteError;
    if (code == kLzmaOk)
        return true;
    if (code == kLzmaAborted)
        log.LogError("Aborted by application callback.");
    else if (code > 0)
        log.LogDataLong("LzmaError", code);
    return false;
}

bool LzmaDecodeSrcOut(Output& out, DataSource& src, bool sizeInStream, long long size,
                      ProgressMonitor* pm, LogBase& log)
{
    BufferedOutput bout;
    bout.put_Output(&out);
    BufferedSource bsrc;
    bsrc.put_DataSource(&src);
    return LzmaDecode(bout, bsrc, sizeInStream, size, pm, log);
}

bool LzmaDecodeMem(const unsigned char* data, unsigned int len, bool sizeInStream,
                   long long size, DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    out.clear();
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(data), data ? len : 0);
    OutputDataBuffer sink(&out);
    return LzmaDecodeSrcOut(sink, src, sizeInStream, size, pm, log);
}
