// The web crawler: one site, one page per crawl step, breadth-first. A step
// takes the first queued URL, fetches it with the object's own HTTP settings
// (the disk cache included once CacheDir is set), and sorts the href values
// of the page's anchor tags into dropped, queued (inside the site) and
// outbound links, by robots.txt, three wildcard pattern lists, a fixed avoid
// list and the inside/outside test.
//
// A URL is inside the site when its host (after any user information, before
// the port) equals the domain or ends with "." and the domain, ignoring
// case; the host is read the way the HTTP engine reads it for the request,
// so a user-information or backslash trick cannot make an outside URL count
// as inside.
#pragma once

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "http/_clsHttp.h"

class HashMap;
class LogBase;
class ProgressEvent;

class ClsSpider : public _clsHttp {
public:
    static constexpr int kSeenSetBuckets = 19997;
    static constexpr int kPageSetBuckets = 521;

    ClsSpider();
    ~ClsSpider() override;
    ClsSpider(const ClsSpider&) = delete;
    ClsSpider& operator=(const ClsSpider&) = delete;

    // One reference; null when memory is exhausted.
    static ClsSpider* createNewCls();
    // Empties the seven URL and pattern lists.
    void dotNetDispose() override;
    // Sets the User-Agent field and turns both browser-mimic switches off.
    void put_UserAgent(XString& ua) override;

    // ---- properties ----
    bool get_AvoidHttps();
    void put_AvoidHttps(bool b);
    void get_CacheDir(XString& out);
    void put_CacheDir(XString& dir);
    bool get_ChopAtQuery();
    void put_ChopAtQuery(bool b);
    void get_Domain(XString& out);
    bool get_LastFromCache();
    void get_LastHtml(XString& out);
    void get_LastHtmlDescription(XString& out);
    void get_LastHtmlKeywords(XString& out);
    void get_LastHtmlTitle(XString& out);
    // LastModDateStr read as an RFC 822 date.
    void get_LastModDate(VornSysTime& out);
    void get_LastModDateStr(XString& out);
    void get_LastUrl(XString& out);
    int get_NumAvoidPatterns();
    int get_NumFailed();
    int get_NumOutboundLinks();
    int get_NumSpidered();
    int get_NumUnspidered();
    bool get_UseRobotsText();
    void put_UseRobotsText(bool b);
    int get_WindDownCount();
    void put_WindDownCount(int n);

    // ---- public methods ----
    void AddAvoidOutboundLinkPattern(XString& pattern);
    void AddAvoidPattern(XString& pattern);
    void AddMustMatchPattern(XString& pattern);
    void AddUnspidered(XString& url);
    bool CanonicalizeUrl(XString& url, XString& out);
    void ClearFailedUrls();
    void ClearOutboundLinks();
    void ClearSpideredUrls();
    bool CrawlNext(ProgressEvent* pev);
    bool Crawl(int index, ProgressEvent* pev);
    bool FetchRobotsText(XString& out, ProgressEvent* pev);
    bool GetAvoidPattern(int index, XString& out);
    bool GetBaseDomain(XString& host, XString& out);
    bool GetFailedUrl(int index, XString& out);
    bool GetOutboundLink(int index, XString& out);
    bool GetSpideredUrl(int index, XString& out);
    bool GetUnspideredUrl(int index, XString& out);
    bool GetUrlDomain(XString& url, XString& out);
    void Initialize(XString& domainOrUrl);
    bool RecrawlLast(ProgressEvent* pev);
    void SkipUnspidered(int index);
    void SleepMs(int ms);
    bool ResetAll(XString& domain, bool clearAvoid, bool clearMustMatch, bool clearAvoidOutbound);
    bool AddOutboundVisited(XString& url);
    bool IsOutboundVisited(XString& url);
    void ImpersonateIE();

    // ---- crawl rules (pure tests over the crawler state) ----
    bool isOutsideUrl(const char* url);
    // The inside test of one host text against a domain (both as given).
    static bool hostIsInside(const char* host, const char* domain);
    bool isExcludedByRobotsTxt(StringBuffer& url, ProgressEvent* pev);
    bool isExcludedByAvoidPatterns(StringBuffer& url);
    bool isExcludedByAvoidOutPatterns(const char* url);
    bool isIncludedByMustMatchPatterns(StringBuffer& url);
    static bool isGenericAvoid(const char* link);
    // True when the link names a scheme of its own other than http or https
    // (file:, gopher:, data:, ...): such a link is never fetched or queued.
    static bool hasOtherScheme(const char* link);
    static void rewriteUrl(StringBuffer& link);
    static void removeHtml(StringBuffer& text);
    // Whether robots text (as a site serves it) excludes the path for the
    // agent; the reader behind isExcludedByRobotsTxt.
    static bool robotsExcludes(const char* robotsText, const char* urlPath, const char* userAgent);

    // ---- one page's links (the crawl step's own; also for the fuzz target) ----
    // Appends the page's distinct href values of anchor tags, pre-filtered.
    void collectHyperlinks2(const StringBuffer& text, ExtPtrArraySb& out, LogBase& log);
    // Gives every link its fate: dropped, queued or recorded as outbound;
    // the links taken over leave the list.
    void processUrls(bool addNew, StringBuffer& pageUrl, ExtPtrArraySb& links, ProgressEvent* pev, LogBase& log);

private:
    bool _crawl(int index, ProgressEvent* pev, LogBase& log);
    void processPage(StringBuffer& pageUrl, const StringBuffer& text, ProgressEvent* pev, LogBase& log);
    bool getFullUrl(StringBuffer& link, StringBuffer& pageUrl);
    bool _addUnspidered(XString& url);
    bool _resetAll(XString& domain, bool clearAvoid, bool clearMustMatch, bool clearAvoidOutbound);
    // robots.txt of the site as the page at url (or, without one, the next
    // page to crawl) is served: over https for an https page, for the rules
    // belong to the scheme and authority they are served from.
    bool _fetchRobotsText(XString& out, const char* url, ProgressEvent* pev, LogBase& log);
    bool fetchPage(XString& url, XString& out, ProgressEvent* pev, LogBase& log);
    static bool matchesAny(const ExtPtrArraySb& patterns, const char* url);
    static bool getFromList(const ExtPtrArraySb& list, int index, XString& out);
    void addSeen(const char* url);
    // The domain's host and its port (0 when the domain names none).
    void domainParts(StringBuffer& host, int& port);
    bool hostInSite(const char* host);
    void setMimic(bool firefox, bool ie);

    StringBuffer m_domain;
    ExtPtrArraySb m_unspidered;
    ExtPtrArraySb m_spidered;
    ExtPtrArraySb m_failed;
    ExtPtrArraySb m_outbound;
    ExtPtrArraySb m_avoidPatterns;
    ExtPtrArraySb m_avoidOutboundPatterns;
    ExtPtrArraySb m_mustMatchPatterns;
    HashMap* m_seen;
    HashMap* m_outboundVisited;
    XString m_robotsText;
    bool m_robotsFetched;
    bool m_useRobotsText;
    int m_windDownCount;
    bool m_chopAtQuery;
    bool m_avoidHttps;
    XString m_lastUrl;
    XString m_lastHtml;
    XString m_lastModDateStr;
    // Set while the mixin's mimic switches write the User-Agent field.
    bool m_settingMimic;
};
