// ClsHttp: full requests of a request model, posts and puts of text, XML,
// JSON and bytes, and XML-RPC calls.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "http/ClsHttp.h"
#include "http/VornUrl.h"
#include "http/ClsHttpRequest.h"
#include "http/ClsHttpResponse.h"
#include "http/HttpConnection.h"
#include "http/HttpRequest.h"
#include "http/UrlObject.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "cert/ClsCert.h"

namespace {

// Bodies from this size on make percent done follow the request.
constexpr int64_t kLargeBody = 5121;

// The response bytes as text: the Content-Type charset, else the ANSI one.
// The body is a document: a leading byte-order mark is not text.
void decodeAnswer(HttpResult& result, DataBuffer& bytes, XString& out)
{
    StringBuffer cs;
    result.m_responseHeader.getCharset(cs);
    if (cs.getSize() == 0) {
        _vnCharset ansi;
        ansi.setByCodePage(Psdk::getAnsiCodePage());
        cs.setString(ansi.getName());
    }
    out.appendDocumentFromEncodingDb(bytes, cs.getString());
}

// The response object of PBinary and PText: kept whatever the status of a
// complete answer (a 500 is an answer), dropped when no answer was had
// (too many redirects, a connection or framing failure).
ClsHttpResponse* keepAnswer(ClsHttpResponse* r, bool ok, XString& url, LogBase& log)
{
    r->setDomainFromUrl(url.getUtf8(), log);
    ClsBase::logSuccessFailure2(ok, log);
    if (ok || r->GetResult().hasResponse())
        return r;
    r->deleteSelf();
    return nullptr;
}

}  // namespace

// ---- public frames ----

ClsHttpResponse* ClsHttp::SynchronousRequest(XString& domain, int port, bool ssl, ClsHttpRequest& req,
                                             ProgressEvent* pev)
{
    CritSecExitor lock(this);
    if (bgFrame("SynchronousRequest", 15, [&] {
            XString xml;
            return bgPushXString(domain) && bgPushInteger(port) && bgPushBool(ssl) && req.toXmlText(xml, m_log) &&
                   bgPushXString(xml);
        }) != 0)
        return nullptr;
    ClsHttpResponse* r = synchronousRequest(domain, port, ssl, req, false, pev, m_log);
    if (r)
        r->put_Domain(domain.getUtf8());
    return r;
}

ClsHttpResponse* ClsHttp::PostUrlEncoded(XString& url, ClsHttpRequest& req, ProgressEvent* pev)
{
    url.trim2();
    CritSecExitor lock(this);
    if (bgFrame("PostUrlEncoded", 6, [&] {
            XString xml;
            return bgPushXString(url) && req.toXmlText(xml, m_log) && bgPushXString(xml);
        }) != 0)
        return nullptr;
    return postUrlEncoded(url, req, false, pev, m_log);
}

ClsHttpResponse* ClsHttp::PostXml(XString& url, XString& xmlDoc, XString& charset, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    if (bgFrame("PostXml", 7, [&] { return bgPushXString(url) && bgPushXString(xmlDoc) && bgPushXString(charset); }) !=
        0)
        return nullptr;
    return postXml(url, xmlDoc, charset, false, pev, m_log);
}

ClsHttpResponse* ClsHttp::PostJson(XString& url, XString& jsonText, ProgressEvent* pev)
{
    XString ct;
    ct.setFromUtf8("application/jsonrequest");
    return PostJson2(url, ct, jsonText, pev);
}

ClsHttpResponse* ClsHttp::PostJson2(XString& url, XString& contentType, XString& jsonText, ProgressEvent* pev)
{
    url.trim2();
    CritSecExitor lock(this);
    if (bgFrame("PostJson", 31,
                [&] { return bgPushXString(url) && bgPushXString(contentType) && bgPushXString(jsonText); }) != 0)
        return nullptr;
    return postJson(url, contentType, jsonText, false, pev, m_log);
}

bool ClsHttp::PostBinary(XString& url, const DataBuffer& body, XString& contentType, bool md5, bool gzip, XString& outText,
                         ProgressEvent* pev)
{
    CritSecExitor lock(this);
    int bg = bgFrame("PostBinary", 5, [&] {
        return bgPushXString(url) && bgPushBinaryData(body) && bgPushXString(contentType) && bgPushBool(md5) &&
               bgPushBool(gzip);
    });
    if (bg != 0)
        return bg > 0;
    return postBinary(url, DataBufferView(body), contentType, md5, gzip, outText, false, pev, m_log);
}

bool ClsHttp::PutBinary(XString& url, const DataBuffer& body, XString& contentType, bool md5, bool gzip, XString& outText,
                        ProgressEvent* pev)
{
    CritSecExitor lock(this);
    int bg = bgFrame("PutBinary", 8, [&] {
        return bgPushXString(url) && bgPushBinaryData(body) && bgPushXString(contentType) && bgPushBool(md5) &&
               bgPushBool(gzip);
    });
    if (bg != 0)
        return bg > 0;
    return putBinary(url, DataBufferView(body), contentType, md5, gzip, outText, false, pev, m_log);
}

bool ClsHttp::PutText(XString& url, XString& textData, XString& charset, XString& contentType, bool md5, bool gzip,
                      XString& outText, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    int bg = bgFrame("PutText", 9, [&] {
        return bgPushXString(url) && bgPushXString(textData) && bgPushXString(charset) && bgPushXString(contentType) &&
               bgPushBool(md5) && bgPushBool(gzip);
    });
    if (bg != 0)
        return bg > 0;
    return putText(url, textData, charset, contentType, md5, gzip, outText, false, pev, m_log);
}

ClsHttpResponse* ClsHttp::PBinary(XString& verb, XString& url, const DataBuffer& body, XString& contentType, bool md5,
                                  bool gzip, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    if (bgFrame("PBinary", 34, [&] {
            return bgPushXString(verb) && bgPushXString(url) && bgPushBinaryData(body) && bgPushXString(contentType) &&
                   bgPushBool(md5) && bgPushBool(gzip);
        }) != 0)
        return nullptr;
    return pBinary(verb, url, DataBufferView(body), contentType, md5, gzip, false, pev, m_log);
}

ClsHttpResponse* ClsHttp::PText(XString& verb, XString& url, XString& textData, XString& charset, XString& contentType,
                                bool md5, bool gzip, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    if (bgFrame("PText", 35, [&] {
            return bgPushXString(verb) && bgPushXString(url) && bgPushXString(textData) && bgPushXString(charset) &&
                   bgPushXString(contentType) && bgPushBool(md5) && bgPushBool(gzip);
        }) != 0)
        return nullptr;
    return pText(verb, url, textData, charset, contentType, md5, gzip, false, pev, m_log);
}

bool ClsHttp::XmlRpc(XString& url, XString& xmlIn, XString& outXml, ProgressEvent* pev)
{
    url.trim2();
    CritSecExitor lock(this);
    int bg = bgFrame("XmlRpc", 16, [&] { return bgPushXString(url) && bgPushXString(xmlIn); });
    if (bg != 0)
        return bg > 0;
    return xmlRpc(url, xmlIn, outXml, false, pev, m_log);
}

bool ClsHttp::XmlRpcPut(XString& url, XString& xmlIn, XString& outXml, ProgressEvent* pev)
{
    url.trim2();
    CritSecExitor lock(this);
    int bg = bgFrame("XmlRpcPut", 17, [&] { return bgPushXString(url) && bgPushXString(xmlIn); });
    if (bg != 0)
        return bg > 0;
    return xmlRpcPut(url, xmlIn, outXml, false, pev, m_log);
}

// ---- the shared steps ----

bool ClsHttp::fullRequest(const char* host, int port, bool ssl, bool ipv6, HttpRequest& req, HttpResult& result,
                          DataBuffer& body, bool, ProgressEvent* pev, LogBase& log)
{
    LogContextExitor ctx(log, "fullRequest");
    result.clearHttpResultAll();
    // The client object reports this call's redirects: none yet.
    m_result.copyRedirectRecord(result);
    body.clear();
    HttpConnection* c = m_pool.findAddHttpConn(host, port, m_control, *this, log);
    if (!c) {
        log.LogDataLong("success", 0);
        return false;
    }
    c->setSessionLogFilename(m_pool.m_sessionLogFilename);
    ProgressMonitorPtr pmp;
    ProgressMonitor* pm = beginProgress(pmp, pev);
    if (log.m_verbose) {
        req.logRequest(log);
        m_control.logControlInfo(log);
    }
    SocketParams sp(pm);
    bool ok = c->a_synchronousRequest(m_pool, m_control, *this, host, port, ssl, ipv6, req, result, body, sp, log);
    m_result.copyRedirectRecord(result);
    m_connectFailReason = (int)sp.m_connectFailReason;
    // A complete answer that a check refused (a final 407) is handed over;
    // a response that could not be read is not.
    if (!ok && result.hasResponse()) {
        log.LogDataLong("responseStatusCode", result.statusCode());
        ok = true;
    }
    if (ok && pm)
        pm->consumeRemaining(log);
    log.LogDataLong("success", ok ? 1 : 0);
    return ok;
}

ClsHttpResponse* ClsHttp::fullRequestC(UrlObject& url, HttpRequest& req, bool bg, ProgressEvent* pev, LogBase& log)
{
    ClsHttpResponse* r = ClsHttpResponse::createNewCls();
    if (!r)
        return nullptr;
    bool ok = fullRequest(url.m_host.getString(), url.m_port, url.m_ssl, url.m_ipv6, req, r->GetResult(),
                          r->GetResponseDb(), bg, pev, log);
    if (!ok) {
        r->deleteSelf();
        return nullptr;
    }
    r->put_Domain(url.m_host.getString());
    return r;
}

ClsHttpResponse* ClsHttp::finishObjRequest(UrlObject& url, HttpRequest& req, bool bg, ProgressEvent* pev,
                                           LogBase& log)
{
    ClsHttpResponse* r = fullRequestC(url, req, bg, pev, log);
    logSuccessFailure2(r != nullptr, log);
    log.LeaveContext();
    return r;
}

bool ClsHttp::fullRequestDb(UrlObject& url, HttpRequest& req, HttpResult& result, DataBuffer& body, bool bg,
                            ProgressEvent* pev, LogBase& log)
{
    if (!fullRequest(url.m_host.getString(), url.m_port, url.m_ssl, url.m_ipv6, req, result, body, bg, pev, log))
        return false;
    if (result.statusCode() >= 400) {
        log.LogDataLong("responseStatus", result.statusCode());
        return false;
    }
    return true;
}

void ClsHttp::finalizeRequestHeader(HttpRequest& req, const char* host, int port, bool ssl, LogBase& log)
{
    LogContextExitor ctx(log, "finalizeRequestHeader");
    bool haveHost = false;
    MimeHeader& h = m_control.m_requestHeaders;
    for (int i = 0; i < h.getNumFields(); ++i) {
        MimeField* f = h.getMimeField(i);
        if (!f)
            continue;
        req.setHeaderFieldUtf8(f->m_name.getString(), f->m_value.getString(), true);
        if (f->m_name.equalsIgnoreCase("host"))
            haveHost = true;
    }
    if (!haveHost) {
        if (log.m_verbose)
            log.LogInfo("Auto-adding Host header.");
        StringBuffer hv;
        VornUrl::hostForField(host, port, ssl, hv);
        req.setHeaderFieldUtf8("Host", hv.getString(), false);
    }
    if (!req.hasHeaderField("Accept-Encoding"))
        req.setHeaderFieldUtf8("Accept-Encoding", m_control.AllowGzip ? "gzip" : "", true);
}

bool ClsHttp::binaryRequest(const char* verb, XString& url, const char* file, DataBuffer& body, XString& contentType,
                            bool md5, bool gzip, HttpResult& result, DataBuffer& responseBody, bool bg,
                            ProgressEvent* pev, LogBase& log)
{
    LogContextExitor ctx(log, "binaryRequest");
    responseBody.clear();
    UrlObject u;
    bool ok = u.loadHttpUrlUtf8(url.getUtf8(), log);
    HttpRequest req;
    if (ok)
        ok = req.buildBinaryRequest(verb, u.m_url.getString(), file, body, contentType.getUtf8(), md5, gzip, log);
    if (ok) {
        finalizeRequestHeader(req, u.m_host.getString(), u.m_port, u.m_ssl, log);
        ok = fullRequestDb(u, req, result, responseBody, bg, pev, log);
    }
    if (!ok)
        log.LogError("Failed.");
    return ok;
}

bool ClsHttp::binaryRequestX(const char* verb, XString& url, const char* file, DataBuffer& body, XString& contentType,
                             bool md5, bool gzip, HttpResult& result, XString& responseText, bool bg,
                             ProgressEvent* pev, LogBase& log)
{
    LogContextExitor ctx(log, "binaryRequestX");
    responseText.clear();
    DataBuffer answer;
    if (!binaryRequest(verb, url, file, body, contentType, md5, gzip, result, answer, bg, pev, log))
        return false;
    decodeAnswer(result, answer, responseText);
    return true;
}

bool ClsHttp::fullRequestText(const char* verb, XString& url, XString& text, XString& charset, XString& contentType,
                              bool md5, bool gzip, XString& responseText, bool bg, ProgressEvent* pev, LogBase& log)
{
    responseText.clear();
    UrlObject u;
    bool ok = u.loadHttpUrlUtf8(url.getUtf8(), log);
    HttpRequest req;
    if (ok)
        ok = req.buildTextRequest(verb, u.m_url.getString(), text, charset.getUtf8(), contentType.getUtf8(), md5, gzip,
                                  log);
    DataBuffer answer;
    if (ok) {
        finalizeRequestHeader(req, u.m_host.getString(), u.m_port, u.m_ssl, log);
        ok = fullRequestDb(u, req, m_result, answer, bg, pev, log);
    }
    if (ok) {
        decodeAnswer(m_result, answer, responseText);
        log.LogInfo("Success.");
    } else {
        log.LogError("Failed.");
    }
    return ok;
}

// ---- inner operations ----

ClsHttpResponse* ClsHttp::synchronousRequest(XString& domain, int port, bool ssl, ClsHttpRequest& reqObj, bool bg,
                                             ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("SynchronousRequest", log);
    log.LogDataX("domain", domain);
    StringBuffer host(domain.getUtf8());
    host.toLowerCase();
    if (host.containsSubstring("http://") || host.containsSubstring("https://")) {
        log.LogError("The 1st argument to the SynchronousRequest method should contain just the domain, NOT the entire "
                     "URL.");
        logSuccessFailure2(false, log);
        log.LeaveContext();
        return nullptr;
    }
    host.removeCharOccurances('/');
    host.trim2();
    log.LogDataLong("port", port);
    log.LogDataLong("ssl", ssl ? 1 : 0);
    if (reqObj.lastSetFromUrl().getSize() > 0)
        VornUrl::logUrl(log, "originallySetFromUrl", reqObj.lastSetFromUrl().getString());
    reqObj.logRequest(log);
    bool ipv6 = false;
    if (host.containsChar(':')) {
        log.LogInfo("Assuming an ipv6 address because the domain contains a ':' char.");
        ipv6 = true;
    }
    log.LogDataLong("readTimeout", get_ReadTimeout());
    log.LogDataLong("connectTimeout", get_ConnectTimeout());
    unsigned start = Psdk::getTickCount();
    ClsHttpResponse* r = ClsHttpResponse::createNewCls();
    if (r) {
        m_control.m_percentDoneOnResponse = true;
        HttpRequest& model = reqObj.getModel();
        if (model.m_verb.equalsIgnoreCase("POST") || model.m_verb.equalsIgnoreCase("PUT")) {
            int64_t size = model.m_data.computeRequestDataSize(log);
            log.LogDataInt64("approxRequestSize", size);
            if (size >= kLargeBody)
                m_control.m_percentDoneOnResponse = false;
        }
        bool ok = fullRequest(host.getString(), port, ssl, ipv6, model, r->GetResult(), r->GetResponseDb(), bg, pev,
                              log);
        r->put_Domain(host.getString());
        if (!ok) {
            r->deleteSelf();
            r = nullptr;
        }
    }
    unsigned end = Psdk::getTickCount();
    if (end >= start)
        log.LogDataLong("totalTime", (long)(end - start));
    logSuccessFailure2(r != nullptr, log);
    log.LeaveContext();
    return r;
}

ClsHttpResponse* ClsHttp::postUrlEncoded(XString& url, ClsHttpRequest& req, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("PostUrlEncoded", log);
    VornUrl::logUrl(log, "url", url.getUtf8());
    req.logRequest(log);
    m_control.m_percentDoneOnResponse = true;
    UrlObject u;
    if (!u.loadHttpUrlUtf8(url.getUtf8(), log)) {
        log.LeaveContext();
        return nullptr;
    }
    req.setFromUrlUtf8(u.m_url.getString(), false);
    XString post, ct;
    post.setFromUtf8("POST");
    ct.setFromUtf8("application/x-www-form-urlencoded");
    req.put_HttpVerb(post);
    req.put_ContentType(ct);
    return finishObjRequest(u, req.getModel(), bg, pev, log);
}

ClsHttpResponse* ClsHttp::postXml(XString& url, XString& xml, XString& charset, bool bg, ProgressEvent* pev,
                                  LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("PostXml", log);
    VornUrl::logUrl(log, "url", url.getUtf8());
    log.LogDataX("charset", charset);
    logCredentials(log);
    UrlObject u;
    if (!u.loadHttpUrlUtf8(url.getUtf8(), log)) {
        log.LeaveContext();
        return nullptr;
    }
    HttpRequest req;
    req.loadBodyFromString(xml, charset.getUtf8(), log);
    req.setRequestVerb("POST");
    req.setHeaderFieldUtf8("Content-Type", "text/xml", false);
    StringBuffer path;
    u.getPathWithExtra(path);
    req.setPathUtf8(path.getString());
    finalizeRequestHeader(req, u.m_host.getString(), u.m_port, u.m_ssl, log);
    m_control.m_percentDoneOnResponse = xml.getSizeUtf8() < kLargeBody;
    return finishObjRequest(u, req, bg, pev, log);
}

ClsHttpResponse* ClsHttp::postJson(XString& url, XString& contentType, XString& json, bool bg, ProgressEvent* pev,
                                   LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("PostJson", log);
    VornUrl::logUrl(log, "url", url.getUtf8());
    log.LogDataX("contentType", contentType);
    log.LogDataLong("jsonUtf8Size", (long)json.getSizeUtf8());
    logCredentials(log);
    UrlObject u;
    if (!u.loadHttpUrlUtf8(url.getUtf8(), log)) {
        logSuccessFailure2(false, log);
        log.LeaveContext();
        return nullptr;
    }
    HttpRequest req;
    req.setAltBody(json.getUtf8());
    req.setRequestVerb("POST");
    req.setHeaderFieldUtf8("Accept", contentType.getUtf8(), false);
    req.setHeaderFieldUtf8("Content-Encoding", "identity", false);
    req.setHeaderFieldUtf8("Content-Type", contentType.getUtf8(), false);
    StringBuffer path;
    u.getPathWithExtra(path);
    req.setPathUtf8(path.getString());
    finalizeRequestHeader(req, u.m_host.getString(), u.m_port, u.m_ssl, log);
    m_control.m_percentDoneOnResponse = json.getSizeUtf8() < kLargeBody;
    return finishObjRequest(u, req, bg, pev, log);
}

bool ClsHttp::postBinary(XString& url, DataBuffer& body, XString& contentType, bool md5, bool gzip, XString& out,
                         bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("PostBinary", log);
    m_control.m_percentDoneOnResponse = body.getSize() < kLargeBody;
    bool ok = binaryRequestX("POST", url, nullptr, body, contentType, md5, gzip, m_result, out, bg, pev, log);
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::putBinary(XString& url, DataBuffer& body, XString& contentType, bool md5, bool gzip, XString& out,
                        bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("PutBinary", log);
    VornUrl::logUrl(log, "url", url.getUtf8());
    m_control.m_percentDoneOnResponse = false;
    bool ok = binaryRequestX("PUT", url, nullptr, body, contentType, md5, gzip, m_result, out, bg, pev, log);
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::putText(XString& url, XString& text, XString& charset, XString& contentType, bool md5, bool gzip,
                      XString& out, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("PutText", log);
    VornUrl::logUrl(log, "url", url.getUtf8());
    log.LogDataX("charset", charset);
    log.LogDataX("contentType", contentType);
    log.LogDataLong("bMd5", md5 ? 1 : 0);
    log.LogDataLong("bGzip", gzip ? 1 : 0);
    out.clear();
    m_control.m_percentDoneOnResponse = false;
    bool ok = fullRequestText("PUT", url, text, charset, contentType, md5, gzip, out, bg, pev, log);
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

ClsHttpResponse* ClsHttp::pBinary(XString& verb, XString& url, DataBuffer& body, XString& contentType, bool md5,
                                  bool gzip, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("PBinary", log);
    m_control.m_percentDoneOnResponse = body.getSize() < kLargeBody && !verb.equalsIgnoreCaseUsAscii("PUT");
    ClsHttpResponse* r = ClsHttpResponse::createNewCls();
    if (r) {
        bool ok = binaryRequest(verb.getUtf8(), url, nullptr, body, contentType, md5, gzip, r->GetResult(),
                                r->GetResponseDb(), bg, pev, log);
        r = keepAnswer(r, ok, url, log);
    }
    log.LeaveContext();
    return r;
}

ClsHttpResponse* ClsHttp::pText(XString& verb, XString& url, XString& text, XString& charset, XString& contentType,
                                bool md5, bool gzip, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("PText", log);
    ClsHttpResponse* r = ClsHttpResponse::createNewCls();
    if (r) {
        DataBuffer bytes;
        if (!text.getConverted2(charset.getUtf8(), bytes)) {
            log.LogError("Warning: Failed to convert text body to the given charset");
            log.LogDataX("charset", charset);
        }
        m_control.m_percentDoneOnResponse =
            text.getSizeUtf8() < kLargeBody && !verb.equalsIgnoreCaseUsAscii("PUT");
        bool ok = binaryRequest(verb.getUtf8(), url, nullptr, bytes, contentType, md5, gzip, r->GetResult(),
                                r->GetResponseDb(), bg, pev, log);
        r = keepAnswer(r, ok, url, log);
    }
    log.LeaveContext();
    return r;
}

bool ClsHttp::xmlRpcInner(const char* verb, XString& url, XString& xmlIn, XString& out, bool bg, ProgressEvent* pev,
                          LogBase& log)
{
    StringBuffer cs;
    if (!DataBuffer::getXmlCharset2(xmlIn.getUtf8(), cs) || cs.getSize() == 0)
        cs.setString("utf-8");
    XString charset, ct;
    charset.setFromUtf8(cs.getString());
    ct.setFromUtf8("text/xml");
    return fullRequestText(verb, url, xmlIn, charset, ct, false, false, out, bg, pev, log);
}

bool ClsHttp::xmlRpc(XString& url, XString& xmlIn, XString& out, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("XmlRpcPost", log);
    VornUrl::logUrl(log, "url", url.getUtf8());
    out.clear();
    m_control.m_percentDoneOnResponse = xmlIn.getSizeUtf8() < kLargeBody;
    bool ok = xmlRpcInner("POST", url, xmlIn, out, bg, pev, log);
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::xmlRpcPut(XString& url, XString& xmlIn, XString& out, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("XmlRpcPut", log);
    VornUrl::logUrl(log, "url", url.getUtf8());
    out.clear();
    m_control.m_percentDoneOnResponse = false;
    bool ok = xmlRpcInner("PUT", url, xmlIn, out, bg, pev, log);
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

// ---- the server's certificate ----

ClsCert* ClsHttp::GetServerSslCert(XString& domain, int port, ProgressEvent* pev)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetServerSslCert");
    m_control.m_percentDoneOnResponse = true;
    m_log.LogDataX("domain", domain);
    m_log.LogDataLong("port", port);
    // Progress goes straight to the caller: this call has no background form.
    ProgressMonitorPtr pmp(pev, (uint32_t)get_HeartbeatMs(), (uint32_t)get_PercentDoneScale(), 0);
    SocketParams sp(pmp.getPm());
    Socket2* s = Socket2::createNewSocket2(0);
    if (!s) {
        logSuccessFailure(false);
        return nullptr;
    }
    s->incRefCount();
    uint32_t timeoutMs = (uint32_t)m_control.ReadTimeoutMs;
    bool connected = s->socket2Connect(domain.getUtf8(), port, true, *this, timeoutMs, sp, m_log);
    m_connectFailReason = (int)sp.m_connectFailReason;
    ClsCert* cert = nullptr;
    if (connected) {
        Certificate* c = s->getRemoteServerCerts(getSystemCertsPtr(), &m_log);
        if (!c)
            m_log.LogError("No SSL certificate.");
        else if ((cert = ClsCert::createFromCert(c, m_log)) != nullptr)
            cert->setSystemCerts(getSystemCertsPtr());
        s->sockCloseNoLogging(true, true, timeoutMs, pmp.getPm());
    }
    s->decRefCount();
    logSuccessFailure(cert != nullptr);
    return cert;
}
