#include "net/LoggedSocket2.h"

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"
#include "io/OutputDataBuffer.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"

LoggedSocket2::LoggedSocket2() : m_connection(nullptr), m_direction(kNone), m_sessionLogging(false) {}

LoggedSocket2::~LoggedSocket2() { release(); }

void LoggedSocket2::release()
{
    if (m_connection) {
        m_connection->decRefCount();
        m_connection = nullptr;
    }
}

void LoggedSocket2::setSessionLogPath(const char* path)
{
    m_sessionLogPath.setFromUtf8(path);
    m_sessionLogging = !m_sessionLogPath.isEmpty();
}

void LoggedSocket2::logSocketData(const unsigned char* bytes, uint32_t n)
{
    if (!m_sessionLogging || n == 0)
        return;
    FileSys::appendFileX(m_sessionLogPath, reinterpret_cast<const char*>(bytes), n, nullptr);
}

void LoggedSocket2::delim(uint32_t which, const char* text)
{
    if (!m_sessionLogging || m_direction == which)
        return;
    m_direction = which;
    StringBuffer t(text);
    FileSys::appendFileX(m_sessionLogPath, t.getString(), t.getSize(), nullptr);
}

void LoggedSocket2::outputSendingDelim() { delim(kSending, "\r\n---- Sending ----\r\n"); }
void LoggedSocket2::outputReceivingDelim() { delim(kReceived, "\r\n---- Received ----\r\n"); }
void LoggedSocket2::outputNotConnectedDelim() { delim(kNotConnected, "\r\n---- Not Connected ----\r\n"); }

bool LoggedSocket2::socket2Connect(const char* host, int port, bool useTls, _clsTls& options,
                                   uint32_t idleTimeoutMs, SocketParams& sp, LogBase& log)
{
    release();
    Socket2* s = Socket2::createNewSocket2(0);
    if (!s)
        return false;
    s->incRefCount();
    m_connection = s;
    if (!s->socket2Connect(host, port, useTls, options, idleTimeoutMs, sp, log)) {
        release();
        return false;
    }
    return true;
}

bool LoggedSocket2::sendBytes(const unsigned char* data, uint32_t n, uint32_t packetSize, uint32_t timeoutMs,
                              LogBase& log, SocketParams& sp, const StringBuffer* shown)
{
    if (n == 0)
        return true;
    if (!m_connection)
        return false;
    if (m_connection->SendBytes2(data, n, packetSize, timeoutMs, log, sp)) {
        outputSendingDelim();
        if (shown)
            logSocketData(reinterpret_cast<const unsigned char*>(shown->getString()), shown->getSize());
        else
            logSocketData(data, n);
        return true;
    }
    if (m_connection->isSock2Connected(true, log))
        return false;
    release();
    outputNotConnectedDelim();
    return false;
}

bool LoggedSocket2::sendString(const StringBuffer& text, uint32_t packetSize, uint32_t timeoutMs, LogBase& log,
                               SocketParams& sp, const StringBuffer* shown)
{
    return sendBytes(reinterpret_cast<const unsigned char*>(text.getString()), text.getSize(), packetSize, timeoutMs,
                     log, sp, shown);
}

bool LoggedSocket2::_writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    if (n == 0)
        return true;
    if (!m_connection)
        return false;
    outputSendingDelim();
    logSocketData(reinterpret_cast<const unsigned char*>(data), n);
    return m_connection->_writeBytes(data, n, pm, log);
}

bool LoggedSocket2::sendFile(XString& path, uint32_t, uint32_t, LogBase& log, SocketParams& sp)
{
    LogContextExitor ctx(log, "sendFile");
    log.LogDataX("filePath", path);
    if (!m_connection) {
        log.LogError("no socket connection.");
        return false;
    }
    FileDataSource src;
    if (!src.openDataSourceFile(path, log))
        return false;
    long long copied = 0;
    return src.copyToOutput(*m_connection, copied, sp.m_progressMonitor, log);
}

bool LoggedSocket2::readUntilMatch(const char* match, const char* match2, DataBuffer& out, uint32_t timeoutMs,
                                   SocketParams& sp, LogBase& log)
{
    out.clear();
    if (!m_connection)
        return false;
    if (m_connection->receiveUntilMatchDb(match, match2, out, timeoutMs, sp, log)) {
        outputReceivingDelim();
        logSocketData(out.getData2(), out.getSize());
        return true;
    }
    if (sp.m_connectionClosed)
        outputNotConnectedDelim();
    return false;
}

bool LoggedSocket2::readNToOutput(int64_t count, Output& out, bool discard, bool endAtClose, uint32_t timeoutMs,
                                  SocketParams& sp, LogBase& log)
{
    sp.initFlags();
    if (count <= 0)
        return true;
    outputReceivingDelim();
    if (m_connection && m_connection->getRumAlreadyBufferedSize() > 0) {
        DataBuffer* ra = m_connection->rumGetBuffer();
        uint32_t n = ra->getSize() < (uint64_t)count ? ra->getSize() : (uint32_t)count;
        if (!discard && !out.writeUBytes(ra->getData2(), n, sp.m_progressMonitor, log)) {
            log.LogError("Failed to send bytes to the output.");
            return false;
        }
        logSocketData(ra->getData2(), n);
        if ((int64_t)n == count) {
            ra->removeHead(n);
            return true;
        }
        ra->clear();
        count -= n;
    }
    bool lost = false;
    while (count > 0) {
        if (!m_connection)
            return false;
        uint32_t want = count < 4096 ? (uint32_t)count : 4096u;
        DataBuffer piece;
        bool ok = m_connection->receiveAtLeastNBytes(piece, want, want, timeoutMs, sp, log);
        if (!ok) {
            sp.logSocketResults("readNToOutput", log);
            if (!m_connection->isSock2Connected(true, log)) {
                release();
                outputNotConnectedDelim();
                lost = true;
            }
            if (sp.m_aborted)
                return false;
        }
        if ((int64_t)piece.getSize() >= count) {
            uint32_t n = (uint32_t)count;
            bool wrote = discard || out.writeUBytes(piece.getData2(), n, sp.m_progressMonitor, log);
            logSocketData(piece.getData2(), n);
            if (piece.getSize() > n && m_connection)
                m_connection->addRumBuffered(piece.getData2() + n, piece.getSize() - n);
            if (!wrote) {
                log.LogError("Failed to send received bytes to the output. (2)");
                return false;
            }
            return true;
        }
        bool wrote = discard || out.writeUBytes(piece.getData2(), piece.getSize(), sp.m_progressMonitor, log);
        logSocketData(piece.getData2(), piece.getSize());
        count -= piece.getSize();
        if (!wrote) {
            log.LogError("Failed to send received bytes to the output.");
            return false;
        }
        if (lost && endAtClose)
            return true;
        if (!ok)
            return false;
    }
    return true;
}

bool LoggedSocket2::readNToDb(int64_t count, DataBuffer& out, uint32_t timeoutMs, SocketParams& sp, LogBase& log)
{
    OutputDataBuffer sink(&out);
    return readNToOutput(count, sink, false, false, timeoutMs, sp, log);
}

bool LoggedSocket2::isConnectedAndWriteable(LogBase& log)
{
    if (!m_connection || !m_connection->isSock2Connected(true, log))
        return false;
    SocketParams sp(nullptr);
    return m_connection->waitWriteable(0, true, false, sp, log);
}

void LoggedSocket2::sockClose(bool forceClose, bool sendCloseNotify, uint32_t maxWaitMs, LogBase& log,
                              ProgressMonitor* pm)
{
    if (!m_connection)
        return;
    m_connection->sockClose(forceClose, sendCloseNotify, maxWaitMs, log, pm);
    release();
}

void LoggedSocket2::put_IdleTimeoutMs(uint32_t ms)
{
    if (m_connection)
        m_connection->put_IdleTimeoutMs(ms);
}

void LoggedSocket2::setSoRcvBuf(uint32_t n, LogBase& log)
{
    if (m_connection)
        m_connection->setSoRcvBuf(n, log);
}

void LoggedSocket2::setSoSndBuf(uint32_t n, LogBase& log)
{
    if (m_connection)
        m_connection->setSoSndBuf(n, log);
}

bool LoggedSocket2::SetKeepAlive(bool on, LogBase& log)
{
    return m_connection ? m_connection->SetKeepAlive(on, log) : true;
}

void LoggedSocket2::put_EnablePerf(bool on)
{
    if (m_connection)
        m_connection->put_EnablePerf(on);
}

void LoggedSocket2::logSocketOptions(LogBase& log)
{
    if (m_connection)
        m_connection->logSocketOptions(log);
}

void LoggedSocket2::beginPerformanceChunk(bool receiving, LogBase& log)
{
    if (m_connection)
        m_connection->beginPerformanceChunk(receiving, log);
}

void LoggedSocket2::endPerformanceChunk(bool receiving, ProgressMonitor* pm, LogBase& log)
{
    if (m_connection)
        m_connection->endPerformanceChunk(receiving, pm, log);
}
