// The second PPMd engine's coding driver: one-shot coding of buffers and
// files, and chunked coding across calls on one model. Streams carry no
// header: every entry codes with model order 4, 10 MiB of model memory and
// cut-off off, and decoding must use the same. The object's own lock makes
// one engine usable from several threads (two chunked codings on one object
// must not interleave).
#pragma once

#include "core/VornCritSec.h"

class BufferedOutput;
class BufferedSource;
class DataBuffer;
class LogBase;
class ProgressMonitor;
struct PpmdContext;
struct PpmdState;

class PpmdDriver : public VornCritSec {
public:
    static const int kOrder = 4;
    static const int kMemMiB = 10;

    PpmdDriver();
    ~PpmdDriver() override;

    // All of in coded / decoded and appended to out; empty input appends nothing.
    bool EncodeDb(DataBuffer& in, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool DecodeDb(DataBuffer& in, DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    bool decodeDb2(bool cutOff, int order, int memMiB, DataBuffer& in, DataBuffer& out,
                   ProgressMonitor* pm, LogBase& log);
    // The coding twin of decodeDb2, for models the entries do not choose
    // (order 2-16, any memory, cut-off on).
    bool encodeDb2(bool cutOff, int order, int memMiB, DataBuffer& in, DataBuffer& out,
                   ProgressMonitor* pm, LogBase& log);

    // Chunked compression: each call appends what it coded so far; the
    // concatenated outputs equal EncodeDb of the concatenated input.
    bool BeginCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool MoreCompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool EndCompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm);

    // Chunked decompression: a symbol is decoded only when enough coded
    // bytes are at hand that none of its bytes can be missing; the rest
    // waits for the next chunk, and EndDecompress decodes what remains.
    bool BeginDecompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool MoreDecompress(DataBuffer& in, DataBuffer& out, LogBase& log, ProgressMonitor* pm);
    bool EndDecompress(DataBuffer& out, LogBase& log, ProgressMonitor* pm);

    // One file (UTF-8 paths) into a new file, no header.
    bool EncodeFileNoHeader(const char* inPath, const char* outPath, ProgressMonitor* pm, LogBase& log);
    bool DecodeFileNoHeader(const char* inPath, const char* outPath, ProgressMonitor* pm, LogBase& log);

    // Frees the heap; the engine is idle until the next coding.
    void StopSubAlloc();

    bool isActive() const { return m_active; }
    bool isDecoding() const { return m_decoding != 0; }

    // Coded bytes a chunked decode keeps back from each chunk: more than
    // one symbol can take.
    static const int kDecodeMargin = 24;

private:
    PpmdDriver(const PpmdDriver&) = delete;
    PpmdDriver& operator=(const PpmdDriver&) = delete;

    // Heap, coder and model for a new coding; false (logged) when the heap
    // cannot be had.
    bool prepare(bool cutOff, int order, int memMiB, LogBase& log);

    bool encodeStreaming(bool cutOff, int order, int memMiB, BufferedSource& src,
                         BufferedOutput& out, ProgressMonitor* pm, LogBase& log);
    bool decodeStreaming(bool cutOff, int order, int memMiB, BufferedSource& src,
                         BufferedOutput& out, ProgressMonitor* pm, LogBase& log);
    bool encodeStreamingBegin(bool cutOff, int order, int memMiB, BufferedSource& src,
                              BufferedOutput& out, ProgressMonitor* pm, LogBase& log);
    bool encodeStreamingMore(BufferedSource& src, BufferedOutput& out, ProgressMonitor* pm,
                             LogBase& log);
    bool encodeStreamingEnd(BufferedOutput& out, ProgressMonitor* pm, LogBase& log);
    bool decodeStreamingBegin(bool cutOff, int order, int memMiB, const unsigned char* chunk,
                              unsigned long n, BufferedOutput& out, bool& endReached,
                              ProgressMonitor* pm, LogBase& log);
    bool decodeStreamingMore(const unsigned char* chunk, unsigned long n, BufferedOutput& out,
                             bool& endReached, const char* overflowMsg, ProgressMonitor* pm,
                             LogBase& log);
    bool decodeStreamingEnd(BufferedOutput& out, ProgressMonitor* pm, LogBase& log);
    // One symbol (-1: the end mark); true when the end mark was coded.
    bool encodeIteration(int symbol, BufferedOutput& out, ProgressMonitor* pm, LogBase& log);
    bool decodeIteration(int (*get)(void*), void* arg, BufferedOutput& out, ProgressMonitor* pm,
                         LogBase& log);
    bool runDb(bool encode, bool cutOff, int order, int memMiB, DataBuffer& in, DataBuffer& out,
               ProgressMonitor* pm, LogBase& log);
    bool runFile(bool encode, const char* inPath, const char* outPath, ProgressMonitor* pm,
                 LogBase& log);

    PpmdState* m_state;
    bool m_active;
    int m_decoding;
    PpmdContext* m_current;
};
