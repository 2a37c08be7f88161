// ClsSpider: properties and public methods, each under the object lock.
#include <new>

#include "core/HashMap.h"
#include "core/Psdk.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"
#include "net/VornSocket.h"
#include "web/ClsSpider.h"
#include "xml/HtmlHelp.h"

// ---- properties ----

bool ClsSpider::get_AvoidHttps()
{
    CritSecExitor lock(this);
    return m_avoidHttps;
}

void ClsSpider::put_AvoidHttps(bool b)
{
    CritSecExitor lock(this);
    m_avoidHttps = b;
}

void ClsSpider::get_CacheDir(XString& out)
{
    CritSecExitor lock(this);
    if (!GetCacheRoot(0, out))
        out.clear();
}

void ClsSpider::put_CacheDir(XString& dir)
{
    CritSecExitor lock(this);
    SetCacheDir(dir);
}

bool ClsSpider::get_ChopAtQuery()
{
    CritSecExitor lock(this);
    return m_chopAtQuery;
}

void ClsSpider::put_ChopAtQuery(bool b)
{
    CritSecExitor lock(this);
    m_chopAtQuery = b;
}

void ClsSpider::get_Domain(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_domain.getString());
}

bool ClsSpider::get_LastFromCache()
{
    CritSecExitor lock(this);
    return get_LastWasCacheHit();
}

void ClsSpider::get_LastHtml(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_lastHtml);
}

void ClsSpider::get_LastHtmlDescription(XString& out)
{
    CritSecExitor lock(this);
    HtmlHelp::GetDescriptionX(m_lastHtml, out);
    out.trim2();
}

void ClsSpider::get_LastHtmlKeywords(XString& out)
{
    CritSecExitor lock(this);
    HtmlHelp::GetKeywordsX(m_lastHtml, out);
    out.trim2();
}

void ClsSpider::get_LastHtmlTitle(XString& out)
{
    CritSecExitor lock(this);
    HtmlHelp::GetTitleX(m_lastHtml, out);
}

void ClsSpider::get_LastModDate(VornSysTime& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "LastModDate");
    // An HTTP date; empty or not a date gives the cleared value (all zero).
    out.clear();
    DateParser dp;
    dp.parseHttpDate(m_lastModDateStr.getUtf8(), out, m_log);
}

void ClsSpider::get_LastModDateStr(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_lastModDateStr);
}

void ClsSpider::get_LastUrl(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_lastUrl);
}

int ClsSpider::get_NumAvoidPatterns()
{
    CritSecExitor lock(this);
    return m_avoidPatterns.getSize();
}

int ClsSpider::get_NumFailed()
{
    CritSecExitor lock(this);
    return m_failed.getSize();
}

int ClsSpider::get_NumOutboundLinks()
{
    CritSecExitor lock(this);
    return m_outbound.getSize();
}

int ClsSpider::get_NumSpidered()
{
    CritSecExitor lock(this);
    return m_spidered.getSize();
}

int ClsSpider::get_NumUnspidered()
{
    CritSecExitor lock(this);
    return m_unspidered.getSize();
}

bool ClsSpider::get_UseRobotsText()
{
    CritSecExitor lock(this);
    return m_useRobotsText;
}

void ClsSpider::put_UseRobotsText(bool b)
{
    CritSecExitor lock(this);
    m_useRobotsText = b;
}

int ClsSpider::get_WindDownCount()
{
    CritSecExitor lock(this);
    return m_windDownCount;
}

void ClsSpider::put_WindDownCount(int n)
{
    CritSecExitor lock(this);
    m_windDownCount = n;
}

// ---- methods ----

void ClsSpider::AddAvoidOutboundLinkPattern(XString& pattern)
{
    CritSecExitor lock(this);
    m_avoidOutboundPatterns.appendString(pattern.getUtf8());
}

void ClsSpider::AddAvoidPattern(XString& pattern)
{
    CritSecExitor lock(this);
    m_avoidPatterns.appendString(pattern.getUtf8());
}

void ClsSpider::AddMustMatchPattern(XString& pattern)
{
    CritSecExitor lock(this);
    m_mustMatchPatterns.appendString(pattern.getUtf8());
}

void ClsSpider::AddUnspidered(XString& url)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AddUnspidered");
    VornUrl::logUrl(m_log, "url", url.getUtf8());
    logSuccessFailure(_addUnspidered(url));
}

bool ClsSpider::CanonicalizeUrl(XString& url, XString& out)
{
    CritSecExitor lock(this);
    StringBuffer result;
    VornSocket::canonicalize2(url.getAnsi(), result);
    out.setFromAnsi(result.getString());
    return true;
}

void ClsSpider::ClearFailedUrls()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ClearFailedUrls");
    m_failed.removeAllObjects();
}

void ClsSpider::ClearOutboundLinks()
{
    CritSecExitor lock(this);
    m_outbound.removeAllObjects();
}

void ClsSpider::ClearSpideredUrls()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "ClearSpideredUrls");
    m_spidered.removeAllObjects();
}

bool ClsSpider::CrawlNext(ProgressEvent* pev)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "CrawlNext");
    bool ok = _crawl(0, pev, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSpider::Crawl(int index, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Crawl");
    m_log.LogDataLong("index", index);
    bool ok = _crawl(index, pev, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSpider::FetchRobotsText(XString& out, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "FetchRobotsText");
    bool ok = _fetchRobotsText(out, nullptr, pev, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsSpider::getFromList(const ExtPtrArraySb& list, int index, XString& out)
{
    out.clear();
    const char* s = list.strAt(index);
    if (index < 0 || index >= list.getSize() || !s)
        return false;
    return out.setFromUtf8(s);
}

bool ClsSpider::GetAvoidPattern(int index, XString& out)
{
    CritSecExitor lock(this);
    return getFromList(m_avoidPatterns, index, out);
}

bool ClsSpider::GetBaseDomain(XString& host, XString& out)
{
    CritSecExitor lock(this);
    StringBuffer in(host.getAnsi()), base;
    VornUrl::GetDomainBase(in, base);
    out.setFromAnsi(base.getString());
    return true;
}

bool ClsSpider::GetFailedUrl(int index, XString& out)
{
    CritSecExitor lock(this);
    return getFromList(m_failed, index, out);
}

bool ClsSpider::GetOutboundLink(int index, XString& out)
{
    CritSecExitor lock(this);
    return getFromList(m_outbound, index, out);
}

bool ClsSpider::GetSpideredUrl(int index, XString& out)
{
    CritSecExitor lock(this);
    return getFromList(m_spidered, index, out);
}

bool ClsSpider::GetUnspideredUrl(int index, XString& out)
{
    CritSecExitor lock(this);
    return getFromList(m_unspidered, index, out);
}

bool ClsSpider::GetUrlDomain(XString& url, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer host;
    VornUrl::getHttpUrlHostname(url.getAnsi(), host);
    out.setFromAnsi(host.getString());
    return host.getSize() > 0;
}

void ClsSpider::Initialize(XString& domainOrUrl)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Initialize");
    VornUrl::logUrl(m_log, "domain", domainOrUrl.getUtf8());
    if (domainOrUrl.getUtf8Sb().beginsWithIgnoreCase("http")) {
        StringBuffer host;
        VornUrl::getHttpUrlHostname(domainOrUrl.getUtf8(), host);
        XString d;
        d.setFromUtf8(host.getString());
        _resetAll(d, false, false, false);
        _addUnspidered(domainOrUrl);
    } else {
        _resetAll(domainOrUrl, false, false, false);
    }
}

bool ClsSpider::RecrawlLast(ProgressEvent* pev)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "RecrawlLast");
    if (m_lastUrl.isEmpty()) {
        m_log.LogError("No URL to re-crawl");
        return false;
    }
    XString url;
    url.copyFromX(m_lastUrl);
    _addUnspidered(url);
    bool ok = _crawl(m_unspidered.getSize() - 1, pev, m_log);
    logSuccessFailure(ok);
    return ok;
}

void ClsSpider::SkipUnspidered(int index)
{
    CritSecExitor lock(this);
    if (index < 0 || index >= m_unspidered.getSize())
        return;
    delete m_unspidered.removeAt(index);
}

void ClsSpider::SleepMs(int ms)
{
    Psdk::sleepMs(ms);
}

bool ClsSpider::ResetAll(XString& domain, bool clearAvoid, bool clearMustMatch, bool clearAvoidOutbound)
{
    CritSecExitor lock(this);
    return _resetAll(domain, clearAvoid, clearMustMatch, clearAvoidOutbound);
}

bool ClsSpider::AddOutboundVisited(XString& url)
{
    CritSecExitor lock(this);
    if (m_outboundVisited && !m_outboundVisited->hashContains(url.getUtf8()))
        m_outboundVisited->hashAddKey(url.getUtf8());
    return true;
}

bool ClsSpider::IsOutboundVisited(XString& url)
{
    CritSecExitor lock(this);
    return m_outboundVisited && m_outboundVisited->hashContains(url.getUtf8());
}

void ClsSpider::ImpersonateIE()
{
    CritSecExitor lock(this);
    setMimic(false, true);
}
