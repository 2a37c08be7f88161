#include "io/DataSource.h"

#include <new>

#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/DataTransform.h"
#include "io/Output.h"

namespace {

// The heap work buffer of one bulk call; null when memory is short.
struct ChunkBuffer {
    explicit ChunkBuffer(unsigned int n) : p(new (std::nothrow) char[n]) {}
    ~ChunkBuffer() { delete[] p; }
    ChunkBuffer(const ChunkBuffer&) = delete;
    ChunkBuffer& operator=(const ChunkBuffer&) = delete;
    char* p;
};

}  // namespace

DataSource::DataSource()
    : m_decoder(nullptr),
      m_byteCount(0),
      m_sourceKind(0),
      m_computeCrc(false),
      m_consumeProgress(false)
{
    m_runningCrc.beginStream();
}

DataSource::~DataSource()
{
    delete m_decoder;
    m_decoder = nullptr;
}

// ---------------------------------------------------------------------------
// base slots: an empty source

void DataSource::_disposeSrc() {}

bool DataSource::_readSource(char*, unsigned int, unsigned int& got, bool& eof, ProgressMonitor*, LogBase&)
{
    got = 0;
    eof = true;
    return true;
}

bool DataSource::_endOfStream()
{
    return true;
}

bool DataSource::_fseekAbsolute64(long long, LogBase&)
{
    return false;
}

bool DataSource::_fseekRelative64(long long, LogBase&)
{
    return false;
}

long long DataSource::_getCurIdx64()
{
    return 0;
}

void DataSource::_rewindDataSource() {}

bool DataSource::_scanForLong(unsigned int, LogBase&)
{
    return false;
}

bool DataSource::_discard64(long long n, ProgressMonitor* pm, LogBase& log)
{
    if (n <= 0)
        return true;
    ChunkBuffer buf(kCopyChunk);
    if (!buf.p)
        return false;
    while (n > 0 && !_endOfStream()) {
        unsigned int want = n > kCopyChunk ? kCopyChunk : (unsigned int)n;
        unsigned int got = 0;
        bool eof = false;
        if (!_readSource(buf.p, want, got, eof, pm, log))
            return false;
        n -= got;
        // A short read is normal for stream sources; only a read that brings
        // nothing ends the loop early.
        if (got == 0)
            return _endOfStream() || eof;
    }
    return true;
}

bool DataSource::_directFile(int&, long long&)
{
    return false;
}

bool DataSource::_directConsumed(long long, bool, LogBase&)
{
    return false;
}

bool DataSource::_memoryRest(const unsigned char*&, unsigned long long&)
{
    return false;
}

void DataSource::_skipMemory(unsigned long long) {}

bool DataSource::peekMemoryRest(const unsigned char*& p, unsigned long long& n)
{
    p = nullptr;
    n = 0;
    if (m_decoder)
        return false;
    return _memoryRest(p, n);
}

bool DataSource::takeMemoryRest(unsigned long long n, ProgressMonitor* pm, LogBase& log)
{
    const unsigned char* p = nullptr;
    unsigned long long left = 0;
    if (!peekMemoryRest(p, left))
        return false;
    if (n > left)
        n = left;
    _skipMemory(n);
    m_byteCount += static_cast<long long>(n);
    if (m_computeCrc) {
        // The register takes 32-bit lengths.
        const unsigned long long kPiece = 1ull << 30;
        for (unsigned long long done = 0; done < n;) {
            unsigned long long k = n - done < kPiece ? n - done : kPiece;
            m_runningCrc.moreData(p + done, static_cast<unsigned int>(k));
            done += k;
        }
    }
    if (pm && n > 0) {
        bool aborted = m_consumeProgress ? pm->consumeProgress(static_cast<long long>(n), log) : pm->abortCheck();
        if (aborted) {
            log.LogError("Source read aborted by application callback.");
            return false;
        }
    }
    return true;
}

bool DataSource::directFile(int& fd, long long& offset)
{
    if (m_computeCrc || m_decoder || m_consumeProgress)
        return false;
    return _directFile(fd, offset);
}

bool DataSource::directConsumed(long long n, bool atEnd, LogBase& log)
{
    if (!_directConsumed(n, atEnd, log))
        return false;
    m_byteCount += n;
    return true;
}

// ---------------------------------------------------------------------------
// delivery

void DataSource::setDecoder(DataTransform* d)
{
    if (m_decoder && m_decoder != d)
        delete m_decoder;
    m_decoder = d;
}

void DataSource::deliver(char* buf, unsigned int got, LogBase& log)
{
    m_byteCount += got;
    unsigned char* u = reinterpret_cast<unsigned char*>(buf);
    if (m_computeCrc)
        m_runningCrc.moreData(u, got);
    if (m_decoder) {
        // The decoder never changes the byte count, so a failure has
        // nothing to undo; the consumer sees what it produced.
        m_decoder->_transformDecode(u, got, log);
    }
}

bool DataSource::reportProgress(unsigned int got, ProgressMonitor* pm, LogBase& log)
{
    if (!pm)
        return false;
    return m_consumeProgress ? pm->consumeProgress(got, log) : pm->abortCheck();
}

bool DataSource::readSource2(char* buf, unsigned int max, unsigned int& got, bool& eof,
                             ProgressMonitor* pm, LogBase& log)
{
    got = 0;
    eof = false;
    if (!_readSource(buf, max, got, eof, pm, log))
        return false;
    if (got == 0)
        return true;
    deliver(buf, got, log);
    if (reportProgress(got, pm, log)) {
        log.LogError("Source read aborted by application callback.");
        return false;
    }
    return true;
}

bool DataSource::readSource(char* buf, unsigned int max, unsigned int& got, ProgressMonitor* pm, LogBase& log)
{
    bool eof = false;
    return readSource2(buf, max, got, eof, pm, log);
}

unsigned int DataSource::readBytes(char* buf, unsigned int max, ProgressMonitor* pm, LogBase& log)
{
    unsigned int got = 0;
    bool eof = false;
    if (!_readSource(buf, max, got, eof, pm, log))
        return got;
    if (got == 0)
        return 0;
    deliver(buf, got, log);
    if (reportProgress(got, pm, log)) {
        log.LogError("Read source bytes aborted by application callback.");
        return 0;
    }
    return got;
}

int DataSource::getChar(ProgressMonitor* pm, LogBase& log)
{
    char c = 0;
    unsigned int got = 0;
    bool eof = false;
    if (!_readSource(&c, 1, got, eof, pm, log) || got == 0)
        return -1;
    deliver(&c, 1, log);
    return (unsigned char)c;
}

// ---------------------------------------------------------------------------
// bulk copies

bool DataSource::copyToOutput(Output& out, long long& copied, ProgressMonitor* pm, LogBase& log)
{
    copied = 0;
    ChunkBuffer buf(kCopyChunk);
    if (!buf.p)
        return false;
    if (_endOfStream())
        return true;
    for (;;) {
        unsigned int got = 0;
        bool eof = false;
        if (!_readSource(buf.p, kCopyChunk, got, eof, pm, log)) {
            log.LogError("Failed to read more from data source.");
            return false;
        }
        if (got > 0) {
            copied += got;
            deliver(buf.p, got, log);
            if (!out.writeBytes(buf.p, got, pm, log)) {
                log.LogError("Failed to write data to output.");
                return false;
            }
            if (reportProgress(got, pm, log)) {
                log.LogError("Copy-to-output aborted in application event callback.");
                return false;
            }
        }
        if (_endOfStream())
            return true;
        // A source that reports neither bytes nor its end would spin here.
        if (got == 0 && eof)
            return true;
    }
}

bool DataSource::copyNToOutput(Output& out, long long n, ProgressMonitor* pm, LogBase& log)
{
    if (n <= 0)
        return true;
    ChunkBuffer buf(kCopyChunk);
    if (!buf.p)
        return false;
    return copyNToOutput2(out, n, buf.p, kCopyChunk, pm, log);
}

bool DataSource::copyNToOutput2(Output& out, long long n, char* buf, unsigned int bufSize,
                                ProgressMonitor* pm, LogBase& log)
{
    if (n <= 0 || !buf || bufSize == 0)
        return true;
    static const char* const kShort = "Data source did not contain the full amount expected.";
    long long remaining = n;
    while (remaining > 0) {
        unsigned int chunk = remaining < (long long)bufSize ? (unsigned int)remaining : bufSize;
        unsigned int got = 0;
        for (;;) {
            if (_endOfStream()) {
                log.LogError(kShort);
                return false;
            }
            bool eof = false;
            if (!_readSource(buf, chunk, got, eof, pm, log)) {
                log.LogError(kShort);
                return false;
            }
            if (got > 0)
                break;
            // Nothing came and the source claims more: it would never end.
            if (eof) {
                log.LogError(kShort);
                return false;
            }
        }
        deliver(buf, got, log);
        remaining -= got;
        if (!out.writeBytes(buf, got, pm, log)) {
            log.LogError("Failed to write data to output.");
            if (remaining > 0)
                log.LogError(kShort);
            return false;
        }
        if (reportProgress(got, pm, log)) {
            log.LogError("Input aborted by application callback.");
            if (remaining > 0)
                log.LogError(kShort);
            return false;
        }
    }
    return true;
}

bool DataSource::scanForCrc(unsigned int& crc, long long& count, ProgressMonitor* pm, LogBase& log)
{
    crc = 0;
    count = 0;
    ChunkBuffer buf(kCopyChunk);
    if (!buf.p)
        return false;
    ZipCRC z;
    z.beginStream();
    long long total = 0;
    while (!_endOfStream()) {
        unsigned int got = 0;
        bool eof = false;
        if (!_readSource(buf.p, kCopyChunk, got, eof, pm, log))
            return false;
        if (pm && pm->get_Aborted()) {
            // The bytes of the read that met the abort are not included.
            crc = z.endStream();
            count = total;
            return true;
        }
        z.moreData(reinterpret_cast<const unsigned char*>(buf.p), got);
        total += got;
        if (got == 0 && eof)
            break;
    }
    crc = z.endStream();
    count = total;
    return true;
}
