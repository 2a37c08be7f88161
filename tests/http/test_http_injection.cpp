// No CR, LF or NUL from outside text reaches the request line or a header
// line: a URL, a path, a verb, a header name or value, a Host value, a
// cookie, a query parameter added unencoded, a multipart upload's name or
// file name. Such a request fails with a log entry and nothing reaches the
// recording peer; text that is encoded on its way out (OAuth parameters)
// goes out encoded.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "RecordPeer.h"
#include "RecordingLog.h"
#include "frame/LogBase.h"
#include "http/HttpControl.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestBuilder.h"
#include "net/HttpProxyClient.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"

namespace {

using namespace vorn_test;

const char kRefused[] = "would break";

class HeaderInjection : public RecordPeerSuite<HeaderInjection> {
protected:
    // No request line or header line of the peer's log starts with the
    // injected field.
    static bool injected()
    {
        for (const auto& r : peer().requests())
            if (r.has("\r\nX-Evil:") || r.has("\nX-Evil:") || r.line().find("X-Evil") != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(HeaderInjection, QuickRoadRefusesBrokenLines)
{
    size_t before = peer().requests().size();
    std::string base = peer().url("/echo");
    const std::string cookieDir = vorntest::makeTempDir("vorn-http-inj");
    struct Case {
        const char* name;
        std::function<void(Client&)> set;
        std::string url;
        const char* logged;
    } cases[] = {
        {"CR LF in the path", [](Client&) {}, base + "/a\r\nX-Evil: 1", "The URL contains a CR or LF character."},
        {"LF alone in the query", [](Client&) {}, base + "?a=1\nX-Evil: 1", "The URL contains a CR or LF character."},
        {"CR LF in a header name",
         [](Client& h) {
             X n("X-A\r\nX-Evil"), v("1");
             h->SetRequestHeader(n, v);
         },
         base, "A header field name is not a token"},
        {"colon in a header name",
         [](Client& h) {
             X n("X-Evil: 1\r\nX-A"), v("1");
             h->SetRequestHeader(n, v);
         },
         base, "A header field name is not a token"},
        // SetCookieXml refuses such a document; a cookie file written by
        // hand can still hold one.
        {"CR LF in a cookie value",
         [&cookieDir](Client& h) {
             std::ofstream(cookieDir + "/127_0_0_1.xml", std::ios::trunc)
                 << "<cookies><cookie key=\"127.0.0.1,/,sid\" v=\"0\"><sid>a\r\nX-Evil: 1</sid></cookie></cookies>";
             X dir(cookieDir);
             h->put_CookieDir(dir);
             h->put_SendCookies(true);
         },
         base, kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client h;
        c.set(h);
        X u(c.url);
        XString out;
        EXPECT_FALSE(h->QuickGetStr(u, out, nullptr));
        EXPECT_NE(h.err().find(c.logged), std::string::npos) << h.err();
        // RenderGet builds the same header without a connection.
        XString rendered;
        EXPECT_FALSE(h->RenderGet(u, rendered));
        EXPECT_EQ(str(rendered).find("X-Evil"), std::string::npos);
    }
    EXPECT_FALSE(injected());
    EXPECT_EQ(peer().requests().size(), before);
    vorntest::removeTree(cookieDir);
}

TEST_F(HeaderInjection, HeaderValuesWithLineBreaksAreRefusedOnEveryRoad)
{
    // A value may not carry a line break (HTTP/1.1 has no folding any
    // more): the request fails naming the field and sends nothing, rather
    // than gluing the lines into one value. The value stays readable as it
    // was set.
    const char kValue[] = "A header field value holds a CR, LF or NUL character";
    std::string echo = peer().url("/echo");
    auto quick = [&](Client& h) {
        X u(echo);
        XString out;
        return h->QuickGetStr(u, out, nullptr);
    };
    auto download = [&](Client& h) {
        X u(echo), path(m_dir + "/dl.bin");
        return h->Download(u, path, nullptr);
    };
    auto text = [&](Client& h) {
        X verb("POST"), u(echo), body("b"), cs("utf-8"), ct("text/plain");
        Resp r(h->PText(verb, u, body, cs, ct, false, false, nullptr));
        return r && r->get_StatusCode() == 200;
    };
    auto full = [&](Client& h, const char* name, const char* value) {
        Request req;
        X p("/echo"), n(name), v(value);
        req->put_Path(p);
        req->AddHeader(n, v);
        X domain("127.0.0.1");
        Resp r(h->SynchronousRequest(domain, peer().port(), false, *req, nullptr));
        return (bool)r;
    };
    auto custom = [](const char* name, const char* value) {
        return [=](Client& h) {
            X n(name), v(value);
            h->SetRequestHeader(n, v);
        };
    };
    struct Case {
        const char* name;
        std::function<void(Client&)> set;
        std::function<bool(Client&)> send;
        const char* field;
        const char* logged;
    } cases[] = {
        {"quick road, CR LF", custom("X-A", "1\r\nX-Evil: 1"), quick, "X-A", kValue},
        {"quick road, LF alone", custom("X-A", "1\nX-Evil: 1"), quick, "X-A", kValue},
        {"quick road, CR alone", custom("X-A", "1\rX-Evil: 1"), quick, "X-A", kValue},
        {"quick road, Host", custom("Host", "127.0.0.1\r\nX-Evil: 1"), quick, "Host", kValue},
        {"quick road, name with a blank", custom("X A", "1"), quick, "X A", "A header field name is not a token"},
        {"User-Agent",
         [](Client& h) {
             X ua("agent/1\r\nX-Evil: 1");
             h->put_UserAgent(ua);
         },
         quick, "User-Agent", kValue},
        {"Referer",
         [](Client& h) {
             X r("http://r.test/\r\nX-Evil: 1");
             h->put_Referer(r);
         },
         quick, "Referer", kValue},
        {"AddQuickHeader",
         [](Client& h) {
             X n("Accept-Language"), v("en\nX-Evil: 1");
             h->AddQuickHeader(n, v);
         },
         quick, "Accept-Language", kValue},
        {"download road", custom("X-A", "1\r\nX-Evil: 1"), download, "X-A", kValue},
        {"full road built by the client", custom("X-A", "1\r\nX-Evil: 1"), text, "X-A", kValue},
        {"full road, User-Agent",
         [](Client& h) {
             X ua("agent/1\nX-Evil: 1");
             h->put_UserAgent(ua);
         },
         text, "User-Agent", kValue},
        {"full road, request field", [](Client&) {},
         [&](Client& h) { return full(h, "X-A", "1\r\nX-Evil: 1"); }, "X-A", kValue},
        {"full road, request field name", [](Client&) {}, [&](Client& h) { return full(h, "X A", "1"); }, "X A",
         "A header field name is not a token"},
    };
    size_t before = peer().requests().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client h;
        c.set(h);
        EXPECT_FALSE(c.send(h));
        std::string err = h.err();
        EXPECT_NE(err.find(c.logged), std::string::npos) << err;
        EXPECT_NE(err.find(std::string("fieldName: ") + c.field), std::string::npos) << err;
    }
    EXPECT_FALSE(injected());
    EXPECT_EQ(peer().requests().size(), before);

    // What was set reads back whole, and once mended the request goes out
    // with the value on its line.
    Client h;
    X n("X-A"), bad("1\r\nX-Evil: 1"), good("1 X-Evil: 1"), u(peer().url("/echo?mark=mended"));
    h->SetRequestHeader(n, bad);
    XString got;
    ASSERT_TRUE(h->GetRequestHeader(n, got));
    EXPECT_EQ(str(got), "1\r\nX-Evil: 1");
    h->SetRequestHeader(n, good);
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    auto sent = peer().waitFor(" /echo?mark=mended");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].field("X-A"), "1 X-Evil: 1");
    EXPECT_FALSE(injected());
}

TEST_F(HeaderInjection, XmlFormKeepsNoFieldThatCouldNotBeSent)
{
    // The XML form carries the fields as header text, where a line break of
    // a value would read back as a field of its own: ToXml fails, and so
    // does the hand-over of a request to the background thread.
    Request req;
    X p("/echo?mark=bg"), n("X-A"), v("1\r\nX-Evil: 1");
    req->put_Path(p);
    req->AddHeader(n, v);
    XString xml;
    EXPECT_FALSE(req->ToXml(xml));
    EXPECT_TRUE(xml.isEmpty());
    XString e;
    req->get_LastErrorText(e);
    EXPECT_NE(str(e).find("fieldName: X-A"), std::string::npos) << str(e);

    size_t before = peer().requests().size();
    Client h;
    h->put_UseBgThread(true);
    X domain("127.0.0.1");
    Resp r(h->SynchronousRequest(domain, peer().port(), false, *req, nullptr));
    EXPECT_FALSE(r);
    EXPECT_FALSE(h->get_BgTaskRunning());
    std::string err = h.err();
    EXPECT_NE(err.find("A header field value holds a CR, LF or NUL character"), std::string::npos) << err;
    EXPECT_EQ(peer().requests().size(), before);

    // Mended, the request goes through the XML form whole.
    X good("1 X-Evil: 1");
    req->AddHeader(n, good);
    ASSERT_TRUE(req->ToXml(xml));
    Request back;
    ASSERT_TRUE(back->FromXml(xml));
    EXPECT_EQ(back->get_NumHeaderFields(), 1);
}

// The XML form writes the header text as quoted-printable, where 0xFF and
// then "FFFF" would spell "=FFFFFF", an escape the reader takes as one
// sign-extended byte: the text must read back as the fields that were set,
// and the background thread, which gets the request in that form, must
// send them as the calling thread does.
TEST_F(HeaderInjection, XmlFormReadsBackTheHeaderTextItHolds)
{
    struct Case {
        const char* name;
        const char* field;
        const char* value;
    } cases[] = {
        {"a value read back as a line break", "2", "\xFF" "FFFFUa:"},
        {"a value read back as a second field", "X-T", "\xFF" "FFFFUaX-Injected: yes"},
        {"hexadecimal digits after the Fs", "X-D", "\xFF" "FFFFE9"},
        {"Fs after a mark of their own", "X-F", "\xFF" "F\xFF" "FF\xFF" "FFF\xFF" "FFFF"},
        {"UTF-8 text", "X-U", "\xE6\x97\xA5\xE6\x9C\xAC FFFF"},
    };
    int mark = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Request req;
        X n(c.field), v(c.value);
        req->AddHeader(n, v);
        XString xml;
        ASSERT_TRUE(req->ToXml(xml));
        Request back;
        ASSERT_TRUE(back->FromXml(xml));
        ASSERT_EQ(back->get_NumHeaderFields(), 1) << str(xml);
        XString name;
        EXPECT_TRUE(back->GetHeaderName(0, name));
        EXPECT_EQ(str(name), c.field);

        for (bool bg : {false, true}) {
            SCOPED_TRACE(bg ? "background thread" : "calling thread");
            std::string path = "/echo?mark=xmlform" + std::to_string(++mark);
            X p(path);
            req->put_Path(p);
            Client h;
            h->put_UseBgThread(bg);
            X domain("127.0.0.1");
            Resp r(h->SynchronousRequest(domain, peer().port(), false, *req, nullptr));
            if (bg) {
                EXPECT_FALSE(r) << "the answer is the background task's";
                ASSERT_TRUE(waitBg(h));
                EXPECT_TRUE(h->get_BgTaskSuccess()) << bgErr(h);
            } else {
                EXPECT_TRUE(r) << h.err();
            }
            auto sent = peer().waitFor(" " + path);
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].field(c.field), c.value);
            EXPECT_FALSE(sent[0].has("\nX-Injected:")) << sent[0].raw;
        }
    }
}

TEST_F(HeaderInjection, NoConnectLineCarriesABrokenHost)
{
    // The tunnel's request names the host in its request line and its Host
    // field: a host that is not one word sends no CONNECT at all, whichever
    // road asked for it.
    size_t before = peer().requests().size();
    for (const char* host : {"a.test\r\nX-Evil: 1", "a.test\tb", "a.test b", "a.test\x7f"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(host)));
        Client h;
        h.viaProxy(peer().port());
        RecordingLog log;
        VornSocket sock;
        SocketParams sp(nullptr);
        EXPECT_FALSE(HttpProxyClient::httpProxyConnect(true, sock, host, 443, 3000, *h, sp, log));
        EXPECT_NE(log.text.find("no CONNECT is sent"), std::string::npos) << log.text;

        // Through the client: an https URL or a domain argument.
        X u(std::string("https://") + host + "/x");
        XString out;
        EXPECT_FALSE(h->QuickGetStr(u, out, nullptr));
        Request req;
        X domain(host);
        Resp r(h->SynchronousRequest(domain, 443, true, *req, nullptr));
        EXPECT_FALSE(r);
    }
    EXPECT_EQ(peer().requests().size(), before);
}

TEST_F(HeaderInjection, FullRoadRefusesBrokenLines)
{
    struct Case {
        const char* name;
        std::function<void(Request&)> set;
        const char* logged;
    } cases[] = {
        {"CR LF in the path",
         [](Request& r) {
             X p("/echo\r\nX-Evil: 1");
             r->put_Path(p);
         },
         kRefused},
        {"CR LF in the verb",
         [](Request& r) {
             X v("GET /echo HTTP/1.1\r\nX-Evil: 1\r\n\r\nGET");
             r->put_HttpVerb(v);
         },
         "The HTTP verb is not a token"},
        {"CR LF in the HTTP version",
         [](Request& r) {
             X v("1.1\r\nX-Evil: 1");
             r->put_HttpVersion(v);
         },
         kRefused},
        {"CR LF in a header name",
         [](Request& r) {
             X n("X-A\r\nX-Evil"), v("1");
             r->AddHeader(n, v);
         },
         "A header field name is not a token"},
        {"CR LF in the Host value",
         [](Request& r) {
             X n("Host"), v("127.0.0.1\r\nX-Evil: 1");
             r->AddHeader(n, v);
         },
         kRefused},
        {"CR LF in the Content-Type",
         [](Request& r) {
             X t("text/plain\r\nX-Evil: 1");
             r->UsePost();
             r->put_ContentType(t);
             DataBuffer body;
             body.appendStr("x");
             r->LoadBodyFromBytes(body);
         },
         kRefused},
        {"a query parameter sent unencoded",
         [](Request& r) {
             // A content type other than url-encoded sends the items raw in
             // the query of a GET.
             X t("text/plain"), n("a"), v("1 HTTP/1.1\r\nX-Evil: 1");
             r->put_ContentType(t);
             r->AddParam(n, v);
         },
         kRefused},
        {"CR LF in an upload's file name",
         [](Request& r) {
             X n("file"), f("a.txt\"\r\nX-Evil: 1");
             DataBuffer b;
             b.appendStr("content");
             r->UsePostMultipartForm();
             r->AddBytesForUpload(n, f, b);
         },
         kRefused},
        {"CR LF in an upload's item name",
         [](Request& r) {
             X n("file\r\nX-Evil: 1"), f("a.txt");
             DataBuffer b;
             b.appendStr("content");
             r->UsePostMultipartForm();
             r->AddBytesForUpload(n, f, b);
         },
         kRefused},
    };
    size_t before = peer().requests().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client h;
        Request req;
        X p("/echo");
        req->put_Path(p);
        c.set(req);
        X domain("127.0.0.1");
        Resp r(h->SynchronousRequest(domain, peer().port(), false, *req, nullptr));
        EXPECT_FALSE(r);
        EXPECT_NE(h.err().find(c.logged), std::string::npos) << h.err();
    }
    EXPECT_FALSE(injected());
    EXPECT_EQ(peer().requests().size(), before);
}

TEST_F(HeaderInjection, EncodedTextGoesOutEncoded)
{
    // OAuth parameters are percent-encoded into the Authorization value, and
    // a quote in an upload's file name is written %22: the request is sent,
    // its lines intact.
    Client h;
    X key("key\r\nX-Evil: 1"), secret("s");
    h->put_OAuth1(true);
    h->put_OAuthConsumerKey(key);
    h->put_OAuthConsumerSecret(secret);
    X u(peer().url("/echo?mark=oauth"));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    EXPECT_NE(str(out).find("oauth_consumer_key=\"key%0D%0AX-Evil%3A%201\""), std::string::npos) << str(out);

    Client up;
    Request req;
    X p("/echo"), n("file"), f("my \"quoted\" name.txt");
    req->put_Path(p);
    req->UsePostMultipartForm();
    DataBuffer b;
    b.appendStr("content");
    req->AddBytesForUpload(n, f, b);
    X domain("127.0.0.1");
    Resp r(up->SynchronousRequest(domain, peer().port(), false, *req, nullptr));
    ASSERT_TRUE(r) << up.err();
    EXPECT_EQ(r->get_StatusCode(), 200);
    EXPECT_FALSE(injected());
}

TEST_F(HeaderInjection, UrlBlanksAndControlsTravelEscaped)
{
    // A blank, control byte or DEL the URL parser lets through is written
    // %XX in the request line, on the quick and the full road alike; an
    // escape already in the URL is sent as it is.
    struct Case {
        const char* name;
        std::string path;  // as the caller writes it
        std::string sent;  // as the request line carries it
    } cases[] = {
        {"tab in the path", "/u/a\tb", "/u/a%09b"},
        {"0x01 in the path", "/u/a\x01" "b", "/u/a%01b"},
        {"DEL in the path", "/u/a\x7f" "b", "/u/a%7Fb"},
        {"blank in the path", "/u/a b", "/u/a%20b"},
        {"tab and 0x1F in the query", "/u/q?x=\t&y=\x1f", "/u/q?x=%09&y=%1F"},
        {"escapes kept", "/u/%41%2f%25?x=%09", "/u/%41%2f%25?x=%09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client h;
        X u(peer().url(c.path + (c.path.find('?') == std::string::npos ? "?mark=quick" : "&mark=quick")));
        // The peer knows no such path: the answer is 404, the request line
        // is what counts.
        XString out;
        h->QuickGetStr(u, out, nullptr);
        std::string line = "GET " + c.sent + (c.path.find('?') == std::string::npos ? "?" : "&") + "mark=quick HTTP/1.1";
        EXPECT_EQ(peer().waitFor(line).size(), 1u) << line;

        Request req;
        X p(c.path + (c.path.find('?') == std::string::npos ? "?mark=full" : "&mark=full"));
        req->put_Path(p);
        X domain("127.0.0.1");
        Resp r(h->SynchronousRequest(domain, peer().port(), false, *req, nullptr));
        EXPECT_TRUE(r) << h.err();
        line = "GET " + c.sent + (c.path.find('?') == std::string::npos ? "?" : "&") + "mark=full HTTP/1.1";
        EXPECT_EQ(peer().waitFor(line).size(), 1u) << line;
    }

    // A blank or control byte in the host part would be cut at its escape
    // and the request sent elsewhere: refused.
    size_t before = peer().requests().size();
    for (const char* url : {"http://127.0.0.1\t.test/x", "http://127.0.0.1 .test/x", "http://us\x01er@127.0.0.1/x"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(url)));
        Client h;
        X u(url);
        XString out;
        EXPECT_FALSE(h->QuickGetStr(u, out, nullptr));
        EXPECT_NE(h.err().find("The host part of the URL holds a blank or a control character."), std::string::npos)
            << h.err();
    }
    EXPECT_EQ(peer().requests().size(), before);
}

// nginx reads the escaped bytes back: a file whose name holds them is
// served (a raw byte would get 400, a double escape 404).
class UrlBytesNginx : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_nginx = new NginxServer();
        if (!haveNginx() || !s_nginx->start()) {
            delete s_nginx;
            s_nginx = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_nginx;
        s_nginx = nullptr;
    }
    void SetUp() override
    {
        if (!s_nginx)
            GTEST_SKIP() << "nginx is not installed";
    }
    static inline NginxServer* s_nginx = nullptr;
};

TEST_F(UrlBytesNginx, NamesWithBlanksAndControlsAreServed)
{
    struct Case {
        const char* name;
        std::string file;  // the name on disk, as the caller writes it in the URL
        std::string url;   // the URL's path, when it differs
    } cases[] = {
        {"tab", "a\tb.txt", ""},
        {"0x01", "a\x01" "b.txt", ""},
        {"DEL", "a\x7f" "b.txt", ""},
        {"blank", "a b.txt", ""},
        {"escape kept", "A.txt", "%41.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content = std::string("served ") + c.name;
        writeFile(s_nginx->www() + "/" + c.file, content);
        std::string path = "/" + (c.url.empty() ? c.file : c.url);
        Client h;
        X u(s_nginx->url(path));
        XString out;
        EXPECT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
        EXPECT_EQ(str(out), content);
        EXPECT_EQ(h->get_LastStatus(), 200);

        Request req;
        X p(path);
        req->put_Path(p);
        X domain("127.0.0.1");
        Resp r(h->SynchronousRequest(domain, s_nginx->port(), false, *req, nullptr));
        ASSERT_TRUE(r) << h.err();
        EXPECT_EQ(r->get_StatusCode(), 200);
    }
}

TEST(HeaderInjectionForged, NulAndBareLineEndsInEveryPiece)
{
    // Text carrying a NUL cannot come through the public faces (they take
    // C strings); forged into the request model it is refused all the same.
    LogNull log;
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {{"plain", "/a/b?c=d", true},      {"NUL", std::string("/a\0b", 4), false},
                 {"CR", "/a\rb", false},          {"LF", "/a\nb", false},
                 {"CR LF", "/a\r\nX-Evil: 1", false}, {"tab", "/a\tb", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HttpRequestBuilder::checkHeaderText("path", c.text.data(), (unsigned)c.text.size(), log), c.ok);
        Client h;
        HttpRequest req;
        req.m_path.clear();
        req.m_path.appendN(c.text.data(), (unsigned)c.text.size());
        StringBuffer start, target, header;
        EXPECT_EQ(req.generateRequest(false, "h", 80, false, nullptr, h->m_control, *h, start, target, header, log,
                                      nullptr),
                  c.ok);
        req.m_path.setString("/");
        req.m_hostValue.clear();
        req.m_hostValue.appendN(c.text.data(), (unsigned)c.text.size());
        EXPECT_EQ(req.generateRequest(false, "h", 80, false, nullptr, h->m_control, *h, start, target, header, log,
                                      nullptr),
                  c.ok);
    }
    // Field names are tokens.
    for (const char* bad : {"", "X A", "X:A", "X\rA", "(X)", "X\"A"})
        EXPECT_FALSE(HttpRequestBuilder::isToken(bad, (unsigned)std::strlen(bad))) << bad;
    for (const char* good : {"X-A", "x_a.b~c", "!#$%&'*+-.^_`|~09AZaz"})
        EXPECT_TRUE(HttpRequestBuilder::isToken(good, (unsigned)std::strlen(good))) << good;
}

}  // namespace
