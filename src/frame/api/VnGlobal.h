// Process-wide settings: the task thread pool, the DNS cache, the ANSI code
// page and the defaults other classes read. Every instance reads and writes
// the same values, so set them before work starts on several threads.
#pragma once

#include "VnMultiByteBase.h"

class ClsGlobal;
class VnString;

class VnGlobal : public VnMultiByteBase {
public:
    VnGlobal();
    ~VnGlobal() override;

    // Null when memory is exhausted.
    static VnGlobal* createNew();
    // Adopts impl and the reference that comes with it.
    void inject(ClsGlobal* impl);

    int get_AnsiCodePage();
    void put_AnsiCodePage(int newVal);
    int get_DefaultNtlmVersion();
    void put_DefaultNtlmVersion(int newVal);
    bool get_DefaultUtf8();
    void put_DefaultUtf8(bool newVal);
    // Milliseconds; 0 means cached entries never expire.
    int get_DnsTimeToLive();
    void put_DnsTimeToLive(int newVal);
    bool get_EnableDnsCaching();
    void put_EnableDnsCaching(bool newVal);
    // Kept within 1 ... 500.
    int get_MaxThreads();
    void put_MaxThreads(int newVal);

    void get_ThreadPoolLogPath(VnString& outStr);
    const char* threadPoolLogPath();
    // A blank path turns thread-pool logging off.
    void put_ThreadPoolLogPath(const char* newVal);

    // Empties the process-wide DNS cache; true also when caching is off.
    bool DnsClearCache();

    VnGlobal(const VnGlobal&) = delete;
    VnGlobal& operator=(const VnGlobal&) = delete;

private:
    ClsGlobal* globalImpl() const;
};
