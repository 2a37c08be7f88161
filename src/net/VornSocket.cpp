// VornSocket: construction, socket options, addresses, error reporting and
// the connect sequence.
#include "net/VornSocket.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "VnSettings.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "net/DnsCache.h"
#include "net/HostnameResolve.h"
#include "net/SocketParams.h"
#include "net/clsTcp.h"

namespace {

std::atomic<uint32_t> g_nextSocketId(1);

// Every socket the library creates: writes to a closed peer must not raise
// SIGPIPE. Linux has no SO_NOSIGPIPE; the sends pass MSG_NOSIGNAL instead.
void setNoSigPipe(int fd)
{
#ifdef SO_NOSIGPIPE
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof(one));
#else
    (void)fd;
#endif
}

}  // namespace

VornSocket::VornSocket()
    : m_sndBufSize((uint32_t)VnSettings::m_socketSendBufSize),
      m_rcvBufSize((uint32_t)VnSettings::m_socketRecvBufSize),
      m_countSendProgress(true),
      m_countRecvProgress(true),
      m_connected(false),
      m_listening(false),
      m_sock(-1),
      m_family(AF_INET),
      m_objectId(g_nextSocketId.fetch_add(1)),
      m_acceptedForTls(false),
      m_boundIpv6(false),
      m_perfEnabled(false),
      m_reuseAddrWish(-1)
{
    m_recvPerf.m_direction = PerformanceMon::kDirReceive;
    m_sendPerf.m_direction = PerformanceMon::kDirSend;
}

VornSocket::VornSocket(int descriptor, int family) : VornSocket()
{
    m_sock = descriptor;
    m_family = family;
    m_connected = descriptor >= 0;
}

VornSocket::~VornSocket()
{
    if (m_sock >= 0) {
        LogNull nolog;
        terminateConnection(10, nullptr, nolog);
    }
}

void VornSocket::closeDescriptor()
{
    if (m_sock >= 0)
        ::close(m_sock);
    m_sock = -1;
    m_connected = false;
    m_listening = false;
}

void VornSocket::ensureSocketClosed() { closeDescriptor(); }

int VornSocket::heartbeatStep(SocketParams& sp) const
{
    if (!sp.m_progressMonitor)
        return 0;
    uint32_t hb = sp.m_progressMonitor->get_HeartbeatMs();
    if (hb == 0)
        return 0;
    return hb < 50 ? 50 : (int)hb;
}

int VornSocket::pollOnce(short events, int timeoutMs)
{
    struct pollfd p;
    p.fd = m_sock;
    p.events = events;
    p.revents = 0;
    int n = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
    if (n < 0)
        return -1;
    if (n == 0)
        return 0;
    return p.revents ? p.revents : 0;
}

// ---- options ----

void VornSocket::setNonBlocking()
{
    if (m_sock < 0)
        return;
    int fl = ::fcntl(m_sock, F_GETFL, 0);
    if (fl >= 0 && !(fl & O_NONBLOCK))
        ::fcntl(m_sock, F_SETFL, fl | O_NONBLOCK);
}

void VornSocket::setBlocking()
{
    if (m_sock < 0)
        return;
    int fl = ::fcntl(m_sock, F_GETFL, 0);
    if (fl >= 0 && (fl & O_NONBLOCK))
        ::fcntl(m_sock, F_SETFL, fl & ~O_NONBLOCK);
}

void VornSocket::setNoDelay(bool on, LogBase& log)
{
    if (m_sock < 0)
        return;
    if (log.m_verbose)
        log.LogInfo(on ? "Turning on TCP_NODELAY." : "Turning off TCP_NODELAY.");
    int v = on ? 1 : 0;
    ::setsockopt(m_sock, IPPROTO_TCP, TCP_NODELAY, &v, sizeof(v));
}

bool VornSocket::SetKeepAlive(bool on, LogBase&)
{
    if (m_sock < 0)
        return false;
    int v = on ? 1 : 0;
    ::setsockopt(m_sock, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof(v));
    return true;
}

void VornSocket::put_SoReuseAddr(bool on)
{
    m_reuseAddrWish = on ? 1 : 0;
    if (m_sock < 0)
        return;
    int v = on ? 1 : 0;
    ::setsockopt(m_sock, SOL_SOCKET, SO_REUSEADDR, &v, sizeof(v));
}

namespace {

const uint32_t kMinBuf = 4096;
const uint32_t kMaxBuf = 8388608;

uint32_t roundedWish(uint32_t size) { return size > kMaxBuf ? kMaxBuf : (size / kMinBuf) * kMinBuf; }

void applyBuf(int fd, int opt, uint32_t size, LogBase& log)
{
    if (log.m_verbose) {
        log.LogInfo(opt == SO_SNDBUF ? "Setting SO_SNDBUF size" : "Setting SO_RCVBUF size");
        log.LogDataUint32(opt == SO_SNDBUF ? "sendBufSize" : "recvBufSize", size);
    }
    int v = (int)size;
    ::setsockopt(fd, SOL_SOCKET, opt, &v, sizeof(v));
}

}  // namespace

void VornSocket::setSoSndBuf(uint32_t size, LogBase& log)
{
    if (size == m_sndBufSize || size < kMinBuf)
        return;
    m_sndBufSize = roundedWish(size);
    if (m_sock >= 0)
        applyBuf(m_sock, SO_SNDBUF, m_sndBufSize, log);
}

void VornSocket::setSoRcvBuf(uint32_t size, LogBase& log)
{
    if (size == m_rcvBufSize || size < kMinBuf)
        return;
    m_rcvBufSize = roundedWish(size);
    if (m_sock >= 0)
        applyBuf(m_sock, SO_RCVBUF, m_rcvBufSize, log);
}

void VornSocket::put_SndBufSize(uint32_t size, LogBase& log)
{
    if (size == m_sndBufSize)
        return;
    m_sndBufSize = size;
    checkSetBufSizes(log);
}

void VornSocket::put_RcvBufSize(uint32_t size, LogBase& log)
{
    if (size == m_rcvBufSize)
        return;
    m_rcvBufSize = size;
    checkSetBufSizes(log);
}

void VornSocket::checkSetBufSizes(LogBase& log)
{
    if (m_sock < 0)
        return;
    if (m_sndBufSize >= kMinBuf && m_sndBufSize <= kMaxBuf) {
        m_sndBufSize = (m_sndBufSize / kMinBuf) * kMinBuf;
        applyBuf(m_sock, SO_SNDBUF, m_sndBufSize, log);
    }
    if (m_rcvBufSize >= kMinBuf && m_rcvBufSize <= kMaxBuf) {
        m_rcvBufSize = (m_rcvBufSize / kMinBuf) * kMinBuf;
        applyBuf(m_sock, SO_RCVBUF, m_rcvBufSize, log);
    }
}

void VornSocket::logSocketOptions(LogBase& log)
{
    if (m_sock < 0)
        return;
    LogContextExitor ctx(log, "socketOptions");
    int v = 0;
    socklen_t len = sizeof(v);
    if (::getsockopt(m_sock, SOL_SOCKET, SO_SNDBUF, &v, &len) == 0)
        log.LogDataLong("SO_SNDBUF", v);
    len = sizeof(v);
    if (::getsockopt(m_sock, SOL_SOCKET, SO_RCVBUF, &v, &len) == 0)
        log.LogDataLong("SO_RCVBUF", v);
    len = sizeof(v);
    if (::getsockopt(m_sock, IPPROTO_TCP, TCP_NODELAY, &v, &len) == 0)
        log.LogDataLong("TCP_NODELAY", v);
    len = sizeof(v);
    if (::getsockopt(m_sock, SOL_SOCKET, SO_KEEPALIVE, &v, &len) == 0)
        log.LogDataLong("SO_KEEPALIVE", v);
}

// ---- addresses ----

bool VornSocket::vn_inet_ntop(int family, const void* address, StringBuffer& out)
{
    char buf[64];
    if (family == AF_INET) {
        if (!address)
            return false;
        const unsigned char* a = static_cast<const unsigned char*>(address);
        std::snprintf(buf, sizeof(buf), "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
        return out.append(buf);
    }
    if (family != AF_INET6 || !address)
        return false;
    const unsigned char* a = static_cast<const unsigned char*>(address);
    bool zero80 = true;
    for (int i = 0; i < 10; ++i)
        if (a[i] != 0)
            zero80 = false;
    if (zero80 && a[10] == 0xff && a[11] == 0xff) {
        std::snprintf(buf, sizeof(buf), "::ffff:%u.%u.%u.%u", a[12], a[13], a[14], a[15]);
        return out.append(buf);
    }
    if (zero80 && a[10] == 0 && a[11] == 0) {
        uint32_t last = ((uint32_t)a[12] << 24) | ((uint32_t)a[13] << 16) | ((uint32_t)a[14] << 8) | a[15];
        if (last != 0 && last != 1) {
            std::snprintf(buf, sizeof(buf), "::%u.%u.%u.%u", a[12], a[13], a[14], a[15]);
            return out.append(buf);
        }
    }
    unsigned groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = ((unsigned)a[2 * i] << 8) | a[2 * i + 1];
    // The longest run of zero groups (the first on a tie) becomes "::".
    int bestStart = -1, bestLen = 0;
    for (int i = 0; i < 8;) {
        if (groups[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && groups[j] == 0)
            ++j;
        if (j - i > bestLen) {
            bestStart = i;
            bestLen = j - i;
        }
        i = j;
    }
    StringBuffer sb;
    for (int i = 0; i < 8; ++i) {
        if (i == bestStart) {
            sb.append("::");
            i += bestLen - 1;
            continue;
        }
        if (sb.getSize() > 0 && sb.lastChar() != ':')
            sb.appendChar(':');
        std::snprintf(buf, sizeof(buf), "%x", groups[i]);
        sb.append(buf);
    }
    return out.append(sb);
}

bool VornSocket::inet_pton4(const char* text, unsigned char* out4)
{
    if (!text)
        return false;
    return ::inet_pton(AF_INET, text, out4) == 1;
}

bool VornSocket::inet_pton6(const char* text, unsigned char* out16)
{
    if (!text)
        return false;
    return ::inet_pton(AF_INET6, text, out16) == 1;
}

bool VornSocket::vnInetPton(const char* text, unsigned char* out16)
{
    return inet_pton6(text, out16) || inet_pton4(text, out16);
}

bool VornSocket::isDottedIpAddress(const char* text)
{
    if (!text)
        return false;
    return ::inet_addr(text) != INADDR_NONE;
}

bool VornSocket::vn_getsockname_ipv4(StringBuffer& address, int& port, LogBase& log)
{
    address.clear();
    port = 0;
    if (m_sock < 0) {
        log.LogError("Cannot get socket name: INVALID_SOCKET.");
        return false;
    }
    struct sockaddr_in sa;
    socklen_t len = sizeof(sa);
    std::memset(&sa, 0, sizeof(sa));
    if (::getsockname(m_sock, reinterpret_cast<struct sockaddr*>(&sa), &len) != 0) {
        log.LogError("Failed to getsockname");
        reportSocketError(nullptr, log);
        return false;
    }
    vn_inet_ntop(AF_INET, &sa.sin_addr, address);
    port = ntohs(sa.sin_port);
    return true;
}

bool VornSocket::vn_getsockname_ipv6(StringBuffer& address, int& port, LogBase& log)
{
    address.clear();
    port = 0;
    if (m_sock < 0) {
        log.LogError("Cannot get socket name: INVALID_SOCKET.");
        return false;
    }
    struct sockaddr_storage ss;
    socklen_t len = sizeof(ss);
    std::memset(&ss, 0, sizeof(ss));
    if (::getsockname(m_sock, reinterpret_cast<struct sockaddr*>(&ss), &len) != 0) {
        log.LogError("Failed to getsockname ipv6");
        reportSocketError(nullptr, log);
        return false;
    }
    if (ss.ss_family == AF_INET) {
        const struct sockaddr_in* sa = reinterpret_cast<const struct sockaddr_in*>(&ss);
        vn_inet_ntop(AF_INET, &sa->sin_addr, address);
        port = ntohs(sa->sin_port);
        return true;
    }
    const struct sockaddr_in6* sa6 = reinterpret_cast<const struct sockaddr_in6*>(&ss);
    vn_inet_ntop(AF_INET6, &sa6->sin6_addr, address);
    port = ntohs(sa6->sin6_port);
    return true;
}

bool VornSocket::GetSockName2(StringBuffer& address, int& port, LogBase& log)
{
    return m_family == AF_INET ? vn_getsockname_ipv4(address, port, log) : vn_getsockname_ipv6(address, port, log);
}

bool VornSocket::peerAddress(struct sockaddr_storage& ss) const
{
    std::memset(&ss, 0, sizeof(ss));
    socklen_t len = sizeof(ss);
    return m_sock >= 0 && ::getpeername(m_sock, reinterpret_cast<struct sockaddr*>(&ss), &len) == 0;
}

bool VornSocket::GetPeerName(StringBuffer& address, int& port)
{
    address.clear();
    port = 0;
    struct sockaddr_storage ss;
    if (!peerAddress(ss))
        return false;
    if (ss.ss_family == AF_INET) {
        const struct sockaddr_in* sa = reinterpret_cast<const struct sockaddr_in*>(&ss);
        vn_inet_ntop(AF_INET, &sa->sin_addr, address);
        port = ntohs(sa->sin_port);
    }
    else {
        const struct sockaddr_in6* sa6 = reinterpret_cast<const struct sockaddr_in6*>(&ss);
        vn_inet_ntop(AF_INET6, &sa6->sin6_addr, address);
        port = ntohs(sa6->sin6_port);
    }
    return true;
}

bool VornSocket::peerIsLoopback() const
{
    struct sockaddr_storage ss;
    if (!peerAddress(ss))
        return false;
    if (ss.ss_family == AF_INET) {
        const struct sockaddr_in* sa = reinterpret_cast<const struct sockaddr_in*>(&ss);
        return (ntohl(sa->sin_addr.s_addr) >> 24) == 127;
    }
    if (ss.ss_family == AF_INET6) {
        const struct in6_addr& a = reinterpret_cast<const struct sockaddr_in6*>(&ss)->sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    return false;
}

// ---- errors ----

void VornSocket::reportSocketError(SocketParams* sp, LogBase& log)
{
    int e = errno;
    if (e == EINPROGRESS) {
        log.LogInfo("Info: Socket operation in progress..");
        return;
    }
    reportSocketError2(e, sp, log);
}

void VornSocket::reportSocketError2(int errnum, SocketParams* sp, LogBase& log)
{
    if (sp) {
        sp->m_socketErrorKind = SocketParams::kErrOther;
        if (errnum == EWOULDBLOCK || errnum == EAGAIN)
            sp->m_socketErrorKind = SocketParams::kErrWouldBlock;
        else if (errnum == ECONNABORTED)
            sp->m_socketErrorKind = SocketParams::kErrAborted;
        else if (errnum == ECONNRESET)
            sp->m_socketErrorKind = SocketParams::kErrReset;
    }
    if (errnum == EINPROGRESS) {
        log.LogInfo("Info: Socket operation in progress..");
        return;
    }
    if (errnum == 0) {
        if (log.m_verbose)
            log.LogInfo("No socket error. (errno=0)");
        return;
    }
    log.LogDataLong("socketErrno", errnum);
    log.LogData("socketError", std::strerror(errnum));
}

void VornSocket::logConnectFailReason(uint32_t code, LogBase& log)
{
    const char* text = nullptr;
    switch (code) {
    case 1: text = "Empty hostname"; break;
    case 2: text = "DNS lookup failed"; break;
    case 3: text = "DNS timeout"; break;
    case 4: text = "App aborted in event callback"; break;
    case 5: text = "Internal error"; break;
    case 6: text = "Timeout"; break;
    case 7: text = "Connection rejected"; break;
    case 104: text = "No server certificate"; break;
    case 106: text = "Server certificate validation failed"; break;
    case 108: text = "App-defined server certificate requirements failure"; break;
    default: break;
    }
    if (text)
        log.LogData("ConnectFailReason", text);
    else
        log.LogDataLong("ConnectFailReason", (long)code);
}

// ---- connecting ----

bool VornSocket::connectSocket(const char* host, int port, _clsTcp& tcp, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "connectSocket");
    if (log.m_verbose) {
        log.LogData("domainOrIpAddress", host ? host : "");
        log.LogDataLong("port", port);
        log.LogDataLong("connectTimeoutMs", tcp.m_connectTimeoutMs);
    }
    sp.m_connectFailReason = 0;
    StringBuffer hostPort;
    if (sp.m_progressMonitor) {
        hostPort.append(host ? host : "");
        hostPort.appendChar(':');
        hostPort.append(port);
        sp.m_progressMonitor->progressInfo("SocketConnect", hostPort.getString());
    }
    bool ok = false;
    try {
        ok = connectSocket2_ipv6(host, port, tcp, sp, log);
    }
    catch (...) {
        ok = false;
    }
    if (ok && sp.m_progressMonitor)
        sp.m_progressMonitor->progressInfo("SocketConnected", hostPort.getString());
    return ok;
}

bool VornSocket::normalizeConnectHostname(StringBuffer& host, SocketParams& sp, LogBase& log)
{
    host.trim2();
    host.replaceFirstOccurance("ftp://", "");
    host.replaceFirstOccurance("http://", "");
    host.replaceFirstOccurance("https://", "");
    host.removeCharOccurances('/');
    if (host.equalsIgnoreCase("localhost"))
        host.setString("127.0.0.1");
    if (host.getSize() == 0) {
        sp.m_connectFailReason = 1;
        log.LogError("Cannot connect, hostname is zero length");
        return false;
    }
    return true;
}

bool VornSocket::getAddressInfo(const char* host, int port, struct addrinfo* hints, LogBase& log,
                                struct addrinfo** result)
{
    LogContextExitor ctx(log, "getAddressInfo");
    if (!hints) {
        log.LogError("No hints for getaddrinfo.");
        return false;
    }
    if (!result) {
        log.LogError("No results object for getaddrinfo.");
        return false;
    }
    char portText[16];
    std::snprintf(portText, sizeof(portText), "%d", port);
    try {
        int rc = ::getaddrinfo(host, portText, hints, result);
        if (rc != 0) {
            log.LogError("Failed to get host address info. (4)");
            log.LogData("gaiError", ::gai_strerror(rc));
            log.LogData("hostOrIpAddr", host ? host : "");
            log.LogDataLong("port", port);
            *result = nullptr;
            return false;
        }
    }
    catch (...) {
        log.LogError("Failed to get host address info. (7)");
        log.LogData("hostOrIpAddr", host ? host : "");
        log.LogDataLong("port", port);
        return false;
    }
    return true;
}

struct addrinfo* VornSocket::findIpAddrInfo(struct addrinfo* list, int family, LogBase& log)
{
    if (!list) {
        log.LogError("addrInfo is null");
        return nullptr;
    }
    for (int pass = 1; pass <= 4; ++pass) {
        for (struct addrinfo* ai = list; ai; ai = ai->ai_next) {
            if (ai->ai_family != family)
                continue;
            bool streamOnly = ai->ai_socktype == SOCK_STREAM;
            bool streamOrAny = ai->ai_socktype == 0 || ai->ai_socktype == SOCK_STREAM;
            bool tcp = ai->ai_protocol == IPPROTO_TCP;
            if ((pass == 1 && streamOnly && tcp) || (pass == 2 && streamOrAny && tcp) ||
                (pass == 3 && streamOnly) || (pass == 4 && streamOrAny))
                return ai;
        }
    }
    return nullptr;
}

namespace {

struct AddrInfoOwner {
    struct addrinfo* list = nullptr;
    ~AddrInfoOwner()
    {
        if (list)
            ::freeaddrinfo(list);
    }
};

}  // namespace

bool VornSocket::connectSocket2_ipv6(const char* hostArg, int port, _clsTcp& tcp, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "connect_ipv6_or_ipv4");
    sp.initFlags();
    StringBuffer host(hostArg ? hostArg : "");
    if (!normalizeConnectHostname(host, sp, log)) {
        log.LogError("Failed to normalize hostname.");
        return false;
    }

    StringBuffer cached;
    if (HostnameResolve::dnsCacheLookup(host.getString(), cached))
        host.setString(cached);

    struct addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_flags = AI_NUMERICSERV;
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = 0;

    unsigned char addr16[16];
    AddrInfoOwner owner;
    bool numeric = false;
    if (inet_pton4(host.getString(), addr16)) {
        if (log.m_verbose)
            log.LogInfo("This is an IPV4 numeric address.");
        hints.ai_family = AF_INET;
        numeric = true;
    }
    else if (inet_pton6(host.getString(), addr16)) {
        if (log.m_verbose)
            log.LogInfo("This is an IPV6 numeric address.");
        hints.ai_family = AF_INET6;
        numeric = true;
    }
    if (numeric) {
        hints.ai_flags |= AI_NUMERICHOST;
        if (log.m_verbose)
            log.LogInfo("Domain to IP address resolution not needed.");
    }
    else if (log.m_verbose) {
        log.LogInfo("Single-threaded domain to IP address resolution");
    }
    if (!getAddressInfo(host.getString(), port, &hints, log, &owner.list)) {
        log.LogError("getAddressInfo failed.");
        sp.m_connectFailReason = 2;
        sp.m_lookupFailed = true;
        return false;
    }
    if (!owner.list) {
        log.LogError("No address info result list.");
        sp.m_connectFailReason = 2;
        sp.m_lookupFailed = true;
        return false;
    }

    struct addrinfo* entry = nullptr;
    if (tcp.m_preferIpv6) {
        if (log.m_verbose)
            log.LogInfo("The application prefers IPv6 over IPv4. Looking for IPv6 addresses first...");
        entry = findIpAddrInfo(owner.list, AF_INET6, log);
        if (!entry)
            entry = findIpAddrInfo(owner.list, AF_INET, log);
    }
    else {
        entry = findIpAddrInfo(owner.list, AF_INET, log);
        if (!entry) {
            if (log.m_verbose)
                log.LogInfo("No IPv4 address found, checking for IPv6...");
            entry = findIpAddrInfo(owner.list, AF_INET6, log);
        }
    }
    if (!entry) {
        log.LogError("No IPv4 or IPv6 addresses found.");
        sp.m_connectFailReason = 2;
        sp.m_lookupFailed = true;
        return false;
    }

    StringBuffer ipText;
    if (entry->ai_family == AF_INET6)
        vn_inet_ntop(AF_INET6, &reinterpret_cast<struct sockaddr_in6*>(entry->ai_addr)->sin6_addr, ipText);
    else
        vn_inet_ntop(AF_INET, &reinterpret_cast<struct sockaddr_in*>(entry->ai_addr)->sin_addr, ipText);
    if (log.m_verbose) {
        log.LogInfo(entry->ai_family == AF_INET6 ? "connecting to IPV6 address..." : "connecting to IPV4 address...");
        log.LogDataSb("ipAddress", ipText);
    }
    DnsCache::dnsCacheInsert(host.getString(), ipText.getString());

    if (!createSocket_ipv6_or_ipv4(tcp, entry, log, true) || m_sock < 0) {
        sp.m_connectFailReason = 5;
        log.LogError("Failed to create socket for connecting.");
        return false;
    }
    bool ok = connectSocketInner(tcp, entry->ai_addr, (int)entry->ai_addrlen, sp, log);
    if (ok)
        m_lastConnectedIp.setString(ipText);
    return ok;
}

bool VornSocket::connectSocket2_ipv4(const char* hostArg, int port, _clsTcp& tcp, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "connect_ipv4");
    sp.initFlags();
    StringBuffer host(hostArg ? hostArg : "");
    if (!normalizeConnectHostname(host, sp, log))
        return false;
    StringBuffer ip;
    if (isDottedIpAddress(host.getString())) {
        ip.setString(host);
    }
    else {
        uint32_t start = ProgressMonitor::tickNow();
        uint32_t addr = 0;
        bool aborted = false, timedOut = false;
        bool found = domainLookup_ipv4(host.getString(), log, sp.m_progressMonitor, ip, addr, aborted, timedOut);
        if (log.m_verbose)
            log.LogElapsedMs("GetHostByNameHB_ipv4", start);
        if (!found) {
            sp.m_lookupFailed = true;
            log.LogError("Cannot get host by name..");
            log.LogDataSb("hostname", host);
            sp.m_connectFailReason = aborted ? 4 : (timedOut ? 3 : 2);
            return false;
        }
        log.LogDataSb("connectToIpAddress", ip);
    }
    if (!createSocket_ipv4(tcp, log, true) || m_sock < 0) {
        sp.m_connectFailReason = 5;
        log.LogError("Cannot connect, invalid socket");
        return false;
    }
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = ::inet_addr(ip.getString());
    bool ok = connectSocketInner(tcp, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa), sp, log);
    if (ok)
        m_lastConnectedIp.setString(ip);
    return ok;
}

bool VornSocket::createSocket_ipv6_or_ipv4(_clsTcp& tcp, struct addrinfo* entry, LogBase& log, bool bind)
{
    LogContextExitor ctx(log, "createSocket", log.m_verbose);
    if (!entry) {
        log.LogError("NULL pointer passed to createSocket_ipv6");
        return false;
    }
    closeDescriptor();
    int fd = ::socket(entry->ai_family, entry->ai_socktype, entry->ai_protocol);
    if (fd < 0) {
        log.LogDataLong("ai_family", entry->ai_family);
        log.LogDataLong("ai_socktype", entry->ai_socktype);
        log.LogDataLong("ai_protocol", entry->ai_protocol);
        reportSocketError(nullptr, log);
        return false;
    }
    m_sock = fd;
    setNoSigPipe(fd);
    m_family = entry->ai_family;
    checkSetBufSizes(log);
    if (!bind)
        return true;
    if (tcp.m_clientIpAddress.getSize() == 0 && tcp.m_clientPort == 0)
        return true;
    log.LogDataSb("bindIpAddr", tcp.m_clientIpAddress);
    if (tcp.m_clientPort != 0)
        log.LogDataLong("bindPort", tcp.m_clientPort);
    bool ok = m_family == AF_INET6 ? bind_ipv6(tcp.m_clientPort, tcp.m_clientIpAddress.getString(), log)
                                   : bind_ipv4(tcp.m_clientPort, tcp.m_clientIpAddress.getString(), log);
    if (!ok) {
        log.LogError("Failed to bind to local IP address");
        closeDescriptor();
        return false;
    }
    return true;
}

bool VornSocket::createSocket_ipv4(_clsTcp&, LogBase& log, bool)
{
    closeDescriptor();
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        log.LogError("Failed to create TCP socket (AF_INET / SOCK_STREAM)");
        reportSocketError(nullptr, log);
        return false;
    }
    m_sock = fd;
    setNoSigPipe(fd);
    m_family = AF_INET;
    checkSetBufSizes(log);
    return true;
}

bool VornSocket::createSocket_ipv6(_clsTcp&, LogBase& log, bool)
{
    closeDescriptor();
    log.LogInfo("Creating IPv6 socket...");
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (fd < 0) {
        log.LogError("Failed to create TCP socket (AF_INET6 / SOCK_STREAM)");
        reportSocketError(nullptr, log);
        return false;
    }
    m_sock = fd;
    setNoSigPipe(fd);
    m_family = AF_INET6;
    checkSetBufSizes(log);
    return true;
}

bool VornSocket::bind_ipv4(int port, const char* address, LogBase& log)
{
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)(port & 0xFFFF));
    sa.sin_addr.s_addr = (address && *address) ? ::inet_addr(address) : htonl(INADDR_ANY);
    if (!bindSysCall2(reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa), log))
        return false;
    m_boundIpv6 = false;
    return true;
}

bool VornSocket::bind_ipv6(int port, const char* address, LogBase& log)
{
    struct sockaddr_in6 sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons((uint16_t)(port & 0xFFFF));
    if (address && *address) {
        if (!inet_pton6(address, reinterpret_cast<unsigned char*>(&sa.sin6_addr))) {
            log.LogError("Invalid IPv6 address");
            log.LogData("ipv6Addr", address);
            return false;
        }
    }
    else {
        sa.sin6_addr = in6addr_any;
    }
    if (!bindSysCall2(reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa), log))
        return false;
    m_boundIpv6 = true;
    return true;
}

bool VornSocket::bindSysCall2(const struct sockaddr* addr, int len, LogBase& log)
{
    if (!addr || len <= 0) {
        log.LogError("Invalid name passed to bindSysCall.");
        return false;
    }
    if (log.m_verbose)
        log.LogDataHex("bindSockAddr", reinterpret_cast<const unsigned char*>(addr), (unsigned)len);
    if (::bind(m_sock, addr, (socklen_t)len) != 0) {
        reportSocketError(nullptr, log);
        log.LogError("Socket bind failed.");
        return false;
    }
    if (log.m_verbose)
        log.LogInfo("Socket bind successful.");
    return true;
}

bool VornSocket::connectFinish(LogBase& log)
{
    setBlocking();
    m_connected = true;
    if (log.m_verbose) {
        StringBuffer me;
        int myPort = 0;
        LogNull nolog;
        if (GetSockName2(me, myPort, nolog)) {
            log.LogDataSb("myIP", me);
            log.LogDataLong("myPort", myPort);
        }
    }
    resetPerformanceMon(true, log);
    resetPerformanceMon(false, log);
    if (log.m_verbose)
        log.LogInfo("socket connect successful.");
    return true;
}

bool VornSocket::connectSocketInner(_clsTcp& tcp, const struct sockaddr* addr, int addrLen, SocketParams& sp,
                                    LogBase& log)
{
    LogContextExitor ctx(log, "connect", log.m_verbose);
    if (m_sock < 0) {
        sp.m_connectFailReason = 5;
        log.LogError("Cannot connect, invalid socket");
        return false;
    }
    uint32_t limit = tcp.m_connectTimeoutMs <= 0 ? kMaxWaitMs : (uint32_t)tcp.m_connectTimeoutMs;
    setNonBlocking();
    int rc = ::connect(m_sock, addr, (socklen_t)addrLen);
    if (rc == 0)
        return connectFinish(log);
    int e = errno;
    if (e != EINPROGRESS && e != EINTR) {
        sp.m_connectFailReason = 7;
        reportSocketError2(e, &sp, log);
        closeDescriptor();
        return false;
    }
    if (log.m_verbose)
        log.LogInfo("Waiting for the connect to complete...");
    if (!waitWriteableMsHB(limit, false, true, sp, log)) {
        sp.m_connectFailReason = sp.m_aborted ? 4 : (sp.m_timedOut ? 6 : 7);
        sp.logSocketResults("failedWaitToConnect", log);
        closeDescriptor();
        return false;
    }
    int soErr = 0;
    socklen_t len = sizeof(soErr);
    if (::getsockopt(m_sock, SOL_SOCKET, SO_ERROR, &soErr, &len) != 0) {
        log.LogError("Failed to get SO_ERROR on socket.");
    }
    else if (soErr != 0) {
        log.LogError("getsockopt indicates an error.");
        reportSocketError2(soErr, nullptr, log);
        sp.m_connectFailReason = 7;
        closeDescriptor();
        return false;
    }
    return connectFinish(log);
}

// ---- monitors ----

void VornSocket::resetPerformanceMon(bool receive, LogBase& log)
{
    (receive ? m_recvPerf : m_sendPerf).resetPerformanceMon(log);
}

void VornSocket::beginPerformanceChunk(bool receive, LogBase& log)
{
    (receive ? m_recvPerf : m_sendPerf).beginPerformanceChunk(log);
}

void VornSocket::endPerformanceChunk(bool receive, ProgressMonitor* monitor, LogBase& log)
{
    (receive ? m_recvPerf : m_sendPerf).endPerformanceChunk(monitor, log);
}

void VornSocket::forcePerfUpdate(bool receive, ProgressMonitor* monitor, LogBase& log)
{
    if (m_perfEnabled && monitor)
        (receive ? m_recvPerf : m_sendPerf).forcePerfUpdate(monitor, log);
}

