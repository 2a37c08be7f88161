// ClsSocket: the socket set, select, and taking a connection over.
#include <new>

#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "net/ClsSocket.h"
#include "net/ClsSocketFrame.h"
#include "net/VornFdSet.h"

ClsSocket* ClsSocket::getSelectorSocket()
{
    // Most objects have no set: no need to wait for the lock a worker holds.
    if (m_numChildren.load() == 0)
        return nullptr;
    CritSecExitor lock(this);
    int n = m_childSockets.getSize();
    if (n == 0)
        return nullptr;
    if (m_selectorIndex >= 0)
        return m_selectorIndex < n ? static_cast<ClsSocket*>(m_childSockets.elementAt(m_selectorIndex)) : nullptr;
    VornFdSet* set = nullptr;
    int idx = -1;
    if (m_readFdSet && m_readFdSet->getFdCount() > 0 && m_selectorReadIndex >= 0) {
        set = m_readFdSet;
        idx = m_selectorReadIndex;
    }
    else if (m_writeFdSet && m_writeFdSet->getFdCount() > 0 && m_selectorWriteIndex >= 0) {
        set = m_writeFdSet;
        idx = m_selectorWriteIndex;
    }
    if (!set)
        return nullptr;
    int fd = set->getNthSocket((unsigned)idx);
    if (fd == -1)
        return nullptr;
    if (ClsSocket* s = findSocketWithFd(fd))
        return s;
    int id = set->getNthObjectId((unsigned)idx);
    return id >= 0 ? findSocketWithObjectId(id) : nullptr;
}

ClsSocket* ClsSocket::findSocketWithFd(long long handle)
{
    for (int i = 0; i < m_childSockets.getSize(); ++i) {
        ClsSocket* s = static_cast<ClsSocket*>(m_childSockets.elementAt(i));
        if (s && s->m_socket && s->m_socket->getSocketHandle64() == handle)
            return s;
    }
    return nullptr;
}

ClsSocket* ClsSocket::findSocketWithObjectId(int id)
{
    for (int i = 0; i < m_childSockets.getSize(); ++i) {
        ClsSocket* s = static_cast<ClsSocket*>(m_childSockets.elementAt(i));
        if (s && s->m_objectId == id)
            return s;
    }
    return nullptr;
}

void ClsSocket::deleteSocketInSet(ClsSocket* member)
{
    CritSecExitor lock(this);
    for (int i = 0; i < m_childSockets.getSize(); ++i) {
        if (m_childSockets.elementAt(i) == member) {
            RefCountedObject* r = m_childSockets.removeRefCountedAt(i);
            m_numChildren = m_childSockets.getSize();
            if (r)
                static_cast<ClsSocket*>(r)->deleteSelf();
            return;
        }
    }
}

void ClsSocket::put_SelectorIndex(int i)
{
    m_selectorIndex = i;
    m_selectorReadIndex = -1;
    m_selectorWriteIndex = -1;
}

void ClsSocket::put_SelectorReadIndex(int i)
{
    m_selectorReadIndex = i;
    m_selectorIndex = -1;
    m_selectorWriteIndex = -1;
}

void ClsSocket::put_SelectorWriteIndex(int i)
{
    m_selectorWriteIndex = i;
    m_selectorIndex = -1;
    m_selectorReadIndex = -1;
}

int ClsSocket::buildFdSet(VornFdSet& set)
{
    CritSecExitor lock(this);
    set.fd_Zero();
    int count = 0;
    for (int i = 0; i < m_childSockets.getSize();) {
        ClsSocket* s = static_cast<ClsSocket*>(m_childSockets.elementAt(i));
        if (s && s->m_socket && s->m_socket->addToFdSet(set, s->m_objectId)) {
            ++count;
            ++i;
            continue;
        }
        RefCountedObject* r = m_childSockets.removeRefCountedAt(i);
        if (r)
            static_cast<ClsSocket*>(r)->deleteSelf();
    }
    m_numChildren = m_childSockets.getSize();
    return count;
}

int ClsSocket::selectFor(bool forRead, int timeoutMs, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, forRead ? "SelectForReading" : "SelectForWriting");
    logIds();
    VornFdSet*& slot = forRead ? m_readFdSet : m_writeFdSet;
    delete slot;
    slot = VornFdSet::createNewObject();
    if (!slot)
        return -1;
    if (forRead) {
        int pre = 0;
        for (int i = 0; i < m_childSockets.getSize(); ++i) {
            ClsSocket* s = static_cast<ClsSocket*>(m_childSockets.elementAt(i));
            if (s && s->m_socket && s->m_receiveBuffer.getSize() > 0 &&
                s->m_socket->addToFdSet(*slot, s->m_objectId))
                ++pre;
        }
        if (pre > 0) {
            m_log.LogDataLong("numPreBuffered", pre);
            return pre;
        }
    }
    if (buildFdSet(*slot) == 0) {
        m_log.LogError("No valid sockets in set for select.");
        return -1;
    }
    ProgressMonitorPtr pm(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    int numReady = -1;
    slot->fdSetSelect((uint32_t)m_heartbeatMs, timeoutMs, forRead, m_log, numReady, pm.getPm());
    m_log.LogDataLong("numReady", numReady);
    return numReady;
}

int ClsSocket::SelectForReading(int timeoutMs, ProgressEvent* progress) { return selectFor(true, timeoutMs, progress); }

int ClsSocket::SelectForWriting(int timeoutMs, ProgressEvent* progress)
{
    return selectFor(false, timeoutMs, progress);
}

bool ClsSocket::TakeSocket(ClsSocket& other)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "TakeSocket");
    logIds();
    if (!other.m_socket)
        return true;
    ClsSocket* member = createNewCls();
    if (!member)
        return false;
    if (!member->takeSocket(other, m_log)) {
        member->deleteSelf();
        return false;
    }
    bool ok = m_childSockets.appendRefCounted(member);
    m_numChildren = m_childSockets.getSize();
    return ok;
}

bool ClsSocket::takeSocket(ClsSocket& other, LogBase& log)
{
    CritSecExitor lock(this);
    CritSecExitor otherLock(&other);
    if (!other.m_socket) {
        log.LogError("No socket exists for taking.");
        return false;
    }
    if (anySyncInProgress()) {
        log.LogError("Error: synchronous method in progress in caller.");
        return false;
    }
    if (other.anySyncInProgress()) {
        log.LogError("Error: synchronous method in progress in callee.");
        return false;
    }
    if (anyAsyncInProgress()) {
        log.LogError("Error: asynchronous method in progress in caller.");
        return false;
    }
    if (other.anyAsyncInProgress()) {
        log.LogError("Error: asynchronous method in progress in callee.");
        return false;
    }
    if (m_socket != other.m_socket) {
        if (m_socket) {
            if (m_socketUseCount != 0) {
                log.LogError("Cannot delete socket because it is in use.");
                return false;
            }
            releaseSocket();
        }
        m_socket = other.m_socket;
        other.m_socket = nullptr;
        m_userData.copyFromX(other.m_userData);
        m_timingStart = other.m_timingStart;
        m_soSndBuf = other.m_soSndBuf;
        m_soRcvBuf = other.m_soRcvBuf;
        m_bigEndian = other.m_bigEndian;
        m_tcpNoDelay = other.m_tcpNoDelay;
        ClsBase::put_VerboseLogging(other.ClsBase::get_VerboseLogging());
        copyFromTlsOptions(other);
        m_ssl = other.m_ssl;
        m_lastMethodFailed = other.m_lastMethodFailed;
        m_sslServerReady = other.m_sslServerReady;
        m_maxReadIdleMs = other.m_maxReadIdleMs;
        m_maxSendIdleMs = other.m_maxSendIdleMs;
        m_heartbeatMs = other.m_heartbeatMs;
        m_stringCharset.copyFromX(other.m_stringCharset);
        m_sendPacketSize = other.m_sendPacketSize;
        m_receivePacketSize = other.m_receivePacketSize;
        m_keepSessionLog = other.m_keepSessionLog;
        m_sessionLogEncoding.copyFromX(other.m_sessionLogEncoding);
        m_maxToReceive = other.m_maxToReceive;
        m_asyncDnsHostname.copyFromX(other.m_asyncDnsHostname);
        m_asyncDnsResult.copyFromX(other.m_asyncDnsResult);
        m_asyncDnsSuccess = other.m_asyncDnsSuccess.load();
        m_asyncDnsMaxWaitMs = other.m_asyncDnsMaxWaitMs;
        m_asyncConnectHostname.copyFromX(other.m_asyncConnectHostname);
        m_asyncConnectPort = other.m_asyncConnectPort;
        m_asyncConnectSsl = other.m_asyncConnectSsl;
        m_asyncConnectSuccess = other.m_asyncConnectSuccess.load();
        m_asyncConnectMaxWaitMs = other.m_asyncConnectMaxWaitMs;
        m_asyncAcceptSuccess = other.m_asyncAcceptSuccess.load();
        m_asyncAcceptMaxWaitMs = other.m_asyncAcceptMaxWaitMs;
        if (m_asyncAcceptedSocket)
            m_asyncAcceptedSocket->decRefCount();
        m_asyncAcceptedSocket = other.m_asyncAcceptedSocket;
        other.m_asyncAcceptedSocket = nullptr;
        m_asyncReceivedBytes.takeData(other.m_asyncReceivedBytes);
        m_asyncSendData.takeData(other.m_asyncSendData);
        m_receiveBuffer.takeData(other.m_receiveBuffer);
        m_asyncReceivedString.copyFromX(other.m_asyncReceivedString);
        m_asyncReceiveMatch.copyFromX(other.m_asyncReceiveMatch);
    }
    m_listenPort = other.m_listenPort;
    m_listenBacklog = other.m_listenBacklog;
    other.m_listenPort = 0;
    other.m_listenBacklog = 0;
    m_connectFailReason = other.m_connectFailReason;
    m_receiveFailReason = other.m_receiveFailReason;
    m_sendFailReason = other.m_sendFailReason;
    return true;
}
