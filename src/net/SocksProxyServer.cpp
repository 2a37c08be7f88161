#include "net/SocksProxyServer.h"

#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"
#include "tls/clsTls.h"

SocksProxyServer::SocksProxyServer()
    : m_socks5ReplyLen(0), m_socksVersion(5), m_socks5State(0), m_allowNoAuth(true), m_userPassAuthUsed(false),
      m_destPort(0)
{
    std::memset(m_socks4Reply, 0, sizeof(m_socks4Reply));
    std::memset(m_socks5Reply, 0, sizeof(m_socks5Reply));
    m_password.secure = true;
}

SocksProxyServer::~SocksProxyServer() { m_password.secureClear(); }

bool SocksProxyServer::readN(Socket2& conn, unsigned char* buf, uint32_t n, SocketParams& sp, LogBase& log)
{
    VornSocket* s = conn.getUnderlyingVornSocket2();
    if (!s)
        return false;
    uint32_t got = 0;
    return s->ReceiveNBytes_2(buf, n, conn.get_IdleTimeoutMs(), sp, log, got) && got == n;
}

bool SocksProxyServer::sendReply(Socket2& conn, const unsigned char* data, uint32_t n, SocketParams& sp,
                                 unsigned int idleMs, LogBase& log)
{
    sp.initFlags();
    return conn.SendBytes2(data, n, 2048, idleMs, log, sp);
}

bool SocksProxyServer::initConnection(Socket2& conn, SocketParams& sp, LogBase& log, bool& rejected)
{
    LogContextExitor ctx(log, "socksServerInit");
    m_userPassAuthUsed = false;
    rejected = false;
    unsigned char head[2];
    if (!readN(conn, head, 2, sp, log)) {
        log.LogError("Failed to receive first data bytes on SOCKS connection.");
        m_socks5State = 0;
        return false;
    }
    if (head[0] == 5) {
        log.LogInfo("Received SOCKS5 connect request");
        m_socksVersion = 5;
        m_socks5State = 0;
        unsigned n = head[1];
        if (n == 0) {
            log.LogError("Number of SOCKS5 authentication methods = 0");
            return false;
        }
        unsigned char methods[256];
        if (!readN(conn, methods, n, sp, log)) {
            log.LogError("Failed to receive auth methods on SOCKS5 connection.");
            return false;
        }
        bool offersNone = false, offersUser = false;
        {
            LogContextExitor mctx(log, "ClientSupportedAuthMethods");
            for (unsigned i = 0; i < n; ++i) {
                if (methods[i] == 0) {
                    log.LogInfo("No authentication");
                    offersNone = true;
                }
                else if (methods[i] == 1) {
                    log.LogInfo("GSSAPI");
                }
                else if (methods[i] == 2) {
                    log.LogInfo("Username/Password");
                    offersUser = true;
                }
                else {
                    log.LogDataLong("method", methods[i]);
                }
            }
        }
        unsigned char choice = 0xFF;
        if (m_allowNoAuth && offersNone)
            choice = 0;
        else if (offersUser) {
            choice = 2;
            m_userPassAuthUsed = true;
        }
        unsigned char sel[2] = {5, choice};
        VornSocket* s = conn.getUnderlyingVornSocket2();
        sp.initFlags();
        if (!s || !s->SendBytes2(sel, 2, 2048, conn.get_IdleTimeoutMs(), log, sp)) {
            log.LogError("Failed to send initial SOCKS5 response.");
            return false;
        }
        if (choice == 0xFF) {
            log.LogError("No supported authentication methods...");
            rejected = true;
            return false;
        }
        m_login.clear();
        m_password.secureClear();
        if (choice == 0) {
            log.LogInfo("No SOCKS5 authentication necessary.");
            bool ok = receiveSocks5ConnectRequest(conn, sp, log);
            m_socks5State = ok ? 3 : 0;
            return ok;
        }
        unsigned char b[256];
        if (!readN(conn, b, 1, sp, log)) {
            log.LogError("Failed to receive 1st byte of auth request on SOCKS5 connection.");
            return false;
        }
        if (!readN(conn, b, 1, sp, log)) {
            log.LogError("Failed to receive username length on SOCKS5 connection.");
            return false;
        }
        unsigned ulen = b[0];
        if (ulen > 0) {
            if (!readN(conn, b, ulen, sp, log)) {
                log.LogError("Failed to receive username on SOCKS5 connection.");
                return false;
            }
            m_login.appendAnsiN(reinterpret_cast<const char*>(b), ulen);
        }
        if (!readN(conn, b, 1, sp, log)) {
            log.LogError("Failed to receive password length on SOCKS5 connection.");
            return false;
        }
        unsigned plen = b[0];
        if (plen > 0) {
            if (!readN(conn, b, plen, sp, log)) {
                log.LogError("Failed to receive password on SOCKS5 connection.");
                return false;
            }
            m_password.appendAnsiN(reinterpret_cast<const char*>(b), plen);
            std::memset(b, 0, sizeof(b));
        }
        m_socks5State = 1;
        return true;
    }
    if (head[0] == 4) {
        log.LogInfo("Received SOCKS4 connect request");
        m_socksVersion = 4;
        unsigned char port[2];
        if (!readN(conn, port, 2, sp, log)) {
            log.LogError("Failed to receive destination port on SOCKS4 connection.");
            return false;
        }
        std::memcpy(m_socks4Reply + 2, port, 2);
        m_destPort = (port[0] << 8) | port[1];
        log.LogDataLong("destPort", m_destPort);
        unsigned char ip[4];
        if (!readN(conn, ip, 4, sp, log)) {
            log.LogError("Failed to receive destination IP on SOCKS4 connection.");
            return false;
        }
        std::memcpy(m_socks4Reply + 4, ip, 4);
        char text[32];
        std::snprintf(text, sizeof(text), "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
        log.LogData("destIP", text);
        m_destHost.setString(text);
        DataBuffer user;
        VornSocket* s = conn.getUnderlyingVornSocket2();
        if (!s || !s->ReadUntilByte(user, 0, conn.get_IdleTimeoutMs(), log, sp)) {
            log.LogError("Failed to receive user ID on SOCKS4 connection.");
            return false;
        }
        m_login.clear();
        m_login.appendAnsiN(reinterpret_cast<const char*>(user.getData2()), user.getSize() - 1);
        log.LogDataX("userID", m_login);
        m_password.secureClear();
        return true;
    }
    log.LogError("Invalid data on SOCKS4 connection (1st two bytes)");
    m_socks5State = 0;
    return false;
}

bool SocksProxyServer::receiveSocks5ConnectRequest(Socket2& conn, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "receiveSocks5ConnectRequest");
    m_socks5State = 0;
    unsigned char h[4];
    if (!readN(conn, h, 4, sp, log)) {
        log.LogError("Failed to receive SOCKS5 connect request (1).");
        return false;
    }
    if (h[0] != 5) {
        log.LogError("1st byte of SOCKS5 connect request must be 0x05.");
        return false;
    }
    if (h[1] != 1) {
        log.LogError("SOCKS5 UDP and TCP/IP port binding not yet supported.");
        return false;
    }
    if (h[3] == 4) {
        log.LogError("SOCKS5 IPv6 addresses not yet supported.");
        return false;
    }
    int len = 0;
    m_socks5Reply[len++] = 5;
    m_socks5Reply[len++] = 0;
    m_socks5Reply[len++] = 0;
    m_socks5Reply[len++] = h[3];
    if (h[3] == 1) {
        unsigned char ip[4];
        if (!readN(conn, ip, 4, sp, log)) {
            log.LogError("Failed to receive destination IP on SOCKS5 connection.");
            return false;
        }
        std::memcpy(m_socks5Reply + len, ip, 4);
        len += 4;
        char text[32];
        std::snprintf(text, sizeof(text), "%d.%d.%d.%d", ip[0], ip[1], ip[2], ip[3]);
        m_destHost.setString(text);
        log.LogData("destIP", text);
    }
    else if (h[3] == 3) {
        unsigned char n;
        if (!readN(conn, &n, 1, sp, log)) {
            log.LogError("Failed to receive domain name length on SOCKS5 connection.");
            return false;
        }
        m_socks5Reply[len++] = n;
        m_destHost.clear();
        if (n > 0) {
            unsigned char name[256];
            if (!readN(conn, name, n, sp, log)) {
                log.LogError("Failed to receive domain on SOCKS5 connection.");
                return false;
            }
            m_destHost.appendN(reinterpret_cast<const char*>(name), n);
            std::memcpy(m_socks5Reply + len, name, n);
            len += n;
        }
        log.LogDataSb("destDomain", m_destHost);
    }
    else {
        log.LogError("Unrecognized address type in SOCKS5 connect request.");
        log.LogDataLong("requestType", h[3]);
        return false;
    }
    unsigned char port[2];
    if (!readN(conn, port, 2, sp, log)) {
        log.LogError("Failed to receive destination port on SOCKS5 connection.");
        return false;
    }
    std::memcpy(m_socks5Reply + len, port, 2);
    len += 2;
    m_destPort = (port[0] << 8) | port[1];
    log.LogDataLong("destPort", m_destPort);
    m_socks5ReplyLen = len;
    m_socks5State = 3;
    return true;
}

bool SocksProxyServer::proceedSocks5(Socket2& conn, SocketParams& sp, unsigned int idleMs, LogBase& log)
{
    LogContextExitor ctx(log, "proceedSocks5");
    const unsigned char ok[2] = {1, 0};
    if (!sendReply(conn, ok, 2, sp, idleMs, log)) {
        log.LogError("Failed to send SOCKS5 authentication success response.");
        m_socks5State = 0;
        return false;
    }
    return receiveSocks5ConnectRequest(conn, sp, log);
}

bool SocksProxyServer::rejectConnection(Socket2& conn, SocketParams& sp, unsigned int idleMs, LogBase& log)
{
    LogContextExitor ctx(log, "rejectConnection");
    if (m_socksVersion == 4) {
        m_socks4Reply[0] = 0;
        m_socks4Reply[1] = 91;
        log.LogDataHex("rejectResponse", m_socks4Reply, 8);
        if (!sendReply(conn, m_socks4Reply, 8, sp, idleMs, log)) {
            log.LogError("Failed to send SOCKS4 reject response.");
            return false;
        }
        return true;
    }
    if (m_socks5State == 3) {
        m_socks5Reply[1] = 7;
        log.LogDataHex("response", m_socks5Reply, (unsigned)m_socks5ReplyLen);
        if (!sendReply(conn, m_socks5Reply, (uint32_t)m_socks5ReplyLen, sp, idleMs, log)) {
            log.LogError("Failed to send SOCKS5 reject response.");
            return false;
        }
        return true;
    }
    if (m_socks5State == 1) {
        const unsigned char no[2] = {1, 0xFF};
        if (!sendReply(conn, no, 2, sp, idleMs, log)) {
            log.LogError("Failed to send SOCKS5 authentication reject response.");
            return false;
        }
        return true;
    }
    return false;
}

bool SocksProxyServer::sendFinalSocksResponse(bool success, Socket2& conn, SocketParams& sp, unsigned int idleMs,
                                              LogBase& log)
{
    LogContextExitor ctx(log, "sendFinalSocksResponse");
    if (m_socksVersion == 4) {
        m_socks4Reply[0] = 0;
        m_socks4Reply[1] = success ? 90 : 91;
        log.LogDataHex("response", m_socks4Reply, 8);
        if (!sendReply(conn, m_socks4Reply, 8, sp, idleMs, log)) {
            log.LogError(success ? "Failed to send SOCKS4 success response." : "Failed to send SOCKS4 failed response.");
            return false;
        }
        return true;
    }
    if (m_socks5State != 3) {
        log.LogError("SOCKS5 handshake not in correct state (3)");
        return false;
    }
    unsigned char rep = 0;
    if (!success) {
        uint32_t r = sp.m_connectFailReason;
        rep = (r == 2 || r == 3 || r == 6) ? 4 : (r == 7 ? 5 : 1);
    }
    m_socks5Reply[1] = rep;
    if (!sendReply(conn, m_socks5Reply, (uint32_t)m_socks5ReplyLen, sp, idleMs, log)) {
        log.LogError(success ? "Failed to send SOCKS5 connect response."
                             : "Failed to send SOCKS5 connect response (after failing to connect to server).");
        return false;
    }
    return true;
}

Socket2* SocksProxyServer::connectToDest(_clsTls& options, unsigned int idleMs, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "connectToSocksDest");
    log.LogInfo("Connecting to the SOCKS destination server...");
    Socket2* s = Socket2::createNewSocket2(0);
    if (!s)
        return nullptr;
    s->incRefCount();
    log.LogDataSb("socksDestIp", m_destHost);
    log.LogDataLong("socksDestPort", m_destPort);
    if (!s->socket2Connect(m_destHost.getString(), m_destPort, false, options, idleMs, sp, log)) {
        log.LogError("Failed to connect to SOCKS destination.");
        s->decRefCount();
        return nullptr;
    }
    return s;
}
