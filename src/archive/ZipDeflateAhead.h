// The members of an archive being written, deflated ahead of the writer on
// the threads of the write: each file of at most 8 MiB is read whole and
// each data entry taken as it is, both compressed whole (BufferDeflate)
// with their CRC-32, while the writer, on the caller's thread, writes the
// entries one after another in their order and raises their events. A
// member compressed ahead is the same bytes as one compressed when its turn
// comes, so the archive is the same for any number of threads. What waits
// for the writer stays within about one large member per thread (8 MiB
// each) or 64 small ones.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "core/DataBuffer.h"

class LogBase;
class ProgressMonitor;
class ZipSystem;
class _vnWorkGroup;

// One entry's data, deflated.
struct ZipDeflated {
    // Larger files are compressed in blocks when their turn comes
    // (ParallelDeflate), not held whole.
    static constexpr int64_t kWholeMax = int64_t(8) << 20;

    bool ok = false;
    uint32_t crc = 0;
    int64_t size = 0;   // the bytes compressed
    int level = 6;
    DataBuffer packed;  // raw deflate
};

class ZipDeflateAhead {
public:
    ZipDeflateAhead(ZipSystem& zs, _vnWorkGroup& group);
    // Takes every job back from the group.
    ~ZipDeflateAhead();

    // The entry at index is the writer's next: queues the entries after it
    // within the budget, then returns its data once deflated, or null when
    // it is not deflated ahead; null with aborted set when the application
    // aborted while the writer waited.
    const ZipDeflated* take(int index, ProgressMonitor* pm, LogBase& log, bool& aborted);
    // The writer is done with the entry at index (written or skipped).
    void done(int index);

private:
    ZipDeflateAhead(const ZipDeflateAhead&) = delete;
    ZipDeflateAhead& operator=(const ZipDeflateAhead&) = delete;

    class Job;
    void queueAhead(LogBase& log);

    ZipSystem& m_zs;
    _vnWorkGroup& m_group;
    std::deque<std::unique_ptr<Job>> m_jobs;   // in entry order
    int m_planned;                            // entries before this index were looked at
    int64_t m_bytesHeld;                      // input bytes of the jobs in m_jobs
    size_t m_maxJobs;
    int64_t m_budget;
};
