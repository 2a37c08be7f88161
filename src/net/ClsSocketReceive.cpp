// ClsSocket: receiving through the read-ahead buffer: whatever is there,
// exactly n, at most n, up to a byte; text in StringCharset, lines and
// match-delimited text; integers and counts; encoded bytes.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "encoding/EncodingConvert.h"
#include "encoding/clsEncode.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "io/FileSys.h"
#include "net/ClsSocket.h"
#include "net/ClsSocketFrame.h"
#include "net/SocketParams.h"

using Use = ClsSocketFrame::Use;

namespace {

// The frame of a public receive method: lock, cleared outcome, the method
// context, the in-progress flag; the outcome lines at the end.
class ReceiveFrame {
public:
    ReceiveFrame(ClsSocket& s, bool& lastFailed, int& reason, bool& inProgress, LogBase& log)
        : m_lastFailed(lastFailed), m_reason(reason), m_inProgress(inProgress), m_log(log)
    {
        (void)s;
        m_lastFailed = false;
        m_reason = 0;
        m_inProgress = true;
    }
    bool finish(bool ok)
    {
        ClsBase::logSuccessFailure2(ok, m_log);
        m_inProgress = false;
        if (!ok) {
            m_lastFailed = true;
            if (m_reason == 0)
                m_reason = 3;
        }
        return ok;
    }

private:
    bool& m_lastFailed;
    int& m_reason;
    bool& m_inProgress;
    LogBase& m_log;
};

}  // namespace

// ---- the workers ----

bool ClsSocket::receiveBytesW(DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    if (m_receiveBuffer.getSize() > 0) {
        sessionLog("ReceiveBytes0", m_receiveBuffer.getData2(), m_receiveBuffer.getSize());
        out.append(m_receiveBuffer);
        m_receiveBuffer.clear();
        return true;
    }
    SocketParams sp(pm);
    uint32_t before = out.getSize();
    bool ok;
    {
        Use use(*this);
        ok = use.conn() &&
             use.conn()->receiveBytes2(out, (uint32_t)m_receivePacketSize, (uint32_t)m_maxReadIdleMs, sp, log);
    }
    if (ok) {
        sessionLog("ReceiveBytes", out.getData2() + before, out.getSize() - before);
        return true;
    }
    sp.logSocketResults("socketErr", log);
    setReceiveFailReason(sp);
    return false;
}

bool ClsSocket::receiveN(uint32_t n, DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    CritSecExitor lock(this);
    if (!out.ensureBuffer(out.getSize() + n + 1024)) {
        log.LogError("Out of memory for receive buffer..");
        log.LogDataUint32("numBytesRequested", n);
        m_receiveFailReason = 3;
        return false;
    }
    uint32_t r = m_receiveBuffer.getSize();
    if (r > n) {
        sessionLog("ReceiveN1", m_receiveBuffer.getData2(), n);
        out.append(m_receiveBuffer.getData2(), n);
        m_receiveBuffer.removeHead(n);
        if (pm)
            pm->consumeProgressNoAbort(n, log);
        log.LogInfo("Data already buffered and ready..");
        return true;
    }
    if (r > 0) {
        sessionLog("ReceiveN0", m_receiveBuffer.getData2(), r);
        out.append(m_receiveBuffer);
        m_receiveBuffer.clear();
        if (r == n) {
            log.LogInfo("Data already buffered and ready.");
            if (pm)
                pm->consumeProgressNoAbort(n, log);
            return true;
        }
        n -= r;
    }
    while (n > 0) {
        SocketParams sp(pm);
        uint32_t before = out.getSize();
        bool ok;
        {
            Use use(*this);
            ok = use.conn() &&
                 use.conn()->receiveBytes2(out, (uint32_t)m_receivePacketSize, (uint32_t)m_maxReadIdleMs, sp, log);
        }
        if (!ok) {
            log.LogError("Failed status...");
            sp.logSocketResults("receiveN", log);
            setReceiveFailReason(sp);
            return false;
        }
        uint32_t got = out.getSize() - before;
        if (got == 0) {
            log.LogError("NumRead = 0");
            sp.logSocketResults("receiveN", log);
            return false;
        }
        if (got < n) {
            sessionLog("ReceiveN3", out.getData2() + before, got);
            n -= got;
            continue;
        }
        if (got > n) {
            uint32_t surplus = got - n;
            m_receiveBuffer.append(out.getData2() + out.getSize() - surplus, surplus);
            out.shorten(surplus);
            sessionLog("ReceiveN2", out.getData2() + before, n);
        }
        break;
    }
    return true;
}

bool ClsSocket::receiveBytesN(uint32_t n, DataBuffer& out, ProgressEvent* progress, bool noPercent, LogBase& log)
{
    LogContextExitor ctx(log, "receiveBytesN", log.m_verbose);
    m_receiveInProgress = true;
    if (n == 0) {
        log.LogError("The application requested 0 bytes.");
        return true;
    }
    if (log.m_verbose)
        log.LogDataUint32("NumBytesToReceive", n);
    if (!checkAsyncInProgressForReading(log)) {
        m_receiveFailReason = 1;
        return false;
    }
    if (log.m_verbose)
        log.LogDataUint32("BufferedInSize", m_receiveBuffer.getSize());
    if (!checkConnectedForReceiving(log))
        return false;
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, noPercent ? 0 : n);
    if (!out.ensureBuffer(out.getSize() + n + 1024)) {
        log.LogError("Out of memory for receive buffer.");
        log.LogDataUint32("numBytesRequested", n);
        m_receiveFailReason = 3;
        return false;
    }
    bool ok = receiveN(n, out, pm.getPm(), log);
    if (!ok && m_receiveFailReason == 0)
        m_receiveFailReason = 3;
    return ok;
}

bool ClsSocket::receiveMaxN(uint32_t n, DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    uint32_t r = m_receiveBuffer.getSize();
    if (r > n) {
        sessionLog("ReceiveMaxN1", m_receiveBuffer.getData2(), n);
        out.append(m_receiveBuffer.getData2(), n);
        m_receiveBuffer.removeHead(n);
        if (pm)
            pm->consumeProgressNoAbort(n, log);
        return true;
    }
    if (r > 0) {
        sessionLog("ReceiveMaxN0", m_receiveBuffer.getData2(), r);
        out.append(m_receiveBuffer);
        m_receiveBuffer.clear();
        if (r == n) {
            if (pm)
                pm->consumeProgressNoAbort(n, log);
            return true;
        }
        n -= r;
    }
    SocketParams sp(pm);
    uint32_t before = out.getSize();
    bool ok;
    {
        Use use(*this);
        ok = use.conn() && use.conn()->receiveBytes2(out, n, (uint32_t)m_maxReadIdleMs, sp, log);
    }
    if (!ok) {
        setReceiveFailReason(sp);
        return false;
    }
    uint32_t got = out.getSize() - before;
    if (got == 0) {
        if (m_receiveFailReason == 0)
            m_receiveFailReason = 3;
        return false;
    }
    if (got > n) {
        uint32_t surplus = got - n;
        m_receiveBuffer.append(out.getData2() + out.getSize() - surplus, surplus);
        out.shorten(surplus);
        sessionLog("ReceiveMaxN2", out.getData2() + before, n);
    }
    return true;
}

bool ClsSocket::receiveUntilByte(unsigned char byte, DataBuffer& out, ProgressMonitor* pm, LogBase& log)
{
    if (m_receiveBuffer.getSize() > 0) {
        const unsigned char* p =
            static_cast<const unsigned char*>(std::memchr(m_receiveBuffer.getData2(), byte, m_receiveBuffer.getSize()));
        if (p) {
            uint32_t k = (uint32_t)(p - m_receiveBuffer.getData2()) + 1;
            sessionLog("ReceiveUntilByte1", m_receiveBuffer.getData2(), k);
            out.append(m_receiveBuffer.getData2(), k);
            m_receiveBuffer.removeHead(k);
            return true;
        }
        sessionLog("ReceiveUntilByte0", m_receiveBuffer.getData2(), m_receiveBuffer.getSize());
        out.append(m_receiveBuffer);
        m_receiveBuffer.clear();
    }
    for (;;) {
        SocketParams sp(pm);
        uint32_t before = out.getSize();
        bool ok;
        {
            Use use(*this);
            ok = use.conn() &&
                 use.conn()->receiveBytes2(out, (uint32_t)m_receivePacketSize, (uint32_t)m_maxReadIdleMs, sp, log);
        }
        if (!ok || sp.hasAnyError()) {
            setReceiveFailReason(sp);
            return false;
        }
        uint32_t got = out.getSize() - before;
        const unsigned char* start = out.getData2() + before;
        const unsigned char* p = got ? static_cast<const unsigned char*>(std::memchr(start, byte, got)) : nullptr;
        if (!p) {
            sessionLog("ReceiveUntilByte2", start, got);
            continue;
        }
        uint32_t keep = (uint32_t)(p - start) + 1;
        if (keep < got) {
            m_receiveBuffer.append(start + keep, got - keep);
            out.shorten(got - keep);
        }
        sessionLog("ReceiveUntilByte3", out.getData2() + before, keep);
        return true;
    }
}

void ClsSocket::bytesToText(const DataBuffer& bytes, XString& out, bool diagnose, LogBase& log)
{
    if (bytes.getSize() == 0)
        return;
    const char* cs = m_stringCharset.getUtf8();
    bool wasEmpty = out.isEmpty();
    // Text ends at the first NUL byte, in every charset.
    auto nulCut = [](const unsigned char* p, uint32_t n) {
        const void* z = std::memchr(p, 0, n);
        return z ? (uint32_t)(static_cast<const unsigned char*>(z) - p) : n;
    };
    if (m_stringCharset.equalsIgnoreCaseUsAscii("utf-8")) {
        out.appendUtf8N(reinterpret_cast<const char*>(bytes.getData2()), nulCut(bytes.getData2(), bytes.getSize()));
        return;
    }
    if (m_stringCharset.isEmpty() || m_stringCharset.equalsIgnoreCaseUsAscii("ansi")) {
        out.appendAnsiN(reinterpret_cast<const char*>(bytes.getData2()), nulCut(bytes.getData2(), bytes.getSize()));
        if (diagnose && wasEmpty && out.isEmpty()) {
            log.LogError("Failed to interpret received bytes as ANSI characters.");
            log.LogDataLong("AnsiCodePage", (long)Psdk::getAnsiCodePage());
            uint32_t n = bytes.getSize();
            if (n >= 200) {
                log.LogInfo("Logging 1st 200 bytes received.");
                n = 200;
            }
            log.LogDataHex("receivedDataHexEncoded", bytes.getData2(), n);
        }
        return;
    }
    DataBuffer utf8;
    EncodingConvert conv;
    LogNull nolog;
    conv.ChConvert2p(cs, 65001, bytes.getData2(), bytes.getSize(), utf8, nolog);
    out.appendUtf8N(reinterpret_cast<const char*>(utf8.getData2()), nulCut(utf8.getData2(), utf8.getSize()));
    if (diagnose && bytes.getSize() >= 2 && utf8.getSize() == 0) {
        log.LogError("Did not receive text in the expected character encoding.");
        log.LogDataX("charEncoding", m_stringCharset);
    }
}

bool ClsSocket::receiveString(XString& out, ProgressMonitor* pm, LogBase& log)
{
    if (log.m_verbose)
        log.LogDataX("stringCharset", m_stringCharset);
    DataBuffer got;
    bool ok = true;
    if (m_receiveBuffer.getSize() > 0) {
        sessionLog("ReceiveString0", m_receiveBuffer.getData2(), m_receiveBuffer.getSize());
        got.takeData(m_receiveBuffer);
    }
    else {
        SocketParams sp(pm);
        {
            Use use(*this);
            ok = use.conn() &&
                 use.conn()->receiveBytes2(got, (uint32_t)m_receivePacketSize, (uint32_t)m_maxReadIdleMs, sp, log);
        }
        if (!ok)
            setReceiveFailReason(sp);
        sessionLog("ReceiveString1", got.getData2(), got.getSize());
    }
    if (got.getSize() == 0)
        log.LogError("Received 0 bytes for string.");
    if (ok)
        bytesToText(got, out, true, log);
    return ok;
}

bool ClsSocket::receiveUntilMatchX(XString& match, XString& out, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "receiveUntilMatchX", log.m_verbose);
    DataBuffer mb;
    {
        CritSecExitor lock(this);
        if (match.isEmpty()) {
            log.LogError("Match string is zero length.");
            m_receiveFailReason = 4;
            return false;
        }
        match.getConverted2(m_stringCharset.isEmpty() ? "ansi" : m_stringCharset.getUtf8(), mb);
        if (mb.getSize() == 0) {
            log.LogDataX("charset", m_stringCharset);
            log.LogDataX("matchString", match);
            log.LogError("Match string is zero length after converting to charset.");
            m_receiveFailReason = 4;
            return false;
        }
    }
    StringBuffer m, got;
    m.appendN(reinterpret_cast<const char*>(mb.getData2()), mb.getSize());
    SocketParams sp(pm);
    if (!ReadUntilMatchSrc::rumReceiveUntilMatchSb(*this, m, got, (uint32_t)m_receivePacketSize,
                                                  (uint32_t)m_maxReadIdleMs, sp, log)) {
        setReceiveFailReason(sp);
        return false;
    }
    DataBuffer gb;
    gb.append(got);
    return out.appendFromEncodingDb(gb, m_stringCharset.isEmpty() ? "ansi" : m_stringCharset.getUtf8());
}

bool ClsSocket::receiveInt(bool bUnsigned, bool bigEndian, int size, LogBase& log, ProgressEvent* progress)
{
    LogContextExitor ctx(log, "receiveInt");
    m_receiveFailReason = 0;
    DataBuffer b;
    if (!receiveBytesN((uint32_t)size, b, progress, true, log)) {
        log.LogError("Failed to receive bytes.");
        return false;
    }
    unsigned pos = 0;
    if (size == 1) {
        unsigned char v = b.byteAt(0);
        m_receivedInt = bUnsigned ? (int)v : (int)(signed char)v;
        return true;
    }
    if (size == 2) {
        uint16_t v = 0;
        if (!b.parseUint16(pos, !bigEndian, v)) {
            if (m_receiveFailReason == 0)
                m_receiveFailReason = 3;
            return false;
        }
        m_receivedInt = bUnsigned ? (int)v : (int)(int16_t)v;
        return true;
    }
    uint32_t v = 0;
    if (!b.parseUint32(pos, !bigEndian, v)) {
        if (m_receiveFailReason == 0)
            m_receiveFailReason = 3;
        return false;
    }
    m_receivedInt = (int)v;
    return true;
}

// ---- ReadUntilMatchSrc ----

DataBuffer* ClsSocket::rumGetBuffer() { return magicOk() ? &m_receiveBuffer : nullptr; }

bool ClsSocket::rumReceiveBytes(DataBuffer& buf, unsigned int maxBytes, unsigned int idleMs, SocketParams& sp,
                                LogBase& log)
{
    sp.initFlags();
    if (!magicOk()) {
        sp.m_fatalError = true;
        return false;
    }
    if (!m_socket) {
        log.LogError("No connection for receiving more data.");
        sp.m_connectionClosed = true;
        return false;
    }
    uint32_t before = buf.getSize();
    bool ok;
    {
        Use use(*this);
        ok = use.conn()->receiveBytes2(buf, maxBytes, idleMs, sp, log);
    }
    if (ok && buf.getSize() > before)
        sessionLog("ReceiveUntilMatch", buf.getData2() + before, buf.getSize() - before);
    return ok;
}

bool ClsSocket::rumIsConnected(LogBase& log)
{
    if (!magicOk() || !m_socket)
        return false;
    Use use(*this);
    return use.conn()->isSock2Connected(true, log);
}

// ---- the public methods ----

// The checks before a receive: no conflicting background operation (code
// 1) and, when asked, a connection (code 2).
bool ClsSocket::readyToReceive(bool needConnection)
{
    if (!checkAsyncInProgressForReading(m_log)) {
        m_receiveFailReason = 1;
        return false;
    }
    return !needConnection || checkConnectedForReceiving(m_log);
}

#define VN_RECEIVE_FRAME(name)                                                                  \
    CritSecExitor lock(this);                                                                   \
    LogContextExitor ctx(this, name);                                                           \
    logIds();                                                                                   \
    ReceiveFrame frame(*this, m_lastMethodFailed, m_receiveFailReason, m_receiveInProgress, m_log)

bool ClsSocket::ReceiveBytes(DataBuffer& out, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveBytes(out, progress));
    VN_RECEIVE_FRAME("ReceiveBytes");
    if (!readyToReceive(true))
        return frame.finish(false);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    return frame.finish(receiveBytesW(out, pm.getPm(), m_log));
}

bool ClsSocket::ReceiveBytesN(unsigned long n, DataBuffer& out, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveBytesN(n, out, progress));
    VN_RECEIVE_FRAME("ReceiveBytesN");
    return frame.finish(receiveBytesN((uint32_t)n, out, progress, false, m_log));
}

bool ClsSocket::ReceiveUntilByte(int byte, DataBuffer& out, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveUntilByte(byte, out, progress));
    VN_RECEIVE_FRAME("ReceiveUntilByte");
    if (!readyToReceive(true))
        return frame.finish(false);
    unsigned char b = (unsigned char)(byte < 0 ? 0 : (byte > 255 ? 255 : byte));
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok = receiveUntilByte(b, out, pm.getPm(), m_log);
    if (ok)
        pm.consumeRemaining(m_log);
    return frame.finish(ok);
}

bool ClsSocket::ReceiveBytesToFile(XString& path, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveBytesToFile(path, progress));
    VN_RECEIVE_FRAME("ReceiveBytesToFile");
    if (!readyToReceive(true))
        return frame.finish(false);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    DataBuffer got;
    bool ok = receiveBytesW(got, pm.getPm(), m_log);
    if (ok && got.getSize() > 0 &&
        !FileSys::appendFileX(path, reinterpret_cast<const char*>(got.getData2()), got.getSize(), &m_log)) {
        m_receiveFailReason = 3;
        ok = false;
    }
    return frame.finish(ok);
}

bool ClsSocket::PollDataAvailable()
{
    VN_SOCKET_FORWARD(PollDataAvailable());
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "PollDataAvailable");
    logIds();
    m_log.LogDataUint32("NumBytesAlreadyBuffered", m_receiveBuffer.getSize());
    if (m_receiveBuffer.getSize() > 0)
        return true;
    if (!m_socket)
        return false;
    m_log.LogInfo("Checking to see if data is available on the socket...");
    SocketParams sp(nullptr);
    bool ok;
    {
        Use use(*this);
        ok = use.conn()->pollDataAvailable(sp, m_log);
    }
    if (!ok && sp.hasNonTimeoutError())
        sp.logSocketResults("pollSocketForReading", m_log);
    return ok;
}

bool ClsSocket::ReceiveString(XString& out, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveString(out, progress));
    VN_RECEIVE_FRAME("ReceiveString");
    out.clear();
    if (!readyToReceive(true))
        return frame.finish(false);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    return frame.finish(receiveString(out, pm.getPm(), m_log));
}

bool ClsSocket::ReceiveStringMaxN(int maxBytes, XString& out, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveStringMaxN(maxBytes, out, progress));
    VN_RECEIVE_FRAME("ReceiveStringMaxN");
    out.clear();
    m_log.LogDataLong("maxBytes", maxBytes);
    if (maxBytes <= 0) {
        m_log.LogError("maxBytes is 0");
        m_receiveFailReason = 4;
        return frame.finish(false);
    }
    if (!readyToReceive(true))
        return frame.finish(false);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    DataBuffer got;
    bool ok = receiveMaxN((uint32_t)maxBytes, got, pm.getPm(), m_log);
    if (ok) {
        bytesToText(got, out, false, m_log);
        pm.consumeRemaining(m_log);
    }
    return frame.finish(ok);
}

bool ClsSocket::ReceiveStringUntilByte(int byte, XString& out, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveStringUntilByte(byte, out, progress));
    VN_RECEIVE_FRAME("ReceiveStringUntilByte");
    if (!readyToReceive(true))
        return frame.finish(false);
    unsigned char b = (unsigned char)(byte < 0 ? 0 : (byte > 255 ? 255 : byte));
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    DataBuffer got;
    bool ok = receiveUntilByte(b, got, pm.getPm(), m_log);
    if (ok) {
        got.shorten(1);
        bytesToText(got, out, false, m_log);
        pm.consumeRemaining(m_log);
    }
    return frame.finish(ok);
}

bool ClsSocket::ReceiveToCRLF(XString& out, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveToCRLF(out, progress));
    VN_RECEIVE_FRAME("ReceiveToCRLF");
    LogContextExitor v(m_log, "receiveToCRLF", m_log.m_verbose);
    out.clear();
    if (!readyToReceive(true))
        return frame.finish(false);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    XString crlf;
    crlf.setFromUtf8("\r\n");
    return frame.finish(receiveUntilMatchX(crlf, out, pm.getPm(), m_log));
}

bool ClsSocket::ReceiveUntilMatch(XString& match, XString& out, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveUntilMatch(match, out, progress));
    VN_RECEIVE_FRAME("ReceiveUntilMatch");
    out.clear();
    if (!readyToReceive(false))
        return frame.finish(false);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    return frame.finish(receiveUntilMatchX(match, out, pm.getPm(), m_log));
}

bool ClsSocket::ReceiveByte(bool bUnsigned, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveByte(bUnsigned, progress));
    VN_RECEIVE_FRAME("ReceiveByte");
    return frame.finish(receiveInt(bUnsigned, true, 1, m_log, progress));
}

bool ClsSocket::ReceiveInt16(bool bigEndian, bool bUnsigned, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveInt16(bigEndian, bUnsigned, progress));
    VN_RECEIVE_FRAME("ReceiveInt16");
    return frame.finish(receiveInt(bUnsigned, bigEndian, 2, m_log, progress));
}

bool ClsSocket::ReceiveInt32(bool bigEndian, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveInt32(bigEndian, progress));
    VN_RECEIVE_FRAME("ReceiveInt32");
    return frame.finish(receiveInt(false, bigEndian, 4, m_log, progress));
}

int ClsSocket::ReceiveCount(ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveCount(progress));
    VN_RECEIVE_FRAME("ReceiveCount");
    DataBuffer b;
    if (!receiveBytesN(4, b, progress, true, m_log)) {
        m_log.LogError("Failed to receive 4 bytes for count");
        frame.finish(false);
        return -1;
    }
    if (b.getSize() != 4) {
        m_log.LogDataUint32("receiveCount", b.getSize());
        frame.finish(false);
        return -1;
    }
    m_log.LogDataLong("BigEndian", m_bigEndian ? 1 : 0);
    unsigned pos = 0;
    uint32_t v = 0;
    b.parseUint32(pos, m_bigEndian, v);
    if (v == 0xFFFFFFFFu) {
        frame.finish(false);
        return -1;
    }
    frame.finish(true);
    return (int)v;
}

bool ClsSocket::ReceiveBytesENC(XString& encoding, XString& out, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveBytesENC(encoding, out, progress));
    VN_RECEIVE_FRAME("ReceiveBytesENC");
    out.clear();
    if (!readyToReceive(true))
        return frame.finish(false);
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    DataBuffer got;
    bool ok = receiveBytesW(got, pm.getPm(), m_log);
    if (got.getSize() > 0) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        enc.encodeBinary(got, out, false, m_log);
    }
    return frame.finish(ok);
}

bool ClsSocket::ReceiveNBytesENC(unsigned long n, XString& encoding, XString& out, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(ReceiveNBytesENC(n, encoding, out, progress));
    VN_RECEIVE_FRAME("ReceiveNBytesENC");
    out.clear();
    DataBuffer got;
    bool ok = receiveBytesN((uint32_t)n, got, progress, false, m_log);
    if (got.getSize() > 0) {
        _clsEncode enc;
        enc.put_EncodingMode(encoding);
        enc.encodeBinary(got, out, false, m_log);
    }
    return frame.finish(ok);
}
