// The Set-Cookie parser fed arbitrary field values: every attribute
// (Domain, Path, Expires, Max-Age, Secure, HttpOnly, version 2 fields),
// stored in a jar, matched against requests and written to and read back
// from the cookie store in memory. Every input must end without a fault.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ExtPtrArray.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"
#include "http/CookieJar.h"
#include "http/CookieMgr.h"
#include "mime/MimeHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Fields are split at newlines: Set-Cookie first, then Set-Cookie2.
    std::string text(reinterpret_cast<const char*>(data), size);
    LogNull log;
    MimeHeader fields;
    size_t start = 0;
    for (int n = 0; start <= text.size() && n < 32; ++n) {
        size_t end = text.find('\n', start);
        std::string value = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        fields.addMimeFieldAllowEmpty(n % 5 == 4 ? "Set-Cookie2" : "Set-Cookie", value.c_str(), log);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    ExtPtrArray cookies;
    cookies.m_ownsObjects = true;
    Cookie::getCookies(fields, cookies, "www.example.com", log);
    CookieJar jar;
    jar.AddReplaceCookies(cookies);
    StringBuffer header;
    jar.GetCookieHeaderValue("www.example.com", false, "/a/b", header, log);
    jar.GetCookieHeaderValue("shop.example.com", true, "/", header, log);
    HashMap memory;
    for (int i = 0; i < jar.get_NumCookies() && i < 8; ++i) {
        Cookie* c = jar.GetCookie(i);
        if (!c)
            continue;
        c->isExpired(log);
        CookieMgr::SaveCookie("memory", &memory, "www.example.com", *c, log, nullptr);
    }
    CookieJar* back = CookieMgr::LoadCookieJar("memory", &memory, "www.example.com", "/", log);
    delete back;
    return 0;
}
