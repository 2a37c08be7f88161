// SshTransport: reading one message and dispatching it. Transport messages
// (re-key, IGNORE, DEBUG, EXT_INFO, the banner, global requests, DISCONNECT)
// are handled on the spot, messages of the channel being read are accounted
// and handed over, messages of other channels are set aside for their reads.
#include <cstring>
#include <new>

#include "core/ExtPtrArraySb.h"
#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/Output.h"
#include "net/SocketParams.h"
#include "pubkey/VornBignum.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"

namespace {

// Once a key exchange has begun, a read keeps waiting this long for each of
// its messages even when the caller only polls: no other message may be
// sent until it ends (RFC 4253 section 7.1).
const uint32_t kKexWaitMs = 30000;

// The size test comes first so that an empty payload is refused before its type byte is read.
// Parsers that pass this check may start their cursor at offset 1.
bool typeOk(const DataBuffer& p, unsigned char type)
{
    return p.getSize() > 0 && p.getData2()[0] == type;
}

}  // namespace

// ---------------------------------------------------------------- parsers

uint32_t SshTransport::parseChannelNum(const DataBuffer& payload)
{
    // Five bytes are the type and the recipient number. Anything shorter, or a type that is not
    // channel-specific, gives 0xFFFFFFFF, which callers look up with findKnown like an ordinary
    // number.
    if (payload.getSize() < 5 || !isChannelSpecificMsg(payload.getData2()[0]))
        return 0xFFFFFFFFu;
    const unsigned char* p = payload.getData2() + 1;
    // The number is big-endian: bytes 00 00 01 02 give 258.
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}

// With lengthOnly set, the data bytes are left where they are, so a caller can learn the size
// without a copy. Both channel and length are zeroed first, but channel may already hold the
// parsed number when a later field fails.
bool SshTransport::parseData(const DataBuffer& p, unsigned& channel, unsigned& length, bool lengthOnly,
                             DataBuffer& data, LogBase& log)
{
    channel = length = 0;
    unsigned off = 1;
    if (!typeOk(p, MSG_CHANNEL_DATA) || !SshMessage::parseUint32(p, off, channel)) {
        log.LogError("Parsing MSG_CHANNEL_DATA failed.");
        log.LogDataUint32("mType", msgType(p));
        return false;
    }
    if (lengthOnly) {
        unsigned n = 0;
        // The cursor stands just past the length field, at 9, so a 20-byte payload leaves 11 bytes
        // and a claimed length of 12 is refused. Comparing with what remains avoids adding an
        // untested length to an offset, which could wrap.
        if (!SshMessage::parseUint32(p, off, n) || n > p.getSize() - off) {
            log.LogError("Parsing MSG_CHANNEL_DATA failed.");
            return false;
        }
        length = n;
        return true;
    }
    // The buffer may already hold bytes from earlier messages; length reports just the growth made
    // by this one.
    unsigned before = data.getSize();
    if (!SshMessage::parseBinaryString(p, off, data, log))
        return false;
    length = data.getSize() - before;
    return true;
}

// Works as parseData does, with the data type code between the channel number and the length. It
// logs nothing itself on failure, so the caller has to report it.
bool SshTransport::parseExtendedData(const DataBuffer& p, unsigned& channel, unsigned& dataType, unsigned& length,
                                     bool lengthOnly, DataBuffer& data, LogBase& log)
{
    channel = dataType = length = 0;
    unsigned off = 1;
    if (!typeOk(p, MSG_CHANNEL_EXTENDED_DATA) || !SshMessage::parseUint32(p, off, channel) ||
        !SshMessage::parseUint32(p, off, dataType))
        return false;
    if (lengthOnly) {
        unsigned n = 0;
        if (!SshMessage::parseUint32(p, off, n) || n > p.getSize() - off)
            return false;
        length = n;
        return true;
    }
    unsigned before = data.getSize();
    if (!SshMessage::parseBinaryString(p, off, data, log))
        return false;
    length = data.getSize() - before;
    return true;
}

// The fields are read in wire order, each call moving off to the next one, and the first failure
// stops the chain. On false, channel and requestType may be partly filled in.
bool SshTransport::parseChannelRequest2(const DataBuffer& p, unsigned& channel, StringBuffer& requestType,
                                        bool& wantReply)
{
    unsigned off = 1;
    wantReply = false;
    return typeOk(p, MSG_CHANNEL_REQUEST) && SshMessage::parseUint32(p, off, channel) &&
           SshMessage::parseString(p, off, requestType) && SshMessage::parseBool(p, off, wantReply);
}

// Reads the same leading fields as parseChannelRequest2 again and then the status. It does not
// compare the request type with anything: the caller must have found "exit-status" first, or the
// last four bytes would be some other request's data.
bool SshTransport::parseExitStatus2(const DataBuffer& p, unsigned& channel, StringBuffer& requestType,
                                    unsigned& exitStatus)
{
    unsigned off = 1;
    bool wantReply = false;
    exitStatus = 0;
    return typeOk(p, MSG_CHANNEL_REQUEST) && SshMessage::parseUint32(p, off, channel) &&
           SshMessage::parseString(p, off, requestType) && SshMessage::parseBool(p, off, wantReply) &&
           SshMessage::parseUint32(p, off, exitStatus);
}

// The numbers in the log texts tell which field failed: 1 the type, 2 the reason code, 3 the
// description. Reading stops after the description, so a message without the language tag that
// should follow is still accepted.
bool SshTransport::parseDisconnect(const DataBuffer& p, unsigned& reasonCode, StringBuffer& description,
                                   LogBase& log)
{
    unsigned off = 1;
    reasonCode = 0;
    description.clear();
    if (!typeOk(p, MSG_DISCONNECT)) {
        log.LogError("Error parsing disconnect (1)");
        return false;
    }
    if (!SshMessage::parseUint32(p, off, reasonCode)) {
        log.LogError("Error parsing disconnect (2)");
        return false;
    }
    if (!SshMessage::parseText(p, off, description)) {
        log.LogError("Error parsing disconnect (3)");
        return false;
    }
    return true;
}

// Both strings must parse for the result to be true. When the language is missing the message text
// has already been stored, so callers go by the result and not by whether message is empty.
bool SshTransport::parseBannerMsg(const DataBuffer& p, XString& message, XString& language, LogBase& log)
{
    unsigned off = 1;
    message.clear();
    language.clear();
    if (!typeOk(p, MSG_USERAUTH_BANNER)) {
        log.LogError("Error parsing banner message (1)");
        return false;
    }
    if (!SshMessage::parseUtf8(p, off, message)) {
        log.LogError("Error parsing banner message (2)");
        return false;
    }
    if (!SshMessage::parseUtf8(p, off, language)) {
        log.LogError("Error parsing banner message (3)");
        return false;
    }
    return true;
}

// Reading stops at the want-reply flag; data specific to the request that follows it stays unread.
// That is enough here, since the handler refuses such requests by name alone.
bool SshTransport::parseGlobalRequest(const DataBuffer& p, XString& name, bool& wantReply, LogBase& log)
{
    unsigned off = 1;
    wantReply = false;
    if (!typeOk(p, MSG_GLOBAL_REQUEST)) {
        log.LogError("Error parsing global request (1)");
        return false;
    }
    if (!SshMessage::parseUtf8(p, off, name)) {
        log.LogError("Error parsing global request (2)");
        return false;
    }
    if (!SshMessage::parseBool(p, off, wantReply)) {
        log.LogError("Error parsing global request (3)");
        return false;
    }
    return true;
}

// Gives the names both split up and as the raw comma-separated text, for callers that need the
// list exactly as the server sent it. On success off stands at the next field, so consecutive
// lists can be read in a row.
bool SshTransport::parseNameList3(const DataBuffer& p, unsigned& off, ExtPtrArraySb& names, StringBuffer& raw)
{
    raw.clear();
    if (!SshMessage::parseString(p, off, raw))
        return false;
    // An empty list is valid: it adds no names and still counts as parsed.
    if (raw.getSize())
        raw.split(names, ',', true, true);
    return true;
}

// Names are appended, so entries already in the array stay.
bool SshTransport::parseNameList2(const DataBuffer& p, unsigned& off, ExtPtrArraySb& names)
{
    XString text;
    if (!SshMessage::parseUtf8(p, off, text))
        return false;
    names.splitAndAppend(text.getUtf8(), ",");
    return true;
}

bool SshTransport::parseNameList(const DataBuffer& p, unsigned& off, ExtPtrArraySb& names)
{
    StringBuffer raw;
    return parseNameList3(p, off, names, raw);
}

unsigned* SshTransport::parseBignum(const DataBuffer& p, unsigned& off, LogBase& log)
{
    DataBuffer bytes;
    // The buffer is marked secure before any bytes of the number enter it, since a key exchange
    // value may be among them.
    bytes.setSecure();
    if (!SshMessage::parseBinaryString(p, off, bytes, log))
        return nullptr;
    // An empty buffer may have no data pointer; the fallback keeps the pointer argument non-null
    // while the size still comes from the buffer. A null result of this method can therefore not
    // be caused by that pointer.
    return VornBignum::fromBytes(bytes.getData2() ? bytes.getData2() : (const unsigned char*)"", bytes.getSize());
}

// Writes the string straight from the payload to the output without an intermediate copy. On
// success n is the number of bytes written; on any failure it stays 0, though off may already have
// moved past the string when the write is what failed.
bool SshTransport::parseBinaryStringToOutput(const DataBuffer& p, unsigned& off, Output& out, unsigned& n,
                                             ProgressMonitor* pm, LogBase& log)
{
    n = 0;
    unsigned start = off;
    DataBuffer scratch;
    unsigned lenOff = off;
    unsigned len = 0;
    // Skipping the string first proves that its length fits in the payload. The second cursor then
    // reads the length again and ends at the first data byte, so the write below stays within
    // bounds.
    if (!SshMessage::skipBinaryString(p, off, log))
        return false;
    SshMessage::parseUint32(p, lenOff, len);
    (void)start;
    if (len && !out.writeUBytes(p.getData2() + lenOff, len, pm, log))
        return false;
    n = len;
    return true;
}

// ---------------------------------------------------------------- channel numbers

SshTransport::KnownChannel* SshTransport::findKnown(uint32_t clientNum)
{
    // The pointer returned leads into m_channels itself. Adding or erasing an entry can invalidate
    // it, so it must not be kept across rememberChannel or dropChannelNumber.
    for (auto& c : m_channels)
        if (c.clientNum == clientNum)
            return &c;
    return nullptr;
}

// Calling this again for a known number refreshes just the window and keeps the pending count and
// the other fields. A new entry starts live, with nothing pending and the server's number still 0;
// forgetChannel fills that in when it is needed.
void SshTransport::rememberChannel(uint32_t clientNum, uint32_t window)
{
    if (KnownChannel* k = findKnown(clientNum)) {
        k->window = window;
        return;
    }
    m_channels.push_back(KnownChannel{ clientNum, 0, false, false, window, 0 });
}

// Once a number is gone from the list, a further message naming it ends the connection in
// sshReadMessage. It must therefore be dropped no earlier than the server's CLOSE for it. An
// unknown number is ignored.
void SshTransport::dropChannelNumber(uint32_t clientNum)
{
    for (size_t i = 0; i < m_channels.size(); ++i)
        if (m_channels[i].clientNum == clientNum) {
            // The erase shifts the later entries, so the loop must end here.
            m_channels.erase(m_channels.begin() + (long)i);
            return;
        }
}

// Called when the owner lets go of a channel object that may still have messages on the way. What
// becomes of the number depends on whether the server's CLOSE has arrived.
void SshTransport::forgetChannel(SshChannel& channel)
{
    CritSecExitor lock(this);
    for (auto& c : m_channels) {
        if (c.clientNum != channel.m_clientChannelNum)
            continue;
        // Nothing more can come after the server's CLOSE, so the number can go at once. The return
        // is needed because the erase invalidates the iteration over m_channels.
        if (channel.m_receivedClose) {
            dropChannelNumber(channel.m_clientChannelNum);
            return;
        }
        // The record goes, its number stays until the server's CLOSE: late
        // messages for it are dropped, not taken as the server's lie.
        c.orphan = true;
        // The channel object may not exist when the server's CLOSE arrives. These two values are
        // what sshReadMessage needs then to answer it, or to know that the answer has already gone
        // out.
        c.serverNum = channel.m_serverChannelNum;
        c.sentClose = channel.m_sentClose;
        return;
    }
}

// ---------------------------------------------------------------- queue

bool SshTransport::queuePayload(DataBuffer& payload, SocketParams& sp, LogBase& log, bool accounted)
{
    // The sum is made in 64 bits so that it cannot wrap round to a small value and pass the limit.
    if (m_queuedBytes + (uint64_t)payload.getSize() > kMaxQueuedBytes) {
        log.LogError("Too much data is waiting for later reads; the server is not respecting the channels' "
                     "windows or nothing reads them.");
        sp.m_fatalError = true;
        return false;
    }
    // Data waiting for its channel's read is held to that channel's window
    // now, not when it is read: a channel nobody reads cannot be made to
    // buffer more than it granted.
    unsigned pendingLen = 0, dataType = 0;
    KnownChannel* known = nullptr;
    // A message already taken from its window must not be counted a second time, and
    // channelDataLength turns away everything that is not well-formed channel data.
    if (!accounted && channelDataLength(payload, pendingLen, dataType) &&
        (known = findKnown(parseChannelNum(payload))) != nullptr) {
        // With a window of 1000 and 900 bytes pending, a message of 200 makes 1100 and is refused,
        // with 100 logged as the room left. A message of 100 fits exactly and is queued.
        if ((uint64_t)known->pending + pendingLen > known->window) {
            uint32_t left = known->window > known->pending ? known->window - known->pending : 0;
            refuseBeyondWindow(known->clientNum, pendingLen, left, sp, log);
            return false;
        }
    }
    else {
        // The length may have been filled in although no known channel was found. It is cleared so
        // that m_pendingLen records just what is really added to a pending count;
        // sshRead_queuedMsg subtracts it again later.
        pendingLen = 0;
        known = nullptr;
    }
    if (log.m_verbose) {
        StringBuffer scratch;
        log.LogData("queuedMessage", msgTypeName((int)msgType(payload), scratch));
        toSessionLog("TRAN* ", "queuing payload...", "\r\n");
    }
    // The nothrow form turns a lack of memory into a null pointer, which is reported through sp
    // like other fatal errors.
    SshQueuedPayload* q = new (std::nothrow) SshQueuedPayload();
    if (!q) {
        log.LogError("Memory allocation failed.");
        sp.m_fatalError = true;
        return false;
    }
    q->m_payload.takeData(payload);
    q->m_accounted = accounted;
    q->m_pendingLen = pendingLen;
    // The size is read from the queue entry, since the payload has been handed to it on the lines
    // above.
    m_queuedBytes += q->m_payload.getSize();
    // When the entry cannot be appended, the byte count is taken back and the entry freed, so the
    // total keeps matching what the queue holds.
    if (!m_queuedPayloads.appendObject(q)) {
        m_queuedBytes -= q->m_payload.getSize();
        VornObject::deleteObject(q);
        sp.m_fatalError = true;
        return false;
    }
    // This is raised last, once the entry is in the queue, so every failure above leaves the
    // channel's pending count as it was.
    if (known)
        known->pending += pendingLen;
    return true;
}

// WINDOW_ADJUST answers no request but is listed too, so a wait for an answer still takes it and
// applies it to the send window instead of leaving it in the queue.
bool SshTransport::isChannelReply(unsigned type)
{
    return type == MSG_CHANNEL_OPEN_CONFIRMATION || type == MSG_CHANNEL_OPEN_FAILURE || type == MSG_CHANNEL_SUCCESS ||
           type == MSG_CHANNEL_FAILURE || type == MSG_CHANNEL_WINDOW_ADJUST;
}

// Removes and returns the first matching message in order of arrival, which keeps each channel's
// messages in sequence. Messages that do not match stay in place. The accounted result must be
// passed on, or the data would be charged to the window twice.
bool SshTransport::sshRead_queuedMsg(uint32_t channelNum, bool anyChannel, DataBuffer& out, bool& accounted,
                                     LogBase&, bool replyOnly, bool* closeWaiting)
{
    accounted = false;
    int n = m_queuedPayloads.getSize();
    for (int i = 0; i < n; ++i) {
        SshQueuedPayload* q = static_cast<SshQueuedPayload*>(m_queuedPayloads.elementAt(i));
        if (!q)
            continue;
        if (!anyChannel && parseChannelNum(q->m_payload) != channelNum)
            continue;
        if (replyOnly && !isChannelReply(msgType(q->m_payload))) {
            // A waiting CLOSE is reported but stays queued for the channel's next read. The scan
            // goes on, so an answer found further back is still returned first.
            if (closeWaiting && msgType(q->m_payload) == MSG_CHANNEL_CLOSE)
                *closeWaiting = true;
            continue;
        }
        m_queuedPayloads.removeAt(i);
        unsigned sz = q->m_payload.getSize();
        // The subtraction stops at 0 instead of wrapping to a huge total, which would make
        // queuePayload refuse everything that follows.
        m_queuedBytes -= sz < m_queuedBytes ? sz : m_queuedBytes;
        // The bytes stop counting as pending here; since the message is marked as not accounted,
        // its reader charges them to the window afterwards. The lookup may find nothing if the
        // channel's number has been dropped meanwhile.
        if (q->m_pendingLen)
            if (KnownChannel* k = findKnown(parseChannelNum(q->m_payload)))
                k->pending -= q->m_pendingLen < k->pending ? q->m_pendingLen : k->pending;
        out.clear();
        out.takeData(q->m_payload);
        accounted = q->m_accounted;
        VornObject::deleteObject(q);
        return true;
    }
    return false;
}

// Applies the adjustments waiting in the queue for this channel, so that a sender sees its full
// window without a read of the channel. Other queued messages keep their order. Returns how many
// were applied.
int SshTransport::processQueuedWindowAdjusts(SshChannel& channel, LogBase& log)
{
    int applied = 0;
    for (int i = 0; i < m_queuedPayloads.getSize();) {
        SshQueuedPayload* q = static_cast<SshQueuedPayload*>(m_queuedPayloads.elementAt(i));
        if (!q || msgType(q->m_payload) != MSG_CHANNEL_WINDOW_ADJUST) {
            ++i;
            continue;
        }
        DataBuffer* d = &q->m_payload;
        unsigned off = 1, recipient = 0, bytes = 0;
        bool parsed = SshMessage::parseUint32(*d, off, recipient) && SshMessage::parseUint32(*d, off, bytes);
        // An adjustment for another channel is left for that channel. One that cannot be parsed
        // has no usable recipient, so it is removed below and has no effect.
        if (parsed && recipient != channel.m_clientChannelNum) {
            ++i;
            continue;
        }
        // After the removal the next entry slides into position i, so i is not advanced on this
        // path.
        m_queuedPayloads.removeAt(i);
        // The size is read before the entry is deleted, because d points into it.
        m_queuedBytes -= d->getSize() < m_queuedBytes ? d->getSize() : m_queuedBytes;
        VornObject::deleteObject(q);
        if (!parsed)
            continue;
        // The sum is made in 64 bits and held at the largest value a window can have: 0xFFFFFFF0
        // plus 0x20 would be 0x100000010 and becomes 0xFFFFFFFF, where 32-bit arithmetic would
        // leave just 0x10.
        uint64_t w = (uint64_t)channel.m_serverWindowSize + bytes;
        channel.m_serverWindowSize = w > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)w;
        if (log.m_verbose) {
            log.LogDataUint32("adjustSize", bytes);
            log.LogDataUint32("serverWinSize", channel.m_serverWindowSize);
        }
        ++applied;
    }
    return applied;
}

// ---------------------------------------------------------------- time limits and keep-alive

void SshTransport::setDefaultSshReadParamsTimeouts(SshReadParams& rp)
{
    // An unset idle limit becomes 21600000 ms, which is six hours. It must not be passed on as 0,
    // because sshReadMessage takes an idle limit of 0 as a request to poll without waiting.
    rp.m_idleTimeoutMs = m_idleTimeoutMs ? m_idleTimeoutMs : 21600000;
    rp.m_readTimeoutMs = m_readTimeoutMs;
}

// Tests the limit on the whole read, as opposed to the idle limit, which applies to each wait for
// a packet. A limit of 0 means there is none.
bool SshTransport::sshRead_TooMuchTime(SshReadParams& rp, SocketParams& sp, LogBase& log)
{
    if (rp.m_readTimeoutMs == 0)
        return false;
    uint32_t now = Psdk::getTickCount();
    // A start tick of 0 stands for a clock not yet started, so the first call sets it and the time
    // is counted from there.
    if (rp.m_startTickMs == 0)
        rp.m_startTickMs = now;
    // A tick at or before the start counts as no time passed, which also keeps the subtraction
    // below from wrapping.
    if (now <= rp.m_startTickMs)
        return false;
    // The limit itself is still allowed: with a start of 1000 and a limit of 5000, tick 6000
    // passes and 6001 fails.
    if (now - rp.m_startTickMs <= rp.m_readTimeoutMs)
        return false;
    log.LogError("ReadTimeoutMs exceeded.");
    log.LogDataUint32("readTimeoutMs", rp.m_readTimeoutMs);
    // Other flags are cleared first so that the timeout is the one result the caller sees.
    sp.initFlags();
    sp.m_timedOut = true;
    return true;
}

// Returns true when nothing needed sending as well as when the IGNORE went out; false means the
// send failed. An interval of 0 turns the keep-alive off, and none is sent while a key exchange
// runs.
bool SshTransport::checkSendIgnore(SocketParams& sp, LogBase& log)
{
    if (m_keepAliveIntervalMs == 0 || m_inKex)
        return true;
    uint32_t now = Psdk::getTickCount();
    // The interval must be exceeded, not just reached. A tick lower than that of the last send
    // fails the first comparison, and a keep-alive goes out then too.
    if (now >= m_lastSendTickMs && now - m_lastSendTickMs <= m_keepAliveIntervalMs)
        return true;
    DataBuffer empty;
    return sendIgnoreMsg(empty, sp, log);
}

// False can mean that no data is there or that something failed; the caller tells them apart by
// the flags in sp, as sshReadMessage does.
bool SshTransport::pollDataAvailable(SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    if (!checkSendIgnore(sp, log))
        return false;
    // Bytes already taken from the socket but not yet used count as available. The socket would
    // not report them, and a poll could miss a packet that has already arrived.
    if (m_inBuf.getSize() > m_inPos)
        return true;
    return m_tcpSocket.pollDataAvailable(sp, log);
}

// ---------------------------------------------------------------- replies

bool SshTransport::sendReqWindowAdjust(SshChannel& channel, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    // The window is filled up to its initial size: with an initial 100000 and 30000 left, 70000 is
    // added. If nothing has been used, the difference is 0 and not a wrapped value.
    uint32_t add = channel.m_clientInitialWindowSize > channel.m_clientWindowSize
                       ? channel.m_clientInitialWindowSize - channel.m_clientWindowSize
                       : 0;
    channel.m_clientWindowSize = channel.m_clientInitialWindowSize;
    // The copy in the channel list must follow the window, because queuePayload checks waiting
    // data against that copy.
    if (KnownChannel* k = findKnown(channel.m_clientChannelNum))
        k->window = channel.m_clientWindowSize;
    if (log.m_verbose) {
        log.LogDataUint32("numBytesAdded", add);
        log.LogDataUint32("clientWinSize", channel.m_clientWindowSize);
    }
    DataBuffer p;
    p.appendChar(MSG_CHANNEL_WINDOW_ADJUST);
    // The message is addressed by the server's number for the channel; the client's number means
    // something only in messages that come from the server.
    SshMessage::pack_uint32(channel.m_serverChannelNum, p);
    SshMessage::pack_uint32(add, p);
    if (!sendMessage("WINDOW_ADJUST", p, sp, log)) {
        log.LogError("Error sending window-adjust request");
        return false;
    }
    return true;
}

bool SshTransport::sendChannelReply(bool success, SshChannel& channel, SocketParams& sp, LogBase& log)
{
    DataBuffer p;
    p.appendChar(success ? MSG_CHANNEL_SUCCESS : MSG_CHANNEL_FAILURE);
    SshMessage::pack_uint32(channel.m_serverChannelNum, p);
    // The reply is sent with its own set of flags, so a failed send does not show in the caller's
    // sp. The return value is the one sign of it.
    SocketParams fresh(sp.m_progressMonitor);
    if (!sendMessage(success ? "CHANNEL_SUCCESS" : "CHANNEL_FAILURE", p, fresh, log)) {
        log.LogError("Error sending channel reply message");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- transport messages

void SshTransport::handleExtInfo(DataBuffer& payload, LogBase& log)
{
    // RFC 8308 section 2.3: uint32 count, then name and value strings.
    unsigned off = 1, count = 0;
    if (!SshMessage::parseUint32(payload, off, count)) {
        log.LogError("Failed to parse EXT_INFO.");
        return;
    }
    // The count comes from the server, so the loop is bounded at 64 entries whatever it claims. A
    // list that ends early is caught by the parse below.
    for (unsigned i = 0; i < count && i < 64; ++i) {
        StringBuffer name;
        DataBuffer value;
        // Entries read before the broken one keep their effect.
        if (!SshMessage::parseString(payload, off, name) || !SshMessage::parseBinaryString(payload, off, value, log))
            return;
        // The last such entry wins, because the old list is cleared each time. Extensions with
        // other names are read past, which is needed to reach the next entry.
        if (name.equals("server-sig-algs")) {
            m_serverSigAlgs.clear();
            m_serverSigAlgs.append(value);
            log.LogDataSb("serverSigAlgs", m_serverSigAlgs);
        }
    }
}

// True means the type was dealt with here, even if its content could not be parsed. A failed reply
// to a global request shows in the flags of sp and not in the result, so anyTimeMessage tests
// those afterwards.
bool SshTransport::sshRead_WasExtraneous(unsigned type, DataBuffer& payload, SshReadParams*, SocketParams& sp,
                                         LogBase& log)
{
    sp.initFlags();
    switch (type) {
    case MSG_IGNORE:
        if (log.m_verbose)
            log.LogInfo("Received SSH2_MSG_IGNORE");
        return true;
    case MSG_DEBUG:
        if (log.m_verbose) {
            // RFC 4253 section 11.3: bool always_display, string message.
            log.LogInfo("[SSH] Received DEBUG message");
            unsigned off = 1;
            bool display = false;
            StringBuffer text;
            if (SshMessage::parseBool(payload, off, display) && SshMessage::parseText(payload, off, text))
                log.LogDataSb("debugMessage", text);
        }
        return true;
    case MSG_EXT_INFO:
        handleExtInfo(payload, log);
        return true;
    case MSG_USERAUTH_BANNER: {
        log.LogInfo("[SSH] Received USERAUTH_BANNER");
        XString msg, lang;
        if (parseBannerMsg(payload, msg, lang, log)) {
            // The text is stored for later as well as passed to the progress monitor, because a
            // caller may have no monitor attached.
            m_authBanner.setFromUtf8(msg.getUtf8());
            if (sp.m_progressMonitor && !msg.isEmpty())
                sp.m_progressMonitor->progressInfo("authBanner", msg.getUtf8());
        }
        return true;
    }
    case MSG_GLOBAL_REQUEST: {
        log.LogInfo("[SSH] Received GLOBAL_REQUEST");
        XString name;
        bool wantReply = false;
        if (parseGlobalRequest(payload, name, wantReply, log)) {
            log.LogDataX("GlobalRequestName", name);
            log.LogDataLong("WantReply", wantReply ? 1 : 0);
            // No global request is carried out, so each one that wants an answer gets a refusal;
            // without it the server could go on waiting. The caller's sp is used here so that a
            // failed send becomes visible to anyTimeMessage.
            if (wantReply) {
                DataBuffer p;
                p.appendChar(MSG_REQUEST_FAILURE);
                if (!sendMessage("SSH2_MSG_REQUEST_FAILURE", p, sp, log))
                    log.LogError("Error sending SSH2_MSG_REQUEST_FAILURE message to server");
            }
        }
        return true;
    }
    default:
        return false;
    }
}

// ---------------------------------------------------------------- messages allowed at any point

bool SshTransport::isUnrecognised(unsigned type) const
{
    // RFC 4250 section 4.1: the numbers this client speaks. Outside a key
    // exchange the method numbers mean nothing but the two replies (refused
    // there), and the user-authentication numbers mean nothing once it has
    // succeeded (RFC 4252 section 5.1).
    if (type == 0 || (type >= 8 && type <= 19) || (type >= 22 && type <= 29))
        return true;
    // During an exchange the whole range counts as recognised, and rekeyMessage decides which of
    // its numbers fit the exchange that is running.
    if (type >= 30 && type <= 49)
        return !m_inKex && type != MSG_KEXDH_REPLY && type != MSG_KEX_DH_GEX_REPLY;
    if ((type >= 54 && type <= 59) || (type >= 62 && type <= 79))
        return true;
    // Of this range just 50 to 53, 60 and 61 get this far, since the line above has taken the
    // rest. They are valid until the user is authenticated.
    if (type >= 50 && type <= 79)
        return m_authenticated;
    if (type >= 83 && type <= 89)
        return true;
    // Numbers that reach this line are 1 to 7, 20, 21, 80 to 82 and 90 upwards. Those up to 100
    // are known, so the boundary alone decides.
    return type >= 101;
}

// The sequence number names the refused packet to the server, so it must be that of the packet
// received and not of any sent.
bool SshTransport::sendUnimplemented(uint32_t seq, SocketParams& sp, LogBase& log)
{
    DataBuffer p;
    p.appendChar(MSG_UNIMPLEMENTED);
    SshMessage::pack_uint32(seq, p);
    if (!sendMessage("UNIMPLEMENTED", p, sp, log)) {
        log.LogError("Error sending UNIMPLEMENTED");
        return false;
    }
    return true;
}

// Ends the connection even when the message cannot be parsed. The stored code and reason change
// only after a full parse, so they do not end up half updated.
void SshTransport::takeDisconnect(DataBuffer& payload, SocketParams& sp, LogBase& log)
{
    log.LogError("Received DISCONNECT from the server.");
    unsigned code = 0;
    StringBuffer reason;
    if (parseDisconnect(payload, code, reason, log)) {
        m_disconnectCode = code;
        m_disconnectReason.setString(reason);
        log.LogDataUint32("disconnectCode", code);
        log.LogDataSb("DisconnectReason", reason);
        toSessionLog("TRAN* Reason: ", reason.getString(), "\r\n");
    }
    closeTcpConnection(nullptr, log);
    sp.m_connectionClosed = true;
}

// Runs one step of a key exchange. kAnyKex tells sshReadMessage to keep reading, kAnyEndRead to
// return to its caller, and kAnyFailed to give up. The state flags are tested before each step, so
// a message that comes out of turn fails instead of reaching the key code.
SshTransport::AnyTime SshTransport::rekeyMessage(unsigned type, DataBuffer& payload, SocketParams& sp,
                                                 LogBase& log)
{
    switch (type) {
    case MSG_KEXINIT:
        log.LogInfo("Received KEXINIT from server...");
        if (!rekeyStart(payload, sp, log)) {
            log.LogError("rekeyStart failed.");
            return kAnyFailed;
        }
        return kAnyKex;
    case MSG_KEXDH_REPLY:
        if (!m_inKex) {
            log.LogError("Received a key exchange reply outside a key exchange.");
            return kAnyFailed;
        }
        // Message number 31 has two meanings: the reply of a plain Diffie-Hellman exchange, or the
        // group the server offers in a group exchange (RFC 4419). m_gexRequestSent tells which one
        // is due.
        if (m_gexRequestSent) {
            if (!rekeyKexDhGexGroup(payload, sp, log)) {
                log.LogError("rekeyKexDhGexGroup failed.");
                return kAnyFailed;
            }
        }
        else if (!rekeyKexDhReply(payload, sp, log)) {
            log.LogError("rekeyKexDhReply failed.");
            return kAnyFailed;
        }
        return kAnyKex;
    case MSG_KEX_DH_GEX_REPLY:
        // The tests run from left to right, so the reply is processed only if an exchange is
        // running and it is one that ends with this message. All three failures share one log
        // text.
        if (!m_inKex || m_dhReplyMsgType != MSG_KEX_DH_GEX_REPLY || !rekeyKexDhReply(payload, sp, log)) {
            log.LogError("rekeyKexDhReply failed.");
            return kAnyFailed;
        }
        return kAnyKex;
    case MSG_NEWKEYS:
        if (!m_inKex || !m_awaitingNewKeys) {
            log.LogError("Received NEWKEYS outside a key exchange.");
            return kAnyFailed;
        }
        // Cleared before the keys are switched, so a second NEWKEYS in the same exchange is
        // refused by the test above.
        m_awaitingNewKeys = false;
        if (!rekeyNewKeys(log))
            return kAnyFailed;
        // With m_answerServerKexInit set, the read goes on to the message its caller was waiting
        // for. Otherwise sshReadMessage returns true with m_msgType still 0, and its caller has to
        // expect that.
        return m_answerServerKexInit ? kAnyKex : kAnyEndRead;
    default:
        log.LogError("Received a key exchange message this exchange does not use.");
        log.LogDataUint32("messageType", type);
        return kAnyFailed;
    }
}

// Decides what becomes of a message fresh from the socket before anything looks at channels.
// kAnyPass leaves it to the caller, kAnyConsumed and kAnyKex mean it has been dealt with, and
// kAnyFailed ends the read. rp may be null.
SshTransport::AnyTime SshTransport::anyTimeMessage(unsigned type, DataBuffer& payload, SshReadParams* rp,
                                                   SocketParams& sp, LogBase& log)
{
    if (m_skipGuessedKexPacket && type >= 30 && type <= 49) {
        // RFC 4253 section 7.1: the packet a wrong guess sent is dropped.
        m_skipGuessedKexPacket = false;
        log.LogInfo("Dropped the key exchange packet the server sent on a wrong guess.");
        log.LogDataUint32("messageType", type);
        return kAnyKex;
    }
    switch (type) {
    case MSG_DISCONNECT:
        if (rp)
            rp->m_receivedDisconnect = true;
        takeDisconnect(payload, sp, log);
        return kAnyFailed;
    case MSG_IGNORE:
    case MSG_DEBUG:
        sshRead_WasExtraneous(type, payload, rp, sp, log);
        return kAnyConsumed;
    case MSG_UNIMPLEMENTED: {
        // RFC 4253 section 11.4: the server did not recognise a packet of
        // this client; what waited on it meets its own time limit.
        unsigned off = 1, seq = 0;
        log.LogInfo("The server answered a packet of this client with UNIMPLEMENTED.");
        if (SshMessage::parseUint32(payload, off, seq))
            log.LogDataUint32("packetSeqNum", seq);
        return kAnyConsumed;
    }
    default:
        break;
    }
    // Before the first NEWKEYS the connect reads the exchange itself and
    // refuses whatever else comes; only unknown transport numbers are
    // answered.
    if (m_keyed) {
        switch (type) {
        case MSG_KEXINIT:
        case MSG_KEXDH_REPLY:
        case MSG_KEX_DH_GEX_REPLY:
        case MSG_NEWKEYS:
            return rekeyMessage(type, payload, sp, log);
        case MSG_EXT_INFO:
        case MSG_GLOBAL_REQUEST:
            sshRead_WasExtraneous(type, payload, rp, sp, log);
            // sshRead_WasExtraneous clears the flags on entry, so an error found here comes from
            // this message, such as a refusal that could not be sent.
            return sp.hasAnyError() ? kAnyFailed : kAnyConsumed;
        case MSG_USERAUTH_BANNER:
            // After authentication a banner has no meaning. The break leads to isUnrecognised,
            // which is true for it then, and it is answered with UNIMPLEMENTED.
            if (m_authenticated)
                break;
            sshRead_WasExtraneous(type, payload, rp, sp, log);
            return kAnyConsumed;
        default:
            // Other method numbers during an exchange are sent to rekeyMessage so that they fail
            // there; isUnrecognised would let them pass to the caller.
            if (m_inKex && type >= 30 && type <= 49)
                return rekeyMessage(type, payload, sp, log);
            break;
        }
    }
    else if (type >= 50) {
        return kAnyPass;
    }
    if (!isUnrecognised(type))
        return kAnyPass;
    // RFC 4253 section 11.4: every message not recognised is answered, in
    // the order received, with the sequence number of its packet.
    StringBuffer scratch;
    log.LogInfo("Answered a message not recognised here with UNIMPLEMENTED.");
    log.LogData("messageType", msgTypeName((int)type, scratch));
    // m_lastInSeq still belongs to this packet because no other has been read since. A packet must
    // be answered before the next read, or the wrong number would go out.
    log.LogDataUint32("packetSeqNum", m_lastInSeq);
    return sendUnimplemented(m_lastInSeq, sp, log) ? kAnyConsumed : kAnyFailed;
}

// ---------------------------------------------------------------- channel messages

bool SshTransport::sshRead_ProcessChannelMsg(unsigned type, DataBuffer& payload, SshReadParams& rp,
                                             SocketParams& sp, LogBase& log, bool accounted, bool& dropped)
{
    // rp.m_channel must be set by the caller. False ends the read; true with dropped set means the
    // message is used up and the read goes on, and true without it means the message goes to the
    // reader.
    SshChannel& ch = *rp.m_channel;
    dropped = false;
    sp.initFlags();
    switch (type) {
    case MSG_CHANNEL_OPEN_CONFIRMATION:
    case MSG_CHANNEL_OPEN_FAILURE:
    case MSG_CHANNEL_SUCCESS:
    case MSG_CHANNEL_FAILURE:
        // These carry nothing to record on the channel; the reader waiting for the answer
        // interprets them.
        return true;
    case MSG_CHANNEL_WINDOW_ADJUST: {
        unsigned off = 1, recipient = 0, bytes = 0;
        if (!SshMessage::parseUint32(payload, off, recipient) || !SshMessage::parseUint32(payload, off, bytes)) {
            log.LogError("Failed to parse WINDOW_ADJUST message.");
            return true;
        }
        uint64_t w = (uint64_t)ch.m_serverWindowSize + bytes;
        ch.m_serverWindowSize = w > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)w;
        if (log.m_verbose) {
            log.LogDataUint32("adjustSize", bytes);
            log.LogDataUint32("serverWinSize", ch.m_serverWindowSize);
        }
        return true;
    }
    case MSG_CHANNEL_DATA:
    case MSG_CHANNEL_EXTENDED_DATA: {
        if (log.m_verbose && !accounted)
            toSessionLog("TRAN* payload size: ", (int)payload.getSize(), "\r\n");
        unsigned len = 0, dataType = 0;
        if (!channelDataLength(payload, len, dataType)) {
            if (type == MSG_CHANNEL_DATA)
                log.LogError("Parsing MSG_CHANNEL_DATA failed.");
            log.LogError(type == MSG_CHANNEL_DATA ? "Failed to parse CHANNEL_DATA message."
                                                  : "Failed to parse EXTENDED_DATA message.");
            return true;
        }
        // A broken rule ends the read whether the whole connection or just the channel has failed;
        // sp tells the caller about the connection. Dropped data does not end it.
        switch (judgeChannelData(ch, type, dataType, len, accounted, sp, log)) {
        case kDataDeliver:
            return true;
        case kDataDrop:
            dropped = true;
            return true;
        default:
            return false;
        }
    }
    case MSG_CHANNEL_EOF:
        // The flag on the channel lasts and bars later data, while the one in rp tells this reader
        // what has just arrived. sshReadMessage resets the latter on each call.
        ch.m_receivedEof = true;
        rp.m_receivedEof = true;
        return true;
    case MSG_CHANNEL_CLOSE:
        ch.m_receivedClose = true;
        rp.m_receivedClose = true;
        // RFC 4254 section 5.3 wants a CLOSE answered by one, unless this side has sent its own
        // already. It goes out with separate flags and its result is not used, so a failed send
        // does not hide the server's CLOSE from the reader.
        if (!ch.m_sentClose) {
            SocketParams fresh(sp.m_progressMonitor);
            channelSendClose(ch, fresh, log);
        }
        // The server sends nothing more on this channel after its CLOSE, so the number is released
        // here. This erases the list entry, and pointers from an earlier findKnown are no longer
        // valid.
        dropChannelNumber(ch.m_clientChannelNum);
        return true;
    case MSG_CHANNEL_REQUEST: {
        log.LogInfo("Received CHANNEL REQUEST message");
        unsigned channel = 0;
        StringBuffer reqType;
        bool wantReply = false;
        if (!parseChannelRequest2(payload, channel, reqType, wantReply)) {
            log.LogError("Failed to parse CHANNEL_REQUEST");
            return false;
        }
        log.LogDataSb("requestType", reqType);
        log.LogDataLong("wantReply", wantReply ? 1 : 0);
        toSessionLog("TRAN* Request Type: ", reqType.getString(), "\r\n");
        toSessionLog("TRAN* Channel: ", (int)channel, "\r\n");
        if (reqType.equals("exit-status")) {
            unsigned status = 0;
            StringBuffer t;
            // The payload is parsed again from the start, this time up to the status. If that
            // fails the channel keeps its earlier state, and the message still goes to the reader.
            if (parseExitStatus2(payload, channel, t, status)) {
                ch.m_receivedExitStatus = true;
                ch.m_exitStatus = status;
                log.LogDataUint32("exitStatusCode", status);
            }
            return true;
        }
        // Such requests are matched by part of their name, since servers use different ones. The
        // IGNORE shows activity from this side, and a wanted reply is a refusal, which serves the
        // server as a sign of life just as well.
        if (reqType.containsSubstringNoCase("keepalive") || reqType.containsSubstringNoCase("keep-alive")) {
            DataBuffer empty;
            if (!sendIgnoreMsg(empty, sp, log))
                return false;
            if (wantReply) {
                if (!sendChannelReply(false, ch, sp, log))
                    return false;
                toSessionLog("TRAN* ", "(this is not actually a failure, it is normal)", "\r\n");
            }
            return true;
        }
        if (reqType.equals("exit-signal"))
            return true;
        // Other requests from the server are not carried out, so one that wants a reply is
        // refused. The message is still handed to the reader.
        if (wantReply && !sendChannelReply(false, ch, sp, log))
            return false;
        return true;
    }
    default:
        log.LogError("Unexpected SSH channel message.");
        log.LogDataUint32("messageType", type);
        return true;
    }
}

// Reads the length from its fixed place without moving or copying the data. Callers must test the
// result before using len, which may hold the claimed length even when the result is false.
bool SshTransport::channelDataLength(const DataBuffer& payload, unsigned& len, unsigned& dataType)
{
    len = dataType = 0;
    unsigned type = msgType(payload);
    // The length follows the type and the channel number, at 1 + 4 = 5; extended data has a
    // four-byte type code in between, which makes it 9. For any other message 0 marks that there
    // is no such field.
    unsigned off = type == MSG_CHANNEL_DATA ? 5 : type == MSG_CHANNEL_EXTENDED_DATA ? 9 : 0;
    if (!off || payload.getSize() < off + 4)
        return false;
    const unsigned char* p = payload.getData2();
    if (type == MSG_CHANNEL_EXTENDED_DATA)
        dataType = ((uint32_t)p[5] << 24) | ((uint32_t)p[6] << 16) | ((uint32_t)p[7] << 8) | p[8];
    len = ((uint32_t)p[off] << 24) | ((uint32_t)p[off + 1] << 16) | ((uint32_t)p[off + 2] << 8) | p[off + 3];
    // The size test above keeps this subtraction from wrapping. CHANNEL_DATA of 20 bytes has room
    // for 20 - 5 - 4 = 11 bytes of data, so a length of 11 passes and 12 fails.
    return len <= payload.getSize() - off - 4;
}

// Shared by the check made when data is queued and the one made when it is charged. The window
// argument is the room that was left and is used for the log alone; by this point the refusal is
// decided.
void SshTransport::refuseBeyondWindow(uint32_t channelNum, unsigned len, uint32_t window, SocketParams& sp,
                                      LogBase& log)
{
    // RFC 4254 section 5.2: the server may send no more than the window
    // this side opened on the channel; a server that ignores it is broken or
    // flooding, and the connection ends.
    log.LogError("Received more channel data than the window allows (rcvd too much data).");
    log.LogDataUint32("channelNum", channelNum);
    log.LogDataUint32("dataLen", len);
    log.LogDataUint32("clientWinSize", window);
    sendDisconnectReason(2, "Channel data beyond the window.", log);  // SSH_DISCONNECT_PROTOCOL_ERROR
    failPacket("Refused channel data beyond the window.", sp, log);
}

// Takes received data from the window and refills it when it runs low. False means the server sent
// more than was granted and the connection has been ended. A refill that could not be sent is
// reported through adjustOk alone.
bool SshTransport::chargeClientWindow(SshChannel& ch, unsigned len, bool& adjustOk, SocketParams& sp, LogBase& log)
{
    adjustOk = true;
    if (len > ch.m_clientWindowSize) {
        refuseBeyondWindow(ch.m_clientChannelNum, len, ch.m_clientWindowSize, sp, log);
        return false;
    }
    ch.m_clientWindowSize -= len;
    // Keeps the copy that queuePayload checks against equal to the channel's own window.
    if (KnownChannel* k = findKnown(ch.m_clientChannelNum))
        k->window = ch.m_clientWindowSize;
    if (log.m_verbose) {
        log.LogDataUint32("dataLen", len);
        log.LogDataUint32("clientWinSize", ch.m_clientWindowSize);
    }
    // The window is refilled once no more than one full packet fits: with an initial 131072 and a
    // maximum packet of 32768, falling to 32768 leads to an adjustment of 98304. A channel that is
    // closed, failed or past its EOF gets none, so no further data is invited.
    if (ch.m_clientWindowSize <= ch.m_clientMaxPacketSize && !ch.m_receivedClose && !ch.m_receivedEof &&
        !ch.m_failed)
        adjustOk = sendReqWindowAdjust(ch, sp, log);
    return true;
}

SshTransport::DataVerdict SshTransport::judgeChannelData(SshChannel& ch, unsigned type, unsigned dataType,
                                                         unsigned len, bool charged, SocketParams& sp, LogBase& log)
{
    bool adjOk = true;
    // Charging comes before the rules below because the server has counted these bytes too, even
    // if they are dropped. Skipping them would let the two sides' views of the window drift apart.
    // Data charged earlier must not be charged again.
    if (!charged && !chargeClientWindow(ch, len, adjOk, sp, log))
        return kDataFailConnection;
    // The server may have sent this before it saw the CLOSE, so it is dropped quietly and is not a
    // new error.
    if (ch.m_failed) {
        if (log.m_verbose)
            log.LogInfo("Dropped data for a channel this side closed on a broken rule.");
        return kDataDrop;
    }
    // RFC 4254 section 5.1: the maximum packet this side announced bounds
    // each data message.
    if (len > ch.m_clientMaxPacketSize) {
        log.LogError("Channel data larger than the maximum packet announced for the channel: closing the channel.");
        log.LogDataUint32("channelNum", ch.m_clientChannelNum);
        log.LogDataUint32("dataLen", len);
        log.LogDataUint32("maxPacketSize", ch.m_clientMaxPacketSize);
        // Marking the channel as failed makes later data on it be dropped above, while the
        // connection and its other channels go on. The failure is returned once, for the message
        // that broke the rule.
        ch.m_failed = true;
        if (!ch.m_sentClose && !ch.m_receivedClose) {
            SocketParams fresh(sp.m_progressMonitor);
            channelSendClose(ch, fresh, log);
        }
        return kDataFailChannel;
    }
    // RFC 4254 section 5.3: no data follows the server's EOF.
    if (ch.m_receivedEof) {
        log.LogError("Dropped channel data that came after the server's EOF.");
        log.LogDataUint32("channelNum", ch.m_clientChannelNum);
        log.LogDataUint32("dataLen", len);
        return kDataDrop;
    }
    // RFC 4254 section 5.2: SSH_EXTENDED_DATA_STDERR (1) is the one type.
    if (type == MSG_CHANNEL_EXTENDED_DATA && dataType != 1) {
        log.LogError("Dropped extended data of a type other than stderr (1).");
        log.LogDataUint32("channelNum", ch.m_clientChannelNum);
        log.LogDataUint32("dataTypeCode", dataType);
        return kDataDrop;
    }
    if (type == MSG_CHANNEL_EXTENDED_DATA && adjOk && log.m_verbose)
        log.LogInfo("Received extended data.");
    return kDataDeliver;
}

// For data a reader has received without its having been judged, such as in the any-channel mode.
// False means that the connection failed; for a malformed message or a failed channel the result
// is true with deliver false, so the caller must test both.
bool SshTransport::takeChannelData(SshChannel& channel, const DataBuffer& payload, bool charged, bool& deliver,
                                   SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    deliver = false;
    unsigned len = 0, dataType = 0;
    if (!channelDataLength(payload, len, dataType))
        return true;
    DataVerdict v = judgeChannelData(channel, msgType(payload), dataType, len, charged, sp, log);
    deliver = v == kDataDeliver;
    return v != kDataFailConnection;
}

// True with delivered false means that nothing was touched and the general road must take the
// message; false means the read has failed. The tests that send a message back come before any
// state changes, so nothing is charged twice.
bool SshTransport::deliverDataInPlace(const unsigned char* in, unsigned n, SshReadParams& rp, SocketParams& sp,
                                      LogBase& log, bool& delivered)
{
    delivered = false;
    // Only the plain case: CHANNEL_DATA for the channel read, outside a key
    // exchange and the relief and any-channel modes. Everything else, and
    // a message whose length field is wrong, takes the general road.
    if (n < 9 || in[0] != MSG_CHANNEL_DATA || m_inKex || rp.m_reliefMode || rp.m_anyChannel || !rp.m_channel ||
        rp.m_awaitReply)
        return true;
    uint32_t recipient = ((uint32_t)in[1] << 24) | ((uint32_t)in[2] << 16) | ((uint32_t)in[3] << 8) | in[4];
    if (recipient != rp.m_channel->m_clientChannelNum)
        return true;
    const KnownChannel* known = findKnown(recipient);
    bool live = known && !known->orphan;
    uint32_t len = ((uint32_t)in[5] << 24) | ((uint32_t)in[6] << 16) | ((uint32_t)in[7] << 8) | in[8];
    SshChannel& ch = *rp.m_channel;
    // What the channel's rules keep from the reader goes the general road.
    if (!live || len > n - 9 || len > ch.m_clientMaxPacketSize || ch.m_receivedEof || ch.m_failed)
        return true;
    toSessionLog("TRAN< ", "CHANNEL_DATA", "\r\n");
    if (log.m_verbose) {
        log.LogData("mType", "CHANNEL_DATA");
        toSessionLog("TRAN* payload size: ", (int)n, "\r\n");
    }
    sp.initFlags();
    bool adjOk = true;
    // This may send a WINDOW_ADJUST while in still points into the receive buffer, so sending must
    // leave that buffer alone until the append below is done.
    if (!chargeClientWindow(*rp.m_channel, len, adjOk, sp, log)) {
        log.LogError("Failed to process channel message.");
        return false;
    }
    if (!rp.m_dataSink->append(in + 9, len)) {
        log.LogError("Memory allocation failed.");
        sp.m_fatalError = true;
        return false;
    }
    // The reader gets the message type with an empty payload; m_dataDelivered tells it that the
    // bytes are already in the sink and must not be looked for in the payload.
    rp.m_msgType = MSG_CHANNEL_DATA;
    rp.m_payload.clear();
    rp.m_dataDelivered = true;
    delivered = true;
    return true;
}

// The payload's content passes to rp, so the caller must not use it afterwards. EOF and CLOSE are
// flagged here as well, for messages that skipped sshRead_ProcessChannelMsg.
void SshTransport::handOver(unsigned type, DataBuffer& payload, SshReadParams& rp)
{
    rp.m_msgType = type;
    if (type == MSG_CHANNEL_EOF)
        rp.m_receivedEof = true;
    if (type == MSG_CHANNEL_CLOSE)
        rp.m_receivedClose = true;
    rp.m_payload.takeData(payload);
}

// ---------------------------------------------------------------- one message

bool SshTransport::sshReadMessage(SshReadParams& rp, SocketParams& sp, LogBase& log)
{
    // Each pass of the loop takes one message, from the queue if one fits and otherwise from the
    // socket, and then returns it, deals with it and goes on, or fails. A true result with
    // m_msgType 0 means that something was handled or queued but nothing was handed over.
    LogContextExitor ctx(log, "sshReadMessage", log.m_verbose);
    sp.initFlags();
    rp.m_receivedEof = rp.m_receivedClose = rp.m_receivedDisconnect = false;
    rp.m_msgType = 0;
    rp.m_channelNum = 0;
    rp.m_payloadAccounted = false;
    rp.m_dataDelivered = false;
    // The start is set once and kept, so a caller that reads several times with the same
    // parameters has one time limit for all of them.
    if (rp.m_startTickMs == 0)
        rp.m_startTickMs = Psdk::getTickCount();
    DataBuffer payload;
    StringBuffer scratch;
    for (;;) {
        rp.m_msgType = 0;
        payload.clear();
        bool fromQueue = false;
        bool accounted = false;
        // The queue comes before the socket so that a channel's older messages are read first. It
        // is left alone during a key exchange, because handling a channel message could mean
        // sending one.
        if (!rp.m_reliefMode && (rp.m_channel || rp.m_anyChannel) && !m_inKex) {
            // A wait for an answer takes only answers from the queue; what
            // else waits there for the channel stays for its read.
            bool replyOnly = rp.m_awaitReply && rp.m_channel && !rp.m_anyChannel;
            bool closeWaiting = false;
            fromQueue = sshRead_queuedMsg(rp.m_channel ? rp.m_channel->m_clientChannelNum : 0, rp.m_anyChannel,
                                          payload, accounted, log, replyOnly, &closeWaiting);
            if (!fromQueue && closeWaiting) {
                // The CLOSE itself stays queued with nothing processed; the channel's next
                // ordinary read takes it and updates the channel.
                rp.m_msgType = MSG_CHANNEL_CLOSE;
                rp.m_receivedClose = true;
                return true;
            }
        }
        if (!fromQueue) {
            // The overall limit is not tested while an exchange runs, since stopping in the middle
            // would leave the connection unable to carry other messages.
            if (!rp.m_reliefMode && !rp.m_anyChannel && !m_inKex && sshRead_TooMuchTime(rp, sp, log))
                return false;
            uint32_t wait = rp.m_idleTimeoutMs;
            // Even a poll with an idle limit of 0 waits up to 30000 ms during an exchange, while a
            // longer limit such as 60000 is kept.
            if (m_inKex && wait < kKexWaitMs)
                wait = kKexWaitMs;
            if (wait == 0) {
                if (!pollDataAvailable(sp, log)) {
                    if (rp.m_reliefMode)
                        log.LogInfo("No data available on socket, returning false.");
                    // No data and no error is reported as a timeout, so that a poll which found
                    // nothing looks like any other expired wait.
                    if (!sp.hasAnyError())
                        sp.m_timedOut = true;
                    return false;
                }
                // Some bytes have arrived but perhaps not a whole packet, so the read is given a
                // short time to complete it.
                wait = 5;
            }
            const unsigned char* in = nullptr;
            unsigned inLen = 0;
            if (!readPacketInPlace(in, inLen, wait, sp, log)) {
                // A plain timeout is an ordinary outcome for a caller that polls or waits, so it
                // is not logged.
                if (!sp.hasOnlyTimeout())
                    sp.logSocketResults("sshReadMessage", log);
                return false;
            }
            if (sp.m_progressMonitor && sp.m_progressMonitor->get_Aborted()) {
                log.LogError("Aborted by app.");
                sp.m_aborted = true;
                return false;
            }
            if (inLen == 0) {
                log.LogError("Payload is empty!");
                return false;
            }
            // Channel data goes from the receive buffer to where the reader
            // wants it; only other messages are copied out.
            if (rp.m_dataSink) {
                bool delivered = false;
                if (!deliverDataInPlace(in, inLen, rp, sp, log, delivered))
                    return false;
                if (delivered)
                    return true;
            }
            // The message may be queued or handed to the caller, and so has to outlive the receive
            // buffer, which the next packet will use again.
            if (!payload.append(in, inLen)) {
                log.LogError("Memory allocation failed.");
                sp.m_fatalError = true;
                return false;
            }
        }
        unsigned type = payload.getData2()[0];
        const char* name = msgTypeName((int)type, scratch);
        toSessionLog("TRAN< ", name, "\r\n");
        if (log.m_verbose)
            log.LogData("mType", name);

        // Queued messages went through these checks when they arrived, and they are channel
        // messages, which need none of the handling here.
        if (!fromQueue) {
            // A key exchange once begun admits only its own messages and the
            // generic ones (RFC 4253 section 7.1).
            if (m_inKex && m_peerKexInitSeen && type >= 50) {
                log.LogError("Received a message that is not allowed during key exchange.");
                log.LogDataUint32("messageType", type);
                closeTcpConnection(nullptr, log);
                sp.m_connectionClosed = true;
                return false;
            }
            switch (anyTimeMessage(type, payload, &rp, sp, log)) {
            case kAnyPass:
                break;
            case kAnyConsumed:
                // A relief read is made while this side is sending, so it returns after one
                // message and lets the sender go on. An exchange in progress, by contrast, keeps
                // the loop running in every mode.
                if (rp.m_reliefMode)
                    return true;
                continue;
            case kAnyKex:
                continue;
            case kAnyEndRead:
                return true;
            default:
                if (rp.m_reliefMode && !rp.m_receivedDisconnect)
                    sp.logSocketResults("extraneous", log);
                return false;
            }
        }
        // What is left outside the channel range, such as a reply to user authentication, belongs
        // to the caller, which checks the type it gets.
        if (!isChannelSpecificMsg((int)type)) {
            if (rp.m_reliefMode)
                log.LogError("Received non-channel message in relief mode...");
            handOver(type, payload, rp);
            return true;
        }

        uint32_t recipient = parseChannelNum(payload);
        // This pointer is good only until m_channels changes; handling a CLOSE below erases the
        // entry, so known must not be used after that.
        KnownChannel* known = findKnown(recipient);
        if (!known) {
            // RFC 4254 section 5: the number is one this client gave; a server
            // naming another is broken or lying.
            log.LogError("Received a message for a channel that was never opened.");
            log.LogDataUint32("channelNum", recipient);
            log.LogDataUint32("messageType", type);
            sendDisconnectReason(2, "Message for a channel that does not exist.", log);
            closeTcpConnection(nullptr, log);
            sp.m_connectionClosed = true;
            return false;
        }
        if (known->orphan) {
            // The owner let go of this channel; what still comes is dropped.
            if (type == MSG_CHANNEL_CLOSE) {
                // The CLOSE is owed if the owner let go of the channel without sending one. It is
                // built from the saved number because the channel object may be gone, and its
                // separate flags keep a failed send from ending this read.
                if (!known->sentClose) {
                    DataBuffer c;
                    c.appendChar(MSG_CHANNEL_CLOSE);
                    SshMessage::pack_uint32(known->serverNum, c);
                    SocketParams sp2(sp.m_progressMonitor);
                    sendMessage("CHANNEL_CLOSE", c, sp2, log);
                }
                dropChannelNumber(recipient);
            }
            continue;
        }

        if (m_inKex) {
            // Sent by the server before it saw our KEXINIT: kept for later,
            // since accounting it could mean a WINDOW_ADJUST mid-exchange.
            if (!queuePayload(payload, sp, log))
                return false;
            continue;
        }
        if (rp.m_anyChannel) {
            rp.m_channelNum = recipient;
            // The message stays for the read of its own channel, and this read ends with m_msgType
            // 0 and m_channelNum naming the channel that has something waiting.
            if (rp.m_queueOtherChannels)
                return queuePayload(payload, sp, log, accounted);
            // An any-channel read does not charge data to a window here. The flag tells the caller
            // whether that has been done, and it is the value to pass to takeChannelData.
            rp.m_payloadAccounted = accounted;
            handOver(type, payload, rp);
            return true;
        }
        if (rp.m_channel && recipient == rp.m_channel->m_clientChannelNum) {
            if (rp.m_awaitReply && !isChannelReply(type)) {
                // Nothing orders a request's answer after the channel's data,
                // EOF or requests (RFC 4254 section 5.4): they wait, in order,
                // for the channel's next read. A CLOSE waits too, and ends the
                // wait, since no answer follows it.
                if (!queuePayload(payload, sp, log, accounted))
                    return false;
                if (type != MSG_CHANNEL_CLOSE)
                    continue;
                rp.m_msgType = MSG_CHANNEL_CLOSE;
                rp.m_receivedClose = true;
                return true;
            }
            // A WINDOW_ADJUST is processed even in relief mode, since room in the send window is
            // what a blocked sender is waiting for.
            if (!rp.m_reliefMode || type == MSG_CHANNEL_WINDOW_ADJUST) {
                bool dropped = false;
                if (!sshRead_ProcessChannelMsg(type, payload, rp, sp, log, accounted, dropped)) {
                    log.LogError("Failed to process channel message.");
                    return false;
                }
                if (dropped)
                    continue;
                handOver(type, payload, rp);
                return true;
            }
            // Data of the channel being sent on is taken from its window now,
            // so the server can go on sending while this side sends: a
            // command that echoes (cat) would otherwise stall both ways. The
            // channel's rules judge it when its read takes it.
            bool isData = type == MSG_CHANNEL_DATA || type == MSG_CHANNEL_EXTENDED_DATA;
            unsigned len = 0, dataType = 0;
            bool adjOk = true;
            if (isData && !accounted && channelDataLength(payload, len, dataType) &&
                !chargeClientWindow(*rp.m_channel, len, adjOk, sp, log)) {
                log.LogError("Failed to process channel message.");
                return false;
            }
            // Data is queued as accounted because its window was charged just above; its later
            // read then judges it without charging it again. Other messages keep the mark they
            // came with.
            if (rp.m_queueOtherChannels)
                return queuePayload(payload, sp, log, isData || accounted);
            handOver(type, payload, rp);
            return true;
        }
        if (rp.m_queueOtherChannels) {
            if (!queuePayload(payload, sp, log, accounted))
                return false;
            // One message per relief read, as above, even when it was for another channel; the
            // sender then tests its window and calls again if needed.
            if (rp.m_reliefMode)
                return true;
            continue;
        }
        // Without m_queueOtherChannels a message for another channel is handed over as it is: no
        // window is charged and m_channelNum stays 0, so the caller has to take the number from
        // the payload.
        handOver(type, payload, rp);
        return true;
    }
}

// Repeats sshReadMessage until something other than a skipped WINDOW_ADJUST comes. Skipping loses
// nothing for the channel being read, since the adjustment was applied to its window before the
// message was handed over.
bool SshTransport::readExpectedMessage(SshReadParams& rp, bool skipWindowAdjust, SocketParams& sp, LogBase& log)
{
    rp.m_msgType = 0;
    if (rp.m_startTickMs == 0)
        rp.m_startTickMs = Psdk::getTickCount();
    for (;;) {
        // Tested on each pass because a message served from the queue does not reach the time
        // check in sshReadMessage, and a run of skipped messages would otherwise not be bounded.
        if (sshRead_TooMuchTime(rp, sp, log))
            return false;
        if (!sshReadMessage(rp, sp, log)) {
            if (rp.m_reliefMode)
                log.LogError("sshReadMessage returned false.");
            return false;
        }
        // A read can succeed and still leave an error flag, for instance when a window refill sent
        // along the way failed. Such a result counts as a failure here.
        if (sp.hasAnyError()) {
            if (rp.m_reliefMode)
                sp.logSocketResults("readExpectedMessage", log);
            return false;
        }
        if (skipWindowAdjust && !rp.m_reliefMode && rp.m_msgType == MSG_CHANNEL_WINDOW_ADJUST)
            continue;
        return true;
    }
}
