// SshTransport: the connection protocol of RFC 4254: opening channels,
// channel requests with terminal modes, data within the flow-control
// windows, EOF and the close handshake, and the DISCONNECT message.
#include <cstring>

#include "core/ExtIntArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "net/SocketParams.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"

namespace {

// RFC 4254 section 8: the terminal mode mnemonics and their opcodes.
const struct {
    const char* name;
    unsigned char opcode;
} kTtyModes[] = {
    { "VINTR", 1 },     { "VQUIT", 2 },    { "VERASE", 3 },   { "VKILL", 4 },     { "VEOF", 5 },
    { "VEOL", 6 },      { "VEOL2", 7 },    { "VSTART", 8 },   { "VSTOP", 9 },     { "VSUSP", 10 },
    { "VDSUSP", 11 },   { "VREPRINT", 12 }, { "VWERASE", 13 }, { "VLNEXT", 14 },   { "VFLUSH", 15 },
    { "VSWTCH", 16 },   { "VSTATUS", 17 }, { "VDISCARD", 18 }, { "IGNPAR", 30 },   { "PARMRK", 31 },
    { "INPCK", 32 },    { "ISTRIP", 33 },  { "INLCR", 34 },   { "IGNCR", 35 },    { "ICRNL", 36 },
    { "IUCLC", 37 },    { "IXON", 38 },    { "IXANY", 39 },   { "IXOFF", 40 },    { "IMAXBEL", 41 },
    { "ISIG", 50 },     { "ICANON", 51 },  { "XCASE", 52 },   { "ECHO", 53 },     { "ECHOE", 54 },
    { "ECHOK", 55 },    { "ECHONL", 56 },  { "NOFLSH", 57 },  { "TOSTOP", 58 },   { "IEXTEN", 59 },
    { "ECHOCTL", 60 },  { "ECHOKE", 61 },  { "PENDIN", 62 },  { "OPOST", 70 },    { "OLCUC", 71 },
    { "ONLCR", 72 },    { "OCRNL", 73 },   { "ONOCR", 74 },   { "ONLRET", 75 },   { "CS7", 90 },
    { "CS8", 91 },      { "PARENB", 92 },  { "PARODD", 93 },  { "TTY_OP_ISPEED", 128 },
    { "TTY_OP_OSPEED", 129 },
};

}  // namespace

int SshTransport::ttyModeOpcode(const char* name)
{
    if (!name || !*name)
        return -1;
    StringBuffer n(name);
    for (const auto& m : kTtyModes)
        if (n.equalsIgnoreCase(m.name))
            return m.opcode;
    // The control characters also go by their names without the leading V
    // ("ERASE" for VERASE), as stty and the session's default list name them.
    n.prepend("V");
    for (const auto& m : kTtyModes)
        if (m.opcode <= 18 && n.equalsIgnoreCase(m.name))
            return m.opcode;
    return -1;
}

bool SshTransport::isValidTtyMode(StringBuffer& name) { return ttyModeOpcode(name.getString()) >= 0; }

bool SshTransport::encodeTerminalModes(ExtPtrArraySb& names, ExtIntArray& values, DataBuffer& out)
{
    out.clear();
    for (int i = 0; i < names.getSize(); ++i) {
        int op = ttyModeOpcode(names.strAt(i));
        if (op < 0)
            continue;
        out.appendChar((unsigned char)op);
        SshMessage::pack_uint32((unsigned)values.elementAt(i), out);
    }
    out.appendChar(0);  // TTY_OP_END
    return true;
}

// ---------------------------------------------------------------- open

bool SshTransport::openChannel(SshChannel& channel, int& messageType, unsigned& failReasonCode,
                               StringBuffer& failDescription, SocketParams& sp, LogBase& log, bool& disconnected)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "openChannel", log.m_verbose);
    sp.initFlags();
    messageType = 0;
    failReasonCode = 0;
    failDescription.clear();
    disconnected = false;
    DataBuffer p;
    p.appendChar(MSG_CHANNEL_OPEN);
    SshMessage::pack_sb(channel.m_channelType, p);
    SshMessage::pack_uint32(channel.m_clientChannelNum, p);
    SshMessage::pack_uint32(channel.m_clientInitialWindowSize, p);
    SshMessage::pack_uint32(channel.m_clientMaxPacketSize, p);
    log.LogDataSb("channelType", channel.m_channelType);
    log.LogDataUint32("clientChannel", channel.m_clientChannelNum);
    log.LogDataUint32("clientInitialWindowSize", channel.m_clientInitialWindowSize);
    log.LogDataUint32("clientMaxPacketSize", channel.m_clientMaxPacketSize);
    if (channel.m_channelType.equals("x11")) {
        SshMessage::pack_sb(channel.m_x11OriginatorAddr, p);
        SshMessage::pack_uint32(channel.m_x11OriginatorPort, p);
    }
    else if (channel.m_channelType.equals("direct-tcpip")) {
        SshMessage::pack_sb(channel.m_directTcpHost, p);
        SshMessage::pack_uint32(channel.m_directTcpPort, p);
        log.LogDataSb("directTcpHost", channel.m_directTcpHost);
        log.LogDataUint32("directTcpPort", channel.m_directTcpPort);
        StringBuffer ip;
        int port = 0;
        m_tcpSocket.GetSockName2(ip, port, log);
        SshMessage::pack_sb(ip, p);
        SshMessage::pack_uint32((unsigned)port, p);
        log.LogDataSb("originatorIP", ip);
        log.LogDataLong("originatorPort", port);
    }
    channel.m_clientWindowSize = channel.m_clientInitialWindowSize;
    rememberChannel(channel.m_clientChannelNum, channel.m_clientWindowSize);
    if (sendMessage("CHANNEL_OPEN", p, sp, log))
        log.LogInfo("Sent open channel request");
    else
        log.LogError("Error sending open channel request");

    SshReadParams rp;
    setDefaultSshReadParamsTimeouts(rp);
    rp.m_channel = &channel;
    rp.m_awaitReply = true;
    bool ok = readExpectedMessage(rp, true, sp, log);
    disconnected = rp.m_receivedDisconnect;
    if (!ok) {
        log.LogError("Error reading channel response.");
        dropChannelNumber(channel.m_clientChannelNum);
        return false;
    }
    messageType = (int)rp.m_msgType;
    DataBuffer& r = rp.m_payload;
    unsigned off = 1;
    if (rp.m_msgType == MSG_CHANNEL_OPEN_FAILURE) {
        unsigned recipient = 0;
        bool parsed = SshMessage::parseUint32(r, off, recipient);
        if (!parsed)
            log.LogError("Error parsing channel open failure (2)");
        if (parsed && !(parsed = SshMessage::parseUint32(r, off, failReasonCode)))
            log.LogError("Error parsing channel open failure (3)");
        if (parsed && !SshMessage::parseString(r, off, failDescription))
            log.LogError("Error parsing channel open failure (4)");
        log.LogDataUint32("reasonCode", failReasonCode);
        log.LogDataSb("errorDescrip", failDescription);
        dropChannelNumber(channel.m_clientChannelNum);
        return false;
    }
    if (rp.m_msgType == MSG_CHANNEL_OPEN_CONFIRMATION) {
        unsigned recipient = 0;
        const char* err = nullptr;
        if (!SshMessage::parseUint32(r, off, recipient))
            err = "Error parsing channel open response (2)";
        else if (!SshMessage::parseUint32(r, off, channel.m_serverChannelNum))
            err = "Error parsing channel open response (3)";
        else if (!SshMessage::parseUint32(r, off, channel.m_serverInitialWindowSize))
            err = "Error parsing channel open response (4)";
        else if (!SshMessage::parseUint32(r, off, channel.m_serverMaxPacketSize))
            err = "Error parsing channel open response (5)";
        if (err)
            log.LogError(err);
        channel.m_serverWindowSize = channel.m_serverInitialWindowSize;
        log.LogDataUint32("ClientChannelNum", channel.m_clientChannelNum);
        log.LogDataUint32("ServerChannelNum", channel.m_serverChannelNum);
        log.LogDataUint32("ServerInitialWindowSize", channel.m_serverInitialWindowSize);
        log.LogDataUint32("ServerMaxPacketSize", channel.m_serverMaxPacketSize);
        return true;
    }
    log.LogError("Unexpected message type received in response to open channel request.");
    log.LogDataUint32("messageType", rp.m_msgType);
    dropChannelNumber(channel.m_clientChannelNum);
    return false;
}

// ---------------------------------------------------------------- requests

bool SshTransport::channelRequestReply(SshChannel& channel, const char* label, SocketParams& sp, LogBase& log,
                                       bool& disconnected)
{
    // Whatever else comes for the channel meanwhile (data, EOF, exit status)
    // waits for its reads; the read ends with the answer or a CLOSE.
    SshReadParams rp;
    setDefaultSshReadParamsTimeouts(rp);
    rp.m_channel = &channel;
    rp.m_awaitReply = true;
    bool ok = readExpectedMessage(rp, true, sp, log);
    disconnected = rp.m_receivedDisconnect;
    if (!ok) {
        log.LogError("Error reading channel response.");
        return false;
    }
    // "<head><label> request." as an error, or as information for success.
    auto note = [&](const char* head, bool error) {
        StringBuffer msg(head);
        msg.append(label);
        msg.append(" request.");
        if (error)
            log.LogError(msg.getString());
        else
            log.LogInfo(msg.getString());
    };
    switch (rp.m_msgType) {
    case MSG_CHANNEL_SUCCESS:
        note("Received SUCCESS response to ", false);
        return true;
    case MSG_CHANNEL_FAILURE:
        note("Received FAILURE response to ", true);
        return false;
    case MSG_CHANNEL_CLOSE:
        note("The server closed the channel instead of answering the ", true);
        return false;
    default:
        note("Unexpected message type received in response to ", true);
        log.LogDataUint32("messageType", rp.m_msgType);
        return false;
    }
}

bool SshTransport::sendChannelRequest(SshChannel& channel, const char* type, DataBuffer& fields, bool wantReply,
                                      const char* label, const char* sentMsg, const char* failMsg, SocketParams& sp,
                                      LogBase& log, bool& disconnected)
{
    CritSecExitor lock(this);
    sp.initFlags();
    disconnected = false;
    DataBuffer p;
    p.appendChar(MSG_CHANNEL_REQUEST);
    SshMessage::pack_uint32(channel.m_serverChannelNum, p);
    SshMessage::pack_string(type, p);
    SshMessage::pack_bool(wantReply, p);
    p.append(fields);
    StringBuffer name("CHANNEL_REQUEST: ");
    name.append(type);
    bool sent = sendMessage(name.getString(), p, sp, log);
    if (sent) {
        if (sentMsg)
            log.LogInfo(sentMsg);
    }
    else {
        log.LogError(failMsg);
    }
    if (!wantReply)
        return sent;
    return channelRequestReply(channel, label, sp, log, disconnected);
}

bool SshTransport::sendReqPty(SshChannel& channel, XString& termType, long widthInChars, long heightInRows,
                              long widthInPixels, long heightInPixels, ExtPtrArraySb& modeNames,
                              ExtIntArray& modeValues, SocketParams& sp, LogBase& log, bool& disconnected)
{
    DataBuffer f;
    SshMessage::pack_string(termType.getUtf8(), f);
    SshMessage::pack_uint32((unsigned)widthInChars, f);
    SshMessage::pack_uint32((unsigned)heightInRows, f);
    SshMessage::pack_uint32((unsigned)widthInPixels, f);
    SshMessage::pack_uint32((unsigned)heightInPixels, f);
    DataBuffer modes;
    encodeTerminalModes(modeNames, modeValues, modes);
    SshMessage::pack_db(modes, f);
    return sendChannelRequest(channel, "pty-req", f, true, "PTY", "Sent PTY request", "Error sending PTY request",
                              sp, log, disconnected);
}

bool SshTransport::sendReqX11Forwarding(SshChannel& channel, bool singleConnection, XString& authProtocol,
                                        XString& authCookie, long screenNumber, SocketParams& sp, LogBase& log,
                                        bool& disconnected)
{
    DataBuffer f;
    SshMessage::pack_bool(singleConnection, f);
    SshMessage::pack_string(authProtocol.getUtf8(), f);
    SshMessage::pack_string(authCookie.getUtf8(), f);
    SshMessage::pack_uint32((unsigned)screenNumber, f);
    return sendChannelRequest(channel, "x11-req", f, true, "X11 forwarding", "Sent X11 forwarding request",
                              "Error sending X11 forwarding request", sp, log, disconnected);
}

bool SshTransport::sendReqSetEnv(SshChannel& channel, XString& name, XString& value, SocketParams& sp, LogBase& log,
                                 bool& disconnected)
{
    DataBuffer f;
    SshMessage::pack_string(name.getUtf8(), f);
    SshMessage::pack_string(value.getUtf8(), f);
    return sendChannelRequest(channel, "env", f, true, "env", "Sent env request", "Error sending env request", sp,
                              log, disconnected);
}

bool SshTransport::sendReqShell(SshChannel& channel, SocketParams& sp, LogBase& log, bool& disconnected)
{
    DataBuffer f;
    return sendChannelRequest(channel, "shell", f, true, "shell", "Sent shell request", "Error sending shell request",
                              sp, log, disconnected);
}

bool SshTransport::sendReqExec(SshChannel& channel, DataBuffer& command, SocketParams& sp, LogBase& log,
                               bool& disconnected)
{
    CritSecExitor lock(this);
    sp.initFlags();
    disconnected = false;
    // The command ends at its first zero byte.
    unsigned n = 0;
    while (n < command.getSize() && command.getData2()[n] != 0)
        ++n;
    StringBuffer qp;
    qp.appendN((const char*)command.getData2(), n);
    log.LogDataQP("commandQP", qp.getString());
    DataBuffer p;
    p.appendChar(MSG_CHANNEL_REQUEST);
    SshMessage::pack_uint32(channel.m_serverChannelNum, p);
    SshMessage::pack_string("exec", p);
    SshMessage::pack_bool(true, p);
    SshMessage::pack_binString(command.getData2(), n, p);
    if (!sendMessage("CHANNEL_REQUEST: exec", p, sp, log)) {
        log.LogError("Error sending exec request");
        disconnected = sp.m_connectionClosed;
        return false;
    }
    return channelRequestReply(channel, "exec", sp, log, disconnected);
}

bool SshTransport::sendReqSubsystem(SshChannel& channel, XString& name, SocketParams& sp, LogBase& log,
                                    bool& disconnected)
{
    CritSecExitor lock(this);
    sp.initFlags();
    disconnected = false;
    DataBuffer p;
    p.appendChar(MSG_CHANNEL_REQUEST);
    SshMessage::pack_uint32(channel.m_serverChannelNum, p);
    SshMessage::pack_string("subsystem", p);
    SshMessage::pack_bool(true, p);
    SshMessage::pack_string(name.getAnsi(), p);
    if (sendMessage("CHANNEL_REQUEST: subsystem", p, sp, log))
        log.LogInfo("Sent subsystem request");
    else
        log.LogError("Error sending subsystem request");
    return channelRequestReply(channel, "subsystem", sp, log, disconnected);
}

bool SshTransport::sendReqWindowChange(int, int serverChannelNum, int widthInChars, int heightInRows,
                                       int widthInPixels, int heightInPixels, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendReqWindowChange");
    sp.initFlags();
    DataBuffer p;
    p.appendChar(MSG_CHANNEL_REQUEST);
    SshMessage::pack_uint32((unsigned)serverChannelNum, p);
    SshMessage::pack_string("window-change", p);
    SshMessage::pack_bool(false, p);
    SshMessage::pack_uint32((unsigned)widthInChars, p);
    SshMessage::pack_uint32((unsigned)heightInRows, p);
    SshMessage::pack_uint32((unsigned)widthInPixels, p);
    SshMessage::pack_uint32((unsigned)heightInPixels, p);
    bool ok = sendMessage("CHANNEL_REQUEST: window-change", p, sp, log);
    log.LogInfo(ok ? "Sent window-change request" : "Error sending window-change request");
    return ok;
}

bool SshTransport::sendReqSignal(int, int serverChannelNum, XString& signalName, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendReqSignal");
    sp.initFlags();
    DataBuffer p;
    p.appendChar(MSG_CHANNEL_REQUEST);
    SshMessage::pack_uint32((unsigned)serverChannelNum, p);
    SshMessage::pack_string("signal", p);
    SshMessage::pack_bool(false, p);
    SshMessage::pack_string(signalName.getAnsi(), p);
    bool ok = sendMessage("CHANNEL_REQUEST: signal", p, sp, log);
    if (ok)
        log.LogInfo("Sent signal...");
    else
        log.LogError("Error sending signal");
    return ok;
}

// ---------------------------------------------------------------- data

bool SshTransport::reliefRead(SshChannel& channel, const char* readError, const char* disconnectError,
                              SocketParams& sp, LogBase& log)
{
    SshReadParams rp;
    setDefaultSshReadParamsTimeouts(rp);
    rp.m_reliefMode = true;
    rp.m_channel = &channel;
    bool ok = readExpectedMessage(rp, false, sp, log);
    if (rp.m_receivedDisconnect) {
        log.LogError(disconnectError);
        return false;
    }
    if (!ok) {
        log.LogError(readError);
        return false;
    }
    if (sp.m_progressMonitor && sp.m_progressMonitor->abortCheck()) {
        log.LogError("aborted by user application.");
        sp.m_aborted = true;
        return false;
    }
    if (sp.hasNonTimeoutError()) {
        sp.logSocketResults("sshWindowAdjust1", log);
        return false;
    }
    if (rp.m_receivedClose || channel.m_receivedClose) {
        log.LogError("Received CHANNEL_CLOSE");
        sp.m_sshChannelClosed = true;
        return false;
    }
    return true;
}

bool SshTransport::channelSendData2(SshChannel& channel, const unsigned char* data, unsigned numBytes,
                                    unsigned maxPacket, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "channelSendData2", log.m_verbose);
    if (numBytes == 0)
        return true;
    if (!data) {
        log.LogError("No data to send.");
        return false;
    }
    if (channel.m_receivedClose || channel.m_sentClose) {
        log.LogError("The channel is closed.");
        sp.m_sshChannelClosed = true;
        return false;
    }
    unsigned limit = maxPacket < 1024 ? 1024 : maxPacket;
    if (channel.m_serverMaxPacketSize < limit)
        limit = channel.m_serverMaxPacketSize;
    // The whole packet (length, padding length, payload and padding) must fit
    // the server's maximum: 64 bytes of room, and never a chunk below 1 byte.
    limit = limit > 128 ? limit - 64 : (limit > 64 ? limit - 64 : 1);
    unsigned passes = 0;
    unsigned sent = 0;
    DataBuffer p;
    while (sent < numBytes) {
        unsigned want = numBytes - sent < limit ? numBytes - sent : limit;
        unsigned n = want < channel.m_serverWindowSize ? want : channel.m_serverWindowSize;
        if (++passes > 32) {
            passes = 0;
            // Drain what the server sent meanwhile (window adjusts, requests);
            // other channels' messages are set aside for their reads.
            for (;;) {
                SocketParams psp(sp.m_progressMonitor);
                if (!pollDataAvailable(psp, log)) {
                    if (psp.hasNonTimeoutError()) {
                        psp.logSocketResults("lowWindowSizeCheck", log);
                        sp.m_fatalError = psp.m_fatalError;
                        sp.m_connectionClosed = psp.m_connectionClosed;
                        return false;
                    }
                    break;
                }
                if (!reliefRead(channel, "Error reading channel response (channelSendData).", "Received DISCONNECT",
                                sp, log))
                    return false;
            }
        }
        if (n == 0) {
            processQueuedWindowAdjusts(channel, log);
            while (channel.m_serverWindowSize == 0) {
                if (!reliefRead(channel, "Error reading channel response (channelSendData/needWindowAdjust).",
                                "Received DISCONNECT when trying to get WINDOW_ADJUST", sp, log))
                    return false;
            }
            continue;
        }
        p.clear();
        p.appendChar(MSG_CHANNEL_DATA);
        SshMessage::pack_uint32(channel.m_serverChannelNum, p);
        SshMessage::pack_binString(data + sent, n, p);
        unsigned packetSize = 0;
        if (!sendMessageInOnePacket("CHANNEL_DATA", p, packetSize, sp, log)) {
            log.LogError("Error sending data");
            return false;
        }
        if (log.m_verbose)
            toSessionLog("TRAN* NumBytes: ", (int)numBytes, "\r\n");
        if (packetSize > channel.m_serverMaxPacketSize) {
            log.LogError("Sent packet larger than what server can accept.");
            log.LogDataUint32("sizeOfPacketSent", packetSize);
            log.LogDataUint32("serverMaxPacketSize", channel.m_serverMaxPacketSize);
        }
        channel.m_serverWindowSize -= n;
        sent += n;
    }
    return true;
}

bool SshTransport::readChannelData(SshReadParams& rp, bool skipExtendedData, DataBuffer& data,
                                   DataBuffer* extendedData, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "readChannelData", log.m_verbose);
    rp.m_msgType = 0;
    rp.m_channelNum = 0;
    if (!checkSendIgnore(sp, log))
        return false;
    if (!rp.m_channel) {
        log.LogError("No channel provided.");
        return false;
    }
    if (rp.m_startTickMs == 0)
        rp.m_startTickMs = Psdk::getTickCount();
    // Channel data is appended to data where it was decrypted, not copied
    // out as a payload first.
    struct SinkScope {
        SshReadParams& rp;
        ~SinkScope() { rp.m_dataSink = nullptr; }
    } sinkScope{ rp };
    rp.m_dataSink = &data;
    for (;;) {
        if (sshRead_TooMuchTime(rp, sp, log))
            return false;
        sp.initFlags();
        if (!readExpectedMessage(rp, true, sp, log)) {
            if (sp.hasOnlyTimeout()) {
                if (log.m_verbose)
                    log.LogInfo("Timeout reading channel message.");
            }
            else if (sp.hasAnyError()) {
                sp.logSocketResults("readChannelData", log);
            }
            else {
                log.LogError("Error reading channel messages.");
            }
            return false;
        }
        if (rp.m_msgType == MSG_CHANNEL_REQUEST) {
            if (log.m_verbose)
                log.LogInfo("Received channel request ");
            if (!rp.m_channel->m_receivedExitStatus)
                continue;
            return true;
        }
        if (rp.m_msgType == MSG_CHANNEL_EXTENDED_DATA && skipExtendedData) {
            if (log.m_verbose)
                log.LogInfo("Skipping extended data...");
            continue;
        }
        unsigned channel = 0, len = 0, dataType = 0;
        if (rp.m_msgType == MSG_CHANNEL_DATA && rp.m_dataDelivered)
            return true;
        if (rp.m_msgType == MSG_CHANNEL_DATA)
            return parseData(rp.m_payload, channel, len, false, data, log);
        if (rp.m_msgType == MSG_CHANNEL_EXTENDED_DATA)
            return parseExtendedData(rp.m_payload, channel, dataType, len, false, extendedData ? *extendedData : data,
                                     log);
        return true;
    }
}

int SshTransport::waitForChannelData(SshReadParams& rp, int& channelNum, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "waitForChannelData");
    channelNum = 0;
    if (m_queuedPayloads.getSize() > 0) {
        SshQueuedPayload* q = static_cast<SshQueuedPayload*>(m_queuedPayloads.elementAt(0));
        if (q) {
            if (log.m_verbose)
                log.LogInfo("Returning channel number from queued message.");
            channelNum = (int)parseChannelNum(q->m_payload);
            return 1;
        }
    }
    rp.m_anyChannel = true;
    if (!sshReadMessage(rp, sp, log))
        return sp.hasNonTimeoutError() ? -1 : 0;
    channelNum = (int)rp.m_channelNum;
    return 1;
}

// ---------------------------------------------------------------- EOF and close

bool SshTransport::channelSendEof(int serverChannelNum, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "channelSendEof");
    sp.initFlags();
    DataBuffer p;
    p.appendChar(MSG_CHANNEL_EOF);
    SshMessage::pack_uint32((unsigned)serverChannelNum, p);
    if (!sendMessage("CHANNEL_EOF", p, sp, log)) {
        log.LogError("Error sending EOF");
        return false;
    }
    log.LogInfo("Sent SSH Channel EOF");
    toSessionLog("TRAN* svrChannel=", serverChannelNum, "\r\n");
    return true;
}

bool SshTransport::channelSendEof(SshChannel& channel, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    if (channel.m_sentEof || channel.m_sentClose || channel.m_receivedClose)
        return true;
    if (!channelSendEof((int)channel.m_serverChannelNum, sp, log))
        return false;
    channel.m_sentEof = true;
    return true;
}

bool SshTransport::channelSendClose(SshChannel& channel, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    if (channel.m_sentClose) {
        log.LogError("Sending CHANNEL_CLOSE again?");
        log.LogDataUint32("channelNum", channel.m_clientChannelNum);
    }
    DataBuffer p;
    p.appendChar(MSG_CHANNEL_CLOSE);
    SshMessage::pack_uint32(channel.m_serverChannelNum, p);
    if (!sendMessage("CHANNEL_CLOSE", p, sp, log)) {
        log.LogError("Error sending CLOSE");
        return false;
    }
    channel.m_sentClose = true;
    log.LogInfo("Sent SSH Channel CLOSE");
    toSessionLog("TRAN* svrChannel=", (int)channel.m_serverChannelNum, "\r\n");
    return true;
}

// EOF only when neither EOF was sent nor CLOSE received, CLOSE only once, and
// a wait only for a CLOSE not yet seen: a second CLOSE on a channel the
// server closed first makes OpenSSH drop the whole connection.
bool SshTransport::closeChannel(SshChannel& channel, bool& disconnected, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "closeChannel");
    disconnected = false;
    if (!channel.m_sentEof && !channel.m_receivedClose && !channel.m_sentClose) {
        if (!channelSendEof(channel, sp, log))
            return false;
    }
    if (!channel.m_sentClose && !channelSendClose(channel, sp, log))
        return false;
    if (channel.m_receivedClose)
        return true;
    return readChannelToClose(channel, sp, log, disconnected);
}

bool SshTransport::readChannelToClose(SshChannel& channel, SocketParams& sp, LogBase& log, bool& disconnected)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "readChannelToClose");
    disconnected = false;
    SshReadParams rp;
    setDefaultSshReadParamsTimeouts(rp);
    rp.m_channel = &channel;
    rp.m_startTickMs = Psdk::getTickCount();
    DataBuffer scratch;
    for (;;) {
        if (channel.m_receivedClose)
            return true;
        if (sshRead_TooMuchTime(rp, sp, log))
            return false;
        scratch.clear();
        bool ok = readChannelData(rp, true, scratch, nullptr, sp, log);
        disconnected = rp.m_receivedDisconnect;
        if (disconnected || !ok)
            return false;
        if (sp.hasAnyError())
            return false;
        if (sp.m_progressMonitor && sp.m_progressMonitor->get_Aborted())
            return false;
        if (rp.m_receivedClose)
            return true;
    }
}

bool SshTransport::sendDisconnect(SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "sendDisconnect");
    sp.initFlags();
    DataBuffer p;
    p.appendChar(MSG_DISCONNECT);
    SshMessage::pack_uint32(11, p);  // SSH_DISCONNECT_BY_APPLICATION
    SshMessage::pack_string("disconnect by application", p);
    SshMessage::pack_string("en", p);
    bool ok = sendMessage("DISCONNECT", p, sp, log);
    if (ok)
        log.LogInfo("Sent disconnect");
    else
        log.LogError("Error sending disconnect");
    return ok;
}
