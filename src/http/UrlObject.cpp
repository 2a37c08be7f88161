#include "http/UrlObject.h"

#include <cstring>
#include <strings.h>

#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"

namespace {

// The text between the scheme and the path or query (user information,
// host and port) holds no blank or control byte: escaped, the host would
// be cut at the '%' and the request go to another host.
bool authorityIsClean(const char* url)
{
    static const char* const kSchemes[] = {"http://", "https://", "file:///", "ftp://"};
    const char* p = url;
    for (const char* s : kSchemes) {
        size_t n = std::strlen(s);
        if (strncasecmp(p, s, n) == 0) {
            p += n;
            break;
        }
    }
    for (; *p && *p != '/' && *p != '?'; ++p) {
        if (VornUrl::isBlankOrControl((unsigned char)*p))
            return false;
    }
    return true;
}

}  // namespace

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
    m_url.setString(url);
    m_url.trim2();
    // A CR or LF inside would reach the request line, the Host field or a
    // proxy's CONNECT line and start a header line of its own.
    if (m_url.containsChar('\r') || m_url.containsChar('\n')) {
        log.LogError("The URL contains a CR or LF character.");
        log.LogError("Unable to parse URL");
        m_url.clear();
        return false;
    }
    if (!authorityIsClean(m_url.getString())) {
        log.LogError("The host part of the URL holds a blank or a control character.");
        log.LogError("Unable to parse URL");
        m_url.clear();
        return false;
    }
    // Blanks and control bytes of the path and query would split or spoil
    // the request line: they travel as escapes.
    VornUrl::encodeBlanksAndControls(m_url);
    if (!VornUrl::crackHttpUrl(m_url.getString(), m_host, m_port, m_login, m_password, m_path, m_query,
                               m_fragment, m_ipv6, nullptr)) {
        log.LogError("Unable to parse URL");
        VornUrl::logUrl(log, "url", m_url.getString());
        return false;
    }
    if (m_login.getSize() > 0 && m_password.getSize() > 0) {
        StringBuffer userInfo("//");
        userInfo.append(m_login);
        userInfo.appendChar(':');
        userInfo.append(m_password);
        userInfo.appendChar('@');
        m_url.replaceFirstOccurance(userInfo.getString(), "//");
    }
    if (m_port == 0)
        m_port = 80;
    m_ssl = m_url.beginsWithIgnoreCase("https");
    if (m_host.getSize() == 0) {
        log.LogError("No domain in URL");
        VornUrl::logUrl(log, "url", m_url.getString());
        return false;
    }
    if (m_path.getSize() == 0)
        m_path.setString("/");
    return true;
}
