// VornSocket: listening on a port or a port range, accepting, the four
// ways of closing, and the local host name.
#include "net/VornSocket.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/XString.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/VornUrl.h"
#include "net/HostnameResolve.h"
#include "net/SocketParams.h"
#include "net/clsTcp.h"

namespace {

// The last port any socket of the process tried in a port range.
std::atomic<int> g_lastPort(0);

std::mutex g_hostNameLock;
bool g_haveLocalHostName = false;
StringBuffer* g_localHostName = nullptr;

}  // namespace

bool VornSocket::createForListening(_clsTcp& tcp, LogBase& log)
{
    LogContextExitor ctx(log, "createForListening");
    bool ok = tcp.m_preferIpv6 ? createSocket_ipv6(tcp, log, false) : createSocket_ipv4(tcp, log, false);
    if (!ok) {
        log.LogError("Failed to create socket.");
        return false;
    }
    // Set before the bind, where it matters.
    if (m_reuseAddrWish >= 0)
        put_SoReuseAddr(m_reuseAddrWish == 1);
    return true;
}

bool VornSocket::listenOnPort(_clsTcp& tcp, int& port, int backlog, LogBase& log)
{
    LogContextExitor ctx(log, "listenOnPort");
    if (!createForListening(tcp, log))
        return false;
    tcp.m_clientIpAddress.trim2();
    const char* addr = tcp.m_clientIpAddress.getString();
    bool ok = tcp.m_preferIpv6 ? bind_ipv6(port & 0xFFFF, addr, log) : bind_ipv4(port & 0xFFFF, addr, log);
    if (!ok)
        return false;
    if (port == 0) {
        StringBuffer a;
        int assigned = 0;
        bool got = tcp.m_preferIpv6 ? vn_getsockname_ipv6(a, assigned, log) : vn_getsockname_ipv4(a, assigned, log);
        if (!got) {
            log.LogError("Failed to get allocated port for listening.");
            return false;
        }
        port = assigned;
    }
    if (::listen(m_sock, backlog) != 0) {
        log.LogError("listen failed.");
        reportSocketError(nullptr, log);
        return false;
    }
    m_listening = true;
    return true;
}

namespace {

// A fresh listener on port (0: any) with a backlog of 1; every failure
// closes the descriptor.
bool newListener(VornSocket& s, _clsTcp& tcp, int port, const char* bindFailMessage, LogBase& log)
{
    s.ensureSocketClosed();
    if (!s.createForListening(tcp, log))
        return false;
    tcp.m_clientIpAddress.trim2();
    if (!s.bindToPort2(tcp.m_preferIpv6, port, tcp.m_clientIpAddress.getString(), log)) {
        if (bindFailMessage)
            log.LogError(bindFailMessage);
        s.ensureSocketClosed();
        return false;
    }
    if (::listen((int)s.getSocketHandle64(), 1) != 0) {
        log.LogError("Failed to listen on socket.");
        s.ensureSocketClosed();
        return false;
    }
    return true;
}

}  // namespace

bool VornSocket::NewSocketAndListen(_clsTcp& tcp, LogBase& log)
{
    m_listening = newListener(*this, tcp, 0, "Failed to bind socket.", log);
    return m_listening;
}

bool VornSocket::NewSocketAndListenAtPort(_clsTcp& tcp, int port, LogBase& log)
{
    m_listening = newListener(*this, tcp, port, nullptr, log);
    return m_listening;
}

bool VornSocket::bindToPort2(bool ipv6, int port, const char* address, LogBase& log)
{
    return ipv6 ? bind_ipv6(port & 0xFFFF, address, log) : bind_ipv4(port & 0xFFFF, address, log);
}

bool VornSocket::NewSocketAndListenAtPortRange(_clsTcp& tcp, int first, int last, LogBase& log)
{
    closeDescriptor();
    if (!createForListening(tcp, log))
        return false;
    int start;
    int lp = g_lastPort.load();
    if (lp == 0 || lp < first || lp > last)
        start = VornRand::randomInt(first, last);
    else
        start = lp == last ? first : lp + 1;
    g_lastPort.store(start);
    LogNull nolog;
    int port = start;
    for (;;) {
        if (bindToPort2(tcp.m_preferIpv6, port, tcp.m_clientIpAddress.getString(), nolog)) {
            log.LogDataLong("port", port);
            if (::listen(m_sock, 1) != 0) {
                log.LogError("Failed to listen on socket.");
                closeDescriptor();
                return false;
            }
            m_listening = true;
            return true;
        }
        int next = port >= last ? first : port + 1;
        if (next == start) {
            log.LogError("Failed to find usable port in range");
            log.LogDataLong("startingPort", first);
            log.LogDataLong("endingPort", last);
            return false;
        }
        g_lastPort.store(next);
        port = next;
    }
}

bool VornSocket::acceptNextConnection(VornSocket& target, bool tlsFlag, uint32_t maxWaitMs, SocketParams& sp,
                                      LogBase& log)
{
    LogContextExitor ctx(log, "acceptNextConnection");
    sp.initFlags();
    if (m_sock < 0) {
        log.LogError("No socket for accepting a connection.");
        return false;
    }
    if (maxWaitMs != 0 && !waitReadableSocketHB(maxWaitMs, sp, log)) {
        sp.logSocketResults("waitingToAcceptConnection", log);
        return false;
    }
    struct sockaddr_storage ss;
    socklen_t len = m_boundIpv6 ? sizeof(struct sockaddr_in6) : sizeof(struct sockaddr_in);
    int fd;
    do {
        fd = ::accept(m_sock, reinterpret_cast<struct sockaddr*>(&ss), &len);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        reportSocketError(&sp, log);
        log.LogError("accept socket call returned INVALID_SOCKET");
        return false;
    }
    return target.initializeAcceptedConnection(fd, tlsFlag, m_boundIpv6, log);
}

bool VornSocket::initializeAcceptedConnection(int descriptor, bool tlsFlag, bool ipv6, LogBase& log)
{
    closeDescriptor();
    m_sock = descriptor;
    checkSetBufSizes(log);
    m_family = ipv6 ? AF_INET6 : AF_INET;
    m_connected = true;
    m_acceptedForTls = tlsFlag;
    resetPerformanceMon(true, log);
    resetPerformanceMon(false, log);
    return true;
}

bool VornSocket::terminateConnection(uint32_t maxWaitMs, ProgressMonitor* monitor, LogBase& log)
{
    LogContextExitor ctx(log, "terminateConnection");
    if (m_sock < 0)
        return true;
    bool wasListener = m_listening;
    bool clean = true;
    if (!wasListener) {
        if (::shutdown(m_sock, SHUT_WR) != 0) {
            log.LogError("error on socket shutdown.");
            reportSocketError(nullptr, log);
            closeDescriptor();
            return false;
        }
        clean = receiveAfterFin(maxWaitMs, monitor, log);
    }
    bool ok = clean;
    if (::close(m_sock) != 0) {
        log.LogError("error on closesocket.");
        reportSocketError(nullptr, log);
        ok = false;
    }
    m_sock = -1;
    m_connected = false;
    m_listening = false;
    if (log.m_verbose)
        log.LogInfo(wasListener ? "Closed listen socket."
                                : (clean ? "Cleanly terminated TCP connection." : "Terminated TCP connection."));
    return ok;
}

bool VornSocket::receiveAfterFin(uint32_t maxWaitMs, ProgressMonitor* monitor, LogBase& log)
{
    if (m_sock < 0)
        return false;
    uint32_t budget = maxWaitMs == 0 ? 30000 : maxWaitMs;
    if (budget > 600000)
        budget = 600000;
    SocketParams sp(monitor);
    unsigned char buf[32];
    while (budget > 0) {
        uint32_t start = ProgressMonitor::tickNow();
        if (!waitReadableSocketHB(budget, sp, log))
            return false;
        ssize_t n = ::recv(m_sock, buf, sizeof(buf), MSG_DONTWAIT);
        if (n == 0) {
            if (log.m_verbose)
                log.LogInfo("TCP connection cleanly closed by peer.");
            return true;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        uint32_t now = ProgressMonitor::tickNow();
        if (now >= start) {
            uint32_t spent = now - start;
            budget = spent >= budget ? 0 : budget - spent;
        }
    }
    return false;
}

bool VornSocket::passiveClose(LogBase& log)
{
    if (m_sock < 0)
        return true;
    LogContextExitor ctx(log, "passiveClose");
    if (::shutdown(m_sock, SHUT_RDWR) != 0) {
        if (log.m_verbose) {
            log.LogError("error on socket shutdown.");
            reportSocketError(nullptr, log);
        }
        closeDescriptor();
        return false;
    }
    bool ok = ::close(m_sock) == 0;
    if (!ok) {
        log.LogError("error on closesocket.");
        reportSocketError(nullptr, log);
    }
    if (log.m_verbose)
        log.LogInfo(ok ? "Passive socket closing complete." : "Passive socket closing finished.");
    m_sock = -1;
    m_connected = false;
    m_listening = false;
    return ok;
}

bool VornSocket::sendFinOnly(LogBase& log)
{
    LogContextExitor ctx(log, "sendFinOnly");
    if (m_sock < 0)
        return true;
    if (::shutdown(m_sock, SHUT_WR) != 0) {
        log.LogError("error on socket shutdown(SD_SEND).");
        reportSocketError(nullptr, log);
        closeDescriptor();
        return false;
    }
    return true;
}

bool VornSocket::TakeSocket(VornSocket& other)
{
    if (&other == this)
        return true;
    if (m_sock >= 0) {
        LogNull nolog;
        terminateConnection(10, nullptr, nolog);
    }
    m_perfEnabled = other.m_perfEnabled;
    m_family = other.m_family;
    m_sock = other.m_sock;
    m_connected = other.m_connected;
    m_acceptedForTls = other.m_acceptedForTls;
    m_rcvBufSize = other.m_rcvBufSize;
    m_sndBufSize = other.m_sndBufSize;
    m_lastConnectedIp.setString(other.m_lastConnectedIp);
    other.m_sock = -1;
    other.m_connected = false;
    LogNull nolog;
    checkSetBufSizes(nolog);
    return true;
}

// ---- host names ----

bool VornSocket::getLocalHostName_inner(StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "getLocalHostname", log.m_verbose);
    char buf[500];
    std::memset(buf, 0, sizeof(buf));
    bool ok = false;
    if (::gethostname(buf, sizeof(buf) - 1) == 0) {
        StringBuffer official;
        if (HostnameResolve::officialName(buf, official, log)) {
            std::strncpy(buf, official.getString(), 499);
            buf[499] = 0;
            ok = true;
        }
    }
    out.setString(buf);
    return ok;
}

bool VornSocket::GetLocalHostName(StringBuffer& out, LogBase& log)
{
    {
        std::lock_guard<std::mutex> guard(g_hostNameLock);
        if (g_haveLocalHostName && g_localHostName) {
            out.setString(*g_localHostName);
            return true;
        }
    }
    if (!getLocalHostName_inner(out, log))
        return false;
    std::lock_guard<std::mutex> guard(g_hostNameLock);
    if (out.getSize() < 200 && !g_haveLocalHostName) {
        g_localHostName = StringBuffer::createNewSB(out.getString());
        g_haveLocalHostName = g_localHostName != nullptr;
    }
    return true;
}

bool VornSocket::GetFirstIpAddress(const char* host, StringBuffer& out)
{
    StringBuffer name(host ? host : "");
    name.trim2();
    if (name.getSize() == 0 || name.equalsIgnoreCase("localhost"))
        name.setString("127.0.0.1");
    LogNull nolog;
    uint32_t addr = 0;
    if (!HostnameResolve::firstIpv4(name.getString(), addr, nolog))
        return false;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&addr);
    return vn_inet_ntop(AF_INET, a, out);
}

bool VornSocket::GetMyIp(StringBuffer& out, LogBase& log)
{
    StringBuffer name;
    if (!GetLocalHostName(name, log))
        return false;
    return GetFirstIpAddress(name.getString(), out);
}

void VornSocket::canonicalize2(const char* url, StringBuffer& out)
{
    out.clear();
    StringBuffer host, login, password, path, query, fragment;
    int port = 80;
    bool bracketed = false;
    if (!VornUrl::crackHttpUrl(url, host, port, login, password, path, query, fragment, bracketed, nullptr))
        return;
    StringBuffer lowerPath(path);
    lowerPath.toLowerCase();
    // One social-network site serves different pages at its index paths.
    if ((lowerPath.beginsWith("/default.") || lowerPath.beginsWith("/index.")) &&
        !host.containsSubstring("facebook"))
        path.setString("/");
    StringBuffer official;
    if (HostnameResolve::VnGetOfficialHostname(host.getString(), official) && official.getSize() > 0 &&
        host.endsWith(official.getString()))
        host.setString(official);
    StringBuffer u(url ? url : "");
    out.append(u.beginsWithIgnoreCase("https") ? "https://" : "http://");
    out.append(host);
    if (port != 80 && port != 443) {
        out.appendChar(':');
        out.append(port);
    }
    out.append(path);
    if (query.getSize() > 0) {
        out.appendChar('?');
        out.append(query);
    }
}
