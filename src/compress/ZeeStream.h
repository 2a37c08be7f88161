// One raw deflate compression run over zlib's compressor core: the caller's
// input and output windows, the Adler-32 of the consumed input (for zlib
// output, whose header and trailer the front end writes), ordinary steps and
// per-message full-flush steps.
#pragma once

#include "core/DataBuffer.h"

class LogBase;
struct z_stream_s;

class ZeeStream {
public:
    static constexpr int kStatusBusy = 113;
    static constexpr int kStatusFinished = 666;

    ZeeStream();
    virtual ~ZeeStream();

    // Creates the core at the level (outside 0..9 means 6); with zlib set,
    // every consumed input byte is folded into m_adler.
    bool zeeStreamInitialize(int level, bool zlib);

    // One step without flushing, or (finish) towards the end of the stream;
    // done is set once the final block has been delivered completely.
    // False for misuse: missing windows, no output space, a non-finishing
    // step on a finished stream, nothing to do.
    bool NextIteration(bool finish, bool& done);

    // One step of per-message compression: the whole input goes out with a
    // full flush (ending in 00 00 FF FF, no match reaching back across it),
    // stored when storeOnly is set or the message has at most 63 bytes,
    // otherwise through the fast matcher. A step that returns with output
    // space left has delivered the message and its marker completely.
    bool NextZlibIteration(bool storeOnly, LogBase& log);

    // Copies as much per-message output held back as fits into the window.
    void flush_pending();

    unsigned int get_AvailIn() const { return avail_in; }

    // zlib ties the match-search parameters to the level; they follow it.
    void put_CLevel(int level);

    // ---- the stream record; the caller sets the windows before a step ----
    int m_status;
    z_stream_s* m_core;
    bool m_zlib;
    unsigned int m_adler;

    const unsigned char* next_in;
    unsigned int avail_in;
    unsigned int total_in;

    unsigned char* next_out;
    unsigned int avail_out;
    unsigned int total_out;

private:
    ZeeStream(const ZeeStream&) = delete;
    ZeeStream& operator=(const ZeeStream&) = delete;

    void foldConsumed(const unsigned char* from, unsigned int n);
    bool setCoreLevel(int level);

    int m_level;                // the core's current level
    DataBuffer m_held;          // per-message output not yet delivered
    unsigned int m_heldPos;
};
