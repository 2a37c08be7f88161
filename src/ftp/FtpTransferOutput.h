// The outputs of a download: the rate and byte counters that other threads
// read while the transfer runs, and the local file that replaces an
// existing one only when the transfer succeeded.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/StringBuffer.h"
#include "frame/ProgressMonitor.h"
#include "io/DataSource.h"
#include "io/Output.h"

class OutputFile;
class PerformanceMon;
class ProgressMonitor;

// Saves and restores the monitor's counting-suspended flag: control bytes
// never count toward percent done, nor do a plan's transfers.
class SuspendCounting {
public:
    explicit SuspendCounting(ProgressMonitor* pm) : m_pm(pm), m_saved(false)
    {
        if (m_pm) {
            m_saved = m_pm->m_suppressPercentDone;
            m_pm->m_suppressPercentDone = true;
        }
    }
    ~SuspendCounting()
    {
        if (m_pm)
            m_pm->m_suppressPercentDone = m_saved;
    }
    SuspendCounting(const SuspendCounting&) = delete;
    SuspendCounting& operator=(const SuspendCounting&) = delete;

private:
    ProgressMonitor* m_pm;
    bool m_saved;
};


// Forwards every write to its target and keeps the engine's atomic
// counters: bytes received, bytes per second since the start and percent
// of the expected total.
class FtpCountingOutput : public Output {
public:
    FtpCountingOutput(Output& target, std::atomic<int64_t>& bytes, std::atomic<uint32_t>& rate,
                      std::atomic<uint32_t>& percent, PerformanceMon* perf, int64_t expected);
    ~FtpCountingOutput() override {}
    FtpCountingOutput(const FtpCountingOutput&) = delete;
    FtpCountingOutput& operator=(const FtpCountingOutput&) = delete;

    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;
    bool resetOutput(LogBase& log) override { return m_target.resetOutput(log); }

private:
    Output& m_target;
    std::atomic<int64_t>& m_bytes;
    std::atomic<uint32_t>& m_rate;
    std::atomic<uint32_t>& m_percent;
    PerformanceMon* m_perf;
    int64_t m_expected;
    int64_t m_count;
    uint32_t m_start;
};

// The local file of a download. A fresh download writes into a hidden file
// beside the local one, created before anything is asked of the server, and
// puts it in place only once the transfer succeeded: a failed or refused
// download never destroys an existing file. A resumed download appends to
// the file itself.
class FtpLocalFile : public Output {
public:
    FtpLocalFile();
    ~FtpLocalFile() override;
    FtpLocalFile(const FtpLocalFile&) = delete;
    FtpLocalFile& operator=(const FtpLocalFile&) = delete;

    // False (logged) when the file cannot be created or opened; notPermitted
    // tells that the file system refused access.
    bool open(const char* path, bool append, bool& notPermitted, LogBase& log);
    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;
    bool resetOutput(LogBase& log) override;

    // Closes and puts the file in place; false (logged) when that fails.
    bool commit(LogBase& log);
    // Closes and forgets a failed transfer: an appended file stays as it is;
    // a new one is deleted, or kept under the local name for a later resume
    // when it holds bytes, no file stood there before and keepPartial is set.
    void discard(bool keepPartial, LogBase& log);
    int64_t written() const { return m_written; }
    const char* path() const { return m_path.getString(); }

private:
    StringBuffer m_path;
    StringBuffer m_temp;
    OutputFile* m_file;
    bool m_append;
    bool m_existed;
    int64_t m_written;
};

// Reads through another source and keeps the engine's atomic counters of an
// upload as the bytes are handed to the connection. With allowDirect the
// inner source's file may go out without being read (sendfile); the
// counters then follow what was sent.
class FtpCountingSource : public DataSource {
public:
    FtpCountingSource(DataSource& inner, std::atomic<int64_t>& bytes, std::atomic<uint32_t>& rate,
                      std::atomic<uint32_t>& percent, int64_t total, bool allowDirect);
    ~FtpCountingSource() override {}
    FtpCountingSource(const FtpCountingSource&) = delete;
    FtpCountingSource& operator=(const FtpCountingSource&) = delete;

    bool _readSource(char* buf, unsigned int max, unsigned int& got, bool& eof, ProgressMonitor* pm,
                     LogBase& log) override;
    bool _endOfStream() override { return m_inner.endOfStream(); }
    bool _directFile(int& fd, long long& offset) override;
    bool _directConsumed(long long n, bool atEnd, LogBase& log) override;

private:
    void count(long long n);

    DataSource& m_inner;
    std::atomic<int64_t>& m_bytes;
    std::atomic<uint32_t>& m_rate;
    std::atomic<uint32_t>& m_percent;
    int64_t m_total;
    int64_t m_count;
    uint32_t m_start;
    bool m_allowDirect;
};
