// ClsHttp: cookie XML outside a request, the small utilities, and closing
// the pooled connections.
#include "core/DataBuffer.h"
#include "core/HashMap.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/UrlEncode.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "http/ClsHttp.h"
#include "http/CookieMgr.h"
#include "http/UrlObject.h"
#include "http/VornUrl.h"
#include "io/DateParser.h"
#include "io/vnFilePath.h"
#include "net/DnsCache.h"
#include "xml/HtmlHelp.h"

namespace {

// The cookie document of a site lives in a file unless CookieDir is empty
// or "memory" (any case), as the request roads read it.
bool cookieFileMode(HttpControl& control)
{
    return !CookieMgr::isMemoryMode(control.CookieDir.getString(), &control.m_inMemoryCookies);
}

bool cookieFileName(XString& domain, StringBuffer& name, LogBase& log)
{
    if (CookieMgr::GetCookieFilename(domain.getUtf8(), name))
        return true;
    StringBuffer site;
    CookieMgr::siteOf(domain.getUtf8(), site);
    log.LogError("Failed to get cookie filename.");
    log.LogDataSb("BaseDomain", site);
    return false;
}

}  // namespace

bool ClsHttp::GetCookieXml(XString& domain, XString& outXml)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetCookieXml");
    outXml.clear();
    m_log.LogDataX("domain", domain);
    m_log.LogDataSb("cookieDir", m_control.CookieDir);
    StringBuffer name;
    if (!cookieFileName(domain, name, m_log))
        return false;
    m_log.LogDataSb("cookieFilename", name);
    if (cookieFileMode(m_control)) {
        XString dir, file, path;
        dir.setFromUtf8(m_control.CookieDir.getString());
        file.setFromUtf8(name.getString());
        _vnFilePath::CombineDirAndFilename(dir, file, path);
        StringBuffer text;
        if (!text.loadFromFile(path, nullptr))
            return false;
        return outXml.setFromUtf8(text.getString());
    }
    StringBuffer text;
    if (!m_control.m_inMemoryCookies.hashLookupString(name.getString(), text))
        return false;
    return outXml.setFromUtf8(text.getString());
}

bool ClsHttp::SetCookieXml(XString& domain, XString& cookieXml)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SetCookieXml");
    m_log.LogDataX("domain", domain);
    m_log.LogDataSb("cookieDir", m_control.CookieDir);
    StringBuffer name;
    StringBuffer given(cookieXml.getUtf8());
    bool ok = CookieMgr::checkGivenXml(given, m_log) && cookieFileName(domain, name, m_log);
    given.secureClear();
    if (ok) {
        m_log.LogDataSb("cookieFilename", name);
        if (cookieFileMode(m_control)) {
            XString dir, file, path;
            dir.setFromUtf8(m_control.CookieDir.getString());
            file.setFromUtf8(name.getString());
            _vnFilePath::CombineDirAndFilename(dir, file, path);
            ok = cookieXml.saveToFile(path.getUtf8(), "utf-8");
        } else {
            m_control.m_inMemoryCookies.hashDelete(name.getString());
            ok = m_control.m_inMemoryCookies.hashInsertString(name.getString(), cookieXml.getUtf8());
        }
        // The store changed from outside the request roads: its count is
        // taken anew when next needed.
        m_control.m_cookieTotal = -1;
    }
    logSuccessFailure(ok);
    return ok;
}

void ClsHttp::ClearInMemoryCookies()
{
    CritSecExitor lock(this);
    if (bgRefused(*this, "ClearInMemoryCookies"))
        return;
    LogContextExitor ctx(this, "ClearInMemoryCookies");
    m_control.m_inMemoryCookies.hashClear();
    m_control.m_cookieTotal = -1;
}

bool ClsHttp::UrlEncode(XString& in, XString& out)
{
    StringBuffer s(in.getUtf8());
    UrlEncode::urlEncodeSb(s);
    out.setFromUtf8(s.getString());
    return true;
}

bool ClsHttp::UrlDecode(XString& in, XString& out)
{
    StringBuffer s(in.getUtf8());
    UrlEncode::urlDecodeSb(s);
    out.setFromUtf8(s.getString());
    return true;
}

bool ClsHttp::GetDomain(XString& url, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetDomain");
    // The URL object's reading, so that both refuse the same URLs.
    UrlObject u;
    bool ok = u.loadUrlUtf8(url.getUtf8(), m_log);
    out.setFromUtf8(ok ? u.m_host.getString() : "");
    return ok;
}

bool ClsHttp::GetUrlPath(XString& url, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetUrlPath");
    VornUrl::logUrl(m_log, "url", url.getUtf8());
    StringBuffer path;
    bool ok = VornUrl::getHttpUrlPath(url.getAnsi(), path, &m_log);
    out.setFromAnsi(path.getString());
    return ok;
}

bool ClsHttp::ExtractMetaRefreshUrl(XString& html, XString& outUrl)
{
    return runMethod("ExtractMetaRefreshUrl", [&](LogBase& log) {
        bool ok = HtmlHelp::GetMetaRefreshUrl(html, outUrl);
        if (!outUrl.isEmpty())
            VornUrl::logUrl(log, "url", outUrl.getUtf8());
        return ok;
    });
}

bool ClsHttp::GenTimeStamp(XString& out)
{
    StringBuffer s;
    DateParser dp;
    dp.generateCurrentGmtDateRFC822(s);
    out.setFromUtf8(s.getString());
    return true;
}

void ClsHttp::SleepMs(int ms)
{
    Psdk::sleepMs(ms);
}

void ClsHttp::DnsCacheClear()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "DnsCacheClear");
    DnsCache::dnsCacheClear();
}

bool ClsHttp::CloseAllConnections(ProgressEvent* pev)
{
    CritSecExitor lock(this);
    if (m_bgRunning.load()) {
        LogContextExitor ctx(this, "CloseAllConnections");
        m_log.LogError("Cannot close connections while a background task is running.");
        return false;
    }
    LogContextExitor ctx(this, "CloseAllConnections");
    ProgressMonitorPtr pmp;
    ProgressMonitor* pm = beginProgress(pmp, pev);
    m_pool.removeNonConnected(m_log);
    m_pool.removeAllHttpConnections(pm, m_log);
    return true;
}
