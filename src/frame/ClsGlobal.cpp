/*
 * Passes property calls on to static functions and variables, so an object of this class holds no
 * settings and a value set through one instance is read back through another. The getters and
 * setters stay outside the method frame and leave the object's log as it was. DnsClearCache goes
 * through runMethod and so takes the object lock, starts a new log and ends with an outcome line.
 */
#include "frame/ClsGlobal.h"

#include "VnSettings.h"
#include "core/HugePageAdvice.h"
#include "core/Psdk.h"
#include "core/XString.h"
#include "frame/vnThreadPool.h"
#include "net/DnsCache.h"

bool ClsGlobal::m_keepStringResult = false;

ClsGlobal::ClsGlobal() { m_classCode = kClsCodeNone; }

ClsGlobal::~ClsGlobal() {}

ClsGlobal* ClsGlobal::createNewCls() { return new (std::nothrow) ClsGlobal(); }

int ClsGlobal::get_MaxThreads() { return _vnThreadPool::getThreadPoolSize(); }

void ClsGlobal::put_MaxThreads(int n) { _vnThreadPool::setThreadPoolSize(n); }

void ClsGlobal::get_ThreadPoolLogPath(XString& out) { _vnThreadPool::getThreadPoolLogPath(out); }

void ClsGlobal::put_ThreadPoolLogPath(XString& path)
{
    // A copy is trimmed, so the caller's path stays as passed.
    XString trimmed;
    trimmed.copyFromX(path);
    trimmed.trim2();
    // An empty path switches the pool's log file off.
    _vnThreadPool::setThreadPoolLogPath(trimmed.isEmpty() ? nullptr : trimmed.getUtf8());
}

bool ClsGlobal::get_EnableDnsCaching() { return DnsCache::m_dnsCachingEnabled; }

void ClsGlobal::put_EnableDnsCaching(bool enable) { DnsCache::m_dnsCachingEnabled = enable; }

int ClsGlobal::get_DnsTimeToLive() { return static_cast<int>(DnsCache::m_timeToLiveMs); }

// The cast passes a negative number on as a very large one: -1 becomes 4294967295.
void ClsGlobal::put_DnsTimeToLive(int ms) { DnsCache::m_timeToLiveMs = static_cast<unsigned int>(ms); }

int ClsGlobal::get_HugePages() { return HugePageAdvice::mode(); }

void ClsGlobal::put_HugePages(int mode) { HugePageAdvice::setMode(mode); }

int ClsGlobal::get_AnsiCodePage() { return static_cast<int>(Psdk::getAnsiCodePage()); }

void ClsGlobal::put_AnsiCodePage(int codePage) { Psdk::setAnsiCodePage(static_cast<unsigned>(codePage)); }

int ClsGlobal::get_DefaultNtlmVersion() { return VnSettings::m_defaultNtlmVersion; }

void ClsGlobal::put_DefaultNtlmVersion(int version) { VnSettings::m_defaultNtlmVersion = version; }

bool ClsGlobal::get_DefaultUtf8() { return VnSettings::m_utf8Default; }

void ClsGlobal::put_DefaultUtf8(bool utf8) { VnSettings::m_utf8Default = utf8; }

bool ClsGlobal::DnsClearCache()
{
    // The body returns true, so a false result can only come from an exception that the frame
    // caught.
    return runMethod("DnsClearCache", [](LogBase&) {
        DnsCache::dnsCacheClear();
        return true;
    });
}

bool ClsGlobal::get_KeepStringResult() { return m_keepStringResult; }

void ClsGlobal::put_KeepStringResult(bool keep) { m_keepStringResult = keep; }
