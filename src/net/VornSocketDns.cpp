// VornSocket: the explicit name lookup (gethostbyname to an IPv4 address),
// which neither reads nor fills the DNS cache.
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "net/HostnameResolve.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"

bool VornSocket::dnsLookup(const char* host, uint32_t, uint32_t, SocketParams& sp, LogBase& log, XString& ip)
{
    LogContextExitor ctx(log, "dnsLookup");
    if (log.m_verbose)
        log.LogData("domain", host ? host : "");
    sp.initFlags();
    if (!host) {
        log.LogError("DNS lookup failed; domain name is NULL");
        return false;
    }
    StringBuffer name(host);
    name.trim2();
    if (name.getSize() == 0) {
        log.LogError("DNS lookup failed; domain name is empty");
        return false;
    }
    if (name.equalsIgnoreCase("localhost")) {
        ip.setFromUtf8("127.0.0.1");
        return true;
    }
    if (isDottedIpAddress(name.getString())) {
        if (log.m_verbose)
            log.LogError("IP address passed to DNS lookup");
        return false;
    }
    StringBuffer text;
    uint32_t addr = 0;
    if (domainLookup_ipv4(name.getString(), log, sp.m_progressMonitor, text, addr, sp.m_aborted, sp.m_timedOut) &&
        text.getSize() > 0) {
        ip.setFromUtf8(text.getString());
        return true;
    }
    log.LogError("DNS lookup failed.");
    log.LogDataSb("domain", name);
    return false;
}

bool VornSocket::domainLookup_ipv4(const char* host, LogBase& log, ProgressMonitor* monitor, StringBuffer& ip,
                                   uint32_t& address, bool& aborted, bool& timedOut)
{
    LogContextExitor ctx(log, "domainLookup_ipv4");
    ip.clear();
    address = 0;
    aborted = false;
    timedOut = false;
    if (monitor)
        monitor->progressInfo("HostnameResolve", host ? host : "");
    HostEntry e;
    if (!HostnameResolve::vn_gethostbyname(host, e, log))
        return false;
    if (!e.haveAddr || e.firstAddr == 0) {
        log.LogError("Failed to get host IP address by name.");
        return false;
    }
    address = e.firstAddr;
    return vn_inet_ntop(AF_INET, &address, ip);
}
