// ClsSpider: the crawl rules — robots.txt, inside or outside the site, the
// pattern lists, the fixed avoid list and the redirect-link rewrite.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "core/DataBuffer.h"
#include "core/vnHelpers.h"
#include "encoding/UrlEncode.h"
#include "frame/LogBase.h"
#include "http/UrlObject.h"
#include "http/VornUrl.h"
#include "web/ClsSpider.h"

namespace {

// Host words of search and advertising services whose links lead nowhere a
// crawl of one site wants to go.
const char* const kAvoidHostWords[] = {"adserver", "adclick", "pagead", "ads.example.net"};
const char* const kAvoidExtensions[] = {".zip", ".exe", ".jpg", ".gif", ".jar", ".msi",
                                        ".doc", ".pdf", ".cab", ".psd", ".eps"};
// Redirect services that carry their target after "/*".
const char* const kRedirectPrefixes[] = {"http://clickthru.redirect.example/", "http://rd.redirect.example/"};

bool beginsNoCase(const char* s, const char* prefix)
{
    return strncasecmp(s, prefix, std::strlen(prefix)) == 0;
}

const char* findNoCase(const char* s, const char* what)
{
    size_t n = std::strlen(what);
    for (const char* p = s; *p; ++p) {
        if (strncasecmp(p, what, n) == 0)
            return p;
    }
    return nullptr;
}

void urlDecodeInto(const char* text, StringBuffer& out)
{
    StringBuffer in(text);
    DataBuffer db;
    UrlEncode::urlDecode(in, db);
    out.clear();
    out.appendN(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

}  // namespace

// ---- robots.txt ----

bool ClsSpider::_fetchRobotsText(XString& out, const char* pageUrl, ProgressEvent* pev, LogBase& log)
{
    out.clear();
    if (m_robotsFetched) {
        log.LogInfo("Returning cached-in-memory robots.txt");
        out.copyFromX(m_robotsText);
        return !out.isEmpty();
    }
    m_robotsFetched = true;
    m_robotsText.clear();
    if (!pageUrl)
        pageUrl = m_unspidered.strAt(0);
    XString url;
    url.appendUtf8(pageUrl && strncasecmp(pageUrl, "https:", 6) == 0 ? "https://" : "http://");
    url.appendUtf8(m_domain.getString());
    url.appendUtf8("/robots.txt");
    VornUrl::logUrl(log, "robotsUrl", url.getUtf8());
    // robots.txt never comes from or goes into the disk cache.
    bool fetchFromCache = get_FetchFromCache();
    bool updateCache = get_UpdateCache();
    put_FetchFromCache(false);
    put_UpdateCache(false);
    bool ok = fetchPage(url, m_robotsText, pev, log);
    put_FetchFromCache(fetchFromCache);
    put_UpdateCache(updateCache);
    if (ok) {
        out.copyFromX(m_robotsText);
        log.LogInfo("Fetched robots.txt");
    } else {
        m_robotsText.clear();
        log.LogInfo("No robots.txt found");
    }
    return ok;
}

bool ClsSpider::robotsExcludes(const char* robotsText, const char* urlPath, const char* userAgent)
{
    StringBuffer text(robotsText ? robotsText : "");
    text.trim2();
    if (text.getSize() == 0)
        return false;
    StringBuffer path(urlPath ? urlPath : "");
    path.toLowerCase();
    StringBuffer agent("*");
    ExtPtrArraySb lines;
    lines.m_ownsObjects = true;
    text.split(lines, '\n', false, false);
    for (int i = 0; i < lines.getSize(); ++i) {
        StringBuffer line(lines.strAt(i));
        line.chopAtFirstChar('#');
        line.trim2();
        if (line.getSize() == 0)
            continue;
        const char* colon = std::strchr(line.getString(), ':');
        if (line.containsSubstringNoCase("user-agent:")) {
            agent.setString(colon ? colon + 1 : "");
            agent.trim2();
            continue;
        }
        bool applies = agent.equals("*") || agent.equalsIgnoreCase(userAgent ? userAgent : "");
        if (!applies || !line.containsSubstringNoCase("disallow:"))
            continue;
        StringBuffer rule(colon ? colon + 1 : "");
        rule.trim2();
        rule.toLowerCase();
        if (rule.getSize() > 0 && path.beginsWith(rule.getString()))
            return true;
    }
    return false;
}

bool ClsSpider::isExcludedByRobotsTxt(StringBuffer& url, ProgressEvent* pev)
{
    if (!m_robotsFetched) {
        XString unused;
        _fetchRobotsText(unused, url.getString(), pev, m_log);
    }
    StringBuffer path;
    VornUrl::getHttpUrlPath(url.getString(), path);
    XString agent;
    get_UserAgent(agent);
    return robotsExcludes(m_robotsText.getUtf8(), path.getString(), agent.getAnsi());
}

// ---- inside or outside ----

bool ClsSpider::hostIsInside(const char* host, const char* domain)
{
    size_t h = std::strlen(host), d = std::strlen(domain);
    if (d == 0 || h < d)
        return false;
    if (strcasecmp(host + (h - d), domain) != 0)
        return false;
    return h == d || host[h - d - 1] == '.';
}

void ClsSpider::domainParts(StringBuffer& host, int& port)
{
    // A domain given as host:port also names the port of the site.
    host.setString(m_domain);
    port = 0;
    const char* text = host.getString();
    const char* colon = std::strchr(text, ':');
    if (colon && colon == std::strrchr(text, ':') && colon[1] &&
        std::strspn(colon + 1, "0123456789") == std::strlen(colon + 1)) {
        port = std::atoi(colon + 1);
        host.shorten((unsigned)std::strlen(colon));
    }
}

bool ClsSpider::isOutsideUrl(const char* url)
{
    if (!url || !beginsNoCase(url, "http"))
        return false;
    // Without a domain every URL counts as part of the site.
    if (m_domain.getSize() == 0)
        return false;
    StringBuffer domain;
    int domainPort = 0;
    domainParts(domain, domainPort);
    // The host the HTTP engine connects to, read by the library's one URL
    // parser: a URL it refuses is never the site's.
    LogNull quiet;
    UrlObject u;
    if (!u.loadUrlUtf8(url, quiet))
        return true;
    if (!hostIsInside(u.m_host.getString(), domain.getString()))
        return true;
    if (domainPort != 0 && u.m_port != domainPort)
        return true;
    return false;
}

bool ClsSpider::hostInSite(const char* host)
{
    if (m_domain.getSize() == 0)
        return true;
    StringBuffer domain;
    int port = 0;
    domainParts(domain, port);
    return hostIsInside(host, domain.getString());
}

// ---- pattern lists ----

bool ClsSpider::matchesAny(const ExtPtrArraySb& patterns, const char* url)
{
    for (int i = 0; i < patterns.getSize(); ++i) {
        if (wildcardMatch(url, patterns.strAt(i), false))
            return true;
    }
    return false;
}

bool ClsSpider::isExcludedByAvoidPatterns(StringBuffer& url)
{
    return matchesAny(m_avoidPatterns, url.getString());
}

bool ClsSpider::isExcludedByAvoidOutPatterns(const char* url)
{
    return matchesAny(m_avoidOutboundPatterns, url ? url : "");
}

bool ClsSpider::isIncludedByMustMatchPatterns(StringBuffer& url)
{
    return m_mustMatchPatterns.getSize() == 0 || matchesAny(m_mustMatchPatterns, url.getString());
}

bool ClsSpider::isGenericAvoid(const char* link)
{
    if (!link)
        return false;
    if (beginsNoCase(link, "mailto:") || beginsNoCase(link, "ftp:") || beginsNoCase(link, "javascript"))
        return true;
    for (const char* w : kAvoidHostWords) {
        if (findNoCase(link, w))
            return true;
    }
    size_t n = std::strlen(link);
    for (const char* ext : kAvoidExtensions) {
        // The first occurrence must be the link's end: 'a.zip.zip' is kept.
        const char* at = findNoCase(link, ext);
        if (at && (size_t)(at - link) + std::strlen(ext) == n)
            return true;
    }
    return false;
}

bool ClsSpider::hasOtherScheme(const char* link)
{
    if (!link)
        return false;
    // A scheme is a letter, then letters, digits, '+', '-' or '.', ending in
    // ':' before any '/', '?' or '#'; without one the link is relative.
    const char* p = link;
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
        ++p;
    if (!((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z')))
        return false;
    const char* q = p + 1;
    while ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || (*q >= '0' && *q <= '9') || *q == '+' ||
           *q == '-' || *q == '.')
        ++q;
    if (*q != ':')
        return false;
    const size_t n = (size_t)(q - p);
    return !((n == 4 && beginsNoCase(p, "http")) || (n == 5 && beginsNoCase(p, "https")));
}

void ClsSpider::rewriteUrl(StringBuffer& link)
{
    for (const char* prefix : kRedirectPrefixes) {
        if (link.beginsWith(prefix)) {
            const char* star = std::strstr(link.getString(), "/*");
            if (star) {
                StringBuffer target;
                urlDecodeInto(star + 2, target);
                link.setString(target);
            }
            return;
        }
    }
    if (link.beginsWith("/redir.php?")) {
        const char* at = std::strstr(link.getString(), "url=");
        if (at) {
            StringBuffer target;
            urlDecodeInto(at + 4, target);
            link.setString(target);
        }
    }
}

void ClsSpider::removeHtml(StringBuffer& text)
{
    StringBuffer out;
    const char* p = text.getString();
    while (*p) {
        if (*p == '<') {
            const char* close = std::strchr(p, '>');
            if (!close)
                break;
            p = close + 1;
            continue;
        }
        out.appendChar(*p++);
    }
    text.setString(out);
}
