// .bz2 streams over libbz2 (block size 300 kB, work factor 30), chunked in
// both directions; decompression reads concatenated streams (as pbzip2 and
// `cat a.bz2 b.bz2` make them) as one, ignores trailing bytes that are not
// bzip2 data, and fails on a stream cut before its end marker; and the
// headed bzip2 buffer the library stores its own data in: marker E1 A7 94 B3,
// the uncompressed size (32-bit little-endian), then a complete .bz2 stream
// (absent when the size is 0). Forms that take a DataBuffer for output have
// the library write straight into it, and those that take one for input
// let the library read it in place.
#pragma once

class DataBuffer;
class LogBase;
class ProgressMonitor;
class DataSource;
class Output;
struct VnBzStream;   // libbz2's bz_stream

class VornBzip2 {
public:
    static constexpr unsigned int kHeadedMarker = 0xB394A7E1;
    static constexpr unsigned int kStep = 20000;
    static constexpr unsigned int kBufSize = 20032;

    VornBzip2();
    virtual ~VornBzip2();

    // ---- one whole stream, with its own buffers and library stream ----
    bool CompressStream(DataSource& src, Output& out, LogBase& log,
                             ProgressMonitor* pm);
    bool DecompressStream(DataSource& src, Output& out, LogBase& log,
                               ProgressMonitor* pm);
    // The same, appending to a buffer.
    bool CompressStream(DataSource& src, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool DecompressStream(DataSource& src, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    // UTF-8 paths: the input is opened first, then the output is created
    // (replacing an existing file); false when either fails.
    bool CompressFileNoHeader(const char* inPath, const char* outPath, LogBase& log,
                              ProgressMonitor* pm);
    bool DecompressFileNoHeader(const char* inPath, const char* outPath, LogBase& log,
                                ProgressMonitor* pm);
    // Buffer forms; append to out (which may be the same buffer as in);
    // empty input compresses to the empty stream and decompresses to nothing.
    bool bzipNoHeader(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool unBzipNoHeader(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);

    // ---- streaming; each chunk is read through a source ----
    bool BeginCompressStream(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);
    bool MoreCompressStream(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);
    bool EndCompressStream(Output& out, LogBase& log, ProgressMonitor* pm);
    bool BeginDecompressStream(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);
    bool MoreDecompressStream(DataSource& src, Output& out, LogBase& log, ProgressMonitor* pm);
    bool EndDecompressStream(Output& out, LogBase& log, ProgressMonitor* pm);

    // Buffer forms: the chunk is read in place, output appended.
    bool BeginCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool BeginCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                       LogBase& log, ProgressMonitor* pm);
    bool MoreCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool MoreCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                      LogBase& log, ProgressMonitor* pm);
    bool EndCompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool BeginDecompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool MoreDecompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool EndDecompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm);

    // Ends the library stream by the mode and returns to mode 0.
    void deallocStream();
    bool allocInOutIfNeeded();

    // ---- headed buffers ----
    // Replaces out with the headed form of in.
    bool bzipWithHeader(DataBuffer& in, DataBuffer& out);
    // Replaces out with the data of a headed buffer; input shorter than the
    // header gives an empty result and true.
    bool unBzipWithHeader(DataBuffer& in, DataBuffer& out, LogBase* log);

    // True when the data decoded so far ends after a complete stream (and
    // any further complete streams), or only trailing bytes that are not
    // bzip2 data followed.
    bool streamEnded() const { return m_ended; }
    int streamMode() const { return m_mode; }

private:
    VornBzip2(const VornBzip2&) = delete;
    VornBzip2& operator=(const VornBzip2&) = delete;

    bool startCompress(LogBase& log);
    bool startDecompress(LogBase& log);
    // Whether a further decompression chunk is decoded: 1 yes, 0 no (a
    // success), -1 no stream (logged).
    int continueDecompress(bool chunkEmpty, LogBase& log);
    template <class Feed, class Sink>
    bool compressChunk(Feed& in, Sink& sink, LogBase& log, ProgressMonitor* pm);
    template <class Feed, class Sink>
    bool moreCompress(Feed& in, Sink& sink, LogBase& log, ProgressMonitor* pm);
    template <class Sink>
    bool finishCompress(Sink& sink, LogBase& log, ProgressMonitor* pm);
    template <class Feed, class Sink>
    bool decompressChunk(Feed& in, Sink& sink, LogBase& log, ProgressMonitor* pm);
    template <class Sink>
    bool finishDecompress(Sink& sink, LogBase& log, ProgressMonitor* pm);

    bool m_ended;
    int m_mode;                     // 0 none, 1 decompressing, 2 compressing
    // Streams completed in the current streaming decompression, and whether
    // the bytes after the last of them are not bzip2 data (ignored).
    int m_streamsDone;
    bool m_garbage;
    VnBzStream* m_strm;
    unsigned char* m_inBuf;
    unsigned char* m_outBuf;
};
