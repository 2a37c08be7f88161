#include "net/SocksClient.h"

#include <cstdio>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"
#include "net/clsTcp.h"

namespace {

const uint32_t kPiece = 2048;

bool readExact(VornSocket& s, unsigned char* buf, uint32_t n, uint32_t idleMs, SocketParams& sp, LogBase& log)
{
    uint32_t got = 0;
    return s.ReceiveNBytes_2(buf, n, idleMs, sp, log, got) && got == n;
}

bool sendAll(VornSocket& s, const DataBuffer& b, uint32_t idleMs, SocketParams& sp, LogBase& log)
{
    return s.SendBytes2(b.getData2(), b.getSize(), kPiece, idleMs, log, sp);
}

// Four decimal numbers joined by dots, each kept to its low 8 bits.
bool parseDotted(const char* text, unsigned char out[4])
{
    int a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) != 4)
        return false;
    out[0] = (unsigned char)a;
    out[1] = (unsigned char)b;
    out[2] = (unsigned char)c;
    out[3] = (unsigned char)d;
    return true;
}

void reportStart(const char* name, const StringBuffer& socksHost, int port, SocketParams& sp)
{
    if (!sp.m_progressMonitor)
        return;
    StringBuffer t(socksHost);
    t.appendChar(':');
    t.append(port);
    sp.m_progressMonitor->progressInfo(name, t.getString());
}

}  // namespace

bool SocksClient::dnsLookup(VornSocket& socket, const char* host, uint32_t flags, uint32_t timeoutMs,
                            SocketParams& sp, LogBase& log, XString& ipOut)
{
    sp.initFlags();
    StringBuffer h(host ? host : "");
    h.trim2();
    if (VornSocket::isDottedIpAddress(h.getString()))
        return ipOut.setFromUtf8(h.getString());
    return socket.dnsLookup(h.getString(), timeoutMs, flags, sp, log, ipOut);
}

bool SocksClient::socks4Connect(VornSocket& socket, const char* host, int port, uint32_t idleTimeoutMs,
                                _clsTcp& options, SocketParams& sp, LogBase& log)
{
    int socksPort = options.m_socksPort;
    StringBuffer socksHost, user;
    options.getSocksHostnameAnsi(socksHost);
    options.getSocksUsernameAnsi(user);
    {
        LogContextExitor ctx(log, "SOCKS4");
        log.LogDataSb("socksHostname", socksHost);
        log.LogDataLong("socksPort", socksPort);
        log.LogDataSb("socksUsername", user);
    }
    reportStart("Socks4Connect", socksHost, port, sp);
    if (socksPort == 0 || socksHost.getSize() == 0) {
        log.LogError("No SOCKS4 hostname and/or port");
        return false;
    }
    XString ip;
    if (!dnsLookup(socket, host, 0, (uint32_t)options.m_connectTimeoutMs, sp, log, ip)) {
        log.LogError("DNS lookup of target hostname failed. (for SOCKS4)");
        log.LogData("hostname", host ? host : "");
        return false;
    }
    unsigned char addr[4];
    if (!parseDotted(ip.getUtf8(), addr)) {
        log.LogError("Invalid SOCKS4 destination IP address");
        log.LogData("ipAddr", ip.getUtf8());
        return false;
    }
    if (!socket.connectSocket(socksHost.getString(), socksPort, options, sp, log)) {
        log.LogError("Failed to connect to SOCKS4 server.");
        log.LogDataSb("socksHostname", socksHost);
        log.LogDataLong("socksPort", socksPort);
        return false;
    }
    return socks4Handshake(socket, addr, port, user, idleTimeoutMs, sp, log);
}

bool SocksClient::socks4Handshake(VornSocket& socket, const unsigned char addr[4], int port, const StringBuffer& user,
                                  uint32_t idleTimeoutMs, SocketParams& sp, LogBase& log)
{
    DataBuffer req;
    req.appendChar(4);
    req.appendChar(1);
    req.appendUint16_be((uint16_t)port);
    req.append(addr, 4);
    req.append(user.getString(), user.getSize());
    if (!req.appendChar(0))
        return false;
    if (!sendAll(socket, req, idleTimeoutMs, sp, log)) {
        log.LogError("Failed to send connect request to SOCKS4 server.");
        return false;
    }
    unsigned char reply[8];
    if (!readExact(socket, reply, 8, idleTimeoutMs, sp, log)) {
        log.LogError("Failed to receive reply to SOCKS4 connect request.");
        return false;
    }
    if (reply[1] == 90)
        return true;
    log.LogError("SOCKS4 connect request denied.");
    log.LogDataLong("resultCode", reply[1]);
    return false;
}

bool SocksClient::readSocks5ReplyTail(VornSocket& socket, const unsigned char head[4], uint32_t idleTimeoutMs,
                                      SocketParams& sp, LogBase& log)
{
    if (head[1] != 0) {
        log.LogError("SOCKS5 server rejected connection request");
        log.LogDataLong("status", head[1]);
        return false;
    }
    unsigned char buf[256];
    if (head[3] == 1) {
        if (!readExact(socket, buf, 4, idleTimeoutMs, sp, log)) {
            log.LogError("Failed to receive IPv4 address from SOCKS5 server.");
            return false;
        }
    }
    else if (head[3] == 3) {
        if (!readExact(socket, buf, 1, idleTimeoutMs, sp, log)) {
            log.LogError("Failed to receive domain name length from SOCKS5 server.");
            return false;
        }
        unsigned len = buf[0];
        log.LogDataLong("domainNameLen", (long)len);
        if (len > 0 && !readExact(socket, buf, len, idleTimeoutMs, sp, log)) {
            log.LogError("Failed to receive domain name from SOCKS5 server.");
            return false;
        }
    }
    else if (head[3] == 4) {
        log.LogError("IPv6 addresses not yet supported.");
        return false;
    }
    else {
        log.LogError("Invalid response from SOCKS5 server");
        return false;
    }
    if (!readExact(socket, buf, 2, idleTimeoutMs, sp, log)) {
        log.LogError("Failed to receive port reply from SOCKS5 server.");
        return false;
    }
    return true;
}

bool SocksClient::socks5Connect(VornSocket& socket, const char* host, int port, uint32_t idleTimeoutMs,
                                _clsTcp& options, SocketParams& sp, LogBase& log)
{
    int socksPort = options.m_socksPort;
    StringBuffer socksHost, user, password;
    options.getSocksHostnameAnsi(socksHost);
    options.getSocksUsernameAnsi(user);
    options.getSocksPasswordAnsi(password);
    if (socksPort == 0 || socksHost.getSize() == 0) {
        log.LogError("No SOCKS5 hostname and/or port");
        password.secureClear();
        return false;
    }
    reportStart("Socks5Connect", socksHost, port, sp);
    LogContextExitor ctx(log, "SOCKS5");
    log.LogDataSb("socksHostname", socksHost);
    log.LogDataLong("socksPort", socksPort);
    log.LogDataSb("socksUsername", user);

    StringBuffer dest(host ? host : "");
    dest.trim2();
    if (dest.getSize() == 0) {
        log.LogError("No target hostname for SOCKS5 connection.");
        password.secureClear();
        return false;
    }
    // Only digits and dots: an IPv4 address; anything else a name.
    bool numeric = true;
    for (unsigned i = 0; i < dest.getSize(); ++i) {
        char c = dest.charAt(i);
        if (c != '.' && (c < '0' || c > '9'))
            numeric = false;
    }
    unsigned char addr[4];
    if (numeric && !parseDotted(dest.getString(), addr)) {
        log.LogError("Invalid SOCKS5 destination IP address");
        log.LogDataSb("ipAddress3", dest);
        password.secureClear();
        return false;
    }
    // The lengths are single bytes: longer values cannot be expressed.
    if (dest.getSize() > 255 || user.getSize() > 255 || password.getSize() > 255) {
        log.LogError("SOCKS5 user name, password and destination name must each be at most 255 bytes.");
        password.secureClear();
        return false;
    }
    if (!socket.connectSocket(socksHost.getString(), socksPort, options, sp, log)) {
        log.LogError("Failed to connect to SOCKS5 server.");
        log.LogDataSb("socksHostname", socksHost);
        log.LogDataLong("socksPort", socksPort);
        password.secureClear();
        return false;
    }

    bool ok = socks5Handshake(socket, dest, numeric ? addr : nullptr, port, user, password, idleTimeoutMs, sp, log);
    password.secureClear();
    // No drain longer than what is left of the reply's deadline.
    if (!ok)
        socket.terminateConnection(sp.clampWait(idleTimeoutMs), sp.m_progressMonitor, log);
    return ok;
}

bool SocksClient::socks5Handshake(VornSocket& socket, const StringBuffer& dest, const unsigned char* addr, int port,
                                  const StringBuffer& user, const StringBuffer& password, uint32_t idleTimeoutMs,
                                  SocketParams& sp, LogBase& log)
{
    DataBuffer greet;
    bool withCreds = user.getSize() > 0 && password.getSize() > 0;
    if (withCreds) {
        const unsigned char g[4] = {5, 2, 0, 2};
        greet.append(g, 4);
    }
    else {
        log.LogInfo("No SOCKS5 username and/or password, requesting No-Authentication...");
        const unsigned char g[3] = {5, 1, 0};
        greet.append(g, 3);
    }
    if (!sendAll(socket, greet, idleTimeoutMs, sp, log)) {
        log.LogError("Failed to send version identifier to SOCKS5 server.");
        return false;
    }
    unsigned char reply[4];
    if (!readExact(socket, reply, 2, idleTimeoutMs, sp, log)) {
        log.LogError("Failed to receive method-select reply from SOCKS5 server.");
        return false;
    }
    if (reply[1] == 0) {
        log.LogInfo("SOCKS5 server is allowing no authentication.");
    }
    else if (reply[1] == 2) {
        log.LogInfo("SOCKS5 server selected username/password authentication.");
        if (user.getSize() == 0) {
            log.LogError("SOCKS5 username is empty.");
            return false;
        }
        if (password.getSize() == 0) {
            log.LogError("SOCKS5 password is empty.");
            return false;
        }
        DataBuffer auth;
        auth.setSecure(true);
        auth.appendChar(1);
        auth.appendChar((unsigned char)user.getSize());
        auth.append(user.getString(), user.getSize());
        auth.appendChar((unsigned char)password.getSize());
        auth.append(password.getString(), password.getSize());
        if (!sendAll(socket, auth, idleTimeoutMs, sp, log)) {
            log.LogError("Failed to send username/password to SOCKS5 server.");
            return false;
        }
        if (!readExact(socket, reply, 2, idleTimeoutMs, sp, log)) {
            log.LogError("Failed to receive username/password reply from SOCKS5 server.");
            return false;
        }
        if (reply[1] != 0) {
            log.LogError("SOCKS5 server rejected username/password");
            log.LogDataSb("username", user);
            return false;
        }
    }
    else {
        log.LogError("No acceptable SOCKS5 methods");
        log.LogDataLong("method", reply[1]);
        return false;
    }
    DataBuffer req;
    const unsigned char h3[3] = {5, 1, 0};
    req.append(h3, 3);
    if (addr) {
        req.appendChar(1);
        req.append(addr, 4);
    }
    else {
        req.appendChar(3);
        req.appendChar((unsigned char)dest.getSize());
        req.append(dest.getString(), dest.getSize());
    }
    req.appendUint16_be((uint16_t)port);
    if (!sendAll(socket, req, idleTimeoutMs, sp, log)) {
        log.LogError("Failed to send connection request to SOCKS5 server.");
        return false;
    }
    if (!readExact(socket, reply, 4, idleTimeoutMs, sp, log)) {
        log.LogError("Failed to receive response from SOCKS5 server..");
        return false;
    }
    return readSocks5ReplyTail(socket, reply, idleTimeoutMs, sp, log);
}
