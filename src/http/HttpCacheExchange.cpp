/*
 * Decides for one HTTP exchange whether a stored response can answer the request, and keeps the
 * disk cache in step with what the origin replies. The request's fields, set by setRequest, select
 * a variant of the URL's record in lookup, which weighs its age against its lifetime and picks an
 * answer, a validation or a plain trip to the origin. After the reply, afterResponse invalidates,
 * refreshes, removes or stores, and serve turns the chosen variant into a result. These steps
 * share one in-memory record and the index of the selected variant, so setRequest must come before
 * lookup, and requestSent and responseArrived before afterResponse. The tee at the end copies a
 * body while passing it on.
 */
#include "http/HttpCacheExchange.h"

#include <algorithm>
#include <cstring>

#include "frame/LogBase.h"
#include "http/HttpControl.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpResponseHeader.h"
#include "http/HttpResult.h"
#include "http/VornUrl.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "web/ClsCache.h"

namespace {

bool isSafeMethod(const StringBuffer& verb)
{
    // RFC 9110 9.2.1; any other method, known or not, may change the
    // resource.
    return verb.equalsIgnoreCase("GET") || verb.equalsIgnoreCase("HEAD") || verb.equalsIgnoreCase("OPTIONS") ||
           verb.equalsIgnoreCase("TRACE");
}

// An absent field and an empty one both give an empty string, so callers test with empty() and
// treat the two alike.
std::string firstLine(const HttpResponseHeader& h, const char* name)
{
    std::vector<std::string> lines;
    HttpCacheRules::fieldLines(h, name, lines);
    return lines.empty() ? std::string() : lines[0];
}

// RFC 9110 8.8.3.2: the weak comparison, the W/ prefixes left out.
std::string opaqueTag(const std::string& tag)
{
    // W/"a" and "a" both come out as "a" with its quotes, so they compare equal. The prefix test
    // is case-sensitive, and a tag shorter than two characters is returned unchanged.
    return tag.compare(0, 2, "W/") == 0 ? tag.substr(2) : tag;
}

// A key's scheme and authority: its origin (RFC 9110 4.3.1).
std::string originOf(const StringBuffer& key)
{
    std::string k(key.getString());
    size_t auth = k.find("://");
    size_t path = auth == std::string::npos ? std::string::npos : k.find('/', auth + 3);
    return path == std::string::npos ? k : k.substr(0, path);
}

void unixToSysTime(int64_t seconds, VornSysTime& out)
{
    VornFileTime ft;
    ft.m_seconds = seconds;
    ft.toSystemTime_gmt(out);
    out.m_isLocal = false;
}

}  // namespace

HttpCacheExchange::HttpCacheExchange(HttpControl& control, const char* verb, bool ssl, const char* host, int port,
                                     const char* target)
    : m_control(control)
{
    // A null verb counts as GET, here and in the safe-method test below.
    StringBuffer v(verb ? verb : "GET");
    m_isGet = v.equalsIgnoreCase("GET");
    m_safe = isSafeMethod(v);
    keyOf(ssl, host, port, target, m_key);
    const CacheControl& cc = control.m_cacheControl;
    // The cache pointer is tested before its roots are counted. Either direction being enabled is
    // enough to be active; lookup and afterResponse then check the one they need.
    m_active = control.m_cache && control.m_cache->get_NumRoots() > 0 && (cc.FetchFromCache || cc.UpdateCache) &&
               !control.m_renderOnly;
}

void HttpCacheExchange::keyOf(bool ssl, const char* host, int port, const char* target, StringBuffer& out)
{
    // An absolute-form target (to a proxy) keeps its path and query.
    const char* t = target ? target : "";
    if (*t != '/' && *t != '\0') {
        const char* auth = std::strstr(t, "://");
        const char* path = auth ? std::strchr(auth + 3, '/') : nullptr;
        t = path ? path : "";
    }
    StringBuffer h(host ? host : "");
    h.toLowerCase();
    out.setString(ssl ? "https://" : "http://");
    StringBuffer authority;
    // Port 0 is replaced by the scheme's default first, so with ssl on, port 0 and port 443 build
    // the same key.
    VornUrl::hostForField(h.getString(), port ? port : (ssl ? 443 : 80), ssl, authority);
    out.append(authority);
    out.append(*t ? t : "/");
}

void HttpCacheExchange::setRequest(const StringBuffer& headerText)
{
    // The fields loaded here are also what selects a variant and what is recorded with a new one,
    // so they must be those really sent.
    m_fields.load(headerText);
    HttpCacheRules::requestDirectivesOf(m_fields, "Cache-Control", m_requestDirectives);
    // RFC 9111 5.4: a request's Pragma: no-cache counts only without a
    // Cache-Control.
    if (m_requestDirectives.empty()) {
        CacheDirectives pragma;
        HttpCacheRules::requestDirectivesOf(m_fields, "Pragma", pragma);
        if (pragma.has("no-cache"))
            m_requestDirectives.addField("no-cache", 8);
    }
    // Changes two outcomes in lookup: a usable stored response may be answered with 304, and a
    // stale one is not validated with the cache's own validators, so the origin's answer belongs
    // to the application.
    m_appConditional = m_fields.has("if-none-match") || m_fields.has("if-modified-since");
    // A range, and the preconditions of RFC 9110 13.1.1, 13.1.4 and 13.1.5,
    // are for the origin to judge: the cache keeps whole responses only.
    m_toOrigin = m_fields.has("range") || m_fields.has("if-match") || m_fields.has("if-unmodified-since") ||
                 m_fields.has("if-range");
}

void HttpCacheExchange::loadRecord(LogBase& log)
{
    // The record is read at most once per exchange. The flag is set before the fetch, so a miss or
    // an unreadable entry is not tried again and leaves whatever variants the record then holds.
    // storeResponse calls this again after lookup and works on the record already in memory.
    if (m_loaded)
        return;
    m_loaded = true;
    DataBuffer data;
    ClsCache* cache = m_control.m_cache;
    if (!cache || !cache->fetchFromCache(m_key.getString(), data, log))
        return;
    // Kept apart from the expiry inside the record: staleByStoreExpiry compares the two to notice
    // a change made in the store.
    m_fetchedStoreExpiry = cache->get_LastExpirationFetchedOle();
    if (!m_record.load(data, log))
        return;
    // An entry of the earlier layout kept every field it was given.
    for (auto& v : m_record.m_variants) {
        // The header is rewritten in memory and the kLegacy flag stays set, so lookup still treats
        // the variant as not fresh until a 304 has updated it. A header that does not parse is
        // left alone here and passed over by parseVariant later.
        HttpResponseHeader h;
        LogNull quiet;
        if ((v->flags & HttpCacheRecord::kLegacy) && h.setRhFromStr(v->header.getString(), quiet))
            HttpCacheRules::headerToStore(h, v->body.getSize(), false, 0, v->header);
    }
}

bool HttpCacheExchange::staleByStoreExpiry(int64_t now) const
{
    // The entry's expiry in the store is the one this engine wrote with
    // the record, unless the application set another (Cache's
    // UpdateExpiration): one that has passed makes every variant stale.
    if (m_fetchedStoreExpiry == 0.0 || m_fetchedStoreExpiry == m_record.m_storeExpiry)
        return false;
    // With a record written to expire at 12:00 and the store's expiry moved to 11:00, every
    // variant is stale from 11:00 on, that moment included. A fetched value of 0.0 is taken as no
    // expiry.
    VornSysTime t;
    unixToSysTime(now, t);
    return ClsCache::toOleDate(t) >= m_fetchedStoreExpiry;
}

bool HttpCacheExchange::parseVariant(int index, HttpResponseHeader& out, LogBase& log) const
{
    // Callers pass m_selected unchecked, and it is -1 when nothing was selected, so this range
    // test is what makes that a plain false.
    if (index < 0 || index >= (int)m_record.m_variants.size())
        return false;
    LogNull quiet;
    if (out.setRhFromStr(m_record.m_variants[index]->header.getString(), quiet))
        return true;
    log.LogError("A stored response header does not read: the variant is passed over.");
    return false;
}

int HttpCacheExchange::selectVariant(LogBase& log)
{
    int best = -1;
    int64_t bestRecency = 0;
    for (int i = 0; i < (int)m_record.m_variants.size(); ++i) {
        HttpResponseHeader h;
        std::vector<std::string> names;
        // A variant whose header does not parse, or whose Vary names cannot be taken, is no
        // candidate, but it does not end the search.
        if (!parseVariant(i, h, log) || !HttpCacheRules::varyNames(h, names))
            continue;
        const HttpCacheRecord::Variant& v = *m_record.m_variants[i];
        // The text kept with the variant was built from the fields of the request that stored or
        // last updated it. If the response varies on Accept-Language and was stored for "de", a
        // request with "en" builds a different text and does not match.
        if (HttpCacheRules::selectingFields(names, m_fields) != std::string(v.selecting.getString()))
            continue;
        // RFC 9111 4.1's "most recent": by Date, else the time it arrived.
        int64_t r = HttpCacheRules::dateValue(h, v.responseTime);
        // The comparison is strict, so of two variants with equal times the one earlier in the
        // list wins.
        if (best < 0 || r > bestRecency) {
            best = i;
            bestRecency = r;
        }
    }
    return best;
}

bool HttpCacheExchange::appConditionalMatches(const HttpResponseHeader& stored) const
{
    // RFC 9111 4.3.2 with RFC 9110 13.1.2 and 13.1.3: If-None-Match by
    // weak comparison; If-Modified-Since only without it, against the
    // Last-Modified (else the Date) of the stored response.
    std::string inm;
    if (m_fields.combined("if-none-match", inm)) {
        std::string etag = firstLine(stored, "ETag");
        std::vector<std::string> tags;
        CacheDirectives::splitMembers(inm, tags);
        // "*" matches even a stored response without an ETag; a listed tag needs one to compare
        // with.
        for (const std::string& t : tags)
            if (t == "*" || (!etag.empty() && opaqueTag(t) == opaqueTag(etag)))
                return true;
        // Returning here, match or not, is what keeps If-Modified-Since from being looked at when
        // If-None-Match is present.
        return false;
    }
    std::string ims;
    int64_t since = 0, modified = 0;
    if (!m_fields.combined("if-modified-since", ims) || !HttpCacheRules::httpDateSeconds(ims, since))
        return false;
    std::string lm = firstLine(stored, "Last-Modified");
    if (lm.empty())
        lm = firstLine(stored, "Date");
    // Equal dates count as unmodified. A date that cannot be read gives false, and the full stored
    // response is served instead of a 304.
    return HttpCacheRules::httpDateSeconds(lm, modified) && modified <= since;
}

HttpCacheExchange::Answer HttpCacheExchange::lookup(LogBase& log)
{
    // The results of an earlier call are cleared first, so every early return below leaves no
    // selection and no validation pending.
    m_answer = Answer::None;
    m_validating = false;
    m_selected = -1;
    if (!m_active || !m_isGet || !m_control.m_cacheControl.FetchFromCache)
        return m_answer;
    LogContextExitor ctx(log, "checkHttpCache");
    bool onlyIfCached = m_requestDirectives.has("only-if-cached");
    // Such a request bypasses the stored responses. With only-if-cached it may not go to the
    // origin either, which leaves 504.
    if (m_toOrigin) {
        if (onlyIfCached)
            m_answer = Answer::GatewayTimeout;
        return m_answer;
    }
    loadRecord(log);
    m_selected = selectVariant(log);
    HttpResponseHeader h;
    // selectVariant hands back an index and not the parsed header, so the header is parsed again
    // here for the freshness rules.
    if (m_selected < 0 || !parseVariant(m_selected, h, log)) {
        m_selected = -1;
        if (onlyIfCached) {
            log.LogInfo("only-if-cached and nothing stored: 504.");
            m_answer = Answer::GatewayTimeout;
        }
        return m_answer;
    }
    const HttpCacheRecord::Variant& v = *m_record.m_variants[m_selected];
    int64_t now = m_control.cacheNow();
    bool legacy = (v.flags & HttpCacheRecord::kLegacy) != 0;
    int64_t lifetime = HttpCacheRules::freshnessLifetime(h, v.responseTime, m_control.m_cacheControl);
    int64_t age = HttpCacheRules::currentAge(h, v.requestTime, v.responseTime, now);
    CacheDirectives cc;
    HttpCacheRules::directivesOf(h, "Cache-Control", cc);
    const CacheDirectives& rq = m_requestDirectives;
    // The lifetime must exceed the age: with both at 60 seconds the response is already stale.
    bool fresh = !legacy && lifetime > age && !staleByStoreExpiry(now);
    log.LogDataInt64("freshnessLifetime", lifetime);
    log.LogDataInt64("currentAge", age);
    // RFC 9111 5.2.1 and 5.2.2: what the request and the stored response
    // allow.
    bool usable = fresh && !cc.has("no-cache") && !rq.has("no-cache");
    bool valid = false;
    int64_t limit = 0;
    // With max-age=30 an age of 40 is refused even though the response is fresh. An argument that
    // leaves valid false has no effect.
    if (usable && rq.deltaSeconds("max-age", valid, limit) && valid && age > limit)
        usable = false;
    // With a lifetime of 100 and an age of 80, 20 seconds are left: min-fresh=20 is met,
    // min-fresh=30 is not.
    if (usable && rq.deltaSeconds("min-fresh", valid, limit) && valid && lifetime - age < limit)
        usable = false;
    // Testing fresh as well as usable matters: a fresh response that max-age or min-fresh has just
    // refused must not get back in through max-stale.
    if (!usable && !fresh && !legacy && !cc.has("no-cache") && !cc.has("must-revalidate") && !rq.has("no-cache")) {
        // max-stale: a stale response the request accepts, with or without
        // a bound.
        const CacheDirectives::Directive* ms = rq.find("max-stale");
        // With an age of 130 and a lifetime of 100 the response is 30 seconds stale: max-stale=30
        // accepts it, max-stale=20 does not, and max-stale without an argument accepts it however
        // old it is.
        if (ms && (!ms->hasArgument ||
                   (CacheDirectives::parseDelta(ms->argument, limit) && age - lifetime <= limit))) {
            // The max-age test above was skipped because usable was already false, so it is made
            // here. With max-stale and max-age=60, an age of 130 is still refused.
            bool maxAgeOk = !(rq.deltaSeconds("max-age", valid, limit) && valid && age > limit);
            usable = maxAgeOk;
        }
    }
    if (usable) {
        log.LogInfo("cache hit.");
        m_answer = m_appConditional && appConditionalMatches(h) ? Answer::NotModified : Answer::Stored;
        return m_answer;
    }
    if (onlyIfCached) {
        log.LogInfo("only-if-cached and the stored response may not be used: 504.");
        m_answer = Answer::GatewayTimeout;
        return m_answer;
    }
    // The answer stays None from here on, so the request goes to the origin. Without an ETag or
    // Last-Modified to send, it goes as an ordinary request and its response may replace the
    // variant.
    log.LogInfo("cache entry expired.");
    // The application's own conditional request goes as it is.
    if (!m_appConditional && (!firstLine(h, "ETag").empty() || !firstLine(h, "Last-Modified").empty()))
        m_validating = true;
    return m_answer;
}

bool HttpCacheExchange::addValidators(StringBuffer& header, bool hasRequestLine, LogBase& log)
{
    HttpResponseHeader h;
    // Nothing to validate is a success with the header untouched, so the caller need not ask
    // validating() first.
    if (!m_validating || !parseVariant(m_selected, h, log))
        return true;
    // RFC 9111 4.3.1: the entity tag, and the Last-Modified date as it was
    // received.
    StringBuffer lines;
    const char* const kValidators[][2] = {{"ETag", "If-None-Match"}, {"Last-Modified", "If-Modified-Since"}};
    for (const auto& pair : kValidators) {
        std::string value = firstLine(h, pair[0]);
        if (value.empty())
            continue;
        // header is assigned only after the loop, so a value refused here leaves it exactly as it
        // was passed in.
        if (!HttpRequestBuilder::checkHeaderText(pair[0], value.c_str(), (unsigned)value.size(), log))
            return false;
        lines.append(pair[1]);
        lines.append(": ");
        lines.append(value.c_str());
        lines.append("\r\n");
    }
    // An offset of 0 puts the lines at the very start. After "GET / HTTP/1.1" and its line end the
    // offset is 16, the first byte of the first field.
    unsigned at = 0;
    if (hasRequestLine) {
        const char* p = header.getString();
        const char* eol = std::strstr(p, "\r\n");
        at = eol ? (unsigned)(eol - p + 2) : header.getSize();
    }
    StringBuffer out;
    out.appendN(header.getString(), at);
    out.append(lines);
    out.append(header.getString() + at);
    header.setString(out);
    return true;
}

// This time and the one below are copied into the variant when it is stored or updated, and its
// age is computed from them later. Both stay 0 until set, so they must be taken before
// afterResponse runs.
void HttpCacheExchange::requestSent() { m_requestTime = m_control.cacheNow(); }

void HttpCacheExchange::responseArrived() { m_responseTime = m_control.cacheNow(); }

bool HttpCacheExchange::wantsBody(const HttpResult& result, bool savedCookies) const
{
    // Makes the main refusals of afterResponse early, from the header alone, to spare a copy that
    // would be thrown away. afterResponse still decides, since the body's size is not known yet.
    return m_active && m_isGet && m_control.m_cacheControl.UpdateCache && !m_requestDirectives.has("no-store") &&
           (!savedCookies || m_control.AllowCookieResponseCaching) &&
           !HttpCacheRules::refusalToStore(result.m_responseHeader, m_control.m_cacheControl.IgnoreNoCache);
}

void HttpCacheExchange::removeEntry(const char* key, const char* why, LogBase& log)
{
    ClsCache* cache = m_control.m_cache;
    // Asking first makes a missing entry a quiet no-op. Only the store is changed: m_record keeps
    // its variants, which lets serve still answer from one after a 304 with no-store has removed
    // the entry.
    if (!cache || !cache->isCachedUtf8(key))
        return;
    if (cache->deleteEntry(key, log)) {
        log.LogInfo(why);
        VornUrl::logUrl(log, "removedFromCache", key);
    }
}

void HttpCacheExchange::invalidate(HttpResult& result, LogBase& log)
{
    LogContextExitor ctx(log, "invalidateCache");
    // RFC 9111 4.4: the target URI, and the URIs of Location and
    // Content-Location of the same origin (scheme, host and port).
    removeEntry(m_key.getString(), "An unsafe method succeeded: the stored responses of its target are removed.",
                log);
    for (const char* name : {"Location", "Content-Location"}) {
        std::string ref = firstLine(result.m_responseHeader, name);
        if (ref.empty())
            continue;
        StringBuffer base(m_key), relative(ref.c_str()), absolute;
        LogNull quiet;
        VornUrl::Parts u;
        if (!VornUrl::CombineUrl(base, relative, absolute, quiet) ||
            !VornUrl::parseUrl(absolute.getString(), u, nullptr) || !VornUrl::isHttpScheme(u))
            continue;
        std::string target = u.path + (u.hasQuery ? "?" + u.query : std::string());
        StringBuffer key;
        // Building the key with keyOf gives it the same spelling that lookups use; a URL written
        // another way would otherwise miss its entry.
        keyOf(u.ssl, u.host.c_str(), u.port, target.c_str(), key);
        if (originOf(key) != originOf(m_key))
            continue;
        removeEntry(key.getString(), "The stored responses of the URL the answer names are removed.", log);
    }
}

// Everything that can fail comes before the first assignment to the variant, so on false it is
// unchanged and can still be served as it was.
bool HttpCacheExchange::updateFrom304(const HttpResponseHeader& notModified, LogBase& log)
{
    HttpResponseHeader stored;
    if (!parseVariant(m_selected, stored, log))
        return false;
    HttpCacheRecord::Variant& v = *m_record.m_variants[m_selected];
    // RFC 9111 4.3.4: a 304 naming another entity tag does not update
    // this response.
    std::string newTag = firstLine(notModified, "ETag");
    std::string oldTag = firstLine(stored, "ETag");
    // The tags block the update only when both are present and differ; W/"a" against "a" passes.
    if (!newTag.empty() && !oldTag.empty() && opaqueTag(newTag) != opaqueTag(oldTag)) {
        log.LogInfo("The 304 names another entity tag: the stored response is not updated.");
        return false;
    }
    std::vector<std::string> conn;
    if (!HttpCacheRules::connectionTokens(notModified, conn)) {
        log.LogInfo("The 304's Connection lists more than 256 members: the stored response is not updated.");
        return false;
    }
    StringBuffer text;
    HttpCacheRules::updatedHeader(stored, notModified, (v.flags & HttpCacheRecord::kBodyDecoded) != 0, text);
    HttpResponseHeader updated;
    std::vector<std::string> names;
    // The merged text is parsed back before it replaces the stored header, so a merge that does
    // not read cannot spoil a good variant.
    if (!updated.setRhFromStr(text.getString(), log) || !HttpCacheRules::varyNames(updated, names))
        return false;
    v.header.setString(text);
    // The 304 may have changed Vary, so the selecting text is rebuilt from this request under the
    // updated names. The new times below make the age count from this validation.
    v.selecting.setString(HttpCacheRules::selectingFields(names, m_fields).c_str());
    v.requestTime = m_requestTime;
    v.responseTime = m_responseTime;
    v.flags &= ~HttpCacheRecord::kLegacy;
    log.LogInfo("Updating cache entry from the 304 response.");
    return true;
}

bool HttpCacheExchange::afterResponse(HttpResult& result, const DataBuffer* body, bool savedCookies, LogBase& log)
{
    if (!m_active)
        return false;
    int status = result.statusCode();
    // A 303 after a POST invalidates, a 404 does not. This runs before the GET test because unsafe
    // methods return there.
    if (!m_safe && status >= 200 && status < 400)
        invalidate(result, log);
    if (!m_isGet || !result.hasResponse())
        return false;
    LogContextExitor ctx(log, "updateCache");
    const HttpResponseHeader& rh = result.m_responseHeader;
    CacheDirectives cc;
    HttpCacheRules::directivesOf(rh, "Cache-Control", cc);
    // A Cache-Control longer than is read may hold a no-store.
    bool noStore = cc.has("no-store") || !cc.complete();
    bool mayWrite = m_control.m_cacheControl.UpdateCache && !m_requestDirectives.has("no-store");
    // A 304 to the application's own conditional request has m_validating false. It falls through,
    // is not stored, and goes back to the caller as the origin sent it.
    if (status == 304 && m_validating) {
        // The 304 confirms the stored response: it answers the request,
        // updated when the 304 allows it.
        bool updated = updateFrom304(rh, log);
        // serve reads m_answer, which lookup left at None. It is set even when the update was
        // refused: the stored response then answers with its old header.
        m_answer = Answer::Stored;
        if (noStore)
            removeEntry(m_key.getString(), "The 304 says no-store: the stored response is removed.", log);
        else if (updated && mayWrite)
            writeRecord(log);
        return true;
    }
    // Nothing of a response marked no-store stays on disk, nor anything
    // stored for the URL before it.
    if (noStore) {
        removeEntry(m_key.getString(), "The response says no-store: the stored responses of the URL are removed.",
                    log);
        log.LogInfo("Not updating cache because of cache-control directive (no-store).");
        return false;
    }
    if (!mayWrite || status == 304)
        return false;
    if (savedCookies && !m_control.AllowCookieResponseCaching) {
        log.LogInfo("Not updating cache: the response set cookies.");
        return false;
    }
    if (const char* why = HttpCacheRules::refusalToStore(rh, m_control.m_cacheControl.IgnoreNoCache)) {
        if (status != 200)
            log.LogDataLong("statusCode", status);
        log.LogInfo(why);
        return false;
    }
    // No copy: the body passed the limit on its way to a file.
    if (!body || body->getSize() > kMaxStoredSize) {
        log.LogInfo("Not updating cache: the body is larger than the cache keeps.");
        log.LogDataInt64("maxStoredSize", (int64_t)kMaxStoredSize);
        return false;
    }
    storeResponse(result, *body, log);
    return false;
}

void HttpCacheExchange::storeResponse(HttpResult& result, const DataBuffer& body, LogBase& log)
{
    const HttpResponseHeader& rh = result.m_responseHeader;
    std::vector<std::string> names;
    HttpCacheRules::varyNames(rh, names);
    // lookup may have returned without loading, for instance with FetchFromCache off or a Range in
    // the request. The write below replaces the whole entry, so without this load the other
    // variants of the URL would be lost.
    loadRecord(log);
    std::unique_ptr<HttpCacheRecord::Variant> v(new HttpCacheRecord::Variant());
    v->requestTime = m_requestTime;
    v->responseTime = m_responseTime;
    v->flags = result.m_bodyDecoded ? HttpCacheRecord::kBodyDecoded : 0;
    v->selecting.setString(HttpCacheRules::selectingFields(names, m_fields).c_str());
    HttpCacheRules::headerToStore(rh, body.getSize(), result.m_bodyDecoded, m_responseTime, v->header);
    v->body.append(body);
    // The stored responses this request selects are replaced by the new
    // one (RFC 9111 4.1); the others stay, the oldest going first when the
    // entry would hold too many or grow too large.
    auto& list = m_record.m_variants;
    // Going from the end keeps the indexes still to be visited valid after an erase. Variants that
    // no longer parse are dropped along with those this request selects.
    for (size_t i = list.size(); i-- > 0;) {
        HttpResponseHeader h;
        std::vector<std::string> n;
        if (!parseVariant((int)i, h, log) || !HttpCacheRules::varyNames(h, n) ||
            HttpCacheRules::selectingFields(n, m_fields) == std::string(list[i]->selecting.getString()))
            list.erase(list.begin() + i);
    }
    list.push_back(std::move(v));
    auto total = [&] {
        uint64_t t = 0;
        for (const auto& x : list)
            t += x->body.getSize() + x->header.getSize() + x->selecting.getSize();
        return t;
    };
    // The new response is last and end() - 1 leaves it out of the search, so it survives, even
    // alone and slightly over the limit with its header counted. With 30 MiB variants from times
    // 100 and 200 and a new one of 20 MiB, the total of 80 exceeds 64: the one from 100 goes and
    // 50 remain.
    while (list.size() > 1 && (list.size() > HttpCacheRecord::kMaxVariants || total() > kMaxStoredSize)) {
        auto oldest = std::min_element(list.begin(), list.end() - 1, [](const auto& a, const auto& b) {
            return a->responseTime < b->responseTime;
        });
        list.erase(oldest);
    }
    // Taken after the erasures, which shift the indexes.
    m_selected = (int)list.size() - 1;
    VornUrl::logUrl(log, "UrlToCache", m_key.getString());
    writeRecord(log);
}

void HttpCacheExchange::writeRecord(LogBase& log)
{
    ClsCache* cache = m_control.m_cache;
    if (!cache)
        return;
    if (m_record.m_variants.empty()) {
        removeEntry(m_key.getString(), "No stored response is left: the entry is removed.", log);
        return;
    }
    // The store's expiry: when the last variant goes stale (its delete
    // walk of expired entries reads it); the ETag: the newest variant's.
    int64_t now = m_control.cacheNow();
    int64_t staleAt = now;
    bool first = true;
    std::string etag;
    int64_t newest = 0;
    for (int i = 0; i < (int)m_record.m_variants.size(); ++i) {
        const HttpCacheRecord::Variant& v = *m_record.m_variants[i];
        HttpResponseHeader h;
        if (!parseVariant(i, h, log))
            continue;
        // A legacy variant adds no lifetime. For others the result may be negative, when the
        // variant is already stale, and puts its end before now.
        int64_t left = (v.flags & HttpCacheRecord::kLegacy)
                           ? 0
                           : HttpCacheRules::freshnessLifetime(h, v.responseTime, m_control.m_cacheControl) -
                                 HttpCacheRules::currentAge(h, v.requestTime, v.responseTime, now);
        // The latest end wins: variants with 50 and 300 seconds left give now + 300. If no header
        // parses, the expiry stays at now.
        staleAt = first ? now + left : std::max(staleAt, now + left);
        // On equal arrival times the later variant in the list supplies the tag.
        if (first || v.responseTime >= newest) {
            newest = v.responseTime;
            etag = firstLine(h, "ETag");
        }
        first = false;
    }
    VornSysTime expire;
    unixToSysTime(staleAt, expire);
    // Must be set before serialize, so that the record carries the same expiry the store is given.
    // staleByStoreExpiry takes a difference between the two as a change made by the application.
    m_record.m_storeExpiry = ClsCache::toOleDate(expire);
    // An oversized tag is left out of the store's own field and the entry is saved all the same.
    // Validation does not suffer, as addValidators reads the tag from the variant's header.
    if (etag.size() > ClsCache::kMaxEtagSize)
        etag.clear();
    DataBuffer data;
    m_record.serialize(data);
    StringBuffer shown;
    HttpCacheRules::httpDateText(staleAt, shown);
    log.LogDataSb("NewExpireTime", shown);
    log.LogDataQP("Etag", etag.c_str());
    if (cache->saveToCache2(m_key.getString(), expire, etag.c_str(), data, log))
        log.LogInfo("Cache updated.");
    else
        log.LogError("Cache not updated.");
}

bool HttpCacheExchange::serve(HttpResult& result, Output& out, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "bodyFromCache");
    StringBuffer text;
    const DataBuffer* body = nullptr;
    HttpResponseHeader stored;
    if (m_answer == Answer::GatewayTimeout) {
        // No body is set on this path and m_pageFromCache is left as it was, since nothing stored
        // is being served.
        text.setString("HTTP/1.1 504 Gateway Timeout\r\nContent-Length: 0");
    } else if (!parseVariant(m_selected, stored, log)) {
        return false;
    } else {
        const HttpCacheRecord::Variant& v = *m_record.m_variants[m_selected];
        // The age is computed anew, because time has passed since lookup and a 304 may have
        // replaced the variant's times.
        int64_t age = HttpCacheRules::currentAge(stored, v.requestTime, v.responseTime, m_control.cacheNow());
        HttpCacheRules::headerWithAge(stored, age, text);
        if (m_answer == Answer::NotModified) {
            // RFC 9110 15.4.5: the fields a 200 would have carried that a
            // 304 repeats.
            HttpResponseHeader full;
            // The text is parsed again so that the Age just written is among the fields copied
            // below.
            full.setRhFromStr(text.getString(), log);
            text.setString("HTTP/1.1 304 Not Modified");
            for (const char* n : {"Cache-Control", "Content-Location", "Date", "ETag", "Expires", "Vary", "Age"}) {
                std::vector<std::string> lines;
                HttpCacheRules::fieldLines(full, n, lines);
                // A field that came on several lines is repeated line by line, not joined. The
                // body pointer stays null, so a 304 writes nothing to the output.
                for (const std::string& l : lines) {
                    text.append("\r\n");
                    text.append(n);
                    text.append(": ");
                    text.append(l.c_str());
                }
            }
        } else {
            body = &v.body;
        }
        result.m_pageFromCache = true;
    }
    // This replaces the header in result, including that of a 304 the origin sent, before any of
    // the body is written.
    if (!result.m_responseHeader.setRhFromStr(text.getString(), log))
        return false;
    result.m_lastHeader.setString(text);
    if (body && !out.writeDb(*body, pm, log)) {
        log.LogError("Failed to write cached response body to output.");
        return false;
    }
    return true;
}

// The write goes to the sink first, so after a failure the copy does not hold bytes the sink
// refused.
bool HttpCacheBodyTee::_writeBytes(const char* data, unsigned int n, ProgressMonitor*, LogBase& log)
{
    // The sink counts and reports what it is given through its own
    // writeBytes; the progress of the body is counted once, here.
    if (!m_to.writeBytes(data, n, nullptr, log))
        return false;
    // With 60 MiB copied, a 5 MiB write passes the limit: the memory is released and m_over stays
    // set. Without that flag, later small writes would fill the emptied copy again and the tail of
    // the body would pass for the whole.
    if (!m_over && (uint64_t)m_copy.getSize() + n > HttpCacheExchange::kMaxStoredSize) {
        m_over = true;
        m_copy.clearWithDeallocate();
    }
    if (!m_over)
        m_copy.append(data, n);
    return true;
}

bool HttpCacheBodyTee::resetOutput(LogBase& log)
{
    // The body starts over, so the limit does too: a copy given up earlier becomes available again
    // through copy().
    m_copy.clear();
    m_over = false;
    return m_to.resetOutput(log);
}
