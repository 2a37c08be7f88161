// Every per-call setting the request roads read: the custom request fields
// sent with every quick request, credentials and the authentication method,
// OAuth 1.0a parameters, cookies, the disk cache, limits, time-outs and
// redirect handling, and a few switches set around one call.
#pragma once

#include <cstdint>
#include <functional>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "mime/MimeHeader.h"
#include "web/CacheControl.h"

class ClsCache;
class LogBase;

// OAuth 1.0a consumer, token and signing parameters; the signer writes the
// method, timestamp, nonce, callback and signature it used.
class OAuth1Params {
public:
    OAuth1Params() {}
    ~OAuth1Params();

    StringBuffer m_realm;
    StringBuffer m_consumerKey;
    StringBuffer m_consumerSecret;
    StringBuffer m_token;
    StringBuffer m_tokenSecret;
    StringBuffer m_sigMethod;
    StringBuffer m_timestamp;
    StringBuffer m_nonce;
    StringBuffer m_callback;
    StringBuffer m_signature;
    StringBuffer m_verifier;
    // DER of the RSA private key for RSA-SHA1.
    DataBuffer m_rsaKey;
};

class HttpControl {
public:
    HttpControl();
    virtual ~HttpControl();

    HttpControl(const HttpControl&) = delete;
    HttpControl& operator=(const HttpControl&) = delete;

    // The context "HttpOptions" with every setting (never the password).
    void logControlInfo(LogBase& log);

    CacheControl m_cacheControl;
    ClsCache* m_cache;
    // The time the disk cache reckons freshness and age by: seconds since
    // 1970 in UTC, from the system clock unless set (a test's clock).
    std::function<int64_t()> m_cacheClock;
    int64_t cacheNow() const;
    HashMap m_inMemoryCookies;
    bool AllowCookieResponseCaching;
    int32_t UnavailableRetryCount;
    int32_t UnavailableRetryWaitMs;
    StringBuffer RedirectVerb;
    bool AddHostHeader;
    int64_t ResumePoint;
    MimeHeader m_requestHeaders;
    bool m_percentDoneOnResponse;
    bool AllowGzip;
    StringBuffer StreamResponseBodyPath;
    StringBuffer AuthMethod;
    XString Login;
    XString LoginDomain;
    XString Password;
    OAuth1Params m_oauth1;
    StringBuffer CookieDir;
    bool SendCookies;
    bool SaveCookies;
    int32_t MaxUrlLen;
    uint64_t MaxResponseSize;
    int32_t ReadTimeoutMs;
    int32_t SendBufferSize;
    bool FollowRedirects;
    StringBuffer RequiredContentType;
    bool m_renderOnly;
    StringBuffer m_renderedRequest;
    // How many cookies the stores of m_cookieTotalDir hold in all (the
    // in-memory table for "memory"), counted when first needed and kept up
    // to date by this object's saves; -1 when unknown.
    int64_t m_cookieTotal;
    StringBuffer m_cookieTotalDir;
    // The most header bytes a response may have; larger headers fail.
    uint32_t MaxResponseHeaderSize;

    // The origin (scheme, host, port) of the request a road was given: the
    // application's credentials (Login and Password, the OAuth 1.0a header,
    // its own Authorization and Cookie fields) and the answers to 401
    // challenges go to it alone, never to a redirect target elsewhere.
    // Empty outside a road's call: everything may be sent.
    bool credentialsGoTo(const char* host, int port, bool ssl) const;
    StringBuffer m_credentialHost;
    int32_t m_credentialPort;
    bool m_credentialSsl;
};

// Sets the credential origin of a control for one road's call, unless an
// outer call already set it; the destructor clears what it set.
class CredentialOrigin {
public:
    CredentialOrigin(HttpControl& control, const char* host, int port, bool ssl);
    ~CredentialOrigin();
    CredentialOrigin(const CredentialOrigin&) = delete;
    CredentialOrigin& operator=(const CredentialOrigin&) = delete;

private:
    HttpControl& m_control;
    bool m_set;
};

// Cache settings record kept for callers that configure a cache apart from
// the control; nothing reads it.
class HttpCacheSettings {
public:
    HttpCacheSettings() : UseCache(false), UpdateCache(false), PreCheckDomain(false), RetryNegative(false)
    {
        m_roots.m_ownsObjects = true;
    }
    virtual ~HttpCacheSettings() {}

    bool get_UseCache() const { return UseCache; }
    void put_UseCache(bool b) { UseCache = b; }
    bool get_UpdateCache() const { return UpdateCache; }
    void put_UpdateCache(bool b) { UpdateCache = b; }
    bool get_PreCheckDomain() const { return PreCheckDomain; }
    void put_PreCheckDomain(bool b) { PreCheckDomain = b; }
    bool get_RetryNegative() const { return RetryNegative; }
    void put_RetryNegative(bool b) { RetryNegative = b; }
    int get_NumCacheRoots() const { return m_roots.getSize(); }
    void SetCacheRootPath(int index, const char* path);
    bool GetCacheRootPath(int index, StringBuffer& out) const;

    bool UseCache;
    bool UpdateCache;
    bool PreCheckDomain;
    bool RetryNegative;
    ExtPtrArraySb m_roots;
};
