/*
 * Builds lists of a page's link targets, and decodes entities or strips comments in HTML text. The
 * list methods share one path: hrefsOf collects the anchors' href values into a local array, a
 * loop drops those that do not qualify, and the rest are appended to the caller's ClsStringArray.
 * No method here clears that array first. Nothing is kept in the object between calls.
 */
#include "xml/ClsHtmlUtil.h"

#include <cstring>
#include <new>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"
#include "util/ClsStringArray.h"
#include "xml/vnHtml.h"

namespace {

// Every href of the page's anchor tags, in order.
void hrefsOf(const StringBuffer& html, ExtPtrArraySb& out)
{
    _vnHtml h;
    h.setHtml(html);
    h.getHrefsNoChopping(out);
}

// A null or empty filter accepts every value; the last test settles the empty one whatever stristr
// returns for it. With the filter "shop", the value "/SHOP/1" passes.
bool holds(const char* value, const char* filter)
{
    return !filter || stristr(value, filter) != nullptr || !*filter;
}

} // namespace

ClsHtmlUtil* ClsHtmlUtil::createNewCls()
{
    return new (std::nothrow) ClsHtmlUtil();
}

void ClsHtmlUtil::EntityDecode(XString& in, XString& out)
{
    out.copyFromX(in);
    out.entityDecode();
}

void ClsHtmlUtil::RemoveComments(XString& in, XString& out)
{
    _vnHtml h;
    h.setHtml(in.getUtf8Sb());
    h.removeComments();
    out.setFromSbUtf8(h.getHtml());
}

void ClsHtmlUtil::GetHyperlinkedUrls(XString& html, ClsStringArray& out)
{
    out.put_Unique(true);
    ExtPtrArraySb hrefs;
    hrefs.m_ownsObjects = true;
    hrefsOf(html.getUtf8Sb(), hrefs);
    for (int i = 0; i < hrefs.getSize(); ++i) {
        const char* v = hrefs.strAt(i);
        if (v && *v != '#')
            out.appendUtf8(v);
    }
}

void ClsHtmlUtil::GetNonRelativeHrefUrls(XString& html, ClsStringArray& out)
{
    GetNonRelativeHrefUrlsUtf8(html.getUtf8Sb(), out, nullptr);
}

void ClsHtmlUtil::GetNonRelativeHrefUrlsUtf8(const StringBuffer& html, ClsStringArray& out, const char* filter)
{
    out.put_Unique(true);
    ExtPtrArraySb hrefs;
    hrefs.m_ownsObjects = true;
    hrefsOf(html, hrefs);
    for (int i = 0; i < hrefs.getSize(); ++i) {
        const char* v = hrefs.strAt(i);
        if (v && std::strncmp(v, "http", 4) == 0 && holds(v, filter))
            out.appendUtf8(v);
    }
}

// Leaves the Unique setting of out as the caller chose it, unlike the other two lists.
void ClsHtmlUtil::GetAbsoluteUrls(XString& baseUrl, XString& html, ClsStringArray& out, const char* filter)
{
    ExtPtrArraySb hrefs;
    hrefs.m_ownsObjects = true;
    hrefsOf(html.getUtf8Sb(), hrefs);
    StringBuffer base(baseUrl.getUtf8());
    for (int i = 0; i < hrefs.getSize(); ++i) {
        StringBuffer* v = hrefs.sbAt(i);
        if (!v || v->charAt(0) == '#')
            continue;
        // Rewrites v in place, so the filter below sees the resolved URL and can match a host the
        // href itself lacks. On failure v keeps its old text and the tests below decide.
        GetFullUrl(v, base.getString());
        if (!holds(v->getString(), filter))
            continue;
        if (v->beginsWithIgnoreCase("http"))
            out.appendUtf8(v->getString());
    }
}

bool ClsHtmlUtil::GetFullUrl(StringBuffer* href, const char* baseUrl)
{
    if (!href)
        return false;
    if (href->beginsWithIgnoreCase("http:") || href->beginsWithIgnoreCase("https:"))
        return true;
    LogNull quiet;
    StringBuffer result;
    // Combined into a separate buffer, so a failed call leaves href as it was.
    if (!VornUrl::CombineUrl(baseUrl ? baseUrl : "", href->getString(), result, quiet))
        return false;
    href->setString(result);
    return true;
}
