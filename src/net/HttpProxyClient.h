// HTTP/1.1 CONNECT through an HTTP proxy, with Basic or NTLM proxy
// authentication when the proxy answers 407.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;
class ProgressMonitor;
class SocketParams;
class StringBuffer;
class VornSocket;
class XString;
class _clsTcp;

class HttpProxyClient {
public:
    HttpProxyClient() {}
    virtual ~HttpProxyClient() {}

    static bool httpProxyConnect(bool useTls, VornSocket& socket, const char* host, int port,
                                 uint32_t idleTimeoutMs, _clsTcp& options, SocketParams& sp, LogBase& log);
    // The NTLM exchange on a new connection to the proxy.
    static bool proxyConnectNtlm(const char* proxyHost, int proxyPort, const char* host, int port, XString& user,
                                 XString& password, XString& domain, VornSocket& socket, uint32_t idleTimeoutMs,
                                 _clsTcp& options, SocketParams& sp, LogBase& log);
    // Reads a chunked body and appends it to body, within the deadline of
    // the given call state when there is one.
    static bool consumeChunkedResponse(VornSocket& socket, uint32_t idleTimeoutMs, ProgressMonitor* progress,
                                       LogBase& log, DataBuffer& body, const SocketParams* deadline = nullptr);

    // Reads a CONNECT answer's header and a chunked body after it (shared
    // with the fuzz target).
    static bool readConnectAnswer(VornSocket& socket, uint32_t idleTimeoutMs, SocketParams& sp, LogBase& log,
                                  StringBuffer& answer);
    // Judges a CONNECT answer's first line: 200 (true), 407 (needAuth) or
    // another status (false). Shared with the fuzz target.
    static bool judgeFirstLine(const StringBuffer& firstLine, bool& needAuth);
};
