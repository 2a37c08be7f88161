// Turning a page's references into absolute locations, giving resources
// their Content-IDs, judging what to embed, and fetching resources from
// files or over the engine's own connection pool.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringPair.h"
#include "core/VornUuid.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/HttpConnection.h"
#include "http/HttpResult.h"
#include "http/UrlObject.h"
#include "http/VornUrl.h"
#include "io/vnFilePath.h"
#include "mht/Mhtml.h"
#include "net/SocketParams.h"
#include "web/ClsCache.h"

namespace {

// The colon is part of the match, so a relative name such as 'httpdocs/a.gif' does not count as a
// web address. The text must not be null, because strncasecmp reads it at once.
bool isHttpScheme(const char* s)
{
    return strncasecmp(s, "http:", 5) == 0 || strncasecmp(s, "https:", 6) == 0;
}

}  // namespace

// ---- the server the web-site login is for ----

void Mhtml::setCredentialOrigin(const char* pageUrl)
{
    // Reset first, so that a null, non-web or unparsable page URL leaves no server from an earlier
    // page behind. An empty host makes quickRequest skip its host comparison.
    m_credentialHost.clear();
    m_credentialPort = 0;
    m_credentialSsl = false;
    if (!pageUrl || !isHttpScheme(pageUrl))
        return;
    UrlObject u;
    LogNull quiet;
    if (!u.loadUrlUtf8(pageUrl, quiet))
        return;
    m_credentialHost.setString(u.m_host);
    m_credentialPort = u.m_port;
    m_credentialSsl = u.m_ssl;
}

// ---- root and base of a page ----

void Mhtml::getRootAndBase(const char* url, LogBase* log)
{
    MhtmlContext* ctx = currentContext();
    StringBuffer u;
    u.appendN(url, (unsigned)strnlen(url, 999));
    // The query goes before slashes and dots are looked at. In 'p.html?f=/x/y' the last slash
    // would otherwise be taken for the end of the directory.
    u.chopAtFirstChar('?');
    u.chopAtFirstChar('#');

    // A last segment without '.' is a directory name: 'http://host/dir/sub'
    // stands for 'http://host/dir/'. The host itself is never such a segment
    // ('http://localhost' keeps its host).
    const char* s = u.getString();
    // Points behind the '//', so that a slash belonging to the scheme can be told from one in the
    // path.
    const char* hostStart = strstr(s, "//");
    hostStart = hostStart ? hostStart + 2 : s;
    if (u.getSize() > 0 && u.lastChar() != '/') {
        const char* slash = strrchr(s, '/');
        if (slash && slash >= hostStart && !strchr(slash + 1, '.'))
            u.shorten((unsigned)strlen(slash + 1));
    }

    // Fetched again because shorten may have changed the buffer.
    s = u.getString();
    unsigned i = 0, n = u.getSize();
    int rootEnd = -1;
    while (i < n) {
        if (s[i] == '/') {
            if (s[i + 1] == '/') {
                i += 2;
                continue;
            }
            rootEnd = (int)i;
            break;
        }
        ++i;
    }
    // No single slash, or one at index 0: the whole text serves as the root.
    if (rootEnd <= 0)
        ctx->rootUrl.setString(u);
    else {
        ctx->rootUrl.clear();
        ctx->rootUrl.appendN(s, (unsigned)rootEnd);
    }

    unsigned skip = 0;
    if (u.beginsWithIgnoreCase("http://"))
        skip = 7;
    else if (u.beginsWithIgnoreCase("https://"))
        skip = 8;
    const char* last = strrchr(s + skip, '/');
    if (last) {
        ctx->baseUrl.clear();
        // The base is stored without its final slash; buildFullUrl puts one back before combining.
        ctx->baseUrl.appendN(s, (unsigned)(last - s));
    } else
        ctx->baseUrl.setString(u);
    if (log) {
        VornUrl::logUrl(*log, "root_url", ctx->rootUrl.getString());
        VornUrl::logUrl(*log, "base_url", ctx->baseUrl.getString());
    }
}

// ---- absolute forms ----

void Mhtml::buildFullUrl(const char* ref, StringBuffer& out, LogBase& log)
{
    // The result is appended to out, not assigned, so callers hand in an empty buffer. A null ref
    // adds nothing.
    if (!ref)
        return;
    LogContextExitor lc(log, "buildFullUrl");
    MhtmlContext* ctx = currentContext();
    // A 'cid:' reference already names a part of the archive and '#name' a place within the page,
    // so both stay as written.
    if (strncasecmp(ref, "cid:", 4) == 0 || ref[0] == '#') {
        out.append(ref);
        return;
    }
    StringBuffer base(ctx->baseUrl);
    if (ref[0] == '/' && ctx->rootUrl.getSize() > 0)
        base.setString(ctx->rootUrl);
    if (isHttpScheme(ref) || strncasecmp(ref, "file:", 5) == 0 || strstr(ref, ":/") || strstr(ref, ":\\")) {
        out.append(ref);
        return;
    }
    // HTML handed over as a string without a base has nothing to resolve against.
    if (isHtmlString && base.getSize() == 0) {
        out.append(ref);
        return;
    }
    if (ref[0] == '/' && ref[1] == '/') {
        out.append("http:");
        out.append(ref);
        return;
    }
    // A base that is not a web address is joined as plain text with one slash between: 'c:/site'
    // and 'img/a.gif' give 'c:/site/img/a.gif'.
    if (!base.beginsWithIgnoreCase("http")) {
        out.append(base);
        if (base.getSize() > 0 && base.lastChar() != '/')
            out.appendChar('/');
        out.append(ref[0] == '/' ? ref + 1 : ref);
        return;
    }
    if (base.lastChar() != '/')
        base.appendChar('/');
    StringBuffer combined;
    if (VornUrl::CombineUrl(base.getString(), ref, combined, log))
        out.append(combined);
    else
        out.append(ref);
}

void Mhtml::buildFullImageUrl(const char* ref, StringBuffer& out, LogBase& log)
{
    if (!ref)
        return;
    LogContextExitor lc(log, "buildFullImageUrl");
    MhtmlContext* ctx = currentContext();
    if (!isLocalFile || (ctx->baseUrl.getSize() > 0 && ctx->baseUrl.beginsWithIgnoreCase("file:///"))) {
        buildFullUrl(ref, out, log);
        return;
    }
    StringBuffer r(ref);
    // Must come before the general replacement, which would turn 'img\/a.gif' into 'img//a.gif'.
    r.replaceAllOccurances("\\/", "/");
    r.replaceCharUtf8('\\', '/');
    if (r.charAt(1) == ':')
        r.prepend("file://");
    out.append(r);
}

// ---- judging ----

bool Mhtml::toBeEmbedded(const char* url) const
{
    // EmbedImages off overrules the rest. With EmbedLocalOnly off the URL is not examined, so even
    // null gives true; with it on, whatever lacks an 'http:' or 'https:' prefix counts as local.
    if (!EmbedImages)
        return false;
    if (!EmbedLocalOnly)
        return true;
    if (!url || isHttpScheme(url))
        return false;
    return true;
}

// Searches for the extensions as substrings, ignoring case, so '.html' and '.aspx' match too.
bool Mhtml::isHtmlUrl(const char* url)
{
    if (!url)
        return false;
    static const char* kinds[] = {".htm", ".asp", ".cfm", ".jsp", ".php"};
    auto hasKind = [&](const char* s) {
        for (const char* k : kinds)
            if (stristr(s, k))
                return true;
        return false;
    };
    if (!hasKind(url))
        return false;
    if (strncasecmp(url, "http", 4) != 0)
        return true;
    const char* slash = strchr(url, '/');
    if (!slash || strlen(slash) < 3)
        return true;
    const char* path = strchr(slash + 2, '/');
    if (!path)
        return true;
    return hasKind(path);
}

bool Mhtml::isImageExcluded(const char* url) const
{
    if (!url)
        return false;
    int n = imageExclusions.getSize();
    for (int i = 0; i < n; ++i) {
        const char* pat = imageExclusions.strAt(i);
        // An empty pattern has to be skipped, because strstr finds the empty string in every URL
        // and would exclude all images.
        if (!pat || !*pat)
            continue;
        if (wildcardMatch(url, pat, false) || strstr(url, pat))
            return true;
    }
    return false;
}

// ---- the resource list ----

void Mhtml::generateContentId(StringBuffer& out)
{
    out.setString("CID-");
    VornUuid::appendUuid(out);
}

// Looks the URL up in the current context's contentParts, pairs of URL and Content-ID, and adds it
// if missing. A URL used many times in a page thus keeps one ID and one entry. A null url leaves
// cid empty.
void Mhtml::addUrlToUniqueList(const char* url, StringBuffer& cid)
{
    cid.clear();
    if (!url)
        return;
    StringBuffer u(url);
    // The size test keeps a lone quote from being taken for a pair.
    if (u.getSize() >= 2 && u.charAt(0) == '\'' && u.lastChar() == '\'') {
        u.shorten(1);
        u.removeChunk(0, 1);
    }
    MhtmlContext* ctx = currentContext();
    int n = ctx->contentParts.getSize();
    for (int i = 0; i < n; ++i) {
        StringPair* p = (StringPair*)ctx->contentParts.elementAt(i);
        if (p && strcasecmp(p->getKey(), u.getString()) == 0) {
            cid.setString(p->getValue());
            return;
        }
    }
    generateContentId(cid);
    StringPair* p = StringPair::createNewObject2(u.getString(), cid.getString());
    if (p)
        ctx->contentParts.appendObject(p);
}

// ---- fetching ----

bool Mhtml::getImage(XString& location, _clsTls& tls, DataBuffer& out, XString& localDir, XString& outDir,
                     LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor lc(log, "getImage");
    // Stays empty unless the file is loaded relative to localDir, so a caller can tell the cases
    // apart.
    outDir.clear();
    const char* loc = location.getUtf8();
    if (isHttpScheme(loc))
        return getWebImage1(location, tls, out, log, pm);

    // A page that came over the network names no files of this machine:
    // 'file:///etc/passwd' in a web page is not put into the archive.
    if (!isLocalFile && !isHtmlString) {
        log.LogError("Not loading a local file referenced by a web page.");
        VornUrl::logUrl(log, "location", loc);
        return false;
    }
    StringBuffer path(loc);
    static const char* prefixes[] = {"file:///", "file://", "file:/", "file:"};
    for (const char* p : prefixes)
        if (path.beginsWithIgnoreCase(p))
            path.removeChunk(0, (unsigned)strlen(p));
    // The path comes from HTML text, where '&' is written '&amp;'; the file system knows the plain
    // character.
    path.replaceAllOccurances("&amp;", "&");
    if (!localDir.isEmpty() && path.charAt(0) != '/') {
        log.LogDataSb("filePath", path);
        XString rel, full;
        rel.setFromSbUtf8(path);
        _vnFilePath::CombineDirAndFilepathSkipAbs(localDir, rel, full);
        log.LogDataX("loadingFile1", full);
        bool ok = out.loadFileUtf8(full.getUtf8(), &log);
        // outDir gets the directory of the file even when the load failed, so the return value
        // must be checked separately.
        StringBuffer dir(full.getUtf8());
        if (dir.chopAtLastChar('/'))
            outDir.setFromSbUtf8(dir);
        return ok;
    }
    log.LogDataSb("loadingFile2", path);
    return out.loadFileUtf8(path.getString(), &log);
}

bool Mhtml::getWebImage1(XString& url, _clsTls& tls, DataBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor lc(log, "fetchMhtPart");
    if (pm)
        pm->progressInfo("DownloadingUrl", url.getUtf8());
    StringBuffer u(url.getUtf8());
    for (int guard = 0; guard < 1000; ++guard) {
        StringBuffer path;
        if (!VornUrl::getHttpUrlPath(u.getString(), path) || !path.beginsWith("/../"))
            break;
        u.replaceFirstOccurance("/../", "/");
    }
    u.replaceAllOccurances(" ", "%20");
    u.replaceAllOccurances("&amp;", "&");
    XString fixed;
    fixed.setFromSbUtf8(u);
    HttpResult result;
    bool ok = quickRequest(fixed, httpControl, tls, out, result, log, pm);
    // For a page from the cache the result of quickRequest decides alone, without a look at the
    // status code.
    if (result.m_pageFromCache)
        return ok;
    int status = result.statusCode();
    if (status != 0)
        log.LogDataLong("HttpResponseCode", status);
    // A transfer can succeed and still bring an error page, such as a 404, which must not end up
    // in the archive as the resource. Status 0 fails here as well.
    if (status < 200 || status > 299)
        return false;
    return ok;
}

// Parses url into urlObj for the caller and returns the pool's connection for its host and port,
// or null if the URL does not parse. quickRequest uses the connection without freeing it.
HttpConnection* Mhtml::getHttpConnectionByUrl(_clsTls& tls, const char* url, UrlObject& urlObj, LogBase& log)
{
    LogContextExitor lc(log, "getHttpConnectionByUrl");
    if (!urlObj.loadHttpUrlUtf8(url, log))
        return nullptr;
    if (urlObj.m_login.getSize() > 0)
        httpControl.Login.setFromUtf8(urlObj.m_login.getString());
    if (urlObj.m_password.getSize() > 0) {
        httpControl.Password.setFromUtf8(urlObj.m_password.getString());
        httpControl.Password.secure = true;
    }
    return connPool.findAddHttpConn(urlObj.m_host.getString(), urlObj.m_port, httpControl, tls, log);
}

bool Mhtml::quickRequest(XString& url, HttpControl& control, _clsTls& tls, DataBuffer& out, HttpResult& result,
                         LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor lc(log, "quickRequest");
    UrlObject u;
    HttpConnection* conn = getHttpConnectionByUrl(tls, url.getUtf8(), u, log);
    if (!conn) {
        log.LogError("Failed to get HttpConnection object.");
        return false;
    }
    // control outlives this request, so the flag is remembered here and put back after the call.
    bool savedUpdate = control.m_cacheControl.UpdateCache;
    if (control.m_cache && control.m_cache->get_NumRoots() > 0)
        control.m_cacheControl.UpdateCache = true;
    // The web-site login belongs to the page's own server: a resource on
    // another host (named by the page, so by whoever wrote it) gets none,
    // unless its URL carries credentials of its own.
    bool withhold = m_credentialHost.getSize() > 0 && u.m_login.getSize() == 0 &&
                    !(u.m_host.equalsIgnoreCase(m_credentialHost) && u.m_port == m_credentialPort &&
                      u.m_ssl == m_credentialSsl);
    // The login is held in local copies while control is blank for this one request. No return
    // lies between here and the restoring block; adding one would lose the login for later
    // requests.
    XString login, password, domain;
    if (withhold) {
        login.copyFromX(control.Login);
        password.secure = true;
        password.copyFromX(control.Password);
        domain.copyFromX(control.LoginDomain);
        control.Login.clear();
        control.Password.secureClear();
        control.LoginDomain.clear();
        log.LogInfo("Not sending the web-site login to a host other than the page's.");
    }
    SocketParams sp(pm);
    bool ok = conn->a_quickReq(connPool, u, "GET", control, tls, out, result, sp, log);
    control.m_cacheControl.UpdateCache = savedUpdate;
    // Later requests to the page's own server need the login again. The local copy of the password
    // is wiped once it has been copied back.
    if (withhold) {
        control.Login.copyFromX(login);
        control.Password.copyFromX(password);
        control.Password.secure = true;
        control.LoginDomain.copyFromX(domain);
        password.secureClear();
    }
    return ok;
}
