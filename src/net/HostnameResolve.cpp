#include "net/HostnameResolve.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <sys/socket.h>
#include <vector>

#include "frame/LogBase.h"
#include "net/DnsCache.h"
#include "net/VornSocket.h"

namespace {

// One gethostbyname_r call (the thread-safe form); the answer is copied out.
bool lookupOnce(const char* name, HostEntry& out, int& herr)
{
    struct hostent he;
    struct hostent* result = nullptr;
    std::vector<char> buf(8192);
    herr = 0;
    for (;;) {
        int rc = ::gethostbyname_r(name, &he, buf.data(), buf.size(), &result, &herr);
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        if (rc != 0 || !result)
            return false;
        break;
    }
    out.officialName.setString(result->h_name ? result->h_name : "");
    out.haveAddr = false;
    out.firstAddr = 0;
    if (result->h_addrtype == AF_INET && result->h_addr_list && result->h_addr_list[0]) {
        std::memcpy(&out.firstAddr, result->h_addr_list[0], 4);
        out.haveAddr = true;
    }
    return true;
}

void reportFailure(int herr, const char* name, LogBase& log)
{
    log.LogDataLong("h_errno", herr);
    log.LogData("hostError", ::hstrerror(herr));
    log.LogData("gethostbyname_arg", name);
}

}  // namespace

bool HostnameResolve::dnsCacheLookup(const char* host, StringBuffer& out)
{
    out.clear();
    if (VornSocket::isDottedIpAddress(host))
        return out.append(host);
    return DnsCache::dnsCacheLookup(host, out);
}

bool HostnameResolve::vn_gethostbyname(const char* name, HostEntry& out, LogBase& log)
{
    LogContextExitor ctx(log, "vn_gethostbyname");
    if (!name)
        return false;
    int herr = 0;
    if (lookupOnce(name, out, herr))
        return true;
    reportFailure(herr, name, log);

    StringBuffer cleaned(name);
    cleaned.trim2();
    const char* drop = " \t\r\n'\"<>:/@?";
    for (const char* d = drop; *d; ++d)
        cleaned.removeCharOccurances(*d);
    if (cleaned.getSize() == 0)
        return false;
    cleaned.toLowerCase();
    if (cleaned.getSize() != std::strlen(name)) {
        if (lookupOnce(cleaned.getString(), out, herr))
            return true;
        reportFailure(herr, cleaned.getString(), log);
    }
    if (cleaned.countCharOccurances('.') == 1) {
        cleaned.prepend("www.");
        if (lookupOnce(cleaned.getString(), out, herr))
            return true;
        reportFailure(herr, cleaned.getString(), log);
    }
    return false;
}

bool HostnameResolve::officialName(const char* host, StringBuffer& out, LogBase& log)
{
    HostEntry e;
    if (!vn_gethostbyname(host, e, log))
        return false;
    out.setString(e.officialName);
    return true;
}

bool HostnameResolve::VnGetOfficialHostname(const char* host, StringBuffer& out)
{
    LogNull nolog;
    return officialName(host, out, nolog);
}

bool HostnameResolve::firstIpv4(const char* host, uint32_t& addr, LogBase& log)
{
    HostEntry e;
    if (!vn_gethostbyname(host, e, log) || !e.haveAddr)
        return false;
    addr = e.firstAddr;
    return true;
}
