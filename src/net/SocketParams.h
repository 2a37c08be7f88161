// Per-call state passed by reference through every socket operation: the
// call's progress monitor and the flags that say why an operation ended.
#pragma once

class LogBase;
class ProgressMonitor;

class SocketParams {
public:
    // The monitor may be null; every flag starts cleared.
    explicit SocketParams(ProgressMonitor* monitor);
    virtual ~SocketParams();

    // Clears the failure flags; the monitor stays.
    void initFlags();
    // The SSH channel flags alone do not count.
    bool hasAnyError() const;
    // One LogData entry named tag per set flag.
    void logSocketResults(const char* tag, LogBase& log) const;

    ProgressMonitor* m_progressMonitor;
    bool m_timedOut;
    bool m_aborted;
    bool m_fatalError;
    bool m_connectionClosed;
    bool m_sshChannelClosed;
    bool m_sshChannelEof;
    // Host name resolution failed.
    bool m_lookupFailed;

private:
    SocketParams(const SocketParams&) = delete;
    SocketParams& operator=(const SocketParams&) = delete;
};
