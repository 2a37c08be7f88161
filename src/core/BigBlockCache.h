// Big blocks kept for reuse once their owner gives them back. A fresh block
// of many megabytes costs a page fault per 4 KiB page on its first touch
// (some 35 ms for 100 MiB), and asking the kernel for huge pages instead
// makes those faults wait for memory compaction wherever free 2 MiB blocks
// are scarce, which is any machine whose memory has run for a while. A
// program that handles one big buffer after another (a 100 MiB inflate, a
// cipher's output) takes the pages of the block it gave back last instead.
//
// A block kept longer than a short while (a second in the process's cache)
// has its pages lent back to the kernel (MADV_FREE) the next time the cache
// is used: under memory pressure the kernel takes them without writing them
// anywhere, and a block taken again faults in only the pages it lost. A
// block reused sooner keeps its pages as they are, which makes its reuse
// cost nothing. The cache holds at most a few blocks and a bounded number
// of bytes; the block given back longest ago goes first. Blocks are new
// unsigned char[] blocks, so a block taken from the cache may still be
// freed with delete[].
#pragma once

#include <cstddef>
#include <mutex>

class BigBlockCache {
public:
    // Seconds on a steady clock.
    using Clock = double (*)();
    static double steadySeconds();

    // Blocks of at least minBytes are kept, at most maxBlocks of them and
    // maxBytes in all; those kept for hotSeconds or more (by clock) are lent
    // back to the kernel at the next give or take (at once when hotSeconds
    // is 0).
    BigBlockCache(size_t minBytes, size_t maxBlocks, size_t maxBytes, double hotSeconds = 1.0,
                  Clock clock = steadySeconds);
    // Frees the blocks still kept.
    ~BigBlockCache();
    BigBlockCache(const BigBlockCache&) = delete;
    BigBlockCache& operator=(const BigBlockCache&) = delete;

    // The process's cache, used by vnNewUnsignedChar and
    // vnDeleteUnsignedChar: blocks of 8 MiB and more, four of them and
    // 1 GiB in all, lent back after a second. Never destroyed, so that
    // owners freed at exit may still give their blocks back.
    static BigBlockCache& shared();
    static constexpr size_t kSharedMinBytes = size_t(8) << 20;

    // A kept block of at least n bytes and at most a quarter more, taken out
    // of the cache (the smallest such one); null when none is kept.
    unsigned char* take(size_t n);
    // Takes back p, a block of n bytes from new unsigned char[] (n may be
    // less than the block's size, never more): kept when it is big enough
    // and fits, freed otherwise. Room is made by freeing the oldest blocks.
    void give(unsigned char* p, size_t n);

    size_t blocksKept() const;
    size_t bytesKept() const;
    // The kept blocks whose pages are lent back to the kernel.
    size_t blocksLent() const;
    // Frees every kept block.
    void clear();

    // The most blocks any cache keeps (maxBlocks is held to it).
    static constexpr size_t kBlockLimit = 8;

private:
    struct Block {
        unsigned char* p;
        size_t n;
        double keptAt;
        bool lent;
    };
    static void lend(Block& b);
    static void release(const Block& b);
    // With the lock held: removes the block at index i; lends the blocks
    // kept since before now - hotSeconds.
    Block removeAt(size_t i);
    void lendStale(double now);

    const size_t m_minBytes;
    const size_t m_maxBlocks;
    const size_t m_maxBytes;
    const double m_hotSeconds;
    const Clock m_clock;
    mutable std::mutex m_lock;
    Block m_blocks[kBlockLimit];   // the oldest first
    size_t m_count;
    size_t m_bytes;
};
