// The text of request headers: the quick road's whole header, and the
// start-line, Host, cookie, Basic and proxy-Basic pieces the full road uses;
// absolute URLs from host, port and path; the OAuth 1.0a signer. Stateless:
// an instance exists only as the comparison object of the OAuth sort.
#pragma once

#include "core/VornObject.h"

class HttpControl;
class HttpRequest;
class MimeField;
class MimeHeader;
class HttpResult;
class LogBase;
class ProgressMonitor;
class StringBuffer;
class XString;
class _clsHttpProxyClient;
class _clsTls;
class _vnCharset;

class HttpRequestBuilder : public VornQSorter {
public:
    HttpRequestBuilder() {}
    ~HttpRequestBuilder() override {}

    // Orders OAuth parameters by encoded key, then encoded value.
    int qsortCompare(int mode, const void* a, const void* b) override;

    // The quick road's header, start line to empty line; false (logged)
    // when OAuth 1.0a signing fails or some text would break a line.
    static bool buildQuickRequest(const char* fullUrl, const char* host, bool ssl, int port, const char* verb,
                                  const char* path, const char* query, HttpControl& control, _clsTls& tls,
                                  const char* authorization, HttpResult& result, StringBuffer& out, LogBase& log,
                                  ProgressMonitor* pm);
    // The quick-road GET header of a URL, without sending anything.
    static bool buildRequestX(XString& url, const char* verb, HttpControl& control, _clsTls& tls,
                              StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    // "VERB target HTTP/version" CRLF; proxyForm tells whether the target
    // is the absolute form sent to an HTTP proxy. False (logged) when the
    // verb is not a token or a part holds a CR, LF or NUL.
    static bool genStartLine(const char* verb, const char* version, const char* host, int port, bool ssl,
                             const char* path, const char* query, _clsTls& tls, StringBuffer& startLine,
                             StringBuffer& target, bool& proxyForm, LogBase& log);
    static void buildStartLineExtraForProxy(const char* host, int port, bool ssl, _clsTls& tls, StringBuffer& out,
                                            LogBase& log);
    // A request to an HTTP proxy goes through a CONNECT tunnel for TLS and
    // for the proxy authentication methods that bind to one connection
    // (NTLM, Digest, Negotiate), else to the proxy itself in absolute form.
    // The connection and the request line read this one rule, for the
    // request at hand (a redirect may change the scheme).
    static bool proxyTunnels(bool ssl, _clsHttpProxyClient& proxy);
    // The request header list of the control, for a request to host, port
    // and ssl (see addHeaderFields); proxyForm: the request goes to an HTTP
    // proxy as it is (not through a CONNECT tunnel).
    static bool addCustomHeaders(HttpControl& control, const char* host, int port, bool ssl, bool proxyForm,
                                 StringBuffer& out, LogBase& log);
    // The lines of a header list without its Content-Type, Content-Length
    // and (skipExpect) Expect fields, and without the application's
    // Authorization and Cookie fields when withCredentials is off; its
    // Proxy-Authorization field then goes only to a proxy that reads the
    // request (proxyForm). False (logged, nothing appended) when a name is
    // not a token or a value would break its line.
    static bool addHeaderFields(const MimeHeader& fields, const _vnCharset& charset, bool skipExpect,
                                bool withCredentials, bool proxyForm, StringBuffer& out, LogBase& log);
    // A field that can go on a line of its own: its name a token, its value
    // without CR, LF or NUL. False logs which field and why.
    static bool isSendable(const MimeField& f, LogBase& log);
    // Sets the first field of that name (trimmed) to value (trimmed),
    // dropping its duplicates, or appends one; an empty value removes the
    // fields unless keepEmpty. A name that is not a token or a value with a
    // line break is stored as given, so that addHeaderFields refuses it.
    static void setHeaderField(MimeHeader& fields, const char* name, const char* value, bool keepEmpty,
                               LogBase& log);
    // Appends one more field of the name (a name may then stand more than
    // once); like setHeaderField, a field that could not be sent is stored
    // as given, so that addHeaderFields refuses it.
    static void addHeaderField(MimeHeader& fields, const char* name, const char* value, LogBase& log);
    static void addHostHeader(const char* host, int port, bool ssl, StringBuffer& out);
    static void addBasicAuth2(HttpControl& control, bool ssl, StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    static void addBasicProxyAuth(_clsHttpProxyClient& proxy, StringBuffer& out, LogBase& log, ProgressMonitor* pm);
    // False (logged, nothing appended) when a stored cookie would break
    // the Cookie line.
    static bool addCookies(HttpControl& control, const char* host, bool ssl, const char* path, StringBuffer& out,
                           LogBase& log, ProgressMonitor* pm);
    // Appends the "OAuth ..." header value (no line end); false, nothing
    // appended, when signing fails.
    static bool addOAuth1Header(HttpControl& control, const char* fullUrl, const char* verb, HttpRequest* request,
                                StringBuffer& out, LogBase& log);
    static void composeUrl(const char* host, int port, bool ssl, const char* path, StringBuffer& out);
    static void buildFullUrl(const char* host, bool ssl, int port, const char* path, StringBuffer& out);
    // False (logged) when text for the request line or a header line holds
    // a CR, LF or NUL byte, which would end the line and start another.
    // what names the part in the log; the text itself is not logged.
    static bool checkHeaderText(const char* what, const char* text, unsigned n, LogBase& log);
    static bool checkHeaderText(const char* what, const StringBuffer& text, LogBase& log);
    // An RFC 9110 token (a method or a field name).
    static bool isToken(const char* text, unsigned n);
    // RFC 5849 3.6 percent-encoding of UTF-8 bytes.
    static void oauthEncode(const char* text, StringBuffer& out);

private:
    static void storeAsGiven(MimeHeader& fields, MimeField* f, const StringBuffer& n, const StringBuffer& v,
                             LogBase& log);
};
