#include "io/OutputDataBuffer.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/OutputFile.h"

OutputDataBuffer::OutputDataBuffer()
    : m_target(nullptr),
      m_writeIndex(0),
      m_positionBase(0),
      m_allocFailed(false),
      m_rerouteThreshold(0),
      m_rerouted(false),
      m_reroutedFile(nullptr),
      m_rerouteFailed(false)
{
    m_outputKind = 1;
}

OutputDataBuffer::OutputDataBuffer(DataBuffer* db) : OutputDataBuffer()
{
    if (db && db->checkValidityDb()) {
        m_target = db;
        m_writeIndex = db->getSize();
    }
}

OutputDataBuffer::~OutputDataBuffer()
{
    delete m_reroutedFile;
    m_reroutedFile = nullptr;
}

DataBuffer* OutputDataBuffer::validTarget()
{
    if (m_target && !m_target->checkValidityDb())
        m_target = nullptr;
    return m_target;
}

void OutputDataBuffer::setReroute(unsigned int threshold, const char* pathUtf8)
{
    m_rerouteThreshold = threshold;
    m_reroutePath.clear();
    if (pathUtf8)
        m_reroutePath.setFromUtf8(pathUtf8);
}

void OutputDataBuffer::closeRerouted()
{
    delete m_reroutedFile;
    m_reroutedFile = nullptr;
    m_rerouted = false;
    m_rerouteFailed = false;
    m_reroutePath.clear();
}

DataBuffer* OutputDataBuffer::getBuffer_BECAREFUL()
{
    return validTarget();
}

void OutputDataBuffer::setBuffer_BECAREFUL(DataBuffer* db)
{
    if (db && !db->checkValidityDb())
        return;
    m_target = db;
    // Like the constructor: writes go after what the new buffer holds.
    m_writeIndex = db ? db->getSize() : 0;
}

bool OutputDataBuffer::ensureBuffer(unsigned int n)
{
    DataBuffer* db = validTarget();
    if (!db)
        return true;
    return db->ensureBuffer(n);
}

bool OutputDataBuffer::getDataAlreadyWritten(DataBuffer& out)
{
    DataBuffer* db = validTarget();
    if (!db)
        return true;
    return out.append(*db);
}

// Moves what is in memory to the new file, then writes data there at the
// current write position.
bool OutputDataBuffer::rerouteToFile(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    DataBuffer* db = m_target;
    if (db->getSize() > 0 &&
        !m_reroutedFile->_writeBytes(reinterpret_cast<const char*>(db->getData2()), db->getSize(), pm, log)) {
        delete m_reroutedFile;
        m_reroutedFile = nullptr;
        m_rerouteFailed = true;
        return false;
    }
    // A seek before this write must still place the bytes where it said.
    if (m_writeIndex != db->getSize() && !m_reroutedFile->fseekAbsolute64(m_writeIndex, log)) {
        delete m_reroutedFile;
        m_reroutedFile = nullptr;
        m_rerouteFailed = true;
        return false;
    }
    db->clearWithDeallocate();
    m_rerouted = true;
    return m_reroutedFile->_writeBytes(data, n, pm, log);
}

bool OutputDataBuffer::_writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    if (!data || n == 0)
        return true;
    if (m_rerouted)
        return m_reroutedFile ? m_reroutedFile->_writeBytes(data, n, pm, log) : false;
    if (m_allocFailed || !m_target)
        return false;
    DataBuffer* db = validTarget();
    if (!db)
        return false;

    unsigned long long need = (unsigned long long)n + m_writeIndex + 8;
    if (m_rerouteThreshold != 0 && !m_reroutePath.isEmpty() && !m_rerouteFailed &&
        need > m_rerouteThreshold) {
        log.LogInfo("Rerouting in-memory output to file because of size.");
        log.LogDataInt64("rerouteSize", (long long)need);
        m_reroutedFile = OutputFile::createFileUtf8(m_reroutePath.getUtf8(), log);
        if (m_reroutedFile)
            return rerouteToFile(data, n, pm, log);
        m_rerouteFailed = true;
    }

    // Sizes are 32-bit: a result that cannot fit is refused like a failed
    // allocation.
    unsigned long long grow = need + need / 2;
    if (grow > 0xFFFFFFFFull)
        grow = 0xFFFFFFFFull;
    bool ok = need <= 0xFFFFFFFFull;
    if (ok && db->getBufSize() < need)
        ok = db->ensureBuffer((unsigned int)grow);
    // A borrowed block must be copied before it is written into.
    if (ok && db->isBorrowed())
        ok = db->ensureBuffer((unsigned int)need);
    if (!ok) {
        log.LogError("Failed to allocate memory for output data buffer.");
        log.LogDataInt64("ensureSz0", (long long)need);
        log.LogDataInt64("ensureSz", (long long)grow);
        log.LogDataUint32("m_idx", m_writeIndex);
        log.LogDataUint32("size", n);
        m_allocFailed = true;
        return false;
    }

    unsigned int size = db->getSize();
    if (m_writeIndex < size) {
        unsigned char* p = db->getData2();
        if (!p) {
            m_allocFailed = true;
            return false;
        }
        std::memcpy(p + m_writeIndex, data, n);
        if (m_writeIndex + n > size)
            db->setDataSize_CAUTION(m_writeIndex + n);
    } else {
        if (m_writeIndex > size && !db->appendCharN(0, m_writeIndex - size)) {
            m_allocFailed = true;
            return false;
        }
        if (!db->append(data, n)) {
            m_allocFailed = true;
            return false;
        }
    }
    m_writeIndex += n;
    return true;
}

unsigned char* OutputDataBuffer::_directRoom(unsigned long long n, const void* avoid)
{
    if (m_rerouted || m_allocFailed || m_rerouteThreshold != 0)
        return nullptr;
    DataBuffer* db = validTarget();
    if (!db || m_writeIndex != db->getSize())
        return nullptr;
    const unsigned char* block = db->getData2();
    const unsigned char* a = static_cast<const unsigned char*>(avoid);
    if (block && a && a >= block && a < block + db->getBufSize())
        return nullptr;
    const unsigned long long need = n + m_writeIndex;
    if (need > 0xFFFFFFFFull)
        return nullptr;
    if ((db->getBufSize() < need || db->isBorrowed()) && !db->ensureBuffer(static_cast<unsigned int>(need)))
        return nullptr;
    return db->getData2() ? db->getData2() + m_writeIndex : nullptr;
}

void OutputDataBuffer::_directCommit(unsigned int n)
{
    DataBuffer* db = validTarget();
    if (!db)
        return;
    db->setDataSize_CAUTION(m_writeIndex + n);
    m_writeIndex += n;
}

bool OutputDataBuffer::seekToEnd(LogBase& log)
{
    if (m_rerouted)
        return m_reroutedFile ? m_reroutedFile->seekToEnd(log) : false;
    DataBuffer* db = validTarget();
    if (!db)
        return false;
    m_writeIndex = db->getSize();
    return true;
}

void OutputDataBuffer::setPositionsFromHere()
{
    DataBuffer* db = validTarget();
    m_positionBase = db ? db->getSize() : 0;
}

bool OutputDataBuffer::fseekAbsolute64(long long pos, LogBase& log)
{
    if (m_rerouted)
        return m_reroutedFile ? m_reroutedFile->fseekAbsolute64(pos, log) : false;
    pos += m_positionBase;
    if (m_allocFailed || pos < 0 || pos > 0xFFFFFFFFLL)
        return false;
    DataBuffer* db = validTarget();
    if (!db)
        return false;
    m_writeIndex = (unsigned int)pos;
    if (m_writeIndex >= db->getSize() && m_writeIndex < 0xFFFFFFFFu)
        db->ensureBuffer(m_writeIndex + 1);
    return true;
}

long long OutputDataBuffer::ftell64()
{
    if (m_rerouted)
        return m_reroutedFile ? m_reroutedFile->ftell64() : 0;
    if (!validTarget())
        return 0;
    return m_writeIndex >= m_positionBase ? m_writeIndex - m_positionBase : 0;
}

bool OutputDataBuffer::resetOutput(LogBase& log)
{
    if (m_rerouted)
        return m_reroutedFile ? m_reroutedFile->resetOutput(log) : false;
    m_writeIndex = 0;
    DataBuffer* db = validTarget();
    if (db)
        db->clear();
    return true;
}
