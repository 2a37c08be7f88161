// The cookie store: one XML document per base domain, as a file in the
// cookie directory or as text in an in-memory table keyed by the file name.
#pragma once

class ClsXml;
class Cookie;
class CookieJar;
class HashMap;
class LogBase;
class ProgressMonitor;
class StringBuffer;

class CookieMgr {
public:
    CookieMgr() {}
    virtual ~CookieMgr() {}

    // The base domain of the canonical domain with '.' as '_', then ".xml".
    static bool GetCookieFilename(const char* domain, StringBuffer& out);
    static bool GetFullCookieFilename(const char* dir, const char* domain, StringBuffer& out);
    // In-memory mode: a map is given and the directory is empty or "memory".
    static bool isMemoryMode(const char* cookieDir, HashMap* memoryMap);
    static bool GetDomainCookiesXml(const char* cookieDir, HashMap* memoryMap, const char* domain, ClsXml& xml,
                                    LogBase& log);
    // A new jar owned by the caller; null when there is no stored cookie.
    static CookieJar* LoadCookieJar(const char* cookieDir, HashMap* memoryMap, const char* domain, const char* path,
                                    LogBase& log);
    // Stores (or, when expired, removes) the cookie in the store of the base
    // domain of defaultDomain.
    static bool SaveCookie(const char* cookieDir, HashMap* memoryMap, const char* defaultDomain, const Cookie& cookie,
                           LogBase& log, ProgressMonitor* pm);

    // The element tag of a cookie name and back.
    static void escapeName(StringBuffer& name);
    static void unescapeName(StringBuffer& name);
};
