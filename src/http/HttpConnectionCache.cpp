// Hooks of an exchange into the state kept across calls: the disk cache of
// GET responses and the cookie store.
#include <cstring>
#include <ctime>
#include <string>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/Cookie.h"
#include "http/VornUrl.h"
#include "http/CookieMgr.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "http/HttpResult.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"
#include "web/ClsCache.h"

namespace {

// Now plus seconds, as local time.
void nowPlus(double seconds, VornSysTime& out)
{
    VornSysTime now;
    now.getCurrentLocal();
    DateParser dp;
    double ole = dp.SystemTimeToVariant(now) + seconds / 86400.0;
    dp.VariantToSystemTime(ole, out);
    out.m_isLocal = true;
}

bool wholeFieldIs(const StringBuffer& value, const char* what)
{
    StringBuffer v(value);
    v.removeCharOccurances(' ');
    return v.equalsIgnoreCase(what);
}

}  // namespace

bool HttpConnection::checkHttpCache(const char* url, HttpControl& control, StringBuffer& outHeader,
                                    DataBuffer& outBody, bool& outExpired, StringBuffer& outEtag,
                                    VornSysTime& outExpiration, LogBase& log)
{
    LogContextExitor ctx(log, "checkHttpCache");
    outExpired = false;
    outHeader.clear();
    outBody.clear();
    if (!control.m_cache)
        return false;
    DataBuffer entry;
    if (!control.m_cache->fetchFromCache(url, entry, log) || entry.getSize() < 21)
        return false;
    const unsigned char* p = entry.getData2();
    uint32_t offset = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    if (offset < 4 || offset > entry.getSize() - 4) {
        log.LogError("Bad offset in cache file");
        log.LogDataLong("cacheEntryOffset", (long)offset);
        log.LogDataLong("cacheEntrySize", (long)entry.getSize());
        return false;
    }
    outHeader.appendN(reinterpret_cast<const char*>(p + 4), offset - 4);
    outBody.append(p + offset, entry.getSize() - offset);
    if (control.m_cache->get_LastHitExpired()) {
        log.LogInfo("cache entry expired.");
        outExpired = true;
        control.m_cache->get_LastEtagFetchedSb(outEtag);
        control.m_cache->get_LastExpirationFetched(outExpiration);
        log.LogDataSb("expiredEtag", outEtag);
        StringBuffer d;
        DateParser dp;
        dp.generateDateRFC822(outExpiration, d);
        log.LogDataSb("expiredDateTime", d);
    }
    log.LogInfo("cache hit.");
    return true;
}

void HttpConnection::calcExpireDateTime(HttpControl& control, HttpResult& result, VornSysTime& outTime, LogBase& log)
{
    HttpResponseHeader& rh = result.m_responseHeader;
    DateParser dp;
    LogNull quiet;
    StringBuffer expires;
    rh.getHeaderFieldUtf8("Expires", expires);
    expires.trim2();
    if (expires.getSize() > 0 && dp.parseRFC822Date(expires.getString(), outTime, quiet))
        return;
    StringBuffer maxAge;
    rh.getHeaderSubFieldUtf8("Cache-Control", "max-age", maxAge);
    maxAge.trim2();
    if (maxAge.getSize() > 0 && maxAge.intValue() != 0) {
        nowPlus(maxAge.intValue(), outTime);
        return;
    }
    CacheControl& cc = control.m_cacheControl;
    StringBuffer lm;
    rh.getHeaderFieldUtf8("Last-Modified", lm);
    lm.trim2();
    VornSysTime modified;
    if (cc.FreshnessAlgorithm == 1 && lm.getSize() > 0 && dp.parseRFC822Date(lm.getString(), modified, quiet)) {
        VornSysTime now;
        now.getCurrentGmt();
        int64_t age = now.toUnixTime_gmt64() - modified.toUnixTime_gmt64();
        if (age > 0) {
            nowPlus((double)age * cc.LMFactor / 100.0, outTime);
            return;
        }
    }
    double secs = (double)cc.DefaultFreshPeriod * 60.0;
    nowPlus(secs < 600.0 ? 600.0 : secs, outTime);
    (void)log;
}

void HttpConnection::updateNewCache(HttpControl& control, HttpResult& result, DataBuffer& body, const char* url,
                                    LogBase& log)
{
    if (!control.m_cacheControl.UpdateCache)
        return;
    LogContextExitor ctx(log, "updateCache");
    HttpResponseHeader& rh = result.m_responseHeader;
    if (rh.m_statusCode != 200) {
        if (rh.m_statusCode != 304)
            log.LogDataLong("statusCode", rh.m_statusCode);
        log.LogInfo("Not updating cache because status code != 200");
        return;
    }
    if (!control.m_cacheControl.IgnoreNoCache) {
        StringBuffer cc, pragma, expires;
        rh.getHeaderFieldUtf8("Cache-Control", cc);
        rh.getHeaderFieldUtf8("Pragma", pragma);
        rh.getHeaderFieldUtf8("Expires", expires);
        expires.trim2();
        for (const char* d : {"no-cache", "no-store", "private,max-age=0", "max-age=0", "s-maxage=0"}) {
            if (wholeFieldIs(cc, d)) {
                log.LogInfo("Not updating cache because of cache-control directive");
                return;
            }
        }
        if (wholeFieldIs(pragma, "no-cache")) {
            log.LogInfo("Not updating cache because of no-cache pragma");
            return;
        }
        if (expires.equals("0")) {
            log.LogInfo("Not updating cache because of Expires=0 header");
            return;
        }
    }
    VornUrl::logUrl(log, "UrlToCache", url);
    StringBuffer etag;
    // An entity-tag is opaque: If-None-Match gives back the octets it came as.
    rh.getHeaderFieldOctets("ETag", etag);
    VornSysTime exp;
    calcExpireDateTime(control, result, exp, log);
    StringBuffer d;
    DateParser dp;
    dp.generateDateRFC822(exp, d);
    log.LogDataSb("NewExpireTime", d);
    log.LogDataSb("Etag", etag);
    // Without a cache root the entry would be a copy of the whole body
    // made for nothing.
    if (!control.m_cache || control.m_cache->get_NumRoots() == 0)
        return;
    StringBuffer header;
    if (result.m_bodyDecoded) {
        // The body is kept decoded: the entry must not say it is still
        // gzip, or a hit would decode it once more.
        HttpResponseHeader stored(rh);
        stored.m_fields.removeMimeField("Content-Encoding", true);
        stored.m_fields.replaceMimeFieldUtf8("Content-Length", std::to_string(body.getSize()).c_str(), log);
        stored.getFullHeader(header);
    } else {
        rh.getFullHeader(header);
    }
    DataBuffer entry;
    entry.appendUint32_le(0);
    entry.append(header);
    entry.append(body);
    uint32_t offset = 4 + header.getSize();
    unsigned char* p = entry.getData2();
    p[0] = (unsigned char)(offset & 0xFF);
    p[1] = (unsigned char)((offset >> 8) & 0xFF);
    p[2] = (unsigned char)((offset >> 16) & 0xFF);
    p[3] = (unsigned char)((offset >> 24) & 0xFF);
    if (control.m_cache->saveToCache2(url, exp, etag.getString(), entry, log))
        log.LogInfo("Cache updated.");
    else
        log.LogError("Cache not updated.");
}

bool HttpConnection::isCached(const char* url, HttpControl& control, LogBase&)
{
    return control.m_cache && control.m_cache->isCachedUtf8(url);
}

bool HttpConnection::checkSaveCookies(HttpResult& result, HttpControl& control, const char* requestPath, LogBase& log,
                                      ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "checkSaveCookies", log.m_verbose);
    if (control.CookieDir.getSize() == 0 || !control.SaveCookies ||
        (!result.m_responseHeader.hasHeaderField("Set-Cookie") &&
         !result.m_responseHeader.hasHeaderField("Set-Cookie2")))
        return false;
    log.LogInfo("Saving cookies...");
    log.LogDataSb("defaultCookieDomain", m_host);
    ExtPtrArray cookies;
    cookies.m_ownsObjects = true;
    // RFC 6265 5.1.4: a cookie without a Path belongs to the directory of
    // the request path, on every road.
    result.m_responseHeader.getCookies(cookies, m_host.getString(), requestPath ? requestPath : "/", log);
    // Fields that set no cookie leave the store as it is.
    if (cookies.getSize() == 0)
        return false;
    for (int i = 0; i < cookies.getSize(); ++i)
        if (Cookie* c = static_cast<Cookie*>(cookies.elementAt(i)))
            c->LogCookie(log);
    // The count of stored cookies this object keeps holds for its present
    // cookie directory only.
    if (!control.m_cookieTotalDir.equals(control.CookieDir)) {
        control.m_cookieTotalDir.setString(control.CookieDir);
        control.m_cookieTotal = -1;
    }
    // The request went out over TLS (to the server, through a tunnel):
    // a secure origin for the Secure rules.
    CookieMgr::SaveCookies(control.CookieDir.getString(), &control.m_inMemoryCookies, m_host.getString(), m_ssl,
                           cookies, &control.m_cookieTotal, log, pm);
    return true;
}
