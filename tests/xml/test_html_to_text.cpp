#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/XString.h"
#include "xml/ClsHtmlToText.h"

namespace {

class HtmlToTextTest : public ::testing::Test {
protected:
    void SetUp() override { obj = ClsHtmlToText::createNewCls(); }
    void TearDown() override { obj->deleteSelf(); }

    std::string text(const std::string& html)
    {
        XString in, out;
        in.setFromUtf8(html.c_str());
        EXPECT_TRUE(obj->ToText(in, out)) << html;
        return out.getUtf8();
    }

    ClsHtmlToText* obj = nullptr;
};

struct Case {
    const char* name;
    const char* html;
    const char* text;
};

TEST_F(HtmlToTextTest, LayoutRules)
{
    const std::vector<Case> cases = {
        {"plain words get an html tag in front", "  Hello   there\nworld", "Hello there world"},
        {"one paragraph is not trimmed", "<html><body><p>Hello</p></body></html>", "\r\n\r\nHello\r\n\r\n"},
        {"two paragraphs, one blank line", "<p>One</p><p>Two</p>", "\r\n\r\nOne\r\n\r\nTwo\r\n\r\n"},
        {"heading and paragraph", "<h1>Title</h1><p>Body</p>", "\r\n\r\nTitle\r\n\r\nBody\r\n\r\n"},
        {"list items on their own lines, indented", "<ul><li>a</li><li>b</li></ul>",
         "\r\n    a\r\n    b\r\n"},
        {"nested list item indented eight", "<ul><li>a<ul><li>b</li></ul></li></ul>",
         "\r\n    a\r\n        b\r\n"},
        {"br ends the line and eats the spaces before it", "<p>one <br> two</p>",
         "\r\n\r\none\r\ntwo\r\n\r\n"},
        {"table cells and rows", "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>",
         "a\r\nb\r\n\r\nc\r\n\r\n"},
        {"head, script, style and comments make nothing",
         "<html><head><title>T</title><style>p{}</style></head><body><script>x()</script><!-- c -->"
         "<div>body</div></body></html>",
         "\r\nbody\r\n"},
        {"pre keeps spaces and makes CRLF", "<pre>  a  b\nc</pre>", "  a  b\r\nc"},
        {"pre inside a list item indents each line", "<ul><li><pre>a\nb</pre></li></ul>",
         "\r\n    a\r\n    b\r\n"},
        {"entities: named, numeric, and the xml escapes", "<p>&lt;x&gt; &amp; &eacute; &#8364; &#x1F600;</p>",
         "\r\n\r\n<x> & \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n\r\n"},
        {"nbsp stays a hard space", "<p>a&nbsp;&nbsp;b</p>", "\r\n\r\na  b\r\n\r\n"},
        {"blockquote indents four", "<blockquote>q</blockquote>", "\r\n\r\n    q\r\n\r\n"},
        {"definition list", "<dl><dt>term</dt><dd>def</dd></dl>", "\r\n\r\nterm\r\n\r\ndef\r\n\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, text(c.html)) << c.name;
    EXPECT_EQ("\r\n    x\r\n    " + std::string(76, '-') + "\r\n", text("<ul><li>x<hr></li></ul>"));
    EXPECT_EQ("\r\n" + std::string(80, '-') + "\r\n", text("<hr>"));
}

TEST_F(HtmlToTextTest, Wrapping)
{
    obj->put_RightMargin(20);
    // Flow text breaks at the last space before the margin.
    EXPECT_EQ("\r\n\r\naaaa bbbb cccc dddd\r\neeee ffff\r\n\r\n", text("<p>aaaa bbbb cccc dddd eeee ffff</p>"));
    // A word longer than the margin is cut after margin + 1 bytes.
    EXPECT_EQ("\r\n\r\n" + std::string(21, 'x') + "\r\n" + std::string(9, 'x') + "\r\n\r\n",
              text("<p>" + std::string(30, 'x') + "</p>"));
    // The cut keeps a multi-byte character whole.
    std::string euros;
    for (int i = 0; i < 10; ++i)
        euros += "\xE2\x82\xAC";
    std::string out = text("<p>" + euros + "</p>");
    EXPECT_EQ(std::string::npos, out.find("\xE2\r\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("\x82\r\n")) << out;
    // Continuation lines of a nested list item keep its indentation.
    obj->put_RightMargin(24);
    // The first line counts its indentation, continuation lines do not.
    EXPECT_EQ("        one two three\r\n        four five six\r\n",
              text("<ul><li><ul><li>one two three four five six</li></ul></li></ul>").substr(2));

    obj->put_RightMargin(0);
    EXPECT_EQ("\r\n\r\n" + std::string(300, 'y') + "\r\n\r\n", text("<p>" + std::string(300, 'y') + "</p>"));
}

TEST_F(HtmlToTextTest, Links)
{
    // The target goes on its own line; the output's leading blank lines go.
    EXPECT_EQ("see docs\r\n<http://x.org/d>\r\n\r\n", text("<p>see <a href=\"http://x.org/d\">docs</a></p>"));
    // A link whose text is its target writes no target; nor does a mailto
    // link that shows its bare address.
    EXPECT_EQ("\r\n\r\nhttp://x.org\r\n\r\n", text("<p><a href=\"http://x.org\">http://x.org</a></p>"));
    EXPECT_EQ("\r\n\r\nme@x.org\r\n\r\n", text("<p><a href=\"mailto:me@x.org\">me@x.org</a></p>"));
    obj->put_RightMargin(0);
    EXPECT_EQ("\r\n\r\nsee docs <http://x.org/d>\r\n\r\n", text("<p>see <a href=\"http://x.org/d\">docs</a></p>"));
    obj->put_SuppressLinks(true);
    EXPECT_EQ("\r\n\r\nsee docs\r\n\r\n", text("<p>see <a href=\"http://x.org/d\">docs</a></p>"));
}

TEST_F(HtmlToTextTest, EntityDecodingSwitch)
{
    obj->put_DecodeHtmlEntities(false);
    // The XML escapes still turn back into their characters.
    EXPECT_EQ("\r\n\r\n<b> & &#8364;\r\n\r\n", text("<p>&lt;b&gt; &amp; &#8364;</p>"));
}

TEST_F(HtmlToTextTest, DeepNestingIsBoundedAndSucceeds)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<div><span><foo>";
    // Elements more than 500 levels down are replaced by the depth error.
    std::string out = text(deep + "bottom");
    EXPECT_NE(std::string::npos, out.find("[ERROR: Maximum recursion depth exceeded.]"));

    std::string shallow;
    for (int i = 0; i < 400; ++i)
        shallow += "<div>";
    EXPECT_NE(std::string::npos, text(shallow + "bottom").find("bottom"));
}

} // namespace
