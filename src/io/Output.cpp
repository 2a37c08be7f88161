#include "io/Output.h"

#include <cstring>

#include "compress/Adler32.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "frame/PerformanceMon.h"
#include "frame/ProgressMonitor.h"
#include "io/DataTransform.h"

Output::Output()
    : m_encoder(nullptr),
      m_outputKind(0),
      m_failed(false),
      m_byteCount(0),
      m_computeAdler(false),
      m_adler(1),
      m_consumeProgress(false),
      m_startTick(0),
      m_rateOut(nullptr),
      m_bytesOut(nullptr),
      m_perfMon(nullptr),
      m_directRoom(nullptr),
      m_expectedTotal(0),
      m_percentOut(nullptr)
{
}

Output::~Output()
{
    // The rate-meter targets belong to the code running the transfer.
    m_rateOut = nullptr;
    m_bytesOut = nullptr;
    m_perfMon = nullptr;
    m_percentOut = nullptr;
    m_expectedTotal = 0;
    delete m_encoder;
    m_encoder = nullptr;
}

bool Output::_writeBytes(const char*, unsigned int, ProgressMonitor*, LogBase&)
{
    return true;
}

bool Output::seekToEnd(LogBase&)
{
    return true;
}

bool Output::fseekAbsolute64(long long, LogBase&)
{
    return true;
}

long long Output::ftell64()
{
    return 0;
}

bool Output::resetOutput(LogBase&)
{
    return true;
}

unsigned char* Output::_directRoom(unsigned long long, const void*)
{
    return nullptr;
}

void Output::_directCommit(unsigned int) {}

unsigned char* Output::directRoom(unsigned long long n, const void* avoid)
{
    m_directRoom = m_encoder || m_failed ? nullptr : _directRoom(n, avoid);
    return m_directRoom;
}

bool Output::directWritten(unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    if (!m_directRoom)
        return false;
    beforeWrite(m_directRoom, n, pm, log);
    _directCommit(n);
    m_directRoom = nullptr;
    return afterWrite(n, pm, log);
}

void Output::beforeWrite(const unsigned char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    rtPerfMonUpdate(n, pm, log);
    if (m_computeAdler)
        m_adler = Adler32::update_adler32(m_adler, data, n);
}

bool Output::afterWrite(unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    m_byteCount += n;
    if (pm) {
        bool aborted = m_consumeProgress ? pm->consumeProgress(n, log) : pm->abortCheck();
        if (aborted) {
            log.LogError("Output aborted by application callback.");
            m_failed = true;
            return false;
        }
    }
    return true;
}

void Output::setEncoder(DataTransform* e)
{
    if (m_encoder && m_encoder != e)
        delete m_encoder;
    m_encoder = e;
}

bool Output::writeEncodedBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    beforeWrite(reinterpret_cast<const unsigned char*>(data), n, pm, log);
    if (!_writeBytes(data, n, pm, log)) {
        m_failed = true;
        return false;
    }
    return afterWrite(n, pm, log);
}

bool Output::writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    if (!data || n == 0)
        return true;
    if (!m_encoder)
        return writeEncodedBytes(data, n, pm, log);

    // The encoder works in place, so each piece is copied first.
    unsigned char chunk[kEncodeChunk];
    unsigned int done = 0;
    while (done < n) {
        unsigned int k = n - done;
        if (k > kEncodeChunk)
            k = kEncodeChunk;
        std::memcpy(chunk, data + done, k);
        if (!m_encoder->_transformEncode(chunk, k, log))
            return false;
        if (!writeEncodedBytes(reinterpret_cast<const char*>(chunk), k, pm, log))
            return false;
        done += k;
        if (pm && pm->get_Aborted()) {
            m_failed = true;
            return false;
        }
    }
    return true;
}

bool Output::writeUBytes(const unsigned char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    return writeBytes(reinterpret_cast<const char*>(data), n, pm, log);
}

bool Output::writeString(const char* s, ProgressMonitor* pm, LogBase& log)
{
    if (!s)
        return true;
    size_t len = std::strlen(s);
    // A string longer than 4 GB goes in 32-bit pieces.
    while (len > 0) {
        unsigned int k = len > 0xFFFF0000u ? 0xFFFF0000u : (unsigned int)len;
        if (!writeBytes(s, k, pm, log))
            return false;
        s += k;
        len -= k;
    }
    return true;
}

bool Output::writeStringN(const char* s, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    if (!s || n == 0)
        return true;
    return writeBytes(s, n, pm, log);
}

bool Output::writeSb(const StringBuffer& sb, ProgressMonitor* pm, LogBase& log)
{
    if (sb.getSize() == 0)
        return true;
    return writeBytes(sb.getString(), sb.getSize(), pm, log);
}

bool Output::writeDb(const DataBuffer& db, ProgressMonitor* pm, LogBase& log)
{
    if (db.getSize() == 0 || !db.getData2())
        return true;
    return writeBytes(reinterpret_cast<const char*>(db.getData2()), db.getSize(), pm, log);
}

bool Output::writeSmall(const unsigned char* bytes, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    unsigned char b[8];
    std::memcpy(b, bytes, n);
    if (m_encoder && !m_encoder->_transformEncode(b, n, log))
        return false;
    beforeWrite(b, n, pm, log);
    if (!_writeBytes(reinterpret_cast<const char*>(b), n, nullptr, log)) {
        m_failed = true;
        return false;
    }
    m_byteCount += n;
    return true;
}

bool Output::writeLittleEndianUInt16(unsigned short v, ProgressMonitor* pm, LogBase& log)
{
    unsigned char b[2] = {(unsigned char)(v & 0xFF), (unsigned char)(v >> 8)};
    return writeSmall(b, 2, pm, log);
}

bool Output::writeLittleEndianUInt32(unsigned int v, ProgressMonitor* pm, LogBase& log)
{
    unsigned char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = (unsigned char)(v >> (8 * i));
    return writeSmall(b, 4, pm, log);
}

bool Output::writeLittleEndianInt64(long long v, ProgressMonitor* pm, LogBase& log)
{
    unsigned long long u = (unsigned long long)v;
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = (unsigned char)(u >> (8 * i));
    return writeSmall(b, 8, pm, log);
}

int Output::putChar(int c, ProgressMonitor* pm, LogBase& log)
{
    // Through the encoder like every other write: a byte left unencoded
    // would corrupt an encrypted stream.
    unsigned char b = (unsigned char)c;
    if (!writeSmall(&b, 1, pm, log)) {
        m_failed = true;
        return -1;
    }
    return c;
}

void Output::rtPerfMonBegin(ProgressMonitor* pm, LogBase& log)
{
    m_startTick = Psdk::getTickCount();
    if (m_perfMon && pm)
        m_perfMon->beginPerformanceChunk(log);
    if (m_bytesOut)
        *m_bytesOut = 0;
    if (m_rateOut)
        *m_rateOut = 0;
    if (m_percentOut)
        *m_percentOut = 0;
}

void Output::rtPerfMonUpdate(unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    if (m_bytesOut)
        *m_bytesOut += n;
    if (m_perfMon && pm)
        m_perfMon->updatePerformance32(n, pm, log);
    if (m_bytesOut && m_rateOut) {
        uint32_t elapsed = Psdk::getTickCount() - m_startTick;
        if (elapsed > 0)
            *m_rateOut = (uint32_t)((double)*m_bytesOut / (double)elapsed * 1000.0);
    }
    if (m_percentOut) {
        if (m_expectedTotal >= 1) {
            uint64_t total = (uint64_t)m_expectedTotal;
            uint64_t bytes = m_bytesOut ? *m_bytesOut : m_byteCount + n;
            // Scaled down so that bytes * 100 stays far from overflowing.
            while (total > 1000000) {
                total /= 10;
                bytes /= 10;
            }
            uint64_t pct = bytes > 0xFFFFFFFFFFFFFFFFull / 100 ? 0xFFFFFFFFull : bytes * 100 / total;
            *m_percentOut = pct > 0xFFFFFFFFull ? 0xFFFFFFFFu : (uint32_t)pct;
        } else {
            *m_percentOut = 0;
        }
    }
}

void Output::rtPerfMonEnd(ProgressMonitor* pm, LogBase& log)
{
    if (m_perfMon && pm)
        m_perfMon->endPerformanceChunk(pm, log);
}
