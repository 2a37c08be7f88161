// ClsHttp: construction, properties, the request-header methods, the
// progress wiring of every request and the background thread.
#include "http/ClsHttp.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "http/ClsHttpResponse.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"
#include "pubkey/ClsPrivateKey.h"
#include "web/ClsCache.h"

namespace {

// The public S3 endpoint.
const char kDefaultAwsEndpoint[] = "s3.amazonaws.com";

// Entry point of the detached thread. decRefCount comes last because it may let go of the final
// reference; http is not to be touched after it.
void* httpBgThreadProc(void* arg)
{
    ClsHttp* http = static_cast<ClsHttp*>(arg);
    if (!http || !http->isValidCls())
        return nullptr;
    http->runBgTask();
    // The reference taken when the thread was started.
    http->decRefCount();
    return nullptr;
}

}  // namespace

ClsHttp::ClsHttp() : m_s3Ssl(false), m_awsEndpoint(kDefaultAwsEndpoint), m_bgResponse(nullptr)
{
    // Both cache flags are forced off, so a new object neither reads nor fills the cache until the
    // application asks for it.
    m_control.m_cacheControl.UpdateCache = false;
    m_control.m_cacheControl.FetchFromCache = false;
    m_control.RedirectVerb.setString("GET");
}

ClsHttp::~ClsHttp()
{
    if (isValidCls()) {
        CritSecExitor lock(this);
        // A background response that was never fetched through BgResponseObject still belongs to
        // this object and goes with it.
        if (m_bgResponse)
            m_bgResponse->deleteSelf();
        m_bgResponse = nullptr;
        m_awsSecretKey.secureClear();
    }
}

ClsHttp* ClsHttp::createNewCls()
{
    return new (std::nothrow) ClsHttp();
}

void ClsHttp::dotNetDispose()
{
    CritSecExitor lock(this);
    LogNull quiet;
    // The null log and the missing progress monitor keep the closing of the connections silent.
    m_pool.removeAllHttpConnections(nullptr, quiet);
}

// ---- properties ----

void ClsHttp::get_SessionLogFilename(XString& out)
{
    CritSecExitor lock(this);
    out.copyFromX(m_pool.m_sessionLogFilename);
}

void ClsHttp::put_SessionLogFilename(XString& path)
{
    CritSecExitor lock(this);
    m_pool.m_sessionLogFilename.copyFromX(path);
}

void ClsHttp::put_SendBufferSize(long n)
{
    // The limits are compared while n is still a long, so the cast at the end only sees 300 to
    // 3000000. Zero and negative values mean the default and have to be caught before the lower
    // limit, which would turn them into 300.
    if (n <= 0)
        m_control.SendBufferSize = 65535;
    else if (n > 3000000)
        m_control.SendBufferSize = 3000000;
    else if (n < 300)
        m_control.SendBufferSize = 300;
    else
        m_control.SendBufferSize = (int)n;
}

void ClsHttp::put_AutoAddHostHeader(bool b)
{
    LogContextExitor ctx(this, "put_AutoAddHostHeader");
    m_control.AddHostHeader = b;
    // A Host header the application set earlier would compete with the automatic one, so it is
    // dropped. SetRequestHeader does the reverse and turns the automatic one off.
    if (b && m_control.m_requestHeaders.hasField("Host"))
        m_control.m_requestHeaders.removeMimeField("Host", true);
}

void ClsHttp::getQuickHeader(const char* name, XString& out)
{
    CritSecExitor lock(this);
    StringBuffer v;
    m_control.m_requestHeaders.getMimeFieldUtf8(name, v);
    out.setFromUtf8(v.getString());
}

// Writes a getter and a setter for one StringBuffer setting, both under the object's lock,
// converting between XString and UTF-8.
#define VN_SB_PROP(Name, field)                   \
    void ClsHttp::get_##Name(XString& out)        \
    {                                             \
        CritSecExitor lock(this);                 \
        out.setFromUtf8(field.getString());       \
    }                                             \
    void ClsHttp::put_##Name(XString& v)          \
    {                                             \
        CritSecExitor lock(this);                 \
        field.setString(v.getUtf8());             \
    }

VN_SB_PROP(RedirectVerb, m_control.RedirectVerb)
VN_SB_PROP(RequiredContentType, m_control.RequiredContentType)
VN_SB_PROP(StreamResponseBodyPath, m_control.StreamResponseBodyPath)
VN_SB_PROP(CookieDir, m_control.CookieDir)

#undef VN_SB_PROP

void ClsHttp::get_CookieDirSb(StringBuffer& out)
{
    CritSecExitor lock(this);
    out.setString(m_control.CookieDir);
}

void ClsHttp::put_AwsSecretKey(XString& v)
{
    // The old secret is cleared explicitly first, since storing a shorter one need not overwrite
    // all of its bytes.
    m_awsSecretKey.secureClear();
    m_awsSecretKey.setString(v.getUtf8());
}

void ClsHttp::put_AwsSubResources(XString& v)
{
    m_awsSubResources.setString(v.getUtf8());
    // An empty buffer does not begin with a question mark, so a value made of question marks alone
    // ends the loop as empty text.
    while (m_awsSubResources.beginsWith("?"))
        m_awsSubResources.removeChunk(0, 1);
}

bool ClsHttp::authIs(const char* method)
{
    CritSecExitor lock(this);
    return m_control.AuthMethod.equals(method);
}

void ClsHttp::setAuth(const char* method, bool on)
{
    CritSecExitor lock(this);
    // Switching off clears the setting only if this very method is active: with digest in force,
    // put_BasicAuth(false) changes nothing.
    if (on)
        m_control.AuthMethod.setString(method);
    else if (m_control.AuthMethod.equals(method))
        m_control.AuthMethod.clear();
}

void ClsHttp::getOAuth(const char* ctx, const StringBuffer& field, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor c(this, ctx);
    out.setFromUtf8(field.getString());
}

void ClsHttp::putOAuth(const char* ctx, StringBuffer& field, XString& v)
{
    CritSecExitor lock(this);
    LogContextExitor c(this, ctx);
    field.secureClear();
    field.setString(v.getUtf8());
}

void ClsHttp::get_LastResponseHeader(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "LastResponseHeader");
    StringBuffer h;
    m_result.m_responseHeader.getHeaderUtf8(h);
    out.setFromUtf8(h.getString());
}

void ClsHttp::get_LastContentType(XString& out)
{
    CritSecExitor lock(this);
    StringBuffer v;
    m_result.m_responseHeader.getHeaderFieldUtf8("content-type", v);
    out.setFromUtf8(v.getString());
}

void ClsHttp::get_LastModDate(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer v;
    // A header that is absent, empty or not a readable date leaves out as the empty text set
    // above, so an empty result is the sign that no date is known.
    if (!m_result.m_responseHeader.getHeaderFieldUtf8("Last-Modified", v) || v.getSize() == 0)
        return;
    // Any of the three HTTP-date forms; the day of the instant in UTC.
    VornSysTime t;
    LogNull quiet;
    if (!DateParser().parseHttpDate(v.getString(), t, quiet))
        return;
    char buf[40];
    // Sun, 06 Nov 1994 08:49:37 GMT comes out as 1994-11-06; the zero padding makes the texts sort
    // by date.
    std::snprintf(buf, sizeof(buf), "%d-%02d-%02d", t.m_year, t.m_month, t.m_day);
    out.setFromUtf8(buf);
}

void ClsHttp::get_LastHeader(XString& out)
{
    CritSecExitor lock(this);
    // After a cache hit this is the stored response header: its octets
    // that are not UTF-8 show as U+FFFD.
    HttpResponseHeader::setText(out, m_result.m_lastHeader);
}

#define VN_CACHE_PROP(Type, Name, field)          \
    Type ClsHttp::get_##Name()                    \
    {                                             \
        CritSecExitor lock(this);                 \
        return m_control.m_cacheControl.field;    \
    }

VN_CACHE_PROP(bool, IgnoreNoCache, IgnoreNoCache)
VN_CACHE_PROP(bool, IgnoreMustRevalidate, IgnoreMustRevalidate)
VN_CACHE_PROP(int, DefaultFreshPeriod, DefaultFreshPeriod)
VN_CACHE_PROP(int, FreshnessAlgorithm, FreshnessAlgorithm)
VN_CACHE_PROP(int, LMFactor, LMFactor)
VN_CACHE_PROP(int, MaxFreshPeriod, MaxFreshPeriod)
VN_CACHE_PROP(int, MinFreshPeriod, MinFreshPeriod)

#undef VN_CACHE_PROP

void ClsHttp::put_IgnoreNoCache(bool b)
{
    CritSecExitor lock(this);
    m_control.m_cacheControl.IgnoreNoCache = b;
}

void ClsHttp::put_IgnoreMustRevalidate(bool b)
{
    CritSecExitor lock(this);
    m_control.m_cacheControl.IgnoreMustRevalidate = b;
}

void ClsHttp::put_DefaultFreshPeriod(int n)
{
    CritSecExitor lock(this);
    m_control.m_cacheControl.DefaultFreshPeriod = n;
}

void ClsHttp::put_FreshnessAlgorithm(int n)
{
    CritSecExitor lock(this);
    m_control.m_cacheControl.FreshnessAlgorithm = n;
}

void ClsHttp::put_LMFactor(int n)
{
    CritSecExitor lock(this);
    m_control.m_cacheControl.LMFactor = n;
}

void ClsHttp::put_MaxFreshPeriod(int n)
{
    CritSecExitor lock(this);
    m_control.m_cacheControl.MaxFreshPeriod = n <= 0 ? 1 : n;
}

void ClsHttp::put_MinFreshPeriod(int n)
{
    CritSecExitor lock(this);
    m_control.m_cacheControl.MinFreshPeriod = n <= 0 ? 1 : n;
}

// ---- request-header methods ----

void ClsHttp::SetRequestHeader(XString& name, XString& value)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SetRequestHeader");
    // An explicit Host header takes the place of the automatic one, whatever the case of the name;
    // without this a request could carry two.
    if (name.equalsIgnoreCaseUsAscii("Host"))
        m_control.AddHostHeader = false;
    setQuickHeader(name.getUtf8(), value);
}

bool ClsHttp::AddQuickHeader(XString& name, XString& value)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AddQuickHeader");
    if (name.equalsIgnoreCaseUsAscii("Host"))
        m_control.AddHostHeader = false;
    setQuickHeader(name.getUtf8(), value);
    return true;
}

void ClsHttp::RemoveRequestHeader(XString& name)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "RemoveRequestHeader");
    m_control.m_requestHeaders.removeMimeField(name.getUtf8(), true);
}

bool ClsHttp::RemoveQuickHeader(XString& name)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "RemoveQuickHeader");
    m_control.m_requestHeaders.removeMimeField(name.getUtf8(), true);
    return true;
}

bool ClsHttp::HasRequestHeader(XString& name)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "HasRequestHeader");
    return m_control.m_requestHeaders.hasField(name.getUtf8());
}

bool ClsHttp::GetRequestHeader(XString& name, XString& outValue)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetRequestHeader");
    outValue.clear();
    StringBuffer v;
    if (!m_control.m_requestHeaders.getMimeFieldUtf8(name.getUtf8(), v))
        return false;
    return outValue.setFromUtf8(v.getString());
}

bool ClsHttp::SetOAuthRsaKey(ClsPrivateKey& key)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "SetOAuthRsaKey");
    // The previous key is gone even if the new one cannot be exported, and a failed export is
    // wiped as well, so m_rsaKey holds either a whole key or nothing.
    m_control.m_oauth1.m_rsaKey.secureClear();
    bool ok = key.getPrivateKeyDer(m_control.m_oauth1.m_rsaKey, m_log);
    if (!ok)
        m_control.m_oauth1.m_rsaKey.secureClear();
    logSuccessFailure(ok);
    return ok;
}

void ClsHttp::logCredentials(LogBase& log)
{
    // The login name is logged as it is, while for the password only its presence is noted.
    if (!m_control.Login.isEmpty())
        log.LogDataX("HttpLogin", m_control.Login);
    if (!m_control.Password.isEmpty())
        log.LogInfo("A password has been provided.");
}

ProgressMonitor* ClsHttp::beginProgress(ProgressMonitorPtr& pmp, ProgressEvent* pev)
{
    // What an earlier request left on the shared historian is reset before the new monitor is
    // made: its events, its target and its abort flag, which would otherwise carry an old
    // cancellation into this request.
    m_historian.clearEvents();
    m_historian.m_target = pev;
    m_historian.m_abort.store(false);
    return pmp.newPm(&m_historian, (uint32_t)get_HeartbeatMs(), (uint32_t)get_PercentDoneScale(), 0);
}

// ---- background mode ----

void ClsHttp::setBgResponseObject(ClsHttpResponse* r)
{
    CritSecExitor lock(this);
    // The object owns what it holds, so an unfetched earlier response is deleted before r replaces
    // it; r must not be the one already held.
    if (m_bgResponse)
        m_bgResponse->deleteSelf();
    m_bgResponse = r;
}

ClsHttpResponse* ClsHttp::BgResponseObject()
{
    CritSecExitor lock(this);
    // Ownership passes to the caller and the slot is emptied, so a second call gives null until
    // another task stores a response.
    ClsHttpResponse* r = m_bgResponse;
    m_bgResponse = nullptr;
    return r;
}

bool ClsHttp::startBgThread(LogBase& log)
{
    unsigned start = Psdk::getTickCount();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins this thread; detached, it frees its own resources when it ends.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t tid;
    // The thread holds a reference, so the object outlives the task.
    incRefCount();
    // The count has to be raised before this call: the new thread may run to its end and drop its
    // reference before pthread_create returns.
    int rc = pthread_create(&tid, &attr, httpBgThreadProc, this);
    pthread_attr_destroy(&attr);
    // With no thread to do it, the reference and the running flag set by bgFrame are both undone
    // here.
    if (rc != 0) {
        decRefCount();
        m_bgRunning.store(false);
        log.LogError("Failed to start thread");
        return false;
    }
    log.LogInfo("Task started in background thread.");
    unsigned end = Psdk::getTickCount();
    // A tick counter that wrapped in between would give a false duration, so nothing is logged
    // then.
    if (end >= start)
        log.LogDataLong("createThread", (long)(end - start));
    return true;
}
