// Per-call state passed by reference through every socket operation: the
// call's progress monitor, the flags that say why an operation ended, the
// kind of the last socket error and the reason a connect failed.
#pragma once

#include <cstdint>

class LogBase;
class ProgressMonitor;
class TlsSessionInfo;

class SocketParams {
public:
    // The monitor may be null; every other field starts cleared.
    explicit SocketParams(ProgressMonitor* monitor);
    virtual ~SocketParams();

    // Clears the result flags, the error kind and the connect-fail reason;
    // the monitor, the TLS resumption request and the engines' hints stay.
    void initFlags();
    // Aborted, fatal error, peer close or failed lookup.
    bool hasNonTimeoutError() const;
    // A time-out or any of the above; the SSH channel flags do not count.
    bool hasAnyError() const;
    // A time-out and nothing of hasNonTimeoutError.
    bool hasOnlyTimeout() const;
    // The monitor's abortCheck; false without a monitor. Sets no flag.
    bool spAbortCheck();
    // One LogData entry named tag per set flag, the time-out first.
    void logSocketResults(const char* tag, LogBase& log) const;

    // One deadline for a whole phase of reads (a greeting, a proxy's reply),
    // so a peer trickling bytes cannot stretch it read by read. 0 ms sets
    // none. initFlags leaves it alone.
    void startDeadline(uint32_t ms);
    void clearDeadline() { m_hasDeadline = false; }
    bool hasDeadline() const { return m_hasDeadline; }
    uint32_t deadlineMs() const { return m_deadlineMs; }
    void copyDeadline(const SocketParams& other);
    // The budget of a phase before a session is up: the connect time-out
    // where one is set, else the read time-out.
    static uint32_t phaseBudgetMs(uint32_t connectTimeoutMs, uint32_t readTimeoutMs)
    {
        return connectTimeoutMs != 0 ? connectTimeoutMs : readTimeoutMs;
    }
    bool deadlinePassed() const;
    // waitMs (0 meaning the socket layer's longest wait) shortened to what
    // is left of the deadline; at least 1 while some time is left.
    uint32_t clampWait(uint32_t waitMs) const;

    // Values of m_socketErrorKind.
    enum { kErrNone = 0, kErrReset = 1, kErrAborted = 2, kErrWouldBlock = 3, kErrOther = 4 };

    ProgressMonitor* m_progressMonitor;
    bool m_timedOut;
    bool m_aborted;
    bool m_fatalError;
    bool m_connectionClosed;
    bool m_sshChannelClosed;
    bool m_sshChannelEof;
    // The next TLS client handshake made with this state resumes the session.
    bool m_reuseTlsSession;
    TlsSessionInfo* m_tlsSessionToReuse;
    uint32_t m_socketErrorKind;
    // Why the last connect failed; 0 when it did not (VornSocket::logConnectFailReason).
    uint32_t m_connectFailReason;
    // Host name resolution failed (always with connect-fail reason 2).
    bool m_lookupFailed;
    // Carried for the protocol engines; no socket layer reads them.
    bool m_engineFlag;
    bool m_noDelayHint;
    uint32_t m_sndBufHint;
    // A match read failed because the bytes passed its cap.
    bool m_lineTooLong;

private:
    bool m_hasDeadline;
    uint32_t m_deadlineTick;
    uint32_t m_deadlineMs;

    SocketParams(const SocketParams&) = delete;
    SocketParams& operator=(const SocketParams&) = delete;
};

// A deadline on sp for one scope, unless sp already runs under one: a new
// one of ms, or the one another state holds.
class DeadlineScope {
public:
    DeadlineScope(SocketParams& sp, uint32_t ms) : m_sp(sp), m_own(!sp.hasDeadline() && ms != 0)
    {
        if (m_own)
            sp.startDeadline(ms);
    }
    DeadlineScope(SocketParams& sp, const SocketParams& holder)
        : m_sp(sp), m_own(!sp.hasDeadline() && holder.hasDeadline())
    {
        if (m_own)
            sp.copyDeadline(holder);
    }
    ~DeadlineScope()
    {
        if (m_own)
            m_sp.clearDeadline();
    }
    DeadlineScope(const DeadlineScope&) = delete;
    DeadlineScope& operator=(const DeadlineScope&) = delete;

private:
    SocketParams& m_sp;
    bool m_own;
};
