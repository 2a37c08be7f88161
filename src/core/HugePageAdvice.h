// Whether a fresh big block is advised MADV_HUGEPAGE. Huge pages make the
// first touch of a block one fault per 2 MiB instead of one per 4 KiB, and
// every later pass over it cheaper in TLB misses; but where the kernel's
// transparent huge pages come only on advice and its defrag setting
// compacts memory for an advised fault (Debian's default: enabled
// "madvise", defrag "madvise"), each such fault waits for compaction when
// no free 2 MiB block is at hand, which on a machine whose memory has run
// for a while can double the time a call takes. So a block is advised
// only where no fault in it can compact: the setting never compacts
// (defrag "defer" or "never"), or the kernel's free lists hold enough
// 2 MiB blocks for the whole block with room to spare. Where huge pages
// come without advice (enabled "always") or not at all ("never"), advice
// could only add compaction and is not given.
#pragma once

#include <cstddef>

class HugePageAdvice {
public:
    enum Policy {
        kNever,      // huge pages off, or given without advice
        kAlways,     // an advised fault never compacts
        kWhenFree,   // an advised fault compacts when no huge page is free
    };

    // The policy the kernel's settings call for, from the texts of its
    // "enabled" and "defrag" files (the choice in brackets, as in "always
    // [madvise] never"); kNever when a file cannot be read.
    static Policy policyFrom(const char* enabledPath, const char* defragPath);

    // The free blocks of 2^order pages or larger that a buddyinfo file
    // lists over every zone, counted in blocks of 2^order pages; -1 when
    // the file cannot be read or holds no zone.
    static long long freeBlocks(const char* buddyinfoPath, unsigned order);

    // Whether free huge pages cover a block of n bytes: twice the huge
    // pages it spans, and 32 besides, so that other allocations taking
    // some in the meantime still leave every fault one.
    static bool enoughFree(long long freeHugePages, size_t n, size_t hugeBytes);

    // Advises the 2 MiB-aligned interior of a fresh block of n bytes where
    // the policy of this machine's kernel allows it (read once).
    static void adviseFresh(void* p, size_t n);

private:
    HugePageAdvice() = delete;
};
