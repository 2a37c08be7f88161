// The connection object every protocol engine holds: exactly one of a plain
// TCP connection, a TLS channel (over its own TCP socket or over an SSH
// channel) or an SSH tunnel with one direct-tcpip channel; opened directly,
// through SOCKS4/5 or through an HTTP proxy with CONNECT. It is also an
// Output, a DataSource and a read-until-match source over the connection.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/DataBuffer.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/VornCritSec.h"
#include "io/DataSource.h"
#include "io/Output.h"
#include "io/ReadUntilMatchSrc.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"
#include "tls/SChannelVorn.h"

class Certificate;
class LogBase;
class PerformanceMon;
class ProgressMonitor;
class SharedCertChain;
class SocketParams;
class SshChannel;
class SshSettings;
class SshTransport;
class SystemCerts;
class TlsSessionInfo;
class VornFdSet;
class XString;
class _clsTcp;
class _clsTls;
class _vnPublicKey;

// How the DataSource face reads.
class Socket2AsSource {
public:
    Socket2AsSource() : m_sp(nullptr), m_readTimeoutMs(30000), m_readSize(2048) {}
    virtual ~Socket2AsSource() {}

    // Null: a fresh state per read.
    SocketParams* m_sp;
    uint32_t m_readTimeoutMs;
    uint32_t m_readSize;
};

class Socket2 : public Output, public DataSource, public ReadUntilMatchSrc, public RefCountedObject {
public:
    enum { kTypeTcp = 1, kTypeTls = 2, kTypeSsh = 3 };

    Socket2();
    ~Socket2() override;

    Socket2(const Socket2&) = delete;
    Socket2& operator=(const Socket2&) = delete;

    // Reference count 0; null when memory is exhausted.
    static Socket2* createNewSocket2(int unused);

    // ---- layers ----
    bool isTls() const { return m_connectionType == kTypeTls; }
    bool isTcpSsh() const { return m_sshTunnel != nullptr; }
    bool isSsh();
    bool isNonTunneledTls() { return m_connectionType == kTypeTls && !m_tls.isSsh(); }
    uint32_t getConnectionType() const { return m_connectionType; }
    SshTransport* getSshTunnel();
    SshChannel* getSshChannel();
    SshChannel* takeSshChannel();
    SshTransport* extractSshTunnel();
    void takeSshTunnel(SshTransport* tunnel, SshChannel* channel);
    uint32_t getSshServerWinSize();
    bool getTcpNoDelay() const { return m_tcpNoDelay; }
    void logConnectionType(LogBase& log);
    const StringBuffer& getHostname() const { return m_hostname; }

    // ---- connecting and TLS ----
    bool socket2Connect(const char* host, int port, bool useTls, _clsTls& options, uint32_t idleTimeoutMs,
                        SocketParams& sp, LogBase& log);
    // A null host means the host this stack connected to last.
    bool convertToTls(const char* host, _clsTls& options, uint32_t idleTimeoutMs, SocketParams& sp, LogBase& log);
    bool ConvertFromTls(LogBase& log);
    bool DnsLookup(const char* host, uint32_t flags, uint32_t timeoutMs, SocketParams& sp, LogBase& log,
                   XString& outIp);

    // ---- SSH tunnel ----
    // The transport takes the SSH settings (the host key the server must
    // present among them), then this stack's idle time-out.
    bool sshTunnel(const char* host, int port, const SshSettings& settings, _clsTcp& tcp, LogBase& log,
                   ProgressMonitor* progress);
    bool sshAuthenticatePw(XString& login, XString& password, LogBase& log, ProgressMonitor* progress);
    bool sshAuthenticatePk(XString& login, const char* text, _vnPublicKey& key, LogBase& log,
                           ProgressMonitor* progress);
    bool sshOpenChannel(const char* host, int port, uint32_t maxPacketSize, LogBase& log, ProgressMonitor* progress);
    bool sshCloseChannel(SocketParams& sp, LogBase& log);
    bool sshCloseTunnel(SocketParams& sp, LogBase& log);
    // A new stack (one reference for the caller) sharing the tunnel.
    Socket2* cloneForNewSshChannel(LogBase& log);

    // ---- listening and accepting ----
    bool NewSocketAndListen(_clsTcp& tcp, LogBase& log);
    bool NewSocketAndListenAtPort(_clsTcp& tcp, int port, LogBase& log);
    bool NewSocketAndListenAtPortRange(_clsTcp& tcp, int first, int last, LogBase& log);
    bool bindAndListen(_clsTcp& tcp, int& port, int backlog, LogBase& log);
    bool isListening() const { return m_connectionType == kTypeTcp && m_tcp.isListening(); }
    // A new stack (one reference for the caller) or null. With useTls the
    // server handshake runs before it is returned (bounded by the options'
    // ServerHandshakeTimeoutMs); without, a listener given a server chain
    // passes the chain and its acceptable client CA names to the new stack,
    // whose convertToTls then runs the server handshake.
    Socket2* acceptNextConnectionHB(bool useTls, _clsTls& options, bool flag, uint32_t maxWaitMs, SocketParams& sp,
                                    LogBase& log);

    // ---- TLS server side and queries ----
    bool InitSslServer(SharedCertChain* chain, LogBase& log);
    void SetSslCertRequirement(XString& name, XString& value) { m_tls.SetSslCertRequirement(name, value); }
    void GetSslCertRequirement(XString& name, XString& value) { m_tls.GetSslCertRequirement(name, value); }
    int get_NumReceivedClientCerts(LogBase&) { return m_tls.get_NumReceivedClientCerts(); }
    Certificate* getReceivedClientCert(int index, LogBase& log) { return m_tls.getReceivedClientCert(index, log); }
    int get_NumSslAcceptableClientCAs() const { return m_tls.getNumAcceptedCAs(); }
    bool GetSslAcceptableClientCaDn(int index, XString& out);
    bool AddSslAcceptableClientCaDn(const char* dn) { return m_tls.addAcceptedCA(dn); }
    Certificate* GetLocalSslServerCert(LogBase&);
    Certificate* getRemoteServerCerts(SystemCerts* store, LogBase* log);
    bool getRemoteServerCertVerified();
    bool getSslSessionInfo(TlsSessionInfo& info);

    // ---- closing ----
    void sockClose(bool forceClose, bool sendCloseNotify, uint32_t maxWaitMs, LogBase& log,
                   ProgressMonitor* progress);
    void sockCloseNoLogging(bool forceClose, bool sendCloseNotify, uint32_t maxWaitMs, ProgressMonitor* progress);
    void forcefulClose2(LogBase& log);

    // ---- sending ----
    bool SendBytes(const DataBuffer& data, uint32_t packetSize, uint32_t timeoutMs, LogBase& log, SocketParams& sp);
    bool SendBytes2(const unsigned char* data, uint32_t n, uint32_t packetSize, uint32_t timeoutMs, LogBase& log,
                    SocketParams& sp);
    bool SendString(const StringBuffer& text, uint32_t packetSize, uint32_t timeoutMs, LogBase& log,
                    SocketParams& sp);
    // SendOnSocketFromSource sends a file with sendfile only to a peer off
    // loopback; set, also to one on loopback (the tests' way onto that road).
    static std::atomic<bool> s_sendFileOnLoopback;
    bool SendOnSocketFromSource(DataSource& source, uint32_t bufferSize, uint32_t timeoutMs, LogBase& log,
                                SocketParams& sp, PerformanceMon* perf, bool progressInfo, uint32_t& bytesPerSecond,
                                int64_t& totalSent, int64_t totalExpected, uint32_t& percentDone,
                                DataBuffer* lastBytes);
    bool SendZlibOnSocketFromSource(DataSource& source, uint32_t packetSize, uint32_t timeoutMs, LogBase& log,
                                    SocketParams& sp, PerformanceMon* perf, uint32_t& bytesPerSecond,
                                    int64_t& totalSent);
    int checkWriteable(uint32_t maxWaitMs, bool flag, LogBase& log, SocketParams& sp);
    bool waitWriteable(uint32_t maxWaitMs, bool flag1, bool flag2, SocketParams& sp, LogBase& log);

    // ---- receiving ----
    bool receiveBytes2(DataBuffer& into, uint32_t readSize, uint32_t timeoutMs, SocketParams& sp, LogBase& log);
    bool receiveAtLeastNBytes(DataBuffer& into, uint32_t minSize, uint32_t readSize, uint32_t timeoutMs,
                              SocketParams& sp, LogBase& log);
    void receiveToOutput(Output& out, uint32_t readSize, uint32_t timeoutMs, PerformanceMon* perf, SocketParams& sp,
                         bool& outputFailed, uint32_t& bytesPerSecond, int64_t& totalReceived, LogBase& log);
    void receiveToOutput_N(Output& out, uint32_t readSize, int64_t count, uint32_t timeoutMs, PerformanceMon* perf,
                           SocketParams& sp, bool& outputFailed, uint32_t& bytesPerSecond, int64_t& totalReceived,
                           LogBase& log);
    bool receiveUntilMatch2(XString& match, XString& out, const char* charset, uint32_t timeoutMs, SocketParams& sp,
                            LogBase& log);
    // maxBytes (0: none) caps the bytes up to and including the match; a
    // longer line fails with the line-too-long flag of sp.
    bool receiveUntilMatchSb(StringBuffer& match, StringBuffer& out, uint32_t timeoutMs, SocketParams& sp,
                             LogBase& log, uint32_t maxBytes = 0);
    bool receiveUntilMatchDb(const char* match, const char* match2, DataBuffer& out, uint32_t timeoutMs,
                             SocketParams& sp, LogBase& log, uint32_t maxBytes = 0);
    // One deadline over every match read until it is ended (a server's
    // greeting, however many lines and reads it takes); 0 ms ends it.
    void startReplyDeadline(uint32_t ms) { m_replyDeadline.startDeadline(ms); }
    void endReplyDeadline() { m_replyDeadline.clearDeadline(); }
    bool waitForDataHB(uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    bool pollDataAvailable(SocketParams& sp, LogBase& log);
    bool isSock2Connected(bool checkChannel, LogBase& log);

    // ---- read-ahead buffer ----
    DataBuffer* rumGetBuffer() override { return &m_readAhead; }
    uint32_t getRumAlreadyBufferedSize() const { return m_readAhead.getSize(); }
    void takeRumBuffered(DataBuffer& into);
    void copyRumBuffered(DataBuffer& into);
    void addRumBuffered(const unsigned char* bytes, uint32_t n);
    void clearRumBuffer();
    bool rumReceiveBytes(DataBuffer& out, unsigned int bufSize, unsigned int maxWaitMs, SocketParams& sp,
                         LogBase& log) override;
    bool rumIsConnected(LogBase& log) override { return isSock2Connected(true, log); }

    // ---- Output and DataSource faces ----
    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override;
    bool _readSource(char* into, unsigned int maxBytes, unsigned int& numRead, bool& endOfStream,
                     ProgressMonitor* pm, LogBase& log) override;
    bool _endOfStream() override;
    Socket2AsSource m_sourceSettings;

    // ---- monitoring, limits and time-out ----
    void put_IdleTimeoutMs(uint32_t ms);
    uint32_t get_IdleTimeoutMs() const { return m_idleTimeoutMs; }
    void put_EnablePerf(bool on);
    bool get_EnablePerf() const { return m_tcp.get_EnablePerf(); }
    void beginPerformanceChunk(bool receiving, LogBase& log);
    void endPerformanceChunk(bool receiving, ProgressMonitor* pm, LogBase& log);
    void resetPerformanceMon(bool receiving, LogBase& log);
    void forcePerfUpdate(bool receiving, ProgressMonitor* pm, LogBase& log);
    void setMaxRecvBandwidth(int bytesPerSecond);
    void setMaxSendBandwidth(int bytesPerSecond);
    uint64_t getReceivedCount() const { return m_receivedCount; }
    void setReceivedCount(uint64_t n) { m_receivedCount = n; }

    // ---- pass-through to the layer that carries the connection ----
    void logSocketOptions(LogBase& log);
    void setSoRcvBuf(uint32_t n, LogBase& log);
    void setSoSndBuf(uint32_t n, LogBase& log);
    void setTcpNoDelay(bool on, LogBase& log);
    bool SetKeepAlive(bool on, LogBase& log);
    bool GetSockName2(StringBuffer& host, int& port, LogBase& log);
    bool GetPeerName(StringBuffer& host, int& port);
    void get_LocalIpAddress(XString& out, LogBase& log);
    int get_LocalPort(LogBase& log);
    void get_RemoteIpAddress(XString& out);
    int get_RemotePort();
    bool get_LastConnectedIpAddress(StringBuffer& out);
    void put_SndBufSize(uint32_t n, LogBase& log);
    void put_RcvBufSize(uint32_t n, LogBase& log);
    void put_SoReuseAddr(bool on);
    bool isInvalidSocket();
    long long getSocketHandle64();
    bool addToFdSet(VornFdSet& set, int objectId);
    bool isFdSet(VornFdSet& set);
    VornSocket* getUnderlyingVornSocket2();
    void SetObjectId(uint32_t id) { m_tcp.SetObjectId(id); }
    // The TLS layer (its engine's post-handshake messages, for one).
    SChannelVorn& tlsChannel() { return m_tls; }

private:
    // n bytes of the file fd from offset over the TCP socket, under the send
    // lock, with the abort check that follows every send.
    bool sendFileBytes(int fd, int64_t& offset, uint32_t n, uint32_t timeoutMs, uint32_t& sent,
                       bool& unsupported, LogBase& log, SocketParams& sp);
    bool socksRoad(int version, const char* host, int port, bool useTls, _clsTls& options, SocketParams& sp,
                   LogBase& log);
    bool httpProxyRoad(const char* host, int port, bool useTls, _clsTls& options, SocketParams& sp, LogBase& log);
    bool connect2(const char* host, int port, bool useTls, _clsTls& options, SocketParams& sp, LogBase& log);
    bool tlsOverOwnTunnel(const char* host, _clsTls& options, uint32_t idleTimeoutMs, SocketParams& sp, LogBase& log);
    // False (the connection closed) when bytes wait in the read-ahead.
    bool nothingBufferedBeforeTls(SocketParams& sp, LogBase& log);
    void releaseTunnel();
    void deleteChannel();
    void closeAfterOverlongLine(SocketParams& sp);
    bool tagOk() const { return m_rcMagic == RefCountedObject::kRcMagic; }

    VornCritSec m_recvLock;
    VornCritSec m_sendLock;
    // Holds only the deadline of startReplyDeadline.
    SocketParams m_replyDeadline{nullptr};
    DataBuffer m_readAhead;
    DataBuffer m_sourceBuf;
    SChannelVorn m_tls;
    VornSocket m_tcp;
    bool m_tcpNoDelay;
    uint32_t m_idleTimeoutMs;
    SshTransport* m_sshTunnel;
    SshChannel* m_sshChannel;
    uint32_t m_connectionType;
    uint64_t m_receivedCount;
    StringBuffer m_hostname;
};

// A reply deadline on a connection for one scope (a server's greeting); the
// connection is held so the scope may outlive the engine's reference.
class ReplyDeadlineScope {
public:
    ReplyDeadlineScope(Socket2* conn, uint32_t ms) : m_conn(conn)
    {
        if (m_conn) {
            m_conn->incRefCount();
            m_conn->startReplyDeadline(ms);
        }
    }
    ~ReplyDeadlineScope()
    {
        if (m_conn) {
            m_conn->endReplyDeadline();
            m_conn->decRefCount();
        }
    }
    ReplyDeadlineScope(const ReplyDeadlineScope&) = delete;
    ReplyDeadlineScope& operator=(const ReplyDeadlineScope&) = delete;

private:
    Socket2* m_conn;
};

