// The public HTTP client's implementation: quick verbs, downloads and
// resume, full requests and bodies, cookies and cache settings, S3 requests
// with signature version 2, the OAuth2 service-account token call, and the
// background-thread mode. Every request runs on the HTTP engine through the
// object's connection pool with a progress monitor on its event historian.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "http/clsBgTask.h"
#include "http/_clsHttp.h"

class ClsDateTime;
class ClsHttpRequest;
class ClsHttpResponse;
class ClsCert;
class ClsHashtable;
class ClsPrivateKey;
class ClsStringArray;
class ExtPtrArray;
class HttpRequest;
class ProgressEvent;
class ProgressMonitor;
class ProgressMonitorPtr;
class UrlObject;
class XString;

// Many operations come in two layers: a capitalised method for the application, and a lower-case
// one that also takes the bg flag and the log, so foreground and background runs share the same
// code. The inherited m_control holds the request settings, m_result the outcome that the getters
// for the last response read, and m_pool the connections.
class ClsHttp : public _clsHttp, public _clsBgTask {
public:
    ClsHttp();
    ~ClsHttp() override;

    // Copying is ruled out because m_bgResponse is an owning raw pointer: two copies would each
    // delete the same response.
    ClsHttp(const ClsHttp&) = delete;
    ClsHttp& operator=(const ClsHttp&) = delete;

    // One reference; null when memory is exhausted.
    static ClsHttp* createNewCls();
    // Can come before the last reference is dropped: it leaves settings and reference count alone,
    // so the object must still be released as usual.
    void dotNetDispose() override;

    // ---- properties (15.201) ----
    bool get_SendCookies() const { return m_control.SendCookies; }
    void put_SendCookies(bool b) { m_control.SendCookies = b; }
    bool get_SaveCookies() const { return m_control.SaveCookies; }
    void put_SaveCookies(bool b) { m_control.SaveCookies = b; }
    int get_MaxConnections() const { return m_pool.getMaxConnections(); }
    void put_MaxConnections(int n) { m_pool.setMaxConnections(n); }
    void get_SessionLogFilename(XString& out);
    void put_SessionLogFilename(XString& path);
    // Reads the same m_result as get_LastHeader and get_LastContentType, so together they describe
    // one response as long as no request runs between the calls.
    int get_LastStatus() const { return m_result.statusCode(); }
    int get_SendBufferSize() const { return m_control.SendBufferSize; }
    // The value read back can differ from the one set: 0 gives 65535, 100 gives 300 and 5000000
    // gives 3000000.
    void put_SendBufferSize(long n);
    int get_UnavailableRetryCount() const { return m_control.UnavailableRetryCount; }
    void put_UnavailableRetryCount(int n) { m_control.UnavailableRetryCount = n; }
    int get_UnavailableRetryWaitMs() const { return m_control.UnavailableRetryWaitMs; }
    void put_UnavailableRetryWaitMs(int n) { m_control.UnavailableRetryWaitMs = n; }
    bool get_S3Ssl() const { return m_s3Ssl; }
    void put_S3Ssl(bool b) { m_s3Ssl = b; }
    bool get_AutoAddHostHeader() const { return m_control.AddHostHeader; }
    // Not a plain flag: true can also change the request headers, while false leaves them alone.
    void put_AutoAddHostHeader(bool b);
    bool get_AllowGzip() const { return m_control.AllowGzip; }
    void put_AllowGzip(bool b) { m_control.AllowGzip = b; }
    // These header properties have no field of their own: the getter looks the name up in
    // m_control.m_requestHeaders, the set that HasRequestHeader and RemoveRequestHeader work on.
    // Removing Referer there therefore empties this property too.
    void get_Referer(XString& out) { getQuickHeader("Referer", out); }
    void put_Referer(XString& v) { setQuickHeader("Referer", v); }
    void get_Accept(XString& out) { getQuickHeader("Accept", out); }
    void put_Accept(XString& v) { setQuickHeader("Accept", v); }
    void get_Connection(XString& out) { getQuickHeader("Connection", out); }
    void put_Connection(XString& v) { setQuickHeader("Connection", v); }
    void get_AcceptCharset(XString& out) { getQuickHeader("Accept-Charset", out); }
    void put_AcceptCharset(XString& v) { setQuickHeader("Accept-Charset", v); }
    void get_AcceptLanguage(XString& out) { getQuickHeader("Accept-Language", out); }
    void put_AcceptLanguage(XString& v) { setQuickHeader("Accept-Language", v); }
    // The definitions of this pair and of the next three come from the VN_SB_PROP macro in
    // ClsHttp.cpp, so a search for their full names finds no written-out body.
    void get_RedirectVerb(XString& out);
    void put_RedirectVerb(XString& v);
    void get_RequiredContentType(XString& out);
    void put_RequiredContentType(XString& v);
    void get_StreamResponseBodyPath(XString& out);
    void put_StreamResponseBodyPath(XString& v);
    void get_CookieDir(XString& out);
    void put_CookieDir(XString& v);
    void get_AwsAccessKey(XString& out) { out.setFromUtf8(m_awsAccessKey.getString()); }
    // Stored with a plain overwrite: an access key id is sent along with signed requests and is no
    // secret, unlike the key set by put_AwsSecretKey.
    void put_AwsAccessKey(XString& v) { m_awsAccessKey.setString(v.getUtf8()); }
    void get_AwsSecretKey(XString& out) { out.setFromUtf8(m_awsSecretKey.getString()); }
    void put_AwsSecretKey(XString& v);
    void get_AwsEndpoint(XString& out) { out.setFromUtf8(m_awsEndpoint.getString()); }
    // Kept as given, without a check here. The expected form is a bare host name such as the
    // default s3.amazonaws.com, not a URL with a scheme.
    void put_AwsEndpoint(XString& v) { m_awsEndpoint.setString(v.getUtf8()); }
    void get_AwsSubResources(XString& out) { out.setFromUtf8(m_awsSubResources.getString()); }
    // Leading question marks are stripped before storing, so both ?acl and acl read back as acl.
    void put_AwsSubResources(XString& v);
    // The five authentication switches are views of one string, m_control.AuthMethod, so at most
    // one of them is true: after put_BasicAuth(true) and then put_DigestAuth(true), get_BasicAuth
    // gives false.
    bool get_BasicAuth() { return authIs("basic"); }
    void put_BasicAuth(bool b) { setAuth("basic", b); }
    bool get_DigestAuth() { return authIs("digest"); }
    void put_DigestAuth(bool b) { setAuth("digest", b); }
    bool get_NtlmAuth() { return authIs("ntlm"); }
    void put_NtlmAuth(bool b) { setAuth("ntlm", b); }
    bool get_NegotiateAuth() { return authIs("negotiate"); }
    void put_NegotiateAuth(bool b) { setAuth("negotiate", b); }
    bool get_OAuth1() { return authIs("oauth1"); }
    // OAuth 1 shares the slot with the other methods, so switching it on replaces them. The OAuth
    // values below are stored apart and survive switching it off.
    void put_OAuth1(bool b) { setAuth("oauth1", b); }
    // Each OAuth text property passes its own name as the log context, so the log tells which one
    // was touched although they share two helpers. Setting a value does not switch OAuth on;
    // put_OAuth1 does that.
    void get_OAuthRealm(XString& out) { getOAuth("get_OAuthRealm", m_control.m_oauth1.m_realm, out); }
    void put_OAuthRealm(XString& v) { putOAuth("put_OAuthRealm", m_control.m_oauth1.m_realm, v); }
    void get_OAuthConsumerKey(XString& out) { getOAuth("get_OAuthConsumerKey", m_control.m_oauth1.m_consumerKey, out); }
    void put_OAuthConsumerKey(XString& v) { putOAuth("put_OAuthConsumerKey", m_control.m_oauth1.m_consumerKey, v); }
    void get_OAuthConsumerSecret(XString& out)
    {
        getOAuth("get_OAuthConsumerSecret", m_control.m_oauth1.m_consumerSecret, out);
    }
    void put_OAuthConsumerSecret(XString& v)
    {
        putOAuth("put_OAuthConsumerSecret", m_control.m_oauth1.m_consumerSecret, v);
    }
    void get_OAuthToken(XString& out) { getOAuth("get_OAuthToken", m_control.m_oauth1.m_token, out); }
    void put_OAuthToken(XString& v) { putOAuth("put_OAuthToken", m_control.m_oauth1.m_token, v); }
    void get_OAuthTokenSecret(XString& out) { getOAuth("get_OAuthTokenSecret", m_control.m_oauth1.m_tokenSecret, out); }
    void put_OAuthTokenSecret(XString& v) { putOAuth("put_OAuthTokenSecret", m_control.m_oauth1.m_tokenSecret, v); }
    void get_OAuthVerifier(XString& out) { getOAuth("get_OAuthVerifier", m_control.m_oauth1.m_verifier, out); }
    void put_OAuthVerifier(XString& v) { putOAuth("put_OAuthVerifier", m_control.m_oauth1.m_verifier, v); }
    void get_OAuthSigMethod(XString& out) { getOAuth("get_OAuthSigMethod", m_control.m_oauth1.m_sigMethod, out); }
    // The text is not checked against known method names. RSA-SHA1 signs with a private key, which
    // comes in separately through SetOAuthRsaKey.
    void put_OAuthSigMethod(XString& v) { putOAuth("put_OAuthSigMethod", m_control.m_oauth1.m_sigMethod, v); }
    // Built from the parsed m_responseHeader, whereas get_LastHeader starts from the header text
    // kept in m_lastHeader; the two need not agree character by character.
    void get_LastResponseHeader(XString& out);
    void get_LastContentType(XString& out);
    void get_LastModDate(XString& out);
    void get_LastHeader(XString& out);
    // Cache settings (15.204).
    bool get_IgnoreNoCache();
    void put_IgnoreNoCache(bool b);
    // The cache getters are generated by VN_CACHE_PROP in ClsHttp.cpp, one lock and one read each,
    // while the setters are written out there because two of them adjust their value.
    bool get_IgnoreMustRevalidate();
    void put_IgnoreMustRevalidate(bool b);
    int get_DefaultFreshPeriod();
    // Kept exactly as given, zero and negative included; the maximum and minimum periods below
    // turn anything under 1 into 1.
    void put_DefaultFreshPeriod(int n);
    int get_FreshnessAlgorithm();
    void put_FreshnessAlgorithm(int n);
    int get_LMFactor();
    void put_LMFactor(int n);
    int get_MaxFreshPeriod();
    void put_MaxFreshPeriod(int n);
    int get_MinFreshPeriod();
    // Corrected like the maximum but not compared with it, so the two can be set in either order
    // and the caller sees to it that they fit together.
    void put_MinFreshPeriod(int n);

    // ---- request-header methods ----
    void SetRequestHeader(XString& name, XString& value);
    // Does the same as SetRequestHeader, including switching AddHostHeader off for Host, but
    // reports a result, which is true in all cases.
    bool AddQuickHeader(XString& name, XString& value);
    void RemoveRequestHeader(XString& name);
    // True whether or not the header was there; use HasRequestHeader first to find out.
    bool RemoveQuickHeader(XString& name);
    bool HasRequestHeader(XString& name);
    // Unlike the header properties it tells a missing header from an empty one: false, with
    // outValue cleared, means there is no such field.
    bool GetRequestHeader(XString& name, XString& outValue);
    // Keeps the key's DER form for OAuth 1.0a RSA-SHA1 signatures.
    bool SetOAuthRsaKey(ClsPrivateKey& key);

    // ---- quick verbs and downloads (15.202) ----
    bool QuickGetStr(XString& url, XString& outText, ProgressEvent* pev);
    bool QuickGet(XString& url, DataBuffer& outBody, ProgressEvent* pev);
    ClsHttpResponse* QuickGetObj(XString& url, ProgressEvent* pev);
    bool QuickPutStr(XString& url, XString& outText, ProgressEvent* pev);
    bool QuickDeleteStr(XString& url, XString& outText, ProgressEvent* pev);
    ClsHttpResponse* GetHead(XString& url, ProgressEvent* pev);
    bool Download(XString& url, XString& saveToPath, ProgressEvent* pev);
    bool DownloadAppend(XString& url, XString& appendToPath, ProgressEvent* pev);
    bool ResumeDownload(XString& url, XString& appendToPath, ProgressEvent* pev);
    bool DownloadHash(XString& url, XString& hashAlgorithm, XString& encoding, XString& outHash, ProgressEvent* pev);
    bool RenderGet(XString& url, XString& outText);

    // ---- full requests and bodies (15.203) ----
    ClsHttpResponse* SynchronousRequest(XString& domain, int port, bool ssl, ClsHttpRequest& req, ProgressEvent* pev);
    ClsHttpResponse* PostUrlEncoded(XString& url, ClsHttpRequest& req, ProgressEvent* pev);
    ClsHttpResponse* PostXml(XString& url, XString& xmlDoc, XString& charset, ProgressEvent* pev);
    ClsHttpResponse* PostJson(XString& url, XString& jsonText, ProgressEvent* pev);
    ClsHttpResponse* PostJson2(XString& url, XString& contentType, XString& jsonText, ProgressEvent* pev);
    // The body is const here but changeable in postBinary, so the caller's buffer cannot simply be
    // passed on to the inner method. The same goes for PutBinary, PBinary and S3_UploadBytes.
    bool PostBinary(XString& url, const DataBuffer& body, XString& contentType, bool md5, bool gzip, XString& outText,
                    ProgressEvent* pev);
    bool PutBinary(XString& url, const DataBuffer& body, XString& contentType, bool md5, bool gzip, XString& outText,
                   ProgressEvent* pev);
    bool PutText(XString& url, XString& textData, XString& charset, XString& contentType, bool md5, bool gzip,
                 XString& outText, ProgressEvent* pev);
    ClsHttpResponse* PBinary(XString& verb, XString& url, const DataBuffer& body, XString& contentType, bool md5, bool gzip,
                             ProgressEvent* pev);
    ClsHttpResponse* PText(XString& verb, XString& url, XString& textData, XString& charset, XString& contentType,
                           bool md5, bool gzip, ProgressEvent* pev);
    bool XmlRpc(XString& url, XString& xmlIn, XString& outXml, ProgressEvent* pev);
    bool XmlRpcPut(XString& url, XString& xmlIn, XString& outXml, ProgressEvent* pev);

    // ---- cookies, cache and utilities (15.204) ----
    bool GetCookieXml(XString& domain, XString& outXml);
    bool SetCookieXml(XString& domain, XString& cookieXml);
    void ClearInMemoryCookies();
    bool UrlEncode(XString& in, XString& out);
    bool UrlDecode(XString& in, XString& out);
    bool GetDomain(XString& url, XString& out);
    bool GetUrlPath(XString& url, XString& out);
    bool ExtractMetaRefreshUrl(XString& html, XString& outUrl);
    bool GenTimeStamp(XString& out);
    void SleepMs(int ms);
    void DnsCacheClear();
    bool CloseAllConnections(ProgressEvent* pev);
    // Where a background task produces a response object, it cannot be the return value of the
    // call that started it, since that call does not wait for the task. It is fetched here after
    // the task has ended.
    ClsHttpResponse* BgResponseObject();

    // ---- S3 (15.210) ----
    bool S3_ListBuckets(XString& outXml, ProgressEvent* pev);
    bool S3_ListBucketObjects(XString& bucketName, XString& outXml, ProgressEvent* pev);
    bool S3_CreateBucket(XString& bucketName, ProgressEvent* pev);
    bool S3_DeleteBucket(XString& bucketName, ProgressEvent* pev);
    bool S3_UploadFile(XString& localFilePath, XString& contentType, XString& bucketName, XString& objectName,
                       ProgressEvent* pev);
    bool S3_UploadBytes(const DataBuffer& content, XString& contentType, XString& bucketName, XString& objectName,
                        ProgressEvent* pev);
    bool S3_UploadString(XString& content, XString& charset, XString& contentType, XString& bucketName,
                         XString& objectName, ProgressEvent* pev);
    bool S3_DownloadFile(XString& bucketName, XString& objectName, XString& localFilePath, ProgressEvent* pev);
    bool S3_DownloadBytes(XString& bucketName, XString& objectName, DataBuffer& out, ProgressEvent* pev);
    bool S3_DownloadString(XString& bucketName, XString& objectName, XString& charset, XString& out,
                           ProgressEvent* pev);
    int S3_FileExists(XString& bucketName, XString& objectName, ProgressEvent* pev);
    bool S3_DeleteObject(XString& bucketName, XString& objectName, ProgressEvent* pev);
    ClsHttpResponse* S3_DeleteMultipleObjects(XString& bucketName, ClsStringArray& objectNames, ProgressEvent* pev);
    // A version 2 signed URL is worked out from the keys, the resource and the expiry time without
    // a request, so there is no progress to report.
    bool S3_GenerateUrl(XString& bucketName, XString& path, ClsDateTime& expire, XString& outUrl);

    // ---- OAuth2 service-account token (15.211) ----
    bool G_SvcOauthAccessToken(XString& iss, XString& scope, XString& subEmail, int numSec, ClsCert& cert,
                               XString& outToken, ProgressEvent* pev);
    // Claims "iss", "scope", optionally "sub" and "aud"; signed with the
    // certificate's RSA key.
    bool G_SvcOauthAccessToken2(ClsHashtable& claims, int numSec, ClsCert& cert, XString& outToken,
                                ProgressEvent* pev);

    // The certificate a TLS server presents; no background form, no pooled
    // connection.
    ClsCert* GetServerSslCert(XString& domain, int port, ProgressEvent* pev);

    // ---- inner operations, also run by the background thread ----
    bool quickGetStr(XString& url, XString& out, bool bg, ProgressEvent* pev, LogBase& log);
    bool quickGet(XString& url, DataBuffer& out, bool bg, ProgressEvent* pev, LogBase& log);
    ClsHttpResponse* quickGetObj(XString& url, bool bg, ProgressEvent* pev, LogBase& log);
    bool quickPutStr(XString& url, XString& out, bool bg, ProgressEvent* pev, LogBase& log);
    bool quickDeleteStr(XString& url, XString& out, bool bg, ProgressEvent* pev, LogBase& log);
    ClsHttpResponse* getHead(XString& url, bool bg, ProgressEvent* pev, LogBase& log);
    bool download(XString& url, XString& path, bool bg, ProgressEvent* pev, LogBase& log);
    bool downloadAppend(XString& url, XString& path, bool bg, ProgressEvent* pev, LogBase& log);
    bool resumeDownload(XString& url, XString& path, bool bg, ProgressEvent* pev, LogBase& log);
    bool downloadHash(XString& url, XString& alg, XString& enc, XString& out, bool bg, ProgressEvent* pev,
                      LogBase& log);
    bool quickRequestDb(const char* verb, XString& url, HttpResult& result, DataBuffer& body, bool bg,
                        ProgressEvent* pev, LogBase& log);
    bool downloadInner(XString& url, XString& localPath, bool append, bool unused, ProgressEvent* pev, LogBase& log);

    ClsHttpResponse* synchronousRequest(XString& domain, int port, bool ssl, ClsHttpRequest& req, bool bg,
                                        ProgressEvent* pev, LogBase& log);
    ClsHttpResponse* postUrlEncoded(XString& url, ClsHttpRequest& req, bool bg, ProgressEvent* pev, LogBase& log);
    ClsHttpResponse* postXml(XString& url, XString& xml, XString& charset, bool bg, ProgressEvent* pev, LogBase& log);
    ClsHttpResponse* postJson(XString& url, XString& contentType, XString& json, bool bg, ProgressEvent* pev,
                              LogBase& log);
    bool postBinary(XString& url, DataBuffer& body, XString& contentType, bool md5, bool gzip, XString& out, bool bg,
                    ProgressEvent* pev, LogBase& log);
    bool putBinary(XString& url, DataBuffer& body, XString& contentType, bool md5, bool gzip, XString& out, bool bg,
                   ProgressEvent* pev, LogBase& log);
    bool putText(XString& url, XString& text, XString& charset, XString& contentType, bool md5, bool gzip,
                 XString& out, bool bg, ProgressEvent* pev, LogBase& log);
    ClsHttpResponse* pBinary(XString& verb, XString& url, DataBuffer& body, XString& contentType, bool md5, bool gzip,
                             bool bg, ProgressEvent* pev, LogBase& log);
    ClsHttpResponse* pText(XString& verb, XString& url, XString& text, XString& charset, XString& contentType,
                           bool md5, bool gzip, bool bg, ProgressEvent* pev, LogBase& log);
    bool xmlRpc(XString& url, XString& xmlIn, XString& out, bool bg, ProgressEvent* pev, LogBase& log);
    bool xmlRpcPut(XString& url, XString& xmlIn, XString& out, bool bg, ProgressEvent* pev, LogBase& log);

    bool fullRequest(const char* host, int port, bool ssl, bool ipv6, HttpRequest& req, HttpResult& result,
                     DataBuffer& body, bool bg, ProgressEvent* pev, LogBase& log);
    ClsHttpResponse* fullRequestC(UrlObject& url, HttpRequest& req, bool bg, ProgressEvent* pev, LogBase& log);
    // The end of a method that answers with a response object: the request,
    // the object's domain from the URL, the outcome logged and the method's
    // context closed.
    ClsHttpResponse* finishObjRequest(UrlObject& url, HttpRequest& req, bool bg, ProgressEvent* pev, LogBase& log);
    bool fullRequestDb(UrlObject& url, HttpRequest& req, HttpResult& result, DataBuffer& body, bool bg,
                       ProgressEvent* pev, LogBase& log);
    void finalizeRequestHeader(HttpRequest& req, const char* host, int port, bool ssl, LogBase& log);
    bool binaryRequest(const char* verb, XString& url, const char* file, DataBuffer& body, XString& contentType,
                       bool md5, bool gzip, HttpResult& result, DataBuffer& responseBody, bool bg, ProgressEvent* pev,
                       LogBase& log);
    bool binaryRequestX(const char* verb, XString& url, const char* file, DataBuffer& body, XString& contentType,
                        bool md5, bool gzip, HttpResult& result, XString& responseText, bool bg, ProgressEvent* pev,
                        LogBase& log);
    bool fullRequestText(const char* verb, XString& url, XString& text, XString& charset, XString& contentType,
                         bool md5, bool gzip, XString& responseText, bool bg, ProgressEvent* pev, LogBase& log);
    bool xmlRpcInner(const char* verb, XString& url, XString& xmlIn, XString& out, bool bg, ProgressEvent* pev,
                     LogBase& log);

    bool s3_ListBuckets(XString& out, bool bg, ProgressEvent* pev, LogBase& log);
    bool s3_ListBucketObjects(XString& bucket, XString& out, bool bg, ProgressEvent* pev, LogBase& log);
    bool s3_CreateBucket(XString& bucket, bool bg, ProgressEvent* pev, LogBase& log);
    bool s3_DeleteBucket(XString& bucket, bool bg, ProgressEvent* pev, LogBase& log);
    bool s3_UploadFile(XString& path, XString& contentType, XString& bucket, XString& object, bool bg,
                       ProgressEvent* pev, LogBase& log);
    bool s3_UploadBytes(DataBuffer& content, XString& contentType, XString& bucket, XString& object, bool bg,
                        ProgressEvent* pev, LogBase& log);
    bool s3_UploadString(XString& content, XString& charset, XString& contentType, XString& bucket, XString& object,
                         bool bg, ProgressEvent* pev, LogBase& log);
    bool s3_DownloadFile(XString& bucket, XString& object, XString& path, bool bg, ProgressEvent* pev, LogBase& log);
    bool s3_DownloadBytes(XString& bucket, XString& object, DataBuffer& out, bool bg, ProgressEvent* pev,
                          LogBase& log);
    bool s3_DownloadString(XString& bucket, XString& object, XString& charset, XString& out, bool bg,
                           ProgressEvent* pev, LogBase& log);
    int s3_FileExists(XString& bucket, XString& object, bool bg, ProgressEvent* pev, LogBase& log);
    bool s3_DeleteObject(XString& bucket, XString& object, bool bg, ProgressEvent* pev, LogBase& log);
    bool g_SvcOauthAccessToken2(ClsHashtable& claims, int numSec, ClsCert& cert, XString& outToken, bool bg,
                                ProgressEvent* pev, LogBase& log);

    // ---- S3 steps ----
    void s3__constuctAmzHeaders(StringBuffer& out, LogBase& log);
    // In signature version 2 the server rebuilds this string from the request it receives, so the
    // MD5, content type, date and x-amz headers given here must match the headers sent exactly;
    // otherwise the signatures differ and the request is refused.
    void s3__buildStringToSign(const char* verb, const unsigned char* body, unsigned bodyLen, const char* givenMd5,
                               const char* contentType, const char* date, const StringBuffer& amzHeaders,
                               const StringBuffer& resource, StringBuffer& outSts, StringBuffer& outMd5,
                               LogBase& log);
    // Works on the finished text of s3__buildStringToSign, so it comes after it; any later change
    // to a signed header makes the result invalid.
    void s3__computeSignature(const StringBuffer& sts, StringBuffer& outAuth);

    // ---- background mode ----
    void setBgResponseObject(ClsHttpResponse* r);
    // The new thread may start before this returns, so the pushed arguments, m_bgTaskCode and the
    // m_bgRunning and m_bgFinished flags have to be in place beforehand, as bgFrame arranges. On
    // false the reference count and m_bgRunning are already restored.
    bool startBgThread(LogBase& log);
    // Called by the thread procedure, whose reference keeps the object alive until this returns;
    // the application may drop its own in the meantime.
    void runBgTask();

    // The progress monitor of one request: on the event historian, which
    // forwards to pev.
    ProgressMonitor* beginProgress(ProgressMonitorPtr& pmp, ProgressEvent* pev);
    void logCredentials(LogBase& log);
    void get_CookieDirSb(StringBuffer& out);

private:
    void getQuickHeader(const char* name, XString& out);
    bool authIs(const char* method);
    void setAuth(const char* method, bool on);
    void getOAuth(const char* ctx, const StringBuffer& field, XString& out);
    void putOAuth(const char* ctx, StringBuffer& field, XString& v);
    // 0: run in the foreground; 1: a background task started; -1: refused
    // or the thread could not start (logged).
    bool svcTokenFrame(const char* methodName, ClsHashtable& claims, int numSec, ClsCert& cert, XString& outToken,
                       ProgressEvent* pev);
    // Answers with the same three numbers as svcTokenFrame: the caller stops with failure on -1,
    // stops with success on 1 and does the work itself on 0. push stores the arguments in the
    // object and returns false when it cannot.
    template <class Push>
    int bgFrame(const char* methodName, int taskCode, Push&& push);
    // The gate of every S3 member: lower-cases the bucket and refuses
    // (logged) a bucket or endpoint that is not a host name, so that
    // nothing is signed or sent; the object name, its leading '/'
    // characters removed when stripSlashes, is percent-encoded into key
    // as it goes into the path and the signed resource.
    bool s3Names(XString& bucket, XString* object, bool stripSlashes, StringBuffer& key, LogBase& log);
    bool s3Request(int op, XString& bucket, XString& object, const char* verb, DataBuffer* uploadBody,
                   const char* uploadFile, const char* givenMd5, XString& contentType, XString* textOut,
                   DataBuffer* bytesOut, XString* filePath, int* statusOut, bool bg, ProgressEvent* pev,
                   LogBase& log);

    bool m_s3Ssl;
    StringBuffer m_awsAccessKey;
    // Cleared with secureClear before each replacement in put_AwsSecretKey and in the destructor;
    // code that adds another way to set it has to keep to this.
    StringBuffer m_awsSecretKey;
    StringBuffer m_awsEndpoint;
    // Holds no leading question mark, so code that builds a query has to add its own.
    StringBuffer m_awsSubResources;
    // Owned by this object while it is here; null when no response is waiting. Background and
    // application threads can both reach it, so it is read and written under the object's lock.
    ClsHttpResponse* m_bgResponse;
};

// For a background run the object is prepared in a fixed order: flags, arguments, task code, and
// the thread last.
template <class Push>
int ClsHttp::bgFrame(const char* methodName, int taskCode, Push&& push)
{
    // The refusal test comes first, so it applies to foreground calls as well as to background
    // ones.
    if (bgRefused(*this, methodName))
        return -1;
    if (!m_useBgThread.load())
        return 0;
    LogContextExitor ctx(this, methodName);
    // The flags change before the thread exists, so an application that polls right after the call
    // cannot mistake the previous task's end for this one's.
    m_bgRunning.store(true);
    m_bgFinished.store(false);
    // Otherwise the last percentage of the previous task would show until the first report of the
    // new one.
    m_historian.m_lastPercent.store(0);
    // Arguments left by an earlier task go first, so that push starts from nothing.
    bgClearArgs();
    // push runs on the calling thread, so it may refer to the method's parameters directly, but it
    // has to store what the task needs in the object: the new thread receives only the object
    // pointer. On failure m_bgRunning is taken back, or the object would go on looking busy.
    if (!push()) {
        m_bgRunning.store(false);
        return -1;
    }
    // Set before the thread starts: pthread_create makes earlier writes visible to the new thread,
    // so this order needs no lock.
    m_bgTaskCode = taskCode;
    // No flag is reset here on failure, because startBgThread has already cleared m_bgRunning.
    return startBgThread(m_log) ? 1 : -1;
}
