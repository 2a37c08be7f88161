// The server side of SOCKS4 and SOCKS5 on one accepted connection: reads
// the greeting, runs the authentication, reads the CONNECT request and
// sends the replies. The caller judges the credentials and reaches the
// destination; it reads the fields below after initConnection.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "core/XString.h"

class LogBase;
class SocketParams;
class Socket2;
class _clsTls;

class SocksProxyServer {
public:
    SocksProxyServer();
    virtual ~SocksProxyServer();

    SocksProxyServer(const SocksProxyServer&) = delete;
    SocksProxyServer& operator=(const SocksProxyServer&) = delete;

    // False ends the conversation; rejected when no SOCKS5 method fitted
    // (the client has been told).
    bool initConnection(Socket2& conn, SocketParams& sp, LogBase& log, bool& rejected);
    bool receiveSocks5ConnectRequest(Socket2& conn, SocketParams& sp, LogBase& log);
    // Accepts the SOCKS5 credentials and reads the request.
    bool proceedSocks5(Socket2& conn, SocketParams& sp, unsigned int idleMs, LogBase& log);
    bool rejectConnection(Socket2& conn, SocketParams& sp, unsigned int idleMs, LogBase& log);
    // The final reply; a failure's code comes from the state's connect-fail reason.
    bool sendFinalSocksResponse(bool success, Socket2& conn, SocketParams& sp, unsigned int idleMs, LogBase& log);
    // A new connection to the requested destination (one reference), or null.
    Socket2* connectToDest(_clsTls& options, unsigned int idleMs, SocketParams& sp, LogBase& log);

    unsigned char m_socks4Reply[8];
    int m_socks5ReplyLen;
    unsigned char m_socks5Reply[272];
    int m_socksVersion;
    // 0 nothing usable (or failed), 1 credentials to judge, 3 request read.
    int m_socks5State;
    bool m_allowNoAuth;
    bool m_userPassAuthUsed;
    XString m_login;
    XString m_password;
    int m_destPort;
    StringBuffer m_destHost;

private:
    bool readN(Socket2& conn, unsigned char* buf, uint32_t n, SocketParams& sp, LogBase& log);
    bool sendReply(Socket2& conn, const unsigned char* data, uint32_t n, SocketParams& sp, unsigned int idleMs,
                   LogBase& log);
};
