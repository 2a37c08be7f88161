// SOCKS4 (without the 4a name extension) and SOCKS5 (RFC 1928, with the
// RFC 1929 user name and password) client handshakes: the socket connects
// to the proxy of the options and asks it to CONNECT to the destination.
#pragma once

#include <cstdint>

class LogBase;
class StringBuffer;
class SocketParams;
class VornSocket;
class XString;
class _clsTcp;

class SocksClient {
public:
    SocksClient() {}
    virtual ~SocksClient() {}

    // The destination is resolved locally to an IPv4 address; a failure
    // after the proxy connect leaves the socket open for the owner.
    static bool socks4Connect(VornSocket& socket, const char* host, int port, uint32_t idleTimeoutMs,
                              _clsTcp& options, SocketParams& sp, LogBase& log);
    // Dotted IPv4 destinations go as addresses, anything else as a name for
    // the proxy to resolve; every failure after the proxy connect closes it.
    static bool socks5Connect(VornSocket& socket, const char* host, int port, uint32_t idleTimeoutMs,
                              _clsTcp& options, SocketParams& sp, LogBase& log);
    static bool dnsLookup(VornSocket& socket, const char* host, uint32_t flags, uint32_t timeoutMs,
                          SocketParams& sp, LogBase& log, XString& ipOut);

    // The conversations on a socket already connected to the proxy (shared
    // with the fuzz target). addr null sends dest as a name.
    static bool socks5Handshake(VornSocket& socket, const StringBuffer& dest, const unsigned char* addr, int port,
                                const StringBuffer& user, const StringBuffer& password, uint32_t idleTimeoutMs,
                                SocketParams& sp, LogBase& log);
    static bool socks4Handshake(VornSocket& socket, const unsigned char addr[4], int port, const StringBuffer& user,
                                uint32_t idleTimeoutMs, SocketParams& sp, LogBase& log);
    // The SOCKS5 CONNECT reply after its first 4 bytes: reads the bound
    // address and port that follow and reports what the reply says (shared
    // with the fuzz target).
    static bool readSocks5ReplyTail(VornSocket& socket, const unsigned char head[4], uint32_t idleTimeoutMs,
                                    SocketParams& sp, LogBase& log);
};
