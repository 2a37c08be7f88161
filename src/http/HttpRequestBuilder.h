// The text of request headers: the quick road's whole header, and the
// start-line, Host, cookie, Basic and proxy-Basic pieces the full road uses;
// absolute URLs from host, port and path; the OAuth 1.0a signer. Stateless:
// an instance exists only as the comparison object of the OAuth sort.
#pragma once

#include "core/VornObject.h"

class HttpControl;
class HttpRequest;
class HttpResult;
class LogBase;
class ProgressMonitor;
class StringBuffer;
class VornSysTime;
class XString;
class _clsHttpProxyClient;
class _clsTls;

class HttpRequestBuilder : public VornQSorter {
public:
    HttpRequestBuilder() {}
    ~HttpRequestBuilder() override {}

    // Orders OAuth parameters by encoded key, then encoded value.
    int qsortCompare(int mode, const void* a, const void* b) override;

    // The quick road's header, start line to empty line; false only when
    // OAuth 1.0a signing fails.
    static bool buildQuickRequest(const char* fullUrl, const char* host, bool ssl, int port, const char* verb,
                                  const char* path, const char* query, HttpControl& control, _clsTls& tls,
                                  const char* authorization, HttpResult& result, bool conditional,
                                  const StringBuffer& etag, VornSysTime& lastModified, StringBuffer& out,
                                  LogBase& log, ProgressMonitor* pm);
    // The quick-road GET header of a URL, without sending anything.
    static bool buildRequestX(XString& url, const char* verb, HttpControl& control, _clsTls& tls,
                              StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    // "VERB target HTTP/version" CRLF; proxyForm tells whether the target
    // is the absolute form sent to an HTTP proxy.
    static bool genStartLine(const char* verb, const char* version, const char* host, int port, bool ssl,
                             const char* path, const char* query, HttpControl& control, _clsTls& tls,
                             StringBuffer& startLine, StringBuffer& target, bool& proxyForm, LogBase& log);
    static void buildStartLineExtraForProxy(const char* host, int port, bool ssl, HttpControl& control,
                                            _clsTls& tls, StringBuffer& out, LogBase& log);
    static void addCustomHeaders(HttpControl& control, StringBuffer& out, LogBase& log);
    static void addHostHeader(const char* host, int port, StringBuffer& out);
    static void addBasicAuth2(HttpControl& control, bool ssl, StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    static void addBasicProxyAuth(_clsHttpProxyClient& proxy, StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    static void addCookies(HttpControl& control, const char* host, bool ssl, const char* path, StringBuffer& out,
                           LogBase& log, ProgressMonitor* pm);
    // Appends the "OAuth ..." header value (no line end); false, nothing
    // appended, when signing fails.
    static bool addOAuth1Header(HttpControl& control, const char* fullUrl, const char* verb, HttpRequest* request,
                                StringBuffer& out, LogBase& log);
    static void composeUrl(const char* host, int port, bool ssl, const char* path, StringBuffer& out);
    static void buildFullUrl(const char* host, bool ssl, int port, const char* path, StringBuffer& out);
    // RFC 5849 3.6 percent-encoding of UTF-8 bytes.
    static void oauthEncode(const char* text, StringBuffer& out);
};
