// The TLS layer of every connection stack (Socket2): one transport
// endpoint (a TCP socket or an SSH channel), one protocol engine and, on
// the server side, the server's certificate chain. Connects with TLS from
// the start, converts an open TCP socket to TLS as client or server, runs
// TLS through an SSH channel, accepts TLS clients, sends and receives
// application data, shuts the session down and checks the server's
// certificate after a client handshake. The callers hold the owning
// object's lock; the channel has no lock of its own.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "tls/TlsEndpoint.h"
#include "tls/TlsProtocol.h"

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
class SystemCerts;
class SystemCertsHolder;
class TlsServerSessions;
class TlsSessionInfo;
class VornFdSet;
class VornSocket;
class XString;
class _clsTcp;
class _clsTls;

class SChannelVorn : private TlsServerCheck {
public:
    // The entry a connection stack without a TLS engine writes; callers probe
    // for it. This engine never logs it.
    static constexpr const char* kNoTls = "TLS is not available.";
    // True: the library carries its TLS engine.
    static bool tlsEngineAvailable() { return true; }

    SChannelVorn();
    virtual ~SChannelVorn();

    SChannelVorn(const SChannelVorn&) = delete;
    SChannelVorn& operator=(const SChannelVorn&) = delete;

    // ---- starting TLS ----
    bool connectImplicitSsl(const char* host, int port, _clsTls& tls, uint32_t idleTimeoutMs, SocketParams& sp,
                            LogBase& log);
    // Takes over the connection of tcp; the server handshake runs when tcp
    // was accepted for TLS (with this channel's server chain, bounded by
    // the options' ServerHandshakeTimeoutMs), the client handshake
    // otherwise (host is then the name for SNI and the host-name check).
    bool convertToTls(const char* host, _clsTls& tls, VornSocket& tcp, uint32_t idleTimeoutMs, SocketParams& sp,
                      LogBase& log);
    bool establishChannelThroughSsh(const char* host, _clsTls& tls, Socket2* innerStack, uint32_t idleTimeoutMs,
                                    SocketParams& sp, LogBase& log);
    // Accepts within maxWaitMs, then runs the server handshake, which
    // the options' ServerHandshakeTimeoutMs bounds as a whole.
    bool scAcceptConnection(_clsTls& tls, VornSocket& listener, SChannelVorn& listenerChannel, uint32_t maxWaitMs,
                            SocketParams& sp, LogBase& log);
    bool InitializeServer(SharedCertChain* chain, LogBase& log);
    // Gives this channel the server chain (a reference is taken) and the
    // acceptable client CA names of a listening channel, for a server
    // handshake started later on a connection it accepted.
    void takeServerSetup(SChannelVorn& listenerChannel);

    // ---- data ----
    bool scSendBytes(const unsigned char* data, uint32_t n, uint32_t timeoutMs, LogBase& log, SocketParams& sp);
    bool scReceiveBytes(DataBuffer& out, uint32_t timeoutMs, SocketParams& sp, LogBase& log, bool& endOfSession);
    void scReceiveToOutput(Output& out, int64_t count, uint32_t timeoutMs, PerformanceMon* perf, bool& outputFailed,
                           uint32_t& bytesPerSecond, int64_t& total, SocketParams& sp, LogBase& log);

    // ---- closing and state ----
    // With sendCloseNotify: close_notify out, then the peer's awaited; the
    // result is whether it came. With forceClose the endpoint is closed and
    // the TLS state cleared.
    bool shutdownChannel(bool forceClose, bool sendCloseNotify, uint32_t maxWaitMs, LogBase& log,
                         ProgressMonitor* progress);
    void scCloseSocket(LogBase& log);
    void closeSocketKeepAcceptableCaDNs(LogBase& log);
    bool scIsConnected(LogBase& log);
    bool waitForDataHB(uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    bool pollDataAvailable(SocketParams& sp, LogBase& log);
    bool scWaitWriteable(uint32_t maxWaitMs, bool flag1, bool flag2, SocketParams& sp, LogBase& log);
    int scCheckWriteable(uint32_t maxWaitMs, bool flag, LogBase& log, SocketParams& sp);

    // ---- TLS inside SSH ----
    bool isSsh() const { return m_endpoint.isInsideSshTunnel(); }
    SshTransport* getSshTunnel() { return m_endpoint.getSshTunnel(); }
    SshChannel* getSshChannel() { return m_endpoint.getSshChannel(); }
    SshChannel* takeSshChannel() { return m_endpoint.takeSshChannel(); }
    // Hands back the SSH transport with its reference; null without one.
    SshTransport* sshCloseChannel(SocketParams& sp, LogBase& log);
    void sshCloseTunnel(SocketParams& sp, LogBase& log);
    // The inner connection stack TLS runs over, with its reference; null
    // when there is none.
    Socket2* takeSshTunnel() { return m_endpoint.takeSshTunnel(); }

    VornSocket* getUnderlyingVornSocket2() { return m_endpoint.getUnderlyingVornSocket2(); }

    // ---- certificates ----
    // name: "SubjectDN", "IssuerDN", "SubjectCN" or "IssuerCN" (any case);
    // a null name or value clears the requirement.
    void SetSslCertRequirement(XString& name, XString& value);
    void SetSslCertRequirement(const char* name, const char* value);
    void GetSslCertRequirement(XString& name, XString& value);
    bool checkServerCert(bool require, SystemCertsHolder& store, SocketParams& sp, LogBase& log);
    bool checkServerCertRequirement(SocketParams& sp, LogBase& log);
    int get_NumReceivedClientCerts();
    // Borrowed; valid until the next handshake.
    Certificate* getReceivedClientCert(int index, LogBase& log);
    int getNumAcceptedCAs() const { return const_cast<TlsProtocol&>(m_protocol).getNumAcceptedCAs(); }
    bool getAcceptedCA(int index, StringBuffer& out) { return m_protocol.getAcceptedCA(index, out); }
    bool addAcceptedCA(const char* dn) { return m_protocol.addAcceptedCA(dn); }
    // The first certificate of the server chain (borrowed), null without one.
    Certificate* getMySslServerCert();
    Certificate* getMySslServerCert(LogBase&) { return getMySslServerCert(); }
    // Adds every certificate the server sent to the store (when given) and
    // returns the server certificate (borrowed), null if none.
    Certificate* getRemoteServerCerts(SystemCerts* store, LogBase* log);
    bool getRemoteServerCertVerified() const { return m_serverCertVerified; }
    SharedCertChain* getServerCertChain_doNotDelete() const { return m_serverCertChain; }
    bool getSslSessionInfo(TlsSessionInfo& info) { return m_protocol.getSslSessionInfo(info); }
    bool checkObjectValidity() const { return m_protocol.checkObjectValidity(); }
    TlsProtocol& protocol() { return m_protocol; }
    TlsEndpoint& endpoint() { return m_endpoint; }

    // ---- pass-through to the TCP socket ----
    bool pmConnect(const char* host, int port, _clsTcp& tcp, SocketParams& sp, LogBase& log);
    bool listenOnPort(_clsTcp& tcp, int& port, int backlog, LogBase& log);
    void logSocketOptions(LogBase& log);
    void setSoRcvBuf(uint32_t n, LogBase& log);
    void setSoSndBuf(uint32_t n, LogBase& log);
    void setNoDelay(bool on, LogBase& log) { m_endpoint.setNoDelay(on, log); }
    bool SetKeepAlive(bool on, LogBase& log) { return m_endpoint.SetKeepAlive(on, log); }
    bool GetSockName2(StringBuffer& host, int& port, LogBase& log) { return m_endpoint.GetSockName2(host, port, log); }
    bool GetPeerName(StringBuffer& host, int& port) { return m_endpoint.GetPeerName(host, port); }
    bool get_LastConnectedIpAddress(StringBuffer& out);
    void put_SndBufSize(uint32_t n, LogBase& log);
    void put_RcvBufSize(uint32_t n, LogBase& log);
    void put_SoReuseAddr(bool on);
    bool isInvalidSocket() { return m_endpoint.isInvalidSocket(); }
    long long getSocketHandle64();
    bool addToFdSet(VornFdSet& set, int objectId);
    bool isFdSet(VornFdSet& set);
    void setMaxRecvBandwidth(int n) { m_endpoint.setMaxRecvBandwidth(n); }
    void setMaxSendBandwidth(int n) { m_endpoint.setMaxSendBandwidth(n); }
    void put_EnablePerf(bool on) { m_endpoint.put_EnablePerf(on); }
    bool get_EnablePerf() { return m_endpoint.get_EnablePerf(); }
    void beginPerformanceChunk(bool receive, LogBase& log);
    void endPerformanceChunk(bool receive, ProgressMonitor* pm, LogBase& log);
    void resetPerformanceMon(bool receive, LogBase& log);
    void forcePerfUpdate(bool receive, ProgressMonitor* pm, LogBase& log);

private:
    void resetForHandshake(bool keepCaNames, LogBase& log);
    // Holds one reference on the sessions (null: none).
    void setServerSessions(TlsServerSessions* sessions);
    void takeServerCert(LogBase& log);
    bool clientChecks(_clsTls& tls, SocketParams& sp, const char* suffix, LogBase& log);
    // After a renegotiation the engine asked for: the checks of the first
    // handshake on the new certificate; a failure ends the session.
    bool checkRenegotiatedServer(SocketParams& sp, LogBase& log) override;
    // A TLS 1.3 handshake the engine asked for, before the client's own
    // flight: the same checks.
    bool checkServerInHandshake(_clsTls& tls, SocketParams& sp, LogBase& log) override;
    // After a client handshake: the checks, unless the handshake ran them
    // (TLS 1.3); a failure tells the server why in a fatal alert.
    bool checkAfterClientHandshake(_clsTls& tls, SocketParams& sp, const char* suffix, LogBase& log);
    // The server handshake, bounded as a whole by the options'
    // ServerHandshakeTimeoutMs.
    bool serverHandshakeOn(_clsTls& tls, SharedCertChain& chain, SocketParams& sp, LogBase& log);

    SharedCertChain* m_serverCertChain;
    // The sessions the server resumes, one object per server chain given
    // (a listening channel's, shared with the channels it accepts); null
    // on a client.
    TlsServerSessions* m_serverSessions;
    TlsEndpoint m_endpoint;
    TlsProtocol m_protocol;
    bool m_serverCertVerified;
    // The client checks of this connection ran inside its handshake.
    bool m_checkedInHandshake;
    Certificate* m_serverCert;
    StringBuffer m_reqName;
    StringBuffer m_reqValue;
    // Certificate objects of the client certificates a server received.
    ExtPtrArray m_clientCerts;
};
