// The public HTTP response object: the exchange's result and the body as
// received (gzip already undone), read as status, header fields, cookies and
// the body as bytes or as text in the charset the response declares.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"
#include "http/HttpResult.h"

class ClsXml;
class Cookie;
class VornSysTime;
class XString;

class ClsHttpResponse : public ClsBase {
public:
    ClsHttpResponse();
    ~ClsHttpResponse() override;

    ClsHttpResponse(const ClsHttpResponse&) = delete;
    ClsHttpResponse& operator=(const ClsHttpResponse&) = delete;

    // One reference; null when memory is exhausted.
    static ClsHttpResponse* createNewCls();

    // ---- filled by the engine ----
    HttpResult& GetResult() { return m_result; }
    DataBuffer& GetResponseDb() { return m_body; }
    DataBuffer& getBody() { return m_body; }
    void put_Domain(const char* domain);
    void setDomainFromUrl(const char* url, LogBase& log);

    // ---- properties ----
    int get_StatusCode();
    void get_StatusText(XString& out);
    void get_StatusLine(XString& out);
    void get_FinalRedirectUrl(XString& out);
    unsigned int get_ContentLength();
    long long get_ContentLength64();
    int get_NumHeaderFields();
    void get_Header(XString& out);
    // "us-ascii" when Content-Type has no charset attribute.
    void get_Charset(XString& out);
    // The Date field read as an HTTP-date: the current time when the
    // response has none, the cleared value (all zero) when it names no date.
    void get_Date(VornSysTime& out);
    // The same as IMF-fixdate text; empty when the field names no date.
    void get_DateStr(XString& out);
    void get_Domain(XString& out);
    void get_Body(DataBuffer& out);
    void get_BodyStr(XString& out);
    void get_BodyQP(XString& out);
    void get_FullMime(XString& out);
    int get_NumCookies();

    // ---- methods ----
    bool GetHeaderName(int index, XString& out);
    bool GetHeaderValue(int index, XString& out);
    bool GetHeaderField(XString& name, XString& out);
    bool GetHeaderFieldAttr(XString& name, XString& attr, XString& out);
    bool GetBodyXml(ClsXml& xml, bool autoTrim);
    bool SaveBodyBinary(XString& path);
    bool SaveBodyText(bool crlf, XString& path);
    bool GetCookieName(int index, XString& out);
    bool GetCookieValue(int index, XString& out);
    bool GetCookieDomain(int index, XString& out);
    bool GetCookiePath(int index, XString& out);
    bool GetCookieExpiresStr(int index, XString& out);
    bool GetCookieExpires(int index, VornSysTime& out);
    bool GetCookieValueByName(const char* name, XString& out);
    bool UrlEncParamValue(XString& encoded, XString& paramName, XString& out);

    // The body as text by the response's charset (the rules of BodyStr).
    void getBodyStr(XString& out, LogBase& log);
    static bool urlEncParamValue(const char* encoded, const char* paramName, XString& out, LogBase& log);

private:
    bool responseDate(VornSysTime& out, LogBase& log);
    void checkFetchCookies(LogBase& log);
    Cookie* cookieAt(int index, LogBase& log);
    // One text attribute of the cookie at index, quietly.
    bool cookieText(int index, StringBuffer Cookie::*field, XString& out);

    HttpResult m_result;
    DataBuffer m_body;
    StringBuffer m_domain;
    bool m_cookiesGathered;
    ExtPtrArray m_cookies;
};
