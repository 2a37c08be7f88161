// Whether a fresh big block is advised MADV_HUGEPAGE. Huge pages make the
// first touch of a block one fault per 2 MiB instead of one per 4 KiB, and
// every later pass over it cheaper in TLB misses; but two things can make
// such a fault cost far more than the 4 KiB faults it saves:
//
// - Where the kernel's transparent huge pages come only on advice and its
//   defrag setting compacts memory for an advised fault (Debian's default:
//   enabled "madvise", defrag "madvise"), each such fault waits for
//   compaction when no free 2 MiB block is at hand, which on a machine
//   whose memory has run for a while can double the time a call takes.
// - In a virtual machine whose kernel reports free pages to the hypervisor
//   (free page reporting, as a virtio balloon offers it), every free block
//   of the reporting order (2 MiB) or larger is handed back to the host
//   within seconds of being freed, and the next fault that takes it makes
//   the host back it again while the guest clears the new huge page: such
//   a fault costs some 20-40 times one
//   on a block the guest freed just before, and 3-5 times the 4 KiB faults
//   it replaces. Whether a block is still backed depends on when the
//   reporter last ran, so a call runs fast or slow at random. A 4 KiB
//   fault takes a small free piece first, and those are never reported:
//   such faults cost the same run after run.
//
// So by default a block is advised only where no fault in it can compact
// or land on a reported block: no free page reporting, and either a defrag
// setting that never compacts (defer, never) or free lists that hold
// enough 2 MiB blocks for the whole block with room to spare. Where huge
// pages come without advice (enabled "always") or not at all ("never"),
// advice could only add compaction and is not given. A process-wide
// setting (Global's HugePages) advises every big block or none instead.
#pragma once

#include <cstddef>

class HugePageAdvice {
public:
    enum Policy {
        kNever,      // huge pages off, given without advice, or on blocks the host takes back
        kAlways,     // an advised fault never compacts
        kWhenFree,   // an advised fault compacts when no huge page is free
    };

    // The process-wide choice (Global's HugePages).
    enum Mode {
        kByKernel = 0,    // as the kernel's settings and free memory allow
        kAdviseAll = 1,   // every fresh block of 8 MiB and more
        kAdviseNone = 2,  // none
    };
    static void setMode(int mode);
    static int mode();

    // The policy the kernel's settings call for, from the texts of its
    // "enabled" and "defrag" files (the choice in brackets, as in "always
    // [madvise] never"); kNever when a file cannot be read.
    static Policy policyFrom(const char* enabledPath, const char* defragPath);

    // The same, and kNever where free pages are reported to a hypervisor
    // (reportsFreePages).
    static Policy policyFrom(const char* enabledPath, const char* defragPath, bool freePagesReported);

    // Whether the kernel hands free memory back to a hypervisor. Its
    // page_reporting_order parameter names the smallest order of free
    // block reported once a driver reports (it reads -1, or an order
    // beyond those the free lists have, before that); the buddyinfo file's
    // columns are those orders. A kernel without the parameter reports
    // where a virtio balloon has negotiated free page reporting (feature
    // bit 5 of a device's features file under balloonDriverDir).
    static bool reportsFreePages(const char* reportingOrderPath, const char* buddyinfoPath,
                                 const char* balloonDriverDir);

    // The free blocks of 2^order pages or larger that a buddyinfo file
    // lists over every zone, counted in blocks of 2^order pages; -1 when
    // the file cannot be read or holds no zone.
    static long long freeBlocks(const char* buddyinfoPath, unsigned order);

    // Whether free huge pages cover a block of n bytes: twice the huge
    // pages it spans, and 32 besides, so that other allocations taking
    // some in the meantime still leave every fault one.
    static bool enoughFree(long long freeHugePages, size_t n, size_t hugeBytes);

    // Advises the 2 MiB-aligned interior of a fresh block of n bytes where
    // the mode and this machine's kernel allow it (its settings read once).
    static void adviseFresh(void* p, size_t n);

private:
    HugePageAdvice() = delete;
};
