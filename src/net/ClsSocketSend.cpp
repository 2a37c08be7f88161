// ClsSocket: sending bytes, text, integers and counts, the writability
// test, Close, and the rule that drops a connection found dead.
#include "core/DataBuffer.h"
#include "encoding/clsEncode.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "net/ClsSocket.h"
#include "net/ClsSocketFrame.h"
#include "net/SocketParams.h"

using Use = ClsSocketFrame::Use;

void ClsSocket::sessionLog(const char* label, const unsigned char* data, uint32_t n)
{
    if (m_keepSessionLog && n > 0)
        m_sessionLog.append2(label, data, n, 0);
}

bool ClsSocket::sendBytesInner(const unsigned char* data, uint32_t size, const char* label, SocketParams& sp,
                               LogBase& log)
{
    sessionLog(label, data, size);
    bool ok;
    {
        Use use(*this);
        ok = use.conn()->SendBytes2(data, size, (uint32_t)m_sendPacketSize, (uint32_t)m_maxSendIdleMs, log, sp);
    }
    // A peer that closed shows on the send side as a reset (or as an other
    // error), never as a receive of 0 bytes: the reason follows the flags.
    setSendFailReason(sp);
    if (!ok) {
        checkDeleteDisconnected(sp, log);
        m_lastMethodFailed = true;
    }
    return ok;
}

// The frame of the send methods around bytes already produced.
bool ClsSocket::sendFrame(const char* name, DataBuffer& bytes, const char* label, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    m_sendFailReason = 0;
    m_lastMethodFailed = false;
    m_sendInProgress = true;
    LogContextExitor ctx(this, name);
    logIds();
    bool ok = false;
    if (!checkAsyncInProgressForSending(m_log)) {
        m_sendFailReason = 1;
    }
    else if (checkConnectedForSending(m_log)) {
        if (bytes.getSize() == 0) {
            m_log.LogError("Size of data to send is zero.");
            m_sendFailReason = 4;
        }
        else {
            ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, bytes.getSize());
            SocketParams sp(pm.getPm());
            m_log.LogDataUint32("numBytes", bytes.getSize());
            ok = sendBytesInner(bytes.getData2(), bytes.getSize(), label, sp, m_log);
        }
    }
    logSuccessFailure(ok);
    m_sendInProgress = false;
    if (!ok) {
        m_lastMethodFailed = true;
        if (m_sendFailReason == 0)
            m_sendFailReason = 3;
    }
    return ok;
}

bool ClsSocket::SendBytes(const DataBuffer& data, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(SendBytes(data, progress));
    return sendFrame("SendBytes", DataBufferView(data), "SendBytes", progress);
}

bool ClsSocket::SendByte(int value, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(SendByte(value, progress));
    DataBuffer b;
    b.appendChar((unsigned char)(value & 0xff));
    return sendFrame("SendByte", b, "SendByte", progress);
}

bool ClsSocket::SendInt16(int value, bool bigEndian, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(SendInt16(value, bigEndian, progress));
    DataBuffer b;
    if (bigEndian)
        b.appendUint16_be((uint16_t)(value & 0xffff));
    else
        b.appendUint16_le((uint16_t)(value & 0xffff));
    return sendFrame("SendInt16", b, "SendInt16", progress);
}

bool ClsSocket::SendInt32(int value, bool bigEndian, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(SendInt32(value, bigEndian, progress));
    DataBuffer b;
    if (bigEndian)
        b.appendUint32_be((uint32_t)value);
    else
        b.appendUint32_le((uint32_t)value);
    return sendFrame("SendInt32", b, "SendInt32", progress);
}

bool ClsSocket::SendCount(int count, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(SendCount(count, progress));
    DataBuffer b;
    // BigEndian true writes the host's native order (least significant
    // byte first here); false writes most significant first.
    if (m_bigEndian)
        b.appendUint32_le((uint32_t)count);
    else
        b.appendUint32_be((uint32_t)count);
    m_log.LogDataLong("BigEndian", m_bigEndian ? 1 : 0);
    return sendFrame("SendCount", b, "SendCount", progress);
}

bool ClsSocket::SendString(XString& text, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(SendString(text, progress));
    CritSecExitor lock(this);
    DataBuffer bytes;
    if (!text.isEmpty()) {
        _vnCharset cs;
        cs.setByName(m_stringCharset.isEmpty() ? "ansi" : m_stringCharset.getUtf8());
        text.getConverted(cs, bytes);
        if (m_log.m_verbose) {
            m_log.LogDataUint32("sizeUtf8", text.getSizeUtf8());
            m_log.LogDataX("charset", m_stringCharset);
            m_log.LogDataUint32("numBytes", bytes.getSize());
        }
        if (bytes.getSize() == 0) {
            LogContextExitor ctx(this, "SendString");
            logIds();
            m_log.LogError("Size of data to send is zero..");
            m_sendFailReason = 11;
            m_lastMethodFailed = true;
            logSuccessFailure(false);
            return false;
        }
    }
    return sendFrame("SendString", bytes, "SendString", progress);
}

bool ClsSocket::SendBytesENC(XString& encodedText, XString& encoding, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(SendBytesENC(encodedText, encoding, progress));
    CritSecExitor lock(this);
    if (!checkAsyncInProgressForSending(m_log)) {
        LogContextExitor ctx(this, "SendBytesENC");
        m_log.LogError("Async send already in progress.");
        m_sendFailReason = 1;
        m_lastMethodFailed = true;
        return false;
    }
    _clsEncode enc;
    enc.put_EncodingMode(encoding);
    DataBuffer bytes;
    XString copy;
    copy.copyFromX(encodedText);
    LogNull nolog;
    if (!enc.decodeBinary(copy, bytes, false, nolog) || (bytes.getSize() == 0 && !encodedText.isEmpty())) {
        LogContextExitor ctx(this, "SendBytesENC");
        logIds();
        m_log.LogError("Failed to decode input string.");
        m_sendFailReason = 11;
        m_lastMethodFailed = true;
        logSuccessFailure(false);
        return false;
    }
    return sendFrame("SendBytesENC", bytes, "SendBytes", progress);
}

int ClsSocket::CheckWriteable(int maxWaitMs, ProgressEvent* progress)
{
    VN_SOCKET_FORWARD(CheckWriteable(maxWaitMs, progress));
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "CheckWriteable");
    logIds();
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    SocketParams sp(pm.getPm());
    if (!m_socket)
        return -1;
    Use use(*this);
    return use.conn()->checkWriteable((uint32_t)maxWaitMs, true, m_log, sp);
}

bool ClsSocket::Close(int maxWaitMs, ProgressEvent* progress)
{
    ClsSocket* sel = getSelectorSocket();
    if (sel && sel != this) {
        sel->Close(maxWaitMs, progress);
        deleteSocketInSet(sel);
        return true;
    }
    if (m_asyncConnectInProgress)
        AsyncConnectAbort();
    if (m_asyncAcceptInProgress)
        AsyncAcceptAbort();
    if (m_asyncSendInProgress)
        AsyncSendAbort();
    if (m_asyncReceiveInProgress)
        AsyncReceiveAbort();
    CritSecExitor lock(this);
    m_lastMethodFailed = false;
    m_closeInProgress = true;
    {
        LogContextExitor ctx(this, "Close");
        logIds();
        if (m_socket) {
            ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
            bool ssh;
            {
                Use use(*this);
                use.conn()->sockClose(true, true, (uint32_t)maxWaitMs, m_log, pm.getPm());
                ssh = use.conn()->isSsh();
            }
            if (ssh)
                m_log.LogInfo("The SSH tunnel remains open for new tunneled connections...");
            else if (m_socketUseCount == 0)
                releaseSocket();
            m_listenPort = 0;
            m_listenBacklog = 0;
        }
        else {
            m_log.LogError("No connection to close");
        }
    }
    m_closeInProgress = false;
    return true;
}
