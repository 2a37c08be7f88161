#include "http/HttpResult.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"
#include "xml/ClsXml.h"

HttpResult::HttpResult() : m_wasRedirected(false), m_redirectFailed(false), m_dnsCacheStatus(0), m_pageFromCache(false),
      m_bodyDecoded(false), m_responseFailed(false)
{
}

HttpResult::~HttpResult() {}

void HttpResult::clearHttpResult()
{
    m_dnsCacheStatus = 0;
    m_responseHeader.clearResponseHeader();
    m_redirectFailed = false;
    m_pageFromCache = false;
    m_bodyDecoded = false;
    m_responseFailed = false;
}

void HttpResult::clearHttpResultAll()
{
    clearHttpResult();
    m_wasRedirected = false;
    m_finalRedirectUrl.clear();
}

void HttpResult::copyFrom(const HttpResult& other)
{
    if (&other == this)
        return;
    m_wasRedirected = other.m_wasRedirected;
    m_finalRedirectUrl.setString(other.m_finalRedirectUrl);
    m_redirectFailed = other.m_redirectFailed;
    m_dnsCacheStatus = other.m_dnsCacheStatus;
    m_pageFromCache = other.m_pageFromCache;
    m_bodyDecoded = other.m_bodyDecoded;
    m_responseFailed = other.m_responseFailed;
    m_responseHeader.copyFrom(other.m_responseHeader);
    m_lastHeader.setString(other.m_lastHeader);
}

void HttpResult::copyRedirectRecord(const HttpResult& other)
{
    if (&other == this)
        return;
    m_wasRedirected = other.m_wasRedirected;
    m_finalRedirectUrl.setString(other.m_finalRedirectUrl);
}

bool HttpResult::locationOf(StringBuffer& location, const char* pageNotFoundMsg, LogBase& log)
{
    location.clear();
    if (!m_responseHeader.getHeaderFieldOctets("Location", location)) {
        log.LogError("No Location response header field for redirect.");
        return false;
    }
    location.trim2();
    // The URL is text: octets of the field that are not UTF-8 are written
    // %XX, as the request target would carry them anyway.
    VornUrl::encodeIllFormedUtf8(location);
    if (location.getSize() == 0) {
        log.LogError("Location response header is empty.");
        return false;
    }
    VornUrl::logUrl(log, "Location", location.getString());
    if (location.containsSubstringNoCase("PageNotFound")) {
        log.LogError(pageNotFoundMsg);
        return false;
    }
    return true;
}

bool HttpResult::getRedirectUrl(const char* requestUrl, StringBuffer& location, StringBuffer& newUrl, LogBase& log)
{
    LogContextExitor ctx(log, "getRedirectUrl");
    newUrl.clear();
    if (!locationOf(location, "Redirect is a page-not-found error.", log))
        return false;
    newLocationUtf8(requestUrl, location, newUrl, log);
    if (newUrl.getSize() == 0) {
        log.LogError("Failed to construct new URL");
        VornUrl::logUrl(log, "url", requestUrl ? requestUrl : "");
        return false;
    }
    return true;
}

bool HttpResult::getRedirectLocation(StringBuffer& location, LogBase& log)
{
    LogContextExitor ctx(log, "getRedirectLocation");
    return locationOf(location, "Redirect location is a page-not-found error.", log);
}

void HttpResult::newLocationUtf8(const char* requestUrl, StringBuffer& location, StringBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "newLocation");
    const char* req = requestUrl ? requestUrl : "";
    VornUrl::logUrl(log, "url", req);
    VornUrl::logUrl(log, "location", location.getString());
    // RFC 3986 reference resolution against the request's URL, whose
    // authority ends where the URL parser says it does.
    StringBuffer base(req);
    VornUrl::CombineUrl(base, location, out, log);
    // Blanks of the path, query and fragment travel as "%20"; one in the
    // authority stays as it came, for the URL parser to refuse.
    const char* s = out.getString();
    const char* auth = std::strstr(s, "://");
    unsigned keep = auth ? (unsigned)(auth + 3 - s + std::strcspn(auth + 3, "/?#")) : 0;
    StringBuffer rest(s + keep);
    if (rest.replaceAllOccurances(" ", "%20") > 0) {
        StringBuffer whole;
        whole.appendN(s, keep);
        whole.append(rest);
        out.setString(whole);
    }
    VornUrl::logUrl(log, "newUrlFinal", out.getString());
}

void HttpResult::toXml(ClsXml& xml, LogBase&)
{
    xml.appendNewChild2("pageFromCache", m_pageFromCache ? "true" : "false");
    xml.appendNewChild2("redirFailed", m_redirectFailed ? "true" : "false");
    xml.appendNewChild2("wasRedir", m_wasRedirected ? "true" : "false");
    StringBuffer qp;
    DataBuffer db;
    db.append(m_finalRedirectUrl);
    db.encodeDB("qp", qp);
    xml.appendNewChild2("finalUrl", qp.getString());
    StringBuffer n;
    n.append(m_dnsCacheStatus);
    xml.appendNewChild2("dnsCacheStatus", n.getString());
    StringBuffer full;
    m_responseHeader.getFullHeader(full);
    DataBuffer hdb;
    hdb.append(full);
    StringBuffer hqp;
    hdb.encodeDB("qp", hqp);
    xml.appendNewChild2("header", hqp.getString());
}

void HttpResult::fromXml(ClsXml& xml, LogBase& log)
{
    m_pageFromCache = xml.childContentEquals("pageFromCache", "true");
    m_redirectFailed = xml.childContentEquals("redirFailed", "true");
    m_wasRedirected = xml.childContentEquals("wasRedir", "true");
    StringBuffer qp;
    xml.getChildContentUtf8("finalUrl", qp);
    DataBuffer url;
    url.appendEncoded(qp.getString(), "qp");
    m_finalRedirectUrl.clear();
    m_finalRedirectUrl.append(url);
    m_dnsCacheStatus = xml.getChildIntValue("dnsCacheStatus");
    StringBuffer hqp;
    xml.getChildContentUtf8("header", hqp);
    DataBuffer header;
    header.appendEncoded(hqp.getString(), "qp");
    StringBuffer text;
    text.append(header);
    m_responseHeader.setRhFromStr(text.getString(), log);
}
