/*
 * Keeps a client's connections in an array that owns them and hands them out by host and port.
 * While a limit is set, the array's order records use: a matched connection moves to the end and a
 * new one is appended there, so index 0 is the first to be evicted. Lookup opens nothing; it
 * returns a borrowed pointer that holds until the pool removes that connection.
 */
#include "http/HttpConnPool.h"

#include <new>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/HttpConnection.h"
#include "tls/clsTls.h"

HttpConnPool::HttpConnPool() : m_maxConnections(10)
{
    m_connections.m_ownsObjects = true;
}

HttpConnPool::~HttpConnPool()
{
    m_connections.removeAllObjects();
}

HttpConnection* HttpConnPool::connectionAt(int i) const
{
    return static_cast<HttpConnection*>(m_connections.elementAt(i));
}

HttpConnection* HttpConnPool::findAddHttpConn(const char* host, int port, HttpControl&, _clsTls& tls, LogBase& log)
{
    LogContextExitor ctx(log, "findAddHttpConn");
    StringBuffer proxyHost;
    int proxyPort = 0;
    tls.getEffectiveProxy(false, proxyHost, proxyPort, log);
    bool viaProxy = proxyHost.getSize() > 0;
    const char* wantHost = viaProxy ? proxyHost.getString() : (host ? host : "");
    int wantPort = viaProxy ? proxyPort : port;
    // The index moves on only past an entry that stays, because removeAt shifts the later entries
    // down.
    for (int i = 0; i < m_connections.getSize();) {
        HttpConnection* c = connectionAt(i);
        if (!c) {
            m_connections.removeAt(i);
            continue;
        }
        StringBuffer ch(c->getHost());
        if (c->getPort() == wantPort && ch.equalsIgnoreCase(wantHost)) {
            reOrder(i);
            return c;
        }
        ++i;
    }
    // With 10 held and a limit of 10, index 0 is deleted before the new one is appended, so the
    // count stays 10.
    if (m_maxConnections != 0 && m_connections.getSize() >= m_maxConnections)
        VornObject::deleteObject(m_connections.removeAt(0));
    HttpConnection* c = new (std::nothrow) HttpConnection();
    if (!c)
        return nullptr;
    m_connections.appendObject(c);
    return c;
}

void HttpConnPool::reOrder(int index)
{
    // Without a limit nothing is evicted, so the order need not be kept.
    if (m_maxConnections == 0)
        return;
    VornObject* c = m_connections.removeAt(index);
    if (c)
        m_connections.appendObject(c);
}

void HttpConnPool::removeNonConnected(LogBase& log)
{
    LogContextExitor ctx(log, "removeNonConnected");
    // Runs from the end, so that a removal does not shift entries still to be visited.
    for (int i = m_connections.getSize() - 1; i >= 0; --i) {
        HttpConnection* c = connectionAt(i);
        if (!c || c->isNonConnectedHttp(log))
            VornObject::deleteObject(m_connections.removeAt(i));
    }
}

void HttpConnPool::removeAllHttpConnections(ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "removeAllHttpConnections");
    unsigned start = Psdk::getTickCount();
    log.LogDataLong("numExistingConnections", m_connections.getSize());
    for (int i = 0; i < m_connections.getSize();) {
        HttpConnection* c = connectionAt(i);
        if (!c) {
            m_connections.removeAt(i);
            continue;
        }
        LogContextExitor cctx(log, "connection");
        log.LogData("hostname", c->getHost());
        log.LogDataLong("port", c->getPort());
        c->quickCloseHttpConnection(pm, log);
        ++i;
    }
    // The connections are deleted here, after the loop has closed their sockets.
    m_connections.removeAllObjects();
    unsigned end = Psdk::getTickCount();
    if (end >= start)
        log.LogDataLong("timeToCloseAllConnections", (long)(end - start));
}
