// The process-wide settings every object reads.
#include <cstdio>

#include "VnGlobal.h"

// Works through one VnGlobal object: the worker limit is read, pushed past its ceiling, read back
// and set to 100, then DNS caching is turned on, given a lifetime and cleared.
int main()
{
    std::printf("VnGlobal: process-wide settings\n");
    VnGlobal g;
    std::printf("ANSI code page: %d\n", g.get_AnsiCodePage());
    std::printf("task thread pool: at most %d workers\n", g.get_MaxThreads());
    g.put_MaxThreads(1000);  // kept within 1 ... 500
    std::printf("after asking for 1000: %d\n", g.get_MaxThreads());
    g.put_MaxThreads(100);
    g.put_EnableDnsCaching(true);
    g.put_DnsTimeToLive(60000);
    std::printf("DNS cache on, entries live %d ms; cleared: %s\n", g.get_DnsTimeToLive(),
                g.DnsClearCache() ? "yes" : "no");
    return 0;
}
