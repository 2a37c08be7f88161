// The library's one wrapper of a BSD stream socket, at the bottom of every
// connection: connecting with a time-out polled in heartbeat steps, waits,
// the packet send loop, the receive primitive and the reads built on it,
// listening, accepting and the four strengths of closing.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/PerformanceMon.h"
#include "net/BandwidthThrottle.h"

class DataBuffer;
class LogBase;
class LoggedSocket2;
class Output;
class ProgressMonitor;
class SocketParams;
class VornFdSet;
class XString;
class _clsTcp;
struct addrinfo;
struct sockaddr;
struct sockaddr_storage;

class VornSocket {
public:
    // Waits of 0 ms mean this long (6 hours).
    static constexpr uint32_t kMaxWaitMs = 21600000;

    VornSocket();
    // Adopts a connected descriptor.
    VornSocket(int descriptor, int family);
    virtual ~VornSocket();

    VornSocket(const VornSocket&) = delete;
    VornSocket& operator=(const VornSocket&) = delete;

    // ---- connecting ----
    // Host normalising, the DNS cache, getaddrinfo, socket creation with the
    // buffer sizes and an optional local bind, then a non-blocking connect
    // bounded by ConnectTimeoutMs. The reason of a failure is left in the
    // call state's connect-fail reason.
    bool connectSocket(const char* host, int port, _clsTcp& tcp, SocketParams& sp, LogBase& log);
    bool connectSocket2_ipv6(const char* host, int port, _clsTcp& tcp, SocketParams& sp, LogBase& log);
    bool connectSocket2_ipv4(const char* host, int port, _clsTcp& tcp, SocketParams& sp, LogBase& log);
    static bool normalizeConnectHostname(StringBuffer& host, SocketParams& sp, LogBase& log);
    static bool getAddressInfo(const char* host, int port, struct addrinfo* hints, LogBase& log,
                               struct addrinfo** result);
    static struct addrinfo* findIpAddrInfo(struct addrinfo* list, int family, LogBase& log);
    bool createSocket_ipv6_or_ipv4(_clsTcp& tcp, struct addrinfo* entry, LogBase& log, bool bind);
    bool createSocket_ipv4(_clsTcp& tcp, LogBase& log, bool bind);
    bool createSocket_ipv6(_clsTcp& tcp, LogBase& log, bool bind);
    bool connectSocketInner(_clsTcp& tcp, const struct sockaddr* addr, int addrLen, SocketParams& sp,
                            LogBase& log);
    bool bind_ipv4(int port, const char* address, LogBase& log);
    bool bind_ipv6(int port, const char* address, LogBase& log);
    bool bindSysCall2(const struct sockaddr* addr, int len, LogBase& log);

    // ---- waits ----
    // True when writeable; the poll flag makes a wait of 0 one immediate look.
    bool waitWriteableMsHB(uint32_t maxWaitMs, bool pollFlag, bool connectFlag, SocketParams& sp, LogBase& log);
    bool waitWriteableMs(uint32_t maxWaitMs, bool pollFlag, bool connectFlag, SocketParams& sp, LogBase& log);
    // True when readable (data or the peer's close).
    bool waitReadableSocketHB(uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    // 1 writeable, 0 not within the wait, -1 no socket, error or closed.
    int checkWriteable(uint32_t maxWaitMs, bool pollFlag, LogBase& log, SocketParams& sp);
    bool pollDataAvailable(SocketParams& sp, LogBase& log);
    bool IsConnected(LogBase& log);
    bool forcedDelay(uint32_t ms, SocketParams& sp, LogBase& log);

    // ---- sending ----
    // Packet size 0 means 32767, else 1000 ... 2000000; idle 0 means 6 hours.
    bool SendBytes2(const unsigned char* data, uint32_t n, uint32_t packetSize, uint32_t idleTimeoutMs,
                    LogBase& log, SocketParams& sp);
    bool SendBytes(const DataBuffer& data, uint32_t packetSize, uint32_t idleTimeoutMs, LogBase& log,
                   SocketParams& sp);
    bool SendString(const StringBuffer& text, uint32_t packetSize, uint32_t idleTimeoutMs, LogBase& log,
                    SocketParams& sp);
    bool SendOnSocket(const unsigned char* data, uint32_t n, uint32_t packetSize, uint32_t idleTimeoutMs,
                      LogBase& log, SocketParams& sp);
    // n bytes of the file fd from offset (advanced by what went out) with
    // sendfile, in the packets, waits, throttle and progress of SendBytes2.
    // True also when the file ended first (sent below n). unsupported: the
    // file cannot be sent this way, nothing went out, nothing is logged.
    bool SendFileBytes(int fd, int64_t& offset, uint32_t n, uint32_t packetSize, uint32_t idleTimeoutMs,
                       uint32_t& sent, bool& unsupported, LogBase& log, SocketParams& sp);
    bool sendThrottled() const { return m_sendThrottle.getMaxBytesPerSec() != 0; }

    // ---- receiving ----
    // One wait and one read of at most count bytes; count becomes the
    // number read (0 on failure).
    bool ReceiveBytes2(unsigned char* buffer, uint32_t& count, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    // The same wait, but the bytes stay in the socket for the next read.
    bool PeekBytes(unsigned char* buffer, uint32_t& count, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    // One read of at most min(maxBytes, 1000000) bytes appended to out.
    bool ReceiveBytes(DataBuffer& out, uint32_t maxBytes, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    bool ReceiveNBytes_2(unsigned char* buffer, uint32_t n, uint32_t maxWaitMs, SocketParams& sp, LogBase& log,
                         uint32_t& received);
    bool ReadN_1(uint32_t n, DataBuffer& out, uint32_t maxWaitMs, SocketParams& sp, LogBase& log,
                 uint32_t& received);
    bool ReadNToOutput(uint32_t n, Output& out, uint32_t maxWaitMs, SocketParams& sp, LogBase& log,
                       LoggedSocket2* sessionLog);
    bool ReadNToOutput64(int64_t n, Output& out, uint32_t maxWaitMs, SocketParams& sp, LogBase& log,
                         LoggedSocket2* sessionLog);
    void sockReceiveToOutput(Output& out, int64_t maxBytes, uint32_t chunkSize, PerformanceMon* perf,
                             bool& writeFailed, uint32_t& bytesPerSec, int64_t& totalReceived,
                             uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    static bool getTempChunkBuf(uint32_t& size, unsigned char*& owner, LogBase& log);
    // Header reads that take no byte past the end they look for, so what
    // follows stays in the socket for its own reader; maxBytes (0: none)
    // caps the read, passing it fails with sp's line-too-long flag.
    bool ReadToDoubleCRLF(DataBuffer& out, uint32_t maxWaitMs, LogBase& log, SocketParams& sp,
                          uint32_t maxBytes = 0);
    bool ReadToNextCRLF(DataBuffer& out, uint32_t maxWaitMs, LogBase& log, SocketParams& sp,
                        uint32_t maxBytes = 0);
    bool ReadUntilByte(DataBuffer& out, unsigned char byte, uint32_t maxWaitMs, LogBase& log, SocketParams& sp);
    bool ReadToNextEndOfLine(DataBuffer& out, uint32_t maxWaitMs, LogBase& log, SocketParams& sp,
                             bool bareLfToCrlf);

    // ---- listening and accepting ----
    bool createForListening(_clsTcp& tcp, LogBase& log);
    // Port 0 asks the system for one and reports it back in port.
    bool listenOnPort(_clsTcp& tcp, int& port, int backlog, LogBase& log);
    bool NewSocketAndListen(_clsTcp& tcp, LogBase& log);
    bool NewSocketAndListenAtPort(_clsTcp& tcp, int port, LogBase& log);
    bool bindToPort2(bool ipv6, int port, const char* address, LogBase& log);
    // Hands out the ports of the range in turn, process-wide.
    bool NewSocketAndListenAtPortRange(_clsTcp& tcp, int first, int last, LogBase& log);
    bool isListening() const { return m_listening; }
    // Moves the next incoming connection into target; a wait of 0 blocks.
    bool acceptNextConnection(VornSocket& target, bool tlsFlag, uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    bool initializeAcceptedConnection(int descriptor, bool tlsFlag, bool ipv6, LogBase& log);

    // ---- closing ----
    // Shutdown of the send side, drain until the peer's FIN, close; true
    // when the end was clean or there was nothing to close.
    bool terminateConnection(uint32_t maxWaitMs, ProgressMonitor* monitor, LogBase& log);
    bool passiveClose(LogBase& log);
    bool sendFinOnly(LogBase& log);
    bool receiveAfterFin(uint32_t maxWaitMs, ProgressMonitor* monitor, LogBase& log);
    void ensureSocketClosed();
    bool TakeSocket(VornSocket& other);

    // ---- options ----
    void setNonBlocking();
    void setBlocking();
    void setNoDelay(bool on, LogBase& log);
    bool SetKeepAlive(bool on, LogBase& log);
    void put_SoReuseAddr(bool on);
    void setSoSndBuf(uint32_t size, LogBase& log);
    void setSoRcvBuf(uint32_t size, LogBase& log);
    void put_SndBufSize(uint32_t size, LogBase& log);
    void put_RcvBufSize(uint32_t size, LogBase& log);
    uint32_t get_SndBufSize() const { return m_sndBufSize; }
    uint32_t get_RcvBufSize() const { return m_rcvBufSize; }
    void checkSetBufSizes(LogBase& log);
    void logSocketOptions(LogBase& log);

    // ---- names and addresses ----
    bool GetSockName2(StringBuffer& address, int& port, LogBase& log);
    bool GetPeerName(StringBuffer& address, int& port);
    // The peer is 127.0.0.0/8 or ::1 (also as a v4-mapped address).
    bool peerIsLoopback() const;
    bool vn_getsockname_ipv4(StringBuffer& address, int& port, LogBase& log);
    bool vn_getsockname_ipv6(StringBuffer& address, int& port, LogBase& log);
    // The address of the last successful connect (dotted or IPv6 text).
    void get_LastConnectedIpAddress(StringBuffer& out) const { out.append(m_lastConnectedIp); }
    static bool vn_inet_ntop(int family, const void* address, StringBuffer& out);
    static bool inet_pton4(const char* text, unsigned char* out4);
    static bool inet_pton6(const char* text, unsigned char* out16);
    static bool vnInetPton(const char* text, unsigned char* out16);
    static bool isDottedIpAddress(const char* text);

    // ---- name lookups and host names ----
    // gethostbyname of a name (not a dotted address) to dotted IPv4 text.
    bool dnsLookup(const char* host, uint32_t maxWaitMs, uint32_t extra, SocketParams& sp, LogBase& log,
                   XString& ip);
    static bool domainLookup_ipv4(const char* host, LogBase& log, ProgressMonitor* monitor, StringBuffer& ip,
                                  uint32_t& address, bool& aborted, bool& timedOut);
    static bool GetLocalHostName(StringBuffer& out, LogBase& log);
    static bool getLocalHostName_inner(StringBuffer& out, LogBase& log);
    static bool GetFirstIpAddress(const char* host, StringBuffer& out);
    static bool GetMyIp(StringBuffer& out, LogBase& log);
    static void canonicalize2(const char* url, StringBuffer& out);
    static void canonicalize(const char* text, StringBuffer& out) { out.setString(text); }

    // ---- errors ----
    static void reportSocketError(SocketParams* sp, LogBase& log);
    static void reportSocketError2(int errnum, SocketParams* sp, LogBase& log);
    static void logConnectFailReason(uint32_t code, LogBase& log);

    // ---- monitors and throttles ----
    void resetPerformanceMon(bool receive, LogBase& log);
    void beginPerformanceChunk(bool receive, LogBase& log);
    void endPerformanceChunk(bool receive, ProgressMonitor* monitor, LogBase& log);
    void forcePerfUpdate(bool receive, ProgressMonitor* monitor, LogBase& log);
    void setMaxSendBandwidth(int bytesPerSec) { m_sendThrottle.setMaxBytesPerSec(bytesPerSec); }
    void setMaxRecvBandwidth(int bytesPerSec) { m_recvThrottle.setMaxBytesPerSec(bytesPerSec); }

    // ---- socket sets ----
    bool addToFdSet(VornFdSet& set, int objectId);
    bool isFdSet(VornFdSet& set);

    // ---- accessors ----
    long long getSocketHandle64() const { return m_sock; }
    int getSocketHandle() const { return m_sock; }
    bool isInvalidSocket() const { return m_sock < 0; }
    bool isConnectedFlag() const { return m_connected; }
    int getFamily() const { return m_family; }
    void SetObjectId(uint32_t id) { m_objectId = id; }
    uint32_t GetObjectId() const { return m_objectId; }
    bool get_AcceptedForTls() const { return m_acceptedForTls; }
    bool get_EnablePerf() const { return m_perfEnabled; }
    void put_EnablePerf(bool on) { m_perfEnabled = on; }
    static bool checkStartupWSA() { return true; }

    uint32_t m_sndBufSize;
    uint32_t m_rcvBufSize;
    PerformanceMon m_recvPerf;
    PerformanceMon m_sendPerf;
    bool m_countSendProgress;
    bool m_countRecvProgress;

private:
    template <typename Write>
    bool sendPackets(uint32_t n, uint32_t packetSize, uint32_t idleTimeoutMs, bool zeroEnds, uint32_t& done,
                     LogBase& log, SocketParams& sp, Write write);
    void closeDescriptor();
    bool peerAddress(struct sockaddr_storage& ss) const;
    int heartbeatStep(SocketParams& sp) const;
    // One poll of the descriptor; -1 error, 0 nothing, else the events.
    int pollOnce(short events, int timeoutMs);
    bool receiveOnce(unsigned char* buffer, uint32_t& count, uint32_t maxWaitMs, bool peek, SocketParams& sp,
                     LogBase& log);
    bool connectFinish(LogBase& log);

    bool m_connected;
    bool m_listening;
    int m_sock;
    int m_family;
    uint32_t m_objectId;
    BandwidthThrottle m_sendThrottle;
    BandwidthThrottle m_recvThrottle;
    bool m_acceptedForTls;
    bool m_boundIpv6;
    bool m_perfEnabled;
    // SO_REUSEADDR for the next listening descriptor: -1 leave, 0 off, 1 on.
    int m_reuseAddrWish;
    // Receive chunk of ReceiveBytes when the caller's buffer has no room.
    DataBuffer m_recvScratch;
    StringBuffer m_lastConnectedIp;
};
