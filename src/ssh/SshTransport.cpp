#include "ssh/SshTransport.h"

#include <new>

#include "frame/LogBase.h"
#include "net/SocketParams.h"

SshChannel::SshChannel()
    : m_localChannelNum(0), m_initialWindowSize(0), m_maxPacketSize(0), m_destPort(0), m_alreadyClosed(false),
      m_serverWindowSize(0)
{
}

SshChannel::~SshChannel() {}

SshChannel* SshChannel::createNewObject() { return new (std::nothrow) SshChannel(); }

SshTransport::SshTransport()
    : m_keepAliveIntervalMs(0), m_sessionLogging(false), m_idleTimeoutMs(0), m_serverPort(22)
{
}

SshTransport::~SshTransport() {}

SshTransport* SshTransport::createNewSshTransport()
{
    SshTransport* t = new (std::nothrow) SshTransport();
    if (t)
        t->incRefCount();
    return t;
}

bool SshTransport::sshConnect(_clsTcp&, SocketParams&, LogBase& log)
{
    log.LogError(kNoSsh);
    return false;
}

bool SshTransport::sendIgnoreMsg(DataBuffer&, SocketParams&, LogBase& log)
{
    log.LogError(kNoSsh);
    return false;
}

bool SshTransport::sshAuthenticatePw(XString&, XString&, int&, SocketParams&, LogBase& log, bool& disconnected)
{
    disconnected = false;
    log.LogError(kNoSsh);
    return false;
}

bool SshTransport::sshAuthenticatePk(XString&, const char*, _vnPublicKey&, int&, SocketParams&, LogBase& log)
{
    log.LogError(kNoSsh);
    return false;
}

bool SshTransport::openChannel(SshChannel&, int& failCode, unsigned&, StringBuffer& failReason, SocketParams&,
                               LogBase& log, bool& disconnected)
{
    failCode = 0;
    failReason.setString(kNoSsh);
    disconnected = false;
    log.LogError(kNoSsh);
    return false;
}

bool SshTransport::closeChannel(SshChannel&, bool& disconnected, SocketParams&, LogBase&)
{
    disconnected = false;
    return true;
}

bool SshTransport::channelSendData2(SshChannel&, const unsigned char*, uint32_t, uint32_t, SocketParams& sp,
                                    LogBase& log)
{
    log.LogError(kNoSsh);
    sp.m_fatalError = true;
    return false;
}

bool SshTransport::readChannelData(SshReadParams& rp, bool, DataBuffer&, DataBuffer*, SocketParams& sp,
                                   LogBase& log)
{
    log.LogError(kNoSsh);
    rp.m_disconnected = true;
    sp.m_fatalError = true;
    return false;
}

bool SshTransport::isConnected(LogBase&) { return false; }

bool SshTransport::pollDataAvailable(SocketParams& sp, LogBase&)
{
    sp.m_fatalError = true;
    return false;
}

bool SshTransport::waitForDataHB(uint32_t, SocketParams& sp, LogBase& log)
{
    log.LogError(kNoSsh);
    sp.m_fatalError = true;
    return false;
}

bool SshTransport::waitWriteable(uint32_t, bool, bool, SocketParams& sp, LogBase& log)
{
    log.LogError(kNoSsh);
    sp.m_fatalError = true;
    return false;
}

int SshTransport::checkWriteable(uint32_t, bool, LogBase&, SocketParams&) { return -1; }

void SshTransport::forcefulClose(LogBase&) {}

bool SshTransport::sendDisconnect(SocketParams&, LogBase&) { return false; }

bool SshTransport::getSockName2(StringBuffer& host, int& port, LogBase&)
{
    host.clear();
    port = 0;
    return false;
}

bool SshTransport::getPeerName(StringBuffer& host, int& port)
{
    host.clear();
    port = 0;
    return false;
}

void SshTransport::get_LastConnectedIpAddress(StringBuffer&) {}
