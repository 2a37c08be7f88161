// The HTTP client's URL parser fed arbitrary text: the parse the roads make
// of every request URL, its path and query, relative resolution against a
// base (and of the input against itself), the domain helpers and the
// public URL object. Every input must end without a fault, and one URL must
// name one host: the host and port the parse gives are those the quick
// road's request is built for (its Host field), those GetDomain and the
// URL object report, and a host holds no byte a host may not hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "http/ClsHttp.h"
#include "http/ClsUrl.h"
#include "http/HttpRequestBuilder.h"
#include "http/UrlObject.h"
#include "http/VornUrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    LogNull log;
    UrlObject u;
    bool parsed = u.loadUrlUtf8(text.c_str(), log);
    if (parsed) {
        StringBuffer path;
        u.getPathWithExtra(path);
        const char* h = u.m_host.getString();
        if (u.m_host.getSize() == 0 || u.m_port < 0 || u.m_port > 65535)
            abort();
        for (const char* p = h; *p; ++p) {
            unsigned char c = (unsigned char)*p;
            if (c <= 0x20 || c >= 0x7F || (c >= 'A' && c <= 'Z') || std::strchr("#%/<>?@[\\]^|", c) ||
                (c == ':' && !u.m_ipv6))
                abort();
        }
    }
    // GetDomain reads the same parser: the same host, or nothing.
    StringBuffer domain;
    {
        StringBuffer trimmed(text.c_str());
        trimmed.trim2();
        bool got = VornUrl::getDomainFromUrl(trimmed.getString(), domain);
        bool hasLineBreak = std::strchr(trimmed.getString(), '\r') || std::strchr(trimmed.getString(), '\n');
        if (!hasLineBreak && got != parsed)
            abort();
        if (parsed && !domain.equals(u.m_host))
            abort();
    }
    // The quick road builds its request for the parse's host and port.
    ClsHttp* http = ClsHttp::createNewCls();
    if (http) {
        XString url;
        url.setFromUtf8(text.c_str());
        StringBuffer header;
        bool built = HttpRequestBuilder::buildRequestX(url, "GET", http->m_control, *http, header, log, nullptr);
        bool httpScheme = parsed && (u.m_scheme.getSize() == 0 || u.m_scheme.equals("http") ||
                                     u.m_scheme.equals("https"));
        if (built && !httpScheme)
            abort();
        if (built) {
            StringBuffer want("\r\nHost: "), field;
            VornUrl::hostForField(u.m_host.getString(), u.m_port, u.m_ssl, field);
            want.append(field);
            want.append("\r\n");
            if (!header.containsSubstring(want.getString())) {
                fprintf(stderr, "request for %s built without %s\n", u.m_host.getString(), want.getString());
                abort();
            }
        }
        http->decRefCount();
    }
    StringBuffer out;
    VornUrl::CombineUrl("http://a.example/b/c/d;p?q", text.c_str(), out, log);
    VornUrl::CombineUrl(text.c_str(), "../x/./y?z#f", out, log);
    StringBuffer sb(text.c_str()), base;
    VornUrl::GetDomainBase(sb, base);
    ClsUrl* obj = ClsUrl::createNewCls();
    XString x;
    x.setFromUtf8(text.c_str());
    if (obj->ParseUrl(x) != parsed)
        abort();
    if (parsed) {
        XString part;
        obj->get_Host(part);
        if (!u.m_host.equals(part.getUtf8()) || obj->get_Port() != u.m_port)
            abort();
        obj->get_HostType(part);
        obj->get_Path(part);
        obj->get_Query(part);
    }
    obj->decRefCount();
    return 0;
}
