// SshTransport: the object, its string properties and session log, the
// socket services, the channel record, and the first stage of connecting
// (the TCP connection and the identification exchange of RFC 4253 section 4.2).
#include "ssh/SshTransport.h"
#include "ssh/SshAlgorithms.h"

#include <cstring>
#include <new>

#include "core/Psdk.h"
#include "core/ScopeOwners.h"
#include "frame/DataLog.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "net/HttpProxyClient.h"
#include "net/SocketParams.h"
#include "net/SocksClient.h"
#include "net/clsTcp.h"
#include "pubkey/VornBignum.h"

// ---------------------------------------------------------------- channel record

SshChannel::SshChannel()
    : m_channelMagic(kChannelMagic),
      m_released(false),
      m_clientChannelNum(0),
      m_clientInitialWindowSize(327680),
      m_clientMaxPacketSize(32768),
      m_serverChannelNum(0),
      m_serverInitialWindowSize(0),
      m_serverMaxPacketSize(0),
      m_clientWindowSize(327680),
      m_serverWindowSize(0),
      m_receivedEof(false),
      m_receivedClose(false),
      m_sentEof(false),
      m_sentClose(false),
      m_disconnected(false),
      m_failed(false),
      m_receivedExitStatus(false),
      m_exitStatus(0),
      m_x11OriginatorPort(0),
      m_directTcpPort(0)
{
}

SshChannel::~SshChannel()
{
    if (m_channelMagic != kChannelMagic) {
        Psdk::corruptObjectFound(nullptr);
        return;
    }
    m_channelMagic = 0;
    m_clientChannelNum = m_serverChannelNum = 0;
    m_clientWindowSize = m_serverWindowSize = 0;
    m_receivedData.clearWithDeallocate();
    m_receivedExtData.clearWithDeallocate();
}

SshChannel* SshChannel::createNewObject() { return new (std::nothrow) SshChannel(); }

bool SshChannel::assertValid() const
{
    if (m_channelMagic != kChannelMagic) {
        Psdk::badObjectFound(nullptr);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- object

SshTransport::SshTransport()
    : m_keepSessionLog(false),
      m_rekeyInProgress(false),
      m_preferRsaHostKey(false),
      m_answerServerKexInit(true),
      m_gexRequestSent(false),
      m_kexNumBits(0),
      m_kexPbits(0),
      m_dhInitMsgType(30),
      m_dhReplyMsgType(31),
      m_lastSendTickMs(Psdk::getTickCount()),
      m_inSeqNum(0),
      m_keepAliveIntervalMs(0),
      m_port(22),
      m_outSeqNum(0),
      m_hmacBugServer(false),
      m_offerCompression(true),
      m_offerCtrCiphers(true),
      m_idleTimeoutMs(30000),
      m_readTimeoutMs(30000),
      m_dhF(nullptr),
      m_compressionIn(0),
      m_compressionOut(0),
      m_delayedCompression(false),
      m_macIn(0),
      m_macOut(0),
      m_kexAlgorithm(kKexGroup1Sha1),
      m_hostKeyAlgorithm(kHostKeySshRsa),
      m_failedAfterE(false),
      m_cipherIn(0),
      m_cipherOut(0),
      m_chosenCipherIn(0),
      m_chosenCipherOut(0),
      m_chosenMacIn(0),
      m_chosenMacOut(0),
      m_chosenCompressionIn(0),
      m_chosenCompressionOut(0),
      m_disconnectCode(0),
      m_authenticated(false),
      m_strictKex(false),
      m_clientChannelCount(0),
      m_queuedBytes(0),
      m_compressStarting(true),
      m_decompressStarting(true),
      m_holdSends(false),
      m_storedBlocksLeft(0),
      m_inBlockSize(8),
      m_inPos(0),
      m_kexEph(nullptr),
      m_firstOutAfterNewKeys(false),
      m_firstInAfterNewKeys(false),
      m_sentExtInfoC(false),
      m_inKex(false),
      m_peerKexInitSeen(false),
      m_awaitingNewKeys(false),
      m_keyed(false),
      m_skipGuessedKexPacket(false),
      m_lastInSeq(0)
{
    m_clientVersion.setString("SSH-2.0-VornSSH_2.0.0");
    m_queuedPayloads.m_ownsObjects = true;
    for (DataBuffer* b : { &m_ivC2S, &m_ivS2C, &m_keyC2S, &m_keyS2C, &m_macKeyC2S, &m_macKeyS2C, &m_exchangeHash,
                           &m_sessionId, &m_sharedSecret })
        b->setSecure();
}

SshTransport::~SshTransport()
{
    VornBignum::freeBignum(m_dhF);
    m_dhF = nullptr;
    delete m_kexEph;
    m_kexEph = nullptr;
    m_sharedSecret.secureClear();
    m_queuedPayloads.removeAllObjects();
    for (DataBuffer* b : { &m_ivC2S, &m_ivS2C, &m_keyC2S, &m_keyS2C, &m_macKeyC2S, &m_macKeyS2C })
        b->secureClear();
    m_inBuf.secureClear();
    m_sendPacketBuf.secureClear();
    m_heldSends.secureClear();
    m_inflated.secureClear();
}

SshTransport* SshTransport::createNewSshTransport()
{
    SshTransport* t = new (std::nothrow) SshTransport();
    if (t)
        t->incRefCount();
    return t;
}

// ---------------------------------------------------------------- string properties

void SshTransport::setHostnameUtf8(const char* host)
{
    CritSecExitor lock(this);
    m_hostname.setString(host ? host : "");
}

namespace {

// 0 unknown, else the property's number in the order the names are tried.
int propertyOf(const char* nameArg)
{
    StringBuffer name(nameArg ? nameArg : "");
    name.trim2();
    name.toLowerCase();
    if (name.equals("serverversion"))
        return 1;
    if (name.containsSubstring("fingerprint"))
        return 2;
    if (name.equals("hostname"))
        return 3;
    if (name.equals("forcecipher"))
        return 4;
    if (name.equals("clientversion"))
        return 5;
    if (name.containsSubstring("authbanner"))
        return 6;
    if (name.containsSubstring("disconnectreason"))
        return 7;
    if (name.equals("knownhostkey"))
        return 8;
    return 0;
}

}  // namespace

void SshTransport::setStringPropUtf8(const char* name, const char* valueUtf8)
{
    CritSecExitor lock(this);
    const char* v = valueUtf8 ? valueUtf8 : "";
    switch (propertyOf(name)) {
    case 1:
        m_serverVersion.setString(v);
        break;
    case 2:
        m_hostKeyFingerprint.setString(v);
        break;
    case 3:
        m_hostname.setString(v);
        break;
    case 4:
        m_forceCipher.setFromUtf8(v);
        break;
    case 5:
        m_clientVersion.setString(v);
        break;
    case 6:
        m_authBanner.setFromUtf8(v);
        break;
    case 7:
        m_disconnectReason.setString(v);
        break;
    case 8:
        m_knownHostKey.setString(v);
        m_knownHostKey.trim2();
        break;
    default:
        break;
    }
}

void SshTransport::getStringPropUtf8(const char* name, StringBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    switch (propertyOf(name)) {
    case 1:
        out.append(m_serverVersion);
        break;
    case 2:
        out.append(m_hostKeyFingerprint);
        break;
    case 3:
        out.append(m_hostname);
        break;
    case 4:
        out.append(m_forceCipher.getUtf8());
        break;
    case 5:
        out.append(m_clientVersion);
        break;
    case 6:
        out.append(m_authBanner.getUtf8());
        break;
    case 7:
        out.append(m_disconnectReason);
        break;
    case 8:
        out.append(m_knownHostKey);
        break;
    default:
        break;
    }
}

bool SshTransport::stringPropContainsUtf8(const char* name, const char* text)
{
    StringBuffer v;
    if (propertyOf(name) == 0)
        return false;
    getStringPropUtf8(name, v);
    return v.containsSubstring(text ? text : "");
}

bool SshTransport::isBitvise()
{
    CritSecExitor lock(this);
    return m_serverVersion.containsSubstring("WinSSHD");
}

bool SshTransport::isWeOnlyDo()
{
    CritSecExitor lock(this);
    return m_serverVersion.containsSubstring("WeOnlyDo");
}

// ---------------------------------------------------------------- session log

void SshTransport::toSessionLog(const char* prefix, const char* text, const char* suffix)
{
    if (!prefix || !text || !suffix)
        return;
    CritSecExitor lock(this);
    if (!m_keepSessionLog)
        return;
    if (std::strncmp(text, "CHANNEL_DATA", 12) == 0 || StringBuffer(text).beginsWithIgnoreCase("CHANNEL_DATA")) {
        // A run of CHANNEL_DATA messages is one line: "CHANNEL_DATA...".
        if (m_sessionLog.endsWith("CHANNEL_DATA...\r\n"))
            return;
        if (m_sessionLog.endsWith("CHANNEL_DATA\r\n")) {
            m_sessionLog.shorten(2);
            m_sessionLog.append("...\r\n");
            return;
        }
    }
    m_sessionLog.append3(prefix, text, suffix);
}

void SshTransport::toSessionLog(const char* prefix, int number, const char* suffix)
{
    if (!prefix || !suffix)
        return;
    CritSecExitor lock(this);
    if (!m_keepSessionLog)
        return;
    m_sessionLog.append(prefix);
    m_sessionLog.append(number);
    m_sessionLog.append(suffix);
}

void SshTransport::getSessionLog(StringBuffer& out)
{
    CritSecExitor lock(this);
    out.append(m_sessionLog);
}

void SshTransport::clearSessionLog()
{
    CritSecExitor lock(this);
    m_sessionLog.clear();
}

// ---------------------------------------------------------------- socket services

void SshTransport::forcefulClose(LogBase& log)
{
    CritSecExitor lock(this);
    m_tcpSocket.terminateConnection(500, nullptr, log);
}

bool SshTransport::getPeerName(StringBuffer& ip, int& port)
{
    CritSecExitor lock(this);
    return m_tcpSocket.GetPeerName(ip, port);
}

bool SshTransport::getSockName2(StringBuffer& ip, int& port, LogBase& log)
{
    CritSecExitor lock(this);
    return m_tcpSocket.GetSockName2(ip, port, log);
}

void SshTransport::get_LastConnectedIpAddress(StringBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    m_tcpSocket.get_LastConnectedIpAddress(out);
}

bool SshTransport::isConnected(LogBase& log)
{
    CritSecExitor lock(this);
    if (m_tcpSocket.isInvalidSocket())
        return false;
    return m_tcpSocket.IsConnected(log);
}

void SshTransport::resetPerformanceMon(bool receiving, LogBase& log)
{
    CritSecExitor lock(this);
    m_tcpSocket.resetPerformanceMon(receiving, log);
}

void SshTransport::beginPerformanceChunk(bool receiving, LogBase& log)
{
    CritSecExitor lock(this);
    m_tcpSocket.beginPerformanceChunk(receiving, log);
}

void SshTransport::endPerformanceChunk(bool receiving, ProgressMonitor* pm, LogBase& log)
{
    CritSecExitor lock(this);
    m_tcpSocket.endPerformanceChunk(receiving, pm, log);
}

void SshTransport::forcePerfUpdate(bool receiving, ProgressMonitor* pm, LogBase& log)
{
    CritSecExitor lock(this);
    m_tcpSocket.forcePerfUpdate(receiving, pm, log);
}

void SshTransport::setEnablePerf(bool on)
{
    CritSecExitor lock(this);
    m_tcpSocket.put_EnablePerf(on);
}

void SshTransport::logSocketOptions(LogBase& log)
{
    CritSecExitor lock(this);
    m_tcpSocket.logSocketOptions(log);
}

bool SshTransport::setKeepAlive(bool on, LogBase& log)
{
    CritSecExitor lock(this);
    return m_tcpSocket.SetKeepAlive(on, log);
}

void SshTransport::setSoRcvBuf(uint32_t n, LogBase& log)
{
    CritSecExitor lock(this);
    m_tcpSocket.setSoRcvBuf(n, log);
}

void SshTransport::setSoSndBuf(uint32_t n, LogBase& log)
{
    CritSecExitor lock(this);
    m_tcpSocket.setSoSndBuf(n, log);
}

void SshTransport::setMaxRecvBandwidth(int bytesPerSecond)
{
    CritSecExitor lock(this);
    m_tcpSocket.setMaxRecvBandwidth(bytesPerSecond);
}

void SshTransport::setMaxSendBandwidth(int bytesPerSecond)
{
    CritSecExitor lock(this);
    m_tcpSocket.setMaxSendBandwidth(bytesPerSecond);
}

int SshTransport::checkWriteable(uint32_t maxWaitMs, bool pollFlag, LogBase& log, SocketParams& sp)
{
    CritSecExitor lock(this);
    return m_tcpSocket.checkWriteable(maxWaitMs, pollFlag, log, sp);
}

bool SshTransport::waitForDataHB(uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    // Bytes already read ahead count as data waiting.
    if (m_inBuf.getSize() > m_inPos || m_queuedPayloads.getSize() > 0)
        return true;
    return m_tcpSocket.waitReadableSocketHB(maxWaitMs, sp, log);
}

bool SshTransport::waitWriteable(uint32_t maxWaitMs, bool pollFlag, bool connectFlag, SocketParams& sp,
                                 LogBase& log)
{
    CritSecExitor lock(this);
    return m_tcpSocket.waitWriteableMsHB(maxWaitMs, pollFlag, connectFlag, sp, log);
}

void SshTransport::closeTcpConnection(ProgressMonitor* pm, LogBase& log)
{
    CritSecExitor lock(this);
    m_tcpSocket.terminateConnection(m_idleTimeoutMs, pm, log);
}

// ---------------------------------------------------------------- first stage of connecting

bool SshTransport::connectTcp(_clsTcp& tcp, SocketParams& sp, LogBase& log)
{
    const char* host = m_hostname.getString();
    bool ok;
    if (tcp.m_socksVersion == 5)
        ok = SocksClient::socks5Connect(m_tcpSocket, host, (int)m_port, m_idleTimeoutMs, tcp, sp, log);
    else if (tcp.m_socksVersion == 4)
        ok = SocksClient::socks4Connect(m_tcpSocket, host, (int)m_port, m_idleTimeoutMs, tcp, sp, log);
    else if (tcp.hasHttpProxy())
        ok = HttpProxyClient::httpProxyConnect(false, m_tcpSocket, host, (int)m_port, m_idleTimeoutMs, tcp, sp,
                                               log);
    else
        ok = m_tcpSocket.connectSocket(host, (int)m_port, tcp, sp, log);
    if (!ok) {
        m_tcpSocket.ensureSocketClosed();
        log.LogError("Failed to establish initial TCP/IP connection");
        return false;
    }
    return true;
}

bool SshTransport::exchangeIdentification(SocketParams& sp, LogBase& log)
{
    ProgressMonitor* pm = sp.m_progressMonitor;
    log.LogDataSb("clientIdentifier", m_clientVersion);
    log.LogInfo("Sending client identifier...");
    StringBuffer line(m_clientVersion);
    line.append("\r\n");
    bool saved = pm ? pm->m_suppressPercentDone : false;
    if (pm)
        pm->m_suppressPercentDone = true;
    bool ok = m_tcpSocket.SendBytes2((const unsigned char*)line.getString(), line.getSize(), 400, m_idleTimeoutMs,
                                     log, sp);
    if (pm)
        pm->m_suppressPercentDone = saved;
    if (!ok) {
        log.LogError("Failed to send initial protocol version string ");
        return false;
    }
    log.LogInfo("Done sending client identifier.");
    toSessionLog("TRAN> ", m_clientVersion.getString(), "\r\n");
    log.LogInfo("Reading server version...");

    // RFC 4253 section 4.2: lines before the identification are allowed; a
    // line is at most 255 bytes, and a server is not let to talk forever.
    const unsigned kMaxLine = 8192, kMaxLines = 1024;
    m_serverVersion.clear();
    for (unsigned lines = 0;; ++lines) {
        if (lines >= kMaxLines) {
            log.LogError("Too many lines before the server's identification.");
            log.LogError("Failed to read initial server version string");
            return false;
        }
        DataBuffer raw;
        bool lineOk = false;
        for (;;) {
            if (sp.spAbortCheck()) {
                sp.m_aborted = true;
                break;
            }
            // Looks at what waits and takes only the bytes through the line
            // end: the binary packets after the identification stay in the
            // socket.
            unsigned char chunk[1024];
            uint32_t got = sizeof(chunk);
            if (!m_tcpSocket.PeekBytes(chunk, got, m_idleTimeoutMs, sp, log))
                break;
            if (got == 0)
                continue;
            const void* lf = std::memchr(chunk, '\n', got);
            uint32_t take = lf ? (uint32_t)(static_cast<const unsigned char*>(lf) - chunk) + 1 : got;
            uint32_t received = 0;
            if (!m_tcpSocket.ReceiveNBytes_2(chunk, take, m_idleTimeoutMs, sp, log, received) ||
                !raw.append(chunk, take))
                break;
            if (lf) {
                lineOk = raw.getSize() <= kMaxLine;
                if (!lineOk)
                    log.LogError("Identification line too long.");
                break;
            }
            if (raw.getSize() > kMaxLine) {
                log.LogError("Identification line too long.");
                log.LogDataUint32("maxLineBytes", kMaxLine);
                break;
            }
        }
        if (!lineOk) {
            log.LogError("Failed to read initial server version string");
            XString esc;
            DataLog::toEscapedString(raw, esc, 76);
            log.LogDataX("bytesReceived", esc);
            return false;
        }
        StringBuffer text;
        text.append(raw);
        log.LogDataSb("initialDataFromSshServer", text);
        if (raw.getSize() >= 4 && std::memcmp(raw.getData2(), "SSH-", 4) == 0) {
            // RFC 4253 section 4.2: the identification holds no null character.
            if (std::memchr(raw.getData2(), 0, raw.getSize())) {
                log.LogError("The server's identification line holds a null character: refusing it.");
                log.LogError("Failed to read initial server version string");
                return false;
            }
            m_serverVersion.setString(text);
            break;
        }
    }
    if (m_serverVersion.containsSubstring("FlowSsh") || m_serverVersion.containsSubstring("XFB.Gateway") ||
        m_serverVersion.containsSubstring("RemotelyAnywhere")) {
        log.LogInfo("Preference automatically given to RSA host key algorithm for some servers...");
        m_preferRsaHostKey = true;
    }
    m_serverVersion.trimTrailingCRLFs();
    if (m_serverVersion.beginsWith("SSH-1") && !m_serverVersion.beginsWith("SSH-1.99")) {
        log.LogError("The older SSH v1.* protocol is not supported.");
        log.LogError("Vorn only implements the SSH v2.0 (or greater) protocol.");
        return false;
    }
    if (m_serverVersion.containsSubstring("F-SECURE") &&
        (m_serverVersion.containsSubstring("2.1.0") || m_serverVersion.containsSubstring("2.2.0") ||
         m_serverVersion.containsSubstring("2.3.0") || m_serverVersion.containsSubstring("2.0.") ||
         m_serverVersion.containsSubstring("2.1 "))) {
        log.LogInfo("Server has SSH-2 HMAC bug.");
        m_hmacBugServer = true;
    }
    if (m_serverVersion.containsSubstring("SSH-2.0-OpenSSH_4.0") ||
        m_serverVersion.containsSubstring("SSH-2.0-OpenSSH_4.1") ||
        m_serverVersion.containsSubstring("SSH-2.0-OpenSSH_4.2") ||
        m_serverVersion.containsSubstring("SSH-2.0-OpenSSH_3."))
        m_offerCtrCiphers = false;
    toSessionLog("TRAN< ", m_serverVersion.getString(), "\r\n");
    log.LogDataSb("serverVersion", m_serverVersion);
    return true;
}
