// The SSH transport as the connection stack drives it, with the records
// of one channel and one channel read. This build carries no SSH engine:
// connecting and every channel operation fail with the log entry kNoSsh.
#pragma once

#include <cstdint>

#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"

class DataBuffer;
class LogBase;
class ProgressMonitor;
class SocketParams;
class VornFdSet;
class VornSocket;
class XString;
class _clsTcp;
class _vnPublicKey;

// One channel of the transport.
class SshChannel : public VornObject {
public:
    SshChannel();
    ~SshChannel() override;

    // Null when memory is short.
    static SshChannel* createNewObject();

    uint32_t m_localChannelNum;
    StringBuffer m_channelType;
    uint32_t m_initialWindowSize;
    uint32_t m_maxPacketSize;
    StringBuffer m_destHost;
    int m_destPort;
    bool m_alreadyClosed;
    uint32_t m_serverWindowSize;
};

// Options and outcome of one channel read.
class SshReadParams {
public:
    SshReadParams() : m_channel(nullptr), m_timeoutMs(0), m_effectiveWaitMs(0),
                      m_receivedEof(false), m_receivedClose(false), m_disconnected(false) {}
    virtual ~SshReadParams() {}

    SshChannel* m_channel;
    uint32_t m_timeoutMs;
    uint32_t m_effectiveWaitMs;
    bool m_receivedEof;
    bool m_receivedClose;
    bool m_disconnected;
};

class SshTransport : public RefCountedObject {
public:
    static constexpr const char* kNoSsh = "SSH is not built into this library.";

    SshTransport();
    ~SshTransport() override;

    // One reference; null when memory is short.
    static SshTransport* createNewSshTransport();

    void setIdleTimeoutMs(uint32_t ms) { m_idleTimeoutMs = ms; }
    void setHostnameUtf8(const char* host) { m_hostname.setString(host ? host : ""); }

    bool sshConnect(_clsTcp& tcp, SocketParams& sp, LogBase& log);
    bool sendIgnoreMsg(DataBuffer& payload, SocketParams& sp, LogBase& log);
    bool sshAuthenticatePw(XString& login, XString& password, int& partial, SocketParams& sp, LogBase& log,
                           bool& disconnected);
    bool sshAuthenticatePk(XString& login, const char* text, _vnPublicKey& key, int& partial, SocketParams& sp,
                           LogBase& log);
    bool openChannel(SshChannel& channel, int& failCode, unsigned& value, StringBuffer& failReason,
                     SocketParams& sp, LogBase& log, bool& disconnected);
    bool closeChannel(SshChannel& channel, bool& disconnected, SocketParams& sp, LogBase& log);
    bool channelSendData2(SshChannel& channel, const unsigned char* data, uint32_t n, uint32_t packetSize,
                          SocketParams& sp, LogBase& log);
    bool readChannelData(SshReadParams& rp, bool flag, DataBuffer& data, DataBuffer* extended, SocketParams& sp,
                         LogBase& log);
    bool isConnected(LogBase& log);
    bool pollDataAvailable(SocketParams& sp, LogBase& log);
    bool waitForDataHB(uint32_t maxWaitMs, SocketParams& sp, LogBase& log);
    bool waitWriteable(uint32_t maxWaitMs, bool f1, bool f2, SocketParams& sp, LogBase& log);
    int checkWriteable(uint32_t maxWaitMs, bool flag, LogBase& log, SocketParams& sp);
    void forcefulClose(LogBase& log);
    bool sendDisconnect(SocketParams& sp, LogBase& log);
    VornSocket* getUnderlyingVornSocket2() { return nullptr; }

    // ---- the transport's TCP socket ----
    bool getSockName2(StringBuffer& host, int& port, LogBase& log);
    bool getPeerName(StringBuffer& host, int& port);
    void get_LastConnectedIpAddress(StringBuffer& out);
    bool isInvalidSocket() const { return true; }
    long long getSocketHandle64() const { return -1; }
    bool addToFdSet(VornFdSet&, int) { return false; }
    bool isFdSet(VornFdSet&) { return false; }
    void setNoDelay(bool, LogBase&) {}
    bool setKeepAlive(bool, LogBase&) { return false; }
    void setSoRcvBuf(uint32_t, LogBase&) {}
    void setSoSndBuf(uint32_t, LogBase&) {}
    void setMaxRecvBandwidth(int) {}
    void setMaxSendBandwidth(int) {}
    void setEnablePerf(bool) {}
    void beginPerformanceChunk(bool, LogBase&) {}
    void endPerformanceChunk(bool, ProgressMonitor*, LogBase&) {}
    void resetPerformanceMon(bool, LogBase&) {}
    void forcePerfUpdate(bool, ProgressMonitor*, LogBase&) {}
    void logSocketOptions(LogBase&) {}

    uint32_t m_keepAliveIntervalMs;
    bool m_sessionLogging;
    uint32_t m_idleTimeoutMs;
    int m_serverPort;
    StringBuffer m_hostname;
};
