#include "tls/SChannelVorn.h"

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"

SChannelVorn::SChannelVorn() : m_numAcceptedCAs(0) {}

SChannelVorn::~SChannelVorn() {}

bool SChannelVorn::connectImplicitSsl(const char*, int, _clsTls&, uint32_t, SocketParams&, LogBase& log)
{
    log.LogError(kNoTls);
    return false;
}

bool SChannelVorn::convertToTls(const char*, _clsTls&, VornSocket&, uint32_t, SocketParams&, LogBase& log)
{
    log.LogError(kNoTls);
    return false;
}

bool SChannelVorn::establishChannelThroughSsh(const char*, _clsTls&, Socket2*, uint32_t, SocketParams&,
                                              LogBase& log)
{
    log.LogError(kNoTls);
    return false;
}

bool SChannelVorn::scAcceptConnection(_clsTls&, VornSocket&, SChannelVorn&, uint32_t, SocketParams&, LogBase& log)
{
    log.LogError(kNoTls);
    return false;
}

bool SChannelVorn::scSendBytes(const unsigned char*, uint32_t, uint32_t, LogBase& log, SocketParams& sp)
{
    log.LogError(kNoTls);
    sp.m_fatalError = true;
    return false;
}

bool SChannelVorn::scReceiveBytes(DataBuffer&, uint32_t, SocketParams& sp, LogBase& log, bool& endOfSession)
{
    log.LogError(kNoTls);
    sp.m_fatalError = true;
    endOfSession = true;
    return false;
}

void SChannelVorn::scReceiveToOutput(Output&, int64_t, uint32_t, PerformanceMon*, bool& outputFailed,
                                     uint32_t& bytesPerSecond, int64_t&, SocketParams& sp, LogBase& log)
{
    log.LogError(kNoTls);
    outputFailed = false;
    bytesPerSecond = 0;
    sp.m_fatalError = true;
}

void SChannelVorn::shutdownChannel(bool forceClose, bool, uint32_t, LogBase& log, ProgressMonitor*)
{
    if (forceClose)
        scCloseSocket(log);
}

void SChannelVorn::scCloseSocket(LogBase& log) { m_endpoint.terminateConnection(300, nullptr, log); }

bool SChannelVorn::scIsConnected(LogBase&) { return false; }

bool SChannelVorn::waitForDataHB(uint32_t, SocketParams& sp, LogBase& log)
{
    log.LogError(kNoTls);
    sp.m_fatalError = true;
    return false;
}

bool SChannelVorn::pollDataAvailable(SocketParams& sp, LogBase&)
{
    sp.m_fatalError = true;
    return false;
}

bool SChannelVorn::scWaitWriteable(uint32_t, bool, bool, SocketParams& sp, LogBase& log)
{
    log.LogError(kNoTls);
    sp.m_fatalError = true;
    return false;
}

int SChannelVorn::scCheckWriteable(uint32_t, bool, LogBase&, SocketParams&) { return -1; }

SshTransport* SChannelVorn::sshCloseChannel(SocketParams&, LogBase&) { return nullptr; }

void SChannelVorn::sshCloseTunnel(SocketParams&, LogBase&) {}

bool SChannelVorn::InitializeServer(SharedCertChain*, LogBase& log)
{
    log.LogError(kNoTls);
    return false;
}

bool SChannelVorn::listenOnPort(_clsTcp& tcp, int& port, int backlog, LogBase& log)
{
    return m_endpoint.listenOnPort(tcp, port, backlog, log);
}

void SChannelVorn::SetSslCertRequirement(XString&, XString&) {}

void SChannelVorn::GetSslCertRequirement(XString& name, XString& value)
{
    name.clear();
    value.clear();
}

int SChannelVorn::getNumAcceptedCAs() const { return m_numAcceptedCAs; }

bool SChannelVorn::getAcceptedCA(int index, StringBuffer& out) const
{
    out.clear();
    if (index < 0 || index >= m_numAcceptedCAs)
        return false;
    return m_acceptedCAs.getNthDelimited((unsigned)index, '\n', false, false, out);
}

bool SChannelVorn::addAcceptedCA(const char* dn)
{
    if (!dn || !*dn)
        return false;
    if (m_numAcceptedCAs > 0)
        m_acceptedCAs.appendChar('\n');
    m_acceptedCAs.append(dn);
    ++m_numAcceptedCAs;
    return true;
}
