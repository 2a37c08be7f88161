// ClsSsh: opening channels, channel requests, sending bytes and text, EOF,
// close and release.
#include <cstring>

#include "core/ScopeOwners.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/DataSource.h"
#include "net/SocketParams.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshTransport.h"

// ---------------------------------------------------------------- opening

SshChannel* ClsSsh::allocateNewChannel(const char* channelType)
{
    SshChannel* c = SshChannel::createNewObject();
    if (!c)
        return nullptr;
    c->m_channelType.setString(channelType);
    c->m_clientChannelNum = m_nextChannelNum++;
    c->m_clientInitialWindowSize = m_channelWindow;
    c->m_clientWindowSize = m_channelWindow;
    c->m_clientMaxPacketSize = m_maxPacketSize;
    return c;
}

int ClsSsh::openChannel(SshChannel* c, const char* successMsg, const char* numName, SocketParams& sp, LogBase& log)
{
    int msgType = 0;
    unsigned reason = 0;
    bool disconnected = false;
    if (!m_transport->openChannel(*c, msgType, reason, m_channelOpenFailReason, sp, log, disconnected)) {
        m_channelOpenFailCode = reason;
        handleReadFailure(sp, disconnected, log);
        VornObject::deleteObject(c);
        log.LogDataLong(numName, -1);
        return -1;
    }
    int num = (int)c->m_clientChannelNum;
    m_pool.insertNewChannel(c);
    log.LogInfo(successMsg);
    log.LogDataLong("ChannelNum", num);
    if (!std::strcmp(numName, "channelNum"))
        log.LogDataUint32("ServerChannelNum", c->m_serverChannelNum);
    log.LogDataLong(numName, num);
    return num;
}

int ClsSsh::openSessionChannel(SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "openSessionChannel");
    if (!checkConnected2(false, log))
        return -1;
    SshChannel* c = allocateNewChannel("session");
    if (!c)
        return -1;
    return openChannel(c, "Session channel successfully opened.", "channelNum", sp, log);
}

int ClsSsh::OpenSessionChannel(ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("OpenSessionChannel");
    if (!checkConnected2(true, m_log))
        return -1;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    int n = openSessionChannel(sp, m_log);
    m_log.LeaveContext();
    return n;
}

int ClsSsh::OpenDirectTcpIpChannel(XString& hostname, int port, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("OpenDirectTcpIpChannel");
    m_log.LogDataX("hostname", hostname);
    m_log.LogDataLong("port", port);
    if (!checkConnected2(true, m_log))
        return -1;
    SshChannel* c = allocateNewChannel("direct-tcpip");
    if (!c) {
        m_log.LeaveContext();
        return -1;
    }
    c->m_directTcpHost.setString(hostname.getAnsi());
    c->m_directTcpPort = (uint32_t)port;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    int n = openChannel(c, "Direct TCP/IP channel successfully opened.", "retval", sp, m_log);
    m_log.LeaveContext();
    return n;
}

int ClsSsh::OpenCustomChannel(XString& channelType, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("OpenCustomChannel");
    m_log.LogDataX("ChannelType", channelType);
    if (!checkConnected2(true, m_log))
        return -1;
    SshChannel* c = allocateNewChannel(channelType.getUtf8());
    if (!c) {
        m_log.LeaveContext();
        return -1;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    int n = openChannel(c, "Custom channel successfully opened.", "retval", sp, m_log);
    m_log.LeaveContext();
    return n;
}

int ClsSsh::GetChannelNumber(int index)
{
    CritSecExitor lock(this);
    enterContext("GetChannelNumber");
    int n = -1;
    if (m_transport) {
        SshChannel* c = m_pool.getNthOpenChannel(index);
        if (c)
            n = (int)c->m_clientChannelNum;
    }
    m_log.LeaveContext();
    return n;
}

bool ClsSsh::GetChannelType(int index, XString& outType)
{
    CritSecExitor lock(this);
    enterContext("GetChannelType");
    outType.clear();
    bool ok = false;
    if (m_transport) {
        SshChannel* c = m_pool.getNthOpenChannel(index);
        if (c) {
            outType.setFromSbUtf8(c->m_channelType);
            ok = true;
        }
    }
    m_log.LeaveContext();
    return ok;
}

// ---------------------------------------------------------------- requests

// What every request shares after its entry lines: the connection, the open
// channel, the call's progress monitor, the exchange, and the handling of a
// lost connection.
template <class Exchange>
bool ClsSsh::runRequest(int channel, ProgressEvent* progress, bool handleFailure, Exchange exchange)
{
    LogBase& log = m_log;
    if (!checkConnected2(true, log))
        return false;
    SshChannel* c = m_pool.findOpenChannel((uint32_t)channel, log);
    if (!c) {
        log.LeaveContext();
        return false;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool disc = false;
    bool ok = exchange(c, sp, disc);
    if (!ok && handleFailure)
        handleReadFailure(sp, disc, log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}


bool ClsSsh::SendReqPty(int channel, XString& termType, int widthInChars, int heightInRows, int widthInPixels,
                        int heightInPixels, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("SendReqPty");
    LogBase& log = m_log;
    log.LogDataX("termEnvVar", termType);
    log.LogDataLong("channel", channel);
    return runRequest(channel, progress, true, [&](SshChannel* c, SocketParams& sp, bool& disc) {
        StringBuffer tt(termType.getUtf8());
        if ((tt.getSize() == 0 || tt.equalsIgnoreCase("dumb")) &&
            m_transport->stringPropContainsUtf8("serverversion", "FlowSsh: WinSSHD")) {
            log.LogInfo("WinSSHD has a bug with 'dumb' or empty termEnvVar");
            log.LogInfo("The correct behavior is to NOT send the PTY request.");
            log.LogInfo("Returning SUCCESS because this was skipped.");
            return true;
        }
        return m_transport->sendReqPty(*c, termType, widthInChars, heightInRows, widthInPixels, heightInPixels,
                                          m_ttyModeNames, m_ttyModeValues, sp, log, disc);
    });
}

bool ClsSsh::SendReqX11Forwarding(int channel, bool singleConnection, XString& authProtocol, XString& authCookie,
                                  int screenNumber, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("SendReqX11Forwarding");
    LogBase& log = m_log;
    log.LogDataLong("channel", channel);
    return runRequest(channel, progress, true, [&](SshChannel* c, SocketParams& sp, bool& disc) {
        return m_transport->sendReqX11Forwarding(*c, singleConnection, authProtocol, authCookie, screenNumber, sp,
                                                    log, disc);
    });
}

bool ClsSsh::SendReqSetEnv(int channel, XString& name, XString& value, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("SendReqSetEnv");
    LogBase& log = m_log;
    log.LogDataX("EnvVarName", name);
    log.LogDataX("EnvVarValue", value);
    log.LogDataLong("channel", channel);
    return runRequest(channel, progress, true, [&](SshChannel* c, SocketParams& sp, bool& disc) {
        return m_transport->sendReqSetEnv(*c, name, value, sp, log, disc);
    });
}

bool ClsSsh::SendReqShell(int channel, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("SendReqShell");
    LogBase& log = m_log;
    log.LogDataLong("channel", channel);
    return runRequest(channel, progress, true, [&](SshChannel* c, SocketParams& sp, bool& disc) {
        return m_transport->sendReqShell(*c, sp, log, disc);
    });
}

bool ClsSsh::sendReqExec(int channel, XString& command, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sendReqExec");
    if (!checkConnected2(false, log))
        return false;
    log.LogDataX("command", command);
    log.LogDataX("reqExecCharset", m_reqExecCharset);
    log.LogDataLong("channel", channel);
    SshChannel* c = m_pool.findOpenChannel((uint32_t)channel, log);
    if (!c)
        return false;
    DataBuffer bytes;
    if (!ClsBase::prepInputString2(m_reqExecCharset.getUtf8(), command, bytes, false, false, log))
        return false;
    translateCaretControl(bytes, log);
    bool disc = false;
    bool ok = m_transport->sendReqExec(*c, bytes, sp, log, disc);
    if (!ok) {
        handleReadFailure(sp, disc, log);
        log.LogError("sendReqExec failed.");
    }
    return ok;
}

bool ClsSsh::SendReqExec(int channel, XString& command, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("SendReqExec");
    LogBase& log = m_log;
    if (!checkConnected2(true, log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok = sendReqExec(channel, command, sp, log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSsh::SendReqSubsystem(int channel, XString& subsystemName, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("SendReqSubsystem");
    LogBase& log = m_log;
    log.LogDataX("subsystem", subsystemName);
    log.LogDataLong("channel", channel);
    return runRequest(channel, progress, true, [&](SshChannel* c, SocketParams& sp, bool& disc) {
        return m_transport->sendReqSubsystem(*c, subsystemName, sp, log, disc);
    });
}

bool ClsSsh::SendReqWindowChange(int channel, int widthInChars, int heightInRows, int widthInPixels,
                                 int heightInPixels, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("SendReqWindowChange");
    LogBase& log = m_log;
    log.LogDataLong("channel", channel);
    return runRequest(channel, progress, false, [&](SshChannel* c, SocketParams& sp, bool& disc) {
        (void)disc;
        if (c->m_serverChannelNum == 0xFFFFFFFFu) {
            log.LogError("Channel not found");
            return false;
        }
        return m_transport->sendReqWindowChange(channel, (int)c->m_serverChannelNum, widthInChars, heightInRows,
                                                   widthInPixels, heightInPixels, sp, log);
    });
}

bool ClsSsh::SendReqXonXoff(int, bool, ProgressEvent*)
{
    CritSecExitor lock(this);
    enterContext("SendReqXonXoff");
    logSuccessFailure(false);
    m_log.LeaveContext();
    return false;
}

bool ClsSsh::SendReqSignal(int channel, XString& signalName, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("SendReqSignal");
    LogBase& log = m_log;
    log.LogDataX("signal", signalName);
    log.LogDataLong("channel", channel);
    return runRequest(channel, progress, false, [&](SshChannel* c, SocketParams& sp, bool& disc) {
        (void)disc;
        if (c->m_serverChannelNum == 0xFFFFFFFFu) {
            log.LogError("Channel not found");
            return false;
        }
        // RFC 4254 section 6.9 names signals without the "SIG" prefix.
        XString name;
        name.setFromUtf8(signalName.getUtf8());
        StringBuffer n(name.getUtf8());
        if (n.beginsWithIgnoreCase("SIG"))
            name.replaceAllOccurancesUtf8("SIG", "");
        return m_transport->sendReqSignal(channel, (int)c->m_serverChannelNum, name, sp, log);
    });
}

// ---------------------------------------------------------------- sending

bool ClsSsh::translateCaretControl(DataBuffer& data, LogBase& log)
{
    if (!m_caretControl || data.getSize() < 2)
        return true;
    const unsigned char* p = data.getData2();
    unsigned n = data.getSize();
    DataBuffer out;
    if (!out.ensureBuffer(n)) {
        log.LogError("Memory allocation failed.");
        return false;
    }
    for (unsigned i = 0; i < n; ++i) {
        unsigned char b = p[i];
        if (b != '^' || i + 1 >= n) {
            out.appendChar(b);
            continue;
        }
        unsigned char c = p[i + 1];
        int ctl = -1;
        if (c >= 0x41 && c <= 0x5F)
            ctl = c - 0x40;  // A..Z [ \ ] ^ _
        else if (c == 0x3F)
            ctl = 0x7F;
        else if (c == 0x40)
            ctl = 0x00;
        if (ctl < 0) {
            out.appendChar(b);
            continue;
        }
        out.appendChar((unsigned char)ctl);
        ++i;
    }
    data.takeData(out);
    return true;
}

bool ClsSsh::channelSendData(int channel, DataBuffer& data, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "channelSendData");
    if (!checkConnected2(false, log))
        return false;
    if (log.m_verbose)
        log.LogDataLong("channel", channel);
    SshChannel* c = m_pool.findOpenChannel((uint32_t)channel, log);
    if (!c)
        return false;
    bool ok = m_transport->channelSendData2(*c, data.getData2(), data.getSize(), c->m_serverMaxPacketSize, sp, log);
    if (!ok)
        log.LogError("channelSendData failed.");
    return ok;
}

bool ClsSsh::ChannelSendData(int channel, const DataBuffer& data, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ChannelSendData");
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, data.getSize());
    SocketParams sp(pm.getPm());
    bool ok = channelSendData(channel, DataBufferView(data), sp, m_log);
    if (ok && pm.getPm())
        pm.getPm()->consumeRemaining(m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ChannelSendString(int channel, XString& text, XString& charset, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("ChannelSendString");
    LogBase& log = m_log;
    if (!checkConnected2(true, log))
        return false;
    XString t;
    t.setFromUtf8(text.getUtf8());
    if (m_bareLfMode) {
        log.LogInfo("Using bare-LF line endings.");
        t.replaceAllOccurancesUtf8("\r\n", "\n");
    }
    log.LogDataX("charset", charset);
    DataBuffer bytes;
    if (!ClsBase::prepInputString2(charset.getUtf8(), t, bytes, false, true, log))
        return false;
    translateCaretControl(bytes, log);
    log.LogDataUint32("byteCount", bytes.getSize());
    log.LogDataLong("channel", channel);
    SshChannel* c = m_pool.findOpenChannel((uint32_t)channel, log);
    if (!c) {
        log.LeaveContext();
        return false;
    }
    log.LogDataUint32("initialWindowSize", c->m_clientInitialWindowSize);
    log.LogDataUint32("chunkSize", c->m_serverMaxPacketSize);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok = m_transport->channelSendData2(*c, bytes.getData2(), bytes.getSize(), c->m_serverMaxPacketSize, sp, log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSsh::channelSendNFromSource(int channel, DataSource& source, long long numBytes, SocketParams& sp,
                                    LogBase& log)
{
    LogContextExitor ctx(log, "channelSendNFromSource");
    if (!checkConnected2(false, log))
        return false;
    if (log.m_verbose)
        log.LogDataLong("channel", channel);
    SshChannel* c = m_pool.findOpenChannel((uint32_t)channel, log);
    if (!c)
        return false;
    if (numBytes == 0)
        return true;
    if (numBytes < 0) {
        log.LogError("channelSendNFromSource failed.");
        return false;
    }
    unsigned chunk = c->m_serverMaxPacketSize ? c->m_serverMaxPacketSize : 32768;
    if (chunk > 1024 * 1024)
        chunk = 1024 * 1024;
    ByteArrayOwner buf(new (std::nothrow) unsigned char[chunk + 16]);
    if (!buf.m_data)
        return false;
    long long remaining = numBytes;
    bool ok = false;
    while (remaining > 0) {
        unsigned want = remaining < (long long)chunk ? (unsigned)remaining : chunk;
        unsigned got = 0;
        bool eof = false;
        if (!source.readSource2((char*)buf.m_data, want, got, eof, sp.m_progressMonitor, log))
            break;
        if (got == 0) {
            log.LogError("Received 0 bytes?");
            break;
        }
        if (!m_transport->channelSendData2(*c, buf.m_data, got, c->m_serverMaxPacketSize, sp, log))
            break;
        remaining -= got;
        if (remaining == 0) {
            ok = true;
            break;
        }
        if (remaining < 0) {
            log.LogError("Sent too many bytes?");
            break;
        }
        if (eof) {
            log.LogError("Reached end of file prematurely.");
            break;
        }
    }
    if (!ok)
        log.LogError("channelSendNFromSource failed.");
    return ok;
}

bool ClsSsh::ChannelSendEof(int channel, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    enterContext("ChannelSendEof");
    LogBase& log = m_log;
    if (!checkConnected2(true, log))
        return false;
    log.LogDataLong("sshClientChannel", channel);
    SshChannel* c = m_pool.findOpenChannel((uint32_t)channel, log);
    if (!c || c->m_serverChannelNum == 0xFFFFFFFFu) {
        if (c)
            log.LogError("Channel not found");
        log.LeaveContext();
        return false;
    }
    log.LogDataUint32("serverChannel", c->m_serverChannelNum);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok = m_transport->channelSendEof(*c, sp, log);
    logSuccessFailure(ok);
    log.LeaveContext();
    return ok;
}

bool ClsSsh::channelSendClose(int channel, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "channelSendClose");
    if (!checkConnected2(false, log))
        return false;
    if (log.m_verbose)
        log.LogDataLong("sshClientChannel", channel);
    SshChannel* c = m_pool.findCurrentChannel((uint32_t)channel, log);
    if (!c) {
        log.LogError("Channel not found");
        log.LogDataLong("sshClientChannel", channel);
        return false;
    }
    log.LogDataUint32("serverChannel", c->m_serverChannelNum);
    if (c->m_sentClose) {
        log.LogInfo("This channel is already closed.");
        return true;
    }
    bool ok = m_transport->channelSendClose(*c, sp, log);
    if (!ok)
        log.LogError("Failed.");
    return ok;
}

bool ClsSsh::ChannelSendClose(int channel, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ChannelSendClose");
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    bool ok = channelSendClose(channel, sp, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSsh::ChannelIsOpen(int channel)
{
    CritSecExitor lock(this);
    enterContext("ChannelIsOpen");
    m_pool.checkMoveClosed();
    bool ok = m_pool.findOpenChannel((uint32_t)channel, m_log) != nullptr;
    m_log.LeaveContext();
    return ok;
}

void ClsSsh::ChannelRelease(int channel)
{
    CritSecExitor lock(this);
    enterContext("ChannelRelease");
    m_log.LogDataLong("channel", channel);
    channelRelease(channel, m_log);
    m_log.LeaveContext();
}

void ClsSsh::channelRelease(int channel, LogBase& log)
{
    CritSecExitor lock(this);
    if (m_transport)
        if (SshChannel* c = m_pool.findChannel((uint32_t)channel))
            if (c->m_receivedClose || c->m_disconnected)
                m_transport->forgetChannel(*c);
    bool found = m_pool.releaseChannel((uint32_t)channel);
    log.LogDataLong("channelFound", found ? 1 : 0);
}
