// ClsSpider: the crawl step, link collection and triage, queueing and reset.
#include "web/ClsSpider.h"

#include <new>

#include "core/HashMap.h"
#include "core/ParseEngine.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "http/VornUrl.h"
#include "xml/HtmlHelp.h"

ClsSpider::ClsSpider()
    : m_seen(HashMap::createNewObject(kSeenSetBuckets)),
      m_outboundVisited(HashMap::createNewObject(kSeenSetBuckets)),
      m_robotsFetched(false),
      m_useRobotsText(true),
      m_windDownCount(0),
      m_chopAtQuery(false),
      m_avoidHttps(false),
      m_settingMimic(false)
{
    for (ExtPtrArraySb* l : {&m_unspidered, &m_spidered, &m_failed, &m_outbound, &m_avoidPatterns,
                             &m_avoidOutboundPatterns, &m_mustMatchPatterns})
        l->m_ownsObjects = true;
    put_ReadTimeout(10);
    put_ConnectTimeout(10);
    setMimic(true, false);
    put_FollowRedirects(true);
    put_MaxResponseSize(300000);
    put_UpdateCache(true);
    put_FetchFromCache(true);
    put_MaxUrlLen(300);
}

ClsSpider::~ClsSpider()
{
    delete m_seen;
    delete m_outboundVisited;
}

ClsSpider* ClsSpider::createNewCls()
{
    ClsSpider* s = new (std::nothrow) ClsSpider();
    if (s && (!s->m_seen || !s->m_outboundVisited)) {
        s->decRefCount();
        return nullptr;
    }
    return s;
}

void ClsSpider::dotNetDispose()
{
    CritSecExitor lock(this);
    for (ExtPtrArraySb* l : {&m_unspidered, &m_spidered, &m_failed, &m_outbound, &m_avoidPatterns,
                             &m_avoidOutboundPatterns, &m_mustMatchPatterns})
        l->removeAllObjects();
}

void ClsSpider::setMimic(bool firefox, bool ie)
{
    // The mixin's switches write the User-Agent through the virtual setter,
    // which must not turn them straight off again.
    m_settingMimic = true;
    put_MimicFireFox(firefox);
    put_MimicIE(ie);
    m_settingMimic = false;
}

void ClsSpider::put_UserAgent(XString& ua)
{
    CritSecExitor lock(this);
    _clsHttp::put_UserAgent(ua);
    if (!m_settingMimic) {
        put_MimicFireFox(false);
        put_MimicIE(false);
    }
}

void ClsSpider::addSeen(const char* url)
{
    if (m_seen && !m_seen->hashContains(url))
        m_seen->hashAddKey(url);
}

// ---- queueing and reset ----

bool ClsSpider::_addUnspidered(XString& url)
{
    // Only http and https pages are crawled.
    if (hasOtherScheme(url.getUtf8()))
        return false;
    if (m_domain.getSize() == 0)
        VornUrl::getHttpUrlHostname(url.getUtf8(), m_domain);
    StringBuffer host;
    VornUrl::getHttpUrlHostname(url.getUtf8(), host);
    host.trim2();
    // An absolute URL whose host is not the site's is refused.
    if (host.getSize() > 0 && (!hostInSite(host.getString()) || isOutsideUrl(url.getUtf8())))
        return false;
    if (!m_unspidered.appendString(url.getUtf8()))
        return false;
    addSeen(url.getUtf8());
    return true;
}

bool ClsSpider::_resetAll(XString& domain, bool clearAvoid, bool clearMustMatch, bool clearAvoidOutbound)
{
    m_domain.setString(domain.getUtf8());
    if (clearMustMatch)
        m_mustMatchPatterns.removeAllObjects();
    if (clearAvoid)
        m_avoidPatterns.removeAllObjects();
    if (clearAvoidOutbound)
        m_avoidOutboundPatterns.removeAllObjects();
    m_outbound.removeAllObjects();
    m_spidered.removeAllObjects();
    m_unspidered.removeAllObjects();
    m_failed.removeAllObjects();
    HashMap* seen = HashMap::createNewObject(kSeenSetBuckets);
    HashMap* visited = HashMap::createNewObject(kSeenSetBuckets);
    if (seen) {
        delete m_seen;
        m_seen = seen;
    } else if (m_seen) {
        m_seen->hashClear();
    }
    if (visited) {
        delete m_outboundVisited;
        m_outboundVisited = visited;
    } else if (m_outboundVisited) {
        m_outboundVisited->hashClear();
    }
    m_robotsFetched = false;
    return true;
}

// ---- the crawl step ----

bool ClsSpider::fetchPage(XString& url, XString& out, ProgressEvent* pev, LogBase& log)
{
    ProgressMonitorPtr pmp(pev, (uint32_t)get_HeartbeatMs(), (uint32_t)get_PercentDoneScale(), 0);
    return quickRequestStr("GET", url, out, pmp.getPm(), log);
}

bool ClsSpider::_crawl(int index, ProgressEvent* pev, LogBase& log)
{
    LogContextExitor ctx(log, "_crawl");
    m_lastHtml.clear();
    if (m_useRobotsText && !m_robotsFetched) {
        XString unused;
        _fetchRobotsText(unused, m_unspidered.strAt(index), pev, log);
    }
    m_lastUrl.clear();
    for (;;) {
        if (index < 0 || index >= m_unspidered.getSize()) {
            log.LogError("No unspidered URLs remaining.");
            return false;
        }
        StringBuffer* url = static_cast<StringBuffer*>(m_unspidered.removeAt(index));
        if (!url)
            continue;
        m_lastUrl.setFromUtf8(url->getString());
        m_lastModDateStr.clear();
        VornUrl::logUrl(log, "url", url->getString());
        XString xurl, body;
        xurl.setFromUtf8(url->getString());
        if (!fetchPage(xurl, body, pev, log)) {
            m_failed.appendSb(url);
            continue;
        }
        StringBuffer lastMod;
        m_result.m_responseHeader.getHeaderFieldUtf8("Last-Modified", lastMod);
        lastMod.trim2();
        m_lastModDateStr.setFromUtf8(lastMod.getString());
        m_spidered.appendSb(url);
        bool processLinks = true;
        if (get_WasRedirected()) {
            XString finalUrl;
            get_FinalRedirectUrl(finalUrl);
            if (isOutsideUrl(finalUrl.getUtf8())) {
                if (!isExcludedByAvoidOutPatterns(finalUrl.getUtf8()))
                    m_outbound.appendString(finalUrl.getUtf8());
                processLinks = false;
            }
        }
        if (processLinks) {
            StringBuffer pageUrl(url->getString());
            processPage(pageUrl, body.getUtf8Sb(), pev, log);
        }
        m_lastHtml.copyFromX(body);
        return true;
    }
}

void ClsSpider::processPage(StringBuffer& pageUrl, const StringBuffer& text, ProgressEvent* pev, LogBase& log)
{
    LogContextExitor ctx(log, "processPage");
    bool addNew = m_windDownCount == 0 || m_spidered.getSize() <= m_windDownCount;
    ExtPtrArraySb links;
    links.m_ownsObjects = true;
    collectHyperlinks2(text, links, log);
    processUrls(addNew, pageUrl, links, pev, log);
}

void ClsSpider::collectHyperlinks2(const StringBuffer& text, ExtPtrArraySb& out, LogBase& log)
{
    LogContextExitor ctx(log, "collectHyperlinks");
    bool verbose = log.m_verbose;
    HashMap* pageSet = HashMap::createNewObject(kPageSetBuckets);
    if (!pageSet)
        return;
    ParseEngine pe(text.getString());
    while (pe.seek("<a ")) {
        StringBuffer tag;
        pe.captureToEndOfHtmlTag('>', tag);
        bool lastTag = pe.atEnd();
        if (!lastTag) {
            pe.m_cursor += 1;  // past the '>'
            pe.seekAndSkip("</a>");
        }
        StringBuffer clean, link;
        HtmlHelp::cleanHtmlTag(tag.getString(), clean, nullptr);
        HtmlHelp::getAttributeValue(clean.getString(), "href", link);
        if (link.getSize() == 0 || link.charAt(0) == '#') {
            if (lastTag)
                break;
            continue;
        }
        if (verbose)
            VornUrl::logUrl(log, "href_url", link.getString());
        bool skip = false;
        if (isExcludedByAvoidPatterns(link)) {
            if (verbose)
                log.LogInfo("Excluded by avoid pattern.");
            skip = true;
        } else if (!isIncludedByMustMatchPatterns(link)) {
            if (verbose)
                log.LogInfo("Excluded by must-match pattern.");
            skip = true;
        } else if (link.containsSubstringNoCase("ftp:")) {
            if (verbose)
                log.LogInfo("Skipping FTP links.");
            skip = true;
        }
        if (!skip) {
            link.chopAtFirstChar('#');
            if (m_chopAtQuery)
                link.chopAtFirstChar('?');
            if (m_avoidHttps && link.containsSubstringNoCase("https:")) {
                if (verbose)
                    log.LogInfo("Skipping because of AvoidHttps property.");
                skip = true;
            }
        }
        if (!skip) {
            link.trim2();
            skip = link.getSize() == 0;
        }
        if (!skip) {
            rewriteUrl(link);
            if (verbose)
                VornUrl::logUrl(log, "finalUrl", link.getString());
            if (pageSet->hashContainsSb(link)) {
                if (verbose)
                    log.LogInfo("URL already in hashmap.");
            } else {
                if (verbose)
                    log.LogInfo("Adding URL to hashmap.");
                pageSet->hashAddKey(link.getString());
                out.appendString(link.getString());
            }
        }
        if (lastTag)
            break;
    }
    delete pageSet;
}

bool ClsSpider::getFullUrl(StringBuffer& link, StringBuffer& pageUrl)
{
    if (link.beginsWithIgnoreCase("http:") || link.beginsWithIgnoreCase("https:"))
        return true;
    LogNull quiet;
    StringBuffer full;
    VornUrl::CombineUrl(pageUrl, link, full, quiet);
    link.setString(full);
    return true;
}

void ClsSpider::processUrls(bool addNew, StringBuffer& pageUrl, ExtPtrArraySb& links, ProgressEvent*, LogBase& log)
{
    LogContextExitor ctx(log, "processUrls");
    bool verbose = log.m_verbose;
    log.LogDataLong("bAddNewUnspidered", addNew ? 1 : 0);
    auto note = [&](const char* msg) {
        if (verbose)
            log.LogInfo(msg);
    };
    for (int i = 0; i < links.getSize(); ++i) {
        StringBuffer* url = links.sbAt(i);
        if (!url || url->getSize() == 0 || url->charAt(0) == '#')
            continue;
        if (verbose) {
            log.LogInfo("------------------");
            VornUrl::logUrl(log, "url", url->getString());
        }
        if (isGenericAvoid(url->getString())) {
            note("Skipping this URL..");
            continue;
        }
        if (hasOtherScheme(url->getString())) {
            note("Not an http or https URL.");
            continue;
        }
        getFullUrl(*url, pageUrl);
        if (verbose)
            VornUrl::logUrl(log, "fullUrl", url->getString());
        if (isExcludedByAvoidPatterns(*url)) {
            note("Excluded by avoid pattern.");
            continue;
        }
        if (!isIncludedByMustMatchPatterns(*url)) {
            note("Excluded by must-match pattern.");
            continue;
        }
        url->chopAtFirstChar('#');
        if (m_seen && m_seen->hashContainsSb(*url)) {
            note("Already visited. Skipping...");
            continue;
        }
        addSeen(url->getString());
        url->minimizeMemoryUsage();
        if (isOutsideUrl(url->getString())) {
            note("This is an 'outside' URL.");
            if (isExcludedByAvoidOutPatterns(url->getString())) {
                note("Excluded by avoid-out pattern");
                continue;
            }
            note("Adding to outside URLs list.");
            m_outbound.appendSb(static_cast<StringBuffer*>(links.removeAt(i)));
            --i;
            continue;
        }
        if (m_useRobotsText && isExcludedByRobotsTxt(*url, nullptr)) {
            note("Excluded by robots.txt");
            continue;
        }
        if (!addNew)
            continue;
        StringBuffer twin(*url);
        bool hadWww = twin.containsSubstring("//www.");
        if (hadWww)
            twin.replaceFirstOccurance("//www.", "//");
        else
            twin.replaceFirstOccurance("//", "//www.");
        if (m_seen && m_seen->hashContainsSb(twin)) {
            note(hadWww ? "URL already visited (1)" : "URL already visited (2)");
            continue;
        }
        if (verbose) {
            VornUrl::logUrl(log, "urlToAdd", url->getString());
            log.LogInfo("Adding to unspidered list.");
        }
        m_unspidered.appendSb(static_cast<StringBuffer*>(links.removeAt(i)));
        --i;
    }
}
