// Raw deflate (RFC 1951) and zlib (RFC 1950): one-shot on buffers, chunked
// streaming in both directions, per-message zlib for SSH, deflate64 decoding.
// Buffers held in memory compress whole through BufferDeflate, streams on
// zlib's core through ZeeStream; decompression runs on the library's own
// InflateState.
#pragma once


class DataBuffer;
class LogBase;
class ProgressMonitor;
class XString;
class ZeeStream;
class InflateState;
class DataSource;
class Output;

class VornDeflate {
public:
    static constexpr unsigned int kWorkBufSize = 60000;

    // Level 6, no streams, work buffer allocated (its size is 0 when that failed).
    VornDeflate();
    virtual ~VornDeflate();

    // Null when the object or its work buffer cannot be allocated.
    static VornDeflate* createVornDeflate();

    void setLevel(int level) { m_level = level; }
    int getLevel() const { return m_level; }

    // ---- one-shot; every one appends to its output ----
    // The flag after the level is accepted and ignored. A source whose rest
    // lies in memory is compressed whole (BufferDeflate); any other streams
    // through the compressor in 32 KiB steps.
    static bool deflateFromSource(bool zlib, DataSource& src, Output& out, int level,
                                  bool ignored, ProgressMonitor* pm, LogBase& log);
    // zlib mode checks the Adler-32 trailer; a stream cut before it fails.
    // expected: what the format says of the decoded size (0: nothing), the
    // first size of the output when the source lies in memory.
    static bool inflateFromSource(bool zlib, DataSource& src, Output& out, bool deflate64,
                                  ProgressMonitor* pm, LogBase& log,
                                  unsigned long long expected = 0);
    static bool deflateDb(bool zlib, const DataBuffer& in, DataBuffer& out, int level,
                          bool ignored, ProgressMonitor* pm, LogBase& log);
    static bool inflateDb(bool zlib, const DataBuffer& in, DataBuffer& out, bool deflate64,
                          ProgressMonitor* pm, LogBase& log);
    // The output file is created (replacing an existing one) before the input
    // is opened; it stays created when the input cannot be opened.
    static bool deflateFile(bool zlib, XString& inPath, XString& outPath, int level,
                            bool ignored, ProgressMonitor* pm, LogBase& log);
    static bool inflateFile(bool zlib, XString& inPath, XString& outPath, bool deflate64,
                            ProgressMonitor* pm, LogBase& log);

    // ---- streaming compression (raw deflate at the object's level) ----
    bool BeginCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                       LogBase& log, ProgressMonitor* pm);
    bool MoreCompress(const unsigned char* data, unsigned int len, DataBuffer& out,
                      LogBase& log, ProgressMonitor* pm);
    bool EndCompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool BeginCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool MoreCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);

    // ---- per-message zlib (SSH "zlib") ----
    // Appends 78 9C and starts a zlib-mode stream at the object's level.
    bool zlibStartCompress(DataBuffer& out, LogBase& log);
    // Appends the complete compressed form of one message, ending with the
    // full-flush marker, so that the peer can decode it at once.
    bool zlibMoreCompress(DataBuffer& msg, bool storeOnly, DataBuffer& out, LogBase& log,
                          ProgressMonitor* pm);
    // The Adler-32 of all input consumed by the current compressor stream
    // (the zlib trailer, written by the owner after EndCompress).
    unsigned int getCompressAdler() const;

    // ---- streaming decompression ----
    bool BeginDecompress(bool zlib, DataBuffer& in, DataBuffer& out, LogBase& log,
                         ProgressMonitor* pm);
    bool MoreDecompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    // Drops the inflater; does not check that the stream ended.
    bool EndDecompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    // The inflater of the running decompression, or null.
    InflateState* getInflater() { return m_inflater; }

    // Build-time utility: deflates a file and writes it as C arrays of
    // decimal byte values ("g_saPayload_N", at most 50,001 each) and a count
    // "g_saCount" (the number of arrays).
    static bool createCodeBinary(XString& inPath, XString& outPath);

private:
    VornDeflate(const VornDeflate&) = delete;
    VornDeflate& operator=(const VornDeflate&) = delete;

    // The whole-buffer road of deflateFromSource; handled stays false when
    // the source is not in memory or the buffer cannot be had, and nothing
    // was read or written then.
    static bool deflateMemoryRest(bool zlib, DataSource& src, Output& out, int level,
                                  ProgressMonitor* pm, LogBase& log, bool& handled);

    bool compressChunk(const unsigned char* data, unsigned int len, DataBuffer& out,
                       LogBase& log, ProgressMonitor* pm, const char* abortMsg);
    bool inflateChunk(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);

    int m_level;
    ZeeStream* m_zee;
    InflateState* m_inflater;
    unsigned char* m_workBuf;
    unsigned int m_workBufSize;
};
