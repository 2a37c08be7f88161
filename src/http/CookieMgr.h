// The cookie store: one XML document per site, as a file in the cookie
// directory or as text in an in-memory table keyed by the file name. A
// site is the registrable domain of a host as the public suffix list
// draws it (libpsl), or the whole address of an IP-address host, so that
// x.github.io and y.github.io, or 10.0.0.1 and 10.1.0.1, keep apart.
#pragma once

#include <cstdint>

class ClsXml;
class Cookie;
class CookieJar;
class ExtPtrArray;
class HashMap;
class LogBase;
class ProgressMonitor;
class StringBuffer;

class CookieMgr {
public:
    // The most cookies the stores of one directory (or one in-memory table)
    // keep in all (RFC 6265 6.1 asks for at least 3000): past it, a
    // response's new cookies are not stored.
    static constexpr int64_t kMaxCookiesInAll = 3000;
    // The largest store document read or overwritten.
    static constexpr int64_t kMaxStoreBytes = 8 * 1024 * 1024;

    CookieMgr() {}
    virtual ~CookieMgr() {}

    // The site of a host (see above); empty for an empty host.
    static void siteOf(const char* host, StringBuffer& out);
    // The site of the canonical domain with '.' and ':' as '_', then ".xml".
    static bool GetCookieFilename(const char* domain, StringBuffer& out);
    static bool GetFullCookieFilename(const char* dir, const char* domain, StringBuffer& out);
    // In-memory mode: a map is given and the directory is empty or "memory".
    static bool isMemoryMode(const char* cookieDir, HashMap* memoryMap);
    static bool GetDomainCookiesXml(const char* cookieDir, HashMap* memoryMap, const char* domain, ClsXml& xml,
                                    LogBase& log);
    // A new jar, owned by the caller, of the unexpired stored cookies of
    // the site of domain (a cookie of another site in its store is logged
    // and left out); null when there is none.
    static CookieJar* LoadCookieJar(const char* cookieDir, HashMap* memoryMap, const char* domain, const char* path,
                                    LogBase& log);
    // Stores the cookies of one response from host, over a secure
    // connection or not (CookieJar::storeFromResponse), with one read and
    // one write of the site's store. total is the count of cookies in all
    // stores (-1: unknown, counted here) that kMaxCookiesInAll bounds, kept
    // up to date; null leaves the bound out.
    static bool SaveCookies(const char* cookieDir, HashMap* memoryMap, const char* host, bool secureOrigin,
                            ExtPtrArray& cookies, int64_t* total, LogBase& log, ProgressMonitor* pm);
    // SaveCookies of one cookie, as from a secure origin, without the bound
    // in all.
    static bool SaveCookie(const char* cookieDir, HashMap* memoryMap, const char* defaultDomain, const Cookie& cookie,
                           LogBase& log, ProgressMonitor* pm);
    // The cookies of every store of the directory or the table.
    static int64_t countStored(const char* cookieDir, HashMap* memoryMap, LogBase& log);

    // True when every cookie of a document an application gives is one
    // name=value pair the Cookie field can carry; false (logged, naming
    // the cookie) otherwise, or when it is no XML or too large.
    static bool checkGivenXml(const StringBuffer& xml, LogBase& log);
    // The element tag of a cookie name and back (the stores' five escapes).
    static void escapeName(StringBuffer& name);
    static void unescapeName(StringBuffer& name);
};
