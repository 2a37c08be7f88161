#include "xml/vnHtml.h"

#include <cstring>

#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include "core/vnHelpers.h"
#include "http/VornUrl.h"
#include "xml/HtmlHelp.h"

namespace {

inline int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8(StringBuffer& out, unsigned cp)
{
    if (cp < 0x80) {
        out.appendChar((char)cp);
    } else if (cp < 0x800) {
        out.appendChar2((char)(0xC0 | (cp >> 6)), (char)(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.appendChar3((char)(0xE0 | (cp >> 12)), (char)(0x80 | ((cp >> 6) & 0x3F)), (char)(0x80 | (cp & 0x3F)));
    } else {
        out.appendChar2((char)(0xF0 | (cp >> 18)), (char)(0x80 | ((cp >> 12) & 0x3F)));
        out.appendChar2((char)(0x80 | ((cp >> 6) & 0x3F)), (char)(0x80 | (cp & 0x3F)));
    }
}

// End of the tag that starts at s[start] ('<'): its closing '>' outside
// quoted values, or, when quotes never balance, the first '>'; n when the
// text ends first.
unsigned tagEnd(const char* s, unsigned n, unsigned start)
{
    char quote = 0;
    for (unsigned i = start + 1; i < n; ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    const char* gt = static_cast<const char*>(std::memchr(s + start, '>', n - start));
    return gt ? (unsigned)(gt - s) : n;
}

// One pass of getHyperlinkUrls2 over lower-cased text for one prefix.
void collectLinks(const char* s, const char* prefix, ExtPtrArraySb& out)
{
    size_t plen = std::strlen(prefix);
    const char* cur = s;
    while (const char* p = std::strstr(cur, prefix)) {
        const char* v = p + plen;
        StringBuffer cap;
        const char* e;
        if (p > s && p[-1] == '"') {
            e = v + std::strcspn(v, "\">");
            cap.appendN(v, (unsigned)(e - v));
            const char* at = std::strchr(cap.getString(), '@');
            if (at) {
                StringBuffer rest(at + 1);
                cap.takeSb(rest);
            }
            unsigned cut = (unsigned)std::strcspn(cap.getString(), "/+?&%)\\");
            cap.shorten(cap.getSize() - cut);
        } else {
            e = v + std::strcspn(v, "\"><) \t\n\r,;/'+]");
            cap.appendN(v, (unsigned)(e - v));
        }
        cur = e;
        StringBuffer host;
        _vnHtml::linkTextDecode(cap.getString(), cap.getSize(), host);
        if (host.getSize() && host.containsChar('.')) {
            StringBuffer* entry = StringBuffer::createNewSB(prefix);
            if (entry && entry->append(host))
                out.appendSb(entry);
            else
                StringBuffer::deleteSb(entry);
        }
    }
}

} // namespace

bool _vnHtml::setHtmlN(const char* bytes, unsigned n)
{
    m_html.clear();
    return m_html.appendN(bytes, n);
}

void _vnHtml::linkTextDecode(const char* s, unsigned n, StringBuffer& out)
{
    // Staged in a small buffer so that the result is not grown byte by byte.
    char stage[117];
    unsigned staged = 0;
    auto flush = [&]() {
        out.appendN(stage, staged);
        staged = 0;
    };
    auto put = [&](char c) {
        if (staged == sizeof stage)
            flush();
        stage[staged++] = c;
    };
    unsigned i = 0;
    while (i < n) {
        char c = s[i];
        if (c == '&' && i + 1 < n) {
            if (s[i + 1] == '#' && i + 2 < n && s[i + 2] >= '0' && s[i + 2] <= '9') {
                unsigned j = i + 2;
                unsigned long value = 0;
                while (j < n && s[j] >= '0' && s[j] <= '9') {
                    if (value <= 0x10FFFF)
                        value = value * 10 + (unsigned)(s[j] - '0');
                    ++j;
                }
                if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
                    // No character: the reference stays as written.
                    for (unsigned k = i; k < j; ++k)
                        put(s[k]);
                } else {
                    flush();
                    appendUtf8(out, (unsigned)value);
                }
                // Only a ';' belongs to the reference: obfuscated links often
                // run references together without it.
                i = (j < n && s[j] == ';') ? j + 1 : j;
                continue;
            }
            put(c);
            put(s[i + 1]);
            i += 2;
            continue;
        }
        if (c == '%' && i + 2 < n && s[i + 1] >= '0' && s[i + 1] <= '7' && hexDigit(s[i + 2]) >= 0) {
            // %XX of an ASCII character; %00 would put a NUL into the text.
            char decoded = (char)(((s[i + 1] - '0') << 4) | hexDigit(s[i + 2]));
            if (decoded) {
                put(decoded);
                i += 3;
                continue;
            }
        }
        put(c);
        ++i;
    }
    flush();
}

void _vnHtml::hexDecodeString(StringBuffer& text)
{
    StringBuffer out;
    linkTextDecode(text.getString(), text.getSize(), out);
    text.takeSb(out);
}

void _vnHtml::removeComments()
{
    const char* s = m_html.getString();
    unsigned n = m_html.getSize();
    StringBuffer out;
    unsigned i = 0;
    while (i < n) {
        const char* p = std::strstr(s + i, "<!");
        if (!p) {
            out.appendN(s + i, n - i);
            break;
        }
        unsigned start = (unsigned)(p - s);
        out.appendN(s + i, start - i);
        const char* gt = std::strchr(p + 2, '>');
        if (!gt)
            break;
        i = (unsigned)(gt - s) + 1;
    }
    m_html.takeSb(out);
}

void _vnHtml::replaceCommentDelimited(const char* name, const char* replacement)
{
    if (!name)
        return;
    StringBuffer open, close;
    open.append3("<!--", name, " -->");
    close.append3("<!--/", name, " -->");
    const char* s = m_html.getString();
    const char* a = std::strstr(s, open.getString());
    if (!a)
        return;
    const char* b = std::strstr(a + open.getSize(), close.getString());
    if (!b)
        return;
    StringBuffer out;
    out.appendN(s, (unsigned)(a - s) + open.getSize());
    out.append(replacement ? replacement : "");
    out.append(b);
    m_html.takeSb(out);
}

void _vnHtml::deleteCommentDelimited(const char* name)
{
    if (!name)
        return;
    StringBuffer open, close;
    open.append3("<!--", name, " -->");
    close.append3("<!--/", name, " -->");
    const char* s = m_html.getString();
    const char* a = std::strstr(s, open.getString());
    if (!a)
        return;
    const char* b = std::strstr(a + open.getSize(), close.getString());
    if (!b)
        return;
    StringBuffer out;
    out.appendN(s, (unsigned)(a - s));
    out.append(b + close.getSize());
    m_html.takeSb(out);
}

void _vnHtml::getHyperlinkUrls2(ExtPtrArraySb& out)
{
    StringBuffer lower(m_html);
    lower.toLowerCase();
    // Each prefix is searched over the whole text, so an https link is
    // found wherever it stands.
    collectLinks(lower.getString(), "http://", out);
    collectLinks(lower.getString(), "https://", out);
}

void _vnHtml::addHyperlinkedDomains(HashMap& set)
{
    ExtPtrArraySb urls;
    urls.m_ownsObjects = true;
    getHyperlinkUrls2(urls);
    StringBuffer host;
    for (int i = 0; i < urls.getSize(); ++i) {
        if (!VornUrl::getHttpUrlHostname(urls.strAt(i), host))
            continue;
        if (!set.hashContains(host.getString()))
            set.hashAddKey(host.getString());
    }
}

void _vnHtml::getHrefs(ExtPtrArraySb& out)
{
    const char* s = m_html.getString();
    const char* cur = s;
    while (const char* p = stristr(cur, "href=\"")) {
        const char* v = p + 6;
        const char* e = v + std::strcspn(v, "\">");
        cur = e;
        StringBuffer cap;
        cap.appendN(v, (unsigned)(e - v));
        if (const char* at = std::strchr(cap.getString(), '@')) {
            StringBuffer rest(at + 1);
            cap.takeSb(rest);
        }
        unsigned cut = (unsigned)std::strcspn(cap.getString(), "?&+%\\");
        cap.shorten(cap.getSize() - cut);
        if (cap.getSize())
            out.appendString(cap.getString());
    }
}

void _vnHtml::getOpenTags(const char* tagName, bool clean, ExtPtrArraySb& out)
{
    if (!tagName || !*tagName)
        return;
    StringBuffer lowerOpen, upperOpen;
    lowerOpen.append3("<", tagName, " ");
    lowerOpen.toLowerCase();
    upperOpen.setString(lowerOpen);
    upperOpen.toUpperCase();
    m_html.replaceAllOccurances(upperOpen.getString(), lowerOpen.getString());

    const char* s = m_html.getString();
    unsigned n = m_html.getSize();
    const char* cur = s;
    StringBuffer tag, cleaned;
    while (const char* p = stristr(cur, lowerOpen.getString())) {
        unsigned start = (unsigned)(p - s);
        unsigned end = tagEnd(s, n, start);
        tag.clear();
        tag.appendN(s + start, end - start);
        cur = s + (end < n ? end + 1 : n);
        if (clean) {
            HtmlHelp::cleanHtmlTag(tag.getString(), cleaned, nullptr);
            if (cleaned.getSize())
                out.appendString(cleaned.getString());
        } else if (tag.getSize()) {
            out.appendString(tag.getString());
        }
        if (end >= n)
            break;
    }
}

void _vnHtml::getHrefsNoChopping(ExtPtrArraySb& out)
{
    ExtPtrArraySb tags;
    tags.m_ownsObjects = true;
    getOpenTags("a", true, tags);
    StringBuffer href;
    for (int i = 0; i < tags.getSize(); ++i) {
        HtmlHelp::getAttributeValue(tags.strAt(i), "href", href);
        if (href.getSize())
            out.appendString(href.getString());
    }
}

void _vnHtml::unSpam()
{
    removeComments();
    const char* s = m_html.getString();
    unsigned n = m_html.getSize();
    StringBuffer out;
    unsigned i = 0;
    while (i < n) {
        const char* p = stristr(s + i, "<a ");
        if (!p) {
            out.appendN(s + i, n - i);
            break;
        }
        unsigned start = (unsigned)(p - s) + 3;
        out.appendN(s + i, start - i);
        const char* gt = std::strchr(s + start, '>');
        if (!gt) {
            out.appendN(s + start, n - start);
            break;
        }
        unsigned end = (unsigned)(gt - s) + 1;
        linkTextDecode(s + start, end - start, out);
        i = end;
    }
    m_html.takeSb(out);
}
