// The crawler's link collection and triage fed arbitrary page text: anchor
// tags found and cleaned, href values filtered, unwrapped, made absolute
// against the page URL and sorted into the queue and the outbound list
// (robots.txt off, so nothing is fetched). Every input must end without a
// fault, and every queued URL must be inside the site.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "web/ClsSpider.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ClsSpider* spider = [] {
        ClsSpider* s = ClsSpider::createNewCls();
        s->put_UseRobotsText(false);
        XString p;
        p.setFromUtf8("*.zip");
        s->AddAvoidPattern(p);
        return s;
    }();
    XString domain;
    domain.setFromUtf8("a.test");
    spider->ResetAll(domain, false, true, true);
    spider->put_ChopAtQuery(size > 0 && (data[0] & 1));
    spider->put_AvoidHttps(size > 0 && (data[0] & 2));

    std::string text(reinterpret_cast<const char*>(data), size);
    StringBuffer page(text.c_str());
    LogNull log;
    ExtPtrArraySb links;
    links.m_ownsObjects = true;
    spider->collectHyperlinks2(page, links, log);
    StringBuffer pageUrl("http://www.a.test/dir/page.html");
    spider->processUrls(true, pageUrl, links, nullptr, log);
    for (int i = 0; i < spider->get_NumUnspidered(); ++i) {
        XString u;
        spider->GetUnspideredUrl(i, u);
        if (spider->isOutsideUrl(u.getUtf8()))
            std::abort();
    }
    return 0;
}
