// Form data as readers take it apart: python's urllib.parse gives back
// exactly the caller's name/value pairs from the query or the url-encoded
// body, and python's email parser finds exactly the caller's parts in a
// multipart/form-data body, whatever boundary the caller chose; text that
// cannot be sent as one value is refused and nothing is sent.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ClientTestSupport.h"
#include "RecordPeer.h"

namespace {

using namespace vorn_test;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Sends form data to the recording peer and judges the raw request that arrives there, not what
// the client reports. Each test fills a Request, sends it with a Client and fetches the record by
// a path that is unique to the case. The two round-trip tests gather one row per case and give all
// rows to a python script after the loop, so row r of the answer belongs to case r. The two
// refusal tests compare the size of the peer's request log before and after, because that log
// keeps growing while the suite runs.
class FormEncoding : public RecordPeerSuite<FormEncoding> {};

// The pairs as urllib.parse.parse_qsl reads the text (first cell).
const char kParseQsl[] = R"(
import sys, urllib.parse
out = []
for row in read_table(sys.argv[1]):
    pairs = urllib.parse.parse_qsl(row[0], keep_blank_values=True, strict_parsing=False, encoding='utf-8',
                                   errors='strict')
    out.append([c for p in pairs for c in p])
write_table(out)
)";

// The same twelve pairs travel by three roads. Names and values hold the characters that have a
// meaning in a query ('&', '=', '+', '%', '#'), so one left unencoded would come back as a
// different pair or cut the list short.
TEST_F(FormEncoding, ParameterNamesAndValuesComeBackExactly)
{
    // Every name and value percent-encoded alike; a value's bare LF is sent
    // as CR LF, as the form format writes line ends.
    const Pairs pairs = {{"q&role=admin", "v"},     {"a=b", "c=d"},        {"sp ace", "x y"},
                         {"plus+", "1+1"},          {"pct%41", "100%"},    {"hash#", "#frag"},
                         {"semi;colon", "a;b"},     {"caf\xC3\xA9", "\xC3\xBC"}, {"tab\t", "\t"},
                         {"", "empty name"},        {"line\r\nbreak", "l1\r\nl2"}, {"lf", "x\ny"}};
    // The pair with the bare LF must stay last in the list: back() is the one rewritten from
    // "x\ny" to "x\r\ny", so a pair added after it would be altered instead.
    Pairs expected = pairs;
    expected.back().second = "x\r\ny";

    // set runs after the charset and path are in place and before the parameters are added.
    // viaPostUrlEncoded picks the client call, and inQuery says whether the pairs are read from
    // the request line or from the body.
    struct Road {
        const char* name;
        std::function<void(Request&)> set;
        bool viaPostUrlEncoded;
        bool inQuery;
    } roads[] = {
        {"query of a GET", [](Request&) {}, false, true},
        {"url-encoded body of a POST", [](Request& r) { r->UsePost(); }, false, false},
        {"PostUrlEncoded", [](Request&) {}, true, false},
    };
    pyscript::Table rows;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Client h;
        Request req;
        // The offset in roads gives /echo/qs0, /echo/qs1 and /echo/qs2, so each road finds exactly
        // its own request in the shared log.
        std::string path = "/echo/qs" + std::to_string(&road - roads);
        X cs("utf-8"), p(path);
        req->put_Charset(cs);
        req->put_Path(p);
        road.set(req);
        for (const auto& kv : pairs) {
            X n(kv.first), v(kv.second);
            req->AddParam(n, v);
        }
        if (road.viaPostUrlEncoded) {
            X u(peer().url(path));
            Resp r(h->PostUrlEncoded(u, *req, nullptr));
            ASSERT_TRUE(r) << h.err();
        } else {
            X domain("127.0.0.1");
            Resp r(h->SynchronousRequest(domain, peer().port(), false, *req, nullptr));
            ASSERT_TRUE(r) << h.err();
        }
        auto got = peer().waitFor(" " + path);
        ASSERT_EQ(got.size(), 1u);
        std::string line = got[0].line();
        // In "GET /echo/qs0?a=b HTTP/1.1" q is 13 and end is 17, so the 3 characters from 14 on
        // are the query "a=b". The search for the blank runs from the right because the first
        // blank follows the verb.
        size_t q = line.find('?'), end = line.rfind(' ');
        // Without a '?' q is npos and q + 1 wraps to 0, so substr does not throw and the assertion
        // below gets to report the line.
        rows.push_back({road.inQuery ? line.substr(q + 1, end - q - 1) : got[0].body});
        if (road.inQuery)
            ASSERT_NE(q, std::string::npos) << line;
        else
            EXPECT_EQ(got[0].field("Content-Type"), "application/x-www-form-urlencoded") << got[0].raw;
    }
    pyscript::Table parsed = pyJudge(m_dir, "parse_qsl", kParseQsl, rows);
    ASSERT_EQ(parsed.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(roads[r].name);
        Pairs got;
        // The script flattens each pair into two neighbouring cells, name then value, so twelve
        // pairs are 24 cells. The comparison below is by order as well as by content.
        for (size_t i = 0; i + 1 < parsed[r].size(); i += 2)
            got.emplace_back(parsed[r][i], parsed[r][i + 1]);
        EXPECT_EQ(got, expected) << rows[r][0];
    }
}

// One parameter per case. "x&role=admin" as the value of a would read back as a=x and role=admin,
// hence the refusal. A '#' ends a query but means nothing in a body, so the same pair a=x#y is
// refused in the first and sent in the second.
TEST_F(FormEncoding, UnencodedPairsThatWouldChangeAreRefused)
{
    // A content type other than url-encoded asks for the pairs as they are:
    // they go out unchanged, or not at all when their text would make
    // another pair (or end the query).
    struct Case {
        const char* name;
        bool post;
        const char* param;
        const char* value;
        bool sent;
    } cases[] = {
        {"query: plain", false, "a", "pre%2Fencoded", true},
        {"query: '&' in a name", false, "a&role", "v", false},
        {"query: '=' in a name", false, "a=b", "v", false},
        {"query: '&' in a value", false, "a", "x&role=admin", false},
        {"query: '#' in a value", false, "a", "x#y", false},
        {"body: '#' in a value", true, "a", "x#y", true},
        {"body: '&' in a value", true, "a", "x&role=admin", false},
        {"body: '=' in a name", true, "a=b", "v", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken anew for each case, since the cases that are sent add to the log.
        size_t before = peer().requests().size();
        Client h;
        Request req;
        X t("text/plain"), n(c.param), v(c.value), p(std::string("/echo/raw") + std::to_string(&c - cases));
        req->put_Path(p);
        if (c.post)
            req->UsePost();
        req->put_ContentType(t);
        req->AddParam(n, v);
        X domain("127.0.0.1");
        Resp r(h->SynchronousRequest(domain, peer().port(), false, *req, nullptr));
        std::string err = h.err();
        EXPECT_EQ((bool)r, c.sent) << err;
        if (!c.sent) {
            // The name is logged quoted-printable: '=' as "=3D".
            std::string qp = c.param;
            // Replacing the first '=' is enough while no name in the table holds two: "a=b"
            // becomes "a=3Db".
            if (qp.find('=') != std::string::npos)
                qp.replace(qp.find('='), 1, "=3D");
            EXPECT_NE(err.find("would split the name=value pairs"), std::string::npos) << err;
            EXPECT_NE(err.find("paramName: " + qp), std::string::npos) << err;
            EXPECT_EQ(peer().requests().size(), before);
            continue;
        }
        auto got = peer().waitFor(std::string(" /echo/raw") + std::to_string(&c - cases));
        ASSERT_EQ(got.size(), 1u);
        // The query check includes the '?' before the pair and the " HTTP/1.1" after it, so the
        // pair must be the whole query. For the plain case it also shows that %2F was not encoded
        // again to %252F.
        std::string pair = std::string(c.param) + "=" + c.value;
        if (c.post)
            EXPECT_EQ(got[0].body, pair);
        else
            EXPECT_NE(got[0].line().find("?" + pair + " HTTP/1.1"), std::string::npos) << got[0].line();
    }
}

// The parts python's email parser finds in a multipart body: per part its
// form name, file name and content. Input row: Content-Type value, body.
const char kParts[] = R"(
import sys, email.parser, email.policy
out = []
for row in read_table_bytes(sys.argv[1]):
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b'Content-Type: ' + row[0] + b'\r\nMIME-Version: 1.0\r\n\r\n' + row[1])
    cells = []
    for part in msg.iter_parts():
        cells += [part.get_param('name', header='content-disposition') or '',
                  part.get_filename() or '', part.get_payload(decode=True).decode('utf-8')]
    out.append(cells)
write_table(out)
)";

// A cell is one leading character followed by hex digits, which c[1:] drops: 6162 after it gives
// the bytes "ab". The [:-1] discards the empty string behind the last line end, and an empty line
// is a row without cells.
const char kBytesCodec[] = R"(
def read_table_bytes(path):
    rows = []
    for line in open(path, encoding='ascii').read().split('\n')[:-1]:
        rows.append([bytes.fromhex(c[1:]) for c in line.split(' ')] if line else [])
    return rows
)";

TEST_F(FormEncoding, CallerBoundaryNeverSplitsAPart)
{
    // The injected text ends the part at a line of the delimiter and opens a
    // field of its own; a body that holds it gets another boundary.
    const std::string boundary = "XYZ";
    // Under the boundary XYZ this would read as a part holding "a", then a part named role holding
    // "admin", then the closing delimiter.
    const std::string forged = "a\r\n--XYZ\r\nContent-Disposition: form-data; name=\"role\"\r\n\r\nadmin\r\n--XYZ--";
    std::string bigFile(40000, 'f');
    // The text replaces as many bytes as it has, so the file stays 40000 long. Its "--XYZ" starts
    // at 19995 + 3 = 19998, which puts "--" at the end of the first 20000 bytes and "XYZ" at the
    // start of the next.
    bigFile.replace(19995, forged.size(), forged);  // across the sender's 20000-byte reads
    writeFile(m_dir + "/big.bin", bigFile);
    writeFile(m_dir + "/clean.bin", "clean file");

    // An empty file makes the part a plain parameter. Otherwise onDisk chooses between a file of
    // that name in m_dir and bytes handed over in memory; content is in each case what the parser
    // must find.
    struct Part {
        std::string name, file, content;
        bool onDisk;
    };
    struct Case {
        const char* name;
        std::string boundary;
        std::vector<Part> parts;
        // False also for boundary "XY" with the content "--XYZ": a line that merely begins with
        // the delimiter already counts as a collision.
        bool kept;  // the caller's boundary is the one sent
    } cases[] = {
        {"no collision", boundary, {{"a", "", "plain", false}, {"f", "clean.bin", "clean file", true}}, true},
        {"in a text parameter", boundary, {{"a", "", forged, false}}, false},
        {"in uploaded bytes", boundary, {{"a", "", "x", false}, {"f", "up.txt", forged, false}}, false},
        {"in a file, across reads", boundary, {{"f", "big.bin", bigFile, true}}, false},
        {"prefix of a longer line", "XY", {{"a", "", "--XYZ", false}}, false},
        {"blank and '?' (quoted)", "a b?c", {{"a", "", "one", false}, {"b", "", "two", false}}, true},
    };
    pyscript::Table rows;
    std::vector<std::string> sentBoundaries;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client h;
        Request req;
        X p(std::string("/echo/mp") + std::to_string(&c - cases)), b(c.boundary), cs("utf-8");
        req->put_Path(p);
        req->UsePostMultipartForm();
        req->put_Boundary(b);
        req->put_Charset(cs);
        for (const Part& part : c.parts) {
            X n(part.name);
            if (part.file.empty()) {
                X v(part.content);
                req->AddParam(n, v);
            } else if (part.onDisk) {
                X path(m_dir + "/" + part.file);
                ASSERT_TRUE(req->AddFileForUpload(n, path));
            } else {
                X f(part.file);
                DataBuffer bytes;
                bytes.append(part.content.data(), (unsigned)part.content.size());
                ASSERT_TRUE(req->AddBytesForUpload(n, f, bytes));
            }
        }
        X domain("127.0.0.1");
        Resp r(h->SynchronousRequest(domain, peer().port(), false, *req, nullptr));
        ASSERT_TRUE(r) << h.err();
        auto got = peer().waitFor(std::string(" /echo/mp") + std::to_string(&c - cases));
        ASSERT_EQ(got.size(), 1u);
        std::string type = got[0].field("Content-Type");
        rows.push_back({type, got[0].body});
        // A blank or '?' cannot stand in a bare parameter value, so "a b?c" is expected in quotes
        // while XYZ is expected without.
        std::string quoted = c.boundary.find_first_of(" ?") == std::string::npos ? c.boundary
                                                                                   : "\"" + c.boundary + "\"";
        // Checked both ways: a boundary replaced without need fails just as one kept despite a
        // collision.
        EXPECT_EQ(type == "multipart/form-data; boundary=" + quoted, c.kept) << type;
        if (!c.kept) {
            EXPECT_NE(h.err().find("a generated boundary is used"), std::string::npos) << h.err();
        }
        // The announced length has to fit the body with the boundary that was really sent,
        // generated or not.
        EXPECT_EQ(std::to_string(got[0].body.size()), got[0].field("Content-Length"));
    }
    // The codec goes first because kParts calls read_table_bytes, which it defines.
    pyscript::Table parsed = pyJudge(m_dir, "parts", std::string(kBytesCodec) + kParts, rows);
    ASSERT_EQ(parsed.size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE(cases[r].name);
        std::vector<std::string> want;
        // Same cell order as kParts writes: name, file name, content, with an empty file name for
        // a plain parameter.
        for (const Part& part : cases[r].parts)
            want.insert(want.end(), {part.name, part.file, part.content});
        EXPECT_EQ(parsed[r], want);
    }
}

TEST_F(FormEncoding, BoundaryThatIsNoBoundaryIsRefused)
{
    // Posts one small field under the given boundary and tells whether a response came back; the
    // caller keeps the Client so that it can read the log.
    auto post = [&](Client& h, const std::string& boundary, const char* path) {
        Request req;
        X p(path), b(boundary), n("a"), v("1");
        req->put_Path(p);
        req->UsePostMultipartForm();
        req->put_Boundary(b);
        req->AddParam(n, v);
        X domain("127.0.0.1");
        Resp r(h->SynchronousRequest(domain, peer().port(), false, *req, nullptr));
        return (bool)r;
    };
    size_t before = peer().requests().size();
    // A blank inside a boundary is accepted, as "a b?c" in the test above shows; here it is the
    // blank at the end that is refused.
    for (const std::string& b : {std::string("a\"b"), std::string("a;b"), std::string("ends in blank "),
                                 std::string(71, 'x'), std::string("caf\xC3\xA9"), std::string("a\r\nb")}) {
        SCOPED_TRACE(testing::PrintToString(b));
        Client h;
        EXPECT_FALSE(post(h, b, "/echo"));
        EXPECT_NE(h.err().find("The request's Boundary is not a MIME boundary"), std::string::npos) << h.err();
    }
    EXPECT_EQ(peer().requests().size(), before);
    // 70 characters is the longest boundary.
    Client h;
    // With the 71 characters refused above, this pins the limit from both sides. It has to follow
    // the count comparison, because this request does reach the peer.
    EXPECT_TRUE(post(h, std::string(70, 'x'), "/echo/longest")) << h.err();
}

}  // namespace
