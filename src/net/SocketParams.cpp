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
      m_sndBufHint(0),
      m_lineTooLong(false),
      m_hasDeadline(false),
      m_deadlineTick(0),
      m_deadlineMs(0)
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
    m_lineTooLong = false;
}

void SocketParams::startDeadline(uint32_t ms)
{
    m_hasDeadline = ms != 0;
    m_deadlineMs = ms;
    m_deadlineTick = ProgressMonitor::tickNow() + ms;
}

void SocketParams::copyDeadline(const SocketParams& other)
{
    m_hasDeadline = other.m_hasDeadline;
    m_deadlineTick = other.m_deadlineTick;
    m_deadlineMs = other.m_deadlineMs;
}

bool SocketParams::deadlinePassed() const
{
    // Signed distance: the tick counter wraps.
    return m_hasDeadline && (int32_t)(ProgressMonitor::tickNow() - m_deadlineTick) >= 0;
}

uint32_t SocketParams::clampWait(uint32_t waitMs) const
{
    if (!m_hasDeadline)
        return waitMs;
    int32_t left = (int32_t)(m_deadlineTick - ProgressMonitor::tickNow());
    if (left <= 0)
        return 1;
    if (waitMs == 0 || (uint32_t)left < waitMs)
        return (uint32_t)left;
    return waitMs;
}

bool SocketParams::hasNonTimeoutError() const
{
    return m_aborted || m_fatalError || m_connectionClosed || m_lookupFailed || m_lineTooLong;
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
    if (m_lineTooLong)
        log.LogData(tag, "Received line too long.");
    if (m_sshChannelEof)
        log.LogData(tag, "SSH channel EOF.");
    if (m_sshChannelClosed)
        log.LogData(tag, "SSH channel closed.");
}
