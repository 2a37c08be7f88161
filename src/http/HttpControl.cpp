/*
 * Gives a control its default limits, switches and request fields, clears secrets at destruction,
 * and decides which origin may receive credentials. A CredentialOrigin stores host, port and
 * scheme in the control for as long as it lives, and credentialsGoTo compares a target with them.
 * Both pass the host through originHost, so letter case and IPv6 brackets make no difference. The
 * cache settings at the end keep path strings by index in a list that owns them.
 */
#include "http/HttpControl.h"

#include <chrono>

#include "frame/LogBase.h"
#include "web/ClsCache.h"

OAuth1Params::~OAuth1Params()
{
    m_consumerSecret.secureClear();
    m_tokenSecret.secureClear();
    m_nonce.secureClear();
    m_signature.secureClear();
    m_rsaKey.secureClear();
}

HttpControl::HttpControl()
    : m_cache(ClsCache::createNewCls()),
      AllowCookieResponseCaching(false),
      UnavailableRetryCount(0),
      UnavailableRetryWaitMs(2000),
      AddHostHeader(true),
      ResumePoint(0),
      m_percentDoneOnResponse(true),
      AllowGzip(true),
      SendCookies(true),
      SaveCookies(true),
      MaxUrlLen(2000),
      MaxResponseSize(0),
      ReadTimeoutMs(20000),
      SendBufferSize(65535),
      FollowRedirects(true),
      m_renderOnly(false),
      m_cookieTotal(-1),
      MaxResponseHeaderSize(1024 * 1024),
      m_credentialPort(0),
      m_credentialSsl(false)
{
    m_requestHeaders.m_mimeControl.m_httpFields = true;
    LogNull log;
    m_requestHeaders.replaceMimeFieldUtf8("Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                                          log);
    m_requestHeaders.replaceMimeFieldUtf8("Connection", "keep-alive", log);
    m_requestHeaders.replaceMimeFieldUtf8(
        "User-Agent", "Mozilla/5.0 (Windows NT 6.3; WOW64; rv:28.0) Gecko/20100101 Firefox/28.0", log);
    m_requestHeaders.replaceMimeFieldUtf8("Accept-Language", "en-us,en;q=0.5", log);
}

HttpControl::~HttpControl()
{
    Password.secureClear();
    if (m_cache)
        m_cache->deleteSelf();
    m_cache = nullptr;
}

int64_t HttpControl::cacheNow() const
{
    if (m_cacheClock)
        return m_cacheClock();
    // The cast drops fractions of a second, so 12.9 seconds after the epoch gives 12.
    return (int64_t)std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

// A host as origins compare it: lower case, without IPv6 brackets.
void originHost(const char* host, StringBuffer& out)
{
    out.setString(host ? host : "");
    out.trim2();
    out.toLowerCase();
    // Both ends are tested before either is cut: "[::1]" becomes "::1", while a lone bracket
    // stays.
    if (out.beginsWith("[") && out.endsWith("]")) {
        out.removeChunk(0, 1);
        out.shorten(1);
    }
}

}  // namespace

bool HttpControl::credentialsGoTo(const char* host, int port, bool ssl) const
{
    if (m_credentialHost.getSize() == 0)
        return true;
    StringBuffer h;
    originHost(host, h);
    // Port 0 is resolved as the constructor of CredentialOrigin does it. With "example.com", 443
    // and TLS stored, "Example.com" with port 0 and TLS matches, but the same host without TLS
    // does not.
    return ssl == m_credentialSsl && (port ? port : (ssl ? 443 : 80)) == m_credentialPort && h.equals(m_credentialHost);
}

CredentialOrigin::CredentialOrigin(HttpControl& control, const char* host, int port, bool ssl)
    : m_control(control), m_set(control.m_credentialHost.getSize() == 0)
{
    // A nested call finds the host already stored and leaves it, so a redirect handled further in
    // is still compared with the outermost request.
    if (!m_set)
        return;
    originHost(host, control.m_credentialHost);
    // Port 0 is the roads' way of saying the scheme's default port.
    control.m_credentialPort = port ? port : (ssl ? 443 : 80);
    control.m_credentialSsl = ssl;
    // A call without a host has nothing to protect.
    m_set = control.m_credentialHost.getSize() > 0;
}

CredentialOrigin::~CredentialOrigin()
{
    // Clearing the host is enough, since credentialsGoTo looks at port and scheme only when a host
    // is stored. An inner object has m_set false and must not clear the outer one's origin.
    if (m_set)
        m_control.m_credentialHost.clear();
}

void HttpControl::logControlInfo(LogBase& log)
{
    LogContextExitor ctx(log, "HttpOptions");
    log.LogDataLong("AddHostHeader", AddHostHeader ? 1 : 0);
    log.LogDataLong("AllowCookieResponseCaching", AllowCookieResponseCaching ? 1 : 0);
    log.LogDataLong("AllowGzip", AllowGzip ? 1 : 0);
    log.LogDataSb("CookieDir", CookieDir);
    log.LogDataLong("FollowRedirects", FollowRedirects ? 1 : 0);
    log.LogDataX("Login", Login);
    log.LogDataX("LoginDomain", LoginDomain);
    log.LogDataSb("AuthMethod", AuthMethod);
    log.LogDataInt64("MaxResponseSize", (long long)MaxResponseSize);
    log.LogDataLong("MaxUrlLen", MaxUrlLen);
    // Only the length of the password reaches the log.
    log.LogDataLong("PasswordLen", (long)Password.getNumChars());
    log.LogDataLong("ReadTimeoutMs", ReadTimeoutMs);
    log.LogDataSb("RequiredContentType", RequiredContentType);
    log.LogDataInt64("ResumePoint", ResumePoint);
    log.LogDataLong("SaveCookies", SaveCookies ? 1 : 0);
    log.LogDataLong("SendBufferSize", SendBufferSize);
    log.LogDataLong("SendCookies", SendCookies ? 1 : 0);
    log.LogDataLong("UnavailableRetryCount", UnavailableRetryCount);
    log.LogDataLong("UnavailableRetryWaitMs", UnavailableRetryWaitMs);
}

void HttpCacheSettings::SetCacheRootPath(int index, const char* path)
{
    if (index < 0)
        return;
    // An existing string is changed in place; a new one is made only when the index has none.
    StringBuffer* sb = m_roots.sbAt(index);
    if (sb) {
        sb->setString(path ? path : "");
        sb->trim2();
        return;
    }
    StringBuffer* n = StringBuffer::createNewSB(path ? path : "");
    if (!n)
        return;
    n->trim2();
    // m_roots owns its strings, so the new one is deleted here only if the list did not take it.
    if (!m_roots.setAt(index, n))
        StringBuffer::deleteSb(n);
}

bool HttpCacheSettings::GetCacheRootPath(int index, StringBuffer& out) const
{
    // Cleared before the lookup, so a false return leaves an empty string and not an old path.
    out.clear();
    StringBuffer* sb = m_roots.sbAt(index);
    if (!sb)
        return false;
    out.append(*sb);
    return true;
}
