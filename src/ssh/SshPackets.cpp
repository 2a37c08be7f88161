// SshTransport: the binary packet protocol of RFC 4253 section 6. Bytes are
// read from the socket in large pieces into one input buffer and decrypted,
// checked and taken apart where they lie; a packet is sent with one write.
#include <cstring>

#include "compress/InflateState.h"
#include "core/Psdk.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "io/Output.h"
#include "net/SocketParams.h"
#include "ssh/SshMessage.h"
#include "ssh/SshTransport.h"

namespace {

// Keeps the monitor's percentage quiet while protocol bytes move.
class QuietProgress {
public:
    explicit QuietProgress(SocketParams& sp) : m_pm(sp.m_progressMonitor), m_saved(false)
    {
        if (m_pm) {
            m_saved = m_pm->m_suppressPercentDone;
            m_pm->m_suppressPercentDone = true;
        }
    }
    ~QuietProgress()
    {
        if (m_pm)
            m_pm->m_suppressPercentDone = m_saved;
    }

private:
    ProgressMonitor* m_pm;
    bool m_saved;
};

const struct {
    int type;
    const char* name;
} kMsgNames[] = {
    { 1, "DISCONNECT" },
    { 2, "IGNORE" },
    { 3, "UNIMPLEMENTED" },
    { 4, "DEBUG" },
    { 5, "SERVICE_REQUEST" },
    { 6, "SERVICE_ACCEPT" },
    { 7, "EXT_INFO" },
    { 20, "KEXINIT" },
    { 21, "NEWKEYS" },
    { 30, "KEXDH_INIT" },
    { 31, "KEX_DH_GEX_GROUP/KEXDH_REPLY" },
    { 32, "KEX_DH_GEX_INIT" },
    { 33, "KEX_DH_GEX_REPLY" },
    { 50, "USERAUTH_REQUEST" },
    { 51, "USERAUTH_FAILURE" },
    { 52, "USERAUTH_SUCCESS" },
    { 53, "USERAUTH_BANNER" },
    { 60, "USERAUTH_PK_OK" },
    { 61, "USERAUTH_INFO_RESPONSE" },
    { 80, "GLOBAL_REQUEST" },
    { 81, "REQUEST_SUCCESS" },
    { 82, "REQUEST_FAILURE" },
    { 90, "CHANNEL_OPEN" },
    { 91, "CHANNEL_OPEN_CONFIRMATION" },
    { 92, "CHANNEL_OPEN_FAILURE" },
    { 93, "CHANNEL_WINDOW_ADJUST" },
    { 94, "CHANNEL_DATA" },
    { 95, "CHANNEL_EXTENDED_DATA" },
    { 96, "CHANNEL_EOF" },
    { 97, "CHANNEL_CLOSE" },
    { 98, "CHANNEL_REQUEST" },
    { 99, "CHANNEL_SUCCESS" },
    { 100, "CHANNEL_FAILURE" },
};

// The most bytes asked of the socket in one read.
const uint32_t kReadPiece = 256 * 1024;

// The inflater's output for one message: appends to the payload and refuses
// the write that would take it past the cap, so a small packet cannot
// inflate into a large allocation.
class CappedSink : public Output {
public:
    CappedSink(DataBuffer& out, uint32_t cap) : m_out(out), m_cap(cap), m_over(false) {}
    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        if ((uint64_t)m_out.getSize() + n > m_cap) {
            m_over = true;
            return false;
        }
        return m_out.append(data, n);
    }
    bool over() const { return m_over; }

private:
    DataBuffer& m_out;
    uint32_t m_cap;
    bool m_over;
};

}  // namespace

unsigned SshTransport::msgType(const DataBuffer& payload)
{
    return payload.getSize() == 0 ? 999999u : payload.getData2()[0];
}

const char* SshTransport::msgTypeName(int type, StringBuffer& scratch)
{
    for (const auto& m : kMsgNames)
        if (m.type == type)
            return m.name;
    scratch.setString("Unknown(");
    scratch.append(type);
    scratch.append(")");
    return scratch.getString();
}

// ---------------------------------------------------------------- sending

bool SshTransport::sendRaw(const unsigned char* data, unsigned n, SocketParams& sp, LogBase& log)
{
    QuietProgress quiet(sp);
    unsigned piece = n < 1000 ? 1000 : (n > 2000000 ? 2000000 : n);
    return m_tcpSocket.SendBytes2(data, n, piece, m_idleTimeoutMs, log, sp);
}

bool SshTransport::sendHeld(SocketParams& sp, LogBase& log)
{
    if (m_heldSends.getSize() == 0)
        return true;
    bool ok = sendRaw(m_heldSends.getData2(), m_heldSends.getSize(), sp, log);
    m_heldSends.clear();
    if (!ok)
        toSessionLog("TRAN* ", "Failed to send.", "\r\n");
    return ok;
}

bool SshTransport::flushSends(SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    m_holdSends = false;
    return sendHeld(sp, log);
}

bool SshTransport::sendMessage(const char* name, DataBuffer& payload, SocketParams& sp, LogBase& log)
{
    unsigned size = 0;
    return sendMessageInOnePacket(name, payload, size, sp, log);
}

bool SshTransport::sendMessageInOnePacket(const char* name, DataBuffer& payload, unsigned& packetSize,
                                          SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "sendMessageInOnePacket", log.m_verbose);
    packetSize = 0;
    toSessionLog("TRAN> ", name, "\r\n");
    m_lastSendTickMs = Psdk::getTickCount();

    const unsigned char* body = payload.getData2();
    unsigned bodyLen = payload.getSize();
    if (m_compressionOut != 0) {
        m_sendCompressedBuf.clear();
        if (m_compressStarting) {
            m_compressor.zlibStartCompress(m_sendCompressedBuf, log);
            m_compressStarting = false;
        }
        bool stored = false;
        if (m_storedBlocksLeft > 0) {
            --m_storedBlocksLeft;
            stored = true;
        }
        unsigned before = m_sendCompressedBuf.getSize();
        if (!m_compressor.zlibMoreCompress(payload, stored, m_sendCompressedBuf, log, nullptr)) {
            log.LogError("Failed to compress SSH message.");
            return false;
        }
        unsigned produced = m_sendCompressedBuf.getSize() - before;
        // Data that does not compress (already compressed or encrypted) goes
        // out in stored blocks for a while before compression is tried again.
        if (!stored && bodyLen >= 65 && produced + bodyLen / 8 > bodyLen)
            m_storedBlocksLeft = 16;
        body = m_sendCompressedBuf.getData2();
        bodyLen = m_sendCompressedBuf.getSize();
    }

    const bool aead = m_aeadOut.active();
    unsigned block = aead ? m_aeadOut.blockSize() : m_encryptor.blockSize();
    if (block < 8)
        block = 8;
    // With encrypt-then-MAC and the AEAD ciphers the length stays outside
    // the padding rule (OpenSSH's PROTOCOL file, section 1.5; RFC 5647
    // section 7.2).
    const bool etm = SshMac::isEtm((int)m_macOut);
    unsigned clearLen = etm || aead ? 4 : 0;
    unsigned padLen = block - ((5 - clearLen + bodyLen) % block);
    if (padLen < 4)
        padLen += block;
    unsigned total = 5 + bodyLen + padLen;
    packetSize = total;
    unsigned macLen = aead ? SshAead::tagSize() : m_macOutState.size();

    if (!m_sendPacketBuf.ensureBuffer(total + macLen)) {
        log.LogError("Memory allocation failed.");
        return false;
    }
    m_sendPacketBuf.clear();
    m_sendPacketBuf.appendUint32_be(total - 4);
    m_sendPacketBuf.appendChar((unsigned char)padLen);
    m_sendPacketBuf.append(body, bodyLen);
    if (!VornRand::randomBytes(padLen, m_sendPacketBuf)) {
        log.LogError("Failed to generate random bytes.");
        return false;
    }
    unsigned char* pkt = m_sendPacketBuf.getData2();
    unsigned char mac[64];
    if (aead) {
        // Sealed in place, the tag written after the packet.
        if (!m_aeadOut.seal(m_outSeqNum, pkt, total)) {
            log.LogError("Failed to encrypt.");
            toSessionLog("TRAN* ", "Failed to encrypt.", "\r\n");
            ++m_outSeqNum;
            return false;
        }
        m_sendPacketBuf.setDataSize_CAUTION(total + macLen);
        macLen = 0;
    }
    else if (macLen && !etm)
        m_macOutState.compute(m_outSeqNum, pkt, total, mac);
    if (m_cipherOut != 0 && !aead) {
        if (!m_encryptor.crypt(pkt + clearLen, total - clearLen, log)) {
            log.LogError("Size of encrypted data changed!");
            toSessionLog("TRAN* ", "Failed to encrypt.", "\r\n");
            ++m_outSeqNum;
            return false;
        }
    }
    if (macLen && etm)
        m_macOutState.compute(m_outSeqNum, pkt, total, mac);
    if (macLen)
        m_sendPacketBuf.append(mac, macLen);
    bool ok;
    if (m_holdSends) {
        ok = m_heldSends.append(m_sendPacketBuf);
        if (!ok)
            log.LogError("Memory allocation failed.");
        else if (m_heldSends.getSize() >= kReadPiece)
            ok = sendHeld(sp, log);
    }
    else {
        ok = sendRaw(m_sendPacketBuf.getData2(), m_sendPacketBuf.getSize(), sp, log);
    }
    ++m_outSeqNum;
    if (!ok) {
        toSessionLog("TRAN* ", "Failed to send.", "\r\n");
        return false;
    }
    return true;
}

bool SshTransport::sendIgnoreMsg(DataBuffer& data, SocketParams& sp, LogBase& log)
{
    CritSecExitor lock(this);
    if (log.m_verbose)
        log.LogInfo("Sending IGNORE message.");
    DataBuffer p;
    p.appendChar(MSG_IGNORE);
    SshMessage::pack_db(data, p);
    if (!sendMessage("IGNORE", p, sp, log)) {
        log.LogError("Error sending IGNORE message");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- reading

bool SshTransport::fillInput(uint32_t need, uint32_t maxWaitMs, SocketParams& sp, LogBase& log, uint32_t& got)
{
    uint32_t avail = m_inBuf.getSize() - m_inPos;
    if (avail == 0) {
        m_inBuf.clear();
        m_inPos = 0;
    }
    else if (m_inPos >= kReadPiece) {
        m_inBuf.removeHead(m_inPos);
        m_inPos = 0;
    }
    got = avail;
    if (avail >= need)
        return true;
    // A held packet that cannot go out leaves the stream cut: never a
    // time-out the caller would read again after.
    if (m_heldSends.getSize() && !sendHeld(sp, log)) {
        sp.m_timedOut = false;
        if (!sp.m_connectionClosed)
            sp.m_fatalError = true;
        return false;
    }
    QuietProgress quiet(sp);
    bool some = false;
    while (avail < need) {
        uint32_t room = need - avail;
        if (room < kReadPiece)
            room = kReadPiece;
        unsigned size = m_inBuf.getSize();
        if (!m_inBuf.ensureBuffer(size + room)) {
            log.LogError("Memory allocation failed.");
            sp.m_fatalError = true;
            return false;
        }
        // Once some of the packet has come, a short wait is stretched to a
        // second so a slow peer is not cut off halfway.
        uint32_t wait = maxWaitMs;
        if (some && wait >= 1 && wait <= 999)
            wait = 1000;
        uint32_t count = room;
        bool ok = m_tcpSocket.ReceiveBytes2(m_inBuf.getData2() + size, count, wait, sp, log);
        if (count)
            m_inBuf.setDataSize_CAUTION(size + count);
        avail += count;
        got = avail;
        if (!ok)
            return false;
        if (count)
            some = true;
        if (sp.spAbortCheck()) {
            sp.m_aborted = true;
            return false;
        }
    }
    return true;
}

void SshTransport::sendDisconnectReason(unsigned code, const char* text, LogBase& log)
{
    DataBuffer d;
    d.appendChar(MSG_DISCONNECT);
    SshMessage::pack_uint32(code, d);
    SshMessage::pack_string(text, d);
    SshMessage::pack_string("en", d);
    SocketParams sp(nullptr);
    sendMessage("DISCONNECT", d, sp, log);
}

void SshTransport::failPacket(const char* error, SocketParams& sp, LogBase& log)
{
    log.LogError(error);
    toSessionLog("TRAN* ", error, "\r\n");
    m_tcpSocket.terminateConnection(m_idleTimeoutMs, nullptr, log);
    m_inBuf.clear();
    m_inPos = 0;
    sp.m_connectionClosed = true;
}

bool SshTransport::failCorruptPacket(uint32_t seq, uint32_t waitMs, SocketParams& sp, LogBase& log)
{
    if (SshCipher::isCbc((int)m_cipherIn) && !SshMac::isEtm((int)m_macIn)) {
        // With CBC, how a corrupted packet fails must not tell a bad length
        // from a bad MAC (the length is plaintext the peer may be probing
        // for): both read on to the same total, quietly, before failing.
        LogNull quiet;
        SocketParams discard(sp.m_progressMonitor);
        uint32_t got = 0;
        fillInput(kCorruptPacketDiscard, waitMs, discard, quiet, got);
        sp.initFlags();
    }
    log.LogDataUint32("packetSeqNum", seq);
    sendDisconnectReason(5, "Corrupted MAC on input.", log);  // SSH_DISCONNECT_MAC_ERROR
    failPacket("The MAC of a received packet does not match: corrupted MAC on input.", sp, log);
    return false;
}

bool SshTransport::readRawPacket(DataBuffer& payload, uint32_t maxWaitMs, SocketParams& sp, LogBase& log)
{
    payload.clear();
    const unsigned char* data = nullptr;
    unsigned n = 0;
    if (!readPacketInPlace(data, n, maxWaitMs, sp, log))
        return false;
    return payload.append(data, n);
}

bool SshTransport::readPacketInPlace(const unsigned char*& payload, unsigned& payloadLen, uint32_t maxWaitMs,
                                     SocketParams& sp, LogBase& log)
{
    sp.initFlags();
    const uint32_t seq = m_inSeqNum;
    payload = nullptr;
    payloadLen = 0;
    uint32_t wait1 = maxWaitMs ? maxWaitMs : m_idleTimeoutMs;
    uint32_t B = m_inBlockSize < 8 ? 8 : m_inBlockSize;
    // Encrypt-then-MAC: the length is in the clear, so only it is read
    // before the packet is known.
    const bool etm = SshMac::isEtm((int)m_macIn);
    const bool aead = m_aeadIn.active();
    const bool clearLength = etm || aead;
    const uint32_t first = clearLength ? 4 : B;

    uint32_t got = 0;
    bool ok = fillInput(first, wait1, sp, log, got);
    if (!ok && sp.hasOnlyTimeout() && got > 0 && wait1 >= 1 && wait1 <= 4999)
        ok = fillInput(first, wait1, sp, log, got);
    if (!ok) {
        if (got > 0) {
            log.LogInfo("Closing SSH connection because incomplete packet received.");
            m_tcpSocket.terminateConnection(m_idleTimeoutMs, nullptr, log);
            m_inBuf.clear();
            m_inPos = 0;
            sp.m_connectionClosed = true;
        }
        if (!sp.hasOnlyTimeout())
            sp.logSocketResults("sshRawPacket", log);
        return false;
    }
    uint32_t wait2 = (m_idleTimeoutMs >= 1 && m_idleTimeoutMs <= 4999) ? 5000 : m_idleTimeoutMs;

    unsigned char* p = m_inBuf.getData2() + m_inPos;
    if (m_firstInAfterNewKeys && m_cipherIn != 0) {
        if (log.m_verbose)
            log.LogInfo("This is the 1st block after the key exchange.");
        m_firstInAfterNewKeys = false;
    }
    if (m_cipherIn != 0 && !clearLength) {
        if (!m_decryptor.crypt(p, B, log)) {
            failPacket("Size of decrypted packet length changed!", sp, log);
            return false;
        }
    }
    if (log.m_verbose && m_keepSessionLog) {
        StringBuffer hex;
        hex.appendSmallDataAsSpacedHexString(p, first);
        toSessionLog("TRAN* Packet start: ", hex.getString(), "\r\n");
    }
    uint32_t packetLen = aead ? m_aeadIn.length(seq, p)
                              : ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
    if (log.m_verbose)
        toSessionLog("TRAN* packetLen: ", (int)packetLen, "\r\n");

    // RFC 4253 section 6: the length is bounded, and the encrypted part is a
    // whole number of cipher blocks (or of 8 bytes): packet_length with its
    // own four bytes, or without them when they travel in the clear. The
    // length is refused before anything is allocated or read for it.
    uint32_t multiple = B < 8 ? 8 : B;
    uint32_t encrypted = clearLength ? packetLen : packetLen + 4;
    if (packetLen > kMaxPacketLength || encrypted % multiple != 0) {
        if (SshCipher::isCbc((int)m_cipherIn) && !clearLength)
            return failCorruptPacket(seq, wait2, sp, log);
        log.LogDataUint32("packetLen", packetLen);
        log.LogError(packetLen > kMaxPacketLength ? "Packet length exceeds the largest packet accepted."
                                                  : "Packet length is not a whole number of cipher blocks.");
        sendDisconnectReason(2, "Bad packet length.", log);  // SSH_DISCONNECT_PROTOCOL_ERROR
        failPacket("Refused a packet of an invalid length.", sp, log);
        return false;
    }
    unsigned macLen = aead ? SshAead::tagSize() : m_macIn != 0 ? m_macInState.size() : 0;
    uint32_t whole = 4 + packetLen;
    if (!fillInput(whole + macLen, wait2, sp, log, got)) {
        if (got >= whole && macLen) {
            sp.logSocketResults("readSshMac", log);
            failPacket("Failed to read MAC", sp, log);
        }
        else {
            sp.logSocketResults("readSshPacket", log);
            log.LogDataUint32("nRemaining", whole > got ? whole - got : 0);
            failPacket("Failed to read more data on SSH connection.", sp, log);
        }
        return false;
    }
    p = m_inBuf.getData2() + m_inPos;
    if (aead) {
        // The tag is checked before anything of the packet is used.
        ++m_inSeqNum;
        if (!m_aeadIn.open(seq, p, whole))
            return failCorruptPacket(seq, wait2, sp, log);
    }
    else if (etm) {
        // The MAC covers the packet as it came; nothing is decrypted before
        // it matches.
        unsigned char mac[64];
        m_macInState.compute(seq, p, whole, mac);
        if (!SshMac::equal(mac, p + whole, macLen)) {
            ++m_inSeqNum;
            return failCorruptPacket(seq, wait2, sp, log);
        }
        if (m_cipherIn != 0 && !m_decryptor.crypt(p + 4, packetLen, log)) {
            failPacket("Size of decrypted packet changed!", sp, log);
            return false;
        }
        ++m_inSeqNum;
    }
    else {
        if (m_cipherIn != 0 && whole > B) {
            if (!m_decryptor.crypt(p + B, whole - B, log)) {
                failPacket("Size of decrypted packet changed!", sp, log);
                return false;
            }
        }
        ++m_inSeqNum;
        if (macLen) {
            unsigned char mac[64];
            m_macInState.compute(seq, p, whole, mac);
            if (!SshMac::equal(mac, p + whole, macLen))
                return failCorruptPacket(seq, wait2, sp, log);
        }
    }
    m_inPos += whole + macLen;
    m_lastInSeq = seq;
    // 2^32 packets before the first NEWKEYS would bring the sequence number
    // back to where it started: the first-KEXINIT rule of strict key
    // exchange, and the MACs after NEWKEYS, could no longer tell.
    if (!m_keyed && m_inSeqNum == 0) {
        sendDisconnectReason(2, "Sequence number wrapped during the initial key exchange.", log);  // PROTOCOL_ERROR
        failPacket("The incoming sequence number wrapped during the initial key exchange.", sp, log);
        return false;
    }

    const unsigned char* bodyPtr = p + 4;
    // 16 bytes at least with the length; with the length in the clear, one
    // block of 8 is the smallest packet a peer may send.
    if (packetLen < (clearLength ? 8u : 12u)) {
        log.LogError("Packet smaller than minimum size.");
        log.LogDataUint32("packetLen", packetLen);
        toSessionLog("TRAN* ", "ERROR: Packet smaller than minimum size.", "\r\n");
        return false;
    }
    unsigned padLen = bodyPtr[0];
    if (padLen < 4) {
        // RFC 4253 section 6: at least four bytes of random padding.
        log.LogDataUint32("paddingLength", padLen);
        sendDisconnectReason(2, "Padding shorter than 4 bytes.", log);  // SSH_DISCONNECT_PROTOCOL_ERROR
        failPacket("Refused a packet whose padding is shorter than 4 bytes.", sp, log);
        return false;
    }
    if (packetLen <= padLen + 1) {
        log.LogError("Payload is empty");
        return false;
    }
    unsigned n = packetLen - padLen - 1;
    if (m_compressionIn != 0) {
        m_inflated.clear();
        if (!inflatePayload(bodyPtr + 1, n, m_inflated, sp, log))
            return false;
        payload = m_inflated.getData2();
        payloadLen = m_inflated.getSize();
        return true;
    }
    payload = bodyPtr + 1;
    payloadLen = n;
    return true;
}

bool SshTransport::inflatePayload(const unsigned char* data, unsigned n, DataBuffer& payload, SocketParams& sp,
                                  LogBase& log)
{
    const bool starting = m_decompressStarting;
    if (starting) {
        // A zlib stream whose header comes with this message.
        m_decompressStarting = false;
        DataBuffer none;
        if (!m_decompressor.BeginDecompress(true, none, payload, log, nullptr)) {
            log.LogError("Failed to begin zlib decompression.");
            return false;
        }
    }
    InflateState* inflater = m_decompressor.getInflater();
    // A decompressed message is bounded as a packet is.
    CappedSink sink(payload, kMaxPacketLength);
    int unused = 0;
    if (inflater && inflater->inflateBlock(data, (int)n, unused, sink, nullptr, log))
        return true;
    if (sink.over()) {
        log.LogDataUint32("compressedSize", n);
        log.LogError("A compressed packet inflates past the largest packet accepted.");
        sendDisconnectReason(6, "Decompressed packet too large.", log);  // SSH_DISCONNECT_COMPRESSION_ERROR
        failPacket("Refused a packet that inflates too far.", sp, log);
        payload.clear();
        return false;
    }
    log.LogError(starting ? "Failed to begin zlib decompression." : "Failed to continue zlib decompression.");
    return false;
}
