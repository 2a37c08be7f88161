/*
 * Compresses the coming entries of an archive on worker threads while the writer takes the results
 * in entry order. Each take() first drops jobs of passed entries, then lets queueAhead() look
 * further down the entry list, and last waits for the front job if it belongs to the index asked
 * for. The deque owns the jobs while the group works on raw pointers to them, so a job is
 * withdrawn from the group before it is destroyed. The writer calls take() and done() with rising
 * indexes, and done() frees the budget for later entries.
 */
#include "archive/ZipDeflateAhead.h"

#include <string>

#include "archive/ZipEntryBase.h"
#include "archive/ZipEntryData.h"
#include "archive/ZipEntryFile.h"
#include "archive/ZipSystem.h"
#include "compress/BufferDeflate.h"
#include "compress/ZipCRC.h"
#include "frame/LogBase.h"
#include "frame/vnWorkGroup.h"
#include "io/FileDataSource.h"

// One entry: a file read here, or a data entry's bytes as they are.
class ZipDeflateAhead::Job : public _vnWorkJob {
public:
    int index = 0;
    // Counted into m_bytesHeld on queueing and subtracted again in done(), so it must not change
    // in between, even if the file turns out to have another size.
    int64_t announced = 0;
    std::string path;                        // a file entry's file
    const unsigned char* data = nullptr;     // a data entry's bytes
    ZipDeflated result;

    void run() override
    {
        result.ok = false;
        if (!path.empty()) {
            DataBuffer bytes;
            if (!readWhole(bytes))
                return;
            deflate(bytes.getData2(), bytes.getSize());
        } else {
            deflate(data, static_cast<size_t>(announced));
        }
    }

private:
    // A file that grew past twice the size it may have is left to the
    // writer's streaming road.
    bool readWhole(DataBuffer& bytes)
    {
        LogNull quiet;
        FileDataSource src;
        if (!src.openDataSourceFileUtf8(path.c_str(), quiet))
            return false;
        // Twice 8 MiB is 16 MiB. The size is tested before reading and again in the loop, since a
        // file can grow while it is read.
        const unsigned int cap = static_cast<unsigned int>(2 * ZipDeflated::kWholeMax);
        const long long size = src.getFileSize64(nullptr);
        if (size < 0 || size > cap || !bytes.ensureBuffer(static_cast<unsigned int>(size) + 1))
            return false;
        for (;;) {
            unsigned int have = bytes.getSize();
            if (have >= cap)
                return false;
            // At least 64 KiB of room is kept for each read, so a full buffer is not mistaken for
            // the end of the data.
            if (bytes.getBufSize() - have < 65536 && !bytes.ensureBuffer(have + 65536))
                return false;
            unsigned int got = 0;
            bool eof = false;
            unsigned int room = bytes.getBufSize() - have;
            if (!src.readSource2(reinterpret_cast<char*>(bytes.getData2() + have), room, got, eof, nullptr, quiet))
                return false;
            bytes.setDataSize_CAUTION(have + got);
            if (eof || got == 0)
                return true;
        }
    }

    void deflate(const unsigned char* p, size_t n)
    {
        result.size = static_cast<int64_t>(n);
        result.crc = n ? ZipCRC::getCRC(p, static_cast<unsigned int>(n), nullptr) : 0;
        result.packed.clear();
        result.ok = BufferDeflate::deflateAppend(p, n, result.level, result.packed);
    }
};

ZipDeflateAhead::ZipDeflateAhead(ZipSystem& zs, _vnWorkGroup& group)
    : m_zs(zs), m_group(group), m_planned(0), m_bytesHeld(0)
{
    const int t = group.threads();
    // One thread compresses each entry when its turn comes; more keep about
    // one large member per thread, or many small ones, ahead of the writer.
    m_maxJobs = t > 1 ? static_cast<size_t>(64 * t) : 1;
    // With 4 threads this allows 256 jobs and 5 * 8 = 40 MiB of input; with one thread, 1 job.
    m_budget = (t + 1) * ZipDeflated::kWholeMax;
}

ZipDeflateAhead::~ZipDeflateAhead()
{
    for (auto& j : m_jobs)
        m_group.withdraw(j.get());
}

void ZipDeflateAhead::queueAhead(LogBase& log)
{
    const int n = m_zs.numZipEntries();
    // The budget is tested before a job is added, so the last one may overshoot it; an empty queue
    // takes a job of whatever size.
    while (m_planned < n && m_jobs.size() < m_maxJobs && (m_bytesHeld < m_budget || m_jobs.empty())) {
        // Advanced before the tests below, so an entry that is turned down is not looked at again.
        const int i = m_planned++;
        ZipEntryBase* e = m_zs.zipEntryAt(i);
        if (!e || e->isEmpty())
            continue;
        const uint8_t kind = e->getEntryType();
        if (kind != ZipEntryBase::kFile && kind != ZipEntryBase::kData)
            continue;
        const int64_t size = e->_get_UncompressedLength64();
        if (kind == ZipEntryBase::kFile && size > ZipDeflated::kWholeMax)
            continue;
        int level = 6;
        LogNull quiet;
        if (!e->deflatesWhenWritten(size, level, quiet))
            continue;
        std::unique_ptr<Job> job(new (std::nothrow) Job());
        if (!job) {
            log.MemoryAllocFailed(21, static_cast<unsigned int>(sizeof(Job)));
            return;
        }
        job->index = i;
        job->announced = size;
        job->result.level = level;
        if (kind == ZipEntryBase::kFile) {
            job->path = static_cast<ZipEntryFile*>(e)->getReferencedPath();
            if (job->path.empty())
                continue;
        } else {
            DataBuffer& d = static_cast<ZipEntryData*>(e)->getData();
            job->data = d.getData2();
            job->announced = d.getSize();
        }
        m_bytesHeld += job->announced;
        // The group keeps the raw pointer; moving the unique_ptr into the deque leaves the Job at
        // the same address.
        m_group.submit(job.get());
        m_jobs.push_back(std::move(job));
    }
}

const ZipDeflated* ZipDeflateAhead::take(int index, ProgressMonitor* pm, LogBase& log, bool& aborted)
{
    aborted = false;
    // Entries the writer passed over without done() drop out here.
    while (!m_jobs.empty() && m_jobs.front()->index < index)
        done(m_jobs.front()->index);
    if (m_planned <= index)
        m_planned = index;
    queueAhead(log);
    if (m_jobs.empty() || m_jobs.front()->index != index)
        return nullptr;
    Job& j = *m_jobs.front();
    if (!m_group.wait(&j, pm, log)) {
        aborted = true;
        return nullptr;
    }
    // The pointer leads into the job and ends with done(index). A failed job gives null, which is
    // not an abort.
    return j.result.ok ? &j.result : nullptr;
}

void ZipDeflateAhead::done(int index)
{
    if (m_jobs.empty() || m_jobs.front()->index != index)
        return;
    // Withdrawn first, because pop_front() destroys the Job that a worker could still be using.
    m_group.withdraw(m_jobs.front().get());
    m_bytesHeld -= m_jobs.front()->announced;
    m_jobs.pop_front();
}
