// Big blocks kept for reuse once their owner gives them back. A fresh block
// of many megabytes costs a page fault per 4 KiB page on its first touch
// (some 35 ms for 100 MiB on a quiet machine, several times that on a busy
// one), and asking the kernel for huge pages instead makes those faults
// wait for memory compaction wherever free 2 MiB blocks are scarce, which
// is any machine whose memory has run for a while. A program that handles
// one big buffer after another (a 100 MiB inflate, a cipher's output) takes
// the pages of the block of that size it gave back last instead.
//
// A block is kept for a short while (a second in the process's cache) and
// then freed, so that memory a burst of big calls used goes back to the
// system soon after the burst: a thread of the cache's own frees the blocks
// on time while any are kept, and ends when none is left (where no thread
// can be started, the next give or take frees them). Lending the pages
// back with MADV_FREE instead costs 15 to 25 ms for 100 MiB of small pages
// on a busy machine, a good part of what faulting them in fresh costs, and
// the block's next owner pays more to write them again.
//
// A block is handed out only for a request of exactly its size: the owner
// gives it back with the size it asked for, so the cache's count of bytes
// is always the blocks' true size and its bound holds. The cache holds at
// most a few blocks and a bounded number of bytes; to make room the
// smallest blocks go first (they cost the least to fault in again), so the
// steps of a buffer growing to a hundred megabytes all stay. Blocks are new
// unsigned char[] blocks, so a block taken from the cache may still be freed
// with delete[].
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

class BigBlockCache {
public:
    // Seconds on a steady clock.
    using Clock = double (*)();
    static double steadySeconds();

    // Blocks of at least minBytes are kept, at most maxBlocks of them and
    // maxBytes in all, each for keepSeconds by clock. With sweeper, a
    // thread of the cache frees each block when its time is up (the clock
    // must then be steadySeconds); without, the next give or take does.
    BigBlockCache(size_t minBytes, size_t maxBlocks, size_t maxBytes, double keepSeconds = 1.0,
                  Clock clock = steadySeconds, bool sweeper = false);
    // Stops the sweeper and frees the blocks still kept.
    ~BigBlockCache();
    BigBlockCache(const BigBlockCache&) = delete;
    BigBlockCache& operator=(const BigBlockCache&) = delete;

    // The process's cache, used by vnNewUnsignedChar and
    // vnDeleteUnsignedChar: blocks of 8 MiB and more, eight of them and
    // 1 GiB in all, each kept a second, with a sweeper (stopped at exit).
    // Never destroyed, so that owners freed at exit may still give their
    // blocks back; a child made by fork starts with its lock free and a
    // sweeper of its own.
    static BigBlockCache& shared();
    static constexpr size_t kSharedMinBytes = size_t(8) << 20;

    // A kept block of exactly n bytes taken out of the cache (the one given
    // back last); null when none is kept.
    unsigned char* take(size_t n);
    // Takes back p, a block of n bytes from new unsigned char[]: kept when
    // it is big enough and there is room, freed otherwise.
    void give(unsigned char* p, size_t n);
    // Frees the blocks kept for keepSeconds or longer; how many it freed.
    size_t sweep();

    // How long a block is kept from now on.
    void setKeepSeconds(double seconds);
    double keepSeconds() const;

    size_t blocksKept() const;
    size_t bytesKept() const;
    // Whether the sweeper thread runs (it does while blocks are kept).
    bool sweeperRunning() const;
    // Ends the sweeper and starts none again; stale blocks are then freed
    // by the gives and takes.
    void stopSweeper();
    // Frees every kept block.
    void clear();

    // The most blocks any cache keeps (maxBlocks is held to it).
    static constexpr size_t kBlockLimit = 8;

private:
    struct Block {
        unsigned char* p;
        size_t n;
        double keptAt;
    };
    static void release(const Block& b);
    // With the lock held: removes the block at index i; moves the blocks
    // whose time is up at now to out (room for kBlockLimit) and counts them.
    Block removeAt(size_t i);
    size_t removeStale(double now, Block* out);
    // With the lock held: whether the caller is to start the sweeper.
    bool sweeperWanted();
    void startSweeper();
    void sweeperLoop();
    // Frees stale blocks on the caller's time when no sweeper does it.
    void sweepIfUnswept();
    static void forkPrepare();
    static void forkParent();
    static void forkChild();

    const size_t m_minBytes;
    const size_t m_maxBlocks;
    const size_t m_maxBytes;
    const Clock m_clock;
    const bool m_sweeper;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    double m_keepSeconds;
    bool m_sweeping;   // a sweeper thread runs (or is being started)
    bool m_stopping;   // the destructor waits for the sweeper to end
    Block m_blocks[kBlockLimit];   // the oldest first
    size_t m_count;
    size_t m_bytes;
};
