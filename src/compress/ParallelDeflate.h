// Raw deflate (RFC 1951) of a long stream in blocks compressed side by
// side: 128 KiB of input per block, each block given the 32 KiB of input
// before it as its dictionary and, all but the last, ended by a sync flush
// (an empty stored block, so the block ends byte-aligned and not final).
// The blocks joined are one ordinary deflate stream, the same bytes for any
// number of threads. Reading the source, writing the output, progress and
// aborts stay on the calling thread; only the compression of blocks moves
// to the helpers. At most a few blocks per thread are held at a time.
#pragma once

class DataSource;
class LogBase;
class Output;
class ProgressMonitor;
class _vnWorkGroup;

class ParallelDeflate {
public:
    static constexpr unsigned int kBlockSize = 128 * 1024;
    static constexpr unsigned int kDictSize = 32 * 1024;

    // Compresses the rest of src into out at the zlib level (outside 0..9
    // means 6; level 6 searches a little less than zlib's own, see the
    // source), the blocks' jobs going to group, which other work of the
    // same operation may share. False, logged, when reading, writing or
    // memory fails or the application aborts.
    static bool deflateSource(DataSource& src, Output& out, int level, _vnWorkGroup& group,
                              ProgressMonitor* pm, LogBase& log);
    // The same with a group of its own of that many threads.
    static bool deflateSource(DataSource& src, Output& out, int level, int threads,
                              ProgressMonitor* pm, LogBase& log);

private:
    ParallelDeflate() = delete;
};
