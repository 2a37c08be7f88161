#include "ftp/FtpTransferOutput.h"

#include <cerrno>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "frame/PerformanceMon.h"
#include "io/FileSys.h"
#include "io/OutputFile.h"

FtpCountingOutput::FtpCountingOutput(Output& target, std::atomic<int64_t>& bytes, std::atomic<uint32_t>& rate,
                                     std::atomic<uint32_t>& percent, PerformanceMon* perf, int64_t expected)
    : m_target(target), m_bytes(bytes), m_rate(rate), m_percent(percent), m_perf(perf), m_expected(expected),
      m_count(0), m_start(Psdk::getTickCount())
{
    m_bytes.store(0);
    m_rate.store(0);
    m_percent.store(0);
}

bool FtpCountingOutput::_writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    if (!m_target.writeBytes(data, n, pm, log))
        return false;
    m_count += n;
    m_bytes.store(m_count, std::memory_order_relaxed);
    if (m_perf && pm)
        m_perf->updatePerformance32(n, pm, log);
    uint32_t elapsed = Psdk::getTickCount() - m_start;
    if (elapsed > 0)
        m_rate.store((uint32_t)((double)m_count / (double)elapsed * 1000.0), std::memory_order_relaxed);
    if (m_expected > 0) {
        int64_t pct = (int64_t)((double)m_count * 100.0 / (double)m_expected);
        m_percent.store((uint32_t)(pct > 100 ? 100 : pct), std::memory_order_relaxed);
    }
    return true;
}

FtpLocalFile::FtpLocalFile() : m_file(nullptr), m_append(false), m_existed(false), m_written(0) {}

FtpLocalFile::~FtpLocalFile()
{
    LogNull nolog;
    discard(false, nolog);
}

bool FtpLocalFile::open(const char* path, bool append, bool& notPermitted, LogBase& log)
{
    notPermitted = false;
    m_path.setString(path ? path : "");
    m_append = append;
    m_existed = FileSys::fileExistsUtf8(m_path.getString(), nullptr);
    m_written = 0;
    errno = 0;
    if (append) {
        m_file = OutputFile::openForAppendUtf8(m_path.getString(), log);
    }
    else {
        // A hidden name in the same directory, so that the rename stays on
        // one file system.
        StringBuffer dir(m_path), base(m_path);
        base.stripDirectory();
        dir.shorten(base.getSize());
        if (base.getSize() > 200)
            base.shorten(base.getSize() - 200);
        DataBuffer rnd;
        if (!VornRand::randomBytes2(8, rnd, log))
            return false;
        m_temp.setString(dir);
        m_temp.append(".vorn-");
        m_temp.appendHexDataNoWS(rnd.getData2(), rnd.getSize(), false);
        m_temp.appendChar('-');
        m_temp.append(base);
        m_file = OutputFile::createFileUtf8(m_temp.getString(), log);
        if (!m_file)
            m_temp.clear();
    }
    if (!m_file) {
        notPermitted = errno == EACCES || errno == EPERM;
        return false;
    }
    return true;
}

bool FtpLocalFile::_writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    if (!m_file)
        return false;
    if (!m_file->writeBytes(data, n, pm, log))
        return false;
    m_written += n;
    return true;
}

bool FtpLocalFile::resetOutput(LogBase& log)
{
    if (!m_file || m_append)
        return false;
    m_written = 0;
    return m_file->resetOutput(log);
}

bool FtpLocalFile::commit(LogBase& log)
{
    if (!m_file)
        return false;
    delete m_file;
    m_file = nullptr;
    if (m_append)
        return true;
    bool ok = FileSys::moveFileUtf8(m_temp.getString(), m_path.getString(), &log);
    if (!ok) {
        log.LogError("Failed to put the downloaded file in place.");
        FileSys::deleteFileUtf8(m_temp.getString(), nullptr);
    }
    m_temp.clear();
    return ok;
}

void FtpLocalFile::discard(bool keepPartial, LogBase& log)
{
    if (!m_file)
        return;
    delete m_file;
    m_file = nullptr;
    if (m_append)
        return;
    if (keepPartial && !m_existed && m_written > 0 &&
        FileSys::moveFileUtf8(m_temp.getString(), m_path.getString(), &log))
        log.LogInfo("The partial download is kept for a later resume.");
    else
        FileSys::deleteFileUtf8(m_temp.getString(), nullptr);
    m_temp.clear();
}

FtpCountingSource::FtpCountingSource(DataSource& inner, std::atomic<int64_t>& bytes, std::atomic<uint32_t>& rate,
                                     std::atomic<uint32_t>& percent, int64_t total, bool allowDirect)
    : m_inner(inner), m_bytes(bytes), m_rate(rate), m_percent(percent), m_total(total), m_count(0),
      m_start(Psdk::getTickCount()), m_allowDirect(allowDirect)
{
    m_rate.store(0);
}

void FtpCountingSource::count(long long n)
{
    m_count += n;
    m_bytes.store(m_count, std::memory_order_relaxed);
    uint32_t elapsed = Psdk::getTickCount() - m_start;
    if (elapsed > 0)
        m_rate.store((uint32_t)((double)m_count / (double)elapsed * 1000.0), std::memory_order_relaxed);
    if (m_total > 0) {
        int64_t pct = (int64_t)((double)m_count * 100.0 / (double)m_total);
        m_percent.store((uint32_t)(pct > 100 ? 100 : pct), std::memory_order_relaxed);
    }
    else
        m_percent.store(0, std::memory_order_relaxed);
}

bool FtpCountingSource::_readSource(char* buf, unsigned int max, unsigned int& got, bool& eof, ProgressMonitor*,
                                    LogBase& log)
{
    if (!m_inner.readSource2(buf, max, got, eof, nullptr, log))
        return false;
    count(got);
    return true;
}

bool FtpCountingSource::_directFile(int& fd, long long& offset)
{
    return m_allowDirect && m_inner.directFile(fd, offset);
}

bool FtpCountingSource::_directConsumed(long long n, bool atEnd, LogBase& log)
{
    if (!m_inner.directConsumed(n, atEnd, log))
        return false;
    count(n);
    return true;
}
