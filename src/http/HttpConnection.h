// One pooled HTTP/1.1 connection to one host and port, directly or through
// an HTTP proxy (with or without a CONNECT tunnel) or SOCKS, plain or TLS.
// Its class-level operations are the three request roads: the quick road
// (a URL and a verb), the full road (a request model) and the download road
// (a URL into a file).
#pragma once

#include <cstdint>

#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "http/HttpResponseHeader.h"
#include "net/LoggedSocket2.h"
#include "net/clsTcp.h"

class DataBuffer;
class HttpConnPool;
class HttpControl;
class HttpRequest;
class HttpRequestData;
class HttpResult;
class LogBase;
class Output;
class ProgressMonitor;
class SocketParams;
class UrlObject;
class VornSysTime;
class XString;
class _clsTls;

// Where a road stands in answering 401 challenges.
struct HttpAuthLegs {
    // A Digest value settles authentication; an NTLM value is the Type 1
    // leg the first time and the settling Type 3 leg the second. True when
    // the value is to be sent in a next exchange.
    bool advance(const StringBuffer& value);
    // The last NTLM leg sent a one-time message.
    bool ntlmSent() const { return firstLeg || secondLeg; }
    // The next exchange is the NTLM Type 1 leg.
    bool type1Next() const { return firstLeg && !secondLeg; }

    bool firstLeg = false;
    bool secondLeg = false;
    bool settled = false;
};

class HttpConnection : public VornObject, public _clsHttpProxyClient {
public:
    HttpConnection();
    ~HttpConnection() override;
    // An unconnected connection; nothing is copied.
    HttpConnection(const HttpConnection&);
    HttpConnection& operator=(const HttpConnection&) = delete;

    // ---- connection input and output ----
    bool openHttpConnection(HttpControl& control, _clsTls& tls, const char* host, int port, bool ssl,
                            bool hostIsIpv6Literal, SocketParams& sp, LogBase& log);
    bool sendRequestHeader(const StringBuffer& header, int idleTimeoutMs, SocketParams& sp, LogBase& log);
    bool sendRequestBody(bool skip, HttpRequestData& data, int idleTimeoutMs, SocketParams& sp, LogBase& log);
    bool readResponseHeader(HttpControl& control, DataBuffer& header, SocketParams& sp, LogBase& log);
    // A gzip-coded body for memory is decoded while it is read (and
    // result.m_bodyDecoded set), the decoded bytes bounded by MaxResponseSize.
    bool readResponseBody(HttpControl& control, HttpResult& result, Output& output, bool discard, SocketParams& sp,
                          LogBase& log);
    bool readChunkedResponse(int idleTimeoutMs, uint64_t maxSize, Output& output, bool discard, SocketParams& sp,
                             LogBase& log);
    bool checkRequiredContentType(HttpControl& control, HttpResult& result, ProgressMonitor* pm, LogBase& log);
    void checkCloseConnection(bool forceClose, HttpControl& control, HttpResult& result, ProgressMonitor* pm,
                              LogBase& log);
    static bool checkUngzipResponse(HttpControl& control, DataBuffer& body, HttpResult& result, ProgressMonitor* pm,
                                    LogBase& log);
    void quickCloseHttpConnection(ProgressMonitor* pm, LogBase& log);
    void cleanCloseHttpConnection(bool sendCloseNotify, int maxWaitMs, ProgressMonitor* pm, LogBase& log);
    bool isNonConnectedHttp(LogBase&) const { return m_host.getSize() == 0; }
    const char* getHost() const { return m_host.getString(); }
    int getPort() const { return m_port; }
    void setSessionLogFilename(XString& name);

    static void fireHttpBeginSend(ProgressMonitor* pm);
    static void fireHttpEndSend(bool ok, ProgressMonitor* pm);
    static void fireHttpBeginReceive(ProgressMonitor* pm);
    static void fireHttpEndReceive(bool ok, ProgressMonitor* pm);
    // False when the application aborts the redirect.
    static bool fireHttpRedirect(ProgressMonitor* pm, const char* originalUrl, const char* location,
                                 const char* redirectUrl);
    static bool isContinueSuccess(const DataBuffer& header, bool& isRedirect, LogBase& log);
    // Reads past the interim (1xx) responses to the final one, or, with
    // untilContinue, to a 100 as well. False (logged, the connection closed,
    // m_responseFailed set) for a 101 nobody asked for, for more interim
    // responses than the cap, or when the next header cannot be had.
    bool skipInterimResponses(bool untilContinue, HttpControl& control, HttpResult& result, DataBuffer& raw,
                              SocketParams& sp, LogBase& log);

    // ---- the quick road ----
    bool a_quickReqToUtf8(HttpConnPool& pool, UrlObject& url, const char* verb, HttpControl& control, _clsTls& tls,
                          StringBuffer& outUtf8, HttpResult& result, SocketParams& sp, LogBase& log);
    bool a_quickReq(HttpConnPool& pool, UrlObject& url, const char* verb, HttpControl& control, _clsTls& tls,
                    DataBuffer& body, HttpResult& result, SocketParams& sp, LogBase& log);
    static bool a_quickReqTry(HttpConnection* conn, HttpConnPool& pool, UrlObject& url, const char* verb,
                              HttpControl& control, _clsTls& tls, DataBuffer& body, HttpResult& result,
                              SocketParams& sp, LogBase& log);
    bool quickHttpRequest(UrlObject& url, const char* verb, HttpControl& control, _clsTls& tls, Output& output,
                          HttpResult& result, SocketParams& sp, LogBase& log);
    static bool convertResponseBodyToUtf8(DataBuffer& body, HttpResult& result, StringBuffer& outUtf8, LogBase& log);

    // ---- the full and download roads ----
    bool a_synchronousRequest(HttpConnPool& pool, HttpControl& control, _clsTls& tls, const char* host, int port,
                              bool ssl, bool hostIsIpv6Literal, HttpRequest& request, HttpResult& result,
                              DataBuffer& body, SocketParams& sp, LogBase& log);
    static bool a_synchronousRequestTry(HttpConnection* conn, HttpConnPool& pool, HttpControl& control, _clsTls& tls,
                                        const char* host, int port, bool ssl, bool hostIsIpv6Literal,
                                        HttpRequest& request, HttpResult& result, DataBuffer& body, SocketParams& sp,
                                        LogBase& log);
    bool fullHttpRequest(bool ntlmType1Leg, const char* host, int port, bool ssl, bool hostIsIpv6Literal,
                         HttpControl& control, _clsTls& tls, const StringBuffer& startLine, const StringBuffer& urlText,
                         const StringBuffer& header, HttpRequestData& data, HttpResult& result, DataBuffer& body,
                         SocketParams& sp, LogBase& log);
    bool a_httpDownload(HttpConnPool& pool, UrlObject& url, HttpControl& control, _clsTls& tls,
                        const char* localPath, bool append, bool resume, HttpResult& result, int64_t& bytesReceived,
                        SocketParams& sp, LogBase& log);
    static bool a_httpDownloadTry(HttpConnection* conn, HttpConnPool& pool, UrlObject& url, HttpControl& control,
                                  _clsTls& tls, const char* localPath, bool append, bool resume, HttpResult& result,
                                  int64_t& bytesReceived, SocketParams& sp, LogBase& log);
    bool httpDownloadFile(UrlObject& url, HttpControl& control, _clsTls& tls, const char* localPath, bool append,
                          bool resume, HttpResult& result, int64_t& bytesReceived, SocketParams& sp, LogBase& log);
    // maxDecoded is MaxResponseSize, applied to the decoded bytes.
    static bool checkUngzipDownloadedFile(const char* localPath, int64_t beginOffset, uint64_t maxDecoded,
                                          HttpResult& result, ProgressMonitor* pm, LogBase& log);

    // ---- authentication ----
    static bool computeAuthorization(const char* target, const char* verb, HttpResult& result, HttpControl& control,
                                     bool secondLeg, StringBuffer& outValue, ProgressMonitor* pm, LogBase& log);

    // ---- cookie hook ----
    // Stores the cookies of the response (this connection's host and
    // scheme, the default path of requestPath) when CookieDir is set and
    // SaveCookies is on; true when it set any.
    bool checkSaveCookies(HttpResult& result, HttpControl& control, const char* requestPath, LogBase& log,
                          ProgressMonitor* pm);

    StringBuffer m_host;
    int m_port;
    bool m_ssl;
    bool m_viaProxyTunnel;
    bool m_viaPlainProxy;  // to an HTTP proxy, requests in absolute form
    StringBuffer m_authorizationValue;
    LoggedSocket2 m_socket;
    bool m_requestSendFailed;
    bool m_responseHeaderFailed;
    bool m_connectedThisCall;

private:
    // The body by its framing (length, chunked or until close) into output.
    bool readBodyInto(HttpResponseHeader::Framing framing, HttpControl& control, HttpResult& result, Output& output,
                      bool discard, SocketParams& sp, LogBase& log);
    // A kept connection is reused only when nothing waits on it: bytes that
    // arrived while it was idle, or the server's close.
    bool idleConnectionIsClean(LogBase& log);
    // A kept connection serves a request for the scheme it was opened for
    // only, and for its host and port unless it goes to a proxy without a
    // tunnel: an https request never travels over a plain connection that
    // the pool keeps for the same host and port, nor a request for another
    // origin through a tunnel opened for the first.
    bool keptConnectionServes(const char* host, int port, bool ssl, bool hostIsIpv6Literal) const;
    // The host as a connection keeps it: lower case, without scheme,
    // slashes or port.
    static void connectionHost(const char* host, bool hostIsIpv6Literal, StringBuffer& out);
    // The Location of a 301, 302, 303 or 307 answer made absolute against
    // currentUrl, kept in m_finalRedirectUrl whether it is followed or not;
    // false for any other status or when there is none.
    static bool redirectUrlOf(HttpResult& result, const char* currentUrl, StringBuffer& location,
                              StringBuffer& newUrl, LogBase& log);
    // The step to a redirect target that the three roads share: fires the
    // event, loads newUrl into target, takes the user information of the
    // new URL (the quick and download roads, and only while the target is
    // the credential origin) and returns the pool's connection for it; null
    // (logged, m_redirectFailed set) when the redirect cannot be followed.
    static HttpConnection* followRedirect(HttpConnPool& pool, bool fullRoad, const char* fromUrl, bool haveNew,
                                          StringBuffer& location, StringBuffer& newUrl, UrlObject& target,
                                          HttpControl& control, _clsTls& tls, HttpResult& result, SocketParams& sp,
                                          LogBase& log);
    // Redirects a call follows: the quick road, and the full and download
    // roads. The next redirect asked for fails the call.
    static constexpr int kMaxQuickRedirects = 16;
    static constexpr int kMaxFullRedirects = 9;
    // True (logged with the limit, m_redirectFailed set) once redirects,
    // the count including the one just asked for, passes maxRedirects.
    static bool redirectCapReached(int redirects, int maxRedirects, HttpResult& result, LogBase& log);
    // A 401 is answered only at the origin the credentials belong to.
    static bool mayAnswerChallenge(HttpControl& control, const char* host, int port, bool ssl, LogBase& log);

    // ---- raw reads over the connection, logged to the session log ----
    bool receiveMore(DataBuffer& into, uint32_t readSize, int idleTimeoutMs, SocketParams& sp, LogBase& log);
    bool readHeaderBlock(DataBuffer& out, uint32_t maxSize, int idleTimeoutMs, SocketParams& sp, LogBase& log);
    bool readLine(StringBuffer& out, uint32_t maxSize, int idleTimeoutMs, SocketParams& sp, LogBase& log);
    bool readExact(int64_t count, Output* output, bool discard, int idleTimeoutMs, SocketParams& sp, LogBase& log,
                   bool countProgress);
    bool readToClose(Output& output, bool discard, uint64_t maxBytes, int idleTimeoutMs, SocketParams& sp,
                     LogBase& log);
    void afterReadFailure(SocketParams& sp, LogBase& log);

    // The buffer a body is read through, kept between calls.
    DataBuffer m_readBuf;
};
