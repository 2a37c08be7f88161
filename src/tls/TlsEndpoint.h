// The transport under one TLS session: a TCP socket owned by the endpoint,
// or an SSH channel reached through a connection stack (Socket2) of which
// it holds one reference. Reads of exactly N bytes, sends, waits, socket
// options and closing go to whichever is present. The uses of the socket
// are counted, so a close or re-initialisation from another thread never
// deletes the socket under a running read or send.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/VornCritSec.h"

class LogBase;
class ProgressMonitor;
class SocketParams;
class Socket2;
class SshChannel;
class SshTransport;
class StringBuffer;
class VornSocket;

class TlsEndpoint : public VornCritSec {
public:
    TlsEndpoint();
    ~TlsEndpoint() override;

    TlsEndpoint(const TlsEndpoint&) = delete;
    TlsEndpoint& operator=(const TlsEndpoint&) = delete;

    // ---- socket references ----
    // The TCP socket (or the one under the tunnel), created when there is
    // none; the use count is raised for a non-null result.
    VornSocket* getSocketRef();
    void releaseSocketRef();
    void incUseCount();
    void decUseCount();
    // As getSocketRef, without counting a use and without the lock.
    VornSocket* getUnderlyingVornSocket2();

    // ---- transport ----
    bool ReadN_1(uint32_t n, DataBuffer& out, uint32_t maxWaitMs, SocketParams& sp, LogBase& log, uint32_t& received);
    bool SendBytes(const DataBuffer& data, uint32_t packetSize, uint32_t maxWaitMs, LogBase& log, SocketParams& sp);
    bool IsConnected(LogBase& log);
    bool isInvalidSocket();
    bool GetSockName2(StringBuffer& address, int& port, LogBase& log);
    bool GetPeerName(StringBuffer& address, int& port);
    bool SetKeepAlive(bool on, LogBase& log);
    void setNoDelay(bool on, LogBase& log);
    bool pollDataAvailable(SocketParams& sp, LogBase& log);
    bool waitForDataHB(uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    bool waitWriteable(uint32_t maxWaitMs, bool pollFlag, bool connectFlag, SocketParams& sp, LogBase& log);
    bool sendFinOnly(LogBase& log);
    void put_EnablePerf(bool on);
    bool get_EnablePerf();
    void setMaxSendBandwidth(int bytesPerSec);
    void setMaxRecvBandwidth(int bytesPerSec);
    // Closes the transport, keeping the objects (a TCP socket stays for reuse).
    void closeTlsEndpoint(uint32_t maxWaitMs, ProgressMonitor* pm, LogBase& log);

    // ---- SSH tunnel ----
    // Takes one reference on the tunnel, after releasing what it held.
    void setSshTunnel(Socket2* tunnel);
    // Hands the tunnel and its reference to the caller and forgets it.
    Socket2* takeSshTunnel();
    bool isInsideSshTunnel() const { return m_sshTunnel != nullptr; }
    SshTransport* getSshTunnel();
    SshChannel* getSshChannel();
    SshChannel* takeSshChannel();
    // Closes the tunnel's channel and returns the tunnel's SSH transport
    // (taken out of the tunnel); null without a tunnel.
    SshTransport* sshCloseChannel(SocketParams& sp, LogBase& log);
    bool sshCloseTunnel(SocketParams& sp, LogBase& log);
    void setVornSocket(VornSocket* socket);

    // Waits until no use is open, then deletes the socket and releases the tunnel.
    void initializeEndpoint();

    // ---- one deadline for a whole exchange (a server handshake) ----
    // From now on every read, wait and send over TCP ends by budgetMs from
    // now, however the peer spreads its bytes; 0 removes the deadline.
    void setDeadline(uint32_t budgetMs);
    // A read, wait or send ended because the deadline had come.
    bool deadlinePassed() const { return m_deadlinePassed; }

private:
    bool ReadN_ssh(uint32_t n, DataBuffer& out, SocketParams& sp, LogBase& log);
    bool readNByDeadline(uint32_t n, DataBuffer& out, SocketParams& sp, LogBase& log, uint32_t& received);
    // maxWaitMs (0: the socket's longest wait) cut to what is left of the
    // deadline; false (with the time-out flagged) when nothing is left.
    bool waitWithinDeadline(uint32_t& maxWaitMs, SocketParams& sp, LogBase& log);

    DataBuffer m_leftover;
    uint32_t m_useCount;
    Socket2* m_sshTunnel;
    VornSocket* m_tcp;
    uint32_t m_deadlineStart;
    uint32_t m_deadlineBudget;
    bool m_deadlinePassed;
};
