// The C++ faces of HtmlToXml and HtmlToText: results, LastMethodSuccess by
// result kind, the wide twins, and the file methods.
#include <gtest/gtest.h>

#include <string>

#include "VnByteData.h"
#include "VnHtmlToText.h"
#include "VnHtmlToTextW.h"
#include "VnHtmlToXml.h"
#include "VnHtmlToXmlW.h"
#include "VnString.h"
#include "VornTestSupport.h"

namespace {

TEST(HtmlFaces, HtmlToXmlNarrow)
{
    VnHtmlToXml h;
    EXPECT_STREQ("", h.html());
    h.put_Html("<a>x<A>");
    EXPECT_STREQ("</a>x</a>", h.html());
    EXPECT_EQ(0, h.get_Nbsp());
    EXPECT_FALSE(h.get_DropCustomTags());

    h.put_Html("<html><body><p>Hello</p></body></html>");
    h.put_XmlCharset("utf-8");
    VnString xml;
    EXPECT_TRUE(h.ToXml(xml));
    EXPECT_TRUE(h.get_LastMethodSuccess());
    std::string s = xml.getUtf8();
    EXPECT_EQ(0u, s.find("<?xml version=\"1.0\" encoding=\"utf-8\" ?>")) << s;
    EXPECT_NE(std::string::npos, s.find("<root>")) << s;
    EXPECT_NE(std::string::npos, s.find("<text>Hello</text>")) << s;
    EXPECT_STREQ(s.c_str(), h.xml());

    // Methods without a result set the flag.
    for (int i = 0; i < 5; ++i) {
        h.put_LastMethodSuccess(false);
        switch (i) {
        case 0: h.DropTagType("p"); break;
        case 1: h.UndropTagType("p"); break;
        case 2: h.DropTextFormattingTags(); break;
        case 3: h.UndropTextFormattingTags(); break;
        case 4: {
            VnByteData bytes;
            bytes.append2("<p>caf\xE9</p>", 11);
            h.SetHtmlBytes(bytes);
            break;
        }
        }
        EXPECT_TRUE(h.get_LastMethodSuccess()) << i;
    }
    // ISO-8859-1 assumed without a declaration.
    EXPECT_STREQ("<p>caf\xC3\xA9</p>", h.html());

    // The declaration names the HTML's own charset when XmlCharset is empty.
    h.put_XmlCharset("");
    h.put_Html("<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\"></head>x");
    EXPECT_NE(std::string::npos, std::string(h.toXml()).find("encoding=\"windows-1252\""));

    EXPECT_FALSE(h.SetHtmlFromFile("/nonexistent/dir/x.html"));
    EXPECT_FALSE(h.get_LastMethodSuccess());
    VnByteData none;
    EXPECT_FALSE(h.ReadFile("/nonexistent/dir/x.html", none));
    EXPECT_NE(std::string::npos, std::string(h.lastErrorText()).find("Failed to read file"));
    h.dispose();
    EXPECT_TRUE(h.ToXml(xml));
}

// The charset a page declares names the XML's encoding only when it is an
// XML encoding name; other META text would break the declaration.
TEST(HtmlFaces, DeclaredCharsetMustBeAnEncodingName)
{
    struct Case {
        const char* name;
        const char* charset;
        const char* declared;  // in ToXml's declaration
    };
    const Case cases[] = {
        {"plain", "windows-1252", "windows-1252"},
        {"dots_and_underscores", "x.mac_roman-1", "x.mac_roman-1"},
        {"parenthesis", "latin(1)", "utf-8"},
        {"ampersand", "a&b", "utf-8"},
        {"markup", "a$<~<", "utf-8"},
        {"control_character", "\x1Cutf-8", "utf-8"},
        {"leading_digit", "8859-1", "utf-8"},
    };
    std::string dir = vorntest::makeTempDir("html-faces-enc");
    for (const Case& c : cases) {
        std::string page = std::string("<html><head><meta http-equiv='Content-Type' content='text/html; charset=") +
                           c.charset + "'></head><body>x</body></html>";
        VnHtmlToXml h;
        h.put_Html(page.c_str());
        VnString xml;
        ASSERT_TRUE(h.ToXml(xml)) << c.name;
        std::string s = xml.getUtf8();
        EXPECT_EQ(0u, s.find(std::string("<?xml version=\"1.0\" encoding=\"") + c.declared + "\" ?>")) << c.name << s;
        bool refused = std::string(c.declared) != c.charset;
        EXPECT_EQ(refused, std::string(h.lastErrorText()).find("unusableCharset") != std::string::npos) << c.name;

        // ConvertFile falls back to ISO-8859-1, which it also reads the page in.
        std::string in = dir + "/in.html", out = dir + "/out.xml";
        VnByteData data;
        data.append2(page.data(), (unsigned long)page.size());
        ASSERT_TRUE(h.WriteFile(in.c_str(), data)) << c.name;
        if (!h.ConvertFile(in.c_str(), out.c_str())) {
            EXPECT_FALSE(refused) << c.name;  // a name no converter knows cannot be written
            continue;
        }
        std::vector<unsigned char> bytes = vorntest::readFile(out);
        std::string written(bytes.begin(), bytes.end());
        std::string expect = refused ? "iso-8859-1" : c.declared;
        EXPECT_NE(std::string::npos, written.find("encoding=\"" + expect + "\"")) << c.name << written;
    }
    vorntest::removeTree(dir);
}

TEST(HtmlFaces, ConvertFileCharsets)
{
    std::string dir = vorntest::makeTempDir("html-faces");
    VnHtmlToXml h;
    // windows-1252 in, windows-1252 out, declaration and bytes alike.
    std::string in1 = dir + "/in1.html", out1 = dir + "/out1.xml";
    std::string page = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">"
                       "</head><body><p>caf\xE9 \x80</p></body></html>";
    VnByteData data;
    data.append2(page.data(), (unsigned long)page.size());
    ASSERT_TRUE(h.WriteFile(in1.c_str(), data));
    ASSERT_TRUE(h.ConvertFile(in1.c_str(), out1.c_str()));
    std::vector<unsigned char> x1 = vorntest::readFile(out1);
    std::string s1(x1.begin(), x1.end());
    EXPECT_NE(std::string::npos, s1.find("encoding=\"windows-1252\"")) << s1;
    EXPECT_NE(std::string::npos, s1.find("caf\xE9 \x80")) << s1;

    // UTF-16LE in: XmlCharset becomes utf-8, the file gets its BOM.
    std::string in2 = dir + "/in2.html", out2 = dir + "/out2.xml";
    std::string u16;
    for (char c : std::string("<p>hi</p>")) {
        u16 += c;
        u16 += '\0';
    }
    VnByteData d2;
    d2.append2(u16.data(), (unsigned long)u16.size());
    ASSERT_TRUE(h.WriteFile(in2.c_str(), d2));
    ASSERT_TRUE(h.ConvertFile(in2.c_str(), out2.c_str()));
    EXPECT_STREQ("utf-8", h.xmlCharset());
    std::vector<unsigned char> x2 = vorntest::readFile(out2);
    ASSERT_GE(x2.size(), 3u);
    EXPECT_EQ("efbbbf", vorntest::toHex(x2.data(), 3));
    std::string s2(x2.begin(), x2.end());
    EXPECT_NE(std::string::npos, s2.find("<text>hi</text>")) << s2;

    EXPECT_FALSE(h.ConvertFile((dir + "/missing.html").c_str(), out2.c_str()));

    // Text files in a named charset.
    std::string t = dir + "/t.txt";
    EXPECT_TRUE(h.WriteStringToFile("caf\xC3\xA9", t.c_str(), "iso-8859-1"));
    EXPECT_STREQ("caf\xC3\xA9", h.readFileToString(t.c_str(), "iso-8859-1"));
    VnHtmlToText txt;
    EXPECT_TRUE(txt.WriteStringToFile("\xE2\x82\xAC", t.c_str(), "windows-1252"));
    EXPECT_EQ("80", vorntest::toHex(vorntest::readFile(t)));
    EXPECT_STREQ("\xE2\x82\xAC", txt.readFileToString(t.c_str(), "windows-1252"));
    EXPECT_EQ(nullptr, txt.readFileToString((dir + "/missing.txt").c_str(), "utf-8"));
    vorntest::removeTree(dir);
}

TEST(HtmlFaces, HtmlToTextAndWideTwins)
{
    VnHtmlToText t;
    EXPECT_EQ(80, t.get_RightMargin());
    EXPECT_FALSE(t.get_SuppressLinks());
    EXPECT_TRUE(t.get_DecodeHtmlEntities());
    VnString out;
    EXPECT_TRUE(t.ToText("<p>caf&eacute;</p>", out));
    EXPECT_STREQ("\r\n\r\ncaf\xC3\xA9\r\n\r\n", out.getUtf8());
    EXPECT_TRUE(t.get_LastMethodSuccess());

    VnHtmlToTextW tw;
    tw.put_RightMargin(0);
    EXPECT_EQ(0, tw.get_RightMargin());
    const wchar_t* w = tw.toText(L"<p>\u00e9 \U0001F600</p>");
    ASSERT_NE(nullptr, w);
    EXPECT_EQ(std::wstring(L"\r\n\r\n\u00e9 \U0001F600\r\n\r\n"), std::wstring(w));

    VnHtmlToXmlW hw;
    hw.put_Html(L"<p>\u20ac</p>");
    const wchar_t* x = hw.toXml();
    ASSERT_NE(nullptr, x);
    EXPECT_NE(std::wstring::npos, std::wstring(x).find(L"<text>\u20ac</text>"));
}

TEST(HtmlFaces, HeapFaces)
{
    VnHtmlToXml* heap = VnHtmlToXml::createNew();
    ASSERT_NE(nullptr, heap);
    heap->put_Nbsp(2);
    EXPECT_EQ(2, heap->get_Nbsp());
    delete heap;
    VnHtmlToText* t = VnHtmlToText::createNew();
    ASSERT_NE(nullptr, t);
    delete t;
}

} // namespace
