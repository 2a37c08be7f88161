// Implementation of the public Global class: every property reads or writes
// a process-wide value owned elsewhere (the thread pool, the DNS cache, the
// platform code pages, VnSettings), so all instances see the same values.
// No property takes a lock.
#pragma once

#include "frame/ClsBase.h"

class XString;

class ClsGlobal : public ClsBase {
public:
    ClsGlobal();
    ~ClsGlobal() override;

    // Null when memory is exhausted.
    static ClsGlobal* createNewCls();

    // Kept within 1 ... 500.
    int get_MaxThreads();
    void put_MaxThreads(int n);

    // out is cleared; it holds the path when one is set.
    void get_ThreadPoolLogPath(XString& out);
    // The path is trimmed; nothing left turns thread-pool logging off.
    void put_ThreadPoolLogPath(XString& path);

    bool get_EnableDnsCaching();
    void put_EnableDnsCaching(bool enable);
    // Milliseconds; 0 means cached entries never expire.
    int get_DnsTimeToLive();
    void put_DnsTimeToLive(int ms);

    // HugePageAdvice's mode: 0 by the kernel, 1 every big block, 2 none.
    int get_HugePages();
    void put_HugePages(int mode);

    int get_AnsiCodePage();
    void put_AnsiCodePage(int codePage);

    int get_DefaultNtlmVersion();
    void put_DefaultNtlmVersion(int version);

    bool get_DefaultUtf8();
    void put_DefaultUtf8(bool utf8);

    // Empties the process-wide DNS cache; always true.
    bool DnsClearCache();

    // Kept for the faces' sake; nothing reads it.
    static bool get_KeepStringResult();
    static void put_KeepStringResult(bool keep);

private:
    static bool m_keepStringResult;
};
