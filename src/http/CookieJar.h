// The cookies of one site, in the order they were first stored: what a
// request loads to make its Cookie field, and what the cookies of a
// response are stored into by the rules of RFC 6265 5.3 and the
// secure-origin rules of RFC 6265bis.
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/VornObject.h"

class Cookie;
class LogBase;
class StringBuffer;

class CookieJar : public VornObject {
public:
    // The most cookies the store of one site keeps (RFC 6265 6.1 asks for
    // at least 50 per domain): a new cookie beyond it puts out the one
    // stored first.
    static constexpr int kMaxCookiesPerSite = 180;

    CookieJar();
    ~CookieJar() override;

    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // RFC 6265 5.4: every unexpired cookie that domain and path match
    // (Secure ones only when isSecure), longer paths first and, among equal
    // lengths, in the order they were stored, as "name=value" joined by
    // "; ". False, out empty, when one of them is no name and value that
    // make one cookie-pair (Cookie::isSendablePair; an application can
    // write such a cookie into a store): the request is not to be sent.
    bool GetCookieHeaderValue(const char* domain, bool isSecure, const char* path, StringBuffer& out,
                              LogBase& log) const;

    enum StoreResult { kStored, kReplaced, kRemoved, kIgnored };
    // Stores a cookie of a response that came over a secure connection or
    // not, taking ownership: a Secure cookie set over a plain connection is
    // refused, and so is one that would replace or shadow a Secure cookie
    // of the same name there (RFC 6265bis); a cookie of the same name,
    // domain and path is replaced in its place (it keeps the old one's
    // order); an expired cookie removes that one. A new cookie needs
    // roomForNew; at kMaxCookiesPerSite the first-stored cookie leaves
    // (logged once per jar).
    StoreResult storeFromResponse(Cookie* c, bool secureOrigin, bool roomForNew, LogBase& log);
    // Takes ownership.
    void TakeCookie(Cookie* c);
    void AddReplaceCookie(const Cookie& c);
    void AddReplaceCookies(ExtPtrArray& cookies);
    // The cookie of the same name (exact), domain (a host-only cookie and a
    // domain cookie of the same domain are one) and path.
    Cookie* findMatching(const Cookie& c) const;
    int get_NumCookies() const { return m_cookies.getSize(); }
    Cookie* GetCookie(int index) const;
    void Clear();
    void LogCookies(LogBase& log) const;

private:
    int indexOfMatching(const Cookie& c) const;

    ExtPtrArray m_cookies;
    bool m_capLogged = false;
};
