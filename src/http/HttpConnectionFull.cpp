// The full road (a request model sent to a host and port) and the download
// road (a URL fetched into a local file, appended or resumed).
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/Cookie.h"
#include "http/HttpCacheExchange.h"
#include "http/HttpConnPool.h"
#include "http/VornUrl.h"
#include "http/HttpConnection.h"
#include "http/HttpControl.h"
#include "http/HttpGunzip.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpResult.h"
#include "http/UrlObject.h"
#include "io/FileDataSource.h"
#include "io/FileSys.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "tls/clsTls.h"

namespace {

void progress(ProgressMonitor* pm, const char* name, const char* value)
{
    if (pm)
        pm->progressInfo(name, value);
}

// Saves the verb and path of a request model and puts them back, with the
// body a redirected GET left out.
class RequestRestore {
public:
    explicit RequestRestore(HttpRequest& r)
        : m_r(r), m_verb(r.m_verb), m_path(r.m_path), m_hostValue(r.m_hostValue), m_bodyDropped(false)
    {
    }
    ~RequestRestore()
    {
        m_r.m_verb.setString(m_verb);
        m_r.m_path.setString(m_path);
        m_r.m_hostValue.setString(m_hostValue);
        if (m_bodyDropped) {
            m_r.m_data.m_altBody.takeData(m_altBody);
            m_r.m_data.m_bodyFile.copyFromX(m_bodyFile);
        }
    }
    void dropBody()
    {
        if (m_bodyDropped)
            return;
        m_bodyDropped = true;
        m_altBody.takeData(m_r.m_data.m_altBody);
        m_bodyFile.copyFromX(m_r.m_data.m_bodyFile);
        m_r.m_data.m_bodyFile.clear();
    }
    // A redirect to another host or port: the Host field names the new
    // target, not the one the application asked for.
    void retarget(const char* host, int port, bool ssl)
    {
        if (m_r.m_hostValue.getSize() == 0)
            return;
        VornUrl::hostForField(host, port, ssl, m_r.m_hostValue);
    }
    RequestRestore(const RequestRestore&) = delete;
    RequestRestore& operator=(const RequestRestore&) = delete;

private:
    HttpRequest& m_r;
    StringBuffer m_verb;
    StringBuffer m_path;
    StringBuffer m_hostValue;
    bool m_bodyDropped;
    DataBuffer m_altBody;
    XString m_bodyFile;
};

// The output of one download exchange. Nothing is opened before the body of
// an answer below 300 arrives (or such an answer ends without a body), so a
// failed, redirected or refused download leaves the local file as it was.
// A whole body goes to a temporary file beside the local file and replaces
// it by a rename once complete; only the continuation of a resumed file
// (a 206 that starts where the file ends) and the body of DownloadAppend are
// appended to the file itself.
class DownloadOutput : public Output {
public:
    DownloadOutput(const char* path, bool append, bool resume, int64_t initialSize, HttpResult& result)
        : m_path(path ? path : ""), m_append(append), m_resume(resume), m_initialSize(initialSize),
          m_result(result)
    {
    }
    ~DownloadOutput() override { drop(); }
    DownloadOutput(const DownloadOutput&) = delete;
    DownloadOutput& operator=(const DownloadOutput&) = delete;

    bool _writeBytes(const char* data, unsigned int n, ProgressMonitor* pm, LogBase& log) override
    {
        if (!m_decided && !decide(log))
            return false;
        if (!m_file)
            return true;
        if (!m_file->_writeBytes(data, n, pm, log))
            return false;
        m_written += n;
        return true;
    }
    // A retried exchange (407) starts the output again.
    bool resetOutput(LogBase& log) override
    {
        if (m_file && m_inPlace && !m_file->truncate(m_initialSize, log))
            return false;
        drop();
        return true;
    }

    // After an answer below 300: opens what the answer needs when its body
    // was empty, and closes the file. False (logged) when it cannot be had.
    bool finish(LogBase& log)
    {
        if (!m_decided && !decide(log))
            return false;
        if (m_file)
            m_file->closeHandle();
        return m_file != nullptr;
    }
    // The file the body went into and where the body began in it.
    const char* writtenPath() const { return m_inPlace ? m_path.getString() : m_temp.getString(); }
    int64_t bodyOffset() const { return m_inPlace ? m_initialSize : 0; }
    int64_t written() const { return m_written; }
    // Puts the whole body in place of the local file.
    bool commit(LogBase& log)
    {
        bool ok = true;
        if (m_file && !m_inPlace) {
            delete m_file;
            m_file = nullptr;
            ok = FileSys::moveFileUtf8(m_temp.getString(), m_path.getString(), &log);
            if (!ok)
                log.LogError("Failed to put the downloaded file in place.");
        }
        drop();
        return ok;
    }
    // A body cut short where no local file stood: what arrived is kept
    // under the local name, for a later resume; an existing file is never
    // replaced by a partial one.
    void keepPartial(bool existed, LogBase& log)
    {
        if (existed || m_inPlace || !m_file || m_written == 0)
            return;
        delete m_file;
        m_file = nullptr;
        if (FileSys::moveFileUtf8(m_temp.getString(), m_path.getString(), &log))
            log.LogInfo("The partial download is kept for a later resume.");
        drop();
    }
    // Forgets the output; a temporary file is deleted.
    void drop()
    {
        delete m_file;
        m_file = nullptr;
        if (m_temp.getSize() > 0)
            FileSys::deleteFileUtf8(m_temp.getString(), nullptr);
        m_temp.clear();
        m_decided = false;
        m_inPlace = false;
        m_written = 0;
    }

private:
    bool decide(LogBase& log)
    {
        m_decided = true;
        int status = m_result.statusCode();
        if (status >= 300)
            return true;
        bool continues = m_resume && m_initialSize > 0 && status == 206;
        if (continues) {
            // "bytes first-last/total" must start where the local file ends.
            StringBuffer range;
            m_result.m_responseHeader.getHeaderFieldUtf8("Content-Range", range);
            range.trim2();
            const char* p = range.getString();
            if (range.beginsWithIgnoreCase("bytes"))
                p += 5;
            while (*p == ' ')
                ++p;
            if (*p < '0' || *p > '9' || std::strtoll(p, nullptr, 10) != m_initialSize) {
                log.LogError("The partial answer does not continue the local file: nothing is appended.");
                log.LogDataSb("contentRange", range);
                log.LogDataInt64("localFileSize", m_initialSize);
                return false;
            }
        } else if (m_resume && m_initialSize > 0) {
            log.LogInfo("The server sent the whole file: it replaces the partial local file.");
        }
        if (continues || (m_append && !m_resume)) {
            log.LogInfo("opening for append.");
            m_inPlace = true;
            m_file = OutputFile::openForAppendUtf8(m_path.getString(), log);
            return m_file != nullptr;
        }
        // A hidden name in the same directory, so that the rename stays on
        // one file system; it ends with the local name, whose extension
        // decides the gzip rule.
        StringBuffer dir(m_path), base(m_path);
        base.stripDirectory();
        dir.shorten(base.getSize());
        if (base.getSize() > 200) {
            // Within the limit of a file name: the extension alone.
            const char* dot = base.findLastChar('.');
            StringBuffer ext(dot && std::strlen(dot) <= 16 ? dot : "");
            base.setString(ext);
        }
        DataBuffer rnd;
        if (!VornRand::randomBytes2(8, rnd, log))
            return false;
        m_temp.setString(dir);
        m_temp.append(".vorn-");
        m_temp.appendHexDataNoWS(rnd.getData2(), rnd.getSize(), false);
        m_temp.appendChar('-');
        m_temp.append(base);
        m_file = OutputFile::createFileUtf8(m_temp.getString(), log);
        if (!m_file) {
            m_temp.clear();
            return false;
        }
        return true;
    }

    StringBuffer m_path;
    StringBuffer m_temp;
    bool m_append;
    bool m_resume;
    int64_t m_initialSize;
    HttpResult& m_result;
    OutputFile* m_file = nullptr;
    bool m_decided = false;
    bool m_inPlace = false;
    int64_t m_written = 0;
};

// The path of "VERB target HTTP/1.1", the target in origin form ("/a?q")
// or, to a proxy, in absolute form ("http://h/a?q").
void requestPathOfStartLine(const StringBuffer& startLine, StringBuffer& out)
{
    StringBuffer target;
    const char* sp = std::strchr(startLine.getString(), ' ');
    if (sp) {
        const char* end = std::strchr(sp + 1, ' ');
        target.appendN(sp + 1, end ? (unsigned)(end - sp - 1) : (unsigned)std::strlen(sp + 1));
    }
    if (!target.beginsWith("/")) {
        VornUrl::Parts u;
        if (VornUrl::parseUrl(target.getString(), u, nullptr))
            target.setString(u.path.c_str());
    }
    Cookie::requestPathOf(target.getString(), out);
}

// The cache's answer as the response body: into body, or into the file
// bodies are streamed to (closed before a gzip body in it is decoded).
bool serveCached(HttpCacheExchange& cache, HttpControl& control, HttpResult& result, DataBuffer& body,
                 ProgressMonitor* pm, LogBase& log)
{
    body.clear();
    bool ok;
    if (control.StreamResponseBodyPath.getSize() > 0) {
        std::unique_ptr<OutputFile> f(OutputFile::createFileUtf8(control.StreamResponseBodyPath.getString(), log));
        if (!f)
            return false;
        ok = cache.serve(result, *f, pm, log);
    } else {
        OutputDataBuffer out(&body);
        ok = cache.serve(result, out, pm, log);
    }
    return ok && HttpConnection::checkUngzipResponse(control, body, result, pm, log);
}

}  // namespace

// ---- the full road ----

bool HttpConnection::a_synchronousRequest(HttpConnPool& pool, HttpControl& control, _clsTls& tls, const char* host,
                                          int port, bool ssl, bool hostIsIpv6Literal, HttpRequest& request,
                                          HttpResult& result, DataBuffer& body, SocketParams& sp, LogBase& log)
{
    CredentialOrigin origin(control, host, port, ssl);
    if (a_synchronousRequestTry(this, pool, control, tls, host, port, ssl, hostIsIpv6Literal, request, result, body,
                                sp, log))
        return true;
    if (m_connectedThisCall || !m_responseHeaderFailed || sp.m_aborted)
        return false;
    LogContextExitor ctx(log, "retryAfterLostConnectionDiscovered");
    return a_synchronousRequestTry(this, pool, control, tls, host, port, ssl, hostIsIpv6Literal, request, result,
                                   body, sp, log);
}

bool HttpConnection::a_synchronousRequestTry(HttpConnection* conn, HttpConnPool& pool, HttpControl& control,
                                             _clsTls& tls, const char* hostIn, int portIn, bool sslIn,
                                             bool ipv6In, HttpRequest& request, HttpResult& result, DataBuffer& body,
                                             SocketParams& sp, LogBase& log)
{
    if (!conn)
        return false;
    LogContextExitor ctx(log, "a_synchronousRequest");
    result.clearHttpResult();
    RequestRestore restore(request);
    StringBuffer host(hostIn ? hostIn : "");
    int port = portIn;
    bool ssl = sslIn;
    bool ipv6 = ipv6In;
    int redirects = 0;
    HttpAuthLegs legs;
    HttpConnection* cur = conn;
    bool success = false;
    // Settled authentication and the redirect limit end the passes; 40 is a
    // bound of last resort.
    for (int pass = 0; pass < 40; ++pass) {
        body.clear();
        int proxyRetries = 0;
        bool ok = false;
        for (;;) {
            StringBuffer startLine, target, header;
            StringBuffer auth(cur->m_authorizationValue);
            bool type1Leg = legs.type1Next();
            if (!request.generateRequest(type1Leg, host.getString(), port, ssl,
                                         auth.getSize() ? auth.getString() : nullptr, control, tls, startLine, target,
                                         header, log, sp.m_progressMonitor)) {
                log.LogDataLong("success", 0);
                return false;
            }
            if (legs.ntlmSent())
                cur->m_authorizationValue.clear();
            ok = cur->fullHttpRequest(type1Leg, host.getString(), port, ssl, ipv6, control, tls, startLine, target,
                                      header, request.m_data, result, body, sp, log);
            if (!ok && redirects > 0)
                result.m_redirectFailed = true;
            StringBuffer method;
            if (!ok && result.statusCode() == 407 &&
                result.m_responseHeader.getHeaderFieldUtf8("Proxy-Authenticate", method)) {
                log.LogDataSb("proxyAuthMethodRequired", method);
                method.trim2();
                method.chopAtFirstChar(' ');
                method.toLowerCase();
                XString m;
                m.setFromUtf8(method.getString());
                cur->put_HttpProxyAuthMethod(m);
                tls.put_HttpProxyAuthMethod(m);
                if (proxyRetries == 0) {
                    ++proxyRetries;
                    log.LogInfo("Retrying the HTTP request with the indicated proxy authentication method..");
                    cur->quickCloseHttpConnection(sp.m_progressMonitor, log);
                    continue;
                }
            }
            break;
        }
        if (!ok) {
            log.LogDataLong("success", 0);
            return false;
        }
        int status = result.statusCode();
        if (status == 401 && !legs.settled && mayAnswerChallenge(control, host.getString(), port, ssl, log)) {
            StringBuffer path(request.m_path);
            StringBuffer& v = cur->m_authorizationValue;
            if (!computeAuthorization(path.getString(), request.m_verb.getString(), result, control, legs.firstLeg, v,
                                      sp.m_progressMonitor, log)) {
                log.LogError("computeAuthorization failed (2).");
                log.LogDataLong("success", 0);
                return false;
            }
            if (v.beginsWithIgnoreCase("Basic") && ssl) {
                legs.settled = true;
                continue;
            }
            if (v.beginsWithIgnoreCase("Basic")) {
                log.LogError(
                    "Cannot automatically choose non-secure Basic authentication for non-SSL/TLS connections...");
                log.LogError("Set the BasicAuth property to explicitly request Basic authentication.");
                v.secureClear();
            } else if (legs.advance(v)) {
                continue;
            }
        }
        StringBuffer original;
        HttpRequestBuilder::composeUrl(host.getString(), port, ssl, request.m_path.getString(), original);
        if (log.m_verbose)
            VornUrl::logUrl(log, "originalUrl", original.getString());
        StringBuffer location, newUrl;
        bool haveNew = redirectUrlOf(result, original.getString(), location, newUrl, log);
        if (control.FollowRedirects && !request.m_verb.equalsIgnoreCase("HEAD") &&
            HttpResult::isRedirectStatus(status)) {
            UrlObject u;
            HttpConnection* next = followRedirect(pool, true, original.getString(), haveNew, location, newUrl, u,
                                                  control, tls, result, sp, log);
            if (!next) {
                log.LogDataLong("success", 0);
                return false;
            }
            if (!u.m_host.equalsIgnoreCase(host) || u.m_port != port || u.m_ssl != ssl)
                restore.retarget(u.m_host.getString(), u.m_port, u.m_ssl);
            host.setString(u.m_host);
            port = u.m_port;
            ssl = u.m_ssl;
            ipv6 = u.m_ipv6;
            StringBuffer newPath;
            u.getPathWithExtra(newPath);
            request.m_path.setString(newPath);
            // 307 and 308 repeat the request as it was (RFC 9110, 15.4).
            if (control.RedirectVerb.getSize() > 0 && status != 307 && status != 308) {
                request.m_verb.setString(control.RedirectVerb);
                // A GET follow-up carries no body: its items go in the query.
                if (control.RedirectVerb.equalsIgnoreCase("GET"))
                    restore.dropBody();
            }
            cur = next;
            if (redirectCapReached(++redirects, kMaxFullRedirects, result, log))
                break;
            log.LogDataLong("redirectCount", redirects);
            continue;
        }
        success = true;
        break;
    }
    log.LogDataLong("success", success ? 1 : 0);
    return success;
}

bool HttpConnection::fullHttpRequest(bool ntlmType1Leg, const char* host, int port, bool ssl, bool hostIsIpv6Literal,
                                     HttpControl& control, _clsTls& tls, const StringBuffer& startLine,
                                     const StringBuffer& urlText, const StringBuffer& header, HttpRequestData& data,
                                     HttpResult& result, DataBuffer& body, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "fullHttpRequest");
    result.clearHttpResult();
    body.clear();
    ProgressMonitor* pm = sp.m_progressMonitor;
    if (!host || !*host) {
        log.LogError("No domain");
        return false;
    }
    log.LogData("domain", host);
    log.LogDataLong("port", port);
    log.LogDataLong("ssl", ssl ? 1 : 0);

    StringBuffer verb(startLine);
    verb.chopAtFirstChar(' ');
    bool isHead = verb.equalsIgnoreCase("HEAD");
    bool isGet = verb.equalsIgnoreCase("GET");
    // The first leg of NTLM is not the request.
    HttpCacheExchange cache(control, verb.getString(), ssl, host, port, urlText.getString());
    bool useCache = cache.active() && !ntlmType1Leg;
    StringBuffer sendHeader(header);
    if (useCache) {
        cache.setRequest(header);
        HttpCacheExchange::Answer a = cache.lookup(log);
        if (a != HttpCacheExchange::Answer::None) {
            if (a != HttpCacheExchange::Answer::GatewayTimeout)
                progress(pm, "HttpCacheHit", "Returning page from cache.");
            return serveCached(cache, control, result, body, pm, log);
        }
        if (!cache.addValidators(sendHeader, false, log))
            return false;
    }
    unsigned t0 = Psdk::getTickCount();
    if (!openHttpConnection(control, tls, host, port, ssl, hostIsIpv6Literal, sp, log))
        return false;
    unsigned t1 = Psdk::getTickCount();
    if (t1 >= t0)
        log.LogDataLong("connectTime", (long)(t1 - t0));
    if (pm && pm->abortCheck())
        return false;
    m_requestSendFailed = false;
    m_responseHeaderFailed = false;

    if (pm) {
        StringBuffer begin(verb);
        begin.appendChar(',');
        begin.append(urlText);
        pm->progressInfo("HttpRequestBegin", begin.getString());
    }
    if (log.m_verbose) {
        LogContextExitor hctx(log, "requestHeader");
        StringBuffer s(startLine), h(sendHeader);
        s.trim2();
        h.trim2();
        VornUrl::logUrl(log, "startLine", s.getString());
        VornUrl::logUrl(log, "requestHeader", h.getString());
    }
    progress(pm, "RequestHeader", sendHeader.getString());
    StringBuffer text(startLine);
    text.append(sendHeader);
    if (pm) {
        int64_t total = text.getSize() + data.computeRequestDataSize(log);
        pm->progressInfoInt64("StartSendingRequest", total);
        if (!control.m_percentDoneOnResponse)
            pm->progressReset(total + 512, log);
    }
    m_socket.beginPerformanceChunk(false, log);
    fireHttpBeginSend(pm);
    cache.requestSent();
    if (!sendRequestHeader(text, control.ReadTimeoutMs, sp, log)) {
        fireHttpEndSend(false, pm);
        m_requestSendFailed = true;
        return false;
    }
    if (!control.m_percentDoneOnResponse && pm)
        pm->consumeProgress(text.getSize(), log);

    // The path the request line names (in origin or absolute form): the
    // default path of the cookies this exchange sets.
    StringBuffer requestPath;
    requestPathOfStartLine(startLine, requestPath);
    bool finalAlready = false;
    bool savedCookies = false;
    DataBuffer rawHeader;
    if (stristr(text.getString(), "\nExpect:") && stristr(text.getString(), "100-continue")) {
        LogContextExitor ectx(log, "expect100Continue");
        progress(pm, "HttpInfo", "Begin reading 100-continue response.");
        if (pm && pm->abortCheck())
            return false;
        fireHttpEndSend(true, pm);
        fireHttpBeginReceive(pm);
        // A server that never answers the 100-continue wait gets the body
        // after one wait.
        Socket2* s = m_socket.getConnection();
        bool ready = s && (s->getRumAlreadyBufferedSize() > 0 || s->waitForDataHB((uint32_t)control.ReadTimeoutMs, sp, log));
        bool got = ready && readResponseHeader(control, rawHeader, sp, log);
        fireHttpEndReceive(got, pm);
        if (got) {
            cache.responseArrived();
            if (!result.m_responseHeader.setRhFromDb(rawHeader, log)) {
                log.LogError("Failed to set response header.");
                quickCloseHttpConnection(pm, log);
                return false;
            }
            if (pm)
                pm->progressInfoInt("HttpStatusCode", result.statusCode());
            log.LogDataLong("statusCode", result.statusCode());
            log.LogDataSb("statusText", result.m_responseHeader.m_reasonPhrase);
            // Other interim answers may come before the 100 or the final one.
            if (!skipInterimResponses(true, control, result, rawHeader, sp, log))
                return false;
            savedCookies = checkSaveCookies(result, control, requestPath.getString(), log, pm);
            if (result.statusCode() != 100)
                finalAlready = true;
        } else {
            if (!m_socket.getConnection())
                return false;
            log.LogError("Failed to receive the 100-continue response, continuing anyway...");
        }
        if (!finalAlready)
            fireHttpBeginSend(pm);
    }
    if (!finalAlready) {
        if (!isGet && !isHead && !sendRequestBody(ntlmType1Leg, data, control.ReadTimeoutMs, sp, log)) {
            fireHttpEndSend(false, pm);
            return false;
        }
        fireHttpEndSend(true, pm);
        progress(pm, "HttpInfo", "Begin reading response");
        if (pm && pm->abortCheck())
            return false;
        fireHttpBeginReceive(pm);
        m_socket.beginPerformanceChunk(true, log);
        bool got = readResponseHeader(control, rawHeader, sp, log);
        m_socket.endPerformanceChunk(false, pm, log);
        if (!got) {
            fireHttpEndReceive(false, pm);
            return false;
        }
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
        if (pm)
            pm->progressInfoInt("HttpStatusCode", result.statusCode());
        log.LogDataLong("statusCode", result.statusCode());
        log.LogDataSb("statusText", result.m_responseHeader.m_reasonPhrase);
        if (!skipInterimResponses(false, control, result, rawHeader, sp, log)) {
            fireHttpEndReceive(false, pm);
            return false;
        }
        if (checkSaveCookies(result, control, requestPath.getString(), log, pm))
            savedCookies = true;
    }
    if (result.statusCode() <= 299 && !checkRequiredContentType(control, result, pm, log))
        return false;
    // A body streamed to a file is copied on its way there for the cache.
    std::unique_ptr<HttpCacheBodyTee> tee;
    if (!isHead) {
        bool ok;
        if (control.StreamResponseBodyPath.getSize() > 0) {
            log.LogDataSb("streamResponseBodyPath", control.StreamResponseBodyPath);
            std::unique_ptr<OutputFile> f(
                OutputFile::createFileUtf8(control.StreamResponseBodyPath.getString(), log));
            if (!f)
                return false;
            if (useCache && cache.wantsBody(result, savedCookies))
                tee.reset(new HttpCacheBodyTee(*f));
            ok = readResponseBody(control, result, tee ? static_cast<Output&>(*tee) : *f, false, sp, log);
        } else {
            OutputDataBuffer out(&body);
            ok = readResponseBody(control, result, out, false, sp, log);
        }
        if (!ok) {
            fireHttpEndReceive(false, pm);
            return false;
        }
    }
    fireHttpEndReceive(true, pm);
    // A final answer that came before the body was sent leaves the server
    // expecting the body that Content-Length announced: the connection
    // cannot carry another request.
    checkCloseConnection(finalAlready && !isGet && !isHead && data.computeRequestDataSize(log) > 0, control, result,
                         pm, log);
    if (!checkUngzipResponse(control, body, result, pm, log)) {
        log.LogError("Failed to ungzip response body.");
        return false;
    }
    const DataBuffer* kept = &body;
    if (isHead)
        kept = nullptr;
    else if (control.StreamResponseBodyPath.getSize() > 0)
        kept = tee ? tee->copy() : nullptr;
    if (useCache && cache.afterResponse(result, kept, savedCookies, log)) {
        // The 304 confirmed the stored response: it is the answer.
        result.clearHttpResult();
        if (!serveCached(cache, control, result, body, pm, log))
            return false;
    }
    if (result.statusCode() == 407) {
        log.LogError("Proxy authentication failed or not satisfied.");
        return false;
    }
    return true;
}

// ---- the download road ----

bool HttpConnection::a_httpDownload(HttpConnPool& pool, UrlObject& url, HttpControl& control, _clsTls& tls,
                                    const char* localPath, bool append, bool resume, HttpResult& result,
                                    int64_t& bytesReceived, SocketParams& sp, LogBase& log)
{
    CredentialOrigin origin(control, url.m_host.getString(), url.m_port, url.m_ssl);
    if (a_httpDownloadTry(this, pool, url, control, tls, localPath, append, resume, result, bytesReceived, sp, log))
        return true;
    if (m_connectedThisCall || !m_responseHeaderFailed || sp.m_aborted)
        return false;
    LogContextExitor ctx(log, "retryAfterLostConnectionDiscovered");
    return a_httpDownloadTry(this, pool, url, control, tls, localPath, append, resume, result, bytesReceived, sp, log);
}

bool HttpConnection::a_httpDownloadTry(HttpConnection* conn, HttpConnPool& pool, UrlObject& url, HttpControl& control,
                                       _clsTls& tls, const char* localPath, bool append, bool resume,
                                       HttpResult& result, int64_t& bytesReceived, SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "a_httpDownload");
    if (!conn)
        return false;
    sp.initFlags();
    int redirects = 0;
    HttpAuthLegs legs;
    HttpConnection* cur = conn;
    for (int pass = 0; pass < 40; ++pass) {
        bool ok = cur->httpDownloadFile(url, control, tls, localPath, append, resume, result, bytesReceived, sp, log);
        if (legs.ntlmSent())
            cur->m_authorizationValue.clear();
        if (!ok) {
            if (redirects > 0)
                result.m_redirectFailed = true;
            log.LogError("a_httpDownload failed.");
            return false;
        }
        int status = result.statusCode();
        if (status == 401 && !legs.settled &&
            mayAnswerChallenge(control, url.m_host.getString(), url.m_port, url.m_ssl, log)) {
            StringBuffer target;
            url.getPathWithExtra(target);
            StringBuffer& v = cur->m_authorizationValue;
            if (!computeAuthorization(target.getString(), "GET", result, control, legs.firstLeg, v, sp.m_progressMonitor,
                                      log)) {
                log.LogError("computeAuthorization failed (1).");
                return true;
            }
            if (legs.advance(v))
                continue;
            v.secureClear();
        }
        if (HttpResult::isRedirectStatus(status)) {
            StringBuffer location, newUrl, from(url.m_url);
            bool haveNew = redirectUrlOf(result, from.getString(), location, newUrl, log);
            if (control.FollowRedirects) {
                HttpConnection* next = followRedirect(pool, false, from.getString(), haveNew, location, newUrl, url,
                                                      control, tls, result, sp, log);
                if (!next)
                    return false;
                cur = next;
                if (redirectCapReached(++redirects, kMaxFullRedirects, result, log))
                    return false;
                continue;
            }
        }
        return true;
    }
    return true;
}

bool HttpConnection::httpDownloadFile(UrlObject& url, HttpControl& control, _clsTls& tls, const char* localPath,
                                      bool append, bool resume, HttpResult& result, int64_t& bytesReceived,
                                      SocketParams& sp, LogBase& log)
{
    LogContextExitor ctx(log, "httpDownloadFile");
    ProgressMonitor* pm = sp.m_progressMonitor;
    log.LogData("localFilePath", localPath ? localPath : "");
    bytesReceived = 0;
    result.clearHttpResult();
    if (!localPath || !*localPath) {
        log.LogError("No local file path.");
        return false;
    }
    bool existed = FileSys::fileExistsUtf8(localPath, nullptr);
    log.LogDataLong("localFileAlreadyExists", existed ? 1 : 0);
    int64_t initialSize = 0;
    if ((append || resume) && existed) {
        bool ok = false;
        long long size = FileSys::fileSizeUtf8_64(localPath, &log, ok);
        if (resume && (!ok || size < 0)) {
            log.LogError("Cannot resume because unable to get size of existing local file.");
            return false;
        }
        initialSize = ok && size > 0 ? size : 0;
        log.LogDataInt64("initialLocalFileSize", initialSize);
    }
    // The resume point is used for this one request only.
    int64_t savedResumePoint = control.ResumePoint;
    if (resume && existed) {
        control.ResumePoint = initialSize;
        log.LogDataInt64("resumePoint", initialSize);
        if (pm)
            pm->m_preConsumed64 = initialSize;
    }
    DownloadOutput out(localPath, append, resume, initialSize, result);
    // The disk cache answers and keeps whole downloads (a resumed one asks
    // for a range, which the cache leaves to the origin).
    bool ok = quickHttpRequest(url, "GET", control, tls, out, result, sp, log);
    control.ResumePoint = resume ? 0 : savedResumePoint;
    int status = result.statusCode();
    if (ok && status < 300 && status != 0) {
        // Only a complete answer below 300 changes the local file.
        ok = out.finish(log);
        if (ok) {
            bytesReceived = out.written();
            log.LogDataInt64("numOutputBytesWritten", bytesReceived);
            if (bytesReceived != 0 &&
                !checkUngzipDownloadedFile(out.writtenPath(), out.bodyOffset(), control.MaxResponseSize, result, pm,
                                           log))
                ok = false;
        }
        if (ok)
            ok = out.commit(log);
        if (ok) {
            bool sok = false;
            log.LogDataInt64("outputLocalFileSize", FileSys::fileSizeUtf8_64(localPath, nullptr, sok));
            if (initialSize != 0)
                log.LogDataInt64("outputLocalFileSizeIncrease", bytesReceived);
        }
    }
    if (!ok) {
        out.keepPartial(existed, log);
        log.LogError("httpDownloadFile failed.");
    }
    return ok;
}

bool HttpConnection::checkUngzipDownloadedFile(const char* localPath, int64_t beginOffset, uint64_t maxDecoded,
                                               HttpResult& result,
                                               ProgressMonitor* pm, LogBase& log)
{
    StringBuffer ce;
    result.m_responseHeader.getHeaderFieldUtf8("content-encoding", ce);
    ce.trim2();
    if (!ce.equalsIgnoreCase("gzip"))
        return true;
    StringBuffer lower(localPath ? localPath : "");
    lower.toLowerCase();
    if (lower.endsWith(".gz") || lower.endsWith(".tgz")) {
        log.LogInfo("Skipped ungzip because the file downloaded is a .gz/.tgz");
        return true;
    }
    LogContextExitor ctx(log, "ungzipDownloadedFile");
    // Only the first bytes of the downloaded part are looked at.
    FileDataSource src;
    if (!src.openDataSourceFileUtf8(localPath, log) || !src.setFilePointer64(beginOffset, &log))
        return false;
    unsigned char magic[10];
    unsigned got = src.readBytes(reinterpret_cast<char*>(magic), sizeof(magic), nullptr, log);
    src.closeFileDataSource();
    if (got < 2 || magic[0] != 0x1F || magic[1] != 0x8B)
        return true;
    return HttpGunzip::unGzipFileInPlace(localPath, beginOffset, maxDecoded, pm, log);
}
