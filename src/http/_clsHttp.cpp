#include "http/_clsHttp.h"

#include <new>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "http/HttpConnection.h"
#include "http/HttpRequestBuilder.h"
#include "http/UrlObject.h"
#include "net/SocketParams.h"
#include "web/ClsCache.h"

namespace {

const char kFirefoxAgent[] = "Mozilla/5.0 (Windows NT 6.3; WOW64; rv:28.0) Gecko/20100101 Firefox/28.0";
const char kIeAgent[] =
    "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1; Trident/4.0; .NET CLR 1.1.4322; .NET CLR 1.0.3705; .NET CLR "
    "2.0.50727; .NET CLR 3.0.04506.648; .NET CLR 3.5.21022; .NET CLR 3.0.4506.2152; .NET CLR 3.5.30729; .NET4.0C; "
    ".NET4.0E)";

}  // namespace

_clsHttp::_clsHttp() : m_mimicIE(false), m_mimicFireFox(false) {}

_clsHttp::~_clsHttp() {}

_clsHttp* _clsHttp::createNewCls()
{
    return new (std::nothrow) _clsHttp();
}

HttpConnection* _clsHttp::getHttpConnectionByUrl(const char* url, UrlObject& urlObject, LogBase& log)
{
    LogContextExitor ctx(log, "getHttpConnectionByUrl");
    if (!urlObject.loadHttpUrlUtf8(url, log))
        return nullptr;
    if (urlObject.m_login.getSize() > 0)
        m_control.Login.setFromUtf8(urlObject.m_login.getString());
    if (urlObject.m_password.getSize() > 0) {
        m_control.Password.setFromUtf8(urlObject.m_password.getString());
        m_control.Password.secure = true;
    }
    HttpConnection* c = m_pool.findAddHttpConn(urlObject.m_host.getString(), urlObject.m_port, m_control, *this, log);
    if (c)
        c->setSessionLogFilename(m_pool.m_sessionLogFilename);
    return c;
}

bool _clsHttp::quickRequestStr(const char* verb, XString& url, XString& outText, ProgressMonitor* pm, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "httpRequestStr");
    url.trim2();
    outText.clear();
    m_result.clearHttpResultAll();
    if (!m_pool.m_sessionLogFilename.isEmpty())
        log.LogDataX("sessionLogFilename", m_pool.m_sessionLogFilename);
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
    StringBuffer text;
    bool ok = c->a_quickReqToUtf8(m_pool, u, verb, m_control, *this, text, m_result, sp, log);
    // The text as converted, a UTF-8 byte-order mark included.
    outText.clear();
    outText.takeFromUtf8Sb(text);
    m_connectFailReason = (int)sp.m_connectFailReason;
    if (ok) {
        if (pm)
            pm->consumeRemaining(log);
        if (m_result.statusCode() >= 400) {
            log.LogError("Returning failed status because of HTTP response code.");
            return false;
        }
        return true;
    }
    m_pool.removeNonConnected(log);
    return false;
}

void _clsHttp::put_MimicIE(bool b)
{
    m_mimicIE = b;
    if (!b)
        return;
    m_mimicFireFox = false;
    XString ua;
    ua.setFromUtf8(kIeAgent);
    put_UserAgent(ua);
}

void _clsHttp::put_MimicFireFox(bool b)
{
    m_mimicFireFox = b;
    if (!b)
        return;
    m_mimicIE = false;
    XString ua;
    ua.setFromUtf8(kFirefoxAgent);
    put_UserAgent(ua);
}

void _clsHttp::get_UserAgent(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer v;
    m_control.m_requestHeaders.getMimeFieldUtf8("User-Agent", v);
    out.setFromUtf8(v.getString());
}

void _clsHttp::put_UserAgent(XString& ua)
{
    setQuickHeader("User-Agent", ua);
}

void _clsHttp::setQuickHeader(const char* name, XString& value)
{
    CritSecExitor lock(this);
    LogNull log;
    HttpRequestBuilder::setHeaderField(m_control.m_requestHeaders, name, value.getUtf8(), false, log);
}

#define VN_XSTRING_PROP(Name, field, secureOut)   \
    void _clsHttp::get_##Name(XString& out)       \
    {                                             \
        CritSecExitor lock(this);                 \
        out.copyFromX(field);                     \
        if (secureOut)                            \
            out.secure = true;                    \
    }                                             \
    void _clsHttp::put_##Name(XString& s)         \
    {                                             \
        CritSecExitor lock(this);                 \
        field.copyFromX(s);                       \
        if (secureOut) {                          \
            s.secure = true;                      \
            field.secure = true;                  \
        }                                         \
    }

VN_XSTRING_PROP(Login, m_control.Login, false)
VN_XSTRING_PROP(LoginDomain, m_control.LoginDomain, false)
VN_XSTRING_PROP(Password, m_control.Password, true)
VN_XSTRING_PROP(ProxyLogin, m_httpProxyUsername, false)
VN_XSTRING_PROP(ProxyPassword, m_httpProxyPassword, true)
VN_XSTRING_PROP(ProxyLoginDomain, m_httpProxyDomain, false)
VN_XSTRING_PROP(ProxyAuthMethod, m_httpProxyAuthMethod, false)

#undef VN_XSTRING_PROP

void _clsHttp::get_ProxyDomain(XString& out)
{
    CritSecExitor lock(this);
    get_HttpProxyHostname(out);
}

void _clsHttp::put_ProxyDomain(XString& s)
{
    CritSecExitor lock(this);
    put_HttpProxyHostname(s);
}

bool _clsHttp::get_FetchFromCache()
{
    CritSecExitor lock(this);
    return m_control.m_cacheControl.FetchFromCache;
}

void _clsHttp::put_FetchFromCache(bool b)
{
    CritSecExitor lock(this);
    m_control.m_cacheControl.FetchFromCache = b;
}

bool _clsHttp::get_UpdateCache()
{
    CritSecExitor lock(this);
    return m_control.m_cacheControl.UpdateCache;
}

void _clsHttp::put_UpdateCache(bool b)
{
    CritSecExitor lock(this);
    m_control.m_cacheControl.UpdateCache = b;
}

int _clsHttp::get_NumCacheLevels()
{
    CritSecExitor lock(this);
    return m_control.m_cache ? m_control.m_cache->get_Level() : 0;
}

void _clsHttp::put_NumCacheLevels(int n)
{
    if (m_control.m_cache)
        m_control.m_cache->put_Level(n);
}

int _clsHttp::get_NumCacheRoots()
{
    CritSecExitor lock(this);
    return m_control.m_cache ? m_control.m_cache->get_NumRoots() : 0;
}

void _clsHttp::get_FinalRedirectUrl(XString& out)
{
    CritSecExitor lock(this);
    out.setFromUtf8(m_result.m_finalRedirectUrl.getString());
}

bool _clsHttp::GetCacheRoot(int index, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    return m_control.m_cache ? m_control.m_cache->GetRoot(index, out) : false;
}

void _clsHttp::AddCacheRoot(XString& dir)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AddCacheRoot");
    m_log.LogDataX("dir", dir);
    if (m_control.m_cache)
        m_control.m_cache->AddRoot(dir);
}

void _clsHttp::SetCacheDir(XString& dir)
{
    CritSecExitor lock(this);
    if (m_control.m_cache)
        m_control.m_cache->ClearRoots();
    AddCacheRoot(dir);
}
