// The cookies of one base domain loaded for one request; gives the value of
// the Cookie request field.
#pragma once

#include "core/ExtPtrArray.h"
#include "core/VornObject.h"

class Cookie;
class LogBase;
class StringBuffer;

class CookieJar : public VornObject {
public:
    CookieJar();
    ~CookieJar() override;

    CookieJar(const CookieJar&) = delete;
    CookieJar& operator=(const CookieJar&) = delete;

    // Matching cookies as "name=value" joined by "; " (secure cookies only
    // when isSecure; the first cookie of each name).
    void GetCookieHeaderValue(const char* domain, bool isSecure, const char* path, StringBuffer& out,
                              LogBase& log) const;
    // Takes ownership.
    void TakeCookie(Cookie* c);
    void AddReplaceCookie(const Cookie& c);
    void AddReplaceCookies(ExtPtrArray& cookies);
    Cookie* findMatching(const Cookie& c) const;
    int get_NumCookies() const { return m_cookies.getSize(); }
    Cookie* GetCookie(int index) const;
    void Clear();
    void LogCookies(LogBase& log) const;

private:
    ExtPtrArray m_cookies;
};
