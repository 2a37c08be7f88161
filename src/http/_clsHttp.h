// The implementation mixin of every public class that speaks HTTP: the last
// result, the per-call settings and the keep-alive pool of one client, its
// HTTP properties, and the quick road's text entry.
#pragma once

#include <cstdint>

#include "http/HttpConnPool.h"
#include "http/HttpControl.h"
#include "http/HttpResult.h"
#include "tls/clsTls.h"

class HttpConnection;
class LogBase;
class ProgressMonitor;
class StringBuffer;
class UrlObject;
class XString;

class _clsHttp : public _clsTls {
public:
    _clsHttp();
    ~_clsHttp() override;

    // Null when memory is exhausted.
    static _clsHttp* createNewCls();

    // The quick road with a text result; a status of 400 or more is false
    // (the text stays filled).
    bool quickRequestStr(const char* verb, XString& url, XString& outText, ProgressMonitor* pm, LogBase& log);
    // The pooled connection for a URL; null when the URL does not parse.
    HttpConnection* getHttpConnectionByUrl(const char* url, UrlObject& urlObject, LogBase& log);

    // ---- properties ----
    bool get_MimicIE() const { return m_mimicIE; }
    void put_MimicIE(bool b);
    bool get_MimicFireFox() const { return m_mimicFireFox; }
    void put_MimicFireFox(bool b);
    void get_UserAgent(XString& out);
    virtual void put_UserAgent(XString& ua);
    int get_MaxUrlLen() const { return m_control.MaxUrlLen; }
    void put_MaxUrlLen(int n) { m_control.MaxUrlLen = n; }
    unsigned int get_MaxResponseSize() const { return (unsigned int)m_control.MaxResponseSize; }
    void put_MaxResponseSize(unsigned int n) { m_control.MaxResponseSize = n; }
    // Seconds.
    int get_ReadTimeout() const { return m_control.ReadTimeoutMs / 1000; }
    void put_ReadTimeout(int seconds) { m_control.ReadTimeoutMs = seconds * 1000; }
    bool get_FollowRedirects() const { return m_control.FollowRedirects; }
    void put_FollowRedirects(bool b) { m_control.FollowRedirects = b; }
    void get_Login(XString& out);
    void put_Login(XString& s);
    void get_LoginDomain(XString& out);
    void put_LoginDomain(XString& s);
    void get_Password(XString& out);
    void put_Password(XString& s);
    void get_ProxyDomain(XString& out);
    void put_ProxyDomain(XString& s);
    int get_ProxyPort() const { return m_httpProxyPort; }
    void put_ProxyPort(int port) { m_httpProxyPort = port; }
    void get_ProxyLogin(XString& out);
    void put_ProxyLogin(XString& s);
    void get_ProxyPassword(XString& out);
    void put_ProxyPassword(XString& s);
    void get_ProxyLoginDomain(XString& out);
    void put_ProxyLoginDomain(XString& s);
    void get_ProxyAuthMethod(XString& out);
    void put_ProxyAuthMethod(XString& s);
    bool get_FetchFromCache();
    void put_FetchFromCache(bool b);
    bool get_UpdateCache();
    void put_UpdateCache(bool b);
    int get_NumCacheLevels();
    void put_NumCacheLevels(int n);
    int get_NumCacheRoots();
    void get_FinalRedirectUrl(XString& out);
    bool get_LastWasCacheHit() const { return m_result.m_pageFromCache; }
    bool get_WasRedirected() const { return m_result.m_wasRedirected; }

    // ---- methods ----
    // An empty value removes every field of the name; otherwise the first
    // takes the value (duplicates removed) or a new field is appended.
    void setQuickHeader(const char* name, XString& value);
    bool GetCacheRoot(int index, XString& out);
    void AddCacheRoot(XString& dir);
    void SetCacheDir(XString& dir);

    HttpResult m_result;
    HttpControl m_control;
    HttpConnPool m_pool;
    bool m_mimicIE;
    bool m_mimicFireFox;
};
