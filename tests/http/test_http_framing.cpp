// How the body of an answer is framed and handed over: a response with both
// Content-Length and Transfer-Encoding is read by its transfer coding and
// its connection is closed afterwards (RFC 9112 6.3), on the quick, full
// and download roads; the quick text road keeps a UTF-8 byte-order mark,
// the response object's BodyStr drops it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "RecordPeer.h"
#include "core/api/VnString.h"
#include "http/api/VnHttp.h"

namespace {

using namespace vorn_test;

class Framing : public RecordPeerSuite<Framing> {
protected:
    // The connection that carried the request with the mark.
    int connectionOf(const std::string& mark)
    {
        auto got = peer().waitFor("mark=" + mark + " ");
        return got.size() == 1 ? got[0].connection : -1;
    }
};

TEST_F(Framing, LengthAndTransferCodingTogether)
{
    struct Road {
        const char* name;
        std::function<std::string(Client&, const std::string&, const std::string&)> body;
    } roads[] = {
        {"quick",
         [](Client& h, const std::string& u, const std::string&) {
             X x(u);
             XString out;
             return h->QuickGetStr(x, out, nullptr) ? str(out) : "<failed> " + h.err();
         }},
        {"full",
         [](Client& h, const std::string& u, const std::string&) {
             X x(u), ct("text/plain"), body("payload");
             Resp r(h->PostJson2(x, ct, body, nullptr));
             return r ? r.body() : "<failed> " + h.err();
         }},
        {"download",
         [](Client& h, const std::string& u, const std::string& dir) {
             X x(u), path(dir + "/body.txt");
             return h->Download(x, path, nullptr) ? readText(dir + "/body.txt") : "<failed> " + h.err();
         }},
    };
    struct Answer {
        const char* name;
        const char* query;
    } answers[] = {
        {"chunked with a short length", "cl=3"},
        {"chunked with a length beyond the body", "cl=5000"},
        {"chunked with two differing lengths", "cl=3&cl=7"},
        {"another coding with a length", "te=gzip&cl=11"},
    };
    int n = 0;
    for (const auto& road : roads) {
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(road.name) + " / " + a.name);
            Client h;
            std::string m1 = "f" + std::to_string(++n), m2 = "f" + std::to_string(++n);
            EXPECT_EQ(road.body(h, peer().url("/clte?" + std::string(a.query) + "&mark=" + m1), m_dir), "hello world");
            // What followed the first body on the wire is never taken for
            // the next answer: the next request goes on a new connection.
            EXPECT_EQ(road.body(h, peer().url("/echo?mark=" + m2), m_dir).substr(0, 9), road.name[0] == 'f'
                                                                                            ? "POST /ech"
                                                                                            : "GET /echo");
            EXPECT_NE(connectionOf(m1), connectionOf(m2));
        }
        // A response with a length only keeps its connection.
        Client h;
        std::string m1 = "k" + std::to_string(++n), m2 = "k" + std::to_string(++n);
        road.body(h, peer().url("/echo?mark=" + m1), m_dir);
        road.body(h, peer().url("/echo?mark=" + m2), m_dir);
        EXPECT_EQ(connectionOf(m1), connectionOf(m2)) << road.name;
    }
}

TEST_F(Framing, ByteOrderMarkOfTheQuickTextRoad)
{
    const std::string bom = "\xEF\xBB\xBF";
    Client h;
    X u(peer().url("/bom"));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    EXPECT_EQ(str(out), bom + "caf\xC3\xA9");
    EXPECT_EQ(out.getSizeUtf8(), 8u);

    // The response object's text drops it; its bytes keep it.
    Resp r(h->QuickGetObj(u, nullptr));
    ASSERT_TRUE(r) << h.err();
    EXPECT_EQ(r.body(), "caf\xC3\xA9");
    DataBuffer bytes;
    r->get_Body(bytes);
    EXPECT_EQ(vorn_test::bytes(bytes), bom + "caf\xC3\xA9");

    // The public faces hand the text over as the road gave it.
    VnHttp pub;
    VnString text;
    ASSERT_TRUE(pub.QuickGetStr(peer().url("/bom").c_str(), text)) << pub.lastErrorText();
    EXPECT_EQ(std::string(text.getUtf8()), bom + "caf\xC3\xA9");
}

}  // namespace
