#include "http/ClsHttpResponse.h"

#include <cstring>
#include <new>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UrlEncode.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"
#include "http/CookieDate.h"
#include "http/UrlObject.h"
#include "io/DateParser.h"
#include "io/FileSys.h"
#include "io/VornSysTime.h"
#include "xml/ClsXml.h"
#include "xml/HtmlHelp.h"

ClsHttpResponse::ClsHttpResponse() : m_cookiesGathered(false)
{
    m_classCode = kClsCodeHttpResponse;
    m_cookies.m_ownsObjects = true;
}

ClsHttpResponse::~ClsHttpResponse()
{
    if (isValidCls()) {
        CritSecExitor lock(this);
        m_cookies.removeAllObjects();
    }
}

ClsHttpResponse* ClsHttpResponse::createNewCls()
{
    return new (std::nothrow) ClsHttpResponse();
}

void ClsHttpResponse::put_Domain(const char* domain)
{
    CritSecExitor lock(this);
    m_domain.setString(domain ? domain : "");
}

void ClsHttpResponse::setDomainFromUrl(const char* url, LogBase& log)
{
    UrlObject u;
    if (u.loadUrlUtf8(url, log))
        put_Domain(u.m_host.getString());
}

int ClsHttpResponse::get_StatusCode()
{
    CritSecExitor lock(this);
    return m_result.statusCode();
}

void ClsHttpResponse::get_StatusText(XString& out)
{
    CritSecExitor lock(this);
    HttpResponseHeader::setText(out, m_result.m_responseHeader.m_reasonPhrase);
}

void ClsHttpResponse::get_StatusLine(XString& out)
{
    CritSecExitor lock(this);
    HttpResponseHeader::setText(out, m_result.m_responseHeader.m_statusLine);
}

void ClsHttpResponse::get_FinalRedirectUrl(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_result.m_finalRedirectUrl.getString());
}

unsigned int ClsHttpResponse::get_ContentLength()
{
    CritSecExitor lock(this);
    return (unsigned int)(m_result.m_responseHeader.m_contentLength & 0xFFFFFFFFu);
}

long long ClsHttpResponse::get_ContentLength64()
{
    CritSecExitor lock(this);
    return m_result.m_responseHeader.m_contentLength;
}

int ClsHttpResponse::get_NumHeaderFields()
{
    CritSecExitor lock(this);
    return m_result.m_responseHeader.get_NumHeaderFields();
}

bool ClsHttpResponse::GetHeaderName(int index, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer sb;
    if (!m_result.m_responseHeader.GetHeaderName(index, sb))
        return false;
    return out.setFromUtf8(sb.getString());
}

bool ClsHttpResponse::GetHeaderValue(int index, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer sb;
    if (!m_result.m_responseHeader.GetHeaderValue(index, sb))
        return false;
    return out.setFromUtf8(sb.getString());
}

bool ClsHttpResponse::GetHeaderField(XString& name, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer sb;
    if (!m_result.m_responseHeader.getHeaderFieldUtf8(name.getUtf8(), sb))
        return false;
    return out.setFromUtf8(sb.getString());
}

bool ClsHttpResponse::GetHeaderFieldAttr(XString& name, XString& attr, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer sb;
    if (!m_result.m_responseHeader.getHeaderSubFieldUtf8(name.getUtf8(), attr.getUtf8(), sb))
        return false;
    return out.setFromUtf8(sb.getString());
}

void ClsHttpResponse::get_Header(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Header");
    StringBuffer h;
    m_result.m_responseHeader.getHeaderUtf8(h);
    h.toCRLF();
    if (!h.endsWith("\r\n"))
        h.append("\r\n");
    out.setFromUtf8(h.getString());
}

void ClsHttpResponse::get_Charset(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer cs;
    if (!m_result.m_responseHeader.getCharset(cs) || cs.getSize() == 0)
        cs.setString("us-ascii");
    out.setFromUtf8(cs.getString());
}

// The Date field by RFC 9110's HTTP-date reader. A response without one
// reports the current time (RFC 9110 6.6.1: the time of receipt stands in
// for it); a field that names no date gives the cleared value (all zero) and
// the reader's log line naming the text.
bool ClsHttpResponse::responseDate(VornSysTime& out, LogBase& log)
{
    out.clear();
    StringBuffer d;
    if (!m_result.m_responseHeader.getHeaderFieldUtf8("Date", d)) {
        out.getCurrentGmt();
        return true;
    }
    return DateParser().parseHttpDate(d.getString(), out, log);
}

void ClsHttpResponse::get_Date(VornSysTime& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "Date");
    responseDate(out, m_log);
}

void ClsHttpResponse::get_DateStr(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "DateStr");
    out.clear();
    VornSysTime t;
    if (!responseDate(t, m_log))
        return;
    StringBuffer s;
    DateParser().generateHttpDate(t, s);
    out.setFromUtf8(s.getString());
}

void ClsHttpResponse::get_Domain(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_domain.getString());
}

void ClsHttpResponse::get_Body(DataBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    out.append(m_body);
}

void ClsHttpResponse::getBodyStr(XString& out, LogBase& log)
{
    StringBuffer charset;
    m_result.m_responseHeader.getCharset(charset);
    if (charset.getSize() > 0) {
        log.LogDataSb("charsetFromContentType", charset);
    } else if (!m_body.is7bit(0)) {
        StringBuffer ct;
        m_result.m_responseHeader.getHeaderFieldUtf8("content-type", ct);
        if (ct.containsSubstringNoCase("text/html")) {
            StringBuffer page;
            page.appendN(reinterpret_cast<const char*>(m_body.getData2()), m_body.getSize());
            HtmlHelp::getCharset(page, charset, &log);
            if (charset.getSize())
                log.LogDataSb("HtmlCharset", charset);
        }
    }
    const unsigned char* p = m_body.getData2();
    if (m_body.getSize() >= 4 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        charset.setString("utf-8");
        log.LogInfo("Response begins with utf-8 preamble.");
    }
    if (charset.getSize() == 0)
        charset.setString("windows-1252");
    log.LogDataSb("charset", charset);
    _vnCharset cs;
    int cp = cs.setByName(charset.getString()) ? cs.getCodePage() : 0;
    if (cp == 0)
        cp = 28591;
    StringBuffer text;
    if (cp == 65001) {
        text.appendN(reinterpret_cast<const char*>(m_body.getData2()), m_body.getSize());
    } else {
        DataBuffer conv;
        EncodingConvert ec;
        ec.EncConvert(cp, 65001, m_body.getData2(), m_body.getSize(), conv, log);
        text.append(conv);
    }
    // The text ends at the first NUL of the UTF-8 bytes. The body is a
    // document: a leading byte-order mark is not text.
    out.appendUtf8Document(text.getString(), (unsigned)std::strlen(text.getString()));
}

void ClsHttpResponse::get_BodyStr(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "BodyStr");
    out.clear();
    getBodyStr(out, m_log);
}

void ClsHttpResponse::get_BodyQP(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "BodyQP");
    StringBuffer qp;
    m_body.encodeDB("qp", qp);
    out.setFromUtf8(qp.getString());
}

void ClsHttpResponse::get_FullMime(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "get_FullMime");
    StringBuffer h;
    m_result.m_responseHeader.getHeaderUtf8(h);
    h.toCRLF();
    if (!h.endsWith("\r\n"))
        h.append("\r\n");
    h.append("\r\n");
    out.setFromUtf8(h.getString());
    getBodyStr(out, m_log);
}

bool ClsHttpResponse::GetBodyXml(ClsXml& xml, bool autoTrim)
{
    CritSecExitor lock(this);
    StringBuffer text;
    text.append(m_body);
    return xml.loadXml(text, autoTrim, m_log);
}

bool ClsHttpResponse::SaveBodyBinary(XString& path)
{
    return runMethod("SaveBodyBinary",
                     [&](LogBase& log) { return FileSys::writeFileUtf8(path.getUtf8(), m_body, &log); });
}

bool ClsHttpResponse::SaveBodyText(bool crlf, XString& path)
{
    return runMethod("SaveBodyText", [&](LogBase& log) {
        StringBuffer text;
        if (!text.appendN(reinterpret_cast<const char*>(m_body.getData2()), m_body.getSize())) {
            log.LogError("Out of memory");
            return false;
        }
        if (crlf)
            text.toCRLF();
        else
            text.replaceAllOccurances("\r\n", "\n");
        return FileSys::writeFileUtf8(path.getUtf8(), text.getString(), text.getSize(), &log);
    });
}

void ClsHttpResponse::checkFetchCookies(LogBase& log)
{
    if (m_cookiesGathered) {
        if (log.m_verbose)
            log.LogInfo("Cookies were already gathered.");
        return;
    }
    // The host that answered scopes the cookies as the client stores them:
    // one without a Domain attribute is host-only (RFC 6265 5.3 step 6).
    // After followed redirects that is the host of the last URL.
    StringBuffer host(m_domain);
    if (m_result.m_wasRedirected && m_result.m_finalRedirectUrl.getSize() > 0) {
        UrlObject u;
        LogNull quiet;
        if (u.loadUrlUtf8(m_result.m_finalRedirectUrl.getString(), quiet))
            host.setString(u.m_host);
    }
    if (host.getSize() > 0 && log.m_verbose)
        log.LogDataSb("domain", host);
    m_result.m_responseHeader.getCookies(m_cookies, host.getSize() ? host.getString() : nullptr, nullptr, log);
    m_cookiesGathered = true;
}

Cookie* ClsHttpResponse::cookieAt(int index, LogBase& log)
{
    checkFetchCookies(log);
    return static_cast<Cookie*>(m_cookies.elementAt(index));
}

int ClsHttpResponse::get_NumCookies()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "NumCookies");
    checkFetchCookies(m_log);
    return m_cookies.getSize();
}

bool ClsHttpResponse::GetCookieName(int index, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetCookieName");
    out.clear();
    Cookie* c = cookieAt(index, m_log);
    if (!c || c->m_name.getSize() == 0)
        return false;
    return HttpResponseHeader::setText(out, c->m_name);
}

bool ClsHttpResponse::GetCookieValue(int index, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetCookieValue");
    out.clear();
    Cookie* c = cookieAt(index, m_log);
    if (!c || c->m_value.getSize() == 0)
        return false;
    return HttpResponseHeader::setText(out, c->m_value);
}

bool ClsHttpResponse::cookieText(int index, StringBuffer Cookie::*field, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    LogNull quiet;
    Cookie* c = cookieAt(index, quiet);
    return c && HttpResponseHeader::setText(out, c->*field);
}

bool ClsHttpResponse::GetCookieDomain(int index, XString& out)
{
    return cookieText(index, &Cookie::m_domain, out);
}

bool ClsHttpResponse::GetCookiePath(int index, XString& out)
{
    return cookieText(index, &Cookie::m_path, out);
}

bool ClsHttpResponse::GetCookieExpiresStr(int index, XString& out)
{
    return cookieText(index, &Cookie::m_expire, out);
}

bool ClsHttpResponse::GetCookieExpires(int index, VornSysTime& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetCookieExpires");
    Cookie* c = cookieAt(index, m_log);
    if (!c)
        return false;
    // A session cookie has no expiry: the cleared value (all zero), as for
    // every date that is not there.
    if (c->m_persistent)
        CookieDate::toSysTime(c->m_expiry, out);
    else
        out.clear();
    return true;
}

bool ClsHttpResponse::GetCookieValueByName(const char* name, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetCookieValueByName");
    out.clear();
    checkFetchCookies(m_log);
    for (int i = 0; i < m_cookies.getSize(); ++i) {
        Cookie* c = static_cast<Cookie*>(m_cookies.elementAt(i));
        if (c && c->m_name.getSize() > 0 && c->m_name.equalsIgnoreCase(name ? name : ""))
            return HttpResponseHeader::setText(out, c->m_value);
    }
    return false;
}

bool ClsHttpResponse::urlEncParamValue(const char* encoded, const char* paramName, XString& out, LogBase& log)
{
    LogContextExitor ctx(log, "urlEncParamValue");
    out.clear();
    StringBuffer text(encoded ? encoded : "");
    ExtPtrArraySb pieces;
    pieces.m_ownsObjects = true;
    text.split(pieces, '&', false, false);
    for (int i = 0; i < pieces.getSize(); ++i) {
        StringBuffer* p = pieces.sbAt(i);
        if (!p)
            continue;
        const char* eq = std::strchr(p->getString(), '=');
        StringBuffer name, value;
        if (eq) {
            name.appendN(p->getString(), (unsigned)(eq - p->getString()));
            value.append(eq + 1);
            UrlEncode::urlDecodeSb(value);
        } else {
            name.setString(*p);
        }
        UrlEncode::urlDecodeSb(name);
        if (name.equals(paramName ? paramName : "")) {
            out.setFromUtf8(value.getString());
            return true;
        }
    }
    return false;
}

bool ClsHttpResponse::UrlEncParamValue(XString& encoded, XString& paramName, XString& out)
{
    return runMethod("UrlEncParamValue",
                     [&](LogBase& log) { return urlEncParamValue(encoded.getUtf8(), paramName.getUtf8(), out, log); });
}
