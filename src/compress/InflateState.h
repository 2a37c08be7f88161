// Resumable deflate decoder (RFC 1951) with the zlib wrapper (RFC 1950) and
// the deflate64 variant (64 KiB window, length code 285 with 16 extra bits,
// distance codes 30 and 31). Input may arrive in pieces of any size; every
// partial field is kept between calls.
#pragma once

#include <atomic>
#include <cstdint>

class DataSource;
class LogBase;
class Output;
class ProgressMonitor;
struct HuffDecodeTbl;

// A decode table: a root level indexed by the next `bits` input bits taken
// least significant first (the bit-reversed code), followed in the same
// array by the sub-tables of the longer codes. An entry packs the code's
// whole length (4 bits), what it decodes to (3 bits), a count of extra bits
// or a sub-table's width (5 bits) and a 16-bit value: a literal, a symbol,
// the base of a length or a distance, or a sub-table's offset. An index no
// code reaches is an invalid code as long as the table's width.
struct HuffDecodeTbl {
    int mask;               // 2^bits - 1
    int bits;
    unsigned int* entries;
    unsigned int capacity;  // entries allocated, so that a table is rebuilt in place
};

class InflateState {
public:
    static constexpr int kWindow32 = 32768;
    static constexpr int kWindow64 = 65536;

    // Expects a zlib header; builds the shared fixed tables if missing.
    InflateState();
    virtual ~InflateState();

    // Raw deflate: start at the first block header instead of a zlib header.
    void startAtBlockHeader() { m_state = 1; }
    // Deflate64: the 64 KiB window and its length and distance codes. Only
    // before the first call: the window is allocated by it.
    void useDeflate64Window() { if (!m_window) m_windowSize = kWindow64; }

    bool isFinished() const { return m_finished; }
    bool hasZlibHeader() const { return m_zlib; }
    // The zlib trailer value; 0 until read.
    unsigned int getReceivedAdler() const { return m_receivedAdler; }

    // Decodes as much as the bytes allow and writes the decoded bytes to out
    // before returning. unused is 0 unless the stream finished in this call;
    // it is then the number of given bytes that were not deflate data. False
    // on a decode or write error (logged).
    bool inflateBlock(const unsigned char* data, int len, int& unused,
                      Output& out, ProgressMonitor* pm, LogBase& log);

    // Decoding straight into out's own memory (Output::directRoom): the
    // output is the window, so nothing is copied through one. expected is
    // what the format says of the decoded size (0: nothing), inputLen the
    // length of the whole compressed input, avoid the input (a room that
    // would move it is not taken). The room is grown when the data is larger
    // than expected. False, with nothing written, when out gives no room; the
    // caller then goes the streaming road. Only before the first call.
    bool beginDirect(Output& out, unsigned long long expected, unsigned long long inputLen,
                     const void* avoid);
    // Leaves the output; the object takes no more input after it.
    void endDirect();

    // Reads the source in chunks until the stream finishes (moving the source
    // back over the bytes read past its end) or the source ends.
    // A source held in memory is decoded straight into an output that gives
    // room (see beginDirect; expected as there), in steps of input that
    // report progress as the chunks do.
    bool inflateSource(DataSource& src, unsigned int chunkSize, Output& out,
                       ProgressMonitor* pm, LogBase& log, unsigned long long expected = 0);

    // Frees the shared fixed-code tables; a later construction builds them again.
    static void deallocateFixedTables();

    // ---- decode tables ----
    // A table of symbols 0 .. count-1 for canonical code lengths (0: no code);
    // an over-subscribed set gives a table in which every code is invalid.
    static HuffDecodeTbl* createHuffDecodeTable(const unsigned char* lengths, int count);
    static void freeHuffDecodeTable(HuffDecodeTbl** tbl);
    // The next symbol of a table from createHuffDecodeTable; -1 when more
    // input is needed (nothing consumed), -2 for an invalid code.
    static int huffLookup(unsigned int* bitBuffer, int* bitCount, HuffDecodeTbl* tbl);

private:
    InflateState(const InflateState&) = delete;
    InflateState& operator=(const InflateState&) = delete;

    static bool ensureFixedTables();
    // kind: what the symbols decode to (literal/length, distance, plain symbol).
    // reuse, a table no longer needed, is rebuilt in place when it has room
    // enough and freed otherwise (the result is then a new table, or null).
    static HuffDecodeTbl* buildTable(const unsigned char* lengths, int count, int kind,
                                     int rootBits, HuffDecodeTbl* reuse = nullptr);
    // The block's tables are left: a dynamic pair is kept as the spares the
    // next block's tables are built in (a block of 16 KiB of output or so
    // would otherwise allocate and free three tables).
    void freeBlockTables();
    // Direct road: the room's next pages faulted in at once, ahead of the
    // writer (vnPrefault).
    void prefaultRoom();
    // The direct road of inflateSource over the source's bytes in memory.
    bool inflateMemoryRest(DataSource& src, const unsigned char* mem, unsigned long long memLen,
                           Output& out, ProgressMonitor* pm, LogBase& log);
    bool decodeError(int num, LogBase& log);
    // Writes the bytes not written yet; the window's history stays.
    bool flushWindow(Output& out, ProgressMonitor* pm, LogBase& log);
    // Direct road: room for at least `more` bytes past the write position,
    // the bytes so far written out first; false (logged) when out gives none.
    bool growDirect(unsigned long long more, Output& out, ProgressMonitor* pm, LogBase& log);
    // Moves the last window's worth of history to the front of the buffer.
    void slideWindow();
    // Writes out a window's worth of decoded bytes, sliding the history back
    // when the buffer is nearly full; false when the write fails.
    bool drainWindow(Output& out, ProgressMonitor* pm, LogBase& log);
    // Where the slow path's writes stop before the buffer is drained: on the
    // direct road the whole room, which grows only once it is full (so that
    // an output presized to the stream is never grown at its end); else
    // short of the margin the fast loop needs.
    int writeEnd() const;
    // A match through the window in pieces; false when a write fails.
    bool copyMatchSlow(int dist, int n, Output& out, ProgressMonitor* pm, LogBase& log);
    // Whole symbols while at least 16 input bytes are left: the decode
    // error number, 0 when the slow path is to go on (the state is 1 after
    // an end of block).
    int decodeFast(const unsigned char* data, int len, int& pos, unsigned long long& bitBuf,
                   int& bitCount, bool& writeFailed, Output& out, ProgressMonitor* pm,
                   LogBase& log);
    bool buildDynamicTables(LogBase& log);

    HuffDecodeTbl* m_litTable;
    HuffDecodeTbl* m_distTable;
    HuffDecodeTbl* m_clTable;
    bool m_fixedInUse;          // the two tables above are the shared ones
    HuffDecodeTbl* m_spareLit;
    HuffDecodeTbl* m_spareDist;

    bool m_zlib;
    unsigned int m_receivedAdler;
    bool m_lastBlock;
    bool m_finished;
    int m_windowSize;
    int m_state;
    int m_symbol;

    int m_hlit;
    int m_hdist;
    int m_hclen;
    int m_fillIndex;
    int m_repeatBits;
    int m_repeatBase;
    int m_repeatValue;

    int m_matchLen;
    int m_storedLen;

    unsigned char m_clLens[19];
    unsigned char m_lens[320];

    unsigned long long m_bitBuf;
    int m_bitCount;

    // The window: the last window size of output before m_writePos, in a
    // buffer three windows long that is decoded into straight and slid back
    // when full, so that no match wraps around.
    unsigned char* m_window;
    int m_bufSize;
    int m_writePos;
    int m_writtenPos;
    // Bytes written before a flush is due: a window's worth, or on the
    // direct road the whole room.
    int m_flushEvery;

    // The direct road: the buffer above is the output's own memory from the
    // stream's first byte on (distances beyond it read zeros).
    Output* m_directOut;
    const void* m_directAvoid;
    unsigned long long m_directInLen;
    unsigned long long m_directInSeen;
    unsigned long long m_directCommitted;
    bool m_directEnded;
    // How far the room's pages have been faulted in ahead of the writer.
    uintptr_t m_prefaulted;

    static std::atomic<HuffDecodeTbl*> m_staticlentable;
    static std::atomic<HuffDecodeTbl*> m_staticdisttable;
    static std::atomic<HuffDecodeTbl*> m_staticlentable64;
    static std::atomic<HuffDecodeTbl*> m_staticdisttable64;
};
