#include "http/CookieJar.h"

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"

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
    if (c)
        m_cookies.appendObject(c);
}

void CookieJar::GetCookieHeaderValue(const char* domain, bool isSecure, const char* path, StringBuffer& out,
                                     LogBase& log) const
{
    out.clear();
    StringBuffer added("\x01");
    for (int i = 0; i < m_cookies.getSize(); ++i) {
        Cookie* c = GetCookie(i);
        if (!c || !c->cookieMatches(domain, path, log))
            continue;
        if (c->m_secure && !isSecure)
            continue;
        // The first cookie of each name wins.
        StringBuffer key("\x01");
        key.append(c->m_name);
        key.appendChar('\x01');
        if (added.containsSubstring(key.getString()))
            continue;
        added.append(c->m_name);
        added.appendChar('\x01');
        if (out.getSize() > 0)
            out.append("; ");
        out.append(c->m_name);
        out.appendChar('=');
        out.append(c->m_value);
    }
}

Cookie* CookieJar::findMatching(const Cookie& c) const
{
    for (int i = 0; i < m_cookies.getSize(); ++i) {
        Cookie* k = GetCookie(i);
        if (k && k->m_domain.equalsIgnoreCase(c.m_domain) && k->m_path.equalsIgnoreCase(c.m_path) &&
            k->m_name.equalsIgnoreCase(c.m_name))
            return k;
    }
    return nullptr;
}

void CookieJar::AddReplaceCookie(const Cookie& c)
{
    Cookie* k = findMatching(c);
    if (!k) {
        k = Cookie::createNewObject();
        if (!k)
            return;
        m_cookies.appendObject(k);
    }
    k->m_name.setString(c.m_name);
    k->m_value.secureClear();
    k->m_value.setString(c.m_value);
    k->m_domain.setString(c.m_domain);
    k->m_expire.setString(c.m_expire);
    k->m_path.setString(c.m_path);
    k->m_version = c.m_version;
    k->m_secure = c.m_secure;
    k->m_maxAge = c.m_maxAge;
    k->m_discard = c.m_discard;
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
