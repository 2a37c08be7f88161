// ClsHttp: the quick verbs (a URL alone, no body) and the downloads.
#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/vnHash.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "http/ClsHttp.h"
#include "http/VornUrl.h"
#include "http/ClsHttpResponse.h"
#include "http/HttpConnection.h"
#include "http/HttpRequest.h"
#include "http/UrlObject.h"
#include "io/FileSys.h"
#include "net/SocketParams.h"

// ---- public frames ----

bool ClsHttp::QuickGetStr(XString& url, XString& outText, ProgressEvent* pev)
{
    url.trim2();
    CritSecExitor lock(this);
    int bg = bgFrame("QuickGetStr", 2, [&] { return bgPushXString(url); });
    if (bg != 0)
        return bg > 0;
    return quickGetStr(url, outText, false, pev, m_log);
}

bool ClsHttp::QuickGet(XString& url, DataBuffer& outBody, ProgressEvent* pev)
{
    url.trim2();
    CritSecExitor lock(this);
    int bg = bgFrame("QuickGet", 11, [&] { return bgPushXString(url); });
    if (bg != 0)
        return bg > 0;
    return quickGet(url, outBody, false, pev, m_log);
}

ClsHttpResponse* ClsHttp::QuickGetObj(XString& url, ProgressEvent* pev)
{
    url.trim2();
    CritSecExitor lock(this);
    if (bgFrame("QuickGetObj", 12, [&] { return bgPushXString(url); }) != 0)
        return nullptr;
    ClsHttpResponse* r = quickGetObj(url, false, pev, m_log);
    if (r)
        r->setDomainFromUrl(url.getUtf8(), m_log);
    return r;
}

bool ClsHttp::QuickPutStr(XString& url, XString& outText, ProgressEvent* pev)
{
    url.trim2();
    CritSecExitor lock(this);
    int bg = bgFrame("QuickPutStr", 13, [&] { return bgPushXString(url); });
    if (bg != 0)
        return bg > 0;
    return quickPutStr(url, outText, false, pev, m_log);
}

bool ClsHttp::QuickDeleteStr(XString& url, XString& outText, ProgressEvent* pev)
{
    url.trim2();
    CritSecExitor lock(this);
    int bg = bgFrame("QuickDeleteStr", 10, [&] { return bgPushXString(url); });
    if (bg != 0)
        return bg > 0;
    return quickDeleteStr(url, outText, false, pev, m_log);
}

ClsHttpResponse* ClsHttp::GetHead(XString& url, ProgressEvent* pev)
{
    url.trim2();
    CritSecExitor lock(this);
    if (bgFrame("GetHead", 4, [&] { return bgPushXString(url); }) != 0)
        return nullptr;
    ClsHttpResponse* r = getHead(url, false, pev, m_log);
    if (r)
        r->setDomainFromUrl(url.getUtf8(), m_log);
    return r;
}

bool ClsHttp::Download(XString& url, XString& saveToPath, ProgressEvent* pev)
{
    url.trim2();
    CritSecExitor lock(this);
    int bg = bgFrame("Download", 1, [&] { return bgPushXString(url) && bgPushXString(saveToPath); });
    if (bg != 0)
        return bg > 0;
    return download(url, saveToPath, false, pev, m_log);
}

bool ClsHttp::DownloadAppend(XString& url, XString& appendToPath, ProgressEvent* pev)
{
    url.trim2();
    CritSecExitor lock(this);
    int bg = bgFrame("DownloadAppend", 3, [&] { return bgPushXString(url) && bgPushXString(appendToPath); });
    if (bg != 0)
        return bg > 0;
    return downloadAppend(url, appendToPath, false, pev, m_log);
}

bool ClsHttp::ResumeDownload(XString& url, XString& appendToPath, ProgressEvent* pev)
{
    url.trim2();
    CritSecExitor lock(this);
    int bg = bgFrame("ResumeDownload", 14, [&] { return bgPushXString(url) && bgPushXString(appendToPath); });
    if (bg != 0)
        return bg > 0;
    return resumeDownload(url, appendToPath, false, pev, m_log);
}

bool ClsHttp::DownloadHash(XString& url, XString& hashAlgorithm, XString& encoding, XString& outHash,
                           ProgressEvent* pev)
{
    url.trim2();
    hashAlgorithm.trim2();
    encoding.trim2();
    CritSecExitor lock(this);
    int bg = bgFrame("DownloadHash", 30, [&] {
        return bgPushXString(url) && bgPushXString(hashAlgorithm) && bgPushXString(encoding);
    });
    if (bg != 0)
        return bg > 0;
    return downloadHash(url, hashAlgorithm, encoding, outHash, false, pev, m_log);
}

// ---- inner operations ----

namespace {

// The quick text road of one verb, in the frame of its public method.
bool quickTextRoad(ClsHttp& h, const char* method, const char* verb, bool logUrl, bool receiveProgress, XString& url,
                   XString& out, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(&h);
    h.enterContextBase2(method, log);
    if (logUrl)
        VornUrl::logUrl(log, "url", url.getUtf8());
    h.m_control.m_percentDoneOnResponse = receiveProgress;
    ProgressMonitorPtr pmp;
    ProgressMonitor* pm = h.beginProgress(pmp, pev);
    bool ok = h.quickRequestStr(verb, url, out, pm, log);
    ClsBase::logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

}  // namespace

bool ClsHttp::quickGetStr(XString& url, XString& out, bool, ProgressEvent* pev, LogBase& log)
{
    return quickTextRoad(*this, "QuickGetStr", "GET", true, true, url, out, pev, log);
}

bool ClsHttp::quickPutStr(XString& url, XString& out, bool, ProgressEvent* pev, LogBase& log)
{
    return quickTextRoad(*this, "QuickPutStr", "PUT", false, false, url, out, pev, log);
}

bool ClsHttp::quickDeleteStr(XString& url, XString& out, bool, ProgressEvent* pev, LogBase& log)
{
    return quickTextRoad(*this, "QuickDeleteStr", "DELETE", true, true, url, out, pev, log);
}

bool ClsHttp::quickRequestDb(const char* verb, XString& url, HttpResult& result, DataBuffer& body, bool,
                             ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    url.trim2();
    result.clearHttpResultAll();
    body.clear();
    LogContextExitor ctx(log, "quickRequestDb");
    VornUrl::logUrl(log, "url", url.getUtf8());
    if (!m_pool.m_sessionLogFilename.isEmpty())
        log.LogDataX("sessionLogFilename", m_pool.m_sessionLogFilename);
    ProgressMonitorPtr pmp;
    ProgressMonitor* pm = beginProgress(pmp, pev);
    m_result.clearHttpResultAll();
    // The blank page of a browser: nothing to fetch, an empty answer.
    if (url.equalsIgnoreCaseUtf8("about:blank")) {
        log.LogInfo("Skipping about:blank");
        return true;
    }
    UrlObject u;
    HttpConnection* c = getHttpConnectionByUrl(url.getUtf8(), u, log);
    if (!c)
        return false;
    SocketParams sp(pm);
    bool ok = c->a_quickReq(m_pool, u, verb, m_control, *this, body, result, sp, log);
    m_result.copyRedirectRecord(result);
    // The client's last response is this one also when it went into a
    // response object (QuickGetObj): LastStatus, LastResponseHeader,
    // LastModDate and LastContentType read it.
    if (&result != &m_result)
        m_result.m_responseHeader.copyFrom(result.m_responseHeader);
    if (ok && pm)
        pm->consumeRemaining(log);
    m_connectFailReason = (int)sp.m_connectFailReason;
    return ok;
}

bool ClsHttp::quickGet(XString& url, DataBuffer& out, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("QuickGet", log);
    m_result.clearHttpResultAll();
    VornUrl::logUrl(log, "url", url.getUtf8());
    m_control.m_percentDoneOnResponse = true;
    bool ok = quickRequestDb("GET", url, m_result, out, bg, pev, log);
    if (ok && m_result.statusCode() >= 400) {
        log.LogDataLong("responseStatus", m_result.statusCode());
        ok = false;
    }
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

ClsHttpResponse* ClsHttp::quickGetObj(XString& url, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("QuickGetObj", log);
    VornUrl::logUrl(log, "url", url.getUtf8());
    ClsHttpResponse* r = ClsHttpResponse::createNewCls();
    if (!r) {
        logSuccessFailure2(false, log);
        log.LeaveContext();
        return nullptr;
    }
    m_control.m_percentDoneOnResponse = true;
    bool ok = quickRequestDb("GET", url, r->GetResult(), r->GetResponseDb(), bg, pev, log);
    r->setDomainFromUrl(url.getUtf8(), log);
    if (!ok) {
        r->deleteSelf();
        r = nullptr;
    }
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return r;
}

ClsHttpResponse* ClsHttp::getHead(XString& url, bool bg, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("GetHead", log);
    UrlObject u;
    if (!u.loadHttpUrlUtf8(url.getUtf8(), log)) {
        log.LeaveContext();
        return nullptr;
    }
    HttpRequest req;
    req.setFromFullUrlUtf8(u.m_url.getString(), true, log);
    req.setRequestVerb("HEAD");
    req.removeHeaderField("Content-Type");
    req.removeHeaderField("Content-Length");
    return finishObjRequest(u, req, bg, pev, log);
}

bool ClsHttp::downloadInner(XString& url, XString& localPath, bool append, bool, ProgressEvent* pev, LogBase& log)
{
    UrlObject u;
    HttpConnection* c = getHttpConnectionByUrl(url.getUtf8(), u, log);
    if (!c)
        return false;
    ProgressMonitorPtr pmp;
    ProgressMonitor* pm = beginProgress(pmp, pev);
    m_result.clearHttpResultAll();
    m_control.m_percentDoneOnResponse = true;
    unsigned start = Psdk::getTickCount();
    SocketParams sp(pm);
    int64_t received = 0;
    bool ok = c->a_httpDownload(m_pool, u, m_control, *this, localPath.getUtf8(), append, false, m_result, received,
                                sp, log);
    m_connectFailReason = (int)sp.m_connectFailReason;
    unsigned end = Psdk::getTickCount();
    if (end >= start)
        log.LogDataLong("totalElapsedMs", (long)(end - start));
    if (ok) {
        if (pm)
            pm->consumeRemaining(log);
        log.LogDataInt64("ContentLength", m_result.m_responseHeader.m_contentLength);
        if (m_result.statusCode() >= 400)
            ok = false;
    }
    return ok;
}

namespace {

bool downloadFrame(ClsHttp& h, const char* method, bool append, XString& url, XString& path, ProgressEvent* pev,
                   LogBase& log)
{
    CritSecExitor lock(&h);
    h.enterContextBase2(method, log);
    VornUrl::logUrl(log, "url", url.getUtf8());
    log.LogDataX("toLocalPath", path);
    h.m_control.m_percentDoneOnResponse = true;
    XString cwd;
    FileSys::getCurrentDirLinux(cwd);
    log.LogDataX("currentWorkingDir", cwd);
    bool ok = h.downloadInner(url, path, append, false, pev, log);
    ClsBase::logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

}  // namespace

bool ClsHttp::download(XString& url, XString& path, bool, ProgressEvent* pev, LogBase& log)
{
    return downloadFrame(*this, "Download", false, url, path, pev, log);
}

bool ClsHttp::downloadAppend(XString& url, XString& path, bool, ProgressEvent* pev, LogBase& log)
{
    return downloadFrame(*this, "DownloadAppend", true, url, path, pev, log);
}

bool ClsHttp::resumeDownload(XString& url, XString& path, bool, ProgressEvent* pev, LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("ResumeDownload", log);
    VornUrl::logUrl(log, "url", url.getUtf8());
    if (!m_pool.m_sessionLogFilename.isEmpty())
        log.LogDataX("sessionLogFilename", m_pool.m_sessionLogFilename);
    UrlObject u;
    HttpConnection* c = getHttpConnectionByUrl(url.getUtf8(), u, log);
    if (!c) {
        logSuccessFailure2(false, log);
        log.LeaveContext();
        return false;
    }
    ProgressMonitorPtr pmp;
    ProgressMonitor* pm = beginProgress(pmp, pev);
    m_control.m_percentDoneOnResponse = true;
    m_result.clearHttpResultAll();
    SocketParams sp(pm);
    int64_t received = 0;
    bool ok = c->a_httpDownload(m_pool, u, m_control, *this, path.getUtf8(), false, true, m_result, received, sp, log);
    if (ok && pm)
        pm->consumeRemaining(log);
    m_connectFailReason = (int)sp.m_connectFailReason;
    ok = ok && m_result.statusCode() < 400;
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::downloadHash(XString& url, XString& alg, XString& enc, XString& out, bool bg, ProgressEvent* pev,
                           LogBase& log)
{
    CritSecExitor lock(this);
    enterContextBase2("DownloadHash", log);
    out.clear();
    VornUrl::logUrl(log, "url", url.getUtf8());
    log.LogDataX("hashAlg", alg);
    log.LogDataX("encoding", enc);
    m_control.m_percentDoneOnResponse = true;
    DataBuffer body;
    bool ok = quickRequestDb("GET", url, m_result, body, bg, pev, log);
    if (ok && m_result.statusCode() >= 400) {
        log.LogDataLong("responseStatus", m_result.statusCode());
        ok = false;
    }
    if (ok) {
        DataBuffer digest;
        _vnHash::doHash(body.getData2(), (int)body.getSize(), _vnHash::hashId(alg.getUtf8()), digest);
        StringBuffer text;
        digest.encodeDB(enc.getUtf8(), text);
        out.setFromUtf8(text.getString());
    }
    logSuccessFailure2(ok, log);
    log.LeaveContext();
    return ok;
}

bool ClsHttp::RenderGet(XString& url, XString& outText)
{
    url.trim2();
    outText.clear();
    CritSecExitor lock(this);
    if (bgRefused(*this, "RenderGet"))
        return false;
    LogContextExitor ctx(this, "RenderGet");
    UrlObject u;
    if (!u.loadHttpUrlUtf8(url.getUtf8(), m_log))
        return false;
    HttpConnection conn;
    DataBuffer body;
    HttpResult result;
    m_control.m_renderOnly = true;
    SocketParams sp(nullptr);
    bool ok = conn.a_quickReq(m_pool, u, "GET", m_control, *this, body, result, sp, m_log);
    m_control.m_renderOnly = false;
    m_connectFailReason = (int)sp.m_connectFailReason;
    if (ok)
        outText.setFromAnsi(m_control.m_renderedRequest.getString());
    logSuccessFailure(ok);
    return ok;
}
