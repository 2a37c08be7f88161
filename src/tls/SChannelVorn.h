// The TLS channel embedded in every connection stack, as the stack drives
// it. This build carries no TLS engine: every handshake fails with the log
// entry kNoTls and the channel never carries a connection; its queries
// answer for the TCP endpoint it would run over.
#pragma once

#include <cstdint>

#include "net/VornSocket.h"

class Certificate;
class DataBuffer;
class LogBase;
class Output;
class PerformanceMon;
class ProgressMonitor;
class SharedCertChain;
class SocketParams;
class Socket2;
class SshChannel;
class SshTransport;
class StringBuffer;
class SystemCerts;
class TlsSessionInfo;
class VornFdSet;
class XString;
class _clsTcp;
class _clsTls;

class SChannelVorn {
public:
    static constexpr const char* kNoTls = "TLS is not available.";

    SChannelVorn();
    virtual ~SChannelVorn();

    SChannelVorn(const SChannelVorn&) = delete;
    SChannelVorn& operator=(const SChannelVorn&) = delete;

    // ---- starting TLS ----
    bool connectImplicitSsl(const char* host, int port, _clsTls& tls, uint32_t idleTimeoutMs, SocketParams& sp,
                            LogBase& log);
    bool convertToTls(const char* host, _clsTls& tls, VornSocket& tcp, uint32_t idleTimeoutMs, SocketParams& sp,
                      LogBase& log);
    bool establishChannelThroughSsh(const char* host, _clsTls& tls, Socket2* innerStack, uint32_t idleTimeoutMs,
                                    SocketParams& sp, LogBase& log);
    bool scAcceptConnection(_clsTls& tls, VornSocket& listener, SChannelVorn& listenerChannel, uint32_t maxWaitMs,
                            SocketParams& sp, LogBase& log);

    // ---- data ----
    bool scSendBytes(const unsigned char* data, uint32_t n, uint32_t timeoutMs, LogBase& log, SocketParams& sp);
    bool scReceiveBytes(DataBuffer& out, uint32_t timeoutMs, SocketParams& sp, LogBase& log, bool& endOfSession);
    void scReceiveToOutput(Output& out, int64_t count, uint32_t timeoutMs, PerformanceMon* perf, bool& outputFailed,
                           uint32_t& bytesPerSecond, int64_t& total, SocketParams& sp, LogBase& log);

    // ---- closing and state ----
    void shutdownChannel(bool forceClose, bool sendCloseNotify, uint32_t maxWaitMs, LogBase& log,
                         ProgressMonitor* progress);
    void scCloseSocket(LogBase& log);
    bool scIsConnected(LogBase& log);
    bool waitForDataHB(uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    bool pollDataAvailable(SocketParams& sp, LogBase& log);
    bool scWaitWriteable(uint32_t maxWaitMs, bool flag1, bool flag2, SocketParams& sp, LogBase& log);
    int scCheckWriteable(uint32_t maxWaitMs, bool flag, LogBase& log, SocketParams& sp);

    // ---- TLS inside SSH ----
    bool isSsh() const { return false; }
    SshTransport* getSshTunnel() { return nullptr; }
    SshChannel* getSshChannel() { return nullptr; }
    SshChannel* takeSshChannel() { return nullptr; }
    // Hands back the SSH transport with its reference; null without one.
    SshTransport* sshCloseChannel(SocketParams& sp, LogBase& log);
    void sshCloseTunnel(SocketParams& sp, LogBase& log);
    // The inner connection stack TLS runs over, with its reference; null
    // when there is none.
    Socket2* takeSshTunnel() { return nullptr; }

    VornSocket* getUnderlyingVornSocket2() { return &m_endpoint; }

    // ---- TLS server side and certificates ----
    bool InitializeServer(SharedCertChain* chain, LogBase& log);
    bool listenOnPort(_clsTcp& tcp, int& port, int backlog, LogBase& log);
    void SetSslCertRequirement(XString& name, XString& value);
    void GetSslCertRequirement(XString& name, XString& value);
    int get_NumReceivedClientCerts() const { return 0; }
    Certificate* getReceivedClientCert(int, LogBase&) { return nullptr; }
    int getNumAcceptedCAs() const;
    bool getAcceptedCA(int index, StringBuffer& out) const;
    bool addAcceptedCA(const char* dn);
    Certificate* getMySslServerCert() { return nullptr; }
    Certificate* getRemoteServerCerts(SystemCerts*, LogBase*) { return nullptr; }
    bool getRemoteServerCertVerified() const { return false; }
    bool getSslSessionInfo(TlsSessionInfo&) { return false; }

    // ---- pass-through to the TCP endpoint ----
    void logSocketOptions(LogBase& log) { m_endpoint.logSocketOptions(log); }
    void setSoRcvBuf(uint32_t n, LogBase& log) { m_endpoint.setSoRcvBuf(n, log); }
    void setSoSndBuf(uint32_t n, LogBase& log) { m_endpoint.setSoSndBuf(n, log); }
    void setNoDelay(bool on, LogBase& log) { m_endpoint.setNoDelay(on, log); }
    bool SetKeepAlive(bool on, LogBase& log) { return m_endpoint.SetKeepAlive(on, log); }
    bool GetSockName2(StringBuffer& host, int& port, LogBase& log) { return m_endpoint.GetSockName2(host, port, log); }
    bool GetPeerName(StringBuffer& host, int& port) { return m_endpoint.GetPeerName(host, port); }
    void get_LastConnectedIpAddress(StringBuffer& out) { m_endpoint.get_LastConnectedIpAddress(out); }
    void put_SndBufSize(uint32_t n, LogBase& log) { m_endpoint.put_SndBufSize(n, log); }
    void put_RcvBufSize(uint32_t n, LogBase& log) { m_endpoint.put_RcvBufSize(n, log); }
    void put_SoReuseAddr(bool on) { m_endpoint.put_SoReuseAddr(on); }
    bool isInvalidSocket() const { return m_endpoint.isInvalidSocket(); }
    long long getSocketHandle64() const { return m_endpoint.getSocketHandle64(); }
    bool addToFdSet(VornFdSet& set, int objectId) { return m_endpoint.addToFdSet(set, objectId); }
    bool isFdSet(VornFdSet& set) { return m_endpoint.isFdSet(set); }
    void setMaxRecvBandwidth(int n) { m_endpoint.setMaxRecvBandwidth(n); }
    void setMaxSendBandwidth(int n) { m_endpoint.setMaxSendBandwidth(n); }
    void put_EnablePerf(bool on) { m_endpoint.put_EnablePerf(on); }
    void beginPerformanceChunk(bool receive, LogBase& log) { m_endpoint.beginPerformanceChunk(receive, log); }
    void endPerformanceChunk(bool receive, ProgressMonitor* pm, LogBase& log)
    {
        m_endpoint.endPerformanceChunk(receive, pm, log);
    }
    void resetPerformanceMon(bool receive, LogBase& log) { m_endpoint.resetPerformanceMon(receive, log); }
    void forcePerfUpdate(bool receive, ProgressMonitor* pm, LogBase& log)
    {
        m_endpoint.forcePerfUpdate(receive, pm, log);
    }

private:
    VornSocket m_endpoint;
    StringBuffer m_acceptedCAs;
    int m_numAcceptedCAs;
};
