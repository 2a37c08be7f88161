// Text-level HTML helpers: charset declarations, structure completion, tag
// normalisation, attribute values, META values, stripping; the link and
// comment helpers; the URL helpers over them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "util/ClsStringArray.h"
#include "xml/ClsHtmlToXml.h"
#include "xml/ClsHtmlUtil.h"
#include "xml/ClsXml.h"
#include "xml/HtmlHelp.h"
#include "xml/vnHtml.h"

namespace {

// The buffer starts as "stale", so a lookup that finds no charset has to empty it; without that
// seed, the rows expecting an empty string would also pass if getCharset2 left its output alone.
std::string charsetOf(const char* html)
{
    StringBuffer out("stale");
    HtmlHelp::getCharset2(html, out);
    return out.getString();
}

// The charset comes back spelled as the document has it, with no change of case: "Shift_JIS" stays
// "Shift_JIS". A declaration may stand in a Content-Type META, in a charset attribute or in an XML
// declaration, except that the UTF-16 one yields nothing.
TEST(HtmlHelp, DeclaredCharset)
{
    struct {
        const char* html;
        const char* charset;
    } cases[] = {
        {"<META HTTP-EQUIV='Content-Type' CONTENT='text/html; charset=ISO-8859-1'>", "ISO-8859-1"},
        {"<meta charset='utf-8'>", "utf-8"},
        {"<meta charset=koi8-r>", "koi8-r"},
        {"<meta name=x content=y><meta http-equiv=\"content-type\" content=\"text/html;charset=Shift_JIS\">",
         "Shift_JIS"},
        // The first Content-Type META decides, even without a charset.
        {"<meta http-equiv='Content-Type' content='text/html'><meta charset='utf-8'>", ""},
        {"<?xml version=\"1.0\" encoding=\"iso-8859-2\"?><p>", "iso-8859-2"},
        {"<?xml version=\"1.0\" encoding=\"UTF-16\"?><p>", ""},
        {"<p>no declaration</p>", ""},
        {"<meta content='a>b' charset=\"big5\">", "big5"},
    };
    // One operand is a std::string, so EXPECT_EQ compares text and not pointers. The html is
    // streamed out because the rows have no names to tell a failure by.
    for (auto& c : cases)
        EXPECT_EQ(c.charset, charsetOf(c.html)) << c.html;
    // A null document is accepted and still clears the output, so the "x" must be gone.
    StringBuffer out("x");
    HtmlHelp::getCharset2(nullptr, out);
    EXPECT_EQ(0u, out.getSize());
}

TEST(HtmlHelp, CharsetMetaTags)
{
    LogNull log;
    // Two Content-Type METAs differ only in that the second names a charset. That one alone goes;
    // the first and the unrelated name=k stay, so removal depends on the charset and not on
    // http-equiv.
    StringBuffer html("<head><meta http-equiv='Content-Type' content='text/html'>"
                      "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\"><meta name=k></head>");
    HtmlHelp::removeCharsetMetaTag(html, log);
    EXPECT_STREQ("<head><meta http-equiv='Content-Type' content='text/html'><meta name=k></head>", html.getString());
    // HTML5's declaration goes too, quoted or not; a charset= inside another
    // attribute's value stays.
    StringBuffer html5("<head><meta charset=\"iso-8859-1\"><META CHARSET=koi8-r>"
                       "<meta name=d content=\"x charset=y\"></head>");
    HtmlHelp::removeCharsetMetaTag(html5, log);
    EXPECT_STREQ("<head><meta name=d content=\"x charset=y\"></head>", html5.getString());

    // Text with no structure at all is wrapped in html, head and body first, because the META
    // needs a head to stand in.
    StringBuffer bare("hello");
    EXPECT_TRUE(HtmlHelp::addCharsetMetaTag(bare, "utf-8", log));
    EXPECT_STREQ("<html><head><META http-equiv=\"Content-Type\" content=\"text/html;charset=utf-8\"></head>"
                 "<body>hello</body></html>",
                 bare.getString());
    // With an attribute on the head tag the call reports false, so a caller must look at the
    // result before relying on the META being there.
    StringBuffer attrs("<html><head lang=en></head><body>x</body></html>");
    EXPECT_FALSE(HtmlHelp::addCharsetMetaTag(attrs, "utf-8", log));

    // The result tells whether anything was added: false for a page that already has html, head
    // and body.
    StringBuffer whole("<html><head></head><body></body></html>");
    EXPECT_FALSE(HtmlHelp::ensureStructure(whole));
    // Only the body start tag is present, so html and head are put before it and the end tags
    // after "x". The tag itself comes out in lower case.
    StringBuffer withBody("<BODY>x");
    EXPECT_TRUE(HtmlHelp::ensureStructure(withBody));
    EXPECT_STREQ("<html><head></head><body>x</body></html>", withBody.getString());
}

// With a null charset argument the source charset is taken from the page's own declaration and
// reported through the fourth argument.
TEST(HtmlHelp, ConvertHtml)
{
    LogNull log;
    DataBuffer html;
    // In windows-1252 the accented letter is the single byte E9. The hex escape ends at the '<',
    // which is not a hex digit; a letter such as 'b' there would be read as part of it.
    std::string page = "<html><head><meta charset=\"windows-1252\"></head><body>caf\xE9</body></html>";
    html.append(page.data(), (unsigned)page.size());
    StringBuffer from;
    EXPECT_TRUE(HtmlHelp::convertHtml(html, "utf-8", nullptr, from, log));
    EXPECT_STREQ("windows-1252", from.getString());
    // Built from pointer and length, so the check does not depend on a NUL after the converted
    // bytes.
    std::string out((const char*)html.getData2(), html.getSize());
    EXPECT_NE(std::string::npos, out.find("caf\xC3\xA9")) << out;
    // The declaration has to change together with the bytes: E9 has become C3 A9, and a reader
    // still told windows-1252 would show two wrong characters.
    EXPECT_NE(std::string::npos, out.find("content=\"text/html;charset=utf-8\"")) << out;
    // An unknown source charset leaves the bytes rather than losing them.
    DataBuffer odd;
    // The length 10 is 3 for the start tag, 3 for "abc" and 4 for the end tag, which leaves the
    // literal's NUL out of the buffer.
    odd.append("<p>abc</p>", 10);
    EXPECT_TRUE(HtmlHelp::convertHtml(odd, "utf-8", "no-such-charset", from, log));
    EXPECT_NE(std::string::npos, std::string((const char*)odd.getData2(), odd.getSize()).find("abc"));
}

// Unquoted values gain double quotes, and values already quoted keep theirs. A value holding a
// double quote gets single quotes instead, and one holding both kinds gets double quotes with the
// inner one written as &quot;, so x"y'z becomes "x&quot;y'z". Line breaks between attributes
// shrink to one space, and an unfinished tag is closed.
TEST(HtmlHelp, CleanTagAndAttributes)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"<A HREF=x.html TARGET = _blank>", "<A HREF=\"x.html\" TARGET=\"_blank\">"},
        {"<a title='say \"hi\"'>", "<a title='say \"hi\"'>"},
        {"<br/>", "<br/>"},
        {"<img src=\"a.png\" />", "<img src=\"a.png\" />"},
        {"<input checked name=x>", "<input checked name=\"x\">"},
        {"<a b=x\"y>", "<a b='x\"y'>"},
        {"<a b=x\"y'z>", "<a b=\"x&quot;y'z\">"},
        {"<p\nclass=c\r\nid=d>", "<p class=\"c\" id=\"d\">"},
        {"<a href=\"x", "<a href=\"x\">"},
        {"no tag", ""},
    };
    for (auto& c : cases) {
        StringBuffer out;
        HtmlHelp::cleanHtmlTag(c.in, out, nullptr);
        EXPECT_STREQ(c.out, out.getString()) << c.in;
    }
    // The same buffer serves all the lookups below, so each must replace the old value. The
    // data-href lookup finds nothing and has to clear the "2" left by the one before it.
    StringBuffer v;
    HtmlHelp::getAttributeValue("<a href='x\\y.htm'>", "href", v);
    EXPECT_STREQ("x/y.htm", v.getString());
    // A name inside a longer attribute name does not match.
    HtmlHelp::getAttributeValue("<a pid=\"1\" id=\"2\">", "id", v);
    EXPECT_STREQ("2", v.getString());
    HtmlHelp::getAttributeValue("<a data-href=\"1\">", "href", v);
    EXPECT_STREQ("", v.getString());
    // This variant keeps the backslash that getAttributeValue turns into a slash.
    HtmlHelp::getAttributeValue2("<a x=1 href='a\\b'>", "href", v);
    EXPECT_STREQ("a\\b", v.getString());
}

// One page serves every getter. Blanks around the title are trimmed but the two inside it stay,
// and the META name matches although it is written "Description".
TEST(HtmlHelp, DocumentValues)
{
    XString html, out;
    html.setFromUtf8("<html><head><TITLE> The  Title </title><meta name=Description content='About it'>"
                     "<meta name=keywords content=\"a, b\"><base href=\"http://x.org/d/\">"
                     "<basefont size=3></head></html>");
    HtmlHelp::GetTitleX(html, out);
    EXPECT_STREQ("The  Title", out.getUtf8());
    HtmlHelp::GetDescriptionX(html, out);
    EXPECT_STREQ("About it", out.getUtf8());
    HtmlHelp::GetKeywordsX(html, out);
    EXPECT_STREQ("a, b", out.getUtf8());
    StringBuffer base;
    EXPECT_TRUE(HtmlHelp::getBase(html.getUtf8(), base));
    EXPECT_STREQ("http://x.org/d/", base.getString());
    StringBuffer noBase(html.getUtf8());
    HtmlHelp::removeBaseTag(noBase);
    // This search also matches "<basefont", so it passes only when that tag is gone as well. The
    // next check shows that removal stops before the end tag of the head.
    EXPECT_EQ(std::string::npos, std::string(noBase.getString()).find("<base"));
    EXPECT_NE(std::string::npos, std::string(noBase.getString()).find("</head>"));

    // A refresh without a URL part, such as "5", is not reported. The URL keyword matches in
    // either case, and the address ends at the first blank, so "0;url=a b" gives "a".
    struct {
        const char* content;
        bool found;
        const char* url;
    } refresh[] = {{"5; URL=next.html", true, "next.html"}, {"5", false, ""}, {"0;url=a b", true, "a"}};
    for (auto& r : refresh) {
        DataBuffer page;
        std::string p = std::string("<meta http-equiv=\"refresh\" content=\"") + r.content + "\">";
        page.append(p.data(), (unsigned)p.size());
        StringBuffer url;
        EXPECT_EQ(r.found, HtmlHelp::getRefresh(page, url)) << r.content;
        EXPECT_STREQ(r.url, url.getString()) << r.content;
    }
}

// A '>' inside a quoted value does not end the tag, and a backslash keeps the quote after it from
// closing the value: in the second row the tag runs to the last '>', leaving "xy". With a quote
// that never closes, the text is lost up to the '>' of the b end tag and " back" survives.
TEST(HtmlHelp, StripAndIsoCheck)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a<b title='x>y'>c</b>", "ac"},
        {"x<a href=\"q\\\">\">y", "xy"},
        {"keep <b title='unclosed>lost</b> back", "keep  back"},
        {"no tags", "no tags"},
    };
    for (auto& c : cases) {
        StringBuffer s(c.in);
        HtmlHelp::StripHtml(s);
        EXPECT_STREQ(c.out, s.getString()) << c.in;
    }
    LogNull log;
    // E9 followed by the end of the text is not valid UTF-8, so it is taken as ISO-8859-1 and
    // becomes C3 A9. The second input is already valid and must stay; converting it again would
    // give C3 83 C2 A9.
    StringBuffer latin("caf\xE9");
    HtmlHelp::CheckFixIsoToUtf8(latin, log);
    EXPECT_STREQ("caf\xC3\xA9", latin.getString());
    StringBuffer utf8("caf\xC3\xA9");
    HtmlHelp::CheckFixIsoToUtf8(utf8, log);
    EXPECT_STREQ("caf\xC3\xA9", utf8.getString());
}

// Decoding works in place, so it runs on a private copy of the literal.
std::string decoded(const char* s)
{
    StringBuffer sb(s);
    _vnHtml::hexDecodeString(sb);
    return sb.getString();
}

// Decimal references and percent escapes are decoded in the same call: 104 and 116 give "ht" and
// %3A gives ':'. Whatever does not form a complete escape is copied unchanged, and so is %00,
// since a NUL byte would cut the string short for C-string readers.
TEST(VnHtml, LinkTextDecoding)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"&#104;&#116;tp%3A", "http:"},
        {"%41%2f%2F", "A//"},
        {"&#104&#116", "ht"},             // references run together without ';'
        {"&#233;", "\xC3\xA9"},           // a character, not its low byte
        {"&#x41;", "&#x41;"},             // only decimal references
        {"&#;", "&#;"},                   // no NUL byte written
        {"100%", "100%"},                 // nothing dropped
        {"100% sure", "100% sure"},       // a '%' that escapes nothing stays
        {"%00", "%00"},
        {"%4", "%4"},
        {"a&b", "a&b"},
        {"&", "&"},
    };
    for (auto& c : cases)
        EXPECT_EQ(c.out, decoded(c.in)) << c.in;
}

TEST(VnHtml, CommentsAndMarkedSections)
{
    _vnHtml h;
    // A doctype goes the same way as a comment, because both start with "<!".
    h.getHtml().setString("a<!-- x -->b<!DOCTYPE html>c");
    h.removeComments();
    EXPECT_STREQ("abc", h.getHtml_CAREFUL());
    // Removal ends at the first '>' and not at "-->", so here only "<!-- 1 >" is cut and " 2 -->"
    // stays as text.
    h.getHtml().setString("a<!-- 1 > 2 -->b");
    h.removeComments();
    EXPECT_STREQ("a 2 -->b", h.getHtml_CAREFUL());
    h.getHtml().setString("a<!-- open");
    h.removeComments();
    EXPECT_STREQ("a", h.getHtml_CAREFUL());

    // Replacing swaps only the text between the two markers and keeps them, so the delete call
    // after it can still find the section. Deleting takes the markers away too, and a name with no
    // section changes nothing.
    h.getHtml().setString("x<!--ad -->old<!--/ad -->y");
    h.replaceCommentDelimited("ad", "new");
    EXPECT_STREQ("x<!--ad -->new<!--/ad -->y", h.getHtml_CAREFUL());
    h.deleteCommentDelimited("ad");
    EXPECT_STREQ("xy", h.getHtml_CAREFUL());
    h.deleteCommentDelimited("none");
    EXPECT_STREQ("xy", h.getHtml_CAREFUL());
}

// Copies the entries into a std::vector, so a whole list can be compared in one EXPECT_EQ and
// printed on failure.
std::vector<std::string> strings(const ExtPtrArraySb& a)
{
    std::vector<std::string> v;
    for (int i = 0; i < a.getSize(); ++i)
        v.push_back(a.strAt(i));
    return v;
}

TEST(VnHtml, LinksAndHosts)
{
    _vnHtml h;
    // User name, path and query are cut from a link and the host is lower-cased. The https link
    // stands between the two http ones, yet is expected after them, so the list is not in document
    // order.
    h.getHtml().setString("<a href=\"http://user@Mail.Example.COM/path\">x</a> see https://secure.example.org/a "
                          "and http://nodot/x <a href=\"http://second.example.net?q\">y</a>");
    ExtPtrArraySb urls;
    urls.m_ownsObjects = true;
    h.getHyperlinkUrls2(urls);
    // Every https link is found, wherever it stands.
    EXPECT_EQ((std::vector<std::string>{"http://mail.example.com", "http://second.example.net",
                                        "https://secure.example.org"}),
              strings(urls));
    // The set holds bare host names without a scheme. A host without a dot, such as "nodot", is
    // left out.
    HashMap set(31);
    h.addHyperlinkedDomains(set);
    EXPECT_TRUE(set.hashContains("mail.example.com"));
    EXPECT_TRUE(set.hashContains("secure.example.org"));
    EXPECT_FALSE(set.hashContains("nodot"));

    _vnHtml a;
    // The third link has a line break after the "a" and is not expected in the list; the last tag
    // has no href at all.
    a.getHtml().setString("<a href='x.htm'>1</a><A HREF=\"y.htm?z\">2</A><a\nhref='n.htm'>3</a><a name=q>");
    ExtPtrArraySb hrefs;
    hrefs.m_ownsObjects = true;
    a.getHrefsNoChopping(hrefs);
    EXPECT_EQ((std::vector<std::string>{"x.htm", "y.htm?z"}), strings(hrefs));
    // Of the two links only the one with a query is listed, cut before the '?'; x.htm has none and
    // is absent.
    ExtPtrArraySb chopped;
    chopped.m_ownsObjects = true;
    a.getHrefs(chopped);
    EXPECT_EQ((std::vector<std::string>{"y.htm"}), strings(chopped));

    _vnHtml s;
    // Decoding is confined to the tag: &#104; and %3A inside the href become 'h' and ':', while
    // &#65; in the text stays. The comment is removed as well.
    s.getHtml().setString("&#65; <a href=\"&#104;ttp%3A//x\">&#65;</a> <!-- c -->end");
    s.unSpam();
    EXPECT_STREQ("&#65; <a href=\"http://x\">&#65;</a> end", s.getHtml_CAREFUL());
}

TEST(HtmlUtil, UrlLists)
{
    ClsHtmlUtil* u = ClsHtmlUtil::createNewCls();
    ClsStringArray* out = ClsStringArray::createNewCls();
    XString html, base;
    html.setFromUtf8("<a href='a.htm'>1</a><a href='a.htm'>2</a><a href='#top'>3</a>"
                     "<a href='HTTP://X.org/'>4</a><a href='mailto:me@x'>5</a><a href='http://y.org/p'>6</a>");
    // Six links give four entries: the repeated a.htm is listed once, and "#top", which points
    // into the page itself, not at all.
    u->GetHyperlinkedUrls(html, *out);
    std::vector<std::string> got;
    XString s;
    for (int i = 0; i < out->get_Count(); ++i) {
        out->GetString(i, s);
        got.push_back(s.getUtf8());
    }
    EXPECT_EQ((std::vector<std::string>{"a.htm", "HTTP://X.org/", "mailto:me@x", "http://y.org/p"}), got);

    out->Clear();
    u->GetNonRelativeHrefUrls(html, *out);
    EXPECT_EQ(1, out->get_Count());

    out->Clear();
    // With uniqueness off both a.htm links appear. Each replaces the last path segment of the
    // base, so /dir/page.html gives /dir/a.htm, while the mailto link and "#top" are left out.
    out->put_Unique(false);
    base.setFromUtf8("http://site.example/dir/page.html");
    u->GetAbsoluteUrls(base, html, *out, nullptr);
    got.clear();
    for (int i = 0; i < out->get_Count(); ++i) {
        out->GetString(i, s);
        got.push_back(s.getUtf8());
    }
    EXPECT_EQ((std::vector<std::string>{"http://site.example/dir/a.htm", "http://site.example/dir/a.htm",
                                        "HTTP://X.org/", "http://y.org/p"}),
              got);

    StringBuffer href("../up.htm");
    EXPECT_TRUE(u->GetFullUrl(&href, "http://h/a/b/"));
    EXPECT_STREQ("http://h/a/up.htm", href.getString());
    EXPECT_FALSE(u->GetFullUrl(nullptr, "http://h/"));

    // The two strings swap roles: the output of RemoveComments is the input of EntityDecode, which
    // overwrites the original. Removing comments must leave the entities alone, or the second step
    // would prove nothing.
    XString in, plain;
    in.setFromUtf8("a<!-- c -->b &amp; &#233;");
    u->RemoveComments(in, plain);
    EXPECT_STREQ("ab &amp; &#233;", plain.getUtf8());
    u->EntityDecode(plain, in);
    EXPECT_STREQ("ab & \xC3\xA9", in.getUtf8());
    out->deleteSelf();
    u->deleteSelf();
}

} // namespace

namespace {

// The summaries are read from a parsed tree and not from the HTML, so the page is first converted
// to XML text and that text loaded again. Both steps use ASSERT because everything after them
// needs the tree.
TEST(HtmlToXmlSummaries, FormsAndLinks)
{
    ClsHtmlToXml* h = ClsHtmlToXml::createNewCls();
    XString html, xmlText;
    html.setFromUtf8("<form name=f action=/go><input type=text name=q value=v><input type=submit>"
                     "<select name=s><option value=1>  One\n  item </option></select><textarea name=t></textarea>"
                     "</form><p><a href=\"&#104;ttp://x.org/%41\">Go <img alt=\"Pic\"> There</a>"
                     "<a name=anchor>no target</a><map><area href=\"a.htm\" alt=z></map>");
    h->put_Html(html);
    LogNull log;
    ASSERT_TRUE(h->toXml(xmlText, log));
    ClsXml* xml = ClsXml::createNewCls();
    ASSERT_TRUE(xml->loadXml(xmlText.getUtf8Sb(), true, log));

    StringBuffer forms;
    // The dashes grow by two for each level: form has two, input and select four, option six. The
    // submit button is left out, the blanks in the option text collapse to "One item", and the
    // empty textarea gets no value line.
    h->GetForms(*xml, forms);
    EXPECT_STREQ("--form\nName:f\nAction:/go\n----input\nType:text\nName:q\nValue:v\n----select\nName:s\n"
                 "------option\nValue:1\nText:One item\n----textarea\nName:t\n",
                 forms.getString());

    ClsStringArray* urls = ClsStringArray::createNewCls();
    ClsStringArray* texts = ClsStringArray::createNewCls();
    // The two arrays run in parallel, entry i of each belonging to the same link, so both sizes
    // are asserted before any entry is read. The anchor without an href adds nothing.
    h->GetLinks(*xml, *urls, *texts);
    ASSERT_EQ(2, urls->get_Count());
    ASSERT_EQ(2, texts->get_Count());
    XString s;
    urls->GetString(0, s);
    EXPECT_STREQ("http://x.org/A", s.getUtf8());
    texts->GetString(0, s);
    // The link text is lower-cased, and the alt text of the image follows the words although it
    // stands between them.
    EXPECT_STREQ("go there pic", s.getUtf8());
    urls->GetString(1, s);
    EXPECT_STREQ("a.htm", s.getUtf8());
    urls->deleteSelf();
    texts->deleteSelf();
    xml->deleteSelf();
    h->deleteSelf();
}

} // namespace
