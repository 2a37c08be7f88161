/*
 * Checks the trees that HtmlParse builds from ordinary, broken and hostile markup by flattening
 * each tree to a single string and comparing it with the expected one. The fixture holds one
 * parser whose options carry over from parse to parse within a test, but not into the next test,
 * because GoogleTest builds a fresh fixture for each. The helpers read the tree first and delete
 * it through the root's m_treeInfo afterwards, so no node may be used once a helper has returned.
 * The HtmlParseTags tests build no tree and call the static functions for classifying and
 * capturing tags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ExtIntArray.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "frame/LogBase.h"
#include "xml/HtmlParse.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"

namespace {

// Compact picture of a tree: tag(children), a text-like node as
// tag"content" (with a * when it is CDATA), attributes as [name=value].
void sketch(TreeNode* n, std::string& out)
{
    out += n->getTag();
    for (int i = 0; i < n->getNumAttributes(); ++i) {
        StringBuffer name, value;
        n->getAttributePair(i, name, value);
        out += std::string("[") + name.getString() + "=" + value.getString() + "]";
    }
    // A node without content prints no quotes, which is why empty input is expected as root(text)
    // and not with an empty string after it.
    if (n->hasContent()) {
        out += std::string("\"") + n->getContent() + "\"";
        // The star sets raw text apart from decoded text; without it, a node that lost its CDATA
        // flag would print the same.
        if (n->getCdata())
            out += "*";
    }
    // A childless node prints no brackets, so an empty div is just "div".
    int k = n->getNumChildren();
    if (k) {
        out += "(";
        for (int i = 0; i < k; ++i) {
            if (i)
                out += ",";
            // The recursion goes as deep as the tree, so the very deep inputs are measured with
            // depthOf instead.
            sketch(n->getChild(i), out);
        }
        out += ")";
    }
}

class HtmlParseTest : public ::testing::Test {
protected:
    // The input is passed as UTF-8, code page 65001. A null root becomes "<null>", which no real
    // tree can print because a sketch begins with the root's tag.
    std::string parse(const std::string& html)
    {
        TreeNode* root = parser.parseHtml(html.c_str(), 65001, log);
        if (!root)
            return "<null>";
        std::string s;
        sketch(root, s);
        // Must come after sketch, which still reads the nodes.
        VornObject::deleteObject(root->m_treeInfo);
        return s;
    }

    // Counts levels below the root, so a lone root gives 0, and -1 means that no tree came back.
    int depthOf(const std::string& html)
    {
        TreeNode* root = parser.parseHtml(html.c_str(), 65001, log);
        if (!root)
            return -1;
        int best = 0;
        // A work list on the heap replaces recursion, so measuring a deep tree costs no call
        // stack. The visiting order does not matter for a maximum.
        std::vector<std::pair<TreeNode*, int>> todo{{root, 0}};
        while (!todo.empty()) {
            // The pair is copied before pop_back destroys it; a reference here would dangle.
            auto [n, d] = todo.back();
            todo.pop_back();
            if (d > best)
                best = d;
            for (int i = 0; i < n->getNumChildren(); ++i)
                todo.push_back({n->getChild(i), d + 1});
        }
        VornObject::deleteObject(root->m_treeInfo);
        return best;
    }

    HtmlParse parser;
    LogNull log;
};

// The name is printed on failure and states the repair rule that the row stands for.
struct Case {
    const char* name;
    const char* html;
    const char* tree;
};

// A close tag first ends the open p elements and then one more level. In "<div><p>a<p>b</div>c"
// both p and the div close, so "c" lands under the root; in "<div><span>x</div>y" the same tag
// closes only the span, so "y" stays in the div. Tables and lists repair themselves from the start
// tags: a new td, tr or li ends the one before it, and a td directly in a table gets a tr around
// it.
TEST_F(HtmlParseTest, RepairRules)
{
    // Text on both sides of a dropped tag merges into one node, as in "abc" from a, a bold b, and
    // c. A repeated attribute keeps its last value and place: HREF=x.htm, title, href=y.htm gives
    // title first and then y.htm. Inside pre even blanks between tags become text nodes, all
    // flagged CDATA, while elsewhere blanks after a block tag are skipped.
    const std::vector<Case> cases = {
        {"text before the first tag is not used", "Hello <p>world", "root(p(text\"world\"))"},
        {"text without tags", "Hello world", "root(text\"Hello world\")"},
        {"p does not close p", "<p>a<p>b", "root(p(text\"a\",p(text\"b\")))"},
        {"a close tag first closes the open p elements", "<div><p>a<p>b</div>c",
         "root(div(p(text\"a\",p(text\"b\"))),text\"c\")"},
        {"li closes li", "<ul><li>a<li>b</ul>", "root(ul(li(text\"a\"),li(text\"b\")))"},
        {"li outside a list", "<li>a<li>b", "root(li(text\"a\"),li(text\"b\"))"},
        {"li closes what is open inside the item", "<ul><li><p>a<li>b</ul>",
         "root(ul(li(p(text\"a\")),li(text\"b\")))"},
        {"nested lists", "<ul><li>a<ul><li>b</ul><li>c</ul>d",
         "root(ul(li(text\"a\",ul(li(text\"b\"))),li(text\"c\")),text\"d\")"},
        {"nested ordered lists", "<ol><li>a<ol><li>b<li>c</ol></li><li>d</ol>",
         "root(ol(li(text\"a\",ol(li(text\"b\"),li(text\"c\"))),li(text\"d\")))"},
        {"a cell without a row gets one", "<table><td>x</td></table>", "root(table(tr(td(text\"x\"))))"},
        {"cells and rows close each other", "<table><tr><td>a<td>b<tr><td>c</table>x",
         "root(table(tr(td(text\"a\"),td(text\"b\")),tr(td(text\"c\"))),text\"x\")"},
        {"th is closed by the next row", "<table><tr><th>h<tr><td>d</table>",
         "root(table(tr(th(text\"h\")),tr(td(text\"d\"))))"},
        {"a misnested close tag closes one level", "<div><span>x</div>y",
         "root(div(span(text\"x\"),text\"y\"))"},
        {"td close outside a td element closes nothing", "<td><span>x</td>y", "root(td(span(text\"xy\")))"},
        {"stray close tag at the top", "</div><p>x", "root(p(text\"x\"))"},
        {"text formatting tags are dropped", "<p>a<b>b</b>c</p>", "root(p(text\"abc\"))"},
        {"br and font are dropped", "<p>one<br>two <font color=red>three</font></p>",
         "root(p(text\"onetwo three\"))"},
        {"unknown tags are containers", "<foo>x</foo>y", "root(foo(text\"x\"),text\"y\")"},
        {"spacer is empty, span a container", "<spacer>x<span>y", "root(spacer,text\"x\",span(text\"y\"))"},
        {"options close options", "<div><select><option>a<option>b</select>c",
         "root(div(select(option(text\"a\"),option(text\"b\")),text\"c\"))"},
        {"definition terms and data", "<div><dl><dt>t<dd>d<dt>u</dl>x",
         "root(div(dl(dt(text\"t\"),dd(text\"d\"),dt(text\"u\")),text\"x\"))"},
        {"input ending inside a tag", "<p>abc<b", "root(p(text\"abc\"))"},
        {"unterminated comment", "<p>a<!-- never closed", "root(p(text\"a\"))"},
        {"unterminated doctype", "<!DOCTYPE html", "root"},
        {"unterminated quoted attribute", "<p>a<img alt='x>b", "root(p(text\"a\"))"},
        {"blanks after a block tag are skipped, one space joins runs", "<p>  a <b>b</b>\n  <hr>  c",
         "root(p(text\"a b\n  \",hr,text\"c\"))"},
        {"attributes: quoted, unquoted, lower-cased, repeated", "<a HREF=x.htm title = 'T' href=\"y.htm\">z</a>",
         "root(a[title=T][href=y.htm](text\"z\"))"},
        {"empty-element syntax", "<div/>x<br/>", "root(div,text\"x\")"},
        {"comments and doctype", "<!DOCTYPE html PUBLIC \"x\"><!-- c1 --><p>a<!--c\n2--></p>",
         "root(doctype\"html PUBLIC \"x\"\",comment\"c1\",p(text\"a\",comment\"c\n2\"*))"},
        {"a lone '<' is text", "<p>a < b and c< d, 1<2</p>", "root(p(text\"a < b and c< d, 1<2\"))"},
        {"xml declaration makes nothing", "<?xml version=\"1.0\"?><html><body>x</body></html>",
         "root(html(body(text\"x\")))"},
        {"blanks between tags inside pre are text", "<pre><code>a</code> <var>b</var>\n</pre>x",
         "root(pre(code(text\"a\"*),text\" \"*,var(text\"b\"*),text\"\n\"*),text\"x\")"},
        {"html and body close only themselves", "<html><body><div>x</body>y</html>",
         "root(html(body(div(text\"xy\"))))"},
        {"a close tag closes the form under it", "<div><form><p>a</div>b</form>c",
         "root(div(form(p(text\"a\")),text\"b\"),text\"c\")"},
        {"a misnested form close waits for the next close tag", "<body><form><div>x</form>y</div>z</body>w",
         "root(body(form(div(text\"xy\"),text\"z\")),text\"w\")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.tree, parse(c.html)) << c.name;
}

// Script text is never read as markup, so the '<' in "a<b" starts no tag. Plain code becomes a
// text child, while in the two rows that begin with '<' the content sits on the script node
// itself. The end tag matches in any case.
TEST_F(HtmlParseTest, ScriptsKeepTheirText)
{
    EXPECT_EQ("root(script(text\"if (a<b) x();\"*))", parse("<script>if (a<b) x();</script>"));
    EXPECT_EQ("root(script\"<!-- x -->\"*)", parse("<script><!-- x --></script>"));
    EXPECT_EQ("root(script\"<b>a</b>\"*,text\"z\")", parse("<SCRIPT><b>a</b></Script>z"));
    // A script that never ends keeps what it has.
    EXPECT_EQ("root(script(text\"var a = 1;\"*))", parse("<script>var a = 1;"));
}

// Leading blanks, the line break and the &amp; all come through unchanged, unlike in ordinary
// text, where the entity would be decoded.
TEST_F(HtmlParseTest, PreKeepsRawText)
{
    EXPECT_EQ("root(pre(text\"  a &amp; b\n c\"*))", parse("<pre>  a &amp; b\n c</pre>"));
}

// Named entities are decoded to characters, but the numeric &#8364; stays as written and its node
// is flagged CDATA, where a bare '&' needs no escaping.
TEST_F(HtmlParseTest, EntitiesAndNbspModes)
{
    EXPECT_EQ("root(p(text\"a & b <c>\"))", parse("<p>a &amp; b &lt;c&gt;"));
    EXPECT_EQ("root(p(text\"price &#8364;5\"*))", parse("<p>price &#8364;5"));
    EXPECT_EQ("root(p(text\"caf\xC3\xA9 \xE2\x84\xA2\"))", parse("<p>caf&eacute; &trade;"));
    // Modes 1 and 3 both keep a reference in the text, but only the numeric form comes with the
    // CDATA flag.
    struct {
        int mode;
        const char* tree;
    } modes[] = {
        {0, "root(p(text\"a b\"))"},
        {1, "root(p(text\"a&#160;b\"*))"},
        {2, "root(p(text\"ab\"))"},
        {3, "root(p(text\"a&nbsp;b\"))"},
    };
    // The parser is reused, so each turn overrides the mode set by the one before it.
    for (auto& m : modes) {
        parser.put_Nbsp(m.mode);
        EXPECT_EQ(m.tree, parse("<p>a&nbsp;b")) << "Nbsp " << m.mode;
    }
}

TEST_F(HtmlParseTest, DropOptions)
{
    // Dropping a custom tag removes the tag but not what it holds: the "x" inside foo joins the
    // "y" after it in one text node.
    parser.m_dropCustomTags = true;
    EXPECT_EQ("root(p(text\"xy\"))", parse("<p><foo>x</foo>y"));
    parser.m_dropCustomTags = false;

    // Formatting tags are dropped by default, so b shows up in the tree only after this call, and
    // it also splits the text into three parts.
    parser.undropTextFormattingTags();
    EXPECT_EQ("root(p(text\"a\",b(text\"b\"),text\"c\"))", parse("<p>a<b>b</b>c</p>"));
    parser.dropTextFormattingTags();

    // The name is trimmed and matched without regard to case, so " Comment " and "COMMENT" reach
    // the same flag. Unlike other dropped tags, a comment takes its text with it.
    parser.dropTagType(" Comment ");
    EXPECT_EQ("root(p(text\"ab\"))", parse("<p>a<!-- x -->b"));
    parser.undropTagType("COMMENT");
    parser.dropTagType("div");
    EXPECT_EQ("root(text\"x\")", parse("<div>x</div>"));
    parser.undropTagType("div");
    // html, unknown and empty names have no flag.
    parser.dropTagType("html");
    // An unknown name has to be ignored without dropping anything, so zzz still appears as a
    // container below.
    parser.dropTagType("zzz");
    parser.dropTagType("");
    EXPECT_EQ("root(html(zzz(text\"x\")))", parse("<html><zzz>x"));
}

TEST_F(HtmlParseTest, NestingIsBounded)
{
    // 600 levels are enough to pass the limit, so the result shows the limit itself and not the
    // size of the input.
    std::string html;
    for (int i = 0; i < 600; ++i)
        html += "<div>";
    // The root, then at most 501 nested divs.
    EXPECT_EQ(501, depthOf(html));

    // 100,000 levels of each kind of container: no stack overflow, bounded
    // depth.
    for (const char* open : {"<div>", "<li>", "<td>", "<foo>", "<table>", "<ul>", "<p>", "<a href=x>"}) {
        std::string deep;
        // The longest start tag in the list, "<a href=x>", has 10 characters, so the string never
        // has to grow while it is filled.
        deep.reserve(100000 * 10);
        for (int i = 0; i < 100000; ++i)
            deep += open;
        int d = depthOf(deep + "end");
        // Fails for a missing tree, which gives -1, as well as for one where nothing was nested
        // under the root.
        EXPECT_GT(d, 0) << open;
        // The bound is a little above the 501 of the plain divs, because the trailing "end" can
        // add a text node below the deepest element.
        EXPECT_LE(d, 503) << open;
    }
}

TEST_F(HtmlParseTest, HostileInputEndsWithATree)
{
    // Two million characters in one value. Only the start of the sketch is compared, so the
    // position found must be 0.
    std::string hugeAttr = "<p title=\"" + std::string(2000000, 'x') + "\">t</p>";
    EXPECT_EQ(0u, parse(hugeAttr).find("root(p[title=xxx"));

    std::string manyAttrs = "<p";
    for (int i = 0; i < 5000; ++i)
        manyAttrs += " a" + std::to_string(i) + "=v";
    manyAttrs += ">t";
    std::string tree = parse(manyAttrs);
    // Attributes a0 to a100 are kept, 101 in all, and the rest are discarded. The tag must still
    // be read to its end, or the "t" after it would not come out as text.
    EXPECT_NE(std::string::npos, tree.find("[a100=v]"));
    EXPECT_EQ(std::string::npos, tree.find("[a101=v]"));
    EXPECT_NE(std::string::npos, tree.find("(text\"t\")"));

    // Many unterminated constructs, each alone and run together.
    for (const char* bad : {"<!--", "<!", "<a href='", "&#", "&amp", "<", "</", "<script>", "<?"}) {
        std::string s;
        for (int i = 0; i < 20000; ++i)
            s += bad;
        // Only the fact that a tree comes back is checked here, since its shape differs from one
        // construct to the next.
        EXPECT_NE("<null>", parse(s)) << bad;
        EXPECT_NE("<null>", parse(std::string("<p>x") + bad)) << bad;
    }
    EXPECT_EQ("root(text)", parse(""));
}

// The kind is 0 for a start tag, 1 for an end tag and 2 for the "<br/>" form. Some unlisted names
// get the type of a similar known tag, such as kHtHead for header and kHtVar for video, but the
// name is returned in full and lower case, so code that must tell them apart has to compare names.
TEST(HtmlParseTags, Classification)
{
    struct {
        const char* tag;
        int type;
        int kind;
        const char* name;
    } cases[] = {
        {"<a>", kHtA, 0, "a"},         {"<A HREF=\"x\">", kHtA, 0, "a"}, {"</P>", kHtP, 1, "p"},
        {"<br/>", kHtBr, 2, "br"},     {"<header>", kHtHead, 0, "header"}, {"<video>", kHtVar, 0, "video"},
        {"<basefont>", kHtBasefont, 0, "basefont"}, {"<base>", kHtBase, 0, "base"},
        {"<h7>", kHtCustom, 0, "h7"},  {"<h3>", kHtH3, 0, "h3"},       {"<html>", kHtHtml, 0, "html"},
        {"<mso:div>", kHtMsoDiv, 0, "mso:div"}, {"<optgroup>", kHtOptgroup, 0, "optgroup"},
        {"<option>", kHtOption, 0, "option"}, {"<thead>", kHtThead, 0, "thead"}, {"<th>", kHtTh, 0, "th"},
        {"<sp>", kHtSpan, 0, "sp"},    {"<s>", kHtS, 0, "s"},          {"<strong>", kHtStrong, 0, "strong"},
        {"<keygen>", kHtKeygen, 0, "keygen"}, {"<wbr>", kHtWbr, 0, "wbr"}, {"<1x>", kHtCustom, 0, "1x"},
        {"<col span=2>", kHtCol, 0, "col"}, {"<colgroup>", kHtColgroup, 0, "colgroup"},
        {"<frameset>", kHtFrameset, 0, "frameset"}, {"<frame>", kHtFrame, 0, "frame"},
    };
    for (auto& c : cases) {
        StringBuffer tag(c.tag), name;
        // Starts at a value no row expects, so a call that leaves kind unset fails.
        int kind = -1;
        EXPECT_EQ(c.type, HtmlParse::getTagType(tag, kind, name)) << c.tag;
        EXPECT_EQ(c.kind, kind) << c.tag;
        EXPECT_STREQ(c.name, name.getString()) << c.tag;
    }
    // Text that does not start with '<' is no tag and gives kHtError.
    StringBuffer notTag("p>"), name;
    int kind = 0;
    EXPECT_EQ(kHtError, HtmlParse::getTagType(notTag, kind, name));

    StringBuffer out;
    HtmlParse::tagString(kHtBlockquote, out);
    EXPECT_STREQ("blockquote", out.getString());
    // A number without a tag name is shown in brackets, both inside the range of types and far
    // beyond it.
    HtmlParse::tagString(11, out);
    EXPECT_STREQ("[11]", out.getString());
    HtmlParse::tagString(kHtCustom, out);
    EXPECT_STREQ("custom", out.getString());
    HtmlParse::tagString(12345, out);
    EXPECT_STREQ("[12345]", out.getString());

    ExtIntArray stack;
    // The listing runs from the bottom of the stack to the top, in the order of these appends, and
    // ends with a fixed marker.
    stack.append(kHtHtml);
    stack.append(kHtTable);
    stack.append(kHtTr);
    out.clear();
    HtmlParse::getTagStackListing(stack, out);
    EXPECT_STREQ("html,table,tr,top-of-stack", out.getString());
}

// A '>' inside a quoted value does not end the tag. Stray quotes are dropped from values, so b=c"d
// gives b=cd and the extra pair after "c" vanishes, but a quote within an attribute name stays.
TEST(HtmlParseTags, CaptureHonoursQuotes)
{
    LogNull log;
    struct {
        const char* in;
        const char* tag;
        const char* rest;
    } cases[] = {
        {"<a href=\"x>y\">z", "<a href=\"x>y\">", "z"},
        {"<a title='it>s'>z", "<a title='it>s'>", "z"},
        {"<a b=\"c\"\"\">z", "<a b=\"c\">", "z"},
        {"<a b=c\"d>z", "<a b=cd>", "z"},
        {"<a b = 'x y'>z", "<a b = 'x y'>", "z"},
        {"<a b\"c>z", "<a b\"c>", "z"},
    };
    for (auto& c : cases) {
        StringBuffer out;
        const char* rest = HtmlParse::captureToEndOfHtmlTag(c.in, out, false, log);
        ASSERT_NE(nullptr, rest) << c.in;
        EXPECT_STREQ(c.tag, out.getString()) << c.in;
        EXPECT_STREQ(c.rest, rest) << c.in;
    }
    // An unclosed quote means that the tag has no end: the result is null and the old content of
    // the buffer is cleared.
    StringBuffer out("kept?");
    EXPECT_EQ(nullptr, HtmlParse::captureToEndOfHtmlTag("<a b='>", out, false, log));
    EXPECT_EQ(0u, out.getSize());
    out.clear();
    // This variant ignores quotes and stops at the first '>', so it gets a tag out of the input
    // that the other one has just refused.
    const char* rest = HtmlParse::captureToEndOfHtmlTagIgQ("<a b='>c", out, log);
    EXPECT_STREQ("<a b='>", out.getString());
    EXPECT_STREQ("c", rest);
    // Blanks, '/' and '>' end a tag name; '<' and letters do not.
    for (char c : std::string("\t\n\r /><a"))
        EXPECT_EQ(c != '<' && c != 'a', HtmlParse::endOfTagChar(c)) << (int)c;
}

TEST_F(HtmlParseTest, CodePageInput)
{
    // windows-1252 bytes become UTF-8; the separator controls vanish.
    std::string html = "<p>caf\xE9\x1C \x80";
    // The parse helper passes 65001, so this lambda repeats its steps with code page 1252. There
    // E9 is the accented e and 80 the euro sign, which become C3 A9 and E2 82 AC.
    EXPECT_EQ("root(p(text\"caf\xC3\xA9 \xE2\x82\xAC\"))", [&] {
        TreeNode* root = parser.parseHtml(html.c_str(), 1252, log);
        std::string s;
        sketch(root, s);
        VornObject::deleteObject(root->m_treeInfo);
        return s;
    }());
}

} // namespace
