// A response ends where its framing says (RFC 9112 6), and nothing after
// that end is ever read as the next response: one client makes two
// requests to a scripted peer that answers the first with a case (framed
// ambiguously or wrongly, most often followed by a second complete
// response, POISON, in the same write) and the second with MARKER2. The
// second request must get MARKER2: on a new connection where the client
// closed the first, on the kept one where nothing was left. Checked on the
// quick road, with a request object, on the background thread and through
// an HTTP proxy (the peer standing in for one).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "FramingPeer.h"
#include "http/api/VnHttp.h"
#include "http/api/VnHttpRequest.h"
#include "http/api/VnHttpResponse.h"

namespace {

using namespace vorn_test;

const std::string P = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nPOISON";
// gzip of "hello" (RFC 1952, no name, mtime 0).
const std::string kGzipHello = FramingPeer::unhex("1f8b0800000000000203cb48cdc9c9070086a6103605000000");

std::string chunk(const std::string& data)
{
    char size[16];
    std::snprintf(size, sizeof size, "%zx", data.size());
    return std::string(size) + "\r\n" + data + "\r\n";
}

struct Case {
    const char* name;
    const char* verb;   // GET, HEAD or POST (the two last on the request-object roads)
    std::string bytes;  // what the peer writes for the first request
    const char* after;  // keep, close, early (POST), idle (POISON later)
    bool ok;            // the first call succeeds
    const char* body;   // its body when it does
    bool reuse;         // the second request goes on the first one's connection
    const char* logged; // a line the failure leaves in the log, or ""
};

std::vector<Case> cases()
{
    const std::string ok5 = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello";
    std::string hints;
    for (int i = 0; i < 12; ++i)
        hints += "HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n";
    return {
        {"a plain response keeps its connection", "GET", ok5, "keep", true, "hello", true, ""},
        {"a body longer than its Content-Length", "GET", ok5 + P, "keep", true, "hello", false, "excessBytes"},
        {"an early answer to a large POST", "POST", ok5 + P, "early", true, "hello", false, "excessBytes"},
        {"HEAD answered with a length", "HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 70\r\n\r\n" + P, "keep", true,
         "", false, "excessBytes"},
        {"a 204 with a body", "GET", "HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\nhello" + P, "keep", true,
         "", false, "excessBytes"},
        {"a 304 with a body", "GET", "HTTP/1.1 304 Not Modified\r\nContent-Length: 5\r\n\r\nhello" + P, "keep",
         true, "", false, "excessBytes"},
        {"a chunked 204", "GET", "HTTP/1.1 204 No Content\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk("hello") +
         "0\r\n\r\n" + P, "keep", true, "", false, "excessBytes"},
        {"POISON arriving on the idle connection", "GET", ok5, "idle", true, "hello", false, ""},
        // Read until the server closes (RFC 9112 6.3): the body is POISON,
        // and the redirect is followed on a new connection.
        {"a redirect without a length", "GET", "HTTP/1.1 302 Found\r\nLocation: /2?redirected=1\r\n\r\n" + P,
         "close", true, "MARKER2", false, ""},
        {"two interim answers", "GET", "HTTP/1.1 103 Early Hints\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n" + ok5, "keep",
         true, "hello", true, ""},
        {"twelve 103 before the 200", "GET", hints + ok5, "keep", false, "", false, "maxInterimResponses"},
        {"a 103 and then nothing", "GET", "HTTP/1.1 103 Early Hints\r\n\r\n", "close", false, "", false, ""},
        {"a 101 nobody asked for", "GET", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\nConnection: Upgrade\r\n\r\n" + P,
         "keep", false, "", false, "switched protocols"},
        // The connection options alone decide: nothing follows the body.
        {"HTTP/1.0 without keep-alive", "GET", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello", "keep", true,
         "hello", false, ""},
        {"HTTP/1.0 with keep-alive", "GET", "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 5\r\n\r\nhello",
         "keep", true, "hello", true, ""},
        {"close in a list of options", "GET",
         "HTTP/1.1 200 OK\r\nConnection: keep-alive, close\r\nContent-Length: 5\r\n\r\nhello", "keep", true, "hello",
         false, ""},
        {"chunk size 0x5", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x5\r\nhello\r\n0\r\n\r\n" + P,
         "keep", false, "", false, "chunkSizeLine"},
        {"chunk size 5zz", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5zz\r\nhello\r\n0\r\n\r\n" + P,
         "keep", false, "", false, "chunkSizeLine"},
        {"a chunk extension", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5 ;name=\"v\"\r\nhello\r\n0\r\n\r\n", "keep", true,
         "hello", true, ""},
        {"status +200", "GET", "HTTP/1.1 +200 OK\r\nContent-Length: 5\r\n\r\nhello" + P, "keep", false, "", false,
         "Not an HTTP/x.y status line."},
        {"protocol HTTPX/9", "GET", "HTTPX/9 200 OK\r\nContent-Length: 5\r\n\r\nhello" + P, "keep", false, "", false,
         "Not an HTTP/x.y status line."},
        // Transfer-Encoding overrides Content-Length; gzip before chunked is
        // undone.
        {"gzip, chunked with a length", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 5\r\n\r\n" + chunk(kGzipHello) +
             "0\r\n\r\n" + P,
         "keep", true, "hello", false, ""},
        {"a coding this client does not decode", "GET",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: br, chunked\r\n\r\n" + chunk("hello") + "0\r\n\r\n" + P, "keep", false,
         "", false, "transferCoding"},
        {"a final coding other than chunked", "GET", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n" + kGzipHello,
         "close", true, "hello", false, ""},
        {"a NUL in a field", "GET",
         std::string("HTTP/1.1 200 OK\r\nX-A: a\0b\r\nContent-Length: 5\r\n\r\nhello", 52) + P, "keep", false, "",
         false, "NUL"},
    };
}

struct Outcome {
    bool ok = false;
    std::string body;
    std::string log;
};

struct Road {
    const char* name;
    bool requestObject;  // the road takes HEAD and POST
    bool background;
    bool viaProxy;
};

class ResponseFraming : public FramingPeerSuite<ResponseFraming> {
protected:
    static Outcome call(Client& h, const Road& road, const char* verb, const std::string& target,
                        const std::string& body)
    {
        Outcome o;
        if (road.viaProxy)
            h.viaProxy(s_peer->port());
        h->put_UseBgThread(road.background);
        if (!road.requestObject) {
            X u(s_peer->origin() + target);
            XString out;
            bool started = h->QuickGetStr(u, out, nullptr);
            if (road.background) {
                EXPECT_TRUE(started && waitBg(h)) << bgErr(h);
                o.ok = h->get_BgTaskSuccess();
                h->get_BgResultString(out);
                o.log = bgErr(h);
            } else {
                o.ok = started;
                o.log = h.err();
            }
            o.body = str(out);
            return o;
        }
        Request req;
        X v(verb), path(target), domain("127.0.0.1");
        req->put_HttpVerb(v);
        req->put_Path(path);
        if (!body.empty()) {
            X text(body), cs("utf-8"), ct("text/plain");
            req->LoadBodyFromString(text, cs);
            req->put_ContentType(ct);
        }
        ClsHttpResponse* r = h->SynchronousRequest(domain, s_peer->port(), false, *req, nullptr);
        if (road.background) {
            EXPECT_EQ(r, nullptr);
            EXPECT_TRUE(waitBg(h)) << bgErr(h);
            r = h->BgResponseObject();
            o.log = bgErr(h);
        } else {
            o.log = h.err();
        }
        Resp resp(r);
        o.ok = resp && resp->get_StatusCode() >= 200;
        if (resp)
            o.body = resp.body();
        return o;
    }
};

TEST_F(ResponseFraming, LeftoverBytesAreNeverTheNextResponse)
{
    const Road roads[] = {
        {"quick", false, false, false},
        {"request object", true, false, false},
        {"background quick", false, true, false},
        {"background request object", true, true, false},
        {"quick through a proxy", false, false, true},
        {"request object through a proxy", true, false, true},
    };
    const std::string largeBody(256 * 1024, 'b');
    int n = 0;
    for (const Road& road : roads) {
        for (const Case& c : cases()) {
            if (!road.requestObject && std::string(c.verb) != "GET")
                continue;
            SCOPED_TRACE(std::string(road.name) + " / " + c.name);
            Client h;
            std::string m1 = "f" + std::to_string(++n), m2 = "f" + std::to_string(++n);
            std::string after = std::string(c.after) == "idle" ? "keep" : c.after;
            std::string first = "/1?mark=" + m1 + "&after=" + after + "&r=" + FramingPeer::hex(c.bytes);
            Outcome o = call(h, road, c.verb, first, std::string(c.verb) == "POST" ? largeBody : "");
            EXPECT_EQ(o.ok, c.ok) << o.log;
            if (c.ok && o.ok) {
                EXPECT_EQ(o.body, c.body);
            }
            if (*c.logged) {
                EXPECT_NE(o.log.find(c.logged), std::string::npos) << o.log;
            }
            if (std::string(c.after) == "idle") {
                ASSERT_TRUE(s_peer->poke(m1));
            }

            Outcome second = call(h, road, "GET", "/2?mark=" + m2 + "&", "");
            EXPECT_TRUE(second.ok) << second.log;
            EXPECT_EQ(second.body, "MARKER2");
            int c1 = s_peer->connectionOf(m1), c2 = s_peer->connectionOf(m2);
            ASSERT_GT(c1, 0);
            ASSERT_GT(c2, 0);
            if (c.reuse)
                EXPECT_EQ(c1, c2);
            else
                EXPECT_NE(c1, c2) << second.log;
        }
    }
}

// The public faces, as an application holds them: VnHttp with a
// VnHttpRequest, the first answer carrying POISON after its body.
TEST_F(ResponseFraming, PublicFacesWithARequestObject)
{
    VnHttp http;
    VnHttpRequest req;
    std::string target = "/1?mark=pub1&r=" + FramingPeer::hex("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello" + P);
    req.put_HttpVerb("GET");
    req.put_Path(target.c_str());
    VnHttpResponse* r = http.SynchronousRequest("127.0.0.1", s_peer->port(), false, req);
    ASSERT_NE(r, nullptr) << http.lastErrorText();
    EXPECT_STREQ(r->bodyStr(), "hello");
    delete r;
    req.put_Path("/2?mark=pub2&");
    r = http.SynchronousRequest("127.0.0.1", s_peer->port(), false, req);
    ASSERT_NE(r, nullptr) << http.lastErrorText();
    EXPECT_STREQ(r->bodyStr(), "MARKER2");
    delete r;
    EXPECT_NE(s_peer->connectionOf("pub1"), s_peer->connectionOf("pub2"));
}

}  // namespace
