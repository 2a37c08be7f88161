// Linker: known words and two-word phrases of plain text become anchors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Linker.h"
#include "core/StringBuffer.h"

namespace {

std::string a(const std::string& url, const std::string& text) { return "<a href=\"" + url + "\">" + text + "</a>"; }

class LinkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        StringBuffer table("web server,/docs/ws.html\nserver,/docs/s.html\n");
        linker.loadPhrases(table);
    }
    std::string link(const std::string& in)
    {
        StringBuffer sb;
        sb.appendN(in.data(), (unsigned)in.size());
        linker.linkPlainText(sb);
        return std::string(sb.getString(), sb.getSize());
    }
    Linker linker;
};

TEST_F(LinkerTest, Texts)
{
    const std::string ws = "/docs/ws.html", s = "/docs/s.html";
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"pair with full stop", "A Web Server.", "A " + a(ws, "Web Server") + "."},
        {"plural and doubled blank", "two servers, one web  server",
         "two " + a(s, "servers") + ", one " + a(ws, "web  server")},
        {"comma between the pair", "web,server", a(ws, "web,server")},
        {"unknown word", "hello", "hello"},
        {"empty", "", ""},
        {"separators only", " (;) ", " (;) "},
        {"single known word", "server", a(s, "server")},
        {"known word before the last word", "a server x", "a " + a(s, "server") + " x"},
        {"known word then separators at the end", "server, ", a(s, "server") + ", "},
        {"known word in the middle", "my server is up", "my " + a(s, "server") + " is up"},
        {"leading separators", "\n\t\"server\"", "\n\t\"" + a(s, "server") + "\""},
        {"pair wins over single word", "servers web servers.", a(s, "servers") + " " + a(ws, "web servers") + "."},
        {"bytes above 0x7F belong to words", "server\xC3\xA9 server", "server\xC3\xA9 " + a(s, "server")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(link(c.in), c.out);
    }
}

TEST(Linker, LoadPhrasesSkipsMalformedLines)
{
    Linker linker;
    StringBuffer table("x,/docs/x.html\na,b,c\n\n no comma \r\n  Big   Dogs ,/d.html\r\nok, /sp.html");
    linker.loadPhrases(table);
    StringBuffer sb("x a b c big dog ok");
    linker.linkPlainText(sb);
    EXPECT_STREQ(sb.getString(),
                 ("x a b c " + a("/d.html", "big dog") + " " + a(" /sp.html", "ok")).c_str());
}

TEST(Linker, AddPhraseReplacesAndIgnoresNull)
{
    Linker linker;
    linker.addPhrase("Kiwi", "/one");
    linker.addPhrase("  KIWI\t", "/two");
    linker.addPhrase(nullptr, "/x");
    linker.addPhrase("kiwi", nullptr);
    StringBuffer sb("KIWI.");
    linker.linkPlainText(sb);
    EXPECT_STREQ(sb.getString(), (a("/two", "KIWI") + ".").c_str());
}

}  // namespace
