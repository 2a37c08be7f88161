#include "net/SocketParams.h"

#include "frame/LogBase.h"

SocketParams::SocketParams(ProgressMonitor* monitor)
    : m_progressMonitor(monitor),
      m_timedOut(false),
      m_aborted(false),
      m_fatalError(false),
      m_connectionClosed(false),
      m_sshChannelClosed(false),
      m_sshChannelEof(false),
      m_lookupFailed(false)
{
}

SocketParams::~SocketParams()
{
    m_progressMonitor = nullptr;
    initFlags();
}

void SocketParams::initFlags()
{
    m_timedOut = false;
    m_aborted = false;
    m_fatalError = false;
    m_connectionClosed = false;
    m_sshChannelClosed = false;
    m_sshChannelEof = false;
    m_lookupFailed = false;
}

bool SocketParams::hasAnyError() const
{
    return m_timedOut || m_aborted || m_fatalError || m_connectionClosed || m_lookupFailed;
}

void SocketParams::logSocketResults(const char* tag, LogBase& log) const
{
    if (!tag)
        tag = "socketResult";
    if (m_timedOut)
        log.LogData(tag, "Socket operation timeout.");
    if (m_aborted)
        log.LogData(tag, "Socket operation aborted by application.");
    if (m_connectionClosed)
        log.LogData(tag, "Socket connection closed.");
    if (m_fatalError)
        log.LogData(tag, "Socket fatal error.");
    if (m_sshChannelEof)
        log.LogData(tag, "SSH channel EOF.");
    if (m_sshChannelClosed)
        log.LogData(tag, "SSH channel closed.");
}
