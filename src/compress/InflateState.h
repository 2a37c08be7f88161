// Resumable deflate decoder (RFC 1951) with the zlib wrapper (RFC 1950) and
// the deflate64 variant (64 KiB window, length code 285 with 16 extra bits,
// distance codes 30 and 31). Input may arrive in pieces of any size; every
// partial field is kept between calls.
#pragma once

#include <atomic>

class DataSource;
class LogBase;
class Output;
class ProgressMonitor;
struct HuffDecodeTbl;

// One entry of a decode table, indexed by the next input bits taken least
// significant first (the bit-reversed code).
struct HuffDecodeEntry {
    unsigned char bits;     // bits the code uses at this level
    short symbol;           // -1: none here
    HuffDecodeTbl* sub;     // the next level, for longer codes
};

struct HuffDecodeTbl {
    int mask;               // 2^bits - 1
    HuffDecodeEntry* entries;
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

    // Reads the source in chunks until the stream finishes (moving the source
    // back over the bytes read past its end) or the source ends.
    bool inflateSource(DataSource& src, unsigned int chunkSize, Output& out,
                       ProgressMonitor* pm, LogBase& log);

    // Frees the shared fixed-code tables; a later construction builds them again.
    static void deallocateFixedTables();

    // ---- decode tables ----
    static HuffDecodeTbl* createHuffDecodeTable(const unsigned char* lengths, int count);
    static HuffDecodeTbl* createSingleLevelDecodeTable(const unsigned short* codes,
                                                       const unsigned char* lengths,
                                                       int count, unsigned int prefix,
                                                       int prefixBits, int tableBits);
    static void freeHuffDecodeTable(HuffDecodeTbl** tbl);
    // The next symbol; -1 when more input is needed (nothing consumed),
    // -2 for an invalid code.
    static int huffLookup(unsigned int* bitBuffer, int* bitCount, HuffDecodeTbl* tbl);

private:
    InflateState(const InflateState&) = delete;
    InflateState& operator=(const InflateState&) = delete;

    static bool ensureFixedTables();
    void freeBlockTables();
    bool decodeError(int num, LogBase& log);
    bool flushWindow(Output& out, ProgressMonitor* pm, LogBase& log);
    bool buildDynamicTables(LogBase& log);

    HuffDecodeTbl* m_litTable;
    HuffDecodeTbl* m_distTable;
    HuffDecodeTbl* m_clTable;
    bool m_fixedInUse;          // the two tables above are the shared ones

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

    unsigned int m_bitBuf;
    int m_bitCount;

    unsigned char* m_window;
    int m_writePos;
    int m_writtenPos;

    static std::atomic<HuffDecodeTbl*> m_staticlentable;
    static std::atomic<HuffDecodeTbl*> m_staticdisttable;
};
