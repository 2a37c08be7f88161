#include "http/UrlObject.h"

#include <algorithm>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"

UrlObject::UrlObject() : m_port(80), m_ssl(false), m_ipv6(false) {}

UrlObject::~UrlObject() { m_password.secureClear(); }

void UrlObject::clearUrlObj()
{
    m_host.clear();
    m_login.clear();
    m_password.secureClear();
    m_path.clear();
    m_query.clear();
    m_fragment.clear();
    m_url.clear();
    m_scheme.clear();
    m_port = 80;
    m_ssl = false;
    m_ipv6 = false;
}

void UrlObject::getPathWithExtra(StringBuffer& out) const
{
    out.append(m_path);
    if (m_query.getSize() > 0) {
        out.appendChar('?');
        out.append(m_query);
    }
}

bool UrlObject::loadUrlUtf8(const char* url, LogBase& log)
{
    LogContextExitor ctx(log, "urlObject_loadUrl");
    clearUrlObj();
    if (!url) {
        log.LogError("Unable to parse URL");
        VornUrl::logUrl(log, "url", "");
        return false;
    }
    StringBuffer text(url);
    text.trim2();
    VornUrl::Parts u;
    if (!VornUrl::parseUrl(text.getString(), u, &log)) {
        log.LogError("Unable to parse URL");
        VornUrl::logUrl(log, "url", text.getString());
        std::fill(u.password.begin(), u.password.end(), '\0');
        return false;
    }
    // The URL as the request and its log carry it: without the user
    // information, which goes to the host of this authority only.
    const char* t = text.getString();
    m_url.appendN(t, u.authorityStart);
    m_url.append(t + u.authorityStart + u.userInfoLen);
    m_scheme.setString(u.scheme.c_str());
    m_host.setString(u.host.c_str());
    m_port = u.port;
    m_ssl = u.ssl;
    m_ipv6 = u.ipv6;
    m_login.setString(u.login.c_str());
    m_password.setString(u.password.c_str());
    std::fill(u.password.begin(), u.password.end(), '\0');
    m_path.setString(u.path.c_str());
    m_query.setString(u.query.c_str());
    m_fragment.setString(u.fragment.c_str());
    // Blanks and control bytes of the path and query would split or spoil
    // the request line: they travel as escapes.
    VornUrl::encodeBlanksAndControls(m_url);
    VornUrl::encodeBlanksAndControls(m_path);
    VornUrl::encodeBlanksAndControls(m_query);
    VornUrl::encodeBlanksAndControls(m_fragment);
    return true;
}

bool UrlObject::loadHttpUrlUtf8(const char* url, LogBase& log)
{
    if (!loadUrlUtf8(url, log))
        return false;
    if (m_scheme.getSize() != 0 && !m_scheme.equals("http") && !m_scheme.equals("https")) {
        log.LogError("An HTTP request takes an http or https URL only.");
        log.LogDataSb("scheme", m_scheme);
        clearUrlObj();
        return false;
    }
    if (m_port == 0) {
        log.LogError("The URL names port 0, which no connection can go to: no request is sent.");
        clearUrlObj();
        return false;
    }
    return true;
}
