// The Set-Cookie parser fed arbitrary field values: every attribute
// (Domain, Path, Expires, Max-Age, Secure, HttpOnly, the name prefixes,
// version 2 fields), stored by the storage rules of a response over TLS
// and over a plain connection, matched against requests and written to and
// read back from the cookie store in memory. Every input must end without
// a fault, and no Cookie field may carry a byte a header line cannot hold
// or a cookie that is not one name=value pair.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/ExtPtrArray.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"
#include "http/CookieJar.h"
#include "http/CookieMgr.h"
#include "mime/MimeHeader.h"

namespace {

void checkCookieField(const StringBuffer& field)
{
    for (unsigned i = 0; i < field.getSize(); ++i) {
        unsigned char c = (unsigned char)field.charAt(i);
        if (c == '\r' || c == '\n' || c == 0)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Fields are split at newlines: Set-Cookie first, then Set-Cookie2.
    std::string text(reinterpret_cast<const char*>(data), size);
    LogNull log;
    MimeHeader fields;
    fields.m_mimeControl.m_httpFields = true;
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
    Cookie::getCookies(fields, cookies, "www.example.com", "/a/b", log);
    for (int i = 0; i < cookies.getSize(); ++i) {
        Cookie* c = static_cast<Cookie*>(cookies.elementAt(i));
        if (c && !Cookie::isSendablePair(c->m_name, c->m_value, nullptr))
            std::abort();
    }
    CookieJar jar;
    jar.AddReplaceCookies(cookies);
    StringBuffer header;
    jar.GetCookieHeaderValue("www.example.com", false, "/a/b", header, log);
    checkCookieField(header);
    jar.GetCookieHeaderValue("shop.example.com", true, "/", header, log);
    checkCookieField(header);
    HashMap memory;
    int64_t total = -1;
    for (bool secure : {true, false}) {
        CookieMgr::SaveCookies("memory", &memory, "www.example.com", secure, cookies, &total, log, nullptr);
        CookieJar* back = CookieMgr::LoadCookieJar("memory", &memory, "www.example.com", "/a/b", log);
        if (back) {
            back->GetCookieHeaderValue("www.example.com", secure, "/a/b", header, log);
            checkCookieField(header);
            delete back;
        }
    }
    return 0;
}
