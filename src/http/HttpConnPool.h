// The open keep-alive connections of one HTTP client, most recently used
// last, at most a fixed number (0: no limit).
#pragma once

#include "core/ExtPtrArray.h"
#include "core/VornObject.h"
#include "core/XString.h"

class HttpConnection;
class HttpControl;
class LogBase;
class ProgressMonitor;
class _clsTls;

class HttpConnPool : public VornObject {
public:
    HttpConnPool();
    ~HttpConnPool() override;

    HttpConnPool(const HttpConnPool&) = delete;
    HttpConnPool& operator=(const HttpConnPool&) = delete;

    int getMaxConnections() const { return m_maxConnections; }
    // No connection is closed at once.
    void setMaxConnections(int n) { m_maxConnections = n; }
    int getNumConnections() const { return m_connections.getSize(); }
    HttpConnection* connectionAt(int i) const;

    // The connection for host and port (the proxy's when a proxy is in
    // effect), moved to the most-recently-used end; else a new unconnected
    // one, evicting the least recently used when the pool is full. Null only
    // when a connection cannot be allocated.
    HttpConnection* findAddHttpConn(const char* host, int port, HttpControl& control, _clsTls& tls, LogBase& log);
    void reOrder(int index);
    void removeNonConnected(LogBase& log);
    void removeAllHttpConnections(ProgressMonitor* pm, LogBase& log);

    int m_maxConnections;
    ExtPtrArray m_connections;
    XString m_sessionLogFilename;
};
