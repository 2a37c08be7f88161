// The hook of an exchange into the cookie store (the disk cache's is
// HttpCacheExchange).
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/Cookie.h"
#include "http/CookieMgr.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "http/HttpResult.h"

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
