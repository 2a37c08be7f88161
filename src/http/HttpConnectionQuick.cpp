// The quick road: a request given by a URL and a verb, no body; repeated
// exchanges for 401 answers and redirects, one retry on a dead keep-alive
// connection, gzip undone, the body converted to UTF-8 for the text form.
#include <cstring>
#include <memory>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "encoding/EncodingConvert.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/HttpCacheExchange.h"
#include "http/HttpConnPool.h"
#include "http/VornUrl.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpResult.h"
#include "http/UrlObject.h"
#include "io/OutputDataBuffer.h"
#include "mime/MimeParser.h"
#include "net/SocketParams.h"
#include "tls/clsTls.h"
#include "xml/HtmlHelp.h"

namespace {

void progress(ProgressMonitor* pm, const char* name, const char* value)
{
    if (pm)
        pm->progressInfo(name, value);
}

// A user name or password in a URL replaces the control's.
void takeUrlCredentials(const UrlObject& url, HttpControl& control)
{
    if (url.m_login.getSize() > 0)
        control.Login.setFromUtf8(url.m_login.getString());
    if (url.m_password.getSize() > 0) {
        control.Password.setFromUtf8(url.m_password.getString());
        control.Password.secure = true;
    }
}

// A Location that names its own scheme (RFC 3986 3.1: a letter, then
// letters, digits, '+', '-' or '.', then ':') must name http or https, and
// the URL it resolves to must be one of those too: anything else would be
// fetched over HTTP or have its scheme looked up as a host name.
bool redirectSchemeIsHttp(const StringBuffer& location, const StringBuffer& newUrl)
{
    const char* p = location.getString();
    while (*p == ' ' || *p == '\t')
        ++p;
    const char* q = p;
    if ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z')) {
        while ((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || (*q >= '0' && *q <= '9') || *q == '+' ||
               *q == '-' || *q == '.')
            ++q;
        if (*q == ':') {
            StringBuffer scheme;
            scheme.appendN(p, (unsigned)(q - p));
            if (!scheme.equalsIgnoreCase("http") && !scheme.equalsIgnoreCase("https"))
                return false;
        }
    }
    return newUrl.beginsWithIgnoreCase("http://") || newUrl.beginsWithIgnoreCase("https://");
}

}  // namespace

bool HttpConnection::redirectUrlOf(HttpResult& result, const char* currentUrl, StringBuffer& location,
                                   StringBuffer& newUrl, LogBase& log)
{
    if (!HttpResult::isRedirectStatus(result.statusCode()))
        return false;
    if (!result.getRedirectUrl(currentUrl, location, newUrl, log))
        return false;
    result.m_finalRedirectUrl.setString(newUrl);
    return true;
}

HttpConnection* HttpConnection::followRedirect(HttpConnPool& pool, bool fullRoad, const char* fromUrl, bool haveNew,
                                               StringBuffer& location, StringBuffer& newUrl, UrlObject& target,
                                               HttpControl& control, _clsTls& tls, HttpResult& result,
                                               SocketParams& sp, LogBase& log)
{
    if (!haveNew) {
        log.LogError(fullRoad ? "Failed to get redirect location." : "Failed to get redirect URL.");
        result.m_redirectFailed = true;
        return nullptr;
    }
    if (!redirectSchemeIsHttp(location, newUrl)) {
        log.LogError("The redirect leads to a scheme other than http or https: not followed.");
        VornUrl::logUrl(log, "location", location.getString());
        result.m_redirectFailed = true;
        return nullptr;
    }
    result.m_wasRedirected = true;
    if (log.m_verbose)
        VornUrl::logUrl(log, "redirectUrl", newUrl.getString());
    if (!fireHttpRedirect(sp.m_progressMonitor, fromUrl, location.getString(), newUrl.getString())) {
        log.LogError("Redirect aborted by application callback.");
        result.m_redirectFailed = true;
        return nullptr;
    }
    result.clearHttpResult();
    if (!target.loadHttpUrlUtf8(newUrl.getString(), log)) {
        log.LogError(fullRoad ? "Invalid redirect URL." : "Redirect URL is invalid.");
        result.m_redirectFailed = true;
        return nullptr;
    }
    if (!control.credentialsGoTo(target.m_host.getString(), target.m_port, target.m_ssl)) {
        // Another scheme, host or port: nothing meant for the first origin
        // follows (the builders and the 401 answers read the same rule).
        log.LogInfo("The redirect leaves the origin of the request: no credentials are sent to it.");
        if (target.m_login.getSize() > 0 || target.m_password.getSize() > 0)
            log.LogInfo("The user information of the redirect URL is ignored.");
    } else if (!fullRoad) {
        takeUrlCredentials(target, control);
    }
    HttpConnection* next = pool.findAddHttpConn(target.m_host.getString(), target.m_port, control, tls, log);
    if (!next) {
        log.LogError("Unable to get a new HTTP connection object for redirection.");
        result.m_redirectFailed = true;
        return nullptr;
    }
    next->setSessionLogFilename(pool.m_sessionLogFilename);
    return next;
}

bool HttpConnection::redirectCapReached(int redirects, int maxRedirects, HttpResult& result, LogBase& log)
{
    if (redirects <= maxRedirects)
        return false;
    // A failure, not the redirect response as an answer: the call fails and
    // says which limit it met.
    log.LogError("Too many redirects: no longer following them.");
    log.LogDataLong("maxRedirects", maxRedirects);
    log.LogDataLong("redirectCount", redirects);
    result.m_redirectFailed = true;
    return true;
}

bool HttpConnection::mayAnswerChallenge(HttpControl& control, const char* host, int port, bool ssl, LogBase& log)
{
    if (control.credentialsGoTo(host, port, ssl))
        return true;
    log.LogInfo("A 401 from a redirect target outside the origin of the request is not answered.");
    return false;
}

bool HttpAuthLegs::advance(const StringBuffer& v)
{
    if (v.beginsWithIgnoreCase("Digest")) {
        settled = true;
        return true;
    }
    if (v.beginsWithIgnoreCase("NTLM")) {
        if (!firstLeg) {
            firstLeg = true;
        } else {
            secondLeg = true;
            settled = true;
        }
        return true;
    }
    return false;
}

bool HttpConnection::a_quickReqToUtf8(HttpConnPool& pool, UrlObject& url, const char* verb, HttpControl& control,
                                      _clsTls& tls, StringBuffer& outUtf8, HttpResult& result, SocketParams& sp,
                                      LogBase& log)
{
    outUtf8.clear();
    DataBuffer body;
    bool ok = a_quickReq(pool, url, verb, control, tls, body, result, sp, log);
    convertResponseBodyToUtf8(body, result, outUtf8, log);
    return ok;
}

bool HttpConnection::a_quickReq(HttpConnPool& pool, UrlObject& url, const char* verb, HttpControl& control,
                                _clsTls& tls, DataBuffer& body, HttpResult& result, SocketParams& sp, LogBase& log)
{
    CredentialOrigin origin(control, url.m_host.getString(), url.m_port, url.m_ssl);
    if (a_quickReqTry(this, pool, url, verb, control, tls, body, result, sp, log))
        return true;
    if (m_connectedThisCall || !m_responseHeaderFailed || sp.m_aborted)
        return false;
    LogContextExitor ctx(log, "retryAfterLostConnectionDiscovered");
    return a_quickReqTry(this, pool, url, verb, control, tls, body, result, sp, log);
}

bool HttpConnection::a_quickReqTry(HttpConnection* conn, HttpConnPool& pool, UrlObject& url, const char* verb,
                                   HttpControl& control, _clsTls& tls, DataBuffer& body, HttpResult& result,
                                   SocketParams& sp, LogBase& log)
{
    if (!conn)
        return false;
    LogContextExitor ctx(log, "a_quickReq");
    StringBuffer lverb(verb ? verb : "GET");
    lverb.toLowerCase();
    HttpAuthLegs legs;
    int redirects = 0;
    HttpConnection* cur = conn;
    for (int exchange = 0; exchange < 20; ++exchange) {
        body.clear();
        OutputDataBuffer out(&body);
        if (!cur->quickHttpRequest(url, verb, control, tls, out, result, sp, log)) {
            if (redirects > 0)
                result.m_redirectFailed = true;
            return false;
        }
        if (legs.ntlmSent())
            cur->m_authorizationValue.clear();
        int status = result.statusCode();
        if (status == 401 && !legs.settled &&
            mayAnswerChallenge(control, url.m_host.getString(), url.m_port, url.m_ssl, log)) {
            StringBuffer target;
            url.getPathWithExtra(target);
            if (!computeAuthorization(target.getString(), verb, result, control, legs.firstLeg, cur->m_authorizationValue,
                                      sp.m_progressMonitor, log)) {
                log.LogError("computeAuthorization failed (3).");
                return true;
            }
            StringBuffer& v = cur->m_authorizationValue;
            if (legs.advance(v))
                continue;
            if (v.beginsWithIgnoreCase("Basic")) {
                if (url.m_ssl) {
                    legs.settled = true;
                    continue;
                }
                log.LogError("Cannot automatically choose non-secure Basic authentication for non-SSL/TLS connections..");
                log.LogError("Set the BasicAuth property to explicitly request Basic authentication");
                v.secureClear();
            }
        }
        StringBuffer location, newUrl, from(url.m_url);
        bool haveNew = redirectUrlOf(result, from.getString(), location, newUrl, log);
        if (control.FollowRedirects && !lverb.equals("head") && HttpResult::isRedirectStatus(status)) {
            HttpConnection* next = followRedirect(pool, false, from.getString(), haveNew, location, newUrl, url,
                                                  control, tls, result, sp, log);
            if (!next)
                return false;
            cur = next;
            if (redirectCapReached(++redirects, kMaxQuickRedirects, result, log))
                return false;
            continue;
        }
        return checkUngzipResponse(control, body, result, sp.m_progressMonitor, log);
    }
    return true;
}

bool HttpConnection::quickHttpRequest(UrlObject& url, const char* verb, HttpControl& control, _clsTls& tls,
                                      Output& output, HttpResult& result, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "quickHttpRequest");
    sp.initFlags();
    ProgressMonitor* pm = sp.m_progressMonitor;
    StringBuffer v(verb ? verb : "GET");
    bool isHead = v.equalsIgnoreCase("HEAD");
    log.LogDataSb("httpVerb", v);
    VornUrl::logUrl(log, "url", url.m_url.getString());
    result.clearHttpResult();
    m_requestSendFailed = false;
    m_responseHeaderFailed = false;
    control.m_renderedRequest.clear();
    if (pm) {
        StringBuffer begin(v);
        begin.appendChar(',');
        begin.append(url.m_url);
        pm->progressInfo("HttpRequestBegin", begin.getString());
    }
    if (url.m_url.containsSubstringNoCase("about:blank")) {
        log.LogInfo("Skipping about:blank");
        return true;
    }
    if ((int)url.m_url.getSize() > control.MaxUrlLen) {
        log.LogError("URL is longer than the maximum allowed length.");
        log.LogDataLong("maxUrlLen", control.MaxUrlLen);
        return false;
    }

    StringBuffer target;
    url.getPathWithExtra(target);
    HttpCacheExchange cache(control, v.getString(), url.m_ssl, url.m_host.getString(), url.m_port,
                            target.getString());
    // The body of a range goes to the origin, and so does everything of a
    // call that renders its request only.
    bool useCache = cache.active() && control.ResumePoint == 0;
    if (useCache && cache.isGet()) {
        StringBuffer probe;
        if (!HttpRequestBuilder::buildQuickRequest(
                url.m_url.getString(), url.m_host.getString(), url.m_ssl, url.m_port, v.getString(),
                url.m_path.getString(), url.m_query.getSize() ? url.m_query.getString() : nullptr, control, tls,
                m_authorizationValue.getSize() ? m_authorizationValue.getString() : nullptr, result, probe, log, pm)) {
            log.LogError("Failed to build request header.");
            return false;
        }
        cache.setRequest(probe);
        HttpCacheExchange::Answer a = cache.lookup(log);
        if (a != HttpCacheExchange::Answer::None) {
            if (a != HttpCacheExchange::Answer::GatewayTimeout)
                progress(pm, "HttpCacheHit", "Returning page from cache.");
            return cache.serve(result, output, pm, log);
        }
    }

    int proxyRetries = 0;
    for (;;) {
        if (!control.m_renderOnly) {
            if (!openHttpConnection(control, tls, url.m_host.getString(), url.m_port, url.m_ssl, url.m_ipv6, sp, log))
                return false;
            if (pm && pm->abortCheck())
                return false;
        }
        StringBuffer header;
        if (!HttpRequestBuilder::buildQuickRequest(
                url.m_url.getString(), url.m_host.getString(), url.m_ssl, url.m_port, v.getString(),
                url.m_path.getString(), url.m_query.getSize() ? url.m_query.getString() : nullptr, control, tls,
                m_authorizationValue.getSize() ? m_authorizationValue.getString() : nullptr, result, header, log,
                pm)) {
            log.LogError("Failed to build request header.");
            return false;
        }
        if (useCache && !cache.addValidators(header, true, log)) {
            log.LogError("Failed to build request header.");
            return false;
        }
        if (log.m_verbose) {
            LogContextExitor hctx(log, "requestHeader");
            StringBuffer t(header);
            t.trim2();
            VornUrl::logUrl(log, "requestHeader", t.getString());
        }
        progress(pm, "RequestHeader", header.getString());
        if (control.m_renderOnly) {
            control.m_renderedRequest.setString(header);
            return true;
        }
        fireHttpBeginSend(pm);
        m_socket.beginPerformanceChunk(false, log);
        cache.requestSent();
        if (!sendRequestHeader(header, control.ReadTimeoutMs, sp, log)) {
            fireHttpEndSend(false, pm);
            m_requestSendFailed = true;
            return false;
        }
        fireHttpEndSend(true, pm);
        progress(pm, "HttpInfo", "Begin reading response");
        if (pm && pm->abortCheck())
            return false;
        fireHttpBeginReceive(pm);
        m_socket.beginPerformanceChunk(true, log);
        DataBuffer rawHeader;
        bool gotHeader = readResponseHeader(control, rawHeader, sp, log);
        m_socket.endPerformanceChunk(false, pm, log);
        if (!gotHeader) {
            fireHttpEndReceive(false, pm);
            return false;
        }
        m_socket.endPerformanceChunk(true, pm, log);
        cache.responseArrived();
        if (!result.m_responseHeader.setRhFromDb(rawHeader, log)) {
            log.LogError("Failed to set response header.");
            StringBuffer raw;
            raw.append(rawHeader);
            VornUrl::logUrl(log, "responseHeader", raw.getString());
            fireHttpEndReceive(false, pm);
            quickCloseHttpConnection(pm, log);
            return false;
        }
        if (!skipInterimResponses(false, control, result, rawHeader, sp, log)) {
            fireHttpEndReceive(false, pm);
            return false;
        }
        bool savedCookies = checkSaveCookies(result, control, url.m_path.getString(), log, pm);
        int status = result.statusCode();
        if (status <= 299 && !checkRequiredContentType(control, result, pm, log))
            return false;
        if (pm)
            pm->progressInfoInt("HttpStatusCode", status);
        log.LogDataLong("statusCode", status);
        log.LogDataSb("statusText", result.m_responseHeader.m_reasonPhrase);
        // A body the cache cannot read back from its output (a file) is
        // copied on its way there.
        bool memory = output.m_outputKind == 1;
        std::unique_ptr<HttpCacheBodyTee> tee;
        if (useCache && !memory && !isHead && cache.wantsBody(result, savedCookies))
            tee.reset(new HttpCacheBodyTee(output));
        if (!isHead) {
            m_socket.beginPerformanceChunk(true, log);
            bool ok = readResponseBody(control, result, tee ? *tee : output, false, sp, log);
            m_socket.endPerformanceChunk(true, pm, log);
            if (!ok) {
                fireHttpEndReceive(false, pm);
                log.LogError("Failed to read response body.");
                result.m_responseFailed = true;
                quickCloseHttpConnection(pm, log);
                return false;
            }
        }
        fireHttpEndReceive(true, pm);

        if (status == 407) {
            StringBuffer method;
            if (result.m_responseHeader.getHeaderFieldUtf8("Proxy-Authenticate", method)) {
                log.LogDataSb("proxyAuthMethodRequired", method);
                method.trim2();
                method.chopAtFirstChar(' ');
                method.toLowerCase();
                XString m;
                m.setFromUtf8(method.getString());
                put_HttpProxyAuthMethod(m);
                tls.put_HttpProxyAuthMethod(m);
                if (proxyRetries == 0) {
                    ++proxyRetries;
                    log.LogInfo("Retrying the HTTP request with the indicated proxy authentication method.");
                    result.clearHttpResult();
                    if (!output.resetOutput(log))
                        return false;
                    // The method may call for a tunnel: the next open starts
                    // from a fresh socket.
                    quickCloseHttpConnection(pm, log);
                    continue;
                }
            }
        }
        checkCloseConnection(false, control, result, pm, log);
        if (useCache) {
            const DataBuffer* body = nullptr;
            if (memory)
                body = static_cast<OutputDataBuffer&>(output).getBuffer_BECAREFUL();
            else if (tee)
                body = tee->copy();
            if (cache.afterResponse(result, body, savedCookies, log)) {
                // The 304 confirmed the stored response: it is the answer.
                result.clearHttpResult();
                if (!output.resetOutput(log) || !cache.serve(result, output, pm, log))
                    return false;
            }
        }
        return true;
    }
}

bool HttpConnection::convertResponseBodyToUtf8(DataBuffer& body, HttpResult& result, StringBuffer& outUtf8,
                                               LogBase& log)
{
    outUtf8.clear();
    if (body.getSize() == 0)
        return true;
    LogContextExitor ctx(log, "convertResponseBodyToUtf8");
    unsigned n = body.getSize();
    if (log.m_verbose) {
        log.LogDataLong("responseBodySize", (long)n);
        log.LogInfo("Logging up to 1024 bytes of the response in quoted-printable format:");
        VornUrl::logExcerptQP(log, "responseQP", body.getData2(), n, 1024);
    }
    StringBuffer ct;
    result.m_responseHeader.getHeaderFieldUtf8("Content-Type", ct);
    if (log.m_verbose && ct.getSize())
        log.LogDataSb("responseContentType", ct);
    bool text = false, html = false, xml = false;
    if (ct.getSize() > 0) {
        StringBuffer type(ct);
        type.chopAtFirstChar(';');
        type.trim2();
        if (vnIsTextContentType(type)) {
            text = true;
            html = ct.containsSubstringNoCase("html");
            xml = !html && ct.containsSubstringNoCase("xml");
        }
    } else {
        unsigned k = n < 1024 ? n : 1024;
        if (body.containsSubstring("<?xml", k)) {
            text = xml = true;
        } else if (body.containsSubstring("<!DOCTYPE HTML", k)) {
            text = html = true;
        }
    }
    StringBuffer charset;
    if (text) {
        if (result.m_responseHeader.getCharset(charset) && charset.getSize())
            log.LogDataSb("responseHdrCharset", charset);
        if (charset.getSize() == 0 && !body.is7bit(0)) {
            if (html) {
                StringBuffer page;
                page.appendN(reinterpret_cast<const char*>(body.getData2()), n);
                HtmlHelp::getCharset(page, charset, &log);
                if (charset.getSize())
                    log.LogDataSb("htmlCharset", charset);
            } else if (xml) {
                if (!body.convertXmlToUtf8(log))
                    log.LogError("Failed to convert XML response body to utf-8");
                charset.setString("utf-8");
            }
        }
        const unsigned char* p = body.getData2();
        if (body.getSize() >= 4 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
            charset.setString("utf-8");
            log.LogInfo("Response begins with utf-8 preamble.");
        }
        if (charset.getSize() == 0) {
            log.LogInfo("No charset specified, assuming Windows-1252");
            charset.setString("windows-1252");
        }
        _vnCharset cs;
        cs.setByName(charset.getString());
        int cp = cs.getCodePage();
        body.replaceChar(0, ' ');
        if (cp != 65001 && cp != 20127) {
            log.LogInfo("Converting to utf-8 charset.");
            log.LogDataLong("fromCodePage", cp);
            DataBuffer conv;
            EncodingConvert ec;
            ec.EncConvert(cp, 65001, body.getData2(), body.getSize(), conv, log);
            if (conv.getSize() > 0)
                outUtf8.takeFromDb(conv);
            else
                outUtf8.takeFromDb(body);
        } else {
            outUtf8.takeFromDb(body);
        }
        body.clear();
        return true;
    }
    log.LogError("HTTP response body was binary (not text)");
    body.replaceChar(0, ' ');
    outUtf8.takeFromDb(body);
    body.clear();
    return true;
}
