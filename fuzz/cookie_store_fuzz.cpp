// The cookie store fed arbitrary documents: the first line is a Set-Cookie
// field, the rest the XML text of a site's store (as a file of an older
// version or SetCookieXml could leave it). The store is loaded for a
// request, the field's cookie saved into it over TLS and over a plain
// connection (one read and one write each), and loaded again. Every input
// must end without a fault; a Cookie field that is made carries no byte a
// header line cannot hold, and a document the store wrote is one it writes
// again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/ExtPtrArray.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"
#include "http/CookieDate.h"
#include "http/CookieJar.h"
#include "http/CookieMgr.h"
#include "mime/MimeHeader.h"

namespace {

void checkCookieField(bool made, const StringBuffer& field)
{
    for (unsigned i = 0; made && i < field.getSize(); ++i) {
        unsigned char c = (unsigned char)field.charAt(i);
        if (c == '\r' || c == '\n' || c == 0)
            std::abort();
    }
}

// The Cookie field of every path the documents' cookies might name.
std::string sent(HashMap& memory, LogBase& log)
{
    std::string all;
    CookieJar* jar = CookieMgr::LoadCookieJar("memory", &memory, "www.example.com", "/a/b", log);
    if (!jar)
        return all;
    StringBuffer field;
    for (bool secure : {true, false}) {
        for (const char* path : {"/", "/a/b", "/x"}) {
            bool made = jar->GetCookieHeaderValue("www.example.com", secure, path, field, log);
            checkCookieField(made, field);
            all += made ? std::string(field.getString(), field.getSize()) : std::string("<refused>");
            all += '\n';
        }
    }
    delete jar;
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t nl = text.find('\n');
    std::string field = nl == std::string::npos ? text : text.substr(0, nl);
    std::string document = nl == std::string::npos ? std::string() : text.substr(nl + 1);
    LogNull log;
    HashMap memory;
    memory.hashInsertString("example_com.xml", document.c_str());
    sent(memory, log);

    MimeHeader fields;
    fields.m_mimeControl.m_httpFields = true;
    fields.addMimeFieldAllowEmpty("Set-Cookie", field.c_str(), log);
    ExtPtrArray cookies;
    cookies.m_ownsObjects = true;
    Cookie::getCookies(fields, cookies, "www.example.com", "/a/b", log);
    int64_t total = -1;
    for (bool secure : {true, false}) {
        if (!CookieMgr::SaveCookies("memory", &memory, "www.example.com", secure, cookies, &total, log, nullptr))
            continue;
        // A document this store wrote reads back to what it holds: saving
        // nothing more writes the same document (unless a second passed,
        // which may expire a cookie).
        sent(memory, log);
        StringBuffer first, second;
        memory.hashLookupString("example_com.xml", first);
        int64_t t0 = CookieDate::now();
        ExtPtrArray none;
        if (!CookieMgr::SaveCookies("memory", &memory, "www.example.com", true, none, &total, log, nullptr))
            std::abort();
        memory.hashLookupString("example_com.xml", second);
        if (CookieDate::now() == t0 && !first.equals(second))
            std::abort();
    }
    return 0;
}
