#include "http/CookieJar.h"

#include <algorithm>
#include <vector>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"
#include "http/CookieDate.h"

CookieJar::CookieJar()
{
    m_cookies.m_ownsObjects = true;
}

CookieJar::~CookieJar() {}

Cookie* CookieJar::GetCookie(int index) const
{
    return static_cast<Cookie*>(m_cookies.elementAt(index));
}

void CookieJar::TakeCookie(Cookie* c)
{
    if (c && !m_cookies.appendObject(c))
        delete c;
}

bool CookieJar::GetCookieHeaderValue(const char* domain, bool isSecure, const char* path, StringBuffer& out,
                                     LogBase& log) const
{
    out.clear();
    int64_t now = CookieDate::now();
    std::vector<const Cookie*> sent;
    for (int i = 0; i < m_cookies.getSize(); ++i) {
        const Cookie* c = GetCookie(i);
        if (!c || c->isExpiredAt(now) || (c->m_secure && !isSecure) || !c->cookieMatches(domain, path, log))
            continue;
        const char* why = nullptr;
        if (!Cookie::isSendablePair(c->m_name, c->m_value, &why)) {
            log.LogError("A stored cookie would break the Cookie field, as it is no one name=value pair: the "
                         "request is not sent.");
            log.LogDataSb("name", c->m_name);
            log.LogData("reason", why);
            return false;
        }
        sent.push_back(c);
    }
    // RFC 6265 5.4 step 2: longer paths first; the store's order (the
    // order of creation) among paths of one length.
    std::stable_sort(sent.begin(), sent.end(), [](const Cookie* a, const Cookie* b) {
        unsigned la = a->m_path.getSize() ? a->m_path.getSize() : 1;
        unsigned lb = b->m_path.getSize() ? b->m_path.getSize() : 1;
        return la > lb;
    });
    for (const Cookie* c : sent) {
        if (out.getSize() > 0)
            out.append("; ");
        out.append(c->m_name);
        out.appendChar('=');
        out.append(c->m_value);
    }
    return true;
}

int CookieJar::indexOfMatching(const Cookie& c) const
{
    for (int i = 0; i < m_cookies.getSize(); ++i) {
        Cookie* k = GetCookie(i);
        if (k && k->m_name.equals(c.m_name) && k->m_path.equals(c.m_path) &&
            StringBuffer(k->bareDomain()).equalsIgnoreCase(c.bareDomain()))
            return i;
    }
    return -1;
}

Cookie* CookieJar::findMatching(const Cookie& c) const
{
    int i = indexOfMatching(c);
    return i < 0 ? nullptr : GetCookie(i);
}

CookieJar::StoreResult CookieJar::storeFromResponse(Cookie* c, bool secureOrigin, bool roomForNew, LogBase& log)
{
    if (!c)
        return kIgnored;
    auto ignore = [&](const char* why) {
        log.LogError(why);
        log.LogDataSb("name", c->m_name);
        delete c;
        return kIgnored;
    };
    if (c->m_secure && !secureOrigin)
        return ignore("A Secure cookie set over a connection that is not secure is ignored.");
    if (!secureOrigin) {
        // RFC 6265bis 5.7: a plain origin may not overwrite, delete or
        // shadow a Secure cookie of that name whose domain and path cover it.
        for (int i = 0; i < m_cookies.getSize(); ++i) {
            Cookie* k = GetCookie(i);
            if (k && k->m_secure && k->m_name.equals(c->m_name) &&
                (Cookie::domainMatches(k->bareDomain(), c->bareDomain()) ||
                 Cookie::domainMatches(c->bareDomain(), k->bareDomain())) &&
                Cookie::pathMatches(c->m_path.getString(), k->m_path.getString()))
                return ignore("A cookie set over a connection that is not secure may not replace or shadow a "
                              "Secure cookie of its name; it is ignored.");
        }
    }
    int i = indexOfMatching(*c);
    if (c->isExpiredAt(CookieDate::now())) {
        delete c;
        if (i < 0)
            return kIgnored;
        delete m_cookies.removeAt(i);
        return kRemoved;
    }
    if (i >= 0) {
        // RFC 6265 5.3 step 11: the new cookie keeps the old one's
        // creation time, which is its place here.
        delete m_cookies.removeAt(i);
        if (!m_cookies.insertAt(i, c)) {
            delete c;
            return kIgnored;
        }
        return kReplaced;
    }
    if (!roomForNew) {
        delete c;
        return kIgnored;
    }
    if (m_cookies.getSize() >= kMaxCookiesPerSite) {
        if (!m_capLogged) {
            log.LogError("The cookie store of this site holds as many cookies as it keeps: the first-stored ones "
                         "make room for new ones.");
            log.LogDataLong("maxCookiesPerSite", kMaxCookiesPerSite);
            m_capLogged = true;
        }
        while (m_cookies.getSize() >= kMaxCookiesPerSite)
            delete m_cookies.removeAt(0);
    }
    if (!m_cookies.appendObject(c)) {
        delete c;
        return kIgnored;
    }
    return kStored;
}

void CookieJar::AddReplaceCookie(const Cookie& c)
{
    Cookie* k = findMatching(c);
    if (!k) {
        k = Cookie::createNewObject();
        if (!k)
            return;
        if (!m_cookies.appendObject(k)) {
            delete k;
            return;
        }
    }
    k->copyFrom(c);
}

void CookieJar::AddReplaceCookies(ExtPtrArray& cookies)
{
    for (int i = 0; i < cookies.getSize(); ++i) {
        Cookie* c = static_cast<Cookie*>(cookies.elementAt(i));
        if (c)
            AddReplaceCookie(*c);
    }
}

void CookieJar::Clear()
{
    m_cookies.removeAllObjects();
}

void CookieJar::LogCookies(LogBase& log) const
{
    LogContextExitor ctx(log, "CookieJar");
    for (int i = 0; i < m_cookies.getSize(); ++i) {
        Cookie* c = GetCookie(i);
        if (c)
            c->LogCookie(log);
    }
}
