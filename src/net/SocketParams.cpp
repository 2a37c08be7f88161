#include "net/SocketParams.h"

#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"

SocketParams::SocketParams(ProgressMonitor* monitor)
    : m_progressMonitor(monitor),
      m_timedOut(false),
      m_aborted(false),
      m_fatalError(false),
      m_connectionClosed(false),
      m_sshChannelClosed(false),
      m_sshChannelEof(false),
      m_reuseTlsSession(false),
      m_tlsSessionToReuse(nullptr),
      m_socketErrorKind(kErrNone),
      m_connectFailReason(0),
      m_lookupFailed(false),
      m_engineFlag(false),
      m_noDelayHint(false),
      m_sndBufHint(0)
{
}

SocketParams::~SocketParams()
{
    m_progressMonitor = nullptr;
    m_tlsSessionToReuse = nullptr;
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
    m_socketErrorKind = kErrNone;
    m_connectFailReason = 0;
    m_lookupFailed = false;
}

bool SocketParams::hasNonTimeoutError() const
{
    return m_aborted || m_fatalError || m_connectionClosed || m_lookupFailed;
}

bool SocketParams::hasAnyError() const { return m_timedOut || hasNonTimeoutError(); }

bool SocketParams::hasOnlyTimeout() const { return m_timedOut && !hasNonTimeoutError(); }

bool SocketParams::spAbortCheck()
{
    return m_progressMonitor ? m_progressMonitor->abortCheck() : false;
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
