// The SFTP packet layer: requests framed with request ids and sent on the
// session channel, packets reassembled from the channel's data stream with
// their length fields checked, replies matched to their requests, status
// replies, and what a failed channel read does to the connection.
#include <atomic>

#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "net/SocketParams.h"
#include "sftp/ClsSFtp.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"

namespace {

// One counter for every SFTP object of the process; 0 is never handed out.
std::atomic<uint32_t> g_nextRequestId{ 1 };

uint32_t takeRequestId()
{
    uint32_t id = g_nextRequestId.fetch_add(1);
    if (id == 0)
        id = g_nextRequestId.fetch_add(1);
    return id;
}

uint32_t be32(const unsigned char* p)
{
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

}  // namespace

SFtpRate::SFtpRate(ProgressMonitor* pm, bool sending)
    : m_event(pm ? pm->getProgressEvent() : nullptr), m_sending(sending), m_startTick(0), m_lastTick(0), m_bytes(0)
{
    m_startTick = m_lastTick = Psdk::getTickCount();
}

void SFtpRate::add(int64_t n)
{
    m_bytes += n;
    if (!m_event)
        return;
    uint32_t now = Psdk::getTickCount();
    if (now - m_lastTick >= 1000)
        report(now);
}

void SFtpRate::finish()
{
    if (m_event && m_bytes)
        report(Psdk::getTickCount());
}

void SFtpRate::report(uint32_t now)
{
    m_lastTick = now;
    uint32_t ms = now - m_startTick;
    uint64_t rate = ms ? (uint64_t)m_bytes * 1000 / ms : (uint64_t)m_bytes;
    // A rate is reported only when it fits in 32 bits.
    if (rate > 0xFFFFFFFFu)
        return;
    if (m_sending)
        m_event->pevSendRate(m_bytes, (unsigned)rate);
    else
        m_event->pevReceiveRate(m_bytes, (unsigned)rate);
}

ProgressMonitor* ClsSFtp::unlessAborted(ProgressMonitor* pm)
{
    return pm && pm->get_Aborted() ? nullptr : pm;
}

const char* ClsSFtp::msgName(int type)
{
    switch (type) {
        case 1: return "SSH_FXP_INIT";
        case 2: return "SSH_FXP_VERSION";
        case 3: return "SSH_FXP_OPEN";
        case 4: return "SSH_FXP_CLOSE";
        case 5: return "SSH_FXP_READ";
        case 6: return "SSH_FXP_WRITE";
        case 7: return "SSH_FXP_LSTAT";
        case 8: return "SSH_FXP_FSTAT";
        case 9: return "SSH_FXP_SETSTAT";
        case 10: return "SSH_FXP_FSETSTAT";
        case 11: return "SSH_FXP_OPENDIR";
        case 12: return "SSH_FXP_READDIR";
        case 13: return "SSH_FXP_REMOVE";
        case 14: return "SSH_FXP_MKDIR";
        case 15: return "SSH_FXP_RMDIR";
        case 16: return "SSH_FXP_REALPATH";
        case 17: return "SSH_FXP_STAT";
        case 18: return "SSH_FXP_RENAME";
        case 19: return "SSH_FXP_READLINK";
        case 21: return "SSH_FXP_LINK";
        case 22: return "SSH_FXP_BLOCK";
        case 23: return "SSH_FXP_UNBLOCK";
        case 101: return "SSH_FXP_STATUS";
        case 102: return "SSH_FXP_HANDLE";
        case 103: return "SSH_FXP_DATA";
        case 104: return "SSH_FXP_NAME";
        case 105: return "SSH_FXP_ATTRS";
        case 200: return "SSH_FXP_EXTENDED";
        case 201: return "SSH_FXP_EXTENDED_REPLY";
        default: return "UNKNOWN";
    }
}

bool ClsSFtp::sendPacket(int type, DataBuffer& payload, unsigned& requestId, ProgressMonitor* pm, LogBase& log)
{
    requestId = 0;
    if (!m_transport || !m_channel)
        return false;
    LogContextExitor ctx(log, "sendPacket", log.m_verbose);
    m_transport->toSessionLog("SFTP> Sending ", msgName(type), "\r\n");
    DataBuffer frame;
    if (type == FXP_INIT) {
        SshMessage::pack_uint32(payload.getSize() + 1, frame);
        frame.appendChar((unsigned char)type);
    }
    else {
        SshMessage::pack_uint32(payload.getSize() + 5, frame);
        frame.appendChar((unsigned char)type);
        requestId = takeRequestId();
        SshMessage::pack_uint32(requestId, frame);
    }
    frame.append(payload);
    // A request is sent whole or not at all: an abort in the middle of an
    // SSH packet would cut the connection's stream. Aborts are checked
    // between requests.
    (void)pm;
    SocketParams sp(nullptr);
    bool ok = m_transport->channelSendData2(*m_channel, frame.getData2(), frame.getSize(), m_maxPacketSize, sp, log);
    if (!ok)
        m_transport->toSessionLog("SFTP! ", "Send Failed.", "\r\n");
    return ok;
}

bool ClsSFtp::channelRead(DataBuffer& into, bool& disconnectReceived, bool& eofReceived, bool& closeReceived,
                          SocketParams& sp, LogBase& log)
{
    SshReadParams rp;
    rp.m_channel = m_channel;
    rp.m_idleTimeoutMs = readIdleMs();
    rp.m_readTimeoutMs = 0;
    bool ok = m_transport->readChannelData(rp, true, into, nullptr, sp, log);
    // The window is topped up once half of it is used, as OpenSSH does, so
    // the server does not stall waiting for room while the adjust travels
    // (the transport alone waits until less than a packet is left).
    if (ok && m_channel && !m_channel->m_receivedEof && !m_channel->m_receivedClose &&
        m_channel->m_clientWindowSize <= m_channel->m_clientInitialWindowSize / 2)
        m_transport->sendReqWindowAdjust(*m_channel, sp, log);
    disconnectReceived = rp.m_receivedDisconnect;
    eofReceived = rp.m_receivedEof || m_channel->m_receivedEof;
    closeReceived = rp.m_receivedClose || m_channel->m_receivedClose;
    return ok;
}

void ClsSFtp::refuseLength(uint32_t length, LogBase& log)
{
    log.LogError("Invalid SFTP packet length.");
    log.LogDataUint32("packetLength", length);
    log.LogError("The SFTP stream cannot be framed any further: closing the connection.");
    if (m_transport) {
        m_transport->toSessionLog("SFTP! ", "Invalid packet length.", "\r\n");
        savePrevSessionLog();
        m_transport->forcefulClose(log);
    }
    deleteChannel();
    dropTransport(false);
    m_authenticated = false;
    m_sftpInitialized = false;
}

bool ClsSFtp::readSftpPacket(DataBuffer& packet, DataBuffer& pending, bool& disconnectReceived, bool& eofReceived,
                             bool& closeReceived, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "readSftpPacket", log.m_verbose);
    packet.clear();
    disconnectReceived = eofReceived = closeReceived = false;
    unsigned n = pending.getSize();
    if (n > 0) {
        if (log.m_verbose)
            log.LogDataLong("szExtra", (long)n);
        if (n <= 3) {
            packet.takeData(pending);
        }
        else {
            uint32_t len = be32(pending.getData2());
            if (log.m_verbose)
                log.LogDataUint32("extraInMsgLen", len);
            if (!packetLengthOk(len)) {
                pending.clear();
                refuseLength(len, log);
                return false;
            }
            if ((uint64_t)len + 4 == n) {
                packet.takeData(pending);
                return true;
            }
            if ((uint64_t)len + 4 < n) {
                packet.append(pending.getData2(), len + 4);
                pending.removeHead(len + 4);
                return true;
            }
            packet.takeData(pending);
        }
    }
    if (!m_channel || !m_transport) {
        log.LogError("Cannot read SFTP packets, no connection.");
        return false;
    }
    uint32_t len = 0;
    bool haveLen = false;
    SocketParams sp(pm);
    for (int loopIdx = 0;; ++loopIdx) {
        if (log.m_verbose)
            log.LogDataLong("loopIdx", loopIdx);
        if (!haveLen && packet.getSize() >= 4) {
            len = be32(packet.getData2());
            if (!packetLengthOk(len)) {
                refuseLength(len, log);
                return false;
            }
            haveLen = true;
        }
        if (haveLen && packet.getSize() >= (uint64_t)len + 4)
            break;
        sp.initFlags();
        bool ok = channelRead(packet, disconnectReceived, eofReceived, closeReceived, sp, log);
        if (!ok) {
            handleReadFailure(sp, disconnectReceived, log);
            return false;
        }
        if (eofReceived) {
            log.LogInfo("Received EOF");
            if (closeReceived)
                log.LogInfo("Received Close");
            return false;
        }
        if (closeReceived) {
            log.LogInfo("Received Close");
            return false;
        }
    }
    if (packet.getSize() > len + 4) {
        if (!pending.appendRange(packet, len + 4, packet.getSize() - (len + 4))) {
            log.LogError("Failed to append range of extra SFTP packet data.");
            return false;
        }
        packet.shorten(packet.getSize() - (len + 4));
    }
    return true;
}

bool ClsSFtp::parsePacket(const DataBuffer& packet, unsigned& type, unsigned& requestId, LogBase& log)
{
    type = 0;
    requestId = 0;
    unsigned n = packet.getSize();
    const unsigned char* p = const_cast<DataBuffer&>(packet).getData2();
    if (n > 8) {
        type = p[4];
        if (m_transport)
            m_transport->toSessionLog("SFTP< Received ", msgName((int)type), "\r\n");
        requestId = be32(p + 5);
        return true;
    }
    log.LogDataLong("msgSize", (long)n);
    if (n)
        log.LogDataHex("msgBytes", p, n);
    log.LogError("Incoming message size is too small.");
    if (m_transport)
        m_transport->toSessionLog("SFTP! ", "Incoming message size is too small.", "\r\n");
    if (n >= 5)
        log.LogData("packetType", msgName(p[4]));
    return false;
}

bool ClsSFtp::readPacket2(DataBuffer& packet, unsigned& type, unsigned& requestId, ProgressMonitor* pm,
                          LogBase& log)
{
    type = 0;
    requestId = 0;
    bool disc = false, eof = false, closed = false;
    if (!readSftpPacket(packet, m_pendingBytes, disc, eof, closed, pm, log)) {
        log.LogError("Failed to read SFTP packet.");
        if (m_transport)
            m_transport->toSessionLog("SFTP! ", "Failed to read SFTP packet.", "\r\n");
        return false;
    }
    return parsePacket(packet, type, requestId, log);
}

bool ClsSFtp::readReply(unsigned requestId, DataBuffer& packet, unsigned& type, ProgressMonitor* pm, LogBase& log)
{
    for (int dropped = 0; dropped <= kMaxForeignReplies; ++dropped) {
        unsigned id = 0;
        if (!readPacket2(packet, type, id, pm, log))
            return false;
        if (id == requestId)
            return true;
        // The reply of a request an earlier operation stopped waiting for.
        if (log.m_verbose || dropped == 0) {
            log.LogInfo("Dropped a reply to another request.");
            log.LogDataUint32("requestId", id);
            log.LogDataUint32("expectedRequestId", requestId);
        }
    }
    log.LogError("Too many replies to requests that are not outstanding.");
    return false;
}

bool ClsSFtp::readChannelDataMessagesInner(DataBuffer& buffer, unsigned start, int maxMessages,
                                           bool& disconnectReceived, bool& timedOut, bool& eofReceived,
                                           bool& closeReceived, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "readChannelDataMessagesInner", log.m_verbose);
    if (!m_channel || !m_transport) {
        log.LogError("Cannot read channel data messages, no connection.");
        return false;
    }
    uint64_t end = start;
    bool haveFirst = false;
    int count = 0;
    SocketParams sp(pm);
    for (;;) {
        disconnectReceived = timedOut = eofReceived = closeReceived = false;
        sp.initFlags();
        if (!channelRead(buffer, disconnectReceived, eofReceived, closeReceived, sp, log)) {
            timedOut = sp.m_timedOut;
            handleReadFailure(sp, disconnectReceived, log);
            return false;
        }
        if (eofReceived) {
            log.LogInfo("Received EOF");
            if (closeReceived)
                log.LogInfo("Received Close");
            return true;
        }
        if (closeReceived) {
            log.LogInfo("Received Close");
            return true;
        }
        if (!haveFirst) {
            if (buffer.getSize() < start + 4)
                continue;
            uint32_t len = be32(buffer.getData2() + start);
            if (!packetLengthOk(len)) {
                refuseLength(len, log);
                return false;
            }
            end = start + (uint64_t)len + 4;
            haveFirst = true;
        }
        uint64_t size = buffer.getSize();
        if (size == end)
            return true;
        if (size < end) {
            if (count < maxMessages)
                continue;
            return true;
        }
        ++count;
        bool readAgain = false;
        for (;;) {
            if (size - end < 4)
                return true;
            uint32_t len = be32(buffer.getData2() + end);
            if (!packetLengthOk(len)) {
                refuseLength(len, log);
                return false;
            }
            end += (uint64_t)len + 4;
            if (size == end)
                return true;
            if (size < end) {
                readAgain = true;
                break;
            }
            ++count;
            if (count >= maxMessages)
                return true;
        }
        if (readAgain)
            continue;
    }
}

bool ClsSFtp::getStatusInfo(const DataBuffer& packet, unsigned& code, StringBuffer& message)
{
    unsigned off = 9;
    code = 0;
    message.clear();
    if (!SshMessage::parseUint32(packet, off, code))
        return false;
    return SshMessage::parseString(packet, off, message);
}

void ClsSFtp::logStatusResponse2(const char* requestName, const DataBuffer& packet, unsigned requestIdOffset,
                                 LogBase& log)
{
    LogContextExitor ctx(log, "StatusResponseFromServer");
    log.LogData("Request", requestName);
    unsigned off = requestIdOffset + 4;
    unsigned code = 0;
    StringBuffer msg;
    SshMessage::parseUint32(packet, off, code);
    SshMessage::parseString(packet, off, msg);
    LogContextExitor ctx2(log, "InformationReceivedFromServer");
    log.LogDataUint32("StatusCode", code);
    log.LogDataSb("StatusMessage", msg);
}

bool ClsSFtp::readStatusReply(unsigned requestId, DataBuffer& packet, unsigned& code, StringBuffer& message,
                              ProgressMonitor* pm, LogBase& log)
{
    code = 0;
    message.clear();
    unsigned type = 0;
    if (!readReply(requestId, packet, type, pm, log)) {
        log.LogError("Failed to read expected status response.");
        return false;
    }
    if (type != FXP_STATUS) {
        log.LogError("Expected status response.");
        log.LogDataLong("packetType", (long)type);
        return false;
    }
    getStatusInfo(packet, code, message);
    return true;
}

bool ClsSFtp::readStatusResponse(unsigned requestId, const char* requestName, bool quiet, ProgressMonitor* pm,
                                 LogBase& log)
{
    DataBuffer packet;
    unsigned code = 0;
    StringBuffer msg;
    if (!readStatusReply(requestId, packet, code, msg, pm, log))
        return false;
    if (code == 0)
        return true;
    if (!quiet || log.m_verbose)
        logStatusResponse2(requestName, packet, 5, log);
    return false;
}

bool ClsSFtp::readStatusResponse2(unsigned requestId, const char* requestName, unsigned& statusCode,
                                  StringBuffer& statusMessage, ProgressMonitor* pm, LogBase& log)
{
    DataBuffer packet;
    if (!readStatusReply(requestId, packet, statusCode, statusMessage, pm, log))
        return false;
    if (statusCode == 0)
        return true;
    logStatusResponse2(requestName, packet, 5, log);
    return false;
}

void ClsSFtp::handleReadFailure(SocketParams& sp, bool disconnectReceived, LogBase& log)
{
    if (!m_transport) {
        log.LogError("No SSH connection...");
        return;
    }
    if (disconnectReceived) {
        takeDisconnect(*m_transport);
        savePrevSessionLog();
        deleteChannel();
        dropTransport(false);
        m_authenticated = false;
        m_sftpInitialized = false;
        log.LogInfo("Received SSH disconnect.");
        log.LogDataUint32("disconnectCode", m_disconnectCode);
        log.LogDataSb("disconnectReason", m_disconnectReason);
        return;
    }
    if (sp.m_connectionClosed || sp.m_fatalError) {
        log.LogError("Socket connection lost, channel closed.");
        savePrevSessionLog();
        deleteChannel();
        dropTransport(false);
        m_authenticated = false;
        m_sftpInitialized = false;
        return;
    }
    if (sp.m_aborted)
        log.LogError("SSH read aborted by app.");
    else if (sp.m_timedOut)
        log.LogError("SSH read timed out.");
    else
        log.LogError("SSH read failed...");
}
