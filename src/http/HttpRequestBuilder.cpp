#include "http/HttpRequestBuilder.h"

#include <cstring>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/ContentCoding.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/Cookie.h"
#include "http/CookieJar.h"
#include "http/CookieMgr.h"
#include "http/HttpControl.h"
#include "http/HttpResult.h"
#include "mime/MimeHeader.h"
#include "http/UrlObject.h"
#include "http/VornUrl.h"
#include "net/clsTcp.h"
#include "tls/clsTls.h"

bool HttpRequestBuilder::proxyTunnels(bool ssl, _clsHttpProxyClient& proxy)
{
    StringBuffer method(proxy.m_httpProxyAuthMethod.getUtf8());
    return ssl || method.equals("ntlm") || method.equals("digest") || method.equals("negotiate");
}

void HttpRequestBuilder::buildStartLineExtraForProxy(const char* host, int port, bool ssl, _clsTls& tls,
                                                     StringBuffer& out, LogBase& log)
{
    out.clear();
    if (proxyTunnels(ssl, tls))
        return;
    StringBuffer proxyHost;
    int proxyPort = 0;
    tls.getEffectiveProxy(false, proxyHost, proxyPort, log);
    if (proxyHost.getSize() == 0)
        return;
    out.append("http://");
    out.append(host ? host : "");
    if (port != 80) {
        out.appendChar(':');
        out.append(port);
    }
}

bool HttpRequestBuilder::genStartLine(const char* verb, const char* version, const char* host, int port, bool ssl,
                                      const char* path, const char* query, _clsTls& tls, StringBuffer& startLine,
                                      StringBuffer& target, bool& proxyForm, LogBase& log)
{
    LogContextExitor ctx(log, "genStartLine");
    startLine.clear();
    target.clear();
    const char* v = verb ? verb : "GET";
    const char* ver = version ? version : "1.1";
    if (!isToken(v, (unsigned)std::strlen(v))) {
        log.LogError("The HTTP verb is not a token: the request is not sent.");
        return false;
    }
    if (!checkHeaderText("host", host ? host : "", host ? (unsigned)std::strlen(host) : 0, log) ||
        !checkHeaderText("HTTP version", ver, (unsigned)std::strlen(ver), log))
        return false;
    // The host is written into the Host field and a proxy's request line
    // as it is: it must be one word.
    for (const char* h = host ? host : ""; *h; ++h) {
        if (VornUrl::isBlankOrControl((unsigned char)*h)) {
            log.LogError("The host name holds a blank or a control character: the request is not sent.");
            return false;
        }
    }
    StringBuffer t;
    buildStartLineExtraForProxy(host, port, ssl, tls, t, log);
    proxyForm = t.getSize() > 0;
    StringBuffer p(path ? path : "/");
    if (!checkHeaderText("path", p, log))
        return false;
    if (proxyForm && !p.beginsWith("/"))
        p.prepend("/");
    // Only URI characters go on the request line (RFC 9112 3.2): a raw
    // UTF-8 path from the application or a Location travels escaped.
    VornUrl::encodeForRequestTarget(p);
    t.append(p);
    if (query && *query) {
        if (!checkHeaderText("query", query, (unsigned)std::strlen(query), log))
            return false;
        if (log.m_verbose)
            log.LogInfo("Adding params to the start line...");
        StringBuffer q(query);
        VornUrl::encodeForRequestTarget(q);
        t.appendChar(t.containsChar('?') ? '&' : '?');
        t.append(q);
    }
    target.setString(t);
    startLine.append(v);
    startLine.appendChar(' ');
    startLine.append(t);
    startLine.append(" HTTP/");
    startLine.append(ver);
    VornUrl::logUrl(log, "startLine", startLine.getString());
    startLine.append("\r\n");
    return true;
}

bool HttpRequestBuilder::isToken(const char* text, unsigned n)
{
    if (!text || n == 0)
        return false;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)text[i];
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (c && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
        if (!ok)
            return false;
    }
    return true;
}

bool HttpRequestBuilder::checkHeaderText(const char* what, const char* text, unsigned n, LogBase& log)
{
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)text[i];
        if (c == '\r' || c == '\n' || c == 0) {
            log.LogError("A CR, LF or NUL character would break the request header: the request is not sent.");
            log.LogData("offendingPart", what);
            log.LogDataLong("offset", (long)i);
            return false;
        }
    }
    return true;
}

bool HttpRequestBuilder::checkHeaderText(const char* what, const StringBuffer& text, LogBase& log)
{
    return checkHeaderText(what, text.getString(), text.getSize(), log);
}

namespace {

bool hasLineBreak(const StringBuffer& text)
{
    const char* p = text.getString();
    for (unsigned i = 0; i < text.getSize(); ++i) {
        if (p[i] == '\r' || p[i] == '\n' || p[i] == 0)
            return true;
    }
    return false;
}

bool isSkipped(const MimeField& f, bool skipExpect)
{
    return f.nameEquals("Content-Type") || f.nameEquals("Content-Length") || (skipExpect && f.nameEquals("Expect"));
}

// The rendered lines of a header list: CR LF only as line ends or before a
// folded continuation, no NUL, and exactly one line per field, so that no
// value can have started a line of its own.
bool wellFormedLines(const StringBuffer& block, unsigned fields, LogBase& log)
{
    const char* p = block.getString();
    unsigned n = block.getSize();
    unsigned lines = 0;
    bool lineStart = true;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = (unsigned char)p[i];
        if (lineStart) {
            lineStart = false;
            if (c == ' ' || c == '\t')
                continue;
            if (c == '\r')
                break;
            ++lines;
        }
        if (c == 0 || (c == '\r' && (i + 1 >= n || p[i + 1] != '\n')) || (c == '\n' && (i == 0 || p[i - 1] != '\r')))
            break;
        if (c == '\n')
            lineStart = true;
        if (i + 1 == n && lineStart && lines == fields)
            return true;
    }
    if (n == 0 && fields == 0)
        return true;
    log.LogError("A header field value would break its line: the request is not sent.");
    return false;
}

}  // namespace

bool HttpRequestBuilder::isSendable(const MimeField& f, LogBase& log)
{
    const char* refused = nullptr;
    if (!isToken(f.m_name.getString(), f.m_name.getSize()))
        refused = "A header field name is not a token: the request is not sent.";
    else if (hasLineBreak(f.m_value))
        // A line break in a value would start a header line of its own or
        // fold the field, which HTTP/1.1 no longer allows.
        refused = "A header field value holds a CR, LF or NUL character: the request is not sent.";
    if (!refused)
        return true;
    log.LogError(refused);
    StringBuffer name;
    name.appendN(f.m_name.getString(), f.m_name.getSize() < 64 ? f.m_name.getSize() : 64);
    log.LogDataQP("fieldName", name.getString());
    return false;
}

bool HttpRequestBuilder::addHeaderFields(const MimeHeader& fields, const _vnCharset& charset, bool skipExpect,
                                         bool withCredentials, bool proxyForm, StringBuffer& out, LogBase& log)
{
    const MimeHeader* list = &fields;
    MimeHeader kept;
    bool dropProxyAuth = !proxyForm && fields.hasField("Proxy-Authorization");
    if (!withCredentials && (fields.hasField("Authorization") || fields.hasField("Cookie") || dropProxyAuth)) {
        // Meant for the origin the request was made to, not a redirect
        // target elsewhere. A Proxy-Authorization field still goes to a
        // proxy that reads the request; without one (or through a tunnel)
        // it would reach the other origin, as a credential like the rest.
        log.LogInfo("The application's Authorization, Proxy-Authorization and Cookie fields are not sent to this "
                    "origin.");
        kept.m_mimeControl.m_httpFields = fields.m_mimeControl.m_httpFields;
        kept.m_mimeControl.m_emailFields = fields.m_mimeControl.m_emailFields;
        kept.copyMimeHeaderFrom(fields, log);
        kept.removeMimeField("Authorization", true);
        kept.removeMimeField("Cookie", true);
        if (dropProxyAuth)
            kept.removeMimeField("Proxy-Authorization", true);
        list = &kept;
    }
    unsigned count = 0;
    for (int i = 0; i < list->getNumFields(); ++i) {
        const MimeField* f = list->getMimeField(i);
        if (!f || isSkipped(*f, skipExpect))
            continue;
        if (!isSendable(*f, log))
            return false;
        ++count;
    }
    StringBuffer block;
    // Each field would be logged as it is: the request header is logged
    // whole, its credentials hidden, once it is complete.
    log.pushVerboseLogging(false);
    list->getMimeHeaderHttp2(block, charset, true, true, skipExpect, log);
    log.popVerboseLogging();
    if (!wellFormedLines(block, count, log))
        return false;
    out.append(block);
    return true;
}

void HttpRequestBuilder::setHeaderField(MimeHeader& fields, const char* name, const char* value, bool keepEmpty,
                                        LogBase& log)
{
    StringBuffer n(name ? name : ""), v(value ? value : "");
    n.trim2();
    v.trim2();
    if (n.getSize() == 0)
        return;
    if (v.getSize() == 0 && !keepEmpty) {
        fields.removeMimeField(n.getString(), true);
        return;
    }
    if (isToken(n.getString(), n.getSize()) && !hasLineBreak(v)) {
        fields.replaceMimeFieldUtf8_a(n.getString(), v.getString(), false, keepEmpty, log);
        return;
    }
    storeAsGiven(fields, fields.getFirstAndRemoveDuplicates(n.getString()), n, v, log);
}

void HttpRequestBuilder::addHeaderField(MimeHeader& fields, const char* name, const char* value, LogBase& log)
{
    StringBuffer n(name ? name : ""), v(value ? value : "");
    n.trim2();
    if (n.getSize() == 0)
        return;
    if (isToken(n.getString(), n.getSize()) && !hasLineBreak(v)) {
        fields.addMimeField(n.getString(), v.getString(), false, log);
        return;
    }
    storeAsGiven(fields, nullptr, n, v, log);
}

// A stored field would lose the line breaks of its value and have the
// blanks of its name made '-': kept as given, the field makes
// addHeaderFields refuse the request by its name instead of sending altered
// text. f is the field to overwrite, or null to append one.
void HttpRequestBuilder::storeAsGiven(MimeHeader& fields, MimeField* f, const StringBuffer& n, const StringBuffer& v,
                                      LogBase& log)
{
    if (!f) {
        f = MimeField::createNewObject();
        if (!f)
            return;
        fields.appendMimeField(f);
    }
    f->setMfContents(n.getString(), v.getString(), fields.m_mimeControl, log);
    f->m_name.setString(n);
    f->m_value.setString(v);
}

bool HttpRequestBuilder::addCustomHeaders(HttpControl& control, const char* host, int port, bool ssl,
                                          bool proxyForm, StringBuffer& out, LogBase& log)
{
    if (control.m_requestHeaders.getNumFields() == 0)
        return true;
    _vnCharset cs;
    cs.setByCodePage(65001);
    return addHeaderFields(control.m_requestHeaders, cs, true, control.credentialsGoTo(host, port, ssl), proxyForm,
                           out, log);
}

void HttpRequestBuilder::addHostHeader(const char* host, int port, bool ssl, StringBuffer& out)
{
    StringBuffer lower(host ? host : ""), h;
    lower.toLowerCase();
    VornUrl::hostForField(lower.getString(), port, ssl, h);
    out.append("Host: ");
    out.append(h);
    out.append("\r\n");
}

void HttpRequestBuilder::addBasicAuth2(HttpControl& control, bool ssl, StringBuffer& out, LogBase& log,
                                       ProgressMonitor* pm)
{
    if (control.Login.isEmpty())
        return;
    bool basic = control.AuthMethod.equals("basic");
    if (!basic && !(control.AuthMethod.getSize() == 0 && ssl))
        return;
    log.LogInfo("Adding Basic Authentication Header");
    log.LogDataX("login", control.Login);
    if (control.Password.isEmpty())
        log.LogInfo("Warning: password is empty.");
    if (pm)
        pm->progressInfo("HttpAuth", "Adding Basic Authentication Header");
    StringBuffer creds(control.Login.getUtf8());
    creds.appendChar(':');
    creds.append(control.Password.getUtf8());
    out.append("Authorization: Basic ");
    ContentCoding::encodeBase64_noCrLf(creds.getString(), creds.getSize(), out);
    out.append("\r\n");
    creds.secureClear();
}

void HttpRequestBuilder::addBasicProxyAuth(_clsHttpProxyClient& proxy, StringBuffer& out, LogBase& log,
                                           ProgressMonitor* pm)
{
    if (proxy.m_httpProxyUsername.isEmpty() || proxy.m_httpProxyPassword.isEmpty())
        return;
    if (!proxy.m_httpProxyAuthMethod.equalsIgnoreCaseUsAscii("basic"))
        return;
    log.LogInfo("Adding Basic Proxy Authentication Header");
    log.LogDataX("proxyLogin", proxy.m_httpProxyUsername);
    if (pm)
        pm->progressInfo("HttpAuth", "Adding Proxy Authentication Header");
    StringBuffer creds(proxy.m_httpProxyUsername.getAnsi());
    creds.appendChar(':');
    creds.append(proxy.m_httpProxyPassword.getAnsi());
    out.append("Proxy-Authorization: Basic ");
    ContentCoding::encodeBase64_noCrLf(creds.getString(), creds.getSize(), out);
    out.append("\r\n");
    creds.secureClear();
}

bool HttpRequestBuilder::addCookies(HttpControl& control, const char* host, bool ssl, const char* path,
                                    StringBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "addCookies");
    if (control.CookieDir.getSize() == 0 || !control.SendCookies) {
        if (log.m_verbose) {
            log.LogInfo("Not auto-adding cookies.");
            log.LogDataLong("sendCookies", control.SendCookies ? 1 : 0);
            log.LogDataSb("cookieDir", control.CookieDir);
        }
        return true;
    }
    log.LogInfo("Auto-adding any accumulated cookies.");
    log.LogDataSb("CookieDir", control.CookieDir);
    log.LogData("CookieDomain", host ? host : "");
    // Cookies match the path as the request line carries it, without the
    // query (RFC 6265 5.4).
    StringBuffer cookiePath;
    Cookie::requestPathOf(path, cookiePath);
    log.LogDataSb("CookiePath", cookiePath);
    CookieJar* jar = CookieMgr::LoadCookieJar(control.CookieDir.getString(), &control.m_inMemoryCookies, host,
                                              cookiePath.getString(), log);
    if (!jar) {
        log.LogInfo("No cookie jar found.");
        return true;
    }
    StringBuffer value;
    bool sendable = jar->GetCookieHeaderValue(host, ssl, cookiePath.getString(), value, log);
    delete jar;
    if (!sendable)
        return false;
    value.trim2();
    if (value.getSize() == 0)
        return true;
    if (!checkHeaderText("Cookie value", value, log)) {
        value.secureClear();
        return false;
    }
    VornUrl::logField(log, "AddingCookie", "Cookie", value.getString());
    if (pm)
        pm->progressInfo("CookieToSend", value.getString());
    out.append("Cookie: ");
    out.append(value);
    out.append("\r\n");
    value.secureClear();
    return true;
}

bool HttpRequestBuilder::buildQuickRequest(const char* fullUrl, const char* host, bool ssl, int port,
                                           const char* verb, const char* path, const char* query,
                                           HttpControl& control, _clsTls& tls, const char* authorization,
                                           HttpResult& result, StringBuffer& out, LogBase& log,
                                           ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "buildQuickRequest");
    out.clear();
    StringBuffer startLine, target;
    bool proxyForm = false;
    if (!genStartLine(verb, "1.1", host, port, ssl, path, query, tls, startLine, target, proxyForm, log))
        return false;
    out.append(startLine);
    if (!addCustomHeaders(control, host, port, ssl, proxyForm, out, log))
        return false;
    if (control.ResumePoint != 0) {
        out.append("Range: bytes=");
        out.appendInt64(control.ResumePoint);
        out.append("-\r\n");
    }
    // The credentials of the application go to the origin of the call only.
    bool credentials = control.credentialsGoTo(host, port, ssl);
    if (credentials && authorization && *authorization) {
        if (!checkHeaderText("Authorization value", authorization, (unsigned)std::strlen(authorization), log))
            return false;
        out.append("Authorization: ");
        out.append(authorization);
        out.append("\r\n");
        if (log.m_verbose)
            VornUrl::logField(log, "addingAuthorization", "Authorization", authorization);
    } else if (credentials && control.AuthMethod.equals("oauth1")) {
        StringBuffer value;
        if (!addOAuth1Header(control, fullUrl, verb, nullptr, value, log) ||
            !checkHeaderText("OAuth header", value, log))
            return false;
        out.append("Authorization: ");
        out.append(value);
        out.append("\r\n");
    } else if (credentials) {
        addBasicAuth2(control, ssl, out, log, pm);
    }
    if (proxyForm)
        addBasicProxyAuth(tls, out, log, pm);
    if (!control.m_requestHeaders.hasField("Accept-Encoding"))
        out.append(control.AllowGzip ? "Accept-Encoding: gzip\r\n" : "Accept-Encoding: \r\n");
    if (!addCookies(control, host, ssl, path, out, log, pm))
        return false;
    if (control.AddHostHeader)
        addHostHeader(host, port, ssl, out);
    result.m_lastHeader.setString(out);
    out.append("\r\n");
    return true;
}

bool HttpRequestBuilder::buildRequestX(XString& url, const char* verb, HttpControl& control, _clsTls& tls,
                                       StringBuffer& out, LogBase& log, ProgressMonitor* pm)
{
    out.clear();
    UrlObject u;
    if (!u.loadHttpUrlUtf8(url.getUtf8(), log))
        return false;
    if (u.m_login.getSize() > 0)
        control.Login.setFromUtf8(u.m_login.getString());
    if (u.m_password.getSize() > 0)
        control.Password.setFromUtf8(u.m_password.getString());
    // The parser's host as it is: the request goes where the URL says.
    const StringBuffer& host = u.m_host;
    HttpResult scratch;
    return buildQuickRequest(u.m_url.getString(), host.getString(), u.m_ssl, u.m_port, verb, u.m_path.getString(),
                             u.m_query.getSize() ? u.m_query.getString() : nullptr, control, tls, nullptr, scratch,
                             out, log, pm);
}

namespace {

void absoluteUrl(const char* host, int port, bool ssl, bool omit443, const char* path, StringBuffer& out)
{
    out.clear();
    out.append(ssl ? "https://" : "http://");
    VornUrl::appendHostLiteral(host, out);
    if (port != 80 && !(omit443 && port == 443)) {
        out.appendChar(':');
        out.append(port);
    }
    if (!path) {
        out.appendChar('/');
        return;
    }
    if (*path != '/')
        out.appendChar('/');
    out.append(path);
}

}  // namespace

void HttpRequestBuilder::composeUrl(const char* host, int port, bool ssl, const char* path, StringBuffer& out)
{
    absoluteUrl(host, port, ssl, false, path, out);
}

void HttpRequestBuilder::buildFullUrl(const char* host, bool ssl, int port, const char* path, StringBuffer& out)
{
    absoluteUrl(host, port, ssl, true, path, out);
}
