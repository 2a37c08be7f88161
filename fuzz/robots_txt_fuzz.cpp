// The crawler's rule readers fed arbitrary text: robots.txt (the input as
// the file, tested against paths and agents taken from its own lines), the
// inside-the-site test of URLs against a domain, the fixed avoid list, the
// redirect-link rewrite and tag removal. Every input must end without a
// fault, and a URL the inside test accepts must have a host that is the
// domain or below it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "http/UrlObject.h"
#include "web/ClsSpider.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string noNul(text.c_str());

    // robots.txt against a few fixed paths and against each line as a path.
    for (const char* path : {"/", "/private/x", "/a/b/c.html", ""}) {
        ClsSpider::robotsExcludes(noNul.c_str(), path, "VornBot");
        ClsSpider::robotsExcludes(noNul.c_str(), path, "*");
    }
    size_t start = 0;
    for (int n = 0; n < 16 && start < noNul.size(); ++n) {
        size_t end = noNul.find('\n', start);
        std::string line = noNul.substr(start, end == std::string::npos ? std::string::npos : end - start);
        ClsSpider::robotsExcludes(noNul.c_str(), line.c_str(), line.c_str());

        // The line as a link and as a URL of the site a.test.
        ClsSpider::isGenericAvoid(line.c_str());
        StringBuffer link(line.c_str());
        ClsSpider::rewriteUrl(link);
        StringBuffer html(line.c_str());
        ClsSpider::removeHtml(html);
        static ClsSpider* spider = [] {
            ClsSpider* s = ClsSpider::createNewCls();
            XString d;
            d.setFromUtf8("a.test");
            s->ResetAll(d, true, true, true);
            return s;
        }();
        if (!spider->isOutsideUrl(line.c_str()) && strncasecmp(line.c_str(), "http", 4) == 0) {
            // Inside: the host the HTTP engine would connect to is the site's.
            LogNull log;
            UrlObject u;
            if (u.loadUrlUtf8(line.c_str(), log) && !ClsSpider::hostIsInside(u.m_host.getString(), "a.test"))
                std::abort();
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return 0;
}
