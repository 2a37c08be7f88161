// The upload client against python's http.server, which reads each upload
// back field by field with python's email parser; and the request written
// to memory, checked byte for byte and by the same parser.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

#include "VnByteData.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnUpload.h"
#include "VnUploadW.h"
#include "WebTestSupport.h"

using namespace web_test;

namespace {

// The first half of these tests posts forms with VnUpload to a python peer, which answers with a
// description of the request it parsed; bodyOf takes that answer from the client and parseAnswer
// splits it into request line, headers and parts. The second half needs no server for its checks:
// UploadToMemory writes the same kind of request into a buffer, which is compared as text or
// handed to python's email parser. The UploadPeer fixture gives each test its own peer, directory
// and client. Parameters and settings stay on a client between uploads, and several tests rely on
// that.
std::string bodyOf(VnUpload& up)
{
    VnByteData b;
    up.get_ResponseBody(b);
    return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize());
}

// As 7 is odd, the first 256 bytes hold each byte value once, among them zero, CR and LF. The i >>
// 8 term shifts the pattern in each later block: byte 0 is 0 while byte 256 is (1792 + 1) & 0xFF =
// 1, so a block lost or sent twice shows up in the comparison.
std::string binaryBytes(size_t n)
{
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s.push_back((char)((i * 7 + (i >> 8)) & 0xFF));
    return s;
}

// The peer is started anew for each test, so no state of it passes from one test to the next.
class UploadPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = vorntest::makeTempDir("upload");
        m_port = startFormPeer(m_server, m_dir);
        // Without a port the test cannot go on; the peer's own output is shown as the reason.
        ASSERT_GT(m_port, 0) << m_server.output();
        m_up.put_Hostname("127.0.0.1");
        m_up.put_Port(m_port);
        m_up.put_IdleTimeoutMs(5000);
        m_up.put_Path("/");
    }
    void TearDown() override
    {
        // The peer was started with m_dir, so it is stopped before the directory goes away.
        m_server.stop();
        vorntest::removeTree(m_dir);
    }
    // Returns the full path for AddFileReference. A name with a subdirectory needs that directory
    // to exist already.
    std::string file(const std::string& name, const std::string& bytes)
    {
        std::string p = m_dir + "/" + name;
        writeFile(p, bytes);
        return p;
    }

    vorn_test::ServerProcess m_server;
    std::string m_dir;
    int m_port = -1;
    VnUpload m_up;
};

TEST_F(UploadPeer, PythonReadsEveryFieldBack)
{
    // 70000 bytes is more than the default chunk size of 65535, so this file does not fit into a
    // single chunk.
    const std::string bin = binaryBytes(70000);
    std::string subdir = m_dir + "/sub";
    vorntest::runCommand("mkdir -p '" + subdir + "'");
    // The expected file name is pic.JPG without its directory, and the type is found although the
    // extension is in capitals.
    const std::string jpg = file("sub/pic.JPG", "\xFF\xD8\xFF\xE0 not really a jpeg");
    // The content begins a line with two hyphens, as a multipart delimiter does, and ends in CRLF;
    // neither may confuse the parser or get lost.
    const std::string readme = file("README", "read me\r\n--not a boundary\r\n");
    const std::string data = file("data.bin", bin);
    const std::string odd = file("x.nosuchext", "odd");

    m_up.put_Path("/upload");
    m_up.AddParam("plain", "value one");
    // The literal is split before the e because a hex escape takes in as many hex digits as
    // follow: \x9Fe would be read as one escape.
    m_up.AddParam("utf8", "gr\xC3\xBC\xC3\x9F" "e");
    m_up.AddParam("empty", "");
    m_up.AddFileReference("photo", jpg.c_str());
    m_up.AddFileReference("readme", readme.c_str());
    m_up.AddFileReference("blob", data.c_str());
    m_up.AddFileReference("odd", odd.c_str());
    ASSERT_TRUE(m_up.BlockingUpload()) << m_up.lastErrorText();
    EXPECT_TRUE(m_up.get_LastMethodSuccess());
    EXPECT_EQ(m_up.get_ResponseStatus(), 200);
    EXPECT_TRUE(m_up.get_UploadSuccess());
    EXPECT_FALSE(m_up.get_UploadInProgress());
    EXPECT_EQ(m_up.get_NumBytesSent(), m_up.get_TotalUploadSize());
    EXPECT_EQ(m_up.get_PercentUploaded(), 100u);

    PeerAnswer a = parseAnswer(bodyOf(m_up));
    EXPECT_EQ(a.requestLine, "POST /upload HTTP/1.1");
    EXPECT_EQ(a.defects, 0);
    EXPECT_EQ(a.headers["host"], "127.0.0.1");
    EXPECT_EQ(a.headers["expect"], "100-continue");
    // rfind with position 0 can match only at the start, so this and the similar checks below test
    // a prefix.
    EXPECT_EQ(a.headers["user-agent"].rfind("VornUpload/3.0 ", 0), 0u);
    // This has to be an ASSERT, since the loop below uses the index of a part to read want[],
    // which has seven entries.
    ASSERT_EQ(a.parts.size(), 7u);
    // A dash means that the part has no such value. Parameters have neither file name nor type,
    // README has no extension and so no type, and an unknown extension falls back to
    // application/octet-stream.
    struct Want {
        const char* name;
        const char* filename;
        const char* type;
        std::string bytes;
    } want[] = {
        {"plain", "-", "-", "value one"},
        {"utf8", "-", "-", "gr\xC3\xBC\xC3\x9F" "e"},
        {"empty", "-", "-", ""},
        {"photo", "pic.JPG", "image/jpeg", "\xFF\xD8\xFF\xE0 not really a jpeg"},
        {"readme", "README", "-", "read me\r\n--not a boundary\r\n"},
        {"blob", "data.bin", "application/octet-stream", bin},
        {"odd", "x.nosuchext", "application/octet-stream", "odd"},
    };
    for (size_t i = 0; i < a.parts.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(a.parts[i].name, want[i].name);
        EXPECT_EQ(a.parts[i].filename, want[i].filename);
        EXPECT_EQ(a.parts[i].type, want[i].type);
        // Contents are compared in hex, a form in which arbitrary bytes can travel inside the
        // peer's text answer.
        EXPECT_EQ(a.parts[i].hex, hexOf(want[i].bytes));
    }
    // The declared length is the body python read.
    EXPECT_EQ(std::to_string(a.length), a.headers["content-length"]);
}

TEST_F(UploadPeer, ResponseFramings)
{
    // Added once for three uploads: each answer must show exactly one part, so an upload neither
    // uses up the parameters nor adds them twice.
    m_up.AddParam("a", "b");
    // With /gzip and /chunked the body must come out decoded, or parseAnswer could not read it. A
    // 500 makes the upload return false, yet its status and body stay available.
    struct Case {
        const char* path;
        bool ok;
        int status;
    } cases[] = {{"/gzip", true, 200}, {"/chunked", true, 200}, {"/status500", false, 500}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        m_up.put_Path(c.path);
        EXPECT_EQ(m_up.BlockingUpload(), c.ok) << m_up.lastErrorText();
        EXPECT_EQ(m_up.get_ResponseStatus(), c.status);
        PeerAnswer a = parseAnswer(bodyOf(m_up));
        ASSERT_EQ(a.parts.size(), 1u);
        EXPECT_EQ(a.parts[0].hex, hexOf("b"));
    }
}

// The response header is text for the application: an octet that is not
// UTF-8 shows as U+FFFD, UTF-8 stays as it came.
TEST_F(UploadPeer, ResponseHeaderShowsOctetsThatAreNotTextAsReplacement)
{
    m_up.AddParam("a", "b");
    m_up.put_Path("/octets");
    ASSERT_TRUE(m_up.BlockingUpload()) << m_up.lastErrorText();
    VnString h;
    m_up.get_ResponseHeader(h);
    std::string header = h.getUtf8();
    // EF BF BD is U+FFFD in UTF-8 and stands where the stray octet was; C3 A9 is a valid sequence
    // and comes through unchanged.
    EXPECT_NE(header.find("X-Name: caf\xEF\xBF\xBD \xC3\xA9\r\n"), std::string::npos) << header;
}

TEST_F(UploadPeer, ExpectContinueModes)
{
    m_up.AddParam("a", "b");
    // A final status for the Expect header fails before any body byte.
    m_up.put_Path("/reject");
    EXPECT_FALSE(m_up.BlockingUpload());
    EXPECT_NE(std::string(m_up.lastErrorText()).find("Server responded with a failed status for the Continue"),
              std::string::npos);
    // The request header may already have gone out, so the count is compared with the total and
    // not with zero.
    EXPECT_LT(m_up.get_NumBytesSent(), m_up.get_TotalUploadSize());

    // Without Expect the body follows the header at once.
    m_up.put_Expect100Continue(false);
    m_up.put_Path("/plain");
    ASSERT_TRUE(m_up.BlockingUpload()) << m_up.lastErrorText();
    PeerAnswer a = parseAnswer(bodyOf(m_up));
    // count is used because operator[] on the map would insert an empty entry and could not tell a
    // missing header from an empty one.
    EXPECT_EQ(a.headers.count("expect"), 0u);
    EXPECT_EQ(a.parts.size(), 1u);
}

TEST_F(UploadPeer, MissingFileSendsNothing)
{
    m_up.AddParam("a", "b");
    // Naming an absent file is not what fails; the upload does, when it needs the size of the file
    // for the body length.
    m_up.AddFileReference("f", (m_dir + "/absent.txt").c_str());
    EXPECT_FALSE(m_up.BlockingUpload());
    EXPECT_NE(std::string(m_up.lastErrorText()).find("Failed to get file size information"), std::string::npos);
    // The sizes are gathered before anything is sent, so no byte is counted and the status stays
    // 0, as no response came.
    EXPECT_EQ(m_up.get_NumBytesSent(), 0u);
    EXPECT_EQ(m_up.get_ResponseStatus(), 0);
}

TEST_F(UploadPeer, BackgroundAndTaskUploads)
{
    const std::string data = file("big.bin", binaryBytes(300000));
    m_up.AddFileReference("big", data.c_str());
    // The same client uploads three times in this test: blocking, in the background and as a task.
    ASSERT_TRUE(m_up.BlockingUpload()) << m_up.lastErrorText() << m_server.output();
    ASSERT_TRUE(m_up.BeginUpload());
    // Waits for at most about 10 seconds (1000 times 10 ms), so a stuck upload fails the test
    // instead of hanging it.
    for (int i = 0; i < 1000 && m_up.get_UploadInProgress(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The results below belong to the finished upload, so the test stops here if it is still
    // running.
    ASSERT_FALSE(m_up.get_UploadInProgress());
    EXPECT_TRUE(m_up.get_UploadSuccess());
    EXPECT_EQ(m_up.get_PercentUploaded(), 100u);
    EXPECT_EQ(parseAnswer(bodyOf(m_up)).parts.at(0).hex, hexOf(binaryBytes(300000)));

    // The caller owns the returned task and deletes it after reading its result. The response is
    // then read from the client that made the task.
    VnTask* task = m_up.BlockingUploadAsync();
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(task->RunSynchronously());
    EXPECT_TRUE(task->GetResultBool());
    delete task;
    EXPECT_EQ(m_up.get_ResponseStatus(), 200);
}

// Through a proxy the connection goes to the proxy and the request line
// carries the whole URL (python's handler takes it as the path); the
// server's Basic credentials travel in Authorization.
TEST_F(UploadPeer, ThroughAProxyWithCredentials)
{
    // This name is under the reserved .test domain and is not meant to resolve, so the upload can
    // work only if the connection goes to the proxy address.
    m_up.put_Hostname("upload.example.test");
    // The path has no leading slash; the URL in the proxy request line must get one between host
    // and path.
    m_up.put_Path("form");
    m_up.put_ProxyDomain("127.0.0.1");
    m_up.put_ProxyPort(m_port);
    m_up.put_Login("ann");
    m_up.put_Password("secret");
    m_up.AddParam("a", "b");
    ASSERT_TRUE(m_up.BlockingUpload()) << m_up.lastErrorText();
    PeerAnswer a = parseAnswer(bodyOf(m_up));
    EXPECT_EQ(a.requestLine, "POST http://upload.example.test/form HTTP/1.1");
    EXPECT_EQ(a.headers["host"], "upload.example.test");
    // The value is the Base64 form of login, colon and password: ann:secret.
    EXPECT_EQ(a.headers["authorization"], "Basic YW5uOnNlY3JldA==");
    // Credentials for the server must not also be sent as credentials for the proxy.
    EXPECT_EQ(a.headers.count("proxy-authorization"), 0u);
}

// A throttled background upload stops at the next piece once aborted.
TEST_F(UploadPeer, AbortAThrottledBackgroundUpload)
{
    // The file is ten times the throttle value set below, so the upload should be well short of
    // its end when it is aborted.
    const std::string data = file("slow.bin", binaryBytes(2000000));
    m_up.AddFileReference("slow", data.c_str());
    m_up.put_BandwidthThrottleUp(200000);
    ASSERT_TRUE(m_up.BeginUpload());
    // Waits until part of the file has been sent, for at most about 5 seconds, so that the abort
    // meets a transfer under way.
    for (int i = 0; i < 500 && m_up.get_NumBytesSent() < 100000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(m_up.get_UploadInProgress());
    m_up.AbortUpload();
    // AbortUpload may return before the background upload has ended, hence the second wait.
    for (int i = 0; i < 1000 && m_up.get_UploadInProgress(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(m_up.get_UploadInProgress());
    EXPECT_FALSE(m_up.get_UploadSuccess());
    EXPECT_LT(m_up.get_PercentUploaded(), 100u);
}

TEST_F(UploadPeer, WideFaceUploadsAlike)
{
    VnUploadW w;
    // A URL given as host name is cut down to its host: the capital scheme and the path are
    // dropped, and put_Path alone decides the path.
    w.put_Hostname(L"HTTP://127.0.0.1/ignored/path");
    w.put_Port(m_port);
    w.put_Path(L"/w");
    w.AddParam(L"k", L"\u00e9t\u00e9");
    ASSERT_TRUE(w.BlockingUpload());
    VnByteData b;
    w.get_ResponseBody(b);
    PeerAnswer a = parseAnswer(std::string(reinterpret_cast<const char*>(b.getData()), b.getSize()));
    ASSERT_EQ(a.parts.size(), 1u);
    // Wide text is sent as UTF-8: U+00E9 becomes C3 A9, so the three characters arrive as five
    // bytes.
    EXPECT_EQ(a.parts[0].hex, hexOf("\xC3\xA9t\xC3\xA9"));
}

// ---- the request in memory ----

std::string requestOf(VnUpload& up)
{
    VnByteData out;
    EXPECT_TRUE(up.UploadToMemory(out));
    return std::string(reinterpret_cast<const char*>(out.getData()), out.getSize());
}

std::string boundaryOf(const std::string& request)
{
    // Relies on the boundary being unquoted and last on its line. The first match is the one in
    // the request header, ahead of any part content.
    const std::string key = "boundary=";
    size_t at = request.find(key);
    size_t end = request.find("\r\n", at);
    return request.substr(at + key.size(), end - at - key.size());
}

// The number of defects and the parts (name, file name, content) that
// python's email parser finds in a request written to a file.
std::string partsByPython(const std::string& requestFile)
{
    // The script splits the request at the first empty line and gives the parser just the
    // Content-Type line and the body, which is what it needs to find the parts. The output starts
    // with the number of defects, so a good result begins with 0. The file path stands in single
    // quotes in the shell command and must not contain one itself.
    bool ok = false;
    std::string got = vorntest::runCommand(
        "/usr/bin/python3 -c \"import email.parser,email.policy,sys;"
        "raw=open(sys.argv[1],'rb').read();h,b=raw.split(b'\\r\\n\\r\\n',1);"
        "ct=[l for l in h.split(b'\\r\\n') if l.lower().startswith(b'content-type:')][0];"
        "m=email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(ct+b'\\r\\n\\r\\n'+b);"
        "print(len(m.defects),[(p.get_param('name',header='content-disposition'),p.get_filename(),"
        "p.get_payload(decode=True)) for p in m.iter_parts()])\" '" + requestFile + "'",
        &ok);
    EXPECT_TRUE(ok);
    return got;
}

TEST(UploadFaces, WideFaceOwnsItsCallbackWhenAsked)
{
    web_test::expectOwnsCallbackFlag<VnUploadW>();
}

TEST(UploadRequest, EmptyUploadIsTheClosingDelimiterOnly)
{
    VnUpload up;
    up.put_Hostname("example.test");
    up.put_Path("/p");
    std::string req = requestOf(up);
    const std::string b = boundaryOf(req);
    // 43 characters are 27 hyphens followed by 16 capital hex digits.
    ASSERT_EQ(b.size(), 43u);
    EXPECT_EQ(b.substr(0, 27), std::string(27, '-'));
    EXPECT_EQ(b.find_first_not_of("0123456789ABCDEF", 27), std::string::npos);
    // The closing delimiter is two hyphens, the boundary, two hyphens and CRLF: 2 + 43 + 2 + 2 =
    // 49 bytes.
    EXPECT_NE(req.find("Content-Length: 49\r\n"), std::string::npos);
    size_t bodyAt = req.find("\r\n\r\n") + 4;
    EXPECT_EQ(req.substr(bodyAt), "--" + b + "--\r\n");
    // The count takes in the header as well as the body, and a request written to memory counts as
    // sent.
    EXPECT_EQ(up.get_NumBytesSent(), req.size());
    EXPECT_EQ(req.rfind("POST /p HTTP/1.1\r\nHost: example.test\r\n", 0), 0u);
}

TEST(UploadRequest, TwoRequestsAppendWithFreshBoundaries)
{
    VnUpload up;
    up.put_Hostname("h");
    up.AddParam("n", "v");
    VnByteData out;
    ASSERT_TRUE(up.UploadToMemory(out));
    // UploadToMemory appends to the buffer, so the size after the first call marks where the
    // second request begins.
    const unsigned long one = out.getSize();
    ASSERT_TRUE(up.UploadToMemory(out));
    // The count starts again for each request; it is not a running total over both.
    EXPECT_EQ(up.get_NumBytesSent(), out.getSize() - one);
    std::string all(reinterpret_cast<const char*>(out.getData()), out.getSize());
    std::string first = all.substr(0, one), second = all.substr(one);
    EXPECT_EQ(second.rfind("POST ", 0), 0u);
    EXPECT_NE(boundaryOf(first), boundaryOf(second));
}

TEST(UploadRequest, HeaderRules)
{
    VnUpload up;
    up.put_Hostname("HTTPS://Mixed.Example.COM/some/path?q");
    EXPECT_STREQ(up.hostname(), "mixed.example.com");
    up.put_Path("form");
    up.put_Login("user");
    up.put_Password("pa:ss");
    // A custom User-Agent takes the place of the default one, whereas the Authorization built from
    // the login wins over a custom header of that name.
    up.AddCustomHeader("User-Agent", "agent/1");
    up.AddCustomHeader("content-length", "1");
    up.AddCustomHeader("AUTHORIZATION", "x");
    up.AddCustomHeader("X-One", "1");
    // A second value for the same name replaces the first, and a header with an empty value is
    // left out of the request.
    up.AddCustomHeader("X-One", "2");
    up.AddCustomHeader("X-Empty", "");
    std::string req = requestOf(up);
    // The + 2 keeps the CRLF of the last header line, so a search for a line with its ending also
    // works for that line.
    std::string head = req.substr(0, req.find("\r\n\r\n") + 2);
    // In a direct request the path goes out as it was set, without a slash put in front; the proxy
    // form below does add one.
    EXPECT_EQ(head.rfind("POST form HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(head.find("User-Agent: agent/1\r\n"), std::string::npos);
    EXPECT_NE(head.find("X-One: 2\r\n"), std::string::npos);
    EXPECT_EQ(head.find("X-One: 1"), std::string::npos);
    EXPECT_EQ(head.find("X-Empty"), std::string::npos);
    // Decoded this is user:pa:ss. The colon inside the password is kept as it is.
    EXPECT_NE(head.find("Authorization: Basic dXNlcjpwYTpzcw==\r\n"), std::string::npos);
    EXPECT_EQ(head.find("Authorization: x"), std::string::npos);
    EXPECT_NE(head.find("Expect: 100-continue\r\n"), std::string::npos);

    // Through a proxy the request line carries the whole URL.
    up.put_ProxyDomain("proxy.test");
    up.put_ProxyLogin("p");
    up.put_ProxyPassword("q");
    req = requestOf(up);
    EXPECT_EQ(req.rfind("POST http://mixed.example.com/form HTTP/1.1\r\n", 0), 0u);
    // cDpx is the Base64 form of p:q, the proxy's own login and password.
    EXPECT_NE(req.find("Proxy-Authorization: Basic cDpx\r\n"), std::string::npos);
    up.put_Ssl(true);
    EXPECT_EQ(requestOf(up).rfind("POST https://mixed.example.com/form HTTP/1.1\r\n", 0), 0u);
}

// Content-Length is 32 bits: a body of 4 GiB or more is refused before a
// byte is written rather than sent under a wrapped length.
TEST(UploadRequest, BodyOf4GiBIsRefused)
{
    std::string dir = vorntest::makeTempDir("upbig");
    const std::string sparse = dir + "/sparse.bin";
    writeFile(sparse, "");
    // The file alone is 100 bytes short of 4 GiB and would fit into 32 bits. The two delimiters
    // take 47 + 49 = 96 bytes, and the part header pushes the sum past the limit, so the check
    // must cover the whole body. Extending the file with truncate leaves a hole, so hardly any
    // disk space is used.
    ASSERT_EQ(truncate(sparse.c_str(), 4294967296LL - 100), 0);
    VnUpload up;
    up.put_Hostname("h");
    up.AddFileReference("f", sparse.c_str());
    VnByteData out;
    EXPECT_FALSE(up.UploadToMemory(out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_EQ(up.get_NumBytesSent(), 0u);
    EXPECT_NE(std::string(up.lastErrorText()).find("Upload body is 4 GiB or more."), std::string::npos);
    vorntest::removeTree(dir);
}

TEST(UploadRequest, ChunkSizeIsClamped)
{
    VnUpload up;
    EXPECT_EQ(up.get_ChunkSize(), 65535);
    // Zero and negative values give the default of 65535, 100 is raised to the minimum of 300,
    // 5000000 is lowered to the maximum of 3000000, and 4096 lies in the range and is kept.
    struct Case {
        int in, out;
    } cases[] = {{0, 65535}, {-5, 65535}, {100, 300}, {5000000, 3000000}, {4096, 4096}};
    for (const Case& c : cases) {
        up.put_ChunkSize(c.in);
        EXPECT_EQ(up.get_ChunkSize(), c.out) << c.in;
    }
}

TEST(UploadRequest, PythonParsesTheMemoryRequest)
{
    std::string dir = vorntest::makeTempDir("upmem");
    // The content has a CRLF inside and none at its end, so the line break that belongs to the
    // next delimiter would show if it were counted as content.
    writeFile(dir + "/a.txt", "alpha\r\nbeta");
    VnUpload up;
    up.put_Hostname("h");
    up.put_Expect100Continue(false);
    up.AddParam("x", "1");
    up.AddFileReference("f", (dir + "/a.txt").c_str());
    VnByteData out;
    ASSERT_TRUE(up.UploadToMemory(out));
    ASSERT_TRUE(out.saveFile((dir + "/req").c_str()));
    // python prints the bytes with their line break as escapes, which is why the backslashes are
    // doubled in the expected text.
    EXPECT_EQ(partsByPython(dir + "/req"), "0 [('x', None, b'1'), ('f', 'a.txt', b'alpha\\r\\nbeta')]\n");
    vorntest::removeTree(dir);
}

// Text of the application that would end its line in the request header
// or a part header fails the upload with the reason logged, before a
// connection is made and with nothing written.
TEST(UploadRequest, TextThatWouldBreakALineIsRefused)
{
    std::string dir = vorntest::makeTempDir("upbad");
    // The file must exist, so that the case with a bad field name fails for its name and not for a
    // missing file.
    writeFile(dir + "/a.txt", "a");
    const std::string file = dir + "/a.txt";
    // Each case makes one bad setting on an otherwise valid client and names the log text that
    // must give the reason. A line feed alone has a case of its own beside CRLF.
    struct Case {
        const char* name;
        std::function<void(VnUpload&)> set;
        const char* logged;
    } cases[] = {
        {"header value", [](VnUpload& u) { u.AddCustomHeader("X-A", "1\r\nX-Evil: 1"); }, "offendingPart: X-A"},
        {"header value, LF alone", [](VnUpload& u) { u.AddCustomHeader("X-A", "1\nX-Evil: 1"); },
         "offendingPart: X-A"},
        {"header name", [](VnUpload& u) { u.AddCustomHeader("X A", "1"); }, "A header field name is not a token"},
        {"User-Agent", [](VnUpload& u) { u.AddCustomHeader("User-Agent", "ua\r\nX-Evil: 1"); },
         "offendingPart: User-Agent"},
        {"path", [](VnUpload& u) { u.put_Path("/a\r\nX-Evil: 1"); }, "offendingPart: path"},
        {"host", [](VnUpload& u) { u.put_Hostname("127.0.0.1\tevil"); }, "The host name holds a blank"},
        {"parameter name", [](VnUpload& u) { u.AddParam("a\r\nX-Evil: 1", "v"); },
         "offendingPart: multipart item name"},
        {"file field name", [&](VnUpload& u) { u.AddFileReference("f\nX-Evil: 1", file.c_str()); },
         "offendingPart: multipart item name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new client for each case keeps the bad setting of one from failing the next.
        VnUpload up;
        up.put_Hostname("127.0.0.1");
        up.put_Port(9);
        c.set(up);
        VnByteData out;
        EXPECT_FALSE(up.UploadToMemory(out));
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_NE(std::string(up.lastErrorText()).find(c.logged), std::string::npos) << up.lastErrorText();
        // The blocking upload stops before it connects (port 9 would
        // refuse the connection with a message of its own).
        EXPECT_FALSE(up.BlockingUpload());
        std::string err = up.lastErrorText();
        EXPECT_NE(err.find(c.logged), std::string::npos) << err;
        // This text would be in the log if the upload had got as far as opening its connection.
        EXPECT_EQ(err.find("Connecting directly"), std::string::npos) << err;
    }
    vorntest::removeTree(dir);
}

// What the application gives goes out as it gave it: no text of its is
// taken for a placeholder, blanks and control bytes of the path travel as
// escapes, and a quote of a part name is written %22, so python's parser
// finds every part with its name whole.
TEST(UploadRequest, HeaderTextIsSentAsGiven)
{
    std::string dir = vorntest::makeTempDir("upgiven");
    // The quote is part of the file's name on disk; the file must be opened under that name while
    // the request carries the escaped one.
    writeFile(dir + "/q\"uote.txt", "quoted");
    VnUpload up;
    up.put_Hostname("h");
    up.put_Expect100Continue(false);
    up.put_Path("/a b\tc");
    // These words look like slots of a request template; they must come out unchanged, even next
    // to real length, boundary, host and path values.
    up.AddCustomHeader("X-Note", "THE_LENGTH THE_BOUNDARY THE_HOST THE_PATH");
    up.AddParam("a\"b", "1");
    up.AddFileReference("f\"g", (dir + "/q\"uote.txt").c_str());
    std::string req = requestOf(up);
    std::string head = req.substr(0, req.find("\r\n\r\n") + 2);
    EXPECT_EQ(head.rfind("POST /a%20b%09c HTTP/1.1\r\nHost: h\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("X-Note: THE_LENGTH THE_BOUNDARY THE_HOST THE_PATH\r\n"), std::string::npos) << head;
    // head ends with the CRLF of its last line, so taking off 2 more for the empty line leaves the
    // size of the body.
    EXPECT_NE(head.find("Content-Length: " + std::to_string(req.size() - head.size() - 2) + "\r\n"),
              std::string::npos)
        << head;
    writeFile(dir + "/req", req);
    // python's parser does not turn %22 back into a quote, so the names are expected in their
    // escaped form.
    EXPECT_EQ(partsByPython(dir + "/req"), "0 [('a%22b', None, b'1'), ('f%22g', 'q%22uote.txt', b'quoted')]\n");
    vorntest::removeTree(dir);
}

}  // namespace
