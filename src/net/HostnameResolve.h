// Host-name lookups outside the connect sequence: the DNS cache question
// the connect asks first, and the gethostbyname wrapper (retrying a failed
// name cleaned up and with "www." in front) behind the explicit lookup, the
// local host name and the official name of URL canonical forms.
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"

class LogBase;

// What a successful lookup found, copied out of the resolver's answer.
struct HostEntry {
    StringBuffer officialName;
    // The first IPv4 address, in network order.
    uint32_t firstAddr = 0;
    bool haveAddr = false;
};

class HostnameResolve {
public:
    // out is cleared; a dotted IPv4 text answers itself, else the DNS cache.
    static bool dnsCacheLookup(const char* host, StringBuffer& out);
    // gethostbyname with the retries; false when nothing was found.
    static bool vn_gethostbyname(const char* name, HostEntry& out, LogBase& log);
    // out becomes the official name of host; false when it is not found.
    static bool VnGetOfficialHostname(const char* host, StringBuffer& out);
    static bool officialName(const char* host, StringBuffer& out, LogBase& log);
    static bool firstIpv4(const char* host, uint32_t& addr, LogBase& log);
};
