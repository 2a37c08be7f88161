#include "compress/ParallelDeflate.h"

#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/vnWorkGroup.h"
#include "io/DataSource.h"
#include "io/Output.h"

namespace {

const unsigned int kBlock = ParallelDeflate::kBlockSize;
const unsigned int kDict = ParallelDeflate::kDictSize;

// zlib's raw deflate configuration: 32 KiB window, memory level 8.
const int kWindowBits = -15;
const int kMemLevel = 8;

// Level 6 with a shorter match search than zlib's own (which follows hash
// chains of 128 and quarters the search once a match of 8 is in hand). On
// 128 KiB blocks of text and of programs, chains of 96 quartered from a
// match of 5 take about a sixth less time; the output grows by a quarter
// percent at most against zlib's single stream at level 6 (a mix of both
// kinds comes out even, each block's fresh codes winning the rest back),
// and stays well apart from levels 5 and 7 in size and in speed. The
// other levels are zlib's.
struct MatchSearch {
    int goodLength, maxLazy, niceLength, maxChain;
};
const MatchSearch kLevel6Search = {5, 16, 128, 96};

// Each thread keeps one compressor: setting one up costs more than a
// reset, and a reset gives the same bytes.
struct ThreadDeflater {
    z_stream s;
    int level = -1;
    bool ready = false;
    ~ThreadDeflater()
    {
        if (ready)
            deflateEnd(&s);
    }
    z_stream* take(int wanted)
    {
        if (ready && level == wanted)
            return deflateReset(&s) == Z_OK && tune() ? &s : nullptr;
        if (ready)
            deflateEnd(&s);
        std::memset(&s, 0, sizeof(s));
        ready = deflateInit2(&s, wanted, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
        level = wanted;
        return ready && tune() ? &s : nullptr;
    }
    // A reset restores the level's own search, so this follows every one.
    bool tune()
    {
        if (level != 6)
            return true;
        const MatchSearch& m = kLevel6Search;
        return deflateTune(&s, m.goodLength, m.maxLazy, m.niceLength, m.maxChain) == Z_OK;
    }
};

z_stream* threadDeflater(int level)
{
    static thread_local ThreadDeflater tls;
    return tls.take(level);
}

// One block: its dictionary and data in one buffer, its compressed form.
class BlockJob : public _vnWorkJob {
public:
    BlockJob() : in(new (std::nothrow) unsigned char[kDict + kBlock]) {}

    void run() override
    {
        ok = false;
        outLen = 0;
        z_stream* z = threadDeflater(level);
        if (!z)
            return;
        if (dictLen && deflateSetDictionary(z, in.get(), dictLen) != Z_OK)
            return;
        // A sync flush adds at most an empty stored block past the bound.
        size_t need = deflateBound(z, dataLen) + 64;
        if (out.size() < need)
            out.resize(need);
        z->next_in = in.get() + dictLen;
        z->avail_in = dataLen;
        const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
        for (;;) {
            z->next_out = out.data() + outLen;
            z->avail_out = static_cast<uInt>(out.size() - outLen);
            int rc = deflate(z, flush);
            outLen = out.size() - z->avail_out;
            if (rc == Z_STREAM_END || (rc == Z_OK && !last && z->avail_in == 0 && z->avail_out > 0)) {
                ok = true;
                return;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR)
                return;
            out.resize(out.size() * 2);
        }
    }

    std::unique_ptr<unsigned char[]> in;
    unsigned int dictLen = 0;
    unsigned int dataLen = 0;
    bool last = false;
    int level = 6;
    std::vector<unsigned char> out;
    size_t outLen = 0;
    bool ok = false;
};

// Reads until the block is full or the source ends.
bool fillBlock(DataSource& src, unsigned char* p, unsigned int& got, bool& ended, ProgressMonitor* pm,
               LogBase& log)
{
    got = 0;
    while (got < kBlock && !ended) {
        unsigned int n = 0;
        bool eof = false;
        if (!src.readSource2(reinterpret_cast<char*>(p + got), kBlock - got, n, eof, pm, log))
            return false;
        got += n;
        // A source that reported its end is not read again: a stream
        // source would block on a read past it.
        if (eof || n == 0 || src.endOfStream())
            ended = true;
    }
    return true;
}

}  // namespace

bool ParallelDeflate::deflateSource(DataSource& src, Output& out, int level, int threads, ProgressMonitor* pm,
                                    LogBase& log)
{
    _vnWorkGroup group(threads);
    return deflateSource(src, out, level, group, pm, log);
}

bool ParallelDeflate::deflateSource(DataSource& src, Output& out, int level, _vnWorkGroup& group,
                                    ProgressMonitor* pm, LogBase& log)
{
    if (level < 0 || level > 9)
        level = 6;
    const int ring = 2 * group.threads() + 2;
    std::vector<std::unique_ptr<BlockJob>> jobs(static_cast<size_t>(ring));
    // Every job is taken back from the group before the ring goes away.
    struct Withdraw {
        _vnWorkGroup& g;
        std::vector<std::unique_ptr<BlockJob>>& j;
        ~Withdraw()
        {
            for (auto& p : j)
                if (p)
                    g.withdraw(p.get());
        }
    } withdrawAll{group, jobs};

    int oldest = 0, inFlight = 0, pending = -1;
    long long blocks = 0;
    auto writeOldest = [&]() -> bool {
        BlockJob& j = *jobs[static_cast<size_t>(oldest)];
        if (!group.wait(&j, pm, log)) {
            log.LogInfo("Deflate file aborted by application");
            return false;
        }
        if (!j.ok) {
            log.MemoryAllocFailed(20, kBlock);
            return false;
        }
        const unsigned char* p = j.out.data();
        size_t n = j.outLen;
        if (n && !out.writeUBytes(p, static_cast<unsigned int>(n), pm, log)) {
            log.LogError("Failed to write compressed data to output file.");
            return false;
        }
        oldest = (oldest + 1) % ring;
        --inFlight;
        return true;
    };

    bool ended = false;
    for (;;) {
        if (inFlight == ring && !writeOldest())
            return false;
        const int idx = (oldest + inFlight) % ring;
        std::unique_ptr<BlockJob>& slot = jobs[static_cast<size_t>(idx)];
        if (!slot) {
            slot.reset(new (std::nothrow) BlockJob());
            if (!slot || !slot->in) {
                log.MemoryAllocFailed(20, kDict + kBlock);
                return false;
            }
        }
        BlockJob& j = *slot;
        j.level = level;
        j.last = false;
        j.dictLen = 0;
        if (pending >= 0) {
            // The dictionary: the last 32 KiB of input before this block.
            const BlockJob& p = *jobs[static_cast<size_t>(pending)];
            const unsigned int have = p.dictLen + p.dataLen;
            const unsigned int take = have < kDict ? have : kDict;
            std::memcpy(j.in.get(), p.in.get() + have - take, take);
            j.dictLen = take;
        }
        if (!fillBlock(src, j.in.get() + j.dictLen, j.dataLen, ended, pm, log)) {
            log.LogError("Failed to read Nth chunk for file deflate");
            return false;
        }
        if (j.dataLen == 0) {
            // The end: the block held back becomes the final one (or, for
            // an empty source, an empty final block).
            int finalIdx = pending;
            if (finalIdx < 0) {
                finalIdx = idx;
                ++inFlight;
            }
            BlockJob& f = *jobs[static_cast<size_t>(finalIdx)];
            f.last = true;
            group.submit(&f);
            ++blocks;
            break;
        }
        // A block goes out once the next read shows it is not the last.
        if (pending >= 0) {
            group.submit(jobs[static_cast<size_t>(pending)].get());
            ++blocks;
        }
        pending = idx;
        ++inFlight;
        if (pm && pm->abortCheck()) {
            log.LogInfo("Deflate file aborted by application");
            return false;
        }
    }
    while (inFlight > 0)
        if (!writeOldest())
            return false;
    if (log.m_verbose) {
        log.LogDataInt64("deflateBlocks", blocks);
        log.LogDataLong("threads", group.threads());
    }
    return true;
}
